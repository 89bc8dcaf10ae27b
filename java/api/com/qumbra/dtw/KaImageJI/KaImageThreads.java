package com.qumbra.dtw.KaImageJI;

/**
 * How many threads one call of the image library may use. A decode of a JPEG whose restart
 * markers fall on whole rows of blocks (many camera files carry them) is split into horizontal
 * strips that are decoded at once, one per thread; the pixels are the same for every count. A
 * baseline encode of a megapixel or more is split the same way, and its bytes are the same for
 * every count (1 included): libjpeg-turbo's own file, with the restart markers asked for. The count holds for the whole process, for every decoder and
 * encoder, from the next call on. Each call still does all its work before it returns: nothing
 * runs in the background afterwards. Calls on several objects at once share the threads.
 *
 * <pre>{@code
 * KaImageThreads.setThreadCount(2);   // at most two threads a call
 * decoder.DecodeImageBufferC(handle, jpeg, bitmap);
 * KaImageThreads.setThreadCount(KaImageThreads.DEFAULT);
 * }</pre>
 */
public final class KaImageThreads {
    /** The library's default: the cores this process may run on, at most 8. */
    public static final int DEFAULT = 0;

    static {
        KaNativeLoader.ensureLoaded();
    }

    private KaImageThreads() {}

    /**
     * Sets the threads one call may use: {@link #DEFAULT} for the library's choice, 1 to run
     * every call on the calling thread alone; counts above the CPUs this process may run on (its
     * affinity mask), or above 64, are taken as the lower of the two.
     *
     * @param count the thread count
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for a negative count, which
     *     changes nothing
     */
    public static void setThreadCount(int count) throws KaImageException {
        if (count < 0) {
            throw new KaImageException(
                    KaImageException.INVALID_PARAM, "thread count " + count + " is negative");
        }
        final int result = SetThreadCountC(count);
        if (result != 0) {
            throw new KaImageException(
                    result, "thread count " + count + ": " + KaImageException.codeText(result));
        }
    }

    /**
     * The threads one call may use now: at least 1 (the default resolved to its number).
     *
     * @return the thread count
     */
    public static int getThreadCount() {
        return GetThreadCountC();
    }

    private static native int SetThreadCountC(int nThreads);

    private static native int GetThreadCountC();
}
