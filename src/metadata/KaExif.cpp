/*
 * Parses the TIFF structure inside an EXIF block into a TiffLayout of entry positions, and builds
 * an edited copy of a block from that layout. ParseTiff has a Reader walk IFD0 first, then the
 * sub-IFDs it names, then the chain from IFD1 on; the Reader notes positions and the end of known
 * data in the layout it shares with ParseTiff. Rewrite parses its input, lets MakePlan fix the
 * place and size of each part, and only then allocates and fills the output. Blocks carry a magic
 * word, set on allocation and cleared by FreeBlock, which IsLiveBlock tests.
 */
#include "metadata/KaExif.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace kaexif {
namespace {

constexpr uint32_t kLiveMagic = 0x4B614578;  // "KaEx"

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
constexpr uint16_t kIfdType = 13;

constexpr uint16_t kTagImageWidth = 0x0100;
constexpr uint16_t kTagImageLength = 0x0101;
constexpr uint16_t kTagCompression = 0x0103;
constexpr uint16_t kTagStripOffsets = 0x0111;
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagRowsPerStrip = 0x0116;
constexpr uint16_t kTagStripByteCounts = 0x0117;
constexpr uint16_t kTagXResolution = 0x011A;
constexpr uint16_t kTagYResolution = 0x011B;
constexpr uint16_t kTagResolutionUnit = 0x0128;
constexpr uint16_t kTagJpegOffset = 0x0201;
constexpr uint16_t kTagJpegLength = 0x0202;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagGpsIfd = 0x8825;
constexpr uint16_t kTagPixelX = 0xA002;
constexpr uint16_t kTagPixelY = 0xA003;
constexpr uint16_t kTagInteropIfd = 0xA005;

constexpr uint32_t kEntrySize = 12;
// IFD0, Exif, GPS, Interop, IFD1 and a few chained IFDs beyond it.
constexpr int kMaxIfds = 16;

enum class Which { kIfd0, kExif, kGps, kInterop, kIfd1, kChained };

// Visiting a table has side effects: entries fill the shared layout, and pointer tags fill
// mExifAt, mGpsAt and mInteropAt. A parent must therefore be visited before its sub-IFD's offset
// is known. The byte order is copied at construction, so the layout's bigEndian has to be set
// before a Reader is made.
class Reader {
public:
    Reader(const uint8_t* p, uint32_t n, TiffLayout* layout)
        : mP(p), mN(n), mBig(layout->bigEndian), mL(layout) {}

    // Checks a table's bounds and that it was not visited yet, then walks
    // its entries. False leaves ifd as it was.
    bool Visit(uint32_t offset, Which which, bool needNext, Ifd* ifd) {
        // Bounds the total work: distinct but overlapping tables pass the loop check below, so the
        // number of tables needs a limit of its own.
        if (mVisited == kMaxIfds) return false;
        // The block has at least 8 bytes, which ParseTiff checks first, so mN - 2 cannot wrap.
        // Offsets below 8 would lie in the header, and the highest one accepted still leaves the
        // two bytes of the entry count.
        if (offset < 8 || offset > mN - 2) return false;
        for (int i = 0; i < mVisited; ++i) {
            if (mSeen[i] == offset) return false;  // a loop
        }
        const uint16_t count = Get16(mP + offset, mBig);
        // Worked out in 64 bits so that a large offset cannot wrap past the bounds check. A table
        // at 8 with 3 entries ends at 8 + 2 + 36 = 46, and its next-IFD link, if there is room,
        // takes bytes 46 to 49.
        const uint64_t tableEnd = uint64_t{offset} + 2 + uint64_t{count} * kEntrySize;
        if (tableEnd > mN) return false;
        const bool hasNext = tableEnd + 4 <= mN;
        if (needNext && !hasNext) return false;
        mSeen[mVisited++] = offset;
        ifd->present = true;
        ifd->offset = offset;
        ifd->count = count;
        ifd->nextPos = hasNext ? static_cast<uint32_t>(tableEnd) : 0;
        Extend(hasNext ? tableEnd + 4 : tableEnd);
        for (uint32_t i = 0; i < count; ++i) {
            Entry(offset + 2 + i * kEntrySize, which);
        }
        return true;
    }

