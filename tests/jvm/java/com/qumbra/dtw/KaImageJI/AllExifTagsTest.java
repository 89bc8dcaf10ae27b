package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.qumbra.dtw.KaImageJI.testing.Exiftool;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Every tag of ExifInterface's list that a JPEG holds, read and written against exiftool, in
 * both byte orders: tests/data/exif/alltags_ii.jpg and alltags_mm.jpg hold each of them
 * (make_alltags_fixtures.sh).
 */
class AllExifTagsTest {
    // APEX values are shown by exiftool as seconds or an f-number; the thumbnail's offset as a
    // file offset; CFAPattern's two 16-bit counts as numbers.
    private enum Compare { TEXT, NUMBERS, DEGREES, CLOCK, CFA, BINARY_NUMBERS, APEX_SECONDS,
        APEX_F_NUMBER, FILE_OFFSET }

    // Our name, exiftool's, how values compare, and a value to write (null: read only).
    private static final Object[][] TAGS = {
        {"NewSubfileType", "IFD0:SubfileType", Compare.NUMBERS, "0"},
        {"SubfileType", "IFD0:OldSubfileType", Compare.NUMBERS, "3"},
        {"ImageWidth", "IFD0:ImageWidth", Compare.NUMBERS, "70000"},
        {"ImageLength", "IFD0:ImageHeight", Compare.NUMBERS, "48"},
        {"BitsPerSample", "IFD0:BitsPerSample", Compare.NUMBERS, "16,16,16"},
        {"PhotometricInterpretation", "IFD0:PhotometricInterpretation", Compare.NUMBERS, "2"},
        {"ImageDescription", "IFD0:ImageDescription", Compare.TEXT, "A longer description than before"},
        {"Make", "IFD0:Make", Compare.TEXT, "Maker"},
        {"Model", "IFD0:Model", Compare.TEXT, "M2"},
        {"Orientation", "IFD0:Orientation", Compare.NUMBERS, "3"},
        {"SamplesPerPixel", "IFD0:SamplesPerPixel", Compare.NUMBERS, "1"},
        {"RowsPerStrip", "IFD0:RowsPerStrip", Compare.NUMBERS, "100000"},
        {"XResolution", "IFD0:XResolution", Compare.NUMBERS, "300/1"},
        {"YResolution", "IFD0:YResolution", Compare.NUMBERS, "2.5"},
        {"PlanarConfiguration", "IFD0:PlanarConfiguration", Compare.NUMBERS, "2"},
        {"ResolutionUnit", "IFD0:ResolutionUnit", Compare.NUMBERS, "3"},
        {"TransferFunction", "IFD0:TransferFunction", Compare.BINARY_NUMBERS, null},
        {"Software", "IFD0:Software", Compare.TEXT, "Editor 2"},
        {"DateTime", "IFD0:ModifyDate", Compare.TEXT, "2027:02:03 04:05:06"},
        {"Artist", "IFD0:Artist", Compare.TEXT, "Grace Hopper"},
        {"WhitePoint", "IFD0:WhitePoint", Compare.NUMBERS, "1/3,1/3"},
        {"PrimaryChromaticities", "IFD0:PrimaryChromaticities", Compare.NUMBERS, "68/100,32/100,265/1000,69/100,15/100,6/100"},
        {"YCbCrCoefficients", "IFD0:YCbCrCoefficients", Compare.NUMBERS, "2126/10000,7152/10000,722/10000"},
        {"YCbCrSubSampling", "IFD0:YCbCrSubSampling", Compare.NUMBERS, "2,1"},
        {"YCbCrPositioning", "IFD0:YCbCrPositioning", Compare.NUMBERS, "2"},
        {"ReferenceBlackWhite", "IFD0:ReferenceBlackWhite", Compare.NUMBERS, "16/1,235/1,128/1,240/1,128/1,240/1"},
        {"Copyright", "IFD0:Copyright", Compare.TEXT, "(c) 2027"},
        {"ExposureTime", "ExifIFD:ExposureTime", Compare.NUMBERS, "0.0005"},
        {"FNumber", "ExifIFD:FNumber", Compare.NUMBERS, "1.8"},
        {"ExposureProgram", "ExifIFD:ExposureProgram", Compare.NUMBERS, "3"},
        {"SpectralSensitivity", "ExifIFD:SpectralSensitivity", Compare.TEXT, "Wide"},
        {"PhotographicSensitivity", "ExifIFD:ISO", Compare.NUMBERS, "3200"},
        {"SensitivityType", "ExifIFD:SensitivityType", Compare.NUMBERS, "3"},
        {"StandardOutputSensitivity", "ExifIFD:StandardOutputSensitivity", Compare.NUMBERS, "100000"},
        {"RecommendedExposureIndex", "ExifIFD:RecommendedExposureIndex", Compare.NUMBERS, "400"},
        {"ISOSpeed", "ExifIFD:ISOSpeed", Compare.NUMBERS, "800"},
        {"ISOSpeedLatitudeyyy", "ExifIFD:ISOSpeedLatitudeyyy", Compare.NUMBERS, "1600"},
        {"ISOSpeedLatitudezzz", "ExifIFD:ISOSpeedLatitudezzz", Compare.NUMBERS, "6400"},
        {"ExifVersion", "ExifIFD:ExifVersion", Compare.TEXT, "0231"},
        {"DateTimeOriginal", "ExifIFD:DateTimeOriginal", Compare.TEXT, "2027-02-03 04:05:07"},
        {"DateTimeDigitized", "ExifIFD:CreateDate", Compare.TEXT, "2027:02:03 04:05:08"},
        {"OffsetTime", "ExifIFD:OffsetTime", Compare.TEXT, "-05:00"},
        {"OffsetTimeOriginal", "ExifIFD:OffsetTimeOriginal", Compare.TEXT, "-06:00"},
        {"OffsetTimeDigitized", "ExifIFD:OffsetTimeDigitized", Compare.TEXT, "-07:00"},
        {"ComponentsConfiguration", "ExifIFD:ComponentsConfiguration", Compare.NUMBERS, "4,5,6,0"},
        {"CompressedBitsPerPixel", "ExifIFD:CompressedBitsPerPixel", Compare.NUMBERS, "5/2"},
        {"ShutterSpeedValue", "ExifIFD:ShutterSpeedValue", Compare.APEX_SECONDS, "-3/2"},
        {"ApertureValue", "ExifIFD:ApertureValue", Compare.APEX_F_NUMBER, "17/10"},
        {"BrightnessValue", "ExifIFD:BrightnessValue", Compare.NUMBERS, "7/2"},
        {"ExposureBiasValue", "ExifIFD:ExposureCompensation", Compare.NUMBERS, "2/3"},
        {"MaxApertureValue", "ExifIFD:MaxApertureValue", Compare.APEX_F_NUMBER, "3/1"},
        {"SubjectDistance", "ExifIFD:SubjectDistance", Compare.NUMBERS, "12.25"},
        {"MeteringMode", "ExifIFD:MeteringMode", Compare.NUMBERS, "2"},
        {"LightSource", "ExifIFD:LightSource", Compare.NUMBERS, "10"},
        {"Flash", "ExifIFD:Flash", Compare.NUMBERS, "25"},
        {"FocalLength", "ExifIFD:FocalLength", Compare.NUMBERS, "50/1"},
        {"SubjectArea", "ExifIFD:SubjectArea", Compare.NUMBERS, "1,2,3"},
        {"UserComment", "ExifIFD:UserComment", Compare.TEXT, "Another comment"},
        {"SubSecTime", "ExifIFD:SubSecTime", Compare.TEXT, "9"},
        {"SubSecTimeOriginal", "ExifIFD:SubSecTimeOriginal", Compare.TEXT, "99"},
        {"SubSecTimeDigitized", "ExifIFD:SubSecTimeDigitized", Compare.TEXT, "999"},
        {"FlashpixVersion", "ExifIFD:FlashpixVersion", Compare.TEXT, "0101"},
        {"ColorSpace", "ExifIFD:ColorSpace", Compare.NUMBERS, "65535"},
        {"PixelXDimension", "ExifIFD:ExifImageWidth", Compare.NUMBERS, "100000"},
        {"PixelYDimension", "ExifIFD:ExifImageHeight", Compare.NUMBERS, "48"},
        {"RelatedSoundFile", "ExifIFD:RelatedSoundFile", Compare.TEXT, "OTHER.WAV"},
        {"FlashEnergy", "ExifIFD:FlashEnergy", Compare.NUMBERS, "3/4"},
        {"FocalPlaneXResolution", "ExifIFD:FocalPlaneXResolution", Compare.NUMBERS, "5000/1"},
        {"FocalPlaneYResolution", "ExifIFD:FocalPlaneYResolution", Compare.NUMBERS, "6000/1"},
        {"FocalPlaneResolutionUnit", "ExifIFD:FocalPlaneResolutionUnit", Compare.NUMBERS, "2"},
        {"SubjectLocation", "ExifIFD:SubjectLocation", Compare.NUMBERS, "7,8"},
        {"ExposureIndex", "ExifIFD:ExposureIndex", Compare.NUMBERS, "200/1"},
        {"SensingMethod", "ExifIFD:SensingMethod", Compare.NUMBERS, "3"},
        {"FileSource", "ExifIFD:FileSource", Compare.NUMBERS, "2"},
        {"SceneType", "ExifIFD:SceneType", Compare.NUMBERS, "1"},
        {"CFAPattern", "ExifIFD:CFAPattern", Compare.CFA, "0,2,0,2,1,0,2,1"},
        {"CustomRendered", "ExifIFD:CustomRendered", Compare.NUMBERS, "0"},
        {"ExposureMode", "ExifIFD:ExposureMode", Compare.NUMBERS, "2"},
        {"WhiteBalance", "ExifIFD:WhiteBalance", Compare.NUMBERS, "0"},
        {"DigitalZoomRatio", "ExifIFD:DigitalZoomRatio", Compare.NUMBERS, "2.0"},
        {"FocalLengthIn35mmFilm", "ExifIFD:FocalLengthIn35mmFormat", Compare.NUMBERS, "35"},
        {"SceneCaptureType", "ExifIFD:SceneCaptureType", Compare.NUMBERS, "3"},
        {"GainControl", "ExifIFD:GainControl", Compare.NUMBERS, "2"},
        {"Contrast", "ExifIFD:Contrast", Compare.NUMBERS, "2"},
        {"Saturation", "ExifIFD:Saturation", Compare.NUMBERS, "1"},
        {"Sharpness", "ExifIFD:Sharpness", Compare.NUMBERS, "2"},
        {"SubjectDistanceRange", "ExifIFD:SubjectDistanceRange", Compare.NUMBERS, "3"},
        {"ImageUniqueID", "ExifIFD:ImageUniqueID", Compare.TEXT, "fedcba9876543210fedcba9876543210"},
        {"CameraOwnerName", "ExifIFD:OwnerName", Compare.TEXT, "Grace"},
        {"BodySerialNumber", "ExifIFD:SerialNumber", Compare.TEXT, "SN-2"},
        {"LensSpecification", "ExifIFD:LensInfo", Compare.NUMBERS, "50/1,50/1,14/10,14/10"},
        {"LensMake", "ExifIFD:LensMake", Compare.TEXT, "Other lens maker"},
        {"LensModel", "ExifIFD:LensModel", Compare.TEXT, "Prime 50"},
        {"LensSerialNumber", "ExifIFD:LensSerialNumber", Compare.TEXT, "LS-2"},
        {"Gamma", "ExifIFD:Gamma", Compare.NUMBERS, "1/1"},
        {"GPSVersionID", "GPS:GPSVersionID", Compare.NUMBERS, "2,4,0,0"},
        {"GPSLatitudeRef", "GPS:GPSLatitudeRef", Compare.TEXT, "S"},
        {"GPSLatitude", "GPS:GPSLatitude", Compare.DEGREES, "33/1,52/1,4/1"},
        {"GPSLongitudeRef", "GPS:GPSLongitudeRef", Compare.TEXT, "W"},
        {"GPSLongitude", "GPS:GPSLongitude", Compare.DEGREES, "70/1,40/1,30/1"},
        {"GPSAltitudeRef", "GPS:GPSAltitudeRef", Compare.NUMBERS, "1"},
        {"GPSAltitude", "GPS:GPSAltitude", Compare.NUMBERS, "12/1"},
        {"GPSTimeStamp", "GPS:GPSTimeStamp", Compare.CLOCK, "01:02:03"},
        {"GPSSatellites", "GPS:GPSSatellites", Compare.TEXT, "12"},
        {"GPSStatus", "GPS:GPSStatus", Compare.TEXT, "V"},
        {"GPSMeasureMode", "GPS:GPSMeasureMode", Compare.TEXT, "2"},
        {"GPSDOP", "GPS:GPSDOP", Compare.NUMBERS, "5/2"},
        {"GPSSpeedRef", "GPS:GPSSpeedRef", Compare.TEXT, "N"},
        {"GPSSpeed", "GPS:GPSSpeed", Compare.NUMBERS, "3/1"},
        {"GPSTrackRef", "GPS:GPSTrackRef", Compare.TEXT, "M"},
        {"GPSTrack", "GPS:GPSTrack", Compare.NUMBERS, "271/2"},
        {"GPSImgDirectionRef", "GPS:GPSImgDirectionRef", Compare.TEXT, "T"},
        {"GPSImgDirection", "GPS:GPSImgDirection", Compare.NUMBERS, "1/4"},
        {"GPSMapDatum", "GPS:GPSMapDatum", Compare.TEXT, "TOKYO"},
        {"GPSDestLatitudeRef", "GPS:GPSDestLatitudeRef", Compare.TEXT, "N"},
        {"GPSDestLatitude", "GPS:GPSDestLatitude", Compare.DEGREES, "1/1,2/1,3/1"},
        {"GPSDestLongitudeRef", "GPS:GPSDestLongitudeRef", Compare.TEXT, "E"},
        {"GPSDestLongitude", "GPS:GPSDestLongitude", Compare.DEGREES, "4/1,5/1,6/1"},
        {"GPSDestBearingRef", "GPS:GPSDestBearingRef", Compare.TEXT, "M"},
        {"GPSDestBearing", "GPS:GPSDestBearing", Compare.NUMBERS, "10/1"},
        {"GPSDestDistanceRef", "GPS:GPSDestDistanceRef", Compare.TEXT, "N"},
        {"GPSDestDistance", "GPS:GPSDestDistance", Compare.NUMBERS, "7/1"},
        {"GPSProcessingMethod", "GPS:GPSProcessingMethod", Compare.TEXT, "WLAN"},
        {"GPSAreaInformation", "GPS:GPSAreaInformation", Compare.TEXT, "Lisbon"},
        {"GPSDateStamp", "GPS:GPSDateStamp", Compare.TEXT, "2027:01:01"},
        {"GPSDifferential", "GPS:GPSDifferential", Compare.NUMBERS, "0"},
        {"GPSHPositioningError", "GPS:GPSHPositioningError", Compare.NUMBERS, "9/2"},
        {"InteroperabilityIndex", "InteropIFD:InteropIndex", Compare.TEXT, "THM"},
        {"ThumbnailImageWidth", "IFD1:ImageWidth", Compare.NUMBERS, null},
        {"ThumbnailImageLength", "IFD1:ImageHeight", Compare.NUMBERS, null},
        {"Compression", "IFD1:Compression", Compare.NUMBERS, null},
        {"JPEGInterchangeFormat", "IFD1:ThumbnailOffset", Compare.FILE_OFFSET, null},
        {"JPEGInterchangeFormatLength", "IFD1:ThumbnailLength", Compare.NUMBERS, null},
    };

