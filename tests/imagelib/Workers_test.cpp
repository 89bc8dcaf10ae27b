#include "runtime/KaWorkers.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "IKaImgDecoder.h"
#include "IKaImgEncoder.h"
#include "codec/entropy/KaParallelScan.h"

namespace {

struct WorkerCountGuard {
    ~WorkerCountGuard() { ka::SetWorkerCount(0); }
};

TEST(Workers, RunsEveryTaskOnceAndJoinsBeforeReturning) {
    WorkerCountGuard restore;
    for (int threads : {1, 2, 4, 8}) {
        ka::SetWorkerCount(threads);
        std::vector<std::atomic<int>> runs(37);
        auto task = [&](int i) { runs[i].fetch_add(1); };
        ka::ParallelFor(37, 8, task);
        for (auto& r : runs) EXPECT_EQ(r.load(), 1) << threads << " threads";
    }
}

TEST(Workers, NeverMoreThreadsThanAsked) {
    WorkerCountGuard restore;
    ka::SetWorkerCount(8);
    for (int maxThreads : {1, 2, 3}) {
        std::mutex m;
        std::set<pthread_t> seen;
        std::atomic<int> active{0}, peak{0};
        auto task = [&](int) {
            const int now = ++active;
            int p = peak.load();
            while (now > p && !peak.compare_exchange_weak(p, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            {
                std::lock_guard<std::mutex> lock(m);
                seen.insert(pthread_self());
            }
            --active;
        };
        ka::ParallelFor(16, maxThreads, task);
        EXPECT_LE(peak.load(), maxThreads);
        EXPECT_LE(static_cast<int>(seen.size()), maxThreads);
    }
}

TEST(Workers, OneThreadRunsOnTheCaller) {
    WorkerCountGuard restore;
    ka::SetWorkerCount(1);
    EXPECT_EQ(ka::GetWorkerCount(), 1);
    const pthread_t caller = pthread_self();
    bool allOnCaller = true;
    auto task = [&](int) { allOnCaller = allOnCaller && pthread_equal(caller, pthread_self()); };
    ka::ParallelFor(8, 8, task);
    EXPECT_TRUE(allOnCaller);
}

// Many callers at once, some nesting a second parallel loop inside a task:
// every caller still finishes, since each one works on its own tasks.
TEST(Workers, ConcurrentAndNestedCallersAllFinish) {
    WorkerCountGuard restore;
    ka::SetWorkerCount(3);
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 12; ++c) {
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                auto outer = [&](int) {
                    auto inner = [&](int) { total.fetch_add(1); };
                    ka::ParallelFor(4, 4, inner);
                };
                ka::ParallelFor(4, 4, outer);
            }
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(total.load(), 12 * 50 * 4 * 4);
}

TEST(Workers, CountDefaultsToCoresAndIsCapped) {
    WorkerCountGuard restore;
    ka::SetWorkerCount(0);
    const int byDefault = ka::GetWorkerCount();
    EXPECT_GE(byDefault, 1);
    EXPECT_LE(byDefault, 8);
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    ka::SetWorkerCount(1000);
    EXPECT_EQ(ka::GetWorkerCount(), std::min(64, CPU_COUNT(&set)));
    ka::SetWorkerCount(-5);
    EXPECT_EQ(ka::GetWorkerCount(), byDefault);
}

// A count above the CPUs the process may run on is clamped to them: on a
// thread limited to two CPUs (affinity is per thread, read at the call).
TEST(Workers, CountsAboveTheAffinityMaskAreClamped) {
    WorkerCountGuard restore;
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "needs three CPUs";
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c) {
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    }
    int clamped = 0, asked = 0;
    std::thread t([&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int c : cpus) CPU_SET(c, &two);
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        ka::SetWorkerCount(64);
        clamped = ka::GetWorkerCount();
        ka::SetWorkerCount(1);
        asked = ka::GetWorkerCount();
    });
    t.join();
    EXPECT_EQ(clamped, 2);
    EXPECT_EQ(asked, 1);
}

