#include "codec/KaDecodeEngine.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>
#include <turbojpeg.h>

#include <new>

#include "KaImageDefs.h"
#include "codec/KaCoefSource.h"
#include "runtime/KaCodecCache.h"

// The hook replaces a function pointer inside libjpeg-turbo's private
// structures (jpegint.h), whose layout this code was written against.
#if JPEG_LIB_VERSION != 62 || !defined(LIBJPEG_TURBO_VERSION_NUMBER) || \
    LIBJPEG_TURBO_VERSION_NUMBER < 2001000 || LIBJPEG_TURBO_VERSION_NUMBER >= 2002000
#error "the decode_mcu hook is written for libjpeg-turbo 2.1.x with the libjpeg 6.2 API"
#endif

namespace kacodec {
namespace {

J_COLOR_SPACE OutColorSpace(int clrFormat) {
    switch (clrFormat) {
        case KA_CLR_GRAY8: return JCS_GRAYSCALE;
        case KA_CLR_RGBA8888: return JCS_EXT_RGBA;
        case KA_CLR_RGB888: return JCS_EXT_RGB;
        case KA_CLR_BGR888: return JCS_EXT_BGR;
        case KA_CLR_BGRA8888: return JCS_EXT_BGRA;
        case KA_CLR_RGB565: return JCS_RGB565;
        case kClrStoredCmyk: return JCS_CMYK;
        default: return JCS_UNKNOWN;
    }
}

int PixelBytes(int clrFormat) { return clrFormat == kClrStoredCmyk ? 4 : KaBytesPerPixel(clrFormat); }

struct EngineError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool strict;  // a warning ends the decode
    bool warned;
};

void ErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<EngineError*>(cinfo->err)->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    EngineError* err = reinterpret_cast<EngineError*>(cinfo->err);
    if (level >= 0) return;
    err->warned = true;
    if (err->strict) std::longjmp(err->jump, 1);
}

void OutputMessage(j_common_ptr) {}

// A strip's view of the file; pieces of the caller's buffer are handed out
// as they are.
struct StripInput {
    jpeg_source_mgr pub;
    const Strip* pStrip;
    int piece;
    JOCTET height[2];
};

