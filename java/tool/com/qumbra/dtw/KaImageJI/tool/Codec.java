package com.qumbra.dtw.KaImageJI.tool;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.CKaJpegHead;
import com.qumbra.dtw.KaImageJI.KaExif;
import com.qumbra.dtw.KaImageJI.KaImageException;
import com.qumbra.dtw.KaImageJI.KaImageLimits;
import java.util.Locale;

/** The library calls the commands share, each turning a failure into a one-line error. */
final class Codec {
    private Codec() {}

    /** Facts from a JPEG's header, its EXIF block and its thumbnail. */
    static final class Facts {
        CKaImageHead size;
        CKaImageHead scaled;
        boolean exif;
        int thumbnailBytes;
        CKaImageHead thumbnailSize;
        int orientation;

        String summary() {
            StringBuilder s = new StringBuilder();
            s.append(size).append(", scaled ").append(scaled == null ? "-" : scaled.toString());
            s.append(", EXIF ").append(exif ? "yes" : "no");
            s.append(", thumbnail ");
            if (thumbnailBytes == 0) {
                s.append("none");
            } else {
                s.append(thumbnailSize == null ? "?" : thumbnailSize.toString())
                        .append(" (").append(thumbnailBytes).append(" bytes)");
            }
            s.append(", orientation ");
            s.append(orientation == 0 ? "-" : Integer.toString(orientation));
            s.append(" (").append(describeOrientation(orientation)).append(")");
            return s.toString();
        }
    }

    static Facts facts(CKaImageDecoder decoder, byte[] jpeg) throws ToolException {
        Facts f = new Facts();
        f.size = head(decoder, jpeg);
        f.scaled = decoder.scaledHead(jpeg);
        try (CKaJpegHead head = openHead(jpeg, CKaJpegHead.READ_HEADERS_ONLY)) {
            CKaJpegHead.Exif exif = head.getExif();
            f.exif = exif != null;
            if (exif != null) {
                exif.close();
            }
            byte[] thumbnail = head.getExifThumbnail();
            f.thumbnailBytes = thumbnail.length;
            if (thumbnail.length > 0) {
                f.thumbnailSize = decoder.decodeHead(thumbnail);
            }
        }
        f.orientation = orientation(jpeg);
        return f;
    }

    /** Size of the JPEG's EXIF thumbnail; null when it has none or it cannot be read. */
    static CKaImageHead thumbnailSize(CKaImageDecoder decoder, byte[] jpeg) throws ToolException {
        try (CKaJpegHead head = openHead(jpeg, CKaJpegHead.READ_HEADERS_ONLY)) {
            byte[] thumbnail = head.getExifThumbnail();
            return thumbnail.length == 0 ? null : decoder.decodeHead(thumbnail);
        }
    }

    /** EXIF Orientation 1 to 8, or 0 when there is no EXIF block or no valid tag. */
    static int orientation(byte[] jpeg) {
        KaExif exif = exif(jpeg);
        return exif == null ? KaExif.ORIENTATION_UNDEFINED : exif.getOrientation();
    }

    /** The JPEG's EXIF tags; null when it has no EXIF block, or is no JPEG to read them from. */
    static KaExif exif(byte[] jpeg) {
        try {
            return KaExif.read(jpeg);
        } catch (KaImageException e) {
            return null;
        }
    }

    /** What a viewer does with the stored pixels for each orientation. */
    static String describeOrientation(int orientation) {
        switch (orientation) {
            case 1: return "upright";
            case 2: return "mirror left-right to view";
            case 3: return "turn 180 to view";
            case 4: return "mirror top-bottom to view";
            case 5: return "transpose to view";
            case 6: return "turn 90 clockwise to view";
            case 7: return "transverse to view";
            case 8: return "turn 90 counter-clockwise to view";
            default: return "no orientation tag";
        }
    }

