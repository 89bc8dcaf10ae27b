// Manual timing for benchmarks that time two sides within one iteration.
#ifndef KAIMAGE_BENCH_NATIVE_BENCHTIMING_H
#define KAIMAGE_BENCH_NATIVE_BENCHTIMING_H

#include <benchmark/benchmark.h>

#include <chrono>

template <typename F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#endif  // KAIMAGE_BENCH_NATIVE_BENCHTIMING_H
