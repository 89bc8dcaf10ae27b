package com.qumbra.dtw.KaImageJI.tool;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The arguments of one command: positionals, flags ({@code --name}) and valued options
 * ({@code --name value} or {@code --name=value}). {@code --help}/{@code -h} and
 * {@code --trace} are known to every command; {@code --} ends the options.
 */
final class Args {
    private final List<String> mPositional = new ArrayList<>();
    private final Set<String> mFlags = new HashSet<>();
    private final Map<String, String> mValues = new HashMap<>();

    private Args() {}

    static Args parse(String[] argv, int from, String[] flags, String[] valued)
            throws ToolException {
        Set<String> knownFlags = new HashSet<>(Arrays.asList(flags));
        knownFlags.add("help");
        knownFlags.add("trace");
        Set<String> knownValued = new HashSet<>(Arrays.asList(valued));
        Args args = new Args();
        boolean options = true;
        for (int i = from; i < argv.length; i++) {
            String a = argv[i];
            if (options && a.equals("--")) {
                options = false;
            } else if (options && (a.equals("-h") || a.equals("--help"))) {
                args.mFlags.add("help");
            } else if (options && a.startsWith("--") && a.length() > 2) {
                String name = a.substring(2);
                String value = null;
                int eq = name.indexOf('=');
                if (eq >= 0) {
                    value = name.substring(eq + 1);
                    name = name.substring(0, eq);
                }
                if (knownFlags.contains(name)) {
                    if (value != null) {
                        throw ToolException.usage("option --" + name + " takes no value");
                    }
                    args.mFlags.add(name);
                } else if (knownValued.contains(name)) {
                    if (value == null) {
                        if (i + 1 >= argv.length) {
                            throw ToolException.usage("option --" + name + " needs a value");
                        }
                        value = argv[++i];
                    }
                    args.mValues.put(name, value);
                } else {
                    throw ToolException.usage("unknown option --" + name);
                }
            } else if (options && a.startsWith("-") && a.length() > 1 && !isNumber(a)) {
                throw ToolException.usage("unknown option " + a);
            } else {
                args.mPositional.add(a);
            }
        }
        return args;
    }

    private static boolean isNumber(String s) {
        return s.matches("-?\\d+");
    }

    boolean flag(String name) {
        return mFlags.contains(name);
    }

    String value(String name, String fallback) {
        String v = mValues.get(name);
        return v == null ? fallback : v;
    }

    int intValue(String name, int fallback, int min, int max) throws ToolException {
        String v = mValues.get(name);
        if (v == null) {
            return fallback;
        }
        try {
            int n = Integer.parseInt(v.trim());
            if (n >= min && n <= max) {
                return n;
            }
        } catch (NumberFormatException e) {
            // reported below, as for a number out of range
        }
        throw ToolException.usage("--" + name + " must be a whole number from " + min + " to "
                + max + ", not '" + v + "'");
    }

    List<String> positional() {
        return mPositional;
    }

    /** The positionals, after checking that there are {@code min} to {@code max} of them. */
    List<String> positional(int min, int max, String what) throws ToolException {
        if (mPositional.size() < min) {
            throw ToolException.usage("missing " + what);
        }
        if (mPositional.size() > max) {
            throw ToolException.usage("unexpected argument '" + mPositional.get(max) + "'");
        }
        return mPositional;
    }
}
