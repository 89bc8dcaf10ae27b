package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.JpegBytes;
import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** decodeBitmap and readInfo through the real bridge and library, in this JVM's ABI. */
class DecodeBitmapTest {
    private static final Path DATA = Path.of(System.getProperty("ka.testdata"));

    private CKaImageDecoder decoder;

    @TempDir
    static Path tmp;

    @BeforeEach
    void open() {
        decoder = new CKaImageDecoder();
    }

    @AfterEach
    void close() {
        decoder.close();
    }

    static byte[] read(String relative) {
        try {
            return Files.readAllBytes(DATA.resolve(relative));
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** A W x H picture with detail at every scale, encoded by cjpeg (4:2:0, quality 90). */
    static byte[] photo(int width, int height) throws Exception {
        Path ppm = tmp.resolve("photo_" + width + "x" + height + ".ppm");
        byte[] header = ("P6\n" + width + " " + height + "\n255\n").getBytes("US-ASCII");
        byte[] body = new byte[width * height * 3];
        for (int y = 0, i = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                body[i++] = (byte) (x * 255 / width);
                body[i++] = (byte) ((x ^ y) * 7);
                body[i++] = (byte) ((x / 5 + y / 3) % 2 == 0 ? 230 : 20);
            }
        }
        Files.write(ppm, JpegBytes.concat(header, body));
        return run("cjpeg", "-quality", "90", "-sample", "2x2", ppm.toString());
    }

    static byte[] run(String... command) throws Exception {
        Process p = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        byte[] out = p.getInputStream().readAllBytes();
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        assertEquals(0, p.exitValue(), String.join(" ", command));
        return out;
    }

    /** R, G, B bytes of djpeg's decode at 1/n (grey expanded to three channels), with its size. */
    static int[] djpeg(byte[] jpeg, int n, byte[][] rgbOut) throws Exception {
        Path in = Files.write(tmp.resolve("in.jpg"), jpeg);
        byte[] pnm = run("djpeg", "-scale", "1/" + n, in.toString());
        // P5 or P6, width, height, 255, one whitespace byte, samples.
        int at = 0;
        int[] fields = new int[4];
        for (int f = 0; f < 4; f++) {
            while (Character.isWhitespace(pnm[at])) at++;
            int start = at;
            while (!Character.isWhitespace(pnm[at])) at++;
            String token = new String(pnm, start, at - start, "US-ASCII");
            fields[f] = f == 0 ? token.charAt(1) - '0' : Integer.parseInt(token);
        }
        at++;
        int w = fields[1], h = fields[2];
        byte[] rgb = new byte[w * h * 3];
        for (int i = 0; i < w * h; i++) {
            for (int c = 0; c < 3; c++) {
                rgb[i * 3 + c] = fields[0] == 5 ? pnm[at + i] : pnm[at + i * 3 + c];
            }
        }
        rgbOut[0] = rgb;
        return new int[] {w, h};
    }

    /** Packed R, G, B bytes of an ARGB_8888 bitmap; alpha must be 255. */
    static byte[] rgbOf(Bitmap bitmap) {
        return CKaImageDecoderTest.rgbOf(bitmap);
    }

    /** The 2 x 2 box halving the decoder documents, written plainly: R, G, B bytes. */
    static byte[] halve(byte[] rgb, int w, int h) {
        int ow = (w + 1) / 2, oh = (h + 1) / 2;
        byte[] out = new byte[ow * oh * 3];
        for (int y = 0; y < oh; y++) {
            for (int x = 0; x < ow; x++) {
                int x1 = Math.min(2 * x + 1, w - 1), y1 = Math.min(2 * y + 1, h - 1);
                for (int c = 0; c < 3; c++) {
                    int sum = (rgb[(2 * y * w + 2 * x) * 3 + c] & 0xFF)
                            + (rgb[(2 * y * w + x1) * 3 + c] & 0xFF)
                            + (rgb[(y1 * w + 2 * x) * 3 + c] & 0xFF)
                            + (rgb[(y1 * w + x1) * 3 + c] & 0xFF);
                    out[(y * ow + x) * 3 + c] = (byte) ((sum + 2) >> 2);
                }
            }
        }
        return out;
    }

    /** Pixels of a stored image turned as EXIF orientation n says, written plainly. */
    static int[] turn(Bitmap stored, int n) {
        int w = stored.getWidth(), h = stored.getHeight();
        int ow = n >= 5 ? h : w;
        int[] out = new int[w * h];
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int dx, dy;
                switch (n) {
                    case 2: dx = w - 1 - x; dy = y; break;
                    case 3: dx = w - 1 - x; dy = h - 1 - y; break;
                    case 4: dx = x; dy = h - 1 - y; break;
                    case 5: dx = y; dy = x; break;
                    case 6: dx = h - 1 - y; dy = x; break;
                    case 7: dx = h - 1 - y; dy = w - 1 - x; break;
                    case 8: dx = y; dy = w - 1 - x; break;
                    default: dx = x; dy = y; break;
                }
                out[dy * ow + dx] = stored.getPixel(x, y);
            }
        }
        return out;
    }

    static int[] argb(Bitmap b) {
        int[] out = new int[b.getWidth() * b.getHeight()];
        for (int y = 0; y < b.getHeight(); y++) {
            for (int x = 0; x < b.getWidth(); x++) {
                out[y * b.getWidth() + x] = b.getPixel(x, y);
            }
        }
        return out;
    }

    static KaDecodeOptions sample(int n) {
        return new KaDecodeOptions().setSampleSize(n);
    }

    // --- sizes --------------------------------------------------------------------------------

    @ParameterizedTest(name = "sampleSize {0} -> 1/{1}")
    @CsvSource({"-5,1", "0,1", "1,1", "2,2", "3,2", "4,4", "5,4", "7,4", "8,8", "9,8", "15,8",
            "16,16", "17,16", "31,16", "32,32", "1000,512", "2147483647,1073741824"})
    void sampleSizeRoundsDownToAPowerOfTwo(int asked, int applied) throws Exception {
        byte[] jpeg = read("decoder/codec/testorig.jpg");  // 227 x 149
        KaImageInfo info = decoder.readInfo(jpeg, sample(asked));
        Bitmap bitmap = decoder.decodeBitmap(jpeg, asked);
        assertEquals(applied, info.getSampleSize());
        int w = (227 + applied - 1) / applied, h = (149 + applied - 1) / applied;
        assertEquals(List2.of(w, h), List2.of(info.getWidth(), info.getHeight()));
        assertEquals(List2.of(w, h), List2.of(bitmap.getWidth(), bitmap.getHeight()));
        assertEquals(Bitmap.Config.ARGB_8888, bitmap.getConfig());
        assertEquals(List2.of(227, 149), List2.of(info.getFullWidth(), info.getFullHeight()));
    }

    @Test
    void nonPowersOfTwoDecodeAsThePowerBelow() throws Exception {
        byte[] jpeg = read("decoder/codec/testorig.jpg");
        assertArrayEquals(rgbOf(decoder.decodeBitmap(jpeg, 2)), rgbOf(decoder.decodeBitmap(jpeg, 3)));
        assertArrayEquals(rgbOf(decoder.decodeBitmap(jpeg, 16)), rgbOf(decoder.decodeBitmap(jpeg, 31)));
    }

    // image 227 x 149; the result must still cover the target
    @ParameterizedTest(name = "target {0}x{1} -> 1/{2}")
    @CsvSource({"227,149,1", "228,10,1", "2000,2000,1", "114,75,2", "115,75,1", "57,38,4",
            "58,1,2", "29,19,8", "15,10,16", "14,1,16", "1,1,256", "0,50,1"})
    void targetSizePicksTheLargestReductionThatCovers(int tw, int th, int sample) throws Exception {
        byte[] jpeg = read("decoder/codec/testorig.jpg");
        KaDecodeOptions options = new KaDecodeOptions().setTargetSize(tw, th);
        KaImageInfo info = decoder.readInfo(jpeg, options);
        assertEquals(sample, info.getSampleSize());
        if (tw > 0 && th > 0) {
            assertTrue(info.getWidth() >= Math.min(tw, 227) && info.getHeight() >= Math.min(th, 149));
        }
        Bitmap bitmap = decoder.decodeBitmap(jpeg, options);
        assertEquals(List2.of(info.getWidth(), info.getHeight()),
                List2.of(bitmap.getWidth(), bitmap.getHeight()));
    }

    @Test
    void targetAndSampleSizeTakeTheLargerReductionAndTargetIsUprightWhenTurning() throws Exception {
        byte[] jpeg = read("decoder/codec/testorig.jpg");
        assertEquals(4, decoder.readInfo(jpeg, sample(4).setTargetSize(114, 75)).getSampleSize());
        assertEquals(2, decoder.readInfo(jpeg, sample(2).setTargetSize(200, 100)).getSampleSize());
        // Stored 48 x 64, upright 64 x 48: a 32 x 24 target is a half when turned, a quarter not.
        byte[] six = read("transform/orientation_6.jpg");
        KaDecodeOptions target = new KaDecodeOptions().setTargetSize(32, 24);
        assertEquals(2, decoder.readInfo(six, target.setUpright(true)).getSampleSize());
        assertEquals(1, decoder.readInfo(six, target.setUpright(false)).getSampleSize());
    }

    // --- pixels against djpeg -----------------------------------------------------------------

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"decoder/s420.jpg", "decoder/s422.jpg", "decoder/s440.jpg",
            "decoder/s444.jpg", "decoder/gray.jpg", "decoder/rgb.jpg", "decoder/progressive.jpg",
            "decoder/restart.jpg", "decoder/odd_33x45.jpg", "decoder/odd_9x17.jpg",
            "decoder/codec/testorig.jpg", "decoder/codec/testimgari.jpg", "transform/canon_40d.jpg"})
    void dctScalesEqualDjpeg(String name) throws Exception {
        byte[] jpeg = read(name);
        for (int n : new int[] {1, 2, 4, 8}) {
            byte[][] expected = new byte[1][];
            int[] size = djpeg(jpeg, n, expected);
            Bitmap bitmap = decoder.decodeBitmap(jpeg, n);
            assertEquals(List2.of(size[0], size[1]), List2.of(bitmap.getWidth(), bitmap.getHeight()),
                    name + " 1/" + n);
            assertArrayEquals(expected[0], rgbOf(bitmap), name + " 1/" + n);
        }
    }

    // Sides where a larger DCT scale gives the same size as the one asked for.
    @ParameterizedTest(name = "{0}x{1}")
    @CsvSource({"1,1", "3,3", "4,4", "3,5", "5,3", "2,9", "12,3"})
    void tinyImagesEqualDjpegAtEveryScale(int width, int height) throws Exception {
        byte[] jpeg = photo(width, height);
        for (int n : new int[] {2, 4, 8}) {
            byte[][] expected = new byte[1][];
            int[] size = djpeg(jpeg, n, expected);
            Bitmap bitmap = decoder.decodeBitmap(jpeg, n);
            assertEquals(List2.of(size[0], size[1]), List2.of(bitmap.getWidth(), bitmap.getHeight()),
                    "1/" + n);
            assertArrayEquals(expected[0], rgbOf(bitmap), "1/" + n);
        }
    }

    @Test
    void reductionsAbove8HalveDjpegsEighthWithABoxFilter() throws Exception {
        // 1001 x 687: odd sides at every halving.
        byte[] jpeg = photo(1001, 687);
        byte[][] eighth = new byte[1][];
        int[] size = djpeg(jpeg, 8, eighth);
        byte[] expected = eighth[0];
        int w = size[0], h = size[1];
        for (int n = 16; n <= 256; n *= 2) {
            expected = halve(expected, w, h);
            w = (w + 1) / 2;
            h = (h + 1) / 2;
            Bitmap bitmap = decoder.decodeBitmap(jpeg, n);
            assertEquals(List2.of(w, h), List2.of(bitmap.getWidth(), bitmap.getHeight()), "1/" + n);
            assertArrayEquals(expected, rgbOf(bitmap), "1/" + n);
        }
    }

    // --- orientation --------------------------------------------------------------------------

    @Test
    void uprightTurnsEachOfTheEightOrientations() throws Exception {
        Bitmap reference = decoder.decodeBitmap(read("transform/upright_420.jpg"));
        for (int n = 1; n <= 8; n++) {
            byte[] jpeg = read("transform/orientation_" + n + ".jpg");
            KaDecodeOptions upright = new KaDecodeOptions().setUpright(true);
            KaImageInfo info = decoder.readInfo(jpeg, upright);
            assertEquals(n, info.getOrientation().getExifValue());
            assertEquals(n != 1, info.isTurned());
            assertEquals(List2.of(64, 48), List2.of(info.getWidth(), info.getHeight()), "orientation " + n);
            // Off by default: as stored.
            Bitmap stored = decoder.decodeBitmap(jpeg);
            assertEquals(n >= 5 ? 48 : 64, stored.getWidth());
            assertFalse(decoder.readInfo(jpeg).isTurned());
            Bitmap turned = decoder.decodeBitmap(jpeg, upright);
            assertArrayEquals(turn(stored, n), argb(turned), "orientation " + n);
            // And it is the upright scene (up to the chroma rounding of lossless turns).
            assertTrue(maxDifference(reference, turned) <= 8, "orientation " + n);
        }
    }

    @ParameterizedTest(name = "sample {0}")
    @ValueSource(ints = {2, 8, 16, 32})
    void uprightCombinesWithEveryKindOfReduction(int sampleSize) throws Exception {
        for (int n : new int[] {3, 6, 7}) {
            byte[] jpeg = read("transform/orientation_" + n + ".jpg");
            Bitmap stored = decoder.decodeBitmap(jpeg, sampleSize);
            Bitmap turned = decoder.decodeBitmap(jpeg, sample(sampleSize).setUpright(true));
            assertArrayEquals(turn(stored, n), argb(turned), "orientation " + n);
        }
    }

    static int maxDifference(Bitmap a, Bitmap b) {
        assertEquals(List2.of(a.getWidth(), a.getHeight()), List2.of(b.getWidth(), b.getHeight()));
        byte[] x = rgbOf(a), y = rgbOf(b);
        int max = 0;
        for (int i = 0; i < x.length; i++) {
            max = Math.max(max, Math.abs((x[i] & 0xFF) - (y[i] & 0xFF)));
        }
        return max;
    }

    // A quarter turn goes through a working buffer of the decoded size, which the memory
    // budget counts: the same image fits as stored, is refused upright, and fits upright again
    // once reduced. Only the header is read, so the size can be a made-up one.
    @Test
    void quarterTurnsCountTheirWorkingBufferAgainstTheBudget() throws Exception {
        byte[] jpeg = JpegBytes.withSize(read("transform/orientation_6.jpg"), 1000, 800);
        long budget = KaImageLimits.getMemoryBudget();
        KaImageLimits.setMemoryBudget(2L << 20);
        try {
            KaImageInfo stored = decoder.readInfo(jpeg, new KaDecodeOptions());
            assertEquals(List2.of(1000, 800), List2.of(stored.getWidth(), stored.getHeight()));
            assertMessage(failure(KaImageException.OUT_OF_MEMORY,
                    () -> decoder.readInfo(jpeg, new KaDecodeOptions().setUpright(true))),
                    "Out of memory!: an image of 1000x800");
            assertMessage(failure(KaImageException.OUT_OF_MEMORY,
                    () -> decoder.decodeBitmap(jpeg, new KaDecodeOptions().setUpright(true))),
                    "Out of memory!");
            KaImageInfo reduced = decoder.readInfo(jpeg,
                    new KaDecodeOptions().setSampleSize(4).setUpright(true));
            assertEquals(List2.of(200, 250), List2.of(reduced.getWidth(), reduced.getHeight()));
        } finally {
            KaImageLimits.setMemoryBudget(budget);
        }
    }

    @Test
    void orientationConstantsMatchTheTag() {
        int[][] expected = {{1, 0, 0}, {2, 0, 1}, {3, 180, 0}, {4, 180, 1}, {5, 90, 1}, {6, 90, 0},
                {7, 270, 1}, {8, 270, 0}};
        for (int[] e : expected) {
            KaOrientation o = KaOrientation.fromExif(e[0]);
            assertEquals(e[0], o.getExifValue());
            assertEquals(e[1], o.getRotationDegrees());
            assertEquals(e[2] == 1, o.isFlipped());
        }
        assertEquals(KaOrientation.NORMAL, KaOrientation.fromExif(0));
        assertEquals(KaOrientation.NORMAL, KaOrientation.fromExif(9));
    }

    // --- sources ------------------------------------------------------------------------------

    @Test
    void everySourceKindGivesTheSameInfoAndPixels() throws Exception {
        byte[] jpeg = read("transform/orientation_6.jpg");
        KaDecodeOptions options = sample(2).setUpright(true);
        KaImageInfo expected = decoder.readInfo(jpeg, options);
        byte[] pixels = rgbOf(decoder.decodeBitmap(jpeg, options));
        assertEquals(List2.of(32, 24), List2.of(expected.getWidth(), expected.getHeight()));

        // Heap and direct buffers with bytes before and after the JPEG; a view on a slice.
        byte[] padded = JpegBytes.concat(new byte[7], jpeg, new byte[5]);
        ByteBuffer heap = ByteBuffer.wrap(padded, 7, jpeg.length);
        ByteBuffer sliced = ByteBuffer.wrap(padded, 3, padded.length - 3).slice();
        sliced.position(4).limit(4 + jpeg.length);
        ByteBuffer direct = ByteBuffer.allocateDirect(padded.length).put(padded);
        direct.position(7).limit(7 + jpeg.length);
        ByteBuffer readOnly = heap.asReadOnlyBuffer();
        File file = Files.write(tmp.resolve("six.jpg"), jpeg).toFile();

        for (ByteBuffer buffer : Arrays.asList(heap, sliced, direct, readOnly)) {
            int position = buffer.position();
            assertInfoEquals(expected, decoder.readInfo(buffer, options), buffer.toString());
            assertArrayEquals(pixels, rgbOf(decoder.decodeBitmap(buffer, options)), buffer.toString());
            assertEquals(position, buffer.position());
        }
        assertInfoEquals(expected, decoder.readInfo(new ByteArrayInputStream(jpeg), options), "stream");
        assertArrayEquals(pixels, rgbOf(decoder.decodeBitmap(new ByteArrayInputStream(jpeg), options)));
        assertInfoEquals(expected, decoder.readInfo(file, options), "file");
        assertArrayEquals(pixels, rgbOf(decoder.decodeBitmap(file, options)));
    }

    static void assertInfoEquals(KaImageInfo expected, KaImageInfo actual, String what) {
        assertEquals(expected.toString(), actual.toString(), what);
    }

    // --- failures -----------------------------------------------------------------------------

    static KaImageException failure(int code, ThrowingCall call) {
        return failure("", code, call);
    }

    static KaImageException failure(String what, int code, ThrowingCall call) {
        KaImageException e = assertThrows(KaImageException.class, call::run, what);
        assertEquals(code, e.getCode(), e.getMessage());
        return e;
    }

    interface ThrowingCall {
        void run() throws Exception;
    }

    static void assertMessage(KaImageException e, String part) {
        assertTrue(e.getMessage().contains(part), e.getMessage());
    }

    @Test
    void twelveBitIsUnsupportedNotGarbage() {
        byte[] jpeg = read("decoder/codec/testorig12.jpg");
        assertMessage(failure(KaImageException.UNSUPPORTED, () -> decoder.readInfo(jpeg)),
                "12-bit sample precision");
        assertMessage(failure(KaImageException.UNSUPPORTED, () -> decoder.decodeBitmap(jpeg)),
                "12-bit sample precision");
    }

    @Test
    void damagedInputSaysWhatIsWrong() throws Exception {
        byte[] good = read("decoder/s420.jpg");
        int scan = JpegBytes.find(good, 0xDA).start;  // the SOS marker itself
        Object[][] cases = {
            {"garbage", "not a JPEG".getBytes("US-ASCII"), KaImageException.INVALID_FILE, "not a JPEG"},
            {"empty", new byte[0], KaImageException.INVALID_FILE, "not a JPEG"},
            {"SOI then junk", JpegBytes.concat(Arrays.copyOf(good, 2), new byte[40]),
                KaImageException.INVALID_FILE, "no frame header"},
            {"cut before the scan", JpegBytes.truncate(good, scan), KaImageException.INVALID_FILE,
                "ends before the first scan"},
            {"over the pixel limit", JpegBytes.withSize(good, 20000, 20000),
                KaImageException.OUT_OF_MEMORY, "Out of memory!: an image of 20000x20000"},
        };
        for (Object[] c : cases) {
            byte[] data = (byte[]) c[1];
            int code = (Integer) c[2];
            String what = (String) c[0];
            assertMessage(failure(what, code, () -> decoder.readInfo(data)), (String) c[3]);
            assertMessage(failure(what, code, () -> decoder.decodeBitmap(data, 4)), (String) c[3]);
            assertMessage(failure(what, code, () -> decoder.readInfo(ByteBuffer.allocateDirect(
                    Math.max(1, data.length)).put(data).flip(), new KaDecodeOptions())), (String) c[3]);
        }
    }

    @Test
    void aFileCutInItsScanStillDecodesAsPlatformDecodersDo() throws Exception {
        byte[] good = read("decoder/codec/testorig.jpg");
        byte[] cut = JpegBytes.truncate(good, good.length * 2 / 3);
        Bitmap bitmap = decoder.decodeBitmap(cut, 2);
        assertEquals(114, bitmap.getWidth());
    }

    @Test
    void nullArgumentsAndClosedDecoderAndUnreadableSources() throws Exception {
        KaDecodeOptions options = new KaDecodeOptions();
        byte[] jpeg = read("decoder/s420.jpg");
        assertThrows(NullPointerException.class, () -> decoder.decodeBitmap((byte[]) null));
        assertThrows(NullPointerException.class, () -> decoder.readInfo((ByteBuffer) null, options));
        assertThrows(NullPointerException.class, () -> decoder.decodeBitmap(jpeg, (KaDecodeOptions) null));
        assertThrows(NullPointerException.class, () -> decoder.readInfo((File) null, options));

        assertMessage(failure(KaImageException.READ_FAILED,
                () -> decoder.readInfo(tmp.resolve("missing.jpg").toFile(), options)), "missing.jpg");
        InputStream failing = new InputStream() {
            @Override
            public int read() throws IOException {
                throw new IOException("device gone");
            }
        };
        assertMessage(failure(KaImageException.READ_FAILED, () -> decoder.decodeBitmap(failing, options)),
                "device gone");

        decoder.close();
        assertMessage(failure(KaImageException.NOT_EXECUTE, () -> decoder.decodeBitmap(jpeg)), "closed");
        assertMessage(failure(KaImageException.NOT_EXECUTE, () -> decoder.readInfo(jpeg)), "closed");
    }

    /** Two-value lists for readable size comparisons. */
    static final class List2 {
        static java.util.List<Integer> of(int a, int b) {
            return java.util.List.of(a, b);
        }
    }
}
