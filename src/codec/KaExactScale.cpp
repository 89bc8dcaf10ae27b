/*
 * Tells whether TurboJPEG's own choice for a scaled size is the factor wanted, and decodes at
 * exactly that factor through the engine.
 */
#include "codec/KaExactScale.h"

#include <turbojpeg.h>

#include "KaImageDefs.h"
#include "codec/KaDecodeEngine.h"

namespace ka {

bool TjAppliesScale(int fullW, int fullH, int eighths) {
    const tjscalingfactor wanted{eighths, 8};
    const int width = TJSCALED(fullW, wanted), height = TJSCALED(fullH, wanted);
    int count = 0;
    const tjscalingfactor* pFactors = tjGetScalingFactors(&count);
    for (int i = 0; pFactors != nullptr && i < count; ++i) {
        const tjscalingfactor& f = pFactors[i];
        if (TJSCALED(fullW, f) <= width && TJSCALED(fullH, f) <= height) {
            // The first factor that fits decides, and cross-multiplying compares without rounding.
            // For 3 x 3 at 4 eighths the size is 2 x 2; 5/8 fits first, and 40 != 32 gives false.
            return f.num * 8 == eighths * f.denom;
        }
    }
    return false;
}

int DecodeAtScale(const void* pData, int nDataLen, int eighths, int clrFormat, bool bCmyk,
                  uint8_t* pDst, int nPitch, int width, int height) {
    if (pData == nullptr || nDataLen <= 0 || pDst == nullptr || eighths < 1 || eighths > 8 ||
        width <= 0 || height <= 0 || nPitch < width * 4) {
        return KA_INVALID_PARAM;
    }
    if (!bCmyk && clrFormat != KA_CLR_RGBA8888 && clrFormat != KA_CLR_BGRA8888) {
        return KA_INVALID_PARAM;
    }
    // For bCmyk, clrFormat is ignored and pDst receives unconverted C, M, Y, K, which the caller
    // must convert.
    const kacodec::Target target{bCmyk ? kacodec::kClrStoredCmyk : clrFormat, pDst, nPitch, width,
                                 height};
    return kacodec::DecodeAtEighths(pData, nDataLen, eighths, target);
}

}  // namespace ka
