/*
 * Works out how to shrink and turn a JPEG before any pixels are decoded, then carries that plan
 * out into the caller's four-byte buffer. Plan probes the segments, takes the size from the
 * decoder's header read and splits the sample size into a DCT scale in eighths and a number of box
 * halvings. Decode reads the header again and refuses a plan that does not match it, then decodes,
 * halves and turns, in that order. Both compute sizes through ScaledSide, so the planned size is
 * the one Decode writes.
 */
#include "KaDecodePlan.h"

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "KaExif.h"
#include "KaJpegSegments.h"
#include "KaPixelTurn.h"

namespace kaplan {
namespace {

constexpr int kMaxSampleSize = 1 << 30;

// The sum is taken in 64 bits because side + n - 1 can pass INT_MAX when both are large.
inline int CeilDiv(int side, int n) { return static_cast<int>((static_cast<int64_t>(side) + n - 1) / n); }

int RoundDownPow2(int n) {
    // Comparing with n / 2 keeps p * 2 at or below n without overflow: 6 gives 1, 2, 4 and stops,
    // as 4 > 3. Zero and negative n give 1.
    int p = 1;
    while (p <= n / 2 && p < kMaxSampleSize) p *= 2;
    return p;
}

// Size after the DCT scale and the halvings: ceil(side / sampleSize), as
// ceil composes, but computed the way the decode does it.
int ScaledSide(int side, int eighths, int halvings) {
    // For side 1001 at 1/8, (1001 + 7) / 8 = 126, and one halving gives 63, the same as ceil(1001
    // / 16).
    int s = static_cast<int>((static_cast<int64_t>(side) * eighths + 7) / 8);
    for (int i = 0; i < halvings; ++i) s = (s + 1) / 2;
    return s;
}

// The largest power of two whose result still covers target (in stored
// terms); once the result is 1 x 1, larger ones change nothing and are not taken.
int SampleForTarget(int width, int height, int targetW, int targetH) {
    int s = 1;
    // 4000 x 3000 for a 1000 x 700 target: 2000 x 1500 and 1000 x 750 still cover it, 500 x 375
    // does not, so s ends at 4.
    while (s < kMaxSampleSize) {
        const int w = CeilDiv(width, 2 * s), h = CeilDiv(height, 2 * s);
        if (w < targetW || h < targetH || (w == CeilDiv(width, s) && h == CeilDiv(height, s))) break;
        s *= 2;
    }
    return s;
}

// Frame probe and EXIF Orientation from the segments before the first scan.
void ReadSegments(const void* pData, int nDataLen, KaDecodePlan* pPlan) {
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    pPlan->bStartsWithSoi = nDataLen >= 2 && p[0] == 0xFF && p[1] == 0xD8;
    kajpeg::JpegLayout layout;
    // Failure leaves only the SOI flag set; the other fields keep their defaults.
    if (!kajpeg::ParseJpeg(p, static_cast<size_t>(nDataLen), kajpeg::Scope::kHeadersOnly, &layout)) {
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

bool IsFourByte(int clrFormat) { return clrFormat == KA_CLR_RGBA8888 || clrFormat == KA_CLR_BGRA8888; }

// A plan PlanDecode could have made for this image.
bool Consistent(const KaDecodePlan& plan, const ImageHeadInfo& head) {
    const int e = plan.nScaleEighths;
    if (plan.nFullWidth != head.nWidth || plan.nFullHeight != head.nHeight) return false;
    // Halvings are allowed only on top of the 1/8 scale, and their cap bounds the loop in
    // ScaledSide.
    if (!(e == 1 || e == 2 || e == 4 || e == 8) || plan.nHalvings < 0 || plan.nHalvings > 30 ||
        (plan.nHalvings > 0 && e != 1) || plan.nTurn < 1 || plan.nTurn > 8) {
        return false;
    }
    int w = ScaledSide(head.nWidth, e, plan.nHalvings), h = ScaledSide(head.nHeight, e, plan.nHalvings);
    if (katurn::SwapsSides(plan.nTurn)) std::swap(w, h);
    return w == plan.nWidth && h == plan.nHeight;
}

// Working memory beyond the caller's pixels.
class Scratch {
public:
    // Sizes that are zero, negative or over INT32_MAX are not tried and leave a null pointer,
    // which Decode reports as out of memory.
    explicit Scratch(int64_t bytes)
        : mBytes(bytes > 0 && bytes <= INT32_MAX ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)))
                                                 : nullptr) {}
    ~Scratch() { std::free(mBytes); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint8_t* get() const { return mBytes; }

private:
    uint8_t* const mBytes;
};

}  // namespace

int Plan(IKaImgDecoder& decoder, const void* pData, int nDataLen, const KaDecodeRequest& request,
         KaDecodePlan* pPlan) {
    if (pData == nullptr || nDataLen <= 0 || pPlan == nullptr) return KA_INVALID_PARAM;
    KaDecodePlan plan;
    ReadSegments(pData, nDataLen, &plan);
    ImageHeadInfo head;
    const int result = decoder.DecodeBufferHead(pData, nDataLen, &head);
    if (result != KA_OK) {
        *pPlan = plan;  // the probe says why
        return result;
    }
    // The decoder's own size replaces the probed one, since Decode compares the plan with the
    // decoder's header.
    plan.nFullWidth = head.nWidth;
    plan.nFullHeight = head.nHeight;
    plan.nTurn = request.bUpright ? plan.nOrientation : 1;
    const bool swap = katurn::SwapsSides(plan.nTurn);
    int sample = RoundDownPow2(request.nSampleSize);
    if (request.nTargetWidth > 0 && request.nTargetHeight > 0) {
        // The target is given for the turned image, while SampleForTarget measures the stored one,
        // so a side-swapping turn exchanges the two.
        const int tw = swap ? request.nTargetHeight : request.nTargetWidth;
        const int th = swap ? request.nTargetWidth : request.nTargetHeight;
        const int forTarget = SampleForTarget(head.nWidth, head.nHeight, tw, th);
        if (forTarget > sample) sample = forTarget;
    }
    plan.nSampleSize = sample;
    // The decoder takes a factor of up to 8 and the halvings take the rest: sample 4 gives 2/8 and
    // none, sample 32 gives 1/8 and two (at 32 and 16).
    plan.nScaleEighths = sample >= 8 ? 1 : 8 / sample;
    for (int s = sample; s > 8; s /= 2) ++plan.nHalvings;
    plan.nWidth = ScaledSide(head.nWidth, plan.nScaleEighths, plan.nHalvings);
    plan.nHeight = ScaledSide(head.nHeight, plan.nScaleEighths, plan.nHalvings);
    if (swap) std::swap(plan.nWidth, plan.nHeight);
    *pPlan = plan;
    return KA_OK;
}

int Decode(IKaImgDecoder& decoder, const void* pData, int nDataLen, const KaDecodePlan& plan,
           int clrFormat, void* pDst, int nDstStride) {
    if (pData == nullptr || nDataLen <= 0 || pDst == nullptr || !IsFourByte(clrFormat)) {
        return KA_INVALID_PARAM;
    }
    ImageHeadInfo head;
    int result = decoder.DecodeBufferHead(pData, nDataLen, &head);
    if (result != KA_OK) return result;
    if (!Consistent(plan, head)) return KA_INVALID_PARAM;
    if (nDstStride == 0) nDstStride = plan.nWidth * 4;
    // The last row needs no padding, so the span is height - 1 strides plus one packed row.
    if (nDstStride < plan.nWidth * 4 ||
        static_cast<int64_t>(nDstStride) * (plan.nHeight - 1) + plan.nWidth * 4 > INT32_MAX) {
        return KA_INVALID_PARAM;
    }
    uint8_t* dst = static_cast<uint8_t*>(pDst);
    const bool quarter = katurn::SwapsSides(plan.nTurn);
    if (plan.nHalvings == 0 && !quarter) {
        // Straight into the destination; a flip or half turn follows in place.
        result = decoder.DecodeScaledToStride(pData, nDataLen, clrFormat, plan.nScaleEighths, dst,
                                              nDstStride);
        if (result != KA_OK) return result;
        katurn::Orient(dst, nDstStride, plan.nWidth, plan.nHeight, plan.nTurn, dst, nDstStride);
        return KA_OK;
    }
    // The DCT-scaled image, in working memory.
    int w = ScaledSide(head.nWidth, plan.nScaleEighths, 0);
    int h = ScaledSide(head.nHeight, plan.nScaleEighths, 0);
    // The stride stays at the width before any halving, though w shrinks in the loop below.
    const int stride = w * 4;
    Scratch scratch(static_cast<int64_t>(stride) * h);
    if (scratch.get() == nullptr) return KA_OUT_OF_MEMORY;
    result = decoder.DecodeScaledToStride(pData, nDataLen, clrFormat, plan.nScaleEighths,
                                          scratch.get(), stride);
    if (result != KA_OK) return result;
    // Every halving but a last one that can write the destination itself
    // works in place.
    const bool lastIntoDst = plan.nHalvings > 0 && !quarter;
    // With two halvings and no side swap, one runs here and the second writes dst; with a swap
    // both run here, since Orient then makes the final write from working memory.
    for (int i = 0; i < plan.nHalvings - (lastIntoDst ? 1 : 0); ++i) {
        katurn::HalveBox(scratch.get(), stride, w, h, scratch.get(), stride);
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    if (lastIntoDst) {
        katurn::HalveBox(scratch.get(), stride, w, h, dst, nDstStride);
        katurn::Orient(dst, nDstStride, plan.nWidth, plan.nHeight, plan.nTurn, dst, nDstStride);
        return KA_OK;
    }
    return katurn::Orient(scratch.get(), stride, w, h, plan.nTurn, dst, nDstStride) ? KA_OK
                                                                                 : KA_INVALID_PARAM;
}

}  // namespace kaplan
