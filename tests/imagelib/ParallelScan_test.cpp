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
#include "runtime/KaCodecCache.h"
#include "runtime/KaWorkers.h"

namespace {

using coefref::Bytes;
using coefref::EncodeParams;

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
    EncodeParams params;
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
    const Bytes jpeg = coefref::Encode(GetParam().params);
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
    kacodec::ScanProbe probe;
    ASSERT_TRUE(kacodec::ProbeScan(jpeg.data(), jpeg.size(), &probe));
    EXPECT_EQ(probe.width, GetParam().params.width);
    EXPECT_EQ(probe.height, GetParam().params.height);
    EXPECT_EQ(static_cast<size_t>(probe.mcuRows) * probe.mcusPerRow * probe.blocksInMcu, ref.Blocks());
}

TEST_P(ParallelScanFile, SourcesFromAnyRowMatch) {
    const Bytes jpeg = coefref::Encode(GetParam().params);
    const coefref::Coefficients ref = coefref::Read(jpeg.data(), jpeg.size());
    ASSERT_TRUE(ref.ok);
    auto scan = kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(7));
    ASSERT_NE(scan, nullptr);
    for (bool readCaller : {false, true}) {
        SCOPED_TRACE(readCaller ? "index reading the caller's bytes" : "index with its own copy");
        kacodec::ScanOptions o = Options(7);
        o.bReadCallerBytes = readCaller;
        auto index = kacodec::ScanIndex::Build(jpeg.data(), jpeg.size(), o);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->ChunksUsed(), 7);
        EXPECT_GT(index->MemoryBytes(), 0);
        if (readCaller) {
            EXPECT_LT(index->MemoryBytes(), static_cast<int64_t>(jpeg.size()) / 4);
        }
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
        // Every row to the end, through many refills of a source's window.
        auto all = index->SourceAt(rows / 5);
        EXPECT_TRUE(SameFrom(*all, ref, (rows / 5) * perRow, 0));
        EXPECT_EQ(index->SourceAt(rows), nullptr);
        EXPECT_EQ(index->SourceAt(-1), nullptr);
    }
}

// A null block pointer skips an MCU (libjpeg's skip of rows asks so).
TEST_P(ParallelScanFile, SkippedMcusKeepTheSourceInStep) {
    const Bytes jpeg = coefref::Encode(GetParam().params);
    const coefref::Coefficients ref = coefref::Read(jpeg.data(), jpeg.size());
    auto scan = kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(5));
    kacodec::ScanOptions o = Options(5);
    o.bReadCallerBytes = true;
    auto index = kacodec::ScanIndex::Build(jpeg.data(), jpeg.size(), o);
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

// The file the damage is done to: 4:2:0, about 300 KB of scan.
const EncodeParams kDamageBase = {1024, 768, 3, 2, 2, 90, false, 11};

size_t ScanStart(const Bytes& jpeg) {
    for (size_t i = 2; i + 3 < jpeg.size();) {
        const size_t len = static_cast<size_t>((jpeg[i + 2] << 8) | jpeg[i + 3]);
        if (jpeg[i + 1] == 0xDA) return i + 2 + len;
        i += 2 + len;
    }
    return 0;
}

Bytes Insert(Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), bytes);
    return b;
}

enum Expect {
    kWarns,     // libjpeg-turbo warns or fails: declined
    kDeclined,  // a good file of a kind the pass leaves to others
    kEither,    // declined, or libjpeg-turbo's coefficients
};

struct Damage {
    const char* name;
    Bytes (*make)(const Bytes& good);
    Expect expect;
};

const Damage kDamages[] = {
    {"cut_in_scan", [](const Bytes& g) { return Bytes(g.begin(), g.begin() + g.size() * 6 / 10); }, kWarns},
    {"cut_before_eoi", [](const Bytes& g) { return Bytes(g.begin(), g.end() - 2); }, kWarns},
    {"cut_last_scan_bytes", [](const Bytes& g) { return Bytes(g.begin(), g.end() - 40); }, kWarns},
    {"rst_marker_in_scan", [](const Bytes& g) { return Insert(g, g.size() / 2, {0xFF, 0xD0}); }, kWarns},
    {"eoi_in_scan", [](const Bytes& g) { return Insert(g, g.size() / 3, {0xFF, 0xD9}); }, kWarns},
    {"data_after_last_mcu", [](const Bytes& g) { return Insert(g, g.size() - 2, {0x12, 0x34, 0x56, 0x78, 0x9A}); },
     kEither},  // whether libjpeg-turbo warns depends on its bit buffer's width
    {"second_scan_after", [](const Bytes& g) {
         Bytes b(g.begin(), g.end() - 2);
         const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x55, 0xFF, 0xD9};
         b.insert(b.end(), std::begin(sos), std::end(sos));
         return b;
     }, kWarns},
    {"garbage_block", [](const Bytes& g) {
         Bytes b = g;
         uint32_t seed = 99;
         for (size_t i = b.size() / 2; i < b.size() / 2 + 2000; ++i) {
             seed = seed * 1103515245u + 12345u;
             b[i] = static_cast<uint8_t>(seed >> 24);
             if (b[i] == 0xFF) b[i] = 0xFE;
         }
         return b;
     }, kEither},
    {"bit_flips", [](const Bytes& g) {
         Bytes b = g;
         const size_t start = ScanStart(g);
         for (size_t i = start + 101; i + 2 < b.size(); i += (b.size() - start) / 7) {
             if (b[i] != 0xFF && b[i] != 0x7F && b[i] != 0xFE) {
                b[i] ^= 0x10;
            }
         }
         return b;
     }, kEither},
    {"restart_markers", [](const Bytes&) {
         EncodeParams s = kDamageBase;
         s.restartRows = 2;
         return coefref::Encode(s);
     }, kDeclined},
    {"progressive", [](const Bytes&) {
         EncodeParams s = kDamageBase;
         s.progressive = true;
         return coefref::Encode(s);
     }, kDeclined},
    {"fill_bytes_before_00", [](const Bytes& g) {
         // One stuffed FF of the scan written as FF FF 00, which libjpeg-turbo
         // reads without a warning.
         Bytes b = g;
         for (size_t i = b.size() / 2; i + 1 < b.size(); ++i) {
             if (b[i] == 0xFF && b[i + 1] == 0x00) return Insert(b, i, {0xFF});
         }
         return b;
     }, kDeclined},
    {"arithmetic", [](const Bytes&) {
         EncodeParams s = kDamageBase;
         s.arithmetic = true;
         return coefref::Encode(s);
     }, kDeclined},
    {"stray_byte_before_sos", [](const Bytes& g) {
         const size_t start = ScanStart(g);
         size_t sos = start;
         while (!(g[sos] == 0xFF && g[sos + 1] == 0xDA)) --sos;
         return Insert(g, sos, {0x00});
     }, kEither},  // libjpeg-turbo warns while it reads the header
};

