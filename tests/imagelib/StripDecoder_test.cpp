// The strip decoder against one TurboJPEG decode of the same bytes: every
// strip count, sampling, restart interval, scale and output format must give
// the very same pixels, and the strip count that ran is checked, so a silent
// fall-back to one decode cannot pass.
#include <sched.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "IKaImgDecoder.h"
#include "KaImageThreads.h"
#include "KaLimits.h"
#include "codec/KaStripDecoder.h"
#include "runtime/KaWorkers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened reads as zero bytes. The check names it, so a missing fixture is not
// mistaken for a decoder fault.
Bytes Fixture(const std::string& name) {
    std::ifstream in(std::string(KA_TEST_DATA) + "/strips/" + name, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    return bytes;
}

// The worker count is shared by the tests of this process. The destructor sets it back to 0 even
// when a failed ASSERT leaves the test early, so one test's count does not leak into the next.
struct WorkerCountGuard {
    ~WorkerCountGuard() { ka::SetWorkerCount(0); }
};

int TjFormat(int clrFormat) {
    switch (clrFormat) {
        case KA_CLR_GRAY8: return TJPF_GRAY;
        case KA_CLR_RGBA8888: return TJPF_RGBA;
        case KA_CLR_RGB888: return TJPF_RGB;
        case KA_CLR_BGRA8888: return TJPF_BGRA;
        // BGR serves for any format not listed, so a new format needs its own case here or the
        // reference will be in the wrong layout.
        default: return TJPF_BGR;
    }
}

struct Size {
    int width;
    int height;
};

// Reads the real size from the header and scales it by eighths / 8.
Size ScaledSize(const Bytes& jpeg, int eighths) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = 0, cs = 0;
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &cs);
    tjDestroy(tj);
    const tjscalingfactor f{eighths, 8};
    // TJSCALED rounds up. For 150 x 197 at 3/8 that is (450 + 7) / 8 = 57 by (591 + 7) / 8 = 74.
    return {TJSCALED(w, f), TJSCALED(h, f)};
}

// One decode of the whole file, as the decoder made it before strips.
Bytes Reference(const Bytes& jpeg, int clrFormat, Size size, bool damaged = false) {
    Bytes out(static_cast<size_t>(size.width) * size.height * KaBytesPerPixel(clrFormat));
    tjhandle tj = tjInitDecompress();
    // TurboJPEG has no scale argument: it picks the scale from the width and height asked for.
    // Pitch 0 means packed rows, which matches the size of out.
    const int rc = tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), size.width, 0,
                                 size.height, TjFormat(clrFormat), 0);
    // TurboJPEG also returns an error code for mere warnings, after it has decoded what it could.
    // With damaged input that is accepted, but a fatal error still fails the test; intact input
    // must give 0.
    if (!damaged) {
        EXPECT_EQ(rc, 0) << tjGetErrorStr2(tj);
    } else if (rc != 0) {
        EXPECT_EQ(tjGetErrorCode(tj), TJERR_WARNING) << tjGetErrorStr2(tj);
    }
    tjDestroy(tj);
    return out;
}

// Returns how many strips ran, with 0 for input that was not decoded in strips. The buffer is
// refilled with a pattern on each call, so pixels from an earlier call can't pass for new ones.
int Strips(const Bytes& jpeg, int clrFormat, Size size, int nStrips, Bytes* pOut) {
    pOut->assign(static_cast<size_t>(size.width) * size.height * KaBytesPerPixel(clrFormat), 0x5A);
    return ka::DecodeInStrips(jpeg.data(), static_cast<int>(jpeg.size()), clrFormat, pOut->data(),
                              size.width, size.width * KaBytesPerPixel(clrFormat), size.height,
                              nStrips);
}

// Fixtures are 150 x 197; the last column says how many strips their row
// boundaries allow.
struct StripCase {
    const char* name;
    // A strip can start only where a restart marker falls on the start of an MCU row, so this is
    // the number of such starts, the top row included.
    int maxStrips;
};

