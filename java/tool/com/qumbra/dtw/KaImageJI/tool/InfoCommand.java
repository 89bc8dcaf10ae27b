package com.qumbra.dtw.KaImageJI.tool;

import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/** Header facts of a JPEG, or of every JPEG in a folder. */
final class InfoCommand extends Command {
    @Override
    String name() {
        return "info";
    }

    @Override
    String summary() {
        return "size, scaled size, EXIF, thumbnail and orientation of a JPEG or a folder";
    }

    @Override
    String help() {
        return "usage: kaimage-tool info <file.jpg | folder | ->\n\n"
                + "Prints one line a JPEG: full size, the size of the scaled-down decode (the\n"
                + "largest of 1/2, 3/8, 1/4, 1/8 that fits 1024x1024), whether it has EXIF, its\n"
                + "EXIF thumbnail's size and its EXIF Orientation. Given a folder, does so for\n"
                + "every *.jpg and *.jpeg in it with a progress line n/total, reports the files\n"
                + "that failed and goes on; exits 1 if any failed. - reads the JPEG from stdin.\n";
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        Path in = Paths.get(args.positional(1, 1, "the JPEG file or folder").get(0));
        Io.requireExists(in);
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            if (!Io.isStdio(in) && Files.isDirectory(in)) {
                return Batch.run(in, ctx, name(), file -> describe(ctx, decoder, file));
            }
            ctx.out.println(Io.inName(in) + ": " + describe(ctx, decoder, in));
            return 0;
        }
    }

    private static String describe(Context ctx, CKaImageDecoder decoder, Path file)
            throws ToolException {
        return Codec.facts(decoder, Io.readJpeg(ctx, file)).summary();
    }
}
