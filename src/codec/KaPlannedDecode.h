// The bitmap decode behind IKaImgDecoder::PlanDecode and DecodePlanned: the
// plan from the header and EXIF, and the steps after the DCT-scaled decode.
// The decoder owns the header read, the limits and the decode itself.
#ifndef KAIMAGE_SRC_KAPLANNEDDECODE_H
#define KAIMAGE_SRC_KAPLANNEDDECODE_H

#include <cstdint>

#include "IKaImgDecoder.h"

namespace kaplan {

// The frame probe and the EXIF Orientation, from the segments before the
// first scan; whatever cannot be read stays as KaDecodePlan starts.
void Probe(const void* pData, int nDataLen, KaDecodePlan* pPlan);

// A hash of the bytes up to the end of the first scan header, never 0; 0
// when there is no complete scan header.
uint32_t HeaderHash(const void* pData, int nDataLen);

// Reduction, turn and result size of a width x height image, after Probe.
void Choose(int width, int height, const KaDecodeRequest& request, KaDecodePlan* pPlan);

// A plan Choose could have made for a width x height image: what binds a
// decode to the destination sized from the plan.
bool Consistent(const KaDecodePlan& plan, int width, int height);

// Size of the DCT-scaled decode, before halvings and the turn.
int DctWidth(const KaDecodePlan& plan);
int DctHeight(const KaDecodePlan& plan);

// Working memory the decode takes beyond the destination: the DCT-scaled
// image when it is halved or turned by a quarter, the image an exact size
// is scaled from (or RGB 565 packed from), else nothing.
int64_t ScratchBytes(const KaDecodePlan& plan);

// The DCT-scaled decode of the plan's image, into 4-byte pixels (the
// decode's format) or, as stored only, RGB 565 (clrFormat KA_CLR_RGB565).
class ScaledDecode {
public:
    virtual int Into(uint8_t* pDst, int nStride, int clrFormat) = 0;
    // Whether the call was cancelled: checked between the steps after the decode.
    virtual bool Cancelled() = 0;

protected:
    ~ScaledDecode() = default;
};

// Decodes through `decode` and halves and turns as the plan says into
// pDst (plan.nWidth x nHeight, rows nDstStride bytes apart, checked by the
// caller).
int Execute(const KaDecodePlan& plan, ScaledDecode& decode, uint8_t* pDst, int nDstStride);

}  // namespace kaplan

#endif  // KAIMAGE_SRC_KAPLANNEDDECODE_H
