// The in-memory JPEG header object: the input is parsed and copied in the
// constructor; the EXIF block lives apart from the rest of the file, which is
// kept byte for byte and put back around the current block on regenerate.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "IKaJpegHead.h"
#include "metadata/KaExif.h"
#include "KaLimits.h"
#include "metadata/KaJpegSegments.h"
#include "metadata/KaXmp.h"

struct KA_LOCAL CKaJpegHeadMem::Impl {
    // KA_OK, or what every operation answers (the input was no JPEG, the
    // read mode unknown, or the copy could not be made).
    int status = KA_INVALID_FILE;
    ReadMode_t mode = READ_WHOLE_FILE;
    // READ_WHOLE_FILE: the whole input; the bytes [segStart, segEnd) are
    // where the current EXIF APP1 goes (an insertion point when equal).
    uint8_t* file = nullptr;
    uint32_t fileLen = 0;
    uint32_t segStart = 0;
    uint32_t segEnd = 0;
    bool hasFrame = false;
    int width = 0;
    int height = 0;
    // Null until the file has a readable EXIF block or is given one; while
    // null, the file's own bytes at [segStart, segEnd) stay as they are.
    KaExifBlock* current = nullptr;
    // READ_WHOLE_FILE: the later EXIF APP1s and the XMP packet, which the
    // orientation edits keep in step with the current block. An XMP packet
    // is edited in place in file; a later EXIF block, once edited, is
    // written from its own copy.
    struct Extra {
        kajpeg::ExtraSegment segment;
        KaExifBlock* edited = nullptr;
    };
    std::vector<Extra> extras;
    bool extrasOverflow = false;
    std::vector<KaExifBlock*> lentBlocks;
    std::vector<unsigned char*> lentThumbs;

    ~Impl() {
        std::free(file);
        kaexif::FreeBlock(current);
        for (Extra& e : extras) kaexif::FreeBlock(e.edited);
        for (KaExifBlock* b : lentBlocks) kaexif::FreeBlock(b);
        for (unsigned char* t : lentThumbs) std::free(t);
    }

    // Bytes an edited block's APP1 takes in place of [start, end).
    static int64_t Growth(uint32_t start, uint32_t end, const KaExifBlock* block) {
        return block == nullptr ? 0 : int64_t{4} + 6 + block->size - (int64_t{end} - start);
    }

    // The size of the whole file with currentBlock as the current block.
    uint64_t WholeSizeWith(const KaExifBlock* currentBlock) const {
        int64_t size = int64_t{fileLen} + Growth(segStart, segEnd, currentBlock);
        for (const Extra& e : extras) size += Growth(e.segment.start, e.segment.end, e.edited);
        return static_cast<uint64_t>(size);
    }

    uint64_t WholeSize() const { return WholeSizeWith(current); }

    // The current block becomes block (owned from now on), unless the whole
    // file would no longer fit a signed 32-bit size.
    int Commit(KaExifBlock* block) {
        if (mode == READ_WHOLE_FILE && WholeSizeWith(block) > INT_MAX) {
            kaexif::FreeBlock(block);
            return KA_INVALID_PARAM;
        }
        kaexif::FreeBlock(current);
        current = block;
        return KA_OK;
    }

    // The TIFF bytes of a later EXIF block as they stand now.
    const uint8_t* ExtraTiff(const Extra& e, uint32_t* pn) const {
        if (e.edited != nullptr) {
            *pn = e.edited->size;
            return e.edited->bytes();
        }
        *pn = e.segment.bodyLength;
        return file + e.segment.bodyOffset;
    }

    // The memory budget bounds what the object holds: the file, and every
    // block or thumbnail lent out and not yet given back (each at most one
    // APP1 segment). One more lent now must stay within it.
    bool MayLend() const {
        const uint64_t held = uint64_t{fileLen} +
                              (lentBlocks.size() + lentThumbs.size() + 2) * kaexif::kMaxTiffBytes;
        return held <= static_cast<uint64_t>(KaGetLimits().nMemoryBudget);
    }

