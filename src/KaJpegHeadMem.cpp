// The in-memory JPEG header object: the input is parsed and copied in the
// constructor; the EXIF block lives apart from the rest of the file, which is
// kept byte for byte and put back around the current block on regenerate.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "IKaJpegHead.h"
#include "KaExif.h"
#include "KaLimits.h"
#include "KaJpegSegments.h"

struct CKaJpegHeadMem::Impl {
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
    std::vector<KaExifBlock*> lentBlocks;
    std::vector<unsigned char*> lentThumbs;

    ~Impl() {
        std::free(file);
        kaexif::FreeBlock(current);
        for (KaExifBlock* b : lentBlocks) kaexif::FreeBlock(b);
        for (unsigned char* t : lentThumbs) std::free(t);
    }

    uint64_t WholeSize() const {
        if (current == nullptr) return fileLen;
        return uint64_t{fileLen} - (segEnd - segStart) + 4 + 6 + current->size;
    }

    // The current block becomes block (owned from now on), unless the whole
    // file would no longer fit a signed 32-bit size.
    int Commit(KaExifBlock* block) {
        if (mode == READ_WHOLE_FILE) {
            const uint64_t size = uint64_t{fileLen} - (segEnd - segStart) + 4 + 6 + block->size;
            if (size > INT_MAX) {
                kaexif::FreeBlock(block);
                return KA_INVALID_PARAM;
            }
        }
        kaexif::FreeBlock(current);
        current = block;
        return KA_OK;
    }

    // The memory budget bounds what the object holds: the file, and every
    // block or thumbnail lent out and not yet given back (each at most one
    // APP1 segment). One more lent now must stay within it.
    bool MayLend() const {
        const uint64_t held = uint64_t{fileLen} +
                              (lentBlocks.size() + lentThumbs.size() + 2) * kaexif::kMaxTiffBytes;
        return held <= static_cast<uint64_t>(KaGetLimits().nMemoryBudget);
    }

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
        if (n > static_cast<uint64_t>(KaGetLimits().nMemoryBudget)) {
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
    if (d->current == nullptr) {
        std::memcpy(out, d->file, d->fileLen);
        return KA_OK;
    }
    std::memcpy(out, d->file, d->segStart);
    out += d->segStart;
    const uint32_t segLength = 2 + 6 + d->current->size;  // at most 65,535
    const uint8_t app1[10] = {0xFF, 0xE1, static_cast<uint8_t>(segLength >> 8),
                              static_cast<uint8_t>(segLength), 'E', 'x', 'i', 'f', 0, 0};
    std::memcpy(out, app1, sizeof app1);
    out += sizeof app1;
    std::memcpy(out, d->current->bytes(), d->current->size);
    out += d->current->size;
    std::memcpy(out, d->file + d->segEnd, d->fileLen - d->segEnd);
    return KA_OK;
}

int CKaJpegHeadMem::SetOrientation(int nOrientation) {
    KA_CHECK_STATUS(m_pImpl);
    if (m_pImpl->current == nullptr) return KA_INVALID_FILE;
    if (nOrientation < 1 || nOrientation > 8) return KA_INVALID_PARAM;
    kaexif::Edit edit;
    edit.orientation = nOrientation;
    return m_pImpl->Edit(m_pImpl->current, edit);
}

int CKaJpegHeadMem::SetPixelDimensions(int nWidth, int nHeight) {
    KA_CHECK_STATUS(m_pImpl);
    if (m_pImpl->current == nullptr) return KA_INVALID_FILE;
    if (nWidth <= 0 || nHeight <= 0) return KA_INVALID_PARAM;
    kaexif::Edit edit;
    edit.setDimensions = true;
    edit.width = static_cast<uint32_t>(nWidth);
    edit.height = static_cast<uint32_t>(nHeight);
    return m_pImpl->Edit(m_pImpl->current, edit);
}
