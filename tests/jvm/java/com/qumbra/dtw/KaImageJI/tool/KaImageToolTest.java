package com.qumbra.dtw.KaImageJI.tool;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.qumbra.dtw.KaImageJI.CKaImageDataTransformer;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.CKaImageJPEGTransformer;
import com.qumbra.dtw.KaImageJI.CKaJpegHead;
import com.qumbra.dtw.KaImageJI.KaExif;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The command-line tool, run in this JVM through the real bridge. */
class KaImageToolTest {
    private static final String[] COMMANDS = {"demo", "info", "decode", "thumb", "encode",
        "rotate", "orient", "mirror", "exif"};

    @TempDir
    static Path sDir;
    static Path sSample;
    static Path sText;
    static Path sNoExif;
    static Path sTwelveBit;
    static Path sLossless;
    static Path sPng;

    /** What one run printed and returned. */
    private static final class Run {
        int code;
        String out;
        byte[] outBytes;
        String err;

        List<String> errLines() {
            return err.isEmpty() ? List.of() : Arrays.asList(err.split("\n"));
        }

        @Override
        public String toString() {
            return "exit " + code + "\n--- stdout\n" + out + "--- stderr\n" + err;
        }
    }

    private static Run tool(Object... args) {
        return toolWithStdin(new byte[0], args);
    }

