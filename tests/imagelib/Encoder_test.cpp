// The encoder, checked from outside: every JPEG it makes is decoded by
// libjpeg-turbo's djpeg, never by our own decoder; the markers are read here.
#include <gtest/gtest.h>
#include <malloc.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ExternalTools.h"
#include "IKaImgEncoder.h"
#include "TestNames.h"
#include "runtime/KaCodecCache.h"

#ifdef __SANITIZE_ADDRESS__
// From the sanitizer runtime (its header is not installed here).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// ---- helpers ------------------------------------------------------------------

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "lost+found") names.push_back(name);
    }
    closedir(dir);
    return names;
}

// A fresh folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/kaenc-XXXXXX";
        if (mkdtemp(&tmpl[0]) != nullptr) mPath = tmpl;
    }
    ~TempDir() {
        if (!mPath.empty()) {
            const std::string cmd = "chmod -R u+w '" + mPath + "' 2>/dev/null; rm -rf '" + mPath + "'";
            if (system(cmd.c_str()) != 0) {
            }
        }
    }
    const std::string& path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 (PGM) or 3 (PPM)
    Bytes pixels;
};

// Decodes with djpeg into PNM; an empty image when djpeg refuses the data.
Image DecodeWithDjpeg(const Bytes& jpeg) {
    if (!katest::ExpectTool("djpeg")) return Image();
    TempDir dir;
    const std::string in = dir / "in.jpg";
    const std::string out = dir / "out.pnm";
    WriteFile(in, jpeg);
    const std::string cmd = "djpeg -pnm -outfile '" + out + "' '" + in + "' 2>/dev/null";
    Image image;
    if (system(cmd.c_str()) != 0) return image;
    const Bytes pnm = ReadFile(out);
    char magic[3] = {};
    int maxval = 0, consumed = 0;
    if (sscanf(reinterpret_cast<const char*>(pnm.data()), "%2s %d %d %d%n", magic, &image.width,
               &image.height, &maxval, &consumed) != 4 ||
        maxval != 255) {
        return Image();
    }
    image.channels = std::string(magic) == "P5" ? 1 : 3;
    const size_t size = static_cast<size_t>(image.width) * image.height * image.channels;
    const size_t start = static_cast<size_t>(consumed) + 1;  // one whitespace byte
    if (pnm.size() < start + size) return Image();
    image.pixels.assign(pnm.begin() + static_cast<long>(start), pnm.begin() + static_cast<long>(start + size));
    return image;
}

double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// What the frame header says: progressive or not, and each component's
// sampling factors as "HxV".
struct JpegFrame {
    bool found = false;
    bool progressive = false;
    int width = 0;
    int height = 0;
    std::vector<std::string> sampling;
};

JpegFrame ReadFrame(const Bytes& jpeg) {
    JpegFrame frame;
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        const size_t len = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (at + 2 + len > jpeg.size() || len < 8) return frame;
            frame.found = true;
            frame.progressive = marker == 0xC2;
            frame.height = jpeg[at + 5] << 8 | jpeg[at + 6];
            frame.width = jpeg[at + 7] << 8 | jpeg[at + 8];
            const int components = jpeg[at + 9];
            for (int c = 0; c < components; ++c) {
                const int factors = jpeg[at + 11 + 3 * c];
                frame.sampling.push_back(std::to_string(factors >> 4) + "x" + std::to_string(factors & 15));
            }
            return frame;
        }
        at += 2 + len;
    }
    return frame;
}

bool LooksLikeJpeg(const Bytes& jpeg) {
    return jpeg.size() > 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 && jpeg[jpeg.size() - 2] == 0xFF &&
           jpeg.back() == 0xD9;
}

// The photo-like fixture: libjpeg-turbo's test image as djpeg decodes it.
const Image& Photo() {
    static const Image photo = DecodeWithDjpeg(ReadFile(KA_TEST_DATA "/codec/testorig.jpg"));
    return photo;
}

