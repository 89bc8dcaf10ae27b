package com.qumbra.dtw.KaImageJI;

/**
 * How much colour resolution a JPEG keeps, for {@link KaEncodeOptions#setSubsampling}.
 *
 * <pre>{@code
 * KaEncodeOptions o = new KaEncodeOptions().setSubsampling(KaChromaSubsampling.YUV_444);
 * }</pre>
 */
public enum KaChromaSubsampling {
    /** Full colour resolution: sharpest colour edges, largest files. */
    YUV_444(CKaImageEncoder.SUBSAMP_444),
    /** Colour at half the width. */
    YUV_422(CKaImageEncoder.SUBSAMP_422),
    /** Colour at half the width and half the height: what cameras deliver, and the default. */
    YUV_420(CKaImageEncoder.SUBSAMP_420),
    /** Colour at half the height: for pictures whose colour changes more across than down. */
    YUV_440(CKaImageEncoder.SUBSAMP_440),
    /** Luminance only: a greyscale JPEG. */
    GRAY(CKaImageEncoder.SUBSAMP_GRAY);

    private final int mParamBits;

    KaChromaSubsampling(int paramBits) {
        mParamBits = paramBits;
    }

    int paramBits() {
        return mParamBits;
    }
}
