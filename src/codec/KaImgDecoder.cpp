// The image library's JPEG decoder, on libjpeg-turbo's TurboJPEG API.
#include "IKaImgDecoder.h"

#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/KaAreaDecode.h"
#include "codec/KaCmyk.h"
#include "codec/KaDecodeEngine.h"
#include "codec/KaExactScale.h"
#include "codec/KaParallelDecode.h"
#include "runtime/KaLimitsCheck.h"
#include "codec/KaPlannedDecode.h"

namespace {

constexpr int kDefaultBound = 1024;
constexpr int64_t kMaxSpan = INT32_MAX;  // largest destination we write, in bytes

// Factors of the scaled-down decode, in order of preference.
constexpr tjscalingfactor kScaleDownFactors[] = {{1, 2}, {3, 8}, {1, 4}, {1, 8}};

// Codec state for one call. A TurboJPEG handle carries state from one image
// to the next: libjpeg keeps Huffman and quantisation tables for streams
// that leave them out, and in libjpeg-turbo 2.1 a failed header read leaves
// the handle half-way through a header, so every later read on it fails.
// A fresh handle per call costs a few small allocations.
class Codec {
public:
    Codec() : mTj(tjInitDecompress()) {}
    ~Codec() {
        if (mTj != nullptr) tjDestroy(mTj);
    }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    explicit operator bool() const { return mTj != nullptr; }
    tjhandle get() const { return mTj; }

private:
    const tjhandle mTj;
};

struct JpegHeader {
    int width = 0;
    int height = 0;
    int colorspace = -1;  // TJCS_*
};

bool IsCmyk(const JpegHeader& header) {
    return header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK;
}

// TurboJPEG pixel format of a decode target; -1 for NV21 and unknown codes.
int TjPixelFormat(int clrFormat) {
    switch (clrFormat) {
        case KA_CLR_GRAY8: return TJPF_GRAY;
        case KA_CLR_RGBA8888: return TJPF_RGBA;
        case KA_CLR_RGB888: return TJPF_RGB;
        case KA_CLR_BGR888: return TJPF_BGR;
        case KA_CLR_BGRA8888: return TJPF_BGRA;
        default: return -1;
    }
}

// The first two bytes of every JPEG; libjpeg refuses anything else at once.
bool StartsWithSoi(const void* pData, int nDataLen) {
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    return nDataLen >= 2 && p[0] == 0xFF && p[1] == 0xD8;
}

// Out of memory inside libjpeg shows only in the message text; every other
// failure is damaged or unsupported data.
int FailureCode(tjhandle tj) {
    const char* pText = tjGetErrorStr2(tj);
    if (pText != nullptr && (std::strstr(pText, "Insufficient memory") != nullptr ||
                             std::strstr(pText, "Memory allocation failure") != nullptr)) {
        return KA_OUT_OF_MEMORY;
    }
    return KA_INVALID_FILE;
}

// The outputs are written only once jpeg_read_header has succeeded, so they,
// not the warning flag, tell whether the header could be read: libjpeg-turbo
// 2.1 reports a fatal error that follows a warning as a warning.
int ReadHeader(const void* pData, int nDataLen, JpegHeader* pHeader) {
    if (!StartsWithSoi(pData, nDataLen)) return KA_INVALID_FILE;
    Codec codec;
    if (!codec) return KA_OUT_OF_MEMORY;
    JpegHeader header;
    int subsamp = -1;
    tjDecompressHeader3(codec.get(), static_cast<const unsigned char*>(pData),
                        static_cast<unsigned long>(nDataLen), &header.width, &header.height,
                        &subsamp, &header.colorspace);
    if (header.width == 0) return FailureCode(codec.get());
    // An unusual sampling layout is no reason to refuse (tjDecompress2
    // decodes any layout libjpeg does); an unknown colour space is.
    if (header.width < 1 || header.height < 1 || header.colorspace < 0) return KA_INVALID_FILE;
    *pHeader = header;
    return KA_OK;
}

// Check limits: before the codec sees the data, the pixel cap, the entropy
// floor of a Huffman-coded file, the scan limit and the memory budget of a
// full-size decode to clrFormat (KaLimitsCheck.h), with nScratchBytes of
// working memory besides. A scaled-down decode needs no more than the full one.
int CheckLimits(const void* pData, int nDataLen, const JpegHeader& header, int clrFormat,
                int64_t nScratchBytes = 0) {
    if (nDataLen > KaMaxInputBytes()) return KA_OUT_OF_MEMORY;
    kalimits::JpegStructure s;
    if (!kalimits::WalkJpeg(static_cast<const uint8_t*>(pData), static_cast<size_t>(nDataLen),
                            &s) ||
        !s.hasFrame) {
        return KA_INVALID_FILE;
    }
    // A CMYK image decodes through a CMYK buffer of its own unless the
    // target has four bytes a pixel.
    const int64_t cmykBuffer = IsCmyk(header) && KaBytesPerPixel(clrFormat) != 4
                                   ? int64_t{header.width} * header.height * 4
                                   : 0;
    return kalimits::CheckDecode(s, KaGetLimits(), header.width, header.height,
                                 cmykBuffer + nScratchBytes);
}

// The header, refused over the limits before anything is allocated.
int ReadDecodableHeader(const void* pData, int nDataLen, int clrFormat, JpegHeader* pHeader) {
    const int result = ReadHeader(pData, nDataLen, pHeader);
    if (result != KA_OK) return result;
    return CheckLimits(pData, nDataLen, *pHeader, clrFormat);
}

// One decode at the scale whose size is width x height, exactly as
// tjDecompress2 without flags. Recoverable damage (a truncated scan, corrupt
// entropy data) decodes what is there and counts as success, as platform
// decoders do.
int Decompress(const void* pData, int nDataLen, unsigned char* pDst, int width, int pitch,
               int height, int clrFormat) {
    const kacodec::Target target{clrFormat, pDst, pitch, width, height};
    return kacodec::DecodeSized(pData, nDataLen, target);
}

using ka::CmykRowTo;

// A CMYK JPEG decodes to CMYK only; the 4-byte formats convert in place,
// the others go through a CMYK buffer of the image's size.
int DecompressCmyk(const void* pData, int nDataLen, unsigned char* pDst, int width,
                   int pitch, int height, int clrFormat) {
    const bool inPlace = KaBytesPerPixel(clrFormat) == 4;
    unsigned char* pCmyk = pDst;
    int cmykPitch = pitch;
    if (!inPlace) {
        cmykPitch = width * 4;  // at most 4 x kKaMaxPixels in all: fits an int
        pCmyk = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(cmykPitch) * height));
        if (pCmyk == nullptr) return KA_OUT_OF_MEMORY;
    }
    const int result = Decompress(pData, nDataLen, pCmyk, width, cmykPitch, height,
                                  kacodec::kClrStoredCmyk);
    if (result == KA_OK) {
        for (int y = 0; y < height; ++y) {
            CmykRowTo(pCmyk + static_cast<size_t>(y) * cmykPitch,
                      pDst + static_cast<size_t>(y) * pitch, width, clrFormat);
        }
    }
    if (!inPlace) std::free(pCmyk);
    return result;
}

