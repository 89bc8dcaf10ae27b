// The JPEG decoder on real files, checked against djpeg's decodes of the
// same bytes (libjpeg-turbo's own command-line decoder, run at test time).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ExternalTools.h"
#include "IKaImgDecoder.h"
#include "TestNames.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& name) {
    return std::string(KA_TEST_DATA) + "/decoder/" + name;
}

// A file that cannot be opened gives an empty vector, not an error; Fixture turns that into a test
// failure.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Fixture(const std::string& name) {
    Bytes bytes = ReadFile(FixturePath(name));
    // This check does not stop the test: the caller goes on with the empty vector, and the failure
    // message names the file.
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    return bytes;
}

// A decoded PNM as djpeg writes it.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes pixels;
};

// The comparisons need djpeg: a failure names it when it is missing.
bool HaveDjpeg() { return katest::ExpectTool("djpeg"); }

// djpeg's decode of the file at path; empty when djpeg fails outright (a
// warning only still gives an image).
Image Djpeg(const std::string& options, const std::string& path) {
    // The options stand unquoted so that several can be passed in one string, such as "-rgb -scale
    // 3/8"; the path is quoted. Messages on stderr are dropped because the damaged inputs are
    // expected to draw warnings.
    const std::string command = "djpeg " + options + " '" + path + "' 2>/dev/null";
    Image image;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return image;
    Bytes out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
    char magic[3] = {};
    int maxval = 0;
    int used = 0;
    // The header is text and sits at the very start, so 64 bytes are enough to parse it. The
    // string copy also gives sscanf the terminating zero that the raw bytes lack.
    std::string text(out.begin(), out.begin() + std::min<size_t>(out.size(), 64));
    // The %n stores how many characters were consumed and does not count in the return value,
    // hence 4. For "P6", "70 46" and "255" on three lines, used is 12 and the pixels begin at byte
    // 13. Output that is empty or cut short matches fewer fields and gives the empty image, with
    // channels 0.
    if (std::sscanf(text.c_str(), "%2s %d %d %d%n", magic, &image.width, &image.height, &maxval,
                    &used) != 4 ||
        maxval != 255) {
        return Image();
    }
    image.channels = std::string(magic) == "P5" ? 1 : 3;
    image.pixels.assign(out.begin() + used + 1, out.end());  // one whitespace after maxval
    // The pixel count must agree with the header exactly, so output that ended early is never
    // compared as if it were an image.
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels) {
        return Image();
    }
    return image;
}

// Writes bytes to a temporary file for djpeg.
std::string TempJpeg(const Bytes& bytes) {
    // mkstemp replaces the six X characters in place, which is why it gets a pointer into the
    // string itself. The file stays on disk until the caller removes it.
    std::string path = ::testing::TempDir() + "ka_decoder_XXXXXX";
    const int fd = mkstemp(&path[0]);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    return path;
}

// Number of bytes that differ, and the first position, for readable failures.
::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: " << expected.size() << " vs " << actual.size();
    }
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // The count goes up at each mismatch, but its old value is zero only at the first one, so
        // first keeps the earliest position.
        if (expected[i] != actual[i] && differing++ == 0) first = i;
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    // The int casts make the stream print numbers; a uint8_t would come out as a character.
    return ::testing::AssertionFailure() << differing << " bytes differ, first at " << first << ": "
                                         << int(expected[first]) << " vs " << int(actual[first]);
}

// Bytes placed so that the last one is followed by an inaccessible page: any
// read past the length faults.
class GuardedBytes {
public:
    // Rounds the data up to whole pages and adds one for the guard, then pushes the data against
    // the guard. With 4096-byte pages, 5000 bytes need 2 + 1 pages: the guard starts at 8192 and
    // the data at 8192 - 5000 = 3192. Empty input maps the guard page alone, and mData then points
    // at its start.
    explicit GuardedBytes(const Bytes& bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mPages = (bytes.size() + page - 1) / page + 1;
        mBase = static_cast<uint8_t*>(
            mmap(nullptr, mPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        uint8_t* guard = mBase + (mPages - 1) * page;
        mprotect(guard, page, PROT_NONE);
        mData = guard - bytes.size();
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(mData, bytes.data(), bytes.size());
        mSize = bytes.size();
    }
    ~GuardedBytes() { munmap(mBase, mPages * static_cast<size_t>(sysconf(_SC_PAGESIZE))); }
    const uint8_t* data() const { return mData; }
    int size() const { return static_cast<int>(mSize); }

private:
    // Start of the whole mapping, guard page included, and the address that munmap needs. mData
    // points inside the same mapping and is not freed on its own.
    uint8_t* mBase;
    uint8_t* mData;
    size_t mPages;
    size_t mSize;
};

// Offset of the first marker FF <code> at or after from, or npos.
size_t FindMarker(const Bytes& bytes, uint8_t code, size_t from = 2) {
    // A plain scan for the byte pair, not a walk over segments, so the first pair wins wherever it
    // lies. The default start of 2 steps over the SOI marker, and the i + 1 bound keeps the second
    // byte inside the data.
    for (size_t i = from; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
    }
    return std::string::npos;
}

// A copy whose start-of-frame claims another size.
Bytes WithFrameSize(Bytes bytes, int width, int height) {
    // Baseline files carry their frame header under C0, progressive ones under C2. The parameter
    // is taken by value, so the caller's bytes stay as they were.
    size_t sof = FindMarker(bytes, 0xC0);
    if (sof == std::string::npos) sof = FindMarker(bytes, 0xC2);
    EXPECT_NE(sof, std::string::npos);
    // After the marker come two length bytes and one precision byte, so the height is at offset 5
    // and the width at 7, both high byte first. 10000 is 0x2710 and is stored as 0x27, 0x10. The
    // scan data is not changed, so it no longer fits the claimed size.
    bytes[sof + 5] = static_cast<uint8_t>(height >> 8);
    bytes[sof + 6] = static_cast<uint8_t>(height);
    bytes[sof + 7] = static_cast<uint8_t>(width >> 8);
    bytes[sof + 8] = static_cast<uint8_t>(width);
    return bytes;
}

// Gives each test its own decoder, so a bound set in one test cannot reach another. The assertions
// in SetUp are fatal, and gtest then skips the test body, which may therefore use dec without a
// null check.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(IKaImgDecoder::Create(&dec), KA_OK);
        ASSERT_NE(dec, nullptr);
    }
    void TearDown() override { IKaImgDecoder::Destroy(&dec); }

