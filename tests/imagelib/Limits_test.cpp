// The limits (KaLimits.h) from outside: decompression bombs refused by every
// operation before anything is allocated, the Huffman entropy floor at its
// edge, the memory budget and the scan limit as they are set, camera-sized
// photos accepted under the defaults, and transforms that count as success
// only with a complete JPEG.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "CKaJPEGImgTransformer.h"
#include "IKaImgDecoder.h"
#include "IKaImgEncoder.h"
#include "IKaJpegHead.h"
#include "KaLimits.h"
#include "runtime/KaLimitsCheck.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFixture(const std::string& path) {
    std::ifstream in(std::string(KA_TEST_DATA) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const KaLimits kDefaults{kKaMaxPixels, kKaDefaultMemoryBudget, kKaDefaultMaxScans};

// Every test starts and ends with the default limits, whatever it set.
class LimitsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(KaSetLimits(kDefaults), KA_OK); }
    void TearDown() override { EXPECT_EQ(KaSetLimits(kDefaults), KA_OK); }

    static void SetBudget(int64_t bytes) {
        KaLimits limits = kDefaults;
        limits.nMemoryBudget = bytes;
        ASSERT_EQ(KaSetLimits(limits), KA_OK);
    }
};

struct Decoder {
    IKaImgDecoder* p = nullptr;
    Decoder() { IKaImgDecoder::Create(&p); }
    ~Decoder() { IKaImgDecoder::Destroy(&p); }
    IKaImgDecoder* operator->() const { return p; }
};

// What each decoding entry point and the head give for the bytes, with a
// destination too small for any real image: a refusal must not touch it.
struct DecodeResults {
    int head, full, rgb, stride, expecting, scaled, scaledExpecting;
    bool untouched;
};

DecodeResults DecodeAll(const Bytes& jpeg, int w, int h) {
    Decoder dec;
    const int n = static_cast<int>(jpeg.size());
    Bytes dst(64, 0xA5);
    ImageHeadInfo head{0, 0};
    DecodeResults r{};
    r.head = dec->DecodeBufferHead(jpeg.data(), n, &head);
    r.full = dec->DecodeBuffer(jpeg.data(), n, KA_CLR_RGBA8888, dst.data());
    r.rgb = dec->DecodeBuffer(jpeg.data(), n, KA_CLR_RGB888, dst.data());
    r.stride = dec->DecodeBufferToStride(jpeg.data(), n, KA_CLR_GRAY8, dst.data(), w + 16);
    r.expecting = dec->DecodeBufferExpecting(jpeg.data(), n, KA_CLR_RGBA8888, dst.data(), w, h);
    int sw = 0, sh = 0, eighths = 0;
    r.scaled = dec->DecodeImageScaleDown(jpeg.data(), n, KA_CLR_RGBA8888, &sw, &sh, dst.data(),
                                         &eighths);
    r.scaledExpecting = dec->DecodeImageScaleDownExpecting(jpeg.data(), n, KA_CLR_RGBA8888,
                                                           dst.data(), w / 8, h / 8);
    r.untouched = dst == Bytes(64, 0xA5);
    return r;
}

constexpr int kAllOps[] = {KA_XFORM_NONE,       KA_XFORM_FLIP_LEFT_RIGHT, KA_XFORM_FLIP_TOP_BOTTOM,
                           KA_XFORM_TRANSPOSE,  KA_XFORM_TRANSVERSE,      KA_XFORM_ROTATE_90,
                           KA_XFORM_ROTATE_180, KA_XFORM_ROTATE_270,      KA_XFORM_NORMALIZE_ORIENTATION};

