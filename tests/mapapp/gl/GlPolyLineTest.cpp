// Polyline strip builders: vertex for vertex on a small bent line worked
// out by hand, counts, caps, corners, dashes and feathered lines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "com/gdi/bgl/BGLPolyLine.h"

using namespace _tamsu_vi;

namespace {

struct Strip {
    BGLVertexArray v;
    BGLTexCoordArray uv;
    BGLIndexArray idx;
    float u(int i) const { return uv[2 * i]; }
    float tv(int i) const { return uv[2 * i + 1]; }
    std::vector<int> indices() const {
        std::vector<int> out;
        for (int i = 0; i < idx.GetSize(); ++i) out.push_back(idx[i]);
        return out;
    }
};

double dist(const _VPointF3& a, double x, double y) { return std::hypot(a.x - x, a.y - y); }

}  // namespace

// A line one unit either side of its path, from (0, 0) right to (10, 0) and
// then up to (10, 10), with the texture repeating every 10 units: each
// vertex follows from its segment's normal and the length walked so far.
TEST(GlPolyLine, TexturedBentLineVertexForVertex) {
    const _VPoint3 pts[3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    Strip s;
    CreatePolyLineTextrueFixedListS(s.v, s.uv, s.idx, pts, 3, 10.0f, 1.0f);

    // Reference vertex, then the pairs (right-hand vertex first).
    const float expected[][4] = {
        // x, y, u, v
        {0, 0, 0, 0},                   // reference
        {0, -1, 0, 0},  {0, 1, 1, 0},   // start
        {10, -1, 0, 1}, {10, 1, 1, 1},  // corner, incoming normal
        {11, 0, 0, 1},  {9, 0, 1, 1},   // corner, outgoing normal
        {11, 10, 0, 2}, {9, 10, 1, 2},  // end
    };
    ASSERT_EQ(s.v.GetSize(), 9);
    ASSERT_EQ(s.uv.GetSize(), 18);
    for (int i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(s.v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(s.v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(s.v[i].z, 0) << i;
        EXPECT_FLOAT_EQ(s.u(i), expected[i][2]) << i;
        EXPECT_FLOAT_EQ(s.tv(i), expected[i][3]) << i;
    }
    EXPECT_EQ(s.indices(), (std::vector<int>{2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7, 6, 7, 8}));
}

TEST(GlPolyLine, TexturedLineCountsAndSharedBuffers) {
    for (int n : {2, 3, 5, 10}) {
        std::vector<_VPoint3> pts;
        for (int i = 0; i < n; ++i) pts.push_back({1000000 + 50 * i, 2000000 + ((i % 2) ? 30 : 0), 7});
        Strip s;
        CreatePolyLineTextrueFixedListS(s.v, s.uv, s.idx, pts.data(), n, 100.0f, 4.0f);
        EXPECT_EQ(s.v.GetSize(), 4 * n - 4 + 1) << n;
        EXPECT_EQ(s.uv.GetSize(), 2 * s.v.GetSize()) << n;
        EXPECT_EQ(s.idx.GetSize(), 12 * n - 18) << n;
        // Vertices are kept relative to the first point, z included.
        // The first right-hand vertex: minus the left normal (-30, 50) / L * h.
        const double length = std::hypot(50.0, 30.0);
        EXPECT_FLOAT_EQ(s.v[0].x, 1000000.0f);
        EXPECT_NEAR(s.v[1].x, 4 * 30 / length, 1e-5);
        EXPECT_NEAR(s.v[1].y, -4 * 50 / length, 1e-5);
        EXPECT_FLOAT_EQ(s.v[1].z, 0.0f);
        // v grows with the distance along the line.
        EXPECT_NEAR(s.tv(s.v.GetSize() - 1), (n - 1) * length / 100.0, 1e-4);
    }

    // A second line appends to the same buffers: no new reference vertex, its
    // coordinates relative to the first line's reference, its indices after
    // the first line's vertices.
    const _VPoint3 a[2] = {{100, 100, 0}, {200, 100, 0}};
    const _VPoint3 b[2] = {{300, 150, 0}, {300, 250, 0}};
    Strip s;
    CreatePolyLineTextrueFixedListS(s.v, s.uv, s.idx, a, 2, 10.0f, 2.0f);
    CreatePolyLineTextrueFixedListS(s.v, s.uv, s.idx, b, 2, 10.0f, 2.0f);
    ASSERT_EQ(s.v.GetSize(), 9);
    EXPECT_FLOAT_EQ(s.v[5].x, 202.0f);  // (300 - 100) + 2, right of a northward line
    EXPECT_FLOAT_EQ(s.v[5].y, 50.0f);
    EXPECT_EQ(s.indices(), (std::vector<int>{2, 1, 3, 2, 3, 4, 6, 5, 7, 6, 7, 8}));
}

TEST(GlPolyLine, BuildersIgnoreMissingOrSinglePoints) {
    const _VPoint3 p3[1] = {{1, 2, 3}};
    const _VPointS3 ps[1] = {{1, 2, 3}};
    const _VPointF3 pf[1] = {{1, 2, 3}};
    Strip s;
    CreatePolyLineTextrueFixedListS(s.v, s.uv, s.idx, p3, 1, 10, 1);
    CreatePolyLineTextrueFixedListS(s.v, s.uv, s.idx, nullptr, 5, 10, 1);
    BGLCreatePolyLineCropFixedList(s.v, s.uv, s.idx, p3, 1, 0, 2, 1);
    BGLCreatePolyLineCropFixedList(s.v, s.uv, s.idx, nullptr, 3, 0, 2, 1);
    BGLCreatePolyLineCropListS(s.v, s.uv, s.idx, ps, 1, 0, 2, 1);
    BGLCreatePolyLineCropListF(s.v, s.uv, s.idx, pf, 1, 0, 2);
    BGLCreatePolyLineStyleList(s.v, s.uv, s.idx, ps, 1, 0, 0x3, 4, 5);
    BGLCreatePolyLineStyleList(s.v, s.uv, s.idx, nullptr, 3, 0, 0x3, 4, 5);
    BGLColorArray colors;
    BGLCreatePolyLineRoundList(s.v, colors, ps, 1, 0xFF0000FF, 4, 1);
    BGLCreatePolyLineRoundFixedList(s.v, colors, p3, 1, 0xFF0000FF, 4, 1);
    EXPECT_EQ(s.v.GetSize(), 0);
    EXPECT_EQ(s.uv.GetSize(), 0);
    EXPECT_EQ(s.idx.GetSize(), 0);
    EXPECT_EQ(colors.GetSize(), 0);
}

TEST(GlPolyLine, CroppedLineCapsAndBodyValues) {
    struct Case {
        int count;
        int cap;
        std::vector<float> v;  // texture v of each pair, reference excluded
        int indexCount;
    };
    const Case cases[] = {
        // cap pair, start, mitred pair (k = 1), end (k = 2: 0.5), end cap
        {3, 1, {1.0f, 0.5f, 0.0f, 0.5f, 1.0f}, 24},
        // mitred pairs at k = 1, 2; end at k = 3 (0), its duplicate at 0.5, cap
        {4, 1, {1.0f, 0.5f, 0.0f, 0.1f, 0.0f, 0.5f, 1.0f}, 30},
        // no caps: start at 0.5, end alone
        {3, 0, {0.5f, 0.0f, 0.5f}, 12},
        {4, 0, {0.5f, 0.0f, 0.1f, 0.0f}, 18},
    };
    for (const Case& c : cases) {
        std::vector<_VPoint3> pts;
        for (int i = 0; i < c.count; ++i) pts.push_back({10 * i, 0, 0});
        Strip s;
        BGLCreatePolyLineCropFixedList(s.v, s.uv, s.idx, pts.data(), c.count, 0xDEAD, 2.0f, c.cap);
        ASSERT_EQ(s.v.GetSize(), 1 + 2 * static_cast<int>(c.v.size())) << c.count << " cap " << c.cap;
        for (size_t p = 0; p < c.v.size(); ++p) {
            const int right = 1 + 2 * static_cast<int>(p);
            EXPECT_FLOAT_EQ(s.tv(right), c.v[p]) << c.count << " cap " << c.cap << " pair " << p;
            EXPECT_FLOAT_EQ(s.tv(right + 1), c.v[p]);
            EXPECT_FLOAT_EQ(s.u(right), 0.0f);
            EXPECT_FLOAT_EQ(s.u(right + 1), 1.0f);
            // Every pair of a straight eastward line has its right-hand vertex
            // below the line (y = -h) and its left-hand one above.
            EXPECT_NEAR(s.v[right].y, -1.0f, 1e-5) << p;
            EXPECT_NEAR(s.v[right + 1].y, 1.0f, 1e-5) << p;
        }
        EXPECT_EQ(s.idx.GetSize(), c.indexCount) << c.count << " cap " << c.cap;
    }

    // The caps reach half a width beyond the ends.
    const _VPoint3 pts[3] = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}};
    Strip s;
    BGLCreatePolyLineCropFixedList(s.v, s.uv, s.idx, pts, 3, 0, 2.0f, 1);
    EXPECT_FLOAT_EQ(s.v[1].x, -1.0f);
    EXPECT_FLOAT_EQ(s.v[s.v.GetSize() - 1].x, 21.0f);
    // The start pair after the cap pair is joined to it: b + 1, b, b + 2 ...
    const std::vector<int> indices = s.indices();
    ASSERT_GE(indices.size(), 6u);
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 6), (std::vector<int>{2, 1, 3, 2, 3, 4}));
}

