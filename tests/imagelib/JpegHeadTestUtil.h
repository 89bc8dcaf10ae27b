// Test-side tools for the JPEG header tests: file access, a small TIFF writer
// for synthetic EXIF blocks in either byte order, a JPEG maker, and a segment
// splitter that knows nothing of the library's own parser.
#ifndef KAIMAGE_TESTS_IMAGELIB_JPEGHEADTESTUTIL_H
#define KAIMAGE_TESTS_IMAGELIB_JPEGHEADTESTUTIL_H

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "IKaJpegHead.h"

namespace katest {

using Bytes = std::vector<uint8_t>;

inline std::string DataPath(const std::string& name) {
    return std::string(KA_TEST_DATA) + "/exif/" + name;
}

// Returns empty bytes when the file can't be opened, the same as for an empty file, so a missing
// sample shows up in the caller's own checks.
inline Bytes ReadFile(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + got);
    std::fclose(f);
    return out;
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes
    // buffered bytes, so its failure counts as a failed write.
    return std::fclose(f) == 0 && ok;
}

inline const char* const kCameraFiles[] = {
    "Canon_40D.jpg",        "Canon_PowerShot_S40.jpg",     "Fujifilm_FinePix_E500.jpg",
    "Kodak_CX7530.jpg",     "Nikon_D70.jpg",               "Olympus_C8080WZ.jpg",
    "Panasonic_DMC-FZ30.jpg", "Pentax_K10D.jpg",           "Samsung_Digimax_i50_MP3.jpg",
    "Sony_HDR-HC3.jpg",
};

// --- JPEG -----------------------------------------------------------------

// A baseline JPEG of a w x h gradient, as TurboJPEG writes it (JFIF APP0 first).
inline Bytes MakeJpeg(int w, int h, int quality = 75) {
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* px = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            // Scales the position so that the last column reaches 255; a width or height of 1
            // divides by 1 instead of 0.
            px[0] = static_cast<unsigned char>(x * 255 / (w > 1 ? w - 1 : 1));
            px[1] = static_cast<unsigned char>(y * 255 / (h > 1 ? h - 1 : 1));
            px[2] = static_cast<unsigned char>((x ^ y) & 0xFF);
        }
    }
    tjhandle tj = tjInitCompress();
    // Starting from null with no flags lets TurboJPEG allocate the output, which is why it is
    // given back with tjFree. If compression fails, the result is empty.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, 0) == 0) {
        out.assign(jpeg, jpeg + size);
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

struct Segment {
    uint8_t marker;
    Bytes bytes;  // from its 0xFF to its end
};

// The segments before the first SOS, and everything from the SOS on.
struct Split {
    std::vector<Segment> segments;
    Bytes scan;
    // Set only when an SOS was reached; segments found before a break are kept even when this
    // stays false.
    bool ok = false;
};

// Walks from behind SOI by the length fields. With a JFIF APP0 of length 16 at offset 2, the
// segment covers 18 bytes and the next one is looked for at 20.
inline Split SplitJpeg(const Bytes& f) {
    Split s;
    size_t i = 2;
    if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) return s;
    while (i + 4 <= f.size() && f[i] == 0xFF) {
        const uint8_t m = f[i + 1];
        if (m == 0xDA) {
            s.scan.assign(f.begin() + i, f.end());
            s.ok = true;
            return s;
        }
        const size_t len = (static_cast<size_t>(f[i + 2]) << 8) | f[i + 3];
        // A segment that would run past the end stops the walk without being added.
        if (i + 2 + len > f.size()) return s;
        s.segments.push_back({m, Bytes(f.begin() + i, f.begin() + i + 2 + len)});
        i += 2 + len;
    }
    return s;
}

inline bool IsExifSegment(const Segment& s) {
    // Four bytes of marker and length come before the six-byte name, so ten bytes must be there
    // before the comparison may read them.
    return s.marker == 0xE1 && s.bytes.size() >= 10 && std::memcmp(&s.bytes[4], "Exif\0\0", 6) == 0;
}

