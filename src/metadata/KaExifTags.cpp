// Tags by name on top of the TIFF reader in KaExif: a table of names, text
// formatting as Android's ExifInterface gives it, and an editor that keeps
// every byte it does not have to touch at its offset.
#include "KaExifTags.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "IKaJpegHead.h"
#include "metadata/KaExif.h"
#include "metadata/KaJpegSegments.h"
#include "KaLimits.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6,
                   kUndefined = 7, kSShort = 8, kSLong = 9, kSRational = 10, kFloat = 11,
                   kDouble = 12, kIfdType = 13;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagGpsIfd = 0x8825;
constexpr uint16_t kTagInteropIfd = 0xA005;
constexpr uint32_t kEntrySize = 12;

// The tables an edit may change, in the editor's order; IFD1 (the
// thumbnail's) is read only: the thumbnail calls own it.
enum class Dir : uint8_t { kIfd0, kExif, kGps, kInterop, kIfd1 };

// How a tag's text is written; reading follows the stored type, with the
// three special forms of ExifInterface.
enum class Kind : uint8_t {
    kAscii,
    kUInt,      // SHORT, or LONG when the value needs it
    kShort,
    kLong,
    kByte,
    kBytes,     // UNDEFINED, read and written as byte values ("1,2,3,0")
    kRational,
    kSRational,
    kDecimal,   // RATIONAL, read as one decimal number
    kTime,      // three RATIONALs, read as hh:mm:ss
    kUndefined, // raw ASCII bytes, no terminator
    kComment,   // UNDEFINED with an 8-byte character-code prefix
};

// Extra rules tested in Editor::Apply before a value is encoded. kReadOnly refuses removal as well
// as setting.
enum class Check : uint8_t {
    kNone,
    kReadOnly,     // structure the library keeps right itself: refused on write
    kOrientation,  // 0 to 8
    kDateTime,     // "yyyy:MM:dd HH:mm:ss", or with dashes in the date (converted)
};

// One row ties a public name to its IFD, tag number and text form. Two names may share a tag
// number, as ISOSpeedRatings and PhotographicSensitivity do; both then read and write the same
// entry.
struct TagDef {
    const char* name;
    Dir dir;
    uint16_t id;
    Kind kind;
    uint32_t count;  // values a written tag must have; 0: any
    Check check = Check::kNone;
};