// 197 lines make 13 MCU rows of 16 or 25 of 8. With 15 MCUs an interval and 10 a row, marker and
// row start meet every 30 MCUs, at rows 0, 3, 6, 9 and 12: 5 strips. With 3 an interval and 19 a
// row they meet every 57 MCUs, 3 rows, which gives 9 starts in 25 rows.
const StripCase kStripCases[] = {
    {"s420_row.jpg", 13},    // 13 MCU rows of 16, a boundary at each
    {"s420_1mcu.jpg", 13},   // a marker after every MCU
    {"s420_2rows.jpg", 7},   // a boundary every 2nd row
    {"s420_4mcu.jpg", 7},    // 4 MCUs an interval, 10 a row: every 2nd row
    {"s420_15mcu.jpg", 5},   // 15 MCUs an interval: every 3rd row
    {"s422_row.jpg", 25},
    {"s440_row.jpg", 13},
    {"s444_3mcu.jpg", 9},    // 3 MCUs an interval, 19 a row: every 3rd row
    {"s411_row.jpg", 25},
    {"gray_row.jpg", 25},
    {"rgb_row.jpg", 25},
};

// The reference is made once per file, scale and format, then compared with each strip count from
// 1 to 8.
TEST(StripDecode, IdenticalToOneDecodeForEveryStripCountScaleAndFormat) {
    WorkerCountGuard restore;
    // At most four workers for up to eight strips, so requests with more strips than workers are
    // covered as well.
    ka::SetWorkerCount(4);
    for (const StripCase& c : kStripCases) {
        const Bytes jpeg = Fixture(c.name);
        for (int eighths : {8, 4, 3, 2, 1}) {
            const Size size = ScaledSize(jpeg, eighths);
            for (int clrFormat : {KA_CLR_RGBA8888, KA_CLR_RGB888, KA_CLR_GRAY8, KA_CLR_BGRA8888}) {
                const Bytes want = Reference(jpeg, clrFormat, size);
                for (int n = 1; n <= 8; ++n) {
                    Bytes got;
                    const int ran = Strips(jpeg, clrFormat, size, n, &got);
                    // An explicit count is kept up to what the boundaries allow: 8 asked of
                    // s420_15mcu.jpg runs 5, and 1 runs as one strip, not as a refusal.
                    ASSERT_EQ(ran, std::min(n, c.maxStrips))
                        << c.name << " 1/" << 8.0 / eighths << " format " << clrFormat;
                    ASSERT_TRUE(got == want) << c.name << " at " << eighths << "/8, format "
                                             << clrFormat << ", " << n << " strips";
                }
            }
        }
    }
}

// Strips write into one shared destination, so each must step by the pitch and stay within the row
// bytes.
TEST(StripDecode, WritesOnlyItsRowsOfAStridedDestination) {
    const Bytes jpeg = Fixture("s420_row.jpg");
    const Size size = ScaledSize(jpeg, 8);
    const Bytes want = Reference(jpeg, KA_CLR_RGBA8888, size);
    // Twelve spare bytes follow each row: a width of 150 gives 600 bytes of pixels and a pitch of
    // 612.
    const int rowBytes = size.width * 4, pitch = rowBytes + 12;
    Bytes dst(static_cast<size_t>(pitch) * size.height, 0xAB);
    ASSERT_EQ(ka::DecodeInStrips(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_RGBA8888,
                                 dst.data(), size.width, pitch, size.height, 5),
              5);
    for (int y = 0; y < size.height; ++y) {
        const uint8_t* row = dst.data() + static_cast<size_t>(y) * pitch;
        ASSERT_EQ(std::memcmp(row, want.data() + static_cast<size_t>(y) * rowBytes, rowBytes), 0)
            << "row " << y;
        // The gaps must keep their fill, the one after the last row too, as dst holds a full pitch
        // for each row.
        for (int i = rowBytes; i < pitch; ++i) ASSERT_EQ(row[i], 0xAB) << "gap of row " << y;
    }
}

