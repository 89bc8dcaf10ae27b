/*
 * Turns the header of a JPEG and a size request into a decode plan, and carries that plan out into
 * the caller's buffer. The plan struct holds all state between the steps: Probe records what the
 * header says, Choose reads the orientation found there and settles scale, halvings, turn and
 * result size, and Consistent tests a plan against given dimensions. Execute then decodes at the
 * DCT scale, halves, turns, resizes and packs as the plan asks, recursing once when it needs an
 * RGBA image first. Planning and execution share the same rounding, so buffer sizes and planned
 * sizes agree.
 */
#include "codec/KaPlannedDecode.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include <libyuv/scale_argb.h>

#include "codec/KaCmyk.h"

#include "metadata/KaExif.h"
#include "metadata/KaJpegSegments.h"
#include "transform/KaPixelTurn.h"

namespace kaplan {
namespace {

constexpr int kMaxSampleSize = 1 << 30;
constexpr int kMaxHalvings = 27;  // 8 << 27 is kMaxSampleSize

inline int CeilDiv(int side, int n) {
    // Widened to 64 bits because side + n - 1 can pass the int range when n is near 1 << 30.
    return static_cast<int>((static_cast<int64_t>(side) + n - 1) / n);
}

int RoundDownPow2(int n) {
    // Zero, negative values and 1 all give 1. Comparing with n / 2 keeps p * 2 from overflowing;
    // for 12, p goes 1, 2, 4, 8 and stops as 8 > 6.
    int p = 1;
    while (p <= n / 2 && p < kMaxSampleSize) p *= 2;
    return p;
}

// Size after the DCT scale and the halvings: ceil(side / sampleSize), as
// ceil composes, but computed the way the decode does it.
int ScaledSide(int side, int eighths, int halvings) {
    // Rounds up at every step: side 1001 at 1 eighth gives 1008 / 8 = 126, and one halving gives
    // 127 / 2 = 63, the same as ceil(1001 / 16).
    int s = static_cast<int>((static_cast<int64_t>(side) * eighths + 7) / 8);
    for (int i = 0; i < halvings; ++i) s = (s + 1) / 2;
    return s;
}

// The largest power of two whose result still covers target (in stored
// terms); once the result is 1 x 1, larger ones change nothing and are not taken.
int SampleForTarget(int width, int height, int targetW, int targetH) {
    int s = 1;
    while (s < kMaxSampleSize) {
        // Tests the next power before taking it, so s itself still covers the target. For 4000 x
        // 3000 and a target of 1000 x 700, s reaches 4 (1000 x 750) and stops because 8 would give
        // a width of 500.
        const int w = CeilDiv(width, 2 * s), h = CeilDiv(height, 2 * s);
        if (w < targetW || h < targetH || (w == CeilDiv(width, s) && h == CeilDiv(height, s))) break;
        s *= 2;
    }
    return s;
}

// Working memory beyond the caller's pixels.
class Scratch {
public:
    // A size of zero, below zero or above INT32_MAX allocates nothing and leaves get() null, just
    // as a failed malloc does, so callers need a single check.
    explicit Scratch(int64_t bytes)
        : mBytes(bytes > 0 && bytes <= INT32_MAX
                     ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)))
                     : nullptr) {}
    ~Scratch() { std::free(mBytes); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* get() const { return mBytes; }

private:
    uint8_t* const mBytes;
};

// Halvings exist only beyond sample size 8, where the smallest DCT scale in use, 1/8, is already
// spent.
bool Reduces(const KaDecodePlan& plan) { return plan.nHalvings > 0; }

// Looking at the width alone is enough, since the output sides are either both set or both zero.
bool Exact(const KaDecodePlan& plan) { return plan.nOutputWidth > 0; }

bool Rgb565(const KaDecodePlan& plan) { return plan.nClrFormat == KA_CLR_RGB565; }

// The plan of the RGBA image an exact size or an RGB 565 result is made from.
KaDecodePlan Inner(const KaDecodePlan& plan) {
    KaDecodePlan inner = plan;
    // Clearing the output size and forcing RGBA makes ViaInner false for this plan, which is what
    // ends the recursion in Execute and ScratchBytes.
    inner.nOutputWidth = inner.nOutputHeight = 0;
    inner.nClrFormat = KA_CLR_RGBA8888;
    if (Exact(plan)) {
        // An exact plan keeps the final size in nWidth and nHeight, so the size before resizing
        // has to be worked out again, with the sides swapped for a quarter turn.
        int w = ScaledSide(plan.nFullWidth, plan.nScaleEighths, plan.nHalvings);
        int h = ScaledSide(plan.nFullHeight, plan.nScaleEighths, plan.nHalvings);
        if (katurn::SwapsSides(plan.nTurn)) std::swap(w, h);
        inner.nWidth = w;
        inner.nHeight = h;
    }
    return inner;
}

