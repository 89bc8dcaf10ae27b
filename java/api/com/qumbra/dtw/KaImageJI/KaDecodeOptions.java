package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * How {@link CKaImageDecoder#decodeBitmap(byte[], KaDecodeOptions)} and
 * {@link CKaImageDecoder#readInfo(byte[], KaDecodeOptions)} decode: a reduction, a size to
 * cover or an exact size, whether to turn the pixels upright, the config, a bitmap to reuse and a
 * cancellation signal; {@link KaRegionDecoder} reads the sample size, config, bitmap and signal.
 * The setters return the options, so they chain;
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
    private int mOutputWidth;
    private int mOutputHeight;
    private Bitmap.Config mConfig = Bitmap.Config.ARGB_8888;
    private Bitmap mInBitmap;
    private KaCancellationSignal mSignal;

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
     * @param sampleSize the reduction of each side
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
     * @param width the least width of the result
     * @param height the least height of the result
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
     * @param upright true to turn the pixels as the EXIF Orientation says
     * @return these options
     */
    @NotNull
    public KaDecodeOptions setUpright(boolean upright) {
        mUpright = upright;
        return this;
    }

    /**
     * An exact size for the result, as {@code ImageDecoder.setTargetSize} gives: the bitmap is
     * {@code width} x {@code height} (after the turn when {@link #setUpright} is set), the aspect
     * ratio the caller's choice. The decode runs at the smallest DCT scale (1, 1/2, 1/4 or 1/8)
     * whose result still covers the size on both sides, then libyuv's {@code ARGBScale} takes it
     * to the size: a box filter when neither side grows, bilinear otherwise. Set, it replaces the
     * sample size and the target size; 0 (or less) on either side clears it.
     *
     * <pre>{@code
     * // 4000x3000: decoded at 1/4 (1000x750), then scaled to 800x600
     * new KaDecodeOptions().setOutputSize(800, 600);
     * }</pre>
     *
     * @param width the width of the result
     * @param height the height of the result
     * @return these options
     */
    @NotNull
    public KaDecodeOptions setOutputSize(int width, int height) {
        boolean set = width > 0 && height > 0;
        mOutputWidth = set ? width : 0;
        mOutputHeight = set ? height : 0;
        return this;
    }

    /**
     * The config of the result: {@code ARGB_8888} (the default) or {@code RGB_565}, which the
     * decoder writes through libjpeg-turbo's RGB565 output without dithering
     * ({@code JDITHER_NONE}): each channel keeps its top 5, 6 or 5 bits of the ARGB_8888 decode.
     * With {@link #setInBitmap} the bitmap is reconfigured to it.
     *
     * <pre>{@code
     * new KaDecodeOptions().setPreferredConfig(Bitmap.Config.RGB_565);   // half the memory
     * }</pre>
     *
     * @param config {@code ARGB_8888} or {@code RGB_565}
     * @return these options
     * @throws IllegalArgumentException for another config
     * @throws NullPointerException when config is null
     */
    @NotNull
    public KaDecodeOptions setPreferredConfig(@NotNull Bitmap.Config config) {
        if (config == null) {
            throw new NullPointerException("config");
        }
        if (config != Bitmap.Config.ARGB_8888 && config != Bitmap.Config.RGB_565) {
            throw new IllegalArgumentException("only ARGB_8888 and RGB_565 decode, not " + config);
        }
        mConfig = config;
        return this;
    }

    /**
     * A bitmap to decode into instead of a new one, under the platform's rules since API 19: it
     * must be mutable and its {@code getAllocationByteCount()} at least the bytes of the result;
     * it is then reconfigured ({@code Bitmap.reconfigure}) to the result's size and config, and
     * {@code decodeBitmap} returns it. Otherwise the decode fails with
     * {@link KaImageException#DESTINATION_MISMATCH} and the bitmap is left as it was. For
     * {@link KaRegionDecoder}, the region is drawn at its top left and clipped to it, and its
     * size and config stay. A failed or cancelled decode leaves its pixels unspecified.
     *
     * <pre>{@code
     * Bitmap reused = Bitmap.createBitmap(4000, 3000, Bitmap.Config.ARGB_8888);
     * decoder.decodeBitmap(next, new KaDecodeOptions().setInBitmap(reused));
     * }</pre>
     *
     * @param bitmap the bitmap to reuse, or null for a new one each time
     * @return these options
     */
    @NotNull
    public KaDecodeOptions setInBitmap(@Nullable Bitmap bitmap) {
        mInBitmap = bitmap;
        return this;
    }

    /**
     * A signal that can end the decode early ({@link KaImageException#CANCELLED}).
     *
     * <pre>{@code
     * new KaDecodeOptions().setCancellationSignal(signal);
     * }</pre>
     *
     * @param signal the signal, or null for none
     * @return these options
     */
    @NotNull
    public KaDecodeOptions setCancellationSignal(@Nullable KaCancellationSignal signal) {
        mSignal = signal;
        return this;
    }

    /**
     * The exact width asked for.
     *
     * @return the width, 0 when no exact size is set
     */
    public int getOutputWidth() {
        return mOutputWidth;
    }

    /**
     * The exact height asked for.
     *
     * @return the height, 0 when no exact size is set
     */
    public int getOutputHeight() {
        return mOutputHeight;
    }

    /**
     * The config of the result.
     *
     * @return {@code ARGB_8888} unless {@link #setPreferredConfig} said otherwise
     */
    @NotNull
    public Bitmap.Config getPreferredConfig() {
        return mConfig;
    }

    /**
     * The bitmap to decode into.
     *
     * @return the bitmap, or null for a new one
     */
    @Nullable
    public Bitmap getInBitmap() {
        return mInBitmap;
    }

    /**
     * The cancellation signal.
     *
     * @return the signal, or null
     */
    @Nullable
    public KaCancellationSignal getCancellationSignal() {
        return mSignal;
    }

    // The request the decoder natives read: sample size, target, upright, exact size, format.
    int[] toRequest() {
        return new int[] {mSampleSize, mTargetWidth, mTargetHeight, mUpright ? 1 : 0,
            mOutputWidth, mOutputHeight, mConfig == Bitmap.Config.RGB_565 ? 7 : 2};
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
     * The target width.
     *
     * @return the width, 0 when there is no target
     */
    public int getTargetWidth() {
        return mTargetWidth;
    }

    /**
     * The target height.
     *
     * @return the height, 0 when there is no target
     */
    public int getTargetHeight() {
        return mTargetHeight;
    }

    /**
     * Whether the pixels are turned upright.
     *
     * @return true when they are
     */
    public boolean isUpright() {
        return mUpright;
    }
}
