// EXIF tags by name on synthetic blocks in both byte orders and on the camera
// samples: values as text, edits that leave every byte they do not touch
// where it was, removals that clear what they free (and only that), and the
// block written into a JPEG.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JpegHeadTestUtil.h"
#include "metadata/KaExif.h"
#include "KaExifTags.h"
#include "KaLimits.h"

namespace {

using namespace katest;

// Get returns this for a tag the block does not hold. It differs from the empty string, which is
// what a tag set to "" reads back as.
constexpr char kAbsent[] = "<absent>";

// Folds the three outcomes of KaExifGetTag into one string, so a test can compare a value, an
// absence or an error with a single EXPECT_EQ. An error becomes its number, such as "<rc 1>".
std::string Get(const Bytes& tiff, const char* name) {
    char* text = nullptr;
    const int rc = KaExifGetTag(tiff.data(), static_cast<uint32_t>(tiff.size()), name, &text);
    if (rc != KA_EXIF_OK) return "<rc " + std::to_string(rc) + ">";
    // A call that succeeds but leaves the text null means the name is known and the block has no
    // such tag.
    if (text == nullptr) return kAbsent;
    std::string s(text);
    // The text belongs to the caller and goes back through KaExifFree, so it is copied into a
    // std::string first.
    KaExifFree(text);
    return s;
}

// The result of one KaExifEditTags call. The starting values are ones no test expects: -1 for rc,
// and -2 for failed because -1 already means that no single edit is to blame.
struct Edited {
    int rc = -1;
    int failed = -2;
    Bytes tiff;
};

// Runs a list of edits in one call. The edits hold bare char pointers, so the strings behind them
// must live until the call returns; callers pass literals or named std::string objects.
Edited Edit(const Bytes& tiff, const std::vector<KaExifTagEdit>& edits) {
    Edited out;
    uint8_t* p = nullptr;
    uint32_t n = 0;
    // A null block asks for a new one. An empty vector's data() need not be null, so the null is
    // passed explicitly.
    out.rc = KaExifEditTags(tiff.empty() ? nullptr : tiff.data(), static_cast<uint32_t>(tiff.size()),
                            edits.data(), static_cast<int>(edits.size()), &p, &n, &out.failed);
    // A refused call leaves p null and the result empty, which is what tests check to see that a
    // failure hands back no partly edited block.
    if (p != nullptr) out.tiff.assign(p, p + n);
    KaExifFree(p);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Plain search for a run of bytes, giving the first position or npos. The tests use it to prove
// that old values are really gone from a block, not merely unreferenced.
size_t Find(const Bytes& hay, const Bytes& needle) {
    // The sizes are added rather than subtracted because hay.size() - needle.size() would wrap
    // round when the needle is the longer one.
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i))) return i;
    }
    return std::string::npos;
}

// Reads four bytes in the block's own order. The bytes 00 00 10 00 give 0x1000 in big-endian
// order, since byte 2 is shifted by 8, and 0x100000 in little-endian order, where it is shifted by
// 16.
uint32_t Read32(const Bytes& b, size_t at, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{b[at + i]} << (8 * (big ? 3 - i : i));
    return v;
}

