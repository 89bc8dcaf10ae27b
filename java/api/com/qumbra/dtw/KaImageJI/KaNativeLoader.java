package com.qumbra.dtw.KaImageJI;

/** Loads the bridge once, before the first native call of any class. */
final class KaNativeLoader {
    static {
        System.loadLibrary("KaImageJni");
    }

    private KaNativeLoader() {}

    static void ensureLoaded() {
        // Running the static initialiser is the whole work.
    }
}
