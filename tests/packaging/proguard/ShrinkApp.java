import android.graphics.Bitmap;
import com.qumbra.dtw.KaImageJI.CKaImageDecoder;
import com.qumbra.dtw.KaImageJI.CKaImageEncoder;
import com.qumbra.dtw.KaImageJI.CKaImageHead;
import com.qumbra.dtw.KaImageJI.CKaImageJPEGTransformer;
import com.qumbra.dtw.KaImageJI.CKaImageVersion;
import com.qumbra.dtw.KaImageJI.CKaJpegHead;
import com.qumbra.dtw.KaImageJI.KaCameraFrames;
import com.qumbra.dtw.KaImageJI.KaDecodeOptions;
import com.qumbra.dtw.KaImageJI.KaEncodeOptions;
import com.qumbra.dtw.KaImageJI.KaExif;
import com.qumbra.dtw.KaImageJI.KaImageInfo;
import com.qumbra.dtw.KaImageJI.KaImageThreads;
import com.qumbra.dtw.KaImageJI.KaJpegWriter;
import com.qumbra.dtw.KaImageJI.KaMirrorDirection;
import java.nio.file.Files;
import java.nio.file.Paths;

/** A small app as an integrator writes one: every class, through its public methods only. */
public final class ShrinkApp {
    public static void main(String[] args) throws Exception {
        byte[] jpeg = Files.readAllBytes(Paths.get(args[0]));
        CKaImageVersion version = new CKaImageVersion();
        check(version.frameworkVersion == 1 && version.trunk_LvAPI == 1, "version " + version);

        try (CKaImageDecoder decoder = new CKaImageDecoder();
                CKaImageEncoder encoder = new CKaImageEncoder();
                CKaImageJPEGTransformer transformer = new CKaImageJPEGTransformer()) {
            CKaImageHead head = decoder.decodeHead(jpeg);
            check(head != null && head.w > 0 && head.h > 0, "decodeHead");
            Bitmap bitmap = Bitmap.createBitmap(head.w, head.h, Bitmap.Config.ARGB_8888);
            check(decoder.decode(jpeg, bitmap), "decode");
            byte[] again = encoder.encode(bitmap, 85);
            check(again != null && CKaImageDecoder.isJpeg(again), "encode");
            byte[] turned = transformer.transform(jpeg, CKaImageJPEGTransformer.ROTATE_90);
            CKaImageHead turnedHead = decoder.decodeHead(turned);
            check(turnedHead != null && turnedHead.w == head.h, "transform");
        }
        try (CKaJpegHead header = new CKaJpegHead(jpeg)) {
            check(header.generateWholeFile() != null, "generateWholeFile");
        }

        // The typed layer: natives that fill objects in by field name too.
        try (CKaImageDecoder decoder = new CKaImageDecoder()) {
            KaDecodeOptions quarter = new KaDecodeOptions().setSampleSize(4).setUpright(true);
            KaImageInfo info = decoder.readInfo(jpeg, quarter);
            Bitmap preview = decoder.decodeBitmap(jpeg, quarter);
            check(preview.getWidth() == info.getWidth() && info.getFullWidth() > 0, "decodeBitmap");
            byte[] written = KaJpegWriter.encode(preview, new KaEncodeOptions().setQuality(85));
            KaExif exif = KaExif.read(jpeg);
            if (exif == null) exif = new KaExif();
            exif.setAttribute(KaExif.TAG_ARTIST, "shrunk");
            KaExif back = KaExif.read(exif.saveTo(written));
            check(back != null && "shrunk".equals(back.getAttribute(KaExif.TAG_ARTIST)), "KaExif");
        }
        byte[] frame = new byte[64 * 48 * 3 / 2];
        byte[] mirrored = new byte[frame.length];
        KaCameraFrames.mirrorNv21(frame, 64, 48, KaMirrorDirection.LEFT_RIGHT, mirrored);
        check(KaImageThreads.getThreadCount() >= 1, "KaImageThreads");
        System.out.println("shrunk app ok");
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            throw new AssertionError(what + " failed");
        }
    }
}
