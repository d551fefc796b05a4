// Colour conversions of the eraser's image layer.
#include <gtest/gtest.h>

#include <cstring>

#include "ObjerImageConvert.h"
#include "ObjerTestEnv.h"

namespace {

struct Yuv {
    int y, u, v;
};

// Builds one pixel from the three per-channel helpers, so each helper is tested in isolation
// against the reference table.
Yuv rgbToYuvPixel(int r, int g, int b) {
    return {hlq_objer_rgbToY(r, g, b), hlq_objer_rgbToU(r, g, b), hlq_objer_rgbToV(r, g, b)};
}

TEST(ObjerColour, ReferenceColoursToYuvAndBack) {
    struct {
        int r, g, b;
        Yuv yuv;
    } cases[] = {
        {255, 255, 255, {255, 128, 128}},
        {0, 0, 0, {0, 128, 128}},
        {0, 0, 255, {29, 255, 107}},
        {255, 0, 0, {76, 84, 255}},
    };
    for (auto& c : cases) {
        const Yuv got = rgbToYuvPixel(c.r, c.g, c.b);
        EXPECT_EQ(got.y, c.yuv.y);
        EXPECT_EQ(got.u, c.yuv.u);
        EXPECT_EQ(got.v, c.yuv.v);
        // A pair of equal pixels has the same chroma as one of them.
        EXPECT_EQ(hlq_objer_rgbSumToU(2 * c.r, 2 * c.g, 2 * c.b), c.yuv.u);
        EXPECT_EQ(hlq_objer_rgbSumToV(2 * c.r, 2 * c.g, 2 * c.b), c.yuv.v);
        int r, g, b;
        hlq_objer_yuvToRgb(got.y, got.u, got.v, &r, &g, &b);
        // The forward and inverse transforms are allowed to drift by up to 4 per channel after
        // rounding.
        EXPECT_NEAR(r, c.r, 4);
        EXPECT_NEAR(g, c.g, 4);
        EXPECT_NEAR(b, c.b, 4);
    }
    int r, g, b;
    hlq_objer_yuvToRgb(128, 128, 128, &r, &g, &b);
    // Mid grey with neutral chroma must come back exactly.
    EXPECT_EQ(r, 128);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 128);
    hlq_objer_yuvToRgb(0, 128, 255, &r, &g, &b);
    EXPECT_EQ(r, 178);
    // With Y 0 and V at its top, green would fall below zero and is expected to come out as 0,
    // while red reaches 178.
    EXPECT_EQ(g, 0);
}

TEST(ObjerColour, IndexHelpers) {
    int32_t y0, y1, u, v;
    // Format 20 reports byte offsets within a two-pixel group: Y0 at 1, Y1 at 3, U at 0, V at 2.
    EXPECT_EQ(hlq_objer_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, 20), 1);
    EXPECT_EQ(y0, 1);
    EXPECT_EQ(y1, 3);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 2);
    // A format outside this group returns 0.
    EXPECT_EQ(hlq_objer_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, 23), 0);
    int32_t b = 0, g = 1, r = 2, a = 3;
    // An unsupported format must leave the caller's offsets untouched, which is why they are
    // preset.
    EXPECT_EQ(hlq_objer_ImageUint8888_getUint8888Index(&b, &g, &r, &a, 0), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(a, 3);
    int32_t y, uu, vv;
    EXPECT_EQ(hlq_objer_ImageYuv444Interleaved_getYuvIndex(&y, &uu, &vv, 32), 1);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(uu, 2);
    EXPECT_EQ(vv, 0);
}

TEST(ObjerColour, FourByteClearFollowsTheLayout) {
    ObjerTestEnv t;
    hlq_objer_Image im = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&im, 2, 1, nullptr, HLQ_OBJER_FMT_ARGB8888), 0);
    // The four arguments land in memory in reverse order, 4, 3, 2, 1, repeated for each pixel.
    hlq_objer_ImageUint8888_clear(&im, 1, 2, 3, 4);
    const uint8_t want[8] = {4, 3, 2, 1, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(im.plane0, want, 8), 0);
}