    struct Pending;
    // Edits the current block with forCurrent and every readable later EXIF
    // block with forLater.
    int EditAll(const kaexif::Edit& forCurrent, const kaexif::Edit& forLater);
    // Makes newCurrent the current block and each pending block its
    // segment's, owning them all from now on (or freeing them on failure).
    int CommitAll(KaExifBlock* newCurrent, std::vector<Pending>& pending);
    // Frees what a failed edit made and did not commit.
    static void Discard(std::vector<Pending>& pending, KaExifBlock* newCurrent);

    int Edit(const KaExifBlock* source, const kaexif::Edit& edit) {
        KaExifBlock* out = nullptr;
        const int rc = kaexif::Rewrite(source->bytes(), source->size, edit, &out);
        return rc == KA_OK ? Commit(out) : rc;
    }
};

namespace {

bool IsKnownMode(int mode) {
    return mode == IKaJpegHead::READ_WHOLE_FILE || mode == IKaJpegHead::READ_HEADERS_ONLY;
}

// Removes p from list; false when it is not there.
template <typename T>
bool TakeBack(std::vector<T*>& list, T* p) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == p) {
            list[i] = list.back();
            list.pop_back();
            return true;
        }
    }
    return false;
}

// Writes block as an "Exif\0\0" APP1 segment; returns the end of what it wrote.
uint8_t* WriteExifSegment(uint8_t* out, const KaExifBlock* block) {
    const uint32_t segLength = 2 + 6 + block->size;  // at most 65,535
    const uint8_t app1[10] = {0xFF, 0xE1, static_cast<uint8_t>(segLength >> 8),
                              static_cast<uint8_t>(segLength), 'E', 'x', 'i', 'f', 0, 0};
    std::memcpy(out, app1, sizeof app1);
    std::memcpy(out + sizeof app1, block->bytes(), block->size);
    return out + sizeof app1 + block->size;
}

}  // namespace

CKaJpegHeadMem::CKaJpegHeadMem(const void* pData, int nDataLen, ReadMode_t eMode)
    : m_pImpl(new (std::nothrow) Impl) {
    Impl* d = m_pImpl;
    if (d == nullptr) return;
    if (!IsKnownMode(eMode) || pData == nullptr || nDataLen < 0) {
        d->status = KA_INVALID_PARAM;
        return;
    }
    d->mode = eMode;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    const size_t n = static_cast<size_t>(nDataLen);
    kajpeg::JpegLayout layout;
    const kajpeg::Scope scope = eMode == READ_WHOLE_FILE ? kajpeg::Scope::kWholeFile
                                                         : kajpeg::Scope::kHeadersOnly;
    if (!kajpeg::ParseJpeg(p, n, scope, &layout)) {
        d->status = KA_INVALID_FILE;
        return;
    }
    d->hasFrame = layout.hasFrame;
    d->width = layout.width;
    d->height = layout.height;
    if (eMode == READ_WHOLE_FILE) {
        d->extrasOverflow = layout.extrasOverflow;
        for (const kajpeg::ExtraSegment& segment : layout.extras) {
            Impl::Extra e;
            e.segment = segment;
            d->extras.push_back(e);
        }
    }
    if (layout.hasExif) {
        d->segStart = layout.exifStart;
        d->segEnd = layout.exifEnd;
        kaexif::TiffLayout tiff;
        // A block the reader cannot use is no EXIF to hand out, but its
        // segment is still the one a new block replaces.
        if (kaexif::ParseTiff(p + layout.tiffOffset, layout.tiffLength, &tiff)) {
            d->current = kaexif::NewBlock(p + layout.tiffOffset, layout.tiffLength);
            if (d->current == nullptr) {
                d->status = KA_OUT_OF_MEMORY;
                return;
            }
        }
    } else {
        d->segStart = d->segEnd = layout.insertPos;
    }
    if (eMode == READ_WHOLE_FILE) {
        if (n > static_cast<uint64_t>(KaMaxInputBytes())) {
            d->status = KA_OUT_OF_MEMORY;
            return;
        }
        d->file = static_cast<uint8_t*>(std::malloc(n != 0 ? n : 1));
        if (d->file == nullptr) {
            d->status = KA_OUT_OF_MEMORY;
            return;
        }
        std::memcpy(d->file, p, n);
        d->fileLen = static_cast<uint32_t>(n);
    }
    d->status = KA_OK;
}

