#include "codec/KaAreaDecode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "KaImageDefs.h"
#include "codec/KaCmyk.h"
#include "codec/KaRestartSource.h"

namespace ka {
namespace {

struct AreaError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool warned;
    bool outOfMemory;
};

void ErrorExit(j_common_ptr cinfo) {
    AreaError* err = reinterpret_cast<AreaError*>(cinfo->err);
    err->outOfMemory = cinfo->err->msg_code == JERR_OUT_OF_MEMORY;
    std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    if (level < 0) reinterpret_cast<AreaError*>(cinfo->err)->warned = true;
}

void OutputMessage(j_common_ptr) {}

struct Job {
    const uint8_t* pData;
    int nDataLen;
    const RestartScan* pScan;  // null: the whole stream, rows above skipped
    int eighths;
    int clrFormat;
    bool cmyk;
    Area area;
    uint8_t* pDst;
    int nStride;
    KaCancel* pCancel;
    // Set by Run.
    bool cancelled;
    bool warned;
    uint8_t* pRow;  // freed by the caller, also after a longjmp
};

J_COLOR_SPACE ColorSpace(const Job& job) {
    if (job.cmyk) return JCS_CMYK;
    switch (job.clrFormat) {
        case KA_CLR_BGRA8888: return JCS_EXT_BGRA;
        case KA_CLR_RGB565: return JCS_RGB565;
        default: return JCS_EXT_RGBA;
    }
}

void EmitRow(const Job& job, const uint8_t* pRow, int y) {
    uint8_t* pOut = job.pDst + static_cast<size_t>(y - job.area.y) * job.nStride;
    if (!job.cmyk) {
        const int bpp = job.clrFormat == KA_CLR_RGB565 ? 2 : 4;
        std::memcpy(pOut, pRow, static_cast<size_t>(job.area.width) * bpp);
    } else if (job.clrFormat != KA_CLR_RGB565) {
        CmykRowTo(pRow, pOut, job.area.width, job.clrFormat);
    } else {
        // Through RGBA in place: the row buffer holds 4 bytes a pixel.
        uint8_t* pRgba = const_cast<uint8_t*>(pRow);
        CmykRowTo(pRgba, pRgba, job.area.width, KA_CLR_RGBA8888);
        RgbaRowTo565(pRgba, pOut, job.area.width);
    }
}

// The decode itself. No C++ object with a destructor lives in this frame,
// so longjmp may leave it; what it allocates is in job.
int Run(Job& job) {
    jpeg_decompress_struct cinfo;
    AreaError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.warned = false;
    err.outOfMemory = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return err.outOfMemory ? KA_OUT_OF_MEMORY : KA_INVALID_FILE;
    }
    jpeg_create_decompress(&cinfo);

