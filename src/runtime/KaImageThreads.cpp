/*
 * Forwards the thread count to and from the workers, refusing negative values with
 * KA_INVALID_PARAM.
 */
#include "KaImageThreads.h"

#include "KaImageDefs.h"
#include "runtime/KaWorkers.h"

int KaSetImageThreadCount(int nThreads) {
    if (nThreads < 0) return KA_INVALID_PARAM;
    ka::SetWorkerCount(nThreads);
    return KA_OK;
}

int KaGetImageThreadCount() { return ka::GetWorkerCount(); }
