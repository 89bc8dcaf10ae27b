package com.qumbra.dtw.KaImageJI;

/**
 * The image library's limits, shared by the whole process: the pixel cap, the memory budget and
 * the scan limit. Every decode, transform and {@link CKaJpegHead} checks its input against them
 * before it allocates anything, so a tiny file that declares a huge image (a decompression bomb)
 * is refused with {@link KaImageException#OUT_OF_MEMORY} (code 3): {@code decodeHead} and {@code
 * scaledHead} return null, so no Bitmap is made for it. A change applies from the next call on;
 * calls already running keep the limits they started with.
 *
 * <pre>{@code
 * // A process with little address space: half the default budget.
 * KaImageLimits.setMemoryBudget(192L << 20);
 * long pixels = KaImageLimits.getMaxPixels();
 * }</pre>
 *
 * <p>docs/reliability.md says which image sizes each operation accepts under the defaults.
 */
public final class KaImageLimits {
    static {
        KaNativeLoader.ensureLoaded();
    }

    /** The highest pixel cap, and its default: 100,000,000 pixels. */
    public static final long MAX_PIXELS = 100_000_000L;
    /** Default memory budget a call: 384 MB, chosen for a 32-bit process. */
    public static final long DEFAULT_MEMORY_BUDGET = 384L << 20;
    /** Smallest memory budget: 1 MB. */
    public static final long MIN_MEMORY_BUDGET = 1L << 20;
    /** Largest memory budget: 1 TB. */
    public static final long MAX_MEMORY_BUDGET = 1L << 40;
    /** Default scan limit: 500 scans. */
    public static final int DEFAULT_MAX_SCANS = 500;
    /** Highest scan limit: 65535 scans. */
    public static final int MAX_SCAN_LIMIT = 65535;

    private KaImageLimits() {}

    /**
     * Largest image, in pixels, that is decoded, encoded or transformed.
     *
     * @return the pixel cap
     */
    public static long getMaxPixels() {
        return GetMaxPixelsC();
    }

    /**
     * Sets the pixel cap.
     *
     * @param pixels 1 to {@link #MAX_PIXELS}
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for a value out of range;
     *     nothing changes then
     */
    public static synchronized void setMaxPixels(long pixels) throws KaImageException {
        set(pixels, GetMemoryBudgetC(), GetMaxScansC(),
                "pixel cap " + pixels + " is not within 1 to " + MAX_PIXELS);
    }

    /**
     * Working memory, in bytes, that one call may take beyond the output it was asked for
     * (coefficient buffers of progressive and multi-scan files, every coefficient of a lossless
     * transform, row and intermediate buffers).
     *
     * @return the budget in bytes
     */
    public static long getMemoryBudget() {
        return GetMemoryBudgetC();
    }

    /**
     * Sets the memory budget.
     *
     * @param bytes {@link #MIN_MEMORY_BUDGET} to {@link #MAX_MEMORY_BUDGET}
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for a value out of range;
     *     nothing changes then
     */
    public static synchronized void setMemoryBudget(long bytes) throws KaImageException {
        set(GetMaxPixelsC(), bytes, GetMaxScansC(),
                "memory budget " + bytes + " is not within " + MIN_MEMORY_BUDGET + " to "
                        + MAX_MEMORY_BUDGET + " bytes");
    }

    /**
     * Most scans a JPEG may have; a file with more is refused (code 4), as it would cost a pass over the image each.
     *
     * @return the scan limit
     */
    public static int getMaxScans() {
        return GetMaxScansC();
    }

    /**
     * Sets the scan limit.
     *
     * @param scans 1 to {@link #MAX_SCAN_LIMIT}
     * @throws KaImageException {@link KaImageException#INVALID_PARAM} for a value out of range;
     *     nothing changes then
     */
    public static synchronized void setMaxScans(int scans) throws KaImageException {
        set(GetMaxPixelsC(), GetMemoryBudgetC(), scans,
                "scan limit " + scans + " is not within 1 to " + MAX_SCAN_LIMIT);
    }

    /**
     * Frees at once the memory the library keeps for reuse between calls: codec state, spare
     * output buffers and the parallel decode's working memory, at most a twelfth of the memory
     * budget (32 MB by default). Kept memory unused for 2 seconds is freed anyway by the next
     * call; call this when the app is asked to give memory back. Calls that run meanwhile are
     * not affected.
     *
     * <pre>{@code
     * public void onTrimMemory(int level) {
     *     KaImageLimits.trimMemory();
     * }
     * }</pre>
     */
    public static void trimMemory() {
        TrimMemoryC();
    }

    private static void set(long pixels, long budget, int scans, String message)
            throws KaImageException {
        int code = SetLimitsC(pixels, budget, scans);
        if (code != 0) {
            throw new KaImageException(code, message);
        }
    }

    private static native long GetMaxPixelsC();

    private static native long GetMemoryBudgetC();

    private static native int GetMaxScansC();

    private static native int SetLimitsC(long nMaxPixels, long nMemoryBudget, int nMaxScans);

    private static native void TrimMemoryC();
}
