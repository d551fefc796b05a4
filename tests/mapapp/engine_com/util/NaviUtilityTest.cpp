// The engine's utilities: encoded coordinate strings, the splitter, text
// conversion, turn codes, road predicates, the tunnel look-around and the
// file writer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "NaviRouteBuilder.h"
#include "ShapeText.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "vos/VAllocFault.h"
#include "util/NaviUtility.h"

namespace {

using _tamsu_vi::_VDPoint;
using _tamsu_vi::CVArray;
using navi::CNaviAString;
using navi::CNaviUtility;

// Copies the array into a vector so the points can be compared in order.
std::vector<_VDPoint> Points(const CVArray<_VDPoint>& a) {
    std::vector<_VDPoint> out;
    for (int i = 0; i < a.GetSize(); ++i) out.push_back(a[i]);
    return out;
}

TEST(ParserShapePointsTest, DecodesKnownSegment) {
    CVArray<_VDPoint> points;
    // The parser returns 1 on success, and this text yields exactly one point.
    ASSERT_EQ(1, CNaviUtility::ParserShapePoints("-_p~iF~ps|U;", points));
    ASSERT_EQ(1, points.GetSize());
    EXPECT_DOUBLE_EQ(38.5, points[0].x);
    EXPECT_DOUBLE_EQ(-120.2, points[0].y);
}

TEST(ParserShapePointsTest, RoundTripsEncodedPolylinesAndPoints) {
    // Two polylines of 3 and 2 points come back as 5 points flattened in order. Both '-' and '*'
    // prefixes must round-trip within 1e-9, including tiny negatives and values near ±180 and ±90.
    std::vector<std::vector<vitest::ShapePoint>> polylines = {
        {{116.39716, 39.90875}, {116.39801, 39.90902}, {116.39512, 39.90001}},
        {{-0.00001, 0.0}, {179.99999, -89.99999}},
    };
    for (char prefix : {'-', '*'}) {
        CVArray<_VDPoint> points;
        ASSERT_EQ(1, CNaviUtility::ParserShapePoints(vitest::EncodeShapeText(prefix, polylines).c_str(), points));
        std::vector<_VDPoint> got = Points(points);
        ASSERT_EQ(5u, got.size());
        size_t k = 0;
        for (const auto& segment : polylines) {
            for (const auto& p : segment) {
                EXPECT_NEAR(p.x, got[k].x, 1e-9);
                EXPECT_NEAR(p.y, got[k].y, 1e-9);
                ++k;
            }
        }
    }
    CVArray<_VDPoint> points;
    // With the '.' prefix, two single-point polylines yield two points.
    std::string dots = vitest::EncodeShapeText('.', {{{116.1, 39.2}}, {{116.3, 39.4}}});
    ASSERT_EQ(1, CNaviUtility::ParserShapePoints(dots.c_str(), points));
    ASSERT_EQ(2, points.GetSize());
    EXPECT_NEAR(116.3, points[1].x, 1e-9);
    EXPECT_NEAR(39.4, points[1].y, 1e-9);
}

TEST(ParserShapePointsTest, MalformedTextsTable) {
    // A '.' text holding two points in one segment is refused with 2 and an empty array. The text
    // with a bad second segment keeps the first segment's point.
    std::string fourInDot = vitest::EncodeShapeText('.', {{{1, 2}, {3, 4}}});
    std::string goodThenOdd = vitest::EncodeShapeText('-', {{{1, 2}}}) + "_p~iF;";
    struct Case {
        const char* text;
        int result;
        int points;  // -1: the array as it was
    } cases[] = {
        {nullptr, 3, -1},
        {"", 3, -1},
        {"-_p~iF~ps|U", 3, -1},   // no final ';'
        {"x_p~iF~ps|U;", 3, -1},  // unknown prefix
        {fourInDot.c_str(), 2, 0},
        {goodThenOdd.c_str(), 2, 1},  // the first segment's point stays
        {"-_p~iF~ps|U!;", 1, 1},      // a bad character keeps what came before it
        {"-_p~iF~ps|;", 2, 0},        // an unfinished value drops, one integer left
        {"-;", 1, 0},
    };
    for (const Case& c : cases) {
        CVArray<_VDPoint> points;
        // The sentinel, with x 7, shows which results leave the caller's array alone: result 3
        // keeps it, while the other results clear it before decoding.
        _VDPoint sentinel;
        sentinel.x = 7;
        points.Add(sentinel);
        EXPECT_EQ(c.result, CNaviUtility::ParserShapePoints(c.text, points)) << (c.text ? c.text : "null");
        if (c.points < 0) {
            ASSERT_EQ(1, points.GetSize());
            EXPECT_EQ(7, points[0].x);
        } else {
            EXPECT_EQ(c.points, points.GetSize()) << c.text;
        }
    }
}

TEST(ParserShapePointsTest, BadCharacterKeepsDecodedIntegers) {
    CVArray<unsigned int> values;
    // Base64Decode returns 2 at the bad character but keeps the two integers decoded before it.
    EXPECT_EQ(2, CNaviUtility::Base64Decode(CNaviAString("_p~iF~ps|U!?"), values));
    ASSERT_EQ(2, values.GetSize());
    EXPECT_EQ(3850000, static_cast<int>(values[0]));
    EXPECT_EQ(-12020000, static_cast<int>(values[1]));
    // A run of continuation groups longer than 32 bits stays defined.
    values.RemoveAll();
    // Twelve continuation groups followed by an end group still produce one value and result 1.
    EXPECT_EQ(1, CNaviUtility::Base64Decode(CNaviAString("~~~~~~~~~~~~?"), values));
    EXPECT_EQ(1, values.GetSize());
}

TEST(ParserShapePointsTest, RunningOutOfMemoryIsAFailure) {
    std::string text = vitest::EncodeShapeText('*', {{{116.1, 39.1}, {116.2, 39.2}}, {{116.3, 39.3}}, {{1, 2}}});
    CVArray<_VDPoint> points;
    // The sweep helper calls setup, run and verify, and passes verify whether a failure was
    // injected. The full counts are checked only on a run without an injected failure.
    vitest::AllocFaultSweep sweep;
    sweep.name = "ParserShapePoints";
    sweep.setup = [&] { points.RemoveAll(); };
    sweep.run = [&] { return CNaviUtility::ParserShapePoints(text.c_str(), points) == 1; };
    sweep.verify = [&](bool injected) {
        if (!injected) {
            // 2 + 1 + 1 points from the three polylines.
            EXPECT_EQ(4, points.GetSize());
        }
    };
    vitest::SweepAllocationFailures(sweep);

    CVArray<CNaviAString> fields;
    sweep.name = "SplitString";
    sweep.setup = [&] { fields.RemoveAll(); };
    sweep.run = [&] { return CNaviUtility::SplitString("ab,,cd,e", fields, ',') == 1; };
    sweep.verify = [&](bool injected) {
        if (!injected) {
            // "ab,,cd,e" gives four fields: ab, null, cd, e.
            EXPECT_EQ(4, fields.GetSize());
        }
    };
    vitest::SweepAllocationFailures(sweep);
}

TEST(SplitStringTest, FieldsTable) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,,b", {"a", "null", "b"}},
        {"a,b,", {"a", "b"}},
        {",a", {"null", "a"}},
        {"", {}},
        {"abc", {"abc"}},
        {",", {"null"}},
    };
    // Each array starts with "stale", which must be gone. An empty field becomes "null", a
    // trailing separator adds nothing, and empty text gives no fields.
    for (const Case& c : cases) {
        CVArray<CNaviAString> out;
        out.Add(CNaviAString("stale"));
        EXPECT_EQ(1, CNaviUtility::SplitString(c.text, out, ','));
        std::vector<std::string> got;
        for (int i = 0; i < out.GetSize(); ++i) got.push_back(out[i].GetBuffer());
        EXPECT_EQ(c.fields, got) << c.text;
    }
}

