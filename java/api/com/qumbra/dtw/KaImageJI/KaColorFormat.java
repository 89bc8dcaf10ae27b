package com.qumbra.dtw.KaImageJI;

/** Pixel layouts understood by the decoder and the encoder. Rows are packed without gaps. */
public final class KaColorFormat {
    /** One byte a pixel, luminance. */
    public static final int GRAY8 = 1;
    /** R, G, B, A bytes: the layout of an ARGB_8888 bitmap's pixels in memory. */
    public static final int RGBA8888 = 2;
    /** R, G, B bytes. */
    public static final int RGB888 = 3;
    /** B, G, R bytes. */
    public static final int BGR888 = 4;
    /** B, G, R, A bytes. */
    public static final int BGRA8888 = 5;
    /** Android's camera preview layout: Y plane, then interleaved V/U at half resolution. */
    public static final int NV21 = 6;

    private KaColorFormat() {}

    /**
     * Bytes of an NV21 frame of the given size, or -1 when a side is not positive.
     *
     * @param width the width in pixels
     * @param height the height in pixels
     * @return the size in bytes, or -1 for a side below 1
     */
    public static long nv21FrameSize(int width, int height) {
        if (width <= 0 || height <= 0) {
            return -1;
        }
        long chromaW = (width + 1L) / 2;
        long chromaH = (height + 1L) / 2;
        return (long) width * height + 2 * chromaW * chromaH;
    }
}
