// Block statistics, pairwise differences and the block-map filters of the
// eraser's difference calculator.
#include <gtest/gtest.h>

#include <vector>

#include "CoreFixtures.h"
#include "ObjerObjEraserCalcDiff.h"

namespace {

using coretest::formatNumber;
using coretest::translation;
using coretest::uniform;
using coretest::WorkBuffer;
using eraserburst::Photo;

// Owns a work buffer and a difference calculator built on that buffer's environment, 1 MiB by
// default. The buffer is declared first, so it is built before the calculator is constructed in
// the body and outlives the calculator's destruct in the destructor.
struct Calculator {
    explicit Calculator(uint32_t size = 1u << 20) : buffer(size) {
        hlq_objer_construct_ObjEraserCalcDiff(&c, &buffer.env);
    }
    ~Calculator() { hlq_objer_destruct_ObjEraserCalcDiff(&c); }
    // Wraps the photo as an image on the buffer's environment and adds it with its motion. The
    // calculator's result code comes back unchanged, so callers can assert on refusals as well as
    // success.
    int32_t add(Photo& photo, const hlq_objer_Mvec6F32& motion) {
        hlq_objer_Image image = coretest::wrap(photo, &buffer.env);
        return hlq_objer_ObjEraserCalcDiff_addImage(&c, &image, &motion);
    }
    // Reads one block count from a photo's count map, stepping rows by pitch0 rather than by
    // width.
    int count(int32_t photo, int32_t row, int32_t column) const {
        const hlq_objer_Image* map = c.countMaps[photo];
        return map->plane0[row * map->pitch0 + column];
    }
    WorkBuffer buffer;
    hlq_objer_ObjEraserCalcDiff c;
};

// Checks that the block grid rounds up: 3000 / 16 = 187.5 gives 188 rows, and 130 / 4 = 32.5 gives
// 33 columns. It also checks that each count map has the grid's size, and that the heap's peak use
// after init stays within the size the calculator reports.
TEST(ObjerObjEraserCalcDiffTest, GridAndBufferSize) {
    struct Case {
        int32_t w, h, b, columns, rows;
    } cases[] = {{4000, 3000, 16, 250, 188}, {1920, 1080, 8, 240, 135}, {640, 480, 4, 160, 120}, {130, 97, 4, 33, 25}};
    for (const Case& k : cases) {
        // Each case gets its own 8 MiB buffer, so the measured peak is that of one init alone.
        Calculator calc(8u << 20);
        ASSERT_EQ(hlq_objer_ObjEraserCalcDiff_init(&calc.c, k.w, k.h, 26, 3, k.b), HALCYX_RESULT_OK) << k.w;
        EXPECT_EQ(calc.c.columns, k.columns);
        EXPECT_EQ(calc.c.rows, k.rows);
        // Index 2 is the last of the three photos given to init.
        EXPECT_EQ(calc.c.countMaps[2]->width, k.columns);
        EXPECT_EQ(calc.c.countMaps[2]->height, k.rows);
        EXPECT_LE(static_cast<int64_t>(hlq_objer_Heap_getMaxUsedSize(&calc.buffer.env.heap)),
                  hlq_objer_ObjEraserCalcDiff_getBufferSize(k.w, k.h, 3, k.b));
    }
    // 250 x 188 blocks; per photo 13 bytes a block and two references.
    const int64_t references = 2 * static_cast<int64_t>(sizeof(void*));
    // 250 × 188 = 47000 blocks. Five photos take 5 × (13 × 47000 = 611000 bytes plus two
    // pointers), and 8 × 47000 = 376000 shared bytes and 2048 more are added.
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_getBufferSize(4000, 3000, 5, 16),
              5 * (13 * 47000 + references) + 8 * 47000 + 2048);
#if UINTPTR_MAX == 0xFFFFFFFFu
    // With 4-byte pointers the two references are 8 bytes: 5 × 611008 + 376000 + 2048 = 3433088.
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_getBufferSize(4000, 3000, 5, 16), 3433088);
#endif
}

// Format codes 1 and 56 are unsupported, while a block size of 5 and a zero width are bad
// parameters. A 4096-byte buffer cannot hold the maps of a 640 × 480 grid.
TEST(ObjerObjEraserCalcDiffTest, InitRefusals) {
    Calculator calc;
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_init(&calc.c, 64, 48, 1, 3, 4), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_init(&calc.c, 64, 48, 56, 3, 4), HALCYX_RESULT_UNSUPPORTED);
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_init(&calc.c, 64, 48, 26, 3, 5), HALCYX_RESULT_BAD_PARAMETER);
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_init(&calc.c, 0, 48, 26, 3, 4), HALCYX_RESULT_BAD_PARAMETER);
    Calculator tiny(4096);
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_init(&tiny.c, 640, 480, 26, 3, 4), HALCYX_RESULT_NO_MEMORY);
    // A later init in a buffer with room works: nothing was left behind.
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_init(&tiny.c, 16, 16, 26, 3, 4), HALCYX_RESULT_OK);
    // A further init on the same calculator is accepted, here with another format code.
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_init(&tiny.c, 16, 16, 28, 3, 4), HALCYX_RESULT_OK);
}

