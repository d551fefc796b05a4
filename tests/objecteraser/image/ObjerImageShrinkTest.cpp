// The luminance shrink that feeds the motion detector.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ObjerImageShrink.h"
#include "ObjerTestEnv.h"

namespace {

TEST(ObjerShrink, RefusesStepZeroAndFormatsWithoutMember) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 8, 8, nullptr, HLQ_OBJER_FMT_BGR888), 0);
    const int32_t rect[4] = {0, 0, 8, 8};
    EXPECT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect, 0), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect, 1), HALCYX_RESULT_UNSUPPORTED);
    hlq_objer_Image_init(&src, 8, 8, nullptr, HLQ_OBJER_FMT_INT32);
    EXPECT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect, 1), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(dst.format, 255);
    EXPECT_EQ(dst.plane0, nullptr);
    hlq_objer_Image_init(&src, 8, 8, nullptr, HLQ_OBJER_FMT_UINT8);
    const int32_t outside[4] = {0, 0, 9, 8};
    EXPECT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, outside, 1), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect, -2), HALCYX_RESULT_BAD_PARAMETER);
    // A rectangle narrower than one step gives an empty output, which has no buffer.
    const int32_t narrow[4] = {0, 0, 2, 8};
    EXPECT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, narrow, 3), HALCYX_RESULT_NO_MEMORY);
}

TEST(ObjerShrink, Uint8PatternsPerStep) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 12, 12, nullptr, HLQ_OBJER_FMT_UINT8), 0);
    for (int i = 0; i < 144; ++i) src.plane0[i] = static_cast<uint8_t>(i);
    auto at = [&](int x, int y) { return static_cast<int>(src.plane0[y * 12 + x]); };
    struct {
        int32_t step;
        int32_t expect00;
    } cases[] = {
        {1, at(1, 2)},
        {2, (at(1, 2) + at(2, 3)) >> 1},
        {3, (at(1, 2) + at(3, 2) + at(1, 4) + at(3, 4)) >> 2},
        {4, (at(1, 2) + at(3, 2) + at(1, 4) + at(3, 4)) >> 2},
        {5, at(1, 2)},
    };
    const int32_t rect[4] = {1, 2, 11, 12};
    for (auto& c : cases) {
        ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect, c.step), 0);
        EXPECT_EQ(dst.format, HLQ_OBJER_FMT_UINT8);
        EXPECT_EQ(dst.width, 10 / c.step);
        EXPECT_EQ(dst.height, 10 / c.step);
        EXPECT_EQ(dst.plane0[0], c.expect00) << c.step;
    }
    // Width 10 at step 3: three outputs, the last from column left + 6 (+ 2).
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect, 3), 0);
    EXPECT_EQ(dst.plane0[2], (at(7, 2) + at(9, 2) + at(7, 4) + at(9, 4)) >> 2);

    // A 2 x 2 block at step 2 averages its diagonal only:
    // (10 + 41) >> 1 = 25, the other two samples unread.
    hlq_objer_Image blk = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&blk, 2, 2, nullptr, HLQ_OBJER_FMT_UINT8), 0);
    const uint8_t v[4] = {10, 20, 30, 41};
    std::memcpy(blk.plane0, v, 4);
    const int32_t all[4] = {0, 0, 2, 2};
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &blk, all, 2), 0);
    EXPECT_EQ(dst.plane0[0], 25);
}

TEST(ObjerShrink, DestinationBufferIsReusedAcrossFrames) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 64, 48, nullptr, HLQ_OBJER_FMT_YUV420_SEMIPLANAR), 0);
    std::memset(src.plane0, 90, 64 * 48);
    const int32_t rect[4] = {0, 0, 64, 48};
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect, 2), 0);
    uint8_t* first = dst.plane0;
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect, 2), 0);
    EXPECT_EQ(dst.plane0, first);
    EXPECT_EQ(dst.plane0[32 * 24 - 1], 90);
}

