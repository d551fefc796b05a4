// Map matching on generated routes: the per-fix pipeline along a route, the
// candidate matcher's rules, the weights, the off-route and arrival judges,
// around-road matching with its diagnostic dump, and the road network
// handler's answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "MatchFixtures.h"
#include "map_match/MMConfig.h"
#include "map_match/MapMatch.h"
#include "util/GeoMath.h"
#include "util/NaviFunc.h"

namespace {

using navi::_Match_Result_t;
using navi::_NE_GPS_Result_t;
using navi::CMapMatch;
using navi::CMMConfig;
using navi::CRoute;
using vitest::FixOptions;
using vitest::MatchRouteOptions;
using vitest::ShapePoint;

unsigned int g_now = 1000;
unsigned int FakeClock() { return g_now; }

// Route, configuration and matcher, with the engine clock under the test's
// control.
class MapMatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        V_SetTickCountSource(FakeClock);
    }
    void TearDown() override { V_SetTickCountSource(nullptr); }

    void Plan(const MatchRouteOptions& options) {
        spec = vitest::EastRoute(options);
        ASSERT_TRUE(vitest::ParseRoute(spec, route));
        polyline = vitest::RoutePolyline(spec);
        mm.Init(&cfg);
        mm.SetRoute(&route);
    }
    _Match_Result_t Match(const _NE_GPS_Result_t& fix) {
        _Match_Result_t out;
        std::memset(&out, 0x5A, sizeof(out));
        EXPECT_EQ(1, mm.FetchMatchResult(fix, out));
        return out;
    }
    _NE_GPS_Result_t FixAt(double metres, double left = 5, float speed = 12) {
        FixOptions o;
        o.speed = speed;
        o.leftMetres = left;
        o.startMetres = metres;
        o.count = 1;
        o.firstTick = g_now;
        return vitest::FixesAlong(polyline, o)[0];
    }

    vitest::RouteAnswerSpec spec;
    std::vector<ShapePoint> polyline;
    CRoute route;
    CMMConfig cfg;
    CMapMatch mm;
};

