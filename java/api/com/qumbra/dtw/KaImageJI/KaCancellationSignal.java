package com.qumbra.dtw.KaImageJI;

/**
 * Asks a running decode, region decode or encode to stop, as {@code android.os.CancellationSignal}
 * does for the platform's calls. Give it to the options of a call; {@link #cancel()} from any
 * thread ends that call with {@link KaImageException#CANCELLED} between two MCU rows, leaving no
 * output (no new bitmap, no bytes written; an {@code inBitmap} holds unspecified pixels). A call
 * that starts with a signal already cancelled ends at once. The decoder, region decoder or
 * writer stays usable.
 *
 * <pre>{@code
 * KaCancellationSignal signal = new KaCancellationSignal();
 * executor.submit(() -> decoder.decodeBitmap(jpeg, new KaDecodeOptions().setCancellationSignal(signal)));
 * signal.cancel();   // the user scrolled away
 * }</pre>
 *
 * <p>A signal stays cancelled; use a new one for the next call. It may be shared by any number
 * of calls and threads. It owns one native flag of a few bytes, which the library polls without
 * a lock; the flag is freed after the signal becomes unreachable (there is nothing to close).
 */
public final class KaCancellationSignal {
    static {
        KaNativeLoader.ensureLoaded();
    }

    private final KaNativeHandle mGuard;
    private volatile boolean mCanceled;

    /**
     * A signal not cancelled.
     *
     * @throws IllegalStateException when the native flag cannot be made
     */
    public KaCancellationSignal() {
        KaNativeHandle.beforeCreate();
        long handle = CreateC();
        if (handle == 0) {
            throw new IllegalStateException("native cancel flag could not be created");
        }
        // A native flag, counted as 1 KB so that forgotten signals, which have no close(), are
        // collected too.
        mGuard = new KaNativeHandle(this, handle, false, 1 << 10, KaCancellationSignal::DestroyC);
    }

    /** Cancels every call that uses this signal, now and from now on; a second call does nothing. */
    public void cancel() {
        mCanceled = true;
        long h = mGuard.acquire();
        try {
            if (h != 0) {
                RaiseC(h);
            }
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Whether {@link #cancel()} has been called.
     *
     * @return true once cancelled
     */
    public boolean isCanceled() {
        if (mCanceled) {
            return true;
        }
        long h = mGuard.acquire();
        try {
            return h != 0 && IsRaisedC(h);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Throws when cancelled, for a caller's own loop.
     *
     * @throws KaImageException code {@link KaImageException#CANCELLED} once cancelled
     */
    public void throwIfCanceled() throws KaImageException {
        if (isCanceled()) {
            throw KaImageException.cancelled();
        }
    }

    // For tests: the flag cancels itself at the nth point where a call polls it (once an MCU
    // row), so a test can end a call at a chosen row without a race.
    void cancelAtPoll(int n) {
        long h = mGuard.acquire();
        try {
            if (h != 0) {
                RaiseAtPollC(h, n);
            }
        } finally {
            mGuard.release(h);
        }
    }

    // The flag for one call, and its release. The handle stays valid until release, however
    // the signal is shared.
    long acquire() {
        return mGuard.acquire();
    }

    void release(long handle) {
        mGuard.release(handle);
    }

    static long acquire(KaCancellationSignal signal) {
        return signal == null ? 0 : signal.acquire();
    }

    static void release(KaCancellationSignal signal, long handle) {
        if (signal != null) {
            signal.release(handle);
        }
    }

    private static native long CreateC();

    private static native void DestroyC(long hCancel);

    private static native void RaiseC(long hCancel);

    private static native boolean IsRaisedC(long hCancel);

    private static native void RaiseAtPollC(long hCancel, int nPoll);
}
