// Baseline JPEG encoding in horizontal strips on the worker pool. Each strip
// is compressed by its own libjpeg session as if it were an image of its own
// (same tables, same settings); strips start on rows that are multiples of
// the MCU height, so the downsampler pairs the same rows and only the image's
// own bottom edge is padded: every strip's quantised coefficients are those
// of a single TurboJPEG encode at the same settings (its DCT method, its
// sampling factors, its NV21 edge padding). The strips are then put together
// one of two ways.
//
// Without restart markers (the file is byte for byte tjCompress2's): a hook
// on each session's entropy coder holds back the strip's first MCU and
// shifts every later DC coefficient of the strip by that MCU's last DC of
// the component, so libjpeg's Huffman coder, starting from a zero predictor,
// writes the very DC differences of a single pass. After the last MCU the
// hook codes an MCU of known bits, whose end, found from the end of the
// data, gives the strip's exact bit length. The join then codes each held-back
// MCU with the previous strip's last DC values (our own coder, libjpeg's
// tables) and appends the strips' bits at whatever bit position they fall,
// stuffing redone, in one pass. How many strips is a matter of speed only:
// one thread writes the same bytes as eight, and one strip is a plain
// session.
//
// With restart markers: the strips are cut at interval boundaries; a
// session starts with zero DC predictions and ends with its bits padded to
// a byte, exactly what a restart marker does, so the strips' segments joined
// by markers (renumbered to their place in the file) are those of the whole
// image encoded at once with that interval.
#ifndef KAIMAGE_SRC_KASTRIPENCODER_H
#define KAIMAGE_SRC_KASTRIPENCODER_H

#include <cstddef>
#include <cstdint>

class IKaImgEncoder;
struct KaYuvPlane;

