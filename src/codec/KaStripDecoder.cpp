#include "codec/KaStripDecoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>

#include "KaImageDefs.h"
#include "KaLimits.h"
#include "codec/KaRestartScan.h"
#include "runtime/KaCodecCache.h"
#include "runtime/KaLimitsCheck.h"
#include "runtime/KaWorkers.h"

namespace ka {
namespace {

// Below this many pixels (of the full-size image) a strip costs more in
// set-up, overlap and thread hand-off than it gains (see docs/benchmarks.md).
constexpr int64_t kMinStripPixels = 300000;
constexpr int kMaxStrips = 64;

J_COLOR_SPACE OutColorSpace(int clrFormat) {
    switch (clrFormat) {
        case KA_CLR_GRAY8: return JCS_GRAYSCALE;
        case KA_CLR_RGBA8888: return JCS_EXT_RGBA;
        case KA_CLR_RGB888: return JCS_EXT_RGB;
        case KA_CLR_BGR888: return JCS_EXT_BGR;
        case KA_CLR_BGRA8888: return JCS_EXT_BGRA;
        default: return JCS_UNKNOWN;
    }
}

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
    J_COLOR_SPACE colorSpace;
    int scaleNum;
    int scaleDenom;
    int rowsPerMcuRow;  // output rows
    int width;
    int height;
    int bytesPerPixel;
    uint8_t* pDst;
    int pitch;
    const Strip* pStrips;
    std::atomic<bool> failed{false};
};

// The strip's view of the file: the headers up to the end of SOS, with the
// frame height of the strip, then the entropy-coded bytes of its rows, then
// EOI. Pieces of the caller's buffer are handed out as they are.
struct StripSource {
    jpeg_source_mgr pub;
    const uint8_t* pData;
    uint32_t sofHeightPos;
    uint32_t scanStart;
    uint32_t dataStart;
    uint32_t dataEnd;
    int firstMarker;  // global number of the strip's first marker, which libjpeg expects as RST0
    int piece;
    JOCTET height[2];
};

const JOCTET kEoi[2] = {0xFF, 0xD9};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
    StripSource* s = reinterpret_cast<StripSource*>(cinfo->src);
    const JOCTET* p = kEoi;
    size_t n = 0;
    while (n == 0) {
        switch (s->piece++) {
            case 0: p = s->pData; n = s->sofHeightPos; break;
            case 1: p = s->height; n = 2; break;
            case 2:
                p = s->pData + s->sofHeightPos + 2;
                n = s->scanStart - s->sofHeightPos - 2;
                break;
            case 3: p = s->pData + s->dataStart; n = s->dataEnd - s->dataStart; break;
            default: p = kEoi; n = 2; s->piece = 4; break;
        }
    }
    s->pub.next_input_byte = p;
    s->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long nBytes) {
    jpeg_source_mgr* src = cinfo->src;
    if (nBytes <= 0) return;
    while (static_cast<size_t>(nBytes) > src->bytes_in_buffer) {
        nBytes -= static_cast<long>(src->bytes_in_buffer);
        FillInput(cinfo);
    }
    src->next_input_byte += nBytes;
    src->bytes_in_buffer -= static_cast<size_t>(nBytes);
}

// The strip's markers keep their numbers in the file; libjpeg counts from
// RST0. A marker with the file's number for the expected one is accepted
// without a warning; any other goes to libjpeg's own recovery, which warns.
boolean ResyncToRestart(j_decompress_ptr cinfo, int desired) {
    const StripSource* s = reinterpret_cast<const StripSource*>(cinfo->src);
    if (cinfo->unread_marker == JPEG_RST0 + ((desired + s->firstMarker) & 7)) {
        cinfo->unread_marker = 0;
        return TRUE;
    }
    return jpeg_resync_to_restart(cinfo, desired);
}

struct StripError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool warned;
};

void ErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<StripError*>(cinfo->err)->jump, 1);
}

// Any warning is damage the strip cannot reproduce exactly as one decode
// of the whole file would; the caller then decodes the whole file.
void EmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) reinterpret_cast<StripError*>(cinfo->err)->warned = true;
}