inline bool IsXmpSegment(const Segment& s) {
    static const char kName[] = "http://ns.adobe.com/xap/1.0/";
    // sizeof counts the string's closing zero, which is part of the identifier in the file and so
    // must match too.
    return s.marker == 0xE1 && s.bytes.size() >= 4 + sizeof kName &&
           std::memcmp(&s.bytes[4], kName, sizeof kName) == 0;
}

// Offset of the first EXIF APP1's 0xFF; 0 when there is none.
inline size_t ExifSegmentAt(const Bytes& f) {
    // The segments lie back to back behind the two SOI bytes, so adding up their sizes gives the
    // offset. No segment can start at 0, which leaves that value free to mean none.
    size_t at = 2;
    for (const Segment& s : SplitJpeg(f).segments) {
        if (IsExifSegment(s)) return at;
        at += s.bytes.size();
    }
    return 0;
}

// The TIFF bytes of the first EXIF APP1; empty when there is none.
inline Bytes TiffOf(const Bytes& f) {
    for (const Segment& s : SplitJpeg(f).segments) {
        if (IsExifSegment(s)) return Bytes(s.bytes.begin() + 10, s.bytes.end());
    }
    return {};
}

// The segments but the EXIF APP1, each as its marker and bytes.
inline std::vector<Segment> OtherSegments(const Bytes& f) {
    // Leaves out every EXIF APP1, not just the first, and keeps file order, so two files can be
    // compared apart from their EXIF data.
    std::vector<Segment> out;
    for (const Segment& s : SplitJpeg(f).segments) {
        if (!IsExifSegment(s)) out.push_back(s);
    }
    return out;
}

// Also lets whole vectors of segments be compared with ==.
inline bool operator==(const Segment& a, const Segment& b) {
    return a.marker == b.marker && a.bytes == b.bytes;
}

// f with an EXIF APP1 holding tiff put right after SOI, or after the JFIF
// APP0 when f starts with one.
inline Bytes WithExif(const Bytes& f, const Bytes& tiff) {
    size_t at = 2;
    if (f.size() > 11 && f[2] == 0xFF && f[3] == 0xE0 && std::memcmp(&f[6], "JFIF", 4) == 0) {
        // SOI and the APP0 marker take 4 bytes and the length covers the rest: length 16 puts the
        // new segment at 20.
        at = 4 + ((static_cast<size_t>(f[4]) << 8) | f[5]);
    }
    // The length counts itself, the six-byte name and the block. It is stored in 16 bits, so tiff
    // may have at most 65527 bytes.
    const size_t len = 2 + 6 + tiff.size();
    Bytes app1 = {0xFF, 0xE1, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len),
                  'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    Bytes out(f.begin(), f.begin() + at);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), f.begin() + at, f.end());
    return out;
}

// Asks for the size first and then fills a buffer of just that size. Failure of either call gives
// empty bytes, which can't be mistaken for a file.
inline Bytes Generate(CKaJpegHeadMem& head) {
    int size = 0;
    if (head.GetWholeFileSize(&size) != KA_OK) return {};
    Bytes out(static_cast<size_t>(size));
    if (head.GenerateWholeFile(out.data(), size) != KA_OK) return {};
    return out;
}

inline Bytes ThumbnailOf(CKaJpegHeadMem& head) {
    unsigned char* p = nullptr;
    int n = 0;
    if (head.GetExifThumbnail(&p, &n) != KA_OK) return {};
    // Copies the thumbnail before handing the buffer back to the head that gave it, so the result
    // doesn't depend on the head any more.
    Bytes out(p, p + n);
    head.ReleaseExifThumbnail(&p);
    return out;
}

// --- TIFF -------------------------------------------------------------------

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7 };

struct Entry {
    uint16_t tag;
    uint16_t type;
    // Counts values, not bytes: a RATIONAL with count 3 has 24 bytes of value.
    uint32_t count;
    Bytes value;          // in the block's byte order; out of line when over 4 bytes
    int pointsTo = -1;    // index of the IFD whose offset is the value (LONG)
    // This flag and the next make BuildTiff write the thumbnail's real offset or length in place
    // of value, as these are known only once the layout is done.
    bool thumbOffset = false;
    bool thumbLength = false;
};

