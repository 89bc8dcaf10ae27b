// How many threads one call of the image library may use. Decodes of large
// single-scan JPEGs, and baseline encodes of a megapixel or more, are split
// into strips across them; every call still finishes its work before
// it returns, on the calling thread and the library's own workers. Neither
// the decoded pixels nor the encoded bytes depend on the count.
#ifndef KAIMAGE_IMAGELIB_KAIMAGETHREADS_H
#define KAIMAGE_IMAGELIB_KAIMAGETHREADS_H

#include "KaApi.h"

// 0 restores the default (the cores this process may run on, at most 8);
// 1 keeps every call on its calling thread; counts above the CPUs of the
// process's affinity mask (read when the count is set), or above 64, are
// taken as the lower of the two. Pool threads beyond a lowered count leave
// once idle; each has a small stack of its own (docs/reliability.md).
// KA_INVALID_PARAM for a negative count, which changes nothing. Applies to
// the calls that start afterwards, in every thread.
KA_API int KaSetImageThreadCount(int nThreads);

// The count in force: at least 1.
KA_API int KaGetImageThreadCount();

// How the last whole-file decode of this process was split: the byte ranges
// its entropy pass ran in and the strips of rows it decoded, both 0 when it
// ran on one thread or split at restart markers. A statistic for tests and
// benchmarks: a decode on another thread may overwrite it at any time.
KA_API void KaGetLastDecodeSplit(int* pnChunks, int* pnStrips);

#endif  // KAIMAGE_IMAGELIB_KAIMAGETHREADS_H
