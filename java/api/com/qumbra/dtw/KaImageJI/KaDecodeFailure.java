package com.qumbra.dtw.KaImageJI;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;

// Turns a decoder native's result code and frame probe into the exception the
// bitmap API throws: a code and a message saying what was wrong.
final class KaDecodeFailure {
    static {
        KaNativeLoader.ensureLoaded();
    }

    // KaTooLargeReason of the image library.
    private static final int TOO_LARGE_PIXELS = 1;
    private static final int TOO_LARGE_BOMB = 2;
    private static final int TOO_LARGE_BUDGET = 3;

    private KaDecodeFailure() {}

    // As of(code, info, decoding), with the input at hand, so a file of another format is named
    // (code 7) and a refusal as too large says which limit it met.
    static KaImageException of(int code, KaImageInfo info, boolean decoding, byte[] array,
            ByteBuffer direct, int offset, int length) {
        if (code == KaImageException.INVALID_FILE && info.mStartsWithSoi == 0) {
            String format = otherFormat(head(array, direct, offset, length));
            if (format != null) {
                return unsupportedFormat(format);
            }
        }
        if (code == KaImageException.OUT_OF_MEMORY && info.getFullWidth() > 0) {
            int reason = direct != null ? WhyTooLargeDirectC(direct, offset, length)
                    : WhyTooLargeC(array, offset, length);
            String image = "an image of " + info.getFullWidth() + "x" + info.getFullHeight()
                    + " pixels";
            switch (reason) {
                case TOO_LARGE_PIXELS:
                    return new KaImageException(code, "Out of memory!: " + image + " is over the"
                            + " pixel limit of " + KaImageLimits.getMaxPixels() + " pixels"
                            + " (KaImageLimits.setMaxPixels)");
                case TOO_LARGE_BOMB:
                    return new KaImageException(code, "Out of memory!: " + image + " in a file far"
                            + " too small to hold it: refused as a decompression bomb");
                case TOO_LARGE_BUDGET:
                    return new KaImageException(code, "Out of memory!: " + image + " would pass"
                            + " the memory budget of " + (KaImageLimits.getMemoryBudget() >> 20)
                            + " MB when decoded (KaImageLimits.setMemoryBudget), or memory ran out");
                default:
                    break;
            }
        }
        return of(code, info, decoding);
    }

    // The exception for data of another image format given to a JPEG call.
    static KaImageException unsupportedFormat(String format) {
        return new KaImageException(KaImageException.UNSUPPORTED, "unsupported format: "
                + format + " data, not a JPEG (only JPEG is read)");
    }

    // The exception for bytes a JPEG call cannot take: code 7 naming the format when the bytes
    // are a known other image format, else INVALID_FILE with the message given.
    static KaImageException notJpeg(byte[] data, String message) {
        String format = otherFormat(data);
        return format != null ? unsupportedFormat(format)
                : new KaImageException(KaImageException.INVALID_FILE, message);
    }

    // "PNG", "GIF", "WebP", "HEIF" or "AVIF" when the bytes start as such a file does, else null.
    static String otherFormat(byte[] b) {
        if (b == null) {
            return null;
        }
        if (startsWith(b, 0, new byte[] {(byte) 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
            return "PNG";
        }
        if (startsWith(b, 0, ascii("GIF87a")) || startsWith(b, 0, ascii("GIF89a"))) {
            return "GIF";
        }
        if (startsWith(b, 0, ascii("RIFF")) && startsWith(b, 8, ascii("WEBP"))) {
            return "WebP";
        }
        if (startsWith(b, 4, ascii("ftyp")) && b.length >= 12) {
            String brand = new String(b, 8, 4, StandardCharsets.ISO_8859_1);
            switch (brand) {
                case "heic": case "heix": case "hevc": case "hevx": case "heim": case "heis":
                case "hevm": case "hevs": case "mif1": case "msf1":
                    return "HEIF";
                case "avif": case "avis":
                    return "AVIF";
                default:
                    return null;
            }
        }
        return null;
    }

    private static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.US_ASCII);
    }

    private static boolean startsWith(byte[] b, int at, byte[] prefix) {
        if (b.length < at + prefix.length) {
            return false;
        }
        for (int i = 0; i < prefix.length; i++) {
            if (b[at + i] != prefix[i]) {
                return false;
            }
        }
        return true;
    }

    // The first bytes of the input, enough to tell a format.
    private static byte[] head(byte[] array, ByteBuffer direct, int offset, int length) {
        byte[] head = new byte[Math.max(0, Math.min(length, 16))];
        if (direct != null) {
            ByteBuffer view = direct.duplicate();
            view.clear();
            view.position(offset);
            view.get(head);
        } else if (array != null) {
            System.arraycopy(array, offset, head, 0, head.length);
        }
        return head;
    }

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

    // KaTooLargeReason of the bytes, with the limits in force now.
    private static native int WhyTooLargeC(byte[] data, int offset, int length);

    private static native int WhyTooLargeDirectC(ByteBuffer data, int offset, int length);

    private static String size(KaImageInfo info) {
        return info.getFullWidth() > 0
                ? "an image of " + info.getFullWidth() + "x" + info.getFullHeight() + " pixels"
                : "the image";
    }
}
