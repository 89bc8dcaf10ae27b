package com.qumbra.dtw.KaImageJI;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * A JPEG file held in native memory, whose EXIF block and EXIF thumbnail can be read,
 * replaced or removed, and which regenerates the whole file with every other segment and the
 * image data unchanged. The bytes are copied when the header is opened. Owns its native object
 * until {@link #close()}, which also closes every {@link Exif} still open; every other method
 * throws {@link IllegalStateException} once the header is closed.
 *
 * <p>One header may be shared by any number of threads: its calls run one at a time, so each
 * sees the EXIF the call before it left. {@code close()} while a call runs returns at once; the
 * call finishes (or, if it had not yet begun, throws {@code IllegalStateException}) and the
 * native object is freed when the last call and the last {@link Exif} of it are done. A header
 * that is never closed is freed some time after the collector finds it and its {@code Exif}s
 * unreachable (see docs/reliability.md).
 *
 * <pre>{@code
 * try (CKaJpegHead from = new CKaJpegHead(original);
 *         CKaJpegHead.Exif exif = from.getExif();
 *         CKaJpegHead to = new CKaJpegHead(reencoded)) {
 *     if (exif != null && to.replaceExif(exif) == 0) {
 *         byte[] withExif = to.generateWholeFile();
 *     }
 * }
 * }</pre>
 *
 * <p>Bytes that are not a JPEG still open a header, on which every operation fails: no EXIF,
 * no thumbnail, a size of 0 and no file. The EXIF segment, APP1, holds at most 65,535 bytes;
 * an edit that would pass that limit changes nothing.
 */
public final class CKaJpegHead implements AutoCloseable {
    /** Keep the whole file, so it can be regenerated. */
    public static final int READ_WHOLE_FILE = 0;
    /** Keep the headers only: EXIF work, but no regenerated file. */
    public static final int READ_HEADERS_ONLY = 1;

    private static final int INVALID_PARAM = 2;

    static {
        KaNativeLoader.ensureLoaded();
    }

    /**
     * An EXIF block taken out of a header. It stays valid until closed or until its header is
     * closed, and may be given to any header's {@link #replaceExif}, {@link #replaceExifThumbnail}
     * or {@link #removeExifThumbnail}, from any thread: a block in use by such a call stays valid
     * until the call returns, whatever happens meanwhile to it or to its header; a closed block
     * (or one whose header is closed) is refused with result code 2.
     */
    public static final class Exif implements AutoCloseable {
        // Keeps the header reachable while the block is; the header holds only the guard, so
        // a forgotten block is collected, and freed, while its header lives on.
        @SuppressWarnings("unused")
        private final CKaJpegHead mOwner;
        private final KaNativeHandle mGuard;

        // Only while the owner's call holds its guard and has retained it for this block.
        private Exif(CKaJpegHead owner, long handle, long nativeBytes) {
            mOwner = owner;
            KaNativeHandle header = owner.mGuard;
            NativeHeader lender = owner.mNative;
            mGuard = new KaNativeHandle(this, handle, false, nativeBytes,
                    exif -> giveBack(header, lender, exif));
            lender.opened(handle, mGuard);
        }

        /**
         * Gives the block back to its header; a second close does nothing; never waits. A call
         * that is using the block keeps it until it returns; while another thread's call on the
         * header runs, the header takes the block back as that call ends (or at its next call,
         * or when it is freed).
         */
        @Override
        public void close() {
            KaNativeHandle.drain();
            mGuard.close();
        }
    }

    /**
     * Frees the native header, after the blocks it lent that were not given back while it was
     * open. Holds no reference to the Java header.
     */
    private static final class NativeHeader implements KaNativeHandle.Freer {
        private final Set<Long> mLent = new HashSet<>();
        // The guards of the blocks not yet closed, which the header's close() closes.
        private final Map<Long, KaNativeHandle> mOpen = new HashMap<>();
        // Closed blocks still lent: the header's next call gives them back, or its free.
        private final List<Long> mClosed = new ArrayList<>();
        private volatile boolean mAnyClosed;

        synchronized void lent(long exif) {
            mLent.add(exif);
        }

        synchronized boolean anyLent() {
            return !mLent.isEmpty();
        }

        synchronized void opened(long exif, KaNativeHandle guard) {
            mOpen.put(exif, guard);
        }

        /** Forgets the open blocks, for the header's close() to close them. */
        synchronized List<KaNativeHandle> takeOpen() {
            List<KaNativeHandle> open = new ArrayList<>(mOpen.values());
            mOpen.clear();
            return open;
        }

        synchronized void closed(long exif) {
            mOpen.remove(exif);
            mClosed.add(exif);
            mAnyClosed = true;
        }

        /** Gives back the closed blocks; only inside a call of the header. */
        void giveBackClosed(long handle) {
            if (!mAnyClosed) {
                return;
            }
            List<Long> closed;
            synchronized (this) {
                closed = new ArrayList<>(mClosed);
                mClosed.clear();
                mAnyClosed = false;
                mLent.removeAll(closed);
            }
            for (long exif : closed) {
                ReleaseExifC(handle, exif);
            }
        }

        @Override
        public void free(long handle) {
            List<Long> lent;
            synchronized (this) {
                lent = new ArrayList<>(mLent);
                mLent.clear();
                mClosed.clear();
            }
            for (long exif : lent) {
                ReleaseExifC(handle, exif);
            }
            ReleaseJpegMemC(handle);
        }
    }

    // A closed block goes back to its header inside one of the header's calls, which run one
    // at a time: at once when no call runs, else as the running call ends; a closed header gives
    // it back when it is freed. So closing a block never waits for the header's lock. Then the
    // block's hold on the header ends.
    private static void giveBack(KaNativeHandle header, NativeHeader lender, long exif) {
        lender.closed(exif);
        long h = header.tryAcquire();
        try {
            if (h != 0) {
                lender.giveBackClosed(h);
            }
        } finally {
            header.release(h);
        }
        header.unretain();
    }

    // Tests only: run inside every call of a header, with its call lock held.
    static volatile Runnable sInCallHook;

    // Native memory of a header besides its file (3 KB measured on x86_64).
    private static final long NATIVE_BYTES = 3 << 10;
    // What the native header counts against the memory budget for each block it lends.
    private static final long EXIF_BYTES = 64 << 10;

    private final NativeHeader mNative = new NativeHeader();
    private final KaNativeHandle mGuard;

    /**
     * Opens {@code jpeg} keeping the whole file.
     *
     * @param jpeg the JPEG bytes, copied
     * @throws NullPointerException when {@code jpeg} is null
     * @throws IllegalStateException when the native header cannot be made
     */
    public CKaJpegHead(@NotNull byte[] jpeg) {
        this(jpeg, READ_WHOLE_FILE);
    }

    /**
     * Opens {@code jpeg} in one of the read modes.
     *
     * @param jpeg the JPEG bytes, copied
     * @param readMode {@link #READ_WHOLE_FILE} or {@link #READ_HEADERS_ONLY}
     * @throws NullPointerException when {@code jpeg} is null
     * @throws IllegalStateException when the native header cannot be made
     */
    public CKaJpegHead(@NotNull byte[] jpeg, int readMode) {
        if (jpeg == null) {
            throw new NullPointerException("jpeg");
        }
        KaNativeHandle.beforeCreate();
        long handle = CreateJPGInfoC(jpeg, jpeg.length, readMode);
        if (handle == 0) {
            throw new IllegalStateException("native header could not be created");
        }
        // The native header holds a copy of the file.
        mGuard = new KaNativeHandle(this, handle, true, NATIVE_BYTES + jpeg.length, mNative);
    }

    /**
     * The EXIF block, or null when the file has none. Close it when done.
     *
     * @return the block, or null
     * @throws IllegalStateException once the header is closed
     */
    @Nullable
    public Exif getExif() {
        KaNativeHandle.beforeCreate();
        long h = acquireOpen();
        try {
            long exif = GetExifC(h);
            if (exif == 0 && mNative.anyLent()) {
                // Refused, maybe for blocks lent and forgotten: they count until freed.
                KaNativeHandle.collectNow();
                mNative.giveBackClosed(h);
                exif = GetExifC(h);
            }
            if (exif == 0) {
                return null;
            }
            synchronized (mNative) {
                // A close that came in meanwhile has already closed the open blocks; this one
                // stays with the native header, which frees the blocks it lent.
                if (mGuard.isClosed()) {
                    throw new IllegalStateException("header is closed");
                }
                mGuard.retain();
                mNative.lent(exif);
                return new Exif(this, exif, EXIF_BYTES);
            }
        } finally {
            done(h);
        }
    }

    /**
     * This file's EXIF becomes a copy of {@code exif}, which may come from another header. A file
     * without EXIF gets it after SOI, or after its JFIF APP0. Returns a result code, 0 for
     * success, 2 for a null or closed {@code exif} (closing its header closes it).
     *
     * @param exif the block to copy; null gives 2
     * @return the result code
     * @throws IllegalStateException once the header is closed
     */
    public int replaceExif(@Nullable Exif exif) {
        long h = acquireOpen();
        long e = 0;
        try {
            e = acquire(exif);
            return e == 0 ? INVALID_PARAM : ReplaceExifC(h, e);
        } finally {
            // This header first: a block closed meanwhile goes back to its own header, whose
            // lock is then taken with none of ours held.
            done(h);
            release(exif, e);
        }
    }

    /**
     * This file's EXIF becomes {@code exif} with its thumbnail replaced by the JPEG bytes of
     * {@code thumbnail}. Returns whether the file now carries that thumbnail; false when it
     * would not fit the 64 KB EXIF segment or is not a JPEG, and for a null or closed
     * {@code exif}.
     *
     * @param exif the block to copy; null gives false
     * @param thumbnail the new thumbnail, a JPEG; null or empty gives false
     * @return whether the file now carries the thumbnail
     * @throws IllegalStateException once the header is closed
     */
    public boolean replaceExifThumbnail(@Nullable Exif exif, @Nullable byte[] thumbnail) {
        long h = acquireOpen();
        long e = 0;
        try {
            if (thumbnail == null || thumbnail.length == 0) {
                return false;
            }
            e = acquire(exif);
            if (e == 0) {
                return false;
            }
            ReplaceExifThumbnailByteC(h, e, thumbnail, thumbnail.length);
            return Arrays.equals(getExifThumbnail(), thumbnail);
        } finally {
            done(h);
            release(exif, e);
        }
    }

    /**
     * This file's EXIF becomes {@code exif} without a thumbnail. Returns a result code, 2 for a
     * null or closed {@code exif}.
     *
     * @param exif the block to copy; null gives 2
     * @return the result code
     * @throws IllegalStateException once the header is closed
     */
    public int removeExifThumbnail(@Nullable Exif exif) {
        long h = acquireOpen();
        long e = 0;
        try {
            e = acquire(exif);
            return e == 0 ? INVALID_PARAM : ReMoveExifThumbnailC(h, e);
        } finally {
            done(h);
            release(exif, e);
        }
    }

    /**
     * A copy of the EXIF thumbnail; empty when there is none.
     *
     * @return the thumbnail's bytes, or an empty array
     * @throws IllegalStateException once the header is closed
     */
    @NotNull
    public byte[] getExifThumbnail() {
        long h = acquireOpen();
        try {
            byte[] thumbnail = GetExifThumbnailC(h);
            return thumbnail == null ? new byte[0] : thumbnail;
        } finally {
            done(h);
        }
    }

    /**
     * Size in bytes of the whole file with the current EXIF; 0 when it cannot be made (the bytes
     * were no JPEG, or the header was opened with {@link #READ_HEADERS_ONLY}).
     *
     * @return the size in bytes, or 0
     * @throws IllegalStateException once the header is closed
     */
    public int getWholeFileSize() {
        long h = acquireOpen();
        try {
            return GetWholeFileSizeC(h);
        } finally {
            done(h);
        }
    }

    /**
     * The whole file with the current EXIF, or null when it cannot be made.
     *
     * @return the file, or null
     * @throws IllegalStateException once the header is closed
     */
    @Nullable
    public byte[] generateWholeFile() {
        long h = acquireOpen();
        try {
            int size = GetWholeFileSizeC(h);
            if (size <= 0) {
                return null;
            }
            byte[] file = new byte[size];
            GenerateWholeFileSizeC(h, file, size);
            return file;
        } finally {
            done(h);
        }
    }

    /**
     * Closes every open {@link Exif}, then the header; never waits. A call in progress finishes
     * first, and the native object is freed when the last call and the last block lent to
     * another header's call are done. A second close does nothing.
     */
    @Override
    public void close() {
        KaNativeHandle.drain();
        // The header first, so the blocks see it closed and leave their release to its free.
        mGuard.close();
        for (KaNativeHandle block : mNative.takeOpen()) {
            block.close();
        }
    }

    /** The handle for one call; throws once the header is closed. */
    private long acquireOpen() {
        long h = mGuard.acquire();
        if (h == 0) {
            throw new IllegalStateException("header is closed");
        }
        mNative.giveBackClosed(h);
        Runnable hook = sInCallHook;
        if (hook != null) {
            hook.run();
        }
        return h;
    }

    /** Ends a call of {@link #acquireOpen}, giving back the blocks closed during it. */
    private void done(long h) {
        mNative.giveBackClosed(h);
        mGuard.release(h);
    }

    private static long acquire(Exif exif) {
        return exif == null ? 0 : exif.mGuard.acquire();
    }

    private static void release(Exif exif, long handle) {
        if (exif != null) {
            exif.mGuard.release(handle);
        }
    }

    // ReplaceExifThumbnailC and ReleaseExifThumbnailC take the native address of thumbnail
    // bytes, which nothing in Java can come by: they have no public wrapper.
    private static native long CreateJPGInfoC(byte[] arrayJpeg, int nJpegLen, int nReadMode);

    private static native int ReplaceExifC(long pJpegMem, long pExif);

    private static native int ReplaceExifThumbnailC(long pJpegMem, long pExif, long pThumb,
            int nThumbLen);

    private static native void ReplaceExifThumbnailByteC(long pJpegMem, long pExif,
            byte[] arrayThumb, int nThumbLen);

    private static native int ReMoveExifThumbnailC(long pJpegMem, long pExif);

    private static native byte[] GetExifThumbnailC(long pJpegMem);

    private static native long GetExifC(long pJpegMem);

    private static native void ReleaseJpegMemC(long pJpegMem);

    private static native void ReleaseExifThumbnailC(long pJpegMem, long pThumb);

    private static native void ReleaseExifC(long pJpegMem, long pExif);

    private static native int GetWholeFileSizeC(long pJpegMem);

    private static native void GenerateWholeFileSizeC(long pJpegMem, byte[] arrayFile,
            int nFileLen);
}
