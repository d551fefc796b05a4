// The eraser's image record: format table, sizes, (re)initialisation and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "ObjerImage.h"
#include "ObjerTestEnv.h"

namespace {

// Name lookup is an exact, case-sensitive match: the lowercase spelling and the empty name both
// fall through to 255, the same value a fresh image from t.image() carries.
TEST(ObjerFormatTable, NamesMapToNumbersAndBack) {
    EXPECT_EQ(hlq_objer_IF_getImageFormat("YUV420_SEMIPLANAR"), 26);
    EXPECT_EQ(hlq_objer_IF_getImageFormat("yuv420_semiplanar"), 255);
    EXPECT_EQ(hlq_objer_IF_getImageFormat(""), 255);
    EXPECT_EQ(hlq_objer_IF_getImageFormat("UINT8"), 56);
    EXPECT_EQ(hlq_objer_IF_getImageFormat("ARGB8888"), 14);
    EXPECT_STREQ(hlq_objer_IF_getImageFormatStr(61), "RGB161616");
    // The table ends at index 61, so 62 and -1 both give a null name rather than a string.
    EXPECT_EQ(hlq_objer_IF_getImageFormatStr(62), nullptr);
    EXPECT_EQ(hlq_objer_IF_getImageFormatStr(-1), nullptr);
    // Mapping each index to its name and back proves all 62 names are distinct, since a repeated
    // name would return the earlier index and fail here.
    for (int32_t i = 0; i < 62; ++i) {
        EXPECT_EQ(hlq_objer_IF_getImageFormat(hlq_objer_IF_getImageFormatStr(i)), i);
    }
}

TEST(ObjerFormatTable, DisplayModes) {
    struct {
        int32_t w, h, mode;
    } cases[] = {{4000, 3000, 1}, {7680, 4320, 0}, {7681, 4320, 24},    {100, 100, 23},
                 {128, 96, 22},   {1920, 1080, 8}, {100000, 100000, 24}};
    // 7680 x 4320 maps to 0 but one more column gives 24, as does 100000 square, so frames past
    // that size share mode 24; 100 x 100 lands on 23.
    for (auto& c : cases) EXPECT_EQ(hlq_objer_IF_getDisplayMode(c.w, c.h), c.mode) << c.w << "x" << c.h;
    // Mode 1's pixel size is 12000000, which is 4000 * 3000, the frame mode 1 came from; mode 23
    // reports 0.
    EXPECT_EQ(hlq_objer_IF_getPixelSize(1), 12000000);
    EXPECT_EQ(hlq_objer_IF_getPixelSize(23), 0);
}

TEST(ObjerFormatTable, SizesPerFormat) {
    struct {
        const char* name;
        int32_t w, h;
        int64_t total, y, u, uv;
    } cases[] = {
        {"YUV420_SEMIPLANAR", 5, 5, 25 + 36 / 2, 25, 0, (5 * 6) >> 1},
        {"YUV422_YUYV", 5, 2, 22, 0, 0, 0},
        {"BAYER10_M8L2PACKED_RGGB", 4, 4, 20, 0, 0, 0},
        {"YUV420_PLANAR", 640, 480, 460800, 307200, 76800, 0},
        {"YUV422_PLANAR", 6, 3, 36, 18, 9, 0},
        {"YUV444_PLANAR", 3, 3, 27, 9, 9, 0},
        {"RGB888", 3, 2, 18, 0, 0, 0},
        {"INT32", 3, 2, 24, 0, 0, 0},
        {"HSV", 3, 2, 0, 0, 0, 0},
        {"nope", 3, 2, 0, 0, 0, 0},
    };
    // V is compared against the u column, so the U and V getters must agree. The HSV and
    // unknown-name rows expect 0 from every getter. Worked case: YUV420_SEMIPLANAR at 5 x 5
    // expects 25 luma bytes plus 36 / 2 = 18 chroma, total 43, yet 15 from the UV getter.
    for (auto& c : cases) {
        EXPECT_EQ(hlq_objer_IF_getImageSize(c.w, c.h, c.name), c.total) << c.name;
        EXPECT_EQ(hlq_objer_IF_getImageSizeY(c.w, c.h, c.name), c.y) << c.name;
        EXPECT_EQ(hlq_objer_IF_getImageSizeU(c.w, c.h, c.name), c.u) << c.name;
        EXPECT_EQ(hlq_objer_IF_getImageSizeV(c.w, c.h, c.name), c.u) << c.name;
        EXPECT_EQ(hlq_objer_IF_getImageSizeUV(c.w, c.h, c.name), c.uv) << c.name;
    }
    // Huge sizes do not wrap.
    EXPECT_EQ(hlq_objer_IF_getImageSize(65536, 65536, "ARGB8888"), 4LL * 65536 * 65536);
}

TEST(ObjerImage, OwnedPlanarLayoutAndPitches) {
    ObjerTestEnv t;
    hlq_objer_Image im = t.image();
    EXPECT_EQ(im.format, 255);
    // A null plane pointer makes init allocate one owned block (external 0): U follows 640 * 480 =
    // 307200 luma bytes, V follows U's 320 * 240 = 76800.
    ASSERT_EQ(hlq_objer_Image_init(&im, 640, 480, nullptr, HLQ_OBJER_FMT_YUV420_PLANAR), 0);
    EXPECT_EQ(im.external, 0);
    EXPECT_EQ(im.pitch0, 640);
    EXPECT_EQ(im.pitch1, 320);
    EXPECT_EQ(im.pitch2, 320);
    EXPECT_EQ(im.plane1 - im.plane0, 307200);
    EXPECT_EQ(im.plane2 - im.plane0, 307200 + 76800);

    // RGB888 is one plane of 3 bytes per pixel: pitch 7 * 3 = 21, plane1 left null.
    ASSERT_EQ(hlq_objer_Image_init(&im, 7, 3, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    EXPECT_EQ(im.pitch0, 21);
    EXPECT_EQ(im.plane1, nullptr);
    // The interleaved chroma rows are as wide as the luma rows (pitch1 6), and the UV plane starts
    // after 6 * 4 = 24 luma bytes.
    ASSERT_EQ(hlq_objer_Image_init(&im, 6, 4, nullptr, HLQ_OBJER_FMT_YUV420_SEMIPLANAR), 0);
    EXPECT_EQ(im.pitch0, 6);
    EXPECT_EQ(im.pitch1, 6);
    EXPECT_EQ(im.plane1 - im.plane0, 24);
    // Reinitialising to 0 x 0 with format 255 releases the owned block and leaves plane0 null.
    EXPECT_EQ(hlq_objer_Image_init(&im, 0, 0, nullptr, 255), 0);
    EXPECT_EQ(im.plane0, nullptr);
    EXPECT_EQ(hlq_objer_Heap_checks(&t.env.heap), 1);
}

TEST(ObjerImage, ReinitialisingKeepsOrReplacesTheBlock) {
    ObjerTestEnv t;
    hlq_objer_Image im = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&im, 640, 480, nullptr, HLQ_OBJER_FMT_YUV420_SEMIPLANAR), 0);
    uint8_t* block = im.plane0;
    // 480 x 640 needs the same total as 640 x 480, so the block is kept and only the plane offsets
    // change, UV now after 480 * 640.
    ASSERT_EQ(hlq_objer_Image_init(&im, 480, 640, nullptr, HLQ_OBJER_FMT_YUV420_SEMIPLANAR), 0);
    EXPECT_EQ(im.plane0, block);
    EXPECT_EQ(im.plane1 - im.plane0, 480 * 640);
    // Another block of the same size first, so that a new block lands elsewhere.
    hlq_objer_Image other = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&other, 16, 16, nullptr, HLQ_OBJER_FMT_UINT8), 0);
    ASSERT_EQ(hlq_objer_Image_init(&im, 642, 480, nullptr, HLQ_OBJER_FMT_YUV420_SEMIPLANAR), 0);
    // 642 x 480 needs more than the old block holds, so init gives the old one back and allocates
    // anew.
    EXPECT_NE(im.plane0, block);
    EXPECT_EQ(im.width, 642);

    // Caller planes: the owned block goes back to the heap, even at the same size.
    uint8_t pixels[64 * 3];
    ASSERT_EQ(hlq_objer_Image_init(&other, 16, 16, nullptr, HLQ_OBJER_FMT_UINT8), 0);
    uint8_t* otherBlock = other.plane0;
    ASSERT_EQ(hlq_objer_Image_init(&other, 16, 4, pixels, HLQ_OBJER_FMT_RGB888), 0);
    EXPECT_EQ(other.external, 1);
    EXPECT_EQ(other.plane0, pixels);
    // 16 x 4 RGB888 is 192 bytes, exactly pixels' size. Freeing otherBlock again fails, which
    // shows init already returned it when it switched to the caller's buffer.
    EXPECT_EQ(hlq_objer_Heap_free(&t.env.heap, otherBlock), HALCYX_RESULT_GENERAL_FAILURE);

    // Borrowed planes are only forgotten.
    ASSERT_EQ(hlq_objer_Image_init(&other, 0, 0, nullptr, 255), 0);
    EXPECT_EQ(other.external, 0);
    EXPECT_EQ(other.plane0, nullptr);
    EXPECT_EQ(hlq_objer_Heap_checks(&t.env.heap), 1);
}