CKaJpegHeadMem::~CKaJpegHeadMem() { delete m_pImpl; }

// Every operation starts here: what an object that could not be built answers.
#define KA_CHECK_STATUS(d)                           \
    do {                                             \
        if ((d) == nullptr) return KA_OUT_OF_MEMORY; \
        if ((d)->status != KA_OK) return (d)->status; \
    } while (0)

int CKaJpegHeadMem::GetImageSize(int* pnWidth, int* pnHeight) {
    KA_CHECK_STATUS(m_pImpl);
    if (pnWidth == nullptr || pnHeight == nullptr) return KA_INVALID_PARAM;
    if (!m_pImpl->hasFrame) return KA_INVALID_FILE;
    *pnWidth = m_pImpl->width;
    *pnHeight = m_pImpl->height;
    return KA_OK;
}

int CKaJpegHeadMem::GetExif(KaExifBlock** ppExif) {
    KA_CHECK_STATUS(m_pImpl);
    if (ppExif == nullptr) return KA_INVALID_PARAM;
    Impl* d = m_pImpl;
    if (d->current == nullptr) {
        *ppExif = nullptr;
        return KA_NOT_EXECUTE;
    }
    if (!d->MayLend()) return KA_OUT_OF_MEMORY;
    KaExifBlock* copy = kaexif::NewBlock(d->current->bytes(), d->current->size);
    if (copy == nullptr) return KA_OUT_OF_MEMORY;
    d->lentBlocks.push_back(copy);
    *ppExif = copy;
    return KA_OK;
}

int CKaJpegHeadMem::ReleaseExif(KaExifBlock** ppExif) {
    if (ppExif == nullptr) return KA_INVALID_PARAM;
    if (*ppExif == nullptr) return KA_OK;
    if (m_pImpl == nullptr || !TakeBack(m_pImpl->lentBlocks, *ppExif)) return KA_INVALID_PARAM;
    kaexif::FreeBlock(*ppExif);
    *ppExif = nullptr;
    return KA_OK;
}

int CKaJpegHeadMem::ReplaceExif(const KaExifBlock* pExif) {
    KA_CHECK_STATUS(m_pImpl);
    if (!kaexif::IsLiveBlock(pExif)) return KA_INVALID_PARAM;
    kaexif::TiffLayout tiff;
    if (!kaexif::ParseTiff(pExif->bytes(), pExif->size, &tiff)) return KA_INVALID_PARAM;
    KaExifBlock* copy = kaexif::NewBlock(pExif->bytes(), pExif->size);
    if (copy == nullptr) return KA_OUT_OF_MEMORY;
    return m_pImpl->Commit(copy);
}

int CKaJpegHeadMem::ReplaceExifThumbnail(const KaExifBlock* pExif, const void* pThumb,
                                         int nThumbLen) {
    KA_CHECK_STATUS(m_pImpl);
    if (!kaexif::IsLiveBlock(pExif) || pThumb == nullptr || nThumbLen <= 0) {
        return KA_INVALID_PARAM;
    }
    if (static_cast<uint32_t>(nThumbLen) > kaexif::kMaxTiffBytes) return KA_INVALID_PARAM;
    const uint8_t* thumb = static_cast<const uint8_t*>(pThumb);
    kajpeg::JpegLayout layout;
    if (!kajpeg::ParseJpeg(thumb, static_cast<size_t>(nThumbLen), kajpeg::Scope::kWholeFile,
                           &layout)) {
        return KA_INVALID_PARAM;
    }
    kaexif::Edit edit;
    edit.thumb = kaexif::Edit::Thumb::kReplace;
    edit.pThumb = thumb;
    edit.nThumb = static_cast<uint32_t>(nThumbLen);
    return m_pImpl->Edit(pExif, edit);
}

