package com.qumbra.dtw.KaImageJI;

import java.util.Objects;
import org.jetbrains.annotations.NotNull;

/**
 * Lossless JPEG transforms that throw {@link KaImageException}: turns, flips, transposition and
 * normalising the EXIF orientation, without decoding the pixels (the same transforms as
 * {@link CKaImageJPEGTransformer}, whose methods keep returning null). Every method is static,
 * keeps no state and may be called from any thread; each call uses a transformer of its own.
 *
 * <pre>{@code
 * try {
 *     byte[] upright = KaJpegTransforms.normalizeOrientation(jpeg);
 *     byte[] turned = KaJpegTransforms.rotate(jpeg, 90);
 * } catch (KaImageException e) {
 *     Log.w(TAG, e.getMessage());  // not a JPEG, damaged, over the memory budget, ...
 * }
 * }</pre>
 *
 * <p>Every APPn and COM segment (EXIF, the ICC colour profile, XMP) is copied unless
 * {@link KaTransformOptions#setDropMarkers} asks otherwise; by default edge blocks that cannot
 * move are trimmed ({@link KaTransformOptions#setTrim}).
 */
public final class KaJpegTransforms {
    static {
        KaNativeLoader.ensureLoaded();
    }

    private KaJpegTransforms() {}

    /**
     * The JPEG turned clockwise by {@code degrees}.
     *
     * @param jpeg the JPEG's bytes
     * @param degrees 0, 90, 180 or 270
     * @param options how to write the result
     * @return the turned JPEG
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for another angle, and as
     *     {@link #transpose(byte[], KaTransformOptions)}
     * @throws NullPointerException for a null argument
     */
    @NotNull
    public static byte[] rotate(@NotNull byte[] jpeg, int degrees,
            @NotNull KaTransformOptions options) throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        Objects.requireNonNull(options, "options");
        switch (degrees) {
            case 0: return run(jpeg, CKaImageJPEGTransformer.NONE, options, "copying");
            case 90: return run(jpeg, CKaImageJPEGTransformer.ROTATE_90, options, "turning");
            case 180: return run(jpeg, CKaImageJPEGTransformer.ROTATE_180, options, "turning");
            case 270: return run(jpeg, CKaImageJPEGTransformer.ROTATE_270, options, "turning");
            default:
                throw new KaImageException(KaImageException.INVALID_PARAM, "a turn of " + degrees
                        + " degrees; only 0, 90, 180 and 270 are lossless");
        }
    }

    /**
     * {@link #rotate(byte[], int, KaTransformOptions)} with the default options.
     *
     * @param jpeg the JPEG's bytes
     * @param degrees 0, 90, 180 or 270
     * @return the turned JPEG
     * @throws KaImageException as {@link #rotate(byte[], int, KaTransformOptions)}
     */
    @NotNull
    public static byte[] rotate(@NotNull byte[] jpeg, int degrees) throws KaImageException {
        return rotate(jpeg, degrees, new KaTransformOptions());
    }

    /**
     * The JPEG mirrored: {@link KaMirrorDirection#LEFT_RIGHT} reverses each row,
     * {@link KaMirrorDirection#TOP_BOTTOM} the order of the rows, {@link KaMirrorDirection#BOTH}
     * both (a half turn).
     *
     * @param jpeg the JPEG's bytes
     * @param direction which way
     * @param options how to write the result
     * @return the mirrored JPEG
     * @throws KaImageException as {@link #transpose(byte[], KaTransformOptions)}
     * @throws NullPointerException for a null argument
     */
    @NotNull
    public static byte[] flip(@NotNull byte[] jpeg, @NotNull KaMirrorDirection direction,
            @NotNull KaTransformOptions options) throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        Objects.requireNonNull(direction, "direction");
        Objects.requireNonNull(options, "options");
        int op = direction == KaMirrorDirection.LEFT_RIGHT ? CKaImageJPEGTransformer.FLIP_LEFT_RIGHT
                : direction == KaMirrorDirection.TOP_BOTTOM ? CKaImageJPEGTransformer.FLIP_TOP_BOTTOM
                : CKaImageJPEGTransformer.ROTATE_180;
        return run(jpeg, op, options, "mirroring");
    }

    /**
     * {@link #flip(byte[], KaMirrorDirection, KaTransformOptions)} with the default options.
     *
     * @param jpeg the JPEG's bytes
     * @param direction which way
     * @return the mirrored JPEG
     * @throws KaImageException as {@link #transpose(byte[], KaTransformOptions)}
     */
    @NotNull
    public static byte[] flip(@NotNull byte[] jpeg, @NotNull KaMirrorDirection direction)
            throws KaImageException {
        return flip(jpeg, direction, new KaTransformOptions());
    }

    /**
     * The JPEG mirrored across its top-left to bottom-right diagonal: width and height swap.
     *
     * @param jpeg the JPEG's bytes
     * @param options how to write the result
     * @return the transposed JPEG
     * @throws KaImageException {@link KaImageException#UNSUPPORTED} for PNG, GIF, WebP or HEIF
     *     data, or a JPEG the library does not read; {@link KaImageException#INVALID_FILE} for
     *     no JPEG or a damaged one; {@link KaImageException#INVALID_PARAM} when trimming is off
     *     and the sides are not whole blocks; {@link KaImageException#OUT_OF_MEMORY} past the
     *     pixel limit or the memory budget
     * @throws NullPointerException for a null argument
     */
    @NotNull
    public static byte[] transpose(@NotNull byte[] jpeg, @NotNull KaTransformOptions options)
            throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        Objects.requireNonNull(options, "options");
        return run(jpeg, CKaImageJPEGTransformer.TRANSPOSE, options, "transposing");
    }

    /**
     * {@link #transpose(byte[], KaTransformOptions)} with the default options.
     *
     * @param jpeg the JPEG's bytes
     * @return the transposed JPEG
     * @throws KaImageException as {@link #transpose(byte[], KaTransformOptions)}
     */
    @NotNull
    public static byte[] transpose(@NotNull byte[] jpeg) throws KaImageException {
        return transpose(jpeg, new KaTransformOptions());
    }

    /**
     * The JPEG mirrored across its top-right to bottom-left diagonal: width and height swap.
     *
     * @param jpeg the JPEG's bytes
     * @param options how to write the result
     * @return the transversed JPEG
     * @throws KaImageException as {@link #transpose(byte[], KaTransformOptions)}
     * @throws NullPointerException for a null argument
     */
    @NotNull
    public static byte[] transverse(@NotNull byte[] jpeg, @NotNull KaTransformOptions options)
            throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        Objects.requireNonNull(options, "options");
        return run(jpeg, CKaImageJPEGTransformer.TRANSVERSE, options, "transversing");
    }

    /**
     * {@link #transverse(byte[], KaTransformOptions)} with the default options.
     *
     * @param jpeg the JPEG's bytes
     * @return the transversed JPEG
     * @throws KaImageException as {@link #transpose(byte[], KaTransformOptions)}
     */
    @NotNull
    public static byte[] transverse(@NotNull byte[] jpeg) throws KaImageException {
        return transverse(jpeg, new KaTransformOptions());
    }

    /**
     * The JPEG turned upright as its EXIF Orientation says, with every orientation tag (EXIF and
     * XMP) set to 1, the EXIF pixel dimensions updated and the EXIF thumbnail turned the same
     * way. A JPEG without EXIF, or already upright, keeps its pixels.
     *
     * @param jpeg the JPEG's bytes
     * @param options how to write the result
     * @return the upright JPEG
     * @throws KaImageException as {@link #transpose(byte[], KaTransformOptions)}
     * @throws NullPointerException for a null argument
     */
    @NotNull
    public static byte[] normalizeOrientation(@NotNull byte[] jpeg,
            @NotNull KaTransformOptions options) throws KaImageException {
        Objects.requireNonNull(jpeg, "jpeg");
        Objects.requireNonNull(options, "options");
        return run(jpeg, CKaImageJPEGTransformer.NORMALIZE_ORIENTATION, options,
                "turning upright");
    }

    /**
     * {@link #normalizeOrientation(byte[], KaTransformOptions)} with the default options.
     *
     * @param jpeg the JPEG's bytes
     * @return the upright JPEG
     * @throws KaImageException as {@link #transpose(byte[], KaTransformOptions)}
     */
    @NotNull
    public static byte[] normalizeOrientation(@NotNull byte[] jpeg) throws KaImageException {
        return normalizeOrientation(jpeg, new KaTransformOptions());
    }

    private static byte[] run(byte[] jpeg, int op, KaTransformOptions options, String doing)
            throws KaImageException {
        options.throwIfCanceled();
        int[] status = {KaImageException.OUT_OF_MEMORY};
        byte[] out = TransformC(jpeg, op | options.flags(), status);
        if (out != null) {
            options.throwIfCanceled();
            return out;
        }
        int code = status[0];
        switch (code) {
            case KaImageException.INVALID_FILE:
                throw KaDecodeFailure.notJpeg(jpeg, doing + " failed: not a JPEG, or damaged");
            case KaImageException.OUT_OF_MEMORY:
                throw new KaImageException(code, "Out of memory!: " + doing + " this JPEG would"
                        + " pass the pixel limit or the memory budget (KaImageLimits)");
            case KaImageException.NOT_EXECUTE:
            case KaImageException.INVALID_PARAM:
                if (!options.isTrim()) {
                    throw new KaImageException(KaImageException.INVALID_PARAM, doing + " failed:"
                            + " the sides are not whole blocks and trimming is off"
                            + " (KaTransformOptions.setTrim)");
                }
                throw KaDecodeFailure.notJpeg(jpeg, doing + " failed: the JPEG cannot be"
                        + " transformed (" + KaImageException.codeText(code) + ")");
            default:
                throw new KaImageException(code, doing + " failed: "
                        + KaImageException.codeText(code));
        }
    }

    // The transform of jpeg by nTransformParam into a new array, with a transformer of its own;
    // null on failure, with the result code in status[0].
    private static native byte[] TransformC(byte[] jpeg, int nTransformParam, int[] status);
}
