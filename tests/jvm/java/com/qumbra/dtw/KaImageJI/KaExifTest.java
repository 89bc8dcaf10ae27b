package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.qumbra.dtw.KaImageJI.testing.Exiftool;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeSet;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

class KaExifTest {
    private enum Compare { TEXT, NUMBERS, DEGREES, CLOCK }

    /** Each tag of the API, the tag exiftool reads for it, and how their values compare. */
    private static final Object[][] TAGS = {
        {"Orientation", "IFD0:Orientation", Compare.NUMBERS},
        {"Make", "IFD0:Make", Compare.TEXT},
        {"Model", "IFD0:Model", Compare.TEXT},
        {"DateTime", "IFD0:ModifyDate", Compare.TEXT},
        {"DateTimeOriginal", "ExifIFD:DateTimeOriginal", Compare.TEXT},
        {"DateTimeDigitized", "ExifIFD:CreateDate", Compare.TEXT},
        {"SubSecTimeOriginal", "ExifIFD:SubSecTimeOriginal", Compare.TEXT},
        {"OffsetTimeOriginal", "ExifIFD:OffsetTimeOriginal", Compare.TEXT},
        {"ExposureTime", "ExifIFD:ExposureTime", Compare.NUMBERS},
        {"FNumber", "ExifIFD:FNumber", Compare.NUMBERS},
        {"ISOSpeedRatings", "ExifIFD:ISO", Compare.NUMBERS},
        {"PhotographicSensitivity", "ExifIFD:ISO", Compare.NUMBERS},
        {"FocalLength", "ExifIFD:FocalLength", Compare.NUMBERS},
        {"Flash", "ExifIFD:Flash", Compare.NUMBERS},
        {"WhiteBalance", "ExifIFD:WhiteBalance", Compare.NUMBERS},
        {"ImageWidth", "IFD0:ImageWidth", Compare.NUMBERS},
        {"ImageLength", "IFD0:ImageHeight", Compare.NUMBERS},
        {"PixelXDimension", "ExifIFD:ExifImageWidth", Compare.NUMBERS},
        {"PixelYDimension", "ExifIFD:ExifImageHeight", Compare.NUMBERS},
        {"Software", "IFD0:Software", Compare.TEXT},
        {"Artist", "IFD0:Artist", Compare.TEXT},
        {"Copyright", "IFD0:Copyright", Compare.TEXT},
        {"UserComment", "ExifIFD:UserComment", Compare.TEXT},
        {"ExposureProgram", "ExifIFD:ExposureProgram", Compare.NUMBERS},
        {"MeteringMode", "ExifIFD:MeteringMode", Compare.NUMBERS},
        {"ExposureBiasValue", "ExifIFD:ExposureCompensation", Compare.NUMBERS},
        {"DigitalZoomRatio", "ExifIFD:DigitalZoomRatio", Compare.NUMBERS},
        {"GPSVersionID", "GPS:GPSVersionID", Compare.NUMBERS},
        {"GPSLatitude", "GPS:GPSLatitude", Compare.DEGREES},
        {"GPSLatitudeRef", "GPS:GPSLatitudeRef", Compare.TEXT},
        {"GPSLongitude", "GPS:GPSLongitude", Compare.DEGREES},
        {"GPSLongitudeRef", "GPS:GPSLongitudeRef", Compare.TEXT},
        {"GPSAltitude", "GPS:GPSAltitude", Compare.NUMBERS},
        {"GPSAltitudeRef", "GPS:GPSAltitudeRef", Compare.NUMBERS},
        {"GPSTimeStamp", "GPS:GPSTimeStamp", Compare.CLOCK},
        {"GPSDateStamp", "GPS:GPSDateStamp", Compare.TEXT},
    };

    @TempDir
    static Path sDir;

    private static Path data(String set, String name) {
        return Path.of(System.getProperty("ka.testdata"), set, name);
    }

    // Every JPEG of every sample set.
    static List<Path> sampleFiles() throws IOException {
        try (Stream<Path> s = Files.walk(Path.of(System.getProperty("ka.testdata")))) {
            return s.filter(p -> p.toString().endsWith(".jpg")).sorted().collect(Collectors.toList());
        }
    }

    // The tags, or null for a file without EXIF or one that is no JPEG to the reader.
    private static KaExif readOrNull(byte[] jpeg) {
        try {
            return KaExif.read(jpeg);
        } catch (KaImageException e) {
            return null;
        }
    }

