// Result codes, colour formats and size helpers shared by every class of the
// image library. Plain C++: nothing here knows of JNI, Java or Android.
#ifndef KAIMAGE_IMAGELIB_KAIMAGEDEFS_H
#define KAIMAGE_IMAGELIB_KAIMAGEDEFS_H

#include "KaApi.h"

#include <cstdint>

// Result codes. 0 is success; 1 to 6 have fixed texts (KaErrCodeToString).
enum KaResult : int {
    KA_OK = 0,
    KA_NOT_EXECUTE = 1,
    KA_INVALID_PARAM = 2,
    KA_OUT_OF_MEMORY = 3,
    KA_INVALID_FILE = 4,
    KA_CREATE_FILE_FAILED = 5,
    KA_WRITE_FILE_ERROR = 6,
    // The caller's progress hook or its KaCancel (KaCancel.h) asked the call
    // to stop; it left no output. 10, not 7: the bridge hands codes to Java
    // as they are, and Java's 7 to 9 are its own (KaImageException).
    KA_CANCELLED = 10,
};

// Colour format codes: the pixel layout of a buffer. Rows are packed without
// gaps. 2 and 3 are the codes the bridge itself passes.
enum KaColorFormat : int {
    KA_CLR_GRAY8 = 1,     // 1 byte a pixel, luminance
    KA_CLR_RGBA8888 = 2,  // R, G, B, A bytes (Android ARGB_8888 in memory); alpha 255 on decode
    KA_CLR_RGB888 = 3,    // R, G, B bytes
    KA_CLR_BGR888 = 4,    // B, G, R bytes
    KA_CLR_BGRA8888 = 5,  // B, G, R, A bytes; alpha 255 on decode
    KA_CLR_NV21 = 6,      // Y plane, then interleaved V/U at half resolution (odd sides rounded up)
    KA_CLR_RGB565 = 7,    // 16-bit R5 G6 B5 in native byte order (Android RGB_565); decode only, no dither
};

// kKaMaxPixels, the largest image the library decodes or encodes, and the
// other limits.
#include "KaLimits.h"

// Bytes a pixel for the packed formats; 0 for NV21 and unknown codes.
inline int KaBytesPerPixel(int clrFormat) {
    switch (clrFormat) {
        case KA_CLR_GRAY8: return 1;
        case KA_CLR_RGB565: return 2;
        case KA_CLR_RGB888:
        case KA_CLR_BGR888: return 3;
        case KA_CLR_RGBA8888:
        case KA_CLR_BGRA8888: return 4;
        default: return 0;
    }
}

// Byte size of an NV21 frame, or -1 when a side is not positive.
inline int64_t KaNV21FrameSize(int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    const int64_t chromaW = (static_cast<int64_t>(width) + 1) / 2;
    const int64_t chromaH = (static_cast<int64_t>(height) + 1) / 2;
    return static_cast<int64_t>(width) * height + 2 * chromaW * chromaH;
}

// Byte size of a width x height image in clrFormat, computed in 64 bits;
// -1 for an unknown format or a side that is not positive.
inline int64_t KaImageByteSize(int clrFormat, int width, int height) {
    if (width <= 0 || height <= 0) return -1;
    if (clrFormat == KA_CLR_NV21) return KaNV21FrameSize(width, height);
    const int bpp = KaBytesPerPixel(clrFormat);
    if (bpp == 0) return -1;
    return static_cast<int64_t>(width) * height * bpp;
}

#endif  // KAIMAGE_IMAGELIB_KAIMAGEDEFS_H
