package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.drew.imaging.ImageMetadataReader;
import com.drew.metadata.Metadata;
import com.drew.metadata.exif.ExifIFD0Directory;
import com.drew.metadata.exif.ExifSubIFDDirectory;
import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;

/** Both transformer classes through the real bridge and library, in this JVM's ABI. */
class CKaImageTransformerTest {
    private static final String MIRROR_TAG = "KaImageDataTransformer_jni";
    private static final String JPEG_TAG = "KaImageTransformer_jni";
    private static final String TRACE_TAG = "jni/../../../src/KaDebug";

    private static byte[] fixture(String name) throws IOException {
        Path dir = Paths.get(System.getProperty("ka.testdata"), "transform");
        return Files.readAllBytes(dir.resolve(name));
    }

    private static BufferedImage decode(byte[] jpeg) throws IOException {
        BufferedImage img = ImageIO.read(new ByteArrayInputStream(jpeg));
        assertNotNull(img, "a JPEG that ImageIO reads");
        return img;
    }

    /** The handle value that ConstructC logged, as the later lines log it. */
    private static String constructedHandle(List<String> lines, String tag) {
        assertEquals(1, lines.size(), lines.toString());
        String prefix = LogCapture.line(LogCapture.INFO, tag, "enter TransformConstruct , hImage = ");
        assertTrue(lines.get(0).startsWith(prefix), lines.get(0));
        String handle = lines.get(0).substring(prefix.length());
        assertNotEquals("0", handle);
        return handle;
    }

    private static void assertTimerLineLast(List<String> lines, String path, String method) {
        String last = lines.get(lines.size() - 1);
        String head = LogCapture.line(LogCapture.INFO, TRACE_TAG, path + ", line:");
        assertTrue(last.startsWith(head), last);
        assertTrue(last.matches(".*, " + method + " time: -?\\d+$"), last);
        assertEquals(1, lines.stream().filter(l -> l.contains("|" + TRACE_TAG + "|")).count());
    }

    private static List<String> argLines(String tag, String handle, int w, int h, int inSize) {
        return List.of(LogCapture.line(LogCapture.INFO, tag, "enter Transform , hImage = " + handle),
                LogCapture.line(LogCapture.INFO, tag, "enter Transform , width = " + w),
                LogCapture.line(LogCapture.INFO, tag, "enter Transform , height = " + h),
                LogCapture.line(LogCapture.INFO, tag, "enter Transform , inSize = " + inSize));
    }

    // --- mirror ------------------------------------------------------------------------