TEST(ObjerImage, RefusesNegativeHugeAndUnaffordableSizes) {
    ObjerTestEnv t(4096);
    hlq_objer_Image im = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&im, 8, 8, nullptr, HLQ_OBJER_FMT_UINT8), 0);
    // Both refusals leave the earlier 8 x 8 image intact, so the sizes are checked before anything
    // is released.
    EXPECT_EQ(hlq_objer_Image_init(&im, -1, 8, nullptr, HLQ_OBJER_FMT_UINT8), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_Image_init(&im, 65536, 65536, nullptr, HLQ_OBJER_FMT_ARGB8888), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(im.width, 8);
    EXPECT_NE(im.plane0, nullptr);
    // 100 x 100 RGB888 needs 30000 bytes of a 4096-byte environment. The old block is already
    // released (plane0 null) while width and format keep their old values.
    EXPECT_EQ(hlq_objer_Image_init(&im, 100, 100, nullptr, HLQ_OBJER_FMT_RGB888), HALCYX_RESULT_NO_MEMORY);
    EXPECT_EQ(im.plane0, nullptr);
    EXPECT_EQ(im.width, 8);
    EXPECT_EQ(im.format, HLQ_OBJER_FMT_UINT8);
    // A name outside the table allocates nothing.
    EXPECT_EQ(hlq_objer_Image_init(&im, 10, 10, nullptr, 255), 0);
    EXPECT_EQ(im.plane0, nullptr);
}

