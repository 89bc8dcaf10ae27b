package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The whole encoding stack in this JVM; every JPEG is read back with javax.imageio. */
class CKaImageEncoderTest {
    private static final String TAG = "KaImageJI/jni/KaImageEncoder_jni";
    private static final int W = 64;
    private static final int H = 48;

    private CKaImageEncoder encoder;

    @BeforeEach
    void open() {
        encoder = new CKaImageEncoder();
    }

    @AfterEach
    void close() {
        encoder.close();
    }

    /** The test picture as packed ARGB: gradients and a bright disc. */
    private static int argbAt(int x, int y) {
        int dx = x - W / 2;
        int dy = y - H / 2;
        return dx * dx + dy * dy < 100 ? gradientAt(x, y) | 0xE6 : gradientAt(x, y);
    }

    /** Gradients only: chroma smooth enough for 4:2:0 to lose little. */
    private static int gradientAt(int x, int y) {
        int r = x * 255 / (W - 1);
        int g = y * 255 / (H - 1);
        return 0xFF000000 | r << 16 | g << 8 | 60;
    }

    private interface Picture {
        int argb(int x, int y);
    }

    private static int luma(int argb) {
        int r = argb >> 16 & 0xFF;
        int g = argb >> 8 & 0xFF;
        int b = argb & 0xFF;
        return (int) Math.round(0.299 * r + 0.587 * g + 0.114 * b);
    }

