package com.qumbra.dtw.KaImageJI.testing;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** Captures the Android log lines written in this JVM, as "priority|tag|message". */
public final class LogCapture {
    public static final int INFO = 4;
    public static final int ERROR = 6;

    static {
        System.loadLibrary("KaTestSupport");
    }

    private LogCapture() {}

    /** Starts capturing and forgets what was captured so far. */
    public static synchronized void start() {
        startNative();
    }

    /** The lines captured since the last start or drain, in order. */
    public static synchronized List<String> drain() {
        String[] lines = drainNative();
        return lines == null ? new ArrayList<>() : new ArrayList<>(Arrays.asList(lines));
    }

    /** "priority|tag|message", the form of a captured line. */
    public static String line(int priority, String tag, String message) {
        return priority + "|" + tag + "|" + message;
    }

    private static native void startNative();

    private static native String[] drainNative();
}
