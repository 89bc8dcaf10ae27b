/*
 * Answers the EXIF tag calls from one process-wide script and keeps in it what the last call was
 * given. A call that takes image or TIFF bytes logs an event, copies those bytes, then returns the
 * scripted result. Data goes out as fresh malloc blocks, which raise a count that KaExifFree
 * lowers, so a test can check that the count is back at zero.
 */
#include "FakeExifTags.h"

#include <cstdlib>
#include <cstring>

#include "FakeJni.h"

namespace fakes {

FakeExifTagsScript& ExifTags() {
    static FakeExifTagsScript script;
    return script;
}

// The block count restarts at zero too, so blocks should be freed first: one freed after the reset
// takes the count to -1.
void ResetExifTags() { ExifTags() = FakeExifTagsScript(); }

}  // namespace fakes

namespace {

// At least one byte is allocated, so an empty scripted output still has its own block to free and
// count.
uint8_t* HandOut(const void* p, size_t n) {
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(n != 0 ? n : 1));
    if (n != 0) std::memcpy(copy, p, n);
    ++fakes::ExifTags().allocated;
    return copy;
}

// Replaces the bytes of the call before. A null pointer records as empty whatever n says.
void Record(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    fakes::ExifTags().input.assign(b, b + (p != nullptr ? n : 0));
}

}  // namespace

int KaExifFindTiff(const void* pJpeg, size_t n, uint32_t* pnOffset, uint32_t* pnLength) {
    auto& s = fakes::ExifTags();
    fakes::RecordEvent("tags:FindTiff " + std::to_string(n));
    Record(pJpeg, n);
    *pnOffset = s.tiffOffset;
    *pnLength = s.tiffLength;
    return s.result;
}

// The text goes out with its terminating NUL, so "abc" takes a 4-byte block. Empty text gives a
// null pointer and no block, while the return value stays the scripted result.
int KaExifGetTag(const void* pTiff, uint32_t n, const char* pName, char** ppText) {
    auto& s = fakes::ExifTags();
    fakes::RecordEvent("tags:GetTag " + std::string(pName));
    Record(pTiff, n);
    s.name = pName;
    *ppText = s.text.empty() ? nullptr : reinterpret_cast<char*>(HandOut(s.text.c_str(), s.text.size() + 1));
    return s.result;
}

int KaExifEditTags(const void* pTiff, uint32_t n, const KaExifTagEdit* pEdits, int nEdits,
                   uint8_t** ppOut, uint32_t* pnOut, int* pnFailed) {
    auto& s = fakes::ExifTags();
    fakes::RecordEvent("tags:EditTags " + std::to_string(nEdits));
    Record(pTiff, n);
    s.edits.clear();
    for (int i = 0; i < nEdits; ++i) {
        // A std::string cannot be built from null, and an empty string has to stay distinguishable
        // from it, hence the marker.
        s.edits.emplace_back(pEdits[i].pName, pEdits[i].pValue != nullptr ? pEdits[i].pValue : "\x01");
    }
    *pnFailed = s.failed;
    // On a scripted failure the failed index is already written, but the output pointer and length
    // are left as the caller had them.
    if (s.result != KA_EXIF_OK) return s.result;
    *ppOut = HandOut(s.out.data(), s.out.size());
    *pnOut = static_cast<uint32_t>(s.out.size());
    return KA_EXIF_OK;
}

int KaExifWriteJpeg(const void* pJpeg, size_t n, const void*, uint32_t nTiff, uint8_t** ppOut,
                    size_t* pnOut) {
    auto& s = fakes::ExifTags();
    fakes::RecordEvent("tags:WriteJpeg " + std::to_string(n) + " " + std::to_string(nTiff));
    Record(pJpeg, n);
    if (s.result != KA_EXIF_OK) return s.result;
    *ppOut = HandOut(s.out.data(), s.out.size());
    *pnOut = s.out.size();
    return KA_EXIF_OK;
}

// Answers from the same offset and length fields as KaExifFindTiff, so a test that uses both must
// script them between the calls.
int KaExifFindThumbnail(const void* pTiff, uint32_t n, uint32_t* pnOffset, uint32_t* pnLength) {
    auto& s = fakes::ExifTags();
    fakes::RecordEvent("tags:FindThumbnail " + std::to_string(n));
    Record(pTiff, n);
    *pnOffset = s.tiffOffset;
    *pnLength = s.tiffLength;
    return s.result;
}

int KaExifSetThumbnail(const void* pTiff, uint32_t n, const void*, uint32_t nJpeg, uint8_t** ppOut,
                       uint32_t* pnOut) {
    auto& s = fakes::ExifTags();
    fakes::RecordEvent("tags:SetThumbnail " + std::to_string(n) + " " + std::to_string(nJpeg));
    Record(pTiff, n);
    if (s.result != KA_EXIF_OK) return s.result;
    *ppOut = HandOut(s.out.data(), s.out.size());
    *pnOut = static_cast<uint32_t>(s.out.size());
    return KA_EXIF_OK;
}

void KaExifFree(void* p) {
    if (p != nullptr) --fakes::ExifTags().allocated;
    std::free(p);
}
