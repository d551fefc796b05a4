// Distances against the golden table of the reference model, bearings,
// projections, polyline walking, rectangles and time arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "util/GeoMath.h"

namespace {

using navi::_NE_Pos_t;
using navi::_NE_Rect_t;
using navi::_NE_Time_t;
using navi::CGeoMath;
using navi::CNEPos;

// One row of the golden table: the coordinates of two points, then the results Geo_EarthDistance
// and Geo_SphereDistance are expected to give for them.
struct GoldenRow {
    double x1, y1, x2, y2, earth, sphere;
};

// Reads rows of six whitespace-separated doubles from the file named by NAVI_DISTANCE_GOLDEN. A
// missing file gives an empty vector, which the row-count assertion in the test then rejects, so
// the test cannot pass with nothing checked.
std::vector<GoldenRow> ReadGolden() {
    std::vector<GoldenRow> rows;
    FILE* f = std::fopen(NAVI_DISTANCE_GOLDEN, "r");
    if (f == nullptr) return rows;
    GoldenRow r;
    // Reading ends at end of file or at the first row that does not parse all six numbers, so any
    // rows after a malformed one are ignored.
    while (std::fscanf(f, "%lf %lf %lf %lf %lf %lf", &r.x1, &r.y1, &r.x2, &r.y2, &r.earth, &r.sphere) == 6) {
        rows.push_back(r);
    }
    std::fclose(f);
    return rows;
}

void ExpectRelative(double expected, double actual, const char* what, size_t row) {
    // The tolerance is relative, 1e-9 of the expected value, plus 1e-12 so that a zero distance
    // still has a nonzero margin; for an expected 1000 m the margin is about 1e-6 m.
    double tolerance = std::fabs(expected) * 1e-9 + 1e-12;
    EXPECT_NEAR(expected, actual, tolerance) << what << " row " << row;
}

TEST(GeoDistanceTest, EarthAndSphereDistancesMatchGoldenTable) {
    std::vector<GoldenRow> rows = ReadGolden();
    // More than 40 rows are required, so a truncated or absent table fails here instead of
    // silently checking fewer rows.
    ASSERT_GT(rows.size(), 40u);
    for (size_t i = 0; i < rows.size(); ++i) {
        const GoldenRow& r = rows[i];
        _NE_Pos_t a{r.x1, r.y1};
        _NE_Pos_t b{r.x2, r.y2};
        ExpectRelative(r.earth, CGeoMath::Geo_EarthDistance(a, b), "earth", i);
        ExpectRelative(r.sphere, CGeoMath::Geo_SphereDistance(a, b), "sphere", i);
        // The CNEPos overload must reproduce the same golden earth distance as the _NE_Pos_t
        // overload.
        ExpectRelative(r.earth, CGeoMath::Geo_EarthDistance(CNEPos(a), CNEPos(b)), "earth CNEPos", i);
    }
}

TEST(GeoDistanceTest, SinglePrecisionStepsShowNearLongitude116) {
    // A pure double computation would give about 0.853 m for 1e-5 degree of
    // longitude here; the single-precision radians make it a multiple of
    // their step.
    _NE_Pos_t a{116.0, 39.9};
    _NE_Pos_t b{116.00001, 39.9};
    double d = CGeoMath::Geo_EarthDistance(a, b);
    // The test only requires the result to be more than 0.1 m away from the double-precision
    // value, so the single-precision step stays visible.
    EXPECT_GT(std::fabs(d - 0.853), 0.1);
    // The Descartes distance of (0,0) to (1,1) must be exactly 100000·√2, the plain Euclidean
    // distance counted in 1e-5 coordinate units.
    EXPECT_DOUBLE_EQ(100000.0 * std::sqrt(2.0), CGeoMath::Geo_DescartesDistance({0, 0}, {1, 1}));
}

TEST(GeoAngleTest, BearingsAndRestrictions) {
    struct Case {
        _NE_Pos_t to;
        double angle;
    } cases[] = {{{0, 1}, 0}, {{1, 0}, 90}, {{0, -1}, 180}, {{-1, 0}, 270}, {{1, 1}, 45}};
    for (const Case& c : cases) {
        EXPECT_NEAR(c.angle, CGeoMath::Geo_VectorAngle(_NE_Pos_t{0, 0}, c.to), 1e-5) << c.to.x << "," << c.to.y;
    }
    // Two identical points have no direction, and the expected bearing for them is 0.
    EXPECT_EQ(0, CGeoMath::Geo_VectorAngle(_NE_Pos_t{3, 4}, _NE_Pos_t{3, 4}));

    struct Restrict {
        double in;
        double out360;
        double out180;
    } restrict[] = {{-30, 330, 30}, {360, 360, 0}, {270, 270, 90}, {725, 5, 5}, {-720, 0, 0}, {1e12, -1, -1}};
    for (const Restrict& r : restrict) {
        double a = r.in;
        CGeoMath::Geo_RestrictAngle360(a);
        double b = r.in;
        CGeoMath::Geo_RestrictAngle180(b);
        if (r.out360 < 0) {  // a huge angle still ends inside the range
            EXPECT_TRUE(a >= 0 && a <= 360) << a;
            EXPECT_TRUE(b >= 0 && b <= 180) << b;
        } else {
            EXPECT_NEAR(r.out360, a, 1e-9) << r.in;
            EXPECT_NEAR(r.out180, b, 1e-9) << r.in;
        }
    }
    // An infinite angle comes back as 0 from the 360 restriction.
    double inf = INFINITY;
    CGeoMath::Geo_RestrictAngle360(inf);
    EXPECT_EQ(0, inf);

    // Geo_AngleDiff gives the smaller way round: 10 and 350 are 20 apart, not 340; 720 counts as
    // 0; 300 and 30 are 90 apart.
    EXPECT_EQ(20, CGeoMath::Geo_AngleDiff(10, 350));
    EXPECT_EQ(0, CGeoMath::Geo_AngleDiff(0, 720));
    EXPECT_EQ(90, CGeoMath::Geo_AngleDiff(300, 30));
    EXPECT_NEAR(90, CGeoMath::Geo_TwoVectorAngle({0, 0}, {0, 1}, {0, 0}, {1, 0}), 1e-5);
}

TEST(GeoPositionTest, EqualityAndOrderingTolerateTinyDifferences) {
    // The equality tolerance per coordinate lies between 1e-10, which still compares equal, and
    // 1e-8, which does not.
    EXPECT_TRUE(CNEPos(1, 2) == CNEPos(1 + 1e-10, 2 - 1e-10));
    EXPECT_TRUE(CNEPos(1, 2) != CNEPos(1 + 1e-8, 2));
    // Ordering treats x values within the tolerance as equal and then decides on y, so the 1e-10
    // larger x does not make the first position smaller.
    EXPECT_TRUE(CNEPos(1, 2) < CNEPos(1 + 1e-10, 3));
    EXPECT_FALSE(CNEPos(1, 3) < CNEPos(1 + 1e-10, 2));
    CNEPos o(0, 0);
    // Relative to the origin, the cross product of (1,0) and (0,1) is 1 and their dot product is
    // 0. dist uses the 3-4-5 triangle, giving 5.
    EXPECT_EQ(1, o.cross(CNEPos(1, 0), CNEPos(0, 1)));
    EXPECT_EQ(0, o.dot(CNEPos(1, 0), CNEPos(0, 1)));
    EXPECT_EQ(5, o.dist(CNEPos(3, 4)));
}

TEST(GeoProjectionTest, SegmentCodesAndFeet) {
    struct Case {
        _NE_Pos_t p;
        int code;
        _NE_Pos_t foot;
        double dist;  // 1e-5 degree units
    } cases[] = {
        {{0, 0}, -1, {0, 0}, 0},                 // on the start
        {{-0.001, 0}, -1, {0, 0}, 100},          // before the start
        {{0.0005, 0.0003}, 0, {0.0005, 0}, 30},  // on the segment
        {{0.002, 0}, 1, {0.001, 0}, 100},        // beyond the end
    };
    // The segment runs 0.001 degrees along x. At 1e-5 degree per unit, a point 0.001 before the
    // start is 100 units away, and one 0.0003 above the segment is 30 units away. The returned
    // code is -1 at or before the start, 0 on the segment and 1 beyond the end, with the foot
    // clamped to the nearest end.
    _NE_Pos_t a{0, 0};
    _NE_Pos_t b{0.001, 0};
    for (const Case& c : cases) {
        // Foot and distance start at values no case expects, so a call that left them unwritten
        // would fail.
        _NE_Pos_t foot{9, 9};
        double dist = -1;
        EXPECT_EQ(c.code, CGeoMath::Geo_PointToSegmentDist(c.p, a, b, foot, dist)) << c.p.x;
        EXPECT_NEAR(c.foot.x, foot.x, 1e-12);
        EXPECT_NEAR(c.foot.y, foot.y, 1e-12);
        EXPECT_NEAR(c.dist, dist, 1e-6);

        CNEPos pfoot;
        double pdist = -1;
        // The CNEPos overload gives the same code and foot, but its distance is the spherical
        // distance from the point to the foot, not 1e-5 degree units.
        EXPECT_EQ(c.code, CGeoMath::Geo_PointToSegmentDist(CNEPos(c.p), CNEPos(a), CNEPos(b), pfoot, pdist));
        EXPECT_TRUE(pfoot == CNEPos(c.foot));
        EXPECT_NEAR(CGeoMath::Geo_SphereDistance(c.p, c.foot), pdist, 1e-9);
    }
    _NE_Pos_t foot;
    double dist;
    // For a zero-length segment, a point on it gets code 0 and any other point gets -1.
    EXPECT_EQ(0, CGeoMath::Geo_PointToSegmentDist(a, a, a, foot, dist));
    EXPECT_EQ(-1, CGeoMath::Geo_PointToSegmentDist(b, a, a, foot, dist));
}

TEST(GeoProjectionTest, PolylinePrefersFirstOfEquidistantSegments) {
    // The centre of the square is 50 units from each of its three segments.
    _NE_Pos_t foot;
    double dist, toFoot, inSegment;
    int segment = -1;
    int code;
    _NE_Pos_t square[] = {{0, 0}, {0.001, 0}, {0.001, 0.001}, {0, 0.001}};
    // The centre is equally far from segments 0, 1 and 2. Segment 0 is chosen, with its foot at
    // (0.0005, 0).
    code = CGeoMath::Geo_PointToPolylineDist({0.0005, 0.0005}, square, 4, foot, dist, segment, toFoot, inSegment);
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, segment);
    EXPECT_NEAR(0.0005, foot.x, 1e-12);
    // inSegment is the spherical distance from the segment's start to the foot. toFoot equals it
    // here because no segment comes before segment 0.
    EXPECT_NEAR(CGeoMath::Geo_SphereDistance(square[0], foot), inSegment, 1e-9);
    EXPECT_NEAR(inSegment, toFoot, 1e-9);
    // With a single point there is no segment, so the code is 0, the distance stays 4294967295
    // (2^32 − 1) and the length to the foot is 0.
    code = CGeoMath::Geo_PointToPolylineDist({0.0005, 0.0005}, square, 1, foot, dist, segment, toFoot, inSegment);
    EXPECT_EQ(0, code);
    EXPECT_EQ(4294967295.0, dist);
    EXPECT_EQ(0, toFoot);
}

