/*
 * Keeps idle codec handles and byte blocks in one fixed table behind a mutex. The give functions
 * bring a handle back to a neutral state, wrap it in an Entry with a byte count and pass it to
 * Cache::Give; the take functions lift it out again or, for handles, make a new one. Take and Give
 * both expire old entries first, and whatever they drop is copied to a local array and destroyed
 * once the lock is released. The table holds no record of what is on loan, so a taken handle must
 * be given back exactly once.
 */
#include "runtime/KaCodecCache.h"

#include <setjmp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>

#include "KaLimits.h"
#include "KaMemory.h"

namespace kacache {
namespace {

enum Kind : int { kFree = 0, kTj, kDecompressor, kCompressor, kBlock };

// A plain copyable record without a destructor: copying it does not copy what p owns, so just one
// holder may pass it to Destroy.
struct Entry {
    Kind kind = kFree;
    void* p = nullptr;
    size_t nBytes = 0;     // what it counts
    size_t nCapacity = 0;  // blocks
    int nUses = 0;         // decompressors
    int64_t nLastMs = 0;
};

// libjpeg objects live in a box with an error manager of the cache's own, so
// that making one can fail without a caller's error manager, and so that the
// use count travels with it. The object is the box's first member.
struct DecompressorBox {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jmp_buf jump;
    // Kept outside cinfo because jpeg_create_decompress clears that struct, and it must survive
    // while the object is on loan.
    int nUses;
};
struct CompressorBox {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    jmp_buf jump;
};

// libjpeg passes only cinfo, so the box is found by stepping back from its err member. This works
// only while cinfo->err points into the box and the Take function that called setjmp is still
// running.
template <typename Box>
void FailCreate(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<Box*>(reinterpret_cast<char*>(cinfo->err) - offsetof(Box, err))->jump,
            1);
}
void Silent(j_common_ptr) {}

// A steady clock, so a change of the wall time neither expires entries early nor keeps them
// longer.
int64_t RealClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Destroy(const Entry& e) {
    switch (e.kind) {
        case kTj: tjDestroy(e.p); break;
        case kDecompressor: {
            DecompressorBox* box = static_cast<DecompressorBox*>(e.p);
            jpeg_destroy_decompress(&box->cinfo);
            delete box;
            break;
        }
        case kCompressor: {
            CompressorBox* box = static_cast<CompressorBox*>(e.p);
            jpeg_destroy_compress(&box->cinfo);
            delete box;
            break;
        }
        case kBlock: std::free(e.p); break;
        case kFree: break;
    }
}

// Entries are freed outside the lock: destroying codec state is the slow part.
class Cache {
public:
    // Takes the entry of this kind that fits best (blocks: the smallest of
    // at least nAtLeast bytes, the largest for 0; handles: the newest).
    bool Take(Kind kind, size_t nAtLeast, Entry* pOut) {
        Entry expired[kMaxEntries];
        int nExpired = 0;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Expiry runs before the search, so an entry past its idle time is freed rather than
            // handed out.
            nExpired = ExpireLocked(expired);
            int best = -1;
            for (int i = 0; i < kMaxEntries; ++i) {
                const Entry& e = mEntries[i];
                if (e.kind != kind) continue;
                if (kind == kBlock) {
                    if (e.nCapacity < nAtLeast) continue;
                    // With spares of 900, 1500 and 4000 bytes, a request for 1000 picks 1500 and a
                    // request for 0 picks 4000.
                    const bool better =
                        best < 0 || (nAtLeast == 0 ? e.nCapacity > mEntries[best].nCapacity
                                                   : e.nCapacity < mEntries[best].nCapacity);
                    if (better) best = i;
                } else if (best < 0 || e.nLastMs >= mEntries[best].nLastMs) {
                    // On equal stamps the later slot wins. Taking the newest leaves the others to
                    // age until they expire.
                    best = i;
                }
            }
            if (best >= 0) {
                *pOut = mEntries[best];
                // mBytes and mCount must change together with the slot, since the bounds are
                // judged by them alone.
                mBytes -= mEntries[best].nBytes;
                mEntries[best] = Entry();
                --mCount;
                found = true;
                ++mHits;
            } else {
                ++mMisses;
            }
        }
        for (int i = 0; i < nExpired; ++i) Destroy(expired[i]);
        return found;
    }

