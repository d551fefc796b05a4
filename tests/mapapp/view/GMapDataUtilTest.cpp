// The raster-tile grid of the map control without GL: tile ids and keys, the
// tiles covering a rectangle and their order, tile images decoded from
// placeholder, PNG and JPEG bytes, substitute images cut from an ancestor
// tile, and the point conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "MapDataWriter.h"
#include "view/GMapDataUtil.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

// Checks the grid helpers in plain gtest cases with no fixture. QueryIDSet and CGMapQSorter yield
// ordered CGridID lists; a CGridID turns into request and cache keys, and UnFormatXYKey reads them
// back. CGGridDrawLayerMan holds a decoded tile whose buffer is tied to its reference count.
// NewPic produces tile pixels, and GetThumbilPic cuts a substitute from an ancestor's pixels. A
// full tile is 256 x 256 four-byte pixels, 262144 bytes. Text copies a CVString into a std::string
// one character at a time for comparison.
std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

// The bound defaults to empty; equality ignores it, as IdsKeysAndReferences checks.
CGridID Id(int level, int x, int y, CVRect bound = CVRect(0, 0, 0, 0)) {
    CGridID id;
    id.level = level;
    id.x = x;
    id.y = y;
    id.bound = bound;
    return id;
}

TEST(GMapDataUtil, QueryIDSetCoversTheRectangleNearestFirst) {
    CVArray<CGridID> ids;
    const CVRect view(0, 300, 300, 0);  // left, top, right, bottom; map y grows up
    // Level 20 is answered with level-18 tiles, like level 18. Those tiles are 256 map units wide,
    // so the span 0..300 covers tiles 0 and 1 on each axis.
    for (int level : {18, 20}) {
        ASSERT_EQ(CGMapDataUtil::QueryIDSet(level, &view, ids), 1) << level;
        ASSERT_EQ(ids.GetSize(), 4);
        // Expected order: both tiles of row 0 first, then row 1.
        const std::pair<int, int> expected[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ids[i].level, 18);
            EXPECT_EQ(ids[i].x, expected[i].first) << i;
            EXPECT_EQ(ids[i].y, expected[i].second) << i;
        }
        // Tile (1, 1) spans 256..512 on both axes, with top above bottom.
        EXPECT_EQ(ids[3].bound.left, 256);
        EXPECT_EQ(ids[3].bound.top, 512);
        EXPECT_EQ(ids[3].bound.right, 512);
        EXPECT_EQ(ids[3].bound.bottom, 256);
    }
    // Tiles left of and below the grid centre have negative numbers.
    const CVRect straddle(-10, 10, 10, -10);
    ASSERT_EQ(CGMapDataUtil::QueryIDSet(17, &straddle, ids), 1);
    ASSERT_EQ(ids.GetSize(), 4);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < 4; ++i) got.emplace_back(ids[i].x, ids[i].y);
    std::sort(got.begin(), got.end());
    // A rectangle of ±10 around the origin touches tiles -1 and 0 on each axis; the ids are sorted
    // first because only the set is checked here.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{-1, -1}, {-1, 0}, {0, -1}, {0, 0}}));

    const CVRect beyond(40000000, 40000100, 40000100, 40000000);
    const CVRect empty(5, 5, 5, 5);
    struct {
        int level;
        const CVRect* rect;
    } none[] = {{18, &beyond}, {18, &empty}, {18, nullptr}, {-1, &view}, {-30, &view}};
    for (const auto& c : none) EXPECT_EQ(CGMapDataUtil::QueryIDSet(c.level, c.rect, ids), 0) << c.level;
}

