package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import com.qumbra.dtw.KaImageJI.testing.DecodeSplit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The thread count from Java, and decodes and encodes that do not depend on it. */
class KaImageThreadsTest {
    @AfterEach
    void restore() throws KaImageException {
        KaImageThreads.setThreadCount(KaImageThreads.DEFAULT);
    }

    @Test
    void setsAndReadsTheCount() throws IOException {
        KaImageThreads.setThreadCount(3);
        assertEquals(Math.min(3, allowedCpus()), KaImageThreads.getThreadCount(),
                "clamped to the CPUs this process may run on");
        KaImageThreads.setThreadCount(1);
        assertEquals(1, KaImageThreads.getThreadCount());
        KaImageException e =
                assertThrows(KaImageException.class, () -> KaImageThreads.setThreadCount(-2));
        assertEquals(KaImageException.INVALID_PARAM, e.getCode());
        assertTrue(e.getMessage().contains("-2"), e.getMessage());
        assertEquals(1, KaImageThreads.getThreadCount(), "a refused count changes nothing");
        KaImageThreads.setThreadCount(64);
        int clamped = KaImageThreads.getThreadCount();
        assertTrue(clamped >= 1 && clamped <= 64, "64 taken as " + clamped);
        KaImageThreads.setThreadCount(1000);
        assertEquals(clamped, KaImageThreads.getThreadCount(), "1000 taken as 64 is");
        KaImageThreads.setThreadCount(KaImageThreads.DEFAULT);
        int n = KaImageThreads.getThreadCount();
        assertTrue(n >= 1 && n <= 8, "default " + n);
    }