const JOCTET kEoi[2] = {0xFF, 0xD9};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillStripInput(j_decompress_ptr cinfo) {
    StripInput* in = reinterpret_cast<StripInput*>(cinfo->src);
    const Strip& s = *in->pStrip;
    const JOCTET* p = kEoi;
    size_t n = 0;
    while (n == 0) {
        switch (in->piece++) {
            case 0: p = s.pData; n = s.nSofHeightPos; break;
            case 1: p = in->height; n = 2; break;
            case 2:
                p = s.pData + s.nSofHeightPos + 2;
                n = s.nScanStart - s.nSofHeightPos - 2;
                break;
            case 3: p = s.pData + s.nDataStart; n = s.nDataEnd - s.nDataStart; break;
            default: p = kEoi; n = 2; in->piece = 4; break;
        }
    }
    in->pub.next_input_byte = p;
    in->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipStripInput(j_decompress_ptr cinfo, long nBytes) {
    jpeg_source_mgr* src = cinfo->src;
    if (nBytes <= 0) return;
    while (static_cast<size_t>(nBytes) > src->bytes_in_buffer) {
        nBytes -= static_cast<long>(src->bytes_in_buffer);
        FillStripInput(cinfo);
    }
    src->next_input_byte += nBytes;
    src->bytes_in_buffer -= static_cast<size_t>(nBytes);
}

// The strip's markers keep their numbers in the file; libjpeg counts from
// RST0. A marker with the file's number for the expected one is accepted
// without a warning; any other goes to libjpeg's own recovery, which warns.
boolean ResyncStrip(j_decompress_ptr cinfo, int desired) {
    const StripInput* in = reinterpret_cast<const StripInput*>(cinfo->src);
    if (cinfo->unread_marker == JPEG_RST0 + ((desired + in->pStrip->nFirstMarker) & 7)) {
        cinfo->unread_marker = 0;
        return TRUE;
    }
    return jpeg_resync_to_restart(cinfo, desired);
}

// One decode, whole file or strip.
struct Job {
    const uint8_t* pData;
    size_t nDataLen;
    const Strip* pStrip;   // null: the whole file
    int clrFormat;
    int eighths;           // 0: the factor tjDecompress2 picks for width x height
    int width;             // of the output
    int height;            // rows written
    int firstRow;          // output rows above those written, skipped
    bool partial;          // rows [firstRow, firstRow + height) of a taller output
    uint8_t* pDst;         // whole file: rows nPitch apart
    int nPitch;
    uint8_t** ppRows;      // strip: its rows
    Progress* pProgress;
    McuSource* pSource;
    const std::atomic<bool>* pStop;
    bool finish;           // read what follows the scan, as tjDecompress2 does
    // Results.
    bool sourceFailed;
    bool cancelled;
    bool sizeMismatch;
};

boolean HookedDecodeMcu(j_decompress_ptr cinfo, JBLOCKROW* pBlocks) {
    Job* job = static_cast<Job*>(cinfo->client_data);
    if (!job->pSource->NextMcu(pBlocks)) {
        job->sourceFailed = true;
        ERREXIT(cinfo, JERR_BAD_HUFF_TABLE);
    }
    return TRUE;
}

// libjpeg-turbo's scaling factors in tjDecompress2's order.
bool FactorFor(const Job& job, const jpeg_decompress_struct& cinfo, int* pNum, int* pDenom) {
    if (job.eighths != 0) {
        *pNum = job.eighths;
        *pDenom = 8;
        return true;
    }
    const int eighths = TjFactorFor(static_cast<int>(cinfo.image_width),
                                    static_cast<int>(cinfo.image_height), job.width, job.height);
    if (eighths == 0) return false;
    *pNum = eighths;
    *pDenom = 8;
    return true;
}

// Rows handed to libjpeg per call when they are the destination's.
constexpr int kBandRows = 32;

// The decompressor comes from the library-wide cache and goes back to it
// (destroyed after an error). No C++ object with a destructor lives in this
// frame, so longjmp may leave it.
int Run(Job& job, bool strict) {
    j_decompress_ptr const pInfo = kacache::TakeDecompressor();
    if (pInfo == nullptr) return KA_OUT_OF_MEMORY;
    jpeg_decompress_struct& cinfo = *pInfo;
    EngineError err;
    StripInput input;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.strict = strict;
    err.warned = false;
    if (setjmp(err.jump)) {
        const int failure = err.pub.msg_code == JERR_OUT_OF_MEMORY ? KA_OUT_OF_MEMORY
                                                                    : KA_INVALID_FILE;
        kacache::GiveDecompressor(pInfo, false);
        return failure;
    }
    cinfo.client_data = &job;
    if (job.pStrip == nullptr) {
        jpeg_mem_src(&cinfo, job.pData, static_cast<unsigned long>(job.nDataLen));
    } else {
        const Strip& s = *job.pStrip;
        input.pub.init_source = InitSource;
        input.pub.fill_input_buffer = FillStripInput;
        input.pub.skip_input_data = SkipStripInput;
        input.pub.resync_to_restart = ResyncStrip;
        input.pub.term_source = TermSource;
        input.pub.next_input_byte = nullptr;
        input.pub.bytes_in_buffer = 0;
        input.pStrip = &s;
        input.piece = 0;
        input.height[0] = static_cast<JOCTET>(s.nFrameHeight >> 8);
        input.height[1] = static_cast<JOCTET>(s.nFrameHeight & 0xFF);
        cinfo.src = &input.pub;
    }

    jpeg_read_header(&cinfo, TRUE);
    int num = 8, denom = 8;
    if (!FactorFor(job, cinfo, &num, &denom)) {
        job.sizeMismatch = true;
        kacache::GiveDecompressor(pInfo, true);
        return KA_INVALID_PARAM;
    }
    // tjDecompress2 without flags: its colour space and the scale, libjpeg's
    // defaults for the rest (JDCT_ISLOW, fancy upsampling).
    cinfo.out_color_space = OutColorSpace(job.clrFormat);
    if (job.clrFormat == KA_CLR_RGB565) cinfo.dither_mode = JDITHER_NONE;
    cinfo.scale_num = static_cast<unsigned>(num);
    cinfo.scale_denom = static_cast<unsigned>(denom);
    jpeg_calc_output_dimensions(&cinfo);
    const int64_t outRows = static_cast<int64_t>(cinfo.output_height);
    if (static_cast<int>(cinfo.output_width) != job.width ||
        (job.partial ? job.firstRow + int64_t{job.height} > outRows : outRows != job.height)) {
        job.sizeMismatch = true;
        kacache::GiveDecompressor(pInfo, true);
        return KA_INVALID_PARAM;
    }
    jpeg_start_decompress(&cinfo);
    if (job.pSource != nullptr) cinfo.entropy->decode_mcu = HookedDecodeMcu;

    // Skipped rows reach the source as MCUs with no blocks to fill.
    if (job.firstRow > 0) jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(job.firstRow));

    JSAMPROW band[kBandRows];
    const int rows = job.height;
    // libjpeg-turbo 2.1 writes a wrong last pixel of RGB565 rows of odd width
    // that start 2 bytes off a 4-byte boundary when handed several rows at
    // once; one row a call is right wherever the rows lie.
    const int maxBand = job.clrFormat == KA_CLR_RGB565 ? 1 : kBandRows;
    while (static_cast<int>(cinfo.output_scanline) - job.firstRow < rows) {
        const int first = static_cast<int>(cinfo.output_scanline) - job.firstRow;
        JSAMPROW* pRows;
        int n;
        n = rows - first < maxBand ? rows - first : maxBand;
        if (job.ppRows != nullptr) {
            pRows = job.ppRows + first;
        } else {
            for (int i = 0; i < n; ++i) {
                band[i] = job.pDst + static_cast<ptrdiff_t>(first + i) * job.nPitch;
            }
            pRows = band;
        }
        jpeg_read_scanlines(&cinfo, pRows, static_cast<JDIMENSION>(n));
        const int done = static_cast<int>(cinfo.output_scanline) - job.firstRow;
        if ((job.pStop != nullptr && job.pStop->load(std::memory_order_relaxed)) ||
            (job.pProgress != nullptr && done < rows && !job.pProgress->Continue(done, rows))) {
            job.cancelled = true;
            kacache::GiveDecompressor(pInfo, true);
            return KA_CANCELLED;
        }
    }
    if (job.finish && job.pSource == nullptr && !job.partial) {
        // As tjDecompress2: what follows the scan is read too, and a fatal
        // error there fails the decode.
        jpeg_finish_decompress(&cinfo);
    }
    // A strip stops at its rows: the bytes after them belong to the next one.
    // A hooked decode never read the scan, so there is nothing to finish.
    // Given back, the decompressor is aborted.
    kacache::GiveDecompressor(pInfo, true);
    return KA_OK;
}