    /** The picture in one of the packed layouts. */
    private static byte[] pixels(int clrFormat) {
        int bpp = clrFormat == KaColorFormat.GRAY8 ? 1
                : clrFormat == KaColorFormat.RGB888 || clrFormat == KaColorFormat.BGR888 ? 3 : 4;
        byte[] out = new byte[W * H * bpp];
        for (int y = 0, i = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                int c = argbAt(x, y);
                byte r = (byte) (c >> 16);
                byte g = (byte) (c >> 8);
                byte b = (byte) c;
                switch (clrFormat) {
                    case KaColorFormat.GRAY8: out[i++] = (byte) luma(c); break;
                    case KaColorFormat.RGB888: out[i++] = r; out[i++] = g; out[i++] = b; break;
                    case KaColorFormat.BGR888: out[i++] = b; out[i++] = g; out[i++] = r; break;
                    case KaColorFormat.RGBA8888: out[i++] = r; out[i++] = g; out[i++] = b; out[i++] = 0x33; break;
                    case KaColorFormat.BGRA8888: out[i++] = b; out[i++] = g; out[i++] = r; out[i++] = 0x33; break;
                    default: throw new IllegalArgumentException("format " + clrFormat);
                }
            }
        }
        return out;
    }

    /** The gradients as NV21, chroma taken at the top left of each 2 x 2 block. */
    private static byte[] nv21() {
        byte[] out = new byte[(int) KaColorFormat.nv21FrameSize(W, H)];
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                out[y * W + x] = (byte) luma(gradientAt(x, y));
            }
        }
        for (int y = 0; y < H / 2; y++) {
            for (int x = 0; x < W / 2; x++) {
                int c = gradientAt(2 * x, 2 * y);
                double r = c >> 16 & 0xFF;
                double g = c >> 8 & 0xFF;
                double b = c & 0xFF;
                double cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
                double cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
                int at = W * H + 2 * (y * (W / 2) + x);
                out[at] = (byte) Math.round(cr);
                out[at + 1] = (byte) Math.round(cb);
            }
        }
        return out;
    }

    private static BufferedImage read(byte[] jpeg) throws IOException {
        BufferedImage image = ImageIO.read(new ByteArrayInputStream(jpeg));
        assertNotNull(image, "javax.imageio reads the JPEG");
        return image;
    }

    /** PSNR over R, G and B (or luma alone) against the picture. */
    private static double psnr(BufferedImage image, boolean grey) {
        return psnr(image, grey, CKaImageEncoderTest::argbAt);
    }

    private static double psnr(BufferedImage image, boolean grey, Picture picture) {
        assertEquals(W, image.getWidth());
        assertEquals(H, image.getHeight());
        double sum = 0;
        int n = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                int want = picture.argb(x, y);
                // getRGB would put a grey image through a gamma curve.
                int got = grey ? image.getRaster().getSample(x, y, 0) : image.getRGB(x, y);
                int[] shifts = grey ? new int[] {0} : new int[] {16, 8, 0};
                for (int s : shifts) {
                    int a = grey ? luma(want) : want >> s & 0xFF;
                    int b = grey ? got & 0xFF : got >> s & 0xFF;
                    sum += (a - b) * (a - b);
                    n++;
                }
            }
        }
        return sum == 0 ? 99 : 10 * Math.log10(255.0 * 255.0 * n / sum);
    }

    static Stream<Arguments> formats() {
        return Stream.of(Arguments.of("RGB888", KaColorFormat.RGB888),
                Arguments.of("BGR888", KaColorFormat.BGR888),
                Arguments.of("RGBA8888", KaColorFormat.RGBA8888),
                Arguments.of("BGRA8888", KaColorFormat.BGRA8888),
                Arguments.of("GRAY8", KaColorFormat.GRAY8));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("formats")
    void byteArraysRoundTrip(String name, int clrFormat) throws IOException {
        byte[] jpeg = encoder.encode(pixels(clrFormat), clrFormat, W, H, 95 | CKaImageEncoder.SUBSAMP_444);
        assertNotNull(jpeg, name);
        double psnr = psnr(read(jpeg), clrFormat == KaColorFormat.GRAY8);
        // A swapped channel order lands far below this.
        assertTrue(psnr >= 38, name + ": " + psnr + " dB");
    }

    @Test
    void nv21RoundTripsWithoutSwappingChroma() throws IOException {
        byte[] jpeg = encoder.encode(nv21(), KaColorFormat.NV21, W, H, 95);
        assertNotNull(jpeg);
        double psnr = psnr(read(jpeg), false, CKaImageEncoderTest::gradientAt);
        // Swapped V and U would turn the red ramp blue, far below this.
        assertTrue(psnr >= 36, psnr + " dB");
    }

    @Test
    void bitmapRoundTripsAndIsUnlocked() throws IOException {
        Bitmap bitmap = Bitmap.createBitmap(W, H, Bitmap.Config.ARGB_8888);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                bitmap.setPixel(x, y, argbAt(x, y));
            }
        }
        byte[] jpeg = encoder.encode(bitmap, 95 | CKaImageEncoder.SUBSAMP_444);
        assertNotNull(jpeg);
        assertEquals(0, bitmap.getLockCount());
        double psnr = psnr(read(jpeg), false);
        assertTrue(psnr >= 38, psnr + " dB");
    }

    @Test
    void bitmapsThatAreNotPackedRgbaAreRefused() {
        Bitmap rgb565 = Bitmap.createBitmap(W, H, Bitmap.Config.RGB_565);
        LogCapture.start();
        assertNull(encoder.encode(rgb565, 90));
        List<String> lines = LogCapture.drain();
        assertEquals(0, rgb565.getLockCount());
        assertTrue(lines.contains(LogCapture.line(LogCapture.ERROR, TAG,
                "bitmap refused: only RGBA_8888 with rows of width * 4 bytes, format is 4, stride is "
                        + (W * 2))), String.join("\n", lines));

        Bitmap recycled = Bitmap.createBitmap(4, 4, Bitmap.Config.ARGB_8888);
        recycled.recycle();
        LogCapture.start();
        assertNull(encoder.encode(recycled, 90));
        assertTrue(LogCapture.drain().contains(LogCapture.line(LogCapture.INFO, TAG,
                "AndroidBitmap_getInfo() failed ! error=-1")));
        assertNull(encoder.encode((Bitmap) null, 90));
    }

    @Test
    void badArgumentsGiveNull() {
        byte[] rgb = pixels(KaColorFormat.RGB888);
        assertNull(encoder.encode(null, KaColorFormat.RGB888, W, H, 90));
        assertNull(encoder.encode(new byte[0], KaColorFormat.RGB888, W, H, 90));
        assertNull(encoder.encode(new byte[rgb.length - 1], KaColorFormat.RGB888, W, H, 90));
        assertNull(encoder.encode(rgb, 99, W, H, 90));
        assertNull(encoder.encode(rgb, KaColorFormat.RGB888, 0, H, 90));
        assertNull(encoder.encode(rgb, KaColorFormat.RGB888, W, H, 101));
        assertNull(encoder.encode(rgb, KaColorFormat.RGB888, W, H, 1 << 15));
        assertNotNull(encoder.encode(rgb, KaColorFormat.RGB888, W, H, 0), "0 is the default quality");
    }

    @Test
    void encodeBufferLogsItsProgressAtError() {
        LogCapture.start();
        assertNotNull(encoder.encode(pixels(KaColorFormat.GRAY8), KaColorFormat.GRAY8, W, H, 90));
        List<String> lines = LogCapture.drain();
        assertEquals(5, lines.size(), String.join("\n", lines));
        assertTrue(lines.get(0).endsWith("Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeBufferC in"));
        assertTrue(lines.get(1).startsWith(LogCapture.ERROR + "|" + TAG + "|enter encoder buffer , pImgEnc = "));
        assertTrue(lines.get(2).startsWith(LogCapture.ERROR + "|" + TAG + "|enter EncodeBuffer , elements = "));
        assertEquals(LogCapture.line(LogCapture.ERROR, TAG, "enter EncodeBuffer , clrFormat = 1"), lines.get(3));
        assertTrue(lines.get(4).endsWith("Java_com_qumbra_dtw_KaImageJI_CKaImageEncoder_EncodeBufferC out"));
    }

    @Test
    void aClosedEncoderRefusesEverything(@TempDir Path dir) {
        encoder.close();
        encoder.close();
        byte[] rgb = pixels(KaColorFormat.RGB888);
        LogCapture.start();
        assertNull(encoder.encode(rgb, KaColorFormat.RGB888, W, H, 90));
        assertTrue(LogCapture.drain().contains(LogCapture.line(LogCapture.ERROR, TAG, "arrayData = NULL")));
        assertNull(encoder.encode(Bitmap.createBitmap(2, 2, Bitmap.Config.ARGB_8888), 90));
        assertEquals(CKaImageEncoder.NOT_EXECUTE,
                encoder.encodeToFile(rgb, KaColorFormat.RGB888, W, H, dir.resolve("x.jpg").toString(), 90));
    }

    @Test
    void encodeToFileWritesAJpegAndReplacesAnOldFile(@TempDir Path dir) throws IOException {
        Path target = dir.resolve("photo.jpg");
        Files.write(target, new byte[] {1, 2, 3});
        int rc = encoder.encodeToFile(pixels(KaColorFormat.BGR888), KaColorFormat.BGR888, W, H,
                target.toString(), 95 | CKaImageEncoder.PROGRESSIVE);
        assertEquals(CKaImageEncoder.OK, rc);
        BufferedImage image = ImageIO.read(target.toFile());
        assertNotNull(image);
        assertTrue(psnr(image, false) >= 30);
        try (Stream<Path> files = Files.list(dir)) {
            assertEquals(List.of(target), files.collect(Collectors.toList()), "no temporary left");
        }
    }

    @Test
    void encodeToFileRefusalsLeaveNoFile(@TempDir Path dir) throws IOException {
        byte[] rgb = pixels(KaColorFormat.RGB888);
        String missing = dir.resolve("missing").resolve("photo.jpg").toString();
        assertEquals(CKaImageEncoder.CREATE_FILE_FAILED,
                encoder.encodeToFile(rgb, KaColorFormat.RGB888, W, H, missing, 90));
        assertEquals(CKaImageEncoder.INVALID_PARAM, encoder.encodeToFile(new byte[10],
                KaColorFormat.RGB888, W, H, dir.resolve("short.jpg").toString(), 90));
        assertEquals(CKaImageEncoder.NOT_EXECUTE,
                encoder.encodeToFile(rgb, KaColorFormat.RGB888, W, H, null, 90));
        assertFalse(new File(missing).exists());
        try (Stream<Path> files = Files.list(dir)) {
            assertEquals(0, files.count());
        }
    }
}
