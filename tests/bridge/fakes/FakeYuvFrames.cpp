/*
 * Stands in for the camera-frame calls with one shared record of arguments and scripted answers.
 * Encoding hands out a heap copy that KaFreeJpeg must take back, and the record counts those still
 * out. Encoding and rotation write the same width and height fields, so these show whichever call
 * came last.
 */
#include "FakeYuvFrames.h"

#include <cstring>

#include "FakeJni.h"

namespace fakes {

FakeYuvFrames& YuvFrames() {
    static FakeYuvFrames fake;
    return fake;
}

void ResetYuvFrames() {
    YuvFrames() = FakeYuvFrames();
}

}  // namespace fakes

// Has an event and a failing result of its own, so an unexpected call stands out in the log.
int KaCheckYuv420Planes(const KaYuvPlane*, const KaYuvPlane*, const KaYuvPlane*, int, int) {
    fakes::RecordEvent("lib:KaCheckYuv420Planes (never called by the bridge)");
    return KA_NOT_EXECUTE;
}

int KaEncodeYuv420Planes(const KaYuvPlane* pY, const KaYuvPlane* pU, const KaYuvPlane* pV,
                         int width, int height, int nEncodeParam, unsigned char** ppJpeg,
                         int* pnJpegLen) {
    fakes::FakeYuvFrames& f = fakes::YuvFrames();
    ++f.encodeCalls;
    fakes::RecordEvent("lib:KaEncodeYuv420Planes");
    f.planes[0] = *pY;
    f.planes[1] = *pU;
    f.planes[2] = *pV;
    for (int i = 0; i < 3; ++i) {
        const KaYuvPlane& p = f.planes[i];
        // The plane structs keep only pointers, which may dangle once the call returns, so the
        // bytes are copied now.
        if (p.pData != nullptr && p.nLen > 0) f.planeBytes[i].assign(p.pData, p.pData + p.nLen);
    }
    f.width = width;
    f.height = height;
    f.nEncodeParam = nEncodeParam;
    if (f.encodeResult != KA_OK) return f.encodeResult;
    // The extra byte keeps the array non-empty; the default five-byte JPEG gets six, but its
    // length is reported as 5.
    auto* bytes = new unsigned char[f.encoded.size() + 1];
    if (!f.encoded.empty()) std::memcpy(bytes, f.encoded.data(), f.encoded.size());
    *ppJpeg = bytes;
    *pnJpegLen = static_cast<int>(f.encoded.size());
    ++f.outstandingJpegs;
    return KA_OK;
}

void KaFreeJpeg(unsigned char* pJpeg) {
    fakes::RecordEvent("lib:KaFreeJpeg");
    // Null is logged but not counted, as no block was handed out for it.
    if (pJpeg != nullptr) --fakes::YuvFrames().outstandingJpegs;
    delete[] pJpeg;
}

int KaRotateNV21(const unsigned char* pSrc, int width, int height, int nDegrees,
                 unsigned char* pDst) {
    fakes::FakeYuvFrames& f = fakes::YuvFrames();
    ++f.rotateCalls;
    fakes::RecordEvent("lib:KaRotateNV21");
    f.width = width;
    f.height = height;
    f.degrees = nDegrees;
    // Only the addresses are kept; no pixel is read or written.
    f.rotateSrc = pSrc;
    f.rotateDst = pDst;
    return f.rotateResult;
}
