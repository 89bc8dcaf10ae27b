package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.Exiftool;
import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The ICC profile a JPEG carries: read, judged sRGB or not, and kept on every path. */
class ColourProfileTest {
    private static byte[] icc(String name) throws IOException {
        return Files.readAllBytes(Paths.get(System.getProperty("ka.testdata"), "icc", name));
    }

    private static byte[] profileOf(byte[] jpeg) throws KaImageException {
        try (CKaImageDecoder d = new CKaImageDecoder()) {
            return d.readInfo(jpeg).getIccProfile();
        }
    }

    private static Bitmap bitmap(int w, int h) {
        Bitmap b = Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                b.setPixel(x, y, 0xFF000000 | x * 6 << 16 | y * 10 << 8 | 99);
            }
        }
        return b;
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "srgb_1chunk.jpg, srgb.icc, true",
        "p3_3chunks_shuffled.jpg, p3.icc, false",
        "p3_chunk_missing.jpg, , true",
    })
    void readInfoGivesTheJoinedProfileFromEveryInput(String file, String profile, boolean srgb,
            @TempDir Path dir) throws IOException {
        byte[] jpeg = icc(file);
        byte[] expected = profile == null ? null : icc(profile);
        Path path = dir.resolve(file);
        Files.write(path, jpeg);
        ByteBuffer direct = ByteBuffer.allocateDirect(jpeg.length + 3);
        direct.position(3);
        direct.put(jpeg).position(3);
        try (CKaImageDecoder d = new CKaImageDecoder()) {
            KaDecodeOptions o = new KaDecodeOptions();
            for (KaImageInfo info : Arrays.asList(d.readInfo(jpeg), d.readInfo(direct, o),
                    d.readInfo(path.toFile(), o), d.readInfo(ByteBuffer.wrap(jpeg).asReadOnlyBuffer(), o))) {
                assertArrayEquals(expected, info.getIccProfile(), file);
                assertEquals(srgb, info.isSrgb(), file);
            }
        }
    }

    @Test
    void aFileWithoutAProfileIsSrgbAndTheArrayHandedOutIsACopy() throws IOException {
        try (CKaImageDecoder d = new CKaImageDecoder()) {
            KaImageInfo plain = d.readInfo(Fixtures.reliability("small.jpg"));
            assertNull(plain.getIccProfile());
            assertEquals(true, plain.isSrgb());
            KaImageInfo p3 = d.readInfo(icc("p3_3chunks_shuffled.jpg"));
            p3.getIccProfile()[0] = 42;
            assertArrayEquals(icc("p3.icc"), p3.getIccProfile());
        }
    }

    @Test
    void encodesKeepTheSourcesProfileOrTheOneSet(@TempDir Path dir) throws Exception {
        byte[] p3Photo = icc("p3_3chunks_shuffled.jpg");
        byte[] p3 = icc("p3.icc");
        byte[] srgb = icc("srgb.icc");
        Bitmap b = bitmap(40, 24);
        KaEncodeOptions keep = new KaEncodeOptions().setExifSource(p3Photo, true);
        assertArrayEquals(p3, profileOf(KaJpegWriter.encode(b, keep)), "bitmap, source kept");
        byte[] nv21 = Fixtures.nv21Frame(40, 24);
        assertArrayEquals(p3, profileOf(KaCameraFrames.encodeNv21(nv21, 40, 24, keep)),
                "camera frame, source kept");
        KaEncodeOptions set = new KaEncodeOptions().setExifSource(p3Photo, false).setIccProfile(srgb);
        byte[] withSrgb = KaJpegWriter.encode(b, set);
        assertArrayEquals(srgb, profileOf(withSrgb), "the profile set wins");
        assertNull(profileOf(KaJpegWriter.encode(b, new KaEncodeOptions())), "none asked, none");

        // exiftool reads the profile written in one piece.
        Path out = dir.resolve("p3.jpg");
        Files.write(out, KaJpegWriter.encode(b, new KaEncodeOptions().setIccProfile(p3)));
        Path extracted = dir.resolve("p3.icc");
        Exiftool.run(Arrays.asList("-q", "-b", "-ICC_Profile", "-w", dir.resolve("%f.icc").toString(),
                out.toString()));
        assertArrayEquals(p3, Files.readAllBytes(extracted));
    }

    @Test
    void aProfileThatDoesNotFitOrIsNoneIsRefusedWith2() {
        Bitmap b = bitmap(8, 8);
        byte[] tooLarge = new byte[255 * 65519 + 1];
        KaImageException e = assertThrows(KaImageException.class,
                () -> KaJpegWriter.encode(b, new KaEncodeOptions().setIccProfile(tooLarge)));
        assertEquals(KaImageException.INVALID_PARAM, e.getCode());
        e = assertThrows(KaImageException.class,
                () -> KaJpegWriter.encode(b, new KaEncodeOptions().setIccProfile(new byte[300])));
        assertEquals(KaImageException.INVALID_PARAM, e.getCode());
    }

    @Test
    void editsAndLosslessTransformsKeepTheProfileUnlessMarkersAreDropped() throws IOException {
        byte[] photo = icc("p3_3chunks_shuffled.jpg");
        byte[] p3 = icc("p3.icc");
        KaExif exif = KaExif.read(photo);
        if (exif == null) {
            exif = new KaExif();
        }
        exif.setAttribute(KaExif.TAG_ARTIST, "Ada");
        assertArrayEquals(p3, profileOf(exif.saveTo(photo)), "KaExif.saveTo");
        try (CKaImageJPEGTransformer t = new CKaImageJPEGTransformer()) {
            byte[] turned = t.transform(photo, CKaImageJPEGTransformer.ROTATE_90
                    | CKaImageJPEGTransformer.TRIM);
            assertNotNull(turned);
            assertArrayEquals(p3, profileOf(turned), "rotate");
            assertArrayEquals(p3, profileOf(t.normalizeOrientation(photo)), "normalizeOrientation");
            byte[] bare = t.transform(photo, CKaImageJPEGTransformer.ROTATE_90
                    | CKaImageJPEGTransformer.TRIM | CKaImageJPEGTransformer.DROP_MARKERS);
            assertNull(profileOf(bare), "DROP_MARKERS");
        }
        try (CKaJpegHead head = new CKaJpegHead(photo)) {
            assertArrayEquals(p3, profileOf(head.generateWholeFile()), "CKaJpegHead");
        }
    }
}
