// Region decodes of a 48 MP photo (8000 x 6000, 4:2:0, quality 90) against
// libjpeg-turbo's own way to the same pixels: jpeg_crop_scanline, then
// jpeg_skip_scanlines to the region, then jpeg_read_scanlines of its rows,
// timed in the same iteration, outputs checked equal first. "speedup" is
// theirs over ours. The file without restart markers is TurboJPEG's (the
// region decoder starts from its entropy states at the region's MCU rows);
// the one with them is our encoder's, a marker every MCU row (it starts
// after the marker there). Also: the time to make the region
// decoder (the copy of the file and its index) over one full single-thread
// decode; an exact-size decode against a full decode then ARGBScale to the
// same size; and the time from raising the cancel flag to the decode's return.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "IKaImgDecoder.h"
#include "IKaImgEncoder.h"
#include "IKaRegionDecoder.h"
#include "KaCancel.h"
#include "KaImageDefs.h"
#include "KaImageThreads.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kW = 8000, kH = 6000;

Bytes TurboJpeg(int w, int h) {
    const Bytes src = PhotoLikeRgba(w, h);
    tjhandle tj = tjInitCompress();
    unsigned char* p = nullptr;
    unsigned long n = 0;
    tjCompress2(tj, src.data(), w, 0, h, TJPF_RGBA, &p, &n, TJSAMP_420, 90, 0);
    Bytes out(p, p + n);
    tjFree(p);
    tjDestroy(tj);
    return out;
}

Bytes OurJpeg(int w, int h) {
    const Bytes src = PhotoLikeRgba(w, h);
    IKaImgEncoder* pEnc = nullptr;
    IKaImgEncoder::Create(&pEnc);
    EncodedData* pData = nullptr;
    Bytes out;
    // A marker every MCU row: 16-pixel MCUs of 4:2:0 across the width.
    const int param = 90 | (((w + 15) / 16) << KA_ENC_RESTART_MCUS_SHIFT);
    if (pEnc->EncodeBuffer(src.data(), static_cast<int>(src.size()), KA_CLR_RGBA8888, w, h, param,
                           &pData) == KA_OK) {
        out.assign(pData->pData, pData->pData + pData->nDataLen);
    }
    IKaImgEncoder::Destroy(&pEnc);
    return out;
}

const Bytes& File48(bool markers) {
    static const Bytes plain = TurboJpeg(kW, kH);
    static const Bytes restart = OurJpeg(kW, kH);
    return markers ? restart : plain;
}

struct Err {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};
void Exit(j_common_ptr c) { std::longjmp(reinterpret_cast<Err*>(c->err)->jump, 1); }

// libjpeg-turbo's skip-and-crop of [x, x + w) x [y, y + h), RGBA, into out.
// The crop is one iMCU wider on either side than the area: at a crop's edge
// fancy upsampling takes the edge for the image's and the pixels there differ
// from a full decode's.
bool SkipAndCrop(const Bytes& jpeg, int x, int y, int w, int h, unsigned char* out) {
    jpeg_decompress_struct cinfo;
    Err err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Exit;
    std::vector<unsigned char>* pRow = new std::vector<unsigned char>();
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete pRow;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const int margin = cinfo.max_h_samp_factor * DCTSIZE;
    const int x0 = x > margin ? x - margin : 0;
    const int x1 = x + w + margin < static_cast<int>(cinfo.output_width)
                       ? x + w + margin
                       : static_cast<int>(cinfo.output_width);
    JDIMENSION cx = static_cast<JDIMENSION>(x0), cw = static_cast<JDIMENSION>(x1 - x0);
    jpeg_crop_scanline(&cinfo, &cx, &cw);
    pRow->resize(static_cast<size_t>(cw) * 4);
    jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(y));
    for (int r = 0; r < h; ++r) {
        JSAMPROW row = pRow->data();
        jpeg_read_scanlines(&cinfo, &row, 1);
        std::memcpy(out + static_cast<size_t>(r) * w * 4, pRow->data() + (x - cx) * 4,
                    static_cast<size_t>(w) * 4);
    }
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    delete pRow;
    return true;
}

