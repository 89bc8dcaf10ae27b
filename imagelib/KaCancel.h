// A flag that ends a running call early. The caller owns it and raises it
// from any thread; the library polls it between MCU rows (or strips) and
// ends the call with KA_CANCELLED, leaving no output. Polling takes no
// lock: the flag is one atomic word.
#ifndef KAIMAGE_IMAGELIB_KACANCEL_H
#define KAIMAGE_IMAGELIB_KACANCEL_H

#include <cstdint>

#include "KaApi.h"

struct KaCancel;

// A new flag, not raised; null when memory ran out.
KA_API KaCancel* KaCancelCreate();
KA_API void KaCancelDestroy(KaCancel* pCancel);  // null is ignored
// Raises the flag; it stays raised. Safe from any thread, during a call too.
KA_API void KaCancelRaise(KaCancel* pCancel);
KA_API bool KaCancelIsRaised(const KaCancel* pCancel);  // false for null
// What the library calls at each point where a call may end: counts the
// poll and tells whether the call must end now. Null never cancels.
KA_API bool KaCancelPoll(KaCancel* pCancel);
// For tests: the flag raises itself at the nth poll from now (1 the next;
// 0 or less turns it off), so a test can end a call at a chosen row.
KA_API void KaCancelRaiseAtPoll(KaCancel* pCancel, int32_t nPoll);

#endif  // KAIMAGE_IMAGELIB_KACANCEL_H
