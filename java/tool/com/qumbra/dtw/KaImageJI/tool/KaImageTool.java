package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageVersion;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Properties;

/**
 * Command-line tool and demo on the public Java API of com.qumbra.dtw.KaImageJI.
 *
 * <p>Exit codes: 0 done, 1 the work failed (missing file, not a JPEG, a library call that
 * failed, any file of a folder run), 2 a bad command, argument or option. A file named "-" is
 * stdin or stdout.
 */
public final class KaImageTool {
    static final String PROG = "kaimage-tool";

    private KaImageTool() {}

    /** Fresh commands for each run: a command may keep state while it runs. */
    private static Map<String, Command> commands() {
        Map<String, Command> map = new LinkedHashMap<>();
        for (Command c : new Command[] {new DemoCommand(), new InfoCommand(), new DecodeCommand(),
                new ThumbCommand(), new EncodeCommand(), new RotateCommand(),
                new OrientCommand(), new MirrorCommand(), new ExifCommand()}) {
            map.put(c.name(), c);
        }
        return map;
    }

    public static void main(String[] args) {
        int code = run(args, System.in, System.out, System.err);
        System.out.flush();
        System.exit(code);
    }

    /** Runs one command line with no stdin; returns its exit code. */
    public static int run(String[] argv, PrintStream out, PrintStream err) {
        return run(argv, InputStream.nullInputStream(), out, err);
    }

    /**
     * Runs one command line; returns its exit code. Never throws for a user's error. A file
     * named "-" is read from {@code in} or written to {@code out}.
     */
    public static int run(String[] argv, InputStream in, PrintStream out, PrintStream err) {
        Command.Context ctx = new Command.Context(in, out, err, PROG);
        Map<String, Command> commands = commands();
        if (argv.length == 0) {
            err.println(PROG + ": missing command (see " + PROG + " --help)");
            return ToolException.USAGE;
        }
        String name = argv[0];
        if (name.equals("--version")) {
            return version(out, err);
        }
        if (name.equals("--help") || name.equals("-h") || name.equals("help")) {
            if (argv.length > 1 && commands.containsKey(argv[1])) {
                out.print(commands.get(argv[1]).help());
            } else {
                out.print(usage(commands));
            }
            return 0;
        }
        Command command = commands.get(name);
        if (command == null) {
            err.println(PROG + ": unknown command '" + name + "' (see " + PROG + " --help)");
            return ToolException.USAGE;
        }
        try {
            Args args = Args.parse(argv, 1, command.flags(), command.valued());
            if (args.flag("help")) {
                out.print(command.help());
                return 0;
            }
            ctx.trace = args.flag("trace");
            BridgeLog.install();
            try {
                return command.run(args, ctx);
            } finally {
                ctx.flushLog();
                out.flush();
            }
        } catch (ToolException e) {
            String hint = e.exitCode() == ToolException.USAGE
                    ? " (see " + PROG + " " + name + " --help)" : "";
            err.println(PROG + " " + name + ": " + e.getMessage() + hint);
            return e.exitCode();
        } catch (LinkageError e) {
            err.println(PROG + " " + name + ": " + describe(e));
            return ToolException.FAILED;
        } catch (OutOfMemoryError e) {
            err.println(PROG + " " + name + ": out of memory (try a larger -Xmx)");
            return ToolException.FAILED;
        }
    }

    /**
     * The product version, then the bridge's five version fields as CKaImageVersion reads them
     * from the native library; exit 1 when that library cannot be loaded.
     */
    private static int version(PrintStream out, PrintStream err) {
        out.println(PROG + " " + productVersion());
        try {
            BridgeLog.install();
            CKaImageVersion v = new CKaImageVersion();
            BridgeLog.drain();
            out.println("bridge " + v + ": frameworkVersion " + v.frameworkVersion
                    + ", trunk_LvAPI " + v.trunk_LvAPI + ", branch_LvAPI " + v.branch_LvAPI
                    + ", trunk_iterator " + v.trunk_iterator + ", branch_iterator "
                    + v.branch_iterator);
            return 0;
        } catch (LinkageError e) {
            err.println(PROG + ": bridge version unknown: " + describe(e));
            return ToolException.FAILED;
        }
    }

    /** The version the build wrote beside the classes (from its project() line). */
    static String productVersion() {
        try (InputStream in = KaImageTool.class.getResourceAsStream("version.properties")) {
            if (in != null) {
                Properties p = new Properties();
                p.load(in);
                String v = p.getProperty("version");
                if (v != null && !v.isEmpty()) {
                    return v;
                }
            }
        } catch (IOException e) {
            // fall through: a jar we cannot read its own entry from
        }
        return "(unknown version)";
    }

    /** One line for an error that is not the user's fault but has a cause they can act on. */
    static String describe(Throwable e) {
        if (e instanceof NoClassDefFoundError) {
            // A class whose loading of the bridge failed before.
            return "cannot load libKaImageJni.so (" + e.getMessage() + ")";
        }
        if (e instanceof UnsatisfiedLinkError) {
            String m = String.valueOf(e.getMessage());
            if (m.contains("java.library.path") || m.contains("KaImageJni")) {
                return "cannot load libKaImageJni.so (" + m + "); run with "
                        + "-Djava.library.path=<build>/<abi>/lib";
            }
            return "libKaImageJni.so lacks a native method: " + m;
        }
        if (e instanceof OutOfMemoryError) {
            return "out of memory (try a larger -Xmx)";
        }
        return "internal error: " + e;
    }

    private static String usage(Map<String, Command> commands) {
        StringBuilder s = new StringBuilder();
        s.append("usage: ").append(PROG).append(" <command> [options] [arguments]\n");
        s.append("       ").append(PROG).append(" <command> --help\n\n");
        s.append("JPEG decoding, encoding, lossless transforms and EXIF editing through "
                + "libKaImageJni.so.\n\ncommands:\n");
        for (Command c : commands.values()) {
            s.append(String.format("  %-8s %s%n", c.name(), c.summary()));
        }
        s.append("\noptions of every command:\n");
        s.append("  --help     this command's help\n");
        s.append("  --trace    show the lines the bridge writes to the Android log (on stderr)\n");
        s.append("\n  ").append(PROG).append(" --version   the product and bridge versions\n");
        s.append("\nA file named - is stdin when read and stdout when written, wherever one file\n"
                + "goes in or out; the result line then goes to stderr. Outputs are written as\n"
                + "any program writes a file: a new one gets the mode the umask gives, one that\n"
                + "exists keeps its mode, a symbolic link keeps pointing at it.\n");
        s.append("\nexit codes: 0 done, 1 the work failed, 2 bad command, argument or option\n");
        return s.toString();
    }
}
