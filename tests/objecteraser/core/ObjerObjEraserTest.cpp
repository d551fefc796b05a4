// The eraser core: block sizes and buffer sizes, the object rectangles from
// the base photo's count map, exclusion by rectangles and masks, the render
// sequence, repeated output, keep-all mode and heap exhaustion.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CoreFixtures.h"
#include "ObjerObjEraser.h"

namespace {

using coretest::formatNumber;
using coretest::WorkBuffer;
using eraserburst::Photo;

// A core run over a burst, in a buffer of the size the core asks for.
struct Core {
    // Sizes the buffer with the core's own getBufferSize for this photo size, format, count and
    // mode, so each run also checks that the reported size suffices. The count argument only sizes
    // the buffer; the count member stays 0 until run sets it.
    Core(int32_t w, int32_t h, const char* format, int32_t count, int32_t mode = 2)
        : buffer(static_cast<uint32_t>(hlq_objer_ObjEraser_getBufferSize(w, h, formatNumber(format), count, mode))) {
        hlq_objer_construct_ObjEraser(&e, &buffer.env);
    }
    ~Core() { hlq_objer_destruct_ObjEraser(&e); }

    // Passes the member count, which run sets beforehand. The base photo is the first image, so a
    // successful init leaves imagesAdded at 1.
    int32_t start(Photo& base) {
        hlq_objer_Image image = coretest::wrap(base, &buffer.env);
        return hlq_objer_ObjEraser_init(&e, base.width, base.height, formatNumber(base.format), count, &image);
    }
    int32_t add(Photo& photo) {
        hlq_objer_Image image = coretest::wrap(photo, &buffer.env);
        return hlq_objer_ObjEraser_addImage(&e, &image);
    }
    int32_t render(Photo& photo) {
        hlq_objer_Image image = coretest::wrap(photo, &buffer.env);
        return hlq_objer_ObjEraser_renderWith(&e, &image);
    }
    int32_t output(Photo& out) {
        hlq_objer_Image image = coretest::wrap(out, &buffer.env);
        return hlq_objer_ObjEraser_getOutputImage(&e, &image);
    }
    // Base, every further photo and detection.
    void run(std::vector<Photo>& burst) {
        count = static_cast<int32_t>(burst.size());
        ASSERT_EQ(start(burst[0]), HALCYX_RESULT_OK);
        for (size_t k = 1; k < burst.size(); ++k) ASSERT_EQ(add(burst[k]), HALCYX_RESULT_OK);
        ASSERT_EQ(hlq_objer_ObjEraser_detectMotion(&e), HALCYX_RESULT_OK);
    }
    // Zeroes the base photo's count map (width × height bytes) and writes value into each (row,
    // column) cell, so the object search sees just these blocks.
    void setBaseMap(const std::vector<std::vector<int>>& cells, int value) {
        hlq_objer_Image* map = e.calcDiff.countMaps[e.baseIndex];
        hlq_objer_custom_memset(map->plane0, 0, map->width * map->height);
        for (const std::vector<int>& c : cells) map->plane0[c[0] * map->pitch0 + c[1]] = static_cast<uint8_t>(value);
    }
    // Room for 20 rectangles. n starts at -1, and any negative count is read as none.
    std::vector<halcyx_IntRect> objects() {
        halcyx_IntRect out[20];
        int32_t n = -1;
        EXPECT_EQ(hlq_objer_ObjEraser_getObjRects(&e, out, &n), HALCYX_RESULT_OK);
        return std::vector<halcyx_IntRect>(out, out + (n > 0 ? n : 0));
    }
    // The exclusion value of block (r, q): 255 where excluded and 0 elsewhere in the cases below.
    int exclusion(int32_t r, int32_t q) const { return e.exclusionMap.plane0[r * e.exclusionMap.pitch0 + q]; }

