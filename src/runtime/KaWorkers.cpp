#include "runtime/KaWorkers.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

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

int DefaultWorkers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 1;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) n = CPU_COUNT(&set);
    return std::clamp(n, 1, kDefaultCap);
}

// Every field of every job is read and written under mMutex only; a job lives
// on its caller's stack and the caller returns only after seeing, under the
// mutex, that all its tasks are done, so no worker touches it afterwards.
class Pool {
public:
    int Workers() const {
        const int n = mRequested.load(std::memory_order_relaxed);
        return n > 0 ? n : mDefault;
    }
    void SetWorkers(int n) { mRequested.store(std::clamp(n, 0, kHardCap)); }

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
    // Called with mMutex held. Threads never exit, so the count only grows.
    void StartThreads(int nWanted) {
        while (mThreads < nWanted) {
            pthread_t thread;
            if (pthread_create(&thread, nullptr, &Pool::Main, this) != 0) break;
            pthread_detach(thread);
            ++mThreads;
        }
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

    void Loop() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            Job* pJob = nullptr;
            mWork.wait(lock, [&] { return (pJob = FindJob()) != nullptr; });
            ++pJob->nHelpers;
            int nTask;
            while (Claim(pJob, &nTask)) {
                lock.unlock();
                pJob->fn(pJob->ctx, nTask);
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
    const int mDefault = DefaultWorkers();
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

void ParallelFor(int nTasks, int nMaxThreads, void (*fn)(void* ctx, int nTask), void* ctx) {
    if (nTasks <= 0) return;
    ThePool().Run(nTasks, nMaxThreads, fn, ctx);
}

}  // namespace ka