// Whether the plan needs an RGBA image of its own before the result: an
// exact size, or RGB 565 that is turned or halved (libjpeg gives RGB 565
// only as stored, at a DCT scale).
bool ViaInner(const KaDecodePlan& plan) {
    return Exact(plan) || (Rgb565(plan) && (Reduces(plan) || plan.nTurn != 1));
}

// The smallest power-of-two DCT scale (in eighths) whose result still
// covers tw x th.
int EighthsCovering(int width, int height, int tw, int th) {
    // For 4000 x 3000 and a target of 900 x 600, 1 gives 500 x 375, too small, and 2 gives 1000 x
    // 750, so the answer is 2. A target larger than the full image falls through to 8.
    for (int e = 1; e < 8; e *= 2) {
        if (ScaledSide(width, e, 0) >= tw && ScaledSide(height, e, 0) >= th) return e;
    }
    return 8;
}

}  // namespace

// Fields are written only when the header supplies them; the others keep what the caller put
// there, so the plan must hold its defaults beforehand. That includes nOrientation, which Choose
// reads even when no usable Exif value was found.
void Probe(const void* pData, int nDataLen, KaDecodePlan* pPlan) {
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    pPlan->bStartsWithSoi = nDataLen >= 2 && p[0] == 0xFF && p[1] == 0xD8;
    kajpeg::JpegLayout layout;
    if (!kajpeg::ParseJpeg(p, static_cast<size_t>(nDataLen), kajpeg::Scope::kHeadersOnly,
                           &layout)) {
        return;
    }
    if (layout.hasFrame) {
        pPlan->nFrameMarker = layout.frameMarker;
        pPlan->nPrecision = layout.precision;
        pPlan->nFullWidth = layout.width;
        pPlan->nFullHeight = layout.height;
    }
    pPlan->bHasScan = layout.hasScan;
    kaexif::TiffLayout tiff;
    if (layout.hasExif && kaexif::ParseTiff(p + layout.tiffOffset, layout.tiffLength, &tiff) &&
        tiff.orientation >= 1 && tiff.orientation <= 8) {
        pPlan->nOrientation = tiff.orientation;
    }
}

// Hashes the bytes from the start of the file to the end of the SOS segment, leaving the
// entropy-coded data out. 0 is kept for input with no complete scan header, so a real hash of 0
// becomes 1.
uint32_t HeaderHash(const void* pData, int nDataLen) {
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    kajpeg::JpegLayout layout;
    if (p == nullptr || nDataLen <= 0 ||
        !kajpeg::ParseJpeg(p, static_cast<size_t>(nDataLen), kajpeg::Scope::kHeadersOnly,
                           &layout) ||
        !layout.hasScan || layout.scanPos + 4 > static_cast<uint32_t>(nDataLen)) {
        return 0;
    }
    // scanPos is the position of the SOS marker, and the big-endian length after it counts its own
    // two bytes. With scanPos 600 and length 12, the end is 614.
    const size_t end = size_t{layout.scanPos} + 2 + ((p[layout.scanPos + 2] << 8) | p[layout.scanPos + 3]);
    if (end > static_cast<size_t>(nDataLen)) return 0;
    uint32_t hash = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < end; ++i) hash = (hash ^ p[i]) * 16777619u;
    return hash == 0 ? 1 : hash;
}

