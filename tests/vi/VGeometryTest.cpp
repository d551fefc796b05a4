// Points, sizes and rectangles.
#include <gtest/gtest.h>

#include <climits>

#include "vos/VGeometry.h"

using namespace _tamsu_vi;

namespace {

::testing::AssertionResult Is(const _VRect& r, int l, int t, int rr, int b) {
    // The failure message prints the actual coordinates, so a mismatch shows all four values.
    if (r.left == l && r.top == t && r.right == rr && r.bottom == b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom
                                         << ")";
}

}  // namespace

TEST(VGeometry, RecordsStartZeroed) {
    _VPoint3 p3;
    _VDPoint dp;
    _VPointS3 s3;
    CVRect r;
    EXPECT_EQ(p3.x | p3.y | p3.z, 0);
    EXPECT_EQ(dp.x, 0.0);
    EXPECT_EQ(s3.z, 0);
    EXPECT_TRUE(Is(r, 0, 0, 0, 0));
    // An all-zero rectangle counts as null.
    EXPECT_EQ(r.IsRectNull(), 1);
}

TEST(VGeometry, PointsAndSizes) {
    // The low 16 bits give x=1, and the high 16 bits give y=-1 as a signed value.
    CVPoint packed(0xFFFF0001ul);
    EXPECT_EQ(packed.x, 1);
    EXPECT_EQ(packed.y, -1);

    CVPoint p(3, 4);
    // (3,4) offset by (1,1) gives (4,5); subtracting (2,2) gives (2,3).
    p.Offset(CVSize(1, 1));
    p -= CVPoint(2, 2);
    EXPECT_TRUE(p == CVPoint(2, 3));
    CVSize d = CVPoint(5, 9) - CVPoint(2, 3);
    EXPECT_EQ(d.cx, 3);
    EXPECT_EQ(d.cy, 6);
    EXPECT_TRUE((-p) == CVPoint(-2, -3));
    // The point minus the size: (10-1, 10-2).
    CVPoint q = CVSize(1, 2) - CVPoint(10, 10);
    EXPECT_TRUE(q == CVPoint(9, 8));

    CVRect r(0, 0, 2, 2);
    // Adding a point offsets the rectangle: (0,0,2,2)+(2,3) gives (2,3,4,5). A null rectangle
    // gives all zeros, and subtracting a size offsets by its negation.
    EXPECT_TRUE(Is(p + static_cast<const _VRect*>(r), 2, 3, 4, 5));
    EXPECT_TRUE(Is(p - static_cast<const _VRect*>(nullptr), 0, 0, 0, 0));
    EXPECT_TRUE(Is(CVSize(1, 1) - static_cast<const _VRect*>(r), -1, -1, 1, 1));

    // Arithmetic wraps at 32 bits.
    CVPoint big(INT_MAX, 0);
    big.Offset(1, 0);
    EXPECT_EQ(big.x, INT_MIN);
}

TEST(VGeometry, RectangleBasics) {
    CVRect reversed(10, 0, 4, 5);
    // The width is a magnitude, |4-10|=6. A reversed rectangle is not empty, but a zero width is.
    EXPECT_EQ(reversed.Width(), 6);
    EXPECT_EQ(reversed.IsRectEmpty(), 0);
    EXPECT_EQ(CVRect(3, 1, 3, 9).IsRectEmpty(), 1);
    reversed.NormalizeRect();
    EXPECT_TRUE(Is(reversed, 4, 0, 10, 5));

    CVRect r(0, 0, 10, 10);
    EXPECT_EQ(r.PtInRect(0, 0), 1);
    EXPECT_EQ(r.PtInRect(9, 9), 1);
    // The right and bottom edges are excluded from the rectangle.
    EXPECT_EQ(r.PtInRect(10, 5), 0);
    EXPECT_EQ(r.PtInRect(CVPoint(5, 10)), 0);
    EXPECT_TRUE(r.CenterPoint() == CVPoint(5, 5));
    // (-3+0)/2 truncates toward zero, giving -1.
    EXPECT_TRUE(CVRect(-3, -3, 0, 0).CenterPoint() == CVPoint(-1, -1));

    CVRect g = r;
    g.InflateRect(1, 2);
    EXPECT_TRUE(Is(g, -1, -2, 11, 12));
    // The four arguments shrink left, top, right and bottom in turn: (-1+1, -2+2, 11-3, 12-4).
    g.DeflateRect(1, 2, 3, 4);
    EXPECT_TRUE(Is(g, 0, 0, 8, 8));
    g += CVPoint(1, 1);
    EXPECT_TRUE(Is(g, 1, 1, 9, 9));
    CVRect pad(1, 1, 1, 1);
    // Adding a rectangle grows each side by that rectangle's fields: (1-1, 1-1, 9+1, 9+1).
    g += static_cast<const _VRect*>(pad);
    EXPECT_TRUE(Is(g, 0, 0, 10, 10));
    EXPECT_TRUE(Is(g - static_cast<const _VRect*>(nullptr), 0, 0, 0, 0));
    EXPECT_EQ(g.EqualRect(r), 1);
    EXPECT_EQ(g.EqualRect(nullptr), 0);
    EXPECT_TRUE(Is(CVRect(CVPoint(1, 2), CVSize(3, 4)), 1, 2, 4, 6));
    EXPECT_TRUE(Is(CVRect(static_cast<const _VRect*>(nullptr)), 0, 0, 0, 0));
}

TEST(VGeometry, IntersectUnionSubtract) {
    CVRect a(0, 0, 10, 10);
    CVRect target(1, 2, 3, 4);
    CVRect touching(10, 0, 20, 10);
    // Rectangles that only share an edge do not intersect, and the target keeps its old value.
    EXPECT_EQ(target.IntersectRect(a, touching), 0);
    EXPECT_TRUE(Is(target, 1, 2, 3, 4));  // unchanged
    EXPECT_EQ(target.IntersectRect(a, CVRect(5, 5, 20, 20)), 1);
    EXPECT_TRUE(Is(target, 5, 5, 10, 10));
    EXPECT_EQ(CVRect::IsIntersect(a, nullptr), 0);

    CVRect u;
    EXPECT_EQ(u.UnionRect(a, CVRect(20, 20, 30, 30)), 1);
    EXPECT_TRUE(Is(u, 0, 0, 30, 30));
    // A zero-width input is skipped, so the union equals a alone.
    EXPECT_EQ(u.UnionRect(CVRect(5, 5, 5, 9), a), 1);  // an empty one is skipped
    EXPECT_TRUE(Is(u, 0, 0, 10, 10));
    EXPECT_EQ(u.UnionRect(nullptr, a), 0);

    struct Case {
        CVRect cut;
        int l, t, r, b, answer;
    } cases[] = {
        {CVRect(0, 0, 10, 4), 0, 4, 10, 10, 1},   // top band
        {CVRect(0, 0, 3, 10), 3, 0, 10, 10, 1},   // left band
        {CVRect(0, 6, 10, 10), 0, 0, 10, 6, 1},   // bottom band
        {CVRect(7, 0, 10, 10), 0, 0, 7, 10, 1},   // right band
        {CVRect(0, 0, 20, 20), 0, 0, 10, 10, 1},  // covers all: unchanged
        {CVRect(2, 2, 4, 4), 0, 0, 10, 10, 1},    // inside: unchanged
    };
    for (const Case& c : cases) {
        CVRect s;
        // A cut that spans a whole side removes that band. A cut that covers everything, or lies
        // inside, leaves a unchanged yet still answers 1.
        EXPECT_EQ(s.SubtractRect(a, c.cut), c.answer);
        EXPECT_TRUE(Is(s, c.l, c.t, c.r, c.b));
    }
    CVRect s;
    EXPECT_EQ(s.SubtractRect(nullptr, a), 0);

    // The result depends on argument order: 1 when the first rectangle lies within the second, 0
    // the other way round.
    EXPECT_EQ(CVRect::IsEqual(CVRect(2, 2, 5, 5), a), 1);
    EXPECT_EQ(CVRect::IsEqual(a, CVRect(2, 2, 5, 5)), 0);
}
