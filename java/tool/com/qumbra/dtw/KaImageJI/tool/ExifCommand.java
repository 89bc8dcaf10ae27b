package com.qumbra.dtw.KaImageJI.tool;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.CKaJpegHead;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/** EXIF editing through CKaJpegHead: copy the block, strip or set its thumbnail. */
final class ExifCommand extends Command {
    static final int THUMBNAIL_SIDE = 160;

    @Override
    String name() {
        return "exif";
    }

    @Override
    String summary() {
        return "copy EXIF between JPEGs, strip the EXIF thumbnail, or set a new one";
    }

    @Override
    String help() {
        return "usage: kaimage-tool exif copy <from.jpg> <to.jpg> <out.jpg>\n"
                + "       kaimage-tool exif strip-thumb <in.jpg> <out.jpg>\n"
                + "       kaimage-tool exif set-thumb <in.jpg> <out.jpg> [thumb.jpg]\n\n"
                + "Edits the EXIF block in memory (CKaJpegHead) and regenerates the file; the\n"
                + "image data and every other segment stay as they were.\n\n"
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
        List<String> pos = args.positional(1, 4, "the action: copy, strip-thumb or set-thumb");
        String action = pos.get(0);
        switch (action) {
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
                throw ToolException.usage("action must be copy, strip-thumb or set-thumb, not '"
                        + action + "'");
        }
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
