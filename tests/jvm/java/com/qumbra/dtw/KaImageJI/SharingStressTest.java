package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.EnumMap;
import java.util.List;
import java.util.Map;
import java.util.Queue;
import java.util.Random;
import java.util.TreeMap;
import java.time.Duration;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestReporter;
import org.junit.jupiter.api.io.TempDir;

/**
 * Objects shared as a hostile app would share them: one object of every class used by sixteen
 * threads at once; every class closed while other threads are in its calls; EXIF blocks used by
 * other headers while their own header is closed. Every result must be the one a single thread
 * gets, or the class's documented failure once the object is closed (null, false, result code 1
 * or 2, {@link IllegalStateException} from the header), and the process must live.
 */
class SharingStressTest {
    // -Dka.stress.scale=N runs N times the calls and rounds (a long run, or one under ASan).
    private static final int SCALE = Math.max(1, Integer.getInteger("ka.stress.scale", 1));
    private static final int THREADS = 16;
    private static final int SHARED_OPS_PER_THREAD = 600 * SCALE;
    private static final int CLOSE_ROUNDS = 1500 * SCALE;
    private static final int CLOSE_WORKERS = 4;
    private static final int OPS_PER_ROUND = 4;
    private static final int CROSS_ROUNDS = 1500 * SCALE;

    private static final byte[] SMALL = Fixtures.reliability("small.jpg"); // 64 x 48, EXIF, thumbnail
    private static final byte[] PLAIN = Fixtures.reliability("testorig.jpg");
    private static final byte[] THUMB = Fixtures.reliability("thumb.jpg");
    private static final byte[] RGB = Fixtures.gradientRgb(64, 48);
    private static final byte[] NV21 = Fixtures.nv21Frame(33, 17);

    @TempDir
    static Path sDir;

    /** What one call gives, or null for the class's documented failure. */
    enum Op {
        DECODE_HEAD, DECODE, DECODE_SCALED, DECODE_RGB,
        ENCODE, ENCODE_BITMAP, ENCODE_FILE,
        TRANSFORM, NORMALIZE,
        MIRROR,
        HEAD_THUMBNAIL, HEAD_FILE, HEAD_EXIF,
        EXIF_REPLACE, EXIF_THUMBNAIL, EXIF_REMOVE
    }

    /** The shared objects: one of each class, and a block of the header. */
    static final class Objects {
        final CKaImageDecoder decoder = new CKaImageDecoder();
        final CKaImageEncoder encoder = new CKaImageEncoder();
        final CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer();
        final CKaImageDataTransformer mirror = new CKaImageDataTransformer();
        final CKaJpegHead head = new CKaJpegHead(SMALL);
        final CKaJpegHead.Exif exif = head.getExif();

        List<AutoCloseable> all() {
            return Arrays.asList(decoder, encoder, transformer, mirror, head, exif);
        }
    }

    /** What each thread has to itself: its bitmaps and its file. */
    static final class Own {
        final Bitmap full = Bitmap.createBitmap(64, 48, Bitmap.Config.ARGB_8888);
        final Bitmap scaled = Bitmap.createBitmap(32, 24, Bitmap.Config.ARGB_8888);
        final Bitmap source;
        final Path file;

        Own(int id) {
            source = Bitmap.createBitmap(64, 48, Bitmap.Config.ARGB_8888);
            source.copyPixelsFromBuffer(java.nio.ByteBuffer.wrap(sSourcePixels));
            file = sDir.resolve("out-" + id + ".jpg");
        }
    }

    private static byte[] sSourcePixels;
    private static byte[] sPlainRegenerated;
    private static final Map<Op, byte[]> EXPECTED = new EnumMap<>(Op.class);

    @BeforeAll
    static void expectedOnOneThread() {
        LogCapture.start(); // the lines of many thousand calls stay off stderr
        try (CKaImageDecoder decoder = new CKaImageDecoder(); CKaJpegHead plain = new CKaJpegHead(PLAIN)) {
            Bitmap source = Bitmap.createBitmap(64, 48, Bitmap.Config.ARGB_8888);
            assertTrue(decoder.decode(SMALL, source));
            sSourcePixels = Fixtures.pixels(source);
            sPlainRegenerated = plain.generateWholeFile();
            CKaImageHead scaled = decoder.scaledHead(SMALL);
            assertEquals(32, scaled.w);
            assertEquals(24, scaled.h);
        }
        Objects alone = new Objects();
        Own own = new Own(-1);
        for (Op op : Op.values()) {
            byte[] out = run(op, alone, own);
            assertNotNull(out, op + " failed on one thread");
            assertArrayEquals(out, run(op, alone, own), op + " changed by the call before it");
            EXPECTED.put(op, out);
        }
        close(alone.all());
        for (Op op : Op.values()) {
            assertNull(run(op, alone, own), op + " on closed objects");
        }
        LogCapture.drain();
    }