// The photo's RGB pixels rearranged into clrFormat.
Bytes PhotoAs(int clrFormat) {
    const Image& photo = Photo();
    const size_t n = static_cast<size_t>(photo.width) * photo.height;
    Bytes out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t r = photo.pixels[3 * i], g = photo.pixels[3 * i + 1], b = photo.pixels[3 * i + 2];
        switch (clrFormat) {
            case KA_CLR_RGB888: out.insert(out.end(), {r, g, b}); break;
            case KA_CLR_BGR888: out.insert(out.end(), {b, g, r}); break;
            case KA_CLR_RGBA8888: out.insert(out.end(), {r, g, b, 0x40}); break;
            case KA_CLR_BGRA8888: out.insert(out.end(), {b, g, r, 0x40}); break;
            case KA_CLR_GRAY8: out.push_back(g); break;
        }
    }
    return out;
}

class EncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(IKaImgEncoder::Create(&enc), KA_OK);
        ASSERT_NE(enc, nullptr);
        ASSERT_FALSE(Photo().pixels.empty()) << "djpeg could not decode the fixture";
    }
    void TearDown() override {
        EXPECT_EQ(IKaImgEncoder::Destroy(&enc), KA_OK);
        EXPECT_EQ(enc, nullptr);
    }

    // The encoded bytes, copied out of a released record; empty on failure.
    Bytes Encode(const Bytes& src, int clrFormat, int width, int height, int param) {
        EncodedData* data = nullptr;
        if (enc->EncodeBuffer(src.data(), static_cast<int>(src.size()), clrFormat, width, height,
                              param, &data) != KA_OK) {
            return Bytes();
        }
        Bytes out(data->pData, data->pData + data->nDataLen);
        EXPECT_EQ(enc->ReleaseEncodedData(&data), KA_OK);
        EXPECT_EQ(data, nullptr);
        return out;
    }

    IKaImgEncoder* enc = nullptr;
};

// ---- pixels -------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    int clrFormat;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class EncoderFormatTest : public EncoderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(EncoderFormatTest, PhotoAtQuality95DecodesElsewhereAbove40dB) {
    const int clrFormat = GetParam().clrFormat;
    const Image& photo = Photo();
    const Bytes jpeg = Encode(PhotoAs(clrFormat), clrFormat, photo.width, photo.height, 95);
    ASSERT_TRUE(LooksLikeJpeg(jpeg));

    const Image decoded = DecodeWithDjpeg(jpeg);
    ASSERT_EQ(decoded.width, photo.width);
    ASSERT_EQ(decoded.height, photo.height);
    const double psnr = clrFormat == KA_CLR_GRAY8 ? Psnr(decoded.pixels, PhotoAs(KA_CLR_GRAY8))
                                                  : Psnr(decoded.pixels, photo.pixels);
    EXPECT_EQ(decoded.channels, clrFormat == KA_CLR_GRAY8 ? 1 : 3);
    // A swapped channel order lands far below this.
    EXPECT_GE(psnr, 40.0) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Packed, EncoderFormatTest,
                         ::testing::Values(FormatCase{"RGB888", KA_CLR_RGB888},
                                           FormatCase{"BGR888", KA_CLR_BGR888},
                                           FormatCase{"RGBA8888", KA_CLR_RGBA8888},
                                           FormatCase{"BGRA8888", KA_CLR_BGRA8888},
                                           FormatCase{"GRAY8", KA_CLR_GRAY8}),
                         [](const auto& info) { return std::string(info.param.name); });

// An NV21 frame of four flat quadrants, each its own Y, U and V.
struct Quadrant {
    uint8_t y, u, v;
};
const Quadrant kQuadrants[4] = {{200, 60, 200}, {80, 200, 90}, {150, 110, 40}, {40, 170, 170}};

Bytes QuadrantFrame(int width, int height) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    Bytes frame(static_cast<size_t>(KaNV21FrameSize(width, height)));
    auto quadrant = [&](int x, int y, int w, int h) { return (y >= h / 2) * 2 + (x >= w / 2); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) frame[y * width + x] = kQuadrants[quadrant(x, y, width, height)].y;
    }
    uint8_t* vu = frame.data() + width * height;
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            const Quadrant& q = kQuadrants[quadrant(2 * x, 2 * y, width, height)];
            vu[2 * (y * cw + x)] = q.v;
            vu[2 * (y * cw + x) + 1] = q.u;
        }
    }
    return frame;
}

