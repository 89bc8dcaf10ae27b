// The decoder on arbitrary bytes: the JPEG test, the header, the full decode
// in every colour format and with a row stride, and the scaled-down decode.
// Each destination is exactly as large as the decoder says it needs, so a
// write past it is a sanitizer report. Afterwards the same decoder must still
// decode a good image.
#include <cstring>

#include "FuzzFixtures.h"
#include "FuzzInput.h"
#include "IKaImgDecoder.h"

namespace {

// Larger images decode correctly but too slowly to fuzz.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

struct Decoder {
    IKaImgDecoder* p = nullptr;
    Decoder() { IKaImgDecoder::Create(&p); }
    ~Decoder() { IKaImgDecoder::Destroy(&p); }
};

uint32_t Checksum(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// The tiny image decoded by a fresh decoder: what a reused one must give.
uint32_t ReferenceTiny() {
    static const uint32_t sum = [] {
        Decoder d;
        FUZZ_CHECK(d.p != nullptr);
        ExactBuffer px(16 * 16 * 4);
        FUZZ_CHECK(d.p->DecodeBuffer(kTinyJpeg, kTinyJpegLen, KA_CLR_RGBA8888, px.Get()) == KA_OK);
        return Checksum(px.Get(), px.Size());
    }();
    return sum;
}

int CeilEighths(int side, int eighths) {
    return static_cast<int>((static_cast<int64_t>(side) * eighths + 7) / 8);
}

void FullDecode(IKaImgDecoder* dec, const uint8_t* data, int n, int clr, int w, int h) {
    const int64_t bytes = KaImageByteSize(clr, w, h);
    if (bytes < 0) {
        // An unknown format must be refused before anything is written.
        ExactBuffer tiny(1);
        const int rc = dec->DecodeBuffer(data, n, clr, tiny.Get());
        FUZZ_CHECK_CODE(rc);
        FUZZ_CHECK(rc != KA_OK);
        return;
    }
    ExactBuffer px(static_cast<size_t>(bytes));
    FUZZ_CHECK_CODE(dec->DecodeBuffer(data, n, clr, px.Get()));
}

void StrideDecode(IKaImgDecoder* dec, const uint8_t* data, int n, int clr, int w, int h,
                  int extra) {
    const int bpp = KaBytesPerPixel(clr);
    if (bpp == 0) return;
    const int64_t stride = static_cast<int64_t>(w) * bpp + extra;
    ExactBuffer px(static_cast<size_t>(stride * h));
    FUZZ_CHECK_CODE(dec->DecodeBufferToStride(data, n, clr, px.Get(), static_cast<int>(stride)));
}

void ScaledDecode(IKaImgDecoder* dec, const uint8_t* data, int n, int w, int h) {
    int sw = 0, sh = 0, eighths = 0;
    const int rc = dec->GetDecodeScaleDownHead(w, h, KA_CLR_RGBA8888, &sw, &sh, &eighths);
    FUZZ_CHECK_CODE(rc);
    if (rc != KA_OK) return;
    FUZZ_CHECK(eighths >= 1 && eighths <= 4);
    FUZZ_CHECK(sw == CeilEighths(w, eighths) && sh == CeilEighths(h, eighths));

    ExactBuffer px(static_cast<size_t>(sw) * sh * 4);
    int ow = 0, oh = 0, oe = 0;
    const int drc = dec->DecodeImageScaleDown(data, n, KA_CLR_RGBA8888, &ow, &oh, px.Get(), &oe);
    FUZZ_CHECK_CODE(drc);
    if (drc == KA_OK) FUZZ_CHECK(ow == sw && oh == sh && oe == eighths);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzInput in(input, size);
    const int extraClr = static_cast<int>(in.Take(1)) % 8;  // 0 and 7 are unknown codes
    const int strideExtra = static_cast<int>(in.TakeInRange(0, 15));
    const int bound = static_cast<int>(in.TakeInRange(1, 2048));
    ExactBuffer bytes(in.Data(), in.Size());
    const uint8_t* data = bytes.Get();
    const int n = in.Size();

    Decoder d;
    FUZZ_CHECK(d.p != nullptr);
    const bool isJpeg = IKaImgDecoder::IsJpegBuffer(data, n);

    ImageHeadInfo head = {-1, -1};
    const int rc = d.p->DecodeBufferHead(data, n, &head);
    FUZZ_CHECK_CODE(rc);
    if (rc == KA_OK) {
        FUZZ_CHECK(isJpeg);
        FUZZ_CHECK(head.nWidth > 0 && head.nHeight > 0);
        FUZZ_CHECK(static_cast<int64_t>(head.nWidth) * head.nHeight <= kKaMaxPixels);
        if (static_cast<int64_t>(head.nWidth) * head.nHeight <= kMaxFuzzPixels) {
            FullDecode(d.p, data, n, KA_CLR_RGBA8888, head.nWidth, head.nHeight);
            FullDecode(d.p, data, n, KA_CLR_RGB888, head.nWidth, head.nHeight);
            FullDecode(d.p, data, n, extraClr, head.nWidth, head.nHeight);
            StrideDecode(d.p, data, n, extraClr == 0 ? KA_CLR_RGB888 : extraClr, head.nWidth,
                         head.nHeight, strideExtra);
            ScaledDecode(d.p, data, n, head.nWidth, head.nHeight);
            FUZZ_CHECK(d.p->SetScaleDownBound(bound, bound) == KA_OK);
            ScaledDecode(d.p, data, n, head.nWidth, head.nHeight);
        }
    } else if (n > 0) {
        // Without a header there is nothing to decode into; the decode must say so.
        ExactBuffer px(1);
        FUZZ_CHECK(d.p->DecodeBuffer(data, n, KA_CLR_RGBA8888, px.Get()) != KA_OK);
    }

    // The decoder that saw bad data still decodes good data exactly.
    ExactBuffer px(16 * 16 * 4);
    FUZZ_CHECK(d.p->DecodeBuffer(kTinyJpeg, kTinyJpegLen, KA_CLR_RGBA8888, px.Get()) == KA_OK);
    FUZZ_CHECK(Checksum(px.Get(), px.Size()) == ReferenceTiny());
    return 0;
}