    /** The result of {@code op}; null for a documented failure; a mismatch goes to the queue. */
    private static byte[] run(Op op, Objects o, Own own) {
        switch (op) {
            case DECODE_HEAD: {
                CKaImageHead head = o.decoder.decodeHead(SMALL);
                return head == null ? null : (head.w + "x" + head.h).getBytes();
            }
            case DECODE:
                return o.decoder.decode(SMALL, own.full) ? Fixtures.pixels(own.full) : null;
            case DECODE_SCALED:
                return o.decoder.decodeScaled(SMALL, own.scaled) ? Fixtures.pixels(own.scaled) : null;
            case DECODE_RGB:
                return o.decoder.decodeToRgb(SMALL);
            case ENCODE:
                return o.encoder.encode(RGB, KaColorFormat.RGB888, 64, 48,
                        70 | CKaImageEncoder.PROGRESSIVE | CKaImageEncoder.SUBSAMP_444);
            case ENCODE_BITMAP:
                return o.encoder.encode(own.source, 80);
            case ENCODE_FILE: {
                int rc = o.encoder.encodeToFile(RGB, KaColorFormat.RGB888, 64, 48, own.file.toString(), 85);
                if (rc == CKaImageEncoder.NOT_EXECUTE) {
                    return null;
                }
                try {
                    return rc == 0 ? Files.readAllBytes(own.file) : ("code " + rc).getBytes();
                } catch (IOException e) {
                    throw new UncheckedIOException(e);
                }
            }
            case TRANSFORM:
                return o.transformer.transform(SMALL, CKaImageJPEGTransformer.ROTATE_270
                        | CKaImageJPEGTransformer.TRIM | CKaImageJPEGTransformer.PROGRESSIVE);
            case NORMALIZE:
                return o.transformer.normalizeOrientation(SMALL);
            case MIRROR:
                return o.mirror.mirror(NV21, 33, 17, CKaImageDataTransformer.MIRROR_BOTH);
            case HEAD_THUMBNAIL:
                return header(() -> o.head.getExifThumbnail());
            case HEAD_FILE:
                return header(() -> o.head.generateWholeFile());
            case HEAD_EXIF:
                return header(() -> {
                    try (CKaJpegHead.Exif mine = o.head.getExif(); CKaJpegHead to = new CKaJpegHead(PLAIN)) {
                        return editOf(to, to.replaceExif(mine) == 0);
                    }
                });
            case EXIF_REPLACE:
                try (CKaJpegHead to = new CKaJpegHead(PLAIN)) {
                    return editOf(to, codeOrFailure(to.replaceExif(o.exif)));
                }
            case EXIF_THUMBNAIL:
                try (CKaJpegHead to = new CKaJpegHead(PLAIN)) {
                    return editOf(to, to.replaceExifThumbnail(o.exif, THUMB));
                }
            case EXIF_REMOVE:
                try (CKaJpegHead to = new CKaJpegHead(PLAIN)) {
                    return editOf(to, codeOrFailure(to.removeExifThumbnail(o.exif)));
                }
            default:
                throw new AssertionError(op);
        }
    }

    interface HeaderCall {
        byte[] run();
    }

    /** A header's call; closed, it throws IllegalStateException, its documented failure. */
    private static byte[] header(HeaderCall call) {
        try {
            return call.run();
        } catch (IllegalStateException closed) {
            return null;
        }
    }

    // Code 2 is what a closed block gives; any other failing code is a wrong result.
    private static boolean codeOrFailure(int rc) {
        if (rc != 0 && rc != 2) {
            throw new AssertionError("result code " + rc);
        }
        return rc == 0;
    }

    /** The edited file after a success; after a refusal, the file must be as it was. */
    private static byte[] editOf(CKaJpegHead to, boolean done) {
        byte[] file = to.generateWholeFile();
        if (done) {
            return file;
        }
        if (!Arrays.equals(sPlainRegenerated, file)) {
            throw new AssertionError("a refused edit changed the file");
        }
        return null;
    }

