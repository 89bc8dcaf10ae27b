// Memory the library keeps for reuse between calls: codec state, spare
// buffers and the parallel decode's working memory, in one bounded cache
// (a twelfth of the memory budget, at most 32 MB). An entry unused for
// 2 seconds is freed by the next call that uses the cache.
#ifndef KAIMAGE_IMAGELIB_KAMEMORY_H
#define KAIMAGE_IMAGELIB_KAMEMORY_H

#include "KaApi.h"

#include <cstddef>

// A buffer of at least nBytes: a spare of the cache when one fits, else a
// new one; null when out of memory. *pnCapacity gets its size, which
// KaGiveBuffer must be given with it.
KA_API void* KaTakeBuffer(size_t nBytes, size_t* pnCapacity);
// Hands a buffer of KaTakeBuffer back; the cache keeps it when it is within
// its bounds, else it is freed. Null is fine.
KA_API void KaGiveBuffer(void* pBuffer, size_t nCapacity);
// Frees everything the cache keeps, now (for an app told to trim memory).
KA_API void KaTrimMemory();

#endif  // KAIMAGE_IMAGELIB_KAMEMORY_H
