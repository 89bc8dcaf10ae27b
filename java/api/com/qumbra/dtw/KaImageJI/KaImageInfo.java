package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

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
    // Set from Java by readInfo, after the natives.
    private byte[] mIccProfile;
    private boolean mSrgb = true;

    KaImageInfo() {}

    void setIccProfile(byte[] profile) {
        mIccProfile = profile;
        mSrgb = KaIccProfiles.isSrgb(profile);
    }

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

    /**
     * The ICC colour profile embedded in the JPEG (its APP2 chunks joined by their sequence
     * numbers), as a new array.
     *
     * @return the profile's bytes, or null when the file has none, or chunks that do not join
     *     into one profile (a chunk missing or repeated, counts that disagree, bytes that are no
     *     profile)
     */
    @Nullable
    public byte[] getIccProfile() {
        return mIccProfile == null ? null : mIccProfile.clone();
    }

    /**
     * Whether the pixels are sRGB: true when the file has no profile (as on Android), or one
     * whose red, green and blue colorants are sRGB's (within 0.002) and whose tone curves follow
     * sRGB's (within 1/255); false for any other profile, Display P3 and Adobe RGB included.
     * The decoder converts no colours: pixels of a file that is not sRGB are its own values.
     *
     * @return whether the colours are sRGB
     */
    public boolean isSrgb() {
        return mSrgb;
    }

    @Override
    @NotNull
    public String toString() {
        return mWidth + "x" + mHeight + " (stored " + mFullWidth + "x" + mFullHeight + ", "
                + getOrientation() + ", 1/" + mSampleSize + (isTurned() ? ", turned" : "") + ")";
    }
}
