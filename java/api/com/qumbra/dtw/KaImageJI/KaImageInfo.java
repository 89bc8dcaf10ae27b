package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.NotNull;

/**
 * What a decode with given {@link KaDecodeOptions} will give, read from the header and EXIF
 * alone: the bitmap's size (after the turn when upright was asked), the stored size, the EXIF
 * orientation and the reduction chosen. {@code readInfo} is the bounds-only read, as
 * {@code inJustDecodeBounds} is.
 *
 * <pre>{@code
 * KaImageInfo info = decoder.readInfo(jpeg, new KaDecodeOptions().setUpright(true));
 * Log.i(TAG, info.getWidth() + "x" + info.getHeight() + ", turned "
 *         + info.getOrientation().getRotationDegrees());
 * }</pre>
 */
public final class KaImageInfo {
    // Written by the decoder natives; keep the names.
    private int mFullWidth;
    private int mFullHeight;
    private int mOrientation = 1;
    private int mSampleSize = 1;
    private int mTurn = 1;
    private int mWidth;
    private int mHeight;
    // Frame probe, read only to say why a decode failed.
    int mStartsWithSoi;
    int mFrameMarker;
    int mPrecision;
    int mHasScan;

    KaImageInfo() {}

    /**
     * Width of the bitmap the decode gives.
     *
     * @return the width in pixels
     */
    public int getWidth() {
        return mWidth;
    }

    /**
     * Height of the bitmap the decode gives.
     *
     * @return the height in pixels
     */
    public int getHeight() {
        return mHeight;
    }

    /**
     * Width as stored in the file, before any reduction or turn.
     *
     * @return the stored width
     */
    public int getFullWidth() {
        return mFullWidth;
    }

    /**
     * Height as stored in the file.
     *
     * @return the stored height
     */
    public int getFullHeight() {
        return mFullHeight;
    }

    /**
     * The EXIF orientation; {@link KaOrientation#NORMAL} when the tag is absent or invalid.
     *
     * @return the orientation
     */
    @NotNull
    public KaOrientation getOrientation() {
        return KaOrientation.fromExif(mOrientation);
    }

    /**
     * Degrees the EXIF orientation turns by: 0, 90, 180 or 270.
     *
     * @return 0, 90, 180 or 270
     */
    public int getRotationDegrees() {
        return getOrientation().getRotationDegrees();
    }

    /**
     * Whether the decode turns the pixels (upright asked and an orientation other than 1).
     *
     * @return whether the pixels are turned
     */
    public boolean isTurned() {
        return mTurn != 1;
    }

    /**
     * The reduction applied: a power of two, 1 for full size.
     *
     * @return the sample size
     */
    public int getSampleSize() {
        return mSampleSize;
    }

    @Override
    @NotNull
    public String toString() {
        return mWidth + "x" + mHeight + " (stored " + mFullWidth + "x" + mFullHeight + ", "
                + getOrientation() + ", 1/" + mSampleSize + (isTurned() ? ", turned" : "") + ")";
    }
}