struct IfdPlan {
    std::vector<Entry> entries;
    int next = -1;        // index of the IFD chained behind this one
};

struct TiffPlan {
    bool big = false;
    std::vector<IfdPlan> ifds;   // [0] is IFD0
    // When given, it must name each IFD once, since only the IFDs listed here get an offset and
    // room in the block.
    std::vector<int> order;      // layout order of the IFDs; empty: 0, 1, 2, ...
    Bytes thumb;
    int thumbAfter = -1;         // thumbnail right behind this IFD's data; -1: at the end
    Bytes gapBeforeThumb;        // unknown bytes right in front of an end-placed thumbnail
    Bytes tailPadding;           // behind everything
};

struct Built {
    Bytes tiff;
    // Indexed as in TiffPlan::ifds, whatever the layout order.
    std::vector<uint32_t> ifdAt;
    uint32_t thumbAt = 0;
};

class Values {
public:
    explicit Values(bool big) : mBig(big) {}
    Bytes Short(uint16_t v) const { return mBig ? Bytes{uint8_t(v >> 8), uint8_t(v)} : Bytes{uint8_t(v), uint8_t(v >> 8)}; }
    Bytes Long(uint32_t v) const {
        Bytes b(4);
        // Byte i counts from the lowest, so it goes to the far end in big-endian order: 640
        // becomes 00 00 02 80, or 80 02 00 00 in little-endian.
        for (int i = 0; i < 4; ++i) b[mBig ? 3 - i : i] = uint8_t(v >> (8 * i));
        return b;
    }
    Bytes Rational(uint32_t n, uint32_t d) const {
        Bytes b = Long(n), c = Long(d);
        b.insert(b.end(), c.begin(), c.end());
        return b;
    }
    Entry ShortE(uint16_t tag, uint16_t v) const { return {tag, kShort, 1, Short(v)}; }
    Entry LongE(uint16_t tag, uint32_t v) const { return {tag, kLong, 1, Long(v)}; }
    Entry RationalE(uint16_t tag, uint32_t n, uint32_t d) const { return {tag, kRational, 1, Rational(n, d)}; }
    Entry AsciiE(uint16_t tag, const std::string& s) const {
        Bytes b(s.begin(), s.end());
        // The closing zero is part of the count, so "KaCam" has count 6 and goes out of line,
        // while "N" has count 2 and stays in the entry.
        b.push_back(0);
        return {tag, kAscii, static_cast<uint32_t>(b.size()), b};
    }
    Entry UndefinedE(uint16_t tag, const Bytes& b) const {
        return {tag, kUndefined, static_cast<uint32_t>(b.size()), b};
    }
    Entry PointerE(uint16_t tag, int ifd) const {
        // The zero only holds the place; BuildTiff writes the offset of the IFD named by pointsTo.
        Entry e{tag, kLong, 1, Long(0)};
        e.pointsTo = ifd;
        return e;
    }

private:
    bool mBig;
};

// Overwrites without growing b, so the bytes at that position must already exist.
inline void Put(Bytes& b, size_t at, const Bytes& v) { std::memcpy(&b[at], v.data(), v.size()); }

