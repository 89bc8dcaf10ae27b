/*
 * Turns a JPEG table's code counts and symbols into the lookup that DecodeBlock tries first, plus
 * the per-length limits and offsets SlowSymbol searches when a code is too long for it.
 */
#include "codec/entropy/KaHuffman.h"

namespace kacodec {
namespace huff {

// DecodeBlock adds a run of up to 15 to an index of up to 63 without a range check, so 78 must
// still be a valid index.
const uint8_t kNaturalOrder[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

bool BuildTable(const uint8_t counts[17], const uint8_t* pVals, bool isDc, Table* pOut) {
    int total = 0;
    for (int l = 1; l <= 16; ++l) total += counts[l];
    if (total > 256) return false;
    for (int i = 0; i < 256; ++i) pOut->vals[i] = i < total ? pVals[i] : 0;
    if (isDc) {
        for (int i = 0; i < total; ++i) {
            if (pOut->vals[i] > 15) return false;
        }
    }
    pOut->isDc = isDc;
    for (int i = 0; i < (1 << kFastBits); ++i) pOut->fast[i] = 0;

    int32_t code = 0;
    int p = 0;
    for (int l = 1; l <= 16; ++l) {
        // No code may be all ones: libjpeg-turbo refuses such a table.
        if (code + counts[l] >= (int32_t{1} << l)) return false;
        if (counts[l] == 0) {
            pOut->maxcode[l] = -1;
            pOut->valoffset[l] = 0;
        } else {
            // Codes of one length are consecutive, so code plus offset indexes vals: with two
            // 2-bit codes and one 3-bit code, the latter is 4, p is 2, the offset is -2 and
            // vals[2] is found.
            pOut->valoffset[l] = p - code;
            for (int i = 0; i < counts[l]; ++i, ++p, ++code) {
                if (l > kFastBits) continue;
                const int sym = pOut->vals[p];
                const int r = isDc ? 0 : sym >> 4;
                const int s = isDc ? sym : sym & 15;
                const int spare = kFastBits - l;
                // Every pattern of the bits after the code gets an entry, so a 3-bit code fills
                // 128 slots.
                for (int f = 0; f < (1 << spare); ++f) {
                    int32_t e;
                    if (s == 0) {
                        e = l | (r << 8);
                    } else if (l + s <= kFastBits) {
                        // The magnitude is the top s bits of f: for l = 3, s = 2, f >> 5 being 01
                        // gives -2, with 5 bits consumed.
                        const uint32_t extra = static_cast<uint32_t>(f >> (spare - s)) & ((1u << s) - 1);
                        const int32_t v = Extend(extra, s);
                        e = static_cast<int32_t>(static_cast<uint32_t>(v) << 16) | (l + s) | (r << 8);
                    } else {
                        e = l | (r << 8) | (s << 12);
                    }
                    pOut->fast[(code << spare) | f] = e;
                }
            }
            pOut->maxcode[l] = code - 1;
        }
        code <<= 1;
    }
    pOut->maxcode[0] = -1;
    pOut->maxcode[17] = INT32_MAX;
    pOut->valoffset[0] = pOut->valoffset[17] = 0;
    return true;
}

}  // namespace huff
}  // namespace kacodec