    /** Full size of the JPEG. */
    static CKaImageHead head(CKaImageDecoder decoder, byte[] jpeg) throws ToolException {
        CKaImageHead size = decoder.decodeHead(jpeg);
        if (size == null) {
            throw ToolException.failed(refused(jpeg));
        }
        return size;
    }

    /**
     * Why the decoder gives no size for a JPEG whose header isJpeg accepted: the library's
     * limits, which it checks before it allocates anything, or damage past the headers.
     */
    static String refused(byte[] jpeg) {
        JpegFrame f = JpegFrame.read(jpeg);
        if (f == null) {
            return "the JPEG is damaged: no frame header the library can use";
        }
        long pixels = (long) f.width * f.height;
        long maxPixels = KaImageLimits.getMaxPixels();
        long budget = KaImageLimits.getMemoryBudget();
        String size = String.format(Locale.ROOT, "the image is %dx%d, %,d pixels", f.width,
                f.height, pixels);
        if (pixels > maxPixels) {
            return String.format(Locale.ROOT, "%s: over the library's pixel cap of %,d "
                    + "(KaImageLimits.setMaxPixels)", size, maxPixels);
        }
        // Four bytes a pixel is the least a full decode holds; the library may count more.
        if (pixels * 4 > budget) {
            return String.format(Locale.ROOT, "%s: its %,d MiB of decoded pixels are over the "
                    + "library's memory budget of %,d MiB (KaImageLimits.setMemoryBudget)", size,
                    (pixels * 4) >> 20, budget >> 20);
        }
        return String.format(Locale.ROOT, "%s, which the library refused: over its memory "
                + "budget of %,d MiB or its limit of %d scans (KaImageLimits), or damaged", size,
                budget >> 20, KaImageLimits.getMaxScans());
    }

    /** Decodes at full size, or scaled down, into a new ARGB_8888 bitmap. */
    static Bitmap decode(CKaImageDecoder decoder, byte[] jpeg, boolean scaled)
            throws ToolException {
        CKaImageHead size = scaled ? decoder.scaledHead(jpeg) : decoder.decodeHead(jpeg);
        if (size == null) {
            throw ToolException.failed(refused(jpeg));
        }
        Bitmap bitmap = newBitmap(size.w, size.h);
        boolean ok = scaled ? decoder.decodeScaled(jpeg, bitmap) : decoder.decode(jpeg, bitmap);
        if (!ok) {
            throw ToolException.failed("the JPEG data cannot be decoded");
        }
        return bitmap;
    }

    static Bitmap newBitmap(int w, int h) throws ToolException {
        if (w <= 0 || h <= 0) {
            throw ToolException.failed("the image has no pixels (" + w + "x" + h + ")");
        }
        if ((long) w * h * 4 > Integer.MAX_VALUE - 8) {
            throw ToolException.failed(w + "x" + h + " is too large for one bitmap");
        }
        try {
            return Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
        } catch (OutOfMemoryError e) {
            throw ToolException.failed(w + "x" + h + " does not fit this JVM's memory (try -Xmx)");
        }
    }

    static CKaJpegHead openHead(byte[] jpeg, int readMode) throws ToolException {
        try {
            return new CKaJpegHead(jpeg, readMode);
        } catch (IllegalStateException e) {
            throw ToolException.failed("cannot open the JPEG header");
        }
    }

    /** The whole file of a header, after its EXIF was changed. */
    static byte[] wholeFile(CKaJpegHead head) throws ToolException {
        byte[] file = head.generateWholeFile();
        if (file == null) {
            throw ToolException.failed("cannot regenerate the JPEG file");
        }
        return file;
    }

    /** The fixed text of a library result code, as the bridge's KaErrCodeToString has it. */
    static String resultText(int code) {
        switch (code) {
            case 0: return "Ok.";
            case 1: return "Not execute.";
            case 2: return "Invalid param!";
            case 3: return "Out of memory!";
            case 4: return "Invalid file!";
            case 5: return "Create file failed!";
            case 6: return "Write file error!";
            default: return "Unknown error code.";
        }
    }
}
