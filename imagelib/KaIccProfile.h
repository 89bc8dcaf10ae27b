// The ICC colour profile a JPEG carries: APP2 "ICC_PROFILE" chunks, joined by
// their sequence numbers, and written back in as many chunks as it needs.
// Reads are safe on any input; nothing is kept between calls.
#ifndef KAIMAGE_IMAGELIB_KAICCPROFILE_H
#define KAIMAGE_IMAGELIB_KAICCPROFILE_H

#include "KaApi.h"
#include <cstddef>
#include <cstdint>

#include "KaImageDefs.h"

// An APP2 segment holds at most 65,533 payload bytes, 14 of them the chunk
// header ("ICC_PROFILE\0", sequence number, count); the count is one byte.
constexpr uint32_t kKaIccMaxChunkBytes = 65519;
constexpr uint32_t kKaIccMaxChunks = 255;
constexpr uint32_t kKaIccMaxProfileBytes = kKaIccMaxChunks * kKaIccMaxChunkBytes;

// The profile of the n bytes at pJpeg (any prefix that holds the headers
// will do), joined from the chunks before the first scan, allocated: give it
// back with KaIccFree. KA_OK with *ppProfile null and *pnProfile 0 when the
// JPEG has no chunk, or a set that does not join into one profile (see
// KaIccJoin); KA_INVALID_FILE when the bytes are no JPEG; KA_OUT_OF_MEMORY
// when the profile passes a quarter of the memory budget or memory runs out.
KA_API int KaIccRead(const void* pJpeg, size_t n, uint8_t** ppProfile, uint32_t* pnProfile);

// Whether a profile describes sRGB: an RGB profile whose red, green and blue
// colorants are sRGB's (D50-adapted, within 0.002 each) and whose three tone
// curves follow sRGB's within 1/255 at 256 points. No profile (n 0) counts as
// sRGB; bytes that are no readable RGB profile do not.
KA_API bool KaIccIsSrgb(const void* pProfile, uint32_t n);

// Whether n bytes look like an ICC profile: at least the 128-byte header,
// the "acsp" signature, and a declared size no larger than n.
KA_API bool KaIccLooksValid(const void* pProfile, uint32_t n);

// The whole JPEG at pJpeg with every ICC chunk before the scan removed and
// the given profile (nProfile 0: none) written in chunks right after the
// leading JFIF APP0 and EXIF APP1 segments; every other byte kept.
// KA_INVALID_PARAM for a profile that does not look valid or is larger than
// kKaIccMaxProfileBytes; KA_INVALID_FILE when pJpeg is no whole JPEG;
// KA_OUT_OF_MEMORY past the memory budget. Allocated: KaIccFree.
KA_API int KaIccWriteJpeg(const void* pJpeg, size_t n, const void* pProfile, uint32_t nProfile,
                   uint8_t** ppOut, size_t* pnOut);

KA_API void KaIccFree(void* p);

#endif  // KAIMAGE_IMAGELIB_KAICCPROFILE_H