    ImageHeadInfo Head(const Bytes& jpeg) {
        ImageHeadInfo head{-1, -1};
        // The -1 sides are what remains when the header is refused. The failure is recorded here,
        // but the calling test carries on.
        EXPECT_EQ(dec->DecodeBufferHead(jpeg.data(), static_cast<int>(jpeg.size()), &head), KA_OK);
        return head;
    }

    // Full-size decode into a buffer of exactly the image's size.
    int Decode(const Bytes& jpeg, int clrFormat, Bytes* pOut) {
        // The header is read first because DecodeBuffer takes no destination size: the caller must
        // provide room for the image the header announces. The zero fill also wipes pixels left in
        // pOut by an earlier decode.
        const ImageHeadInfo head = Head(jpeg);
        pOut->assign(static_cast<size_t>(KaImageByteSize(clrFormat, head.nWidth, head.nHeight)), 0);
        return dec->DecodeBuffer(jpeg.data(), static_cast<int>(jpeg.size()), clrFormat,
                                 pOut->data());
    }

    IKaImgDecoder* dec = nullptr;
};

// --- pixels against djpeg ---------------------------------------------------------

struct FixtureCase {
    const char* name;
    bool cmyk;  // djpeg writes CMYK as RGB on its own, and has no grey for it
};

const FixtureCase kFixtures[] = {
    {"s444.jpg", false},          {"s422.jpg", false},         {"s420.jpg", false},
    {"s440.jpg", false},          {"gray.jpg", false},         {"rgb.jpg", false},
    {"progressive.jpg", false},   {"restart.jpg", false},      {"magick422.jpg", false},
    {"odd_1x1.jpg", false},       {"odd_2x3.jpg", false},      {"odd_3x3.jpg", false},
    {"odd_9x17.jpg", false},      {"odd_33x45.jpg", false},    {"codec/testorig.jpg", false},
    {"codec/testimgint.jpg", false}, {"codec/testimgari.jpg", false}, {"cmyk.jpg", true},
    {"ycck.jpg", true},
};

class DecoderPixelsTest : public DecoderTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(DecoderPixelsTest, EveryFormatMatchesDjpeg) {
    if (!HaveDjpeg()) return;  // a failure naming djpeg
    const FixtureCase& c = GetParam();
    const Bytes jpeg = Fixture(c.name);
    // Without options djpeg picks RGB for the CMYK files itself; for the others -rgb is needed so
    // that a grey file also comes out with three channels.
    const Image rgb = Djpeg(c.cmyk ? "" : "-rgb", FixturePath(c.name));
    ASSERT_EQ(rgb.channels, 3);

    const ImageHeadInfo head = Head(jpeg);
    EXPECT_EQ(head.nWidth, rgb.width);
    EXPECT_EQ(head.nHeight, rgb.height);

    Bytes out;
    ASSERT_EQ(Decode(jpeg, KA_CLR_RGB888, &out), KA_OK);
    EXPECT_TRUE(SameBytes(rgb.pixels, out));

    // The other layouts are the same pixels, reordered, with alpha 255.
    const size_t pixels = rgb.pixels.size() / 3;
    Bytes rgba, bgra, bgr;
    ASSERT_EQ(Decode(jpeg, KA_CLR_RGBA8888, &rgba), KA_OK);
    ASSERT_EQ(Decode(jpeg, KA_CLR_BGRA8888, &bgra), KA_OK);
    ASSERT_EQ(Decode(jpeg, KA_CLR_BGR888, &bgr), KA_OK);
    Bytes wantRgba, wantBgra, wantBgr;
    // The expected layouts are built from djpeg's pixels, not from the RGB888 decode above, so an
    // error shared by all the formats would still show.
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t r = rgb.pixels[3 * i], g = rgb.pixels[3 * i + 1], b = rgb.pixels[3 * i + 2];
        wantRgba.insert(wantRgba.end(), {r, g, b, 255});
        wantBgra.insert(wantBgra.end(), {b, g, r, 255});
        wantBgr.insert(wantBgr.end(), {b, g, r});
    }
    EXPECT_TRUE(SameBytes(wantRgba, rgba));
    EXPECT_TRUE(SameBytes(wantBgra, bgra));
    EXPECT_TRUE(SameBytes(wantBgr, bgr));

    if (!c.cmyk) {
        const Image gray = Djpeg("-grayscale", FixturePath(c.name));
        ASSERT_EQ(gray.channels, 1);
        Bytes out8;
        ASSERT_EQ(Decode(jpeg, KA_CLR_GRAY8, &out8), KA_OK);
        EXPECT_TRUE(SameBytes(gray.pixels, out8));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecoderPixelsTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                             // gtest accepts only letters, digits and underscores in these names,
                             // while the fixture names hold dots and slashes.
                             return TestNameOf(info.param.name);
                         });

