// The JPEG encoder. Baseline JPEGs are encoded in strips on the worker pool
// (KaStripEncoder.h), byte for byte tjCompress2's, with restart markers only
// when asked for (or by default, kDefaultRestart); progressive ones go
// through TurboJPEG: packed pixels through tjCompress2,
// NV21 straight from its planes through tjCompressFromYUVPlanes. Camera frames
// never take a trip through RGB either way.

#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "IKaImgEncoder.h"
#include "codec/KaStripEncoder.h"
#include "runtime/KaCodecCache.h"
#include "runtime/KaFileWrite.h"

namespace {

constexpr int kKnownParamBits = KA_ENC_QUALITY_MASK | KA_ENC_SUBSAMP_MASK | KA_ENC_PROGRESSIVE |
                                KA_ENC_NO_RESTART | KA_ENC_RESTART_ROWS |
                                KA_ENC_RESTART_MCUS_MASK;
// libjpeg's JPEG_MAX_DIMENSION: a JPEG cannot describe a longer side.
constexpr int kMaxJpegSide = 65500;

struct Settings {
    int pixelFormat;  // TJPF_*; unused for NV21
    int subsamp;      // TJSAMP_*
    int quality;
    int flags;        // TJFLAG_*
    int restart;      // ka::kRestartNone, kRestartRows or MCUs
};

// -1 for NV21 and unknown codes.
int TjPixelFormat(int clrFormat) {
    switch (clrFormat) {
        case KA_CLR_GRAY8: return TJPF_GRAY;
        case KA_CLR_RGBA8888: return TJPF_RGBX;  // JPEG has no alpha: it is dropped
        case KA_CLR_RGB888: return TJPF_RGB;
        case KA_CLR_BGR888: return TJPF_BGR;
        case KA_CLR_BGRA8888: return TJPF_BGRX;
        default: return -1;
    }
}

// Everything but the source: the format, the size and the parameter bits.
int ParseSettings(int clrFormat, int width, int height, int nEncodeParam, Settings* pSettings) {
    if (width <= 0 || height <= 0 || width > kMaxJpegSide || height > kMaxJpegSide) {
        return KA_INVALID_PARAM;
    }
    if ((nEncodeParam & ~kKnownParamBits) != 0) return KA_INVALID_PARAM;
    const bool nv21 = clrFormat == KA_CLR_NV21;
    const int pixelFormat = TjPixelFormat(clrFormat);
    if (!nv21 && pixelFormat < 0) return KA_INVALID_PARAM;

    int quality = nEncodeParam & KA_ENC_QUALITY_MASK;
    if (quality == 0) quality = KA_ENC_DEFAULT_QUALITY;
    if (quality > 100) return KA_INVALID_PARAM;

    int subsamp;
    switch ((nEncodeParam & KA_ENC_SUBSAMP_MASK) >> KA_ENC_SUBSAMP_SHIFT) {
        case KA_ENC_SUBSAMP_DEFAULT:
        case KA_ENC_SUBSAMP_420: subsamp = TJSAMP_420; break;
        case KA_ENC_SUBSAMP_444: subsamp = TJSAMP_444; break;
        case KA_ENC_SUBSAMP_422: subsamp = TJSAMP_422; break;
        case KA_ENC_SUBSAMP_GRAY: subsamp = TJSAMP_GRAY; break;
        case KA_ENC_SUBSAMP_440: subsamp = TJSAMP_440; break;
        default: return KA_INVALID_PARAM;
    }
    int restart = 0;
    if (ka::ParseRestart(nEncodeParam, &restart) != KA_OK) return KA_INVALID_PARAM;
    if (clrFormat == KA_CLR_GRAY8) subsamp = TJSAMP_GRAY;
    if (nv21) subsamp = TJSAMP_420;  // the chroma planes already are 4:2:0

    // Checked after the parameters, so a bad call is told so first.
    if (static_cast<int64_t>(width) * height > KaGetLimits().nMaxPixels) return KA_OUT_OF_MEMORY;

    pSettings->pixelFormat = pixelFormat;
    pSettings->subsamp = subsamp;
    pSettings->quality = quality;
    pSettings->flags = (nEncodeParam & KA_ENC_PROGRESSIVE) != 0 ? TJFLAG_PROGRESSIVE : 0;
    pSettings->restart = restart;
    return KA_OK;
}

int CheckSource(const void* pSrc, int nSrcLen, int clrFormat, int width, int height) {
    if (pSrc == nullptr) return KA_INVALID_PARAM;
    const int64_t needed = KaImageByteSize(clrFormat, width, height);
    if (needed < 0 || nSrcLen < needed) return KA_INVALID_PARAM;
    return KA_OK;
}

bool IsBaseline(const Settings& settings) { return (settings.flags & TJFLAG_PROGRESSIVE) == 0; }

// Worst-case JPEG size; with kKaMaxPixels it stays below INT_MAX. A restart
// marker adds its two bytes, a padded byte and DC values coded afresh.
int MaxJpegSize(int width, int height, const Settings& settings, int* pnSize) {
    unsigned long size = tjBufSize(width, height, settings.subsamp);
    if (size == static_cast<unsigned long>(-1)) return KA_OUT_OF_MEMORY;
    if (IsBaseline(settings) && settings.restart != ka::kRestartNone) {
        size += 16ul * static_cast<unsigned long>(
                           ka::PlanEncode(width, height, settings.subsamp, settings.restart)
                               .nIntervals);
    }
    if (size > static_cast<unsigned long>(INT_MAX)) return KA_OUT_OF_MEMORY;
    *pnSize = static_cast<int>(size);
    return KA_OK;
}

// The checks every encode makes before it reads a byte, and its worst-case size.
int Prepare(const void* pSrc, int nSrcLen, int clrFormat, int width, int height,
            int nEncodeParam, Settings* pSettings, int* pnMaxSize) {
    int rc = ParseSettings(clrFormat, width, height, nEncodeParam, pSettings);
    if (rc == KA_OK) rc = CheckSource(pSrc, nSrcLen, clrFormat, width, height);
    if (rc == KA_OK) rc = MaxJpegSize(width, height, *pSettings, pnMaxSize);
    return rc;
}

// ---- the encoder --------------------------------------------------------------

// Holds only the records it has handed out and not had back: codec handles
// and spare buffers live in the library-wide cache (KaCodecCache.h), so an
// encoder the app forgets costs only itself.
class CKaImgEncoder final : public IKaImgEncoder {
public:
    CKaImgEncoder() = default;