// Offset of the n-th RSTn marker in the file.
size_t MarkerOffset(const Bytes& jpeg, int n) {
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        // n counts from 0 and goes down only on a real marker, since the && tests before it must
        // hold first. The result is the offset of the 0xFF byte; the marker's own number is the
        // byte after it. The scan begins at 2, so 0 can only mean there are too few markers.
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7 && n-- == 0) return i;
    }
    return 0;
}

// Each input lacks something the split depends on, so DecodeInStrips must answer 0 even though
// four strips are asked for by number.
TEST(StripDecode, NotTakenWithoutUsableBoundaries) {
    const Bytes row = Fixture("s420_row.jpg");
    Bytes renumbered = row;
    // Flips the lowest bit of the marker's number. Markers count from RST0, so the one at index 5
    // is RST5 and becomes RST4, the same as the one before it.
    renumbered[MarkerOffset(row, 5) + 1] ^= 0x01;
    Bytes missing = row;  // a marker overwritten by data
    // In entropy data 0xFF 0x00 stands for a plain 0xFF byte, so this boundary is gone and the
    // later numbers no longer match their places.
    missing[MarkerOffset(row, 5) + 1] = 0x00;
    const Bytes cut(row.begin(), row.begin() + row.size() / 2);
    Bytes noEoi = row;
    // Drops the last two bytes, where the end marker sits; the entropy data before it is whole.
    noEoi.resize(row.size() - 2);
    std::ifstream in(std::string(KA_TEST_DATA) + "/decoder/cmyk.jpg", std::ios::binary);
    const Bytes cmyk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        Bytes jpeg;
    } cases[] = {
        {"no restart markers", Fixture("s420_none.jpg")},
        {"progressive", Fixture("progressive_row.jpg")},
        {"arithmetic", Fixture("arithmetic_row.jpg")},
        {"marker out of sequence", renumbered},
        {"marker missing", missing},
        {"cut in half", cut},
        {"no EOI", noEoi},
        {"CMYK", cmyk},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.jpeg.empty()) << c.what;
        // The size asked for is a valid one, which leaves the data itself as the reason for a
        // refusal.
        const Size size = ScaledSize(c.jpeg, 8);
        Bytes out;
        EXPECT_EQ(Strips(c.jpeg, KA_CLR_RGBA8888, size, 4, &out), 0) << c.what;
    }
    // A size that is no TurboJPEG scale of the image.
    Bytes out(200 * 200 * 4);
    // The file is the good one with 13 possible strips; only the width, 149 in place of 150, is
    // wrong.
    EXPECT_EQ(ka::DecodeInStrips(row.data(), static_cast<int>(row.size()), KA_CLR_RGBA8888,
                                 out.data(), 149, 149 * 4, 197, 4),
              0);
}

