// The decode engine against single-threaded tjDecompress2 of the same bytes,
// and its decode_mcu hook and parallel strips against the engine's own plain
// decode: every sampling, odd sizes, every DCT scale, every output format,
// strip counts 1 to 8. The strip count that ran is read back, so a silent
// fall-back to one decode cannot pass.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "CoefficientReference.h"
#include "KaImageDefs.h"
#include "KaLimits.h"
#include "TestFixtures.h"
#include "TestNames.h"
#include "codec/KaCoefSource.h"
#include "codec/KaDecodeEngine.h"
#include "codec/KaParallelDecode.h"
#include "codec/KaStripDecoder.h"
#include "runtime/KaWorkers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Single-scan files without restart markers, and the decoder's odd sizes.
const char* const kSingleScan[] = {
    "parallel/s420_q85.jpg",     "parallel/s422_q85.jpg",      "parallel/s440_q85.jpg",
    "parallel/s444_q85.jpg",     "parallel/s411_q85.jpg",      "parallel/gray_q85.jpg",
    "parallel/rgb_q85.jpg",      "parallel/s420_q50.jpg",      "parallel/s420_q100.jpg",
    "parallel/s444_q95_opt.jpg", "parallel/s420_q90_opt.jpg",  "parallel/s422_q75_opt.jpg",
    "decoder/odd_1x1.jpg",       "decoder/odd_2x3.jpg",        "decoder/odd_3x3.jpg",
    "decoder/odd_9x17.jpg",      "decoder/odd_33x45.jpg",      "decoder/restart.jpg",
};

// Each of these has a case of its own in TjFormat, so tjDecompress2 can serve as the reference.
// RGB565 has none; the tests that also cover it append it to a copy of this list and take their
// expected bytes from elsewhere.
const int kFormats[] = {KA_CLR_GRAY8, KA_CLR_RGB888, KA_CLR_BGR888, KA_CLR_RGBA8888,
                        KA_CLR_BGRA8888};
// Scale numerators over 8, so 3 means 3/8. The tests either hand the number to a call that takes
// the factor, or use it just to work out a target size through ScaledSize.
const int kEighths[] = {8, 4, 3, 2, 1};

// The stored CMYK format gets its TurboJPEG value through the default branch. So would any format
// without a case, RGB565 included, which is why callers must not pass that one here.
int TjFormat(int clrFormat) {
    switch (clrFormat) {
        case KA_CLR_GRAY8: return TJPF_GRAY;
        case KA_CLR_RGB888: return TJPF_RGB;
        case KA_CLR_BGR888: return TJPF_BGR;
        case KA_CLR_RGBA8888: return TJPF_RGBA;
        case KA_CLR_BGRA8888: return TJPF_BGRA;
        default: return TJPF_CMYK;
    }
}

// Stored CMYK is answered here, at 4 bytes a pixel, before KaBytesPerPixel is asked. The buffer
// size and pitch in TargetFor and the reference buffers in TurboJpeg rest on this number, so both
// sides stay the same length.
int Bpp(int clrFormat) { return clrFormat == kacodec::kClrStoredCmyk ? 4 : KaBytesPerPixel(clrFormat); }

struct Size {
    int width;
    int height;
};

// Reads just the header and rounds each side up, as TJSCALED does: 171x203 at 3/8 gives
// (171*3+7)/8 = 65 by (203*3+7)/8 = 77. Rounding up keeps a 1x1 picture at 1x1 for every factor.
Size ScaledSize(const Bytes& jpeg, int eighths) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = 0, cs = 0;
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &cs);
    tjDestroy(tj);
    const tjscalingfactor f{eighths, 8};
    return {TJSCALED(w, f), TJSCALED(h, f)};
}

// The single-threaded reference: one tjDecompress2 call; its return code too.
Bytes TurboJpeg(const Bytes& jpeg, int clrFormat, Size size, int* pRc = nullptr) {
    // Filled with zeros, so rows that a damaged file leaves undecoded have a known value. The
    // damage tests fill their own target with 0 as well; with another fill the two buffers would
    // differ wherever neither decoder wrote.
    Bytes out(static_cast<size_t>(size.width) * size.height * Bpp(clrFormat), 0);
    tjhandle tj = tjInitDecompress();
    // The pitch of 0 asks for tightly packed rows, the same layout TargetFor describes with width
    // * bpp. No factor is passed: TurboJPEG picks one from the requested width and height.
    const int rc = tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), size.width, 0,
                                 size.height, TjFormat(clrFormat), 0);
    // Codes are 0 for success, 1 for a warning and 2 for any other error. The error code belongs
    // to the handle, so it has to be read before tjDestroy.
    if (pRc != nullptr) *pRc = rc == 0 ? 0 : tjGetErrorCode(tj) == TJERR_WARNING ? 1 : 2;
    tjDestroy(tj);
    return out;
}

