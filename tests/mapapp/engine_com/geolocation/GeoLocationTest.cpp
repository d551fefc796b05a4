// The geolocation core on a test clock (judging fixes, bridging GPS gaps by
// reckoning, route projection, giving up) and the geolocation thread posting
// its results to an engine's in-message queue.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "GeolocationTestSupport.h"
#include "GuideRoutes.h"
#include "MatchFixtures.h"
#include "NaviRouteBuilder.h"
#include "geolocation/GeoLocation.h"
#include "geolocation/GeoLocationControl.h"
#include "map_match/MapMatch.h"
#include "navi_control/NaviEngineControl.h"
#include "util/GeoMath.h"
#include "util/NaviFunc.h"

namespace {

using navi::_Match_Result_t;
using navi::_NE_GPS_Pos_t;
using navi::_NE_GPS_Result_t;
using navi::_NE_Pos_t;
using navi::CGeoLocation;
using navi::CGLConfig;
using vitest::NaviRouteBuilder;

using ClockScope = vitest::EngineClock;
unsigned int& g_now = vitest::EngineClock::Value();

const double kLon = 116.0;
const double kLat = 39.0;
const double kLinkLength = 500.0;

// The point metres north of the route's start.
_NE_Pos_t North(double metres) {
    return metres <= 0 ? _NE_Pos_t{kLon, kLat} : NaviRouteBuilder::StraightLink(kLon, kLat, metres, 2).points[1];
}

// Metres north of the start, measured as the engine measures.
double Along(const _NE_Pos_t& p) { return navi::CGeoMath::Geo_EarthDistance(_NE_Pos_t{kLon, kLat}, p); }

// Four 500 m links running north in one step; tunnel names a link index
// built as a tunnel (-1 none).
void BuildRoute(navi::CRoute& route, int tunnel = -1) {
    NaviRouteBuilder builder;
    builder.Step();
    for (int i = 0; i < 4; ++i) {
        vitest::LinkSpec link = NaviRouteBuilder::StraightLink(kLon, North(i * kLinkLength).y, kLinkLength, 2);
        if (i == tunnel) link.type = 0x8000;
        builder.Link(link);
    }
    ASSERT_TRUE(builder.BuildInto(route));
}

_NE_GPS_Pos_t FixAt(double metres, float speed = 15) {
    _NE_GPS_Pos_t fix;
    std::memset(&fix, 0, sizeof(fix));
    fix.stPos = North(metres);
    fix.fSpeed = speed;
    fix.fAngle = 0;
    fix.nDRType = 2;
    return fix;
}

// On route at metres along, matched at tick from a receiver fix.
_Match_Result_t MatchAt(double metres, unsigned int tick, float speed = 15) {
    _Match_Result_t m;
    std::memset(&m, 0, sizeof(m));
    m.nMatchState = 3;
    m.unTickCount = tick;
    navi::_Match_Pos_t& p = m.stMatchPos;
    p.unTickCount = tick;
    p.stFixPos = North(metres);
    p.stProjPos = p.stFixPos;
    p.fFixSpeed = speed;
    p.fMatchSpeed = speed;
    p.nFixKind = 2;
    const int link = static_cast<int>(metres / kLinkLength);
    p.stShapeID = {0, 0, link, 0, 0};
    p.dShapeStartOffset = 0;
    p.dOffsetOnShape = metres - link * kLinkLength;
    return m;
}

using vitest::GravityOnly;

// A core in GPS mode on the route, with a first fix at 100 m, matched there.
struct Drive {
    explicit Drive(int tunnel = -1) : clock(100000) {
        BuildRoute(route, tunnel);
        core.Init(&config);
        core.SetRouteDemoParam(&route, 20);
    }
    // One second of samples heading north, then a fetch.
    int Second(_NE_GPS_Result_t& out) {
        for (int i = 0; i < 10; ++i) {
            g_now += 100;
            core.TriggerSensorInfo(GravityOnly(0, g_now));
        }
        return core.FetchLocationResult(out);
    }
    ClockScope clock;
    navi::CRoute route;
    CGLConfig config;
    CGeoLocation core;
};

TEST(GeoLocationCore, SilentGpsIsReckonedThenProjectedThenGivenUp) {
    Drive d;
    _NE_GPS_Result_t r;
    d.core.TriggerGPSPosChange(FixAt(100));
    ASSERT_EQ(1, d.core.FetchLocationResult(r));
    EXPECT_EQ(1, r.bFixed);
    EXPECT_EQ(4u, r.unChangeKind & 4u);
    d.core.SetRouteMatchResult(MatchAt(100, g_now));

    for (int s = 1; s <= 23; ++s) {
        SCOPED_TRACE(s);
        const int result = d.Second(r);
        if (s <= 2) {
            // The fix is still fresh: the same fix again, nothing new.
            EXPECT_EQ(1, result);
            EXPECT_EQ(0u, r.unChangeKind);
            EXPECT_EQ(2, r.stFix.nDRType);
        } else if (s <= 11) {
            // Lost (2500 ms old) and within 10 s of the last valid fetch (at
            // second 2): reckoned along the heading, snapped onto the route.
            EXPECT_EQ(1, result);
            EXPECT_EQ(1, r.bFixed);
            EXPECT_EQ(1, r.bLose);
            EXPECT_EQ(3, r.stFix.nDRType);
            EXPECT_EQ(s == 3 ? 5u : 4u, r.unChangeKind);
            EXPECT_NEAR(kLon, r.stFix.stPos.x, 1e-7);
            EXPECT_NEAR(100 + 15.0 * s, Along(r.stFix.stPos), 3.0);
            EXPECT_NEAR(0.0, r.stFix.fAngle, 1e-3);
        } else if (s <= 21) {
            // Up to 20 s: the match projected at its speed, on the route.
            EXPECT_EQ(0, result);
            EXPECT_EQ(1, r.bFixed);
            EXPECT_EQ(4, r.stFix.nDRType);
            EXPECT_NEAR(100 + 15.0 * s, Along(r.stFix.stPos), 1.0);
            EXPECT_EQ(15.0f, r.stFix.fSpeed);
        } else {
            EXPECT_EQ(0, result);
            EXPECT_EQ(0, r.bFixed);
            EXPECT_EQ(1, r.bLose);
            EXPECT_EQ(2, r.stFix.nDRType);
            EXPECT_EQ(s == 22 ? 1u : 0u, r.unChangeKind);
        }
    }
    // GPS returns.
    d.core.TriggerGPSPosChange(FixAt(460));
    EXPECT_EQ(1, d.core.FetchLocationResult(r));
    EXPECT_EQ(1, r.bFixed);
    EXPECT_EQ(0, r.bLose);
    EXPECT_EQ(5u, r.unChangeKind);
}

TEST(GeoLocationCore, JunctionAheadAndTunnelDecideHowAGapIsBridged) {
    {
        SCOPED_TRACE("junction 20 m ahead: unfixed from the loss until GPS returns");
        Drive d;
        _NE_GPS_Result_t r;
        d.core.TriggerGPSPosChange(FixAt(100));
        d.core.FetchLocationResult(r);
        _Match_Result_t match = MatchAt(100, g_now);
        match.stMatchPos.bExistNearstCross = 1;
        match.stMatchPos.bNearstCrossForward = 1;
        match.stMatchPos.dMinDistToCross = 20;
        d.core.SetRouteMatchResult(match);
        EXPECT_EQ(0, d.core.IsFarFromCross());
        for (int s = 1; s <= 6; ++s) {
            EXPECT_EQ(s <= 2 ? 1 : 0, d.Second(r)) << s;
            EXPECT_EQ(s <= 2 ? 1 : 0, r.bFixed) << s;
            EXPECT_EQ(2, r.stFix.nDRType) << s;
        }
        d.core.TriggerGPSPosChange(FixAt(130));
        EXPECT_EQ(1, d.core.FetchLocationResult(r));
        EXPECT_EQ(1, r.bFixed);
        // A junction behind, or 31 m ahead, lets the core guess again.
        match.stMatchPos.dMinDistToCross = 31;
        d.core.SetRouteMatchResult(match);
        EXPECT_EQ(1, d.core.IsFarFromCross());
        match.stMatchPos.dMinDistToCross = 20;
        match.stMatchPos.bNearstCrossForward = 0;
        d.core.SetRouteMatchResult(match);
        EXPECT_EQ(1, d.core.IsFarFromCross());
    }
    {
        SCOPED_TRACE("in a tunnel: projected at once, even from a fresh fix");
        Drive d(1);
        _NE_GPS_Result_t r;
        d.core.SetRouteMatchResult(MatchAt(600, g_now));
        d.core.TriggerGPSPosChange(FixAt(600));
        d.core.FetchLocationResult(r);
        EXPECT_EQ(1, r.bFixed);
        EXPECT_EQ(1, r.bLose);
        EXPECT_EQ(4, r.stFix.nDRType);
        // Within 500 ms of the match: the matched position itself.
        EXPECT_NEAR(Along(North(600)), Along(r.stFix.stPos), 1e-6);
        d.core.TriggerGPSPosChange(FixAt(615));
        d.Second(r);
        EXPECT_EQ(4, r.stFix.nDRType);
        EXPECT_NEAR(615, Along(r.stFix.stPos), 1.0);
    }
}

TEST(GeoLocationCore, ProjectionWalksTheRouteAtLeastThreeMetresASecond) {
    ClockScope clock(50000);
    navi::CRoute route;
    BuildRoute(route);
    CGLConfig config;
    CGeoLocation core;
    core.Init(&config);
    _NE_GPS_Pos_t fix;
    std::memset(&fix, 0, sizeof(fix));
    EXPECT_EQ(0, core.GPSCalc(MatchAt(100, 48000).stMatchPos, fix));  // no route
    EXPECT_EQ(0.0, fix.stPos.x);
    core.SetRouteDemoParam(&route, 20);

    const struct {
        double from;
        float speed;
        unsigned int elapsed;
        int result;
        double along;
        float fixSpeed;
    } kCases[] = {
        {100, 1, 2000, 1, 106, 1},       // 3 m/s, not 1
        {100, 15, 2000, 1, 130, 15},     // into the same link
        {450, 15, 10000, 1, 600, 15},    // into the next link
        {1900, 15, 20000, 1, 2000, 15},  // stops at the route's last point
        {100, 15, 200, 0, 100, 15},      // within 500 ms: the match itself
        {0, 0.5f, 1000, 1, 5, 0.5f},     // never less than 5 m
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.from + c.elapsed);
        std::memset(&fix, 0, sizeof(fix));
        const _Match_Result_t match = MatchAt(c.from, 50000 - c.elapsed, c.speed);
        EXPECT_EQ(c.result, core.GPSCalc(match.stMatchPos, fix));
        EXPECT_NEAR(Along(North(c.along)), Along(fix.stPos), 1.0);
        EXPECT_NEAR(kLon, fix.stPos.x, 1e-9);
        EXPECT_EQ(4, fix.nDRType);
        EXPECT_EQ(c.fixSpeed, fix.fSpeed);
        EXPECT_EQ(50000u, fix.unTickCount);
        EXPECT_NEAR(0.0, fix.fAngle, 1e-6);
    }
    // One link of walking allowed: 600 m from 450 m cannot be reached.
    config.m_nProjLinkLimit = 1;
    std::memset(&fix, 0, sizeof(fix));
    EXPECT_EQ(0, core.GPSCalc(MatchAt(450, 40000).stMatchPos, fix));
}

