// Camera frames in the library: every plane in its own allocation of exactly
// the bytes it holds, so the sanitizer build catches a read past any of
// them; the JPEG against the encoder's own NV21 path; the geometry checks;
// NV21 rotation against a per-pixel model.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IKaImgEncoder.h"
#include "KaLimits.h"
#include "KaYuvFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the planar YUV encoder, its geometry and limit checks, and NV21 rotation against results
// obtained another way. Nv21 fills a frame with a pattern in which neighbouring bytes differ, so
// swapped or shifted samples change the outcome. The encode test splits such a frame into planes
// and wants the very bytes of the NV21 path, while the rotation test compares with a slow model.
// Tests that lower the limits, which the whole library shares, hold a LimitsRestorer so that later
// tests start from the old ones.
Bytes Nv21(int w, int h) {
    Bytes f(static_cast<size_t>(KaNV21FrameSize(w, h)));
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    return f;
}

// A plane in a heap block of exactly its bytes.
struct OwnedPlane {
    // Owns the memory that plane points into. Moving the struct moves only the pointer, not the
    // heap block, so plane stays valid when Tight returns it.
    std::unique_ptr<uint8_t[]> bytes;
    KaYuvPlane plane;
};

OwnedPlane Tight(int64_t len, int rowStride, int pixelStride) {
    // The block is left uninitialised; the caller fills it before encoding.
    OwnedPlane p{std::unique_ptr<uint8_t[]>(new uint8_t[len]), {}};
    p.plane = {p.bytes.get(), len, rowStride, pixelStride};
    return p;
}

Bytes Nv21Jpeg(const Bytes& frame, int w, int h, int param) {
    IKaImgEncoder* enc = nullptr;
    IKaImgEncoder::Create(&enc);
    EncodedData* data = nullptr;
    // EXPECT rather than ASSERT, since a gtest ASSERT can only return from a void function. After
    // a failure the null check below yields an empty vector.
    EXPECT_EQ(enc->EncodeBuffer(frame.data(), static_cast<int>(frame.size()), KA_CLR_NV21, w, h,
                                param, &data),
              KA_OK);
    // The bytes are copied out before the record goes back to the encoder.
    Bytes out = data != nullptr ? Bytes(data->pData, data->pData + data->nDataLen) : Bytes();
    enc->ReleaseEncodedData(&data);
    IKaImgEncoder::Destroy(&enc);
    return out;
}

Bytes Encode(const KaYuvPlane& y, const KaYuvPlane& u, const KaYuvPlane& v, int w, int h,
             int param) {
    unsigned char* jpeg = nullptr;
    int len = 0;
    EXPECT_EQ(KaEncodeYuv420Planes(&y, &u, &v, w, h, param, &jpeg, &len), KA_OK);
    Bytes out = jpeg != nullptr ? Bytes(jpeg, jpeg + len) : Bytes();
    KaFreeJpeg(jpeg);
    return out;
}