// The verdict the decoder gave before the engine, from two tjDecompress2
// calls: libjpeg-turbo 2.1 reports a fatal error that follows a warning as a
// warning, which only a changed message text gives away. 0: success (with
// or without warnings), 2: a fatal error.
int TodaysVerdict(const Bytes& jpeg, int clrFormat, Size size) {
    Bytes out(static_cast<size_t>(size.width) * size.height * Bpp(clrFormat));
    tjhandle tj = tjInitDecompress();
    int verdict = 0;
    // With the stop flag the first warning ends the call, so the message left on the handle is
    // that warning's. Without it, in the second call below, decoding carries on, and a later fatal
    // error replaces the text even if the code still says warning.
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), size.width, 0, size.height,
                      TjFormat(clrFormat), TJFLAG_STOPONWARNING) != 0) {
        if (tjGetErrorCode(tj) == TJERR_FATAL) {
            verdict = 2;
        } else {
            // Copied into a string because the pointer refers to the handle's own storage, which
            // the next line destroys. The second run gets a new handle, so its message comes from
            // that run alone.
            const std::string first = tjGetErrorStr2(tj);
            tjDestroy(tj);
            tj = tjInitDecompress();
            if (tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), size.width, 0,
                              size.height, TjFormat(clrFormat), 0) != 0 &&
                (tjGetErrorCode(tj) == TJERR_FATAL || first != tjGetErrorStr2(tj))) {
                verdict = 2;
            }
        }
    }
    tjDestroy(tj);
    return verdict;
}

// Sizes the caller's vector, fills it and returns a target that points into it. The vector must
// therefore outlive the target and not be resized while it is in use. The fill makes unwritten
// bytes visible, and calling this again on the same vector wipes the previous result. For RGBA at
// 171x203 the pitch is 684 and the buffer 138852 bytes.
kacodec::Target TargetFor(Bytes* pOut, int clrFormat, Size size, uint8_t fill = 0x5A) {
    const int bpp = Bpp(clrFormat);
    pOut->assign(static_cast<size_t>(size.width) * size.height * bpp, fill);
    return {clrFormat, pOut->data(), size.width * bpp, size.width, size.height};
}

std::string CaseName(const std::string& file, int clrFormat, int eighths) {
    return TestNameOf(file + "_f" + std::to_string(clrFormat) + "_e" + std::to_string(eighths));
}

// DecodeSized is given a target size and no factor, just like tjDecompress2, so this also checks
// that both settle on a scale with the same pixels.
TEST(DecodeEngineTest, GivesTheBytesOfTjDecompress2) {
    std::vector<std::string> files(std::begin(kSingleScan), std::end(kSingleScan));
    // Added here and not to kSingleScan, because other tests need ReadScanLayout to accept each
    // file in that list, and it refuses this one.
    files.push_back("decoder/progressive.jpg");
    for (const std::string& file : files) {
        const Bytes jpeg = Fixture(file);
        for (int format : kFormats) {
            for (int eighths : kEighths) {
                SCOPED_TRACE(CaseName(file, format, eighths));
                const Size size = ScaledSize(jpeg, eighths);
                const Bytes expected = TurboJpeg(jpeg, format, size);
                Bytes out;
                ASSERT_EQ(kacodec::DecodeSized(jpeg.data(), static_cast<int>(jpeg.size()),
                                               TargetFor(&out, format, size)),
                          KA_OK);
                EXPECT_TRUE(out == expected);
            }
        }
    }
    // These files are asked for as stored CMYK, four bytes a pixel with no conversion to RGB, and
    // at full size. They sit outside the loop above because kFormats does not hold that format.
    for (const char* file : {"decoder/cmyk.jpg", "decoder/ycck.jpg"}) {
        SCOPED_TRACE(file);
        const Bytes jpeg = Fixture(file);
        const Size size = ScaledSize(jpeg, 8);
        Bytes out;
        ASSERT_EQ(kacodec::DecodeSized(jpeg.data(), static_cast<int>(jpeg.size()),
                                       TargetFor(&out, kacodec::kClrStoredCmyk, size)),
                  KA_OK);
        EXPECT_TRUE(out == TurboJpeg(jpeg, kacodec::kClrStoredCmyk, size));
    }
}

