package com.qumbra.dtw.KaImageJI;

import java.nio.ByteBuffer;
import org.jetbrains.annotations.NotNull;

/**
 * One plane of a YUV 4:2:0 image, as {@code android.media.Image.Plane} describes it: the bytes,
 * the distance between rows and the distance between samples in a row. The plane starts at the
 * buffer's position and ends at its limit; neither is changed by the encode.
 *
 * <pre>{@code
 * Image.Plane p = image.getPlanes()[0];
 * KaYuvPlane y = new KaYuvPlane(p.getBuffer(), p.getRowStride(), p.getPixelStride());
 * }</pre>
 */
public final class KaYuvPlane {
    private final ByteBuffer mBuffer;
    private final int mRowStride;
    private final int mPixelStride;

    /**
     * A plane over {@code buffer} (direct or not; direct buffers are read in place).
     *
     * @param buffer the plane's bytes, from its position to its limit
     * @param rowStride bytes from one row's start to the next's
     * @param pixelStride bytes from one sample to the next in a row
     */
    public KaYuvPlane(@NotNull ByteBuffer buffer, int rowStride, int pixelStride) {
        if (buffer == null) {
            throw new NullPointerException("buffer");
        }
        mBuffer = buffer;
        mRowStride = rowStride;
        mPixelStride = pixelStride;
    }

    /**
     * The bytes, from position to limit.
     *
     * @return the buffer
     */
    @NotNull
    public ByteBuffer getBuffer() {
        return mBuffer;
    }

    /**
     * Bytes from one row's start to the next's.
     *
     * @return the row stride
     */
    public int getRowStride() {
        return mRowStride;
    }

    /**
     * Bytes from one sample to the next in a row: 1 for planar, 2 for interleaved chroma.
     *
     * @return the pixel stride
     */
    public int getPixelStride() {
        return mPixelStride;
    }
}