TEST(NaviTextTest, Utf8ToCodePageZero) {
    unsigned int outLength = 0;
    // The three input bytes become two output bytes plus a terminator, and outLength counts all
    // three.
    char* text = CNaviUtility::UTF8ToASCII("\xE4\xBA\xAC", 3, outLength);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(3u, outLength);
    EXPECT_EQ(static_cast<char>(0xBE), text[0]);
    EXPECT_EQ(static_cast<char>(0xA9), text[1]);
    EXPECT_EQ('\0', text[2]);
    CNaviUtility::FreeUTF8String(text);
    // Null input or a zero length gives null.
    EXPECT_EQ(nullptr, CNaviUtility::UTF8ToASCII(nullptr, 3, outLength));
    EXPECT_EQ(nullptr, CNaviUtility::UTF8ToASCII("a", 0, outLength));
    // Making either the first or the second allocation fail gives null.
    for (unsigned int n = 1; n <= 2; ++n) {
        _tamsu_vi::VAllocFault::Arm(n);
        EXPECT_EQ(nullptr, CNaviUtility::UTF8ToASCII("abc", 3, outLength)) << n;
    }
    _tamsu_vi::VAllocFault::Disarm();
}

TEST(NaviTextTest, ChangeGuideCodeTable) {
    // Turn kinds 0, 15 and 16 expect -1, the value preset before each call. Kinds 1 to 8 map to
    // themselves, and the rest map as listed.
    const int expected[17] = {-1, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 17, 19, 18, 9, -1, -1};
    for (int turn = 0; turn <= 16; ++turn) {
        auto kind = static_cast<navi::_RP_Turn_Kind_Enum>(turn);
        auto maneuver = static_cast<navi::_NE_Maneuver_Kind_Enum>(-1);
        CNaviUtility::ChangeGuideCode(kind, maneuver);
        EXPECT_EQ(expected[turn], maneuver) << turn;
    }
}

