package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.CKaImageJPEGTransformer;
import com.qumbra.dtw.KaImageJI.KaExif;
import java.io.IOException;
import java.nio.file.Files;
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
                + "(CKaImageJPEGTransformer.normalizeOrientation). Edge blocks that cannot turn\n"
                + "losslessly (sides that are not whole 8 or 16 pixel blocks) are cut off; the\n"
                + "result line says so when that happens. A JPEG without an Orientation tag or\n"
                + "with Orientation 1 is already upright: it is copied byte for byte, and left\n"
                + "untouched when it is its own output. in.jpg may be - (stdin), out.jpg -\n"
                + "(stdout). Given a folder, does so for every *.jpg and *.jpeg in it into\n"
                + "out-folder (created when missing; never the input folder) under the same\n"
                + "names, with a progress line n/total; reports the files that failed and goes\n"
                + "on.\n";
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(2, 2, "input and output");
        Path in = Paths.get(pos.get(0));
        Path out = Paths.get(pos.get(1));
        Io.requireExists(in);
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer();
                CKaImageDecoder decoder = new CKaImageDecoder()) {
            return Batch.fileOrFolder(in, out, ctx, name(),
                    (file, target) -> orient(ctx, transformer, decoder, file, target));
        }
    }

    private static String orient(Context ctx, CKaImageJPEGTransformer transformer,
            CKaImageDecoder decoder, Path in, Path out) throws ToolException {
        byte[] jpeg = Io.readJpeg(ctx, in);
        CKaImageHead before = Codec.head(decoder, jpeg);
        KaExif exif = Codec.exif(jpeg);
        int orientation = exif == null ? KaExif.ORIENTATION_UNDEFINED : exif.getOrientation();
        if (orientation < 2) {
            String tag = exif == null ? null : exif.getAttribute(KaExif.TAG_ORIENTATION);
            String state = tag == null ? "no orientation tag"
                    : orientation == 1 ? "orientation 1"
                    : "orientation " + tag + " (not 1 to 8)";
            if (sameFile(in, out)) {
                return state + ", already upright: left as it is";
            }
            Io.write(ctx, out, jpeg);
            return state + ", already upright: copied unchanged, " + before;
        }
        byte[] upright = transformer.normalizeOrientation(jpeg);
        if (upright == null) {
            throw ToolException.failed("the transform failed");
        }
        CKaImageHead after = Codec.head(decoder, upright);
        Io.write(ctx, out, upright);
        String line = "orientation " + orientation + " -> " + Codec.orientation(upright) + ", "
                + before + " -> " + after;
        boolean swaps = orientation >= 5;
        if (trimmed(before, after, swaps)) {
            line += ", trimmed from " + turned(before, swaps) + " (partial edge blocks cannot "
                    + "turn losslessly)";
        }
        CKaImageHead thumbBefore = Codec.thumbnailSize(decoder, jpeg);
        CKaImageHead thumbAfter = Codec.thumbnailSize(decoder, upright);
        if (thumbBefore != null && thumbAfter != null && trimmed(thumbBefore, thumbAfter, swaps)) {
            line += ", EXIF thumbnail trimmed from " + turned(thumbBefore, swaps) + " to "
                    + thumbAfter;
        }
        return line;
    }

    /** A quarter turn swaps the sides; anything smaller than that lost its partial blocks. */
    private static boolean trimmed(CKaImageHead before, CKaImageHead after, boolean swaps) {
        return !turned(before, swaps).equals(after.toString());
    }

    private static String turned(CKaImageHead size, boolean swaps) {
        return swaps ? size.h + "x" + size.w : size.w + "x" + size.h;
    }

    private static boolean sameFile(Path in, Path out) {
        if (Io.isStdio(in) || Io.isStdio(out) || !Files.exists(out)) {
            return false;
        }
        try {
            return Files.isSameFile(in, out);
        } catch (IOException e) {
            return false;
        }
    }
}
