// The library's limits and the checks made against them before a codec call.
#include "KaLimits.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "KaImageDefs.h"
#include "metadata/KaJpegMarkers.h"
#include "runtime/KaLimitsCheck.h"

namespace {

std::atomic<int64_t> gMaxPixels{kKaMaxPixels};
std::atomic<int64_t> gMemoryBudget{kKaDefaultMemoryBudget};
std::atomic<int32_t> gMaxScans{kKaDefaultMaxScans};

using kajpeg::IsFrameHeader;
using kajpeg::IsRst;
using kajpeg::kEOI;
using kajpeg::kSOI;
using kajpeg::kSOS;
using kajpeg::kTEM;

// From pos, the offset of the next marker's 0xFF, skipping what libjpeg's
// entropy decoder and marker reader skip: bytes other than FF, stuffed
// FF 00, RSTn inside a scan, and fill bytes before a marker. n when the data
// ends first.
size_t NextMarker(const uint8_t* p, size_t n, size_t pos) {
    while (pos < n) {
        const void* ff = std::memchr(p + pos, 0xFF, n - pos);
        if (ff == nullptr) return n;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(ff) - p);
        if (pos + 1 >= n) return n;
        const uint8_t b = p[pos + 1];
        if (b == 0xFF) {
            ++pos;  // a fill byte; the marker may follow
        } else if (b == 0x00 || IsRst(b)) {
            pos += 2;
        } else {
            return pos;
        }
    }
    return n;
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

int64_t McusAcross(const kalimits::JpegStructure& s) { return CeilDiv(s.width, 8 * s.maxH); }
int64_t McusDown(const kalimits::JpegStructure& s) { return CeilDiv(s.height, 8 * s.maxV); }

}  // namespace

KaLimits KaGetLimits() {
    return KaLimits{gMaxPixels.load(std::memory_order_relaxed),
                    gMemoryBudget.load(std::memory_order_relaxed),
                    gMaxScans.load(std::memory_order_relaxed)};
}

int64_t KaMaxInputBytes() {
    return std::min(gMemoryBudget.load(std::memory_order_relaxed), kKaMaxInputBytes);
}

int KaSetLimits(const KaLimits& limits) {
    if (limits.nMaxPixels < 1 || limits.nMaxPixels > kKaMaxPixels ||
        limits.nMemoryBudget < kKaMinMemoryBudget || limits.nMemoryBudget > kKaMaxMemoryBudget ||
        limits.nMaxScans < 1 || limits.nMaxScans > kKaMaxScanLimit) {
        return KA_INVALID_PARAM;
    }
    gMaxPixels.store(limits.nMaxPixels, std::memory_order_relaxed);
    gMemoryBudget.store(limits.nMemoryBudget, std::memory_order_relaxed);
    gMaxScans.store(limits.nMaxScans, std::memory_order_relaxed);
    return KA_OK;
}