Job MakeJob(const void* pData, int nDataLen, const Target& target, Progress* pProgress,
            McuSource* pSource, int eighths) {
    Job job{};
    job.pData = static_cast<const uint8_t*>(pData);
    job.nDataLen = static_cast<size_t>(nDataLen);
    job.clrFormat = target.clrFormat;
    job.eighths = eighths;
    job.width = target.width;
    job.height = target.height;
    job.pDst = target.pDst;
    job.nPitch = target.nPitch;
    job.pProgress = pProgress;
    job.pSource = pSource;
    return job;
}

bool ValidTarget(const void* pData, int nDataLen, const Target& t) {
    const int bpp = PixelBytes(t.clrFormat);
    return pData != nullptr && nDataLen > 0 && t.pDst != nullptr && bpp > 0 && t.width > 0 &&
           t.height > 0 && t.nPitch >= t.width * bpp;
}

}  // namespace

int TjFactorFor(int fullW, int fullH, int width, int height) {
    int count = 0;
    const tjscalingfactor* pFactors = tjGetScalingFactors(&count);
    for (int i = 0; pFactors != nullptr && i < count; ++i) {
        const tjscalingfactor& f = pFactors[i];
        const int w = TJSCALED(fullW, f), h = TJSCALED(fullH, f);
        if (w <= width && h <= height) {
            // Our callers ask only for reductions, which are whole eighths.
            if (w != width || h != height || (f.num * 8) % f.denom != 0) return 0;
            return f.num * 8 / f.denom;
        }
    }
    return 0;
}