// A transform's code; on a failure both outputs must be as they were.
int TransformCode(const Bytes& jpeg, int param) {
    CKaJPEGImgTransformer t;
    unsigned char sentinel = 0;
    unsigned char* pDst = &sentinel;
    int nDst = -7;
    const int rc = t.TransformJpegToJpeg(jpeg.data(), 0, 0, static_cast<int>(jpeg.size()), param,
                                         &pDst, &nDst);
    if (rc != KA_OK) {
        EXPECT_EQ(pDst, &sentinel) << "param " << param;
        EXPECT_EQ(nDst, -7) << "param " << param;
    } else {
        EXPECT_TRUE(kalimits::IsCompleteJpeg(pDst, static_cast<size_t>(nDst))) << "param " << param;
    }
    return rc;
}

// --- bombs ------------------------------------------------------------------------------

// A few hundred bytes declaring 10000 x 10000 (tests/data/limits/make_fixtures.sh).
// Huffman-coded ones fall below the entropy floor; the arithmetic-coded one is
// progressive, so its coefficient buffer (600 MB) passes the budget.
const char* const kBombs[] = {"progressive_444_10000.jpg", "progressive_cmyk_10000.jpg",
                              "baseline_420_10000.jpg", "arithmetic_444_10000.jpg"};

TEST_F(LimitsTest, BombsAreRefusedWithOutOfMemoryByEveryOperation) {
    for (const char* name : kBombs) {
        SCOPED_TRACE(name);
        const Bytes bomb = ReadFixture(std::string("limits/") + name);
        ASSERT_LT(bomb.size(), 1024u);
        EXPECT_TRUE(IKaImgDecoder::IsJpegBuffer(bomb.data(), static_cast<int>(bomb.size())))
            << "still a JPEG, only one too costly to decode";
        const DecodeResults r = DecodeAll(bomb, 10000, 10000);
        EXPECT_EQ(r.head, KA_OUT_OF_MEMORY) << "no destination is made for a bomb";
        EXPECT_EQ(r.full, KA_OUT_OF_MEMORY);
        EXPECT_EQ(r.rgb, KA_OUT_OF_MEMORY);
        EXPECT_EQ(r.stride, KA_OUT_OF_MEMORY);
        EXPECT_EQ(r.expecting, KA_OUT_OF_MEMORY);
        EXPECT_EQ(r.scaled, KA_OUT_OF_MEMORY);
        EXPECT_EQ(r.scaledExpecting, KA_OUT_OF_MEMORY);
        EXPECT_TRUE(r.untouched);
        for (int op : kAllOps) {
            EXPECT_EQ(TransformCode(bomb, op), KA_OUT_OF_MEMORY) << "op " << op;
            EXPECT_EQ(TransformCode(bomb, op | KA_XFORM_PROGRESSIVE | KA_XFORM_TRIM),
                      KA_OUT_OF_MEMORY)
                << "op " << op;
        }
    }
}

// The floor is no budget: however much memory a call may take, a Huffman
// file cannot hold 10000 x 10000 in a few hundred bytes. An arithmetic-coded
// file can (its coder spends next to nothing on empty blocks), so only the
// budget bounds it: raised, its head reads.
TEST_F(LimitsTest, TheHuffmanFloorHoldsWhateverTheBudgetWhileArithmeticFilesHaveOnlyTheBudget) {
    SetBudget(kKaMaxMemoryBudget);
    Decoder dec;
    for (const char* name : kBombs) {
        SCOPED_TRACE(name);
        const Bytes bomb = ReadFixture(std::string("limits/") + name);
        ImageHeadInfo head{0, 0};
        const bool arithmetic = std::strncmp(name, "arithmetic", 10) == 0;
        EXPECT_EQ(dec->DecodeBufferHead(bomb.data(), static_cast<int>(bomb.size()), &head),
                  arithmetic ? KA_OK : KA_OUT_OF_MEMORY);
    }
}

