// Spatial utilities: point codes and part strings, base64, clipping,
// simplification, projection bands and distances.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CommonTestText.h"
#include "com/util/VBundle.h"
#include "com/util/spatial/SpatialUtil.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_vi;

using commontest::P;

_VDPoint D(double x, double y) {
    _VDPoint p;
    p.x = x;
    p.y = y;
    return p;
}

tagMBR Rect(int xmin, int ymin, int xmax, int ymax) {
    tagMBR r;
    r.xmin = xmin;
    r.ymin = ymin;
    r.xmax = xmax;
    r.ymax = ymax;
    return r;
}

using commontest::Narrow;

typedef std::vector<std::pair<int, int>> Points;

Points ToPoints(const CVArray<_VPoint>& a) {
    Points v;
    for (int i = 0; i < a.GetSize(); ++i) v.emplace_back(a[i].x, a[i].y);
    return v;
}

CVArray<_VPoint> FromPoints(const Points& v) {
    CVArray<_VPoint> a;
    for (const auto& p : v) a.Add(P(p.first, p.second));
    return a;
}

// Absolute codes are "=" followed by 12 characters, 13 in all, and delta codes are 8 characters.
// _encode_4byte_ writes into a caller buffer whose length it is given.
TEST(PointCodeTest, AbsoluteAndDeltaCodes) {
    CVString s;
    _encode_6byte_(1, 2, s);
    EXPECT_EQ(Narrow(s), "=BAAAAACAAAAA");
    CVString neg;
    _encode_6byte_(-1, 0, neg);
    EXPECT_EQ(Narrow(neg), "=/////DAAAAAA");
    // The zero-filled ninth byte ends the 8 code characters as a string for EXPECT_STREQ.
    char delta[9] = {};
    _encode_4byte_(5, -3, delta, 8);
    EXPECT_STREQ(delta, "FAAADAAg");
    char untouched[9] = "xxxxxxxx";
    // With room for only 7 of the 8 characters nothing is written, so the x filler survives whole.
    _encode_4byte_(5, -3, untouched, 7);
    EXPECT_STREQ(untouched, "xxxxxxxx");

    // Each value pairs with its bitwise complement, so x and y differ in every bit: 0 with -1,
    // INT_MAX with INT_MIN, 42 with -43.
    for (int v : {-1, 0, INT_MAX, INT_MIN, 42}) {
        CVString code;
        _encode_6byte_(v, ~v, code);
        std::string text = Narrow(code);
        _VPoint p;
        ASSERT_EQ(_decode_6byte_(text.c_str(), p), 0);
        EXPECT_EQ(p.x, v);
        EXPECT_EQ(p.y, ~v);
    }
    // A delta code adds to the point it is given: (10, 10) plus (5, -3) gives (15, 7).
    _VPoint p = P(10, 10);
    ASSERT_EQ(_decode_4byte_("FAAADAAg", p), 0);
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 7);
    // A delta code one character short returns -1, and a character outside the code alphabet
    // returns some negative value.
    EXPECT_EQ(_decode_4byte_("FAAADAA", p), -1);
    EXPECT_LT(_decode_4byte_("FAA-DAAg", p), 0);
    // Absolute codes fail the same way: one character short is -1, and a stray character is
    // negative.
    EXPECT_EQ(_decode_6byte_("=BAAAAACAAAA", p), -1);
    EXPECT_LT(_decode_6byte_("=BAAAAACAAA.A", p), 0);
    // The 15 here is what the successful delta decode above left.
    EXPECT_EQ(p.x, 15);  // failures leave the point alone

    // _char2num_ follows the base64 digit order: 'A' is 0, 'z' is 51, '/' is 63, and the padding
    // '=' is not a digit.
    EXPECT_EQ(_char2num_('A'), 0);
    EXPECT_EQ(_char2num_('z'), 51);
    EXPECT_EQ(_char2num_('/'), 63);
    EXPECT_EQ(_char2num_('='), -1);
    // decode_type_ maps a part string's leading type character: '*', which area strings start
    // with, gives 3, and an unknown character gives 0.
    EXPECT_EQ(decode_type_('*'), 3);
    EXPECT_EQ(decode_type_('x'), 0);
}

