// The decode goals table of the parallel decode of files without restart
// markers: the library's whole-file decode (restart strips, the parallel
// entropy pass with strips, or one thread, as it chooses) at 1, 2, 4 and 8
// threads, against one single-threaded tjDecompress2 of the same file at the
// same scale, the two timed in the same iteration. "ratio" is TurboJPEG's
// time over ours; "strips" and "chunks" say what the parallel path used (0:
// it declined), "cores" what this machine has, "threads" the count asked,
// "extraMB" the working memory beyond the destination that the parallel
// decode counted against the budget (the entropy pass's and the strips').
// The files are made here with libjpeg: camera-style (standard tables, no
// markers) and optimised tables.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdint>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "KaImageDefs.h"
#include "KaLimits.h"
#include "codec/KaParallelDecode.h"
#include "runtime/KaWorkers.h"

namespace {

struct Photo {
    int width, height, h, v, quality;
    bool optimize;
};

const Photo kPhotos[] = {
    {4000, 3000, 2, 2, 90, false},  // 0: 12 MP 4:2:0 q90, camera style
    {3264, 2448, 2, 1, 90, false},  // 1: 8 MP 4:2:2
    {4000, 3000, 1, 1, 95, true},   // 2: 12 MP 4:4:4 q95, optimised tables
    {1152, 864, 2, 2, 90, false},   // 3: 1 MP
};

const std::vector<unsigned char>& File(int i) {
    static std::vector<unsigned char> files[sizeof kPhotos / sizeof kPhotos[0]];
    if (files[i].empty()) {
        const Photo& p = kPhotos[i];
        files[i] = EncodePhotoLike(p.width, p.height, p.h, p.v, p.quality, p.optimize);
    }
    return files[i];
}

// range(0): file, range(1): threads, range(2): scale in eighths.
void RunGoals(benchmark::State& state) {
    const int file = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const int eighths = static_cast<int>(state.range(2));
    const std::vector<unsigned char>& jpeg = File(file);
    const tjscalingfactor f{eighths, 8};
    const int width = TJSCALED(kPhotos[file].width, f), height = TJSCALED(kPhotos[file].height, f);
    std::vector<unsigned char> ours(static_cast<size_t>(width) * height * 4);
    std::vector<unsigned char> theirs(ours.size());
    tjhandle tj = tjInitDecompress();
    ka::SetWorkerCount(threads);
    const kacodec::Target target{KA_CLR_RGBA8888, ours.data(), width * 4, width, height};
    double tOurs = 0, tTheirs = 0;
    kacodec::ParallelStats stats{0, 0, 0};
    for (auto _ : state) {
        kacodec::DecodeFile(jpeg.data(), static_cast<int>(jpeg.size()), target);  // warm
        stats = kacodec::LastParallelStats();
        tOurs += Seconds([&] {
            kacodec::DecodeFile(jpeg.data(), static_cast<int>(jpeg.size()), target);
        });
        tTheirs += Seconds([&] {
            tjDecompress2(tj, jpeg.data(), jpeg.size(), theirs.data(), width, 0, height, TJPF_RGBA, 0);
        });
    }
    ka::SetWorkerCount(0);
    tjDestroy(tj);
    if (ours != theirs) state.SkipWithError("pixels differ from tjDecompress2");
    state.counters["ms"] = 1e3 * tOurs / static_cast<double>(state.iterations());
    state.counters["ratio"] = tTheirs / tOurs;
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["threads"] = threads;
    state.counters["strips"] = stats.strips;
    state.counters["chunks"] = stats.chunks;
    state.counters["extraMB"] = static_cast<double>(stats.bytes) / (1 << 20);
}

void BM_DecodeGoals(benchmark::State& state) { RunGoals(state); }

// The same under a budget too small for the stored coefficients (range(3),
// in MB): the pass keeps each MCU row's entropy state and the strips decode
// the entropy data again. extraMB says how much less it holds.
void BM_DecodeTightBudget(benchmark::State& state) {
    const KaLimits saved = KaGetLimits();
    KaLimits tight = saved;
    tight.nMemoryBudget = state.range(3) << 20;
    KaSetLimits(tight);
    RunGoals(state);
    KaSetLimits(saved);
}

BENCHMARK(BM_DecodeTightBudget)
    ->ArgsProduct({{0}, {2, 4, 8}, {8}, {16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_DecodeGoals)
    ->ArgsProduct({{0}, {1, 2, 4, 8}, {8}})
    ->ArgsProduct({{1, 2}, {1, 2, 4}, {8}})
    ->ArgsProduct({{0}, {1, 4}, {4, 2, 1}})
    ->ArgsProduct({{3}, {1, 2, 4}, {8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
