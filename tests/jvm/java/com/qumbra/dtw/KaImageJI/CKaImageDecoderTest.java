package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/** The decoder through the real bridge and image library, in this JVM's ABI. */
class CKaImageDecoderTest {
    private static final String TAG = "KaImageDecoder_jni";
    private static final String TRACE_TAG = "jni/../../../src/KaDebug";
    private static final String NATIVE = "Java_com_qumbra_dtw_KaImageJI_CKaImageDecoder_";

    private CKaImageDecoder decoder;

    @BeforeEach
    void open() {
        decoder = new CKaImageDecoder();
    }

    @AfterEach
    void close() {
        decoder.close();
    }

    static byte[] fixture(String name) throws IOException {
        return Files.readAllBytes(Path.of(System.getProperty("ka.testdata"), "decoder", name));
    }

    /** Packed R, G, B bytes of an ARGB_8888 bitmap; checks alpha is 255 on the way. */
    static byte[] rgbOf(Bitmap bitmap) {
        ByteBuffer rgba = ByteBuffer.allocate(bitmap.getRowBytes() * bitmap.getHeight());
        bitmap.copyPixelsToBuffer(rgba);
        byte[] rgb = new byte[rgba.capacity() / 4 * 3];
        for (int i = 0, o = 0; i < rgba.capacity(); i += 4, o += 3) {
            assertEquals((byte) 0xFF, rgba.get(i + 3), "alpha at byte " + i);
            rgb[o] = rgba.get(i);
            rgb[o + 1] = rgba.get(i + 1);
            rgb[o + 2] = rgba.get(i + 2);
        }
        return rgb;
    }

