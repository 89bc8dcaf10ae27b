package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * How {@link KaJpegWriter} and {@link KaCameraFrames} write a JPEG: quality, chroma subsampling,
 * progressive or baseline, restart markers, and whether the EXIF block of a source JPEG is
 * carried over. The defaults are quality 90, 4:2:0, baseline, the library's restart default, no
 * EXIF. Setters return this object, so calls chain;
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
    /** For {@link #setRestartInterval}: the library's default (docs/api.md says which). */
    public static final int RESTART_DEFAULT = -1;
    /** For {@link #setRestartInterval}: no restart markers, read fastest by every decoder. */
    public static final int RESTART_NONE = 0;
    /**
     * For {@link #setRestartInterval}: a marker every few whole rows of MCUs, where this library's
     * decoder splits a file on several threads.
     */
    public static final int RESTART_MCU_ROWS = -2;

    private int mQuality = DEFAULT_QUALITY;
    private KaChromaSubsampling mSubsampling = KaChromaSubsampling.YUV_420;
    private boolean mProgressive;
    private byte[] mExifSource;
    private boolean mPixelsUpright;
    private byte[] mIccProfile;
    private KaExif mExif;
    private boolean mExifPixelsUpright;
    private int mRestartInterval = RESTART_DEFAULT;
    private KaCancellationSignal mSignal;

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
     * Restart markers in a baseline JPEG. Some hardware decoders and streaming readers want them
     * at a given interval; libjpeg-turbo, and so most decoders, reads a file without them faster.
     * The file is byte for byte libjpeg-turbo's at the same settings and interval, whatever the
     * thread count. A progressive JPEG carries none, whatever is set here.
     *
     * @param interval {@link #RESTART_DEFAULT}, {@link #RESTART_NONE}, {@link #RESTART_MCU_ROWS},
     *     or a marker every {@code interval} MCUs, 1 to 65535
     * @return this object
     * @throws IllegalArgumentException for any other value
     */
    @NotNull
    public KaEncodeOptions setRestartInterval(int interval) {
        if (interval < RESTART_MCU_ROWS || interval > 65535) {
            throw new IllegalArgumentException("restart interval " + interval
                    + " is none of RESTART_DEFAULT, RESTART_NONE, RESTART_MCU_ROWS or 1 to 65535");
        }
        mRestartInterval = interval;
        return this;
    }

    /**
     * The restart interval, as given to {@link #setRestartInterval}.
     *
     * @return {@link #RESTART_DEFAULT}, {@link #RESTART_NONE}, {@link #RESTART_MCU_ROWS}, or MCUs
     *     per interval
     */
    public int getRestartInterval() {
        return mRestartInterval;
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

    /**
     * A signal that can end the encode early ({@link KaImageException#CANCELLED}): checked
     * before the encode starts and again before anything is returned or written, so a cancelled
     * encode never reaches the stream.
     *
     * <pre>{@code
     * KaJpegWriter.encode(bitmap, new KaEncodeOptions().setCancellationSignal(signal), out);
     * }</pre>
     *
     * @param signal the signal, or null for none
     * @return these options
     */
    @NotNull
    public KaEncodeOptions setCancellationSignal(@Nullable KaCancellationSignal signal) {
        mSignal = signal;
        return this;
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
     * The cancellation signal.
     *
     * @return the signal, or null
     */
    @Nullable
    public KaCancellationSignal getCancellationSignal() {
        return mSignal;
    }

    // Throws when the signal, if any, is cancelled.
    void throwIfCanceled() throws KaImageException {
        if (mSignal != null) {
            mSignal.throwIfCanceled();
        }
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

    /**
     * Writes these EXIF tags into the new JPEG at encode time, for a {@link KaJpegWriter} bitmap
     * or a {@link KaCameraFrames} frame, without a second pass: PixelXDimension and
     * PixelYDimension are set to the pixels encoded; Orientation is set to 1 when
     * {@code pixelsUpright} (and a thumbnail dropped when it showed another orientation), else
     * kept (camera frames are usually stored unturned, with the tag telling the viewer). It takes
     * precedence over {@link #setExifSource}: with both, the EXIF block is this one, while the
     * source's ICC profile is still kept. The tags are read when an encode runs; an encode
     * refuses a block past the 64 KB APP1 segment (65,527 bytes) with
     * {@link KaImageException#INVALID_PARAM}.
     *
     * <pre>{@code
     * KaExif exif = new KaExif();
     * exif.setAttribute(KaExif.TAG_MAKE, "Qumbra");
     * exif.setAttribute(KaExif.TAG_ORIENTATION, "6");  // the sensor's turn
     * byte[] jpeg = KaCameraFrames.encodeNv21(frame, w, h,
     *         new KaEncodeOptions().setExif(exif, false));
     * }</pre>
     *
     * @param exif the tags (null: none of its own)
     * @param pixelsUpright whether the pixels are already upright
     * @return this object
     */
    @NotNull
    public KaEncodeOptions setExif(@Nullable KaExif exif, boolean pixelsUpright) {
        mExif = exif;
        mExifPixelsUpright = pixelsUpright;
        return this;
    }

    /**
     * The tags set with {@link #setExif}.
     *
     * @return the tags, or null
     */
    @Nullable
    public KaExif getExif() {
        return mExif;
    }

    /**
     * Whether the pixels were upright, as given to {@link #setExif}.
     *
     * @return the flag
     */
    public boolean isExifPixelsUpright() {
        return mExifPixelsUpright;
    }

    /** The encoder's parameter bits for these options. */
    int toEncodeParam() {
        int param = mQuality | mSubsampling.paramBits();
        if (mProgressive) {
            return param | CKaImageEncoder.PROGRESSIVE;
        }
        switch (mRestartInterval) {
            case RESTART_DEFAULT: return param;
            case RESTART_NONE: return param | CKaImageEncoder.NO_RESTART;
            case RESTART_MCU_ROWS: return param | CKaImageEncoder.RESTART_ROWS;
            default: return param | mRestartInterval << CKaImageEncoder.RESTART_INTERVAL_SHIFT;
        }
    }
}
