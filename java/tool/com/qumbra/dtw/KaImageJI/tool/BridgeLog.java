package com.qumbra.dtw.KaImageJI.tool;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The Android log lines written in this process, through a logger of the tool's own
 * (libKaToolLog.so) installed with __android_log_set_logger. Without it, Debian's liblog
 * writes every line of the bridge to stderr, in the middle of the tool's output; with it the
 * tool shows the lines where they belong (the demo after each step, other commands with
 * --trace) and drops them otherwise.
 */
final class BridgeLog {
    /** One log line: Android priority (4 INFO, 6 ERROR), tag and message. */
    static final class Line {
        final int priority;
        final String tag;
        final String message;

        Line(int priority, String tag, String message) {
            this.priority = priority;
            this.tag = tag;
            this.message = message;
        }

        /** Like logcat's brief format: priority letter, tag, message. */
        @Override
        public String toString() {
            return letter(priority) + "/" + tag + ": " + message;
        }

        private static char letter(int priority) {
            String letters = "??VDIWEF";
            return priority >= 0 && priority < letters.length() ? letters.charAt(priority) : '?';
        }
    }

    private static boolean sInstalled;
    private static String sProblem;

    private BridgeLog() {}

    /**
     * Installs the tool's logger, again on every call since other code in the process may
     * have set its own; false (see {@link #problem}) when the library cannot be loaded.
     */
    static synchronized boolean install() {
        if (!sInstalled && sProblem == null) {
            try {
                System.loadLibrary("KaToolLog");
                sInstalled = true;
            } catch (UnsatisfiedLinkError e) {
                sProblem = "libKaToolLog.so not loaded (" + e.getMessage()
                        + "); the bridge's lines go to stderr";
            }
        }
        if (sInstalled) {
            installNative();
        }
        return sInstalled;
    }

    static synchronized String problem() {
        return sProblem;
    }

    /** Lines logged since the last drain, oldest first; empty when the logger is not in. */
    static synchronized List<Line> drain() {
        if (!sInstalled) {
            return Collections.emptyList();
        }
        String[] flat = drainNative();
        List<Line> lines = new ArrayList<>();
        if (flat == null) {
            return lines;
        }
        for (int i = 0; i + 2 < flat.length; i += 3) {
            int priority;
            try {
                priority = Integer.parseInt(flat[i]);
            } catch (NumberFormatException e) {
                priority = 0;
            }
            lines.add(new Line(priority, flat[i + 1], flat[i + 2]));
        }
        return lines;
    }

    private static native void installNative();

    /** Priority, tag and message of each line, three strings a line. */
    private static native String[] drainNative();
}
