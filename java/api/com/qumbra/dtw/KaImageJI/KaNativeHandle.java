package com.qumbra.dtw.KaImageJI;

import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.util.Collections;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicIntegerFieldUpdater;
import java.util.concurrent.atomic.AtomicLong;
import java.util.concurrent.locks.ReentrantLock;

/**
 * The guard of one native handle, shared by every class that owns one. It counts the calls that
 * use the handle, refuses new ones once closed, and frees the native object exactly once, when
 * it is closed and no call uses it any more: {@link #close()} never waits, it defers the free to
 * the last user, whichever thread that is. So no native object is ever used after, or while, it
 * is freed, however an app shares the Java object between threads.
 *
 * <p>Every native call goes through this idiom; the release in the {@code finally} reads the
 * owner's field, which keeps the owner reachable for the length of the call (there is no
 * {@code Reference.reachabilityFence} below Android API 28):
 *
 * <pre>{@code
 * long h = mGuard.acquire();
 * try {
 *     return h == 0 ? null : NativeCallC(h, ...); // or a native that refuses a 0 handle
 * } finally {
 *     mGuard.release(h);
 * }
 * }</pre>
 *
 * <p>A serialised guard also lets one call at a time through (the others wait, in the order the
 * lock gives them): for library objects that keep per-call state, such as an encoder's output
 * buffer. A concurrent guard only counts: for objects that keep none. The lock is reentrant, so
 * a method may call another method of the same object.
 *
 * <p><b>Safety net.</b> A guard is also a phantom reference to its owner. When an owner becomes
 * unreachable without {@code close()}, the collector queues its guard, and the next
 * {@link #drain()} closes it: the owners call {@code drain()} at the start of each constructor
 * and each {@code close()}, so the queue is drained on the app's own threads, at the moments it
 * makes or gives back native objects, and no thread of ours exists. A phantom reference never
 * runs during a call: the owner is reachable while a call runs, and even if it were not, the
 * call holds a use and the free waits for it. Nothing is freed on this path that a later drain
 * would not free; an app that stops creating and closing objects keeps what it forgot until it
 * makes the next one.
 *
 * <p><b>Native bytes.</b> The collector cannot see native memory, so an app that forgets
 * {@code close()} on objects that are small on its heap would pile up native memory until a
 * collection happened for other reasons. Each guard therefore counts what its object holds in
 * native memory (an estimate of the object, plus what it keeps between calls), per class; when
 * the bytes held by open guards have grown by {@link #COLLECT_STEP} past what was left after
 * the last collection, the next constructor ({@link #beforeCreate}) requests a collection and
 * drains the queue, at most once every {@link #COLLECT_GAP_NANOS}, as the platform's registry
 * of native allocations does for its own classes. {@code close()} only drains: it never waits
 * for a collection.
 */
final class KaNativeHandle extends PhantomReference<Object> {
    /** Frees the native object; called once. Must not hold the owner, or it is never collected. */
    interface Freer {
        void free(long handle);
    }

    private static final int CLOSED = Integer.MIN_VALUE;
    private static final ReferenceQueue<Object> QUEUE = new ReferenceQueue<>();
    // Keeps every open guard reachable, so the collector can queue it.
    private static final Set<KaNativeHandle> OPEN =
            Collections.newSetFromMap(new ConcurrentHashMap<KaNativeHandle, Boolean>());
    private static final AtomicIntegerFieldUpdater<KaNativeHandle> STATE =
            AtomicIntegerFieldUpdater.newUpdater(KaNativeHandle.class, "mState");

    /** Growth of the native bytes of open guards that requests a collection. */
    static final long COLLECT_STEP = 16L << 20;
    /** Least time between two requested collections. */
    static final long COLLECT_GAP_NANOS = 20_000_000L;

    private static final AtomicLong TOTAL = new AtomicLong();
    private static final ConcurrentHashMap<Class<?>, AtomicLong> BY_CLASS =
            new ConcurrentHashMap<>();
    private static final AtomicBoolean COLLECTING = new AtomicBoolean();
    // Native bytes left after the last collection: what the app keeps, which is no reason for
    // another one. Follows the total down as forgotten objects are freed.
    private static volatile long sBaseline;
    private static volatile long sLastCollect = System.nanoTime() - COLLECT_GAP_NANOS;

    private final long mHandle;
    private final Freer mFreer;
    private final AtomicLong mAccount; // null for a guard that was closed from the start
    private final AtomicLong mBytes = new AtomicLong();
    private final ReentrantLock mCallLock; // null: calls run concurrently
    // CLOSED bit, and the number of uses (calls in progress and retains) below it.
    private volatile int mState;

    /**
     * Guards {@code handle} on behalf of {@code owner}. A handle of 0 gives a guard that is closed
     * from the start: every acquire fails and nothing is freed.
     */
    KaNativeHandle(Object owner, long handle, boolean serialised, Freer freer) {
        this(owner, handle, serialised, 0, freer);
    }

    /**
     * As above, for a native object that holds about {@code nativeBytes} bytes, counted under
     * the owner's class until it is freed; may request a collection (see the class comment).
     */
    KaNativeHandle(Object owner, long handle, boolean serialised, long nativeBytes,
            Freer freer) {
        super(owner, QUEUE);
        mHandle = handle;
        mFreer = freer;
        mCallLock = serialised ? new ReentrantLock() : null;
        if (handle == 0) {
            mState = CLOSED;
            mAccount = null;
            clear();
        } else {
            mAccount = BY_CLASS.computeIfAbsent(owner.getClass(), c -> new AtomicLong());
            OPEN.add(this);
            setNativeBytes(nativeBytes);
        }
    }

