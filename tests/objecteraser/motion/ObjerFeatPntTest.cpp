// Feature points and the pyramid image steps of the motion detector.
#include <gtest/gtest.h>

#include <climits>

#include "MotionFixtures.h"
#include "ObjerFeatPnt.h"
#include "halcyx_Common.h"

namespace {

using motiontest::fillUint8;
using motiontest::release;
using motiontest::sampleAt;
using motiontest::Scene;
using motiontest::WorkBuffer;

// Builds a point whose cell is (0, 0)-(8, 8), with the given x and strength and every other field
// 0; ListOperations uses x as a tag to see where each point lands after strip.
hlq_objer_FeatPnt point(int32_t x, int32_t strength) {
    hlq_objer_FeatPnt p = {0, 0, 8, 8, x, 0, 0, 0, strength, 0, 0};
    return p;
}

// An "INT32" feature image of w x h grid samples, all 0 but the given ones.
void featureImage(hlq_objer_Image* image, hlq_objer_Environment* env, int32_t w, int32_t h) {
    hlq_objer_construct_Image(image, env);
    hlq_objer_Image_init(image, w, h, nullptr, HLQ_OBJER_FMT_INT32);
    // Every response starts at 0, so only samples written with setResponse can be chosen for a
    // cell; the response-0 case relies on this to make the whole cell zero.
    hlq_objer_ImageInt32_clear(image, 0);
}
void setResponse(hlq_objer_Image* image, int32_t gx, int32_t gy, int32_t r) {
    // Rows lie pitch0 bytes apart, so the row is found in bytes before the cast, and gx then
    // counts int32 samples within it.
    reinterpret_cast<int32_t*>(image->plane0 + gy * image->pitch0)[gx] = r;
}

TEST(ObjerFeatPntTest, CellsAndGridStepsFollowTheLevelSize) {
    // In these cases the expected cell is the integer square root of w * h / wanted: 1024 * 768 /
    // 128 = 6144 gives 78, and 126 * 94 / 32 = 370 gives 19; the grid step is listed per case.
    struct Case {
        int32_t w, h, wanted, cell, step;
    } cases[] = {{1024, 768, 128, 78, 8},
                 {511, 383, 64, 55, 8},
                 {254, 190, 32, 38, 8},
                 {126, 94, 32, 19, 4},
                 {320, 240, 128, 24, 6}};
    WorkBuffer buffer(8 << 20);
    Scene scene(2.0);
    for (const Case& c : cases) {
        hlq_objer_Image image;
        fillUint8(&image, &buffer.env, c.w, c.h, [&](int x, int y) { return static_cast<int>(scene.at(x, y)); });
        hlq_objer_FeatPntList list;
        // Capacity is twice the wanted count, so the count <= wanted check below is set by
        // calcFeatPntList and not by the list running out of room.
        ASSERT_EQ(hlq_objer_construct_FeatPntList(&list, 2 * c.wanted, &buffer.env), HALCYX_RESULT_OK);
        // Without rejection no cell is split, so every cell has the base size.
        ASSERT_EQ(hlq_objer_calcFeatPntList(&list, &image, c.wanted, 5, 0, 0x8000, 4), HALCYX_RESULT_OK);
        // At least half of the wanted points must come back, which the textured scene gives at
        // every size.
        ASSERT_GT(list.count, c.wanted / 2) << c.w;
        EXPECT_LE(list.count, c.wanted);
        bool cellSeen = false, oddStepSeen = false;
        // 256 lies above the largest strength seen in these tests (255), so the first point passes
        // the ordering check.
        int32_t previous = 256;
        for (int32_t i = 0; i < list.count; ++i) {
            const hlq_objer_FeatPnt& p = list.items[i];
            // Cells start on multiples of the cell size, and a cell is either that wide or clipped
            // at the image edge in the last column or row.
            EXPECT_EQ(p.x0 % c.cell, 0);
            EXPECT_EQ(p.y0 % c.cell, 0);
            EXPECT_TRUE(p.x1 - p.x0 == c.cell || p.x1 == c.w);
            EXPECT_TRUE(p.y1 - p.y0 == c.cell || p.y1 == c.h);
            // Points sit on the feature-image grid, so their coordinates are whole multiples of
            // the step.
            EXPECT_EQ(p.x % c.step, 0);
            EXPECT_EQ(p.y % c.step, 0);
            // Grid indices of a cell are its bounds divided by the step.
            EXPECT_EQ(p.x / c.step >= p.x0 / c.step && p.x / c.step < p.x1 / c.step, true);
            EXPECT_EQ(p.y / c.step >= p.y0 / c.step && p.y / c.step < p.y1 / c.step, true);
            EXPECT_LE(p.strength, previous);  // strongest first
            previous = p.strength;
            // A point in the second column of cells shows that cells are not wider than expected.
            cellSeen |= p.x0 == c.cell;
            // An odd grid index shows that points use every grid sample, so the real step is not
            // twice the expected one.
            oddStepSeen |= (p.x / c.step) % 2 == 1 || (p.y / c.step) % 2 == 1;
        }
        EXPECT_TRUE(cellSeen) << c.w;
        EXPECT_TRUE(oddStepSeen) << c.w;
        hlq_objer_destruct_FeatPntList(&list);
        release(&image);
    }
}

TEST(ObjerFeatPntTest, FlatTinyOrUnwantedImagesGiveNoPoints) {
    WorkBuffer buffer(1 << 20);
    hlq_objer_FeatPntList list;
    ASSERT_EQ(hlq_objer_construct_FeatPntList(&list, 64, &buffer.env), HALCYX_RESULT_OK);
    Scene scene(2.0);
    struct Case {
        int32_t w, h, wanted;
        bool flat;
    } cases[] = {{23, 100, 32, false}, {100, 23, 32, false}, {200, 150, 32, true}, {200, 150, 0, false}};
    for (const Case& c : cases) {
        hlq_objer_Image image;
        fillUint8(&image, &buffer.env, c.w, c.h,
                  [&](int x, int y) { return c.flat ? 90 : static_cast<int>(scene.at(x, y)); });
        // A stale count of 5 shows that calcFeatPntList empties the list itself instead of
        // appending to what is there.
        list.count = 5;
        EXPECT_EQ(hlq_objer_calcFeatPntList(&list, &image, c.wanted, 5, 1, 0x8000, 4), HALCYX_RESULT_OK);
        EXPECT_EQ(list.count, 0) << c.w << "x" << c.h;
        release(&image);
    }
    // With splitting on, a textured image fills the list up to the wanted count.
    hlq_objer_Image image;
    fillUint8(&image, &buffer.env, 200, 150, [&](int x, int y) { return static_cast<int>(scene.at(x, y)); });
    EXPECT_EQ(hlq_objer_calcFeatPntList(&list, &image, 32, 5, 1, 0x8000, 4), HALCYX_RESULT_OK);
    // Exactly 32 points come back in a list of capacity 64, so splitting adds points up to the
    // wanted count and not beyond.
    EXPECT_EQ(list.count, 32);
    // With rejection on, no kept point has strength 5 or less; the next test shows 1295 (strength
    // 5) refused while 1296 (strength 6) is kept.
    for (int32_t i = 0; i < list.count; ++i) EXPECT_GT(list.items[i].strength, 5);
    // Only window 4 is supported.
    EXPECT_EQ(hlq_objer_calcFeatPntList(&list, &image, 32, 5, 1, 0x8000, 3), HALCYX_RESULT_BAD_PARAMETER);
    release(&image);
    hlq_objer_destruct_FeatPntList(&list);
}

TEST(ObjerFeatPntTest, StrengthComesFromTheFourthRootOfTheResponse) {
    WorkBuffer buffer(1 << 16);
    hlq_objer_Image feature;
    featureImage(&feature, &buffer.env, 4, 4);
    hlq_objer_FeatPntList list;
    ASSERT_EQ(hlq_objer_construct_FeatPntList(&list, 8, &buffer.env), HALCYX_RESULT_OK);
    const int32_t cell[4] = {0, 0, 8, 8};

    // Strength is the integer fourth root of the response scaled by scale / 0x8000: 65536 gives
    // 16, doubled to 32 at 0x10000; 1296 gives 6 and 1295 gives 5, which rejection refuses;
    // INT32_MAX gives 215, and 16 times that at 0x80000 is capped at 255. A response of 0 gives no
    // point even without rejection.
    struct Case {
        int32_t response, reject, scale, result, strength;
    } cases[] = {
        {65536, 0, 0x8000, 1, 16},      {65536, 0, 0x10000, 1, 32},
        {1296, 1, 0x8000, 1, 6},        {1295, 1, 0x8000, HALCYX_RESULT_BAD_STATE, 0},
        {1295, 0, 0x8000, 1, 5},        {0, 0, 0x8000, HALCYX_RESULT_BAD_STATE, 0},
        {INT32_MAX, 0, 0x8000, 1, 215}, {INT32_MAX, 0, 0x80000, 1, 255},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty list, so a result of 1 is the new count and items[0] is
        // the point just added.
        hlq_objer_FeatPntList_init(&list);
        // Grid sample (1, 2) at step 2 is pixel (2, 4), the x and y checked below; x1 stays the
        // cell's right edge.
        setResponse(&feature, 1, 2, c.response);
        EXPECT_EQ(hlq_objer_FeatPntList_addFeatPnt(&list, cell, &feature, 2, c.reject, c.scale), c.result)
            << c.response;
        if (c.result == 1) {
            EXPECT_EQ(list.items[0].strength, c.strength) << c.response;
            EXPECT_EQ(list.items[0].x, 2);
            EXPECT_EQ(list.items[0].y, 4);
            EXPECT_EQ(list.items[0].x1, 8);
        } else {
            EXPECT_EQ(list.count, 0);
        }
    }
    // On equal responses the later grid point wins.
    hlq_objer_FeatPntList_init(&list);
    setResponse(&feature, 1, 2, 5000);
    setResponse(&feature, 3, 2, 5000);
    EXPECT_EQ(hlq_objer_FeatPntList_addFeatPnt(&list, cell, &feature, 2, 1, 0x8000), 1);
    // x 6 is grid column 3 times the step 2; column 1 would have given 2.
    EXPECT_EQ(list.items[0].x, 6);

    // Bounds 4 and 5 divided by step 2 both give grid column 2, so the cell covers no grid sample
    // and is refused.
    const int32_t empty[4] = {4, 0, 5, 8};
    EXPECT_EQ(hlq_objer_FeatPntList_addFeatPnt(&list, empty, &feature, 2, 1, 0x8000), HALCYX_RESULT_BAD_PARAMETER);
    // A step of 0 is refused rather than divided by.
    EXPECT_EQ(hlq_objer_FeatPntList_addFeatPnt(&list, cell, &feature, 0, 1, 0x8000), HALCYX_RESULT_BAD_PARAMETER);
    hlq_objer_destruct_FeatPntList(&list);
    release(&feature);
}

TEST(ObjerFeatPntTest, HighContrastCornersSaturateInsteadOfWrapping) {
    // A checkerboard of 2-pixel squares: every difference is 255, and the
    // response (about 5e10) exceeds 32 bits.
    WorkBuffer buffer(1 << 20);
    hlq_objer_Image image, feature;
    fillUint8(&image, &buffer.env, 32, 32, [](int x, int y) { return ((x / 2 + y / 2) & 1) ? 255 : 0; });
    hlq_objer_construct_Image(&feature, &buffer.env);
    // Step 2 on a 32 x 32 image gives a 16 x 16 feature image, one sample per two pixels in each
    // direction.
    ASSERT_EQ(hlq_objer_calcFeatImage(&feature, &image, 2, 5, 4), HALCYX_RESULT_OK);
    EXPECT_EQ(feature.width, 16);
    EXPECT_EQ(feature.height, 16);
    // Row 8, column 4 is pixel (8, 16), well inside the image, where the response is clamped to
    // INT32_MAX.
    const int32_t* r = reinterpret_cast<const int32_t*>(feature.plane0 + 8 * feature.pitch0);
    EXPECT_EQ(r[4], INT32_MAX);
    // Grid points too near the border stay 0.
    EXPECT_EQ(reinterpret_cast<const int32_t*>(feature.plane0)[4], 0);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[15], 0);

