// The image size reducer and expander on small pictures whose results can be
// worked out by hand: area averages, point and bilinear sampling, rotations,
// alpha, clamps and refusals.
#include <gtest/gtest.h>

#include <vector>

#include "ImageSizeExpander.h"
#include "ImageSizeReducer.h"
#include "JpegFixture.h"

namespace {

// Holds a picture's bytes plus 8 guard bytes; planes are laid out one after another in the same
// vector, plane 1 after plane 0's size and plane 2 after plane 1's.
struct Pic {
    Pic(jpegfix::Work& w, int width, int height, int32_t format, std::vector<uint8_t> px = {}) : bytes(std::move(px)) {
        // Bytes past the supplied pixels, including the 8 guard bytes, are filled with 0xEE so
        // writes outside the picture show.
        bytes.resize(static_cast<size_t>(hlq_jio_Image_getSize(width, height, format, 0)) + 8, 0xEE);
        hlq_jio_construct_Image(&image, &w.env);
        // Planar formats get three plane pointers, semiplanar ones two, and packed formats a
        // single pointer to the block.
        if (hlq_jio_Image_isYuvPlanar(format)) {
            void* planes[3] = {bytes.data(), bytes.data() + hlq_jio_Image_getSize(width, height, format, 1),
                               bytes.data() + hlq_jio_Image_getSize(width, height, format, 1) +
                                   hlq_jio_Image_getSize(width, height, format, 2)};
            hlq_jio_Image_init(&image, width, height, planes, format);
        } else if (hlq_jio_Image_isYuvSemiplanar(format) || hlq_jio_Image_isYvuSemiplanar(format)) {
            void* planes[2] = {bytes.data(), bytes.data() + hlq_jio_Image_getSize(width, height, format, 1)};
            hlq_jio_Image_init(&image, width, height, planes, format);
        } else {
            hlq_jio_Image_init(&image, width, height, bytes.data(), format);
        }
    }
    std::vector<uint8_t> bytes;
    hlq_jio_Image image;
};

// A grey row of RGB888 pixels.
std::vector<uint8_t> greyRow(std::vector<int> values) {
    std::vector<uint8_t> b;
    for (int v : values) b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
    return b;
}

// Keeps init's result rather than asserting it, so refusal tests can check it; the destructor
// releases the reducer.
struct Reducer {
    explicit Reducer(jpegfix::Work& w, int32_t format, int32_t width) {
        hlq_jio_construct_ImageSizeReducer(&r, &w.env.heap);
        result = hlq_jio_ImageSizeReducer_init(&r, format, width);
    }
    ~Reducer() { hlq_jio_destruct_ImageSizeReducer(&r); }
    hlq_jio_ImageSizeReducer r;
    int32_t result;
};

// Factors and offsets are in units where 32768 is 1.0; at 16384 (0.5) {10, 20, 30, 40} averages
// pairs to (10 + 20) / 2 = 15 and (30 + 40) / 2 = 35.
TEST(ImageSizeReducer, AreaAveragesWorkedOutByHand) {
    jpegfix::Work w;
    struct Case {
        std::vector<int> source;
        int32_t scale;
        int32_t offset;
        std::vector<int> expected;  // 0xEE where nothing is written
    } cases[] = {
        {{10, 20, 30, 40}, 16384, 0, {15, 35}},
        {{10, 21}, 16384, 0, {15}},                  // 15.5 truncated
        {{0, 1}, 16384, 0, {0}},                     // truncation, not rounding
        {{7, 9, 200, 3}, 32768, 0, {7, 9, 200, 3}},  // 1.0 copies
        {{7, 9, 200, 3}, 32766, 0, {7, 9, 200, 3}},  // just below 1.0 is 4096 in Q12 too
        {{50, 50, 50, 50, 50, 50}, 12345, 0, {50, 50, 50}},
        {{100, 100, 100, 100}, 16384, 3 * 16384, {0xEE, 0xEE, 100, 100}},  // offset 1.5: first column 2
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.source.size());
        Pic src(w, n, 1, 1, greyRow(c.source));
        Pic dst(w, 4, 1, 1);
        std::fill(dst.bytes.begin(), dst.bytes.end(), 0xEE);
        // Accumulator width 8 leaves room for the 4 destination columns.
        Reducer red(w, 1, 8);
        ASSERT_EQ(0, red.result);
        red.r.rotation = 0;
        // validWidth limits the source to the n real columns of each case.
        red.r.validWidth = n;
        red.r.validHeight = 1;
        // The rectangle is left, top, right, bottom in destination pixels, here all 4 columns of
        // the single row.
        const int32_t rect[4] = {0, 0, 4, 1};
        ASSERT_EQ(0,
                  hlq_jio_ImageSizeReducer_reduce2(&red.r, &dst.image, &src.image, rect, c.scale, 32768, c.offset, 0));
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(c.expected[i], dst.bytes[i * 3]) << i;
    }
}

