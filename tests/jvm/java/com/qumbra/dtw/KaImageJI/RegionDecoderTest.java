package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import android.graphics.Rect;
import com.qumbra.dtw.KaImageJI.testing.JpegBytes;
import java.io.ByteArrayInputStream;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** KaRegionDecoder through the real bridge: regions are crops of decodeBitmap, byte for byte. */
class RegionDecoderTest {
    @TempDir
    static Path tmp;

    static byte[] withMarkers;
    static byte[] withoutMarkers;

    /** A 613 x 401 photo-like picture by cjpeg, 4:2:0, with the given extra arguments. */
    static byte[] photo(Path dir, String... cjpegArgs) throws Exception {
        int width = 613, height = 401;
        Path ppm = dir.resolve("region.ppm");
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
        List<String> command = new ArrayList<>(List.of("cjpeg", "-quality", "90", "-sample", "2x2"));
        command.addAll(List.of(cjpegArgs));
        command.add(ppm.toString());
        return DecodeBitmapTest.run(command.toArray(new String[0]));
    }

    @BeforeAll
    static void files() throws Exception {
        withMarkers = photo(tmp, "-restart", "1");
        withoutMarkers = photo(tmp);
    }

    static byte[] pixels(Bitmap bitmap) {
        ByteBuffer bytes = ByteBuffer.allocate(bitmap.getByteCount());
        bitmap.copyPixelsToBuffer(bytes);
        return bytes.array();
    }

    /** Rows [y, y + h) x columns [x, x + w) of a bitmap's pixels, in memory layout. */
    static byte[] crop(Bitmap full, int x, int y, int w, int h) {
        int bpp = full.getConfig() == Bitmap.Config.RGB_565 ? 2 : 4;
        byte[] all = pixels(full);
        byte[] out = new byte[w * h * bpp];
        for (int r = 0; r < h; r++) {
            System.arraycopy(all, ((y + r) * full.getWidth() + x) * bpp, out, r * w * bpp, w * bpp);
        }
        return out;
    }