TEST(GeoLocationCore, ImplausibleFixesAreDroppedWithALogLine) {
    ClockScope clock(100000);
    CGLConfig config;
    CGeoLocation core;
    core.Init(&config);
    _NE_GPS_Pos_t fix = FixAt(0);
    fix.stPos.x = 0.05;
    core.TriggerGPSPosChange(fix);
    vi_log_capture_start();
    _NE_GPS_Result_t r;
    EXPECT_EQ(2, core.FetchLocationResult(r));
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    bool logged = false;
    for (const ViLogLine& l : lines)
        logged = logged || l.text.find("CGeoLocation::FetchLocationResult Invalid GPSResult!!") != std::string::npos;
    EXPECT_TRUE(logged);
    _NE_GPS_Pos_t vehicle;
    EXPECT_EQ(0, core.GetVehiclePos(vehicle));  // the last result was not replaced

    // An unknown mode gives a zeroed result (0); the demos their own.
    core.SetLocateMode(7);
    EXPECT_EQ(0, core.FetchLocationResult(r));
    EXPECT_EQ(0, r.nSource);
}

// ---------------------------------------------------------------------------
// The thread

class GeoLocationThread : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(1, engine.InitMessageQueue()); }
    void TearDown() override { control.Stop(); }

    // Location results posted within ms.
    std::vector<_NE_GPS_Result_t> Posted(int ms, size_t atLeast = 1) {
        std::vector<_NE_GPS_Result_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            navi::_Navi_Message_t m;
            while (engine.PopMessage(m)) {
                EXPECT_EQ(7u, m.unType);
                _NE_GPS_Result_t r;
                std::memcpy(&r, m.aucPayload, sizeof(r));
                out.push_back(r);
            }
            if (out.size() >= atLeast) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return out;
    }

    navi::CNaviEngineControl engine;
    CGLConfig config;
    navi::CGeoLocationControl control;
};

