package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.KaColorFormat;
import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/** Encodes an image file into a JPEG. */
final class EncodeCommand extends Command {
    private static final String[] SOURCES = {"bitmap", "rgba", "rgb", "bgr", "bgra", "gray", "nv21"};
    private static final int[] SOURCE_FORMATS = {0, KaColorFormat.RGBA8888, KaColorFormat.RGB888,
        KaColorFormat.BGR888, KaColorFormat.BGRA8888, KaColorFormat.GRAY8, KaColorFormat.NV21};

    @Override
    String name() {
        return "encode";
    }

    @Override
    String summary() {
        return "encode a PNG, BMP, GIF or JPEG into a JPEG (quality, subsampling, progressive)";
    }

    @Override
    String help() {
        return "usage: kaimage-tool encode [options] <in.png|in.bmp|in.gif|in.jpg> <out.jpg>\n\n"
                + "Reads the image (JPEG through CKaImageDecoder, others through javax.imageio)\n"
                + "and encodes it with CKaImageEncoder. Either file may be - (stdin, stdout).\n\n"
                + "  --quality N        1 to 100 (default 90)\n"
                + "  --subsampling S    444, 422, 420 (default) or gray\n"
                + "  --progressive      write a progressive JPEG\n"
                + "  --from F           the pixels handed to the encoder:\n"
                + "                       bitmap (default): an ARGB_8888 bitmap, encode(bitmap);\n"
                + "                       rgba, rgb, bgr, bgra, gray, nv21: a byte array in that\n"
                + "                       layout, written by the library itself (encodeToFile;\n"
                + "                       encode into an array for stdout)\n";
    }

    @Override
    String[] flags() {
        return new String[] {"progressive"};
    }

    @Override
    String[] valued() {
        return new String[] {"quality", "subsampling", "from"};
    }

    /** nEncodeParam from --quality, --subsampling and --progressive. */
    static int param(Args args) throws ToolException {
        int quality = args.intValue("quality", 90, 1, 100);
        String sub = args.value("subsampling", "420");
        int subsamp;
        switch (sub) {
            case "444": subsamp = CKaImageEncoder.SUBSAMP_444; break;
            case "422": subsamp = CKaImageEncoder.SUBSAMP_422; break;
            case "420": subsamp = CKaImageEncoder.SUBSAMP_420; break;
            case "gray": subsamp = CKaImageEncoder.SUBSAMP_GRAY; break;
            default:
                throw ToolException.usage("--subsampling must be 444, 422, 420 or gray, not '"
                        + sub + "'");
        }
        return quality | subsamp | (args.flag("progressive") ? CKaImageEncoder.PROGRESSIVE : 0);
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(2, 2, "input and output file");
        int param = param(args);
        String from = args.value("from", "bitmap");
        int source = -1;
        for (int i = 0; i < SOURCES.length; i++) {
            if (SOURCES[i].equals(from)) {
                source = i;
            }
        }
        if (source < 0) {
            throw ToolException.usage("--from must be one of " + String.join(", ", SOURCES)
                    + ", not '" + from + "'");
        }
        Path in = Paths.get(pos.get(0));
        Path out = Paths.get(pos.get(1));
        BufferedImage image = readAny(ctx, in);
        long size;
        try (CKaImageEncoder encoder = new CKaImageEncoder()) {
            int clrFormat = SOURCE_FORMATS[source];
            if (source == 0 || Io.isStdio(out)) {
                byte[] jpeg = source == 0 ? encoder.encode(Pixels.toBitmap(image), param)
                        : encoder.encode(Pixels.pack(image, clrFormat), clrFormat,
                                image.getWidth(), image.getHeight(), param);
                if (jpeg == null || jpeg.length == 0) {
                    throw ToolException.failed("the encoder refused the image");
                }
                Io.write(ctx, out, jpeg);
                size = jpeg.length;
            } else {
                byte[] pixels = Pixels.pack(image, clrFormat);
                Path target = out.toAbsolutePath();
                if (!Files.isDirectory(target.getParent())) {
                    throw ToolException.failed("cannot write " + out + ": folder "
                            + target.getParent() + " does not exist");
                }
                int code = encoder.encodeToFile(pixels, clrFormat, image.getWidth(),
                        image.getHeight(), target.toString(), param);
                if (code != CKaImageEncoder.OK) {
                    throw ToolException.failed("cannot encode into " + out + ": "
                            + Codec.resultText(code) + " (result code " + code + ")");
                }
                size = sizeOf(out);
            }
        }
        ctx.report(out, image.getWidth() + "x" + image.getHeight() + " from " + from + ", "
                + describe(param, SOURCE_FORMATS[source]) + ", " + size + " bytes");
        return 0;
    }

    /** The image in {@code in}: a JPEG through the library, anything else through imageio. */
    static BufferedImage readAny(Context ctx, Path in) throws ToolException {
        byte[] data = Io.read(ctx, in);
        boolean jpegMagic = data.length > 2 && (data[0] & 0xFF) == 0xFF && (data[1] & 0xFF) == 0xD8;
        if (jpegMagic) {
            if (!CKaImageDecoder.isJpeg(data)) {
                throw ToolException.failed(JpegFrame.whyUnreadable(data, Io.inName(in)));
            }
            try (CKaImageDecoder decoder = new CKaImageDecoder()) {
                return Pixels.toImage(Codec.decode(decoder, data, false));
            }
        }
        return Io.readImage(in, data);
    }

    /** Quality, subsampling and progressive as the encoder applies them to this source. */
    static String describe(int param, int clrFormat) {
        int quality = param & 0xFF;
        String[] names = {"4:2:0", "4:4:4", "4:2:2", "4:2:0", "gray"};
        int sub = (param >> 8) & 0x7;
        String subsampling = clrFormat == KaColorFormat.GRAY8 ? "gray"
                : clrFormat == KaColorFormat.NV21 ? "4:2:0"
                : sub < names.length ? names[sub] : "?";
        return "quality " + (quality == 0 ? 90 : quality) + ", " + subsampling
                + ((param & CKaImageEncoder.PROGRESSIVE) != 0 ? ", progressive" : "");
    }

    private static long sizeOf(Path file) {
        try {
            return Files.size(file);
        } catch (java.io.IOException e) {
            return -1;
        }
    }
}
