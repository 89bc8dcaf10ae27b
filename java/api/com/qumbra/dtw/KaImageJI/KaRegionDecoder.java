package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;
import android.graphics.Rect;
import java.io.File;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.util.Objects;
import org.jetbrains.annotations.NotNull;
import org.jetbrains.annotations.Nullable;

/**
 * Decodes rectangles of one large JPEG, as {@code BitmapRegionDecoder} does for zoomable
 * viewers: made once from the file, then asked for any number of regions, at any sample size.
 * A region [left, right) x [top, bottom) at sample size s gives exactly the pixels
 * [left / s, ceil(right / s)) x [top / s, ceil(bottom / s)) of
 * {@link CKaImageDecoder#decodeBitmap(byte[], KaDecodeOptions)} at that sample size, byte for
 * byte.
 *
 * <pre>{@code
 * try (KaRegionDecoder regions = KaRegionDecoder.newInstance(new File(path))) {
 *     Bitmap tile = regions.decodeRegion(new Rect(4096, 3072, 4608, 3584), null);
 *     Bitmap overview = regions.decodeRegion(0, 0, regions.getWidth(), regions.getHeight(),
 *             new KaDecodeOptions().setSampleSize(8).setPreferredConfig(Bitmap.Config.RGB_565));
 * }
 * }</pre>
 *
 * <p>The decoder keeps a copy of the file and an index of where its MCU rows start, never a
 * decoded image ({@link #getNativeByteCount()}): the restart markers on row boundaries, or for a
 * baseline file without them the entropy decoder's state at every MCU row, found once when the
 * decoder is made. A region then costs the rows it covers, plus a row of context on either side.
 * A progressive, arithmetic-coded or CMYK file has no index: the rows above a region are
 * entropy-decoded and skipped (libjpeg-turbo's {@code jpeg_skip_scanlines}), and only the
 * columns around it are upsampled and converted. The pixels are the same either way.
 *
 * <p>Any number of threads may decode regions of one decoder at once; {@link #close()} during
 * a call returns at once and the native decoder is freed when the last call ends (see
 * docs/reliability.md). Failures throw {@link KaImageException}; a closed decoder's with
 * {@link KaImageException#NOT_EXECUTE}.
 */
public final class KaRegionDecoder implements AutoCloseable {
    static {
        KaNativeLoader.ensureLoaded();
    }

    private final KaNativeHandle mGuard;
    private final int mWidth;
    private final int mHeight;

    // The native decoder holds a copy of the file and its index, counted by its guard.
    private KaRegionDecoder(long handle, int width, int height, long nativeBytes) {
        mGuard = new KaNativeHandle(this, handle, false, nativeBytes, KaRegionDecoder::DestroyC);
        mWidth = width;
        mHeight = height;
    }

    /**
     * A decoder of the JPEG in {@code jpeg}, which is copied: later changes to the array do not
     * reach it.
     *
     * <pre>{@code
     * KaRegionDecoder regions = KaRegionDecoder.newInstance(bytes);
     * }</pre>
     *
     * @param jpeg the whole file
     * @return a new decoder, to be closed
     * @throws KaImageException with the reason when the header cannot be read, or the file is
     *     over the pixel limit or the memory budget (its copy and index count)
     * @throws NullPointerException when jpeg is null
     */
    @NotNull
    public static KaRegionDecoder newInstance(@NotNull byte[] jpeg) throws KaImageException {
        return create(CKaImageDecoder.Input.of(Objects.requireNonNull(jpeg, "jpeg")));
    }

    /**
     * A decoder of the bytes from the buffer's position to its limit, which are copied; the
     * position does not move.
     *
     * <pre>{@code
     * KaRegionDecoder regions = KaRegionDecoder.newInstance(mappedFile);
     * }</pre>
     *
     * @param jpeg the file's bytes
     * @return a new decoder, to be closed
     * @throws KaImageException with the reason when the header cannot be read or the file is
     *     over the limits
     * @throws NullPointerException when jpeg is null
     */
    @NotNull
    public static KaRegionDecoder newInstance(@NotNull ByteBuffer jpeg) throws KaImageException {
        return create(CKaImageDecoder.Input.of(Objects.requireNonNull(jpeg, "jpeg")));
    }

    /**
     * A decoder of what the stream holds, read to its end; the stream is not closed.
     *
     * <pre>{@code
     * try (InputStream in = resolver.openInputStream(uri)) {
     *     regions = KaRegionDecoder.newInstance(in);
     * }
     * }</pre>
     *
     * @param jpeg the stream
     * @return a new decoder, to be closed
     * @throws KaImageException code {@link KaImageException#READ_FAILED} when reading fails,
     *     else the header's reason
     * @throws NullPointerException when jpeg is null
     */
    @NotNull
    public static KaRegionDecoder newInstance(@NotNull InputStream jpeg) throws KaImageException {
        return create(CKaImageDecoder.Input.of(Objects.requireNonNull(jpeg, "jpeg")));
    }