// Position of an entry of the plan's IFD in the built block.
uint32_t EntryPos(const TiffPlan& plan, const Built& built, int ifd, uint16_t tag) {
    const auto& entries = plan.ifds[ifd].entries;
    for (size_t k = 0; k < entries.size(); ++k) {
        // A TIFF table is a two-byte count followed by entries of 12 bytes, so the third entry (k
        // = 2) starts 2 + 24 = 26 bytes into its IFD. This relies on the plan listing entries in
        // the order they have in the block.
        if (entries[k].tag == tag) return built.ifdAt[ifd] + 2 + 12 * static_cast<uint32_t>(k);
    }
    // FAIL and ASSERT macros return without a value and cannot be used in a function that returns
    // one. The failure is recorded here and the caller continues with 0.
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

// The synthetic camera block with the value forms the formatter must know.
TiffPlan FormsPlan(bool big) {
    const Values v(big);
    TiffPlan plan = SyntheticPlan(big, MakeJpeg(24, 16), 6);
    // The numeric indexes below (ifd0[1], exif[0], exif[6], gps[2]) count on the order in which
    // SyntheticPlan lists its entries. New entries are appended and the sort comes last, so no
    // index shifts before it is used.
    auto& ifd0 = plan.ifds[kIfd0].entries;
    ifd0[1] = v.LongE(0x0101, 480);  // ImageLength as LONG
    ifd0.push_back(v.AsciiE(0x013B, "Ada Lovelace"));
    auto& exif = plan.ifds[kExifIfd].entries;
    // 1/160 and the 28/10 below are expected back as decimals, 0.00625 and 2.8, while the
    // FocalLength of 47/10 stays a fraction: the form depends on the tag, not on the stored type.
    exif[0] = v.RationalE(0x829A, 1, 160);
    exif.push_back(v.RationalE(0x829D, 28, 10));
    // Two SHORT values take four bytes and so fit inside the entry itself. They must read back as
    // a list, "100,200".
    exif.push_back({0x8827, kShort, 2, Concat({v.Short(100), v.Short(200)})});
    // Type 10 is the signed rational. The cast stores -2 as 0xFFFFFFFE, which must come back as
    // "-2/3" and not as a huge unsigned number.
    exif.push_back({0x9204, 10, 1, v.Rational(static_cast<uint32_t>(-2), 3)});
    // Zero over zero has no value, and SubjectDistance is expected to read as "NaN" instead of
    // failing.
    exif.push_back(v.RationalE(0x9206, 0, 0));
    exif.push_back(v.RationalE(0x920A, 47, 10));
    exif.push_back(v.UndefinedE(0x9286, Concat({{'A', 'S', 'C', 'I', 'I', 0, 0, 0},
                                                {'H', 'i', 0x01, 0xE9, ' ', ' '}})));
    exif.push_back(v.RationalE(0xA404, 0, 1));
    exif[6] = v.LongE(0xA002, 4000);  // PixelXDimension as LONG
    auto& gps = plan.ifds[kGpsIfd].entries;
    // 5040/100 could be reduced to 252/5. Keeping it as it is lets the test see that stored
    // fractions are given back unreduced.
    gps[2].value = Concat({v.Rational(41, 1), v.Rational(24, 1), v.Rational(5040, 100)});
    gps.push_back({0x0005, kByte, 1, {1}});
    // The seconds are 75/10 = 7.5, and the expected "13:45:07" shows that the fraction is cut off,
    // not rounded up to 08.
    gps.push_back({0x0007, kRational, 3, Concat({v.Rational(13, 1), v.Rational(45, 1), v.Rational(75, 10)})});
    gps.push_back(v.AsciiE(0x001D, "2026:06:21"));
    // TIFF wants the entries of an IFD in ascending tag order. Sorting the plan itself also lets
    // EntryPos use an entry's index as its place in the table.
    for (auto* entries : {&ifd0, &exif, &gps}) {
        std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    }
    return plan;
}

// The parameter is the byte order of the block, true for big-endian. Each TEST_P below runs once
// per order, so expectations have to hold for both.
class ExifTagsTest : public ::testing::TestWithParam<bool> {
protected:
    bool big() const { return GetParam(); }
};

TEST_P(ExifTagsTest, ValuesReadAsExifInterfaceGivesThem) {
    const Bytes tiff = BuildTiff(FormsPlan(big())).tiff;
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"ImageWidth", "640"},
        {"ImageLength", "480"},
        {"Make", "KaCam"},
        {"Orientation", "6"},
        {"XResolution", "300/1"},
        {"Artist", "Ada Lovelace"},
        {"ExposureTime", "0.00625"},
        {"FNumber", "2.8"},
        {"ISOSpeedRatings", "100,200"},
        {"PhotographicSensitivity", "100,200"},
        {"ExifVersion", "0230"},
        {"ExposureBiasValue", "-2/3"},
        {"SubjectDistance", "NaN"},
        {"FocalLength", "47/10"},
        {"UserComment", "Hi??"},
        {"DigitalZoomRatio", "0.0"},
        {"PixelXDimension", "4000"},
        {"PixelYDimension", "480"},
        {"GPSVersionID", "2,3,0,0"},
        {"GPSLatitudeRef", "N"},
        {"GPSLatitude", "41/1,24/1,5040/100"},
        {"GPSAltitudeRef", "1"},
        {"GPSTimeStamp", "13:45:07"},
        {"GPSDateStamp", "2026:06:21"},
        {"Software", kAbsent},
        {"GPSAltitude", kAbsent},
    };
    // EXPECT rather than ASSERT, so one wrong tag does not hide the results of the others.
    for (const auto& c : cases) EXPECT_EQ(Get(tiff, c.name), c.text) << c.name;
    EXPECT_EQ(Get(tiff, "MakerNote"), "KaMaker") << "read as text, kept as it is on write";
    EXPECT_EQ(Get(tiff, "NoSuchTag"), "<rc 1>") << "not a name of the table";
    EXPECT_EQ(Get(tiff, "orientation"), "<rc 1>") << "names are case-sensitive";
    // The header is well formed, but its IFD0 offset of 9 lies past the end of an 8-byte block, so
    // the block as a whole is refused rather than the tag being called absent.
    EXPECT_EQ(Get(Bytes{'I', 'I', 42, 0, 9, 0, 0, 0}, "Make"), "<rc 5>");
}

// Java writes a double plainly from 0.001 up to but not including 10000000 and in scientific form
// outside that range, with at least one digit after the point. Hence 1/1000 gives "0.001" but
// 1/2000 gives "5.0E-4". The last case, 4294967295, also shows that the numerator is read as
// unsigned.
TEST_P(ExifTagsTest, DecimalsPrintAsJavaPrintsADouble) {
    const Values v(big());
    const struct {
        uint32_t num, den;
        const char* text;
    } cases[] = {
        {1, 160, "0.00625"}, {1, 1000, "0.001"}, {1, 2000, "5.0E-4"}, {10, 1, "10.0"},
        {30000000, 1, "3.0E7"}, {1, 3, "0.3333333333333333"}, {12345678, 1, "1.2345678E7"},
        {1, 1024, "9.765625E-4"}, {5, 0, "Infinity"}, {4294967295u, 1, "4.294967295E9"},
    };
    for (const auto& c : cases) {
        TiffPlan plan;
        plan.big = big();
        plan.ifds.resize(2);
        // The smallest plan that reaches ExposureTime: IFD0 holds nothing but the Exif pointer,
        // and the second IFD holds the tag.
        plan.ifds[0].entries = {v.PointerE(0x8769, 1)};
        plan.ifds[1].entries = {v.RationalE(0x829A, c.num, c.den)};
        EXPECT_EQ(Get(BuildTiff(plan).tiff, "ExposureTime"), c.text) << c.num << "/" << c.den;
    }
}

