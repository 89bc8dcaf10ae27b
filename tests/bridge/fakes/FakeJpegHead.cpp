/*
 * Implements the JPEG header class without parsing anything. Its objects hold no state of their
 * own: the constructor, the operations and the destructor all work on one shared script, so
 * several live objects share answers and observations. Operations log an event with their
 * arguments first, then write whatever outputs the script enables and return the scripted result.
 * Output is written even when that result is a failure.
 */
#include "FakeJpegHead.h"

#include <cstring>

#include "FakeJni.h"

namespace fakes {

FakeJpegHeadScript& JpegHead() {
    static FakeJpegHeadScript script;
    return script;
}

void ResetJpegHead() { JpegHead() = FakeJpegHeadScript(); }

// Written in decimal, so null appears as "0" in an event.
std::string Ptr(const void* p) {
    return std::to_string(reinterpret_cast<intptr_t>(p));
}

}  // namespace fakes

using fakes::JpegHead;
using fakes::Ptr;
using fakes::RecordEvent;

// Completes the type the header declares; the constructor leaves the pointer to it null.
struct CKaJpegHeadMem::Impl {};

CKaJpegHeadMem::CKaJpegHeadMem(const void* pData, int nDataLen, ReadMode_t eMode) : m_pImpl(nullptr) {
    fakes::FakeJpegHeadScript& s = JpegHead();
    ++s.constructed;
    s.ctorData = pData;
    s.ctorLength = nDataLen;
    s.ctorMode = static_cast<int>(eMode);
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    // A zero or negative length gives an empty copy, while the length itself is recorded as
    // passed. The copy lets a test compare the bytes after the caller's buffer is gone.
    s.ctorBytes.assign(p, p + (nDataLen > 0 ? nDataLen : 0));
    RecordEvent("head:new " + std::to_string(nDataLen) + " " + std::to_string(s.ctorMode));
}

CKaJpegHeadMem::~CKaJpegHeadMem() {
    ++JpegHead().destroyed;
    RecordEvent("head:delete " + Ptr(this));
}

int CKaJpegHeadMem::GetImageSize(int*, int*) {
    RecordEvent("head:GetImageSize");
    return JpegHead().result;
}

// The incoming pointer is read for the event, so the caller must have initialised it. It stays as
// it was unless the script sets exifOut.
int CKaJpegHeadMem::GetExif(KaExifBlock** ppExif) {
    RecordEvent("head:GetExif " + Ptr(*ppExif));
    if (JpegHead().exifOut != nullptr) *ppExif = JpegHead().exifOut;
    return JpegHead().result;
}

int CKaJpegHeadMem::ReleaseExif(KaExifBlock** ppExif) {
    RecordEvent("head:ReleaseExif " + Ptr(*ppExif));
    return JpegHead().result;
}

int CKaJpegHeadMem::ReplaceExif(const KaExifBlock* pExif) {
    RecordEvent("head:ReplaceExif " + Ptr(pExif));
    return JpegHead().result;
}

int CKaJpegHeadMem::ReplaceExifThumbnail(const KaExifBlock* pExif, const void* pThumb, int nThumbLen) {
    RecordEvent("head:ReplaceExifThumbnail " + Ptr(pExif) + " " + Ptr(pThumb) + " " +
                std::to_string(nThumbLen));
    fakes::FakeJpegHeadScript& s = JpegHead();
    s.lastThumb = pThumb;
    const uint8_t* p = static_cast<const uint8_t*>(pThumb);
    // A null or empty thumbnail leaves the bytes of an earlier call in place; lastThumb and the
    // event tell such calls apart.
    if (p != nullptr && nThumbLen > 0) s.lastThumbBytes.assign(p, p + nThumbLen);
    return s.result;
}

int CKaJpegHeadMem::RemoveExifThumbnail(const KaExifBlock* pExif) {
    RecordEvent("head:RemoveExifThumbnail " + Ptr(pExif));
    return JpegHead().result;
}

int CKaJpegHeadMem::GetOrientation(int* pnOrientation) {
    RecordEvent("head:GetOrientation");
    if (JpegHead().orientationOut != 0) *pnOrientation = JpegHead().orientationOut;
    return JpegHead().result;
}

// Both arguments are read before anything is written, so the event shows the values the caller
// passed in.
int CKaJpegHeadMem::GetExifThumbnail(unsigned char** ppThumb, int* pnThumbLen) {
    RecordEvent("head:GetExifThumbnail " + Ptr(*ppThumb) + " " + std::to_string(*pnThumbLen));
    fakes::FakeJpegHeadScript& s = JpegHead();
    if (s.writeThumb) {
        *ppThumb = s.thumbOut;
        *pnThumbLen = s.thumbLenOut;
    }
    return s.result;
}

int CKaJpegHeadMem::ReleaseExifThumbnail(unsigned char** ppThumb) {
    RecordEvent("head:ReleaseExifThumbnail " + Ptr(*ppThumb));
    // Keeps the address of the caller's pointer, not the thumbnail's, so a test can check which
    // variable was passed.
    JpegHead().releaseThumbArg = ppThumb;
    return JpegHead().result;
}

int CKaJpegHeadMem::GetWholeFileSize(int* pnSize) {
    RecordEvent("head:GetWholeFileSize " + std::to_string(*pnSize));
    if (JpegHead().writeSize) *pnSize = JpegHead().sizeOut;
    return JpegHead().result;
}

int CKaJpegHeadMem::GenerateWholeFile(void* pBuffer, int nLength) {
    RecordEvent("head:GenerateWholeFile " + std::to_string(nLength));
    uint8_t* out = static_cast<uint8_t*>(pBuffer);
    // Values wrap at 256: with fill 254 the buffer starts 254, 255, 0, 1. A length of zero or less
    // writes nothing.
    for (int i = 0; i < nLength; ++i) out[i] = static_cast<uint8_t>(JpegHead().fill + i);
    // The separate result lets a test have the size query succeed and the generation after it
    // fail.
    return JpegHead().generateResult.value_or(JpegHead().result);
}

int CKaJpegHeadMem::SetOrientation(int nOrientation) {
    RecordEvent("head:SetOrientation " + std::to_string(nOrientation));
    return JpegHead().result;
}

int CKaJpegHeadMem::SetPixelDimensions(int nWidth, int nHeight) {
    RecordEvent("head:SetPixelDimensions " + std::to_string(nWidth) + " " +
                std::to_string(nHeight));
    return JpegHead().result;
}
