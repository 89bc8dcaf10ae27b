package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.CKaJpegHead;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/** Extracts the EXIF thumbnail of a JPEG, or of every JPEG in a folder. */
final class ThumbCommand extends Command {
    @Override
    String name() {
        return "thumb";
    }

    @Override
    String summary() {
        return "extract the EXIF thumbnail of a JPEG or of every JPEG in a folder";
    }

    @Override
    String help() {
        return "usage: kaimage-tool thumb <in.jpg> <out.jpg | folder>\n"
                + "       kaimage-tool thumb <folder> <out-folder>\n\n"
                + "Writes the JPEG thumbnail stored in the EXIF block (CKaJpegHead\n"
                + "getExifThumbnail) as a file of its own. A file without one fails. Given a\n"
                + "folder, extracts from every *.jpg and *.jpeg in it into out-folder (created\n"
                + "when missing; never the input folder) under the same names, with a progress\n"
                + "line n/total; reports the files that failed and goes on.\n";
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(2, 2, "input and output");
        Path in = Paths.get(pos.get(0));
        Path out = Paths.get(pos.get(1));
        Io.requireExists(in);
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            return Batch.fileOrFolder(in, out, ctx, name(),
                    (file, target) -> extract(decoder, file, target));
        }
    }

    private static String extract(CKaImageDecoder decoder, Path in, Path out)
            throws ToolException {
        byte[] jpeg = Io.readJpeg(in);
        byte[] thumbnail;
        try (CKaJpegHead head = Codec.openHead(jpeg, CKaJpegHead.READ_HEADERS_ONLY)) {
            thumbnail = head.getExifThumbnail();
        }
        if (thumbnail.length == 0) {
            throw ToolException.failed("no EXIF thumbnail in " + in);
        }
        Io.write(out, thumbnail);
        CKaImageHead size = decoder.decodeHead(thumbnail);
        return "thumbnail " + (size == null ? "(not a JPEG the decoder reads)" : size.toString())
                + ", " + thumbnail.length + " bytes";
    }
}