// The first eight bytes name the encoding. UNICODE text is read as 16-bit units in the block's
// byte order, and a unit outside ASCII, such as 0x263A, becomes a question mark. With an all-zero
// code the text ends at the first zero byte, so "raw" comes back without the x. A value shorter
// than eight bytes has no room for a code and is taken whole.
TEST_P(ExifTagsTest, UserCommentLosesItsCodePrefixAndPadding) {
    const Values v(big());
    const struct {
        const char* what;
        Bytes value;
        const char* text;
    } cases[] = {
        {"ASCII, padded", Concat({{'A', 'S', 'C', 'I', 'I', 0, 0, 0}, {'o', 'k', ' ', ' ', ' '}}), "ok"},
        {"UNICODE in block order",
         Concat({{'U', 'N', 'I', 'C', 'O', 'D', 'E', 0}, v.Short('h'), v.Short('i'), v.Short(0x263A)}), "hi?"},
        {"undefined code", Concat({Bytes(8, 0), {'r', 'a', 'w', 0, 'x'}}), "raw"},
        {"shorter than a prefix", {'a', 'b', 'c', 'd', 'e'}, "abcde"},
    };
    for (const auto& c : cases) {
        TiffPlan plan;
        plan.big = big();
        plan.ifds.resize(2);
        plan.ifds[0].entries = {v.PointerE(0x8769, 1)};
        plan.ifds[1].entries = {v.UndefinedE(0x9286, c.value)};
        EXPECT_EQ(Get(BuildTiff(plan).tiff, "UserComment"), c.text) << c.what;
    }
}

TEST_P(ExifTagsTest, EditsReadBackAndEveryOtherByteStaysWhereItWas) {
    const TiffPlan plan = FormsPlan(big());
    const Built built = BuildTiff(plan);
    const Bytes& src = built.tiff;
    // The position is taken in the source block. The Exif table moves during the edit, so it
    // cannot be used to find the entry in the output.
    const uint32_t makerPos = EntryPos(plan, built, kExifIfd, 0x927C);
    kaexif::TiffLayout before;
    ASSERT_TRUE(kaexif::ParseTiff(src.data(), static_cast<uint32_t>(src.size()), &before));

    // One call mixes the ways a value can be placed, so the edits must also not disturb each
    // other: growing, shrinking into the entry, removal, and additions to three different IFDs.
    const std::vector<KaExifTagEdit> edits = {
        {"Make", "A maker with a longer name"},   // moves behind the block
        {"Model", "M7"},                          // fits inside its entry now
        {"Orientation", nullptr},                 // removed
        {"Software", "KaSoft 1.0"},               // added to IFD0
        {"FNumber", "4.0"},                       // replaced in place
        {"WhiteBalance", "1"},                    // added: the Exif table grows and moves
        {"GPSAltitude", "152.5"},                 // added to GPS
        {"UserComment", "a comment"},             // shorter: written where the old one was
    };
    const Edited e = Edit(src, edits);
    ASSERT_EQ(e.rc, KA_EXIF_OK);
    const Bytes& out = e.tiff;
    kaexif::TiffLayout after;
    ASSERT_TRUE(kaexif::ParseTiff(out.data(), static_cast<uint32_t>(out.size()), &after));
    EXPECT_EQ(after.bigEndian, big());

    EXPECT_EQ(Get(out, "Make"), "A maker with a longer name");
    EXPECT_EQ(Get(out, "Model"), "M7");
    EXPECT_EQ(Get(out, "Orientation"), kAbsent);
    EXPECT_EQ(Get(out, "Software"), "KaSoft 1.0");
    EXPECT_EQ(Get(out, "FNumber"), "4.0");
    EXPECT_EQ(Get(out, "WhiteBalance"), "1");
    // GPSAltitude reads back as a fraction: 152.5 is stored in lowest terms as 305/2. FNumber
    // above is also a rational but reads as a decimal.
    EXPECT_EQ(Get(out, "GPSAltitude"), "305/2");
    EXPECT_EQ(Get(out, "UserComment"), "a comment");
    for (const char* name : {"ImageWidth", "ImageLength", "XResolution", "Artist", "ExposureTime",
                             "ISOSpeedRatings", "ExposureBiasValue", "FocalLength", "PixelXDimension",
                             "GPSLatitude", "GPSTimeStamp", "GPSDateStamp", "GPSAltitudeRef"}) {
        EXPECT_EQ(Get(out, name), Get(src, name)) << name;
    }

    // Nothing moved: what only its own reader understands (the MakerNote), the
    // thumbnail, the tables no edit touched.
    ASSERT_GT(out.size(), src.size());
    // Within an entry the count is at byte 4 and the value's offset at byte 8. The last field is
    // an offset because the value is longer than the four bytes it could hold inline.
    const uint32_t makerCount = Read32(src, makerPos + 4, big());
    const uint32_t makerOffset = Read32(src, makerPos + 8, big());
    // The bytes are compared at the same offset in both blocks, not searched for. A MakerNote may
    // hold offsets counted from the start of the TIFF block, and those would break if it were
    // moved even with its contents intact.
    EXPECT_TRUE(std::equal(src.begin() + makerOffset, src.begin() + makerOffset + makerCount,
                           out.begin() + makerOffset))
        << "MakerNote bytes";
    ASSERT_TRUE(after.hasThumb);
    EXPECT_EQ(after.thumbOffset, before.thumbOffset);
    EXPECT_EQ(after.thumbLength, before.thumbLength);
    EXPECT_TRUE(std::equal(src.begin() + before.thumbOffset,
                           src.begin() + before.thumbOffset + before.thumbLength,
                           out.begin() + before.thumbOffset));
    EXPECT_EQ(after.interop.offset, before.interop.offset);
    EXPECT_EQ(after.ifd1.offset, before.ifd1.offset);
    EXPECT_NE(after.exif.offset, before.exif.offset) << "the grown Exif table moved";
    // The MakerNote entry itself, in whatever table it now sits, still names those bytes.
    const Bytes makerEntry(src.begin() + makerPos, src.begin() + makerPos + 12);
    // All 12 bytes are looked for, so the tag, type, count and offset must have been carried over
    // unchanged into the moved table.
    EXPECT_NE(Find(out, makerEntry), std::string::npos);
    // The old values that went are cleared, not left behind.
    EXPECT_EQ(Find(out, Bytes{'K', 'a', 'C', 'a', 'm', 0}), std::string::npos);
    EXPECT_EQ(Find(out, Bytes{'M', 'o', 'd', 'e', 'l', ' ', '7'}), std::string::npos);
}

