// Region decodes against a full decode of the same bytes: every region is
// the crop of the full decode at its sample size, byte for byte, in RGBA
// (against IKaImgDecoder::DecodePlanned) and in RGB 565 (against libjpeg's
// own undithered RGB565 output of the whole image), from restart markers,
// from the entropy states of files without them, and for files with no index
// (progressive, arithmetic, CMYK); and the index is there where it should be.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "IKaImgDecoder.h"
#include "IKaRegionDecoder.h"
#include "KaCancel.h"
#include "KaLimits.h"
#include "TestFixtures.h"
#include "TestNames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rows are packed with no padding, so a row is width * bpp bytes. An Image whose pixels are empty
// stands for "no reference in this format", and the crop test skips it.
struct Image {
    int width = 0;
    int height = 0;
    int bpp = 4;
    Bytes pixels;
    const uint8_t* At(int x, int y) const {
        // The product is widened to size_t before it grows. In a 10 pixel wide RGBA image, At(3,
        // 2) is (2 * 10 + 3) * 4 = 92 bytes in.
        return pixels.data() + (static_cast<size_t>(y) * width + x) * bpp;
    }
};

// The whole image at sample size s as decodeBitmap gives it.
Image FullRgba(const Bytes& jpeg, int s) {
    // The plan has to come first, because its width and height size both the returned Image and
    // the buffer the second call writes. The checks are EXPECT and not ASSERT, since a fatal gtest
    // assertion can only return from a void function.
    IKaImgDecoder* pDec = nullptr;
    IKaImgDecoder::Create(&pDec);
    KaDecodeRequest request;
    request.nSampleSize = s;
    KaDecodePlan plan;
    Image image;
    EXPECT_EQ(KA_OK, pDec->PlanDecode(jpeg.data(), static_cast<int>(jpeg.size()), &request, &plan));
    image.width = plan.nWidth;
    image.height = plan.nHeight;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
    EXPECT_EQ(KA_OK, pDec->DecodePlanned(jpeg.data(), static_cast<int>(jpeg.size()), &plan,
                                         KA_CLR_RGBA8888, image.pixels.data(), 0));
    IKaImgDecoder::Destroy(&pDec);
    return image;
}

// The libjpeg manager must stay the first member: PlainExit gets a pointer to pub and casts it
// back to the whole struct to reach the jump buffer.
struct PlainError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return to it, and its default one ends the process.
// The jump goes back to the setjmp in Full565, so a bad file fails one test and not the whole run.
void PlainExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<PlainError*>(cinfo->err)->jump, 1); }

// libjpeg's RGB565 output of the whole image at eighths / 8, written plainly.
Image Full565(const Bytes& jpeg, int eighths) {
    Image image;
    image.bpp = 2;
    jpeg_decompress_struct cinfo;
    PlainError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = PlainExit;
    // Armed before the decompressor is created, because from there on libjpeg calls may jump back
    // here. The second return of setjmp is non-zero and takes this branch.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        ADD_FAILURE() << "libjpeg failed";
        return image;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Output settings go between the header read, which fills in defaults for them, and
    // jpeg_start_decompress, which fixes the output size from them.
    cinfo.out_color_space = JCS_RGB565;
    cinfo.dither_mode = JDITHER_NONE;
    // Sample size s arrives as eighths = 8 / s: s = 4 gives 2, and 2/8 is a quarter of each side.
    cinfo.scale_num = static_cast<unsigned>(eighths);
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 2);
    // libjpeg moves output_scanline on as it delivers rows, so the destination is worked out
    // afresh from it on each pass.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * image.width * 2;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

// Left and top are inside, right and bottom are one past the end, so the width is r - l and an
// empty rectangle has l == r.
struct Rect {
    int l, t, r, b;
};

