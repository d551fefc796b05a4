// The scratch buffer, both quick sorts against std::sort, the identifier
// comparison, Douglas-Peucker against a recursive model, and the point,
// polygon, line and area tests against rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "data/BVDBBuffer.h"
#include "data/BVDBID.h"
#include "data/BVMTGeometry.h"
#include "data/BVMTTools.h"

using namespace _tamsu_framework;
using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPointS3;

namespace {

// ------------------------------------------------------------- buffer

TEST(ScratchBufferTest, EmptyRequestsAnswerNullAndGrowthKeepsUsedBytes) {
    // Zero sizes answer null from GetBytes and Allocate and 0 from Init.
    CBVDBBuffer buffer;
    EXPECT_EQ(nullptr, buffer.GetBytes(0, 16));
    EXPECT_EQ(nullptr, buffer.Allocate(0));
    EXPECT_EQ(0, buffer.Init(0));

    ASSERT_EQ(1, buffer.Init(8));
    EXPECT_EQ(8u, buffer.GetSize());
    // GetBytes(n, extra) returns room for n bytes after the used ones without counting them;
    // AddUsed commits the bytes written.
    char* p = static_cast<char*>(buffer.GetBytes(5, 0));
    ASSERT_NE(nullptr, p);
    std::memcpy(p, "abcde", 5);
    buffer.AddUsed(5);
    // The grown block keeps the five used bytes at its start, and the pointer handed out lies just
    // past them.
    char* more = static_cast<char*>(buffer.GetBytes(10, 4));  // 3 bytes free: grows to 5 + 10 + 4
    ASSERT_NE(nullptr, more);
    EXPECT_EQ(19u, buffer.GetSize());
    EXPECT_EQ(5u, buffer.GetUsed());
    EXPECT_EQ(0, std::memcmp(buffer.GetData(), "abcde", 5));
    EXPECT_EQ(static_cast<char*>(buffer.GetData()) + 5, more);

    void* same = buffer.Allocate(12);  // fits: the block stays, used restarts
    EXPECT_EQ(buffer.GetData(), same);
    EXPECT_EQ(0u, buffer.GetUsed());
    buffer.Release();
    EXPECT_EQ(nullptr, buffer.GetData());
    EXPECT_EQ(0u, buffer.GetSize());
}

// -------------------------------------------------------------- sorts

struct Item {
    int32_t key;
    // Each item's starting index, so after sorting the tags show whether whole elements moved with
    // their keys.
    int32_t tag;
    int32_t pad;  // the key is not the whole element
};

// Compares instead of subtracting, so keys near the int32 limits cannot overflow the result.
int CompareItems(void const* a, void const* b) {
    int32_t x = static_cast<const Item*>(a)->key, y = static_cast<const Item*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The context flips the order, so a lost context shows.
int CompareItemsWithSign(void const* a, void const* b, void const* context) {
    return *static_cast<const int*>(context) * CompareItems(a, b);
}

// Counts run from 0 to 100, with keys in [-5, 5], so many repeats, and in [-1000, 1000]; count 0
// checks that an empty array still returns 1. The context sorter gets -1, which flips every
// comparison, so its keys must be the expected order reversed.
TEST(QuickSortTest, BothSortsOrderKeysAsStdSortDoes) {
    std::mt19937 rng(7);
    for (unsigned count = 0; count <= 100; ++count) {
        for (int range : {5, 1000}) {
            std::vector<Item> items(count);
            std::uniform_int_distribution<int> key(-range, range);
            for (unsigned i = 0; i < count; ++i) items[i] = Item{key(rng), static_cast<int32_t>(i), 0};
            std::vector<int32_t> expected;
            for (const Item& it : items) expected.push_back(it.key);
            std::sort(expected.begin(), expected.end());

            std::vector<Item> plain = items;
            CBVBTQSorter plainSorter;
            EXPECT_EQ(1, plainSorter.QSort(plain.data(), count, sizeof(Item), CompareItems));
            std::vector<Item> withContext = items;
            CBVMTQSorter contextSorter;
            int descending = -1;
            EXPECT_EQ(1,
                      contextSorter.QSort(withContext.data(), count, sizeof(Item), &descending, CompareItemsWithSign));
            for (unsigned i = 0; i < count; ++i) {
                ASSERT_EQ(expected[i], plain[i].key) << count << " keys, at " << i;
                ASSERT_EQ(expected[count - 1 - i], withContext[i].key) << count << " keys, at " << i;
            }
            // Every element is still there (payloads moved with their keys).
            std::vector<int32_t> tags;
            for (const Item& it : plain) tags.push_back(it.tag);
            std::sort(tags.begin(), tags.end());
            for (unsigned i = 0; i < count; ++i) ASSERT_EQ(static_cast<int32_t>(i), tags[i]);
        }
    }
}

// Identifiers are expected in order of their bound centre's distance from the context point: near,
// tie and far lie 10, 16 and 110 away as |dx| + |dy|, in the same order by straight-line distance,
// so either measure sorts them near, tie, far; mirror ties with near and gives 0. A null
// identifier or context gives 0.
TEST(QuickSortTest, IdentifiersNearestTheCentreComeFirst) {
    CBVDBID near, far, tie;
    near.m_bound = CVRect(0, 10, 10, 0);    // centre (5, 5)
    far.m_bound = CVRect(100, 10, 110, 0);  // centre (105, 5)
    tie.m_bound = CVRect(-10, 16, 0, 6);    // centre (-5, 11), 16 away
    const int32_t centre[2] = {0, 0};
    EXPECT_EQ(-1, CBVMTCallBack_Compare_ID(&near, &far, centre));
    EXPECT_EQ(1, CBVMTCallBack_Compare_ID(&far, &near, centre));
    CBVDBID mirror;
    mirror.m_bound = CVRect(-10, 0, 0, -10);  // centre (-5, -5), as far as near
    EXPECT_EQ(0, CBVMTCallBack_Compare_ID(&near, &mirror, centre));
    EXPECT_EQ(0, CBVMTCallBack_Compare_ID(&near, nullptr, centre));
    EXPECT_EQ(0, CBVMTCallBack_Compare_ID(&near, &far, nullptr));

    CBVDBID ids[3] = {far, tie, near};
    CBVMTQSorter sorter;
    // QSort takes a non-const context pointer, hence the const_cast.
    sorter.QSort(ids, 3, sizeof(CBVDBID), const_cast<int32_t*>(centre), CBVMTCallBack_Compare_ID);
    EXPECT_EQ(1, ids[0] == near);
    EXPECT_EQ(1, ids[1] == tie);
    EXPECT_EQ(1, ids[2] == far);
}

TEST(QuickSortTest, CountersAreReadAndReset) {
    // The statistics call copies these globals out and then clears the three counters; the
    // offline-package flag still reads 1 on the second call.
    g_bHasOffPackage = 1;
    g_ulOfflineReqNum = 4;
    g_ulOnlinesReqNum = 5;
    g_ulOnCacheReqNum = 6;
    int has = 0;
    unsigned long off = 0, on = 0, store = 0;
    EXPECT_EQ(1, CBVMTStatistics_info_log(has, off, on, store));
    EXPECT_EQ(1, has);
    EXPECT_EQ(4u, off);
    EXPECT_EQ(5u, on);
    EXPECT_EQ(6u, store);
    CBVMTStatistics_info_log(has, off, on, store);
    EXPECT_EQ(1, has);
    EXPECT_EQ(0u, off + on + store);
}

// ------------------------------------------------------ Douglas-Peucker

// The textbook recursion, in exact integer arithmetic (__int128), as the model.
double ModelDis2(int64_t px, int64_t py, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    // Squared distance from P to segment AB in exact 128-bit arithmetic: a zero-length segment
    // gives the distance to A, a foot outside the segment the distance to the nearer end, and
    // otherwise cross^2 / |AB|^2. For P (0, 3000), A (-30000000, 0), B (30000000, 0): |AB|^2 =
    // 3.6e15, cross = -1.8e11, and 3.24e22 / 3.6e15 = 9,000,000.
    __int128 abx = ax - bx, aby = ay - by, ab2 = abx * abx + aby * aby;
    __int128 pa2 = (px - ax) * (__int128)(px - ax) + (py - ay) * (__int128)(py - ay);
    __int128 pb2 = (px - bx) * (__int128)(px - bx) + (py - by) * (__int128)(py - by);
    if (ab2 == 0) return static_cast<double>(pa2);
    // dot is (A - B) . (A - P): 0 when the foot is at A and |AB|^2 when it is at B, so outside
    // that range the foot leaves the segment.
    __int128 dot = abx * (ax - px) + aby * (ay - py);
    if (dot < 0 || dot > ab2) return static_cast<double>(pa2 < pb2 ? pa2 : pb2);
    __int128 c = abx * (py - ay) - aby * (px - ax);
    return static_cast<double>(c * c) / static_cast<double>(ab2);
}

// Finds the interior point farthest from the chord first to last, the first one on ties, with
// distances truncated to int64. Below tol every interior point is dropped; otherwise both halves
// recurse, sharing the farthest point, so a distance equal to tol keeps its point.
void ModelDouglas(const std::vector<int64_t>& xy, std::vector<bool>& keep, size_t first, size_t last, int64_t tol) {
    if (first + 1 >= last) return;
    int64_t best = -1;
    size_t at = first;
    for (size_t i = first + 1; i < last; ++i) {
        int64_t d = static_cast<int64_t>(
            ModelDis2(xy[2 * i], xy[2 * i + 1], xy[2 * first], xy[2 * first + 1], xy[2 * last], xy[2 * last + 1]));
        if (d > best) {
            best = d;
            at = i;
        }
    }
    if (best < tol) {
        for (size_t i = first + 1; i < last; ++i) keep[i] = false;
        return;
    }
    ModelDouglas(xy, keep, first, at, tol);
    ModelDouglas(xy, keep, at, last, tol);
}

TEST(DouglasTest, CollinearMiddlePointGoesAndThreeValuePointsKeepTheirThirdValue) {
    CBVDBBuffer buffer;
    // The per-point size follows from bytes / count: 12 / 3 = 4 bytes hold x and y, while below 18
    // / 3 = 6 add a third value that moves with its point. Dropping the collinear middle leaves 2
    // points, 8 then 12 bytes.
    int16_t two[] = {0, 0, 5, 0, 10, 0};
    unsigned long bytes = sizeof two;
    unsigned short count = 3;
    EXPECT_EQ(1, CBVMTDouglas::DouglasPeucker(two, bytes, count, 1, &buffer));
    EXPECT_EQ(2, count);
    EXPECT_EQ(8u, bytes);
    EXPECT_EQ(10, two[2]);

    int16_t three[] = {0, 0, 9, 5, 0, 8, 10, 0, 7};  // 18 bytes = 6 x count
    bytes = sizeof three;
    count = 3;
    EXPECT_EQ(1, CBVMTDouglas::DouglasPeucker(three, bytes, count, 1, &buffer));
    EXPECT_EQ(2, count);
    EXPECT_EQ(12u, bytes);
    const int16_t kept[] = {0, 0, 9, 10, 0, 7};
    EXPECT_EQ(0, std::memcmp(kept, three, sizeof kept));
}

// The bent point (5, 5) lies 25 squared units from the chord, so tolerance 25 keeps it, as only
// smaller distances drop points; every case must leave bytes, count and points as passed in.
TEST(DouglasTest, NothingChangesWithoutWorkOrScratchMemory) {
    CBVDBBuffer buffer;
    int16_t bent[] = {0, 0, 5, 5, 10, 0};
    struct Case {
        const char* what;
        unsigned long bytes;
        unsigned short count;
        int tolerance;
        bool withBuffer;
    } cases[] = {
        {"a point farther than the tolerance", 12, 3, 25, true},
        {"tolerance 0", 12, 3, 0, true},
        {"two points", 8, 2, 100, true},
        {"byte length 0", 0, 3, 100, true},
        {"byte length too short for the points", 10, 3, 100, true},
        {"no buffer", 12, 3, 100, false},
    };
    for (const Case& c : cases) {
        unsigned long bytes = c.bytes;
        unsigned short count = c.count;
        EXPECT_EQ(0, CBVMTDouglas::DouglasPeucker(bent, bytes, count, c.tolerance, c.withBuffer ? &buffer : nullptr))
            << c.what;
        EXPECT_EQ(c.bytes, bytes) << c.what;
        EXPECT_EQ(c.count, count) << c.what;
    }
    EXPECT_EQ(5, bent[3]);
    unsigned long bytes = 12;
    unsigned short count = 3;
    EXPECT_EQ(0, CBVMTDouglas::DouglasPeucker(static_cast<int16_t*>(nullptr), bytes, count, 1, &buffer));
}

TEST(DouglasTest, WideLabelPointsUseExactDistances) {
    // 60 million units apart, 3000 off the line: |ab|^2 and the distance
    // need more than 32 bits; the squared distance is exactly 9,000,000.
    CBVDBBuffer buffer;
    // Tolerance 9,000,000 equals the squared distance and keeps the middle point; 9,000,001
    // exceeds it and drops it.
    for (int tolerance : {9000000, 9000001}) {
        int32_t pts[] = {-30000000, 0, 0, 3000, 30000000, 0};
        unsigned long bytes = sizeof pts;
        unsigned short count = 3;
        int removed = CBVMTDouglas::DouglasPeucker(pts, bytes, count, tolerance, &buffer);
        EXPECT_EQ(tolerance > 9000000 ? 1 : 0, removed) << tolerance;
        EXPECT_EQ(tolerance > 9000000 ? 2 : 3, count) << tolerance;
    }
    EXPECT_DOUBLE_EQ(9000000.0, CBVMTDouglas::GetOGProjDis2(0, 3000, -30000000, 0, 30000000, 0));
    _VPoint p, a, b;
    p.x = 20;
    a.x = 0;
    b.x = 10;
    // Along x, 20 lies 10 past b = 10, giving 10^2 = 100; against a zero-length segment the
    // distance to a counts, 20^2 = 400.
    EXPECT_DOUBLE_EQ(100.0, CBVMTDouglas::GetOGProjDis2(p, a, b)) << "beyond the end: distance to it";
    EXPECT_DOUBLE_EQ(400.0, CBVMTDouglas::GetOGProjDis2(p, a, a)) << "a segment of no length";
}

TEST(DouglasTest, KeepsWhatTheRecursiveModelKeepsOnRandomAndLongLines) {
    CBVDBBuffer buffer;
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        // Rounds 0 to 189 use 3 to 62 points and the last ten use 60000, still within an unsigned
        // short count; odd rounds span 2e8 with tolerance 1e9, so squared distances need more than
        // 32 bits, even rounds 300 with tolerance 100.
        const unsigned n = round < 190 ? 3 + rng() % 60 : 60000;
        const int64_t span = round % 2 ? 200000000 : 300;
        std::uniform_int_distribution<int64_t> coord(-span, span);
        std::vector<int32_t> pts(2 * n);
        std::vector<int64_t> wide(2 * n);
        // A wandering line: mostly small steps, so simplification has work.
        int64_t x = 0, y = 0;
        for (unsigned i = 0; i < n; ++i) {
            // Each step is a sixteenth of a random coordinate, clamped to the span, so neighbours
            // lie close and many fall within the tolerance.
            x = std::max(-span, std::min(span, x + coord(rng) / 16));
            y = std::max(-span, std::min(span, y + coord(rng) / 16));
            pts[2 * i] = static_cast<int32_t>(x);
            pts[2 * i + 1] = static_cast<int32_t>(y);
            wide[2 * i] = x;
            wide[2 * i + 1] = y;
        }
        const int tolerance = round % 2 ? 1000000000 : 100;
        std::vector<bool> keep(n, true);
        ModelDouglas(wide, keep, 0, n - 1, tolerance);
        std::vector<int32_t> expected;
        for (unsigned i = 0; i < n; ++i) {
            if (keep[i]) {
                expected.push_back(pts[2 * i]);
                expected.push_back(pts[2 * i + 1]);
            }
        }
        unsigned long bytes = pts.size() * sizeof(int32_t);
        unsigned short count = static_cast<unsigned short>(n);
        int removed = CBVMTDouglas::DouglasPeucker(pts.data(), bytes, count, tolerance, &buffer);
        // The result must be 1 exactly when some point went, and the kept points must match the
        // model in order, packed at the front of the array.
        EXPECT_EQ(expected.size() < pts.size() ? 1 : 0, removed) << round;
        ASSERT_EQ(expected.size() / 2, count) << round;
        EXPECT_EQ(expected.size() * sizeof(int32_t), bytes) << round;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pts.begin())) << round;
    }
}