// JPEG's full-range YCbCr to RGB.
void ExpectedRgb(const Quadrant& q, int rgb[3]) {
    const double y = q.y, cb = q.u - 128.0, cr = q.v - 128.0;
    const double values[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<int>(std::lround(std::fmin(255, std::fmax(0, values[i]))));
}

TEST_F(EncoderTest, Nv21QuadrantsKeepTheirColoursIncludingOddSides) {
    for (const auto& size : {std::make_pair(64, 48), std::make_pair(33, 17), std::make_pair(1, 1)}) {
        const int width = size.first, height = size.second;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        // Exactly the frame's size, so a read past it shows under the sanitizer.
        const Bytes frame = QuadrantFrame(width, height);
        const Bytes jpeg = Encode(frame, KA_CLR_NV21, width, height, 100 | KA_ENC_SUBSAMP_444 << KA_ENC_SUBSAMP_SHIFT);
        const JpegFrame header = ReadFrame(jpeg);
        EXPECT_EQ(header.sampling, (std::vector<std::string>{"2x2", "1x1", "1x1"}))
            << "NV21 is always 4:2:0";

        const Image decoded = DecodeWithDjpeg(jpeg);
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        ASSERT_EQ(decoded.channels, 3);
        // Away from the quadrant borders, where chroma is blended; the corners
        // include the padded last column and row of odd sides.
        const int xs[2] = {width / 4, width - 1}, ys[2] = {height / 4, height - 1};
        for (int qy = 0; qy < 2; ++qy) {
            for (int qx = 0; qx < 2; ++qx) {
                const int x = xs[qx], y = ys[qy];
                const Quadrant& q = kQuadrants[(y >= height / 2) * 2 + (x >= width / 2)];
                int want[3];
                ExpectedRgb(q, want);
                const uint8_t* got = &decoded.pixels[3 * (static_cast<size_t>(y) * width + x)];
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(got[c], want[c], 4) << "pixel " << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

// ---- nEncodeParam ----------------------------------------------------------------------

TEST_F(EncoderTest, ParameterBitsReachTheJpeg) {
    const Image& photo = Photo();
    const Bytes rgb = PhotoAs(KA_CLR_RGB888);
    const Bytes gray = PhotoAs(KA_CLR_GRAY8);
    const std::vector<std::string> k420 = {"2x2", "1x1", "1x1"};
    struct Case {
        const char* name;
        const Bytes* src;
        int clrFormat;
        int param;
        std::vector<std::string> sampling;
        bool progressive;
    } cases[] = {
        {"default", &rgb, KA_CLR_RGB888, 0, k420, false},
        {"4:4:4", &rgb, KA_CLR_RGB888, KA_ENC_SUBSAMP_444 << KA_ENC_SUBSAMP_SHIFT, {"1x1", "1x1", "1x1"}, false},
        {"4:2:2", &rgb, KA_CLR_RGB888, KA_ENC_SUBSAMP_422 << KA_ENC_SUBSAMP_SHIFT, {"2x1", "1x1", "1x1"}, false},
        {"4:2:0", &rgb, KA_CLR_RGB888, KA_ENC_SUBSAMP_420 << KA_ENC_SUBSAMP_SHIFT, k420, false},
        {"4:4:0", &rgb, KA_CLR_RGB888, KA_ENC_SUBSAMP_440 << KA_ENC_SUBSAMP_SHIFT, {"1x2", "1x1", "1x1"}, false},
        {"grey from colour", &rgb, KA_CLR_RGB888, KA_ENC_SUBSAMP_GRAY << KA_ENC_SUBSAMP_SHIFT, {"1x1"}, false},
        {"grey source ignores subsampling", &gray, KA_CLR_GRAY8, KA_ENC_SUBSAMP_444 << KA_ENC_SUBSAMP_SHIFT, {"1x1"}, false},
        {"progressive", &rgb, KA_CLR_RGB888, 75 | KA_ENC_PROGRESSIVE, k420, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = Encode(*c.src, c.clrFormat, photo.width, photo.height, c.param);
        const JpegFrame frame = ReadFrame(jpeg);
        ASSERT_TRUE(frame.found);
        EXPECT_EQ(frame.width, photo.width);
        EXPECT_EQ(frame.height, photo.height);
        EXPECT_EQ(frame.sampling, c.sampling);
        EXPECT_EQ(frame.progressive, c.progressive);
        EXPECT_EQ(DecodeWithDjpeg(jpeg).width, photo.width) << "djpeg reads it";
    }
}

TEST_F(EncoderTest, QualityZeroMeansNinetyAndLowerQualityIsSmaller) {
    const Image& photo = Photo();
    const Bytes rgb = PhotoAs(KA_CLR_RGB888);
    const Bytes q0 = Encode(rgb, KA_CLR_RGB888, photo.width, photo.height, 0);
    const Bytes q90 = Encode(rgb, KA_CLR_RGB888, photo.width, photo.height, 90);
    const Bytes q89 = Encode(rgb, KA_CLR_RGB888, photo.width, photo.height, 89);
    const Bytes q10 = Encode(rgb, KA_CLR_RGB888, photo.width, photo.height, 10);
    ASSERT_FALSE(q0.empty());
    EXPECT_EQ(q0, q90);
    EXPECT_NE(q0, q89);
    EXPECT_LT(q10.size() * 3, q90.size());
    EXPECT_FALSE(Encode(rgb, KA_CLR_RGB888, photo.width, photo.height, 1).empty());
    EXPECT_FALSE(Encode(rgb, KA_CLR_RGB888, photo.width, photo.height, 100).empty());
}

// ---- refusals: every entry point, nothing read, nothing handed out --------------------------

// A page that faults when touched, so "reads nothing" is checked, not assumed.
class GuardPage {
public:
    GuardPage() : mPage(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
    ~GuardPage() { munmap(mPage, 4096); }
    const void* get() const { return mPage; }

private:
    void* mPage;
};

struct RefusalCase {
    const char* name;
    bool nullSource;
    int64_t srcLen;  // -1: exactly the image's size; other values as given
    int clrFormat;
    int width;
    int height;
    int param;
    int expected;
    bool sourceOnly;  // only the source is wrong: the size query accepts it
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

constexpr int kSub = KA_ENC_SUBSAMP_SHIFT;
const RefusalCase kRefusals[] = {
    {"zero width", false, 100, KA_CLR_RGB888, 0, 5, 90, KA_INVALID_PARAM, false},
    {"zero height", false, 100, KA_CLR_RGB888, 5, 0, 90, KA_INVALID_PARAM, false},
    {"negative width", false, 100, KA_CLR_RGB888, -3, 5, 90, KA_INVALID_PARAM, false},
    {"side beyond JPEG", false, 65501 * 4, KA_CLR_RGBA8888, 65501, 1, 90, KA_INVALID_PARAM, false},
    {"format 0", false, 100, 0, 5, 5, 90, KA_INVALID_PARAM, false},
    {"format 7", false, 100, 7, 5, 5, 90, KA_INVALID_PARAM, false},
    {"format -1", false, 100, -1, 5, 5, 90, KA_INVALID_PARAM, false},
    {"quality 101", false, -1, KA_CLR_RGB888, 5, 5, 101, KA_INVALID_PARAM, false},
    {"quality 255", false, -1, KA_CLR_RGB888, 5, 5, 255, KA_INVALID_PARAM, false},
    {"subsampling 6", false, -1, KA_CLR_RGB888, 5, 5, 6 << kSub, KA_INVALID_PARAM, false},
    {"subsampling 7", false, -1, KA_CLR_RGB888, 5, 5, 7 << kSub, KA_INVALID_PARAM, false},
    {"subsampling 7 on grey", false, -1, KA_CLR_GRAY8, 5, 5, 7 << kSub, KA_INVALID_PARAM, false},
    {"bit 11", false, -1, KA_CLR_RGB888, 5, 5, 1 << 11, KA_INVALID_PARAM, false},
    {"bit 15", false, -1, KA_CLR_RGB888, 5, 5, 1 << 15 | 90, KA_INVALID_PARAM, false},
    {"no markers and markers on rows", false, -1, KA_CLR_RGB888, 5, 5,
     KA_ENC_NO_RESTART | KA_ENC_RESTART_ROWS, KA_INVALID_PARAM, false},
    {"no markers and an interval", false, -1, KA_CLR_RGB888, 5, 5,
     KA_ENC_NO_RESTART | 4 << KA_ENC_RESTART_MCUS_SHIFT, KA_INVALID_PARAM, false},
    {"markers on rows and an interval", false, -1, KA_CLR_RGB888, 5, 5,
     KA_ENC_RESTART_ROWS | INT32_MIN, KA_INVALID_PARAM, false},
    {"progressive with markers", false, -1, KA_CLR_RGB888, 5, 5,
     KA_ENC_PROGRESSIVE | KA_ENC_RESTART_ROWS, KA_INVALID_PARAM, false},
    {"progressive with an interval", false, -1, KA_CLR_RGB888, 5, 5,
     KA_ENC_PROGRESSIVE | 1 << KA_ENC_RESTART_MCUS_SHIFT, KA_INVALID_PARAM, false},
    {"null source", true, 75, KA_CLR_RGB888, 5, 5, 90, KA_INVALID_PARAM, true},
    {"negative length", false, -5, KA_CLR_RGB888, 5, 5, 90, KA_INVALID_PARAM, true},
    {"grey one short", false, 24, KA_CLR_GRAY8, 5, 5, 90, KA_INVALID_PARAM, true},
    {"RGB one short", false, 74, KA_CLR_RGB888, 5, 5, 90, KA_INVALID_PARAM, true},
    {"BGR one short", false, 74, KA_CLR_BGR888, 5, 5, 90, KA_INVALID_PARAM, true},
    {"RGBA one short", false, 99, KA_CLR_RGBA8888, 5, 5, 90, KA_INVALID_PARAM, true},
    {"BGRA one short", false, 99, KA_CLR_BGRA8888, 5, 5, 90, KA_INVALID_PARAM, true},
    // 5 x 3 NV21: 15 luma bytes and 3 x 2 V/U pairs.
    {"NV21 odd one short", false, 26, KA_CLR_NV21, 5, 3, 90, KA_INVALID_PARAM, true},
    {"NV21 given only its luma", false, 15, KA_CLR_NV21, 5, 3, 90, KA_INVALID_PARAM, true},
    {"more than kKaMaxPixels", false, INT32_MAX, KA_CLR_GRAY8, 20000, 5001, 90, KA_OUT_OF_MEMORY, false},
};

class EncoderRefusalTest : public EncoderTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EncoderRefusalTest, EveryEntryPointRefusesWithoutTouchingTheSource) {
    const RefusalCase& c = GetParam();
    GuardPage guard;
    const void* src = c.nullSource ? nullptr : guard.get();
    const int64_t exact = KaImageByteSize(c.clrFormat, c.width, c.height);
    const int srcLen = static_cast<int>(c.srcLen == -1 ? exact : c.srcLen);

    EncodedData sentinel{};
    EncodedData* data = &sentinel;
    EXPECT_EQ(enc->EncodeBuffer(src, srcLen, c.clrFormat, c.width, c.height, c.param, &data), c.expected);
    EXPECT_EQ(data, &sentinel) << "nothing handed out";

    TempDir dir;
    const std::string file = dir / "out.jpg";
    EXPECT_EQ(enc->EncodeFile(src, srcLen, c.clrFormat, c.width, c.height, c.param, file.c_str()),
              c.expected);
    EXPECT_TRUE(Entries(dir.path()).empty()) << "no file, no temporary";

    uint8_t dst[64] = {};
    int dstLen = -7;
    EXPECT_EQ(enc->EncodeBufferTo(src, srcLen, c.clrFormat, c.width, c.height, c.param, dst,
                                  static_cast<int>(sizeof dst), &dstLen),
              c.expected == KA_OUT_OF_MEMORY ? KA_OUT_OF_MEMORY : KA_INVALID_PARAM);
    EXPECT_EQ(dstLen, -7);

    // The size query knows no source.
    int maxSize = -7;
    const int sizeResult = enc->GetMaxEncodedSize(c.clrFormat, c.width, c.height, c.param, &maxSize);
    if (c.sourceOnly) {
        EXPECT_EQ(sizeResult, KA_OK);
        EXPECT_GT(maxSize, 0);
    } else {
        EXPECT_EQ(sizeResult, c.expected);
        EXPECT_EQ(maxSize, -7);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EncoderRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return TestNameOf(info.param.name); });

TEST_F(EncoderTest, NullOutputPointersAreRefused) {
    const Bytes rgb(75, 0x80);
    EXPECT_EQ(enc->EncodeBuffer(rgb.data(), 75, KA_CLR_RGB888, 5, 5, 90, nullptr), KA_INVALID_PARAM);
    EXPECT_EQ(enc->EncodeFile(rgb.data(), 75, KA_CLR_RGB888, 5, 5, 90, nullptr), KA_INVALID_PARAM);
    EXPECT_EQ(enc->GetMaxEncodedSize(KA_CLR_RGB888, 5, 5, 90, nullptr), KA_INVALID_PARAM);
    int len = 0;
    uint8_t dst[4096];
    EXPECT_EQ(enc->EncodeBufferTo(rgb.data(), 75, KA_CLR_RGB888, 5, 5, 90, nullptr, 4096, &len),
              KA_INVALID_PARAM);
    EXPECT_EQ(enc->EncodeBufferTo(rgb.data(), 75, KA_CLR_RGB888, 5, 5, 90, dst, 4096, nullptr),
              KA_INVALID_PARAM);
    EXPECT_EQ(IKaImgEncoder::Create(nullptr), KA_INVALID_PARAM);
    EXPECT_EQ(IKaImgEncoder::Destroy(nullptr), KA_INVALID_PARAM);
    IKaImgEncoder* none = nullptr;
    EXPECT_EQ(IKaImgEncoder::Destroy(&none), KA_OK);
}

// ---- records and the caller's buffer ----------------------------------------------------

TEST_F(EncoderTest, RecordsAreReleasedOneByOneAndOnlyOnce) {
    const Bytes rgb = PhotoAs(KA_CLR_RGB888);
    const int w = Photo().width, h = Photo().height;
    EncodedData* first = nullptr;
    EncodedData* second = nullptr;
    ASSERT_EQ(enc->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888, w, h, 50, &first), KA_OK);
    ASSERT_EQ(enc->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888, w, h, 95, &second), KA_OK);
    ASSERT_NE(first, second);
    EXPECT_EQ(first->nWidth, w);
    EXPECT_EQ(first->nHeight, h);
    const Bytes secondBytes(second->pData, second->pData + second->nDataLen);
    EXPECT_TRUE(LooksLikeJpeg(secondBytes));

    EncodedData* stale = first;
    EXPECT_EQ(enc->ReleaseEncodedData(&first), KA_OK);
    EXPECT_EQ(first, nullptr);
    // The other record is untouched by that release.
    EXPECT_EQ(Bytes(second->pData, second->pData + second->nDataLen), secondBytes);
    EXPECT_EQ(enc->ReleaseEncodedData(&stale), KA_INVALID_PARAM) << "a second release is refused";
    EncodedData foreign{};
    EncodedData* pForeign = &foreign;
    EXPECT_EQ(enc->ReleaseEncodedData(&pForeign), KA_INVALID_PARAM);
    EXPECT_EQ(pForeign, &foreign);
    EncodedData* none = nullptr;
    EXPECT_EQ(enc->ReleaseEncodedData(&none), KA_OK);
    EXPECT_EQ(enc->ReleaseEncodedData(nullptr), KA_OK);
    EXPECT_EQ(enc->ReleaseEncodedData(&second), KA_OK);
}

// Heap bytes in use, small blocks and mapped ones alike; in the sanitizer
// build, which replaces malloc, as its allocator counts them.
size_t HeapInUse() {
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

TEST_F(EncoderTest, DestroyFreesRecordsNeverReleased) {
    const Bytes rgb = PhotoAs(KA_CLR_RGB888);
    IKaImgEncoder::Destroy(&enc);
    kacache::Trim();
    const size_t before = HeapInUse();
    ASSERT_EQ(IKaImgEncoder::Create(&enc), KA_OK);
    size_t held = 0;
    for (int i = 0; i < 3; ++i) {
        EncodedData* data = nullptr;
        ASSERT_EQ(enc->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888,
                                    Photo().width, Photo().height, 80, &data),
                  KA_OK);
        held += static_cast<size_t>(data->nDataLen);
    }
    const size_t during = HeapInUse();
    IKaImgEncoder::Destroy(&enc);
    kacache::Trim();  // what Destroy gave back the cache may keep as spares
    const size_t after = HeapInUse();
    ASSERT_EQ(IKaImgEncoder::Create(&enc), KA_OK);  // for TearDown
    if (during == 0) GTEST_SKIP() << "no allocator statistics here";
    EXPECT_GE(during, before + held) << "the three records are on the heap";
    // Slack for what the allocator or the codec keeps for itself.
    EXPECT_LT(after, before + held / 2) << "Destroy gave the records back";
}

// A released output buffer goes to the library's cache, which keeps it for
// any later encode only while it is within the cache's bound: a worst-case
// buffer of 3000 x 3000 at 4:4:4 (54 MB) is freed at once, since a 32-bit
// process cannot spare that much address space. The encoder itself keeps
// nothing.
TEST_F(EncoderTest, OnlyASmallReleasedBufferIsKeptForTheNextEncode) {
    struct Case {
        int side;
        bool kept;
    } cases[] = {{500, true}, {3000, false}};
    // Progressive output goes into a worst-case buffer (baseline into one of
    // the JPEG's own size), which shows the bound plainly.
    const int param = 85 | KA_ENC_SUBSAMP_444 << KA_ENC_SUBSAMP_SHIFT | KA_ENC_PROGRESSIVE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        int worst = 0;
        ASSERT_EQ(enc->GetMaxEncodedSize(KA_CLR_RGB888, c.side, c.side, param, &worst), KA_OK);
        ASSERT_EQ(static_cast<size_t>(worst) > kacache::kMaxBufferBytes, !c.kept);
        const Bytes rgb(static_cast<size_t>(c.side) * c.side * 3, 0x80);
        IKaImgEncoder::Destroy(&enc);
        kacache::Trim();
        ASSERT_EQ(IKaImgEncoder::Create(&enc), KA_OK);
        const size_t before = HeapInUse();
        EncodedData* data = nullptr;
        ASSERT_EQ(enc->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888, c.side,
                                    c.side, param, &data),
                  KA_OK);
        const size_t during = HeapInUse();
        ASSERT_EQ(enc->ReleaseEncodedData(&data), KA_OK);
        const size_t after = HeapInUse();
        EXPECT_GE(during, before + static_cast<size_t>(worst)) << "the record holds the worst case";
        const kacache::Stats cached = kacache::GetStats();
        if (c.kept) {
            EXPECT_GE(after, before + static_cast<size_t>(worst)) << "kept as a spare";
            EXPECT_GE(cached.nBytes, static_cast<size_t>(worst)) << "by the cache";
        } else {
            EXPECT_LT(after, before + static_cast<size_t>(worst) / 4) << "given back";
            EXPECT_LT(cached.nBytes, static_cast<size_t>(worst));
        }
        // Kept or not, the next encode works, and the cache's trim frees the spare.
        EXPECT_FALSE(Encode(rgb, KA_CLR_RGB888, c.side, c.side, param).empty());
        IKaImgEncoder::Destroy(&enc);
        kacache::Trim();
        EXPECT_LT(HeapInUse(), before + static_cast<size_t>(worst) / 4) << "the trim gave it back";
        ASSERT_EQ(IKaImgEncoder::Create(&enc), KA_OK);
    }
}

TEST_F(EncoderTest, EncodeBufferToNeedsTheWorstCaseAndMatchesEncodeBuffer) {
    const Bytes rgba = PhotoAs(KA_CLR_RGBA8888);
    const int w = Photo().width, h = Photo().height;
    const int param = 85 | KA_ENC_SUBSAMP_444 << KA_ENC_SUBSAMP_SHIFT;
    int maxSize = 0;
    ASSERT_EQ(enc->GetMaxEncodedSize(KA_CLR_RGBA8888, w, h, param, &maxSize), KA_OK);
    EXPECT_GE(maxSize, w * h * 3) << "4:4:4 worst case";

    Bytes dst(static_cast<size_t>(maxSize), 0xAA);
    int len = 0;
    EXPECT_EQ(enc->EncodeBufferTo(rgba.data(), static_cast<int>(rgba.size()), KA_CLR_RGBA8888, w, h,
                                  param, dst.data(), maxSize - 1, &len),
              KA_INVALID_PARAM);
    EXPECT_EQ(dst[0], 0xAA) << "nothing written";
    ASSERT_EQ(enc->EncodeBufferTo(rgba.data(), static_cast<int>(rgba.size()), KA_CLR_RGBA8888, w, h,
                                  param, dst.data(), maxSize, &len),
              KA_OK);
    ASSERT_GT(len, 0);
    dst.resize(static_cast<size_t>(len));
    EXPECT_EQ(dst, Encode(rgba, KA_CLR_RGBA8888, w, h, param));
}

// ---- files ------------------------------------------------------------------------------

class EncoderFileTest : public EncoderTest {
protected:
    int EncodeTo(const std::string& path, int quality = 90) {
        const Bytes rgb = PhotoAs(KA_CLR_RGB888);
        return enc->EncodeFile(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888,
                               Photo().width, Photo().height, quality, path.c_str());
    }

    // A private mount namespace, so the test's mounts vanish with its process.
    static bool EnterPrivateMounts() {
        static const bool ok = unshare(CLONE_NEWNS) == 0 &&
                               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return ok;
    }

    // Unmounted when the test ends, so its folder can be removed.
    bool MountTmpfs(const std::string& at, const std::string& options, unsigned long flags = 0) {
        if (!EnterPrivateMounts() || mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) != 0) {
            return false;
        }
        mMounted.push_back(at);
        return true;
    }

    void TearDown() override {
        for (const std::string& at : mMounted) umount2(at.c_str(), MNT_DETACH);
        EncoderTest::TearDown();
    }

    const Bytes kOld = Bytes(1000, 0x5A);
    TempDir dir;  // outlives TearDown, which unmounts what was mounted in it

private:
    std::vector<std::string> mMounted;
};

TEST_F(EncoderFileTest, WritesAFileDjpegReadsAndReplacesAnOldOne) {
    const std::string path = dir / "photo.jpg";
    const mode_t oldMask = umask(022);
    ASSERT_EQ(EncodeTo(path), KA_OK);
    umask(oldMask);

    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"photo.jpg"}) << "no temporary left";
    const Image decoded = DecodeWithDjpeg(ReadFile(path));
    EXPECT_EQ(decoded.width, Photo().width);
    EXPECT_GE(Psnr(decoded.pixels, Photo().pixels), 35.0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "what open() would give under umask 022";

    // An existing file is replaced whole and keeps its permissions.
    WriteFile(path, kOld);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(EncodeTo(path, 50), KA_OK);
    EXPECT_TRUE(LooksLikeJpeg(ReadFile(path)));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"photo.jpg"});
}