TEST(GlPolyLine, CornersTakeTheMitreOrTheTwoPairPath) {
    const float h = 1.5f;
    const double r = 100.0;
    // Three points meeting at (100, 0), arriving heading east; the second
    // vector leaves at the given angle from the first vector (which points
    // back west).
    auto corner = [&](double degreesBetween, double side) {
        const double back = M_PI;
        const double out = back - side * degreesBetween * M_PI / 180.0;
        std::vector<_VPointF3> pts(3);
        pts[0] = {0.0f, 0.0f, 0.0f};
        pts[1] = {100.0f, 0.0f, 0.0f};
        pts[2] = {static_cast<float>(100.0 + r * std::cos(out)), static_cast<float>(r * std::sin(out)), 0.0f};
        return pts;
    };

    // 30 degrees (a hairpin) and a right angle turning north: two pairs at
    // the corner, with the incoming then the outgoing normal; body values
    // 0 and 0.1, so the end pair (k = 3) has v 0.
    for (double deg : {30.0, 90.0}) {
        std::vector<_VPointF3> pts = corner(deg, 1.0);
        Strip s;
        BGLCreatePolyLineCropListF(s.v, s.uv, s.idx, pts.data(), 3, 0, 2 * h);
        ASSERT_EQ(s.v.GetSize(), 8) << deg;  // start, two corner pairs, end
        EXPECT_NEAR(s.v[2].x, 100.0f, 1e-4) << deg;
        EXPECT_NEAR(s.v[2].y, -h, 1e-4) << deg;  // incoming right-hand vertex
        EXPECT_NEAR(s.v[3].y, h, 1e-4) << deg;
        EXPECT_NEAR(dist(s.v[4], 100, 0), h, 1e-4) << deg;  // outgoing pair
        EXPECT_FLOAT_EQ(s.tv(0), 0.1f);                     // float start value
        EXPECT_FLOAT_EQ(s.tv(2), 0.0f);
        EXPECT_FLOAT_EQ(s.tv(4), 0.1f);
        EXPECT_FLOAT_EQ(s.tv(6), 0.0f);
        EXPECT_EQ(s.idx.GetSize(), 18) << deg;
    }

    // Heading east then turning north at an exact right angle between
    // integer points takes the two-pair path too.
    const _VPoint3 east[3] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
    Strip right;
    BGLCreatePolyLineCropFixedList(right.v, right.uv, right.idx, east, 3, 0, 2 * h, 0);
    EXPECT_EQ(right.v.GetSize(), 1 + 8);
    EXPECT_FLOAT_EQ(right.v[5].x, 100 + h);  // outgoing normal of a northward segment
    EXPECT_FLOAT_EQ(right.v[5].y, 0);

    // 120 degrees apart: one mitred pair on the bisector, h / cos 30 from the
    // corner, on both sides of the turn.
    for (double side : {1.0, -1.0}) {
        std::vector<_VPointF3> pts = corner(120.0, side);
        Strip s;
        BGLCreatePolyLineCropListF(s.v, s.uv, s.idx, pts.data(), 3, 0, 2 * h);
        ASSERT_EQ(s.v.GetSize(), 6) << side;
        EXPECT_NEAR(dist(s.v[2], 100, 0), 1.1547 * h, 1e-3) << side;
        EXPECT_NEAR(dist(s.v[3], 100, 0), 1.1547 * h, 1e-3) << side;
        EXPECT_NEAR(s.v[2].x + s.v[3].x, 200.0f, 1e-4);  // symmetric about the corner
        EXPECT_NEAR(s.v[2].y + s.v[3].y, 0.0f, 1e-4);
        EXPECT_FLOAT_EQ(s.tv(2), 0.0f);
        EXPECT_FLOAT_EQ(s.tv(4), 0.1f);  // end pair at k = 2
        EXPECT_EQ(s.idx.GetSize(), 12);
    }

    // A repeated point leaves the corner angle undefined: two pairs.
    const _VPointS3 repeated[3] = {{0, 0, 0}, {50, 0, 0}, {50, 0, 0}};
    Strip d;
    BGLCreatePolyLineCropListS(d.v, d.uv, d.idx, repeated, 3, 0, 2.0f, 0);
    EXPECT_EQ(d.v.GetSize(), 8);
    for (int i = 0; i < d.v.GetSize(); ++i) EXPECT_TRUE(std::isfinite(d.v[i].x) && std::isfinite(d.v[i].y)) << i;
}

