// The two transformers: NV21 mirroring against a per-pixel model, every
// vector path against the scalar one; lossless JPEG transforms against the
// decoded source turned in memory and against jpegtran's bytes; orientation
// normalising on one fixture per EXIF orientation, read back with exiftool.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "CKaImgTransformer.h"
#include "CKaJPEGImgTransformer.h"
#include "ExternalTools.h"
#include "IKaJpegHead.h"
#include "JpegHeadTestUtil.h"
#include "metadata/KaExif.h"
#include "transform/KaMirrorRows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- NV21 mirror -------------------------------------------------------------------------

Bytes Pattern(size_t n) {
    // The factor 131 is odd, so any 256 neighbouring bytes with the same i >> 8 are all different,
    // and the i >> 8 term shifts the next run by one. For example v[0] is 7, v[1] is 138, v[2] is
    // 269 - 256 = 13 and v[256] is 8, so a byte taken from a wrong place shows up instead of
    // matching by chance.
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + 7 + (i >> 8));
    return v;
}

size_t FrameBytes(int w, int h) {
    return static_cast<size_t>(CKaImgTransformer::FrameSize(w, h));
}

// Pixel by pixel: Y at (x, y), and each V/U pair as one chroma sample.
Bytes ModelMirror(const Bytes& f, int w, int h, int direction) {
    // KA_MIRROR_BOTH sets both flags, so the model needs no second pass: each axis is reversed, or
    // not, on its own.
    const bool lr = direction == KA_MIRROR_LEFT_RIGHT || direction == KA_MIRROR_BOTH;
    const bool tb = direction == KA_MIRROR_TOP_BOTTOM || direction == KA_MIRROR_BOTH;
    Bytes out(f.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The loop walks the output and asks where each sample comes from, so every luma byte
            // is written exactly once. In a row of 5 mirrored left to right, x = 0 reads 4 and x =
            // 2 reads itself.
            out[y * w + x] = f[(tb ? h - 1 - y : y) * w + (lr ? w - 1 - x : x)];
        }
    }
    // Chroma sizes round up: a 3 x 3 frame has 2 x 2 pairs, 9 + 8 = 17 bytes in all. With an odd
    // width the last pair covers a single luma column, and mirroring still moves it as a full
    // pair.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t vu = static_cast<size_t>(w) * h;
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            // Reversal counts pairs, not bytes. For a 4 x 2 frame mirrored left to right, vu is 8
            // and cw is 2, so the pair for x = 0 comes from 8 + 2 * 1 = 10: bytes 10 and 11 land
            // at 8 and 9 in the same order.
            const size_t from = vu + 2 * ((tb ? ch - 1 - y : y) * cw + (lr ? cw - 1 - x : x));
            out[vu + 2 * (y * cw + x)] = f[from];      // V
            out[vu + 2 * (y * cw + x) + 1] = f[from + 1];  // U
        }
    }
    return out;
}

struct Size {
    int w, h;
};
// Odd widths and heights make the chroma planes round up, while 17, 33, 65 and 127 sit one off a
// power of two, where a row is not a whole number of vectors.
const Size kMirrorSizes[] = {{1, 1}, {2, 2}, {3, 3}, {5, 3}, {4, 7}, {17, 9},
                             {33, 5}, {64, 2}, {65, 3}, {100, 4}, {127, 1}};
constexpr int kDirections[] = {KA_MIRROR_LEFT_RIGHT, KA_MIRROR_TOP_BOTTOM, KA_MIRROR_BOTH};

TEST(MirrorTest, MatchesThePixelModelAndWritesNothingBeyondTheFrame) {
    CKaImgTransformer transformer;
    for (const Size& s : kMirrorSizes) {
        for (int direction : kDirections) {
            SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " direction " << direction);
            const size_t n = FrameBytes(s.w, s.h);
            Bytes src = Pattern(n);
            // The 32 extra bytes are a guard behind the frame. They keep the value 0xCD unless the
            // mirror stores past its end, which the second comparison below would show.
            Bytes dst(n + 32, 0xCD);
            ASSERT_EQ(transformer.MirrorYUVBuffer(src.data(), s.w, s.h,
                                                  static_cast<MirrorDirection>(direction),
                                                  dst.data()),
                      KA_OK);
            EXPECT_EQ(Bytes(dst.begin(), dst.begin() + n), ModelMirror(src, s.w, s.h, direction));
            EXPECT_EQ(Bytes(dst.begin() + n, dst.end()), Bytes(32, 0xCD));
        }
    }
}

TEST(MirrorTest, KnownTwoByTwoFrame) {
    // Y: 1 2 / 3 4, one V/U pair: 9 8.
    Bytes src = {1, 2, 3, 4, 9, 8};
    // Four luma bytes and one V/U pair make 6. The buffer is reused for all three directions, so
    // each call has to overwrite what the call before it left.
    Bytes dst(6);
    CKaImgTransformer transformer;
    // One pair has no other place to go, so 9 8 stays put in every direction; code that reversed
    // chroma byte by byte would give 8 9 here.
    transformer.MirrorYUVBuffer(src.data(), 2, 2, KA_MIRROR_LEFT_RIGHT, dst.data());
    EXPECT_EQ(dst, (Bytes{2, 1, 4, 3, 9, 8})) << "a pair moves whole, V before U";
    transformer.MirrorYUVBuffer(src.data(), 2, 2, KA_MIRROR_TOP_BOTTOM, dst.data());
    EXPECT_EQ(dst, (Bytes{3, 4, 1, 2, 9, 8}));
    transformer.MirrorYUVBuffer(src.data(), 2, 2, KA_MIRROR_BOTH, dst.data());
    EXPECT_EQ(dst, (Bytes{4, 3, 2, 1, 9, 8}));
}

TEST(MirrorTest, LeftRightThenTopBottomEqualsBoth) {
    CKaImgTransformer transformer;
    // The last size works out as 240 x 136. 33 x 17 is odd on both axes, so the order of the two
    // passes is also tried on rounded-up chroma planes.
    for (const Size& s : {Size{6, 4}, Size{33, 17}, Size{1920 / 8, 1080 / 8 + 1}}) {
        const size_t n = FrameBytes(s.w, s.h);
        // Every pass gets a destination of its own. The second one reads what the first one wrote,
        // and src stays unchanged for the direct call.
        Bytes src = Pattern(n), once(n), twice(n), both(n);
        transformer.MirrorYUVBuffer(src.data(), s.w, s.h, KA_MIRROR_LEFT_RIGHT, once.data());
        transformer.MirrorYUVBuffer(once.data(), s.w, s.h, KA_MIRROR_TOP_BOTTOM, twice.data());
        transformer.MirrorYUVBuffer(src.data(), s.w, s.h, KA_MIRROR_BOTH, both.data());
        EXPECT_EQ(twice, both) << s.w << "x" << s.h;
    }
}

