// The jpeg engine's image record, format table and its colour conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "JioImage.h"
#include "JioImageConvert.h"
#include "JpegFixture.h"

namespace {

TEST(JioFormatTable, NamesNumbersAndSizes) {
    // Name lookup is case-sensitive: the lower-case spelling misses and gives 255, as do UINT16
    // and a null pointer.
    EXPECT_EQ(hlq_jio_IF_getImageFormat("rgb888"), 255);
    EXPECT_EQ(hlq_jio_IF_getImageFormat("RGB888"), 1);
    EXPECT_EQ(hlq_jio_IF_getImageFormat("YUV420_SEMIPLANAR"), 15);
    EXPECT_EQ(hlq_jio_IF_getImageFormat("YUV444_PLANAR"), 24);
    EXPECT_EQ(hlq_jio_IF_getImageFormat("LAB"), 48);
    EXPECT_EQ(hlq_jio_IF_getImageFormat("UINT16"), 255);
    EXPECT_EQ(hlq_jio_IF_getImageFormat(nullptr), 255);
    EXPECT_STREQ(hlq_jio_IF_getImageFormatStr(9), "YUV422_UYVY");
    EXPECT_EQ(hlq_jio_IF_getImageFormatStr(49), nullptr);
    // Every index from 0 to 48 has a name that maps back to the same index, while 49 has none.
    for (int32_t i = 0; i < 49; ++i) EXPECT_EQ(hlq_jio_IF_getImageFormat(hlq_jio_IF_getImageFormatStr(i)), i);

    // Odd sizes round up to even ones for YUV420: 641 x 479 is sized as 642 x 480, so Y takes
    // 308160 bytes and the interleaved UV plane half of that, 154080, with no separate U plane.
    EXPECT_EQ(hlq_jio_IF_getImageSizeUV(641, 479, "YUV420_SEMIPLANAR"), 642 * 480 / 2);
    EXPECT_EQ(hlq_jio_IF_getImageSizeY(641, 479, "YUV420_SEMIPLANAR"), 642 * 480);
    EXPECT_EQ(hlq_jio_IF_getImageSizeU(641, 479, "YUV420_SEMIPLANAR"), 0);
    // In the planar form the total is Y plus two quarter planes, 308160 * 3 / 2 = 462240, and U
    // alone is 77040.
    EXPECT_EQ(hlq_jio_IF_getImageSize(641, 479, "YUV420_PLANAR"), 642 * 480 * 3 / 2);
    EXPECT_EQ(hlq_jio_IF_getImageSizeU(641, 479, "YUV420_PLANAR"), 642 * 480 / 4);
    // YUV422 pads only the width: 5 x 3 becomes 6 x 3, at two bytes per pixel 36, and a planar V
    // plane holds half the Y, 9 bytes.
    EXPECT_EQ(hlq_jio_IF_getImageSize(5, 3, "YUV422_YUYV"), 6 * 3 * 2);
    EXPECT_EQ(hlq_jio_IF_getImageSizeV(5, 3, "YUV422_PLANAR"), 6 * 3 / 2);
    // Both this Bayer format and an unknown name give a size of 0.
    EXPECT_EQ(hlq_jio_IF_getImageSize(4, 4, "BAYER10_UNPACKED_RGGB"), 0);
    EXPECT_EQ(hlq_jio_IF_getImageSize(3, 3, "unknown"), 0);
    EXPECT_EQ(hlq_jio_Image_getSize(3, 3, 1, 5), 0);
    // 4 * 50000 * 50000 is 10000000000, beyond 32 bits, so the size comes back as a 64-bit count.
    EXPECT_EQ(hlq_jio_IF_getImageSize(50000, 50000, "BGRA8888"), 4LL * 50000 * 50000);  // no wrap

    // 1920 x 1080 maps to mode 8, whose pixel count is 1920 * 1080 = 2073600; a size just past
    // 7680 x 4320 gives a different mode than the exact size, and a negative mode gives 0 pixels.
    EXPECT_EQ(hlq_jio_IF_getDisplayMode(1920, 1080), 8);
    EXPECT_EQ(hlq_jio_IF_getDisplayMode(7680, 4320), 0);
    EXPECT_EQ(hlq_jio_IF_getDisplayMode(7681, 4320), 24);
    EXPECT_EQ(hlq_jio_IF_getDisplayMode(10, 10), 23);
    EXPECT_EQ(hlq_jio_IF_getPixelSize(8), 2073600);
    EXPECT_EQ(hlq_jio_IF_getPixelSize(-1), 0);

    // Format 15 counts as YUV semiplanar but 17 does not; 17 is the YVU variant.
    EXPECT_TRUE(hlq_jio_Image_isYuvSemiplanar(15));
    EXPECT_FALSE(hlq_jio_Image_isYuvSemiplanar(17));
    EXPECT_TRUE(hlq_jio_Image_isYvuSemiplanar(17));
    EXPECT_TRUE(hlq_jio_Image_isYuv422(13));
    EXPECT_TRUE(hlq_jio_Image_isRgb(40));
    EXPECT_TRUE(hlq_jio_Image_isBayer8(28));
}

TEST(JioImage, RecordsKeepOrReplaceTheirBlock) {
    jpegfix::Work work(1u << 20);
    hlq_jio_Image im;
    hlq_jio_construct_Image(&im, &work.env);
    EXPECT_EQ(im.format, 255);
    // 641 x 7 pads to 642 x 8; the three planes share one block, plane1 starting after 642 * 8 =
    // 5136 Y bytes and plane2 a quarter of that, 1284 bytes, later.
    ASSERT_EQ(hlq_jio_Image_init(&im, 641, 7, nullptr, HLQ_JIO_FMT_YUV420_PLANAR), 0);
    EXPECT_EQ(im.paddedWidth, 642);
    EXPECT_EQ(im.paddedHeight, 8);
    EXPECT_EQ(im.plane1 - im.plane0, 642 * 8);
    EXPECT_EQ(im.plane2 - im.plane1, 642 * 8 / 4);
    uint8_t* block = im.plane0;
    // 641 x 8 pads to the same 642 x 8, so init keeps the existing block.
    ASSERT_EQ(hlq_jio_Image_init(&im, 641, 8, nullptr, HLQ_JIO_FMT_YUV420_PLANAR), 0);  // same size
    EXPECT_EQ(im.plane0, block);
    hlq_jio_Image other;
    hlq_jio_construct_Image(&other, &work.env);
    hlq_jio_Image_init(&other, 4, 4, nullptr, HLQ_JIO_FMT_UINT8);
    // A larger padded size needs a new block.
    ASSERT_EQ(hlq_jio_Image_init(&im, 700, 8, nullptr, HLQ_JIO_FMT_YUV420_PLANAR), 0);  // larger
    EXPECT_NE(im.plane0, block);
    // Caller planes: the engine's block goes back to the heap first.
    uint8_t* mine = im.plane0;
    uint8_t y[64], uv[32];
    void* planes[2] = {y, uv};
    // With caller planes the image is flagged external and points at them; freeing the previous
    // engine block again fails, which shows init already returned it.
    ASSERT_EQ(hlq_jio_Image_init(&im, 8, 8, planes, HLQ_JIO_FMT_YUV420_SEMIPLANAR), 0);
    EXPECT_EQ(im.external, 1);
    EXPECT_EQ(im.plane1, uv);
    EXPECT_EQ(hlq_jio_Heap_free(&work.env.heap, mine), HALCYX_RESULT_GENERAL_FAILURE);
    // A negative width is rejected, and so is 60000 x 60000 BGRA at 14.4 billion bytes, while 2000
    // x 2000 BGRA (16 million bytes) passes the check but cannot fit the 1 MiB work heap and
    // leaves plane0 null.
    EXPECT_EQ(hlq_jio_Image_init(&im, -1, 8, nullptr, 1), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_jio_Image_init(&im, 60000, 60000, nullptr, HLQ_JIO_FMT_BGRA8888), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_jio_Image_init(&im, 2000, 2000, nullptr, HLQ_JIO_FMT_BGRA8888), HALCYX_RESULT_NO_MEMORY);
    EXPECT_EQ(im.plane0, nullptr);
    halcyx_ImageDesc d = {0, 0, nullptr, nullptr, nullptr};
    // Width and height 0 with format 255 reset the record before it is rebuilt from a descriptor.
    ASSERT_EQ(hlq_jio_Image_init(&im, 0, 0, nullptr, 255), 0);
    halcyx_ImageDesc in = {8, 8, y, uv, nullptr};
    // IF_initImage takes size and planes from a descriptor, and IF_initImageData writes them back
    // out, so the descriptor ends with the caller's uv plane and width 8.
    ASSERT_EQ(hlq_jio_IF_initImage(&im, &in, HLQ_JIO_FMT_YVU420_SEMIPLANAR), 0);
    hlq_jio_IF_initImageData(&d, &im);
    EXPECT_EQ(d.plane1, uv);
    EXPECT_EQ(d.width, 8);

    // setCallback copies the whole table, reserved slots included, and refuses a null destination.
    halcyx_JpegIoCallbacks src{}, dst{};
    src.userData = &d;
    src.reserved[48] = &in;
    EXPECT_EQ(hlq_jio_IF_setCallback(&dst, &src), 0);
    EXPECT_EQ(dst.reserved[48], &in);
    EXPECT_EQ(hlq_jio_IF_setCallback(nullptr, &src), HALCYX_RESULT_BAD_PARAMETER);
}

TEST(JioImage, CopyNeedsRoomInTheDestination) {
    jpegfix::Work work(1u << 20);
    hlq_jio_Image a, b;
    hlq_jio_construct_Image(&a, &work.env);
    hlq_jio_construct_Image(&b, &work.env);
    // 6 x 4 YUV422 semiplanar holds 24 Y bytes and 24 interleaved chroma bytes, 48 in all.
    ASSERT_EQ(hlq_jio_Image_init(&a, 6, 4, nullptr, HLQ_JIO_FMT_YUV422_SEMIPLANAR), 0);
    for (int i = 0; i < 48; ++i) a.plane0[i] = static_cast<uint8_t>(i);
    // A constructed but uninitialised destination is accepted and receives every byte.
    ASSERT_EQ(hlq_jio_Image_copy(&b, &a), 0);
    EXPECT_EQ(std::memcmp(a.plane0, b.plane0, 48), 0);
    // Copying an image onto itself is refused.
    EXPECT_EQ(hlq_jio_Image_copy(&a, &a), HALCYX_RESULT_BAD_PARAMETER);
    uint8_t small[4];
    hlq_jio_Image tiny;
    hlq_jio_construct_Image(&tiny, &work.env);
    // A 2 x 2 caller-owned UINT8 image cannot hold the 48 source bytes, so the copy is refused.
    hlq_jio_Image_init(&tiny, 2, 2, small, HLQ_JIO_FMT_UINT8);
    EXPECT_EQ(hlq_jio_Image_copy(&tiny, &a), HALCYX_RESULT_BAD_PARAMETER);
}

// Test helper: an RGB888 source filled from a byte list, plus destinations on the same work heap;
// work is declared before src, so the heap exists when the constructor uses it.
struct Rgb {
    jpegfix::Work work{1u << 20};
    hlq_jio_Image src;
    explicit Rgb(int w, int h, std::initializer_list<uint8_t> px) {
        hlq_jio_construct_Image(&src, &work.env);
        hlq_jio_Image_init(&src, w, h, nullptr, HLQ_JIO_FMT_RGB888);
        std::copy(px.begin(), px.end(), src.plane0);
    }
    hlq_jio_Image dst(int32_t format, int w, int h) {
        hlq_jio_Image d;
        hlq_jio_construct_Image(&d, &work.env);
        hlq_jio_Image_init(&d, w, h, nullptr, format);
        // Every destination starts as 0xEE so bytes a conversion leaves unwritten stand out.
        hlq_jio_custom_memset(d.plane0, 0xEE, static_cast<int32_t>(hlq_jio_Image_getSize(w, h, format, 0)));
        return d;
    }
};

TEST(JioConvert, IndexHelpersAndPackedConversions) {
    int32_t y0, y1, u, v;
    // Format 9, YUV422_UYVY, gives the byte offsets inside a two-pixel group: U at 0, Y0 at 1, V
    // at 2, Y1 at 3.
    EXPECT_EQ(hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, 9), 1);
    EXPECT_EQ(y0, 1);
    EXPECT_EQ(y1, 3);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(hlq_jio_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, 20), 0);

    Rgb t(1, 1, {10, 20, 30});
    hlq_jio_Image bgra = t.dst(HLQ_JIO_FMT_BGRA8888, 1, 1);
    // BGRA reverses the channel order and fills alpha with 255.
    hlq_jio_ImageRgb888_toBgra8888(&bgra, &t.src);
    const uint8_t want[4] = {30, 20, 10, 255};
    EXPECT_EQ(std::memcmp(bgra.plane0, want, 4), 0);
    int32_t r, g, b;
    EXPECT_EQ(hlq_jio_ImageRgb888_getRgbIndex(&t.src, &r, &g, &b), 0);
    EXPECT_EQ(b, 2);
    // getRgbIndex answers only for RGB888; BGRA is reported unsupported.
    EXPECT_EQ(hlq_jio_ImageRgb888_getRgbIndex(&bgra, &r, &g, &b), HALCYX_RESULT_UNSUPPORTED);
    hlq_jio_Image w565 = t.dst(HLQ_JIO_FMT_RGB565, 1, 1);
    hlq_jio_ImageRgb888_toRgb565(&w565, &t.src);
    // RGB565 keeps the top 5, 6 and 5 bits and stores the 16-bit word low byte first: (1 << 11) |
    // (5 << 5) | 3 = 2211.
    EXPECT_EQ(w565.plane0[0] | (w565.plane0[1] << 8), ((10 >> 3) << 11) | ((20 >> 2) << 5) | (30 >> 3));
}

