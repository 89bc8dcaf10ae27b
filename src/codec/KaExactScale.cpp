#include "codec/KaExactScale.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
#include <turbojpeg.h>

#include "KaImageDefs.h"

namespace ka {
namespace {

struct ExactError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ExactError*>(cinfo->err)->jump, 1);
}

void OutputMessage(j_common_ptr) {}

// Rows handed to libjpeg at a time.
constexpr int kBandRows = 16;

// No C++ object lives in this frame, so longjmp may leave it.
int Decode(const void* pData, int nDataLen, int eighths, J_COLOR_SPACE space, uint8_t* pDst,
           int nPitch, int width, int height) {
    jpeg_decompress_struct cinfo;
    ExactError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = OutputMessage;
    if (setjmp(err.jump)) {
        const int failure = err.pub.msg_code == JERR_OUT_OF_MEMORY ? KA_OUT_OF_MEMORY
                                                                    : KA_INVALID_FILE;
        jpeg_destroy_decompress(&cinfo);
        return failure;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, static_cast<const unsigned char*>(pData),
                 static_cast<unsigned long>(nDataLen));
    jpeg_read_header(&cinfo, TRUE);
    // As tjDecompress2 without flags: its colour space and the scale, libjpeg's
    // defaults for the rest (JDCT_ISLOW, fancy upsampling).
    cinfo.out_color_space = space;
    cinfo.scale_num = static_cast<unsigned>(eighths);
    cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&cinfo);
    if (static_cast<int>(cinfo.output_width) != width ||
        static_cast<int>(cinfo.output_height) != height || cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return KA_INVALID_PARAM;
    }
    jpeg_start_decompress(&cinfo);
    JSAMPROW rows[kBandRows];
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = static_cast<int>(cinfo.output_scanline);
        const int n = height - first < kBandRows ? height - first : kBandRows;
        for (int i = 0; i < n; ++i) rows[i] = pDst + static_cast<ptrdiff_t>(first + i) * nPitch;
        jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n));
    }
    // Whatever follows the last row (a damaged tail, say) is no concern of the pixels.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return KA_OK;
}

}  // namespace

bool TjAppliesScale(int fullW, int fullH, int eighths) {
    const tjscalingfactor wanted{eighths, 8};
    const int width = TJSCALED(fullW, wanted), height = TJSCALED(fullH, wanted);
    int count = 0;
    const tjscalingfactor* pFactors = tjGetScalingFactors(&count);
    for (int i = 0; pFactors != nullptr && i < count; ++i) {
        const tjscalingfactor& f = pFactors[i];
        if (TJSCALED(fullW, f) <= width && TJSCALED(fullH, f) <= height) {
            return f.num * 8 == eighths * f.denom;
        }
    }
    return false;
}

int DecodeAtScale(const void* pData, int nDataLen, int eighths, int clrFormat, bool bCmyk,
                  uint8_t* pDst, int nPitch, int width, int height) {
    if (pData == nullptr || nDataLen <= 0 || pDst == nullptr || eighths < 1 || eighths > 8 ||
        width <= 0 || height <= 0 || nPitch < width * 4) {
        return KA_INVALID_PARAM;
    }
    J_COLOR_SPACE space = JCS_CMYK;
    if (!bCmyk) {
        if (clrFormat == KA_CLR_RGBA8888) {
            space = JCS_EXT_RGBA;
        } else if (clrFormat == KA_CLR_BGRA8888) {
            space = JCS_EXT_BGRA;
        } else {
            return KA_INVALID_PARAM;
        }
    }
    return Decode(pData, nDataLen, eighths, space, pDst, nPitch, width, height);
}

}  // namespace ka
