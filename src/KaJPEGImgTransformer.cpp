// Placeholder until the lossless transform lands.
#include "CKaJPEGImgTransformer.h"

struct CKaJPEGImgTransformer::Impl {};

CKaJPEGImgTransformer::CKaJPEGImgTransformer() : m_pImpl(nullptr) {}
CKaJPEGImgTransformer::~CKaJPEGImgTransformer() {}
int CKaJPEGImgTransformer::TransformJpegToJpeg(const unsigned char*, int, int, int, int,
                                               unsigned char**, int*) {
    return KA_NOT_EXECUTE;
}
void CKaJPEGImgTransformer::ReleaseOutput() {}