// Regions of a w x h image: corners, edges, the middle, odd sizes, one
// pixel, the whole image.
std::vector<Rect> RegionsOf(int w, int h) {
    // The fixed offsets suit images of some 60 pixels or more a side. In smaller ones part of the
    // rectangles stick out or turn inside out: with w = 33, w - 41 is -8. Those are dropped below.
    std::vector<Rect> rects = {
        {0, 0, w, h},
        {0, 0, 1, 1},
        {w - 1, h - 1, w, h},
        {w / 3, h / 3, w / 3 + 37, h / 3 + 29},
        {w - 41, h - 23, w, h},
        {0, h - 19, 17, h},
        {5, 3, w - 7, 11},
        {w / 2, 0, w / 2 + 1, h},
        {13, 17, 14 + w / 2, 18 + h / 2},
    };
    std::vector<Rect> inside;
    for (const Rect& r : rects) {
        // Keeps what is non-empty and wholly inside. The whole image passes at any size from 1 x 1
        // up, so the list is not empty; for 1 x 1 four entries are left, each the same single
        // pixel.
        if (r.l >= 0 && r.t >= 0 && r.l < r.r && r.t < r.b && r.r <= w && r.b <= h) inside.push_back(r);
    }
    return inside;
}

struct Case {
    const char* pFile;
    // The region decoder has an index: restart markers on row boundaries, or
    // the entropy states of a baseline file without them.
    bool indexed;
    // Set for files that libjpeg can't turn into RGB565, so the crop test compares them in RGBA
    // only.
    bool cmyk = false;
};

class RegionDecoderTest : public ::testing::TestWithParam<Case> {};

// For each sample size the file is decoded whole once, and each rectangle is then decoded alone
// and compared with its window in that full image. All regions of a file share one decoder, so a
// region that disturbed its state would show up in a later one.
TEST_P(RegionDecoderTest, EveryRegionIsTheCropOfTheFullDecode) {
    const Bytes jpeg = Fixture(GetParam().pFile);
    IKaRegionDecoder* pRegion = nullptr;
    ASSERT_EQ(KA_OK, IKaRegionDecoder::Create(jpeg.data(), static_cast<int>(jpeg.size()), &pRegion));
    // Both directions are checked: a file expected to have an index must report rows and bytes,
    // and the others must report none. Without this a lost index would go unseen, as the pixels
    // have to be right either way.
    EXPECT_EQ(GetParam().indexed, pRegion->IndexedRows() > 0);
    EXPECT_EQ(GetParam().indexed, pRegion->IndexBytes() > 0);
    // The held size has to count at least the compressed file, not just the index.
    EXPECT_GE(pRegion->HeldBytes(), static_cast<int64_t>(jpeg.size()));
    const int w = pRegion->Width(), h = pRegion->Height();
    for (int s : {1, 2, 4, 8, 16, 32}) {
        // The RGB565 reference stops at s = 8, the last size that is a whole number of eighths;
        // for 16 and 32 the division 8 / s would give 0.
        const Image rgba = FullRgba(jpeg, s);
        // libjpeg has no CMYK to RGB565: there the decoder packs its RGBA.
        const Image rgb565 = s <= 8 && !GetParam().cmyk ? Full565(jpeg, 8 / s) : Image();
        for (const Rect& rect : RegionsOf(w, h)) {
            KaRegion region;
            region.nLeft = rect.l;
            region.nTop = rect.t;
            region.nRight = rect.r;
            region.nBottom = rect.b;
            region.nSampleSize = s;
            int rw = 0, rh = 0;
            ASSERT_EQ(KA_OK, pRegion->RegionSize(region, &rw, &rh));
            // The scaled region starts at the rounded-down left edge and ends at the rounded-up
            // right one, so partly covered output pixels are included. With l = 5, r = 46, s = 4:
            // x0 = 1, the end is (46 + 3) / 4 = 12, and rw must be 11.
            const int x0 = rect.l / s, y0 = rect.t / s;
            ASSERT_EQ((rect.r + s - 1) / s - x0, rw);
            ASSERT_EQ((rect.b + s - 1) / s - y0, rh);
            for (const Image* pFull : {&rgba, &rgb565}) {
                if (pFull->pixels.empty()) continue;
                const int bpp = pFull->bpp;
                const int format = bpp == 4 ? KA_CLR_RGBA8888 : KA_CLR_RGB565;
                // Filled with a pattern, so that rows the decoder leaves alone don't pass as
                // black.
                Bytes out(static_cast<size_t>(rw) * rh * bpp, 0xA5);
                ASSERT_EQ(KA_OK, pRegion->DecodeRegion(region, format, out.data(), rw * bpp, rw,
                                                       rh, nullptr));
                // Compared row by row because the two strides differ: out is rw pixels wide, the
                // reference is as wide as the full scaled image.
                for (int y = 0; y < rh; ++y) {
                    ASSERT_EQ(0, std::memcmp(out.data() + static_cast<size_t>(y) * rw * bpp,
                                             pFull->At(x0, y0 + y), static_cast<size_t>(rw) * bpp))
                        << "s " << s << " bpp " << bpp << " region " << rect.l << "," << rect.t
                        << "-" << rect.r << "," << rect.b << " row " << y;
                }
            }
        }
    }
    IKaRegionDecoder::Destroy(&pRegion);
}

