// What the image library's benchmarks share: manual timing for two sides
// timed within one iteration, and a photo-like test image.
#ifndef KAIMAGE_BENCH_NATIVE_BENCHSUPPORT_H
#define KAIMAGE_BENCH_NATIVE_BENCHSUPPORT_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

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

#endif  // KAIMAGE_BENCH_NATIVE_BENCHSUPPORT_H