// Works in two passes because pointers may lead forward: the first fixes every offset, the second
// writes the bytes. Both must count out-of-line data alike, or values would land on a neighbouring
// IFD.
inline Built BuildTiff(const TiffPlan& plan) {
    const Values v(plan.big);
    std::vector<int> order = plan.order;
    if (order.empty()) {
        for (size_t i = 0; i < plan.ifds.size(); ++i) order.push_back(static_cast<int>(i));
    }
    auto dataSize = [](const IfdPlan& ifd) {
        size_t n = 0;
        for (const Entry& e : ifd.entries) {
            // Values over four bytes go behind the directory, rounded up to even length: a 25-byte
            // string takes 26.
            if (e.value.size() > 4) n += (e.value.size() + 1) & ~size_t{1};
        }
        return n;
    };
    // Pass 1: where everything goes.
    Built out;
    out.ifdAt.assign(plan.ifds.size(), 0);
    size_t at = 8;
    for (int i : order) {
        out.ifdAt[i] = static_cast<uint32_t>(at);
        // An IFD is a two-byte count, 12 bytes an entry, a four-byte link and then its data. IFD0
        // of the synthetic plan with its 11 entries and 48 data bytes takes 186, so the next IFD
        // starts at 194.
        at += 2 + 12 * plan.ifds[i].entries.size() + 4 + dataSize(plan.ifds[i]);
        if (i == plan.thumbAfter) {
            out.thumbAt = static_cast<uint32_t>(at);
            at += plan.thumb.size();
            // Keeps the IFD that follows on an even offset, as TIFF asks, when the thumbnail has
            // an odd length.
            at = (at + 1) & ~size_t{1};
        }
    }
    if (plan.thumbAfter < 0) {
        at += plan.gapBeforeThumb.size();
        out.thumbAt = static_cast<uint32_t>(at);
        at += plan.thumb.size();
    }
    at += plan.tailPadding.size();
    // Pass 2: the bytes.
    Bytes& b = out.tiff;
    // The zero fill supplies the padding bytes and the unused part of short inline values.
    b.assign(at, 0);
    Put(b, 0, plan.big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0});
    Put(b, 4, v.Long(out.ifdAt[0]));
    for (size_t i = 0; i < plan.ifds.size(); ++i) {
        const IfdPlan& ifd = plan.ifds[i];
        size_t p = out.ifdAt[i];
        size_t data = p + 2 + 12 * ifd.entries.size() + 4;
        Put(b, p, v.Short(static_cast<uint16_t>(ifd.entries.size())));
        p += 2;
        for (const Entry& e : ifd.entries) {
            Put(b, p, v.Short(e.tag));
            Put(b, p + 2, v.Short(e.type));
            Put(b, p + 4, v.Long(e.count));
            // The first match wins: a pointer or thumbnail field ignores value, and only a plain
            // entry chooses between inline and out of line by its size.
            if (e.pointsTo >= 0) {
                Put(b, p + 8, v.Long(out.ifdAt[e.pointsTo]));
            } else if (e.thumbOffset) {
                Put(b, p + 8, v.Long(out.thumbAt));
            } else if (e.thumbLength) {
                Put(b, p + 8, v.Long(static_cast<uint32_t>(plan.thumb.size())));
            } else if (e.value.size() > 4) {
                Put(b, p + 8, v.Long(static_cast<uint32_t>(data)));
                Put(b, data, e.value);
                data += (e.value.size() + 1) & ~size_t{1};
            } else {
                // Short values start at the first byte of the field in either byte order, so a
                // big-endian SHORT 1 is written as 00 01 00 00.
                Put(b, p + 8, e.value);
            }
            p += 12;
        }
        Put(b, p, v.Long(ifd.next >= 0 ? out.ifdAt[ifd.next] : 0));
    }
    if (!plan.thumb.empty()) Put(b, out.thumbAt, plan.thumb);
    // The first pass makes room for the gap only when the thumbnail is placed at the end, so it is
    // written only then.
    if (!plan.gapBeforeThumb.empty() && plan.thumbAfter < 0) {
        Put(b, out.thumbAt - plan.gapBeforeThumb.size(), plan.gapBeforeThumb);
    }
    if (!plan.tailPadding.empty()) Put(b, at - plan.tailPadding.size(), plan.tailPadding);
    return out;
}

// IFD indexes of the standard synthetic block.
enum { kIfd0 = 0, kExifIfd = 1, kGpsIfd = 2, kInteropIfd = 3, kIfd1 = 4 };