TEST_P(ExifTagsTest, NoEditGivesTheSameBytes) {
    const Bytes src = BuildTiff(FormsPlan(big())).tiff;
    // With no edits the output is still a full new copy, equal to the source byte for byte.
    EXPECT_EQ(Edit(src, {}).tiff, src);
    // Removing what is not there changes nothing either.
    EXPECT_EQ(Edit(src, {{"Software", nullptr}, {"LensModel", nullptr}}).tiff, src);
}

TEST_P(ExifTagsTest, RemovingTheGpsIfdClearsItAndItsValues) {
    const Values v(big());
    const TiffPlan plan = FormsPlan(big());
    const Built built = BuildTiff(plan);
    const Bytes latitude = Concat({v.Rational(41, 1), v.Rational(24, 1), v.Rational(5040, 100)});
    // Checked beforehand, because the later search for the same bytes would prove nothing if they
    // had never been there.
    ASSERT_NE(Find(built.tiff, latitude), std::string::npos);

    // The order matters. The new latitude is set first and the whole IFD removed afterwards, so
    // the later edit must win and the new value must not survive either.
    const Edited e = Edit(built.tiff, {{"GPSLatitude", "1/1,2/1,3/1"}, {"GPSInfo", nullptr}});
    ASSERT_EQ(e.rc, KA_EXIF_OK);
    kaexif::TiffLayout after;
    ASSERT_TRUE(kaexif::ParseTiff(e.tiff.data(), static_cast<uint32_t>(e.tiff.size()), &after));
    EXPECT_FALSE(after.gps.present);
    for (const char* name : {"GPSVersionID", "GPSLatitude", "GPSLatitudeRef", "GPSTimeStamp", "GPSDateStamp"}) {
        EXPECT_EQ(Get(e.tiff, name), kAbsent) << name;
    }
    EXPECT_EQ(Find(e.tiff, latitude), std::string::npos);
    EXPECT_EQ(Find(e.tiff, Bytes{'2', '0', '2', '6', ':', '0', '6'}), std::string::npos);
    const size_t gpsTable = built.ifdAt[kGpsIfd];
    // The size of the whole table: the two-byte count, 12 bytes for each entry and the four-byte
    // offset of the next IFD. All of it must be zero afterwards.
    const size_t gpsSize = 2 + 12 * plan.ifds[kGpsIfd].entries.size() + 4;
    EXPECT_EQ(Bytes(e.tiff.begin() + gpsTable, e.tiff.begin() + gpsTable + gpsSize), Bytes(gpsSize, 0));
    EXPECT_EQ(Get(e.tiff, "Make"), "KaCam");
    EXPECT_EQ(e.tiff.size(), built.tiff.size()) << "a smaller IFD0 stays where it was";

    // A GPS tag set afterwards starts a new IFD, with the version readers need.
    const Edited again = Edit(e.tiff, {{"GPSLatitudeRef", "S"}});
    ASSERT_EQ(again.rc, KA_EXIF_OK);
    EXPECT_EQ(Get(again.tiff, "GPSLatitudeRef"), "S");
    EXPECT_EQ(Get(again.tiff, "GPSVersionID"), "2,3,0,0");
    // The new IFD starts afresh; nothing of the removed one comes back with it.
    EXPECT_EQ(Get(again.tiff, "GPSLatitude"), kAbsent);
}

// Bytes that two entries share, or that lie inside the MakerNote, are never
// cleared on behalf of one of them.
TEST_P(ExifTagsTest, SharedBytesSurviveTheEditOfOneOwner) {
    const Values v(big());
    const TiffPlan plan = FormsPlan(big());
    Built built = BuildTiff(plan);
    Bytes& tiff = built.tiff;
    const uint32_t makePos = EntryPos(plan, built, kIfd0, 0x010F);
    const uint32_t modelPos = EntryPos(plan, built, kIfd0, 0x0110);
    const uint32_t makerPos = EntryPos(plan, built, kExifIfd, 0x927C);
    // Artist names the Model's bytes; Make names bytes inside the MakerNote.
    const uint32_t artistPos = EntryPos(plan, built, kIfd0, 0x013B);
    // Copies the count and the offset, bytes 4 to 11 of the entry, and leaves Artist its own tag
    // and type. Both entries now name the same bytes.
    std::copy(tiff.begin() + modelPos + 4, tiff.begin() + modelPos + 12, tiff.begin() + artistPos + 4);
    // Make is pointed 8 bytes into the MakerNote with a count of 6, so its value is also part of
    // the MakerNote's. Six bytes do not fit in the entry, so the last field is read as an offset.
    const uint32_t inside = Read32(tiff, makerPos + 8, big()) + 8;
    Put(tiff, makePos + 4, v.Long(6));
    Put(tiff, makePos + 8, v.Long(inside));
    const std::string model = Get(tiff, "Model");
    ASSERT_EQ(Get(tiff, "Artist"), model);
    const Bytes maker(tiff.begin() + inside - 8, tiff.begin() + inside - 8 + 64);

    // The three lists cover the ways a value can leave its old place: removed, shortened until it
    // fits inside the entry, and lengthened until it must move. Each would normally free the old
    // bytes, which here still have another owner.
    for (const std::vector<KaExifTagEdit>& edits :
         {std::vector<KaExifTagEdit>{{"Artist", nullptr}, {"Make", nullptr}},
          std::vector<KaExifTagEdit>{{"Artist", "x"}, {"Make", "y"}},
          std::vector<KaExifTagEdit>{{"Artist", "a longer artist than the model's name"},
                                     {"Make", "a longer make"}}}) {
        SCOPED_TRACE(edits[0].pValue != nullptr ? edits[0].pValue : "removed");
        const Edited e = Edit(tiff, edits);
        ASSERT_EQ(e.rc, KA_EXIF_OK);
        EXPECT_EQ(Get(e.tiff, "Model"), model);
        EXPECT_EQ(Bytes(e.tiff.begin() + inside - 8, e.tiff.begin() + inside - 8 + 64), maker);
    }
}

