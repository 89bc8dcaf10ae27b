// Runs every operation of the image library, on good and on damaged input,
// many times over, for a leak checker to watch (valgrind memcheck on the
// plain builds, LeakSanitizer on the sanitizer build). A wrong result on good
// input fails the run too, so the paths soaked are the real ones.
//
// usage: soak <data folder> <scratch folder> [rounds]
// Exit status: 0 all soaked; 1 a result was wrong; 2 bad usage or data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CKaImgTransformer.h"
#include "CKaJPEGImgTransformer.h"
#include "IKaImgDecoder.h"
#include "IKaImgEncoder.h"
#include "IKaJpegHead.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Drives the decoder, encoder, transformers and header editor in loops that create and destroy
// their objects each round, so a block lost once is lost many times. main loads the pictures into
// one Inputs that the Soak functions share read-only; they do not depend on each other's order.
// Calls with a known outcome go through SOAK_EXPECT, which adds to this counter and lets the run
// go on, and main turns the total into the exit status. Cut-off input is mostly run without a
// check, for its cleanup alone.
int g_failures = 0;

// The condition is often the library call itself, so it has to be evaluated in every build, unlike
// assert. The first 20 failures are printed and later ones only counted, which keeps a fault that
// repeats each round from flooding the output. The do/while makes the macro a single statement.
#define SOAK_EXPECT(cond)                                                               \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            if (g_failures++ < 20) std::fprintf(stderr, "soak: %s:%d: expected %s\n",    \
                                                __FILE__, __LINE__, #cond);             \
        }                                                                               \
    } while (0)

