// The strip encoder: without markers the very bytes of tjCompress2 for any
// cut and thread count; with markers the same bytes for any thread count,
// the pixels of a single TurboJPEG encode at the same settings, markers in
// sequence, little growth; large buffers given back, the budget kept.
#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "IKaImgDecoder.h"
#include "IKaImgEncoder.h"
#include "KaImageThreads.h"
#include "KaLimits.h"
#include "KaYuvFrames.h"
#include "codec/KaStripDecoder.h"
#include "codec/KaStripEncoder.h"
#include "KaLimits.h"
#include "runtime/KaCodecCache.h"
#include "runtime/KaWorkers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Smooth gradients with a little deterministic grain, so every block has AC
// coefficients and neighbouring rows differ.
Bytes Pixels(int clrFormat, int width, int height, int grain = 24) {
    // For NV21 this size also covers the chroma after the luma, so the grain loop below fills
    // both, and the luma and chroma passes then add their waves on top.
    const int64_t size = KaImageByteSize(clrFormat, width, height);
    Bytes out(static_cast<size_t>(size));
    // A fixed seed and arithmetic that wraps modulo 2^32 give the same bytes on each call with the
    // same arguments. The tests rely on this when they compare files from separate encodes.
    uint32_t seed = 12345;
    for (auto& b : out) {
        seed = seed * 1103515245u + 12345u;
        // The high half of the state is used because the low bits of such a generator repeat
        // quickly. The remainder lies in 0..grain: 24 gives 0..24, 0 gives no grain, and 255 gives
        // the whole byte range.
        b = static_cast<uint8_t>((seed >> 16) % (grain + 1));
    }
    // NV21 counts as one byte per pixel here, so the loops below touch just its width * height
    // luma bytes.
    const int bpp = clrFormat == KA_CLR_NV21 ? 1 : KaBytesPerPixel(clrFormat);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < bpp; ++c) {
                uint8_t& v = out[(static_cast<size_t>(y) * width + x) * bpp + c];
                // The wave stays in 0..219, so with the default grain the sum is at most 219 + 24
                // = 243 and does not wrap. At x = 64, y = 10, c = 0 it is 192 + 50 + 10 = 252,
                // which becomes 32. The factors differ by channel, so a swapped channel order
                // changes the picture. With a grain of 255 the sum may pass 255 and the cast wraps
                // it, which only adds to the noise.
                v = static_cast<uint8_t>(v + (x * (3 + c) + y * (5 - c) + (x * y >> 6)) % 220);
            }
        }
    }
    // NV21 chroma: its own slow waves.
    if (clrFormat == KA_CLR_NV21) {
        // Starts right behind the luma. The sum is at most 24 + 64 + 127 = 215 with the default
        // grain, so chroma does not wrap either.
        for (size_t i = static_cast<size_t>(width) * height; i < out.size(); ++i) {
            out[i] = static_cast<uint8_t>(out[i] + 64 + (i * 7 / 5) % 128);
        }
    }
    return out;
}

// The four-byte formats map to the X variants, whose fourth byte TurboJPEG ignores, so the grain
// that Pixels puts there does not matter. NV21 has no packed equivalent and would fall into the
// default; TurboJpegEncode branches off before calling this for it.
int TjFormat(int clrFormat) {
    switch (clrFormat) {
        case KA_CLR_GRAY8: return TJPF_GRAY;
        case KA_CLR_RGB888: return TJPF_RGB;
        case KA_CLR_BGR888: return TJPF_BGR;
        case KA_CLR_RGBA8888: return TJPF_RGBX;
        default: return TJPF_BGRX;
    }
}

// A value without a case of its own, 4:2:0 included, gives TJSAMP_420. Grey and NV21 sources have
// a fixed subsampling, which the callers settle before they come here.
int TjSubsamp(int encSubsamp) {
    switch (encSubsamp) {
        case KA_ENC_SUBSAMP_444: return TJSAMP_444;
        case KA_ENC_SUBSAMP_422: return TJSAMP_422;
        case KA_ENC_SUBSAMP_440: return TJSAMP_440;
        case KA_ENC_SUBSAMP_GRAY: return TJSAMP_GRAY;
        default: return TJSAMP_420;
    }
}

// A single TurboJPEG encode: what the file must be without markers, and
// with nRestartMcus (TurboJPEG's TJ_RESTART) with them.
Bytes TurboJpegEncode(const Bytes& src, int clrFormat, int width, int height, int subsamp,
                      int quality, int nRestartMcus = 0) {
    // TurboJPEG reads the interval in MCUs with a B after the number.
    if (nRestartMcus > 0) setenv("TJ_RESTART", (std::to_string(nRestartMcus) + "B").c_str(), 1);
    // The variable has to be in place before TurboJPEG sets up the compression and stay until the
    // compress call has returned, so it is set ahead of the handle and removed at the end.
    tjhandle tj = tjInitCompress();
    // A null buffer with flags of 0 lets TurboJPEG allocate and grow the output itself. The memory
    // is then its own and goes back through tjFree.
    unsigned char* pJpeg = nullptr;
    unsigned long nLen = 0;
    int rc;
    if (clrFormat == KA_CLR_NV21) {
        // Luma padded to even sides, chroma split into planes.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        // The luma plane holds 2 * cw by 2 * ch samples. For 17x9, cw is 9 and ch is 5: 18 x 10 =
        // 180 luma bytes and 45 bytes for each chroma plane.
        Bytes y(static_cast<size_t>(4) * cw * ch), u(static_cast<size_t>(cw) * ch), v(u.size());
        for (int r = 0; r < 2 * ch; ++r) {
            for (int c = 0; c < 2 * cw; ++c) {
                // The clamps repeat the last column and the last row into the padding. For a width
                // of 17, column 17 takes the value of column 16, so the padding adds no edge of
                // its own to the last blocks.
                y[static_cast<size_t>(r) * 2 * cw + c] =
                    src[static_cast<size_t>(std::min(r, height - 1)) * width + std::min(c, width - 1)];
            }
        }
        // NV21 stores chroma as V, U pairs, V first, so the even bytes go to v and the odd ones to
        // u.
        const uint8_t* vu = src.data() + static_cast<size_t>(width) * height;
        for (size_t i = 0; i < u.size(); ++i) {
            v[i] = vu[2 * i];
            u[i] = vu[2 * i + 1];
        }
        // TurboJPEG expects the planes in the order Y, U, V, unlike the V-first order of the
        // source. Swapping them would still encode, but with wrong colours.
        const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {2 * cw, cw, cw};
        rc = tjCompressFromYUVPlanes(tj, planes, width, strides, height, TJSAMP_420, &pJpeg, &nLen,
                                     quality, 0);
    } else {
        rc = tjCompress2(tj, src.data(), width, 0, height, TjFormat(clrFormat), &pJpeg, &nLen,
                         subsamp, quality, 0);
    }
    Bytes out;
    // A failed encode returns an empty vector. Two empty vectors compare equal, so a caller has to
    // check its reference for emptiness before a comparison means anything.
    if (rc == 0) out.assign(pJpeg, pJpeg + nLen);
    tjFree(pJpeg);
    tjDestroy(tj);
    // The environment belongs to the whole process. Left set, the variable would put markers into
    // the next reference that is meant to have none.
    unsetenv("TJ_RESTART");
    return out;
}

