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

    /** Exit code 0 when every file went through, 1 when any failed. */
    static int run(Path dir, Command.Context ctx, String command, Step step)
            throws ToolException {
        List<Path> files = jpegsIn(dir);
        List<String> failed = new ArrayList<>();
        int total = files.size();
        for (int i = 0; i < total; i++) {
            Path file = files.get(i);
            String name = file.getFileName().toString();
            String progress = (i + 1) + "/" + total + " " + name + ": ";
            try {
                ctx.out.println(progress + step.run(file));
            } catch (ToolException e) {
                ctx.out.println(progress + "FAILED: " + e.getMessage());
                failed.add(name);
            } catch (RuntimeException | OutOfMemoryError | LinkageError e) {
                ctx.out.println(progress + "FAILED: " + KaImageTool.describe(e));
                failed.add(name);
            }
            ctx.out.flush();
            ctx.flushLog();
        }
        if (failed.isEmpty()) {
            ctx.out.println(command + ": " + total + " of " + total + " files done");
            return 0;
        }
        ctx.err.println(ctx.prog + " " + command + ": " + failed.size() + " of " + total
                + " files failed: " + String.join(", ", failed));
        return ToolException.FAILED;
    }

    /**
     * One file into {@code out} (a file, or a folder to put it in), or every JPEG of the folder
     * {@code in} into the folder {@code out} under the same names.
     */
    static int fileOrFolder(Path in, Path out, Command.Context ctx, String command, FileStep step)
            throws ToolException {
        if (Files.isDirectory(in)) {
            Path dir = outputFolder(in, out);
            return run(in, ctx, command, file -> step.run(file, dir.resolve(file.getFileName())));
        }
        Path target = target(in, out);
        ctx.out.println(target + ": " + step.run(in, target));
        return 0;
    }

    /**
     * Where the output for {@code in} goes: {@code out} itself, or the same file name inside
     * {@code out} when that is a folder.
     */
    static Path target(Path in, Path out) {
        return Files.isDirectory(out) ? out.resolve(in.getFileName()) : out;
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