// Damage gives tjDecompress2's pixels and its verdict: a warning decodes what
// is there, a fatal error fails.
TEST(DecodeEngineTest, DamagedFilesGiveTheVerdictAndPixelsOfTjDecompress2) {
    const Bytes good = Fixture("parallel/s420_q85.jpg");
    kacodec::ScanLayout layout;
    ASSERT_TRUE(kacodec::ReadScanLayout(good.data(), good.size(), &layout));
    // Halfway between the start of the scan and the end of the file, so the headers stay whole and
    // the decoder has already produced rows when it meets the damage.
    const size_t mid = layout.scanStart + (good.size() - layout.scanStart) / 2;
    struct Case {
        const char* name;
        Bytes jpeg;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", Bytes(good.begin(), good.begin() + mid)});
    Bytes marker = good;
    marker[mid] = 0xFF;
    marker[mid + 1] = 0xD3;  // an RST no interval asked for
    cases.push_back({"marker_in_scan", marker});
    Bytes corrupt = good;
    // Times 7 plus 1, modulo 256, changes every byte value, since b * 7 + 1 = b would need 6b to
    // be odd. It can yield 0xFF: 146 * 7 + 1 = 1023, which is 255. The next loop turns such bytes
    // into 0xFE, so this case tests wrong Huffman data and not a marker.
    for (size_t i = mid; i < mid + 40; ++i) corrupt[i] = static_cast<uint8_t>(corrupt[i] * 7 + 1);
    for (size_t i = mid; i < mid + 40; ++i) {
        if (corrupt[i] == 0xFF) corrupt[i] = 0xFE;
    }
    cases.push_back({"corrupt", corrupt});
    Bytes noTables = good;
    // Starts after the two SOI bytes and stops before the scan. Changing just the marker code from
    // DHT to APP14 leaves the segment's length in place, so the parser steps over it and still
    // finds the segments that follow.
    for (size_t i = 2; i + 1 < layout.scanStart; ++i) {
        if (noTables[i] == 0xFF && noTables[i + 1] == 0xC4) noTables[i + 1] = 0xEE;  // DHT gone
    }
    cases.push_back({"no_huffman_tables", noTables});
    Bytes tail = good;
    // Goes in before the last two bytes, so the end marker stays last. The length of 3 counts its
    // own two bytes, which leaves a single byte, 0x07, where a quantisation table should be.
    tail.insert(tail.end() - 2, {0xFF, 0xDB, 0x00, 0x03, 0x07});  // a broken DQT after the scan
    cases.push_back({"broken_segment_after_scan", tail});
    for (const Case& c : cases) {
        for (int format : {KA_CLR_RGBA8888, KA_CLR_GRAY8}) {
            SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(format));
            const Size size = ScaledSize(good, 8);
            int rc = 0;
            const Bytes expected = TurboJpeg(c.jpeg, format, size, &rc);
            if (TodaysVerdict(c.jpeg, format, size) == 2) rc = 2;
            Bytes out;
            const int result = kacodec::DecodeSized(c.jpeg.data(), static_cast<int>(c.jpeg.size()),
                                                    TargetFor(&out, format, size, 0));
            EXPECT_EQ(result, rc == 2 ? KA_INVALID_FILE : KA_OK) << "tjDecompress2 gave " << rc;
            if (rc != 2) {
                EXPECT_TRUE(out == expected);
            }
            kacodec::DecodeOptions options;
            // The same bytes through the whole-file call with default options. TargetFor sets the
            // buffer back to zeros first, so pixels from the DecodeSized call cannot make this one
            // pass.
            EXPECT_EQ(kacodec::DecodeFile(c.jpeg.data(), static_cast<int>(c.jpeg.size()),
                                          TargetFor(&out, format, size, 0), options),
                      result);
            if (rc != 2) {
                EXPECT_TRUE(out == expected);
            }
        }
    }
}

