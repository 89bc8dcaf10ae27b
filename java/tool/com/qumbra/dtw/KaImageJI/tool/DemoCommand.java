package com.qumbra.dtw.KaImageJI.tool;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.CKaImageDataTransformer;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.CKaImageJPEGTransformer;
import com.qumbra.dtw.KaImageJI.CKaImageVersion;
import com.qumbra.dtw.KaImageJI.CKaJpegHead;
import com.qumbra.dtw.KaImageJI.KaColorFormat;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * Walks a photo through every class of the API, writing what each step made into a folder and
 * a contact sheet of all of it; with --verbose, shows the bridge's log lines under the step that
 * wrote them.
 */
final class DemoCommand extends Command {
    static final String SAMPLE = "sample-photo.jpg";
    static final String DEFAULT_OUT = "out/demo";
    static final String SHEET = "contact-sheet.png";

    /** One step's work; may throw for a one-line failure. */
    private interface Body {
        void run() throws ToolException;
    }

    private Context mCtx;
    private Path mDir;
    private boolean mVerbose;
    private final List<String[]> mWritten = new ArrayList<>();
    private final List<ContactSheet.Tile> mTiles = new ArrayList<>();
    private int mStep;
    private int mFailed;

    private byte[] mPhoto;
    private Bitmap mPreview;

    @Override
    String name() {
        return "demo";
    }

    @Override
    String summary() {
        return "walk a photo (default: the embedded sample) through the whole API";
    }

    @Override
    String help() {
        return "usage: kaimage-tool demo [--verbose] [--out folder] [photo.jpg | -]\n\n"
                + "Runs a photo through every class of the API and writes into the folder\n"
                + "(default " + DEFAULT_OUT + "): the decoded image and the scaled-down preview as\n"
                + "PNG, a re-encoded JPEG carrying the original's EXIF, a losslessly rotated and\n"
                + "an orientation-normalised JPEG, the extracted EXIF thumbnail, a copy with a\n"
                + "new thumbnail made from the preview, and an NV21 frame and its mirror as PNG;\n"
                + "then " + SHEET + ", one labelled picture of all of them. Prints the version\n"
                + "numbers, the header facts and what each step made.\n\n"
                + "Without photo.jpg it uses the sample photo embedded in the tool (1024x768\n"
                + "stored, EXIF Orientation 6, with an EXIF thumbnail; made by\n"
                + "tools/make-sample-photo.sh); - reads the photo from stdin.\n\n"
                + "  --out folder  where the files go (created when missing)\n"
                + "  --verbose     under each step, the lines the bridge wrote to the Android log\n";
    }

    @Override
    String[] flags() {
        return new String[] {"verbose"};
    }

    @Override
    String[] valued() {
        return new String[] {"out"};
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(0, 1, "photo");
        mCtx = ctx;
        mVerbose = args.flag("verbose") || args.flag("trace");
        String source;
        if (pos.isEmpty()) {
            mPhoto = sample();
            source = "the embedded sample photo (" + SAMPLE + ", made by tools/make-sample-photo.sh)";
        } else {
            mPhoto = Io.readJpeg(ctx, Paths.get(pos.get(0)));
            source = Io.inName(Paths.get(pos.get(0)));
        }
        mDir = Paths.get(args.value("out", DEFAULT_OUT)).toAbsolutePath().normalize();
        try {
            Files.createDirectories(mDir);
        } catch (IOException e) {
            throw ToolException.failed("cannot create folder " + mDir + ": " + e.getMessage());
        }
        BridgeLog.drain();
        if (BridgeLog.problem() != null) {
            ctx.out.println("note: " + BridgeLog.problem());
        }
        ctx.out.println("KaImage demo: " + source);
        ctx.out.println("output folder: " + mDir);

        step("Version numbers (CKaImageVersion)", this::version);
        step("Header facts (CKaImageDecoder.isJpeg, decodeHead, scaledHead; CKaJpegHead)",
                this::facts);
        step("Full-size decode into a bitmap (CKaImageDecoder.decode)", this::decodeFull);
        step("Scaled-down decode into a bitmap (CKaImageDecoder.decodeScaled)",
                this::decodeScaled);
        step("Re-encode, carrying the original's EXIF (CKaImageEncoder.encode;"
                + " CKaJpegHead.replaceExif)", this::reencode);
        step("Lossless rotation (CKaImageJPEGTransformer.transform ROTATE_90)", this::rotate);
        step("Orientation normalised (CKaImageJPEGTransformer.normalizeOrientation)",
                this::orient);
        step("EXIF thumbnail extracted (CKaJpegHead.getExifThumbnail)", this::thumbnail);
        step("New thumbnail made from the preview (CKaJpegHead.replaceExifThumbnail)",
                this::newThumbnail);
        step("NV21 frame mirrored left-right (CKaImageDataTransformer.mirror)", this::mirror);

        step("Contact sheet of every output (javax.imageio)", this::contactSheet);

        ctx.out.println();
        ctx.out.println("wrote " + mWritten.size() + " files into " + mDir + ":");
        for (String[] w : mWritten) {
            ctx.out.println(String.format("  %-22s %s", w[0], w[1]));
        }
        if (mFailed > 0) {
            ctx.err.println(ctx.prog + " demo: " + mFailed + " of " + mStep + " steps failed");
            return ToolException.FAILED;
        }
        return 0;
    }

