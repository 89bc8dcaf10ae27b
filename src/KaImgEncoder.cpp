// Placeholder until the encoder lands.
#include "IKaImgEncoder.h"

int IKaImgEncoder::Create(IKaImgEncoder** ppEncoder) {
    // The caller's pointer is nulled even though creation fails, so no stale pointer remains.
    if (ppEncoder) *ppEncoder = nullptr;
    return KA_NOT_EXECUTE;
}
int IKaImgEncoder::Destroy(IKaImgEncoder** ppEncoder) {
    if (ppEncoder) *ppEncoder = nullptr;
    return KA_OK;
}