TEST(ObjerColour, Rgb888ToYuv420PlanarTakesChromaFromEvenRowsOnly) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 3, 2, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    const uint8_t px[18] = {255, 0, 0, 0, 0, 255, 255, 255, 255,  // row 0: red, blue, white
                            0,   0, 0, 0, 0, 0,   0,   0,   0};   // row 1: black
    std::memcpy(src.plane0, px, 18);
    ASSERT_EQ(hlq_objer_Image_init(&dst, 3, 2, nullptr, HLQ_OBJER_FMT_YUV420_PLANAR), 0);
    // The U plane of a 3-wide image has a pitch of 1: give the lone pixel room.
    hlq_objer_ImageLayout layout = {{nullptr, nullptr, nullptr}, {3, 2, 2}};
    ASSERT_EQ(hlq_objer_Image_initWithPitch(&dst, 3, 2, &layout, HLQ_OBJER_FMT_YUV420_PLANAR), 0);
    ASSERT_EQ(hlq_objer_ImageRgb888_toYuv420Planar(&dst, &src), 0);
    EXPECT_EQ(dst.plane0[0], 76);
    EXPECT_EQ(dst.plane0[1], 29);
    EXPECT_EQ(dst.plane0[2], 255);
    EXPECT_EQ(dst.plane0[3], 0);
    // Chroma of the first pair comes from the summed red and blue pixels; the black row below does
    // not enter the sum.
    EXPECT_EQ(dst.plane1[0], hlq_objer_rgbSumToU(255, 0, 255));
    EXPECT_EQ(dst.plane2[0], hlq_objer_rgbSumToV(255, 0, 255));
    EXPECT_EQ(dst.plane1[1], 128);  // the lone white pixel
    EXPECT_EQ(dst.plane2[1], 128);
}

TEST(ObjerColour, SemiplanarOrderAndOddWidthStayInsideRows) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), uv = t.image(), vu = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 2, 2, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    for (int i = 0; i < 4; ++i) {
        src.plane0[3 * i] = 0;
        src.plane0[3 * i + 1] = 0;
        src.plane0[3 * i + 2] = 255;
    }
    ASSERT_EQ(hlq_objer_Image_init(&uv, 2, 2, nullptr, HLQ_OBJER_FMT_YUV420_SEMIPLANAR), 0);
    ASSERT_EQ(hlq_objer_Image_init(&vu, 2, 2, nullptr, HLQ_OBJER_FMT_YVU420_SEMIPLANAR), 0);
    // An all-blue image gives U 255 and V 107, so the two orders are told apart by which byte
    // comes first.
    hlq_objer_ImageRgb888_toYuv420Semiplanar(&uv, &src);
    hlq_objer_ImageRgb888_toYvu420Semiplanar(&vu, &src);
    EXPECT_EQ(uv.plane1[0], 255);
    EXPECT_EQ(uv.plane1[1], 107);
    EXPECT_EQ(vu.plane1[0], 107);
    EXPECT_EQ(vu.plane1[1], 255);

    // Odd width into exactly sized caller planes: nothing lands outside.
    std::vector<uint8_t> rgb(5 * 3 * 3, 200);
    // The buffers are exactly the sizes the test supplies, with no slack past the last row.
    std::vector<uint8_t> y(15), c(5 * 3);
    hlq_objer_Image s = t.image(), d = t.image();
    hlq_objer_Image_init(&s, 5, 3, rgb.data(), HLQ_OBJER_FMT_RGB888);
    void* planes[2] = {y.data(), c.data()};
    hlq_objer_Image_init(&d, 5, 3, planes, HLQ_OBJER_FMT_YUV422_SEMIPLANAR);
    EXPECT_EQ(hlq_objer_ImageRgb888_toYuv422Semiplanar(&d, &s), 0);
    // A grey of 200 keeps Y at 200, and the last luma byte is still written.
    EXPECT_EQ(y[14], 200);
}

