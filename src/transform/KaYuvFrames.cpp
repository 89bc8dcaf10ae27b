// Camera frames: 4:2:0 planes into JPEG (baseline through the strip encoder,
// progressive through tjCompressFromYUVPlanes), reading the caller's planes
// in place wherever the codec can, and NV21 rotation through libyuv.
#include "KaYuvFrames.h"

#include <libyuv/planar_functions.h>
#include <libyuv/rotate.h>
#include <turbojpeg.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "IKaImgEncoder.h"
#include "KaLimits.h"
#include "codec/KaStripEncoder.h"

namespace {

// libjpeg's JPEG_MAX_DIMENSION.
constexpr int kMaxJpegSide = 65500;
constexpr int kKnownParamBits = KA_ENC_QUALITY_MASK | KA_ENC_SUBSAMP_MASK | KA_ENC_PROGRESSIVE |
                                KA_ENC_NO_RESTART | KA_ENC_RESTART_ROWS |
                                KA_ENC_RESTART_MCUS_MASK;

// Every sample of a rows x cols plane inside its bytes, in 64-bit arithmetic.
bool PlaneFits(const KaYuvPlane* p, int cols, int rows, bool unitPixelStride) {
    if (p == nullptr || p->pData == nullptr || p->nLen <= 0) return false;
    if (p->nPixelStride != 1 && (unitPixelStride || p->nPixelStride != 2)) return false;
    const int64_t rowSpan = static_cast<int64_t>(cols - 1) * p->nPixelStride + 1;
    if (p->nRowStride < rowSpan) return false;
    return static_cast<int64_t>(rows - 1) * p->nRowStride + rowSpan <= p->nLen;
}

struct Settings {
    int quality;
    int subsamp;  // TJSAMP_420 or TJSAMP_GRAY
    int flags;
    int restart;  // ka::kRestartNone, kRestartRows or MCUs
};

int ParseParam(int nEncodeParam, Settings* s) {
    if ((nEncodeParam & ~kKnownParamBits) != 0) return KA_INVALID_PARAM;
    s->quality = nEncodeParam & KA_ENC_QUALITY_MASK;
    if (s->quality == 0) s->quality = KA_ENC_DEFAULT_QUALITY;
    if (s->quality > 100) return KA_INVALID_PARAM;
    switch ((nEncodeParam & KA_ENC_SUBSAMP_MASK) >> KA_ENC_SUBSAMP_SHIFT) {
        case KA_ENC_SUBSAMP_DEFAULT:
        case KA_ENC_SUBSAMP_420: s->subsamp = TJSAMP_420; break;
        case KA_ENC_SUBSAMP_GRAY: s->subsamp = TJSAMP_GRAY; break;
        default: return KA_INVALID_PARAM;  // the chroma is 4:2:0 already
    }
    s->flags = (nEncodeParam & KA_ENC_PROGRESSIVE) != 0 ? TJFLAG_PROGRESSIVE : 0;
    return ka::ParseRestart(nEncodeParam, &s->restart);
}

// A chroma plane with pixel stride 2 into cols x rows packed samples. Real
// devices interleave U and V one byte apart; then one libyuv split serves
// both planes, reading only bytes that one of the two planes holds.
void Deinterleave(const KaYuvPlane* pU, const KaYuvPlane* pV, int cols, int rows,
                  unsigned char* pDstU, unsigned char* pDstV) {
    if (pU->nPixelStride == 2 && pV->nPixelStride == 2 && pU->nRowStride == pV->nRowStride) {
        if (pV->pData == pU->pData + 1) {
            libyuv::SplitUVPlane(pU->pData, pU->nRowStride, pDstU, cols, pDstV, cols, cols, rows);
            return;
        }
        if (pU->pData == pV->pData + 1) {
            libyuv::SplitUVPlane(pV->pData, pV->nRowStride, pDstV, cols, pDstU, cols, cols, rows);
            return;
        }
    }
    const KaYuvPlane* planes[2] = {pU, pV};
    unsigned char* dsts[2] = {pDstU, pDstV};
    for (int i = 0; i < 2; ++i) {
        if (planes[i]->nPixelStride != 2) continue;
        for (int r = 0; r < rows; ++r) {
            const unsigned char* from = planes[i]->pData + static_cast<int64_t>(r) * planes[i]->nRowStride;
            unsigned char* to = dsts[i] + static_cast<int64_t>(r) * cols;
            for (int c = 0; c < cols; ++c) to[c] = from[2 * c];
        }
    }
}

// Baseline output comes from the strip encoder, as every baseline JPEG the
// library writes: the same bytes as the NV21 frame of these pixels, restart
// markers as asked. It reads the planes in place.
int EncodeBaseline(const KaYuvPlane* pY, const KaYuvPlane* pU, const KaYuvPlane* pV, int width,
                   int height, const Settings& s, unsigned char** ppJpeg, int* pnJpegLen) {
    const KaYuvPlane planes[3] = {*pY, *pU, *pV};
    ka::StripImage image;
    image.width = width;
    image.height = height;
    image.subsamp = s.subsamp;
    image.quality = s.quality;
    if (s.subsamp == TJSAMP_GRAY) {
        image.pSrc = pY->pData;
        image.clrFormat = KA_CLR_GRAY8;
        image.nRowStride = pY->nRowStride;
    } else {
        image.clrFormat = KA_CLR_NV21;
        image.pPlanes = planes;
    }
    ka::CKaStripEncoder encoder;
    unsigned char* pJpeg = nullptr;
    struct Into {
        unsigned char** ppJpeg;
        static unsigned char* Sink(void* ctx, size_t nSize) {
            if (nSize > INT_MAX) return nullptr;
            return *static_cast<Into*>(ctx)->ppJpeg = tjAlloc(static_cast<int>(nSize));
        }
    } into{&pJpeg};
    size_t nLen = 0;
    const int rc = encoder.Encode(image, ka::PlanEncode(width, height, s.subsamp, s.restart),
                                  &Into::Sink, &into, &nLen);
    if (rc != KA_OK) {
        tjFree(pJpeg);
        return rc;
    }
    *ppJpeg = pJpeg;
    *pnJpegLen = static_cast<int>(nLen);
    return KA_OK;
}

}  // namespace

