// The lossless transform on arbitrary bytes, with an arbitrary operation and
// flags, and with the size check on, off or given a wrong size. A failure
// leaves both outputs alone; a success gives a JPEG that the decoder reads at
// the size the operation implies. One transformer does two transforms in a
// row (the second replaces the first output and must equal a fresh
// transformer's) and then a good one.
#include <cstring>

#include "CKaJPEGImgTransformer.h"
#include "FuzzFixtures.h"
#include "FuzzInput.h"
#include "IKaImgDecoder.h"

namespace {

int HeadResult(const uint8_t* p, int n, ImageHeadInfo* head) {
    IKaImgDecoder* dec = nullptr;
    IKaImgDecoder::Create(&dec);
    FUZZ_CHECK(dec != nullptr);
    const int rc = dec->DecodeBufferHead(p, n, head);
    IKaImgDecoder::Destroy(&dec);
    return rc;
}

bool ReadHead(const uint8_t* p, int n, ImageHeadInfo* head) {
    return HeadResult(p, n, head) == KA_OK;
}

bool SwapsSides(int op) {
    return op == KA_XFORM_TRANSPOSE || op == KA_XFORM_TRANSVERSE || op == KA_XFORM_ROTATE_90 ||
           op == KA_XFORM_ROTATE_270;
}

struct Output {
    int rc = KA_NOT_EXECUTE;
    const unsigned char* dst = nullptr;
    int len = 0;
};

Output TransformOnce(CKaJPEGImgTransformer& t, const uint8_t* src, int n, int w, int h, int param,
                     bool srcHeadOk, const ImageHeadInfo& srcHead) {
    static unsigned char sentinel;
    unsigned char* dst = &sentinel;
    int dstLen = -12345;
    const int rc = t.TransformJpegToJpeg(src, w, h, n, param, &dst, &dstLen);
    FUZZ_CHECK_CODE(rc);
    Output out;
    out.rc = rc;
    if (rc != KA_OK) {
        FUZZ_CHECK(dst == &sentinel && dstLen == -12345);
        return out;
    }
    out.dst = dst;
    out.len = dstLen;
    // Beyond kKaMaxPixels the transform, which holds every coefficient, is
    // refused as the decode is: a few bytes must not cost gigabytes.
    ImageHeadInfo ignored;
    FUZZ_CHECK(HeadResult(src, n, &ignored) != KA_OUT_OF_MEMORY);
    FUZZ_CHECK(dst != nullptr && dst != &sentinel && dstLen > 0);
    if (w != 0 || h != 0) FUZZ_CHECK(srcHeadOk && w == srcHead.nWidth && h == srcHead.nHeight);

    // Sizes the decoder refuses (too many pixels) cannot be compared.
    if (!srcHeadOk) return out;
    ImageHeadInfo head = {0, 0};
    FUZZ_CHECK(ReadHead(dst, dstLen, &head));
    const int op = param & KA_XFORM_OP_MASK;
    if (op == KA_XFORM_NORMALIZE_ORIENTATION) return out;  // depends on the EXIF tag
    const int ew = SwapsSides(op) ? srcHead.nHeight : srcHead.nWidth;
    const int eh = SwapsSides(op) ? srcHead.nWidth : srcHead.nHeight;
    if (param & KA_XFORM_TRIM) {
        // Trimming drops less than one iMCU (at most 32 pixels) per side.
        FUZZ_CHECK(head.nWidth <= ew && head.nWidth > ew - 32);
        FUZZ_CHECK(head.nHeight <= eh && head.nHeight > eh - 32);
    } else {
        FUZZ_CHECK(head.nWidth == ew && head.nHeight == eh);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzInput in(input, size);
    const int param = static_cast<int>(in.Take(2));
    const int param2 = static_cast<int>(in.Take(2));
    const int sizeMode = static_cast<int>(in.Take(1)) % 3;  // 0: no check, 1: right, 2: wrong
    ExactBuffer bytes(in.Data(), in.Size());
    const int n = in.Size();

    ImageHeadInfo head = {0, 0};
    const bool headOk = ReadHead(bytes.Get(), n, &head);
    int w = 0, h = 0;
    if (sizeMode == 1 && headOk) {
        w = head.nWidth;
        h = head.nHeight;
    } else if (sizeMode == 2) {
        w = headOk ? head.nWidth + 1 : 1;
        h = headOk ? head.nHeight : 1;
    }

    CKaJPEGImgTransformer t;
    TransformOnce(t, bytes.Get(), n, w, h, param, headOk, head);
    const Output second = TransformOnce(t, bytes.Get(), n, w, h, param2, headOk, head);
    // What the first transform left behind must not change the second.
    CKaJPEGImgTransformer fresh;
    const Output alone = TransformOnce(fresh, bytes.Get(), n, w, h, param2, headOk, head);
    FUZZ_CHECK(alone.rc == second.rc && alone.len == second.len);
    if (alone.rc == KA_OK) FUZZ_CHECK(std::memcmp(alone.dst, second.dst, size_t(alone.len)) == 0);
    t.ReleaseOutput();
    TransformOnce(t, bytes.Get(), n, 0, 0, param, headOk, head);

    unsigned char* dst = nullptr;
    int dstLen = 0;
    FUZZ_CHECK(t.TransformJpegToJpeg(kTinyJpeg, 16, 16, kTinyJpegLen, KA_XFORM_ROTATE_90, &dst,
                                     &dstLen) == KA_OK);
    FUZZ_CHECK(dst != nullptr && dstLen > 0);
    return 0;
}
