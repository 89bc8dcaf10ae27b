package com.qumbra.dtw.KaImageJI.bench;

import static com.qumbra.dtw.KaImageJI.bench.Measure.side;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.KaDecodeOptions;
import com.qumbra.dtw.KaImageJI.KaImageThreads;
import com.qumbra.dtw.KaImageJI.bench.Measure.Side;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import org.libjpegturbo.turbojpeg.TJ;
import org.libjpegturbo.turbojpeg.TJCompressor;
import org.libjpegturbo.turbojpeg.TJDecompressor;

/**
 * The strip decoder and encoder through the bridge at 1, 2 and 4 threads, against single-threaded
 * libjpeg-turbo called natively and TurboJPEG's Java API, all in this process, the sides
 * interleaved round by round. Prints {@code P1|...} rows (docs/benchmarks.md's parallel table) and
 * {@code NOTE parallel ...} lines.
 */
final class ParallelBench {
    private static final int[] THREADS = {1, 2, 4};
    // The decode goals table: 1, 2, 4 and 8 threads.
    private static final int[] GOAL_THREADS = {1, 2, 4, 8};
    private static final int QUALITY = 90;

    private ParallelBench() {}

    /** A benchmark JPEG and its native reference (TurboJPEG, one thread). */
    private static final class Input implements AutoCloseable {
        final String label;
        final byte[] jpeg;
        final long ref;
        final int width;
        final int height;

        Input(byte[] jpeg, String label) throws IOException {
            this.label = label;
            this.jpeg = jpeg;
            ref = NativeRef.openJpeg(jpeg);
            if (ref == 0) {
                throw new IOException("libjpeg-turbo cannot read " + label);
            }
            width = NativeRef.width(ref);
            height = NativeRef.height(ref);
        }

        Input(Path dir, String file, String label) throws IOException {
            this(Files.readAllBytes(dir.resolve(file)), label);
        }

        @Override
        public void close() {
            NativeRef.closeJpeg(ref);
        }
    }

    // --- decode ------------------------------------------------------------------------

    static void decode(Path dir) throws Exception {
        note("decode: %d cores available to the JVM, the library's default %d threads; load"
                + " average at the start %s", cores(), defaultThreads(), loadAverage());
        try (Input rows = new Input(dir, "photo12mp-rows.jpg", "12 MP, a marker per MCU row");
                Input phone = new Input(dir, "phone12mp-4mcu.jpg",
                        "4032x3024, a marker every 4 MCUs");
                Input none = new Input(dir, "photo12mp.jpg", "12 MP, no restart markers");
                Input ours = new Input(ourEncode(none), "12 MP, written by our encoder");
                CKaImageDecoder dec = new CKaImageDecoder()) {
            full(dec, rows, new double[] {Double.NaN, 1.7, 2.5});
            full(dec, phone, new double[] {Double.NaN, 1.6, 2.3});
            full(dec, ours, new double[] {Double.NaN, Double.NaN, Double.NaN});
            boolean x86 = System.getProperty("os.arch").contains("64");
            goals(dec, none, "12 MP 4:2:0 q90 without markers",
                    new double[] {0.98, 1.6, x86 ? 2.4 : 2.1, x86 ? 3.2 : Double.NaN});
            try (Input s422 = new Input(dir, "photo8mp-422.jpg", "8 MP 4:2:2 q90");
                    Input s444 = new Input(dir, "photo12mp-444-q95opt.jpg",
                            "12 MP 4:4:4 q95, optimised tables");
                    Input small = new Input(dir, "photo1mp.jpg", "1 MP 4:2:0 q90")) {
                goals(dec, s422, s422.label, new double[] {0.98, 1.6, 2.3, Double.NaN});
                goals(dec, s444, s444.label, new double[] {0.98, 1.5, 2.2, Double.NaN});
                goals(dec, small, small.label,
                        new double[] {0.97, Double.NaN, Double.NaN, Double.NaN});
            }
            for (int sampleSize : new int[] {2, 4, 8}) {
                scaledGoals(dec, none, sampleSize);
            }
            scaled(dec, rows);
            scaled(dec, phone);
            againstTurboJpegJava(dec, rows);
            againstTurboJpegJava(dec, none);
            memory(dec, rows);
        } finally {
            KaImageThreads.setThreadCount(KaImageThreads.DEFAULT);
        }
        note("decode: load average at the end %s", loadAverage());
    }

