#include "codec/KaStripDecoder.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>

#include "KaImageDefs.h"
#include "KaLimits.h"
#include "codec/KaDecodeEngine.h"
#include "codec/KaRestartScan.h"
#include "codec/KaSplitProgress.h"
#include "runtime/KaCodecCache.h"
#include "runtime/KaLimitsCheck.h"
#include "runtime/KaWorkers.h"

namespace ka {
namespace {

// Below this many pixels (of the full-size image) a strip costs more in
// set-up, overlap and thread hand-off than it gains (see docs/benchmarks.md).
constexpr int64_t kMinStripPixels = 300000;
constexpr int kMaxStrips = 64;

// One strip in MCU rows: the rows it writes, and the rows it decodes around
// them for the chroma context of fancy upsampling, then throws away.
struct Strip {
    int decodeStart;
    int keepStart;
    int keepEnd;
    int decodeEnd;
};

struct Job {
    const RestartScan* pScan;
    const uint8_t* pData;
    int clrFormat;
    int eighths;
    int rowsPerMcuRow;  // output rows
    int width;
    int height;
    int bytesPerPixel;
    uint8_t* pDst;
    int pitch;
    const Strip* pStrips;
    kacodec::SharedProgress* pProgress;
    std::atomic<bool> failed{false};
};

// Decodes the strip's rows into rows[0 .. nRows) through the engine: the
// headers with the strip's frame height, then the entropy-coded bytes of its
// rows.
bool DecodeRows(const Job& job, const Strip& strip, JSAMPROW* rows, int nRows,
                kacodec::Progress* pProgress) {
    const RestartScan& scan = *job.pScan;
    kacodec::Strip s;
    s.pData = job.pData;
    s.nSofHeightPos = scan.SofHeightPos();
    s.nScanStart = scan.ScanStart();
    s.nDataStart = scan.RowStart(strip.decodeStart);
    s.nDataEnd = scan.RowsEnd(strip.decodeEnd);
    s.nFirstMarker = scan.FirstMarkerOfRow(strip.decodeStart);
    s.nFrameHeight = strip.decodeEnd == scan.McuRows()
                         ? scan.Height() - strip.decodeStart * scan.McuHeight()
                         : (strip.decodeEnd - strip.decodeStart) * scan.McuHeight();
    s.clrFormat = job.clrFormat;
    s.eighths = job.eighths;
    s.pSource = nullptr;
    s.ppRows = rows;
    s.nRows = nRows;
    s.pStop = &job.failed;
    s.pProgress = pProgress;
    return kacodec::DecodeStrip(s, job.width);
}

int OutputRow(const Job& job, int mcuRow) {
    return mcuRow == job.pScan->McuRows() ? job.height : mcuRow * job.rowsPerMcuRow;
}

bool RunStrip(const Job& job, int nStrip) {
    const Strip& strip = job.pStrips[nStrip];
    const int first = OutputRow(job, strip.decodeStart);
    const int nRows = OutputRow(job, strip.decodeEnd) - first;
    const int keepFirst = OutputRow(job, strip.keepStart);
    const int keepEnd = OutputRow(job, strip.keepEnd);
    JSAMPROW* rows = static_cast<JSAMPROW*>(std::malloc(sizeof(JSAMPROW) * nRows));
    // Rows decoded only for their neighbours all land in one scratch row.
    JSAMPROW scratch = static_cast<JSAMPROW>(std::malloc(static_cast<size_t>(job.width) * job.bytesPerPixel));
    bool ok = rows != nullptr && scratch != nullptr;
    if (ok) {
        for (int i = 0; i < nRows; ++i) {
            const int y = first + i;
            rows[i] = y >= keepFirst && y < keepEnd ? job.pDst + static_cast<size_t>(y) * job.pitch
                                                    : scratch;
        }
        kacodec::StripProgress progress(*job.pProgress, keepFirst - first, keepEnd - first);
        ok = DecodeRows(job, strip, rows, nRows, &progress);
    }
    std::free(scratch);
    std::free(rows);
    return ok;
}

// Splits the MCU rows into up to nWanted strips of about equal height, each
// starting on a row boundary; returns how many.
int PlanStrips(const RestartScan& scan, int nWanted, Strip* pStrips) {
    const int rows = scan.McuRows();
    const int step = scan.BoundaryStep();
    const int n = std::min(nWanted, 1 + (rows - 1) / step);
    int starts[kMaxStrips + 1];
    int count = 0;
    starts[count++] = 0;
    for (int i = 1; i < n; ++i) {
        const int64_t units = (2 * static_cast<int64_t>(i) * rows + static_cast<int64_t>(n) * step) /
                              (2 * static_cast<int64_t>(n) * step);
        const int start = std::max(static_cast<int>(units) * step, starts[count - 1] + step);
        if (start >= rows) break;
        starts[count++] = start;
    }
    starts[count] = rows;
    // A strip starts decoding a boundary earlier and stops a row later where
    // upsampling reads the chroma rows on either side.
    const int above = scan.VerticalContext() ? step : 0;
    const int below = scan.VerticalContext() ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        Strip& s = pStrips[i];
        s.keepStart = starts[i];
        s.keepEnd = starts[i + 1];
        s.decodeStart = i == 0 ? 0 : s.keepStart - above;
        s.decodeEnd = i + 1 == count ? rows : s.keepEnd + below;
    }
    return count;
}

// Working memory of one strip: libjpeg's object and tables, its main buffer
// (two MCU rows of every component), its upsampling rows, and our row
// pointers and scratch row. Sized for the whole image's rows, as the
// largest strip may be nearly all of it when the file has few boundaries.
int64_t StripBytes(const RestartScan& scan, int width, int height, int bpp) {
    return static_cast<int64_t>(kacache::kJpegDecompressorBytes + kacache::kJpegTablesBytes) +
           int64_t{2} * scan.McusPerRow() * scan.BlocksPerMcu() * 64 +
           int64_t{width} * scan.Components() * scan.McuHeight() / 8 * 2 +
           int64_t{height} * static_cast<int64_t>(sizeof(JSAMPROW)) + int64_t{width} * bpp;
}

// The factor tjDecompress2 applies for a requested size: the first of its
// list that fits. False when that factor does not give exactly the size.
bool FindScale(int fullW, int fullH, int width, int height, int* pNum, int* pDenom) {
    int count = 0;
    const tjscalingfactor* pFactors = tjGetScalingFactors(&count);
    for (int i = 0; pFactors != nullptr && i < count; ++i) {
        const tjscalingfactor& f = pFactors[i];
        const int w = TJSCALED(fullW, f), h = TJSCALED(fullH, f);
        if (w <= width && h <= height) {
            *pNum = f.num;
            *pDenom = f.denom;
            return w == width && h == height;
        }
    }
    return false;
}

}  // namespace

