// Operations on 4-byte pixels that the bitmap decode applies after the DCT
// scaler: undoing an EXIF orientation, and halving with a 2 x 2 box filter.
// Each works on any 4-byte layout, since no channel is treated apart.
#ifndef KAIMAGE_SRC_KAPIXELTURN_H
#define KAIMAGE_SRC_KAPIXELTURN_H

#include <cstdint>

namespace katurn {

// Size after undoing orientation (1..8) on a width x height image: the
// sides swap for 5 to 8.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Writes src (width x height as stored) into dst turned as EXIF Orientation
// `orientation` says, so that it shows upright. dst holds height x width
// pixels for 5 to 8, width x height otherwise. dst may equal src only for
// 1 to 4 (then the strides must match too); otherwise they must not overlap.
// Returns false for a bad argument.
bool Orient(const uint8_t* src, int srcStride, int width, int height, int orientation,
            uint8_t* dst, int dstStride);

// Halves src with a 2 x 2 box filter into ceil(width / 2) x ceil(height / 2)
// pixels: each channel is the mean of the four, rounded half up ((a + b + c
// + d + 2) / 4). A last odd column or row repeats its edge, so it averages
// the two pixels there are ((a + b + 1) / 2) and a last odd corner is kept.
// dst may equal src when dstStride <= srcStride (rows move only forward).
bool HalveBox(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst,
              int dstStride);

}  // namespace katurn

#endif  // KAIMAGE_SRC_KAPIXELTURN_H