TEST(ImageSizeReducer, AlphaRgb565RotationAndRefusals) {
    jpegfix::Work w;
    // BGRA8888: alpha averaged like any byte.
    {
        Pic src(w, 2, 1, 3, {10, 20, 30, 0, 30, 40, 50, 255});
        Pic dst(w, 1, 1, 3);
        Reducer red(w, 3, 4);
        red.r.rotation = 0;
        red.r.validWidth = 2;
        red.r.validHeight = 1;
        const int32_t rect[4] = {0, 0, 1, 1};
        ASSERT_EQ(0, hlq_jio_ImageSizeReducer_reduce2(&red.r, &dst.image, &src.image, rect, 16384, 32768, 0, 0));
        // Each byte is averaged and truncated: (10 + 30) / 2 = 20, (20 + 40) / 2 = 30, (30 + 50) /
        // 2 = 40, and alpha (0 + 255) / 2 = 127.
        EXPECT_EQ((std::vector<uint8_t>{20, 30, 40, 127}),
                  std::vector<uint8_t>(dst.bytes.begin(), dst.bytes.begin() + 4));
    }
    // RGB565 channels at their own precision: red 31 and 0 average to 15.
    {
        // Little-endian 0xF800 is red 31, green and blue 0; the second pixel is all 0.
        Pic src(w, 2, 1, 0, {0x00, 0xF8, 0x00, 0x00});
        Pic dst(w, 1, 1, 0);
        Reducer red(w, 0, 4);
        red.r.rotation = 0;
        red.r.validWidth = 2;
        red.r.validHeight = 1;
        const int32_t rect[4] = {0, 0, 1, 1};
        ASSERT_EQ(0, hlq_jio_ImageSizeReducer_reduce2(&red.r, &dst.image, &src.image, rect, 16384, 32768, 0, 0));
        // 15.5 truncates to 15, so the result is 15 << 11 = 30720, read back little-endian.
        EXPECT_EQ(15 << 11, dst.bytes[0] | (dst.bytes[1] << 8));
    }
    // A quarter turn of a 4 x 2 area into a 2 x 4 picture: (0, 0) lands at column 0, row 3.
    {
        std::vector<uint8_t> px;
        // Pixel i carries i × 10 in its first byte: row 0 is 0, 10, 20, 30 and row 1 is 40, 50,
        // 60, 70.
        for (int i = 0; i < 8; ++i) px.insert(px.end(), {static_cast<uint8_t>(i * 10), 0, 0});
        Pic src(w, 4, 2, 1, px);
        Pic dst(w, 2, 4, 1);
        Reducer red(w, 1, 4);
        red.r.rotation = 1;
        red.r.validWidth = 4;
        red.r.validHeight = 2;
        // The rectangle is given in unturned coordinates (4 × 2), though the destination is 2 × 4.
        const int32_t rect[4] = {0, 0, 4, 2};
        ASSERT_EQ(0, hlq_jio_ImageSizeReducer_reduce2(&red.r, &dst.image, &src.image, rect, 32768, 32768, 0, 0));
        EXPECT_EQ(0, dst.bytes[(3 * 2 + 0) * 3]);
        EXPECT_EQ(30, dst.bytes[(0 * 2 + 0) * 3]);  // (3, 0) at column 0, row 0
        EXPECT_EQ(40, dst.bytes[(3 * 2 + 1) * 3]);  // (0, 1) at column 1, row 3
    }
    // Refusals.
    {
        Pic a(w, 4, 4, 1), b(w, 4, 4, 1), c(w, 4, 4, 3);
        Reducer red(w, 1, 4);
        red.r.rotation = 0;
        const int32_t rect[4] = {0, 0, 4, 4};
        // A factor of 40000, above 32768 (1.0), is refused by the reducer.
        EXPECT_EQ(HALCYX_RESULT_BAD_PARAMETER,
                  hlq_jio_ImageSizeReducer_reduce2(&red.r, &a.image, &b.image, rect, 40000, 16384, 0, 0));
        // The destination is BGRA8888 while the source is RGB888.
        EXPECT_EQ(HALCYX_RESULT_BAD_PARAMETER,
                  hlq_jio_ImageSizeReducer_reduce2(&red.r, &c.image, &b.image, rect, 16384, 16384, 0, 0));
        // Rotations 0 to 3 are taken; 4 is refused.
        red.r.rotation = 4;
        EXPECT_EQ(HALCYX_RESULT_BAD_PARAMETER,
                  hlq_jio_ImageSizeReducer_reduce2(&red.r, &a.image, &b.image, rect, 16384, 16384, 0, 0));
        Reducer none(w, 2, 4);
        EXPECT_EQ(HALCYX_RESULT_UNSUPPORTED, none.result);
        EXPECT_EQ(HALCYX_RESULT_UNSUPPORTED, hlq_jio_ImageSizeReducer_init(&none.r, 24, 4));
        // Same format and width: the block stays; width 0 frees it.
        uint32_t* block = red.r.accumulators;
        EXPECT_EQ(0, hlq_jio_ImageSizeReducer_init(&red.r, 1, 4));
        EXPECT_EQ(block, red.r.accumulators);
        EXPECT_EQ(0, hlq_jio_ImageSizeReducer_init(&red.r, 1, 0));
        EXPECT_EQ(nullptr, red.r.accumulators);
    }
    EXPECT_EQ(1, hlq_jio_Heap_checks(&w.env.heap));
}

