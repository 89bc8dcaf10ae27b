package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageJPEGTransformer;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/** Turns a JPEG, or every JPEG in a folder, upright as its EXIF Orientation says. */
final class OrientCommand extends Command {
    @Override
    String name() {
        return "orient";
    }

    @Override
    String summary() {
        return "turn a JPEG (or a folder of them) upright by its EXIF Orientation, losslessly";
    }

    @Override
    String help() {
        return "usage: kaimage-tool orient <in.jpg> <out.jpg | folder>\n"
                + "       kaimage-tool orient <folder> <out-folder>\n\n"
                + "Applies the turn or flip that the EXIF Orientation tag asks for to the coded\n"
                + "blocks, then sets the tag to 1 and turns the EXIF thumbnail the same way\n"
                + "(CKaImageJPEGTransformer.normalizeOrientation). A JPEG without EXIF or with\n"
                + "Orientation 1 is copied with its pixels untouched. Given a folder, does so for\n"
                + "every *.jpg and *.jpeg in it into out-folder (created when missing; never the\n"
                + "input folder) under the same names, with a progress line n/total; reports\n"
                + "the files that failed and goes on.\n";
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(2, 2, "input and output");
        Path in = Paths.get(pos.get(0));
        Path out = Paths.get(pos.get(1));
        Io.requireExists(in);
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            return Batch.fileOrFolder(in, out, ctx, name(),
                    (file, target) -> orient(transformer, file, target));
        }
    }

    private static String orient(CKaImageJPEGTransformer transformer, Path in, Path out)
            throws ToolException {
        byte[] jpeg = Io.readJpeg(in);
        byte[] upright = transformer.normalizeOrientation(jpeg);
        if (upright == null) {
            throw ToolException.failed("the transform failed");
        }
        Io.write(out, upright);
        int before = ExifOrientation.read(jpeg);
        int after = ExifOrientation.read(upright);
        return "orientation " + (before == 0 ? "-" : Integer.toString(before)) + " -> "
                + (after == 0 ? "-" : Integer.toString(after)) + ", "
                + RotateCommand.sizes(jpeg, upright);
    }
}
