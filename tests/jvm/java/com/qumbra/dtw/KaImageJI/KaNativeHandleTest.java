package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;

/**
 * The guard alone, with a freer that records: what it lets in, when it frees, and that the
 * safety net closes a collected owner's guard without freeing under a call.
 */
class KaNativeHandleTest {
    private static final long HANDLE = 0x1234_5678_9ABCL;

    /** Records each free; the guard must call it once, with its handle. */
    private static final class Frees implements KaNativeHandle.Freer {
        final List<Long> freed = new ArrayList<>();

        @Override
        public synchronized void free(long handle) {
            freed.add(handle);
        }

        synchronized int count() {
            return freed.size();
        }
    }

    @Test
    void closeFreesOnceAndNowWhenNothingUsesIt() {
        for (boolean serialised : new boolean[] {false, true}) {
            Frees frees = new Frees();
            KaNativeHandle guard = new KaNativeHandle(new Object(), HANDLE, serialised, frees);
            long h = guard.acquire();
            assertEquals(HANDLE, h);
            guard.release(h);
            assertEquals(0, frees.count());
            guard.close();
            guard.close();
            assertEquals(List.of(HANDLE), frees.freed, "serialised " + serialised);
            assertTrue(guard.isClosed());
            assertEquals(0, guard.acquire(), "no call after close");
            guard.release(0); // what a refused call releases: nothing
            assertEquals(1, frees.count());
        }
    }

    @Test
    void closeDuringCallsDefersTheFreeToTheLastOne() {
        Frees frees = new Frees();
        KaNativeHandle guard = new KaNativeHandle(new Object(), HANDLE, false, frees);
        long first = guard.acquire();
        long second = guard.acquire();
        guard.retain(); // an object handed out that needs this one
        guard.close();
        assertEquals(0, guard.acquire());
        guard.release(first);
        guard.release(second);
        assertEquals(0, frees.count(), "the retained use is still there");
        guard.unretain();
        assertEquals(List.of(HANDLE), frees.freed);
    }

    @Test
    void aZeroHandleGivesAClosedGuardThatFreesNothing() {
        Frees frees = new Frees();
        KaNativeHandle guard = new KaNativeHandle(new Object(), 0, true, frees);
        assertTrue(guard.isClosed());
        assertEquals(0, guard.acquire());
        guard.close();
        assertEquals(0, frees.count());
    }

    @Test
    void aSerialisedGuardLetsOneCallInAtATimeAndIsReentrant() throws Exception {
        KaNativeHandle guard = new KaNativeHandle(new Object(), HANDLE, true, new Frees());
        AtomicInteger inside = new AtomicInteger();
        AtomicInteger most = new AtomicInteger();
        Thread[] threads = new Thread[8];
        for (int t = 0; t < threads.length; t++) {
            threads[t] = new Thread(() -> {
                for (int i = 0; i < 2000; i++) {
                    long h = guard.acquire();
                    try {
                        int now = inside.incrementAndGet();
                        most.accumulateAndGet(now, Math::max);
                        long again = guard.acquire(); // a method calling another of its object
                        guard.release(again);
                        inside.decrementAndGet();
                    } finally {
                        guard.release(h);
                    }
                }
            });
            threads[t].start();
        }
        for (Thread t : threads) {
            t.join();
        }
        assertEquals(1, most.get());
    }

    @Test
    void aClosedSerialisedGuardRefusesWithoutWaitingForTheCallInProgress() throws Exception {
        Frees frees = new Frees();
        KaNativeHandle guard = new KaNativeHandle(new Object(), HANDLE, true, frees);
        long h = guard.acquire();
        guard.close();
        CountDownLatch refused = new CountDownLatch(1);
        Thread other = new Thread(() -> {
            if (guard.acquire() == 0) {
                refused.countDown();
            }
        });
        other.start();
        other.join(); // would hang if the refusal queued behind the call
        assertEquals(0, refused.getCount());
        assertEquals(0, frees.count());
        guard.release(h);
        assertEquals(1, frees.count());
    }

