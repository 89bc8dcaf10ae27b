package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;
import org.jetbrains.annotations.Nullable;

/**
 * Encodes pixels into JPEG, from byte arrays (any {@link KaColorFormat}) or from ARGB_8888
 * bitmaps. Each encoder owns one native encoder until {@link #close()}.
 *
 * <p>One encoder may be shared by any number of threads: its calls run one at a time (the native
 * encoder keeps its output buffer between calls), so threads that share one wait for each other;
 * give each thread its own encoder for parallel work. {@code close()} while a call runs returns
 * at once; the native encoder is freed when the call returns. Methods of a closed encoder fail
 * as for bad input: null, or {@link #NOT_EXECUTE} from {@link #encodeToFile}. An encoder that is
 * never closed is freed some time after the collector finds it unreachable (see
 * docs/reliability.md).
 *
 * <pre>{@code
 * try (CKaImageEncoder encoder = new CKaImageEncoder()) {
 *     byte[] jpeg = encoder.encode(bitmap, 90 | CKaImageEncoder.SUBSAMP_444);
 * }
 * }</pre>
 *
 * <p>{@code param} bits: quality 1 to 100 in bits 0-7 (0 means 90); chroma subsampling in bits
 * 8-10 ({@link #SUBSAMP_444} and the others; 0 means 4:2:0); {@link #PROGRESSIVE}; restart
 * markers: {@link #NO_RESTART}, {@link #RESTART_ROWS} or an interval in MCUs shifted by
 * {@link #RESTART_INTERVAL_SHIFT}, at most one of them (none: the library's default, see
 * docs/api.md).
 *
 * <p>A baseline JPEG is byte for byte the file single-threaded libjpeg-turbo
 * ({@code tjCompress2}) writes at the same settings and restart interval. Images of a megapixel
 * or more are encoded in strips, on up to {@link KaImageThreads} threads; the bytes are the same
 * for every thread count. Progressive JPEGs carry no markers and are encoded on the calling
 * thread.
 */
public final class CKaImageEncoder implements AutoCloseable {
    /** Chroma at full resolution: 4:4:4. */
    public static final int SUBSAMP_444 = 1 << 8;
    /** Chroma at half the width: 4:2:2. */
    public static final int SUBSAMP_422 = 2 << 8;
    /** Chroma at half the width and height: 4:2:0, the default. */
    public static final int SUBSAMP_420 = 3 << 8;
    /** A greyscale JPEG. */
    public static final int SUBSAMP_GRAY = 4 << 8;
    /** A progressive JPEG instead of a baseline one. */
    public static final int PROGRESSIVE = 1 << 12;
    /** Colour at full width and half the height (4:4:0). */
    public static final int SUBSAMP_440 = 5 << 8;
    /** A baseline JPEG without restart markers, which every libjpeg-turbo decoder reads fastest. */
    public static final int NO_RESTART = 1 << 13;
    /**
     * A baseline JPEG with a restart marker every few whole rows of blocks (64K pixels or more an
     * interval, under 1 % in size from a megapixel on), where this library's decoder splits a file
     * on several threads.
     */
    public static final int RESTART_ROWS = 1 << 14;
    /**
     * Where a restart interval in MCUs (1 to 65535) goes in {@code param}, for decoders that want
     * markers at a given interval: {@code 90 | 16 << RESTART_INTERVAL_SHIFT}.
     */
    public static final int RESTART_INTERVAL_SHIFT = 16;

    /**
     * Result codes of {@link #encodeToFile}: written.
     */
    public static final int OK = 0;
    /** Not done: a closed encoder, a null or empty array, a null path. */
    public static final int NOT_EXECUTE = 1;
    /**
     * A bad size, format, {@code param} or path.
     */
    public static final int INVALID_PARAM = 2;
    /** Over the pixel cap, or memory ran out. */
    public static final int OUT_OF_MEMORY = 3;
    /** Not used by the encoder; the library's code for a damaged input. */
    public static final int INVALID_FILE = 4;
    /** The file cannot be created or opened. */
    public static final int CREATE_FILE_FAILED = 5;
    /** A write, sync or the rename failed. */
    public static final int WRITE_FILE_ERROR = 6;

    static {
        KaNativeLoader.ensureLoaded();
    }

    // Native memory of an encoder, as counted by its guard: the object alone (1 KB measured on
    // x86_64), since codec state and output buffers come from the library's cache per call.
    private static final long NATIVE_BYTES = 1 << 10;

    // Its handle is 0 once closed, which the natives refuse as they refuse bad input.
    private final KaNativeHandle mGuard;

    /**
     * An encoder with its own native encoder.
     *
     * @throws IllegalStateException when the native encoder cannot be made
     */
    public CKaImageEncoder() {
        KaNativeHandle.beforeCreate();
        long handle = ConstructC();
        if (handle == 0) {
            throw new IllegalStateException("native encoder could not be created");
        }
        mGuard = new KaNativeHandle(this, handle, true, NATIVE_BYTES, CKaImageEncoder::DestructC);
    }

