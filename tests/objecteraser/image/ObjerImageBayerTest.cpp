// Bayer conversions: the raw pipeline's tables and matrix, demosaicing of
// uniform patches and mirrored borders, and mosaics built from RGB data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ObjerImageBayer.h"
#include "halcyx_Common.h"

namespace {

// Owns the 4 MiB buffer that the environment is built over; `memory` is declared before `env`, so
// the buffer exists before the constructor body hands it over, and every image in these tests
// draws from this environment's heap.
struct Work {
    Work() : memory(4u << 20) {
        hlq_objer_construct_Environment(&env, memory.data(), static_cast<uint32_t>(memory.size()));
    }
    std::vector<uint8_t> memory;
    hlq_objer_Environment env;
};

// An owned mosaic of 16-bit samples, sample(x, y) = f(x, y).
void mosaic16(hlq_objer_Image* image, hlq_objer_Environment* env, int32_t format, int32_t w, int32_t h,
              const std::function<int(int, int)>& f) {
    hlq_objer_construct_Image(image, env);
    ASSERT_EQ(hlq_objer_Image_init(image, w, h, nullptr, format), HALCYX_RESULT_OK);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // `pitch0` is the row stride in bytes and each sample takes two bytes, low byte first,
            // matching how `sample16` reads it back.
            uint8_t* p = image->plane0 + y * image->pitch0 + 2 * x;
            p[0] = static_cast<uint8_t>(f(x, y));
            p[1] = static_cast<uint8_t>(f(x, y) >> 8);
        }
    }
}

// Fills `perPixel` interleaved bytes per pixel from `f(x, y, k)`, where k is the byte index within
// the pixel. Like `mosaic16`, a failed ASSERT here returns only from this helper, not from the
// test.
void bytes(hlq_objer_Image* image, hlq_objer_Environment* env, int32_t format, int32_t w, int32_t h, int32_t perPixel,
           const std::function<int(int, int, int)>& f) {
    hlq_objer_construct_Image(image, env);
    ASSERT_EQ(hlq_objer_Image_init(image, w, h, nullptr, format), HALCYX_RESULT_OK);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t k = 0; k < perPixel; ++k)
                image->plane0[y * image->pitch0 + perPixel * x + k] = static_cast<uint8_t>(f(x, y, k));
        }
    }
}

const uint8_t* pixel(const hlq_objer_Image& image, int32_t x, int32_t y) {
    // Assumes three bytes per pixel, so it is only meaningful on RGB888 results.
    return image.plane0 + y * image.pitch0 + 3 * x;
}

int sample16(const hlq_objer_Image& image, int32_t x, int32_t y) {
    const uint8_t* p = image.plane0 + y * image.pitch0 + 2 * x;
    return p[0] | (p[1] << 8);
}

// Re-initialising to 0 x 0 with no format gives the planes back to the heap; the heap check at the
// end of the first test relies on this.
void release(hlq_objer_Image* image) { hlq_objer_Image_init(image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE); }

void expectEverywhere(const hlq_objer_Image& image, int r, int g, int b, const char* what) {
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = pixel(image, x, y);
            // ASSERT stops at the first mismatching byte, so one bad image reports a single pixel
            // rather than flooding the log.
            ASSERT_EQ(p[0], r) << what << " at " << x << "," << y;
            ASSERT_EQ(p[1], g) << what << " at " << x << "," << y;
            ASSERT_EQ(p[2], b) << what << " at " << x << "," << y;
        }
    }
}

