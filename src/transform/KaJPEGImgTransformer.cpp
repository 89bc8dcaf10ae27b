#include "CKaJPEGImgTransformer.h"

#include <turbojpeg.h>

#include <climits>
#include <cstring>
#include <new>

#include "IKaJpegHead.h"
#include "runtime/KaCodecCache.h"
#include "runtime/KaLimitsCheck.h"

namespace {

constexpr int kKnownFlags =
    KA_XFORM_TRIM | KA_XFORM_PERFECT | KA_XFORM_GRAY | KA_XFORM_PROGRESSIVE | KA_XFORM_DROP_MARKERS;

int TjOp(int op) {
    switch (op) {
        case KA_XFORM_FLIP_LEFT_RIGHT: return TJXOP_HFLIP;
        case KA_XFORM_FLIP_TOP_BOTTOM: return TJXOP_VFLIP;
        case KA_XFORM_TRANSPOSE: return TJXOP_TRANSPOSE;
        case KA_XFORM_TRANSVERSE: return TJXOP_TRANSVERSE;
        case KA_XFORM_ROTATE_90: return TJXOP_ROT90;
        case KA_XFORM_ROTATE_180: return TJXOP_ROT180;
        case KA_XFORM_ROTATE_270: return TJXOP_ROT270;
        default: return TJXOP_NONE;
    }
}

int TjOptions(int flags) {
    int options = 0;
    if (flags & KA_XFORM_TRIM) options |= TJXOPT_TRIM;
    if (flags & KA_XFORM_PERFECT) options |= TJXOPT_PERFECT;
    if (flags & KA_XFORM_GRAY) options |= TJXOPT_GRAY;
    if (flags & KA_XFORM_PROGRESSIVE) options |= TJXOPT_PROGRESSIVE;
    if (flags & KA_XFORM_DROP_MARKERS) options |= TJXOPT_COPYNONE;
    return options;
}

// The operation that turns an image with this EXIF Orientation upright.
int TjOpForOrientation(int orientation) {
    switch (orientation) {
        case 2: return TJXOP_HFLIP;
        case 3: return TJXOP_ROT180;
        case 4: return TJXOP_VFLIP;
        case 5: return TJXOP_TRANSPOSE;
        case 6: return TJXOP_ROT90;
        case 7: return TJXOP_TRANSVERSE;
        case 8: return TJXOP_ROT270;
        default: return TJXOP_NONE;
    }
}

// Bytes from tjAlloc or from libjpeg's malloc; tjFree takes both.
struct JpegBuf {
    unsigned char* data = nullptr;
    unsigned long size = 0;

