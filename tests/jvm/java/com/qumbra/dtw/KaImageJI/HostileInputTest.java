package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import com.qumbra.dtw.KaImageJI.testing.JpegBytes;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import com.qumbra.dtw.KaImageJI.testing.Tiff;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Damaged and hostile input through the public API into every native, in the JVM of each ABI
 * under -Xcheck:jni. Each call must give its documented failure value (or, where damage can be
 * repaired, a result consistent with the rest of the API), touch nothing it was not asked to,
 * and leave its object working: every case ends with a good call on the same object, checked
 * against what a fresh object gave.
 */
class HostileInputTest {
    private static final byte[] CANON = Fixtures.reliability("canon_40d.jpg"); // EXIF + thumbnail
    private static final byte[] PLAIN = Fixtures.reliability("testorig.jpg"); // 227 x 149, no EXIF
    private static final byte[] THUMB = Fixtures.reliability("thumb.jpg");
    private static final int PLAIN_W = 227;
    private static final int PLAIN_H = 149;
    // Decoding bitmaps for larger claimed sizes costs more than it shows.
    private static final long MAX_BITMAP_PIXELS = 5_000_000;

    private static CKaImageDecoder sDecoder;
    private static CKaImageEncoder sEncoder;
    private static CKaImageJPEGTransformer sTransformer;
    private static CKaImageDataTransformer sMirror;
    private static CKaJpegHead sCanonHead;

    // What fresh objects gave for good input.
    private static byte[] sPlainRgb;
    private static byte[] sPlainRotated;
    private static byte[] sCanonThumb;

    @BeforeAll
    static void openObjectsAndReferences() {
        LogCapture.start(); // keeps thousands of trace lines off stderr
        try (CKaImageDecoder fresh = new CKaImageDecoder()) {
            sPlainRgb = fresh.decodeToRgb(PLAIN);
        }
        sDecoder = new CKaImageDecoder();
        sEncoder = new CKaImageEncoder();
        try (CKaImageJPEGTransformer fresh = new CKaImageJPEGTransformer()) {
            sPlainRotated = fresh.transform(PLAIN, CKaImageJPEGTransformer.ROTATE_90);
        }
        sTransformer = new CKaImageJPEGTransformer();
        sMirror = new CKaImageDataTransformer();
        sCanonHead = new CKaJpegHead(CANON);
        sCanonThumb = sCanonHead.getExifThumbnail();
    }

    @AfterEach
    void dropLogLines() {
        LogCapture.drain();
    }

    @AfterAll
    static void closeObjects() {
        for (AutoCloseable c : new AutoCloseable[] {sDecoder, sEncoder, sTransformer, sMirror, sCanonHead}) {
            try {
                if (c != null) {
                    c.close();
                }
            } catch (Exception e) {
                throw new AssertionError(e);
            }
        }
    }

    // ---------------------------------------------------------------- damaged JPEG files

    /** What a damaged file still is. */
    enum Kind {
        /** Not a JPEG at all: every decoder call fails, and a header object opened on it is empty. */
        NOT_JPEG,
        /** A JPEG whose frame header is missing or broken: every decoder call fails. */
        NO_IMAGE,
        /** A header claiming more pixels than the library decodes: every decode fails. */
        TOO_LARGE,
        /** Anything may happen except a crash; what succeeds must agree with the rest. */
        DAMAGED,
        /** Damage outside the image data: it decodes exactly as the undamaged file. */
        INTACT,
    }

    /** What a thumbnail taken out of the file may be. */
    enum Thumb {
        /** Empty, or a run of bytes of the file. */
        FROM_FILE,
        /** Empty, or exactly the thumbnail the block was built with. */
        THE_ONE,
        /** Empty: the block points outside itself. */
        NONE,
    }

    static final class Damaged {
        final String name;
        final byte[] bytes;
        final Kind kind;
        final byte[] intactRgb;
        final Thumb thumb;

        Damaged(String name, byte[] bytes, Kind kind, byte[] intactRgb, Thumb thumb) {
            this.name = name;
            this.bytes = bytes;
            this.kind = kind;
            this.intactRgb = intactRgb;
            this.thumb = thumb;
        }

        @Override
        public String toString() {
            return name + " (" + (bytes == null ? "null" : bytes.length + " bytes") + ", " + kind + ")";
        }
    }

    static Stream<Damaged> damagedFiles() {
        List<Damaged> c = new ArrayList<>();
        c.add(new Damaged("null array", null, Kind.NOT_JPEG, null, Thumb.NONE));
        c.add(new Damaged("zero-length array", new byte[0], Kind.NOT_JPEG, null, Thumb.NONE));
        c.add(new Damaged("one byte", new byte[] {(byte) 0xFF}, Kind.NOT_JPEG, null, Thumb.NONE));
        c.add(new Damaged("SOI only", new byte[] {(byte) 0xFF, (byte) 0xD8}, Kind.NO_IMAGE, null, Thumb.NONE));
        c.add(new Damaged("no SOI", Arrays.copyOfRange(CANON, 2, CANON.length), Kind.NOT_JPEG, null, Thumb.NONE));
        byte[] noise = new byte[4096];
        new Random(5).nextBytes(noise);
        c.add(new Damaged("random bytes", noise, Kind.NOT_JPEG, null, Thumb.NONE));
        c.add(new Damaged("PNG signature", new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
                Kind.NOT_JPEG, null, Thumb.NONE));

        addTruncations(c);
        addBitFlips(c);
        addSegmentDamage(c);
        addDimensions(c);
        addExifDamage(c);
        return c.stream();
    }

    private static void addTruncations(List<Damaged> c) {
        List<JpegBytes.Segment> segments = JpegBytes.segments(CANON);
        int sofEnd = JpegBytes.sof(CANON).end;
        List<Integer> cuts = new ArrayList<>();
        for (JpegBytes.Segment s : segments) {
            cuts.add(s.start + 1); // between 0xFF and the marker
            cuts.add(s.start + 3); // inside the length
            cuts.add((s.start + s.end) / 2);
            cuts.add(s.end);
        }
        int scan = JpegBytes.scanStart(CANON);
        for (int tenth = 1; tenth < 10; tenth++) {
            cuts.add(scan + (CANON.length - scan) * tenth / 10);
        }
        cuts.add(CANON.length - 2); // no EOI
        cuts.add(CANON.length - 1); // half an EOI
        cuts.stream().filter(n -> n > 2 && n < CANON.length).distinct().sorted().forEach(n -> {
            Kind kind = n < sofEnd ? Kind.NO_IMAGE : Kind.DAMAGED;
            c.add(new Damaged("cut at " + n, JpegBytes.truncate(CANON, n), kind, null, Thumb.FROM_FILE));
        });
    }