// A file that cannot be opened ends the run with status 2, which keeps missing data apart from a
// wrong result.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "soak: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// n must not exceed the size of b, since the end iterator is formed without a check.
Bytes Truncated(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// A fixed seed gives the same bytes on every run, so a failure can be repeated. The arithmetic is
// unsigned and may wrap. n must be at least 2 for the marker written at the start.
Bytes Garbage(size_t n) {
    Bytes b(n);
    uint32_t x = 12345;
    for (auto& c : b) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
    b[0] = 0xFF;
    b[1] = 0xD8;  // looks like a JPEG for two bytes
    return b;
}

// main fills the three pictures from files, while garbage fills itself on construction.
struct Inputs {
    Bytes exifJpeg;   // with EXIF and a thumbnail
    Bytes plainJpeg;  // no EXIF
    Bytes thumb;
    Bytes garbage = Garbage(3000);
};

// One decoder serves a whole round, so calls also run on an object whose previous call failed.
void SoakDecoder(const Inputs& in, int rounds) {
    const Bytes half = Truncated(in.plainJpeg, in.plainJpeg.size() / 2);
    // Needs a picture of at least 200 bytes.
    const Bytes headerOnly = Truncated(in.plainJpeg, 200);
    for (int r = 0; r < rounds; ++r) {
        IKaImgDecoder* dec = nullptr;
        IKaImgDecoder::Create(&dec);
        ImageHeadInfo head = {0, 0};
        SOAK_EXPECT(dec->DecodeBufferHead(in.plainJpeg.data(), int(in.plainJpeg.size()), &head) == KA_OK);
        // Both buffers are sized for plainJpeg, and every later decode in the round has to fit
        // them.
        Bytes rgba(size_t(head.nWidth) * head.nHeight * 4);
        Bytes rgb(size_t(head.nWidth) * head.nHeight * 3);
        SOAK_EXPECT(dec->DecodeBuffer(in.plainJpeg.data(), int(in.plainJpeg.size()), KA_CLR_RGBA8888,
                                      rgba.data()) == KA_OK);
        // A smaller image, into the same (larger) buffer.
        SOAK_EXPECT(dec->DecodeBuffer(in.exifJpeg.data(), int(in.exifJpeg.size()), KA_CLR_RGB888,
                                      rgb.data()) == KA_OK);
        // RGB888 rows written at a four-byte-per-pixel stride: a row of 100 pixels fills 300 of
        // its 400 bytes, so the RGBA buffer is large enough.
        SOAK_EXPECT(dec->DecodeBufferToStride(in.plainJpeg.data(), int(in.plainJpeg.size()),
                                              KA_CLR_RGB888, rgba.data(), head.nWidth * 4) == KA_OK);
        int sw = 0, sh = 0, e = 0;
        // Has to come before the scaled decode, which is handed the sw, sh and e obtained here.
        SOAK_EXPECT(dec->GetDecodeScaleDownHead(head.nWidth, head.nHeight, KA_CLR_RGBA8888, &sw, &sh,
                                                &e) == KA_OK);
        SOAK_EXPECT(dec->DecodeImageScaleDown(in.plainJpeg.data(), int(in.plainJpeg.size()),
                                              KA_CLR_RGBA8888, &sw, &sh, rgba.data(), &e) == KA_OK);
        // Damaged input: every failure path must free what the success path frees.
        dec->DecodeBuffer(half.data(), int(half.size()), KA_CLR_RGBA8888, rgba.data());
        // The results of the two cut-off decodes are not checked, so the soak does not settle
        // whether a truncated JPEG counts as an error.
        dec->DecodeBuffer(headerOnly.data(), int(headerOnly.size()), KA_CLR_RGB888, rgb.data());
        SOAK_EXPECT(dec->DecodeBufferHead(in.garbage.data(), int(in.garbage.size()), &head) != KA_OK);
        SOAK_EXPECT(dec->DecodeBuffer(in.garbage.data(), int(in.garbage.size()), KA_CLR_RGBA8888,
                                      rgba.data()) != KA_OK);
        SOAK_EXPECT(dec->DecodeImageScaleDown(in.garbage.data(), int(in.garbage.size()),
                                              KA_CLR_RGBA8888, &sw, &sh, rgba.data(), &e) != KA_OK);
        // The garbage starts with the two JPEG bytes, so this also shows that they alone are not
        // enough to be recognised.
        SOAK_EXPECT(!IKaImgDecoder::IsJpegBuffer(in.garbage.data(), int(in.garbage.size())));
        SOAK_EXPECT(IKaImgDecoder::IsJpegBuffer(in.exifJpeg.data(), int(in.exifJpeg.size())));
        IKaImgDecoder::Destroy(&dec);
    }
}

// Alternates encodes that succeed with ones that must be refused, on a new encoder each round.
void SoakEncoder(const Inputs& in, const std::string& scratch, int rounds) {
    IKaImgEncoder* enc = nullptr;
    const int w = 61, h = 37;  // odd sides: partial MCUs and odd chroma
    Bytes rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
    // For 61x37 the chroma is 31x19, so a frame takes 2257 + 1178 = 3435 bytes.
    const int64_t nv21Size = KaNV21FrameSize(w, h);
    Bytes nv21(size_t(nv21Size), 0x80);
    const std::string good = scratch + "/soak.jpg";
    const std::string missingDir = scratch + "/no/such/folder/soak.jpg";
    (void)in;
    for (int r = 0; r < rounds; ++r) {
        IKaImgEncoder::Create(&enc);
        EncodedData* rec = nullptr;
        SOAK_EXPECT(enc->EncodeBuffer(rgb.data(), int(rgb.size()), KA_CLR_RGB888, w, h, 85, &rec) == KA_OK);
        SOAK_EXPECT(rec != nullptr);
        enc->ReleaseEncodedData(&rec);
        SOAK_EXPECT(enc->EncodeBuffer(nv21.data(), int(nv21.size()), KA_CLR_NV21, w, h,
                                      KA_ENC_PROGRESSIVE | 70, &rec) == KA_OK);
        enc->ReleaseEncodedData(&rec);
        // One row more than the buffer holds: 61 * 38 * 3 = 6954 bytes wanted, 6771 given. rec is
        // not released after this refusal or the next, so a record handed out with an error would
        // show as a leak.
        SOAK_EXPECT(enc->EncodeBuffer(rgb.data(), int(rgb.size()), KA_CLR_RGB888, w, h + 1, 85, &rec) ==
                    KA_INVALID_PARAM);
        SOAK_EXPECT(enc->EncodeBuffer(rgb.data(), int(rgb.size()), 99, w, h, 85, &rec) == KA_INVALID_PARAM);
        int maxSize = 0, len = 0;
        SOAK_EXPECT(enc->GetMaxEncodedSize(KA_CLR_RGB888, w, h, 85, &maxSize) == KA_OK);
        // At least one byte, so a failed size query is counted and the round still goes on.
        Bytes out(size_t(maxSize > 0 ? maxSize : 1));
        SOAK_EXPECT(enc->EncodeBufferTo(rgb.data(), int(rgb.size()), KA_CLR_RGB888, w, h, 85, out.data(),
                                        int(out.size()), &len) == KA_OK);
        // 16 bytes cannot hold a JPEG, so this takes the path where the output runs out of room.
        SOAK_EXPECT(enc->EncodeBufferTo(rgb.data(), int(rgb.size()), KA_CLR_RGB888, w, h, 85, out.data(),
                                        16, &len) != KA_OK);
        SOAK_EXPECT(enc->EncodeFile(rgb.data(), int(rgb.size()), KA_CLR_RGB888, w, h, 85, good.c_str()) ==
                    KA_OK);
        // The input is valid and only the folder is missing, so the failure comes from creating
        // the file.
        SOAK_EXPECT(enc->EncodeFile(rgb.data(), int(rgb.size()), KA_CLR_RGB888, w, h, 85,
                                    missingDir.c_str()) == KA_CREATE_FILE_FAILED);
        SOAK_EXPECT(enc->EncodeFile(rgb.data(), int(rgb.size()), KA_CLR_RGB888, 0, h, 85, good.c_str()) ==
                    KA_INVALID_PARAM);
        IKaImgEncoder::Destroy(&enc);
    }
    // Each round writes to the same path, so one removal at the end is enough.
    std::remove(good.c_str());
}

// The transformer owns its output. dst is passed to call after call without a release in between,
// so a transformer that forgot its previous result would leak here.
void SoakTransformer(const Inputs& in, int rounds) {
    const Bytes half = Truncated(in.exifJpeg, in.exifJpeg.size() / 2);
    for (int r = 0; r < rounds; ++r) {
        CKaJPEGImgTransformer* t = new CKaJPEGImgTransformer();
        unsigned char* dst = nullptr;
        int len = 0;
        // Counts through the operation codes, which relies on their values being consecutive.
        for (int op = KA_XFORM_NONE; op <= KA_XFORM_NORMALIZE_ORIENTATION; ++op) {
            SOAK_EXPECT(t->TransformJpegToJpeg(in.exifJpeg.data(), 0, 0, int(in.exifJpeg.size()), op,
                                               &dst, &len) == KA_OK);
        }
        SOAK_EXPECT(t->TransformJpegToJpeg(in.plainJpeg.data(), 0, 0, int(in.plainJpeg.size()),
                                           KA_XFORM_ROTATE_90 | KA_XFORM_TRIM | KA_XFORM_PROGRESSIVE |
                                               KA_XFORM_DROP_MARKERS,
                                           &dst, &len) == KA_OK);
        // The same turn without TRIM but with PERFECT must fail. That holds only while plainJpeg
        // has an edge with partial blocks that cannot be turned losslessly, so a replacement
        // picture needs one too.
        SOAK_EXPECT(t->TransformJpegToJpeg(in.plainJpeg.data(), 0, 0, int(in.plainJpeg.size()),
                                           KA_XFORM_ROTATE_90 | KA_XFORM_PERFECT, &dst, &len) != KA_OK);
        SOAK_EXPECT(t->TransformJpegToJpeg(in.garbage.data(), 0, 0, int(in.garbage.size()),
                                           KA_XFORM_ROTATE_180, &dst, &len) != KA_OK);
        // Not checked: only the cleanup after a source that ends early matters here.
        t->TransformJpegToJpeg(half.data(), 0, 0, int(half.size()), KA_XFORM_NORMALIZE_ORIENTATION, &dst,
                               &len);
        if (r % 2 == 0) t->ReleaseOutput();  // and on odd rounds the destructor frees it
        delete t;
    }
}

// Odd sides make the chroma 17x9, so the middle column and row are covered as well.
void SoakMirror(int rounds) {
    const int w = 33, h = 17;
    Bytes src(size_t(KaNV21FrameSize(w, h)));
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i);
    Bytes dst(src.size());
    for (int r = 0; r < rounds; ++r) {
        CKaImgTransformer* t = new CKaImgTransformer();
        for (int d = KA_MIRROR_LEFT_RIGHT; d <= KA_MIRROR_BOTH; ++d) {
            SOAK_EXPECT(t->MirrorYUVBuffer(src.data(), w, h, MirrorDirection(d), dst.data()) == KA_OK);
        }
        // 0 is not among the directions looped over above and must be refused.
        SOAK_EXPECT(t->MirrorYUVBuffer(src.data(), w, h, MirrorDirection(0), dst.data()) == KA_INVALID_PARAM);
        delete t;
    }
}