    /** NV21 mirrored pixel by pixel; V/U pairs move whole. */
    private static byte[] modelMirror(byte[] f, int w, int h, int direction) {
        boolean lr = direction != CKaImageDataTransformer.MIRROR_TOP_BOTTOM;
        boolean tb = direction != CKaImageDataTransformer.MIRROR_LEFT_RIGHT;
        byte[] out = new byte[f.length];
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                out[y * w + x] = f[(tb ? h - 1 - y : y) * w + (lr ? w - 1 - x : x)];
            }
        }
        int cw = (w + 1) / 2, ch = (h + 1) / 2, vu = w * h;
        for (int y = 0; y < ch; y++) {
            for (int x = 0; x < cw; x++) {
                int from = vu + 2 * ((tb ? ch - 1 - y : y) * cw + (lr ? cw - 1 - x : x));
                out[vu + 2 * (y * cw + x)] = f[from];
                out[vu + 2 * (y * cw + x) + 1] = f[from + 1];
            }
        }
        return out;
    }

    private static byte[] pattern(int n) {
        byte[] b = new byte[n];
        for (int i = 0; i < n; i++) {
            b[i] = (byte) (i * 131 + 7);
        }
        return b;
    }

    @Test
    void mirrorLogsItsArgumentsThenTheTimeLine() {
        LogCapture.start();
        CKaImageDataTransformer mirror = new CKaImageDataTransformer();
        String handle = constructedHandle(LogCapture.drain(), MIRROR_TAG);
        byte[] frame = {1, 2, 3, 4, 9, 8};  // Y 1 2 / 3 4, one V/U pair
        assertArrayEquals(new byte[] {2, 1, 4, 3, 9, 8},
                mirror.mirror(frame, 2, 2, CKaImageDataTransformer.MIRROR_LEFT_RIGHT));

        List<String> lines = LogCapture.drain();
        assertEquals(6, lines.size(), lines.toString());
        assertEquals(argLines(MIRROR_TAG, handle, 2, 2, 6), lines.subList(0, 4));
        assertEquals(LogCapture.line(LogCapture.INFO, MIRROR_TAG, "after xxx Transform , inSize = 6"),
                lines.get(4));
        assertTimerLineLast(lines, "KaImageJI/jni/KaImageDataTransformer_jni",
                "Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_KaMirrorBufferC");
        mirror.close();
        assertEquals(List.of(LogCapture.line(LogCapture.INFO, MIRROR_TAG,
                "enter TransformDestruct , hImage = " + handle)), LogCapture.drain());
        mirror.close();
        assertEquals(List.of(), LogCapture.drain(), "a second close does nothing");
    }

    @Test
    void mirrorMatchesTheModelOnOddFramesAndComposes() {
        try (CKaImageDataTransformer mirror = new CKaImageDataTransformer()) {
            int[][] sizes = {{1, 1}, {3, 3}, {17, 9}, {64, 5}, {1921, 3}};
            for (int[] s : sizes) {
                byte[] src = pattern((int) KaColorFormat.nv21FrameSize(s[0], s[1]));
                for (int d = 1; d <= 3; d++) {
                    assertArrayEquals(modelMirror(src, s[0], s[1], d), mirror.mirror(src, s[0], s[1], d),
                            s[0] + "x" + s[1] + " direction " + d);
                }
                byte[] lr = mirror.mirror(src, s[0], s[1], CKaImageDataTransformer.MIRROR_LEFT_RIGHT);
                assertArrayEquals(mirror.mirror(src, s[0], s[1], CKaImageDataTransformer.MIRROR_BOTH),
                        mirror.mirror(lr, s[0], s[1], CKaImageDataTransformer.MIRROR_TOP_BOTTOM));
            }
        }
    }

    @Test
    void mirrorRefusesShortFramesAndUnknownDirections() {
        LogCapture.start();
        try (CKaImageDataTransformer mirror = new CKaImageDataTransformer()) {
            LogCapture.drain();
            byte[] shortFrame = new byte[(int) KaColorFormat.nv21FrameSize(4, 4) - 1];
            assertNull(mirror.mirror(shortFrame, 4, 4, CKaImageDataTransformer.MIRROR_BOTH));
            List<String> lines = LogCapture.drain();
            assertEquals(5, lines.size(), "the bridge refused it: arguments, then the time line");
            assertTimerLineLast(lines, "KaImageJI/jni/KaImageDataTransformer_jni",
                    "Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_KaMirrorBufferC");

            byte[] frame = new byte[24];
            assertNull(mirror.mirror(frame, 4, 4, 0));
            assertNull(mirror.mirror(frame, 4, 4, 4));
            assertNull(mirror.mirror(frame, 0, 4, 1));
            assertEquals(List.of(), LogCapture.drain(), "refused before the bridge");
        }
    }

    /**
     * The native itself, past the wrapper's checks: what the library would not mirror comes back
     * as null, never as a frame of zeros that passes for a mirrored one.
     */
    @Test
    void mirrorNativeRefusesUnknownDirectionsAndEmptySidesWithNull() throws Exception {
        Method nativeMirror = CKaImageDataTransformer.class.getDeclaredMethod("KaMirrorBufferC",
                long.class, byte[].class, int.class, int.class, int.class, int.class);
        nativeMirror.setAccessible(true);
        Field field = CKaImageDataTransformer.class.getDeclaredField("mGuard");
        field.setAccessible(true);
        byte[] frame = Fixtures.nv21Frame(4, 4);
        LogCapture.start();
        try (CKaImageDataTransformer mirror = new CKaImageDataTransformer()) {
            KaNativeHandle guard = (KaNativeHandle) field.get(mirror);
            long h = guard.acquire();
            try {
                int[][] refused = {
                    // width, height, inSize, direction
                    {4, 4, frame.length, 0}, {4, 4, frame.length, 4}, {4, 4, frame.length, -1},
                    {0, 4, frame.length, 1}, {4, -2, frame.length, 2}, {0, 0, 0, 3},
                };
                for (int[] c : refused) {
                    String what = c[0] + "x" + c[1] + " direction " + c[3];
                    LogCapture.drain();
                    assertNull(nativeMirror.invoke(null, h, frame, c[0], c[1], c[2], c[3]), what);
                    List<String> lines = LogCapture.drain();
                    assertEquals(5, lines.size(), what + ": the arguments, then the time line " + lines);
                    assertTimerLineLast(lines, "KaImageJI/jni/KaImageDataTransformer_jni",
                            "Java_com_qumbra_dtw_KaImageJI_CKaImageDataTransformer_KaMirrorBufferC");
                }
                assertArrayEquals(Fixtures.mirrorNv21(frame, 4, 4, 3),
                        (byte[]) nativeMirror.invoke(null, h, frame, 4, 4, frame.length, 3));
            } finally {
                guard.release(h);
            }
        }
        LogCapture.drain();
    }

    // --- lossless JPEG transforms -----------------------------------------------------

    private static int[] rgb(BufferedImage img, int x, int y) {
        int p = img.getRGB(x, y);
        return new int[] {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
    }

    /** Mean absolute difference per sample between out and src turned a quarter clockwise. */
    private static double differenceFromQuarterTurn(BufferedImage src, BufferedImage out) {
        double sum = 0;
        for (int y = 0; y < out.getHeight(); y++) {
            for (int x = 0; x < out.getWidth(); x++) {
                int[] a = rgb(out, x, y);
                int[] b = rgb(src, y, src.getHeight() - 1 - x);
                for (int c = 0; c < 3; c++) {
                    sum += Math.abs(a[c] - b[c]);
                }
            }
        }
        return sum / (3.0 * out.getWidth() * out.getHeight());
    }

    @Test
    void rotateLogsArgumentsAndTheOutputAddress() throws IOException {
        byte[] src = fixture("upright_420.jpg");
        LogCapture.start();
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            String handle = constructedHandle(LogCapture.drain(), JPEG_TAG);
            int param = CKaImageJPEGTransformer.ROTATE_90 | CKaImageJPEGTransformer.PERFECT;
            byte[] out = transformer.transform(src, 64, 48, param);
            assertNotNull(out);

            List<String> lines = LogCapture.drain();
            assertEquals(6, lines.size(), lines.toString());
            assertEquals(argLines(JPEG_TAG, handle, 64, 48, src.length), lines.subList(0, 4));
            String after = LogCapture.line(LogCapture.INFO, JPEG_TAG, "after xxx Transform , pDstData = ");
            assertTrue(lines.get(4).startsWith(after), lines.get(4));
            assertNotEquals(after + "0", lines.get(4));
            assertTimerLineLast(lines, "KaImageJI/jni/KaImageJPEGTransformer_jni",
                    "Java_com_qumbra_dtw_KaImageJI_CKaImageJPEGTransformer_TransformJpegToJpegC");

            BufferedImage before = decode(src), turned = decode(out);
            assertEquals(48, turned.getWidth());
            assertEquals(64, turned.getHeight());
            assertTrue(differenceFromQuarterTurn(before, turned) < 1.0, "pixels moved, not changed");
        }
    }

    @Test
    void failuresComeBackAsNull() throws IOException {
        byte[] src = fixture("odd_61x45.jpg");
        LogCapture.start();
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            LogCapture.drain();
            assertNull(transformer.transform(new byte[100], CKaImageJPEGTransformer.ROTATE_90));
            List<String> lines = LogCapture.drain();
            assertEquals(LogCapture.line(LogCapture.INFO, JPEG_TAG, "after xxx Transform , pDstData = 0"),
                    lines.get(4), "nothing produced");

            assertNull(transformer.transform(src,
                    CKaImageJPEGTransformer.ROTATE_90 | CKaImageJPEGTransformer.PERFECT));
            assertNull(transformer.transform(src, 45, 61, CKaImageJPEGTransformer.ROTATE_90));
            assertNull(transformer.transform(src, 13));
            assertNull(transformer.transform(null, CKaImageJPEGTransformer.NONE));
            byte[] trimmed = transformer.transform(src,
                    CKaImageJPEGTransformer.ROTATE_90 | CKaImageJPEGTransformer.TRIM);
            assertNotNull(trimmed);
            assertEquals(32, decode(trimmed).getWidth());
        }
    }

    @Test
    void normalizeOrientationTurnsTheImageAndRewritesTheTag() throws Exception {
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            byte[] out = transformer.normalizeOrientation(fixture("orientation_6.jpg"));
            assertNotNull(out);
            BufferedImage upright = decode(fixture("upright_420.jpg")), img = decode(out);
            assertEquals(64, img.getWidth());
            assertEquals(48, img.getHeight());
            int[] corner = rgb(img, 10, 10), expected = rgb(upright, 10, 10);
            for (int c = 0; c < 3; c++) {
                assertTrue(Math.abs(corner[c] - expected[c]) < 12, "the yellow block is top left");
            }

            Metadata meta = ImageMetadataReader.readMetadata(new ByteArrayInputStream(out));
            assertEquals(1, meta.getFirstDirectoryOfType(ExifIFD0Directory.class)
                                    .getInt(ExifIFD0Directory.TAG_ORIENTATION));
            ExifSubIFDDirectory exif = meta.getFirstDirectoryOfType(ExifSubIFDDirectory.class);
            assertEquals(64, exif.getInt(ExifSubIFDDirectory.TAG_EXIF_IMAGE_WIDTH));
            assertEquals(48, exif.getInt(ExifSubIFDDirectory.TAG_EXIF_IMAGE_HEIGHT));
        }
    }

    @Test
    void normalizingWhatCannotTurnWholeNeedsTrimAndKeepsTheWholeThumbnail() throws Exception {
        // 100 x 68 with Orientation 6: a quarter turn would leave an edge strip.
        byte[] src = fixture("canon_40d_orientation_6.jpg");
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            assertNull(transformer.transform(src, CKaImageJPEGTransformer.NORMALIZE_ORIENTATION),
                    "refused without TRIM");
            byte[] trimmed = transformer.transform(src,
                    CKaImageJPEGTransformer.NORMALIZE_ORIENTATION | CKaImageJPEGTransformer.TRIM);
            assertNotNull(trimmed);
            byte[] out = transformer.normalizeOrientation(src);
            assertArrayEquals(trimmed, out, "normalizeOrientation adds TRIM");

            BufferedImage img = decode(out);
            assertEquals(64, img.getWidth(), "trimmed to whole 8-pixel MCUs (4:4:4)");
            assertEquals(100, img.getHeight());
            Metadata meta = ImageMetadataReader.readMetadata(new ByteArrayInputStream(out));
            assertEquals(1, meta.getFirstDirectoryOfType(ExifIFD0Directory.class)
                                    .getInt(ExifIFD0Directory.TAG_ORIENTATION));

            BufferedImage thumbBefore, thumbAfter;
            try (CKaJpegHead head = new CKaJpegHead(src)) {
                thumbBefore = decode(head.getExifThumbnail());
            }
            try (CKaJpegHead head = new CKaJpegHead(out)) {
                thumbAfter = decode(head.getExifThumbnail());
            }
            assertEquals(thumbBefore.getHeight(), thumbAfter.getWidth(), "turned whole, not trimmed");
            assertEquals(thumbBefore.getWidth(), thumbAfter.getHeight());
        }
    }
}