TEST(GeoProjectionTest, PointAlongPolylineByLength) {
    // The line runs north along longitude 116 in two steps of 0.001 degree each, so the two
    // segment lengths come from Geo_EarthDistance on equal steps.
    _NE_Pos_t line[] = {{116.0, 39.0}, {116.0, 39.001}, {116.0, 39.002}};
    double seg0 = CGeoMath::Geo_EarthDistance(line[0], line[1]);
    double seg1 = CGeoMath::Geo_EarthDistance(line[1], line[2]);
    double total = seg0 + seg1;
    _NE_Pos_t pos;
    int segment = -1;
    double before, within;
    // The first argument is the polyline's total length. Asking for length 0 returns 1, segment 0
    // and exactly the first point.
    EXPECT_EQ(1, CGeoMath::Geo_GetPointInPolylineByLength(total, line, 3, 0, pos, segment, before, within));
    EXPECT_EQ(0, segment);
    EXPECT_EQ(116.0, pos.x);
    EXPECT_EQ(39.0, pos.y);
    // Half of seg1 past seg0 lands in segment 1, with seg0 walked before it and y interpolated to
    // 39.0015, midway between 39.001 and 39.002.
    EXPECT_EQ(1,
              CGeoMath::Geo_GetPointInPolylineByLength(total, line, 3, seg0 + seg1 / 2, pos, segment, before, within));
    EXPECT_EQ(1, segment);
    EXPECT_NEAR(seg0, before, 1e-9);
    EXPECT_NEAR(39.0015, pos.y, 1e-9);
    // A length beyond the total returns 0 and clamps to the last point, reporting segment index 2.
    EXPECT_EQ(0, CGeoMath::Geo_GetPointInPolylineByLength(total, line, 3, total + 1, pos, segment, before, within));
    EXPECT_EQ(2, segment);
    EXPECT_EQ(39.002, pos.y);
    // The limit checked is the total passed in, not the measured length: with total+5 given,
    // total+1 is accepted and the call returns 1.
    EXPECT_EQ(1, CGeoMath::Geo_GetPointInPolylineByLength(total + 5, line, 3, total + 1, pos, segment, before, within));
    // A null point array gives 0.
    EXPECT_EQ(0, CGeoMath::Geo_GetPointInPolylineByLength(total, nullptr, 3, 0, pos, segment, before, within));
    _NE_Pos_t repeated[] = {{1, 1}, {1, 1}};
    // For two coincident points and a negative length, the result is 1 with the position at the
    // shared point.
    EXPECT_EQ(1, CGeoMath::Geo_GetPointInPolylineByLength(5, repeated, 2, -1, pos, segment, before, within));
    EXPECT_EQ(1, pos.x);
}

