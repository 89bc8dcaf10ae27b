package com.qumbra.dtw.KaImageJI.tool;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.KaColorFormat;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.nio.ByteBuffer;

/**
 * Pixel conversions between ARGB_8888 bitmaps (R, G, B, A bytes), javax.imageio images, the
 * packed layouts of {@link KaColorFormat} and NV21 frames. NV21 uses the full-range BT.601
 * matrix of JPEG, the same YCbCr the codec reads and writes.
 */
final class Pixels {
    private Pixels() {}

    /** An opaque RGB image of an ARGB_8888 bitmap's pixels. */
    static BufferedImage toImage(Bitmap bitmap) {
        int w = bitmap.getWidth();
        int h = bitmap.getHeight();
        ByteBuffer buffer = ByteBuffer.allocate(bitmap.getRowBytes() * h);
        bitmap.copyPixelsToBuffer(buffer);
        byte[] p = buffer.array();
        int[] rgb = new int[w * h];
        for (int i = 0, o = 0; i < rgb.length; i++, o += 4) {
            rgb[i] = (p[o] & 0xFF) << 16 | (p[o + 1] & 0xFF) << 8 | (p[o + 2] & 0xFF);
        }
        return fromInts(rgb, w, h);
    }

    /** A new ARGB_8888 bitmap holding the image, alpha 255. */
    static Bitmap toBitmap(BufferedImage image) {
        byte[] rgba = pack(image, KaColorFormat.RGBA8888);
        Bitmap bitmap = Bitmap.createBitmap(image.getWidth(), image.getHeight(),
                Bitmap.Config.ARGB_8888);
        bitmap.copyPixelsFromBuffer(ByteBuffer.wrap(rgba));
        return bitmap;
    }

    /** An opaque image from packed R, G, B bytes. */
    static BufferedImage fromRgb(byte[] rgb, int w, int h) {
        int[] px = new int[w * h];
        for (int i = 0, o = 0; i < px.length; i++, o += 3) {
            px[i] = (rgb[o] & 0xFF) << 16 | (rgb[o + 1] & 0xFF) << 8 | (rgb[o + 2] & 0xFF);
        }
        return fromInts(px, w, h);
    }

    /** The image's pixels in one of the packed layouts or NV21. */
    static byte[] pack(BufferedImage image, int clrFormat) {
        int w = image.getWidth();
        int h = image.getHeight();
        int[] px = image.getRGB(0, 0, w, h, null, 0, w);
        if (clrFormat == KaColorFormat.NV21) {
            return toNv21(px, w, h);
        }
        int bpp = clrFormat == KaColorFormat.GRAY8 ? 1
                : clrFormat == KaColorFormat.RGB888 || clrFormat == KaColorFormat.BGR888 ? 3 : 4;
        byte[] out = new byte[px.length * bpp];
        for (int i = 0, o = 0; i < px.length; i++, o += bpp) {
            int r = px[i] >> 16 & 0xFF;
            int g = px[i] >> 8 & 0xFF;
            int b = px[i] & 0xFF;
            switch (clrFormat) {
                case KaColorFormat.GRAY8:
                    out[o] = (byte) luma(r, g, b);
                    break;
                case KaColorFormat.RGB888:
                    out[o] = (byte) r;
                    out[o + 1] = (byte) g;
                    out[o + 2] = (byte) b;
                    break;
                case KaColorFormat.BGR888:
                    out[o] = (byte) b;
                    out[o + 1] = (byte) g;
                    out[o + 2] = (byte) r;
                    break;
                case KaColorFormat.BGRA8888:
                    out[o] = (byte) b;
                    out[o + 1] = (byte) g;
                    out[o + 2] = (byte) r;
                    out[o + 3] = (byte) 0xFF;
                    break;
                default: // RGBA8888
                    out[o] = (byte) r;
                    out[o + 1] = (byte) g;
                    out[o + 2] = (byte) b;
                    out[o + 3] = (byte) 0xFF;
                    break;
            }
        }
        return out;
    }

    /** An NV21 frame: the Y plane, then V/U pairs, each the mean of a 2 x 2 block. */
    private static byte[] toNv21(int[] px, int w, int h) {
        int cw = (w + 1) / 2;
        int ch = (h + 1) / 2;
        byte[] out = new byte[w * h + 2 * cw * ch];
        for (int i = 0; i < px.length; i++) {
            out[i] = (byte) luma(px[i] >> 16 & 0xFF, px[i] >> 8 & 0xFF, px[i] & 0xFF);
        }
        int at = w * h;
        for (int cy = 0; cy < ch; cy++) {
            for (int cx = 0; cx < cw; cx++) {
                int r = 0;
                int g = 0;
                int b = 0;
                int n = 0;
                for (int y = 2 * cy; y < Math.min(h, 2 * cy + 2); y++) {
                    for (int x = 2 * cx; x < Math.min(w, 2 * cx + 2); x++) {
                        int p = px[y * w + x];
                        r += p >> 16 & 0xFF;
                        g += p >> 8 & 0xFF;
                        b += p & 0xFF;
                        n++;
                    }
                }
                double rm = (double) r / n;
                double gm = (double) g / n;
                double bm = (double) b / n;
                out[at++] = (byte) clamp(0.5 * rm - 0.418688 * gm - 0.081312 * bm + 128);
                out[at++] = (byte) clamp(-0.168736 * rm - 0.331264 * gm + 0.5 * bm + 128);
            }
        }
        return out;
    }

    /** An opaque image of an NV21 frame. */
    static BufferedImage fromNv21(byte[] f, int w, int h) {
        int cw = (w + 1) / 2;
        int[] px = new int[w * h];
        for (int y = 0; y < h; y++) {
            int row = w * h + (y / 2) * cw * 2;
            for (int x = 0; x < w; x++) {
                double luma = f[y * w + x] & 0xFF;
                double v = (f[row + (x / 2) * 2] & 0xFF) - 128;
                double u = (f[row + (x / 2) * 2 + 1] & 0xFF) - 128;
                int r = clamp(luma + 1.402 * v);
                int g = clamp(luma - 0.344136 * u - 0.714136 * v);
                int b = clamp(luma + 1.772 * u);
                px[y * w + x] = r << 16 | g << 8 | b;
            }
        }
        return fromInts(px, w, h);
    }

    /** The image scaled down, keeping its shape, to fit {@code max} x {@code max}. */
    static BufferedImage fit(BufferedImage image, int max) {
        int w = image.getWidth();
        int h = image.getHeight();
        double s = Math.min(1.0, Math.min((double) max / w, (double) max / h));
        int tw = Math.max(1, (int) Math.round(w * s));
        int th = Math.max(1, (int) Math.round(h * s));
        BufferedImage out = new BufferedImage(tw, th, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = out.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION,
                RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        g.setRenderingHint(RenderingHints.KEY_RENDERING, RenderingHints.VALUE_RENDER_QUALITY);
        g.drawImage(image, 0, 0, tw, th, null);
        g.dispose();
        return out;
    }

    private static BufferedImage fromInts(int[] rgb, int w, int h) {
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        image.setRGB(0, 0, w, h, rgb, 0, w);
        return image;
    }

    private static int luma(int r, int g, int b) {
        return clamp(0.299 * r + 0.587 * g + 0.114 * b);
    }

    private static int clamp(double v) {
        long n = Math.round(v);
        return n < 0 ? 0 : n > 255 ? 255 : (int) n;
    }
}