TEST_F(DecoderTest, CmykToGreyUsesTheRgbWeights) {
    const Bytes jpeg = Fixture("cmyk.jpg");
    Bytes rgb, gray;
    ASSERT_EQ(Decode(jpeg, KA_CLR_RGB888, &rgb), KA_OK);
    ASSERT_EQ(Decode(jpeg, KA_CLR_GRAY8, &gray), KA_OK);
    ASSERT_EQ(gray.size() * 3, rgb.size());
    for (size_t i = 0; i < gray.size(); ++i) {
        // The allowance of 0.51 is a half for rounding to a whole grey plus a little for inexact
        // arithmetic. For (200, 100, 50) y is 59.8 + 58.7 + 5.7 = 124.2, so 124 passes and 125
        // does not.
        const double y = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
        ASSERT_NEAR(gray[i], y, 0.51) << "pixel " << i;
    }
}

// --- stride ------------------------------------------------------------------------

TEST_F(DecoderTest, StrideLeavesTheGapsAlone) {
    const Bytes jpeg = Fixture("s420.jpg");
    const ImageHeadInfo head = Head(jpeg);
    for (int format : {KA_CLR_RGBA8888, KA_CLR_RGB888, KA_CLR_GRAY8}) {
        SCOPED_TRACE(format);
        Bytes packed;
        ASSERT_EQ(Decode(jpeg, format, &packed), KA_OK);
        const int row = head.nWidth * KaBytesPerPixel(format);
        // The odd gap keeps rows off any alignment. At 70 pixels of RGBA a row is 280 bytes and
        // the stride 293, so row 1 begins at 293 and bytes 280 to 292 must keep their 0xAB.
        const int stride = row + 13;
        // The buffer holds the gap after the last row too, so the loop below can check that this
        // one is also left alone.
        Bytes strided(static_cast<size_t>(stride) * head.nHeight, 0xAB);
        ASSERT_EQ(dec->DecodeBufferToStride(jpeg.data(), static_cast<int>(jpeg.size()), format,
                                            strided.data(), stride),
                  KA_OK);
        for (int y = 0; y < head.nHeight; ++y) {
            const Bytes got(strided.begin() + y * stride, strided.begin() + y * stride + row);
            const Bytes want(packed.begin() + y * row, packed.begin() + (y + 1) * row);
            ASSERT_TRUE(SameBytes(want, got)) << "row " << y;
            for (int x = row; x < stride; ++x) ASSERT_EQ(strided[y * stride + x], 0xAB);
        }
    }
}

// libjpeg has no conversion from CMYK to RGB, so these pixels need a step beyond its own output.
// That is why the stride is checked again here and not assumed from the YCbCr case.
TEST_F(DecoderTest, CmykKeepsTheStrideToo) {
    const Bytes jpeg = Fixture("cmyk.jpg");
    const ImageHeadInfo head = Head(jpeg);
    Bytes packed;
    ASSERT_EQ(Decode(jpeg, KA_CLR_BGR888, &packed), KA_OK);
    const int row = head.nWidth * 3, stride = row + 5;
    Bytes strided(static_cast<size_t>(stride) * head.nHeight, 0xAB);
    ASSERT_EQ(dec->DecodeBufferToStride(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_BGR888,
                                        strided.data(), stride),
              KA_OK);
    for (int y = 0; y < head.nHeight; ++y) {
        ASSERT_EQ(0, std::memcmp(&strided[y * stride], &packed[y * row], row)) << "row " << y;
        for (int x = row; x < stride; ++x) ASSERT_EQ(strided[y * stride + x], 0xAB);
    }
}

TEST_F(DecoderTest, UnusableStridesAreRefusedUntouched) {
    const Bytes jpeg = Fixture("s420.jpg");  // 70 x 46
    uint8_t dst[16];
    std::memset(dst, 0xAB, sizeof dst);
    // Too small for a row, or a span beyond a 32-bit byte count.
    for (int stride : {0, -4, 70 * 4 - 1, INT32_MAX / 45}) {
        SCOPED_TRACE(stride);
        EXPECT_EQ(dec->DecodeBufferToStride(jpeg.data(), static_cast<int>(jpeg.size()),
                                            KA_CLR_RGBA8888, dst, stride),
                  KA_INVALID_PARAM);
    }
    for (uint8_t b : dst) EXPECT_EQ(b, 0xAB);
}

// --- scaled size ---------------------------------------------------------------------

struct ScaleCase {
    int width, height, boundW, boundH;
    int scaledW, scaledH, eighths;
};

