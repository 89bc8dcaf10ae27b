#include "runtime/KaWorkers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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
    ka::SetWorkerCount(1000);
    EXPECT_EQ(ka::GetWorkerCount(), 64);
    ka::SetWorkerCount(-5);
    EXPECT_EQ(ka::GetWorkerCount(), byDefault);
}

}  // namespace