    /**
     * A decoder of a JPEG file, read whole.
     *
     * <pre>{@code
     * KaRegionDecoder regions = KaRegionDecoder.newInstance(new File(dir, "pano.jpg"));
     * }</pre>
     *
     * @param jpeg the file
     * @return a new decoder, to be closed
     * @throws KaImageException code {@link KaImageException#READ_FAILED} when the file cannot be
     *     read, else the header's reason
     * @throws NullPointerException when jpeg is null
     */
    @NotNull
    public static KaRegionDecoder newInstance(@NotNull File jpeg) throws KaImageException {
        return create(CKaImageDecoder.Input.of(Objects.requireNonNull(jpeg, "jpeg")));
    }

    private static KaRegionDecoder create(CKaImageDecoder.Input input) throws KaImageException {
        KaNativeHandle.beforeCreate();
        if (input.mLength <= 0) {
            throw new KaImageException(KaImageException.INVALID_FILE, "not a JPEG: no bytes");
        }
        int[] status = {KaImageException.OUT_OF_MEMORY, 0, 0};
        long handle = input.mDirect != null
                ? CreateDirectC(input.mDirect, input.mOffset, input.mLength, status)
                : CreateC(input.mArray, input.mOffset, input.mLength, status);
        if (handle == 0 && status[0] == CKaImageDecoder.Input.NO_DIRECT_ADDRESS) {
            return create(input.copied());
        }
        if (handle == 0) {
            int code = status[0];
            throw new KaImageException(code, code == KaImageException.OUT_OF_MEMORY
                    ? "Out of memory!: the image is over the memory budget or the pixel limit"
                    : code == KaImageException.INVALID_FILE
                            ? "not a JPEG, or its header is damaged"
                            : KaImageException.codeText(code));
        }
        return new KaRegionDecoder(handle, status[1], status[2], (1 << 10) + input.mLength);
    }

    /**
     * The image's width as stored.
     *
     * @return the width in pixels
     */
    public int getWidth() {
        return mWidth;
    }

    /**
     * The image's height as stored.
     *
     * @return the height in pixels
     */
    public int getHeight() {
        return mHeight;
    }