    uint32_t NextOffset(const Ifd& ifd) const {
        return ifd.present && ifd.nextPos != 0 ? Get32(mP + ifd.nextPos, mBig) : 0;
    }

private:
    // Callers pass an end already checked against mN, so the narrowing to 32 bits loses nothing.
    void Extend(uint64_t end) {
        if (end > mL->knownEnd) mL->knownEnd = static_cast<uint32_t>(end);
    }

    // The caller has checked that all 12 bytes of the entry lie in the block. When a table repeats
    // a tag, the position of the later entry replaces that of the earlier one.
    void Entry(uint32_t pos, Which which) {
        const uint8_t* e = mP + pos;
        const uint16_t tag = Get16(e, mBig);
        const uint16_t type = Get16(e + 2, mBig);
        const uint32_t count = Get32(e + 4, mBig);
        const uint32_t value = Get32(e + 8, mBig);
        const uint64_t size = uint64_t{TypeSize(type)} * count;  // cannot overflow 64 bits
        // Values of up to 4 bytes sit in the entry itself; a longer one is at the offset held
        // there. One RATIONAL takes 8 bytes, so a value of 200 extends the known data to 208. An
        // unknown type has size 0 and is passed over.
        if (size > 4 && value >= 8 && value + size <= mN) Extend(value + size);

        const bool single = count == 1;
        const bool pointer = single && (type == kLong || type == kIfdType);
        const bool unsignedScalar = single && (type == kShort || type == kLong);
        // A SHORT fills only the first two bytes of the value field. Read as 32 bits in a
        // big-endian block, an orientation of 6 would come out as 0x00060000.
        const uint32_t scalar = type == kShort ? Get16(e + 8, mBig) : value;
        switch (which) {
            case Which::kIfd0:
                if (tag == kTagOrientation) {
                    // The position is kept even when the value is unusable, so that an edit can
                    // repair the entry in place and OrientationDiffers can report it.
                    mL->orientationPos = pos;
                    if (single && type == kShort && scalar >= 1 && scalar <= 8) {
                        mL->orientation = static_cast<int>(scalar);
                    }
                } else if (tag == kTagImageWidth) {
                    mL->imageWidthPos = pos;
                } else if (tag == kTagImageLength) {
                    mL->imageLengthPos = pos;
                } else if (tag == kTagExifIfd && pointer) {
                    mExifAt = value;
                } else if (tag == kTagGpsIfd && pointer) {
                    mGpsAt = value;
                }
                break;
            case Which::kExif:
                if (tag == kTagPixelX) {
                    mL->pixelXPos = pos;
                } else if (tag == kTagPixelY) {
                    mL->pixelYPos = pos;
                } else if (tag == kTagInteropIfd && pointer) {
                    mInteropAt = value;
                }
                break;
            case Which::kIfd1:
                if (tag == kTagOrientation) {
                    mL->thumbOrientationPos = pos;
                    if (single && type == kShort && scalar >= 1 && scalar <= 8) {
                        mL->thumbOrientation = static_cast<int>(scalar);
                    }
                } else if (tag == kTagJpegOffset && unsignedScalar) {
                    mL->thumbOffsetPos = pos;
                    mL->thumbOffset = scalar;
                } else if (tag == kTagJpegLength && unsignedScalar) {
                    mL->thumbLengthPos = pos;
                    mL->thumbLength = scalar;
                }
                break;
            default:
                break;
        }
    }

public:
    uint32_t mExifAt = 0, mGpsAt = 0, mInteropAt = 0;

private:
    const uint8_t* const mP;
    const uint32_t mN;
    const bool mBig;
    TiffLayout* const mL;
    uint32_t mSeen[kMaxIfds] = {};
    int mVisited = 0;
};

// Sets an unsigned count-1 value in an entry: as SHORT when the entry is a
// SHORT and the value fits (writing only the value's two bytes), else LONG.
void PatchUnsigned(uint8_t* entry, uint32_t v, bool big) {
    // A SHORT that must hold more than 0xFFFF, or an entry of another type, becomes a LONG in the
    // same 12 bytes, so the table never grows. For example 70000 turns a SHORT entry into a LONG,
    // while 4000 leaves it a SHORT.
    const uint16_t type = Get16(entry + 2, big);
    const uint32_t count = Get32(entry + 4, big);
    if (type == kShort && v <= 0xFFFF) {
        if (count != 1) {
            Put32(entry + 4, 1, big);
            entry[10] = entry[11] = 0;
        }
        Put16(entry + 8, static_cast<uint16_t>(v), big);
        return;
    }
    if (type != kLong) Put16(entry + 2, kLong, big);
    if (count != 1) Put32(entry + 4, 1, big);
    Put32(entry + 8, v, big);
}

// An entry as its 12 raw bytes, in the block's byte order. The tag is held apart as well, so that
// sorting and the fix-ups in Rewrite need not decode it.
struct RawEntry {
    uint16_t tag;
    bool added;  // made here, not copied from the block
    uint8_t bytes[kEntrySize];
};

RawEntry MakeEntry(uint16_t tag, uint16_t type, uint32_t value, bool big) {
    RawEntry e{tag, true, {}};
    Put16(e.bytes, tag, big);
    Put16(e.bytes + 2, type, big);
    Put32(e.bytes + 4, 1, big);
    if (type == kShort) {
        Put16(e.bytes + 8, static_cast<uint16_t>(value), big);
    } else {
        Put32(e.bytes + 8, value, big);
    }
    return e;
}

// The entries of a new IFD1 for a JPEG thumbnail: those of the old IFD1 that
// still describe it, with the values a JPEG IFD1 requires added when missing.
// The two pointer entries come last in this list, with their values unset.
std::vector<RawEntry> Ifd1Entries(const uint8_t* p, const TiffLayout& L, uint32_t* resolutionCount) {
    const bool big = L.bigEndian;
    std::vector<RawEntry> entries;
    bool hasX = false, hasY = false, hasUnit = false;
    if (L.ifd1.present) {
        for (uint32_t i = 0; i < L.ifd1.count; ++i) {
            // Entries are copied with their offsets unchanged. That works because the rewritten
            // block keeps the values they point to at the same place.
            const uint8_t* e = p + L.ifd1.offset + 2 + i * kEntrySize;
            const uint16_t tag = Get16(e, big);
            if (tag == kTagJpegOffset || tag == kTagJpegLength || tag == kTagCompression ||
                tag == kTagStripOffsets || tag == kTagStripByteCounts || tag == kTagRowsPerStrip) {
                continue;  // describe the old thumbnail's data
            }
            hasX |= tag == kTagXResolution;
            hasY |= tag == kTagYResolution;
            hasUnit |= tag == kTagResolutionUnit;
            RawEntry r{tag, false, {}};
            std::memcpy(r.bytes, e, kEntrySize);
            entries.push_back(r);
        }
    }
    entries.push_back(MakeEntry(kTagCompression, kShort, 6, big));  // JPEG
    *resolutionCount = (hasX ? 0 : 1) + (hasY ? 0 : 1);
    // Resolution values are filled in once their place is known.
    if (!hasX) entries.push_back(MakeEntry(kTagXResolution, kRational, 0, big));
    if (!hasY) entries.push_back(MakeEntry(kTagYResolution, kRational, 0, big));
    if (!hasUnit) entries.push_back(MakeEntry(kTagResolutionUnit, kShort, 2, big));  // inches
    entries.push_back(MakeEntry(kTagJpegOffset, kLong, 0, big));
    entries.push_back(MakeEntry(kTagJpegLength, kLong, 0, big));
    // Restores the ascending tag order TIFF asks for, since the added entries were pushed at the
    // end. Being stable, the sort leaves repeated tags in their old order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RawEntry& a, const RawEntry& b) { return a.tag < b.tag; });
    return entries;
}

// A block of n bytes, contents unset.
KaExifBlock* AllocBlock(uint32_t n) {
    if (n > kMaxTiffBytes) return nullptr;
    // Header and bytes share one allocation, so a single free releases both; a size of 0 still
    // gives a valid block.
    void* memory = std::malloc(sizeof(KaExifBlock) + n);
    if (memory == nullptr) return nullptr;
    KaExifBlock* block = static_cast<KaExifBlock*>(memory);
    block->magic = kLiveMagic;
    block->size = n;
    return block;
}

}  // namespace