TEST_F(EncoderFileTest, AMissingFolderOrAFolderPathCannotBeCreated) {
    EXPECT_EQ(EncodeTo(dir / "missing/photo.jpg"), KA_CREATE_FILE_FAILED);
    EXPECT_EQ(EncodeTo(dir.path() + "/"), KA_CREATE_FILE_FAILED);
    EXPECT_EQ(EncodeTo(""), KA_CREATE_FILE_FAILED);
    EXPECT_TRUE(Entries(dir.path()).empty());
}

TEST_F(EncoderFileTest, AnUnwritableFolderGivesCreateFailedAndNoFile) {
    const std::string folder = dir / "locked";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    } else if (!MountTmpfs(folder, "size=64k", MS_RDONLY)) {
        // Root writes through permission bits; only a read-only mount stops it.
        GTEST_SKIP() << "running as root without the right to mount a read-only tmpfs "
                        "(needs CAP_SYS_ADMIN and unshare); the unwritable-folder case is not run";
    }
    EXPECT_EQ(EncodeTo(folder + "/photo.jpg"), KA_CREATE_FILE_FAILED);
    EXPECT_TRUE(Entries(folder).empty());
}

TEST_F(EncoderFileTest, AFullDiskGivesWriteErrorAndLeavesTheOldFile) {
    const std::string folder = dir / "small";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (!MountTmpfs(folder, "size=64k")) {
        GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (needs root, CAP_SYS_ADMIN and "
                        "unshare); the full-disk case is covered by the file-size-limit test only";
    }
    const std::string path = folder + "/photo.jpg";
    WriteFile(path, kOld);
    // Fill what is left, so the temporary can be created but not written.
    {
        std::ofstream filler(folder + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            filler.flush();
        }
    }
    EXPECT_EQ(EncodeTo(path, 100), KA_WRITE_FILE_ERROR);
    EXPECT_EQ(ReadFile(path), kOld);
    std::vector<std::string> left = Entries(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "photo.jpg"})) << "no temporary left";
}

TEST_F(EncoderFileTest, AFailingWriteGivesWriteErrorAndLeavesTheOldFile) {
    // A file-size limit makes write() fail anywhere, as root too.
    const std::string path = dir / "photo.jpg";
    WriteFile(path, kOld);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {};
    struct sigaction savedAction {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &savedAction), 0);
    struct rlimit small = saved;
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    const int rc = EncodeTo(path, 100);

    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &savedAction, nullptr);
    EXPECT_EQ(rc, KA_WRITE_FILE_ERROR);
    EXPECT_EQ(ReadFile(path), kOld);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"photo.jpg"}) << "no temporary left";
}

}  // namespace