int CKaJpegHeadMem::RemoveExifThumbnail(const KaExifBlock* pExif) {
    KA_CHECK_STATUS(m_pImpl);
    if (!kaexif::IsLiveBlock(pExif)) return KA_INVALID_PARAM;
    kaexif::Edit edit;
    edit.thumb = kaexif::Edit::Thumb::kRemove;
    return m_pImpl->Edit(pExif, edit);
}

int CKaJpegHeadMem::GetOrientation(int* pnOrientation) {
    KA_CHECK_STATUS(m_pImpl);
    if (pnOrientation == nullptr) return KA_INVALID_PARAM;
    const KaExifBlock* cur = m_pImpl->current;
    kaexif::TiffLayout tiff;
    if (cur == nullptr || !kaexif::ParseTiff(cur->bytes(), cur->size, &tiff) ||
        tiff.orientation == 0) {
        return KA_INVALID_FILE;
    }
    *pnOrientation = tiff.orientation;
    return KA_OK;
}

int CKaJpegHeadMem::GetExifThumbnail(unsigned char** ppThumb, int* pnThumbLen) {
    KA_CHECK_STATUS(m_pImpl);
    if (ppThumb == nullptr || pnThumbLen == nullptr) return KA_INVALID_PARAM;
    const KaExifBlock* cur = m_pImpl->current;
    kaexif::TiffLayout tiff;
    if (cur == nullptr || !kaexif::ParseTiff(cur->bytes(), cur->size, &tiff) || !tiff.hasThumb) {
        return KA_NOT_EXECUTE;
    }
    if (!m_pImpl->MayLend()) return KA_OUT_OF_MEMORY;
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(tiff.thumbLength));
    if (copy == nullptr) return KA_OUT_OF_MEMORY;
    std::memcpy(copy, cur->bytes() + tiff.thumbOffset, tiff.thumbLength);
    m_pImpl->lentThumbs.push_back(copy);
    *ppThumb = copy;
    *pnThumbLen = static_cast<int>(tiff.thumbLength);
    return KA_OK;
}

int CKaJpegHeadMem::ReleaseExifThumbnail(unsigned char** ppThumb) {
    if (ppThumb == nullptr) return KA_INVALID_PARAM;
    if (*ppThumb == nullptr) return KA_OK;
    if (m_pImpl == nullptr || !TakeBack(m_pImpl->lentThumbs, *ppThumb)) return KA_INVALID_PARAM;
    std::free(*ppThumb);
    *ppThumb = nullptr;
    return KA_OK;
}

int CKaJpegHeadMem::GetWholeFileSize(int* pnSize) {
    KA_CHECK_STATUS(m_pImpl);
    if (pnSize == nullptr) return KA_INVALID_PARAM;
    if (m_pImpl->mode != READ_WHOLE_FILE) return KA_NOT_EXECUTE;
    *pnSize = static_cast<int>(m_pImpl->WholeSize());  // Commit keeps it within int
    return KA_OK;
}

int CKaJpegHeadMem::GenerateWholeFile(void* pBuffer, int nLength) {
    KA_CHECK_STATUS(m_pImpl);
    const Impl* d = m_pImpl;
    if (d->mode != READ_WHOLE_FILE) return KA_NOT_EXECUTE;
    if (pBuffer == nullptr || nLength < 0 || static_cast<uint64_t>(nLength) < d->WholeSize()) {
        return KA_INVALID_PARAM;
    }
    uint8_t* out = static_cast<uint8_t*>(pBuffer);
    // The file's bytes, with each block that stands for a segment written in
    // its place; the segments lie in file order.
    uint32_t from = 0;
    auto put = [&](uint32_t start, uint32_t end, const KaExifBlock* block) {
        if (block == nullptr) return;
        std::memcpy(out, d->file + from, start - from);
        out += start - from;
        out = WriteExifSegment(out, block);
        from = end;
    };
    put(d->segStart, d->segEnd, d->current);
    for (const Impl::Extra& e : d->extras) put(e.segment.start, e.segment.end, e.edited);
    std::memcpy(out, d->file + from, d->fileLen - from);
    return KA_OK;
}

// The orientation edits below keep every EXIF block and the XMP packet in
// step: the current block is edited as asked, later EXIF blocks and the XMP
// packet where they carry the same tags. Each first makes every new block,
// then commits them all, so a failure changes nothing.

