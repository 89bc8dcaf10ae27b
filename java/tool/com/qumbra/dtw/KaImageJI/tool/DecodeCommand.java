package com.qumbra.dtw.KaImageJI.tool;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import java.awt.image.BufferedImage;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/** Decodes a JPEG into a PNG or BMP file. */
final class DecodeCommand extends Command {
    @Override
    String name() {
        return "decode";
    }

    @Override
    String summary() {
        return "decode a JPEG (full size or scaled down) into a PNG or BMP";
    }

    @Override
    String help() {
        return "usage: kaimage-tool decode [--scaled | --rgb] <in.jpg> <out.png|out.bmp>\n\n"
                + "Decodes into an ARGB_8888 bitmap (CKaImageDecoder.decode) and writes its\n"
                + "pixels with javax.imageio. The pixels are as stored: the EXIF Orientation is\n"
                + "not applied (see the orient command). in.jpg may be - (stdin); out may be -\n"
                + "(stdout, as PNG).\n\n"
                + "  --scaled  decode scaled down (decodeScaled: 1/2, 3/8, 1/4 or 1/8, to fit\n"
                + "            1024x1024)\n"
                + "  --rgb     decode full size into packed R, G, B bytes (decodeToRgb) instead\n"
                + "            of a bitmap\n";
    }

    @Override
    String[] flags() {
        return new String[] {"scaled", "rgb"};
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(2, 2, "input and output file");
        boolean scaled = args.flag("scaled");
        boolean rgb = args.flag("rgb");
        if (scaled && rgb) {
            throw ToolException.usage("--scaled and --rgb cannot be combined");
        }
        Path in = Paths.get(pos.get(0));
        Path out = Paths.get(pos.get(1));
        if (Io.imageFormat(out) == null) {
            throw ToolException.usage("output " + out + " must end in .png or .bmp, or be -");
        }
        byte[] jpeg = Io.readJpeg(ctx, in);
        BufferedImage image;
        String how;
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            if (rgb) {
                CKaImageHead size = Codec.head(decoder, jpeg);
                byte[] pixels = decoder.decodeToRgb(jpeg);
                if (pixels == null || pixels.length != size.w * size.h * 3) {
                    throw ToolException.failed("the JPEG data cannot be decoded");
                }
                image = Pixels.fromRgb(pixels, size.w, size.h);
                how = "full size, RGB bytes";
            } else {
                Bitmap bitmap = Codec.decode(decoder, jpeg, scaled);
                image = Pixels.toImage(bitmap);
                how = scaled ? "scaled down" : "full size";
            }
        }
        Io.writeImage(ctx, out, image);
        ctx.report(out, image.getWidth() + "x" + image.getHeight() + " (" + how + ")");
        return 0;
    }
}
