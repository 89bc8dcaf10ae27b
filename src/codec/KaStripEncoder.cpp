#include "codec/KaStripEncoder.h"

#include <setjmp.h>

#include <libyuv/planar_functions.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "KaImageDefs.h"
#include "runtime/KaCodecCache.h"
#include "KaLimits.h"
#include "runtime/KaWorkers.h"
#include "KaYuvFrames.h"

namespace ka {
namespace {

// ---- libjpeg plumbing ------------------------------------------------------------
// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the worker. Everything between the setjmp and the libjpeg
// calls is plain data, so the jump skips no destructor.

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorMgr*>(cinfo->err)->jump, 1); }

// Warnings would go to stderr; an encode of checked input has none to give.
void OutputMessage(j_common_ptr) {}

// Writes after nUsed bytes of a worker's buffer, growing it as libjpeg fills it.
struct DestMgr {
    jpeg_destination_mgr pub;
    CKaStripEncoder::Buffer* pBuffer;
    size_t nUsed;
};

DestMgr* Dest(j_compress_ptr cinfo) { return reinterpret_cast<DestMgr*>(cinfo->dest); }

void Grow(j_compress_ptr cinfo, size_t nAtLeast) {
    CKaStripEncoder::Buffer* b = Dest(cinfo)->pBuffer;
    size_t cap = std::max<size_t>(b->nCapacity, 64 * 1024);
    while (cap < nAtLeast) cap *= 2;
    void* p = realloc(b->pData, cap);
    if (p == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    b->pData = static_cast<unsigned char*>(p);
    b->nCapacity = cap;
}

void InitDest(j_compress_ptr cinfo) {
    DestMgr* d = Dest(cinfo);
    // libjpeg stores a byte before it looks at the room left.
    if (d->pBuffer->nCapacity - d->nUsed < 4096) Grow(cinfo, d->nUsed + 4096);
    d->pub.next_output_byte = d->pBuffer->pData + d->nUsed;
    d->pub.free_in_buffer = d->pBuffer->nCapacity - d->nUsed;
}

// Called when the whole buffer is full.
boolean EmptyDest(j_compress_ptr cinfo) {
    DestMgr* d = Dest(cinfo);
    const size_t full = d->pBuffer->nCapacity;
    Grow(cinfo, full * 2);
    d->pub.next_output_byte = d->pBuffer->pData + full;
    d->pub.free_in_buffer = d->pBuffer->nCapacity - full;
    return TRUE;
}

void TermDest(j_compress_ptr cinfo) {
    DestMgr* d = Dest(cinfo);
    d->nUsed = static_cast<size_t>(d->pub.next_output_byte - d->pBuffer->pData);
}

// ---- one encode ----------------------------------------------------------------------

// Where a strip's session output landed in its worker's buffer.
struct StripOut {
    int worker;
    size_t dataStart;  // first byte after SOS
    size_t dataLen;    // up to, not including, EOI
    size_t headerStart;
    size_t sofOffset;  // from headerStart
};

struct Job {
    const StripImage* pImage;
    const StripPlan* pPlan;
    CKaStripEncoder::Buffer* pBuffers;
    StripOut* pOuts;
    std::atomic<int> nNext{0};
    std::atomic<int> rc{KA_OK};
};

struct Worker {
    j_compress_ptr cinfo;
    ErrorMgr err;
    DestMgr dest;
    JSAMPARRAY lumaRows;  // NV21 with sides not whole blocks: padded copies
    JSAMPARRAY uRows;
    JSAMPARRAY vRows;
    int lumaWidth;   // samples per row the compressor reads
    int chromaWidth;
};

// As TurboJPEG sets up its compressor (setCompDefaults), with the restart
// interval added.
void Configure(Worker* w, const StripImage& image, const StripPlan& plan) {
    j_compress_ptr cinfo = w->cinfo;
    cinfo->image_width = static_cast<JDIMENSION>(image.width);
    cinfo->image_height = static_cast<JDIMENSION>(image.height);
    switch (image.clrFormat) {
        case KA_CLR_GRAY8: cinfo->in_color_space = JCS_GRAYSCALE; cinfo->input_components = 1; break;
        case KA_CLR_RGB888: cinfo->in_color_space = JCS_EXT_RGB; cinfo->input_components = 3; break;
        case KA_CLR_BGR888: cinfo->in_color_space = JCS_EXT_BGR; cinfo->input_components = 3; break;
        case KA_CLR_RGBA8888: cinfo->in_color_space = JCS_EXT_RGBX; cinfo->input_components = 4; break;
        case KA_CLR_BGRA8888: cinfo->in_color_space = JCS_EXT_BGRX; cinfo->input_components = 4; break;
        default: cinfo->in_color_space = JCS_EXT_RGB; cinfo->input_components = 3; break;  // NV21
    }
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, image.quality, TRUE);
    cinfo->dct_method = image.quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(cinfo, image.subsamp == TJSAMP_GRAY ? JCS_GRAYSCALE : JCS_YCbCr);
    cinfo->comp_info[0].h_samp_factor = plan.mcuWidth / 8;
    cinfo->comp_info[0].v_samp_factor = plan.mcuHeight / 8;
    if (cinfo->num_components == 3) {
        for (int c = 1; c < 3; ++c) {
            cinfo->comp_info[c].h_samp_factor = 1;
            cinfo->comp_info[c].v_samp_factor = 1;
        }
    }
    cinfo->restart_interval = static_cast<unsigned int>(plan.restartInterval);

    if (image.clrFormat == KA_CLR_NV21) {
        cinfo->raw_data_in = TRUE;
        // The compressor reads whole blocks: 8-sample multiples of each plane.
        w->lumaWidth = (image.width + 7) / 8 * 8;
        w->chromaWidth = (image.width + 15) / 16 * 8;
        j_common_ptr common = reinterpret_cast<j_common_ptr>(cinfo);
        if (w->lumaWidth != image.width) {
            w->lumaRows = (*cinfo->mem->alloc_sarray)(common, JPOOL_PERMANENT,
                                                      static_cast<JDIMENSION>(w->lumaWidth), 16);
        }
        w->uRows = (*cinfo->mem->alloc_sarray)(common, JPOOL_PERMANENT,
                                               static_cast<JDIMENSION>(w->chromaWidth), 8);
        w->vRows = (*cinfo->mem->alloc_sarray)(common, JPOOL_PERMANENT,
                                               static_cast<JDIMENSION>(w->chromaWidth), 8);
    }
}