    ~CKaImgEncoder() override {
        while (mRecords != nullptr) {
            Record* next = mRecords->next;
            FreeRecord(mRecords);
            mRecords = next;
        }
    }

    int GetMaxEncodedSize(int clrFormat, int width, int height, int nEncodeParam,
                          int* pnMaxSize) override {
        if (pnMaxSize == nullptr) return KA_INVALID_PARAM;
        Settings settings;
        const int rc = ParseSettings(clrFormat, width, height, nEncodeParam, &settings);
        if (rc != KA_OK) return rc;
        return MaxJpegSize(width, height, settings, pnMaxSize);
    }

    int EncodeBufferTo(const void* pSrc, int nSrcLen, int clrFormat, int width, int height,
                       int nEncodeParam, void* pDst, int nDstCap, int* pnDstLen) override {
        if (pDst == nullptr || pnDstLen == nullptr) return KA_INVALID_PARAM;
        Settings settings;
        int nMaxSize = 0;
        const int rc = Prepare(pSrc, nSrcLen, clrFormat, width, height, nEncodeParam, &settings,
                               &nMaxSize);
        if (rc != KA_OK) return rc;
        // TurboJPEG trusts the buffer to hold the worst case.
        if (nDstCap < nMaxSize) return KA_INVALID_PARAM;
        if (!IsBaseline(settings)) {
            return Compress(pSrc, clrFormat, width, height, settings,
                            static_cast<unsigned char*>(pDst), nMaxSize, pnDstLen);
        }
        CallerBuffer into{static_cast<unsigned char*>(pDst), static_cast<size_t>(nDstCap)};
        size_t nLen = 0;
        const int result = EncodeStrips(pSrc, clrFormat, width, height, settings,
                                        &CallerBuffer::Sink, &into, &nLen);
        if (result == KA_OK) *pnDstLen = static_cast<int>(nLen);
        return result;
    }

