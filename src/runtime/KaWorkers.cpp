#include "runtime/KaWorkers.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace ka {
namespace {

constexpr int kDefaultCap = 8;
constexpr int kHardCap = 64;

struct Job {
    void (*fn)(void*, int);
    void* ctx;
    int nTasks;
    int nNext = 0;        // next task to claim
    int nDone = 0;        // tasks finished
    int nHelpers = 0;     // pool threads that have joined this job
    int nMaxHelpers;      // pool threads it may have
    Job* pNext = nullptr; // queue link
    std::condition_variable done;
};

// The CPUs this process may run on now.
int AffinityCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

std::atomic<bool> gMeasuring{false};
std::atomic<size_t> gHighWater{0};

// Bytes of the calling thread's stack that have been touched: from the top
// of its stack down to the lowest resident page.
size_t StackInUse() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* pLow = nullptr;
    size_t nSize = 0;
    pthread_attr_getstack(&attr, &pLow, &nSize);
    pthread_attr_destroy(&attr);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t low = reinterpret_cast<uintptr_t>(pLow) / page * page;
    const uintptr_t high = reinterpret_cast<uintptr_t>(pLow) + nSize;
    std::vector<unsigned char> resident((high - low + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(low), high - low, resident.data()) != 0) return 0;
    for (size_t i = 0; i < resident.size(); ++i) {
        if (resident[i] & 1) return high - (low + i * page);
    }
    return 0;
}

// Every field of every job is read and written under mMutex only; a job lives
// on its caller's stack and the caller returns only after seeing, under the
// mutex, that all its tasks are done, so no worker touches it afterwards.
class Pool {
public:
    int Workers() const {
        const int n = mRequested.load(std::memory_order_relaxed);
        return n > 0 ? n : mDefault.load(std::memory_order_relaxed);
    }

    // Surplus idle threads are woken to leave.
    void SetWorkers(int n) {
        const int cap = std::min(kHardCap, AffinityCpus());
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRequested.store(n <= 0 ? 0 : std::min(n, cap), std::memory_order_relaxed);
            mDefault.store(std::min(cap, kDefaultCap), std::memory_order_relaxed);
        }
        mWork.notify_all();
    }

    int Threads() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mThreads;
    }

    void Run(int nTasks, int nMaxThreads, void (*fn)(void*, int), void* ctx) {
        const int nThreads = std::min({nTasks, nMaxThreads, Workers()});
        if (nThreads <= 1) {
            for (int i = 0; i < nTasks; ++i) fn(ctx, i);
            return;
        }
        Job job;
        job.fn = fn;
        job.ctx = ctx;
        job.nTasks = nTasks;
        job.nMaxHelpers = nThreads - 1;

        std::unique_lock<std::mutex> lock(mMutex);
        StartThreads(job.nMaxHelpers);
        Enqueue(&job);
        mWork.notify_all();
        int nTask;
        while (Claim(&job, &nTask)) {
            lock.unlock();
            fn(ctx, nTask);
            lock.lock();
            ++job.nDone;
        }
        job.done.wait(lock, [&] { return job.nDone == job.nTasks; });
    }

private:
    // Called with mMutex held.
    void StartThreads(int nWanted) {
        if (mThreads >= nWanted) return;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return;
        // Small stacks: 64 threads of glibc's 8 MB default would pin half
        // of a 32-bit address space.
        pthread_attr_setstacksize(&attr, kWorkerStackBytes);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        while (mThreads < nWanted) {
            pthread_t thread;
            if (pthread_create(&thread, &attr, &Pool::Main, this) != 0) break;
            ++mThreads;
        }
        pthread_attr_destroy(&attr);
    }

    void Enqueue(Job* pJob) {
        Job** pp = &mHead;
        while (*pp != nullptr) pp = &(*pp)->pNext;
        *pp = pJob;
    }

    void Dequeue(Job* pJob) {
        for (Job** pp = &mHead; *pp != nullptr; pp = &(*pp)->pNext) {
            if (*pp == pJob) {
                *pp = pJob->pNext;
                return;
            }
        }
    }

    // Claims the job's next task; a job with nothing left to claim leaves the queue.
    bool Claim(Job* pJob, int* pnTask) {
        if (pJob->nNext >= pJob->nTasks) return false;
        *pnTask = pJob->nNext++;
        if (pJob->nNext == pJob->nTasks) Dequeue(pJob);
        return true;
    }

    static void* Main(void* self) {
        static_cast<Pool*>(self)->Loop();
        return nullptr;
    }

    // Helpers a call may have now; threads beyond them leave when idle.
    bool Surplus() const { return mThreads > Workers() - 1; }

    void Loop() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            Job* pJob = nullptr;
            mWork.wait(lock, [&] { return (pJob = FindJob()) != nullptr || Surplus(); });
            if (pJob == nullptr) {
                --mThreads;
                return;
            }
            ++pJob->nHelpers;
            int nTask;
            while (Claim(pJob, &nTask)) {
                lock.unlock();
                pJob->fn(pJob->ctx, nTask);
                if (gMeasuring.load(std::memory_order_relaxed)) {
                    const size_t used = StackInUse();
                    size_t seen = gHighWater.load();
                    while (used > seen && !gHighWater.compare_exchange_weak(seen, used)) {
                    }
                }
                lock.lock();
                if (++pJob->nDone == pJob->nTasks) pJob->done.notify_all();
            }
        }
    }

    Job* FindJob() {
        for (Job* p = mHead; p != nullptr; p = p->pNext) {
            if (p->nHelpers < p->nMaxHelpers && p->nNext < p->nTasks) return p;
        }
        return nullptr;
    }

    std::mutex mMutex;
    std::condition_variable mWork;
    Job* mHead = nullptr;
    int mThreads = 0;
    std::atomic<int> mRequested{0};
    std::atomic<int> mDefault{std::min({AffinityCpus(), kDefaultCap, kHardCap})};
};

// Made on first use and never destroyed: detached workers may still wait on
// its mutex while the process exits.
Pool& ThePool() {
    alignas(Pool) static unsigned char storage[sizeof(Pool)];
    static Pool* pPool = new (storage) Pool;
    return *pPool;
}

}  // namespace

int GetWorkerCount() { return ThePool().Workers(); }

void SetWorkerCount(int nThreads) { ThePool().SetWorkers(nThreads); }

int GetPoolThreadCount() { return ThePool().Threads(); }

void SetStackMeasuring(bool bOn) {
    gHighWater.store(0);
    gMeasuring.store(bOn);
}

size_t GetStackHighWater() { return gHighWater.load(); }

void ParallelFor(int nTasks, int nMaxThreads, void (*fn)(void* ctx, int nTask), void* ctx) {
    if (nTasks <= 0) return;
    ThePool().Run(nTasks, nMaxThreads, fn, ctx);
}

}  // namespace ka
