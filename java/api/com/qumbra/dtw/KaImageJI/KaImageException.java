package com.qumbra.dtw.KaImageJI;

import java.io.IOException;
import org.jetbrains.annotations.NotNull;

/**
 * Why an operation of the Android-style API failed: a result code and a message that says what
 * was wrong. The classic methods of the {@code CKa*} classes never throw it; they keep returning
 * null, false or a code.
 *
 * <pre>{@code
 * try {
 *     Bitmap b = decoder.decodeBitmap(bytes);
 * } catch (KaImageException e) {
 *     if (e.getCode() == KaImageException.OUT_OF_MEMORY) { ... }
 *     Log.w(TAG, e.getMessage());
 * }
 * }</pre>
 *
 * <p>Codes 0 to 6 are the image library's own, with the texts its natives log; 7 to 9 belong
 * to this layer only; 10 ({@link #CANCELLED}) is the library's too.
 */
public class KaImageException extends IOException {
    private static final long serialVersionUID = 1L;

    /** The operation did not run (a closed object, say). */
    public static final int NOT_EXECUTE = 1;
    /** An argument is out of range, or the input is not what the call takes. */
    public static final int INVALID_PARAM = 2;
    /** Over the memory budget or the pixel cap, or memory ran out. */
    public static final int OUT_OF_MEMORY = 3;
    /** The data is not a JPEG, or is damaged beyond use. */
    public static final int INVALID_FILE = 4;
    /** The output file cannot be created or opened. */
    public static final int CREATE_FILE_FAILED = 5;
    /** Writing or flushing the output failed. */
    public static final int WRITE_FILE_ERROR = 6;
    /** A JPEG of a kind the library does not handle (12-bit or lossless, say). */
    public static final int UNSUPPORTED = 7;
    /** A destination (bitmap, array, buffer) that does not fit the image. */
    public static final int DESTINATION_MISMATCH = 8;
    /** Reading an input stream or file failed. */
    public static final int READ_FAILED = 9;
    /** A {@link KaCancellationSignal} ended the call; it left no output. */
    public static final int CANCELLED = 10;

    /** The result code, from the constants above. */
    private final int mCode;

    /**
     * An exception with a code from the constants above and a message for people.
     *
     * @param code the result code
     * @param message what was wrong
     */
    public KaImageException(int code, @NotNull String message) {
        super(message);
        mCode = code;
    }

    /**
     * Same, keeping the exception that caused it.
     *
     * @param code the result code
     * @param message what was wrong
     * @param cause what caused it
     */
    public KaImageException(int code, @NotNull String message, @NotNull Throwable cause) {
        super(message, cause);
        mCode = code;
    }

    static KaImageException cancelled() {
        return new KaImageException(CANCELLED, "cancelled");
    }

    /**
     * The result code.
     *
     * @return the code
     */
    public int getCode() {
        return mCode;
    }

    /**
     * A short text for a code: the library's own for 0 to 6, this layer's above.
     *
     * @param code a result code
     * @return its text
     */
    @NotNull
    public static String codeText(int code) {
        switch (code) {
            case 0: return "Ok.";
            case NOT_EXECUTE: return "Not execute.";
            case INVALID_PARAM: return "Invalid param!";
            case OUT_OF_MEMORY: return "Out of memory!";
            case INVALID_FILE: return "Invalid file!";
            case CREATE_FILE_FAILED: return "Create file failed!";
            case WRITE_FILE_ERROR: return "Write file error!";
            case UNSUPPORTED: return "Unsupported JPEG.";
            case DESTINATION_MISMATCH: return "Destination does not fit.";
            case READ_FAILED: return "Read failed.";
            case CANCELLED: return "cancelled";
            default: return "Unknown error code.";
        }
    }
}
