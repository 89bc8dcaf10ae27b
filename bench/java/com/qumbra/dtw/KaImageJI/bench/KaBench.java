package com.qumbra.dtw.KaImageJI.bench;

import static com.qumbra.dtw.KaImageJI.bench.Measure.side;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.CKaImageDataTransformer;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.CKaImageJPEGTransformer;
import com.qumbra.dtw.KaImageJI.KaCameraFrames;
import com.qumbra.dtw.KaImageJI.KaColorFormat;
import com.qumbra.dtw.KaImageJI.KaDecodeOptions;
import com.qumbra.dtw.KaImageJI.KaImageInfo;
import com.qumbra.dtw.KaImageJI.KaEncodeOptions;
import com.qumbra.dtw.KaImageJI.KaMirrorDirection;
import com.qumbra.dtw.KaImageJI.KaYuvPlane;
import com.qumbra.dtw.KaImageJI.KaImageLimits;
import com.qumbra.dtw.KaImageJI.bench.Measure.Side;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;
import javax.imageio.stream.MemoryCacheImageOutputStream;
import org.libjpegturbo.turbojpeg.TJ;
import org.libjpegturbo.turbojpeg.TJDecompressor;
import org.libjpegturbo.turbojpeg.TJTransform;

/**
 * The benchmark harness: {@code KaBench <input dir> <harness>...}. Each harness compares the
 * bridge with its counterparts in this one process and prints rows for run.sh to put in a table:
 * {@code T1|...} for the main table, {@code T2|...} for the pinning costs, {@code NOTE ...} for
 * what a reader of the figures should know.
 */
public final class KaBench {
    private static final int QUALITY = 90;
    private static final int FRAME_W = 1920;
    private static final int FRAME_H = 1080;
    private static final int MEMORY_DECODES = 1000;

    /** A harness and the main-table rows it owes, so that a failure still prints them. */
    private interface Harness {
        void run(Inputs in) throws Exception;
    }

    private static final Map<String, Harness> HARNESSES = new LinkedHashMap<>();
    private static final Map<String, List<String>> ROWS = new LinkedHashMap<>();

    static {
        add("decode-bitmap", KaBench::decodeBitmap, "decode into a Bitmap");
        add("decode-bytes", KaBench::decodeBytes, "decode into a byte array");
        add("decode-imageio", KaBench::decodeImageio, "decode, against javax.imageio");
        add("decode-scaled", KaBench::decodeScaled, "scaled-down decode");
        add("decode-new-bitmap", KaBench::decodeNewBitmap,
                "decodeBitmap into a new Bitmap, against decode into a reused one",
                "decodeBitmap at 1/2, against native scaled decode",
                "decodeBitmap at 1/4, against native scaled decode",
                "decodeBitmap at 1/8, against native scaled decode");
        add("decode-reused-bitmap", KaBench::decodeReusedBitmap,
                "decodeBitmap into a reused Bitmap (inBitmap), against native",
                "decodeBitmap to an exact size (1/2 scale, then ARGBScale), against native full");
        add("encode", KaBench::encode, "encode a Bitmap, quality 90",
                "encode a Bitmap, quality 90, against javax.imageio");
        add("rotate", KaBench::rotate, "lossless rotate 90",
                "lossless rotate 90, against decode + rotate + encode");
        add("mirror", KaBench::mirror, "NV21 mirror, 1080p", "NV21 mirror, 1080p, against a Java loop");
        add("camera", KaBench::camera, "NV21 mirror into a reused array, 1080p",
                "NV21 mirror into a reused direct buffer, 1080p",
                "encode YUV_420_888 planes, 1080p, against NV21");
        add("trace", KaBench::trace, "a traced call on a 1 KB array");
        add("pinning", KaBench::pinning);
        add("memory", KaBench::memory, "memory: 1,000 decodes of the 12 MP image");
        // The parallel paths: their own table (P1 rows), in docs/benchmarks.md.
        add("decode-parallel", in -> ParallelBench.decode(in.dir));
        add("encode-parallel", in -> ParallelBench.encode(in.dir));
        add("guard", KaBench::guard, "the guard of a native handle, uncontended, a call");
        add("forgotten", in -> ForgottenBench.run(in.dir));
        add("memory-peaks", KaBench::memoryPeaks,
                "memory: decompression bombs through decodeScaled, decodeToRgb, transform(ROTATE_90)",
                "memory: 12 and 48 MP photos through the same, under the default budget");
    }

    private KaBench() {}

