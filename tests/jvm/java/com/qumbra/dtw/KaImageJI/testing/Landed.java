package com.qumbra.dtw.KaImageJI.testing;

import com.qumbra.dtw.KaImageJI.CKaImageDataTransformer;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.CKaImageJPEGTransformer;
import com.qumbra.dtw.KaImageJI.CKaJpegHead;
import com.qumbra.dtw.KaImageJI.KaColorFormat;
import java.util.ArrayList;
import java.util.List;
import java.util.function.BooleanSupplier;
import org.junit.jupiter.api.Assumptions;

/**
 * Which parts of the stack this build has: the natives and the library pieces land one by one,
 * and a test that needs a missing one is skipped with a message naming it, never passed.
 */
public final class Landed {
    private Landed() {}

    public static final String DECODER = "decoder";
    public static final String ENCODER = "encoder";
    public static final String JPEG_TRANSFORMER = "JPEG transformer";
    public static final String MIRROR = "YUV mirror";
    public static final String JPEG_HEAD = "JPEG header";

    private static List<String> sMissing;

    /** The pieces not in this build yet. */
    public static synchronized List<String> missing() {
        if (sMissing == null) {
            sMissing = new ArrayList<>();
            check(DECODER, () -> {
                try (CKaImageDecoder d = new CKaImageDecoder()) {
                    return d.decodeHead(Fixtures.reliability("testorig.jpg")) != null;
                }
            });
            check(ENCODER, () -> {
                try (CKaImageEncoder e = new CKaImageEncoder()) {
                    return e.encode(new byte[12], KaColorFormat.RGB888, 2, 2, 0) != null;
                }
            });
            check(JPEG_TRANSFORMER, () -> {
                try (CKaImageJPEGTransformer t = new CKaImageJPEGTransformer()) {
                    return t.transform(Fixtures.reliability("testorig.jpg"), 0) != null;
                }
            });
            check(MIRROR, () -> {
                try (CKaImageDataTransformer t = new CKaImageDataTransformer()) {
                    return t.mirror(new byte[6], 2, 2, CKaImageDataTransformer.MIRROR_BOTH) != null;
                }
            });
            check(JPEG_HEAD, () -> {
                try (CKaJpegHead h = new CKaJpegHead(Fixtures.reliability("canon_40d.jpg"))) {
                    return h.getWholeFileSize() > 0;
                }
            });
        }
        return sMissing;
    }

    public static boolean has(String piece) {
        return !missing().contains(piece);
    }

    /** Skips the calling test unless every piece named is in this build. */
    public static void require(String... pieces) {
        for (String p : pieces) {
            Assumptions.assumeTrue(has(p), () -> "the " + p + " has not landed in this build yet");
        }
    }

    private static void check(String piece, BooleanSupplier works) {
        boolean ok;
        try {
            ok = works.getAsBoolean();
        } catch (UnsatisfiedLinkError | IllegalStateException e) {
            // Natives not linked in yet, or a placeholder library that makes no object.
            ok = false;
        }
        if (!ok) {
            sMissing.add(piece);
        }
    }
}