// The names are those of ExifInterface's TAG_ constants, for every tag of
// its list a JPEG's EXIF block can hold (docs/exif.md lists those left out).
const TagDef kTags[] = {
    // IFD0
    {"NewSubfileType", Dir::kIfd0, 0x00FE, Kind::kLong, 1},
    {"SubfileType", Dir::kIfd0, 0x00FF, Kind::kUInt, 1},  // SHORT in TIFF
    {"ImageWidth", Dir::kIfd0, 0x0100, Kind::kUInt, 1},
    {"ImageLength", Dir::kIfd0, 0x0101, Kind::kUInt, 1},
    {"BitsPerSample", Dir::kIfd0, 0x0102, Kind::kShort, 0},
    {"PhotometricInterpretation", Dir::kIfd0, 0x0106, Kind::kShort, 1},
    {"ImageDescription", Dir::kIfd0, 0x010E, Kind::kAscii, 0},
    {"Make", Dir::kIfd0, 0x010F, Kind::kAscii, 0},
    {"Model", Dir::kIfd0, 0x0110, Kind::kAscii, 0},
    {"StripOffsets", Dir::kIfd0, 0x0111, Kind::kUInt, 0, Check::kReadOnly},
    {"Orientation", Dir::kIfd0, 0x0112, Kind::kShort, 1, Check::kOrientation},
    {"SamplesPerPixel", Dir::kIfd0, 0x0115, Kind::kShort, 1},
    {"RowsPerStrip", Dir::kIfd0, 0x0116, Kind::kUInt, 1},
    {"StripByteCounts", Dir::kIfd0, 0x0117, Kind::kUInt, 0, Check::kReadOnly},
    {"XResolution", Dir::kIfd0, 0x011A, Kind::kRational, 1},
    {"YResolution", Dir::kIfd0, 0x011B, Kind::kRational, 1},
    {"PlanarConfiguration", Dir::kIfd0, 0x011C, Kind::kShort, 1},
    {"ResolutionUnit", Dir::kIfd0, 0x0128, Kind::kShort, 1},
    {"TransferFunction", Dir::kIfd0, 0x012D, Kind::kShort, 0},
    {"Software", Dir::kIfd0, 0x0131, Kind::kAscii, 0},
    {"DateTime", Dir::kIfd0, 0x0132, Kind::kAscii, 0, Check::kDateTime},
    {"Artist", Dir::kIfd0, 0x013B, Kind::kAscii, 0},
    {"WhitePoint", Dir::kIfd0, 0x013E, Kind::kRational, 2},
    {"PrimaryChromaticities", Dir::kIfd0, 0x013F, Kind::kRational, 6},
    {"YCbCrCoefficients", Dir::kIfd0, 0x0211, Kind::kRational, 3},
    {"YCbCrSubSampling", Dir::kIfd0, 0x0212, Kind::kShort, 2},
    {"YCbCrPositioning", Dir::kIfd0, 0x0213, Kind::kShort, 1},
    {"ReferenceBlackWhite", Dir::kIfd0, 0x0214, Kind::kRational, 6},
    {"Copyright", Dir::kIfd0, 0x8298, Kind::kAscii, 0},
    // Exif IFD
    {"ExposureTime", Dir::kExif, 0x829A, Kind::kDecimal, 1},
    {"FNumber", Dir::kExif, 0x829D, Kind::kDecimal, 1},
    {"ExposureProgram", Dir::kExif, 0x8822, Kind::kShort, 1},
    {"SpectralSensitivity", Dir::kExif, 0x8824, Kind::kAscii, 0},
    {"ISOSpeedRatings", Dir::kExif, 0x8827, Kind::kShort, 0},
    {"PhotographicSensitivity", Dir::kExif, 0x8827, Kind::kShort, 0},
    {"OECF", Dir::kExif, 0x8828, Kind::kBytes, 0},
    {"SensitivityType", Dir::kExif, 0x8830, Kind::kShort, 1},
    {"StandardOutputSensitivity", Dir::kExif, 0x8831, Kind::kLong, 1},
    {"RecommendedExposureIndex", Dir::kExif, 0x8832, Kind::kLong, 1},
    {"ISOSpeed", Dir::kExif, 0x8833, Kind::kLong, 1},
    {"ISOSpeedLatitudeyyy", Dir::kExif, 0x8834, Kind::kLong, 1},
    {"ISOSpeedLatitudezzz", Dir::kExif, 0x8835, Kind::kLong, 1},
    {"ExifVersion", Dir::kExif, 0x9000, Kind::kUndefined, 4},
    {"DateTimeOriginal", Dir::kExif, 0x9003, Kind::kAscii, 0, Check::kDateTime},
    {"DateTimeDigitized", Dir::kExif, 0x9004, Kind::kAscii, 0, Check::kDateTime},
    {"OffsetTime", Dir::kExif, 0x9010, Kind::kAscii, 0},
    {"OffsetTimeOriginal", Dir::kExif, 0x9011, Kind::kAscii, 0},
    {"OffsetTimeDigitized", Dir::kExif, 0x9012, Kind::kAscii, 0},
    {"ComponentsConfiguration", Dir::kExif, 0x9101, Kind::kBytes, 4},
    {"CompressedBitsPerPixel", Dir::kExif, 0x9102, Kind::kRational, 1},
    {"ShutterSpeedValue", Dir::kExif, 0x9201, Kind::kSRational, 1},
    {"ApertureValue", Dir::kExif, 0x9202, Kind::kRational, 1},
    {"BrightnessValue", Dir::kExif, 0x9203, Kind::kSRational, 1},
    {"ExposureBiasValue", Dir::kExif, 0x9204, Kind::kSRational, 1},
    {"MaxApertureValue", Dir::kExif, 0x9205, Kind::kRational, 1},
    {"SubjectDistance", Dir::kExif, 0x9206, Kind::kDecimal, 1},
    {"MeteringMode", Dir::kExif, 0x9207, Kind::kShort, 1},
    {"LightSource", Dir::kExif, 0x9208, Kind::kShort, 1},
    {"Flash", Dir::kExif, 0x9209, Kind::kShort, 1},
    {"FocalLength", Dir::kExif, 0x920A, Kind::kRational, 1},
    {"SubjectArea", Dir::kExif, 0x9214, Kind::kShort, 0},
    {"MakerNote", Dir::kExif, 0x927C, Kind::kUndefined, 0, Check::kReadOnly},
    {"UserComment", Dir::kExif, 0x9286, Kind::kComment, 0},
    {"SubSecTime", Dir::kExif, 0x9290, Kind::kAscii, 0},
    {"SubSecTimeOriginal", Dir::kExif, 0x9291, Kind::kAscii, 0},
    {"SubSecTimeDigitized", Dir::kExif, 0x9292, Kind::kAscii, 0},
    {"FlashpixVersion", Dir::kExif, 0xA000, Kind::kUndefined, 4},
    {"ColorSpace", Dir::kExif, 0xA001, Kind::kShort, 1},
    {"PixelXDimension", Dir::kExif, 0xA002, Kind::kUInt, 1},
    {"PixelYDimension", Dir::kExif, 0xA003, Kind::kUInt, 1},
    {"RelatedSoundFile", Dir::kExif, 0xA004, Kind::kAscii, 0},
    {"FlashEnergy", Dir::kExif, 0xA20B, Kind::kRational, 1},
    {"SpatialFrequencyResponse", Dir::kExif, 0xA20C, Kind::kBytes, 0},
    {"FocalPlaneXResolution", Dir::kExif, 0xA20E, Kind::kRational, 1},
    {"FocalPlaneYResolution", Dir::kExif, 0xA20F, Kind::kRational, 1},
    {"FocalPlaneResolutionUnit", Dir::kExif, 0xA210, Kind::kShort, 1},
    {"SubjectLocation", Dir::kExif, 0xA214, Kind::kShort, 2},
    {"ExposureIndex", Dir::kExif, 0xA215, Kind::kRational, 1},
    {"SensingMethod", Dir::kExif, 0xA217, Kind::kShort, 1},
    {"FileSource", Dir::kExif, 0xA300, Kind::kBytes, 1},
    {"SceneType", Dir::kExif, 0xA301, Kind::kBytes, 1},
    {"CFAPattern", Dir::kExif, 0xA302, Kind::kBytes, 0},
    {"CustomRendered", Dir::kExif, 0xA401, Kind::kShort, 1},
    {"ExposureMode", Dir::kExif, 0xA402, Kind::kShort, 1},
    {"WhiteBalance", Dir::kExif, 0xA403, Kind::kShort, 1},
    {"DigitalZoomRatio", Dir::kExif, 0xA404, Kind::kDecimal, 1},
    {"FocalLengthIn35mmFilm", Dir::kExif, 0xA405, Kind::kShort, 1},
    {"SceneCaptureType", Dir::kExif, 0xA406, Kind::kShort, 1},
    {"GainControl", Dir::kExif, 0xA407, Kind::kShort, 1},
    {"Contrast", Dir::kExif, 0xA408, Kind::kShort, 1},
    {"Saturation", Dir::kExif, 0xA409, Kind::kShort, 1},
    {"Sharpness", Dir::kExif, 0xA40A, Kind::kShort, 1},
    {"DeviceSettingDescription", Dir::kExif, 0xA40B, Kind::kBytes, 0},
    {"SubjectDistanceRange", Dir::kExif, 0xA40C, Kind::kShort, 1},
    {"ImageUniqueID", Dir::kExif, 0xA420, Kind::kAscii, 0},
    {"CameraOwnerName", Dir::kExif, 0xA430, Kind::kAscii, 0},
    {"BodySerialNumber", Dir::kExif, 0xA431, Kind::kAscii, 0},
    {"LensSpecification", Dir::kExif, 0xA432, Kind::kRational, 4},
    {"LensMake", Dir::kExif, 0xA433, Kind::kAscii, 0},
    {"LensModel", Dir::kExif, 0xA434, Kind::kAscii, 0},
    {"LensSerialNumber", Dir::kExif, 0xA435, Kind::kAscii, 0},
    {"Gamma", Dir::kExif, 0xA500, Kind::kRational, 1},
    // GPS IFD
    {"GPSVersionID", Dir::kGps, 0x0000, Kind::kByte, 4},
    {"GPSLatitudeRef", Dir::kGps, 0x0001, Kind::kAscii, 0},
    {"GPSLatitude", Dir::kGps, 0x0002, Kind::kRational, 3},
    {"GPSLongitudeRef", Dir::kGps, 0x0003, Kind::kAscii, 0},
    {"GPSLongitude", Dir::kGps, 0x0004, Kind::kRational, 3},
    {"GPSAltitudeRef", Dir::kGps, 0x0005, Kind::kByte, 1},
    {"GPSAltitude", Dir::kGps, 0x0006, Kind::kRational, 1},
    {"GPSTimeStamp", Dir::kGps, 0x0007, Kind::kTime, 3},
    {"GPSSatellites", Dir::kGps, 0x0008, Kind::kAscii, 0},
    {"GPSStatus", Dir::kGps, 0x0009, Kind::kAscii, 0},
    {"GPSMeasureMode", Dir::kGps, 0x000A, Kind::kAscii, 0},
    {"GPSDOP", Dir::kGps, 0x000B, Kind::kRational, 1},
    {"GPSSpeedRef", Dir::kGps, 0x000C, Kind::kAscii, 0},
    {"GPSSpeed", Dir::kGps, 0x000D, Kind::kRational, 1},
    {"GPSTrackRef", Dir::kGps, 0x000E, Kind::kAscii, 0},
    {"GPSTrack", Dir::kGps, 0x000F, Kind::kRational, 1},
    {"GPSImgDirectionRef", Dir::kGps, 0x0010, Kind::kAscii, 0},
    {"GPSImgDirection", Dir::kGps, 0x0011, Kind::kRational, 1},
    {"GPSMapDatum", Dir::kGps, 0x0012, Kind::kAscii, 0},
    {"GPSDestLatitudeRef", Dir::kGps, 0x0013, Kind::kAscii, 0},
    {"GPSDestLatitude", Dir::kGps, 0x0014, Kind::kRational, 3},
    {"GPSDestLongitudeRef", Dir::kGps, 0x0015, Kind::kAscii, 0},
    {"GPSDestLongitude", Dir::kGps, 0x0016, Kind::kRational, 3},
    {"GPSDestBearingRef", Dir::kGps, 0x0017, Kind::kAscii, 0},
    {"GPSDestBearing", Dir::kGps, 0x0018, Kind::kRational, 1},
    {"GPSDestDistanceRef", Dir::kGps, 0x0019, Kind::kAscii, 0},
    {"GPSDestDistance", Dir::kGps, 0x001A, Kind::kRational, 1},
    {"GPSProcessingMethod", Dir::kGps, 0x001B, Kind::kComment, 0},
    {"GPSAreaInformation", Dir::kGps, 0x001C, Kind::kComment, 0},
    {"GPSDateStamp", Dir::kGps, 0x001D, Kind::kAscii, 0},
    {"GPSDifferential", Dir::kGps, 0x001E, Kind::kShort, 1},
    {"GPSHPositioningError", Dir::kGps, 0x001F, Kind::kRational, 1},
    // Interoperability IFD
    {"InteroperabilityIndex", Dir::kInterop, 0x0001, Kind::kAscii, 0},
    // IFD1: the thumbnail's, set through the thumbnail calls
    {"ThumbnailImageWidth", Dir::kIfd1, 0x0100, Kind::kUInt, 1, Check::kReadOnly},
    {"ThumbnailImageLength", Dir::kIfd1, 0x0101, Kind::kUInt, 1, Check::kReadOnly},
    {"Compression", Dir::kIfd1, 0x0103, Kind::kShort, 1, Check::kReadOnly},
    {"JPEGInterchangeFormat", Dir::kIfd1, 0x0201, Kind::kLong, 1, Check::kReadOnly},
    {"JPEGInterchangeFormatLength", Dir::kIfd1, 0x0202, Kind::kLong, 1, Check::kReadOnly},
};

