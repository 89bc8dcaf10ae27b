// EXIF tags by name on the TIFF block of an EXIF APP1 segment: read as text,
// set, added or removed, and the block written into a JPEG. Every other byte
// of the block keeps its offset (MakerNote data included): values are patched
// where they stand, and what must grow goes behind the kept bytes.
#ifndef KAIMAGE_IMAGELIB_KAEXIFTAGS_H
#define KAIMAGE_IMAGELIB_KAEXIFTAGS_H

#include "KaApi.h"

#include <cstddef>
#include <cstdint>

#include "KaImageDefs.h"

enum KaExifTagResult : int {
    KA_EXIF_OK = 0,
    KA_EXIF_UNKNOWN_TAG = 1,   // a name the table does not hold
    KA_EXIF_BAD_VALUE = 2,     // text that does not fit the tag's type or count
    KA_EXIF_TOO_LARGE = 3,     // over the edit cap, or over the APP1 limit when written
    KA_EXIF_NO_MEMORY = 4,
    KA_EXIF_NOT_TIFF = 5,      // the block is no TIFF structure with a readable IFD0
    KA_EXIF_NOT_JPEG = 6,
};

// An edited block may outgrow an APP1 segment (65,527 TIFF bytes) until it is
// written into a JPEG; beyond this cap it is refused at once. The cap is also
// at most a quarter of the memory budget (KaLimits.h) when that is smaller.
constexpr uint32_t kKaExifMaxEditBytes = 1u << 20;

// Where the first EXIF APP1's TIFF bytes lie in the n bytes at pJpeg (any
// prefix of a file that holds the headers will do): KA_EXIF_OK with
// *pnLength 0 when there is no EXIF block, or one whose TIFF header or IFD0
// cannot be read; KA_EXIF_NOT_JPEG when the bytes are no JPEG.
KA_API int KaExifFindTiff(const void* pJpeg, size_t n, uint32_t* pnOffset, uint32_t* pnLength);

// The value of tag pName as text (ASCII, NUL-terminated, allocated: give it
// back with KaExifFree), or null when the block does not hold it or holds it
// in a form that cannot be read. Rationals as "n/d", several values joined by
// ",", FNumber, ExposureTime, DigitalZoomRatio and SubjectDistance as decimals
// (as Java's Double.toString prints them), GPSTimeStamp as "hh:mm:ss",
// UserComment without its character-code prefix.
KA_API int KaExifGetTag(const void* pTiff, uint32_t n, const char* pName, char** ppText);

// One edit: pValue null removes the tag. The name "GPSInfo" with a null value
// removes the GPS IFD with every tag in it, and clears their bytes.
struct KaExifTagEdit {
    const char* pName;
    const char* pValue;
};

// Applies nEdits edits in order to the n TIFF bytes at pTiff (n 0: a new
// block) and hands out the result (allocated: KaExifFree). On failure
// *pnFailed is the index of the edit refused, or -1 when none was to blame.
KA_API int KaExifEditTags(const void* pTiff, uint32_t n, const KaExifTagEdit* pEdits,
                          int nEdits, uint8_t** ppOut, uint32_t* pnOut, int* pnFailed);

// The JPEG at pJpeg with its EXIF block replaced by the TIFF bytes at pTiff
// (or given one, after SOI or a JFIF APP0); every other segment and the image
// data kept byte for byte. KA_EXIF_TOO_LARGE when the block passes an APP1
// segment's 65,527 TIFF bytes; KA_EXIF_NO_MEMORY when the JPEG is larger than
// the memory budget (the copy it is rebuilt from) or memory runs out. The
// result is allocated: KaExifFree.
KA_API int KaExifWriteJpeg(const void* pJpeg, size_t n, const void* pTiff, uint32_t nTiff,
                           uint8_t** ppOut, size_t* pnOut);

// Where the thumbnail's JPEG bytes lie in the n TIFF bytes at pTiff (IFD1's
// JPEGInterchangeFormat and Length, inside the block): *pnLength 0 when there
// is none. KA_EXIF_NOT_TIFF when the block has no readable IFD0.
KA_API int KaExifFindThumbnail(const void* pTiff, uint32_t n, uint32_t* pnOffset,
                               uint32_t* pnLength);

// The block with its thumbnail replaced by the nJpeg bytes at pJpeg (IFD1
// made when missing), or removed when pJpeg is null; allocated: KaExifFree.
// KA_EXIF_TOO_LARGE when the block would pass an APP1 segment's 65,527 TIFF
// bytes; KA_EXIF_NOT_TIFF when the block has no readable IFD0.
KA_API int KaExifSetThumbnail(const void* pTiff, uint32_t n, const void* pJpeg, uint32_t nJpeg,
                              uint8_t** ppOut, uint32_t* pnOut);

KA_API void KaExifFree(void* p);

#endif  // KAIMAGE_IMAGELIB_KAEXIFTAGS_H
