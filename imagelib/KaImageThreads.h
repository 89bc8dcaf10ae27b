// How many threads one call of the image library may use. Decodes of JPEGs
// with restart markers, and baseline encodes of a megapixel or more, are
// split into strips across them; every call still finishes its work before
// it returns, on the calling thread and the library's own workers. Neither
// the decoded pixels nor the encoded bytes depend on the count.
#ifndef KAIMAGE_IMAGELIB_KAIMAGETHREADS_H
#define KAIMAGE_IMAGELIB_KAIMAGETHREADS_H

#include "KaApi.h"

// 0 restores the default (the cores this process may run on, at most 8);
// 1 keeps every call on its calling thread; counts above 64 are taken as 64.
// KA_INVALID_PARAM for a negative count, which changes nothing. Applies to
// the calls that start afterwards, in every thread.
KA_API int KaSetImageThreadCount(int nThreads);

// The count in force: at least 1.
KA_API int KaGetImageThreadCount();

#endif  // KAIMAGE_IMAGELIB_KAIMAGETHREADS_H