TEST(JioConvert, PlanarStreamAndPaddedRows) {
    // 3 x 2 to YUV422_PLANAR: pairs run across the row end.
    Rgb t(3, 2, {255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 9, 9, 9, 50, 60, 70});
    // Pixels in order: red, blue, white on row 0, then black, (9, 9, 9) and (50, 60, 70) on row 1.
    hlq_jio_Image p422 = t.dst(HLQ_JIO_FMT_YUV422_PLANAR, 3, 2);
    hlq_jio_ImageRgb888_toYuv422Planar(&p422, &t.src);
    // 76 and 29 are 0.299 and 0.114 of 255, the weights of R and B in luma.
    EXPECT_EQ(p422.plane0[0], 76);  // red
    EXPECT_EQ(p422.plane0[1], 29);  // blue
    EXPECT_EQ(p422.plane0[3], 0);   // black, first pixel of row 1
    // The second sample comes from pixels (2, 0) and (0, 1): white and black.
    EXPECT_EQ(p422.plane1[1], 128);
    // Averaging white and black gives neutral 128 in both U and V.
    EXPECT_EQ(p422.plane2[1], 128);

    // 5 x 2 to YUV420_SEMIPLANAR: Y rows 6 bytes apart, one chroma row of three pairs.
    Rgb u(5, 2,
          {0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 255, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    hlq_jio_Image sp = u.dst(HLQ_JIO_FMT_YUV420_SEMIPLANAR, 5, 2);
    // Row 0 holds blue, blue, red, red, white; row 1 is all (1, 1, 1).
    hlq_jio_ImageRgb888_toYuv420Semiplanar(&sp, &u.src);
    EXPECT_EQ(sp.plane0[4], 255);
    EXPECT_EQ(sp.plane0[5], 0xEE);  // padding column untouched
    EXPECT_EQ(sp.plane0[6], 1);     // row 1 starts one padded row in
    // Pure blue's U of 255 is not pulled toward 128 by the near-black row 1, so each chroma pair
    // here follows the row 0 pixels alone.
    EXPECT_EQ(sp.plane1[0], 255);   // blue pair: U
    EXPECT_EQ(sp.plane1[1], 107);   // V
    EXPECT_EQ(sp.plane1[2], 84);    // red pair
    EXPECT_EQ(sp.plane1[4], 128);   // the lone white pixel
    EXPECT_EQ(sp.plane1[5], 128);
}

TEST(JioConvert, InterleavedRoundTripShrinkAndMosaic) {
    Rgb t(4, 2,
          {200, 10, 10, 190, 20, 20, 10, 200, 10, 20, 190, 20, 10, 10, 200, 20, 20, 190, 128, 128, 128, 100, 100, 100});
    hlq_jio_Image yuyv = t.dst(4, 4, 2);
    ASSERT_EQ(hlq_jio_ImageRgb888_toYuv422Interleaved(&yuyv, &t.src, nullptr), 0);
    hlq_jio_Image back = t.dst(HLQ_JIO_FMT_RGB888, 4, 2);
    ASSERT_EQ(hlq_jio_ImageYuv422Interleaved_toRgb888(&back, &yuyv), 0);
    // The RGB round trip through 4:2:2 stays within 16 of every source byte.
    for (int i = 0; i < 24; ++i) EXPECT_NEAR(back.plane0[i], t.src.plane0[i], 16) << i;
    // Converting into an RGB888 image is refused.
    EXPECT_EQ(hlq_jio_ImageRgb888_toYuv422Interleaved(&back, &t.src, nullptr), HALCYX_RESULT_UNSUPPORTED);

    hlq_jio_Image y8;
    hlq_jio_construct_Image(&y8, &t.work.env);
    const int32_t rect[4] = {0, 0, 4, 2};
    // Factor 2 over the 4 x 2 rectangle gives a 2-pixel-wide UINT8 image whose first output is the
    // mean of two Y samples on a diagonal; yuyv rows are 8 bytes apart and byte 2 of a row is the
    // second pixel's Y.
    ASSERT_EQ(hlq_jio_ImageYuv422Interleaved_toYUint8Shrink(&y8, &yuyv, rect, 2), 0);
    EXPECT_EQ(y8.format, HLQ_JIO_FMT_UINT8);
    EXPECT_EQ(y8.width, 2);
    EXPECT_EQ(y8.plane0[0], (yuyv.plane0[0] + yuyv.plane0[8 + 2]) >> 1);  // (0,0) and (1,1)
    // Factor 1 keeps every pixel; a factor of 0 is rejected.
    ASSERT_EQ(hlq_jio_ImageRgb888_toYUint8Shrink(&y8, &t.src, rect, 1), 0);
    EXPECT_EQ(y8.plane0[1], 20);
    EXPECT_EQ(hlq_jio_ImageRgb888_toYUint8Shrink(&y8, &t.src, rect, 0), HALCYX_RESULT_BAD_PARAMETER);

    hlq_jio_Image bayer;
    hlq_jio_construct_Image(&bayer, &t.work.env);
    hlq_jio_Image_init(&bayer, 1, 1, nullptr, HLQ_JIO_FMT_BAYER8_BGGR);
    // toBayer8 resizes the 1 x 1 destination to the source's 4 x 2 and takes one channel per site;
    // rows are 4 bytes, so index 5 is pixel (1, 1).
    ASSERT_EQ(hlq_jio_ImageRgb888_toBayer8(&bayer, &t.src), 0);
    EXPECT_EQ(bayer.width, 4);
    EXPECT_EQ(bayer.plane0[0], 10);  // B of pixel (0, 0)
    EXPECT_EQ(bayer.plane0[1], 20);  // G of pixel (1, 0)
    EXPECT_EQ(bayer.plane0[5], 20);  // R of pixel (1, 1)
    hlq_jio_Image notBayer = t.dst(HLQ_JIO_FMT_UINT8, 4, 2);
    // A UINT8 destination is not Bayer and is refused.
    EXPECT_EQ(hlq_jio_ImageRgb888_toBayer8(&notBayer, &t.src), HALCYX_RESULT_BAD_PARAMETER);

    // The last byte of the 16-byte YUYV buffer takes the fourth value, and the last byte of the
    // RGB888 image, the blue of pixel (3, 1), takes the third.
    hlq_jio_ImageYuv422Interleaved_clear_sub(&yuyv, 1, 2, 3, 4);
    EXPECT_EQ(yuyv.plane0[15], 4);
    hlq_jio_ImageRgb888_clear(&back, 7, 8, 9);
    EXPECT_EQ(back.plane0[23], 9);
}

}  // namespace