// The two-accumulator kernels: a block sized for what a row clears, even for
// a destination of the full accumulator width and an odd column count.
TEST(ImageSizeReducer, YuvKernelsStayInsideTheirBlock) {
    jpegfix::Work w;
    for (int32_t f : {4, 12, 13, 14, 15}) {
        Pic src(w, 10, 4, f);
        // Every byte except the 8 guard bytes is 90, so any average over the source must come out
        // as 90.
        for (size_t i = 0; i < src.bytes.size() - 8; ++i) src.bytes[i] = 90;
        Pic dst(w, 5, 2, f);
        // Accumulator width 5 is exactly the destination width.
        Reducer red(w, f, 5);
        red.r.rotation = 0;
        red.r.validWidth = 10;
        red.r.validHeight = 4;
        const int32_t rect[4] = {0, 0, 5, 2};
        // Halving both axes turns 10 × 4 into 5 × 2.
        ASSERT_EQ(0, hlq_jio_ImageSizeReducer_reduce2(&red.r, &dst.image, &src.image, rect, 16384, 16384, 0, 0)) << f;
        // plane0[4] is the fifth and last luma sample of the first row in the planar and
        // semiplanar formats, the odd column; format 4 is checked at byte 0.
        EXPECT_EQ(90, dst.image.plane0[f == 4 ? 0 : 4]) << f;
    }
    EXPECT_EQ(1, hlq_jio_Heap_checks(&w.env.heap));
}

struct Expander {
    Expander(jpegfix::Work& w, int32_t format, int32_t algorithm) {
        hlq_jio_construct_ImageSizeExpander(&e, &w.env.heap);
        result = hlq_jio_ImageSizeExpander_init(&e, format, algorithm);
    }
    hlq_jio_ImageSizeExpander e;
    int32_t result;
};