// TurboJPEG's decode (RGB, grey for grey files); a warning (a restart marker
// out of place) fails it.
Bytes TurboJpegDecode(const Bytes& jpeg, bool* pGrey = nullptr) {
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    Bytes out;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &subsamp,
                            &colorspace) == 0) {
        // The output format follows the file and not the source, so an RGBA image encoded as grey
        // comes back with one byte per pixel. Two decodes compare equal only if both files are
        // grey or both are colour.
        const int format = subsamp == TJSAMP_GRAY ? TJPF_GRAY : TJPF_RGB;
        if (pGrey != nullptr) *pGrey = format == TJPF_GRAY;
        out.resize(static_cast<size_t>(width) * height * tjPixelSize[format]);
        // The call returns non-zero for a warning as well as for an error, even though pixels may
        // have been written by then. Clearing them keeps a damaged stream from passing as a
        // decoded one.
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), width, 0, height, format, 0) != 0) {
            out.clear();
        }
    }
    tjDestroy(tj);
    return out;
}

// djpeg's decode as PNM bytes; empty when djpeg fails or warns.
Bytes DjpegDecode(const Bytes& jpeg) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/kastrip-XXXXXX";
    if (mkdtemp(dir) == nullptr) return Bytes();
    const std::string in = std::string(dir) + "/in.jpg", out = std::string(dir) + "/out.pnm";
    {
        // The enclosing block closes the stream, and so flushes the file, before djpeg opens it.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    }
    const std::string cmd = "djpeg -pnm -outfile '" + out + "' '" + in + "' 2>/dev/null";
    Bytes pnm;
    // system gives 0 only when the shell and djpeg both succeed. A missing djpeg makes the shell
    // exit with 127, so that case ends in an empty result too.
    if (system(cmd.c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        pnm.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    const std::string rm = std::string("rm -rf '") + dir + "'";
    // A failed cleanup does not change the result: the decoded bytes are already in memory.
    if (system(rm.c_str()) != 0) {
    }
    return pnm;
}

// The markers of a baseline JPEG: DRI's value and the restart markers in the
// entropy-coded data, in order (0..7).
struct Markers {
    // Counted in MCUs, as the DRI segment stores it; 0 means that no such segment was found.
    int restartInterval = 0;
    std::vector<int> restarts;
    // True only when the EOI marker is the last two bytes, so data left behind it keeps this
    // false.
    bool endsWithEoi = false;
};

// Walks the header segment by segment up to the first SOS, then scans the entropy-coded data byte
// by byte. Empty input passes both loops and gives the defaults, so a failed encode shows up as an
// interval of 0 wherever a positive one is expected.
Markers ReadMarkers(const Bytes& jpeg) {
    Markers m;
    // The first two bytes are the SOI marker, which has no length field.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const int marker = jpeg[at + 1];
        // The length is big-endian and counts its own two bytes but not the marker's. A DRI
        // segment FF DD 00 04 01 0C has length 4 and value 0x010C = 268, and the walk moves on by
        // 2 + 4 = 6 bytes.
        const size_t len = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (marker == 0xDD) m.restartInterval = jpeg[at + 4] << 8 | jpeg[at + 5];
        at += 2 + len;
        // Leaves after the step, so that the scan starts behind the SOS header and does not take
        // header bytes for markers.
        if (marker == 0xDA) break;
    }
    for (; at + 1 < jpeg.size(); ++at) {
        // In entropy-coded data a real 0xFF byte is followed by a stuffed 0x00. Any other byte
        // after 0xFF makes a marker, and D0 to D7 are RST0 to RST7.
        if (jpeg[at] != 0xFF || jpeg[at + 1] == 0x00) continue;
        if (jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7) m.restarts.push_back(jpeg[at + 1] - 0xD0);
        if (jpeg[at + 1] == 0xD9) m.endsWithEoi = at + 2 == jpeg.size();
        // Skips the marker's second byte; the loop's own step passes the first.
        ++at;
    }
    return m;
}

// Packs the settings into the one integer that the encoder takes: quality in the low bits,
// subsampling shifted above it, restart bits as they are. Shifts bind tighter than |, so no
// brackets are needed. Markers at row intervals are the default here; a test for plain files
// passes KA_ENC_NO_RESTART.
int Param(int quality, int encSubsamp, int restartBits = KA_ENC_RESTART_ROWS) {
    return quality | encSubsamp << KA_ENC_SUBSAMP_SHIFT | restartBits;
}
// The restart bits for an interval of nMcus MCUs, to be used in place of KA_ENC_RESTART_ROWS and
// not together with it.
int Every(int nMcus) { return nMcus << KA_ENC_RESTART_MCUS_SHIFT; }

// The pool's size for one test, restored afterwards.
class ScopedWorkers {
public:
    explicit ScopedWorkers(int n) { ka::SetWorkerCount(n); }
    // Sets 0 and not the count that was there before, so two of these must not be nested: the
    // inner one's end would undo the outer one's setting. The tests open a new block or loop pass
    // for each count.
    ~ScopedWorkers() { ka::SetWorkerCount(0); }
};

class StripEncoderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(IKaImgEncoder::Create(&enc), KA_OK); }
    void TearDown() override { IKaImgEncoder::Destroy(&enc); }

    // One encode through the public interface into a record, returned as a copy. An empty result
    // stands for failure, which is why tests check their first result before comparing others with
    // it.
    Bytes Encode(const Bytes& src, int clrFormat, int width, int height, int param) {
        EncodedData* data = nullptr;
        if (enc->EncodeBuffer(src.data(), static_cast<int>(src.size()), clrFormat, width, height,
                              param, &data) != KA_OK) {
            return Bytes();
        }
        // The bytes are copied out before the record is released, since pData belongs to the
        // record.
        Bytes out(data->pData, data->pData + data->nDataLen);
        enc->ReleaseEncodedData(&data);
        return out;
    }

    IKaImgEncoder* enc = nullptr;
};

// Straight through the strip encoder, with a plan of the test's choosing.
Bytes EncodeWithPlan(const Bytes& src, int clrFormat, int width, int height, int subsamp,
                     int quality, const ka::StripPlan& plan, ka::StripStats* pStats = nullptr) {
    ka::CKaStripEncoder encoder;
    ka::StripImage image;
    // The image points into src without copying it, so src has to outlive the Encode call; here it
    // does, as the caller's reference.
    image.pSrc = src.data();
    image.clrFormat = clrFormat;
    image.width = width;
    image.height = height;
    image.subsamp = subsamp;
    image.quality = quality;
    Bytes out;
    // The encoder asks for room through this callback and writes into what it returns. The lambda
    // captures nothing and receives the vector as ctx. The pointer holds until the next resize.
    auto sink = [](void* ctx, size_t n) -> unsigned char* {
        Bytes* bytes = static_cast<Bytes*>(ctx);
        bytes->resize(n);
        return bytes->data();
    };
    size_t nLen = 0;
    if (encoder.Encode(image, plan, sink, &out, &nLen, pStats) != KA_OK) return Bytes();
    // The vector has the size last asked of the sink, so this checks that the encoder asked for
    // exactly the length it reports, with no unused tail.
    EXPECT_EQ(nLen, out.size());
    return out;
}

// Intervals of one MCU row: many strips from a small image.
ka::StripPlan FinePlan(int width, int height, int subsamp) {
    ka::StripPlan plan = ka::PlanStrips(width, height, subsamp, 1);
    // Below about a megapixel PlanStrips allows a single thread, as the 1000x1000 case below
    // shows. Raising the limit to the strip count lets small test images run in parallel.
    plan.nMaxThreads = plan.nStrips;
    return plan;
}

