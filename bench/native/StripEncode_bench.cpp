// Where splitting an encode into strips pays: the strip encoder on 1, 2 and 4
// threads for images from a quarter to four megapixels (RGBA, quality 90,
// 4:2:0, the library's own cut), beside one TurboJPEG encode of the same
// pixels. "speedup" is TurboJPEG's time over the strip encoder's; "strips" is
// how many strips the cut gives. The library encodes on one thread below the
// size where a second one starts to pay (kMinParallelPixels); here every
// strip may have its own thread, so the figures show that threshold.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "KaImageDefs.h"
#include "codec/KaStripEncoder.h"
#include "runtime/KaWorkers.h"

namespace {

// range(0): width, range(1): height, range(2): threads.
void BM_StripEncode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const std::vector<unsigned char> src = PhotoLikeRgba(width, height);
    ka::StripPlan plan = ka::PlanStrips(width, height, TJSAMP_420);
    plan.nMaxThreads = plan.nStrips;
    ka::StripImage image;
    image.pSrc = src.data();
    image.clrFormat = KA_CLR_RGBA8888;
    image.width = width;
    image.height = height;
    image.subsamp = TJSAMP_420;
    image.quality = 90;
    std::vector<unsigned char> out(tjBufSize(width, height, TJSAMP_420));
    auto sink = [](void* ctx, size_t n) -> unsigned char* {
        auto* v = static_cast<std::vector<unsigned char>*>(ctx);
        return n <= v->size() ? v->data() : nullptr;
    };
    ka::CKaStripEncoder encoder;
    tjhandle tj = tjInitCompress();
    unsigned char* pJpeg = out.data();
    ka::SetWorkerCount(threads);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        size_t n = 0;
        ours += Seconds([&] { encoder.Encode(image, plan, sink, &out, &n); });
        unsigned long size = out.size();
        theirs += Seconds([&] {
            tjCompress2(tj, src.data(), width, 0, height, TJPF_RGBX, &pJpeg, &size, TJSAMP_420, 90,
                        TJFLAG_NOREALLOC);
        });
    }
    ka::SetWorkerCount(0);
    tjDestroy(tj);
    state.counters["strips"] = plan.nStrips;
    state.counters["ms"] = 1e3 * ours / static_cast<double>(state.iterations());
    state.counters["speedup"] = theirs / ours;
}

BENCHMARK(BM_StripEncode)
    ->ArgsProduct({{512}, {512}, {1, 2, 4}})
    ->ArgsProduct({{1024}, {576, 640, 768, 896, 1024}, {1, 2, 4}})
    ->ArgsProduct({{1600}, {1200}, {1, 2, 4}})
    ->ArgsProduct({{2048}, {2048}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