    JpegBuf() = default;
    JpegBuf(const JpegBuf&) = delete;
    JpegBuf& operator=(const JpegBuf&) = delete;
    ~JpegBuf() { tjFree(data); }
    unsigned char* release() {
        unsigned char* p = data;
        data = nullptr;
        return p;
    }
};

class TjHandle {
public:
    TjHandle() : mHandle(tjInitTransform()) {}
    ~TjHandle() {
        if (mHandle != nullptr) tjDestroy(mHandle);
    }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
    tjhandle get() const { return mHandle; }

private:
    tjhandle mHandle;
};

int ReadSize(const unsigned char* src, unsigned long size, int* pWidth, int* pHeight) {
    TjHandle tj;
    if (tj.get() == nullptr) return KA_OUT_OF_MEMORY;
    int subsamp = 0, colorspace = 0;
    // Data that ends before a frame header reads as tables only, with no size.
    if (tjDecompressHeader3(tj.get(), src, size, pWidth, pHeight, &subsamp, &colorspace) != 0 ||
        *pWidth <= 0 || *pHeight <= 0) {
        return KA_INVALID_FILE;
    }
    return KA_OK;
}

// Operations for which libjpeg's transform makes a second set of
// coefficient arrays (jtransform_request_workspace): all but none and the
// left-right flip.
bool NeedsWorkspace(int tjOp) { return tjOp != TJXOP_NONE && tjOp != TJXOP_HFLIP; }

// The transform holds every coefficient of the image, baseline files too: a
// few hundred bytes claiming 42536 x 57368 would have it allocate gigabytes.
// Refused against the limits before the codec sees the data.
int CheckLimits(const unsigned char* src, unsigned long srcSize, int op) {
    if (srcSize > static_cast<uint64_t>(KaMaxInputBytes())) return KA_OUT_OF_MEMORY;
    kalimits::JpegStructure s;
    if (!kalimits::WalkJpeg(src, srcSize, &s) || !s.hasFrame) return KA_INVALID_FILE;
    return kalimits::CheckTransform(s, KaGetLimits(), NeedsWorkspace(op), srcSize);
}

// One lossless transform into a buffer of our own. Each call takes a fresh
// TurboJPEG instance: an instance's memory destination remembers the last
// buffer it grew and would free it again in a later call that outgrows the
// buffer we hand in.
int Lossless(const unsigned char* src, unsigned long srcSize, int op, int options,
             JpegBuf* out) {
    const int limits = CheckLimits(src, srcSize, op);
    if (limits != KA_OK) return limits;
    TjHandle tj;
    if (tj.get() == nullptr) return KA_OUT_OF_MEMORY;
    // The same size again, and room for standard Huffman tables replacing
    // optimised ones; outgrowing it only costs libjpeg a reallocation.
    const unsigned long capacity =
        srcSize > static_cast<unsigned long>(INT_MAX / 2) ? INT_MAX : srcSize + srcSize / 4 + 65536;
    unsigned char* const buf = tjAlloc(static_cast<int>(capacity));
    if (buf == nullptr) return KA_OUT_OF_MEMORY;

    unsigned char* dst = buf;
    unsigned long dstSize = capacity;
    tjtransform xform{};
    xform.op = op;
    xform.options = options;
    const int rc = tjTransform(tj.get(), src, srcSize, 1, &dst, &dstSize, &xform, 0);
    // An untouched pair means nothing was handed back. What was is usable
    // only when it is a whole JPEG: TurboJPEG 2.x reports a fatal error that
    // follows a warning as a warning, and hands back what was written until
    // then (the copied markers alone, say, which may well end in FF D9).
    const bool handedBack = dst != buf || dstSize != capacity;
    const bool whole = handedBack && kalimits::IsCompleteJpeg(dst, dstSize);
    // Corrupt entropy data only warns, as jpegtran does, and the output is
    // still whole.
    const bool usable = whole && (rc == 0 || tjGetErrorCode(tj.get()) == TJERR_WARNING);
    // Growing never frees the buffer we handed in.
    if (!usable) {
        tjFree(buf);
        if (dst != buf) tjFree(dst);
        return KA_NOT_EXECUTE;
    }
    if (dst != buf) tjFree(buf);
    out->data = dst;
    out->size = dstSize;
    return KA_OK;
}

// Whether the operation swaps width and height.
bool Transposes(int tjOp) {
    return tjOp == TJXOP_TRANSPOSE || tjOp == TJXOP_TRANSVERSE || tjOp == TJXOP_ROT90 ||
           tjOp == TJXOP_ROT270;
}

// The w x h image of n-byte pixels at src turned by tjOp into dst, whose
// size Transposes() tells.
void TurnPixels(const unsigned char* src, int w, int h, int n, int tjOp, unsigned char* dst) {
    const int outW = Transposes(tjOp) ? h : w;
    const int outH = Transposes(tjOp) ? w : h;
    for (int y = 0; y < outH; ++y) {
        unsigned char* row = dst + static_cast<size_t>(y) * outW * n;
        for (int x = 0; x < outW; ++x) {
            int sx = x, sy = y;
            switch (tjOp) {
                case TJXOP_HFLIP: sx = w - 1 - x; break;
                case TJXOP_VFLIP: sy = h - 1 - y; break;
                case TJXOP_ROT180: sx = w - 1 - x; sy = h - 1 - y; break;
                case TJXOP_TRANSPOSE: sx = y; sy = x; break;
                case TJXOP_TRANSVERSE: sx = w - 1 - y; sy = h - 1 - x; break;
                case TJXOP_ROT90: sx = y; sy = h - 1 - x; break;
                case TJXOP_ROT270: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            std::memcpy(row + static_cast<size_t>(x) * n,
                        src + (static_cast<size_t>(sy) * w + sx) * n, n);
        }
    }
}

// Qualities tried in turn for a re-encoded thumbnail until one fits.
constexpr int kThumbQualities[] = {90, 75, 50, 25};

// A thumbnail whose sides are not whole MCUs loses an edge strip when turned
// losslessly with trimming, or keeps it unturned without; being small, it is
// decoded, turned and encoded anew instead.
int ReencodeTurned(const unsigned char* thumb, unsigned long len, int tjOp, unsigned char* out,
                   int room, int* pnOut) {
    kalimits::JpegStructure s;
    if (!kalimits::WalkJpeg(thumb, len, &s) || !s.hasFrame) return KA_INVALID_FILE;
    int rc = kalimits::CheckInput(s, KaGetLimits());
    if (rc != KA_OK) return rc;
    tjhandle dec = tjInitDecompress();
    if (dec == nullptr) return KA_OUT_OF_MEMORY;
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(dec, thumb, len, &w, &h, &subsamp, &colorspace) != 0 || w <= 0 ||
        h <= 0) {
        tjDestroy(dec);
        return KA_INVALID_FILE;
    }
    const bool gray = colorspace == TJCS_GRAY;
    const int n = gray ? 1 : 3;
    const int64_t pixelBytes = int64_t{w} * h * n;
    rc = pixelBytes > INT_MAX / 2 ? KA_OUT_OF_MEMORY
                                  : kalimits::CheckDecode(s, KaGetLimits(), w, h, pixelBytes * 2);
    if (rc != KA_OK) {
        tjDestroy(dec);
        return rc;
    }
    // Decoded and turned pixels in one buffer of our own, freed on every path.
    JpegBuf pixels;
    pixels.data = tjAlloc(static_cast<int>(pixelBytes * 2));
    if (pixels.data == nullptr) {
        tjDestroy(dec);
        return KA_OUT_OF_MEMORY;
    }
    unsigned char* const turned = pixels.data + pixelBytes;
    const int pf = gray ? TJPF_GRAY : TJPF_RGB;
    const int decoded = tjDecompress2(dec, thumb, len, pixels.data, w, 0, h, pf, 0);
    const bool warned = decoded != 0 && tjGetErrorCode(dec) == TJERR_WARNING;
    tjDestroy(dec);
    if (decoded != 0 && !warned) return KA_NOT_EXECUTE;
    TurnPixels(pixels.data, w, h, n, tjOp, turned);

    const int outW = Transposes(tjOp) ? h : w;
    const int outH = Transposes(tjOp) ? w : h;
    int sampling = gray ? TJSAMP_GRAY : subsamp;
    if (Transposes(tjOp) && sampling == TJSAMP_422) sampling = TJSAMP_440;
    else if (Transposes(tjOp) && sampling == TJSAMP_440) sampling = TJSAMP_422;
    else if (Transposes(tjOp) && sampling == TJSAMP_411) sampling = TJSAMP_420;
    if (sampling < 0 || sampling >= TJ_NUMSAMP) sampling = TJSAMP_420;
    kacache::Lease<tjhandle> enc;  // baseline, standard tables: reusable
    if (!enc) return KA_OUT_OF_MEMORY;
    rc = KA_NOT_EXECUTE;  // nothing fits the room left
    for (int quality : kThumbQualities) {
        JpegBuf jpeg;
        if (tjCompress2(enc.get(), turned, outW, 0, outH, pf, &jpeg.data, &jpeg.size, sampling,
                        quality, 0) != 0) {
            rc = KA_NOT_EXECUTE;
            enc.Discard();
            break;
        }
        if (jpeg.size <= static_cast<unsigned long>(room)) {
            std::memcpy(out, jpeg.data, jpeg.size);
            *pnOut = static_cast<int>(jpeg.size);
            rc = KA_OK;
            break;
        }
    }
    return rc;
}

// Turns each EXIF thumbnail as the image was turned: losslessly when it
// turns whole, decoded and encoded anew when not.
class ThumbTurner final : public CKaJpegHeadMem::ThumbnailTurner {
public:
    explicit ThumbTurner(int tjOp) : mOp(tjOp) {}

