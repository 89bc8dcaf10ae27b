// Independent readers agree with what the header object writes: exiftool's
// validator and exiv2 report no warning the source did not have, every tag
// but the thumbnail's reads as in the source, and exiftool extracts exactly
// the thumbnail we wrote. Skips when a tool is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "ExternalTools.h"
#include "IKaJpegHead.h"
#include "JpegHeadTestUtil.h"

namespace {

using namespace katest;

// A status of -1 means the command could not be started or did not exit by itself, for example
// when a signal ended it. Otherwise it is the exit code.
struct Output {
    int status = -1;
    std::string text;
};

// Runs command through the shell and gathers its standard output. Standard error is not captured,
// so callers that want it, or want it gone, redirect it in the command itself. Appending by byte
// count keeps NUL bytes, which the binary thumbnail extraction relies on.
Output Shell(const std::string& command) {
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.text.append(buf, got);
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// getline drops the newline and yields no extra empty line after a final one: "a\nb\n" gives two
// lines, and empty text gives none.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Single quotes stop the shell from splitting or expanding the path. The path itself must contain
// no single quote, as that would end the quoting early.
std::string Quote(const std::string& path) { return "'" + path + "'"; }

class ToolsTest : public ::testing::Test {
protected:
    // The directory is made once per suite and shared through sDir. An empty sDir marks a failed
    // mkdtemp; SetUp then fails the tests, and the teardown runs no rm.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/ka-exif-XXXXXX";
        const char* dir = mkdtemp(pattern);
        sDir = dir != nullptr ? dir : "";
    }
    static void TearDownTestSuite() {
        if (!sDir.empty()) Shell("rm -rf " + Quote(sDir));
    }
    // A missing tool or directory is a fatal failure here, so gtest does not go on to run the test
    // body.
    void SetUp() override {
        for (const char* tool : {"exiftool", "exiv2"}) {
            ASSERT_TRUE(katest::HaveTool(tool)) << tool << " is not installed; ./ka setup installs it";
        }
        ASSERT_FALSE(sDir.empty());
    }

    // Names must be unique within a suite: saving twice under one name would replace the file
    // while Read went on answering from its cache. The check is an EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    static std::string Save(const std::string& name, const Bytes& bytes) {
        const std::string path = sDir + "/" + name;
        EXPECT_TRUE(WriteFile(path, bytes)) << path;
        return path;
    }

    // What both tools make of a file, read once per path.
    struct Reading {
        std::set<std::string> exiftoolWarnings;
        std::set<std::string> exiftoolTags;  // "[group] name : value", but the file's own and IFD1's
        std::set<std::string> exiv2Warnings;
        std::set<std::string> exiv2Tags;     // but Exif.Thumbnail.*
    };

    // The cache lives as long as the process. Map nodes do not move on insertion, so the reference
    // for a source stays valid while a later call adds the reading of an output.
    static const Reading& Read(const std::string& path) {
        static std::map<std::string, Reading> cache;
        auto found = cache.find(path);
        if (found != cache.end()) return found->second;
        Reading r;
        for (const std::string& line :
             LinesOf(Shell("exiftool -validate -warning -a -all -G1 -s " + Quote(path) + " 2>/dev/null").text)) {
            // rfind with position 0 is a prefix test. Lines of the [ExifTool] group are about the
            // tool's own run, not tags of the file, so its warnings are kept and the rest of the
            // group is dropped.
            if (line.rfind("[ExifTool]", 0) == 0) {
                if (line.find(" Warning ") != std::string::npos) r.exiftoolWarnings.insert(line);
            } else if (line.rfind("[System]", 0) != 0 && line.rfind("[IFD1]", 0) != 0 &&
                       line.rfind("[File]", 0) != 0 && line.find("ThumbnailImage") == std::string::npos) {
                r.exiftoolTags.insert(line);
            }
        }
        // Here standard error is merged in, because exiv2 writes its complaints there. A line that
        // starts with none of the three tag families counts as a warning, so an outright error
        // message shows up as well.
        for (const std::string& line : LinesOf(Shell("exiv2 -pa " + Quote(path) + " 2>&1").text)) {
            const bool tag = line.rfind("Exif.", 0) == 0 || line.rfind("Iptc.", 0) == 0 ||
                             line.rfind("Xmp.", 0) == 0;
            if (!tag) {
                r.exiv2Warnings.insert(line);
            } else if (line.rfind("Exif.Thumbnail.", 0) != 0) {
                r.exiv2Tags.insert(line);
            }
        }
        return cache.emplace(path, std::move(r)).first->second;
    }

