// Geometry values and the geometry text they write and read.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "CommonTestText.h"
#include "com/util/VBundle.h"
#include "com/util/spatial/ComplexPt.h"
#include "com/util/spatial/SpatialUtil.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_vi;

using commontest::P;

// Builds a point array in the listed order, for passing to AddPart.
CVArray<_VPoint> Line(std::initializer_list<_VPoint> pts) {
    CVArray<_VPoint> a;
    for (const _VPoint& p : pts) a.Add(p);
    return a;
}

using commontest::Narrow;

// Flattens a geometry into coordinate pairs per part, reading only through GetPartSize,
// GetPartContentSize and GetPartPt. Two geometries then compare with EXPECT_EQ and print readably
// on failure.
std::vector<std::vector<std::pair<int, int>>> Parts(const CComplexPt& g) {
    std::vector<std::vector<std::pair<int, int>>> parts;
    for (int i = 0; i < g.GetPartSize(); ++i) {
        parts.emplace_back();
        for (int j = 0; j < g.GetPartContentSize(i); ++j)
            parts.back().emplace_back(g.GetPartPt(i, j).x, g.GetPartPt(i, j).y);
    }
    return parts;
}

// Each corner is checked on its own so a failure names the field that differs.
void ExpectMBR(const tagMBR& r, int xmin, int ymin, int xmax, int ymax) {
    EXPECT_EQ(r.xmin, xmin);
    EXPECT_EQ(r.ymin, ymin);
    EXPECT_EQ(r.xmax, xmax);
    EXPECT_EQ(r.ymax, ymax);
}

TEST(ComplexPtTest, PointsPartsAndAccessors) {
    CComplexPt point(P(5, 7));
    EXPECT_EQ(point.GetType(), VECTOR_TYPE_POINT);
    // A one-point geometry gets the point type and a rectangle collapsed onto that point.
    ExpectMBR(point.GetMBR(), 5, 7, 5, 7);
    // GetPartDPt divides the stored integers by 100, so 5 becomes 0.05 and 7 becomes 0.07.
    EXPECT_DOUBLE_EQ(point.GetPartDPt(0, 0).x, 0.05);
    EXPECT_DOUBLE_EQ(point.GetPartDPt(0, 0).y, 0.07);
    // Reads out of range give zeros, nullptr or a count of 0 instead of failing. This is checked
    // for point 99, part 3, part -1 and the part one past GetPartSize.
    EXPECT_EQ(point.GetPartPt(0, 99).x, 0);
    EXPECT_EQ(point.GetPartPt(0, 99).y, 0);
    EXPECT_EQ(point.GetPartDPt(3, 0).x, 0.0);
    EXPECT_EQ(point.GetPart(-1), nullptr);
    EXPECT_EQ(point.GetPart(point.GetPartSize()), nullptr);
    EXPECT_EQ(point.GetPartContentSize(5), 0);

    CComplexPt g;
    CVArray<_VPoint> line = Line({P(1, 2), P(3, 4)});
    // AddPart with nullptr adds nothing and returns 0, while a real part returns 1.
    EXPECT_EQ(g.AddPart(nullptr), 0);
    ASSERT_EQ(g.AddPart(&line), 1);
    ExpectMBR(g.GetMBR(), 0, 0, 0, 0);  // not recomputed
    line.Add(P(9, 9));                  // the geometry holds its own copy
    EXPECT_EQ(g.GetPartContentSize(0), 2);
    _VDPoint d;
    d.x = -1.239;
    d.y = 2.5;
    // AddPartDPt multiplies by 100 and truncates toward zero: -1.239 becomes -123.9 and then -123,
    // and 2.5 becomes 250.
    EXPECT_EQ(g.AddPartDPt(0, d), 1);
    EXPECT_EQ(g.GetPartPt(0, 2).x, -123);
    EXPECT_EQ(g.GetPartPt(0, 2).y, 250);
    // Part 1 does not exist, so adding a point to it returns 0.
    EXPECT_EQ(g.AddPartPt(1, P(0, 0)), 0);
    // Clean drops every part and resets the type to unset.
    g.Clean();
    EXPECT_EQ(g.GetPartSize(), 0);
    EXPECT_EQ(g.GetType(), VECTOR_TYPE_UNSET);
}

TEST(ComplexPtTest, MidCopiesARangeWithItsRectangle) {
    CComplexPt g;
    CVArray<_VPoint> line = Line({P(0, 0), P(10, -5), P(4, 8), P(20, 20)});
    g.AddPart(&line);
    g.SetType(VECTOR_TYPE_LINE);
    // Mid(0, 1, 2) copies points 1 and 2 of part 0, keeps the line type and builds a rectangle
    // from those points alone: x from 4 to 10, y from -5 to 8.
    CComplexPt mid = g.Mid(0, 1, 2);
    EXPECT_EQ(mid.GetType(), VECTOR_TYPE_LINE);
    EXPECT_EQ(Parts(mid), (std::vector<std::vector<std::pair<int, int>>>{{{10, -5}, {4, 8}}}));
    ExpectMBR(mid.GetMBR(), 4, -5, 10, 8);
    // A range past the end of the part, a missing part or a negative start each give an empty,
    // unset geometry rather than a partial one.
    for (CComplexPt empty : {g.Mid(0, 1, 4), g.Mid(1, 0, 1), g.Mid(0, -1, 2)}) {
        EXPECT_EQ(empty.GetType(), VECTOR_TYPE_UNSET);
        EXPECT_EQ(empty.GetPartSize(), 0);
    }
}