// A flat 6000 x 6000 photo, sequential and arithmetic-coded (SOF9), is a few
// hundred bytes (make_fixtures.sh): far below what a Huffman-coded file of
// its size must hold, and still a real image that decodes.
TEST_F(LimitsTest, ALargeFlatSequentialArithmeticPhotoDecodes) {
    const Bytes flat = ReadFixture("limits/arithmetic_seq_420_6000.jpg");
    kalimits::JpegStructure s;
    ASSERT_TRUE(kalimits::WalkJpeg(flat.data(), flat.size(), &s));
    ASSERT_EQ(s.frameMarker, 0xC9);
    ASSERT_LT(s.entropyBytes, kalimits::EntropyFloorBytes(s)) << "below the Huffman floor";
    Decoder dec;
    ImageHeadInfo head{0, 0};
    ASSERT_EQ(dec->DecodeBufferHead(flat.data(), static_cast<int>(flat.size()), &head), KA_OK);
    EXPECT_EQ(head.nWidth, 6000);
    int sw = 0, sh = 0;
    Bytes rgba(static_cast<size_t>(750) * 750 * 4);
    ASSERT_EQ(dec->SetScaleDownBound(750, 750), KA_OK);
    ASSERT_EQ(dec->DecodeImageScaleDown(flat.data(), static_cast<int>(flat.size()),
                                        KA_CLR_RGBA8888, &sw, &sh, rgba.data(), nullptr),
              KA_OK);
    EXPECT_EQ(sw, 750);
    // #607080 through YCbCr and back: within a step or two.
    for (size_t i = 0; i < rgba.size(); i += 4 * 997) {
        EXPECT_NEAR(rgba[i], 0x60, 2);
        EXPECT_NEAR(rgba[i + 1], 0x70, 2);
        EXPECT_NEAR(rgba[i + 2], 0x80, 2);
    }
    EXPECT_EQ(TransformCode(flat, KA_XFORM_FLIP_LEFT_RIGHT), KA_OK);
}

// The offset of the first byte after the first SOS segment's header.
size_t ScanDataStart(const Bytes& j) {
    size_t i = 2;
    while (i + 4 <= j.size()) {
        const size_t len = static_cast<size_t>(j[i + 2]) << 8 | j[i + 3];
        if (j[i + 1] == 0xDA) return i + 2 + len;
        i += 2 + len;
    }
    ADD_FAILURE() << "no scan";
    return j.size();
}

// A baseline file whose frame says width x height, with zero bytes added to
// its scan so that it holds exactly entropyBytes of entropy-coded data.
Bytes WithSizeAndEntropy(const Bytes& baseline, int width, int height, size_t entropyBytes) {
    Bytes j = baseline;
    for (size_t i = 2; i + 9 <= j.size();) {
        const size_t len = static_cast<size_t>(j[i + 2]) << 8 | j[i + 3];
        if (j[i + 1] == 0xC0) {
            j[i + 5] = static_cast<uint8_t>(height >> 8);
            j[i + 6] = static_cast<uint8_t>(height);
            j[i + 7] = static_cast<uint8_t>(width >> 8);
            j[i + 8] = static_cast<uint8_t>(width);
            break;
        }
        i += 2 + len;
    }
    const size_t have = j.size() - 2 - ScanDataStart(j);  // up to EOI
    EXPECT_LE(have, entropyBytes);
    j.insert(j.end() - 2, entropyBytes - have, 0x00);
    return j;
}

// 4000 x 3000 at 4:2:0 codes 187,500 luma and 2 x 47,000 chroma blocks; the
// floor is one bit per 16 of them, 2,199 bytes. A photo holds a thousand
// times as much, so one cut off early is far above it.
TEST_F(LimitsTest, TheEntropyFloorIsOneBitPerSixteenBlocks) {
    const Bytes s420 = ReadFixture("decoder/s420.jpg");
    kalimits::JpegStructure s;
    ASSERT_TRUE(kalimits::WalkJpeg(s420.data(), s420.size(), &s));
    ASSERT_EQ(s.maxH, 2);
    ASSERT_EQ(s.maxV, 2);
    ASSERT_FALSE(s.progressive);
    const size_t floor = (187500 + 2 * 47000) / (8 * 16);
    ASSERT_EQ(floor, 2199u);

    const Bytes atFloor = WithSizeAndEntropy(s420, 4000, 3000, floor);
    const Bytes below = WithSizeAndEntropy(s420, 4000, 3000, floor - 1);
    Decoder dec;
    ImageHeadInfo head{0, 0};
    EXPECT_EQ(dec->DecodeBufferHead(atFloor.data(), static_cast<int>(atFloor.size()), &head), KA_OK);
    EXPECT_EQ(head.nWidth, 4000);
    EXPECT_EQ(dec->DecodeBufferHead(below.data(), static_cast<int>(below.size()), &head),
              KA_OUT_OF_MEMORY);
    EXPECT_EQ(TransformCode(below, KA_XFORM_FLIP_LEFT_RIGHT), KA_OUT_OF_MEMORY);
    EXPECT_EQ(TransformCode(below, KA_XFORM_NONE), KA_OUT_OF_MEMORY);
}

