// CKaJpegHeadMem on real camera files and on synthetic blocks in both byte
// orders: parse, regenerate, EXIF and thumbnail replacement, read modes,
// ownership of what the object hands out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "IKaJpegHead.h"
#include "JpegHeadTestUtil.h"
#include "metadata/KaExif.h"

namespace {

using namespace katest;

// The object keeps its own copy of the input, so f may be a temporary or change afterwards.
std::unique_ptr<CKaJpegHeadMem> Open(const Bytes& f,
                                     IKaJpegHead::ReadMode_t mode = IKaJpegHead::READ_WHOLE_FILE) {
    return std::make_unique<CKaJpegHeadMem>(f.data(), static_cast<int>(f.size()), mode);
}

// Where the library's reader finds things in a block (positions checked
// independently by the outside tools).
kaexif::TiffLayout LayoutOf(const Bytes& tiff) {
    // A block that does not parse fails the test but does not stop it; the caller then goes on
    // with the layout as ParseTiff left it.
    kaexif::TiffLayout L;
    EXPECT_TRUE(kaexif::ParseTiff(tiff.data(), static_cast<uint32_t>(tiff.size()), &L));
    return L;
}

// Offsets at which a and b differ, over the shorter length.
std::vector<size_t> Differences(const Bytes& a, const Bytes& b, size_t upTo) {
    // The lowest of upTo and the two sizes ends the comparison, so a difference in length is not
    // reported and has to be checked separately. For {1, 2, 3} and {1, 9} with upTo 3 the result
    // is {1}.
    std::vector<size_t> out;
    for (size_t i = 0; i < upTo && i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) out.push_back(i);
    }
    return out;
}

// Every segment but the EXIF APP1, and the scan to the end, are unchanged.
void ExpectRestUnchanged(const Bytes& before, const Bytes& after) {
    EXPECT_EQ(OtherSegments(before), OtherSegments(after));
    EXPECT_EQ(SplitJpeg(before).scan, SplitJpeg(after).scan) << "entropy-coded data changed";
}

// Built on first use and kept, so the reference stays valid for the whole run. Being a free
// function, it can also be called from the captureless lambdas that are passed as edits.
const Bytes& SmallThumb() {
    static const Bytes thumb = MakeJpeg(40, 30);
    return thumb;
}

// --- real camera files ----------------------------------------------------------

class CameraFileTest : public ::testing::TestWithParam<const char*> {
protected:
    // Runs before each test of the fixture. The unedited block and its layout are saved here, so
    // tests can edit head and still compare with the positions the file came with.
    void SetUp() override {
        file = ReadFile(DataPath(GetParam()));
        ASSERT_FALSE(file.empty());
        head = Open(file);
        ASSERT_EQ(head->GetExif(&exif), KA_OK);
        ASSERT_NE(exif, nullptr);
        tiff = TiffOf(file);
        layout = LayoutOf(tiff);
    }

    Bytes file, tiff;
    std::unique_ptr<CKaJpegHeadMem> head;
    // Lent by head and freed with it, so the tests do not release it. It must not be used once
    // head is gone.
    KaExifBlock* exif = nullptr;
    kaexif::TiffLayout layout;
};

// The later tests measure an edit by the bytes that differ from the input. That only means
// something if regenerating without an edit gives exactly the input, which is what is checked
// here.
TEST_P(CameraFileTest, RegeneratesTheInputByteForByte) {
    EXPECT_EQ(Generate(*head), file);
    // Handing the file its own block back changes nothing either.
    ASSERT_EQ(head->ReplaceExif(exif), KA_OK);
    EXPECT_EQ(Generate(*head), file);
    int w = 0, h = 0;
    EXPECT_EQ(head->GetImageSize(&w, &h), KA_OK);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
}

TEST_P(CameraFileTest, ReplacedThumbnailTakesTheOldOnesPlace) {
    const bool hadThumb = layout.hasThumb;
    ASSERT_EQ(head->ReplaceExifThumbnail(exif, SmallThumb().data(), static_cast<int>(SmallThumb().size())),
              KA_OK);
    const Bytes out = Generate(*head);
    ExpectRestUnchanged(file, out);
    const Bytes newTiff = TiffOf(out);
    auto reopened = Open(out);
    EXPECT_EQ(ThumbnailOf(*reopened), SmallThumb());
    const kaexif::TiffLayout L = LayoutOf(newTiff);
    if (hadThumb) {
        // Each sample's thumbnail ends its block: it is rewritten where it
        // stood, and before it only the length's value changes.
        EXPECT_EQ(L.thumbOffset, layout.thumbOffset);
        // The new block ends with the last byte of the new thumbnail: no rest of a longer old one
        // and no padding follows.
        EXPECT_EQ(newTiff.size(), layout.thumbOffset + SmallThumb().size());
        for (size_t at : Differences(tiff, newTiff, layout.thumbOffset)) {
            // An IFD entry has 12 bytes: tag (2), type (2), count (4) and value (4).
            // thumbLengthPos is where the entry starts, so its value takes up bytes 8 to 11.
            EXPECT_GE(at, layout.thumbLengthPos + 8u);
            EXPECT_LT(at, layout.thumbLengthPos + 12u);
        }
    } else {
        // A new IFD1 and the thumbnail go behind the old block, which keeps
        // every byte but IFD0's next-IFD offset.
        EXPECT_GE(L.ifd1.offset, tiff.size());
        // nextPos is the place of the 4-byte link that ends IFD0. It has to change to reach the
        // new IFD1; a difference elsewhere in the old block would mean that data was moved or
        // overwritten.
        for (size_t at : Differences(tiff, newTiff, tiff.size())) {
            EXPECT_GE(at, layout.ifd0.nextPos);
            EXPECT_LT(at, layout.ifd0.nextPos + 4u);
        }
    }
}

TEST_P(CameraFileTest, RemovedThumbnailCutsTheBlockWhereItStood) {
    ASSERT_EQ(head->RemoveExifThumbnail(exif), KA_OK);
    const Bytes out = Generate(*head);
    ExpectRestUnchanged(file, out);
    auto reopened = Open(out);
    unsigned char* p = nullptr;
    int n = 0;
    // The removal is checked on a new object that parses the written file, so it is the output
    // that has no thumbnail and not just the state of the edited object.
    EXPECT_EQ(reopened->GetExifThumbnail(&p, &n), KA_NOT_EXECUTE);
    EXPECT_EQ(p, nullptr);
    const Bytes newTiff = TiffOf(out);
    if (layout.hasThumb) {
        // The block now ends where the thumbnail began. The bytes of the old IFD1 in front of it
        // stay, but IFD0's link no longer leads to them, so a reader finds no IFD1.
        EXPECT_EQ(newTiff.size(), layout.thumbOffset);
        for (size_t at : Differences(tiff, newTiff, newTiff.size())) {
            EXPECT_GE(at, layout.ifd0.nextPos);
            EXPECT_LT(at, layout.ifd0.nextPos + 4u);
        }
        EXPECT_FALSE(LayoutOf(newTiff).ifd1.present);
    } else {
        // Removing a thumbnail that is not there succeeds and leaves the block as it was.
        EXPECT_EQ(newTiff, tiff);
    }
}

