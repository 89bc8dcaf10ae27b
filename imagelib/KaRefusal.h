// Why the library refuses a JPEG as too large (KA_OUT_OF_MEMORY), so a
// caller's message can say which limit it met.
#ifndef KAIMAGE_IMAGELIB_KAREFUSAL_H
#define KAIMAGE_IMAGELIB_KAREFUSAL_H

#include "KaApi.h"
#include <cstddef>

enum KaTooLargeReason : int {
    KA_TOO_LARGE_NONE = 0,    // no frame header to judge by
    KA_TOO_LARGE_PIXELS = 1,  // over the pixel cap
    KA_TOO_LARGE_BOMB = 2,    // Huffman-coded data far too small for the size declared
    KA_TOO_LARGE_BUDGET = 3,  // within both: the memory budget (or memory itself) ran out
};

// Which of the input checks the n bytes at pJpeg fail first, in the order
// every operation applies them, with the limits in force now.
KA_API int KaWhyTooLarge(const void* pJpeg, size_t n);

#endif  // KAIMAGE_IMAGELIB_KAREFUSAL_H
