// The header object on arbitrary bytes: parse in both read modes, every EXIF
// operation (take out, give back, replace, thumbnail in and out, remove,
// orientation and pixel-size edits), and regeneration. A regenerated file
// must parse again to the same image size and regenerate to the same bytes,
// and an EXIF block parsed here must be accepted by a clean second file.
#include <cstring>
#include <new>

#include "FuzzFixtures.h"
#include "FuzzInput.h"
#include "IKaJpegHead.h"

namespace {

// The whole file as the object would write it, or an empty buffer.
struct WholeFile {
    int rc = KA_NOT_EXECUTE;
    int size = 0;
    uint8_t* bytes = nullptr;
    ~WholeFile() { delete[] bytes; }
};

void Generate(IKaJpegHead* head, WholeFile* out) {
    int size = 0;
    out->rc = head->GetWholeFileSize(&size);
    FUZZ_CHECK_CODE(out->rc);
    if (out->rc != KA_OK) return;
    FUZZ_CHECK(size > 0);
    ExactBuffer buf(static_cast<size_t>(size));
    FUZZ_CHECK(head->GenerateWholeFile(buf.Get(), size) == KA_OK);
    // One byte short writes nothing.
    ExactBuffer shortBuf(static_cast<size_t>(size - 1));
    FUZZ_CHECK(head->GenerateWholeFile(shortBuf.Get(), size - 1) == KA_INVALID_PARAM);
    out->size = size;
    out->bytes = new uint8_t[size];
    std::memcpy(out->bytes, buf.Get(), static_cast<size_t>(size));
}

// A regenerated file is a file the object itself reads back unchanged.
void CheckRegenerated(IKaJpegHead* head) {
    WholeFile first;
    Generate(head, &first);
    if (first.rc != KA_OK) return;
    int w = 0, h = 0;
    const int src = head->GetImageSize(&w, &h);

    CKaJpegHeadMem again(first.bytes, first.size, IKaJpegHead::READ_WHOLE_FILE);
    int w2 = 0, h2 = 0;
    FUZZ_CHECK(again.GetImageSize(&w2, &h2) == src);
    if (src == KA_OK) FUZZ_CHECK(w2 == w && h2 == h);
    WholeFile second;
    Generate(&again, &second);
    FUZZ_CHECK(second.rc == KA_OK && second.size == first.size);
    FUZZ_CHECK(std::memcmp(first.bytes, second.bytes, static_cast<size_t>(first.size)) == 0);
}

void ThumbnailOut(IKaJpegHead* head) {
    unsigned char* thumb = nullptr;
    int len = 0;
    FUZZ_CHECK_CODE(head->GetExifThumbnail(&thumb, &len));
    if (thumb != nullptr) {
        FUZZ_CHECK(len > 0);
        // Touch every byte handed out, so a short buffer shows.
        ExactBuffer copy(thumb, static_cast<size_t>(len));
        (void)copy;
    }
    FUZZ_CHECK_CODE(head->ReleaseExifThumbnail(&thumb));
    FUZZ_CHECK(thumb == nullptr);
}

// Hands each thumbnail's own bytes back, as a lossless turn of a whole one
// might, or fails; a claim beyond the room must be refused.
class EchoTurner final : public CKaJpegHeadMem::ThumbnailTurner {
public:
    explicit EchoTurner(uint32_t mode) : mMode(mode) {}
    int Turn(const unsigned char* pThumb, int nThumbLen, unsigned char* pOut, int nRoom,
             int* pnOutLen) override {
        FUZZ_CHECK(pThumb != nullptr && nThumbLen > 0 && nRoom > 0);
        if (mMode == 1) return KA_NOT_EXECUTE;
        const int n = nThumbLen < nRoom ? nThumbLen : nRoom;
        std::memcpy(pOut, pThumb, static_cast<size_t>(n));
        *pnOutLen = mMode == 2 ? nRoom + 1 : n;
        return KA_OK;
    }

private:
    uint32_t mMode;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzInput in(input, size);
    const uint32_t choices = in.Take(1);
    const int orientation = static_cast<int>(in.TakeInRange(0, 9));
    const int pw = static_cast<int>(in.Take(2));
    const int ph = static_cast<int>(in.Take(2));
    ExactBuffer bytes(in.Data(), in.Size());
    const int n = in.Size();