TEST(GeoRectTest, BoundaryAndIntersection) {
    _NE_Pos_t pts[] = {{2, 5}, {-1, 3}, {4, -2}};
    _NE_Rect_t r;
    // The bounds take left and right from the smallest and largest x, and top and bottom from the
    // largest and smallest y, so y grows upward: top 5, bottom -2.
    CGeoMath::Geo_GetBoundaryRect(pts, 3, r);
    EXPECT_EQ(-1, r.left);
    EXPECT_EQ(5, r.top);
    EXPECT_EQ(4, r.right);
    EXPECT_EQ(-2, r.bottom);
    // With zero points the test only requires the four edges to sum to zero.
    CGeoMath::Geo_GetBoundaryRect(pts, 0, r);
    EXPECT_EQ(0, r.left + r.top + r.right + r.bottom);

    // The fields are {left, top, right, bottom}, so a is the unit square from (0,0) to (1,1).
    _NE_Rect_t a{0, 1, 1, 0};
    struct Case {
        _NE_Rect_t b;
        bool hit;
    } cases[] = {
        {{1, 1, 2, 0}, true},          // shares the right edge
        {{0, 2, 1, 1}, true},          // shares the top edge
        {{0.5, 0.5, 3, -3}, true},     // overlaps
        {{1.001, 1, 2, 0}, false},     // apart
        {{0, 3, 1, 1.0000001}, true},  // within the tolerance
    };
    // Rectangles that only touch count as intersecting, a gap of 0.001 does not, and a gap of 1e-7
    // falls inside the tolerance.
    for (const Case& c : cases) EXPECT_EQ(c.hit, CGeoMath::Geo_IsRectIntersect(a, c.b)) << c.b.left << "," << c.b.top;
}

