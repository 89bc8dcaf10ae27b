package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;

/**
 * Encodes pixels into JPEG, from byte arrays (any {@link KaColorFormat}) or from ARGB_8888
 * bitmaps. Each encoder owns one native encoder until {@link #close()}; use one encoder per
 * thread.
 *
 * <p>{@code param} bits: quality 1 to 100 in bits 0-7 (0 means 90); chroma subsampling in bits
 * 8-10 ({@link #SUBSAMP_444} and the others; 0 means 4:2:0); {@link #PROGRESSIVE}.
 */
public final class CKaImageEncoder implements AutoCloseable {
    public static final int SUBSAMP_444 = 1 << 8;
    public static final int SUBSAMP_422 = 2 << 8;
    public static final int SUBSAMP_420 = 3 << 8;
    public static final int SUBSAMP_GRAY = 4 << 8;
    public static final int PROGRESSIVE = 1 << 12;

    /** Result codes of {@link #encodeToFile}. */
    public static final int OK = 0;
    public static final int NOT_EXECUTE = 1;
    public static final int INVALID_PARAM = 2;
    public static final int OUT_OF_MEMORY = 3;
    public static final int INVALID_FILE = 4;
    public static final int CREATE_FILE_FAILED = 5;
    public static final int WRITE_FILE_ERROR = 6;

    static {
        KaNativeLoader.ensureLoaded();
    }

    private long mHandle;

    /** @throws IllegalStateException when the native encoder cannot be made */
    public CKaImageEncoder() {
        mHandle = ConstructC();
        if (mHandle == 0) {
            throw new IllegalStateException("native encoder could not be created");
        }
    }

    /** JPEG bytes of the {@code width} x {@code height} pixels, or null on failure. */
    public byte[] encode(byte[] pixels, int clrFormat, int width, int height, int param) {
        return EncodeBufferC(mHandle, pixels, clrFormat, width, height, param);
    }

    /**
     * Writes the JPEG to {@code path}, atomically: on failure an existing file is left as it
     * was. Returns {@link #OK} or another result code.
     */
    public int encodeToFile(byte[] pixels, int clrFormat, int width, int height, String path,
            int param) {
        return EncodeFileC(mHandle, pixels, clrFormat, width, height, path, param);
    }

    /**
     * JPEG bytes of an ARGB_8888 bitmap ({@link KaColorFormat#RGBA8888}), or null on failure;
     * bitmaps of other configs are refused.
     */
    public byte[] encode(Bitmap bitmap, int param) {
        return EncodeBitmapC(mHandle, bitmap, KaColorFormat.RGBA8888, param);
    }

    /** Frees the native encoder; later calls fail, a second close does nothing. */
    @Override
    public synchronized void close() {
        if (mHandle != 0) {
            DestructC(mHandle);
            mHandle = 0;
        }
    }

    private static native long ConstructC();

    private static native void DestructC(long pImgEnc);

    private static native byte[] EncodeBufferC(long pImgEnc, byte[] arrayData, int clrFormat,
            int width, int height, int nEncodeParam);

    private static native int EncodeFileC(long pImgEnc, byte[] arrayData, int clrFormat,
            int width, int height, String filePath, int nEncodeParam);

    private static native byte[] EncodeBitmapC(long pImgEnc, Bitmap bitmap, int clrFormat,
            int nEncodeParam);
}