    int32_t count = 0;
    WorkBuffer buffer;
    hlq_objer_ObjEraser e;
};

// A flat burst without objects: counts stay 0 and the tests write the
// base photo's map themselves.
std::vector<Photo> flatBurst(int32_t w, int32_t h, int32_t count) {
    eraserburst::BurstPlan plan = eraserburst::standardPlan(w, h, "YUV420_SEMIPLANAR", count, 8);
    plan.objects.clear();
    for (eraserburst::Shift& s : plan.shifts) s = {0, 0};
    return eraserburst::makeBurst(plan);
}

// Field-by-field comparison of two rectangles, for use in EXPECT_TRUE.
bool operator==(const halcyx_IntRect& a, const halcyx_IntRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The block size steps with the photo: two rows fewer drop 2048 × 2048 from 16 to 8 and 1536 ×
// 1024 from 8 to 4. The smallest photos get 4.
TEST(ObjerObjEraserTest, BlockSizeFollowsTheImageSize) {
    struct Case {
        int32_t w, h, b;
    } cases[] = {{4000, 3000, 16}, {2048, 2048, 16}, {2048, 2046, 8}, {1920, 1080, 8},
                 {1536, 1024, 8},  {1536, 1022, 4},  {640, 480, 4},   {2, 2, 4}};
    for (const Case& c : cases) EXPECT_EQ(hlq_objer_ObjEraser_getBlockSize(c.w, c.h), c.b) << c.w << "x" << c.h;
}

TEST(ObjerObjEraserTest, BufferSize) {
    // B = 16, 250 x 188 blocks, 4:2:0 photos of 18000000 bytes.
    const int64_t target = 3433088 + 5 * 47000 + 4 * 2000 * 1500 + 18000000 + 18000000 + 24 * 5 + 295032;
#if UINTPTR_MAX == 0xFFFFFFFFu
    EXPECT_EQ(hlq_objer_ObjEraser_getBufferSize(4000, 3000, 26, 5, 2), target);
#else
    // Wider records on this host add a little.
    EXPECT_GE(hlq_objer_ObjEraser_getBufferSize(4000, 3000, 26, 5, 2), target);
    EXPECT_LE(hlq_objer_ObjEraser_getBufferSize(4000, 3000, 26, 5, 2), target + 8192);
#endif
    // 4:2:2 photos are a third larger; keep-all mode copies every photo.
    EXPECT_GT(hlq_objer_ObjEraser_getBufferSize(4000, 3000, 24, 5, 2),
              hlq_objer_ObjEraser_getBufferSize(4000, 3000, 26, 5, 2) + 2 * 5999999);
    // 460800 = 640 × 480 × 1.5 is one 4:2:0 photo. Keep-all mode with five photos adds at least
    // four of them.
    EXPECT_GE(hlq_objer_ObjEraser_getBufferSize(640, 480, 26, 5, 1),
              hlq_objer_ObjEraser_getBufferSize(640, 480, 26, 5, 2) + 4 * 460800);
    // An unknown format code, mode 3 or a zero width gives a size of 0.
    EXPECT_EQ(hlq_objer_ObjEraser_getBufferSize(640, 480, 1, 5, 2), 0);
    EXPECT_EQ(hlq_objer_ObjEraser_getBufferSize(640, 480, 29, 5, 2), 0);
    EXPECT_EQ(hlq_objer_ObjEraser_getBufferSize(640, 480, 26, 5, 3), 0);
    EXPECT_EQ(hlq_objer_ObjEraser_getBufferSize(0, 480, 26, 5, 2), 0);
}

TEST(ObjerObjEraserTest, InitRefusals) {
    Photo base = coretest::uniform(130, 96, "YUV420_SEMIPLANAR", 90, 128, 128);
    Core core(130, 96, "YUV420_SEMIPLANAR", 3);
    hlq_objer_Image image = coretest::wrap(base, &core.buffer.env);
    // The odd width 131 is unsupported. Count 16, width 132 with a 130-wide base, and format 28
    // with this base are bad parameters. None of the refusals moves state from 0.
    EXPECT_EQ(hlq_objer_ObjEraser_init(&core.e, 131, 96, 26, 3, nullptr), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(hlq_objer_ObjEraser_init(&core.e, 130, 96, 1, 3, nullptr), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(hlq_objer_ObjEraser_init(&core.e, 130, 96, 26, 16, &image), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_ObjEraser_init(&core.e, 132, 96, 26, 3, &image), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_ObjEraser_init(&core.e, 130, 96, 28, 3, &image), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(core.e.state, 0);
    // Before init, adding and detecting are bad states.
    EXPECT_EQ(hlq_objer_ObjEraser_addImage(&core.e, &image), HALCYX_RESULT_BAD_STATE);
    EXPECT_EQ(hlq_objer_ObjEraser_detectMotion(&core.e), HALCYX_RESULT_BAD_STATE);
    EXPECT_EQ(hlq_objer_ObjEraser_init(&core.e, 130, 96, 26, 3, &image), HALCYX_RESULT_OK);
    EXPECT_EQ(core.e.state, 1);
    // 130 × 96 gets blocks of 4, the threshold starts at 4096 and the base is photo 0.
    EXPECT_EQ(core.e.blockSize, 4);
    EXPECT_EQ(core.e.detectThreshold, 4096);
    EXPECT_EQ(core.e.baseIndex, 0);
    EXPECT_EQ(core.e.imagesAdded, 1);
    // A second init would meet the running detection.
    EXPECT_EQ(hlq_objer_ObjEraser_init(&core.e, 130, 96, 26, 3, &image), HALCYX_RESULT_BAD_STATE);
    EXPECT_EQ(core.e.imagesAdded, 1);
    // Fewer than three photos cannot be compared; one too many is refused.
    EXPECT_EQ(hlq_objer_ObjEraser_addImage(&core.e, &image), HALCYX_RESULT_OK);
    EXPECT_EQ(hlq_objer_ObjEraser_detectMotion(&core.e), HALCYX_RESULT_BAD_STATE);
    EXPECT_EQ(hlq_objer_ObjEraser_addImage(&core.e, &image), HALCYX_RESULT_OK);
    EXPECT_EQ(hlq_objer_ObjEraser_addImage(&core.e, &image), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_ObjEraser_detectMotion(&core.e), HALCYX_RESULT_OK);
    EXPECT_EQ(core.e.state, 2);
}

// 130 × 96 in blocks of 4 gives 33 columns (130 / 4 rounded up) and 24 rows. A block (r, q) covers
// x 4q to 4q + 3 and y 4r to 4r + 3, and a rectangle spans whole blocks.
TEST(ObjerObjEraserTest, ObjectRectanglesFromTheBaseMap) {
    std::vector<Photo> burst = flatBurst(130, 96, 5);  // 33 x 24 blocks of 4
    Core core(130, 96, "YUV420_SEMIPLANAR", 5);
    core.run(burst);
    EXPECT_TRUE(core.objects().empty());

    // Two regions: the one met first in raster order comes first.
    core.setBaseMap({{5, 3}, {5, 4}, {6, 3}, {7, 3}, {8, 5}, {7, 4}, {7, 5}, {2, 20}, {2, 21}, {3, 22}, {2, 22}}, 3);
    std::vector<halcyx_IntRect> rects = core.objects();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_TRUE((rects[0] == halcyx_IntRect{80, 8, 91, 15}));
    EXPECT_TRUE((rects[1] == halcyx_IntRect{12, 20, 23, 35}));

    // A U shape is one object however the sweeps meet it.
    std::vector<std::vector<int>> u;
    // The arms at columns 10 and 14, rows 10 to 14, meet only through row 14. The region spans
    // blocks 10 to 14 both ways, which is x and y 40 to 59.
    for (int r = 10; r <= 14; ++r) u.push_back({r, 10}), u.push_back({r, 14});
    for (int q = 11; q < 14; ++q) u.push_back({14, q});
    u.push_back({10, 13});
    core.setBaseMap(u, 2);
    rects = core.objects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_TRUE((rects[0] == halcyx_IntRect{40, 40, 59, 59}));

    // Blocks touching only at a corner are separate objects.
    core.setBaseMap({{1, 1}, {2, 2}}, 4);
    // Only blocks sharing an edge join, so (1, 1) and (2, 2) stay apart.
    EXPECT_EQ(core.objects().size(), 2u);

    // The last column ends at width - 1, the last row at height - 1.
    core.setBaseMap({{23, 31}, {23, 32}}, 4);
    rects = core.objects();
    ASSERT_EQ(rects.size(), 1u);
    // Column 32 would end at x 131 but is cut to 129, since the photo is 130 wide. Row 23 ends at
    // 95.
    EXPECT_TRUE((rects[0] == halcyx_IntRect{124, 92, 129, 95}));

    // Counts below T(5) = 2 are no object.
    core.setBaseMap({{4, 4}}, 1);
    EXPECT_TRUE(core.objects().empty());

    // Of 21 separate regions the first 20 in raster order are reported.
    std::vector<std::vector<int>> many;
    // Every third block: ten in row 0, ten in row 3 and a 21st at row 6, column 0, which is
    // dropped. The 20th, at row 3, column 27, spans x 108 to 111, y 12 to 15.
    for (int i = 0; i < 21; ++i) many.push_back({3 * (i / 10), 3 * (i % 10)});
    core.setBaseMap(many, 2);
    rects = core.objects();
    ASSERT_EQ(rects.size(), 20u);
    EXPECT_TRUE((rects[19] == halcyx_IntRect{108, 12, 111, 15}));
    // objectCount holds the 20 reported, not the 21 regions present.
    EXPECT_EQ(core.e.objectCount, 20);
}

// The threshold is not a fixed offset from the photo count: 3 photos need 1, 9 need 7 and 15 need
// 11. One below it gives no object, and the threshold itself gives one.
TEST(ObjerObjEraserTest, ObjectThresholdFollowsThePhotoCount) {
    struct Case {
        int32_t photos, below, atThreshold;
    } cases[] = {{3, 0, 1}, {4, 1, 2}, {6, 3, 4}, {9, 6, 7}, {15, 10, 11}};
    for (const Case& c : cases) {
        std::vector<Photo> burst = flatBurst(64, 48, c.photos);
        Core core(64, 48, "YUV420_SEMIPLANAR", c.photos);
        core.run(burst);
        EXPECT_EQ(hlq_objer_ObjEraser_getObjectThreshold(c.photos), c.atThreshold);
        core.setBaseMap({{3, 3}}, c.below);
        EXPECT_TRUE(core.objects().empty()) << c.photos;
        core.setBaseMap({{3, 3}}, c.atThreshold);
        EXPECT_EQ(core.objects().size(), 1u) << c.photos;
    }
}

TEST(ObjerObjEraserTest, ExclusionRectangles) {
    std::vector<Photo> burst = flatBurst(130, 96, 3);
    Core core(130, 96, "YUV420_SEMIPLANAR", 3);
    core.run(burst);
    // Rectangles are clipped to the photo and mark every block they touch. (-10, -10, 5, 5)
    // reaches x and y 5, inside block 1. (120, 90, …) starts at column 120 / 4 = 30 and row 90 / 4
    // = 22. The third lies wholly left of the photo and marks nothing.
    const halcyx_IntRect rects[3] = {{-10, -10, 5, 5}, {120, 90, 1000, 1000}, {-10, 40, -5, 43}};
    ASSERT_EQ(hlq_objer_ObjEraser_setExclusionRects(&core.e, rects, 3), HALCYX_RESULT_OK);
    for (int32_t r = 0; r < 24; ++r) {
        for (int32_t q = 0; q < 33; ++q) {
            const bool first = r <= 1 && q <= 1;
            const bool second = r >= 22 && q >= 30;
            EXPECT_EQ(core.exclusion(r, q), first || second ? 255 : 0) << r << "," << q;
        }
    }
    // Each call replaces the exclusion; no rectangle clears it.
    const halcyx_IntRect middle = {40, 40, 43, 43};
    hlq_objer_ObjEraser_setExclusionRects(&core.e, &middle, 1);
    EXPECT_EQ(core.exclusion(0, 0), 0);
    EXPECT_EQ(core.exclusion(10, 10), 255);
    EXPECT_EQ(core.exclusion(10, 11), 0);
    hlq_objer_ObjEraser_setExclusionRects(&core.e, &middle, 0);
    EXPECT_EQ(core.exclusion(10, 10), 0);
}

// A block is excluded once at least an eighth of its mask pixels are non-zero: 32 of 256 at B = 16
// but not 31, and 2 of 16 at B = 4 but not 1. The mask values run from 1 to 200, so any non-zero
// byte counts.
TEST(ObjerObjEraserTest, ExclusionMaskPerBlock) {
    struct Case {
        int32_t w, h, b;
        int32_t setInBlock[4];  // set pixels in blocks (0,0), (0,1), (1,0), (1,1)
        int expected[4];
    } cases[] = {
        {2048, 2048, 16, {31, 32, 256, 0}, {0, 255, 255, 0}},
        {640, 480, 4, {1, 2, 16, 0}, {0, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        // Keep-all mode needs no detection, so a large photo costs little here.
        Core core(c.w, c.h, "YUV420_SEMIPLANAR", 1, 1);
        ASSERT_EQ(hlq_objer_ObjEraser_init(&core.e, c.w, c.h, 26, 1, nullptr), HALCYX_RESULT_OK);
        ASSERT_EQ(core.e.blockSize, c.b);
        std::vector<uint8_t> mask(static_cast<size_t>(c.w) * c.h, 0);
        for (int block = 0; block < 4; ++block) {
            const int32_t x0 = (block % 2) * c.b, y0 = (block / 2) * c.b;
            for (int32_t i = 0; i < c.setInBlock[block]; ++i) {
                // The i-th set pixel of a block lies at row i / B, column i % B from the block's
                // corner.
                mask[static_cast<size_t>(y0 + i / c.b) * c.w + x0 + i % c.b] = static_cast<uint8_t>(1 + i % 200);
            }
        }
        hlq_objer_Image image;
        hlq_objer_construct_Image(&image, &core.buffer.env);
        hlq_objer_Image_init(&image, c.w, c.h, mask.data(), HLQ_OBJER_FMT_UINT8);
        ASSERT_EQ(hlq_objer_ObjEraser_setExclusionImage(&core.e, &image), HALCYX_RESULT_OK);
        for (int block = 0; block < 4; ++block) {
            EXPECT_EQ(core.exclusion(block / 2, block % 2), c.expected[block]) << c.b << " block " << block;
        }
        // A mask smaller than the photo covers its own part only; one larger is clipped.
        std::vector<uint8_t> full(static_cast<size_t>(c.w + 8) * (c.h + 8), 255);
        // A 2B × B mask of 255 sets blocks (0, 0) and (0, 1) only. Block (1, 0), set by the
        // previous mask, reads 0, so each mask replaces the last.
        hlq_objer_Image_init(&image, c.b * 2, c.b, full.data(), HLQ_OBJER_FMT_UINT8);
        hlq_objer_ObjEraser_setExclusionImage(&core.e, &image);
        EXPECT_EQ(core.exclusion(0, 0), 255);
        EXPECT_EQ(core.exclusion(0, 1), 255);
        EXPECT_EQ(core.exclusion(1, 0), 0);
        EXPECT_EQ(core.exclusion(0, 2), 0);
        // A mask 8 pixels larger each way is clipped, and the last block is still set.
        hlq_objer_Image_init(&image, c.w + 8, c.h + 8, full.data(), HLQ_OBJER_FMT_UINT8);
        hlq_objer_ObjEraser_setExclusionImage(&core.e, &image);
        EXPECT_EQ(core.exclusion(core.e.exclusionMap.height - 1, core.e.exclusionMap.width - 1), 255);
        // Only UINT8 masks are accepted.
        image.format = HLQ_OBJER_FMT_YUV420_SEMIPLANAR;
        EXPECT_EQ(hlq_objer_ObjEraser_setExclusionImage(&core.e, &image), HALCYX_RESULT_BAD_PARAMETER);
    }
}

// Four photos: the base at init and three renders. Output before any render is a bad state, and a
// wrongly sized render is refused without counting. Photos 1 to 3 each raise renderCounter by one.
// A fourth render is a bad state, as is the argument-less render in this mode.
TEST(ObjerObjEraserTest, RenderSequenceAndRepeatedOutput) {
    eraserburst::BurstPlan plan = eraserburst::standardPlan(160, 120, "YUV420_PLANAR", 4, 16);
    std::vector<Photo> burst = eraserburst::makeBurst(plan);
    Core core(160, 120, "YUV420_PLANAR", 4);
    core.run(burst);
    Photo out;
    eraserburst::allocate(&out, 160, 120, "YUV420_PLANAR");
    EXPECT_EQ(core.output(out), HALCYX_RESULT_BAD_STATE);

    Photo wrongSize = coretest::uniform(160, 122, "YUV420_PLANAR", 1, 2, 3);
    EXPECT_EQ(core.render(wrongSize), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(core.e.renderCounter, 0);
    for (int k = 1; k < 4; ++k) {
        ASSERT_EQ(core.render(burst[k]), HALCYX_RESULT_OK);
        EXPECT_EQ(core.e.renderCounter, k);
    }
    EXPECT_EQ(core.render(burst[1]), HALCYX_RESULT_BAD_STATE);
    EXPECT_EQ(hlq_objer_ObjEraser_render(&core.e), HALCYX_RESULT_BAD_STATE);

    // Every output is the first one: the weight sums are left as they are,
    // however often the picture is asked for.
    ASSERT_EQ(core.output(out), HALCYX_RESULT_OK);
    // Takes the weight sums' first 2 × width × height bytes, compared after 30 more outputs to
    // show that getOutputImage leaves them unchanged.
    const std::vector<uint8_t> sums(core.e.weightSums.plane0,
                                    core.e.weightSums.plane0 + 2 * core.e.weightSums.width * core.e.weightSums.height);
    Photo again;
    eraserburst::allocate(&again, 160, 120, "YUV420_PLANAR");
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(core.output(again), HALCYX_RESULT_OK);
        ASSERT_EQ(again.plane0, out.plane0) << "call " << i;
        ASSERT_EQ(again.plane1, out.plane1) << "call " << i;
        ASSERT_EQ(again.plane2, out.plane2) << "call " << i;
    }
    EXPECT_EQ(std::vector<uint8_t>(core.e.weightSums.plane0, core.e.weightSums.plane0 + sums.size()), sums);
    Photo clean = eraserburst::makeClean(plan, 0);
    // Over the base photo's object area, the output is within 8 luma on average of the photo
    // without the object.
    EXPECT_LT(eraserburst::meanLumaDifference(out, clean, plan.objects[0]), 8.0);
    // The rendered picture holds the other photos only.
    Photo rendered;
    eraserburst::allocate(&rendered, 160, 120, "YUV420_PLANAR");
    hlq_objer_Image renderedImage = coretest::wrap(rendered, &core.buffer.env);
    ASSERT_EQ(hlq_objer_ObjEraser_getRenderedImage(&core.e, &renderedImage), HALCYX_RESULT_OK);
    EXPECT_LT(eraserburst::meanLumaDifference(rendered, clean, plan.objects[0]), 8.0);
    Photo small = coretest::uniform(80, 60, "YUV420_PLANAR", 0, 0, 0);
    // An output smaller than the photos is a bad parameter.
    EXPECT_EQ(core.output(small), HALCYX_RESULT_BAD_PARAMETER);
}

// In keep-all mode init takes no base, so all four photos are added and the base is chosen
// afterwards with an index from 0 to 3. Detection needs that choice. After it only the
// argument-less render runs, and only once.
TEST(ObjerObjEraserTest, KeepAllModeRendersEveryStoredPhoto) {
    eraserburst::BurstPlan plan = eraserburst::standardPlan(160, 120, "YUV422_SEMIPLANAR", 4, 16);
    std::vector<Photo> burst = eraserburst::makeBurst(plan);
    Core core(160, 120, "YUV422_SEMIPLANAR", 4, 1);
    ASSERT_EQ(hlq_objer_ObjEraser_init(&core.e, 160, 120, 24, 4, nullptr), HALCYX_RESULT_OK);
    for (Photo& p : burst) ASSERT_EQ(core.add(p), HALCYX_RESULT_OK);
    EXPECT_EQ(hlq_objer_ObjEraser_detectMotion(&core.e), HALCYX_RESULT_BAD_STATE);  // no base chosen
    EXPECT_EQ(hlq_objer_ObjEraser_setBaseFrameIndex(&core.e, 4), HALCYX_RESULT_BAD_PARAMETER);
    ASSERT_EQ(hlq_objer_ObjEraser_setBaseFrameIndex(&core.e, 2), HALCYX_RESULT_OK);
    ASSERT_EQ(hlq_objer_ObjEraser_detectMotion(&core.e), HALCYX_RESULT_OK);
    EXPECT_EQ(core.render(burst[1]), HALCYX_RESULT_BAD_STATE);
    ASSERT_EQ(hlq_objer_ObjEraser_render(&core.e), HALCYX_RESULT_OK);
    EXPECT_EQ(hlq_objer_ObjEraser_render(&core.e), HALCYX_RESULT_BAD_STATE);
    Photo out;
    eraserburst::allocate(&out, 160, 120, "YUV422_SEMIPLANAR");
    ASSERT_EQ(core.output(out), HALCYX_RESULT_OK);
    // The base is photo 2; its object stands shifted by photo 2's motion.
    eraserburst::Rect object = plan.objects[2];
    object.left += plan.shifts[2].dx;
    object.top += plan.shifts[2].dy;
    const Photo clean = eraserburst::makeClean(plan, 2);
    EXPECT_LT(eraserburst::meanLumaDifference(out, clean, object), 8.0);
    // Outside the object, the output stays within 3 luma on average of the chosen base photo
    // itself.
    EXPECT_LT(eraserburst::meanLumaDifferenceOutside(out, burst[2], object), 3.0);

    // Mode 2 has no stored frames to choose from.
    std::vector<Photo> flat = flatBurst(64, 48, 3);
    Core other(64, 48, "YUV420_SEMIPLANAR", 3);
    other.run(flat);
    EXPECT_EQ(hlq_objer_ObjEraser_setBaseFrameIndex(&other.e, 0), HALCYX_RESULT_BAD_STATE);
}

// The 0 % pass uses the reported buffer size and records the heap's peak over a whole run; each
// later pass gets that percentage of the peak. 100 % must succeed, and every smaller share must
// fail with the NO_MEMORY bit set. After every pass, destruct must return the heap to one free
// block.
TEST(ObjerObjEraserTest, HeapExhaustionFailsCleanly) {
    std::vector<Photo> burst = flatBurst(160, 120, 3);
    // What a whole run takes, then buffers short of it.
    uint32_t peak = 0;
    for (int percent : {0, 1, 5, 10, 20, 35, 50, 70, 85, 95, 99, 100}) {
        const uint32_t size = percent == 0
                                  ? static_cast<uint32_t>(hlq_objer_ObjEraser_getBufferSize(160, 120, 26, 3, 2))
                                  : static_cast<uint32_t>(static_cast<uint64_t>(peak) * percent / 100);
        WorkBuffer buffer(size);
        hlq_objer_ObjEraser e;
        hlq_objer_construct_ObjEraser(&e, &buffer.env);
        hlq_objer_Image base = coretest::wrap(burst[0], &buffer.env);
        int32_t r = hlq_objer_ObjEraser_init(&e, 160, 120, 26, 3, &base);
        // Adding stops at the first failure, and each later step runs only while r is OK.
        for (size_t k = 1; k < burst.size() && r == HALCYX_RESULT_OK; ++k) {
            hlq_objer_Image image = coretest::wrap(burst[k], &buffer.env);
            r = hlq_objer_ObjEraser_addImage(&e, &image);
        }
        if (r == HALCYX_RESULT_OK) r = hlq_objer_ObjEraser_detectMotion(&e);
        halcyx_IntRect rects[20];
        int32_t n = 0;
        if (r == HALCYX_RESULT_OK) r = hlq_objer_ObjEraser_getObjRects(&e, rects, &n);
        if (percent == 0) peak = hlq_objer_Heap_getMaxUsedSize(&buffer.env.heap);
        if (percent == 0 || percent == 100) {
            EXPECT_EQ(r, HALCYX_RESULT_OK) << percent;
        } else {
            // Tests the bit rather than equality, so other flags may come with NO_MEMORY.
            EXPECT_NE(r & HALCYX_RESULT_NO_MEMORY, 0) << percent << "%: " << std::hex << r;
        }
        hlq_objer_destruct_ObjEraser(&e);
        // Everything came back: the whole heap is one free block again.
        const uint64_t area = static_cast<uint64_t>(buffer.env.heap.limit - buffer.env.heap.base);
        EXPECT_EQ(hlq_objer_Heap_checks(&buffer.env.heap), 1) << percent;
        // Guards the unsigned subtraction for a heap of 16 bytes or less. Otherwise one allocation
        // of nearly the whole area must succeed.
        if (area > 16) {
            EXPECT_NE(hlq_objer_Heap_malloc(&buffer.env.heap, area - 16), nullptr) << percent;
        }
    }
}

}  // namespace
