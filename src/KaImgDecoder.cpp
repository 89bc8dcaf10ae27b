// Placeholder until the decoder lands.
#include "IKaImgDecoder.h"

int IKaImgDecoder::Create(IKaImgDecoder** ppDecoder) {
    if (ppDecoder) *ppDecoder = nullptr;
    return KA_NOT_EXECUTE;
}
int IKaImgDecoder::Destroy(IKaImgDecoder** ppDecoder) {
    if (ppDecoder) *ppDecoder = nullptr;
    return KA_OK;
}
bool IKaImgDecoder::IsJpegBuffer(const void*, int) { return false; }