    /** CPUs of this process's affinity mask, as Linux lists them ("0-3,8"). */
    private static int allowedCpus() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (!line.startsWith("Cpus_allowed_list:")) {
                continue;
            }
            int count = 0;
            for (String range : line.substring(line.indexOf(':') + 1).trim().split(",")) {
                String[] ends = range.split("-");
                count += ends.length == 1 ? 1
                        : Integer.parseInt(ends[1]) - Integer.parseInt(ends[0]) + 1;
            }
            return count;
        }
        throw new IOException("no Cpus_allowed_list in /proc/self/status");
    }

    private static byte[] pixels(Bitmap bitmap) {
        ByteBuffer buffer = ByteBuffer.allocate(bitmap.getRowBytes() * bitmap.getHeight());
        bitmap.copyPixelsToBuffer(buffer);
        return buffer.array();
    }

    private static byte[][] decodeAll(CKaImageDecoder decoder, byte[] jpeg) {
        CKaImageHead head = decoder.decodeHead(jpeg);
        assertNotNull(head);
        Bitmap full = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
        assertTrue(decoder.decode(jpeg, full));
        CKaImageHead scaledHead = decoder.scaledHead(jpeg);
        Bitmap scaled = Bitmap.createBitmap(scaledHead.w, scaledHead.h, Bitmap.Config.ARGB_8888);
        assertTrue(decoder.decodeScaled(jpeg, scaled));
        byte[] rgb = decoder.decodeToRgb(jpeg);
        assertEquals(head.w * head.h * 3, rgb.length);
        return new byte[][] {pixels(full), pixels(scaled), rgb};
    }

    // Large enough, with a marker per row, for the decoder to split it.
    @Test
    void decodesTheSamePixelsAtEveryCount() throws IOException {
        byte[] jpeg = Files.readAllBytes(
                Path.of(System.getProperty("ka.testdata"), "strips", "large_420_row.jpg"));
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            KaImageThreads.setThreadCount(1);
            byte[][] one = decodeAll(decoder, jpeg);
            for (int threads : new int[] {2, 4, 8}) {
                KaImageThreads.setThreadCount(threads);
                byte[][] many = decodeAll(decoder, jpeg);
                assertArrayEquals(one[0], many[0], threads + " threads, bitmap");
                assertArrayEquals(one[1], many[1], threads + " threads, scaled bitmap");
                assertArrayEquals(one[2], many[2], threads + " threads, RGB bytes");
            }
        }
    }

    // Large enough, without restart markers, for the parallel entropy pass;
    // the split read back proves it ran.
    @Test
    void decodesAFileWithoutMarkersInParallelToTheSamePixels() throws IOException {
        byte[] jpeg = Files.readAllBytes(
                Path.of(System.getProperty("ka.testdata"), "parallel", "large_420_none.jpg"));
        assertEquals(0, restartInterval(jpeg));
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            KaImageThreads.setThreadCount(1);
            byte[][] one = decodeAll(decoder, jpeg);
            for (int threads : new int[] {2, 4, 8}) {
                KaImageThreads.setThreadCount(threads);
                CKaImageHead head = decoder.decodeHead(jpeg);
                Bitmap full = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
                assertTrue(decoder.decode(jpeg, full));
                int[] split = DecodeSplit.last();
                assertTrue(split[0] >= 1 && split[1] >= 2,
                        threads + " threads: " + split[0] + " chunks, " + split[1] + " strips");
                assertArrayEquals(one[0], pixels(full), threads + " threads, bitmap");
                byte[][] many = decodeAll(decoder, jpeg);
                assertArrayEquals(one[1], many[1], threads + " threads, scaled bitmap");
                assertArrayEquals(one[2], many[2], threads + " threads, RGB bytes");
            }
        }
    }

    /** The value of a JPEG's DRI segment before its first scan; 0 without one. */
    private static int restartInterval(byte[] jpeg) {
        int at = 2;
        while (at + 4 <= jpeg.length && (jpeg[at] & 0xFF) == 0xFF) {
            int marker = jpeg[at + 1] & 0xFF;
            int length = (jpeg[at + 2] & 0xFF) << 8 | (jpeg[at + 3] & 0xFF);
            if (marker == 0xDD) {
                return (jpeg[at + 4] & 0xFF) << 8 | (jpeg[at + 5] & 0xFF);
            }
            if (marker == 0xDA) {
                break;
            }
            at += 2 + length;
        }
        return 0;
    }

    /** Gradients with grain, so every block codes something. */
    private static byte[] picture(int length, int width) {
        byte[] out = new byte[length];
        int seed = 7;
        for (int i = 0; i < length; i++) {
            seed = seed * 1103515245 + 12345;
            int px = i / 4;
            out[i] = (byte) ((px % width) / 5 + (px / width) / 4 + ((seed >>> 16) & 15));
        }
        return out;
    }

    // Camera-sized, so the encoder splits it; every way of writing a baseline
    // JPEG gives the same bytes at every count, with the markers asked for:
    // none, the library's rows, an interval, or the default.
    @Test
    void encodesTheSameBytesAtEveryCountOnEveryPath(@TempDir Path dir) throws IOException {
        final int w = 1280;
        final int h = 1024;
        byte[] rgba = picture(w * h * 4, w);
        byte[] nv21 = picture(w * h * 3 / 2, w);
        Bitmap bitmap = Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
        bitmap.copyPixelsFromBuffer(ByteBuffer.wrap(rgba));
        Path file = dir.resolve("out.jpg");
        String[] ways = {"bytes", "Bitmap", "NV21", "file"};
        try (CKaImageEncoder encoder = new CKaImageEncoder();
                CKaImageDecoder decoder = new CKaImageDecoder()) {
            byte[][] one = null;
            for (int threads : new int[] {1, 2, 4, 8}) {
                KaImageThreads.setThreadCount(threads);
                assertEquals(CKaImageEncoder.OK, encoder.encodeToFile(rgba, KaColorFormat.RGBA8888,
                        w, h, file.toString(), 90 | CKaImageEncoder.SUBSAMP_444
                                | 7 << CKaImageEncoder.RESTART_INTERVAL_SHIFT));
                byte[][] outs = {
                    encoder.encode(rgba, KaColorFormat.RGBA8888, w, h, 90),
                    encoder.encode(bitmap, 95 | CKaImageEncoder.SUBSAMP_422
                            | CKaImageEncoder.RESTART_ROWS),
                    encoder.encode(nv21, KaColorFormat.NV21, w, h, 80 | CKaImageEncoder.NO_RESTART),
                    Files.readAllBytes(file),
                };
                // -1: the default, either way; -2: the library's rows, some interval.
                int[] intervals = {-1, -2, 0, 7};
                for (int i = 0; i < outs.length; i++) {
                    assertNotNull(outs[i], ways[i]);
                    if (intervals[i] == -2) {
                        assertTrue(restartInterval(outs[i]) > 0, ways[i] + ": no restart markers");
                    } else if (intervals[i] >= 0) {
                        assertEquals(intervals[i], restartInterval(outs[i]), ways[i] + ": markers");
                    }
                    if (one != null) {
                        assertArrayEquals(one[i], outs[i], ways[i] + ", " + threads + " threads");
                    }
                }
                if (one == null) {
                    one = outs;
                }
            }
            // What we write decodes to the same pixels on one thread as on four.
            KaImageThreads.setThreadCount(1);
            byte[][] alone = decodeAll(decoder, one[1]);
            KaImageThreads.setThreadCount(4);
            byte[][] split = decodeAll(decoder, one[1]);
            for (int i = 0; i < alone.length; i++) {
                assertArrayEquals(alone[i], split[i], "decode " + i + " of our own file");
            }
            byte[] progressive = encoder.encode(rgba, KaColorFormat.RGBA8888, w, h,
                    90 | CKaImageEncoder.PROGRESSIVE);
            assertNotNull(progressive);
            assertEquals(0, restartInterval(progressive), "progressive output stays as it was");
        }
    }
}