TEST_P(CameraFileTest, ExifMovesIntoAFileWithoutOne) {
    const Bytes plain = ReadFile(DataPath("testorig.jpg"));
    auto target = Open(plain);
    KaExifBlock* none = nullptr;
    // A file without EXIF is still usable: GetExif reports KA_NOT_EXECUTE and leaves the pointer
    // null, and ReplaceExif then inserts a block.
    EXPECT_EQ(target->GetExif(&none), KA_NOT_EXECUTE);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(target->ReplaceExif(exif), KA_OK);
    head.reset();  // the block was copied: its owner may go
    exif = nullptr;
    const Bytes out = Generate(*target);
    const Split s = SplitJpeg(out);
    // The size is asserted first because the next checks index the first two segments.
    ASSERT_GE(s.segments.size(), 2u);
    EXPECT_EQ(s.segments[0].marker, 0xE0) << "JFIF APP0 stays first";
    EXPECT_TRUE(IsExifSegment(s.segments[1])) << "EXIF follows it";
    EXPECT_EQ(TiffOf(out), tiff);
    ExpectRestUnchanged(plain, out);
}

TEST_P(CameraFileTest, OrientationEditsSurviveRegeneration) {
    ASSERT_EQ(head->SetOrientation(6), KA_OK);
    // 1234 fits a 16-bit SHORT while 99999 exceeds its maximum of 65535, so the two values need
    // different handling in one call.
    ASSERT_EQ(head->SetPixelDimensions(1234, 99999), KA_OK);
    const Bytes out = Generate(*head);
    // An XMP packet's tiff:Orientation follows, in place (checked with
    // exiftool elsewhere); everything else stays.
    auto withoutXmp = [](const Bytes& f) {
        // XMP segments are taken out of this comparison because SetOrientation may rewrite a digit
        // in them. Their sizes are compared separately below, so a packet that grew or shrank is
        // still noticed.
        std::vector<katest::Segment> kept;
        for (const katest::Segment& s : OtherSegments(f)) {
            if (!IsXmpSegment(s)) kept.push_back(s);
        }
        return kept;
    };
    auto xmpSizes = [](const Bytes& f) {
        std::vector<size_t> sizes;
        for (const katest::Segment& s : OtherSegments(f)) {
            if (IsXmpSegment(s)) sizes.push_back(s.bytes.size());
        }
        return sizes;
    };
    EXPECT_EQ(withoutXmp(file), withoutXmp(out));
    EXPECT_EQ(xmpSizes(file), xmpSizes(out));
    EXPECT_EQ(SplitJpeg(file).scan, SplitJpeg(out).scan) << "entropy-coded data changed";
    auto reopened = Open(out);
    int orientation = 0;
    EXPECT_EQ(reopened->GetOrientation(&orientation), KA_OK);
    EXPECT_EQ(orientation, 6);
    EXPECT_EQ(ThumbnailOf(*reopened), ThumbnailOf(*head));
}

INSTANTIATE_TEST_SUITE_P(Samples, CameraFileTest, ::testing::ValuesIn(kCameraFiles),
                         katest::SampleName);

TEST(JpegHeadFiles, ExifOrientationSixWithoutIfd1) {
    const Bytes file = ReadFile(DataPath("landscape_6.jpg"));
    auto head = Open(file);
    int orientation = 0;
    EXPECT_EQ(head->GetOrientation(&orientation), KA_OK);
    EXPECT_EQ(orientation, 6);
    unsigned char* p = nullptr;
    // The value -1 could not be a real length, so finding it again after the call shows that the
    // output was not written.
    int n = -1;
    EXPECT_EQ(head->GetExifThumbnail(&p, &n), KA_NOT_EXECUTE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, -1) << "outputs left alone";
    EXPECT_EQ(Generate(*head), file);
}

