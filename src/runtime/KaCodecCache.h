// One library-wide cache of reusable codec state: TurboJPEG compressors,
// libjpeg decompress and compress objects, and spare output buffers. Objects
// the app owns (encoders, transformers, headers) keep none of these between
// calls, so an object the app forgets to close costs only itself; the cost
// of making codec state afresh for every call is paid only once in a while.
//
// Bounds: at most kMaxEntries entries and min(kMaxBytes, budget / 12) bytes
// (KaLimits.h), buffers of at most kMaxBufferBytes. An entry not taken for
// kIdleMs is freed by the next take or give of any kind: nothing runs in the
// background. A handle is counted at a nominal size (what libjpeg keeps of
// it between images), a buffer at its capacity.
//
// Use, for any code of the library:
//
//   kacache::Lease<j_decompress_ptr> cinfo;     // cached, or made now
//   if (!cinfo) return KA_OUT_OF_MEMORY;
//   cinfo->err = jpeg_std_error(&myErr);        // set err and src on every use
//   ... decode ...
//   // cinfo goes back when the lease ends; after a libjpeg error (longjmp)
//   // call cinfo.Discard() instead: it is destroyed.
//
//   kacache::Lease<tjhandle> tj;                // a TurboJPEG compressor
//   tjCompress2(tj.get(), ..., &out /* null or TJFLAG_NOREALLOC */, ...);
//   // a progressive or otherwise optimised encode leaves its Huffman tables
//   // in the handle: tj.Discard() after one.
//
//   kacache::Block b = kacache::TakeBlock(n);   // a spare of >= n bytes, or {}
//   ... b.pData may be malloc'd/realloc'd by the caller ...
//   kacache::GiveBlock(b);                      // kept if within bounds, else freed
//
// What a lease's user may rely on: a decompressor comes with no tables
// (quantisation and Huffman tables of earlier images are dropped when it is
// given back, so nothing one image leaves behind reaches the next) and the
// default marker processors; a compressor was only ever used for baseline
// encodes without optimised tables. Anything else the user changes (the
// memory manager's limits, client_data) it sets back before giving back.
#ifndef KAIMAGE_SRC_KACODECCACHE_H
#define KAIMAGE_SRC_KACODECCACHE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>
#include <turbojpeg.h>

namespace kacache {

constexpr int kMaxEntries = 32;
// Enough to keep the parallel decode's working memory of a 12 MP photo
// (15 MB at 4:2:0 q90, 23 MB at 4:4:4 q95) and a copy of its input: a decode
// that follows then finds them mapped, not faulted in anew.
constexpr size_t kMaxBytes = size_t{32} << 20;
constexpr size_t kMaxBufferBytes = kMaxBytes;
constexpr int64_t kIdleMs = 2000;
// A decompressor's tables are allocated anew for each image it reads; after
// this many images it is destroyed rather than kept.
constexpr int kMaxDecompressorUses = 16;

// Nominal sizes of handles, measured with mallinfo after a use (libjpeg-turbo 2.1).
constexpr size_t kTjCompressorBytes = 24 << 10;
constexpr size_t kJpegDecompressorBytes = 4 << 10;
constexpr size_t kJpegTablesBytes = 2 << 10;  // per image read, until destroyed
constexpr size_t kJpegCompressorBytes = 4 << 10;

// Raw handles; prefer Lease.
tjhandle TakeTjCompressor();
void GiveTjCompressor(tjhandle tj, bool bReusable);
j_decompress_ptr TakeDecompressor();
void GiveDecompressor(j_decompress_ptr cinfo, bool bReusable);
j_compress_ptr TakeCompressor();
void GiveCompressor(j_compress_ptr cinfo, bool bReusable);

// A malloc'd block of bytes.
struct Block {
    unsigned char* pData = nullptr;
    size_t nCapacity = 0;
};
// The smallest spare of at least nAtLeast bytes (with nAtLeast 0, the
// largest spare), or an empty block when none fits.
Block TakeBlock(size_t nAtLeast);
// A spare of at least nAtLeast bytes and at most twice that (for a caller
// that counts the block whole against a budget, or holds it long), or an
// empty block.
Block TakeFittingBlock(size_t nAtLeast);
// Keeps the block for a later take, or frees it when it would pass the
// bounds. Empty blocks are fine.
void GiveBlock(Block block);

template <typename T>
struct Traits;
template <>
struct Traits<tjhandle> {
    static tjhandle Take() { return TakeTjCompressor(); }
    static void Give(tjhandle h, bool bReusable) { GiveTjCompressor(h, bReusable); }
};
template <>
struct Traits<j_decompress_ptr> {
    static j_decompress_ptr Take() { return TakeDecompressor(); }
    static void Give(j_decompress_ptr h, bool bReusable) { GiveDecompressor(h, bReusable); }
};
template <>
struct Traits<j_compress_ptr> {
    static j_compress_ptr Take() { return TakeCompressor(); }
    static void Give(j_compress_ptr h, bool bReusable) { GiveCompressor(h, bReusable); }
};

// A handle taken from the cache for one scope; given back at its end.
template <typename T>
class Lease {
public:
    Lease() : mHandle(Traits<T>::Take()) {}
    ~Lease() {
        if (mHandle != nullptr) Traits<T>::Give(mHandle, mReusable);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    explicit operator bool() const { return mHandle != nullptr; }
    T get() const { return mHandle; }
    T operator->() const { return mHandle; }
    // The handle is destroyed at the end of the lease instead of kept.
    void Discard() { mReusable = false; }

private:
    T mHandle;
    bool mReusable = true;
};

// For tests and benchmarks.
struct Stats {
    int nEntries = 0;
    size_t nBytes = 0;
    int64_t nHits = 0;    // takes served from the cache
    int64_t nMisses = 0;  // takes that made new state (or found no block)
};
Stats GetStats();
// The byte bound in force now: min(kMaxBytes, budget / 12).
size_t ByteBound();
// Frees every entry.
void Trim();
// Milliseconds of a steady clock; tests replace it to age entries.
using Clock = int64_t (*)();
void SetClockForTest(Clock clock);  // null restores the real one

}  // namespace kacache

#endif  // KAIMAGE_SRC_KACODECCACHE_H
