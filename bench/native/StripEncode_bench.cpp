// Where splitting an encode into strips pays: the strip encoder on 1, 2, 4
// (and for 12 MP 8) threads for images from a quarter to twelve megapixels
// (RGBA, quality 90, 4:2:0), beside one TurboJPEG encode of the same pixels.
// markers:0 is the cut without restart markers for that thread count (one
// strip on one thread), markers:1 the library's marker every few MCU rows.
// "speedup" is TurboJPEG's time over the strip encoder's; "strips" is how
// many strips the cut gives; "same" is 1 when the bytes are TurboJPEG's. The
// library encodes on one thread below the size where a second one starts to
// pay (kMinParallelPixels); here every strip may have its own thread, so the
// figures show that threshold.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "KaImageDefs.h"
#include "codec/KaStripEncoder.h"
#include "runtime/KaWorkers.h"

namespace {

// range(0): width, range(1): height, range(2): threads, range(3): markers.
void BM_StripEncode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const bool markers = state.range(3) != 0;
    const std::vector<unsigned char> src = PhotoLikeRgba(width, height);
    ka::StripPlan plan = markers ? ka::PlanStrips(width, height, TJSAMP_420)
                                 : ka::PlanStripsWithoutMarkers(width, height, TJSAMP_420, threads);
    if (!markers && threads > 1 && plan.nStrips == 1) {
        // Below kMinParallelPixels the library keeps one strip; the cut it would use above.
        const int mcuRows = (height + 15) / 16;
        const int wanted = std::min(mcuRows, threads * ka::kStripsPerThread);
        plan.stripRows = (mcuRows + wanted - 1) / wanted * 16;
        plan.nStrips = (height + plan.stripRows - 1) / plan.stripRows;
    }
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
    bool same = false;
    {
        size_t n = 0;
        unsigned long size = out.size();
        std::vector<unsigned char> theirBytes(out.size());
        unsigned char* pTheirs = theirBytes.data();
        if (encoder.Encode(image, plan, sink, &out, &n) == 0 &&
            tjCompress2(tj, src.data(), width, 0, height, TJPF_RGBX, &pTheirs, &size, TJSAMP_420,
                        90, TJFLAG_NOREALLOC) == 0) {
            same = n == size && std::equal(out.begin(), out.begin() + n, theirBytes.begin());
        }
    }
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
    state.counters["same"] = same ? 1 : 0;
}

BENCHMARK(BM_StripEncode)
    ->ArgNames({"", "", "threads", "markers"})
    ->ArgsProduct({{512}, {512}, {1, 2, 4}, {0, 1}})
    ->ArgsProduct({{1024}, {576, 640, 768, 896, 1024}, {1, 2, 4}, {0, 1}})
    ->ArgsProduct({{1600}, {1200}, {1, 2, 4}, {0, 1}})
    ->ArgsProduct({{2048}, {2048}, {1, 2, 4}, {0, 1}})
    ->ArgsProduct({{4032}, {3024}, {1, 2, 4, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
