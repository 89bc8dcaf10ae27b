package com.qumbra.dtw.KaImageJI.tool;

import java.nio.charset.StandardCharsets;

/**
 * Reads the EXIF Orientation tag (0x0112 of IFD0) straight from JPEG bytes: no native returns
 * it. Walks the markers up to the first scan, takes the first "Exif\0\0" APP1 segment and
 * reads its TIFF header and IFD0; every offset is checked, so damaged input gives 0.
 */
final class ExifOrientation {
    private static final int TAG_ORIENTATION = 0x0112;
    private static final int TYPE_SHORT = 3;

    private ExifOrientation() {}

    /** Orientation 1 to 8, or 0 when there is no EXIF block or no valid tag. */
    static int read(byte[] jpeg) {
        int[] app1 = findExif(jpeg);
        return app1 == null ? 0 : readTiff(jpeg, app1[0], app1[1]);
    }

    /** Start and end of the TIFF structure inside the first EXIF APP1 segment, or null. */
    private static int[] findExif(byte[] b) {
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
                return null; // EXIF comes before the first scan
            }
            int length = u16(b, at + 2, false);
            int end = at + 2 + length;
            if (length < 2 || end > b.length) {
                return null;
            }
            int body = at + 4;
            if (marker == 0xE1 && length >= 8 && startsWithExif(b, body)) {
                return new int[] {body + 6, end};
            }
            at = end;
        }
        return null;
    }

    private static boolean startsWithExif(byte[] b, int at) {
        byte[] id = "Exif\0\0".getBytes(StandardCharsets.US_ASCII);
        for (int i = 0; i < id.length; i++) {
            if (b[at + i] != id[i]) {
                return false;
            }
        }
        return true;
    }

    private static int readTiff(byte[] b, int start, int end) {
        if (end - start < 8) {
            return 0;
        }
        boolean little;
        if (u8(b, start) == 'I' && u8(b, start + 1) == 'I') {
            little = true;
        } else if (u8(b, start) == 'M' && u8(b, start + 1) == 'M') {
            little = false;
        } else {
            return 0;
        }
        if (u16(b, start + 2, little) != 42) {
            return 0;
        }
        long ifd = u32(b, start + 4, little);
        if (ifd < 8 || ifd > end - start - 2) {
            return 0;
        }
        int at = start + (int) ifd;
        int count = u16(b, at, little);
        at += 2;
        for (int i = 0; i < count; i++, at += 12) {
            if (at + 12 > end) {
                return 0;
            }
            if (u16(b, at, little) != TAG_ORIENTATION) {
                continue;
            }
            if (u16(b, at + 2, little) != TYPE_SHORT || u32(b, at + 4, little) != 1) {
                return 0;
            }
            int value = u16(b, at + 8, little);
            return value >= 1 && value <= 8 ? value : 0;
        }
        return 0;
    }

    private static int u8(byte[] b, int at) {
        return b[at] & 0xFF;
    }

    private static int u16(byte[] b, int at, boolean little) {
        return little ? u8(b, at) | u8(b, at + 1) << 8 : u8(b, at) << 8 | u8(b, at + 1);
    }

    private static long u32(byte[] b, int at, boolean little) {
        long v = little
                ? (long) u16(b, at, true) | (long) u16(b, at + 2, true) << 16
                : (long) u16(b, at, false) << 16 | u16(b, at + 2, false);
        return v & 0xFFFFFFFFL;
    }
}
