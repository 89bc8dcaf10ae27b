// Placeholder until the header object lands.
#include "IKaJpegHead.h"

struct CKaJpegHeadMem::Impl {};

CKaJpegHeadMem::CKaJpegHeadMem(const void*, int, ReadMode_t) : m_pImpl(nullptr) {}
CKaJpegHeadMem::~CKaJpegHeadMem() {}
int CKaJpegHeadMem::GetImageSize(int*, int*) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::GetExif(KaExifBlock**) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::ReleaseExif(KaExifBlock**) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::ReplaceExif(const KaExifBlock*) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::ReplaceExifThumbnail(const KaExifBlock*, const void*, int) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::RemoveExifThumbnail(const KaExifBlock*) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::GetOrientation(int*) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::GetExifThumbnail(unsigned char**, int*) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::ReleaseExifThumbnail(unsigned char**) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::GetWholeFileSize(int*) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::GenerateWholeFile(void*, int) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::SetOrientation(int) { return KA_NOT_EXECUTE; }
int CKaJpegHeadMem::SetPixelDimensions(int, int) { return KA_NOT_EXECUTE; }