constexpr char kGpsInfo[] = "GPSInfo";
constexpr uint8_t kAsciiPrefix[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
constexpr uint8_t kUnicodePrefix[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};

// A linear, case-sensitive search. The pointer returned refers to the static table, so it stays
// valid and is never freed.
const TagDef* FindTag(const char* name) {
    if (name == nullptr) return nullptr;
    for (const TagDef& t : kTags) {
        if (std::strcmp(t.name, name) == 0) return &t;
    }
    return nullptr;
}

using kaexif::Get16;
using kaexif::Get32;
using kaexif::Put16;
using kaexif::Put32;
using kaexif::TypeSize;

// --- reading ------------------------------------------------------------------

struct Block {
    const uint8_t* p;
    uint32_t n;
    bool big;
};

// Where an entry's value lies in the block, or false when it cannot be read
// (unknown type, or out of line past the end).
bool ValueAt(const Block& b, uint32_t entryPos, uint32_t* pAt, uint32_t* pSize) {
    const uint8_t* e = b.p + entryPos;
    // The product is taken in 64 bits, as a count near 2^32 times 8 would wrap in 32. An unknown
    // type or a count of 0 gives size 0, which is refused, so a successful call always yields at
    // least one byte.
    const uint64_t size = uint64_t{TypeSize(Get16(e + 2, b.big))} * Get32(e + 4, b.big);
    if (size == 0) return false;
    if (size <= 4) {
        *pAt = entryPos + 8;
    } else {
        const uint32_t at = Get32(e + 8, b.big);
        // The sum is 64-bit because size is, so a huge offset cannot wrap around and pass. Offsets
        // below 8 would read the header as a value.
        if (at < 8 || at + size > b.n) return false;
        *pAt = at;
    }
    *pSize = static_cast<uint32_t>(size);
    return true;
}

const kaexif::Ifd& IfdOf(const kaexif::TiffLayout& L, Dir dir) {
    switch (dir) {
        case Dir::kIfd0: return L.ifd0;
        case Dir::kExif: return L.exif;
        case Dir::kGps: return L.gps;
        case Dir::kInterop: return L.interop;
        default: return L.ifd1;
    }
}

// Position of the first entry with tag id in ifd, or 0.
uint32_t FindEntry(const Block& b, const kaexif::Ifd& ifd, uint16_t id) {
    // Returning 0 for "not found" is unambiguous, as a table starts at 8 or later and its first
    // entry at 10 or later.
    if (!ifd.present) return 0;
    for (uint32_t i = 0; i < ifd.count; ++i) {
        const uint32_t pos = ifd.offset + 2 + i * kEntrySize;
        if (Get16(b.p + pos, b.big) == id) return pos;
    }
    return 0;
}

// Anything outside printable ASCII becomes a question mark, so the text returned is plain ASCII
// whatever the block holds.
char Printable(uint8_t c) { return c >= 32 && c < 127 ? static_cast<char>(c) : '?'; }

// Java's Double.toString layout of the shortest decimal that reads back as v.
std::string JavaDouble(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[40];
    // Tries more digits until the text reads back as the same double; 17 significant digits are
    // enough for each of them. 2.8 stops at two digits with "2.8e+00", which gives digits "28" and
    // exponent 0.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    // buf is [-]d[.ddd]e[+-]xx
    std::string s(buf);
    const bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    const size_t ePos = s.find('e');
    const int exponent = std::atoi(s.c_str() + ePos + 1);
    // Takes the digits without the point. A one-digit result such as "5e-02" has its 'e' at index
    // 1, so there is no fraction to take.
    std::string digits = s.substr(0, 1) + (ePos > 2 ? s.substr(2, ePos - 2) : "");
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out;
    const double magnitude = std::fabs(v);
    // Java writes plain decimals from 1e-3 up to but not including 1e7, and scientific form
    // elsewhere: 1234567 gives "1234567.0", while 1e7 gives "1.0E7".
    if (magnitude >= 1e-3 && magnitude < 1e7) {
        if (exponent >= 0) {
            const size_t intDigits = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= intDigits) {
                // Fewer digits than the integer part needs are filled with zeros: 200 has digits
                // "2" and exponent 2, giving "200.0".
                out = digits + std::string(intDigits - digits.size(), '0') + ".0";
            } else {
                out = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
            }
        } else {
            // The exponent tells how many zeros follow the point: 0.05 has exponent -2, so one
            // zero precedes the 5.
            out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out = digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" +
              std::to_string(exponent);
    }
    return negative ? "-" + out : out;
}

// Java's (int) of a float: NaN is 0, out-of-range values saturate.
long JavaIntOfFloat(float f) {
    if (std::isnan(f)) return 0;
    // 2147483647.0f rounds to 2^31, the first float above the int range, so each float that passes
    // both tests converts without overflow. An out-of-range cast would be undefined in C++.
    if (f >= 2147483647.0f) return 2147483647L;
    if (f <= -2147483648.0f) return -2147483647L - 1;
    return static_cast<long>(f);
}

// The values serve the decimal form, the joined text every other numeric tag. The rational flag
// lets the time form refuse values stored as plain numbers.
struct Numbers {
    bool ok = false;
    bool rational = false;
    std::vector<double> values;  // for the decimal forms
    std::string text;            // the list as ExifInterface joins it
};

// Does no bounds checks: the caller must have had ValueAt confirm that count values of this type
// lie at the offset. The type is the stored one, whatever the tag's table row says.
Numbers ReadNumbers(const Block& b, uint16_t type, uint32_t at, uint32_t count) {
    Numbers r;
    r.ok = true;
    const uint8_t* v = b.p + at;
    char buf[48];
    for (uint32_t i = 0; i < count; ++i) {
        double d = 0;
        switch (type) {
            case kByte: d = v[i]; std::snprintf(buf, sizeof buf, "%u", v[i]); break;
            case kSByte: d = static_cast<int8_t>(v[i]); std::snprintf(buf, sizeof buf, "%d", static_cast<int8_t>(v[i])); break;
            case kShort: d = Get16(v + 2 * i, b.big); std::snprintf(buf, sizeof buf, "%u", Get16(v + 2 * i, b.big)); break;
            case kSShort: {
                const int16_t s = static_cast<int16_t>(Get16(v + 2 * i, b.big));
                d = s;
                std::snprintf(buf, sizeof buf, "%d", s);
                break;
            }
            case kLong: d = Get32(v + 4 * i, b.big); std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(Get32(v + 4 * i, b.big))); break;
            case kSLong: {
                const int32_t s = static_cast<int32_t>(Get32(v + 4 * i, b.big));
                d = s;
                std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(s));
                break;
            }
            case kRational: {
                const uint32_t num = Get32(v + 8 * i, b.big), den = Get32(v + 8 * i + 4, b.big);
                // The division is done in doubles, so a denominator of 0 gives infinity or NaN
                // instead of trapping. The text is built from the two stored integers and still
                // reads "5/0".
                d = static_cast<double>(num) / den;
                std::snprintf(buf, sizeof buf, "%lu/%lu", static_cast<unsigned long>(num), static_cast<unsigned long>(den));
                r.rational = true;
                break;
            }
            case kSRational: {
                const int32_t num = static_cast<int32_t>(Get32(v + 8 * i, b.big));
                const int32_t den = static_cast<int32_t>(Get32(v + 8 * i + 4, b.big));
                d = static_cast<double>(num) / den;
                std::snprintf(buf, sizeof buf, "%ld/%ld", static_cast<long>(num), static_cast<long>(den));
                r.rational = true;
                break;
            }
            case kFloat: {
                uint32_t bits = Get32(v + 4 * i, b.big);
                float f;
                std::memcpy(&f, &bits, 4);
                // The float is widened before it is formatted, so the text shows the digits of the
                // double: a stored 0.1f reads as 0.10000000149011612.
                d = f;
                std::snprintf(buf, sizeof buf, "%s", JavaDouble(d).c_str());
                break;
            }
            case kDouble: {
                // Get32 puts each half in order, but which half is the high one depends on the
                // byte order too: the first word when big-endian, the second when little-endian.
                uint64_t bits = (uint64_t{Get32(v + 8 * i, b.big)} << (b.big ? 32 : 0)) |
                                (uint64_t{Get32(v + 8 * i + 4, b.big)} << (b.big ? 0 : 32));
                std::memcpy(&d, &bits, 8);
                std::snprintf(buf, sizeof buf, "%s", JavaDouble(d).c_str());
                break;
            }
            default:
                // Reached for a type with a known size but no number form here, such as an IFD
                // pointer. The caller then reports no text at all, not a partial list.
                r.ok = false;
                return r;
        }
        r.values.push_back(d);
        if (i != 0) r.text += ',';
        r.text += buf;
    }
    return r;
}

// Stops at the first zero byte or at size, so a string stored without a terminator is not read
// past its end.
std::string ReadText(const uint8_t* v, uint32_t size) {
    std::string s;
    for (uint32_t i = 0; i < size && v[i] != 0; ++i) s += Printable(v[i]);
    return s;
}

// The first 8 bytes name the character code and are left out of the text. A field shorter than
// that cannot hold the prefix and is shown as it is.
std::string ReadComment(const Block& b, const uint8_t* v, uint32_t size) {
    if (size < 8) return ReadText(v, size);
    const uint8_t* text = v + 8;
    const uint32_t n = size - 8;
    std::string s;
    if (std::memcmp(v, kUnicodePrefix, 8) == 0) {
        // Reads 16-bit units in the block's byte order; a lone last byte is ignored and a zero
        // unit ends the text.
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            const uint16_t c = Get16(text + i, b.big);
            if (c == 0) break;
            s += c < 128 ? Printable(static_cast<uint8_t>(c)) : '?';
        }
    } else {
        s = ReadText(text, n);  // ASCII, JIS or undefined: shown as bytes
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();  // writers pad the field with spaces
    return s;
}