    /** The 12 MP photo's pixels re-encoded by the bridge, with its default restart markers. */
    private static byte[] ourEncode(Input photo) throws Exception {
        Bitmap bitmap = bitmapOf(photo);
        try (CKaImageEncoder enc = new CKaImageEncoder()) {
            byte[] jpeg = enc.encode(bitmap, QUALITY);
            require(jpeg != null, "the bridge's encode failed");
            return jpeg;
        }
    }

    /** Full-size decode into a Bitmap at each thread count, against native at one thread. */
    private static void full(CKaImageDecoder dec, Input in, double[] goals) throws Exception {
        Bitmap bitmap = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
        ByteBuffer dst = ByteBuffer.allocateDirect(in.width * in.height * 4);
        require(NativeRef.decode(in.ref, dst, TJ.PF_RGBA), "native decode failed");
        Side nat = side("libjpeg-turbo, native, 1 thread",
                () -> NativeRef.decode(in.ref, dst, TJ.PF_RGBA));
        Side[] sides = new Side[THREADS.length + 1];
        sides[0] = nat;
        for (int i = 0; i < THREADS.length; i++) {
            KaImageThreads.setThreadCount(THREADS[i]);
            require(dec.decode(in.jpeg, bitmap), "the bridge's decode failed");
            checkSame(in.label + ", " + threads(THREADS[i]), pixels(bitmap), dst);
            sides[i + 1] = bridge("CKaImageDecoder.decode", THREADS[i],
                    () -> dec.decode(in.jpeg, bitmap));
        }
        Measure.run(8, sides);
        for (int i = 0; i < THREADS.length; i++) {
            row("decode into a Bitmap, " + in.label, sides[i + 1], nat, goals[i]);
        }
    }

    /**
     * A goals-table row set: full-size decodeBitmap into an existing Bitmap (inBitmap) at 1, 2, 4
     * and 8 threads against native single-threaded libjpeg-turbo.
     */
    private static void goals(CKaImageDecoder dec, Input in, String label, double[] goals)
            throws Exception {
        Bitmap bitmap = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
        ByteBuffer dst = ByteBuffer.allocateDirect(in.width * in.height * 4);
        require(NativeRef.decode(in.ref, dst, TJ.PF_RGBA), "native decode failed");
        Side nat = side("libjpeg-turbo, native, 1 thread",
                () -> NativeRef.decode(in.ref, dst, TJ.PF_RGBA));
        Side[] sides = new Side[GOAL_THREADS.length + 1];
        sides[0] = nat;
        for (int i = 0; i < GOAL_THREADS.length; i++) {
            KaImageThreads.setThreadCount(GOAL_THREADS[i]);
            KaDecodeOptions reuse = new KaDecodeOptions().setInBitmap(bitmap);
            require(dec.decodeBitmap(in.jpeg, reuse) == bitmap, "the bridge's decode failed");
            checkSame(label + ", " + threads(GOAL_THREADS[i]) + " (effective "
                    + KaImageThreads.getThreadCount() + ")", pixels(bitmap), dst);
            sides[i + 1] = bridge("decodeBitmap, inBitmap", GOAL_THREADS[i],
                    () -> dec.decodeBitmap(in.jpeg, reuse));
        }
        Measure.run(8, sides);
        for (int i = 0; i < GOAL_THREADS.length; i++) {
            row("goals: decode into an existing Bitmap, " + label + ", " + cores() + " cores",
                    sides[i + 1], nat, goals[i]);
        }
    }

