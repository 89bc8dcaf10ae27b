package com.qumbra.dtw.KaImageJI;

import java.nio.ByteBuffer;
import java.util.Objects;
import org.jetbrains.annotations.NotNull;

/**
 * Camera frames: JPEG straight from the {@code YUV_420_888} planes of an
 * {@code android.media.Image} (no NV21 copy in Java), and NV21 preview frames rotated or
 * mirrored into memory the caller keeps, so a preview loop allocates nothing per frame. Every
 * method is static and keeps no state: any thread may call any of them at any time.
 *
 * <pre>{@code
 * // Camera2 / CameraX: an ImageReader of YUV_420_888 images
 * Image.Plane[] p = image.getPlanes();
 * byte[] jpeg = KaCameraFrames.encodeYuv420(image.getWidth(), image.getHeight(),
 *         new KaYuvPlane(p[0].getBuffer(), p[0].getRowStride(), p[0].getPixelStride()),
 *         new KaYuvPlane(p[1].getBuffer(), p[1].getRowStride(), p[1].getPixelStride()),
 *         new KaYuvPlane(p[2].getBuffer(), p[2].getRowStride(), p[2].getPixelStride()),
 *         new KaEncodeOptions().setQuality(90));
 *
 * // a preview loop: one array, reused for every frame
 * byte[] mirrored = new byte[(int) KaColorFormat.nv21FrameSize(w, h)];
 * KaCameraFrames.mirrorNv21(frame, w, h, KaMirrorDirection.LEFT_RIGHT, mirrored);
 * }</pre>
 *
 * <p>Failures throw {@link KaImageException}: {@link KaImageException#INVALID_PARAM} for a
 * geometry that does not fit the buffers (strides, sizes, angles, overlapping source and
 * destination), {@link KaImageException#DESTINATION_MISMATCH} for a destination too small for
 * the result, {@link KaImageException#OUT_OF_MEMORY} above the pixel cap or the memory budget
 * of {@link KaImageLimits} (an encode's plane copies, a rotation's chroma planes) or when memory
 * runs out.
 */
public final class KaCameraFrames {
    static {
        KaNativeLoader.ensureLoaded();
    }

    private KaCameraFrames() {}

    // --- encoding ------------------------------------------------------------------------

