/*
 * Builds a table of restart marker offsets and answers where the data of given MCU rows starts and
 * ends. ParseHeaders must run first: its scan start, MCU counts and interval tell FindMarkers
 * where to look and how many markers to expect. The row queries rely on both having succeeded,
 * since they index the table without checking.
 */
#include "codec/KaRestartScan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "metadata/KaJpegMarkers.h"

namespace ka {
namespace {

constexpr size_t kMaxBytes = 0x7FFFFFFF;  // offsets stay 32-bit

inline int Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

using kajpeg::IsRst;
using kajpeg::kEOI;
using kajpeg::kSOI;
using kajpeg::kSOS;

}  // namespace

RestartScan::~RestartScan() { std::free(mpMarkers); }

bool RestartScan::Scan(const uint8_t* pData, size_t nDataLen) {
    if (pData == nullptr || nDataLen > kMaxBytes) return false;
    return ParseHeaders(pData, nDataLen) && FindMarkers(pData, nDataLen);
}

// Walks the segments up to the first scan header, gathering the frame and the interval. Each
// length is checked against the bytes left before its segment is read.
bool RestartScan::ParseHeaders(const uint8_t* p, size_t n) {
    if (n < 4 || p[0] != 0xFF || p[1] != kSOI) return false;
    size_t pos = 2;
    int components = 0;
    int hMax = 0, vMax = 0, vMin = 4, blocks = 0;
    for (;;) {
        if (pos >= n || p[pos] != 0xFF) return false;
        while (pos < n && p[pos] == 0xFF) ++pos;
        if (pos + 3 > n) return false;
        const uint8_t marker = p[pos++];
        if (IsRst(marker) || marker == 0x01) continue;  // no length
        if (marker == kEOI || marker == 0xDC) return false;  // EOI before a scan, DNL
        const size_t len = static_cast<size_t>(Be16(p + pos));
        // The length counts its own two bytes, so less than 2 is malformed.
        if (len < 2 || len > n - pos) return false;
        const uint8_t* seg = p + pos + 2;
        const size_t segLen = len - 2;
        if (marker == 0xC0 || marker == 0xC1) {
            if (components != 0 || segLen < 6 || seg[0] != 8) return false;
            // Skips the two length bytes and the precision byte to reach the height.
            mSofHeightPos = static_cast<uint32_t>(pos + 3);
            mHeight = Be16(seg + 1);
            mWidth = Be16(seg + 3);
            components = seg[5];
            if (mWidth == 0 || mHeight == 0 || (components != 1 && components != 3) ||
                segLen < 6 + 3 * static_cast<size_t>(components)) {
                return false;
            }
            for (int c = 0; c < components; ++c) {
                const int h = seg[7 + 3 * c] >> 4, v = seg[7 + 3 * c] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4) return false;
                blocks += h * v;
                hMax = std::max(hMax, h);
                vMax = std::max(vMax, v);
                vMin = std::min(vMin, v);
            }
        } else if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                    marker != 0xCC)) {
            return false;  // progressive, lossless, hierarchical, arithmetic
        } else if (marker == 0xDD) {
            if (segLen < 2) return false;
            mInterval = Be16(seg);
        } else if (marker == kSOS) {
            // One scan with every component: a baseline file split into
            // several scans cannot be cut into rows.
            if (components == 0 || segLen < 1 || seg[0] != components) return false;
            mScanStart = static_cast<uint32_t>(pos + len);
            break;
        }
        pos += len;
    }
    // Without a restart interval there are no markers to split at.
    if (mInterval <= 0) return false;
    // A single-component scan codes one 8 x 8 block per MCU.
    mComponents = components;
    mBlocksPerMcu = components == 1 ? 1 : blocks;
    const int mcuWidth = components == 1 ? 8 : 8 * hMax;
    mMcuHeight = components == 1 ? 8 : 8 * vMax;
    mVerticalContext = components != 1 && vMin < vMax;
    mMcusPerRow = (mWidth + mcuWidth - 1) / mcuWidth;
    mMcuRows = (mHeight + mMcuHeight - 1) / mMcuHeight;
    // A row starts an interval when row * mMcusPerRow divides by mInterval. With 63 MCUs per row
    // and an interval of 6, the gcd is 3 and the step 2: row 2 starts at MCU 126 = 21 * 6.
    mBoundaryStep = mInterval / std::gcd(mMcusPerRow, mInterval);
    return true;
}

bool RestartScan::FindMarkers(const uint8_t* p, size_t n) {
    const int64_t mcus = static_cast<int64_t>(mMcusPerRow) * mMcuRows;
    // One fewer than the intervals, as none follows the last: 252 MCUs at 6 give 42 intervals and
    // 41 markers.
    const int64_t expected = (mcus + mInterval - 1) / mInterval - 1;
    if (expected <= 0) return false;
    mpMarkers = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(expected) * sizeof(uint32_t)));
    if (mpMarkers == nullptr) return false;
    size_t i = mScanStart;
    int count = 0;
    while (i < n) {
        const void* pFF = std::memchr(p + i, 0xFF, n - i);
        if (pFF == nullptr) return false;
        i = static_cast<size_t>(static_cast<const uint8_t*>(pFF) - p);
        if (i + 1 >= n) return false;
        const uint8_t next = p[i + 1];
        if (next == 0x00) {
            i += 2;  // a stuffed 0xFF data byte
        } else if (next == 0xFF) {
            i += 1;  // fill byte before a marker
        } else if (IsRst(next)) {
            // Marker numbers cycle from 0 to 7. Testing the count first also keeps the write below
            // inside the table.
            if (count == expected || next - 0xD0 != (count & 7)) return false;
            mpMarkers[count++] = static_cast<uint32_t>(i);
            i += 2;
        } else {
            // Only EOI may end the data, and only after the full number of markers.
            if (next != kEOI || count != expected) return false;
            mScanEnd = static_cast<uint32_t>(i);
            mMarkerCount = count;
            return true;
        }
    }
    return false;
}

uint32_t RestartScan::RowStart(int nRow) const {
    const int marker = FirstMarkerOfRow(nRow);
    // Marker k closes interval k, so the row's data follows the marker before it, past that
    // marker's two bytes.
    return marker == 0 ? mScanStart : mpMarkers[marker - 1] + 2;
}

int RestartScan::FirstMarkerOfRow(int nRow) const {
    // Counts the intervals completed before the row, in 64 bits because the product can exceed an
    // int.
    return static_cast<int>(static_cast<int64_t>(nRow) * mMcusPerRow / mInterval);
}

uint32_t RestartScan::RowsEnd(int nEndRow) const {
    // Row ends past the image are held to its last row. At 63 MCUs per row and an interval of 6,
    // nEndRow 2 gives last MCU 125 in interval 20, which ends at mpMarkers[20]; the final interval
    // has no marker and ends at mScanEnd.
    const int64_t lastMcu = static_cast<int64_t>(std::min(nEndRow, mMcuRows)) * mMcusPerRow - 1;
    const int64_t interval = lastMcu / mInterval;
    return interval < mMarkerCount ? mpMarkers[interval] : mScanEnd;
}

}  // namespace ka