TEST_F(GeoLocationThread, FixesArePostedOnceAndRefusedWhileDisabled) {
    control.Init(&engine, &config, 1);
    ASSERT_EQ(1, control.Start());
    EXPECT_EQ(1, control.IsIdle());  // fetching is off until the first fix
    control.SetLocateMode(1);
    EXPECT_EQ(1, control.TriggerGPSPosChange(FixAt(100)));
    std::vector<_NE_GPS_Result_t> got = Posted(2000);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(1, got[0].bFixed);
    EXPECT_EQ(1, got[0].nSource);
    EXPECT_DOUBLE_EQ(North(100).y, got[0].stFix.stPos.y);
    // The same fix again: not posted.
    control.TriggerGPSPosChange(FixAt(100));
    EXPECT_TRUE(Posted(150, 1).empty());
    // A moved one is.
    control.TriggerGPSPosChange(FixAt(110));
    EXPECT_EQ(1u, Posted(2000).size());
    _NE_GPS_Pos_t vehicle;
    EXPECT_EQ(1, control.GetVehiclePos(vehicle));
    EXPECT_DOUBLE_EQ(North(110).y, vehicle.stPos.y);
    // Fixed: the vehicle cannot be placed by hand.
    EXPECT_EQ(0, control.IsCanSetVehiclePos());
    EXPECT_EQ(1, control.SetVehiclePos(North(300)));
    EXPECT_TRUE(Posted(100, 1).empty());

    navi::CGeoLocationControl disabled;
    disabled.Init(&engine, &config, 0);
    navi::_NE_GPS_Star_t star = {};
    EXPECT_EQ(2, disabled.TriggerGPSPosChange(FixAt(100)));
    EXPECT_EQ(2, disabled.TriggerGPSStarChange(star));
}