    @ParameterizedTest(name = "markers {0}, s {1}, {2}: [{3},{5}) x [{4},{6})")
    @CsvSource({
        "true, 1, ARGB_8888, 0, 0, 613, 401",
        "true, 1, ARGB_8888, 500, 300, 613, 401",
        "true, 2, RGB_565, 17, 33, 301, 257",
        "true, 4, ARGB_8888, 1, 1, 2, 2",
        "true, 8, RGB_565, 600, 390, 613, 401",
        "true, 16, ARGB_8888, 33, 65, 611, 399",
        "false, 1, ARGB_8888, 480, 280, 613, 401",
        "false, 1, RGB_565, 0, 377, 1, 401",
        "false, 3, ARGB_8888, 100, 100, 357, 229",
        "false, 8, ARGB_8888, 7, 9, 600, 15",
        "false, 32, RGB_565, 0, 0, 613, 401",
    })
    void regionIsTheCropOfTheFullDecode(boolean markers, int sample, Bitmap.Config config, int l,
            int t, int r, int b) throws Exception {
        byte[] jpeg = markers ? withMarkers : withoutMarkers;
        KaDecodeOptions options =
                new KaDecodeOptions().setSampleSize(sample).setPreferredConfig(config);
        Bitmap full;
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            full = decoder.decodeBitmap(jpeg, options);
        }
        try (KaRegionDecoder regions = KaRegionDecoder.newInstance(jpeg)) {
            // An index either way: the markers, or the entropy states at every MCU row.
            assertTrue(regions.getIndexByteCount() > 0);
            assertTrue(regions.indexedRows() > 0);
            assertTrue(regions.getNativeByteCount() >= jpeg.length);
            Bitmap region = regions.decodeRegion(l, t, r, b, options);
            int s = Integer.highestOneBit(sample);
            int x = l / s, y = t / s;
            int w = (r + s - 1) / s - x, h = (b + s - 1) / s - y;
            assertEquals(w, region.getWidth());
            assertEquals(h, region.getHeight());
            assertEquals(config, region.getConfig());
            assertArrayEquals(crop(full, x, y, w, h), pixels(region));
            // The Rect form is the same call.
            assertArrayEquals(pixels(region),
                    pixels(regions.decodeRegion(new Rect(l, t, r, b), options)));
        }
    }

    @Test
    void everySourceGivesTheSameDecoder() throws Exception {
        Path file = Files.write(tmp.resolve("markers.jpg"), withMarkers);
        ByteBuffer direct = ByteBuffer.allocateDirect(withMarkers.length + 3);
        direct.position(3);
        direct.put(withMarkers);
        direct.position(3);
        Rect rect = new Rect(100, 200, 300, 350);
        byte[] want;
        try (KaRegionDecoder fromBytes = KaRegionDecoder.newInstance(withMarkers)) {
            want = pixels(fromBytes.decodeRegion(rect, null));
        }
        List<KaRegionDecoder> others = List.of(KaRegionDecoder.newInstance(file.toFile()),
                KaRegionDecoder.newInstance(new ByteArrayInputStream(withMarkers)),
                KaRegionDecoder.newInstance(direct),
                KaRegionDecoder.newInstance(ByteBuffer.wrap(withMarkers).asReadOnlyBuffer()));
        for (KaRegionDecoder d : others) {
            try (d) {
                assertEquals(613, d.getWidth());
                assertEquals(401, d.getHeight());
                assertArrayEquals(want, pixels(d.decodeRegion(rect, null)));
            }
        }
        assertEquals(3, direct.position(), "the buffer's position does not move");
    }

    @Test
    void inBitmapIsDrawnAtItsTopLeftAndClippedWithItsSizeAndConfigKept() throws Exception {
        try (KaRegionDecoder regions = KaRegionDecoder.newInstance(withoutMarkers)) {
            Bitmap region = regions.decodeRegion(200, 100, 260, 140, null);  // 60 x 40
            // Larger: the region at the top left, the rest as it was.
            Bitmap large = CKaImageDecoderTest.filled(100, 50, Bitmap.Config.ARGB_8888, 0x11223344);
            assertSame(large, regions.decodeRegion(200, 100, 260, 140,
                    new KaDecodeOptions().setInBitmap(large)
                            .setPreferredConfig(Bitmap.Config.RGB_565)));
            assertEquals(100, large.getWidth());
            assertEquals(Bitmap.Config.ARGB_8888, large.getConfig());
            assertArrayEquals(pixels(region), crop(large, 0, 0, 60, 40));
            assertEquals(0x11223344, large.getPixel(60, 0));
            assertEquals(0x11223344, large.getPixel(0, 40));
            // Smaller, and RGB_565: clipped, in the bitmap's config.
            Bitmap small = Bitmap.createBitmap(25, 10, Bitmap.Config.RGB_565);
            regions.decodeRegion(200, 100, 260, 140, new KaDecodeOptions().setInBitmap(small));
            Bitmap region565 = regions.decodeRegion(200, 100, 260, 140,
                    new KaDecodeOptions().setPreferredConfig(Bitmap.Config.RGB_565));
            assertArrayEquals(crop(region565, 0, 0, 25, 10), pixels(small));
            // Not mutable: refused, untouched.
            Bitmap fixed = large.copy(Bitmap.Config.ARGB_8888, false);
            KaImageException e = assertThrows(KaImageException.class, () -> regions.decodeRegion(
                    0, 0, 10, 10, new KaDecodeOptions().setInBitmap(fixed)));
            assertEquals(KaImageException.DESTINATION_MISMATCH, e.getCode());
            assertEquals(0x11223344, fixed.getPixel(99, 49));
        }
    }

    @Test
    void hostileRectanglesAndAClosedDecoderThrowWithCodes() throws Exception {
        KaRegionDecoder regions = KaRegionDecoder.newInstance(withMarkers);
        int[][] bad = {
            {-1, 0, 10, 10}, {0, -1, 10, 10}, {10, 0, 10, 10}, {0, 10, 10, 10}, {20, 0, 10, 10},
            {0, 0, 614, 401}, {0, 0, 613, 402}, {613, 0, 614, 1},
            {Integer.MIN_VALUE, 0, 1, 1}, {0, 0, Integer.MAX_VALUE, 1}, {0, 0, 1, Integer.MAX_VALUE},
        };
        for (int[] r : bad) {
            assertThrows(IllegalArgumentException.class,
                    () -> regions.decodeRegion(r[0], r[1], r[2], r[3], null));
        }
        assertThrows(NullPointerException.class, () -> regions.decodeRegion(null, null));
        regions.close();
        regions.close();
        assertTrue(regions.isClosed());
        assertEquals(0, regions.getNativeByteCount());
        KaImageException e = assertThrows(KaImageException.class,
                () -> regions.decodeRegion(0, 0, 1, 1, null));
        assertEquals(KaImageException.NOT_EXECUTE, e.getCode());
        assertEquals(KaImageException.INVALID_FILE, assertThrows(KaImageException.class,
                () -> KaRegionDecoder.newInstance(new byte[] {1, 2, 3})).getCode());
        assertEquals(KaImageException.INVALID_FILE, assertThrows(KaImageException.class,
                () -> KaRegionDecoder.newInstance(new byte[0])).getCode());
    }

    @Test
    void manyThreadsDecodeRegionsOfOneDecoderWhileItCloses() throws Exception {
        KaRegionDecoder regions = KaRegionDecoder.newInstance(withoutMarkers);
        byte[] want = pixels(regions.decodeRegion(300, 200, 420, 300, null));
        ExecutorService pool = Executors.newFixedThreadPool(6);
        try {
            List<Future<?>> runs = new ArrayList<>();
            for (int i = 0; i < 6; i++) {
                runs.add(pool.submit(() -> {
                    for (int k = 0; k < 30; k++) {
                        try {
                            assertArrayEquals(want, pixels(regions.decodeRegion(300, 200, 420, 300,
                                    null)));
                        } catch (KaImageException e) {
                            assertEquals(KaImageException.NOT_EXECUTE, e.getCode());
                        }
                    }
                    return null;
                }));
            }
            Thread.sleep(20);
            regions.close();
            for (Future<?> run : runs) {
                run.get(60, TimeUnit.SECONDS);
            }
        } finally {
            pool.shutdownNow();
        }
        assertNotEquals(0, want.length);
    }
}
