// The parallel entropy decoder and the row index on arbitrary bytes, against
// libjpeg-turbo's own decode to coefficients (jpeg_read_coefficients) of the
// same bytes. Whatever the parallel pass accepts, libjpeg-turbo must decode
// without an error or a warning in the scan, to the very same coefficients,
// and the index (with its own copy of the scan, or reading the caller's
// bytes) must accept it too and decode the same from any row.
// Declining is always allowed.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "CoefficientReference.h"
#include "FuzzInput.h"
#include "KaLimits.h"
#include "codec/entropy/KaParallelScan.h"

namespace {

// libjpeg-turbo's blocks in MCU order, or false on an error or a warning
// while it read the scan.
bool Reference(const uint8_t* p, size_t n, int blocksInMcu, std::vector<JCOEF>* pOut) {
    coefref::Coefficients ref = coefref::Read(p, n);
    if (!ref.ok || ref.scanWarnings != 0) return false;
    FUZZ_CHECK(ref.blocksInMcu == blocksInMcu);
    *pOut = std::move(ref.mcuBlocks);
    return true;
}

template <typename Src>
void CheckFrom(Src& src, const std::vector<JCOEF>& ref, int blocks, size_t firstMcu) {
    const size_t total = ref.size() / (static_cast<size_t>(blocks) * DCTSIZE2);
    std::vector<JCOEF> mcu(static_cast<size_t>(blocks) * DCTSIZE2);
    JBLOCKROW rows[10];
    for (int b = 0; b < blocks; ++b) rows[b] = reinterpret_cast<JBLOCKROW>(&mcu[b * DCTSIZE2]);
    for (size_t m = firstMcu; m < total; ++m) {
        std::memset(mcu.data(), 0, mcu.size() * sizeof(JCOEF));
        FUZZ_CHECK(src.NextMcu(rows));
        FUZZ_CHECK(std::memcmp(mcu.data(), &ref[m * blocks * DCTSIZE2], mcu.size() * sizeof(JCOEF)) == 0);
    }
    FUZZ_CHECK(!src.NextMcu(rows));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    kacodec::ScanOptions o;
    o.nChunks = static_cast<int>(in.TakeInRange(1, 12));
    o.nThreads = static_cast<int>(in.TakeInRange(1, 4));
    o.nBudget = kKaDefaultMemoryBudget;
    const uint32_t rowChoice = in.Take(2);
    const bool readCaller = (rowChoice & 1) != 0;
    const ExactBuffer jpeg(in.Data(), static_cast<size_t>(in.Size()));

    auto scan = kacodec::ParallelScan::Decode(jpeg.Get(), jpeg.Size(), o);
    kacodec::ScanOptions io = o;
    io.bReadCallerBytes = readCaller;
    auto index = kacodec::ScanIndex::Build(jpeg.Get(), jpeg.Size(), io);
    FUZZ_CHECK((scan == nullptr) == (index == nullptr));
    if (!scan) return 0;
    FUZZ_CHECK(scan->ChunksUsed() >= 1 && scan->ChunksUsed() <= o.nChunks);
    std::vector<JCOEF> ref;
    FUZZ_CHECK(Reference(jpeg.Get(), jpeg.Size(), scan->BlocksInMcu(), &ref));
    FUZZ_CHECK(ref.size() == static_cast<size_t>(scan->McuRows()) * scan->McusPerRow() *
                                 scan->BlocksInMcu() * DCTSIZE2);
    auto all = scan->SourceAt(0);
    FUZZ_CHECK(all != nullptr);
    CheckFrom(*all, ref, scan->BlocksInMcu(), 0);
    const int row = static_cast<int>((rowChoice >> 1) % static_cast<uint32_t>(index->McuRows()));
    auto fromRow = index->SourceAt(row);
    FUZZ_CHECK(fromRow != nullptr);
    CheckFrom(*fromRow, ref, index->BlocksInMcu(), static_cast<size_t>(row) * index->McusPerRow());
    return 0;
}