TEST(JpegHeadFiles, XmpApp1StaysAndExifGoesAfterJfif) {
    const Bytes donor = ReadFile(DataPath("Canon_40D.jpg"));
    auto from = Open(donor);
    KaExifBlock* exif = nullptr;
    ASSERT_EQ(from->GetExif(&exif), KA_OK);
    for (const char* name : {"image01137.jpg", "image01551.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFile(DataPath(name));
        auto head = Open(file);
        KaExifBlock* none = nullptr;
        EXPECT_EQ(head->GetExif(&none), KA_NOT_EXECUTE) << "an XMP APP1 is no EXIF block";
        EXPECT_EQ(Generate(*head), file);
        ASSERT_EQ(head->ReplaceExif(exif), KA_OK);
        const Bytes out = Generate(*head);
        const std::vector<Segment> before = SplitJpeg(file).segments;
        const std::vector<Segment> after = SplitJpeg(out).segments;
        // Exactly one segment was added. The assertion also guards the indexing that follows.
        ASSERT_EQ(after.size(), before.size() + 1);
        EXPECT_EQ(after[0], before[0]);
        EXPECT_TRUE(IsExifSegment(after[1]));
        // The segment that stood at index 1 is now at index 2: the new EXIF goes between APP0 and
        // the XMP packet instead of behind both.
        EXPECT_EQ(after[2], before[1]) << "the XMP segment follows, unchanged";
        ExpectRestUnchanged(file, out);
    }
}

// --- synthetic blocks, both byte orders -----------------------------------------------

class SyntheticTest : public ::testing::TestWithParam<bool> {
protected:
    bool big() const { return GetParam(); }
    const Bytes& Image() {
        static const Bytes image = MakeJpeg(64, 48);
        return image;
    }
    // The image with the block of plan; keeps what was built.
    Bytes FileWith(const TiffPlan& plan) {
        // Each call overwrites built, so the offsets in it belong to the file made last. A test
        // that makes several files must use built before it makes the next one.
        built = BuildTiff(plan);
        return WithExif(Image(), built.tiff);
    }
    // Applies one edit to a new object, so two calls with the same file are independent. A failed
    // step is recorded, but the file is generated regardless.
    Bytes Edited(const Bytes& file, int (*edit)(CKaJpegHeadMem&, KaExifBlock*)) {
        auto head = Open(file);
        KaExifBlock* exif = nullptr;
        EXPECT_EQ(head->GetExif(&exif), KA_OK);
        EXPECT_EQ(edit(*head, exif), KA_OK);
        return Generate(*head);
    }

    Built built;
};

TEST_P(SyntheticTest, ReadsTheBlock) {
    const Bytes file = FileWith(SyntheticPlan(big(), SmallThumb(), 8));
    auto head = Open(file);
    int orientation = 0, w = 0, h = 0;
    EXPECT_EQ(head->GetOrientation(&orientation), KA_OK);
    EXPECT_EQ(orientation, 8);
    EXPECT_EQ(head->GetImageSize(&w, &h), KA_OK);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(ThumbnailOf(*head), SmallThumb());
    EXPECT_EQ(Generate(*head), file);
    // The builder recorded where it put each structure, so these comparisons check the parser
    // against positions it did not compute itself.
    const kaexif::TiffLayout L = LayoutOf(built.tiff);
    EXPECT_EQ(L.bigEndian, big());
    EXPECT_EQ(L.exif.offset, built.ifdAt[kExifIfd]);
    EXPECT_EQ(L.gps.offset, built.ifdAt[kGpsIfd]);
    EXPECT_EQ(L.interop.offset, built.ifdAt[kInteropIfd]);
    EXPECT_EQ(L.ifd1.offset, built.ifdAt[kIfd1]);
    // knownEnd is the end of the structures without the thumbnail. Here the thumbnail follows
    // directly, so both positions are the same; this is the case in which a replacement can be
    // made in place.
    EXPECT_EQ(L.knownEnd, built.thumbAt);
}

TEST_P(SyntheticTest, ThumbnailAtTheEndIsReplacedInPlaceAtAnySize) {
    for (const Bytes& thumb : {MakeJpeg(8, 8), MakeJpeg(160, 120, 95)}) {
        const Bytes file = FileWith(SyntheticPlan(big(), SmallThumb()));
        auto head = Open(file);
        KaExifBlock* exif = nullptr;
        ASSERT_EQ(head->GetExif(&exif), KA_OK);
        ASSERT_EQ(head->ReplaceExifThumbnail(exif, thumb.data(), static_cast<int>(thumb.size())), KA_OK);
        const Bytes out = Generate(*head);
        const Bytes tiff = TiffOf(out);
        // The old thumbnail leaves nothing behind, whatever the size of the new one. This must
        // hold before the next line cuts the block at thumbAt.
        ASSERT_EQ(tiff.size(), built.thumbAt + thumb.size());
        EXPECT_EQ(Bytes(tiff.begin() + built.thumbAt, tiff.end()), thumb);
        // The entry positions come from the old block but also apply to the new one, as nothing in
        // front of the thumbnail moves.
        const kaexif::TiffLayout L = LayoutOf(built.tiff);
        for (size_t at : Differences(built.tiff, tiff, built.thumbAt)) {
            EXPECT_GE(at, L.thumbLengthPos + 8u) << "only JPEGInterchangeFormatLength changes";
            EXPECT_LT(at, L.thumbLengthPos + 12u);
        }
        EXPECT_EQ(ThumbnailOf(*Open(out)), thumb);
    }
}

TEST_P(SyntheticTest, ThumbnailInTheMiddleLeavesEveryByteWhereItWas) {
    TiffPlan plan = SyntheticPlan(big(), SmallThumb());
    plan.thumbAfter = kExifIfd;  // GPS, Interop and IFD1 follow it
    const Bytes file = FileWith(plan);
    const kaexif::TiffLayout L = LayoutOf(built.tiff);
    ASSERT_TRUE(L.hasThumb);
    // Makes sure that the plan really put structures behind the thumbnail. Otherwise the test
    // would take the same path as a thumbnail at the end.
    ASSERT_LT(L.thumbOffset, L.knownEnd);

    const Bytes thumb = MakeJpeg(20, 20);
    const Bytes replaced = Edited(file, [](CKaJpegHeadMem& h, KaExifBlock* e) {
        // The lambda cannot capture thumb and stay a function pointer, so it makes the same JPEG
        // again. The comparison below needs MakeJpeg to give equal bytes for equal arguments.
        const Bytes t = MakeJpeg(20, 20);
        return h.ReplaceExifThumbnail(e, t.data(), static_cast<int>(t.size()));
    });
    const Bytes tiff = TiffOf(replaced);
    // The old thumbnail's bytes stay in the block as unused data, since closing the gap would move
    // the structures behind them and break the offsets that point there. The block therefore grows
    // by the full size of the new thumbnail.
    ASSERT_EQ(tiff.size(), built.tiff.size() + thumb.size());
    EXPECT_EQ(Bytes(tiff.begin() + built.tiff.size(), tiff.end()), thumb) << "appended";
    for (size_t at : Differences(built.tiff, tiff, built.tiff.size())) {
        // Unlike a replacement in place, this one also changes the offset entry, because the
        // thumbnail is now somewhere else. Both windows are the 4-byte value fields of 12-byte
        // entries.
        const bool inOffset = at >= L.thumbOffsetPos + 8 && at < L.thumbOffsetPos + 12;
        const bool inLength = at >= L.thumbLengthPos + 8 && at < L.thumbLengthPos + 12;
        EXPECT_TRUE(inOffset || inLength) << "byte " << at;
    }

    // This starts again from the original file, not from the one with the replaced thumbnail.
    const Bytes removed = Edited(file, [](CKaJpegHeadMem& h, KaExifBlock* e) {
        return h.RemoveExifThumbnail(e);
    });
    const Bytes cut = TiffOf(removed);
    ASSERT_EQ(cut.size(), built.tiff.size()) << "nothing behind it may be cut";
    // The sizes are equal, so the comparison covers the whole block: unlinking IFD1 is the only
    // change, and even the thumbnail's bytes remain.
    const std::vector<size_t> diff = Differences(built.tiff, cut, cut.size());
    for (size_t at : diff) {
        EXPECT_GE(at, L.ifd0.nextPos);
        EXPECT_LT(at, L.ifd0.nextPos + 4u);
    }
    EXPECT_FALSE(LayoutOf(cut).ifd1.present);
}

TEST_P(SyntheticTest, MissingIfd1IsCreatedWithWhatAJpegThumbnailNeeds) {
    const Bytes file = FileWith(SyntheticPlan(big(), {}));
    const Bytes out = Edited(file, [](CKaJpegHeadMem& h, KaExifBlock* e) {
        return h.ReplaceExifThumbnail(e, SmallThumb().data(), static_cast<int>(SmallThumb().size()));
    });
    const Bytes tiff = TiffOf(out);
    const kaexif::TiffLayout L = LayoutOf(tiff);
    ASSERT_TRUE(L.ifd1.present);
    // TIFF wants an IFD to begin on an even offset, so behind a block of odd length a padding byte
    // is needed. That is why the next check allows a start beyond the old end.
    EXPECT_EQ(L.ifd1.offset % 2, 0u);
    EXPECT_GE(L.ifd1.offset, built.tiff.size());
    EXPECT_EQ(L.ifd1.count, 6) << "Compression, X/YResolution, ResolutionUnit, offset, length";
    EXPECT_TRUE(L.hasThumb);
    // thumbOffset counts from the start of the TIFF data, not of the file, so it can index tiff
    // directly.
    EXPECT_EQ(Bytes(tiff.begin() + L.thumbOffset, tiff.begin() + L.thumbOffset + L.thumbLength),
              SmallThumb());
    EXPECT_EQ(ThumbnailOf(*Open(out)), SmallThumb());
}

TEST_P(SyntheticTest, StripThumbnailIfd1IsRebuiltForTheJpeg) {
    TiffPlan plan = SyntheticPlan(big(), {});
    const Values v(big());
    // The plan without a thumbnail has no use for IFD1, so the list is resized to make sure that
    // the index kIfd1 exists before it is linked and filled.
    plan.ifds.resize(5);
    plan.ifds[kIfd0].next = kIfd1;
    // An uncompressed thumbnail of 4 by 4 pixels with 3 bytes each, which is 48 bytes in a single
    // strip. Such an IFD1 has no JPEG pointers that could be patched.
    plan.ifds[kIfd1].entries = {v.ShortE(0x0100, 4), v.ShortE(0x0101, 4), v.ShortE(0x0103, 1),
                                v.LongE(0x0111, 8), v.ShortE(0x0116, 4), v.LongE(0x0117, 48),
                                v.RationalE(0x011A, 96, 1)};
    const Bytes out = Edited(FileWith(plan), [](CKaJpegHeadMem& h, KaExifBlock* e) {
        return h.ReplaceExifThumbnail(e, SmallThumb().data(), static_cast<int>(SmallThumb().size()));
    });
    EXPECT_EQ(ThumbnailOf(*Open(out)), SmallThumb());
    const Bytes tiff = TiffOf(out);
    // Of the seven entries planned, three are kept as they are: the three strip tags go and
    // Compression gets a new value. With the five that are written new this makes 3 + 5 = 8.
    const kaexif::TiffLayout L = LayoutOf(tiff);
    // Width, length, XResolution kept; strips dropped; Compression, YResolution,
    // ResolutionUnit and the two pointers added.
    EXPECT_EQ(L.ifd1.count, 8);
    // The grown directory is written at another place, not over the old one, where it would run
    // into whatever follows.
    EXPECT_NE(L.ifd1.offset, built.ifdAt[kIfd1]);
}

TEST_P(SyntheticTest, OrientationIsPatchedOrAddedWithoutMovingData) {
    {
        const Bytes file = FileWith(SyntheticPlan(big(), SmallThumb(), 1));
        auto head = Open(file);
        ASSERT_EQ(head->SetOrientation(3), KA_OK);
        const Bytes tiff = TiffOf(Generate(*head));
        const std::vector<size_t> diff = Differences(built.tiff, tiff, built.tiff.size());
        ASSERT_EQ(tiff.size(), built.tiff.size());
        // The values 1 and 3 differ only in the low byte of the SHORT, so in either byte order a
        // single byte changes.
        ASSERT_EQ(diff.size(), 1u) << "one byte of the SHORT value";
        EXPECT_EQ(tiff[diff[0]], 3);
    }
    {
        // No Orientation tag: IFD0 moves (with the tag added) in front of the
        // thumbnail, which moves behind it; everything else stays put.
        const Bytes file = FileWith(SyntheticPlan(big(), SmallThumb(), 0));
        auto head = Open(file);
        int orientation = 0;
        // A block without the tag is reported as KA_INVALID_FILE, not as a default orientation.
        EXPECT_EQ(head->GetOrientation(&orientation), KA_INVALID_FILE);
        ASSERT_EQ(head->SetOrientation(7), KA_OK);
        EXPECT_EQ(head->GetOrientation(&orientation), KA_OK);
        EXPECT_EQ(orientation, 7);
        const Bytes out = Generate(*head);
        const Bytes tiff = TiffOf(out);
        const kaexif::TiffLayout L = LayoutOf(tiff);
        // The new IFD0 begins no earlier than the old thumbnail did. The bytes of the old IFD0
        // stay where they were, as the differences below show, but the header no longer points to
        // them.
        EXPECT_GE(L.ifd0.offset, built.thumbAt);
        // The expected count is taken from the same plan without a thumbnail, plus the added
        // Orientation entry.
        EXPECT_EQ(L.ifd0.count, SyntheticPlan(big(), {}, 0).ifds[0].entries.size() + 1);
        EXPECT_EQ(ThumbnailOf(*Open(out)), SmallThumb());
        for (size_t at : Differences(built.tiff, tiff, built.thumbAt)) {
            // Bytes 4 to 7 of the TIFF header hold the offset of IFD0 and have to follow its move.
            // The thumbnail's offset is the other value that must change; its length stays the
            // same.
            const bool header = at >= 4 && at < 8;
            const bool thumbOffset = at >= L.thumbOffsetPos + 8 && at < L.thumbOffsetPos + 12;
            EXPECT_TRUE(header || thumbOffset) << "byte " << at;
        }
    }
}

TEST_P(SyntheticTest, PixelDimensionsWidenToLongWhenTheyOutgrowAShort) {
    const Bytes file = FileWith(SyntheticPlan(big(), SmallThumb()));
    auto head = Open(file);
    ASSERT_EQ(head->SetPixelDimensions(70000, 480), KA_OK);
    const Bytes tiff = TiffOf(Generate(*head));
    // Widening costs no room: a single LONG still fits the 4-byte value field of its entry, so
    // nothing has to move.
    ASSERT_EQ(tiff.size(), built.tiff.size());
    const kaexif::TiffLayout L = LayoutOf(tiff);
    const Values v(big());
    auto entry = [&](uint32_t pos) { return Bytes(tiff.begin() + pos, tiff.begin() + pos + 12); };
    // Builds the 12 bytes of an entry with count 1 in the block's byte order. The value passed in
    // must already fill 4 bytes.
    auto expected = [&](uint16_t tag, uint16_t type, const Bytes& value) {
        Bytes e = v.Short(tag), t = v.Short(type), c = v.Long(1);
        e.insert(e.end(), t.begin(), t.end());
        e.insert(e.end(), c.begin(), c.end());
        e.insert(e.end(), value.begin(), value.end());
        return e;
    };
    EXPECT_EQ(entry(L.imageWidthPos), expected(0x0100, kLong, v.Long(70000)));
    EXPECT_EQ(entry(L.pixelXPos), expected(0xA002, kLong, v.Long(70000)));
    // A SHORT stands at the start of the 4-byte value field in both byte orders, and the two bytes
    // behind it are zero.
    Bytes shortValue = v.Short(480);
    shortValue.insert(shortValue.end(), {0, 0});
    EXPECT_EQ(entry(L.pixelYPos), expected(0xA003, kShort, shortValue));
    for (size_t at : Differences(built.tiff, tiff, tiff.size())) {
        bool inWidened = false;
        for (uint32_t pos : {L.imageWidthPos, L.pixelXPos}) {
            // In an entry the type takes up bytes 2 and 3 and the value bytes 8 to 11. The height
            // is not in the list, so a change to its entries would fail the test.
            inWidened |= (at >= pos + 2 && at < pos + 4) || (at >= pos + 8 && at < pos + 12);
        }
        EXPECT_TRUE(inWidened) << "only type and value of the two widened entries; byte " << at;
    }
}

TEST_P(SyntheticTest, App1MayGrowTo65535BytesAndNoFurther) {
    const Bytes file = FileWith(SyntheticPlan(big(), SmallThumb()));
    // A thumbnail is a JPEG padded with a COM segment to the size wanted.
    auto padded = [](size_t size) {
        Bytes t = MakeJpeg(16, 16);
        // The segment makes up the difference between the small JPEG and the size wanted. Its
        // length field counts itself but not the 2-byte marker, hence com - 2. The size must
        // exceed that of the JPEG by at least the 4 bytes of marker and length.
        const size_t com = size - t.size();  // marker and segment
        Bytes seg = {0xFF, 0xFE, static_cast<uint8_t>((com - 2) >> 8), static_cast<uint8_t>(com - 2)};
        seg.resize(com, 'x');
        // Position 2 is directly behind SOI, where a COM segment may stand.
        t.insert(t.begin() + 2, seg.begin(), seg.end());
        return t;
    };
    // The thumbnail ends the block, so this is the largest one that still fits behind the other
    // structures. One byte more must be refused.
    const size_t room = kaexif::kMaxTiffBytes - built.thumbAt;
    struct Case {
        size_t size;
        int result;
    };
    for (const Case& c : {Case{room, KA_OK}, Case{room + 1, KA_INVALID_PARAM},
                          Case{100000, KA_INVALID_PARAM}}) {
        SCOPED_TRACE(c.size);
        auto head = Open(file);
        KaExifBlock* exif = nullptr;
        ASSERT_EQ(head->GetExif(&exif), KA_OK);
        // 100,000 bytes are more than one COM segment can pad to, so the last case uses plain
        // zeros; it has to be refused in any case.
        const Bytes thumb = c.size < 65536 ? padded(c.size) : Bytes(c.size, 0);
        if (c.size < 65536) {
            ASSERT_EQ(thumb.size(), c.size);
        }
        EXPECT_EQ(head->ReplaceExifThumbnail(exif, thumb.data(), static_cast<int>(thumb.size())), c.result);
        const Bytes out = Generate(*head);
        if (c.result == KA_OK) {
            // The file grows by exactly the difference between the new and the old thumbnail.
            ASSERT_EQ(out.size(), file.size() + c.size - SmallThumb().size());
            const Split s = SplitJpeg(out);
            // The 65,537 bytes are 2 for the marker, 2 for the length, 6 for the Exif identifier
            // and 65,527 of TIFF data. The marker is not part of the length, which gives the
            // maximum of 65,535.
            EXPECT_EQ(s.segments[1].bytes.size(), 65537u) << "marker, and a length of 65,535";
            EXPECT_EQ(ThumbnailOf(*Open(out)), thumb);
        } else {
            EXPECT_EQ(out, file) << "nothing changed";
        }
    }
}

TEST_P(SyntheticTest, ThumbnailMustBeAJpeg) {
    const Bytes file = FileWith(SyntheticPlan(big(), SmallThumb()));
    auto head = Open(file);
    KaExifBlock* exif = nullptr;
    ASSERT_EQ(head->GetExif(&exif), KA_OK);
    const Bytes thumb = SmallThumb();
    // The start of a 1 by 1 PPM image: a plausible picture, but without the SOI marker of a JPEG.
    const Bytes notJpeg = {'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', ' ', 1, 2, 3};
    // This one starts like a JPEG, so a check of the first bytes alone would accept it.
    const Bytes cutShort(thumb.begin(), thumb.begin() + 100);  // no scan
    EXPECT_EQ(head->ReplaceExifThumbnail(exif, notJpeg.data(), static_cast<int>(notJpeg.size())),
              KA_INVALID_PARAM);
    EXPECT_EQ(head->ReplaceExifThumbnail(exif, cutShort.data(), static_cast<int>(cutShort.size())),
              KA_INVALID_PARAM);
    EXPECT_EQ(head->ReplaceExifThumbnail(exif, thumb.data(), 0), KA_INVALID_PARAM);
    EXPECT_EQ(head->ReplaceExifThumbnail(exif, thumb.data(), -5), KA_INVALID_PARAM);
    EXPECT_EQ(head->ReplaceExifThumbnail(exif, nullptr, 10), KA_INVALID_PARAM);
    EXPECT_EQ(head->ReplaceExifThumbnail(nullptr, thumb.data(), static_cast<int>(thumb.size())),
              KA_INVALID_PARAM);
    EXPECT_EQ(head->ReplaceExif(nullptr), KA_INVALID_PARAM);
    EXPECT_EQ(head->RemoveExifThumbnail(nullptr), KA_INVALID_PARAM);
    // One comparison at the end covers the refused calls above: none of them may have changed the
    // object.
    EXPECT_EQ(Generate(*head), file);
}

TEST_P(SyntheticTest, ApplicationSegmentsAroundTheExifStayInOrder) {
    // SOI, APP0 JFIF, XMP APP1, EXIF APP1, APP2, COM, then the image's tables.
    const Bytes tiff = BuildTiff(SyntheticPlan(big(), SmallThumb())).tiff;
    const Bytes image = Image();
    // SOI and the APP0 marker take up 4 bytes, and the length behind them counts itself. With a
    // length of 16 the segment ends at 4 + 16 = 20.
    const size_t app0End = 4 + ((image[4] << 8) | image[5]);
    auto segment = [](uint8_t marker, const std::string& text) {
        const size_t len = text.size() + 2;
        Bytes s = {0xFF, marker, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
        s.insert(s.end(), text.begin(), text.end());
        return s;
    };
    Bytes exif = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    // The segment length is the TIFF data plus 8: 2 for the length field itself and 6 for the
    // identifier. It is stored high byte first, whatever the byte order inside the TIFF data.
    exif[2] = static_cast<uint8_t>((tiff.size() + 8) >> 8);
    exif[3] = static_cast<uint8_t>(tiff.size() + 8);
    exif.insert(exif.end(), tiff.begin(), tiff.end());
    Bytes file(image.begin(), image.begin() + app0End);
    // The count of 33 is needed because the text contains a NUL, at which a string made from the
    // bare literal would end: 28 characters of name, the NUL and 4 of packet.
    for (const Bytes& s : {segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33)), exif,
                           segment(0xE2, "ICC_PROFILE"), Bytes{0xFF, 0xFF, 0xFF},  // fill bytes
                           segment(0xFE, "a comment")}) {
        file.insert(file.end(), s.begin(), s.end());
    }
    file.insert(file.end(), image.begin() + app0End, image.end());

    auto head = Open(file);
    KaExifBlock* exifBlock = nullptr;
    ASSERT_EQ(head->GetExif(&exifBlock), KA_OK);
    EXPECT_EQ(Generate(*head), file);
    ASSERT_EQ(head->RemoveExifThumbnail(exifBlock), KA_OK);
    const Bytes out = Generate(*head);
    // Asserted because shrunk below is unsigned and would wrap around if the output were not
    // smaller.
    ASSERT_LT(out.size(), file.size());
    // The XMP segment lies between APP0 and the EXIF: 4 bytes of marker and length, then the 33
    // bytes of its content.
    const size_t exifAt = app0End + 4 + 33;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + exifAt), Bytes(file.begin(), file.begin() + exifAt));
    // This is a position in the original file. In the output the same data begins earlier by as
    // many bytes as the EXIF segment lost, hence the subtraction.
    const size_t after = exifAt + exif.size();
    const size_t shrunk = file.size() - out.size();
    EXPECT_EQ(Bytes(out.begin() + after - shrunk, out.end()), Bytes(file.begin() + after, file.end()))
        << "everything behind the EXIF segment, fill bytes included";
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, SyntheticTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

