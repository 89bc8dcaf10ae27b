package com.qumbra.dtw.KaImageJI;

/**
 * Which way {@link KaCameraFrames#mirrorNv21} mirrors a frame.
 *
 * <pre>{@code
 * KaCameraFrames.mirrorNv21(frame, w, h, KaMirrorDirection.LEFT_RIGHT, mirrored);
 * }</pre>
 */
public enum KaMirrorDirection {
    /** Each row reversed: the selfie mirror. */
    LEFT_RIGHT(CKaImageDataTransformer.MIRROR_LEFT_RIGHT),
    /** Rows in reverse order. */
    TOP_BOTTOM(CKaImageDataTransformer.MIRROR_TOP_BOTTOM),
    /** Both at once: a half turn. */
    BOTH(CKaImageDataTransformer.MIRROR_BOTH);

    private final int mCode;

    KaMirrorDirection(int code) {
        mCode = code;
    }

    int code() {
        return mCode;
    }
}