void WritePacked(Worker* w, const StripImage& image, int y0, int nRows) {
    const size_t pitch = image.nRowStride > 0
                             ? static_cast<size_t>(image.nRowStride)
                             : static_cast<size_t>(image.width) * KaBytesPerPixel(image.clrFormat);
    JSAMPROW rows[16];
    while (w->cinfo->next_scanline < static_cast<JDIMENSION>(nRows)) {
        const int first = static_cast<int>(w->cinfo->next_scanline);
        const int n = std::min(16, nRows - first);
        for (int i = 0; i < n; ++i) {
            // libjpeg never writes through its input rows.
            rows[i] = const_cast<JSAMPROW>(image.pSrc + (y0 + first + i) * pitch);
        }
        jpeg_write_scanlines(w->cinfo, rows, static_cast<JDIMENSION>(n));
    }
}

// Where a 4:2:0 image's samples are: NV21 in one buffer, or three planes.
struct Yuv420 {
    const unsigned char* pY;
    size_t yStride;
    const unsigned char* pU;
    const unsigned char* pV;
    size_t uStride, vStride;
    int uStep, vStep;  // pixel strides
};

Yuv420 SourceOf(const StripImage& image) {
    if (image.pPlanes != nullptr) {
        const KaYuvPlane* p = image.pPlanes;
        return {p[0].pData, static_cast<size_t>(p[0].nRowStride), p[1].pData, p[2].pData,
                static_cast<size_t>(p[1].nRowStride), static_cast<size_t>(p[2].nRowStride),
                p[1].nPixelStride, p[2].nPixelStride};
    }
    const int cw = (image.width + 1) / 2;
    const unsigned char* pVU = image.pSrc + static_cast<size_t>(image.width) * image.height;
    return {image.pSrc, static_cast<size_t>(image.width), pVU + 1, pVU,
            static_cast<size_t>(2 * cw), static_cast<size_t>(2 * cw), 2, 2};
}