    // Without a thumbnail the tool prints nothing to standard output, so the result is empty.
    // Callers use that to check a removal.
    static Bytes ExiftoolThumbnail(const std::string& path) {
        const std::string text = Shell("exiftool -b -ThumbnailImage " + Quote(path) + " 2>/dev/null").text;
        return Bytes(text.begin(), text.end());
    }

    // What a reader reports for out that it did not for source.
    static std::vector<std::string> Added(const std::set<std::string>& source,
                                          const std::set<std::string>& out) {
        std::vector<std::string> added;
        // The difference goes one way: a warning that disappeared with the edit is no failure, one
        // that appeared is.
        for (const std::string& s : out) {
            if (source.count(s) == 0) added.push_back(s);
        }
        return added;
    }

    // Both tools: no new warning; tags equal unless sameTags is false.
    static void ExpectAgreement(const std::string& source, const std::string& out, bool sameTags = true) {
        const Reading& before = Read(source);
        const Reading& after = Read(out);
        // If exiftool printed nothing for both files, the comparisons below would hold trivially.
        // This makes sure that the source was really read.
        EXPECT_FALSE(before.exiftoolTags.empty());
        EXPECT_EQ(Added(before.exiftoolWarnings, after.exiftoolWarnings), std::vector<std::string>{});
        EXPECT_EQ(Added(before.exiv2Warnings, after.exiv2Warnings), std::vector<std::string>{});
        if (!sameTags) return;
        EXPECT_EQ(before.exiftoolTags, after.exiftoolTags);
        EXPECT_EQ(before.exiv2Tags, after.exiv2Tags);
    }

    static std::string sDir;
};

std::string ToolsTest::sDir;

class CameraToolsTest : public ToolsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CameraToolsTest, ReadersAgreeWithEveryEdit) {
    const std::string name = GetParam();
    const Bytes file = ReadFile(DataPath(name));
    const std::string source = Save(name, file);
    const Bytes thumb = MakeJpeg(64, 48);
    // Each edit starts from the original bytes in a new object, so the edits do not build on one
    // another. The operation is a plain function pointer, which only a lambda without captures
    // converts to; that is why the thumbnail is passed as an argument.
    auto edit = [&](const std::string& suffix, int (*op)(CKaJpegHeadMem&, KaExifBlock*, const Bytes&)) {
        CKaJpegHeadMem head(file.data(), static_cast<int>(file.size()), IKaJpegHead::READ_WHOLE_FILE);
        KaExifBlock* exif = nullptr;
        EXPECT_EQ(head.GetExif(&exif), KA_OK);
        EXPECT_EQ(op(head, exif, thumb), KA_OK);
        return Save(suffix + "-" + name, Generate(head));
    };

