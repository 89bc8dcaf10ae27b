#include "codec/entropy/KaParallelScan.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/entropy/KaHuffman.h"
#include "KaLimits.h"
#include "KaMemory.h"
#include "codec/entropy/KaScanHeader.h"
#include "runtime/KaCodecCache.h"
#include "runtime/KaWorkers.h"

namespace kacodec {
namespace {

// Below this much entropy-coded data per range the split costs more than it
// gains; a caller may still ask for more ranges.
constexpr size_t kMinAutoChunkBytes = 32 * 1024;
constexpr int kMaxChunks = 64;
// Bit positions are kept in 32 bits.
constexpr size_t kMaxScanBytes = (size_t{1} << 29) - 2 * huff::kScanPadding;

class Budget {
public:
    explicit Budget(int64_t limit) : mLimit(limit) {}
    bool Take(int64_t n) {
        if (mUsed.fetch_add(n) + n > mLimit) {
            mUsed.fetch_sub(n);
            mExceeded.store(true, std::memory_order_relaxed);
            return false;
        }
        return true;
    }
    void Give(int64_t n) { mUsed.fetch_sub(n); }
    bool Exceeded() const { return mExceeded.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> mUsed{0};
    std::atomic<bool> mExceeded{false};
    const int64_t mLimit;
};

// A growable array of plain values; its growth is taken from the budget.
// Large arrays come from and go back to the codec cache, so a decode that
// follows another finds its memory already mapped.
template <typename T>
class Grow {
public:
    Grow() = default;
    Grow(const Grow&) = delete;
    Grow& operator=(const Grow&) = delete;
    ~Grow() { Release(); }

    bool Room(size_t extra, Budget* pBudget) {
        if (mSize + extra <= mCap) return true;
        size_t cap = mCap + mCap / 2;
        if (cap < mSize + extra) cap = mSize + extra;
        if (cap > SIZE_MAX / sizeof(T)) return false;
        if (mp == nullptr && cap * sizeof(T) >= kCachedBytes) {
            const kacache::Block spare = kacache::TakeFittingBlock(cap * sizeof(T));
            if (spare.pData != nullptr) {
                const size_t spareCap = spare.nCapacity / sizeof(T);
                if (!pBudget->Take(static_cast<int64_t>(spareCap * sizeof(T)))) {
                    kacache::GiveBlock(spare);
                    return false;
                }
                mp = reinterpret_cast<T*>(spare.pData);
                mCap = spareCap;
                mBytes = spare.nCapacity;
                return true;
            }
        }
        if (!pBudget->Take(static_cast<int64_t>((cap - mCap) * sizeof(T)))) return false;
        T* p = static_cast<T*>(std::realloc(mp, cap * sizeof(T)));
        if (p == nullptr) {
            pBudget->Give(static_cast<int64_t>((cap - mCap) * sizeof(T)));
            return false;
        }
        mp = p;
        mCap = cap;
        mBytes = cap * sizeof(T);
        return true;
    }
    void Release() {
        if (mBytes >= kCachedBytes) {
            kacache::GiveBlock(kacache::Block{reinterpret_cast<unsigned char*>(mp), mBytes});
        } else {
            std::free(mp);
        }
        mp = nullptr;
        mSize = mCap = mBytes = 0;
    }
    void Push(T v) { mp[mSize++] = v; }
    T* Data() { return mp; }
    const T* Data() const { return mp; }
    T& operator[](size_t i) { return mp[i]; }
    const T& operator[](size_t i) const { return mp[i]; }
    size_t Size() const { return mSize; }
    void Resize(size_t n) { mSize = n; }
    int64_t Bytes() const { return static_cast<int64_t>(mCap * sizeof(T)); }

private:
    static constexpr size_t kCachedBytes = size_t{256} << 10;
    T* mp = nullptr;
    size_t mSize = 0;
    size_t mCap = 0;
    size_t mBytes = 0;  // of the allocation, which a cached block may make more than mCap
};

struct NoOut {
    void Dc(uint16_t) {}
    void Ac(int, int32_t) {}
};

struct SparseOut {
    // Two bytes a coefficient: the natural index in the top six bits, the
    // value in the low ten; a value that does not fit has 0 there and its
    // own word after. A block starts with index 0 and the DC word.
    uint16_t* w;
    void Dc(uint16_t v) {
        w[0] = 0;
        w[1] = v;
        w += 2;
    }
    void Ac(int idx, int32_t v) {
        if (static_cast<uint32_t>(v + 512) < 1024u) {
            *w++ = static_cast<uint16_t>((idx << 10) | (v & 1023));
        } else {
            w[0] = static_cast<uint16_t>(idx << 10);
            w[1] = static_cast<uint16_t>(v);
            w += 2;
        }
    }
};
// Words a block may take at most.
constexpr size_t kBlockWords = 2 + 63 * 2;

struct DenseOut {
    JCOEF* blk;
    void Dc(uint16_t v) { blk[0] = static_cast<JCOEF>(static_cast<int16_t>(v)); }
    void Ac(int idx, int32_t v) { blk[idx] = static_cast<JCOEF>(v); }
};

}  // namespace

// One byte range of the scan and what its decode recorded.
struct ScanRange {
    size_t inStart = 0, inEnd = 0;  // stuffed bytes of the file
    size_t outCount = 0;            // unstuffed bytes, up to a marker
    size_t marker = SIZE_MAX;       // offset of the marker that ends the data, if in range
    bool fillInData = false;        // FF FF .. 00 before that marker
    size_t outStart = 0;
    // One record per MCU start reached: its bit position, its first
    // coefficient word (stored mode) and the DC predictors before it. The
    // last record is where the decode stopped.
    Grow<uint32_t> pos;
    Grow<uint32_t> coef;
    Grow<uint16_t> preds;
    Grow<uint16_t> entries;
    Grow<uint32_t> errors;  // records whose MCU held a bad code
    // Reading the caller's bytes: after each stuffed FF, its unstuffed
    // position and the stuffed bytes dropped so far in the range.
    Grow<uint32_t> skips;
    uint32_t sync = 0;      // first record in step with the true decode
    uint32_t end = 0;       // record where the next range takes over
    bool synced = false;
    bool failed = false;
    int64_t first = 0;      // global index of the MCU at record sync
    uint16_t off[kMaxScanComps] = {};
};

struct ScanShared {
    ScanHeader* pHdr = nullptr;
    uint8_t* pData = nullptr;  // unstuffed, then kScanPadding zeros
    size_t dataCap = 0;        // of pData's block, from the codec cache
    size_t dataLen = 0;
    ScanRange* pRanges = nullptr;
    int nRanges = 0;
    bool stored = false;
    uint32_t* pRowPos = nullptr;
    uint16_t* pRowPred = nullptr;
    // Reading the caller's bytes: the file, and each row's start in it
    // (byte offset * 8 + bit).
    const uint8_t* pFile = nullptr;
    uint64_t* pRowFilePos = nullptr;
    int64_t memory = 0;
    size_t scanEnd = 0;
    int64_t maxSync = 0;
    int64_t totalSync = 0;

