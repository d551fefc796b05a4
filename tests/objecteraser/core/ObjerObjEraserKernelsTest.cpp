// The eraser's per-format pixel kernels: block sums and their validity at
// the image edge, blending a warped photo, blending a block with corner
// weights, and the getters. Photos are generated with planes of exactly the
// eraser's sizes, so a read or write past an image fails under ASan.
#include <gtest/gtest.h>

#include <string>

#include "CoreFixtures.h"
#include "ObjerObjEraserKernels.h"

namespace {

using coretest::formatNumber;
using coretest::gradient;
using coretest::kFormats;
using coretest::uniform;
using coretest::WorkBuffer;
using eraserburst::Photo;

// True when the format name starts with "YVU"; rfind at position 0 only matches a prefix.
bool isYvu(const std::string& f) { return f.rfind("YVU", 0) == 0; }

// Each of the four getters returns a kernel for the format codes 23 to 28 and null for the other
// codes listed, including -1 and 255.
TEST(ObjerObjEraserKernelsTest, GettersAnswerTheFamilyOrNull) {
    struct Case {
        int32_t format;
        bool supported;
    } cases[] = {{23, true},  {24, true},  {25, true},  {26, true},  {27, true},   {28, true}, {1, false},
                 {22, false}, {29, false}, {35, false}, {56, false}, {255, false}, {-1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(hlq_objer_ObjEraser_getCalcBlockSumsFunc(c.format) != nullptr, c.supported) << c.format;
        EXPECT_EQ(hlq_objer_ObjEraser_getCalcBlockSumFunc(c.format) != nullptr, c.supported) << c.format;
        EXPECT_EQ(hlq_objer_ObjEraser_getBlendImageFunc(c.format) != nullptr, c.supported) << c.format;
        EXPECT_EQ(hlq_objer_ObjEraser_getAccumBlockFunc(c.format) != nullptr, c.supported) << c.format;
    }
    // The two byte orders of a semi-planar layout share their kernels.
    EXPECT_EQ(hlq_objer_ObjEraser_getAccumBlockFunc(24), hlq_objer_ObjEraser_getAccumBlockFunc(27));
    EXPECT_EQ(hlq_objer_ObjEraser_getBlendImageFunc(26), hlq_objer_ObjEraser_getBlendImageFunc(28));
    EXPECT_NE(hlq_objer_ObjEraser_getBlendImageFunc(25), hlq_objer_ObjEraser_getBlendImageFunc(26));
}

// Uses blocks of 16 on a 64 × 64 photo. Negative starts are invalid, x 46 and y 47 are valid, and
// x 48 and y 48 are not. An invalid block gets -1 in all three sums of its record, and the call
// still returns OK.
TEST(ObjerObjEraserKernelsTest, BlockValidityAtTheImageEdge) {
    WorkBuffer buffer(4096);
    Photo photo = gradient(64, 64, "YUV420_SEMIPLANAR");
    hlq_objer_Image image = coretest::wrap(photo, &buffer.env);
    struct Case {
        int32_t x, y;
        bool valid;
    } cases[] = {{48, 0, false}, {46, 0, true},  {-2, 0, false}, {0, 48, false},
                 {0, 47, true},  {47, 10, true}, {0, -1, false}, {-1, 0, false}};
    auto sums = hlq_objer_ObjEraser_getCalcBlockSumsFunc(26);
    for (const Case& c : cases) {
        // Prefilled with 7, so any -1 read back was written by the kernel.
        int32_t record[3] = {7, 7, 7};
        // A single block. The x and y arguments are arrays of per-block positions, followed by the
        // block count and the block size.
        ASSERT_EQ(sums(record, &image, &c.x, &c.y, 1, 16), HALCYX_RESULT_OK);
        if (c.valid) {
            EXPECT_GE(record[0], 0) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(record[0], -1) << c.x << "," << c.y;
            EXPECT_EQ(record[1], -1);
            EXPECT_EQ(record[2], -1);
        }
    }
    // An odd column starts at the even column below it.
    const int32_t xs[2] = {47, 46}, ys[2] = {10, 10};
    // Two records of three sums each, one per position.
    int32_t records[6];
    sums(records, &image, xs, ys, 2, 16);
    // An odd x reads the same samples as the even x below it, so x 47 and x 46 give equal sums.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(records[i], records[3 + i]);
}

// Each sum is the plane value times B² / 2: at B = 16, 100 × 128 = 12800 and 90 × 128 = 11520, and
// at B = 4, 100 × 8 = 800. The distinct U 90 and V 170 show which chroma sum comes first.
TEST(ObjerObjEraserKernelsTest, SumsOfUniformPhotosPerBlockSize) {
    // Y 100, U 90, V 170: the first chroma sum is the first byte of the pair
    // (V for the YVU orders).
    struct Size {
        int32_t b, y, u, v;
    } sizes[] = {{16, 12800, 11520, 21760}, {8, 3200, 2880, 5440}, {4, 800, 720, 1360}};
    WorkBuffer buffer(4096);
    for (const char* format : kFormats) {
        Photo photo = uniform(64, 48, format, 100, 90, 170);
        hlq_objer_Image image = coretest::wrap(photo, &buffer.env);
        auto sums = hlq_objer_ObjEraser_getCalcBlockSumsFunc(formatNumber(format));
        auto sum = hlq_objer_ObjEraser_getCalcBlockSumFunc(formatNumber(format));
        for (const Size& s : sizes) {
            const int32_t x = 6, y = 3;
            int32_t record[3];
            sums(record, &image, &x, &y, 1, s.b);
            EXPECT_EQ(record[0], s.y) << format << " B=" << s.b;
            EXPECT_EQ(record[1], isYvu(format) ? s.v : s.u) << format << " B=" << s.b;
            EXPECT_EQ(record[2], isYvu(format) ? s.u : s.v) << format << " B=" << s.b;
            int32_t one[3];
            // The single-block kernel writes its sums through three separate pointers, and they
            // must equal the batch kernel's record.
            sum(&one[0], &one[1], &one[2], &image, x, y, s.b);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(one[i], record[i]) << format;
        }
    }
}

// On a 47-row photo the single-block kernel drops the part of a block outside the photo instead of
// marking it invalid. The expected sums are half the overlapping pixels: at (56, 40) with B = 8
// the overlap is 8 columns by rows 40 to 46, 56 pixels, giving 28 × 100. At (-2, -2) with B = 4 it
// is 2 × 2, giving 2 × 100, and a block wholly outside sums to 0.
TEST(ObjerObjEraserKernelsTest, SingleBlockSumClipsToThePhoto) {
    WorkBuffer buffer(4096);
    for (const char* format : kFormats) {
        Photo photo = uniform(64, 47, format, 100, 128, 128);
        hlq_objer_Image image = coretest::wrap(photo, &buffer.env);
        auto sum = hlq_objer_ObjEraser_getCalcBlockSumFunc(formatNumber(format));
        struct Case {
            int32_t x, y, b, y100;  // expected Y sum / 100
        } cases[] = {{-2, -2, 4, 2}, {62, 45, 4, 2}, {-2, 0, 4, 4}, {56, 40, 8, 4 * 7}, {-16, -16, 16, 0}};
        for (const Case& c : cases) {
            // Prefilled with -5, so every case shows a written result.
            int32_t y = -5, u = -5, v = -5;
            ASSERT_EQ(sum(&y, &u, &v, &image, c.x, c.y, c.b), HALCYX_RESULT_OK);
            EXPECT_EQ(y, 100 * c.y100) << format << " at " << c.x << "," << c.y;
            // U is summed over the same samples as Y, hence 128 times the same count.
            EXPECT_EQ(u, 128 * c.y100) << format;
        }
    }
}

// Weight 256 for the photo and 0 for the output copy the photo exactly, on both the even and the
// odd height, plane by plane.
TEST(ObjerObjEraserKernelsTest, BlendWithFullWeightCopiesThePhoto) {
    WorkBuffer buffer(4096);
    for (const char* format : kFormats) {
        for (int32_t height : {48, 47}) {
            Photo photo = gradient(64, height, format);
            Photo out = uniform(64, height, format, 0, 0, 0);
            hlq_objer_Image src = coretest::wrap(photo, &buffer.env);
            hlq_objer_Image dst = coretest::wrap(out, &buffer.env);
            hlq_objer_Mvec6F32 identity = coretest::translation(0, 0);
            ASSERT_EQ(hlq_objer_ObjEraser_getBlendImageFunc(formatNumber(format))(&dst, &src, &identity, 256, 0),
                      HALCYX_RESULT_OK);
            EXPECT_EQ(out.plane0, photo.plane0) << format << " " << height;
            EXPECT_EQ(out.plane1, photo.plane1) << format << " " << height;
            EXPECT_EQ(out.plane2, photo.plane2) << format << " " << height;
        }
    }
}

// With weights 128 and 128 each sample becomes the rounded mean (128 p + 128 d + 128) >> 8.
// Outputs whose group has no source in the photo keep 50 and 60.
TEST(ObjerObjEraserKernelsTest, BlendFollowsTheMotionAndKeepsGroupsWithoutSource) {
    WorkBuffer buffer(4096);
    for (const char* format : kFormats) {
        Photo photo = gradient(64, 48, format, 3);
        Photo out = uniform(64, 48, format, 50, 60, 70);
        hlq_objer_Image src = coretest::wrap(photo, &buffer.env);
        hlq_objer_Image dst = coretest::wrap(out, &buffer.env);
        // Base point (x, y) lies at (x + 4, y - 2) in the photo.
        hlq_objer_Mvec6F32 m = coretest::translation(4, -2);
        hlq_objer_ObjEraser_getBlendImageFunc(formatNumber(format))(&dst, &src, &m, 128, 128);
        for (int32_t y = 0; y < 48; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                // Whole groups move: the group's top-left source pixel decides.
                const bool inside = (x & ~1) + 4 < 63 && (y & ~1) - 2 >= 0;
                const int expectY = inside ? (128 * photo.y(x + 4, y - 2) + 128 * 50 + 128) >> 8 : 50;
                ASSERT_EQ(out.y(x, y), expectY) << format << " at " << x << "," << y;
                const int expectU = inside ? (128 * photo.u(x + 4, y - 2) + 128 * 60 + 128) >> 8 : 60;
                ASSERT_EQ(out.u(x, y), expectU) << format << " at " << x << "," << y;
            }
        }
    }
}

TEST(ObjerObjEraserKernelsTest, AccumulateWithCornerFactors) {
    WorkBuffer buffer(4096);
    for (const char* format : kFormats) {
        Photo photo = uniform(64, 48, format, 200, 100, 100);
        hlq_objer_Image src = coretest::wrap(photo, &buffer.env);
        // The arguments are the output and the block's corner in it, the photo and the corner
        // there, the block size and four corner factors. A factor C mixes (d × (256 - C) + p × C +
        // 128) >> 8.
        auto accum = hlq_objer_ObjEraser_getAccumBlockFunc(formatNumber(format));
        {
            // Full factors: every sample of the block becomes (d + 255 p + 128) >> 8.
            Photo out = uniform(64, 48, format, 10, 20, 20);
            hlq_objer_Image dst = coretest::wrap(out, &buffer.env);
            // An 8 × 8 block at (8, 16), taken from the photo at (20, 4): (10 + 255 × 200 + 128)
            // >> 8 = 199 for Y and (20 + 255 × 100 + 128) >> 8 = 100 for V.
            ASSERT_EQ(accum(&dst, 8, 16, &src, 20, 4, 8, 255, 255, 255, 255), HALCYX_RESULT_OK);
            for (int32_t y = 0; y < 48; ++y) {
                for (int32_t x = 0; x < 64; ++x) {
                    const bool inBlock = x >= 8 && x < 16 && y >= 16 && y < 24;
                    ASSERT_EQ(out.y(x, y), inBlock ? 199 : 10) << format << " " << x << "," << y;
                    ASSERT_EQ(out.v(x, y), inBlock ? 100 : 20) << format << " " << x << "," << y;
                }
            }
        }
        {
            // Only the top-left corner: the factor falls off across the block.
            Photo out = uniform(64, 48, format, 10, 20, 20);
            hlq_objer_Image dst = coretest::wrap(out, &buffer.env);
            // The expected values match a bilinear fall-off from the one corner. Two columns in,
            // 255 × 6/8 ≈ 191, giving (10 × 65 + 200 × 191 + 128) >> 8 = 152. Six in each way, 255
            // × 2/8 × 2/8 ≈ 15, giving 21.
            accum(&dst, 8, 16, &src, 20, 4, 8, 255, 0, 0, 0);
            EXPECT_EQ(out.y(8, 16), 199) << format;   // C = 255
            EXPECT_EQ(out.y(9, 17), 199) << format;   // same group
            EXPECT_EQ(out.y(10, 16), 152) << format;  // C = 191
            EXPECT_EQ(out.y(14, 22), 21) << format;   // C = 15
            EXPECT_EQ(out.u(14, 22), (20 * 241 + 100 * 15 + 128) >> 8) << format;
        }
    }
}

// In 4:2:2 layouts chroma has a row for every pixel row, yet each pair of rows in the block ends
// up alike. The top-left factor is 200, so the block's first U is (old × 56 + photo × 200 + 128)
// >> 8.
TEST(ObjerObjEraserKernelsTest, AccumulateOn422SetsTheLowerChromaRowFromTheUpper) {
    WorkBuffer buffer(4096);
    for (const char* format : {"YUV422_PLANAR", "YUV422_SEMIPLANAR", "YVU422_SEMIPLANAR"}) {
        Photo photo = gradient(32, 32, format, 9);
        Photo out = gradient(32, 32, format, 40);
        hlq_objer_Image src = coretest::wrap(photo, &buffer.env);
        hlq_objer_Image dst = coretest::wrap(out, &buffer.env);
        hlq_objer_ObjEraser_getAccumBlockFunc(formatNumber(format))(&dst, 4, 8, &src, 12, 2, 4, 200, 90, 30, 0);
        for (int32_t y = 8; y < 12; y += 2) {
            for (int32_t x = 4; x < 8; ++x) {
                EXPECT_EQ(out.u(x, y + 1), out.u(x, y)) << format;
                EXPECT_EQ(out.v(x, y + 1), out.v(x, y)) << format;
            }
        }
        // The old value comes from a fresh gradient, because out has already been overwritten.
        EXPECT_EQ(out.u(4, 8), (gradient(32, 32, format, 40).u(4, 8) * 56 + photo.u(12, 2) * 200 + 128) >> 8) << format;
    }
}

TEST(ObjerObjEraserKernelsTest, AccumulateClipsToTheDestinationAndItsOddLastRow) {
    WorkBuffer buffer(4096);
    for (const char* format : kFormats) {
        Photo photo = uniform(64, 47, format, 200, 100, 100);
        Photo out = uniform(64, 47, format, 10, 20, 20);
        hlq_objer_Image src = coretest::wrap(photo, &buffer.env);
        hlq_objer_Image dst = coretest::wrap(out, &buffer.env);
        // A block that reaches past the right edge and over the last, single row;
        // odd x and sx start at the even column below.
        hlq_objer_ObjEraser_getAccumBlockFunc(formatNumber(format))(&dst, 57, 40, &src, 9, 4, 8, 255, 255, 255, 255);
        for (int32_t y = 36; y < 47; ++y) {
            for (int32_t x = 50; x < 64; ++x) {
                const bool inBlock = x >= 56 && y >= 40;
                ASSERT_EQ(out.y(x, y), inBlock ? 199 : 10) << format << " " << x << "," << y;
                ASSERT_EQ(out.u(x, y), inBlock ? 100 : 20) << format << " " << x << "," << y;
            }
        }
    }
}

}  // namespace