// --- the budget and the scan limit ---------------------------------------------------------

// Smooth colour gradients encoded by our encoder.
Bytes Encoded(int width, int height, int param) {
    Bytes rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            px[0] = static_cast<uint8_t>(x / 8 + y / 16);
            px[1] = static_cast<uint8_t>(y / 8 + ((x * y) >> 12));
            px[2] = static_cast<uint8_t>(128 + (x ^ y) % 32);
        }
    }
    IKaImgEncoder* enc = nullptr;
    IKaImgEncoder::Create(&enc);
    EncodedData* data = nullptr;
    Bytes out;
    if (enc->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888, width, height,
                          param, &data) == KA_OK) {
        out.assign(data->pData, data->pData + data->nDataLen);
        enc->ReleaseEncodedData(&data);
    }
    IKaImgEncoder::Destroy(&enc);
    return out;
}

int Head(const Bytes& jpeg) {
    Decoder dec;
    ImageHeadInfo head{0, 0};
    return dec->DecodeBufferHead(jpeg.data(), static_cast<int>(jpeg.size()), &head);
}

int DecodeCode(const Bytes& jpeg, int w, int h) {
    Decoder dec;
    Bytes rgba(static_cast<size_t>(w) * h * 4);
    return dec->DecodeBuffer(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_RGBA8888,
                             rgba.data());
}

// The same coefficients as a baseline file with one scan per component,
// which libjpeg writes and reads only through a buffer of every coefficient.
Bytes OneScanPerComponent(const Bytes& baseline) {
    jpeg_decompress_struct d;
    jpeg_error_mgr derr;
    d.err = jpeg_std_error(&derr);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, baseline.data(), static_cast<unsigned long>(baseline.size()));
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&d);
    jpeg_compress_struct c;
    jpeg_error_mgr cerr;
    c.err = jpeg_std_error(&cerr);
    jpeg_create_compress(&c);
    unsigned char* pOut = nullptr;
    unsigned long nOut = 0;
    jpeg_mem_dest(&c, &pOut, &nOut);
    jpeg_copy_critical_parameters(&d, &c);
    jpeg_scan_info scans[3];
    for (int i = 0; i < 3; ++i) {
        scans[i].comps_in_scan = 1;
        scans[i].component_index[0] = i;
        scans[i].Ss = 0;
        scans[i].Se = 63;
        scans[i].Ah = 0;
        scans[i].Al = 0;
    }
    c.scan_info = scans;
    c.num_scans = 3;
    jpeg_write_coefficients(&c, coefficients);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    Bytes out(pOut, pOut + nOut);
    std::free(pOut);
    return out;
}

