// Picture buffers of the demo application's natives: the ARGB conversion,
// the exclusion mask sampled from Java's grid, raw frame files and the
// repacking between the eraser's and the jpeg engine's 4:2:0 layouts. Every
// buffer is exactly as large as its layout, so the sanitizers catch a read
// or write past it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VistorinFrame.h"

namespace {

using vistorin::argbOf;

struct ArgbCase {
    int y, v, u;
    uint32_t argb;
};

TEST(VistorinFrameTest, ArgbOfFollowsTheFixedPointConversion) {
    const ArgbCase cases[] = {
        {16, 128, 128, 0xFF000000u},  {0, 128, 128, 0xFF000000u},   {128, 128, 128, 0xFF828282u},
        {235, 128, 128, 0xFFFEFEFEu}, {255, 128, 128, 0xFFFFFFFFu}, {81, 240, 90, 0xFFFE0000u},
        {145, 34, 54, 0xFF00FF00u},   {41, 110, 240, 0xFF0000FFu},
    };
    for (const ArgbCase& c : cases) {
        EXPECT_EQ(argbOf(c.y, c.v, c.u), c.argb) << "Y " << c.y << " V " << c.v << " U " << c.u;
    }
}

// A 4 x 2 picture with one chroma pair per two columns: (V, U) = (240, 90)
// then (128, 128) in V-first order.
TEST(VistorinFrameTest, ToArgbReadsThePairInTheContextsOrder) {
    std::vector<uint8_t> frame = {81, 81, 128, 128, 81, 81, 128, 128, 240, 90, 128, 128};
    std::vector<int32_t> argb(8);
    vistorin::toArgb(frame.data(), 4, 2, true, argb.data());
    for (int i : {0, 1, 4, 5}) EXPECT_EQ(static_cast<uint32_t>(argb[i]), 0xFFFE0000u) << i;
    for (int i : {2, 3, 6, 7}) EXPECT_EQ(static_cast<uint32_t>(argb[i]), 0xFF828282u) << i;
    // Read as U then V the same bytes are another colour.
    vistorin::toArgb(frame.data(), 4, 2, false, argb.data());
    EXPECT_EQ(static_cast<uint32_t>(argb[0]), argbOf(81, 90, 240));
}

// Odd sizes: the last column's pair has lost its second byte, which the
// pair before lends; nothing past the frame is read.
TEST(VistorinFrameTest, ToArgbOfOddSizesStaysInsideTheFrame) {
    const int32_t w = 5, h = 3;
    std::vector<uint8_t> frame(static_cast<size_t>(vistorin::eraserFrameBytes(w, h)));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(60 + 7 * i);
    std::vector<int32_t> argb(w * h);
    vistorin::toArgb(frame.data(), w, h, true, argb.data());
    const uint8_t* c = frame.data() + w * h;
    EXPECT_EQ(static_cast<uint32_t>(argb[4]), argbOf(frame[4], c[4], c[3]));
    EXPECT_EQ(static_cast<uint32_t>(argb[2 * w + 3]), argbOf(frame[2 * w + 3], c[w + 2], c[w + 3]));
}

TEST(VistorinFrameTest, FrameSizesUseTheErasersChromaRows) {
    EXPECT_EQ(vistorin::eraserFrameBytes(320, 240), 115200);
    EXPECT_EQ(vistorin::eraserFrameBytes(4, 3), 12 + 8);
    EXPECT_EQ(vistorin::rawFileBytes(4, 3), 18);
    EXPECT_EQ(vistorin::eraserFrameBytes(0, 10), -1);
    EXPECT_EQ(vistorin::eraserFrameBytes(10, -1), -1);
    EXPECT_EQ(vistorin::eraserFrameBytes(65536, 32768), -1);
    EXPECT_EQ(vistorin::rawFileBytes(65536, 32768), -1);
    uint8_t block[20];
    const halcyx_ImageDesc d = vistorin::frameDesc(block, 4, 3);
    EXPECT_EQ(d.plane0, block);
    EXPECT_EQ(d.plane1, block + 12);
    EXPECT_EQ(d.plane2, nullptr);
}

// A 100 x 75 grid over a 400 x 300 picture: each cell covers 4 x 4 pixels.
TEST(VistorinFrameTest, MaskCellsCoverWholeBlocksOfPixels) {
    const int32_t mw = 100, mh = 75, w = 400, h = 300;
    std::vector<int32_t> grid(mw * mh, 0);
    grid[0] = 1;              // cell (0, 0)
    grid[10 * mw + 37] = -5;  // cell (37, 10)
    grid[mw * mh - 1] = 7;    // the last cell
    std::vector<uint8_t> mask(w * h);
    vistorin::sampleMask(grid.data(), mw, mh, w, h, mask.data());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const bool keep = grid[(y / 4) * mw + x / 4] != 0;
            ASSERT_EQ(mask[y * w + x], keep ? 0 : 255) << x << "," << y;
        }
    }
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(mask[3 * w + 3], 0);
    EXPECT_EQ(mask[4 * w + 3], 255);
    EXPECT_EQ(mask[43 * w + 151], 0);
    EXPECT_EQ(mask[299 * w + 399], 0);
}