    hlq_objer_FeatPntList list;
    ASSERT_EQ(hlq_objer_construct_FeatPntList(&list, 4, &buffer.env), HALCYX_RESULT_OK);
    const int32_t cell[4] = {0, 0, 32, 32};
    EXPECT_EQ(hlq_objer_FeatPntList_addFeatPnt(&list, cell, &feature, 2, 1, 0x8000), 1);
    // 215 is the fourth root of INT32_MAX, as in the strength test, so a saturated response gives
    // the largest unscaled strength.
    EXPECT_EQ(list.items[0].strength, 215);

    // Window 5, step 0 and block 1 are each refused.
    EXPECT_EQ(hlq_objer_calcFeatImage(&feature, &image, 2, 5, 5), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_calcFeatImage(&feature, &image, 0, 5, 4), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_calcFeatImage(&feature, &image, 2, 1, 4), HALCYX_RESULT_BAD_PARAMETER);
    // Step 1 and the smallest block still read only inside the image.
    EXPECT_EQ(hlq_objer_calcFeatImage(&feature, &image, 1, 2, 4), HALCYX_RESULT_OK);
    hlq_objer_destruct_FeatPntList(&list);
    release(&feature);
    release(&image);
}

TEST(ObjerFeatPntTest, ListOperations) {
    WorkBuffer buffer(1 << 16);
    hlq_objer_FeatPntList list;
    // A negative capacity and a null list are both refused.
    EXPECT_EQ(hlq_objer_construct_FeatPntList(&list, -1, &buffer.env), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_construct_FeatPntList(nullptr, 4, &buffer.env), HALCYX_RESULT_BAD_PARAMETER);
    ASSERT_EQ(hlq_objer_construct_FeatPntList(&list, 4, &buffer.env), HALCYX_RESULT_OK);
    const int32_t strengths[] = {7, 9, 7, 12};
    for (int32_t i = 0; i < 4; ++i) {
        hlq_objer_FeatPnt p = point(i, strengths[i]);
        // add returns the new count, 1 to 4.
        EXPECT_EQ(hlq_objer_FeatPntList_add(&list, &p), i + 1);
    }
    hlq_objer_FeatPnt extra = point(9, 1);
    // A full list refuses the fifth point and keeps its count at 4.
    EXPECT_EQ(hlq_objer_FeatPntList_add(&list, &extra), HALCYX_RESULT_BAD_STATE);
    EXPECT_EQ(list.count, 4);

    // strip keeps the 3 strongest of 7, 9, 7, 12 in falling order; of the two 7s, the one at x 0
    // survives and the one at x 2 is dropped.
    ASSERT_EQ(hlq_objer_FeatPntList_strip(&list, 3), HALCYX_RESULT_OK);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.items[0].x, 3);  // 12
    EXPECT_EQ(list.items[1].x, 1);  // 9
    EXPECT_EQ(list.items[2].x, 0);  // the first 7
    // Stripping to 0 is refused, while stripping an empty list to 3 below is accepted.
    EXPECT_EQ(hlq_objer_FeatPntList_strip(&list, 0), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_FeatPntList_init(&list), HALCYX_RESULT_OK);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(hlq_objer_FeatPntList_strip(&list, 3), HALCYX_RESULT_OK);
    EXPECT_EQ(hlq_objer_destruct_FeatPntList(&list), HALCYX_RESULT_OK);
    EXPECT_EQ(hlq_objer_destruct_FeatPntList(nullptr), HALCYX_RESULT_BAD_PARAMETER);

    // A list whose points the heap cannot hold is left without room.
    alignas(8) uint8_t tiny[64];
    hlq_objer_Environment small;
    hlq_objer_construct_Environment(&small, tiny, sizeof(tiny));
    // 64 bytes cannot hold 10 points, so construction reports NO_MEMORY and leaves capacity 0,
    // after which add treats the list as full.
    EXPECT_EQ(hlq_objer_construct_FeatPntList(&list, 10, &small), HALCYX_RESULT_NO_MEMORY);
    EXPECT_EQ(list.capacity, 0);
    hlq_objer_FeatPnt p = point(1, 1);
    EXPECT_EQ(hlq_objer_FeatPntList_add(&list, &p), HALCYX_RESULT_BAD_STATE);
}