    bool AllocData(size_t n) {
        pData = static_cast<uint8_t*>(KaTakeBuffer(n, &dataCap));
        return pData != nullptr;
    }
    void FreeData() {
        KaGiveBuffer(pData, dataCap);
        pData = nullptr;
        dataCap = 0;
    }

    ~ScanShared() {
        delete pHdr;
        FreeData();
        delete[] pRanges;
        std::free(pRowPos);
        std::free(pRowPred);
        std::free(pRowFilePos);
    }
};

namespace {

// Counts the unstuffed bytes of [inStart, inEnd) up to a marker. Cuts are
// placed after a byte that is not FF, so a fill run and what ends it never
// straddle two ranges.
void CountRange(const uint8_t* p, size_t n, ScanRange* r) {
    size_t i = r->inStart;
    size_t out = 0;
    while (i < r->inEnd) {
        const void* f = std::memchr(p + i, 0xFF, r->inEnd - i);
        if (f == nullptr) {
            out += r->inEnd - i;
            break;
        }
        const size_t j = static_cast<size_t>(static_cast<const uint8_t*>(f) - p);
        out += j - i;
        size_t k = j + 1;
        while (k < n && p[k] == 0xFF) ++k;
        if (k < n && p[k] == 0) {
            // Several FFs before the 00 make one data byte to libjpeg-turbo's
            // slow path, but a marker to its fast one, whose half-written
            // blocks the slow one then keeps: no output to match.
            if (k > j + 1) r->fillInData = true;
            ++out;
            i = k + 1;
            continue;
        }
        r->marker = j;
        break;
    }
    r->outCount = out;
}

bool UnstuffRange(const uint8_t* p, ScanRange& r, uint8_t* pOut, Budget* pBudget, bool bSkips) {
    size_t i = r.inStart;
    const size_t stop = r.marker != SIZE_MAX ? r.marker : r.inEnd;
    uint8_t* w = pOut + r.outStart;
    uint32_t dropped = 0;
    while (i < stop) {
        const void* f = std::memchr(p + i, 0xFF, stop - i);
        const size_t j = f ? static_cast<size_t>(static_cast<const uint8_t*>(f) - p) : stop;
        std::memcpy(w, p + i, j - i);
        w += j - i;
        if (j == stop) break;
        *w++ = 0xFF;
        i = j + 1;
        while (p[i] == 0xFF) ++i;
        ++i;  // the 00
        if (bSkips) {
            dropped += static_cast<uint32_t>(i - j - 1);
            if (!r.skips.Room(2, pBudget)) return false;
            r.skips.Push(static_cast<uint32_t>(w - pOut));
            r.skips.Push(dropped);
        }
    }
    return true;
}

// Where unstuffed byte u of the scan lies in the file.
size_t FileOffsetOf(const ScanRange& r, size_t u) {
    size_t lo = 0, hi = r.skips.Size() / 2;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (r.skips[2 * mid] <= u) lo = mid + 1; else hi = mid;
    }
    const size_t dropped = lo == 0 ? 0 : r.skips[2 * lo - 1];
    return r.inStart + (u - r.outStart) + dropped;
}

// Places the cuts of [from, to) for nChunks ranges; empty ranges merge.
int SplitRanges(const uint8_t* p, size_t n, size_t from, size_t to, int nChunks, ScanRange* pOut) {
    int count = 0;
    size_t prev = from;
    for (int i = 1; i <= nChunks; ++i) {
        size_t cut = i == nChunks ? to : from + static_cast<size_t>((static_cast<uint64_t>(to - from) * i) / nChunks);
        while (cut < to && p[cut - 1] == 0xFF) ++cut;
        if (i == nChunks) cut = n;
        if (cut <= prev) continue;
        pOut[count].inStart = prev;
        pOut[count].inEnd = cut;
        ++count;
        prev = cut;
    }
    return count;
}

struct Pass {
    const ScanHeader* h;
    const uint8_t* data;
    size_t dataLen;
    ScanRange* ranges;
    int nRanges;
    bool store;
    Budget* budget;
};

// Records the MCU start the reader is at; false when out of budget.
inline bool Record(const Pass& ps, ScanRange& r, uint32_t pos, const uint16_t* pred) {
    const int nc = ps.h->scanComps;
    if (!r.pos.Room(1, ps.budget) || !r.preds.Room(kMaxScanComps, ps.budget)) return false;
    r.pos.Push(pos);
    for (int c = 0; c < nc; ++c) r.preds.Push(pred[c]);
    if (ps.store) {
        if (!r.coef.Room(1, ps.budget)) return false;
        r.coef.Push(static_cast<uint32_t>(r.entries.Size()));
    }
    return true;
}

inline bool DecodeMcu(const Pass& ps, ScanRange& r, huff::BitReader& br, uint16_t* pred) {
    const ScanHeader& h = *ps.h;
    bool ok = true;
    if (ps.store) {
        SparseOut out{r.entries.Data() + r.entries.Size()};
        for (int b = 0; b < h.blocksInMcu; ++b) {
            ok &= huff::DecodeBlock(br, *h.dcOf[b], *h.acOf[b], &pred[h.blockComp[b]], out);
        }
        r.entries.Resize(static_cast<size_t>(out.w - r.entries.Data()));
    } else {
        NoOut out;
        for (int b = 0; b < h.blocksInMcu; ++b) {
            ok &= huff::DecodeBlock(br, *h.dcOf[b], *h.acOf[b], &pred[h.blockComp[b]], out);
        }
    }
    return ok;
}

// From the range's start, guessing an MCU starts there with predictors 0,
// to the first MCU start at or past the next range's start.
void DecodeRange(const Pass& ps, int i) {
    ScanRange& r = ps.ranges[i];
    const uint64_t limit =
        i + 1 < ps.nRanges ? static_cast<uint64_t>(ps.ranges[i + 1].outStart) * 8 : ps.dataLen * 8;
    const size_t bytes = r.outCount;
    const size_t mcuGuess = bytes / 32 + 16;
    const size_t blocks = static_cast<size_t>(ps.h->blocksInMcu);
    if (!r.pos.Room(mcuGuess, ps.budget) || !r.preds.Room(mcuGuess * kMaxScanComps, ps.budget) ||
        (ps.store && (!r.coef.Room(mcuGuess, ps.budget) ||
                      !r.entries.Room(bytes * 2 + kBlockWords * blocks, ps.budget)))) {
        r.failed = true;
        return;
    }
    huff::BitReader br;
    br.Start(ps.data, static_cast<uint64_t>(r.outStart) * 8);
    uint16_t pred[kMaxScanComps] = {};
    for (uint32_t idx = 0;; ++idx) {
        const uint64_t pos = br.Pos();
        if (!Record(ps, r, static_cast<uint32_t>(pos), pred) ||
            (ps.store && !r.entries.Room(kBlockWords * blocks, ps.budget))) {
            r.failed = true;
            return;
        }
        if (pos >= limit) break;
        if (!DecodeMcu(ps, r, br, pred)) {
            if (!r.errors.Room(1, ps.budget)) {
                r.failed = true;
                return;
            }
            r.errors.Push(idx);
        }
    }
}

// Goes on from range i's last record, on the true decode if range i is in
// step itself, until it meets an MCU start that range i + 1 recorded.
void FollowInto(const Pass& ps, int i) {
    ScanRange& r = ps.ranges[i];
    ScanRange& nx = ps.ranges[i + 1];
    if (r.failed || nx.failed) return;
    const int nc = ps.h->scanComps;
    const size_t blocks = static_cast<size_t>(ps.h->blocksInMcu);
    uint32_t idx = static_cast<uint32_t>(r.pos.Size() - 1);
    uint16_t pred[kMaxScanComps] = {};
    for (int c = 0; c < nc; ++c) pred[c] = r.preds[idx * nc + c];
    huff::BitReader br;
    br.Start(ps.data, r.pos[idx]);
    r.pos.Resize(idx);
    r.preds.Resize(idx * nc);
    if (ps.store) r.coef.Resize(idx);
    const size_t nxCount = nx.pos.Size();
    size_t q = 0;
    for (;; ++idx) {
        const uint32_t pos = static_cast<uint32_t>(br.Pos());
        if (!Record(ps, r, pos, pred) || (ps.store && !r.entries.Room(kBlockWords * blocks, ps.budget))) {
            r.failed = true;
            return;
        }
        while (q < nxCount && nx.pos[q] < pos) ++q;
        if (q == nxCount) {
            r.failed = true;  // never fell in step
            return;
        }
        if (nx.pos[q] == pos) {
            r.end = idx;
            nx.sync = static_cast<uint32_t>(q);
            nx.synced = true;
            return;
        }
        if (!DecodeMcu(ps, r, br, pred)) {
            r.failed = true;  // a bad code on the true decode
            return;
        }
    }
}

bool HasErrorIn(const ScanRange& r, uint32_t from, uint32_t to) {
    // errors are in increasing order
    size_t lo = 0, hi = r.errors.Size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (r.errors[mid] < from) lo = mid + 1; else hi = mid;
    }
    return lo < r.errors.Size() && r.errors[lo] < to;
}

// Ranges on more than one thread: as many as the largest default pool, at
// any thread count, so that each range's memory has the same size whatever
// the count and the next decode finds it in the codec cache.
constexpr int kAutoChunks = 8;

int ChooseChunks(const ScanOptions& o, size_t scanBytes) {
    int k = o.nChunks;
    if (k <= 0) {
        k = o.nThreads <= 1 ? 1 : o.nThreads < kAutoChunks ? kAutoChunks : o.nThreads;
        const size_t bySize = scanBytes / kMinAutoChunkBytes;
        if (static_cast<size_t>(k) > bySize) k = bySize < 1 ? 1 : static_cast<int>(bySize);
    }
    return k > kMaxChunks ? kMaxChunks : k;
}

ScanShared* RunPassWithin(const uint8_t* p, size_t n, const ScanOptions& o, bool store,
                          Budget& budget);

ScanShared* RunPass(const uint8_t* p, size_t n, const ScanOptions& o, bool store) {
    if (o.pOverBudget != nullptr) *o.pOverBudget = false;
    if (p == nullptr || n < 4) return nullptr;
    Budget budget(o.nBudget > 0 ? o.nBudget : KaGetLimits().nMemoryBudget);
    ScanShared* s = RunPassWithin(p, n, o, store, budget);
    if (s == nullptr && o.pOverBudget != nullptr) *o.pOverBudget = budget.Exceeded();
    return s;
}

ScanShared* RunPassWithin(const uint8_t* p, size_t n, const ScanOptions& o, bool store,
                          Budget& budget) {
    ScanShared* s = new (std::nothrow) ScanShared;
    if (s == nullptr) return nullptr;
    struct Guard {
        ScanShared* s;
        ~Guard() { delete s; }
    } guard{s};
    s->stored = store;
    if (!budget.Take(static_cast<int64_t>(sizeof(ScanHeader)))) return nullptr;
    s->pHdr = new (std::nothrow) ScanHeader;
    if (s->pHdr == nullptr || !ParseScanHeader(p, n, s->pHdr)) return nullptr;
    const ScanHeader& h = *s->pHdr;
    const int nc = h.scanComps;
    if (h.scanStart >= n || n - h.scanStart > kMaxScanBytes) return nullptr;

    const int nThreads = o.nThreads < 1 ? 1 : o.nThreads;
    int k = ChooseChunks(o, n - h.scanStart);
    s->pRanges = new (std::nothrow) ScanRange[kMaxChunks];
    if (s->pRanges == nullptr || !budget.Take(static_cast<int64_t>(sizeof(ScanRange)) * kMaxChunks)) {
        return nullptr;
    }
    ScanRange* ranges = s->pRanges;

    // Where the data ends and how much it unstuffs to, range by range; once
    // more over the scan alone when data after it took ranges of its own.
    int count = 0;
    int markerRange = -1;
    size_t to = n;
    for (int attempt = 0; attempt < 2; ++attempt) {
        count = SplitRanges(p, n, h.scanStart, to, k, ranges);
        for (int i = 0; i < count; ++i) {
            ranges[i].marker = SIZE_MAX;
            ranges[i].fillInData = false;
        }
        auto countFn = [&](int i) { CountRange(p, n, &ranges[i]); };
        ka::ParallelFor(count, nThreads, countFn);
        markerRange = -1;
        for (int i = 0; i < count && markerRange < 0; ++i) {
            if (ranges[i].marker != SIZE_MAX) markerRange = i;
        }
        if (markerRange < 0) return nullptr;  // cut off: no EOI
        if (markerRange == count - 1) break;
        to = ranges[markerRange].marker + 1;
    }
    for (int i = 0; i <= markerRange; ++i) {
        if (ranges[i].fillInData) return nullptr;
    }
    const size_t marker = ranges[markerRange].marker;
    {
        size_t m = marker;
        while (m < n && p[m] == 0xFF) ++m;
        if (m >= n || p[m] != 0xD9) return nullptr;  // a marker inside the scan, or another scan
    }
    s->scanEnd = marker;
    count = markerRange + 1;
    size_t total = 0;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (ranges[i].outCount == 0) continue;
        if (kept != i) {
            ranges[kept].inStart = ranges[i].inStart;
            ranges[kept].inEnd = ranges[i].inEnd;
            ranges[kept].outCount = ranges[i].outCount;
            ranges[kept].marker = ranges[i].marker;
        }
        ranges[kept].outStart = total;
        total += ranges[kept].outCount;
        ++kept;
    }
    count = kept;
    if (count == 0) return nullptr;
    s->nRanges = count;
    s->dataLen = total;
    if (!budget.Take(static_cast<int64_t>(total + huff::kScanPadding))) return nullptr;
    if (!s->AllocData(total + huff::kScanPadding)) return nullptr;
    std::memset(s->pData + total, 0, huff::kScanPadding);
    const bool readFile = !store && o.bReadCallerBytes;
    bool unstuffed = true;
    auto unstuffFn = [&](int i) {
        if (!UnstuffRange(p, ranges[i], s->pData, &budget, readFile)) ranges[i].failed = true;
    };
    ka::ParallelFor(count, nThreads, unstuffFn);
    for (int i = 0; i < count; ++i) unstuffed &= !ranges[i].failed;
    if (!unstuffed) return nullptr;