    static byte[] sample() throws ToolException {
        try (InputStream in = DemoCommand.class.getResourceAsStream(SAMPLE)) {
            if (in == null) {
                throw ToolException.failed("the sample photo is missing from the tool's jar");
            }
            return in.readAllBytes();
        } catch (IOException e) {
            throw ToolException.failed("cannot read the sample photo: " + e.getMessage());
        }
    }

    private void step(String title, Body body) {
        mStep++;
        mCtx.out.println();
        mCtx.out.println("== " + mStep + ". " + title);
        try {
            body.run();
        } catch (ToolException e) {
            fail(e.getMessage());
        } catch (RuntimeException | OutOfMemoryError | LinkageError e) {
            fail(KaImageTool.describe(e));
        }
        for (BridgeLog.Line line : BridgeLog.drain()) {
            if (mVerbose) {
                mCtx.out.println("   log " + line);
            }
        }
        mCtx.out.flush();
    }

    private void fail(String message) {
        mFailed++;
        mCtx.out.println("   FAILED: " + message);
    }

    private void say(String line) {
        mCtx.out.println("   " + line);
    }

    /** Writes a JPEG output; {@code caption} labels it on the contact sheet. */
    private void write(String name, byte[] data, String what, String caption)
            throws ToolException {
        Io.write(mCtx, mDir.resolve(name), data);
        mWritten.add(new String[] {name, what});
        say("wrote " + name + " (" + data.length + " bytes)");
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            CKaImageHead size = Codec.head(decoder, data);
            // Scaled down only when large: a small picture would shrink below its tile.
            boolean large = Math.max(size.w, size.h) > 2 * ContactSheet.TILE;
            Bitmap picture = Codec.decode(decoder, data, large);
            mTiles.add(new ContactSheet.Tile(Pixels.toImage(picture), name,
                    size + ", " + caption));
        }
    }

    private void writePng(String name, BufferedImage image, String what, String caption)
            throws ToolException {
        Io.writeImage(mCtx, mDir.resolve(name), image);
        mWritten.add(new String[] {name, what});
        mTiles.add(new ContactSheet.Tile(image, name,
                image.getWidth() + "x" + image.getHeight() + ", " + caption));
    }

    private void writePng(String name, Bitmap bitmap, String what, String caption)
            throws ToolException {
        writePng(name, Pixels.toImage(bitmap), what, caption);
        say("wrote " + name + " (" + bitmap.getWidth() + "x" + bitmap.getHeight() + ")");
    }

    private void contactSheet() throws ToolException {
        if (mTiles.isEmpty()) {
            throw ToolException.failed("no output to show");
        }
        ContactSheet sheet = ContactSheet.draw("KaImage demo: " + mTiles.size()
                + " outputs, pixels as stored", mTiles);
        Io.writeImage(mCtx, mDir.resolve(SHEET), sheet.image);
        mWritten.add(new String[] {SHEET, "every output above, labelled"});
        say("wrote " + SHEET + " (" + sheet.image.getWidth() + "x" + sheet.image.getHeight()
                + ", " + mTiles.size() + " pictures" + (sheet.unlabelled == null ? ""
                : "; " + sheet.unlabelled) + ")");
    }

    private void version() {
        CKaImageVersion v = new CKaImageVersion();
        say("version " + v + ": frameworkVersion " + v.frameworkVersion + ", trunk_LvAPI "
                + v.trunk_LvAPI + ", branch_LvAPI " + v.branch_LvAPI + ", trunk_iterator "
                + v.trunk_iterator + ", branch_iterator " + v.branch_iterator);
    }

    private void facts() throws ToolException {
        write("photo.jpg", mPhoto, "the input photo", "the input");
        say("JPEG: " + (CKaImageDecoder.isJpeg(mPhoto) ? "yes" : "no"));
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            Codec.Facts f = Codec.facts(decoder, mPhoto);
            say("size: " + f.size);
            say("scaled size: " + (f.scaled == null ? "-" : f.scaled.toString()));
            say("EXIF present: " + (f.exif ? "yes" : "no"));
            say("thumbnail: " + (f.thumbnailBytes == 0 ? "none"
                    : (f.thumbnailSize == null ? "?" : f.thumbnailSize.toString()) + ", "
                            + f.thumbnailBytes + " bytes"));
            say("orientation: " + (f.orientation == 0 ? "-" : Integer.toString(f.orientation))
                    + " (" + Codec.describeOrientation(f.orientation) + ")");
        }
    }

    private void decodeFull() throws ToolException {
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            Bitmap bitmap = Codec.decode(decoder, mPhoto, false);
            writePng("decoded.png", bitmap, "full-size decode, pixels as stored",
                    "full-size decode");
        }
    }

    private void decodeScaled() throws ToolException {
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            mPreview = Codec.decode(decoder, mPhoto, true);
            writePng("preview.png", mPreview, "scaled-down decode", "scaled decode");
        }
    }

    private void reencode() throws ToolException {
        Bitmap bitmap;
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            bitmap = Codec.decode(decoder, mPhoto, false);
        }
        byte[] jpeg;
        try (CKaImageEncoder encoder = new CKaImageEncoder()) {
            jpeg = encoder.encode(bitmap, 85);
        }
        if (jpeg == null || jpeg.length == 0) {
            throw ToolException.failed("the encoder refused the bitmap");
        }
        say("encoded " + bitmap.getWidth() + "x" + bitmap.getHeight() + " at quality 85: "
                + jpeg.length + " bytes, no EXIF");
        byte[] result = jpeg;
        try (CKaJpegHead original = Codec.openHead(mPhoto, CKaJpegHead.READ_HEADERS_ONLY);
                CKaJpegHead copy = Codec.openHead(jpeg, CKaJpegHead.READ_WHOLE_FILE)) {
            if (!hasExif(original)) {
                say("the photo has no EXIF block: nothing to copy");
            } else {
                result = ExifCommand.copyExif(original, copy, Paths.get("the photo"));
                say("EXIF copied: orientation " + Codec.orientation(result) + ", thumbnail "
                        + copy.getExifThumbnail().length + " bytes");
            }
        }
        write("reencoded.jpg", result, "re-encoded, with the original's EXIF",
                "re-encoded, EXIF kept");
    }

    private static boolean hasExif(CKaJpegHead head) {
        try (CKaJpegHead.Exif exif = head.getExif()) {
            return exif != null;
        }
    }

    private void rotate() throws ToolException {
        byte[] rotated;
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            rotated = transformer.transform(mPhoto, CKaImageJPEGTransformer.ROTATE_90);
        }
        if (rotated == null) {
            throw ToolException.failed("the transform failed");
        }
        say("stored pixels turned 90 clockwise: " + RotateCommand.sizes(mPhoto, rotated));
        write("rotated-90.jpg", rotated, "stored pixels turned 90 clockwise, losslessly",
                "turned 90, lossless");
    }

    private void orient() throws ToolException {
        byte[] upright;
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            upright = transformer.normalizeOrientation(mPhoto);
        }
        if (upright == null) {
            throw ToolException.failed("the transform failed");
        }
        say("orientation " + Codec.orientation(mPhoto) + " -> " + Codec.orientation(upright)
                + ", " + RotateCommand.sizes(mPhoto, upright));
        write("upright.jpg", upright, "turned as EXIF Orientation says, tag now 1",
                "made upright");
    }

    private void thumbnail() throws ToolException {
        byte[] thumbnail;
        try (CKaJpegHead head = Codec.openHead(mPhoto, CKaJpegHead.READ_HEADERS_ONLY)) {
            thumbnail = head.getExifThumbnail();
        }
        if (thumbnail.length == 0) {
            say("the photo has no EXIF thumbnail");
            return;
        }
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            CKaImageHead size = decoder.decodeHead(thumbnail);
            say("thumbnail " + (size == null ? "?" : size.toString()));
        }
        write("thumbnail.jpg", thumbnail, "the EXIF thumbnail", "EXIF thumbnail");
    }

    private void newThumbnail() throws ToolException {
        if (mPreview == null) {
            throw ToolException.failed("needs the preview of step 4");
        }
        byte[] thumbnail = ExifCommand.thumbnailOf(mPreview);
        say("thumbnail made from the " + mPreview.getWidth() + "x" + mPreview.getHeight()
                + " preview: " + thumbnail.length + " bytes");
        byte[] result = ExifCommand.withThumbnail(mPhoto, thumbnail, Paths.get("the photo"));
        write("new-thumbnail.jpg", result, "the photo with a new EXIF thumbnail",
                "new EXIF thumbnail");
    }

    private void mirror() throws ToolException {
        if (mPreview == null) {
            throw ToolException.failed("needs the preview of step 4");
        }
        int w = mPreview.getWidth();
        int h = mPreview.getHeight();
        byte[] frame = Pixels.pack(Pixels.toImage(mPreview), KaColorFormat.NV21);
        say("NV21 frame of the preview: " + w + "x" + h + ", " + frame.length + " bytes");
        byte[] mirrored;
        try (CKaImageDataTransformer transformer = new CKaImageDataTransformer()) {
            mirrored = transformer.mirror(frame, w, h, CKaImageDataTransformer.MIRROR_LEFT_RIGHT);
        }
        if (mirrored == null) {
            throw ToolException.failed("the mirror failed");
        }
        writePng("frame.png", Pixels.fromNv21(frame, w, h), "the NV21 frame, as a picture",
                "NV21 frame");
        writePng("frame-mirrored.png", Pixels.fromNv21(mirrored, w, h),
                "the NV21 frame mirrored left-right", "NV21, mirrored");
        say("wrote frame.png and frame-mirrored.png (" + w + "x" + h + ")");
    }
}