// ---- the cut ---------------------------------------------------------------------------

TEST(StripPlanTest, IntervalsAreWholeMcuRowsOfAtLeast64KPixelsAndStripsEightOfThem) {
    // For 1920x1080 at 4:2:0 one MCU row has 1920 * 16 = 30,720 pixels, so it takes three rows to
    // reach 65,536. That makes 48 pixel rows, 3 * 120 = 360 MCUs, 1080 / 48 rounded up to 23
    // intervals, and 23 / 8 rounded up to 3 strips.
    struct Case {
        int width, height, subsamp;
        int intervalRows, restartInterval, nIntervals, nStrips, nMaxThreads;
    } cases[] = {
        {4288, 2848, TJSAMP_420, 16, 268, 178, 23, 23},   // 12 MP: 68,608 pixels a row
        {4032, 3024, TJSAMP_420, 32, 504, 95, 12, 12},    // 64,512 a row: two rows
        {1920, 1080, TJSAMP_420, 48, 360, 23, 3, 3},
        {1024, 1024, TJSAMP_444, 64, 1024, 16, 2, 2},
        {1024, 1024, TJSAMP_GRAY, 64, 1024, 16, 2, 2},
        {1000, 1000, TJSAMP_422, 72, 567, 14, 2, 1},      // under 1 MP: one thread
        {640, 480, TJSAMP_420, 112, 280, 5, 1, 1},
        {17, 9, TJSAMP_420, 16, 2, 1, 1, 1},              // an interval longer than the image is the image
        {65500, 64, TJSAMP_444, 8, 8188, 8, 1, 1},        // DRI stays in 16 bits
        {8, 20000, TJSAMP_GRAY, 8192, 1024, 3, 1, 1},
    };
    for (const Case& c : cases) {
        const ka::StripPlan plan = ka::PlanStrips(c.width, c.height, c.subsamp);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(plan.intervalRows, c.intervalRows);
        EXPECT_EQ(plan.restartInterval, c.restartInterval);
        EXPECT_EQ(plan.nIntervals, c.nIntervals);
        // Restart numbers run modulo 8. With eight intervals to a strip, the markers at the same
        // place in each strip have the same number, and the one that closes a full strip is RST7.
        EXPECT_EQ(plan.stripRows, 8 * c.intervalRows);
        EXPECT_EQ(plan.nStrips, c.nStrips);
        EXPECT_EQ(plan.nMaxThreads, c.nMaxThreads);
        EXPECT_EQ(plan.intervalRows % plan.mcuHeight, 0);
        // DRI stores the interval in two bytes, so a larger value could not be written.
        EXPECT_LE(plan.restartInterval, 65535);
    }
}

// ---- the same bytes whatever the thread count -------------------------------------------

TEST_F(StripEncoderTest, OneToEightThreadsWriteTheSameBytes) {
    // The sizes are all above 1024 * 1024 pixels, so that more than one thread may be used. Most
    // have odd sides, which leaves partly filled MCUs at the right and bottom. The cases cover row
    // intervals, no markers, and an interval of 7 MCUs that does not line up with the rows.
    struct Case {
        int clrFormat, width, height, param;
    } cases[] = {
        {KA_CLR_RGBA8888, 1280, 1100, Param(90, KA_ENC_SUBSAMP_420)},
        {KA_CLR_BGRA8888, 1203, 1001, Param(88, KA_ENC_SUBSAMP_422)},
        {KA_CLR_RGB888, 1024, 1050, Param(95, KA_ENC_SUBSAMP_444)},
        {KA_CLR_NV21, 1501, 999, 85 | KA_ENC_RESTART_ROWS},
        {KA_CLR_GRAY8, 1111, 1301, 97 | KA_ENC_NO_RESTART},
        {KA_CLR_RGB888, 1111, 1001, 90 | Every(7)},
    };
    for (const Case& c : cases) {
        const Bytes src = Pixels(c.clrFormat, c.width, c.height);
        Bytes one;
        {
            // The block ends this setting before the loop below makes its own, as ScopedWorkers
            // must not be nested.
            ScopedWorkers workers(1);
            one = Encode(src, c.clrFormat, c.width, c.height, c.param);
        }
        // Without this a failing encoder would pass: an empty result equals an empty result for
        // each count.
        ASSERT_FALSE(one.empty());
        for (int n = 2; n <= 8; ++n) {
            ScopedWorkers workers(n);
            EXPECT_TRUE(Encode(src, c.clrFormat, c.width, c.height, c.param) == one)
                << c.clrFormat << " at " << n << " threads";
        }
    }
}

TEST(StripEncoderPlanTest, ManyStripsOnManyThreadsWriteTheBytesOfOne) {
    const int width = 301, height = 777;  // 49 MCU rows: 7 strips, the last one short
    const Bytes src = Pixels(KA_CLR_RGB888, width, height);
    // Each strip is 8 intervals of one MCU row, so 49 rows give six full strips and a seventh with
    // a single row.
    const ka::StripPlan plan = FinePlan(width, height, TJSAMP_420);
    ASSERT_EQ(plan.nStrips, 7);
    Bytes one;
    {
        ScopedWorkers workers(1);
        ka::StripStats stats;
        one = EncodeWithPlan(src, KA_CLR_RGB888, width, height, TJSAMP_420, 90, plan, &stats);
        EXPECT_EQ(stats.nThreads, 1);
    }
    for (int n = 2; n <= 8; ++n) {
        ScopedWorkers workers(n);
        ka::StripStats stats;
        EXPECT_TRUE(EncodeWithPlan(src, KA_CLR_RGB888, width, height, TJSAMP_420, 90, plan,
                                   &stats) == one)
            << n << " threads";
        // The strips really were shared out, never to more tasks than strips.
        EXPECT_EQ(stats.nStrips, 7);
        EXPECT_EQ(stats.nThreads, std::min(ka::GetWorkerCount(), 7));  // clamped to the CPUs
    }
}

// ---- the pixels of a single TurboJPEG encode --------------------------------------------

struct PixelCase {
    // Also becomes part of the test's name through the generator at the instantiation, so it may
    // hold only letters, digits and underscores and must not repeat.
    const char* name;
    int clrFormat;
    int encSubsamp;
};
// GoogleTest finds this by argument-dependent lookup. Without it a failure message would show the
// struct as raw bytes.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

class StripPixelTest : public StripEncoderTest, public ::testing::WithParamInterface<PixelCase> {};

