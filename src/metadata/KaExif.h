// The TIFF structure of an EXIF block: a reader that checks every offset,
// count and IFD chain against the block, and a rewriter that edits the
// thumbnail, Orientation and pixel dimensions while every other byte keeps
// its offset (only what follows a thumbnail that ends the block may move).
#ifndef KAIMAGE_SRC_KAEXIF_H
#define KAIMAGE_SRC_KAEXIF_H

#include <cstdint>

#include "IKaJpegHead.h"

// What GetExif hands out: a header word and the TIFF bytes right behind it,
// in one allocation.
struct KaExifBlock {
    uint32_t magic;
    uint32_t size;

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

namespace kaexif {

// An APP1 segment's length counts its own two bytes and "Exif\0\0".
constexpr uint32_t kMaxTiffBytes = 65535 - 2 - 6;

// TIFF numbers in either byte order.
inline uint16_t Get16(const uint8_t* p, bool big) {
    return big ? static_cast<uint16_t>((p[0] << 8) | p[1])
               : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Get32(const uint8_t* p, bool big) {
    return big ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
               : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

inline void Put16(uint8_t* p, uint16_t v, bool big) {
    p[big ? 0 : 1] = static_cast<uint8_t>(v >> 8);
    p[big ? 1 : 0] = static_cast<uint8_t>(v);
}

inline void Put32(uint8_t* p, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) p[big ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes of one value of a TIFF field type; 0 for a type this reader does
// not know, whose value therefore cannot be located.
inline uint32_t TypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;   // BYTE ASCII SBYTE UNDEFINED
        case 3: case 8: return 2;                    // SHORT SSHORT
        case 4: case 9: case 11: case 13: return 4;  // LONG SLONG FLOAT IFD
        case 5: case 10: case 12: return 8;          // RATIONAL SRATIONAL DOUBLE
        default: return 0;
    }
}

// A copy of n bytes, or null when memory runs out or n is above kMaxTiffBytes.
KaExifBlock* NewBlock(const uint8_t* p, uint32_t n);
void FreeBlock(KaExifBlock* block);
// Whether block looks like one NewBlock made and FreeBlock has not freed.
bool IsLiveBlock(const KaExifBlock* block);

struct Ifd {
    bool present = false;
    uint32_t offset = 0;   // of the entry count
    uint16_t count = 0;
    uint32_t nextPos = 0;  // of the next-IFD offset; 0 when the table ends the block without one
};

struct TiffLayout {
    bool bigEndian = false;
    Ifd ifd0, exif, gps, interop, ifd1;
    // Entry positions (of the 12-byte entry); 0 when the tag is absent.
    uint32_t orientationPos = 0;    // IFD0 0x0112
    uint32_t thumbOrientationPos = 0;  // IFD1 0x0112: the thumbnail's
    uint32_t imageWidthPos = 0;     // IFD0 0x0100
    uint32_t imageLengthPos = 0;    // IFD0 0x0101
    uint32_t pixelXPos = 0;         // Exif 0xA002
    uint32_t pixelYPos = 0;         // Exif 0xA003
    uint32_t thumbOffsetPos = 0;    // IFD1 0x0201
    uint32_t thumbLengthPos = 0;    // IFD1 0x0202
    int orientation = 0;            // 1..8 when the tag holds a valid value
    int thumbOrientation = 0;       // likewise, of IFD1
    // The thumbnail, when IFD1 names one that lies inside the block.
    bool hasThumb = false;
    uint32_t thumbOffset = 0;
    uint32_t thumbLength = 0;
    // End of the furthest structure the reader knows, the thumbnail aside:
    // header, IFD tables, values stored outside their entries, MakerNote.
    uint32_t knownEnd = 0;
};

// False when p is no TIFF structure with a readable IFD0. Sub-IFDs, IFD1 and
// values that lie outside the block, or that close a loop, are skipped.
bool ParseTiff(const uint8_t* p, uint32_t n, TiffLayout* layout);

struct Edit {
    enum class Thumb { kKeep, kReplace, kRemove };
    Thumb thumb = Thumb::kKeep;
    const uint8_t* pThumb = nullptr;  // kReplace: the new thumbnail
    uint32_t nThumb = 0;
    // 1..8: set the Orientation of IFD0, adding it when missing, and of IFD1
    // where present (the thumbnail shows the same picture).
    int orientation = 0;
    bool orientationWherePresent = false;  // add no tag to IFD0
    bool setDimensions = false;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Writes the edited copy of the n TIFF bytes at p into a new block.
// KA_INVALID_PARAM when p is no TIFF structure or the result would exceed
// kMaxTiffBytes; KA_OUT_OF_MEMORY when the copy cannot be made.
int Rewrite(const uint8_t* p, uint32_t n, const Edit& edit, KaExifBlock** ppOut);

// The longest thumbnail that Rewrite takes to replace the one of this
// block within kMaxTiffBytes; 0 when p is no TIFF structure or none fits.
uint32_t ThumbnailRoom(const uint8_t* p, uint32_t n);

// Whether an Orientation tag of the block (IFD0's or IFD1's) holds anything
// but orientation, an unreadable value included.
bool OrientationDiffers(const TiffLayout& layout, int orientation);

}  // namespace kaexif

#endif  // KAIMAGE_SRC_KAEXIF_H