class ParallelScanDamage : public ::testing::TestWithParam<Damage> {};

// Declined, or decoded exactly as libjpeg-turbo decodes it without a
// warning: never a different answer.
TEST_P(ParallelScanDamage, DeclinedOrExact) {
    const Bytes good = coefref::Encode(kDamageBase);
    const Bytes bad = GetParam().make(good);
    const coefref::Coefficients ref = coefref::Read(bad.data(), bad.size());
    const bool clean = ref.ok && ref.scanWarnings == 0;
    const Expect expect = GetParam().expect;
    if (expect == kWarns) {
        EXPECT_FALSE(clean) << "the damage did not show";
    } else if (expect == kDeclined) {
        EXPECT_TRUE(clean);
    }
    for (int chunks : {1, 4, 16}) {
        SCOPED_TRACE("chunks " + std::to_string(chunks));
        auto scan = kacodec::ParallelScan::Decode(bad.data(), bad.size(), Options(chunks));
        auto index = kacodec::ScanIndex::Build(bad.data(), bad.size(), Options(chunks));
        EXPECT_EQ(scan == nullptr, index == nullptr);
        if (!clean || expect == kDeclined) {
            EXPECT_EQ(scan, nullptr);
            continue;
        }
        if (scan) {
            auto src = scan->SourceAt(0);
            EXPECT_TRUE(SameFrom(*src, ref, 0, 0));
        }
        if (index) {
            auto src = index->SourceAt(0);
            EXPECT_TRUE(SameFrom(*src, ref, 0, 0));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, ParallelScanDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return TestNameOf(info.param.name); });

// The budget binds: a pass that would hold more declines, one that fits runs.
TEST(ParallelScanBudget, DeclinesOverTheBudgetAndRunsWithin) {
    const Bytes jpeg = coefref::Encode(kDamageBase);
    auto fits = kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(4));
    ASSERT_NE(fits, nullptr);
    const int64_t held = fits->MemoryBytes();
    kacodec::ScanOptions tight = Options(4);
    tight.nBudget = held / 2;
    EXPECT_EQ(kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), tight), nullptr);
    tight.nBudget = held * 2;
    EXPECT_NE(kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), tight), nullptr);

    auto index = kacodec::ScanIndex::Build(jpeg.data(), jpeg.size(), Options(4));
    ASSERT_NE(index, nullptr);
    tight.nBudget = index->MemoryBytes() / 2;
    EXPECT_EQ(kacodec::ScanIndex::Build(jpeg.data(), jpeg.size(), tight), nullptr);
}

// What a pass held goes back to the codec cache, within its bound, and the
// next pass takes it from there instead of memory the system must map and
// zero again (on a 12 MP photo that is a fifth of a two-thread decode).
TEST(ParallelScanMemory, APassReusesTheMemoryOfTheOneBefore) {
    const Bytes jpeg = coefref::Encode(kDamageBase);
    kacache::Trim();
    { ASSERT_NE(kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(2)), nullptr); }
    const kacache::Stats kept = kacache::GetStats();
    EXPECT_GT(kept.nBytes, size_t{0});
    EXPECT_LE(kept.nBytes, kacache::ByteBound());
    { ASSERT_NE(kacodec::ParallelScan::Decode(jpeg.data(), jpeg.size(), Options(2)), nullptr); }
    const kacache::Stats again = kacache::GetStats();
    EXPECT_GE(again.nHits - kept.nHits, 3) << "the unstuffed data and both ranges' coefficients";
    EXPECT_EQ(again.nBytes, kept.nBytes);
    kacache::Trim();
}

// With no range count asked for, more than one thread gives the same ranges
// at any count (so each range's memory is reused from the cache whatever the
// count), as many as the size allows; one thread or a small scan, one range.
TEST(ParallelScanChunks, ChosenFromThreadsAndSize) {
    const Bytes big = coefref::Encode({2048, 1536, 3, 2, 2, 90, false, 11});
    const Bytes small = coefref::Encode({200, 150, 3, 2, 2, 90, false, 12});
    for (int threads : {2, 4, 8}) {
        SCOPED_TRACE(threads);
        auto a = kacodec::ParallelScan::Decode(big.data(), big.size(), Options(0, threads));
        auto b = kacodec::ParallelScan::Decode(small.data(), small.size(), Options(0, threads));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->ChunksUsed(), 8);
        EXPECT_EQ(b->ChunksUsed(), 1);
    }
    auto one = kacodec::ParallelScan::Decode(big.data(), big.size(), Options(0, 1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->ChunksUsed(), 1);
}

}  // namespace