// --- read modes, failures, ownership --------------------------------------------------

// Every operation's result on an object.
std::vector<int> AllResults(CKaJpegHeadMem& head, const KaExifBlock* other) {
    // The calls in the braced list run from left to right. other should come from a second object,
    // as one that cannot be used hands out no block; with a null one the refusals would say
    // nothing about the object's state.
    int a = 0, b = 0;
    KaExifBlock* exif = nullptr;
    unsigned char* thumb = nullptr;
    uint8_t buffer[16];
    const Bytes t = SmallThumb();
    return {head.GetImageSize(&a, &b),
            head.GetExif(&exif),
            head.ReplaceExif(other),
            head.ReplaceExifThumbnail(other, t.data(), static_cast<int>(t.size())),
            head.RemoveExifThumbnail(other),
            head.GetOrientation(&a),
            head.GetExifThumbnail(&thumb, &a),
            head.GetWholeFileSize(&a),
            head.GenerateWholeFile(buffer, sizeof buffer),
            head.SetOrientation(1),
            head.SetPixelDimensions(1, 1)};
}

// --- later EXIF blocks and the XMP packet ----------------------------------------------

Bytes ExifApp1(const Bytes& tiff) {
    // The length field counts itself (2), the identifier (6) and the TIFF data, but not the
    // marker. It has 16 bits, so the TIFF data may be at most 65,527 bytes long.
    const size_t len = 2 + 6 + tiff.size();
    Bytes b = {0xFF, 0xE1, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len),
               'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), tiff.begin(), tiff.end());
    return b;
}