// ------------------------------------------------------------- clipper

TEST(ClipperTest, PointsAgainstASquareAndALine) {
    // On the boundary the expectations put the bottom edge and the lower-left corner inside and
    // the other three corners outside. A vertex count of 0 or a null point gives 0.
    const CVPoint square[] = {CVPoint(0, 0), CVPoint(0, 10), CVPoint(10, 10), CVPoint(10, 0)};
    struct Case {
        int x, y, inside;
    } cases[] = {{0, 0, 1}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {5, 5, 1}, {5, 0, 1}, {-1, 5, 0}, {5, 11, 0}};
    for (const Case& c : cases) {
        CVPoint p(c.x, c.y);
        EXPECT_EQ(c.inside, CBVMTClipper::IsPointInPolygon(&p, square, 4)) << c.x << "," << c.y;
    }
    CVPoint p(1, 1);
    EXPECT_EQ(0, CBVMTClipper::IsPointInPolygon(&p, square, 0));
    EXPECT_EQ(0, CBVMTClipper::IsPointInPolygon(nullptr, square, 4));

    // With a to b running up the y axis, points at x > 0 are on the right, and so is a collinear
    // point, even one past b.
    const CVPoint a(0, 0), b(0, 10);  // upwards
    const CVPoint right(5, 5), left(-5, 5), on(0, 20);
    EXPECT_EQ(1, CBVMTClipper::IsPointAtRight(&right, &a, &b));
    EXPECT_EQ(0, CBVMTClipper::IsPointAtRight(&left, &a, &b));
    EXPECT_EQ(1, CBVMTClipper::IsPointAtRight(&on, &a, &b));
    // Coordinate differences here reach 4e9 and their cross products 1.6e19, beyond 32 bits and
    // above the signed 64-bit maximum of about 9.2e18.
    const CVPoint farA(-2000000000, -2000000000), farB(2000000000, 2000000000), farLeft(-2000000000, 2000000000);
    EXPECT_EQ(0, CBVMTClipper::IsPointAtRight(&farLeft, &farA, &farB)) << "no 32-bit overflow";
}