TEST(ComplexPtTest, CopiesAreDeepAnd3DConversionDividesPoints) {
    CComplexPt g(P(250, -150));
    CComplexPt copy(g);
    // The copy owns its points: adding one to copy leaves g with a single point.
    copy.AddPartPt(0, P(1, 1));
    EXPECT_EQ(g.GetPartContentSize(0), 1);
    CComplexPt assigned;
    assigned = copy;
    CComplexPt& self = assigned;
    // Self-assignment through a reference must keep both points.
    assigned = self;
    EXPECT_EQ(assigned.GetPartContentSize(0), 2);

    CComplexPt3D g3;
    // Assigning a 2D geometry to a 3D one divides each coordinate by 100 with integer truncation.
    // So 250 becomes 2, -150 becomes -1 (not -2), and z starts at 0.
    g3 = g;
    EXPECT_EQ(g3.GetType(), VECTOR_TYPE_POINT);
    ExpectMBR(g3.GetMBR(), 250, -150, 250, -150);  // the rectangle is not divided
    _VPoint3 p = g3.GetPartPt(0, 0);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, -1);
    EXPECT_EQ(p.z, 0);

    _VPoint3 q;
    q.x = 1;
    q.y = 2;
    q.z = 350;
    CComplexPt3D point(q);
    // z is scaled like x and y: 350 reads back as 3.5.
    EXPECT_DOUBLE_EQ(point.GetPartDPt(0, 0).z, 3.5);
    _VDPoint3 dq;
    dq.z = -0.019;
    // -0.019 times 100 is -1.9, which truncates to -1.
    EXPECT_EQ(point.AddPartDPt(0, dq), 1);
    EXPECT_EQ(point.GetPartPt(0, 1).z, -1);
    CComplexPt3D copy3(point);
    EXPECT_EQ(copy3.GetPartContentSize(0), 2);
}

TEST(GeometryTextTest, ExamplesEncodeAndDecode) {
    CVString text;
    CComplexPt point(P(1, 2));
    // The return value is the length of the text written. A single point gives 15 characters, here
    // and for every value in the extreme-coordinate test.
    ASSERT_EQ(point.ComplexPtToJson(&text), 15);
    EXPECT_EQ(Narrow(text), ".=BAAAAACAAAAA;");

    CComplexPt line;
    CVArray<_VPoint> pts = Line({P(100, 200), P(105, 197)});
    line.AddPart(&pts);
    line.SetType(VECTOR_TYPE_LINE);
    tagMBR r;
    r.xmin = 100;
    r.ymin = 197;
    r.xmax = 105;
    r.ymax = 200;
    line.SetMBR(r);
    const char* expected = ".=kBAAAAFDAAAA;|.=pBAAAAIDAAAA;|-=kBAAAAIDAAAAFAAADAAg;";
    // The written text must match character for character, and its length must equal the return
    // value.
    ASSERT_EQ(line.ComplexPtToJson(&text), static_cast<int>(std::string(expected).size()));
    EXPECT_EQ(Narrow(text), expected);

    CComplexPt back;
    // A successful read returns 1 and restores the type, the rectangle and the points.
    ASSERT_EQ(back.JsonToComplexPt(expected), 1);
    EXPECT_EQ(back.GetType(), VECTOR_TYPE_LINE);
    ExpectMBR(back.GetMBR(), 100, 197, 105, 200);
    EXPECT_EQ(Parts(back), Parts(line));

    CVString wide(expected);
    CComplexPt fromWide;
    // The CVString overload reads the same text to the same parts.
    ASSERT_EQ(fromWide.JsonToComplexPt(&wide), 1);
    EXPECT_EQ(Parts(fromWide), Parts(line));

    CComplexPt onePoint;
    // A text holding one point piece alone reads back as a point geometry.
    ASSERT_EQ(onePoint.JsonToComplexPt(".=BAAAAACAAAAA;"), 1);
    EXPECT_EQ(onePoint.GetType(), VECTOR_TYPE_POINT);
    EXPECT_EQ(Parts(onePoint), Parts(point));
}

TEST(GeometryTextTest, WriterRefusesWhatItCannotWrite) {
    CVString out = CVString("kept");
    CComplexPt twoPoints(P(1, 1));
    twoPoints.AddPartPt(0, P(2, 2));
    // Refusals use distinct negative codes: -2 for a point type holding two points, -5 for an
    // unset type, -3 for an area with no parts and -1 for a null output. Each refusal leaves the
    // output string unchanged.
    EXPECT_EQ(twoPoints.ComplexPtToJson(&out), -2);
    CComplexPt none;
    EXPECT_EQ(none.ComplexPtToJson(&out), -5);
    none.SetType(VECTOR_TYPE_AREA);
    EXPECT_EQ(none.ComplexPtToJson(&out), -3);
    EXPECT_EQ(Narrow(out), "kept");
    EXPECT_EQ(twoPoints.ComplexPtToJson(nullptr), -1);
}