// Every coefficient of 2000 x 2000 at 4:4:4 is 24 MB. A progressive decode
// holds them once, and so does a baseline file with one scan per component;
// a baseline one with all components in one scan holds rows only. A transform holds them
// once, and twice for an operation that needs a second set (turns, top-bottom
// flips, transpositions), whatever the file's coding.
TEST_F(LimitsTest, TheBudgetCountsCoefficientBuffersAsEachOperationHoldsThem) {
    const int q444 = 85 | KA_ENC_SUBSAMP_444 << KA_ENC_SUBSAMP_SHIFT;
    const Bytes baseline = Encoded(2000, 2000, q444);
    const Bytes progressive = Encoded(2000, 2000, q444 | KA_ENC_PROGRESSIVE);
    ASSERT_FALSE(baseline.empty());
    ASSERT_FALSE(progressive.empty());
    const Bytes perComponent = OneScanPerComponent(baseline);
    kalimits::JpegStructure s;
    ASSERT_TRUE(kalimits::WalkJpeg(perComponent.data(), perComponent.size(), &s));
    ASSERT_EQ(s.frameMarker, 0xC0);
    ASSERT_EQ(s.scans, 3);

    SetBudget(4 << 20);
    EXPECT_EQ(DecodeCode(baseline, 2000, 2000), KA_OK);
    EXPECT_EQ(Head(progressive), KA_OUT_OF_MEMORY);
    EXPECT_EQ(DecodeCode(progressive, 2000, 2000), KA_OUT_OF_MEMORY);
    EXPECT_EQ(Head(perComponent), KA_OUT_OF_MEMORY);
    EXPECT_EQ(DecodeCode(perComponent, 2000, 2000), KA_OUT_OF_MEMORY);
    EXPECT_EQ(TransformCode(baseline, KA_XFORM_FLIP_LEFT_RIGHT), KA_OUT_OF_MEMORY);

    SetBudget(40 << 20);
    EXPECT_EQ(DecodeCode(progressive, 2000, 2000), KA_OK);
    EXPECT_EQ(DecodeCode(perComponent, 2000, 2000), KA_OK);
    for (const Bytes* jpeg : {&baseline, &progressive}) {
        EXPECT_EQ(TransformCode(*jpeg, KA_XFORM_NONE), KA_OK);
        EXPECT_EQ(TransformCode(*jpeg, KA_XFORM_FLIP_LEFT_RIGHT), KA_OK);
        EXPECT_EQ(TransformCode(*jpeg, KA_XFORM_FLIP_TOP_BOTTOM), KA_OUT_OF_MEMORY);
        EXPECT_EQ(TransformCode(*jpeg, KA_XFORM_ROTATE_90), KA_OUT_OF_MEMORY);
        EXPECT_EQ(TransformCode(*jpeg, KA_XFORM_TRANSPOSE), KA_OUT_OF_MEMORY);
    }

    SetBudget(64 << 20);
    EXPECT_EQ(TransformCode(progressive, KA_XFORM_ROTATE_90), KA_OK);
}

// Input above min(budget, 2^31 - 9) bytes is refused, whatever it holds:
// here a small photo with megabytes after its EOI, which no decode reads.
TEST_F(LimitsTest, InputAboveTheInputLimitIsRefused) {
    EXPECT_EQ(KaMaxInputBytes(), kKaDefaultMemoryBudget);
    SetBudget(kKaMaxMemoryBudget);
    EXPECT_EQ(KaMaxInputBytes(), kKaMaxInputBytes);
    Bytes padded = ReadFixture("reliability/small.jpg");
    const size_t photo = padded.size();
    padded.insert(padded.end(), (4 << 20), 0x00);
    SetBudget(4 << 20);
    ASSERT_EQ(KaMaxInputBytes(), 4 << 20);
    ASSERT_LT(photo, static_cast<size_t>(KaMaxInputBytes()));
    ASSERT_GT(padded.size(), static_cast<size_t>(KaMaxInputBytes()));
    const DecodeResults r = DecodeAll(padded, 1, 1);
    for (int rc : {r.head, r.full, r.rgb, r.stride, r.scaled}) EXPECT_EQ(rc, KA_OUT_OF_MEMORY);
    EXPECT_TRUE(r.untouched);
    EXPECT_EQ(TransformCode(padded, KA_XFORM_NONE), KA_OUT_OF_MEMORY);
    Bytes head(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(photo));
    EXPECT_EQ(Head(head), KA_OK) << "the photo alone";
}

