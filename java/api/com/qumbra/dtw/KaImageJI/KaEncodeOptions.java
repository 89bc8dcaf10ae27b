package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * How {@link KaJpegWriter} and {@link KaCameraFrames} write a JPEG: quality, chroma subsampling,
 * progressive or baseline, and whether the EXIF block of a source JPEG is carried over. The
 * defaults are quality 90, 4:2:0, baseline, no EXIF. Setters return this object, so calls chain;
 * an encode reads the options when it starts, so one object may serve many encodes, but do not
 * change it while another thread encodes with it.
 *
 * <pre>{@code
 * KaEncodeOptions options = new KaEncodeOptions()
 *         .setQuality(85)
 *         .setSubsampling(KaChromaSubsampling.YUV_420)
 *         .setProgressive(true)
 *         .setExifSource(originalJpeg, true);  // the pixels were decoded upright
 * KaJpegWriter.encode(bitmap, options, outputStream);
 * }</pre>
 */
public final class KaEncodeOptions {
    /** The quality an encode uses unless told otherwise. */
    public static final int DEFAULT_QUALITY = 90;

    private int mQuality = DEFAULT_QUALITY;
    private KaChromaSubsampling mSubsampling = KaChromaSubsampling.YUV_420;
    private boolean mProgressive;
    private byte[] mExifSource;
    private boolean mPixelsUpright;

    /** Options with the defaults. */
    public KaEncodeOptions() {}

    /**
     * JPEG quality, 1 (smallest) to 100 (best).
     *
     * @param quality 1 to 100
     * @return these options
     * @throws IllegalArgumentException for a quality outside 1 to 100
     */
    @NotNull
    public KaEncodeOptions setQuality(int quality) {
        if (quality < 1 || quality > 100) {
            throw new IllegalArgumentException("quality " + quality + " is outside 1 to 100");
        }
        mQuality = quality;
        return this;
    }

    /**
     * The quality, 1 to 100.
     *
     * @return the quality
     */
    public int getQuality() {
        return mQuality;
    }

    /**
     * The chroma subsampling; camera frames take only 4:2:0 and grey.
     *
     * @param subsampling the subsampling
     * @return these options
     */
    @NotNull
    public KaEncodeOptions setSubsampling(@NotNull KaChromaSubsampling subsampling) {
        if (subsampling == null) {
            throw new NullPointerException("subsampling");
        }
        mSubsampling = subsampling;
        return this;
    }

    /**
     * The chroma subsampling.
     *
     * @return the subsampling
     */
    @NotNull
    public KaChromaSubsampling getSubsampling() {
        return mSubsampling;
    }

    /**
     * Writes a progressive JPEG (shown coarse first while it loads) instead of a baseline one.
     *
     * @param progressive whether to write a progressive JPEG
     * @return these options
     */
    @NotNull
    public KaEncodeOptions setProgressive(boolean progressive) {
        mProgressive = progressive;
        return this;
    }

    /**
     * Whether the JPEG is progressive.
     *
     * @return whether the JPEG is progressive
     */
    public boolean isProgressive() {
        return mProgressive;
    }

    /**
     * Carries the EXIF block of {@code sourceJpeg} into the new JPEG (null carries none). Set
     * {@code pixelsUpright} when the pixels were turned as the source's Orientation says (an
     * upright decode): the new file then says Orientation 1 and drops the EXIF thumbnail, which
     * still shows the old orientation. Otherwise the Orientation is kept. The EXIF pixel
     * dimensions are set to the new image's size wherever the block has them. A source without
     * EXIF gives a JPEG without EXIF. The array is read when an encode runs, not copied here.
     *
     * @param sourceJpeg the JPEG whose EXIF block to carry, or null
     * @param pixelsUpright whether the pixels were turned upright
     * @return these options
     */
    @NotNull
    public KaEncodeOptions setExifSource(@Nullable byte[] sourceJpeg, boolean pixelsUpright) {
        mExifSource = sourceJpeg;
        mPixelsUpright = pixelsUpright;
        return this;
    }

    /**
     * The JPEG whose EXIF block is carried over, or null.
     *
     * @return the source JPEG, or null
     */
    @Nullable
    public byte[] getExifSource() {
        return mExifSource;
    }

    /**
     * Whether the pixels were turned upright, as given to {@link #setExifSource}.
     *
     * @return whether the pixels were turned upright
     */
    public boolean isPixelsUpright() {
        return mPixelsUpright;
    }

    /** The encoder's parameter bits for these options. */
    int toEncodeParam() {
        return mQuality | mSubsampling.paramBits() | (mProgressive ? CKaImageEncoder.PROGRESSIVE : 0);
    }
}