// The stored type decides how bytes are decoded, and the tag's kind only picks among the special
// forms. Order matters: byte lists and comments have to be caught before the general text case,
// which would also accept UNDEFINED.
bool FormatEntry(const Block& b, const TagDef& def, uint32_t pos, std::string* out) {
    uint32_t at = 0, size = 0;
    if (!ValueAt(b, pos, &at, &size)) return false;
    const uint16_t type = Get16(b.p + pos + 2, b.big);
    const uint32_t count = Get32(b.p + pos + 4, b.big);
    // A stored 1, 2, 3, 0 comes out as "1,2,3,0". If such a tag is stored as another type, it
    // falls through to the general cases below.
    if (def.kind == Kind::kBytes && (type == kUndefined || type == kByte)) {
        std::string list;
        for (uint32_t i = 0; i < size; ++i) {
            if (i != 0) list += ',';
            list += std::to_string(b.p[at + i]);
        }
        *out = list;
        return true;
    }
    if (def.kind == Kind::kComment && type == kUndefined) {
        *out = ReadComment(b, b.p + at, size);
        return true;
    }
    if (type == kAscii || type == kUndefined) {
        const uint8_t* v = b.p + at;
        // Text in a plain string tag may also start with the 8-byte ASCII code, which is then
        // skipped.
        uint32_t skip = size >= 8 && std::memcmp(v, kAsciiPrefix, 8) == 0 ? 8 : 0;
        *out = ReadText(v + skip, size - skip);
        return true;
    }
    const Numbers nums = ReadNumbers(b, type, at, count);
    if (!nums.ok) return false;
    if (def.kind == Kind::kDecimal) {
        // The decimal form needs exactly one value: 1/50 reads as "0.02". A tag holding several is
        // reported as having no readable text.
        if (nums.values.size() != 1) return false;
        *out = JavaDouble(nums.values[0]);
        return true;
    }
    if (def.kind == Kind::kTime) {
        if (!nums.rational || nums.values.size() != 3) return false;
        char buf[48];
        long parts[3];
        for (int i = 0; i < 3; ++i) {
            const uint8_t* r = b.p + at + 8 * i;
            // Decoded again from the block, because the form works on float parts and truncation:
            // 12/1, 30/1, 455/10 gives "12:30:45". A part with denominator 0 goes through
            // JavaIntOfFloat, which has a result for NaN and infinity.
            const float num = type == kRational ? static_cast<float>(Get32(r, b.big))
                                                : static_cast<float>(static_cast<int32_t>(Get32(r, b.big)));
            const float den = type == kRational ? static_cast<float>(Get32(r + 4, b.big))
                                                : static_cast<float>(static_cast<int32_t>(Get32(r + 4, b.big)));
            parts[i] = JavaIntOfFloat(num / den);
        }
        std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", parts[0], parts[1], parts[2]);
        *out = buf;
        return true;
    }
    *out = nums.text;
    return true;
}

// Allocated with malloc, as the text is handed to the caller, who releases it through KaExifFree.
char* CopyText(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// --- parsing values -------------------------------------------------------------

std::string Trim(const std::string& s) {
    size_t a = 0, e = s.size();
    while (a < e && s[a] == ' ') ++a;
    while (e > a && s[e - 1] == ' ') --e;
    return s.substr(a, e - a);
}

// Empty parts are kept, so "1,,2" yields three parts and the number parsers then refuse the empty
// one. An empty text yields one empty part, never an empty list.
std::vector<std::string> Split(const char* text, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    for (const char* c = text; *c != 0; ++c) {
        if (*c == sep) {
            parts.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += *c;
        }
    }
    parts.push_back(Trim(cur));
    return parts;
}

// Accepts an optional sign and digits only, with no spaces, so callers trim first where spaces are
// allowed. The output is written only on success.
bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Stops long before int64_t could overflow on a long run of digits. The bound of 2^33 lies
        // above each range the callers in this file ask for, so no wanted value is lost.
        if (v > (int64_t{1} << 33)) return false;
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Euclid's method: for 28 and 10 the pairs run (10, 8), (8, 2), (2, 0), giving 2. ParseRational
// uses it to reduce its result.
uint64_t Gcd(uint64_t a, uint64_t b) {
    while (b != 0) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// "n/d", or a decimal number ("2.8", "-0.5", "1.0E-4"), as a rational whose
// parts fit 32 bits (signed ones when isSigned).
bool ParseRational(const std::string& s, bool isSigned, int64_t* pNum, int64_t* pDen) {
    // The limits follow from the stored width: both parts take 32 bits, signed for SRATIONAL and
    // unsigned for RATIONAL.
    const int64_t hi = isSigned ? 0x7FFFFFFF : 0xFFFFFFFFLL;
    const int64_t lo = isSigned ? -0x7FFFFFFFLL - 1 : 0;
    const size_t slash = s.find('/');
    if (slash != std::string::npos) {
        int64_t n = 0, d = 0;
        // A fraction is stored as written and not reduced, so "10/20" stays 10/20. The denominator
        // must be at least 1, which refuses both zero and negative ones.
        if (!ParseInt(Trim(s.substr(0, slash)), lo, hi, &n)) return false;
        if (!ParseInt(Trim(s.substr(slash + 1)), 1, hi, &d)) return false;
        *pNum = n;
        *pDen = d;
        return true;
    }
    // mantissa digits and a power of ten
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    uint64_t mantissa = 0;
    int exponent = 0, digits = 0;
    bool point = false;
    for (; i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'); ++i) {
        if (s[i] == '.') {
            if (point) return false;
            point = true;
            continue;
        }
        ++digits;
        // Below 10^17 one more digit still fits easily into 64 bits. Later digits are dropped: in
        // the fraction they change nothing but precision, while in the integer part each raises
        // the exponent to keep the magnitude.
        if (mantissa < 100000000000000000ULL) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(s[i] - '0');
            // "2.8" becomes mantissa 28 with exponent -1.
            if (point) --exponent;
        } else if (!point) {
            ++exponent;  // digits beyond what a double holds
        }
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        int64_t e = 0;
        // Limiting the written exponent keeps the sum small enough for int and the scaling loops
        // short. For "1.0E-4" the total is -1 - 4 = -5 with mantissa 10, which reduces to 1/10000.
        if (!ParseInt(s.substr(i + 1), -400, 400, &e)) return false;
        exponent += static_cast<int>(e);
    } else if (i != s.size()) {
        return false;
    }
    // Negative numbers need a signed tag, but "-0" is let through, since its mantissa is 0 and it
    // is stored as 0/1.
    if (negative && !isSigned && mantissa != 0) return false;
    uint64_t num = mantissa, den = 1;
    while (exponent > 0) {
        // Testing before the multiplication keeps the numerator within the limit, so a number too
        // large for the type is refused, not clipped.
        if (num > static_cast<uint64_t>(hi) / 10) return false;
        num *= 10;
        --exponent;
    }
    // Keep the most digits that still fit.
    while (exponent < 0) {
        // The denominator can grow to 10^9 at most; from there the numerator loses digits,
        // rounded. 0.3333333333333 ends as 333333333/1000000000.
        if (den > static_cast<uint64_t>(hi) / 10) {
            num = (num + 5) / 10;
        } else {
            den *= 10;
        }
        ++exponent;
    }
    // Dividing both parts by ten keeps the ratio while it trades precision for range:
    // 1234567891234/10^7 becomes 1234567891/10^4. The extra 1 for negative numbers admits
    // -2147483648.
    while (num > static_cast<uint64_t>(hi) + (negative ? 1 : 0)) {
        num = (num + 5) / 10;
        den = (den + 5) / 10;
        // The denominator was 1 and has no digit left to give up, so the integer part itself does
        // not fit: 4294967296 is refused.
        if (den == 0) return false;
    }
    // Dividing zero by its denominator gives 0/1. For 28/10 the divisor is 2 and the result 14/5.
    const uint64_t g = num == 0 ? den : Gcd(num, den);
    num /= g;
    den /= g;
    *pNum = negative ? -static_cast<int64_t>(num) : static_cast<int64_t>(num);
    *pDen = static_cast<int64_t>(den);
    return true;
}

// A value ready to store: count is in units of the type, while data holds the raw bytes.
struct Encoded {
    uint16_t type = 0;
    uint32_t count = 0;
    Bytes data;  // in the block's byte order
};

void Append16(Bytes& b, uint16_t v, bool big) {
    uint8_t t[2];
    Put16(t, v, big);
    b.insert(b.end(), t, t + 2);
}

void Append32(Bytes& b, uint32_t v, bool big) {
    uint8_t t[4];
    Put32(t, v, big);
    b.insert(b.end(), t, t + 4);
}

// The bytes of value for def; existingType is the stored entry's type (0 for
// a new entry), kept where the value allows.
bool Encode(const TagDef& def, const char* value, bool big, uint16_t existingType, Encoded* out) {
    // Expects a new Encoded, as the numeric kinds append to its data and the rational ones count
    // up from 0. On failure it may be half filled, and the caller throws it away.
    const size_t len = std::strlen(value);
    switch (def.kind) {
        case Kind::kAscii:
            out->type = kAscii;
            out->data.assign(value, value + len);
            // The terminator is part of an ASCII value and is counted, so "N" has a count of 2.
            out->data.push_back(0);
            break;
        case Kind::kUndefined:
            out->type = kUndefined;
            out->data.assign(value, value + len);
            break;
        case Kind::kComment:
            out->type = kUndefined;
            out->data.assign(kAsciiPrefix, kAsciiPrefix + 8);
            out->data.insert(out->data.end(), value, value + len);
            break;
        case Kind::kUInt:
        case Kind::kShort:
        case Kind::kLong:
        case Kind::kBytes:
        case Kind::kByte: {
            std::vector<int64_t> values;
            int64_t biggest = 0;
            for (const std::string& part : Split(value, ',')) {
                int64_t v = 0;
                const bool oneByte = def.kind == Kind::kByte || def.kind == Kind::kBytes;
                // The range depends on the kind: 300 is refused for a byte tag, and 70000 for a
                // SHORT one. The lower bound is 0 throughout, as none of these kinds is signed.
                const int64_t hi = oneByte ? 0xFF : def.kind == Kind::kShort ? 0xFFFF : 0xFFFFFFFFLL;
                if (!ParseInt(part, 0, hi, &v)) return false;
                values.push_back(v);
                if (v > biggest) biggest = v;
            }
            if (def.kind == Kind::kByte) {
                out->type = kByte;
            } else if (def.kind == Kind::kBytes) {
                out->type = kUndefined;
            } else if (def.kind == Kind::kLong) {
                out->type = kLong;
            } else if (def.kind == Kind::kShort) {
                out->type = kShort;
            } else {
                // SHORT is the first choice, but an entry already stored as LONG stays one. 4000
                // in a new entry becomes a SHORT, 70000 a LONG; one large value makes the whole
                // list LONG.
                out->type = biggest <= 0xFFFF && existingType != kLong ? kShort : kLong;
            }
            for (int64_t v : values) {
                if (out->type == kByte || out->type == kUndefined) out->data.push_back(static_cast<uint8_t>(v));
                if (out->type == kShort) Append16(out->data, static_cast<uint16_t>(v), big);
                if (out->type == kLong) Append32(out->data, static_cast<uint32_t>(v), big);
            }
            out->count = static_cast<uint32_t>(values.size());
            break;
        }
        case Kind::kRational:
        case Kind::kSRational:
        case Kind::kDecimal:
        case Kind::kTime: {
            const bool isSigned = def.kind == Kind::kSRational;
            out->type = isSigned ? kSRational : kRational;
            // GPSTimeStamp as ExifInterface writes it: "hh:mm:ss".
            const bool clock = def.kind == Kind::kTime && std::strchr(value, ':') != nullptr;
            for (const std::string& part : Split(value, clock ? ':' : ',')) {
                int64_t n = 0, d = 0;
                if (!ParseRational(part, isSigned, &n, &d)) return false;
                // For a signed rational the cast keeps the two's complement bits, which the reader
                // turns back by casting to int32_t.
                Append32(out->data, static_cast<uint32_t>(n), big);
                Append32(out->data, static_cast<uint32_t>(d), big);
                ++out->count;
            }
            break;
        }
    }
    // Text kinds leave the count at 0; their units are single bytes, so the size of the data is
    // the count. Numeric kinds have counted their values already.
    if (out->count == 0) out->count = static_cast<uint32_t>(out->data.size());
    // Tags with a fixed length are held to it: three rationals for GPSLatitude, four characters
    // for ExifVersion.
    if (def.count != 0 && out->count != def.count) return false;
    return true;
}

// "yyyy:MM:dd HH:mm:ss", or "yyyy-MM-dd HH:mm:ss" given as *out with colons,
// as ExifInterface takes them; false for anything else.
bool DateTimeValue(const char* value, std::string* out) {
    std::string s(value);
    // The form is exactly 19 characters, with separators at 4, 7, 10, 13 and 16. Testing the size
    // first is what allows the fixed indexes. Only the shape and the digits are tested, not
    // whether month or hour exist.
    if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return false;
    const char sep = s[4];
    if ((sep != ':' && sep != '-') || s[7] != sep) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 4 || i == 7 || i == 10 || i == 13 || i == 16) continue;
        if (s[i] < '0' || s[i] > '9') return false;
    }
    s[4] = s[7] = ':';
    *out = s;
    return true;
}