// Size and factor (in eighths) of the scaled-down decode of a full size.
struct ScaledSize {
    int width;
    int height;
    int eighths;
};

ScaledSize ChooseScaleDown(int width, int height, int boundW, int boundH) {
    tjscalingfactor chosen = kScaleDownFactors[3];  // 1/8 when nothing fits
    for (const tjscalingfactor& f : kScaleDownFactors) {
        if (TJSCALED(width, f) <= boundW && TJSCALED(height, f) <= boundH) {
            chosen = f;
            break;
        }
    }
    ScaledSize size{TJSCALED(width, chosen), TJSCALED(height, chosen), chosen.num * 8 / chosen.denom};
    // tjDecompress2 applies the largest of its factors that gives a size no
    // bigger than the one asked for; for tiny images that may be a larger
    // factor with the same size. Report the factor that is applied.
    int count = 0;
    const tjscalingfactor* pFactors = tjGetScalingFactors(&count);
    for (int i = 0; pFactors != nullptr && i < count; ++i) {
        const tjscalingfactor& f = pFactors[i];
        const int eighths = f.num * 8 / f.denom;
        if (eighths > size.eighths && TJSCALED(width, f) == size.width &&
            TJSCALED(height, f) == size.height) {
            size.eighths = eighths;
        }
    }
    return size;
}