TEST(MirrorTest, RefusalsWriteNothing) {
    CKaImgTransformer transformer;
    Bytes src = Pattern(FrameBytes(4, 4));
    // The direction is kept as int so that values outside the enum can stand in the table; the
    // cast happens only at the call. nullDst is a flag because the destination is created anew for
    // each case.
    struct Case {
        const char* name;
        unsigned char* src;
        int w, h, direction;
        bool nullDst;
    };
    // 65536 x 32768 is 2^31 luma bytes, one more than an int can hold even before chroma is added.
    // The source really has only 24 bytes, so this case has to be refused on its size before a
    // pixel is read.
    const Case cases[] = {
        {"direction 0", src.data(), 4, 4, 0, false},
        {"direction 4", src.data(), 4, 4, 4, false},
        {"direction -1", src.data(), 4, 4, -1, false},
        {"width 0", src.data(), 0, 4, KA_MIRROR_BOTH, false},
        {"negative height", src.data(), 4, -4, KA_MIRROR_BOTH, false},
        {"frame beyond int", src.data(), 65536, 32768, KA_MIRROR_BOTH, false},
        {"null src", nullptr, 4, 4, KA_MIRROR_BOTH, false},
        {"null dst", src.data(), 4, 4, KA_MIRROR_BOTH, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer per case, so a write in one case cannot be hidden or blamed on another.
        Bytes dst(src.size(), 0xEE);
        EXPECT_EQ(transformer.MirrorYUVBuffer(c.src, c.w, c.h,
                                              static_cast<MirrorDirection>(c.direction),
                                              c.nullDst ? nullptr : dst.data()),
                  KA_INVALID_PARAM);
        EXPECT_EQ(dst, Bytes(src.size(), 0xEE));
    }
}

// Widths around every vector length and its multiples, so each main loop,
// single step and overlapping last store is met.
TEST(MirrorTest, EveryVectorPathEqualsTheScalarOne) {
    // Counts the paths that really ran, so that a machine on which every path is skipped fails at
    // the end rather than passing with nothing compared.
    int tested = 0;
    for (kamirror::Path path : kamirror::kAllPaths) {
        // The scalar path is the reference here; it is itself tied to the pixel model only through
        // the tests above.
        if (path == kamirror::Path::kScalar) continue;
        // A path the CPU does not support must not be called, as its instructions would stop the
        // whole test program. The note in the log tells that it was left out.
        if (!kamirror::PathAvailable(path)) {
            std::printf("[   NOTE   ] %s: not supported by this CPU\n", kamirror::PathName(path));
            continue;
        }
        ++tested;
        // 140 goes past 128, which is four 32-byte vectors, and takes in every remainder on the
        // way. Height 1 has one luma and one chroma row, 2 has two luma rows over one chroma row,
        // and 5 has a middle row in luma and, with 3 chroma rows, in chroma too.
        for (int w = 1; w <= 140; ++w) {
            for (int h : {1, 2, 5}) {
                const size_t n = FrameBytes(w, h);
                const Bytes src = Pattern(n);
                for (int direction : kDirections) {
                    // Both buffers start with the same filler and are compared whole, including
                    // the 64 bytes behind the frame, so a vector store that runs over the end
                    // counts as a difference too.
                    Bytes want(n + 64, 0xAB), got(n + 64, 0xAB);
                    const auto d = static_cast<MirrorDirection>(direction);
                    kamirror::MirrorNV21(kamirror::Path::kScalar, src.data(), w, h, d, want.data());
                    kamirror::MirrorNV21(path, src.data(), w, h, d, got.data());
                    // ASSERT rather than EXPECT: one broken path would otherwise report hundreds
                    // of sizes.
                    ASSERT_EQ(got, want) << kamirror::PathName(path) << " " << w << "x" << h
                                         << " direction " << direction;
                }
            }
        }
    }
    EXPECT_GT(tested, 0) << "libyuv at least is always there";
}

TEST(MirrorTest, DefaultPathIsTheFastestTheCpuHas) {
    const kamirror::Path chosen = kamirror::DefaultPath();
    EXPECT_TRUE(kamirror::PathAvailable(chosen));
    // The libyuv path is there for comparison, so it must never be picked as the default even
    // though it can run.
    EXPECT_NE(chosen, kamirror::Path::kLibyuv);
    // The scalar path would satisfy the two checks above, so this one rules it out wherever SSSE3
    // exists. Either vector path is accepted, because the availability check has already shown
    // that the chosen one can run.
    if (kamirror::PathAvailable(kamirror::Path::kSsse3)) {
        EXPECT_TRUE(chosen == kamirror::Path::kSsse3 || chosen == kamirror::Path::kAvx2)
            << kamirror::PathName(chosen);
    }
}

// --- JPEG helpers --------------------------------------------------------------------

Bytes ReadFixture(const std::string& name) {
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns one. With a missing file the test is marked failed and goes on with empty
    // bytes.
    std::ifstream in(std::string(KA_TEST_DATA) + "/transform/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Pixels are three bytes each, rows from top to bottom without padding, so pixel (x, y) starts at
// (y * w + x) * 3.
struct Image {
    int w = 0, h = 0;
    Bytes rgb;
    bool operator==(const Image& o) const { return w == o.w && h == o.h && rgb == o.rgb; }
};

// GoogleTest uses this to print a failed comparison; the size is enough, where the pixels would
// flood the log.
std::ostream& operator<<(std::ostream& os, const Image& img) {
    return os << img.w << "x" << img.h << " image";
}

// Gives a value only when both the header and the pixels were read without an error code; callers
// check it before use or dereference it where the fixture is known to decode.
std::optional<Image> Decode(const Bytes& jpeg) {
    tjhandle tj = tjInitDecompress();
    Image img;
    int subsamp = 0, colorspace = 0;
    std::optional<Image> result;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &img.w, &img.h, &subsamp, &colorspace) ==
        0) {
        img.rgb.resize(static_cast<size_t>(img.w) * img.h * 3);
        // A pitch of 0 means rows packed at w * 3 bytes, matching the size above: 64 x 48 needs
        // 9216. TJFLAG_FASTUPSAMPLE repeats chroma samples instead of blending neighbours, and the
        // exact comparisons after a flip rest on that.
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), img.rgb.data(), img.w, 0, img.h, TJPF_RGB,
                          TJFLAG_FASTUPSAMPLE) == 0) {
            result = img;
        }
    }
    tjDestroy(tj);
    return result;
}

// An "Exif" APP1 segment before the first scan.
bool HasExifSegment(const Bytes& j) {
    // Starts behind the two SOI bytes and steps from marker to marker. It stops at 0xDA, the start
    // of scan, because 0xFF bytes after it belong to entropy-coded data and no longer begin
    // segments of this form.
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the marker, hence the step
        // of 2 + len: a segment of length 16 at offset 2 puts the next one at 20.
        const size_t len = static_cast<size_t>(j[i + 2]) << 8 | j[i + 3];
        // The test of i + 10 keeps the six-byte comparison inside the buffer. memcmp is used
        // because the signature ends in two zero bytes, which a string comparison would not look
        // at.
        if (j[i + 1] == 0xE1 && i + 10 <= j.size() && std::memcmp(&j[i + 4], "Exif\0\0", 6) == 0) {
            return true;
        }
        i += 2 + len;
    }
    return false;
}

int Subsampling(const Bytes& jpeg) {
    tjhandle tj = tjInitDecompress();
    // subsamp starts at -1, which equals none of the TJSAMP constants the tests compare with, so
    // an unread header cannot pass for a 4:2:0 or grey one.
    int w = 0, h = 0, subsamp = -1, colorspace = 0;
    tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colorspace);
    tjDestroy(tj);
    return subsamp;
}

// The operation done on decoded pixels: out(X, Y) = in(source of X, Y).
Image TurnInMemory(const Image& in, int op) {
    // These four operations exchange rows and columns, so the output of a 64 x 48 image is 48 x
    // 64; the others keep the size.
    const bool swaps = op == KA_XFORM_TRANSPOSE || op == KA_XFORM_TRANSVERSE ||
                       op == KA_XFORM_ROTATE_90 || op == KA_XFORM_ROTATE_270;
    Image out;
    out.w = swaps ? in.h : in.w;
    out.h = swaps ? in.w : in.h;
    out.rgb.resize(in.rgb.size());
    for (int Y = 0; Y < out.h; ++Y) {
        for (int X = 0; X < out.w; ++X) {
            int x = X, y = Y;
            // Each case gives the source pixel for output (X, Y). For the 90 degree turn of a 64 x
            // 48 image, output (47, 0) reads x = 0 and y = 47 - 47 = 0: the top left corner goes
            // to the top right, which is clockwise. The default leaves x and y alone, which serves
            // KA_XFORM_NONE.
            switch (op) {
                case KA_XFORM_FLIP_LEFT_RIGHT: x = in.w - 1 - X; break;
                case KA_XFORM_FLIP_TOP_BOTTOM: y = in.h - 1 - Y; break;
                case KA_XFORM_TRANSPOSE: x = Y; y = X; break;
                case KA_XFORM_TRANSVERSE: x = in.w - 1 - Y; y = in.h - 1 - X; break;
                case KA_XFORM_ROTATE_90: x = Y; y = in.h - 1 - X; break;
                case KA_XFORM_ROTATE_180: x = in.w - 1 - X; y = in.h - 1 - Y; break;
                case KA_XFORM_ROTATE_270: x = in.w - 1 - Y; y = X; break;
                default: break;
            }
            std::memcpy(&out.rgb[(static_cast<size_t>(Y) * out.w + X) * 3],
                        &in.rgb[(static_cast<size_t>(y) * in.w + x) * 3], 3);
        }
    }
    return out;
}

