package com.qumbra.dtw.KaImageJI.tool;

/**
 * A failure the user caused or can fix: printed as one line, never with a stack trace. The
 * exit code tells a bad argument (2) from work that failed (1).
 */
final class ToolException extends Exception {
    private static final long serialVersionUID = 1L;

    static final int FAILED = 1;
    static final int USAGE = 2;

    private final int mExitCode;

    private ToolException(int exitCode, String message) {
        super(message);
        mExitCode = exitCode;
    }

    /** A bad argument or option: exit code 2. */
    static ToolException usage(String message) {
        return new ToolException(USAGE, message);
    }

    /** A missing file, a file that is not a JPEG, or a library call that failed: exit code 1. */
    static ToolException failed(String message) {
        return new ToolException(FAILED, message);
    }

    int exitCode() {
        return mExitCode;
    }
}
