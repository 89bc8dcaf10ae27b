package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.AccessDeniedException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.util.Locale;
import java.util.concurrent.ThreadLocalRandom;
import javax.imageio.ImageIO;

/**
 * Reading inputs and writing outputs, with the one-line errors a user sees. A file named "-" is
 * stdin when read and stdout when written.
 */
final class Io {
    static final String STDIO = "-";

    /** Gives up on a chain of symbolic links this long, as the kernel does (ELOOP). */
    private static final int MAX_LINKS = 40;

    private Io() {}

    static boolean isStdio(Path path) {
        return path.toString().equals(STDIO);
    }

    /** The name a message uses for an input: the path, or "stdin". */
    static String inName(Path path) {
        return isStdio(path) ? "stdin" : path.toString();
    }

    /** Fails, before anything is read, for a command line that gives stdin twice. */
    static void requireOneStdin(Path... inputs) throws ToolException {
        int n = 0;
        for (Path p : inputs) {
            if (p != null && isStdio(p)) {
                n++;
            }
        }
        if (n > 1) {
            throw ToolException.usage("only one input can be - (stdin)");
        }
    }

    /** Fails for a path that names nothing, before any library object is made for it. */
    static void requireExists(Path path) throws ToolException {
        if (!isStdio(path) && !Files.exists(path)) {
            throw ToolException.failed("no such file or folder: " + path);
        }
    }

    /** The bytes of a file or of stdin; fails for a missing file, a folder, or one unreadable. */
    static byte[] read(Command.Context ctx, Path file) throws ToolException {
        if (isStdio(file)) {
            return readStdin(ctx);
        }
        if (Files.isDirectory(file)) {
            throw ToolException.failed(file + " is a folder, not a file");
        }
        if (!Files.exists(file)) {
            throw ToolException.failed("no such file: " + file);
        }
        try {
            if (Files.size(file) > Integer.MAX_VALUE - 8) {
                throw ToolException.failed(file + " is too large (over 2 GB)");
            }
            return Files.readAllBytes(file);
        } catch (AccessDeniedException e) {
            throw ToolException.failed("cannot read " + file + ": permission denied");
        } catch (IOException e) {
            throw ToolException.failed("cannot read " + file + ": " + reason(e));
        } catch (OutOfMemoryError e) {
            throw ToolException.failed(file + " does not fit this JVM's memory (try -Xmx)");
        }
    }

