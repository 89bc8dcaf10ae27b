package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.NotNull;

/**
 * How {@link CKaImageDecoder#decodeBitmap(byte[], KaDecodeOptions)} and
 * {@link CKaImageDecoder#readInfo(byte[], KaDecodeOptions)} decode: a reduction, a size to
 * cover, and whether to turn the pixels upright. The setters return the options, so they chain;
 * a new object decodes at full size as stored, as {@code BitmapFactory} does.
 *
 * <pre>{@code
 * KaDecodeOptions options = new KaDecodeOptions().setTargetSize(1080, 1080).setUpright(true);
 * Bitmap preview = decoder.decodeBitmap(jpeg, options);
 * }</pre>
 *
 * <p>An options object is a plain holder: share it between threads only when no one changes it.
 */
public final class KaDecodeOptions {
    private int mSampleSize = 1;
    private int mTargetWidth;
    private int mTargetHeight;
    private boolean mUpright;

    /** Full size, pixels as stored. */
    public KaDecodeOptions() {}

    /**
     * The reduction, as {@code BitmapFactory.Options.inSampleSize}: each side becomes
     * ceil(side / n), n rounded down to a power of two; 1 or less is full size. 2, 4 and 8 are
     * the decoder's own DCT scales (the pixels {@code djpeg -scale 1/n} gives); above 8 the 1/8
     * decode is halved with a 2 x 2 box filter once per further power of two.
     *
     * <pre>{@code
     * new KaDecodeOptions().setSampleSize(6);   // decodes at 1/4: 6 rounds down
     * }</pre>
     *
     * @param sampleSize 1 or more
     * @return these options
     */
    @NotNull
    public KaDecodeOptions setSampleSize(int sampleSize) {
        mSampleSize = sampleSize;
        return this;
    }

    /**
     * A size the result must still cover: the decode uses the largest power-of-two reduction
     * whose result is at least {@code width} x {@code height} (compared upright when
     * {@link #setUpright} is set), the way apps compute {@code inSampleSize}. An image smaller
     * than that is not enlarged. When a sample size is set too, the larger reduction wins.
     * 0 (or less) on either side clears the target.
     *
     * <pre>{@code
     * // 4000x3000 to cover 900x900: 1/2 gives 2000x1500, 1/4 would give 1000x750 -> 1/2
     * new KaDecodeOptions().setTargetSize(900, 900);
     * }</pre>
     *
     * @param width the width to cover, 0 for none
     * @param height the height to cover, 0 for none
     * @return these options
     */
    @NotNull
    public KaDecodeOptions setTargetSize(int width, int height) {
        mTargetWidth = Math.max(0, width);
        mTargetHeight = Math.max(0, height);
        return this;
    }

    /**
     * Whether to turn the pixels as the EXIF Orientation tag says (all eight values), so the
     * bitmap shows upright; the sides swap for a quarter turn. Off by default, as in
     * {@code BitmapFactory}; {@code ImageDecoder} turns always.
     *
     * <pre>{@code
     * new KaDecodeOptions().setUpright(true);   // a portrait photo stored 4000x3000 gives 3000x4000
     * }</pre>
     *
     * @param upright whether to turn the pixels upright
     * @return these options
     */
    @NotNull
    public KaDecodeOptions setUpright(boolean upright) {
        mUpright = upright;
        return this;
    }

    /**
     * The sample size as set (before rounding).
     *
     * @return the sample size
     */
    public int getSampleSize() {
        return mSampleSize;
    }

    /**
     * The target width, 0 when there is no target.
     *
     * @return the target width, or 0
     */
    public int getTargetWidth() {
        return mTargetWidth;
    }

    /**
     * The target height, 0 when there is no target.
     *
     * @return the target height, or 0
     */
    public int getTargetHeight() {
        return mTargetHeight;
    }

    /**
     * Whether the pixels are turned upright.
     *
     * @return whether the pixels are turned upright
     */
    public boolean isUpright() {
        return mUpright;
    }
}
