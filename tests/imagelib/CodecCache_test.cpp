// The library-wide cache of codec state: its bounds, its idle trim, the
// state a reused decompressor must not carry, and objects that hold nothing
// of it between calls.
#include <gtest/gtest.h>
#include <malloc.h>
#include <setjmp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "CKaJPEGImgTransformer.h"
#include "IKaImgEncoder.h"
#include "KaLimits.h"
#include "KaMemory.h"
#include "runtime/KaCodecCache.h"

#ifdef __SANITIZE_ADDRESS__
// From the sanitizer runtime (its header is not installed here).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ReadFile(const char* name) {
    std::ifstream in(std::string(KA_TEST_DATA) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t HeapInUse() {
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

int64_t gNow = 0;
int64_t FakeClock() { return gNow; }

class CodecCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        mLimits = KaGetLimits();
        kacache::Trim();
        gNow = 1000000;
        kacache::SetClockForTest(&FakeClock);
    }
    void TearDown() override {
        kacache::Trim();
        kacache::SetClockForTest(nullptr);
        KaSetLimits(mLimits);
    }
    static kacache::Block NewBlock(size_t n) {
        return kacache::Block{static_cast<unsigned char*>(std::malloc(n)), n};
    }
    KaLimits mLimits{};
};

TEST_F(CodecCacheTest, BlocksStayWithinTheEntryAndByteBoundsAndTheBudgetsShare) {
    EXPECT_EQ(kacache::ByteBound(), kacache::kMaxBytes) << "the default budget's twelfth is as much";
    // A block over the size bound is freed at once.
    kacache::GiveBlock(NewBlock(kacache::kMaxBufferBytes + 1));
    EXPECT_EQ(kacache::GetStats().nEntries, 0);
    // Many small ones: the entry bound.
    for (int i = 0; i < 2 * kacache::kMaxEntries; ++i) kacache::GiveBlock(NewBlock(1024));
    EXPECT_EQ(kacache::GetStats().nEntries, kacache::kMaxEntries);
    kacache::Trim();
    // Large ones: the byte bound, the oldest going first.
    for (int i = 0; i < 8; ++i) {
        ++gNow;
        kacache::GiveBlock(NewBlock(kacache::kMaxBufferBytes - static_cast<size_t>(i)));
    }
    EXPECT_LE(kacache::GetStats().nBytes, kacache::kMaxBytes);
    EXPECT_EQ(kacache::GetStats().nEntries, static_cast<int>(kacache::kMaxBytes / kacache::kMaxBufferBytes));
    const kacache::Block newest = kacache::TakeBlock(kacache::kMaxBufferBytes - 7);
    EXPECT_EQ(newest.nCapacity, kacache::kMaxBufferBytes - 7);
    kacache::GiveBlock(newest);

    // A lower budget lowers the bound, and the next give or take trims to it.
    KaLimits limits = KaGetLimits();
    limits.nMemoryBudget = int64_t{12} << 20;
    ASSERT_EQ(KaSetLimits(limits), KA_OK);
    EXPECT_EQ(kacache::ByteBound(), size_t{1} << 20);
    kacache::GiveBlock(NewBlock(4096));
    EXPECT_LE(kacache::GetStats().nBytes, size_t{1} << 20);
}

TEST_F(CodecCacheTest, TakeFindsTheSmallestBlockThatFits) {
    kacache::GiveBlock(NewBlock(1000));
    kacache::GiveBlock(NewBlock(5000));
    kacache::GiveBlock(NewBlock(3000));
    EXPECT_EQ(kacache::TakeBlock(6000).pData, nullptr) << "none fits";
    kacache::Block b = kacache::TakeBlock(2000);
    EXPECT_EQ(b.nCapacity, 3000u);
    kacache::GiveBlock(b);
    b = kacache::TakeBlock(0);
    EXPECT_EQ(b.nCapacity, 5000u) << "0 asks for the largest";
    kacache::GiveBlock(b);
}

TEST_F(CodecCacheTest, EntriesIdleForTheIdleTimeGoAtTheNextTakeOrGive) {
    kacache::GiveBlock(NewBlock(4096));
    { kacache::Lease<tjhandle> tj; }
    { kacache::Lease<j_decompress_ptr> d; }
    EXPECT_EQ(kacache::GetStats().nEntries, 3);
    gNow += kacache::kIdleMs - 1;
    EXPECT_EQ(kacache::TakeBlock(1 << 20).pData, nullptr);
    EXPECT_EQ(kacache::GetStats().nEntries, 3) << "not idle yet";
    gNow += 1;
    EXPECT_EQ(kacache::TakeBlock(1 << 20).pData, nullptr);
    EXPECT_EQ(kacache::GetStats().nEntries, 0) << "idle: freed by that take";
}

// The exported buffers: a given-back buffer serves the next take of a like
// size, not one far smaller, and a trim frees what is kept.
TEST_F(CodecCacheTest, ExportedBuffersAreReusedAndTrimmed) {
    size_t cap = 0;
    void* first = KaTakeBuffer(size_t{1} << 20, &cap);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cap, size_t{1} << 20);
    KaGiveBuffer(first, cap);
    size_t smallCap = 0;
    void* small = KaTakeBuffer(1000, &smallCap);
    EXPECT_NE(small, first) << "a 1 MB spare held for 1000 bytes";
    EXPECT_EQ(smallCap, 1000u);
    std::free(small);
    size_t again = 0;
    EXPECT_EQ(KaTakeBuffer((size_t{1} << 20) - 5, &again), first);
    EXPECT_EQ(again, cap);
    KaGiveBuffer(first, again);
    EXPECT_EQ(kacache::GetStats().nEntries, 1);
    KaTrimMemory();
    EXPECT_EQ(kacache::GetStats().nEntries, 0);
}

