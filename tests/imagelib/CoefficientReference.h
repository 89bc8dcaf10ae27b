// JPEGs made on the spot with libjpeg-turbo's encoder, and its own decode of
// them to coefficients (jpeg_read_coefficients): the reference the entropy
// decoder's output must equal, block for block.
#ifndef KAIMAGE_TESTS_IMAGELIB_COEFFICIENTREFERENCE_H
#define KAIMAGE_TESTS_IMAGELIB_COEFFICIENTREFERENCE_H

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace coefref {

using Bytes = std::vector<uint8_t>;

struct EncodeParams {
    int width;
    int height;
    int comps;        // 1 or 3
    int h0, v0;       // sampling of the first component; the others are 1x1
    int quality;
    bool optimize;    // optimised Huffman tables instead of the standard ones
    uint32_t seed;
    int restartRows = 0;
    bool progressive = false;
    bool arithmetic = false;
};

// Gradients with grain, so every table gets real work.
inline Bytes Encode(const EncodeParams& s) {
    std::vector<uint8_t> px(static_cast<size_t>(s.width) * s.height * s.comps);
    uint32_t seed = s.seed * 2654435761u + 1;
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            for (int c = 0; c < s.comps; ++c) {
                seed = seed * 1103515245u + 12345u;
                const int v = (x * (c + 1)) / 3 + y / (2 + c) + static_cast<int>((seed >> 16) & 47) +
                              ((x / 37 + y / 23) % 2) * 60;
                px[(static_cast<size_t>(y) * s.width + x) * s.comps + c] = static_cast<uint8_t>(v);
            }
        }
    }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outLen = 0;
    jpeg_mem_dest(&c, &out, &outLen);
    c.image_width = static_cast<JDIMENSION>(s.width);
    c.image_height = static_cast<JDIMENSION>(s.height);
    c.input_components = s.comps;
    c.in_color_space = s.comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, s.quality, TRUE);
    c.optimize_coding = s.optimize ? TRUE : FALSE;
    c.comp_info[0].h_samp_factor = s.h0;
    c.comp_info[0].v_samp_factor = s.v0;
    for (int i = 1; i < c.num_components; ++i) {
        c.comp_info[i].h_samp_factor = 1;
        c.comp_info[i].v_samp_factor = 1;
    }
    c.restart_in_rows = s.restartRows;
    if (s.progressive) jpeg_simple_progression(&c);
    c.arith_code = s.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &px[static_cast<size_t>(c.next_scanline) * s.width * s.comps];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes result(out, out + outLen);
    jpeg_destroy_compress(&c);
    std::free(out);
    return result;
}

// What libjpeg-turbo decodes: every block of every component in MCU order,
// as its decode_mcu writes them.
struct Coefficients {
    bool ok = false;            // no error
    long scanWarnings = 0;      // warnings while decoding the scan
    int blocksInMcu = 0;
    std::vector<JCOEF> mcuBlocks;  // 64 a block, blocksInMcu blocks an MCU, scan order
    size_t Blocks() const { return mcuBlocks.size() / DCTSIZE2; }
    const JCOEF* Block(size_t i) const { return &mcuBlocks[i * DCTSIZE2]; }
};

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

inline void OnError(j_common_ptr c) { longjmp(reinterpret_cast<ErrorMgr*>(c->err)->jump, 1); }
// Counts warnings as libjpeg's own emit_message does, and prints nothing.
inline void OnMessage(j_common_ptr c, int level) {
    if (level < 0) c->err->num_warnings++;
}

inline Coefficients Read(const uint8_t* p, size_t n) {
    Coefficients out;
    jpeg_decompress_struct d;
    ErrorMgr err;
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    jpeg_create_decompress(&d);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        out.ok = false;
        return out;
    }
    jpeg_mem_src(&d, p, static_cast<unsigned long>(n));
    jpeg_read_header(&d, TRUE);
    const long before = err.pub.num_warnings;
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    out.scanWarnings = err.pub.num_warnings - before;
    // The MCU layout of the (single) scan, as the coefficient controller
    // walks it.
    const bool interleaved = d.num_components > 1;
    const int mcusPerRow = interleaved
                               ? static_cast<int>((d.image_width + 8 * d.max_h_samp_factor - 1) /
                                                  (8 * d.max_h_samp_factor))
                               : static_cast<int>(d.comp_info[0].width_in_blocks);
    const int mcuRows = interleaved
                            ? static_cast<int>((d.image_height + 8 * d.max_v_samp_factor - 1) /
                                               (8 * d.max_v_samp_factor))
                            : static_cast<int>(d.comp_info[0].height_in_blocks);
    int blocks = 0;
    for (int c = 0; c < d.num_components; ++c) {
        blocks += interleaved ? d.comp_info[c].h_samp_factor * d.comp_info[c].v_samp_factor : 1;
    }
    out.blocksInMcu = blocks;
    out.mcuBlocks.resize(static_cast<size_t>(mcusPerRow) * mcuRows * blocks * DCTSIZE2);
    JCOEF* w = out.mcuBlocks.data();
    for (int my = 0; my < mcuRows; ++my) {
        // A plain array: nothing here may own memory across a longjmp.
        JBLOCKARRAY rows[MAX_COMPONENTS];
        for (int c = 0; c < d.num_components; ++c) {
            const int v = interleaved ? d.comp_info[c].v_samp_factor : 1;
            rows[c] = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), arrays[c],
                                                static_cast<JDIMENSION>(my * v),
                                                static_cast<JDIMENSION>(v), FALSE);
        }
        for (int mx = 0; mx < mcusPerRow; ++mx) {
            for (int c = 0; c < d.num_components; ++c) {
                const int h = interleaved ? d.comp_info[c].h_samp_factor : 1;
                const int v = interleaved ? d.comp_info[c].v_samp_factor : 1;
                for (int y = 0; y < v; ++y) {
                    for (int x = 0; x < h; ++x) {
                        std::memcpy(w, rows[c][y][mx * h + x], sizeof(JBLOCK));
                        w += DCTSIZE2;
                    }
                }
            }
        }
    }
    jpeg_finish_decompress(&d);
    out.scanWarnings = err.pub.num_warnings - before;
    jpeg_destroy_decompress(&d);
    out.ok = true;
    return out;
}

}  // namespace coefref

#endif  // KAIMAGE_TESTS_IMAGELIB_COEFFICIENTREFERENCE_H
