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
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * Walks a photo through every class of the API, writing what each step made into a folder
 * and showing the bridge's log lines under the step that wrote them.
 */
final class DemoCommand extends Command {
    static final String SAMPLE = "sample-photo.jpg";
    static final String DEFAULT_OUT = "out/demo";

    /** One step's work; may throw for a one-line failure. */
    private interface Body {
        void run() throws ToolException;
    }

    private Context mCtx;
    private Path mDir;
    private final List<String[]> mWritten = new ArrayList<>();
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
        return "usage: kaimage-tool demo [--out folder] [photo.jpg]\n\n"
                + "Runs a photo through every class of the API and writes into the folder\n"
                + "(default " + DEFAULT_OUT + "): the decoded image and the scaled-down preview as\n"
                + "PNG, a re-encoded JPEG carrying the original's EXIF, a losslessly rotated and\n"
                + "an orientation-normalised JPEG, the extracted EXIF thumbnail, a copy with a\n"
                + "new thumbnail made from the preview, and an NV21 frame and its mirror as PNG.\n"
                + "Prints the header facts, the version numbers and, under each step, the lines\n"
                + "the bridge wrote to the Android log.\n\n"
                + "Without photo.jpg it uses the sample photo embedded in the tool (1024x768\n"
                + "stored, EXIF Orientation 6, with an EXIF thumbnail; made by\n"
                + "tools/make-sample-photo.sh).\n\n"
                + "  --out folder  where the files go (created when missing)\n";
    }

    @Override
    String[] valued() {
        return new String[] {"out"};
    }

    @Override
    int run(Args args, Context ctx) throws ToolException {
        List<String> pos = args.positional(0, 1, "photo");
        mCtx = ctx;
        String source;
        if (pos.isEmpty()) {
            mPhoto = sample();
            source = "the embedded sample photo (" + SAMPLE + ", made by tools/make-sample-photo.sh)";
        } else {
            mPhoto = Io.readJpeg(Paths.get(pos.get(0)));
            source = pos.get(0);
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
            mCtx.out.println("   log " + line);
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

    private void write(String name, byte[] data, String what) throws ToolException {
        Io.write(mDir.resolve(name), data);
        mWritten.add(new String[] {name, what});
        say("wrote " + name + " (" + data.length + " bytes)");
    }

    private void writePng(String name, Bitmap bitmap, String what) throws ToolException {
        Io.writeImage(mDir.resolve(name), Pixels.toImage(bitmap));
        mWritten.add(new String[] {name, what});
        say("wrote " + name + " (" + bitmap.getWidth() + "x" + bitmap.getHeight() + ")");
    }

    private void version() {
        CKaImageVersion v = new CKaImageVersion();
        say("version " + v + ": frameworkVersion " + v.frameworkVersion + ", trunk_LvAPI "
                + v.trunk_LvAPI + ", branch_LvAPI " + v.branch_LvAPI + ", trunk_iterator "
                + v.trunk_iterator + ", branch_iterator " + v.branch_iterator);
    }

    private void facts() throws ToolException {
        write("photo.jpg", mPhoto, "the input photo");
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
                    + " (" + ExifOrientation.describe(f.orientation) + ")");
        }
    }

    private void decodeFull() throws ToolException {
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            Bitmap bitmap = Codec.decode(decoder, mPhoto, false);
            writePng("decoded.png", bitmap, "full-size decode, pixels as stored");
        }
    }

    private void decodeScaled() throws ToolException {
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            mPreview = Codec.decode(decoder, mPhoto, true);
            writePng("preview.png", mPreview, "scaled-down decode");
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
                say("EXIF copied: orientation " + ExifOrientation.read(result) + ", thumbnail "
                        + copy.getExifThumbnail().length + " bytes");
            }
        }
        write("reencoded.jpg", result, "re-encoded, with the original's EXIF");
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
        write("rotated-90.jpg", rotated, "stored pixels turned 90 clockwise, losslessly");
    }

    private void orient() throws ToolException {
        byte[] upright;
        try (CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            upright = transformer.normalizeOrientation(mPhoto);
        }
        if (upright == null) {
            throw ToolException.failed("the transform failed");
        }
        say("orientation " + ExifOrientation.read(mPhoto) + " -> " + ExifOrientation.read(upright)
                + ", " + RotateCommand.sizes(mPhoto, upright));
        write("upright.jpg", upright, "turned as EXIF Orientation says, tag now 1");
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
        write("thumbnail.jpg", thumbnail, "the EXIF thumbnail");
    }

    private void newThumbnail() throws ToolException {
        if (mPreview == null) {
            throw ToolException.failed("needs the preview of step 4");
        }
        byte[] thumbnail = ExifCommand.thumbnailOf(mPreview);
        say("thumbnail made from the " + mPreview.getWidth() + "x" + mPreview.getHeight()
                + " preview: " + thumbnail.length + " bytes");
        byte[] result = ExifCommand.withThumbnail(mPhoto, thumbnail, Paths.get("the photo"));
        write("new-thumbnail.jpg", result, "the photo with a new EXIF thumbnail");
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
        Io.writeImage(mDir.resolve("frame.png"), Pixels.fromNv21(frame, w, h));
        mWritten.add(new String[] {"frame.png", "the NV21 frame, as a picture"});
        Io.writeImage(mDir.resolve("frame-mirrored.png"), Pixels.fromNv21(mirrored, w, h));
        mWritten.add(new String[] {"frame-mirrored.png", "the NV21 frame mirrored left-right"});
        say("wrote frame.png and frame-mirrored.png (" + w + "x" + h + ")");
    }
}