// One rule runs through the rows: take the largest of 4/8 to 1/8 whose sides, rounded up, fit the
// bound, or 1/8 if none does. For 70 x 46 in 30 x 30, 4/8 gives 35 x 23, too wide, and 3/8 gives
// 26.25 x 17.25, so 27 x 18. When a larger factor yields the same size, that factor is the one
// reported: 1 x 1 stays 1 x 1 at 8/8.
TEST_F(DecoderTest, ScaledSizeTable) {
    const ScaleCase cases[] = {
        {640, 480, 1024, 1024, 320, 240, 4},      // fits already: still halved
        {2048, 1536, 1024, 1024, 1024, 768, 4},   // exactly the bound
        {2049, 1536, 1024, 1024, 769, 576, 3},    // one pixel over: 3/8, sides rounded up
        {4000, 3000, 1024, 1024, 1000, 750, 2},
        {3000, 4000, 1024, 1024, 750, 1000, 2},
        {8192, 8192, 1024, 1024, 1024, 1024, 1},
        {8193, 100, 1024, 1024, 1025, 13, 1},     // nothing fits: 1/8 all the same
        {65535, 1525, 1024, 1024, 8192, 191, 1},  // largest side, within the pixel limit
        {70, 46, 30, 30, 27, 18, 3},
        {70, 46, 20, 12, 18, 12, 2},
        {70, 46, 9, 6, 9, 6, 1},
        {70, 46, 4, 4, 9, 6, 1},
        {9, 17, 1024, 1024, 5, 9, 4},
        {2, 3, 1024, 1024, 1, 2, 4},
        {3, 3, 1024, 1024, 2, 2, 5},              // 5/8 gives the same 2 x 2 and is applied
        {1, 1, 1024, 1024, 1, 1, 8},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " in " << c.boundW << "x"
                                          << c.boundH);
        // The bound stays in the decoder until it is set again, so each row has to set its own
        // before it asks for the size.
        ASSERT_EQ(dec->SetScaleDownBound(c.boundW, c.boundH), KA_OK);
        int w = 0, h = 0, e = 0;
        ASSERT_EQ(dec->GetDecodeScaleDownHead(c.width, c.height, KA_CLR_RGBA8888, &w, &h, &e), KA_OK);
        EXPECT_EQ(w, c.scaledW);
        EXPECT_EQ(h, c.scaledH);
        EXPECT_EQ(e, c.eighths);
    }
}

TEST_F(DecoderTest, ScaledHeadRefusals) {
    int w = -1, h = -1, e = -1;
    struct {
        int width, height, format;
        // Replaces only the width pointer by null; the height and factor pointers remain valid in
        // each row.
        bool nullOut;
        int expected;
    } const cases[] = {
        {0, 10, KA_CLR_RGBA8888, false, KA_INVALID_PARAM},
        {10, -1, KA_CLR_RGBA8888, false, KA_INVALID_PARAM},
        {10, 10, KA_CLR_NV21, false, KA_INVALID_PARAM},
        {10, 10, 0, false, KA_INVALID_PARAM},
        {10, 10, 7, false, KA_INVALID_PARAM},
        {10, 10, KA_CLR_RGBA8888, true, KA_INVALID_PARAM},
        {20000, 5001, KA_CLR_RGBA8888, false, KA_OUT_OF_MEMORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " format " << c.format);
        EXPECT_EQ(dec->GetDecodeScaleDownHead(c.width, c.height, c.format, c.nullOut ? nullptr : &w,
                                              &h, &e),
                  c.expected);
    }
    // The refused calls all shared these three variables, so one look after the loop shows that
    // none of them wrote a result.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(e, -1);
    // The factor is optional.
    EXPECT_EQ(dec->GetDecodeScaleDownHead(10000, 10000, KA_CLR_GRAY8, &w, &h, nullptr), KA_OK);
    EXPECT_EQ(w, 1250);
}

TEST_F(DecoderTest, BoundIsPerDecoderAndMustBePositive) {
    int w = 0, h = 0;
    ASSERT_EQ(dec->GetScaleDownBound(&w, &h), KA_OK);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 1024);
    // Neither refused call may change the bound. What a caller set is kept per object, as the
    // second decoder shows below.
    EXPECT_EQ(dec->SetScaleDownBound(0, 10), KA_INVALID_PARAM);
    EXPECT_EQ(dec->SetScaleDownBound(10, -1), KA_INVALID_PARAM);
    EXPECT_EQ(dec->GetScaleDownBound(nullptr, &h), KA_INVALID_PARAM);
    ASSERT_EQ(dec->SetScaleDownBound(640, 480), KA_OK);

    IKaImgDecoder* other = nullptr;
    ASSERT_EQ(IKaImgDecoder::Create(&other), KA_OK);
    ASSERT_EQ(other->GetScaleDownBound(&w, &h), KA_OK);
    EXPECT_EQ(w, 1024) << "a new decoder starts from the default";
    IKaImgDecoder::Destroy(&other);
    // Asked again after the second decoder has come and gone: its default bound must not have
    // replaced the one set here.
    ASSERT_EQ(dec->GetScaleDownBound(&w, &h), KA_OK);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

// --- scaled decode ---------------------------------------------------------------------

struct ScaledPixelsCase {
    const char* name;
    int boundW, boundH;
    int scaledW, scaledH, eighths;
    bool cmyk;
};

class DecoderScaledTest : public DecoderTest,
                          public ::testing::WithParamInterface<ScaledPixelsCase> {};

// Follows the order a caller needs: set the bound, read the header, ask for the scaled size,
// allocate, then decode. The size asked for beforehand and the size the decode reports must agree,
// since the buffer is allocated from the first.
TEST_P(DecoderScaledTest, WritesExactlyTheReportedSizeAsDjpegScales) {
    if (!HaveDjpeg()) return;  // a failure naming djpeg
    const ScaledPixelsCase& c = GetParam();
    const Bytes jpeg = Fixture(c.name);
    const int len = static_cast<int>(jpeg.size());
    ASSERT_EQ(dec->SetScaleDownBound(c.boundW, c.boundH), KA_OK);
    const ImageHeadInfo head = Head(jpeg);
    int w = 0, h = 0, e = 0;
    ASSERT_EQ(dec->GetDecodeScaleDownHead(head.nWidth, head.nHeight, KA_CLR_RGBA8888, &w, &h, &e),
              KA_OK);
    EXPECT_EQ(w, c.scaledW);
    EXPECT_EQ(h, c.scaledH);
    EXPECT_EQ(e, c.eighths);

    // djpeg gets the same number of eighths, so both sides use the same DCT scaling and the pixels
    // can be compared byte for byte.
    const Image want = Djpeg(std::string(c.cmyk ? "" : "-rgb") + " -scale " +
                                 std::to_string(c.eighths) + "/8",
                             FixturePath(c.name));
    ASSERT_EQ(want.width, w);
    ASSERT_EQ(want.height, h);

    for (int format : {KA_CLR_RGB888, KA_CLR_RGBA8888}) {
        SCOPED_TRACE(format);
        const size_t size = static_cast<size_t>(KaImageByteSize(format, w, h));
        Bytes out(size + 64, 0xAB);  // the tail must stay untouched
        int ow = 0, oh = 0, oe = 0;
        ASSERT_EQ(dec->DecodeImageScaleDown(jpeg.data(), len, format, &ow, &oh, out.data(), &oe),
                  KA_OK);
        EXPECT_EQ(ow, w);
        EXPECT_EQ(oh, h);
        EXPECT_EQ(oe, e);
        for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << "written past the end";
        out.resize(size);
        if (format == KA_CLR_RGB888) {
            EXPECT_TRUE(SameBytes(want.pixels, out));
        } else {
            // djpeg's image has three bytes a pixel and this one four, so colour is compared by
            // pixel and alpha on its own.
            for (size_t i = 0; i < size / 4; ++i) {
                ASSERT_EQ(0, std::memcmp(&out[4 * i], &want.pixels[3 * i], 3)) << "pixel " << i;
                ASSERT_EQ(out[4 * i + 3], 255);
            }
        }
    }
}

