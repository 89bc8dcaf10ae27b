package com.qumbra.dtw.KaImageJI;

// Turns a decoder native's result code and frame probe into the exception the
// bitmap API throws: a code and a message saying what was wrong.
final class KaDecodeFailure {
    private KaDecodeFailure() {}

    static KaImageException of(int code, KaImageInfo info, boolean decoding) {
        switch (code) {
            case KaImageException.NOT_EXECUTE:
                return new KaImageException(code, "the decoder is closed");
            case KaImageException.INVALID_PARAM:
                return new KaImageException(code, "Invalid param!: the input range is empty or "
                        + "outside its array or buffer");
            case KaImageException.OUT_OF_MEMORY:
                return new KaImageException(code, "Out of memory!: " + size(info)
                        + " is over the memory budget or the pixel limit");
            case KaImageException.INVALID_FILE:
                return invalid(info, decoding);
            case KaImageException.DESTINATION_MISMATCH:
                return new KaImageException(code, "the bitmap does not fit the decode of "
                        + info.getWidth() + "x" + info.getHeight());
            case KaImageException.CANCELLED:
                return KaImageException.cancelled();
            default:
                return new KaImageException(code, KaImageException.codeText(code));
        }
    }

    private static KaImageException invalid(KaImageInfo info, boolean decoding) {
        int marker = info.mFrameMarker;
        if (info.mStartsWithSoi == 0) {
            return new KaImageException(KaImageException.INVALID_FILE,
                    "not a JPEG: the data does not start with an SOI marker");
        }
        if (marker != 0 && info.mPrecision != 8) {
            return new KaImageException(KaImageException.UNSUPPORTED, "unsupported JPEG: "
                    + info.mPrecision + "-bit sample precision (only 8-bit is decoded)");
        }
        if (marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF) {
            return new KaImageException(KaImageException.UNSUPPORTED,
                    "unsupported JPEG: lossless coding (SOF" + (marker - 0xC0) + ")");
        }
        if (marker == 0xC5 || marker == 0xC6 || marker == 0xCD || marker == 0xCE) {
            return new KaImageException(KaImageException.UNSUPPORTED,
                    "unsupported JPEG: hierarchical coding (SOF" + (marker - 0xC0) + ")");
        }
        if (marker == 0) {
            return new KaImageException(KaImageException.INVALID_FILE,
                    "damaged or truncated JPEG: no frame header could be read");
        }
        if (info.mHasScan == 0) {
            return new KaImageException(KaImageException.INVALID_FILE,
                    "truncated JPEG: the data ends before the first scan");
        }
        return new KaImageException(KaImageException.INVALID_FILE, decoding
                ? "damaged JPEG: the scan data cannot be decoded"
                : "damaged JPEG: the header cannot be read");
    }

    private static String size(KaImageInfo info) {
        return info.getFullWidth() > 0
                ? "an image of " + info.getFullWidth() + "x" + info.getFullHeight() + " pixels"
                : "the image";
    }
}