TEST(ObjerImage, InitWithPitchLaysOutPlanesByRows) {
    ObjerTestEnv t;
    hlq_objer_Image im = t.image();
    // initWithPitch requires a layout; passing none is refused.
    EXPECT_EQ(hlq_objer_Image_initWithPitch(&im, 4, 4, nullptr, HLQ_OBJER_FMT_UINT8), HALCYX_RESULT_BAD_PARAMETER);
    hlq_objer_ImageLayout layout = {{nullptr, nullptr, nullptr}, {64, 40, 40}};
    ASSERT_EQ(hlq_objer_Image_initWithPitch(&im, 30, 9, &layout, HLQ_OBJER_FMT_YUV420_PLANAR), 0);
    EXPECT_EQ(im.pitch0, 64);
    EXPECT_EQ(im.pitch1, 40);
    // Planes follow by whole rows of their pitch: U after 9 rows of 64, V after ceil(9 / 2) = 5
    // chroma rows of 40.
    EXPECT_EQ(im.plane1 - im.plane0, 9 * 64);
    EXPECT_EQ(im.plane2 - im.plane1, 5 * 40);
    // An owned block is always given back, even at an unchanged total size.
    uint8_t* first = im.plane0;
    hlq_objer_Image blocker = t.image();
    hlq_objer_Image_init(&blocker, 8, 8, nullptr, HLQ_OBJER_FMT_UINT8);
    hlq_objer_ImageLayout wider = {{nullptr, nullptr, nullptr}, {80, 40, 40}};
    ASSERT_EQ(hlq_objer_Image_initWithPitch(&im, 30, 9, &wider, HLQ_OBJER_FMT_YUV420_PLANAR), 0);
    EXPECT_NE(im.plane0, first);
    // The next 16-byte allocation returns the old plane0, showing the block released by the
    // re-layout is handed out again.
    EXPECT_EQ(hlq_objer_Heap_malloc(&t.env.heap, 16), first);
    uint8_t caller[100];
    hlq_objer_ImageLayout borrowed = {{caller, nullptr, nullptr}, {20, 0, 0}};
    // A caller plane with pitch 20 for a 5-wide image keeps the given pitch and marks the image
    // external.
    ASSERT_EQ(hlq_objer_Image_initWithPitch(&im, 5, 5, &borrowed, HLQ_OBJER_FMT_UINT8), 0);
    EXPECT_EQ(im.external, 1);
    EXPECT_EQ(im.plane0, caller);
    EXPECT_EQ(im.pitch0, 20);
    EXPECT_EQ(hlq_objer_Heap_checks(&t.env.heap), 1);
}