    /**
     * The goals rows of a scaled decode: decodeBitmap at a sample size into an existing Bitmap
     * (inBitmap), at 1 and 4 threads, against native single-threaded libjpeg-turbo at that scale.
     */
    private static void scaledGoals(CKaImageDecoder dec, Input in, int sampleSize)
            throws Exception {
        int w = (in.width + sampleSize - 1) / sampleSize;
        int h = (in.height + sampleSize - 1) / sampleSize;
        Bitmap bitmap = Bitmap.createBitmap(w, h, Bitmap.Config.ARGB_8888);
        ByteBuffer dst = ByteBuffer.allocateDirect(w * h * 4);
        require(NativeRef.decodeAt(in.ref, dst, TJ.PF_RGBA, w, h), "native scaled decode failed");
        Side nat = side("native at " + w + "x" + h + ", 1 thread",
                () -> NativeRef.decodeAt(in.ref, dst, TJ.PF_RGBA, w, h));
        int[] threads = {1, 4};
        double[] goals = {0.95, 1.8};
        Side[] sides = new Side[threads.length + 1];
        sides[0] = nat;
        KaDecodeOptions reuse = new KaDecodeOptions().setSampleSize(sampleSize).setInBitmap(bitmap);
        for (int i = 0; i < threads.length; i++) {
            KaImageThreads.setThreadCount(threads[i]);
            require(dec.decodeBitmap(in.jpeg, reuse) == bitmap, "the bridge's decode failed");
            require(bitmap.getWidth() == w && bitmap.getHeight() == h, "unexpected scaled size");
            checkSame(in.label + ", sample size " + sampleSize + ", " + threads(threads[i]),
                    pixels(bitmap), dst);
            sides[i + 1] = bridge("decodeBitmap, sample size " + sampleSize + ", inBitmap",
                    threads[i], () -> dec.decodeBitmap(in.jpeg, reuse));
        }
        Measure.run(5, sides);
        for (int i = 0; i < threads.length; i++) {
            row("goals: scaled decode into an existing Bitmap, " + in.label + ", " + w + "x" + h
                    + ", " + cores() + " cores", sides[i + 1], nat, goals[i]);
        }
    }

    /** The decoder's own scaled-down decode, against native at the same scale. */
    private static void scaled(CKaImageDecoder dec, Input in) throws Exception {
        CKaImageHead head = dec.scaledHead(in.jpeg);
        require(head != null, "the bridge's scaled head failed");
        Bitmap small = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
        ByteBuffer dst = ByteBuffer.allocateDirect(head.w * head.h * 4);
        require(NativeRef.decodeAt(in.ref, dst, TJ.PF_RGBA, head.w, head.h),
                "native scaled decode failed");
        Side nat = side("native at " + head.w + "x" + head.h + ", 1 thread",
                () -> NativeRef.decodeAt(in.ref, dst, TJ.PF_RGBA, head.w, head.h));
        Side[] sides = new Side[THREADS.length + 1];
        sides[0] = nat;
        for (int i = 0; i < THREADS.length; i++) {
            KaImageThreads.setThreadCount(THREADS[i]);
            require(dec.decodeScaled(in.jpeg, small), "the bridge's scaled decode failed");
            checkSame(in.label + ", scaled, " + threads(THREADS[i]), pixels(small), dst);
            sides[i + 1] = bridge("decodeScaled " + head.w + "x" + head.h, THREADS[i],
                    () -> dec.decodeScaled(in.jpeg, small));
        }
        Measure.run(5, sides);
        for (int i = 0; i < THREADS.length; i++) {
            row("scaled-down decode, " + in.label, sides[i + 1], nat, Double.NaN);
        }
    }

    /** The Bitmap decode against TurboJPEG-Java decoding into a reused RGBA byte array. */
    private static void againstTurboJpegJava(CKaImageDecoder dec, Input in) throws Exception {
        Bitmap bitmap = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
        byte[] rgba = new byte[in.width * in.height * 4];
        try (TJDecompressor tjd = new TJDecompressor()) {
            Measure.Op tj = () -> {
                tjd.setSourceImage(in.jpeg, in.jpeg.length);
                tjd.decompress(rgba, 0, 0, in.width, 0, in.height, TJ.PF_RGBA, 0);
                return rgba;
            };
            tj.run();
            KaImageThreads.setThreadCount(1);
            require(dec.decode(in.jpeg, bitmap), "the bridge's decode failed");
            checkSame(in.label + ", against TurboJPEG-Java", pixels(bitmap), ByteBuffer.wrap(rgba));
            Side tjSide = side("TurboJPEG-Java into a reused RGBA byte[]", tj);
            Side one = bridge("CKaImageDecoder.decode", 1, () -> dec.decode(in.jpeg, bitmap));
            Side four = bridge("CKaImageDecoder.decode", 4, () -> dec.decode(in.jpeg, bitmap));
            Measure.run(5, tjSide, one, four);
            row("decode into a Bitmap against TurboJPEG-Java, " + in.label, one, tjSide, 0.98);
            row("decode into a Bitmap against TurboJPEG-Java, " + in.label, four, tjSide,
                    Double.NaN);
        }
    }

