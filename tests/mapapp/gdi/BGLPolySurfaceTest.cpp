// Building roofs and walls, and the convex decomposition.
#include "com/gdi/bgl/BGLPolySurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace _tamsu_vi;

namespace {

// Narrows each coordinate to int16_t. Every value the tests use, up to 1024, fits.
_VPointS3 P(int x, int y, int z = 0) {
    _VPointS3 p;
    p.x = static_cast<int16_t>(x);
    p.y = static_cast<int16_t>(y);
    p.z = static_cast<int16_t>(z);
    return p;
}

// A square clear of the tile border, counter-clockwise.
std::vector<_VPointS3> Square(int z) { return {P(100, 100, z), P(200, 100, z), P(200, 200, z), P(100, 200, z)}; }

// Half the absolute cross product of two edges is the triangle's area. Working in double keeps the
// product exact.
double Tri(const _VPointS3& a, const _VPointS3& b, const _VPointS3& c) {
    return std::fabs((b.x - a.x) * double(c.y - a.y) - (c.x - a.x) * double(b.y - a.y)) / 2;
}

// Copies a piece's outline positions into a vector so that whole pieces can be compared.
std::vector<int> Positions(const tagPolyIndex* p) {
    std::vector<int> v;
    for (int i = 0; i < p->GetSize(); ++i) v.push_back(p->GetAt(i));
    return v;
}

}  // namespace

TEST(BuildingFaces, SquareRoofIsTwoTrianglesAtTheHeight) {
    auto outline = Square(30);
    CVArray<_VPointS3> verts;
    CVArray<unsigned short> idx;
    verts.Add(P(7, 7, 7));  // another building already in the arrays
    // minHeight 0 and scale 1.0 build the roof at the outline's own height.
    BGLCreatePolySurfaceList(verts, idx, outline.data(), 4, 0, 1.0f);
    ASSERT_EQ(idx.GetSize(), 6);
    double area = 0;
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 3; ++k) {
            int i = idx[3 * t + k];
            // Indices count from the start of verts, so they skip the vertex that was already
            // there at index 0.
            ASSERT_GE(i, 1);  // counted from the start, past the old vertex
            ASSERT_LT(i, verts.GetSize());
            EXPECT_EQ(verts[i].z, 30);
        }
        area += Tri(verts[idx[3 * t]], verts[idx[3 * t + 1]], verts[idx[3 * t + 2]]);
    }
    // The two triangles' areas sum to the 100 by 100 square's 10000.
    EXPECT_DOUBLE_EQ(area, 10000.0);
}

TEST(BuildingFaces, SquareWallsAreShadedByDirection) {
    auto outline = Square(30);
    CVArray<_VPointS3> verts;
    CVArray<uint32_t> colours;
    BGLCreatePolyHouseSideList(verts, colours, outline.data(), 4, 0x80123456ul, 0, 1.0f);
    // Each of the four edges gets 6 vertices, two triangles, with one colour per vertex.
    ASSERT_EQ(verts.GetSize(), 24);
    ASSERT_EQ(colours.GetSize(), 24);
    // +x, +y, -x, -y: cos(-30 deg), cos(60 deg), cos(150 deg), cos(-120 deg)
    const uint32_t expected[4] = {0x80ADADADu, 0x80646464u, 0x80ADADADu, 0x80646464u};
    // The alpha 0x80 of the input colour is kept, while the brightness varies with the wall's
    // direction.
    for (int w = 0; w < 4; ++w) {
        for (int k = 0; k < 6; ++k) EXPECT_EQ(colours[6 * w + k], expected[w]) << "wall " << w;
        const _VPointS3& s = outline[w];
        const _VPointS3& e = outline[(w + 1) % 4];
        const _VPointS3* v = &verts[6 * w];
        // Each wall is two triangles: bottom start, bottom end, top start, then top end, top
        // start, bottom end.
        int want[6][3] = {{s.x, s.y, 0}, {e.x, e.y, 0}, {s.x, s.y, 30}, {e.x, e.y, 30}, {s.x, s.y, 30}, {e.x, e.y, 0}};
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(v[k].x, want[k][0]);
            EXPECT_EQ(v[k].y, want[k][1]);
            EXPECT_EQ(v[k].z, want[k][2]);
        }
    }
}

TEST(BuildingFaces, EdgesOnTheTileBorderGetNoWall) {
    std::vector<_VPointS3> outline = {P(0, 0, 10), P(512, 512, 10), P(0, 512, 10)};
    CVArray<_VPointS3> verts;
    CVArray<uint32_t> colours;
    BGLCreatePolyHouseSideList(verts, colours, outline.data(), 3, 0xFF000000ul, 0, 1.0f);
    // (0,0)-(512,512) and (512,512)-(0,512) get walls; (0,512)-(0,0) lies on x = 0.
    EXPECT_EQ(verts.GetSize(), 12);
    std::vector<_VPointS3> top = {P(100, 1024, 5), P(200, 1024, 5), P(150, 900, 5)};
    CVArray<_VPointS3> v2;
    CVArray<uint32_t> c2;
    BGLCreatePolyHouseSideList(v2, c2, top.data(), 3, 0xFF000000ul, 0, 1.0f);
    // Both cases show x = 0 and y = 1024 count as tile border, while y = 512 does not. Only the
    // top edge of the second triangle is dropped.
    EXPECT_EQ(v2.GetSize(), 12);
}

