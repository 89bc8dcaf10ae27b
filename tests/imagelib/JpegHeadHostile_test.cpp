// CKaJpegHeadMem on hostile input: offsets and counts that point past the
// block or overflow, IFD loops, broken segments, and a sweep of random
// corruptions whose edits must still come out readable.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "IKaJpegHead.h"
#include "JpegHeadTestUtil.h"
#include "metadata/KaExif.h"

namespace {

using namespace katest;

// Hands over a raw pointer into f and its length, so callers here keep f alive for as long as they
// use the head. The tests that read headers only pass the mode; the others get the whole-file
// mode.
std::unique_ptr<CKaJpegHeadMem> Open(const Bytes& f,
                                     IKaJpegHead::ReadMode_t mode = IKaJpegHead::READ_WHOLE_FILE) {
    return std::make_unique<CKaJpegHeadMem>(f.data(), static_cast<int>(f.size()), mode);
}

const Bytes& Image() {
    static const Bytes image = MakeJpeg(48, 32);
    return image;
}

// Smaller than Image(), so a thumbnail that reads back equal to this one can't be the main
// picture. Built on the first call and shared by the later ones, as Image() is.
const Bytes& Thumb() {
    static const Bytes thumb = MakeJpeg(24, 16);
    return thumb;
}

// Counts through SplitJpeg, which is independent of the parser under test, so a second EXIF APP1
// left behind by an edit would show up here.
int CountExifSegments(const Bytes& f) {
    int n = 0;
    for (const Segment& s : SplitJpeg(f).segments) n += IsExifSegment(s) ? 1 : 0;
    return n;
}

// A block to corrupt, with what a corruption needs to find its target.
struct Target {
    // Corruptions change only built.tiff. The offsets in ifdAt and thumbAt still describe the
    // layout as first written, so positions can be looked up after the bytes have been damaged.
    Built built;
    const TiffPlan plan;
    Bytes& tiff() { return built.tiff; }
    // Gives the offset of the 12-byte directory entry itself; callers add 2 for its type, 4 for
    // its count and 8 for its value or offset. With IFD0 at 8, tag 0x0110 is entry 3, so it starts
    // at 8 + 2 + 36 = 46 and its value field is at 54.
    uint32_t EntryPos(int ifd, uint16_t tag) const {
        const auto& entries = plan.ifds[ifd].entries;
        for (size_t k = 0; k < entries.size(); ++k) {
            if (entries[k].tag == tag) return built.ifdAt[ifd] + 2 + 12 * static_cast<uint32_t>(k);
        }
        // A fatal assertion can't be used in a function that returns a value, so a wrong tag is
        // recorded as a failure and the caller goes on with offset 0.
        ADD_FAILURE() << "no tag " << tag;
        return 0;
    }
    // The link to the next IFD lies right behind the last entry: with IFD0 at 8 and 11 entries it
    // is at 8 + 2 + 132 = 142.
    uint32_t NextPos(int ifd) const {
        return built.ifdAt[ifd] + 2 + 12 * static_cast<uint32_t>(plan.ifds[ifd].entries.size());
    }
    // Writes in the plan's byte order, so the same corruption means the same number in both runs
    // of the test.
    void Set32(uint32_t at, uint32_t v) { Put(built.tiff, at, Values(plan.big).Long(v)); }
    void Set16(uint32_t at, uint16_t v) { Put(built.tiff, at, Values(plan.big).Short(v)); }
};

// Splits the cases by how much must survive: a bad header or IFD0 loses the whole block, while
// damage further in may cost at most the thumbnail.
enum class Expect {
    kNoExif,     // the block is kept as bytes but not read
    kThumb,      // readable, thumbnail intact
    kNoThumb,    // readable, no usable thumbnail
};

struct Corruption {
    const char* name;
    std::function<void(Target&)> apply;
    Expect expect;
};

// Offset 4 in these cases is the header's pointer to IFD0. In the case where the thumbnail's end
// wraps, start plus length is 2^32 + 15, which is 15 when kept in 32 bits and would pass a plain
// check against the block size. IFD0 chained to itself loses the thumbnail because IFD1 can no
// longer be reached.
const std::vector<Corruption>& Corruptions() {
    static const std::vector<Corruption> cases = {
        {"IFD0 past the end", [](Target& t) { t.Set32(4, static_cast<uint32_t>(t.tiff().size()) + 100); },
         Expect::kNoExif},
        {"IFD0 inside the header", [](Target& t) { t.Set32(4, 2); }, Expect::kNoExif},
        {"IFD0 at the last byte", [](Target& t) { t.Set32(4, static_cast<uint32_t>(t.tiff().size()) - 1); },
         Expect::kNoExif},
        {"IFD0 count beyond the block", [](Target& t) { t.Set16(t.built.ifdAt[kIfd0], 0xFFFF); },
         Expect::kNoExif},
        {"IFD0 offset 0xFFFFFFFF", [](Target& t) { t.Set32(4, 0xFFFFFFFF); }, Expect::kNoExif},
        {"byte-order mark", [](Target& t) { t.tiff()[1] = 'X'; }, Expect::kNoExif},
        {"TIFF magic", [](Target& t) { t.Set16(2, 43); }, Expect::kNoExif},
        {"block shorter than its header", [](Target& t) { t.tiff().resize(7); }, Expect::kNoExif},
        {"Exif IFD past the end",
         [](Target& t) { t.Set32(t.EntryPos(kIfd0, 0x8769) + 8, 0x7FFFFFF0); }, Expect::kThumb},
        {"Exif IFD is IFD0", [](Target& t) { t.Set32(t.EntryPos(kIfd0, 0x8769) + 8, t.built.ifdAt[kIfd0]); },
         Expect::kThumb},
        {"Interop points back at Exif",
         [](Target& t) { t.Set32(t.EntryPos(kExifIfd, 0xA005) + 8, t.built.ifdAt[kExifIfd]); },
         Expect::kThumb},
        {"GPS count beyond the block", [](Target& t) { t.Set16(t.built.ifdAt[kGpsIfd], 0x4000); },
         Expect::kThumb},
        {"IFD1 chains back to IFD0", [](Target& t) { t.Set32(t.NextPos(kIfd1), t.built.ifdAt[kIfd0]); },
         Expect::kThumb},
        {"IFD1 chains to itself", [](Target& t) { t.Set32(t.NextPos(kIfd1), t.built.ifdAt[kIfd1]); },
         Expect::kThumb},
        {"IFD0 chains to itself", [](Target& t) { t.Set32(t.NextPos(kIfd0), t.built.ifdAt[kIfd0]); },
         Expect::kNoThumb},
        {"IFD1 past the end", [](Target& t) { t.Set32(t.NextPos(kIfd0), 0xFFFFFFF0); }, Expect::kNoThumb},
        {"MakerNote count whose size wraps 32 bits",
         [](Target& t) {
             // The entry was UNDEFINED, one byte a value; as RATIONAL each value takes eight. The
             // product is 0 in 32 bits, which a careless size check would take for a value stored
             // inline. IFD1 is untouched, so the thumbnail must still be found.
             const uint32_t e = t.EntryPos(kExifIfd, 0x927C);
             t.Set16(e + 2, kRational);
             t.Set32(e + 4, 0x20000000);  // 8 * 2^29 = 2^32
         },
         Expect::kThumb},
        {"value offset near 2^32", [](Target& t) { t.Set32(t.EntryPos(kIfd0, 0x0110) + 8, 0xFFFFFFF8); },
         Expect::kThumb},
        {"thumbnail past the end",
         [](Target& t) { t.Set32(t.EntryPos(kIfd1, 0x0201) + 8, static_cast<uint32_t>(t.tiff().size())); },
         Expect::kNoThumb},
        {"thumbnail end wraps 32 bits",
         [](Target& t) { t.Set32(t.EntryPos(kIfd1, 0x0202) + 8, 0xFFFFFFFF - t.built.thumbAt + 16); },
         Expect::kNoThumb},
        {"thumbnail length 0", [](Target& t) { t.Set32(t.EntryPos(kIfd1, 0x0202) + 8, 0); },
         Expect::kNoThumb},
        {"thumbnail pointer of unknown type", [](Target& t) { t.Set16(t.EntryPos(kIfd1, 0x0201) + 2, 99); },
         Expect::kNoThumb},
    };
    return cases;
}

// The parameter is the byte order of the block: true for big-endian.
class CorruptBlockTest : public ::testing::TestWithParam<bool> {};

TEST_P(CorruptBlockTest, EachCorruptionIsContainedAndEditsStillWork) {
    const TiffPlan plan = SyntheticPlan(GetParam(), Thumb());
    const Bytes good = WithExif(Image(), BuildTiff(plan).tiff);
    // The donor stays open for the whole loop, since goodExif comes from it and is used again for
    // each case that loses its block.
    auto donor = Open(good);
    KaExifBlock* goodExif = nullptr;
    ASSERT_EQ(donor->GetExif(&goodExif), KA_OK);
    const Bytes newThumb = MakeJpeg(12, 12);

    for (const Corruption& c : Corruptions()) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so corruptions never add up.
        Target t{BuildTiff(plan), plan};
        c.apply(t);
        const Bytes file = WithExif(Image(), t.tiff());
        auto head = Open(file);
        EXPECT_EQ(Generate(*head), file) << "kept byte for byte until edited";
        KaExifBlock* exif = nullptr;
        const int got = head->GetExif(&exif);
        if (c.expect == Expect::kNoExif) {
            EXPECT_EQ(got, KA_NOT_EXECUTE);
            EXPECT_EQ(exif, nullptr);
            // The block can't be read but is still there, so both orientation calls must report an
            // invalid file; setting one must not quietly add a fresh block beside the broken one.
            int orientation = 0;
            EXPECT_EQ(head->GetOrientation(&orientation), KA_INVALID_FILE);
            EXPECT_EQ(head->SetOrientation(2), KA_INVALID_FILE);
            // A good block takes the broken one's place; no second EXIF APP1.
            ASSERT_EQ(head->ReplaceExif(goodExif), KA_OK);
            // Equality with good shows both that the donor's block arrived unchanged and that it
            // sits where the broken one was, since WithExif put both at the same place in the same
            // image.
            const Bytes out = Generate(*head);
            EXPECT_EQ(out, good);
            EXPECT_EQ(CountExifSegments(out), 1);
            continue;
        }
        ASSERT_EQ(got, KA_OK);
        if (c.expect == Expect::kThumb) {
            EXPECT_EQ(ThumbnailOf(*head), Thumb());
        } else {
            EXPECT_TRUE(ThumbnailOf(*head).empty());
        }
        int orientation = 0;
        // In the cases that get here IFD0 itself is still readable, so the orientation and the
        // edits must work even where the Exif, GPS or Interop IFD is damaged.
        EXPECT_EQ(head->GetOrientation(&orientation), KA_OK);
        EXPECT_EQ(head->SetPixelDimensions(100, 200), KA_OK);
        EXPECT_EQ(head->SetOrientation(5), KA_OK);
        // The edits so far are in the current block, not in exif.
        ASSERT_EQ(head->GetExif(&exif), KA_OK);
        ASSERT_EQ(head->ReplaceExifThumbnail(exif, newThumb.data(), static_cast<int>(newThumb.size())),
                  KA_OK);
        const Bytes out = Generate(*head);
        // Reading back through a second head checks the bytes written, not just the state the
        // first head holds in memory.
        auto reopened = Open(out);
        EXPECT_EQ(ThumbnailOf(*reopened), newThumb);
        EXPECT_EQ(reopened->GetOrientation(&orientation), KA_OK);
        EXPECT_EQ(orientation, 5);
        ASSERT_EQ(head->RemoveExifThumbnail(exif), KA_OK);
        // The generated bytes and the head opened on them are temporaries that live to the end of
        // the full expression, so the reference given to ThumbnailOf stays valid.
        EXPECT_TRUE(ThumbnailOf(*Open(Generate(*head))).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, CorruptBlockTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

TEST(CorruptSegments, BrokenStructureMakesTheFileUnusable) {
    const Bytes good = ReadFile(DataPath("Olympus_C8080WZ.jpg"));
    const size_t at = ExifSegmentAt(good);  // behind the JFIF APP0
    ASSERT_GT(at, 0u);
    // The length field counts its own two bytes but not the marker, hence the extra 2: a segment
    // at 20 with length 4096 ends at 4118.
    const size_t next = at + 2 + ((good[at + 2] << 8) | good[at + 3]);  // the segment behind it
    // The two modes have separate results because a segment cut off by the end of the data gives
    // KA_NOT_EXECUTE when only headers are read, while malformed bytes that are present give
    // KA_INVALID_FILE.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> apply;
        int wholeResult;    // of GetWholeFileSize in READ_WHOLE_FILE
        int headersResult;  // of GetExif in READ_HEADERS_ONLY
    };
    const std::vector<Case> cases = {
        {"APP1 runs past the end of the file", [](Bytes& f) { f.resize(1000); },
         KA_INVALID_FILE, KA_NOT_EXECUTE},
        {"APP1 length 0", [&](Bytes& f) { f[at + 2] = f[at + 3] = 0; }, KA_INVALID_FILE, KA_INVALID_FILE},
        {"APP1 length 1", [&](Bytes& f) { f[at + 2] = 0, f[at + 3] = 1; }, KA_INVALID_FILE,
         KA_INVALID_FILE},
        {"APP1 length longer than the file",
         [&](Bytes& f) {
             f[at + 2] = f[at + 3] = 0xFF;
             // Cut to less than the claimed 65535 bytes, so the segment can't fit however long the
             // sample is.
             f.resize(30000);
         },
         KA_INVALID_FILE, KA_NOT_EXECUTE},
        {"stray byte behind APP1", [&](Bytes& f) { f[next] = 0x00; }, KA_INVALID_FILE, KA_INVALID_FILE},
        {"stuffed zero as a marker", [&](Bytes& f) { f[next + 1] = 0x00; }, KA_INVALID_FILE,
         KA_INVALID_FILE},
        {"second SOI", [&](Bytes& f) { f[next + 1] = 0xD8; }, KA_INVALID_FILE, KA_INVALID_FILE},
        {"EXIF header only", [](Bytes& f) {
             // Length 8 is the two length bytes plus the six of the EXIF name, which leaves no
             // TIFF bytes at all. The structure is sound, so the file is kept and only the EXIF
             // read fails.
             const Bytes head = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
             const Bytes image = Image();
             f = head;
             f.insert(f.end(), image.begin() + 2, image.end());
         },
         KA_OK, KA_NOT_EXECUTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes f = good;
        c.apply(f);
        auto whole = Open(f);
        int size = 0;
        EXPECT_EQ(whole->GetWholeFileSize(&size), c.wholeResult);
        if (c.wholeResult == KA_OK) {
            EXPECT_EQ(Generate(*whole), f);
        }
        auto headers = Open(f, IKaJpegHead::READ_HEADERS_ONLY);
        KaExifBlock* exif = nullptr;
        EXPECT_EQ(headers->GetExif(&exif), c.headersResult);
    }
}

TEST(CorruptSegments, FrameHeaderTooShortOrMissing) {
    Bytes f = Image();
    for (size_t i = 2; i + 4 < f.size(); i += 2 + ((f[i + 2] << 8) | f[i + 3])) {
        if (f[i + 1] == 0xC0) {
            // Only the marker changes; the length still fits, so the segments still follow one
            // another and the missing frame is the sole defect.
            f[i + 1] = 0xFE;  // the frame header becomes a comment
            break;
        }
    }
    int w = 0, h = 0;
    EXPECT_EQ(Open(f)->GetImageSize(&w, &h), KA_INVALID_FILE) << "no frame before the scan";
    EXPECT_EQ(Open(f, IKaJpegHead::READ_HEADERS_ONLY)->GetImageSize(&w, &h), KA_INVALID_FILE);
    // Frame length 5 leaves room for the precision and the height but not the width. A reader that
    // ignored the length would take the next marker, 0xFFDA, as a width of 65498.
    const Bytes tiny = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x05, 8, 0, 1, 0xFF, 0xDA, 0x00, 0x02};
    EXPECT_EQ(Open(tiny)->GetImageSize(&w, &h), KA_INVALID_FILE);
}

TEST(CorruptSegments, EditThatWouldPassTheSegmentLimitChangesNothing) {
    // A block at the limit without Orientation: unknown bytes fill the room
    // in front of the thumbnail, which ends the block.
    TiffPlan plan = SyntheticPlan(false, Thumb(), 0);
    // The size is taken while the gap is still empty, and BuildTiff adds the gap byte for byte, so
    // the new block comes out at exactly the limit.
    plan.gapBeforeThumb.assign(kaexif::kMaxTiffBytes - BuildTiff(plan).tiff.size(), 0x33);
    const Bytes file = WithExif(Image(), BuildTiff(plan).tiff);
    ASSERT_EQ(TiffOf(file).size(), kaexif::kMaxTiffBytes);
    auto head = Open(file);
    EXPECT_EQ(head->SetOrientation(6), KA_INVALID_PARAM) << "IFD0 would have to grow";
    // The plan already has both dimensions as SHORT entries, and 9 fits in their inline values.
    EXPECT_EQ(head->SetPixelDimensions(9, 9), KA_OK) << "patched in place, no growth";
    KaExifBlock* exif = nullptr;
    ASSERT_EQ(head->GetExif(&exif), KA_OK);
    // Taken after the dimension edit, so the later comparison shows that the refused thumbnail
    // alone left no trace.
    const Bytes before = Generate(*head);
    const Bytes bigger = MakeJpeg(64, 64);
    ASSERT_GT(bigger.size(), Thumb().size());
    EXPECT_EQ(head->ReplaceExifThumbnail(exif, bigger.data(), static_cast<int>(bigger.size())),
              KA_INVALID_PARAM);
    EXPECT_EQ(Generate(*head), before);
    const Bytes smaller = MakeJpeg(8, 8);
    EXPECT_EQ(head->ReplaceExifThumbnail(exif, smaller.data(), static_cast<int>(smaller.size())), KA_OK);
    EXPECT_EQ(ThumbnailOf(*head), smaller);
}

// Random corruptions of real and synthetic files: nothing may crash, and an
// edit that succeeds must read back from the regenerated file.
TEST(CorruptionSweep, EditsOfCorruptedFilesReadBack) {
    std::vector<Bytes> bases = {ReadFile(DataPath("Canon_40D.jpg")), ReadFile(DataPath("Fujifilm_FinePix_E500.jpg")),
                                WithExif(Image(), BuildTiff(SyntheticPlan(false, Thumb())).tiff),
                                WithExif(Image(), BuildTiff(SyntheticPlan(true, Thumb())).tiff)};
    // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
    std::mt19937 rng(20240601);
    const Bytes newThumb = MakeJpeg(10, 10);
    int edited = 0;
    for (const Bytes& base : bases) {
        const size_t exifAt = ExifSegmentAt(base);
        ASSERT_GT(exifAt, 0u);
        const size_t exifEnd = exifAt + 2 + ((base[exifAt + 2] << 8) | base[exifAt + 3]);
        for (int round = 0; round < 1500; ++round) {
            Bytes f = base;
            const int flips = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < flips; ++i) {
                // Picks from the length field to the segment's last byte and spares the marker, so
                // the APP1 stays an APP1 though its length may lie.
                const size_t at = exifAt + 2 + rng() % (exifEnd - exifAt - 2);
                // One time in four the byte is 0xFF, which makes huge offsets and counts more
                // common than even chance would.
                f[at] = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
            }
            // One round in eight also cuts the file at a random length, which may be 0 or fall
            // inside the EXIF segment.
            const size_t cut = rng() % 8 == 0 ? rng() % f.size() : f.size();
            const auto mode = round % 5 == 0 ? IKaJpegHead::READ_HEADERS_ONLY : IKaJpegHead::READ_WHOLE_FILE;
            CKaJpegHeadMem head(f.data(), static_cast<int>(cut), mode);
            KaExifBlock* exif = nullptr;
            if (head.GetExif(&exif) != KA_OK) continue;
            unsigned char* thumb = nullptr;
            int thumbLen = 0;
            if (head.GetExifThumbnail(&thumb, &thumbLen) == KA_OK) {
                ASSERT_GT(thumbLen, 0);
                ASSERT_LE(thumbLen, 65535);
                head.ReleaseExifThumbnail(&thumb);
            }
            int orientation = 0;
            // The results of this and the next edits are ignored, because damage may rightly make
            // them fail; they only must not crash or spoil the thumbnail steps below.
            head.GetOrientation(&orientation);
            head.SetPixelDimensions(7, 9);
            if (round % 3 == 0) head.SetOrientation(1 + round % 8);
            if (round % 2 == 0) {
                head.RemoveExifThumbnail(exif);
                EXPECT_TRUE(ThumbnailOf(head).empty());
            }
            ASSERT_EQ(head.ReplaceExifThumbnail(exif, newThumb.data(), static_cast<int>(newThumb.size())),
                      KA_OK);
            EXPECT_EQ(ThumbnailOf(head), newThumb);
            if (mode == IKaJpegHead::READ_HEADERS_ONLY) continue;
            const Bytes out = Generate(head);
            ASSERT_FALSE(out.empty());
            auto reopened = Open(out);
            EXPECT_EQ(ThumbnailOf(*reopened), newThumb);
            ++edited;
        }
    }
    // Rounds that can't read the block or read headers only are skipped. Of 6000 rounds 4800 use
    // whole files, and without this floor the test could pass while checking almost nothing.
    EXPECT_GT(edited, 1000) << "the sweep must reach the edit paths";
}

}  // namespace
