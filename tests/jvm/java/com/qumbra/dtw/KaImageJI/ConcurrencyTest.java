package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;
import java.util.Queue;
import java.util.Random;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * Sixteen threads, each with its own objects, run a thousand mixed operations each at the same
 * time; every output must equal what one thread alone got for the same input. The bridge keeps
 * no state and the library objects share nothing, so any difference is a data race or shared
 * state that should not be there. Each thread also replaces its objects now and then, so
 * creation and destruction overlap with work on other threads.
 */
class ConcurrencyTest {
    private static final int THREADS = 16;
    private static final int OPS_PER_THREAD = 1000;
    private static final int RENEW_EVERY = 250;

    private static final byte[] SMALL = Fixtures.reliability("small.jpg"); // 64 x 48, EXIF, thumbnail
    private static final byte[] PLAIN = Fixtures.reliability("testorig.jpg");
    private static final byte[] THUMB = Fixtures.reliability("thumb.jpg");
    private static final byte[] RGB = Fixtures.gradientRgb(64, 48);
    private static final byte[] NV21 = Fixtures.nv21Frame(33, 17);

    enum Op { DECODE, DECODE_SCALED, DECODE_RGB, ENCODE, ENCODE_BITMAP, TRANSFORM, NORMALIZE, MIRROR, EXIF_EDIT }

    /** The objects one thread owns. */
    static final class Worker implements AutoCloseable {
        CKaImageDecoder decoder;
        CKaImageEncoder encoder;
        CKaImageJPEGTransformer transformer;
        CKaImageDataTransformer mirror;
        final Bitmap full = Bitmap.createBitmap(64, 48, Bitmap.Config.ARGB_8888);
        Bitmap scaled;
        Bitmap source;

        Worker() {
            renew();
        }

        void renew() {
            close();
            decoder = new CKaImageDecoder();
            encoder = new CKaImageEncoder();
            transformer = new CKaImageJPEGTransformer();
            mirror = new CKaImageDataTransformer();
        }

        /** The output of {@code op}, in one of its variants. */
        byte[] run(Op op, int variant) {
            switch (op) {
                case DECODE:
                    return decoder.decode(SMALL, full) ? Fixtures.pixels(full) : null;
                case DECODE_SCALED: {
                    if (scaled == null) {
                        CKaImageHead head = decoder.scaledHead(SMALL);
                        scaled = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
                    }
                    return decoder.decodeScaled(SMALL, scaled) ? Fixtures.pixels(scaled) : null;
                }
                case DECODE_RGB:
                    return decoder.decodeToRgb(variant == 0 ? SMALL : PLAIN);
                case ENCODE:
                    return encoder.encode(RGB, KaColorFormat.RGB888, 64, 48,
                            variant == 0 ? 85 : 70 | CKaImageEncoder.PROGRESSIVE | CKaImageEncoder.SUBSAMP_444);
                case ENCODE_BITMAP: {
                    if (source == null) {
                        source = Bitmap.createBitmap(64, 48, Bitmap.Config.ARGB_8888);
                        assertTrue(decoder.decode(SMALL, source));
                    }
                    return encoder.encode(source, 80);
                }
                case TRANSFORM:
                    return transformer.transform(SMALL, variant == 0
                            ? CKaImageJPEGTransformer.FLIP_TOP_BOTTOM | CKaImageJPEGTransformer.PROGRESSIVE
                            : CKaImageJPEGTransformer.ROTATE_270 | CKaImageJPEGTransformer.TRIM);
                case NORMALIZE:
                    // Orientation 6: turned upright, the EXIF tag and thumbnail rewritten.
                    return transformer.normalizeOrientation(variant == 0 ? SMALL : PLAIN);
                case MIRROR:
                    return mirror.mirror(NV21, 33, 17, 1 + variant);
                case EXIF_EDIT:
                    try (CKaJpegHead from = new CKaJpegHead(SMALL); CKaJpegHead.Exif exif = from.getExif();
                            CKaJpegHead to = new CKaJpegHead(PLAIN)) {
                        if (exif == null || to.replaceExif(exif) != 0) {
                            return null;
                        }
                        if (variant == 0) {
                            to.removeExifThumbnail(exif);
                        } else if (!to.replaceExifThumbnail(exif, THUMB)) {
                            return null;
                        }
                        return to.generateWholeFile();
                    }
                default:
                    throw new AssertionError(op);
            }
        }

        @Override
        public void close() {
            for (AutoCloseable c : new AutoCloseable[] {decoder, encoder, transformer, mirror}) {
                try {
                    if (c != null) {
                        c.close();
                    }
                } catch (Exception e) {
                    throw new AssertionError(e);
                }
            }
        }
    }

    private static final int VARIANTS = 3; // mirror directions; other ops use variant % 2

    private static int variantOf(Op op, int v) {
        return op == Op.MIRROR ? v % 3 : v % 2;
    }

    @Test
    void sixteenThreadsGetWhatOneThreadGets() throws Exception {
        List<Op> ops = Arrays.asList(Op.values());
        LogCapture.start(); // the trace lines of 16,000 calls stay off stderr

        Map<Op, byte[][]> expected = new EnumMap<>(Op.class);
        try (Worker alone = new Worker()) {
            for (Op op : ops) {
                byte[][] outs = new byte[VARIANTS][];
                for (int v = 0; v < VARIANTS; v++) {
                    outs[v] = alone.run(op, variantOf(op, v));
                    assertNotNull(outs[v], op + " variant " + v + " failed on one thread");
                }
                if (op != Op.MIRROR) {
                    // Variant 0 again, after variant 1 on the same objects: nothing carries over.
                    assertArrayEquals(outs[0], outs[2], op + " changed by the call before it");
                }
                expected.put(op, outs);
            }
        }

        Queue<String> mismatches = new ConcurrentLinkedQueue<>();
        CountDownLatch start = new CountDownLatch(1);
        ExecutorService pool = Executors.newFixedThreadPool(THREADS);
        List<Future<Integer>> done = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            final int thread = t;
            done.add(pool.submit(() -> {
                Random random = new Random(thread);
                int checked = 0;
                try (Worker w = new Worker()) {
                    start.await();
                    for (int i = 0; i < OPS_PER_THREAD; i++) {
                        if (i > 0 && i % RENEW_EVERY == thread % RENEW_EVERY) {
                            w.renew();
                        }
                        Op op = ops.get(random.nextInt(ops.size()));
                        int v = variantOf(op, random.nextInt(VARIANTS));
                        byte[] out = w.run(op, v);
                        if (!Arrays.equals(expected.get(op)[v], out)) {
                            mismatches.add("thread " + thread + ", operation " + i + ": " + op + " variant " + v
                                    + (out == null ? " failed" : " gave other bytes"));
                        }
                        checked++;
                    }
                }
                return checked;
            }));
        }
        start.countDown();
        pool.shutdown();
        assertTrue(pool.awaitTermination(10, TimeUnit.MINUTES), "threads did not finish");
        int total = 0;
        for (Future<Integer> f : done) {
            total += f.get();
        }
        LogCapture.drain();

        assertEquals(THREADS * OPS_PER_THREAD, total);
        Map<String, Integer> byOp = new java.util.TreeMap<>();
        for (String m : mismatches) {
            byOp.merge(m.replaceAll(".*: (\\w+) variant.*", "$1"), 1, Integer::sum);
        }
        assertTrue(mismatches.isEmpty(),
                mismatches.size() + " outputs differ " + byOp + ", first: " + mismatches.peek());
    }
}
