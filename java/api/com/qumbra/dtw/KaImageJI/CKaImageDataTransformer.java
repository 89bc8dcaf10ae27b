package com.qumbra.dtw.KaImageJI;

/**
 * Mirrors NV21 frames (Android's camera preview layout). Owns one native transformer until
 * {@link #close()}.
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

    private long mHandle;

    public CKaImageDataTransformer() {
        mHandle = ConstructC();
    }

    /**
     * A new frame holding {@code nv21} mirrored in {@code direction}; null when the frame is
     * shorter than {@code width} x {@code height} needs, a side is not positive, or the
     * direction is unknown.
     */
    public byte[] mirror(byte[] nv21, int width, int height, int direction) {
        if (direction < MIRROR_LEFT_RIGHT || direction > MIRROR_BOTH) {
            return null;
        }
        long size = KaColorFormat.nv21FrameSize(width, height);
        if (size < 0 || size > Integer.MAX_VALUE) {
            return null;
        }
        return KaMirrorBufferC(mHandle, nv21, width, height, (int) size, direction);
    }

    @Override
    public synchronized void close() {
        if (mHandle != 0) {
            DestructC(mHandle);
            mHandle = 0;
        }
    }

    private static native long ConstructC();

    private static native void DestructC(long hImage);

    private static native byte[] KaMirrorBufferC(long hImage, byte[] srcData, int width,
            int height, int inSize, int direction);
}