    // Written here and read back with exiftool -b: tags exiftool does not write.
    private static final String[][] BINARY = {
        {"OECF", "ExifIFD:Opto-ElectricConvFactor", "0,2,0,1,65,0,1,2,3,4"},
        {"SpatialFrequencyResponse", "ExifIFD:SpatialFrequencyResponse", "0,1,0,1,66,0,5,6"},
        {"DeviceSettingDescription", "ExifIFD:DeviceSettingDescription", "0,0,0,0,67,0"},
        {"TransferFunction", "IFD0:TransferFunction", null},
    };

    @TempDir
    static Path sDir;

    // What is written for a tag: CFAPattern's counts go in the block's byte order.
    private static String valueToWrite(Object[] tag, boolean bigEndian) {
        if (tag[0].equals("CFAPattern")) {
            return bigEndian ? "0,2,0,2,1,0,2,1" : "2,0,2,0,1,0,2,1";
        }
        return (String) tag[3];
    }

    private static Path fixture(String order) {
        return Path.of(System.getProperty("ka.testdata"), "exif", "alltags_" + order + ".jpg");
    }

    private static List<String> exiftoolNames() {
        List<String> tags = new ArrayList<>();
        for (Object[] t : TAGS) {
            tags.add((String) t[1]);
        }
        return tags;
    }