void Choose(int width, int height, const KaDecodeRequest& request, KaDecodePlan* pPlan) {
    KaDecodePlan& plan = *pPlan;
    plan.nFullWidth = width;
    plan.nFullHeight = height;
    // Without bUpright the pixels stay as stored, which is turn 1.
    plan.nTurn = request.bUpright ? plan.nOrientation : 1;
    const bool swap = katurn::SwapsSides(plan.nTurn);
    int sample = RoundDownPow2(request.nSampleSize);
    if (request.nTargetWidth > 0 && request.nTargetHeight > 0) {
        // The request is in terms of the turned result, while the scale is chosen on stored sides,
        // so a quarter turn swaps the wanted sides first.
        const int tw = swap ? request.nTargetHeight : request.nTargetWidth;
        const int th = swap ? request.nTargetWidth : request.nTargetHeight;
        const int forTarget = SampleForTarget(width, height, tw, th);
        // The target can only raise the requested sample size, never lower it.
        if (forTarget > sample) sample = forTarget;
    }
    plan.nOutputWidth = plan.nOutputHeight = 0;
    if (request.nOutputWidth > 0 && request.nOutputHeight > 0) {
        const int tw = swap ? request.nOutputHeight : request.nOutputWidth;
        const int th = swap ? request.nOutputWidth : request.nOutputHeight;
        // An exact output size replaces both the sample size and the target. The sample is then at
        // most 8, so such a plan has no halvings, as Consistent requires.
        sample = 8 / EighthsCovering(width, height, tw, th);
        plan.nOutputWidth = request.nOutputWidth;
        plan.nOutputHeight = request.nOutputHeight;
    }
    plan.nClrFormat = request.nClrFormat == KA_CLR_RGB565 ? KA_CLR_RGB565 : KA_CLR_RGBA8888;
    plan.nSampleSize = sample;
    // Up to 8 the DCT scale does all the work; each doubling beyond that is a halving. Sample 4
    // gives 2 eighths and no halving, sample 32 gives 1 eighth and two halvings.
    plan.nScaleEighths = sample >= 8 ? 1 : 8 / sample;
    plan.nHalvings = 0;
    for (int s = sample; s > 8; s /= 2) ++plan.nHalvings;
    plan.nWidth = ScaledSide(width, plan.nScaleEighths, plan.nHalvings);
    plan.nHeight = ScaledSide(height, plan.nScaleEighths, plan.nHalvings);
    if (swap) std::swap(plan.nWidth, plan.nHeight);
    if (Exact(plan)) {
        plan.nWidth = plan.nOutputWidth;
        plan.nHeight = plan.nOutputHeight;
    }
}

bool Consistent(const KaDecodePlan& plan, int width, int height) {
    const int e = plan.nScaleEighths;
    if (width < 1 || height < 1 || plan.nFullWidth != width || plan.nFullHeight != height) {
        return false;
    }
    // Halvings go only with 1 eighth, because Choose uses up the DCT scale first. The cap on
    // halvings matches the largest sample size.
    if (!(e == 1 || e == 2 || e == 4 || e == 8) || plan.nHalvings < 0 ||
        plan.nHalvings > kMaxHalvings || (plan.nHalvings > 0 && e != 1) || plan.nTurn < 1 ||
        plan.nTurn > 8 || (plan.nClrFormat != KA_CLR_RGBA8888 && plan.nClrFormat != KA_CLR_RGB565) ||
        plan.nOutputWidth < 0 || plan.nOutputHeight < 0 ||
        (plan.nOutputWidth > 0) != (plan.nOutputHeight > 0)) {
        return false;
    }
    if (Exact(plan)) {
        // An exact size need not follow from the source and may be larger than it, so it has its
        // own pixel limit, multiplied out in 64 bits.
        return plan.nHalvings == 0 && plan.nWidth == plan.nOutputWidth &&
               plan.nHeight == plan.nOutputHeight &&
               int64_t{plan.nWidth} * plan.nHeight <= kKaMaxPixels;
    }
    int w = ScaledSide(width, e, plan.nHalvings), h = ScaledSide(height, e, plan.nHalvings);
    if (katurn::SwapsSides(plan.nTurn)) std::swap(w, h);
    return w == plan.nWidth && h == plan.nHeight;
}

int DctWidth(const KaDecodePlan& plan) { return ScaledSide(plan.nFullWidth, plan.nScaleEighths, 0); }
int DctHeight(const KaDecodePlan& plan) { return ScaledSide(plan.nFullHeight, plan.nScaleEighths, 0); }

// Must follow the branches of Execute, which also allocates its scratch image with this value. A
// 4000 x 3000 file at 1 eighth with one halving needs 500 * 4 * 375 = 750000 bytes.
int64_t ScratchBytes(const KaDecodePlan& plan) {
    if (ViaInner(plan)) {
        const KaDecodePlan inner = Inner(plan);
        // Adds the inner image to whatever its own decode needs. Execute frees that second part
        // before it scales, so the sum is an upper bound.
        int64_t bytes = int64_t{inner.nWidth} * 4 * inner.nHeight + ScratchBytes(inner);
        // RGB 565 at an exact size is scaled in RGBA, then packed.
        if (Exact(plan) && Rgb565(plan)) bytes += int64_t{plan.nWidth} * 4 * plan.nHeight;
        return bytes;
    }
    if (!Reduces(plan) && !katurn::SwapsSides(plan.nTurn)) return 0;
    return int64_t{DctWidth(plan)} * 4 * DctHeight(plan);
}