// range(0): restart markers (0 or 1), range(1): position (0 top left, 1
// middle, 2 bottom right) of a 512 x 512 region.
void BM_Region48MP(benchmark::State& state) {
    const bool markers = state.range(0) != 0;
    const Bytes& jpeg = File48(markers);
    const int pos = static_cast<int>(state.range(1));
    const int side = 512;
    const int x = pos == 0 ? 0 : pos == 1 ? (kW - side) / 2 : kW - side;
    const int y = pos == 0 ? 0 : pos == 1 ? (kH - side) / 2 : kH - side;
    IKaRegionDecoder* pRegion = nullptr;
    if (IKaRegionDecoder::Create(jpeg.data(), static_cast<int>(jpeg.size()), &pRegion) != KA_OK) {
        state.SkipWithError("no region decoder");
        return;
    }
    KaRegion region;
    region.nLeft = x;
    region.nTop = y;
    region.nRight = x + side;
    region.nBottom = y + side;
    Bytes ours(static_cast<size_t>(side) * side * 4), theirs(ours.size());
    pRegion->DecodeRegion(region, KA_CLR_RGBA8888, ours.data(), side * 4, side, side, nullptr);
    SkipAndCrop(jpeg, x, y, side, side, theirs.data());
    if (ours != theirs) state.SkipWithError("the outputs differ");
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state) {
        tOurs += Seconds([&] {
            pRegion->DecodeRegion(region, KA_CLR_RGBA8888, ours.data(), side * 4, side, side,
                                  nullptr);
        });
        tTheirs += Seconds([&] { SkipAndCrop(jpeg, x, y, side, side, theirs.data()); });
    }
    state.counters["indexed_rows"] = pRegion->IndexedRows();
    state.counters["ms"] = 1e3 * tOurs / static_cast<double>(state.iterations());
    state.counters["ref_ms"] = 1e3 * tTheirs / static_cast<double>(state.iterations());
    state.counters["speedup"] = tTheirs / tOurs;
    IKaRegionDecoder::Destroy(&pRegion);
}
BENCHMARK(BM_Region48MP)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Making the region decoder (copy, header, index) against one full
// single-thread decode of the same file. range(0): restart markers.
void BM_RegionIndexBuild48MP(benchmark::State& state) {
    const Bytes& jpeg = File48(state.range(0) != 0);
    Bytes full(static_cast<size_t>(kW) * kH * 4);
    tjhandle tj = tjInitDecompress();
    double tIndex = 0, tFull = 0;
    int64_t indexBytes = 0, heldBytes = 0;
    for (auto _ : state) {
        tIndex += Seconds([&] {
            IKaRegionDecoder* p = nullptr;
            IKaRegionDecoder::Create(jpeg.data(), static_cast<int>(jpeg.size()), &p);
            indexBytes = p->IndexBytes();
            heldBytes = p->HeldBytes();
            IKaRegionDecoder::Destroy(&p);
        });
        tFull += Seconds([&] {
            tjDecompress2(tj, jpeg.data(), jpeg.size(), full.data(), kW, 0, kH, TJPF_RGBA, 0);
        });
    }
    tjDestroy(tj);
    state.counters["index_bytes"] = static_cast<double>(indexBytes);
    state.counters["held_bytes"] = static_cast<double>(heldBytes);
    state.counters["ms"] = 1e3 * tIndex / static_cast<double>(state.iterations());
    state.counters["ratio"] = tIndex / tFull;  // goal <= 0.6
}
BENCHMARK(BM_RegionIndexBuild48MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// 12 MP to exactly 1000 x 700: the decoder (1/2 DCT scale, then ARGBScale)
// against a full decode then ARGBScale, both on one thread.
void BM_ExactSize12MP(benchmark::State& state) {
    static const Bytes jpeg = TurboJpeg(4000, 3000);
    const int outW = 1000, outH = 700;
    KaSetImageThreadCount(1);
    IKaImgDecoder* pDec = nullptr;
    IKaImgDecoder::Create(&pDec);
    KaDecodeRequest request;
    request.nOutputWidth = outW;
    request.nOutputHeight = outH;
    KaDecodePlan plan;
    pDec->PlanDecode(jpeg.data(), static_cast<int>(jpeg.size()), &request, &plan);
    Bytes ours(static_cast<size_t>(outW) * outH * 4), theirs(ours.size());
    Bytes full(static_cast<size_t>(4000) * 3000 * 4);
    tjhandle tj = tjInitDecompress();
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state) {
        tOurs += Seconds([&] {
            pDec->DecodePlanned(jpeg.data(), static_cast<int>(jpeg.size()), &plan,
                                KA_CLR_RGBA8888, ours.data(), 0);
        });
        tTheirs += Seconds([&] {
            tjDecompress2(tj, jpeg.data(), jpeg.size(), full.data(), 4000, 0, 3000, TJPF_RGBA, 0);
            libyuv::ARGBScale(full.data(), 4000 * 4, 4000, 3000, theirs.data(), outW * 4, outW,
                              outH, libyuv::kFilterBox);
        });
    }
    tjDestroy(tj);
    IKaImgDecoder::Destroy(&pDec);
    KaSetImageThreadCount(0);
    state.counters["dct_scale_eighths"] = plan.nScaleEighths;
    state.counters["ms"] = 1e3 * tOurs / static_cast<double>(state.iterations());
    state.counters["speedup"] = tTheirs / tOurs;
}
BENCHMARK(BM_ExactSize12MP)->Unit(benchmark::kMillisecond)->Iterations(5);

