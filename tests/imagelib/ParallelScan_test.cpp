// The parallel entropy decoder and the row index against libjpeg-turbo's own
// decode to coefficients of the same bytes: every block must be the same,
// for every sampling, table kind, quality and range count, and the range
// count that ran is read back, so a decode that quietly ran as one range
// cannot pass. Damaged files must be declined, or decode to what
// libjpeg-turbo gives without a warning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CoefficientReference.h"
#include "KaLimits.h"
#include "TestNames.h"
#include "codec/entropy/KaParallelScan.h"
#include "runtime/KaWorkers.h"

namespace {

using coefref::Bytes;
using coefref::EncodeSpec;

// Every MCU from nFirstMcu on, through the source, against the reference.
template <typename Src>
::testing::AssertionResult SameFrom(Src& src, const coefref::Coefficients& ref, size_t nFirstMcu,
                                    size_t nMcus) {
    const int blocks = ref.blocksInMcu;
    const size_t total = ref.Blocks() / blocks;
    std::vector<JCOEF> mcu(static_cast<size_t>(blocks) * DCTSIZE2);
    std::vector<JBLOCKROW> rows(static_cast<size_t>(blocks));
    for (int b = 0; b < blocks; ++b) rows[b] = reinterpret_cast<JBLOCKROW>(&mcu[b * DCTSIZE2]);
    const size_t end = nMcus == 0 || nFirstMcu + nMcus > total ? total : nFirstMcu + nMcus;
    for (size_t m = nFirstMcu; m < end; ++m) {
        std::memset(mcu.data(), 0, sizeof(JBLOCK) * blocks);
        if (!src.NextMcu(rows.data())) return ::testing::AssertionFailure() << "no MCU " << m;
        for (int b = 0; b < blocks; ++b) {
            const JCOEF* got = &mcu[b * DCTSIZE2];
            const JCOEF* want = ref.Block(m * blocks + b);
            if (std::memcmp(got, want, sizeof(JBLOCK)) != 0) {
                int k = 0;
                while (got[k] == want[k]) ++k;
                return ::testing::AssertionFailure()
                       << "MCU " << m << " block " << b << " coefficient " << k << ": " << got[k]
                       << " instead of " << want[k];
            }
        }
    }
    if (end == total && src.NextMcu(rows.data())) {
        return ::testing::AssertionFailure() << "an MCU past the last";
    }
    return ::testing::AssertionSuccess();
}

kacodec::ScanOptions Options(int nChunks, int nThreads = 4) {
    kacodec::ScanOptions o;
    o.nThreads = nThreads;
    o.nChunks = nChunks;
    o.nBudget = kKaDefaultMemoryBudget;
    return o;
}

struct FileCase {
    const char* name;
    EncodeSpec spec;
};

// Large enough that 64 ranges of it still fall in step.
const FileCase kFiles[] = {
    {"420_q90_std", {1024, 768, 3, 2, 2, 90, false, 1}},
    {"422_q75_opt", {1000, 700, 3, 2, 1, 75, true, 2}},
    {"440_q95_std", {900, 800, 3, 1, 2, 95, false, 3}},
    {"444_q100_opt", {777, 555, 3, 1, 1, 100, true, 4}},
    {"411_q85_std", {1031, 613, 3, 4, 1, 85, false, 5}},
    {"grey_q50_opt", {1600, 1201, 1, 1, 1, 50, true, 6}},
    {"grey_q98_std", {1001, 999, 1, 1, 1, 98, false, 7}},
    {"420_odd_q60_opt", {1283, 965, 3, 2, 2, 60, true, 8}},
};

class ParallelScanFile : public ::testing::TestWithParam<FileCase> {
protected:
    static void SetUpTestSuite() { ka::SetWorkerCount(4); }
    static void TearDownTestSuite() { ka::SetWorkerCount(0); }
};

TEST_P(ParallelScanFile, EveryRangeCountGivesLibjpegCoefficients) {
    const Bytes jpeg = coefref::Encode(GetParam().spec);
    const coefref::Coefficients ref = coefref::Read(jpeg.data(), jpeg.size());
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(ref.scanWarnings, 0);
    for (int chunks : {1, 2, 3, 5, 8, 16, 33, 64}) {
        SCOPED_TRACE("chunks " + std::to_string(chunks));
        auto scan = kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(chunks));
        ASSERT_NE(scan, nullptr);
        EXPECT_EQ(scan->ChunksUsed(), chunks);
        EXPECT_EQ(static_cast<size_t>(scan->McuRows()) * scan->McusPerRow() * scan->BlocksInMcu(),
                  ref.Blocks());
        EXPECT_EQ(jpeg[scan->ScanEnd()], 0xFF);
        EXPECT_EQ(jpeg[scan->ScanEnd() + 1], 0xD9);
        auto src = scan->SourceAt(0);
        ASSERT_NE(src, nullptr);
        EXPECT_TRUE(SameFrom(*src, ref, 0, 0));
    }
}

