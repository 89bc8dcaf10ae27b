// The image library's JPEG decoder, on libjpeg-turbo's TurboJPEG API.
#include "IKaImgDecoder.h"

#include "KaDecodePlan.h"

#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kDefaultBound = 1024;
constexpr size_t kMessageSize = 200;  // libjpeg's JMSG_LENGTH_MAX
constexpr int64_t kMaxSpan = INT32_MAX;  // largest destination we write, in bytes
// A progressive file with more scans than libjpeg-turbo's limit (500) is
// refused instead of being decoded for minutes.
constexpr int kTjFlags = TJFLAG_LIMITSCANS;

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

// The header, refused above the pixel limit before anything is allocated.
int ReadDecodableHeader(const void* pData, int nDataLen, JpegHeader* pHeader) {
    const int result = ReadHeader(pData, nDataLen, pHeader);
    if (result != KA_OK) return result;
    if (static_cast<int64_t>(pHeader->width) * pHeader->height > kKaMaxPixels) {
        return KA_OUT_OF_MEMORY;
    }
    return KA_OK;
}

// One decode at the scale whose size is width x height. Recoverable damage
// (a truncated scan, corrupt entropy data) decodes what is there and counts
// as success, as platform decoders do.
int Decompress(const void* pData, int nDataLen, unsigned char* pDst, int width, int pitch,
               int height, int pixelFormat) {
    const unsigned char* pJpeg = static_cast<const unsigned char*>(pData);
    const unsigned long nJpeg = static_cast<unsigned long>(nDataLen);
    char firstWarning[kMessageSize];
    {
        Codec codec;
        if (!codec) return KA_OUT_OF_MEMORY;
        if (tjDecompress2(codec.get(), pJpeg, nJpeg, pDst, width, pitch, height, pixelFormat,
                          kTjFlags | TJFLAG_STOPONWARNING) == 0) {
            return KA_OK;
        }
        if (tjGetErrorCode(codec.get()) == TJERR_FATAL) return FailureCode(codec.get());
        std::strncpy(firstWarning, tjGetErrorStr2(codec.get()), sizeof firstWarning - 1);
        firstWarning[sizeof firstWarning - 1] = '\0';
    }
    // The first pass stopped at the first warning. libjpeg keeps the text of
    // only the first warning; if the full pass ends with another text, a
    // fatal error followed (which libjpeg-turbo 2.1 still calls a warning).
    Codec codec;
    if (!codec) return KA_OUT_OF_MEMORY;
    if (tjDecompress2(codec.get(), pJpeg, nJpeg, pDst, width, pitch, height, pixelFormat,
                      kTjFlags) == 0) {
        return KA_OK;
    }
    if (tjGetErrorCode(codec.get()) == TJERR_FATAL) return FailureCode(codec.get());
    return std::strcmp(tjGetErrorStr2(codec.get()), firstWarning) == 0 ? KA_OK
                                                                         : FailureCode(codec.get());
}

// CMYK and YCCK JPEGs are taken to hold inverted CMYK, as Adobe's encoders
// and libjpeg-based tools write it: R = C * K / 255 on the stored values.
// No colour management.
inline uint8_t MulDiv255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