    // Keeps e unless it alone passes the bounds; makes room by freeing the
    // entries unused longest.
    void Give(Entry e) {
        // Room for a full table plus e itself, which is the most one call can drop.
        Entry dropped[kMaxEntries + 1];
        int nDropped = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            nDropped = ExpireLocked(dropped);
            const size_t bound = ByteBound();
            if (e.nBytes > bound) {
                // The cache owns e even when it refuses it, so e is destroyed with the rest below.
                dropped[nDropped++] = e;
            } else {
                e.nLastMs = mClock();
                // This ends because e fits the bound by itself: at the latest, an emptied table
                // has mBytes at 0.
                while (mCount >= kMaxEntries || mBytes + e.nBytes > bound) {
                    dropped[nDropped++] = RemoveOldestLocked();
                }
                // The loop above left mCount below kMaxEntries, so a free slot exists.
                for (Entry& slot : mEntries) {
                    if (slot.kind != kFree) continue;
                    slot = e;
                    ++mCount;
                    mBytes += e.nBytes;
                    break;
                }
            }
        }
        for (int i = 0; i < nDropped; ++i) Destroy(dropped[i]);
    }

    // Handles and blocks on loan are not in the table and stay valid. The hit and miss counts are
    // kept.
    void TrimAll() {
        Entry all[kMaxEntries];
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (Entry& e : mEntries) {
                if (e.kind == kFree) continue;
                all[n++] = e;
                e = Entry();
            }
            mCount = 0;
            mBytes = 0;
        }
        for (int i = 0; i < n; ++i) Destroy(all[i]);
    }

    // One lock covers the four values, so they belong to the same moment. Nothing is expired here,
    // so idle entries still count.
    Stats Get() {
        std::lock_guard<std::mutex> lock(mMutex);
        Stats s;
        s.nEntries = mCount;
        s.nBytes = mBytes;
        s.nHits = mHits;
        s.nMisses = mMisses;
        return s;
    }

    // Stored stamps are not converted: entries already kept are aged by the new clock's readings.
    void SetClock(Clock clock) {
        std::lock_guard<std::mutex> lock(mMutex);
        mClock = clock != nullptr ? clock : &RealClock;
    }

private:
    // Moves the entries idle for kIdleMs, and those past a lowered byte
    // bound, into out; returns how many.
    int ExpireLocked(Entry* out) {
        // The caller holds mMutex and provides room for kMaxEntries entries in out.
        int n = 0;
        const int64_t now = mClock();
        for (Entry& e : mEntries) {
            // An entry stamped 3000 is still kept at 4999 (1999 ms idle) and goes at 5000.
            if (e.kind == kFree || now - e.nLastMs < kIdleMs) continue;
            out[n++] = e;
            mBytes -= e.nBytes;
            --mCount;
            e = Entry();
        }
        const size_t bound = ByteBound();
        while (mBytes > bound) out[n++] = RemoveOldestLocked();
        return n;
    }

    // The caller holds mMutex and makes sure the table is not empty, or oldest would stay -1 and
    // index outside it. Bytes above the bound, or a full count, prove that.
    Entry RemoveOldestLocked() {
        int oldest = -1;
        for (int i = 0; i < kMaxEntries; ++i) {
            if (mEntries[i].kind == kFree) continue;
            if (oldest < 0 || mEntries[i].nLastMs < mEntries[oldest].nLastMs) oldest = i;
        }
        const Entry e = mEntries[oldest];
        mEntries[oldest] = Entry();
        mBytes -= e.nBytes;
        --mCount;
        return e;
    }

    // Guards all the members below.
    std::mutex mMutex;
    Entry mEntries[kMaxEntries];
    int mCount = 0;
    size_t mBytes = 0;
    int64_t mHits = 0;
    int64_t mMisses = 0;
    Clock mClock = &RealClock;
};

// Never destroyed: library code on other threads may still give back while
// the process exits.
Cache& TheCache() {
    // Placement new into static storage means no destructor is registered for exit, and the static
    // pointer makes the first construction happen once even with several threads.
    alignas(Cache) static unsigned char storage[sizeof(Cache)];
    static Cache* pCache = new (storage) Cache;
    return *pCache;
}