int DecodeInStrips(const void* pData, int nDataLen, int clrFormat, uint8_t* pDst, int width,
                   int nPitch, int height, int nStrips, int64_t nOtherBytes,
                   kacodec::Progress* pProgress) {
    const int bpp = KaBytesPerPixel(clrFormat);
    if (pData == nullptr || nDataLen <= 0 || pDst == nullptr || bpp == 0 || width <= 0 ||
        height <= 0 || nPitch < width * bpp || nStrips < 0) {
        return 0;
    }
    const bool automatic = nStrips == 0;
    if (automatic) {
        nStrips = GetWorkerCount();
        if (nStrips < 2) return 0;
    }
    nStrips = std::min(nStrips, kMaxStrips);

    RestartScan scan;
    if (!scan.Scan(static_cast<const uint8_t*>(pData), static_cast<size_t>(nDataLen))) return 0;
    if (automatic) {
        // Entropy decoding, the same at every scale, is most of the work of
        // a scaled decode: the full size measures it.
        const int64_t fullPixels = static_cast<int64_t>(scan.Width()) * scan.Height();
        nStrips = static_cast<int>(std::min<int64_t>(nStrips, fullPixels / kMinStripPixels));
        if (nStrips < 2) return 0;
    }
    int num = 0, denom = 0;
    if (!FindScale(scan.Width(), scan.Height(), width, height, &num, &denom) ||
        scan.McuHeight() * num % denom != 0) {
        return 0;
    }
    // Every strip holds a decompressor with its row buffers, its row
    // pointers and a scratch row: fewer strips rather than more than the
    // budget. One strip always fits, as the caller's own check of a whole
    // decode counts more.
    const int64_t room = KaGetLimits().nMemoryBudget - kalimits::kFixedBytes - nOtherBytes -
                         static_cast<int64_t>(scan.MarkerBytes());
    const int64_t perStrip = StripBytes(scan, width, height, bpp);
    nStrips = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(nStrips, room / perStrip)));
    if (automatic && nStrips < 2) return 0;
    Strip strips[kMaxStrips];
    const int count = PlanStrips(scan, nStrips, strips);
    if (automatic && count < 2) return 0;

    Job job;
    job.pScan = &scan;
    job.pData = static_cast<const uint8_t*>(pData);
    job.clrFormat = clrFormat;
    job.eighths = num * 8 / denom;
    job.rowsPerMcuRow = scan.McuHeight() * num / denom;
    job.width = width;
    job.height = height;
    job.bytesPerPixel = bpp;
    job.pDst = pDst;
    job.pitch = nPitch;
    job.pStrips = strips;
    kacodec::SharedProgress shared;
    shared.pUser = pProgress;
    shared.totalRows = height;
    job.pProgress = &shared;
    auto task = [&job](int i) {
        if (!job.failed.load(std::memory_order_relaxed) && !RunStrip(job, i)) {
            job.failed.store(true, std::memory_order_relaxed);
        }
    };
    ParallelFor(count, count, task);
    if (shared.cancelled.load()) return -1;
    return job.failed.load() ? 0 : count;
}

}  // namespace ka