// RGB565 has no TurboJPEG pixel format: libjpeg itself, without dither.
Bytes LibjpegRgb565(const Bytes& jpeg, int eighths, Size size) {
    jpeg_decompress_struct cinfo;
    // The standard error manager ends the process on a fatal error, so this helper is for
    // undamaged fixtures.
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // These settings must come after jpeg_read_header, which puts in its own defaults, and before
    // jpeg_start_decompress, which fixes the output size from them. libjpeg rounds the scaled size
    // up as ScaledSize does, so its rows fit the buffer below.
    cinfo.out_color_space = JCS_RGB565;
    cinfo.dither_mode = JDITHER_NONE;
    cinfo.scale_num = static_cast<unsigned>(eighths);
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    Bytes out(static_cast<size_t>(size.width) * size.height * 2);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + static_cast<size_t>(cinfo.output_scanline) * size.width * 2;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

TEST(DecodeEngineTest, Rgb565IsLibjpegsUndithered565) {
    for (const char* file : {"parallel/s420_q85.jpg", "parallel/gray_q85.jpg", "decoder/odd_9x17.jpg"}) {
        for (int eighths : kEighths) {
            SCOPED_TRACE(CaseName(file, KA_CLR_RGB565, eighths));
            const Bytes jpeg = Fixture(file);
            const Size size = ScaledSize(jpeg, eighths);
            Bytes out;
            // The factor is passed outright, because the reference also sets scale_num to it. On a
            // tiny picture several factors give the same size, and a factor worked out from the
            // size could be a different one.
            ASSERT_EQ(kacodec::DecodeAtEighths(jpeg.data(), static_cast<int>(jpeg.size()), eighths,
                                               TargetFor(&out, KA_CLR_RGB565, size)),
                      KA_OK);
            EXPECT_TRUE(out == LibjpegRgb565(jpeg, eighths, size));
        }
    }
}

// The hook fed with libjpeg's own coefficients changes nothing, whole files
// and rows below skipped ones alike (skipping hands the source no blocks).
TEST(DecodeEngineTest, HookFedTheReferenceCoefficientsGivesThePlainDecode) {
    // Checked first, because the comparisons below mean something only if the decoder really takes
    // its coefficients from the hook.
    ASSERT_TRUE(kacodec::HookWorks());
    std::vector<int> formats(std::begin(kFormats), std::end(kFormats));
    formats.push_back(KA_CLR_RGB565);
    for (const char* file : kSingleScan) {
        const Bytes jpeg = Fixture(file);
        const int len = static_cast<int>(jpeg.size());
        kacodec::CoefScan scan;
        ASSERT_TRUE(scan.Read(jpeg.data(), jpeg.size())) << file;
        for (int format : formats) {
            for (int eighths : kEighths) {
                SCOPED_TRACE(CaseName(file, format, eighths));
                const Size size = ScaledSize(jpeg, eighths);
                Bytes plain, hooked;
                ASSERT_EQ(kacodec::DecodeAtEighths(jpeg.data(), len, eighths,
                                                   TargetFor(&plain, format, size)),
                          KA_OK);
                // A decode uses its source up, as the Exhausted check below confirms, so each
                // decode gets a new one from the same scan. The scan itself is read once per file.
                kacodec::CoefScan::Source source = scan.At(0);
                // The hooked buffer starts at 0xA5 and the plain one at 0x5A. A byte that neither
                // decode writes therefore differs, where equal fills would let it pass unnoticed.
                ASSERT_EQ(kacodec::DecodeAtEighths(jpeg.data(), len, eighths,
                                                   TargetFor(&hooked, format, size, 0xA5),
                                                   nullptr, &source),
                          KA_OK);
                EXPECT_TRUE(hooked == plain);
                // Equal pixels alone would also come from a decode that ignored the source. An
                // exhausted source shows that its blocks were consumed.
                EXPECT_TRUE(source.Exhausted());
                // Rows from a third and from two thirds down, skipping those above.
                const size_t rowBytes = static_cast<size_t>(size.width) * Bpp(format);
                // For 203 rows these are 67 and 135, neither on an 8 or 16 line boundary, so
                // decoding starts inside an MCU row. For a height of 1 both are 0 and the whole
                // picture is decoded. Since first stays below the height, the target always has at
                // least one row.
                for (int first : {size.height / 3, 2 * size.height / 3}) {
                    const Size rest{size.width, size.height - first};
                    kacodec::CoefScan::Source from0 = scan.At(0);
                    Bytes part;
                    ASSERT_EQ(kacodec::DecodeRowsAtEighths(jpeg.data(), len, eighths, first,
                                                           TargetFor(&part, format, rest), nullptr,
                                                           &from0),
                              KA_OK);
                    EXPECT_TRUE(std::equal(part.begin(), part.end(),
                                           plain.begin() + first * rowBytes))
                        << "rows from " << first;
                }
            }
        }
    }
}

// Says go on for the first n - 1 calls and stop on the nth: CancelAfter(3) answers true, true,
// false. On the way it checks that the row count grows with each call, starting from at least 1,
// and stays below the total, so a report for the finished picture counts as a failure.
class CancelAfter final : public kacodec::Progress {
public:
    explicit CancelAfter(int nCalls) : mLeft(nCalls) {}
    bool Continue(int nRowsDone, int nRows) override {
        EXPECT_GT(nRowsDone, mLastDone);
        EXPECT_LT(nRowsDone, nRows);
        mLastDone = nRowsDone;
        return --mLeft > 0;
    }
    // After a cancelled decode this is the row count that came with the stop answer, which the
    // test uses as the border between written and untouched rows.
    int LastDone() const { return mLastDone; }

private:
    int mLeft;
    int mLastDone = 0;
};

// A hook that says stop ends the call with KA_CANCELLED: the rows written
// are the decode's, the rest is untouched.
TEST(DecodeEngineTest, ProgressThatSaysStopCancels) {
    for (const char* file : {"parallel/s420_q85.jpg", "parallel/gray_q85.jpg"}) {
        SCOPED_TRACE(file);
        const Bytes jpeg = Fixture(file);
        const Size size = ScaledSize(jpeg, 8);
        const Bytes expected = TurboJpeg(jpeg, KA_CLR_RGBA8888, size);
        CancelAfter progress(3);
        Bytes out;
        ASSERT_EQ(kacodec::DecodeSized(jpeg.data(), static_cast<int>(jpeg.size()),
                                       TargetFor(&out, KA_CLR_RGBA8888, size, 0x5A), &progress),
                  KA_CANCELLED);
        // Turns the reported rows into bytes at 4 a pixel. The two checks below hold the report to
        // the exact row: one row fewer written breaks the first, one row more breaks the second.
        const size_t done = static_cast<size_t>(progress.LastDone()) * size.width * 4;
        ASSERT_GT(done, 0u);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + done, expected.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + done, out.end(), [](uint8_t b) { return b == 0x5A; }));
        kacodec::DecodeOptions options;
        options.pProgress = &progress;
        // A new counter, because the first has run down and remembers its last row. A second
        // decode starts again from the top and would fail the check that rows grow.
        CancelAfter again(2);
        options.pProgress = &again;
        EXPECT_EQ(kacodec::DecodeFile(jpeg.data(), static_cast<int>(jpeg.size()),
                                      TargetFor(&out, KA_CLR_RGBA8888, size), options),
                  KA_CANCELLED);
    }
}