// Runs a command on the bytes given, as a file, and returns its standard
// output, or nothing when it fails. jpegtran exits with 2 after warnings.
std::optional<Bytes> RunOnFile(const std::string& command, const Bytes& input,
                               bool warningsAreFine = false) {
    // The tool is the first word of the command, "jpegtran" in "jpegtran -rotate 90", so a command
    // must start with the program name itself.
    if (!katest::ExpectTool(command.substr(0, command.find(' ')))) return std::nullopt;
    char path[] = "/tmp/ka-xform-XXXXXX";
    // mkstemp creates the file and writes the chosen name over the X characters, which is why path
    // is a writable array and not a pointer to a literal.
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    // A short write counts as failure, so the tool never sees a file cut off by accident and its
    // answer is not mistaken for one about the whole input.
    const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fd);
    std::optional<Bytes> out;
    if (written) {
        // The file name goes last, after the options. Standard error is thrown away so that
        // warnings do not mix with the bytes being compared.
        FILE* pipe = popen((command + " " + path + " 2>/dev/null").c_str(), "r");
        if (pipe != nullptr) {
            Bytes bytes;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) bytes.insert(bytes.end(), buf, buf + n);
            // The output has been read to its end before pclose waits; waiting first could hang on
            // a tool blocked by a full pipe. The result is a wait status, not an exit code, so a
            // code of 2 has to be taken out with the WIFEXITED and WEXITSTATUS macros.
            const int status = pclose(pipe);
            if (status == 0 || (warningsAreFine && WIFEXITED(status) && WEXITSTATUS(status) == 2)) {
                // Bytes from a failed command are dropped. A command that succeeds without
                // printing gives an empty vector, which callers can tell apart from no result at
                // all.
                out = bytes;
            }
        }
    }
    // Reached on every way out after the file was created, whether or not the tool ran.
    unlink(path);
    return out;
}

std::string JpegtranArgs(int param) {
    // The position in the table is the operation's number, so the order has to follow the KA_XFORM
    // constants from KA_XFORM_NONE to KA_XFORM_ROTATE_270. This local kOps hides the array of
    // operations declared further down.
    static const char* const kOps[] = {"",           "-flip horizontal", "-flip vertical",
                                       "-transpose", "-transverse",      "-rotate 90",
                                       "-rotate 180", "-rotate 270"};
    // The operation must be one of the eight in the table, as nothing checks the index. Flags are
    // then added in turn: a 90 degree turn with KA_XFORM_TRIM becomes "-rotate 90 -trim -copy
    // all".
    std::string args = kOps[param & KA_XFORM_OP_MASK];
    if (param & KA_XFORM_TRIM) args += " -trim";
    if (param & KA_XFORM_PERFECT) args += " -perfect";
    if (param & KA_XFORM_GRAY) args += " -grayscale";
    if (param & KA_XFORM_PROGRESSIVE) args += " -progressive";
    // One of the two is always given, because jpegtran without -copy keeps comments only, which
    // matches neither setting of the flag.
    args += (param & KA_XFORM_DROP_MARKERS) ? " -copy none" : " -copy all";
    return args;
}

// One transform; the output copied out, or nothing with the result code.
struct Outcome {
    // jpeg holds a value only when rc is KA_OK, so rc is the thing to assert before the bytes are
    // used.
    int rc;
    std::optional<Bytes> jpeg;
};

Outcome Transform(CKaJPEGImgTransformer& t, const Bytes& src, int param, int w = 0, int h = 0) {
    // Width and height default to 0, which means that the caller states no size and none is
    // checked.
    unsigned char* pDst = nullptr;
    int nDst = 0;
    const int rc = t.TransformJpegToJpeg(src.data(), w, h, static_cast<int>(src.size()), param,
                                         &pDst, &nDst);
    if (rc != KA_OK) return {rc, std::nullopt};
    // The output buffer belongs to the transformer and lasts only until its next transform or its
    // release, so the bytes are copied and an Outcome can outlive both.
    return {rc, Bytes(pDst, pDst + nDst)};
}

// The seven operations that move pixels. KA_XFORM_NONE is left out and tested separately, since
// there the result must equal the source.
constexpr int kOps[] = {KA_XFORM_FLIP_LEFT_RIGHT, KA_XFORM_FLIP_TOP_BOTTOM, KA_XFORM_TRANSPOSE,
                        KA_XFORM_TRANSVERSE,      KA_XFORM_ROTATE_90,       KA_XFORM_ROTATE_180,
                        KA_XFORM_ROTATE_270};

// --- lossless transforms ---------------------------------------------------------------

// Flips and the half turn decode to exactly the moved pixels (chroma is
// upsampled by replication, which is symmetric). Ops that transpose swap the
// IDCT's row and column passes, whose rounding then differs by a level or
// two in a few samples; a wrong move differs everywhere.
void ExpectMovedPixels(const Image& got, const Image& want, int op) {
    // The sizes must agree before the loop indexes both images by want's length. A failed ASSERT
    // leaves only this helper; the calling test runs on, marked as failed.
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    const bool transposes = op == KA_XFORM_TRANSPOSE || op == KA_XFORM_TRANSVERSE ||
                            op == KA_XFORM_ROTATE_90 || op == KA_XFORM_ROTATE_270;
    if (!transposes) {
        EXPECT_TRUE(got.rgb == want.rgb) << "flips and the half turn are exact";
        return;
    }
    // Two limits work together: no sample may be off by more than 2 levels, and fewer than one in
    // twenty may be off at all. For a 64 x 48 image that is fewer than 460 of 9216 samples.
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < want.rgb.size(); ++i) {
        const int d = std::abs(int{got.rgb[i]} - int{want.rgb[i]});
        worst = std::max(worst, d);
        differing += d != 0;
    }
    EXPECT_LE(worst, 2);
    EXPECT_LT(differing, want.rgb.size() / 20);
}

// On whole MCUs a lossless transform only moves DCT coefficients.
TEST(LosslessTest, PerfectTransformsMoveTheDecodedPixelsExactly) {
    CKaJPEGImgTransformer transformer;
    for (const char* name : {"upright_420.jpg", "upright_444.jpg", "upright_gray.jpg"}) {
        const Bytes src = ReadFixture(name);
        const std::optional<Image> before = Decode(src);
        ASSERT_TRUE(before) << name;
        for (int op : kOps) {
            SCOPED_TRACE(::testing::Message() << name << " op " << op);
            // KA_XFORM_PERFECT turns a partial MCU into an error instead of an unturned edge. 64 x
            // 48 is 4 by 3 whole MCUs even at 4:2:0, so the turn must succeed and the full picture
            // can be compared.
            const Outcome out = Transform(transformer, src, op | KA_XFORM_PERFECT);
            ASSERT_EQ(out.rc, KA_OK);
            const std::optional<Image> after = Decode(*out.jpeg);
            ASSERT_TRUE(after);
            ExpectMovedPixels(*after, TurnInMemory(*before, op), op);
        }
        // Even without a move the file is written anew, so this checks that the rewriting alone
        // leaves the decoded pixels as they were.
        const Outcome same = Transform(transformer, src, KA_XFORM_NONE);
        ASSERT_EQ(same.rc, KA_OK);
        EXPECT_EQ(*Decode(*same.jpeg), *before) << name << ": none moves nothing";
    }
}