    int Turn(const unsigned char* pThumb, int nThumbLen, unsigned char* pOut, int nRoom,
             int* pnOutLen) override {
        const unsigned long len = static_cast<unsigned long>(nThumbLen);
        JpegBuf turned;
        if (Lossless(pThumb, len, mOp, TJXOPT_PERFECT, &turned) == KA_OK &&
            turned.size <= static_cast<unsigned long>(nRoom)) {
            std::memcpy(pOut, turned.data, turned.size);
            *pnOutLen = static_cast<int>(turned.size);
            return KA_OK;
        }
        return ReencodeTurned(pThumb, len, mOp, pOut, nRoom, pnOutLen);
    }

private:
    const int mOp;
};

// Marks a transformed JPEG upright in its EXIF blocks and XMP packet:
// Orientation 1, the new pixel dimensions, and every thumbnail turned by the
// same operation (one that cannot be turned, or no longer fits its segment,
// goes: left as it was it would contradict the image).
// With op TJXOP_NONE the pixels stayed, and only the tags that disagree with
// the first EXIF block's upright one change.
int RewriteExif(const JpegBuf& jpeg, int op, JpegBuf* out) {
    CKaJpegHeadMem head(jpeg.data, static_cast<int>(jpeg.size), IKaJpegHead::READ_WHOLE_FILE);
    int width = 0, height = 0;
    int rc = head.GetImageSize(&width, &height);
    if (rc == KA_OK) rc = head.SetOrientation(1);
    if (rc == KA_OK && op != TJXOP_NONE) rc = head.SetPixelDimensions(width, height);
    ThumbTurner turner(op);
    if (rc == KA_OK && op != TJXOP_NONE) rc = head.TurnExifThumbnails(&turner);
    if (rc != KA_OK) return rc;

    int size = 0;
    rc = head.GetWholeFileSize(&size);
    if (rc != KA_OK) return rc;
    if (size <= 0) return KA_NOT_EXECUTE;
    unsigned char* buf = tjAlloc(size);
    if (buf == nullptr) return KA_OUT_OF_MEMORY;
    rc = head.GenerateWholeFile(buf, size);
    if (rc != KA_OK) {
        tjFree(buf);
        return rc;
    }
    out->data = buf;
    out->size = static_cast<unsigned long>(size);
    return KA_OK;
}

int NormalizeOrientation(const unsigned char* src, int inSize, int flags, JpegBuf* out) {
    int orientation = 1;
    {
        CKaJpegHeadMem head(src, inSize, IKaJpegHead::READ_HEADERS_ONLY);
        const int rc = head.GetOrientation(&orientation);
        // No EXIF or no valid tag: already upright as far as anyone knows.
        if (rc == KA_INVALID_FILE) orientation = 1;
        else if (rc != KA_OK) return rc;
    }
    const int op = TjOpForOrientation(orientation);
    int options = TjOptions(flags);
    // Without TRIM an edge strip that cannot move would stay unturned under
    // a tag saying upright: refused instead.
    if (op != TJXOP_NONE && !(flags & KA_XFORM_TRIM)) options |= TJXOPT_PERFECT;
    JpegBuf turned;
    int rc = Lossless(src, static_cast<unsigned long>(inSize), op, options, &turned);
    if (rc != KA_OK) return rc;
    // Untouched pixels keep their EXIF as it was, unless a later EXIF block,
    // IFD1 or the XMP packet says otherwise; dropped markers took it all
    // with them.
    bool keep = (flags & KA_XFORM_DROP_MARKERS) != 0;
    if (!keep && op == TJXOP_NONE) {
        const CKaJpegHeadMem head(turned.data, static_cast<int>(turned.size),
                                  IKaJpegHead::READ_WHOLE_FILE);
        keep = !head.OrientationDiffers(1);
    }
    if (!keep) {
        rc = RewriteExif(turned, op, out);
        // Pixels that stayed may keep tags that cannot be edited (no readable
        // first EXIF block, too many segments to keep in step).
        if (op != TJXOP_NONE || (rc != KA_INVALID_FILE && rc != KA_NOT_EXECUTE)) return rc;
    }
    out->size = turned.size;
    out->data = turned.release();
    return KA_OK;
}

}  // namespace

