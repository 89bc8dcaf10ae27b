// CMYK and YCCK JPEGs are taken to hold inverted CMYK, as Adobe's encoders
// and libjpeg-based tools write it: R = C * K / 255 on the stored values.
// No colour management.
#ifndef KAIMAGE_SRC_KACMYK_H
#define KAIMAGE_SRC_KACMYK_H

#include <cstdint>

#include "KaImageDefs.h"

namespace ka {

inline uint8_t MulDiv255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// One row of C, M, Y, K bytes into clrFormat (a packed KA_CLR_* code);
// pDst may equal pCmyk when the format has 4 bytes a pixel.
inline void CmykRowTo(const uint8_t* pCmyk, uint8_t* pDst, int width, int clrFormat) {
    for (int x = 0; x < width; ++x, pCmyk += 4) {
        const unsigned k = pCmyk[3];
        const uint8_t r = MulDiv255(pCmyk[0], k);
        const uint8_t g = MulDiv255(pCmyk[1], k);
        const uint8_t b = MulDiv255(pCmyk[2], k);
        switch (clrFormat) {
            case KA_CLR_GRAY8:
                // libjpeg's own RGB -> grey weights (0.299, 0.587, 0.114), 16-bit fixed point.
                *pDst++ = static_cast<uint8_t>((19595u * r + 38470u * g + 7471u * b + 32768u) >> 16);
                break;
            case KA_CLR_RGB888: *pDst++ = r; *pDst++ = g; *pDst++ = b; break;
            case KA_CLR_BGR888: *pDst++ = b; *pDst++ = g; *pDst++ = r; break;
            case KA_CLR_RGBA8888: *pDst++ = r; *pDst++ = g; *pDst++ = b; *pDst++ = 0xFF; break;
            case KA_CLR_BGRA8888: *pDst++ = b; *pDst++ = g; *pDst++ = r; *pDst++ = 0xFF; break;
        }
    }
}

// R, G, B, A rows into RGB 565 as libjpeg's undithered RGB565 output packs
// them: the top 5, 6 and 5 bits, little-endian.
inline void RgbaRowTo565(const uint8_t* pRgba, uint8_t* pDst, int width) {
    for (int x = 0; x < width; ++x, pRgba += 4, pDst += 2) {
        const unsigned v = ((pRgba[0] & 0xF8u) << 8) | ((pRgba[1] & 0xFCu) << 3) | (pRgba[2] >> 3);
        pDst[0] = static_cast<uint8_t>(v & 0xFF);
        pDst[1] = static_cast<uint8_t>(v >> 8);
    }
}

}  // namespace ka

#endif  // KAIMAGE_SRC_KACMYK_H
