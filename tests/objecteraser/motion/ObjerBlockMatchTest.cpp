// Block matching: means, offset-free costs, the windowed point search and
// the two translation searches.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "MotionFixtures.h"
#include "ObjerBlockMatch.h"
#include "halcyx_Common.h"

namespace {

using motiontest::fillUint8;
using motiontest::release;
using motiontest::Scene;
using motiontest::WorkBuffer;

// Builds a pure translation in Q15 fixed point: 0x8000 stands for 1.0 on the diagonal, and the
// shift goes into m2 and m5 in units of 1/32768 pixel. For example, dx = 3 gives m2 = 98304.
hlq_objer_Mvec6F32 translation(int32_t dx, int32_t dy) {
    hlq_objer_Mvec6F32 m = {0x8000, 0, dx * 32768, 0, 0x8000, dy * 32768};
    return m;
}

// Each case gives a constant sample value, a block size n and the exact mean expected. Sizes 5, 7
// and 15 return one less than the constant (255 gives 254, 100 gives 99, 1 gives 0), while n = 4
// returns it exactly. n = 6, which no other test uses, gives 0.
TEST(ObjerBlockMatchTest, BlockMeansOfConstantBlocks) {
    WorkBuffer buffer(1 << 16);
    struct Case {
        int value, n, mean;
    } cases[] = {{255, 4, 255}, {255, 5, 254}, {255, 7, 254}, {255, 15, 254}, {1, 4, 1},
                 {1, 5, 0},     {1, 7, 0},     {1, 15, 0},    {255, 6, 0},    {100, 5, 99}};
    for (const Case& c : cases) {
        hlq_objer_Image image;
        // Every case builds and releases its own 20 x 20 image in the shared buffer, so 64 KiB is
        // enough.
        fillUint8(&image, &buffer.env, 20, 20, [&](int, int) { return c.value; });
        EXPECT_EQ(hlq_objer_calcBlockMean(&image, 10, 10, c.n), c.mean) << c.value << " n=" << c.n;
        release(&image);
    }
}

TEST(ObjerBlockMatchTest, CostsIgnoreABrightnessOffset) {
    WorkBuffer buffer(1 << 16);
    hlq_objer_Image a, b;
    fillUint8(&a, &buffer.env, 20, 20, [](int, int) { return 100; });
    fillUint8(&b, &buffer.env, 20, 20, [](int, int) { return 110; });
    // Only image1's mean is passed to the cost. The constant offset of 10 between the images still
    // costs 0, here with a limit of 0.
    const int32_t meanA = hlq_objer_calcBlockMean(&a, 8, 8, 5);
    EXPECT_EQ(meanA, 99);
    EXPECT_EQ(hlq_objer_calcBlockMean(&b, 8, 8, 5), 109);
    EXPECT_EQ(hlq_objer_calcBlockSad(&a, 8, 8, meanA, &b, 9, 9, 0, 5), 0);
    release(&b);

    // One differing sample per row (after the offset): n = 15 stops at the
    // first row over the limit, n = 5 always sums everything.
    fillUint8(&b, &buffer.env, 20, 20, [](int x, int) { return x == 8 ? 130 : 100; });
    // The eighth argument is the cost limit. With limit 0 and n = 15 the sum gives up and returns
    // HLQ_OBJER_NO_MATCH. With the limit at HLQ_OBJER_NO_MATCH it completes, giving a positive
    // total below that value.
    const int32_t mean15 = hlq_objer_calcBlockMean(&a, 9, 9, 15);
    EXPECT_EQ(hlq_objer_calcBlockSad(&a, 9, 9, mean15, &b, 9, 9, 0, 15), HLQ_OBJER_NO_MATCH);
    const int32_t full15 = hlq_objer_calcBlockSad(&a, 9, 9, mean15, &b, 9, 9, HLQ_OBJER_NO_MATCH, 15);
    EXPECT_GT(full15, 0);
    EXPECT_LT(full15, HLQ_OBJER_NO_MATCH);
    const int32_t full5 = hlq_objer_calcBlockSad(&a, 8, 8, meanA, &b, 8, 8, HLQ_OBJER_NO_MATCH, 5);
    EXPECT_GT(full5, 0);
    // For n = 5 a limit of 0 does not cut the sum short: the result equals the unlimited total.
    EXPECT_EQ(hlq_objer_calcBlockSad(&a, 8, 8, meanA, &b, 8, 8, 0, 5), full5);
    // As with the mean, n = 6 yields 0 here, even though column 8 differs.
    EXPECT_EQ(hlq_objer_calcBlockSad(&a, 8, 8, meanA, &b, 8, 8, 0, 6), 0);
    // A block reaching outside an image never matches.
    EXPECT_EQ(hlq_objer_calcBlockSad(&a, 1, 8, meanA, &b, 8, 8, 0, 5), HLQ_OBJER_NO_MATCH);
    EXPECT_EQ(hlq_objer_calcBlockSad(&a, 8, 8, meanA, &b, 18, 8, 0, 5), HLQ_OBJER_NO_MATCH);
    release(&a);
    release(&b);
}

TEST(ObjerBlockMatchTest, PointSearchFindsTheMatchAndRespectsTheWindow) {
    WorkBuffer buffer(1 << 20);
    Scene scene(1.5);
    hlq_objer_Image a, b;
    fillUint8(&a, &buffer.env, 64, 48, [&](int x, int y) { return static_cast<int>(scene.at(x, y)); });
    // Image2 here satisfies b(x + 2, y - 1) = a(x, y). The block at (30, 20) therefore matches
    // exactly at (32, 19), one step from the prediction (31, 20) in each axis and inside every
    // range tried.
    fillUint8(&b, &buffer.env, 64, 48, [&](int x, int y) { return static_cast<int>(scene.at(x - 2, y + 1)); });
    struct Case {
        int32_t n, range;
    } cases[] = {{4, 2}, {5, 2}, {7, 3}, {15, 3}};
    for (const Case& c : cases) {
        const int32_t mean = hlq_objer_calcBlockMean(&a, 30, 20, c.n);
        int32_t mx = 31, my = 20, cost = -1;
        // mx and my carry the prediction in and the match out. cost receives the best cost, and
        // the -1 it starts with must be overwritten.
        ASSERT_EQ(hlq_objer_searchBlock(&mx, &my, &cost, &a, &b, 30, 20, mean, c.range, c.n), 0);
        EXPECT_EQ(mx, 32) << c.n;
        EXPECT_EQ(my, 19) << c.n;
        EXPECT_EQ(cost, 0) << c.n;
    }
    // The window must fit into image1: ex - range = h - 1 is refused, h searched.
    int32_t mx = 3, my = 20, cost = 5;
    // With range 2 and n = 5, a prediction at x = 3 puts the window's left edge at column 1, so
    // the search fails. It sets cost to NO_MATCH and leaves mx and my as they were.
    EXPECT_EQ(hlq_objer_searchBlock(&mx, &my, &cost, &a, &b, 30, 20, 0, 2, 5), -1);
    EXPECT_EQ(cost, HLQ_OBJER_NO_MATCH);
    EXPECT_EQ(mx, 3);
    EXPECT_EQ(my, 20);
    mx = 4;
    // Moving the prediction to x = 4 puts the left edge at column 2, which is accepted. A mean of
    // 0 still yields a real cost.
    EXPECT_EQ(hlq_objer_searchBlock(&mx, &my, &cost, &a, &b, 30, 20, 0, 2, 5), 0);
    EXPECT_NE(cost, HLQ_OBJER_NO_MATCH);
    my = 45;
    // The same rule applies at the bottom: my = 45 with range 2 makes the window reach row 47 of
    // the 48, and the search is refused.
    EXPECT_EQ(hlq_objer_searchBlock(&mx, &my, &cost, &a, &b, 30, 20, 0, 2, 5), -1);
    release(&a);
    release(&b);
}

TEST(ObjerBlockMatchTest, PointSearchBreaksTiesTowardThePrediction) {
    WorkBuffer buffer(1 << 16);
    hlq_objer_Image a, b;
    // image1's block is a single bright dot; image2 has the dot in several
    // places at equal cost.
    fillUint8(&a, &buffer.env, 40, 40, [](int x, int y) { return x == 20 && y == 20 ? 200 : 50; });
    struct Case {
        std::vector<std::pair<int, int>> dots;
        int32_t mx, my;
    } cases[] = {
        {{{19, 20}, {22, 20}}, 19, 20},  // the nearer column
        {{{20, 18}, {20, 21}}, 20, 21},  // the nearer row, though later in the scan
        {{{21, 19}, {19, 21}}, 21, 19},  // equal distance: the earlier row
        {{{17, 20}, {23, 20}}, 17, 20},  // equal distance and row: the earlier column
    };
    for (const Case& c : cases) {
        // Image2 is rebuilt for every case and released at the end of the loop body, so only one
        // copy is live at a time.
        fillUint8(&b, &buffer.env, 40, 40, [&](int x, int y) {
            for (const auto& d : c.dots) {
                if (d.first == x && d.second == y) return 200;
            }
            return 50;
        });
        const int32_t mean = hlq_objer_calcBlockMean(&a, 20, 20, 4);
        int32_t mx = 20, my = 20, cost;
        // Range 3 around the prediction (20, 20) covers every dot position used, and each dot
        // gives the same cost. Only the tie-break decides which one is returned.
        ASSERT_EQ(hlq_objer_searchBlock(&mx, &my, &cost, &a, &b, 20, 20, mean, 3, 4), 0);
        EXPECT_EQ(mx, c.mx);
        EXPECT_EQ(my, c.my);
        release(&b);
    }
    release(&a);
}

TEST(ObjerBlockMatchTest, WholeImageSearch) {
    WorkBuffer buffer(1 << 20);
    Scene scene(1.5);
    hlq_objer_Image a, same, shifted, flat1, flat2;
    fillUint8(&a, &buffer.env, 62, 46, [&](int x, int y) { return static_cast<int>(scene.at(x, y)); });
    fillUint8(&same, &buffer.env, 62, 46, [&](int x, int y) { return static_cast<int>(scene.at(x, y)); });
    // image2(x + 3, y - 2) = image1(x, y)
    fillUint8(&shifted, &buffer.env, 62, 46, [&](int x, int y) { return static_cast<int>(scene.at(x - 3, y + 2)); });
    fillUint8(&flat1, &buffer.env, 62, 46, [](int, int) { return 0; });
    fillUint8(&flat2, &buffer.env, 62, 46, [](int, int) { return 0; });
    struct Case {
        const char* what;
        const hlq_objer_Image* image2;
        const hlq_objer_Image* image1;
        int32_t cx, cy, dx, dy;
    } cases[] = {
        {"identical", &same, &a, 0, 0, 0, 0},
        {"shifted", &shifted, &a, 0, 0, 3, -2},
        {"shifted, off-centre", &shifted, &a, 2, -1, 3, -2},
        // Every shift of a black burst costs 0: the centre is kept, not the
        // first corner of the window.
        {"black", &flat2, &flat1, 0, 0, 0, 0},
        {"black, off-centre", &flat2, &flat1, 2, 1, 2, 1},
    };
    for (const Case& c : cases) {
        hlq_objer_Mvec6F32 estimate = translation(c.cx, c.cy);
        // The non-translation entry is spoiled on purpose. The byte comparison below then shows
        // that the search rewrites the whole estimate as a pure translation, with m0 back at
        // 0x8000.
        estimate.m0 = 0x9000;  // everything but the centre is discarded
        // Arguments go in the order image1, image2 with range 5. The case table lists image2
        // first, so its order differs from the call.
        ASSERT_EQ(hlq_objer_searchWholeImage(&hlq_objer_Mvec6F32_ops, &estimate, c.image1, c.image2, 5), 0);
        hlq_objer_Mvec6F32 expected = translation(c.dx, c.dy);
        // The failure message prints the shift found in whole pixels, m2 and m5 divided by 32768.
        EXPECT_EQ(0, std::memcmp(&estimate, &expected, sizeof(expected)))
            << c.what << ": " << estimate.m2 / 32768 << ", " << estimate.m5 / 32768;
    }
    // Shifts without overlap are skipped; a range wider than the image still
    // answers the best shift that overlaps.
    hlq_objer_Image smallA, smallB;
    fillUint8(&smallA, &buffer.env, 6, 5, [&](int x, int y) { return static_cast<int>(scene.at(x, y)); });
    fillUint8(&smallB, &buffer.env, 6, 5, [&](int x, int y) { return static_cast<int>(scene.at(x, y)); });
    hlq_objer_Mvec6F32 estimate = translation(0, 0);
    // The images are 6 x 5 and the range is 9, so most candidate shifts have no overlap at all.
    // Among those that overlap, identical images pick (0, 0).
    ASSERT_EQ(hlq_objer_searchWholeImage(&hlq_objer_Mvec6F32_ops, &estimate, &smallA, &smallB, 9), 0);
    EXPECT_EQ(estimate.m2, 0);
    EXPECT_EQ(estimate.m5, 0);
    for (hlq_objer_Image* image : {&a, &same, &shifted, &flat1, &flat2, &smallA, &smallB}) release(image);
}

TEST(ObjerBlockMatchTest, CostSurfaceSearch) {
    WorkBuffer buffer(1 << 20);
    Scene scene(1.5);
    hlq_objer_Image a, b;
    fillUint8(&a, &buffer.env, 80, 60, [&](int x, int y) { return static_cast<int>(scene.at(x, y)); });
    // Here b(x - 1, y + 2) = a(x, y), so the true shift is (-1, 2). That lies within range 3 of
    // the starting estimate (1, 0).
    fillUint8(&b, &buffer.env, 80, 60, [&](int x, int y) { return static_cast<int>(scene.at(x + 1, y - 2)); });
    hlq_objer_FeatPntList points;
    ASSERT_EQ(hlq_objer_construct_FeatPntList(&points, 8, &buffer.env), HALCYX_RESULT_OK);
    const int32_t spots[][2] = {{20, 20}, {40, 30}, {55, 40}, {30, 45}};
    for (const auto& s : spots) {
        // Each point carries its position and its image1 block mean for n = 7, the same block size
        // passed to the search.
        hlq_objer_FeatPnt p = {0, 0, 0, 0, s[0], s[1], 0, 0, 50, hlq_objer_calcBlockMean(&a, s[0], s[1], 7), 0};
        hlq_objer_FeatPntList_add(&points, &p);
    }
    hlq_objer_Mvec6F32 estimate = translation(1, 0);
    // The result replaces the estimate's shift with the one the feature points agree on, expressed
    // in Q15.
    ASSERT_EQ(hlq_objer_searchCostSurface(&hlq_objer_Mvec6F32_ops, &estimate, &a, &b, &points, 3, 7), 0);
    EXPECT_EQ(estimate.m2, -1 * 32768);
    EXPECT_EQ(estimate.m5, 2 * 32768);

    // No point inside the margins: every cost is 0 and (0, 0) is added.
    hlq_objer_FeatPntList_init(&points);
    // A 7 x 7 block with range 3 cannot be placed around (2, 2). With every cost equal, the
    // estimate keeps its (4, -1) shift.
    hlq_objer_FeatPnt edge = {0, 0, 0, 0, 2, 2, 0, 0, 50, 0, 0};
    hlq_objer_FeatPntList_add(&points, &edge);
    estimate = translation(4, -1);
    ASSERT_EQ(hlq_objer_searchCostSurface(&hlq_objer_Mvec6F32_ops, &estimate, &a, &b, &points, 3, 7), 0);
    EXPECT_EQ(estimate.m2, 4 * 32768);
    EXPECT_EQ(estimate.m5, -1 * 32768);

    // The cost buffer comes from image1's heap.
    alignas(8) uint8_t tiny[256];
    hlq_objer_Environment small;
    hlq_objer_construct_Environment(&small, tiny, sizeof(tiny));
    hlq_objer_Environment* own = a.environment;
    // The search allocates through image1's environment, so swapping in a 256-byte environment
    // makes a range-5 cost surface fail with HALCYX_RESULT_NO_MEMORY. The image's own environment
    // is restored before the image is released.
    a.environment = &small;
    EXPECT_EQ(hlq_objer_searchCostSurface(&hlq_objer_Mvec6F32_ops, &estimate, &a, &b, &points, 5, 7),
              HALCYX_RESULT_NO_MEMORY);
    a.environment = own;
    hlq_objer_destruct_FeatPntList(&points);
    release(&a);
    release(&b);
}

}  // namespace