// The casts hold only for objects made by the take functions here, where cinfo is the start of a
// box.
DecompressorBox* BoxOf(j_decompress_ptr cinfo) { return reinterpret_cast<DecompressorBox*>(cinfo); }
CompressorBox* BoxOf(j_compress_ptr cinfo) { return reinterpret_cast<CompressorBox*>(cinfo); }

}  // namespace

// A budget of 120 MiB gives 10 MiB; from 384 MiB upwards the result stays at 32 MiB. The budget is
// read afresh on each call, so a changed limit takes effect at the next take or give.
size_t ByteBound() {
    const int64_t share = KaGetLimits().nMemoryBudget / 12;
    return static_cast<size_t>(std::min<int64_t>(share, static_cast<int64_t>(kMaxBytes)));
}

tjhandle TakeTjCompressor() {
    Entry e;
    if (TheCache().Take(kTj, 0, &e)) return e.p;
    return tjInitCompress();
}

// Takes ownership in either case: the caller must not touch tj afterwards.
void GiveTjCompressor(tjhandle tj, bool bReusable) {
    if (tj == nullptr) return;
    if (!bReusable) {
        tjDestroy(tj);
        return;
    }
    Entry e;
    e.kind = kTj;
    e.p = tj;
    e.nBytes = kTjCompressorBytes;
    TheCache().Give(e);
}

j_decompress_ptr TakeDecompressor() {
    Entry e;
    if (TheCache().Take(kDecompressor, 0, &e)) return &static_cast<DecompressorBox*>(e.p)->cinfo;
    DecompressorBox* box = new (std::nothrow) DecompressorBox;
    if (box == nullptr) return nullptr;
    box->nUses = 0;
    // The error manager must be in place before the create call, which can already report errors
    // through it.
    box->cinfo.err = jpeg_std_error(&box->err);
    box->err.error_exit = &FailCreate<DecompressorBox>;
    box->err.output_message = &Silent;
    // error_exit must not return, so a failed create lands here. box is not changed after setjmp,
    // so its value is still good, and destroying a half-made object is allowed because libjpeg
    // clears its memory manager pointer first.
    if (setjmp(box->jump)) {
        jpeg_destroy_decompress(&box->cinfo);
        delete box;
        return nullptr;
    }
    jpeg_create_decompress(&box->cinfo);
    return &box->cinfo;
}

void GiveDecompressor(j_decompress_ptr cinfo, bool bReusable) {
    if (cinfo == nullptr) return;
    DecompressorBox* box = BoxOf(cinfo);
    // The caller's error manager, source and client data may be gone before the next take, so no
    // pointer to them is kept.
    cinfo->err = &box->err;
    cinfo->src = nullptr;
    cinfo->client_data = nullptr;
    // nUses rises only for reusable objects, and the sixteenth such give destroys the object
    // instead of keeping it.
    if (!bReusable || ++box->nUses >= kMaxDecompressorUses) {
        Entry e;
        e.kind = kDecompressor;
        e.p = box;
        Destroy(e);
        return;
    }
    // Frees the per-image memory and returns the object to its start state, even when a decode was
    // broken off midway.
    jpeg_abort_decompress(cinfo);
    // libjpeg keeps tables for streams that leave them out; a reused object
    // must read the next file as a fresh one would. The tables stay in the
    // object's permanent pool until it is destroyed (kMaxDecompressorUses).
    for (int i = 0; i < NUM_QUANT_TBLS; ++i) cinfo->quant_tbl_ptrs[i] = nullptr;
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
        cinfo->dc_huff_tbl_ptrs[i] = nullptr;
        cinfo->ac_huff_tbl_ptrs[i] = nullptr;
    }
    // Default marker processors: APP0 and APP14 read, the rest skipped.
    jpeg_save_markers(cinfo, JPEG_COM, 0);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(cinfo, JPEG_APP0 + m, 0);
    Entry e;
    e.kind = kDecompressor;
    e.p = box;
    // The count grows with the tables left in the permanent pool: 6 KiB after the first use, 34
    // KiB after the fifteenth.
    e.nBytes = kJpegDecompressorBytes + kJpegTablesBytes * static_cast<size_t>(box->nUses);
    TheCache().Give(e);
}

