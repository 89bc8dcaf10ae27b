package com.qumbra.dtw.KaImageJI.tool;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.CKaJpegHead;
import com.qumbra.dtw.KaImageJI.KaExif;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * EXIF through the API: the main tags listed through KaExif; the block copied and its thumbnail
 * stripped or set through CKaJpegHead.
 */
final class ExifCommand extends Command {
    static final int THUMBNAIL_SIDE = 160;

    @Override
    String name() {
        return "exif";
    }

    @Override
    String summary() {
        return "list the main EXIF tags, copy EXIF between JPEGs, strip or set the thumbnail";
    }

    @Override
    String help() {
        return "usage: kaimage-tool exif dump <in.jpg>\n"
                + "       kaimage-tool exif copy <from.jpg> <to.jpg> <out.jpg>\n"
                + "       kaimage-tool exif strip-thumb <in.jpg> <out.jpg>\n"
                + "       kaimage-tool exif set-thumb <in.jpg> <out.jpg> [thumb.jpg]\n\n"
                + "dump lists the main tags of the EXIF block, one a line, as KaExif reads\n"
                + "them; a JPEG without EXIF says so. The other actions edit the EXIF block in\n"
                + "memory (CKaJpegHead) and regenerate the file; the image data and every\n"
                + "other segment stay as they were. Any one file may be - (stdin or stdout).\n\n"
                + "  dump         the tags that are there, the GPS position in degrees, the\n"
                + "               thumbnail's size\n"
                + "  copy         out.jpg is to.jpg carrying from.jpg's EXIF block (replaceExif)\n"
                + "  strip-thumb  out.jpg is in.jpg with no EXIF thumbnail (removeExifThumbnail)\n"
                + "  set-thumb    out.jpg is in.jpg with thumb.jpg as its EXIF thumbnail\n"
                + "               (replaceExifThumbnail); without thumb.jpg, one is made from the\n"
                + "               scaled-down decode, fitting " + THUMBNAIL_SIDE + "x"
                + THUMBNAIL_SIDE + ". The EXIF segment\n"
                + "               holds at most 64 KB, thumbnail included.\n";
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(1, 4,
                "the action: dump, copy, strip-thumb or set-thumb");
        String action = pos.get(0);
        switch (action) {
            case "dump":
                args.positional(2, 2, "the JPEG file");
                return dump(ctx, Paths.get(pos.get(1)));
            case "copy":
                args.positional(4, 4, "from, to and output file");
                return copy(ctx, Paths.get(pos.get(1)), Paths.get(pos.get(2)),
                        Paths.get(pos.get(3)));
            case "strip-thumb":
                args.positional(3, 3, "input and output file");
                return strip(ctx, Paths.get(pos.get(1)), Paths.get(pos.get(2)));
            case "set-thumb":
                args.positional(3, 4, "input and output file");
                return setThumb(ctx, Paths.get(pos.get(1)), Paths.get(pos.get(2)),
                        pos.size() > 3 ? Paths.get(pos.get(3)) : null);
            default:
                throw ToolException.usage("action must be dump, copy, strip-thumb or set-thumb, "
                        + "not '"
                        + action + "'");
        }
    }

    /** The tags dump lists, in its order: the camera and the picture, then the exposure. */
    private static final String[] MAIN_TAGS = {
        KaExif.TAG_MAKE, KaExif.TAG_MODEL, KaExif.TAG_LENS_MAKE, KaExif.TAG_LENS_MODEL,
        KaExif.TAG_SOFTWARE, KaExif.TAG_IMAGE_DESCRIPTION, KaExif.TAG_ARTIST,
        KaExif.TAG_COPYRIGHT, KaExif.TAG_DATETIME, KaExif.TAG_DATETIME_ORIGINAL,
        KaExif.TAG_SUBSEC_TIME_ORIGINAL, KaExif.TAG_OFFSET_TIME_ORIGINAL,
        KaExif.TAG_DATETIME_DIGITIZED, KaExif.TAG_ORIENTATION, KaExif.TAG_IMAGE_WIDTH,
        KaExif.TAG_IMAGE_LENGTH, KaExif.TAG_PIXEL_X_DIMENSION, KaExif.TAG_PIXEL_Y_DIMENSION,
        KaExif.TAG_EXPOSURE_TIME, KaExif.TAG_F_NUMBER, KaExif.TAG_EXPOSURE_PROGRAM,
        KaExif.TAG_EXPOSURE_BIAS_VALUE, KaExif.TAG_ISO_SPEED_RATINGS, KaExif.TAG_METERING_MODE,
        KaExif.TAG_FOCAL_LENGTH, KaExif.TAG_FOCAL_LENGTH_IN_35MM_FILM, KaExif.TAG_FLASH,
        KaExif.TAG_WHITE_BALANCE, KaExif.TAG_USER_COMMENT, KaExif.TAG_GPS_LATITUDE,
        KaExif.TAG_GPS_LATITUDE_REF, KaExif.TAG_GPS_LONGITUDE, KaExif.TAG_GPS_LONGITUDE_REF,
        KaExif.TAG_GPS_ALTITUDE, KaExif.TAG_GPS_ALTITUDE_REF, KaExif.TAG_GPS_TIMESTAMP,
        KaExif.TAG_GPS_DATESTAMP,
    };

