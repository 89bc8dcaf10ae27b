package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;

/**
 * Decodes JPEG images held in byte arrays, into ARGB_8888 bitmaps or into
 * packed R, G, B byte arrays. Each decoder owns one native decoder until
 * {@link #close()}; use one decoder per thread. Methods of a closed decoder
 * fail the way they fail for bad input: null or false.
 */
public final class CKaImageDecoder implements AutoCloseable {
    static {
        KaNativeLoader.ensureLoaded();
    }

    private long mHandle;

    /** @throws IllegalStateException when the native decoder cannot be made */
    public CKaImageDecoder() {
        mHandle = ConstructC();
        if (mHandle == 0) {
            throw new IllegalStateException("native decoder could not be created");
        }
    }

    /** True when {@code data} holds a JPEG whose header can be read. */
    public static boolean isJpeg(byte[] data) {
        return IsJpegBufferC(data);
    }

    /** Full width and height of the JPEG in {@code data}, or null when it cannot be read. */
    public CKaImageHead decodeHead(byte[] data) {
        return DecodeBufferHeadC(mHandle, data);
    }

    /**
     * Decodes at full size into {@code bitmap}, which must be ARGB_8888 and of exactly the size
     * that {@link #decodeHead} reports. Returns false, leaving the bitmap as it was, for a bitmap
     * that does not match; false with unspecified pixels when the data is damaged beyond repair.
     */
    public boolean decode(byte[] data, Bitmap bitmap) {
        return DecodeImageBufferC(mHandle, data, bitmap);
    }

    /** Decodes at full size into a new array of R, G, B bytes, rows packed; null on failure. */
    public byte[] decodeToRgb(byte[] data) {
        byte[] pixels = DecodeImageBufferByteC(mHandle, data);
        // The native hands the input back on every failure.
        return pixels == data ? null : pixels;
    }

    /**
     * Size of the scaled-down decode: the largest of the factors 1/2, 3/8, 1/4 and 1/8 at
     * which both sides fit 1024 x 1024, else 1/8. Null when the data cannot be read.
     */
    public CKaImageHead scaledHead(byte[] data) {
        return GetDecodeScaleDownHeadC(mHandle, data);
    }

    /** Decodes scaled down into {@code bitmap}, of exactly the size {@link #scaledHead} reports. */
    public boolean decodeScaled(byte[] data, Bitmap bitmap) {
        return DecodeImageScaleDownC(mHandle, data, bitmap);
    }

    /** Frees the native decoder; later calls fail, a second close does nothing. */
    @Override
    public synchronized void close() {
        if (mHandle != 0) {
            DestructC(mHandle);
            mHandle = 0;
        }
    }

    private static native long ConstructC();

    private static native void DestructC(long pImgDec);

    private static native boolean IsJpegBufferC(byte[] arrayData);

    private static native CKaImageHead DecodeBufferHeadC(long pImgDec, byte[] arrayData);

    private static native boolean DecodeImageBufferC(long pImgDec, byte[] arrayData, Bitmap bitmap);

    private static native byte[] DecodeImageBufferByteC(long pImgDec, byte[] arrayData);

    private static native CKaImageHead GetDecodeScaleDownHeadC(long pImgDec, byte[] arrayData);

    private static native boolean DecodeImageScaleDownC(long pImgDec, byte[] arrayData, Bitmap bitmap);
}
