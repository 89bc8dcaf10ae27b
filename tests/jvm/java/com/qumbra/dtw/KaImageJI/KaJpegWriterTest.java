package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.drew.imaging.ImageMetadataReader;
import com.drew.metadata.Metadata;
import com.drew.metadata.exif.ExifIFD0Directory;
import com.drew.metadata.exif.ExifSubIFDDirectory;
import com.drew.metadata.exif.ExifThumbnailDirectory;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** Encoding bitmaps to arrays, streams and descriptors, and carrying EXIF, in this JVM's ABI. */
class KaJpegWriterTest {
    private static byte[] fixture(String name) throws IOException {
        return Files.readAllBytes(Paths.get(System.getProperty("ka.testdata"), "transform", name));
    }

    private static Bitmap gradient(int w, int h) {
        Bitmap b = Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                b.setPixel(x, y, 0xFF000000 | (x * 255 / w) << 16 | (y * 255 / h) << 8 | 90);
            }
        }
        return b;
    }

    private static Bitmap decode(byte[] jpeg) {
        try (CKaImageDecoder dec = new CKaImageDecoder()) {
            CKaImageHead head = dec.decodeHead(jpeg);
            Bitmap b = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
            assertTrue(dec.decode(jpeg, b));
            return b;
        }
    }

    /** The bitmap turned a quarter clockwise: what an upright decode of Orientation 6 gives. */
    private static Bitmap quarterTurn(Bitmap src) {
        Bitmap out = Bitmap.createBitmap(src.getHeight(), src.getWidth(), Bitmap.Config.ARGB_8888);
        for (int y = 0; y < out.getHeight(); y++) {
            for (int x = 0; x < out.getWidth(); x++) {
                out.setPixel(x, y, src.getPixel(y, src.getHeight() - 1 - x));
            }
        }
        return out;
    }

    private static Metadata metadata(byte[] jpeg) throws Exception {
        return ImageMetadataReader.readMetadata(new ByteArrayInputStream(jpeg));
    }

    private static int orientation(byte[] jpeg) throws Exception {
        return metadata(jpeg).getFirstDirectoryOfType(ExifIFD0Directory.class)
                .getInt(ExifIFD0Directory.TAG_ORIENTATION);
    }

    private static boolean hasThumbnail(byte[] jpeg) throws Exception {
        ExifThumbnailDirectory thumb =
                metadata(jpeg).getFirstDirectoryOfType(ExifThumbnailDirectory.class);
        return thumb != null && thumb.containsTag(ExifThumbnailDirectory.TAG_THUMBNAIL_LENGTH);
    }

    /** The source with its EXIF thumbnail removed, through the classic header API. */
    private static byte[] withoutThumbnail(byte[] jpeg) {
        try (CKaJpegHead head = new CKaJpegHead(jpeg); CKaJpegHead.Exif exif = head.getExif()) {
            assertEquals(0, head.removeExifThumbnail(exif));
            return head.generateWholeFile();
        }
    }

    @Test
    void optionsReachTheEncoderAsTheirParameterBits() throws Exception {
        Bitmap b = gradient(40, 24);
        KaEncodeOptions o = new KaEncodeOptions().setQuality(77)
                .setSubsampling(KaChromaSubsampling.YUV_444).setProgressive(true);
        try (CKaImageEncoder classic = new CKaImageEncoder()) {
            int param = 77 | CKaImageEncoder.SUBSAMP_444 | CKaImageEncoder.PROGRESSIVE;
            assertArrayEquals(classic.encode(b, param), KaJpegWriter.encode(b, o));
            assertArrayEquals(classic.encode(b, 90 | CKaImageEncoder.SUBSAMP_420),
                    KaJpegWriter.encode(b, new KaEncodeOptions()));
            Object[][] restarts = {
                {KaEncodeOptions.RESTART_NONE, CKaImageEncoder.NO_RESTART},
                {KaEncodeOptions.RESTART_MCU_ROWS, CKaImageEncoder.RESTART_ROWS},
                {KaEncodeOptions.RESTART_DEFAULT, 0},
                {3, 3 << CKaImageEncoder.RESTART_INTERVAL_SHIFT},
                {65535, 65535 << CKaImageEncoder.RESTART_INTERVAL_SHIFT},
            };
            for (Object[] r : restarts) {
                KaEncodeOptions asked = new KaEncodeOptions().setSubsampling(KaChromaSubsampling.YUV_440)
                        .setRestartInterval((Integer) r[0]);
                assertEquals((int) (Integer) r[0], asked.getRestartInterval());
                assertArrayEquals(classic.encode(b, 90 | CKaImageEncoder.SUBSAMP_440 | (Integer) r[1]),
                        KaJpegWriter.encode(b, asked), "restart " + r[0]);
            }
            // Progressive JPEGs have no markers to ask for.
            assertArrayEquals(classic.encode(b, param),
                    KaJpegWriter.encode(b, o.setRestartInterval(KaEncodeOptions.RESTART_MCU_ROWS)));
        }
        assertThrows(IllegalArgumentException.class, () -> new KaEncodeOptions().setQuality(0));
        assertThrows(IllegalArgumentException.class, () -> new KaEncodeOptions().setQuality(101));
        for (int bad : new int[] {-3, 65536, Integer.MIN_VALUE}) {
            assertThrows(IllegalArgumentException.class,
                    () -> new KaEncodeOptions().setRestartInterval(bad));
        }
    }

    @Test
    void streamAndDescriptorGetTheSameBytesAsTheArray(@TempDir Path dir) throws Exception {
        Bitmap b = gradient(33, 21);
        KaEncodeOptions o = new KaEncodeOptions().setQuality(80);
        byte[] bytes = KaJpegWriter.encode(b, o);

        ByteArrayOutputStream stream = new ByteArrayOutputStream();
        stream.write(new byte[] {1, 2, 3});
        KaJpegWriter.encode(b, o, stream);
        byte[] written = stream.toByteArray();
        assertArrayEquals(bytes, java.util.Arrays.copyOfRange(written, 3, written.length),
                "appended at the stream's place");

        Path file = dir.resolve("out.jpg");
        try (FileOutputStream fos = new FileOutputStream(file.toFile())) {
            FileDescriptor fd = fos.getFD();
            KaJpegWriter.encode(b, o, fd);
            assertTrue(fd.valid(), "the descriptor stays open");
            KaJpegWriter.write(new byte[] {9}, fd);
        }
        byte[] onDisk = Files.readAllBytes(file);
        assertEquals(bytes.length + 1, onDisk.length);
        assertArrayEquals(bytes, java.util.Arrays.copyOf(onDisk, bytes.length));
    }

    @Test
    void failingStreamsAndDescriptorsGiveCode6WithTheCause(@TempDir Path dir) throws Exception {
        Bitmap b = gradient(16, 16);
        IOException full = new IOException("No space left on device");
        OutputStream failing = new OutputStream() {
            @Override
            public void write(int x) throws IOException {
                throw full;
            }

            @Override
            public void write(byte[] data, int off, int len) throws IOException {
                throw full;
            }
        };
        KaImageException e = assertThrows(KaImageException.class,
                () -> KaJpegWriter.encode(b, new KaEncodeOptions(), failing));
        assertEquals(KaImageException.WRITE_FILE_ERROR, e.getCode());
        assertSame(full, e.getCause());
        assertTrue(e.getMessage().contains("No space left on device"), e.getMessage());

        Path file = dir.resolve("in.jpg");
        Files.write(file, new byte[] {1});
        try (FileInputStream readOnly = new FileInputStream(file.toFile())) {
            KaImageException r = assertThrows(KaImageException.class,
                    () -> KaJpegWriter.encode(b, new KaEncodeOptions(), readOnly.getFD()));
            assertEquals(KaImageException.WRITE_FILE_ERROR, r.getCode());
            assertTrue(r.getCause() instanceof IOException);
        }
        KaImageException closed = assertThrows(KaImageException.class,
                () -> KaJpegWriter.write(new byte[] {1}, new FileDescriptor()));
        assertEquals(KaImageException.WRITE_FILE_ERROR, closed.getCode());
    }

    @Test
    void bitmapsThatCannotEncodeAreRefusedWithCode2() {
        // RGB_565 encodes (DecodeOptionsTest); a recycled bitmap does not.
        Bitmap recycled = gradient(8, 8);
        recycled.recycle();
        assertEquals(KaImageException.INVALID_PARAM, assertThrows(KaImageException.class,
                () -> KaJpegWriter.encode(recycled, new KaEncodeOptions())).getCode());
    }

    @Test
    void keptExifSaysOrientation1WhenThePixelsWereTurnedUpright() throws Exception {
        byte[] source = fixture("canon_40d_orientation_6.jpg");  // 100 x 68 stored, Orientation 6
        Bitmap upright = quarterTurn(decode(source));
        byte[] jpeg = KaJpegWriter.encode(upright, new KaEncodeOptions().setExifSource(source, true));

        Metadata m = metadata(jpeg);
        ExifIFD0Directory ifd0 = m.getFirstDirectoryOfType(ExifIFD0Directory.class);
        assertNotNull(ifd0, "the EXIF block came along");
        assertEquals("Canon", ifd0.getString(ExifIFD0Directory.TAG_MAKE));
        assertEquals(1, ifd0.getInt(ExifIFD0Directory.TAG_ORIENTATION));
        ExifSubIFDDirectory sub = m.getFirstDirectoryOfType(ExifSubIFDDirectory.class);
        assertEquals(68, sub.getInt(ExifSubIFDDirectory.TAG_EXIF_IMAGE_WIDTH));
        assertEquals(100, sub.getInt(ExifSubIFDDirectory.TAG_EXIF_IMAGE_HEIGHT));
        ExifThumbnailDirectory thumb = m.getFirstDirectoryOfType(ExifThumbnailDirectory.class);
        assertTrue(thumb == null || !thumb.containsTag(ExifThumbnailDirectory.TAG_THUMBNAIL_LENGTH),
                "the sideways thumbnail is dropped");
        assertEquals(68, decode(jpeg).getWidth());
    }

    @Test
    void keptExifKeepsOrientationAndThumbnailWhenThePixelsAreAsStored() throws Exception {
        byte[] source = fixture("canon_40d_orientation_6.jpg");
        Bitmap stored = decode(source);
        byte[] jpeg = KaJpegWriter.encode(stored, new KaEncodeOptions().setExifSource(source, false));
        Metadata m = metadata(jpeg);
        assertEquals(6, m.getFirstDirectoryOfType(ExifIFD0Directory.class)
                .getInt(ExifIFD0Directory.TAG_ORIENTATION));
        ExifThumbnailDirectory thumb = m.getFirstDirectoryOfType(ExifThumbnailDirectory.class);
        assertNotNull(thumb);
        assertEquals(1378, thumb.getInt(ExifThumbnailDirectory.TAG_THUMBNAIL_LENGTH));

        // Camera encodes carry it the same way.
        byte[] frame = new byte[(int) KaColorFormat.nv21FrameSize(100, 68)];
        byte[] fromFrame = KaCameraFrames.encodeNv21(frame, 100, 68,
                new KaEncodeOptions().setExifSource(source, false));
        assertEquals("Canon", metadata(fromFrame).getFirstDirectoryOfType(ExifIFD0Directory.class)
                .getString(ExifIFD0Directory.TAG_MAKE));
    }

    /**
     * Every orientation: kept as stored, the tag and thumbnail stay; turned upright, the tag says
     * 1 and a thumbnail that shows the old orientation goes (one that needs no turn stays). A
     * source without a thumbnail turns upright as well.
     */
    @ParameterizedTest(name = "orientation {0}")
    @ValueSource(ints = {1, 2, 3, 4, 5, 6, 7, 8})
    void keptExifMatchesThePixelsForEveryOrientation(int stored) throws Exception {
        byte[] source = fixture("orientation_" + stored + ".jpg");
        assertEquals(stored, orientation(source));
        assertTrue(hasThumbnail(source));
        Bitmap pixels = gradient(24, 16);

        byte[] asStored =
                KaJpegWriter.encode(pixels, new KaEncodeOptions().setExifSource(source, false));
        assertEquals(stored, orientation(asStored));
        assertTrue(hasThumbnail(asStored));

        byte[] upright =
                KaJpegWriter.encode(pixels, new KaEncodeOptions().setExifSource(source, true));
        assertEquals(1, orientation(upright));
        assertEquals(stored == 1, hasThumbnail(upright));
        ExifSubIFDDirectory sub =
                metadata(upright).getFirstDirectoryOfType(ExifSubIFDDirectory.class);
        assertEquals(24, sub.getInt(ExifSubIFDDirectory.TAG_EXIF_IMAGE_WIDTH));
        assertEquals(16, sub.getInt(ExifSubIFDDirectory.TAG_EXIF_IMAGE_HEIGHT));

        byte[] bare = withoutThumbnail(source);
        byte[] bareUpright =
                KaJpegWriter.encode(pixels, new KaEncodeOptions().setExifSource(bare, true));
        assertEquals(1, orientation(bareUpright));
        assertFalse(hasThumbnail(bareUpright));
    }

    @Test
    void thePixelCapGivesCode3() throws Exception {
        long cap = KaImageLimits.getMaxPixels();
        Bitmap b = gradient(40, 30);
        KaImageLimits.setMaxPixels(40 * 30 - 1);
        try {
            KaImageException e = assertThrows(KaImageException.class,
                    () -> KaJpegWriter.encode(b, new KaEncodeOptions()));
            assertEquals(KaImageException.OUT_OF_MEMORY, e.getCode());
            assertTrue(e.getMessage().contains("Out of memory!"), e.getMessage());
        } finally {
            KaImageLimits.setMaxPixels(cap);
        }
        assertNotNull(KaJpegWriter.encode(b, new KaEncodeOptions()));
    }

    @Test
    void exifSourcesWithoutExifOrNotJpeg() throws Exception {
        Bitmap b = gradient(16, 16);
        byte[] plain = KaJpegWriter.encode(b, new KaEncodeOptions());
        assertArrayEquals(plain, KaJpegWriter.encode(b, new KaEncodeOptions()
                .setExifSource(KaJpegWriter.encode(b, new KaEncodeOptions()), true)),
                "a source without EXIF adds none");
        KaImageException e = assertThrows(KaImageException.class, () -> KaJpegWriter.encode(b,
                new KaEncodeOptions().setExifSource(new byte[] {1, 2, 3}, false)));
        assertEquals(KaImageException.INVALID_FILE, e.getCode());
    }
}
