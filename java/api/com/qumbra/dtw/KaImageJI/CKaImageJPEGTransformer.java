package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.Nullable;

/**
 * Transforms JPEG files without re-encoding them: flips, rotations, transposition, and
 * normalising the EXIF orientation. Owns one native transformer until {@link #close()}.
 *
 * <p>One transformer may be shared by any number of threads: its calls run one at a time (the
 * native transformer keeps its last output), so threads that share one wait for each other.
 * {@code close()} while a call runs returns at once; the native transformer is freed when the
 * call returns. Methods of a closed transformer return null. A transformer that is never closed
 * is freed some time after the collector finds it unreachable (see docs/reliability.md).
 *
 * <pre>{@code
 * try (CKaImageJPEGTransformer t = new CKaImageJPEGTransformer()) {
 *     byte[] upright = t.normalizeOrientation(jpeg);
 * }
 * }</pre>
 */
public final class CKaImageJPEGTransformer implements AutoCloseable {
    /** No change: the image data copied. */
    public static final int NONE = 0;
    /** Mirror left-right. */
    public static final int FLIP_LEFT_RIGHT = 1;
    /** Mirror top-bottom. */
    public static final int FLIP_TOP_BOTTOM = 2;
    /** Across the top-left to bottom-right diagonal. */
    public static final int TRANSPOSE = 3;
    /** Across the top-right to bottom-left diagonal. */
    public static final int TRANSVERSE = 4;
    /** Turn 90 degrees clockwise. */
    public static final int ROTATE_90 = 5;
    /** Turn 180 degrees. */
    public static final int ROTATE_180 = 6;
    /** Turn 270 degrees clockwise. */
    public static final int ROTATE_270 = 7;
    /**
     * Turns the pixels as the EXIF Orientation says, then sets every orientation tag (EXIF and
     * XMP) to 1. Without {@link #TRIM}, an image whose sides are not whole MCUs (multiples of 8
     * or 16 pixels) fails unless it needs no turn or only a transposition.
     */
    public static final int NORMALIZE_ORIENTATION = 8;

    /** Drop the partial edge blocks that cannot be transformed. */
    public static final int TRIM = 1 << 8;
    /** Fail rather than leave partial edge blocks untransformed. */
    public static final int PERFECT = 1 << 9;
    /** Keep only the luminance. */
    public static final int GRAY = 1 << 10;
    /** Write a progressive JPEG. */
    public static final int PROGRESSIVE = 1 << 11;
    /** Copy no APPn or COM segment (EXIF and the ICC colour profile included). */
    public static final int DROP_MARKERS = 1 << 12;

    static {
        KaNativeLoader.ensureLoaded();
    }

    // Native memory of a transformer, as counted by its guard: the object alone (1 KB measured
    // on x86_64); the bridge gives each output back once it is copied.
    private static final long NATIVE_BYTES = 1 << 10;

    // Its handle is 0 once closed, which the natives refuse as they refuse bad input.
    private final KaNativeHandle mGuard;

    /** A transformer; when its native object cannot be made, every method returns null. */
    public CKaImageJPEGTransformer() {
        KaNativeHandle.beforeCreate();
        mGuard = new KaNativeHandle(this, ConstructC(), true, NATIVE_BYTES,
                CKaImageJPEGTransformer::DestructC);
    }

    /**
     * The JPEG transformed by {@code param} (an operation, flags or'ed in); null on failure.
     *
     * @param jpeg the JPEG bytes; null gives null
     * @param param the operation and flags
     * @return the transformed JPEG, or null
     */
    @Nullable
    public byte[] transform(@Nullable byte[] jpeg, int param) {
        return transform(jpeg, 0, 0, param);
    }

    /**
     * As {@link #transform(byte[], int)}, but also fails unless the JPEG is {@code width} x
     * {@code height} (0 for either accepts any size).
     *
     * @param jpeg the JPEG bytes; null gives null
     * @param width 0, or the JPEG's width
     * @param height 0, or the JPEG's height
     * @param param the operation and flags
     * @return the transformed JPEG, or null
     */
    @Nullable
    public byte[] transform(@Nullable byte[] jpeg, int width, int height, int param) {
        if (jpeg == null) {
            return null;
        }
        long h = mGuard.acquire();
        try {
            byte[] out = TransformJpegToJpegC(h, jpeg, width, height, jpeg.length, param);
            return out == null || out.length == 0 ? null : out;
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * The JPEG turned upright as its EXIF Orientation says, with every orientation tag (EXIF
     * and XMP) set to 1, the EXIF pixel dimensions updated and the EXIF thumbnail turned too,
     * whole. Edge blocks of the image that cannot turn are trimmed (a few pixels at most), so no
     * unturned strip is left; null on failure. A JPEG without EXIF, or already upright, keeps its
     * pixels.
     *
     * @param jpeg the JPEG bytes; null gives null
     * @return the upright JPEG, or null
     */
    @Nullable
    public byte[] normalizeOrientation(@Nullable byte[] jpeg) {
        return transform(jpeg, NORMALIZE_ORIENTATION | TRIM);
    }

    /**
     * Frees the native transformer, at once or, when a call is running, as it returns; never
     * waits. Later calls return null; a second close does nothing.
     */
    @Override
    public void close() {
        KaNativeHandle.drain();
        mGuard.close();
    }

    private static native long ConstructC();

    private static native void DestructC(long hImage);

    private static native byte[] TransformJpegToJpegC(long hImage, byte[] srcData, int width,
            int height, int inSize, int nTransformParam);
}