int KaCheckYuv420Planes(const KaYuvPlane* pY, const KaYuvPlane* pU, const KaYuvPlane* pV,
                        int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxJpegSide || height > kMaxJpegSide) {
        return KA_INVALID_PARAM;
    }
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    if (!PlaneFits(pY, width, height, true) || !PlaneFits(pU, cw, ch, false) ||
        !PlaneFits(pV, cw, ch, false)) {
        return KA_INVALID_PARAM;
    }
    return KA_OK;
}

int KaEncodeYuv420Planes(const KaYuvPlane* pY, const KaYuvPlane* pU, const KaYuvPlane* pV,
                         int width, int height, int nEncodeParam, unsigned char** ppJpeg,
                         int* pnJpegLen) {
    if (ppJpeg == nullptr || pnJpegLen == nullptr) return KA_INVALID_PARAM;
    int rc = KaCheckYuv420Planes(pY, pU, pV, width, height);
    if (rc != KA_OK) return rc;
    Settings s;
    rc = ParseParam(nEncodeParam, &s);
    if (rc != KA_OK) return rc;
    const KaLimits limits = KaGetLimits();
    if (static_cast<int64_t>(width) * height > limits.nMaxPixels) return KA_OUT_OF_MEMORY;

    if ((s.flags & TJFLAG_PROGRESSIVE) == 0) return EncodeBaseline(pY, pU, pV, width, height, s,
                                                                   ppJpeg, pnJpegLen);

    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    const bool gray = s.subsamp == TJSAMP_GRAY;
    // For 4:2:0 TurboJPEG reads a luma plane of even sides; odd frames get a
    // padded copy, the last column and row repeated. Chroma with pixel
    // stride 2 is split into packed planes; pixel stride 1 is read in place.
    const bool padLuma = !gray && (width % 2 != 0 || height % 2 != 0);
    const bool splitU = !gray && pU->nPixelStride != 1;
    const bool splitV = !gray && pV->nPixelStride != 1;
    const size_t chromaSize = static_cast<size_t>(cw) * ch;
    const size_t lumaSize = padLuma ? static_cast<size_t>(2 * cw) * (2 * ch) : 0;
    const size_t workSize = lumaSize + (splitU ? chromaSize : 0) + (splitV ? chromaSize : 0);
    // The copies are this call's working memory; the JPEG is its output.
    if (static_cast<int64_t>(workSize) > limits.nMemoryBudget) return KA_OUT_OF_MEMORY;
    unsigned char* pWork = nullptr;
    if (workSize > 0) {
        pWork = static_cast<unsigned char*>(malloc(workSize));
        if (pWork == nullptr) return KA_OUT_OF_MEMORY;
    }

    const unsigned char* planes[3] = {pY->pData, pU->pData, pV->pData};
    int strides[3] = {pY->nRowStride, pU->nRowStride, pV->nRowStride};
    unsigned char* next = pWork;
    if (padLuma) {
        const int lumaW = 2 * cw;
        for (int row = 0; row < 2 * ch; ++row) {
            const int srcRow = row < height ? row : height - 1;
            const unsigned char* from = pY->pData + static_cast<int64_t>(srcRow) * pY->nRowStride;
            unsigned char* to = next + static_cast<size_t>(row) * lumaW;
            memcpy(to, from, static_cast<size_t>(width));
            if (lumaW != width) to[width] = from[width - 1];
        }
        planes[0] = next;
        strides[0] = lumaW;
        next += lumaSize;
    }
    if (splitU || splitV) {
        unsigned char* pDstU = splitU ? next : nullptr;
        unsigned char* pDstV = splitV ? next + (splitU ? chromaSize : 0) : nullptr;
        Deinterleave(pU, pV, cw, ch, pDstU, pDstV);
        if (splitU) planes[1] = pDstU, strides[1] = cw;
        if (splitV) planes[2] = pDstV, strides[2] = cw;
    }

    rc = KA_OUT_OF_MEMORY;
    const unsigned long maxSize = tjBufSize(width, height, s.subsamp);
    tjhandle tj = maxSize != static_cast<unsigned long>(-1) && maxSize <= INT_MAX
                      ? tjInitCompress() : nullptr;
    unsigned char* pJpeg = tj != nullptr ? tjAlloc(static_cast<int>(maxSize)) : nullptr;
    if (pJpeg != nullptr) {
        unsigned char* pOut = pJpeg;
        unsigned long nLen = maxSize;
        // The checks above leave memory as the only cause of a failure here.
        if (tjCompressFromYUVPlanes(tj, planes, width, strides, height, s.subsamp, &pOut, &nLen,
                                    s.quality, s.flags | TJFLAG_NOREALLOC) == 0 &&
            pOut == pJpeg) {
            *ppJpeg = pJpeg;
            *pnJpegLen = static_cast<int>(nLen);
            pJpeg = nullptr;
            rc = KA_OK;
        }
    }
    tjFree(pJpeg);
    if (tj != nullptr) tjDestroy(tj);
    free(pWork);
    return rc;
}