struct KA_LOCAL CKaJPEGImgTransformer::Impl {
    unsigned char* pOut = nullptr;
    int nOut = 0;

    void Release() {
        tjFree(pOut);
        pOut = nullptr;
        nOut = 0;
    }
};

CKaJPEGImgTransformer::CKaJPEGImgTransformer() : m_pImpl(new (std::nothrow) Impl) {}

CKaJPEGImgTransformer::~CKaJPEGImgTransformer() {
    if (m_pImpl != nullptr) m_pImpl->Release();
    delete m_pImpl;
}

int CKaJPEGImgTransformer::TransformJpegToJpeg(const unsigned char* pSrc, int width, int height,
                                               int inSize, int nTransformParam,
                                               unsigned char** ppDst, int* pnDstLen) {
    if (pSrc == nullptr || inSize <= 0 || ppDst == nullptr || pnDstLen == nullptr) {
        return KA_INVALID_PARAM;
    }
    const int op = nTransformParam & KA_XFORM_OP_MASK;
    const int flags = nTransformParam & ~KA_XFORM_OP_MASK;
    if (op > KA_XFORM_NORMALIZE_ORIENTATION || (flags & ~kKnownFlags) != 0) {
        return KA_INVALID_PARAM;
    }
    if (m_pImpl == nullptr) return KA_OUT_OF_MEMORY;
    // Whatever happens now, the last output has had its time.
    m_pImpl->Release();

    int srcWidth = 0, srcHeight = 0;
    int rc = ReadSize(pSrc, static_cast<unsigned long>(inSize), &srcWidth, &srcHeight);
    if (rc != KA_OK) return rc;
    if ((width != 0 && width != srcWidth) || (height != 0 && height != srcHeight)) {
        return KA_INVALID_PARAM;
    }

    JpegBuf out;
    rc = op == KA_XFORM_NORMALIZE_ORIENTATION
             ? NormalizeOrientation(pSrc, inSize, flags, &out)
             : Lossless(pSrc, static_cast<unsigned long>(inSize), TjOp(op), TjOptions(flags), &out);
    if (rc != KA_OK) return rc;
    if (out.size == 0 || out.size > static_cast<unsigned long>(INT_MAX)) return KA_NOT_EXECUTE;
    // Success means a JPEG that can be read, whatever path made it.
    if (!kalimits::IsCompleteJpeg(out.data, out.size)) return KA_NOT_EXECUTE;

    m_pImpl->nOut = static_cast<int>(out.size);
    m_pImpl->pOut = out.release();
    *ppDst = m_pImpl->pOut;
    *pnDstLen = m_pImpl->nOut;
    return KA_OK;
}

void CKaJPEGImgTransformer::ReleaseOutput() {
    if (m_pImpl != nullptr) m_pImpl->Release();
}