    private static String binary(Path file, String tag) throws Exception {
        return Exiftool.run(Arrays.asList("-b", "-" + tag, file.toString()));
    }

    private static List<String> compare(KaExif exif, Path file, boolean bigEndian, String when)
            throws Exception {
        sTiffStart = tiffStart(Files.readAllBytes(file));
        String[] theirs = Exiftool.values(List.of(file), exiftoolNames()).get(file);
        List<String> problems = new ArrayList<>();
        for (int i = 0; i < TAGS.length; i++) {
            String ours = exif.getAttribute((String) TAGS[i][0]);
            Compare how = (Compare) TAGS[i][2];
            String their = how == Compare.BINARY_NUMBERS ? binary(file, (String) TAGS[i][1]) : theirs[i];
            String where = when + " " + TAGS[i][0];
            if (ours == null || their == null || !same(how, ours, their, bigEndian)) {
                problems.add(where + ": ours \"" + ours + "\", exiftool \"" + their + "\"");
            }
        }
        return problems;
    }

    @ParameterizedTest
    @ValueSource(strings = {"ii", "mm"})
    void everyTagReadsAsExiftoolReadsIt(String order) throws Exception {
        Path file = fixture(order);
        KaExif exif = KaExif.read(Files.readAllBytes(file));
        assertNotNull(exif);
        assertEquals(List.of(), compare(exif, file, order.equals("mm"), order));
        // What the fixture cannot hold reads as absent; unknown names read as null.
        for (String absent : new String[] {"StripOffsets", "StripByteCounts", "MakerNote", "OECF",
                "NoSuchTag", "DNGVersion"}) {
            assertEquals(null, exif.getAttribute(absent), absent);
        }
    }