// --- editing --------------------------------------------------------------------

struct Entry {
    uint16_t tag = 0;
    uint8_t raw[kEntrySize] = {};  // as stored (kept entries) or as built
    uint32_t oldPos = 0;           // position in the source block; 0 for a new entry
    bool fresh = false;            // value in data, still to be placed
    Encoded value;
};

// The first fields describe the source table and do not change after loading; exists, touched and
// entries describe the result. An untouched table is left where it is, byte for byte.
struct Table {
    bool had = false;     // in the source block
    uint32_t offset = 0;  // of the source table
    uint16_t count = 0;
    uint32_t nextPos = 0;
    bool exists = false;  // in the result
    bool touched = false;
    std::vector<Entry> entries;
};

// A stretch of the source block that something refers to. The list of these decides whether bytes
// can be cleared or reused without harming another structure.
struct Range {
    uint32_t at;
    uint32_t size;
    uint32_t ownerPos;  // entry position, or 0 for tables and the thumbnail
    bool table;
};

// Collects edits in memory and lays out the result at the end. Apply changes only the entry lists,
// as often as needed; Finish then places values, writes the tables and hands over the block, so it
// is called once and last. The source stays unmodified throughout and must outlive the editor,
// because old values and links are read from it while mOut changes.
class Editor {
public:
    Editor(const uint8_t* p, uint32_t n, const kaexif::TiffLayout& L, uint32_t nCap)
        : mSrc{p, n, L.bigEndian}, mOut(p, p + n), mCap(nCap) {
        // The four slots follow the order of Dir, which lets Apply index them by a tag's dir.
        Load(L.ifd0, &mTables[0]);
        Load(L.exif, &mTables[1]);
        Load(L.gps, &mTables[2]);
        Load(L.interop, &mTables[3]);
        // IFD1 is claimed although it is not loaded: it cannot be edited, but its table and values
        // must not be overwritten by the tables that can.
        for (const kaexif::Ifd* ifd : {&L.ifd0, &L.exif, &L.gps, &L.interop, &L.ifd1}) Claim(*ifd);
        if (L.hasThumb) mUsed.push_back({L.thumbOffset, L.thumbLength, 0, false});
    }

