package com.qumbra.dtw.KaImageJI.testing;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** Reads a JPEG's marker segments and makes damaged copies of it. */
public final class JpegBytes {
    private JpegBytes() {}

    /** One marker segment: where its 0xFF is, its marker, and where its length says it ends. */
    public static final class Segment {
        public final int start;
        public final int marker;
        public final int end;

        Segment(int start, int marker, int end) {
            this.start = start;
            this.marker = marker;
            this.end = end;
        }

        /** Offset of the two length bytes. */
        public int lengthAt() {
            return start + 2;
        }
    }

    /** The segments from SOI up to and including SOS (whose end is where the scan begins). */
    public static List<Segment> segments(byte[] jpeg) {
        List<Segment> out = new ArrayList<>();
        out.add(new Segment(0, 0xD8, 2));
        int at = 2;
        while (at + 4 <= jpeg.length) {
            if ((jpeg[at] & 0xFF) != 0xFF) {
                throw new IllegalArgumentException("no marker at " + at);
            }
            int marker = jpeg[at + 1] & 0xFF;
            int end = at + 2 + u16(jpeg, at + 2);
            out.add(new Segment(at, marker, end));
            if (marker == 0xDA) {
                break;
            }
            at = end;
        }
        return out;
    }

    /** The first segment with this marker. */
    public static Segment find(byte[] jpeg, int marker) {
        for (Segment s : segments(jpeg)) {
            if (s.marker == marker) {
                return s;
            }
        }
        throw new IllegalArgumentException("no marker 0x" + Integer.toHexString(marker));
    }

    /** Where the entropy-coded data of the first scan begins. */
    public static int scanStart(byte[] jpeg) {
        return find(jpeg, 0xDA).end;
    }

    /** The first SOF segment (baseline, extended, progressive or arithmetic). */
    public static Segment sof(byte[] jpeg) {
        for (Segment s : segments(jpeg)) {
            int m = s.marker;
            if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
                return s;
            }
        }
        throw new IllegalArgumentException("no SOF");
    }

    public static int u16(byte[] b, int at) {
        return (b[at] & 0xFF) << 8 | (b[at + 1] & 0xFF);
    }

    public static byte[] putU16(byte[] b, int at, int value) {
        byte[] copy = b.clone();
        copy[at] = (byte) (value >> 8);
        copy[at + 1] = (byte) value;
        return copy;
    }

    public static byte[] truncate(byte[] b, int length) {
        return Arrays.copyOf(b, length);
    }

    public static byte[] flipBit(byte[] b, int at, int bit) {
        byte[] copy = b.clone();
        copy[at] ^= (byte) (1 << bit);
        return copy;
    }

    /** Width and height in the frame header replaced. */
    public static byte[] withSize(byte[] jpeg, int width, int height) {
        Segment sof = sof(jpeg);
        return putU16(putU16(jpeg, sof.start + 5, height), sof.start + 7, width);
    }

    /** {@code segment} (marker included) inserted right after SOI. */
    public static byte[] insertAfterSoi(byte[] jpeg, byte[] segment) {
        return concat(Arrays.copyOf(jpeg, 2), segment, Arrays.copyOfRange(jpeg, 2, jpeg.length));
    }

    /** Every APP1 segment removed. */
    public static byte[] withoutApp1(byte[] jpeg) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        int last = 0;
        for (Segment s : segments(jpeg)) {
            if (s.marker == 0xE1) {
                out.write(jpeg, last, s.start - last);
                last = s.end;
            }
        }
        out.write(jpeg, last, jpeg.length - last);
        return out.toByteArray();
    }

    /** A marker segment: 0xFF, the marker, a length that counts itself, the payload. */
    public static byte[] segment(int marker, byte[] payload) {
        int length = payload.length + 2;
        return concat(new byte[] {(byte) 0xFF, (byte) marker, (byte) (length >> 8), (byte) length},
                payload);
    }

    /** An EXIF APP1 segment around TIFF bytes. */
    public static byte[] exifApp1(byte[] tiff) {
        return segment(0xE1, concat("Exif\0\0".getBytes(StandardCharsets.US_ASCII), tiff));
    }

    public static byte[] concat(byte[]... parts) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (byte[] p : parts) {
            out.write(p, 0, p.length);
        }
        return out.toByteArray();
    }

    /**
     * A baseline 4:2:0 JPEG of {@code width} x {@code height} mid-grey pixels (every coefficient
     * 0), with a restart marker after every MCU row: the shape that gives the strip decoder its
     * most strips for the least entropy-coded data. One-code Huffman tables (DC difference 0,
     * end of block) make each block two bits, so a row of an even number of MCUs ends on a byte.
     */
    public static byte[] flatWideWithRowMarkers(int width, int height) {
        int mcusPerRow = (width + 15) / 16;
        int rows = (height + 15) / 16;
        long bits = 12L * mcusPerRow;  // 6 blocks of 2 bits
        if (bits % 8 != 0) {
            throw new IllegalArgumentException("rows of " + mcusPerRow + " MCUs end mid-byte");
        }
        int rowBytes = (int) (bits / 8);
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        out.write(0xFF);
        out.write(0xD8);
        byte[] dqt = new byte[65];
        java.util.Arrays.fill(dqt, 1, 65, (byte) 1);
        write(out, segment(0xDB, dqt));
        write(out, segment(0xC0, new byte[] {8, (byte) (height >> 8), (byte) height,
            (byte) (width >> 8), (byte) width, 3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0}));
        // Class 0 (DC) and 1 (AC), table 0: one code of length 1, for symbol 0.
        byte[] dht = new byte[2 * 18];
        for (int t = 0; t < 2; t++) {
            dht[t * 18] = (byte) (t << 4);
            dht[t * 18 + 1] = 1;
        }
        write(out, segment(0xC4, dht));
        write(out, segment(0xDD, new byte[] {(byte) (mcusPerRow >> 8), (byte) mcusPerRow}));
        write(out, segment(0xDA, new byte[] {3, 1, 0, 2, 0, 3, 0, 0, 63, 0}));
        byte[] row = new byte[rowBytes];  // every code is a 0 bit
        for (int r = 0; r < rows; r++) {
            write(out, row);
            if (r + 1 < rows) {
                out.write(0xFF);
                out.write(0xD0 + r % 8);
            }
        }
        out.write(0xFF);
        out.write(0xD9);
        return out.toByteArray();
    }

    private static void write(java.io.ByteArrayOutputStream out, byte[] b) {
        out.write(b, 0, b.length);
    }
}
