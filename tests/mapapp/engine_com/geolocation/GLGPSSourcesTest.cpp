// The location sources: route demo distances, speed limits and the route's
// end; the manual demo's movement and heading; the paced track replay.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "GeolocationTestSupport.h"
#include "NaviRouteBuilder.h"
#include "geolocation/GLGPSSources.h"
#include "util/NaviFunc.h"
#include "vos/VString.h"

namespace {

using navi::_NE_GPS_Result_t;
using vitest::NaviRouteBuilder;

using ClockScope = vitest::EngineClock;
// Writing this reference moves the tick value that a ClockScope installs; the manual demo and the
// replay below measure their elapsed time from it.
unsigned int& g_now = vitest::EngineClock::Value();

// Each fetch moves the route demo on by a twentieth of its speed: 14 gives 0.7 per fetch, so three
// fetches reach 2.1, and 100 gives 5, so the 500 m route takes 100 fetches.
TEST(GLRouteDemoGPSTest, DrivesAlongTheRouteToItsEnd) {
    navi::CRoute route;
    auto a = NaviRouteBuilder::StraightLink(116.0, 39.0, 300, 3);
    auto b = NaviRouteBuilder::StraightLink(116.0, a.points.back().y, 200, 2);
    ASSERT_TRUE(NaviRouteBuilder().Step().Link(a).Link(b).BuildInto(route));
    navi::CGLConfig config;
    navi::CGLRouteDemoGPS demo;
    demo.Init(&config);

    _NE_GPS_Result_t out = {};
    out.nSource = 77;
    // The sentinel 77 in nSource shows that a fetch with no route, or with speed 0, still returns
    // 1 but leaves the result untouched.
    EXPECT_EQ(1, demo.FetchLocationResult(out));  // no route: nothing written
    EXPECT_EQ(77, out.nSource);
    demo.SetRouteDemoParam(&route, 0);
    EXPECT_EQ(1, demo.FetchLocationResult(out));  // speed 0
    EXPECT_EQ(77, out.nSource);

    demo.SetRouteDemoParam(&route, 14);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(1, demo.FetchLocationResult(out));
        EXPECT_NEAR(0.7 * i, demo.GetDrivenDistance(), 1e-9);
    }
    EXPECT_EQ(2, out.nSource);
    EXPECT_EQ(4u, out.unChangeKind);
    EXPECT_EQ(14.0f, out.stFix.fSpeed);
    EXPECT_NEAR(0.0, out.stFix.fAngle, 1e-6);  // north
    EXPECT_EQ(1.0, out.dConfidence);
    EXPECT_EQ(0, out.bFixed);
    EXPECT_GT(out.stFix.stPos.y, 39.0);

    // Speed limits.
    int atMin = -1, atMax = -1;
    // ChangeDemoSpeed adds a delta and clamps to 1..100: 14 + 200 stops at 100 and sets only
    // atMax, and 100 - 120 stops at 1 and sets only atMin.
    demo.ChangeDemoSpeed(200, &atMin, &atMax);
    EXPECT_EQ(100, demo.GetSpeed());
    EXPECT_EQ(1, atMax);
    EXPECT_EQ(0, atMin);
    demo.ChangeDemoSpeed(-120, &atMin, &atMax);
    EXPECT_EQ(1, demo.GetSpeed());
    EXPECT_EQ(1, atMin);
    EXPECT_EQ(0, atMax);

    // Past the end: the last point, bearing 0, result 4.
    demo.SetRouteDemoParam(&route, 100);
    int rc = 1;
    // At 5 m a fetch, 200 tries are more than the 100 the route needs; the loop stops on the first
    // result other than 1.
    for (int i = 0; i < 200 && rc == 1; ++i) rc = demo.FetchLocationResult(out);
    EXPECT_EQ(4, rc);
    EXPECT_EQ(b.points.back().y, out.stFix.stPos.y);
    EXPECT_EQ(0.0f, out.stFix.fAngle);
    navi::_Route_ShapeID_t shape;
    navi::_NE_Pos_t pos;
    double angle = 7;
    // A distance past the route's end gives 6 and the route's last link, index 1, flagged as last.
    EXPECT_EQ(6, demo.GetShapePosByAddDist(10000, shape, pos, angle));
    EXPECT_EQ(1, shape.nLinkIdx);
    EXPECT_EQ(1, shape.bIsLast);
}