// Restart markers reset only the DC predictions, so every decoder must give
// exactly the pixels of TurboJPEG's own encode: through the public encoder
// (its own cut) and cut into many strips of one-row intervals.
TEST_P(StripPixelTest, DecodesToTheSinglePassTurboJpegPixels) {
    const PixelCase& pc = GetParam();
    // Grey and NV21 sources fix the subsampling whatever encSubsamp says, and the reference has to
    // be made with the same one.
    const int subsamp = pc.clrFormat == KA_CLR_GRAY8 ? TJSAMP_GRAY
                        : pc.clrFormat == KA_CLR_NV21 ? TJSAMP_420
                                                      : TjSubsamp(pc.encSubsamp);
    // From a single pixel, through partly filled MCUs, to 47x1000, which at 4:2:0 has 63 MCU rows
    // and so 8 strips in the fine plan. 1030x1030 is 1,060,900 pixels, just above 1024 * 1024, so
    // the public encoder's own cut may use several threads too.
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {17, 9}, {333, 257}, {640, 35}, {47, 1000}, {1030, 1030}};
    ScopedWorkers workers(4);
    for (const auto& size : sizes) {
        for (int quality : {90, 97}) {  // TurboJPEG's fast DCT below 96, the accurate one above
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " q" +
                         std::to_string(quality));
            const Bytes src = Pixels(pc.clrFormat, size.width, size.height);
            const Bytes reference = TurboJpegDecode(
                TurboJpegEncode(src, pc.clrFormat, size.width, size.height, subsamp, quality));
            ASSERT_FALSE(reference.empty());

            const Bytes ours = Encode(src, pc.clrFormat, size.width, size.height,
                                      Param(quality, pc.encSubsamp));
            // Even a 1x1 image has to carry the DRI segment when row intervals are asked for,
            // although it has no restart marker.
            EXPECT_GT(ReadMarkers(ours).restartInterval, 0);
            EXPECT_TRUE(TurboJpegDecode(ours) == reference);

            const ka::StripPlan plan = FinePlan(size.width, size.height, subsamp);
            const Bytes fine = EncodeWithPlan(src, pc.clrFormat, size.width, size.height, subsamp,
                                              quality, plan);
            // Markers stand between intervals and not after the last one: one interval gives none,
            // 63 give 62.
            EXPECT_EQ(static_cast<int>(ReadMarkers(fine).restarts.size()), plan.nIntervals - 1);
            EXPECT_TRUE(TurboJpegDecode(fine) == reference);
        }
    }
}

