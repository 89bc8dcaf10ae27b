// The encoder's checks of sizes, formats and parameters: arbitrary format,
// width, height and parameter bits against a source buffer of arbitrary
// length. Whatever the encoder refuses must be refused with KA_INVALID_PARAM
// (or KA_OUT_OF_MEMORY above kKaMaxPixels) and no record; whatever it accepts must decode back at the size asked for,
// be what a fresh encoder makes of it, and the caller-buffer variant must
// stay inside the capacity it is given.
#include <cstring>

#include "FuzzInput.h"
#include "IKaImgDecoder.h"
#include "IKaImgEncoder.h"

namespace {

// Every bit the encoder documents; the others must be 0.
constexpr int kKnownParamBits = KA_ENC_QUALITY_MASK | KA_ENC_SUBSAMP_MASK | KA_ENC_PROGRESSIVE |
                                KA_ENC_NO_RESTART | KA_ENC_RESTART_ROWS |
                                KA_ENC_RESTART_MCUS_MASK;

bool ParamIsValid(int param) {
    if (param & ~kKnownParamBits) return false;
    if ((param & KA_ENC_QUALITY_MASK) > 100) return false;
    if (((param & KA_ENC_SUBSAMP_MASK) >> KA_ENC_SUBSAMP_SHIFT) > KA_ENC_SUBSAMP_440) return false;
    // At most one restart choice, and no markers asked of a progressive encode.
    const bool none = (param & KA_ENC_NO_RESTART) != 0;
    const bool rows = (param & KA_ENC_RESTART_ROWS) != 0;
    const bool every = (static_cast<unsigned>(param) >> KA_ENC_RESTART_MCUS_SHIFT) != 0;
    if (int{none} + int{rows} + int{every} > 1) return false;
    return (param & KA_ENC_PROGRESSIVE) == 0 || !(rows || every);
}

struct Encoder {
    IKaImgEncoder* p = nullptr;
    Encoder() { IKaImgEncoder::Create(&p); }
    ~Encoder() { IKaImgEncoder::Destroy(&p); }
};

void CheckDecodesAt(const uint8_t* jpeg, int n, int w, int h) {
    IKaImgDecoder* dec = nullptr;
    IKaImgDecoder::Create(&dec);
    FUZZ_CHECK(dec != nullptr);
    ImageHeadInfo head = {0, 0};
    FUZZ_CHECK(dec->DecodeBufferHead(jpeg, n, &head) == KA_OK);
    FUZZ_CHECK(head.nWidth == w && head.nHeight == h);
    IKaImgDecoder::Destroy(&dec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzInput in(input, size);
    const int clr = static_cast<int>(in.Take(1)) % 8;
    // Mostly small sides, so accepted sources fit an input; sometimes any
    // 16-bit side, so the overflow checks are reached.
    const bool wide = (in.Take(1) & 0x7) == 0;
    const int w = static_cast<int>(wide ? in.Take(2) : in.TakeInRange(0, 64)) - (wide ? 0 : 1);
    const int h = static_cast<int>(wide ? in.Take(2) : in.TakeInRange(0, 64)) - (wide ? 0 : 1);
    const int param = static_cast<int>(in.Take(2)) | (static_cast<int>(in.Take(1) & 0x3) << 16);
    const int capCut = static_cast<int>(in.Take(2));
    ExactBuffer src(in.Data(), in.Size());
    const int n = in.Size();

    Encoder e;
    FUZZ_CHECK(e.p != nullptr);

    const int64_t need = KaImageByteSize(clr, w, h);
    // JPEG holds sides up to 65,500; beyond kKaMaxPixels the encoder may say
    // KA_OUT_OF_MEMORY instead of KA_INVALID_PARAM, before allocating anything.
    const bool tooMany = static_cast<int64_t>(w) * h > kKaMaxPixels;
    const bool acceptable = need > 0 && need <= n && w <= 65500 && h <= 65500 &&
                            ParamIsValid(param) && !tooMany;

    int maxSize = -1;
    const int mrc = e.p->GetMaxEncodedSize(clr, w, h, param, &maxSize);
    FUZZ_CHECK_CODE(mrc);
    if (mrc == KA_OK) FUZZ_CHECK(maxSize > 0);

    // An encode with other settings first: what one encode leaves in the
    // encoder must not change the next one (checked against a fresh encoder).
    EncodedData* prev = nullptr;
    FUZZ_CHECK_CODE(e.p->EncodeBuffer(src.Get(), n, clr, w, h, param ^ KA_ENC_PROGRESSIVE, &prev));
    FUZZ_CHECK_CODE(e.p->ReleaseEncodedData(&prev));

    EncodedData* rec = nullptr;
    const int rc = e.p->EncodeBuffer(src.Get(), n, clr, w, h, param, &rec);
    FUZZ_CHECK_CODE(rc);
    FUZZ_CHECK(acceptable ? rc == KA_OK
                          : rc == KA_INVALID_PARAM || (tooMany && rc == KA_OUT_OF_MEMORY));
    if (rc == KA_OK) {
        FUZZ_CHECK(rec != nullptr && rec->pData != nullptr && rec->nDataLen > 0);
        if (mrc == KA_OK) FUZZ_CHECK(rec->nDataLen <= maxSize);
        CheckDecodesAt(rec->pData, rec->nDataLen, w, h);
        Encoder fresh;
        EncodedData* alone = nullptr;
        FUZZ_CHECK(fresh.p->EncodeBuffer(src.Get(), n, clr, w, h, param, &alone) == KA_OK);
        FUZZ_CHECK(alone->nDataLen == rec->nDataLen);
        FUZZ_CHECK(std::memcmp(alone->pData, rec->pData, static_cast<size_t>(rec->nDataLen)) == 0);
        fresh.p->ReleaseEncodedData(&alone);
    } else {
        FUZZ_CHECK(rec == nullptr);
    }

    // Into the caller's buffer, at the worst-case size or cut short: never
    // a byte past the capacity, and the same JPEG when it fits.
    if (mrc == KA_OK && acceptable) {
        const int cap = capCut & 1 ? maxSize : (rec ? rec->nDataLen : maxSize) - (capCut >> 1) % 64;
        if (cap > 0) {
            ExactBuffer dst(static_cast<size_t>(cap));
            int len = -1;
            const int trc = e.p->EncodeBufferTo(src.Get(), n, clr, w, h, param, dst.Get(), cap, &len);
            FUZZ_CHECK_CODE(trc);
            if (trc == KA_OK) {
                FUZZ_CHECK(len > 0 && len <= cap);
                if (rec) {
                    FUZZ_CHECK(len == rec->nDataLen);
                    FUZZ_CHECK(std::memcmp(dst.Get(), rec->pData, static_cast<size_t>(len)) == 0);
                }
            }
        }
    }

    FUZZ_CHECK_CODE(e.p->ReleaseEncodedData(&rec));
    FUZZ_CHECK(rec == nullptr);
    return 0;
}