// A camera-like block: IFD0 (with Orientation), Exif with a MakerNote and
// SHORT pixel dimensions, GPS, Interop, and IFD1 naming thumb (IFD1 and
// thumbnail left out when thumb is empty).
inline TiffPlan SyntheticPlan(bool big, const Bytes& thumb, int orientation = 1) {
    const Values v(big);
    TiffPlan s;
    s.big = big;
    // IFD1 has the last index, so leaving it out doesn't shift the others.
    s.ifds.resize(thumb.empty() ? 4 : 5);
    // A reference into the vector, valid because ifds isn't resized after this point.
    IfdPlan& ifd0 = s.ifds[kIfd0];
    ifd0.entries = {v.ShortE(0x0100, 640), v.ShortE(0x0101, 480), v.AsciiE(0x010F, "KaCam"),
                    v.AsciiE(0x0110, "Model 7 with a long name")};
    // Added between the other tags to keep the entries in ascending order, as TIFF requires;
    // orientation 0 leaves the tag out.
    if (orientation != 0) ifd0.entries.push_back(v.ShortE(0x0112, static_cast<uint16_t>(orientation)));
    ifd0.entries.push_back(v.RationalE(0x011A, 300, 1));
    ifd0.entries.push_back(v.RationalE(0x011B, 300, 1));
    ifd0.entries.push_back(v.ShortE(0x0128, 2));
    ifd0.entries.push_back(v.ShortE(0x0213, 1));
    ifd0.entries.push_back(v.PointerE(0x8769, kExifIfd));
    ifd0.entries.push_back(v.PointerE(0x8825, kGpsIfd));
    Bytes maker = {'K', 'a', 'M', 'a', 'k', 'e', 'r', 0};
    // Makes the MakerNote 64 bytes long with a recognisable pattern, so it is stored out of line.
    for (int i = 0; i < 56; ++i) maker.push_back(static_cast<uint8_t>(i * 7 + 3));
    s.ifds[kExifIfd].entries = {v.RationalE(0x829A, 1, 250), v.UndefinedE(0x9000, {'0', '2', '3', '0'}),
                                v.UndefinedE(0x9101, {1, 2, 3, 0}), v.UndefinedE(0x927C, maker),
                                v.UndefinedE(0xA000, {'0', '1', '0', '0'}), v.ShortE(0xA001, 1),
                                v.ShortE(0xA002, 640), v.ShortE(0xA003, 480),
                                v.PointerE(0xA005, kInteropIfd)};
    s.ifds[kGpsIfd].entries = {{0x0000, kByte, 4, {2, 3, 0, 0}}, v.AsciiE(0x0001, "N"),
                               {0x0002, kRational, 3, [&] {
                                    Bytes b = v.Rational(48, 1), c = v.Rational(51, 1), d = v.Rational(0, 1);
                                    b.insert(b.end(), c.begin(), c.end());
                                    b.insert(b.end(), d.begin(), d.end());
                                    return b;
                                }()}};
    s.ifds[kInteropIfd].entries = {v.AsciiE(0x0001, "R98"), v.UndefinedE(0x0002, {'0', '1', '0', '0'})};
    if (!thumb.empty()) {
        ifd0.next = kIfd1;
        // Both values are placeholders; the flags set below make BuildTiff fill in the real ones.
        Entry off = v.LongE(0x0201, 0), len = v.LongE(0x0202, 0);
        off.thumbOffset = true;
        len.thumbLength = true;
        s.ifds[kIfd1].entries = {v.ShortE(0x0103, 6), v.RationalE(0x011A, 72, 1),
                                 v.RationalE(0x011B, 72, 1), v.ShortE(0x0128, 2), off, len};
        s.thumb = thumb;
    }
    return s;
}

// Test name of a sample file: its base name with anything but letters and
// digits turned into '_'.
inline std::string SampleName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    // Cuts at the first dot, and the loop then replaces what GoogleTest doesn't allow in a test
    // name: "Panasonic_DMC-FZ30.jpg" becomes "Panasonic_DMC_FZ30".
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

}  // namespace katest

#endif  // KAIMAGE_TESTS_IMAGELIB_JPEGHEADTESTUTIL_H
