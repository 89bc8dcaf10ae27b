// The exact-size, RGB 565 and cancellable decodes of DecodePlannedWith,
// against what they are defined by: libyuv's ARGBScale applied to the
// DCT-scaled (and turned) decode, libjpeg's undithered RGB565 output, and a
// flag raised before or during the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <libyuv/scale_argb.h>

#include "IKaImgDecoder.h"
#include "KaCancel.h"
#include "TestFixtures.h"
#include "codec/KaAreaDecode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The outcome of one Decode call. The result is -1 until PlanDecode has answered, and pixels stays
// empty when planning fails, so a test checks result before it indexes pixels.
struct Decoded {
    KaDecodePlan plan;
    Bytes pixels;
    int result = -1;
};

// Runs the two steps in their required order: PlanDecode turns the request into a plan, and
// DecodePlannedWith fills a buffer sized from that plan. The cancel flag goes to the second step
// only, so a flag raised beforehand still lets the planning finish. The decoder lives for this one
// call, so two Decode calls share no decoder object.
Decoded Decode(const Bytes& jpeg, const KaDecodeRequest& request, KaCancel* pCancel = nullptr) {
    IKaImgDecoder* pDec = nullptr;
    IKaImgDecoder::Create(&pDec);
    Decoded d;
    const int n = static_cast<int>(jpeg.size());
    d.result = pDec->PlanDecode(jpeg.data(), n, &request, &d.plan);
    if (d.result == KA_OK) {
        // RGB 565 takes two bytes a pixel; the other format these tests ask for takes four. The
        // buffer has no room for gaps between rows, and the tests index it as packed pixels.
        const int bpp = d.plan.nClrFormat == KA_CLR_RGB565 ? 2 : 4;
        d.pixels.assign(static_cast<size_t>(d.plan.nWidth) * d.plan.nHeight * bpp, 0);
        d.result = pDec->DecodePlannedWith(jpeg.data(), n, &d.plan, d.plan.nClrFormat,
                                           d.pixels.data(), 0, pCancel);
    }
    IKaImgDecoder::Destroy(&pDec);
    return d;
}

struct SizeCase {
    const char* pFile;
    int width, height;
    bool upright;
};

class ExactSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ExactSizeTest, IsTheScalerAppliedToTheCoveringDctDecode) {
    const SizeCase& c = GetParam();
    const Bytes jpeg = Fixture(c.pFile);
    KaDecodeRequest request;
    request.nOutputWidth = c.width;
    request.nOutputHeight = c.height;
    request.bUpright = c.upright;
    request.nSampleSize = 4;  // not used once a size is given
    const Decoded exact = Decode(jpeg, request);
    ASSERT_EQ(KA_OK, exact.result);
    ASSERT_EQ(c.width, exact.plan.nWidth);
    ASSERT_EQ(c.height, exact.plan.nHeight);

    // The smallest of 1/8, 1/4, 1/2, 1 whose (turned) result covers the size.
    const int fullW = exact.plan.nFullWidth, fullH = exact.plan.nFullHeight;
    // Orientations 5 to 8 exchange the sides, while nFullWidth and nFullHeight are read here as
    // the sides before the turn. The loop below therefore compares the turned height with the
    // asked width, and the reverse.
    const bool swap = c.upright && exact.plan.nOrientation >= 5;
    int s = 8;
    // Divisions round up, as the sides of a scaled decode do. For a full side of 100 and an asked
    // side of 40, s = 8 gives 13 and s = 4 gives 25, both too small, and s = 2 gives 50, which
    // covers it. At s = 1 the loop stops even if the image is still smaller than asked; the scaler
    // then has to enlarge.
    while (s > 1 && ((swap ? (fullH + s - 1) / s : (fullW + s - 1) / s) < c.width ||
                     (swap ? (fullW + s - 1) / s : (fullH + s - 1) / s) < c.height)) {
        s /= 2;
    }
    EXPECT_EQ(s, exact.plan.nSampleSize);
    KaDecodeRequest scaledRequest;
    scaledRequest.nSampleSize = s;
    scaledRequest.bUpright = c.upright;
    // This request names no output size, so it gives the input of the scaler: the DCT-scaled
    // decode, turned if asked.
    const Decoded scaled = Decode(jpeg, scaledRequest);
    ASSERT_EQ(KA_OK, scaled.result);
    // One growing side is enough to choose bilinear for both, as in the 1300 x 90 case. The box
    // filter is for results where neither side grows.
    const bool grows = c.width > scaled.plan.nWidth || c.height > scaled.plan.nHeight;
    Bytes want(static_cast<size_t>(c.width) * c.height * 4);
    ASSERT_EQ(0, libyuv::ARGBScale(scaled.pixels.data(), scaled.plan.nWidth * 4, scaled.plan.nWidth,
                                   scaled.plan.nHeight, want.data(), c.width * 4, c.width, c.height,
                                   grows ? libyuv::kFilterBilinear : libyuv::kFilterBox));
    EXPECT_TRUE(want == exact.pixels);