    const Pass ps{&h, s->pData, total, ranges, count, store, &budget};
    auto decodeFn = [&](int i) { DecodeRange(ps, i); };
    ka::ParallelFor(count, nThreads, decodeFn);
    for (int parity = 0; parity < 2; ++parity) {
        const int tasks = (count - 1 - parity + 1) / 2;
        auto followFn = [&](int t) { FollowInto(ps, 2 * t + parity); };
        if (tasks > 0) ka::ParallelFor(tasks, nThreads, followFn);
    }

    // The ranges in order: where each takes over, and its DC offsets.
    int64_t g = 0;
    for (int i = 0; i < count; ++i) {
        ScanRange& r = ranges[i];
        if (r.failed || (i > 0 && !r.synced)) return nullptr;
        r.first = g;
        int64_t len;
        if (i + 1 < count) {
            len = static_cast<int64_t>(r.end) - r.sync;
            if (len < 0 || g + len > h.totalMcus) return nullptr;
        } else {
            len = h.totalMcus - g;
            if (static_cast<uint64_t>(r.sync) + static_cast<uint64_t>(len) >= r.pos.Size()) return nullptr;
            const uint64_t endBit = r.pos[r.sync + static_cast<size_t>(len)];
            // Short data, or data past the last MCU: libjpeg-turbo warns.
            if (endBit > total * 8 || endBit + 8 <= total * 8) return nullptr;
        }
        if (HasErrorIn(r, r.sync, static_cast<uint32_t>(r.sync + len))) return nullptr;
        if (i > 0) {
            const ScanRange& pr = ranges[i - 1];
            for (int c = 0; c < nc; ++c) {
                r.off[c] = static_cast<uint16_t>(pr.preds[pr.end * nc + c] + pr.off[c] -
                                                 r.preds[r.sync * nc + c]);
            }
            const int64_t dist = static_cast<int64_t>(r.pos[r.sync]) - static_cast<int64_t>(r.outStart) * 8;
            s->totalSync += dist;
            if (dist > s->maxSync) s->maxSync = dist;
        }
        g += len;
    }