    /**
     * What the native object holds now, in bytes (its size and what it keeps between calls),
     * once it changes. Ignored once the object is freed.
     */
    void setNativeBytes(long bytes) {
        if (mAccount == null) {
            return;
        }
        synchronized (mBytes) {
            if (mBytes.get() < 0) {
                return; // freed
            }
            account(bytes - mBytes.getAndSet(bytes));
        }
    }

    /** Native bytes held by the open guards of objects of {@code owner}'s class. */
    static long nativeBytes(Class<?> owner) {
        AtomicLong a = BY_CLASS.get(owner);
        return a == null ? 0 : a.get();
    }

    /** Native bytes held by every open guard. */
    static long nativeBytes() {
        return TOTAL.get();
    }

    private void account(long delta) {
        if (delta == 0) {
            return;
        }
        mAccount.addAndGet(delta);
        long total = TOTAL.addAndGet(delta);
        if (delta < 0 && total < sBaseline) {
            sBaseline = total;
        }
    }

    /**
     * What every constructor of an owner calls first: {@link #drain}, and a collection when the
     * native bytes are due one. Not for {@code close()}, which must not wait for a collection.
     */
    static void beforeCreate() {
        drain();
        if (TOTAL.get() - sBaseline > COLLECT_STEP) {
            collect();
        }
    }

    /**
     * A collection now, whatever the gap, and a drain that waits up to 100 ms for the first
     * guard the collector queues: for a call refused because forgotten objects still count.
     */
    static void collectNow() {
        sLastCollect = System.nanoTime();
        System.gc();
        try {
            Reference<?> first = QUEUE.remove(100);
            if (first != null) {
                ((KaNativeHandle) first).close();
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        drain();
        sBaseline = TOTAL.get();
    }

    // One thread at a time, and not more often than the gap: the others go on at once.
    private static void collect() {
        long now = System.nanoTime();
        if (now - sLastCollect < COLLECT_GAP_NANOS || !COLLECTING.compareAndSet(false, true)) {
            return;
        }
        try {
            sLastCollect = now;
            System.gc();
            drain();
            sBaseline = TOTAL.get();
        } finally {
            COLLECTING.set(false);
        }
    }

    private void free() {
        if (mAccount != null) {
            synchronized (mBytes) {
                account(-mBytes.getAndSet(-1));
            }
        }
        mFreer.free(mHandle);
    }

    /**
     * The handle for one call, or 0 once closed (then nothing is to be released, but
     * {@link #release} accepts the 0). A serialised guard waits here for the call before.
     */
    long acquire() {
        if (mCallLock == null) {
            return enter() ? mHandle : 0;
        }
        if (mState < 0) {
            return 0; // closed: no waiting behind a call in progress
        }
        mCallLock.lock();
        if (!enter()) {
            mCallLock.unlock();
            return 0;
        }
        return mHandle;
    }

    /**
     * As {@link #acquire}, but never waits: 0 also when another call holds a serialised guard.
     */
    long tryAcquire() {
        if (mCallLock == null) {
            return acquire();
        }
        if (mState < 0 || !mCallLock.tryLock()) {
            return 0;
        }
        if (!enter()) {
            mCallLock.unlock();
            return 0;
        }
        return mHandle;
    }

    /** Ends the call that {@link #acquire} began; frees the object if it was closed meanwhile. */
    void release(long handle) {
        if (handle == 0) {
            return;
        }
        if (mCallLock != null) {
            mCallLock.unlock();
        }
        leave();
    }

    /**
     * One more use that outlives the current call (an object handed out that needs this one
     * alive), even if this guard is closed meanwhile; only while the caller holds an acquire.
     * Given back with {@link #unretain}.
     */
    void retain() {
        STATE.getAndIncrement(this);
    }

    void unretain() {
        leave();
    }

    /**
     * No new call is let in; the object is freed now when no call uses it, else by the last one.
     * Never waits. A second close does nothing.
     */
    void close() {
        for (;;) {
            int s = mState;
            if (s < 0) {
                return;
            }
            if (STATE.compareAndSet(this, s, s | CLOSED)) {
                OPEN.remove(this);
                clear();
                if (s == 0) {
                    free();
                }
                return;
            }
        }
    }

    /** Whether {@link #close} has run; the native object may still be in use. */
    boolean isClosed() {
        return mState < 0;
    }

    /** Closes the guards of owners that were collected without close(). Cheap when none were. */
    static void drain() {
        for (Reference<?> r = QUEUE.poll(); r != null; r = QUEUE.poll()) {
            ((KaNativeHandle) r).close();
        }
    }

    private boolean enter() {
        for (;;) {
            int s = mState;
            if (s < 0) {
                return false;
            }
            if (STATE.compareAndSet(this, s, s + 1)) {
                return true;
            }
        }
    }

    private void leave() {
        // Only the last use of a closed object sees exactly CLOSED: it frees.
        if (STATE.decrementAndGet(this) == CLOSED) {
            free();
        }
    }
}