TEST(NaviTextTest, RoadPredicatesTable) {
    // IsHighwayMain accepts first argument 0 but not 1, and IsHighwayMainEx accepts 1 but not 2.
    // The second argument's bits decide as the values show.
    EXPECT_FALSE(CNaviUtility::IsHighwayMain(0, 0x20));
    EXPECT_TRUE(CNaviUtility::IsHighwayMain(0, 0x24));
    EXPECT_TRUE(CNaviUtility::IsHighwayMain(0, 0x0));
    EXPECT_FALSE(CNaviUtility::IsHighwayMain(1, 0x0));
    EXPECT_TRUE(CNaviUtility::IsFastwayMain(1, 0x10));
    EXPECT_FALSE(CNaviUtility::IsFastwayMain(1, 0x08));
    EXPECT_TRUE(CNaviUtility::IsHighwayMainEx(1, 0x0));
    EXPECT_FALSE(CNaviUtility::IsHighwayMainEx(2, 0x0));
    struct Bit {
        bool (*test)(uint32_t);
        uint32_t on;
    } bits[] = {
        {CNaviUtility::IsRingLink, 0x1},
        {CNaviUtility::IsMainRoadSeparated, 0x4},
        {CNaviUtility::IsJCT, 0x8},
        {CNaviUtility::IsCrossLink, 0x10},
        {CNaviUtility::IsIC, 0x20},
        {CNaviUtility::IsSAPA, 0x40},
        {CNaviUtility::IsSAPA, 0x80},
        {CNaviUtility::IsRamp, 0x800},
        {CNaviUtility::IsMainSlaveChange, 0x800000},
    };
    // Each predicate is true for its bit and false for zero and for 0x2.
    for (const Bit& b : bits) {
        EXPECT_TRUE(b.test(b.on)) << b.on;
        EXPECT_FALSE(b.test(0)) << b.on;
        EXPECT_FALSE(b.test(b.on == 0x2 ? 0x4 : 0x2)) << b.on;
    }
}