TEST_F(LimitsTest, MoreScansThanTheLimitAreAnInvalidFile) {
    const Bytes progressive =
        Encoded(64, 48, 85 | KA_ENC_SUBSAMP_444 << KA_ENC_SUBSAMP_SHIFT | KA_ENC_PROGRESSIVE);
    kalimits::JpegStructure s;
    ASSERT_TRUE(kalimits::WalkJpeg(progressive.data(), progressive.size(), &s));
    ASSERT_GT(s.scans, 2);

    KaLimits limits = kDefaults;
    limits.nMaxScans = s.scans;
    ASSERT_EQ(KaSetLimits(limits), KA_OK);
    EXPECT_EQ(Head(progressive), KA_OK);
    EXPECT_EQ(TransformCode(progressive, KA_XFORM_ROTATE_90), KA_OK);

    limits.nMaxScans = s.scans - 1;
    ASSERT_EQ(KaSetLimits(limits), KA_OK);
    EXPECT_EQ(Head(progressive), KA_INVALID_FILE);
    EXPECT_EQ(DecodeCode(progressive, 64, 48), KA_INVALID_FILE);
    EXPECT_EQ(TransformCode(progressive, KA_XFORM_ROTATE_90), KA_INVALID_FILE);
}

TEST_F(LimitsTest, SettingRefusesAnyValueOutOfRangeAndChangesNothingThen) {
    const Bytes jpeg = Encoded(64, 48, 85);  // before the cap, which the encoder obeys too
    ASSERT_FALSE(jpeg.empty());
    const KaLimits set{1234, 5 << 20, 17};
    ASSERT_EQ(KaSetLimits(set), KA_OK);
    const KaLimits refused[] = {
        {0, 5 << 20, 17},
        {kKaMaxPixels + 1, 5 << 20, 17},
        {1234, kKaMinMemoryBudget - 1, 17},
        {1234, kKaMaxMemoryBudget + 1, 17},
        {1234, 5 << 20, 0},
        {1234, 5 << 20, kKaMaxScanLimit + 1},
    };
    for (const KaLimits& l : refused) {
        EXPECT_EQ(KaSetLimits(l), KA_INVALID_PARAM) << l.nMaxPixels << " " << l.nMemoryBudget << " "
                                                   << l.nMaxScans;
        const KaLimits now = KaGetLimits();
        EXPECT_EQ(now.nMaxPixels, set.nMaxPixels);
        EXPECT_EQ(now.nMemoryBudget, set.nMemoryBudget);
        EXPECT_EQ(now.nMaxScans, set.nMaxScans);
    }
    // The pixel cap speaks before the decode: 64 x 48 is over 1234 pixels.
    EXPECT_EQ(Head(jpeg), KA_OUT_OF_MEMORY);
    EXPECT_TRUE(Encoded(64, 48, 85).empty());
}

// The header object holds the file: more than the budget is refused, and so
// is one more lent block or thumbnail once those lent would pass it.
TEST_F(LimitsTest, TheHeaderObjectHoldsNoMoreThanTheBudget) {
    Bytes big = ReadFixture("reliability/small.jpg");
    big.insert(big.end(), (1 << 20) + 1, 0x00);  // after EOI: kept, never parsed
    SetBudget(kKaMinMemoryBudget);
    {
        CKaJpegHeadMem head(big.data(), static_cast<int>(big.size()), IKaJpegHead::READ_WHOLE_FILE);
        int w = 0, h = 0, size = 0;
        EXPECT_EQ(head.GetImageSize(&w, &h), KA_OUT_OF_MEMORY);
        EXPECT_EQ(head.GetWholeFileSize(&size), KA_OUT_OF_MEMORY);
    }
    const Bytes small = ReadFixture("reliability/small.jpg");
    CKaJpegHeadMem head(small.data(), static_cast<int>(small.size()), IKaJpegHead::READ_WHOLE_FILE);
    std::vector<KaExifBlock*> lent;
    KaExifBlock* block = nullptr;
    int rc = KA_OK;
    while (lent.size() < 100 && (rc = head.GetExif(&block)) == KA_OK) lent.push_back(block);
    EXPECT_EQ(rc, KA_OUT_OF_MEMORY);
    EXPECT_GT(lent.size(), 4u);
    EXPECT_LT(lent.size(), 100u);
    ASSERT_EQ(head.ReleaseExif(&lent.back()), KA_OK);
    lent.pop_back();
    EXPECT_EQ(head.GetExif(&block), KA_OK) << "one given back, one more lent";
    lent.push_back(block);
    for (KaExifBlock*& b : lent) EXPECT_EQ(head.ReleaseExif(&b), KA_OK);
}