TEST_P(ExifTagsTest, ValuesThatDoNotFitAreRefusedNamingTheEdit) {
    const Bytes src = BuildTiff(FormsPlan(big())).tiff;
    // Many of these lie one step past a limit: 256 for a BYTE, 4294967296 for a LONG, 2147483648
    // for a signed numerator. 70000 is too large for a SHORT, which is all Orientation may be.
    // Others have the wrong number of parts, such as two fractions for a latitude, which needs
    // three. GPSInfo may be removed but not set.
    const struct {
        const char* name;
        const char* value;
        int rc;
    } cases[] = {
        {"NoSuchTag", "1", KA_EXIF_UNKNOWN_TAG},
        {nullptr, "1", KA_EXIF_UNKNOWN_TAG},
        {"Orientation", "six", KA_EXIF_BAD_VALUE},
        {"Orientation", "1,2", KA_EXIF_BAD_VALUE},
        {"Orientation", "70000", KA_EXIF_BAD_VALUE},
        {"Orientation", "", KA_EXIF_BAD_VALUE},
        {"Orientation", "-1", KA_EXIF_BAD_VALUE},
        {"ImageWidth", "4294967296", KA_EXIF_BAD_VALUE},
        {"GPSAltitudeRef", "256", KA_EXIF_BAD_VALUE},
        {"FNumber", "-2", KA_EXIF_BAD_VALUE},
        {"FNumber", "1/0", KA_EXIF_BAD_VALUE},
        {"FNumber", "1/2/3", KA_EXIF_BAD_VALUE},
        {"FNumber", "4294967296/1", KA_EXIF_BAD_VALUE},
        {"FNumber", "123456789012", KA_EXIF_BAD_VALUE},
        {"FNumber", "2.8.1", KA_EXIF_BAD_VALUE},
        {"FNumber", "1e999", KA_EXIF_BAD_VALUE},
        {"ExposureBiasValue", "2147483648/1", KA_EXIF_BAD_VALUE},
        {"GPSLatitude", "41/1,24/1", KA_EXIF_BAD_VALUE},
        {"GPSTimeStamp", "12:30", KA_EXIF_BAD_VALUE},
        {"ExifVersion", "02300", KA_EXIF_BAD_VALUE},
        {"ISOSpeedRatings", "1.5", KA_EXIF_BAD_VALUE},
        {"GPSInfo", "1", KA_EXIF_BAD_VALUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "null") + " = " + c.value);
        // A valid edit comes first, so the reported index must be 1 and the valid edit must not be
        // applied either: a list succeeds or fails as a whole.
        const Edited e = Edit(src, {{"Artist", "fine"}, {c.name, c.value}});
        EXPECT_EQ(e.rc, c.rc);
        EXPECT_EQ(e.failed, 1);
        EXPECT_TRUE(e.tiff.empty());
    }
    const std::string huge(kKaExifMaxEditBytes + 1, 'x');
    EXPECT_EQ(Edit(src, {{"Artist", huge.c_str()}}).rc, KA_EXIF_TOO_LARGE);
    // Each text alone is half the limit, and it is their sum with the rest of the block that goes
    // over it. From this line on, big is this string and hides the fixture's method of the same
    // name.
    const std::string big(kKaExifMaxEditBytes / 2, 'x');
    const Edited grown = Edit(src, {{"Artist", big.c_str()}, {"Copyright", big.c_str()}});
    EXPECT_EQ(grown.rc, KA_EXIF_TOO_LARGE);
    EXPECT_EQ(grown.failed, -1) << "no one edit is to blame";
    EXPECT_EQ(Edit(Bytes{'M', 'M', 0, 42, 0, 0, 0, 99}, {}).rc, KA_EXIF_NOT_TIFF);

    // Under a smaller memory budget the cap is a quarter of it.
    const KaLimits before = KaGetLimits();
    KaLimits small = before;
    small.nMemoryBudget = kKaMinMemoryBudget;
    ASSERT_EQ(KaSetLimits(small), KA_OK);
    // The text by itself already equals the cap, so with its terminator and the rest of the block
    // the result goes over. The text of an eighth below leaves enough room.
    const std::string quarter(static_cast<size_t>(kKaMinMemoryBudget / 4), 'x');
    const Edited refused = Edit(src, {{"Artist", quarter.c_str()}});
    const std::string within(static_cast<size_t>(kKaMinMemoryBudget / 8), 'x');
    const Edited fits = Edit(src, {{"Artist", within.c_str()}});
    ASSERT_EQ(KaSetLimits(before), KA_OK);
    EXPECT_EQ(refused.rc, KA_EXIF_TOO_LARGE);
    EXPECT_EQ(fits.rc, KA_EXIF_OK);
    EXPECT_EQ(Edit(src, {{"Artist", quarter.c_str()}}).rc, KA_EXIF_OK) << "the default budget again";
}

