package com.qumbra.dtw.KaImageJI.testing;

/** How the image library split the last whole-file decode of this process. */
public final class DecodeSplit {
    static {
        System.loadLibrary("KaTestSupport");
    }

    private DecodeSplit() {}

    /** {chunks of the entropy pass, strips of rows}; both 0 when it ran on one thread. */
    public static native int[] last();
}