    /**
     * A JPEG of a {@code width} x {@code height} YUV 4:2:0 image given as three planes, as
     * {@code Image.getPlanes()} hands them out: Y with pixel stride 1, U and V with pixel stride
     * 1 (planar) or 2 (interleaved; the two buffers may overlap), rows with padding. Chroma is
     * (width + 1) / 2 x (height + 1) / 2. Direct buffers are read in place; heap buffers are
     * accepted too. Options: the quality and progressive flag apply; subsampling must be 4:2:0
     * or grey; the EXIF source, if any, is carried over.
     *
     * <pre>{@code
     * Image.Plane[] p = image.getPlanes();
     * byte[] jpeg = KaCameraFrames.encodeYuv420(image.getWidth(), image.getHeight(),
     *         new KaYuvPlane(p[0].getBuffer(), p[0].getRowStride(), p[0].getPixelStride()),
     *         new KaYuvPlane(p[1].getBuffer(), p[1].getRowStride(), p[1].getPixelStride()),
     *         new KaYuvPlane(p[2].getBuffer(), p[2].getRowStride(), p[2].getPixelStride()),
     *         new KaEncodeOptions());
     * }</pre>
     *
     * @param width the width in pixels
     * @param height the height in pixels
     * @param y the Y plane
     * @param u the U (Cb) plane
     * @param v the V (Cr) plane
     * @param options quality, progressive, subsampling (4:2:0 or grey), EXIF
     * @return the JPEG bytes
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} when a plane's strides or
     *     size do not fit the image, or for 4:4:4 or 4:2:2
     */
    @NotNull
    public static byte[] encodeYuv420(int width, int height, @NotNull KaYuvPlane y,
            @NotNull KaYuvPlane u, @NotNull KaYuvPlane v, @NotNull KaEncodeOptions options)
            throws KaImageException {
        Objects.requireNonNull(y, "y");
        Objects.requireNonNull(u, "u");
        Objects.requireNonNull(v, "v");
        Objects.requireNonNull(options, "options");
        checkSides(width, height);
        checkCameraOptions(options);
        int cw = (width + 1) / 2;
        int ch = (height + 1) / 2;
        checkPlane("Y", y, width, height, true);
        checkPlane("U", u, cw, ch, false);
        checkPlane("V", v, cw, ch, false);
        int[] status = {KaImageException.OUT_OF_MEMORY};
        ByteBuffer yb = y.getBuffer(), ub = u.getBuffer(), vb = v.getBuffer();
        byte[] jpeg;
        if (yb.isDirect() && ub.isDirect() && vb.isDirect()) {
            jpeg = EncodeYuv420DirectC(yb, yb.position(), yb.remaining(), y.getRowStride(),
                    y.getPixelStride(), ub, ub.position(), ub.remaining(), u.getRowStride(),
                    u.getPixelStride(), vb, vb.position(), vb.remaining(), v.getRowStride(),
                    v.getPixelStride(), width, height, options.toEncodeParam(), status);
        } else {
            HeapPlane hy = HeapPlane.of(yb), hu = HeapPlane.of(ub), hv = HeapPlane.of(vb);
            jpeg = EncodeYuv420ArraysC(hy.array, hy.offset, hy.length, y.getRowStride(),
                    y.getPixelStride(), hu.array == hy.array ? null : hu.array, hu.offset,
                    hu.length, u.getRowStride(), u.getPixelStride(),
                    hv.array == hy.array ? null : hv.array, hv.offset, hv.length,
                    v.getRowStride(), v.getPixelStride(), width, height,
                    options.toEncodeParam(), status);
        }
        if (jpeg == null) {
            throw failure(status[0], "encoding the " + width + "x" + height + " YUV 4:2:0 image");
        }
        return KaJpegWriter.withExif(jpeg, options, width, height);
    }

    /**
     * A JPEG of a {@code width} x {@code height} NV21 frame (the Camera1 preview layout: the Y
     * plane, then interleaved V/U at half resolution). Options as for {@link #encodeYuv420}.
     *
     * <pre>{@code
     * byte[] jpeg = KaCameraFrames.encodeNv21(previewFrame, 1280, 720,
     *         new KaEncodeOptions().setQuality(80));
     * }</pre>
     *
     * @param nv21 the frame
     * @param width the width in pixels
     * @param height the height in pixels
     * @param options quality, progressive, subsampling (4:2:0 or grey), EXIF
     * @return the JPEG bytes
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} when the array is shorter
     *     than the frame, or for 4:4:4 or 4:2:2
     */
    @NotNull
    public static byte[] encodeNv21(@NotNull byte[] nv21, int width, int height,
            @NotNull KaEncodeOptions options) throws KaImageException {
        Objects.requireNonNull(nv21, "nv21");
        Objects.requireNonNull(options, "options");
        int size = frameSize(width, height);
        checkCameraOptions(options);
        if (nv21.length < size) {
            throw invalid("the NV21 array holds " + nv21.length + " bytes; a " + width + "x"
                    + height + " frame needs " + size);
        }
        int cw = (width + 1) / 2;
        int ch = (height + 1) / 2;
        int luma = width * height;
        int chroma = 2 * cw * ch;
        int[] status = {KaImageException.OUT_OF_MEMORY};
        // One array, three planes: V first, U one byte after it.
        byte[] jpeg = EncodeYuv420ArraysC(nv21, 0, luma, width, 1, null, luma + 1, chroma - 1,
                2 * cw, 2, null, luma, chroma - 1, 2 * cw, 2, width, height,
                options.toEncodeParam(), status);
        if (jpeg == null) {
            throw failure(status[0], "encoding the " + width + "x" + height + " NV21 frame");
        }
        return KaJpegWriter.withExif(jpeg, options, width, height);
    }