// Each case becomes a test named after its name field. The restart setting is not part of the
// case, since the test body asks for row intervals itself.
INSTANTIATE_TEST_SUITE_P(
    AllSources, StripPixelTest,
    ::testing::Values(PixelCase{"RGBA_420", KA_CLR_RGBA8888, KA_ENC_SUBSAMP_420},
                      PixelCase{"RGB_444", KA_CLR_RGB888, KA_ENC_SUBSAMP_444},
                      PixelCase{"BGR_422", KA_CLR_BGR888, KA_ENC_SUBSAMP_422},
                      PixelCase{"BGRA_444", KA_CLR_BGRA8888, KA_ENC_SUBSAMP_444},
                      PixelCase{"RGBA_grey", KA_CLR_RGBA8888, KA_ENC_SUBSAMP_GRAY},
                      PixelCase{"GRAY8", KA_CLR_GRAY8, KA_ENC_SUBSAMP_DEFAULT},
                      PixelCase{"NV21", KA_CLR_NV21, KA_ENC_SUBSAMP_DEFAULT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StripEncoderTest, DjpegDecodesToTheSamePixelsAsFromTurboJpeg) {
    const int width = 1201, height = 901;
    const Bytes src = Pixels(KA_CLR_RGBA8888, width, height);
    const ka::StripPlan plan = FinePlan(width, height, TJSAMP_420);
    const Bytes fine = EncodeWithPlan(src, KA_CLR_RGBA8888, width, height, TJSAMP_420, 90, plan);
    const Bytes reference = TurboJpegEncode(src, KA_CLR_RGBA8888, width, height, TJSAMP_420, 90);
    const Bytes theirs = DjpegDecode(reference);
    // An empty result here also means that djpeg is not installed, so the test needs it on the
    // path and fails, rather than skips, without it.
    ASSERT_FALSE(theirs.empty());
    // djpeg exits non-zero on a warning, as on a marker out of sequence.
    EXPECT_TRUE(DjpegDecode(fine) == theirs);
}

// ---- without markers: byte for byte tjCompress2 -----------------------------------------

// Strips of one MCU row cut where no real image is cut: that any cut joins
// to tjCompress2's bytes is what lets the thread count choose the cut.
ka::StripPlan RowsPerStrip(int width, int height, int subsamp, int nMcuRows) {
    // The plan for files without markers, then cut again by hand. stripRows and nStrips describe
    // the same cut, so they have to be changed together.
    ka::StripPlan plan = ka::PlanStripsWithoutMarkers(width, height, subsamp, 1);
    plan.stripRows = nMcuRows * plan.mcuHeight;
    // Rounds up, so that a short last strip counts. A height of 257 with strips of one 16-row MCU
    // gives (257 + 15) / 16 = 17 strips, the last holding a single pixel row.
    plan.nStrips = (height + plan.stripRows - 1) / plan.stripRows;
    plan.nMaxThreads = plan.nStrips;
    return plan;
}

TEST(StripJoinTest, TheLibjpegHereJoinsAtBitLevel) {
    // Else every test below would pass through the one-session fallback.
    EXPECT_TRUE(ka::CKaStripEncoder::BitJoinWorks());
}

// Sizes: one block, one MCU, odd, one pixel wide, wide, tall; qualities from
// the coarsest (tiny DC differences) to 100 (the largest coefficients), on
// both sides of TurboJPEG's switch to the accurate DCT at 96.
TEST(StripJoinTest, AnyCutJoinsToTjCompress2sBytes) {
    const struct {
        int width, height;
    } sizes[] = {{8, 8}, {16, 16}, {17, 9}, {1, 300}, {333, 257}, {400, 47}, {47, 400}};
    const int subsamps[] = {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_440, TJSAMP_GRAY};
    int nCase = 0;
    for (const auto& size : sizes) {
        const Bytes src = Pixels(KA_CLR_RGBA8888, size.width, size.height);
        for (int subsamp : subsamps) {
            for (int quality : {1, 50, 90, 97, 100}) {
                const Bytes want = TurboJpegEncode(src, KA_CLR_RGBA8888, size.width, size.height,
                                                   subsamp, quality);
                // Guards the comparison below, where a failed reference would equal a failed
                // encode.
                ASSERT_FALSE(want.empty());
                for (int rows : {1, 2, 3}) {
                    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                                 " subsampling " + std::to_string(subsamp) + " q" +
                                 std::to_string(quality) + ", strips of " + std::to_string(rows) +
                                 " MCU rows");
                    const ka::StripPlan plan =
                        RowsPerStrip(size.width, size.height, subsamp, rows);
                    // Runs through 1 to 8 threads in turn without another loop. There are three
                    // strip heights to each setting, and 3 and 8 share no factor, so within 24
                    // cases in a row each height meets each thread count.
                    ScopedWorkers workers(nCase++ % 8 + 1);
                    ka::StripStats stats;
                    EXPECT_TRUE(EncodeWithPlan(src, KA_CLR_RGBA8888, size.width, size.height,
                                               subsamp, quality, plan, &stats) == want);
                    // A single strip has nothing to join, so the flag must be false there. With
                    // more strips, false would mean that the bytes came from the one-session
                    // fallback and the match proved nothing about joining.
                    EXPECT_EQ(stats.joinedBits, plan.nStrips > 1);
                }
            }
        }
    }
}

// Every source the strip encoder reads, against TurboJPEG's own entry for it.
TEST(StripJoinTest, EverySourceFormatJoinsToTurboJpegsBytes) {
    const struct {
        int clrFormat, subsamp;
    } cases[] = {{KA_CLR_RGB888, TJSAMP_420}, {KA_CLR_BGR888, TJSAMP_422},
                 {KA_CLR_BGRA8888, TJSAMP_444}, {KA_CLR_GRAY8, TJSAMP_GRAY},
                 {KA_CLR_RGB888, TJSAMP_GRAY}, {KA_CLR_NV21, TJSAMP_420}};
    ScopedWorkers workers(3);
    for (const auto& c : cases) {
        // 31 and 203 leave the last MCU partly filled and give NV21 an odd width, while 64 fills
        // whole MCUs. The height of 77 makes 5 strips where an MCU is 16 rows high and 10 where it
        // is 8.
        for (int width : {31, 64, 203}) {
            const int height = 77;
            SCOPED_TRACE(std::to_string(c.clrFormat) + " " + std::to_string(width));
            const Bytes src = Pixels(c.clrFormat, width, height);
            const ka::StripPlan plan = RowsPerStrip(width, height, c.subsamp, 1);
            EXPECT_TRUE(EncodeWithPlan(src, c.clrFormat, width, height, c.subsamp, 88, plan) ==
                        TurboJpegEncode(src, c.clrFormat, width, height, c.subsamp, 88));
        }
    }
}

// Every way out of the library, at sizes it encodes on several threads, on
// 1 to 8 threads: tjCompress2's file (tjCompressFromYUVPlanes' for 4:2:0
// planes), no marker in it.
TEST_F(StripEncoderTest, EveryWayOutWritesTjCompress2sFileOnAnyThreadCount) {
    enum Way { kRecord, kCallerBuffer, kFile, kPlanar, kInterleaved };
    // Each size is above 1024 * 1024 pixels, so the encoder may cut it for several threads without
    // a hand-made plan. The quality and subsampling go both into the reference and into the
    // parameter, which keeps the two comparable.
    struct Case {
        const char* name;
        Way way;
        int clrFormat, width, height, encSubsamp, quality;
    } cases[] = {
        {"RGBA 4:2:0 record", kRecord, KA_CLR_RGBA8888, 1203, 1001, KA_ENC_SUBSAMP_420, 90},
        {"BGR 4:2:2 into the caller's buffer", kCallerBuffer, KA_CLR_BGR888, 1100, 1000,
         KA_ENC_SUBSAMP_422, 75},
        {"RGB 4:4:4 file", kFile, KA_CLR_RGB888, 1024, 1100, KA_ENC_SUBSAMP_444, 97},
        {"BGRA 4:4:0 record", kRecord, KA_CLR_BGRA8888, 1001, 1203, KA_ENC_SUBSAMP_440, 100},
        {"grey record", kRecord, KA_CLR_GRAY8, 1500, 777, KA_ENC_SUBSAMP_DEFAULT, 60},
        {"NV21 record", kRecord, KA_CLR_NV21, 1441, 1081, KA_ENC_SUBSAMP_DEFAULT, 85},
        {"4:2:0 planes", kPlanar, KA_CLR_NV21, 1441, 1081, KA_ENC_SUBSAMP_DEFAULT, 85},
        {"interleaved camera planes", kInterleaved, KA_CLR_NV21, 1280, 960,
         KA_ENC_SUBSAMP_DEFAULT, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes src = Pixels(c.clrFormat, c.width, c.height);
        const int subsamp = c.clrFormat == KA_CLR_GRAY8 ? TJSAMP_GRAY
                            : c.clrFormat == KA_CLR_NV21 ? TJSAMP_420
                                                         : TjSubsamp(c.encSubsamp);
        const Bytes want = TurboJpegEncode(src, c.clrFormat, c.width, c.height, subsamp, c.quality);
        ASSERT_FALSE(want.empty());
        // Confirms that the reference is free of markers, so that a match below shows the same for
        // our file.
        EXPECT_EQ(ReadMarkers(want).restartInterval, 0);
        const int param = Param(c.quality, c.encSubsamp, KA_ENC_NO_RESTART);
        // NV21 as camera planes: Y with padded rows, then U and V apart (I420)
        // or one byte apart in one buffer (NV12 order swapped: NV21's own).
        const bool planes = c.way == kPlanar || c.way == kInterleaved;
        // Each luma row gets 13 bytes of padding: a width of 1441 has a stride of 1454. The
        // padding stays zero, so an encoder that took the width for the stride would shift the
        // picture and fail the comparison.
        const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2, yStride = c.width + 13;
        Bytes y, u, v;
        const uint8_t* vu = src.data() + static_cast<size_t>(c.width) * c.height;
        if (planes) {
            y.resize(static_cast<size_t>(yStride) * c.height);
            u.resize(static_cast<size_t>(cw) * ch);
            v.resize(u.size());
            for (int r = 0; r < c.height; ++r) {
                std::copy_n(src.data() + static_cast<size_t>(r) * c.width, c.width,
                            y.data() + static_cast<size_t>(r) * yStride);
            }
            for (size_t i = 0; i < u.size(); ++i) {
                v[i] = vu[2 * i];
                u[i] = vu[2 * i + 1];
            }
        }
        for (int n = 1; n <= 8; ++n) {
            ScopedWorkers workers(n);
            Bytes jpeg;
            if (c.way == kRecord) {
                jpeg = Encode(src, c.clrFormat, c.width, c.height, param);
            } else if (c.way == kCallerBuffer) {
                int nMax = 0, nLen = 0;
                // The encoded length is not known beforehand, so the buffer gets the library's
                // upper bound first and is cut down to nLen after the encode.
                ASSERT_EQ(enc->GetMaxEncodedSize(c.clrFormat, c.width, c.height, param, &nMax), KA_OK);
                jpeg.resize(static_cast<size_t>(nMax));
                ASSERT_EQ(enc->EncodeBufferTo(src.data(), static_cast<int>(src.size()), c.clrFormat,
                                              c.width, c.height, param, jpeg.data(), nMax, &nLen),
                          KA_OK);
                jpeg.resize(static_cast<size_t>(nLen));
            } else if (c.way == kFile) {
                char dir[] = "/tmp/kastripenc-XXXXXX";
                ASSERT_NE(mkdtemp(dir), nullptr);
                const std::string path = std::string(dir) + "/out.jpg";
                ASSERT_EQ(enc->EncodeFile(src.data(), static_cast<int>(src.size()), c.clrFormat,
                                          c.width, c.height, param, path.c_str()),
                          KA_OK);
                std::ifstream f(path, std::ios::binary);
                jpeg.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
                // rmdir removes only empty directories, so the file has to go first.
                unlink(path.c_str());
                rmdir(dir);
            } else {
                // The fields are the first sample, the number of bytes that may be read, the
                // distance between rows and the distance between samples.
                const KaYuvPlane py{y.data(), static_cast<int64_t>(y.size()), yStride, 1};
                KaYuvPlane pu{u.data(), static_cast<int64_t>(u.size()), cw, 1};
                KaYuvPlane pv{v.data(), static_cast<int64_t>(v.size()), cw, 1};
                if (c.way == kInterleaved) {
                    // Both planes read the source's own chroma, V from byte 0 and U from byte 1,
                    // two bytes apart. n samples at that step span 2n - 1 bytes. For 1280x960, n
                    // is 640 * 480 = 307,200, so each plane has 614,399 bytes; U starts one later
                    // and so ends exactly at the buffer's end. A size of 2n would reach one byte
                    // past it.
                    pv = {vu, static_cast<int64_t>(2 * u.size() - 1), 2 * cw, 2};
                    pu = {vu + 1, static_cast<int64_t>(2 * u.size() - 1), 2 * cw, 2};
                }
                unsigned char* pJpeg = nullptr;
                int nLen = 0;
                ASSERT_EQ(KaEncodeYuv420Planes(&py, &pu, &pv, c.width, c.height, param, &pJpeg, &nLen),
                          KA_OK);
                // This way out hands over a buffer of its own instead of a record, so it is copied
                // and then given back with KaFreeJpeg.
                jpeg.assign(pJpeg, pJpeg + nLen);
                KaFreeJpeg(pJpeg);
            }
            EXPECT_TRUE(jpeg == want) << n << " threads: " << jpeg.size() << " bytes against "
                                      << want.size();
        }
    }
}

// The default is the one switch, whatever the way in.
TEST_F(StripEncoderTest, AnEncodeThatAsksNothingGetsTheDefault) {
    const int width = 1203, height = 1001;
    const Bytes src = Pixels(KA_CLR_RGB888, width, height);
    // Spells the library's default as explicit parameter bits: none, row intervals, or otherwise a
    // number of MCUs. A change of kDefaultRestart is followed here without touching the test.
    const int asked = ka::kDefaultRestart == ka::kRestartNone ? KA_ENC_NO_RESTART
                      : ka::kDefaultRestart == ka::kRestartRows
                          ? KA_ENC_RESTART_ROWS
                          : Every(ka::kDefaultRestart);
    ScopedWorkers workers(4);
    // A bare quality: no subsampling and no restart bits set, so the encoder has to fill in both.
    const Bytes byDefault = Encode(src, KA_CLR_RGB888, width, height, 90);
    EXPECT_TRUE(byDefault == Encode(src, KA_CLR_RGB888, width, height, 90 | asked));
    EXPECT_EQ(ReadMarkers(byDefault).restartInterval > 0, ka::kDefaultRestart != ka::kRestartNone);
}

// What we write by default splits for our own decoder all the same, at
// MCU rows its entropy pass finds, into TurboJPEG's pixels.
TEST_F(StripEncoderTest, OurDefaultFileDecodesInParallel) {
    const int width = 1280, height = 1024;
    const Bytes src = Pixels(KA_CLR_RGBA8888, width, height);
    ScopedWorkers workers(4);
    if (ka::GetWorkerCount() < 2) GTEST_SKIP() << "needs two CPUs";
    const Bytes jpeg = Encode(src, KA_CLR_RGBA8888, width, height, 90);
    if (ka::kDefaultRestart != ka::kRestartNone) GTEST_SKIP() << "the default has markers";
    // With no interval in the file, a split reported below cannot come from restart markers.
    ASSERT_EQ(ReadMarkers(jpeg).restartInterval, 0);
    IKaImgDecoder* dec = nullptr;
    ASSERT_EQ(IKaImgDecoder::Create(&dec), KA_OK);
    Bytes got(static_cast<size_t>(width) * height * 3);
    EXPECT_EQ(dec->DecodeBuffer(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_RGB888,
                                got.data()),
              KA_OK);
    IKaImgDecoder::Destroy(&dec);
    int chunks = 0, strips = 0;
    // Reports on the most recent decode, so it has to be read before another one runs through the
    // library. The decoder is already destroyed by now; the counts do not live in it.
    KaGetLastDecodeSplit(&chunks, &strips);
    EXPECT_GT(strips, 1);
    EXPECT_TRUE(got == TurboJpegDecode(jpeg));
}

// An interval asked for: TurboJPEG's file with that interval, whether strips
// start on its boundaries every MCU row or only every few.
TEST_F(StripEncoderTest, AnAskedIntervalGivesTurboJpegsFileWithIt) {
    const int width = 1203, height = 1001;  // 76 MCUs a row at 4:2:0
    const Bytes src = Pixels(KA_CLR_RGBA8888, width, height);
    // An interval begins at the start of a row each lcm(n, 76) / 76 rows: each row for 1 and 76,
    // each 5th for 5 and each 25th for 100. 155 shares no factor with 76, so that would take 155
    // rows, and the image has 63: below the top no row starts an interval.
    for (int nMcus : {1, 5, 76, 100, 155}) {
        SCOPED_TRACE(std::to_string(nMcus) + " MCUs");
        const Bytes want = TurboJpegEncode(src, KA_CLR_RGBA8888, width, height, TJSAMP_420, 90, nMcus);
        // Shows that TurboJPEG took the interval from the environment. Otherwise the reference
        // would be a plain file and the comparison would test something else.
        ASSERT_EQ(ReadMarkers(want).restartInterval, nMcus);
        for (int n : {1, 3, 8}) {
            ScopedWorkers workers(n);
            EXPECT_TRUE(Encode(src, KA_CLR_RGBA8888, width, height,
                               Param(90, KA_ENC_SUBSAMP_420, Every(nMcus))) == want)
                << n << " threads";
        }
    }
}

// ---- the markers ---------------------------------------------------------------------------

TEST_F(StripEncoderTest, RestartMarkersRunRst0ToRst7InSequenceAcrossStrips) {
    // One MCU row is 2000 * 16 = 32,000 pixels, so three are needed to reach 65,536. 1700 / 48
    // rounds up to 36 intervals, and 36 / 8 rounds up to 5 strips, the last with four intervals.
    const int width = 2000, height = 1700;  // 3 rows an interval, 36 intervals, 5 strips
    const Bytes src = Pixels(KA_CLR_RGB888, width, height);
    const ka::StripPlan plan = ka::PlanStrips(width, height, TJSAMP_420);
    ASSERT_EQ(plan.nStrips, 5);
    ScopedWorkers workers(3);
    const Markers m = ReadMarkers(Encode(src, KA_CLR_RGB888, width, height, 90 | KA_ENC_RESTART_ROWS));
    EXPECT_EQ(m.restartInterval, plan.restartInterval);
    ASSERT_EQ(static_cast<int>(m.restarts.size()), plan.nIntervals - 1);
    // There are 35 markers, the last being RST2. The strips meet at indexes 7, 15, 23 and 31, so a
    // strip that began with a wrong number would show right after one of them.
    for (size_t i = 0; i < m.restarts.size(); ++i) EXPECT_EQ(m.restarts[i], static_cast<int>(i % 8));
    EXPECT_TRUE(m.endsWithEoi);
}

TEST_F(StripEncoderTest, ProgressiveOutputHasNoRestartMarkers) {
    const Bytes src = Pixels(KA_CLR_RGB888, 640, 480);
    // The interval read is the one ahead of the first scan, as ReadMarkers ends its segment walk
    // at the first SOS.
    const Markers m = ReadMarkers(Encode(src, KA_CLR_RGB888, 640, 480, 90 | KA_ENC_PROGRESSIVE));
    EXPECT_EQ(m.restartInterval, 0);
}

// ---- our own decoder splits what we write -------------------------------------------------

// Markers asked for, every way out of the encoder, and the strip decoder
// takes every such file of camera size: the strip count it reports is the
// one asked for, its pixels those of one TurboJPEG decode of the same file.
TEST_F(StripEncoderTest, EveryBaselineJpegWeWriteDecodesInStrips) {
    // In the 4:4:0 case an MCU is 8 pixels wide, so 1001 pixels make 126 MCUs a row and 189 is one
    // and a half rows. Interval and row starts then meet each third row, which is where a strip
    // can begin at a marker.
    enum Way { kRecord, kCallerBuffer, kFile };
    struct Case {
        const char* name;
        Way way;
        int clrFormat, width, height, param;
    } cases[] = {
        {"RGBA record", kRecord, KA_CLR_RGBA8888, 1280, 1024, Param(90, KA_ENC_SUBSAMP_420)},
        {"NV21 record", kRecord, KA_CLR_NV21, 1440, 1080, 80 | KA_ENC_RESTART_ROWS},
        {"grey into the caller's buffer", kCallerBuffer, KA_CLR_GRAY8, 1203, 997,
         90 | KA_ENC_RESTART_ROWS},
        {"RGBA every 5 MCUs", kRecord, KA_CLR_RGBA8888, 1203, 1001, Param(90, KA_ENC_SUBSAMP_420, Every(5))},
        {"RGB 4:4:0 every 1.5 MCU rows", kFile, KA_CLR_RGB888, 1001, 1100,
         Param(90, KA_ENC_SUBSAMP_440, Every(189))},
        {"BGR 4:2:2 file", kFile, KA_CLR_BGR888, 1111, 1001, Param(85, KA_ENC_SUBSAMP_422)},
        {"RGB 4:4:4 file", kFile, KA_CLR_RGB888, 1024, 1100, Param(95, KA_ENC_SUBSAMP_444)},
    };
    ScopedWorkers workers(4);
    // With a single worker the decoder might not split when left to choose, and the check for at
    // least two strips below would not hold.
    if (ka::GetWorkerCount() < 2) GTEST_SKIP() << "needs two CPUs";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes src = Pixels(c.clrFormat, c.width, c.height);
        Bytes jpeg;
        if (c.way == kRecord) {
            jpeg = Encode(src, c.clrFormat, c.width, c.height, c.param);
        } else if (c.way == kCallerBuffer) {
            int nMax = 0, nLen = 0;
            ASSERT_EQ(enc->GetMaxEncodedSize(c.clrFormat, c.width, c.height, c.param, &nMax), KA_OK);
            jpeg.resize(static_cast<size_t>(nMax));
            ASSERT_EQ(enc->EncodeBufferTo(src.data(), static_cast<int>(src.size()), c.clrFormat,
                                          c.width, c.height, c.param, jpeg.data(), nMax, &nLen),
                      KA_OK);
            jpeg.resize(static_cast<size_t>(nLen));
        } else {
            char dir[] = "/tmp/kastripenc-XXXXXX";
            ASSERT_NE(mkdtemp(dir), nullptr);
            const std::string path = std::string(dir) + "/out.jpg";
            ASSERT_EQ(enc->EncodeFile(src.data(), static_cast<int>(src.size()), c.clrFormat,
                                      c.width, c.height, c.param, path.c_str()),
                      KA_OK);
            std::ifstream f(path, std::ios::binary);
            jpeg.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            unlink(path.c_str());
            rmdir(dir);
        }
        ASSERT_FALSE(jpeg.empty());
        EXPECT_GT(ReadMarkers(jpeg).restartInterval, 0);

        bool grey = false;
        const Bytes want = TurboJpegDecode(jpeg, &grey);
        ASSERT_FALSE(want.empty());
        // A grey file is compared as one byte per pixel, matching what TurboJpegDecode returned,
        // so got and want have the same size.
        const int format = grey ? KA_CLR_GRAY8 : KA_CLR_RGB888;
        const int pitch = c.width * KaBytesPerPixel(format);
        for (int nStrips : {0, 3, 4, 7}) {
            // Filled with a fixed pattern, so that rows no strip has written stand out against the
            // expected pixels instead of passing as black.
            Bytes got(want.size(), 0x5A);
            const int ran = ka::DecodeInStrips(jpeg.data(), static_cast<int>(jpeg.size()), format,
                                               got.data(), c.width, pitch, c.height, nStrips);
            // Left to itself (0), the decoder splits a file this size too.
            if (nStrips == 0) {
                EXPECT_GE(ran, 2);
            } else {
                EXPECT_EQ(ran, nStrips);
            }
            EXPECT_TRUE(got == want) << nStrips << " strips";
        }
    }
}

// Encoders and decoders used on several threads at once share the one pool:
// every call finishes, and gives the bytes and pixels it gives alone.
TEST(StripConcurrencyTest, EncodesAndDecodesOnManyObjectsAtOnce) {
    const int width = 1280, height = 1024;
    const Bytes src = Pixels(KA_CLR_RGBA8888, width, height);
    Bytes jpeg, pixels(static_cast<size_t>(width) * height * 4);
    {
        // One worker and one caller give the bytes and pixels that the threads below are measured
        // against. The block ends before the pool gets its next size.
        ScopedWorkers workers(1);
        IKaImgEncoder* pEnc = nullptr;
        IKaImgDecoder* pDec = nullptr;
        ASSERT_EQ(IKaImgEncoder::Create(&pEnc), KA_OK);
        ASSERT_EQ(IKaImgDecoder::Create(&pDec), KA_OK);
        EncodedData* data = nullptr;
        ASSERT_EQ(pEnc->EncodeBuffer(src.data(), static_cast<int>(src.size()), KA_CLR_RGBA8888,
                                     width, height, 90, &data),
                  KA_OK);
        jpeg.assign(data->pData, data->pData + data->nDataLen);
        ASSERT_EQ(pDec->DecodeBuffer(jpeg.data(), static_cast<int>(jpeg.size()), KA_CLR_RGBA8888,
                                     pixels.data()),
                  KA_OK);
        IKaImgEncoder::Destroy(&pEnc);
        IKaImgDecoder::Destroy(&pDec);
    }
    // Six callers share three workers, so there are more calls at a time than workers to serve
    // them.
    ScopedWorkers workers(3);
    // The threads only count; the results are judged after the join. A fatal assertion inside a
    // thread would leave just its lambda and not the test.
    std::atomic<int> wrongBytes{0}, wrongPixels{0}, failed{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        // Each caller has its own encoder, decoder and output buffer. What they share by
        // reference, src, jpeg and pixels, is only read while they run.
        callers.emplace_back([&] {
            IKaImgEncoder* pEnc = nullptr;
            IKaImgDecoder* pDec = nullptr;
            if (IKaImgEncoder::Create(&pEnc) != KA_OK || IKaImgDecoder::Create(&pDec) != KA_OK) {
                ++failed;
                return;
            }
            Bytes got(pixels.size());
            for (int round = 0; round < 4; ++round) {
                EncodedData* data = nullptr;
                if (pEnc->EncodeBuffer(src.data(), static_cast<int>(src.size()), KA_CLR_RGBA8888,
                                       width, height, 90, &data) != KA_OK) {
                    ++failed;
                    // Without a record there is nothing to compare or release, so this round ends
                    // here and skips its decode as well.
                    continue;
                }
                if (static_cast<size_t>(data->nDataLen) != jpeg.size() ||
                    !std::equal(jpeg.begin(), jpeg.end(), data->pData)) {
                    ++wrongBytes;
                }
                pEnc->ReleaseEncodedData(&data);
                if (pDec->DecodeBuffer(jpeg.data(), static_cast<int>(jpeg.size()),
                                       KA_CLR_RGBA8888, got.data()) != KA_OK) {
                    ++failed;
                } else if (got != pixels) {
                    ++wrongPixels;
                }
            }
            IKaImgEncoder::Destroy(&pEnc);
            IKaImgDecoder::Destroy(&pDec);
        });
    }
    // The threads use locals of this function by reference and write the counters, so they have to
    // end before the counters are read and the locals go. A call that never returned would hang
    // the test here.
    for (auto& t : callers) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrongBytes.load(), 0);
    EXPECT_EQ(wrongPixels.load(), 0);
}

