package com.qumbra.dtw.KaImageJI;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/** Camera paths through the real bridge and library, in this JVM's ABI. */
class KaCameraFramesTest {
    private static final KaEncodeOptions OPTIONS = new KaEncodeOptions().setQuality(88);

    /** A smooth frame (gradients, so the JPEG's chroma is meaningful) as NV21. */
    private static byte[] nv21(int w, int h) {
        byte[] f = new byte[(int) KaColorFormat.nv21FrameSize(w, h)];
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                f[y * w + x] = (byte) (16 + (x * 200) / w + (y * 30) / h);
            }
        }
        int cw = (w + 1) / 2, ch = (h + 1) / 2;
        for (int y = 0; y < ch; y++) {
            for (int x = 0; x < cw; x++) {
                f[w * h + 2 * (y * cw + x)] = (byte) (90 + (x * 80) / cw);       // V
                f[w * h + 2 * (y * cw + x) + 1] = (byte) (170 - (y * 80) / ch);  // U
            }
        }
        return f;
    }

    private static byte[] decodeRgb(byte[] jpeg) {
        try (CKaImageDecoder dec = new CKaImageDecoder()) {
            byte[] rgb = dec.decodeToRgb(jpeg);
            assertNotNull(rgb, "the JPEG decodes");
            return rgb;
        }
    }

    private static byte[] nv21Reference(byte[] frame, int w, int h) {
        try (CKaImageEncoder enc = new CKaImageEncoder()) {
            byte[] jpeg = enc.encode(frame, KaColorFormat.NV21, w, h, OPTIONS.toEncodeParam());
            assertNotNull(jpeg);
            return jpeg;
        }
    }

    private static ByteBuffer buffer(boolean direct, int size) {
        return direct ? ByteBuffer.allocateDirect(size) : ByteBuffer.allocate(size);
    }

    /** The frame's planes laid out as a camera lays them out, each buffer exactly as long as needed. */
    private static KaYuvPlane[] planes(byte[] f, int w, int h, String layout, boolean direct) {
        int cw = (w + 1) / 2, ch = (h + 1) / 2;
        int yStride = w + 13;
        // Y: padded rows, the buffer starting 3 bytes into a larger one (position 3).
        ByteBuffer yb = buffer(direct, 3 + (h - 1) * yStride + w);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                yb.put(3 + y * yStride + x, f[y * w + x]);
            }
        }
        yb.position(3);
        KaYuvPlane yp = new KaYuvPlane(yb, yStride, 1);
        if (layout.equals("planar")) {
            int stride = cw + 5;
            ByteBuffer ub = buffer(direct, (ch - 1) * stride + cw);
            ByteBuffer vb = buffer(direct, (ch - 1) * stride + cw);
            for (int y = 0; y < ch; y++) {
                for (int x = 0; x < cw; x++) {
                    vb.put(y * stride + x, f[w * h + 2 * (y * cw + x)]);
                    ub.put(y * stride + x, f[w * h + 2 * (y * cw + x) + 1]);
                }
            }
            return new KaYuvPlane[] {yp, new KaYuvPlane(ub, stride, 1), new KaYuvPlane(vb, stride, 1)};
        }
        // Interleaved: one block of pairs, the U and V buffers one byte apart over it,
        // as devices hand them out. "nv21" puts V first, "nv12" U first.
        boolean vFirst = layout.equals("nv21");
        int stride = 2 * cw + 6;
        ByteBuffer block = buffer(direct, (ch - 1) * stride + 2 * cw);
        for (int y = 0; y < ch; y++) {
            for (int x = 0; x < cw; x++) {
                byte v = f[w * h + 2 * (y * cw + x)], u = f[w * h + 2 * (y * cw + x) + 1];
                block.put(y * stride + 2 * x, vFirst ? v : u);
                block.put(y * stride + 2 * x + 1, vFirst ? u : v);
            }
        }
        int span = (ch - 1) * stride + 2 * cw - 1;
        ByteBuffer first = block.duplicate().position(0).limit(span).slice();
        ByteBuffer second = block.duplicate().position(1).limit(1 + span).slice();
        KaYuvPlane a = new KaYuvPlane(first, stride, 2), b = new KaYuvPlane(second, stride, 2);
        return vFirst ? new KaYuvPlane[] {yp, b, a} : new KaYuvPlane[] {yp, a, b};
    }

    static Stream<Arguments> layouts() {
        return Stream.of("planar", "nv21", "nv12").flatMap(layout -> Stream.of(true, false)
                .flatMap(direct -> Stream.of(new int[] {64, 48}, new int[] {33, 17})
                        .map(size -> Arguments.of(layout, direct, size[0], size[1]))));
    }

    @ParameterizedTest(name = "{0}, direct {1}, {2}x{3}")
    @MethodSource("layouts")
    void yuv420PlanesEncodeToTheSamePixelsAsTheNv21Frame(String layout, boolean direct, int w,
            int h) throws KaImageException {
        byte[] frame = nv21(w, h);
        KaYuvPlane[] p = planes(frame, w, h, layout, direct);
        int[] positions = {p[0].getBuffer().position(), p[1].getBuffer().position(),
            p[2].getBuffer().position()};
        byte[] jpeg = KaCameraFrames.encodeYuv420(w, h, p[0], p[1], p[2], OPTIONS);
        assertArrayEquals(decodeRgb(nv21Reference(frame, w, h)), decodeRgb(jpeg));
        assertEquals(w * h * 3, decodeRgb(jpeg).length);
        for (int i = 0; i < 3; i++) {
            assertEquals(positions[i], p[i].getBuffer().position(), "positions are left alone");
        }
        assertArrayEquals(decodeRgb(jpeg), decodeRgb(KaCameraFrames.encodeNv21(frame, w, h, OPTIONS)));
    }

    @Test
    void greyEncodesTheLumaAloneAndOtherSubsamplingsAreRefused() throws KaImageException {
        byte[] frame = nv21(32, 16);
        KaYuvPlane[] p = planes(frame, 32, 16, "nv21", true);
        byte[] grey = KaCameraFrames.encodeYuv420(32, 16, p[0], p[1], p[2],
                new KaEncodeOptions().setSubsampling(KaChromaSubsampling.GRAY));
        byte[] rgb = decodeRgb(grey);
        for (int i = 0; i < rgb.length; i += 3) {
            assertTrue(rgb[i] == rgb[i + 1] && rgb[i + 1] == rgb[i + 2], "grey at " + i / 3);
        }
        for (KaChromaSubsampling s : List.of(KaChromaSubsampling.YUV_444, KaChromaSubsampling.YUV_422)) {
            KaImageException e = assertThrows(KaImageException.class, () -> KaCameraFrames.encodeYuv420(
                    32, 16, p[0], p[1], p[2], new KaEncodeOptions().setSubsampling(s)));
            assertEquals(KaImageException.INVALID_PARAM, e.getCode());
        }
    }

    /** A plane made wrong in one way, and what the message must name. */
    private static final class BadGeometry {
        final String name;
        final Function<KaYuvPlane[], KaYuvPlane[]> spoil;
        final String says;

        BadGeometry(String name, Function<KaYuvPlane[], KaYuvPlane[]> spoil, String says) {
            this.name = name;
            this.spoil = spoil;
            this.says = says;
        }

        @Override
        public String toString() {
            return name;
        }
    }

    private static KaYuvPlane[] with(KaYuvPlane[] p, int i, KaYuvPlane plane) {
        KaYuvPlane[] q = p.clone();
        q[i] = plane;
        return q;
    }

    private static KaYuvPlane shortened(KaYuvPlane p, int by) {
        ByteBuffer b = p.getBuffer().duplicate();
        b.limit(b.limit() - by);
        return new KaYuvPlane(b, p.getRowStride(), p.getPixelStride());
    }

    static Stream<BadGeometry> badGeometries() {
        return Stream.of(
                new BadGeometry("Y pixel stride 2", p -> with(p, 0, new KaYuvPlane(p[0].getBuffer(),
                        p[0].getRowStride(), 2)), "pixel stride 2"),
                new BadGeometry("U pixel stride 3", p -> with(p, 1, new KaYuvPlane(p[1].getBuffer(),
                        p[1].getRowStride(), 3)), "pixel stride 3"),
                new BadGeometry("V pixel stride 0", p -> with(p, 2, new KaYuvPlane(p[2].getBuffer(),
                        p[2].getRowStride(), 0)), "pixel stride 0"),
                new BadGeometry("Y row stride below the width", p -> with(p, 0, new KaYuvPlane(
                        p[0].getBuffer(), 30, 1)), "row stride 30"),
                new BadGeometry("U row stride below a row of pairs", p -> with(p, 1, new KaYuvPlane(
                        p[1].getBuffer(), 30, 2)), "row stride 30"),
                new BadGeometry("Y buffer a byte short", p -> with(p, 0, shortened(p[0], 1)), "Y plane"),
                new BadGeometry("V buffer a byte short", p -> with(p, 2, shortened(p[2], 1)), "V plane"),
                new BadGeometry("negative row stride", p -> with(p, 0, new KaYuvPlane(
                        p[0].getBuffer(), -45, 1)), "row stride -45"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badGeometries")
    void badStridesAndShortBuffersAreRefusedWithCode2(BadGeometry bad) {
        for (boolean direct : new boolean[] {true, false}) {
            KaYuvPlane[] p = bad.spoil.apply(planes(nv21(32, 16), 32, 16, "nv21", direct));
            KaImageException e = assertThrows(KaImageException.class,
                    () -> KaCameraFrames.encodeYuv420(32, 16, p[0], p[1], p[2], OPTIONS));
            assertEquals(KaImageException.INVALID_PARAM, e.getCode(), e.getMessage());
            assertTrue(e.getMessage().contains(bad.says), e.getMessage());
        }
    }

    @Test
    void badSidesAndShortNv21FramesAreRefusedWithCode2() {
        KaYuvPlane[] p = planes(nv21(32, 16), 32, 16, "planar", true);
        for (int[] s : new int[][] {{0, 16}, {32, -1}, {65501, 16}}) {
            KaImageException e = assertThrows(KaImageException.class,
                    () -> KaCameraFrames.encodeYuv420(s[0], s[1], p[0], p[1], p[2], OPTIONS));
            assertEquals(KaImageException.INVALID_PARAM, e.getCode());
        }
        KaImageException e = assertThrows(KaImageException.class,
                () -> KaCameraFrames.encodeNv21(new byte[32 * 16], 32, 16, OPTIONS));
        assertEquals(KaImageException.INVALID_PARAM, e.getCode());
    }

    @Test
    void framesAboveThePixelCapGiveCode3() throws Exception {
        long cap = KaImageLimits.getMaxPixels();
        byte[] frame = nv21(32, 16);
        KaYuvPlane[] p = planes(frame, 32, 16, "nv21", true);
        KaImageLimits.setMaxPixels(32 * 16 - 1);
        try {
            for (Call c : List.<Call>of(
                    () -> KaCameraFrames.encodeYuv420(32, 16, p[0], p[1], p[2], OPTIONS),
                    () -> KaCameraFrames.encodeNv21(frame, 32, 16, OPTIONS))) {
                KaImageException e = assertThrows(KaImageException.class, c::run);
                assertEquals(KaImageException.OUT_OF_MEMORY, e.getCode());
                assertTrue(e.getMessage().contains("Out of memory!"), e.getMessage());
            }
        } finally {
            KaImageLimits.setMaxPixels(cap);
        }
        assertNotNull(KaCameraFrames.encodeYuv420(32, 16, p[0], p[1], p[2], OPTIONS));
    }

    /** A rotation's two chroma planes (half a frame) count against the budget; the frame not. */
    @Test
    void rotationsPastTheMemoryBudgetGiveCode3() throws Exception {
        long budget = KaImageLimits.getMemoryBudget();
        int w = 2048, h = 1026; // chroma planes 1024 x 513, twice: just over 1 MB
        byte[] frame = nv21(w, h);
        byte[] dst = new byte[frame.length];
        KaImageLimits.setMemoryBudget(KaImageLimits.MIN_MEMORY_BUDGET);
        try {
            KaImageException e = assertThrows(KaImageException.class,
                    () -> KaCameraFrames.rotateNv21(frame, w, h, 90, dst));
            assertEquals(KaImageException.OUT_OF_MEMORY, e.getCode());
            assertTrue(e.getMessage().contains("Out of memory!"), e.getMessage());
            assertArrayEquals(new byte[frame.length], dst, "nothing written");
            KaCameraFrames.rotateNv21(frame, w, h - 2, 90, dst); // 1 MB exactly passes
        } finally {
            KaImageLimits.setMemoryBudget(budget);
        }
        KaCameraFrames.rotateNv21(frame, w, h, 90, dst);
    }

    // --- rotation --------------------------------------------------------------------------

    /** NV21 turned clockwise, written plainly: pixel (x, y) of the result is read from the source. */
    private static byte[] rotateModel(byte[] f, int w, int h, int degrees) {
        boolean quarter = degrees != 180;
        int dw = quarter ? h : w, dh = quarter ? w : h;
        byte[] out = new byte[f.length];
        for (int y = 0; y < dh; y++) {
            for (int x = 0; x < dw; x++) {
                int[] s = source(x, y, w, h, degrees);
                out[y * dw + x] = f[s[1] * w + s[0]];
            }
        }
        int cw = (w + 1) / 2, ch = (h + 1) / 2, dcw = (dw + 1) / 2, dch = (dh + 1) / 2;
        for (int y = 0; y < dch; y++) {
            for (int x = 0; x < dcw; x++) {
                int[] s = source(x, y, cw, ch, degrees);
                out[dw * dh + 2 * (y * dcw + x)] = f[w * h + 2 * (s[1] * cw + s[0])];
                out[dw * dh + 2 * (y * dcw + x) + 1] = f[w * h + 2 * (s[1] * cw + s[0]) + 1];
            }
        }
        return out;
    }

    private static int[] source(int x, int y, int w, int h, int degrees) {
        switch (degrees) {
            case 90: return new int[] {y, h - 1 - x};
            case 180: return new int[] {w - 1 - x, h - 1 - y};
            default: return new int[] {w - 1 - y, x};
        }
    }

    @Test
    void rotateMatchesTheModelOnEvenAndOddFrames() throws KaImageException {
        for (int[] s : new int[][] {{64, 48}, {33, 17}, {1, 1}, {2, 7}}) {
            byte[] src = Fixtures.nv21Frame(s[0], s[1]);
            byte[] reused = new byte[src.length + 3];
            Arrays.fill(reused, (byte) 0x5A);
            for (int degrees : new int[] {90, 180, 270}) {
                String what = s[0] + "x" + s[1] + " by " + degrees;
                byte[] want = rotateModel(src, s[0], s[1], degrees);
                assertArrayEquals(want, KaCameraFrames.rotateNv21(src, s[0], s[1], degrees), what);
                KaCameraFrames.rotateNv21(src, s[0], s[1], degrees, reused);
                assertArrayEquals(want, Arrays.copyOf(reused, src.length), what);
                assertEquals(0x5A, reused[src.length] & 0xFF, "bytes past the frame are left alone");
            }
        }
    }

    @ParameterizedTest(name = "{0} degrees")
    @ValueSource(ints = {0, 360, -90, 45, 450})
    void rotateRefusesOtherAngles(int degrees) {
        byte[] src = Fixtures.nv21Frame(8, 6);
        KaImageException e = assertThrows(KaImageException.class,
                () -> KaCameraFrames.rotateNv21(src, 8, 6, degrees));
        assertEquals(KaImageException.INVALID_PARAM, e.getCode());
        assertTrue(e.getMessage().contains(Integer.toString(degrees)), e.getMessage());
    }

    // --- mirroring ---------------------------------------------------------------------------

    @Test
    void mirrorIntoAReusedArrayOrDirectBufferEqualsTheClassicMirror() throws KaImageException {
        try (CKaImageDataTransformer classic = new CKaImageDataTransformer()) {
            for (int[] s : new int[][] {{64, 48}, {33, 17}, {1921, 3}}) {
                byte[] src = Fixtures.nv21Frame(s[0], s[1]);
                byte[] reused = new byte[src.length];
                ByteBuffer dsrc = ByteBuffer.allocateDirect(src.length + 7);
                dsrc.position(7);
                dsrc.duplicate().put(src);
                ByteBuffer ddst = ByteBuffer.allocateDirect(src.length + 2).position(2);
                ByteBuffer hdst = ByteBuffer.allocate(src.length + 5).position(5);
                for (KaMirrorDirection d : KaMirrorDirection.values()) {
                    String what = s[0] + "x" + s[1] + " " + d;
                    byte[] want = classic.mirror(src, s[0], s[1], d.code());
                    KaCameraFrames.mirrorNv21(src, s[0], s[1], d, reused);
                    assertArrayEquals(want, reused, what);
                    KaCameraFrames.mirrorNv21(dsrc, s[0], s[1], d, ddst);
                    assertEquals(7, dsrc.position());
                    assertEquals(2, ddst.position());
                    byte[] got = new byte[src.length];
                    ddst.duplicate().get(got);
                    assertArrayEquals(want, got, what + ", direct buffers");
                    KaCameraFrames.mirrorNv21(ByteBuffer.wrap(src), s[0], s[1], d, hdst);
                    hdst.duplicate().get(got);
                    assertArrayEquals(want, got, what + ", heap buffers");
                }
            }
        }
    }

    @Test
    void mirrorRefusesWrongDestinationsAndOverlaps() {
        byte[] src = Fixtures.nv21Frame(8, 6);
        int size = src.length;
        KaImageException shortDst = assertThrows(KaImageException.class,
                () -> KaCameraFrames.mirrorNv21(src, 8, 6, KaMirrorDirection.BOTH, new byte[size - 1]));
        assertEquals(KaImageException.DESTINATION_MISMATCH, shortDst.getCode());
        KaImageException shortBuffer = assertThrows(KaImageException.class,
                () -> KaCameraFrames.mirrorNv21(ByteBuffer.wrap(src), 8, 6, KaMirrorDirection.BOTH,
                        ByteBuffer.allocateDirect(size).position(1)));
        assertEquals(KaImageException.DESTINATION_MISMATCH, shortBuffer.getCode());

        ByteBuffer direct = ByteBuffer.allocateDirect(2 * size);
        ByteBuffer heap = ByteBuffer.allocate(2 * size);
        List<Runnable> refused = List.of(
                () -> assertRefused(() -> KaCameraFrames.mirrorNv21(src, 8, 6, KaMirrorDirection.LEFT_RIGHT, src)),
                () -> assertRefused(() -> KaCameraFrames.mirrorNv21(new byte[size - 1], 8, 6,
                        KaMirrorDirection.LEFT_RIGHT, new byte[size])),
                () -> assertRefused(() -> KaCameraFrames.mirrorNv21(src, 0, 6, KaMirrorDirection.LEFT_RIGHT,
                        new byte[size])),
                // Frames that overlap within one buffer, direct or heap.
                () -> assertRefused(() -> KaCameraFrames.mirrorNv21(direct.duplicate(), 8, 6,
                        KaMirrorDirection.LEFT_RIGHT, direct.duplicate().position(size - 1))),
                () -> assertRefused(() -> KaCameraFrames.mirrorNv21(heap.duplicate(), 8, 6,
                        KaMirrorDirection.LEFT_RIGHT, heap.duplicate().position(3))),
                () -> assertRefused(() -> KaCameraFrames.mirrorNv21(direct.duplicate(), 8, 6,
                        KaMirrorDirection.LEFT_RIGHT, heap.duplicate())),
                () -> assertRefused(() -> KaCameraFrames.mirrorNv21(direct.duplicate(), 8, 6,
                        KaMirrorDirection.LEFT_RIGHT, direct.asReadOnlyBuffer().position(size))));
        refused.forEach(Runnable::run);
        // Apart within one direct buffer is fine.
        assertAccepted(() -> KaCameraFrames.mirrorNv21(direct.duplicate(), 8, 6, KaMirrorDirection.LEFT_RIGHT,
                direct.duplicate().position(size)));
    }

    private interface Call {
        void run() throws KaImageException;
    }

    private static void assertRefused(Call c) {
        KaImageException e = assertThrows(KaImageException.class, c::run);
        assertEquals(KaImageException.INVALID_PARAM, e.getCode(), e.getMessage());
    }

    private static void assertAccepted(Call c) {
        try {
            c.run();
        } catch (KaImageException e) {
            throw new AssertionError("refused: " + e.getMessage(), e);
        }
    }

    // --- sharing -----------------------------------------------------------------------------

    /**
     * Sixteen threads share one options object (with an EXIF source), one source frame and one
     * set of direct planes, each with its own destinations: every call gives what it gives on one
     * thread. Nothing is kept between calls, so nothing may leak from one thread's call into
     * another's.
     */
    @Test
    void sixteenThreadsSharingOptionsAndSourcesGetWhatOneThreadGets() throws Exception {
        int w = 48, h = 34;
        byte[] frame = nv21(w, h);
        KaYuvPlane[] p = planes(frame, w, h, "nv21", true);
        int[] positions = {p[0].getBuffer().position(), p[1].getBuffer().position(),
            p[2].getBuffer().position()};
        byte[] exifSource = Files.readAllBytes(Paths.get(System.getProperty("ka.testdata"),
                "transform", "orientation_6.jpg"));
        KaEncodeOptions shared = new KaEncodeOptions().setQuality(75).setExifSource(exifSource, true);
        byte[] fromPlanes = KaCameraFrames.encodeYuv420(w, h, p[0], p[1], p[2], shared);
        byte[] fromNv21 = KaCameraFrames.encodeNv21(frame, w, h, shared);
        byte[] turned = KaCameraFrames.rotateNv21(frame, w, h, 90);
        byte[] mirrored = new byte[frame.length];
        KaCameraFrames.mirrorNv21(frame, w, h, KaMirrorDirection.BOTH, mirrored);

        LogCapture.start(); // the lines of many thousand calls stay off stderr
        int threads = 16, rounds = 150;
        CyclicBarrier start = new CyclicBarrier(threads);
        ConcurrentLinkedQueue<String> mismatches = new ConcurrentLinkedQueue<>();
        List<Thread> all = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            Thread thread = new Thread(() -> {
                byte[] rot = new byte[frame.length];
                byte[] mir = new byte[frame.length];
                ByteBuffer src = ByteBuffer.allocateDirect(frame.length).put(frame).clear();
                ByteBuffer dst = ByteBuffer.allocateDirect(frame.length);
                try {
                    start.await();
                    for (int r = 0; r < rounds; r++) {
                        check(mismatches, "planes", fromPlanes,
                                KaCameraFrames.encodeYuv420(w, h, p[0], p[1], p[2], shared));
                        check(mismatches, "nv21", fromNv21, KaCameraFrames.encodeNv21(frame, w, h, shared));
                        KaCameraFrames.rotateNv21(frame, w, h, 90, rot);
                        check(mismatches, "rotate", turned, rot);
                        KaCameraFrames.mirrorNv21(frame, w, h, KaMirrorDirection.BOTH, mir);
                        check(mismatches, "mirror into an array", mirrored, mir);
                        KaCameraFrames.mirrorNv21(src, w, h, KaMirrorDirection.BOTH, dst);
                        byte[] out = new byte[frame.length];
                        dst.duplicate().get(out);
                        check(mismatches, "mirror into a buffer", mirrored, out);
                    }
                } catch (Exception e) {
                    mismatches.add(e.toString());
                }
            });
            thread.start();
            all.add(thread);
        }
        for (Thread thread : all) {
            thread.join();
        }
        LogCapture.drain();
        assertTrue(mismatches.isEmpty(), mismatches.size() + " mismatches, first: " + mismatches.peek());
        for (int i = 0; i < 3; i++) {
            assertEquals(positions[i], p[i].getBuffer().position(), "positions are left alone");
        }
    }

    private static void check(ConcurrentLinkedQueue<String> mismatches, String what, byte[] expected,
            byte[] actual) {
        if (!Arrays.equals(expected, actual)) {
            mismatches.add(what);
        }
    }
}