    // Headers only: what it can do matches the whole-file object, the rest is refused.
    {
        CKaJpegHeadMem headers(bytes.Get(), n, IKaJpegHead::READ_HEADERS_ONLY);
        int size = -1;
        const int rc = headers.GetWholeFileSize(&size);
        FUZZ_CHECK(rc == KA_NOT_EXECUTE || rc == KA_INVALID_FILE);
        ExactBuffer buf(16);
        FUZZ_CHECK(headers.GenerateWholeFile(buf.Get(), 16) != KA_OK);
        ThumbnailOut(&headers);
    }

    CKaJpegHeadMem* head = new (std::nothrow) CKaJpegHeadMem(bytes.Get(), n,
                                                             IKaJpegHead::READ_WHOLE_FILE);
    FUZZ_CHECK(head != nullptr);
    int w = 0, h = 0;
    FUZZ_CHECK_CODE(head->GetImageSize(&w, &h));
    int o = 0;
    const int orc = head->GetOrientation(&o);
    FUZZ_CHECK_CODE(orc);
    if (orc == KA_OK) FUZZ_CHECK(o >= 1 && o <= 8);
    ThumbnailOut(head);
    CheckRegenerated(head);

    KaExifBlock* exif = nullptr;
    FUZZ_CHECK_CODE(head->GetExif(&exif));
    if (exif != nullptr) {
        // A second file, valid and without EXIF, takes the parsed block.
        CKaJpegHeadMem clean(kTinyJpeg, kTinyJpegLen, IKaJpegHead::READ_WHOLE_FILE);
        FUZZ_CHECK_CODE(clean.ReplaceExif(exif));
        CheckRegenerated(&clean);
        FUZZ_CHECK_CODE(clean.ReplaceExifThumbnail(exif, kThumbJpeg, kThumbJpegLen));
        ThumbnailOut(&clean);
        CheckRegenerated(&clean);

        FUZZ_CHECK_CODE(head->ReplaceExif(exif));
        if (choices & 1) FUZZ_CHECK_CODE(head->SetOrientation(orientation));
        if (choices & 2) FUZZ_CHECK_CODE(head->SetPixelDimensions(pw, ph));
        if (choices & 4) {
            FUZZ_CHECK_CODE(head->ReplaceExifThumbnail(exif, kThumbJpeg, kThumbJpegLen));
            ThumbnailOut(head);
        }
        if (choices & 8) FUZZ_CHECK_CODE(head->RemoveExifThumbnail(exif));
        if (choices & 16) {
            EchoTurner turner((choices >> 5) % 3);
            FUZZ_CHECK_CODE(head->TurnExifThumbnails(&turner));
            ThumbnailOut(head);
        }
        // The block handed out stays valid across edits of its owner.
        KaExifBlock* second = nullptr;
        FUZZ_CHECK_CODE(head->GetExif(&second));
        FUZZ_CHECK_CODE(head->ReplaceExif(exif));
        FUZZ_CHECK_CODE(head->ReleaseExif(&second));
        FUZZ_CHECK(second == nullptr);
        CheckRegenerated(head);
        FUZZ_CHECK_CODE(head->ReleaseExif(&exif));
        FUZZ_CHECK(exif == nullptr);
    } else {
        FUZZ_CHECK_CODE(head->ReplaceExif(nullptr));
        FUZZ_CHECK_CODE(head->RemoveExifThumbnail(nullptr));
        FUZZ_CHECK_CODE(head->ReplaceExifThumbnail(nullptr, kThumbJpeg, kThumbJpegLen));
    }
    // Blocks still out when the object goes are the object's to free.
    if (choices & 16) FUZZ_CHECK_CODE(head->GetExif(&exif));
    delete head;
    return 0;
}