// ---- size ----------------------------------------------------------------------------------

// Deterministic, so a ratio may be asserted: flat images are the worst case,
// each interval's overhead weighing most against the fewest bytes.
TEST_F(StripEncoderTest, FilesOfAMegapixelGrowByLessThanOnePercent) {
    struct Case {
        const char* name;
        int clrFormat, width, height, param, grain;
    } cases[] = {
        {"flat 4:2:0 q90", KA_CLR_RGB888, 1024, 1024, Param(90, KA_ENC_SUBSAMP_420), 0},
        {"flat 4:4:4 q50", KA_CLR_RGB888, 1024, 1024, Param(50, KA_ENC_SUBSAMP_444), 0},
        {"flat grey q100", KA_CLR_GRAY8, 1024, 1024, 100 | KA_ENC_RESTART_ROWS, 0},
        {"flat NV21 q75", KA_CLR_NV21, 1280, 800, 75 | KA_ENC_RESTART_ROWS, 0},
        {"grain 4:2:0 q90", KA_CLR_RGBA8888, 1600, 1200, 90 | KA_ENC_RESTART_ROWS, 24},
    };
    for (const Case& c : cases) {
        Bytes src = Pixels(c.clrFormat, c.width, c.height, c.grain);
        if (c.grain == 0) std::fill(src.begin(), src.end(), 255);  // white: the largest DC
        // Takes the parameter apart again the way Param put it together, subsampling from bit 8 up
        // and quality in the low byte, so that both encodes use the same settings. A case without
        // subsampling bits has 0 there and goes through TjSubsamp like the others.
        const int subsamp = c.clrFormat == KA_CLR_GRAY8 ? TJSAMP_GRAY
                            : c.clrFormat == KA_CLR_NV21 ? TJSAMP_420
                                                         : TjSubsamp((c.param >> 8) & 7);
        const double theirs = static_cast<double>(
            TurboJpegEncode(src, c.clrFormat, c.width, c.height, subsamp, c.param & 0xFF).size());
        const double ours = static_cast<double>(Encode(src, c.clrFormat, c.width, c.height, c.param).size());
        EXPECT_LE(ours / theirs, 1.01) << c.name << ": " << ours << " against " << theirs;
    }
}

