package com.qumbra.dtw.KaImageJI.testing;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * Little-endian TIFF structures of an EXIF block, laid out by hand so that a test can put any
 * offset, count or link where it likes. {@link #sample} is a well-formed block; its layout is
 * fixed, so the damaged variants overwrite single fields of it.
 */
public final class Tiff {
    public static final int ASCII = 2;
    public static final int SHORT = 3;
    public static final int LONG = 4;
    public static final int UNDEFINED = 7;

    public static final int TAG_IMAGE_DESCRIPTION = 0x010E;
    public static final int TAG_MAKE = 0x010F;
    public static final int TAG_ORIENTATION = 0x0112;
    public static final int TAG_COMPRESSION = 0x0103;
    public static final int TAG_EXIF_IFD = 0x8769;
    public static final int TAG_THUMB_OFFSET = 0x0201;
    public static final int TAG_THUMB_LENGTH = 0x0202;
    public static final int TAG_PIXEL_X = 0xA002;
    public static final int TAG_PIXEL_Y = 0xA003;

    // Layout of sample(): header at 0, IFD0 at 8 (3 entries), the Exif IFD at 60 (2 entries),
    // the Make text at 100, IFD1 at 120 (3 entries), the thumbnail at 200.
    public static final int IFD0 = 8;
    public static final int EXIF_IFD = 60;
    public static final int MAKE_TEXT = 100;
    public static final int IFD1 = 120;
    public static final int THUMB = 200;

    private final ByteBuffer mBuffer;

    private Tiff(int size) {
        mBuffer = ByteBuffer.allocate(size).order(ByteOrder.LITTLE_ENDIAN);
        mBuffer.put(0, (byte) 'I').put(1, (byte) 'I').putShort(2, (short) 42).putInt(4, IFD0);
    }

    /** An empty block of {@code size} bytes with a valid header pointing IFD0 at 8. */
    public static Tiff empty(int size) {
        return new Tiff(size);
    }

    /**
     * A well-formed block: IFD0 with Make "KaTest", Orientation 6 and a link to an Exif IFD
     * (PixelXDimension, PixelYDimension), then IFD1 holding {@code thumb} as its JPEG thumbnail.
     */
    public static Tiff sample(byte[] thumb) {
        Tiff t = new Tiff(THUMB + thumb.length);
        t.ifd(IFD0, IFD1, new int[] {TAG_MAKE, ASCII, 7, MAKE_TEXT},
                new int[] {TAG_ORIENTATION, SHORT, 1, 6}, new int[] {TAG_EXIF_IFD, LONG, 1, EXIF_IFD});
        t.ifd(EXIF_IFD, 0, new int[] {TAG_PIXEL_X, LONG, 1, 227}, new int[] {TAG_PIXEL_Y, LONG, 1, 149});
        t.bytes(MAKE_TEXT, "KaTest\0".getBytes(StandardCharsets.US_ASCII));
        t.ifd(IFD1, 0, new int[] {TAG_COMPRESSION, SHORT, 1, 6},
                new int[] {TAG_THUMB_OFFSET, LONG, 1, THUMB},
                new int[] {TAG_THUMB_LENGTH, LONG, 1, thumb.length});
        t.bytes(THUMB, thumb);
        return t;
    }

    /** Writes an IFD at {@code at}: entries of {tag, type, count, value or offset}, then the link. */
    public Tiff ifd(int at, int next, int[]... entries) {
        mBuffer.putShort(at, (short) entries.length);
        int p = at + 2;
        for (int[] e : entries) {
            mBuffer.putShort(p, (short) e[0]).putShort(p + 2, (short) e[1]).putInt(p + 4, e[2]);
            mBuffer.putInt(p + 8, e[3]);
            p += 12;
        }
        mBuffer.putInt(p, next);
        return this;
    }

    public Tiff u16(int at, int value) {
        mBuffer.putShort(at, (short) value);
        return this;
    }

    public Tiff u32(int at, int value) {
        mBuffer.putInt(at, value);
        return this;
    }

    public Tiff bytes(int at, byte[] data) {
        for (int i = 0; i < data.length; i++) {
            mBuffer.put(at + i, data[i]);
        }
        return this;
    }

    /** Offset of field {@code field} (0 tag, 1 type, 2 count, 3 value) of entry {@code index}. */
    public static int entry(int ifd, int index, int field) {
        return ifd + 2 + 12 * index + new int[] {0, 2, 4, 8}[field];
    }

    /** Offset of the link to the next IFD of an IFD with {@code count} entries. */
    public static int link(int ifd, int count) {
        return ifd + 2 + 12 * count;
    }

    public byte[] toBytes() {
        return mBuffer.array().clone();
    }

    public byte[] toBytes(int length) {
        return Arrays.copyOf(mBuffer.array(), length);
    }
}
