package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * How {@link KaJpegTransforms} writes a transformed JPEG: whether edge blocks that cannot move
 * are trimmed, whether the result is progressive or grey, and whether the APPn and COM segments
 * (EXIF, the ICC colour profile, XMP) are copied. The defaults trim, write baseline colour and
 * keep every segment. Setters return this object, so calls chain.
 *
 * <pre>{@code
 * byte[] turned = KaJpegTransforms.rotate(jpeg, 90,
 *         new KaTransformOptions().setDropMarkers(true));  // no EXIF, no profile
 * }</pre>
 */
public final class KaTransformOptions {
    private boolean mTrim = true;
    private boolean mProgressive;
    private boolean mGrayscale;
    private boolean mDropMarkers;
    private KaCancellationSignal mSignal;

    /** Options with the defaults: trim, baseline, colour, every segment kept. */
    public KaTransformOptions() {}

    /**
     * Whether the partial blocks at the right and bottom edges (when a side is not a whole
     * number of MCUs, 8 or 16 pixels) are trimmed off, a few pixels at most. When false, such
     * an image is refused instead of being left with an edge strip that did not move.
     *
     * @param trim true to trim (the default)
     * @return this object
     */
    @NotNull
    public KaTransformOptions setTrim(boolean trim) {
        mTrim = trim;
        return this;
    }

    /**
     * Whether edge blocks are trimmed.
     *
     * @return the setting
     */
    public boolean isTrim() {
        return mTrim;
    }

    /**
     * Writes a progressive JPEG.
     *
     * @param progressive true for progressive, false for baseline (the default)
     * @return this object
     */
    @NotNull
    public KaTransformOptions setProgressive(boolean progressive) {
        mProgressive = progressive;
        return this;
    }

    /**
     * Whether the result is progressive.
     *
     * @return the setting
     */
    public boolean isProgressive() {
        return mProgressive;
    }

    /**
     * Keeps only the luminance: a grey JPEG.
     *
     * @param grayscale true for grey
     * @return this object
     */
    @NotNull
    public KaTransformOptions setGrayscale(boolean grayscale) {
        mGrayscale = grayscale;
        return this;
    }

    /**
     * Whether the result is grey.
     *
     * @return the setting
     */
    public boolean isGrayscale() {
        return mGrayscale;
    }

    /**
     * Copies no APPn or COM segment: the result has no EXIF, no ICC colour profile and no XMP.
     * Off by default, when every segment is copied.
     *
     * @param dropMarkers true to drop them
     * @return this object
     */
    @NotNull
    public KaTransformOptions setDropMarkers(boolean dropMarkers) {
        mDropMarkers = dropMarkers;
        return this;
    }

    /**
     * Whether the APPn and COM segments are dropped.
     *
     * @return the setting
     */
    public boolean isDropMarkers() {
        return mDropMarkers;
    }

    /**
     * A signal that can end the transform early ({@link KaImageException#CANCELLED}): checked
     * before the transform starts and again before its result is returned, so a cancelled
     * transform gives nothing.
     *
     * @param signal the signal, or null for none
     * @return this object
     */
    @NotNull
    public KaTransformOptions setCancellationSignal(@Nullable KaCancellationSignal signal) {
        mSignal = signal;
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

    /** The transformer's flag bits for these options. */
    int flags() {
        return (mTrim ? CKaImageJPEGTransformer.TRIM : CKaImageJPEGTransformer.PERFECT)
                | (mProgressive ? CKaImageJPEGTransformer.PROGRESSIVE : 0)
                | (mGrayscale ? CKaImageJPEGTransformer.GRAY : 0)
                | (mDropMarkers ? CKaImageJPEGTransformer.DROP_MARKERS : 0);
    }
}
