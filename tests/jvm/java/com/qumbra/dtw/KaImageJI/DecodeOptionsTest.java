package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Exact sizes, RGB_565, inBitmap, cancellation and the log switch, through the real bridge. The
 * pixels of the exact size and RGB_565 against their definitions are the image library's tests;
 * here, what a Java caller sees.
 */
class DecodeOptionsTest {
    @TempDir
    static Path tmp;

    static byte[] photo;
    static byte[] withoutMarkers;

    @BeforeAll
    static void files() throws Exception {
        photo = RegionDecoderTest.photo(tmp, "-restart", "1");
        withoutMarkers = RegionDecoderTest.photo(tmp);
    }

    @AfterEach
    void defaultLog() {
        KaImageLog.setMinPriority(KaImageLog.EVERY_LINE);
    }

    @ParameterizedTest(name = "{0}x{1} upright {2}")
    @CsvSource({"512, 512, false", "300, 77, false", "1500, 900, false", "1, 1, false",
        "77, 300, true"})
    void outputSizeIsExactAndReadInfoSaysSo(int w, int h, boolean upright) throws Exception {
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            KaDecodeOptions o = new KaDecodeOptions().setOutputSize(w, h).setUpright(upright);
            KaImageInfo info = decoder.readInfo(photo, o);
            assertEquals(w, info.getWidth());
            assertEquals(h, info.getHeight());
            Bitmap b = decoder.decodeBitmap(photo, o);
            assertEquals(w, b.getWidth());
            assertEquals(h, b.getHeight());
            // Cleared again: the documented target-size meaning is untouched.
            o.setOutputSize(0, 5).setTargetSize(300, 200);
            assertEquals(0, o.getOutputWidth());
            assertEquals(307, decoder.readInfo(photo, o).getWidth());
        }
    }

    @Test
    void rgb565IsTheTopBitsOfTheArgbDecode() throws Exception {
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            Bitmap argb = decoder.decodeBitmap(photo, new KaDecodeOptions().setSampleSize(2));
            Bitmap rgb565 = decoder.decodeBitmap(photo, new KaDecodeOptions().setSampleSize(2)
                    .setPreferredConfig(Bitmap.Config.RGB_565));
            assertEquals(Bitmap.Config.RGB_565, rgb565.getConfig());
            assertEquals(argb.getWidth(), rgb565.getWidth());
            for (int y = 0; y < argb.getHeight(); y += 7) {
                for (int x = 0; x < argb.getWidth(); x += 3) {
                    // The stand-in stores a colour in RGB_565 by its top bits.
                    Bitmap one = Bitmap.createBitmap(1, 1, Bitmap.Config.RGB_565);
                    one.setPixel(0, 0, argb.getPixel(x, y));
                    assertEquals(one.getPixel(0, 0), rgb565.getPixel(x, y), "pixel " + x + "," + y);
                }
            }
            assertThrows(NullPointerException.class,
                    () -> new KaDecodeOptions().setPreferredConfig(null));
        }
    }

    @Test
    void inBitmapFollowsThePlatformRules() throws Exception {
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            KaDecodeOptions quarter = new KaDecodeOptions().setSampleSize(4);
            byte[] want = RegionDecoderTest.pixels(decoder.decodeBitmap(photo, quarter));
            // Large enough and mutable: reconfigured to the result, the same object returned.
            Bitmap reused = Bitmap.createBitmap(400, 300, Bitmap.Config.RGB_565);
            assertSame(reused, decoder.decodeBitmap(photo, quarter.setInBitmap(reused)));
            assertEquals(154, reused.getWidth());
            assertEquals(101, reused.getHeight());
            assertEquals(Bitmap.Config.ARGB_8888, reused.getConfig());
            assertArrayEquals(want, RegionDecoderTest.pixels(reused));
            // Reused again for RGB_565 at full size: 613 x 401 x 2 bytes fit 400 x 300 x 2? No.
            KaImageException small = assertThrows(KaImageException.class,
                    () -> decoder.decodeBitmap(photo, new KaDecodeOptions().setInBitmap(reused)));
            assertEquals(KaImageException.DESTINATION_MISMATCH, small.getCode());
            assertEquals(154, reused.getWidth(), "left as it was");
            assertFalse(reused.isRecycled());
            Bitmap fixed = reused.copy(Bitmap.Config.ARGB_8888, false);
            KaImageException immutable = assertThrows(KaImageException.class,
                    () -> decoder.decodeBitmap(photo, quarter.setInBitmap(fixed)));
            assertEquals(KaImageException.DESTINATION_MISMATCH, immutable.getCode());
        }
    }

    @Test
    void aSignalCancelledBeforeTheCallEndsItAtOnce() throws Exception {
        KaCancellationSignal signal = new KaCancellationSignal();
        assertFalse(signal.isCanceled());
        signal.cancel();
        signal.cancel();
        assertTrue(signal.isCanceled());
        assertEquals(KaImageException.CANCELLED,
                assertThrows(KaImageException.class, signal::throwIfCanceled).getCode());
        Bitmap untouched = Bitmap.createBitmap(613, 401, Bitmap.Config.ARGB_8888);
        try (CKaImageDecoder decoder = new CKaImageDecoder();
                KaRegionDecoder regions = KaRegionDecoder.newInstance(photo)) {
            KaImageException e = assertThrows(KaImageException.class, () -> decoder.decodeBitmap(
                    photo, new KaDecodeOptions().setCancellationSignal(signal).setInBitmap(untouched)));
            assertEquals(KaImageException.CANCELLED, e.getCode());
            assertEquals("cancelled", e.getMessage());
            assertEquals(0, untouched.getPixel(300, 200), "nothing was decoded");
            assertEquals(KaImageException.CANCELLED, assertThrows(KaImageException.class,
                    () -> regions.decodeRegion(0, 0, 10, 10,
                            new KaDecodeOptions().setCancellationSignal(signal))).getCode());
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            assertEquals(KaImageException.CANCELLED, assertThrows(KaImageException.class,
                    () -> KaJpegWriter.encode(untouched,
                            new KaEncodeOptions().setCancellationSignal(signal), out)).getCode());
            assertEquals(0, out.size(), "nothing written");
            assertEquals(KaImageException.CANCELLED, assertThrows(KaImageException.class,
                    () -> KaJpegTransforms.rotate(photo, 90,
                            new KaTransformOptions().setCancellationSignal(signal))).getCode());
            // Both stay usable.
            assertEquals(613, decoder.decodeBitmap(photo).getWidth());
            assertEquals(10, regions.decodeRegion(0, 0, 10, 10, null).getWidth());
        }
    }

    @ParameterizedTest(name = "cancelled at poll {0}")
    @CsvSource({"1", "2", "10"})
    void aSignalCancelledDuringTheCallEndsItThereAndLeavesNoBitmap(int poll) throws Exception {
        try (CKaImageDecoder decoder = new CKaImageDecoder();
                KaRegionDecoder regions = KaRegionDecoder.newInstance(withoutMarkers)) {
            for (int way = 0; way < 3; way++) {
                KaCancellationSignal signal = new KaCancellationSignal();
                signal.cancelAtPoll(poll);
                KaDecodeOptions o = new KaDecodeOptions().setCancellationSignal(signal);
                final int w = way;
                KaImageException e = assertThrows(KaImageException.class, () -> {
                    if (w == 0) {
                        decoder.decodeBitmap(photo, o);
                    } else if (w == 1) {
                        decoder.decodeBitmap(photo, o.setOutputSize(100, 100));
                    } else {
                        regions.decodeRegion(0, 0, 613, 401, o);
                    }
                });
                assertEquals(KaImageException.CANCELLED, e.getCode());
                assertTrue(signal.isCanceled());
            }
            assertEquals(613, regions.decodeRegion(0, 0, 613, 401, null).getWidth());
        }
    }

    @Test
    void theLogSwitchHidesLinesBelowItAndTypedCallsWriteNone() throws Exception {
        byte[] notJpeg = {1, 2, 3, 4};
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            LogCapture.start();
            decoder.decodeHead(photo);
            decoder.decodeHead(notJpeg);
            List<String> every = LogCapture.drain();
            assertTrue(every.stream().anyMatch(l -> l.startsWith("4|")), every.toString());
            assertTrue(every.stream().anyMatch(l -> l.startsWith("6|")), every.toString());

            KaImageLog.setMinPriority(6);  // Log.ERROR
            assertEquals(6, KaImageLog.getMinPriority());
            decoder.decodeHead(photo);
            decoder.decodeHead(notJpeg);
            List<String> errors = LogCapture.drain();
            assertFalse(errors.isEmpty());
            assertTrue(errors.stream().allMatch(l -> l.startsWith("6|")), errors.toString());

            KaImageLog.setMinPriority(8);  // above Log.ASSERT: nothing
            decoder.decodeHead(notJpeg);
            assertEquals(List.of(), LogCapture.drain());

            KaImageLog.setMinPriority(KaImageLog.EVERY_LINE);
            Bitmap b = decoder.decodeBitmap(photo, new KaDecodeOptions().setSampleSize(8));
            decoder.readInfo(ByteBuffer.wrap(photo), new KaDecodeOptions());
            KaJpegWriter.encode(b, new KaEncodeOptions());
            try (KaRegionDecoder regions = KaRegionDecoder.newInstance(photo)) {
                regions.decodeRegion(0, 0, 64, 64, null);
            }
            assertEquals(List.of(), LogCapture.drain(), "typed calls that succeed write nothing");
        }
    }

    @Test
    void rgb565BitmapsEncodeAsAndroidDrawsThem() throws Exception {
        Bitmap rgb565 = Bitmap.createBitmap(64, 48, Bitmap.Config.RGB_565);
        for (int y = 0; y < 48; y++) {
            for (int x = 0; x < 64; x++) {
                rgb565.setPixel(x, y, 0xFF000000 | (x * 4) << 16 | (y * 5) << 8 | 0x80);
            }
        }
        byte[] jpeg = KaJpegWriter.encode(rgb565, new KaEncodeOptions().setQuality(100)
                .setSubsampling(KaChromaSubsampling.YUV_444));
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            Bitmap back = decoder.decodeBitmap(jpeg);
            for (int y = 0; y < 48; y += 5) {
                for (int x = 0; x < 64; x += 5) {
                    int want = rgb565.getPixel(x, y), got = back.getPixel(x, y);
                    for (int shift = 0; shift < 24; shift += 8) {
                        int d = ((want >> shift) & 0xFF) - ((got >> shift) & 0xFF);
                        assertTrue(Math.abs(d) <= 4, "pixel " + x + "," + y);
                    }
                }
            }
        }
        // The classic encoder keeps refusing it, as documented.
        try (CKaImageEncoder classic = new CKaImageEncoder()) {
            assertEquals(null, classic.encode(rgb565, 90));
        }
    }
}