TEST(LosslessTest, BytesEqualJpegtranWithTheSameOptions) {
    CKaJPEGImgTransformer transformer;
    // Each flag runs alone first, so that a difference points at its cause, and the last set joins
    // four that can be combined. KA_XFORM_TRIM and KA_XFORM_PERFECT are not paired, as they answer
    // the same question about partial MCUs in opposite ways.
    const int flagSets[] = {0,
                            KA_XFORM_TRIM,
                            KA_XFORM_PERFECT,
                            KA_XFORM_GRAY,
                            KA_XFORM_PROGRESSIVE,
                            KA_XFORM_DROP_MARKERS,
                            KA_XFORM_TRIM | KA_XFORM_GRAY | KA_XFORM_PROGRESSIVE | KA_XFORM_DROP_MARKERS};
    int compared = 0, refusedByBoth = 0;
    for (const char* name : {"upright_420.jpg", "odd_61x45.jpg", "canon_40d.jpg"}) {
        const Bytes src = ReadFixture(name);
        // The loop counts through the operations, so it relies on their constants being
        // consecutive.
        for (int op = KA_XFORM_NONE; op <= KA_XFORM_ROTATE_270; ++op) {
            for (int flags : flagSets) {
                const int param = op | flags;
                SCOPED_TRACE(::testing::Message() << name << " jpegtran " << JpegtranArgs(param));
                const std::optional<Bytes> want = RunOnFile("jpegtran " + JpegtranArgs(param), src);
                const Outcome got = Transform(transformer, src, param);
                // No result means that jpegtran refused the options, and the transformer must then
                // refuse as well. It is also what a tool that cannot run gives; the transformer's
                // KA_OK would then fail the expectation, so such a run does not pass unnoticed.
                if (!want) {
                    EXPECT_EQ(got.rc, KA_NOT_EXECUTE) << "jpegtran refused it";
                    ++refusedByBoth;
                    continue;
                }
                ASSERT_EQ(got.rc, KA_OK);
                // The vectors are compared inside EXPECT_TRUE so that a mismatch prints two sizes
                // and not the contents of two files.
                EXPECT_TRUE(*got.jpeg == *want) << got.jpeg->size() << " bytes against " << want->size();
                ++compared;
            }
        }
    }
    EXPECT_GT(refusedByBoth, 0) << "-perfect must refuse partial MCUs";
    // 3 files, 8 operations and 7 flag sets make 168 runs. Only the KA_XFORM_PERFECT set is
    // expected to meet refusals, 24 at the most, so well over 100 comparisons must remain.
    EXPECT_GT(compared, 100);
}

TEST(LosslessTest, TrimDropsPartialMcusAndPerfectRefusesThem) {
    CKaJPEGImgTransformer transformer;
    const Bytes src = ReadFixture("odd_61x45.jpg");  // 4:2:0: 16 x 16 MCUs
    // The numbers below depend on 16 x 16 MCUs: 61 is 3 * 16 + 13 and 45 is 2 * 16 + 13, so both
    // edges have a partial MCU. A fixture with other sampling would need other numbers.
    ASSERT_EQ(Subsampling(src), TJSAMP_420);
    const Outcome trimmed = Transform(transformer, src, KA_XFORM_ROTATE_90 | KA_XFORM_TRIM);
    ASSERT_EQ(trimmed.rc, KA_OK);
    const std::optional<Image> img = Decode(*trimmed.jpeg);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->w, 32) << "45 rows keep 32, which become columns";
    EXPECT_EQ(img->h, 61) << "the right edge turns into the bottom, which needs no trim";

    // Marker values that a successful call would not leave behind. The pointer is only compared,
    // never followed.
    unsigned char* pDst = reinterpret_cast<unsigned char*>(0x1);
    int nDst = -7;
    EXPECT_EQ(transformer.TransformJpegToJpeg(src.data(), 0, 0, static_cast<int>(src.size()),
                                              KA_XFORM_ROTATE_90 | KA_XFORM_PERFECT, &pDst, &nDst),
              KA_NOT_EXECUTE);
    EXPECT_EQ(pDst, reinterpret_cast<unsigned char*>(0x1)) << "outputs left as they were";
    EXPECT_EQ(nDst, -7);
    // A top to bottom flip only needs whole MCU rows, and 45 rows are not a multiple of 16, so one
    // partial edge is enough for a refusal.
    EXPECT_EQ(Transform(transformer, src, KA_XFORM_FLIP_TOP_BOTTOM | KA_XFORM_PERFECT).rc,
              KA_NOT_EXECUTE);
}

TEST(LosslessTest, GreyAndProgressiveAndDroppedMarkersDoWhatTheySay) {
    CKaJPEGImgTransformer transformer;
    const Bytes src = ReadFixture("canon_40d.jpg");
    const Outcome grey = Transform(transformer, src, KA_XFORM_ROTATE_180 | KA_XFORM_GRAY);
    ASSERT_EQ(grey.rc, KA_OK);
    EXPECT_EQ(Subsampling(*grey.jpeg), TJSAMP_GRAY);

    // KA_XFORM_NONE moves nothing, yet the file is coded again, so the flag can be tested by
    // itself.
    const Outcome progressive = Transform(transformer, src, KA_XFORM_NONE | KA_XFORM_PROGRESSIVE);
    ASSERT_EQ(progressive.rc, KA_OK);
    const Bytes& p = *progressive.jpeg;
    bool sof2 = false;
    for (size_t i = 2; i + 1 < p.size(); ++i) {
        if (p[i] == 0xFF && p[i + 1] == 0xC2) sof2 = true;
    }
    EXPECT_TRUE(sof2) << "a progressive frame header";
    // Progressive coding spreads the same coefficients over several scans without changing them,
    // so the decoded pixels must be identical and not merely close.
    EXPECT_EQ(*Decode(p), *Decode(src));

    // The same flip with and without the flag: the first shows that EXIF is there to be lost, so
    // its absence below is the flag's doing.
    EXPECT_TRUE(HasExifSegment(*Transform(transformer, src, KA_XFORM_FLIP_LEFT_RIGHT).jpeg));
    const Outcome bare = Transform(transformer, src, KA_XFORM_FLIP_LEFT_RIGHT | KA_XFORM_DROP_MARKERS);
    ASSERT_EQ(bare.rc, KA_OK);
    EXPECT_FALSE(HasExifSegment(*bare.jpeg));
    EXPECT_LT(bare.jpeg->size(), src.size());
}

TEST(LosslessTest, SizesWhenGivenMustBeTheJpegsOwn) {
    CKaJPEGImgTransformer transformer;
    const Bytes src = ReadFixture("upright_420.jpg");  // 64 x 48
    struct Case {
        int w, h, rc;
    };
    // A 0 leaves that side unchecked, also when only one of the two is 0, while a negative value
    // is an error and not another way to say unknown. 48 x 64 is the size after the turn and is
    // refused: the sizes describe the source.
    const Case cases[] = {{0, 0, KA_OK},  {64, 48, KA_OK},          {64, 0, KA_OK},
                          {0, 48, KA_OK}, {48, 64, KA_INVALID_PARAM}, {63, 48, KA_INVALID_PARAM},
                          {64, 49, KA_INVALID_PARAM}, {-64, 48, KA_INVALID_PARAM}};
    for (const Case& c : cases) {
        unsigned char* pDst = nullptr;
        int nDst = 0;
        EXPECT_EQ(transformer.TransformJpegToJpeg(src.data(), c.w, c.h, static_cast<int>(src.size()),
                                                  KA_XFORM_ROTATE_90, &pDst, &nDst),
                  c.rc)
            << c.w << "x" << c.h;
        // Checked in both directions: success has to give a buffer, and failure must not.
        EXPECT_EQ(pDst != nullptr, c.rc == KA_OK) << "nothing produced on failure";
        EXPECT_EQ(nDst > 0, c.rc == KA_OK);
    }
}