void KaFreeJpeg(unsigned char* pJpeg) {
    tjFree(pJpeg);
}

int KaRotateNV21(const unsigned char* pSrc, int width, int height, int nDegrees,
                 unsigned char* pDst) {
    if (pSrc == nullptr || pDst == nullptr) return KA_INVALID_PARAM;
    const int64_t size = KaNV21FrameSize(width, height);
    if (size <= 0 || size > INT_MAX) return KA_INVALID_PARAM;
    libyuv::RotationMode mode;
    switch (nDegrees) {
        case 90: mode = libyuv::kRotate90; break;
        case 180: mode = libyuv::kRotate180; break;
        case 270: mode = libyuv::kRotate270; break;
        default: return KA_INVALID_PARAM;
    }
    const bool quarter = nDegrees != 180;
    const int dstW = quarter ? height : width;
    const int dstH = quarter ? width : height;
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    const int dcw = (dstW + 1) / 2;
    const int dch = (dstH + 1) / 2;
    const size_t chromaSize = static_cast<size_t>(cw) * ch;
    // libyuv turns interleaved chroma into two planes only; they are merged
    // back, V first, as NV21 has them. Those two planes are the call's
    // working memory: the destination is the caller's.
    if (static_cast<int64_t>(2 * chromaSize) > KaGetLimits().nMemoryBudget) {
        return KA_OUT_OF_MEMORY;
    }
    unsigned char* pWork = static_cast<unsigned char*>(malloc(2 * chromaSize));
    if (pWork == nullptr) return KA_OUT_OF_MEMORY;
    unsigned char* pV = pWork;
    unsigned char* pU = pWork + chromaSize;
    const unsigned char* pSrcVU = pSrc + static_cast<size_t>(width) * height;
    unsigned char* pDstVU = pDst + static_cast<size_t>(dstW) * dstH;
    libyuv::NV12ToI420Rotate(pSrc, width, pSrcVU, 2 * cw, pDst, dstW, pV, dcw, pU, dcw, width,
                             height, mode);
    libyuv::MergeUVPlane(pV, dcw, pU, dcw, pDstVU, 2 * dcw, dcw, dch);
    free(pWork);
    return KA_OK;
}