    @ParameterizedTest
    @ValueSource(strings = {"ii", "mm"})
    void everyTagWritesAsExiftoolReadsIt(String order) throws Exception {
        byte[] jpeg = Files.readAllBytes(fixture(order));
        KaExif exif = KaExif.read(jpeg);
        Set<String> written = new HashSet<>();
        for (Object[] t : TAGS) {
            if (t[3] != null) {
                exif.setAttribute((String) t[0], valueToWrite(t, order.equals("mm")));
                written.add((String) t[0]);
            }
        }
        for (String[] b : BINARY) {
            if (b[2] != null) {
                exif.setAttribute(b[0], b[2]);
            }
        }
        byte[] saved = exif.saveTo(jpeg);
        Path out = Exiftool.write(sDir, "written_" + order + ".jpg", saved);
        KaExif back = KaExif.read(saved);
        assertEquals(List.of(), compare(back, out, order.equals("mm"), order + " written"));
        String[] theirs = Exiftool.values(List.of(out), exiftoolNames()).get(out);
        List<String> problems = new ArrayList<>();
        for (int i = 0; i < TAGS.length; i++) {
            if (TAGS[i][3] != null && !same((Compare) TAGS[i][2],
                    normalizedDate(valueToWrite(TAGS[i], order.equals("mm"))), theirs[i],
                    order.equals("mm"))) {
                problems.add(TAGS[i][0] + ": wrote \"" + TAGS[i][3] + "\", exiftool \"" + theirs[i] + "\"");
            }
        }
        assertEquals(List.of(), problems);
        for (String[] b : BINARY) {
            if (b[2] != null) {
                byte[] raw = binary(out, b[1]).getBytes(StandardCharsets.ISO_8859_1);
                assertEquals(b[2], bytes(raw), b[0]);
            }
        }
        // exiftool finds no fault the fixture did not have.
        Map<Path, Exiftool.Dump> dump = Exiftool.dumps(List.of(fixture(order), out));
        Set<String> added = new TreeSet<>(dump.get(out).warnings);
        added.removeAll(dump.get(fixture(order)).warnings);
        added.removeIf(w -> w.contains(" Validate "));
        assertEquals(Set.of(), added, "exiftool warnings the edit added");
        assertTrue(written.size() > 100, "tags written: " + written.size());
    }

