package com.qumbra.dtw.KaImageJI;

import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.testing.Fixtures;
import com.qumbra.dtw.KaImageJI.testing.JpegBytes;
import com.qumbra.dtw.KaImageJI.testing.LogCapture;
import java.io.IOException;
import java.lang.ref.ReferenceQueue;
import java.lang.ref.WeakReference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * The JVM soak, run by {@link ResidentMemorySoakTest} in a JVM of its own whose heap is fixed
 * and touched in advance, so that resident memory moves only with native memory. Every call
 * below makes the library allocate tens of kilobytes or more (large outputs, a 40 KB thumbnail,
 * objects renewed every ten uses), so a leak on any path of any operation shows as megabytes.
 *
 * <p>usage: ResidentMemorySoak warm-up-calls calls scratch-folder. Prints "rss <calls> <kB>"
 * lines, the first after warm-up; exits 3 when an operation gives a wrong result.
 */
public final class ResidentMemorySoak {
    private static final int SIDE = 200;
    private static final int RENEW_EVERY = 10;

    private final byte[] mRgb = Fixtures.noiseRgb(SIDE, SIDE, 3);
    private final byte[] mNv21 = Fixtures.nv21Frame(640, 480);
    private final byte[] mCanon = Fixtures.reliability("canon_40d.jpg");
    // SOI, then noise: no header to read.
    private final byte[] mGarbage = JpegBytes.concat(new byte[] {(byte) 0xFF, (byte) 0xD8},
            Fixtures.noiseRgb(40, 40, 8));
    private final Bitmap mFull = Bitmap.createBitmap(SIDE, SIDE, Bitmap.Config.ARGB_8888);
    private final Path mFile;
    private final byte[] mJpeg;
    private final byte[] mBigThumbFile;
    private int mThumbLength;
    private Bitmap mScaled;

    private CKaImageDecoder mDecoder = new CKaImageDecoder();
    private CKaImageEncoder mEncoder = new CKaImageEncoder();
    private CKaImageJPEGTransformer mTransformer = new CKaImageJPEGTransformer();
    private CKaImageDataTransformer mMirror = new CKaImageDataTransformer();

    private ResidentMemorySoak(Path scratch) {
        mFile = scratch.resolve("soak.jpg");
        mJpeg = mEncoder.encode(mRgb, KaColorFormat.RGB888, SIDE, SIDE, 90);
        mBigThumbFile = withLargestThumbnail(mCanon);
        System.out.println("soak: thumbnail of " + mThumbLength + " bytes");
        CKaImageHead scaled = mDecoder.scaledHead(mJpeg);
        mScaled = Bitmap.createBitmap(scaled.w, scaled.h, Bitmap.Config.ARGB_8888);
    }

    /** The file with the largest noise thumbnail that its EXIF segment holds. */
    private byte[] withLargestThumbnail(byte[] jpeg) {
        try (CKaJpegHead head = new CKaJpegHead(jpeg); CKaJpegHead.Exif exif = head.getExif()) {
            for (int side = 320; side >= 32; side -= 8) {
                byte[] thumb = mEncoder.encode(Fixtures.noiseRgb(side, side, side), KaColorFormat.RGB888, side, side, 85);
                if (head.replaceExifThumbnail(exif, thumb)) {
                    mThumbLength = thumb.length;
                    return head.generateWholeFile();
                }
            }
        }
        throw new IllegalStateException("no thumbnail fits");
    }