    private static String describe(Op op, byte[] out, Throwable error) {
        if (error != null) {
            return op + " threw " + error;
        }
        return op + (out == null ? " failed" : " gave other bytes");
    }

    private static void close(List<AutoCloseable> objects) {
        for (AutoCloseable c : objects) {
            try {
                if (c != null) {
                    c.close();
                }
            } catch (Exception e) {
                throw new AssertionError(e);
            }
        }
    }

    private static String summary(Queue<String> mismatches) {
        Map<String, Integer> byKind = new TreeMap<>();
        for (String m : mismatches) {
            byKind.merge(m.replaceAll("^[^:]*: ", ""), 1, Integer::sum);
        }
        return mismatches.size() + " wrong results " + byKind + ", first: " + mismatches.peek();
    }

    private static void joinAll(List<Thread> threads) throws InterruptedException {
        for (Thread t : threads) {
            t.join(TimeUnit.MINUTES.toMillis(5));
            assertFalse(t.isAlive(), t.getName() + " never finished: a deadlock?");
        }
    }

    @Test
    void sixteenThreadsSharingOneObjectOfEveryClassGetWhatOneThreadGets(TestReporter reporter) throws Exception {
        Objects shared = new Objects();
        Queue<String> mismatches = new ConcurrentLinkedQueue<>();
        CyclicBarrier start = new CyclicBarrier(THREADS);
        List<Thread> threads = new ArrayList<>();
        AtomicInteger calls = new AtomicInteger();
        Op[] ops = Op.values();
        for (int t = 0; t < THREADS; t++) {
            final int id = t;
            threads.add(new Thread(() -> {
                Own own = new Own(id);
                Random random = new Random(id);
                try {
                    start.await();
                } catch (Exception e) {
                    throw new AssertionError(e);
                }
                for (int i = 0; i < SHARED_OPS_PER_THREAD; i++) {
                    Op op = ops[random.nextInt(ops.length)];
                    byte[] out = null;
                    Throwable error = null;
                    try {
                        out = run(op, shared, own);
                    } catch (Throwable e) {
                        error = e;
                    }
                    if (error != null || !Arrays.equals(EXPECTED.get(op), out)) {
                        mismatches.add("thread " + id + ": " + describe(op, out, error));
                    }
                    calls.incrementAndGet();
                }
            }, "shared-" + t));
        }
        threads.forEach(Thread::start);
        joinAll(threads);
        close(shared.all());
        LogCapture.drain();
        reporter.publishEntry("calls", String.valueOf(calls.get()));
        assertEquals(THREADS * SHARED_OPS_PER_THREAD, calls.get());
        assertTrue(mismatches.isEmpty(), summary(mismatches));
    }

    /** Rounds of fresh objects, worked on by a few threads while the main thread closes them. */
    @Test
    void closingEveryClassDuringItsCallsGivesTheResultOrTheDocumentedFailure(TestReporter reporter)
            throws Exception {
        Queue<String> mismatches = new ConcurrentLinkedQueue<>();
        CyclicBarrier barrier = new CyclicBarrier(CLOSE_WORKERS + 1);
        Objects[] round = new Objects[1];
        AtomicInteger failures = new AtomicInteger();
        AtomicInteger successes = new AtomicInteger();
        Op[] ops = Op.values();
        List<Thread> workers = new ArrayList<>();
        for (int t = 0; t < CLOSE_WORKERS; t++) {
            final int id = t;
            workers.add(new Thread(() -> {
                Own own = new Own(100 + id);
                Random random = new Random(1000 + id);
                try {
                    for (int r = 0; r < CLOSE_ROUNDS; r++) {
                        barrier.await();
                        Objects o = round[0];
                        for (int i = 0; i < OPS_PER_ROUND; i++) {
                            Op op = ops[random.nextInt(ops.length)];
                            byte[] out = null;
                            Throwable error = null;
                            try {
                                out = run(op, o, own);
                            } catch (Throwable e) {
                                error = e;
                            }
                            if (error == null && out == null) {
                                failures.incrementAndGet();
                            } else if (error == null && Arrays.equals(EXPECTED.get(op), out)) {
                                successes.incrementAndGet();
                            } else {
                                mismatches.add("round " + r + ": " + describe(op, out, error));
                            }
                        }
                        barrier.await();
                    }
                } catch (Exception e) {
                    throw new AssertionError(e);
                }
            }, "close-worker-" + t));
        }
        workers.forEach(Thread::start);
        Random random = new Random(7);
        for (int r = 0; r < CLOSE_ROUNDS; r++) {
            Objects o = new Objects();
            round[0] = o;
            barrier.await();
            // Now, or after some of the calls: a few hundred microseconds at most.
            long until = System.nanoTime() + random.nextInt(400_000);
            while (System.nanoTime() < until) {
                Thread.onSpinWait();
            }
            List<AutoCloseable> order = new ArrayList<>(o.all());
            Collections.shuffle(order, random);
            close(order);
            barrier.await();
            if (r % 64 == 0) {
                LogCapture.drain();
            }
        }
        joinAll(workers);
        LogCapture.drain();
        reporter.publishEntry("rounds " + CLOSE_ROUNDS, "failures " + failures + ", successes " + successes);
        assertTrue(mismatches.isEmpty(), summary(mismatches));
        // Both outcomes were seen often, or the rounds did not test closing during calls.
        assertTrue(failures.get() > CLOSE_ROUNDS / 10, "failures " + failures + ", successes " + successes);
        assertTrue(successes.get() > CLOSE_ROUNDS / 10, "failures " + failures + ", successes " + successes);
    }

