// The region decoder on arbitrary bytes: made once, then asked for regions
// and sample sizes read off the input, in both formats, each into a buffer
// exactly the size it reports (clipped by a chosen amount), so a write past
// it is a sanitizer report. Rectangles partly or wholly outside the image
// must be refused, and the decoder must still decode a good region after.
#include "FuzzFixtures.h"
#include "FuzzInput.h"
#include "IKaRegionDecoder.h"

namespace {

// Larger images decode correctly but too slowly to fuzz.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

void OneRegion(const IKaRegionDecoder* p, FuzzInput& in) {
    const int w = p->Width(), h = p->Height();
    KaRegion r;
    // Mostly inside, sometimes a side past the image or inverted.
    r.nLeft = static_cast<int>(in.TakeInRange(0, static_cast<uint32_t>(w))) - (in.Take(1) == 7);
    r.nTop = static_cast<int>(in.TakeInRange(0, static_cast<uint32_t>(h)));
    r.nRight = static_cast<int>(in.TakeInRange(0, static_cast<uint32_t>(w) + 1));
    r.nBottom = static_cast<int>(in.TakeInRange(0, static_cast<uint32_t>(h) + 1));
    r.nSampleSize = static_cast<int>(in.TakeInRange(0, 40));
    const int format = in.Take(1) & 1 ? KA_CLR_RGB565 : KA_CLR_RGBA8888;
    int rw = 0, rh = 0;
    const int rc = p->RegionSize(r, &rw, &rh);
    const bool inside = r.nLeft >= 0 && r.nTop >= 0 && r.nLeft < r.nRight && r.nTop < r.nBottom &&
                        r.nRight <= w && r.nBottom <= h;
    FUZZ_CHECK((rc == KA_OK) == inside);
    const int bpp = format == KA_CLR_RGB565 ? 2 : 4;
    if (rc != KA_OK) {
        ExactBuffer one(4);
        FUZZ_CHECK(p->DecodeRegion(r, format, one.Get(), 4, 1, 1, nullptr) == KA_INVALID_PARAM);
        return;
    }
    FUZZ_CHECK(rw >= 1 && rh >= 1 && rw <= w && rh <= h);
    const int cw = rw - static_cast<int>(in.TakeInRange(0, static_cast<uint32_t>(rw - 1)));
    const int ch = rh - static_cast<int>(in.TakeInRange(0, static_cast<uint32_t>(rh - 1)));
    ExactBuffer px(static_cast<size_t>(cw) * ch * bpp);
    FUZZ_CHECK_CODE(p->DecodeRegion(r, format, px.Get(), cw * bpp, cw, ch, nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int regions = static_cast<int>(in.TakeInRange(1, 4));
    // The choices above came off the end; what is left is the file.
    IKaRegionDecoder* p = nullptr;
    const int rc = IKaRegionDecoder::Create(in.Data(), in.Size(), &p);
    FUZZ_CHECK_CODE(rc);
    FUZZ_CHECK((rc == KA_OK) == (p != nullptr));
    if (p == nullptr) return 0;
    if (int64_t{p->Width()} * p->Height() <= kMaxFuzzPixels) {
        FUZZ_CHECK(p->HeldBytes() >= in.Size() && p->IndexBytes() >= 0);
        for (int i = 0; i < regions; ++i) OneRegion(p, in);
    }
    IKaRegionDecoder::Destroy(&p);
    // A good file still decodes: nothing of the last one stayed behind.
    FUZZ_CHECK(IKaRegionDecoder::Create(kTinyJpeg, kTinyJpegLen, &p) == KA_OK);
    KaRegion whole;
    whole.nRight = 16;
    whole.nBottom = 16;
    ExactBuffer px(16 * 16 * 4);
    FUZZ_CHECK(p->DecodeRegion(whole, KA_CLR_RGBA8888, px.Get(), 64, 16, 16, nullptr) == KA_OK);
    IKaRegionDecoder::Destroy(&p);
    return 0;
}
