// What the image library's benchmarks share: manual timing for two sides
// timed within one iteration, and a photo-like test image and its JPEG.
#ifndef KAIMAGE_BENCH_NATIVE_BENCHSUPPORT_H
#define KAIMAGE_BENCH_NATIVE_BENCHSUPPORT_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

template <typename F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// RGBA pixels with gradients and grain, so that the entropy coder has real
// work; the same for the same size.
inline std::vector<unsigned char> PhotoLikeRgba(int width, int height) {
    std::vector<unsigned char> out(static_cast<size_t>(width) * height * 4);
    uint32_t seed = 7;
    for (size_t i = 0; i < out.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const size_t px = i / 4;
        out[i] = static_cast<unsigned char>((px % width) / 3 + (px / width) / 5 + ((seed >> 16) & 31));
    }
    return out;
}

// PhotoLikeRgba(width, height) as libjpeg encodes it: the first component
// sampled h x v, standard or optimised Huffman tables.
inline std::vector<unsigned char> EncodePhotoLike(int width, int height, int h, int v,
                                                  int quality, bool optimize) {
    const std::vector<unsigned char> rgba = PhotoLikeRgba(width, height);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* pOut = nullptr;
    unsigned long nOut = 0;
    jpeg_mem_dest(&c, &pOut, &nOut);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.optimize_coding = optimize ? TRUE : FALSE;
    c.comp_info[0].h_samp_factor = h;
    c.comp_info[0].v_samp_factor = v;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgba.data()) +
                       static_cast<size_t>(c.next_scanline) * static_cast<size_t>(width) * 4;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> out(pOut, pOut + nOut);
    std::free(pOut);
    return out;
}

#endif  // KAIMAGE_BENCH_NATIVE_BENCHSUPPORT_H