// The destructor also runs when an ASSERT returns early from a test, so a worker count set there
// does not leak into the next one. It sets 0 and does not bring back an earlier value.
struct WorkerCountGuard {
    ~WorkerCountGuard() { ka::SetWorkerCount(0); }
};

// Parallel strips fed with the reference coefficients: the single-threaded
// bytes at every strip count, and the count that ran read back.
TEST(ParallelDecodeTest, StripsGiveTheSingleThreadedBytes) {
    WorkerCountGuard guard;
    ka::SetWorkerCount(8);
    std::vector<int> formats(std::begin(kFormats), std::end(kFormats));
    formats.push_back(KA_CLR_RGB565);
    for (const char* file : kSingleScan) {
        const Bytes jpeg = Fixture(file);
        kacodec::ScanLayout layout;
        ASSERT_TRUE(kacodec::ReadScanLayout(jpeg.data(), jpeg.size(), &layout)) << file;
        kacodec::CoefScan scan;
        ASSERT_TRUE(scan.Read(jpeg.data(), jpeg.size())) << file;
        kacodec::CoefScanMcus mcus(scan);
        for (int format : formats) {
            for (int eighths : kEighths) {
                const Size size = ScaledSize(jpeg, eighths);
                // tjDecompress2 where it applies this very factor; the
                // engine's plain decode at it where it picks a larger one.
                Bytes expected = format == KA_CLR_RGB565 ? Bytes() : TurboJpeg(jpeg, format, size);
                // At 1x1 every factor gives a 1x1 picture, so a request for 3/8 cannot be told
                // from 8/8 by size, and tjDecompress2 takes the larger. RGB565 comes this way for
                // every size, as TjFormat has no value for it.
                if (format == KA_CLR_RGB565 ||
                    kacodec::TjFactorFor(layout.width, layout.height, size.width, size.height) !=
                        eighths) {
                    ASSERT_EQ(kacodec::DecodeAtEighths(jpeg.data(), static_cast<int>(jpeg.size()),
                                                       eighths, TargetFor(&expected, format, size)),
                              KA_OK);
                }
                for (int strips = 1; strips <= 8; ++strips) {
                    SCOPED_TRACE(CaseName(file, format, eighths) + "_s" + std::to_string(strips));
                    Bytes out;
                    const int ran = kacodec::DecodeFromMcus(jpeg.data(), static_cast<int>(jpeg.size()),
                                                            eighths, TargetFor(&out, format, size),
                                                            mcus, strips);
                    // A strip needs at least one MCU row, so short pictures run fewer strips than
                    // asked: one MCU row gives 1 for every request. With 13 rows, as in the
                    // 171x203 4:2:0 file, all eight counts run as asked.
                    ASSERT_EQ(ran, std::min(strips, layout.mcuRows));
                    EXPECT_EQ(kacodec::LastParallelStats().strips, ran);
                    EXPECT_TRUE(out == expected);
                }
            }
        }
    }
}

// MCUs that run out part-way: the strip fails and the call says so, for the
// caller to decode on one thread.
class FailingMcus final : public kacodec::ScanMcus {
public:
    // Passes everything on to a CoefScanMcus except the one row whose Open returns nullptr, which
    // stands for a source that cannot be had. The row is compared for equality, so it must be the
    // exact row at which some strip opens its source; any other value makes this class behave like
    // the plain one.
    FailingMcus(const kacodec::CoefScan& scan, int nFailRow) : mInner(scan), mFailRow(nFailRow) {}
    int Chunks() const override { return 1; }
    kacodec::McuSource* Open(int nRow) override {
        if (nRow == mFailRow) return nullptr;
        return mInner.Open(nRow);
    }
    void Close(kacodec::McuSource* p) override { mInner.Close(p); }

private:
    kacodec::CoefScanMcus mInner;
    int mFailRow;
};