TEST_F(GeoLocationThread, PeriodsFollowTheModeAndUnfixedVehiclesCanBePlaced) {
    control.Init(&engine, &config, 1);
    EXPECT_EQ(-1, control.GetWaitPeriod());
    const struct {
        int mode;
        int period;
    } kCases[] = {{2, 50}, {1, 1000}, {4, 700}, {9, 700}, {3, 1000}, {2, 50}};
    config.m_nManualDemoPeriod = 700;
    for (const auto& c : kCases) {
        control.SetLocateMode(c.mode);
        EXPECT_EQ(c.period, control.GetWaitPeriod()) << c.mode;
        int mode = 0;
        control.GetLocateMode(mode);
        EXPECT_EQ(c.mode, mode);
    }
    // Nothing posted yet, so nothing fixed: the vehicle is placed and posted.
    EXPECT_EQ(1, control.IsCanSetVehiclePos());
    EXPECT_EQ(1, control.SetVehiclePos(North(300)));
    std::vector<_NE_GPS_Result_t> got = Posted(500);
    ASSERT_EQ(1u, got.size());
    EXPECT_DOUBLE_EQ(North(300).y, got[0].stFix.stPos.y);
}

TEST_F(GeoLocationThread, RouteDemoEndParksTheThread) {
    navi::CRoute route;
    NaviRouteBuilder builder;
    builder.Step().Link(NaviRouteBuilder::StraightLink(kLon, kLat, 20, 2));
    ASSERT_TRUE(builder.BuildInto(route));
    control.Init(&engine, &config, 1);
    control.SetRouteDemoParam(&route, 100);
    ASSERT_EQ(1, control.Start());
    control.SetLocateMode(2);
    control.StartGeoLocation();
    // 5 m a fetch: 20 m are driven in four, the end reported by the fourth.
    std::vector<_NE_GPS_Result_t> got = Posted(3000, 4);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(2, got.back().nSource);
    EXPECT_NEAR(20, Along(got.back().stFix.stPos), 0.5);
    for (int i = 0; i < 300 && control.IsIdle() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(1, control.IsIdle());
    EXPECT_TRUE(Posted(150, 1).empty());
}

}  // namespace