// ---- memory --------------------------------------------------------------------------------

// Each worker holds a compressor with row buffers of the whole width: a low
// budget gets fewer workers, the same bytes, and a refusal only where one
// worker would not fit.
TEST_F(StripEncoderTest, WorkersCountAgainstTheBudget) {
    ScopedWorkers workers(8);
    // The limits hold for the whole process, so they are kept here and put back at the end. The
    // skip below comes before they are changed and leaves nothing to restore.
    const KaLimits saved = KaGetLimits();
    const int w = 8000, h = 2000;  // 16 strips; a worker's rows about 200 KB
    const Bytes grey = Pixels(KA_CLR_GRAY8, w, h);
    // A grey MCU row is 8000 * 8 = 64,000 pixels, just short of 65,536, so an interval takes two
    // of them, 16 pixel rows. 2000 / 16 = 125 intervals make 16 strips, enough to keep eight
    // workers busy.
    const ka::StripPlan plan = ka::PlanStrips(w, h, TJSAMP_GRAY);
    ASSERT_GE(plan.nStrips, 8);
    ka::StripStats stats;
    const Bytes all = EncodeWithPlan(grey, KA_CLR_GRAY8, w, h, TJSAMP_GRAY, 90, plan, &stats);
    const int nWorkers = ka::GetWorkerCount();  // 8, or the CPUs we may use
    if (nWorkers < 2) GTEST_SKIP() << "needs two CPUs";
    EXPECT_EQ(stats.nThreads, nWorkers);
    // Starts from the saved values, so that the memory budget is the only limit that changes.
    KaLimits limits = saved;
    limits.nMemoryBudget = kKaMinMemoryBudget;
    ASSERT_EQ(KaSetLimits(limits), KA_OK);
    const Bytes few = EncodeWithPlan(grey, KA_CLR_GRAY8, w, h, TJSAMP_GRAY, 90, plan, &stats);
    EXPECT_GE(stats.nThreads, 1);
    // Checked only with a full pool: eight workers at about 200 KB each need some 1.6 MB. On a
    // machine with two CPUs, two workers need about 400 KB and fit, so the count need not drop.
    if (nWorkers == 8) EXPECT_LT(stats.nThreads, 8);  // eight workers' rows pass 1 MB
    EXPECT_TRUE(few == all);
    // 65500 wide at 4:4:4: one worker's rows alone pass 1 MB.
    const int wide = 65500;
    const Bytes rgb = Pixels(KA_CLR_RGB888, wide, 16);
    EXPECT_TRUE(EncodeWithPlan(rgb, KA_CLR_RGB888, wide, 16, TJSAMP_444, 90,
                               ka::PlanStrips(wide, 16, TJSAMP_444))
                    .empty());
    // The null output pointer is reported even though this image would also fail on memory, so the
    // arguments are checked before the budget.
    EXPECT_EQ(enc->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888, wide, 16,
                                Param(90, KA_ENC_SUBSAMP_444), nullptr),
              KA_INVALID_PARAM);
    EncodedData* data = nullptr;
    EXPECT_EQ(enc->EncodeBuffer(rgb.data(), static_cast<int>(rgb.size()), KA_CLR_RGB888, wide, 16,
                                Param(90, KA_ENC_SUBSAMP_444), &data),
              KA_OUT_OF_MEMORY);
    KaSetLimits(saved);
}

