// The least Android log priority of the lines the library's trace layer and
// the bridge write: lines below it are not written. Our own setting, apart
// from liblog's process-wide minimum, which belongs to the app.
#ifndef KAIMAGE_IMAGELIB_KALOG_H
#define KAIMAGE_IMAGELIB_KALOG_H

#include <cstdint>

#include "KaApi.h"

// The default: every line (ANDROID_LOG_UNKNOWN, below every priority).
constexpr int32_t kKaLogEveryLine = 0;

KA_API int32_t KaGetLogMinPriority();
// Any value: at or below VERBOSE (2) every line is written, above ASSERT
// (7) none. Applies from the next line on, on every thread.
KA_API void KaSetLogMinPriority(int32_t nPriority);

#endif  // KAIMAGE_IMAGELIB_KALOG_H