// One chroma row of each plane into packed rows; the interleaved layouts
// (NV21, and the NV12 most cameras give as planes) in one libyuv split.
void ChromaRows(const Yuv420& src, int cy, int cw, unsigned char* pU, unsigned char* pV) {
    const unsigned char* u = src.pU + cy * src.uStride;
    const unsigned char* v = src.pV + cy * src.vStride;
    if (src.uStep == 2 && src.vStep == 2 && u == v + 1) {
        libyuv::SplitUVPlane(v, 0, pV, 0, pU, 0, cw, 1);
        return;
    }
    if (src.uStep == 2 && src.vStep == 2 && v == u + 1) {
        libyuv::SplitUVPlane(u, 0, pU, 0, pV, 0, cw, 1);
        return;
    }
    for (int x = 0; x < cw; ++x) {
        pU[x] = u[x * src.uStep];
        pV[x] = v[x * src.vStep];
    }
}

// 4:2:0 goes in as raw Y, U and V rows, one MCU row (16 luma rows) a call,
// with the last column and row repeated to whole blocks, as
// tjCompressFromYUVPlanes pads them.
void WriteYuv420(Worker* w, const StripImage& image, int y0, int nRows) {
    const int width = image.width, height = image.height;
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const Yuv420 src = SourceOf(image);
    JSAMPROW yRows[16];
    JSAMPARRAY planes[3] = {yRows, w->uRows, w->vRows};
    for (int r0 = 0; r0 < nRows; r0 += 16) {
        for (int i = 0; i < 16; ++i) {
            const int y = std::min(y0 + r0 + i, height - 1);
            const unsigned char* from = src.pY + static_cast<size_t>(y) * src.yStride;
            if (w->lumaRows == nullptr) {
                yRows[i] = const_cast<JSAMPROW>(from);
                continue;
            }
            memcpy(w->lumaRows[i], from, static_cast<size_t>(width));
            memset(w->lumaRows[i] + width, from[width - 1],
                   static_cast<size_t>(w->lumaWidth - width));
            yRows[i] = w->lumaRows[i];
        }
        for (int i = 0; i < 8; ++i) {
            const int cy = std::min((y0 + r0) / 2 + i, ch - 1);
            ChromaRows(src, cy, cw, w->uRows[i], w->vRows[i]);
            const size_t pad = static_cast<size_t>(w->chromaWidth - cw);
            memset(w->uRows[i] + cw, w->uRows[i][cw - 1], pad);
            memset(w->vRows[i] + cw, w->vRows[i][cw - 1], pad);
        }
        jpeg_write_raw_data(w->cinfo, planes, 16);
    }
}

// The session's bytes are SOI, tables, SOF, DRI, SOS, entropy data, EOI.
bool FindData(const unsigned char* p, size_t nLen, size_t* pnDataStart, size_t* pnSof) {
    size_t at = 2;
    *pnSof = 0;
    while (at + 4 <= nLen && p[at] == 0xFF) {
        const size_t len = static_cast<size_t>(p[at + 2]) << 8 | p[at + 3];
        if (p[at + 1] == 0xC0) *pnSof = at;
        if (p[at + 1] == 0xDA) {
            *pnDataStart = at + 2 + len;
            return *pnSof != 0 && *pnDataStart + 2 <= nLen;
        }
        at += 2 + len;
    }
    return false;
}

void CompressStrip(Worker* w, Job* job, int nStrip) {
    const StripImage& image = *job->pImage;
    const StripPlan& plan = *job->pPlan;
    const int y0 = nStrip * plan.stripRows;
    const int nRows = std::min(plan.stripRows, image.height - y0);
    const size_t start = w->dest.nUsed;
    w->cinfo->image_height = static_cast<JDIMENSION>(nRows);
    jpeg_start_compress(w->cinfo, TRUE);
    if (image.clrFormat == KA_CLR_NV21) {
        WriteYuv420(w, image, y0, nRows);
    } else {
        WritePacked(w, image, y0, nRows);
    }
    jpeg_finish_compress(w->cinfo);

    const unsigned char* p = w->dest.pBuffer->pData + start;
    const size_t len = w->dest.nUsed - start;
    size_t dataStart = 0, sof = 0;
    if (!FindData(p, len, &dataStart, &sof)) {
        job->rc.store(KA_OUT_OF_MEMORY);
        return;
    }
    StripOut& out = job->pOuts[nStrip];
    out.worker = static_cast<int>(w->dest.pBuffer - job->pBuffers);
    out.headerStart = start;
    out.sofOffset = sof;
    out.dataStart = start + dataStart;
    out.dataLen = len - dataStart - 2;
}