TEST(ClipperTest, ProjectionOnASegment) {
    auto P = [](int x, int y) {
        _VPoint p;
        p.x = x;
        p.y = y;
        return p;
    };
    _VPoint out;
    // The perpendicular foot of (5, 7) on (0, 0) to (10, 0) is (5, 0). A foot past an end gives 0
    // when the last argument is 0 and is clamped to that end when it is 1; a zero-length segment
    // returns its one point.
    EXPECT_EQ(1, CBVMTClipper::GetOGProjPoint(P(5, 7), P(0, 0), P(10, 0), out, 0));
    EXPECT_EQ(5, out.x);
    EXPECT_EQ(0, out.y);
    EXPECT_EQ(0, CBVMTClipper::GetOGProjPoint(P(15, 7), P(0, 0), P(10, 0), out, 0));
    EXPECT_EQ(1, CBVMTClipper::GetOGProjPoint(P(15, 7), P(0, 0), P(10, 0), out, 1));
    EXPECT_EQ(10, out.x);
    EXPECT_EQ(1, CBVMTClipper::GetOGProjPoint(P(-3, 7), P(0, 0), P(10, 0), out, 1));
    EXPECT_EQ(0, out.x);
    EXPECT_EQ(1, CBVMTClipper::GetOGProjPoint(P(15, 7), P(4, 4), P(4, 4), out, 0));
    EXPECT_EQ(4, out.x);
}

