package com.qumbra.dtw.KaImageJI;

/**
 * How much the library and its bridge write to the Android log. Lines below the minimum
 * priority are not written; the default writes every line, as the original classes always
 * have. The priorities are those of {@code android.util.Log} ({@code VERBOSE} 2, {@code DEBUG}
 * 3, {@code INFO} 4, {@code WARN} 5, {@code ERROR} 6, {@code ASSERT} 7): the trace lines are
 * INFO, failures ERROR (docs/log-lines.md).
 *
 * <pre>{@code
 * KaImageLog.setMinPriority(Log.ERROR);       // failures only
 * KaImageLog.setMinPriority(Log.ASSERT + 1);  // nothing at all
 * }</pre>
 *
 * <p>This is the library's own setting, for its lines only, and applies to every thread from the
 * next line on; liblog's process-wide minimum ({@code __android_log_set_minimum_priority}) stays
 * the app's. The typed classes ({@code decodeBitmap}, {@link KaRegionDecoder},
 * {@link KaJpegWriter}, {@link KaCameraFrames}, ...) write no line for a call that succeeds,
 * whatever the setting.
 */
public final class KaImageLog {
    static {
        KaNativeLoader.ensureLoaded();
    }

    /** The default minimum: every line is written. */
    public static final int EVERY_LINE = 0;

    private KaImageLog() {}

    /**
     * Sets the least priority written.
     *
     * @param priority an {@code android.util.Log} priority; {@link #EVERY_LINE} or anything up to
     *     {@code VERBOSE} writes every line, anything above {@code ASSERT} none
     */
    public static void setMinPriority(int priority) {
        SetMinPriorityC(priority);
    }

    /**
     * The least priority written now.
     *
     * @return the value last set, {@link #EVERY_LINE} by default
     */
    public static int getMinPriority() {
        return GetMinPriorityC();
    }

    private static native void SetMinPriorityC(int priority);

    private static native int GetMinPriorityC();
}