const ScaledPixelsCase kScaled[] = {
    {"s420.jpg", 1024, 1024, 35, 23, 4, false},
    {"s420.jpg", 30, 30, 27, 18, 3, false},
    {"s444.jpg", 20, 20, 18, 12, 2, false},
    {"progressive.jpg", 9, 6, 9, 6, 1, false},
    {"gray.jpg", 4, 4, 9, 6, 1, false},
    {"restart.jpg", 30, 30, 27, 18, 3, false},
    {"s422.jpg", 20, 20, 18, 12, 2, false},
    {"odd_9x17.jpg", 1024, 1024, 5, 9, 4, false},
    {"odd_33x45.jpg", 10, 10, 5, 6, 1, false},
    {"odd_3x3.jpg", 1024, 1024, 2, 2, 5, false},
    {"odd_1x1.jpg", 1024, 1024, 1, 1, 8, false},
    {"codec/testorig.jpg", 1024, 1024, 114, 75, 4, false},
    {"codec/testimgari.jpg", 60, 60, 57, 38, 2, false},
    {"cmyk.jpg", 30, 30, 27, 18, 3, true},
    {"ycck.jpg", 1024, 1024, 35, 23, 4, true},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, DecoderScaledTest, ::testing::ValuesIn(kScaled),
                         [](const ::testing::TestParamInfo<ScaledPixelsCase>& info) {
                             // The bound is part of the name because gtest needs unique names and
                             // s420.jpg appears with two bounds.
                             return TestNameOf(info.param.name) + "_in_" +
                                    std::to_string(info.param.boundW);
                         });

// --- refusals -----------------------------------------------------------------------------