class CKaImgDecoder final : public IKaImgDecoder {
public:
    int DecodeBufferHead(const void* pData, int nDataLen, ImageHeadInfo* pHead) override {
        if (pData == nullptr || nDataLen <= 0 || pHead == nullptr) return KA_INVALID_PARAM;
        JpegHeader header;
        const int result = ReadDecodableHeader(pData, nDataLen, KA_CLR_RGBA8888, &header);
        if (result != KA_OK) return result;
        pHead->nWidth = header.width;
        pHead->nHeight = header.height;
        return KA_OK;
    }

    int SetScaleDownBound(int nMaxWidth, int nMaxHeight) override {
        if (nMaxWidth <= 0 || nMaxHeight <= 0) return KA_INVALID_PARAM;
        mBoundW = nMaxWidth;
        mBoundH = nMaxHeight;
        return KA_OK;
    }

    int GetScaleDownBound(int* pnMaxWidth, int* pnMaxHeight) override {
        if (pnMaxWidth == nullptr || pnMaxHeight == nullptr) return KA_INVALID_PARAM;
        *pnMaxWidth = mBoundW;
        *pnMaxHeight = mBoundH;
        return KA_OK;
    }

    int DecodeBuffer(const void* pData, int nDataLen, int clrFormat, void* pDst) override {
        return DecodeFull(pData, nDataLen, clrFormat, pDst, 0, 0, 0);
    }

    int GetDecodeScaleDownHead(int nWidth, int nHeight, int clrFormat, int* pnScaledWidth,
                               int* pnScaledHeight, int* pnScaleEighths) override {
        if (nWidth <= 0 || nHeight <= 0 || pnScaledWidth == nullptr || pnScaledHeight == nullptr ||
            TjPixelFormat(clrFormat) < 0) {
            return KA_INVALID_PARAM;
        }
        if (static_cast<int64_t>(nWidth) * nHeight > KaGetLimits().nMaxPixels) {
            return KA_OUT_OF_MEMORY;
        }
        const ScaledSize size = ChooseScaleDown(nWidth, nHeight, mBoundW, mBoundH);
        *pnScaledWidth = size.width;
        *pnScaledHeight = size.height;
        if (pnScaleEighths != nullptr) *pnScaleEighths = size.eighths;
        return KA_OK;
    }

    int DecodeBufferToStride(const void* pData, int nDataLen, int clrFormat, void* pDst,
                             int nDstStride) override {
        if (nDstStride <= 0) return KA_INVALID_PARAM;
        return DecodeFull(pData, nDataLen, clrFormat, pDst, nDstStride, 0, 0);
    }

    int DecodeImageScaleDown(const void* pData, int nDataLen, int clrFormat, int* pnScaledWidth,
                             int* pnScaledHeight, void* pDst, int* pnScaleEighths) override {
        return ScaleDown(pData, nDataLen, clrFormat, pnScaledWidth, pnScaledHeight, pDst,
                         pnScaleEighths, 0, 0);
    }

    int DecodeBufferExpecting(const void* pData, int nDataLen, int clrFormat, void* pDst,
                              int nWidth, int nHeight) override {
        if (nWidth <= 0 || nHeight <= 0) return KA_INVALID_PARAM;
        return DecodeFull(pData, nDataLen, clrFormat, pDst, 0, nWidth, nHeight);
    }

    int DecodeImageScaleDownExpecting(const void* pData, int nDataLen, int clrFormat, void* pDst,
                                      int nWidth, int nHeight) override {
        if (nWidth <= 0 || nHeight <= 0) return KA_INVALID_PARAM;
        return ScaleDown(pData, nDataLen, clrFormat, nullptr, nullptr, pDst, nullptr, nWidth,
                         nHeight);
    }

