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
    private byte[] mIccProfile;

    /** Options with the defaults. */
    public KaEncodeOptions() {}

    /**
     * JPEG quality, 1 (smallest) to 100 (best).
     *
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

    /** The quality, 1 to 100. */
    public int getQuality() {
        return mQuality;
    }

    /** The chroma subsampling; camera frames take only 4:2:0 and grey. */
    @NotNull
    public KaEncodeOptions setSubsampling(@NotNull KaChromaSubsampling subsampling) {
        if (subsampling == null) {
            throw new NullPointerException("subsampling");
        }
        mSubsampling = subsampling;
        return this;
    }

    /** The chroma subsampling. */
    @NotNull
    public KaChromaSubsampling getSubsampling() {
        return mSubsampling;
    }

    /** Writes a progressive JPEG (shown coarse first while it loads) instead of a baseline one. */
    @NotNull
    public KaEncodeOptions setProgressive(boolean progressive) {
        mProgressive = progressive;
        return this;
    }

    /** Whether the JPEG is progressive. */
    public boolean isProgressive() {
        return mProgressive;
    }

    /**
     * Carries the EXIF block of {@code sourceJpeg} into the new JPEG (null carries none). Set
     * {@code pixelsUpright} when the pixels were turned as the source's Orientation says (an
     * upright decode): the new file then says Orientation 1 and drops the EXIF thumbnail, which
     * still shows the old orientation. Otherwise the Orientation is kept. The EXIF pixel
     * dimensions are set to the new image's size wherever the block has them. A source without
     * EXIF gives a JPEG without EXIF. The source's ICC colour profile is kept too, unless
     * {@link #setIccProfile} gives another. The array is read when an encode runs, not copied
     * here.
     */
    @NotNull
    public KaEncodeOptions setExifSource(@Nullable byte[] sourceJpeg, boolean pixelsUpright) {
        mExifSource = sourceJpeg;
        mPixelsUpright = pixelsUpright;
        return this;
    }

    /** The JPEG whose EXIF block is carried over, or null. */
    @Nullable
    public byte[] getExifSource() {
        return mExifSource;
    }

    /** Whether the pixels were turned upright, as given to {@link #setExifSource}. */
    public boolean isPixelsUpright() {
        return mPixelsUpright;
    }

    /**
     * Gives the new JPEG this ICC colour profile (null: none of its own), written in as many
     * APP2 chunks of at most 65,519 bytes as it needs. It takes precedence over the profile of
     * the {@link #setExifSource EXIF source}, which is kept otherwise. The array is read when
     * an encode runs, not copied here.
     *
     * @param profile the profile's bytes (what {@link KaImageInfo#getIccProfile} gives), at most
     *     255 × 65,519 bytes; an encode refuses a larger one, or bytes that are no profile,
     *     with {@link KaImageException#INVALID_PARAM}
     * @return this object
     */
    @NotNull
    public KaEncodeOptions setIccProfile(@Nullable byte[] profile) {
        mIccProfile = profile;
        return this;
    }

    /**
     * The ICC profile set with {@link #setIccProfile}.
     *
     * @return the array given, or null
     */
    @Nullable
    public byte[] getIccProfile() {
        return mIccProfile;
    }

    /** The encoder's parameter bits for these options. */
    int toEncodeParam() {
        return mQuality | mSubsampling.paramBits() | (mProgressive ? CKaImageEncoder.PROGRESSIVE : 0);
    }
}
