// ICC profiles in JPEG APP2 chunks: the joiner, the sRGB test and the writer
// behind imagelib/KaIccProfile.h.
#include "KaIccProfile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KaLimits.h"
#include "metadata/KaIccChunks.h"
#include "metadata/KaJpegMarkers.h"
#include "metadata/KaJpegSegments.h"

namespace kaicc {
namespace {

constexpr uint8_t kAPP0 = 0xE0;
constexpr uint8_t kAPP1 = 0xE1;
constexpr uint8_t kAPP2 = 0xE2;
constexpr char kIccName[] = "ICC_PROFILE";  // and its NUL: 12 bytes
// The name with its NUL, then the sequence number and the chunk count, one byte each: 14 bytes
// ahead of the profile data.
constexpr size_t kHeaderBytes = sizeof kIccName + 2;

bool IsIcc(const uint8_t* payload, size_t n) {
    // The length test comes first. It keeps the compare in bounds, and also FindChunks' reads of
    // the two bytes behind the name.
    return n >= kHeaderBytes && std::memcmp(payload, kIccName, sizeof kIccName) == 0;
}

// One pass over the segments before the scan; visit(marker, segStart,
// payload offset, payload length) for each.
template <typename Visit>
bool Walk(const uint8_t* p, size_t n, Visit visit) {
    if (p == nullptr || n < 2 || n > kajpeg::kMaxJpegBytes || p[0] != 0xFF ||
        p[1] != kajpeg::kSOI) {
        return false;
    }
    size_t pos = 2;
    while (pos < n && p[pos] == 0xFF) {
        const size_t segStart = pos;
        while (pos < n && p[pos] == 0xFF) ++pos;
        // Extra 0xFF bytes before a marker are fill. segStart stays on the first of them, so
        // cutting a segment out later takes its fill along.
        if (pos >= n) break;
        const uint8_t marker = p[pos++];
        if (marker == kajpeg::kSOS || marker == kajpeg::kEOI || marker == 0x00) break;
        // These markers stand alone, with no length field behind them.
        if (marker == kajpeg::kTEM || kajpeg::IsRst(marker)) continue;
        if (n - pos < 2) break;
        // The length counts its own two bytes: 00 10 is 16, so 14 payload bytes start at pos + 2.
        const size_t length = (size_t{p[pos]} << 8) | p[pos + 1];
        if (length < 2 || length > n - pos) break;
        // A visitor that returns false ends the walk early, but Walk still returns true. Its
        // result says only that the data starts like a JPEG.
        if (!visit(marker, segStart, pos + 2, length - 2)) break;
        pos += length;
    }
    return true;
}

}  // namespace

bool FindChunks(const uint8_t* p, size_t n, std::vector<Chunk>* chunks) {
    chunks->clear();
    return Walk(p, n, [&](uint8_t marker, size_t segStart, size_t at, size_t len) {
        if (marker == kAPP2 && IsIcc(p + at, len)) {
            Chunk c;
            c.seq = p[at + sizeof kIccName];
            c.count = p[at + sizeof kIccName + 1];
            c.offset = static_cast<uint32_t>(at + kHeaderBytes);
            c.size = static_cast<uint32_t>(len - kHeaderBytes);
            c.segStart = static_cast<uint32_t>(segStart);
            c.segEnd = static_cast<uint32_t>(at + len);
            chunks->push_back(c);
        }
        return true;
    });
}

uint32_t PlanJoin(const std::vector<Chunk>& chunks, std::vector<size_t>* order) {
    order->clear();
    if (chunks.empty()) return 0;
    const uint8_t count = chunks[0].count;
    if (count == 0 || chunks.size() != count) return 0;
    // Indexed by sequence number, so slot 0 stays unused.
    size_t bySeq[kKaIccMaxChunks + 1];
    bool seen[kKaIccMaxChunks + 1] = {};
    // 64 bits wide, so the sum of 32-bit sizes cannot wrap before it is checked against the limit.
    uint64_t total = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (c.count != count || c.seq == 0 || c.seq > count || seen[c.seq]) return 0;
        seen[c.seq] = true;
        bySeq[c.seq] = i;
        total += c.size;
    }
    // Every number 1..count seen once, since there are count chunks.
    if (total == 0 || total > kKaIccMaxProfileBytes) return 0;
    // Chunks lying in the file as 2, 1 give bySeq[1] = 1 and bySeq[2] = 0, so order becomes {1,
    // 0}.
    for (uint32_t s = 1; s <= count; ++s) order->push_back(bySeq[s]);
    return static_cast<uint32_t>(total);
}

