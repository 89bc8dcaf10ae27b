/*
 * Turns 4-byte pixel images upright by EXIF orientation and halves them with a box filter. Orient
 * checks its arguments, then takes one of two routes: when src and dst are the same buffer, rows
 * are swapped and mirrored in place, otherwise one libyuv call does the whole job. HalveBox is
 * independent of it and writes as it reads, which lets it run within one buffer too.
 */
#include "transform/KaPixelTurn.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>

#include <cstring>
#include <utility>

namespace katurn {
namespace {

using Pixel = uint32_t;

// memcpy reads the pixel without demanding 4-byte alignment or breaking aliasing rules. Byte order
// does not matter, because values are only moved.
inline Pixel Load(const uint8_t* p) {
    Pixel v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store(uint8_t* p, Pixel v) { std::memcpy(p, &v, sizeof v); }

void MirrorRowInPlace(uint8_t* row, int width) {
    for (int l = 0, r = width - 1; l < r; ++l, --r) {
        const Pixel a = Load(row + 4 * l);
        Store(row + 4 * l, Load(row + 4 * r));
        Store(row + 4 * r, a);
    }
}

// Swaps two rows of rowBytes through a small buffer.
void SwapRows(uint8_t* a, uint8_t* b, int rowBytes) {
    uint8_t chunk[1024];
    for (int done = 0; done < rowBytes;) {
        // A 2500-byte row goes in pieces of 1024, 1024 and 452.
        const int n = rowBytes - done < static_cast<int>(sizeof chunk) ? rowBytes - done
                                                                        : static_cast<int>(sizeof chunk);
        std::memcpy(chunk, a + done, n);
        std::memcpy(a + done, b + done, n);
        std::memcpy(b + done, chunk, n);
        done += n;
    }
}

// Orientations 1 to 4 in place: no pixel leaves its row pair.
void OrientInPlace(uint8_t* p, int stride, int width, int height, int orientation) {
    const int rowBytes = width * 4;
    switch (orientation) {
        case 2:
            for (int y = 0; y < height; ++y) MirrorRowInPlace(p + static_cast<intptr_t>(y) * stride, width);
            break;
        case 3:
        case 4:
            for (int t = 0, b = height - 1; t < b; ++t, --b) {
                uint8_t* top = p + static_cast<intptr_t>(t) * stride;
                uint8_t* bottom = p + static_cast<intptr_t>(b) * stride;
                // Swapping the rows alone is the vertical flip of 4; mirroring both as well makes
                // the half turn of 3.
                SwapRows(top, bottom, rowBytes);
                if (orientation == 3) {
                    MirrorRowInPlace(top, width);
                    MirrorRowInPlace(bottom, width);
                }
            }
            // With an odd height the two indexes meet on the middle row, which the loop skips; a
            // half turn must still mirror it. For height 5 that is row 2.
            if (orientation == 3 && height % 2 == 1) {
                MirrorRowInPlace(p + static_cast<intptr_t>(height / 2) * stride, width);
            }
            break;
        default:
            break;
    }
}

}  // namespace

bool Orient(const uint8_t* src, int srcStride, int width, int height, int orientation,
            uint8_t* dst, int dstStride) {
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0 || orientation < 1 ||
        orientation > 8 || srcStride < width * 4) {
        return false;
    }
    const int dstWidth = SwapsSides(orientation) ? height : width;
    if (dstStride < dstWidth * 4) return false;
    if (src == dst) {
        // Orientations 5 to 8 move pixels between rows, which the in-place route cannot do, and
        // unequal strides would put a row's source and target at different offsets.
        if (SwapsSides(orientation) || srcStride != dstStride) return false;
        OrientInPlace(dst, dstStride, width, height, orientation);
        return true;
    }
    // libyuv reads a negative height as "source bottom up": a vertical flip
    // before the operation, which turns the quarter turns into the transposes.
    int r = 0;
    switch (orientation) {
        case 1: r = libyuv::ARGBCopy(src, srcStride, dst, dstStride, width, height); break;
        case 2: r = libyuv::ARGBMirror(src, srcStride, dst, dstStride, width, height); break;
        case 3:
            r = libyuv::ARGBRotate(src, srcStride, dst, dstStride, width, height, libyuv::kRotate180);
            break;
        case 4: r = libyuv::ARGBCopy(src, srcStride, dst, dstStride, width, -height); break;
        case 5:
            // Rows ab, cd flip to cd, ab, and a quarter turn clockwise gives ac, bd: the
            // transpose. Case 7 turns the other way and gives db, ca.
            r = libyuv::ARGBRotate(src, srcStride, dst, dstStride, width, -height, libyuv::kRotate90);
            break;
        case 6:
            r = libyuv::ARGBRotate(src, srcStride, dst, dstStride, width, height, libyuv::kRotate90);
            break;
        case 7:
            r = libyuv::ARGBRotate(src, srcStride, dst, dstStride, width, -height, libyuv::kRotate270);
            break;
        case 8:
            r = libyuv::ARGBRotate(src, srcStride, dst, dstStride, width, height, libyuv::kRotate270);
            break;
    }
    return r == 0;
}

bool HalveBox(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst,
              int dstStride) {
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0 || srcStride < width * 4) {
        return false;
    }
    const int outW = (width + 1) / 2, outH = (height + 1) / 2;
    // In place, output row y starts no later than y * srcStride while its input starts at 2 * y *
    // srcStride, and pixel x is written at byte 4 * x but read from 8 * x, so writes never
    // overtake unread input.
    if (dstStride < outW * 4 || (src == dst && dstStride > srcStride)) return false;
    for (int y = 0; y < outH; ++y) {
        const uint8_t* r0 = src + static_cast<intptr_t>(2 * y) * srcStride;
        const uint8_t* r1 = 2 * y + 1 < height ? r0 + srcStride : r0;  // an odd last row repeats
        uint8_t* out = dst + static_cast<intptr_t>(y) * dstStride;
        for (int x = 0; x < outW; ++x) {
            const int c0 = 8 * x;
            const int c1 = 2 * x + 1 < width ? c0 + 4 : c0;  // an odd last column repeats
            for (int c = 0; c < 4; ++c) {
                const unsigned sum = r0[c0 + c] + r0[c1 + c] + r1[c0 + c] + r1[c1 + c];
                // Four samples sum to at most 1020, and (1020 + 2) >> 2 is 255, so the cast loses
                // nothing.
                out[4 * x + c] = static_cast<uint8_t>((sum + 2) >> 2);
            }
        }
    }
    return true;
}

}  // namespace katurn
