package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.channels.Pipe;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * encodeToFile against what stands at the path (links, devices, FIFOs, descriptor links, folders,
 * names the file system must get exactly), and where the file system says no: a read-only
 * folder, a full file system, and an existing file in the way. The library's result code reaches Java, no partial or temporary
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
            // A writable file in a folder we may not write is written in place (the table
            // below); read-only, it is refused as on the read-only mount.
            Files.write(folder.resolve("existing.jpg"), OLD);
            Files.setPosixFilePermissions(folder.resolve("existing.jpg"), PosixFilePermissions.fromString("r--r--r--"));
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

    /** Makes what stands at the path in the test's folder; returns the path to write. */
    interface Arrange {
        String path(FileFaultTest test, Path dir) throws Exception;
    }

    /** Checks what is left, given the JPEG that was to be written. */
    interface Check {
        void after(FileFaultTest test, Path dir, byte[] jpeg) throws Exception;
    }

    static Stream<Arguments> whatStandsAtThePath() {
        String emoji = "\uD83D\uDCF7 caf\u00e9.jpg";
        return Stream.of(
                Arguments.of("symbolic link: stays a link, the file it names is replaced",
                        (Arrange) (t, d) -> {
                            Files.createDirectory(d.resolve("real"));
                            Files.write(d.resolve("real/photo.jpg"), OLD);
                            Files.createSymbolicLink(d.resolve("link.jpg"), Paths.get("real/photo.jpg"));
                            return d.resolve("link.jpg").toString();
                        }, CKaImageEncoder.OK,
                        (Check) (t, d, jpeg) -> {
                            assertTrue(Files.isSymbolicLink(d.resolve("link.jpg")), "the link is gone");
                            assertEquals(Paths.get("real/photo.jpg"), Files.readSymbolicLink(d.resolve("link.jpg")));
                            assertArrayEquals(jpeg, Files.readAllBytes(d.resolve("real/photo.jpg")));
                            assertEquals(Set.of("photo.jpg"), names(d.resolve("real")));
                        }),
                Arguments.of("/dev/null", (Arrange) (t, d) -> "/dev/null", CKaImageEncoder.OK,
                        (Check) (t, d, jpeg) -> assertTrue(isOther(Paths.get("/dev/null")), "/dev/null replaced")),
                Arguments.of("/dev/full: no space", (Arrange) (t, d) -> "/dev/full", CKaImageEncoder.WRITE_FILE_ERROR,
                        (Check) (t, d, jpeg) -> assertTrue(isOther(Paths.get("/dev/full")), "/dev/full replaced")),
                Arguments.of("FIFO read by another thread", (Arrange) (t, d) -> {
                            Path fifo = d.resolve("fifo");
                            assertEquals(0, run("mkfifo", fifo.toString()), "mkfifo");
                            t.mReader = CompletableFuture.supplyAsync(() -> readAll(fifo));
                            return fifo.toString();
                        }, CKaImageEncoder.OK,
                        (Check) (t, d, jpeg) -> {
                            assertArrayEquals(jpeg, t.mReader.get(30, TimeUnit.SECONDS), "what the reader got");
                            assertTrue(isOther(d.resolve("fifo")), "the FIFO was replaced");
                            assertEquals(Set.of("fifo"), names(d));
                        }),
                Arguments.of("a folder at the path", (Arrange) (t, d) -> {
                            Files.createDirectory(d.resolve("folder"));
                            return d.resolve("folder").toString();
                        }, CKaImageEncoder.CREATE_FILE_FAILED,
                        (Check) (t, d, jpeg) -> {
                            assertTrue(Files.isDirectory(d.resolve("folder"), LinkOption.NOFOLLOW_LINKS));
                            assertEquals(Set.of(), names(d.resolve("folder")));
                            assertEquals(Set.of("folder"), names(d));
                        }),
                Arguments.of("missing folder", (Arrange) (t, d) -> d.resolve("missing/photo.jpg").toString(),
                        CKaImageEncoder.CREATE_FILE_FAILED,
                        (Check) (t, d, jpeg) -> assertEquals(Set.of(), names(d))),
                // Built as text and listed as bytes: a JVM in a non-UTF-8 locale cannot name it.
                Arguments.of("emoji name lands under exactly that name",
                        (Arrange) (t, d) -> d + "/" + emoji, CKaImageEncoder.OK,
                        (Check) (t, d, jpeg) -> assertEquals(Set.of(emoji + " " + jpeg.length), rawNamesAndSizes(d))),
                Arguments.of("NUL in the name", (Arrange) (t, d) -> d.resolve("a") + "\u0000b.jpg",
                        CKaImageEncoder.INVALID_PARAM,
                        (Check) (t, d, jpeg) -> assertEquals(Set.of(), names(d))),
                Arguments.of("unpaired surrogate in the name", (Arrange) (t, d) -> d + "/a\uD83D.jpg",
                        CKaImageEncoder.INVALID_PARAM,
                        (Check) (t, d, jpeg) -> assertEquals(Set.of(), names(d))),
                Arguments.of("existing file keeps mode 0644", (Arrange) (t, d) -> {
                            Path p = d.resolve("old.jpg");
                            Files.write(p, OLD);
                            Files.setPosixFilePermissions(p, PosixFilePermissions.fromString("rw-r--r--"));
                            return p.toString();
                        }, CKaImageEncoder.OK,
                        (Check) (t, d, jpeg) -> {
                            assertEquals("rw-r--r--", PosixFilePermissions.toString(
                                    Files.getPosixFilePermissions(d.resolve("old.jpg"))));
                            assertArrayEquals(jpeg, Files.readAllBytes(d.resolve("old.jpg")));
                            assertEquals(Set.of("old.jpg"), names(d));
                        }),
                Arguments.of("new file gets the umask's mode, not 0600",
                        (Arrange) (t, d) -> d.resolve("new.jpg").toString(), CKaImageEncoder.OK,
                        (Check) (t, d, jpeg) -> assertEquals(0666 & ~umask(),
                                (int) Files.getAttribute(d.resolve("new.jpg"), "unix:mode") & 0777)),
                Arguments.of("/proc/self/fd/N of a file: the descriptor's file is written", (Arrange) (t, d) -> {
                            Path p = d.resolve("held.jpg");
                            Files.write(p, new byte[100_000]); // longer than the JPEG: no tail may stay
                            t.mHeld = new RandomAccessFile(p.toFile(), "rw");
                            return "/proc/self/fd/" + fdOf(p);
                        }, CKaImageEncoder.OK,
                        (Check) (t, d, jpeg) -> {
                            byte[] seen = new byte[(int) t.mHeld.length()];
                            t.mHeld.seek(0);
                            t.mHeld.readFully(seen);
                            assertArrayEquals(jpeg, seen, "what the descriptor's holder reads");
                            assertEquals(Set.of("held.jpg"), names(d));
                        }),
                Arguments.of("/proc/self/fd/N of a pipe: written into the pipe", (Arrange) (t, d) -> {
                            Set<String> before = pipeFds();
                            t.mPipe = Pipe.open();
                            Set<String> added = pipeFds();
                            added.removeAll(before);
                            assertFalse(added.isEmpty(), "the pipe's descriptors not found");
                            int expected = t.expectedJpeg().length;
                            Pipe.SourceChannel source = t.mPipe.source();
                            t.mReader = CompletableFuture.supplyAsync(() -> readExactly(source, expected));
                            return "/proc/self/fd/" + added.iterator().next();
                        }, CKaImageEncoder.OK,
                        (Check) (t, d, jpeg) -> assertArrayEquals(jpeg, t.mReader.get(30, TimeUnit.SECONDS))));
    }

    private CompletableFuture<byte[]> mReader;
    private RandomAccessFile mHeld;
    private Pipe mPipe;

    @ParameterizedTest(name = "{0}")
    @MethodSource("whatStandsAtThePath")
    void aWriteGivesItsCodeAndLeavesWhatStoodThereAsDocumented(String name, Arrange arrange, int code,
            Check check) throws Exception {
        byte[] jpeg = expectedJpeg();
        try {
            String path = arrange.path(this, mDir);
            assertEquals(code, mEncoder.encodeToFile(NOISE, KaColorFormat.RGB888, W, H, path, 90));
            check.after(this, mDir, jpeg);
        } finally {
            if (mHeld != null) {
                mHeld.close();
            }
            if (mPipe != null) {
                mPipe.sink().close();
                mPipe.source().close();
            }
        }
    }

    /** Devices, FIFOs and sockets: neither file, folder nor link. */
    private static boolean isOther(Path p) throws IOException {
        return Files.readAttributes(p, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS).isOther();
    }

    private static byte[] readAll(Path p) {
        try (InputStream in = Files.newInputStream(p)) {
            return in.readAllBytes();
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
    }

    private static byte[] readExactly(Pipe.SourceChannel source, int n) {
        ByteBuffer buffer = ByteBuffer.allocate(n);
        try {
            while (buffer.hasRemaining() && source.read(buffer) >= 0) {
                // until the whole JPEG is through
            }
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(buffer.array(), 0, buffer.position());
        return out.toByteArray();
    }

    /** The number of this process's descriptor open on the file. */
    private static String fdOf(Path file) throws IOException {
        Path real = file.toRealPath();
        try (Stream<Path> fds = Files.list(Paths.get("/proc/self/fd"))) {
            for (Path fd : (Iterable<Path>) fds::iterator) {
                try {
                    if (Files.readSymbolicLink(fd).equals(real)) {
                        return fd.getFileName().toString();
                    }
                } catch (IOException gone) {
                    // closed while listing
                }
            }
        }
        throw new IllegalStateException("no descriptor open on " + file);
    }

    private static Set<String> pipeFds() throws IOException {
        Set<String> out = new HashSet<>();
        try (Stream<Path> fds = Files.list(Paths.get("/proc/self/fd"))) {
            for (Path fd : (Iterable<Path>) fds::iterator) {
                try {
                    if (Files.readSymbolicLink(fd).toString().startsWith("pipe:")) {
                        out.add(fd.getFileName().toString());
                    }
                } catch (IOException gone) {
                    // closed while listing
                }
            }
        }
        return out;
    }

    /** "name size" of each entry, the names decoded from their bytes as UTF-8, whatever the locale. */
    private static Set<String> rawNamesAndSizes(Path dir) throws Exception {
        Process p = new ProcessBuilder("find", dir.toString(), "-mindepth", "1", "-printf", "%f %s\\0")
                .redirectErrorStream(true).start();
        byte[] out = p.getInputStream().readAllBytes();
        assertEquals(0, p.waitFor(), "find");
        Set<String> names = new TreeSet<>();
        for (String entry : new String(out, StandardCharsets.UTF_8).split("\0")) {
            if (!entry.isEmpty()) {
                names.add(entry);
            }
        }
        return names;
    }

    private static int umask() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("Umask:")) {
                return Integer.parseInt(line.substring(6).trim(), 8);
            }
        }
        throw new IllegalStateException("no Umask line in /proc/self/status");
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