    // --- rotation ------------------------------------------------------------------------

    /**
     * A new NV21 frame holding {@code nv21} turned clockwise by {@code degrees}: 90, 180 or 270.
     * A quarter turn gives a {@code height} x {@code width} frame.
     *
     * <pre>{@code
     * byte[] portrait = KaCameraFrames.rotateNv21(frame, 1280, 720, 90); // 720 x 1280
     * }</pre>
     *
     * @param nv21 the frame
     * @param width the width in pixels
     * @param height the height in pixels
     * @param degrees 90, 180 or 270
     * @return the turned frame
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for another angle (0 and
     *     360 included), a side that is not positive or an array shorter than the frame
     */
    @NotNull
    public static byte[] rotateNv21(@NotNull byte[] nv21, int width, int height, int degrees)
            throws KaImageException {
        Objects.requireNonNull(nv21, "nv21");
        byte[] dst = new byte[frameSize(width, height)];
        rotateNv21(nv21, width, height, degrees, dst);
        return dst;
    }

    /**
     * {@code src} turned clockwise by {@code degrees} (90, 180 or 270) into {@code dst}, which
     * holds at least a frame and is not {@code src}; bytes past the frame are left alone.
     *
     * <pre>{@code
     * byte[] turned = new byte[frame.length]; // once, reused for every frame
     * KaCameraFrames.rotateNv21(frame, w, h, 270, turned);
     * }</pre>
     *
     * @param src the frame
     * @param width the width in pixels
     * @param height the height in pixels
     * @param degrees 90, 180 or 270
     * @param dst where the turned frame goes
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} as for
     *     {@link #rotateNv21(byte[], int, int, int)} and when {@code dst} is {@code src};
     *     {@link KaImageException#DESTINATION_MISMATCH} when {@code dst} is shorter than a frame
     */
    public static void rotateNv21(@NotNull byte[] src, int width, int height, int degrees,
            @NotNull byte[] dst) throws KaImageException {
        Objects.requireNonNull(src, "src");
        Objects.requireNonNull(dst, "dst");
        if (degrees != 90 && degrees != 180 && degrees != 270) {
            throw invalid("rotation by " + degrees + " degrees; only 90, 180 and 270 turn a frame");
        }
        int size = frameSize(width, height);
        checkArrays(src, dst, size);
        int rc = RotateNV21C(src, dst, width, height, degrees);
        if (rc != 0) {
            throw failure(rc, "rotating the " + width + "x" + height + " NV21 frame");
        }
    }

    // --- mirroring -----------------------------------------------------------------------

    /**
     * {@code src} mirrored in {@code direction} into {@code dst}, which holds at least a frame
     * and is not {@code src}; bytes past the frame are left alone. Neither array is copied by the
     * bridge.
     *
     * <pre>{@code
     * byte[] mirrored = new byte[frame.length]; // once, reused for every frame
     * KaCameraFrames.mirrorNv21(frame, w, h, KaMirrorDirection.LEFT_RIGHT, mirrored);
     * }</pre>
     *
     * @param src the frame
     * @param width the width in pixels
     * @param height the height in pixels
     * @param direction which way to mirror
     * @param dst where the mirrored frame goes
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for a side that is not
     *     positive, a source shorter than the frame, or {@code dst} being {@code src};
     *     {@link KaImageException#DESTINATION_MISMATCH} when {@code dst} is shorter than a frame
     */
    public static void mirrorNv21(@NotNull byte[] src, int width, int height,
            @NotNull KaMirrorDirection direction, @NotNull byte[] dst) throws KaImageException {
        Objects.requireNonNull(src, "src");
        Objects.requireNonNull(direction, "direction");
        Objects.requireNonNull(dst, "dst");
        int size = frameSize(width, height);
        checkArrays(src, dst, size);
        int rc = MirrorNV21C(src, 0, dst, 0, width, height, direction.code());
        if (rc != 0) {
            throw failure(rc, "mirroring the " + width + "x" + height + " NV21 frame");
        }
    }