    // RGB 565 of the same: the top bits of each channel.
    request.nClrFormat = KA_CLR_RGB565;
    // Only the colour format differs from the first request, so size, turn and sampling stay the
    // same and want can serve again.
    const Decoded packed = Decode(jpeg, request);
    ASSERT_EQ(KA_OK, packed.result);
    for (size_t i = 0; i < want.size() / 4; ++i) {
        // The low byte comes first in memory. Red is in the top five bits, green in the middle
        // six, blue in the low five: a red of 200 must read back as 200 >> 3 = 25.
        const unsigned v = packed.pixels[2 * i] | (packed.pixels[2 * i + 1] << 8);
        ASSERT_EQ(want[4 * i] >> 3, v >> 11) << i;
        ASSERT_EQ(want[4 * i + 1] >> 2, (v >> 5) & 63) << i;
        ASSERT_EQ(want[4 * i + 2] >> 3, v & 31) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ExactSizeTest,
    ::testing::Values(SizeCase{"strips/large_420_row.jpg", 512, 512, false},   // down, square
                      SizeCase{"strips/large_420_row.jpg", 301, 77, false},    // down, odd
                      SizeCase{"strips/large_420_row.jpg", 1500, 900, false},  // up
                      SizeCase{"strips/large_420_row.jpg", 1300, 90, false},   // one up, one down
                      SizeCase{"strips/s420_none.jpg", 1, 1, false},
                      SizeCase{"transform/orientation_6.jpg", 40, 61, true},   // after the turn
                      SizeCase{"transform/orientation_6.jpg", 40, 61, false},
                      SizeCase{"transform/orientation_3.jpg", 33, 17, true},
                      SizeCase{"decoder/cmyk.jpg", 20, 30, false}));

// libjpeg's RGB565 output, whole image, at eighths / 8: the area decode of
// the whole image is that output (the region tests compare it with libjpeg).
TEST(Rgb565, StraightDecodesAreLibjpegsUnditheredOutput) {
    for (const char* pFile : {"decoder/s420.jpg", "decoder/s444.jpg", "decoder/gray.jpg",
                              "decoder/odd_33x45.jpg", "decoder/progressive.jpg"}) {
        const Bytes jpeg = Fixture(pFile);
        for (int s : {1, 2, 4, 8}) {
            KaDecodeRequest request;
            request.nSampleSize = s;
            request.nClrFormat = KA_CLR_RGB565;
            const Decoded d = Decode(jpeg, request);
            ASSERT_EQ(KA_OK, d.result) << pFile;
            KaDecodeRequest rgbaRequest;
            rgbaRequest.nSampleSize = s;
            const Decoded rgba = Decode(jpeg, rgbaRequest);
            ASSERT_EQ(KA_OK, rgba.result);
            // Same values as the top bits of the RGBA decode.
            for (size_t i = 0; i < rgba.pixels.size() / 4; ++i) {
                const unsigned v = d.pixels[2 * i] | (d.pixels[2 * i + 1] << 8);
                // Each channel is cut, not rounded, which is what leaves no room for dithering.
                // For (200, 100, 50) the parts are 0xC800, 0x0320 and 0x0006, together 0xCB26.
                const unsigned want = ((rgba.pixels[4 * i] & 0xF8u) << 8) |
                                      ((rgba.pixels[4 * i + 1] & 0xFCu) << 3) |
                                      (rgba.pixels[4 * i + 2] >> 3);
                ASSERT_EQ(want, v) << pFile << " s " << s << " pixel " << i;
            }
        }
    }
}

TEST(Cancel, EndsTheDecodeBeforeOrAtTheRowAsked) {
    const Bytes jpeg = Fixture("strips/large_420_row.jpg");
    KaDecodeRequest request;
    KaCancel* pCancel = KaCancelCreate();
    KaCancelRaise(pCancel);
    // Planning never sees the flag, so this result has to come from DecodePlannedWith.
    EXPECT_EQ(KA_CANCELLED, Decode(jpeg, request, pCancel).result);
    KaCancelDestroy(pCancel);
    // A decode that ended before poll k would return KA_OK, so k = 30 also asks that polling goes
    // on through the work and not just at its start.
    for (int k : {1, 2, 3, 30}) {
        for (bool exact : {false, true}) {
            pCancel = KaCancelCreate();
            KaCancelRaiseAtPoll(pCancel, k);
            KaDecodeRequest r = request;
            // The exact size brings the scaler into the decode, and cancelling has to work on that
            // path as well as on the plain one.
            if (exact) {
                r.nOutputWidth = 333;
                r.nOutputHeight = 222;
            }
            EXPECT_EQ(KA_CANCELLED, Decode(jpeg, r, pCancel).result) << k;
            KaCancelDestroy(pCancel);
        }
    }
    // A flag never raised changes nothing: the same pixels as without one.
    pCancel = KaCancelCreate();
    const Decoded with = Decode(jpeg, request, pCancel);
    KaCancelDestroy(pCancel);
    const Decoded without = Decode(jpeg, request);
    ASSERT_EQ(KA_OK, with.result);
    EXPECT_TRUE(with.pixels == without.pixels);
}

}  // namespace
