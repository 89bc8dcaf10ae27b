// EXIF tags by name on arbitrary bytes: the block found in a JPEG (or the
// bytes themselves as a TIFF block), every tag read as text, a few edits
// chosen from a table, and the edited block written back into the JPEG.
// Texts are printable ASCII; an edit of nothing gives the block back byte
// for byte; an edit that succeeds reads back as made; a block that was
// written is the block found again.
#include <cstring>
#include <map>
#include <string>

#include "FuzzInput.h"
#include "KaExifTags.h"

namespace {

const char* const kNames[] = {
    "ImageWidth", "ImageLength", "ImageDescription", "Make", "Model", "Orientation",
    "XResolution", "YResolution", "ResolutionUnit", "Software", "DateTime", "Artist", "Copyright",
    "ExposureTime", "FNumber", "ExposureProgram", "ISOSpeedRatings", "ExifVersion",
    "DateTimeOriginal", "OffsetTimeOriginal", "ShutterSpeedValue", "ExposureBiasValue",
    "SubjectDistance", "Flash", "FocalLength", "UserComment", "SubSecTimeOriginal",
    "PixelXDimension", "PixelYDimension", "WhiteBalance", "DigitalZoomRatio", "LensModel",
    "GPSVersionID", "GPSLatitudeRef", "GPSLatitude", "GPSLongitude", "GPSAltitudeRef",
    "GPSAltitude", "GPSTimeStamp", "GPSDateStamp", "NoSuchTag", "InteroperabilityIndex",
    "MakerNote", "ComponentsConfiguration", "SceneType", "CFAPattern", "LensSpecification",
    "GPSProcessingMethod", "GPSDestLatitude", "ThumbnailImageWidth", "Compression",
    "JPEGInterchangeFormat", "JPEGInterchangeFormatLength", "NewSubfileType", "TransferFunction",
};

struct EditChoice {
    const char* name;
    const char* value;   // null: remove
    const char* reads;   // what a read gives after it; null: absent
};

const EditChoice kEdits[] = {
    {"Artist", "fuzz", "fuzz"},
    {"Artist", nullptr, nullptr},
    {"Make", "a longer make than most cameras write, so it moves", "a longer make than most cameras write, so it moves"},
    {"Orientation", "6", "6"},
    {"Orientation", nullptr, nullptr},
    {"Software", nullptr, nullptr},
    {"FNumber", "2.8", "2.8"},
    {"FocalLength", "47/10", "47/10"},
    {"ImageWidth", "70000", "70000"},
    {"UserComment", "comment", "comment"},
    {"DateTimeOriginal", "2026:01:02 03:04:05", "2026:01:02 03:04:05"},
    {"GPSLatitude", "41/1,24/1,5040/100", "41/1,24/1,5040/100"},
    {"GPSLatitudeRef", "N", "N"},
    {"GPSTimeStamp", "13:45:07", "13:45:07"},
    {"GPSInfo", nullptr, nullptr},
    {"Orientation", "six", nullptr},  // refused
    {"Orientation", "9", nullptr},    // refused
    {"InteroperabilityIndex", "R98", "R98"},
    {"InteroperabilityIndex", nullptr, nullptr},
    {"DateTime", "2026-01-02 03:04:05", "2026:01:02 03:04:05"},
    {"SceneType", "1", "1"},
    {"LensSpecification", "24/1,70/1,28/10,4/1", "24/1,70/1,28/10,4/1"},
    {"MakerNote", nullptr, nullptr},  // refused: read only
};

bool Printable(const char* text) {
    for (const char* c = text; *c != 0; ++c) {
        if (*c < 32 || *c > 126) return false;
    }
    return true;
}

// The text of a tag, "<absent>", or "<rc N>".
std::string Read(const uint8_t* tiff, uint32_t n, const char* name) {
    char* text = nullptr;
    const int rc = KaExifGetTag(tiff, n, name, &text);
    FUZZ_CHECK(rc == KA_EXIF_OK || rc == KA_EXIF_NOT_TIFF || rc == KA_EXIF_UNKNOWN_TAG);
    FUZZ_CHECK(rc == KA_EXIF_OK || text == nullptr);
    if (rc != KA_EXIF_OK) return "<rc " + std::to_string(rc) + ">";
    if (text == nullptr) return "<absent>";
    FUZZ_CHECK(Printable(text));
    std::string s(text);
    KaExifFree(text);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool rawTiff = in.Take(1) & 1;
    const int nEdits = static_cast<int>(in.TakeInRange(0, 4));
    KaExifTagEdit edits[4];
    const EditChoice* chosen[4];
    for (int i = 0; i < nEdits; ++i) {
        chosen[i] = &kEdits[in.TakeInRange(0, sizeof kEdits / sizeof kEdits[0] - 1)];
        edits[i] = {chosen[i]->name, chosen[i]->value};
    }
    const ExactBuffer jpeg(in.Data(), static_cast<size_t>(in.Size()));

    uint32_t offset = 0, length = 0;
    const int found = KaExifFindTiff(jpeg.Get(), jpeg.Size(), &offset, &length);
    FUZZ_CHECK(found == KA_EXIF_OK || found == KA_EXIF_NOT_JPEG);
    FUZZ_CHECK(uint64_t{offset} + length <= jpeg.Size());
    if (found != KA_EXIF_OK) FUZZ_CHECK(length == 0);
    if (!rawTiff && length == 0) return 0;
    const ExactBuffer tiff(rawTiff ? jpeg.Get() : jpeg.Get() + offset, rawTiff ? jpeg.Size() : length);
    const uint32_t nTiff = static_cast<uint32_t>(tiff.Size());

    bool readable = true;
    for (const char* name : kNames) {
        const std::string text = Read(tiff.Get(), nTiff, name);
        if (text == "<rc " + std::to_string(KA_EXIF_NOT_TIFF) + ">") readable = false;
    }
    // A block found in a JPEG is one whose TIFF structure reads.
    if (!rawTiff) FUZZ_CHECK(readable);
    if (!readable || nTiff > kKaExifMaxEditBytes) return 0;

    // An edit of nothing changes nothing.
    uint8_t* same = nullptr;
    uint32_t nSame = 0;
    int failed = -2;
    FUZZ_CHECK(KaExifEditTags(tiff.Get(), nTiff, nullptr, 0, &same, &nSame, &failed) == KA_EXIF_OK);
    FUZZ_CHECK(failed == -1 && nSame == nTiff && std::memcmp(same, tiff.Get(), nTiff) == 0);
    KaExifFree(same);

    uint8_t* out = nullptr;
    uint32_t nOut = 0;
    const int rc = KaExifEditTags(tiff.Get(), nTiff, edits, nEdits, &out, &nOut, &failed);
    FUZZ_CHECK(rc == KA_EXIF_OK || rc == KA_EXIF_BAD_VALUE || rc == KA_EXIF_TOO_LARGE ||
               rc == KA_EXIF_NO_MEMORY);
    if (rc != KA_EXIF_OK) {
        FUZZ_CHECK(out == nullptr && nOut == 0);
        if (rc == KA_EXIF_BAD_VALUE) FUZZ_CHECK(failed >= 0 && failed < nEdits);
        return 0;
    }
    FUZZ_CHECK(out != nullptr && nOut >= 8);
    // What the edits made, the last one of each name counting.
    std::map<std::string, const char*> expected;
    for (int i = 0; i < nEdits; ++i) {
        if (std::strcmp(chosen[i]->name, "GPSInfo") == 0) {
            for (auto& e : expected) {
                if (e.first.compare(0, 3, "GPS") == 0) e.second = nullptr;
            }
            expected["GPSLatitude"] = expected["GPSLatitudeRef"] = expected["GPSTimeStamp"] = nullptr;
        } else {
            expected[chosen[i]->name] = chosen[i]->reads;
        }
    }
    for (const auto& e : expected) {
        FUZZ_CHECK(Read(out, nOut, e.first.c_str()) == (e.second != nullptr ? e.second : "<absent>"));
    }
    for (const char* name : kNames) Read(out, nOut, name);

    uint8_t* file = nullptr;
    size_t nFile = 0;
    const int written = KaExifWriteJpeg(jpeg.Get(), jpeg.Size(), out, nOut, &file, &nFile);
    FUZZ_CHECK(written == KA_EXIF_OK || written == KA_EXIF_NOT_JPEG || written == KA_EXIF_TOO_LARGE ||
               written == KA_EXIF_NO_MEMORY);
    if (written == KA_EXIF_OK) {
        FUZZ_CHECK(KaExifFindTiff(file, nFile, &offset, &length) == KA_EXIF_OK);
        FUZZ_CHECK(length == nOut && std::memcmp(file + offset, out, nOut) == 0);
        KaExifFree(file);
    } else {
        FUZZ_CHECK(file == nullptr && nFile == 0);
    }
    KaExifFree(out);
    return 0;
}