// A later EXIF block with its new bytes, waiting to be committed.
struct CKaJpegHeadMem::Impl::Pending {
    size_t at;
    KaExifBlock* block;
};

void CKaJpegHeadMem::Impl::Discard(std::vector<Pending>& pending, KaExifBlock* newCurrent) {
    for (Pending& p : pending) kaexif::FreeBlock(p.block);
    kaexif::FreeBlock(newCurrent);
}

int CKaJpegHeadMem::Impl::EditAll(const kaexif::Edit& forCurrent, const kaexif::Edit& forLater) {
    if (current == nullptr) return KA_INVALID_FILE;
    if (extrasOverflow) return KA_NOT_EXECUTE;  // some block could not be kept in step
    KaExifBlock* newCurrent = nullptr;
    int rc = kaexif::Rewrite(current->bytes(), current->size, forCurrent, &newCurrent);
    if (rc != KA_OK) return rc;
    std::vector<Pending> pending;
    for (size_t i = 0; i < extras.size(); ++i) {
        if (extras[i].segment.kind != kajpeg::ExtraSegment::Kind::kExif) continue;
        uint32_t n = 0;
        const uint8_t* tiff = ExtraTiff(extras[i], &n);
        kaexif::TiffLayout layout;
        if (!kaexif::ParseTiff(tiff, n, &layout)) continue;  // unreadable: no tag to disagree
        KaExifBlock* block = nullptr;
        rc = kaexif::Rewrite(tiff, n, forLater, &block);
        if (rc != KA_OK) {
            Discard(pending, newCurrent);
            return rc;
        }
        pending.push_back({i, block});
    }
    return CommitAll(newCurrent, pending);
}

int CKaJpegHeadMem::Impl::CommitAll(KaExifBlock* newCurrent, std::vector<Pending>& pending) {
    if (mode == READ_WHOLE_FILE) {
        int64_t size = static_cast<int64_t>(WholeSizeWith(newCurrent));
        for (const Pending& p : pending) {
            const kajpeg::ExtraSegment& s = extras[p.at].segment;
            size += Growth(s.start, s.end, p.block) - Growth(s.start, s.end, extras[p.at].edited);
        }
        if (size > INT_MAX) {
            Discard(pending, newCurrent);
            return KA_INVALID_PARAM;
        }
    }
    kaexif::FreeBlock(current);
    current = newCurrent;
    for (const Pending& p : pending) {
        kaexif::FreeBlock(extras[p.at].edited);
        extras[p.at].edited = p.block;
    }
    return KA_OK;
}

int CKaJpegHeadMem::SetOrientation(int nOrientation) {
    KA_CHECK_STATUS(m_pImpl);
    Impl* d = m_pImpl;
    if (d->current == nullptr) return KA_INVALID_FILE;
    if (nOrientation < 1 || nOrientation > 8) return KA_INVALID_PARAM;
    kaexif::Edit edit;
    edit.orientation = nOrientation;
    kaexif::Edit later = edit;
    later.orientationWherePresent = true;
    const int rc = d->EditAll(edit, later);
    if (rc != KA_OK) return rc;
    for (const Impl::Extra& e : d->extras) {
        if (e.segment.kind == kajpeg::ExtraSegment::Kind::kXmp) {
            kaxmp::SetOrientation(d->file + e.segment.bodyOffset, e.segment.bodyLength, nOrientation);
        }
    }
    return KA_OK;
}

int CKaJpegHeadMem::SetPixelDimensions(int nWidth, int nHeight) {
    KA_CHECK_STATUS(m_pImpl);
    if (m_pImpl->current == nullptr) return KA_INVALID_FILE;
    if (nWidth <= 0 || nHeight <= 0) return KA_INVALID_PARAM;
    kaexif::Edit edit;
    edit.setDimensions = true;
    edit.width = static_cast<uint32_t>(nWidth);
    edit.height = static_cast<uint32_t>(nHeight);
    return m_pImpl->EditAll(edit, edit);
}