bool Same(const _Match_Result_t& a, const _Match_Result_t& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

TEST_F(MapMatchTest, MatchesAlongTheRoute) {
    MatchRouteOptions o;  // 3 steps of 3 links of 80 m; junctions every 240 m
    o.roadName = std::string(40, 'N');
    Plan(o);
    FixOptions f;
    f.startMetres = 10;
    f.count = 55;
    uint32_t lastAdd = 0;
    for (const _NE_GPS_Result_t& fix : vitest::FixesAlong(polyline, f)) {
        _Match_Result_t r = Match(fix);
        double along = f.startMetres + (fix.stFix.unTickCount - f.firstTick) / 1000.0 * f.speed;
        SCOPED_TRACE(along);
        ASSERT_EQ(3, r.nMatchState);
        EXPECT_GE(r.stMatchPos.unAddDist, lastAdd);
        lastAdd = r.stMatchPos.unAddDist;
        EXPECT_NEAR(along, r.stMatchPos.unAddDist, 3.0);
        EXPECT_NEAR(39.9, r.stMatchPos.stProjPos.y, 2e-6);
        EXPECT_NEAR(fix.stFix.stPos.x, r.stMatchPos.stProjPos.x, 2e-6);
        EXPECT_NEAR(4.5, r.stMatchPos.fMinDist, 0.6);
        EXPECT_EQ(fix.stFix.unTickCount, r.unTickCount);
        EXPECT_EQ(std::u16string(31, u'N'), std::u16string(reinterpret_cast<const char16_t*>(r.stMatchPos.szRoadName)));
        // The nearest junction, ahead or behind (the route start counts as
        // the distance behind when no junction lies there). Link lengths are
        // earth distances while the way into a link is summed in sphere
        // distances, which differ by some 5 % here.
        double ahead = 240 - std::fmod(along, 240.0);
        double behind = std::fmod(along, 240.0);
        EXPECT_EQ(1, r.stMatchPos.bExistNearstCross);
        EXPECT_EQ(ahead < behind ? 1 : 0, r.stMatchPos.bNearstCrossForward);
        EXPECT_NEAR(std::min(ahead, behind), r.stMatchPos.dMinDistToCross, 5.0);
        if (ahead < behind) {
            EXPECT_EQ(2, r.stMatchPos.stNearstCrossLinkID.nLinkIdx);
            EXPECT_EQ(static_cast<int>(along / 240), r.stMatchPos.stNearstCrossLinkID.nStepIdx);
        }
        g_now += 1000;
    }
    ASSERT_EQ(10, mm.GetHistoryCount());
    _Match_Result_t current = mm.GetCurrentResult();
    EXPECT_EQ(1, mm.SetRoute(&route));
    EXPECT_EQ(10, mm.GetHistoryCount());
    EXPECT_TRUE(Same(current, mm.GetCurrentResult()));
    mm.Init(&cfg);
    EXPECT_EQ(0, mm.GetHistoryCount());
    _Match_Result_t zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_TRUE(Same(zero, mm.GetCurrentResult()));
}

TEST_F(MapMatchTest, StandingFarAndBackwardFixesKeepThePreviousResult) {
    Plan(MatchRouteOptions());
    // Standing still with an empty history: matched all the same.
    _Match_Result_t first = Match(FixAt(100, 5, 0.5f));
    EXPECT_EQ(3, first.nMatchState);
    EXPECT_EQ(1, mm.GetHistoryCount());
    // Standing with a history: the previous result as it was.
    g_now += 1000;
    EXPECT_TRUE(Same(first, Match(FixAt(130, 5, 0.5f))));
    EXPECT_EQ(1, mm.GetHistoryCount());
    // No link within 0.004 degrees: the previous result, nothing pushed.
    _NE_GPS_Result_t far = FixAt(100);
    far.stFix.stPos.y += 0.0045;
    EXPECT_TRUE(Same(first, Match(far)));
    EXPECT_EQ(1, mm.GetHistoryCount());
    // Within the third radius it is matched (off the route, far count 1).
    far.stFix.stPos.y -= 0.001;
    EXPECT_EQ(2, Match(far).stMatchPos.stShapeID.nStepIdx == 0 ? 2 : 0);
    EXPECT_EQ(2, mm.GetHistoryCount());
    // A backward match is pushed, and the caller gets the current result.
    _Match_Result_t ahead = Match(FixAt(150));
    ASSERT_EQ(1, ahead.stMatchPos.stShapeID.nLinkIdx);
    _Match_Result_t back = Match(FixAt(60));
    EXPECT_TRUE(Same(ahead, back));
    EXPECT_EQ(4, mm.GetHistoryCount());
    _Match_Result_t newest;
    mm.GetLastHistoryMatchResult(newest);
    EXPECT_EQ(0, newest.stMatchPos.stShapeID.nLinkIdx);
}

TEST_F(MapMatchTest, HistoryKeepsTheLastTen) {
    char ver[8];
    EXPECT_EQ(0, mm.GetMMConfigVer(ver, sizeof(ver)));  // no configuration yet
    mm.Init(&cfg);
    EXPECT_EQ(1, mm.GetMMConfigVer(ver, sizeof(ver)));
    EXPECT_STREQ("1.0", ver);
    _Match_Result_t r;
    mm.GetLastHistoryMatchResult(r);
    _Match_Result_t zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_TRUE(Same(zero, r));
    for (uint32_t i = 1; i <= 11; ++i) {
        std::memset(&r, 0, sizeof(r));
        r.unTickCount = i;
        mm.PushHistoryMatchResult(r);
    }
    ASSERT_EQ(10, mm.GetHistoryCount());
    EXPECT_EQ(2u, mm.GetHistory()[0].unTickCount);
    mm.GetLastHistoryMatchResult(r);
    EXPECT_EQ(11u, r.unTickCount);
}

TEST_F(MapMatchTest, CandidateMatcherRules) {
    Plan(MatchRouteOptions());
    navi::CSimpleRouteMatch& m = mm.SimpleRouteMatch();
    navi::_Match_Pos_t pos;

    // Equal weights (a speed at the table's top gives factors 0, so every
    // candidate weighs 0): the first link the route returns wins, although
    // the fix lies on the second.
    std::memset(&pos, 0, sizeof(pos));
    ASSERT_EQ(1, m.FetchMatchResult(FixAt(100, 5, 2000.0f), pos));
    EXPECT_EQ(0.0, pos.dWeight);
    EXPECT_EQ(0, pos.stShapeID.nLinkIdx);

    // A position from the route: distance 0 and the fix's own offsets.
    m.SetRoute(&route);
    _NE_GPS_Result_t derived = FixAt(100);
    derived.stFix.nDRType = 4;
    derived.stFix.dShapeStartOffset = 17.25;
    derived.stFix.dOffsetOnShape = 3.5;
    ASSERT_EQ(1, m.FetchMatchResult(derived, pos));
    EXPECT_EQ(0.0f, pos.fMinDist);
    EXPECT_EQ(17.25, pos.dShapeStartOffset);
    EXPECT_EQ(3.5, pos.dOffsetOnShape);
    EXPECT_EQ(4, pos.nFixKind);

    // Along one segment the offset never moves back; it is whole metres.
    m.SetRoute(&route);
    ASSERT_EQ(1, m.FetchMatchResult(FixAt(95), pos));
    double offset = pos.dOffsetOnShape;
    EXPECT_EQ(std::trunc(offset), offset);
    EXPECT_NEAR(14, offset, 2.0);  // 15 m of the segment in sphere distance
    ASSERT_EQ(1, m.FetchMatchResult(FixAt(90), pos));
    EXPECT_EQ(offset, pos.dOffsetOnShape);
    ASSERT_EQ(1, m.FetchMatchResult(FixAt(98), pos));
    EXPECT_GT(pos.dOffsetOnShape, offset);

    // No candidate: 2 and the position untouched.
    navi::_Match_Pos_t before = pos;
    _NE_GPS_Result_t far = FixAt(100);
    far.stFix.stPos.x += 0.1;
    EXPECT_EQ(2, m.FetchMatchResult(far, pos));
    EXPECT_EQ(0, std::memcmp(&before, &pos, sizeof(pos)));
}

TEST_F(MapMatchTest, WeightsFollowTheSpeedRows) {
    Plan(MatchRouteOptions());
    navi::CSimpleRouteMatch& m = mm.SimpleRouteMatch();
    navi::_Match_Pos_t pos;
    struct Case {
        float speed;
        double disFac;
    } cases[] = {{12, 3}, {3, 6}, {0.9f, 4}};
    for (const Case& c : cases) {
        m.SetRoute(&route);
        ASSERT_EQ(1, m.FetchMatchResult(FixAt(100, 5, c.speed), pos));
        EXPECT_NEAR(c.disFac * pos.fMinDist / 50.0, pos.dWeight, 1e-5) << c.speed;
    }

    // At 12 m/s a fix heading north after moving north, 10 units off an
    // eastward link: 4 + 3 * 10 / 50 + 3.
    m.SetRoute(&route);
    ShapePoint on = vitest::PointAlong(polyline, 100);
    _NE_GPS_Result_t before = vitest::MakeFix(vitest::Offset(on, 0, -30), 12, 0, g_now);
    _NE_GPS_Result_t fix = vitest::MakeFix(ShapePoint{on.x, on.y + 0.0001}, 12, 0, g_now + 1000);
    ASSERT_EQ(1, m.FetchMatchResult(before, pos));
    ASSERT_EQ(1, m.FetchMatchResult(fix, pos));
    EXPECT_NEAR(10.0, pos.fMinDist, 0.2);
    EXPECT_NEAR(90.0, pos.fGpsAngleDiff, 1e-3);
    EXPECT_NEAR(7.0 + 3.0 * pos.fMinDist / 50.0, pos.dWeight, 1e-3);
    EXPECT_NEAR(12 * std::cos(90.0 * 3.14159265358979 / 180.0), pos.fMatchSpeed, 1e-3);

    // A fix on a shape point, aligned with its link, weighs 0 (a fresh
    // matcher: no previous fix to draw a line from).
    navi::CSimpleRouteMatch fresh;
    fresh.Init(&cfg);
    fresh.SetRoute(&route);
    ShapePoint vertex = polyline[2];
    ASSERT_EQ(1, fresh.FetchMatchResult(vitest::MakeFix(vertex, 12, 90, g_now), pos));
    EXPECT_NEAR(0.0, pos.dWeight, 1e-9);
    EXPECT_NEAR(12.0, pos.fMatchSpeed, 1e-4);

    // A datum distance of 0 from the file leaves the distance term out
    // rather than make every weight infinite.
    cfg.m_dWeightDatumDist = 0;
    fresh.SetRoute(&route);
    ASSERT_EQ(1, fresh.FetchMatchResult(FixAt(100, 5, 12), pos));
    EXPECT_TRUE(std::isfinite(pos.dWeight));
    EXPECT_LT(pos.dWeight, 1.0);
}

TEST_F(MapMatchTest, WaitHoldsADoubtfulMatchAfterAStepStart) {
    // Links of 20 m, one per step: the last link is shorter than 30 m.
    MatchRouteOptions o;
    o.steps = 3;
    o.linksPerStep = 1;
    o.pointsPerLink = 2;
    Plan(o);
    _Match_Result_t last;
    std::memset(&last, 0, sizeof(last));
    last.stMatchPos.dWeight = 1.0;
    auto result = [](int step, double weight) {
        _Match_Result_t r;
        std::memset(&r, 0, sizeof(r));
        r.stMatchPos.stShapeID = {0, step, 0, 0, 0};
        r.stMatchPos.dShapeStartOffset = 5;
        r.stMatchPos.dOffsetOnShape = 4;
        r.stMatchPos.dWeight = weight;
        return r;
    };
    EXPECT_EQ(0, mm.IsWait(result(1, 9)));  // empty history
    mm.PushHistoryMatchResult(last);
    struct Case {
        int step;
        double weight;
        int wait;
    } cases[] = {
        {1, 3.0, 1},  // at the threshold, above the last weight, 9 m into the step
        {1, 2.9, 0},  // below the threshold
        {2, 9.0, 0},  // the route's last link, 20 m long
    };
    for (const Case& c : cases) EXPECT_EQ(c.wait, mm.IsWait(result(c.step, c.weight))) << c.step << " " << c.weight;
    last.stMatchPos.dWeight = 4.0;
    mm.PushHistoryMatchResult(last);
    EXPECT_EQ(0, mm.IsWait(result(1, 4.0)));  // not above the last weight
}

// ---------------------------------------------------------------------------
// Off-route judgement

_Match_Result_t Weighed(double weight, float minDist = 4, int level = 5, int bias = 0) {
    _Match_Result_t r;
    std::memset(&r, 0, sizeof(r));
    r.stMatchPos.dWeight = weight;
    r.stMatchPos.fMinDist = minDist;
    r.stMatchPos.nLinkLevel = level;
    r.stMatchPos.nGPSBias = bias;
    return r;
}

TEST_F(MapMatchTest, FarFixesDeclareOffRouteOnTheEleventh) {
    navi::CYawJudge judge;
    judge.SetConfig(&cfg);
    for (int i = 1; i <= 22; ++i) {
        _Match_Result_t r = Weighed(1.0, 150);
        judge.FetchYawResult(nullptr, 0, r);
        EXPECT_EQ(i == 11 || i == 22 ? 2 : 3, r.nMatchState) << i;
        if (i == 11) {
            EXPECT_EQ(g_now, r.unYawTickCount);
        }
    }
    // A near fix resets the count.
    for (int i = 1; i <= 10; ++i) {
        _Match_Result_t r = Weighed(1.0, 150);
        judge.FetchYawResult(nullptr, 0, r);
    }
    _Match_Result_t near = Weighed(1.0, 100);
    judge.FetchYawResult(nullptr, 0, near);
    _Match_Result_t again = Weighed(1.0, 150);
    judge.FetchYawResult(nullptr, 0, again);
    EXPECT_EQ(3, again.nMatchState);
}

TEST_F(MapMatchTest, WeightThresholdsNeedTheCurrentAndPastResults) {
    navi::CYawJudge judge;
    judge.SetConfig(&cfg);
    // Oldest first; the default list is 5.5, 5.0, 4.5, 4.0, 3.5 for the
    // newest five stored results.
    struct Case {
        const char* name;
        std::vector<double> history;
        double current;
        int state;
    } cases[] = {
        {"exactly five stored", {9, 9, 9, 9, 9}, 9, 3},
        {"six stored", {9, 9, 9, 9, 9, 9}, 9, 1},
        {"at the thresholds", {0, 3.5, 4.0, 4.5, 5.0, 5.5}, 5.5, 1},
        {"current below 5.5", {0, 3.5, 4.0, 4.5, 5.0, 5.5}, 5.49, 3},
        {"newest below 5.5", {0, 3.5, 4.0, 4.5, 5.0, 5.49}, 9, 3},
        {"second newest below 5.0", {0, 3.5, 4.0, 4.5, 4.99, 5.5}, 9, 3},
        {"fifth newest below 3.5", {9, 3.49, 4.0, 4.5, 5.0, 5.5}, 9, 3},
    };
    for (const Case& c : cases) {
        std::vector<_Match_Result_t> h;
        for (double w : c.history) h.push_back(Weighed(w));
        _Match_Result_t r = Weighed(c.current);
        judge.FetchYawResult(h.data(), static_cast<int>(h.size()), r);
        EXPECT_EQ(c.state, r.nMatchState) << c.name;
    }
}

TEST_F(MapMatchTest, ThresholdListChoice) {
    navi::CYawJudge judge;
    judge.SetConfig(&cfg);
    // Level 6 serves levels without an entry.
    auto* level6 = const_cast<_tamsu_vi::CVArray<navi::_Link_Yaw_Weight_Threshold_t>*>(cfg.GetYawThresholds(6));
    ASSERT_NE(nullptr, level6);
    (*level6)[0].thresholdsList[0] = 1.25;
    EXPECT_EQ(1.25, judge.GetYawWeightThreshold(Weighed(0, 0, 42))[0]);
    EXPECT_EQ(5.5, judge.GetYawWeightThreshold(Weighed(0, 0, 5))[0]);

    // Records by ascending bias: the first that covers the link's bias, the
    // last when none does.
    auto* level2 = const_cast<_tamsu_vi::CVArray<navi::_Link_Yaw_Weight_Threshold_t>*>(cfg.GetYawThresholds(2));
    level2->SetSize(3);
    const int bias[3] = {0, 5, 10};
    for (int i = 0; i < 3; ++i) {
        (*level2)[i].gpsBias = bias[i];
        (*level2)[i].thresholdsList.RemoveAll();
        (*level2)[i].thresholdsList.Add(100.0 + i);
    }
    struct Case {
        int bias;
        double first;
    } cases[] = {{0, 100}, {3, 101}, {5, 101}, {6, 102}, {11, 102}};
    for (const Case& c : cases) EXPECT_EQ(c.first, judge.GetYawWeightThreshold(Weighed(0, 0, 2, c.bias))[0]) << c.bias;

    // A list shorter than the past count is compared as far as it goes.
    cfg.m_nPastMatchPointCnt = 8;
    std::vector<_Match_Result_t> h(9, Weighed(200));
    _Match_Result_t r = Weighed(200, 4, 2, 0);
    judge.FetchYawResult(h.data(), static_cast<int>(h.size()), r);
    EXPECT_EQ(1, r.nMatchState);
}

TEST_F(MapMatchTest, RightAngleTurnIsOffRouteOnTheSixthFix) {
    Plan(MatchRouteOptions());
    // Along the route to the first junction (240 m), then north.
    std::vector<ShapePoint> path(polyline.begin(), polyline.begin() + 13);
    path.push_back(vitest::Offset(path.back(), 0, 500));
    FixOptions f;
    f.leftMetres = 0;
    f.count = 30;
    int afterTurn = 0;
    for (const _NE_GPS_Result_t& fix : vitest::FixesAlong(path, f)) {
        _Match_Result_t r = Match(fix);
        g_now += 1000;
        if (fix.stFix.stPos.y <= path[12].y + 1e-7) {
            EXPECT_EQ(3, r.nMatchState);
            continue;
        }
        ++afterTurn;
        if (afterTurn < 6) {
            EXPECT_NE(1, r.nMatchState) << afterTurn;
        } else {
            EXPECT_EQ(1, r.nMatchState) << afterTurn;
            break;
        }
    }
    EXPECT_EQ(6, afterTurn);
}

TEST_F(MapMatchTest, RepeatedDeclarationsNearbyAreSuppressed) {
    Plan(MatchRouteOptions());
    navi::CYawJudge& judge = mm.YawJudge();
    ShapePoint origin{116.3, 39.95};
    auto declared = [&](double northMetres, unsigned int at) {
        g_now = at;
        _Match_Result_t r = Weighed(9);
        ShapePoint p = vitest::Offset(origin, 0, northMetres);
        r.stMatchPos.stFixPos = {p.x, p.y};
        r.unYawTickCount = at;
        return judge.IsFrequentlyYaw(r);
    };
    EXPECT_EQ(0, declared(0, 10000));     // the first is recorded
    EXPECT_EQ(0, declared(60, 50000));    // 60 m, 40 s later: stands
    EXPECT_EQ(1, declared(100, 900000));  // 40 m from the last: suppressed
    EXPECT_EQ(1, declared(70, 60000));    // 10 m, 10 s: suppressed
    // Neither the route nor a new Init forgets the last declaration.
    mm.SetRoute(&route);
    mm.Init(&cfg);
    EXPECT_EQ(1, declared(80, 2000000));
    // Nor the far count: ten far fixes, Init, then the eleventh.
    for (int i = 0; i < 10; ++i) {
        _Match_Result_t r = Weighed(1, 150);
        judge.FetchYawResult(nullptr, 0, r);
    }
    mm.Init(&cfg);
    _Match_Result_t r = Weighed(1, 150);
    judge.FetchYawResult(nullptr, 0, r);
    EXPECT_EQ(2, r.nMatchState);
}

// ---------------------------------------------------------------------------
// Arrival

// A point west of end whose earth distance to it is metres or just above.
ShapePoint AtEarthDistance(ShapePoint end, double metres) {
    double lo = 0, hi = metres * 2;
    for (int i = 0; i < 60; ++i) {
        double mid = (lo + hi) / 2;
        ShapePoint p = vitest::Offset(end, -mid, 0);
        double d = navi::CGeoMath::Geo_EarthDistance(navi::_NE_Pos_t{p.x, p.y}, navi::_NE_Pos_t{end.x, end.y});
        (d < metres ? lo : hi) = mid;
    }
    return vitest::Offset(end, -hi, 0);
}

TEST_F(MapMatchTest, ArrivalZoneRadiusByRoadClass) {
    struct Case {
        int type;  // level + 1
        double radius;
    } cases[] = {{1, 500}, {2, 300}, {6, 100}};
    for (const Case& c : cases) {
        MatchRouteOptions o;
        o.type = c.type;
        o.steps = 2;
        o.linksPerStep = 4;
        o.pointsPerLink = 11;  // links of 200 m
        Plan(o);
        navi::CArriveJudge judge;
        judge.Init(&cfg);
        judge.SetRoute(&route);
        ShapePoint end = polyline.back();
        for (double d : {c.radius - 1, c.radius}) {
            _Match_Result_t r = Weighed(0);
            r.nMatchState = 3;
            r.stMatchPos.stShapeID = {0, 1, 0, 0, 0};
            ShapePoint p = AtEarthDistance(end, d);
            r.stMatchPos.stProjPos = {p.x, p.y};
            EXPECT_EQ(1, judge.FetchArriveResult(_NE_GPS_Result_t(), r));
            EXPECT_EQ(d < c.radius ? 1 : 0, r.nArriveState) << c.type << " at " << d;
            // Not on the last step: nothing changes.
            r.nArriveState = 0;
            r.stMatchPos.stShapeID = {0, 0, 3, 0, 0};
            EXPECT_EQ(1, judge.FetchArriveResult(_NE_GPS_Result_t(), r));
            EXPECT_EQ(0, r.nArriveState);
        }
    }
}

TEST_F(MapMatchTest, ArrivedAndOffRouteArrival) {
    MatchRouteOptions o;
    o.steps = 2;
    Plan(o);
    navi::CArriveJudge judge;
    ShapePoint end = polyline.back();
    _Match_Result_t r = Weighed(0);
    r.stMatchPos.stShapeID = {0, 1, 2, 0, 0};
    EXPECT_EQ(2, judge.FetchArriveResult(_NE_GPS_Result_t(), r));  // no route
    judge.Init(&cfg);
    judge.SetRoute(&route);
    r.stMatchPos.stShapeID = {0, 1, 7, 0, 0};
    r.nArriveState = 1;
    EXPECT_EQ(2, judge.FetchArriveResult(_NE_GPS_Result_t(), r));  // unknown link
    EXPECT_EQ(1, r.nArriveState);
    r.stMatchPos.stShapeID = {0, 1, 2, 0, 0};

    // In the zone: arrived only below 50 m (the earth distance moves in
    // single-precision steps, so the cases keep a margin).
    for (double d : {50.0, 47.0}) {
        r.nArriveState = 1;
        ShapePoint p = AtEarthDistance(end, d);
        r.stMatchPos.stProjPos = {p.x, p.y};
        judge.FetchArriveResult(_NE_GPS_Result_t(), r);
        EXPECT_EQ(d < 50 ? 2 : 1, r.nArriveState) << d;
    }

    // Off the route near a destination 30 m north of the end point: the
    // zone opens within 30 + 50 m of it; arrival still needs the projection.
    navi::_NE_RouteNode_t dest;
    std::memset(&dest, 0, sizeof(dest));
    ShapePoint d = vitest::Offset(end, 0, 30);
    dest.stPos = {d.x, d.y};
    route[0]->SetDestNode(dest);
    struct Case {
        double fixNorth;  // metres north of the destination
        double projFromEnd;
        int state;
    } cases[] = {{90, 10, 0}, {70, 200, 1}, {70, 10, 2}};
    for (const Case& c : cases) {
        _Match_Result_t off = Weighed(9);
        off.nMatchState = 1;
        off.stMatchPos.stShapeID = {0, 1, 2, 0, 0};
        ShapePoint fix = vitest::Offset(d, 0, c.fixNorth);
        off.stMatchPos.stFixPos = {fix.x, fix.y};
        ShapePoint proj = AtEarthDistance(end, c.projFromEnd);
        off.stMatchPos.stProjPos = {proj.x, proj.y};
        judge.FetchArriveResult(_NE_GPS_Result_t(), off);
        EXPECT_EQ(c.state, off.nArriveState) << c.fixNorth << " " << c.projFromEnd;
    }
}

TEST_F(MapMatchTest, ArrivedResultIsKept) {
    MatchRouteOptions o;
    o.steps = 2;
    Plan(o);
    FixOptions f;
    f.count = 50;
    int zone = -1, arrived = -1;
    _Match_Result_t kept;
    for (size_t i = 0; i < 50; ++i) {
        _Match_Result_t r = Match(vitest::FixesAlong(polyline, f)[i]);
        g_now += 1000;
        if (r.nArriveState == 1 && zone < 0) zone = static_cast<int>(i);
        if (r.nArriveState == 2) {
            if (arrived < 0) {
                arrived = static_cast<int>(i);
                kept = r;
            }
            EXPECT_TRUE(Same(kept, r)) << i;
        }
    }
    // 480 m of route at 12 m/s: the zone opens below 100 m, arrival below 50.
    EXPECT_EQ(32, zone);
    EXPECT_EQ(36, arrived);
}

// ---------------------------------------------------------------------------
// Around roads and the road network handler

std::string Lrn(const std::vector<ShapePoint>& points, int level) {
    return "{\"s\":\"" + vitest::EncodeShapeText('-', {points}) + "\",\"rl\":" + std::to_string(level) + "}";
}

class RoadNetworkTest : public MapMatchTest {
protected:
    void SetUp() override {
        MapMatchTest::SetUp();
        Plan(MatchRouteOptions());
        ASSERT_EQ(1, handler.Init(&cfg));
        handler.SetRoute(&route);
        junction0 = polyline[12];
        junction1 = polyline[24];
    }
    void Request(int count) {
        navi::CRNCross crosses[2];
        crosses[0].m_stLinkID = {0, 0, 2, 0};
        crosses[1].m_stLinkID = {0, 1, 2, 0};
        ASSERT_EQ(1, handler.SetRequestedCrosses(crosses, count));
    }
    int Answer(const std::string& text, size_t piece = 0) {
        _tamsu_vi::tag_MessageExtParam ext = {0, 201, 0};
        if (piece == 0) piece = text.size();
        for (size_t at = 0; at < text.size(); at += piece) {
            size_t n = std::min(piece, text.size() - at);
            if (handler.Update(nullptr, 1002, reinterpret_cast<unsigned long>(text.data() + at), n, ext) != 1)
                return -1;
        }
        return handler.Update(nullptr, 1003, 0, 0, ext);
    }
    std::string Nodes(const std::string& a, const std::string& b) {
        std::string nodes = "[" + a + (b.empty() ? "" : "," + b) + "]";
        return "{\"error\":0,\"version\":1,\"nodes\":" + nodes + "}";
    }
    std::vector<int> LevelsAround(int step) {
        _tamsu_vi::CVArray<navi::CFishbone> out;
        route.GetAroundRoad({0, step, 2, 3, 0}, 70, 50, out);
        std::vector<int> levels;
        for (int i = 0; i < out.GetSize(); ++i) levels.push_back(out[i].GetLevel());
        return levels;
    }
    std::string NodeOf(ShapePoint j, int level) {
        return "{\"lrns\":[" + Lrn({j, vitest::Offset(j, 0, 60)}, level) + "," +
               Lrn({j, vitest::Offset(j, 0, -60)}, level + 1) + "]}";
    }

    navi::CRoadNetworkHandler handler;
    ShapePoint junction0, junction1;
};

TEST_F(RoadNetworkTest, AnswerStoresEachJunctionsFishbones) {
    Request(2);
    EXPECT_EQ(1, Answer(Nodes(NodeOf(junction0, 7), NodeOf(junction1, 3)), 40));
    EXPECT_EQ((std::vector<int>{7, 8}), LevelsAround(0));
    EXPECT_EQ((std::vector<int>{3, 4}), LevelsAround(1));

    // Around-road matching: a fix on the northern fishbone of junction 0.
    navi::_Match_Pos_t from;
    std::memset(&from, 0, sizeof(from));
    from.stShapeID = {0, 0, 2, 3, 0};
    from.dShapeStartOffset = 70;
    navi::_Match_Pos_t out;
    std::memset(&out, 0, sizeof(out));
    _NE_GPS_Result_t fix = vitest::MakeFix(vitest::Offset(junction0, 2, 30), 8, 0, g_now);
    ASSERT_EQ(1, mm.SimpleRouteMatch().FetchAroundRoadMatchResult(fix, from, out));
    EXPECT_EQ(7, out.nLinkLevel);
    EXPECT_NEAR(junction0.x, out.stProjPos.x, 2e-6);
    EXPECT_NEAR(0.0, out.fMatchAngle, 0.5);
    // Nothing stored within 50 m along the route of the route start.
    from.stShapeID = {0, 0, 0, 0, 0};
    from.dShapeStartOffset = 0;
    EXPECT_EQ(2, mm.SimpleRouteMatch().FetchAroundRoadMatchResult(fix, from, out));
}

TEST_F(RoadNetworkTest, MalformedAnswersStoreNothingMore) {
    struct Case {
        const char* name;
        int requested;
        std::string text;
        std::vector<int> step0, step1;
    } cases[] = {
        {"one node fewer", 2, Nodes(NodeOf(junction0, 7), ""), {}, {}},
        {"an element without rl",
         2,
         Nodes(NodeOf(junction0, 7),
               "{\"lrns\":[{\"s\":\"" + vitest::EncodeShapeText('-', {{junction1, junction0}}) + "\"}]}"),
         {7, 8},
         {}},
        {"a shape of one point",
         2,
         Nodes(NodeOf(junction0, 7), "{\"lrns\":[" + Lrn({junction1}, 4) + "]}"),
         {7, 8},
         {}},
        {"not JSON", 1, "nodes: none", {}, {}},
        {"no version", 1, "{\"error\":0,\"nodes\":[" + NodeOf(junction0, 7) + "]}", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(vitest::ParseRoute(spec, route));
        Request(c.requested);
        EXPECT_EQ(0, Answer(c.text));
        EXPECT_EQ(c.step0, LevelsAround(0));
        EXPECT_EQ(c.step1, LevelsAround(1));
    }
}

TEST_F(RoadNetworkTest, FailuresForgetTheJunctionsAndTheBytes) {
    for (unsigned int event : {1004u, 1010u, 1011u}) {
        SCOPED_TRACE(event);
        Request(1);
        _tamsu_vi::tag_MessageExtParam ext = {0, 201, 0};
        const char partial[] = "{\"error\":0,";
        EXPECT_EQ(1, handler.Update(nullptr, 1002, reinterpret_cast<unsigned long>(partial), 11, ext));
        EXPECT_EQ(1, handler.Update(nullptr, event, 0, 0, ext));
        EXPECT_EQ(0, handler.GetRequestedCrossCount());
        // The next answer is read from a clean buffer.
        Request(1);
        EXPECT_EQ(1, Answer(Nodes(NodeOf(junction0, 5), "")));
    }
    _tamsu_vi::tag_MessageExtParam ext = {0, 201, 0};
    EXPECT_EQ(0, handler.Update(nullptr, 1008, 0, 0, ext));
}

TEST_F(RoadNetworkTest, AnswerFillingTheBufferExactly) {
    // 10240 bytes: the buffer grows rather than lose the terminator.
    Request(1);
    std::string text = Nodes(NodeOf(junction0, 6), "");
    text.append(10240 - text.size(), ' ');
    EXPECT_EQ(1, Answer(text));
    EXPECT_EQ((std::vector<int>{6, 7}), LevelsAround(0));
}

TEST_F(RoadNetworkTest, ParseSweep) {
    std::string text = Nodes(NodeOf(junction0, 7), NodeOf(junction1, 3));
    int result = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CRoadNetworkHandler";
    sweep.setup = [&] {
        ASSERT_TRUE(vitest::ParseRoute(spec, route));
        Request(2);
    };
    sweep.run = [&] {
        result = Answer(text);
        return result == 1;
    };
    sweep.verify = [&](bool injected) {
        if (!injected) {
            EXPECT_EQ((std::vector<int>{7, 8}), LevelsAround(0));
        }
    };
    vitest::SweepAllocationFailures(sweep);
}

TEST_F(MapMatchTest, DebugWeightWritesItsTwoFiles) {
    char tmpl[] = "/tmp/weightdebugXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    std::string dir = std::string(tmpl) + "/";
    navi::SetDebugWeightDir(_tamsu_vi::CVString(dir.c_str()));
    _tamsu_vi::CVArray<navi::_MM_MatchLink_Info_t> candidates;
    navi::_MM_MatchLink_Info_t c;
    std::memset(&c, 0, sizeof(c));
    c.stShapeID = {0, 1, 2, 3, 0};
    c.dWeight = 2.5;
    c.dGpsAngleDiff = 10;
    c.dGpsLineDiff = 20;
    c.dMinDist = 4;
    c.dMinDistToCross = 30;
    c.nLinkLevel = 5;
    c.stProjPos = {116.5, 39.5};
    candidates.Add(c);
    c.dWeight = 1.5;
    c.stProjPos = {116.25, 39.75};
    candidates.Add(c);
    _NE_GPS_Result_t fix = vitest::MakeFix({116.125, 39.875}, 12, 90, 0);
    navi::DebugWeight(candidates, fix);
    navi::DebugWeight(candidates, fix);
    auto read = [&](const char* name) {
        std::ifstream in(dir + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string block =
        "Point 116.125000 39.875000\n"
        "roadID=0_1_2_3, weight=2.500000, GpsAngleDiff=10.000000, GpsLineDiff=20.000000, MinDist=4.000000, "
        "disToCross=30.000000, linkLevel=5, speed=12.000000\n"
        "roadID=0_1_2_3, weight=1.500000, GpsAngleDiff=10.000000, GpsLineDiff=20.000000, MinDist=4.000000, "
        "disToCross=30.000000, linkLevel=5, speed=12.000000\n" +
        std::string(58, '-') + "\n";
    std::string weights = read("WeightDebug.txt");
    // The counter is process-wide: this test reads whatever it had reached.
    size_t q = weights.find('"', 1);
    ASSERT_NE(std::string::npos, q);
    int first = std::stoi(weights.substr(1, q - 1));
    EXPECT_EQ("\"" + std::to_string(first) + "\"\n" + block + "\"" + std::to_string(first + 1) + "\"\n" + block,
              weights);
    EXPECT_EQ("\"" + std::to_string(first) + "\"\nPoint 116.250000 39.750000\n\"" + std::to_string(first + 1) +
                  "\"\nPoint 116.250000 39.750000\n",
              read("ProjectPt.txt"));
    std::remove((dir + "WeightDebug.txt").c_str());
    std::remove((dir + "ProjectPt.txt").c_str());
    rmdir(dir.c_str());
}

}  // namespace
