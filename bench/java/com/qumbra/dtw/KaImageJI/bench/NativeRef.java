package com.qumbra.dtw.KaImageJI.bench;

import java.nio.ByteBuffer;

/**
 * The native sides of the comparisons (libKaBenchNative.so): libjpeg-turbo, memcpy and the image
 * library called directly, on data held natively or in direct buffers, so that no JNI array is
 * pinned. A handle from {@link #openJpeg} owns a native copy of the JPEG and the codec state.
 */
final class NativeRef {
    static {
        System.loadLibrary("KaBenchNative");
    }

    private NativeRef() {}

    /** Sends every Android log line of the process to /dev/null, one write each, and counts it. */
    static native void installNullLogger();

    static native long loggedLines();

    static native long openJpeg(byte[] jpeg);

    static native void closeJpeg(long ref);

    static native int width(long ref);

    static native int height(long ref);

    /** Header, then decode into {@code dst} in a TurboJPEG pixel format (TJ.PF_*). */
    static boolean decode(long ref, ByteBuffer dst, int pixelFormat) {
        return decodeAt(ref, dst, pixelFormat, 0, 0);
    }

    /** As {@link #decode}, at the DCT scale giving {@code width} x {@code height} (0: full). */
    static native boolean decodeAt(long ref, ByteBuffer dst, int pixelFormat, int width,
            int height);

    /** Encodes R, G, B, A pixels at 4:2:0 into a preallocated buffer; the JPEG's size. */
    static native int encodeRgba(long ref, ByteBuffer src, int width, int height, int quality);

    /** As {@link #encodeRgba}, progressive. */
    static native int encodeRgbaProgressive(long ref, ByteBuffer src, int width, int height,
            int quality);

    /** As {@link #encodeRgba}, into a worst-case buffer allocated and freed in the call. */
    static native int encodeRgbaFresh(long ref, ByteBuffer src, int width, int height,
            int quality);

    /** Lossless transform (TJTransform.OP_*) into a preallocated buffer; the output's size. */
    static native int transform(long ref, int op);

    /** As {@link #transform}, with a new instance and output buffer per call. */
    static native int transformFresh(long ref, int op);

    static native byte[] lastTransform(long ref, int size);

    static native void copy(ByteBuffer src, ByteBuffer dst, int size);

    /** The image library's NV21 mirror, called natively; its result code. */
    static native int mirror(ByteBuffer src, ByteBuffer dst, int width, int height, int direction);

    static native boolean empty(byte[] data);

    static native boolean tracedEmpty(byte[] data);

    static native boolean untracedIsJpeg(byte[] data);

    static native void pinElements(byte[] data, boolean writeBack);

    static native void pinCritical(byte[] data, boolean writeBack);

    /** GetByteArrayRegion of the whole array into {@code dst}. */
    static native void copyRegion(byte[] data, ByteBuffer dst);

    /** Whether this VM's GetByteArrayElements hands out a copy. */
    static native boolean isCopy(byte[] data);
}