    /**
     * {@code src} mirrored in {@code direction} into {@code dst}. Each frame starts at its
     * buffer's position, and each buffer must have a frame's bytes remaining; positions and
     * limits are left as they were. Direct buffers are read and written in place; heap buffers
     * with an accessible array are accepted too.
     *
     * <pre>{@code
     * ByteBuffer out = ByteBuffer.allocateDirect(frameBuffer.remaining()); // once
     * KaCameraFrames.mirrorNv21(frameBuffer, w, h, KaMirrorDirection.LEFT_RIGHT, out);
     * }</pre>
     *
     * @param src the frame, from its position
     * @param width the width in pixels
     * @param height the height in pixels
     * @param direction which way to mirror
     * @param dst where the mirrored frame goes, from its position
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for a side that is not
     *     positive, a source with less than a frame remaining, overlapping frames, or a
     *     read-only or mixed (direct and heap) pair; {@link KaImageException#DESTINATION_MISMATCH}
     *     when {@code dst} has less than a frame remaining
     */
    public static void mirrorNv21(@NotNull ByteBuffer src, int width, int height,
            @NotNull KaMirrorDirection direction, @NotNull ByteBuffer dst)
            throws KaImageException {
        Objects.requireNonNull(src, "src");
        Objects.requireNonNull(direction, "direction");
        Objects.requireNonNull(dst, "dst");
        int size = frameSize(width, height);
        if (src.remaining() < size) {
            throw invalid("the source has " + src.remaining() + " bytes remaining; a " + width
                    + "x" + height + " frame needs " + size);
        }
        if (dst.remaining() < size) {
            throw new KaImageException(KaImageException.DESTINATION_MISMATCH, "the destination has "
                    + dst.remaining() + " bytes remaining; a " + width + "x" + height
                    + " frame needs " + size);
        }
        if (dst.isReadOnly()) {
            throw invalid("the destination buffer is read-only");
        }
        int rc;
        if (src.isDirect() && dst.isDirect()) {
            rc = MirrorNV21DirectC(src, src.position(), dst, dst.position(), width, height,
                    direction.code());
        } else if (!src.isDirect() && !dst.isDirect() && src.hasArray()) {
            byte[] s = src.array(), d = dst.array();
            int so = src.arrayOffset() + src.position(), dO = dst.arrayOffset() + dst.position();
            if (s == d && so < dO + size && dO < so + size) {
                throw invalid("source and destination frames overlap");
            }
            rc = MirrorNV21C(s, so, d, dO, width, height, direction.code());
        } else {
            throw invalid("source and destination must both be direct, or both heap buffers"
                    + " with an accessible array");
        }
        if (rc != 0) {
            throw failure(rc, "mirroring the " + width + "x" + height + " NV21 frame");
        }
    }

    // --- checks --------------------------------------------------------------------------

    private static final class HeapPlane {
        byte[] array;
        int offset;
        int length;

        /** The plane's bytes: a heap buffer's own array, or a copy of any other buffer. */
        static HeapPlane of(ByteBuffer b) {
            HeapPlane p = new HeapPlane();
            p.length = b.remaining();
            if (b.hasArray()) {
                p.array = b.array();
                p.offset = b.arrayOffset() + b.position();
            } else {
                p.array = new byte[p.length];
                b.duplicate().get(p.array);
            }
            return p;
        }
    }

    private static void checkSides(int width, int height) throws KaImageException {
        if (width <= 0 || height <= 0 || width > 65500 || height > 65500) {
            throw invalid("a " + width + "x" + height + " image: sides must be 1 to 65500");
        }
    }

