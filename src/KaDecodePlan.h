// The bitmap decode behind IKaImgDecoder::PlanDecode and DecodePlanned, on
// the decoder's own header read and scaled decode.
#ifndef KAIMAGE_SRC_KADECODEPLAN_H
#define KAIMAGE_SRC_KADECODEPLAN_H

#include "IKaImgDecoder.h"

namespace kaplan {

int Plan(IKaImgDecoder& decoder, const void* pData, int nDataLen, const KaDecodeRequest& request,
         KaDecodePlan* pPlan);
int Decode(IKaImgDecoder& decoder, const void* pData, int nDataLen, const KaDecodePlan& plan,
           int clrFormat, void* pDst, int nDstStride);

}  // namespace kaplan

#endif  // KAIMAGE_SRC_KADECODEPLAN_H