    int EncodeBuffer(const void* pSrc, int nSrcLen, int clrFormat, int width, int height,
                     int nEncodeParam, EncodedData** ppData) override {
        if (ppData == nullptr) return KA_INVALID_PARAM;
        unsigned char* pJpeg = nullptr;
        int nJpegLen = 0;
        int nCapacity = 0;
        const int rc = EncodeToNewBuffer(pSrc, nSrcLen, clrFormat, width, height, nEncodeParam,
                                         &pJpeg, &nJpegLen, &nCapacity);
        if (rc != KA_OK) return rc;
        Record* record = new (std::nothrow) Record();
        if (record == nullptr) {
            KeepOrFree(pJpeg, nCapacity);
            return KA_OUT_OF_MEMORY;
        }
        record->data = EncodedData{width, height, nJpegLen, pJpeg};
        record->capacity = nCapacity;
        record->next = mRecords;
        mRecords = record;
        *ppData = &record->data;
        return KA_OK;
    }

    int EncodeFile(const void* pSrc, int nSrcLen, int clrFormat, int width, int height,
                   int nEncodeParam, const char* pPath) override {
        if (pPath == nullptr) return KA_INVALID_PARAM;
        unsigned char* pJpeg = nullptr;
        int nJpegLen = 0;
        int nCapacity = 0;
        int rc = EncodeToNewBuffer(pSrc, nSrcLen, clrFormat, width, height, nEncodeParam,
                                   &pJpeg, &nJpegLen, &nCapacity);
        if (rc != KA_OK) return rc;
        rc = ka::WriteFileAt(pPath, pJpeg, static_cast<size_t>(nJpegLen));
        KeepOrFree(pJpeg, nCapacity);
        return rc;
    }

    // Bytes of released buffers this encoder holds for later encodes: none.
    size_t HeldBytes() const { return 0; }

    int ReleaseEncodedData(EncodedData** ppData) override {
        if (ppData == nullptr || *ppData == nullptr) return KA_OK;
        // Only records of this encoder, each once: anything else is left alone.
        for (Record** link = &mRecords; *link != nullptr; link = &(*link)->next) {
            Record* record = *link;
            if (&record->data != *ppData) continue;
            *link = record->next;
            FreeRecord(record);
            *ppData = nullptr;
            return KA_OK;
        }
        return KA_INVALID_PARAM;
    }

private:
    struct Record {
        EncodedData data{};
        int capacity = 0;  // bytes allocated at data.pData
        Record* next = nullptr;
    };

    void FreeRecord(Record* record) {
        KeepOrFree(record->data.pData, record->capacity);
        delete record;
    }

    // Output buffers come from the cache's spares when one fits. Multi-
    // megabyte blocks are too big for malloc to recycle (glibc maps them
    // fresh, on i686 from a few hundred KB), so without spares each encode
    // would fault in every page it writes: about 5 % of a 12 MP encode. A new
    // buffer gets an eighth more than asked, so that the next, slightly
    // larger, image of a series still fits.
    static unsigned char* TakeBuffer(int nSize, int* pnCapacity, bool withRoom) {
        const kacache::Block spare = kacache::TakeBlock(static_cast<size_t>(nSize));
        if (spare.pData != nullptr) {
            *pnCapacity = static_cast<int>(std::min<size_t>(spare.nCapacity, INT_MAX));
            return spare.pData;
        }
        const int64_t capacity = withRoom ? nSize + static_cast<int64_t>(nSize) / 8 : nSize;
        *pnCapacity = static_cast<int>(std::min<int64_t>(capacity, INT_MAX));
        return static_cast<unsigned char*>(malloc(static_cast<size_t>(*pnCapacity)));
    }

    // A buffer goes back to the cache, which keeps it if it is small enough.
    static void KeepOrFree(unsigned char* pBuffer, int nCapacity) {
        if (pBuffer == nullptr) return;
        kacache::GiveBlock(kacache::Block{pBuffer, static_cast<size_t>(nCapacity)});
    }

    // The caller's buffer, as the strip encoder's sink.
    struct CallerBuffer {
        unsigned char* pData;
        size_t nCapacity;
        static unsigned char* Sink(void* ctx, size_t nSize) {
            CallerBuffer* self = static_cast<CallerBuffer*>(ctx);
            return nSize <= self->nCapacity ? self->pData : nullptr;
        }
    };