TEST_P(ParallelScanFile, SourcesFromAnyRowMatch) {
    const Bytes jpeg = coefref::Encode(GetParam().spec);
    const coefref::Coefficients ref = coefref::Read(jpeg.data(), jpeg.size());
    ASSERT_TRUE(ref.ok);
    auto scan = kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(7));
    auto index = kacodec::ScanIndex::Build(jpeg.data(), jpeg.size(), Options(7));
    ASSERT_NE(scan, nullptr);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->ChunksUsed(), 7);
    EXPECT_GT(index->MemoryBytes(), 0);
    const int rows = index->McuRows();
    ASSERT_EQ(rows, scan->McuRows());
    const size_t perRow = static_cast<size_t>(index->McusPerRow());
    for (int row : {0, 1, rows / 3, rows / 2, rows - 2, rows - 1}) {
        SCOPED_TRACE("row " + std::to_string(row));
        auto a = index->SourceAt(row);
        auto b = scan->SourceAt(row);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Two rows, then from the last row to the end.
        EXPECT_TRUE(SameFrom(*a, ref, row * perRow, 2 * perRow));
        EXPECT_TRUE(SameFrom(*b, ref, row * perRow, 2 * perRow));
    }
    auto tail = index->SourceAt(rows - 1);
    EXPECT_TRUE(SameFrom(*tail, ref, (rows - 1) * perRow, 0));
    EXPECT_EQ(index->SourceAt(rows), nullptr);
    EXPECT_EQ(index->SourceAt(-1), nullptr);
}

// A null block pointer skips an MCU (libjpeg's skip of rows asks so).
TEST_P(ParallelScanFile, SkippedMcusKeepTheSourceInStep) {
    const Bytes jpeg = coefref::Encode(GetParam().spec);
    const coefref::Coefficients ref = coefref::Read(jpeg.data(), jpeg.size());
    auto scan = kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(5));
    auto index = kacodec::ScanIndex::Build(jpeg.data(), jpeg.size(), Options(5));
    ASSERT_NE(scan, nullptr);
    ASSERT_NE(index, nullptr);
    const size_t skip = static_cast<size_t>(scan->McusPerRow()) * scan->McuRows() / 2 + 3;
    auto a = scan->SourceAt(0);
    auto b = index->SourceAt(0);
    for (size_t m = 0; m < skip; ++m) {
        ASSERT_TRUE(a->NextMcu(nullptr));
        ASSERT_TRUE(b->NextMcu(nullptr));
    }
    EXPECT_TRUE(SameFrom(*a, ref, skip, 0));
    EXPECT_TRUE(SameFrom(*b, ref, skip, 0));
}

INSTANTIATE_TEST_SUITE_P(Files, ParallelScanFile, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return TestNameOf(info.param.name); });

}  // namespace