// From raising the flag to the return of a 12 MP decode that polls it,
// raised 30 ms into the decode; also the decode's full time with a flag that
// is never raised, for scale. range(0): 0 full decode, 1 region decode of
// the whole image (no markers).
void BM_CancelLatency12MP(benchmark::State& state) {
    static const Bytes jpeg = TurboJpeg(4000, 3000);
    const bool region = state.range(0) != 0;
    IKaImgDecoder* pDec = nullptr;
    IKaImgDecoder::Create(&pDec);
    IKaRegionDecoder* pRegion = nullptr;
    IKaRegionDecoder::Create(jpeg.data(), static_cast<int>(jpeg.size()), &pRegion);
    KaDecodeRequest request;
    KaDecodePlan plan;
    pDec->PlanDecode(jpeg.data(), static_cast<int>(jpeg.size()), &request, &plan);
    KaRegion all;
    all.nRight = 4000;
    all.nBottom = 3000;
    Bytes dst(static_cast<size_t>(4000) * 3000 * 4);
    auto decode = [&](KaCancel* pCancel) {
        return region ? pRegion->DecodeRegion(all, KA_CLR_RGBA8888, dst.data(), 4000 * 4, 4000,
                                              3000, pCancel)
                      : pDec->DecodePlannedWith(jpeg.data(), static_cast<int>(jpeg.size()), &plan,
                                                KA_CLR_RGBA8888, dst.data(), 0, pCancel);
    };
    double latency = 0, worst = 0, whole = 0;
    int cancelled = 0;
    for (auto _ : state) {
        KaCancel* pCancel = KaCancelCreate();
        std::atomic<int64_t> returnedAt{0};
        std::atomic<int> rc{-1};
        std::thread worker([&] {
            rc = decode(pCancel);
            returnedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const int64_t raisedAt = std::chrono::steady_clock::now().time_since_epoch().count();
        KaCancelRaise(pCancel);
        worker.join();
        const double l = std::chrono::duration<double>(
                             std::chrono::steady_clock::duration(returnedAt - raisedAt))
                             .count();
        latency += l;
        if (l > worst) worst = l;
        cancelled += rc == KA_CANCELLED;
        KaCancelDestroy(pCancel);
        KaCancel* pNever = KaCancelCreate();
        whole += Seconds([&] { decode(pNever); });
        KaCancelDestroy(pNever);
    }
    const double n = static_cast<double>(state.iterations());
    if (cancelled != static_cast<int>(state.iterations())) state.SkipWithError("not cancelled");
    state.counters["latency_ms"] = 1e3 * latency / n;
    state.counters["worst_ms"] = 1e3 * worst;
    state.counters["decode_ms"] = 1e3 * whole / n;
    IKaRegionDecoder::Destroy(&pRegion);
    IKaImgDecoder::Destroy(&pDec);
}
BENCHMARK(BM_CancelLatency12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