// The same baseline JPEG as the NV21 encode, from planar planes and from
// interleaved ones (one tight block, the two planes one byte apart).
TEST(YuvFrames, TightPlanesEncodeTheSameJpegAsTheNv21Frame) {
    const int param = 85;
    // 64x48 has even sides, 33x17 is odd both ways, 1x1 has a single chroma sample, and 2x9 has an
    // odd height only.
    for (auto [w, h] : {std::pair{64, 48}, std::pair{33, 17}, std::pair{1, 1}, std::pair{2, 9}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bytes frame = Nv21(w, h);
        // Chroma sides round up, so 33x17 has 17x9 chroma. The stride leaves three padding bytes
        // between luma rows, which must not reach the JPEG.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2, yStride = w + 3;
        // The last row has no padding behind it. For 33x17 that is 16 * 36 + 33 = 609 bytes, and
        // reading a full stride on the last row would leave the block.
        OwnedPlane y = Tight(static_cast<int64_t>(h - 1) * yStride + w, yStride, 1);
        for (int r = 0; r < h; ++r) {
            std::copy_n(&frame[static_cast<size_t>(r) * w], w, &y.bytes[static_cast<size_t>(r) * yStride]);
        }
        // NV21 keeps its chroma after the w * h luma bytes as pairs, V first, which is why V takes
        // the even offsets below and U the odd ones.
        const uint8_t* vu = &frame[static_cast<size_t>(w) * h];
        const Bytes want = Nv21Jpeg(frame, w, h, param);

        const int cStride = cw + 1;
        OwnedPlane u = Tight(static_cast<int64_t>(ch - 1) * cStride + cw, cStride, 1);
        OwnedPlane v = Tight(static_cast<int64_t>(ch - 1) * cStride + cw, cStride, 1);
        for (int r = 0; r < ch; ++r) {
            for (int c = 0; c < cw; ++c) {
                v.bytes[r * cStride + c] = vu[2 * (r * cw + c)];
                u.bytes[r * cStride + c] = vu[2 * (r * cw + c) + 1];
            }
        }
        EXPECT_EQ(Encode(y.plane, u.plane, v.plane, w, h, param), want) << "planar";

        const int iStride = 2 * cw + 2;
        // A plane with pixel stride 2 ends at its last sample, one byte before the end of the last
        // pair. For 33x17 the span is 8 * 36 + 33 = 321 bytes and the shared block holds 322.
        const int64_t span = static_cast<int64_t>(ch - 1) * iStride + 2 * cw - 1;
        OwnedPlane block = Tight(span + 1, iStride, 2);
        for (int r = 0; r < ch; ++r) {
            std::copy_n(vu + 2 * r * cw, 2 * cw, &block.bytes[static_cast<size_t>(r) * iStride]);
        }
        const KaYuvPlane vi{block.bytes.get(), span, iStride, 2};
        // U starts one byte later with the same length, so it ends exactly at the block's last
        // byte.
        const KaYuvPlane ui{block.bytes.get() + 1, span, iStride, 2};
        EXPECT_EQ(Encode(y.plane, ui, vi, w, h, param), want) << "interleaved, V first";
        // Apart, not neighbours: the plain loop instead of the split.
        OwnedPlane v2 = Tight(span, iStride, 2);
        OwnedPlane u2 = Tight(span, iStride, 2);
        std::copy_n(block.bytes.get(), span, v2.bytes.get());
        // Starting the copy one byte in puts the U samples at even offsets of their own block, as
        // a plane with pixel stride 2 expects.
        std::copy_n(block.bytes.get() + 1, span, u2.bytes.get());
        EXPECT_EQ(Encode(y.plane, u2.plane, v2.plane, w, h, param), want) << "interleaved, apart";
    }
}

TEST(YuvFrames, GeometryThatDoesNotFitIsRefused) {
    const int w = 32, h = 16, cw = 16, ch = 8;
    Bytes yBytes(static_cast<size_t>(w) * h), cBytes(static_cast<size_t>(cw) * ch);
    // One chroma plane serves as both U and V, so each case can damage one argument and leave the
    // others valid.
    const KaYuvPlane y{yBytes.data(), w * h, w, 1}, c{cBytes.data(), cw * ch, cw, 1};
    struct Case {
        const char* name;
        KaYuvPlane y, u, v;
        int w, h;
    };
    // Each plane is checked on its own: a case damages one of the three.
    const Case cases[] = {
        {"Y pixel stride 2", {y.pData, y.nLen, w, 2}, c, c, w, h},
        {"U pixel stride 3", y, {c.pData, c.nLen, cw, 3}, c, w, h},
        {"V pixel stride 3", y, c, {c.pData, c.nLen, cw, 3}, w, h},
        {"Y row stride below the width", {y.pData, y.nLen, w - 1, 1}, c, c, w, h},
        {"U row stride below the chroma width", y, {c.pData, c.nLen, cw - 1, 1}, c, w, h},
        {"V row stride below the chroma width", y, c, {c.pData, c.nLen, cw - 1, 1}, w, h},
        {"Y a byte short", {y.pData, y.nLen - 1, w, 1}, c, c, w, h},
        {"U a byte short", y, {c.pData, c.nLen - 1, cw, 1}, c, w, h},
        {"V a byte short", y, c, {c.pData, c.nLen - 1, cw, 1}, w, h},
        {"null Y", {nullptr, y.nLen, w, 1}, c, c, w, h},
        {"null V", y, c, {nullptr, c.nLen, cw, 1}, w, h},
        {"row stride whose span passes 32 bits", {y.pData, y.nLen, INT_MAX, 1}, c, c, w, h},
        {"width 0", y, c, c, 0, h},
        {"height beyond JPEG", y, c, c, w, 65501},
    };
    // The INT_MAX stride needs 15 * INT_MAX + 32 bytes. Wrapped to 32 bits that sum comes out
    // negative and would seem to fit, so the span has to be computed in 64 bits.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(KaCheckYuv420Planes(&k.y, &k.u, &k.v, k.w, k.h), KA_INVALID_PARAM);
        unsigned char* jpeg = nullptr;
        // -1 is a marker: a refused encode must leave the length as it was and hand out no buffer.
        int len = -1;
        EXPECT_EQ(KaEncodeYuv420Planes(&k.y, &k.u, &k.v, k.w, k.h, 0, &jpeg, &len),
                  KA_INVALID_PARAM);
        EXPECT_EQ(jpeg, nullptr);
        EXPECT_EQ(len, -1);
    }
    // The undamaged planes pass, which shows that each refusal above came from the one damaged
    // value.
    EXPECT_EQ(KaCheckYuv420Planes(&y, &c, &c, w, h), KA_OK);
    unsigned char* jpeg = nullptr;
    int len = 0;
    // The planes are good here, so param alone causes the refusal. Among the values are
    // subsamplings other than 4:2:0, both kinds of restart setting at once, and progressive
    // combined with a restart interval in MCUs.
    for (int param : {KA_ENC_SUBSAMP_444 << KA_ENC_SUBSAMP_SHIFT, KA_ENC_SUBSAMP_422 << KA_ENC_SUBSAMP_SHIFT,
                      KA_ENC_SUBSAMP_440 << KA_ENC_SUBSAMP_SHIFT, 101, 1 << 15,
                      KA_ENC_NO_RESTART | KA_ENC_RESTART_ROWS,
                      KA_ENC_PROGRESSIVE | 1 << KA_ENC_RESTART_MCUS_SHIFT}) {
        EXPECT_EQ(KaEncodeYuv420Planes(&y, &c, &c, w, h, param, &jpeg, &len), KA_INVALID_PARAM)
            << param;
    }
}