    private void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("soak: wrong result: " + what);
            System.exit(3);
        }
    }

    private void call(int i) throws IOException {
        int op = i % 10;
        if ((i / 10) % RENEW_EVERY == 0) {
            renew(op);
        }
        switch (op) {
            case 0:
                check(mDecoder.decode(mJpeg, mFull), "decode");
                break;
            case 1:
                check(mDecoder.decodeScaled(mJpeg, mScaled), "decodeScaled");
                break;
            case 2:
                check(mDecoder.decodeToRgb(mJpeg) != null, "decodeToRgb");
                break;
            case 3:
                check(mEncoder.encode(mRgb, KaColorFormat.RGB888, SIDE, SIDE, 90) != null, "encode");
                break;
            case 4:
                check(mEncoder.encode(mFull, 90) != null, "encode bitmap");
                break;
            case 5:
                check(mEncoder.encodeToFile(mRgb, KaColorFormat.RGB888, SIDE, SIDE, mFile.toString(), 90) == 0,
                        "encodeToFile");
                break;
            case 6:
                check(mTransformer.transform(mJpeg, i % 20 < 10 ? CKaImageJPEGTransformer.ROTATE_90
                        : CKaImageJPEGTransformer.TRANSPOSE | CKaImageJPEGTransformer.PROGRESSIVE) != null, "transform");
                check(mTransformer.normalizeOrientation(mBigThumbFile) != null, "normalizeOrientation");
                break;
            case 7:
                check(mMirror.mirror(mNv21, 640, 480, 1 + i % 3) != null, "mirror");
                break;
            case 8:
                try (CKaJpegHead from = new CKaJpegHead(mBigThumbFile); CKaJpegHead.Exif exif = from.getExif();
                        CKaJpegHead to = new CKaJpegHead(mCanon)) {
                    check(from.getExifThumbnail().length == mThumbLength, "getExifThumbnail");
                    check(to.replaceExif(exif) == 0, "replaceExif");
                    check(to.generateWholeFile() != null, "generateWholeFile");
                    check(to.removeExifThumbnail(exif) == 0, "removeExifThumbnail");
                    // A block left open is freed with its header.
                    to.getExif();
                }
                break;
            default:
                // Failure paths free what they took, too.
                check(mDecoder.decodeToRgb(mGarbage) == null, "decodeToRgb of garbage");
                check(mTransformer.transform(mGarbage, CKaImageJPEGTransformer.ROTATE_180) == null, "transform garbage");
                check(mEncoder.encode(mRgb, KaColorFormat.RGB888, SIDE, SIDE + 1, 90) == null, "encode short");
                check(mEncoder.encodeToFile(mRgb, KaColorFormat.RGB888, SIDE, SIDE,
                        mFile.resolveSibling("no/such/folder.jpg").toString(), 90) != 0, "encodeToFile missing folder");
                try (CKaJpegHead head = new CKaJpegHead(mGarbage)) {
                    head.getExif();
                    head.generateWholeFile();
                }
                break;
        }
    }

    private void renew(int op) {
        if (op <= 2) {
            mDecoder.close();
            mDecoder = new CKaImageDecoder();
        } else if (op <= 5) {
            mEncoder.close();
            mEncoder = new CKaImageEncoder();
        } else if (op == 6) {
            mTransformer.close();
            mTransformer = new CKaImageJPEGTransformer();
        } else if (op == 7) {
            mMirror.close();
            mMirror = new CKaImageDataTransformer();
        }
    }

    static long residentKb() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new IOException("no VmRSS in /proc/self/status");
    }

    /**
     * Resident size once collection has really run and the reading has stopped moving: each
     * round waits for a fresh weakly held sentinel to be cleared (proof of a full collection, not
     * a hint), and two readings in a row within 64 kB of each other end it; the lower one counts.
     */
    private static long settledResidentKb() throws Exception {
        long previous = Long.MAX_VALUE;
        for (int round = 0; round < 20; round++) {
            collectFully();
            long now = residentKb();
            if (Math.abs(now - previous) <= 64) {
                return Math.min(now, previous);
            }
            previous = now;
        }
        return previous;
    }

    private static void collectFully() throws InterruptedException {
        ReferenceQueue<Object> queue = new ReferenceQueue<>();
        WeakReference<Object> sentinel = new WeakReference<>(new Object(), queue);
        while (queue.remove(50) == null) {
            System.gc();
        }
        sentinel.clear();
    }

    public static void main(String[] args) throws Exception {
        int warmUp = Integer.parseInt(args[0]);
        int calls = Integer.parseInt(args[1]);
        LogCapture.start(); // every line stays in memory until drained below
        ResidentMemorySoak soak = new ResidentMemorySoak(Paths.get(args[2]));
        for (int i = 0; i < warmUp; i++) {
            soak.call(i);
            if (i % 100 == 0) {
                LogCapture.drain();
            }
        }
        LogCapture.drain();
        System.out.println("rss 0 " + settledResidentKb());
        for (int i = 1; i <= calls; i++) {
            soak.call(warmUp + i);
            if (i % 100 == 0) {
                LogCapture.drain();
            }
            if (i % 2000 == 0) {
                System.out.println("rss " + i + " " + settledResidentKb());
            }
        }
        System.out.println("soak: done");
    }
}