// One pool task: a compressor of its own (leased from the cache), strips
// claimed one by one. No C++ object lives in this frame: longjmp leaves it.
bool CompressStrips(Worker* w, Job* job, int nWorker) {
    if (setjmp(w->err.jump)) return false;  // checked input leaves only memory to fail
    w->dest.pub.init_destination = InitDest;
    w->dest.pub.empty_output_buffer = EmptyDest;
    w->dest.pub.term_destination = TermDest;
    w->dest.pBuffer = &job->pBuffers[nWorker];
    w->dest.nUsed = 0;
    w->cinfo->dest = &w->dest.pub;
    Configure(w, *job->pImage, *job->pPlan);
    for (;;) {
        if (job->rc.load(std::memory_order_relaxed) != KA_OK) break;
        const int nStrip = job->nNext.fetch_add(1);
        if (nStrip >= job->pPlan->nStrips) break;
        CompressStrip(w, job, nStrip);
    }
    return true;
}

void RunWorker(Job* job, int nWorker) {
    kacache::Lease<j_compress_ptr> cinfo;
    if (!cinfo) {
        job->rc.store(KA_OUT_OF_MEMORY);
        return;
    }
    Worker w;
    memset(&w, 0, sizeof w);
    w.cinfo = cinfo.get();
    w.cinfo->err = jpeg_std_error(&w.err.pub);
    w.err.pub.error_exit = ErrorExit;
    w.err.pub.output_message = OutputMessage;
    if (!CompressStrips(&w, job, nWorker)) {
        cinfo.Discard();
        job->rc.store(KA_OUT_OF_MEMORY);
    }
    // NV21's padded rows were made in the permanent pool: not for the next user.
    if (job->pImage->clrFormat == KA_CLR_NV21) cinfo.Discard();
}

// Working memory of one worker: its compressor's row buffers (a component
// row of the MCU's height, before downsampling), its tables, and the least
// output buffer it grows from.
int64_t WorkerBytes(const StripImage& image, const StripPlan& plan) {
    const int comps = image.subsamp == TJSAMP_GRAY ? 1 : 3;
    return int64_t{plan.mcusPerRow} * plan.mcuWidth * plan.mcuHeight * comps * 2 +
           static_cast<int64_t>(kacache::kJpegCompressorBytes) + (64 << 10);
}

}  // namespace

StripPlan PlanStrips(int width, int height, int subsamp, int nMinIntervalPixels) {
    StripPlan plan;
    plan.mcuWidth = tjMCUWidth[subsamp];
    plan.mcuHeight = tjMCUHeight[subsamp];
    plan.mcusPerRow = (width + plan.mcuWidth - 1) / plan.mcuWidth;
    const int mcuRows = (height + plan.mcuHeight - 1) / plan.mcuHeight;
    const int64_t rowPixels = static_cast<int64_t>(plan.mcusPerRow) * plan.mcuWidth * plan.mcuHeight;
    int64_t rows = (nMinIntervalPixels + rowPixels - 1) / rowPixels;
    // DRI is 16 bits; an interval longer than the image is the image.
    rows = std::min<int64_t>({std::max<int64_t>(rows, 1), 65535 / plan.mcusPerRow, mcuRows});
    plan.intervalRows = static_cast<int>(rows) * plan.mcuHeight;
    plan.restartInterval = static_cast<int>(rows) * plan.mcusPerRow;
    plan.nIntervals = (height + plan.intervalRows - 1) / plan.intervalRows;
    plan.stripRows = plan.intervalRows * kIntervalsPerStrip;
    plan.nStrips = (height + plan.stripRows - 1) / plan.stripRows;
    plan.nMaxThreads =
        static_cast<int64_t>(width) * height < kMinParallelPixels ? 1 : plan.nStrips;
    return plan;
}