// Restores the limits in force when it was made.
struct LimitsRestorer {
    // Read at construction, so the object has to be declared before the test changes a limit. Its
    // destructor also runs when an ASSERT leaves the test early.
    KaLimits saved = KaGetLimits();
    ~LimitsRestorer() { KaSetLimits(saved); }
};

// The pixel cap counts the image; the memory budget counts only the copies an
// odd size or interleaved chroma needs, so planes read in place pass it.
TEST(YuvFrames, ThePixelCapAndTheBudgetOfTheCopiesGiveOutOfMemory) {
    LimitsRestorer restore;
    const int w = 1200, h = 1000, cw = 600, ch = 500;
    OwnedPlane y = Tight(static_cast<int64_t>(w) * h, w, 1);
    OwnedPlane u = Tight(static_cast<int64_t>(cw) * ch, cw, 1);
    OwnedPlane v = Tight(static_cast<int64_t>(cw) * ch, cw, 1);
    std::fill_n(y.bytes.get(), w * h, 0x60);
    std::fill_n(u.bytes.get(), cw * ch, 0x70);
    std::fill_n(v.bytes.get(), cw * ch, 0x90);
    unsigned char* jpeg = nullptr;
    int len = 0;

    KaLimits limits = KaGetLimits();
    // One pixel below the image: 1,199,999 against 1,200,000.
    limits.nMaxPixels = static_cast<int64_t>(w) * h - 1;
    ASSERT_EQ(KaSetLimits(limits), KA_OK);
    EXPECT_EQ(KaEncodeYuv420Planes(&y.plane, &u.plane, &v.plane, w, h, 0, &jpeg, &len),
              KA_OUT_OF_MEMORY);
    EXPECT_EQ(jpeg, nullptr);

    // The pixel cap goes back up so that only the memory budget can refuse the calls below.
    limits.nMaxPixels = kKaMaxPixels;
    limits.nMemoryBudget = kKaMinMemoryBudget;  // 1 MB: below a padded 1.2 MP luma plane
    ASSERT_EQ(KaSetLimits(limits), KA_OK);
    EXPECT_FALSE(Encode(y.plane, u.plane, v.plane, w, h, 0).empty()) << "in place: no copies";
    // Width 1199 still rounds up to 600 chroma columns, so the same planes and strides remain
    // valid and only the need for padding is new.
    EXPECT_FALSE(Encode(y.plane, u.plane, v.plane, w - 1, h, 0).empty())
        << "baseline pads block by block, without a copy of the plane";
    EXPECT_EQ(KaEncodeYuv420Planes(&y.plane, &u.plane, &v.plane, w - 1, h, KA_ENC_PROGRESSIVE,
                                   &jpeg, &len),
              KA_OUT_OF_MEMORY)
        << "progressive, odd width: a padded luma copy";
    EXPECT_EQ(jpeg, nullptr);
}