    if (store) {
        for (int i = 0; i < count; ++i) {
            ScanRange& r = ranges[i];
            if (!r.entries.Room(1, &budget)) return nullptr;
            r.entries.Push(0);  // ends the last block
            r.errors.Release();
            s->memory += r.pos.Bytes() + r.coef.Bytes() + r.preds.Bytes() + r.entries.Bytes();
        }
        s->FreeData();
    } else {
        const int rows = h.mcuRows;
        s->pRowPos = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * (rows + 1)));
        s->pRowPred = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * nc * (rows + 1)));
        if (s->pRowPos == nullptr || s->pRowPred == nullptr ||
            !budget.Take(static_cast<int64_t>((sizeof(uint32_t) + sizeof(uint16_t) * nc) * (rows + 1)))) {
            return nullptr;
        }
        int i = 0;
        for (int row = 0; row <= rows; ++row) {
            const int64_t mcu = row == rows ? h.totalMcus : static_cast<int64_t>(row) * h.mcusPerRow;
            while (i + 1 < count && mcu >= ranges[i + 1].first) ++i;
            const ScanRange& r = ranges[i];
            const size_t local = r.sync + static_cast<size_t>(mcu - r.first);
            s->pRowPos[row] = r.pos[local];
            for (int c = 0; c < nc; ++c) {
                s->pRowPred[row * nc + c] = static_cast<uint16_t>(r.preds[local * nc + c] + r.off[c]);
            }
        }
        if (readFile) {
            s->pRowFilePos = static_cast<uint64_t*>(std::malloc(sizeof(uint64_t) * (rows + 1)));
            if (s->pRowFilePos == nullptr || !budget.Take(static_cast<int64_t>(sizeof(uint64_t)) * (rows + 1))) {
                return nullptr;
            }
            int j = 0;
            for (int row = 0; row <= rows; ++row) {
                const size_t u = s->pRowPos[row] / 8;
                while (j + 1 < count && u >= ranges[j + 1].outStart) ++j;
                const size_t at = u >= total ? marker : FileOffsetOf(ranges[j], u);
                s->pRowFilePos[row] = static_cast<uint64_t>(at) * 8 + (s->pRowPos[row] & 7);
            }
            s->FreeData();
            std::free(s->pRowPos);
            s->pRowPos = nullptr;
            s->pFile = p;
        }
        for (int j = 0; j < count; ++j) {
            ranges[j].pos.Release();
            ranges[j].preds.Release();
            ranges[j].errors.Release();
            ranges[j].skips.Release();
        }
        s->memory = (readFile ? static_cast<int64_t>(sizeof(uint64_t) * (rows + 1))
                              : static_cast<int64_t>(total + huff::kScanPadding + sizeof(uint32_t) * (rows + 1))) +
                    static_cast<int64_t>(sizeof(uint16_t) * nc * (rows + 1));
    }
    s->memory += static_cast<int64_t>(sizeof(ScanHeader) + sizeof(ScanRange) * kMaxChunks);
    guard.s = nullptr;
    return s;
}

}  // namespace