    private static void addBitFlips(List<Damaged> c) {
        Random random = new Random(9);
        int scan = JpegBytes.scanStart(CANON);
        for (int i = 0; i < 96; i++) {
            // A third of the flips land in the headers, where a flip changes meaning most.
            int at = i % 3 == 0 ? random.nextInt(CANON.length) : 2 + random.nextInt(scan - 2);
            int bit = random.nextInt(8);
            c.add(new Damaged("bit " + bit + " of byte " + at + " flipped", JpegBytes.flipBit(CANON, at, bit),
                    Kind.DAMAGED, null, Thumb.FROM_FILE));
        }
    }

    private static void addSegmentDamage(List<Damaged> c) {
        JpegBytes.Segment app1 = JpegBytes.find(CANON, 0xE1);
        JpegBytes.Segment dqt = JpegBytes.find(CANON, 0xDB);
        JpegBytes.Segment dht = JpegBytes.find(CANON, 0xC4);
        JpegBytes.Segment sof = JpegBytes.sof(CANON);
        JpegBytes.Segment sos = JpegBytes.find(CANON, 0xDA);
        for (int len : new int[] {0, 1, 2}) {
            c.add(damaged("APP1 length " + len, JpegBytes.putU16(CANON, app1.lengthAt(), len)));
            c.add(damaged("DQT length " + len, JpegBytes.putU16(CANON, dqt.lengthAt(), len)));
            c.add(damaged("DHT length " + len, JpegBytes.putU16(CANON, dht.lengthAt(), len)));
            c.add(damaged("SOF length " + len, JpegBytes.putU16(CANON, sof.lengthAt(), len)));
            c.add(damaged("SOS length " + len, JpegBytes.putU16(CANON, sos.lengthAt(), len)));
        }
        c.add(damaged("APP1 length past the end", JpegBytes.putU16(CANON, app1.lengthAt(), 0xFFFF)));
        c.add(damaged("DQT length past its table", JpegBytes.putU16(CANON, dqt.lengthAt(), 0xFFFF)));
        c.add(damaged("DHT length past its table", JpegBytes.putU16(CANON, dht.lengthAt(), 0xFFFF)));
        c.add(damaged("SOF length past its fields", JpegBytes.putU16(CANON, sof.lengthAt(), 0xFFFF)));
        c.add(damaged("SOS length past the end", JpegBytes.putU16(CANON, sos.lengthAt(), 0xFFFF)));
        c.add(damaged("SOF with 195 components",
                JpegBytes.flipBit(JpegBytes.flipBit(CANON, sof.start + 9, 7), sof.start + 9, 6)));
        c.add(new Damaged("empty APP5 inserted", JpegBytes.insertAfterSoi(CANON, JpegBytes.segment(0xE5, new byte[0])),
                Kind.INTACT, canonReference(), Thumb.FROM_FILE));
        c.add(new Damaged("empty COM inserted", JpegBytes.insertAfterSoi(CANON, JpegBytes.segment(0xFE, new byte[0])),
                Kind.INTACT, canonReference(), Thumb.FROM_FILE));
        c.add(new Damaged("largest APP9 inserted", JpegBytes.insertAfterSoi(CANON, JpegBytes.segment(0xE9, new byte[65533])),
                Kind.INTACT, canonReference(), Thumb.FROM_FILE));
    }

    private static void addDimensions(List<Damaged> c) {
        c.add(new Damaged("width 0", JpegBytes.withSize(CANON, 0, 68), Kind.NO_IMAGE, null, Thumb.FROM_FILE));
        c.add(new Damaged("height 0", JpegBytes.withSize(CANON, 100, 0), Kind.NO_IMAGE, null, Thumb.FROM_FILE));
        c.add(new Damaged("0 x 0", JpegBytes.withSize(CANON, 0, 0), Kind.NO_IMAGE, null, Thumb.FROM_FILE));
        c.add(new Damaged("65535 x 65535", JpegBytes.withSize(CANON, 65535, 65535), Kind.TOO_LARGE, null,
                Thumb.FROM_FILE));
        // 3.6 billion pixels claimed by 8 KB: refused before anything is allocated.
        c.add(new Damaged("60000 x 60000", JpegBytes.withSize(CANON, 60000, 60000), Kind.TOO_LARGE, null,
                Thumb.FROM_FILE));
        c.add(damaged("65535 x 68", JpegBytes.withSize(CANON, 65535, 68)));
        c.add(damaged("65500 x 68", JpegBytes.withSize(CANON, 65500, 68)));
        c.add(damaged("100 x 65535", JpegBytes.withSize(CANON, 100, 65535)));
        c.add(damaged("1 x 1", JpegBytes.withSize(CANON, 1, 1)));
        c.add(damaged("101 x 69", JpegBytes.withSize(CANON, 101, 69)));
    }