void CmykRowTo(const uint8_t* pCmyk, uint8_t* pDst, int width, int clrFormat) {
    for (int x = 0; x < width; ++x, pCmyk += 4) {
        const unsigned k = pCmyk[3];
        const uint8_t r = MulDiv255(pCmyk[0], k);
        const uint8_t g = MulDiv255(pCmyk[1], k);
        const uint8_t b = MulDiv255(pCmyk[2], k);
        switch (clrFormat) {
            case KA_CLR_GRAY8:
                // libjpeg's own RGB -> grey weights (0.299, 0.587, 0.114), 16-bit fixed point.
                *pDst++ = static_cast<uint8_t>((19595u * r + 38470u * g + 7471u * b + 32768u) >> 16);
                break;
            case KA_CLR_RGB888: *pDst++ = r; *pDst++ = g; *pDst++ = b; break;
            case KA_CLR_BGR888: *pDst++ = b; *pDst++ = g; *pDst++ = r; break;
            case KA_CLR_RGBA8888: *pDst++ = r; *pDst++ = g; *pDst++ = b; *pDst++ = 0xFF; break;
            case KA_CLR_BGRA8888: *pDst++ = b; *pDst++ = g; *pDst++ = r; *pDst++ = 0xFF; break;
        }
    }
}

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
    const int result = Decompress(pData, nDataLen, pCmyk, width, cmykPitch, height, TJPF_CMYK);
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
        const int result = ReadDecodableHeader(pData, nDataLen, &header);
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
        return DecodeFull(pData, nDataLen, clrFormat, pDst, 0);
    }

    int GetDecodeScaleDownHead(int nWidth, int nHeight, int clrFormat, int* pnScaledWidth,
                               int* pnScaledHeight, int* pnScaleEighths) override {
        if (nWidth <= 0 || nHeight <= 0 || pnScaledWidth == nullptr || pnScaledHeight == nullptr ||
            TjPixelFormat(clrFormat) < 0) {
            return KA_INVALID_PARAM;
        }
        if (static_cast<int64_t>(nWidth) * nHeight > kKaMaxPixels) return KA_OUT_OF_MEMORY;
        const ScaledSize size = ChooseScaleDown(nWidth, nHeight, mBoundW, mBoundH);
        *pnScaledWidth = size.width;
        *pnScaledHeight = size.height;
        if (pnScaleEighths != nullptr) *pnScaleEighths = size.eighths;
        return KA_OK;
    }

    int DecodeBufferToStride(const void* pData, int nDataLen, int clrFormat, void* pDst,
                             int nDstStride) override {
        if (nDstStride <= 0) return KA_INVALID_PARAM;
        return DecodeFull(pData, nDataLen, clrFormat, pDst, nDstStride);
    }

    int DecodeImageScaleDown(const void* pData, int nDataLen, int clrFormat, int* pnScaledWidth,
                             int* pnScaledHeight, void* pDst, int* pnScaleEighths) override {
        JpegHeader header;
        const int result = Prepare(pData, nDataLen, clrFormat, pDst, &header);
        if (result != KA_OK) return result;
        const ScaledSize size = ChooseScaleDown(header.width, header.height, mBoundW, mBoundH);
        if (pnScaledWidth != nullptr) *pnScaledWidth = size.width;
        if (pnScaledHeight != nullptr) *pnScaledHeight = size.height;
        if (pnScaleEighths != nullptr) *pnScaleEighths = size.eighths;
        return DecodeAt(pData, nDataLen, header, clrFormat, static_cast<unsigned char*>(pDst),
                        size.width, size.width * KaBytesPerPixel(clrFormat), size.height);
    }

    int DecodeScaledToStride(const void* pData, int nDataLen, int clrFormat, int nScaleEighths,
                             void* pDst, int nDstStride) override {
        if (nScaleEighths < 1 || nScaleEighths > 8 || nDstStride < 0) return KA_INVALID_PARAM;
        JpegHeader header;
        const int result = Prepare(pData, nDataLen, clrFormat, pDst, &header);
        if (result != KA_OK) return result;
        const tjscalingfactor factor{nScaleEighths, 8};
        const int width = TJSCALED(header.width, factor);
        const int height = TJSCALED(header.height, factor);
        const int rowBytes = width * KaBytesPerPixel(clrFormat);
        if (nDstStride == 0) nDstStride = rowBytes;
        const int64_t span = static_cast<int64_t>(nDstStride) * (height - 1) + rowBytes;
        if (nDstStride < rowBytes || span > kMaxSpan) return KA_INVALID_PARAM;
        return DecodeAt(pData, nDataLen, header, clrFormat, static_cast<unsigned char*>(pDst),
                        width, nDstStride, height);
    }

    int PlanDecode(const void* pData, int nDataLen, const KaDecodeRequest* pRequest,
                   KaDecodePlan* pPlan) override {
        if (pRequest == nullptr) return KA_INVALID_PARAM;
        return kaplan::Plan(*this, pData, nDataLen, *pRequest, pPlan);
    }

    int DecodePlanned(const void* pData, int nDataLen, const KaDecodePlan* pPlan, int clrFormat,
                      void* pDst, int nDstStride) override {
        if (pPlan == nullptr) return KA_INVALID_PARAM;
        return kaplan::Decode(*this, pData, nDataLen, *pPlan, clrFormat, pDst, nDstStride);
    }

private:
    // Checks shared by every decode, then the header.
    int Prepare(const void* pData, int nDataLen, int clrFormat, void* pDst, JpegHeader* pHeader) {
        if (pData == nullptr || nDataLen <= 0 || pDst == nullptr || TjPixelFormat(clrFormat) < 0) {
            return KA_INVALID_PARAM;
        }
        return ReadDecodableHeader(pData, nDataLen, pHeader);
    }

    // Full size; nStride 0 means rows packed.
    int DecodeFull(const void* pData, int nDataLen, int clrFormat, void* pDst, int nStride) {
        JpegHeader header;
        const int result = Prepare(pData, nDataLen, clrFormat, pDst, &header);
        if (result != KA_OK) return result;
        // Pixel count is within kKaMaxPixels, so a packed row and image fit an int.
        const int rowBytes = header.width * KaBytesPerPixel(clrFormat);
        if (nStride == 0) nStride = rowBytes;
        const int64_t span = static_cast<int64_t>(nStride) * (header.height - 1) + rowBytes;
        if (nStride < rowBytes || span > kMaxSpan) return KA_INVALID_PARAM;
        return DecodeAt(pData, nDataLen, header, clrFormat, static_cast<unsigned char*>(pDst),
                        header.width, nStride, header.height);
    }

    int DecodeAt(const void* pData, int nDataLen, const JpegHeader& header, int clrFormat,
                 unsigned char* pDst, int width, int pitch, int height) {
        if (IsCmyk(header)) {
            return DecompressCmyk(pData, nDataLen, pDst, width, pitch, height, clrFormat);
        }
        return Decompress(pData, nDataLen, pDst, width, pitch, height, TjPixelFormat(clrFormat));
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