    // A buffer of this encoder's, as the strip encoder's sink.
    struct OwnBuffer {
        unsigned char* pData;
        int nCapacity;
        static unsigned char* Sink(void* ctx, size_t nSize) {
            OwnBuffer* self = static_cast<OwnBuffer*>(ctx);
            if (nSize > static_cast<size_t>(INT_MAX)) return nullptr;
            self->pData = TakeBuffer(static_cast<int>(nSize), &self->nCapacity, true);
            return self->pData;
        }
        static bool Adopt(void* ctx, unsigned char* pData, size_t nCapacity) {
            OwnBuffer* self = static_cast<OwnBuffer*>(ctx);
            if (nCapacity > static_cast<size_t>(INT_MAX)) return false;
            self->pData = pData;
            self->nCapacity = static_cast<int>(nCapacity);
            return true;
        }
    };

    int EncodeStrips(const void* pSrc, int clrFormat, int width, int height,
                     const Settings& settings, ka::CKaStripEncoder::Sink sink, void* ctx,
                     size_t* pnLen, ka::CKaStripEncoder::Adopt adopt = nullptr) {
        ka::StripImage image;
        image.pSrc = static_cast<const unsigned char*>(pSrc);
        image.clrFormat = clrFormat;
        image.width = width;
        image.height = height;
        image.subsamp = settings.subsamp;
        image.quality = settings.quality;
        ka::CKaStripEncoder strips;
        strips.AdoptWith(adopt);
        return strips.Encode(image,
                             ka::PlanEncode(width, height, settings.subsamp, settings.restart),
                             sink, ctx, pnLen);
    }

    // Baseline: into a buffer of the JPEG's size. Progressive: into one of at
    // least the worst-case size, so TurboJPEG never has to grow it.
    int EncodeToNewBuffer(const void* pSrc, int nSrcLen, int clrFormat, int width, int height,
                          int nEncodeParam, unsigned char** ppJpeg, int* pnJpegLen,
                          int* pnCapacity) {
        Settings settings;
        int nMaxSize = 0;
        int rc = Prepare(pSrc, nSrcLen, clrFormat, width, height, nEncodeParam, &settings,
                         &nMaxSize);
        if (rc != KA_OK) return rc;
        if (IsBaseline(settings)) {
            OwnBuffer into{nullptr, 0};
            size_t nLen = 0;
            rc = EncodeStrips(pSrc, clrFormat, width, height, settings, &OwnBuffer::Sink, &into,
                              &nLen, &OwnBuffer::Adopt);
            if (rc != KA_OK) {
                KeepOrFree(into.pData, into.nCapacity);
                return rc;
            }
            *ppJpeg = into.pData;
            *pnJpegLen = static_cast<int>(nLen);
            *pnCapacity = into.nCapacity;
            return KA_OK;
        }
        int nCapacity = 0;
        unsigned char* pJpeg = TakeBuffer(nMaxSize, &nCapacity, false);
        if (pJpeg == nullptr) return KA_OUT_OF_MEMORY;
        rc = Compress(pSrc, clrFormat, width, height, settings, pJpeg, nMaxSize, pnJpegLen);
        if (rc != KA_OK) {
            KeepOrFree(pJpeg, nCapacity);
            return rc;
        }
        *ppJpeg = pJpeg;
        *pnCapacity = nCapacity;
        return KA_OK;
    }