// Damage inside the entropy data: the strips either give what one decode
// gives or, where libjpeg warns, refuse, and the decoder decodes as before.
TEST(StripDecode, DamagedDataIsRefusedOrIdentical) {
    const Bytes row = Fixture("s420_row.jpg");
    const Size size = ScaledSize(row, 8);
    IKaImgDecoder* pDecoder = nullptr;
    IKaImgDecoder::Create(&pDecoder);
    int refused = 0;
    // Thirteen MCU rows have 12 markers between them, indices 0 to 11, so the damage visits the
    // rows after the second to the last marker.
    for (int marker = 1; marker < 12; ++marker) {
        Bytes bad = row;
        uint8_t& b = bad[MarkerOffset(row, marker) + 40];
        // The new value must differ from the old one or nothing would be damaged, hence the second
        // choice for a byte that is already 0x3C.
        b = static_cast<uint8_t>(b == 0x3C ? 0x3D : 0x3C);
        Bytes got;
        const int ran = Strips(bad, KA_CLR_RGB888, size, 4, &got);
        const Bytes want = Reference(bad, KA_CLR_RGB888, size, true);
        // Both outcomes are allowed, but strips that report success must match the single decode
        // exactly, damaged area included.
        if (ran == 0) {
            ++refused;
        } else {
            EXPECT_TRUE(got == want) << "damage after marker " << marker;
        }
        Bytes viaDecoder(want.size());
        // The decoder hides the choice from its caller: whether strips ran or were refused, it
        // must return KA_OK with the single decode's pixels.
        EXPECT_EQ(pDecoder->DecodeBuffer(bad.data(), static_cast<int>(bad.size()), KA_CLR_RGB888,
                                         viaDecoder.data()),
                  KA_OK);
        EXPECT_TRUE(viaDecoder == want) << "damage after marker " << marker;
    }
    IKaImgDecoder::Destroy(&pDecoder);
    // Recorded and not checked, because either outcome is right for a given byte.
    RecordProperty("refused", refused);
}

// A photo-sized image made here with libjpeg: 4:2:0, a marker per MCU row.
Bytes EncodeWithRestarts(int width, int height, int restartRows) {
    // Builds gradients with some noise on top, so that the entropy data is of a realistic size and
    // neighbouring rows differ.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A fixed seed and wrapping 32-bit arithmetic give the same picture on each run.
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            // The top four bits add 0 to 15, the shift by 29 below 0 to 7. Sums past 255 wrap in
            // the cast: at x = 1499 of 1500, 254 + 15 = 269 is stored as 13.
            p[0] = static_cast<uint8_t>(x * 255 / width + (seed >> 28));
            p[1] = static_cast<uint8_t>(y * 255 / height + (seed >> 29));
            p[2] = static_cast<uint8_t>((x + y) & 0xFF);
        }
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // With a null buffer jpeg_mem_dest allocates one itself and grows it as needed. The caller
    // then owns it, hence the free after the copy below.
    unsigned char* pOut = nullptr;
    unsigned long nOut = 0;
    jpeg_mem_dest(&cinfo, &pOut, &nOut);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    // Set after jpeg_set_defaults, which would put it back to 0, and before jpeg_start_compress,
    // which turns rows into an MCU interval.
    cinfo.restart_in_rows = restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = &rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3];
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes jpeg(pOut, pOut + nOut);
    free(pOut);
    return jpeg;
}

// A flat image as wide as JPEG allows, made here row by row (no source
// buffer): 4:2:0, a marker every restartRows MCU rows.
Bytes EncodeFlatWide(int width, int height, int restartRows) {
    // This one row is written for each scanline. A full source for 65500 x 1200 would take about
    // 236 MB.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3, 0x80);
    for (size_t i = 0; i < row.size(); i += 3) row[i] = 0x30;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* pOut = nullptr;
    unsigned long nOut = 0;
    jpeg_mem_dest(&cinfo, &pOut, &nOut);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Speed is enough here: strips and reference decode the same file, so the encoder's precision
    // does not affect the comparison.
    cinfo.dct_method = JDCT_IFAST;
    cinfo.restart_in_rows = restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes jpeg(pOut, pOut + nOut);
    free(pOut);
    return jpeg;
}

// Takes the limits as they are when it is built and restores them when it goes. Set starts from
// the saved copy each time, so calls don't add up and only the budget differs.
struct BudgetGuard {
    KaLimits saved = KaGetLimits();
    void Set(int64_t bytes) {
        KaLimits l = saved;
        l.nMemoryBudget = bytes;
        ASSERT_EQ(KaSetLimits(l), KA_OK);
    }
    ~BudgetGuard() { KaSetLimits(saved); }
};

