// Where splitting a decode pays: the strip decoder with 1, 2 and 4 strips
// (each on its own thread) for images from a quarter to three megapixels,
// beside one tjDecompress2 of the same file into RGBA. The files are our own
// encoder's (quality 90, 4:2:0, its restart intervals). "speedup" is
// TurboJPEG's time over the strip decoder's. The decoder splits by itself
// only where each strip has kMinStripPixels (KaStripDecoder.cpp); these
// figures show where that is.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "BenchSupport.h"
#include "IKaImgEncoder.h"
#include "KaImageDefs.h"
#include "codec/KaStripDecoder.h"
#include "runtime/KaWorkers.h"

namespace {

std::vector<unsigned char> Jpeg(int width, int height) {
    const std::vector<unsigned char> src = PhotoLikeRgba(width, height);
    IKaImgEncoder* pEnc = nullptr;
    IKaImgEncoder::Create(&pEnc);
    EncodedData* pData = nullptr;
    std::vector<unsigned char> out;
    if (pEnc->EncodeBuffer(src.data(), static_cast<int>(src.size()), KA_CLR_RGBA8888, width,
                           height, 90, &pData) == KA_OK) {
        out.assign(pData->pData, pData->pData + pData->nDataLen);
    }
    IKaImgEncoder::Destroy(&pEnc);
    return out;
}

// range(0): width, range(1): height, range(2): strips (and threads).
void BM_StripDecode(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int strips = static_cast<int>(state.range(2));
    const std::vector<unsigned char> jpeg = Jpeg(width, height);
    std::vector<unsigned char> dst(static_cast<size_t>(width) * height * 4);
    tjhandle tj = tjInitDecompress();
    ka::SetWorkerCount(strips);
    double ours = 0, theirs = 0;
    int ran = 0;
    for (auto _ : state) {
        ours += Seconds([&] {
            ran = ka::DecodeInStrips(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_RGBA8888,
                                     dst.data(), width, width * 4, height, strips);
        });
        theirs += Seconds([&] {
            tjDecompress2(tj, jpeg.data(), jpeg.size(), dst.data(), width, 0, height, TJPF_RGBA, 0);
        });
    }
    ka::SetWorkerCount(0);
    tjDestroy(tj);
    if (ran != strips) state.SkipWithError("the file did not split as asked");
    state.counters["strips"] = ran;
    state.counters["ms"] = 1e3 * ours / static_cast<double>(state.iterations());
    state.counters["speedup"] = theirs / ours;
}

BENCHMARK(BM_StripDecode)
    ->ArgsProduct({{512}, {256, 384, 512}, {1, 2, 4}})
    ->ArgsProduct({{800}, {600}, {1, 2, 4}})
    ->ArgsProduct({{1024}, {768}, {1, 2, 4}})
    ->ArgsProduct({{1280}, {1024}, {1, 2, 4}})
    ->ArgsProduct({{2048}, {1536}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