TEST(ObjerFeatPntTest, SplittingReplacesAPointByItsQuadrants) {
    WorkBuffer buffer(1 << 16);
    hlq_objer_Image feature;
    featureImage(&feature, &buffer.env, 8, 8);  // step 2: a 16 x 16 level
    // Responses at grid (1, 1), (5, 1) and (6, 6) are pixels (2, 2), (10, 2) and (12, 12), one in
    // each of three quadrants; quadrant (0, 8, 8, 16) gets none.
    setResponse(&feature, 1, 1, 50000);
    setResponse(&feature, 5, 1, 60000);
    setResponse(&feature, 6, 6, 70000);
    hlq_objer_FeatPntList list;
    ASSERT_EQ(hlq_objer_construct_FeatPntList(&list, 8, &buffer.env), HALCYX_RESULT_OK);
    // The whole 16 x 16 level as one cell, with its point at (12, 12) and strength 16.
    hlq_objer_FeatPnt whole = {0, 0, 16, 16, 12, 12, 0, 0, 16, 0, 0};
    // A 2-pixel cell, narrower than two steps of 2.
    hlq_objer_FeatPnt other = {0, 0, 2, 2, 1, 1, 0, 0, 3, 0, 0};
    hlq_objer_FeatPntList_add(&list, &whole);
    hlq_objer_FeatPntList_add(&list, &other);

    // A cell narrower than two grid steps is not split.
    EXPECT_EQ(hlq_objer_FeatPntList_div(&list, 1, &feature, 2, 0x8000), HALCYX_RESULT_BAD_STATE);
    // The refusal leaves the list as it was.
    EXPECT_EQ(list.count, 2);
    // Index 2 is past the count of 2.
    EXPECT_EQ(hlq_objer_FeatPntList_div(&list, 2, &feature, 2, 0x8000), HALCYX_RESULT_BAD_PARAMETER);

    // Three quadrants have a point; the last one added takes the split
    // point's place.
    ASSERT_EQ(hlq_objer_FeatPntList_div(&list, 0, &feature, 2, 0x8000), HALCYX_RESULT_OK);
    // One point is removed and three are added: 2 - 1 + 3 = 4.
    ASSERT_EQ(list.count, 4);
    EXPECT_EQ(list.items[0].x, 12);  // quadrant (8, 8, 16, 16)
    EXPECT_EQ(list.items[0].x0, 8);
    EXPECT_EQ(list.items[1].x, 1);  // untouched
    EXPECT_EQ(list.items[2].x, 2);  // quadrant (0, 0, 8, 8)
    EXPECT_EQ(list.items[2].x1, 8);
    EXPECT_EQ(list.items[3].x, 10);  // quadrant (8, 0, 16, 8)
    hlq_objer_destruct_FeatPntList(&list);
    release(&feature);
}