// Three-way comparison of ints; the context argument is ignored.
int CompareInts(const void* a, const void* b, void*) {
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(GMapDataUtil, QSortOrdersByTheComparatorAtEverySize) {
    std::mt19937 random(7);
    CVPoint centre(0, 0);
    // Sizes run from empty to 1000 with random tiles in -32..31, so equal keys also occur.
    for (unsigned n : {0u, 1u, 2u, 5u, 8u, 9u, 33u, 1000u}) {
        std::vector<CGridID> ids;
        for (unsigned i = 0; i < n; ++i) {
            const int x = static_cast<int>(random() % 64) - 32;
            const int y = static_cast<int>(random() % 64) - 32;
            ids.push_back(Id(18, x, y, CVRect(x * 256, y * 256 + 256, x * 256 + 256, y * 256)));
        }
        std::vector<CGridID> sorted = ids;
        // The centre is passed as the context that GMAPCallBack_Compare_ID measures from.
        CGMapQSorter().QSort(sorted.data(), n, sizeof(CGridID), &centre, GMAPCallBack_Compare_ID);
        // Sorted means every adjacent pair is in order by that same comparator.
        for (unsigned i = 1; i < n; ++i)
            ASSERT_LE(GMAPCallBack_Compare_ID(&sorted[i - 1], &sorted[i], &centre), 0) << n << " at " << i;
        // Comparing the sorted (x, y) multisets shows the sort lost and duplicated nothing.
        auto key = [](const CGridID& id) { return std::make_pair(id.x, id.y); };
        std::vector<std::pair<int, int>> a;
        std::vector<std::pair<int, int>> b;
        for (const CGridID& id : ids) a.push_back(key(id));
        for (const CGridID& id : sorted) b.push_back(key(id));
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << n;
    }
    // Plain integers, many equal, against the standard sort.
    std::vector<int> values(5000);
    for (int& v : values) v = static_cast<int>(random() % 50);
    std::vector<int> expected = values;
    std::sort(expected.begin(), expected.end());
    CGMapQSorter().QSort(values.data(), static_cast<unsigned>(values.size()), sizeof(int), nullptr, CompareInts);
    EXPECT_EQ(values, expected);
}

TEST(GMapDataUtil, IdsKeysAndReferences) {
    CVString text;
    const CGridID id = Id(15, 3, -2);
    // The request key is x_y and the cache key adds the level in front: "3_-2" and "15_3_-2".
    EXPECT_EQ(id.GetReqID(text), 1);
    EXPECT_EQ(Text(text), "3_-2");
    EXPECT_EQ(id.GetCacheID(text), 1);
    EXPECT_EQ(Text(text), "15_3_-2");
    EXPECT_TRUE(Id(15, 3, -2, CVRect(1, 2, 3, 4)) == Id(15, 3, -2, CVRect(9, 9, 9, 9)));
    EXPECT_TRUE(Id(15, 3, -2) != Id(16, 3, -2));
    EXPECT_TRUE(Id(15, 3, -2) != Id(15, 3, -1));

    struct {
        const char* key;
        int answer;
        int x;
        int y;
    } keys[] = {{"12_34", 1, 12, 34}, {"12", 0, 12, -99}, {"-5_-7", 1, -5, -7}, {"", 0, 0, -99}, {"ab_3", 1, 0, 3}};
    for (const auto& k : keys) {
        int x = -99;
        int y = -99;
        EXPECT_EQ(CGMapDataUtil::UnFormatXYKey(CVString(k.key), x, y), k.answer) << k.key;
        EXPECT_EQ(x, k.x) << k.key;
        EXPECT_EQ(y, k.y) << k.key;
    }

    for (int start : {1, 2}) {
        CGGridDrawLayerMan tile;
        tagGGridImage image;
        image.id = Id(18, 1, 1);
        image.srcLevel = 17;
        image.pixels = static_cast<unsigned char*>(_tamsu_vi::CVMem::Allocate(16, __FILE__, __LINE__));
        image.length = 16;
        // The tile takes over the allocated pixels, and GetGridImage answers the tile itself.
        tile.SetGridImage(image);
        EXPECT_EQ(tile.GetGridImage(), &tile);
        EXPECT_EQ(tile.m_iSrcLevel, 17);
        // After start references and one release, the pixels are freed only when the count reaches
        // zero, that is for start 1.
        for (int i = 0; i < start; ++i) tile.IncreaseRef();
        tile.DecreaseRef();
        EXPECT_EQ(tile.m_pData == nullptr, start == 1) << start;
    }
}

TEST(GMapDataUtil, NewPicDecodesPlaceholdersPngAndJpeg) {
    const unsigned char placeholder[6] = {'t', 'a', 'm', 's', 'u', 0};
    // Six placeholder bytes give a full 256 x 256 tile filled with one colour; levels 9 and 10 get
    // different colours.
    for (auto [level, colour] : {std::pair<int, uint32_t>{9, 0xFFF2F0EBu}, {10, 0xFFF5F3F0u}}) {
        int length = -1;
        unsigned char* pixels = CGMapDataUtil::NewPic(length, placeholder, 6, level, 7);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(length, 262144);
        uint32_t first = 0;
        uint32_t last = 0;
        std::memcpy(&first, pixels, 4);
        std::memcpy(&last, pixels + length - 4, 4);
        EXPECT_EQ(first, colour);
        EXPECT_EQ(last, colour);
        _tamsu_vi::CVMem::Deallocate(pixels);
    }

    const md::Bytes jpeg = md::MakeJpeg(2, 2, 40);
    int length = -1;
    unsigned char* pixels = CGMapDataUtil::NewPic(length, jpeg.data(), static_cast<int>(jpeg.size()), 12, 2);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(length, 16);
    // A 2 x 2 JPEG gives 16 bytes, with every fourth byte, the alpha, set to 255.
    for (int i = 3; i < 16; i += 4) EXPECT_EQ(pixels[i], 255) << i;
    _tamsu_vi::CVMem::Deallocate(pixels);

    const md::Bytes png = md::MakePng(3, 2, 4);
    pixels = CGMapDataUtil::NewPic(length, png.data(), static_cast<int>(png.size()), 12, 1);
    ASSERT_NE(pixels, nullptr);
    // A 3 x 2 PNG gives at least 3 * 2 * 4 bytes.
    EXPECT_GE(length, 3 * 2 * 4);
    _tamsu_vi::CVMem::Deallocate(pixels);

    // Data that is none of these, or too short to tell, gives nothing.
    struct {
        md::Bytes data;
        int type;
    } refused[] = {{png, 2},
                   {jpeg, 1},
                   {png, 3},
                   {png, 0},
                   {md::Bytes(png.begin(), png.begin() + 3), 1},
                   {md::Bytes(placeholder, placeholder + 5), 2},
                   {md::Bytes{0x89, 'P', 'N', 'G', 0, 0}, 1}};
    for (const auto& r : refused) {
        length = -1;
        EXPECT_EQ(CGMapDataUtil::NewPic(length, r.data.data(), static_cast<int>(r.data.size()), 12, r.type), nullptr)
            << r.data.size() << " type " << r.type;
        EXPECT_EQ(length, 0);
    }
}

TEST(GMapDataUtil, ThumbnailIsCutFromTheAncestorsSquare) {
    // Each source pixel names its own column and row.
    auto* pixels = static_cast<uint32_t*>(_tamsu_vi::CVMem::Allocate(262144, __FILE__, __LINE__));
    // Each pixel holds its column in the low byte and its row in the next one, so every output
    // pixel shows where it was read from.
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) pixels[y * 256 + x] = 0xFF000000u | (y << 8) | x;
    CGGridDrawLayerMan source;
    tagGGridImage image;
    // Tile (0, 0) at level 17 covers 0..512 map units; row 0 of its pixels is the top edge.
    image.id = Id(17, 0, 0, CVRect(0, 512, 512, 0));
    image.srcLevel = 17;
    image.pixels = reinterpret_cast<unsigned char*>(pixels);
    image.length = 262144;
    source.SetGridImage(image);

    // The top-right quarter of the level-17 tile at level 18: square 128 at
    // (128, 0); one level further down, the tile below it: square 64 at (128, 64).
    struct {
        CGridID target;
        int sx;
        int sy;
        int scale;
    } cuts[] = {{Id(18, 1, 1, CVRect(256, 512, 512, 256)), 128, 0, 2},
                {Id(19, 2, 2, CVRect(256, 384, 384, 256)), 128, 64, 4}};
    for (const auto& c : cuts) {
        CGGridDrawLayerMan target;
        target.m_id = c.target;
        ASSERT_EQ(CGMapDataUtil::GetThumbilPic(&target, &source), 1);
        ASSERT_NE(target.m_pData, nullptr);
        // A cut is a full tile again, and it keeps the ancestor's source level 17.
        EXPECT_EQ(target.m_iDataLen, 262144);
        EXPECT_EQ(target.m_iSrcLevel, 17);
        const auto* out = reinterpret_cast<const uint32_t*>(target.m_pData);
        // Target pixel (t, t) must come from source (sx + t / scale, sy + t / scale); for the
        // level-18 cut with t = 100, that is column 178, row 50.
        for (int t : {0, 8, 100, 252}) {
            const uint32_t want = 0xFF000000u | static_cast<uint32_t>((c.sy + t / c.scale) << 8) |
                                  static_cast<uint32_t>(c.sx + t / c.scale);
            EXPECT_EQ(out[t * 256 + t], want) << c.target.level << " at " << t;
        }
    }

    CGGridDrawLayerMan outside;
    outside.m_id = Id(18, 2, 1, CVRect(512, 512, 768, 256));
    // Tile (2, 1) lies outside the source bound, so nothing is cut and no data is set.
    EXPECT_EQ(CGMapDataUtil::GetThumbilPic(&outside, &source), 0);
    EXPECT_EQ(outside.m_pData, nullptr);
    // A source that is not a whole 256 x 256 tile is never read.
    CGGridDrawLayerMan small;
    tagGGridImage smallImage = image;
    smallImage.pixels = static_cast<unsigned char*>(_tamsu_vi::CVMem::Allocate(64, __FILE__, __LINE__));
    smallImage.length = 64;
    small.SetGridImage(smallImage);
    CGGridDrawLayerMan target;
    target.m_id = cuts[0].target;
    // A 64-byte source, a tile with no data and a null target all answer 0.
    EXPECT_EQ(CGMapDataUtil::GetThumbilPic(&target, &small), 0);
    CGGridDrawLayerMan bare;
    EXPECT_EQ(CGMapDataUtil::GetThumbilPic(&target, &bare), 0);
    EXPECT_EQ(CGMapDataUtil::GetThumbilPic(nullptr, &source), 0);
}