// Each strip holds a decompressor with row buffers of the whole width: at
// 65500 pixels about 4 MB. Under a 16 MB budget a decode takes a few
// strips, not 64; where not even the whole decode fits, it is refused.
TEST(StripDecode, StripsCountAgainstTheBudget) {
    WorkerCountGuard restore;
    BudgetGuard budget;
    // 1200 lines are 75 MCU rows with a marker after each, so the boundaries allow all 64 strips
    // and only the budget can lower the count.
    const Bytes wide = EncodeFlatWide(65500, 1200, 1);
    const Size size = ScaledSize(wide, 1);  // 1/8: all the entropy work, a small output
    const Bytes reference = Reference(wide, KA_CLR_RGBA8888, size);
    ka::SetWorkerCount(64);
    Bytes out;
    EXPECT_EQ(Strips(wide, KA_CLR_RGBA8888, size, 64, &out), 64) << "the default budget";
    EXPECT_TRUE(out == reference);

    // At about 4 MB a strip, 16 MB holds no more than four. The lower bound of two shows that the
    // work is still split and not given up.
    budget.Set(int64_t{16} << 20);
    const int n = Strips(wide, KA_CLR_RGBA8888, size, 64, &out);
    EXPECT_GE(n, 2);
    EXPECT_LE(n, 4);
    EXPECT_TRUE(out == reference);

    IKaImgDecoder* pDecoder = nullptr;
    ASSERT_EQ(IKaImgDecoder::Create(&pDecoder), KA_OK);
    // Bounds the output to the 1/8 size, so the decoder's own path yields an image that can be
    // held against the same reference.
    pDecoder->SetScaleDownBound(size.width, size.height);
    Bytes got(reference.size());
    EXPECT_EQ(pDecoder->DecodeImageScaleDown(wide.data(), static_cast<int>(wide.size()),
                                             KA_CLR_RGBA8888, nullptr, nullptr, got.data(),
                                             nullptr),
              KA_OK);
    EXPECT_TRUE(got == reference);

    // One strip's worth: the explicit request runs one, the decoder's own
    // choice falls back to its single decode, which is refused.
    budget.Set(int64_t{5} << 20);
    // The last count argument matters here: 64 is an explicit request and is cut down to one
    // strip, while 0 leaves the choice to the decoder, which does not bother with a split into
    // one.
    EXPECT_EQ(Strips(wide, KA_CLR_RGBA8888, size, 64, &out), 1);
    EXPECT_EQ(Strips(wide, KA_CLR_RGBA8888, size, 0, &out), 0);
    EXPECT_EQ(pDecoder->DecodeImageScaleDown(wide.data(), static_cast<int>(wide.size()),
                                             KA_CLR_RGBA8888, nullptr, nullptr, got.data(),
                                             nullptr),
              KA_OUT_OF_MEMORY);
    IKaImgDecoder::Destroy(&pDecoder);
}

TEST(StripDecode, DecoderSplitsOnlyWhereItPays) {
    WorkerCountGuard restore;
    // 1001 lines make 63 MCU rows, each a possible start, so the worker count is what limits the
    // strips.
    const Bytes big = EncodeWithRestarts(1500, 1001, 1);
    const Bytes small = Fixture("s420_row.jpg");
    const Size bigSize = ScaledSize(big, 8);
    Bytes out;
    // A strip per worker; counts above the machine's CPUs are clamped.
    const auto strips = [] { return ka::GetWorkerCount() > 1 ? ka::GetWorkerCount() : 0; };
    ka::SetWorkerCount(4);
    EXPECT_EQ(Strips(big, KA_CLR_RGBA8888, bigSize, 0, &out), strips());
    // The small file has 13 possible strips, so it is its size that makes the decoder's own choice
    // turn them down.
    EXPECT_EQ(Strips(small, KA_CLR_RGBA8888, ScaledSize(small, 8), 0, &out), 0);
    ka::SetWorkerCount(3);
    EXPECT_EQ(Strips(big, KA_CLR_RGBA8888, bigSize, 0, &out), strips());
    // Scaled down, the entropy data is as large as ever: still worth splitting.
    EXPECT_EQ(Strips(big, KA_CLR_RGBA8888, ScaledSize(big, 1), 0, &out), strips());
    ka::SetWorkerCount(1);
    EXPECT_EQ(Strips(big, KA_CLR_RGBA8888, bigSize, 0, &out), 0);
}