    int PlanDecode(const void* pData, int nDataLen, const KaDecodeRequest* pRequest,
                   KaDecodePlan* pPlan) override {
        if (pData == nullptr || nDataLen <= 0 || pRequest == nullptr || pPlan == nullptr) {
            return KA_INVALID_PARAM;
        }
        KaDecodePlan plan;
        kaplan::Probe(pData, nDataLen, &plan);
        JpegHeader header;
        int result = ReadHeader(pData, nDataLen, &header);
        if (result == KA_OK) {
            kaplan::Choose(header.width, header.height, *pRequest, &plan);
            // The checks DecodePlanned will make, so no bitmap is made for a refused decode.
            result = CheckLimits(pData, nDataLen, header, KA_CLR_RGBA8888,
                                 kaplan::ScratchBytes(plan));
        }
        if (result == KA_OK) {
            plan.nCheckedLength = static_cast<uint32_t>(nDataLen);
            plan.nCheckedHash = kaplan::HeaderHash(pData, nDataLen);
            plan.nCheckedColorSpace = header.colorspace;
        }
        *pPlan = plan;  // the probe says why, when it failed
        return result;
    }

    int DecodePlanned(const void* pData, int nDataLen, const KaDecodePlan* pPlan, int clrFormat,
                      void* pDst, int nDstStride) override {
        if (pPlan != nullptr && pPlan->nClrFormat != KA_CLR_RGBA8888) return KA_INVALID_PARAM;
        return DecodePlannedWith(pData, nDataLen, pPlan, clrFormat, pDst, nDstStride, nullptr);
    }