Bytes XmpApp1(const std::string& packet) {
    static const char kName[] = "http://ns.adobe.com/xap/1.0/";
    // sizeof includes the terminating NUL, which is part of the identifier in the file: 28
    // characters and the NUL make 29 bytes.
    const size_t len = 2 + sizeof kName + packet.size();
    Bytes b = {0xFF, 0xE1, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    b.insert(b.end(), kName, kName + sizeof kName);
    b.insert(b.end(), packet.begin(), packet.end());
    return b;
}

// A small JPEG with these APP1 segments right behind its JFIF APP0.
Bytes WithSegments(const std::vector<Bytes>& segments) {
    const Bytes f = MakeJpeg(48, 32);
    // Finds the end of APP0 from its big-endian length, which is counted from byte 4. The segments
    // given are inserted there in their order.
    const size_t at = 4 + ((static_cast<size_t>(f[4]) << 8) | f[5]);
    Bytes out(f.begin(), f.begin() + at);
    for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), f.begin() + at, f.end());
    return out;
}

// Every EXIF APP1 of f, in file order, as the library's reader sees it.
std::vector<kaexif::TiffLayout> ExifLayouts(const Bytes& f, std::vector<Bytes>* tiffs = nullptr) {
    std::vector<kaexif::TiffLayout> out;
    for (const Segment& s : SplitJpeg(f).segments) {
        if (!IsExifSegment(s)) continue;
        // The TIFF data begins behind 2 bytes of marker, 2 of length and 6 of identifier. Offsets
        // in the layout count from there, so they index the bytes put into tiffs and not the file.
        const Bytes tiff(s.bytes.begin() + 10, s.bytes.end());
        out.push_back(LayoutOf(tiff));
        if (tiffs != nullptr) tiffs->push_back(tiff);
    }
    return out;
}