int DecodeSized(const void* pData, int nDataLen, const Target& target, Progress* pProgress,
                McuSource* pSource) {
    if (!ValidTarget(pData, nDataLen, target)) return KA_INVALID_PARAM;
    Job job = MakeJob(pData, nDataLen, target, pProgress, pSource, 0);
    job.finish = true;
    return Run(job, false);
}

int DecodeAtEighths(const void* pData, int nDataLen, int eighths, const Target& target,
                    Progress* pProgress, McuSource* pSource) {
    if (!ValidTarget(pData, nDataLen, target) || eighths < 1 || eighths > 8) {
        return KA_INVALID_PARAM;
    }
    Job job = MakeJob(pData, nDataLen, target, pProgress, pSource, eighths);
    return Run(job, false);
}

int DecodeRowsAtEighths(const void* pData, int nDataLen, int eighths, int nFirstRow,
                        const Target& target, Progress* pProgress, McuSource* pSource) {
    if (!ValidTarget(pData, nDataLen, target) || eighths < 1 || eighths > 8 || nFirstRow < 0) {
        return KA_INVALID_PARAM;
    }
    Job job = MakeJob(pData, nDataLen, target, pProgress, pSource, eighths);
    job.firstRow = nFirstRow;
    job.partial = true;
    return Run(job, false);
}

bool DecodeStrip(const Strip& strip, int width) {
    if (strip.pData == nullptr || strip.ppRows == nullptr || strip.nRows <= 0 || width <= 0 ||
        strip.nFrameHeight <= 0 || strip.nFrameHeight > 0xFFFF || PixelBytes(strip.clrFormat) == 0) {
        return false;
    }
    Job job{};
    job.pData = strip.pData;
    job.nDataLen = strip.nDataEnd;
    job.pStrip = &strip;
    job.clrFormat = strip.clrFormat;
    job.eighths = strip.eighths;
    job.width = width;
    job.height = strip.nRows;
    job.ppRows = strip.ppRows;
    job.pSource = strip.pSource;
    job.pStop = strip.pStop;
    job.pProgress = strip.pProgress;
    return Run(job, true) == KA_OK;
}

namespace {

// 4:2:0, 40 x 24, quality 75, restart interval of 2 MCUs: two MCU rows, a
// chroma context row between them, and restart markers in the scan.
#include "codec/KaSelfTestJpeg.inc"

bool RunSelfTest() {
    constexpr int kW = 40, kH = 24, kBpp = 4;
    uint8_t plain[kW * kH * kBpp];
    uint8_t hooked[kW * kH * kBpp];
    std::memset(plain, 0, sizeof plain);
    std::memset(hooked, 0xA5, sizeof hooked);
    const Target plainTarget{KA_CLR_RGBA8888, plain, kW * kBpp, kW, kH};
    if (DecodeSized(kSelfTestJpeg, sizeof kSelfTestJpeg, plainTarget) != KA_OK) return false;
    CoefScan scan;
    if (!scan.Read(kSelfTestJpeg, sizeof kSelfTestJpeg) || scan.McuRows() != 2) return false;
    CoefScan::Source source = scan.At(0);
    const Target hookedTarget{KA_CLR_RGBA8888, hooked, kW * kBpp, kW, kH};
    if (DecodeSized(kSelfTestJpeg, sizeof kSelfTestJpeg, hookedTarget, nullptr, &source) !=
        KA_OK) {
        return false;
    }
    return std::memcmp(plain, hooked, sizeof plain) == 0 && source.Exhausted();
}

}  // namespace

bool HookWorks() {
    static const bool works = RunSelfTest();
    return works;
}

}  // namespace kacodec