TEST(GeoTimeTest, DifferenceAndAddition) {
    // 23:59:59 minus 23:58:00 is 119 s. The expected 119000 ms ignores the 500 and 999 millisecond
    // fields, and swapping the arguments gives the same value.
    _NE_Time_t a{2013, 4, 10, 23, 59, 59, 500};
    _NE_Time_t b{2013, 4, 10, 23, 58, 0, 999};
    uint32_t ms = 1;
    CGeoMath::Geo_GetTimeDiff(a, b, ms);
    EXPECT_EQ(119000u, ms);
    CGeoMath::Geo_GetTimeDiff(b, a, ms);
    EXPECT_EQ(119000u, ms);
    _NE_Time_t nextMonth{2013, 5, 1, 0, 0, 0, 0};
    // The test expects 0 when the two times lie in different months.
    CGeoMath::Geo_GetTimeDiff(a, nextMonth, ms);
    EXPECT_EQ(0u, ms);

    // Adding 1000 ms to 23:59:59.500 carries through seconds, minutes and hours into day 11,
    // giving 00:00:00.500.
    CGeoMath::Geo_AddTime(a, 1000);
    EXPECT_EQ(11, a.day);
    EXPECT_EQ(0, a.hour);
    EXPECT_EQ(0, a.minute);
    EXPECT_EQ(0, a.second);
    EXPECT_EQ(500u, a.millisecond);
    EXPECT_EQ(4, a.month);
    _NE_Time_t end{2013, 4, 30, 23, 59, 59, 999};
    CGeoMath::Geo_AddTime(end, 1);
    EXPECT_EQ(31, end.day);  // not wrapped into the next month
    EXPECT_EQ(4, end.month);
}

}  // namespace
