package com.qumbra.dtw.KaImageJI.tool;

import java.io.PrintStream;

/** One command of the tool: its name, its help and its work. */
abstract class Command {
    /** Where a command writes, and whether it shows the bridge's log lines. */
    static final class Context {
        final PrintStream out;
        final PrintStream err;
        final String prog;
        boolean trace;

        Context(PrintStream out, PrintStream err, String prog) {
            this.out = out;
            this.err = err;
            this.prog = prog;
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
