package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;

/**
 * Decodes JPEG images held in byte arrays, into ARGB_8888 bitmaps or into
 * packed R, G, B byte arrays. Each decoder owns one native decoder until
 * {@link #close()}.
 *
 * <p>One decoder may be shared by any number of threads: its calls run at the same time (the
 * native decoder keeps nothing from one call to the next). {@code close()} while calls run
 * returns at once; the native decoder is freed when the last of them returns. Methods of a
 * closed decoder fail the way they fail for bad input: null or false. A decoder that is never
 * closed is freed some time after the collector finds it unreachable (see
 * docs/reliability.md), but closing it is what returns the memory promptly.
 *
 * <pre>{@code
 * try (CKaImageDecoder decoder = new CKaImageDecoder()) {
 *     CKaImageHead head = decoder.decodeHead(jpeg);
 *     Bitmap bitmap = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
 *     decoder.decode(jpeg, bitmap);
 * }
 * }</pre>
 */
public final class CKaImageDecoder implements AutoCloseable {
    static {
        KaNativeLoader.ensureLoaded();
    }

    // Its handle is 0 once closed, which the natives refuse as they refuse bad input.
    private final KaNativeHandle mGuard;

    /** @throws IllegalStateException when the native decoder cannot be made */
    public CKaImageDecoder() {
        KaNativeHandle.drain();
        long handle = ConstructC();
        if (handle == 0) {
            throw new IllegalStateException("native decoder could not be created");
        }
        mGuard = new KaNativeHandle(this, handle, false, CKaImageDecoder::DestructC);
    }

    /** True when {@code data} holds a JPEG whose header can be read. */
    public static boolean isJpeg(byte[] data) {
        return IsJpegBufferC(data);
    }

    /** Full width and height of the JPEG in {@code data}, or null when it cannot be read. */
    public CKaImageHead decodeHead(byte[] data) {
        long h = mGuard.acquire();
        try {
            return DecodeBufferHeadC(h, data);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Decodes at full size into {@code bitmap}, which must be ARGB_8888 and of exactly the size
     * that {@link #decodeHead} reports. Returns false, leaving the bitmap as it was, for a bitmap
     * that does not match; false with unspecified pixels when the data is damaged beyond repair.
     */
    public boolean decode(byte[] data, Bitmap bitmap) {
        long h = mGuard.acquire();
        try {
            return DecodeImageBufferC(h, data, bitmap);
        } finally {
            mGuard.release(h);
        }
    }

    /** Decodes at full size into a new array of R, G, B bytes, rows packed; null on failure. */
    public byte[] decodeToRgb(byte[] data) {
        long h = mGuard.acquire();
        try {
            byte[] pixels = DecodeImageBufferByteC(h, data);
            // The native hands the input back on every failure.
            return pixels == data ? null : pixels;
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Size of the scaled-down decode: the largest of the factors 1/2, 3/8, 1/4 and 1/8 at
     * which both sides fit 1024 x 1024, else 1/8. Null when the data cannot be read.
     */
    public CKaImageHead scaledHead(byte[] data) {
        long h = mGuard.acquire();
        try {
            return GetDecodeScaleDownHeadC(h, data);
        } finally {
            mGuard.release(h);
        }
    }

    /** Decodes scaled down into {@code bitmap}, of exactly the size {@link #scaledHead} reports. */
    public boolean decodeScaled(byte[] data, Bitmap bitmap) {
        long h = mGuard.acquire();
        try {
            return DecodeImageScaleDownC(h, data, bitmap);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Frees the native decoder, at once or, when calls are running, as the last of them returns;
     * never waits. Later calls fail; a second close does nothing.
     */
    @Override
    public void close() {
        KaNativeHandle.drain();
        mGuard.close();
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