// gtest allows only letters, digits and underscores in these names, and the paths hold slashes and
// dots, so they pass through TestNameOf.
INSTANTIATE_TEST_SUITE_P(
    Files, RegionDecoderTest,
    ::testing::Values(Case{"strips/s420_row.jpg", true}, Case{"strips/s420_2rows.jpg", true},
                      Case{"strips/s420_4mcu.jpg", true}, Case{"strips/s420_15mcu.jpg", true},
                      Case{"strips/s422_row.jpg", true}, Case{"strips/s440_row.jpg", true},
                      Case{"strips/s444_3mcu.jpg", true}, Case{"strips/s411_row.jpg", true},
                      Case{"strips/gray_row.jpg", true}, Case{"strips/rgb_row.jpg", true},
                      Case{"strips/s420_1mcu.jpg", true}, Case{"strips/s420_none.jpg", true},
                      Case{"strips/progressive_row.jpg", false},
                      Case{"strips/arithmetic_row.jpg", false},
                      Case{"decoder/odd_33x45.jpg", true}, Case{"decoder/odd_9x17.jpg", true},
                      Case{"decoder/odd_3x3.jpg", true}, Case{"decoder/odd_1x1.jpg", true},
                      Case{"decoder/cmyk.jpg", false, true}, Case{"decoder/ycck.jpg", false, true}, Case{"decoder/s440.jpg", true}),
    [](const ::testing::TestParamInfo<Case>& info) { return TestNameOf(info.param.pFile); });

// The size query and the decode must both refuse, since a caller may use either one first.
TEST(RegionDecoder, RefusesRegionsNotInsideTheImage) {
    const Bytes jpeg = Fixture("strips/s420_row.jpg");
    IKaRegionDecoder* pRegion = nullptr;
    ASSERT_EQ(KA_OK, IKaRegionDecoder::Create(jpeg.data(), static_cast<int>(jpeg.size()), &pRegion));
    const int w = pRegion->Width(), h = pRegion->Height();
    // Negative starts, empty and reversed rectangles, ends one past the edge, a start right at the
    // edge, and extremes whose plain int arithmetic would overflow: 1 - INT32_MIN does not fit in
    // an int.
    const Rect hostile[] = {
        {-1, 0, 10, 10},       {0, -1, 10, 10},     {10, 10, 10, 20},   {10, 10, 20, 10},
        {20, 20, 10, 30},      {0, 0, w + 1, h},    {0, 0, w, h + 1},   {w, 0, w + 1, 1},
        {INT32_MIN, 0, 1, 1},  {0, 0, INT32_MAX, 1}, {0, 0, 1, INT32_MAX},
    };
    // Room for 2 x 2 RGBA pixels, 16 bytes, which is what the larger calls below describe.
    uint8_t pixel[4 * 4];
    for (const Rect& rect : hostile) {
        KaRegion region;
        region.nLeft = rect.l;
        region.nTop = rect.t;
        region.nRight = rect.r;
        region.nBottom = rect.b;
        int rw = 0, rh = 0;
        EXPECT_EQ(KA_INVALID_PARAM, pRegion->RegionSize(region, &rw, &rh)) << rect.l << "," << rect.t;
        EXPECT_EQ(KA_INVALID_PARAM, pRegion->DecodeRegion(region, KA_CLR_RGBA8888, pixel, 16, 1, 1, nullptr));
    }
    // A clip larger than the region, or a stride too short for it.
    KaRegion region;
    region.nRight = 2;
    region.nBottom = 2;
    EXPECT_EQ(KA_INVALID_PARAM, pRegion->DecodeRegion(region, KA_CLR_RGBA8888, pixel, 8, 3, 1, nullptr));
    EXPECT_EQ(KA_INVALID_PARAM, pRegion->DecodeRegion(region, KA_CLR_RGBA8888, pixel, 4, 2, 2, nullptr));
    // Stride and clip would do here, so the refusal comes from the format alone.
    EXPECT_EQ(KA_INVALID_PARAM, pRegion->DecodeRegion(region, KA_CLR_GRAY8, pixel, 8, 2, 2, nullptr));
    IKaRegionDecoder::Destroy(&pRegion);
}