j_compress_ptr TakeCompressor() {
    Entry e;
    if (TheCache().Take(kCompressor, 0, &e)) return &static_cast<CompressorBox*>(e.p)->cinfo;
    CompressorBox* box = new (std::nothrow) CompressorBox;
    if (box == nullptr) return nullptr;
    box->cinfo.err = jpeg_std_error(&box->err);
    box->err.error_exit = &FailCreate<CompressorBox>;
    box->err.output_message = &Silent;
    if (setjmp(box->jump)) {
        jpeg_destroy_compress(&box->cinfo);
        delete box;
        return nullptr;
    }
    // Runs under the setjmp above, as in TakeDecompressor.
    jpeg_create_compress(&box->cinfo);
    return &box->cinfo;
}

void GiveCompressor(j_compress_ptr cinfo, bool bReusable) {
    if (cinfo == nullptr) return;
    CompressorBox* box = BoxOf(cinfo);
    cinfo->err = &box->err;
    cinfo->dest = nullptr;
    cinfo->client_data = nullptr;
    Entry e;
    e.p = box;
    // jpeg_set_defaults keeps Huffman tables it finds: optimised ones would
    // reach the next encode.
    if (!bReusable || cinfo->optimize_coding || cinfo->progressive_mode) {
        e.kind = kCompressor;
        Destroy(e);
        return;
    }
    // Needed before reuse, because an encode stopped halfway would leave the object in a state
    // that refuses a new start.
    jpeg_abort_compress(cinfo);
    e.kind = kCompressor;
    e.nBytes = kJpegCompressorBytes;
    TheCache().Give(e);
}

// The bytes are not cleared: they hold whatever the previous user wrote.
Block TakeBlock(size_t nAtLeast) {
    Entry e;
    if (!TheCache().Take(kBlock, nAtLeast, &e)) return Block();
    Block b;
    b.pData = static_cast<unsigned char*>(e.p);
    b.nCapacity = e.nCapacity;
    return b;
}

void GiveBlock(Block block) {
    if (block.pData == nullptr) return;
    // ByteBound never exceeds this limit, so Give would drop such a block too; freeing it here
    // saves the lock.
    if (block.nCapacity > kMaxBufferBytes) {
        std::free(block.pData);
        return;
    }
    Entry e;
    e.kind = kBlock;
    e.p = block.pData;
    e.nCapacity = block.nCapacity;
    e.nBytes = block.nCapacity;
    TheCache().Give(e);
}

Block TakeFittingBlock(size_t nAtLeast) {
    const Block spare = TakeBlock(nAtLeast);
    // For 1000 bytes a spare of 2000 is returned and one of 3000 goes back. Halving the capacity
    // avoids the overflow that doubling nAtLeast could cause. An empty block has capacity 0 and
    // passes through.
    if (spare.nCapacity / 2 > nAtLeast) {
        GiveBlock(spare);
        return Block();
    }
    return spare;
}

Stats GetStats() { return TheCache().Get(); }
void Trim() { TheCache().TrimAll(); }
void SetClockForTest(Clock clock) { TheCache().SetClock(clock); }

}  // namespace kacache

// The caller gets the real capacity, which can exceed the request: asking for 1000 may yield a
// spare of 1500. If malloc fails, the result is null and the capacity 0.
void* KaTakeBuffer(size_t nBytes, size_t* pnCapacity) {
    if (pnCapacity == nullptr || nBytes == 0) return nullptr;
    kacache::Block b = kacache::TakeFittingBlock(nBytes);
    if (b.pData == nullptr) {
        b.pData = static_cast<unsigned char*>(std::malloc(nBytes));
        b.nCapacity = b.pData != nullptr ? nBytes : 0;
    }
    *pnCapacity = b.nCapacity;
    return b.pData;
}

// nCapacity must be the value KaTakeBuffer reported, since later takes rely on it unchecked.
void KaGiveBuffer(void* pBuffer, size_t nCapacity) {
    kacache::GiveBlock(kacache::Block{static_cast<unsigned char*>(pBuffer), nCapacity});
}

void KaTrimMemory() { kacache::Trim(); }
