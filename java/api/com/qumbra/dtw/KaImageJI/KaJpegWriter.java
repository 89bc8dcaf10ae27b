package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.util.Objects;
import org.jetbrains.annotations.NotNull;

/**
 * Writes JPEGs: an ARGB_8888 or RGB_565 {@link Bitmap} encoded with {@link KaEncodeOptions}, into a new
 * array, an {@link OutputStream} (a {@code ContentResolver} stream under scoped storage, say) or
 * a {@link FileDescriptor} (from a {@code ParcelFileDescriptor}). The JPEG is made in memory and
 * written from Java, so a stream that fails leaves whatever it had written; the stream or
 * descriptor stays open and the caller's. Every method is static and keeps no state: any thread
 * may call any of them.
 *
 * <pre>{@code
 * // re-encode a photo smaller, keeping its EXIF (the pixels were decoded upright)
 * Uri uri = resolver.insert(MediaStore.Images.Media.EXTERNAL_CONTENT_URI, values);
 * try (OutputStream out = resolver.openOutputStream(uri)) {
 *     KaJpegWriter.encode(bitmap, new KaEncodeOptions().setQuality(85)
 *             .setExifSource(originalJpeg, true), out);
 * }
 * }</pre>
 *
 * <p>Failures throw {@link KaImageException}: {@link KaImageException#INVALID_PARAM} for a
 * bitmap that is neither ARGB_8888 nor RGB_565 or is recycled, {@link KaImageException#OUT_OF_MEMORY} when
 * memory runs out, {@link KaImageException#INVALID_FILE} for an EXIF source that is not a JPEG,
 * and {@link KaImageException#WRITE_FILE_ERROR} when the stream or descriptor fails, with its
 * {@link IOException} as the cause.
 */
public final class KaJpegWriter {
    static {
        KaNativeLoader.ensureLoaded();
    }

    private KaJpegWriter() {}

    /**
     * The JPEG of an ARGB_8888 bitmap (alpha is dropped) or an RGB_565 one (each channel
     * widened to 8 bits as Android draws it, the top bits repeated below).
     *
     * <pre>{@code
     * byte[] jpeg = KaJpegWriter.encode(bitmap, new KaEncodeOptions().setQuality(85));
     * }</pre>
     *
     * @param bitmap an ARGB_8888 bitmap
     * @param options quality, subsampling, progressive, EXIF
     * @return the JPEG bytes
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for another config or a
     *     recycled bitmap
     */
    @NotNull
    public static byte[] encode(@NotNull Bitmap bitmap, @NotNull KaEncodeOptions options)
            throws KaImageException {
        Objects.requireNonNull(bitmap, "bitmap");
        Objects.requireNonNull(options, "options");
        if (bitmap.isRecycled()) {
            throw new KaImageException(KaImageException.INVALID_PARAM, "the bitmap is recycled");
        }
        if (bitmap.getConfig() != Bitmap.Config.ARGB_8888
                && bitmap.getConfig() != Bitmap.Config.RGB_565) {
            throw new KaImageException(KaImageException.INVALID_PARAM, "a bitmap of config "
                    + bitmap.getConfig() + "; only ARGB_8888 and RGB_565 encode");
        }
        options.throwIfCanceled();
        int[] status = {KaImageException.OUT_OF_MEMORY};
        byte[] jpeg = EncodeBitmapC(bitmap, options.toEncodeParam(), status);
        if (jpeg == null) {
            throw new KaImageException(status[0], "encoding the " + bitmap.getWidth() + "x"
                    + bitmap.getHeight() + " bitmap failed: "
                    + KaImageException.codeText(status[0]));
        }
        byte[] done = withExif(jpeg, options, bitmap.getWidth(), bitmap.getHeight());
        options.throwIfCanceled();
        return done;
    }

    /**
     * Encodes as {@link #encode(Bitmap, KaEncodeOptions)} and writes the JPEG to {@code out},
     * which is flushed and left open.
     *
     * <pre>{@code
     * try (OutputStream out = resolver.openOutputStream(uri)) {
     *     KaJpegWriter.encode(bitmap, new KaEncodeOptions().setQuality(85), out);
     * }
     * }</pre>
     *
     * @param bitmap an ARGB_8888 bitmap
     * @param options quality, subsampling, progressive, EXIF
     * @param out where the JPEG goes; not closed
     * @throws KaImageException {@link KaImageException#WRITE_FILE_ERROR} when writing fails
     */
    public static void encode(@NotNull Bitmap bitmap, @NotNull KaEncodeOptions options,
            @NotNull OutputStream out) throws KaImageException {
        Objects.requireNonNull(out, "out");
        write(encode(bitmap, options), out);
    }

