package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.Exiftool;
import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** KaExif's thumbnails, its date and orientation rules, and EXIF written at encode time. */
class KaExifThumbnailAndEncodeTest {
    private static byte[] data(String dir, String name) throws IOException {
        return Files.readAllBytes(Paths.get(System.getProperty("ka.testdata"), dir, name));
    }

    private static byte[] classicThumbnail(byte[] jpeg) {
        try (CKaJpegHead head = new CKaJpegHead(jpeg)) {
            return head.getExifThumbnail();
        }
    }

    @Test
    void thumbnailsReadSetAndRemoveAsTheClassicHeaderSeesThem(@TempDir Path dir) throws Exception {
        byte[] canon = data("exif", "Canon_40D.jpg");
        KaExif exif = KaExif.read(canon);
        assertTrue(exif.hasThumbnail());
        assertArrayEquals(classicThumbnail(canon), exif.getThumbnail());
        assertArrayEquals(exif.getThumbnail(), exif.getThumbnailBytes());
        Bitmap b = exif.getThumbnailBitmap();
        try (CKaImageDecoder d = new CKaImageDecoder()) {
            KaImageInfo info = d.readInfo(exif.getThumbnail());
            assertEquals(info.getWidth(), b.getWidth());
            assertEquals(info.getHeight(), b.getHeight());
        }

        byte[] thumb = Fixtures.reliability("thumb.jpg");
        exif.setThumbnail(thumb);
        exif.setAttribute(KaExif.TAG_ARTIST, "Ada");  // later tag edits keep the thumbnail
        assertArrayEquals(thumb, exif.getThumbnail());
        byte[] saved = exif.saveTo(canon);
        assertArrayEquals(thumb, classicThumbnail(saved));
        Path file = dir.resolve("thumb.jpg");
        Files.write(file, saved);
        Path out = dir.resolve("thumb_out.jpg");
        Exiftool.run(Arrays.asList("-q", "-b", "-ThumbnailImage", "-w", dir.resolve("%f_out.jpg").toString(),
                file.toString()));
        assertArrayEquals(thumb, Files.readAllBytes(out), "exiftool's thumbnail");

        exif.removeThumbnail();
        assertFalse(exif.hasThumbnail());
        assertNull(exif.getThumbnail());
        assertNull(exif.getThumbnailBitmap());
        byte[] none = classicThumbnail(exif.saveTo(canon));
        assertTrue(none == null || none.length == 0, "the classic header finds none");
        assertEquals("Ada", KaExif.read(exif.saveTo(canon)).getAttribute(KaExif.TAG_ARTIST));

        // A new block gets IFD1 with the thumbnail.
        KaExif fresh = new KaExif();
        assertFalse(fresh.hasThumbnail());
        fresh.setThumbnail(thumb);
        assertArrayEquals(thumb, classicThumbnail(fresh.saveTo(Fixtures.reliability("small.jpg"))));
    }

    @Test
    void aThumbnailThatDoesNotFitOrIsNoJpegIsRefusedAndChangesNothing() throws Exception {
        KaExif exif = KaExif.read(data("exif", "Canon_40D.jpg"));
        byte[] before = exif.getThumbnail();
        byte[] huge = KaJpegWriter.encode(Fixtures.noiseBitmap(200, 200),
                new KaEncodeOptions().setQuality(100));
        assertTrue(huge.length > 65535);
        KaImageException e = assertThrows(KaImageException.class, () -> exif.setThumbnail(huge));
        assertEquals(KaImageException.INVALID_PARAM, e.getCode(), e.getMessage());
        e = assertThrows(KaImageException.class, () -> exif.setThumbnail(new byte[] {1, 2, 3}));
        assertEquals(KaImageException.INVALID_FILE, e.getCode());
        assertArrayEquals(before, exif.getThumbnail());
        assertEquals("jpeg", assertThrows(NullPointerException.class, () -> exif.setThumbnail(null))
                .getMessage());
    }