    int DecodePlannedWith(const void* pData, int nDataLen, const KaDecodePlan* pPlan,
                          int clrFormat, void* pDst, int nDstStride, KaCancel* pCancel) override {
        if (pData == nullptr || nDataLen <= 0 || pPlan == nullptr || pDst == nullptr ||
            nDstStride < 0) {
            return KA_INVALID_PARAM;
        }
        const KaDecodePlan& plan = *pPlan;
        const bool rgb565 = plan.nClrFormat == KA_CLR_RGB565;
        if (rgb565 ? clrFormat != KA_CLR_RGB565
                   : clrFormat != KA_CLR_RGBA8888 && clrFormat != KA_CLR_BGRA8888) {
            return KA_INVALID_PARAM;
        }
        if (KaCancelPoll(pCancel)) return KA_CANCELLED;
        JpegHeader header;
        int result = KA_OK;
        if (plan.nCheckedHash != 0 && plan.nCheckedLength == static_cast<uint32_t>(nDataLen) &&
            kaplan::HeaderHash(pData, nDataLen) == plan.nCheckedHash) {
            // The very header PlanDecode read and checked against the limits:
            // no second read. The decode itself still refuses a size other
            // than the plan's, whatever changes in the data meanwhile.
            header.width = plan.nFullWidth;
            header.height = plan.nFullHeight;
            header.colorspace = plan.nCheckedColorSpace;
            if (!kaplan::Consistent(plan, header.width, header.height)) return KA_INVALID_PARAM;
        } else {
            result = ReadHeader(pData, nDataLen, &header);
            if (result != KA_OK) return result;
            // The destination was sized from the plan: data that now declares
            // another size is not decoded into it.
            if (!kaplan::Consistent(plan, header.width, header.height)) return KA_INVALID_PARAM;
            result = CheckLimits(pData, nDataLen, header, KA_CLR_RGBA8888,
                                 kaplan::ScratchBytes(plan));
            if (result != KA_OK) return result;
        }
        const int rowBytes = plan.nWidth * (rgb565 ? 2 : 4);
        if (nDstStride == 0) nDstStride = rowBytes;
        const int64_t span = static_cast<int64_t>(nDstStride) * (plan.nHeight - 1) + rowBytes;
        if (nDstStride < rowBytes || span > kMaxSpan) return KA_INVALID_PARAM;

        class Source final : public kaplan::ScaledDecode {
        public:
            Source(CKaImgDecoder& decoder, const void* pData, int nDataLen,
                   const JpegHeader& header, int clrFormat, const KaDecodePlan& plan,
                   KaCancel* pCancel)
                : mDecoder(decoder), mData(pData), mDataLen(nDataLen), mHeader(header),
                  mFormat(clrFormat), mEighths(plan.nScaleEighths),
                  mScratch(kaplan::ScratchBytes(plan)),
                  mWidth(kaplan::DctWidth(plan)), mHeight(kaplan::DctHeight(plan)),
                  mCancel(pCancel) {}
            int Into(uint8_t* pOut, int nStride, int clrFormat) override {
                const int format = clrFormat == KA_CLR_RGB565 ? clrFormat : mFormat;
                // The engine polls the flag between MCU rows (or strips);
                // CMYK and tiny images go row by row here, polled the same.
                if (ka::TjAppliesScale(mHeader.width, mHeader.height, mEighths) &&
                    !IsCmyk(mHeader)) {
                    return mDecoder.DecodeAt(mData, mDataLen, mHeader, format, pOut, mWidth,
                                             nStride, mHeight, mScratch,
                                             mCancel != nullptr ? &mProgress : nullptr);
                }
                if (format == KA_CLR_RGB565 || mCancel != nullptr) {
                    return ka::DecodeArea(static_cast<const uint8_t*>(mData), mDataLen, nullptr,
                                          mEighths, format, IsCmyk(mHeader),
                                          ka::Area{0, 0, mWidth, mHeight}, pOut, nStride, mCancel);
                }
                if (ka::TjAppliesScale(mHeader.width, mHeader.height, mEighths)) {
                    return mDecoder.DecodeAt(mData, mDataLen, mHeader, format, pOut, mWidth,
                                             nStride, mHeight, mScratch);
                }
                // A tiny image, which TurboJPEG would decode at another factor.
                const int result = ka::DecodeAtScale(mData, mDataLen, mEighths, format,
                                                     IsCmyk(mHeader), pOut, nStride, mWidth,
                                                     mHeight);
                if (result == KA_OK && IsCmyk(mHeader)) {
                    for (int y = 0; y < mHeight; ++y) {
                        uint8_t* row = pOut + static_cast<size_t>(y) * nStride;
                        CmykRowTo(row, row, mWidth, format);  // in place: 4 bytes either way
                    }
                }
                return result;
            }
            bool Cancelled() override { return KaCancelPoll(mCancel); }

        private:
            CKaImgDecoder& mDecoder;
            const void* const mData;
            const int mDataLen;
            const JpegHeader& mHeader;
            const int mFormat, mEighths;
            const int64_t mScratch;
            const int mWidth, mHeight;
            KaCancel* const mCancel;
            // The engine's progress hook, asking the flag.
            struct CancelProgress final : kacodec::Progress {
                explicit CancelProgress(KaCancel* p) : pCancel(p) {}
                bool Continue(int, int) override { return !KaCancelPoll(pCancel); }
                KaCancel* const pCancel;
            } mProgress{mCancel};
        };
        // An RGB 565 plan's inner steps decode RGBA.
        Source source(*this, pData, nDataLen, header, rgb565 ? KA_CLR_RGBA8888 : clrFormat, plan,
                      pCancel);
        result = kaplan::Execute(plan, source, static_cast<uint8_t*>(pDst), nDstStride);
        if (result == KA_OK && KaCancelPoll(pCancel)) result = KA_CANCELLED;
        return result;
    }

private:
    // Scaled down; a destination sized for expectW x expectH (0: unchecked).
    int ScaleDown(const void* pData, int nDataLen, int clrFormat, int* pnScaledWidth,
                  int* pnScaledHeight, void* pDst, int* pnScaleEighths, int expectW,
                  int expectH) {
        JpegHeader header;
        const int result = Prepare(pData, nDataLen, clrFormat, pDst, &header);
        if (result != KA_OK) return result;
        const ScaledSize size = ChooseScaleDown(header.width, header.height, mBoundW, mBoundH);
        if (pnScaledWidth != nullptr) *pnScaledWidth = size.width;
        if (pnScaledHeight != nullptr) *pnScaledHeight = size.height;
        if (pnScaleEighths != nullptr) *pnScaleEighths = size.eighths;
        if (expectW != 0 && (size.width != expectW || size.height != expectH)) {
            return KA_INVALID_PARAM;
        }
        return DecodeAt(pData, nDataLen, header, clrFormat, static_cast<unsigned char*>(pDst),
                        size.width, size.width * KaBytesPerPixel(clrFormat), size.height);
    }

