package com.qumbra.dtw.KaImageJI;

import java.nio.ByteBuffer;

// The ICC profile of a JPEG (APP2 chunks joined by sequence number), whether
// it is sRGB, and a JPEG given one; on the image library's KaIccProfile.h.
final class KaIccProfiles {
    static {
        KaNativeLoader.ensureLoaded();
    }

    /** 255 chunks of 65,519 bytes: the largest profile a JPEG holds. */
    static final int MAX_PROFILE_BYTES = 255 * 65519;

    private KaIccProfiles() {}

    // The profile of the bytes (a heap range, or a direct buffer's range when direct is not
    // null), or null when there is none or the chunks do not join into one.
    static byte[] read(byte[] array, ByteBuffer direct, int offset, int length)
            throws KaImageException {
        int[] status = {KaImageException.OUT_OF_MEMORY};
        byte[] profile;
        if (direct != null) {
            profile = ReadDirectC(direct, offset, length, status);
            if (profile == null && status[0] == KaImageException.INVALID_PARAM) {
                // No address for this buffer: read a copy of the range.
                byte[] copy = new byte[length];
                ByteBuffer view = direct.duplicate();
                view.clear();
                view.position(offset);
                view.get(copy);
                return read(copy, null, 0, length);
            }
        } else {
            profile = ReadC(array, offset, length, status);
        }
        if (profile == null && status[0] == KaImageException.OUT_OF_MEMORY) {
            throw new KaImageException(KaImageException.OUT_OF_MEMORY, "Out of memory!: the ICC"
                    + " profile passes a quarter of the memory budget, or memory ran out");
        }
        return profile;  // not a JPEG was refused before, by the call that reads the header
    }

    static boolean isSrgb(byte[] profile) {
        return IsSrgbC(profile);
    }

    // jpeg with every ICC chunk replaced by the profile's.
    static byte[] write(byte[] jpeg, byte[] profile) throws KaImageException {
        if (profile.length > MAX_PROFILE_BYTES) {
            throw new KaImageException(KaImageException.INVALID_PARAM, "an ICC profile of "
                    + profile.length + " bytes does not fit a JPEG (at most 255 x 65,519 = "
                    + MAX_PROFILE_BYTES + ")");
        }
        int[] status = {KaImageException.OUT_OF_MEMORY};
        byte[] out = WriteC(jpeg, profile, status);
        if (out != null) {
            return out;
        }
        switch (status[0]) {
            case KaImageException.INVALID_PARAM:
                throw new KaImageException(status[0], "the ICC profile is not one: it needs a"
                        + " 128-byte header with the \"acsp\" signature and a size that fits");
            case KaImageException.INVALID_FILE:
                throw new KaImageException(status[0], "not a whole JPEG to give an ICC profile");
            default:
                throw new KaImageException(KaImageException.OUT_OF_MEMORY, "Out of memory!: the"
                        + " JPEG with its ICC profile passes the memory budget");
        }
    }

    private static native byte[] ReadC(byte[] data, int offset, int length, int[] status);

    private static native byte[] ReadDirectC(ByteBuffer data, int offset, int length,
            int[] status);

    private static native boolean IsSrgbC(byte[] profile);

    private static native byte[] WriteC(byte[] jpeg, byte[] profile, int[] status);
}