TEST(ObjerImage, DescriptorRoundTrip) {
    ObjerTestEnv t;
    hlq_objer_Image im = t.image();
    uint8_t y[16], uv[8], extra[8];
    halcyx_ImageDesc d = {4, 4, y, uv, extra};
    // The semiplanar format takes only plane0 and plane1; the descriptor's third pointer is not
    // kept.
    ASSERT_EQ(hlq_objer_IF_initImage(&im, &d, HLQ_OBJER_FMT_YUV420_SEMIPLANAR), 0);
    EXPECT_EQ(im.plane0, y);
    EXPECT_EQ(im.plane1, uv);
    EXPECT_EQ(im.plane2, nullptr);
    halcyx_ImageDesc back = {0, 0, nullptr, nullptr, nullptr};
    hlq_objer_IF_initImageData(&back, &im);
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(back.plane1, uv);
    EXPECT_EQ(back.plane2, nullptr);
    halcyx_ImageDesc none = {4, 4, nullptr, nullptr, nullptr};
    // A descriptor without plane 0 is refused.
    EXPECT_EQ(hlq_objer_IF_initImage(&im, &none, HLQ_OBJER_FMT_UINT8), HALCYX_RESULT_BAD_PARAMETER);
}

TEST(ObjerImage, PartialCopyMovesRectanglesPerLayout) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 8, 6, nullptr, HLQ_OBJER_FMT_YUV420_SEMIPLANAR), 0);
    ASSERT_EQ(hlq_objer_Image_init(&dst, 8, 6, nullptr, HLQ_OBJER_FMT_YUV420_SEMIPLANAR), 0);
    std::iota(src.plane0, src.plane0 + 48, 0);
    std::iota(src.plane1, src.plane1 + 24, 100);
    std::memset(dst.plane0, 0, 72);
    const int32_t rect[4] = {2, 2, 6, 6};
    // The rectangle is left, top, right, bottom: a 4 x 4 block from (2, 2) lands at (0, 0). Chroma
    // rows are halved (luma row 2 maps to UV row 1) while the byte column stays 2, as interleaved
    // pairs span the luma width.
    ASSERT_EQ(hlq_objer_Image_partialCopy(&dst, &src, 0, 0, rect), 0);
    EXPECT_EQ(dst.plane0[0], src.plane0[2 * 8 + 2]);
    EXPECT_EQ(dst.plane0[3 * 8 + 3], src.plane0[5 * 8 + 5]);
    EXPECT_EQ(dst.plane0[4], 0);
    EXPECT_EQ(dst.plane1[0], src.plane1[1 * 8 + 2]);
    EXPECT_EQ(dst.plane1[8 + 3], src.plane1[2 * 8 + 5]);
    EXPECT_EQ(dst.plane1[4], 0);

    const int32_t odd[4] = {1, 0, 5, 4};
    // Odd rectangle edges are refused for this 4:2:0 layout.
    EXPECT_EQ(hlq_objer_Image_partialCopy(&dst, &src, 0, 0, odd), HALCYX_RESULT_BAD_PARAMETER);
    const int32_t outside[4] = {0, 0, 10, 2};
    EXPECT_EQ(hlq_objer_Image_partialCopy(&dst, &src, 0, 0, outside), HALCYX_RESULT_BAD_PARAMETER);
    // Placing the 4-wide rectangle at destination column 6 would end at 10, past width 8.
    EXPECT_EQ(hlq_objer_Image_partialCopy(&dst, &src, 6, 0, rect), HALCYX_RESULT_BAD_PARAMETER);
    // Copying an image onto itself is refused.
    EXPECT_EQ(hlq_objer_Image_partialCopy(&src, &src, 0, 0, rect), HALCYX_RESULT_BAD_PARAMETER);
    const int32_t empty[4] = {2, 2, 2, 6};
    // A zero-width rectangle succeeds and copies nothing.
    EXPECT_EQ(hlq_objer_Image_partialCopy(&dst, &src, 0, 0, empty), 0);

    hlq_objer_Image hsv1 = t.image(), hsv2 = t.image();
    uint8_t px[16];
    hlq_objer_Image_init(&hsv1, 2, 2, px, HLQ_OBJER_FMT_HSV);
    hlq_objer_Image_init(&hsv2, 2, 2, px + 8, HLQ_OBJER_FMT_HSV);
    const int32_t all[4] = {0, 0, 2, 2};
    // HSV has no copy routine, reported as unsupported rather than a bad parameter.
    EXPECT_EQ(hlq_objer_Image_partialCopy(&hsv1, &hsv2, 0, 0, all), HALCYX_RESULT_UNSUPPORTED);

    hlq_objer_Image rgb = t.image();
    hlq_objer_Image_init(&rgb, 8, 6, nullptr, HLQ_OBJER_FMT_RGB888);
    // Source and destination of different formats are refused.
    EXPECT_EQ(hlq_objer_Image_partialCopy(&rgb, &src, 0, 0, rect), HALCYX_RESULT_BAD_PARAMETER);
}