KaExifBlock* NewBlock(const uint8_t* p, uint32_t n) {
    if (p == nullptr && n != 0) return nullptr;
    KaExifBlock* block = AllocBlock(n);
    if (block != nullptr && n != 0) std::memcpy(block->bytes(), p, n);
    return block;
}

void FreeBlock(KaExifBlock* block) {
    if (block == nullptr) return;
    block->magic = 0;  // a stale pointer given back later no longer looks live
    std::free(block);
}

bool IsLiveBlock(const KaExifBlock* block) {
    return block != nullptr && block->magic == kLiveMagic && block->size <= kMaxTiffBytes;
}

bool ParseTiff(const uint8_t* p, uint32_t n, TiffLayout* layout) {
    if (p == nullptr || layout == nullptr || n < 8) return false;
    // Works on a local layout and copies it out only on success, so the caller's layout is
    // untouched when the parse fails.
    TiffLayout L;
    if (p[0] == 'I' && p[1] == 'I' && p[2] == 0x2A && p[3] == 0) {
        L.bigEndian = false;
    } else if (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 0x2A) {
        L.bigEndian = true;
    } else {
        return false;
    }
    L.knownEnd = 8;
    Reader reader(p, n, &L);
    // IFD0 alone must have its next-IFD link inside the block, because Rewrite writes through
    // ifd0.nextPos without testing it for 0.
    if (!reader.Visit(Get32(p + 4, L.bigEndian), Which::kIfd0, true, &L.ifd0)) return false;
    if (reader.mExifAt != 0) reader.Visit(reader.mExifAt, Which::kExif, false, &L.exif);
    if (reader.mGpsAt != 0) reader.Visit(reader.mGpsAt, Which::kGps, false, &L.gps);
    // The offset comes from an entry of the Exif IFD, so this visit has to follow that one. A
    // sub-IFD that fails its checks just stays marked as not present.
    if (reader.mInteropAt != 0) reader.Visit(reader.mInteropAt, Which::kInterop, false, &L.interop);
    const uint32_t ifd1At = reader.NextOffset(L.ifd0);
    if (ifd1At != 0) reader.Visit(ifd1At, Which::kIfd1, false, &L.ifd1);
    // Further IFDs in the chain only matter for where known data ends.
    Ifd chained = L.ifd1;
    // Without an IFD1 the first offset is 0 and the loop does not run. Otherwise it ends at a zero
    // link, a table that fails its checks or the Reader's table limit.
    for (uint32_t at = reader.NextOffset(chained); at != 0; at = reader.NextOffset(chained)) {
        Ifd next;
        if (!reader.Visit(at, Which::kChained, false, &next)) break;
        chained = next;
    }
    // The thumbnail counts only when it lies wholly inside the block. If not, offset and length go
    // back to 0, but the two entry positions stay, so a replacement can still patch those entries.
    if (L.thumbOffsetPos != 0 && L.thumbLengthPos != 0 && L.thumbLength > 0 &&
        L.thumbOffset >= 8 && uint64_t{L.thumbOffset} + L.thumbLength <= n) {
        L.hasThumb = true;
    } else {
        L.thumbOffset = L.thumbLength = 0;
    }
    *layout = L;
    return true;
}

