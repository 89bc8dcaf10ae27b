package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import com.qumbra.dtw.KaImageJI.testing.JpegBytes;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileDescriptor;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.LinkedHashMap;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

/**
 * Failures a caller can act on: another image format named with code 7, a refusal as too large
 * that says which limit, and a null argument named by its NullPointerException.
 */
class ActionableFailureTest {
    private static byte[] bytes(String s, int padTo) {
        byte[] b = s.getBytes(StandardCharsets.ISO_8859_1);
        byte[] out = new byte[Math.max(padTo, b.length)];
        System.arraycopy(b, 0, out, 0, b.length);
        return out;
    }

    // The first bytes each format's files start with, padded with zeros.
    private static Map<String, byte[]> otherFormats() {
        Map<String, byte[]> m = new LinkedHashMap<>();
        m.put("PNG", bytes("\u0089PNG\r\n\u001a\n\0\0\0\rIHDR", 64));
        m.put("GIF", bytes("GIF89a\u0010\0\u0010\0", 64));
        m.put("WebP", bytes("RIFF\u0030\0\0\0WEBPVP8 ", 64));
        m.put("HEIF", bytes("\0\0\0\u0018ftypheic\0\0\0\0mif1heic", 64));
        return m;
    }

    @Test
    void anotherImageFormatGivenToAJpegCallFailsWith7NamingIt() throws Exception {
        Bitmap bitmap = Bitmap.createBitmap(8, 8, Bitmap.Config.ARGB_8888);
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            for (Map.Entry<String, byte[]> e : otherFormats().entrySet()) {
                byte[] data = e.getValue();
                ByteBuffer direct = ByteBuffer.allocateDirect(data.length).put(data);
                direct.flip();
                Map<String, Executable> calls = new LinkedHashMap<>();
                calls.put("readInfo", () -> decoder.readInfo(data));
                calls.put("decodeBitmap", () -> decoder.decodeBitmap(data));
                calls.put("decodeBitmap(direct)", () -> decoder.decodeBitmap(direct, new KaDecodeOptions()));
                calls.put("KaExif.read", () -> KaExif.read(data));
                calls.put("KaExif.saveTo", () -> new KaExif().saveTo(data));
                calls.put("EXIF source", () -> KaJpegWriter.encode(bitmap,
                        new KaEncodeOptions().setExifSource(data, false)));
                for (Map.Entry<String, Executable> c : calls.entrySet()) {
                    String what = e.getKey() + " to " + c.getKey();
                    KaImageException x = assertThrows(KaImageException.class, c.getValue(), what);
                    assertEquals(KaImageException.UNSUPPORTED, x.getCode(), what + ": " + x.getMessage());
                    assertTrue(x.getMessage().contains(e.getKey() + " data, not a JPEG"), x.getMessage());
                }
            }
            // Bytes of no known format stay "not a JPEG".
            KaImageException x = assertThrows(KaImageException.class,
                    () -> decoder.readInfo(bytes("BM6", 64)));
            assertEquals(KaImageException.INVALID_FILE, x.getCode());
        }
    }

    @Test
    void aRefusalAsTooLargeSaysWhichLimit() throws Exception {
        byte[] bomb = Files.readAllBytes(Paths.get(System.getProperty("ka.testdata"), "limits",
                "baseline_420_10000.jpg"));
        byte[] good = Fixtures.reliability("testorig.jpg");  // 227 x 149
        long budget = KaImageLimits.getMemoryBudget();
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            KaImageException x = assertThrows(KaImageException.class, () -> decoder.decodeBitmap(bomb));
            assertEquals(KaImageException.OUT_OF_MEMORY, x.getCode());
            assertTrue(x.getMessage().contains("10000x10000 pixels in a file far too small to hold it:"
                    + " refused as a decompression bomb"), x.getMessage());
            x = assertThrows(KaImageException.class,
                    () -> decoder.readInfo(JpegBytes.withSize(good, 20000, 20000)));
            assertTrue(x.getMessage().contains("20000x20000 pixels is over the pixel limit of"
                    + " 100000000 pixels"), x.getMessage());
            KaImageLimits.setMaxPixels(10_000);
            x = assertThrows(KaImageException.class, () -> decoder.decodeBitmap(good));
            assertTrue(x.getMessage().contains("227x149 pixels is over the pixel limit of 10000"),
                    x.getMessage());
            KaImageLimits.setMaxPixels(KaImageLimits.MAX_PIXELS);
            KaImageLimits.setMemoryBudget(KaImageLimits.MIN_MEMORY_BUDGET);
            byte[] large = KaJpegWriter.encode(Bitmap.createBitmap(1200, 1000, Bitmap.Config.ARGB_8888),
                    new KaEncodeOptions().setProgressive(true));
            x = assertThrows(KaImageException.class, () -> decoder.decodeBitmap(large));
            assertTrue(x.getMessage().contains("1200x1000 pixels would pass the memory budget of 1 MB"),
                    x.getMessage());
        } finally {
            KaImageLimits.setMaxPixels(KaImageLimits.MAX_PIXELS);
            KaImageLimits.setMemoryBudget(budget);
        }
    }

    @Test
    void aNullArgumentThrowsNullPointerExceptionNamingIt() throws Exception {
        byte[] jpeg = Fixtures.reliability("small.jpg");
        Bitmap bitmap = Bitmap.createBitmap(8, 8, Bitmap.Config.ARGB_8888);
        KaEncodeOptions options = new KaEncodeOptions();
        KaExif exif = new KaExif();
        byte[] nv21 = Fixtures.nv21Frame(8, 8);
        OutputStream out = new ByteArrayOutputStream();
        KaYuvPlane plane = new KaYuvPlane(ByteBuffer.allocateDirect(64), 8, 1);
        Map<String, Executable> calls = new LinkedHashMap<>();
        try (CKaImageDecoder d = new CKaImageDecoder()) {
            calls.put("jpeg", () -> d.decodeBitmap((byte[]) null));
            calls.put("jpeg ", () -> d.readInfo((InputStream) null, new KaDecodeOptions()));
            calls.put("options", () -> d.readInfo(jpeg, null));
            calls.put(" jpeg", () -> d.decodeBitmap((File) null, new KaDecodeOptions()));
            calls.put("jpeg  ", () -> KaExif.read(null));
            calls.put("  jpeg", () -> exif.saveTo(null));
            calls.put("tag", () -> exif.setAttribute(null, "x"));
            calls.put("bitmap", () -> KaJpegWriter.encode(null, options));
            calls.put(" options", () -> KaJpegWriter.encode(bitmap, null));
            calls.put("out", () -> KaJpegWriter.encode(bitmap, options, (OutputStream) null));
            calls.put("fd", () -> KaJpegWriter.encode(bitmap, options, (FileDescriptor) null));
            calls.put("   jpeg", () -> KaJpegWriter.write(null, out));
            calls.put("nv21", () -> KaCameraFrames.encodeNv21(null, 8, 8, options));
            calls.put("  options", () -> KaCameraFrames.encodeNv21(nv21, 8, 8, null));
            calls.put("u", () -> KaCameraFrames.encodeYuv420(8, 8, plane, null, plane, options));
            calls.put("dst", () -> KaCameraFrames.rotateNv21(nv21, 8, 8, 90, null));
            calls.put("direction", () -> KaCameraFrames.mirrorNv21(nv21, 8, 8, null, new byte[nv21.length]));
            for (Map.Entry<String, Executable> c : calls.entrySet()) {
                NullPointerException e = assertThrows(NullPointerException.class, c.getValue(), c.getKey());
                assertEquals(c.getKey().trim(), e.getMessage());
            }
        }
    }
}
