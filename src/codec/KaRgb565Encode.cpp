/*
 * Encodes RGB565 pixels by expanding them into a temporary opaque RGBA buffer and passing that to
 * the encoder's EncodeBuffer, whose result code is returned unchanged. The buffer lives only for
 * that call.
 */
#include "IKaImgEncoder.h"

#include <cstdlib>

#include "KaLimits.h"

int KaEncodeRgb565(IKaImgEncoder* pEncoder, const void* pSrc, int nStride, int width, int height,
                   int nEncodeParam, EncodedData** ppData) {
    // A stride of 0 is refused too, not read as tightly packed rows.
    if (pEncoder == nullptr || pSrc == nullptr || ppData == nullptr || width <= 0 || height <= 0 ||
        nStride < 0 || static_cast<int64_t>(nStride) < int64_t{width} * 2) {
        return KA_INVALID_PARAM;
    }
    const int64_t pixels = int64_t{width} * height;
    if (pixels > KaGetLimits().nMaxPixels) return KA_OUT_OF_MEMORY;
    const int64_t bytes = pixels * 4;
    // The INT32_MAX bound keeps the cast to int in the EncodeBuffer call from overflowing.
    if (bytes > KaGetLimits().nMemoryBudget || bytes > INT32_MAX) return KA_OUT_OF_MEMORY;
    uint8_t* pRgba = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
    if (pRgba == nullptr) return KA_OUT_OF_MEMORY;
    uint8_t* pOut = pRgba;
    for (int y = 0; y < height; ++y) {
        const uint8_t* pRow = static_cast<const uint8_t*>(pSrc) + static_cast<size_t>(y) * nStride;
        for (int x = 0; x < width; ++x, pRow += 2) {
            // Pixels are read low byte first, whatever the host's byte order.
            const unsigned v = pRow[0] | (pRow[1] << 8);
            // Top bits are repeated below so full scale stays full: red 31 gives 248 | 7 = 255,
            // red 16 gives 128 | 4 = 132.
            const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            *pOut++ = static_cast<uint8_t>((r << 3) | (r >> 2));
            *pOut++ = static_cast<uint8_t>((g << 2) | (g >> 4));
            *pOut++ = static_cast<uint8_t>((b << 3) | (b >> 2));
            *pOut++ = 0xFF;
        }
    }
    const int rc = pEncoder->EncodeBuffer(pRgba, static_cast<int>(bytes), KA_CLR_RGBA8888, width,
                                          height, nEncodeParam, ppData);
    std::free(pRgba);
    return rc;
}
