package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Locale;
import javax.imageio.ImageIO;

/** Reading inputs and writing outputs, with the one-line errors a user sees. */
final class Io {
    private Io() {}

    /** Fails for a path that names nothing, before any library object is made for it. */
    static void requireExists(Path path) throws ToolException {
        if (!Files.exists(path)) {
            throw ToolException.failed("no such file or folder: " + path);
        }
    }

    /** The bytes of a file; fails for a missing file, a folder, or one that cannot be read. */
    static byte[] read(Path file) throws ToolException {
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
        }
    }

    /** The bytes of a file that must hold a JPEG the library can read. */
    static byte[] readJpeg(Path file) throws ToolException {
        byte[] data = read(file);
        if (data.length == 0) {
            throw ToolException.failed(file + " is empty, not a JPEG");
        }
        if (!CKaImageDecoder.isJpeg(data)) {
            throw ToolException.failed(file + " is not a JPEG the library can read");
        }
        return data;
    }

    /**
     * Writes {@code data} through a temporary file in the same folder renamed over the target,
     * so a failure never leaves a half-written file, and an input may be its own output.
     */
    static void write(Path file, byte[] data) throws ToolException {
        Path abs = file.toAbsolutePath();
        Path dir = abs.getParent();
        if (dir == null || !Files.isDirectory(dir)) {
            throw ToolException.failed("cannot write " + file + ": folder " + dir
                    + " does not exist");
        }
        if (Files.isDirectory(abs)) {
            throw ToolException.failed("cannot write " + file + ": it is a folder");
        }
        Path tmp = null;
        try {
            tmp = Files.createTempFile(dir, "." + abs.getFileName(), ".tmp");
            Files.write(tmp, data);
            try {
                Files.move(tmp, abs, StandardCopyOption.REPLACE_EXISTING,
                        StandardCopyOption.ATOMIC_MOVE);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(tmp, abs, StandardCopyOption.REPLACE_EXISTING);
            }
            tmp = null;
        } catch (AccessDeniedException e) {
            throw ToolException.failed("cannot write " + file + ": permission denied");
        } catch (IOException e) {
            throw ToolException.failed("cannot write " + file + ": " + reason(e));
        } finally {
            if (tmp != null) {
                try {
                    Files.deleteIfExists(tmp);
                } catch (IOException ignored) {
                    // the write already failed; that is what the user hears about
                }
            }
        }
    }

    /** The image format that {@code file}'s name asks for: "png" or "bmp"; null otherwise. */
    static String imageFormat(Path file) {
        String ext = extension(file);
        return ext.equals("png") || ext.equals("bmp") ? ext : null;
    }

    /** Writes {@code image} as PNG or BMP, by the file's name. */
    static void writeImage(Path file, BufferedImage image) throws ToolException {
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
        write(file, bytes.toByteArray());
    }

    /** Decodes the bytes of {@code file} with javax.imageio (PNG, BMP, GIF, JPEG). */
    static BufferedImage readImage(Path file, byte[] data) throws ToolException {
        try {
            BufferedImage image = ImageIO.read(new ByteArrayInputStream(data));
            if (image == null) {
                throw ToolException.failed(file + " is not an image this tool can read");
            }
            return image;
        } catch (IOException e) {
            throw ToolException.failed("cannot read " + file + ": " + reason(e));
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

    private static String reason(IOException e) {
        if (e instanceof NoSuchFileException) {
            return "no such file or folder";
        }
        String m = e.getMessage();
        return m == null ? e.getClass().getSimpleName() : m;
    }
}
