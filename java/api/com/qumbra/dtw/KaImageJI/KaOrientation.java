package com.qumbra.dtw.KaImageJI;

import org.jetbrains.annotations.NotNull;

/**
 * The eight values of the EXIF Orientation tag: how the stored pixels must be turned to show
 * upright. Each constant names the turn that was applied when the image was stored, as the
 * tag's own definition does.
 *
 * <pre>{@code
 * KaImageInfo info = decoder.readInfo(jpeg);
 * if (info.getOrientation().getRotationDegrees() != 0) { ... }
 * }</pre>
 */
public enum KaOrientation {
    /** 1: stored upright. */
    NORMAL(1, 0, false),
    /** 2: stored mirrored left to right. */
    FLIP_HORIZONTAL(2, 0, true),
    /** 3: stored upside down. */
    ROTATE_180(3, 180, false),
    /** 4: stored mirrored top to bottom. */
    FLIP_VERTICAL(4, 180, true),
    /** 5: stored transposed (mirrored along the top-left to bottom-right diagonal). */
    TRANSPOSE(5, 90, true),
    /** 6: shows upright after a quarter turn clockwise (a phone held upright). */
    ROTATE_90(6, 90, false),
    /** 7: stored transversed (mirrored along the top-right to bottom-left diagonal). */
    TRANSVERSE(7, 270, true),
    /** 8: shows upright after a quarter turn counter-clockwise. */
    ROTATE_270(8, 270, false);

    private final int mExifValue;
    private final int mDegrees;
    private final boolean mFlipped;

    KaOrientation(int exifValue, int degrees, boolean flipped) {
        mExifValue = exifValue;
        mDegrees = degrees;
        mFlipped = flipped;
    }

    /**
     * The tag's value, 1 to 8.
     *
     * @return 1 to 8
     */
    public int getExifValue() {
        return mExifValue;
    }

    /**
     * Degrees of the clockwise turn that shows the image upright, as androidx ExifInterface
     * reports it: 0, 90, 180 or 270; for the mirrored values the turn that follows the mirror.
     *
     * <pre>{@code
     * KaOrientation.fromExif(6).getRotationDegrees();   // 90
     * }</pre>
     *
     * @return 0, 90, 180 or 270
     */
    public int getRotationDegrees() {
        return mDegrees;
    }

    /**
     * Whether showing the image upright takes a mirror (values 2, 4, 5 and 7).
     *
     * @return whether a mirror is needed
     */
    public boolean isFlipped() {
        return mFlipped;
    }

    /**
     * Whether the sides swap when the image is turned upright (values 5 to 8).
     *
     * @return whether width and height swap
     */
    public boolean swapsSides() {
        return mExifValue >= 5;
    }

    /**
     * The constant for a tag value; {@link #NORMAL} for anything outside 1 to 8.
     *
     * @param value the tag's value
     * @return the orientation
     */
    @NotNull
    public static KaOrientation fromExif(int value) {
        KaOrientation[] all = values();
        return value >= 1 && value <= all.length ? all[value - 1] : NORMAL;
    }
}
