// GPS validity (lost by age, tunnels of the route) and the forecast track
// ahead of a link position.
#include <gtest/gtest.h>

#include "GeolocationTestSupport.h"
#include "NaviRouteBuilder.h"
#include "geolocation/GLGPSInvalidJudge.h"
#include "util/NaviFunc.h"

namespace {

using navi::_Match_Result_t;
using navi::_NE_GPS_Pos_t;
using navi::_NE_Pos_t;
using navi::CGLGPSInvalidJudge;
using navi::CGLTrackForecast;
using vitest::NaviRouteBuilder;

using ClockScope = vitest::EngineClock;
unsigned int& g_now = vitest::EngineClock::Value();

TEST(GLGPSInvalidJudgeTest, FixIsLostAfterTwiceThePeriodAndQuarterSecond) {
    ClockScope clock(100000);
    navi::CGLConfig config;
    CGLGPSInvalidJudge judge;
    judge.Init(&config);
    const struct {
        unsigned int age;
        unsigned int tick;
        int lost;
    } kCases[] = {{0, 100000, 0}, {2499, 0, 0}, {2500, 0, 1}, {60000, 0, 1}, {0, 0, 0}, {0, 100500, 0}};
    for (const auto& c : kCases) {
        _NE_GPS_Pos_t fix = {};
        fix.unTickCount = c.tick != 0 || c.age == 0 ? c.tick : 100000 - c.age;
        EXPECT_EQ(c.lost, judge.IsLose(fix)) << c.age << " " << c.tick;
        _Match_Result_t match = {};
        int type = 0, drift = 0, tunnel = 0;
        EXPECT_EQ(c.lost, judge.InvalidTypeJudge(fix, match, &type, &drift, &tunnel));
        if (c.lost) {
            EXPECT_EQ(CGLGPSInvalidJudge::kLost, type);
        }
        EXPECT_EQ(0, tunnel);
    }
    // A longer GPS period waits longer.
    config.m_nGPSPeriod = 2000;
    _NE_GPS_Pos_t fix = {};
    fix.unTickCount = 100000 - 4499;
    EXPECT_EQ(0, judge.IsLose(fix));
    fix.unTickCount = 100000 - 4500;
    EXPECT_EQ(1, judge.IsLose(fix));
}

// Links running north one after the other from (116, 39).
struct Chain {
    NaviRouteBuilder builder;
    double y = 39.0;
    Chain& Link(double length, int points = 2, uint32_t type = 0) {
        auto link = NaviRouteBuilder::StraightLink(116.0, y, length, points);
        link.type = type;
        y = link.points.back().y;
        builder.Link(link);
        return *this;
    }
};

_NE_Pos_t North(double metres) {
    return metres <= 0 ? _NE_Pos_t{116.0, 39.0} : NaviRouteBuilder::StraightLink(116.0, 39.0, metres, 2).points[1];
}

TEST(GLGPSInvalidJudgeTest, TunnelTakesEachSideAtItsPlaceInItsLink) {
    // Three 500 m links; the middle one a tunnel.
    Chain chain;
    chain.builder.Step();
    chain.Link(500).Link(500, 2, 0x8000).Link(500);
    navi::CRoute route;
    ASSERT_TRUE(chain.builder.BuildInto(route));
    CGLGPSInvalidJudge judge;
    judge.SetRoute(&route);
    const struct {
        int link;             // the match's link
        double offsetInLink;  // the match's place in it
        double fixAt;         // the fix, metres from the route start
        int inTunnel;
    } kCases[] = {
        {0, 490, 600, 1},   // before the tunnel, fix inside it
        {0, 300, 600, 0},   // the match 200 m before the tunnel
        {1, 100, 600, 1},   // both inside
        {2, 10, 1010, 1},   // 10 m past the tunnel's end: its place in link 2, not 1010
        {2, 200, 1200, 0},  // well past it
    };
    for (const auto& c : kCases) {
        _Match_Result_t match = {};
        match.nMatchState = 3;
        match.stMatchPos.stShapeID = {0, 0, c.link, 0, 0};
        match.stMatchPos.dShapeStartOffset = 0;
        match.stMatchPos.dOffsetOnShape = c.offsetInLink;
        match.stMatchPos.unAddDist = static_cast<uint32_t>(500 * c.link + c.offsetInLink);
        _NE_GPS_Pos_t fix = {};
        fix.stPos = North(c.fixAt);
        EXPECT_EQ(c.inTunnel, judge.IsInTunnel(fix, match)) << c.link << " " << c.offsetInLink;
        int type = 0, tunnel = 0;
        EXPECT_EQ(c.inTunnel, judge.InvalidTypeJudge(fix, match, &type, nullptr, &tunnel));
        EXPECT_EQ(c.inTunnel, tunnel);
        // Off the route there is no tunnel.
        match.nMatchState = 2;
        EXPECT_EQ(0, judge.IsInTunnel(fix, match));
    }
}

TEST(GLGPSTrackForecastTest, StartPointRestOfLinkAndWholeLinksOfTheStep) {
    const struct {
        const char* what;
        std::vector<double> stepOne;  // link lengths; the first has 3 points
        size_t points;
        double lastY;  // metres north of the last point
    } kCases[] = {
        {"up to 2000 m", {300, 800, 800, 800, 800}, 1 + 2 + 3 * 2, 2700},
        {"to the step's end", {300, 500, 500}, 1 + 2 + 2 * 2, 1300},
    };
    for (const auto& c : kCases) {
        Chain chain;
        chain.builder.Step();
        for (size_t i = 0; i < c.stepOne.size(); ++i) chain.Link(c.stepOne[i], i == 0 ? 3 : 2);
        chain.builder.Step();
        chain.Link(500);
        navi::CRoute route;
        ASSERT_TRUE(chain.builder.BuildInto(route));
        CGLTrackForecast forecast;
        _tamsu_vi::CVArray<_NE_Pos_t> out;
        EXPECT_EQ(2, forecast.GetForecastTrack(3000, out)) << c.what;  // no route
        forecast.SetRoute(&route);
        forecast.SetStartPos({0, 0, 0, 0}, 100);
        ASSERT_EQ(1, forecast.GetForecastTrack(3000, out)) << c.what;
        ASSERT_EQ(c.points, static_cast<size_t>(out.GetSize())) << c.what;
        // Measured by the engine's earth distance: within half a metre.
        EXPECT_NEAR(North(100).y, out[0].y, 5e-6) << c.what;
        EXPECT_EQ(116.0, out[0].x) << c.what;
        EXPECT_NEAR(North(150).y, out[1].y, 1e-7) << c.what;
        EXPECT_NEAR(North(300).y, out[2].y, 1e-7) << c.what;
        EXPECT_NEAR(North(c.lastY).y, out[out.GetSize() - 1].y, 1e-6) << c.what;
    }
}

}  // namespace