bool CKaJpegHeadMem::OrientationDiffers(int nOrientation) const {
    const Impl* d = m_pImpl;
    if (d == nullptr || d->status != KA_OK) return false;
    kaexif::TiffLayout layout;
    if (d->current != nullptr && kaexif::ParseTiff(d->current->bytes(), d->current->size, &layout) &&
        kaexif::OrientationDiffers(layout, nOrientation)) {
        return true;
    }
    for (const Impl::Extra& e : d->extras) {
        if (e.segment.kind == kajpeg::ExtraSegment::Kind::kXmp) {
            if (kaxmp::OrientationDiffers(d->file + e.segment.bodyOffset, e.segment.bodyLength,
                                          nOrientation)) {
                return true;
            }
            continue;
        }
        uint32_t n = 0;
        const uint8_t* tiff = d->ExtraTiff(e, &n);
        if (kaexif::ParseTiff(tiff, n, &layout) && kaexif::OrientationDiffers(layout, nOrientation)) {
            return true;
        }
    }
    return false;
}

namespace {

// The thumbnail of the n TIFF bytes at tiff replaced by what turner makes of
// it, or removed; null in *ppOut when the block has no thumbnail.
int TurnedThumbnail(const uint8_t* tiff, uint32_t n, CKaJpegHeadMem::ThumbnailTurner* turner,
                    KaExifBlock** ppOut) {
    *ppOut = nullptr;
    kaexif::TiffLayout layout;
    if (!kaexif::ParseTiff(tiff, n, &layout) || !layout.hasThumb) return KA_OK;
    const uint32_t room = kaexif::ThumbnailRoom(tiff, n);
    kaexif::Edit edit;
    edit.thumb = kaexif::Edit::Thumb::kRemove;
    uint8_t* turned = room != 0 ? static_cast<uint8_t*>(std::malloc(room)) : nullptr;
    if (turned != nullptr) {
        int length = 0;
        const int rc = turner->Turn(tiff + layout.thumbOffset, static_cast<int>(layout.thumbLength),
                                    turned, static_cast<int>(room), &length);
        kajpeg::JpegLayout check;
        if (rc == KA_OK && length > 0 && static_cast<uint32_t>(length) <= room &&
            kajpeg::ParseJpeg(turned, static_cast<size_t>(length), kajpeg::Scope::kWholeFile,
                              &check)) {
            edit.thumb = kaexif::Edit::Thumb::kReplace;
            edit.pThumb = turned;
            edit.nThumb = static_cast<uint32_t>(length);
        }
    } else if (room != 0) {
        return KA_OUT_OF_MEMORY;
    }
    const int rc = kaexif::Rewrite(tiff, n, edit, ppOut);
    std::free(turned);
    return rc;
}

}  // namespace

int CKaJpegHeadMem::TurnExifThumbnails(ThumbnailTurner* pTurner) {
    KA_CHECK_STATUS(m_pImpl);
    Impl* d = m_pImpl;
    if (pTurner == nullptr) return KA_INVALID_PARAM;
    if (d->current == nullptr) return KA_INVALID_FILE;
    if (d->extrasOverflow) return KA_NOT_EXECUTE;
    KaExifBlock* newCurrent = nullptr;
    int rc = TurnedThumbnail(d->current->bytes(), d->current->size, pTurner, &newCurrent);
    if (rc != KA_OK) return rc;
    if (newCurrent == nullptr) {
        newCurrent = kaexif::NewBlock(d->current->bytes(), d->current->size);
        if (newCurrent == nullptr) return KA_OUT_OF_MEMORY;
    }
    std::vector<Impl::Pending> pending;
    for (size_t i = 0; i < d->extras.size(); ++i) {
        if (d->extras[i].segment.kind != kajpeg::ExtraSegment::Kind::kExif) continue;
        uint32_t n = 0;
        const uint8_t* tiff = d->ExtraTiff(d->extras[i], &n);
        KaExifBlock* block = nullptr;
        rc = TurnedThumbnail(tiff, n, pTurner, &block);
        if (rc != KA_OK) {
            Impl::Discard(pending, newCurrent);
            return rc;
        }
        if (block != nullptr) pending.push_back({i, block});
    }
    return d->CommitAll(newCurrent, pending);
}
