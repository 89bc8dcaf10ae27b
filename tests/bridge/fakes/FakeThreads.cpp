/*
 * Keeps the thread-count calls in one shared record; setting a count does not change what the
 * getter returns.
 */
#include "FakeThreads.h"

#include "KaImageThreads.h"

namespace fakes {

FakeThreads& Threads() {
    static FakeThreads threads;
    return threads;
}

}  // namespace fakes

int KaSetImageThreadCount(int nThreads) {
    fakes::FakeThreads& t = fakes::Threads();
    ++t.setCalls;
    t.lastSet = nThreads;
    return t.setResult;
}

int KaGetImageThreadCount() { return fakes::Threads().count; }