TiffPlan WithIfd1Orientation(TiffPlan plan, uint16_t orientation) {
    const Values v(plan.big);
    std::vector<Entry>& ifd1 = plan.ifds[kIfd1].entries;
    // IFD entries are kept in ascending tag order, so the new one goes behind the first instead of
    // at the end. The plan must already have an IFD1 with at least one entry.
    ifd1.insert(ifd1.begin() + 1, v.ShortE(0x0112, orientation));
    return plan;
}

const std::string kXmpWithOrientation8 =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"8\"/></rdf:RDF></x:xmpmeta>";

TEST(JpegHeadExtras, OrientationAndSizeEditsReachEveryExifBlockAndTheXmpPacket) {
    // The current block (IFD1 with its own Orientation), a later one with no
    // Orientation tag, one more in the other byte order, and an XMP packet.
    const Bytes file = WithSegments({
        ExifApp1(BuildTiff(WithIfd1Orientation(SyntheticPlan(false, SmallThumb(), 8), 8)).tiff),
        XmpApp1(kXmpWithOrientation8),
        ExifApp1(BuildTiff(SyntheticPlan(false, {}, 0)).tiff),
        ExifApp1(BuildTiff(SyntheticPlan(true, SmallThumb(), 8)).tiff),
    });
    auto head = Open(file);
    EXPECT_TRUE(head->OrientationDiffers(6));
    ASSERT_EQ(head->SetOrientation(6), KA_OK);
    ASSERT_EQ(head->SetPixelDimensions(4000, 3000), KA_OK);
    // The later block without an Orientation tag does not count as differing, or this could not
    // become false.
    EXPECT_FALSE(head->OrientationDiffers(6));
    EXPECT_TRUE(head->OrientationDiffers(1));

    const Bytes out = Generate(*head);
    const std::vector<kaexif::TiffLayout> blocks = ExifLayouts(out);
    ASSERT_EQ(blocks.size(), 3u);
    // IFD1's own Orientation follows along with that of IFD0.
    EXPECT_EQ(blocks[0].orientation, 6);
    EXPECT_EQ(blocks[0].thumbOrientation, 6);
    EXPECT_EQ(blocks[1].orientationPos, 0u) << "no tag added to a later block";
    EXPECT_EQ(blocks[2].orientation, 6);
    EXPECT_EQ(blocks[2].thumbOrientationPos, 0u);
    std::vector<Bytes> tiffs;
    // The second pass over the same output collects the raw bytes, so the indexes of tiffs and
    // blocks match.
    ExifLayouts(out, &tiffs);
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "block " << i);
        // The last block has the other byte order, so the expected bytes are made in the order of
        // the block at hand.
        const Values v(blocks[i].bigEndian);
        ASSERT_NE(blocks[i].pixelXPos, 0u);
        // 4000 fits the SHORT the tag was.
        EXPECT_EQ(Bytes(tiffs[i].begin() + blocks[i].pixelXPos + 8,
                        tiffs[i].begin() + blocks[i].pixelXPos + 10),
                  v.Short(4000));
    }
    std::string xmp;
    for (const Segment& s : SplitJpeg(out).segments) {
        // Skips 4 bytes of marker and length and the 29 of the identifier with its NUL, which
        // leaves the packet alone.
        if (IsXmpSegment(s)) xmp.assign(s.bytes.begin() + 4 + 29, s.bytes.end());
    }
    std::string want = kXmpWithOrientation8;
    // The text replaced is 15 characters long, and so is the new one. One digit takes the place of
    // another, so the packet keeps its length and nothing around it changes.
    want.replace(want.find("Orientation=\"8\""), 15, "Orientation=\"6\"");
    EXPECT_EQ(xmp, want);
    EXPECT_EQ(SplitJpeg(out).scan, SplitJpeg(file).scan);
    EXPECT_EQ(ThumbnailOf(*Open(out)), SmallThumb());
}

TEST(JpegHeadExtras, AFileWithTooManySegmentsToKeepInStepIsNotEdited) {
    const Bytes block = ExifApp1(BuildTiff(SyntheticPlan(false, {}, 3)).tiff);
    // The current block and 32 more are kept in step; one more is too many.
    for (size_t count : {33u, 34u}) {
        SCOPED_TRACE(::testing::Message() << count << " EXIF APP1s");
        const Bytes file = WithSegments(std::vector<Bytes>(count, block));
        auto head = Open(file);
        // 33 blocks are the current one and 32 later ones, which is the limit. With 34 both edits
        // must be refused before they touch a block, since a partial edit would leave the blocks
        // with different values.
        const int want = count == 33 ? KA_OK : KA_NOT_EXECUTE;
        EXPECT_EQ(head->SetOrientation(1), want);
        EXPECT_EQ(head->SetPixelDimensions(10, 10), want);
        const Bytes out = Generate(*head);
        if (want != KA_OK) {
            EXPECT_EQ(out, file) << "nothing changed";
            continue;
        }
        for (const kaexif::TiffLayout& L : ExifLayouts(out)) EXPECT_EQ(L.orientation, 1);
    }
}