bool ProbeScan(const uint8_t* pJpeg, size_t nLen, ScanProbe* pOut) {
    if (pJpeg == nullptr || pOut == nullptr) return false;
    std::unique_ptr<ScanHeader> h(new (std::nothrow) ScanHeader);
    if (!h || !ParseScanHeader(pJpeg, nLen, h.get()) || h->scanStart >= nLen) return false;
    pOut->width = h->width;
    pOut->height = h->height;
    pOut->mcuRows = h->mcuRows;
    pOut->mcusPerRow = h->mcusPerRow;
    pOut->blocksInMcu = h->blocksInMcu;
    pOut->scanStart = h->scanStart;
    return true;
}

// --- sources -------------------------------------------------------------------

namespace {
// Unstuffed bytes a source's window holds, and how few may be left before
// an MCU before it is filled again (an MCU takes at most 2,480).
constexpr size_t kWindowBytes = 16384;
constexpr size_t kWindowLow = 2560;
}  // namespace

ScanMcuSource::~ScanMcuSource() { std::free(mpWindow); }

// Keeps the bytes from the reader's next byte on, and unstuffs more of the
// file after them. The data up to the scan's end passed the pass, so every
// FF in it is a stuffed one.
void ScanMcuSource::FillWindow() {
    const size_t keep = mWindowFill - static_cast<size_t>(mpNext - mpWindow);
    std::memmove(mpWindow, mpNext, keep);
    mpNext = mpWindow;
    mWindowFill = keep;
    const uint8_t* p = mpScan->pFile;
    const size_t end = mpScan->scanEnd;
    size_t i = mFilePos;
    while (mWindowFill < kWindowBytes && i < end) {
        const size_t room = kWindowBytes - mWindowFill;
        const size_t span = end - i < room ? end - i : room;
        const void* f = std::memchr(p + i, 0xFF, span);
        const size_t run = f ? static_cast<size_t>(static_cast<const uint8_t*>(f) - (p + i)) : span;
        std::memcpy(mpWindow + mWindowFill, p + i, run);
        mWindowFill += run;
        i += run;
        if (f != nullptr) {
            mpWindow[mWindowFill++] = 0xFF;
            ++i;
            while (p[i] == 0xFF) ++i;
            ++i;  // the 00
        }
    }
    mFilePos = i;
    std::memset(mpWindow + mWindowFill, 0, huff::kScanPadding);
}