TEST(GlPolyLine, DashesFollowTheBitPattern) {
    // Pattern 0011 over 4 bits: a dash of 2 units, a gap of 2 units.
    const _VPointS3 line[2] = {{0, 0, 0}, {100, 0, 0}};
    Strip s;
    BGLCreatePolyLineStyleList(s.v, s.uv, s.idx, line, 2, 0, 0x3, 4, 5.0f);
    ASSERT_EQ(s.v.GetSize(), 5 * 4);  // five dashes of one band each
    EXPECT_EQ(s.idx.GetSize(), 5 * 6);
    for (int d = 0; d < 5; ++d) {
        EXPECT_NEAR(s.v[4 * d].x, 20.0f * d, 1e-4) << d;
        EXPECT_NEAR(s.v[4 * d + 2].x, 20.0f * d + 10.0f, 1e-4) << d;
        EXPECT_NEAR(s.v[4 * d].y, -2.5f, 1e-4) << d;  // width = unit
    }

    // A dash that runs over a corner keeps the corner point; runs carry over
    // from one segment to the next. Pattern 01 over 2 bits: dash 4, gap 4.
    const _VPointS3 bend[3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    Strip b;
    BGLCreatePolyLineStyleList(b.v, b.uv, b.idx, bend, 3, 0, 0x1, 2, 4.0f);
    // [0,4] east; [8 east .. corner .. 2 north] with a two-pair corner;
    // [6 north .. 10 north].
    ASSERT_EQ(b.v.GetSize(), 4 + 8 + 4);
    EXPECT_NEAR(b.v[4].x, 8.0f, 1e-4);
    EXPECT_NEAR(b.v[10].y, 2.0f, 1e-4);
    EXPECT_NEAR(b.v[12].y, 6.0f, 1e-4);
    EXPECT_NEAR(b.v[14].y, 10.0f, 1e-4);

    // Bits that never change make one run: the whole line is one dash.
    Strip solid;
    BGLCreatePolyLineStyleList(solid.v, solid.uv, solid.idx, line, 2, 0, 0x0, 8, 3.0f);
    EXPECT_EQ(solid.v.GetSize(), 4 * 5);  // 24-unit dashes with nothing between
    // A unit that is not positive draws nothing (and does not loop).
    Strip none;
    BGLCreatePolyLineStyleList(none.v, none.uv, none.idx, line, 2, 0, 0x3, 4, 0.0f);
    EXPECT_EQ(none.v.GetSize(), 0);
}

TEST(GlPolyLine, FeatheredLinesAreFannedBodiesWithFadingRims) {
    const uint32_t color = 0x80336699;
    const _VPointS3 two[2] = {{0, 0, 5}, {100, 0, 5}};
    BGLVertexArray v;
    BGLColorArray c;
    BGLCreatePolyLineRoundList(v, c, two, 2, color, 10.0f, 2.0f);
    // One last segment: a 10-point outline, 8 fan triangles and 20 rim ones.
    ASSERT_EQ(v.GetSize(), 28 * 3);
    ASSERT_EQ(c.GetSize(), v.GetSize());
    int inner = 0, outer = 0;
    for (int i = 0; i < v.GetSize(); ++i) {
        // Distance from the segment (0,0)-(100,0).
        double dx = v[i].x < 0 ? v[i].x : (v[i].x > 100 ? v[i].x - 100 : 0);
        double d = std::hypot(dx, v[i].y);
        if (c[i] == color) {
            ++inner;
            EXPECT_LE(d, 3.0 + 1e-3) << i;  // inner half width 10 / 2 - 2
        } else {
            ++outer;
            EXPECT_EQ(c[i], color & 0x00FFFFFFu) << i;
            EXPECT_LE(d, 5.0 + 1e-3) << i;
            EXPECT_GE(d, 0.707 * 5.0 * std::sqrt(2.0) - 1e-3) << i;
        }
        EXPECT_FLOAT_EQ(v[i].z, 5.0f);
    }
    EXPECT_EQ(inner, 8 * 3 + 10 * 3);
    EXPECT_EQ(outer, 10 * 3);

    // Two segments: the first has only its start cap (7 points).
    const _VPointS3 three[3] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
    BGLVertexArray v3;
    BGLColorArray c3;
    BGLCreatePolyLineRoundList(v3, c3, three, 3, color, 10.0f, 2.0f);
    EXPECT_EQ(v3.GetSize(), (5 + 14 + 28) * 3);

    // 32-bit points: a reference vertex without a colour, then relative ones.
    const _VPoint3 far[2] = {{5000000, 3000000, 9}, {5000100, 3000000, 9}};
    BGLVertexArray vf;
    BGLColorArray cf;
    BGLCreatePolyLineRoundFixedList(vf, cf, far, 2, color, 10.0f, 2.0f);
    ASSERT_EQ(vf.GetSize(), 1 + 28 * 3);
    EXPECT_EQ(cf.GetSize(), 28 * 3);
    EXPECT_FLOAT_EQ(vf[0].x, 5000000.0f);
    EXPECT_FLOAT_EQ(vf[0].z, 0.0f);
    for (int i = 1; i < vf.GetSize(); ++i) {
        EXPECT_LE(std::fabs(vf[i].y), 5.0f + 1e-3f);
        EXPECT_FLOAT_EQ(vf[i].z, 9.0f);  // z stays absolute
    }

    // The halo widens the faded rim only.
    BGLVertexArray vh;
    BGLColorArray ch;
    BGLCreatePolyLineRoundHaloList(vh, ch, two, 2, color, 10.0f, 2.0f, 4.0f);
    ASSERT_EQ(vh.GetSize(), 28 * 3);
    float widest = 0;
    for (int i = 0; i < vh.GetSize(); ++i) widest = std::max(widest, std::fabs(vh[i].y));
    EXPECT_NEAR(widest, 9.0f, 1e-3);
}