TEST_F(CodecCacheTest, DiscardedHandlesAreNotKept) {
    {
        kacache::Lease<tjhandle> tj;
        ASSERT_TRUE(tj);
        tj.Discard();
    }
    {
        kacache::Lease<j_compress_ptr> c;
        ASSERT_TRUE(c);
        c->optimize_coding = TRUE;  // its Huffman tables would reach the next user
    }
    EXPECT_EQ(kacache::GetStats().nEntries, 0);
}

// libjpeg keeps the tables of one image for the next stream that leaves them
// out; a decompressor from the cache must refuse such a stream as a new one
// does, not decode it with an earlier file's tables.
struct ErrorJump {
    jpeg_error_mgr pub;
    jmp_buf jump;
};
void JumpOut(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}

// Decodes every row; false on a libjpeg error.
bool DecodeWith(j_decompress_ptr cinfo, const Bytes& jpeg) {
    ErrorJump err;
    cinfo->err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JumpOut;
    err.pub.output_message = Quiet;
    std::vector<unsigned char> row;
    if (setjmp(err.jump)) return false;
    jpeg_mem_src(cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(cinfo, TRUE);
    jpeg_start_decompress(cinfo);
    row.resize(static_cast<size_t>(cinfo->output_width) * cinfo->output_components);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(cinfo, &p, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// The file without its DQT segments.
Bytes WithoutQuantTables(const Bytes& jpeg) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const size_t len = static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        if (jpeg[pos + 1] != 0xDB) out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + 2 + len);
        pos += 2 + len;
    }
    out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
    return out;
}

TEST_F(CodecCacheTest, AReusedDecompressorCarriesNoTablesOfTheLastFile) {
    const Bytes whole = ReadFile("codec/testorig.jpg");
    ASSERT_FALSE(whole.empty());
    const Bytes abbreviated = WithoutQuantTables(whole);
    ASSERT_LT(abbreviated.size(), whole.size());
    {
        kacache::Lease<j_decompress_ptr> fresh;
        ASSERT_TRUE(fresh);
        EXPECT_FALSE(DecodeWith(fresh.get(), abbreviated)) << "a new object has no tables";
        fresh.Discard();
    }
    j_decompress_ptr first = nullptr;
    {
        kacache::Lease<j_decompress_ptr> d;
        ASSERT_TRUE(d);
        first = d.get();
        ASSERT_TRUE(DecodeWith(d.get(), whole));
    }
    kacache::Lease<j_decompress_ptr> again;
    ASSERT_EQ(again.get(), first) << "the cache handed the same object back";
    EXPECT_FALSE(DecodeWith(again.get(), abbreviated)) << "refused as by a new object";
    again.Discard();
}

// Objects the app owns keep nothing of the cache between calls: a thousand
// encoders and transformers used once and never destroyed cost only
// themselves.
TEST_F(CodecCacheTest, ForgottenEncodersAndTransformersHoldNoCodecState) {
    const int w = 64, h = 48;
    const Bytes rgb(static_cast<size_t>(w) * h * 3, 0x55);
    const Bytes jpeg = ReadFile("codec/testorig.jpg");
    constexpr int kObjects = 1000;
    std::vector<IKaImgEncoder*> encoders(kObjects, nullptr);
    std::vector<CKaJPEGImgTransformer*> transformers(kObjects, nullptr);
    // Warm: the cache's spares and the allocator's pools exist before the count.
    for (int i = 0; i < 4; ++i) {
        IKaImgEncoder* e = nullptr;
        ASSERT_EQ(IKaImgEncoder::Create(&e), KA_OK);
        EncodedData* data = nullptr;
        ASSERT_EQ(e->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888, w, h,
                                  KA_ENC_PROGRESSIVE | 80, &data),
                  KA_OK);
        IKaImgEncoder::Destroy(&e);
    }
    const size_t before = HeapInUse();
    for (int i = 0; i < kObjects; ++i) {
        ASSERT_EQ(IKaImgEncoder::Create(&encoders[i]), KA_OK);
        EncodedData* data = nullptr;
        ASSERT_EQ(encoders[i]->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()),
                                            KA_CLR_RGB888, w, h, 80, &data),
                  KA_OK);
        ASSERT_EQ(encoders[i]->ReleaseEncodedData(&data), KA_OK);
        transformers[i] = new CKaJPEGImgTransformer();
        unsigned char* out = nullptr;
        int len = 0;
        ASSERT_EQ(transformers[i]->TransformJpegToJpeg(jpeg.data(), 0, 0,
                                                       static_cast<int>(jpeg.size()),
                                                       KA_XFORM_ROTATE_90, &out, &len),
                  KA_OK);
        transformers[i]->ReleaseOutput();
    }
    const size_t after = HeapInUse();
    for (int i = 0; i < kObjects; ++i) {
        IKaImgEncoder::Destroy(&encoders[i]);
        delete transformers[i];
    }
    if (after == 0) GTEST_SKIP() << "no allocator statistics here";
    // An encoder and a transformer are a few dozen bytes each; a TurboJPEG
    // handle alone would be 24 KB.
    const double perPair = (static_cast<double>(after) - static_cast<double>(before)) / kObjects;
    EXPECT_LT(perPair, 512.0) << "bytes per encoder and transformer";
}

}  // namespace