// (x, y) of the turned frame is read at (sx, sy) of a w x h source.
void SourceOf(int x, int y, int w, int h, int degrees, int* sx, int* sy) {
    // The default branch is 270. With a 64x48 source turned by 90, (0, 0) reads (0, 47): the
    // bottom left corner moves to the top left, a clockwise turn. By 270 it reads (63, 0), the top
    // right corner.
    switch (degrees) {
        case 90: *sx = y; *sy = h - 1 - x; break;
        case 180: *sx = w - 1 - x; *sy = h - 1 - y; break;
        default: *sx = w - 1 - y; *sy = x; break;
    }
}

Bytes RotateModel(const Bytes& f, int w, int h, int degrees) {
    const bool quarter = degrees != 180;
    const int dw = quarter ? h : w, dh = quarter ? w : h;
    // A turn keeps the frame size, because both the luma and the chroma sides merely swap: 33x17
    // and 17x33 both take 561 + 306 = 867 bytes.
    Bytes out(f.size());
    int sx, sy;
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
            SourceOf(x, y, w, h, degrees, &sx, &sy);
            out[y * dw + x] = f[sy * w + sx];
        }
    }
    // Chroma turns as a picture of its own with its rounded-up sides; halving luma coordinates
    // instead would go wrong on odd sizes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2, dcw = (dw + 1) / 2, dch = (dh + 1) / 2;
    for (int y = 0; y < dch; ++y) {
        for (int x = 0; x < dcw; ++x) {
            SourceOf(x, y, cw, ch, degrees, &sx, &sy);
            // The pair moves as a unit, so V stays ahead of U at every angle.
            for (int k = 0; k < 2; ++k) out[dw * dh + 2 * (y * dcw + x) + k] = f[w * h + 2 * (sy * cw + sx) + k];
        }
    }
    return out;
}

TEST(YuvFrames, RotateMatchesTheModelAndRefusesOtherAngles) {
    for (auto [w, h] : {std::pair{64, 48}, std::pair{33, 17}, std::pair{1, 5}}) {
        const Bytes src = Nv21(w, h);
        for (int degrees : {90, 180, 270}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " by " + std::to_string(degrees));
            std::unique_ptr<uint8_t[]> dst(new uint8_t[src.size()]);  // exactly a frame
            // ASSERT, because dst is uninitialised and comparing it after a failed call would mean
            // nothing.
            ASSERT_EQ(KaRotateNV21(src.data(), w, h, degrees, dst.get()), KA_OK);
            EXPECT_EQ(Bytes(dst.get(), dst.get() + src.size()), RotateModel(src, w, h, degrees));
        }
    }
    Bytes src = Nv21(8, 6), dst(src.size(), 0xEE);
    // 0 and 360 are refused as well: the function does not act as a plain copy.
    for (int degrees : {0, 360, -90, 45}) {
        EXPECT_EQ(KaRotateNV21(src.data(), 8, 6, degrees, dst.data()), KA_INVALID_PARAM) << degrees;
    }
    EXPECT_EQ(KaRotateNV21(src.data(), 0, 6, 90, dst.data()), KA_INVALID_PARAM);
    EXPECT_EQ(KaRotateNV21(nullptr, 8, 6, 90, dst.data()), KA_INVALID_PARAM);
    EXPECT_EQ(dst, Bytes(src.size(), 0xEE)) << "nothing written on a refusal";
}

// The two chroma planes a rotation splits into count against the memory
// budget; the destination, the caller's, does not.
TEST(YuvFrames, RotateChromaPlanesCountAgainstTheBudget) {
    LimitsRestorer restore;
    KaLimits limits = KaGetLimits();
    limits.nMemoryBudget = kKaMinMemoryBudget;  // 1 MB
    ASSERT_EQ(KaSetLimits(limits), KA_OK);
    // rc is the result expected from rotating a w x h frame by 90 degrees.
    struct Case {
        int w, h, rc;
    };
    // 2048 x 1024: two 1024 x 512 planes, 1 MB exactly; one chroma row more passes it.
    for (const Case& c : {Case{2048, 1024, KA_OK}, Case{2048, 1026, KA_OUT_OF_MEMORY}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Bytes src = Nv21(c.w, c.h);
        Bytes dst(src.size(), 0xEE);
        // With 1026 rows the planes are 1024 x 513 each, 1,050,624 bytes together, which is 1024
        // over the budget.
        EXPECT_EQ(KaRotateNV21(src.data(), c.w, c.h, 90, dst.data()), c.rc);
        if (c.rc != KA_OK) {
            // Luma needs no split planes, so an untouched destination shows that the budget is
            // checked before the first write.
            EXPECT_EQ(dst, Bytes(src.size(), 0xEE)) << "nothing written";
        }
    }
}

}  // namespace
