// The Huffman entropy decoder of a sequential 8-bit scan: tables, the bit
// reader and the block decoder, inline for the hot loops of the parallel
// pass and of the index's sources.
//
// The reader works on unstuffed data (FF 00 already turned into FF) followed
// by kScanPadding zero bytes, so a refill is one unaligned big-endian load of
// the machine's word and the hot loop tests no byte for a marker.
#ifndef KAIMAGE_SRC_CODEC_ENTROPY_KAHUFFMAN_H
#define KAIMAGE_SRC_CODEC_ENTROPY_KAHUFFMAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kacodec {
namespace huff {

// Bits looked up at once. Codes and their magnitude bits that fit are
// decoded by one lookup.
constexpr int kFastBits = 10;
// Zero bytes after the data: an MCU of ten blocks reads at most 2,480 bytes
// (63 codes of 31 bits and a DC), and a refill loads one word past that.
constexpr size_t kScanPadding = 4096;

// Natural (row-major) position of the k-th coefficient in zigzag order; runs
// past 63 land on 63, as libjpeg-turbo's table has it.
extern const uint8_t kNaturalOrder[80];

struct Table {
    // Fast entry: bits 0-4 bits to consume (0: code longer than kFastBits),
    // 8-11 run, 12-15 magnitude bits still to read, 16-31 the value when the
    // magnitude was decoded with the code.
    int32_t fast[1 << kFastBits];
    int32_t maxcode[18];  // largest code of each length, -1 for none; [17] ends the search
    int32_t valoffset[18];
    uint8_t vals[256];
    bool isDc;
};

// False where libjpeg-turbo refuses the table (too many codes, a code that
// does not fit its length, a DC magnitude over 15).
bool BuildTable(const uint8_t counts[17], const uint8_t* pVals, bool isDc, Table* pOut);

inline int32_t Extend(uint32_t v, int s) {
    return v < (1u << (s - 1)) ? static_cast<int32_t>(v) - (1 << s) + 1 : static_cast<int32_t>(v);
}

class BitReader {
public:
    using Word = uintptr_t;
    static constexpr int kWordBits = static_cast<int>(sizeof(Word) * 8);
    // Bits guaranteed before a code: a code and its magnitude on 64-bit,
    // the longest code on 32-bit (the magnitude then checks again).
    static constexpr int kNeed = kWordBits == 64 ? 32 : 17;

    void Start(const uint8_t* pBase, uint64_t nBitPos) {
        mpBase = pBase;
        mpNext = pBase + nBitPos / 8;
        mBuf = 0;
        mCount = 0;
        Refill();
        Skip(static_cast<int>(nBitPos & 7));
    }
    void Restore(const uint8_t* pBase, const uint8_t* pNext, Word buf, int count) {
        mpBase = pBase;
        mpNext = pNext;
        mBuf = buf;
        mCount = count;
    }
    const uint8_t* Next() const { return mpNext; }
    Word Buf() const { return mBuf; }
    int Count() const { return mCount; }
    uint64_t Pos() const {
        return static_cast<uint64_t>(mpNext - mpBase) * 8 - static_cast<uint64_t>(mCount);
    }

    void Refill() {
        Word x;
        std::memcpy(&x, mpNext, sizeof x);
        x = Swap(x);
        mBuf |= x >> mCount;
        mpNext += (kWordBits - 1 - mCount) >> 3;
        mCount |= kWordBits - 8;
    }
    void Ensure(int n) {
        if (mCount < n) Refill();
    }
    uint32_t Peek(int n) const { return static_cast<uint32_t>(mBuf >> (kWordBits - n)); }
    void Skip(int n) {
        mBuf <<= n;
        mCount -= n;
    }
    uint32_t Get(int n) {  // n >= 1
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }

private:
    static uint64_t Swap(uint64_t x) { return __builtin_bswap64(x); }
    static uint32_t Swap(uint32_t x) { return __builtin_bswap32(x); }
#if UINTPTR_MAX != UINT32_MAX && UINTPTR_MAX != UINT64_MAX
#error "a word of 32 or 64 bits"
#endif

    const uint8_t* mpBase = nullptr;
    const uint8_t* mpNext = nullptr;
    Word mBuf = 0;
    int mCount = 0;
};

// A code longer than kFastBits, or none: libjpeg-turbo reads up to 17 bits
// and takes symbol 0 for a code that matches no length. Returns the symbol;
// *pBad set for no code.
inline int SlowSymbol(BitReader& br, const Table& t, bool* pBad) {
    br.Ensure(17);
    const uint32_t bits = br.Peek(17);
    for (int l = kFastBits + 1; l <= 16; ++l) {
        const int32_t code = static_cast<int32_t>(bits >> (17 - l));
        if (code <= t.maxcode[l]) {
            br.Skip(l);
            return t.vals[(code + t.valoffset[l]) & 0xFF];
        }
    }
    br.Skip(17);
    *pBad = true;
    return 0;
}

// Decodes one block. out.Dc(value) gets the DC coefficient (the predictor
// after this block's difference, wrapped to 16 bits as libjpeg-turbo's
// JCOEF cast does), out.Ac(naturalIndex, value) each non-zero AC
// coefficient. False: a bad code (decoded on as libjpeg-turbo does).
template <typename Out>
inline bool DecodeBlock(BitReader& br, const Table& dc, const Table& ac, uint16_t* pPred,
                        Out& out) {
    bool bad = false;
    br.Ensure(BitReader::kNeed);
    {
        int32_t e = dc.fast[br.Peek(kFastBits)];
        int32_t diff;
        if ((e & 31) != 0) {
            br.Skip(e & 31);
            diff = e >> 16;
            const int s = (e >> 12) & 15;
            if (s != 0) {
                if (BitReader::kWordBits == 32) br.Ensure(s);
                diff = Extend(br.Get(s), s);
            }
        } else {
            const int s = SlowSymbol(br, dc, &bad);
            diff = 0;
            if (s != 0) {
                br.Ensure(s);
                diff = Extend(br.Get(s), s);
            }
        }
        *pPred = static_cast<uint16_t>(*pPred + static_cast<uint32_t>(diff));
        out.Dc(*pPred);
    }
    for (int k = 1; k < 64;) {
        br.Ensure(BitReader::kNeed);
        const int32_t e = ac.fast[br.Peek(kFastBits)];
        int r, s;
        int32_t v;
        if ((e & 31) != 0) {
            br.Skip(e & 31);
            r = (e >> 8) & 15;
            v = e >> 16;
            s = (e >> 12) & 15;
            if (s != 0) {
                if (BitReader::kWordBits == 32) br.Ensure(s);
                v = Extend(br.Get(s), s);
            }
        } else {
            const int sym = SlowSymbol(br, ac, &bad);
            r = sym >> 4;
            s = sym & 15;
            v = 0;
            if (s != 0) {
                br.Ensure(s);
                v = Extend(br.Get(s), s);
            }
        }
        if (v != 0) {
            k += r;
            out.Ac(kNaturalOrder[k], v);
            ++k;
        } else {
            if (r != 15) break;
            k += 16;
        }
    }
    return !bad;
}

}  // namespace huff
}  // namespace kacodec

#endif  // KAIMAGE_SRC_CODEC_ENTROPY_KAHUFFMAN_H
