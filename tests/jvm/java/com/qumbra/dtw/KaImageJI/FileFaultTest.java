package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * encodeToFile where the file system says no: a read-only folder, a full file system, and an
 * existing file in the way. The library's result code reaches Java, no partial or temporary
 * file is left, and a file that was there before a failure is unchanged. A full file system
 * needs a small tmpfs of its own, and a folder root cannot write to needs a read-only mount:
 * both are mounted when the tests run as root, and skipped with a message when they do not.
 */
class FileFaultTest {
    private static final int W = 200;
    private static final int H = 200;
    private static final byte[] NOISE = Fixtures.noiseRgb(W, H, 17); // encodes to far more than 4 KB
    private static final byte[] OLD = Fixtures.reliability("small.jpg");

    @TempDir
    Path mDir;
    private Path mMounted;
    private CKaImageEncoder mEncoder;

    @BeforeEach
    void openEncoder() {
        LogCapture.start();
        mEncoder = new CKaImageEncoder();
    }

    @AfterEach
    void closeAndUnmount() throws Exception {
        LogCapture.drain();
        if (mEncoder != null) {
            mEncoder.close();
        }
        if (mMounted != null) {
            run("umount", "-l", mMounted.toString());
            mMounted = null;
        }
    }

    @Test
    void readOnlyFolderFailsToCreateAndLeavesTheOldFile() throws Exception {
        Path folder = Files.createDirectory(mDir.resolve("read-only"));
        if (isRoot()) {
            // Root writes through permission bits; only a read-only mount stops it.
            mountTmpfs(folder, "size=1m");
            Files.write(folder.resolve("existing.jpg"), OLD);
            assertEquals(0, run("mount", "-o", "remount,ro", folder.toString()), "remount read-only");
        } else {
            Files.write(folder.resolve("existing.jpg"), OLD);
            Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("r-xr-xr-x"));
        }
        try {
            Set<String> before = names(folder);
            assertEquals(CKaImageEncoder.CREATE_FILE_FAILED, encodeTo(folder.resolve("new.jpg")));
            assertEquals(CKaImageEncoder.CREATE_FILE_FAILED, encodeTo(folder.resolve("existing.jpg")));
            assertArrayEquals(OLD, Files.readAllBytes(folder.resolve("existing.jpg")), "old file changed");
            assertEquals(before, names(folder), "files appeared");
        } finally {
            if (!isRoot()) {
                Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwxr-xr-x"));
            }
        }
    }

    @Test
    void fullFileSystemFailsToWriteAndLeavesNoPartialFile() throws Exception {
        Assumptions.assumeTrue(isRoot(), "mounting a small tmpfs to fill needs root: skipped");
        Path folder = Files.createDirectory(mDir.resolve("full"));
        mountTmpfs(folder, "size=512k");
        Files.write(folder.resolve("existing.jpg"), OLD);
        fill(folder.resolve("filler"));
        Set<String> before = names(folder);

        assertEquals(CKaImageEncoder.WRITE_FILE_ERROR, encodeTo(folder.resolve("existing.jpg")));
        assertArrayEquals(OLD, Files.readAllBytes(folder.resolve("existing.jpg")), "old file changed");
        assertEquals(CKaImageEncoder.WRITE_FILE_ERROR, encodeTo(folder.resolve("new.jpg")));
        assertEquals(before, names(folder), "a partial or temporary file was left");

        // With room again the same call replaces the file with the whole JPEG.
        Files.delete(folder.resolve("filler"));
        assertEquals(CKaImageEncoder.OK, encodeTo(folder.resolve("existing.jpg")));
        assertArrayEquals(expectedJpeg(), Files.readAllBytes(folder.resolve("existing.jpg")));
        assertEquals(Set.of("existing.jpg"), names(folder));
    }

    @Test
    void existingFileIsReplacedWholeOnSuccessAndKeptOnFailure() throws Exception {
        Path existing = mDir.resolve("photo.jpg");
        Files.write(existing, OLD);

        assertEquals(CKaImageEncoder.INVALID_PARAM, mEncoder.encodeToFile(NOISE, KaColorFormat.RGB888, 0, H,
                existing.toString(), 90));
        assertEquals(CKaImageEncoder.INVALID_PARAM, mEncoder.encodeToFile(NOISE, KaColorFormat.RGB888, W, H + 1,
                existing.toString(), 90));
        assertEquals(CKaImageEncoder.INVALID_PARAM, mEncoder.encodeToFile(NOISE, KaColorFormat.RGB888, W, H,
                existing.toString(), 101));
        assertArrayEquals(OLD, Files.readAllBytes(existing), "old file changed by a failed encode");
        assertEquals(Set.of("photo.jpg"), names(mDir));

        assertEquals(CKaImageEncoder.OK, encodeTo(existing));
        byte[] written = Files.readAllBytes(existing);
        assertArrayEquals(expectedJpeg(), written, "file is not the whole JPEG");
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            CKaImageHead head = decoder.decodeHead(written);
            assertNotNull(head);
            assertEquals(W + "x" + H, head.toString());
        }
        // A shorter file over a longer one leaves no tail of the old one.
        assertEquals(CKaImageEncoder.OK, mEncoder.encodeToFile(Fixtures.gradientRgb(8, 8), KaColorFormat.RGB888, 8, 8,
                existing.toString(), 90));
        assertArrayEquals(mEncoder.encode(Fixtures.gradientRgb(8, 8), KaColorFormat.RGB888, 8, 8, 90),
                Files.readAllBytes(existing));
        assertEquals(Set.of("photo.jpg"), names(mDir), "temporary files left");
    }

    private int encodeTo(Path path) {
        return mEncoder.encodeToFile(NOISE, KaColorFormat.RGB888, W, H, path.toString(), 90);
    }

    private byte[] expectedJpeg() {
        byte[] jpeg = mEncoder.encode(NOISE, KaColorFormat.RGB888, W, H, 90);
        assertNotNull(jpeg);
        return jpeg;
    }

    private static Set<String> names(Path folder) throws IOException {
        try (Stream<Path> s = Files.list(folder)) {
            return s.map(p -> p.getFileName().toString()).collect(Collectors.toCollection(TreeSet::new));
        }
    }

    /** Writes until the file system is full. */
    private static void fill(Path filler) {
        byte[] block = new byte[4096];
        try (OutputStream out = Files.newOutputStream(filler)) {
            while (true) {
                out.write(block);
                out.flush();
            }
        } catch (IOException full) {
            // The point: no space left.
        }
        assertTrue(Files.exists(filler));
    }

    private void mountTmpfs(Path at, String options) throws Exception {
        int rc = run("mount", "-t", "tmpfs", "-o", options, "tmpfs", at.toString());
        Assumptions.assumeTrue(rc == 0, "cannot mount a tmpfs here (no CAP_SYS_ADMIN?): skipped");
        mMounted = at;
    }

    private static boolean isRoot() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("Uid:")) {
                return line.split("\\s+")[2].equals("0"); // the effective user
            }
        }
        return false;
    }

    private static int run(String... command) throws Exception {
        Process p = new ProcessBuilder(List.of(command)).redirectErrorStream(true).start();
        p.getInputStream().transferTo(OutputStream.nullOutputStream());
        return p.waitFor();
    }
}