    @Test
    void theSafetyNetClosesAQueuedGuardButNeverFreesUnderACall() {
        Frees frees = new Frees();
        KaNativeHandle guard = new KaNativeHandle(new Object(), HANDLE, false, frees);
        long h = guard.acquire();
        // What the collector does for an unreachable owner.
        assertTrue(guard.enqueue());
        KaNativeHandle.drain();
        assertTrue(guard.isClosed());
        assertEquals(0, frees.count(), "a call is still running");
        guard.release(h);
        assertEquals(List.of(HANDLE), frees.freed);
        KaNativeHandle.drain();
        assertEquals(1, frees.count());
    }

    @Test
    void anOwnerLeftWithoutCloseIsFreedByALaterDrain() throws Exception {
        Frees frees = new Frees();
        makeAndForget(frees);
        for (int i = 0; i < 200 && frees.count() == 0; i++) {
            System.gc();
            Thread.sleep(5);
            KaNativeHandle.drain();
        }
        assertEquals(List.of(HANDLE), frees.freed, "the collector queued the forgotten owner's guard");
    }

    private static void makeAndForget(Frees frees) {
        new KaNativeHandle(new Object(), HANDLE, true, frees);
    }

    /** Owners of a class of their own, so that the counts below are theirs alone. */
    private static final class Counted {}

    @Test
    void nativeBytesAreCountedPerClassUntilTheFree() {
        Frees frees = new Frees();
        long before = KaNativeHandle.nativeBytes();
        KaNativeHandle a = new KaNativeHandle(new Counted(), HANDLE, false, 1000, frees);
        KaNativeHandle b = new KaNativeHandle(new Counted(), HANDLE + 1, true, 500, frees);
        assertEquals(1500, KaNativeHandle.nativeBytes(Counted.class));
        b.setNativeBytes(4500); // what it keeps after a call
        assertEquals(5500, KaNativeHandle.nativeBytes(Counted.class));
        long h = a.acquire();
        a.close();
        assertEquals(5500, KaNativeHandle.nativeBytes(Counted.class), "still in use: not freed yet");
        a.release(h);
        assertEquals(4500, KaNativeHandle.nativeBytes(Counted.class));
        b.close();
        b.setNativeBytes(99); // a call that ends after the free changes nothing
        assertEquals(0, KaNativeHandle.nativeBytes(Counted.class));
        assertEquals(2, frees.count());
        assertTrue(new KaNativeHandle(new Counted(), 0, false, 1 << 20, frees).isClosed());
        assertEquals(0, KaNativeHandle.nativeBytes(Counted.class), "a guard closed from the start counts nothing");
        assertEquals(before, KaNativeHandle.nativeBytes(), "the total is back");
    }

    /**
     * Owners forgotten faster than the heap fills: their native bytes alone, past the step,
     * make the next constructor collect and drain, so far fewer stay open than were made.
     */
    @Test
    void forgottenNativeBytesPastTheStepRequestACollection() throws Exception {
        Frees frees = new Frees();
        long each = KaNativeHandle.COLLECT_STEP / 8;
        int made = 200;
        for (int i = 0; i < made; i++) {
            KaNativeHandle.beforeCreate();
            new KaNativeHandle(new Counted(), HANDLE + i, false, each, frees);
            // Gives the rate limit its gap now and then, as a real loop's calls would.
            if (i % 20 == 19) {
                Thread.sleep(KaNativeHandle.COLLECT_GAP_NANOS / 1_000_000 + 1);
            }
        }
        KaNativeHandle.beforeCreate();
        assertTrue(frees.count() > made / 2, "freed " + frees.count() + " of " + made);
        assertTrue(KaNativeHandle.nativeBytes(Counted.class) < 4 * KaNativeHandle.COLLECT_STEP,
                "open: " + KaNativeHandle.nativeBytes(Counted.class));
    }
}