// The five photos are equal except photo 2, whose brighter patch at x 20 to 35, y 16 to 27 covers
// blocks of 4 in columns 20/4 = 5 to 35/4 = 8 and rows 16/4 = 4 to 27/4 = 6. There photo 2 differs
// from each of the four others, giving 4, and every other photo differs from photo 2 alone, giving
// 1. Everywhere else all counts are 0, for each format in kFormats.
TEST(ObjerObjEraserCalcDiffTest, OnePhotoDifferingCountsInEveryMap) {
    for (const char* format : coretest::kFormats) {
        Calculator calc;
        ASSERT_EQ(hlq_objer_ObjEraserCalcDiff_init(&calc.c, 64, 48, formatNumber(format), 5, 4), HALCYX_RESULT_OK);
        std::vector<Photo> photos;
        for (int k = 0; k < 5; ++k) photos.push_back(uniform(64, 48, format, 100, 128, 128));
        // Photo 2 differs in blocks rows 4 to 6, columns 5 to 8.
        for (int32_t y = 16; y < 28; ++y)
            for (int32_t x = 20; x < 36; ++x) photos[2].set(x, y, 160, 128, 128);
        // Zero motion keeps every block of every photo in view.
        for (Photo& p : photos) ASSERT_EQ(calc.add(p, translation(0, 0)), HALCYX_RESULT_OK);
        // A sixth photo is one more than the five given to init and is refused as a bad state.
        EXPECT_EQ(calc.add(photos[0], translation(0, 0)), HALCYX_RESULT_BAD_STATE);
        // Compares the photos pair by pair, block by block, against the threshold 4096.
        ASSERT_EQ(hlq_objer_ObjEraserCalcDiff_process(&calc.c, 4096), HALCYX_RESULT_OK);
        // The 64 × 48 photos give 16 columns and 12 rows of blocks.
        for (int32_t r = 0; r < 12; ++r) {
            for (int32_t q = 0; q < 16; ++q) {
                const bool differs = r >= 4 && r <= 6 && q >= 5 && q <= 8;
                for (int32_t k = 0; k < 5; ++k) {
                    ASSERT_EQ(calc.count(k, r, q), differs ? (k == 2 ? 4 : 1) : 0)
                        << format << " photo " << k << " block " << r << "," << q;
                }
            }
        }
        // Processing again gives the same maps; clear forgets the photos.
        hlq_objer_ObjEraserCalcDiff_process(&calc.c, 4096);
        // Block (5, 6) lies inside the patch, so photo 2 still counts 4 after a second process.
        EXPECT_EQ(calc.count(2, 5, 6), 4);
        hlq_objer_ObjEraserCalcDiff_clear(&calc.c);
        // clear resets the added-photo count and zeroes the maps, so block (5, 6) now reads 0.
        EXPECT_EQ(calc.c.imagesAdded, 0);
        EXPECT_EQ(calc.count(2, 5, 6), 0);
    }
}

// Photo b is 100 luma brighter than a and c and is moved by (dx, dy). In blocks both photos see,
// b's map counts 2 (against a and c) and a's map counts 1 (against b only, since a and c are
// equal). Every block that b's motion carries out of the picture stays 0 in both maps.
TEST(ObjerObjEraserCalcDiffTest, BlocksLeavingAPhotoAreNeverCounted) {
    struct Case {
        int32_t dx, dy;
        int32_t firstColumn, lastColumn, lastRow;  // blocks both photos see
    } cases[] = {{8, 0, 0, 12, 10}, {-2, 0, 1, 14, 10}, {0, 4, 0, 14, 9}, {0, -1, 0, 14, 10}};
    for (const Case& k : cases) {
        Calculator calc;
        ASSERT_EQ(hlq_objer_ObjEraserCalcDiff_init(&calc.c, 64, 48, 26, 3, 4), HALCYX_RESULT_OK);
        Photo a = uniform(64, 48, "YUV420_SEMIPLANAR", 100, 128, 128);
        Photo b = uniform(64, 48, "YUV420_SEMIPLANAR", 200, 128, 128);
        Photo c = uniform(64, 48, "YUV420_SEMIPLANAR", 100, 128, 128);
        calc.add(a, translation(0, 0));
        calc.add(b, translation(k.dx, k.dy));
        calc.add(c, translation(0, 0));
        hlq_objer_ObjEraserCalcDiff_process(&calc.c, 4096);
        // With dy = -1 the first row moves above the photo.
        const int32_t firstRow = k.dy < 0 ? 1 : 0;
        for (int32_t r = 0; r < 12; ++r) {
            for (int32_t q = 0; q < 16; ++q) {
                // Column 15 and row 11 lie outside every case's range, zero motion included, so
                // the last block column and row are never compared.
                const bool seen = q >= k.firstColumn && q <= k.lastColumn && r >= firstRow && r <= k.lastRow;
                EXPECT_EQ(calc.count(1, r, q), seen ? 2 : 0) << k.dx << "," << k.dy << " block " << r << "," << q;
                EXPECT_EQ(calc.count(0, r, q), seen ? 1 : 0) << k.dx << "," << k.dy << " block " << r << "," << q;
            }
        }
    }
}