TEST(LosslessTest, BadArgumentsAndDataAreRefusedWithOutputsUntouched) {
    CKaJPEGImgTransformer transformer;
    const Bytes jpeg = ReadFixture("upright_420.jpg");
    const Bytes notJpeg(200, 0x42);
    // 20 bytes are too few for even one quantization table, so the data begins like a JPEG but its
    // header never gets as far as an image.
    Bytes truncatedHeader(jpeg.begin(), jpeg.begin() + 20);
    const int n = static_cast<int>(jpeg.size());
    struct Case {
        const char* name;
        const unsigned char* src;
        int inSize, param, rc;
        bool nullOutputs;
    };
    // Argument errors give KA_INVALID_PARAM and unreadable data gives KA_INVALID_FILE. Each row
    // has just one thing wrong, so that its code can come from that alone.
    const Case cases[] = {
        {"null source", nullptr, n, KA_XFORM_ROTATE_90, KA_INVALID_PARAM, false},
        {"inSize 0", jpeg.data(), 0, KA_XFORM_ROTATE_90, KA_INVALID_PARAM, false},
        {"negative inSize", jpeg.data(), -1, KA_XFORM_ROTATE_90, KA_INVALID_PARAM, false},
        {"null outputs", jpeg.data(), n, KA_XFORM_ROTATE_90, KA_INVALID_PARAM, true},
        {"operation 9", jpeg.data(), n, 9, KA_INVALID_PARAM, false},
        {"operation 15", jpeg.data(), n, 15, KA_INVALID_PARAM, false},
        {"unknown flag", jpeg.data(), n, KA_XFORM_ROTATE_90 | (1 << 13), KA_INVALID_PARAM, false},
        {"flag in the gap", jpeg.data(), n, KA_XFORM_ROTATE_90 | (1 << 4), KA_INVALID_PARAM, false},
        {"not a JPEG", notJpeg.data(), 200, KA_XFORM_ROTATE_90, KA_INVALID_FILE, false},
        {"header cut short", truncatedHeader.data(), 20, KA_XFORM_NONE, KA_INVALID_FILE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for every case, so an output touched by one row cannot carry over into the
        // next. Where null outputs are passed, these two variables simply stay out of the call.
        unsigned char* pDst = reinterpret_cast<unsigned char*>(0x10);
        int nDst = 99;
        EXPECT_EQ(transformer.TransformJpegToJpeg(c.src, 0, 0, c.inSize, c.param,
                                                  c.nullOutputs ? nullptr : &pDst,
                                                  c.nullOutputs ? nullptr : &nDst),
                  c.rc);
        EXPECT_EQ(pDst, reinterpret_cast<unsigned char*>(0x10));
        EXPECT_EQ(nDst, 99);
    }
}

TEST(LosslessTest, DamagedEntropyDataStillTransformsAsJpegtranDoes) {
    CKaJPEGImgTransformer transformer;
    const Bytes whole = ReadFixture("upright_444.jpg");
    // Two thirds of the file leave the headers whole and cut into the scan data. The
    // multiplication is done before the division, on the size alone, and only then added to the
    // iterator.
    const Bytes cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
    // The last argument accepts exit code 2, which is what jpegtran returns here: it warns about
    // the early end, fills in the rest and still writes a file.
    const std::optional<Bytes> want = RunOnFile("jpegtran -rotate 90 -copy all", cut, true);
    ASSERT_TRUE(want) << "jpegtran only warns";
    const Outcome got = Transform(transformer, cut, KA_XFORM_ROTATE_90);
    ASSERT_EQ(got.rc, KA_OK);
    EXPECT_TRUE(*got.jpeg == *want);
}

TEST(LosslessTest, OutputStaysUntilTheNextTransformAndCanBeReleasedEarly) {
    CKaJPEGImgTransformer transformer;
    const Bytes src = ReadFixture("upright_420.jpg");
    unsigned char* pFirst = nullptr;
    int nFirst = 0;
    ASSERT_EQ(transformer.TransformJpegToJpeg(src.data(), 0, 0, static_cast<int>(src.size()),
                                              KA_XFORM_ROTATE_90, &pFirst, &nFirst),
              KA_OK);
    // A copy for the later checks. The buffer behind pFirst is the transformer's own and is
    // replaced by its next transform.
    const Bytes first(pFirst, pFirst + nFirst);
    // Other transformers do not disturb it.
    {
        // The inner scope also destroys the second transformer, so the check after it covers the
        // release of its output as well as its work.
        CKaJPEGImgTransformer other;
        ASSERT_EQ(Transform(other, src, KA_XFORM_ROTATE_180).rc, KA_OK);
    }
    EXPECT_EQ(Bytes(pFirst, pFirst + nFirst), first);

    // From this call on pFirst may no longer be read; only the copy in first is used below.
    const Outcome second = Transform(transformer, src, KA_XFORM_ROTATE_270);
    ASSERT_EQ(second.rc, KA_OK);
    EXPECT_NE(*second.jpeg, first);

    // Releasing ends the life of the output, not of the transformer, which the third transform
    // shows by working as before.
    transformer.ReleaseOutput();
    transformer.ReleaseOutput();  // twice is harmless
    const Outcome third = Transform(transformer, src, KA_XFORM_ROTATE_90);
    ASSERT_EQ(third.rc, KA_OK);
    EXPECT_EQ(*third.jpeg, first) << "the same input gives the same bytes";
}

// --- orientation normalising ------------------------------------------------------------

struct ExifSummary {
    // The values are kept as the text exiftool prints, with "-" for a tag that is absent.
    // thumbnail has no value when the file has none.
    std::string orientation, width, height, model;
    std::optional<Bytes> thumbnail;
};

std::optional<ExifSummary> ReadExif(const Bytes& jpeg) {
    // -n prints Orientation as a number, -s3 prints values without names, and -f prints "-" for a
    // missing tag. So there is one line for each tag in the order asked, and the getline calls
    // below must keep that order.
    const std::optional<Bytes> tags = RunOnFile(
        "exiftool -n -s3 -f -Orientation -ExifImageWidth -ExifImageHeight -Model", jpeg);
    if (!tags) return std::nullopt;
    std::istringstream lines(std::string(tags->begin(), tags->end()));
    ExifSummary s;
    std::getline(lines, s.orientation);
    std::getline(lines, s.width);
    std::getline(lines, s.height);
    std::getline(lines, s.model);
    // The thumbnail takes a run of its own, because -b writes raw bytes that cannot share the
    // line-based output above. Empty output means no thumbnail and is turned into no value.
    s.thumbnail = RunOnFile("exiftool -b -ThumbnailImage", jpeg);
    if (s.thumbnail && s.thumbnail->empty()) s.thumbnail.reset();
    return s;
}

// What Orientation N asks for, as an operation.
constexpr int kUpright[] = {0, KA_XFORM_NONE, KA_XFORM_FLIP_LEFT_RIGHT, KA_XFORM_ROTATE_180,
                            KA_XFORM_FLIP_TOP_BOTTOM, KA_XFORM_TRANSPOSE, KA_XFORM_ROTATE_90,
                            KA_XFORM_TRANSVERSE, KA_XFORM_ROTATE_270};

TEST(NormalizeTest, EachOrientationComesOutUprightTaggedOneWithItsThumbnailTurned) {
    CKaJPEGImgTransformer transformer;
    const std::optional<Image> upright = Decode(ReadFixture("upright_420.jpg"));
    ASSERT_TRUE(upright);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(::testing::Message() << "orientation_" << n << ".jpg");
        const Bytes src = ReadFixture("orientation_" + std::to_string(n) + ".jpg");
        const Outcome out = Transform(transformer, src, KA_XFORM_NORMALIZE_ORIENTATION);
        ASSERT_EQ(out.rc, KA_OK);
        // Compared exactly, also for the orientations that transpose: the turned file is expected
        // to hold the upright file's own coefficients, so both decode through the same steps and
        // need no tolerance.
        EXPECT_EQ(*Decode(*out.jpeg), *upright);

        const std::optional<ExifSummary> before = ReadExif(src), after = ReadExif(*out.jpeg);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->orientation, "1");
        // The upright size is expected for all eight, so the size tags have to follow the turn and
        // not the stored file.
        EXPECT_EQ(after->width, "64");
        EXPECT_EQ(after->height, "48");
        ASSERT_TRUE(before->thumbnail && after->thumbnail);
        const std::optional<Image> thumbBefore = Decode(*before->thumbnail);
        const std::optional<Image> thumbAfter = Decode(*after->thumbnail);
        ASSERT_TRUE(thumbBefore && thumbAfter);
        // The thumbnail has to take the same turn as the main image, which is why its earlier
        // pixels are turned in memory by the operation that orientation n asks for.
        ExpectMovedPixels(*thumbAfter, TurnInMemory(*thumbBefore, kUpright[n]), kUpright[n]);
        // Nothing turns under Orientation 1, so the thumbnail must come back byte for byte and not
        // just look the same.
        if (n == 1) {
            EXPECT_EQ(*after->thumbnail, *before->thumbnail);
        }
    }
}