// Hands back what it was set up to, and counts the thumbnails it saw.
class FakeTurner final : public CKaJpegHeadMem::ThumbnailTurner {
public:
    FakeTurner(int rc, Bytes out) : mRc(rc), mOut(std::move(out)) {}
    // Copies no more than the room allows but reports the full length. An output of 70,000 bytes
    // thus claims more than was written, and the caller has to notice that. On failure neither the
    // buffer nor the length is touched.
    int Turn(const unsigned char* pThumb, int nThumbLen, unsigned char* pOut, int nRoom,
             int* pnOutLen) override {
        seen.emplace_back(pThumb, pThumb + nThumbLen);
        room = nRoom;
        if (mRc == KA_OK) {
            const size_t n = std::min(mOut.size(), static_cast<size_t>(nRoom));
            std::copy(mOut.begin(), mOut.begin() + static_cast<std::ptrdiff_t>(n), pOut);
            *pnOutLen = static_cast<int>(mOut.size());  // may claim more than the room
        }
        return mRc;
    }
    // Copies of the thumbnails in the order of the calls, made because the input pointer need not
    // outlive the call. room keeps the value of the last call only.
    std::vector<Bytes> seen;
    int room = 0;

private:
    int mRc;
    Bytes mOut;
};

TEST(JpegHeadExtras, EveryThumbnailIsTurnedOrElseRemoved) {
    const Bytes file = WithSegments({
        ExifApp1(BuildTiff(SyntheticPlan(false, SmallThumb(), 6)).tiff),
        ExifApp1(BuildTiff(SyntheticPlan(true, {}, 6)).tiff),
        ExifApp1(BuildTiff(SyntheticPlan(true, MakeJpeg(20, 10), 6)).tiff),
    });
    const Bytes turned = MakeJpeg(30, 40);
    struct Case {
        const char* name;
        int rc;
        Bytes out;
        bool kept;
    };
    // The last three cases are the ways a turner can let the caller down: an error code, output
    // that is no JPEG, and a length beyond the room.
    const Case cases[] = {
        {"turned", KA_OK, turned, true},
        {"turner fails", KA_NOT_EXECUTE, turned, false},
        {"not a JPEG", KA_OK, Bytes(100, 0x55), false},
        {"longer than the room", KA_OK, Bytes(70000, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto head = Open(file);
        FakeTurner turner(c.rc, c.out);
        // The result is KA_OK even when the turner fails: the thumbnail is then removed, as one
        // left unturned would no longer match the image.
        ASSERT_EQ(head->TurnExifThumbnails(&turner), KA_OK);
        ASSERT_EQ(turner.seen.size(), 2u) << "the block without a thumbnail is skipped";
        EXPECT_EQ(turner.seen[0], SmallThumb());
        EXPECT_EQ(turner.seen[1], MakeJpeg(20, 10));
        EXPECT_GT(turner.room, 60000);
        // The room has to stay below 65,528, since the 8 bytes of length and identifier and the
        // structures of the block share the 65,535 bytes of the segment with the thumbnail.
        EXPECT_LT(turner.room, 65536 - 8);
        std::vector<Bytes> tiffs;
        const std::vector<kaexif::TiffLayout> blocks = ExifLayouts(Generate(*head), &tiffs);
        ASSERT_EQ(blocks.size(), 3u);
        // Block 1 never had a thumbnail; it is checked after the loop, where it must not have
        // gained one.
        for (size_t i : {size_t{0}, size_t{2}}) {
            SCOPED_TRACE(::testing::Message() << "block " << i);
            EXPECT_EQ(blocks[i].hasThumb, c.kept);
            if (c.kept) {
                EXPECT_EQ(Bytes(tiffs[i].begin() + blocks[i].thumbOffset,
                                tiffs[i].begin() + blocks[i].thumbOffset + blocks[i].thumbLength),
                          turned);
            }
            EXPECT_EQ(blocks[i].orientation, 6) << "the rest of the block stays";
        }
        EXPECT_FALSE(blocks[1].hasThumb);
    }
    auto noExif = Open(MakeJpeg(16, 16));
    FakeTurner turner(KA_OK, turned);
    EXPECT_EQ(noExif->TurnExifThumbnails(&turner), KA_INVALID_FILE);
    // The same file without EXIF gives a different result here, so the argument is checked before
    // the file's content.
    EXPECT_EQ(noExif->TurnExifThumbnails(nullptr), KA_INVALID_PARAM);
}

TEST(JpegHeadModes, InputThatCannotBeUsedFailsEveryOperation) {
    const Bytes good = ReadFile(DataPath("Canon_40D.jpg"));
    auto donor = Open(good);
    KaExifBlock* exif = nullptr;
    ASSERT_EQ(donor->GetExif(&exif), KA_OK);
    struct Case {
        const char* name;
        Bytes bytes;
        int mode;
        int result;
    };
    // The first 2000 bytes have to end before the scan starts, so this cut leaves headers only.
    const Bytes noScan(good.begin(), good.begin() + 2000);
    const std::vector<Case> cases = {
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, 0, KA_INVALID_FILE},
        {"empty", {}, 0, KA_INVALID_FILE},
        {"SOI only", {0xFF, 0xD8}, 0, KA_INVALID_FILE},
        {"cut before the scan", noScan, 0, KA_INVALID_FILE},
        {"EOI before any scan", {0xFF, 0xD8, 0xFF, 0xD9}, 0, KA_INVALID_FILE},
        {"read mode 2", good, 2, KA_INVALID_PARAM},
        {"read mode -1", good, -1, KA_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty vector may return a null data pointer, which would test the null input instead.
        // A valid pointer with length 0 makes sure that it is the empty file that is refused, with
        // KA_INVALID_FILE.
        CKaJpegHeadMem head(c.bytes.empty() ? good.data() : c.bytes.data(),
                            static_cast<int>(c.bytes.size()),
                            static_cast<IKaJpegHead::ReadMode_t>(c.mode));
        for (int result : AllResults(head, exif)) EXPECT_EQ(result, c.result);
        unsigned char* none = nullptr;
        // Giving back a null thumbnail succeeds even on an object whose input could not be used,
        // so cleanup code needs no special case.
        EXPECT_EQ(head.ReleaseExifThumbnail(&none), KA_OK);
    }
    CKaJpegHeadMem nullInput(nullptr, 10, IKaJpegHead::READ_WHOLE_FILE);
    for (int result : AllResults(nullInput, exif)) EXPECT_EQ(result, KA_INVALID_PARAM);
}

TEST(JpegHeadModes, HeadersOnlyReadsAPrefixAndRegeneratesNothing) {
    const Bytes file = ReadFile(DataPath("Canon_PowerShot_S40.jpg"));
    const Bytes tiff = TiffOf(file);
    // 20 bytes stand before the EXIF segment, followed by its marker (2), length (2) and
    // identifier (6) and the TIFF data.
    const size_t exifEnd = 20 + 2 + 2 + 6 + tiff.size();
    // Whole, cut inside the scan, cut inside the segment behind the EXIF.
    for (size_t length : {file.size(), file.size() - 500, exifEnd + 3}) {
        SCOPED_TRACE(length);
        auto head = std::make_unique<CKaJpegHeadMem>(file.data(), static_cast<int>(length),
                                                     IKaJpegHead::READ_HEADERS_ONLY);
        KaExifBlock* exif = nullptr;
        ASSERT_EQ(head->GetExif(&exif), KA_OK);
        EXPECT_EQ(Bytes(exif->bytes(), exif->bytes() + exif->size), tiff);
        EXPECT_FALSE(ThumbnailOf(*head).empty());
        // Edits work in this mode as well and can be read back from the object. What it cannot do
        // is write a file, as the calls below show.
        ASSERT_EQ(head->RemoveExifThumbnail(exif), KA_OK);
        EXPECT_TRUE(ThumbnailOf(*head).empty());
        // 77 is an arbitrary mark that shows whether a refused call wrote to its output.
        int size = 77;
        uint8_t buffer[8] = {};
        EXPECT_EQ(head->GetWholeFileSize(&size), KA_NOT_EXECUTE);
        EXPECT_EQ(size, 77);
        EXPECT_EQ(head->GenerateWholeFile(buffer, sizeof buffer), KA_NOT_EXECUTE);
    }
    // Cut inside the EXIF segment itself: there is none to read.
    CKaJpegHeadMem cut(file.data(), static_cast<int>(exifEnd - 10), IKaJpegHead::READ_HEADERS_ONLY);
    KaExifBlock* exif = nullptr;
    // The cut segment counts as absent, not as a damaged file: the result is the same as for a
    // file without EXIF.
    EXPECT_EQ(cut.GetExif(&exif), KA_NOT_EXECUTE);
}

TEST(JpegHeadModes, TheInputIsCopiedAndItsLengthIsTheOneGiven) {
    Bytes file = ReadFile(DataPath("Nikon_D70.jpg"));
    const Bytes original = file;
    // Junk behind the given length is not part of the file.
    file.insert(file.end(), {1, 2, 3, 4});
    auto head = std::make_unique<CKaJpegHeadMem>(file.data(), static_cast<int>(original.size()),
                                                 IKaJpegHead::READ_WHOLE_FILE);
    // The bytes are overwritten before the memory is released, so an object that still pointed to
    // the caller's buffer could not produce the original.
    std::fill(file.begin(), file.end(), 0xAB);
    file.clear();
    file.shrink_to_fit();
    EXPECT_EQ(Generate(*head), original);
}

TEST(JpegHeadModes, DataAfterTheScanIsKeptAsItIs) {
    // Trailing bytes behind EOI, and a file cut inside its scan.
    Bytes trailing = ReadFile(DataPath("Sony_HDR-HC3.jpg"));
    // The added bytes look like the start of another JPEG with an APP1 segment. They must be
    // carried along as data and not be parsed as headers.
    trailing.insert(trailing.end(), {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 'x', 'y', 0, 0, 0});
    Bytes cut = ReadFile(DataPath("Sony_HDR-HC3.jpg"));
    cut.resize(cut.size() - 300);
    // The loop goes over pointers, as an initializer list of Bytes would copy both files.
    for (const Bytes* file : {&trailing, &cut}) {
        auto head = Open(*file);
        KaExifBlock* exif = nullptr;
        ASSERT_EQ(head->GetExif(&exif), KA_OK);
        EXPECT_EQ(Generate(*head), *file);
        ASSERT_EQ(head->RemoveExifThumbnail(exif), KA_OK);
        ExpectRestUnchanged(*file, Generate(*head));
    }
}

TEST(JpegHeadModes, ShortOutputBufferGetsNothing) {
    const Bytes file = ReadFile(DataPath("Kodak_CX7530.jpg"));
    auto head = Open(file);
    int size = 0;
    ASSERT_EQ(head->GetWholeFileSize(&size), KA_OK);
    ASSERT_EQ(size, static_cast<int>(file.size()));
    // The buffer is filled with a pattern and is 8 bytes longer than the file, so a write during a
    // refused call or past the end becomes visible.
    Bytes buffer(file.size() + 8, 0x5A);
    EXPECT_EQ(head->GenerateWholeFile(buffer.data(), size - 1), KA_INVALID_PARAM);
    EXPECT_EQ(head->GenerateWholeFile(buffer.data(), -1), KA_INVALID_PARAM);
    EXPECT_EQ(head->GenerateWholeFile(nullptr, size), KA_INVALID_PARAM);
    EXPECT_EQ(buffer, Bytes(file.size() + 8, 0x5A));
    // A buffer larger than needed is accepted; the size given is the room available and need not
    // match the file exactly.
    EXPECT_EQ(head->GenerateWholeFile(buffer.data(), static_cast<int>(buffer.size())), KA_OK);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), file);
    EXPECT_EQ(buffer[size], 0x5A) << "nothing written past the file";
}