    static List<Path> exifFiles() throws IOException {
        List<Path> out = new ArrayList<>();
        for (Path p : sampleFiles()) {
            if (readOrNull(Files.readAllBytes(p)) != null) {
                out.add(p);
            }
        }
        return out;
    }

    // --- every tag of every sample file, against exiftool ---------------------------------

    @Test
    void everyTagOfEverySampleMatchesExiftool() throws Exception {
        List<String> tags = new ArrayList<>();
        for (Object[] t : TAGS) {
            tags.add((String) t[1]);
        }
        List<String> problems = new ArrayList<>();
        int compared = 0;
        TreeSet<String> orders = new TreeSet<>();
        for (Map.Entry<Path, String[]> row : Exiftool.values(sampleFiles(), tags).entrySet()) {
            byte[] jpeg = Files.readAllBytes(row.getKey());
            KaExif exif = readOrNull(jpeg);
            for (int i = 0; i < TAGS.length; i++) {
                String ours = exif == null ? null : exif.getAttribute((String) TAGS[i][0]);
                String theirs = row.getValue()[i];
                String where = row.getKey().getFileName() + " " + TAGS[i][0];
                if (ours == null || theirs == null) {
                    if (ours != null || theirs != null) {
                        problems.add(where + ": ours " + ours + ", exiftool " + theirs);
                    }
                    continue;
                }
                compared++;
                if (!same((Compare) TAGS[i][2], ours, theirs)) {
                    problems.add(where + ": ours \"" + ours + "\", exiftool \"" + theirs + "\"");
                }
            }
            if (exif != null && exif.getAttribute("GPSLatitude") != null) {
                orders.add(jpeg[tiffStart(jpeg)] == 'I' ? "II" : "MM");
            }
        }
        assertEquals(List.of(), problems);
        assertTrue(compared > 300, "values compared: " + compared);
        assertEquals(new TreeSet<>(List.of("II", "MM")), orders, "GPS tags seen in both byte orders");
    }

    private static boolean same(Compare how, String ours, String theirs) {
        switch (how) {
            case TEXT:
                return printable(theirs).trim().equals(ours.trim());
            case NUMBERS: {
                String[] a = ours.split(",");
                String[] b = theirs.trim().split("\\s+");
                if (a.length != b.length) {
                    return false;
                }
                for (int i = 0; i < a.length; i++) {
                    if (!close(number(a[i]), Double.parseDouble(b[i]), 1e-9)) {
                        return false;
                    }
                }
                return true;
            }
            case DEGREES: {
                String[] dms = ours.split(",");
                double degrees = number(dms[0]) + number(dms[1]) / 60 + number(dms[2]) / 3600;
                return dms.length == 3 && close(degrees, Double.parseDouble(theirs), 1e-9);
            }
            case CLOCK: {
                String[] a = ours.split(":");
                String[] b = theirs.split(":");
                for (int i = 0; i < 3; i++) {
                    if (Integer.parseInt(a[i]) != (int) Double.parseDouble(b[i])) {
                        return false;
                    }
                }
                return ours.matches("\\d\\d:\\d\\d:\\d\\d");
            }
            default:
                throw new AssertionError(how);
        }
    }

    // What the API shows of a byte outside printable ASCII.
    private static String printable(String latin1) {
        StringBuilder s = new StringBuilder();
        for (char c : latin1.toCharArray()) {
            s.append(c >= 32 && c < 127 ? c : '?');
        }
        return s.toString();
    }

    private static double number(String text) {
        int slash = text.indexOf('/');
        return slash < 0 ? Double.parseDouble(text)
                : Double.parseDouble(text.substring(0, slash)) / Double.parseDouble(text.substring(slash + 1));
    }

    private static boolean close(double a, double b, double relative) {
        return a == b || Math.abs(a - b) <= relative * Math.max(Math.abs(a), Math.abs(b));
    }

    // Offset of the first EXIF APP1's TIFF header (for the tests' own checks only).
    private static int tiffStart(byte[] jpeg) {
        for (int at = 2; at + 10 < jpeg.length; ) {
            int length = (jpeg[at + 2] & 0xFF) << 8 | (jpeg[at + 3] & 0xFF);
            if ((jpeg[at + 1] & 0xFF) == 0xE1 && new String(jpeg, at + 4, 4, java.nio.charset.StandardCharsets.US_ASCII).equals("Exif")) {
                return at + 10;
            }
            at += 2 + length;
        }
        return -1;
    }