// 65536 is a factor of 2.0; bilinear puts the second output of {10, 20} halfway, at 15, and the
// last output stays at 20, the last source value.
TEST(ImageSizeExpander, NearestAndBilinearWorkedOutByHand) {
    jpegfix::Work w;
    struct Case {
        int32_t algorithm;
        std::vector<int> row;  // every source row the same
        int32_t factor;
        std::vector<int> expected;
    } cases[] = {
        {0, {3, 7, 11}, 32768, {3, 7, 11}},      {1, {3, 7, 11}, 32768, {3, 7, 11}},
        {0, {10, 20}, 65536, {10, 10, 20, 20}},  {1, {10, 20}, 65536, {10, 15, 20, 20}},
        {2, {10, 20}, 65536, {10, 10, 20, 20}},  // any other algorithm is nearest
        {-1, {10, 20}, 65536, {10, 10, 20, 20}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.row.size());
        std::vector<uint8_t> px;
        // Two identical rows, so the vertical blending seen in the next block cannot change the
        // results.
        for (int r = 0; r < 2; ++r) {
            auto g = greyRow(c.row);
            px.insert(px.end(), g.begin(), g.end());
        }
        Pic src(w, n, 2, 1, px);
        Pic dst(w, static_cast<int>(c.expected.size()), 2, 1);
        Expander ex(w, 1, c.algorithm);
        ASSERT_EQ(0, ex.result);
        ex.e.rotation = 0;
        ex.e.validWidth = n;
        ex.e.validHeight = 2;
        // Only the top destination row is written and checked.
        const int32_t rect[4] = {0, 0, static_cast<int32_t>(c.expected.size()), 1};
        ASSERT_EQ(0, hlq_jio_ImageSizeExpander_expand2(&ex.e, &dst.image, &src.image, rect, c.factor, 32768, 0, 0));
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(c.expected[i], dst.bytes[i * 3]) << c.algorithm << " " << i;
    }
    // Bilinear at 1.0 blends each row half and half with the row above.
    {
        Pic src(w, 1, 2, 1, {10, 10, 10, 30, 30, 30});
        Pic dst(w, 1, 2, 1);
        Expander ex(w, 1, 1);
        ex.e.rotation = 0;
        ex.e.validWidth = 1;
        ex.e.validHeight = 2;
        const int32_t rect[4] = {0, 0, 1, 2};
        hlq_jio_ImageSizeExpander_expand(&ex.e, &dst.image, &src.image, rect, 32768, 0, 0);
        // With 10 above 30, row 0 keeps 10 and row 1 gets (10 + 30) / 2 = 20.
        EXPECT_EQ(10, dst.bytes[0]);
        EXPECT_EQ(20, dst.bytes[3]);
    }
    // Alpha is copied from the upper-left pixel, never interpolated.
    {
        Pic src(w, 2, 1, 3, {0, 0, 0, 10, 100, 100, 100, 250});
        Pic dst(w, 4, 1, 3);
        Expander ex(w, 3, 1);
        ex.e.rotation = 0;
        ex.e.validWidth = 2;
        ex.e.validHeight = 1;
        const int32_t rect[4] = {0, 0, 4, 1};
        hlq_jio_ImageSizeExpander_expand2(&ex.e, &dst.image, &src.image, rect, 65536, 32768, 0, 0);
        // Byte 7 is the second output pixel's alpha: 10 from the first source pixel, not a blend
        // of 10 and 250.
        EXPECT_EQ(10, dst.bytes[4 + 3]);
        // Byte 4 is that pixel's first colour byte, halfway between 0 and 100.
        EXPECT_EQ(50, dst.bytes[4]);
    }
}

TEST(ImageSizeExpander, TurnedFactorsAndRefusals) {
    jpegfix::Work w;
    // Rotation 1 with factors (a, b): the source's width is scaled by b, its height by a.
    std::vector<uint8_t> px;
    for (int i = 0; i < 4; ++i) px.insert(px.end(), {static_cast<uint8_t>(10 * (i + 1)), 0, 0});
    Pic src(w, 2, 2, 1, px);  // 10 20 / 30 40
    Pic dst(w, 2, 4, 1);      // turned: 2 wide, 4 high
    std::fill(dst.bytes.begin(), dst.bytes.end(), 0);
    Expander ex(w, 1, 0);
    ex.e.rotation = 1;
    ex.e.validWidth = 2;
    ex.e.validHeight = 2;
    // The rectangle is unturned: width 4 because the factor of 65536 doubles the source's 2
    // columns, height 2 at 32768.
    const int32_t rect[4] = {0, 0, 4, 2};
    ASSERT_EQ(0, hlq_jio_ImageSizeExpander_expand2(&ex.e, &dst.image, &src.image, rect, 32768, 65536, 0, 0));
    // Unrotated (x, y) goes to column y, row 3 - x; x runs over 4 (width doubled).
    EXPECT_EQ(10, dst.bytes[(3 * 2 + 0) * 3]);
    // Unturned (1, 0) goes to column 0, row 2, and with width doubled it samples source column 0,
    // value 10.
    EXPECT_EQ(10, dst.bytes[(2 * 2 + 0) * 3]);
    // Unturned (3, 0) goes to column 0, row 0 and samples source column 1, value 20.
    EXPECT_EQ(20, dst.bytes[(0 * 2 + 0) * 3]);
    EXPECT_EQ(40, dst.bytes[(0 * 2 + 1) * 3]);
    // Rotations above 3 are refused, as with the reducer.
    ex.e.rotation = 5;
    EXPECT_EQ(HALCYX_RESULT_BAD_PARAMETER,
              hlq_jio_ImageSizeExpander_expand2(&ex.e, &dst.image, &src.image, rect, 32768, 32768, 0, 0));
    // Format 2 is refused at init, as is format 24 below.
    Expander none(w, 2, 0);
    EXPECT_EQ(HALCYX_RESULT_UNSUPPORTED, none.result);
    EXPECT_EQ(HALCYX_RESULT_UNSUPPORTED, hlq_jio_ImageSizeExpander_init(&none.e, 24, 1));
}

}  // namespace