TEST(ClipperTest, TileLinesAndAreasAgainstAClipRectangle) {
    // Relative to the tile's corner, the clip spans 400 to 600 on both axes.
    const CVRect tile(1000, 2000, 2000, 1000);  // points are relative to (1000, 1000)
    const CVRect clip(1400, 1600, 1600, 1400);
    struct Case {
        const char* what;
        std::vector<_VPointS3> points;
        int arc;
        int region;
    } cases[] = {
        {"diagonal through, both ends outside", {{300, 300, 0}, {700, 700, 0}}, 1, 1},
        {"one point inside", {{0, 0, 0}, {500, 500, 0}}, 1, 1},
        {"passing beside on the left", {{100, 100, 0}, {300, 900, 0}}, 0, 0},
        {"crossing the corner's diagonal but missing it", {{100, 500, 0}, {500, 900, 0}}, 0, 0},
        {"enclosing area", {{0, 0, 0}, {0, 1000, 0}, {1000, 1000, 0}, {1000, 0, 0}}, 0, 1},
        {"area inside", {{450, 450, 0}, {450, 550, 0}, {550, 550, 0}}, 1, 1},
    };
    // The line from (100, 500) to (500, 900) follows y = x + 400, already 800 to 900 where x is
    // 400 to 500, and the one from (100, 100) to (300, 900) stays left of x = 400. The enclosing
    // area's open outline misses the clip, while its closed region covers it.
    for (Case& c : cases) {
        _VPointS3* pts = c.points.data();
        unsigned short n = static_cast<unsigned short>(c.points.size());
        EXPECT_EQ(c.arc, CBVMTClipper::IsIntersectBArc(tile, pts, n, clip)) << c.what;
        EXPECT_EQ(c.region, CBVMTClipper::IsIntersectBRegion(tile, pts, n, clip)) << c.what;
    }
    _VPointS3* none = nullptr;
    EXPECT_EQ(0, CBVMTClipper::IsIntersectBArc(tile, none, 3, clip));
    _VPointS3 one[] = {{500, 500, 0}};
    _VPointS3* onePtr = one;
    EXPECT_EQ(0, CBVMTClipper::IsIntersectBArc(CVRect(0, 0, 0, 0), onePtr, 1, clip)) << "empty tile";
}