TEST(NormalizeTest, RealCameraFileKeepsItsEntriesAndGetsItsTrimmedSize) {
    CKaJPEGImgTransformer transformer;
    const Bytes src = ReadFixture("canon_40d_orientation_6.jpg");  // 100 x 68, partial MCUs
    const Outcome out = Transform(transformer, src, KA_XFORM_NORMALIZE_ORIENTATION | KA_XFORM_TRIM);
    ASSERT_EQ(out.rc, KA_OK);
    const std::optional<Image> img = Decode(*out.jpeg);
    ASSERT_TRUE(img);
    // Orientation 6 asks for a 90 degree turn. Doing it by name, with the same trimming, gives the
    // expected pixels without working out the trimmed size by hand.
    const Outcome plain = Transform(transformer, src, KA_XFORM_ROTATE_90 | KA_XFORM_TRIM);
    ASSERT_EQ(plain.rc, KA_OK);
    EXPECT_EQ(*img, *Decode(*plain.jpeg)) << "the pixels of a plain rotation";

    const std::optional<ExifSummary> before = ReadExif(src), after = ReadExif(*out.jpeg);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->orientation, "1");
    // Compared with the decoded size and not with a constant: trimming makes the picture smaller
    // than a plain swap of 100 x 68, and the tags must tell the size that is left.
    EXPECT_EQ(after->width, std::to_string(img->w));
    EXPECT_EQ(after->height, std::to_string(img->h));
    EXPECT_EQ(after->model, before->model);
    EXPECT_EQ(after->model, "Canon EOS 40D");
    ASSERT_TRUE(before->thumbnail && after->thumbnail);
    const std::optional<Image> thumbBefore = Decode(*before->thumbnail);
    const std::optional<Image> thumbAfter = Decode(*after->thumbnail);
    ASSERT_TRUE(thumbBefore && thumbAfter);
    // Turned a quarter, whole: nothing trimmed off the thumbnail.
    EXPECT_EQ(thumbAfter->h, thumbBefore->w);
    EXPECT_EQ(thumbAfter->w, thumbBefore->h);
}

TEST(NormalizeTest, WithoutExifOrWithMarkersDroppedOnlyThePixelsCount) {
    CKaJPEGImgTransformer transformer;
    const Bytes plain = ReadFixture("upright_420.jpg");  // no EXIF at all
    // Without an Orientation there is nothing to turn, and the missing tag is not an error.
    const Outcome same = Transform(transformer, plain, KA_XFORM_NORMALIZE_ORIENTATION);
    ASSERT_EQ(same.rc, KA_OK);
    EXPECT_EQ(*Decode(*same.jpeg), *Decode(plain));

    // The orientation has to be read before the markers go: the turn is still made although the
    // output no longer carries the tag that asked for it.
    const Outcome bare = Transform(transformer, ReadFixture("orientation_8.jpg"),
                                   KA_XFORM_NORMALIZE_ORIENTATION | KA_XFORM_DROP_MARKERS);
    ASSERT_EQ(bare.rc, KA_OK);
    EXPECT_EQ(*Decode(*bare.jpeg), *Decode(plain));
    const std::optional<ExifSummary> exif = ReadExif(*bare.jpeg);
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->orientation, "-") << "no EXIF left to say otherwise";
    EXPECT_FALSE(exif->thumbnail);
}

TEST(NormalizeTest, PerfectRefusesWhatCannotTurnWhole) {
    CKaJPEGImgTransformer transformer;
    const Bytes src = ReadFixture("canon_40d_orientation_6.jpg");
    // The turn asked for by the tag is held to the same rule as one asked for by name: with
    // KA_XFORM_PERFECT partial MCUs are refused.
    EXPECT_EQ(Transform(transformer, src, KA_XFORM_NORMALIZE_ORIENTATION | KA_XFORM_PERFECT).rc,
              KA_NOT_EXECUTE);
    EXPECT_EQ(Transform(transformer, src, KA_XFORM_NORMALIZE_ORIENTATION, 68, 100).rc,
              KA_INVALID_PARAM) << "sizes are the stored JPEG's, before turning";
    EXPECT_EQ(Transform(transformer, src, KA_XFORM_NORMALIZE_ORIENTATION | KA_XFORM_TRIM, 100, 68).rc,
              KA_OK);
}

// --- every tag and thumbnail in step --------------------------------------------------

// One "Exif" APP1 as the normaliser left it: both Orientation tags (0 when
// absent) and its thumbnail.
struct ExifBlockSummary {
    // -1 in ifd0 marks a block that could not be parsed, which no expected value of these tests
    // equals.
    int ifd0 = 0, ifd1 = 0;
    Bytes thumbnail;
};

std::vector<ExifBlockSummary> ExifBlocks(const Bytes& jpeg) {
    std::vector<ExifBlockSummary> out;
    for (const katest::Segment& seg : katest::SplitJpeg(jpeg).segments) {
        if (!katest::IsExifSegment(seg)) continue;
        // The TIFF data starts 10 bytes in, after the marker (2), the length (2) and the signature
        // (6). Offsets in it count from that point, so it is cut out before parsing.
        const Bytes tiff(seg.bytes.begin() + 10, seg.bytes.end());
        kaexif::TiffLayout L;
        ExifBlockSummary b;
        if (kaexif::ParseTiff(tiff.data(), static_cast<uint32_t>(tiff.size()), &L)) {
            // Position 0 stands for an absent tag; a real one cannot be there, since the TIFF
            // header takes the first bytes.
            b.ifd0 = L.orientationPos != 0 ? L.orientation : 0;
            b.ifd1 = L.thumbOrientationPos != 0 ? L.thumbOrientation : 0;
            if (L.hasThumb) {
                // The thumbnail offset is relative to the start of the TIFF data, not of the JPEG,
                // and so indexes tiff directly.
                b.thumbnail.assign(tiff.begin() + L.thumbOffset,
                                   tiff.begin() + L.thumbOffset + L.thumbLength);
            }
        } else {
            b.ifd0 = -1;
        }
        out.push_back(b);
    }
    return out;
}

// jpeg with its segments rebuilt: each segment through edit, which may add
// segments behind it.
template <typename Edit>
Bytes Resegmented(const Bytes& jpeg, Edit edit) {
    const katest::Split split = katest::SplitJpeg(jpeg);
    EXPECT_TRUE(split.ok);
    // The SOI marker is written by hand, as it is not one of the segments; the scan is then added
    // unchanged behind them.
    Bytes out = {0xFF, 0xD8};
    for (const katest::Segment& seg : split.segments) {
        // edit returns complete segments, marker and length included, and they are written in the
        // order returned. To keep a segment it has to return that segment's own bytes.
        for (const Bytes& b : edit(seg)) out.insert(out.end(), b.begin(), b.end());
    }
    out.insert(out.end(), split.scan.begin(), split.scan.end());
    return out;
}