    private static int sTiffStart;

    // Offset of the first EXIF APP1's TIFF header in the file.
    private static int tiffStart(byte[] jpeg) {
        for (int at = 2; at + 10 < jpeg.length; ) {
            int length = (jpeg[at + 2] & 0xFF) << 8 | (jpeg[at + 3] & 0xFF);
            if ((jpeg[at + 1] & 0xFF) == 0xE1
                    && new String(jpeg, at + 4, 4, StandardCharsets.US_ASCII).equals("Exif")) {
                return at + 10;
            }
            at += 2 + length;
        }
        return -1;
    }

    private static String normalizedDate(String value) {
        return value.matches("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")
                ? value.replace('-', ':') : value;
    }

    private static String bytes(byte[] raw) {
        StringBuilder s = new StringBuilder();
        for (byte x : raw) {
            s.append(s.length() == 0 ? "" : ",").append(x & 0xFF);
        }
        return s.toString();
    }

    private static boolean same(Compare how, String ours, String theirs, boolean bigEndian) {
        switch (how) {
            case TEXT:
                return theirs.trim().equals(ours.trim());
            case BINARY_NUMBERS:
            case NUMBERS: {
                String[] a = ours.split(",");
                String[] b = theirs.trim().split("\\s+");
                if (a.length != b.length) {
                    return false;
                }
                for (int i = 0; i < a.length; i++) {
                    if (!close(number(a[i]), Double.parseDouble(b[i]))) {
                        return false;
                    }
                }
                return true;
            }
            case CFA: {
                // The raw bytes: two 16-bit counts in the block's byte order, then the pattern.
                String[] a = ours.split(",");
                int h = bigEndian ? Integer.parseInt(a[0]) << 8 | Integer.parseInt(a[1])
                        : Integer.parseInt(a[1]) << 8 | Integer.parseInt(a[0]);
                int v = bigEndian ? Integer.parseInt(a[2]) << 8 | Integer.parseInt(a[3])
                        : Integer.parseInt(a[3]) << 8 | Integer.parseInt(a[2]);
                return (h + " " + v + " " + String.join(" ", Arrays.copyOfRange(a, 4, a.length)))
                        .equals(theirs.trim());
            }
            case APEX_SECONDS:
                return close(Math.pow(2, -number(ours)), Double.parseDouble(theirs));
            case APEX_F_NUMBER:
                return close(Math.pow(2, number(ours) / 2), Double.parseDouble(theirs));
            case FILE_OFFSET:
                return Long.parseLong(ours) + sTiffStart == Long.parseLong(theirs.trim());
            case DEGREES: {
                String[] dms = ours.split(",");
                double degrees = number(dms[0]) + number(dms[1]) / 60 + number(dms[2]) / 3600;
                return dms.length == 3 && close(degrees, Double.parseDouble(theirs));
            }
            case CLOCK:
                return ours.equals(theirs.trim());
            default:
                throw new AssertionError(how);
        }
    }

    private static double number(String text) {
        int slash = text.indexOf('/');
        return slash < 0 ? Double.parseDouble(text)
                : Double.parseDouble(text.substring(0, slash)) / Double.parseDouble(text.substring(slash + 1));
    }

    private static boolean close(double a, double b) {
        return a == b || Math.abs(a - b) <= 1e-7 * Math.max(Math.abs(a), Math.abs(b));
    }
}
