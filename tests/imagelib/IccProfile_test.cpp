// ICC profiles in APP2 chunks: sets joined by sequence number whatever their
// order in the file, hostile sets read as no profile, the sRGB rule, and the
// writer checked against exiftool's reading of what it wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "ExternalTools.h"
#include "IccTestUtil.h"
#include "KaIccProfile.h"
#include "KaLimits.h"
#include "TestNames.h"

namespace {

using namespace katest;

struct Read {
    int rc = -1;
    Bytes profile;
    bool present = false;
};

Read ReadIcc(const Bytes& jpeg) {
    Read r;
    uint8_t* p = nullptr;
    uint32_t n = 0;
    r.rc = KaIccRead(jpeg.data(), jpeg.size(), &p, &n);
    r.present = p != nullptr;
    if (p != nullptr) r.profile.assign(p, p + n);
    KaIccFree(p);
    return r;
}

Bytes Write(const Bytes& jpeg, const Bytes& profile, int* rc) {
    uint8_t* p = nullptr;
    size_t n = 0;
    *rc = KaIccWriteJpeg(jpeg.data(), jpeg.size(), profile.empty() ? nullptr : profile.data(),
                         static_cast<uint32_t>(profile.size()), &p, &n);
    Bytes out(p, p + n);
    KaIccFree(p);
    return out;
}

struct JoinCase {
    const char* name;
    int parts;
    std::vector<int> seqs;  // file order
    int count;
    bool joins;
};

const JoinCase kJoinCases[] = {
    {"one chunk", 1, {1}, 1, true},
    {"three in order", 3, {1, 2, 3}, 3, true},
    {"three out of order", 3, {3, 1, 2}, 3, true},
    {"reversed", 5, {5, 4, 3, 2, 1}, 5, true},
    {"one missing", 3, {1, 3}, 3, false},
    {"one twice", 3, {1, 2, 2}, 3, false},
    {"one twice and one missing, right total", 3, {1, 1, 3}, 3, false},
    {"extra chunk", 2, {1, 2, 2}, 2, false},
    {"sequence 0", 2, {0, 1}, 2, false},
    {"sequence above count", 2, {1, 3}, 2, false},
    {"count 0", 1, {1}, 0, false},
    {"count says more", 2, {1, 2}, 3, false},
};

class IccJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(IccJoin, JoinsBySequenceNumberOrReadsNone) {
    const JoinCase& c = GetParam();
    const Bytes profile = MakeProfile(kSrgbColorants, Curve::kSrgbTable);
    const Bytes jpeg = WithSegments(MakeJpeg(16, 16), Chunked(profile, c.parts, c.seqs, c.count));
    const Read r = ReadIcc(jpeg);
    EXPECT_EQ(r.rc, KA_OK);
    EXPECT_EQ(r.present, c.joins);
    if (c.joins) {
        EXPECT_EQ(r.profile, profile);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, IccJoin, ::testing::ValuesIn(kJoinCases),
                         [](const auto& info) { return TestNameOf(info.param.name); });

TEST(IccRead, HostileSegmentsReadAsNoProfile) {
    const Bytes jpeg = MakeJpeg(16, 16);
    const Bytes profile = MakeProfile(kSrgbColorants, Curve::kSrgbTable);
    // The header ends before the sequence number: not an ICC chunk.
    const Bytes shortHeader = {0xFF, 0xE2, 0x00, 0x0E, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F',
                               'I', 'L', 'E', 0};
    EXPECT_FALSE(ReadIcc(WithSegments(jpeg, {shortHeader})).present);
    // Chunks with no data: nothing to join.
    EXPECT_FALSE(ReadIcc(WithSegments(jpeg, {IccSegment(1, 1, nullptr, 0)})).present);
    // Chunks that join into bytes that are no profile.
    const Bytes junk(300, 0x5A);
    EXPECT_FALSE(ReadIcc(WithSegments(jpeg, {IccSegment(1, 1, junk.data(), junk.size())})).present);
    // A profile that says it is larger than what was joined.
    Bytes longer = profile;
    PutBe32(longer, 0, static_cast<uint32_t>(profile.size() + 1));
    EXPECT_FALSE(ReadIcc(WithSegments(jpeg, {IccSegment(1, 1, longer.data(), longer.size())})).present);
    // A segment whose length runs past the end: the walk stops, nothing read.
    Bytes cut = WithSegments(jpeg, {IccSegment(1, 1, profile.data(), profile.size())});
    cut.resize(2 + 100);
    const Read r = ReadIcc(cut);
    EXPECT_EQ(r.rc, KA_OK);
    EXPECT_FALSE(r.present);
    // Chunks after the first scan are not the image's.
    Bytes after = jpeg;
    const Bytes seg = IccSegment(1, 1, profile.data(), profile.size());
    after.insert(after.end() - 2, seg.begin(), seg.end());
    EXPECT_FALSE(ReadIcc(after).present);
    // Not a JPEG at all.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(ReadIcc(png).rc, KA_INVALID_FILE);
    EXPECT_EQ(KaIccRead(nullptr, 0, nullptr, nullptr), KA_INVALID_PARAM);
}

TEST(IccRead, ProfileOverAQuarterOfTheBudgetIsRefused) {
    const KaLimits saved = KaGetLimits();
    KaLimits small = saved;
    small.nMemoryBudget = kKaMinMemoryBudget;  // 1 MB: profiles up to 256 KB
    ASSERT_EQ(KaSetLimits(small), KA_OK);
    const Bytes profile = MakeProfile(kSrgbColorants, Curve::kSrgbTable, 300000);
    const int parts = 5;
    std::vector<int> seqs = {1, 2, 3, 4, 5};
    const Read r = ReadIcc(WithSegments(MakeJpeg(8, 8), Chunked(profile, parts, seqs, parts)));
    KaSetLimits(saved);
    EXPECT_EQ(r.rc, KA_OUT_OF_MEMORY);
    EXPECT_FALSE(r.present);
}

TEST(IccSrgb, ColorantsAndCurvesDecide) {
    struct Case {
        const char* name;
        Bytes profile;
        bool srgb;
    } cases[] = {
        {"no profile", {}, true},
        {"sRGB, 1024-entry curves", MakeProfile(kSrgbColorants, Curve::kSrgbTable), true},
        {"sRGB, parametric curves", MakeProfile(kSrgbColorants, Curve::kSrgbPara), true},
        {"Display P3 primaries, sRGB curves", MakeProfile(kP3Colorants, Curve::kSrgbTable), false},
        {"sRGB primaries, linear curves", MakeProfile(kSrgbColorants, Curve::kLinear), false},
        {"no profile at all", Bytes(200, 7), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KaIccIsSrgb(c.profile.data(), static_cast<uint32_t>(c.profile.size())), c.srgb)
            << c.name;
    }
    Bytes gray = MakeProfile(kSrgbColorants, Curve::kSrgbTable);
    std::memcpy(&gray[16], "GRAY", 4);
    EXPECT_FALSE(KaIccIsSrgb(gray.data(), static_cast<uint32_t>(gray.size())));
    // A tag table that claims more entries than the profile holds.
    Bytes lying = MakeProfile(kSrgbColorants, Curve::kSrgbTable);
    PutBe32(lying, 128, 0x10000000);
    EXPECT_FALSE(KaIccIsSrgb(lying.data(), static_cast<uint32_t>(lying.size())));
    // A tag whose data lies past the end.
    Bytes past = MakeProfile(kSrgbColorants, Curve::kSrgbTable);
    PutBe32(past, 132 + 4, static_cast<uint32_t>(past.size() - 4));
    EXPECT_FALSE(KaIccIsSrgb(past.data(), static_cast<uint32_t>(past.size())));
}

TEST(IccWrite, RoundTripsReplacesAndRemoves) {
    const Bytes jpeg = MakeJpeg(24, 16);
    // Three chunks: two full ones and the rest.
    const Bytes big = MakeProfile(kP3Colorants, Curve::kSrgbTable, 2 * kKaIccMaxChunkBytes);
    int rc = -1;
    const Bytes withBig = Write(jpeg, big, &rc);
    ASSERT_EQ(rc, KA_OK);
    const Read r = ReadIcc(withBig);
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.profile, big);
    // The image data and the other segments are kept: removing gives the file back.
    const Bytes none = Write(withBig, {}, &rc);
    ASSERT_EQ(rc, KA_OK);
    EXPECT_EQ(none, jpeg);
    // A new profile replaces every old chunk, wherever it stood.
    const Bytes small = MakeProfile(kSrgbColorants, Curve::kSrgbPara);
    const Bytes scattered = WithSegments(jpeg, Chunked(big, 4, {2, 4, 1, 3}, 4));
    const Bytes replaced = Write(scattered, small, &rc);
    ASSERT_EQ(rc, KA_OK);
    EXPECT_EQ(ReadIcc(replaced).profile, small);
    EXPECT_EQ(Write(replaced, {}, &rc), jpeg);
}

TEST(IccWrite, GoesAfterTheJfifAndExifSegments) {
    const Bytes jpeg = MakeJpeg(8, 8);  // SOI, JFIF APP0, ...
    const Bytes exif = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
    const Bytes withExif = [&] {
        Bytes out(jpeg.begin(), jpeg.begin() + 20);  // SOI and the 18-byte APP0
        out.insert(out.end(), exif.begin(), exif.end());
        out.insert(out.end(), jpeg.begin() + 20, jpeg.end());
        return out;
    }();
    ASSERT_EQ(withExif[2], 0xFF);
    ASSERT_EQ(withExif[3], 0xE0);
    int rc = -1;
    const Bytes out = Write(withExif, MakeProfile(kSrgbColorants, Curve::kSrgbTable), &rc);
    ASSERT_EQ(rc, KA_OK);
    const size_t at = 20 + exif.size();
    ASSERT_GT(out.size(), at + 4);
    EXPECT_EQ(out[at], 0xFF);
    EXPECT_EQ(out[at + 1], 0xE2);
}

TEST(IccWrite, RefusesWhatCannotBeWritten) {
    const Bytes jpeg = MakeJpeg(8, 8);
    int rc = -1;
    Bytes tooLarge = MakeProfile(kSrgbColorants, Curve::kSrgbTable);
    tooLarge.resize(kKaIccMaxProfileBytes + 1);
    PutBe32(tooLarge, 0, static_cast<uint32_t>(tooLarge.size()));
    EXPECT_TRUE(Write(jpeg, tooLarge, &rc).empty());
    EXPECT_EQ(rc, KA_INVALID_PARAM);
    EXPECT_TRUE(Write(jpeg, Bytes(300, 1), &rc).empty());
    EXPECT_EQ(rc, KA_INVALID_PARAM);
    Bytes cut = jpeg;
    cut.resize(100);
    EXPECT_TRUE(Write(cut, MakeProfile(kSrgbColorants, Curve::kSrgbTable), &rc).empty());
    EXPECT_EQ(rc, KA_INVALID_FILE);
    // 255 full chunks is the most there is room for, and it writes.
    Bytes largest = MakeProfile(kSrgbColorants, Curve::kSrgbTable);
    largest.resize(kKaIccMaxProfileBytes);
    PutBe32(largest, 0, kKaIccMaxProfileBytes);
    const Bytes out = Write(jpeg, largest, &rc);
    ASSERT_EQ(rc, KA_OK);
    EXPECT_EQ(ReadIcc(out).profile, largest);
}

TEST(IccWrite, ExiftoolReadsTheProfileWritten) {
    if (!ExpectTool("exiftool")) return;
    const Bytes profile = MakeProfile(kP3Colorants, Curve::kSrgbTable, kKaIccMaxChunkBytes + 10);
    int rc = -1;
    const Bytes out = Write(MakeJpeg(16, 16), profile, &rc);
    ASSERT_EQ(rc, KA_OK);
    const std::string dir = ::testing::TempDir();
    // The three builds run this test at once: a name of its own per process.
    const std::string stem = dir + "/icc_written_" + std::to_string(getpid());
    const std::string in = stem + ".jpg", icc = stem + ".icc";
    ASSERT_TRUE(WriteFile(in, out));
    ASSERT_EQ(std::system(("exiftool -q -b -ICC_Profile '" + in + "' > '" + icc + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(icc), profile);
    std::remove(in.c_str());
    std::remove(icc.c_str());
}

}  // namespace
