// The library's one pool of worker threads, for splitting one call's work
// (strip decode and encode). Made on first use and shared by every object;
// nothing else in the library is global.
#ifndef KAIMAGE_SRC_KAWORKERS_H
#define KAIMAGE_SRC_KAWORKERS_H

namespace ka {

// Threads one call may use, the calling thread included; at least 1.
int GetWorkerCount();
// 0 restores the default (the cores this process may run on, at most 8);
// 1 runs everything on the calling thread. Other values are capped at 64.
void SetWorkerCount(int nThreads);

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