bool ScanMcuSource::NextMcu(JBLOCKROW* pBlocks) {
    if (mMcu >= mpScan->pHdr->totalMcus) return false;
    return mStored ? NextStored(pBlocks) : NextDecoded(pBlocks);
}

bool ScanMcuSource::NextStored(JBLOCKROW* pBlocks) {
    const ScanShared& s = *mpScan;
    while (mRange + 1 < s.nRanges && mMcu >= s.pRanges[mRange + 1].first) {
        ++mRange;
        const ScanRange& r = s.pRanges[mRange];
        mEntry = r.coef[r.sync];
    }
    const ScanRange& r = s.pRanges[mRange];
    const ScanHeader& h = *s.pHdr;
    if (pBlocks == nullptr) {
        mEntry = r.coef[r.sync + static_cast<size_t>(mMcu - r.first) + 1];
    } else {
        const uint16_t* e = r.entries.Data() + mEntry;
        for (int b = 0; b < h.blocksInMcu; ++b) {
            JCOEF* blk = pBlocks[b][0];
            blk[0] = static_cast<JCOEF>(static_cast<int16_t>(static_cast<uint16_t>(e[1] + r.off[h.blockComp[b]])));
            e += 2;
            for (uint32_t x = *e; (x >> 10) != 0; x = *++e) {
                const uint32_t v = x & 1023;
                if (v != 0) {
                    blk[x >> 10] = static_cast<JCOEF>(static_cast<int32_t>(v ^ 512) - 512);
                } else {
                    blk[x >> 10] = static_cast<JCOEF>(static_cast<int16_t>(*++e));
                }
            }
        }
        mEntry = static_cast<uint32_t>(e - r.entries.Data());
    }
    ++mMcu;
    return true;
}

