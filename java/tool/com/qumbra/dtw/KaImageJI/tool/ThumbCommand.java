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
                + "getExifThumbnail) as a file of its own. in.jpg may be - (stdin), out.jpg -\n"
                + "(stdout). One file without a thumbnail fails (exit 1). Given a folder,\n"
                + "extracts from every *.jpg and *.jpeg in it into out-folder (created when\n"
                + "missing; never the input folder) under the same names, with a progress line\n"
                + "n/total; a file without a thumbnail is reported as skipped, one that cannot be\n"
                + "read as FAILED, and the run goes on. Exits 0 when no file failed.\n";
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(2, 2, "input and output");
        Path in = Paths.get(pos.get(0));
        Path out = Paths.get(pos.get(1));
        Io.requireExists(in);
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            return Batch.fileOrFolder(in, out, ctx, name(),
                    (file, target) -> extract(ctx, decoder, file, target));
        }
    }

    private static String extract(Context ctx, CKaImageDecoder decoder, Path in, Path out)
            throws ToolException {
        byte[] jpeg = Io.readJpeg(ctx, in);
        byte[] thumbnail;
        try (CKaJpegHead head = Codec.openHead(jpeg, CKaJpegHead.READ_HEADERS_ONLY)) {
            thumbnail = head.getExifThumbnail();
        }
        if (thumbnail.length == 0) {
            throw ToolException.skipped("no EXIF thumbnail in " + Io.inName(in));
        }
        Io.write(ctx, out, thumbnail);
        CKaImageHead size = decoder.decodeHead(thumbnail);
        return "thumbnail " + (size == null ? "(not a JPEG the decoder reads)" : size.toString())
                + ", " + thumbnail.length + " bytes";
    }
}