    /** EXIF blocks with links, offsets and counts gone wrong, in a file whose image is intact. */
    private static void addExifDamage(List<Damaged> c) {
        Tiff good = Tiff.sample(THUMB);
        int size = good.toBytes().length;
        exif(c, "well-formed EXIF", good, Thumb.THE_ONE);
        exif(c, "IFD0 offset past the end", Tiff.sample(THUMB).u32(4, size + 100), Thumb.NONE);
        exif(c, "IFD0 offset near 4 GB", Tiff.sample(THUMB).u32(4, 0xFFFFFFF0), Thumb.NONE);
        exif(c, "IFD0 offset 0", Tiff.sample(THUMB).u32(4, 0), Thumb.NONE);
        exif(c, "IFD0 count 65535", Tiff.sample(THUMB).u16(Tiff.IFD0, 0xFFFF), Thumb.THE_ONE);
        exif(c, "Make count 2^31-1", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD0, 0, 2), 0x7FFFFFFF), Thumb.THE_ONE);
        exif(c, "Make count 2^32-1", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD0, 0, 2), 0xFFFFFFFF), Thumb.THE_ONE);
        exif(c, "Make offset past the end", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD0, 0, 3), size + 1), Thumb.THE_ONE);
        exif(c, "Make of an unknown type", Tiff.sample(THUMB).u16(Tiff.entry(Tiff.IFD0, 0, 1), 99), Thumb.THE_ONE);
        exif(c, "Orientation count 0", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD0, 1, 2), 0), Thumb.THE_ONE);
        exif(c, "Orientation 9", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD0, 1, 3), 9), Thumb.THE_ONE);
        exif(c, "Orientation as ASCII", Tiff.sample(THUMB).u16(Tiff.entry(Tiff.IFD0, 1, 1), Tiff.ASCII), Thumb.THE_ONE);
        exif(c, "Exif IFD past the end", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD0, 2, 3), size + 8), Thumb.THE_ONE);
        exif(c, "Exif IFD is IFD0 (loop)", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD0, 2, 3), Tiff.IFD0), Thumb.THE_ONE);
        exif(c, "IFD0 links to itself", Tiff.sample(THUMB).u32(Tiff.link(Tiff.IFD0, 3), Tiff.IFD0), Thumb.FROM_FILE);
        exif(c, "IFD1 links to itself", Tiff.sample(THUMB).u32(Tiff.link(Tiff.IFD1, 3), Tiff.IFD1), Thumb.THE_ONE);
        exif(c, "IFD1 links back to IFD0", Tiff.sample(THUMB).u32(Tiff.link(Tiff.IFD1, 3), Tiff.IFD0), Thumb.THE_ONE);
        exif(c, "Exif IFD links to IFD1", Tiff.sample(THUMB).u32(Tiff.link(Tiff.EXIF_IFD, 2), Tiff.IFD1), Thumb.THE_ONE);
        exif(c, "thumbnail offset past the end", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD1, 1, 3), size + 10), Thumb.NONE);
        exif(c, "thumbnail length past the end", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD1, 2, 3), THUMB.length + 1),
                Thumb.NONE);
        exif(c, "thumbnail length 2^31-1", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD1, 2, 3), 0x7FFFFFFF), Thumb.NONE);
        exif(c, "thumbnail offset + length wraps", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD1, 2, 3), -Tiff.THUMB + 16),
                Thumb.NONE);
        exif(c, "thumbnail length 0", Tiff.sample(THUMB).u32(Tiff.entry(Tiff.IFD1, 2, 3), 0), Thumb.NONE);
        exif(c, "byte order XX", Tiff.sample(THUMB).u16(0, 0x5858), Thumb.NONE);
        exif(c, "TIFF magic 43", Tiff.sample(THUMB).u16(2, 43), Thumb.NONE);
        c.add(new Damaged("EXIF block of 4 bytes", JpegBytes.insertAfterSoi(PLAIN, JpegBytes.exifApp1(good.toBytes(4))),
                Kind.INTACT, plainReference(), Thumb.NONE));
        c.add(new Damaged("EXIF block of 0 bytes", JpegBytes.insertAfterSoi(PLAIN, JpegBytes.exifApp1(new byte[0])),
                Kind.INTACT, plainReference(), Thumb.NONE));
        c.add(new Damaged("EXIF cut inside IFD1",
                JpegBytes.insertAfterSoi(PLAIN, JpegBytes.exifApp1(good.toBytes(Tiff.IFD1 + 20))), Kind.INTACT,
                plainReference(), Thumb.NONE));
    }

    private static void exif(List<Damaged> c, String name, Tiff tiff, Thumb thumb) {
        c.add(new Damaged(name, JpegBytes.insertAfterSoi(PLAIN, JpegBytes.exifApp1(tiff.toBytes())), Kind.INTACT,
                plainReference(), thumb));
    }

    private static Damaged damaged(String name, byte[] bytes) {
        return new Damaged(name, bytes, Kind.DAMAGED, null, Thumb.FROM_FILE);
    }

    // The table may be built before @BeforeAll runs, so it decodes its references itself.
    private static byte[] sTableCanonRgb;
    private static byte[] sTablePlainRgb;

    private static synchronized byte[] canonReference() {
        if (sTableCanonRgb == null) {
            sTableCanonRgb = referenceRgb(CANON);
        }
        return sTableCanonRgb;
    }

    private static synchronized byte[] plainReference() {
        if (sTablePlainRgb == null) {
            sTablePlainRgb = referenceRgb(PLAIN);
        }
        return sTablePlainRgb;
    }

    private static byte[] referenceRgb(byte[] jpeg) {
        try (CKaImageDecoder fresh = new CKaImageDecoder()) {
            return fresh.decodeToRgb(jpeg);
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("damagedFiles")
    void decoderFailsCleanlyOnDamagedFiles(Damaged d) {
        boolean isJpeg = CKaImageDecoder.isJpeg(d.bytes);
        CKaImageHead head = sDecoder.decodeHead(d.bytes);
        byte[] rgb = sDecoder.decodeToRgb(d.bytes);
        CKaImageHead scaled = sDecoder.scaledHead(d.bytes);
        Bitmap probe = Fixtures.filledBitmap(8, 8, Bitmap.Config.ARGB_8888, (byte) 0x5A);
        byte[] untouched = Fixtures.pixels(probe);

        if (d.kind == Kind.NOT_JPEG || d.kind == Kind.NO_IMAGE) {
            assertFalse(isJpeg, "isJpeg");
        }
        if (d.kind == Kind.NOT_JPEG || d.kind == Kind.NO_IMAGE || d.kind == Kind.TOO_LARGE) {
            assertNull(head, "decodeHead");
        }
        if (d.kind == Kind.INTACT) {
            assertNotNull(head, "decodeHead");
            assertArrayEquals(d.intactRgb, rgb, "decodeToRgb of an intact image");
        }
        if (head == null) {
            // Nothing can decode what has no readable header; a bitmap given anyway stays as it was.
            assertNull(rgb, "decodeToRgb");
            assertNull(scaled, "scaledHead");
            assertFalse(sDecoder.decode(d.bytes, probe), "decode");
            assertFalse(sDecoder.decodeScaled(d.bytes, probe), "decodeScaled");
            assertArrayEquals(untouched, Fixtures.pixels(probe), "bitmap written");
        } else {
            assertTrue(isJpeg, "isJpeg of a readable header");
            checkConsistentDecodes(d.bytes, head, rgb, scaled);
        }
        assertEquals(0, probe.getLockCount(), "bitmap left locked");

        // The same decoder still decodes good data exactly.
        CKaImageHead good = sDecoder.decodeHead(PLAIN);
        assertEquals(PLAIN_W + "x" + PLAIN_H, String.valueOf(good));
        assertArrayEquals(sPlainRgb, sDecoder.decodeToRgb(PLAIN));
    }

    /** What a decoder says of a readable but possibly damaged file must agree with itself. */
    private static void checkConsistentDecodes(byte[] bytes, CKaImageHead head, byte[] rgb, CKaImageHead scaled) {
        assertTrue(head.w > 0 && head.h > 0, "size " + head);
        long pixels = (long) head.w * head.h;
        assertTrue(pixels <= 100_000_000L, "size " + head);
        if (rgb != null) {
            assertEquals(pixels * 3, rgb.length, "decodeToRgb length");
        }
        if (scaled != null) {
            assertTrue(isScaledSize(head, scaled), "scaled " + scaled + " of " + head);
        }
        if (pixels > MAX_BITMAP_PIXELS) {
            return;
        }
        Bitmap full = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
        boolean decoded = sDecoder.decode(bytes, full);
        assertEquals(0, full.getLockCount(), "bitmap left locked");
        if (decoded && rgb != null && pixels <= 1_000_000) {
            // Both come from the same bytes: the same pixels, in two layouts.
            byte[] rgba = Fixtures.pixels(full);
            for (int i = 0, j = 0; i < rgb.length; i += 3, j += 4) {
                if (rgb[i] != rgba[j] || rgb[i + 1] != rgba[j + 1] || rgb[i + 2] != rgba[j + 2]) {
                    throw new AssertionError("RGB and RGBA decodes differ at pixel " + i / 3);
                }
            }
        }
        // A bitmap one pixel too wide is refused and left alone.
        Bitmap wrong = Fixtures.filledBitmap(head.w + 1, head.h, Bitmap.Config.ARGB_8888, (byte) 0x33);
        byte[] before = Fixtures.pixels(wrong);
        assertFalse(sDecoder.decode(bytes, wrong), "decode into a bitmap of the wrong size");
        assertArrayEquals(before, Fixtures.pixels(wrong));
        if (scaled != null) {
            Bitmap small = Bitmap.createBitmap(scaled.w, scaled.h, Bitmap.Config.ARGB_8888);
            sDecoder.decodeScaled(bytes, small);
            assertEquals(0, small.getLockCount(), "bitmap left locked");
        }
    }

    private static boolean isScaledSize(CKaImageHead full, CKaImageHead scaled) {
        for (int eighths = 1; eighths <= 4; eighths++) {
            if (scaled.w == ceilEighths(full.w, eighths) && scaled.h == ceilEighths(full.h, eighths)) {
                return true;
            }
        }
        return false;
    }

    private static int ceilEighths(int side, int eighths) {
        return (int) (((long) side * eighths + 7) / 8);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("damagedFiles")
    void transformerFailsCleanlyOnDamagedFiles(Damaged d) {
        for (int op : new int[] {CKaImageJPEGTransformer.NONE, CKaImageJPEGTransformer.ROTATE_90,
                CKaImageJPEGTransformer.NORMALIZE_ORIENTATION,
                CKaImageJPEGTransformer.FLIP_LEFT_RIGHT | CKaImageJPEGTransformer.TRIM}) {
            byte[] out = sTransformer.transform(d.bytes, op);
            if (d.kind == Kind.NOT_JPEG || d.kind == Kind.NO_IMAGE || d.kind == Kind.TOO_LARGE) {
                assertNull(out, "op " + op);
            }
            if (out != null) {
                assertNotNull(sDecoder.decodeHead(out), "op " + op + " gave a JPEG the decoder cannot read");
            }
            if (d.kind == Kind.INTACT && op == CKaImageJPEGTransformer.ROTATE_90) {
                // Damage outside the image data does not stop a rotation.
                assertNotNull(out, "rotation of an intact image");
                CKaImageHead head = sDecoder.decodeHead(out);
                CKaImageHead in = sDecoder.decodeHead(d.bytes);
                assertEquals(in.h + "x" + in.w, String.valueOf(head));
            }
        }
        assertArrayEquals(sPlainRotated, sTransformer.transform(PLAIN, CKaImageJPEGTransformer.ROTATE_90));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("damagedFiles")
    void headerFailsCleanlyOnDamagedFiles(Damaged d) {
        if (d.bytes == null) {
            assertThrows(NullPointerException.class, () -> new CKaJpegHead(null));
            return;
        }
        try (CKaJpegHead head = new CKaJpegHead(d.bytes)) {
            CKaJpegHead.Exif exif = head.getExif();
            byte[] thumb = head.getExifThumbnail();
            int size = head.getWholeFileSize();
            byte[] file = head.generateWholeFile();
            assertNotNull(thumb, "getExifThumbnail");
            assertTrue(size >= 0, "getWholeFileSize " + size);
            if (file != null) {
                assertEquals(size, file.length, "generateWholeFile length");
            }
            if (thumb.length > 0) {
                // A thumbnail is a copy of bytes of the file, never of memory beside it.
                assertTrue(Fixtures.contains(d.bytes, thumb), "thumbnail not from the file");
                if (d.thumb == Thumb.THE_ONE) {
                    assertArrayEquals(THUMB, thumb);
                }
            }
            if (d.thumb == Thumb.NONE) {
                assertEquals(0, thumb.length, "thumbnail from outside the EXIF block");
            }
            if (d.kind == Kind.NOT_JPEG) {
                assertNull(exif, "getExif");
                assertEquals(0, size, "getWholeFileSize");
            }
            if (d.kind == Kind.INTACT && file != null) {
                assertArrayEquals(d.intactRgb, sDecoder.decodeToRgb(file), "regenerated image data");
            }
            if (exif != null) {
                exif.close();
            }

            // The same object still takes a good EXIF block, whenever it could write the file.
            if (size > 0) {
                try (CKaJpegHead.Exif good = sCanonHead.getExif()) {
                    assertEquals(0, head.replaceExif(good));
                }
                assertArrayEquals(sCanonThumb, head.getExifThumbnail());
                byte[] regenerated = head.generateWholeFile();
                assertNotNull(regenerated);
                assertTrue(Fixtures.contains(regenerated, sCanonThumb));
            }
        }
    }

    // ---------------------------------------------------------------- EXIF edits gone wrong

    @Test
    void thumbnailThatWouldPushApp1Past64KbIsRefusedAndChangesNothing() {
        // An EXIF block that nearly fills its 64 KB segment: a description of 65,000 bytes.
        byte[] text = new byte[65_000];
        Arrays.fill(text, (byte) 'k');
        text[text.length - 1] = 0;
        Tiff full = Tiff.empty(300 + text.length)
                .ifd(Tiff.IFD0, 0, new int[] {Tiff.TAG_IMAGE_DESCRIPTION, Tiff.ASCII, text.length, 300})
                .bytes(300, text);
        byte[] jpeg = JpegBytes.insertAfterSoi(PLAIN, JpegBytes.exifApp1(full.toBytes()));
        assertTrue(jpeg.length - PLAIN.length > 65_000, "the segment is as large as meant");

        try (CKaJpegHead head = new CKaJpegHead(jpeg); CKaJpegHead.Exif exif = head.getExif()) {
            assertNotNull(exif, "a full but valid EXIF block is read");
            byte[] before = head.generateWholeFile();
            assertNotNull(before);
            assertFalse(head.replaceExifThumbnail(exif, THUMB), "APP1 would exceed 65,535 bytes");
            assertArrayEquals(before, head.generateWholeFile(), "file changed by a refused edit");
            assertEquals(0, head.getExifThumbnail().length);
            // A good edit still works afterwards.
            assertEquals(0, head.removeExifThumbnail(exif));
        }

        try (CKaJpegHead head = new CKaJpegHead(CANON); CKaJpegHead.Exif exif = head.getExif()) {
            byte[] before = head.generateWholeFile();
            byte[] huge = JpegBytes.concat(JpegBytes.truncate(THUMB, THUMB.length - 2), new byte[70_000],
                    new byte[] {(byte) 0xFF, (byte) 0xD9});
            assertFalse(head.replaceExifThumbnail(exif, huge), "a 70 KB thumbnail cannot fit");
            assertArrayEquals(before, head.generateWholeFile(), "file changed by a refused edit");
            assertArrayEquals(sCanonThumb, head.getExifThumbnail());
            assertTrue(head.replaceExifThumbnail(exif, THUMB), "a small thumbnail still fits");
            assertArrayEquals(THUMB, head.getExifThumbnail());
        }
    }

    @Test
    void exifEditsWithMissingOrBadBlocksFailAndTheHeaderStillWorks() {
        try (CKaJpegHead head = new CKaJpegHead(CANON)) {
            byte[] before = head.generateWholeFile();
            CKaJpegHead.Exif closed = head.getExif();
            closed.close();
            CKaJpegHead.Exif exif = head.getExif();

            assertNotEquals(0, head.replaceExif(null), "replaceExif(null)");
            assertNotEquals(0, head.replaceExif(closed), "replaceExif(closed block)");
            assertNotEquals(0, head.removeExifThumbnail(null), "removeExifThumbnail(null)");
            assertFalse(head.replaceExifThumbnail(null, THUMB), "replaceExifThumbnail(null, ...)");
            assertFalse(head.replaceExifThumbnail(exif, null), "null thumbnail");
            assertFalse(head.replaceExifThumbnail(exif, new byte[0]), "empty thumbnail");
            assertFalse(head.replaceExifThumbnail(exif, "not a JPEG".getBytes(StandardCharsets.US_ASCII)),
                    "thumbnail that is not a JPEG");
            assertFalse(head.replaceExifThumbnail(exif, JpegBytes.truncate(THUMB, 3)), "thumbnail of 3 bytes");
            assertArrayEquals(before, head.generateWholeFile(), "file changed by refused edits");
            assertArrayEquals(sCanonThumb, head.getExifThumbnail());

            // Good edits on the same object work after all of that.
            assertEquals(0, head.removeExifThumbnail(exif));
            assertEquals(0, head.getExifThumbnail().length);
            assertTrue(head.replaceExifThumbnail(exif, THUMB));
            assertArrayEquals(THUMB, head.getExifThumbnail());
            exif.close();
        }
    }

    @Test
    void headersOnlyObjectsRefuseToRegenerateButReadExif() {
        try (CKaJpegHead head = new CKaJpegHead(CANON, CKaJpegHead.READ_HEADERS_ONLY)) {
            assertEquals(0, head.getWholeFileSize());
            assertNull(head.generateWholeFile());
            assertArrayEquals(sCanonThumb, head.getExifThumbnail());
            try (CKaJpegHead.Exif exif = head.getExif()) {
                assertNotNull(exif);
                // Its block goes into a whole-file object, which can write the result.
                try (CKaJpegHead plain = new CKaJpegHead(PLAIN)) {
                    assertEquals(0, plain.replaceExif(exif));
                    assertArrayEquals(sCanonThumb, plain.getExifThumbnail());
                }
            }
        }
    }

    // ---------------------------------------------------------------- bitmaps that do not fit

    @Test
    void bitmapsThatDoNotMatchAreRefusedAndLeftAlone() {
        CKaImageHead scaled = sDecoder.scaledHead(PLAIN);
        assertNotNull(scaled);
        Bitmap recycled = Bitmap.createBitmap(PLAIN_W, PLAIN_H, Bitmap.Config.ARGB_8888);
        recycled.recycle();
        Bitmap[] wrong = {
            Fixtures.filledBitmap(PLAIN_W - 1, PLAIN_H, Bitmap.Config.ARGB_8888, (byte) 7),
            Fixtures.filledBitmap(PLAIN_W, PLAIN_H + 1, Bitmap.Config.ARGB_8888, (byte) 7),
            Fixtures.filledBitmap(PLAIN_H, PLAIN_W, Bitmap.Config.ARGB_8888, (byte) 7),
            Fixtures.filledBitmap(PLAIN_W, PLAIN_H, Bitmap.Config.RGB_565, (byte) 7),
            Fixtures.filledBitmap(1, 1, Bitmap.Config.ARGB_8888, (byte) 7),
        };
        for (Bitmap b : wrong) {
            byte[] before = Fixtures.pixels(b);
            String what = b.getWidth() + "x" + b.getHeight() + " " + b.getConfig();
            assertFalse(sDecoder.decode(PLAIN, b), "decode into " + what);
            assertArrayEquals(before, Fixtures.pixels(b), "decode wrote into " + what);
            if (b.getWidth() != scaled.w || b.getHeight() != scaled.h || b.getConfig() != Bitmap.Config.ARGB_8888) {
                assertFalse(sDecoder.decodeScaled(PLAIN, b), "decodeScaled into " + what);
                assertArrayEquals(before, Fixtures.pixels(b), "decodeScaled wrote into " + what);
            }
            assertEquals(0, b.getLockCount());
        }
        assertFalse(sDecoder.decode(PLAIN, null));
        assertFalse(sDecoder.decode(PLAIN, recycled));
        assertFalse(sDecoder.decodeScaled(PLAIN, null));
        assertFalse(sDecoder.decodeScaled(PLAIN, recycled));
        // A full-size bitmap is not the scaled size.
        Bitmap full = Fixtures.filledBitmap(PLAIN_W, PLAIN_H, Bitmap.Config.ARGB_8888, (byte) 7);
        byte[] before = Fixtures.pixels(full);
        assertFalse(sDecoder.decodeScaled(PLAIN, full));
        assertArrayEquals(before, Fixtures.pixels(full));

        Bitmap right = Bitmap.createBitmap(PLAIN_W, PLAIN_H, Bitmap.Config.ARGB_8888);
        assertTrue(sDecoder.decode(PLAIN, right));
        assertEquals(0, right.getLockCount());
    }

    // ---------------------------------------------------------------- encoder

    static Stream<Object[]> badEncodes() {
        byte[] rgb = Fixtures.gradientRgb(16, 8);
        int q = 90;
        return Stream.of(
                new Object[] {"null pixels", null, KaColorFormat.RGB888, 16, 8, q, 1},
                new Object[] {"zero-length pixels", new byte[0], KaColorFormat.RGB888, 16, 8, q, 1},
                new Object[] {"one byte short", Arrays.copyOf(rgb, rgb.length - 1), KaColorFormat.RGB888, 16, 8, q, 2},
                new Object[] {"RGBA size of RGB pixels", rgb, KaColorFormat.RGBA8888, 16, 8, q, 2},
                new Object[] {"NV21 one byte short", new byte[191], KaColorFormat.NV21, 16, 8, q, 2},
                new Object[] {"NV21 odd size one byte short", new byte[(int) KaColorFormat.nv21FrameSize(15, 7) - 1],
                    KaColorFormat.NV21, 15, 7, q, 2},
                new Object[] {"width 0", rgb, KaColorFormat.RGB888, 0, 8, q, 2},
                new Object[] {"height 0", rgb, KaColorFormat.RGB888, 16, 0, q, 2},
                new Object[] {"width -1", rgb, KaColorFormat.RGB888, -1, 8, q, 2},
                new Object[] {"height -16", rgb, KaColorFormat.RGB888, 16, -16, q, 2},
                new Object[] {"65535 x 65535", rgb, KaColorFormat.RGBA8888, 65535, 65535, q, 2},
                // More than 100 million pixels: 3, "Out of memory!", before anything is allocated.
                new Object[] {"46341 x 46341 (w*h*4 wraps in 32 bits)", rgb, KaColorFormat.RGBA8888, 46341, 46341, q, 3},
                new Object[] {"2^31-1 x 1", rgb, KaColorFormat.GRAY8, Integer.MAX_VALUE, 1, q, 2},
                new Object[] {"format 0", rgb, 0, 16, 8, q, 2},
                new Object[] {"format 7", rgb, 7, 16, 8, q, 2},
                new Object[] {"format -1", rgb, -1, 16, 8, q, 2},
                new Object[] {"quality 101", rgb, KaColorFormat.RGB888, 16, 8, 101, 2},
                new Object[] {"subsampling 6", rgb, KaColorFormat.RGB888, 16, 8, q | 6 << 8, 2},
                new Object[] {"unused bit 11", rgb, KaColorFormat.RGB888, 16, 8, q | 1 << 11, 2},
                new Object[] {"unused bit 15", rgb, KaColorFormat.RGB888, 16, 8, q | 1 << 15, 2},
                new Object[] {"two restart choices", rgb, KaColorFormat.RGB888, 16, 8,
                    q | CKaImageEncoder.NO_RESTART | CKaImageEncoder.RESTART_ROWS, 2},
                new Object[] {"progressive with an interval", rgb, KaColorFormat.RGB888, 16, 8,
                    q | CKaImageEncoder.PROGRESSIVE | 1 << CKaImageEncoder.RESTART_INTERVAL_SHIFT, 2});
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badEncodes")
    void encoderRefusesBadSizesFormatsAndParameters(String name, byte[] pixels, int clr, int w, int h, int param,
            int fileCode, @TempDir Path dir) throws Exception {
        byte[] rgb = Fixtures.gradientRgb(16, 8);
        byte[] reference;
        try (CKaImageEncoder fresh = new CKaImageEncoder()) {
            reference = fresh.encode(rgb, KaColorFormat.RGB888, 16, 8, 90);
        }
        assertNull(sEncoder.encode(pixels, clr, w, h, param), "encode");
        Path out = dir.resolve("out.jpg");
        assertEquals(fileCode, sEncoder.encodeToFile(pixels, clr, w, h, out.toString(), param), "encodeToFile");
        try (Stream<Path> left = Files.list(dir)) {
            assertEquals(0, left.count(), "files left behind");
        }
        assertArrayEquals(reference, sEncoder.encode(rgb, KaColorFormat.RGB888, 16, 8, 90));
    }

    @Test
    void encoderRefusesPathsAndBitmapsItCannotUse(@TempDir Path dir) throws Exception {
        byte[] rgb = Fixtures.gradientRgb(16, 8);
        assertEquals(CKaImageEncoder.NOT_EXECUTE, sEncoder.encodeToFile(rgb, KaColorFormat.RGB888, 16, 8, null, 90));
        assertEquals(CKaImageEncoder.CREATE_FILE_FAILED, sEncoder.encodeToFile(rgb, KaColorFormat.RGB888, 16, 8,
                dir.resolve("missing/folder/out.jpg").toString(), 90));
        // Paths that name no file: whether the create or the final rename fails is the library's.
        assertFileFailure(sEncoder.encodeToFile(rgb, KaColorFormat.RGB888, 16, 8, "", 90), "empty path");
        Path folder = Files.createDirectory(dir.resolve("a-folder"));
        assertFileFailure(sEncoder.encodeToFile(rgb, KaColorFormat.RGB888, 16, 8, folder.toString(), 90),
                "a folder as the path");
        assertTrue(Files.isDirectory(folder), "a folder in the way stays a folder");
        try (Stream<Path> left = Files.list(dir)) {
            assertEquals(1, left.count(), "files left behind");
        }

        Bitmap recycled = Bitmap.createBitmap(4, 4, Bitmap.Config.ARGB_8888);
        recycled.recycle();
        Bitmap rgb565 = Bitmap.createBitmap(16, 8, Bitmap.Config.RGB_565);
        assertNull(sEncoder.encode((Bitmap) null, 90));
        assertNull(sEncoder.encode(recycled, 90));
        assertNull(sEncoder.encode(rgb565, 90), "an RGB_565 bitmap has 2 bytes a pixel, not 4");
        assertEquals(0, rgb565.getLockCount());
        assertNull(sEncoder.encode(Bitmap.createBitmap(16, 8, Bitmap.Config.ARGB_8888), 101));
        assertNotNull(sEncoder.encode(Bitmap.createBitmap(16, 8, Bitmap.Config.ARGB_8888), 90));
    }

    private static void assertFileFailure(int code, String what) {
        assertTrue(code == CKaImageEncoder.CREATE_FILE_FAILED || code == CKaImageEncoder.WRITE_FILE_ERROR,
                what + ": result " + code);
    }

    // ---------------------------------------------------------------- inputs over the limit

    /** Counts what is read from it; endless unless a length is given, then {@code data} once. */
    private static final class CountingStream extends java.io.InputStream {
        final byte[] data;
        final long length;
        long read;

        CountingStream(byte[] data, long length) {
            this.data = data;
            this.length = length;
        }

        @Override
        public int read() {
            if (read >= length) {
                return -1;
            }
            return read++ < data.length ? data[(int) read - 1] & 0xFF : 0;
        }

        @Override
        public int read(byte[] b, int off, int len) {
            if (read >= length) {
                return -1;
            }
            int n = (int) Math.min(len, length - read);
            for (int i = 0; i < n; i++) {
                b[off + i] = read + i < data.length ? data[(int) (read + i)] : 0;
            }
            read += n;
            return n;
        }
    }

    /**
     * Every input form of the typed decoder over the input limit (the memory budget, here its
     * 1 MB minimum) is refused with 3, an endless stream as soon as it passes the limit; a stream
     * of exactly the limit is read whole.
     */
    @Test
    void inputsOverTheLimitAreRefusedWith3AsSoonAsReadingPassesIt(@TempDir Path dir) throws Exception {
        long budget = KaImageLimits.getMemoryBudget();
        KaImageLimits.setMemoryBudget(KaImageLimits.MIN_MEMORY_BUDGET);
        int limit = (int) KaImageLimits.MIN_MEMORY_BUDGET;
        KaDecodeOptions o = new KaDecodeOptions();
        try {
            CountingStream endless = new CountingStream(PLAIN, Long.MAX_VALUE);
            KaImageException e = assertThrows(KaImageException.class, () -> sDecoder.decodeBitmap(endless, o));
            assertEquals(KaImageException.OUT_OF_MEMORY, e.getCode(), "endless stream: " + e.getMessage());
            assertTrue(endless.read <= limit + 1, "read " + endless.read + " bytes of the endless stream");
            CountingStream endlessInfo = new CountingStream(PLAIN, Long.MAX_VALUE);
            assertEquals(KaImageException.OUT_OF_MEMORY,
                    assertThrows(KaImageException.class, () -> sDecoder.readInfo(endlessInfo, o)).getCode(),
                    "endless stream, readInfo");

            byte[] over = Arrays.copyOf(PLAIN, limit + 1);
            Path file = dir.resolve("over.jpg");
            Files.write(file, over);
            Object[][] refused = {
                {"stream", (DecodeBitmapTest.ThrowingCall) () -> sDecoder.decodeBitmap(new CountingStream(PLAIN, limit + 1L), o)},
                {"file", (DecodeBitmapTest.ThrowingCall) () -> sDecoder.decodeBitmap(file.toFile(), o)},
                {"array", (DecodeBitmapTest.ThrowingCall) () -> sDecoder.decodeBitmap(over, o)},
                {"heap buffer", (DecodeBitmapTest.ThrowingCall) () -> sDecoder.readInfo(java.nio.ByteBuffer.wrap(over), o)},
                {"direct buffer", (DecodeBitmapTest.ThrowingCall) () -> sDecoder.readInfo(
                        java.nio.ByteBuffer.allocateDirect(over.length).put(over).flip(), o)},
            };
            for (Object[] c : refused) {
                DecodeBitmapTest.failure((String) c[0], KaImageException.OUT_OF_MEMORY, (DecodeBitmapTest.ThrowingCall) c[1]);
            }

            // Exactly the limit passes the reading; the library then counts it against the
            // same budget, so its own refusal (or a result) follows.
            CountingStream exact = new CountingStream(PLAIN, limit);
            try {
                sDecoder.readInfo(exact, o);
            } catch (KaImageException libraryRefusal) {
                assertFalse(libraryRefusal.getMessage().contains("input limit"), libraryRefusal.getMessage());
            }
            assertEquals(limit, exact.read, "the stream of exactly the limit is read to its end");
        } finally {
            KaImageLimits.setMemoryBudget(budget);
        }
    }

    /**
     * A 65,500 x 1,200 4:2:0 file with a marker per MCU row, decoded on 64 threads: under a
     * 16 MB budget the strips the decode takes count against it, so it takes fewer and still
     * gives the pixels (mid-grey, every coefficient 0); under 5 MB, where the decode as a whole
     * does not fit, it is refused with 3.
     */
    @Test
    void aWideFileWithAMarkerPerRowDecodesWithinTheBudgetOrIsRefusedWith3() throws Exception {
        byte[] wide = JpegBytes.flatWideWithRowMarkers(65500, 1200);
        long budget = KaImageLimits.getMemoryBudget();
        int threads = KaImageThreads.getThreadCount();
        KaDecodeOptions eighth = new KaDecodeOptions().setSampleSize(8);
        try {
            KaImageThreads.setThreadCount(64);
            KaImageLimits.setMemoryBudget(16L << 20);
            Bitmap b = sDecoder.decodeBitmap(wide, eighth);
            assertEquals(8188, b.getWidth());
            assertEquals(150, b.getHeight());
            for (int[] at : new int[][] {{0, 0}, {4093, 75}, {8187, 149}}) {
                assertEquals(0xFF808080, b.getPixel(at[0], at[1]), "pixel " + Arrays.toString(at));
            }
            b.recycle();
            KaImageLimits.setMemoryBudget(5L << 20);
            KaImageException e = assertThrows(KaImageException.class, () -> sDecoder.decodeBitmap(wide, eighth));
            assertEquals(KaImageException.OUT_OF_MEMORY, e.getCode(), e.getMessage());
        } finally {
            KaImageLimits.setMemoryBudget(budget);
            KaImageThreads.setThreadCount(threads);
        }
    }

    // ---------------------------------------------------------------- transformer parameters

    @Test
    void transformerRefusesBadOperationsAndSizes() {
        for (int op = 9; op <= 15; op++) {
            assertNull(sTransformer.transform(PLAIN, op), "operation " + op);
        }
        assertNull(sTransformer.transform(PLAIN, -1), "every bit set");
        assertNull(sTransformer.transform(PLAIN, PLAIN_W + 1, PLAIN_H, CKaImageJPEGTransformer.NONE), "wrong width");
        assertNull(sTransformer.transform(PLAIN, PLAIN_W, PLAIN_H - 1, CKaImageJPEGTransformer.NONE), "wrong height");
        assertNull(sTransformer.transform(PLAIN, PLAIN_H, PLAIN_W, CKaImageJPEGTransformer.NONE), "sides swapped");
        // 227 x 149 is no multiple of the 16-pixel MCU: a perfect rotation is impossible.
        assertNull(sTransformer.transform(PLAIN,
                CKaImageJPEGTransformer.ROTATE_90 | CKaImageJPEGTransformer.PERFECT), "perfect rotation");
        assertNull(sTransformer.transform(null, CKaImageJPEGTransformer.NONE));
        assertNotNull(sTransformer.transform(PLAIN, PLAIN_W, PLAIN_H, CKaImageJPEGTransformer.NONE));
        assertArrayEquals(sPlainRotated, sTransformer.transform(PLAIN, CKaImageJPEGTransformer.ROTATE_90));
    }

    // ---------------------------------------------------------------- NV21 mirror

    static Stream<Object[]> nv21Frames() {
        List<Object[]> c = new ArrayList<>();
        // name, width, height, bytes in the array (-1: exactly a frame), direction, expect a frame
        for (int[] s : new int[][] {{1, 1}, {2, 2}, {3, 1}, {1, 3}, {5, 3}, {33, 17}, {640, 1}, {1, 480}}) {
            for (int dir = 1; dir <= 3; dir++) {
                c.add(new Object[] {s[0] + "x" + s[1] + " direction " + dir, s[0], s[1], -1, dir, true});
            }
        }
        int exact = (int) KaColorFormat.nv21FrameSize(33, 17);
        c.add(new Object[] {"one byte short", 33, 17, exact - 1, 1, false});
        c.add(new Object[] {"chroma plane missing", 33, 17, 33 * 17, 2, false});
        c.add(new Object[] {"zero-length array", 33, 17, 0, 3, false});
        c.add(new Object[] {"null array", 33, 17, -2, 1, false});
        c.add(new Object[] {"one byte longer", 33, 17, exact + 1, 1, true});
        c.add(new Object[] {"frame of the even size below", 32, 16, exact, 1, true});
        c.add(new Object[] {"frame of 32x16 given as 33x17", 33, 17, (int) KaColorFormat.nv21FrameSize(32, 16), 1, false});
        c.add(new Object[] {"width 0", 0, 17, 64, 1, false});
        c.add(new Object[] {"height -1", 33, -1, 64, 1, false});
        c.add(new Object[] {"65535 x 65535", 65535, 65535, 64, 1, false});
        c.add(new Object[] {"46341 x 46341", 46341, 46341, 64, 1, false});
        c.add(new Object[] {"direction 0", 33, 17, -1, 0, false});
        c.add(new Object[] {"direction 4", 33, 17, -1, 4, false});
        c.add(new Object[] {"direction -1", 33, 17, -1, -1, false});
        return c.stream();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("nv21Frames")
    void mirrorHandlesOddAndMismatchedFrames(String name, int w, int h, int length, int dir, boolean works) {
        long frame = KaColorFormat.nv21FrameSize(w, h);
        byte[] src = null;
        if (length != -2) {
            src = new byte[length == -1 ? (int) frame : length];
            for (int i = 0; i < src.length; i++) {
                src[i] = (byte) (i * 31 + (i >> 8));
            }
        }
        byte[] out = sMirror.mirror(src, w, h, dir);
        if (works) {
            assertNotNull(out);
            byte[] exactFrame = Arrays.copyOf(src, (int) frame);
            assertArrayEquals(Fixtures.mirrorNv21(exactFrame, w, h, dir), out);
        } else {
            assertNull(out);
        }
        byte[] good = Fixtures.nv21Frame(33, 17);
        assertArrayEquals(Fixtures.mirrorNv21(good, 33, 17, 3), sMirror.mirror(good, 33, 17, 3));
    }
}