TEST(ParallelDecodeTest, ASourceThatFailsFailsTheCall) {
    const Bytes jpeg = Fixture("parallel/s420_q85.jpg");
    kacodec::CoefScan scan;
    ASSERT_TRUE(scan.Read(jpeg.data(), jpeg.size()));
    kacodec::ScanLayout layout;
    ASSERT_TRUE(kacodec::ReadScanLayout(jpeg.data(), jpeg.size(), &layout));
    const Size size = ScaledSize(jpeg, 8);
    // Strip 2 of 4 starts one row above its kept rows (chroma context).
    FailingMcus mcus(scan, layout.mcuRows / 2 - 1);
    Bytes out;
    // A result of 0 means the strips failed. It differs from the positive strip count of a good
    // run and from the -1 of a cancelled one, so a caller can tell when to decode again on one
    // thread.
    EXPECT_EQ(kacodec::DecodeFromMcus(jpeg.data(), static_cast<int>(jpeg.size()), 8,
                                      TargetFor(&out, KA_CLR_RGBA8888, size), mcus, 4),
              0);
    // Too few MCUs in the last strip's source: the hook fails, so does the call.
    kacodec::CoefScan small;
    const Bytes other = Fixture("decoder/odd_33x45.jpg");
    ASSERT_TRUE(small.Read(other.data(), other.size()));
    // The scan of a 33x45 picture stands in for that of a 171x203 one. Here the shortage lies in
    // the coefficients themselves, not in an Open that refuses.
    kacodec::CoefScanMcus shortMcus(small);
    EXPECT_EQ(kacodec::DecodeFromMcus(jpeg.data(), static_cast<int>(jpeg.size()), 8,
                                      TargetFor(&out, KA_CLR_RGBA8888, size), shortMcus, 4),
              0);
}

TEST(ParallelDecodeTest, ProgressThatSaysStopCancelsEveryStrip) {
    WorkerCountGuard guard;
    ka::SetWorkerCount(4);
    const Bytes jpeg = Fixture("parallel/s420_q85.jpg");
    kacodec::CoefScan scan;
    ASSERT_TRUE(scan.Read(jpeg.data(), jpeg.size()));
    kacodec::CoefScanMcus mcus(scan);
    const Size size = ScaledSize(jpeg, 8);
    // Holds no state, so several strips may call it at once. The expected -1 keeps a cancelled
    // decode apart from a failed one, which gives 0 in the test above.
    class StopAtOnce final : public kacodec::Progress {
    public:
        bool Continue(int, int) override { return false; }
    } stop;
    Bytes out;
    EXPECT_EQ(kacodec::DecodeFromMcus(jpeg.data(), static_cast<int>(jpeg.size()), 8,
                                      TargetFor(&out, KA_CLR_RGBA8888, size), mcus, 4, &stop),
              -1);
}

TEST(ParallelDecodeTest, ReadsTheLayoutOnlyOfFilesItCanSplit) {
    kacodec::ScanLayout layout;
    const Bytes s420 = Fixture("parallel/s420_q85.jpg");
    ASSERT_TRUE(kacodec::ReadScanLayout(s420.data(), s420.size(), &layout));
    EXPECT_EQ(layout.width, 171);
    EXPECT_EQ(layout.height, 203);
    // At 4:2:0 an MCU is 16 lines high, so 203 lines need 13 rows, the last one partly filled.
    // Chroma is halved vertically too, and smoothing it across a row border needs the neighbouring
    // row, hence the vertical context. At 4:2:2 chroma is halved only across, so rows are 8 lines
    // high and need none.
    EXPECT_EQ(layout.mcuHeight, 16);
    EXPECT_EQ(layout.mcuRows, 13);
    EXPECT_TRUE(layout.verticalContext);
    const Bytes s422 = Fixture("parallel/s422_q85.jpg");
    ASSERT_TRUE(kacodec::ReadScanLayout(s422.data(), s422.size(), &layout));
    EXPECT_EQ(layout.mcuHeight, 8);
    EXPECT_FALSE(layout.verticalContext);
    for (const char* file : {"decoder/progressive.jpg", "decoder/cmyk.jpg"}) {
        const Bytes jpeg = Fixture(file);
        EXPECT_FALSE(kacodec::ReadScanLayout(jpeg.data(), jpeg.size(), &layout)) << file;
    }
}