TEST_F(DecoderTest, HeadRefusals) {
    const Bytes good = Fixture("s420.jpg");
    // The file is a JPEG, but its samples do not fit the 8-bit output, and the table expects the
    // same answer as for data that is no JPEG at all.
    const Bytes twelveBit = Fixture("codec/testorig12.jpg");
    const Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    const Bytes soiOnly = {0xFF, 0xD8};
    const Bytes soiEoi = {0xFF, 0xD8, 0xFF, 0xD9};
    const Bytes cutHeader(good.begin(), good.begin() + 200);  // before the first scan
    const Bytes zeros(4096, 0);
    struct {
        const char* what;
        const void* data;
        int len;
        bool nullHead;
        int expected;
    } const cases[] = {
        {"null data", nullptr, 100, false, KA_INVALID_PARAM},
        {"zero length", good.data(), 0, false, KA_INVALID_PARAM},
        {"negative length", good.data(), -1, false, KA_INVALID_PARAM},
        {"null head", good.data(), static_cast<int>(good.size()), true, KA_INVALID_PARAM},
        {"text", text.data(), static_cast<int>(text.size()), false, KA_INVALID_FILE},
        {"png signature", png.data(), static_cast<int>(png.size()), false, KA_INVALID_FILE},
        {"zeros", zeros.data(), static_cast<int>(zeros.size()), false, KA_INVALID_FILE},
        {"SOI only", soiOnly.data(), 2, false, KA_INVALID_FILE},
        {"SOI then EOI", soiEoi.data(), 4, false, KA_INVALID_FILE},
        {"one byte", good.data(), 1, false, KA_INVALID_FILE},
        {"header cut short", cutHeader.data(), static_cast<int>(cutHeader.size()), false,
         KA_INVALID_FILE},
        {"12-bit samples", twelveBit.data(), static_cast<int>(twelveBit.size()), false,
         KA_INVALID_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // -7 can be neither a real size nor a cleared field, so any write by a refused call shows.
        ImageHeadInfo head{-7, -7};
        EXPECT_EQ(dec->DecodeBufferHead(c.data, c.len, c.nullHead ? nullptr : &head), c.expected);
        EXPECT_EQ(head.nWidth, -7) << "the record is written only on success";
        // The null head case passes a good JPEG, which IsJpegBuffer would rightly accept, so that
        // row is left out. For the others, the check and the header read must refuse the same
        // inputs.
        if (!c.nullHead) {
            EXPECT_FALSE(IKaImgDecoder::IsJpegBuffer(c.data, c.len));
        }
    }
}

TEST_F(DecoderTest, DecodeRefusalsWriteNothing) {
    const Bytes good = Fixture("s420.jpg");
    const Bytes twelveBit = Fixture("codec/testorig12.jpg");
    const int len = static_cast<int>(good.size());
    // Far too small for the image: any write would be caught by ASan.
    Bytes dst(8, 0xAB);
    struct {
        const char* what;
        const void* data;
        int len;
        int format;
        bool nullDst;
        int expected;
    } const cases[] = {
        {"NV21 is no decode target", good.data(), len, KA_CLR_NV21, false, KA_INVALID_PARAM},
        {"format 0", good.data(), len, 0, false, KA_INVALID_PARAM},
        {"format 7", good.data(), len, 7, false, KA_INVALID_PARAM},
        {"format -1", good.data(), len, -1, false, KA_INVALID_PARAM},
        {"null destination", good.data(), len, KA_CLR_RGB888, true, KA_INVALID_PARAM},
        {"null data", nullptr, len, KA_CLR_RGB888, false, KA_INVALID_PARAM},
        {"zero length", good.data(), 0, KA_CLR_RGB888, false, KA_INVALID_PARAM},
        {"12-bit samples", twelveBit.data(), static_cast<int>(twelveBit.size()), KA_CLR_RGB888,
         false, KA_INVALID_FILE},
        {"garbage", dst.data(), static_cast<int>(dst.size()), KA_CLR_RGB888, false, KA_INVALID_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        void* pDst = c.nullDst ? nullptr : dst.data();
        int w = -3, h = -3, e = -3;
        EXPECT_EQ(dec->DecodeBuffer(c.data, c.len, c.format, pDst), c.expected);
        // A stride of 4096 is ample for a row of this image, so a refusal comes from the argument
        // under test and not from the stride.
        EXPECT_EQ(dec->DecodeBufferToStride(c.data, c.len, c.format, pDst, 4096), c.expected);
        EXPECT_EQ(dec->DecodeImageScaleDown(c.data, c.len, c.format, &w, &h, pDst, &e), c.expected);
        EXPECT_EQ(w, -3) << "outputs are written only once the header is read";
        for (uint8_t b : dst) ASSERT_EQ(b, 0xAB);
    }
}

TEST_F(DecoderTest, PixelLimitRefusesBeforeAnyWrite) {
    // Entropy-coded bytes enough for 10000 x 10000 (the floor: one bit per 16
    // blocks), so that only the pixel cap speaks.
    Bytes good = Fixture("s420.jpg");
    // The zeros go in before the two EOI bytes and contain no FF, so they form no marker. 10000 x
    // 10000 has 1250 x 1250 = 1,562,500 luma blocks, or 2,343,750 with half as many again for
    // chroma. At one bit per 16 blocks that is about 18,300 bytes, which the 20000 cover.
    good.insert(good.end() - 2, 20000, 0x00);
    const Bytes atLimit = WithFrameSize(good, 10000, 10000);
    const Bytes overLimit = WithFrameSize(good, 20000, 5001);

    ImageHeadInfo head{0, 0};
    ASSERT_EQ(dec->DecodeBufferHead(atLimit.data(), static_cast<int>(atLimit.size()), &head), KA_OK);
    EXPECT_EQ(head.nWidth, 10000);
    EXPECT_EQ(head.nHeight, 10000);

    const int len = static_cast<int>(overLimit.size());
    // 20000 x 5001 exceeds the limit by 20,000 pixels although each side alone is valid for a
    // JPEG. The answer is KA_OUT_OF_MEMORY and not KA_INVALID_FILE, which lets a caller tell a too
    // large image from a broken one.
    EXPECT_EQ(dec->DecodeBufferHead(overLimit.data(), len, &head), KA_OUT_OF_MEMORY);
    EXPECT_TRUE(IKaImgDecoder::IsJpegBuffer(overLimit.data(), len)) << "still a JPEG";
    Bytes dst(8, 0xAB);
    int w = 0, h = 0, e = 0;
    EXPECT_EQ(dec->DecodeBuffer(overLimit.data(), len, KA_CLR_RGBA8888, dst.data()),
              KA_OUT_OF_MEMORY);
    EXPECT_EQ(dec->DecodeImageScaleDown(overLimit.data(), len, KA_CLR_RGBA8888, &w, &h, dst.data(), &e),
              KA_OUT_OF_MEMORY);
    for (uint8_t b : dst) EXPECT_EQ(b, 0xAB);
}

// --- damaged data ---------------------------------------------------------------------------

// Recoverable damage decodes to what djpeg makes of the same bytes.
TEST_F(DecoderTest, RecoverableDamageDecodesWhatIsThere) {
    if (!HaveDjpeg()) return;  // a failure naming djpeg
    const Bytes baseline = Fixture("s420.jpg");
    const Bytes progressive = Fixture("progressive.jpg");
    Bytes corrupt = baseline;
    const size_t sos = FindMarker(corrupt, 0xDA);
    ASSERT_NE(sos, std::string::npos);
    // Forty bytes past the marker is beyond the scan header, which takes 14 bytes with three
    // components. The value 0x55 cannot create a marker, since each of those begins with FF.
    for (size_t i = sos + 40; i < sos + 60; ++i) corrupt[i] = 0x55;  // entropy-coded data only
    Bytes extraneous = baseline;
    const size_t dqt = FindMarker(extraneous, 0xDB);
    // The bytes are put in front of the first table marker. None of them is FF, so libjpeg skips
    // them in its search for the next marker and only warns.
    extraneous.insert(extraneous.begin() + dqt, {0x00, 0x12, 0x34});
    struct {
        const char* what;
        Bytes bytes;
    } const cases[] = {
        {"baseline cut in its scan", Bytes(baseline.begin(), baseline.begin() + baseline.size() * 2 / 3)},
        {"baseline without EOI", Bytes(baseline.begin(), baseline.end() - 2)},
        {"progressive cut after some scans",
         Bytes(progressive.begin(), progressive.begin() + progressive.size() * 2 / 3)},
        {"corrupt entropy-coded data", corrupt},
        {"extraneous bytes before a marker", extraneous},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = TempJpeg(c.bytes);
        const Image want = Djpeg("-rgb", path);
        // Djpeg has read the pipe to its end by now, so the file can go. Removing it before the
        // assertions means that a failing one does not leave it behind.
        std::remove(path.c_str());
        ASSERT_EQ(want.channels, 3) << "djpeg decodes it too, with a warning";
        Bytes out;
        ASSERT_EQ(Decode(c.bytes, KA_CLR_RGB888, &out), KA_OK);
        EXPECT_TRUE(SameBytes(want.pixels, out));
    }
}

TEST_F(DecoderTest, FatalDamageAfterTheHeaderFailsEvenAfterAWarning) {
    const Bytes progressive = Fixture("progressive.jpg");
    // A Huffman table with an impossible index, after the first scan.
    Bytes badTable = progressive;
    const size_t firstScan = FindMarker(badTable, 0xDA);
    // The search starts just after the scan marker because the header read stops at the first
    // scan. Damage to an earlier table would already fail there, and this test needs a header that
    // reads well.
    const size_t laterTable = FindMarker(badTable, 0xC4, firstScan + 2);
    ASSERT_NE(laterTable, std::string::npos);
    // Offset 4, after the marker and the two length bytes, holds the table class in its high half
    // and the index in its low half. 0x07 asks for DC table 7, but a JPEG has only tables 0 to 3.
    badTable[laterTable + 4] = 0x07;
    // The same, after a recoverable warning in the header: libjpeg-turbo 2.1
    // calls the whole decode a warning.
    Bytes warnedFirst = badTable;
    warnedFirst.insert(warnedFirst.begin() + FindMarker(warnedFirst, 0xDB), {0x00, 0x00});

    for (const Bytes* bytes : {&badTable, &warnedFirst}) {
        SCOPED_TRACE(bytes == &badTable ? "fatal only" : "warning, then fatal");
        const int len = static_cast<int>(bytes->size());
        // The header comes before the damaged table, so both the check and the head still succeed;
        // only the decodes reach the error.
        EXPECT_TRUE(IKaImgDecoder::IsJpegBuffer(bytes->data(), len));
        const ImageHeadInfo head = Head(*bytes);
        EXPECT_EQ(head.nWidth, 70);
        Bytes out(70 * 46 * 4);
        int w = 0, h = 0, e = 0;
        EXPECT_EQ(dec->DecodeBuffer(bytes->data(), len, KA_CLR_RGBA8888, out.data()), KA_INVALID_FILE);
        EXPECT_EQ(dec->DecodeImageScaleDown(bytes->data(), len, KA_CLR_RGBA8888, &w, &h, out.data(), &e),
                  KA_INVALID_FILE);
    }
    // And the decoder is fine afterwards.
    Bytes out;
    // Uses the same decoder that has just failed four times, so an error state left behind by
    // those calls would show here.
    EXPECT_EQ(Decode(progressive, KA_CLR_RGBA8888, &out), KA_OK);
}

// --- reading within bounds -----------------------------------------------------------------

TEST_F(DecoderTest, NoPrefixIsReadPastItsLength) {
    const Bytes jpeg = Fixture("progressive.jpg");
    int accepted = 0;
    // Tries each possible cut, with the data ending right at the guard page, so a read of even one
    // byte too many stops the test with a fault.
    for (size_t n = 1; n <= jpeg.size(); ++n) {
        const GuardedBytes bytes(Bytes(jpeg.begin(), jpeg.begin() + n));
        const bool isJpeg = IKaImgDecoder::IsJpegBuffer(bytes.data(), bytes.size());
        ImageHeadInfo head{0, 0};
        const int result = dec->DecodeBufferHead(bytes.data(), bytes.size(), &head);
        // Both functions must draw the line at the same length; a caller may use one to decide
        // whether to call the other.
        ASSERT_EQ(isJpeg, result == KA_OK) << n << " bytes";
        accepted += isJpeg;
        // A full decode is run only at lengths divisible by 97, which still samples cuts all along
        // the scans. Either result will do there: what is tested is that the read stays within its
        // length.
        if (isJpeg && n % 97 == 0) {
            Bytes out(70 * 46 * 3);
            const int decoded = dec->DecodeBuffer(bytes.data(), bytes.size(), KA_CLR_RGB888, out.data());
            EXPECT_TRUE(decoded == KA_OK || decoded == KA_INVALID_FILE) << n << " bytes: " << decoded;
        }
    }
    // The header ends with the first scan's header; from there on every
    // prefix has a readable one.
    const size_t sos = FindMarker(jpeg, 0xDA);
    // A scan header for three components has 2 marker, 2 length, 1 count, 6 component and 3
    // parameter bytes, 14 in all. Prefixes from sos + 14 up to the full size are size - sos - 13
    // in number. The upper bound only says that nothing is accepted before the scan marker has
    // begun.
    EXPECT_GE(accepted, static_cast<int>(jpeg.size() - sos - 13));
    EXPECT_LE(accepted, static_cast<int>(jpeg.size() - sos));
}

// --- nothing carries over from one call to the next ----------------------------------------

// A copy without its Huffman tables, as motion-JPEG frames come: decoders
// then use the standard tables, which cjpeg's baseline files use anyway.
Bytes WithoutHuffmanTables(const Bytes& jpeg) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    size_t i = 2;
    // Walks from segment to segment; the + 4 makes sure that marker and length can be read. The
    // walk must end at the scan marker, because entropy-coded data has no segment lengths to
    // follow, so the rest is copied whole.
    while (i + 4 <= jpeg.size()) {
        if (jpeg[i + 1] == 0xDA) {
            out.insert(out.end(), jpeg.begin() + i, jpeg.end());
            break;
        }
        // The stored length counts its own two bytes but not the marker, hence the 2 + len. A
        // length of 00 43 is 67, and the next marker is 69 bytes further on.
        const size_t len = static_cast<size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
        if (jpeg[i + 1] != 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + 2 + len);
        i += 2 + len;
    }
    return out;
}

TEST_F(DecoderTest, TablesOfOneImageDoNotReachTheNext) {
    const Bytes standard = Fixture("s420.jpg");
    const Bytes noTables = WithoutHuffmanTables(standard);
    // The search may run over the scan data as well: an FF there is followed by a stuffed zero or
    // a restart code, so it cannot look like a table marker.
    ASSERT_EQ(FindMarker(noTables, 0xC4), std::string::npos);
    Bytes want;
    ASSERT_EQ(Decode(standard, KA_CLR_RGB888, &want), KA_OK);
    // Optimised tables of its own, which a reused codec would keep.
    Bytes other;
    // This decode has to come between the other two and use the same decoder. If its tables stayed
    // loaded, the file without tables would be decoded with them and its pixels would differ from
    // want.
    ASSERT_EQ(Decode(Fixture("progressive.jpg"), KA_CLR_RGB888, &other), KA_OK);
    Bytes got;
    ASSERT_EQ(Decode(noTables, KA_CLR_RGB888, &got), KA_OK);
    EXPECT_TRUE(SameBytes(want, got));
}

TEST_F(DecoderTest, AFailedHeaderDoesNotSpoilTheNextCall) {
    const Bytes jpeg = Fixture("progressive.jpg");
    const size_t sos = FindMarker(jpeg, 0xDA);
    // Six bytes keep the marker, the length, the component count and one byte of the first
    // component, so the reader runs out of data in the middle of a segment.
    const Bytes cutInScanHeader(jpeg.begin(), jpeg.begin() + sos + 6);
    ImageHeadInfo head{0, 0};
    ASSERT_EQ(dec->DecodeBufferHead(cutInScanHeader.data(), static_cast<int>(cutInScanHeader.size()),
                                    &head),
              KA_INVALID_FILE);
    // The full file follows on the same decoder. A reader that resumed where the cut one stopped,
    // or kept its error, would fail here.
    EXPECT_EQ(dec->DecodeBufferHead(jpeg.data(), static_cast<int>(jpeg.size()), &head), KA_OK);
    EXPECT_EQ(head.nWidth, 70);
}

// --- objects and threads ----------------------------------------------------------------------

TEST(DecoderLifetimeTest, CreateAndDestroy) {
    // Both functions take the address of the caller's pointer. A null address is an error, whereas
    // a valid address holding a null pointer is accepted by Destroy, as the last line shows.
    EXPECT_EQ(IKaImgDecoder::Create(nullptr), KA_INVALID_PARAM);
    EXPECT_EQ(IKaImgDecoder::Destroy(nullptr), KA_INVALID_PARAM);
    IKaImgDecoder* dec = nullptr;
    ASSERT_EQ(IKaImgDecoder::Create(&dec), KA_OK);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(IKaImgDecoder::Destroy(&dec), KA_OK);
    EXPECT_EQ(dec, nullptr);
    EXPECT_EQ(IKaImgDecoder::Destroy(&dec), KA_OK) << "destroying nothing is harmless";
}

TEST(DecoderThreadsTest, DecodersOnDifferentThreadsShareNothing) {
    const Bytes clean = Fixture("s420.jpg");
    const Bytes damaged(clean.begin(), clean.begin() + clean.size() / 2);
    // The reference pixels are made before a thread starts and are only read afterwards, so the
    // threads can share them without a lock.
    Bytes want;
    {
        IKaImgDecoder* dec = nullptr;
        ASSERT_EQ(IKaImgDecoder::Create(&dec), KA_OK);
        want.resize(70 * 46 * 4);
        ASSERT_EQ(dec->DecodeBuffer(clean.data(), static_cast<int>(clean.size()), KA_CLR_RGBA8888,
                                    want.data()),
                  KA_OK);
        IKaImgDecoder::Destroy(&dec);
    }
    // Half the threads decode damaged data, whose warnings must not leak into
    // the others' results.
    constexpr int kThreads = 6;
    // Each thread writes only its own element, and the main thread reads the array after the
    // joins, so no lock is needed. -1 means that Create failed; a positive number counts the wrong
    // decodes.
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads are already running;
        // the rest is captured by reference and outlives the joins.
        threads.emplace_back([&, t] {
            IKaImgDecoder* dec = nullptr;
            if (IKaImgDecoder::Create(&dec) != KA_OK) {
                failures[t] = -1;
                return;
            }
            // Odd threads get the first half of the file. That damage is recoverable, so they too
            // must see KA_OK.
            const Bytes& input = t % 2 ? damaged : clean;
            Bytes out(want.size());
            for (int i = 0; i < 40; ++i) {
                const int result = dec->DecodeBuffer(input.data(), static_cast<int>(input.size()),
                                                     KA_CLR_RGBA8888, out.data());
                // The sizes tell the two inputs apart. Pixels are compared for the clean one only,
                // since want does not describe the half file.
                if (result != KA_OK || (input.size() == clean.size() && out != want)) ++failures[t];
            }
            IKaImgDecoder::Destroy(&dec);
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
