package com.qumbra.dtw.KaImageJI.tool;

import java.nio.charset.StandardCharsets;

/**
 * The frame header (SOFn) of a JPEG, read from its bytes to tell a user why the library
 * refused a file: the library only says that it cannot read it. Every offset is checked;
 * damaged input gives null.
 */
final class JpegFrame {
    /** The SOFn marker, 0xC0 to 0xCF without DHT (C4), JPG (C8) and DAC (CC). */
    final int marker;
    final int precision;
    final int height;
    final int width;
    final int components;

    private JpegFrame(int marker, int precision, int height, int width, int components) {
        this.marker = marker;
        this.precision = precision;
        this.height = height;
        this.width = width;
        this.components = components;
    }

    /** The first frame header before the first scan, or null when there is none. */
    static JpegFrame read(byte[] b) {
        if (b == null || b.length < 4 || u8(b, 0) != 0xFF || u8(b, 1) != 0xD8) {
            return null;
        }
        int at = 2;
        while (at + 4 <= b.length) {
            if (u8(b, at) != 0xFF) {
                return null;
            }
            int marker = u8(b, at + 1);
            if (marker == 0xFF) {
                at++; // fill byte
                continue;
            }
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                at += 2; // no length
                continue;
            }
            if (marker == 0xDA || marker == 0xD9) {
                return null;
            }
            int length = u8(b, at + 2) << 8 | u8(b, at + 3);
            if (length < 2 || at + 2 + length > b.length) {
                return null;
            }
            if (isSof(marker)) {
                if (length < 8) {
                    return null;
                }
                return new JpegFrame(marker, u8(b, at + 4), u8(b, at + 5) << 8 | u8(b, at + 6),
                        u8(b, at + 7) << 8 | u8(b, at + 8), u8(b, at + 9));
            }
            at += 2 + length;
        }
        return null;
    }

    private static boolean isSof(int marker) {
        return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
                && marker != 0xCC;
    }

    boolean lossless() {
        return marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
    }

    boolean hierarchical() {
        return marker == 0xC5 || marker == 0xC6 || marker == 0xC7 || marker >= 0xCD;
    }

    /**
     * One line saying why {@code name} (whose bytes the library refused) cannot be read: what
     * the file is when it is not a JPEG, what kind of JPEG when it is one the library does not
     * support, or that it is damaged.
     */
    static String whyUnreadable(byte[] b, String name) {
        if (b.length < 2 || u8(b, 0) != 0xFF || u8(b, 1) != 0xD8) {
            String kind = otherFormat(b);
            return name + (kind == null ? " is not a JPEG" : " is " + kind + ", not a JPEG");
        }
        JpegFrame f = read(b);
        if (f == null) {
            return name + " is a damaged or cut-short JPEG: no frame header before the image data";
        }
        String sof = String.format("SOF%d", f.marker - 0xC0);
        if (f.lossless()) {
            return name + " is a lossless JPEG (" + sof + ", " + f.precision + "-bit), which the "
                    + "library does not read; it reads baseline and progressive 8-bit JPEGs";
        }
        if (f.hierarchical()) {
            return name + " is a hierarchical JPEG (" + sof + "), which the library does not "
                    + "read; it reads baseline and progressive 8-bit JPEGs";
        }
        if (f.precision != 8) {
            return name + " is a " + f.precision + "-bit JPEG, which the library does not read; "
                    + "it reads 8-bit JPEGs only";
        }
        if (f.components != 1 && f.components != 3 && f.components != 4) {
            return name + " is a JPEG of " + f.components + " colour components, which the "
                    + "library does not read; it reads 1 (gray), 3 (colour) or 4 (CMYK)";
        }
        if (f.width == 0 || f.height == 0) {
            return name + " is a JPEG whose frame header gives no " + (f.width == 0 ? "width"
                    : "height") + ", which the library does not read";
        }
        return name + " is a damaged or cut-short JPEG the library cannot read (" + f.width
                + "x" + f.height + ", " + sof + ")";
    }

    /** "a PNG image" and the like for the formats people mistake for JPEG; null otherwise. */
    private static String otherFormat(byte[] b) {
        if (starts(b, 0, new byte[] {(byte) 0x89, 'P', 'N', 'G'})) {
            return "a PNG image";
        }
        if (starts(b, 0, ascii("GIF8"))) {
            return "a GIF image";
        }
        if (starts(b, 0, ascii("BM")) && b.length > 14) {
            return "a BMP image";
        }
        if (starts(b, 0, ascii("II*\0")) || starts(b, 0, ascii("MM\0*"))) {
            return "a TIFF image";
        }
        if (starts(b, 0, ascii("RIFF")) && starts(b, 8, ascii("WEBP"))) {
            return "a WebP image";
        }
        if (starts(b, 4, ascii("ftyp"))) {
            return "an HEIF/AVIF or MP4 file";
        }
        if (starts(b, 0, new byte[] {0, 0, 0, 0x0C, 'j', 'P'})) {
            return "a JPEG 2000 image";
        }
        if (starts(b, 0, new byte[] {(byte) 0xFF, 0x0A})) {
            return "a JPEG XL image";
        }
        return null;
    }

    private static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.ISO_8859_1);
    }

    private static boolean starts(byte[] b, int at, byte[] prefix) {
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

    private static int u8(byte[] b, int at) {
        return b[at] & 0xFF;
    }
}
