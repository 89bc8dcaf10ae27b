package com.qumbra.dtw.KaImageJI.bench;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.CKaImageDataTransformer;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.CKaImageJPEGTransformer;
import com.qumbra.dtw.KaImageJI.CKaJpegHead;
import com.qumbra.dtw.KaImageJI.KaCancellationSignal;
import com.qumbra.dtw.KaImageJI.KaColorFormat;
import com.qumbra.dtw.KaImageJI.KaRegionDecoder;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Forgotten objects: 100,000 objects of one class, each used once on a small fixture and
 * dropped without {@code close()}, against the same loop with {@code close()}. Each loop runs in
 * a JVM of its own with a small fixed heap (64 MB, pre-touched, as a phone's app might have), so
 * the heap never grows and the peak RSS shows native memory only; the two loops of a class
 * alternate over the rounds. Fixture: {@code small.jpg}, a copy of tests/data/exif/gps_ii.jpg
 * (8 KB, 227 x 149, EXIF with GPS); pixels: 16 x 16.
 */
final class ForgottenBench {
    private static final int OBJECTS = 100_000;
    private static final int ROUNDS = 2;
    private static final long GOAL_KB = 64 << 10;

    private interface Loop {
        void run(byte[] jpeg, boolean close) throws Exception;
    }

    private static final Map<String, Loop> LOOPS = new LinkedHashMap<>();

    static {
        LOOPS.put("CKaImageDecoder", (jpeg, close) -> {
            for (int i = 0; i < OBJECTS; i++) {
                CKaImageDecoder d = new CKaImageDecoder();
                require(d.decodeHead(jpeg) != null);
                if (close) d.close();
            }
        });
        byte[] pixels = new byte[16 * 16 * 4];
        LOOPS.put("CKaImageEncoder", (jpeg, close) -> {
            for (int i = 0; i < OBJECTS; i++) {
                CKaImageEncoder e = new CKaImageEncoder();
                require(e.encode(pixels, KaColorFormat.RGBA8888, 16, 16, 90) != null);
                if (close) e.close();
            }
        });
        LOOPS.put("CKaImageEncoder (Bitmap)", (jpeg, close) -> {
            Bitmap bitmap = Bitmap.createBitmap(16, 16, Bitmap.Config.ARGB_8888);
            for (int i = 0; i < OBJECTS; i++) {
                CKaImageEncoder e = new CKaImageEncoder();
                require(e.encode(bitmap, 90) != null);
                if (close) e.close();
            }
        });
        LOOPS.put("CKaImageJPEGTransformer", (jpeg, close) -> {
            for (int i = 0; i < OBJECTS; i++) {
                CKaImageJPEGTransformer t = new CKaImageJPEGTransformer();
                require(t.transform(jpeg, CKaImageJPEGTransformer.ROTATE_90) != null);
                if (close) t.close();
            }
        });
        byte[] nv21 = new byte[16 * 16 * 3 / 2];
        LOOPS.put("CKaImageDataTransformer", (jpeg, close) -> {
            for (int i = 0; i < OBJECTS; i++) {
                CKaImageDataTransformer m = new CKaImageDataTransformer();
                require(m.mirror(nv21, 16, 16, CKaImageDataTransformer.MIRROR_BOTH) != null);
                if (close) m.close();
            }
        });
        LOOPS.put("CKaJpegHead", (jpeg, close) -> {
            for (int i = 0; i < OBJECTS; i++) {
                CKaJpegHead h = new CKaJpegHead(jpeg);
                require(h.getWholeFileSize() > 0);
                if (close) h.close();
            }
        });
        LOOPS.put("KaRegionDecoder", (jpeg, close) -> {
            for (int i = 0; i < OBJECTS; i++) {
                KaRegionDecoder r = KaRegionDecoder.newInstance(jpeg);
                require(r.decodeRegion(0, 0, 16, 16, null) != null);
                if (close) r.close();
            }
        });
        // A signal has no close(): both loops leave it to the safety net.
        LOOPS.put("KaCancellationSignal", (jpeg, close) -> {
            for (int i = 0; i < OBJECTS; i++) {
                KaCancellationSignal s = new KaCancellationSignal();
                s.cancel();
                require(s.isCanceled());
            }
        });
        // Blocks of one header that stays open: each block is what is forgotten.
        LOOPS.put("CKaJpegHead.Exif", (jpeg, close) -> {
            try (CKaJpegHead h = new CKaJpegHead(jpeg)) {
                for (int i = 0; i < OBJECTS; i++) {
                    CKaJpegHead.Exif exif = h.getExif();
                    require(exif != null);
                    if (close) exif.close();
                }
            }
        });
    }

    private ForgottenBench() {}

    private static void require(boolean ok) {
        if (!ok) {
            throw new IllegalStateException("a call of the loop failed");
        }
    }

    /** The harness: every class, both loops, in child JVMs. */
    static void run(Path dir) throws Exception {
        Path fixture = dir.resolve("small.jpg");
        require(Files.isRegularFile(fixture));
        for (String name : LOOPS.keySet()) {
            long[] forgotKb = new long[ROUNDS];
            long[] closedKb = new long[ROUNDS];
            double[] forgotNs = new double[ROUNDS];
            double[] closedNs = new double[ROUNDS];
            for (int r = 0; r < ROUNDS; r++) {
                String[] f = child(name, false, fixture);
                String[] c = child(name, true, fixture);
                forgotKb[r] = Long.parseLong(f[0]);
                forgotNs[r] = Double.parseDouble(f[1]);
                closedKb[r] = Long.parseLong(c[0]);
                closedNs[r] = Double.parseDouble(c[1]);
            }
            long forgot = max(forgotKb);
            long closed = max(closedKb);
            long over = forgot - closed;
            System.out.println(String.join("|", "T1",
                    "forgotten objects: 100,000 " + name + " dropped without close()",
                    String.format("peak RSS %.1f MB (rounds %s)", forgot / 1024.0, mb(forgotKb)),
                    String.format("with close(): %.1f MB (rounds %s)", closed / 1024.0,
                            mb(closedKb)),
                    String.format("%+.1f MB", over / 1024.0),
                    "within 64 MB of the loop with close()",
                    over <= GOAL_KB ? "met" : "missed"));
            System.out.println(String.join("|", "T2",
                    "construct, use once and drop: " + name,
                    String.format("without close(): %s an object (rounds %s)",
                            Measure.format(min(forgotNs)), ns(forgotNs)),
                    String.format("with close(): %s (rounds %s)", Measure.format(min(closedNs)),
                            ns(closedNs)),
                    "the fixture's one call included"));
        }
        System.out.println("NOTE forgotten objects: each loop in a JVM of its own (-Xms64m"
                + " -Xmx64m, pre-touched, serial GC); the figure is the largest peak RSS of "
                + ROUNDS + " interleaved rounds; fixture small.jpg (tests/data/exif/gps_ii.jpg,"
                + " 8 KB) and 16 x 16 pixels");
    }

    private static String[] child(String name, boolean close, Path fixture) throws Exception {
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        List<String> cmd = new ArrayList<>(List.of(java, "-Xms64m", "-Xmx64m",
                "-XX:+AlwaysPreTouch", "-XX:+UseSerialGC", "-Djava.awt.headless=true",
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", System.getProperty("java.class.path"),
                ForgottenBench.class.getName(), name, close ? "close" : "forget",
                fixture.toString()));
        Process p = new ProcessBuilder(cmd).redirectError(ProcessBuilder.Redirect.INHERIT)
                .start();
        String line;
        try (BufferedReader r = new BufferedReader(
                new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            line = r.readLine();
        }
        int status = p.waitFor();
        if (status != 0 || line == null) {
            throw new IllegalStateException(name + ": the child JVM exited with " + status);
        }
        return line.trim().split(" ");
    }

    /** The child: one loop; prints its peak RSS in KB and its time an object in ns. */
    public static void main(String[] args) throws Exception {
        NativeRef.installNullLogger();
        Loop loop = LOOPS.get(args[0]);
        boolean close = args[1].equals("close");
        byte[] jpeg = Files.readAllBytes(Path.of(args[2]));
        long start = System.nanoTime();
        loop.run(jpeg, close);
        double ns = (System.nanoTime() - start) / (double) OBJECTS;
        System.out.println(KaBench.procStatusKb("VmHWM") + " " + ns);
    }

    private static long max(long[] v) {
        long m = Long.MIN_VALUE;
        for (long x : v) m = Math.max(m, x);
        return m;
    }

    private static double min(double[] v) {
        double m = Double.MAX_VALUE;
        for (double x : v) m = Math.min(m, x);
        return m;
    }

    private static String mb(long[] kb) {
        List<String> parts = new ArrayList<>();
        for (long k : kb) parts.add(String.format("%.1f", k / 1024.0));
        return String.join(", ", parts);
    }

    private static String ns(double[] v) {
        List<String> parts = new ArrayList<>();
        for (double x : v) parts.add(Measure.format(x));
        return String.join(", ", parts);
    }
}