    int Apply(const KaExifTagEdit& edit) {
        if (edit.pName != nullptr && std::strcmp(edit.pName, kGpsInfo) == 0) {
            if (edit.pValue != nullptr) return KA_EXIF_BAD_VALUE;
            Table& gps = mTables[2];
            // Values of entries that came from the source are noted for clearing. Entries added
            // earlier in the same edit have no source position and no bytes to clear.
            for (const Entry& e : gps.entries) {
                if (e.oldPos != 0) mFreed.push_back(e.oldPos);
            }
            gps.entries.clear();
            gps.exists = false;
            // Marked even when no GPS IFD was loaded, so that Finish also takes out a pointer the
            // reader could not follow.
            gps.touched = true;
            return KA_EXIF_OK;
        }
        const TagDef* def = FindTag(edit.pName);
        if (def == nullptr) return KA_EXIF_UNKNOWN_TAG;
        if (def->check == Check::kReadOnly) return KA_EXIF_BAD_VALUE;
        std::string converted;
        if (edit.pValue != nullptr && def->check == Check::kDateTime) {
            if (!DateTimeValue(edit.pValue, &converted)) return KA_EXIF_BAD_VALUE;
            // The converted string lives in this frame and the nested call ends before it goes, so
            // the pointer to its text stays valid.
            return Apply({edit.pName, converted.c_str()}, converted);
        }
        if (edit.pValue != nullptr && def->check == Check::kOrientation) {
            int64_t v = 0;
            if (!ParseInt(Trim(edit.pValue), 0, 8, &v)) return KA_EXIF_BAD_VALUE;
        }
        return Apply(edit, converted);
    }

private:
    // The edit with its value checked (converted names the value's storage).
    int Apply(const KaExifTagEdit& edit, const std::string&) {
        const TagDef* def = FindTag(edit.pName);
        // Tags of IFD1 would index past the four tables, but each of them is read-only in kTags
        // and was refused before this point. A new writable row for IFD1 would need a slot here.
        Table& t = mTables[static_cast<int>(def->dir)];
        if (!t.exists && edit.pValue != nullptr && def->dir == Dir::kInterop) {
            // Its pointer lives in the Exif IFD.
            if (!mTables[1].exists) Apply(KaExifTagEdit{"ExifVersion", "0230"});
            t.exists = true;
        }
        if (!t.exists && edit.pValue != nullptr && def->dir != Dir::kIfd0) {
            // A new Exif or GPS IFD starts with the version tag readers require.
            const bool exif = def->dir == Dir::kExif;
            const KaExifTagEdit version = {exif ? "ExifVersion" : "GPSVersionID", exif ? "0230" : "2,3,0,0"};
            // Set before the nested call, which comes back through here for the same table; with
            // exists still false it would go on creating the version tag without end.
            t.exists = true;
            if (std::strcmp(version.pName, def->name) != 0) Apply(version);
        }
        if (edit.pValue == nullptr) {
            // Removing a tag that is not there succeeds and leaves the table untouched.
            RemoveAll(&t, def->id, 0);
            return KA_EXIF_OK;
        }
        // A cheap early refusal, before the value is copied and encoded. The exact limit is
        // enforced when the value is placed.
        if (std::strlen(edit.pValue) > mCap) return KA_EXIF_TOO_LARGE;
        bool found = false;
        const size_t i = Slot(t, def->id, &found);
        const uint16_t existingType = found ? Get16(t.entries[i].raw + 2, mSrc.big) : 0;
        Entry e;
        e.tag = def->id;
        e.fresh = true;
        if (!Encode(*def, edit.pValue, mSrc.big, existingType, &e.value)) return KA_EXIF_BAD_VALUE;
        if (found) {
            // The position of the replaced entry goes with the new one, so Place can write over
            // the old value. A later removal in the same call can still free it.
            e.oldPos = t.entries[i].oldPos;
            t.entries[i] = std::move(e);
            RemoveAll(&t, def->id, i + 1);  // a hostile block may hold the tag twice
        } else {
            t.entries.insert(t.entries.begin() + static_cast<long>(i), std::move(e));
        }
        t.exists = true;
        t.touched = true;
        return KA_EXIF_OK;
    }

public:
    int Finish(Bytes* out) {
        // Freed values are cleared before anything is placed or written, so the clearing cannot
        // hit new data.
        for (uint32_t pos : mFreed) Free(pos);
        Table& ifd0 = mTables[0];
        Table& exif = mTables[1];
        Table& gps = mTables[2];
        Table& interop = mTables[3];
        // Values of all tables are placed before a table is written, as the tables are copied from
        // raw, which Place completes.
        for (Table* t : {&interop, &exif, &gps, &ifd0}) {
            for (Entry& e : t->entries) {
                if (e.fresh && !Place(&e)) return KA_EXIF_TOO_LARGE;
            }
        }
        // An IFD left without entries goes, with its pointer; the Interop
        // IFD first, since its pointer is an entry of the Exif IFD.
        uint32_t interopAt = 0, exifAt = 0, gpsAt = 0;
        Drop(&interop);
        if (interop.exists && !Write(&interop, &interopAt)) return KA_EXIF_TOO_LARGE;
        // A pointer the reader could not follow stays as it is unless its IFD is edited.
        if (interop.touched) Point(1, kTagInteropIfd, interop.exists, interopAt);
        // Comes after the Interop pointer has been updated: if that was the last entry of the Exif
        // IFD, the IFD is now empty and goes too.
        Drop(&exif);
        Drop(&gps);
        if (exif.exists && !Write(&exif, &exifAt)) return KA_EXIF_TOO_LARGE;
        if (gps.exists && !Write(&gps, &gpsAt)) return KA_EXIF_TOO_LARGE;
        if (exif.touched) Point(0, kTagExifIfd, exif.exists, exifAt);
        if (gps.touched) Point(0, kTagGpsIfd, gps.exists, gpsAt);
        uint32_t ifd0At = 0;
        // IFD0 is written last because it takes the pointers to the Exif and GPS IFDs, whose
        // places are known only now. It has no parent entry; the header's offset is updated
        // instead.
        if (!Write(&ifd0, &ifd0At)) return KA_EXIF_TOO_LARGE;
        Put32(mOut.data() + 4, ifd0At, mSrc.big);
        if (mOut.size() > mCap) return KA_EXIF_TOO_LARGE;
        out->swap(mOut);
        return KA_EXIF_OK;
    }

private:
    // A sub-IFD edited down to no entries goes, and its old table is cleared.
    void Drop(Table* t) {
        // An IFD that was already empty in the source and not edited is kept as it was.
        if (!t->touched || !t->entries.empty()) return;
        t->exists = false;
        const uint32_t size = TableSize(t->count, t->nextPos);
        if (t->had && !TableShared(t->offset, size)) std::memset(mOut.data() + t->offset, 0, size);
    }

    void Load(const kaexif::Ifd& ifd, Table* t) {
        if (!ifd.present) return;
        t->had = t->exists = true;
        t->offset = ifd.offset;
        t->count = ifd.count;
        t->nextPos = ifd.nextPos;
        for (uint32_t i = 0; i < ifd.count; ++i) {
            Entry e;
            // Each loaded entry gets a position of at least 10, so 0 is free to mean "new".
            e.oldPos = ifd.offset + 2 + i * kEntrySize;
            std::memcpy(e.raw, mSrc.p + e.oldPos, kEntrySize);
            e.tag = Get16(e.raw, mSrc.big);
            t->entries.push_back(e);
        }
    }

    // Removes the entries with tag from index from on, freeing their values.
    void RemoveAll(Table* t, uint16_t tag, size_t from) {
        // The index moves on only when nothing was erased, since erasing shifts the next entry
        // into place k.
        for (size_t k = from; k < t->entries.size();) {
            if (t->entries[k].tag != tag) {
                ++k;
                continue;
            }
            if (t->entries[k].oldPos != 0) mFreed.push_back(t->entries[k].oldPos);
            t->entries.erase(t->entries.begin() + static_cast<long>(k));
            t->touched = true;
        }
    }

    // Index of the entry with tag, or where a new one goes to keep the
    // table in tag order, as TIFF asks.
    static size_t Slot(const Table& t, uint16_t tag, bool* pFound) {
        // Searches the whole table for the tag first, as a source table need not be in order. Only
        // when that fails does the second loop look for the first tag that is not lower: 0x0110
        // goes between 0x010F and 0x0112.
        for (size_t i = 0; i < t.entries.size(); ++i) {
            if (t.entries[i].tag == tag) {
                *pFound = true;
                return i;
            }
        }
        *pFound = false;
        size_t i = 0;
        while (i < t.entries.size() && t.entries[i].tag < tag) ++i;
        return i;
    }

    void Claim(const kaexif::Ifd& ifd) {
        if (!ifd.present) return;
        mUsed.push_back({ifd.offset, TableSize(ifd.count, ifd.nextPos), 0, true});
        for (uint32_t i = 0; i < ifd.count; ++i) {
            const uint32_t pos = ifd.offset + 2 + i * kEntrySize;
            uint32_t at = 0, size = 0;
            // Values of up to 4 bytes lie inside the entry and are covered by the table's own
            // range.
            if (ValueAt(mSrc, pos, &at, &size) && size > 4) mUsed.push_back({at, size, pos, false});
        }
    }

    static uint32_t TableSize(uint32_t count, uint32_t nextPos) {
        // Three entries take 2 + 36 + 4 = 42 bytes with a link, 38 when the source table ended the
        // block without one.
        return 2 + count * kEntrySize + (nextPos != 0 ? 4u : 0u);
    }

    // Whether anything else in the block (another table, a value, the
    // thumbnail) lies in the bytes of the source table at offset. A hostile
    // block may overlap them; such a table is neither cleared nor rewritten
    // where it stands.
    bool TableShared(uint32_t offset, uint32_t size) const {
        for (const Range& r : mUsed) {
            if (r.table && r.at == offset) continue;
            // Ranges are half-open, so neighbours that only touch do not count as overlapping.
            if (r.at < offset + size && offset < r.at + r.size) return true;
        }
        return false;
    }

