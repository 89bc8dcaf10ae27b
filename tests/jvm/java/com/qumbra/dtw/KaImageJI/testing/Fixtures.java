package com.qumbra.dtw.KaImageJI.testing;

import android.graphics.Bitmap;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Random;

/** Test files under ka.testdata, and pixels and frames made in Java. */
public final class Fixtures {
    private Fixtures() {}

    /** The bytes of tests/data/reliability/{@code name}. */
    public static byte[] reliability(String name) {
        Path path = Paths.get(System.getProperty("ka.testdata"), "reliability", name);
        try {
            return Files.readAllBytes(path);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** Packed R, G, B noise: a worst case for JPEG, so its encoding is large. */
    public static byte[] noiseRgb(int width, int height, long seed) {
        byte[] rgb = new byte[width * height * 3];
        new Random(seed).nextBytes(rgb);
        return rgb;
    }

    /** A smooth R, G, B picture: small when encoded. */
    public static byte[] gradientRgb(int width, int height) {
        byte[] rgb = new byte[width * height * 3];
        for (int y = 0, i = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                rgb[i++] = (byte) (x * 255 / Math.max(1, width - 1));
                rgb[i++] = (byte) (y * 255 / Math.max(1, height - 1));
                rgb[i++] = (byte) ((x + y) * 3);
            }
        }
        return rgb;
    }

    /** An NV21 frame whose every byte differs from its neighbours, so any misplaced byte shows. */
    public static byte[] nv21Frame(int width, int height) {
        byte[] frame = new byte[(int) com.qumbra.dtw.KaImageJI.KaColorFormat.nv21FrameSize(width, height)];
        for (int i = 0; i < frame.length; i++) {
            frame[i] = (byte) (i * 31 + (i >> 8));
        }
        return frame;
    }

    /**
     * The mirror of an NV21 frame, written plainly in Java: the Y plane pixel by pixel and the
     * chroma plane pair by pair (each V, U pair moves as one).
     */
    public static byte[] mirrorNv21(byte[] src, int width, int height, int direction) {
        byte[] dst = new byte[src.length];
        boolean lr = (direction & 1) != 0;
        boolean tb = (direction & 2) != 0;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                int sx = lr ? width - 1 - x : x;
                int sy = tb ? height - 1 - y : y;
                dst[y * width + x] = src[sy * width + sx];
            }
        }
        int cw = (width + 1) / 2;
        int ch = (height + 1) / 2;
        int base = width * height;
        for (int y = 0; y < ch; y++) {
            for (int x = 0; x < cw; x++) {
                int sx = lr ? cw - 1 - x : x;
                int sy = tb ? ch - 1 - y : y;
                dst[base + 2 * (y * cw + x)] = src[base + 2 * (sy * cw + sx)];
                dst[base + 2 * (y * cw + x) + 1] = src[base + 2 * (sy * cw + sx) + 1];
            }
        }
        return dst;
    }

    /** The bitmap's pixel bytes in memory order. */
    public static byte[] pixels(Bitmap bitmap) {
        ByteBuffer bytes = ByteBuffer.allocate(bitmap.getRowBytes() * bitmap.getHeight());
        bitmap.copyPixelsToBuffer(bytes);
        return bytes.array();
    }

    /** An ARGB_8888 bitmap whose every byte is {@code fill}, to see whether anything wrote to it. */
    /** An ARGB_8888 bitmap of noise: its JPEG is large. */
    public static Bitmap noiseBitmap(int width, int height) {
        Bitmap b = Bitmap.createBitmap(width, height, Bitmap.Config.ARGB_8888);
        Random r = new Random(width * 31L + height);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                b.setPixel(x, y, 0xFF000000 | r.nextInt(0x1000000));
            }
        }
        return b;
    }

    public static Bitmap filledBitmap(int width, int height, Bitmap.Config config, byte fill) {
        Bitmap bitmap = Bitmap.createBitmap(width, height, config);
        byte[] bytes = new byte[bitmap.getRowBytes() * height];
        java.util.Arrays.fill(bytes, fill);
        bitmap.copyPixelsFromBuffer(ByteBuffer.wrap(bytes));
        return bitmap;
    }

    /** True when {@code part} occurs in {@code whole} as a run of bytes. */
    public static boolean contains(byte[] whole, byte[] part) {
        outer:
        for (int i = 0; i + part.length <= whole.length; i++) {
            for (int j = 0; j < part.length; j++) {
                if (whole[i + j] != part[j]) {
                    continue outer;
                }
            }
            return true;
        }
        return false;
    }
}