TEST(GeometryTextTest, ExtremeCoordinatesRoundTripInAllTypes) {
    const int values[] = {-1, 0, 1, INT_MAX, INT_MIN, 0x7FFFFF, -0x800000, 123456789};
    // The loop runs over the enum values as integers from line through area.
    for (int type = VECTOR_TYPE_LINE; type <= VECTOR_TYPE_AREA; ++type) {
        CComplexPt g;
        g.SetType(static_cast<EVECTORTYPE>(type));
        CVArray<_VPoint> part;
        // Every x is paired with every y, giving 64 points in the first part.
        for (int x : values)
            for (int y : values) part.Add(P(x, y));
        g.AddPart(&part);
        CVArray<_VPoint> second = Line({P(INT_MIN, INT_MAX), P(INT_MAX, INT_MIN)});
        g.AddPart(&second);
        CVArray<_VPoint> empty;
        // An empty third part must also survive the round trip.
        g.AddPart(&empty);
        tagMBR r;
        r.xmin = INT_MIN;
        r.ymin = -1;
        r.xmax = INT_MAX;
        r.ymax = 0;
        g.SetMBR(r);
        CVString text;
        ASSERT_GT(g.ComplexPtToJson(&text), 0);
        CComplexPt back;
        ASSERT_EQ(back.JsonToComplexPt(&text), 1) << Narrow(text);
        EXPECT_EQ(back.GetType(), type);
        ExpectMBR(back.GetMBR(), INT_MIN, -1, INT_MAX, 0);
        EXPECT_EQ(Parts(back), Parts(g));
    }
    for (int v : values) {
        // ~v pairs each value with its bitwise complement, for example 0 with -1 and INT_MAX with
        // INT_MIN.
        CComplexPt point(P(v, ~v));
        CVString text;
        ASSERT_EQ(point.ComplexPtToJson(&text), 15);
        CComplexPt back;
        ASSERT_EQ(back.JsonToComplexPt(&text), 1);
        EXPECT_EQ(Parts(back), Parts(point));
    }
}

TEST(GeometryTextTest, MalformedTextIsRefused) {
    const char* refused[] = {
        "",
        ".=BAAAAACAAA",                                        // short point
        ".=BAAAAACAAAA!;",                                     // bad character
        ".=kBAAAAFDAAAA;|.=pBAAAAIDAAAA;",                     // two pieces
        ".=kBAAAAFDAAAA;|.=pBAAAAIDAAAA;|-=kBAAAAIDAAAA;|",    // four pieces
        ".=kBAAAAFDAAA;|.=pBAAAAIDAAA;|-=kBAAAAIDAAAA;",       // corners not 16 long
        ".=kBAAAAFDAAAA;|.=pBAAAAIDAAAA;|x=kBAAAAIDAAAA;",     // unknown type
        ".=kBAAAAFDAAAA;|.=pBAAAAIDAAAA;|-=kBAAAAIDAAAAFAAA",  // delta cut short
        ".=kBAAAAFDAAAA;|.=pBAAAAIDAAAA;|-=kBAAAAIDAA",        // absolute cut short
        ".=kBAAAAFDAAAA;|.=pBAAAAIDAAAA;|-",                   // nothing after the type
        ".=kB#AAAFDAAAA;|.=pBAAAAIDAAAA;|-=kBAAAAIDAAAA;",     // bad corner
    };
    // Every refused text returns 0, and so do both overloads given a null pointer.
    for (const char* text : refused) {
        CComplexPt g;
        EXPECT_EQ(g.JsonToComplexPt(text), 0) << text;
    }
    CComplexPt g;
    EXPECT_EQ(g.JsonToComplexPt(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(g.JsonToComplexPt(static_cast<const CVString*>(nullptr)), 0);

    // Parts closed before a fault stay; points after the last ";" are dropped.
    CComplexPt partial;
    // The last point is cut short, so the read faults and returns 0. The point already closed by
    // its ";" still stays as a part.
    EXPECT_EQ(partial.JsonToComplexPt(".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|*=BAAAAABAAAAA;=CAAAAACAA"), 0);
    EXPECT_EQ(Parts(partial), (std::vector<std::vector<std::pair<int, int>>>{{{1, 1}}}));
    CComplexPt tail;
    // The same text with that point complete but no closing ";" returns 1 and drops the point.
    EXPECT_EQ(tail.JsonToComplexPt(".=AAAAAAAAAAAA;|.=AAAAAAAAAAAA;|*=BAAAAABAAAAA;=CAAAAACAAAAA"), 1);
    EXPECT_EQ(Parts(tail), (std::vector<std::vector<std::pair<int, int>>>{{{1, 1}}}));
}

}  // namespace