// Two uniform photos, the second changed by the case's Y, U and V. Photo 0's count at block (0, 0)
// is 1 exactly when the pair's distance reaches the threshold. The outcomes fit the form checked
// at the end: a luma step d gives 2 × (2d)², so 23 gives 4232 ≥ 4096 and 22 gives 3872. A chroma
// step gives 2 × 20 × (2d)², so U 7 gives 7840 and V 5 gives 4000. At 8192, a step of 32 counts
// and 31 gives 7688.
TEST(ObjerObjEraserCalcDiffTest, DistanceAgainstTheThreshold) {
    // A block-mean difference of 23 in luma reaches the default threshold,
    // 22 does not; chroma weighs 20 times as much.
    struct Case {
        uint8_t y, u, v;
        int32_t threshold;
        bool counted;
    } cases[] = {{123, 128, 128, 4096, true},  {122, 128, 128, 4096, false}, {77, 128, 128, 4096, true},
                 {100, 135, 128, 4096, true},  {100, 128, 133, 4096, false}, {132, 128, 128, 8192, true},
                 {131, 128, 128, 8192, false}, {100, 128, 128, 1, false}};
    // The same outcomes are expected for blocks of 4, 8 and 16, so the distance does not grow with
    // a block's sample count.
    for (int32_t b : {4, 8, 16}) {
        for (const Case& k : cases) {
            Calculator calc;
            ASSERT_EQ(hlq_objer_ObjEraserCalcDiff_init(&calc.c, 64, 64, 24, 2, b), HALCYX_RESULT_OK);
            Photo p = uniform(64, 64, "YUV422_SEMIPLANAR", 100, 128, 128);
            Photo q = uniform(64, 64, "YUV422_SEMIPLANAR", k.y, k.u, k.v);
            calc.add(p, translation(0, 0));
            calc.add(q, translation(0, 0));
            // With threshold 1 and equal photos the distance 0 still falls short, so counting
            // needs the distance to reach the threshold.
            hlq_objer_ObjEraserCalcDiff_process(&calc.c, k.threshold);
            EXPECT_EQ(calc.count(0, 0, 0), k.counted ? 1 : 0)
                << "B=" << b << " Y " << int(k.y) << " U " << int(k.u) << " V " << int(k.v);
        }
    }
    // These are sums of 8 samples at B = 4: 800 = 8 × 100 and 984 = 8 × 123. The U and V sums move
    // by +80 and -80, the same size, so the two chroma orders must give the same distance.
    const int32_t s1[3] = {800, 1024, 1024}, s2[3] = {984, 1104, 944};
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_calcDistanceYuv(s1, s2, 8192),
              hlq_objer_ObjEraserCalcDiff_calcDistanceYvu(s1, s2, 8192));
    // The mean steps 23, 10 and -10 appear doubled: 2 × (46² + 20 × (20² + 20²)) = 36232.
    EXPECT_EQ(hlq_objer_ObjEraserCalcDiff_calcDistanceYuv(s1, s2, 8192), 2 * (46 * 46 + 20 * (20 * 20 + 20 * 20)));
}

