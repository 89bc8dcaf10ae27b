// NV21 mirror of a 1920 x 1080 frame against memcpy of the same bytes. The
// goal is at least half memcpy's speed on both ABIs. BM_MirrorVsMemcpy times
// the two alternately in one loop, so load from elsewhere on the machine
// hits both alike; its "speed" counter is memcpy's time over the mirror's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchSupport.h"
#include "CKaImgTransformer.h"
#include "transform/KaMirrorRows.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Frames {
    std::vector<unsigned char> src, dst;
    Frames() {
        const size_t size = static_cast<size_t>(CKaImgTransformer::FrameSize(kWidth, kHeight));
        src.resize(size);
        dst.resize(size);
        for (size_t i = 0; i < size; ++i) src[i] = static_cast<unsigned char>(i * 7 + (i >> 11));
    }
};

Frames& TheFrames() {
    static Frames frames;
    return frames;
}

// range(0): direction; range(1): path, -1 for MirrorYUVBuffer's own choice.
void BM_MirrorVsMemcpy(benchmark::State& state) {
    const auto direction = static_cast<MirrorDirection>(state.range(0));
    const bool viaTransformer = state.range(1) < 0;
    const auto path = viaTransformer ? kamirror::DefaultPath()
                                     : static_cast<kamirror::Path>(state.range(1));
    if (!kamirror::PathAvailable(path)) {
        state.SkipWithError("not supported by this CPU");
        return;
    }
    Frames& f = TheFrames();
    CKaImgTransformer transformer;
    double copyTime = 0, mirrorTime = 0;
    for (auto _ : state) {
        copyTime += Seconds([&] { std::memcpy(f.dst.data(), f.src.data(), f.src.size()); });
        mirrorTime += Seconds([&] {
            if (viaTransformer) {
                transformer.MirrorYUVBuffer(f.src.data(), kWidth, kHeight, direction,
                                            f.dst.data());
            } else {
                kamirror::MirrorNV21(path, f.src.data(), kWidth, kHeight, direction,
                                     f.dst.data());
            }
        });
    }
    state.counters["speed"] = copyTime / mirrorTime;
    state.counters["mirror_us"] = mirrorTime / state.iterations() * 1e6;
    state.counters["memcpy_us"] = copyTime / state.iterations() * 1e6;
    state.SetLabel(std::string(viaTransformer ? "MirrorYUVBuffer " : "") +
                   kamirror::PathName(path));
}
BENCHMARK(BM_MirrorVsMemcpy)
    ->ArgNames({"dir", "path"})
    ->ArgsProduct({{KA_MIRROR_LEFT_RIGHT, KA_MIRROR_TOP_BOTTOM, KA_MIRROR_BOTH},
                   {-1, static_cast<int>(kamirror::Path::kScalar),
                    static_cast<int>(kamirror::Path::kSse2),
                    static_cast<int>(kamirror::Path::kSsse3),
                    static_cast<int>(kamirror::Path::kAvx2),
                    static_cast<int>(kamirror::Path::kLibyuv)}});

}  // namespace

BENCHMARK_MAIN();