// --- what the defaults accept ---------------------------------------------------------------

// A camera-like frame: smooth gradients with some texture, as NV21 (so the
// JPEG is 4:2:0).
Bytes Photo(int width, int height, bool progressive) {
    const size_t luma = static_cast<size_t>(width) * height;
    Bytes nv21(luma + 2 * (static_cast<size_t>(width + 1) / 2) * ((height + 1) / 2));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &nv21[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            row[x] = static_cast<uint8_t>((x / 16 + y / 24) + ((x * y) >> 11) + ((x ^ y) & 7));
        }
    }
    for (size_t i = luma; i < nv21.size(); ++i) nv21[i] = static_cast<uint8_t>(96 + (i >> 14) % 64);
    IKaImgEncoder* enc = nullptr;
    IKaImgEncoder::Create(&enc);
    EncodedData* data = nullptr;
    Bytes out;
    if (enc->EncodeBuffer(nv21.data(), static_cast<int>(nv21.size()), KA_CLR_NV21, width, height,
                          90 | (progressive ? KA_ENC_PROGRESSIVE : 0), &data) == KA_OK) {
        out.assign(data->pData, data->pData + data->nDataLen);
        enc->ReleaseEncodedData(&data);
    }
    IKaImgEncoder::Destroy(&enc);
    return out;
}

struct PhotoCase {
    const char* name;
    int width, height;
    bool progressive;
};

void PrintTo(const PhotoCase& c, std::ostream* os) { *os << c.name; }

class LimitsPhotoTest : public LimitsTest, public ::testing::WithParamInterface<PhotoCase> {};

// The sizes the docs promise under the default budget: every decode, every
// kind of transform (a turn holds its coefficients twice) and the header.
TEST_P(LimitsPhotoTest, CameraPhotosWorkForEveryOperationUnderTheDefaults) {
    const PhotoCase& c = GetParam();
    const Bytes jpeg = Photo(c.width, c.height, c.progressive);
    ASSERT_FALSE(jpeg.empty());
    const int n = static_cast<int>(jpeg.size());

    Decoder dec;
    ImageHeadInfo head{0, 0};
    ASSERT_EQ(dec->DecodeBufferHead(jpeg.data(), n, &head), KA_OK);
    EXPECT_EQ(head.nWidth, c.width);
    EXPECT_EQ(head.nHeight, c.height);
    {
        Bytes rgba(static_cast<size_t>(c.width) * c.height * 4);
        EXPECT_EQ(dec->DecodeBufferExpecting(jpeg.data(), n, KA_CLR_RGBA8888, rgba.data(), c.width,
                                             c.height),
                  KA_OK);
        EXPECT_EQ(dec->DecodeBuffer(jpeg.data(), n, KA_CLR_RGB888, rgba.data()), KA_OK);
        EXPECT_EQ(dec->DecodeBufferToStride(jpeg.data(), n, KA_CLR_GRAY8, rgba.data(), c.width + 16),
                  KA_OK);
        int sw = 0, sh = 0, eighths = 0;
        ASSERT_EQ(dec->GetDecodeScaleDownHead(c.width, c.height, KA_CLR_RGBA8888, &sw, &sh, &eighths),
                  KA_OK);
        EXPECT_EQ(dec->DecodeImageScaleDownExpecting(jpeg.data(), n, KA_CLR_RGBA8888, rgba.data(),
                                                     sw, sh),
                  KA_OK);
    }
    for (int op : kAllOps) EXPECT_EQ(TransformCode(jpeg, op), KA_OK) << "op " << op;
    EXPECT_EQ(TransformCode(jpeg, KA_XFORM_ROTATE_270 | KA_XFORM_PROGRESSIVE | KA_XFORM_TRIM), KA_OK);
    CKaJpegHeadMem header(jpeg.data(), n, IKaJpegHead::READ_WHOLE_FILE);
    int size = 0;
    EXPECT_EQ(header.GetWholeFileSize(&size), KA_OK);
    EXPECT_EQ(size, n);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LimitsPhotoTest,
                         ::testing::Values(PhotoCase{"12MP", 4000, 3000, false},
                                           PhotoCase{"48MP", 8000, 6000, false},
                                           PhotoCase{"48MP_progressive", 8000, 6000, true}),
                         [](const ::testing::TestParamInfo<PhotoCase>& info) {
                             return std::string(info.param.name);
                         });