void OutputMessage(j_common_ptr) {}

// Decodes the strip's rows into rows[0 .. nRows) with the decompressor at
// pInfo. No C++ object lives in this frame, so longjmp may leave it. A
// decompressor left by an error is not given back (*pbClean false).
bool DecodeRows(const Job& job, const Strip& strip, j_decompress_ptr pInfo, JSAMPROW* rows,
                int nRows, bool* pbClean) {
    const RestartScan& scan = *job.pScan;
    jpeg_decompress_struct& cinfo = *pInfo;
    StripError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.warned = false;
    *pbClean = false;
    if (setjmp(err.jump)) return false;

    StripSource src;
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInput;
    src.pub.skip_input_data = SkipInput;
    src.pub.resync_to_restart = ResyncToRestart;
    src.pub.term_source = TermSource;
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    src.pData = job.pData;
    src.sofHeightPos = scan.SofHeightPos();
    src.scanStart = scan.ScanStart();
    src.dataStart = scan.RowStart(strip.decodeStart);
    src.dataEnd = scan.RowsEnd(strip.decodeEnd);
    src.firstMarker = scan.FirstMarkerOfRow(strip.decodeStart);
    src.piece = 0;
    const int stripHeight = strip.decodeEnd == scan.McuRows()
                                ? scan.Height() - strip.decodeStart * scan.McuHeight()
                                : (strip.decodeEnd - strip.decodeStart) * scan.McuHeight();
    src.height[0] = static_cast<JOCTET>(stripHeight >> 8);
    src.height[1] = static_cast<JOCTET>(stripHeight & 0xFF);
    cinfo.src = &src.pub;

    // As tjDecompress2 without flags: its colour space and scale, libjpeg's
    // defaults for the rest (JDCT_ISLOW, fancy upsampling).
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = job.colorSpace;
    cinfo.scale_num = job.scaleNum;
    cinfo.scale_denom = job.scaleDenom;
    jpeg_start_decompress(&cinfo);
    bool ok = !err.warned && static_cast<int>(cinfo.output_width) == job.width &&
              static_cast<int>(cinfo.output_height) == nRows &&
              cinfo.output_components == job.bytesPerPixel;
    while (ok && cinfo.output_scanline < cinfo.output_height) {
        jpeg_read_scanlines(&cinfo, rows + cinfo.output_scanline,
                            cinfo.output_height - cinfo.output_scanline);
        ok = !err.warned && !job.failed.load(std::memory_order_relaxed);
    }
    // Not finished: the bytes after the strip's rows belong to the next one.
    // Given back, the decompressor is aborted.
    *pbClean = true;
    return ok;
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
    kacache::Lease<j_decompress_ptr> cinfo;
    bool ok = rows != nullptr && scratch != nullptr && cinfo;
    if (ok) {
        for (int i = 0; i < nRows; ++i) {
            const int y = first + i;
            rows[i] = y >= keepFirst && y < keepEnd ? job.pDst + static_cast<size_t>(y) * job.pitch
                                                    : scratch;
        }
        bool clean = false;
        ok = DecodeRows(job, strip, cinfo.get(), rows, nRows, &clean);
        if (!clean) cinfo.Discard();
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
                   int nPitch, int height, int nStrips, int64_t nOtherBytes) {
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
    job.colorSpace = OutColorSpace(clrFormat);
    job.scaleNum = num;
    job.scaleDenom = denom;
    job.rowsPerMcuRow = scan.McuHeight() * num / denom;
    job.width = width;
    job.height = height;
    job.bytesPerPixel = bpp;
    job.pDst = pDst;
    job.pitch = nPitch;
    job.pStrips = strips;
    auto task = [&job](int i) {
        if (!job.failed.load(std::memory_order_relaxed) && !RunStrip(job, i)) {
            job.failed.store(true, std::memory_order_relaxed);
        }
    };
    ParallelFor(count, count, task);
    return job.failed.load() ? 0 : count;
}

}  // namespace ka