    // The out-of-line value of the source entry at pos, when nothing else
    // in the block uses its bytes.
    bool OwnValue(uint32_t pos, uint32_t* pAt, uint32_t* pSize) const {
        uint32_t at = 0, size = 0;
        if (!ValueAt(mSrc, pos, &at, &size) || size <= 4) return false;
        for (const Range& r : mUsed) {
            // Only the range claimed by this entry is left out. If a second entry points at the
            // same bytes, its range overlaps and the value is treated as shared, so neither entry
            // can clear it.
            if (r.ownerPos == pos) continue;
            if (r.at < at + size && at < r.at + r.size) return false;
        }
        *pAt = at;
        *pSize = size;
        return true;
    }

    void Free(uint32_t pos) {
        uint32_t at = 0, size = 0;
        if (OwnValue(pos, &at, &size)) std::memset(mOut.data() + at, 0, size);
    }

    uint32_t AppendBytes(const uint8_t* p, size_t n) {
        // Callers that limit the size allow one byte extra for this padding.
        if (mOut.size() & 1) mOut.push_back(0);  // values and tables start on a word
        const uint32_t at = static_cast<uint32_t>(mOut.size());
        mOut.insert(mOut.end(), p, p + n);
        return at;
    }

    // Chooses among three places for a value: inside the entry, over the old value, or at the end
    // of the block. The entry's 12 bytes are complete afterwards; false means the block would pass
    // its size limit.
    bool Place(Entry* e) {
        const bool big = mSrc.big;
        const Bytes& data = e->value.data;
        Put16(e->raw, e->tag, big);
        Put16(e->raw + 2, e->value.type, big);
        Put32(e->raw + 4, e->value.count, big);
        std::memset(e->raw + 8, 0, 4);
        uint32_t oldAt = 0, oldSize = 0;
        const bool ownOld = e->oldPos != 0 && OwnValue(e->oldPos, &oldAt, &oldSize);
        if (data.size() <= 4) {
            // The bytes are already in the block's order and start at the left of the field in
            // both orders. "N" fills it as 'N', 0, 0, 0.
            std::memcpy(e->raw + 8, data.data(), data.size());
            if (ownOld) std::memset(mOut.data() + oldAt, 0, oldSize);
        } else if (ownOld && oldSize >= data.size()) {
            // Fits where the old value was: written there, the rest cleared.
            std::memset(mOut.data() + oldAt, 0, oldSize);
            std::memcpy(mOut.data() + oldAt, data.data(), data.size());
            Put32(e->raw + 8, oldAt, big);
        } else {
            if (ownOld) std::memset(mOut.data() + oldAt, 0, oldSize);
            if (mOut.size() + data.size() + 1 > mCap) return false;
            Put32(e->raw + 8, AppendBytes(data.data(), data.size()), big);
        }
        e->fresh = false;
        return true;
    }

    // Sets, adds or removes the pointer entry to a sub-IFD in table k (IFD0,
    // or the Exif IFD for the Interop IFD's).
    void Point(int k, uint16_t tag, bool exists, uint32_t at) {
        // Despite its name this is the table k that holds the pointer, which for the Interop IFD
        // is the Exif IFD.
        Table& ifd0 = mTables[k];
        bool found = false;
        const size_t i = Slot(ifd0, tag, &found);
        // A hostile block may hold the pointer twice, and the reader follows
        // one of them: only the first stays.
        for (size_t k = ifd0.entries.size(); k-- > 0;) {
            // Going from the back keeps the remaining indexes valid, and index i too, as it is the
            // first match and further ones lie behind it.
            if (ifd0.entries[k].tag == tag && (!exists || k != i)) {
                ifd0.entries.erase(ifd0.entries.begin() + static_cast<long>(k));
                ifd0.touched = true;
            }
        }
        if (!exists) return;
        Entry e;
        e.tag = tag;
        Put16(e.raw, tag, mSrc.big);
        Put16(e.raw + 2, kLong, mSrc.big);
        Put32(e.raw + 4, 1, mSrc.big);
        Put32(e.raw + 8, at, mSrc.big);
        if (found) {
            e.oldPos = ifd0.entries[i].oldPos;
            // An identical pointer leaves the parent table untouched, so a sub-IFD rewritten in
            // place does not cause its parent to be rewritten.
            if (std::memcmp(ifd0.entries[i].raw, e.raw, kEntrySize) == 0) return;
            ifd0.entries[i] = e;
        } else {
            ifd0.entries.insert(ifd0.entries.begin() + static_cast<long>(i), e);
        }
        ifd0.touched = true;
    }

    // Writes a table where it stood when it still fits there, else behind
    // everything (clearing the old one); *pAt is where it went.
    bool Write(Table* t, uint32_t* pAt) {
        const bool big = mSrc.big;
        // Read from the source, because the copy's table may be cleared before this is used. For
        // IFD0 this link is what keeps IFD1, and with it the thumbnail, attached.
        const uint32_t next = t->had && t->nextPos != 0 ? Get32(mSrc.p + t->nextPos, big) : 0;
        const size_t count = t->entries.size();
        if (count > 0xFFFF) return false;
        Bytes table;
        Append16(table, static_cast<uint16_t>(count), big);
        for (const Entry& e : t->entries) table.insert(table.end(), e.raw, e.raw + kEntrySize);
        Append32(table, next, big);
        if (t->had) {
            const uint32_t oldSize = TableSize(t->count, t->nextPos);
            // An unedited table keeps its place and bytes, so its pointers stay right as well.
            if (!t->touched) {
                *pAt = t->offset;
                return true;
            }
            const bool alone = !TableShared(t->offset, oldSize);
            // Cleared first, so that a shorter table leaves no remains of old entries behind it. A
            // table whose bytes something else uses is left alone, and the new one goes to the
            // end.
            if (alone) std::memset(mOut.data() + t->offset, 0, oldSize);
            if (alone && count <= t->count) {
                // A table without a link that keeps its size stays without one.
                const size_t n = table.size() <= oldSize ? table.size() : oldSize;
                std::memcpy(mOut.data() + t->offset, table.data(), n);
                *pAt = t->offset;
                return true;
            }
        }
        if (mOut.size() + table.size() + 1 > mCap) return false;
        *pAt = AppendBytes(table.data(), table.size());
        return true;
    }

    const Block mSrc;
    Bytes mOut;
    // Indexed by Dir up to kInterop.
    Table mTables[4];  // IFD0, Exif, GPS, Interop
    // Describes the source only and is not updated by edits. A removed entry's value still counts
    // as used, which errs towards leaving bytes alone.
    std::vector<Range> mUsed;
    std::vector<uint32_t> mFreed;  // source entries whose values go
    const uint32_t mCap;           // largest block this edit may make
};

// An edit holds the source, the block it builds and its copy handed out:
// each within a quarter of the memory budget, read once a call.
uint32_t EditCap() {
    const int64_t quarter = KaGetLimits().nMemoryBudget / 4;
    return quarter < int64_t{kKaExifMaxEditBytes} ? static_cast<uint32_t>(quarter) : kKaExifMaxEditBytes;
}

// A block with an empty IFD0, in the byte order ExifInterface writes.
Bytes EmptyTiff() {
    // Fourteen bytes: the mark and 42, the offset 8 of IFD0, a count of 0 and a zero link. The
    // link has to be there, as ParseTiff refuses an IFD0 without one.
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
}

}  // namespace

int KaExifFindTiff(const void* pJpeg, size_t n, uint32_t* pnOffset, uint32_t* pnLength) {
    if (pnOffset == nullptr || pnLength == nullptr) return KA_EXIF_BAD_VALUE;
    *pnOffset = *pnLength = 0;
    kajpeg::JpegLayout layout;
    if (!kajpeg::ParseJpeg(static_cast<const uint8_t*>(pJpeg), n, kajpeg::Scope::kHeadersOnly, &layout)) {
        return KA_EXIF_NOT_JPEG;
    }
    kaexif::TiffLayout tiff;
    const uint8_t* p = static_cast<const uint8_t*>(pJpeg) + layout.tiffOffset;
    // A JPEG without EXIF, or with an EXIF block that cannot be parsed, is no error: the result is
    // OK with offset and length 0.
    if (layout.hasExif && kaexif::ParseTiff(p, layout.tiffLength, &tiff)) {
        *pnOffset = layout.tiffOffset;
        *pnLength = layout.tiffLength;
    }
    return KA_EXIF_OK;
}