    private static int dump(Context ctx, Path in) throws ToolException {
        byte[] jpeg = Io.readJpeg(ctx, in);
        String name = Io.inName(in);
        KaExif exif = Codec.exif(jpeg);
        if (exif == null) {
            ctx.out.println(name + ": no EXIF block");
            return 0;
        }
        List<String> lines = new ArrayList<>();
        for (String tag : MAIN_TAGS) {
            String value = exif.getAttribute(tag);
            if (value != null) {
                if (tag.equals(KaExif.TAG_ORIENTATION)) {
                    value += " (" + Codec.describeOrientation(exif.getOrientation()) + ")";
                }
                lines.add(String.format(Locale.ROOT, "  %-20s %s", tag, value));
            }
        }
        int tags = lines.size();
        double[] latLong = exif.getLatLong();
        if (latLong != null) {
            lines.add(String.format(Locale.ROOT, "  %-20s %.6f, %.6f", "(GPS position)",
                    latLong[0], latLong[1]));
        }
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            CKaImageHead thumb = Codec.thumbnailSize(decoder, jpeg);
            if (thumb != null) {
                lines.add(String.format(Locale.ROOT, "  %-20s %s", "(thumbnail)", thumb));
            }
        }
        ctx.out.println(name + ": EXIF, " + tags + " of the main tags");
        for (String line : lines) {
            ctx.out.println(line);
        }
        return 0;
    }

    private static int copy(Context ctx, Path from, Path to, Path out) throws ToolException {
        Io.requireOneStdin(from, to);
        byte[] source = Io.readJpeg(ctx, from);
        byte[] target = Io.readJpeg(ctx, to);
        byte[] result;
        try (CKaJpegHead src = Codec.openHead(source, CKaJpegHead.READ_HEADERS_ONLY);
                CKaJpegHead dst = Codec.openHead(target, CKaJpegHead.READ_WHOLE_FILE)) {
            result = copyExif(src, dst, from);
        }
        Io.write(ctx, out, result);
        ctx.report(out, Io.inName(to.getFileName()) + " with the EXIF of "
                + Io.inName(from.getFileName()) + ", " + result.length + " bytes");
        return 0;
    }

    /** {@code dst}'s whole file carrying {@code src}'s EXIF block. */
    static byte[] copyExif(CKaJpegHead src, CKaJpegHead dst, Path from) throws ToolException {
        try (CKaJpegHead.Exif exif = src.getExif()) {
            if (exif == null) {
                throw ToolException.failed(Io.inName(from) + " has no EXIF block");
            }
            int code = dst.replaceExif(exif);
            if (code != 0) {
                throw ToolException.failed("cannot copy the EXIF block: " + Codec.resultText(code)
                        + " (result code " + code + ")");
            }
        }
        return Codec.wholeFile(dst);
    }

    private static int strip(Context ctx, Path in, Path out) throws ToolException {
        byte[] jpeg = Io.readJpeg(ctx, in);
        byte[] result;
        int before;
        try (CKaJpegHead head = Codec.openHead(jpeg, CKaJpegHead.READ_WHOLE_FILE)) {
            before = head.getExifThumbnail().length;
            try (CKaJpegHead.Exif exif = head.getExif()) {
                if (exif == null) {
                    throw ToolException.failed(Io.inName(in) + " has no EXIF block");
                }
                int code = head.removeExifThumbnail(exif);
                if (code != 0) {
                    throw ToolException.failed("cannot remove the thumbnail: "
                            + Codec.resultText(code) + " (result code " + code + ")");
                }
            }
            result = Codec.wholeFile(head);
        }
        Io.write(ctx, out, result);
        ctx.report(out, "thumbnail of " + before + " bytes removed, " + result.length + " bytes");
        return 0;
    }

    private static int setThumb(Context ctx, Path in, Path out, Path thumbFile)
            throws ToolException {
        Io.requireOneStdin(in, thumbFile);
        byte[] jpeg = Io.readJpeg(ctx, in);
        byte[] thumbnail = thumbFile != null ? Io.readJpeg(ctx, thumbFile) : makeThumbnail(jpeg);
        byte[] result = withThumbnail(jpeg, thumbnail, in);
        Io.write(ctx, out, result);
        ctx.report(out, "new thumbnail of " + thumbnail.length + " bytes"
                + (thumbFile == null ? " (made from the scaled-down decode)" : "") + ", "
                + result.length + " bytes");
        return 0;
    }

    /** A JPEG thumbnail of {@code jpeg}: the scaled-down decode, fitted and encoded. */
    static byte[] makeThumbnail(byte[] jpeg) throws ToolException {
        Bitmap preview;
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            preview = Codec.decode(decoder, jpeg, true);
        }
        return thumbnailOf(preview);
    }

    static byte[] thumbnailOf(Bitmap preview) throws ToolException {
        Bitmap small = Pixels.toBitmap(Pixels.fit(Pixels.toImage(preview), THUMBNAIL_SIDE));
        try (CKaImageEncoder encoder = new CKaImageEncoder()) {
            byte[] thumbnail = encoder.encode(small, 80);
            if (thumbnail == null || thumbnail.length == 0) {
                throw ToolException.failed("cannot encode the thumbnail");
            }
            return thumbnail;
        }
    }

    /** The whole file of {@code jpeg} with {@code thumbnail} in its EXIF block. */
    static byte[] withThumbnail(byte[] jpeg, byte[] thumbnail, Path in) throws ToolException {
        try (CKaJpegHead head = Codec.openHead(jpeg, CKaJpegHead.READ_WHOLE_FILE);
                CKaJpegHead.Exif exif = head.getExif()) {
            if (exif == null) {
                throw ToolException.failed(Io.inName(in) + " has no EXIF block to carry a thumbnail");
            }
            if (!head.replaceExifThumbnail(exif, thumbnail)) {
                throw ToolException.failed("the thumbnail (" + thumbnail.length
                        + " bytes) does not fit the 64 KB EXIF segment");
            }
            return Codec.wholeFile(head);
        }
    }
}