int Execute(const KaDecodePlan& plan, ScaledDecode& decode, uint8_t* pDst, int nDstStride) {
    if (ViaInner(plan)) {
        const KaDecodePlan inner = Inner(plan);
        const int stride = inner.nWidth * 4;
        Scratch image(int64_t{stride} * inner.nHeight);
        if (image.get() == nullptr) return KA_OUT_OF_MEMORY;
        int result = Execute(inner, decode, image.get(), stride);
        if (result != KA_OK) return result;
        // Last look at cancellation, before the resize and packing, which do not check it.
        if (decode.Cancelled()) return KA_CANCELLED;
        const uint8_t* pRgba = image.get();
        int rgbaStride = stride;
        // Zero bytes gives a null buffer when no intermediate is needed; the null check below
        // looks at it only for an exact RGB 565 result.
        Scratch scaled(Exact(plan) && Rgb565(plan) ? int64_t{plan.nWidth} * 4 * plan.nHeight : 0);
        if (Exact(plan)) {
            uint8_t* pTo = Rgb565(plan) ? scaled.get() : pDst;
            const int toStride = Rgb565(plan) ? plan.nWidth * 4 : nDstStride;
            if (pTo == nullptr) return KA_OUT_OF_MEMORY;
            // One growing side is enough for bilinear; box averaging is kept for results that
            // shrink or stay equal on both sides.
            const bool grows = plan.nWidth > inner.nWidth || plan.nHeight > inner.nHeight;
            if (libyuv::ARGBScale(image.get(), stride, inner.nWidth, inner.nHeight, pTo, toStride,
                                  plan.nWidth, plan.nHeight,
                                  grows ? libyuv::kFilterBilinear : libyuv::kFilterBox) != 0) {
                return KA_INVALID_PARAM;
            }
            pRgba = pTo;
            rgbaStride = toStride;
        }
        if (Rgb565(plan)) {
            for (int y = 0; y < plan.nHeight; ++y) {
                ka::RgbaRowTo565(pRgba + static_cast<size_t>(y) * rgbaStride,
                                 pDst + static_cast<size_t>(y) * nDstStride, plan.nWidth);
            }
        }
        return KA_OK;
    }
    // A quarter turn changes the row length, so it cannot be done in place and needs a scratch
    // image even without halvings.
    const bool quarter = katurn::SwapsSides(plan.nTurn);
    if (!Reduces(plan) && !quarter) {
        // Straight into the destination; a flip or half turn follows in place.
        const int result = decode.Into(pDst, nDstStride, plan.nClrFormat);
        // RGB 565 always leaves here, as ViaInner takes its turned and halved cases; Orient below
        // therefore sees only RGBA, with sides that do not swap.
        if (result != KA_OK || plan.nTurn == 1) return result;
        return katurn::Orient(pDst, nDstStride, plan.nWidth, plan.nHeight, plan.nTurn, pDst,
                              nDstStride)
                   ? KA_OK
                   : KA_INVALID_PARAM;
    }
    int w = DctWidth(plan), h = DctHeight(plan);
    const int stride = w * 4;
    Scratch scratch(ScratchBytes(plan));
    if (scratch.get() == nullptr) return KA_OUT_OF_MEMORY;
    const int result = decode.Into(scratch.get(), stride, KA_CLR_RGBA8888);
    if (result != KA_OK) return result;
    // Every halving but a last one that can write the destination itself
    // works in place.
    const bool lastIntoDst = Reduces(plan) && !quarter;
    // w and h shrink while the stride stays that of the first image. With three halvings and no
    // quarter turn, two run here and the third writes to the destination.
    for (int i = 0; i < plan.nHalvings - (lastIntoDst ? 1 : 0); ++i) {
        katurn::HalveBox(scratch.get(), stride, w, h, scratch.get(), stride);
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    bool done;
    if (lastIntoDst) {
        // This last halving brings w x h to the planned size, and the turn then works within the
        // destination.
        done = katurn::HalveBox(scratch.get(), stride, w, h, pDst, nDstStride) &&
               katurn::Orient(pDst, nDstStride, plan.nWidth, plan.nHeight, plan.nTurn, pDst,
                              nDstStride);
    } else {
        // Reached only for a quarter turn: w x h are still the stored sides, and the destination
        // receives them swapped.
        done = katurn::Orient(scratch.get(), stride, w, h, plan.nTurn, pDst, nDstStride);
    }
    return done ? KA_OK : KA_INVALID_PARAM;
}

}  // namespace kaplan