    // --- values as ExifInterface gives them -------------------------------------------------

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "exif/Canon_40D.jpg | FocalLength | 135/1",
        "exif/Canon_40D.jpg | ExposureTime | 0.00625",
        "exif/Canon_40D.jpg | FNumber | 7.1",
        "exif/Canon_40D.jpg | UserComment | ''",
        "exif/Canon_40D.jpg | GPSVersionID | 2,2,0,0",
        "exif/Fujifilm_FinePix_E500.jpg | FocalLength | 470/100",
        "exif/gps_ii.jpg | GPSLatitude | 41/1,24/1,252/5",
        "exif/gps_mm.jpg | GPSLongitude | 2/1,9/1,9/1",
        "exif/gps_mm.jpg | GPSTimeStamp | 13:45:07",
        "exif/gps_mm.jpg | GPSAltitude | 305/2",
        "exif/gps_ii.jpg | UserComment | A sample comment",
        "exif/gps_mm.jpg | PhotographicSensitivity | 100",
    })
    void formatsValuesAsExifInterface(String file, String tag, String expected) throws Exception {
        KaExif exif = KaExif.read(Files.readAllBytes(data(file.split("/")[0], file.split("/")[1])));
        assertEquals(expected, exif.getAttribute(tag));
    }

    @Test
    void numbersPositionAndOrientation() throws Exception {
        KaExif exif = KaExif.read(Files.readAllBytes(data("exif", "gps_mm.jpg")));
        assertArrayEquals(new double[] {41.414, 2.1525}, exif.getLatLong(), 1e-9);
        assertEquals(100, exif.getAttributeInt("ISOSpeedRatings", -1));
        assertEquals(-1, exif.getAttributeInt("FocalLength", -1), "a rational is no int");
        assertEquals(-1, exif.getAttributeInt("GPSVersionID", -1), "nor is a list");
        assertEquals(-1, exif.getAttributeInt("Nonsense", -1));
        assertEquals(4.7, exif.getAttributeDouble("FocalLength", 0), 1e-12);
        assertNull(KaExif.read(Files.readAllBytes(data("exif", "Canon_40D.jpg"))).getLatLong());

        int[][] expected = {{1, 0, 0}, {2, 0, 1}, {3, 180, 0}, {4, 180, 1}, {5, 270, 1}, {6, 90, 0},
                {7, 90, 1}, {8, 270, 0}};
        for (int[] e : expected) {
            KaExif o = KaExif.read(Files.readAllBytes(data("transform", "orientation_" + e[0] + ".jpg")));
            assertEquals(e[0], o.getOrientation());
            assertEquals(e[1], o.getRotationDegrees(), "Orientation " + e[0]);
            assertEquals(e[2] == 1, o.isFlipped(), "Orientation " + e[0]);
        }
        // Values outside 1 to 8, and no tag at all, ask for nothing.
        KaExif o = KaExif.read(Files.readAllBytes(data("transform", "orientation_6.jpg")));
        for (String value : new String[] {"9", "65535", "-1"}) {
            assertEquals(KaImageException.INVALID_PARAM, assertThrows(KaImageException.class,
                    () -> o.setAttribute("Orientation", value)).getCode(), value);
            assertEquals(6, o.getOrientation(), "refused, unchanged");
        }
        for (String value : new String[] {"0", null}) {
            o.setAttribute("Orientation", value);
            assertEquals(KaExif.ORIENTATION_UNDEFINED, o.getOrientation(), value);
            assertEquals(0, o.getRotationDegrees(), value);
            assertFalse(o.isFlipped(), value);
        }
        // A position that rounds up to the next minute and degree.
        o.setLatLong(10.9999999999, -0.5);
        assertEquals("11/1,0/1,0/1000", o.getAttribute("GPSLatitude"));
        assertEquals("0/1,30/1,0/1000", o.getAttribute("GPSLongitude"));
        assertArrayEquals(new double[] {11, -0.5}, o.getLatLong(), 1e-12);
    }

    @Test
    void readRefusesWhatIsNoJpegAndGivesNullWithoutExif() throws Exception {
        assertEquals("jpeg", assertThrows(NullPointerException.class, () -> KaExif.read(null)).getMessage());
        for (byte[] bad : new byte[][] {{}, {1, 2, 3}, "GIF89a....".getBytes(java.nio.charset.StandardCharsets.US_ASCII)}) {
            KaImageException e = assertThrows(KaImageException.class, () -> KaExif.read(bad));
            assertEquals(bad.length > 3 ? KaImageException.UNSUPPORTED : KaImageException.INVALID_FILE,
                    e.getCode());
            assertTrue(e.getMessage().contains("not a JPEG"), e.getMessage());
        }
        assertNull(KaExif.read(Files.readAllBytes(data("exif", "testorig.jpg"))));
        assertNull(KaExif.read(Files.readAllBytes(data("exif", "image01137.jpg"))), "XMP APP1, no EXIF");
        // The headers are enough.
        byte[] whole = Files.readAllBytes(data("exif", "Canon_40D.jpg"));
        int app1 = tiffStart(whole) - 10;
        byte[] head = Arrays.copyOf(whole, app1 + 2 + ((whole[app1 + 2] & 0xFF) << 8 | (whole[app1 + 3] & 0xFF)));
        assertEquals("Canon EOS 40D", KaExif.read(head).getAttribute("Model"));
        KaImageException e = assertThrows(KaImageException.class, () -> KaExif.read(head).saveTo(head));
        assertEquals(KaImageException.INVALID_FILE, e.getCode());
    }

    // --- edits, checked by exiftool and by our reader ------------------------------------------

    /** The edits every round trip makes; GPS ones only through setLatLong. */
    private static void edit(KaExif exif) throws KaImageException {
        exif.setAttribute("Artist", "Grace Hopper");                 // added or replaced
        exif.setAttribute("Orientation", "8");
        exif.setAttribute("DateTimeOriginal", "2026:12:31 10:45:00");
        exif.setAttribute("Software", null);                         // removed
        exif.setAttribute("FNumber", "2.8");
        exif.setAttribute("UserComment", "edited by KaExif");
        exif.setAttribute("ImageDescription", "a longer text than the camera's, so it moves");
        exif.setLatLong(-33.8568, 151.2153);
        exif.setAttribute("GPSTimeStamp", "23:59:58");
    }

    private static final List<String> EDITED = List.of("Artist", "Orientation", "DateTimeOriginal",
            "Software", "FNumber", "UserComment", "ImageDescription", "GPS");

    @Test
    void editsRoundTripAndKeepEverythingElse() throws Exception {
        List<Path> inputs = exifFiles();
        List<Path> outputs = new ArrayList<>();
        for (Path in : inputs) {
            byte[] jpeg = Files.readAllBytes(in);
            KaExif exif = KaExif.read(jpeg);
            edit(exif);
            byte[] out = exif.saveTo(jpeg);
            outputs.add(Exiftool.write(sDir, "edited-" + in.getParent().getFileName() + "-" + in.getFileName(), out));

            KaExif back = KaExif.read(out);
            String name = in.getFileName().toString();
            assertEquals("Grace Hopper", back.getAttribute("Artist"), name);
            assertEquals(270, back.getRotationDegrees(), name);
            assertEquals("2026:12:31 10:45:00", back.getAttribute("DateTimeOriginal"), name);
            assertNull(back.getAttribute("Software"), name);
            assertEquals("2.8", back.getAttribute("FNumber"), name);
            assertEquals("edited by KaExif", back.getAttribute("UserComment"), name);
            assertEquals("23:59:58", back.getAttribute("GPSTimeStamp"), name);
            assertArrayEquals(new double[] {-33.8568, 151.2153}, back.getLatLong(), 1e-6, name);
            assertArrayEquals(withoutExif(jpeg), withoutExif(out), name + ": other segments and image data");
        }
        Map<Path, Exiftool.Dump> before = Exiftool.dumps(inputs);
        Map<Path, Exiftool.Dump> after = Exiftool.dumps(outputs);
        Map<Path, String[]> edited = Exiftool.values(outputs, List.of("IFD0:Artist", "IFD0:Orientation",
                "ExifIFD:FNumber", "ExifIFD:UserComment", "Composite:GPSLatitude", "Composite:GPSLongitude",
                "IFD0:Software"));
        for (int i = 0; i < inputs.size(); i++) {
            String name = inputs.get(i).toString();
            String[] v = edited.get(outputs.get(i));
            assertEquals(List.of("Grace Hopper", "8", "2.8", "edited by KaExif"), Arrays.asList(v).subList(0, 4), name);
            assertEquals(-33.8568, Double.parseDouble(v[4]), 1e-6, name);
            assertEquals(151.2153, Double.parseDouble(v[5]), 1e-6, name);
            assertNull(v[6], name);
            // Every other tag, the MakerNote's included, reads as before (a new Exif IFD brings
            // its version tag); no new warning.
            TreeSet<String> kept = untouched(before.get(inputs.get(i)).tags);
            TreeSet<String> now = untouched(after.get(outputs.get(i)).tags);
            if (kept.stream().noneMatch(t -> t.startsWith("[ExifIFD]"))) {
                assertTrue(now.remove("[ExifIFD]       ExifVersion                     : 0230"), name);
            }
            assertEquals(kept, now, name);
            TreeSet<String> added = new TreeSet<>(after.get(outputs.get(i)).warnings);
            added.removeAll(before.get(inputs.get(i)).warnings);
            added.removeIf(w -> w.contains("Validate") || w.contains("Missing required"));
            assertEquals(new TreeSet<>(), added, name);
        }
    }

    // The tags an edit leaves alone: not edited, not derived from them, not the file's own.
    private static TreeSet<String> untouched(TreeSet<String> lines) {
        TreeSet<String> out = new TreeSet<>();
        for (String line : lines) {
            if (line.startsWith("[File]") || line.startsWith("[System]") || line.startsWith("[Composite]")
                    || line.startsWith("[GPS]") || line.startsWith("[ExifTool]")) {
                continue;
            }
            String name = line.replaceFirst("^\\[[^]]*\\]\\s+(\\S+).*", "$1");
            if (EDITED.contains(name)) {
                continue;
            }
            out.add(line);
        }
        return out;
    }

    // The file with its EXIF APP1 taken out.
    private static byte[] withoutExif(byte[] jpeg) {
        int tiff = tiffStart(jpeg);
        int start = tiff - 10;
        int length = (jpeg[start + 2] & 0xFF) << 8 | (jpeg[start + 3] & 0xFF);
        byte[] out = new byte[jpeg.length - 2 - length];
        System.arraycopy(jpeg, 0, out, 0, start);
        System.arraycopy(jpeg, start + 2 + length, out, start, jpeg.length - start - 2 - length);
        return out;
    }

    @ParameterizedTest
    @CsvSource({"gps_ii.jpg", "gps_mm.jpg"})
    void removeGpsTagsLeavesNoTraceOfThePosition(String name) throws Exception {
        byte[] jpeg = Files.readAllBytes(data("exif", name));
        KaExif exif = KaExif.read(jpeg);
        byte[] latitude = rationals(jpeg[tiffStart(jpeg)] == 'M', exif.getAttribute("GPSLatitude"));
        assertTrue(indexOf(jpeg, latitude) > 0, "the fixture holds the latitude's bytes");
        exif.removeGpsTags();
        assertNull(exif.getLatLong());
        assertNull(exif.getAttribute("GPSDateStamp"));
        byte[] out = exif.saveTo(jpeg);
        assertEquals(-1, indexOf(out, latitude), "latitude bytes cleared");
        Path p = Exiftool.write(sDir, "nogps-" + name, out);
        Exiftool.Dump dump = Exiftool.dumps(List.of(p)).get(p);
        assertTrue(dump.tags.stream().noneMatch(t -> t.startsWith("[GPS]")), dump.tags.toString());
        assertTrue(dump.tags.contains("[IFD0]          Artist                          : Ada Lovelace"), dump.tags.toString());
        // Set again afterwards: a new GPS IFD.
        exif.setAttribute("GPSLatitudeRef", "S");
        assertEquals("S", KaExif.read(exif.saveTo(jpeg)).getAttribute("GPSLatitudeRef"));
        assertNull(KaExif.read(exif.saveTo(jpeg)).getAttribute("GPSLatitude"));
    }

    private static byte[] rationals(boolean big, String list) {
        String[] parts = list.split(",");
        ByteBuffer b = ByteBuffer.allocate(8 * parts.length).order(big ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN);
        for (String part : parts) {
            String[] nd = part.split("/");
            b.putInt((int) Long.parseLong(nd[0])).putInt((int) Long.parseLong(nd[1]));
        }
        return b.array();
    }

    private static int indexOf(byte[] hay, byte[] needle) {
        outer:
        for (int i = 0; i + needle.length <= hay.length; i++) {
            for (int j = 0; j < needle.length; j++) {
                if (hay[i + j] != needle[j]) {
                    continue outer;
                }
            }
            return i;
        }
        return -1;
    }

    @Test
    void aJpegWithoutExifIsGivenOne() throws Exception {
        byte[] jpeg = Files.readAllBytes(data("exif", "testorig.jpg"));
        KaExif exif = new KaExif();
        assertNull(exif.getAttribute("Orientation"));
        exif.setAttribute("Orientation", "6");
        exif.setAttribute("Make", "KaTest");
        exif.setAttribute("ExposureTime", "1/250");
        exif.setAttribute("ISOSpeedRatings", "400");
        exif.setLatLong(48.8584, 2.2945);
        byte[] out = exif.saveTo(jpeg);
        assertEquals(0xE0, out[3] & 0xFF, "the JFIF APP0 still comes first");
        assertArrayEquals(jpeg, withoutExif(out));
        KaExif back = KaExif.read(out);
        assertEquals(90, back.getRotationDegrees());
        assertEquals("0.004", back.getAttribute("ExposureTime"));
        Path p = Exiftool.write(sDir, "given.jpg", out);
        String[] v = Exiftool.values(List.of(p), List.of("IFD0:Orientation", "IFD0:Make", "ExifIFD:ExposureTime",
                "ExifIFD:ISO", "Composite:GPSLatitude", "ExifIFD:ExifVersion", "GPS:GPSVersionID")).get(p);
        assertEquals(List.of("6", "KaTest", "0.004", "400"), List.of(v).subList(0, 4));
        assertEquals(48.8584, Double.parseDouble(v[4]), 1e-6);
        assertEquals(List.of("0230", "2 3 0 0"), List.of(v).subList(5, 7), "version tags of the new IFDs");
    }

    @Test
    void unchangedTagsSaveTheSameFile() throws Exception {
        for (Path p : exifFiles()) {
            byte[] jpeg = Files.readAllBytes(p);
            KaExif exif = KaExif.read(jpeg);
            assertArrayEquals(jpeg, exif.saveTo(jpeg), p.toString());
            exif.setAttribute("Make", exif.getAttribute("Make"));
            exif.setAttribute("Make", null);
            exif.setAttribute("Make", KaExif.read(jpeg).getAttribute("Make"));
            if (exif.getAttribute("Make") != null) {
                assertEquals(KaExif.read(jpeg).getAttribute("Make"), KaExif.read(exif.saveTo(jpeg)).getAttribute("Make"));
            }
        }
    }

    @Test
    void repeatedEditsLeaveWhatTheLastOnesMadeOnce() throws Exception {
        byte[] jpeg = Files.readAllBytes(data("exif", "Canon_40D.jpg"));
        KaExif exif = KaExif.read(jpeg);
        for (int i = 0; i < 500; i++) {
            exif.setAttribute("Artist", i % 2 == 0 ? null : "name " + i);
            exif.setAttribute("Copyright", "c" + i);
            exif.setAttribute("ImageDescription", "a text that has to move, " + i);
            exif.removeGpsTags();
        }
        exif.setAttribute("Artist", "x");
        exif.setAttribute("Copyright", null);
        KaExif once = KaExif.read(jpeg);
        once.removeGpsTags();
        once.setAttribute("ImageDescription", "a text that has to move, 499");
        once.setAttribute("Artist", "x");
        once.setAttribute("Copyright", null);
        assertArrayEquals(once.saveTo(jpeg), exif.saveTo(jpeg));
    }

    @Test
    void refusedEditsThrowAndChangeNothing() throws Exception {
        KaExif exif = KaExif.read(Files.readAllBytes(data("exif", "gps_ii.jpg")));
        String[][] bad = {
            {"NoSuchTag", "1"}, {"Orientation", "six"}, {"Orientation", "1,2"}, {"Orientation", "70000"},
            {"Orientation", ""}, {"FNumber", "-2"}, {"FNumber", "1/0"}, {"GPSLatitude", "41/1,24/1"},
            {"GPSTimeStamp", "12:30"}, {"ExifVersion", "02300"}, {"ISOSpeedRatings", "1.5"},
            {"GPSInfo", "1"},
        };
        for (String[] b : bad) {
            KaImageException e = assertThrows(KaImageException.class, () -> exif.setAttribute(b[0], b[1]),
                    Arrays.toString(b));
            assertEquals(KaImageException.INVALID_PARAM, e.getCode());
            assertTrue(e.getMessage().contains(b[0]), e.getMessage());
        }
        assertEquals("1", exif.getAttribute("Orientation"));
        assertEquals("41/1,24/1,252/5", exif.getAttribute("GPSLatitude"));
        assertEquals("tag", assertThrows(NullPointerException.class, () -> exif.setAttribute(null, "1")).getMessage());
        assertThrows(NullPointerException.class, () -> exif.getAttribute(null));
        for (double[] position : new double[][] {{91, 0}, {0, -180.5}, {Double.NaN, 0}}) {
            assertEquals(KaImageException.INVALID_PARAM,
                    assertThrows(KaImageException.class, () -> exif.setLatLong(position[0], position[1])).getCode());
        }
        assertEquals("41/1,24/1,252/5", exif.getAttribute("GPSLatitude"));
        // Text outside ASCII is written as ExifInterface writes it.
        exif.setAttribute("Artist", "Zoë ☃\0!");
        assertEquals("Zo? ??!", exif.getAttribute("Artist"));
        // Decimals and clock times are accepted where the tag is a rational.
        exif.setAttribute("FocalLength", "4.25");
        assertEquals("17/4", exif.getAttribute("FocalLength"));
        exif.setAttribute("ExposureTime", "1.0E-4");
        assertEquals("1.0E-4", exif.getAttribute("ExposureTime"));
        exif.setAttribute("GPSTimeStamp", "7:08:09.5");
        assertEquals("07:08:09", exif.getAttribute("GPSTimeStamp"));
    }

    @Test
    void theApp1LimitHoldsOnSave() throws Exception {
        byte[] jpeg = Files.readAllBytes(data("exif", "testorig.jpg"));
        KaExif exif = new KaExif();
        exif.setAttribute("UserComment", "x".repeat(65_000));
        byte[] out = exif.saveTo(jpeg);
        assertEquals(65_000, KaExif.read(out).getAttribute("UserComment").length());
        exif.setAttribute("UserComment", "x".repeat(65_600));
        KaImageException e = assertThrows(KaImageException.class, () -> exif.saveTo(jpeg));
        assertEquals(KaImageException.INVALID_PARAM, e.getCode());
        assertTrue(e.getMessage().contains("APP1"), e.getMessage());
        // A camera file's block with a thumbnail and a MakerNote reaches it sooner.
        byte[] camera = Files.readAllBytes(data("exif", "Canon_40D.jpg"));
        KaExif c = KaExif.read(camera);
        c.setAttribute("ImageDescription", "y".repeat(63_500));
        assertThrows(KaImageException.class, () -> c.saveTo(camera));
        assertEquals(KaImageException.INVALID_PARAM, assertThrows(KaImageException.class,
                () -> c.setAttribute("Artist", "z".repeat(2_000_000))).getCode());
    }

    @Test
    void saveToRefusesWhatIsNoWholeJpeg() throws Exception {
        KaExif exif = new KaExif();
        assertEquals("jpeg", assertThrows(NullPointerException.class, () -> exif.saveTo(null)).getMessage());
        assertEquals(KaImageException.INVALID_FILE,
                assertThrows(KaImageException.class, () -> exif.saveTo(new byte[] {(byte) 0xFF, (byte) 0xD8})).getCode());
        assertNotNull(exif.saveTo(Files.readAllBytes(data("decoder", "gray.jpg"))));
        assertFalse(exif.hasAttribute("Make"));
    }

    // A file past the budget of 1 MB: 21 APP15 segments of 64 KB ahead of a camera file's own.
    private static byte[] paddedPastOneMegabyte(byte[] jpeg) {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        out.write(jpeg, 0, 2);
        byte[] padding = new byte[65_533];
        for (int i = 0; i < 21; i++) {
            out.write(new byte[] {(byte) 0xFF, (byte) 0xEF, (byte) 0xFF, (byte) 0xFF}, 0, 4);
            out.write(padding, 0, padding.length);
        }
        out.write(jpeg, 2, jpeg.length - 2);
        return out.toByteArray();
    }

    @Test
    void theMemoryBudgetBoundsSavesAndEdits() throws Exception {
        byte[] camera = Files.readAllBytes(data("exif", "Canon_40D.jpg"));
        byte[] big = paddedPastOneMegabyte(camera);
        KaExif exif = KaExif.read(big);
        assertEquals("Canon EOS 40D", exif.getAttribute("Model"), "reading takes only the headers");
        String quarterAndMore = "d".repeat(270_000);
        long budget = KaImageLimits.getMemoryBudget();
        try {
            KaImageLimits.setMemoryBudget(KaImageLimits.MIN_MEMORY_BUDGET);
            KaImageException e = assertThrows(KaImageException.class, () -> exif.saveTo(big));
            assertEquals(KaImageException.OUT_OF_MEMORY, e.getCode(), e.getMessage());
            assertEquals("Canon EOS 40D", KaExif.read(exif.saveTo(camera)).getAttribute("Model"),
                    "a file within the budget still saves");
            e = assertThrows(KaImageException.class, () -> exif.setAttribute("ImageDescription", quarterAndMore));
            assertEquals(KaImageException.INVALID_PARAM, e.getCode());
            assertTrue(e.getMessage().contains("edit limit"), e.getMessage());
            assertNull(exif.getAttribute("ImageDescription"), "nothing changed");
        } finally {
            KaImageLimits.setMemoryBudget(budget);
        }
        exif.setAttribute("ImageDescription", quarterAndMore);
        assertEquals(quarterAndMore, exif.getAttribute("ImageDescription"), "within the default budget");
        exif.setAttribute("ImageDescription", "short");
        byte[] out = exif.saveTo(big);
        assertArrayEquals(withoutExif(big), withoutExif(out));
        assertEquals("short", KaExif.read(out).getAttribute("ImageDescription"));
    }

    @Test
    void oneObjectSharedByThreadsStaysWhole() throws Exception {
        byte[] jpeg = Files.readAllBytes(data("exif", "gps_mm.jpg"));
        KaExif exif = KaExif.read(jpeg);
        String model = exif.getAttribute("Model");
        int threads = 8;
        java.util.concurrent.ExecutorService pool = java.util.concurrent.Executors.newFixedThreadPool(threads);
        try {
            List<java.util.concurrent.Future<String>> results = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                String mine = "artist " + t;
                results.add(pool.submit(() -> {
                    for (int i = 0; i < 200; i++) {
                        exif.setAttribute("Artist", mine);
                        if (i % 10 == 0) {
                            exif.removeGpsTags();
                            exif.setLatLong(1.5, 2.5);
                        }
                        KaExif back = KaExif.read(exif.saveTo(jpeg));
                        String artist = back.getAttribute("Artist");
                        if (!model.equals(back.getAttribute("Model")) || artist == null
                                || !artist.matches("artist [0-7]")) {
                            return "saved Model " + back.getAttribute("Model") + ", Artist " + artist;
                        }
                        double[] position = back.getLatLong();
                        if (position != null && (position[0] != 1.5 || position[1] != 2.5)
                                && i > 10) {
                            return "position " + Arrays.toString(position);
                        }
                    }
                    return "";
                }));
            }
            for (java.util.concurrent.Future<String> r : results) {
                assertEquals("", r.get());
            }
        } finally {
            pool.shutdownNow();
        }
        assertArrayEquals(new double[] {1.5, 2.5}, exif.getLatLong(), 0);
    }

    @Test
    void everyTagConstantIsATagTheLibraryKnows() throws Exception {
        int constants = 0;
        for (java.lang.reflect.Field f : KaExif.class.getFields()) {
            if (!f.getName().startsWith("TAG_")) {
                continue;
            }
            constants++;
            String tag = (String) f.get(null);
            KaExif exif = new KaExif();
            try {
                exif.setAttribute(tag, null); // an unknown name would throw
            } catch (KaImageException e) {
                // Structure the library keeps right (thumbnail pointers, MakerNote) is read only.
                assertFalse(e.getMessage().contains("unknown"), e.getMessage());
            }
            assertNull(exif.getAttribute(tag), f.getName());
        }
        assertTrue(constants >= 30, "TAG_ constants found: " + constants);
    }
}