    /**
     * Two headers each take the other's block while the blocks and the headers are closed from a
     * third thread: no deadlock, no freed block used, and only 0, 2 or IllegalStateException.
     */
    @Test
    void blocksUsedAcrossHeadersWhileTheirHeadersCloseAreValidOrRefused(TestReporter reporter) throws Exception {
        Queue<String> mismatches = new ConcurrentLinkedQueue<>();
        CyclicBarrier barrier = new CyclicBarrier(3);
        CKaJpegHead[] heads = new CKaJpegHead[2];
        CKaJpegHead.Exif[] blocks = new CKaJpegHead.Exif[2];
        AtomicInteger refused = new AtomicInteger();
        List<Thread> workers = new ArrayList<>();
        for (int t = 0; t < 2; t++) {
            final int self = t;
            workers.add(new Thread(() -> {
                try {
                    for (int r = 0; r < CROSS_ROUNDS; r++) {
                        barrier.await();
                        CKaJpegHead mine = heads[self];
                        CKaJpegHead.Exif theirs = blocks[1 - self];
                        for (int i = 0; i < 3; i++) {
                            try {
                                int rc = i == 1 ? mine.removeExifThumbnail(theirs) : mine.replaceExif(theirs);
                                if (rc == 2) {
                                    refused.incrementAndGet();
                                } else if (rc != 0) {
                                    mismatches.add("round " + r + ": code " + rc);
                                }
                            } catch (IllegalStateException closed) {
                                refused.incrementAndGet();
                            }
                        }
                        barrier.await();
                    }
                } catch (Exception e) {
                    throw new AssertionError(e);
                }
            }, "cross-" + t));
        }
        workers.forEach(Thread::start);
        Random random = new Random(11);
        for (int r = 0; r < CROSS_ROUNDS; r++) {
            for (int i = 0; i < 2; i++) {
                heads[i] = new CKaJpegHead(SMALL);
                blocks[i] = heads[i].getExif();
            }
            barrier.await();
            long until = System.nanoTime() + random.nextInt(100_000);
            while (System.nanoTime() < until) {
                Thread.onSpinWait();
            }
            List<AutoCloseable> order = new ArrayList<>(Arrays.asList(heads[0], heads[1], blocks[0], blocks[1]));
            Collections.shuffle(order, random);
            close(order);
            barrier.await();
        }
        joinAll(workers);
        reporter.publishEntry("rounds " + CROSS_ROUNDS, "refused " + refused);
        assertTrue(mismatches.isEmpty(), summary(mismatches));
        assertTrue(refused.get() > 0, "no call came after a close");
    }

    @Test
    void aBlockOutlivingItsHeaderIsRefusedWithCode2() {
        CKaJpegHead from = new CKaJpegHead(SMALL);
        CKaJpegHead.Exif exif = from.getExif();
        try (CKaJpegHead to = new CKaJpegHead(PLAIN)) {
            assertEquals(0, to.replaceExif(exif));
            from.close();
            assertEquals(2, to.replaceExif(exif));
            assertEquals(2, to.removeExifThumbnail(exif));
            assertFalse(to.replaceExifThumbnail(exif, THUMB));
            exif.close(); // after its header: nothing more to give back
            assertEquals(2, to.replaceExif(exif));
        }
    }

