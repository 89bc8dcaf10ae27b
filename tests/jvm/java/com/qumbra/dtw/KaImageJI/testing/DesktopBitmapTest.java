package com.qumbra.dtw.KaImageJI.testing;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.desktop.BitmapImages;
import java.awt.image.BufferedImage;
import java.nio.ByteBuffer;
import org.junit.jupiter.api.Test;

/** The desktop stand-ins for Android's Bitmap and libjnigraphics. */
class DesktopBitmapTest {
    private static final int SUCCESS = 0;
    private static final int BAD_PARAMETER = -1;
    private static final int FORMAT_RGBA_8888 = 1;
    private static final int FORMAT_RGB_565 = 4;

    @Test
    void infoDescribesBothConfigs() {
        assertArrayEquals(new int[] {SUCCESS, 3, 2, 12, FORMAT_RGBA_8888, 0},
                BitmapProbe.getInfo(Bitmap.createBitmap(3, 2, Bitmap.Config.ARGB_8888)));
        assertArrayEquals(new int[] {SUCCESS, 5, 1, 10, FORMAT_RGB_565, 0},
                BitmapProbe.getInfo(Bitmap.createBitmap(5, 1, Bitmap.Config.RGB_565)));
    }

    @Test
    void lockedPixelsAreRgbaBytesInMemoryOrder() {
        Bitmap bitmap = Bitmap.createBitmap(2, 1, Bitmap.Config.ARGB_8888);
        bitmap.setPixel(1, 0, 0x80112233);
        assertEquals(SUCCESS, BitmapProbe.lockAndWrite(bitmap, 0, (byte) 0x44)); // R of pixel 0
        assertEquals(1, bitmap.getLockCount());
        assertEquals(SUCCESS, BitmapProbe.unlock(bitmap));
        assertEquals(0, bitmap.getLockCount());

        ByteBuffer bytes = ByteBuffer.allocate(8);
        bitmap.copyPixelsToBuffer(bytes);
        assertArrayEquals(new byte[] {0x44, 0, 0, 0, 0x11, 0x22, 0x33, (byte) 0x80}, bytes.array());
        assertEquals(0x00440000, bitmap.getPixel(0, 0));
    }

    @Test
    void nullAndRecycledBitmapsAreRefused() {
        assertEquals(BAD_PARAMETER, BitmapProbe.getInfo(null)[0]);
        assertEquals(BAD_PARAMETER, BitmapProbe.lockAndWrite(null, -1, (byte) 0));
        assertEquals(BAD_PARAMETER, BitmapProbe.unlock(null));

        Bitmap bitmap = Bitmap.createBitmap(1, 1, Bitmap.Config.ARGB_8888);
        bitmap.recycle();
        assertTrue(bitmap.isRecycled());
        assertEquals(BAD_PARAMETER, BitmapProbe.getInfo(bitmap)[0]);
        assertEquals(BAD_PARAMETER, BitmapProbe.lockAndWrite(bitmap, -1, (byte) 0));
        assertEquals(0, bitmap.getLockCount());
    }

    @Test
    void unlockWithoutLockFails() {
        Bitmap bitmap = Bitmap.createBitmap(1, 1, Bitmap.Config.RGB_565);
        assertEquals(BAD_PARAMETER, BitmapProbe.unlock(bitmap));
        assertEquals(0, bitmap.getLockCount());
    }

    @Test
    void rgb565PixelsRoundTripAtTheirPrecision() {
        Bitmap bitmap = Bitmap.createBitmap(1, 1, Bitmap.Config.RGB_565);
        bitmap.setPixel(0, 0, 0xFFFF0000);
        assertEquals(0xFFFF0000, bitmap.getPixel(0, 0));
        bitmap.setPixel(0, 0, 0xFF00FF00);
        assertEquals(0xFF00FF00, bitmap.getPixel(0, 0));
    }

    @Test
    void bufferedImageConversionKeepsPixels() {
        Bitmap bitmap = Bitmap.createBitmap(2, 2, Bitmap.Config.ARGB_8888);
        bitmap.setPixel(0, 1, 0xFF102030);
        bitmap.setPixel(1, 0, 0x7F405060);
        BufferedImage image = BitmapImages.toImage(bitmap);
        assertEquals(0xFF102030, image.getRGB(0, 1));
        Bitmap back = BitmapImages.toBitmap(image);
        assertEquals(0x7F405060, back.getPixel(1, 0));

        ByteBuffer from = ByteBuffer.allocate(16);
        for (int i = 0; i < 16; i++) {
            from.put(i, (byte) i);
        }
        back.copyPixelsFromBuffer(from);
        assertEquals(16, from.position());
        assertEquals(0x03000102, back.getPixel(0, 0));
    }
}