    /**
     * Native memory the decoder holds between calls: the copy of the file and the index. It counts
     * against the memory budget of every region decode.
     *
     * @return bytes, 0 once closed
     */
    public long getNativeByteCount() {
        long h = mGuard.acquire();
        try {
            return h == 0 ? 0 : HeldBytesC(h);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Native memory of the index alone (where MCU rows start).
     *
     * @return bytes; 0 when the file has no index (progressive, arithmetic-coded, CMYK), or once
     *     closed
     */
    public long getIndexByteCount() {
        long h = mGuard.acquire();
        try {
            return h == 0 ? 0 : IndexBytesC(h);
        } finally {
            mGuard.release(h);
        }
    }

    // For tests: the MCU rows a region can start at; 0 without an index.
    int indexedRows() {
        long h = mGuard.acquire();
        try {
            return h == 0 ? 0 : IndexedRowsC(h);
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * Decodes the rectangle [left, right) x [top, bottom) of the stored image.
     *
     * <pre>{@code
     * Bitmap tile = regions.decodeRegion(1024, 512, 1536, 1024,
     *         new KaDecodeOptions().setSampleSize(2).setInBitmap(reusedTile));
     * }</pre>
     *
     * <p>The options' sample size, preferred config, inBitmap and cancellation signal apply;
     * their target size, exact size and upright do not (a region is of the stored pixels). With
     * an inBitmap (mutable, ARGB_8888 or RGB_565) the region is drawn at its top left in the
     * bitmap's own config and clipped to it; its size, config and the pixels beyond the region
     * stay as they were.
     *
     * @param left the first column, from 0
     * @param top the first row, from 0
     * @param right the column after the last, at most {@link #getWidth()}
     * @param bottom the row after the last, at most {@link #getHeight()}
     * @param options how to decode, or null for full size in ARGB_8888 into a new bitmap
     * @return the region: a new bitmap, or the inBitmap
     * @throws IllegalArgumentException for a rectangle that is empty or not wholly inside the
     *     image ({@code BitmapRegionDecoder} clips one partly outside; this one refuses it)
     * @throws KaImageException code {@link KaImageException#DESTINATION_MISMATCH} for an
     *     inBitmap that is recycled, immutable or of another config,
     *     {@link KaImageException#CANCELLED} when the signal ended it, else the decode's reason
     */
    @NotNull
    public Bitmap decodeRegion(int left, int top, int right, int bottom,
            @Nullable KaDecodeOptions options) throws KaImageException {
        if (left < 0 || top < 0 || left >= right || top >= bottom || right > mWidth
                || bottom > mHeight) {
            throw new IllegalArgumentException("the region [" + left + ", " + right + ") x ["
                    + top + ", " + bottom + ") is empty or not inside the " + mWidth + "x"
                    + mHeight + " image");
        }
        KaDecodeOptions o = options != null ? options : new KaDecodeOptions();
        KaCancellationSignal signal = o.getCancellationSignal();
        if (signal != null) {
            signal.throwIfCanceled();
        }
        long h = mGuard.acquire();
        try {
            if (h == 0) {
                throw new KaImageException(KaImageException.NOT_EXECUTE,
                        "the region decoder is closed");
            }
            int sample = o.getSampleSize();
            int[] size = new int[2];
            if (RegionSizeC(h, left, top, right, bottom, sample, size) != 0) {
                throw new KaImageException(KaImageException.INVALID_PARAM,
                        "the region cannot be decoded");
            }
            Bitmap reused = o.getInBitmap();
            if (reused != null) {
                checkReusable(reused);
            }
            Bitmap bitmap = reused != null ? reused
                    : CKaImageDecoder.newBitmap(size[0], size[1], o.getPreferredConfig());
            long c = KaCancellationSignal.acquire(signal);
            int code;
            try {
                code = DecodeRegionC(h, left, top, right, bottom, sample, c, bitmap);
            } finally {
                KaCancellationSignal.release(signal, c);
            }
            if (code != 0) {
                if (reused == null) {
                    bitmap.recycle();
                }
                throw failure(code, size);
            }
            return bitmap;
        } finally {
            mGuard.release(h);
        }
    }

    /**
     * {@link #decodeRegion(int, int, int, int, KaDecodeOptions)} for a {@link Rect}.
     *
     * <pre>{@code
     * Bitmap tile = regions.decodeRegion(new Rect(0, 0, 512, 512), null);
     * }</pre>
     *
     * @param rect the rectangle, right and bottom exclusive
     * @param options how to decode, or null
     * @return the region
     * @throws KaImageException as the other form
     * @throws NullPointerException when rect is null
     */
    @NotNull
    public Bitmap decodeRegion(@NotNull Rect rect, @Nullable KaDecodeOptions options)
            throws KaImageException {
        Objects.requireNonNull(rect, "rect");
        return decodeRegion(rect.left, rect.top, rect.right, rect.bottom, options);
    }

    /**
     * Whether {@link #close()} has run.
     *
     * @return true once closed
     */
    public boolean isClosed() {
        return mGuard.isClosed();
    }

    /**
     * Frees the copy of the file and the index, at once or, when calls are running, as the last
     * of them returns; never waits. Later calls throw; a second close does nothing.
     */
    @Override
    public void close() {
        KaNativeHandle.drain();
        mGuard.close();
    }

    private static void checkReusable(Bitmap bitmap) throws KaImageException {
        Bitmap.Config config = bitmap.getConfig();
        if (bitmap.isRecycled() || !bitmap.isMutable()
                || (config != Bitmap.Config.ARGB_8888 && config != Bitmap.Config.RGB_565)) {
            throw new KaImageException(KaImageException.DESTINATION_MISMATCH, "the inBitmap "
                    + (bitmap.isRecycled() ? "is recycled" : !bitmap.isMutable()
                            ? "is not mutable" : "is " + config + "; only ARGB_8888 and RGB_565"));
        }
    }

    private static KaImageException failure(int code, int[] size) {
        switch (code) {
            case KaImageException.CANCELLED:
                return KaImageException.cancelled();
            case KaImageException.OUT_OF_MEMORY:
                return new KaImageException(code, "Out of memory!: a region of " + size[0] + "x"
                        + size[1] + " is over the memory budget");
            case KaImageException.INVALID_FILE:
                return new KaImageException(code, "damaged JPEG: the scan data cannot be decoded");
            case KaImageException.DESTINATION_MISMATCH:
                return new KaImageException(code, "the bitmap cannot be locked or written");
            default:
                return new KaImageException(code, KaImageException.codeText(code));
        }
    }

    // status: {code, width, height}; code -1 when the VM gives no address for the buffer.
    private static native long CreateC(byte[] data, int offset, int length, int[] status);

    private static native long CreateDirectC(ByteBuffer data, int offset, int length,
            int[] status);

    private static native void DestroyC(long hRegion);

    private static native long HeldBytesC(long hRegion);

    private static native long IndexBytesC(long hRegion);

    private static native int IndexedRowsC(long hRegion);

    private static native int RegionSizeC(long hRegion, int left, int top, int right, int bottom,
            int sampleSize, int[] size);

    private static native int DecodeRegionC(long hRegion, int left, int top, int right,
            int bottom, int sampleSize, long hCancel, Bitmap bitmap);
}
