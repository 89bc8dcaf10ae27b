// The NV21 mirror at arbitrary sizes (odd ones included) and directions, on
// exact-size frames. Every mirror undoes itself, so mirroring twice must give
// the frame back; refused calls must write nothing.
#include <cstring>

#include "CKaImgTransformer.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzInput in(input, size);
    const int w = static_cast<int>(in.TakeInRange(0, 300)) - 1;
    const int h = static_cast<int>(in.TakeInRange(0, 300)) - 1;
    const int dir = static_cast<int>(in.Take(1)) % 5;  // 0 and 4 are unknown
    const int64_t frame = CKaImgTransformer::FrameSize(w, h);
    const size_t bytes = frame > 0 ? static_cast<size_t>(frame) : 16;

    ExactBuffer src(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        src.Get()[i] = in.Size() > 0 ? in.Data()[i % in.Size()] : static_cast<uint8_t>(i);
    }
    ExactBuffer dst(bytes);
    ExactBuffer back(bytes);
    std::memset(dst.Get(), 0xA5, bytes);

    CKaImgTransformer t;
    const int rc = t.MirrorYUVBuffer(src.Get(), w, h, static_cast<MirrorDirection>(dir), dst.Get());
    FUZZ_CHECK_CODE(rc);
    const bool valid = frame > 0 && dir >= KA_MIRROR_LEFT_RIGHT && dir <= KA_MIRROR_BOTH;
    if (!valid) {
        FUZZ_CHECK(rc == KA_INVALID_PARAM);
        for (size_t i = 0; i < bytes; ++i) FUZZ_CHECK(dst.Get()[i] == 0xA5);
        return 0;
    }
    FUZZ_CHECK(rc == KA_OK);
    FUZZ_CHECK(t.MirrorYUVBuffer(dst.Get(), w, h, static_cast<MirrorDirection>(dir), back.Get()) ==
               KA_OK);
    FUZZ_CHECK(std::memcmp(back.Get(), src.Get(), bytes) == 0);
    return 0;
}