// The whole path with the parallel entropy pass: every sampling, scale,
// format, strip count and thread count gives the single-threaded bytes, and
// the split that ran is read back.
TEST(ParallelDecodeTest, TheParallelEntropyPassGivesTheSingleThreadedBytes) {
    WorkerCountGuard guard;
    for (const char* file : kSingleScan) {
        const Bytes jpeg = Fixture(file);
        kacodec::ScanLayout layout;
        ASSERT_TRUE(kacodec::ReadScanLayout(jpeg.data(), jpeg.size(), &layout)) << file;
        // Restart markers on rows take the restart strips.
        if (layout.mcuRows < 2 || std::string(file) == "decoder/restart.jpg") continue;
        for (int format : kFormats) {
            for (int eighths : kEighths) {
                const Size size = ScaledSize(jpeg, eighths);
                if (kacodec::TjFactorFor(layout.width, layout.height, size.width, size.height) !=
                    eighths) {
                    continue;  // a size tjDecompress2 decodes at another factor
                }
                const Bytes expected = TurboJpeg(jpeg, format, size);
                // Threads and strips vary independently, so there are runs with more strips than
                // threads and runs with spare threads. The bytes and the strip count must not
                // depend on the number of threads, not even with one.
                for (int threads : {1, 2, 3, 8}) {
                    ka::SetWorkerCount(threads);
                    for (int strips : {2, 5, 8}) {
                        SCOPED_TRACE(CaseName(file, format, eighths) + "_t" +
                                     std::to_string(threads) + "_s" + std::to_string(strips));
                        kacodec::DecodeOptions options;
                        options.nStrips = strips;
                        Bytes out;
                        ASSERT_EQ(kacodec::DecodeFile(jpeg.data(), static_cast<int>(jpeg.size()),
                                                      TargetFor(&out, format, size), options),
                                  KA_OK);
                        EXPECT_TRUE(out == expected);
                        // Read straight after the decode, because the figures describe the latest
                        // one. Without this check a quiet return to a single-threaded decode would
                        // give the same pixels and pass.
                        const kacodec::ParallelStats stats = kacodec::LastParallelStats();
                        EXPECT_EQ(stats.strips, std::min(strips, layout.mcuRows));
                        EXPECT_GE(stats.chunks, 1);
                    }
                }
            }
        }
    }
}

// A budget too small for the stored coefficients: the strips decode the
// entropy data again from each row's recorded state, still in parallel and
// still to the single-threaded bytes, within the budget. With no budget left
// for even that, the decode runs on one thread, as before.
TEST(ParallelDecodeTest, ATightBudgetDecodesFromTheRowIndex) {
    WorkerCountGuard guard;
    ka::SetWorkerCount(4);
    if (ka::GetWorkerCount() < 2) GTEST_SKIP() << "one CPU: the pass runs as one range";
    const KaLimits saved = KaGetLimits();
    // Three components with 2x2 luma sampling, quality 90, standard tables and no restart markers.
    // That makes 100 x 75 MCUs of 6 blocks; at 128 bytes a block of 16-bit coefficients they take
    // 5,760,000 bytes, more than the 4 MiB budget tried below.
    const Bytes jpeg = coefref::Encode({1600, 1200, 3, 2, 2, 90, false, 21});
    const Size size{1600, 1200};
    const Bytes expected = TurboJpeg(jpeg, KA_CLR_RGBA8888, size);
    struct Case {
        int64_t budget;
        // The order of the cases matters. The default budget runs first and records storedBytes,
        // which the 4 MiB case then compares with. The smallest budget comes last and expects 0
        // strips, the mark of a decode on one thread.
        bool parallel;
    } cases[] = {{kKaDefaultMemoryBudget, true}, {4 << 20, true}, {kKaMinMemoryBudget, false}};
    int64_t storedBytes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        KaLimits limits = saved;
        limits.nMemoryBudget = c.budget;
        ASSERT_EQ(KaSetLimits(limits), KA_OK);
        kacodec::DecodeOptions options;
        options.nStrips = 2;
        Bytes out;
        ASSERT_EQ(kacodec::DecodeFile(jpeg.data(), static_cast<int>(jpeg.size()),
                                      TargetFor(&out, KA_CLR_RGBA8888, size), options),
                  KA_OK);
        EXPECT_TRUE(out == expected);
        const kacodec::ParallelStats stats = kacodec::LastParallelStats();
        EXPECT_EQ(stats.strips, c.parallel ? 2 : 0);
        EXPECT_LE(stats.bytes, c.budget);
        if (c.budget == kKaDefaultMemoryBudget) {
            storedBytes = stats.bytes;
            ASSERT_GT(storedBytes, int64_t{4} << 20) << "the stored pass would fit the tight budget";
        } else if (c.parallel) {
            // At least two chunks show that the entropy pass itself was split, which the strip
            // count alone would not prove. The size check after it tells the row index from a
            // stored pass that merely happened to fit.
            EXPECT_GE(stats.chunks, 2);
            EXPECT_LT(stats.bytes, storedBytes / 4) << "the row index keeps far less";
        }
    }
    ASSERT_EQ(KaSetLimits(saved), KA_OK);
}