size_t InsertPos(const uint8_t* p, size_t n) {
    size_t insert = 2;
    bool leading = true;
    Walk(p, n, [&](uint8_t marker, size_t, size_t at, size_t len) {
        const bool icc = marker == kAPP2 && IsIcc(p + at, len);
        // Only the marker is tested, so an APP1 of any content extends the run. With SOI and an
        // APP0 of length 16, at is 6 and len 14, so insert becomes 20. An ICC chunk neither moves
        // insert nor ends the run.
        if (leading && (marker == kAPP0 || marker == kAPP1)) {
            insert = at + len;
        } else if (!icc) {
            leading = false;
        }
        return leading;
    });
    return insert;
}

}  // namespace kaicc

namespace {

uint32_t Be32(const uint8_t* p) {
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not run into an
    // int's sign bit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Signed fixed point with 16 fraction bits: 0x00010000 is 1.0 and 0xFFFF8000 is -0.5.
double S15Fixed16(const uint8_t* p) { return static_cast<int32_t>(Be32(p)) / 65536.0; }

bool Sig(const uint8_t* p, const char* s) { return std::memcmp(p, s, 4) == 0; }

struct Profile {
    const uint8_t* p;
    uint32_t n;
};

// The tag's data (offset, size), checked against the profile.
bool FindTag(const Profile& pr, const char* sig, const uint8_t** pData, uint32_t* pSize) {
    // A 128-byte header and the 4-byte tag count; the 12-byte entries (signature, offset, size)
    // start at 132.
    if (pr.n < 132) return false;
    const uint32_t count = Be32(pr.p + 128);
    // Dividing the room left, rather than multiplying count, cannot overflow, and it keeps every
    // entry read below inside the profile.
    if (count > (pr.n - 132) / 12) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = pr.p + 132 + 12 * i;
        if (!Sig(e, sig)) continue;
        const uint32_t off = Be32(e + 4), size = Be32(e + 8);
        // Subtracting avoids a wrap in off + size. The first entry with the signature decides: if
        // its range is bad, no later one is tried.
        if (off > pr.n || size > pr.n - off) return false;
        *pData = pr.p + off;
        *pSize = size;
        return true;
    }
    return false;
}

double SrgbToLinear(double x) {
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

// A negative base with a fractional exponent would give NaN, so such inputs are clamped to 0.
double PowPos(double base, double g) { return base <= 0 ? 0 : std::pow(base, g); }

// A tone curve's value at x in [0, 1]; false when the curve cannot be read.
bool CurveAt(const uint8_t* d, uint32_t size, double x, double* y) {
    if (size < 12) return false;
    if (Sig(d, "curv")) {
        const uint32_t count = Be32(d + 8);
        if (count > (size - 12) / 2) return false;
        // No entries means the identity, and a single one is a gamma in 256ths (0x0233 is 563,
        // about 2.2). More are samples at equal steps over [0, 1].
        if (count == 0) {
            *y = x;
        } else if (count == 1) {
            *y = PowPos(x, Be16(d + 12) / 256.0);
        } else {
            // With 3 entries, x = 0.75 gives at = 1.5: halfway between entries 1 and 2. At x = 1,
            // i is already the last entry, so j stays on it instead of reading past the table.
            const double at = x * (count - 1);
            const uint32_t i = static_cast<uint32_t>(at);
            const uint32_t j = i + 1 < count ? i + 1 : i;
            const double a = Be16(d + 12 + 2 * i) / 65535.0, b = Be16(d + 12 + 2 * j) / 65535.0;
            *y = a + (b - a) * (at - i);
        }
        return true;
    }
    if (Sig(d, "para")) {
        static const uint32_t kParams[] = {1, 3, 4, 5, 7};
        const uint16_t type = Be16(d + 8);
        // The type is checked before it indexes kParams. Type 3, for example, has 5 parameters and
        // needs 32 bytes.
        if (type > 4 || size < 12 + 4 * kParams[type]) return false;
        double v[7] = {0, 1, 0, 0, 0, 0, 0};
        for (uint32_t k = 0; k < kParams[type]; ++k) v[k] = S15Fixed16(d + 12 + 4 * k);
        const double g = v[0], a = v[1], b = v[2], c = v[3], dd = v[4], e = v[5], f = v[6];
        switch (type) {
            case 0: *y = PowPos(x, g); break;
            // The test on a guards the division. Below -b / a the curve is flat: 0 here, c in type
            // 2.
            case 1: *y = a != 0 && x >= -b / a ? PowPos(a * x + b, g) : 0; break;
            case 2: *y = a != 0 && x >= -b / a ? PowPos(a * x + b, g) + c : c; break;
            // With g = 2.4, a = 1/1.055, b = 0.055/1.055, c = 1/12.92 and dd = 0.04045 this is the
            // curve of SrgbToLinear.
            case 3: *y = x >= dd ? PowPos(a * x + b, g) : c * x; break;
            default: *y = x >= dd ? PowPos(a * x + b, g) + e : c * x + f; break;
        }
        return true;
    }
    return false;
}

bool IsSrgbCurve(const Profile& pr, const char* sig) {
    const uint8_t* d = nullptr;
    uint32_t size = 0;
    if (!FindTag(pr, sig, &d, &size)) return false;
    for (int k = 0; k <= 255; ++k) {
        const double x = k / 255.0;
        double y = 0;
        // The curve is compared by value at all 256 8-bit levels, so a table and a formula can
        // both pass. A plain 2.2 gamma fails: at k = 204, x is 0.8 and y about 0.612 against
        // 0.604, more than 1/255 apart. The negated <= also rejects a NaN.
        if (!CurveAt(d, size, x, &y) || !(std::fabs(y - SrgbToLinear(x)) <= 1.0 / 255)) {
            return false;
        }
    }
    return true;
}

bool IsColorant(const Profile& pr, const char* sig, const double want[3]) {
    const uint8_t* d = nullptr;
    uint32_t size = 0;
    // Four bytes of signature, four skipped, then three 4-byte numbers: 20 bytes.
    if (!FindTag(pr, sig, &d, &size) || size < 20 || !Sig(d, "XYZ ")) return false;
    for (int k = 0; k < 3; ++k) {
        if (!(std::fabs(S15Fixed16(d + 8 + 4 * k) - want[k]) <= 0.002)) return false;
    }
    return true;
}

uint32_t ReadCap() {
    const int64_t quarter = KaGetLimits().nMemoryBudget / 4;
    // Compared in 64 bits, so a large budget is not cut short; the cast happens only once quarter
    // is known to be the smaller.
    return quarter < int64_t{kKaIccMaxProfileBytes} ? static_cast<uint32_t>(quarter)
                                                     : kKaIccMaxProfileBytes;
}

}  // namespace

bool KaIccLooksValid(const void* pProfile, uint32_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(pProfile);
    // Checks the header alone; FindTag checks the tag table. The size field may be below n, so
    // bytes after the profile are accepted.
    return p != nullptr && n >= 128 && Sig(p + 36, "acsp") && Be32(p) <= n;
}

bool KaIccIsSrgb(const void* pProfile, uint32_t n) {
    // No profile counts as sRGB, and pProfile is not looked at, so it may be null.
    if (n == 0) return true;
    if (!KaIccLooksValid(pProfile, n)) return false;
    const Profile pr{static_cast<const uint8_t*>(pProfile), n};
    if (!Sig(pr.p + 16, "RGB ") || !Sig(pr.p + 20, "XYZ ")) return false;
    // sRGB's primaries adapted to D50 (Bradford), as profiles store them.
    static const double kRed[3] = {0.4360747, 0.2225045, 0.0139322};
    static const double kGreen[3] = {0.3850649, 0.7168786, 0.0971045};
    static const double kBlue[3] = {0.1430804, 0.0606169, 0.7141733};
    // The colorants are cheap to compare and go first; the curves take 256 evaluations each. A
    // missing tag makes the answer false.
    return IsColorant(pr, "rXYZ", kRed) && IsColorant(pr, "gXYZ", kGreen) &&
           IsColorant(pr, "bXYZ", kBlue) && IsSrgbCurve(pr, "rTRC") &&
           IsSrgbCurve(pr, "gTRC") && IsSrgbCurve(pr, "bTRC");
}

int KaIccRead(const void* pJpeg, size_t n, uint8_t** ppProfile, uint32_t* pnProfile) {
    if (ppProfile == nullptr || pnProfile == nullptr) return KA_INVALID_PARAM;
    *ppProfile = nullptr;
    *pnProfile = 0;
    const uint8_t* p = static_cast<const uint8_t*>(pJpeg);
    kajpeg::JpegLayout layout;
    if (!kajpeg::ParseJpeg(p, n, kajpeg::Scope::kHeadersOnly, &layout)) return KA_INVALID_FILE;
    std::vector<kaicc::Chunk> chunks;
    std::vector<size_t> order;
    if (!kaicc::FindChunks(p, n, &chunks)) return KA_INVALID_FILE;
    const uint32_t total = kaicc::PlanJoin(chunks, &order);
    // KA_OK with a null profile means there is none to use: no chunks, or a malformed set.
    if (total == 0) return KA_OK;
    if (total > ReadCap()) return KA_OUT_OF_MEMORY;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(total));
    if (out == nullptr) return KA_OUT_OF_MEMORY;
    uint32_t at = 0;
    for (size_t i : order) {
        std::memcpy(out + at, p + chunks[i].offset, chunks[i].size);
        at += chunks[i].size;
    }
    // The header can only be checked once the chunks are joined, since its size field is measured
    // against the total.
    if (!KaIccLooksValid(out, total)) {
        std::free(out);
        return KA_OK;  // the chunks join, but into no profile
    }
    *ppProfile = out;
    *pnProfile = total;
    return KA_OK;
}