    private static void memory(CKaImageDecoder dec, Input in) throws Exception {
        KaImageThreads.setThreadCount(4);
        KaBench.Soak soak = KaBench.soak(dec, in.jpeg, in.width, in.height);
        System.out.println(String.join("|", "P1",
                "memory: 1,000 decodes, " + in.label + ", 4 threads",
                String.format("peak RSS %+d KB (RSS %+d KB)", soak.peakGrowthKb, soak.rssGrowthKb),
                "—", "—", "peak RSS growth < 1 MB", (soak.peakGrowthKb < 1024 ? "met" : "missed")
                        + " (" + Measure.format(soak.nanosEach) + " a decode)"));
    }

    // --- encode ------------------------------------------------------------------------

    /**
     * The 12 MP photo's pixels as an RGBA Bitmap, quality 90, 4:2:0: the strip encoder without
     * restart markers at 1, 2, 4 and 8 threads against one native TurboJPEG encode and TurboJPEG's
     * Java API (from a byte array into a reused output array); the bytes against TurboJPEG's; the
     * same with a marker every few MCU rows (what the strip decoder splits); tjbench's decode of
     * our file against its decode of TurboJPEG's; then the progressive encode, which writes no
     * markers either, against native progressive.
     */
    static void encode(Path dir) throws Exception {
        note("encode: %d cores available to the JVM, the library's default %d threads; load"
                + " average at the start %s", cores(), defaultThreads(), loadAverage());
        final int[] threads = {1, 2, 4, 8};
        final int plain = QUALITY | CKaImageEncoder.NO_RESTART;
        final int rows = QUALITY | CKaImageEncoder.RESTART_ROWS;
        try (Input photo = new Input(dir, "photo12mp.jpg", "12 MP");
                CKaImageEncoder enc = new CKaImageEncoder();
                TJCompressor tjc = new TJCompressor();
                TJDecompressor tjd = new TJDecompressor()) {
            final int w = photo.width;
            final int h = photo.height;
            ByteBuffer rgba = ByteBuffer.allocateDirect(w * h * 4);
            require(NativeRef.decode(photo.ref, rgba, TJ.PF_RGBA), "native decode failed");
            Bitmap bitmap = bitmapOf(photo);
            byte[] rgbaArray = new byte[w * h * 4];
            rgba.duplicate().get(rgbaArray);
            tjc.setSourceImage(rgbaArray, 0, 0, w, 0, h, TJ.PF_RGBA);
            tjc.setSubsamp(TJ.SAMP_420);
            tjc.setJPEGQuality(QUALITY);
            byte[] tjOut = new byte[TJ.bufSize(w, h, TJ.SAMP_420)];
            tjc.compress(tjOut, 0);
            final byte[] theirs = Arrays.copyOf(tjOut, tjc.getCompressedSize());

            Side nat = side("libjpeg-turbo, native, 1 thread",
                    () -> NativeRef.encodeRgba(photo.ref, rgba, w, h, QUALITY));
            Side tjJava = side("TurboJPEG Java API", () -> {
                tjc.compress(tjOut, 0);
                return tjc.getCompressedSize();
            });
            Side[] ours = new Side[threads.length];
            Side[] marked = new Side[threads.length];
            byte[] ourFile = null;
            byte[] markedFile = null;
            for (int i = 0; i < threads.length; i++) {
                KaImageThreads.setThreadCount(threads[i]);
                byte[] out = enc.encode(bitmap, plain);
                require(out != null, "the bridge's encode of a Bitmap failed");
                boolean same = Arrays.equals(out, theirs);
                System.out.println(String.join("|", "P1",
                        "encode a 12 MP Bitmap, q90 4:2:0: output bytes equal tjCompress2's",
                        String.format("ours, %s: %d bytes", threads(threads[i]), out.length),
                        String.format("TurboJPEG: %d bytes", theirs.length), "—", "identical",
                        same ? "met" : "missed"));
                byte[] withRows = enc.encode(bitmap, rows);
                require(withRows != null, "the bridge's encode with markers failed");
                ourFile = out;
                markedFile = withRows;
                ours[i] = bridge("CKaImageEncoder.encode", threads[i],
                        () -> enc.encode(bitmap, plain));
                marked[i] = bridge("CKaImageEncoder.encode, RESTART_ROWS", threads[i],
                        () -> enc.encode(bitmap, rows));
            }
            note("encode: with a marker every few MCU rows %d bytes, %+.3f %% against TurboJPEG's",
                    markedFile.length, 100.0 * (markedFile.length - theirs.length) / theirs.length);
            note("encode: the file with markers decodes (TurboJPEG) to the pixels of TurboJPEG's"
                    + " own: %s", Arrays.equals(decodeRgba(tjd, markedFile, w, h),
                            decodeRgba(tjd, theirs, w, h)) ? "yes" : "NO");

            Side[] all = new Side[2 * threads.length + 2];
            for (int i = 0; i < threads.length; i++) {
                all[2 * i] = ours[i];
                all[2 * i + 1] = marked[i];
            }
            all[2 * threads.length] = nat;
            all[2 * threads.length + 1] = tjJava;
            Measure.run(10, all);
            double[] goals = {0.98, 1.7, 2.5, 3.5};
            for (int i = 0; i < threads.length; i++) {
                row("encode a 12 MP Bitmap, q90 4:2:0, no restart markers", ours[i], nat, goals[i]);
            }
            for (int i = 0; i < threads.length; i++) {
                row("encode a 12 MP Bitmap, q90 4:2:0, no restart markers", ours[i], tjJava,
                        Double.NaN);
            }
            for (int i = 0; i < threads.length; i++) {
                row("encode a 12 MP Bitmap, q90 4:2:0, a marker every few MCU rows", marked[i],
                        nat, Double.NaN);
            }
            tjbench(dir, ourFile, theirs, markedFile);

            final int progressive = QUALITY | CKaImageEncoder.PROGRESSIVE;
            require(enc.encode(bitmap, progressive) != null, "progressive encode failed");
            Side natProg = side("libjpeg-turbo progressive, native",
                    () -> NativeRef.encodeRgbaProgressive(photo.ref, rgba, w, h, QUALITY));
            Side oursProg = bridge("CKaImageEncoder.encode progressive", 4,
                    () -> enc.encode(bitmap, progressive));
            Measure.run(8, oursProg, natProg);
            // One thread whatever the count, as before the strip encoder: no goal of its own.
            row("encode a 12 MP Bitmap, q90 4:2:0, progressive (no markers)", oursProg, natProg,
                    Double.NaN);
        } finally {
            KaImageThreads.setThreadCount(KaImageThreads.DEFAULT);
        }
        note("encode: load average at the end %s", loadAverage());
    }

