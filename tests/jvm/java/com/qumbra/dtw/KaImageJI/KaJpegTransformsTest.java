package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.concurrent.Callable;
import org.junit.jupiter.api.Test;

/** The typed lossless transforms: the classic transformer's bytes, and failures that throw. */
class KaJpegTransformsTest {
    private static byte[] data(String dir, String name) throws IOException {
        return Files.readAllBytes(Paths.get(System.getProperty("ka.testdata"), dir, name));
    }

    private interface Transform {
        byte[] apply(byte[] jpeg) throws KaImageException;
    }

    @Test
    void eachGivesTheClassicTransformersBytes() throws Exception {
        int trim = CKaImageJPEGTransformer.TRIM;
        Object[][] cases = {
            {(Transform) j -> KaJpegTransforms.rotate(j, 90), CKaImageJPEGTransformer.ROTATE_90 | trim},
            {(Transform) j -> KaJpegTransforms.rotate(j, 180), CKaImageJPEGTransformer.ROTATE_180 | trim},
            {(Transform) j -> KaJpegTransforms.rotate(j, 270), CKaImageJPEGTransformer.ROTATE_270 | trim},
            {(Transform) j -> KaJpegTransforms.rotate(j, 0), CKaImageJPEGTransformer.NONE | trim},
            {(Transform) j -> KaJpegTransforms.flip(j, KaMirrorDirection.LEFT_RIGHT),
                CKaImageJPEGTransformer.FLIP_LEFT_RIGHT | trim},
            {(Transform) j -> KaJpegTransforms.flip(j, KaMirrorDirection.TOP_BOTTOM),
                CKaImageJPEGTransformer.FLIP_TOP_BOTTOM | trim},
            {(Transform) j -> KaJpegTransforms.flip(j, KaMirrorDirection.BOTH),
                CKaImageJPEGTransformer.ROTATE_180 | trim},
            {(Transform) KaJpegTransforms::transpose, CKaImageJPEGTransformer.TRANSPOSE | trim},
            {(Transform) KaJpegTransforms::transverse, CKaImageJPEGTransformer.TRANSVERSE | trim},
            {(Transform) KaJpegTransforms::normalizeOrientation,
                CKaImageJPEGTransformer.NORMALIZE_ORIENTATION | trim},
            {(Transform) j -> KaJpegTransforms.rotate(j, 90, new KaTransformOptions()
                    .setProgressive(true).setGrayscale(true).setDropMarkers(true)),
                CKaImageJPEGTransformer.ROTATE_90 | trim | CKaImageJPEGTransformer.PROGRESSIVE
                    | CKaImageJPEGTransformer.GRAY | CKaImageJPEGTransformer.DROP_MARKERS},
        };
        try (CKaImageJPEGTransformer classic = new CKaImageJPEGTransformer()) {
            for (String name : new String[] {"canon_40d_orientation_6.jpg", "odd_61x45.jpg"}) {
                byte[] jpeg = data("transform", name);
                for (Object[] c : cases) {
                    byte[] expected = classic.transform(jpeg, (Integer) c[1]);
                    assertArrayEquals(expected, ((Transform) c[0]).apply(jpeg), name + " " + c[1]);
                }
            }
        }
    }

    @Test
    void theProfileIsKeptUnlessMarkersAreDropped() throws Exception {
        byte[] photo = data("icc", "p3_3chunks_shuffled.jpg");
        try (CKaImageDecoder d = new CKaImageDecoder()) {
            assertArrayEquals(data("icc", "p3.icc"),
                    d.readInfo(KaJpegTransforms.rotate(photo, 90)).getIccProfile());
            assertNull(d.readInfo(KaJpegTransforms.transpose(photo,
                    new KaTransformOptions().setDropMarkers(true))).getIccProfile());
        }
    }

    private static void assertFails(int code, String text, Callable<?> call) {
        KaImageException e = assertThrows(KaImageException.class, call::call);
        assertEquals(code, e.getCode(), e.getMessage());
        assertTrue(e.getMessage().contains(text), e.getMessage());
    }

    @Test
    void failuresThrowWithACodeAndSayWhy() throws Exception {
        byte[] odd = data("transform", "odd_61x45.jpg");
        assertFails(KaImageException.INVALID_PARAM, "only 0, 90, 180 and 270",
                () -> KaJpegTransforms.rotate(odd, 45));
        assertFails(KaImageException.INVALID_PARAM, "trimming is off",
                () -> KaJpegTransforms.rotate(odd, 90, new KaTransformOptions().setTrim(false)));
        byte[] png = {(byte) 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
        assertFails(KaImageException.UNSUPPORTED, "PNG data, not a JPEG",
                () -> KaJpegTransforms.transpose(png));
        assertFails(KaImageException.INVALID_FILE, "not a JPEG",
                () -> KaJpegTransforms.flip("junk".getBytes("US-ASCII"), KaMirrorDirection.BOTH));
        assertFails(KaImageException.INVALID_FILE, "not a JPEG",
                () -> KaJpegTransforms.normalizeOrientation(new byte[0]));
        byte[] bomb = data("limits", "baseline_420_10000.jpg");
        assertFails(KaImageException.OUT_OF_MEMORY, "Out of memory!",
                () -> KaJpegTransforms.rotate(bomb, 90));
        // Sides of whole MCUs need no trimming.
        byte[] whole = KaJpegWriter.encode(android.graphics.Bitmap.createBitmap(64, 48,
                android.graphics.Bitmap.Config.ARGB_8888), new KaEncodeOptions());
        assertArrayEquals(KaJpegTransforms.rotate(whole, 90),
                KaJpegTransforms.rotate(whole, 90, new KaTransformOptions().setTrim(false)));
        assertEquals("jpeg", assertThrows(NullPointerException.class,
                () -> KaJpegTransforms.rotate(null, 90)).getMessage());
        assertEquals("direction", assertThrows(NullPointerException.class,
                () -> KaJpegTransforms.flip(odd, null)).getMessage());
        assertEquals("options", assertThrows(NullPointerException.class,
                () -> KaJpegTransforms.transverse(odd, null)).getMessage());
    }
}
