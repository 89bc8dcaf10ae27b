// A decode into a new bitmap, planned from the JPEG's header and EXIF: which
// reduction, which turn, and the size that comes out.
#ifndef KAIMAGE_IMAGELIB_KADECODEPLAN_H
#define KAIMAGE_IMAGELIB_KADECODEPLAN_H

#include "KaApi.h"

#include <cstdint>

// What the caller asks for.
struct KaDecodeRequest {
    // Reduction as BitmapFactory's inSampleSize: rounded down to a power of
    // two, 1 for anything below 2. 1, 2, 4 and 8 are DCT scales; each power
    // above 8 halves the 1/8 decode once more with a 2 x 2 box filter.
    int32_t nSampleSize = 1;
    // When both are positive: the largest power-of-two reduction whose result
    // still covers this size (in upright terms when bUpright is set); the
    // larger of that and nSampleSize applies. Never enlarges.
    int32_t nTargetWidth = 0;
    int32_t nTargetHeight = 0;
    // Non-zero: turn the pixels as EXIF Orientation says.
    int32_t bUpright = 0;
    // When both are positive: the result is exactly this size (after the
    // turn), as ImageDecoder's setTargetSize gives it, and the sample size
    // and target above are not used. The decode runs at the smallest DCT
    // scale (1, 1/2, 1/4, 1/8) whose result still covers the size on both
    // sides, then libyuv's ARGBScale takes it to the size: box filter when
    // neither side grows, bilinear otherwise.
    int32_t nOutputWidth = 0;
    int32_t nOutputHeight = 0;
    // KA_CLR_RGBA8888 (0 means it too) or KA_CLR_RGB565: the format of the
    // result, which the decode is then given.
    int32_t nClrFormat = 0;
};

// What the decode will do and give. PlanDecode fills the frame probe (the
// last four fields, and the full size from the frame header) as far as it
// can read, even when it fails, so a caller can say why: not a JPEG, a frame
// it cannot decode, a header cut short, or a size over the limits.
struct KaDecodePlan {
    int32_t nFullWidth = 0;    // as stored
    int32_t nFullHeight = 0;
    int32_t nOrientation = 1;  // EXIF Orientation 1..8; 1 when absent or invalid
    int32_t nSampleSize = 1;   // the power of two applied
    int32_t nScaleEighths = 8; // DCT scale: 8, 4, 2 or 1
    int32_t nHalvings = 0;     // box halvings after the 1/8 decode
    int32_t nTurn = 1;         // orientation undone on the pixels: 1 none
    int32_t nWidth = 0;        // of the result, after the turn
    int32_t nHeight = 0;
    // Frame probe.
    int32_t bStartsWithSoi = 0;
    int32_t nFrameMarker = 0;  // 0xC0..0xCF of the first frame header; 0 when none was found
    int32_t nPrecision = 0;    // its sample precision in bits; 0 when none was found
    int32_t bHasScan = 0;      // a scan header follows
    // The exact size asked for (0: none); nWidth x nHeight is then that size.
    int32_t nOutputWidth = 0;
    int32_t nOutputHeight = 0;
    int32_t nClrFormat = 2;    // KA_CLR_RGBA8888 or KA_CLR_RGB565
    // What a successful PlanDecode checked, so that DecodePlanned of the very
    // same bytes need not read and check the header again: the input's
    // length, a hash of its bytes up to the end of the first scan header
    // (everything that sizes the decode and its memory) and the colour space
    // the header declares. 0 where nothing was checked.
    uint32_t nCheckedLength = 0;
    uint32_t nCheckedHash = 0;
    int32_t nCheckedColorSpace = 0;
};

#endif  // KAIMAGE_IMAGELIB_KADECODEPLAN_H
