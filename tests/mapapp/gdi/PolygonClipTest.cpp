// Polygon clipper: boolean operations, triangle strips and the text form.
#include "com/util/PolygonClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace _tamsu_vi;

namespace {

// A polygon owned by the test, freed with the clipper's free function.
struct Poly {
    // Starts with no contours and null arrays, the same empty state the tests expect from empty
    // clip results.
    gpc_polygon p{0, nullptr, nullptr};
    Poly() = default;
    // Copying is disabled so two objects never free the same contour arrays.
    Poly(const Poly&) = delete;
    ~Poly() { gpc_free_polygon(&p); }
    // Appends one contour from v with the given hole flag (0 for outer) and returns *this so calls
    // chain, as in two.Rect(...).Rect(...).
    Poly& Add(std::vector<gpc_vertex> v, int hole = 0) {
        gpc_vertex_list list{static_cast<int32_t>(v.size()), v.data()};
        gpc_add_contour(&p, &list, hole);
        return *this;
    }
    // Corners go in the order (x0,y0), (x1,y0), (x1,y1), (x0,y1), which runs anticlockwise when x0
    // < x1 and y0 < y1, so ContourArea of Rect(0, 0, 1, 1) is +1.
    Poly& Rect(float x0, float y0, float x1, float y1, int hole = 0) {
        return Add({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, hole);
    }
};

// Owns a triangle-strip result and frees it on destruction.
struct Strips {
    gpc_tristrip t{0, nullptr};
    ~Strips() { gpc_free_tristrip(&t); }
};

// Signed shoelace area in double, with the modulo closing the contour from the last vertex back to
// the first. For (0,0),(1,0),(1,1),(0,1) the cross terms are 0, 1, 1, 0, giving 2 / 2 = 1;
// clockwise order gives -1.
double ContourArea(const gpc_vertex_list& c) {
    double a = 0;
    for (int i = 0; i < c.num_vertices; ++i) {
        const gpc_vertex& p = c.vertex[i];
        const gpc_vertex& q = c.vertex[(i + 1) % c.num_vertices];
        a += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    }
    return a / 2;
}

// Area of a clipper result: outer contours count, holes are subtracted.
double Area(const gpc_polygon& p) {
    // Absolute values make the sum independent of each contour's direction, e.g. a 10 x 10 outer
    // square with a 2 x 2 hole gives 100 - 4 = 96.
    double a = 0;
    for (int i = 0; i < p.num_contours; ++i) {
        double c = std::fabs(ContourArea(p.contour[i]));
        a += p.hole[i] ? -c : c;
    }
    return a;
}

// Runs one clip into a temporary that is freed on return, keeping only the area.
double Area(gpc_op op, gpc_polygon* a, gpc_polygon* b) {
    Poly r;
    gpc_polygon_clip(op, a, b, &r.p);
    return Area(r.p);
}

// Half the absolute cross product of the two edge vectors from a.
double TriangleArea(const gpc_vertex& a, const gpc_vertex& b, const gpc_vertex& c) {
    return std::fabs((static_cast<double>(b.x) - a.x) * (c.y - a.y) - (static_cast<double>(c.x) - a.x) * (b.y - a.y)) /
           2;
}

// Sign test: the point is in or on the triangle unless the three edge cross products take both
// signs, so points exactly on an edge count as inside.
bool InTriangle(double px, double py, const gpc_vertex& a, const gpc_vertex& b, const gpc_vertex& c) {
    auto side = [](double x, double y, const gpc_vertex& p, const gpc_vertex& q) {
        return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
    };
    double d1 = side(px, py, a, b), d2 = side(px, py, b, c), d3 = side(px, py, c, a);
    bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

// How many strip triangles cover the point.
int Cover(const gpc_tristrip& t, double x, double y) {
    int n = 0;
    // A strip of n vertices forms the n - 2 triangles (k, k+1, k+2); an exact tiling gives 1
    // inside the shape and 0 outside, and overlaps give 2 or more.
    for (int s = 0; s < t.num_strips; ++s) {
        const gpc_vertex_list& st = t.strip[s];
        for (int k = 0; k + 2 < st.num_vertices; ++k) {
            // Zero-area triangles are skipped, since the boundary-inclusive InTriangle can accept
            // points lying on their line.
            if (TriangleArea(st.vertex[k], st.vertex[k + 1], st.vertex[k + 2]) == 0) continue;
            if (InTriangle(x, y, st.vertex[k], st.vertex[k + 1], st.vertex[k + 2])) ++n;
        }
    }
    return n;
}

// Sums the same consecutive-triple triangles as Cover, so overlapping triangles would count twice
// and push the total above the polygon's area.
double StripArea(const gpc_tristrip& t) {
    double a = 0;
    for (int s = 0; s < t.num_strips; ++s) {
        const gpc_vertex_list& st = t.strip[s];
        for (int k = 0; k + 2 < st.num_vertices; ++k)
            a += TriangleArea(st.vertex[k], st.vertex[k + 1], st.vertex[k + 2]);
    }
    return a;
}

// Sends the clipper's FILE-based writer into a growable memory stream; buf and len are final only
// after fclose, and the buffer is then freed here.
std::string Written(gpc_polygon* p, int holes) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    gpc_write_polygon(f, holes, p);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

void Read(const std::string& text, int holes, gpc_polygon* p) {
    // Reads text.size() bytes, without a terminator, through a read-only stream; the cast only
    // satisfies fmemopen's non-const parameter.
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    gpc_read_polygon(f, holes, p);
    fclose(f);
}

}  // namespace

// The squares are 2 units apart, so the union keeps both as separate outer contours and the
// intersection must come back with null arrays.
TEST(PolygonClip, DisjointSquaresUniteIntoTwoOuterContoursAndDoNotIntersect) {
    Poly a, b;
    a.Rect(0, 0, 1, 1);
    b.Rect(3, 0, 4, 1);
    Poly u;
    gpc_polygon_clip(GPC_UNION, &a.p, &b.p, &u.p);
    ASSERT_EQ(u.p.num_contours, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(u.p.hole[i], 0);
        EXPECT_EQ(u.p.contour[i].num_vertices, 4);
        EXPECT_DOUBLE_EQ(std::fabs(ContourArea(u.p.contour[i])), 1.0);
    }
    Poly i;
    gpc_polygon_clip(GPC_INT, &a.p, &b.p, &i.p);
    EXPECT_EQ(i.p.num_contours, 0);
    EXPECT_EQ(i.p.hole, nullptr);
    EXPECT_EQ(i.p.contour, nullptr);
}

TEST(PolygonClip, SquareMinusInnerSquareIsOuterContourAndHole) {
    Poly outer, inner;
    outer.Rect(0, 0, 10, 10);
    inner.Rect(3, 3, 5, 5);
    Poly r;
    gpc_polygon_clip(GPC_DIFF, &outer.p, &inner.p, &r.p);
    ASSERT_EQ(r.p.num_contours, 2);
    // No contour order is assumed, so the hole's index is found from the flags.
    int holeIndex = r.p.hole[0] ? 0 : 1;
    EXPECT_EQ(r.p.hole[holeIndex], 1);
    EXPECT_EQ(r.p.hole[1 - holeIndex], 0);
    EXPECT_DOUBLE_EQ(std::fabs(ContourArea(r.p.contour[holeIndex])), 4.0);
    EXPECT_DOUBLE_EQ(std::fabs(ContourArea(r.p.contour[1 - holeIndex])), 100.0);
    EXPECT_DOUBLE_EQ(Area(r.p), 96.0);
    // Outer contours and holes run in opposite directions.
    EXPECT_LT(ContourArea(r.p.contour[0]) * ContourArea(r.p.contour[1]), 0);
    // The inputs are left as they were.
    EXPECT_EQ(inner.p.num_contours, 1);
    // Vertex 2 of Rect(3, 3, 5, 5) is (5, 5), so x must still be 5.
    EXPECT_EQ(inner.p.contour[0].vertex[2].x, 5.0f);
}

TEST(PolygonClip, EmptyOperandsAndSelfExclusiveOr) {
    Poly sq, empty;
    sq.Rect(0, 0, 2, 2);
    struct Case {
        gpc_op op;
        gpc_polygon* s;
        gpc_polygon* c;
        double area;
    } cases[] = {
        {GPC_INT, &sq.p, &empty.p, 0},   {GPC_INT, &empty.p, &sq.p, 0},      {GPC_DIFF, &empty.p, &sq.p, 0},
        {GPC_UNION, &empty.p, &sq.p, 4}, {GPC_DIFF, &sq.p, &empty.p, 4},     {GPC_XOR, &sq.p, &sq.p, 0},
        {GPC_DIFF, &sq.p, &sq.p, 0},     {GPC_UNION, &empty.p, &empty.p, 0},
    };
    // Each case checks the expected area. Zero-area results, such as a square XORed or differenced
    // with itself, must also have no contours and a null contour array.
    for (const Case& c : cases) {
        Poly r;
        gpc_polygon_clip(c.op, c.s, c.c, &r.p);
        EXPECT_DOUBLE_EQ(Area(r.p), c.area) << "op " << c.op;
        if (c.area == 0) {
            EXPECT_EQ(r.p.num_contours, 0);
            EXPECT_EQ(r.p.contour, nullptr);
        }
    }
}

TEST(PolygonClip, DegenerateContoursAndCollinearRuns) {
    Poly p, empty;
    p.Add({{0, 0}, {5, 0}});                          // two vertices: nothing
    p.Add({{0, 0}, {4, 0}, {8, 0}, {8, 8}, {0, 8}});  // extra vertex on the bottom
    Poly r;
    gpc_polygon_clip(GPC_UNION, &p.p, &empty.p, &r.p);
    // The two-vertex contour vanishes and the collinear (4, 0) is dropped, leaving the 8 x 8
    // square's four corners: area 64.
    ASSERT_EQ(r.p.num_contours, 1);
    EXPECT_EQ(r.p.contour[0].num_vertices, 4);
    EXPECT_DOUBLE_EQ(Area(r.p), 64.0);
}

TEST(PolygonClip, OverlapsAndTouchingEdges) {
    Poly a, b, c;
    a.Rect(0, 0, 2, 2);
    b.Rect(1, 1, 3, 3);
    c.Rect(2, 0, 4, 2);  // shares the edge x = 2 with a
    // a and b overlap in [1,2] x [1,2]: union 4 + 4 - 1 = 7, intersection 1, XOR 7 - 1 = 6, a
    // minus b 4 - 1 = 3.
    EXPECT_DOUBLE_EQ(Area(GPC_UNION, &a.p, &b.p), 7.0);
    EXPECT_DOUBLE_EQ(Area(GPC_INT, &a.p, &b.p), 1.0);
    EXPECT_DOUBLE_EQ(Area(GPC_XOR, &a.p, &b.p), 6.0);
    EXPECT_DOUBLE_EQ(Area(GPC_DIFF, &a.p, &b.p), 3.0);
    Poly u;
    gpc_polygon_clip(GPC_UNION, &a.p, &c.p, &u.p);
    // a and c meet only along x = 2, so the union merges them into one 4 x 2 contour of area 8.
    ASSERT_EQ(u.p.num_contours, 1);
    EXPECT_DOUBLE_EQ(Area(u.p), 8.0);
}

TEST(PolygonClip, SelfIntersectingContourFollowsEvenOdd) {
    // A bow tie: two triangles of area 1 meeting at (1, 1).
    Poly tie, empty;
    tie.Add({{0, 0}, {2, 2}, {2, 0}, {0, 2}});
    EXPECT_NEAR(Area(GPC_UNION, &tie.p, &empty.p), 2.0, 1e-6);
    // Two overlapping contours of one polygon: the overlap is outside.
    Poly two;
    two.Rect(0, 0, 2, 2).Rect(1, 0, 3, 2);
    // The rectangles overlap in [1, 2] x [0, 2], which is covered twice and so lies outside under
    // even-odd: 4 + 4 - 2 x 2 = 4.
    EXPECT_NEAR(Area(GPC_UNION, &two.p, &empty.p), 4.0, 1e-6);
}

TEST(PolygonClip, StripsCoverSquareAndLShapeExactly) {
    Poly square, ell;
    square.Rect(0, 0, 10, 10);
    ell.Add({{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 6}, {0, 6}});
    struct Shape {
        gpc_polygon* p;
        double area;
        bool (*inside)(double, double);
    } shapes[] = {
        {&square.p, 100, [](double x, double y) { return x > 0 && x < 10 && y > 0 && y < 10; }},
        {&ell.p, 20, [](double x, double y) { return x > 0 && y > 0 && ((x < 6 && y < 2) || (x < 2 && y < 6)); }},
    };
    for (const Shape& s : shapes) {
        Strips t;
        // Strips must tile each shape once. Their total area equals the polygon's (100 for the
        // square, 6 x 2 + 2 x 4 = 20 for the L), and every sample point is covered once inside and
        // never outside.
        gpc_polygon_to_tristrip(s.p, &t.t);
        ASSERT_GT(t.t.num_strips, 0);
        EXPECT_NEAR(StripArea(t.t), s.area, 1e-6);
        // Sample points off every edge and diagonal.
        for (double y = 0.1; y < 10; y += 0.5) {
            for (double x = 0.3; x < 10; x += 0.5) {
                EXPECT_EQ(Cover(t.t, x, y), s.inside(x, y) ? 1 : 0) << x << "," << y;
            }
        }
    }
    // The L shape's strips alternate between the left edge (x = 0) and
    // right-hand vertices.
    Strips t;
    gpc_polygon_to_tristrip(&ell.p, &t.t);
    for (int s = 0; s < t.t.num_strips; ++s) {
        const gpc_vertex_list& st = t.t.strip[s];
        for (int k = 0; k + 1 < st.num_vertices; k += 2) EXPECT_LT(st.vertex[k].x, st.vertex[k + 1].x);
    }
}

TEST(PolygonClip, StripsOfClipResultMatchItsArea) {
    Poly a, b;
    a.Rect(0, 0, 10, 10);
    b.Add({{5, -2}, {12, 5}, {5, 12}, {-2, 5}});
    for (gpc_op op : {GPC_DIFF, GPC_INT, GPC_XOR, GPC_UNION}) {
        Strips t;
        // The diamond's corners lie 7 units from (5, 5), beyond the square's sides, so every op
        // leaves real pieces; strips clipped directly must match the polygon clip's area.
        gpc_tristrip_clip(op, &a.p, &b.p, &t.t);
        EXPECT_NEAR(StripArea(t.t), Area(op, &a.p, &b.p), 1e-3) << "op " << op;
    }
}

TEST(PolygonClip, RandomPolygonsKeepTheAreaIdentities) {
    // Free coordinates, and a small integer grid where vertices coincide,
    // fall on other edges and edges overlap.
    struct Case {
        const char* name;
        int grid;  // 0: any float in [0, 100)
        int rounds;
    } cases[] = {{"free", 0, 200}, {"grid", 4, 1500}};
    for (const Case& k : cases) {
        // Each case is reseeded with the same fixed value, so every run draws the same polygons
        // and a failing round can be replayed.
        std::mt19937 rng(12345);
        std::uniform_real_distribution<float> coord(0.0f, 100.0f);
        std::uniform_int_distribution<int> count(3, 9);
        // With grid 4 every coordinate is 0, 1, 2 or 3; otherwise it is a uniform float in [0,
        // 100).
        auto value = [&]() { return k.grid ? static_cast<float>(rng() % k.grid) : coord(rng); };
        auto make = [&](Poly& p) {
            // One or two contours of 3 to 9 random vertices each, so contours often cross
            // themselves and each other.
            int contours = 1 + static_cast<int>(rng() % 2);
            for (int c = 0; c < contours; ++c) {
                std::vector<gpc_vertex> v(static_cast<size_t>(count(rng)));
                for (auto& q : v) q = {value(), value()};
                p.Add(v);
            }
        };
        for (int round = 0; round < k.rounds; ++round) {
            Poly a, b, empty;
            make(a);
            make(b);
            // Each polygon's own area is its union with an empty polygon, so self-intersections
            // are resolved the same way as in the two-operand results.
            double aa = Area(GPC_UNION, &a.p, &empty.p);
            double ab = Area(GPC_UNION, &b.p, &empty.p);
            double u = Area(GPC_UNION, &a.p, &b.p);
            double i = Area(GPC_INT, &a.p, &b.p);
            double x = Area(GPC_XOR, &a.p, &b.p);
            double d = Area(GPC_DIFF, &a.p, &b.p);
            // The tolerance scales with the inputs: 1e-5 of their summed area plus 1e-6 for tiny
            // or empty ones.
            double tol = 1e-5 * (aa + ab) + 1e-6;
            // Union plus intersection equals the two areas summed; XOR is union minus
            // intersection; a minus b is union minus b's area.
            ASSERT_NEAR(u + i, aa + ab, tol) << k.name << " round " << round;
            ASSERT_NEAR(x, u - i, tol) << k.name << " round " << round;
            ASSERT_NEAR(d, u - ab, tol) << k.name << " round " << round;
            ASSERT_GE(i, -tol);
            Strips t;
            gpc_tristrip_clip(GPC_UNION, &a.p, &b.p, &t.t);
            ASSERT_NEAR(StripArea(t.t), u, tol) << k.name << " round " << round;
        }
    }
}

TEST(PolygonClip, WritesAndReadsTheTextForm) {
    Poly p;
    p.Add({{0.5f, 1.0f}, {-2.25f, 3.0f}, {4.0f, -1.5f}}, 1);
    // The text form is the contour count, then for each contour its vertex count, its hole flag
    // when holes is 1, and one line per vertex with 15 decimals and a leading space for
    // non-negative values.
    EXPECT_EQ(Written(&p.p, 1),
              "1\n3\n1\n 0.500000000000000  1.000000000000000\n"
              "-2.250000000000000  3.000000000000000\n 4.000000000000000 -1.500000000000000\n");
    // With holes 0, only the leading contour and vertex counts are checked.
    EXPECT_EQ(Written(&p.p, 0).substr(0, 4), "1\n3\n");

    Poly back;
    Read(Written(&p.p, 1), 1, &back.p);
    ASSERT_EQ(back.p.num_contours, 1);
    EXPECT_EQ(back.p.hole[0], 1);
    ASSERT_EQ(back.p.contour[0].num_vertices, 3);
    // The comparison is bitwise: 0.5, 1, -2.25, 3, 4 and -1.5 are exact in float, so writing and
    // reading back must not change them.
    EXPECT_EQ(std::memcmp(back.p.contour[0].vertex, p.p.contour[0].vertex, 3 * sizeof(gpc_vertex)), 0);

    // Without flags every contour is outer; any white space separates values.
    Poly loose;
    // Two contours: the first has 1 vertex at (7, 8), and the second has 0 vertices and a null
    // vertex array.
    Read("2 1 7 8\n0\n", 0, &loose.p);
    ASSERT_EQ(loose.p.num_contours, 2);
    EXPECT_EQ(loose.p.hole[0], 0);
    EXPECT_EQ(loose.p.contour[0].vertex[0].x, 7.0f);
    EXPECT_EQ(loose.p.contour[1].num_vertices, 0);
    EXPECT_EQ(loose.p.contour[1].vertex, nullptr);
}

TEST(PolygonClip, ReaderRefusesBadCountsAndShortInput) {
    const char* bad[] = {
        "",                                 // nothing at all
        "-1\n",                             // negative contour count
        "1\n-3\n",                          // negative vertex count
        "1\n3\n0 0\n1 0\n",                 // fewer vertices than promised
        "2\n3\n0 0 1 0 1 1\n",              // a contour missing
        "1\n3\n",                           // hole flag missing (flags expected)
        "1000000000\n3\n0\n0 0 1 0 1 1\n",  // a count far beyond the text
        "1\n2000000000\n0\n1 2\n",
        "1\n3\n0\n0 0 x 0 1 1\n",  // not a number
    };
    // Each malformed text must leave the polygon fully empty, with no contours and null arrays,
    // rather than partly filled.
    for (const char* text : bad) {
        Poly p;
        Read(text, 1, &p.p);
        EXPECT_EQ(p.p.num_contours, 0) << text;
        EXPECT_EQ(p.p.hole, nullptr) << text;
        EXPECT_EQ(p.p.contour, nullptr) << text;
    }
}