    @Test
    void datesTakeBothFormsAndOrientationZeroToEight() throws Exception {
        KaExif exif = new KaExif();
        exif.setAttribute(KaExif.TAG_DATETIME_ORIGINAL, "2026-12-31 23:59:58");
        assertEquals("2026:12:31 23:59:58", exif.getAttribute(KaExif.TAG_DATETIME_ORIGINAL));
        exif.setAttribute(KaExif.TAG_DATETIME, "2026:01:02 03:04:05");
        assertEquals("2026:01:02 03:04:05", exif.getAttribute(KaExif.TAG_DATETIME));
        for (String bad : new String[] {"yesterday", "2026:12:31", "2026-12:31 23:59:58",
                "2026:12:31T23:59:58", "2026:12:31 23:59:58 ", "20a6:12:31 23:59:58"}) {
            KaImageException e = assertThrows(KaImageException.class,
                    () -> exif.setAttribute(KaExif.TAG_DATETIME_DIGITIZED, bad), bad);
            assertEquals(KaImageException.INVALID_PARAM, e.getCode());
        }
        assertNull(exif.getAttribute(KaExif.TAG_DATETIME_DIGITIZED));
        exif.setAttribute(KaExif.TAG_ORIENTATION, "8");
        exif.setAttribute(KaExif.TAG_ORIENTATION, "0");
        assertThrows(KaImageException.class, () -> exif.setAttribute(KaExif.TAG_ORIENTATION, "9"));
        assertEquals("0", exif.getAttribute(KaExif.TAG_ORIENTATION));
        // Structure the library keeps right is read only.
        assertThrows(KaImageException.class,
                () -> exif.setAttribute(KaExif.TAG_JPEG_INTERCHANGE_FORMAT, "10"));
    }

    private static KaExif cameraTags() throws KaImageException {
        KaExif exif = new KaExif();
        exif.setAttribute(KaExif.TAG_MAKE, "Qumbra");
        exif.setAttribute(KaExif.TAG_ORIENTATION, "6");
        exif.setAttribute(KaExif.TAG_PIXEL_X_DIMENSION, "4000");
        exif.setThumbnail(Fixtures.reliability("thumb.jpg"));
        return exif;
    }

    @Test
    void setExifWritesTheTagsAtEncodeTimeFittedToThePixels() throws Exception {
        byte[] nv21 = Fixtures.nv21Frame(48, 32);
        byte[] canon = data("exif", "Canon_40D.jpg");
        Object[][] cases = {  // pixelsUpright, orientation, thumbnail kept
            {false, "6", true},
            {true, "1", false},
        };
        for (Object[] c : cases) {
            boolean upright = (Boolean) c[0];
            KaEncodeOptions options = new KaEncodeOptions().setExif(cameraTags(), upright)
                    .setExifSource(canon, false);  // setExif wins
            for (byte[] jpeg : new byte[][] {KaCameraFrames.encodeNv21(nv21, 48, 32, options),
                    KaJpegWriter.encode(Bitmap.createBitmap(48, 32, Bitmap.Config.ARGB_8888), options)}) {
                KaExif back = KaExif.read(jpeg);
                assertNotNull(back);
                assertEquals("Qumbra", back.getAttribute(KaExif.TAG_MAKE));
                assertNull(back.getAttribute(KaExif.TAG_MODEL), "not the source's block");
                assertEquals("48", back.getAttribute(KaExif.TAG_PIXEL_X_DIMENSION));
                assertEquals("32", back.getAttribute(KaExif.TAG_PIXEL_Y_DIMENSION));
                assertEquals(c[1], back.getAttribute(KaExif.TAG_ORIENTATION));
                assertEquals(c[2], back.hasThumbnail(), "upright " + upright);
                try (CKaImageDecoder d = new CKaImageDecoder()) {
                    assertEquals(48, d.readInfo(jpeg).getFullWidth(), "the image data is intact");
                }
            }
        }
    }

    @Test
    void setExifRefusesABlockPastTheApp1Segment() throws Exception {
        KaExif big = new KaExif();
        char[] text = new char[70_000];
        Arrays.fill(text, 'a');
        big.setAttribute(KaExif.TAG_IMAGE_DESCRIPTION, new String(text));
        KaEncodeOptions options = new KaEncodeOptions().setExif(big, false);
        KaImageException e = assertThrows(KaImageException.class,
                () -> KaCameraFrames.encodeNv21(Fixtures.nv21Frame(16, 16), 16, 16, options));
        assertEquals(KaImageException.INVALID_PARAM, e.getCode());
        assertTrue(e.getMessage().contains("does not fit an APP1 segment"), e.getMessage());
    }
}