// Damage inside the scan, a cut-off file, a marker in the scan: the parallel
// path declines, and the result is the single-threaded one, code included.
TEST(ParallelDecodeTest, DamagedFilesTakeTheSingleThreadedPath) {
    WorkerCountGuard guard;
    ka::SetWorkerCount(4);
    const Bytes good = Fixture("parallel/s420_q85.jpg");
    kacodec::ScanLayout layout;
    ASSERT_TRUE(kacodec::ReadScanLayout(good.data(), good.size(), &layout));
    std::vector<Bytes> damaged;
    // Ten bytes into the scan, the middle of the file and 40 bytes before its end. Each place adds
    // three cases, so in the trace case i has place i / 3 and kind i % 3: 0 truncated, 1 marker, 2
    // flipped. Case 9 is the one with trailing bytes. The 24 flipped bytes fit even at the last
    // place.
    for (size_t at : {size_t{layout.scanStart} + 10, good.size() / 2, good.size() - 40}) {
        damaged.emplace_back(good.begin(), good.begin() + at);  // truncated
        Bytes marker = good;
        marker[at] = 0xFF;
        marker[at + 1] = 0xD5;
        damaged.push_back(marker);
        Bytes flipped = good;
        // Bytes that are already 0xFF stay, while the XOR changes all others. It turns 0xA5 into
        // 0xFF and the 0x00 after a stuffed 0xFF into 0x5A, so this damage can also create
        // markers, unlike the corrupt case of the engine test.
        for (size_t i = at; i < at + 24; ++i) flipped[i] = flipped[i] == 0xFF ? 0xFF : flipped[i] ^ 0x5A;
        damaged.push_back(flipped);
    }
    Bytes trailing = good;
    trailing.insert(trailing.end() - 2, {0x12, 0x34});  // bytes between the scan and EOI
    damaged.push_back(trailing);
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Bytes& jpeg = damaged[i];
        // The size comes from the undamaged file. The damage starts after the headers, so the
        // dimensions are the same in every case.
        const Size size = ScaledSize(good, 8);
        int rc = 0;
        const Bytes expected = TurboJpeg(jpeg, KA_CLR_RGBA8888, size, &rc);
        if (TodaysVerdict(jpeg, KA_CLR_RGBA8888, size) == 2) rc = 2;
        kacodec::DecodeOptions options;
        options.nStrips = 4;
        Bytes out;
        const int result = kacodec::DecodeFile(jpeg.data(), static_cast<int>(jpeg.size()),
                                               TargetFor(&out, KA_CLR_RGBA8888, size, 0), options);
        EXPECT_EQ(result, rc == 2 ? KA_INVALID_FILE : KA_OK);
        // A file that the reference decodes without any warning may still go parallel, so the
        // strip count is checked only for codes 1 and 2.
        if (rc != 0) {
            EXPECT_EQ(kacodec::LastParallelStats().strips, 0) << "a damaged file went parallel";
        }
        if (rc != 2) {
            EXPECT_TRUE(out == expected);
        }
    }
}

// Restart-marker strips ask the same hook: one that goes on changes nothing,
// one that says stop cancels the split decode and the whole-file call.
TEST(ParallelDecodeTest, RestartStripsAskTheProgressHook) {
    WorkerCountGuard guard;
    ka::SetWorkerCount(4);
    const Bytes jpeg = Fixture("strips/large_420_row.jpg");
    const Size size = ScaledSize(jpeg, 8);
    const Bytes expected = TurboJpeg(jpeg, KA_CLR_RGBA8888, size);
    // The counter is atomic because strips on different threads may ask the hook at the same time.
    class Counting final : public kacodec::Progress {
    public:
        bool Continue(int nRowsDone, int nRows) override {
            EXPECT_LT(nRowsDone, nRows);
            ++calls;
            return true;
        }
        std::atomic<int> calls{0};
    } counting;
    Bytes out;
    const kacodec::Target target = TargetFor(&out, KA_CLR_RGBA8888, size);
    // A result of at least 2 shows that the file was really split at its restart markers. The
    // target points into out and is used again for the cancelled call below, so out must keep its
    // storage until then.
    EXPECT_GE(ka::DecodeInStrips(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_RGBA8888,
                                 target.pDst, target.width, target.nPitch, target.height, 4, 0,
                                 &counting),
              2);
    EXPECT_GT(counting.calls.load(), 0);
    EXPECT_TRUE(out == expected);
    class StopAtOnce final : public kacodec::Progress {
    public:
        bool Continue(int, int) override { return false; }
    } stop;
    EXPECT_EQ(ka::DecodeInStrips(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_RGBA8888,
                                 target.pDst, target.width, target.nPitch, target.height, 4, 0,
                                 &stop),
              -1);
    kacodec::DecodeOptions options;
    options.pProgress = &stop;
    // The same stop, now through the whole-file call, where it must come out as KA_CANCELLED and
    // not as a success or a bad file.
    EXPECT_EQ(kacodec::DecodeFile(jpeg.data(), static_cast<int>(jpeg.size()),
                                  TargetFor(&out, KA_CLR_RGBA8888, size), options),
              KA_CANCELLED);
}

}  // namespace