// Runs once on a file with restart markers and once on one without, as the decoder starts rows
// differently in the two.
TEST(RegionDecoder, ACancelledFlagEndsTheDecodeAndTheDecoderStaysUsable) {
    const Bytes jpeg = Fixture("strips/large_420_row.jpg");
    for (const char* pFile : {"strips/large_420_row.jpg", "strips/s420_none.jpg"}) {
        const Bytes data = Fixture(pFile);
        IKaRegionDecoder* pRegion = nullptr;
        ASSERT_EQ(KA_OK, IKaRegionDecoder::Create(data.data(), static_cast<int>(data.size()), &pRegion));
        KaRegion region;
        region.nRight = pRegion->Width();
        region.nBottom = pRegion->Height();
        const int w = pRegion->Width(), h = pRegion->Height();
        Bytes out(static_cast<size_t>(w) * h * 4);
        KaCancel* pCancel = KaCancelCreate();
        // Raised before the decode starts, so the call has to look at the flag and not merely
        // finish.
        KaCancelRaise(pCancel);
        EXPECT_EQ(KA_CANCELLED, pRegion->DecodeRegion(region, KA_CLR_RGBA8888, out.data(), w * 4, w, h, pCancel));
        KaCancelDestroy(pCancel);
        // Each attempt gets a flag of its own and the same decoder. It has been stopped four times
        // in all before the last decode below, which must still succeed.
        for (int k : {1, 2, 5}) {
            pCancel = KaCancelCreate();
            KaCancelRaiseAtPoll(pCancel, k);
            EXPECT_EQ(KA_CANCELLED, pRegion->DecodeRegion(region, KA_CLR_RGBA8888, out.data(), w * 4, w, h, pCancel)) << pFile << " at " << k;
            KaCancelDestroy(pCancel);
        }
        pCancel = KaCancelCreate();
        EXPECT_EQ(KA_OK, pRegion->DecodeRegion(region, KA_CLR_RGBA8888, out.data(), w * 4, w, h, pCancel));
        KaCancelDestroy(pCancel);
        IKaRegionDecoder::Destroy(&pRegion);
    }
}

TEST(RegionDecoder, CreationKeepsToTheLimits) {
    const Bytes jpeg = Fixture("limits/baseline_420_10000.jpg");
    // Starts as a non-null junk value, so the null check after the failed Create proves that
    // Create cleared it.
    IKaRegionDecoder* pRegion = reinterpret_cast<IKaRegionDecoder*>(&pRegion);
    EXPECT_EQ(KA_OUT_OF_MEMORY, IKaRegionDecoder::Create(jpeg.data(), static_cast<int>(jpeg.size()), &pRegion));
    EXPECT_EQ(nullptr, pRegion);
    // Too short to hold an image, which is reported as a bad file; null data with the same length
    // is a bad argument instead.
    const Bytes bad = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_EQ(KA_INVALID_FILE, IKaRegionDecoder::Create(bad.data(), 4, &pRegion));
    EXPECT_EQ(KA_INVALID_PARAM, IKaRegionDecoder::Create(nullptr, 4, &pRegion));
}

}  // namespace
