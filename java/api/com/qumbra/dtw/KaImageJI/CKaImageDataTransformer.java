package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.Nullable;

/**
 * Mirrors NV21 frames (Android's camera preview layout). Owns one native transformer until
 * {@link #close()}.
 *
 * <p>One transformer may be shared by any number of threads: its calls run at the same time (the
 * native transformer keeps no state). {@code close()} while calls run returns at once; the native
 * transformer is freed when the last of them returns. {@link #mirror} on a closed transformer
 * returns null. A transformer that is never closed is freed some time after the collector finds
 * it unreachable (see docs/reliability.md).
 *
 * <pre>{@code
 * try (CKaImageDataTransformer t = new CKaImageDataTransformer()) {
 *     byte[] selfie = t.mirror(nv21, 1920, 1080, CKaImageDataTransformer.MIRROR_LEFT_RIGHT);
 * }
 * }</pre>
 */
public final class CKaImageDataTransformer implements AutoCloseable {
    /** Each row reversed: the selfie mirror. */
    public static final int MIRROR_LEFT_RIGHT = 1;
    /** Rows in reverse order. */
    public static final int MIRROR_TOP_BOTTOM = 2;
    /** Both at once: a half turn. */
    public static final int MIRROR_BOTH = 3;

    static {
        KaNativeLoader.ensureLoaded();
    }

    // Native memory of a mirror between calls, as counted by its guard: it keeps nothing
    // (under 1 KB measured on x86_64).
    private static final long NATIVE_BYTES = 1 << 10;

    // Its handle is 0 once closed, which the natives refuse as they refuse bad input.
    private final KaNativeHandle mGuard;

    /** A transformer; when its native object cannot be made, {@link #mirror} returns null. */
    public CKaImageDataTransformer() {
        KaNativeHandle.beforeCreate();
        mGuard = new KaNativeHandle(this, ConstructC(), false, NATIVE_BYTES,
                CKaImageDataTransformer::DestructC);
    }

    /**
     * A new frame holding {@code nv21} mirrored in {@code direction}; null when the frame is
     * shorter than {@code width} x {@code height} needs, a side is not positive, the
     * direction is unknown or the transformer is closed.
     *
     * @param nv21 the frame; null gives null
     * @param width the width in pixels
     * @param height the height in pixels
     * @param direction {@link #MIRROR_LEFT_RIGHT}, {@link #MIRROR_TOP_BOTTOM} or {@link #MIRROR_BOTH}
     * @return the mirrored frame, or null
     */
    @Nullable
    public byte[] mirror(@Nullable byte[] nv21, int width, int height, int direction) {
        if (direction < MIRROR_LEFT_RIGHT || direction > MIRROR_BOTH) {
            return null;
        }
        long size = KaColorFormat.nv21FrameSize(width, height);
        if (size < 0 || size > Integer.MAX_VALUE) {
            return null;
        }
        long h = mGuard.acquire();
        try {
            return KaMirrorBufferC(h, nv21, width, height, (int) size, direction);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Frees the native transformer, at once or, when calls are running, as the last of them
     * returns; never waits. Later calls return null; a second close does nothing.
     */
    @Override
    public void close() {
        KaNativeHandle.drain();
        mGuard.close();
    }

    private static native long ConstructC();

    private static native void DestructC(long hImage);

    private static native byte[] KaMirrorBufferC(long hImage, byte[] srcData, int width,
            int height, int inSize, int direction);
}