// ---------------------------------------------------------------------------
// A drive with the matcher in the loop, as the engine runs it: every new
// fixed result is matched and the match handed back.

namespace drive {

// East for 1500 m, a 500 m tunnel step, then 1000 m more; 100 m links.
vitest::RouteAnswerSpec TunnelRoute() {
    vitest::RouteAnswerSpec spec;
    vitest::GuideStepWriter w;
    spec.wps.push_back(w.Current());
    vitest::LegAnswerSpec leg;
    leg.steps.push_back(w.Step("A", 0, std::vector<double>(15, 100), 0));
    vitest::StepAnswerSpec tunnel = w.Step("C", 0, std::vector<double>(5, 100), 0);
    tunnel.attr = 0x8000;
    leg.steps.push_back(tunnel);
    leg.steps.push_back(w.Step("C", 0, std::vector<double>(10, 100), 0));
    spec.legs.push_back(leg);
    spec.wps.push_back(w.Current());
    return spec;
}

struct Second {
    int dr = 0;    // DR type of a new fixed result, 0 when nothing new
    double x = 0;  // its longitude
};

}  // namespace drive

TEST(GeoLocationDrive, GapsAreReckonedInTheOpenAndProjectedInTheTunnel) {
    ClockScope clock(100000);
    const vitest::RouteAnswerSpec spec = drive::TunnelRoute();
    navi::CRoute route;
    ASSERT_TRUE(vitest::ParseRoute(spec, route));
    const std::vector<vitest::ShapePoint> path = vitest::RoutePolyline(spec);
    navi::CMMConfig mmConfig;
    navi::CMapMatch matcher;
    matcher.Init(&mmConfig);
    matcher.SetRoute(&route);
    CGLConfig config;
    CGeoLocation core;
    core.Init(&config);
    core.SetRouteDemoParam(&route, 20);

    // 12 m/s from 50 m; no fixes for 8 s from 600 m (open road, no junction
    // near) nor between 1500 m and 2000 m (the tunnel).
    std::vector<drive::Second> seconds;
    for (int s = 0; s < 200; ++s) {
        const double at = 50 + 12.0 * s;
        if (at > 2600) break;
        const bool silent = (at >= 600 && at < 600 + 8 * 12) || (at >= 1500 && at < 2000);
        if (!silent) {
            vitest::FixOptions o;
            o.startMetres = at;
            o.count = 1;
            o.leftMetres = 0;
            const _NE_GPS_Result_t fix = vitest::FixesAlong(path, o)[0];
            core.TriggerGPSPosChange(fix.stFix);
        }
        for (int i = 0; i < 10; ++i) {
            g_now += 100;
            core.TriggerSensorInfo(GravityOnly(90, g_now));
        }
        _NE_GPS_Result_t r;
        core.FetchLocationResult(r);
        drive::Second one;
        if ((r.unChangeKind & 4u) != 0 && r.bFixed != 0) {
            one.dr = r.stFix.nDRType;
            one.x = r.stFix.stPos.x;
            _Match_Result_t match;
            matcher.FetchMatchResult(r, match);
            core.SetRouteMatchResult(match);
        }
        seconds.push_back(one);
    }
    // The open gap: seconds 46 to 53 silent. A fix is a second old at its
    // own fetch; at the first silent one it is 2 s old (nothing new), from
    // the next on lost (3 s): reckoning along the road.
    const int gap = static_cast<int>((600 - 50) / 12.0 + 1);
    EXPECT_EQ(2, seconds[gap - 1].dr);
    EXPECT_EQ(0, seconds[gap].dr);
    for (int s = gap + 1; s < gap + 8; ++s) {
        EXPECT_EQ(3, seconds[s].dr) << s;
        EXPECT_GT(seconds[s].x, seconds[s - 1].x) << s;
    }
    EXPECT_EQ(2, seconds[gap + 8].dr);  // GPS back
    // The tunnel: route projection, moving east along C.
    const int tunnel = static_cast<int>((1500 - 50) / 12.0 + 1);
    int projected = 0;
    double lastX = 0;
    for (int s = tunnel; s < tunnel + 40; ++s) {
        if (seconds[s].dr == 0) continue;
        EXPECT_NE(3, seconds[s].dr) << s;
        if (seconds[s].dr == 4) {
            ++projected;
            EXPECT_GT(seconds[s].x, lastX) << s;
        }
        lastX = seconds[s].x;
    }
    EXPECT_GE(projected, 30);
}