    /**
     * close() of a header's blocks, and of the header, while another thread's call on that
     * header is parked inside it (holding its call lock): every close returns with the call
     * still parked, the call then ends normally, and the closed blocks are given back, so the
     * header lends as many again under a budget that only a few fit in.
     */
    @Test
    void closeReturnsWhileAnotherThreadsCallOnTheHeaderIsStillRunning() throws Exception {
        String[] cases = {"its blocks", "its blocks, then the header", "the header"};
        long budget = KaImageLimits.getMemoryBudget();
        KaImageLimits.setMemoryBudget(KaImageLimits.MIN_MEMORY_BUDGET);
        try {
            for (String what : cases) {
                CKaJpegHead head = new CKaJpegHead(SMALL);
                int expected = head.getWholeFileSize();
                List<CKaJpegHead.Exif> blocks = lendAll(head);
                assertTrue(blocks.size() > 1, what + ": the budget lends " + blocks.size());

                CountDownLatch inCall = new CountDownLatch(1);
                CountDownLatch resume = new CountDownLatch(1);
                AtomicReference<Object> result = new AtomicReference<>();
                Thread caller = new Thread(() -> {
                    try {
                        result.set(head.getWholeFileSize());
                    } catch (RuntimeException e) {
                        result.set(e);
                    }
                }, "parked");
                CKaJpegHead.sInCallHook = () -> {
                    if (Thread.currentThread() == caller) {
                        inCall.countDown();
                        awaitQuietly(resume);
                    }
                };
                try {
                    caller.start();
                    inCall.await();
                    // The bound only turns a wait for the lock into a failure, not a hang.
                    assertTimeoutPreemptively(Duration.ofMinutes(1), () -> {
                        if (!what.equals("the header")) {
                            blocks.forEach(CKaJpegHead.Exif::close);
                        }
                        if (!what.equals("its blocks")) {
                            head.close();
                        }
                    }, what + ": close() waited for the parked call");
                    assertTrue(caller.isAlive(), what + ": the call was still parked");
                } finally {
                    resume.countDown();
                    caller.join();
                    CKaJpegHead.sInCallHook = null;
                }
                assertEquals(expected, result.get(), what + ": the parked call's result");
                if (what.equals("its blocks")) {
                    assertEquals(blocks.size(), lendAll(head).size(),
                            what + ": the closed blocks were given back");
                    head.close();
                } else {
                    assertThrows(IllegalStateException.class, head::getExif, what);
                    try (CKaJpegHead other = new CKaJpegHead(PLAIN)) {
                        assertEquals(2, other.replaceExif(blocks.get(0)), what + ": a closed block");
                    }
                }
            }
        } finally {
            KaImageLimits.setMemoryBudget(budget);
        }
    }

    /**
     * Blocks taken from a header that stays open and dropped without close(): the header's
     * budget holds only a few lent blocks, yet every one of many is lent, since the forgotten
     * ones are collected and given back while the header lives on.
     */
    @Test
    void blocksForgottenWhileTheirHeaderLivesOnAreFreed() throws Exception {
        long budget = KaImageLimits.getMemoryBudget();
        KaImageLimits.setMemoryBudget(KaImageLimits.MIN_MEMORY_BUDGET);
        try (CKaJpegHead head = new CKaJpegHead(SMALL)) {
            int fit = lendAll(head).size(); // forgotten at once, these too
            for (int i = 0; i < 50 * fit; i++) {
                assertNotNull(head.getExif(), "block " + i + " (" + fit + " fit the budget)");
            }
        } finally {
            KaImageLimits.setMemoryBudget(budget);
        }
    }

    // Every block the header lends before it refuses one.
    private static List<CKaJpegHead.Exif> lendAll(CKaJpegHead head) {
        List<CKaJpegHead.Exif> blocks = new ArrayList<>();
        for (CKaJpegHead.Exif b = head.getExif(); b != null; b = head.getExif()) {
            blocks.add(b);
            assertTrue(blocks.size() < 1000, "the header lends without end");
        }
        return blocks;
    }

    private static void awaitQuietly(CountDownLatch latch) {
        try {
            latch.await();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
