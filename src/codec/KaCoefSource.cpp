/*
 * Reads a sequential one-scan JPEG into libjpeg's coefficient arrays and replays the blocks MCU by
 * MCU, in the order an entropy decoder delivers them. Read keeps the decompressor alive, because
 * its memory manager owns the arrays, and stores a pointer to each block row. Sources only index
 * those pointers, so several can walk one scan, but none may be used after the CoefScan is
 * destroyed or read again.
 */
#include "codec/KaCoefSource.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kacodec {
namespace {

// pub must stay the first member: cinfo->err points at it, and ErrorExit casts that pointer back
// to the whole struct to reach jump.
struct CoefError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<CoefError*>(cinfo->err)->jump, 1);
}

// A warning means damage: the reference stops there.
void EmitMessage(j_common_ptr cinfo, int level) {
    // libjpeg passes -1 for a warning; levels from 0 up are trace messages and are dropped.
    if (level < 0) ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}

struct Found {
    jvirt_barray_ptr* pArrays;
    int scanComps;
};

// No C++ object with a destructor lives in this frame, so longjmp may leave it.
bool ReadArrays(jpeg_decompress_struct* cinfo, CoefError* err, const void* pData, size_t n,
                Found* pFound) {
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = ErrorExit;
    err->pub.emit_message = EmitMessage;
    err->pub.output_message = OutputMessage;
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, static_cast<const unsigned char*>(pData), static_cast<unsigned long>(n));
    jpeg_read_header(cinfo, TRUE);
    if (cinfo->progressive_mode || cinfo->comps_in_scan != cinfo->num_components ||
        cinfo->comps_in_scan > 4) {
        return false;
    }
    pFound->pArrays = jpeg_read_coefficients(cinfo);
    // One scan only: the input has reached EOI after it.
    if (cinfo->input_scan_number != 1) return false;
    pFound->scanComps = cinfo->comps_in_scan;
    return true;
}

// Row pointers of every block row, fetched one at a time as the memory
// manager allows; the whole array is in memory.
bool FetchRows(jpeg_decompress_struct* cinfo, CoefError* err, jvirt_barray_ptr array, int nRows,
               JBLOCKROW* pRows) {
    // The jump target set in ReadArrays died when that function returned, so it is set again
    // before libjpeg can raise an error here.
    if (setjmp(err->jump)) return false;
    for (int r = 0; r < nRows; ++r) {
        pRows[r] = cinfo->mem->access_virt_barray(reinterpret_cast<j_common_ptr>(cinfo), array,
                                                  static_cast<JDIMENSION>(r), 1, FALSE)[0];
    }
    return true;
}

}  // namespace

CoefScan::~CoefScan() { Release(); }

void CoefScan::Release() {
    for (Component& c : mComps) {
        std::free(c.pRows);
        c.pRows = nullptr;
    }
    // The decompressor goes before the error manager, since its err field points into that object.
    if (mpInfo != nullptr) {
        jpeg_destroy_decompress(mpInfo);
        delete mpInfo;
        mpInfo = nullptr;
    }
    delete static_cast<CoefError*>(mpErr);
    mpErr = nullptr;
    mScanComps = mMcuRows = mMcusPerRow = mBlocksInMcu = 0;
}

bool CoefScan::Read(const void* pData, size_t nDataLen) {
    Release();
    if (pData == nullptr || nDataLen == 0 || nDataLen > 0x7FFFFFFF) return false;
    mpInfo = new (std::nothrow) jpeg_decompress_struct;
    CoefError* err = new (std::nothrow) CoefError;
    mpErr = err;
    if (mpInfo == nullptr || err == nullptr) {
        // Plain delete: the struct is still uninitialised, so a later Release must not pass it to
        // jpeg_destroy_decompress.
        delete mpInfo;
        mpInfo = nullptr;
        return false;
    }
    std::memset(mpInfo, 0, sizeof *mpInfo);
    Found found{};
    if (!ReadArrays(mpInfo, err, pData, nDataLen, &found)) {
        Release();
        return false;
    }
    jpeg_decompress_struct& cinfo = *mpInfo;
    mScanComps = found.scanComps;
    mMcuRows = static_cast<int>(cinfo.MCU_rows_in_scan);
    mMcusPerRow = static_cast<int>(cinfo.MCUs_per_row);
    mBlocksInMcu = cinfo.blocks_in_MCU;
    for (int i = 0; i < mScanComps; ++i) {
        const jpeg_component_info* comp = cinfo.cur_comp_info[i];
        Component& c = mComps[i];
        // Both are 1 in a one-component scan, whatever the sampling factors. With 4:2:0, two MCU
        // rows need 4 luma row pointers and 2 for each chroma component.
        c.h = comp->MCU_width;
        c.v = comp->MCU_height;
        const int rows = mMcuRows * c.v;
        c.pRows = static_cast<JBLOCKROW*>(std::malloc(sizeof(JBLOCKROW) * rows));
        if (c.pRows == nullptr ||
            !FetchRows(mpInfo, err, found.pArrays[comp->component_index], rows, c.pRows)) {
            Release();
            return false;
        }
    }
    return true;
}

bool CoefScan::Source::NextMcu(JBLOCKROW* pBlocks) {
    if (mRow >= mScan->mMcuRows) return false;
    if (pBlocks != nullptr) {
        int b = 0;
        for (int i = 0; i < mScan->mScanComps; ++i) {
            const Component& c = mScan->mComps[i];
            for (int y = 0; y < c.v; ++y) {
                // With c.v = c.h = 2, MCU row 1, column 2 and y = 1 give block row 1 * 2 + 1 = 3,
                // blocks 4 and 5.
                const JBLOCKROW row = c.pRows[mRow * c.v + y] + mCol * c.h;
                for (int x = 0; x < c.h; ++x) std::memcpy(pBlocks[b++], row[x], sizeof(JBLOCK));
            }
        }
    }
    // The position moves on for a null pBlocks too, which is how skipped MCUs are passed over.
    if (++mCol == mScan->mMcusPerRow) {
        mCol = 0;
        ++mRow;
    }
    return true;
}

}  // namespace kacodec