// The references come from TurboJPEG directly, so the outputs are checked for being right and not
// only for being alike across thread counts.
TEST(StripDecode, DecoderOutputUnchangedByThreadCount) {
    WorkerCountGuard restore;
    const Bytes big = EncodeWithRestarts(1500, 1001, 1);
    IKaImgDecoder* pDecoder = nullptr;
    IKaImgDecoder::Create(&pDecoder);
    ASSERT_NE(pDecoder, nullptr);
    int sw = 0, sh = 0, eighths = 0;
    // Asks the decoder which scaled size it would choose for this image; the scaled reference and
    // buffer below rely on sw and sh.
    ASSERT_EQ(pDecoder->GetDecodeScaleDownHead(1500, 1001, KA_CLR_RGBA8888, &sw, &sh, &eighths),
              KA_OK);
    for (int clrFormat : {KA_CLR_RGBA8888, KA_CLR_RGB888}) {
        const Bytes full = Reference(big, clrFormat, {1500, 1001});
        // Stays RGBA in both rounds, as the scaled decode below asks for RGBA whatever clrFormat
        // is.
        const Bytes scaled = Reference(big, KA_CLR_RGBA8888, {sw, sh});
        for (int threads : {1, 2, 4, 8}) {
            ka::SetWorkerCount(threads);
            Bytes got(full.size());
            ASSERT_EQ(pDecoder->DecodeBuffer(big.data(), static_cast<int>(big.size()), clrFormat,
                                             got.data()),
                      KA_OK);
            EXPECT_TRUE(got == full) << threads << " threads, format " << clrFormat;
            Bytes gotScaled(scaled.size());
            ASSERT_EQ(pDecoder->DecodeImageScaleDown(big.data(), static_cast<int>(big.size()),
                                                     KA_CLR_RGBA8888, nullptr, nullptr,
                                                     gotScaled.data(), nullptr),
                      KA_OK);
            EXPECT_TRUE(gotScaled == scaled) << threads << " threads, scaled";
        }
    }
    IKaImgDecoder::Destroy(&pDecoder);
}

TEST(ImageThreads, SetAndGetTheCount) {
    WorkerCountGuard restore;
    // The calling thread's affinity mask gives the CPUs it may run on, which can be fewer than the
    // machine has. With two allowed, asking for 3 must give 2.
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    const int three = std::min(3, CPU_COUNT(&cpus));  // clamped to the CPUs we may use
    EXPECT_EQ(KaSetImageThreadCount(3), KA_OK);
    EXPECT_EQ(KaGetImageThreadCount(), three);
    // The public setting and the internal worker count must be one and the same value.
    EXPECT_EQ(ka::GetWorkerCount(), three);
    EXPECT_EQ(KaSetImageThreadCount(1), KA_OK);
    EXPECT_EQ(KaGetImageThreadCount(), 1);
    // A refused value must leave the earlier setting of 1 in place.
    EXPECT_EQ(KaSetImageThreadCount(-1), KA_INVALID_PARAM);
    EXPECT_EQ(KaGetImageThreadCount(), 1);
    // Zero is accepted as "no fixed count". The number then depends on the machine, so only its
    // range, 1 to 8, is checked.
    EXPECT_EQ(KaSetImageThreadCount(0), KA_OK);
    EXPECT_GE(KaGetImageThreadCount(), 1);
    EXPECT_LE(KaGetImageThreadCount(), 8);
}

}  // namespace