// A "UINT8" map with the given rows.
struct Map {
    // Inits the image with a null data pointer, which is expected to take the plane from the
    // buffer's heap; the filter cases give it back by re-initialising to 0 × 0. The grid rows are
    // then copied in, one pitch0 stride per row.
    Map(WorkBuffer* buffer, const std::vector<std::vector<int>>& rows) {
        hlq_objer_construct_Image(&image, &buffer->env);
        hlq_objer_Image_init(&image, static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), nullptr,
                             HLQ_OBJER_FMT_UINT8);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t q = 0; q < rows[r].size(); ++q)
                image.plane0[r * image.pitch0 + q] = static_cast<uint8_t>(rows[r][q]);
    }
    // Reads the map back as width-wide rows, dropping any pitch padding, so it compares equal to a
    // Grid.
    std::vector<std::vector<int>> values() const {
        std::vector<std::vector<int>> v(image.height, std::vector<int>(image.width));
        for (int32_t r = 0; r < image.height; ++r)
            for (int32_t q = 0; q < image.width; ++q) v[r][q] = image.plane0[r * image.pitch0 + q];
        return v;
    }
    hlq_objer_Image image;
};

using Grid = std::vector<std::vector<int>>;

// A 6 × 8 grid of zeros with value at (r, q); single(0, 0, 0) is the all-zero grid.
Grid single(int value, int r, int q) {
    Grid g(6, std::vector<int>(8, 0));
    g[r][q] = value;
    return g;
}

// A 6 × 8 grid of zeros with a size × size block of value whose top-left cell is (r0, q0); the
// square must fit inside the grid.
Grid square(int value, int r0, int q0, int size) {
    Grid g(6, std::vector<int>(8, 0));
    for (int r = r0; r < r0 + size; ++r)
        for (int q = q0; q < q0 + size; ++q) g[r][q] = value;
    return g;
}

// Each filter works in place on a 6 × 8 map. The expected grids show erosion keeping only cells
// whose whole window is set: an isolated cell vanishes, a 2 × 2 square leaves (2, 4) and a 3 × 3
// square leaves its centre. A map full of 9 stays full, so the edge does not erode it. Dilation
// grows a cell to its 3 × 3 neighbourhood, clipped at the corner. The Gaussian turns 12 into 4 at
// the centre and 1 on each of eight neighbours, keeping the total at 12.
TEST(ObjerObjEraserCalcDiffTest, MapFilters) {
    WorkBuffer buffer(1 << 16);
    Grid gauss = single(0, 0, 0);
    for (int r = 1; r <= 3; ++r)
        for (int q = 2; q <= 4; ++q) gauss[r][q] = 1;
    gauss[2][3] = 4;
    Grid corner = square(7, 0, 0, 2);
    struct Case {
        const char* name;
        int32_t (*filter)(hlq_objer_Image*);
        Grid input, expected;
    } cases[] = {
        {"erosion2x2 isolated", hlq_objer_ObjEraserMap_erosion2x2, single(200, 3, 3), single(0, 0, 0)},
        {"erosion2x2 square", hlq_objer_ObjEraserMap_erosion2x2, square(255, 2, 3, 2), single(255, 2, 4)},
        {"erosion2x2 at the edges", hlq_objer_ObjEraserMap_erosion2x2, square(9, 0, 0, 6), square(9, 0, 0, 6)},
        {"erosion3x3 square", hlq_objer_ObjEraserMap_erosion3x3, square(9, 2, 2, 3), single(9, 3, 3)},
        {"dilation single", hlq_objer_ObjEraserMap_dilation, single(7, 2, 4), square(7, 1, 3, 3)},
        {"dilation corner", hlq_objer_ObjEraserMap_dilation, single(7, 0, 0), corner},
        {"gaussian single", hlq_objer_ObjEraserMap_gaussian, single(12, 2, 3), gauss},
    };
    for (const Case& c : cases) {
        Map map(&buffer, c.input);
        ASSERT_EQ(c.filter(&map.image), HALCYX_RESULT_OK) << c.name;
        EXPECT_EQ(map.values(), c.expected) << c.name;
        // Re-initialising to an empty image gives each map's plane back, so after all cases the
        // heap must again be one block.
        hlq_objer_Image_init(&map.image, 0, 0, nullptr, HLQ_OBJER_FMT_NONE);
    }
    EXPECT_EQ(hlq_objer_Heap_checks(&buffer.env.heap), 1);

    Map a(&buffer, {{5, 3, 0, 9}}), b(&buffer, {{4, 3, 1, 10}});
    // a keeps its cell where it is at least b's (5 over 4, 3 over 3) and becomes 0 where b is
    // larger (1 over 0, 10 over 9).
    hlq_objer_ObjEraserMap_maximum(&a.image, &b.image);
    EXPECT_EQ(a.values(), (Grid{{5, 3, 0, 0}}));

    // Without room for the row copies the map is left as it was.
    WorkBuffer tiny(36);
    Map small(&tiny, {{1, 2, 3}});
    EXPECT_EQ(hlq_objer_ObjEraserMap_dilation(&small.image), HALCYX_RESULT_NO_MEMORY);
    EXPECT_EQ(small.values(), (Grid{{1, 2, 3}}));
}

}  // namespace
