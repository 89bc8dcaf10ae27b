// The entropy decoder of our own against libjpeg-turbo's, on 12 MP files
// without restart markers: libjpeg-turbo's side is jpeg_read_coefficients of
// the same bytes (its Huffman decode into coefficient buffers), timed in the
// same iteration.
//  - HuffmanPass: our pass as one range on one thread (unstuffing, decode,
//    coefficients kept in their sparse form; "index" keeps none), in CPU
//    time of the thread. speed = libjpeg-turbo's time / ours; the goal is
//    0.95 or more per thread.
//  - ParallelScan: the pass on 1 to 8 threads; speedup over libjpeg-turbo,
//    the ranges used, how far (in bits) a range had to go to fall in step
//    (largest and mean), and the memory the pass kept.
//  - IndexBuild: the row index, built on 1 thread and on the pool, keeping
//    its own copy of the scan or reading the caller's bytes, against one
//    full single-thread tjDecompress2 to RGBA: ratio = ours / that (the goal
//    is 0.6 or less), and the index's memory.
// Each row prints the ratio over all iterations and its lowest and highest
// value in one iteration, as the spread.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "KaLimits.h"
#include "codec/entropy/KaParallelScan.h"
#include "runtime/KaWorkers.h"

namespace {

// CPU time of the calling thread: both sides of a one-thread row run there,
// and on a loaded machine this is steadier than the clock on the wall.
template <typename F>
double ThreadSeconds(F&& f) {
    timespec a, b;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    f();
    benchmark::ClobberMemory();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return static_cast<double>(b.tv_sec - a.tv_sec) + 1e-9 * static_cast<double>(b.tv_nsec - a.tv_nsec);
}

using Bytes = std::vector<unsigned char>;

struct FileKind {
    int h0, v0;
    int quality;
    bool optimize;
};
// 0: 4:2:0 q90 standard tables (camera style); 1: 4:4:4 q95 optimised; 2: 4:2:2 q90
const FileKind kKinds[] = {{2, 2, 90, false}, {1, 1, 95, true}, {2, 1, 90, false}};
const char* const kKindNames[] = {"420_q90_std", "444_q95_opt", "422_q90_std", "photo12mp"};

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// 3: bench/make-inputs.sh's 12 MP photo (plasma, sensor-like grain; 4:2:0
// q90 by cjpeg) when KA_BENCH_INPUTS names its folder, as bench/run.sh does.
constexpr int kPhoto = 3;

Bytes ReadPhoto() {
    const char* dir = std::getenv("KA_BENCH_INPUTS");
    if (dir == nullptr) return {};
    const std::string path = std::string(dir) + "/photo12mp.jpg";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    Bytes out;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

const Bytes& File(int kind) {
    static Bytes files[4];
    if (files[kind].empty()) files[kind] = kind == kPhoto ? ReadPhoto()
                                      : EncodePhotoLike(kWidth, kHeight, kKinds[kind].h0,
                                                        kKinds[kind].v0, kKinds[kind].quality,
                                                        kKinds[kind].optimize);
    return files[kind];
}

int FileWidth(int kind) {
    if (kind != kPhoto) return kWidth;
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    tjDecompressHeader3(tj, File(kind).data(), File(kind).size(), &w, &h, &ss, &cs);
    tjDestroy(tj);
    return w;
}

int FileHeight(int kind) {
    if (kind != kPhoto) return kHeight;
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, ss = 0, cs = 0;
    tjDecompressHeader3(tj, File(kind).data(), File(kind).size(), &w, &h, &ss, &cs);
    tjDestroy(tj);
    return h;
}

void LibjpegCoefficients(const Bytes& jpeg) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    benchmark::DoNotOptimize(arrays);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

kacodec::ScanOptions Options(int threads, int chunks) {
    kacodec::ScanOptions o;
    o.nThreads = threads;
    o.nChunks = chunks;
    o.nBudget = kKaDefaultMemoryBudget;
    return o;
}

struct Ratio {
    double ours = 0, theirs = 0, lo = 1e9, hi = 0;
    void Add(double o, double t) {
        ours += o;
        theirs += t;
        lo = std::min(lo, t / o);
        hi = std::max(hi, t / o);
    }
    void Report(benchmark::State& state, const char* name, bool inverse) {
        const double r = inverse ? ours / theirs : theirs / ours;
        state.counters[name] = r;
        state.counters["lo"] = inverse ? 1 / hi : lo;
        state.counters["hi"] = inverse ? 1 / lo : hi;
        state.counters["ms"] = 1e3 * ours / static_cast<double>(state.iterations());
        state.counters["ref_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
    }
};

// range(0): file, range(1): 0 keeps coefficients, 1 builds the index.
void BM_HuffmanPass(benchmark::State& state) {
    const Bytes& jpeg = File(static_cast<int>(state.range(0)));
    const bool index = state.range(1) != 0;
    state.SetLabel(std::string(kKindNames[state.range(0)]) + (index ? " index" : " coefficients"));
    ka::SetWorkerCount(1);
    Ratio ratio;
    bool ok = true;
    for (auto _ : state) {
        const double ours = ThreadSeconds([&] {
            if (index) {
                ok &= kacodec::ScanIndex::Build(jpeg.data(), jpeg.size(), Options(1, 1)) != nullptr;
            } else {
                ok &= kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(1, 1)) != nullptr;
            }
        });
        const double theirs = ThreadSeconds([&] { LibjpegCoefficients(jpeg); });
        ratio.Add(ours, theirs);
    }
    ka::SetWorkerCount(0);
    if (!ok) state.SkipWithError("the pass declined the file");
    ratio.Report(state, "speed", false);
    state.counters["MB"] = static_cast<double>(jpeg.size()) / 1e6;
}

// range(0): file, range(1): threads.
void BM_ParallelScan(benchmark::State& state) {
    const Bytes& jpeg = File(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    state.SetLabel(kKindNames[state.range(0)]);
    ka::SetWorkerCount(threads);
    Ratio ratio;
    int chunks = 0;
    double maxSync = 0, meanSync = 0, memory = 0;
    for (auto _ : state) {
        std::unique_ptr<kacodec::ParallelScan> scan;
        const double ours = Seconds([&] {
            scan = kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(threads, 0));
        });
        const double theirs = Seconds([&] { LibjpegCoefficients(jpeg); });
        ratio.Add(ours, theirs);
        if (!scan) {
            state.SkipWithError("the pass declined the file");
            break;
        }
        chunks = scan->ChunksUsed();
        maxSync = std::max(maxSync, static_cast<double>(scan->MaxSyncBits()));
        if (chunks > 1) meanSync = static_cast<double>(scan->TotalSyncBits()) / (chunks - 1);
        memory = static_cast<double>(scan->MemoryBytes()) / (1 << 20);
    }
    ka::SetWorkerCount(0);
    ratio.Report(state, "speedup", false);
    state.counters["chunks"] = chunks;
    state.counters["sync_max_bits"] = maxSync;
    state.counters["sync_mean_bits"] = meanSync;
    state.counters["mem_MiB"] = memory;
    state.counters["cores"] = std::thread::hardware_concurrency();
}

// range(0): file, range(1): threads (0: the pool's default), range(2): 1
// reads the caller's bytes (the index keeps no copy of the scan).
void BM_IndexBuild(benchmark::State& state) {
    const Bytes& jpeg = File(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    state.SetLabel(kKindNames[state.range(0)]);
    ka::SetWorkerCount(threads);
    const int effective = ka::GetWorkerCount();
    const int width = FileWidth(static_cast<int>(state.range(0)));
    const int height = FileHeight(static_cast<int>(state.range(0)));
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    tjhandle tj = tjInitDecompress();
    Ratio ratio;
    double memory = 0;
    int chunks = 0;
    for (auto _ : state) {
        std::unique_ptr<kacodec::ScanIndex> index;
        const double ours = Seconds([&] {
            kacodec::ScanOptions o = Options(effective, 0);
            o.bReadCallerBytes = state.range(2) != 0;
            index = kacodec::ScanIndex::Build(jpeg.data(), jpeg.size(), o);
        });
        const double theirs = Seconds([&] {
            tjDecompress2(tj, jpeg.data(), jpeg.size(), rgba.data(), width, 0, height, TJPF_RGBA, 0);
        });
        ratio.Add(ours, theirs);
        if (!index) {
            state.SkipWithError("the index declined the file");
            break;
        }
        memory = static_cast<double>(index->MemoryBytes()) / (1 << 20);
        chunks = index->ChunksUsed();
    }
    tjDestroy(tj);
    ka::SetWorkerCount(0);
    ratio.Report(state, "ratio", true);
    state.counters["threads"] = effective;
    state.counters["chunks"] = chunks;
    state.counters["mem_MiB"] = memory;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<int64_t> files = {0, 1, 2};
    if (!File(kPhoto).empty()) files.push_back(kPhoto);
    benchmark::RegisterBenchmark("BM_HuffmanPass", BM_HuffmanPass)
        ->ArgsProduct({files, {0, 1}})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ParallelScan", BM_ParallelScan)
        ->ArgsProduct({files, {1, 2, 4, 8}})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_IndexBuild", BM_IndexBuild)
        ->ArgsProduct({files, {1, 0}, {0, 1}})
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
