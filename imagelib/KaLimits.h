// The image library's limits, in one place: the pixel cap, the memory budget
// and the scan limit. Every decode, transform and header object reads them
// once per call, so a change applies from the next call on, on any thread.
#ifndef KAIMAGE_IMAGELIB_KALIMITS_H
#define KAIMAGE_IMAGELIB_KALIMITS_H

#include "KaApi.h"

#include <cstdint>

// Largest pixel cap that can be set: with 4 bytes a pixel the largest
// buffer still fits a 32-bit signed byte count. Also the default.
constexpr int64_t kKaMaxPixels = 100000000;
// Working memory a call may take beyond the output it was asked for
// (coefficient buffers, row buffers, intermediate images). The default suits
// a 32-bit process.
constexpr int64_t kKaDefaultMemoryBudget = int64_t{384} << 20;
constexpr int64_t kKaMinMemoryBudget = int64_t{1} << 20;
constexpr int64_t kKaMaxMemoryBudget = int64_t{1} << 40;
// Most scans (SOS segments) a file may have: each one costs a pass over the
// coefficients of the components it codes.
constexpr int32_t kKaDefaultMaxScans = 500;
constexpr int32_t kKaMaxScanLimit = 65535;

// Largest input a call takes, in bytes: the largest Java array (2^31 - 9),
// and never more than the memory budget (KaMaxInputBytes). Larger input is
// refused with KA_OUT_OF_MEMORY; whoever reads a stream or a file for the
// library stops reading once past it.
constexpr int64_t kKaMaxInputBytes = (int64_t{1} << 31) - 9;

struct KaLimits {
    int64_t nMaxPixels;     // 1 to kKaMaxPixels
    int64_t nMemoryBudget;  // bytes, kKaMinMemoryBudget to kKaMaxMemoryBudget
    int32_t nMaxScans;      // 1 to kKaMaxScanLimit
};

// The limits in force now.
KA_API KaLimits KaGetLimits();
// Sets all three; KA_INVALID_PARAM, changing nothing, when one is out of
// range. Calls already running keep the limits they started with.
KA_API int KaSetLimits(const KaLimits& limits);
// min(memory budget, kKaMaxInputBytes): the input-size limit in force now.
KA_API int64_t KaMaxInputBytes();

#endif  // KAIMAGE_IMAGELIB_KALIMITS_H
