package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;
import java.io.File;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.util.Objects;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * Decodes JPEG images held in byte arrays, into ARGB_8888 bitmaps or into
 * packed R, G, B byte arrays. Each decoder owns one native decoder until
 * {@link #close()}.
 *
 * <p>One decoder may be shared by any number of threads: its calls run at the same time (the
 * native decoder keeps nothing from one call to the next). {@code close()} while calls run
 * returns at once; the native decoder is freed when the last of them returns. Methods of a
 * closed decoder fail the way they fail for bad input: null or false. A decoder that is never
 * closed is freed some time after the collector finds it unreachable (see
 * docs/reliability.md), but closing it is what returns the memory promptly.
 *
 * <p>{@code decodeBitmap} returns a new bitmap, reduced, fitted and turned upright as
 * {@link KaDecodeOptions} say, and {@code readInfo} tells the size it will have without
 * decoding; both take a byte array, a {@link ByteBuffer}, an {@link InputStream} or a
 * {@link File}, and throw {@link KaImageException} with the reason on failure (a closed decoder
 * included).
 *
 * <pre>{@code
 * try (CKaImageDecoder decoder = new CKaImageDecoder()) {
 *     Bitmap thumb = decoder.decodeBitmap(jpeg, 4);               // 1/4 of each side
 *     Bitmap shown = decoder.decodeBitmap(jpeg,
 *             new KaDecodeOptions().setTargetSize(1080, 1080).setUpright(true));
 *
 *     CKaImageHead head = decoder.decodeHead(jpeg);               // the classic way
 *     Bitmap bitmap = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
 *     decoder.decode(jpeg, bitmap);
 * } catch (KaImageException e) {
 *     Log.w(TAG, "cannot show the photo: " + e.getMessage());
 * }
 * }</pre>
 */
public final class CKaImageDecoder implements AutoCloseable {
    static {
        KaNativeLoader.ensureLoaded();
    }

    // Native memory of a decoder between calls, as counted by its guard: it keeps nothing
    // (under 1 KB measured on x86_64).
    private static final long NATIVE_BYTES = 1 << 10;

    // Its handle is 0 once closed, which the natives refuse as they refuse bad input.
    private final KaNativeHandle mGuard;

    /**
     * A decoder with its own native decoder.
     *
     * @throws IllegalStateException when the native decoder cannot be made
     */
    public CKaImageDecoder() {
        KaNativeHandle.beforeCreate();
        long handle = ConstructC();
        if (handle == 0) {
            throw new IllegalStateException("native decoder could not be created");
        }
        mGuard = new KaNativeHandle(this, handle, false, NATIVE_BYTES, CKaImageDecoder::DestructC);
    }

    /**
     * True when {@code data} holds a JPEG whose header can be read.
     *
     * @param data the bytes to test; null gives false
     * @return whether the header can be read
     */
    public static boolean isJpeg(@Nullable byte[] data) {
        return IsJpegBufferC(data);
    }

    /**
     * Full width and height of the JPEG in {@code data}, or null when it cannot be read.
     *
     * @param data the JPEG bytes; null gives null
     * @return the size, or null
     */
    @Nullable
    public CKaImageHead decodeHead(@Nullable byte[] data) {
        long h = mGuard.acquire();
        try {
            return DecodeBufferHeadC(h, data);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Decodes at full size into {@code bitmap}, which must be ARGB_8888 and of exactly the size
     * that {@link #decodeHead} reports. Returns false, leaving the bitmap as it was, for a bitmap
     * that does not match; false with unspecified pixels when the data is damaged beyond repair.
     *
     * @param data the JPEG bytes; null gives false
     * @param bitmap the ARGB_8888 bitmap to fill; null gives false
     * @return whether the image was decoded into the bitmap
     */
    public boolean decode(@Nullable byte[] data, @Nullable Bitmap bitmap) {
        long h = mGuard.acquire();
        try {
            return DecodeImageBufferC(h, data, bitmap);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Decodes at full size into a new array of R, G, B bytes, rows packed; null on failure.
     *
     * @param data the JPEG bytes; null gives null
     * @return the pixels, width x height x 3 bytes, or null
     */
    @Nullable
    public byte[] decodeToRgb(@Nullable byte[] data) {
        long h = mGuard.acquire();
        try {
            byte[] pixels = DecodeImageBufferByteC(h, data);
            // The native hands the input back on every failure.
            return pixels == data ? null : pixels;
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Size of the scaled-down decode: the largest of the factors 1/2, 3/8, 1/4 and 1/8 at
     * which both sides fit 1024 x 1024, else 1/8. Null when the data cannot be read.
     *
     * @param data the JPEG bytes; null gives null
     * @return the scaled size, or null
     */
    @Nullable
    public CKaImageHead scaledHead(@Nullable byte[] data) {
        long h = mGuard.acquire();
        try {
            return GetDecodeScaleDownHeadC(h, data);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Decodes scaled down into {@code bitmap}, of exactly the size {@link #scaledHead} reports.
     *
     * @param data the JPEG bytes; null gives false
     * @param bitmap the ARGB_8888 bitmap to fill; null gives false
     * @return whether the scaled image was decoded into the bitmap
     */
    public boolean decodeScaled(@Nullable byte[] data, @Nullable Bitmap bitmap) {
        long h = mGuard.acquire();
        try {
            return DecodeImageScaleDownC(h, data, bitmap);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Frees the native decoder, at once or, when calls are running, as the last of them returns;
     * never waits. Later calls fail; a second close does nothing.
     */
    @Override
    public void close() {
        KaNativeHandle.drain();
        mGuard.close();
    }

    private static native long ConstructC();

    private static native void DestructC(long pImgDec);

    private static native boolean IsJpegBufferC(byte[] arrayData);

    private static native CKaImageHead DecodeBufferHeadC(long pImgDec, byte[] arrayData);

    private static native boolean DecodeImageBufferC(long pImgDec, byte[] arrayData, Bitmap bitmap);

    private static native byte[] DecodeImageBufferByteC(long pImgDec, byte[] arrayData);

    private static native CKaImageHead GetDecodeScaleDownHeadC(long pImgDec, byte[] arrayData);

    private static native boolean DecodeImageScaleDownC(long pImgDec, byte[] arrayData, Bitmap bitmap);

    // --- decoding into a new bitmap -----------------------------------------------------------

    /**
     * Decodes at full size, pixels as stored, into a new ARGB_8888 bitmap.
     *
     * <pre>{@code
     * Bitmap photo = decoder.decodeBitmap(Files.readAllBytes(path));
     * }</pre>
     *
     * @param jpeg the JPEG bytes
     * @return a new ARGB_8888 bitmap
     * @throws KaImageException with the reason when the data cannot be decoded
     */
    @NotNull
    public Bitmap decodeBitmap(@NotNull byte[] jpeg) throws KaImageException {
        return decodeBitmap(jpeg, new KaDecodeOptions());
    }

    /**
     * Decodes reduced by {@code sampleSize}, as {@code BitmapFactory.Options.inSampleSize}:
     * see {@link KaDecodeOptions#setSampleSize}.
     *
     * <pre>{@code
     * Bitmap quarter = decoder.decodeBitmap(jpeg, 4);   // 4000x3000 gives 1000x750
     * }</pre>
     *
     * @param jpeg the JPEG bytes
     * @param sampleSize the reduction of each side, rounded down to a power of two
     * @return a new ARGB_8888 bitmap
     * @throws KaImageException with the reason when the data cannot be decoded
     */
    @NotNull
    public Bitmap decodeBitmap(@NotNull byte[] jpeg, int sampleSize) throws KaImageException {
        return decodeBitmap(jpeg, new KaDecodeOptions().setSampleSize(sampleSize));
    }

    /**
     * Decodes as {@code options} say into a new ARGB_8888 bitmap of the size
     * {@link #readInfo(byte[], KaDecodeOptions)} reports.
     *
     * <pre>{@code
     * Bitmap shown = decoder.decodeBitmap(photoBytes,
     *         new KaDecodeOptions().setSampleSize(4).setUpright(true));
     * }</pre>
     *
     * @param jpeg the JPEG bytes
     * @param options what to decode: sample size, target size, upright
     * @return a new ARGB_8888 bitmap
     * @throws KaImageException with the reason when the data cannot be decoded
     * @throws NullPointerException when an argument is null
     */
    @NotNull
    public Bitmap decodeBitmap(@NotNull byte[] jpeg, @NotNull KaDecodeOptions options)
            throws KaImageException {
        return decode(Input.of(Objects.requireNonNull(jpeg, "jpeg")), options);
    }

    /**
     * Decodes the bytes from the buffer's position to its limit; the position does not move.
     * A direct buffer is read where it lies, without a copy.
     *
     * <p>A {@link java.nio.MappedByteBuffer} is read in place too: if its file is truncated
     * before or during the call, the behaviour is undefined, as the platform documents for
     * {@code MappedByteBuffer} (on Android the process is usually killed by {@code SIGBUS}).
     * For files that others may change, pass the {@link File} instead, which is read with
     * {@code read()}.
     *
     * <pre>{@code
     * ByteBuffer mapped = channel.map(FileChannel.MapMode.READ_ONLY, 0, channel.size());
     * Bitmap b = decoder.decodeBitmap(mapped, new KaDecodeOptions().setTargetSize(640, 480));
     * }</pre>
     *
     * @param jpeg the JPEG bytes, from the position to the limit
     * @param options what to decode: sample size, target size, upright
     * @return a new ARGB_8888 bitmap
     * @throws KaImageException with the reason when the data cannot be decoded; code
     *     {@link KaImageException#OUT_OF_MEMORY} for more bytes than the input limit (the memory
     *     budget, at most {@code Integer.MAX_VALUE - 8})
     */
    @NotNull
    public Bitmap decodeBitmap(@NotNull ByteBuffer jpeg, @NotNull KaDecodeOptions options)
            throws KaImageException {
        return decode(Input.of(Objects.requireNonNull(jpeg, "jpeg")), options);
    }

    /**
     * Decodes what the stream holds, read to its end; the stream is not closed.
     *
     * <pre>{@code
     * try (InputStream in = resolver.openInputStream(uri)) {
     *     Bitmap b = decoder.decodeBitmap(in, new KaDecodeOptions().setUpright(true));
     * }
     * }</pre>
     *
     * @param jpeg the stream of the JPEG, read to its end
     * @param options what to decode: sample size, target size, upright
     * @return a new ARGB_8888 bitmap
     * @throws KaImageException code {@link KaImageException#READ_FAILED} when reading fails;
     *     {@link KaImageException#OUT_OF_MEMORY} as soon as the stream passes the input limit
     *     (the memory budget, at most {@code Integer.MAX_VALUE - 8}); else the decode's reason
     */
    @NotNull
    public Bitmap decodeBitmap(@NotNull InputStream jpeg, @NotNull KaDecodeOptions options)
            throws KaImageException {
        return decode(Input.of(Objects.requireNonNull(jpeg, "jpeg")), options);
    }

    /**
     * Decodes a JPEG file.
     *
     * <pre>{@code
     * Bitmap b = decoder.decodeBitmap(new File(dir, "IMG_0001.jpg"), new KaDecodeOptions());
     * }</pre>
     *
     * @param jpeg the JPEG file
     * @param options what to decode: sample size, target size, upright
     * @return a new ARGB_8888 bitmap
     * @throws KaImageException code {@link KaImageException#READ_FAILED} when the file cannot be
     *     read; {@link KaImageException#OUT_OF_MEMORY} for a file over the input limit (the
     *     memory budget, at most {@code Integer.MAX_VALUE - 8}); else the decode's reason
     */
    @NotNull
    public Bitmap decodeBitmap(@NotNull File jpeg, @NotNull KaDecodeOptions options)
            throws KaImageException {
        return decode(Input.of(Objects.requireNonNull(jpeg, "jpeg")), options);
    }

    /**
     * The bounds-only read for a full-size decode as stored: {@link #readInfo(byte[],
     * KaDecodeOptions)} with default options.
     *
     * <pre>{@code
     * KaImageInfo info = decoder.readInfo(jpeg);
     * int w = info.getWidth(), h = info.getHeight();
     * }</pre>
     *
     * @param jpeg the JPEG bytes
     * @return the sizes and orientation the decode would give
     * @throws KaImageException with the reason when the header cannot be read
     */
    @NotNull
    public KaImageInfo readInfo(@NotNull byte[] jpeg) throws KaImageException {
        return readInfo(jpeg, new KaDecodeOptions());
    }

    /**
     * What {@link #decodeBitmap(byte[], KaDecodeOptions)} with these options gives, from the
     * header and EXIF alone: the bitmap's size (turned when upright is asked), the stored size,
     * the EXIF orientation and the sample size.
     *
     * <pre>{@code
     * KaDecodeOptions o = new KaDecodeOptions().setTargetSize(1080, 1080).setUpright(true);
     * KaImageInfo info = decoder.readInfo(jpeg, o);      // the size decodeBitmap(jpeg, o) gives
     * }</pre>
     *
     * @param jpeg the JPEG bytes
     * @param options what to decode: sample size, target size, upright
     * @return the sizes and orientation the decode would give
     * @throws KaImageException with the reason when the header cannot be read
     */
    @NotNull
    public KaImageInfo readInfo(@NotNull byte[] jpeg, @NotNull KaDecodeOptions options)
            throws KaImageException {
        return info(Input.of(Objects.requireNonNull(jpeg, "jpeg")), options);
    }

    /**
     * As {@link #readInfo(byte[], KaDecodeOptions)}, for the bytes from the buffer's position to
     * its limit; the position does not move, a direct buffer is not copied. A mapped buffer
     * whose file is truncated during the call is undefined behaviour, as for
     * {@link #decodeBitmap(ByteBuffer, KaDecodeOptions)}.
     *
     * <pre>{@code
     * KaImageInfo info = decoder.readInfo(directBuffer, new KaDecodeOptions());
     * }</pre>
     *
     * @param jpeg the JPEG bytes, from the position to the limit
     * @param options what to decode: sample size, target size, upright
     * @return the sizes and orientation the decode would give
     * @throws KaImageException with the reason when the header cannot be read
     */
    @NotNull
    public KaImageInfo readInfo(@NotNull ByteBuffer jpeg, @NotNull KaDecodeOptions options)
            throws KaImageException {
        return info(Input.of(Objects.requireNonNull(jpeg, "jpeg")), options);
    }

    /**
     * As {@link #readInfo(byte[], KaDecodeOptions)}, for what the stream holds; it is read to its
     * end (the pixel limit looks at the whole length) and not closed.
     *
     * <pre>{@code
     * KaImageInfo info = decoder.readInfo(in, new KaDecodeOptions().setUpright(true));
     * }</pre>
     *
     * @param jpeg the stream of the JPEG, read to its end
     * @param options what to decode: sample size, target size, upright
     * @return the sizes and orientation the decode would give
     * @throws KaImageException code {@link KaImageException#READ_FAILED} when reading fails;
     *     {@link KaImageException#OUT_OF_MEMORY} as soon as the stream passes the input limit;
     *     else the header's reason
     */
    @NotNull
    public KaImageInfo readInfo(@NotNull InputStream jpeg, @NotNull KaDecodeOptions options)
            throws KaImageException {
        return info(Input.of(Objects.requireNonNull(jpeg, "jpeg")), options);
    }

    /**
     * As {@link #readInfo(byte[], KaDecodeOptions)}, for a JPEG file.
     *
     * <pre>{@code
     * int degrees = decoder.readInfo(file, new KaDecodeOptions()).getRotationDegrees();
     * }</pre>
     *
     * @param jpeg the JPEG file
     * @param options what to decode: sample size, target size, upright
     * @return the sizes and orientation the decode would give
     * @throws KaImageException code {@link KaImageException#READ_FAILED} when the file cannot be
     *     read; {@link KaImageException#OUT_OF_MEMORY} for a file over the input limit; else the
     *     header's reason
     */
    @NotNull
    public KaImageInfo readInfo(@NotNull File jpeg, @NotNull KaDecodeOptions options)
            throws KaImageException {
        return info(Input.of(Objects.requireNonNull(jpeg, "jpeg")), options);
    }

    private KaImageInfo info(Input input, KaDecodeOptions options) throws KaImageException {
        Objects.requireNonNull(options, "options");
        long h = mGuard.acquire();
        try {
            KaImageInfo info = info(h, input, options);
            info.setIccProfile(input.iccProfile());
            return info;
        } finally {
            mGuard.release(h);
        }
    }

    // One native call plans, asks the target for the bitmap of the planned size and decodes
    // into it, under one use of the handle: the header is planned once, and a close in between
    // does not leave a bitmap made for nothing.
    private Bitmap decode(Input input, KaDecodeOptions options) throws KaImageException {
        Objects.requireNonNull(options, "options");
        KaCancellationSignal signal = options.getCancellationSignal();
        if (signal != null) {
            signal.throwIfCanceled();
        }
        long h = mGuard.acquire();
        try {
            Bitmap reused = options.getInBitmap();
            Target target = new Target(reused, options.getPreferredConfig());
            KaImageInfo info = new KaImageInfo();
            long c = KaCancellationSignal.acquire(signal);
            int code;
            try {
                code = input.decode(h, options, c, target, info);
            } finally {
                KaCancellationSignal.release(signal, c);
            }
            if (code != 0) {
                if (reused == null && target.mBitmap != null) {
                    target.mBitmap.recycle();
                }
                throw input.failure(code, info, target.mBitmap != null);
            }
            return target.mBitmap;
        } finally {
            mGuard.release(h);
        }
    }

    // The bitmap a planned decode goes into, asked for by the native once it knows the size.
    static final class Target {
        private final Bitmap mReused;
        private final Bitmap.Config mConfig;
        Bitmap mBitmap;

        Target(Bitmap reused, Bitmap.Config config) {
            mReused = reused;
            mConfig = config;
        }

        // Called from the native.
        Bitmap bitmapFor(int width, int height) throws KaImageException {
            mBitmap = mReused != null
                    ? reconfigured(mReused, width, height, mConfig)
                    : newBitmap(width, height, mConfig);
            return mBitmap;
        }
    }

    // The platform's rules for inBitmap since API 19: mutable, enough memory, then reconfigured.
    static Bitmap reconfigured(Bitmap bitmap, int width, int height, Bitmap.Config config)
            throws KaImageException {
        long bytes = (long) width * height * (config == Bitmap.Config.RGB_565 ? 2 : 4);
        if (bitmap.isRecycled() || !bitmap.isMutable()
                || bitmap.getAllocationByteCount() < bytes) {
            throw new KaImageException(KaImageException.DESTINATION_MISMATCH, "the inBitmap "
                    + (bitmap.isRecycled() ? "is recycled" : !bitmap.isMutable()
                            ? "is not mutable"
                            : "holds " + bitmap.getAllocationByteCount() + " bytes, fewer than the "
                                    + bytes + " of a " + width + "x" + height + " " + config
                                    + " decode"));
        }
        bitmap.reconfigure(width, height, config);
        return bitmap;
    }

    // A handle of 0 (closed) is refused by the natives with NOT_EXECUTE.
    private static KaImageInfo info(long h, Input input, KaDecodeOptions options)
            throws KaImageException {
        KaImageInfo info = new KaImageInfo();
        int code = input.readInfo(h, options, info);
        if (code != 0) {
            throw input.failure(code, info, false);
        }
        return info;
    }

    static Bitmap newBitmap(int width, int height, Bitmap.Config config)
            throws KaImageException {
        try {
            return Bitmap.createBitmap(width, height, config);
        } catch (OutOfMemoryError e) {
            throw new KaImageException(KaImageException.OUT_OF_MEMORY, "Out of memory!: no memory"
                    + " for a " + width + "x" + height + " bitmap", e);
        }
    }

    // The encoded bytes of one call: a byte[] range or a direct buffer range. KaRegionDecoder
    // reads its input the same way.
    static final class Input {
        final byte[] mArray;
        final ByteBuffer mDirect;
        final int mOffset;
        final int mLength;

        private Input(byte[] array, ByteBuffer direct, int offset, int length) {
            mArray = array;
            mDirect = direct;
            mOffset = offset;
            mLength = length;
        }

        static Input of(byte[] jpeg) throws KaImageException {
            KaInputs.check(jpeg.length, "the array");
            return new Input(jpeg, null, 0, jpeg.length);
        }

        static Input of(ByteBuffer jpeg) throws KaImageException {
            KaInputs.check(jpeg.remaining(), "the buffer");
            int position = jpeg.position();
            if (jpeg.isDirect()) {
                return new Input(null, jpeg, position, jpeg.remaining());
            }
            if (jpeg.hasArray()) {
                return new Input(jpeg.array(), null, jpeg.arrayOffset() + position,
                        jpeg.remaining());
            }
            return copyOf(jpeg);
        }

        static Input of(InputStream jpeg) throws KaImageException {
            return of(KaInputs.read(jpeg));
        }

        static Input of(File jpeg) throws KaImageException {
            return of(KaInputs.read(jpeg));
        }

        // A read-only heap buffer, or a direct one the VM gives no address of.
        private static Input copyOf(ByteBuffer jpeg) throws KaImageException {
            byte[] copy = new byte[jpeg.remaining()];
            jpeg.duplicate().get(copy);
            return of(copy);
        }

        // What the direct natives return when the VM gives no address for the buffer: the
        // bytes are then copied into an array and read from there.
        static final int NO_DIRECT_ADDRESS = -1;

        int readInfo(long handle, KaDecodeOptions o, KaImageInfo info) throws KaImageException {
            if (mLength <= 0) {
                return KaImageException.INVALID_FILE;  // nothing to read: not a JPEG
            }
            if (mDirect != null) {
                int code = ReadInfoDirectC(handle, mDirect, mOffset, mLength, o.toRequest(), info);
                return code != NO_DIRECT_ADDRESS
                        ? code : copyOf(slice()).readInfo(handle, o, info);
            }
            return ReadInfoC(handle, mArray, mOffset, mLength, o.toRequest(), info);
        }

        int decode(long handle, KaDecodeOptions o, long cancel, Target target, KaImageInfo info)
                throws KaImageException {
            if (mLength <= 0) {
                return KaImageException.INVALID_FILE;  // nothing to read: not a JPEG
            }
            if (mDirect != null) {
                int code = DecodeBitmapDirectC(handle, mDirect, mOffset, mLength, o.toRequest(),
                        cancel, target, info);
                return code != NO_DIRECT_ADDRESS
                        ? code : copyOf(slice()).decode(handle, o, cancel, target, info);
            }
            return DecodeBitmapC(handle, mArray, mOffset, mLength, o.toRequest(), cancel, target,
                    info);
        }

        // The direct range copied into an array, for a VM that gives no address for it.
        Input copied() throws KaImageException {
            return copyOf(slice());
        }

        KaImageException failure(int code, KaImageInfo info, boolean decoding) {
            return KaDecodeFailure.of(code, info, decoding, mArray, mDirect, mOffset, mLength);
        }

        byte[] iccProfile() throws KaImageException {
            return KaIccProfiles.read(mArray, mDirect, mOffset, mLength);
        }

        private ByteBuffer slice() {
            ByteBuffer view = mDirect.duplicate();
            view.clear();
            view.position(mOffset).limit(mOffset + mLength);
            return view;
        }
    }

    // request: sample size, target width and height, upright (0 or 1), exact width and height,
    // colour format (2 RGBA, 7 RGB 565): KaDecodeOptions.toRequest(). cancel: the handle of a
    // KaCancellationSignal's flag, or 0.
    private static native int ReadInfoC(long pImgDec, byte[] data, int offset, int length,
            int[] request, KaImageInfo info);

    private static native int ReadInfoDirectC(long pImgDec, ByteBuffer data, int offset,
            int length, int[] request, KaImageInfo info);

    // target: its bitmapFor(width, height) gives the bitmap once the plan is made; its
    // exception comes through.
    private static native int DecodeBitmapC(long pImgDec, byte[] data, int offset, int length,
            int[] request, long cancel, Target target, KaImageInfo info) throws KaImageException;

    private static native int DecodeBitmapDirectC(long pImgDec, ByteBuffer data, int offset,
            int length, int[] request, long cancel, Target target, KaImageInfo info)
            throws KaImageException;
}
