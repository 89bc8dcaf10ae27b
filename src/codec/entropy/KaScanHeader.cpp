/*
 * Walks the marker segments of a JPEG from SOI to its SOS and fills a ScanHeader with what entropy
 * decoding needs: size, MCU layout, Huffman tables and the offset of the first entropy-coded byte.
 * Segments before the scan only collect raw state in locals (Huffman counts and values, which
 * quantization slots exist, the frame's components). The SOS branch then ties these together,
 * because tables may come before or after the frame header. Anything outside a single full
 * sequential scan ends in false.
 */
#include "codec/entropy/KaScanHeader.h"

namespace kacodec {
namespace {

// A DHT table as read, built only if the scan selects it. counts[l] is the number of codes of
// length l; a later DHT for the same slot overwrites it.
struct RawTable {
    bool defined = false;
    uint8_t counts[17] = {};
    uint8_t vals[256] = {};
};

// Big-endian, as in JPEG segments: bytes 0x01 0x2C give 300.
int U16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// One segment may hold several tables back to back, so this loops until the payload is used up
// exactly.
bool ParseDht(const uint8_t* p, size_t len, RawTable dc[4], RawTable ac[4]) {
    size_t i = 0;
    while (i < len) {
        if (len - i < 17) return false;
        // Class in the high nibble, slot in the low one: 0x11 is AC table 1.
        const int index = p[i];
        const int tc = index >> 4;
        const int th = index & 15;
        if (tc > 1 || th > 3) return false;
        RawTable& t = tc ? ac[th] : dc[th];
        t.counts[0] = 0;
        int count = 0;
        for (int l = 1; l <= 16; ++l) {
            t.counts[l] = p[i + l];
            count += t.counts[l];
        }
        i += 17;
        // The first test keeps the copy inside vals, the second inside the segment.
        if (count > 256 || static_cast<size_t>(count) > len - i) return false;
        for (int k = 0; k < 256; ++k) t.vals[k] = k < count ? p[i + k] : 0;
        i += static_cast<size_t>(count);
        t.defined = true;
    }
    return true;
}

// Only records which slots are defined; the values are skipped, since entropy decoding does not
// use them.
bool ParseDqt(const uint8_t* p, size_t len, bool defined[4]) {
    size_t i = 0;
    while (i < len) {
        const int n = p[i] & 15;
        // 64 entries of one byte, or of two when the high nibble is set.
        const size_t bytes = (p[i] >> 4) ? 128 : 64;
        if (n > 3 || len - i - 1 < bytes) return false;
        defined[n] = true;
        i += 1 + bytes;
    }
    return true;
}

struct Frame {
    int tq[kMaxScanComps];
    int id[kMaxScanComps];
    int h[kMaxScanComps];
    int v[kMaxScanComps];
};

bool ParseSof(const uint8_t* p, size_t len, ScanHeader* pOut, Frame* pFrame) {
    if (len < 6) return false;
    const int nComps = p[5];
    // The length must match exactly: three components need 6 + 9 = 15 bytes.
    if (p[0] != 8 || nComps < 1 || nComps > kMaxScanComps ||
        len != 6 + 3 * static_cast<size_t>(nComps)) {
        return false;
    }
    pOut->height = U16(p + 1);
    pOut->width = U16(p + 3);
    // Height 0 asks for a DNL marker; over 65,500 libjpeg-turbo refuses.
    if (pOut->height < 1 || pOut->width < 1 || pOut->height > 65500 || pOut->width > 65500) {
        return false;
    }
    pOut->frameComps = nComps;
    for (int c = 0; c < nComps; ++c) {
        const uint8_t* q = p + 6 + 3 * c;
        pFrame->id[c] = q[0];
        pFrame->h[c] = q[1] >> 4;
        pFrame->v[c] = q[1] & 15;
        pFrame->tq[c] = q[2];
        if (pFrame->h[c] < 1 || pFrame->h[c] > 4 || pFrame->v[c] < 1 || pFrame->v[c] > 4) return false;
        for (int d = 0; d < c; ++d) {
            // The scan finds components by id, so a duplicate would make that lookup ambiguous.
            if (pFrame->id[d] == pFrame->id[c]) return false;
        }
    }
    return true;
}

int CeilDiv(int64_t a, int64_t b) { return static_cast<int>((a + b - 1) / b); }

}  // namespace

// On false pOut may be partly filled. restartInterval is written only by a DRI segment, so
// otherwise the caller's initial value stands.
bool ParseScanHeader(const uint8_t* p, size_t n, ScanHeader* pOut) {
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    RawTable dcRaw[4], acRaw[4];
    bool quant[4] = {};
    Frame frame = {};
    bool haveFrame = false;
    size_t i = 2;
    for (;;) {
        if (i >= n || p[i] != 0xFF) return false;  // garbage between segments: libjpeg warns
        while (i < n && p[i] == 0xFF) ++i;
        if (i + 2 >= n) return false;
        const int marker = p[i];
        const size_t segLen = static_cast<size_t>(U16(p + i + 1));
        // The length counts its own two bytes but not the marker. With the code at 3 and length
        // 67, the payload is bytes 6 to 70 and the next segment starts at 71.
        if (segLen < 2 || i + 1 + segLen > n) return false;
        const uint8_t* seg = p + i + 3;
        const size_t len = segLen - 2;
        const size_t next = i + 1 + segLen;
        if (marker == 0xC0 || marker == 0xC1) {
            if (haveFrame || !ParseSof(seg, len, pOut, &frame)) return false;
            haveFrame = true;
        } else if (marker == 0xC4) {
            if (!ParseDht(seg, len, dcRaw, acRaw)) return false;
        } else if (marker == 0xDD) {
            if (len != 2) return false;
            pOut->restartInterval = U16(seg);
        } else if (marker == 0xDA) {
            if (!haveFrame || len < 1) return false;
            const int ns = seg[0];
            // The scan must carry as many components as the frame; with the used check below, each
            // appears exactly once.
            if (ns != pOut->frameComps || len != 4 + 2 * static_cast<size_t>(ns)) return false;
            int hv[kMaxScanComps], vv[kMaxScanComps];
            bool used[kMaxScanComps] = {};
            int dcSel[kMaxScanComps], acSel[kMaxScanComps];
            int maxH = 1, maxV = 1;
            for (int c = 0; c < pOut->frameComps; ++c) {
                if (frame.h[c] > maxH) maxH = frame.h[c];
                if (frame.v[c] > maxV) maxV = frame.v[c];
            }
            for (int s = 0; s < ns; ++s) {
                const int id = seg[1 + 2 * s];
                int c = 0;
                while (c < pOut->frameComps && frame.id[c] != id) ++c;
                if (c == pOut->frameComps || used[c]) return false;
                // Checked here rather than at the frame header, as the DQT may follow it.
                if (frame.tq[c] > 3 || !quant[frame.tq[c]]) return false;
                used[c] = true;
                // From here on the arrays are in scan order, which may differ from frame order.
                hv[s] = frame.h[c];
                vv[s] = frame.v[c];
                dcSel[s] = seg[2 + 2 * s] >> 4;
                acSel[s] = seg[2 + 2 * s] & 15;
                if (dcSel[s] > 3 || acSel[s] > 3) return false;
            }
            const uint8_t* tail = seg + 1 + 2 * ns;
            // Anything but a full sequential scan draws a warning from libjpeg-turbo.
            if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) return false;
            pOut->scanComps = ns;
            for (int s = 0; s < ns; ++s) {
                if (!dcRaw[dcSel[s]].defined || !acRaw[acSel[s]].defined) return false;
            }
            for (int t = 0; t < 4; ++t) {
                bool dcUsed = false, acUsed = false;
                for (int s = 0; s < ns; ++s) {
                    dcUsed |= dcSel[s] == t;
                    acUsed |= acSel[s] == t;
                }
                // Only selected slots are built, so a malformed table the scan never uses does not
                // reject the file.
                if (dcUsed && !huff::BuildTable(dcRaw[t].counts, dcRaw[t].vals, true, &pOut->dc[t])) {
                    return false;
                }
                if (acUsed && !huff::BuildTable(acRaw[t].counts, acRaw[t].vals, false, &pOut->ac[t])) {
                    return false;
                }
            }
            if (ns == 1) {
                // A lone component is not interleaved: its MCU is one block whatever its sampling
                // factors. Width 100 with factor 2 gives 200 / 16, rounded up to 13, the same as
                // 100 / 8.
                pOut->mcusPerRow = CeilDiv(static_cast<int64_t>(pOut->width) * hv[0], 8 * maxH);
                pOut->mcuRows = CeilDiv(static_cast<int64_t>(pOut->height) * vv[0], 8 * maxV);
                pOut->blocksInMcu = 1;
                pOut->blockComp[0] = 0;
            } else {
                // Interleaved MCUs span 8 * maxH pixels: width 100 with maxH 2 gives 7.
                pOut->mcusPerRow = CeilDiv(pOut->width, 8 * maxH);
                pOut->mcuRows = CeilDiv(pOut->height, 8 * maxV);
                int b = 0;
                for (int s = 0; s < ns; ++s) {
                    for (int k = 0; k < hv[s] * vv[s]; ++k) {
                        // Tested before the write, so blockComp cannot overflow. Factors 2x2, 1x1,
                        // 1x1 give six blocks: 0, 0, 0, 0, 1, 2.
                        if (b == kMaxMcuBlocks) return false;
                        pOut->blockComp[b++] = s;
                    }
                }
                pOut->blocksInMcu = b;
            }
            for (int b = 0; b < pOut->blocksInMcu; ++b) {
                // These point at pOut's tables, which must stay in place while the pointers are
                // used.
                pOut->dcOf[b] = &pOut->dc[dcSel[pOut->blockComp[b]]];
                pOut->acOf[b] = &pOut->ac[acSel[pOut->blockComp[b]]];
            }
            pOut->totalMcus = static_cast<int64_t>(pOut->mcusPerRow) * pOut->mcuRows;
            // An interval of at least the whole scan never puts a restart marker between MCUs, so
            // it is accepted: 100 MCUs pass with interval 100 but not 99.
            if (pOut->restartInterval != 0 && pOut->restartInterval < pOut->totalMcus) return false;
            pOut->scanStart = next;
            return true;
        } else if (marker == 0xDB) {
            if (!ParseDqt(seg, len, quant)) return false;
        } else if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) {
            // APPn, COM: nothing the entropy decoder needs.
        } else {
            return false;  // another frame type, arithmetic coding, EOI, stray markers
        }
        i = next;
    }
}

}  // namespace kacodec
