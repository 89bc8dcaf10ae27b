package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageDataTransformer;
import com.qumbra.dtw.KaImageJI.KaColorFormat;
import java.awt.image.BufferedImage;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/** Mirrors an NV21 frame: read raw, or made from an image; written raw or as an image. */
final class MirrorCommand extends Command {
    @Override
    String name() {
        return "mirror";
    }

    @Override
    String summary() {
        return "mirror an NV21 frame (raw, or made from an image) left-right, top-bottom or both";
    }

    @Override
    String help() {
        return "usage: kaimage-tool mirror [--size WxH] <in> <out> <lr|tb|both>\n\n"
                + "Mirrors an NV21 frame (Y plane, then interleaved V/U at half resolution)\n"
                + "with CKaImageDataTransformer.mirror.\n\n"
                + "  in   a raw frame (.nv21 or .yuv, needs --size), or an image (JPEG, PNG, BMP,\n"
                + "       GIF) turned into an NV21 frame first; - reads stdin, a raw frame with\n"
                + "       --size, an image without\n"
                + "  out  .nv21 or .yuv for the raw frame, .png or .bmp to see it; - writes the\n"
                + "       raw frame to stdout\n"
                + "  lr   each row reversed (the selfie mirror); tb  rows in reverse order;\n"
                + "  both both at once (a half turn)\n\n"
                + "  --size WxH  width and height of a raw input frame\n";
    }

    @Override
    String[] valued() {
        return new String[] {"size"};
    }

    static int direction(String name) throws ToolException {
        switch (name) {
            case "lr": return CKaImageDataTransformer.MIRROR_LEFT_RIGHT;
            case "tb": return CKaImageDataTransformer.MIRROR_TOP_BOTTOM;
            case "both": return CKaImageDataTransformer.MIRROR_BOTH;
            default:
                throw ToolException.usage("direction must be lr, tb or both, not '" + name + "'");
        }
    }

    private static boolean isRaw(Path file) {
        String ext = Io.extension(file);
        return ext.equals("nv21") || ext.equals("yuv");
    }

    /** A raw input: by its name, or for stdin by --size. */
    private static boolean isRawInput(Path in, Args args) {
        return Io.isStdio(in) ? args.value("size", null) != null : isRaw(in);
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(3, 3, "input, output and direction");
        Path in = Paths.get(pos.get(0));
        Path out = Paths.get(pos.get(1));
        int direction = direction(pos.get(2));
        boolean rawOut = Io.isStdio(out) || isRaw(out);
        if (!rawOut && Io.imageFormat(out) == null) {
            throw ToolException.usage("output " + out
                    + " must end in .nv21, .yuv, .png or .bmp, or be -");
        }
        int w;
        int h;
        byte[] frame;
        if (isRawInput(in, args)) {
            String size = args.value("size", null);
            if (size == null) {
                throw ToolException.usage("a raw frame needs --size WxH");
            }
            int[] wh = parseSize(size);
            w = wh[0];
            h = wh[1];
            frame = Io.read(ctx, in);
            long need = KaColorFormat.nv21FrameSize(w, h);
            if (frame.length < need) {
                throw ToolException.failed(Io.inName(in) + " holds " + frame.length + " bytes; a "
                        + w + "x" + h + " NV21 frame needs " + need);
            }
        } else {
            if (args.value("size", null) != null) {
                throw ToolException.usage("--size is for raw frames only");
            }
            BufferedImage image = EncodeCommand.readAny(ctx, in);
            w = image.getWidth();
            h = image.getHeight();
            frame = Pixels.pack(image, KaColorFormat.NV21);
        }
        byte[] mirrored;
        try (CKaImageDataTransformer transformer = new CKaImageDataTransformer()) {
            mirrored = transformer.mirror(frame, w, h, direction);
        }
        if (mirrored == null) {
            throw ToolException.failed("the mirror failed");
        }
        if (rawOut) {
            Io.write(ctx, out, mirrored);
        } else {
            Io.writeImage(ctx, out, Pixels.fromNv21(mirrored, w, h));
        }
        ctx.report(out, w + "x" + h + " NV21 frame mirrored " + pos.get(2) + ", "
                + mirrored.length + " bytes");
        return 0;
    }

    private static int[] parseSize(String s) throws ToolException {
        String[] parts = s.toLowerCase(java.util.Locale.ROOT).split("x");
        if (parts.length == 2) {
            try {
                int w = Integer.parseInt(parts[0].trim());
                int h = Integer.parseInt(parts[1].trim());
                if (w > 0 && h > 0 && (long) w * h <= 100_000_000L) {
                    return new int[] {w, h};
                }
            } catch (NumberFormatException e) {
                // reported below
            }
        }
        throw ToolException.usage("--size must be WxH with positive sides, not '" + s + "'");
    }
}