// Sizes that do not divide: the pixels past the last whole cell take the
// last cell, and nothing past the grid is read.
TEST(VistorinFrameTest, MaskOfAnUnevenGridStaysInsideIt) {
    const int32_t mw = 7, mh = 5, w = 30, h = 23;  // factors 4 and 4; 2 columns and 3 rows left over
    std::vector<int32_t> grid(mw * mh, 0);
    for (int32_t y = 0; y < mh; ++y) grid[y * mw + mw - 1] = 1;  // the last column of cells
    std::vector<uint8_t> mask(w * h);
    vistorin::sampleMask(grid.data(), mw, mh, w, h, mask.data());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) ASSERT_EQ(mask[y * w + x], x >= 24 ? 0 : 255) << x << "," << y;
    }
    // A grid as large as the picture maps one to one.
    std::vector<int32_t> same(6, 0);
    same[4] = 1;
    std::vector<uint8_t> out(6);
    vistorin::sampleMask(same.data(), 3, 2, 3, 2, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 255, 255, 255, 0, 255}));
}

class RawFrameTest : public ::testing::Test {
protected:
    std::string write(const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = ::testing::TempDir() + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
};

TEST_F(RawFrameTest, ReadsAWholeFrameAndRefusesShortOrMissingFiles) {
    std::vector<uint8_t> bytes(24);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    const std::string whole = write("vistorin_whole.yuv", bytes);
    vistorin::Block frame;
    ASSERT_EQ(vistorin::readRawFrame(whole.c_str(), 4, 4, &frame), HALCYX_RESULT_OK);
    EXPECT_EQ(std::vector<uint8_t>(frame.get(), frame.get() + 24), bytes);

    bytes.pop_back();
    const std::string shortFile = write("vistorin_short.yuv", bytes);
    vistorin::Block other;
    EXPECT_EQ(vistorin::readRawFrame(shortFile.c_str(), 4, 4, &other), HALCYX_RESULT_FILE_ERROR);
    EXPECT_EQ(vistorin::readRawFrame((whole + ".missing").c_str(), 4, 4, &other), HALCYX_RESULT_FILE_ERROR);
    EXPECT_EQ(vistorin::readRawFrame(whole.c_str(), 0, 4, &other), HALCYX_RESULT_BAD_PARAMETER);
}

// 4 x 3: the file holds 18 bytes, the eraser's frame 20; the two bytes of
// the last chroma row that the file leaves out are neutral.
TEST_F(RawFrameTest, OddHeightsFillTheLastChromaRow) {
    std::vector<uint8_t> bytes(18, 50);
    const std::string path = write("vistorin_odd.yuv", bytes);
    vistorin::Block frame;
    ASSERT_EQ(vistorin::readRawFrame(path.c_str(), 4, 3, &frame), HALCYX_RESULT_OK);
    EXPECT_EQ(frame.get()[17], 50);
    EXPECT_EQ(frame.get()[18], 128);
    EXPECT_EQ(frame.get()[19], 128);
}

// Odd sizes round-trip through the jpeg engine's padded layout, whose
// padding repeats the edge.
TEST(VistorinFrameTest, RepackingBetweenLayoutsKeepsEveryPixel) {
    for (const auto& size : {std::pair<int32_t, int32_t>{5, 3}, {6, 3}, {5, 4}, {1, 1}}) {
        const int32_t w = size.first, h = size.second;
        EXPECT_TRUE(vistorin::needsRepack(w, h));
        std::vector<uint8_t> eraser(static_cast<size_t>(vistorin::eraserFrameBytes(w, h)));
        for (size_t i = 0; i < eraser.size(); ++i) eraser[i] = static_cast<uint8_t>(3 + 5 * i);
        std::vector<uint8_t> jpeg(static_cast<size_t>(vistorin::jpegFrameBytes(w, h)));
        vistorin::eraserToJpeg(eraser.data(), w, h, jpeg.data());
        const int32_t w2 = (w + 1) & ~1;
        if (w2 > w) {
            EXPECT_EQ(jpeg[w], eraser[w - 1]) << w << "x" << h;
        }
        std::vector<uint8_t> back(eraser.size());
        vistorin::jpegToEraser(jpeg.data(), w, h, back.data());
        EXPECT_EQ(back, eraser) << w << "x" << h;
    }
    EXPECT_FALSE(vistorin::needsRepack(320, 240));
    EXPECT_EQ(vistorin::jpegFrameBytes(641, 479), 642 * 480 * 3 / 2);
}

}  // namespace