TEST(GMapDataUtil, PointConversionsIgnoreRotation) {
    CMapStatus status;
    status.level = 17;  // two map units per pixel
    status.rotation = 90;
    status.centerptx = 1000;
    status.centerpty = 2000;
    status.winRound = CVRect(0, 0, 500, 400);
    _tamsu_vi::_VDPoint map;
    // The window centre is (250, 200). 10 pixels right and 10 up at 2 units per pixel gives (1020,
    // 2020), whatever the rotation.
    EXPECT_EQ(CGMapDataUtil::ScrPtToGeoPoint(status, CVPoint(260, 190), map), 1);
    EXPECT_DOUBLE_EQ(map.x, 1020);
    EXPECT_DOUBLE_EQ(map.y, 2020);
    CVPoint screen(0, 0);
    EXPECT_EQ(CGMapDataUtil::GeoPointToScrpt(status, map, screen), 1);
    EXPECT_EQ(screen.x, 260);
    EXPECT_EQ(screen.y, 190);
    // The input is in hundredths: (1020.99, 1979.5) lies about 10.5 pixels right of and 10.25
    // below the centre, which lands on 260 and 210.
    const CVPoint p = CGMapDataUtil::Geo100PointToScrpt(status, CVPoint(102099, 197950));
    EXPECT_EQ(p.x, 260);
    EXPECT_EQ(p.y, 210);
}

}  // namespace
