package com.qumbra.dtw.KaImageJI.tool;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * Runs one command over every JPEG (*.jpg, *.jpeg) of a folder, not recursing: a progress
 * line "n/total name: result" a file, failures reported and passed over, a summary at the end.
 */
final class Batch {
    /** The work for one file; returns the text of its progress line. */
    interface Step {
        String run(Path file) throws ToolException;
    }

    /** The work for one input file and the path its output goes to. */
    interface FileStep {
        String run(Path in, Path out) throws ToolException;
    }

    private Batch() {}

    static List<Path> jpegsIn(Path dir) throws ToolException {
        List<Path> files = new ArrayList<>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(dir)) {
            for (Path p : entries) {
                if (Files.isRegularFile(p) && Io.isJpegName(p)) {
                    files.add(p);
                }
            }
        } catch (IOException e) {
            throw ToolException.failed("cannot list " + dir + ": " + e.getMessage());
        }
        Collections.sort(files);
        if (files.isEmpty()) {
            throw ToolException.failed("no JPEG files (*.jpg, *.jpeg) in " + dir);
        }
        return files;
    }

    /**
     * Exit code 0 when no file failed (files skipped for having nothing to do count as done),
     * 1 when any failed.
     */
    static int run(Path dir, Command.Context ctx, String command, Step step)
            throws ToolException {
        List<Path> files = jpegsIn(dir);
        List<String> failed = new ArrayList<>();
        int skipped = 0;
        int total = files.size();
        for (int i = 0; i < total; i++) {
            Path file = files.get(i);
            String name = file.getFileName().toString();
            String progress = (i + 1) + "/" + total + " " + name + ": ";
            try {
                ctx.out.println(progress + step.run(file));
            } catch (ToolException e) {
                if (e.isSkipped()) {
                    ctx.out.println(progress + "skipped: " + e.getMessage());
                    skipped++;
                } else {
                    ctx.out.println(progress + "FAILED: " + e.getMessage());
                    failed.add(name);
                }
            } catch (RuntimeException | OutOfMemoryError | LinkageError e) {
                ctx.out.println(progress + "FAILED: " + KaImageTool.describe(e));
                failed.add(name);
            }
            ctx.out.flush();
            ctx.flushLog();
        }
        int done = total - skipped - failed.size();
        ctx.out.println(command + ": " + done + " of " + total + " files done"
                + (skipped > 0 ? ", " + skipped + " skipped" : "")
                + (failed.isEmpty() ? "" : ", " + failed.size() + " failed"));
        if (failed.isEmpty()) {
            return 0;
        }
        ctx.err.println(ctx.prog + " " + command + ": " + failed.size() + " of " + total
                + " files failed: " + String.join(", ", failed));
        return ToolException.FAILED;
    }

    /**
     * One file into {@code out} (a file, a folder to put it in, or "-" for stdout), or every
     * JPEG of the folder {@code in} into the folder {@code out} under the same names. One file
     * with nothing to do fails: the output asked for is not there.
     */
    static int fileOrFolder(Path in, Path out, Command.Context ctx, String command, FileStep step)
            throws ToolException {
        if (!Io.isStdio(in) && Files.isDirectory(in)) {
            if (Io.isStdio(out)) {
                throw ToolException.usage("a folder's outputs cannot go to - (stdout)");
            }
            Path dir = outputFolder(in, out);
            return run(in, ctx, command, file -> step.run(file, dir.resolve(file.getFileName())));
        }
        Path target = target(in, out);
        String result;
        try {
            result = step.run(in, target);
        } catch (ToolException e) {
            if (e.isSkipped()) {
                throw ToolException.failed(e.getMessage());
            }
            throw e;
        }
        ctx.report(target, result);
        return 0;
    }

    /**
     * Where the output for {@code in} goes: {@code out} itself, or the same file name inside
     * {@code out} when that is a folder.
     */
    static Path target(Path in, Path out) throws ToolException {
        if (Io.isStdio(out) || !Files.isDirectory(out)) {
            return out;
        }
        if (Io.isStdio(in)) {
            throw ToolException.usage("name the output file: stdin has no name to use in "
                    + out);
        }
        return out.resolve(in.getFileName());
    }

    /** The output folder of a folder run: created when missing, never the input folder. */
    static Path outputFolder(Path in, Path out) throws ToolException {
        try {
            if (Files.exists(out) && !Files.isDirectory(out)) {
                throw ToolException.usage("output " + out + " must be a folder when the input is");
            }
            if (Files.exists(out) && Files.isSameFile(in, out)) {
                throw ToolException.usage("output folder must not be the input folder");
            }
            Files.createDirectories(out);
            return out;
        } catch (IOException e) {
            throw ToolException.failed("cannot create folder " + out + ": " + e.getMessage());
        }
    }
}
