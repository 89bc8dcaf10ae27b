package com.qumbra.dtw.KaImageJI;

import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.Arrays;

/**
 * Reads the encoded input of a typed call into one array, within the input limit: at most the
 * memory budget, and never more than the largest array the VMs make. A longer input is refused
 * with {@link KaImageException#OUT_OF_MEMORY} as soon as the reading passes the limit, whether
 * it comes as a stream, a file or a buffer, so an endless stream costs no more than the limit.
 */
final class KaInputs {
    // Largest array the VMs make.
    static final int MAX_ARRAY = Integer.MAX_VALUE - 8;

    private KaInputs() {}

    /** The most bytes one input may hold now. */
    static int limit() {
        return (int) Math.min(KaImageLimits.getMemoryBudget(), MAX_ARRAY);
    }

    /** Refuses an input of {@code length} bytes over the limit. */
    static void check(long length, String what) throws KaImageException {
        int limit = limit();
        if (length > limit) {
            throw tooLarge(what, limit);
        }
    }

    /** Everything the stream holds, read to its end; the stream is not closed. */
    static byte[] read(InputStream in) throws KaImageException {
        try {
            return readFully(in, 64 * 1024, limit(), "the stream");
        } catch (KaImageException e) {
            throw e;
        } catch (IOException e) {
            throw new KaImageException(KaImageException.READ_FAILED,
                    "reading the stream failed: " + e, e);
        }
    }

    /** The whole file. */
    static byte[] read(File file) throws KaImageException {
        int limit = limit();
        String what = file.toString();
        // The size is a hint: the file may grow or shrink while it is read.
        long size = file.length();
        if (size > limit) {
            throw tooLarge(what, limit);
        }
        try (FileInputStream in = new FileInputStream(file)) {
            return readFully(in, (int) size, limit, what);
        } catch (KaImageException e) {
            throw e;
        } catch (IOException e) {
            throw new KaImageException(KaImageException.READ_FAILED,
                    "reading " + what + " failed: " + e, e);
        }
    }

    // InputStream.readAllBytes exists on Android only from API 33. Reads into one array that
    // grows as needed, never past the limit, so a file of the size hinted is read with no
    // second copy and an input over the limit is refused at the first byte beyond it.
    private static byte[] readFully(InputStream in, int sizeHint, int limit, String what)
            throws IOException, KaImageException {
        try {
            byte[] buffer = new byte[Math.max(Math.min(sizeHint, limit), 1)];
            int length = 0;
            for (;;) {
                if (length == buffer.length) {
                    int next = in.read();  // full: at the end, or is there more?
                    if (next == -1) {
                        return buffer;
                    }
                    if (length == limit) {
                        throw tooLarge(what, limit);
                    }
                    buffer = Arrays.copyOf(buffer,
                            (int) Math.min(limit, Math.max(2L * length, 64 * 1024)));
                    buffer[length++] = (byte) next;
                }
                int n = in.read(buffer, length, buffer.length - length);
                if (n < 0) {
                    return length == buffer.length ? buffer : Arrays.copyOf(buffer, length);
                }
                length += n;
            }
        } catch (OutOfMemoryError e) {
            throw new KaImageException(KaImageException.OUT_OF_MEMORY,
                    "Out of memory!: no Java heap for the bytes of " + what);
        }
    }

    private static KaImageException tooLarge(String what, int limit) {
        return new KaImageException(KaImageException.OUT_OF_MEMORY, "Out of memory!: " + what
                + " holds more than the input limit of " + limit + " bytes (the memory budget)");
    }
}