// The polygon-inside case has a polygon vertex in the rectangle and the rectangle-inside case a
// rectangle corner in the polygon; in both bands neither holds, so their overlap must come from
// some further check.
TEST(ClipperTest, RectangleAgainstPolygonByCornersVerticesAndSamples) {
    const CVRect rect(0, 100, 100, 0);
    struct Case {
        const char* what;
        std::vector<CVPoint> polygon;
        int overlap;
    } cases[] = {
        {"polygon inside", {CVPoint(10, 10), CVPoint(10, 20), CVPoint(20, 20)}, 1},
        {"rectangle inside", {CVPoint(-50, -50), CVPoint(-50, 150), CVPoint(150, 150), CVPoint(150, -50)}, 1},
        {"band through the middle", {CVPoint(-50, 45), CVPoint(-50, 55), CVPoint(150, 55), CVPoint(150, 45)}, 1},
        {"band through a quarter", {CVPoint(-50, 20), CVPoint(-50, 30), CVPoint(150, 30), CVPoint(150, 20)}, 1},
        {"disjoint", {CVPoint(200, 200), CVPoint(200, 300), CVPoint(300, 300)}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.overlap,
                  CBVMTClipper::IsBoundIntersect(&rect, c.polygon.data(), static_cast<int>(c.polygon.size())))
            << c.what;
    }
    EXPECT_EQ(0, CBVMTClipper::IsBoundIntersect(nullptr, cases[0].polygon.data(), 3));
}

}  // namespace
