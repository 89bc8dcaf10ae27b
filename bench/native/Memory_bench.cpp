// What the library's parallel work costs in memory, beside a reference
// measured in the same run:
//  - ThreadStacks: address space (VmSize) and resident memory (VmRSS) that
//    the pool adds for KaSetImageThreadCount(64) and one strip decode, and
//    what is left after the count goes back to 1, against 63 threads with the
//    C library's default stack ("ratio": ours over theirs). The count is
//    clamped to the CPUs the process may run on; on x86_64 most of the
//    growth is the C library's per-thread malloc arenas (64 MB of address
//    space each, 1 MB on i686), which stay after the threads leave, as does
//    the heap the decode grew; the exited threads' stacks stay mapped in the
//    C library's cache of stacks for the next threads.
//  - StripBudgetPeak: the peak resident memory a 65500 x 1200 4:2:0 decode
//    with a marker per MCU row adds beyond its output, asked for 64 strips
//    on 64 threads (clamped to the CPUs), under a 16 MB budget against the
//    default budget ("ratio").
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "KaImageDefs.h"
#include "KaImageThreads.h"
#include "KaLimits.h"
#include "codec/KaStripDecoder.h"
#include "runtime/KaWorkers.h"

namespace {

// A field of /proc/self/status, in MB.
double StatusMb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    double kb = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atof(line + n + 1);
    }
    std::fclose(f);
    return kb / 1024.0;
}

// Freed memory goes back to the system first, so the peak counts pages
// that the call itself touches.
void ResetPeak() {
    malloc_trim(0);
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return;
    std::fputs("5", f);
    std::fclose(f);
}

void WaitForPoolThreads(int nAtMost) {
    for (int i = 0; i < 2000 && ka::GetPoolThreadCount() > nAtMost; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Flat 4:2:0, a marker every MCU row; made row by row.
std::vector<unsigned char> WideFlat(int width, int height) {
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3, 0x80);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* pOut = nullptr;
    unsigned long nOut = 0;
    jpeg_mem_dest(&cinfo, &pOut, &nOut);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<unsigned char> out(pOut, pOut + nOut);
    std::free(pOut);
    return out;
}

const std::vector<unsigned char>& TheWideFile() {
    static const std::vector<unsigned char> file = WideFlat(65500, 1200);
    return file;
}

// Full size into RGB: the strips' row buffers at their largest (the output
// is made, and touched, before the measure).
int DecodeWide(int nStrips, std::vector<unsigned char>* pOut) {
    const std::vector<unsigned char>& jpeg = TheWideFile();
    const int w = 65500, h = 1200;
    pOut->resize(static_cast<size_t>(w) * h * 3);
    return ka::DecodeInStrips(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_RGB888,
                              pOut->data(), w, w * 3, h, nStrips);
}

void BM_ThreadStacks(benchmark::State& state) {
    std::vector<unsigned char> out;
    double sizeGrowth = 0, rssGrowth = 0, sizeLeft = 0, theirs = 0;
    int threads = 0;
    out.resize(size_t{65500} * 1200 * 3);  // the output and the file are not the pool's
    TheWideFile();
    for (auto _ : state) {
        KaSetImageThreadCount(1);
        WaitForPoolThreads(0);
        ResetPeak();
        const double size0 = StatusMb("VmSize"), rss0 = StatusMb("VmRSS");
        KaSetImageThreadCount(64);
        DecodeWide(64, &out);
        threads = ka::GetPoolThreadCount();
        malloc_trim(0);  // what the threads hold, not the allocator's free pages
        sizeGrowth = StatusMb("VmSize") - size0;
        rssGrowth = StatusMb("VmRSS") - rss0;
        KaSetImageThreadCount(1);
        WaitForPoolThreads(0);
        malloc_trim(0);
        sizeLeft = StatusMb("VmSize") - size0;

        // The reference: 63 threads with the default stack, alive at once.
        std::vector<pthread_t> ids(63);
        pthread_barrier_t barrier;
        pthread_barrier_init(&barrier, nullptr, 64);
        const double before = StatusMb("VmSize");
        int started = 0;
        for (pthread_t& id : ids) {
            if (pthread_create(&id, nullptr,
                               [](void* b) -> void* {
                                   pthread_barrier_wait(static_cast<pthread_barrier_t*>(b));
                                   pthread_barrier_wait(static_cast<pthread_barrier_t*>(b));
                                   return nullptr;
                               },
                               &barrier) == 0) {
                ++started;
            }
        }
        if (started == 63) {
            pthread_barrier_wait(&barrier);
            theirs = StatusMb("VmSize") - before;
            pthread_barrier_wait(&barrier);
        }
        for (int i = 0; i < started; ++i) pthread_join(ids[i], nullptr);
        pthread_barrier_destroy(&barrier);
    }
    KaSetImageThreadCount(0);
    state.counters["pool_threads"] = threads;
    state.counters["VmSize_MB"] = sizeGrowth;
    state.counters["VmRSS_MB"] = rssGrowth;
    state.counters["VmSize_left_MB"] = sizeLeft;
    state.counters["default_stacks_MB"] = theirs;
    state.counters["ratio"] = theirs > 0 ? sizeGrowth / theirs : 0;
}
BENCHMARK(BM_ThreadStacks)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StripBudgetPeak(benchmark::State& state) {
    std::vector<unsigned char> out;
    const KaLimits saved = KaGetLimits();
    TheWideFile();
    KaSetImageThreadCount(64);
    DecodeWide(64, &out);  // threads exist before the measure
    double peakDefault = 0, peakSmall = 0;
    int stripsDefault = 0, stripsSmall = 0;
    for (auto _ : state) {
        KaSetLimits(saved);
        ResetPeak();
        double base = StatusMb("VmRSS");
        stripsDefault = DecodeWide(64, &out);
        peakDefault = StatusMb("VmHWM") - base;

        KaLimits small = saved;
        small.nMemoryBudget = int64_t{16} << 20;
        KaSetLimits(small);
        ResetPeak();
        base = StatusMb("VmRSS");
        stripsSmall = DecodeWide(64, &out);
        peakSmall = StatusMb("VmHWM") - base;
    }
    KaSetLimits(saved);
    KaSetImageThreadCount(0);
    state.counters["strips_default"] = stripsDefault;
    state.counters["peak_default_MB"] = peakDefault;
    state.counters["strips_16MB"] = stripsSmall;
    state.counters["peak_16MB_MB"] = peakSmall;
    state.counters["ratio"] = peakDefault > 0 ? peakSmall / peakDefault : 0;
}
BENCHMARK(BM_StripBudgetPeak)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