// head supplies the EXIF block and plain, a file without one, receives it. Blocks and thumbnails
// are borrowed from the object that handed them out and go back to that same object.
void SoakHeader(const Inputs& in, int rounds) {
    const Bytes half = Truncated(in.exifJpeg, in.exifJpeg.size() / 2);
    const Bytes bigThumb(70000, 0x55);  // would not fit a 64 KB APP1
    for (int r = 0; r < rounds; ++r) {
        IKaJpegHead* head = new CKaJpegHeadMem(in.exifJpeg.data(), int(in.exifJpeg.size()),
                                               IKaJpegHead::READ_WHOLE_FILE);
        IKaJpegHead* plain = new CKaJpegHeadMem(in.plainJpeg.data(), int(in.plainJpeg.size()),
                                                IKaJpegHead::READ_WHOLE_FILE);
        KaExifBlock* exif = nullptr;
        SOAK_EXPECT(head->GetExif(&exif) == KA_OK && exif != nullptr);
        unsigned char* thumb = nullptr;
        int thumbLen = 0;
        SOAK_EXPECT(head->GetExifThumbnail(&thumb, &thumbLen) == KA_OK && thumb != nullptr);
        head->ReleaseExifThumbnail(&thumb);
        // Both replacements use the block obtained from head, so it may not be released until they
        // are done.
        SOAK_EXPECT(plain->ReplaceExif(exif) == KA_OK);
        SOAK_EXPECT(plain->ReplaceExifThumbnail(exif, in.thumb.data(), int(in.thumb.size())) == KA_OK);
        SOAK_EXPECT(plain->ReplaceExifThumbnail(exif, bigThumb.data(), int(bigThumb.size())) ==
                    KA_INVALID_PARAM);
        SOAK_EXPECT(head->RemoveExifThumbnail(exif) == KA_OK);
        int o = 0;
        head->GetOrientation(&o);
        // The orientation runs through 1 to 8 and starts over at round 8. The casts hold because
        // both objects were created as CKaJpegHeadMem.
        static_cast<CKaJpegHeadMem*>(head)->SetOrientation(1 + r % 8);
        static_cast<CKaJpegHeadMem*>(head)->SetPixelDimensions(50 + r, 40);
        int size = 0;
        SOAK_EXPECT(plain->GetWholeFileSize(&size) == KA_OK && size > 0);
        Bytes file(size_t(size > 0 ? size : 1));
        // The buffer has exactly the size reported, so a generator that writes more than it
        // announced is caught; one byte less must be refused.
        SOAK_EXPECT(plain->GenerateWholeFile(file.data(), size) == KA_OK);
        SOAK_EXPECT(plain->GenerateWholeFile(file.data(), size - 1) == KA_INVALID_PARAM);
        head->ReleaseExif(&exif);
        // Left out on purpose: the destructor owns what is still handed out.
        head->GetExif(&exif);
        head->GetExifThumbnail(&thumb, &thumbLen);
        delete head;
        delete plain;

        CKaJpegHeadMem headersOnly(in.exifJpeg.data(), int(in.exifJpeg.size()),
                                   IKaJpegHead::READ_HEADERS_ONLY);
        SOAK_EXPECT(headersOnly.GetWholeFileSize(&size) == KA_NOT_EXECUTE);
        // Deleting head ended the block this pointer still names, so it is cleared before being
        // used again.
        exif = nullptr;
        headersOnly.GetExif(&exif);
        headersOnly.ReleaseExif(&exif);
        CKaJpegHeadMem broken(half.data(), int(half.size()), IKaJpegHead::READ_WHOLE_FILE);
        // Neither this block nor the result is dealt with here; broken is a local object and its
        // destructor cleans up at the end of the round.
        broken.GetExif(&exif);
        broken.GetWholeFileSize(&size);
        CKaJpegHeadMem garbage(in.garbage.data(), int(in.garbage.size()), IKaJpegHead::READ_WHOLE_FILE);
        // Either answer will do for garbage: an error, or success without a block.
        SOAK_EXPECT(garbage.GetExif(&exif) != KA_OK || exif == nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: soak <data folder> <scratch folder> [rounds]\n");
        return 2;
    }
    const std::string data = argv[1];
    const std::string scratch = argv[2];
    // Without a third argument each function runs 20 rounds.
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;

    Inputs in;
    in.exifJpeg = ReadFile(data + "/canon_40d.jpg");
    in.plainJpeg = ReadFile(data + "/testorig.jpg");
    in.thumb = ReadFile(data + "/thumb.jpg");

    SoakDecoder(in, rounds);
    SoakEncoder(in, scratch, rounds);
    SoakTransformer(in, rounds);
    SoakMirror(rounds);
    SoakHeader(in, rounds);

    // Checked only after all the functions have run, so one wrong result does not cut the soak
    // short.
    if (g_failures > 0) {
        std::fprintf(stderr, "soak: %d wrong results\n", g_failures);
        return 1;
    }
    std::printf("soak: %d rounds of every operation\n", rounds);
    return 0;
}