    const Area& a = job.area;
    RestartSource restart;
    int firstRow = 0;  // output row of the first row the stream gives
    const RestartScan* pScan = job.pScan;
    const int scaledMcuRows = pScan != nullptr ? pScan->McuHeight() * job.eighths / 8 : 0;
    if (pScan != nullptr) {
        // The MCU rows of the area, one more on either side for the chroma
        // context of fancy upsampling, widened to start after a marker.
        const int step = pScan->BoundaryStep();
        const int ctx = pScan->VerticalContext() ? 1 : 0;
        int start = a.y / scaledMcuRows - ctx;
        start = start <= 0 ? 0 : start / step * step;
        int end = (a.y + a.height + scaledMcuRows - 1) / scaledMcuRows + ctx;
        if (end > pScan->McuRows()) end = pScan->McuRows();
        UseRestartSource(&cinfo, *pScan, job.pData, start, end, &restart);
        firstRow = start * scaledMcuRows;
    } else {
        jpeg_mem_src(&cinfo, job.pData, static_cast<unsigned long>(job.nDataLen));
    }
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = ColorSpace(job);
    cinfo.scale_num = static_cast<unsigned>(job.eighths);
    cinfo.scale_denom = 8;
    cinfo.dither_mode = JDITHER_NONE;
    jpeg_start_decompress(&cinfo);
    const int fullW = static_cast<int>(cinfo.output_width);
    const int fullH = firstRow + static_cast<int>(cinfo.output_height);
    if (a.x < 0 || a.y < 0 || a.width <= 0 || a.height <= 0 || a.x + a.width > fullW ||
        a.y + a.height > fullH) {
        jpeg_destroy_decompress(&cinfo);
        return KA_INVALID_PARAM;
    }
    // One iMCU column more on either side: upsampling at a crop's edge
    // would otherwise read the edge as the image's.
    const int margin = cinfo.max_h_samp_factor * cinfo.min_DCT_scaled_size;
    JDIMENSION cropX = static_cast<JDIMENSION>(a.x > margin ? a.x - margin : 0);
    const int cropEnd = a.x + a.width + margin < fullW ? a.x + a.width + margin : fullW;
    JDIMENSION cropW = static_cast<JDIMENSION>(cropEnd) - cropX;
    if (cropX > 0 || static_cast<int>(cropW) < fullW) jpeg_crop_scanline(&cinfo, &cropX, &cropW);
    // RGB565 counts 3 output components in 2 bytes.
    const int pixelBytes = cinfo.out_color_space == JCS_RGB565 ? 2 : cinfo.output_components;
    const size_t rowBytes = static_cast<size_t>(cropW) * pixelBytes;
    job.pRow = static_cast<uint8_t*>(std::malloc(rowBytes));
    if (job.pRow == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return KA_OUT_OF_MEMORY;
    }
    const size_t skipBytes = static_cast<size_t>(a.x - static_cast<int>(cropX)) * pixelBytes;
    int rowsPerPoll = cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size;
    if (rowsPerPoll < 1) rowsPerPoll = 1;
    // Without an index the rows above are only entropy-decoded, a poll
    // every few MCU rows.
    const int skipTo = a.y - firstRow;
    while (static_cast<int>(cinfo.output_scanline) < skipTo && pScan == nullptr) {
        if (KaCancelPoll(job.pCancel)) {
            job.cancelled = true;
            break;
        }
        JDIMENSION n = static_cast<JDIMENSION>(skipTo) - cinfo.output_scanline;
        if (n > static_cast<JDIMENSION>(8 * rowsPerPoll)) n = static_cast<JDIMENSION>(8 * rowsPerPoll);
        jpeg_skip_scanlines(&cinfo, n);
    }
    const int endRow = a.y + a.height - firstRow;
    while (!job.cancelled && static_cast<int>(cinfo.output_scanline) < endRow) {
        if (cinfo.output_scanline % rowsPerPoll == 0 && KaCancelPoll(job.pCancel)) {
            job.cancelled = true;
            break;
        }
        JSAMPROW row = job.pRow;
        const int y = firstRow + static_cast<int>(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
        if (y >= a.y) EmitRow(job, job.pRow + skipBytes, y);
    }
    const bool complete = static_cast<int>(cinfo.output_scanline) >= endRow;
    job.warned = err.warned;
    // The rows below are not wanted: no jpeg_finish_decompress.
    jpeg_destroy_decompress(&cinfo);
    if (job.cancelled) return KA_CANCELLED;
    return complete ? KA_OK : KA_INVALID_FILE;
}

}  // namespace

int DecodeArea(const uint8_t* pData, int nDataLen, const RestartScan* pScan, int eighths,
               int clrFormat, bool bCmyk, const Area& area, uint8_t* pDst, int nStride,
               KaCancel* pCancel) {
    if (pData == nullptr || nDataLen <= 0 || pDst == nullptr ||
        !(eighths == 1 || eighths == 2 || eighths == 4 || eighths == 8) ||
        !(clrFormat == KA_CLR_RGBA8888 || clrFormat == KA_CLR_BGRA8888 ||
          clrFormat == KA_CLR_RGB565) ||
        (pScan != nullptr && pScan->McuHeight() * eighths % 8 != 0)) {
        return KA_INVALID_PARAM;
    }
    if (KaCancelPoll(pCancel)) return KA_CANCELLED;
    Job job{pData, nDataLen, pScan, eighths, clrFormat, bCmyk, area, pDst, nStride, pCancel,
            false, false, nullptr};
    int result = Run(job);
    std::free(job.pRow);
    // Damage inside the rows read through the index may read differently
    // from a decode of the whole stream, which is the reference: read it so.
    if (pScan != nullptr && (job.warned || result == KA_INVALID_FILE)) {
        Job whole{pData, nDataLen, nullptr, eighths, clrFormat, bCmyk, area, pDst, nStride,
                  pCancel, false, false, nullptr};
        result = Run(whole);
        std::free(whole.pRow);
    }
    return result;
}

}  // namespace ka