bool ScanMcuSource::NextDecoded(JBLOCKROW* pBlocks) {
    const ScanShared& s = *mpScan;
    const ScanHeader& h = *s.pHdr;
    if (mpWindow != nullptr && mWindowFill - static_cast<size_t>(mpNext - mpWindow) < kWindowLow &&
        mFilePos < s.scanEnd) {
        FillWindow();
    }
    huff::BitReader br;
    br.Restore(mpWindow != nullptr ? mpWindow : s.pData, mpNext, mBits, mBitCount);
    bool ok = true;
    if (pBlocks == nullptr) {
        NoOut out;
        for (int b = 0; b < h.blocksInMcu; ++b) {
            ok &= huff::DecodeBlock(br, *h.dcOf[b], *h.acOf[b], &mPred[h.blockComp[b]], out);
        }
    } else {
        for (int b = 0; b < h.blocksInMcu; ++b) {
            DenseOut out{pBlocks[b][0]};
            ok &= huff::DecodeBlock(br, *h.dcOf[b], *h.acOf[b], &mPred[h.blockComp[b]], out);
        }
    }
    mpNext = br.Next();
    mBits = br.Buf();
    mBitCount = br.Count();
    ++mMcu;
    return ok;
}

// --- ParallelScan ------------------------------------------------------------------