// --- a transform succeeds only with a complete JPEG ----------------------------------------

// A photo with coefficients no encoder may write, cut off in its scan: a
// progressive rewrite stops at "DCT coefficient out of range" after its
// markers are out, which TurboJPEG reports as a warning.
TEST_F(LimitsTest, AProgressiveTransformOfADamagedPhotoFails) {
    const Bytes damaged = ReadFixture("limits/damaged_canon_40d.jpg");
    for (int op : {int{KA_XFORM_NONE}, int{KA_XFORM_ROTATE_90}, int{KA_XFORM_FLIP_LEFT_RIGHT}}) {
        EXPECT_EQ(TransformCode(damaged, op | KA_XFORM_PROGRESSIVE), KA_NOT_EXECUTE) << "op " << op;
        // Baseline output carries the coefficients as they are, as jpegtran's does.
        EXPECT_EQ(TransformCode(damaged, op), KA_OK) << "op " << op;
    }
}

// SOI, then the segments given, then the bytes given.
Bytes Jpeg(std::initializer_list<Bytes> parts) {
    Bytes j{0xFF, 0xD8};
    for (const Bytes& p : parts) j.insert(j.end(), p.begin(), p.end());
    return j;
}

Bytes Segment(uint8_t marker, const Bytes& body) {
    Bytes s{0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8),
            static_cast<uint8_t>(body.size() + 2)};
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

TEST(CompleteJpegTest, NeedsAFrameAScanWithDataAndEoi) {
    const Bytes sof = Segment(0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
    const Bytes sos = Segment(0xDA, {1, 1, 0, 0, 63, 0});
    const Bytes data{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3, 0x56};  // stuffed FF and RST3 are data
    const Bytes eoi{0xFF, 0xD9};
    // An APP1 whose bytes end like a file (an EXIF block ending in its thumbnail).
    const Bytes app1 = Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xD8, 0xFF, 0xD9});
    struct Case {
        const char* name;
        Bytes jpeg;
        bool complete;
    } cases[] = {
        {"frame, scan, data, EOI", Jpeg({app1, sof, sos, data, eoi}), true},
        {"markers only, then EOI", Jpeg({app1, eoi}), false},
        {"cut after an APP1 ending in FF D9", Jpeg({app1}), false},
        {"frame but no scan", Jpeg({sof, eoi}), false},
        {"scan with no data", Jpeg({sof, sos, eoi}), false},
        {"scan before any frame", Jpeg({sos, data, sof, eoi}), false},
        {"no EOI", Jpeg({sof, sos, data}), false},
        {"frame of width 0", Jpeg({Segment(0xC0, {8, 0, 16, 0, 0, 1, 1, 0x11, 0}), sos, data, eoi}),
         false},
        {"not starting with SOI", Bytes{0x00, 0xD8, 0xFF, 0xD9}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kalimits::IsCompleteJpeg(c.jpeg.data(), c.jpeg.size()), c.complete) << c.name;
    }
}

}  // namespace