TEST(ObjerImageBayerTest, RawPipelineOfUniformMosaics) {
    Work work;
    hlq_objer_ImageBayer16ConvParam defaults;
    hlq_objer_ImageBayer16ConvParam_init(&defaults);
    hlq_objer_ImageBayer16ConvParam black = defaults;
    // The black level is 64 scaled by 32768, so in the 12-bit case a sample of 64 maps to 0.
    for (int32_t& b : black.black) b = 64 * 32768;
    hlq_objer_ImageBayer16ConvParam negative = defaults;
    // In the "negative weight clamps" case red computes as 200 - 2 x 200 = -200 and must clamp to
    // 0, while green and blue stay 200.
    negative.matrix[1] = -65536;  // red = red - 2 green
    hlq_objer_ImageBayer16ConvParam halfGain = defaults;
    // Halves blue only: a 12-bit 2048 that gives 128 on every channel gives 64 for blue.
    halfGain.gain[2] = 16384;

    // Every mosaic is uniform, so the offsets added to a format, which select another CFA ordering
    // of the same depth, must not change the result; a null `param` and `&defaults` are expected
    // to agree.
    struct Case {
        const char* what;
        int32_t format, value;
        const hlq_objer_ImageBayer16ConvParam* param;
        int r, g, b;
    } cases[] = {
        {"10-bit 512", HLQ_OBJER_FMT_BAYER10_UNPACKED_RGGB, 512, nullptr, 128, 128, 128},
        {"10-bit 512, GBRG", HLQ_OBJER_FMT_BAYER10_UNPACKED_RGGB + 2, 512, &defaults, 128, 128, 128},
        {"16-bit full scale", HLQ_OBJER_FMT_BAYER16_RGGB + 3, 65535, nullptr, 255, 255, 255},
        {"12-bit at the black level", HLQ_OBJER_FMT_BAYER12_UNPACKED_RGGB, 64, &black, 0, 0, 0},
        {"12-bit top above the black level", HLQ_OBJER_FMT_BAYER12_UNPACKED_RGGB + 1, 4095, &black, 251, 251, 251},
        {"negative weight clamps", HLQ_OBJER_FMT_BAYER10_UNPACKED_RGGB, 800, &negative, 0, 200, 200},
        {"blue gain", HLQ_OBJER_FMT_BAYER12_UNPACKED_RGGB, 2048, &halfGain, 128, 128, 64},
        // Beyond the 10-bit range: read as 1023, not past the table.
        {"10-bit overrange", HLQ_OBJER_FMT_BAYER10_UNPACKED_RGGB + 3, 40000, nullptr, 255, 255, 255},
    };
    for (const Case& c : cases) {
        hlq_objer_Image src, dst;
        // A 6 x 4 mosaic is even in both directions, so every site type appears and the borders
        // are exercised on all sides.
        mosaic16(&src, &work.env, c.format, 6, 4, [&](int, int) { return c.value; });
        hlq_objer_construct_Image(&dst, &work.env);
        ASSERT_EQ(hlq_objer_ImageBayer16_toRgb888WithParam(&dst, &src, c.param), HALCYX_RESULT_OK) << c.what;
        EXPECT_EQ(dst.format, HLQ_OBJER_FMT_RGB888);
        EXPECT_EQ(dst.width, 6);
        EXPECT_EQ(dst.height, 4);
        expectEverywhere(dst, c.r, c.g, c.b, c.what);
        release(&dst);
        release(&src);
    }
    // The tables come from the destination's heap and go back to it.
    EXPECT_EQ(work.env.heap.freeHead, work.env.heap.base);
}

