package com.qumbra.dtw.KaImageJI.desktop;

import android.graphics.Bitmap;
import java.awt.image.BufferedImage;

/**
 * Converts between the desktop stand-in {@link Bitmap} and {@link BufferedImage}, for tests
 * and tools that show or compare pixels with javax.imageio. Desktop only.
 */
public final class BitmapImages {
    private BitmapImages() {}

    /** An ARGB image with the bitmap's pixels. */
    public static BufferedImage toImage(Bitmap bitmap) {
        int w = bitmap.getWidth();
        int h = bitmap.getHeight();
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_ARGB);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                image.setRGB(x, y, bitmap.getPixel(x, y));
            }
        }
        return image;
    }

    /** A new ARGB_8888 bitmap with the image's pixels. */
    public static Bitmap toBitmap(BufferedImage image) {
        int w = image.getWidth();
        int h = image.getHeight();
        Bitmap bitmap = Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                bitmap.setPixel(x, y, image.getRGB(x, y));
            }
        }
        return bitmap;
    }

    /** An opaque RGB image from packed R, G, B bytes, rows without gaps. */
    public static BufferedImage fromRgb(byte[] rgb, int width, int height) {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0, i = 0; y < height; y++) {
            for (int x = 0; x < width; x++, i += 3) {
                image.setRGB(x, y, (rgb[i] & 0xFF) << 16 | (rgb[i + 1] & 0xFF) << 8 | (rgb[i + 2] & 0xFF));
            }
        }
        return image;
    }
}