Bytes App1(const std::string& name, const std::string& body) {
    // The length counts itself, the name, the zero byte after it and the body, but not the marker.
    // A name of 28 characters and a body of 300 give 2 + 28 + 1 + 300 = 331, stored as 0x01 0x4B.
    // Two bytes hold at most 65535, which the packets used here stay below.
    const size_t len = 2 + name.size() + 1 + body.size();
    Bytes b = {0xFF, 0xE1, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

std::string XmpPacket(const std::string& description) {
    // The wrapper declares only the x and rdf prefixes. The description must therefore be complete
    // rdf:Description markup and declare any other prefix it uses, which lets the cases below
    // choose the prefix.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           description + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The file's EXIF block replaced by a synthetic one whose IFD1 carries an
// Orientation of its own, as some writers leave it, and the file's thumbnail.
Bytes WithIfd1Orientation(const Bytes& jpeg, int orientation) {
    // The fixture must have exactly one EXIF block, since its thumbnail is taken over into the new
    // one.
    const std::vector<ExifBlockSummary> blocks = ExifBlocks(jpeg);
    EXPECT_EQ(blocks.size(), 1u);
    katest::TiffPlan plan = katest::SyntheticPlan(false, blocks.at(0).thumbnail, orientation);
    const katest::Values v(false);
    std::vector<katest::Entry>& ifd1 = plan.ifds[katest::kIfd1].entries;
    // 0x0112 is the Orientation tag. TIFF wants the entries of an IFD in ascending order of tag,
    // so it goes in as the second entry and is not appended.
    ifd1.insert(ifd1.begin() + 1, v.ShortE(0x0112, static_cast<uint16_t>(orientation)));
    const Bytes tiff = katest::BuildTiff(plan).tiff;
    return Resegmented(jpeg, [&](const katest::Segment& seg) {
        if (!katest::IsExifSegment(seg)) return std::vector<Bytes>{seg.bytes};
        // The two zero bytes after the marker hold the place of the length, which is known only
        // once the TIFF data is in. It is filled in as the size less the two marker bytes.
        Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), tiff.begin(), tiff.end());
        app1[2] = static_cast<uint8_t>((app1.size() - 2) >> 8);
        app1[3] = static_cast<uint8_t>(app1.size() - 2);
        return std::vector<Bytes>{app1};
    });
}

TEST(NormalizeTest, EveryOrientationTagAndTheXmpPacketSayOneAfterwards) {
    CKaJPEGImgTransformer transformer;
    const std::optional<Image> upright = Decode(ReadFixture("upright_420.jpg"));
    ASSERT_TRUE(upright);
    const Bytes one = ReadFixture("orientation_1.jpg"), three = ReadFixture("orientation_3.jpg"),
                six = ReadFixture("orientation_6.jpg");
    // The whole segment is kept, marker and length included, so it can be put into another file as
    // it is.
    Bytes exifOfThree;
    for (const katest::Segment& seg : katest::SplitJpeg(three).segments) {
        if (katest::IsExifSegment(seg)) exifOfThree = seg.bytes;
    }
    // Adds the XMP packet directly behind the EXIF segment and leaves everything else in place.
    auto withXmp = [](const Bytes& jpeg, const std::string& description) {
        return Resegmented(jpeg, [&](const katest::Segment& seg) {
            std::vector<Bytes> out = {seg.bytes};
            if (katest::IsExifSegment(seg)) {
                out.push_back(App1("http://ns.adobe.com/xap/1.0/", XmpPacket(description)));
            }
            return out;
        });
    };
    // orientation is what the first EXIF block says and so what the pixels need; it selects the
    // expected turn even when a later block or the XMP says something else.
    struct Case {
        const char* name;
        int orientation;
        Bytes src;
        bool xmp;
    };
    const Case cases[] = {
        {"a second EXIF APP1, as some writers leave it", 3,
         Resegmented(three,
                     [](const katest::Segment& seg) {
                         // The second block is an exact copy, so both say 3. The picture must
                         // still be turned once, not once per block.
                         std::vector<Bytes> out = {seg.bytes};
                         if (katest::IsExifSegment(seg)) out.push_back(seg.bytes);
                         return out;
                     }),
         false},
        // The first EXIF block says what the pixels need; upright pixels stay
        // and only the tags that say otherwise change.
        {"upright, a later EXIF APP1 saying 3", 1,
         Resegmented(one,
                     [&](const katest::Segment& seg) {
                         std::vector<Bytes> out = {seg.bytes};
                         if (katest::IsExifSegment(seg)) out.push_back(exifOfThree);
                         return out;
                     }),
         false},
        {"upright, XMP saying 6", 1,
         withXmp(one, "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                      "tiff:Orientation='6' tiff:Make=\"KaCam\"/>"),
         true},
        {"IFD1 with an Orientation of its own", 6, WithIfd1Orientation(six, 6), false},
        {"XMP attribute", 6,
         withXmp(six, "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                      "tiff:Orientation=\"6\" tiff:Make=\"KaCam\"/>"),
         true},
        {"XMP element under another prefix", 3,
         withXmp(three, "<rdf:Description rdf:about=\"\" xmlns:t=\"http://ns.adobe.com/tiff/1.0/\">"
                        "<t:Orientation> 3 </t:Orientation><t:Make>KaCam</t:Make>"
                        "</rdf:Description>"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ExifBlockSummary> before = ExifBlocks(c.src);
        const Outcome out = Transform(transformer, c.src, KA_XFORM_NORMALIZE_ORIENTATION);
        ASSERT_EQ(out.rc, KA_OK);
        EXPECT_EQ(*Decode(*out.jpeg), *upright);

        const std::vector<ExifBlockSummary> after = ExifBlocks(*out.jpeg);
        // No block may be dropped or merged, and the loop below relies on equal counts to pair
        // them up.
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "EXIF block " << i);
            EXPECT_EQ(after[i].ifd0, 1);
            // An Orientation in IFD1 is set to 1 where there was one and must not be added where
            // there was none.
            EXPECT_EQ(after[i].ifd1, before[i].ifd1 != 0 ? 1 : 0);
            const std::optional<Image> thumbBefore = Decode(before[i].thumbnail);
            const std::optional<Image> thumbAfter = Decode(after[i].thumbnail);
            ASSERT_TRUE(thumbBefore && thumbAfter);
            // One operation for every block, whatever its own tag said. In the case with a later
            // block saying 3, the first says 1, so that later thumbnail must stay as it is while
            // its tag changes from 3 to 1.
            const int op = kUpright[c.orientation];
            ExpectMovedPixels(*thumbAfter, TurnInMemory(*thumbBefore, op), op);
        }
        if (c.xmp) {
            const std::optional<Bytes> tiffXmp = RunOnFile(
                "exiftool -n -s3 -f -XMP-tiff:Orientation -XMP-tiff:Make -Warning", *out.jpeg);
            ASSERT_TRUE(tiffXmp);
            // The three lines are Orientation, Make and Warning. The "-" in the last one is what
            // -f prints for a missing value, so it means that exiftool had no complaint.
            EXPECT_EQ(std::string(tiffXmp->begin(), tiffXmp->end()), "1\nKaCam\n-\n")
                << "the packet still parses, its other properties kept";
        }
    }
}

// A smooth scene with some edges, so that a re-encoding stays close.
Bytes MakeThumbnail(int w, int h, int subsamp) {
    const bool gray = subsamp == TJSAMP_GRAY;
    const int n = gray ? 1 : 3;
    Bytes px(static_cast<size_t>(w) * h * n);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The block fills a third of the width and half of the height in one corner, so no
            // flip or turn maps the scene onto itself. Its channels are 230, 170 and 110.
            const bool block = x < w / 3 && y < h / 2;  // top left: tells the turns apart
            for (int c = 0; c < n; ++c) {
                const int v = block ? 230 - 60 * c : 40 + (x * 150 / w) + c * (y * 60 / h);
                px[(static_cast<size_t>(y) * w + x) * n + c] = static_cast<uint8_t>(v);
            }
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes out;
    // With a null pointer and size 0 TurboJPEG allocates the output itself, so it has to be given
    // back with tjFree once copied. If compression fails, the function returns empty bytes, which
    // the caller tests for.
    if (tjCompress2(tj, px.data(), w, 0, h, gray ? TJPF_GRAY : TJPF_RGB, &jpeg, &size, subsamp, 92,
                    0) == 0) {
        out.assign(jpeg, jpeg + size);
    }
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// src with its EXIF thumbnail replaced.
Bytes WithThumbnail(const Bytes& src, const Bytes& thumb) {
    // The whole file is read, not just its head, because a complete JPEG is generated from this
    // object afterwards.
    CKaJpegHeadMem head(src.data(), static_cast<int>(src.size()), IKaJpegHead::READ_WHOLE_FILE);
    KaExifBlock* exif = nullptr;
    EXPECT_EQ(head.GetExif(&exif), KA_OK);
    // The replacement is made through the EXIF block that belongs to head, and the block is
    // released before the file is generated from head.
    EXPECT_EQ(head.ReplaceExifThumbnail(exif, thumb.data(), static_cast<int>(thumb.size())), KA_OK);
    head.ReleaseExif(&exif);
    return katest::Generate(head);
}

// Close to want as one more JPEG round trip leaves it: sharp chroma edges
// may land in other subsampled blocks, so a few pixels stray further.
void ExpectCloseTo(const Image& got, const Image& want) {
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    int64_t total = 0;
    size_t far = 0;
    for (size_t i = 0; i < want.rgb.size(); ++i) {
        const int d = std::abs(int{got.rgb[i]} - int{want.rgb[i]});
        // The mean difference may be at most 3 levels, and at most one sample in a hundred may be
        // off by more than 40. For a 160 x 120 thumbnail, 57600 samples, that is a total of 172800
        // and 576 strays. A wrong turn moves the block and its edges and breaks the limits.
        total += d;
        far += d > 40;
    }
    EXPECT_LE(static_cast<double>(total) / static_cast<double>(want.rgb.size()), 3.0);
    EXPECT_LE(far, want.rgb.size() / 100);
}

TEST(NormalizeTest, ThumbnailsTurnWholeWhateverTheirSize) {
    CKaJPEGImgTransformer transformer;
    struct Thumb {
        const char* name;
        int w, h, subsamp;
    };
    // The sizes mix whole and partial MCUs over several samplings. In the first, 120 rows are 7 *
    // 16 + 8, so a lossless turn alone could not take the last 8 along.
    const Thumb thumbs[] = {
        {"160x120 4:2:0, the usual size, half an MCU row short", 160, 120, TJSAMP_420},
        {"75x53 4:4:4", 75, 53, TJSAMP_444},
        {"61x45 grey", 61, 45, TJSAMP_GRAY},
        {"90x66 4:2:2", 90, 66, TJSAMP_422},
        {"64x48 4:2:0, whole MCUs", 64, 48, TJSAMP_420},
    };
    for (const Thumb& t : thumbs) {
        const Bytes thumb = MakeThumbnail(t.w, t.h, t.subsamp);
        ASSERT_FALSE(thumb.empty());
        const std::optional<Image> thumbBefore = Decode(thumb);
        ASSERT_TRUE(thumbBefore);
        // Starts at 2, because Orientation 1 asks for no turn.
        for (int n = 2; n <= 8; ++n) {
            SCOPED_TRACE(::testing::Message() << t.name << ", orientation " << n);
            const Bytes src = WithThumbnail(ReadFixture("orientation_" + std::to_string(n) + ".jpg"),
                                            thumb);
            const Outcome out = Transform(transformer, src, KA_XFORM_NORMALIZE_ORIENTATION);
            ASSERT_EQ(out.rc, KA_OK);
            const std::vector<ExifBlockSummary> blocks = ExifBlocks(*out.jpeg);
            ASSERT_EQ(blocks.size(), 1u);
            const std::optional<Image> thumbAfter = Decode(blocks[0].thumbnail);
            ASSERT_TRUE(thumbAfter) << "the thumbnail is kept";
            // The expected size is the full one turned. 160 x 120 under Orientation 6 must come
            // out as 120 x 160; trimming to whole MCUs would leave 112 x 160 and fail the size
            // checks.
            const Image want = TurnInMemory(*thumbBefore, kUpright[n]);
            EXPECT_EQ(thumbAfter->w, want.w);
            EXPECT_EQ(thumbAfter->h, want.h);
            ExpectCloseTo(*thumbAfter, want);
        }
    }
}

TEST(NormalizeTest, AThumbnailNearTheSegmentLimitIsTurnedWithinIt) {
    // Noise at full quality nearly fills the 64 KB segment; it cannot turn
    // losslessly whole, and is encoded anew at a quality that fits.
    const int w = 141, h = 99;
    // 141 is 17 * 8 + 5 and 99 is 12 * 8 + 3, so at 4:4:4 both edges have partial 8 x 8 blocks.
    Bytes px(static_cast<size_t>(w) * h * 3);
    uint32_t r = 12345;
    for (uint8_t& b : px) {
        // A fixed start value gives the same noise on every run. The unsigned product wraps by
        // definition, and the top byte is taken because the low bits of such a generator repeat
        // after short periods.
        r = r * 1103515245u + 12345u;
        b = static_cast<uint8_t>(r >> 24);
    }
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(tj, px.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_444, 100, 0), 0);
    const Bytes thumb(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    // Makes sure that the test is about what it says: the 41877 bytes of noise grow when
    // compressed, and a smaller result would leave the limit untested.
    ASSERT_GT(thumb.size(), 55000u);
    const Bytes src = WithThumbnail(ReadFixture("orientation_6.jpg"), thumb);
    // Shows that the large thumbnail went in whole before the transform is judged by it.
    ASSERT_EQ(ExifBlocks(src).at(0).thumbnail, thumb);

    CKaJPEGImgTransformer transformer;
    const Outcome out = Transform(transformer, src, KA_XFORM_NORMALIZE_ORIENTATION);
    ASSERT_EQ(out.rc, KA_OK);
    const std::vector<ExifBlockSummary> blocks = ExifBlocks(*out.jpeg);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].ifd0, 1);
    const std::optional<Image> turned = Decode(blocks[0].thumbnail);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->w, h);
    EXPECT_EQ(turned->h, w);
    const std::optional<ExifSummary> exif = ReadExif(*out.jpeg);
    ASSERT_TRUE(exif);
    EXPECT_EQ(exif->orientation, "1") << "exiftool reads the segment";
    ASSERT_TRUE(exif->thumbnail);
    // exiftool finds the thumbnail through the block's own offset and length, so equal bytes
    // confirm that those were brought in line with the new thumbnail.
    EXPECT_EQ(*exif->thumbnail, blocks[0].thumbnail);
}