    /**
     * JPEG bytes of the {@code width} x {@code height} pixels, or null on failure.
     *
     * @param pixels the image, rows packed; null gives null
     * @param clrFormat the layout of {@code pixels}, a {@link KaColorFormat} code
     * @param width the width in pixels
     * @param height the height in pixels
     * @param param quality, subsampling and progressive bits (see the class comment)
     * @return the JPEG bytes, or null
     */
    @Nullable
    public byte[] encode(@Nullable byte[] pixels, int clrFormat, int width, int height,
            int param) {
        long h = mGuard.acquire();
        try {
            return EncodeBufferC(h, pixels, clrFormat, width, height, param);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Encodes the pixels and writes the JPEG to {@code path}, respecting what stands there.
     *
     * <ul>
     * <li>A regular file, or nothing yet, in a folder the process may create files in: the
     * JPEG is written to a temporary file beside it, synced and renamed over it, so a reader
     * sees either the old file or the whole new one, and a failure leaves the old file and no
     * partial one. Symbolic links are followed first: a link stays a link and the file it
     * names is replaced. An existing file keeps its permissions (and its owner, where the
     * process may set it); a new file gets what the process's umask gives, as with any
     * {@code open}. A file with other hard links gets a new inode: its other names keep the old
     * bytes.
     * <li>Written in place through {@code path}, no longer all or nothing: a device (such as
     * {@code /dev/null}), a FIFO (the call waits for its reader, as any writer does), a
     * {@code /proc/self/fd/N} path (how a {@code ParcelFileDescriptor}'s file is reached; the
     * descriptor keeps naming the file it named), and an existing file in a folder the process
     * may not create files in.
     * <li>Never touched: a file the calling user may not write ({@code access(W_OK)}), and a
     * folder.
     * </ul>
     *
     * <p>The path crosses as UTF-8, characters outside the Basic Multilingual Plane (an emoji)
     * included, so the file lands under exactly the name given.
     *
     * @param pixels the image, {@code width} x {@code height} pixels of {@code clrFormat}
     * @param path where the JPEG goes
     * @return {@link #OK}; {@link #NOT_EXECUTE} for a closed encoder, a null or empty
     *     {@code pixels} or a null {@code path}; {@link #INVALID_PARAM} for bad sizes, format or
     *     {@code param}, or a {@code path} holding a NUL character or an unpaired surrogate;
     *     {@link #OUT_OF_MEMORY}; {@link #CREATE_FILE_FAILED} when the file cannot be created or
     *     opened (missing folder, a folder at {@code path}, an empty path, a file the caller may
     *     not write, a read-only file system: nothing is changed); {@link #WRITE_FILE_ERROR} when
     *     a write or sync fails (a full disk; {@code /dev/full}): a replaced file is left as it
     *     was, one written in place may hold part of the JPEG
     * @param clrFormat the layout of {@code pixels}, a {@link KaColorFormat} code
     * @param width the width in pixels
     * @param height the height in pixels
     * @param param quality, subsampling and progressive bits (see the class comment)
     */
    public int encodeToFile(@Nullable byte[] pixels, int clrFormat, int width, int height,
            @Nullable String path, int param) {
        long h = mGuard.acquire();
        try {
            return EncodeFileC(h, pixels, clrFormat, width, height, path, param);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * JPEG bytes of an ARGB_8888 bitmap ({@link KaColorFormat#RGBA8888}), or null on failure;
     * bitmaps of other configs are refused.
     *
     * @param bitmap an ARGB_8888 bitmap; null gives null
     * @param param quality, subsampling and progressive bits (see the class comment)
     * @return the JPEG bytes, or null
     */
    @Nullable
    public byte[] encode(@Nullable Bitmap bitmap, int param) {
        long h = mGuard.acquire();
        try {
            return EncodeBitmapC(h, bitmap, KaColorFormat.RGBA8888, param);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Frees the native encoder, at once or, when a call is running, as it returns; never waits.
     * Later calls fail; a second close does nothing.
     */
    @Override
    public void close() {
        KaNativeHandle.drain();
        mGuard.close();
    }

    private static native long ConstructC();

    private static native void DestructC(long pImgEnc);

    private static native byte[] EncodeBufferC(long pImgEnc, byte[] arrayData, int clrFormat,
            int width, int height, int nEncodeParam);

    private static native int EncodeFileC(long pImgEnc, byte[] arrayData, int clrFormat,
            int width, int height, String filePath, int nEncodeParam);

    private static native byte[] EncodeBitmapC(long pImgEnc, Bitmap bitmap, int clrFormat,
            int nEncodeParam);
}