// encode_geo_diff writes a type character, the first point as an absolute code, each later point
// as an 8-character delta while both steps stay within 0x7FFFFF, and ";" after each part. It
// returns the string's length: case one is 1 + 13 + 8 + 1 = 23, and a step of 0x800000 on either
// axis forces a 13-character absolute code, 28 in all.
TEST(PartStringTest, DeltaUntil0x7FFFFFThenAbsolute) {
    const struct {
        Points points;
        const char* text;
    } cases[] = {
        {{{0, 0}, {0x7FFFFF, -0x7FFFFF}}, "-=AAAAAAAAAAAA///f////;"},
        {{{0, 0}, {0x800000, 0}}, "-=AAAAAAAAAAAA=AAAgAAAAAAAA;"},
        {{{0, 0}, {0, -0x800000}}, "-=AAAAAAAAAAAA=AAAAAAAAAg/D;"},
    };
    for (const auto& c : cases) {
        CComplexPt g;
        // A line's part string starts with '-', as the expected texts show.
        g.SetType(VECTOR_TYPE_LINE);
        CVArray<_VPoint> a = FromPoints(c.points);
        g.AddPart(&a);
        CVString text;
        ASSERT_EQ(encode_geo_diff(&g, &text), static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(Narrow(text), c.text);
        CComplexPt back;
        back.SetType(VECTOR_TYPE_LINE);
        // Decoding returns 1 and must give back the very points encoded, whichever form each point
        // took.
        ASSERT_EQ(decode_geo_diff(c.text, &back), 1);
        EXPECT_EQ(ToPoints(*back.GetPart(0)), c.points);
    }
}

TEST(PartStringTest, AFarPointIsAbsoluteAndLaterPointsDeltas) {
    // The step from 1000 to 10001000 is 10000000, above 0x7FFFFF (8388607), so the second point is
    // absolute, while the later steps of 5 and -10 are deltas.
    Points line = {{1000, 2000}, {10001000, 2000}, {10001005, 1990}, {10001010, 1980}};
    CComplexPt g;
    g.SetType(VECTOR_TYPE_AREA);
    CVArray<_VPoint> a = FromPoints(line);
    g.AddPart(&a);
    // The same array is added twice, giving two parts that must encode identically.
    g.AddPart(&a);
    CVString text;
    ASSERT_GT(encode_geo_diff(&g, &text), 0);
    std::string s = Narrow(text);
    // type, absolute, absolute, two deltas, ";" per part.
    EXPECT_EQ(s.size(), 1u + 2 * (13 + 13 + 8 + 8 + 1));
    EXPECT_EQ(s[0], '*');
    // Index 0 is the '*' area type and 1 to 13 the first absolute code, so index 14 opens the
    // second absolute code.
    EXPECT_EQ(s[14], '=');
    CComplexPt back;
    back.SetType(VECTOR_TYPE_AREA);
    ASSERT_EQ(decode_geo_diff(s.c_str(), &back), 1);
    ASSERT_EQ(back.GetPartSize(), 2);
    EXPECT_EQ(ToPoints(*back.GetPart(0)), line);
    EXPECT_EQ(ToPoints(*back.GetPart(1)), line);
}

TEST(PartStringTest, TypeMismatchAndBadArguments) {
    CComplexPt line;
    line.SetType(VECTOR_TYPE_LINE);
    // A string whose type character differs from the target's type decodes to 0 and adds no part.
    EXPECT_EQ(decode_geo_diff("*=BAAAAABAAAAA;", &line), 0);
    EXPECT_EQ(line.GetPartSize(), 0);
    // A type character with no points, or a null string or target, is -1.
    EXPECT_EQ(decode_geo_diff("-", &line), -1);
    EXPECT_EQ(decode_geo_diff(nullptr, &line), -1);
    EXPECT_EQ(decode_geo_diff("-=BAAAAABAAAAA;", nullptr), -1);
    CComplexPt unset;
    // A target whose type was never set, given a '.' string, decodes to 0.
    EXPECT_EQ(decode_geo_diff(".=BAAAAABAAAAA;", &unset), 0);
    CVString out;
    // Encoding gives each argument problem its own code: -1 a null geometry, -2 a null output, -3
    // a geometry with no type set.
    EXPECT_EQ(encode_geo_diff(nullptr, &out), -1);
    EXPECT_EQ(encode_geo_diff(&line, nullptr), -2);
    EXPECT_EQ(encode_geo_diff(&unset, &out), -3);
}

// The cases cover each padding length: one trailing byte gives "==", two give "=", three none. The
// last case has bytes with the top bit set, which must encode by their unsigned values.
TEST(Base64Test, StandardVectors) {
    const struct {
        const char* plain;
        const char* coded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"},
                 {"\xFF\xFE\x80", "//6A"}};
    for (const auto& c : cases) {
        char out[32];
        // encode ends its output with a zero, so STREQ works; decode returns a byte count and is
        // compared by that length, which also covers the empty case.
        encode(out, c.plain);
        EXPECT_STREQ(out, c.coded);
        char back[32];
        int n = decode(back, c.coded);
        ASSERT_EQ(n, static_cast<int>(std::strlen(c.plain)));
        EXPECT_EQ(std::string(back, static_cast<size_t>(n)), c.plain);
    }
    char back[32];
    // Decoding stops at the space, so only "Zm9v" counts: 3 bytes.
    EXPECT_EQ(decode(back, "Zm9v YmFy"), 3);  // stops at the first other character
    // -1 marks a null output buffer and -2 a null input.
    EXPECT_EQ(decode(nullptr, "Zg=="), -1);
    EXPECT_EQ(decode(back, nullptr), -2);
}

// Status 0 means neither end moved, 1 the start was clipped, 10 the end, 11 both, and -1 the
// segment misses the rectangle, when the outputs go unchecked. The last case runs along x + y =
// 110, entering at (10, 100) and leaving at (100, 10).
TEST(ClipTest, LiangBarskyResults) {
    const tagMBR r = Rect(0, 0, 100, 100);
    const struct {
        _VPoint a, b;
        int status;
        _VPoint ca, cb;
    } cases[] = {
        {P(10, 10), P(90, 50), 0, P(10, 10), P(90, 50)},        {P(50, 50), P(150, 50), 10, P(50, 50), P(100, 50)},
        {P(-50, 50), P(50, 50), 1, P(0, 50), P(50, 50)},        {P(-50, 50), P(150, 50), 11, P(0, 50), P(100, 50)},
        {P(-50, -50), P(150, 150), 11, P(0, 0), P(100, 100)},   {P(150, 0), P(150, 100), -1, P(150, 0), P(150, 100)},
        {P(-10, 120), P(120, -10), 11, P(10, 100), P(100, 10)},
    };
    for (const auto& c : cases) {
        _VPoint ca, cb;
        EXPECT_EQ(liang_barsky(c.a, c.b, r, &ca, &cb), c.status);
        if (c.status >= 0) {
            EXPECT_EQ(ca.x, c.ca.x);
            EXPECT_EQ(ca.y, c.ca.y);
            EXPECT_EQ(cb.x, c.cb.x);
            EXPECT_EQ(cb.y, c.cb.y);
        }
    }
    // _get_status_ splits a status into start and end flags: 11 gives 1 and 1, 10 gives start 0
    // and end 1, and -1 gives both 0.
    int s = -1, e = -1;
    _get_status_(11, s, e);
    EXPECT_EQ(s + e, 2);
    _get_status_(10, s, e);
    EXPECT_EQ(s * 10 + e, 1);
    _get_status_(-1, s, e);
    EXPECT_EQ(s + e, 0);
}

// line_clip returns the number of output points; a polyline that leaves and re-enters gets the
// edge crossings, here (100, 50) and (100, 80), in place of the points outside.
TEST(ClipTest, PolylineLeavingAndReentering) {
    const tagMBR r = Rect(0, 0, 100, 100);
    const struct {
        Points in;
        Points out;
    } cases[] = {
        // inside, out through the right edge, back in, ends inside
        {{{10, 50}, {50, 50}, {150, 50}, {150, 80}, {50, 80}, {20, 80}},
         {{10, 50}, {50, 50}, {100, 50}, {100, 80}, {50, 80}, {20, 80}}},
        // wholly inside
        {{{1, 1}, {2, 2}, {3, 3}}, {{1, 1}, {2, 2}, {3, 3}}},
        // wholly outside
        {{{200, 200}, {300, 300}}, {}},
        // crosses the whole rectangle in one segment and ends outside
        {{{-10, 10}, {110, 10}, {120, 20}}, {{0, 10}, {100, 10}}},
    };
    for (const auto& c : cases) {
        CVArray<_VPoint> in = FromPoints(c.in), out;
        EXPECT_EQ(line_clip(&in, r, &out), static_cast<int>(c.out.size()));
        EXPECT_EQ(ToPoints(out), c.out);
    }
    // Fewer than two points, or no array at all, is -1.
    CVArray<_VPoint> one = FromPoints({{1, 1}}), out;
    EXPECT_EQ(line_clip(&one, r, &out), -1);
    EXPECT_EQ(line_clip(static_cast<const CVArray<_VPoint>*>(nullptr), r, &out), -1);

    // The geometry form drops a part that clips to nothing, so part 0 of the result is the inside
    // part unchanged.
    CComplexPt g;
    CVArray<_VPoint> inside = FromPoints({{1, 1}, {5, 5}});
    CVArray<_VPoint> outside = FromPoints({{500, 1}, {500, 5}});
    g.AddPart(&inside);
    g.AddPart(&outside);
    CComplexPt clipped;
    EXPECT_EQ(line_clip(&g, r, &clipped), 1);
    EXPECT_EQ(ToPoints(*clipped.GetPart(0)), ToPoints(inside));
}

// Points on the rectangle's edges, such as (0, 5), (10, 5) and (10, 10), are dropped. Part b keeps
// nothing, and the (7, 7) the output held beforehand is replaced rather than kept.
TEST(ClipTest, PointClipKeepsPointsStrictlyInside) {
    CComplexPt g;
    CVArray<_VPoint> a = FromPoints({{0, 5}, {5, 5}, {10, 5}, {9, 9}});
    CVArray<_VPoint> b = FromPoints({{10, 10}});
    g.AddPart(&a);
    g.AddPart(&b);
    CComplexPt out(P(7, 7));
    EXPECT_EQ(point_clip(&g, Rect(0, 0, 10, 10), &out), 1);
    EXPECT_EQ(ToPoints(*out.GetPart(0)), (Points{{5, 5}, {9, 9}}));
    EXPECT_EQ(point_clip(nullptr, Rect(0, 0, 10, 10), &out), -1);
}

// _distance2 returns the squared distance to the nearest point of the segment, held to its ends:
// (5, 5) is 5 above (5, 0), giving 25. (-3, 4) and (13, 4) fall beyond the ends, 3 and 4 off one
// of them, so 9 + 16 = 25.
TEST(SimplifyTest, DistanceToASegment) {
    MinDistResult res;
    EXPECT_DOUBLE_EQ(_distance2(P(5, 5), P(0, 0), P(10, 0), res), 25.0);
    EXPECT_EQ(res.nearest.x, 5);
    EXPECT_EQ(res.nearest.y, 0);
    EXPECT_EQ(res.query.x, 5);
    EXPECT_DOUBLE_EQ(_distance2(P(-3, 4), P(0, 0), P(10, 0), res), 25.0);
    EXPECT_EQ(res.nearest.x, 0);
    EXPECT_DOUBLE_EQ(_distance2(P(13, 4), P(0, 0), P(10, 0), res), 25.0);
    EXPECT_EQ(res.nearest.x, 10);
    // A segment of zero length gives the distance to its single point.
    EXPECT_DOUBLE_EQ(_distance2(P(3, 4), P(0, 0), P(0, 0), res), 25.0);
}

TEST(SimplifyTest, TolerancePerLevel) {
    // The power method gives 2 to the power level + 2: 4 at 0, 8 at 1, 1024 at 8.
    EXPECT_DOUBLE_EQ(level_to_precision(0, SMOOTH_METHOD_POWER), 4.0);
    EXPECT_DOUBLE_EQ(level_to_precision(18 - 17, SMOOTH_METHOD_POWER), 8.0);
    EXPECT_DOUBLE_EQ(level_to_precision(18 - 10, SMOOTH_METHOD_POWER), 1024.0);
    // The square and linear methods both use l = level times ln 2.6 and add 100; a method value
    // outside the enum gives just 100.
    double l = 3 * std::log(2.6);
    EXPECT_NEAR(level_to_precision(3, SMOOTH_METHOD_SQUARE), 2.6 * l * l + 100, 1e-9);
    EXPECT_NEAR(level_to_precision(3, SMOOTH_METHOD_LINEAR), 65 * l + 100, 1e-9);
    EXPECT_DOUBLE_EQ(level_to_precision(3, static_cast<SmoothMethod>(3)), 100.0);
}

TEST(SimplifyTest, DouglasPeuckerDropsPointsWithinTheTolerance) {
    // Tolerance 1 keeps points at least 100 units off the chord.
    CVArray<_VPoint> in = FromPoints({{0, 0}, {1000, 20}, {2000, -60}, {3000, 150}, {4000, 0}});
    CVArray<_VPoint> out;
    // With tolerance 1 only (1000, 20) goes: (3000, 150) is 150 off the whole chord and (2000,
    // -60) about 160 off the chord to (3000, 150), but (1000, 20) is only about 50 off the chord
    // from (0, 0) to (2000, -60).
    EXPECT_EQ(douglas_peucker(in, out, 1.0), 4);
    EXPECT_EQ(ToPoints(out), (Points{{0, 0}, {2000, -60}, {3000, 150}, {4000, 0}}));
    // Tolerance 0 keeps all 5 points; tolerance 10 drops even the 150-unit bump, leaving the
    // endpoints.
    EXPECT_EQ(douglas_peucker(in, out, 0.0), 5);
    EXPECT_EQ(douglas_peucker(in, out, 10.0), 2);
    EXPECT_EQ(ToPoints(out), (Points{{0, 0}, {4000, 0}}));
    // douglas_peucker_ex works on count points from a start index, here points 1 to 3, all kept at
    // 0.5. A range running past the fifth point is -1, and so is a single point.
    EXPECT_EQ(douglas_peucker_ex(in, 1, 3, out, 0.5), 3);
    EXPECT_EQ(ToPoints(out), (Points{{1000, 20}, {2000, -60}, {3000, 150}}));
    EXPECT_EQ(douglas_peucker_ex(in, 4, 3, out, 0.5), -1);
    CVArray<_VPoint> single = FromPoints({{1, 1}});
    EXPECT_EQ(douglas_peucker(single, out, 1.0), -1);
}

TEST(SimplifyTest, SmoothingGeometriesPerLevel) {
    CComplexPt g;
    g.SetType(VECTOR_TYPE_LINE);
    // smooth_dp copies the type and the MBR to its output. The 400 and 102400 units are 100 times
    // the power method's 4 and 1024, for 18 - 18 and 18 - 10.
    g.SetMBR(Rect(0, -6000, 400000, 15000));
    CVArray<_VPoint> line = FromPoints({{0, 0}, {100000, 2000}, {200000, -6000}, {300000, 15000}, {400000, 0}});
    CVArray<_VPoint> point = FromPoints({{5, 5}});
    g.AddPart(&line);
    g.AddPart(&point);
    CComplexPt out;
    // It returns 1 here with only the line kept.
    EXPECT_EQ(smooth_dp(&g, 18, &out), 1);  // the one-point part keeps nothing
    EXPECT_EQ(out.GetType(), VECTOR_TYPE_LINE);
    EXPECT_EQ(out.GetMBR().xmax, 400000);
    EXPECT_EQ(out.GetPartContentSize(0), 5);  // 400 units: nothing dropped
    CComplexPt coarse;
    // At 102400 units even the 15000 bump goes, leaving the two endpoints.
    EXPECT_EQ(smooth_dp(&g, 10, &coarse), 1);  // 102400 units
    EXPECT_EQ(coarse.GetPartContentSize(0), 2);
    // Levels 0 and 21 return 0 and leave the output as it was, still the single point it was built
    // with.
    for (int level : {0, 21}) {
        CComplexPt untouched(P(1, 1));
        EXPECT_EQ(smooth_dp(&g, level, &untouched), 0);
        EXPECT_EQ(untouched.GetType(), VECTOR_TYPE_POINT);
        EXPECT_EQ(untouched.GetPartSize(), 1);
    }
    CComplexPt ex;
    // A start of 0 and a count of 3 give a 3-point part, all kept at level 18. A negative start or
    // a count of 0 gives 0.
    EXPECT_EQ(smooth_dp_ex(&g, 0, 3, 18, &ex), 1);
    EXPECT_EQ(ex.GetPartContentSize(0), 3);
    EXPECT_EQ(smooth_dp_ex(&g, -1, 3, 18, &ex), 0);
    EXPECT_EQ(smooth_dp_ex(&g, 0, 0, 18, &ex), 0);
}

TEST(ProjectionTest, BandsAndClamping) {
    // Latitude exactly 75 is not above the first bound: band 1 (60).
    _VDPoint mc = ll2mc(D(100, 75));
    // x is the band's constant plus its coefficient times the longitude.
    EXPECT_NEAR(mc.x, 0.0008277824516172526 + 111320.7020463578 * 100, 1e-6);
    // Latitude 0 uses the last band; y is its constant term.
    mc = ll2mc(D(-100, 0));
    // A negative longitude gives the mirror of the same formula at its absolute value.
    EXPECT_NEAR(mc.x, -(-0.0003218135878613132 + 111320.7020701615 * 100), 1e-6);
    EXPECT_DOUBLE_EQ(mc.y, 0.00369383431289);
    // Far-off Mercator values are held at the world's edge.
    _VDPoint ll = mc2ll(D(30000000, 0));
    // x beyond 20037508.342 is held there. The edge point is given y 1e-6 because the held call
    // with y 0 is expected to match it exactly, and -30000000 mirrors it.
    _VDPoint edge = mc2ll(D(20037508.342, 1e-6));
    EXPECT_DOUBLE_EQ(ll.x, edge.x);
    EXPECT_DOUBLE_EQ(ll.y, edge.y);
    EXPECT_NEAR(ll.x, 180.0, 0.01);
    _VDPoint negative = mc2ll(D(-30000000, -0.0));
    EXPECT_DOUBLE_EQ(negative.x, -edge.x);

    // Round trips in every band.
    for (double lat : {0.5, 10.0, 20.0, 35.0, 50.0, 65.0, -40.0}) {
        _VDPoint p = D(116.4, lat);
        _VDPoint back = mc2ll(ll2mc(p));
        EXPECT_NEAR(back.x, p.x, 1e-6) << lat;
        EXPECT_NEAR(back.y, p.y, 1e-5) << lat;
    }
}

TEST(ProjectionTest, KqShiftAndDistances) {
    _VDPoint kq;
    // kq_encrypt returns 1 and moves this point by about 0.0065 in longitude and 0.006 in
    // latitude; a null output is 0.
    ASSERT_EQ(kq_encrypt(D(116.404, 39.915), &kq), 1);
    EXPECT_NEAR(kq.x - 116.404, 0.0065, 0.001);
    EXPECT_NEAR(kq.y - 39.915, 0.006, 0.001);
    EXPECT_EQ(kq_encrypt(D(1, 1), nullptr), 0);
    EXPECT_DOUBLE_EQ(_get_delta_r_(0), 0.0);
    EXPECT_DOUBLE_EQ(_get_delta_t_(0), 3e-6);

    // This is the nearest float to pi, which toRadians(180) must equal exactly, so the pi these
    // conversions use is float-rounded.
    const double pi = 3.1415927410125732;
    EXPECT_DOUBLE_EQ(toRadians(180), pi);
    EXPECT_DOUBLE_EQ(toDegrees(pi), 180);
    // One degree apart is the radius 6370996.81 times pi / 180, and 90 degrees a quarter circle;
    // equal first and last argument pairs give 0.
    EXPECT_NEAR(getDistance(0, toRadians(1), 0, 0), 6370996.81 * pi / 180, 1e-3);
    EXPECT_DOUBLE_EQ(getDistance(0.3, 0.3, 0.2, 0.2), 0.0);
    EXPECT_NEAR(getDistance(0, toRadians(90), 0, 0), 6370996.81 * pi / 2, 1e-3);
    // Longitudes are wrapped and latitudes held inside +-74 first.
    EXPECT_NEAR(getDistanceByLL(D(179.5, 0), D(-179.5, 0)), getDistanceByLL(D(179.5, 0), D(180.5, 0)), 1e-6);
    EXPECT_DOUBLE_EQ(getDistanceByLL(D(10, 80), D(10, 89)), 0.0);
    _VDPoint a = ll2mc(D(116.0, 40.0)), b = ll2mc(D(116.01, 40.0));
    // Over 0.01 degree of longitude the Mercator and longitude-latitude distances agree within
    // half a unit.
    EXPECT_NEAR(getDistanceByMC(a, b), getDistanceByLL(D(116.0, 40.0), D(116.01, 40.0)), 0.5);

    // getLoop wraps into the range with the upper end excluded: 190 becomes -170 and -540 becomes
    // -180, and even 1e300 lands inside. getRange clamps to the bounds.
    EXPECT_DOUBLE_EQ(getLoop(190, -180, 180), -170);
    EXPECT_DOUBLE_EQ(getLoop(-540, -180, 180), -180);
    double far = getLoop(1e300, -180, 180);
    EXPECT_TRUE(far >= -180 && far <= 180);
    EXPECT_DOUBLE_EQ(getRange(100, -74, 74), 74);
    EXPECT_DOUBLE_EQ(getRange(-100, -74, 74), -74);
    EXPECT_DOUBLE_EQ(getRange(5, -74, 74), 5);
}

}  // namespace