// A 61 x 45 image (partial MCUs on both edges) tagged with each orientation.
TEST(NormalizeTest, WithoutTrimWhatCannotTurnWholeIsRefused) {
    CKaJPEGImgTransformer transformer;
    const Bytes odd = ReadFixture("odd_61x45.jpg");
    const std::optional<Image> stored = Decode(odd);
    ASSERT_TRUE(stored);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(::testing::Message() << "orientation " << n);
        // The TIFF data is built with an empty thumbnail, so only the main image decides whether
        // the turn can be made.
        const Bytes src = katest::WithExif(odd, katest::BuildTiff(katest::SyntheticPlan(false, {}, n)).tiff);
        // Untouched pixels and a transposition (which moves whole blocks
        // whatever the size) need no trimming.
        const bool whole = kUpright[n] == KA_XFORM_NONE || kUpright[n] == KA_XFORM_TRANSPOSE;
        // Set before each call, so that a refusal can be seen to leave both outputs alone.
        unsigned char* pDst = reinterpret_cast<unsigned char*>(0x10);
        int nDst = 99;
        const int rc = transformer.TransformJpegToJpeg(src.data(), 0, 0, static_cast<int>(src.size()),
                                                       KA_XFORM_NORMALIZE_ORIENTATION, &pDst, &nDst);
        if (whole) {
            ASSERT_EQ(rc, KA_OK);
            const Bytes out(pDst, pDst + nDst);
            // For Orientation 1 this is an exact comparison with the stored pixels; for 5, the
            // transposition, the small IDCT tolerance applies.
            ExpectMovedPixels(*Decode(out), TurnInMemory(*stored, kUpright[n]), kUpright[n]);
            EXPECT_EQ(ExifBlocks(out).at(0).ifd0, 1);
        } else {
            EXPECT_EQ(rc, KA_NOT_EXECUTE) << "an unturned edge strip would stay under Orientation 1";
            EXPECT_EQ(pDst, reinterpret_cast<unsigned char*>(0x10));
            EXPECT_EQ(nDst, 99);
        }

        // With trimming allowed all eight must succeed, including the six that were just refused.
        const Outcome trimmed =
            Transform(transformer, src, KA_XFORM_NORMALIZE_ORIENTATION | KA_XFORM_TRIM);
        ASSERT_EQ(trimmed.rc, KA_OK);
        // The reference is the same file without EXIF, turned by name. Its operation comes from
        // kUpright, so the two differ only in how the turn was asked for.
        const Outcome plain = Transform(transformer, odd, kUpright[n] | KA_XFORM_TRIM);
        ASSERT_EQ(plain.rc, KA_OK);
        EXPECT_EQ(*Decode(*trimmed.jpeg), *Decode(*plain.jpeg)) << "the pixels of a plain trimmed turn";
        EXPECT_EQ(ExifBlocks(*trimmed.jpeg).at(0).ifd0, 1);
    }
}

}  // namespace