namespace kalimits {

bool WalkJpeg(const uint8_t* p, size_t n, JpegStructure* out) {
    if (p == nullptr || out == nullptr || n < 2 || p[0] != 0xFF || p[1] != kSOI) return false;
    JpegStructure s;
    size_t pos = 2;
    while (pos < n) {
        if (p[pos] != 0xFF) {
            // Stray bytes: libjpeg warns and looks for the next marker.
            pos = NextMarker(p, n, pos);
            continue;
        }
        while (pos < n && p[pos] == 0xFF) ++pos;
        if (pos >= n) break;
        const uint8_t marker = p[pos++];
        if (marker == kEOI) {
            s.hasEoi = true;
            break;
        }
        if (marker == kSOI || marker == 0x00) {
            if (s.scans == 0) return false;
            break;  // libjpeg stops there too
        }
        if (marker == kTEM || IsRst(marker)) continue;
        if (n - pos < 2) break;
        const size_t length = (static_cast<size_t>(p[pos]) << 8) | p[pos + 1];
        if (length < 2) {
            if (s.scans == 0) return false;
            break;
        }
        if (length > n - pos) break;  // cut off
        const uint8_t* seg = p + pos + 2;
        const size_t segLen = length - 2;
        pos += length;
        if (IsFrameHeader(marker) && !s.hasFrame) {
            // P, Y, X, Nf, then Ci, HiVi, Tqi for each component.
            if (segLen < 6) return false;
            const int nComps = seg[5];
            if (nComps < 1 || nComps > kMaxComponents || segLen < 6 + 3 * static_cast<size_t>(nComps)) {
                return false;
            }
            s.hasFrame = true;
            s.frameMarker = marker;
            s.height = (seg[1] << 8) | seg[2];
            s.width = (seg[3] << 8) | seg[4];
            s.nComps = nComps;
            for (int c = 0; c < nComps; ++c) {
                const uint8_t hv = seg[6 + 3 * c + 1];
                s.h[c] = hv >> 4;
                s.v[c] = hv & 15;
                if (s.h[c] < 1 || s.h[c] > 4 || s.v[c] < 1 || s.v[c] > 4) return false;
                if (s.h[c] > s.maxH) s.maxH = s.h[c];
                if (s.v[c] > s.maxV) s.maxV = s.v[c];
            }
            // SOF2, 6, 10 and 14 are progressive; SOF9 and up arithmetic-coded.
            s.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            s.arithmetic = marker >= 0xC9;
        } else if (marker == kSOS) {
            if (!s.hasFrame) return false;
            if (segLen < 1) return false;
            if (s.scans == 0) s.firstScanComps = seg[0];
            ++s.scans;
            const size_t end = NextMarker(p, n, pos);
            s.entropyBytes += end - pos;
            pos = end;
        }
    }
    *out = s;
    return true;
}

bool IsCompleteJpeg(const uint8_t* p, size_t n) {
    JpegStructure s;
    return WalkJpeg(p, n, &s) && s.hasFrame && s.width > 0 && s.height > 0 && s.scans > 0 &&
           s.entropyBytes > 0 && s.hasEoi;
}

int64_t CoefficientBytes(const JpegStructure& s) {
    // Each component's array is whole MCUs: h x v blocks an MCU.
    int64_t blocks = 0;
    for (int c = 0; c < s.nComps; ++c) blocks += int64_t{s.h[c]} * s.v[c];
    return blocks * McusAcross(s) * McusDown(s) * 128;
}

uint64_t EntropyFloorBytes(const JpegStructure& s) {
    // Blocks actually coded: each component's own size in blocks.
    uint64_t blocks = 0;
    for (int c = 0; c < s.nComps; ++c) {
        const int64_t w = CeilDiv(int64_t{s.width} * s.h[c], s.maxH);
        const int64_t h = CeilDiv(int64_t{s.height} * s.v[c], s.maxV);
        blocks += static_cast<uint64_t>(CeilDiv(w, 8) * CeilDiv(h, 8));
    }
    return blocks / (8 * kBlocksPerFloorBit);
}

int CheckInput(const JpegStructure& s, const KaLimits& limits) {
    if (!s.hasFrame || s.width < 1 || s.height < 1) return KA_INVALID_FILE;
    if (int64_t{s.width} * s.height > limits.nMaxPixels) return KA_OUT_OF_MEMORY;
    // Arithmetic-coded scans can be legitimately tiny; the budget bounds them.
    if (!s.arithmetic && s.entropyBytes < EntropyFloorBytes(s)) return KA_OUT_OF_MEMORY;
    if (s.scans > limits.nMaxScans) return KA_INVALID_FILE;
    return KA_OK;
}

namespace {

int WithinBudget(int64_t bytes, const KaLimits& limits) {
    return bytes <= limits.nMemoryBudget ? KA_OK : KA_OUT_OF_MEMORY;
}

}  // namespace

int CheckDecode(const JpegStructure& s, const KaLimits& limits, int outW, int outH,
                int64_t nExtraBytes) {
    int rc = CheckInput(s, limits);
    if (rc != KA_OK) return rc;
    int64_t bytes = kFixedBytes + nExtraBytes;
    // A file with more than one scan is buffered whole before any row comes out.
    if (s.progressive || s.firstScanComps < s.nComps) bytes += CoefficientBytes(s);
    // Row buffers: per component about two MCU rows of samples (the main
    // buffer with its context rows), then upsampling rows and row pointers.
    const int64_t across = McusAcross(s);
    for (int c = 0; c < s.nComps; ++c) bytes += 2 * across * s.h[c] * 8 * s.v[c] * 8;
    bytes += int64_t{outW} * 4 * 8 * s.maxV * 2 + int64_t{outH} * 16;
    return WithinBudget(bytes, limits);
}

int CheckTransform(const JpegStructure& s, const KaLimits& limits, bool bWorkspace,
                   uint64_t nSrcBytes) {
    int rc = CheckInput(s, limits);
    if (rc != KA_OK) return rc;
    const int64_t coefficients = CoefficientBytes(s);
    const int64_t bytes = kFixedBytes + coefficients * (bWorkspace ? 2 : 1) +
                          static_cast<int64_t>(nSrcBytes);
    return WithinBudget(bytes, limits);
}

}  // namespace kalimits