TEST(GLManualDemoGPSTest, MovesBySpeedAndHeading) {
    ClockScope clock(1000000);
    navi::CGLManualDemoGPS demo;
    demo.Init(nullptr);
    demo.SetInitPos({116.0, 39.0});
    int atMin = 0, atMax = 0;
    demo.ChangeDemoSpeed(10, &atMin, &atMax);
    demo.ChangeDemoAngle(90);
    EXPECT_EQ(90, demo.GetHeading());
    g_now += 3000;
    _NE_GPS_Result_t out;
    ASSERT_EQ(1, demo.FetchLocationResult(out));
    const double kPi = 3.1415926;
    // 10 per second over 3000 ticks makes 30 m east, turned into degrees with pi as 3.1415926 and
    // a 6378000 m radius; heading 90 leaves the latitude unchanged.
    EXPECT_NEAR(116.0 + 30 * std::cos(39.0 * kPi / 180) * 180 / (kPi * 6378000), out.stFix.stPos.x, 1e-9);
    EXPECT_NEAR(39.0, out.stFix.stPos.y, 1e-9);
    EXPECT_EQ(4, out.nSource);
    EXPECT_EQ(1, out.bFixed);
    EXPECT_EQ(10.0f, out.stFix.fSpeed);
    EXPECT_EQ(90.0f, out.stFix.fAngle);

    // Headings stay in 0..359: 10 - 30 wraps to 340, and 350 + 20 wraps to 10.
    const struct { int from, delta, to; } kTurns[] = {{10, -30, 340}, {350, 20, 10}, {0, 90, 90}};
    for (const auto& t : kTurns) {
        // The first call brings the heading to from by the difference from the current one, so
        // each case starts from a known heading.
        demo.ChangeDemoAngle(t.from - demo.GetHeading());
        demo.ChangeDemoAngle(t.delta);
        EXPECT_EQ(t.to, demo.GetHeading()) << t.from << " " << t.delta;
    }
}

TEST(GLNemaDemoGPSTest, ReplaysOneRecordASecondWithReceiverDrType) {
    const std::string path = ::testing::TempDir() + "nema_demo.txt";
    // Three records whose recorded ticks are 1000 apart (7000, 8000, 9000); the middle one is a
    // kind-3 line.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "2,116.4,39.9,12,90,3,2026:12:11:4:5:6,4,7000,0\r\n"
                                                               "3,9,2026:12:11:4:5:7,8000\r\n"
                                                               "2,116.5,39.8,13,91,3,2026:12:11:4:5:8,4,9000,0\r\n";
    ClockScope clock(500000);
    navi::CGLNemaDemoGPS demo;
    demo.Init(nullptr);
    _tamsu_vi::CVString wide(path.c_str());
    ASSERT_EQ(1, demo.SetNemaDemoParam(wide.GetBuffer()));
    _NE_GPS_Result_t out;
    int delivered = 0;
    // Polling every 100 ticks, every record, the kind-3 one included, comes out with 1 at t = 0,
    // 1000 and 2000; every other poll gives 2.
    for (unsigned int t = 0; t <= 2500; t += 100) {
        g_now = 500000 + t;
        const int rc = demo.FetchLocationResult(out);
        if (rc == 1) {
            EXPECT_EQ(1000u * delivered, t);
            EXPECT_EQ(3, out.nSource);
            EXPECT_EQ(2, out.stFix.nDRType);
            EXPECT_EQ(1, out.bFixed);
            EXPECT_EQ(0u, out.stFix.unTickCount);
            ++delivered;
        } else {
            EXPECT_EQ(2, rc);
        }
    }
    EXPECT_EQ(3, delivered);
    EXPECT_FLOAT_EQ(13.0f, out.stFix.fSpeed);
    g_now += 5000;
    // Once the file is spent, a fetch gives 2 and the result still holds the last record (speed
    // 13).
    EXPECT_EQ(2, demo.FetchLocationResult(out));  // after the end: the last result
    EXPECT_FLOAT_EQ(13.0f, out.stFix.fSpeed);
    std::remove(path.c_str());
}

// Dates follow the engine clock: while a test clock runs, the wall clock's
// seconds at its start move on with its ticks (across the 32-bit wrap), and
// a fix stamped a day of ticks later carries the next day's date.
TEST(GLLocalTime, DatesFollowTheEngineClock) {
    const unsigned long wall = _tamsu_vi::V_GetTimeSecs();
    EXPECT_LE(V_GetTimeSecsEx() - wall, 2u);                // no test clock: the wall clock
    // 0xFFFFFC18 is 1000 ticks short of 2^32, so adding a day of ticks wraps the 32-bit value.
    const unsigned int kStarts[] = {100000u, 0xFFFFFC18u};  // 1 s before the wrap
    for (unsigned int start : kStarts) {
        ClockScope clock(start);
        const unsigned long base = V_GetTimeSecsEx();
        EXPECT_LE(base - wall, 2u) << start;
        navi::_NE_GPS_Pos_t before = {};
        navi::GL_StampLocalTime(before);
        // 86400000 + 1500 ticks make 86401.5 s, and the seconds count moves by the whole 86401,
        // across the wrap as well.
        g_now += 86400000u + 1500u;
        EXPECT_EQ(base + 86401u, V_GetTimeSecsEx()) << start;
        _tamsu_vi::tagVTime expected, got;
        _tamsu_vi::VTime_GetTimeByUTCSecs(base + 86401u, &expected);
        EXPECT_EQ(1, V_GetLocalTimeEx(&got));
        EXPECT_EQ(0, got.Compare(expected)) << start;
        navi::_NE_GPS_Pos_t after = {};
        navi::GL_StampLocalTime(after);
        EXPECT_EQ(expected.year, after.usYear);
        EXPECT_EQ(expected.month, after.ucMonth);
        EXPECT_EQ(expected.day, after.ucDay);
        EXPECT_NE(before.ucDay, after.ucDay) << start;
    }
}

}  // namespace