    /**
     * libjpeg-turbo's own tjbench decoding our file, TurboJPEG's file and our file with markers,
     * interleaved for three rounds: the median of its Mpixels/s, ours over TurboJPEG's.
     */
    private static void tjbench(Path dir, byte[] ours, byte[] theirs, byte[] marked)
            throws Exception {
        Path tjbench = Paths.get("/usr/bin/tjbench");
        if (!Files.isExecutable(tjbench)) {
            note("encode: no tjbench (libjpeg-turbo-progs), no tjbench comparison");
            return;
        }
        Path tmp = Files.createTempDirectory("ka-tjbench");
        String[] names = {"ours.jpg", "turbojpeg.jpg", "ours-rows.jpg"};
        byte[][] files = {ours, theirs, marked};
        double[][] mps = new double[3][3];
        try {
            for (int i = 0; i < 3; i++) {
                Files.write(tmp.resolve(names[i]), files[i]);
            }
            for (int round = 0; round < 3; round++) {
                for (int i = 0; i < 3; i++) {
                    mps[i][round] = tjbenchDecode(tjbench, tmp.resolve(names[i]));
                }
            }
        } finally {
            try (java.util.stream.Stream<Path> left = Files.list(tmp)) {
                for (Path f : (Iterable<Path>) left::iterator) {
                    Files.deleteIfExists(f);
                }
            }
            Files.deleteIfExists(tmp);
        }
        double[] median = new double[3];
        for (int i = 0; i < 3; i++) {
            double[] m = mps[i].clone();
            Arrays.sort(m);
            median[i] = m[1];
        }
        String ratio = String.format("%.3f", median[0] / median[1]);
        System.out.println(String.join("|", "P1",
                "tjbench decode of the 12 MP file we write (no markers) against tjCompress2's",
                String.format("our file: %.1f Mpixels/s", median[0]),
                String.format("TurboJPEG's file: %.1f Mpixels/s", median[1]), ratio, "≥ 0.98 ×",
                (median[0] / median[1] >= 0.98 ? "met" : "missed")
                        + (Arrays.equals(ours, theirs) ? " (the same bytes)" : " (other bytes)")));
        System.out.println(String.join("|", "P1",
                "tjbench decode of the 12 MP file we write with a marker every few MCU rows",
                String.format("our file: %.1f Mpixels/s", median[2]),
                String.format("TurboJPEG's file: %.1f Mpixels/s", median[1]),
                String.format("%.3f", median[2] / median[1]), "report", "reported (3 rounds)"));
    }

