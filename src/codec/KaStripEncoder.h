// Baseline JPEG encoding in horizontal strips on the worker pool, into one
// file with restart markers, so that the file can be decoded in strips too.
//
// The file is cut into restart intervals of whole MCU rows, and the
// intervals into strips of kIntervalsPerStrip intervals. Each strip is
// compressed by its own libjpeg session as if it were an image of its own:
// same tables, same restart interval. A session starts with zero DC
// predictions and ends with its bits padded to a byte, exactly what a restart
// marker does, so the strips' entropy-coded segments are those of the whole
// image encoded at once. The file is the first strip's headers (the frame's
// height set to the image's), the segments joined by RST7 (a strip holds a
// multiple of eight intervals, so the marker before one always is RST7 and
// the markers libjpeg writes inside a strip already carry their global
// numbers) and EOI.
//
// The cut depends on the image only, never on the thread count: one thread
// writes the same bytes as eight. Strips start on rows that are multiples of
// the MCU height, so the downsampler pairs the same rows, and only the image's
// own bottom edge is padded: the quantised coefficients, and so every
// decoder's pixels, are those of a single TurboJPEG encode at the same
// settings (its DCT method, its sampling factors, its NV21 edge padding).
#ifndef KAIMAGE_SRC_KASTRIPENCODER_H
#define KAIMAGE_SRC_KASTRIPENCODER_H

#include <cstddef>

class IKaImgEncoder;
struct KaYuvPlane;

namespace ka {

constexpr int kIntervalsPerStrip = 8;
// Each interval costs a marker, a padded byte and DC values coded afresh:
// at most about 11 bytes. A flat image codes in about 4 bytes per 256
// pixels at 4:2:0 (fewer at 4:4:4 or grey per byte), so intervals of at least
// this many pixels keep the growth under 1 % for any image.
constexpr int kMinIntervalPixels = 65536;
// Images below this many pixels are encoded on the calling thread (with the
// same cut): below it a second thread does not pay for its start
// (bench/native/StripEncode_bench.cpp).
constexpr int kMinParallelPixels = 1 << 20;

// How an image is cut. Rows are pixel rows.
struct StripPlan {
    int mcuWidth = 0;
    int mcuHeight = 0;
    int mcusPerRow = 0;
    int intervalRows = 0;     // a multiple of mcuHeight
    int restartInterval = 0;  // MCUs per interval: the DRI value
    int nIntervals = 0;
    int stripRows = 0;        // kIntervalsPerStrip intervals; the last strip may be shorter
    int nStrips = 0;
    int nMaxThreads = 0;      // 1 for small images (kMinParallelPixels), else nStrips
};

// subsamp is a TJSAMP_* value. nMinIntervalPixels other than the default is
// for tests, which want many strips from small images.
StripPlan PlanStrips(int width, int height, int subsamp,
                     int nMinIntervalPixels = kMinIntervalPixels);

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
};

// Holds nothing between encodes: each worker's compressor and growable output
// buffer are leased from the library-wide cache (KaCodecCache.h) for one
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

    // Encodes with the plan; the image has been checked by the caller.
    int Encode(const StripImage& image, const StripPlan& plan, Sink sink, void* ctx,
               size_t* pnLen, StripStats* pStats = nullptr);

    struct Buffer {
        unsigned char* pData = nullptr;
        size_t nCapacity = 0;
    };

private:
    static constexpr int kMaxWorkers = 64;  // the pool's own cap
};

// Bytes of released buffers that an encoder made by IKaImgEncoder::Create
// holds for later encodes: none since the cache holds them (kept for tests).
size_t HeldEncoderBytes(const IKaImgEncoder* pEncoder);

}  // namespace ka

#endif  // KAIMAGE_SRC_KASTRIPENCODER_H
