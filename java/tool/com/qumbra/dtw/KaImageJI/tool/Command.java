package com.qumbra.dtw.KaImageJI.tool;

import java.io.InputStream;
import java.io.PrintStream;
import java.nio.file.Path;

/** One command of the tool: its name, its help and its work. */
abstract class Command {
    /**
     * Where a command reads and writes, and whether it shows the bridge's log lines. A file
     * named "-" is {@code in} or {@code out} itself, each used once a run; a command that writes
     * its result to {@code out} reports on {@code err} instead, so the bytes stay clean.
     */
    static final class Context {
        final InputStream in;
        final PrintStream out;
        final PrintStream err;
        final String prog;
        boolean trace;
        boolean stdinTaken;
        boolean stdoutTaken;

        Context(InputStream in, PrintStream out, PrintStream err, String prog) {
            this.in = in;
            this.out = out;
            this.err = err;
            this.prog = prog;
        }

        /** One result line about {@code output}: "name: text", on stderr for stdout. */
        void report(Path output, String text) {
            if (Io.isStdio(output)) {
                err.println("stdout: " + text);
            } else {
                out.println(output + ": " + text);
            }
        }

        /** Shows the bridge's lines since the last call on stderr with --trace; drops them otherwise. */
        void flushLog() {
            for (BridgeLog.Line line : BridgeLog.drain()) {
                if (trace) {
                    err.println("  log " + line);
                }
            }
        }
    }

    /** Name on the command line. */
    abstract String name();

    /** One line for the tool's command list. */
    abstract String summary();

    /** The full --help text, usage line first. */
    abstract String help();

    /** Options without a value, beyond --help and --trace. */
    String[] flags() {
        return new String[0];
    }

    /** Options with a value. */
    String[] valued() {
        return new String[0];
    }

    /** Does the work; returns the exit code, or throws for a one-line error. */
    abstract int run(Args args, Context ctx) throws ToolException;
}