TEST(ObjerShrink, PackedColourLuminance) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    const int32_t rect1[4] = {0, 0, 1, 1};
    // RGB565 white gives 252: the green field shifted, never replicated.
    ASSERT_EQ(hlq_objer_Image_init(&src, 1, 1, nullptr, HLQ_OBJER_FMT_RGB565), 0);
    src.plane0[0] = 0xFF;
    src.plane0[1] = 0xFF;
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect1, 1), 0);
    EXPECT_EQ(dst.plane0[0], 252);

    // RGB888 step 3 reads only the green bytes of the four corners.
    ASSERT_EQ(hlq_objer_Image_init(&src, 3, 3, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    std::memset(src.plane0, 255, 27);
    const int corners[] = {0, 2, 6, 8};
    const int greens[] = {8, 16, 24, 32};
    for (int i = 0; i < 4; ++i) src.plane0[3 * corners[i] + 1] = static_cast<uint8_t>(greens[i]);
    const int32_t rect3[4] = {0, 0, 3, 3};
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect3, 3), 0);
    EXPECT_EQ(dst.plane0[0], (8 + 16 + 24 + 32) >> 2);

    // Four-byte layout: green by position.
    ASSERT_EQ(hlq_objer_Image_init(&src, 1, 1, nullptr, HLQ_OBJER_FMT_ARGB8888), 0);
    const uint8_t argb[4] = {1, 2, 77, 4};  // A R G B
    std::memcpy(src.plane0, argb, 4);
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect1, 1), 0);
    EXPECT_EQ(dst.plane0[0], 77);

    // YUV422 YUYV with left 5 starts at pixel 4.
    ASSERT_EQ(hlq_objer_Image_init(&src, 8, 1, nullptr, HLQ_OBJER_FMT_YUV422_YUYV), 0);
    for (int i = 0; i < 16; ++i) src.plane0[i] = static_cast<uint8_t>(100 + i);
    const int32_t rectL5[4] = {5, 0, 7, 1};
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rectL5, 1), 0);
    EXPECT_EQ(dst.width, 2);
    EXPECT_EQ(dst.plane0[0], 108);  // Y0 of group 2 = pixel 4
    EXPECT_EQ(dst.plane0[1], 110);  // Y1 of group 2 = pixel 5

    // YUV444 UVY: Y at byte 2.
    ASSERT_EQ(hlq_objer_Image_init(&src, 1, 1, nullptr, 33), 0);
    src.plane0[0] = 1;
    src.plane0[1] = 2;
    src.plane0[2] = 99;
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, rect1, 1), 0);
    EXPECT_EQ(dst.plane0[0], 99);

    // A member called with a format outside its group.
    EXPECT_EQ(hlq_objer_ImageYuv422Interleaved_toYUint8Shrink(&dst, &src, rect1, 1), HALCYX_RESULT_BAD_PARAMETER);
}

// A Bayer frame whose sample at (x, y) is given by a function.
template <typename F>
void fillBayer8(hlq_objer_Image* im, F f) {
    for (int y = 0; y < im->height; ++y) {
        for (int x = 0; x < im->width; ++x) im->plane0[y * im->pitch0 + x] = static_cast<uint8_t>(f(x, y));
    }
}

TEST(ObjerShrink, Bayer8Patterns) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 12, 12, nullptr, HLQ_OBJER_FMT_BAYER8_RGGB), 0);
    // Greens carry 10 * column + row, the rest 255.
    auto isGreenRggb = [](int x, int y) { return ((x + y) & 1) == 1; };
    fillBayer8(&src, [&](int x, int y) { return isGreenRggb(x, y) ? 10 * x + y : 255; });
    auto G = [](int x, int y) { return 10 * x + y; };
    const int32_t all[4] = {0, 0, 12, 12};

    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, all, 2), 0);
    EXPECT_EQ(dst.plane0[0], (G(1, 0) + G(0, 1)) >> 1);

    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, all, 3), 0);
    // (0,0) is red: edge centres. (3,0) is green: corners.
    EXPECT_EQ(dst.plane0[0], (G(1, 0) + G(0, 1) + G(2, 1) + G(1, 2)) >> 2);
    EXPECT_EQ(dst.plane0[1], (G(3, 0) + G(5, 0) + G(3, 2) + G(5, 2)) >> 2);

    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, all, 4), 0);
    EXPECT_EQ(dst.plane0[0], (G(1, 0) + G(3, 0) + G(1, 2) + G(3, 2)) >> 2);

    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, all, 5), 0);
    // (0,1) is green in RGGB.
    EXPECT_EQ(dst.plane0[0], (G(0, 1) + G(2, 1) + G(2, 3) + G(4, 3)) >> 2);

    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, all, 6), 0);
    int sum = 0, n = 0;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            if (isGreenRggb(x, y)) {
                sum += G(x, y);
                ++n;
            }
        }
    }
    EXPECT_EQ(n, 18);
    EXPECT_EQ(dst.plane0[0], sum / n);
}