TEST(JpegHeadOwnership, BlocksAndThumbnailsGoBackOnlyToTheirOwner) {
    const Bytes file = ReadFile(DataPath("Pentax_K10D.jpg"));
    auto a = Open(file);
    auto b = Open(file);
    KaExifBlock* first = nullptr;
    KaExifBlock* second = nullptr;
    KaExifBlock* left = nullptr;
    ASSERT_EQ(a->GetExif(&first), KA_OK);
    ASSERT_EQ(a->GetExif(&second), KA_OK);
    ASSERT_EQ(a->GetExif(&left), KA_OK);  // never given back: freed with a
    // Each call hands out a block of its own, so giving one back leaves the others usable.
    EXPECT_NE(first, second);

    // A copy of the pointer is used because a successful release sets the variable to null, and
    // first is still needed for the release through a.
    KaExifBlock* foreign = first;
    EXPECT_EQ(b->ReleaseExif(&foreign), KA_INVALID_PARAM) << "b never handed it out";
    EXPECT_EQ(foreign, first) << "and leaves it alone";
    EXPECT_EQ(a->ReleaseExif(&first), KA_OK);
    // The pointer is cleared on success, which makes a second release through the same variable
    // harmless, as the next line checks.
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(a->ReleaseExif(&first), KA_OK) << "a null block is nothing to give back";
    EXPECT_EQ(a->ReleaseExif(nullptr), KA_INVALID_PARAM);

    unsigned char* t1 = nullptr;
    unsigned char* t2 = nullptr;
    int n1 = 0, n2 = 0;
    ASSERT_EQ(a->GetExifThumbnail(&t1, &n1), KA_OK);
    ASSERT_EQ(a->GetExifThumbnail(&t2, &n2), KA_OK);  // left for a's destructor
    EXPECT_NE(t1, t2);
    unsigned char* stranger = t1;
    EXPECT_EQ(b->ReleaseExifThumbnail(&stranger), KA_INVALID_PARAM);
    EXPECT_EQ(stranger, t1);
    unsigned char local[4] = {};
    // An address that no object handed out is refused and must not be freed; this one is on the
    // stack.
    unsigned char* notHandedOut = local;
    EXPECT_EQ(a->ReleaseExifThumbnail(&notHandedOut), KA_INVALID_PARAM);
    EXPECT_EQ(a->ReleaseExifThumbnail(&t1), KA_OK);
    EXPECT_EQ(t1, nullptr);
    EXPECT_EQ(a->ReleaseExifThumbnail(&t1), KA_OK);
    EXPECT_EQ(a->ReleaseExifThumbnail(nullptr), KA_INVALID_PARAM);

    // b takes a copy of a's block; a may then go with what it still lends.
    ASSERT_EQ(b->RemoveExifThumbnail(second), KA_OK);
    a.reset();
    // a is gone at this point, so b can only generate the file if it kept nothing that pointed
    // into a's block.
    const Bytes out = Generate(*b);
    EXPECT_LT(out.size(), file.size());
    EXPECT_TRUE(ThumbnailOf(*b).empty());
}

}  // namespace
