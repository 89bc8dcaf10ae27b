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
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** The thread count from Java, and decodes that do not depend on it. */
class KaImageThreadsTest {
    @AfterEach
    void restore() throws KaImageException {
        KaImageThreads.setThreadCount(KaImageThreads.DEFAULT);
    }

    @Test
    void setsAndReadsTheCount() throws KaImageException {
        KaImageThreads.setThreadCount(3);
        assertEquals(3, KaImageThreads.getThreadCount());
        KaImageThreads.setThreadCount(1);
        assertEquals(1, KaImageThreads.getThreadCount());
        KaImageException e =
                assertThrows(KaImageException.class, () -> KaImageThreads.setThreadCount(-2));
        assertEquals(KaImageException.INVALID_PARAM, e.getCode());
        assertTrue(e.getMessage().contains("-2"), e.getMessage());
        assertEquals(1, KaImageThreads.getThreadCount(), "a refused count changes nothing");
        KaImageThreads.setThreadCount(1000);
        assertEquals(64, KaImageThreads.getThreadCount());
        KaImageThreads.setThreadCount(KaImageThreads.DEFAULT);
        int n = KaImageThreads.getThreadCount();
        assertTrue(n >= 1 && n <= 8, "default " + n);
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
}