    // Checks shared by every decode, then the header.
    int Prepare(const void* pData, int nDataLen, int clrFormat, void* pDst, JpegHeader* pHeader) {
        if (pData == nullptr || nDataLen <= 0 || pDst == nullptr || TjPixelFormat(clrFormat) < 0) {
            return KA_INVALID_PARAM;
        }
        return ReadDecodableHeader(pData, nDataLen, clrFormat, pHeader);
    }

    // Full size; nStride 0 means rows packed. A destination sized for
    // expectW x expectH (0: unchecked) is never written past: the size the
    // data declares now must be that one.
    int DecodeFull(const void* pData, int nDataLen, int clrFormat, void* pDst, int nStride,
                   int expectW, int expectH) {
        JpegHeader header;
        const int result = Prepare(pData, nDataLen, clrFormat, pDst, &header);
        if (result != KA_OK) return result;
        if (expectW != 0 && (header.width != expectW || header.height != expectH)) {
            return KA_INVALID_PARAM;
        }
        // Pixel count is within kKaMaxPixels, so a packed row and image fit an int.
        const int rowBytes = header.width * KaBytesPerPixel(clrFormat);
        if (nStride == 0) nStride = rowBytes;
        const int64_t span = static_cast<int64_t>(nStride) * (header.height - 1) + rowBytes;
        if (nStride < rowBytes || span > kMaxSpan) return KA_INVALID_PARAM;
        return DecodeAt(pData, nDataLen, header, clrFormat, static_cast<unsigned char*>(pDst),
                        header.width, nStride, header.height);
    }

    // nOtherBytes: what the call holds besides (a planned decode's scratch).
    int DecodeAt(const void* pData, int nDataLen, const JpegHeader& header, int clrFormat,
                 unsigned char* pDst, int width, int pitch, int height, int64_t nOtherBytes = 0,
                 kacodec::Progress* pProgress = nullptr) {
        if (IsCmyk(header)) {
            return DecompressCmyk(pData, nDataLen, pDst, width, pitch, height, clrFormat);
        }
        // On several threads where the file and its size allow, else on this one.
        const kacodec::Target target{clrFormat, pDst, pitch, width, height};
        kacodec::DecodeOptions options;
        options.nOtherBytes = nOtherBytes;
        options.pProgress = pProgress;
        return kacodec::DecodeFile(pData, nDataLen, target, options);
    }

    int mBoundW = kDefaultBound;
    int mBoundH = kDefaultBound;
};

}  // namespace

int IKaImgDecoder::Create(IKaImgDecoder** ppDecoder) {
    if (ppDecoder == nullptr) return KA_INVALID_PARAM;
    *ppDecoder = new (std::nothrow) CKaImgDecoder;
    return *ppDecoder != nullptr ? KA_OK : KA_OUT_OF_MEMORY;
}

int IKaImgDecoder::Destroy(IKaImgDecoder** ppDecoder) {
    if (ppDecoder == nullptr) return KA_INVALID_PARAM;
    delete *ppDecoder;
    *ppDecoder = nullptr;
    return KA_OK;
}

bool IKaImgDecoder::IsJpegBuffer(const void* pData, int nDataLen) {
    if (pData == nullptr) return false;
    JpegHeader header;
    // Above the pixel limit is still a JPEG, only one too large to decode.
    return ReadHeader(pData, nDataLen, &header) == KA_OK;
}