    private static void add(String name, Harness harness, String... rows) {
        HARNESSES.put(name, harness);
        ROWS.put(name, Arrays.asList(rows));
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 1 && args[0].equals("--list")) {
            System.out.println(String.join(" ", HARNESSES.keySet()));
            return;
        }
        if (args.length < 1) {
            System.err.println("usage: KaBench --list | <input dir> [harness...]; harnesses: "
                    + String.join(" ", HARNESSES.keySet()));
            System.exit(2);
        }
        NativeRef.installNullLogger();
        Inputs in = Inputs.load(Paths.get(args[0]));
        List<String> names = args.length > 1 ? Arrays.asList(args).subList(1, args.length)
                : List.copyOf(HARNESSES.keySet());
        for (String name : names) {
            Harness h = HARNESSES.get(name);
            if (h == null) {
                System.err.println("KaBench: no harness " + name);
                System.exit(2);
            }
            try {
                h.run(in);
            } catch (Throwable t) {
                // A piece that has not landed, or a side that fails: the row says so.
                String why = t.getClass().getSimpleName()
                        + (t.getMessage() == null ? "" : ": " + t.getMessage());
                for (String row : ROWS.get(name)) {
                    t1(row, "n/a", "n/a", "n/a", "", "not measured (" + why + ")");
                }
                System.out.println("NOTE " + name + ": " + why);
            }
        }
    }

    // --- the harnesses -----------------------------------------------------------------

    private static void decodeBitmap(Inputs in) throws Exception {
        try (CKaImageDecoder dec = new CKaImageDecoder()) {
            Bitmap bitmap = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
            ByteBuffer dst = ByteBuffer.allocateDirect(in.width * in.height * 4);
            require(dec.decode(in.jpeg, bitmap), "the bridge's decode into a Bitmap failed");
            require(NativeRef.decode(in.ref, dst, TJ.PF_RGBA), "native decode failed");
            checkSame("decode into a Bitmap", pixels(bitmap), dst);
            Side bridge = side("CKaImageDecoder.decode", () -> dec.decode(in.jpeg, bitmap));
            Side nat = side("libjpeg-turbo, native", () -> NativeRef.decode(in.ref, dst, TJ.PF_RGBA));
            Measure.run(4, bridge, nat);
            goal("decode into a Bitmap", bridge, nat, 0.95,
                    "≥ 0.95 × native");
        }
    }

    private static void decodeBytes(Inputs in) throws Exception {
        try (CKaImageDecoder dec = new CKaImageDecoder();
                TJDecompressor tjd = new TJDecompressor()) {
            byte[] ours = dec.decodeToRgb(in.jpeg);
            require(ours != null, "the bridge's decode into a byte array failed");
            tjd.setSourceImage(in.jpeg, in.jpeg.length);
            byte[] theirs = tjd.decompress(in.width, 0, in.height, TJ.PF_RGB, 0);
            checkSame("decode into a byte array", ByteBuffer.wrap(ours), ByteBuffer.wrap(theirs));
            Side bridge = side("CKaImageDecoder.decodeToRgb", () -> dec.decodeToRgb(in.jpeg));
            Side tj = side("TurboJPEG Java API", () -> {
                tjd.setSourceImage(in.jpeg, in.jpeg.length);
                return tjd.decompress(in.width, 0, in.height, TJ.PF_RGB, 0);
            });
            Measure.run(4, bridge, tj);
            goal("decode into a byte array", bridge, tj, 1.0,
                    "≥ 1.0 × TurboJPEG-Java");
        }
    }

    private static void decodeImageio(Inputs in) throws Exception {
        ImageIO.setUseCache(false);
        try (CKaImageDecoder dec = new CKaImageDecoder()) {
            Bitmap bitmap = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
            require(dec.decode(in.jpeg, bitmap), "the bridge's decode into a Bitmap failed");
            require(ImageIO.read(new ByteArrayInputStream(in.jpeg)) != null, "imageio failed");
            Side bridge = side("CKaImageDecoder.decode", () -> dec.decode(in.jpeg, bitmap));
            Side io = side("ImageIO.read",
                    () -> ImageIO.read(new ByteArrayInputStream(in.jpeg)));
            Measure.run(5, bridge, io);
            goal("decode, against javax.imageio", bridge, io, 2.5,
                    "≥ 2.5 × faster");
        }
    }

    private static void decodeScaled(Inputs in) throws Exception {
        try (CKaImageDecoder dec = new CKaImageDecoder()) {
            CKaImageHead head = dec.scaledHead(in.jpeg);
            require(head != null, "the bridge's scaled head failed");
            Bitmap small = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
            Bitmap full = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
            require(dec.decodeScaled(in.jpeg, small), "the bridge's scaled decode failed");
            require(dec.decode(in.jpeg, full), "the bridge's decode failed");
            ByteBuffer dst = ByteBuffer.allocateDirect(in.width * in.height * 4);
            require(NativeRef.decodeAt(in.ref, dst, TJ.PF_RGBA, head.w, head.h),
                    "native scaled decode failed");
            checkSame("scaled-down decode", pixels(small), dst.limit(head.w * head.h * 4));
            Side scaled = side("decodeScaled " + head, () -> dec.decodeScaled(in.jpeg, small));
            Side whole = side("decode, full size", () -> dec.decode(in.jpeg, full));
            Measure.run(4, scaled, whole);
            goal("scaled-down decode (" + factor(head.w, in.width) + ": " + head + ")", scaled,
                    whole, 3.0, "≥ 3 × faster");
            // The same two decodes natively: the most the DCT scaler gives on this image.
            ByteBuffer full4 = ByteBuffer.allocateDirect(in.width * in.height * 4);
            Side natScaled = side("native decode at " + head,
                    () -> NativeRef.decodeAt(in.ref, dst, TJ.PF_RGBA, head.w, head.h));
            Side natFull = side("native decode, full size",
                    () -> NativeRef.decode(in.ref, full4, TJ.PF_RGBA));
            Measure.run(3, natScaled, natFull);
            t2("scaled-down decode natively, against full size natively", natScaled, natFull,
                    String.format("%.2f × faster: libjpeg-turbo's own bound here",
                            natFull.median / natScaled.median));
        }
    }

    // The Android-style API: a new Bitmap per call, as BitmapFactory gives, and its DCT scales
    // against libjpeg-turbo's own scaled decode into held memory.
    private static void decodeNewBitmap(Inputs in) throws Exception {
        try (CKaImageDecoder dec = new CKaImageDecoder()) {
            Bitmap reused = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
            require(dec.decode(in.jpeg, reused), "the bridge's decode into a Bitmap failed");
            Bitmap fresh = dec.decodeBitmap(in.jpeg);
            checkSame("decodeBitmap into a new Bitmap", pixels(fresh), pixels(reused));
            fresh.recycle();
            Side made = side("decodeBitmap, new Bitmap", () -> dec.decodeBitmap(in.jpeg));
            Side reuse = side("decode, reused Bitmap", () -> dec.decode(in.jpeg, reused));
            Measure.run(4, made, reuse);
            goal("decodeBitmap into a new Bitmap, against decode into a reused one", made, reuse,
                    Double.NaN, "report (the cost of a new Bitmap)");
            Side alloc = side("Bitmap.createBitmap " + in.width + "x" + in.height,
                    () -> Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888));
            Measure.run(2, alloc);
            t2("decodeBitmap over decode into a reused Bitmap", made, reuse, delta(made, reuse)
                    + ": the plan, a new Bitmap (createBitmap alone: "
                    + Measure.format(alloc.median) + ", zeroed direct memory) and the"
                    + " collector's work on the old ones");

            ByteBuffer dst = ByteBuffer.allocateDirect(in.width * in.height * 4);
            for (int n : new int[] {2, 4, 8}) {
                KaImageInfo info = dec.readInfo(in.jpeg, new KaDecodeOptions().setSampleSize(n));
                int w = info.getWidth();
                int h = info.getHeight();
                Bitmap ours = dec.decodeBitmap(in.jpeg, n);
                require(NativeRef.decodeAt(in.ref, dst, TJ.PF_RGBA, w, h),
                        "native decode at 1/" + n + " failed");
                checkSame("decodeBitmap at 1/" + n, pixels(ours),
                        dst.duplicate().limit(w * h * 4));
                ours.recycle();
                Side bridge = side("decodeBitmap(jpeg, " + n + ")",
                        () -> dec.decodeBitmap(in.jpeg, n));
                Side nat = side("libjpeg-turbo at " + w + "x" + h + ", native",
                        () -> NativeRef.decodeAt(in.ref, dst, TJ.PF_RGBA, w, h));
                Side bitmap = side("Bitmap.createBitmap " + w + "x" + h,
                        () -> Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888));
                KaDecodeOptions options = new KaDecodeOptions().setSampleSize(n);
                Side plan = side("readInfo", () -> dec.readInfo(in.jpeg, options));
                Measure.run(3, bridge, nat, bitmap, plan);
                goal("decodeBitmap at 1/" + n + " (" + w + "x" + h
                        + "), against native scaled decode", bridge, nat, 0.95,
                        "≥ 0.95 × native");
                t2("decodeBitmap at 1/" + n + " over native into held memory", bridge, nat,
                        delta(bridge, nat) + "; a new Bitmap of the size alone: "
                                + Measure.format(bitmap.median) + ", readInfo alone: "
                                + Measure.format(plan.median));
            }
        }
    }

    // decodeBitmap with an inBitmap: no new Bitmap, the plan and the decode into the caller's,
    // against libjpeg-turbo into held memory. And an exact size: the scaled decode and libyuv's
    // ARGBScale, against the full native decode the caller would otherwise scale from.
    private static void decodeReusedBitmap(Inputs in) throws Exception {
        try (CKaImageDecoder dec = new CKaImageDecoder()) {
            Bitmap reused = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
            KaDecodeOptions options = new KaDecodeOptions().setInBitmap(reused);
            ByteBuffer dst = ByteBuffer.allocateDirect(in.width * in.height * 4);
            require(dec.decodeBitmap(in.jpeg, options) == reused, "inBitmap not used");
            require(NativeRef.decode(in.ref, dst, TJ.PF_RGBA), "native decode failed");
            checkSame("decodeBitmap into a reused Bitmap", pixels(reused), dst);
            Side bridge = side("decodeBitmap, inBitmap", () -> dec.decodeBitmap(in.jpeg, options));
            Side nat = side("libjpeg-turbo, native", () -> NativeRef.decode(in.ref, dst, TJ.PF_RGBA));
            Measure.run(4, bridge, nat);
            goal("decodeBitmap into a reused Bitmap (inBitmap), against native", bridge, nat, 0.98,
                    "≥ 0.98 × native");

            int w = in.width / 2 - 100, h = in.height / 2 - 100;
            KaDecodeOptions exact = new KaDecodeOptions().setOutputSize(w, h).setInBitmap(
                    Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888));
            Side sized = side("decodeBitmap, " + w + "x" + h, () -> dec.decodeBitmap(in.jpeg, exact));
            Measure.run(4, sized, nat);
            goal("decodeBitmap to an exact size (1/2 scale, then ARGBScale), against native full",
                    sized, nat, Double.NaN, "report (native full decode, not yet scaled)");
        }
    }

    private static void encode(Inputs in) throws Exception {
        // The pixels come from the native decoder, so this runs without the bridge's decoder.
        ByteBuffer rgba = ByteBuffer.allocateDirect(in.width * in.height * 4);
        require(NativeRef.decode(in.ref, rgba, TJ.PF_RGBA), "native decode failed");
        Bitmap bitmap = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
        bitmap.copyPixelsFromBuffer(rgba.duplicate());
        BufferedImage image = bgrImage(rgba, in.width, in.height);
        ImageWriter writer = ImageIO.getImageWritersByFormatName("jpeg").next();
        ImageWriteParam param = writer.getDefaultWriteParam();
        param.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
        param.setCompressionQuality(QUALITY / 100f);
        try (CKaImageEncoder enc = new CKaImageEncoder()) {
            byte[] ours = enc.encode(bitmap, QUALITY);
            require(ours != null, "the bridge's encode of a Bitmap failed");
            int nativeSize = NativeRef.encodeRgba(in.ref, rgba, in.width, in.height, QUALITY);
            require(nativeSize > 0, "native encode failed");
            byte[] io = imageioEncode(writer, param, image);
            System.out.printf("NOTE encode: JPEG sizes, bridge %d, native %d, imageio %d bytes%n",
                    ours.length, nativeSize, io.length);
            Side bridge = side("CKaImageEncoder.encode", () -> enc.encode(bitmap, QUALITY));
            Side nat = side("libjpeg-turbo, native",
                    () -> NativeRef.encodeRgba(in.ref, rgba, in.width, in.height, QUALITY));
            Side iio = side("ImageIO JPEG writer", () -> imageioEncode(writer, param, image));
            Measure.run(4, bridge, nat);
            goal("encode a Bitmap, quality 90", bridge, nat, 0.95,
                    "≥ 0.95 × native");
            Measure.run(4, bridge, iio);
            goal("encode a Bitmap, quality 90, against javax.imageio", bridge, iio,
                    2.5, "≥ 2.5 × imageio");
            // Where time goes: a fresh worst-case output buffer per call (which
            // the encoder avoids by keeping one), then the JNI side.
            Side fresh = side("native, fresh output buffer per call",
                    () -> NativeRef.encodeRgbaFresh(in.ref, rgba, in.width, in.height, QUALITY));
            Measure.run(4, bridge, nat, fresh);
            t2("encode natively into a fresh worst-case buffer per call (the encoder keeps one)",
                    fresh, nat, delta(fresh, nat) + ": faulting in the pages written");
            t2("encode through the bridge, over native into a held buffer", bridge, nat,
                    delta(bridge, nat) + ": bitmap lock, result array and its copy, trace lines");
        } finally {
            writer.dispose();
        }
    }

    private static void rotate(Inputs in) throws Exception {
        try (CKaImageJPEGTransformer xf = new CKaImageJPEGTransformer()) {
            byte[] ours = xf.transform(in.jpeg, CKaImageJPEGTransformer.ROTATE_90);
            require(ours != null, "the bridge's rotate failed");
            int nativeSize = NativeRef.transform(in.ref, TJTransform.OP_ROT90);
            require(nativeSize > 0, "native transform failed");
            byte[] theirs = NativeRef.lastTransform(in.ref, nativeSize);
            System.out.println("NOTE rotate: output " + (Arrays.equals(ours, theirs)
                    ? "identical to tjTransform's" : "differs from tjTransform's ("
                            + ours.length + " against " + theirs.length + " bytes)"));
            Side bridge = side("CKaImageJPEGTransformer.transform",
                    () -> xf.transform(in.jpeg, CKaImageJPEGTransformer.ROTATE_90));
            Side nat = side("tjTransform, native", () -> NativeRef.transform(in.ref, TJTransform.OP_ROT90));
            Measure.run(5, bridge, nat);
            goal("lossless rotate 90", bridge, nat, 0.95,
                    "≥ 0.95 × native");
            // Where time goes: the library's per-call instance and output buffer,
            // then the JNI side (input pin, result array, its copy, time line).
            Side fresh = side("tjTransform, new instance and buffer per call",
                    () -> NativeRef.transformFresh(in.ref, TJTransform.OP_ROT90));
            Measure.run(4, bridge, nat, fresh);
            t2("rotate natively with a new instance and output buffer per call, as the library does",
                    fresh, nat, delta(fresh, nat));
            t2("rotate through the bridge, over the same natively", bridge, fresh,
                    delta(bridge, fresh) + ": input pin, result array and its copy, log lines");
            Side lossy = lossyRotate(in);
            if (lossy != null) {
                Measure.run(5, bridge, lossy);
            }
            if (lossy == null) {
                t1("lossless rotate 90, against decode + rotate + encode", "n/a", "n/a", "n/a",
                        "report", "not measured (decoder or encoder not available)");
            } else {
                goal("lossless rotate 90, against decode + rotate + encode", bridge, lossy,
                        Double.NaN, "report (the win is losslessness)");
            }
        }
    }

    /** Decode, turn the pixels in Java, encode again: all through the bridge. */
    private static Side lossyRotate(Inputs in) {
        try {
            CKaImageDecoder dec = new CKaImageDecoder();
            CKaImageEncoder enc = new CKaImageEncoder();
            Measure.Op op = () -> {
                byte[] rgb = dec.decodeToRgb(in.jpeg);
                byte[] turned = rotateRgb90(rgb, in.width, in.height);
                return enc.encode(turned, KaColorFormat.RGB888, in.height, in.width, QUALITY);
            };
            require(op.run() != null, "decode + rotate + encode failed");
            return side("decode + rotate + encode", op);
        } catch (Throwable t) {
            System.out.println("NOTE rotate: decode + rotate + encode not measured: " + t);
            return null;
        }
    }

    private static void mirror(Inputs in) throws Exception {
        int size = in.nv21.length;
        ByteBuffer src = ByteBuffer.allocateDirect(size).put(in.nv21);
        ByteBuffer dst = ByteBuffer.allocateDirect(size);
        ByteBuffer libDst = ByteBuffer.allocateDirect(size);
        int dir = CKaImageDataTransformer.MIRROR_LEFT_RIGHT;
        byte[] loop = mirrorLoop(in.nv21, FRAME_W, FRAME_H);
        try (CKaImageDataTransformer dt = new CKaImageDataTransformer()) {
            byte[] ours = dt.mirror(in.nv21, FRAME_W, FRAME_H, dir);
            require(ours != null, "the bridge's mirror failed");
            checkSame("mirror, bridge against the Java loop", ByteBuffer.wrap(ours),
                    ByteBuffer.wrap(loop));
            require(NativeRef.mirror(src, libDst, FRAME_W, FRAME_H, dir) == 0, "library mirror failed");
            checkSame("mirror, library against the Java loop", libDst, ByteBuffer.wrap(loop));
            Side bridge = side("CKaImageDataTransformer.mirror",
                    () -> dt.mirror(in.nv21, FRAME_W, FRAME_H, dir));
            Side copy = side("memcpy, native", () -> {
                NativeRef.copy(src, dst, size);
                return null;
            });
            Side loopSide = side("Java loop", () -> mirrorLoop(in.nv21, FRAME_W, FRAME_H));
            Side library = side("MirrorYUVBuffer, native",
                    () -> NativeRef.mirror(src, libDst, FRAME_W, FRAME_H, dir));
            Measure.run(2, bridge, copy);
            goal("NV21 mirror, 1080p", bridge, copy, 0.5,
                    "≥ 0.5 × memcpy");
            Measure.run(2, bridge, loopSide);
            goal("NV21 mirror, 1080p, against a Java loop", bridge, loopSide,
                    5.0, "≥ 5 × the loop");
            Measure.run(2, bridge, copy, library);
            t2("mirror in the library, called natively (no JNI arrays)", library, copy,
                    String.format("%.2f × memcpy", copy.median / library.median));
            t2("mirror through the bridge, over the library called natively", bridge, library,
                    String.format("+%s a call: pins, copies and the result array",
                            Measure.format(bridge.median - library.median)));
        }
    }

    /**
     * The camera paths: mirroring into memory the caller keeps (nothing allocated a frame), and
     * JPEG from the planes an ImageReader hands out against JPEG from the same frame as NV21.
     */
    private static void camera(Inputs in) throws Exception {
        int size = in.nv21.length;
        int luma = FRAME_W * FRAME_H;
        KaMirrorDirection dir = KaMirrorDirection.LEFT_RIGHT;
        byte[] loop = mirrorLoop(in.nv21, FRAME_W, FRAME_H);
        byte[] reused = new byte[size];
        ByteBuffer src = ByteBuffer.allocateDirect(size).put(in.nv21).clear();
        ByteBuffer dst = ByteBuffer.allocateDirect(size);
        ByteBuffer copyDst = ByteBuffer.allocateDirect(size);
        KaCameraFrames.mirrorNv21(in.nv21, FRAME_W, FRAME_H, dir, reused);
        checkSame("mirror into a reused array, against the Java loop", ByteBuffer.wrap(reused),
                ByteBuffer.wrap(loop));
        KaCameraFrames.mirrorNv21(src, FRAME_W, FRAME_H, dir, dst);
        checkSame("mirror into a direct buffer, against the Java loop", dst,
                ByteBuffer.wrap(loop));
        Side array = side("KaCameraFrames.mirrorNv21(byte[])", () -> {
            KaCameraFrames.mirrorNv21(in.nv21, FRAME_W, FRAME_H, dir, reused);
            return null;
        });
        Side direct = side("KaCameraFrames.mirrorNv21(ByteBuffer)", () -> {
            KaCameraFrames.mirrorNv21(src, FRAME_W, FRAME_H, dir, dst);
            return null;
        });
        Side copy = side("memcpy, native", () -> {
            NativeRef.copy(src, copyDst, size);
            return null;
        });
        Side fresh = side("CKaImageDataTransformer.mirror (new array a frame)", () -> {
            try (CKaImageDataTransformer dt = new CKaImageDataTransformer()) {
                return dt.mirror(in.nv21, FRAME_W, FRAME_H, CKaImageDataTransformer.MIRROR_LEFT_RIGHT);
            }
        });
        Measure.run(2, array, copy);
        goal("NV21 mirror into a reused array, 1080p", array, copy, 0.5, "≥ 0.5 × memcpy");
        Measure.run(2, direct, copy);
        goal("NV21 mirror into a reused direct buffer, 1080p", direct, copy, 0.5,
                "≥ 0.5 × memcpy");
        Measure.run(2, array, fresh);
        t2("mirror into a reused array, against the classic mirror's new array a frame", array,
                fresh, String.format("%.2f × faster", Measure.ratio(array, fresh)));

        // The planes as a camera gives them: Y with padded rows, V/U interleaved in one block
        // (pixel stride 2, U one byte after V), so U and V overlap as on most devices.
        int rowStride = FRAME_W + 64;
        int cw = FRAME_W / 2;
        int ch = FRAME_H / 2;
        ByteBuffer yBuf = ByteBuffer.allocateDirect(rowStride * (FRAME_H - 1) + FRAME_W);
        ByteBuffer vu = ByteBuffer.allocateDirect(rowStride * (ch - 1) + 2 * cw);
        for (int r = 0; r < FRAME_H; r++) {
            yBuf.position(r * rowStride);
            yBuf.put(in.nv21, r * FRAME_W, FRAME_W);
        }
        for (int r = 0; r < ch; r++) {
            vu.position(r * rowStride);
            vu.put(in.nv21, luma + r * 2 * cw, 2 * cw);
        }
        yBuf.clear();
        vu.clear();
        ByteBuffer vBuf = vu.duplicate();
        ByteBuffer uBuf = vu.duplicate().position(1).slice();
        vBuf.limit(vu.capacity() - 1);
        KaYuvPlane yp = new KaYuvPlane(yBuf, rowStride, 1);
        KaYuvPlane up = new KaYuvPlane(uBuf, rowStride, 2);
        KaYuvPlane vp = new KaYuvPlane(vBuf, rowStride, 2);
        // The same frame as planar I420 planes (pixel stride 1): read as they are, no copies.
        ByteBuffer yTight = ByteBuffer.allocateDirect(luma).put(in.nv21, 0, luma).clear();
        ByteBuffer uTight = ByteBuffer.allocateDirect(cw * ch);
        ByteBuffer vTight = ByteBuffer.allocateDirect(cw * ch);
        for (int i = 0; i < cw * ch; i++) {
            vTight.put(in.nv21[luma + 2 * i]);
            uTight.put(in.nv21[luma + 2 * i + 1]);
        }
        uTight.clear();
        vTight.clear();
        KaEncodeOptions options = new KaEncodeOptions().setQuality(QUALITY);
        byte[] planes = KaCameraFrames.encodeYuv420(FRAME_W, FRAME_H, yp, up, vp, options);
        byte[] nv21 = KaCameraFrames.encodeNv21(in.nv21, FRAME_W, FRAME_H, options);
        System.out.println("NOTE camera: YUV_420_888 and NV21 encodes of one frame "
                + (Arrays.equals(planes, nv21) ? "identical" : "differ") + " (" + planes.length
                + " and " + nv21.length + " bytes)");
        Side fromPlanes = side("KaCameraFrames.encodeYuv420, interleaved planes",
                () -> KaCameraFrames.encodeYuv420(FRAME_W, FRAME_H, yp, up, vp, options));
        Side fromNv21 = side("KaCameraFrames.encodeNv21",
                () -> KaCameraFrames.encodeNv21(in.nv21, FRAME_W, FRAME_H, options));
        byte[] javaNv21 = new byte[size];
        Side viaJava = side("planes to NV21 in Java, then encodeNv21", () -> {
            toNv21(yBuf, vu, rowStride, javaNv21);
            return KaCameraFrames.encodeNv21(javaNv21, FRAME_W, FRAME_H, options);
        });
        Side planar = side("KaCameraFrames.encodeYuv420, planar planes",
                () -> KaCameraFrames.encodeYuv420(FRAME_W, FRAME_H, new KaYuvPlane(yTight, FRAME_W, 1),
                        new KaYuvPlane(uTight, cw, 1), new KaYuvPlane(vTight, cw, 1), options));
        Measure.run(4, fromPlanes, fromNv21);
        goal("encode YUV_420_888 planes, 1080p, against NV21", fromPlanes, fromNv21, Double.NaN,
                "report (no NV21 copy in Java)");
        Measure.run(4, fromPlanes, viaJava, planar);
        t2("encode from the planes, against copying them into NV21 in Java first", fromPlanes,
                viaJava, String.format("%.2f × faster", Measure.ratio(fromPlanes, viaJava)));
        t2("encode from planar planes (read in place), against interleaved ones (split first)",
                planar, fromPlanes, String.format("%.2f × the interleaved time",
                        planar.median / fromPlanes.median));
    }

    /** What an app without the plane encoder writes: rows and V/U pairs gathered into NV21. */
    private static void toNv21(ByteBuffer y, ByteBuffer vu, int rowStride, byte[] out) {
        int luma = FRAME_W * FRAME_H;
        ByteBuffer ys = y.duplicate();
        ByteBuffer vus = vu.duplicate();
        for (int r = 0; r < FRAME_H; r++) {
            ys.position(r * rowStride);
            ys.get(out, r * FRAME_W, FRAME_W);
        }
        for (int r = 0; r < FRAME_H / 2; r++) {
            vus.position(r * rowStride);
            vus.get(out, luma + r * FRAME_W, FRAME_W);
        }
    }

    private static void trace(Inputs in) throws Exception {
        byte[] data = Arrays.copyOf(in.jpeg, 1024);
        long before = NativeRef.loggedLines();
        require(CKaImageDecoder.isJpeg(data), "IsJpegBufferC refused the JPEG's first 1 KB");
        long lines = NativeRef.loggedLines() - before;
        require(NativeRef.untracedIsJpeg(data), "the library refused the JPEG's first 1 KB");
        Side traced = side("IsJpegBufferC", () -> CKaImageDecoder.isJpeg(data));
        Side empty = side("empty native call", () -> NativeRef.empty(data));
        Side scope = side("trace scope alone", () -> NativeRef.tracedEmpty(data));
        Side bare = side("pin + IsJpegBuffer + unpin", () -> NativeRef.untracedIsJpeg(data));
        Measure.run(2, traced, empty, scope, bare);
        double lineCost = scope.median - empty.median;
        t1("a traced call on a 1 KB array", traced.name + ": " + Measure.format(traced.median),
                empty.name + ": " + Measure.format(empty.median),
                String.format("%.1f × the empty call's time", traced.median / empty.median),
                "report the cost of the trace lines",
                String.format("%d lines a call, %s of the %s (%.0f %%)", lines,
                        Measure.format(lineCost), Measure.format(traced.median),
                        100 * lineCost / traced.median));
        t2("a trace scope alone (entry + exit line, written to /dev/null)", scope, empty,
                "+" + Measure.format(lineCost));
        t2("IsJpegBufferC's work without the scope (pin 1 KB, check, unpin)", bare, empty,
                "+" + Measure.format(bare.median - empty.median));
    }

    private static void pinning(Inputs in) throws Exception {
        int rgbSize = in.width * in.height * 3;
        ByteBuffer rgb = ByteBuffer.allocateDirect(rgbSize);
        boolean copies = NativeRef.isCopy(in.jpeg);
        System.out.println("NOTE pinning: GetByteArrayElements " + (copies ? "copies" : "pins")
                + " on this VM; GetPrimitiveArrayCritical is shown for comparison");
        Side nat = side("native RGB decode", () -> NativeRef.decode(in.ref, rgb, TJ.PF_RGB));
        Measure.run(2, nat);
        double decodeNs = nat.median;
        pinPair("the JPEG, read (every decode)", in.jpeg, false, decodeNs);
        pinPair("an RGB result, written (decodeToRgb)", new byte[rgbSize], true, decodeNs);
        pinPair("an NV21 frame, read (mirror source)", in.nv21.clone(), false, Double.NaN);
        pinPair("an NV21 frame, written (mirror result)", new byte[in.nv21.length], true,
                Double.NaN);
        for (int size : new int[] {in.nv21.length, rgbSize}) {
            ByteBuffer to = ByteBuffer.allocateDirect(size);
            Side alloc = side(String.format("new byte[%.1f MB]", size / 1e6), () -> new byte[size]);
            Side copy = side("memcpy, native", () -> {
                NativeRef.copy(rgb, to, size);
                return null;
            });
            Measure.run(2, alloc, copy);
            t2("a new result array (zeroed by the VM; also made by the Java sides)", alloc, copy,
                    String.format("%.2f × a memcpy of the size", alloc.median / copy.median));
        }
        try (CKaImageDecoder dec = new CKaImageDecoder()) {
            Bitmap bitmap = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
            require(dec.decodeToRgb(in.jpeg) != null && dec.decode(in.jpeg, bitmap),
                    "the bridge's decode failed");
            Side bytes = side("decodeToRgb (bridge)", () -> dec.decodeToRgb(in.jpeg));
            Side bmp = side("decode into a Bitmap (bridge)", () -> dec.decode(in.jpeg, bitmap));
            Side natRgb = side("native RGB decode", () -> NativeRef.decode(in.ref, rgb, TJ.PF_RGB));
            Measure.run(4, bytes, bmp, natRgb);
            t2("decode into a byte array against into a Bitmap, both through the bridge", bytes,
                    bmp, String.format("%.2f × the Bitmap path's time", bytes.median / bmp.median));
            t2("decode into a byte array through the bridge against natively into held memory",
                    bytes, natRgb, String.format("+%s a call (%.0f %%): new array, pinning copies",
                            Measure.format(bytes.median - natRgb.median),
                            100 * (bytes.median - natRgb.median) / natRgb.median));
        }
    }

    /** Pin and unpin, as the bridge does and as a critical section would. */
    private static void pinPair(String what, byte[] array, boolean writeBack, double decodeNs)
            throws Exception {
        Side elems = side("GetByteArrayElements + release(" + (writeBack ? "0" : "JNI_ABORT") + ")",
                () -> {
                    NativeRef.pinElements(array, writeBack);
                    return null;
                });
        Side crit = side("GetPrimitiveArrayCritical", () -> {
            NativeRef.pinCritical(array, writeBack);
            return null;
        });
        Measure.run(2, elems, crit);
        String share = Double.isNaN(decodeNs) ? "+" + Measure.format(elems.median - crit.median)
                : String.format("+%s, %.1f %% of a native RGB decode",
                        Measure.format(elems.median - crit.median),
                        100 * (elems.median - crit.median) / decodeNs);
        if (!writeBack) {
            // The VM's block copy, for telling its copying speed from its pinning.
            ByteBuffer held = ByteBuffer.allocateDirect(array.length);
            Side region = side("GetByteArrayRegion", () -> {
                NativeRef.copyRegion(array, held);
                return null;
            });
            Measure.run(1, region);
            share += "; GetByteArrayRegion of it: " + Measure.format(region.median);
        }
        t2(String.format("pin + unpin %s, %.1f MB", what, array.length / 1e6), elems, crit, share);
    }

    private static void memory(Inputs in) throws Exception {
        try (CKaImageDecoder dec = new CKaImageDecoder()) {
            Soak soak = soak(dec, in.jpeg, in.width, in.height);
            t1("memory: 1,000 decodes of the 12 MP image",
                    String.format("peak RSS %+d KB (RSS %+d KB)", soak.peakGrowthKb,
                            soak.rssGrowthKb), "—", "—",
                    "peak RSS growth < 1 MB", (soak.peakGrowthKb < 1024 ? "met" : "missed")
                            + String.format(" (peak %d MB, %s a decode)", soak.peakKb / 1024,
                                    Measure.format(soak.nanosEach)));
        }
    }

    /** What {@link #soak} measured: growth of the peak and current RSS, in KB. */
    static final class Soak {
        long peakGrowthKb;
        long rssGrowthKb;
        long peakKb;
        double nanosEach;
    }

    /** 1,000 decodes into one Bitmap after 20 to warm up, and what they did to the RSS. */
    static Soak soak(CKaImageDecoder dec, byte[] jpeg, int width, int height) throws Exception {
        Bitmap bitmap = Bitmap.createBitmap(width, height, Bitmap.Config.ARGB_8888);
        for (int i = 0; i < 20; i++) {
            require(dec.decode(jpeg, bitmap), "the bridge's decode failed");
        }
        long hwm0 = procStatusKb("VmHWM");
        long rss0 = procStatusKb("VmRSS");
        long t0 = System.nanoTime();
        for (int i = 0; i < MEMORY_DECODES; i++) {
            require(dec.decode(jpeg, bitmap), "decode " + i + " failed");
        }
        Soak soak = new Soak();
        soak.nanosEach = (System.nanoTime() - t0) / (double) MEMORY_DECODES;
        soak.peakKb = procStatusKb("VmHWM");
        soak.peakGrowthKb = soak.peakKb - hwm0;
        soak.rssGrowthKb = procStatusKb("VmRSS") - rss0;
        return soak;
    }

    /**
     * What every guarded call adds: acquire and release of an open guard that no other thread
     * uses, for a concurrent guard (the decoder's) and a serialised one (the encoder's, which
     * also takes its lock), against the cheapest native call. Then one whole guarded call against
     * its native called with a handle held.
     */
    private static void guard(Inputs in) throws Exception {
        byte[] data = Arrays.copyOf(in.jpeg, 1024);
        byte[] frame = new byte[(int) KaColorFormat.nv21FrameSize(16, 16)];
        try (CKaImageDecoder dec = new CKaImageDecoder(); CKaImageEncoder enc = new CKaImageEncoder();
                CKaImageDataTransformer dt = new CKaImageDataTransformer()) {
            Object concurrentGuard = Guards.of(dec);
            Object serialisedGuard = Guards.of(enc);
            Object mirrorGuard = Guards.of(dt);
            require(Guards.cycle(concurrentGuard) != 0 && Guards.cycle(serialisedGuard) != 0,
                    "a guard of an open object refused");
            Side concurrent = side("concurrent guard, acquire + release",
                    () -> Guards.cycle(concurrentGuard));
            Side serialised = side("serialised guard, acquire + release",
                    () -> Guards.cycle(serialisedGuard));
            Side empty = side("empty native call", () -> NativeRef.empty(data));
            Measure.run(2, concurrent, serialised, empty);
            double worst = Math.max(concurrent.median, serialised.median);
            t1("the guard of a native handle, uncontended, a call",
                    concurrent.name + ": " + Measure.format(concurrent.median) + "; "
                            + serialised.name + ": " + Measure.format(serialised.median),
                    empty.name + ": " + Measure.format(empty.median),
                    String.format("%.2f × the empty call's time", worst / empty.median),
                    "< 1 µs a call", (worst < 1000 ? "met" : "missed")
                            + String.format(" (%d rounds)", concurrent.samples.length));

            long h = Guards.acquire(mirrorGuard);
            try {
                require(Guards.mirrorNative(h, frame) != null, "the mirror native refused");
                Side wrapped = side("CKaImageDataTransformer.mirror, 16 x 16",
                        () -> dt.mirror(frame, 16, 16, CKaImageDataTransformer.MIRROR_BOTH));
                Side bare = side("its native, handle held", () -> Guards.mirrorNative(h, frame));
                Measure.run(2, wrapped, bare);
                t2("a guarded call against its native with the handle held (guard, checks)", wrapped,
                        bare, delta(wrapped, bare) + " (both write the call's log lines)");
            } finally {
                Guards.release(mirrorGuard, h);
            }
        }
    }

    /** The bridge's package-private guard, reached the way a test reaches it. */
    private static final class Guards {
        private static final MethodHandle ACQUIRE;
        private static final MethodHandle RELEASE;
        private static final MethodHandle MIRROR;

        static {
            try {
                Class<?> guard = Class.forName("com.qumbra.dtw.KaImageJI.KaNativeHandle");
                Method acquire = guard.getDeclaredMethod("acquire");
                Method release = guard.getDeclaredMethod("release", long.class);
                Method mirror = CKaImageDataTransformer.class.getDeclaredMethod("KaMirrorBufferC",
                        long.class, byte[].class, int.class, int.class, int.class, int.class);
                acquire.setAccessible(true);
                release.setAccessible(true);
                mirror.setAccessible(true);
                MethodHandles.Lookup lookup = MethodHandles.lookup();
                ACQUIRE = lookup.unreflect(acquire).asType(MethodType.methodType(long.class, Object.class));
                RELEASE = lookup.unreflect(release)
                        .asType(MethodType.methodType(void.class, Object.class, long.class));
                MIRROR = lookup.unreflect(mirror);
            } catch (ReflectiveOperationException e) {
                throw new ExceptionInInitializerError(e);
            }
        }

        static Object of(Object owner) throws ReflectiveOperationException {
            Field field = owner.getClass().getDeclaredField("mGuard");
            field.setAccessible(true);
            return field.get(owner);
        }

        static long acquire(Object guard) {
            try {
                return (long) ACQUIRE.invokeExact(guard);
            } catch (Throwable t) {
                throw new IllegalStateException(t);
            }
        }

        static void release(Object guard, long handle) {
            try {
                RELEASE.invokeExact(guard, handle);
            } catch (Throwable t) {
                throw new IllegalStateException(t);
            }
        }

        /** One acquire and its release; the handle. */
        static long cycle(Object guard) {
            long h = acquire(guard);
            release(guard, h);
            return h;
        }

        static byte[] mirrorNative(long handle, byte[] frame) {
            try {
                return (byte[]) MIRROR.invokeExact(handle, frame, 16, 16, frame.length,
                        CKaImageDataTransformer.MIRROR_BOTH);
            } catch (Throwable t) {
                throw new IllegalStateException(t);
            }
        }
    }

    /**
     * Peak RSS of one call each of decodeScaled, decodeToRgb and transform(ROTATE_90): for the
     * bombs in tests/data/limits (10000 x 10000 declared in under 1 KB), which must be refused
     * or stay within the memory budget, and for photos of 12 and 48 MP (the 48 MP one made
     * here, by the bridge's encoder), which must work within it. The peak is reset before each
     * call (clear_refs 5); the heap is pre-touched, so only native memory moves it.
     */
    private static void memoryPeaks(Inputs in) throws Exception {
        long budgetKb = KaImageLimits.getMemoryBudget() >> 10;
        List<Path> bombs = new ArrayList<>();
        try (Stream<Path> files = Files.list(in.dir.resolve("bombs"))) {
            files.filter(f -> f.toString().endsWith(".jpg")).sorted().forEach(bombs::add);
        }
        require(!bombs.isEmpty(), "no bombs in " + in.dir.resolve("bombs"));
        long worstBomb = 0;
        int refused = 0;
        int calls = 0;
        try (CKaImageDecoder dec = new CKaImageDecoder();
                CKaImageJPEGTransformer xf = new CKaImageJPEGTransformer()) {
            Bitmap eighth = Bitmap.createBitmap(1250, 1250, Bitmap.Config.ARGB_8888);
            for (Path bomb : bombs) {
                byte[] jpeg = Files.readAllBytes(bomb);
                long[] peaks = new long[3];
                boolean[] done = new boolean[3];
                for (int op = 0; op < 3; op++) {
                    int which = op;
                    peaks[op] = peakKb(() -> done[which] = callOp(which, dec, xf, jpeg, eighth));
                    worstBomb = Math.max(worstBomb, peaks[op]);
                    refused += done[op] ? 0 : 1;
                    calls++;
                }
                t2(String.format("peak RSS: %s (%d bytes)", bomb.getFileName(), jpeg.length),
                        outcomes(peaks, done), "budget: " + budgetKb + " KB",
                        peaks[0] <= budgetKb && peaks[1] <= budgetKb && peaks[2] <= budgetKb
                                ? "within the budget" : "over the budget");
            }
            t1("memory: decompression bombs through decodeScaled, decodeToRgb, transform(ROTATE_90)",
                    String.format("%d bombs, %d of %d calls refused, peak RSS at most %+d KB",
                            bombs.size(), refused, calls, worstBomb),
                    "the default budget: " + budgetKb + " KB", "—",
                    "refused, or peak RSS within the budget",
                    worstBomb <= budgetKb ? "met" : "missed");

            byte[] photo48 = photo48mp();
            long worstPhoto = 0;
            boolean allDone = true;
            for (Object[] photo : new Object[][] {{"12 MP", in.jpeg}, {"48 MP", photo48}}) {
                byte[] jpeg = (byte[]) photo[1];
                CKaImageHead head = dec.scaledHead(jpeg);
                require(head != null, "no scaled head for the " + photo[0] + " photo");
                Bitmap scaled = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
                long[] peaks = new long[3];
                boolean[] done = new boolean[3];
                for (int op = 0; op < 3; op++) {
                    int which = op;
                    peaks[op] = peakKb(() -> done[which] = callOp(which, dec, xf, jpeg, scaled));
                    worstPhoto = Math.max(worstPhoto, peaks[op]);
                    allDone &= done[op];
                }
                t2(String.format("peak RSS: the %s photo (%.1f MB)", photo[0], jpeg.length / 1e6),
                        outcomes(peaks, done), "budget: " + budgetKb + " KB",
                        "results in the pre-touched heap; pages malloc kept from a call before"
                                + " are not counted again");
            }
            t1("memory: 12 and 48 MP photos through the same, under the default budget",
                    String.format("every call %s, peak RSS at most %+d KB",
                            allDone ? "done" : "NOT done", worstPhoto),
                    "the default budget: " + budgetKb + " KB", "—",
                    "all done, peak RSS within the budget",
                    allDone && worstPhoto <= budgetKb ? "met" : "missed");
        }
    }

    private interface Call {
        void run() throws Exception;
    }

    /** How far the process's peak RSS rose over its RSS during the call, in KB. */
    private static long peakKb(Call call) throws Exception {
        Files.write(Paths.get("/proc/self/clear_refs"), "5".getBytes());
        long base = procStatusKb("VmRSS");
        call.run();
        return procStatusKb("VmHWM") - base;
    }

    /** decodeScaled into {@code scaled}, decodeToRgb, transform(ROTATE_90): whether it was done. */
    private static boolean callOp(int op, CKaImageDecoder dec, CKaImageJPEGTransformer xf,
            byte[] jpeg, Bitmap scaled) {
        switch (op) {
            case 0:
                return dec.decodeScaled(jpeg, scaled);
            case 1:
                return dec.decodeToRgb(jpeg) != null;
            default:
                return xf.transform(jpeg, CKaImageJPEGTransformer.ROTATE_90) != null;
        }
    }

    private static String outcomes(long[] peaks, boolean[] done) {
        String[] names = {"decodeScaled", "decodeToRgb", "transform"};
        List<String> parts = new ArrayList<>();
        for (int i = 0; i < 3; i++) {
            parts.add(String.format("%s %s %+d KB", names[i], done[i] ? "done" : "refused", peaks[i]));
        }
        return String.join("; ", parts);
    }

    /** An 8000 x 6000 4:2:0 photo-like JPEG, quality 90, from a synthetic NV21 frame. */
    private static byte[] photo48mp() {
        int w = 8000;
        int h = 6000;
        byte[] nv21 = new byte[(int) KaColorFormat.nv21FrameSize(w, h)];
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                nv21[y * w + x] = (byte) ((x / 16 + y / 24) + ((x * y) >> 11) + ((x ^ y) & 7));
            }
        }
        for (int i = w * h; i < nv21.length; i++) {
            nv21[i] = (byte) (96 + (i >> 14) % 64);
        }
        try (CKaImageEncoder enc = new CKaImageEncoder()) {
            byte[] jpeg = enc.encode(nv21, KaColorFormat.NV21, w, h, QUALITY);
            require(jpeg != null, "the bridge could not encode the 48 MP photo");
            return jpeg;
        }
    }

    // --- rows ----------------------------------------------------------------------------

    /** A main-table row; the ratio is the other side's time over the bridge's, round by round. */
    private static void goal(String operation, Side bridge, Side other, double min, String goal) {
        double ratio = Measure.ratio(bridge, other);
        String verdict = Double.isNaN(min) ? "reported" : ratio >= min ? "met" : "missed";
        t1(operation, bridge.name + ": " + Measure.format(bridge.median),
                other.name + ": " + Measure.format(other.median),
                String.format(ratio < 10 ? "%.3f" : "%.1f", ratio),
                goal, verdict + String.format(" (%d rounds)", bridge.samples.length));
    }

    private static void t1(String operation, String bridge, String against, String ratio,
            String goal, String verdict) {
        System.out.println(String.join("|", "T1", operation, bridge, against, ratio, goal, verdict));
    }

    private static void t2(String what, Side a, Side b, String note) {
        t2(what, a.name + ": " + Measure.format(a.median), b.name + ": " + Measure.format(b.median),
                note);
    }

    private static void t2(String what, String measured, String against, String note) {
        System.out.println(String.join("|", "T2", what, measured, against, note));
    }

    // --- helpers -------------------------------------------------------------------------

    /** a's median time less b's, signed. */
    private static String delta(Side a, Side b) {
        double d = a.median - b.median;
        return (d < 0 ? "" : "+") + Measure.format(d);
    }

    /** The inputs, and a native reference that holds its own copy of the JPEG. */
    private static final class Inputs {
        Path dir;
        byte[] jpeg;
        byte[] nv21;
        long ref;
        int width;
        int height;

        static Inputs load(Path dir) throws IOException {
            Inputs in = new Inputs();
            in.dir = dir;
            in.jpeg = Files.readAllBytes(dir.resolve("photo12mp.jpg"));
            in.nv21 = Files.readAllBytes(dir.resolve("frame1080p.nv21"));
            in.ref = NativeRef.openJpeg(in.jpeg);
            if (in.ref == 0) {
                throw new IOException("libjpeg-turbo cannot read " + dir.resolve("photo12mp.jpg"));
            }
            in.width = NativeRef.width(in.ref);
            in.height = NativeRef.height(in.ref);
            if (in.nv21.length != KaColorFormat.nv21FrameSize(FRAME_W, FRAME_H)) {
                throw new IOException("frame1080p.nv21 is not a 1920 x 1080 NV21 frame");
            }
            return in;
        }
    }

    private static void require(boolean ok, String what) {
        if (!ok) {
            throw new IllegalStateException(what);
        }
    }

    /** Both sides must do the same work: a benchmark of different outputs would mislead. */
    private static void checkSame(String what, ByteBuffer a, ByteBuffer b) {
        a = a.duplicate().rewind();
        b = b.duplicate().rewind();
        int at = a.mismatch(b);
        System.out.println("NOTE " + what + ": outputs "
                + (at < 0 ? "identical" : "differ from byte " + at));
    }

    private static ByteBuffer pixels(Bitmap bitmap) {
        ByteBuffer out = ByteBuffer.allocateDirect(bitmap.getRowBytes() * bitmap.getHeight());
        bitmap.copyPixelsToBuffer(out);
        return out;
    }

    private static String factor(int scaled, int full) {
        for (int eighths : new int[] {4, 3, 2, 1}) {
            if (scaled == (full * eighths + 7) / 8) {
                return eighths == 4 ? "1/2" : eighths == 2 ? "1/4" : eighths + "/8";
            }
        }
        return scaled + "/" + full;
    }

    private static BufferedImage bgrImage(ByteBuffer rgba, int w, int h) {
        BufferedImage image = new BufferedImage(w, h, BufferedImage.TYPE_3BYTE_BGR);
        byte[] bgr = ((DataBufferByte) image.getRaster().getDataBuffer()).getData();
        for (int i = 0, j = 0; j < bgr.length; i += 4, j += 3) {
            bgr[j] = rgba.get(i + 2);
            bgr[j + 1] = rgba.get(i + 1);
            bgr[j + 2] = rgba.get(i);
        }
        return image;
    }

    private static byte[] imageioEncode(ImageWriter writer, ImageWriteParam param,
            BufferedImage image) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream(4 << 20);
        try (ImageOutputStream out = new MemoryCacheImageOutputStream(bytes)) {
            writer.setOutput(out);
            writer.write(null, new IIOImage(image, null, null), param);
        }
        return bytes.toByteArray();
    }

    /** R, G, B pixels turned 90 degrees clockwise: the result is h wide and w high. */
    static byte[] rotateRgb90(byte[] src, int w, int h) {
        byte[] dst = new byte[src.length];
        for (int y = 0; y < h; y++) {
            int from = y * w * 3;
            int col = (h - 1 - y) * 3;
            for (int x = 0; x < w; x++, from += 3) {
                int to = x * h * 3 + col;
                dst[to] = src[from];
                dst[to + 1] = src[from + 1];
                dst[to + 2] = src[from + 2];
            }
        }
        return dst;
    }

    /** The selfie mirror of an NV21 frame, written plainly: Y bytes and V/U pairs reversed. */
    static byte[] mirrorLoop(byte[] src, int w, int h) {
        byte[] dst = new byte[src.length];
        for (int y = 0; y < h; y++) {
            int row = y * w;
            for (int x = 0; x < w; x++) {
                dst[row + x] = src[row + w - 1 - x];
            }
        }
        int cw = (w + 1) / 2;
        int ch = (h + 1) / 2;
        for (int y = 0; y < ch; y++) {
            int row = w * h + y * cw * 2;
            for (int x = 0; x < cw; x++) {
                int from = row + 2 * (cw - 1 - x);
                dst[row + 2 * x] = src[from];
                dst[row + 2 * x + 1] = src[from + 1];
            }
        }
        return dst;
    }

    static long procStatusKb(String key) throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith(key + ":")) {
                return Long.parseLong(line.substring(key.length() + 1).trim().split("\\s+")[0]);
            }
        }
        throw new IOException(key + " missing from /proc/self/status");
    }
}
