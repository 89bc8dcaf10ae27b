package com.qumbra.dtw.KaImageJI.testing;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;

/**
 * exiftool as an independent reader of what the library reads and writes. Runs it once for many
 * files, its rows matched to them by path; a missing exiftool fails the test that needs it with a
 * message that names it and says how to install it, and leaves the other tests to run.
 */
public final class Exiftool {
    private Exiftool() {}

    /** exiftool's output for args, as Latin-1 text (so every byte stays one char). */
    public static String run(List<String> args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>();
        command.add("exiftool");
        command.addAll(args);
        Process p;
        try {
            p = new ProcessBuilder(command).redirectErrorStream(false)
                    .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        } catch (IOException e) {
            fail("exiftool is not installed (or not on PATH): this test compares our EXIF values with"
                    + " its; ./ka setup (tools/setup.sh) installs it, Debian package"
                    + " libimage-exiftool-perl. " + e);
            throw e;
        }
        byte[] out = p.getInputStream().readAllBytes();
        if (!p.waitFor(120, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            fail("exiftool did not finish: " + command);
        }
        return new String(out, StandardCharsets.ISO_8859_1);
    }

    /**
     * The values of tags ("Group:Name") in each file, by exiftool's -T -n output: one row a file,
     * null where a file lacks the tag. Rows are matched to files by path, so a file exiftool
     * cannot read fails the test instead of shifting the rows.
     */
    public static Map<Path, String[]> values(List<Path> files, List<String> tags)
            throws IOException, InterruptedException {
        List<String> args = new ArrayList<>(Arrays.asList("-T", "-n", "-f", "-charset", "exif=Latin",
                "-charset", "filename=Latin", "-FilePath"));
        for (String t : tags) {
            args.add("-" + t);
        }
        for (Path f : files) {
            args.add(f.toAbsolutePath().toString());
        }
        Map<String, String[]> byPath = new LinkedHashMap<>();
        for (String row : run(args).split("\n")) {
            String[] cells = row.split("\t", -1);
            assertEquals(tags.size() + 1, cells.length, "exiftool row: " + row);
            for (int c = 1; c < cells.length; c++) {
                if (cells[c].equals("-")) {
                    cells[c] = null;
                }
            }
            byPath.put(cells[0], Arrays.copyOfRange(cells, 1, cells.length));
        }
        Map<Path, String[]> out = new LinkedHashMap<>();
        for (Path f : files) {
            String[] cells = byPath.get(f.toAbsolutePath().toString());
            assertNotNull(cells, "exiftool gave no row for " + f);
            out.put(f, cells);
        }
        return out;
    }

    /** Everything exiftool reads in each file: "[Group] Name : value" lines, and its warnings. */
    public static final class Dump {
        public final TreeSet<String> tags = new TreeSet<>();
        public final TreeSet<String> warnings = new TreeSet<>();
    }

    public static Map<Path, Dump> dumps(List<Path> files) throws IOException, InterruptedException {
        List<String> args = new ArrayList<>(Arrays.asList("-a", "-G1", "-s", "-n", "-all", "-validate",
                "-warning", "-charset", "exif=Latin"));
        for (Path f : files) {
            args.add(f.toString());
        }
        Map<Path, Dump> out = new LinkedHashMap<>();
        Dump current = files.size() == 1 ? new Dump() : null;
        if (current != null) {
            out.put(files.get(0), current);
        }
        for (String line : run(args).split("\n")) {
            if (line.startsWith("======== ")) {
                current = new Dump();
                out.put(Path.of(line.substring(9)), current);
            } else if (current != null && line.startsWith("[")) {
                if (line.contains(" Warning ") || line.startsWith("[ExifTool]")) {
                    current.warnings.add(line);
                } else {
                    current.tags.add(line);
                }
            }
        }
        return out;
    }

    /** A copy of bytes in a new file of dir. */
    public static Path write(Path dir, String name, byte[] bytes) throws IOException {
        Path p = dir.resolve(name);
        Files.write(p, bytes);
        return p;
    }
}