TEST(ObjerImageBayerTest, RawPipelineDemosaicsEachSiteType) {
    Work work;
    // A 10-bit RGGB mosaic of a flat colour: red 800, green 400, blue 200.
    hlq_objer_Image src, dst;
    // Even rows alternate R, G and odd rows G, B, so each site type carries its own constant
    // colour.
    mosaic16(&src, &work.env, HLQ_OBJER_FMT_BAYER10_UNPACKED_RGGB, 8, 6, [](int x, int y) {
        if ((y & 1) == 0) return (x & 1) == 0 ? 800 : 400;
        return (x & 1) == 0 ? 400 : 200;
    });
    hlq_objer_construct_Image(&dst, &work.env);
    ASSERT_EQ(hlq_objer_ImageBayer16_toRgb888(&dst, &src), HALCYX_RESULT_OK);
    // (800 x 32768) >> 17 = 200, 400 -> 100, 200 -> 50.
    expectEverywhere(dst, 200, 100, 50, "flat colour");
    release(&dst);
    release(&src);

    // The 10-bit path smooths green sites with their diagonals.
    mosaic16(&src, &work.env, HLQ_OBJER_FMT_BAYER10_UNPACKED_RGGB, 4, 4, [](int x, int y) {
        // Only site (1, 0) holds 1000; the other green sites hold 200 and every red and blue site
        // holds 0, so the expected 150 isolates the green smoothing.
        return (x == 1 && y == 0) ? 1000 : ((x + y) & 1) ? 200 : 0;
    });
    hlq_objer_construct_Image(&dst, &work.env);
    ASSERT_EQ(hlq_objer_ImageBayer16_toRgb888(&dst, &src), HALCYX_RESULT_OK);
    // Green site (1, 0), its diagonals green too: (4 x 1000 + 4 x 200 + 4) >> 3
    // = 600, which the table and matrix make 150.
    EXPECT_EQ(pixel(dst, 1, 0)[1], 150);
    release(&dst);
    release(&src);

    hlq_objer_Image wrong;
    // An 8-bit mosaic is rejected by the 16-bit path, and the destination stays in the unformatted
    // state.
    bytes(&wrong, &work.env, HLQ_OBJER_FMT_BAYER8_RGGB, 4, 4, 1, [](int, int, int) { return 1; });
    hlq_objer_construct_Image(&dst, &work.env);
    EXPECT_EQ(hlq_objer_ImageBayer16_toRgb888(&dst, &wrong), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(dst.format, HLQ_OBJER_FMT_NONE);
    release(&wrong);
}

TEST(ObjerImageBayerTest, EightBitDemosaicing) {
    Work work;
    // Each case arranges the four values so that, whatever the ordering, red is 200, green 100 and
    // blue 50.
    struct Case {
        int32_t format;
        int values[2][2];
    } cases[] = {
        {HLQ_OBJER_FMT_BAYER8_RGGB, {{200, 100}, {100, 50}}},
        {HLQ_OBJER_FMT_BAYER8_GRBG, {{100, 200}, {50, 100}}},
        {HLQ_OBJER_FMT_BAYER8_GBRG, {{100, 50}, {200, 100}}},
        {HLQ_OBJER_FMT_BAYER8_BGGR, {{50, 100}, {100, 200}}},
    };
    for (const Case& c : cases) {
        // The 2 x 2 image, and a larger patch of the same colour.
        for (int32_t size : {2, 6}) {
            hlq_objer_Image src, dst;
            bytes(&src, &work.env, c.format, size, size, 1, [&](int x, int y, int) { return c.values[y & 1][x & 1]; });
            hlq_objer_construct_Image(&dst, &work.env);
            ASSERT_EQ(hlq_objer_ImageBayer8_toRgb888(&dst, &src), HALCYX_RESULT_OK);
            expectEverywhere(dst, 200, 100, 50, "8-bit");
            release(&dst);
            release(&src);
        }
    }

    // A destination of the right size but another format is made RGB888
    // first, never written three bytes a pixel into one-byte rows.
    hlq_objer_Image src, dst;
    bytes(&src, &work.env, HLQ_OBJER_FMT_BAYER8_RGGB, 6, 4, 1,
          [](int x, int y, int) { return ((x ^ y) & 1) ? 100 : 7; });
    // The one-byte-per-pixel rows of this destination are 6 bytes wide; RGB888 needs at least 6 x
    // 3 = 18.
    bytes(&dst, &work.env, HLQ_OBJER_FMT_UINT8, 6, 4, 1, [](int, int, int) { return 0; });
    ASSERT_EQ(hlq_objer_ImageBayer8_toRgb888(&dst, &src), HALCYX_RESULT_OK);
    EXPECT_EQ(dst.format, HLQ_OBJER_FMT_RGB888);
    EXPECT_GE(dst.pitch0, 18);
    // An RGB888 destination of the right size is written in place.
    uint8_t* before = dst.plane0;
    ASSERT_EQ(hlq_objer_ImageBayer8_toRgb888(&dst, &src), HALCYX_RESULT_OK);
    // An unchanged plane pointer shows the second call reused the buffer rather than reallocating
    // it.
    EXPECT_EQ(dst.plane0, before);
    release(&dst);
    release(&src);

    // Odd sizes stay inside their rows and the image.
    for (int32_t w : {1, 3, 5}) {
        for (int32_t h : {1, 3}) {
            bytes(&src, &work.env, HLQ_OBJER_FMT_BAYER8_GRBG, w, h, 1, [](int x, int y, int) { return 10 * x + y; });
            hlq_objer_construct_Image(&dst, &work.env);
            ASSERT_EQ(hlq_objer_ImageBayer8_toRgb888(&dst, &src), HALCYX_RESULT_OK);
            EXPECT_EQ(dst.width, w);
            EXPECT_EQ(dst.height, h);
            release(&dst);
            release(&src);
        }
    }
    hlq_objer_Image odd16;
    mosaic16(&odd16, &work.env, HLQ_OBJER_FMT_BAYER16_RGGB, 5, 3, [](int x, int) { return 1000 * x; });
    hlq_objer_construct_Image(&dst, &work.env);
    EXPECT_EQ(hlq_objer_ImageBayer16_toRgb888(&dst, &odd16), HALCYX_RESULT_OK);
    release(&dst);
    release(&odd16);
    // `dst` was just released to the unformatted state, so as a source it is rejected.
    EXPECT_EQ(hlq_objer_ImageBayer8_toRgb888(&dst, &dst), HALCYX_RESULT_BAD_PARAMETER);
}

TEST(ObjerImageBayerTest, MosaicsFromRgb) {
    Work work;
    // A 5 x 3 BGR888 image: bytes B, G, R of pixel (x, y) are
    // 100 + 10x + y, 50 + 10x + y, 150 + 10x + y.
    hlq_objer_Image bgr;
    bytes(&bgr, &work.env, HLQ_OBJER_FMT_BGR888, 5, 3, 3, [](int x, int y, int k) {
        const int base[3] = {100, 50, 150};
        return base[k] + 10 * x + y;
    });
    auto red = [](int x, int y) { return 150 + 10 * x + y; };
    auto green = [](int x, int y) { return 50 + 10 * x + y; };
    auto blue = [](int x, int y) { return 100 + 10 * x + y; };

    hlq_objer_Image mosaic;
    // Only the format of this 2 x 2 destination is used; it is resized to the source.
    bytes(&mosaic, &work.env, HLQ_OBJER_FMT_BAYER8_GRBG, 2, 2, 1, [](int, int, int) { return 0; });
    ASSERT_EQ(hlq_objer_ImageRgb888_toBayer8(&mosaic, &bgr), HALCYX_RESULT_OK);
    // The 5 x 3 source is cut to even dimensions, 4 x 2, so every 2 x 2 block is whole.
    EXPECT_EQ(mosaic.width, 4);
    EXPECT_EQ(mosaic.height, 2);
    EXPECT_EQ(mosaic.format, HLQ_OBJER_FMT_BAYER8_GRBG);
    // G R / B G
    EXPECT_EQ(mosaic.plane0[0], green(0, 0));
    EXPECT_EQ(mosaic.plane0[1], red(1, 0));
    EXPECT_EQ(mosaic.plane0[2], green(2, 0));
    // The BGR888 source is read by channel rather than by byte position, so the blue site takes
    // byte 0 of the pixel.
    EXPECT_EQ(mosaic.plane0[mosaic.pitch0], blue(0, 1));
    EXPECT_EQ(mosaic.plane0[mosaic.pitch0 + 1], green(1, 1));
    EXPECT_EQ(mosaic.plane0[mosaic.pitch0 + 3], green(3, 1));
    release(&mosaic);

    // 16-bit: the plain and the shifted sample.
    hlq_objer_Image rgb;
    bytes(&rgb, &work.env, HLQ_OBJER_FMT_RGB888, 2, 2, 3, [](int, int, int k) { return k == 0 ? 200 : 20 * k; });
    hlq_objer_Image m16;
    mosaic16(&m16, &work.env, HLQ_OBJER_FMT_BAYER16_RGGB, 2, 2, [](int, int) { return 0; });
    ASSERT_EQ(hlq_objer_ImageRgb888_toBayer16(&m16, &rgb), HALCYX_RESULT_OK);
    // The plain conversion stores each 8-bit value unchanged in the 16-bit sample.
    EXPECT_EQ(sample16(m16, 0, 0), 200);
    EXPECT_EQ(sample16(m16, 1, 0), 20);
    EXPECT_EQ(sample16(m16, 1, 1), 40);
    ASSERT_EQ(hlq_objer_Image_conv_Rgb888ToBayer16(&m16, &rgb), HALCYX_RESULT_OK);
    // The shifted conversion moves the value into the high byte: 200 << 8 = 51200.
    EXPECT_EQ(sample16(m16, 0, 0), 51200);
    EXPECT_EQ(sample16(m16, 0, 1), 20 << 8);

    // The destination's format decides the group.
    hlq_objer_Image wrong;
    bytes(&wrong, &work.env, HLQ_OBJER_FMT_BAYER8_GRBG, 2, 2, 1, [](int, int, int) { return 9; });
    EXPECT_EQ(hlq_objer_ImageRgb888_toBayer16(&wrong, &rgb), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_Image_conv_Rgb888ToBayer16(&wrong, &rgb), HALCYX_RESULT_BAD_PARAMETER);
    // The rejected calls left the 8-bit destination's data unwritten.
    EXPECT_EQ(wrong.plane0[0], 9);
    EXPECT_EQ(hlq_objer_ImageRgb888_toBayer8(&m16, &rgb), HALCYX_RESULT_BAD_PARAMETER);
    hlq_objer_Image into16;
    // Offset +1 of the 16-bit RGGB format puts G, R on the first row, as the two checks below
    // show.
    mosaic16(&into16, &work.env, HLQ_OBJER_FMT_BAYER16_RGGB + 1, 2, 2, [](int, int) { return 0; });
    EXPECT_EQ(hlq_objer_ImageRgb888_toBayer16(&into16, &rgb), HALCYX_RESULT_OK);
    EXPECT_EQ(sample16(into16, 0, 0), 20);   // G
    EXPECT_EQ(sample16(into16, 1, 0), 200);  // R

    // Interleaved 4:4:4 pixels are taken as R, G, B in byte order.
    hlq_objer_Image yuv;
    bytes(&yuv, &work.env, HLQ_OBJER_FMT_YUV444_YUV, 3, 3, 3, [](int, int, int k) { return 10 + k; });
    // The 3 x 3 source is cut to 2 wide, and `wrong` is reshaped to it.
    ASSERT_EQ(hlq_objer_ImageYuv444Interleaved_toBayer8(&wrong, &yuv), HALCYX_RESULT_OK);
    EXPECT_EQ(wrong.width, 2);
    EXPECT_EQ(wrong.plane0[0], 11);             // G
    EXPECT_EQ(wrong.plane0[1], 10);             // R
    EXPECT_EQ(wrong.plane0[wrong.pitch0], 12);  // B
    // A one-byte source has no three colours to take.
    hlq_objer_Image grey;
    bytes(&grey, &work.env, HLQ_OBJER_FMT_UINT8, 4, 4, 1, [](int, int, int) { return 1; });
    EXPECT_EQ(hlq_objer_ImageYuv444Interleaved_toBayer8(&wrong, &grey), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_Image_conv_Rgb888ToBayer16(&m16, &grey), HALCYX_RESULT_BAD_PARAMETER);

    // Every sample of the 16-bit mosaic takes the value; the 8-bit mosaic is refused.
    ASSERT_EQ(hlq_objer_ImageBayerUnpacked_clear(&m16, 0x1234), HALCYX_RESULT_OK);
    EXPECT_EQ(sample16(m16, 1, 1), 0x1234);
    EXPECT_EQ(hlq_objer_ImageBayerUnpacked_clear(&wrong, 7), HALCYX_RESULT_BAD_PARAMETER);
    // `wrong` now has the shape from the 4:4:4 conversion; releasing it frees that buffer.
    for (hlq_objer_Image* i : {&bgr, &rgb, &m16, &wrong, &into16, &yuv, &grey}) release(i);
}

}  // namespace