    // Progressive encodes, through TurboJPEG. pDst holds nMaxSize bytes, the
    // worst case for these settings.
    int Compress(const void* pSrc, int clrFormat, int width, int height, const Settings& settings,
                 unsigned char* pDst, int nMaxSize, int* pnLen) {
        kacache::Lease<tjhandle> tj;
        if (!tj) return KA_OUT_OF_MEMORY;
        // A progressive encode leaves the Huffman tables it optimised for its
        // image in the handle, and TurboJPEG 2.x keeps tables it finds there:
        // a later baseline encode would use them and write corrupt data.
        if ((settings.flags & TJFLAG_PROGRESSIVE) != 0) tj.Discard();
        unsigned char* pJpeg = pDst;
        unsigned long nJpegLen = static_cast<unsigned long>(nMaxSize);
        const int flags = settings.flags | TJFLAG_NOREALLOC;
        int tjResult;
        if (clrFormat == KA_CLR_NV21) {
            const int rc = CompressNV21(tj.get(), static_cast<const unsigned char*>(pSrc), width,
                                        height, settings, &pJpeg, &nJpegLen, flags, &tjResult);
            if (rc != KA_OK) return rc;
        } else {
            tjResult = tjCompress2(tj.get(), static_cast<const unsigned char*>(pSrc), width, 0, height,
                                   settings.pixelFormat, &pJpeg, &nJpegLen, settings.subsamp,
                                   settings.quality, flags);
        }
        // The arguments were checked above, so what is left to fail is memory.
        if (tjResult != 0 || pJpeg != pDst) return KA_OUT_OF_MEMORY;
        *pnLen = static_cast<int>(nJpegLen);
        return KA_OK;
    }

    // NV21 is a full Y plane and interleaved V/U at half resolution. The
    // chroma is split into the two planes TurboJPEG takes; for odd sides
    // TurboJPEG reads a luma plane padded to even, which is made by repeating
    // the last column and row.
    static int CompressNV21(tjhandle tj, const unsigned char* pSrc, int width, int height,
                            const Settings& settings,
                     unsigned char** ppJpeg, unsigned long* pnJpegLen, int flags, int* pTjResult) {
        const int chromaW = (width + 1) / 2;
        const int chromaH = (height + 1) / 2;
        const int lumaW = chromaW * 2;
        const int lumaH = chromaH * 2;
        const bool padLuma = lumaW != width || lumaH != height;
        const size_t chromaSize = static_cast<size_t>(chromaW) * chromaH;
        const size_t lumaSize = padLuma ? static_cast<size_t>(lumaW) * lumaH : 0;
        unsigned char* pWork = static_cast<unsigned char*>(malloc(2 * chromaSize + lumaSize));
        if (pWork == nullptr) return KA_OUT_OF_MEMORY;

        unsigned char* pU = pWork;
        unsigned char* pV = pWork + chromaSize;
        const unsigned char* pVU = pSrc + static_cast<size_t>(width) * height;
        libyuv::SplitUVPlane(pVU, 2 * chromaW, pV, chromaW, pU, chromaW, chromaW, chromaH);

        const unsigned char* pY = pSrc;
        int lumaStride = width;
        if (padLuma) {
            unsigned char* pPadded = pWork + 2 * chromaSize;
            for (int row = 0; row < lumaH; ++row) {
                const int srcRow = row < height ? row : height - 1;
                const unsigned char* from = pSrc + static_cast<size_t>(srcRow) * width;
                unsigned char* to = pPadded + static_cast<size_t>(row) * lumaW;
                memcpy(to, from, static_cast<size_t>(width));
                if (lumaW != width) to[width] = from[width - 1];
            }
            pY = pPadded;
            lumaStride = lumaW;
        }

        const unsigned char* planes[3] = {pY, pU, pV};
        const int strides[3] = {lumaStride, chromaW, chromaW};
        *pTjResult = tjCompressFromYUVPlanes(tj, planes, width, strides, height, TJSAMP_420,
                                             ppJpeg, pnJpegLen, settings.quality, flags);
        free(pWork);
        return KA_OK;
    }

    Record* mRecords = nullptr;  // handed out and not yet released
};

}  // namespace

int IKaImgEncoder::Create(IKaImgEncoder** ppEncoder) {
    if (ppEncoder == nullptr) return KA_INVALID_PARAM;
    *ppEncoder = new (std::nothrow) CKaImgEncoder;
    return *ppEncoder != nullptr ? KA_OK : KA_OUT_OF_MEMORY;
}

size_t ka::HeldEncoderBytes(const IKaImgEncoder* pEncoder) {
    return static_cast<const CKaImgEncoder*>(pEncoder)->HeldBytes();
}

int IKaImgEncoder::Destroy(IKaImgEncoder** ppEncoder) {
    if (ppEncoder == nullptr) return KA_INVALID_PARAM;
    delete *ppEncoder;  // frees the records never released, too
    *ppEncoder = nullptr;
    return KA_OK;
}