int KaExifGetTag(const void* pTiff, uint32_t n, const char* pName, char** ppText) {
    if (ppText == nullptr) return KA_EXIF_BAD_VALUE;
    *ppText = nullptr;
    const TagDef* def = FindTag(pName);
    if (def == nullptr) return KA_EXIF_UNKNOWN_TAG;
    const uint8_t* p = static_cast<const uint8_t*>(pTiff);
    kaexif::TiffLayout L;
    if (!kaexif::ParseTiff(p, n, &L)) return KA_EXIF_NOT_TIFF;
    const Block b{p, n, L.bigEndian};
    const uint32_t pos = FindEntry(b, IfdOf(L, def->dir), def->id);
    std::string text;
    // An absent tag and one without a readable form both return OK with a null text, so callers
    // have to test the pointer as well as the code.
    if (pos == 0 || !FormatEntry(b, *def, pos, &text)) return KA_EXIF_OK;
    *ppText = CopyText(text);
    return *ppText != nullptr ? KA_EXIF_OK : KA_EXIF_NO_MEMORY;
}

int KaExifEditTags(const void* pTiff, uint32_t n, const KaExifTagEdit* pEdits, int nEdits,
                   uint8_t** ppOut, uint32_t* pnOut, int* pnFailed) {
    // Stays -1 for failures that belong to no single edit, such as a bad argument or a result that
    // grew too large in Finish.
    if (pnFailed != nullptr) *pnFailed = -1;
    if (ppOut == nullptr || pnOut == nullptr || nEdits < 0 || (nEdits > 0 && pEdits == nullptr)) {
        return KA_EXIF_BAD_VALUE;
    }
    *ppOut = nullptr;
    *pnOut = 0;
    const Bytes empty = EmptyTiff();
    const uint8_t* p = static_cast<const uint8_t*>(pTiff);
    // An empty input means starting from nothing. The empty block is a local that lives until the
    // end of the call, as the editor keeps reading it.
    if (n == 0) {
        p = empty.data();
        n = static_cast<uint32_t>(empty.size());
    }
    const uint32_t cap = EditCap();
    if (n > cap) return KA_EXIF_TOO_LARGE;
    kaexif::TiffLayout L;
    if (!kaexif::ParseTiff(p, n, &L)) return KA_EXIF_NOT_TIFF;
    Editor editor(p, n, L, cap);
    for (int i = 0; i < nEdits; ++i) {
        // The first failing edit ends the call with no output, so either all edits take effect or
        // none does. They apply in order, and later ones see the result of earlier ones.
        const int rc = editor.Apply(pEdits[i]);
        if (rc != KA_EXIF_OK) {
            if (pnFailed != nullptr) *pnFailed = i;
            return rc;
        }
    }
    Bytes out;
    const int rc = editor.Finish(&out);
    if (rc != KA_EXIF_OK) return rc;
    // Parses the finished block once more, so that no output is returned that the reader could not
    // open.
    if (!kaexif::ParseTiff(out.data(), static_cast<uint32_t>(out.size()), &L)) return KA_EXIF_NOT_TIFF;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(out.size()));
    if (copy == nullptr) return KA_EXIF_NO_MEMORY;
    std::memcpy(copy, out.data(), out.size());
    *ppOut = copy;
    *pnOut = static_cast<uint32_t>(out.size());
    return KA_EXIF_OK;
}

int KaExifWriteJpeg(const void* pJpeg, size_t n, const void* pTiff, uint32_t nTiff,
                    uint8_t** ppOut, size_t* pnOut) {
    if (ppOut == nullptr || pnOut == nullptr) return KA_EXIF_BAD_VALUE;
    *ppOut = nullptr;
    *pnOut = 0;
    // The limit is tested before the size is cast to int for the reader below.
    if (pJpeg == nullptr || n > kajpeg::kMaxJpegBytes) return KA_EXIF_NOT_JPEG;
    // An edited block may be larger than what one APP1 segment holds, so the segment's limit is
    // tested here and not left to the edit.
    if (nTiff > kaexif::kMaxTiffBytes) return KA_EXIF_TOO_LARGE;
    kaexif::TiffLayout L;
    if (!kaexif::ParseTiff(static_cast<const uint8_t*>(pTiff), nTiff, &L)) return KA_EXIF_NOT_TIFF;
    CKaJpegHeadMem head(pJpeg, static_cast<int>(n), IKaJpegHead::READ_WHOLE_FILE);
    int size = 0;
    // Asked before the replacement to learn whether the file can be read at all. That tells a bad
    // JPEG apart from a failure of ReplaceExif, which is reported as a size problem.
    int rc = head.GetWholeFileSize(&size);
    if (rc == KA_OUT_OF_MEMORY) return KA_EXIF_NO_MEMORY;
    if (rc != KA_OK) return KA_EXIF_NOT_JPEG;
    KaExifBlock* block = kaexif::NewBlock(static_cast<const uint8_t*>(pTiff), nTiff);
    if (block == nullptr) return KA_EXIF_NO_MEMORY;
    rc = head.ReplaceExif(block);
    // The block is freed right after the call, whether or not the replacement worked, so no later
    // return has to release it.
    kaexif::FreeBlock(block);
    if (rc == KA_OUT_OF_MEMORY) return KA_EXIF_NO_MEMORY;
    if (rc != KA_OK) return KA_EXIF_TOO_LARGE;  // the whole file would pass 2 GB
    // The size must be asked again, since the new EXIF block changes the length of the file and
    // the buffer is made from it.
    if (head.GetWholeFileSize(&size) != KA_OK || size <= 0) return KA_EXIF_NOT_JPEG;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (out == nullptr) return KA_EXIF_NO_MEMORY;
    if (head.GenerateWholeFile(out, size) != KA_OK) {
        std::free(out);
        return KA_EXIF_NOT_JPEG;
    }
    *ppOut = out;
    *pnOut = static_cast<size_t>(size);
    return KA_EXIF_OK;
}

int KaExifFindThumbnail(const void* pTiff, uint32_t n, uint32_t* pnOffset, uint32_t* pnLength) {
    if (pnOffset == nullptr || pnLength == nullptr) return KA_EXIF_BAD_VALUE;
    *pnOffset = *pnLength = 0;
    kaexif::TiffLayout L;
    if (!kaexif::ParseTiff(static_cast<const uint8_t*>(pTiff), n, &L)) return KA_EXIF_NOT_TIFF;
    // A block without a usable thumbnail gives OK with offset and length 0.
    if (L.hasThumb) {
        *pnOffset = L.thumbOffset;
        *pnLength = L.thumbLength;
    }
    return KA_EXIF_OK;
}

int KaExifSetThumbnail(const void* pTiff, uint32_t n, const void* pJpeg, uint32_t nJpeg,
                       uint8_t** ppOut, uint32_t* pnOut) {
    // A null pJpeg asks for removal. A pointer with length 0 is ambiguous and refused, which also
    // keeps Rewrite from seeing an empty replacement.
    if (ppOut == nullptr || pnOut == nullptr || (pJpeg != nullptr && nJpeg == 0)) {
        return KA_EXIF_BAD_VALUE;
    }
    *ppOut = nullptr;
    *pnOut = 0;
    const uint8_t* p = static_cast<const uint8_t*>(pTiff);
    kaexif::TiffLayout L;
    if (!kaexif::ParseTiff(p, n, &L)) return KA_EXIF_NOT_TIFF;
    if (n > kaexif::kMaxTiffBytes || nJpeg > kaexif::kMaxTiffBytes) return KA_EXIF_TOO_LARGE;
    kaexif::Edit edit;
    edit.thumb = pJpeg != nullptr ? kaexif::Edit::Thumb::kReplace : kaexif::Edit::Thumb::kRemove;
    edit.pThumb = static_cast<const uint8_t*>(pJpeg);
    edit.nThumb = nJpeg;
    KaExifBlock* block = nullptr;
    const int rc = kaexif::Rewrite(p, n, edit, &block);
    if (rc == KA_OUT_OF_MEMORY) return KA_EXIF_NO_MEMORY;
    // The structure and the thumbnail arguments were checked above and no orientation is set, so
    // the refusal left for Rewrite is a result above kMaxTiffBytes.
    if (rc != KA_OK || block == nullptr) return KA_EXIF_TOO_LARGE;
    // Copied out because the bytes sit behind a header inside the block's allocation, and a
    // pointer to them could not be passed to free.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(block->size != 0 ? block->size : 1));
    if (copy == nullptr) {
        kaexif::FreeBlock(block);
        return KA_EXIF_NO_MEMORY;
    }
    std::memcpy(copy, block->bytes(), block->size);
    *ppOut = copy;
    *pnOut = block->size;
    kaexif::FreeBlock(block);
    return KA_EXIF_OK;
}

// Releases the texts and buffers the functions above return, which all come from malloc. Null is
// accepted, as free ignores it.
void KaExifFree(void* p) { std::free(p); }