TEST_P(ExifTagsTest, TextsInTheFormsTheGettersGiveAreAccepted) {
    const Bytes src = BuildTiff(FormsPlan(big())).tiff;
    // A fraction keeps its terms, so 6/8 is not reduced, while a decimal is turned into a fraction
    // in lowest terms: 4.25 becomes 17/4. Decimals are held to nine places, which gives
    // 333333333/1000000000. The seconds 9.5 read back as 09. An empty text is a value and reads as
    // "", not as absent.
    const struct {
        const char* name;
        const char* value;
        const char* text;
    } cases[] = {
        {"FocalLength", "3/4", "3/4"},                   // kept as given
        {"FocalLength", " 6 / 8 ", "6/8"},
        {"FocalLength", "4.25", "17/4"},
        {"FocalLength", "0.333333333333", "333333333/1000000000"},
        {"ExposureTime", "1.0E-4", "1.0E-4"},
        {"ExposureTime", "1/250", "0.004"},
        {"ExposureBiasValue", "-0.5", "-1/2"},
        {"ExposureBiasValue", "-2147483648/1", "-2147483648/1"},
        {"GPSTimeStamp", "7:08:09.5", "07:08:09"},
        {"GPSTimeStamp", "7/1,8/1,95/10", "07:08:09"},
        {"GPSLatitude", "1/1, 2/1, 3/1", "1/1,2/1,3/1"},
        {"ImageWidth", "70000", "70000"},
        {"PixelYDimension", "65535", "65535"},
        {"GPSVersionID", "2,2,0,0", "2,2,0,0"},
        {"ISOSpeedRatings", "400", "400"},
        {"Orientation", "+3", "3"},
        {"UserComment", "", ""},
        {"Artist", "", ""},
    };
    for (const auto& c : cases) {
        // Every case starts again from the same source block, so no case depends on the one before
        // it.
        const Edited e = Edit(src, {{c.name, c.value}});
        ASSERT_EQ(e.rc, KA_EXIF_OK) << c.name << " = " << c.value;
        EXPECT_EQ(Get(e.tiff, c.name), c.text) << c.name << " = " << c.value;
    }
}