int KaIccWriteJpeg(const void* pJpeg, size_t n, const void* pProfile, uint32_t nProfile,
                   uint8_t** ppOut, size_t* pnOut) {
    if (ppOut == nullptr || pnOut == nullptr) return KA_INVALID_PARAM;
    *ppOut = nullptr;
    *pnOut = 0;
    // An nProfile of 0 skips the profile check and writes no new chunks, which strips the old
    // ones.
    if (nProfile > kKaIccMaxProfileBytes || (nProfile != 0 && !KaIccLooksValid(pProfile, nProfile))) {
        return KA_INVALID_PARAM;
    }
    const uint8_t* p = static_cast<const uint8_t*>(pJpeg);
    kajpeg::JpegLayout layout;
    if (!kajpeg::ParseJpeg(p, n, kajpeg::Scope::kWholeFile, &layout)) return KA_INVALID_FILE;
    std::vector<kaicc::Chunk> chunks;
    kaicc::FindChunks(p, n, &chunks);
    const size_t insert = kaicc::InsertPos(p, n);
    // Rounds up: 0 bytes need no chunk, and one byte more than a full chunk needs two.
    const uint32_t nChunks = (nProfile + kKaIccMaxChunkBytes - 1) / kKaIccMaxChunkBytes;
    // Each chunk costs 18 bytes besides its data: marker, length and the 14-byte header. A
    // 1000-byte file that loses a 418-byte old segment and gains a 500-byte profile in one chunk
    // comes to 1100. The writes below must add up to exactly this size.
    uint64_t size = n + uint64_t{nChunks} * (4 + kaicc::kHeaderBytes) + nProfile;
    for (const kaicc::Chunk& c : chunks) size -= c.segEnd - c.segStart;
    if (size > kajpeg::kMaxJpegBytes || size > static_cast<uint64_t>(KaGetLimits().nMemoryBudget)) {
        return KA_OUT_OF_MEMORY;
    }
    uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (out == nullptr) return KA_OUT_OF_MEMORY;
    size_t w = 0;
    size_t from = 0;
    size_t next = 0;  // the next old chunk to leave out
    // Copies [from, to) of the input, leaving out the old chunks in it.
    auto copyTo = [&](size_t to) {
        // Chunks are in file order, so one forward cursor is enough. from and next carry over
        // between the two calls, so the second resumes where the first stopped.
        while (next < chunks.size() && chunks[next].segStart < to) {
            std::memcpy(out + w, p + from, chunks[next].segStart - from);
            w += chunks[next].segStart - from;
            from = chunks[next].segEnd;
            ++next;
        }
        if (to > from) {
            std::memcpy(out + w, p + from, to - from);
            w += to - from;
            from = to;
        }
    };
    copyTo(insert);
    const uint8_t* prof = static_cast<const uint8_t*>(pProfile);
    for (uint32_t k = 0; k < nChunks; ++k) {
        const uint32_t at = k * kKaIccMaxChunkBytes;
        const uint32_t len = nProfile - at < kKaIccMaxChunkBytes ? nProfile - at : kKaIccMaxChunkBytes;
        // Counts the length field itself but not the marker: 500 data bytes give 516, written as
        // 02 04.
        const uint32_t segLen = 2 + kaicc::kHeaderBytes + len;
        out[w++] = 0xFF;
        out[w++] = 0xE2;
        out[w++] = static_cast<uint8_t>(segLen >> 8);
        out[w++] = static_cast<uint8_t>(segLen);
        std::memcpy(out + w, kaicc::kIccName, sizeof kaicc::kIccName);
        w += sizeof kaicc::kIccName;
        // Sequence numbers start at 1, as PlanJoin requires when the file is read back.
        out[w++] = static_cast<uint8_t>(k + 1);
        out[w++] = static_cast<uint8_t>(nChunks);
        std::memcpy(out + w, prof + at, len);
        w += len;
    }
    // Copies the rest of the file, scan data included, without the old chunks behind the insertion
    // point.
    copyTo(n);
    *ppOut = out;
    *pnOut = w;
    return KA_OK;
}

// Releases what KaIccRead and KaIccWriteJpeg hand out, as both allocate with malloc. Null is
// allowed.
void KaIccFree(void* p) { std::free(p); }
