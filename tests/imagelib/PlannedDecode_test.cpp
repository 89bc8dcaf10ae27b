// A planned decode of the very bytes its plan was made from skips the second
// header read, and still gives the same pixels; bytes whose header changed
// since (another size in a buffer another thread rewrote) are read again and
// refused, with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "IKaImgDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Fixture(const std::string& path) {
    std::ifstream in(std::string(KA_TEST_DATA) + "/" + path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Offset of the frame header's height.
size_t SofHeightPos(const Bytes& jpeg) {
    for (size_t i = 2; i + 4 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i + 5;
    }
    return 0;
}

struct DecoderGuard {
    IKaImgDecoder* p = nullptr;
    DecoderGuard() { IKaImgDecoder::Create(&p); }
    ~DecoderGuard() { IKaImgDecoder::Destroy(&p); }
};

TEST(PlannedDecodeTest, TheSameBytesDecodeOnceCheckedAndChangedOnesAreRefused) {
    for (const char* file : {"parallel/s420_q85.jpg", "decoder/progressive.jpg", "decoder/cmyk.jpg",
                             "decoder/odd_3x3.jpg"}) {
        for (int sample : {1, 2, 16}) {
            SCOPED_TRACE(std::string(file) + " sample " + std::to_string(sample));
            const Bytes jpeg = Fixture(file);
            DecoderGuard dec;
            KaDecodeRequest request;
            request.nSampleSize = sample;
            KaDecodePlan plan;
            ASSERT_EQ(dec.p->PlanDecode(jpeg.data(), static_cast<int>(jpeg.size()), &request, &plan),
                      KA_OK);
            EXPECT_NE(plan.nCheckedHash, 0u);
            const size_t bytes = static_cast<size_t>(plan.nWidth) * plan.nHeight * 4;
            Bytes once(bytes, 0x5A), unchecked(bytes, 0xA5);
            ASSERT_EQ(dec.p->DecodePlanned(jpeg.data(), static_cast<int>(jpeg.size()), &plan,
                                           KA_CLR_RGBA8888, once.data(), 0),
                      KA_OK);
            // A plan that says nothing was checked: the full read and checks.
            KaDecodePlan bare = plan;
            bare.nCheckedHash = 0;
            ASSERT_EQ(dec.p->DecodePlanned(jpeg.data(), static_cast<int>(jpeg.size()), &bare,
                                           KA_CLR_RGBA8888, unchecked.data(), 0),
                      KA_OK);
            EXPECT_TRUE(once == unchecked);
            // The same length, another height in the frame header.
            Bytes taller = jpeg;
            const size_t at = SofHeightPos(taller);
            ASSERT_NE(at, 0u);
            taller[at + 1] = static_cast<uint8_t>(taller[at + 1] + 8);
            Bytes untouched(bytes, 0x33);
            EXPECT_EQ(dec.p->DecodePlanned(taller.data(), static_cast<int>(taller.size()), &plan,
                                           KA_CLR_RGBA8888, untouched.data(), 0),
                      KA_INVALID_PARAM);
            EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(),
                                    [](uint8_t b) { return b == 0x33; }));
        }
    }
}

}  // namespace