    /** tjbench's decode speed of one file, in Mpixels/s: the last figure of its quiet output. */
    private static double tjbenchDecode(Path tjbench, Path file) throws Exception {
        Process p = new ProcessBuilder(tjbench.toString(), file.toString(), "-benchtime", "1",
                "-warmup", "1", "-quiet", "-nowrite").redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(),
                java.nio.charset.StandardCharsets.UTF_8);
        require(p.waitFor() == 0, "tjbench failed: " + out);
        String[] lines = out.trim().split("\\n");
        String[] fields = lines[lines.length - 1].trim().split("\\s+");
        return Double.parseDouble(fields[fields.length - 1]);
    }

    private static byte[] decodeRgba(TJDecompressor tjd, byte[] jpeg, int w, int h)
            throws Exception {
        tjd.setSourceImage(jpeg, jpeg.length);
        return tjd.decompress(w, 0, h, TJ.PF_RGBA, 0);
    }

    // --- rows and helpers ----------------------------------------------------------------

    /** A bridge side that sets its thread count before each call, as the sides interleave. */
    // The sides of different thread counts are interleaved; each sets its count and makes one
    // untimed call before its timed batch, so that the pool's growing or shrinking to the count
    // (its threads start on first use) is not timed: an app sets the count once.
    private static Side bridge(String what, int threads, Measure.Op op) {
        Side s = side(what + ", " + threads(threads), op);
        s.prepare = () -> {
            KaImageThreads.setThreadCount(threads);
            return op.run();
        };
        return s;
    }

    /** A row with the median ratio (the other side's time over ours) and its middle half. */
    private static void row(String operation, Side ours, Side other, double min) {
        double ratio = Measure.ratio(ours, other);
        double[] q = Measure.ratioQuartiles(ours, other);
        String goal = Double.isNaN(min) ? "report" : String.format("≥ %.2f ×", min);
        String verdict = Double.isNaN(min) ? "reported" : ratio >= min ? "met" : "missed";
        System.out.println(String.join("|", "P1", operation,
                ours.name + ": " + Measure.format(ours.median),
                other.name + ": " + Measure.format(other.median), String.format("%.3f", ratio),
                goal, verdict + String.format(" (%d rounds, middle half %.2f–%.2f)",
                        ours.samples.length, q[0], q[1])));
    }

    private static void note(String format, Object... args) {
        System.out.println("NOTE parallel " + String.format(format, args));
    }

    private static String threads(int n) {
        return n + (n == 1 ? " thread" : " threads");
    }

    private static int cores() {
        return Runtime.getRuntime().availableProcessors();
    }

    private static int defaultThreads() throws Exception {
        KaImageThreads.setThreadCount(KaImageThreads.DEFAULT);
        return KaImageThreads.getThreadCount();
    }

    private static Bitmap bitmapOf(Input in) {
        ByteBuffer rgba = ByteBuffer.allocateDirect(in.width * in.height * 4);
        require(NativeRef.decode(in.ref, rgba, TJ.PF_RGBA), "native decode failed");
        Bitmap bitmap = Bitmap.createBitmap(in.width, in.height, Bitmap.Config.ARGB_8888);
        bitmap.copyPixelsFromBuffer(rgba);
        return bitmap;
    }

    private static void checkSame(String what, ByteBuffer a, ByteBuffer b) {
        a = a.duplicate().rewind();
        b = b.duplicate().rewind().limit(a.remaining());
        int at = a.mismatch(b);
        note("decode, %s: outputs %s", what, at < 0 ? "identical" : "differ from byte " + at);
    }

    private static ByteBuffer pixels(Bitmap bitmap) {
        ByteBuffer out = ByteBuffer.allocateDirect(bitmap.getRowBytes() * bitmap.getHeight());
        bitmap.copyPixelsToBuffer(out);
        return out;
    }

    private static void require(boolean ok, String what) {
        if (!ok) {
            throw new IllegalStateException(what);
        }
    }

    private static String loadAverage() throws IOException {
        String[] f = Files.readString(Paths.get("/proc/loadavg")).trim().split("\\s+");
        return f[0] + " " + f[1] + " " + f[2];
    }

}