TEST(ObjerColour, InterleavedRoundTripsAndRectangles) {
    ObjerTestEnv t;
    hlq_objer_Image rgb = t.image(), yuyv = t.image(), back = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&rgb, 4, 2, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    for (int i = 0; i < 24; ++i) rgb.plane0[i] = static_cast<uint8_t>(60 + 7 * i);
    // Format 20 is the layout whose luma of pixel 0 sits at byte 1 of each group.
    ASSERT_EQ(hlq_objer_Image_init(&yuyv, 4, 2, nullptr, 20), 0);
    ASSERT_EQ(hlq_objer_ImageRgb888_toYuv422Interleaved(&yuyv, &rgb, nullptr), 0);
    ASSERT_EQ(hlq_objer_Image_init(&back, 4, 2, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    ASSERT_EQ(hlq_objer_ImageYuv422Interleaved_toRgb888(&back, &yuyv), 0);
    // The round trip through subsampled chroma is allowed up to 12 per byte.
    for (int i = 0; i < 24; ++i) EXPECT_NEAR(back.plane0[i], rgb.plane0[i], 12) << i;
    // Y of pixel 0 sits at byte 1 of the UYVY group.
    EXPECT_EQ(yuyv.plane0[1], hlq_objer_rgbToY(rgb.plane0[0], rgb.plane0[1], rgb.plane0[2]));

    // A rectangle writes its groups packed from the start of plane 0.
    std::vector<uint8_t> out(16, 0xEE);
    hlq_objer_Image packed = t.image();
    hlq_objer_Image_init(&packed, 2, 2, out.data(), HLQ_OBJER_FMT_YUV422_YUYV);
    // The rectangle spans columns 2 and 3 of both rows; pixel (2, 0) starts at byte 6 of the
    // source and pixel (2, 1) at byte 18.
    const int32_t rect[4] = {2, 0, 4, 2};
    ASSERT_EQ(hlq_objer_ImageRgb888_toYuv422Interleaved(&packed, &rgb, rect), 0);
    EXPECT_EQ(out[0], hlq_objer_rgbToY(rgb.plane0[6], rgb.plane0[7], rgb.plane0[8]));
    EXPECT_EQ(out[4], hlq_objer_rgbToY(rgb.plane0[18], rgb.plane0[19], rgb.plane0[20]));
    // Two rows of one four-byte group fill only bytes 0 to 7, so byte 8 keeps its fill.
    EXPECT_EQ(out[8], 0xEE);

    hlq_objer_Image wrong = t.image();
    hlq_objer_Image_init(&wrong, 4, 2, nullptr, HLQ_OBJER_FMT_RGB888);
    EXPECT_EQ(hlq_objer_ImageRgb888_toYuv422Interleaved(&wrong, &rgb, nullptr), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(hlq_objer_ImageYuv422Interleaved_toRgb888(&back, &rgb), HALCYX_RESULT_UNSUPPORTED);
}

TEST(ObjerColour, Rgb565Expansion) {
    ObjerTestEnv t;
    hlq_objer_Image s = t.image(), d = t.image(), argb = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&s, 1, 1, nullptr, HLQ_OBJER_FMT_RGB565), 0);
    // Low byte first, the sample is 0xF800: red at full five-bit scale, no green or blue.
    s.plane0[0] = 0x00;
    s.plane0[1] = 0xF8;
    ASSERT_EQ(hlq_objer_Image_init(&d, 1, 1, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    hlq_objer_ImageRgb565_toRgb888(&d, &s);
    // Red expands to 248, with the low three bits left at zero.
    EXPECT_EQ(d.plane0[0], 248);
    EXPECT_EQ(d.plane0[1], 0);
    ASSERT_EQ(hlq_objer_Image_init(&argb, 1, 1, nullptr, HLQ_OBJER_FMT_ARGB8888), 0);
    ASSERT_EQ(hlq_objer_ImageRgb565_toUint8888(&argb, &s), 0);
    // Byte 0 is set to 255 and red follows at byte 1.
    EXPECT_EQ(argb.plane0[0], 255);
    EXPECT_EQ(argb.plane0[1], 248);
    // A three-byte destination is refused by the four-byte conversion.
    EXPECT_EQ(hlq_objer_ImageRgb565_toUint8888(&d, &s), HALCYX_RESULT_UNSUPPORTED);
    // And back through the four-byte layout.
    hlq_objer_Image s2 = t.image();
    hlq_objer_Image_init(&s2, 1, 1, nullptr, HLQ_OBJER_FMT_RGB565);
    hlq_objer_ImageUint8888_toRgb565(&s2, &argb);
    // Packing 248 back gives the original bytes.
    EXPECT_EQ(s2.plane0[1], 0xF8);
    EXPECT_EQ(s2.plane0[0], 0x00);
}

TEST(ObjerColour, Yuv444InterleavedRescalesByNearestNeighbour) {
    ObjerTestEnv t;
    hlq_objer_Image s = t.image(), d = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&s, 2, 2, nullptr, HLQ_OBJER_FMT_YUV444_YUV), 0);
    // Neutral chroma makes each output channel equal its Y, so 10, 60, 110 and 160 can be read
    // directly.
    const uint8_t px[12] = {10, 128, 128, 60, 128, 128, 110, 128, 128, 160, 128, 128};
    std::memcpy(s.plane0, px, 12);
    ASSERT_EQ(hlq_objer_Image_init(&d, 4, 4, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    const int32_t rect[4] = {0, 0, 4, 4};
    ASSERT_EQ(hlq_objer_ImageYuv444Interleaved_toRgb888(&d, &s, rect), 0);
    EXPECT_EQ(d.plane0[0], 10);
    // Each source pixel covers 2 x 2 output pixels: output pixels 0 and 1 both take 10, and pixel
    // 2 takes 60.
    EXPECT_EQ(d.plane0[3], 10);
    EXPECT_EQ(d.plane0[6], 60);
    // Row 3, pixel 3 of the 4 x 4 output comes from the bottom-right source pixel.
    EXPECT_EQ(d.plane0[3 * 4 * 3 + 9], 160);
    hlq_objer_Image empty = t.image();
    const int32_t none[4] = {0, 0, 0, 0};
    // An empty rectangle into an unallocated image fails rather than doing nothing.
    EXPECT_EQ(hlq_objer_ImageYuv444Interleaved_toRgb888(&empty, &s, none), HALCYX_RESULT_GENERAL_FAILURE);
}

TEST(ObjerColour, SampleFormats) {
    ObjerTestEnv t;
    hlq_objer_Image a = t.image(), b = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&a, 3, 2, nullptr, HLQ_OBJER_FMT_UINT8), 0);
    // Only the low byte of the value, 0xAB, is stored.
    hlq_objer_ImageUint8_clear(&a, 0x1AB);
    EXPECT_EQ(a.plane0[5], 0xAB);
    ASSERT_EQ(hlq_objer_Image_init(&b, 3, 2, nullptr, HLQ_OBJER_FMT_UINT16), 0);
    hlq_objer_ImageUint8_toUint16(&b, &a);
    EXPECT_EQ(b.plane0[0], 0);
    // Widening places the 8-bit value in the high byte, stored low byte first: 0x00 then 0xAB.
    EXPECT_EQ(b.plane0[1], 0xAB);
    hlq_objer_ImageUint16_clear(&b, 0x1234);
    hlq_objer_ImageUint16_toUint8(&a, &b);
    // Narrowing keeps the high byte, so 0x1234 becomes 0x12.
    EXPECT_EQ(a.plane0[4], 0x12);
}

}  // namespace
