package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.CKaImageJPEGTransformer;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/** Lossless JPEG transforms: turns, flips, transposition. */
final class RotateCommand extends Command {
    private static final String[] OPS = {"none", "flip-lr", "flip-tb", "transpose", "transverse",
        "90", "180", "270"};
    private static final int[] OP_CODES = {CKaImageJPEGTransformer.NONE,
        CKaImageJPEGTransformer.FLIP_LEFT_RIGHT, CKaImageJPEGTransformer.FLIP_TOP_BOTTOM,
        CKaImageJPEGTransformer.TRANSPOSE, CKaImageJPEGTransformer.TRANSVERSE,
        CKaImageJPEGTransformer.ROTATE_90, CKaImageJPEGTransformer.ROTATE_180,
        CKaImageJPEGTransformer.ROTATE_270};

    @Override
    String name() {
        return "rotate";
    }

    @Override
    String summary() {
        return "turn, flip or transpose a JPEG losslessly";
    }

    @Override
    String help() {
        return "usage: kaimage-tool rotate [flags] <in.jpg> <out.jpg> <operation>\n\n"
                + "Transforms the JPEG's coded blocks without re-encoding them\n"
                + "(CKaImageJPEGTransformer.transform). EXIF and other segments are copied as\n"
                + "they are, Orientation included. Either file may be - (stdin, stdout).\n\n"
                + "operations:\n"
                + "  90, 180, 270   turn clockwise by that many degrees\n"
                + "  flip-lr        mirror left-right      flip-tb     mirror top-bottom\n"
                + "  transpose      across the top-left to bottom-right diagonal\n"
                + "  transverse     across the top-right to bottom-left diagonal\n"
                + "  none           copy the image data unchanged (with the flags below)\n\n"
                + "flags:\n"
                + "  --trim          drop partial edge blocks that cannot be transformed\n"
                + "  --perfect       fail rather than leave partial edge blocks as they were\n"
                + "  --gray          keep only the luminance\n"
                + "  --progressive   write a progressive JPEG\n"
                + "  --drop-markers  copy no APPn or COM segment (EXIF included)\n";
    }

    @Override
    String[] flags() {
        return new String[] {"trim", "perfect", "gray", "progressive", "drop-markers"};
    }

    /** The transform flags given on the command line. */
    static int flagBits(Args args) {
        int bits = 0;
        if (args.flag("trim")) {
            bits |= CKaImageJPEGTransformer.TRIM;
        }
        if (args.flag("perfect")) {
            bits |= CKaImageJPEGTransformer.PERFECT;
        }
        if (args.flag("gray")) {
            bits |= CKaImageJPEGTransformer.GRAY;
        }
        if (args.flag("progressive")) {
            bits |= CKaImageJPEGTransformer.PROGRESSIVE;
        }
        if (args.flag("drop-markers")) {
            bits |= CKaImageJPEGTransformer.DROP_MARKERS;
        }
        return bits;
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(3, 3, "input, output and operation");
        String opName = pos.get(2);
        int op = -1;
        for (int i = 0; i < OPS.length; i++) {
            if (OPS[i].equals(opName)) {
                op = OP_CODES[i];
            }
        }
        if (op < 0) {
            throw ToolException.usage("operation must be one of " + String.join(", ", OPS)
                    + ", not '" + opName + "'");
        }
        Path in = Paths.get(pos.get(0));
        Path out = Paths.get(pos.get(1));
        byte[] jpeg = Io.readJpeg(ctx, in);
        byte[] result;
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            result = transformer.transform(jpeg, op | flagBits(args));
        }
        if (result == null) {
            throw ToolException.failed("the transform failed"
                    + (args.flag("perfect") ? " (--perfect: the sides are not whole blocks)" : ""));
        }
        Io.write(ctx, out, result);
        ctx.report(out, opName + ", " + sizes(jpeg, result) + ", " + result.length + " bytes");
        return 0;
    }

    /** "W x H -> W' x H'" of a transform's input and output. */
    static String sizes(byte[] before, byte[] after) {
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            CKaImageHead a = decoder.decodeHead(before);
            CKaImageHead b = decoder.decodeHead(after);
            return (a == null ? "?" : a.toString()) + " -> " + (b == null ? "?" : b.toString());
        }
    }
}
