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
    private final boolean mSkipped;

    private ToolException(int exitCode, String message, boolean skipped) {
        super(message);
        mExitCode = exitCode;
        mSkipped = skipped;
    }

    /** A bad argument or option: exit code 2. */
    static ToolException usage(String message) {
        return new ToolException(USAGE, message, false);
    }

    /** A missing file, a file that is not a JPEG, or a library call that failed: exit code 1. */
    static ToolException failed(String message) {
        return new ToolException(FAILED, message, false);
    }

    /**
     * A file that has nothing for the command to do (a JPEG without an EXIF thumbnail): a
     * folder run reports it as skipped and goes on; a run on that one file fails with it.
     */
    static ToolException skipped(String message) {
        return new ToolException(FAILED, message, true);
    }

    boolean isSkipped() {
        return mSkipped;
    }

    int exitCode() {
        return mExitCode;
    }
}