namespace {

// Sets an Orientation entry to one SHORT holding v.
void PatchOrientation(uint8_t* e, int v, bool big) {
    if (Get16(e + 2, big) != kShort || Get32(e + 4, big) != 1) {
        Put16(e + 2, kShort, big);
        Put32(e + 4, 1, big);
        e[10] = e[11] = 0;
    }
    Put16(e + 8, static_cast<uint16_t>(v), big);
}

// Where the parts of an edited block go, and its size.
struct Plan {
    bool replace = false;
    bool remove = false;
    bool addOrientation = false;
    bool patchThumbTags = false;
    bool newIfd1 = false;
    bool appendTables = false;
    uint32_t keep = 0;  // bytes copied from the old block
    const uint8_t* tailThumb = nullptr;
    uint32_t tailThumbLen = 0;
    std::vector<RawEntry> ifd1;
    uint32_t resolutionCount = 0;  // added X/YResolution entries, each with a value of its own
    uint64_t ifd0At = 0;
    uint64_t ifd1At = 0;
    uint64_t thumbAt = 0;
    uint64_t size = 0;
};

// Only computes: nothing is written here, and a layout taken from the same p and n is assumed.
// Order behind the kept bytes is new IFD0, new IFD1 with its resolution values, then the
// thumbnail; a part that is not needed takes no room.
Plan MakePlan(const uint8_t* p, uint32_t n, const TiffLayout& L, const Edit& edit) {
    Plan P;
    P.replace = edit.thumb == Edit::Thumb::kReplace;
    P.remove = edit.thumb == Edit::Thumb::kRemove;
    P.addOrientation = edit.orientation != 0 && !edit.orientationWherePresent && L.orientationPos == 0;
    P.patchThumbTags = P.replace && L.thumbOffsetPos != 0 && L.thumbLengthPos != 0;
    P.newIfd1 = P.replace && !P.patchThumbTags;
    P.appendTables = P.addOrientation || P.newIfd1;
    // Only a thumbnail behind everything else may be cut off and rewritten;
    // anything before it, known or not, keeps its offset.
    const bool thumbLast = L.hasThumb && L.thumbOffset >= L.knownEnd;

    // By default the whole old block is kept, and a thumbnail that is not last leaves its old
    // bytes in place while the new one goes behind them. Cutting at the thumbnail also drops
    // whatever followed it.
    P.keep = n;
    if (P.replace) {
        P.tailThumb = edit.pThumb;
        P.tailThumbLen = edit.nThumb;
        if (thumbLast) P.keep = L.thumbOffset;
    } else if (P.remove) {
        if (thumbLast) P.keep = L.thumbOffset;
    } else if (P.appendTables && thumbLast) {
        P.keep = L.thumbOffset;  // the tables go before it, the thumbnail moves behind them
        P.tailThumb = p + L.thumbOffset;
        P.tailThumbLen = L.thumbLength;
    }
    if (P.newIfd1) P.ifd1 = Ifd1Entries(p, L, &P.resolutionCount);

    uint64_t size = P.keep;
    // Kept bytes of 101 are rounded up to 102. With 3 entries in IFD0 and an added Orientation,
    // the new table takes 2 + 4 * 12 + 4 = 54 bytes, so IFD1 starts at 156. An IFD1 of six added
    // entries takes 2 + 72 + 4 + 16 = 94, which puts the thumbnail at 250.
    if (P.appendTables) size = (size + 1) & ~uint64_t{1};  // IFDs start on a word boundary
    P.ifd0At = size;
    if (P.addOrientation) size += 2 + (uint64_t{L.ifd0.count} + 1) * kEntrySize + 4;
    P.ifd1At = size;
    if (P.newIfd1) size += 2 + uint64_t{P.ifd1.size()} * kEntrySize + 4 + P.resolutionCount * 8;
    P.thumbAt = size;
    P.size = size + P.tailThumbLen;
    return P;
}

}  // namespace