    private static byte[] readStdin(Command.Context ctx) throws ToolException {
        if (ctx.stdinTaken) {
            throw ToolException.usage("only one input can be - (stdin)");
        }
        ctx.stdinTaken = true;
        try {
            return readAll(ctx.in);
        } catch (IOException e) {
            throw ToolException.failed("cannot read stdin: " + reason(e));
        } catch (OutOfMemoryError e) {
            throw ToolException.failed("stdin does not fit this JVM's memory (try -Xmx)");
        }
    }

    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] chunk = new byte[1 << 16];
        for (int n; (n = in.read(chunk)) > 0; ) {
            if (bytes.size() > Integer.MAX_VALUE - 8 - n) {
                throw new IOException("over 2 GB");
            }
            bytes.write(chunk, 0, n);
        }
        return bytes.toByteArray();
    }

    /** The bytes of a file that must hold a JPEG the library can read. */
    static byte[] readJpeg(Command.Context ctx, Path file) throws ToolException {
        byte[] data = read(ctx, file);
        String name = inName(file);
        if (data.length == 0) {
            throw ToolException.failed(name + " is empty, not a JPEG");
        }
        if (!CKaImageDecoder.isJpeg(data)) {
            throw ToolException.failed(JpegFrame.whyUnreadable(data, name));
        }
        return data;
    }

    /**
     * Writes {@code data} to stdout, or to a file as an ordinary write would leave it: a new file
     * gets the mode the umask gives, an existing one keeps its mode (and its owner and group
     * where the process may set them), and a symbolic link stays a link to the file it names.
     * A regular file is written to a temporary file beside it and renamed over it, so a failure
     * never leaves half a file and an input may be its own output; a device or FIFO is written
     * in place.
     */
    static void write(Command.Context ctx, Path file, byte[] data) throws ToolException {
        if (isStdio(file)) {
            writeStdout(ctx, data);
            return;
        }
        Path target = followLinks(file);
        if (Files.isDirectory(target)) {
            throw ToolException.failed("cannot write " + file + ": it is a folder");
        }
        Path dir = target.toAbsolutePath().getParent();
        if (dir == null || !Files.isDirectory(dir)) {
            throw ToolException.failed("cannot write " + file + ": folder " + dir
                    + " does not exist");
        }
        boolean exists = Files.exists(target, LinkOption.NOFOLLOW_LINKS);
        if (exists && !Files.isWritable(target)) {
            throw ToolException.failed("cannot write " + file + ": permission denied");
        }
        try {
            if (exists && !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
                Files.write(target, data);
            } else if (!replace(target, dir, data, exists)) {
                // A folder we may not create files in, holding a file we may write.
                Files.write(target, data, StandardOpenOption.TRUNCATE_EXISTING,
                        StandardOpenOption.WRITE);
            }
        } catch (AccessDeniedException e) {
            throw ToolException.failed("cannot write " + file + ": permission denied");
        } catch (IOException e) {
            throw ToolException.failed("cannot write " + file + ": " + reason(e));
        }
    }

    private static void writeStdout(Command.Context ctx, byte[] data) throws ToolException {
        if (ctx.stdoutTaken) {
            throw ToolException.usage("only one output can be - (stdout)");
        }
        ctx.stdoutTaken = true;
        ctx.out.write(data, 0, data.length);
        ctx.out.flush();
        if (ctx.out.checkError()) {
            throw ToolException.failed("cannot write to stdout");
        }
    }

    /**
     * Writes through a temporary file renamed over {@code target}; false, having changed
     * nothing, when the folder takes no new file but {@code target} exists to be written.
     */
    private static boolean replace(Path target, Path dir, byte[] data, boolean exists)
            throws IOException {
        Path tmp;
        FileChannel channel;
        while (true) {
            tmp = dir.resolve("." + target.getFileName() + "."
                    + Long.toHexString(ThreadLocalRandom.current().nextLong()) + ".tmp");
            try {
                // No attributes given: the file gets 0666 less the umask, as open() gives.
                channel = FileChannel.open(tmp, StandardOpenOption.CREATE_NEW,
                        StandardOpenOption.WRITE);
                break;
            } catch (FileAlreadyExistsException e) {
                // another name
            } catch (AccessDeniedException e) {
                if (exists) {
                    return false;
                }
                throw e;
            }
        }
        boolean done = false;
        try {
            try (FileChannel c = channel) {
                ByteBuffer buffer = ByteBuffer.wrap(data);
                while (buffer.hasRemaining()) {
                    c.write(buffer);
                }
                c.force(true);
            }
            if (exists) {
                keepAttributes(target, tmp);
            }
            try {
                Files.move(tmp, target, StandardCopyOption.REPLACE_EXISTING,
                        StandardCopyOption.ATOMIC_MOVE);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(tmp, target, StandardCopyOption.REPLACE_EXISTING);
            }
            done = true;
            return true;
        } finally {
            if (!done) {
                try {
                    Files.deleteIfExists(tmp);
                } catch (IOException ignored) {
                    // the write already failed; that is what the user hears about
                }
            }
        }
    }

    /** The old file's mode, group and owner on its replacement; the mode must take. */
    private static void keepAttributes(Path from, Path to) throws IOException {
        PosixFileAttributeView view = Files.getFileAttributeView(to, PosixFileAttributeView.class);
        if (view == null) {
            return;
        }
        PosixFileAttributes old = Files.readAttributes(from, PosixFileAttributes.class);
        PosixFileAttributes now = view.readAttributes();
        // Ownership first: chown may clear mode bits, and may be refused (not the owner).
        try {
            if (!old.group().equals(now.group())) {
                view.setGroup(old.group());
            }
            if (!old.owner().equals(now.owner())) {
                view.setOwner(old.owner());
            }
        } catch (IOException ignored) {
            // as any unprivileged writer, the new file stays the writer's
        }
        view.setPermissions(old.permissions());
    }

    /** The file a chain of symbolic links ends at (which may not exist yet). */
    private static Path followLinks(Path file) throws ToolException {
        Path p = file;
        for (int i = 0; i < MAX_LINKS && Files.isSymbolicLink(p); i++) {
            try {
                Path link = Files.readSymbolicLink(p);
                Path parent = p.toAbsolutePath().getParent();
                p = parent == null ? link : parent.resolve(link);
            } catch (IOException e) {
                throw ToolException.failed("cannot write " + file + ": " + reason(e));
            }
        }
        if (Files.isSymbolicLink(p)) {
            throw ToolException.failed("cannot write " + file + ": too many symbolic links");
        }
        return p;
    }

    /** The image format that {@code file}'s name asks for: "png" or "bmp"; null otherwise. */
    static String imageFormat(Path file) {
        if (isStdio(file)) {
            return "png";
        }
        String ext = extension(file);
        return ext.equals("png") || ext.equals("bmp") ? ext : null;
    }

    /** Writes {@code image} as PNG or BMP by the file's name; PNG to stdout. */
    static void writeImage(Command.Context ctx, Path file, BufferedImage image)
            throws ToolException {
        String format = imageFormat(file);
        if (format == null) {
            throw ToolException.usage(file + ": image output must end in .png or .bmp");
        }
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        try {
            if (!ImageIO.write(image, format, bytes)) {
                throw ToolException.failed("cannot write " + file + ": no " + format + " writer");
            }
        } catch (IOException e) {
            throw ToolException.failed("cannot write " + file + ": " + reason(e));
        }
        write(ctx, file, bytes.toByteArray());
    }

    /** Decodes the bytes of {@code file} with javax.imageio (PNG, BMP, GIF, JPEG). */
    static BufferedImage readImage(Path file, byte[] data) throws ToolException {
        try {
            BufferedImage image = ImageIO.read(new ByteArrayInputStream(data));
            if (image == null) {
                throw ToolException.failed(inName(file) + " is not an image this tool can read");
            }
            return image;
        } catch (IOException e) {
            throw ToolException.failed("cannot read " + inName(file) + ": " + reason(e));
        }
    }

    /** Lower-case extension without the dot; "" when there is none. */
    static String extension(Path file) {
        Path name = file.getFileName();
        String s = name == null ? "" : name.toString();
        int dot = s.lastIndexOf('.');
        return dot < 0 ? "" : s.substring(dot + 1).toLowerCase(Locale.ROOT);
    }

    static boolean isJpegName(Path file) {
        String ext = extension(file);
        return ext.equals("jpg") || ext.equals("jpeg");
    }

    static String reason(IOException e) {
        if (e instanceof NoSuchFileException) {
            return "no such file or folder";
        }
        if (e instanceof AccessDeniedException) {
            return "permission denied";
        }
        String m = e.getMessage();
        return m == null ? e.getClass().getSimpleName() : m;
    }
}