// Names the two runs in the test output, so that a failure shows which byte order it belongs to.
INSTANTIATE_TEST_SUITE_P(ByteOrder, ExifTagsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

TEST(ExifTags, ANewBlockHoldsOnlyWhatWasSet) {
    // No block and no edits still give a valid one: a big-endian header with an IFD0 of zero
    // entries, which ParseTiff accepts.
    const Edited empty = Edit({}, {});
    ASSERT_EQ(empty.rc, KA_EXIF_OK);
    kaexif::TiffLayout L;
    ASSERT_TRUE(kaexif::ParseTiff(empty.tiff.data(), static_cast<uint32_t>(empty.tiff.size()), &L));
    EXPECT_TRUE(L.bigEndian);
    EXPECT_EQ(L.ifd0.count, 0);
    EXPECT_FALSE(L.exif.present || L.gps.present);

    // Orientation belongs to IFD0 and FNumber to the Exif IFD, so this call has to create the
    // second table and its pointer as well.
    const Edited e = Edit({}, {{"Orientation", "6"}, {"FNumber", "2.8"}});
    ASSERT_EQ(e.rc, KA_EXIF_OK);
    ASSERT_TRUE(kaexif::ParseTiff(e.tiff.data(), static_cast<uint32_t>(e.tiff.size()), &L));
    EXPECT_EQ(L.orientation, 6);
    EXPECT_FALSE(L.gps.present);
    EXPECT_EQ(Get(e.tiff, "ExifVersion"), "0230") << "a new Exif IFD carries its version";
    EXPECT_EQ(Get(e.tiff, "FNumber"), "2.8");
    // Its only tag removed, an IFD goes with its pointer.
    const Edited gone = Edit(e.tiff, {{"FNumber", nullptr}, {"ExifVersion", nullptr}});
    ASSERT_EQ(gone.rc, KA_EXIF_OK);
    ASSERT_TRUE(kaexif::ParseTiff(gone.tiff.data(), static_cast<uint32_t>(gone.tiff.size()), &L));
    EXPECT_FALSE(L.exif.present);
    // The one entry left is Orientation. The Exif pointer had to be removed too, or the count
    // would be 2.
    EXPECT_EQ(L.ifd0.count, 1);
}

TEST(ExifTags, TheInteropIfdIsMadeInsideTheExifIfdAndGoesWithItsLastTag) {
    const Edited e = Edit({}, {{"InteroperabilityIndex", "R98"}});
    ASSERT_EQ(e.rc, KA_EXIF_OK);
    kaexif::TiffLayout L;
    ASSERT_TRUE(kaexif::ParseTiff(e.tiff.data(), static_cast<uint32_t>(e.tiff.size()), &L));
    EXPECT_TRUE(L.exif.present) << "its pointer needs an Exif IFD";
    EXPECT_TRUE(L.interop.present);
    EXPECT_EQ(Get(e.tiff, "InteroperabilityIndex"), "R98");
    EXPECT_EQ(Get(e.tiff, "ExifVersion"), "0230");
    // The new index has the same length as the old one, while FNumber makes the surrounding Exif
    // table grow. The Interop pointer inside that table must survive the change.
    const Edited changed = Edit(e.tiff, {{"InteroperabilityIndex", "THM"}, {"FNumber", "2"}});
    ASSERT_EQ(changed.rc, KA_EXIF_OK);
    EXPECT_EQ(Get(changed.tiff, "InteroperabilityIndex"), "THM");
    EXPECT_EQ(Get(changed.tiff, "FNumber"), "2.0");
    const Edited gone = Edit(changed.tiff, {{"InteroperabilityIndex", nullptr}});
    ASSERT_EQ(gone.rc, KA_EXIF_OK);
    ASSERT_TRUE(kaexif::ParseTiff(gone.tiff.data(), static_cast<uint32_t>(gone.tiff.size()), &L));
    EXPECT_FALSE(L.interop.present) << "no pointer left to an empty table";
    // The Exif IFD stays because ExifVersion and FNumber are still in it; an IFD goes when its own
    // last tag does.
    EXPECT_TRUE(L.exif.present);
    EXPECT_EQ(Get(gone.tiff, "FNumber"), "2.0");
}

// Orientation accepts 0 to 8. A date-time may use dashes throughout and is stored with colons, but
// a mix of both is refused, as is a date without a time. Tags that describe the layout of the
// file, such as StripOffsets, cannot be set, and the MakerNote cannot be removed.
TEST(ExifTags, ChecksOfSetAttributeAndReadOnlyStructure) {
    struct Case {
        const char* name;
        const char* value;
        int rc;
        const char* reads;
    } cases[] = {
        {"Orientation", "0", KA_EXIF_OK, "0"},
        {"Orientation", "8", KA_EXIF_OK, "8"},
        {"Orientation", "9", KA_EXIF_BAD_VALUE, nullptr},
        {"DateTime", "2026-01-02 03:04:05", KA_EXIF_OK, "2026:01:02 03:04:05"},
        {"DateTimeOriginal", "2026:01:02 03:04:05", KA_EXIF_OK, "2026:01:02 03:04:05"},
        {"DateTimeDigitized", "yesterday", KA_EXIF_BAD_VALUE, nullptr},
        {"DateTimeDigitized", "2026:01-02 03:04:05", KA_EXIF_BAD_VALUE, nullptr},
        {"DateTime", "2026:01:02", KA_EXIF_BAD_VALUE, nullptr},
        {"GPSDateStamp", "2026-01-02", KA_EXIF_OK, "2026-01-02"},  // not a date-time tag
        {"SceneType", "1", KA_EXIF_OK, "1"},
        {"ComponentsConfiguration", "1,2,3", KA_EXIF_BAD_VALUE, nullptr},
        {"ComponentsConfiguration", "1,2,3,0", KA_EXIF_OK, "1,2,3,0"},
        {"JPEGInterchangeFormat", "100", KA_EXIF_BAD_VALUE, nullptr},
        {"MakerNote", nullptr, KA_EXIF_BAD_VALUE, nullptr},
        {"StripOffsets", "8", KA_EXIF_BAD_VALUE, nullptr},
    };
    for (const Case& c : cases) {
        const Edited e = Edit({}, {{c.name, c.value}});
        EXPECT_EQ(e.rc, c.rc) << c.name << " " << (c.value ? c.value : "(remove)");
        if (c.rc == KA_EXIF_OK) {
            EXPECT_EQ(Get(e.tiff, c.name), c.reads) << c.name;
        } else {
            // There is a single edit in the list, so the one to blame is index 0.
            EXPECT_EQ(e.failed, 0);
            EXPECT_TRUE(e.tiff.empty());
        }
    }
}

TEST(ExifTags, APointerHeldTwiceLeavesOnlyTheEditedOne) {
    // IFD0 with the GPS pointer twice, both at an IFD past the end, and an
    // Orientation between them: whichever the reader follows, an edit of the
    // GPS IFD must be the one read.
    const Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0,
                        3, 0,
                        0x25, 0x88, 4, 0, 1, 0, 0, 0, 0x00, 0x10, 0, 0,
                        0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,
                        0x25, 0x88, 4, 0, 1, 0, 0, 0, 0x00, 0x10, 0, 0,
                        0, 0, 0, 0};
    ASSERT_EQ(Get(tiff, "Orientation"), "6");
    // The block is 8 + 2 + 3 * 12 + 4 = 50 bytes long and both pointers say 0x1000, which is 4096.
    // The reader treats such an IFD as not there and still reads the rest of the block.
    ASSERT_EQ(Get(tiff, "GPSLatitudeRef"), kAbsent);
    const Edited set = Edit(tiff, {{"GPSLatitudeRef", "N"}});
    ASSERT_EQ(set.rc, KA_EXIF_OK);
    EXPECT_EQ(Get(set.tiff, "GPSLatitudeRef"), "N");
    EXPECT_EQ(Get(set.tiff, "Orientation"), "6");
    // The block edited here is the result of the first edit, so this also checks that a second
    // pointer did not remain to be found once the first is removed.
    const Edited removed = Edit(set.tiff, {{"GPSInfo", nullptr}, {"Orientation", "3"}});
    ASSERT_EQ(removed.rc, KA_EXIF_OK);
    kaexif::TiffLayout L;
    ASSERT_TRUE(kaexif::ParseTiff(removed.tiff.data(), static_cast<uint32_t>(removed.tiff.size()), &L));
    EXPECT_FALSE(L.gps.present);
    EXPECT_EQ(L.ifd0.count, 1) << "no pointer left behind";
    EXPECT_EQ(L.orientation, 3);
}

// --- the block in a JPEG ------------------------------------------------------------