    {
        SCOPED_TRACE("our reader finds the thumbnail exiftool finds");
        CKaJpegHeadMem head(file.data(), static_cast<int>(file.size()), IKaJpegHead::READ_WHOLE_FILE);
        EXPECT_EQ(ThumbnailOf(head), ExiftoolThumbnail(source));
    }
    {
        SCOPED_TRACE("thumbnail replaced");
        const std::string out = edit("replaced", [](CKaJpegHeadMem& h, KaExifBlock* e, const Bytes& t) {
            return h.ReplaceExifThumbnail(e, t.data(), static_cast<int>(t.size()));
        });
        EXPECT_EQ(ExiftoolThumbnail(out), thumb);
        ExpectAgreement(source, out);
    }
    {
        SCOPED_TRACE("thumbnail removed");
        const std::string out = edit("removed", [](CKaJpegHeadMem& h, KaExifBlock* e, const Bytes&) {
            return h.RemoveExifThumbnail(e);
        });
        EXPECT_TRUE(ExiftoolThumbnail(out).empty());
        ExpectAgreement(source, out);
    }
    {
        SCOPED_TRACE("orientation and pixel dimensions set");
        const std::string out = edit("oriented", [](CKaJpegHeadMem& h, KaExifBlock*, const Bytes&) {
            const int rc = h.SetOrientation(6);
            return rc != KA_OK ? rc : h.SetPixelDimensions(321, 123);
        });
        // The edit changes tag values on purpose, so only the warnings are compared; the
        // orientation is queried on its own below.
        ExpectAgreement(source, out, false);
        // With -n the value is printed as a number and with -s3 without its name, so the whole
        // output is "6" and a newline. Naming IFD0 keeps an Orientation in another group out of
        // the answer.
        const std::string tags = Shell("exiftool -n -s3 -IFD0:Orientation " + Quote(out)).text;
        EXPECT_EQ(tags, "6\n");
    }
    {
        SCOPED_TRACE("EXIF moved into a JFIF file");
        const Bytes plain = ReadFile(DataPath("testorig.jpg"));
        CKaJpegHeadMem from(file.data(), static_cast<int>(file.size()), IKaJpegHead::READ_WHOLE_FILE);
        CKaJpegHeadMem to(plain.data(), static_cast<int>(plain.size()), IKaJpegHead::READ_WHOLE_FILE);
        KaExifBlock* exif = nullptr;
        ASSERT_EQ(from.GetExif(&exif), KA_OK);
        ASSERT_EQ(to.ReplaceExif(exif), KA_OK);
        const std::string out = Save("moved-" + name, Generate(to));
        // The image and its JFIF segment now come from the other file, so tags are expected to
        // differ. New warnings are still compared with those of the block's donor.
        ExpectAgreement(source, out, false);
        EXPECT_EQ(ExiftoolThumbnail(out), ExiftoolThumbnail(source));
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, CameraToolsTest, ::testing::ValuesIn(kCameraFiles),
                         katest::SampleName);

class SyntheticToolsTest : public ToolsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SyntheticToolsTest, CreatedAndMovedStructuresReadCleanly) {
    const bool big = GetParam();
    // Both byte orders run in the same directory, so the prefix keeps their file names, and with
    // them the cached readings, apart.
    const std::string order = big ? "mm" : "ii";
    const Bytes image = MakeJpeg(64, 48);
    const Bytes thumb = MakeJpeg(32, 24);
    struct Case {
        std::string name;
        TiffPlan plan;
    };
    TiffPlan middle = SyntheticPlan(big, MakeJpeg(16, 16));
    // With the thumbnail behind the Exif IFD, later structures follow it, and a replacement cannot
    // simply rewrite the end of the block.
    middle.thumbAfter = kExifIfd;
    for (const Case& c : {Case{"no-ifd1", SyntheticPlan(big, {})}, Case{"thumb-in-middle", middle},
                          Case{"no-orientation", SyntheticPlan(big, MakeJpeg(16, 16), 0)}}) {
        SCOPED_TRACE(c.name);
        const Bytes file = WithExif(image, BuildTiff(c.plan).tiff);
        const std::string source = Save(order + "-" + c.name + ".jpg", file);
        CKaJpegHeadMem head(file.data(), static_cast<int>(file.size()), IKaJpegHead::READ_WHOLE_FILE);
        KaExifBlock* exif = nullptr;
        ASSERT_EQ(head.GetExif(&exif), KA_OK);
        ASSERT_EQ(head.ReplaceExifThumbnail(exif, thumb.data(), static_cast<int>(thumb.size())), KA_OK);
        const std::string replaced = Save(order + "-" + c.name + "-replaced.jpg", Generate(head));
        EXPECT_EQ(ExiftoolThumbnail(replaced), thumb);
        // This holds for "no-ifd1" too, where the edit adds a whole IFD1: Read leaves out the IFD1
        // and Exif.Thumbnail lines, so the new directory does not count as a difference.
        ExpectAgreement(source, replaced);

        // The second edit is made on the same object, so it has to work on a block whose thumbnail
        // was already replaced, and must keep that thumbnail. In the "no-orientation" case the tag
        // has to be added first.
        ASSERT_EQ(head.SetOrientation(3), KA_OK);
        const std::string oriented = Save(order + "-" + c.name + "-oriented.jpg", Generate(head));
        EXPECT_EQ(ExiftoolThumbnail(oriented), thumb);
        EXPECT_EQ(Shell("exiftool -n -s3 -IFD0:Orientation " + Quote(oriented)).text, "3\n");
        ExpectAgreement(source, oriented, false);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, SyntheticToolsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

}  // namespace
