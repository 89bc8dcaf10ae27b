package com.qumbra.dtw.KaImageJI.testing;

import android.graphics.Bitmap;

/** Calls the desktop libjnigraphics directly, without the bridge. */
public final class BitmapProbe {
    static {
        System.loadLibrary("KaTestSupport");
    }

    private BitmapProbe() {}

    /** {result, width, height, stride, format, flags} of AndroidBitmap_getInfo. */
    public static native int[] getInfo(Bitmap bitmap);

    /** Locks the pixels and, when that succeeds, writes value at byte offset; the lock result. */
    public static native int lockAndWrite(Bitmap bitmap, int offset, byte value);

    public static native int unlock(Bitmap bitmap);
}