TEST(ObjerShrink, Bayer8AndPackedStepOne) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 8, 2, nullptr, HLQ_OBJER_FMT_BAYER8_GRBG), 0);
    // GRBG: green at even columns of row 0, odd columns of row 1.
    fillBayer8(&src, [](int x, int y) { return ((x + y) & 1) == 0 ? x + 1 + 100 * y : 250; });
    const int32_t all[4] = {0, 0, 8, 2};
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, all, 1), 0);
    const uint8_t row0[8] = {1, 1, 3, 3, 5, 5, 7, 7};
    const uint8_t row1[8] = {102, 102, 104, 104, 106, 106, 108, 108};
    EXPECT_EQ(std::memcmp(dst.plane0, row0, 8), 0);
    EXPECT_EQ(std::memcmp(dst.plane0 + 8, row1, 8), 0);

    // Odd output width at the image's right edge: the partner column is absent.
    const int32_t odd[4] = {0, 0, 7, 2};
    hlq_objer_Image src7 = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src7, 7, 2, nullptr, HLQ_OBJER_FMT_BAYER8_RGGB), 0);
    fillBayer8(&src7, [](int x, int y) { return ((x + y) & 1) ? 10 + x : 250; });
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src7, odd, 1), 0);
    EXPECT_EQ(dst.plane0[6], 15);  // row 0: column 6 is red, its left neighbour green

    // Packed RGGB: G0 at column 0 when green, else the right neighbour.
    hlq_objer_Image packed = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&packed, 8, 2, nullptr, HLQ_OBJER_FMT_BAYER10_M8L2PACKED_RGGB), 0);
    // Row 1 of RGGB starts with green. MSB bytes at x + (x >> 2).
    for (int x = 0; x < 8; ++x) {
        packed.plane0[packed.pitch0 + x + (x >> 2)] = static_cast<uint8_t>(((x + 1) & 1) ? 20 + x : 250);
    }
    const int32_t row1r[4] = {0, 1, 8, 2};
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &packed, row1r, 1), 0);
    const uint8_t want[8] = {20, 22, 22, 24, 24, 26, 26, 26};
    EXPECT_EQ(std::memcmp(dst.plane0, want, 8), 0);
}

TEST(ObjerShrink, UnpackedBayerShifts) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 2, 2, nullptr, HLQ_OBJER_FMT_BAYER16_RGGB), 0);
    const uint16_t s[4] = {9, 1000, 3000, 9};
    std::memcpy(src.plane0, s, 8);
    const int32_t all[4] = {0, 0, 2, 2};
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &src, all, 2), 0);
    EXPECT_EQ(dst.plane0[0], ((1000 + 3000) >> 1) >> 8);

    hlq_objer_Image b10 = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&b10, 2, 2, nullptr, 40), 0);
    const uint16_t s10[4] = {0, 1020, 500, 0};
    std::memcpy(b10.plane0, s10, 8);
    ASSERT_EQ(hlq_objer_Image_toYUint8Shrink(&dst, &b10, all, 1), 0);
    EXPECT_EQ(dst.plane0[0], 1020 >> 2);
    EXPECT_EQ(dst.plane0[2], 500 >> 2);

    // Called directly with another format: refused before the destination is touched.
    hlq_objer_Image untouched = t.image();
    EXPECT_EQ(hlq_objer_ImageBayer12Unpacked_toYUint8Shrink(&untouched, &src, all, 1), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(untouched.format, 255);
    EXPECT_EQ(hlq_objer_ImageBayer16_toYUint8Shrink(nullptr, &src, all, 1), HALCYX_RESULT_BAD_PARAMETER);
}

}  // namespace