TEST(ObjerFeatPntTest, HalvingNormalisationAndLocalContrast) {
    WorkBuffer buffer(1 << 20);
    hlq_objer_Image source, half;
    hlq_objer_construct_Image(&half, &buffer.env);

    // The expected half sizes equal (side - 2) / 2 rounded toward zero: 10 gives 4, 41 gives 19,
    // 20 gives 9, and 3 or 1 give 0.
    struct Size {
        int32_t w, h, hw, hh;
    } sizes[] = {{10, 10, 4, 4}, {3, 3, 0, 0}, {41, 20, 19, 9}, {1, 1, 0, 0}};
    for (const Size& s : sizes) {
        // A horizontal ramp with value x makes every row equal, so one middle row stands for the
        // whole image.
        fillUint8(&source, &buffer.env, s.w, s.h, [](int x, int) { return x; });
        ASSERT_EQ(hlq_objer_ImageUint8_shrink2ForMvecDetect(&half, &source), HALCYX_RESULT_OK);
        EXPECT_EQ(half.width, s.hw);
        EXPECT_EQ(half.height, s.hh);
        // Both checkerboard patterns of a ramp land on 2j + 1.5, rounded down.
        for (int32_t j = 0; j < half.width; ++j) EXPECT_EQ(sampleAt(half, j, half.height / 2), 2 * j + 1);
        release(&source);
    }
    fillUint8(&source, &buffer.env, 9, 9, [](int, int) { return 77; });
    ASSERT_EQ(hlq_objer_ImageUint8_shrink2ForMvecDetect(&half, &source), HALCYX_RESULT_OK);
    // A uniform image keeps its value.
    EXPECT_EQ(sampleAt(half, 1, 2), 77);
    // Unlike normalisation and local contrast below, halving refuses the same image as both source
    // and output.
    EXPECT_EQ(hlq_objer_ImageUint8_shrink2ForMvecDetect(&source, &source), HALCYX_RESULT_BAD_PARAMETER);
    release(&source);

    // Two values in equal parts: mean 150, sd 50, k 327.
    fillUint8(&source, &buffer.env, 16, 8, [](int x, int) { return x < 8 ? 100 : 200; });
    hlq_objer_Image normalised;
    hlq_objer_construct_Image(&normalised, &buffer.env);
    ASSERT_EQ(hlq_objer_ImageUint8_normForMvecDetect(&normalised, &source), HALCYX_RESULT_OK);
    // 100 and 200, one sd below and above the mean, land at 64 and 191, either side of 128.
    EXPECT_EQ(sampleAt(normalised, 0, 0), 64);
    EXPECT_EQ(sampleAt(normalised, 15, 7), 191);
    // In place gives the same values as a separate output.
    ASSERT_EQ(hlq_objer_ImageUint8_normForMvecDetect(&source, &source), HALCYX_RESULT_OK);
    EXPECT_EQ(sampleAt(source, 3, 3), 64);
    EXPECT_EQ(sampleAt(source, 12, 3), 191);
    release(&source);
    release(&normalised);

    // A uniform 200: the full 5 x 5 mean rounds down to 199.
    fillUint8(&source, &buffer.env, 12, 10, [](int, int) { return 200; });
    hlq_objer_Image local;
    // The output is made beforehand at the source size; the 11 x 10 image below is refused.
    fillUint8(&local, &buffer.env, 12, 10, [](int, int) { return 0; });
    ASSERT_EQ(hlq_objer_ImageUint8_calcLocalY(&local, &source), HALCYX_RESULT_OK);
    ASSERT_EQ(hlq_objer_ImageUint8_calcLocalY(&source, &source), HALCYX_RESULT_OK);
    // The separate output and the in-place result must agree.
    for (const hlq_objer_Image* out : {&local, &source}) {
        // (5, 5) and (2, 2) have their whole 5 x 5 window inside the 12 x 10 image and give 129;
        // (1, 5) and the corner (11, 9) do not, and give 128.
        EXPECT_EQ(sampleAt(*out, 5, 5), 129);
        EXPECT_EQ(sampleAt(*out, 2, 2), 129);
        EXPECT_EQ(sampleAt(*out, 1, 5), 128);
        EXPECT_EQ(sampleAt(*out, 11, 9), 128);
    }
    hlq_objer_Image wrongSize;
    fillUint8(&wrongSize, &buffer.env, 11, 10, [](int, int) { return 0; });
    EXPECT_EQ(hlq_objer_ImageUint8_calcLocalY(&wrongSize, &source), HALCYX_RESULT_BAD_PARAMETER);
    release(&wrongSize);
    release(&local);
    release(&source);
    release(&half);
}

}  // namespace