int CKaStripEncoder::Encode(const StripImage& image, const StripPlan& plan, Sink sink, void* ctx,
                            size_t* pnLen, StripStats* pStats) {
    StripOut* outs = static_cast<StripOut*>(calloc(static_cast<size_t>(plan.nStrips), sizeof(StripOut)));
    if (outs == nullptr) return KA_OUT_OF_MEMORY;
    // Fewer workers rather than more memory than the budget; none fits:
    // refused. (The output is the caller's, and not counted.)
    const int64_t perWorker = WorkerBytes(image, plan);
    const int nFit = static_cast<int>(
        std::min<int64_t>(KaGetLimits().nMemoryBudget / perWorker, kMaxWorkers));
    if (nFit < 1) {
        free(outs);
        return KA_OUT_OF_MEMORY;
    }
    Buffer buffers[kMaxWorkers];
    Job job;
    job.pImage = &image;
    job.pPlan = &plan;
    job.pBuffers = buffers;
    job.pOuts = outs;

    const int nTasks = std::max(
        1, std::min({plan.nMaxThreads, plan.nStrips, GetWorkerCount(), kMaxWorkers, nFit}));
    for (int i = 0; i < nTasks; ++i) {
        const kacache::Block spare = kacache::TakeBlock(0);
        buffers[i].pData = spare.pData;
        buffers[i].nCapacity = spare.nCapacity;
    }
    struct GiveBack {
        Buffer* p;
        int n;
        ~GiveBack() {
            for (int i = 0; i < n; ++i) kacache::GiveBlock(kacache::Block{p[i].pData, p[i].nCapacity});
        }
    } giveBack{buffers, nTasks};
    auto work = [&job](int nTask) { RunWorker(&job, nTask); };
    ParallelFor(nTasks, nTasks, work);
    if (pStats != nullptr) {
        pStats->nStrips = plan.nStrips;
        pStats->nThreads = nTasks;
    }
    int rc = job.rc.load();

    size_t total = 0;
    if (rc == KA_OK) {
        total = outs[0].dataStart - outs[0].headerStart + 2;  // headers and EOI
        for (int s = 0; s < plan.nStrips; ++s) total += outs[s].dataLen + (s > 0 ? 2 : 0);
    }
    unsigned char* pDst = rc == KA_OK ? sink(ctx, total) : nullptr;
    if (rc == KA_OK && pDst == nullptr) rc = KA_OUT_OF_MEMORY;
    if (rc != KA_OK) {
        free(outs);
        return rc;
    }

    // Strip 0's headers, the frame given the image's height.
    const StripOut& first = outs[0];
    const size_t headerLen = first.dataStart - first.headerStart;
    memcpy(pDst, buffers[first.worker].pData + first.headerStart, headerLen);
    pDst[first.sofOffset + 5] = static_cast<unsigned char>(image.height >> 8);
    pDst[first.sofOffset + 6] = static_cast<unsigned char>(image.height);

    // Each strip's place follows from the sizes before it; the copies are
    // independent, so large outputs are copied on the workers too.
    size_t at = headerLen;
    for (int s = 0; s < plan.nStrips; ++s) {
        outs[s].headerStart = at;  // now: where the strip's marker and data go
        at += (s > 0 ? 2 : 0) + outs[s].dataLen;
    }
    auto copy = [&](int s) {
        unsigned char* to = pDst + outs[s].headerStart;
        if (s > 0) {
            *to++ = 0xFF;
            *to++ = JPEG_RST0 + kIntervalsPerStrip - 1;
        }
        memcpy(to, buffers[outs[s].worker].pData + outs[s].dataStart, outs[s].dataLen);
    };
    ParallelFor(plan.nStrips, total >= (1u << 20) ? nTasks : 1, copy);
    pDst[total - 2] = 0xFF;
    pDst[total - 1] = JPEG_EOI;
    *pnLen = total;
    free(outs);
    return KA_OK;
}

}  // namespace ka
