#include "CKaJPEGImgTransformer.h"

#include <turbojpeg.h>

#include <climits>
#include <new>

#include "IKaJpegHead.h"
#include "KaLimitsCheck.h"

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

// Marks a transformed JPEG upright in its EXIF block: Orientation 1, the new
// pixel dimensions, and the thumbnail turned by the same operation.
int RewriteExif(const JpegBuf& jpeg, int op, JpegBuf* out) {
    CKaJpegHeadMem head(jpeg.data, static_cast<int>(jpeg.size), IKaJpegHead::READ_WHOLE_FILE);
    int width = 0, height = 0;
    int rc = head.GetImageSize(&width, &height);
    if (rc == KA_OK) rc = head.SetOrientation(1);
    if (rc == KA_OK) rc = head.SetPixelDimensions(width, height);
    if (rc != KA_OK) return rc;

    unsigned char* pThumb = nullptr;
    int nThumbLen = 0;
    if (head.GetExifThumbnail(&pThumb, &nThumbLen) == KA_OK && pThumb != nullptr &&
        nThumbLen > 0) {
        // Trimmed: a few lost edge pixels beat an edge strip left unturned.
        JpegBuf turned;
        const bool ok = Lossless(pThumb, static_cast<unsigned long>(nThumbLen), op, TJXOPT_TRIM,
                                 &turned) == KA_OK;
        head.ReleaseExifThumbnail(&pThumb);
        KaExifBlock* pExif = nullptr;
        rc = head.GetExif(&pExif);
        if (rc != KA_OK) return rc;
        // A thumbnail that will not turn, or no longer fits the segment,
        // goes: left as it was it would contradict the image.
        if (!ok || head.ReplaceExifThumbnail(pExif, turned.data,
                                             static_cast<int>(turned.size)) != KA_OK) {
            rc = head.RemoveExifThumbnail(pExif);
        }
        head.ReleaseExif(&pExif);
        if (rc != KA_OK) return rc;
    }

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
    JpegBuf turned;
    int rc = Lossless(src, static_cast<unsigned long>(inSize), op, TjOptions(flags), &turned);
    if (rc != KA_OK) return rc;
    // Untouched pixels keep their EXIF as it was; dropped markers took the
    // EXIF with them.
    if (op == TJXOP_NONE || (flags & KA_XFORM_DROP_MARKERS)) {
        out->size = turned.size;
        out->data = turned.release();
        return KA_OK;
    }
    return RewriteExif(turned, op, out);
}

}  // namespace

struct CKaJPEGImgTransformer::Impl {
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