TEST(ObjerImage, OddWidthCopiesStayInsideTheirRows) {
    // Exact-size caller buffers: any byte past a row would land outside them.
    ObjerTestEnv t;
    struct {
        int32_t format;
        int32_t w, h;
    } cases[] = {{HLQ_OBJER_FMT_YUV420_SEMIPLANAR, 5, 3},
                 {HLQ_OBJER_FMT_YUV422_YUYV, 5, 2},
                 {HLQ_OBJER_FMT_YUV420_PLANAR, 5, 3},
                 {HLQ_OBJER_FMT_YUV422_SEMIPLANAR, 5, 2},
                 {HLQ_OBJER_FMT_BAYER10_M8L2PACKED_RGGB, 5, 2}};
    for (auto& c : cases) {
        hlq_objer_Image a = t.image(), b = t.image();
        ASSERT_EQ(hlq_objer_Image_init(&a, c.w, c.h, nullptr, c.format), 0);
        // Every buffer is exactly getSize bytes, filled with 7, and b's planes sit at a's offsets,
        // so both copy directions must stay within each row's real width.
        const int64_t total = hlq_objer_Image_getSize(c.w, c.h, c.format, 0);
        std::vector<uint8_t> exact(static_cast<size_t>(total), 7);
        hlq_objer_ImageLayout layout = {{exact.data(), nullptr, nullptr}, {a.pitch0, a.pitch1, a.pitch2}};
        if (a.plane1) layout.plane[1] = exact.data() + (a.plane1 - a.plane0);
        if (a.plane2) layout.plane[2] = exact.data() + (a.plane2 - a.plane0);
        ASSERT_EQ(hlq_objer_Image_initWithPitch(&b, c.w, c.h, &layout, c.format), 0);
        const int32_t full[4] = {0, 0, c.w, c.h};
        EXPECT_EQ(hlq_objer_Image_partialCopy(&a, &b, 0, 0, full), 0) << c.format;
        EXPECT_EQ(hlq_objer_Image_partialCopy(&b, &a, 0, 0, full), 0) << c.format;
        // Resetting both images gives a's owned block back before the next case; b's borrowed
        // vector is only forgotten.
        hlq_objer_Image_init(&a, 0, 0, nullptr, 255);
        hlq_objer_Image_init(&b, 0, 0, nullptr, 255);
    }
}