TEST(ExifTagsJpeg, FindTiffNeedsOnlyTheHeaders) {
    for (const char* name : kCameraFiles) {
        SCOPED_TRACE(name);
        const Bytes f = ReadFile(DataPath(name));
        const size_t app1 = ExifSegmentAt(f);
        ASSERT_GT(app1, 0u);
        // The segment's length is big-endian, whatever the order of the TIFF block in it, and
        // counts its own two bytes but not the marker's. The segment therefore ends at app1 + 2 +
        // length.
        const size_t end = app1 + 2 + (size_t{f[app1 + 2]} << 8 | f[app1 + 3]);
        uint32_t offset = 0, length = 0;
        // The same answer is expected from the whole file and from just the bytes up to the end of
        // the segment, so a caller can read the head of a file and stop there.
        for (const size_t n : {f.size(), end}) {
            ASSERT_EQ(KaExifFindTiff(f.data(), n, &offset, &length), KA_EXIF_OK);
            // The TIFF block follows the two-byte marker, the two-byte length and the six-byte
            // Exif identifier, 10 bytes in all.
            EXPECT_EQ(offset, app1 + 10);
            EXPECT_EQ(Bytes(f.begin() + offset, f.begin() + offset + length), TiffOf(f));
        }
        // Cut inside the block: no EXIF, but still a JPEG.
        ASSERT_EQ(KaExifFindTiff(f.data(), end - 1, &offset, &length), KA_EXIF_OK);
        EXPECT_EQ(length, 0u);
    }
    // Both start at 1, so the zero length checked below must have been written by the call.
    uint32_t offset = 1, length = 1;
    const Bytes plain = MakeJpeg(16, 16);
    EXPECT_EQ(KaExifFindTiff(plain.data(), plain.size(), &offset, &length), KA_EXIF_OK);
    EXPECT_EQ(length, 0u);
    const Bytes xmp = ReadFile(DataPath("image01137.jpg"));
    EXPECT_EQ(KaExifFindTiff(xmp.data(), xmp.size(), &offset, &length), KA_EXIF_OK);
    EXPECT_EQ(length, 0u);
    // A block whose IFD0 cannot be read counts as none.
    const Bytes broken = WithExif(plain, Bytes{'I', 'I', 42, 0, 0xF0, 0, 0, 0});
    // The IFD0 offset of 0xF0 is 240, far past the end of this 8-byte block.
    EXPECT_EQ(KaExifFindTiff(broken.data(), broken.size(), &offset, &length), KA_EXIF_OK);
    EXPECT_EQ(length, 0u);
    for (const Bytes& bad : {Bytes{}, Bytes{0xFF}, Bytes{'G', 'I', 'F', '8'}}) {
        EXPECT_EQ(KaExifFindTiff(bad.data(), bad.size(), &offset, &length), KA_EXIF_NOT_JPEG);
    }
}

struct Written {
    int rc = -1;
    Bytes jpeg;
};

// The counterpart of Edit for KaExifWriteJpeg: the new file is copied and its buffer freed, and a
// refused call leaves jpeg empty.
Written Write(const Bytes& jpeg, const Bytes& tiff) {
    Written out;
    uint8_t* p = nullptr;
    size_t n = 0;
    out.rc = KaExifWriteJpeg(jpeg.data(), jpeg.size(), tiff.data(), static_cast<uint32_t>(tiff.size()), &p, &n);
    if (p != nullptr) out.jpeg.assign(p, p + n);
    KaExifFree(p);
    return out;
}

TEST(ExifTagsJpeg, WritingReplacesOnlyTheBlock) {
    for (const char* name : kCameraFiles) {
        SCOPED_TRACE(name);
        const Bytes f = ReadFile(DataPath(name));
        const Edited e = Edit(TiffOf(f), {{"Artist", "Grace Hopper"}, {"GPSInfo", nullptr}});
        ASSERT_EQ(e.rc, KA_EXIF_OK);
        const Written w = Write(f, e.tiff);
        ASSERT_EQ(w.rc, KA_EXIF_OK);
        EXPECT_EQ(TiffOf(w.jpeg), e.tiff);
        EXPECT_EQ(OtherSegments(w.jpeg), OtherSegments(f));
        // The compressed image data must be the same bytes, which shows that the picture is not
        // encoded again.
        EXPECT_EQ(SplitJpeg(w.jpeg).scan, SplitJpeg(f).scan);
        EXPECT_EQ(ExifSegmentAt(w.jpeg), ExifSegmentAt(f));
    }
}

TEST(ExifTagsJpeg, AJpegWithoutExifGetsItsBlockAfterTheJfifSegment) {
    const Bytes plain = MakeJpeg(32, 24);
    const Edited e = Edit({}, {{"Orientation", "8"}});
    const Written w = Write(plain, e.tiff);
    ASSERT_EQ(w.rc, KA_EXIF_OK);
    // The whole file is compared, so the place of the new segment and every byte around it are
    // fixed at once.
    EXPECT_EQ(w.jpeg, WithExif(plain, e.tiff));
}

TEST(ExifTagsJpeg, TheSegmentLimitAndWhatIsNoJpegAreRefused) {
    const Bytes plain = MakeJpeg(32, 24);
    // The largest block that fits: the segment's length field reads 65535.
    for (const uint32_t extra : {0u, 1u}) {
        Bytes tiff = Edit({}, {}).tiff;
        // Zeros after the empty IFD0 change the size and leave the block readable, so size is the
        // one thing that can get it refused.
        tiff.resize(kaexif::kMaxTiffBytes + extra, 0);
        const Written w = Write(plain, tiff);
        if (extra == 0) {
            ASSERT_EQ(w.rc, KA_EXIF_OK);
            const size_t at = ExifSegmentAt(w.jpeg);
            // The field counts its own two bytes, the six of the identifier and the block. The
            // largest block is therefore 65535 - 8 = 65527 bytes, and one more would not fit in 16
            // bits.
            EXPECT_EQ(size_t{w.jpeg[at + 2]} << 8 | w.jpeg[at + 3], 65535u);
        } else {
            EXPECT_EQ(w.rc, KA_EXIF_TOO_LARGE);
            EXPECT_TRUE(w.jpeg.empty());
        }
    }
    const Bytes tiff = Edit({}, {}).tiff;
    // Has all the header segments but no scan. KaExifFindTiff is content with headers, whereas
    // writing needs the complete image.
    const Bytes headersOnly(plain.begin(), plain.end() - static_cast<long>(SplitJpeg(plain).scan.size()));
    for (const Bytes& bad : {Bytes{0xFF, 0xD8}, Bytes{'n', 'o', 'p', 'e'}, headersOnly}) {
        EXPECT_EQ(Write(bad, tiff).rc, KA_EXIF_NOT_JPEG);
    }
    // Four bytes are too few for a TIFF header, which takes eight with its IFD0 offset. The JPEG
    // is good here, so the error must name the block.
    EXPECT_EQ(Write(plain, Bytes{'I', 'I', 42, 0}).rc, KA_EXIF_NOT_TIFF);
}

}  // namespace