    static Bitmap filled(int width, int height, Bitmap.Config config, int color) {
        Bitmap bitmap = Bitmap.createBitmap(width, height, config);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                bitmap.setPixel(x, y, color);
            }
        }
        return bitmap;
    }

    static byte[] pixelBytes(Bitmap bitmap) {
        ByteBuffer bytes = ByteBuffer.allocate(bitmap.getRowBytes() * bitmap.getHeight());
        bitmap.copyPixelsToBuffer(bytes);
        return bytes.array();
    }

    /** Largest difference of one channel between packed RGB bytes and an image. */
    static int maxDifference(byte[] rgb, BufferedImage image) {
        int max = 0;
        for (int y = 0, i = 0; y < image.getHeight(); y++) {
            for (int x = 0; x < image.getWidth(); x++, i += 3) {
                int p = image.getRGB(x, y);
                max = Math.max(max, Math.abs((rgb[i] & 0xFF) - ((p >> 16) & 0xFF)));
                max = Math.max(max, Math.abs((rgb[i + 1] & 0xFF) - ((p >> 8) & 0xFF)));
                max = Math.max(max, Math.abs((rgb[i + 2] & 0xFF) - (p & 0xFF)));
            }
        }
        return max;
    }

    @Test
    void decodesIntoABitmapAndIntoRgbBytesAlike() throws IOException {
        byte[] jpeg = fixture("s420.jpg");
        assertTrue(CKaImageDecoder.isJpeg(jpeg));
        CKaImageHead head = decoder.decodeHead(jpeg);
        assertNotNull(head);
        assertEquals(70, head.w);
        assertEquals(46, head.h);

        Bitmap bitmap = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
        assertTrue(decoder.decode(jpeg, bitmap));
        assertEquals(0, bitmap.getLockCount());
        byte[] rgb = decoder.decodeToRgb(jpeg);
        assertNotNull(rgb);
        assertEquals(70 * 46 * 3, rgb.length);
        assertArrayEquals(rgb, rgbOf(bitmap));

        // An independent decoder agrees to within rounding.
        BufferedImage reference = ImageIO.read(new ByteArrayInputStream(jpeg));
        assertTrue(maxDifference(rgb, reference) <= 2, "differs from javax.imageio");
    }

    @Test
    void decodesScaledDownToTheReportedSize() throws IOException {
        byte[] jpeg = fixture("codec/testorig.jpg");
        CKaImageHead head = decoder.scaledHead(jpeg);
        assertNotNull(head);
        assertEquals(114, head.w); // 227 x 149 halved, rounded up
        assertEquals(75, head.h);
        Bitmap bitmap = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
        assertTrue(decoder.decodeScaled(jpeg, bitmap));
        assertEquals(0, bitmap.getLockCount());

        // Close to the full-size image averaged over 2 x 2 blocks.
        BufferedImage full = ImageIO.read(new ByteArrayInputStream(jpeg));
        byte[] scaled = rgbOf(bitmap);
        long total = 0;
        for (int y = 0; y < head.h; y++) {
            for (int x = 0; x < head.w; x++) {
                for (int c = 0; c < 3; c++) {
                    int sum = 0, n = 0;
                    for (int dy = 0; dy < 2; dy++) {
                        for (int dx = 0; dx < 2; dx++) {
                            int fx = Math.min(2 * x + dx, full.getWidth() - 1);
                            int fy = Math.min(2 * y + dy, full.getHeight() - 1);
                            sum += (full.getRGB(fx, fy) >> (16 - 8 * c)) & 0xFF;
                            n++;
                        }
                    }
                    total += Math.abs((scaled[(y * head.w + x) * 3 + c] & 0xFF) - sum / n);
                }
            }
        }
        double mean = (double) total / (head.w * head.h * 3);
        assertTrue(mean < 6, "mean difference " + mean);
    }

    @Test
    void nullEmptyAndGarbageFailWithoutTouchingTheBitmap() throws IOException {
        byte[] text = "not a JPEG at all".getBytes(java.nio.charset.StandardCharsets.US_ASCII);
        byte[] cut = Arrays.copyOf(fixture("s420.jpg"), 150); // ends inside the header
        byte[][] inputs = {null, new byte[0], text, cut, fixture("codec/testorig12.jpg")};
        Bitmap bitmap = filled(70, 46, Bitmap.Config.ARGB_8888, 0x12345678);
        byte[] before = pixelBytes(bitmap);
        for (byte[] input : inputs) {
            String what = input == null ? "null" : input.length + " bytes";
            assertFalse(CKaImageDecoder.isJpeg(input), what);
            assertNull(decoder.decodeHead(input), what);
            assertNull(decoder.scaledHead(input), what);
            assertNull(decoder.decodeToRgb(input), what);
            assertFalse(decoder.decode(input, bitmap), what);
            assertFalse(decoder.decodeScaled(input, bitmap), what);
            assertEquals(0, bitmap.getLockCount(), what);
        }
        assertArrayEquals(before, pixelBytes(bitmap));
    }

    @Test
    void aBitmapThatDoesNotMatchIsRefusedUntouched() throws IOException {
        byte[] jpeg = fixture("s420.jpg"); // 70 x 46, scaled 35 x 23
        Bitmap[] wrong = {
            filled(10, 10, Bitmap.Config.ARGB_8888, 0xFF00FF00), // far too small
            filled(70, 45, Bitmap.Config.ARGB_8888, 0xFF00FF00), // a row short
            filled(71, 46, Bitmap.Config.ARGB_8888, 0xFF00FF00),
            filled(70, 46, Bitmap.Config.RGB_565, 0xFF00FF00),
        };
        for (Bitmap bitmap : wrong) {
            String what = bitmap.getWidth() + "x" + bitmap.getHeight() + " " + bitmap.getConfig();
            byte[] before = pixelBytes(bitmap);
            assertFalse(decoder.decode(jpeg, bitmap), what);
            assertEquals(0, bitmap.getLockCount(), what);
            assertArrayEquals(before, pixelBytes(bitmap), what);
        }
        // The full size is wrong for the scaled decode and the scaled one for the full.
        Bitmap full = filled(70, 46, Bitmap.Config.ARGB_8888, 0xFF00FF00);
        Bitmap half = filled(35, 23, Bitmap.Config.ARGB_8888, 0xFF00FF00);
        assertFalse(decoder.decodeScaled(jpeg, full));
        assertFalse(decoder.decode(jpeg, half));
        assertArrayEquals(pixelBytes(filled(35, 23, Bitmap.Config.ARGB_8888, 0xFF00FF00)), pixelBytes(half));
        assertTrue(decoder.decodeScaled(jpeg, half));
        assertTrue(decoder.decode(jpeg, full));
    }

    @Test
    void oneRefusedCallLogsItsScopeAroundOneErrorLine() throws IOException {
        byte[] jpeg = fixture("s420.jpg");
        Bitmap small = Bitmap.createBitmap(10, 10, Bitmap.Config.ARGB_8888);
        LogCapture.start();
        assertFalse(decoder.decode(jpeg, small));
        List<String> lines = LogCapture.drain();

        assertEquals(3, lines.size(), lines.toString());
        String entry = lines.get(0);
        String prefix = LogCapture.line(LogCapture.INFO, TRACE_TAG, "KaImageJI/jni/KaImageDecoder_jni, line:");
        assertTrue(entry.startsWith(prefix), entry);
        assertTrue(entry.endsWith(", " + NATIVE + "DecodeImageBufferC in"), entry);
        assertEquals(LogCapture.line(LogCapture.ERROR, TAG,
                "bitmap 10x10, stride 40, format 1 does not fit the image: 70x46 RGBA_8888 with packed rows"),
                lines.get(1));
        assertEquals(entry.substring(0, entry.length() - " in".length()) + " out", lines.get(2));
    }

    @Test
    void garbageHeadLogsDecodeBufferHead() {
        LogCapture.start();
        assertNull(decoder.decodeHead(new byte[] {1, 2, 3}));
        assertNull(decoder.decodeHead(new byte[0]));
        List<String> lines = LogCapture.drain();
        assertEquals(6, lines.size(), lines.toString());
        assertEquals(LogCapture.line(LogCapture.ERROR, TAG, "DecodeBufferHead"), lines.get(1));
        assertEquals(LogCapture.line(LogCapture.ERROR, TAG, "arrayData nDataLen = 0"), lines.get(4));
    }

    @Test
    void damagedButRecoverableDataDecodes() throws IOException {
        byte[] jpeg = fixture("progressive.jpg");
        byte[] cut = Arrays.copyOf(jpeg, jpeg.length * 2 / 3);
        CKaImageHead head = decoder.decodeHead(cut);
        assertNotNull(head);
        Bitmap bitmap = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
        assertTrue(decoder.decode(cut, bitmap));
        assertNotNull(decoder.decodeToRgb(cut));
    }

    @Test
    void aClosedDecoderFailsLikeBadInput() throws IOException {
        byte[] jpeg = fixture("s420.jpg");
        decoder.close();
        decoder.close();
        assertNull(decoder.decodeHead(jpeg));
        assertNull(decoder.scaledHead(jpeg));
        assertNull(decoder.decodeToRgb(jpeg));
        assertFalse(decoder.decode(jpeg, Bitmap.createBitmap(70, 46, Bitmap.Config.ARGB_8888)));
        assertTrue(CKaImageDecoder.isJpeg(jpeg), "needs no decoder");
    }

    @Test
    void decodersOnSeveralThreadsAgree() throws Exception {
        byte[] jpeg = fixture("progressive.jpg");
        byte[] want = decoder.decodeToRgb(jpeg);
        Thread[] threads = new Thread[4];
        boolean[] same = new boolean[threads.length];
        for (int t = 0; t < threads.length; t++) {
            final int index = t;
            threads[t] = new Thread(() -> {
                try (CKaImageDecoder own = new CKaImageDecoder()) {
                    boolean ok = true;
                    for (int i = 0; i < 20; i++) {
                        ok &= Arrays.equals(want, own.decodeToRgb(jpeg));
                    }
                    same[index] = ok;
                }
            });
            threads[t].start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        for (int t = 0; t < threads.length; t++) {
            assertTrue(same[t], "thread " + t);
        }
    }
}