namespace ka {

// What an encode asks of restart markers: none, the library's own interval
// (kRestartRows: whole MCU rows, so the file splits for the strip decoder),
// or a positive number of MCUs an interval.
constexpr int kRestartNone = 0;
constexpr int kRestartRows = -1;
// The one switch: what an encode that asks for nothing gets. No markers:
// every libjpeg-turbo decoder reads such a file at full speed, and ours
// splits it at any MCU row all the same.
constexpr int kDefaultRestart = kRestartNone;

constexpr int kIntervalsPerStrip = 8;
// Each interval costs a marker, a padded byte and DC values coded afresh:
// at most about 11 bytes. A flat image codes in about 4 bytes per 256
// pixels at 4:2:0 (fewer at 4:4:4 or grey per byte), so intervals of at least
// this many pixels keep the growth under 1 % for any image.
constexpr int kMinIntervalPixels = 65536;
// Images below this many pixels are encoded on the calling thread: below it
// a second thread does not pay for its start
// (bench/native/StripEncode_bench.cpp).
constexpr int kMinParallelPixels = 1 << 20;
// Strips without markers, per thread: enough for threads that finish early
// to take work from the others, few enough that a session's start costs
// nothing to speak of.
constexpr int kStripsPerThread = 3;

// How an image is cut. Rows are pixel rows.
struct StripPlan {
    int mcuWidth = 0;
    int mcuHeight = 0;
    int mcusPerRow = 0;
    int restartInterval = 0;  // MCUs per interval, the DRI value; 0: no markers
    int intervalRows = 0;     // kRestartRows plans: rows an interval, a multiple of mcuHeight
    int nIntervals = 0;       // 0 without markers
    int stripRows = 0;        // a multiple of mcuHeight; the last strip may be shorter
    int nStrips = 0;
    int nMaxThreads = 0;      // 1 for small images (kMinParallelPixels), else nStrips
};

// The library's own interval: whole MCU rows of at least nMinIntervalPixels
// pixels, kIntervalsPerStrip of them a strip. subsamp is a TJSAMP_* value.
// nMinIntervalPixels other than the default is for tests, which want many
// strips from small images.
StripPlan PlanStrips(int width, int height, int subsamp,
                     int nMinIntervalPixels = kMinIntervalPixels);
// An interval of nMcus MCUs (1..65535): strips start where an interval and
// an MCU row start together.
StripPlan PlanStripsEvery(int width, int height, int subsamp, int nMcus);
// No markers: kStripsPerThread strips for each of nThreads threads, one
// strip for a small image or one thread.
StripPlan PlanStripsWithoutMarkers(int width, int height, int subsamp, int nThreads);
// restart as above (kRestartNone, kRestartRows or MCUs), for the pool's
// present size.
StripPlan PlanEncode(int width, int height, int subsamp, int restart);

// The restart bits of an encoder's nEncodeParam (IKaImgEncoder.h) as
// kRestartNone, kRestartRows or MCUs, none of them asked giving
// kDefaultRestart; KA_INVALID_PARAM for more than one, or markers asked of
// a progressive encode.
int ParseRestart(int nEncodeParam, int* pnRestart);

struct StripImage {
    const unsigned char* pSrc = nullptr;
    int clrFormat = 0;  // KA_CLR_*: the packed formats and NV21
    int nRowStride = 0;  // packed formats: bytes a row; 0: width × bytes a pixel
    // 4:2:0 as three planes (Y, U, V, camera style) in place of pSrc, with
    // clrFormat KA_CLR_NV21; checked by the caller.
    const KaYuvPlane* pPlanes = nullptr;
    int width = 0;
    int height = 0;
    int subsamp = 0;  // TJSAMP_*; TJSAMP_420 for NV21
    int quality = 0;  // 1..100
};

// What one encode did: for tests and benchmarks.
struct StripStats {
    int nStrips = 0;
    int nThreads = 0;  // worker tasks started: min(plan.nMaxThreads, pool size)
    bool joinedBits = false;  // strips without markers put together at bit level
};

// Holds nothing between encodes: each worker's compressor and growable output
// buffers are leased from the library-wide cache (KaCodecCache.h) for one
// encode. Workers count against the memory budget: an encode runs on fewer of
// them rather than pass it, and is refused with KA_OUT_OF_MEMORY only when
// one would.
class CKaStripEncoder {
public:
    CKaStripEncoder() = default;
    ~CKaStripEncoder() = default;
    CKaStripEncoder(const CKaStripEncoder&) = delete;
    CKaStripEncoder& operator=(const CKaStripEncoder&) = delete;

    // Where the finished JPEG goes: called once with its exact size; null
    // fails the encode with KA_OUT_OF_MEMORY.
    using Sink = unsigned char* (*)(void* ctx, size_t nSize);
    // Offered, before the sink, a JPEG that is one session's output whole:
    // true when the caller takes the malloc'd block of nCapacity bytes
    // (the JPEG at its start), which saves copying it.
    using Adopt = bool (*)(void* ctx, unsigned char* pData, size_t nCapacity);
    void AdoptWith(Adopt adopt) { mAdopt = adopt; }

    // Encodes with the plan; the image has been checked by the caller.
    int Encode(const StripImage& image, const StripPlan& plan, Sink sink, void* ctx,
               size_t* pnLen, StripStats* pStats = nullptr);

    struct Buffer {
        unsigned char* pData = nullptr;
        size_t nCapacity = 0;
    };

    // Whether the bit-level join gives tjCompress2's bytes with the libjpeg
    // this process runs: checked once, on a tiny image, at first use.
    static bool BitJoinWorks();

private:
    int EncodeStrips(const StripImage& image, const StripPlan& plan, Sink sink, void* ctx,
                     size_t* pnLen, StripStats* pStats, bool bitJoin);

    static constexpr int kMaxWorkers = 64;  // the pool's own cap
    Adopt mAdopt = nullptr;
};

// Bytes of released buffers that an encoder made by IKaImgEncoder::Create
// holds for later encodes: none since the cache holds them (kept for tests).
size_t HeldEncoderBytes(const IKaImgEncoder* pEncoder);

}  // namespace ka

#endif  // KAIMAGE_SRC_KASTRIPENCODER_H