TEST(NaviFileOutputTest, WritesCodePageZeroBytesIntoNewFile) {
    std::string path = std::string(::testing::TempDir()) + "navi_file_output.txt";
    // The older, longer content must not survive, so the output file is started afresh.
    std::ofstream(path) << "an older and longer content";
    _tamsu_vi::CVString cvPath(path.c_str());
    CNaviUtility::Navi_FileOutput(cvPath, VTEXT("京%d"), 5);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string("\xBE\xA9"
                          "5"),
              bytes);

    _tamsu_vi::CVFile file;
    // Writing through the opened file also replaces the old content, leaving only "ab|12".
    ASSERT_EQ(1, file.Open(cvPath, 0x3002));
    CNaviUtility::Navi_FileOutputEx(&file, VTEXT("%s|"), "ab");
    // An empty format adds nothing to the file.
    CNaviUtility::Navi_FileOutputEx(&file, VTEXT(""));
    CNaviUtility::Navi_FileOutputEx(&file, VTEXT("%d"), 12);
    file.Close();
    std::ifstream again(path, std::ios::binary);
    bytes.assign((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ("ab|12", bytes);
    std::remove(path.c_str());
}

// leg 0: step 0 A(100) T1(100, tunnel) B(100); step 1 C(100, tunnel) D(10)
// leg 1: step 0 E(100) T2(100, tunnel)
class IsInTunnelTest : public ::testing::Test {
protected:
    // The route follows the diagram above. Every link is straight from (116, 39) with the given
    // length, and a tunnel link carries type 0x8000.
    void SetUp() override {
        vitest::NaviRouteBuilder b;
        auto link = [](double length, bool tunnel) {
            vitest::LinkSpec l = vitest::NaviRouteBuilder::StraightLink(116.0, 39.0, length);
            if (tunnel) l.type = 0x8000;
            return l;
        };
        b.Leg().Step().Link(link(100, false)).Link(link(100, true)).Link(link(100, false));
        b.Step().Link(link(100, true)).Link(link(10, false));
        b.Leg().Step().Link(link(100, false)).Link(link(100, true));
        ASSERT_TRUE(b.BuildInto(route));
    }
    // The route is indexed by leg, then step, then link.
    navi::CRPLink* Link(int leg, int step, int link) { return (*(*route[leg])[step])[link]; }

    navi::CRoute route;
};

TEST_F(IsInTunnelTest, LooksThirtyMetresBehindAndAhead) {
    struct Case {
        int leg, step, link;
        unsigned offset;
        int expected;
    } cases[] = {
        {0, 0, 2, 20, 1},                    // T1 20 m behind
        {0, 0, 2, 40, 0},                    // T1 40 m behind, C 60 m ahead
        {0, 0, 0, 80, 1},                    // T1 20 m ahead
        {0, 0, 0, 10, 0},                    // near the route start: no previous link
        {0, 0, 2, 80, 1},                    // C, in the next step, 20 m ahead
        {1, 0, 0, 5, 1},                     // D then C, across the leg boundary, 15 m behind
        {1, 0, 0, 50, 0}, {0, 0, 1, 50, 1},  // a tunnel itself
        {1, 0, 0, 80, 1},                    // T2 20 m ahead
    };
    // The look-around spans 30 m each way from the offset on the link. On B, offset 20 reaches 20
    // m back into T1, giving 1. At offset 40 it reaches 40 m back and 60 m forward, both over 30,
    // giving 0.
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, CNaviUtility::IsInTunnel(&route, Link(c.leg, c.step, c.link), c.offset))
            << c.leg << "/" << c.step << "/" << c.link << " @" << c.offset;
    }
    // A null route or a null link gives 0.
    EXPECT_EQ(0, CNaviUtility::IsInTunnel(nullptr, Link(0, 0, 1), 0));
    EXPECT_EQ(0, CNaviUtility::IsInTunnel(&route, nullptr, 0));
}

}  // namespace
