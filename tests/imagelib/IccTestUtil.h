// Test-side ICC tools: a small RGB profile of chosen colorants and tone
// curve, and APP2 chunks cut from it in any order, put into a JPEG.
#ifndef KAIMAGE_TESTS_IMAGELIB_ICCTESTUTIL_H
#define KAIMAGE_TESTS_IMAGELIB_ICCTESTUTIL_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "JpegHeadTestUtil.h"

namespace katest {

inline void PutBe32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

inline void AppendBe32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    PutBe32(b, b.size() - 4, v);
}

inline void AppendS15(Bytes& b, double v) { AppendBe32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536)))); }

inline void AppendSig(Bytes& b, const char* s) { b.insert(b.end(), s, s + 4); }

enum class Curve { kSrgbTable, kSrgbPara, kLinear };

constexpr double kSrgbColorants[9] = {0.4360747, 0.2225045, 0.0139322, 0.3850649, 0.7168786,
                                      0.0971045, 0.1430804, 0.0606169, 0.7141733};
constexpr double kP3Colorants[9] = {0.5151215, 0.2411957, -0.0010509, 0.2919769, 0.6922455,
                                    0.0418854, 0.1571566, 0.0665740, 0.7843109};

// An RGB display profile: rXYZ, gXYZ, bXYZ and one tone curve shared by the
// three TRC tags; padBytes of zeros at the end make it as large as a test
// needs.
inline Bytes MakeProfile(const double colorants[9], Curve curve, size_t padBytes = 0) {
    Bytes tags[4];
    for (int c = 0; c < 3; ++c) {
        AppendSig(tags[c], "XYZ ");
        AppendBe32(tags[c], 0);
        for (int k = 0; k < 3; ++k) AppendS15(tags[c], colorants[3 * c + k]);
    }
    Bytes& trc = tags[3];
    if (curve == Curve::kSrgbPara) {
        AppendSig(trc, "para");
        AppendBe32(trc, 0);
        AppendBe32(trc, 3u << 16);
        for (double v : {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}) AppendS15(trc, v);
    } else {
        AppendSig(trc, "curv");
        AppendBe32(trc, 0);
        const uint32_t n = curve == Curve::kLinear ? 0 : 1024;
        AppendBe32(trc, n);
        for (uint32_t i = 0; i < n; ++i) {
            const double x = i / 1023.0;
            const double y = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
            const uint32_t v = static_cast<uint32_t>(std::lround(y * 65535));
            trc.push_back(static_cast<uint8_t>(v >> 8));
            trc.push_back(static_cast<uint8_t>(v));
        }
        if (trc.size() & 3) trc.resize((trc.size() + 3) & ~size_t{3});
    }
    const char* sigs[6] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
    Bytes p(128, 0);
    AppendBe32(p, 6);
    const size_t dataAt = p.size() + 6 * 12;
    size_t offsets[4];
    size_t at = dataAt;
    for (int t = 0; t < 4; ++t) {
        offsets[t] = at;
        at += tags[t].size();
    }
    for (int i = 0; i < 6; ++i) {
        const int t = i < 3 ? i : 3;
        AppendSig(p, sigs[i]);
        AppendBe32(p, static_cast<uint32_t>(offsets[t]));
        AppendBe32(p, static_cast<uint32_t>(tags[t].size()));
    }
    for (const Bytes& t : tags) p.insert(p.end(), t.begin(), t.end());
    p.resize(p.size() + padBytes, 0);
    PutBe32(p, 0, static_cast<uint32_t>(p.size()));
    std::memcpy(&p[4], "none", 4);
    PutBe32(p, 8, 0x02100000);
    std::memcpy(&p[12], "mntr", 4);
    std::memcpy(&p[16], "RGB ", 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    return p;
}

// One APP2 ICC segment: sequence number seq of count, carrying data.
inline Bytes IccSegment(uint8_t seq, uint8_t count, const uint8_t* data, size_t n) {
    const size_t len = 2 + 14 + n;
    Bytes s = {0xFF, 0xE2, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    const char name[] = "ICC_PROFILE";
    s.insert(s.end(), name, name + sizeof name);
    s.push_back(seq);
    s.push_back(count);
    s.insert(s.end(), data, data + n);
    return s;
}

// jpeg with segs inserted right after SOI.
inline Bytes WithSegments(const Bytes& jpeg, const std::vector<Bytes>& segs) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const Bytes& s : segs) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The profile cut into parts pieces (the last takes the rest), as segments
// in the order given by seqs (1-based; a seq may repeat or be out of range
// to make a hostile set); counts[i] overrides the count field when nonzero.
inline std::vector<Bytes> Chunked(const Bytes& profile, int parts, const std::vector<int>& seqs,
                                  int count) {
    std::vector<Bytes> out;
    const size_t piece = profile.size() / parts;
    for (int seq : seqs) {
        const int k = seq >= 1 && seq <= parts ? seq - 1 : 0;
        const size_t at = k * piece;
        const size_t n = k == parts - 1 ? profile.size() - at : piece;
        out.push_back(IccSegment(static_cast<uint8_t>(seq), static_cast<uint8_t>(count),
                                 profile.data() + at, n));
    }
    return out;
}

}  // namespace katest

#endif  // KAIMAGE_TESTS_IMAGELIB_ICCTESTUTIL_H