    /**
     * Encodes as {@link #encode(Bitmap, KaEncodeOptions)} and writes the JPEG to {@code fd} at
     * its current offset; the descriptor is left open.
     *
     * <pre>{@code
     * try (ParcelFileDescriptor pfd = resolver.openFileDescriptor(uri, "w")) {
     *     KaJpegWriter.encode(bitmap, new KaEncodeOptions(), pfd.getFileDescriptor());
     * }
     * }</pre>
     *
     * @param bitmap an ARGB_8888 bitmap
     * @param options quality, subsampling, progressive, EXIF
     * @param fd the open descriptor the JPEG goes to; not closed
     * @throws KaImageException {@link KaImageException#WRITE_FILE_ERROR} when writing fails
     */
    public static void encode(@NotNull Bitmap bitmap, @NotNull KaEncodeOptions options,
            @NotNull FileDescriptor fd) throws KaImageException {
        Objects.requireNonNull(fd, "fd");
        write(encode(bitmap, options), fd);
    }

    /**
     * Writes JPEG bytes made elsewhere (a camera frame's, say) to {@code out}, which is flushed
     * and left open.
     *
     * <pre>{@code
     * KaJpegWriter.write(KaCameraFrames.encodeNv21(frame, w, h, options), out);
     * }</pre>
     *
     * @param jpeg the JPEG bytes
     * @param out where they go; not closed
     * @throws KaImageException {@link KaImageException#WRITE_FILE_ERROR} with the stream's
     *     exception as the cause
     */
    public static void write(@NotNull byte[] jpeg, @NotNull OutputStream out)
            throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        Objects.requireNonNull(out, "out");
        try {
            out.write(jpeg);
            out.flush();
        } catch (IOException e) {
            throw new KaImageException(KaImageException.WRITE_FILE_ERROR,
                    "writing " + jpeg.length + " JPEG bytes to the stream failed: " + e, e);
        }
    }

    /**
     * Writes JPEG bytes to {@code fd} at its current offset; the descriptor is left open.
     *
     * <pre>{@code
     * KaJpegWriter.write(jpeg, pfd.getFileDescriptor());
     * }</pre>
     *
     * @param jpeg the JPEG bytes
     * @param fd the open descriptor they go to; not closed
     * @throws KaImageException {@link KaImageException#WRITE_FILE_ERROR} when the descriptor is
     *     not valid or writing fails
     */
    public static void write(@NotNull byte[] jpeg, @NotNull FileDescriptor fd)
            throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        Objects.requireNonNull(fd, "fd");
        if (!fd.valid()) {
            throw new KaImageException(KaImageException.WRITE_FILE_ERROR,
                    "the file descriptor is not valid");
        }
        // Not closed: closing the stream would close the caller's descriptor.
        write(jpeg, new FileOutputStream(fd));
    }

    /**
     * {@code jpeg} with the metadata the options ask for: the EXIF block (the tags set, else the
     * source's) fitted to its pixels, and the ICC profile set, or else the EXIF source's.
     */
    @NotNull
    static byte[] withExif(@NotNull byte[] jpeg, @NotNull KaEncodeOptions options, int width,
            int height) throws KaImageException {
        byte[] source = options.getExifSource();
        if (source != null && !CKaImageDecoder.isJpeg(source)) {
            throw KaDecodeFailure.notJpeg(source, "the EXIF source is not a JPEG");
        }
        KaExif exif = options.getExif();
        byte[] out = exif != null ? exif.saveFitted(jpeg, options.isExifPixelsUpright(), width, height)
                : source != null ? carryExif(jpeg, source, options, width, height) : jpeg;
        byte[] profile = options.getIccProfile();
        if (profile == null && source != null) {
            profile = KaIccProfiles.read(source, null, 0, source.length);
        }
        return profile != null ? KaIccProfiles.write(out, profile) : out;
    }

    private static byte[] carryExif(byte[] jpeg, byte[] source, KaEncodeOptions options,
            int width, int height) throws KaImageException {
        byte[] carried;
        try (CKaJpegHead from = new CKaJpegHead(source, CKaJpegHead.READ_HEADERS_ONLY);
                CKaJpegHead to = new CKaJpegHead(jpeg);
                CKaJpegHead.Exif exif = from.getExif()) {
            if (exif == null) {
                return jpeg;  // nothing to keep
            }
            int rc = to.replaceExif(exif);
            carried = rc == 0 ? to.generateWholeFile() : null;
            if (carried == null) {
                int code = rc != 0 ? rc : KaImageException.OUT_OF_MEMORY;
                throw new KaImageException(code, "carrying the source's EXIF block failed: "
                        + KaImageException.codeText(code));
            }
        }
        int[] status = {KaImageException.OUT_OF_MEMORY};
        byte[] fitted = FitExifC(carried, options.isPixelsUpright(), width, height, status);
        if (fitted == null) {
            throw new KaImageException(status[0], "fitting the EXIF block to the new pixels"
                    + " failed: " + KaImageException.codeText(status[0]));
        }
        return fitted;
    }

    // Both return null on failure, with the result code in status[0].
    private static native byte[] EncodeBitmapC(Bitmap bitmap, int nEncodeParam, int[] status);

    // Orientation 1 and no thumbnail when the pixels were turned upright; the EXIF pixel
    // dimensions set to width x height.
    private static native byte[] FitExifC(byte[] jpeg, boolean pixelsUpright, int width,
            int height, int[] status);
}