    private static Run toolWithStdin(byte[] stdin, Object... args) {
        String[] argv = Arrays.stream(args).map(String::valueOf).toArray(String[]::new);
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        Run run = new Run();
        run.code = KaImageTool.run(argv, new ByteArrayInputStream(stdin),
                new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8));
        run.outBytes = out.toByteArray();
        run.out = out.toString(StandardCharsets.UTF_8);
        run.err = err.toString(StandardCharsets.UTF_8);
        return run;
    }

    @BeforeAll
    static void writeFixtures() throws Exception {
        sSample = sDir.resolve("sample.jpg");
        byte[] sample = DemoCommand.sample();
        Files.write(sSample, sample);
        sText = sDir.resolve("notes.jpg");
        Files.write(sText, "not a picture\n".getBytes(StandardCharsets.US_ASCII));
        sPng = sDir.resolve("picture.jpg");
        ImageIO.write(new BufferedImage(8, 8, BufferedImage.TYPE_INT_RGB), "png",
                sPng.toFile());
        try (CKaImageEncoder encoder = new CKaImageEncoder()) {
            sNoExif = sDir.resolve("no-exif.jpg");
            Files.write(sNoExif, encoder.encode(new byte[48 * 32 * 3],
                    com.qumbra.dtw.KaImageJI.KaColorFormat.RGB888, 48, 32, 90));
        }
        // The sample's main frame header (the last SOF0: the thumbnail's comes first) made to
        // say what the library does not read.
        int sof = lastIndexOf(sample, (byte) 0xFF, (byte) 0xC0);
        byte[] twelve = sample.clone();
        twelve[sof + 4] = 12;
        sTwelveBit = sDir.resolve("twelve-bit.jpg");
        Files.write(sTwelveBit, twelve);
        byte[] lossless = sample.clone();
        lossless[sof + 1] = (byte) 0xC3;
        sLossless = sDir.resolve("lossless.jpg");
        Files.write(sLossless, lossless);
    }

    private static int lastIndexOf(byte[] b, byte first, byte second) {
        for (int i = b.length - 2; i >= 0; i--) {
            if (b[i] == first && b[i + 1] == second) {
                return i;
            }
        }
        throw new AssertionError("no marker");
    }

    @AfterAll
    static void giveTheLogBack() {
        // The tool set its own logger; later test classes capture with theirs.
        LogCapture.start();
        LogCapture.drain();
    }

    // --- errors a user makes ---

    static Stream<Arguments> userErrors() {
        Path out = sDir.resolve("out.jpg");
        return Stream.of(
                Arguments.of(new Object[] {}, 2, "missing command"),
                Arguments.of(new Object[] {"frobnicate"}, 2, "unknown command 'frobnicate'"),
                Arguments.of(new Object[] {"info", sDir.resolve("missing.jpg")}, 1,
                        "no such file"),
                Arguments.of(new Object[] {"decode", sDir.resolve("missing.jpg"),
                    sDir.resolve("x.png")}, 1, "no such file"),
                Arguments.of(new Object[] {"info", "--bogus", sSample}, 2,
                        "unknown option --bogus"),
                Arguments.of(new Object[] {"decode", sSample}, 2, "missing input and output"),
                Arguments.of(new Object[] {"decode", sSample, sDir.resolve("x.gif")}, 2,
                        "must end in .png or .bmp"),
                Arguments.of(new Object[] {"decode", "--scaled", "--rgb", sSample,
                    sDir.resolve("x.png")}, 2, "cannot be combined"),
                Arguments.of(new Object[] {"encode", "--quality", "0", sSample, out}, 2,
                        "--quality must be a whole number from 1 to 100"),
                Arguments.of(new Object[] {"encode", "--subsampling", "411", sSample, out}, 2,
                        "--subsampling must be"),
                Arguments.of(new Object[] {"rotate", sSample, out, "45"}, 2,
                        "operation must be one of"),
                Arguments.of(new Object[] {"mirror", sSample, sDir.resolve("m.png"), "sideways"},
                        2, "direction must be lr, tb or both"),
                Arguments.of(new Object[] {"mirror", sDir.resolve("f.nv21"),
                    sDir.resolve("m.png"), "lr"}, 2, "a raw frame needs --size"),
                Arguments.of(new Object[] {"exif", "frob", sSample, out}, 2,
                        "action must be dump, copy, strip-thumb or set-thumb"),
                Arguments.of(new Object[] {"info", sText}, 1, "notes.jpg is not a JPEG"),
                Arguments.of(new Object[] {"rotate", sText, out, "90"}, 1, "is not a JPEG"),
                Arguments.of(new Object[] {"info", sPng}, 1, "is a PNG image, not a JPEG"),
                Arguments.of(new Object[] {"info", sTwelveBit}, 1, "twelve-bit.jpg is a 12-bit "
                        + "JPEG, which the library does not read; it reads 8-bit JPEGs only"),
                Arguments.of(new Object[] {"encode", sTwelveBit, out}, 1, "is a 12-bit JPEG"),
                Arguments.of(new Object[] {"orient", sLossless, out}, 1,
                        "lossless.jpg is a lossless JPEG (SOF3, 8-bit), which the library does "
                        + "not read"),
                Arguments.of(new Object[] {"info", Path.of(System.getProperty("ka.testdata"),
                    "limits", "baseline_420_10000.jpg")}, 1, "the image is 10000x10000, "
                        + "100,000,000 pixels, which the library refused: over its memory budget"),
                Arguments.of(new Object[] {"thumb", sNoExif, sDir.resolve("t.jpg")}, 1,
                        "no EXIF thumbnail in "),
                Arguments.of(new Object[] {"exif", "copy", "-", "-", out}, 2,
                        "only one input can be - (stdin)"),
                Arguments.of(new Object[] {"orient", sDir, "-"}, 2,
                        "a folder's outputs cannot go to - (stdout)"),
                Arguments.of(new Object[] {"thumb", "-", sDir}, 2, "name the output file"),
                Arguments.of(new Object[] {"decode", sSample, sDir.resolve("no/such/x.png")}, 1,
                        "does not exist"));
    }

    @ParameterizedTest
    @MethodSource("userErrors")
    void userErrorIsOneLineWithItsExitCode(Object[] args, int code, String fragment) {
        Run run = tool(args);
        assertEquals(code, run.code, run.toString());
        assertEquals(1, run.errLines().size(), run.toString());
        String line = run.errLines().get(0);
        assertTrue(line.startsWith("kaimage-tool"), line);
        assertTrue(line.contains(fragment), line);
        assertFalse(run.err.contains("Exception") || run.err.contains("\tat "), run.err);
    }

    @Test
    void everyCommandHasHelp() {
        Run all = tool("--help");
        assertEquals(0, all.code);
        for (String name : COMMANDS) {
            assertTrue(all.out.contains("\n  " + name + " "), name + " not listed:\n" + all.out);
            Run help = tool(name, "--help");
            assertEquals(0, help.code, help.toString());
            assertTrue(help.out.startsWith("usage: kaimage-tool " + name + " "), help.out);
            assertEquals("", help.err);
        }
    }

    @Test
    void versionGivesTheProductAndTheBridgeFields() {
        Run run = tool("--version");
        assertEquals(0, run.code, run.toString());
        assertEquals("", run.err);
        assertEquals("kaimage-tool 1.1.0\n"
                + "bridge 1.1.0.2.0: frameworkVersion 1, trunk_LvAPI 1, branch_LvAPI 0, "
                + "trunk_iterator 2, branch_iterator 0\n", run.out);
    }

    // --- folder runs ---

    @Test
    void folderRunReportsTheBadFileAndGoesOn() throws Exception {
        Path in = Files.createDirectory(sDir.resolve("batch"));
        Files.copy(sSample, in.resolve("a.jpg"));
        Files.copy(sText, in.resolve("b.jpg"));
        Files.copy(sSample, in.resolve("c.JPEG"));
        Files.write(in.resolve("readme.txt"), new byte[] {1, 2, 3}); // not a JPEG name: skipped

        Run info = tool("info", in);
        assertEquals(1, info.code, info.toString());
        List<String> lines = Arrays.asList(info.out.split("\n"));
        assertEquals(4, lines.size(), info.out);
        assertTrue(lines.get(0).startsWith("1/3 a.jpg: 1024x768, scaled 512x384"), lines.get(0));
        assertTrue(lines.get(1).startsWith("2/3 b.jpg: FAILED: ")
                && lines.get(1).contains("not a JPEG"), lines.get(1));
        assertTrue(lines.get(2).startsWith("3/3 c.JPEG: 1024x768"), lines.get(2));
        assertEquals("info: 2 of 3 files done, 1 failed", lines.get(3));
        assertEquals(List.of("kaimage-tool info: 1 of 3 files failed: b.jpg"), info.errLines());

        Path upright = sDir.resolve("upright");
        Run orient = tool("orient", in, upright);
        assertEquals(1, orient.code, orient.toString());
        assertTrue(orient.out.contains("1/3 a.jpg: orientation 6 -> 1, 1024x768 -> 768x1024"),
                orient.out);
        assertFalse(Files.exists(upright.resolve("b.jpg")));
        for (String name : new String[] {"a.jpg", "c.JPEG"}) {
            byte[] jpeg = Files.readAllBytes(upright.resolve(name));
            assertEquals(1, orientationOf(jpeg), name);
            assertEquals("768x1024", head(jpeg).toString(), name);
        }

        Path thumbs = sDir.resolve("thumbs");
        Run thumb = tool("thumb", in, thumbs);
        assertEquals(1, thumb.code, thumb.toString());
        assertEquals("160x120", head(Files.readAllBytes(thumbs.resolve("c.JPEG"))).toString());

        Run same = tool("orient", in, in);
        assertEquals(2, same.code, same.toString());
    }

    // --- the demo ---

    @Test
    void demoWritesFilesThatDecode() throws Exception {
        Path out = sDir.resolve("demo");
        Run demo = tool("demo", "--out", out);
        assertEquals(0, demo.code, demo.toString());
        assertEquals("", demo.err);
        assertTrue(demo.out.contains("version 1.1.0.2.0"), demo.out);
        assertTrue(demo.out.contains("orientation: 6 (turn 90 clockwise to view)"), demo.out);
        assertTrue(demo.out.contains("thumbnail: 160x120, 2244 bytes"), demo.out);
        assertFalse(demo.out.contains("   log "), demo.out);

        assertEquals(1024, png(out, "decoded.png").getWidth());
        assertEquals(384, png(out, "preview.png").getHeight());
        assertEquals("1024x768", head(jpeg(out, "photo.jpg")).toString());
        assertEquals("1024x768", head(jpeg(out, "reencoded.jpg")).toString());
        assertEquals(6, orientationOf(jpeg(out, "reencoded.jpg")));
        assertEquals("768x1024", head(jpeg(out, "rotated-90.jpg")).toString());
        assertEquals("768x1024", head(jpeg(out, "upright.jpg")).toString());
        assertEquals(1, orientationOf(jpeg(out, "upright.jpg")));
        assertEquals("160x120", head(jpeg(out, "thumbnail.jpg")).toString());

        byte[] newThumb = thumbnailOf(jpeg(out, "new-thumbnail.jpg"));
        assertFalse(Arrays.equals(jpeg(out, "thumbnail.jpg"), newThumb));
        assertEquals("160x120", head(newThumb).toString());

        // One picture of every output, the sheet itself aside.
        String[] outputs = {"photo.jpg", "decoded.png", "preview.png", "reencoded.jpg",
            "rotated-90.jpg", "upright.jpg", "thumbnail.jpg", "new-thumbnail.jpg", "frame.png",
            "frame-mirrored.png"};
        BufferedImage sheet = png(out, DemoCommand.SHEET);
        int tile = ContactSheet.TILE;
        assertTrue(sheet.getWidth() >= 4 * tile && sheet.getHeight() >= 3 * tile,
                sheet.getWidth() + "x" + sheet.getHeight());
        // This JVM runs with -Xcheck:jni, which the JDK's font code trips: no labels here (the
        // jar's smoke test sees them drawn).
        assertTrue(demo.out.contains("wrote " + DemoCommand.SHEET + " (" + sheet.getWidth() + "x"
                + sheet.getHeight() + ", " + outputs.length + " pictures"
                + (ContactSheet.jniChecked() ? "; labels left off: -Xcheck:jni is on" : ")")),
                demo.out);
        try (Stream<Path> files = Files.list(out)) {
            assertEquals(outputs.length + 1, files.count());
        }

        // Left-right: column x of the mirror is column w-1-x of the frame.
        BufferedImage frame = png(out, "frame.png");
        BufferedImage mirrored = png(out, "frame-mirrored.png");
        int w = frame.getWidth();
        for (int[] p : new int[][] {{0, 0}, {10, 200}, {w - 1, 383}, {300, 20}}) {
            assertEquals(frame.getRGB(w - 1 - p[0], p[1]), mirrored.getRGB(p[0], p[1]),
                    "pixel " + p[0] + "," + p[1]);
        }
    }

    @Test
    void demoShowsTheBridgeLinesWithVerbose() {
        Run quiet = tool("demo", "--out", sDir.resolve("demo-quiet"));
        Run verbose = tool("demo", "--verbose", "--out", sDir.resolve("demo-verbose"));
        assertEquals(0, verbose.code, verbose.toString());
        assertEquals("", verbose.err);
        assertTrue(verbose.out.contains("   log I/jni/../../../src/KaDebug: "), verbose.out);
        assertTrue(verbose.out.contains("   log I/KaImageJI/jni/KaImageVersion_jni: InitC out"),
                verbose.out);
        // Without the log lines (and the folder names), both print the same.
        String stripped = verbose.out.replaceAll("(?m)^   log .*\n", "");
        assertEquals(quiet.out.replace("demo-quiet", "demo-x"),
                stripped.replace("demo-verbose", "demo-x"));
    }

    // --- commands on single files ---

    @Test
    void commandsDoWhatTheySay() throws Exception {
        Run info = tool("info", sSample);
        assertEquals(0, info.code, info.toString());
        assertEquals(sSample + ": 1024x768, scaled 512x384, EXIF yes, thumbnail 160x120 "
                + "(2244 bytes), orientation 6 (turn 90 clockwise to view)\n", info.out);

        // Turning a quarter and back three quarters is lossless for whole blocks.
        Path turned = sDir.resolve("turned.jpg");
        Path back = sDir.resolve("back.jpg");
        assertEquals(0, tool("rotate", sSample, turned, "90").code);
        assertEquals(0, tool("rotate", turned, back, "270").code);
        Path a = sDir.resolve("a.png");
        Path b = sDir.resolve("b.png");
        assertEquals(0, tool("decode", sSample, a).code);
        assertEquals(0, tool("decode", back, b).code);
        assertArrayEquals(pixels(ImageIO.read(a.toFile())), pixels(ImageIO.read(b.toFile())));

        // The byte-array decode gives the bitmap decode's pixels.
        Path rgb = sDir.resolve("rgb.png");
        assertEquals(0, tool("decode", "--rgb", sSample, rgb).code);
        assertArrayEquals(pixels(ImageIO.read(a.toFile())), pixels(ImageIO.read(rgb.toFile())));

        // Encode from a PNG, through a bitmap and through a byte array written by the library.
        for (String from : new String[] {"bitmap", "rgb", "nv21"}) {
            Path enc = sDir.resolve("enc-" + from + ".jpg");
            Run run = tool("encode", "--from", from, "--quality", "80", a, enc);
            assertEquals(0, run.code, run.toString());
            assertEquals("1024x768", head(Files.readAllBytes(enc)).toString(), from);
        }

        // EXIF: copy onto the encoded file, strip its thumbnail, give it a new one.
        Path enc = sDir.resolve("enc-bitmap.jpg");
        Path withExif = sDir.resolve("with-exif.jpg");
        assertEquals(0, tool("exif", "copy", sSample, enc, withExif).code);
        assertEquals(6, orientationOf(Files.readAllBytes(withExif)));
        assertArrayEquals(thumbnailOf(Files.readAllBytes(sSample)),
                thumbnailOf(Files.readAllBytes(withExif)));
        Path stripped = sDir.resolve("stripped.jpg");
        assertEquals(0, tool("exif", "strip-thumb", withExif, stripped).code);
        assertEquals(0, thumbnailOf(Files.readAllBytes(stripped)).length);
        assertEquals(6, orientationOf(Files.readAllBytes(stripped)));
        Path rethumbed = sDir.resolve("rethumbed.jpg");
        assertEquals(0, tool("exif", "set-thumb", stripped, rethumbed).code);
        assertEquals("160x120", head(thumbnailOf(Files.readAllBytes(rethumbed))).toString());
        Run noExif = tool("exif", "set-thumb", enc, sDir.resolve("never.jpg"));
        assertEquals(1, noExif.code, noExif.toString());
        assertFalse(Files.exists(sDir.resolve("never.jpg")));

        // Mirroring a raw frame twice the same way gives it back byte for byte.
        byte[] raw = new byte[(int) com.qumbra.dtw.KaImageJI.KaColorFormat.nv21FrameSize(7, 5)];
        for (int i = 0; i < raw.length; i++) {
            raw[i] = (byte) (i * 37);
        }
        Path f0 = sDir.resolve("f0.nv21");
        Path f1 = sDir.resolve("f1.nv21");
        Path f2 = sDir.resolve("f2.nv21");
        Files.write(f0, raw);
        assertEquals(0, tool("mirror", "--size", "7x5", f0, f1, "both").code);
        assertFalse(Arrays.equals(raw, Files.readAllBytes(f1)));
        assertEquals(0, tool("mirror", "--size", "7x5", f1, f2, "both").code);
        assertArrayEquals(raw, Files.readAllBytes(f2));
        Run tooShort = tool("mirror", "--size", "8x5", f0, f2, "lr");
        assertEquals(1, tooShort.code, tooShort.toString());
    }

    @Test
    void thumbOfAFolderSkipsFilesWithoutOne() throws Exception {
        Path in = Files.createDirectory(sDir.resolve("thumb-in"));
        Files.copy(sSample, in.resolve("a.jpg"));
        Files.copy(sNoExif, in.resolve("n.jpg"));
        Path out = sDir.resolve("thumb-out");
        Run run = tool("thumb", in, out);
        assertEquals(0, run.code, run.toString());
        assertEquals("", run.err);
        assertEquals(List.of("1/2 a.jpg: thumbnail 160x120, 2244 bytes",
                "2/2 n.jpg: skipped: no EXIF thumbnail in " + in.resolve("n.jpg"),
                "thumb: 1 of 2 files done, 1 skipped"), Arrays.asList(run.out.split("\n")));
        assertArrayEquals(thumbnailOf(Files.readAllBytes(sSample)),
                Files.readAllBytes(out.resolve("a.jpg")));
        assertFalse(Files.exists(out.resolve("n.jpg")));

        // A file that cannot be read still fails the run.
        Files.copy(sText, in.resolve("x.jpg"));
        Run failing = tool("thumb", in, out);
        assertEquals(1, failing.code, failing.toString());
        assertTrue(failing.out.endsWith("thumb: 1 of 3 files done, 1 skipped, 1 failed\n"),
                failing.out);
    }

    // --- orient ---

    @Test
    void orientSaysWhenItTrimsAndCopiesUprightFilesUnchanged() throws Exception {
        // 61x45 has partial blocks on both sides; Orientation 6 makes them the edges that turn.
        Path odd = sDir.resolve("odd-6.jpg");
        Run made = tool("exif", "copy", transform("orientation_6.jpg"), transform("odd_61x45.jpg"),
                odd);
        assertEquals(0, made.code, made.toString());
        Path up = sDir.resolve("odd-up.jpg");
        Run trimmed = tool("orient", odd, up);
        assertEquals(0, trimmed.code, trimmed.toString());
        assertEquals(up + ": orientation 6 -> 1, 61x45 -> 32x61, trimmed from 45x61 (partial "
                + "edge blocks cannot turn losslessly)\n", trimmed.out);
        assertEquals("32x61", head(Files.readAllBytes(up)).toString());

        Run whole = tool("orient", transform("orientation_6.jpg"), sDir.resolve("whole-up.jpg"));
        assertEquals(0, whole.code, whole.toString());
        assertTrue(whole.out.endsWith(": orientation 6 -> 1, 48x64 -> 64x48\n"), whole.out);

        String[][] upright = {
            {"orientation_1.jpg", "orientation 1, already upright: copied unchanged, 64x48"},
            {"upright_420.jpg", "no orientation tag, already upright: copied unchanged, 64x48"},
        };
        for (String[] c : upright) {
            Path copy = sDir.resolve("copy-" + c[0]);
            Run run = tool("orient", transform(c[0]), copy);
            assertEquals(0, run.code, run.toString());
            assertEquals(copy + ": " + c[1] + "\n", run.out);
            assertArrayEquals(Files.readAllBytes(transform(c[0])), Files.readAllBytes(copy));
        }

        // Its own output: not written at all, so its time and inode stay.
        Path own = sDir.resolve("own.jpg");
        Files.copy(transform("orientation_1.jpg"), own);
        BasicFileAttributes before = Files.readAttributes(own, BasicFileAttributes.class);
        Run same = tool("orient", own, own);
        assertEquals(0, same.code, same.toString());
        assertEquals(own + ": orientation 1, already upright: left as it is\n", same.out);
        BasicFileAttributes after = Files.readAttributes(own, BasicFileAttributes.class);
        assertEquals(before.fileKey(), after.fileKey());
        assertEquals(before.lastModifiedTime(), after.lastModifiedTime());
    }

    // --- exif dump ---

    @Test
    void exifDumpListsTheMainTags() throws Exception {
        Path gps = Path.of(System.getProperty("ka.testdata"), "exif", "gps_ii.jpg");
        Run run = tool("exif", "dump", gps);
        assertEquals(0, run.code, run.toString());
        List<String> lines = Arrays.asList(run.out.split("\n"));
        assertEquals(gps + ": EXIF, 33 of the main tags", lines.get(0));
        for (String line : new String[] {
            "  Make                 Canon",
            "  Model                Canon EOS 40D",
            "  Artist               Ada Lovelace",
            "  DateTimeOriginal     2008:05:30 15:56:01",
            "  OffsetTimeOriginal   +02:00",
            "  Orientation          1 (upright)",
            "  ExposureTime         0.00625",
            "  FNumber              7.1",
            "  MeteringMode         5",
            "  FocalLength          135/1",
            "  UserComment          A sample comment",
            "  GPSLatitude          41/1,24/1,252/5",
            "  GPSTimeStamp         13:45:07",
            "  (GPS position)       41.414000, 2.152500",
            "  (thumbnail)          68x46"}) {
            assertTrue(lines.contains(line), line + " not in\n" + run.out);
        }
        assertEquals(1 + 33 + 2, lines.size(), run.out);

        Run sample = toolWithStdin(Files.readAllBytes(sSample), "exif", "dump", "-");
        assertEquals(0, sample.code, sample.toString());
        assertTrue(sample.out.startsWith("stdin: EXIF, "), sample.out);
        assertTrue(sample.out.contains("\n  Orientation          6 (turn 90 clockwise to view)\n"),
                sample.out);

        Run none = tool("exif", "dump", sNoExif);
        assertEquals(0, none.code, none.toString());
        assertEquals(sNoExif + ": no EXIF block\n", none.out);
    }

    // --- outputs ---

    @Test
    void newOutputsFollowTheUmask() throws Exception {
        for (String[] c : new String[][] {{"022", "rw-r--r--"}, {"002", "rw-rw-r--"},
                {"077", "rw-------"}}) {
            Path out = sDir.resolve("umask-" + c[0] + ".jpg");
            Process p = new ProcessBuilder("sh", "-c", "umask " + c[0] + " && exec \"$@\"", "sh",
                    Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                    "-Djava.awt.headless=true",
                    "-Djava.library.path=" + System.getProperty("java.library.path"),
                    "-cp", classPathOf(KaImageTool.class, CKaImageDecoder.class,
                            android.graphics.Bitmap.class),
                    KaImageTool.class.getName(), "rotate", sSample.toString(), out.toString(),
                    "90").redirectErrorStream(true).start();
            String output = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertEquals(0, p.waitFor(), output);
            assertEquals(c[1], PosixFilePermissions.toString(Files.getPosixFilePermissions(out)),
                    "umask " + c[0]);
        }
    }

    @Test
    void anOutputThatExistsKeepsItsModeAndStaysALink() throws Exception {
        for (String mode : new String[] {"rw-r--r--", "rw-r-----", "rwxr-xr-x"}) {
            Path file = sDir.resolve("in-place-" + mode + ".jpg");
            Files.copy(sSample, file);
            Files.setPosixFilePermissions(file, PosixFilePermissions.fromString(mode));
            Run run = tool("rotate", file, file, "180");
            assertEquals(0, run.code, run.toString());
            assertFalse(Arrays.equals(Files.readAllBytes(sSample), Files.readAllBytes(file)));
            assertEquals(mode, PosixFilePermissions.toString(Files.getPosixFilePermissions(file)));
        }

        Path target = sDir.resolve("link-target.jpg");
        Files.copy(sSample, target);
        Path link = Files.createSymbolicLink(sDir.resolve("link.jpg"), target.getFileName());
        Run run = tool("rotate", sSample, link, "90");
        assertEquals(0, run.code, run.toString());
        assertTrue(Files.isSymbolicLink(link));
        assertEquals("768x1024", head(Files.readAllBytes(target)).toString());
    }

    // --- stdin and stdout ---

    @Test
    void dashIsStdinAndStdout() throws Exception {
        byte[] sample = Files.readAllBytes(sSample);
        Run info = toolWithStdin(sample, "info", "-");
        assertEquals(0, info.code, info.toString());
        assertEquals("stdin: 1024x768, scaled 512x384, EXIF yes, thumbnail 160x120 (2244 bytes), "
                + "orientation 6 (turn 90 clockwise to view)\n", info.out);

        // The bytes alone on stdout, the result line on stderr.
        Run rotate = toolWithStdin(sample, "rotate", "-", "-", "90");
        assertEquals(0, rotate.code, rotate.toString());
        assertEquals("768x1024", head(rotate.outBytes).toString());
        assertTrue(rotate.err.startsWith("stdout: 90, 1024x768 -> 768x1024, "), rotate.err);

        Run thumb = toolWithStdin(sample, "thumb", "-", "-");
        assertEquals(0, thumb.code, thumb.toString());
        assertArrayEquals(thumbnailOf(sample), thumb.outBytes);

        Run decode = toolWithStdin(sample, "decode", "--scaled", "-", "-");
        assertEquals(0, decode.code, decode.toString());
        BufferedImage png = ImageIO.read(new ByteArrayInputStream(decode.outBytes));
        assertEquals("512x384", png.getWidth() + "x" + png.getHeight());

        // A file in, stdout out, and stdin in, a file out.
        Path fromStdin = sDir.resolve("from-stdin.jpg");
        Run orient = toolWithStdin(sample, "orient", "-", fromStdin);
        assertEquals(0, orient.code, orient.toString());
        assertEquals("768x1024", head(Files.readAllBytes(fromStdin)).toString());
        Run encode = toolWithStdin(decode.outBytes, "encode", "--quality", "70", "-", "-");
        assertEquals(0, encode.code, encode.toString());
        assertEquals("512x384", head(encode.outBytes).toString());
    }

    @Test
    void traceShowsTheBridgeLinesOnStderr() {
        Path png = sDir.resolve("traced.png");
        Run quiet = tool("decode", sSample, png);
        Run traced = tool("decode", "--trace", sSample, png);
        assertEquals(quiet.out, traced.out);
        assertEquals("", quiet.err);
        assertTrue(traced.err.contains("log I/jni/../../../src/KaDebug: "
                + "KaImageJI/jni/KaImageDecoder_jni, line:"), traced.err);
    }

    // --- helpers ---

    private static Path transform(String name) {
        return Path.of(System.getProperty("ka.testdata"), "transform", name);
    }

    private static String classPathOf(Class<?>... classes) throws Exception {
        List<String> parts = new ArrayList<>();
        for (Class<?> c : classes) {
            parts.add(Path.of(c.getProtectionDomain().getCodeSource().getLocation().toURI())
                    .toString());
        }
        return String.join(java.io.File.pathSeparator, parts);
    }

    private static CKaImageHead head(byte[] jpeg) {
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            CKaImageHead head = decoder.decodeHead(jpeg);
            assertNotNull(head);
            return head;
        }
    }

    private static int orientationOf(byte[] jpeg) throws IOException {
        KaExif exif = KaExif.read(jpeg);
        assertNotNull(exif);
        return exif.getOrientation();
    }

    private static byte[] thumbnailOf(byte[] jpeg) {
        try (CKaJpegHead head = new CKaJpegHead(jpeg, CKaJpegHead.READ_HEADERS_ONLY)) {
            return head.getExifThumbnail();
        }
    }

    private static byte[] jpeg(Path dir, String name) throws IOException {
        return Files.readAllBytes(dir.resolve(name));
    }

    private static BufferedImage png(Path dir, String name) throws IOException {
        BufferedImage image = ImageIO.read(dir.resolve(name).toFile());
        assertNotNull(image, name);
        return image;
    }

    private static int[] pixels(BufferedImage image) {
        return image.getRGB(0, 0, image.getWidth(), image.getHeight(), null, 0, image.getWidth());
    }
}
