/*
 * Sorts a JPEG by the first limit its marker structure breaks, without decoding it.
 */
#include "KaRefusal.h"

#include <cstdint>

#include "runtime/KaLimitsCheck.h"

int KaWhyTooLarge(const void* pJpeg, size_t n) {
    kalimits::JpegStructure s;
    if (!kalimits::WalkJpeg(static_cast<const uint8_t*>(pJpeg), n, &s) || !s.hasFrame ||
        s.width < 1 || s.height < 1) {
        return KA_TOO_LARGE_NONE;
    }
    const KaLimits limits = KaGetLimits();
    // Widened before multiplying: 65535 x 65535 overflows a 32-bit int.
    if (int64_t{s.width} * s.height > limits.nMaxPixels) return KA_TOO_LARGE_PIXELS;
    if (!s.arithmetic && s.entropyBytes < kalimits::EntropyFloorBytes(s)) return KA_TOO_LARGE_BOMB;
    // Reached by elimination: no budget is computed, so an image within the limits lands here too.
    return KA_TOO_LARGE_BUDGET;
}
