package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.drew.imaging.ImageMetadataReader;
import com.drew.metadata.Directory;
import com.drew.metadata.Metadata;
import com.drew.metadata.Tag;
import com.drew.metadata.exif.ExifIFD0Directory;
import com.drew.metadata.exif.ExifThumbnailDirectory;
import com.drew.metadata.jpeg.JpegDirectory;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class CKaJpegHeadTest {
    private static final String TAG = "KaImageJI/jni/KaJpegHead_jni";
    private static final String THUMBNAIL_DIRECTORY = "Exif Thumbnail";

    static byte[] sample(String name) throws IOException {
        return Files.readAllBytes(Path.of(System.getProperty("ka.testdata"), "exif", name));
    }

    /** A JPEG of a gradient, or of noise, which compresses badly. */
    static byte[] jpeg(int width, int height, boolean noise) throws IOException {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        java.util.Random random = new java.util.Random(7);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                image.setRGB(x, y, noise ? random.nextInt(0x1000000)
                        : (x * 255 / width) << 16 | (y * 255 / height) << 8 | 0x40);
            }
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        assertTrue(ImageIO.write(image, "jpeg", out));
        return out.toByteArray();
    }

    static Metadata read(byte[] file) throws Exception {
        Metadata metadata = ImageMetadataReader.readMetadata(new ByteArrayInputStream(file));
        for (Directory d : metadata.getDirectories()) {
            assertFalse(d.hasErrors(), d.getName() + ": " + d.getErrors());
        }
        return metadata;
    }

    /** Every tag metadata-extractor reads, by directory, but those of the thumbnail's IFD1. */
    static Map<String, List<String>> tagsButThumbnail(Metadata metadata) {
        Map<String, List<String>> out = new TreeMap<>();
        int n = 0;
        for (Directory d : metadata.getDirectories()) {
            if (d.getName().equals(THUMBNAIL_DIRECTORY)) {
                continue;
            }
            List<String> tags = new java.util.ArrayList<>();
            for (Tag t : d.getTags()) {
                tags.add(t.getTagType() + "=" + t.getDescription());
            }
            out.put(n++ + " " + d.getName(), tags);
        }
        return out;
    }

    /** The thumbnail bytes that metadata-extractor's IFD1 names, or null. */
    static byte[] thumbnailNamed(byte[] file, Metadata metadata) throws Exception {
        ExifThumbnailDirectory d = metadata.getFirstDirectoryOfType(ExifThumbnailDirectory.class);
        if (d == null || !d.containsTag(ExifThumbnailDirectory.TAG_THUMBNAIL_OFFSET)) {
            return null;
        }
        int offset = d.getInt(ExifThumbnailDirectory.TAG_THUMBNAIL_OFFSET);
        int length = d.getInt(ExifThumbnailDirectory.TAG_THUMBNAIL_LENGTH);
        int tiff = indexOf(file, "Exif\0\0".getBytes(StandardCharsets.ISO_8859_1)) + 6;
        byte[] out = new byte[length];
        System.arraycopy(file, tiff + offset, out, 0, length);
        return out;
    }

    static int indexOf(byte[] haystack, byte[] needle) {
        outer:
        for (int i = 0; i + needle.length <= haystack.length; i++) {
            for (int j = 0; j < needle.length; j++) {
                if (haystack[i + j] != needle[j]) {
                    continue outer;
                }
            }
            return i;
        }
        return -1;
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg", "Fujifilm_FinePix_E500.jpg", "Nikon_D70.jpg",
            "Samsung_Digimax_i50_MP3.jpg", "testorig.jpg", "image01137.jpg"})
    void regeneratedFileArrivesInJavaByteForByte(String name) throws IOException {
        byte[] file = sample(name);
        try (CKaJpegHead head = new CKaJpegHead(file)) {
            assertEquals(file.length, head.getWholeFileSize());
            // Released with JNI_ABORT, a copying VM would hand back zeros here.
            assertArrayEquals(file, head.generateWholeFile());
        }
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg", "Panasonic_DMC-FZ30.jpg", "Pentax_K10D.jpg",
            "Fujifilm_FinePix_E500.jpg"})
    void replacedThumbnailIsWhatMetadataExtractorFinds(String name) throws Exception {
        byte[] file = sample(name);
        byte[] thumbnail = jpeg(80, 60, false);
        byte[] out;
        try (CKaJpegHead head = new CKaJpegHead(file); CKaJpegHead.Exif exif = head.getExif()) {
            assertTrue(head.replaceExifThumbnail(exif, thumbnail));
            assertArrayEquals(thumbnail, head.getExifThumbnail());
            out = head.generateWholeFile();
        }
        Metadata before = read(file);
        Metadata after = read(out);
        assertArrayEquals(thumbnail, thumbnailNamed(out, after));
        assertEquals(tagsButThumbnail(before), tagsButThumbnail(after));
    }

    @Test
    void removedThumbnailLeavesEveryOtherTag() throws Exception {
        byte[] file = sample("Sony_HDR-HC3.jpg");
        byte[] out;
        try (CKaJpegHead head = new CKaJpegHead(file); CKaJpegHead.Exif exif = head.getExif()) {
            assertEquals(0, head.removeExifThumbnail(exif));
            assertEquals(0, head.getExifThumbnail().length);
            out = head.generateWholeFile();
        }
        assertTrue(out.length < file.length);
        Metadata after = read(out);
        assertNull(thumbnailNamed(out, after));
        assertNull(after.getFirstDirectoryOfType(ExifThumbnailDirectory.class));
        assertEquals(tagsButThumbnail(read(file)), tagsButThumbnail(after));
    }

    @Test
    void exifOfOnePhotoMovesIntoAnother() throws Exception {
        byte[] plain = sample("testorig.jpg");
        byte[] out;
        try (CKaJpegHead donor = new CKaJpegHead(sample("Samsung_Digimax_i50_MP3.jpg"));
                CKaJpegHead.Exif exif = donor.getExif();
                CKaJpegHead target = new CKaJpegHead(plain)) {
            assertNull(target.getExif());
            assertEquals(0, target.replaceExif(exif));
            out = target.generateWholeFile();
        }
        Metadata metadata = read(out);
        assertEquals("Samsung Techwin",
                metadata.getFirstDirectoryOfType(ExifIFD0Directory.class)
                        .getString(ExifIFD0Directory.TAG_MAKE).trim());
        JpegDirectory frame = metadata.getFirstDirectoryOfType(JpegDirectory.class);
        assertEquals(227, frame.getInt(JpegDirectory.TAG_IMAGE_WIDTH));
        assertEquals(149, frame.getInt(JpegDirectory.TAG_IMAGE_HEIGHT));
        // APP0 JFIF first, then the EXIF APP1.
        assertEquals((byte) 0xE0, out[3]);
        assertEquals((byte) 0xE1, out[20 + 1]);
    }

    @Test
    void linesNameTheHandlesAndLengths() throws IOException {
        LogCapture.start();
        String exifLine;
        try (CKaJpegHead head = new CKaJpegHead(sample("Canon_40D.jpg"))) {
            CKaJpegHead.Exif exif = head.getExif();
            assertEquals(1378, head.getExifThumbnail().length);
            exif.close();
            exif.close();  // a second close calls nothing
        }
        List<String> lines = LogCapture.drain();
        String number = "(-?\\d+)";
        List<Pattern> expected = List.of(
                Pattern.compile("pJpegHeadMem = " + number),
                Pattern.compile("get exif pJpegMem = " + number),
                Pattern.compile("get exif pExif = " + number),
                Pattern.compile("ThumbNailLen = 0"),
                Pattern.compile("pJpegMem = " + number),
                Pattern.compile("ThumbNailLen = 1378"),
                Pattern.compile("pThumbNail = " + number),
                Pattern.compile("pJpegMem = " + number),
                Pattern.compile("pExif = " + number));
        assertEquals(expected.size(), lines.size(), lines.toString());
        String[] values = new String[expected.size()];
        for (int i = 0; i < expected.size(); i++) {
            String prefix = LogCapture.INFO + "|" + TAG + "|";
            assertTrue(lines.get(i).startsWith(prefix), lines.get(i));
            Matcher m = expected.get(i).matcher(lines.get(i).substring(prefix.length()));
            assertTrue(m.matches(), lines.get(i));
            values[i] = m.groupCount() > 0 ? m.group(1) : null;
        }
        exifLine = values[2];
        assertFalse(values[0].equals("0"));
        assertFalse(exifLine.equals("0"));
        for (int i : new int[] {1, 4, 7}) {
            assertEquals(values[0], values[i], "the header handle throughout");
        }
        assertEquals(exifLine, values[8]);
    }

    @Test
    void closingTheHeaderReleasesItsExifBlocksOnce() throws IOException {
        CKaJpegHead head = new CKaJpegHead(sample("Kodak_CX7530.jpg"));
        CKaJpegHead.Exif first = head.getExif();
        CKaJpegHead.Exif second = head.getExif();
        assertNotNull(first);
        LogCapture.start();
        head.close();
        assertEquals(4, LogCapture.drain().size(), "two ReleaseExifC, two lines each");
        first.close();
        head.close();
        assertEquals(0, LogCapture.drain().size(), "nothing is released twice");

        assertThrows(IllegalStateException.class, head::getExif);
        assertThrows(IllegalStateException.class, head::generateWholeFile);
        assertThrows(IllegalStateException.class, () -> head.replaceExif(second));
        try (CKaJpegHead other = new CKaJpegHead(sample("Kodak_CX7530.jpg"))) {
            assertEquals(2, other.replaceExif(second), "a closed block is none");
            assertEquals(2, other.replaceExif(null));
        }
    }

    @Test
    void bytesThatAreNoJpegOpenAHeaderThatHasNothing() {
        try (CKaJpegHead head = new CKaJpegHead("not a jpeg".getBytes(StandardCharsets.US_ASCII))) {
            assertNull(head.getExif());
            assertEquals(0, head.getExifThumbnail().length);
            assertEquals(0, head.getWholeFileSize());
            assertNull(head.generateWholeFile());
        }
        assertThrows(NullPointerException.class, () -> new CKaJpegHead(null));
    }

    @Test
    void headersOnlyReadsExifButMakesNoFile() throws IOException {
        byte[] file = sample("Canon_PowerShot_S40.jpg");
        try (CKaJpegHead head = new CKaJpegHead(file, CKaJpegHead.READ_HEADERS_ONLY)) {
            assertEquals(5448, head.getExifThumbnail().length);
            assertEquals(0, head.getWholeFileSize());
            assertNull(head.generateWholeFile());
        }
    }

    @Test
    void thumbnailTooLargeForTheSegmentChangesNothing() throws IOException {
        byte[] file = sample("Nikon_D70.jpg");
        byte[] huge = jpeg(400, 400, true);
        assertTrue(huge.length > 65535);
        try (CKaJpegHead head = new CKaJpegHead(file); CKaJpegHead.Exif exif = head.getExif()) {
            byte[] thumbnail = head.getExifThumbnail();
            assertFalse(head.replaceExifThumbnail(exif, huge));
            assertArrayEquals(thumbnail, head.getExifThumbnail());
            assertArrayEquals(file, head.generateWholeFile());
        }
    }
}