// Threads started for a high count leave once the count is lowered and they
// are idle, so they no longer hold their stacks.
TEST(Workers, ThreadsBeyondALoweredCountExit) {
    WorkerCountGuard restore;
    ka::SetWorkerCount(6);
    if (ka::GetWorkerCount() < 6) GTEST_SKIP() << "needs six CPUs";
    // Six tasks that wait for each other: six threads must be running.
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    auto task = [&](int) {
        std::unique_lock<std::mutex> lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait(lock, [&] { return arrived == 6; });
    };
    ka::ParallelFor(6, 6, task);
    EXPECT_GE(ka::GetPoolThreadCount(), 5);
    ka::SetWorkerCount(2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ka::GetPoolThreadCount() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LE(ka::GetPoolThreadCount(), 1);
    ka::SetWorkerCount(1);
    while (ka::GetPoolThreadCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ka::GetPoolThreadCount(), 0);
    // And the pool starts threads again when asked.
    ka::SetWorkerCount(3);
    arrived = 0;
    auto three = [&](int) {
        std::unique_lock<std::mutex> lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait(lock, [&] { return arrived == 3; });
    };
    ka::ParallelFor(3, 3, three);
    EXPECT_EQ(arrived, 3);
}

// The deepest stack a pool thread reaches in the library's parallel work
// (strip decodes in every format and scale, strip encodes of every source,
// the parallel entropy pass and its index),
// against the stack the pool gives its threads: a new parallel path that
// needs more must resize them (KA_WORKER_STACK_KB).
TEST(Workers, PoolStacksKeepTheirMargin) {
    WorkerCountGuard restore;
    ka::SetWorkerCount(4);
    if (ka::GetWorkerCount() < 2) GTEST_SKIP() << "needs two CPUs";
    const int w = 1600, h = 1200;
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    uint32_t seed = 7;
    for (auto& b : rgb) b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::vector<unsigned char> nv21(static_cast<size_t>(w) * h * 3 / 2, 0x80);
    std::copy(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(nv21.size()), nv21.begin());
    IKaImgEncoder* enc = nullptr;
    IKaImgDecoder* dec = nullptr;
    ASSERT_EQ(IKaImgEncoder::Create(&enc), KA_OK);
    ASSERT_EQ(IKaImgDecoder::Create(&dec), KA_OK);
    ka::SetStackMeasuring(true);
    struct Source {
        const std::vector<unsigned char>* pixels;
        int clrFormat;
        int param;
    } sources[] = {{&rgb, KA_CLR_RGB888, 90},
                   {&rgb, KA_CLR_RGB888, 90 | KA_ENC_SUBSAMP_444 << KA_ENC_SUBSAMP_SHIFT},
                   {&rgb, KA_CLR_GRAY8, 90},
                   {&nv21, KA_CLR_NV21, 90}};
    std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
    for (const Source& src : sources) {
        EncodedData* data = nullptr;
        ASSERT_EQ(enc->EncodeBuffer(src.pixels->data(), static_cast<int>(src.pixels->size()),
                                    src.clrFormat, w, h, src.param, &data),
                  KA_OK);
        for (int fmt : {KA_CLR_RGBA8888, KA_CLR_RGB888, KA_CLR_GRAY8, KA_CLR_BGRA8888}) {
            EXPECT_EQ(dec->DecodeBuffer(data->pData, data->nDataLen, fmt, out.data()), KA_OK);
            EXPECT_EQ(dec->DecodeImageScaleDown(data->pData, data->nDataLen, fmt, nullptr, nullptr,
                                                out.data(), nullptr),
                      KA_OK);
        }
        enc->ReleaseEncodedData(&data);
    }
    // The entropy pass takes files without restart markers: TurboJPEG's.
    for (int subsamp : {TJSAMP_420, TJSAMP_444, TJSAMP_GRAY}) {
        tjhandle tj = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long len = 0;
        ASSERT_EQ(tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &len, subsamp, 90, 0), 0);
        tjDestroy(tj);
        kacodec::ScanOptions options;
        options.nThreads = 4;
        options.nChunks = 8;
        const auto scan = kacodec::ParallelScan::Decode(jpeg, len, options);
        const auto index = kacodec::ScanIndex::Build(jpeg, len, options);
        EXPECT_TRUE(scan != nullptr && index != nullptr) << subsamp;
        tjFree(jpeg);
    }
    const size_t used = ka::GetStackHighWater();
    ka::SetStackMeasuring(false);
    IKaImgEncoder::Destroy(&enc);
    IKaImgDecoder::Destroy(&dec);
    RecordProperty("stack_high_water_bytes", static_cast<int>(used));
    RecordProperty("stack_bytes", static_cast<int>(ka::kWorkerStackBytes));
    printf("pool stack high-water mark: %zu KB of %zu KB\n", used >> 10, ka::kWorkerStackBytes >> 10);
    EXPECT_GT(used, 0u) << "the measure ran on pool threads";
    EXPECT_LT(used, ka::kWorkerStackBytes / 2) << "less than half the stack: the margin";

    // The measure itself, afterwards (its pages stay resident): tasks that
    // touch 48 KB of their stacks.
    ka::SetStackMeasuring(true);
    auto deep = [](int) {
        volatile unsigned char frame[48 << 10];
        for (size_t i = 0; i < sizeof frame; i += 512) frame[i] = static_cast<unsigned char>(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // so the pool takes some
    };
    ka::ParallelFor(8, 4, deep);
    EXPECT_GE(ka::GetStackHighWater(), size_t{48} << 10) << "the measure sees a deep task";
    ka::SetStackMeasuring(false);
}

}  // namespace
