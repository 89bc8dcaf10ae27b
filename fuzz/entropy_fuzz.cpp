// The parallel entropy decoder and the row index on arbitrary bytes, against
// libjpeg-turbo's own decode to coefficients (jpeg_read_coefficients) of the
// same bytes. Whatever the parallel pass accepts, libjpeg-turbo must decode
// without an error or a warning in the scan, to the very same coefficients,
// and the index (with its own copy of the scan, or reading the caller's
// bytes) must accept it too and decode the same from any row.
// Declining is always allowed.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "FuzzInput.h"
#include "KaLimits.h"
#include "codec/entropy/KaParallelScan.h"

namespace {

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OnError(j_common_ptr c) { longjmp(reinterpret_cast<ErrorMgr*>(c->err)->jump, 1); }
// Counts warnings as libjpeg's own emit_message does, and prints nothing.
void OnMessage(j_common_ptr c, int level) {
    if (level < 0) c->err->num_warnings++;
}

// libjpeg-turbo's blocks in MCU order, or false on an error or a warning
// while it read the scan.
bool Reference(const uint8_t* p, size_t n, int blocksInMcu, std::vector<JCOEF>* pOut) {
    jpeg_decompress_struct d;
    ErrorMgr err;
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.emit_message = OnMessage;
    jpeg_create_decompress(&d);
    // Nothing below owns memory across a longjmp but the decompressor.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_mem_src(&d, p, static_cast<unsigned long>(n));
    jpeg_read_header(&d, TRUE);
    const long before = err.pub.num_warnings;
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    const bool interleaved = d.comps_in_scan > 1;
    int blocks = 0;
    for (int c = 0; c < d.num_components; ++c) {
        blocks += interleaved ? d.comp_info[c].h_samp_factor * d.comp_info[c].v_samp_factor : 1;
    }
    FUZZ_CHECK(blocks == blocksInMcu);
    const int mcusPerRow = static_cast<int>(
        interleaved ? (d.image_width + 8 * d.max_h_samp_factor - 1) / (8 * d.max_h_samp_factor)
                    : d.comp_info[0].width_in_blocks);
    const int mcuRows = static_cast<int>(
        interleaved ? (d.image_height + 8 * d.max_v_samp_factor - 1) / (8 * d.max_v_samp_factor)
                    : d.comp_info[0].height_in_blocks);
    pOut->assign(static_cast<size_t>(mcusPerRow) * mcuRows * blocks * DCTSIZE2, 0);
    JCOEF* w = pOut->data();
    for (int my = 0; my < mcuRows; ++my) {
        JBLOCKARRAY rows[4];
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
    const bool clean = err.pub.num_warnings == before;
    jpeg_destroy_decompress(&d);
    return clean;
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
