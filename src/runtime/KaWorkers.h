// The library's one pool of worker threads, for splitting one call's work
// (strip decode and encode). Made on first use and shared by every object;
// nothing else in the library is global.
#ifndef KAIMAGE_SRC_KAWORKERS_H
#define KAIMAGE_SRC_KAWORKERS_H

#include <cstddef>

// Stack of each pool thread, set per build (CMakeLists.txt) from the
// high-water mark that Workers_test measures, with a margin; the sanitizer
// build's frames are several times larger.
#ifndef KA_WORKER_STACK_KB
#define KA_WORKER_STACK_KB 128
#endif

namespace ka {

constexpr size_t kWorkerStackBytes = size_t{KA_WORKER_STACK_KB} << 10;

// Threads one call may use, the calling thread included; at least 1.
int GetWorkerCount();
// 0 restores the default (the cores this process may run on, at most 8);
// 1 runs everything on the calling thread. Other values are capped at the
// CPUs of the process's affinity mask when it is set, and at 64. Pool
// threads beyond the new count leave once idle.
void SetWorkerCount(int nThreads);

// For tests and benchmarks: pool threads alive now; and the most stack any
// pool thread had touched after a task (resident pages, from the top of its
// stack) since measuring was last switched on.
int GetPoolThreadCount();
void SetStackMeasuring(bool bOn);
size_t GetStackHighWater();

// Runs fn(ctx, 0) .. fn(ctx, nTasks - 1) on at most nMaxThreads threads (the
// caller and pool workers; also bounded by GetWorkerCount()) and returns once
// every task has finished. The caller takes tasks itself, so calls from many
// threads at once share the pool without one waiting on another's work, and
// a pool that cannot start a thread still finishes on the caller.
void ParallelFor(int nTasks, int nMaxThreads, void (*fn)(void* ctx, int nTask), void* ctx);

// The same for any callable taking the task index.
template <typename Fn>
void ParallelFor(int nTasks, int nMaxThreads, Fn& fn) {
    ParallelFor(nTasks, nMaxThreads,
                [](void* ctx, int nTask) { (*static_cast<Fn*>(ctx))(nTask); }, &fn);
}

}  // namespace ka

#endif  // KAIMAGE_SRC_KAWORKERS_H