int Rewrite(const uint8_t* p, uint32_t n, const Edit& edit, KaExifBlock** ppOut) {
    if (ppOut == nullptr) return KA_INVALID_PARAM;
    TiffLayout L;
    if (!ParseTiff(p, n, &L)) return KA_INVALID_PARAM;
    if (edit.orientation < 0 || edit.orientation > 8) return KA_INVALID_PARAM;
    if (edit.thumb == Edit::Thumb::kReplace && (edit.pThumb == nullptr || edit.nThumb == 0)) {
        return KA_INVALID_PARAM;
    }
    const bool big = L.bigEndian;
    Plan P = MakePlan(p, n, L, edit);
    // Tested in 64 bits before the narrowing below, and before anything is allocated.
    if (P.size > kMaxTiffBytes) return KA_INVALID_PARAM;

    KaExifBlock* out = AllocBlock(static_cast<uint32_t>(P.size));
    if (out == nullptr) return KA_OUT_OF_MEMORY;
    uint8_t* o = out->bytes();
    // Copied first, since the later steps patch this copy. Clearing the rest gives the padding
    // byte and unused value bytes a defined content.
    std::memcpy(o, p, P.keep);
    std::memset(o + P.keep, 0, static_cast<size_t>(P.size - P.keep));

    // Values patched where they stand; every position lies before `keep`.
    if (edit.orientation != 0) {
        if (L.orientationPos != 0) PatchOrientation(o + L.orientationPos, edit.orientation, big);
        if (L.thumbOrientationPos != 0) {
            PatchOrientation(o + L.thumbOrientationPos, edit.orientation, big);
        }
    }
    if (edit.setDimensions) {
        for (uint32_t pos : {L.imageWidthPos, L.pixelXPos}) {
            if (pos != 0) PatchUnsigned(o + pos, edit.width, big);
        }
        for (uint32_t pos : {L.imageLengthPos, L.pixelYPos}) {
            if (pos != 0) PatchUnsigned(o + pos, edit.height, big);
        }
    }
    if (P.patchThumbTags) {
        PatchUnsigned(o + L.thumbOffsetPos, static_cast<uint32_t>(P.thumbAt), big);
        PatchUnsigned(o + L.thumbLengthPos, P.tailThumbLen, big);
    } else if (P.tailThumb != nullptr && !P.replace) {
        PatchUnsigned(o + L.thumbOffsetPos, static_cast<uint32_t>(P.thumbAt), big);
    }
    // Cutting the link is what removes the thumbnail from the structure. The IFD1 table itself
    // stays in the block with nothing pointing to it, and so do the thumbnail's bytes unless they
    // were last.
    if (P.remove && L.ifd1.present) Put32(o + L.ifd0.nextPos, 0, big);
    // The link is set in the old IFD0, which must happen before that table is copied below, as the
    // copy takes its link from here.
    if (P.newIfd1) Put32(o + L.ifd0.nextPos, static_cast<uint32_t>(P.ifd1At), big);

    if (P.addOrientation) {
        // IFD0 cannot grow where it is: a copy with the new entry goes behind
        // the kept bytes, and the header points at it.
        uint8_t* t = o + P.ifd0At;
        Put16(t, static_cast<uint16_t>(L.ifd0.count + 1), big);
        uint8_t* w = t + 2;
        bool inserted = false;
        const RawEntry added = MakeEntry(kTagOrientation, kShort,
                                         static_cast<uint32_t>(edit.orientation), big);
        for (uint32_t i = 0; i < L.ifd0.count; ++i) {
            const uint8_t* e = o + L.ifd0.offset + 2 + i * kEntrySize;
            // Inserts before the first higher tag to keep the order: with tags 0x010F, 0x011A the
            // new 0x0112 goes between them. If no tag is higher, it is added after the loop.
            if (!inserted && Get16(e, big) > kTagOrientation) {
                std::memcpy(w, added.bytes, kEntrySize);
                w += kEntrySize;
                inserted = true;
            }
            std::memcpy(w, e, kEntrySize);
            w += kEntrySize;
        }
        if (!inserted) {
            std::memcpy(w, added.bytes, kEntrySize);
            w += kEntrySize;
        }
        std::memcpy(w, o + L.ifd0.nextPos, 4);
        Put32(o + 4, static_cast<uint32_t>(P.ifd0At), big);
    }
    if (P.newIfd1) {
        uint8_t* t = o + P.ifd1At;
        Put16(t, static_cast<uint16_t>(P.ifd1.size()), big);
        const uint64_t tableEnd = P.ifd1At + 2 + uint64_t{P.ifd1.size()} * kEntrySize;
        // Values of added resolutions follow the table; readers flag shared values.
        uint32_t valueAt = static_cast<uint32_t>(tableEnd + 4);
        uint8_t* w = t + 2;
        for (RawEntry& r : P.ifd1) {
            // The plan's entries were made before the thumbnail's place was known, so offset and
            // length are filled in just before the entry is written.
            if (r.tag == kTagJpegOffset) Put32(r.bytes + 8, static_cast<uint32_t>(P.thumbAt), big);
            if (r.tag == kTagJpegLength) Put32(r.bytes + 8, P.tailThumbLen, big);
            if (r.tag == kTagOrientation && edit.orientation != 0) {
                PatchOrientation(r.bytes, edit.orientation, big);  // copied before the patch
            }
            if (r.added && (r.tag == kTagXResolution || r.tag == kTagYResolution)) {
                Put32(r.bytes + 8, valueAt, big);
                // The default resolution is 72/1. Each added entry gets its own 8 bytes, which the
                // plan counted through resolutionCount; copied entries go on using their old
                // value.
                Put32(o + valueAt, 72, big);
                Put32(o + valueAt + 4, 1, big);
                valueAt += 8;
            }
            std::memcpy(w, r.bytes, kEntrySize);
            w += kEntrySize;
        }
        // Keeps a chain behind the old IFD1 reachable.
        Put32(w, L.ifd1.present && L.ifd1.nextPos != 0 ? Get32(p + L.ifd1.nextPos, big) : 0, big);
    }
    if (P.tailThumbLen != 0) std::memcpy(o + P.thumbAt, P.tailThumb, P.tailThumbLen);
    *ppOut = out;
    return KA_OK;
}

// Plans a replacement with a thumbnail of length 0, so the planned size is what everything else
// needs, including a new IFD1 where the block lacks the thumbnail tags. If that is 1000 bytes,
// 65527 - 1000 = 64527 remain.
uint32_t ThumbnailRoom(const uint8_t* p, uint32_t n) {
    TiffLayout L;
    if (!ParseTiff(p, n, &L)) return 0;
    Edit edit;
    edit.thumb = Edit::Thumb::kReplace;
    edit.pThumb = p;  // only its length counts, and that is 0 here
    const uint64_t rest = MakePlan(p, n, L, edit).size;
    return rest >= kMaxTiffBytes ? 0 : static_cast<uint32_t>(kMaxTiffBytes - rest);
}

bool OrientationDiffers(const TiffLayout& layout, int orientation) {
    // An absent tag never counts as a difference. A tag with an invalid value was parsed as 0, so
    // it differs from each orientation from 1 to 8.
    return (layout.orientationPos != 0 && layout.orientation != orientation) ||
           (layout.thumbOrientationPos != 0 && layout.thumbOrientation != orientation);
}

}  // namespace kaexif