TEST(ObjerImage, WholeCopyReallocatesOwnedButRefusesExternal) {
    ObjerTestEnv t;
    hlq_objer_Image src = t.image(), dst = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&src, 4, 3, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    std::iota(src.plane0, src.plane0 + 36, 1);
    ASSERT_EQ(hlq_objer_Image_init(&dst, 2, 2, nullptr, HLQ_OBJER_FMT_RGB888), 0);
    // An owned destination is reinitialised to the source's size, 2 x 2 growing to 4 x 3, and all
    // 36 bytes match.
    ASSERT_EQ(hlq_objer_Image_copy(&dst, &src), 0);
    EXPECT_EQ(dst.width, 4);
    EXPECT_EQ(std::memcmp(dst.plane0, src.plane0, 36), 0);
    EXPECT_EQ(hlq_objer_Image_copy(&dst, &dst), HALCYX_RESULT_BAD_PARAMETER);
    uint8_t caller[12];
    hlq_objer_Image ext = t.image();
    hlq_objer_Image_init(&ext, 2, 2, caller, HLQ_OBJER_FMT_RGB888);
    // An external destination cannot be resized over its 12-byte caller buffer, so copy is
    // refused.
    EXPECT_EQ(hlq_objer_Image_copy(&ext, &src), HALCYX_RESULT_BAD_PARAMETER);
}

TEST(ObjerImage, Int32ClearAndPredicates) {
    ObjerTestEnv t;
    hlq_objer_Image im = t.image();
    ASSERT_EQ(hlq_objer_Image_init(&im, 3, 2, nullptr, HLQ_OBJER_FMT_INT32), 0);
    hlq_objer_ImageInt32_clear(&im, -5);
    for (int i = 0; i < 6; ++i) {
        int32_t v;
        // plane0 is a byte pointer, so each 32-bit value is read back with memcpy.
        std::memcpy(&v, im.plane0 + 4 * i, 4);
        EXPECT_EQ(v, -5);
    }
    EXPECT_TRUE(hlq_objer_Image_isYuvPlanar(35));
    EXPECT_FALSE(hlq_objer_Image_isYuvSemiplanar(27));
    // Format 27 is an interleaved chroma layout counted as YVU, not YUV.
    EXPECT_TRUE(hlq_objer_Image_isYvuSemiplanar(27));
    EXPECT_TRUE(hlq_objer_Image_isBayerUnpacked(52));
    EXPECT_FALSE(hlq_objer_Image_isBayerUnpacked(44));
    EXPECT_TRUE(hlq_objer_Image_isYuv422(24));
    EXPECT_FALSE(hlq_objer_Image_isYuv422(25));
    // 14 is ARGB8888 by the table above.
    EXPECT_TRUE(hlq_objer_Image_isUint8888(14));
}

}  // namespace