std::unique_ptr<ParallelScan> ParallelScan::Decode(const uint8_t* pJpeg, size_t nLen,
                                                   const ScanOptions& options) {
    std::unique_ptr<ParallelScan> out(new (std::nothrow) ParallelScan);
    if (!out) return nullptr;
    out->mpScan = RunPass(pJpeg, nLen, options, true);
    if (out->mpScan == nullptr) return nullptr;
    return out;
}

ParallelScan::~ParallelScan() { delete mpScan; }
int ParallelScan::McuRows() const { return mpScan->pHdr->mcuRows; }
int ParallelScan::McusPerRow() const { return mpScan->pHdr->mcusPerRow; }
int ParallelScan::BlocksInMcu() const { return mpScan->pHdr->blocksInMcu; }
int ParallelScan::ChunksUsed() const { return mpScan->nRanges; }
int64_t ParallelScan::MemoryBytes() const { return mpScan->memory; }
int64_t ParallelScan::MaxSyncBits() const { return mpScan->maxSync; }
int64_t ParallelScan::TotalSyncBits() const { return mpScan->totalSync; }
size_t ParallelScan::ScanEnd() const { return mpScan->scanEnd; }

std::unique_ptr<ScanMcuSource> ParallelScan::SourceAt(int nMcuRow) const {
    const ScanShared& s = *mpScan;
    if (nMcuRow < 0 || nMcuRow >= s.pHdr->mcuRows) return nullptr;
    std::unique_ptr<ScanMcuSource> src(new (std::nothrow) ScanMcuSource);
    if (!src) return nullptr;
    src->mpScan = &s;
    src->mStored = true;
    src->mMcu = static_cast<int64_t>(nMcuRow) * s.pHdr->mcusPerRow;
    int i = 0;
    while (i + 1 < s.nRanges && src->mMcu >= s.pRanges[i + 1].first) ++i;
    const ScanRange& r = s.pRanges[i];
    src->mRange = i;
    src->mEntry = r.coef[r.sync + static_cast<size_t>(src->mMcu - r.first)];
    return src;
}

// --- ScanIndex ---------------------------------------------------------------------

std::unique_ptr<ScanIndex> ScanIndex::Build(const uint8_t* pJpeg, size_t nLen,
                                            const ScanOptions& options) {
    std::unique_ptr<ScanIndex> out(new (std::nothrow) ScanIndex);
    if (!out) return nullptr;
    out->mpScan = RunPass(pJpeg, nLen, options, false);
    if (out->mpScan == nullptr) return nullptr;
    return out;
}

ScanIndex::~ScanIndex() { delete mpScan; }
int ScanIndex::McuRows() const { return mpScan->pHdr->mcuRows; }
int ScanIndex::McusPerRow() const { return mpScan->pHdr->mcusPerRow; }
int ScanIndex::BlocksInMcu() const { return mpScan->pHdr->blocksInMcu; }
int ScanIndex::ChunksUsed() const { return mpScan->nRanges; }
int64_t ScanIndex::MemoryBytes() const { return mpScan->memory; }
size_t ScanIndex::ScanEnd() const { return mpScan->scanEnd; }

std::unique_ptr<ScanMcuSource> ScanIndex::SourceAt(int nMcuRow) const {
    const ScanShared& s = *mpScan;
    if (nMcuRow < 0 || nMcuRow >= s.pHdr->mcuRows) return nullptr;
    std::unique_ptr<ScanMcuSource> src(new (std::nothrow) ScanMcuSource);
    if (!src) return nullptr;
    src->mpScan = &s;
    src->mStored = false;
    src->mMcu = static_cast<int64_t>(nMcuRow) * s.pHdr->mcusPerRow;
    huff::BitReader br;
    if (s.pFile != nullptr) {
        src->mpWindow = static_cast<uint8_t*>(std::malloc(kWindowBytes + huff::kScanPadding));
        if (src->mpWindow == nullptr) return nullptr;
        src->mFilePos = static_cast<size_t>(s.pRowFilePos[nMcuRow] / 8);
        src->mpNext = src->mpWindow;
        src->mWindowFill = 0;
        src->FillWindow();
        br.Start(src->mpWindow, s.pRowFilePos[nMcuRow] & 7);
    } else {
        br.Start(s.pData, s.pRowPos[nMcuRow]);
    }
    src->mpNext = br.Next();
    src->mBits = br.Buf();
    src->mBitCount = br.Count();
    const int nc = s.pHdr->scanComps;
    for (int c = 0; c < nc; ++c) src->mPred[c] = s.pRowPred[nMcuRow * nc + c];
    return src;
}

}  // namespace kacodec