// The encoder keeps nothing between encodes; the workers' buffers go to the
// library's cache, which stays within its bound whatever the image.
TEST_F(StripEncoderTest, TheEncoderHoldsNothingAndTheCacheStaysInItsBound) {
    ScopedWorkers workers(4);
    const Bytes small = Pixels(KA_CLR_RGB888, 640, 480);
    ASSERT_FALSE(Encode(small, KA_CLR_RGB888, 640, 480, 90).empty());
    EXPECT_EQ(ka::HeldEncoderBytes(enc), 0u);
    // Shows that the zero above is not for want of buffers: they exist, but the cache owns them
    // and not the encoder.
    EXPECT_GT(kacache::GetStats().nBytes, 0u) << "spares kept for the next encode";

    // Grain at quality 100: a JPEG of about 8 MB, over the bound.
    const int side = 2600;
    // With a grain of 255 each byte is close to uniform noise, which hardly compresses. That makes
    // a large file from only 2600 * 2600 = 6,760,000 pixels.
    const Bytes large = Pixels(KA_CLR_GRAY8, side, side, 255);
    EncodedData* data = nullptr;
    ASSERT_EQ(enc->EncodeBuffer(large.data(), static_cast<int>(large.size()), KA_CLR_GRAY8, side,
                                side, 100, &data),
              KA_OK);
    // 5 << 20 is 5,242,880 bytes. This makes sure that the image really produced a large file,
    // without which the checks on the bound would say little.
    EXPECT_GT(data->nDataLen, 5 << 20);
    EXPECT_LE(kacache::GetStats().nBytes, kacache::ByteBound());
    EXPECT_EQ(enc->ReleaseEncodedData(&data), KA_OK);
    EXPECT_EQ(ka::HeldEncoderBytes(enc), 0u);
    // Checked again after the release, because giving back the large output must not push the
    // cache over its bound either.
    EXPECT_LE(kacache::GetStats().nBytes, kacache::ByteBound());
}

}  // namespace