TEST(BuildingFaces, HeightScaleAndMinimumHeight) {
    struct Case {
        float scale;
        unsigned long minHeight;
        int z;  // expected roof height, -1 for nothing
    } cases[] = {{1.0f, 0, 30}, {0.0f, 0, 30},  {-2.0f, 0, 30}, {2.0f, 0, 60},
                 {0.5f, 0, 15}, {1.0f, 40, -1}, {1.0f, 30, 30}};
    for (const Case& c : cases) {
        auto outline = Square(30);
        CVArray<_VPointS3> roof, walls;
        CVArray<unsigned short> idx;
        CVArray<uint32_t> colours;
        BGLCreatePolySurfaceList(roof, idx, outline.data(), 4, c.minHeight, c.scale);
        BGLCreatePolyHouseSideList(walls, colours, outline.data(), 4, 0xFF000000ul, c.minHeight, c.scale);
        if (c.z < 0) {
            EXPECT_EQ(roof.GetSize(), 0);
            EXPECT_EQ(walls.GetSize(), 0);
            continue;
        }
        ASSERT_GT(roof.GetSize(), 0);
        EXPECT_EQ(roof[0].z, c.z) << "scale " << c.scale;
        // walls[2] is the top start of the first wall, so it carries the scaled height.
        EXPECT_EQ(walls[2].z, c.z) << "scale " << c.scale;
    }
    CVArray<_VPointS3> roof;
    CVArray<unsigned short> idx;
    auto outline = Square(30);
    // Outlines with fewer than three points, or a null outline, add no vertices.
    BGLCreatePolySurfaceList(roof, idx, outline.data(), 2, 0, 1.0f);
    BGLCreatePolySurfaceList(roof, idx, nullptr, 4, 0, 1.0f);
    EXPECT_EQ(roof.GetSize(), 0);
}

TEST(BuildingFaces, ConvexDecomposition) {
    std::vector<_VPointS3> triangle = {P(0, 0), P(4, 0), P(0, 4)};
    // Five points go in, but the piece has four positions, so the repeated closing point is not
    // kept.
    std::vector<_VPointS3> quad = {P(0, 0), P(4, 0), P(5, 3), P(0, 4), P(0, 0)};  // closing point repeated
    std::vector<_VPointS3> ell = {P(0, 0), P(2, 0), P(2, 1), P(1, 1), P(1, 2), P(0, 2)};

    tagPolyList* t = BGLCreatePolyList(triangle.data(), 3);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetSize(), 1);
    EXPECT_EQ(Positions(t->GetAt(0)), (std::vector<int>{0, 1, 2}));
    BGLReleasePolyList(t);

    tagPolyList* q = BGLCreatePolyList(quad.data(), 5);
    ASSERT_EQ(q->GetSize(), 1);
    EXPECT_EQ(q->GetAt(0)->GetSize(), 4);
    BGLReleasePolyList(q);

    // The reflex corner (1, 1) at position 3 splits the L into two convex
    // pieces sharing the diagonal from it.
    tagPolyList* l = BGLCreatePolyList(ell.data(), 6);
    ASSERT_EQ(l->GetSize(), 2);
    auto a = Positions(l->GetAt(0)), b = Positions(l->GetAt(1));
    std::set<int> sa(a.begin(), a.end()), sb(b.begin(), b.end()), shared;
    for (int x : sa)
        if (sb.count(x)) shared.insert(x);
    // Exactly two shared positions make up the diagonal. 6 positions plus the 2 shared ones total
    // 8.
    EXPECT_EQ(shared.size(), 2u);
    EXPECT_TRUE(shared.count(3));
    EXPECT_EQ(a.size() + b.size(), 8u);
    BGLReleasePolyList(l);

    // A null outline yields no list, and releasing a null list is accepted.
    EXPECT_EQ(BGLCreatePolyList(nullptr, 3), nullptr);
    BGLReleasePolyList(nullptr);
}

TEST(BuildingFaces, ClockwiseOutlineMarksConvexCorners) {
    // Clockwise: every convex corner turns clockwise, so the square is split
    // (any split still covers all four positions).
    std::vector<_VPointS3> cw = {P(0, 0), P(0, 4), P(4, 4), P(4, 0)};
    tagPolyList* l = BGLCreatePolyList(cw.data(), 4);
    ASSERT_NE(l, nullptr);
    std::set<int> all;
    for (int i = 0; i < l->GetSize(); ++i) {
        // Only coverage and a minimum of three positions per piece are checked, since the split
        // for a clockwise outline is not fixed.
        EXPECT_GE(l->GetAt(i)->GetSize(), 3);
        for (int p : Positions(l->GetAt(i))) all.insert(p);
    }
    EXPECT_EQ(all.size(), 4u);
    BGLReleasePolyList(l);
}