    /** The NV21 frame size, refused when it cannot be an array. */
    private static int frameSize(int width, int height) throws KaImageException {
        long size = KaColorFormat.nv21FrameSize(width, height);
        if (size <= 0 || size > Integer.MAX_VALUE) {
            throw invalid("a " + width + "x" + height + " NV21 frame: sides must be positive and"
                    + " the frame fit an array");
        }
        return (int) size;
    }

    private static void checkArrays(byte[] src, byte[] dst, int size) throws KaImageException {
        if (src == dst) {
            throw invalid("source and destination are the same array");
        }
        if (src.length < size) {
            throw invalid("the source holds " + src.length + " bytes; the frame needs " + size);
        }
        if (dst.length < size) {
            throw new KaImageException(KaImageException.DESTINATION_MISMATCH, "the destination holds "
                    + dst.length + " bytes; the frame needs " + size);
        }
    }

    private static void checkCameraOptions(KaEncodeOptions options) throws KaImageException {
        KaChromaSubsampling s = options.getSubsampling();
        if (s != KaChromaSubsampling.YUV_420 && s != KaChromaSubsampling.GRAY) {
            throw invalid("a camera frame is 4:2:0: it encodes as YUV_420 or GRAY, not " + s);
        }
    }

    /** Every sample of a cols x rows plane inside the buffer's remaining bytes. */
    private static void checkPlane(String name, KaYuvPlane p, int cols, int rows, boolean luma)
            throws KaImageException {
        int ps = p.getPixelStride();
        int rs = p.getRowStride();
        if (luma ? ps != 1 : ps != 1 && ps != 2) {
            throw invalid(name + " plane: pixel stride " + ps + (luma ? "; Y must have 1"
                    : "; U and V must have 1 or 2"));
        }
        long span = (long) (cols - 1) * ps + 1;
        if (rs < span) {
            throw invalid(name + " plane: row stride " + rs + " is shorter than a row of " + cols
                    + " samples (" + span + " bytes)");
        }
        long need = (long) (rows - 1) * rs + span;
        int have = p.getBuffer().remaining();
        if (have < need) {
            throw invalid(name + " plane: " + have + " bytes; " + rows + " rows of " + cols
                    + " samples at row stride " + rs + " need " + need);
        }
    }

    private static KaImageException invalid(String message) {
        return new KaImageException(KaImageException.INVALID_PARAM, message);
    }

    private static KaImageException failure(int code, String what) {
        return new KaImageException(code, what + " failed: " + KaImageException.codeText(code));
    }

    // --- natives: each returns a result code, or a JPEG with the code in status[0] -------

    private static native byte[] EncodeYuv420DirectC(ByteBuffer y, int yPos, int yLen,
            int yRowStride, int yPixelStride, ByteBuffer u, int uPos, int uLen, int uRowStride,
            int uPixelStride, ByteBuffer v, int vPos, int vLen, int vRowStride, int vPixelStride,
            int width, int height, int nEncodeParam, int[] status);

    // A null u or v array is the y array again, pinned once.
    private static native byte[] EncodeYuv420ArraysC(byte[] y, int yOff, int yLen,
            int yRowStride, int yPixelStride, byte[] u, int uOff, int uLen, int uRowStride,
            int uPixelStride, byte[] v, int vOff, int vLen, int vRowStride, int vPixelStride,
            int width, int height, int nEncodeParam, int[] status);

    private static native int RotateNV21C(byte[] src, byte[] dst, int width, int height,
            int degrees);

    private static native int MirrorNV21C(byte[] src, int srcOff, byte[] dst, int dstOff,
            int width, int height, int direction);

    private static native int MirrorNV21DirectC(ByteBuffer src, int srcPos, ByteBuffer dst,
            int dstPos, int width, int height, int direction);
}
