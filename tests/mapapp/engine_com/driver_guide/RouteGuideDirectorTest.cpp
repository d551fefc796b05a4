// The guidance director behind the facade, driven along route R1 and small
// routes: which events come out where, the filters on updates, the status
// rules and the position checks of the two guide-point buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "NaviRouteBuilder.h"
#include "RGDriveSupport.h"
#include "driver_guide/routeguide/RGActionWriterControl.h"
#include "driver_guide/routeguide/RGSignActionWriter.h"

namespace {

using rgtest::GuideDrive;
using rgtest::SeenEvent;
using rgtest::U16;
using vitest::GuideAnswerSpec;
using vitest::GuideStepWriter;
using vitest::LegAnswerSpec;
using vitest::RouteAnswerSpec;
using vitest::StepAnswerSpec;

// A one-leg route of the steps, from (116.3, 39.9) to where they end.
RouteAnswerSpec OneLeg(GuideStepWriter& w, std::vector<StepAnswerSpec> steps, vitest::ShapePoint start) {
    // The waypoints are the start and the writer's position after the steps, so the steps must be
    // written with w before OneLeg is called.
    RouteAnswerSpec spec;
    spec.wps = {start, w.Current()};
    LegAnswerSpec leg;
    leg.steps = std::move(steps);
    spec.legs = {leg};
    return spec;
}

// R1 is loaded, started and driven from 0 to 3900; each case looks up the first event of a kind at
// or after a position and checks where it came, plus the picture, other text and road when those
// are given.
TEST(RouteGuideDirector, DriveAlongR1GivesEachEventOnTheFirstResultPastItsTrigger) {
    GuideDrive d;
    ASSERT_TRUE(d.Load(vitest::RouteR1()));
    d.Start();
    d.DriveTo(0, 3900);
    const std::u16string a = U16(vitest::kR1RoadA), b = U16(vitest::kR1RoadB), c = U16(vitest::kR1RoadC);
    struct Case {
        int kind;
        int from;  // the first event of the kind at or after from...
        int at;    // ...comes at this position
        std::u16string picture, other, road;
    } cases[] = {
        {2, 0, 0, u"", u"", a},
        {5, 0, 0, u"turn_right.png", b, u""},
        {50, 0, 0, u"", u"", u""},
        {2, 10, 900, u"", u"", b},
        {5, 10, 900, u"turn_left.png", c, u""},
        {7, 0, 910, u"", u"", u""},
        {41, 0, 1120, u"limitcamera.png", u"", u""},
        {43, 0, 1310, u"", u"", u""},
        {11, 0, 1510, u"", u"", u""},
        {8, 0, 1510, u"testcity&bg_t2", u"", u""},
        {10, 0, 1810, u"", u"", u""},
        {2, 910, 1800, u"", u"", c},
        {5, 910, 1800, u"turn_via_1.png", u"途径点", u""},
        {5, 1810, 2090, u"turn_dest.png", u"目的地", u""},
        {23, 0, 2270, u"tunnel.png", u"", u""},
        {25, 0, 2410, u"", u"", u""},
    };
    // An empty expected string leaves that field unchecked, so one table covers kinds that carry
    // different fields.
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " from " << k.from);
        const SeenEvent* e = d.First(k.kind, k.from);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(k.at, e->at);
        if (!k.picture.empty()) {
            EXPECT_EQ(k.picture, e->picture[0]);
        }
        if (!k.other.empty()) {
            EXPECT_EQ(k.other, e->other);
        }
        if (!k.road.empty()) {
            EXPECT_EQ(k.road, e->road);
        }
    }
    EXPECT_EQ(900, d.First(5)->value[0]);
    const SeenEvent* camera = d.First(41);
    EXPECT_EQ(1, camera->cameraType);
    EXPECT_EQ(60000u, camera->cameraSpeed);
    const SeenEvent* picture = d.First(8);
    EXPECT_EQ(u"testcity&ar_t2", picture->picture[1]);
    EXPECT_EQ(1, picture->mapKind);
    EXPECT_EQ(290, picture->value[2]);  // guide point 1800, length 0, vehicle 1510
    // Four lanes: the first carries code 1 and is recommended, the other three carry code 5, each
    // with an arrow.
    const navi::_NE_VehicleLineInfo_t& lanes = d.First(11)->lanes;
    ASSERT_EQ(4, lanes.nLaneCnt);
    EXPECT_EQ(1, lanes.astLanes[0].bCode1);
    EXPECT_EQ(1, lanes.astLanes[0].bCode1Recommended);
    EXPECT_EQ(0, lanes.astLanes[0].bCode5);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(1, lanes.astLanes[i].bCode5) << i;
        EXPECT_EQ(0, lanes.astLanes[i].bCode1) << i;
        EXPECT_EQ(0, lanes.astLanes[i].bNoArrow) << i;
    }
    // Hides carry only their kind; every sign is hidden once the route ends.
    EXPECT_EQ(u"", d.First(7)->picture[0]);
    EXPECT_NE(nullptr, d.First(52));
}

// For kinds 6, 9, 12 and 51 no two consecutive events carry the same distance, read from value[1]
// for most and from lanes.nRemainDist for kind 12.
TEST(RouteGuideDirector, UpdatesComeOnlyWhenTheRoundedDistanceChanges) {
    GuideDrive d;
    ASSERT_TRUE(d.Load(vitest::RouteR1()));
    d.Start();
    d.DriveTo(0, 3900);
    for (int kind : {6, 9, 12, 51}) {
        std::vector<const SeenEvent*> all = d.All(kind);
        ASSERT_FALSE(all.empty()) << kind;
        for (size_t i = 1; i < all.size(); ++i) {
            int before = kind == 12 ? all[i - 1]->lanes.nRemainDist : all[i - 1]->value[1];
            int now = kind == 12 ? all[i]->lanes.nRemainDist : all[i]->value[1];
            EXPECT_NE(before, now) << "kind " << kind << " at " << all[i]->at;
        }
    }
    // Roughly one update per rounded step, far fewer than results.
    EXPECT_LT(d.All(6).size(), 200u);

    // The lanes at 1800 m seen from 120 m and then 115 m: both round to 125.
    GuideDrive lanes;
    // Worked example: from 1680 the lanes at 1800 are 120 m away and from 1685 115 m; both round
    // to 125, so 1685 brings no new kind-12 event, while 1690 does.
    ASSERT_TRUE(lanes.Load(vitest::RouteR1()));
    lanes.Start();
    lanes.DriveTo(0, 1680, 20);
    ASSERT_NE(nullptr, lanes.First(12, 1680));
    EXPECT_EQ(125, lanes.First(12, 1680)->lanes.nRemainDist);
    lanes.At(1685);
    EXPECT_EQ(nullptr, lanes.First(12, 1685));
    lanes.At(1690);
    EXPECT_NE(nullptr, lanes.First(12, 1690));
}

TEST(RouteGuideDirector, JointAndOtherCameraIcons) {
    GuideStepWriter w;
    vitest::ShapePoint start = w.Current();
    StepAnswerSpec s = w.Step("甲路", 0, std::vector<double>(10, 100), 0);
    GuideAnswerSpec joint;
    joint.type = 4;
    joint.linkIdx = "5";
    joint.side = 1;
    GuideAnswerSpec camera;
    camera.type = 1;
    camera.linkIdx = "8";
    camera.subtype = 2;
    camera.point = s.links[8].points[0];
    s.guides = {joint, camera};
    GuideDrive d;
    ASSERT_TRUE(d.Load(OneLeg(w, {s}, start)));
    d.Start();
    d.DriveTo(0, 1000);
    const SeenEvent* j = d.First(20);
    ASSERT_NE(nullptr, j);
    EXPECT_EQ(u"joint_right.png", j->picture[0]);
    EXPECT_EQ(2, j->jointType);
    EXPECT_NE(nullptr, d.First(22));
    const SeenEvent* cam = d.First(44);
    ASSERT_NE(nullptr, cam);
    EXPECT_EQ(u"othercamera.png", cam->picture[0]);
    EXPECT_EQ(0, cam->cameraType);
    EXPECT_EQ(nullptr, d.First(41));
}

// The pairs fix the rounding at sample points: 7 stays 7, 47 gives 45 and 49 gives 50, 115 gives
// 125, 1249 gives 1000 and 1250 gives 1500, 12345 gives 12000, -1500 gives -1000 and -7 gives 0.
// AdjustTime drops the seconds past the last whole minute, so 3725 becomes 3720 and 59 becomes 0.
TEST(RouteGuideDirector, AdjustDistAndAdjustTime) {
    const int dist[][2] = {{0, 0},       {7, 7},         {47, 45},       {49, 50},     {95, 100},
                           {115, 125},   {199, 200},     {975, 1000},    {1249, 1000}, {1250, 1500},
                           {9749, 9500}, {12345, 12000}, {-1500, -1000}, {-7, 0}};
    for (const auto& c : dist) EXPECT_EQ(c[1], navi::CRouteGuideDirector::AdjustDist(c[0])) << c[0];
    const int time[][2] = {{3725, 3720}, {59, 0}, {90000, 90000}, {86399, 86340}};
    for (const auto& c : time) EXPECT_EQ(c[1], navi::CRouteGuideDirector::AdjustTime(c[0])) << c[0];
}

// Before SetNaviStatus the director accepts a match result, but UpdateJP answers 2 and no event is
// written; a null result gives 4 from the director and 2 from the CRouteGuide facade.
TEST(RouteGuideDirector, StatusRulesDecideWhenCyclesRun) {
    GuideDrive d;
    ASSERT_TRUE(d.Load(vitest::RouteR1()));
    navi::CRouteGuideDirector& dir = d.Director();
    // Before the first status change: nothing is bound, the cycle fails.
    navi::_Match_Result_t m = vitest::MatchAt(d.route, 100);
    EXPECT_EQ(1, dir.SetMapMatchResult(&m));
    EXPECT_EQ(2, dir.UpdateJP());
    d.Collect(100);
    EXPECT_TRUE(d.events.empty());
    EXPECT_EQ(4, dir.SetMapMatchResult(nullptr));
    EXPECT_EQ(2, d.guide.SetMapMatchResult(nullptr));

    // Off the route: no events until a state-3 result.
    d.Start();
    d.Collect(100);
    size_t started = d.events.size();
    EXPECT_GT(started, 0u);
    // A result with nMatchState 1 is accepted by the facade yet writes nothing, and
    // ManualPlaySound answers 1 without adding events, until the matched result at 300 brings
    // events again.
    navi::_Match_Result_t off = vitest::MatchAt(d.route, 200);
    off.nMatchState = 1;
    EXPECT_EQ(1, d.guide.SetMapMatchResult(&off));
    d.Collect(200);
    EXPECT_EQ(started, d.events.size());
    EXPECT_EQ(1, d.guide.ManualPlaySound());  // not matched: nothing
    d.Collect(200);
    EXPECT_EQ(started, d.events.size());
    d.At(300);
    EXPECT_GT(d.events.size(), started);

    // Sub-status 2 is stored and changes nothing else.
    int actions = dir.GetWriterControl().GetSignWriter()->GetActionCount();
    size_t seen = d.events.size();
    // Both the emitted events and the sign writer's action count are compared, and the status
    // reads back as 2 with sub-status 2.
    EXPECT_EQ(1,
              d.guide.SetNaviStatus(navi::NE_Guide_Status_RealGuide, static_cast<navi::_NE_Guide_SubStatus_Enum>(2)));
    d.Collect(300);
    EXPECT_EQ(seen, d.events.size());
    EXPECT_EQ(actions, dir.GetWriterControl().GetSignWriter()->GetActionCount());
    navi::_NE_Guide_Status_Enum status;
    navi::_NE_Guide_SubStatus_Enum sub;
    d.guide.GetNaviStatus(status, sub);
    EXPECT_EQ(2, status);
    EXPECT_EQ(2, sub);

    // Sub-status 5 suspends the cycles.
    d.guide.SetNaviStatus(navi::NE_Guide_Status_RealGuide, static_cast<navi::_NE_Guide_SubStatus_Enum>(5));
    seen = d.events.size();
    d.DriveTo(900, 950);
    EXPECT_EQ(seen, d.events.size());
    // Sub-status 4 lets cycles run again: the next result at 960 writes events.
    d.guide.SetNaviStatus(navi::NE_Guide_Status_RealGuide, static_cast<navi::_NE_Guide_SubStatus_Enum>(4));
    d.At(960);
    EXPECT_GT(d.events.size(), seen);
}

TEST(RouteGuideDirector, EventsComeOutInTheOrderBuilt) {
    GuideDrive d;
    ASSERT_TRUE(d.Load(vitest::RouteR1()));
    d.Start();
    d.At(0);
    // Speak, then the last view action, then the signs in the order made.
    std::vector<int> kinds;
    for (const SeenEvent& e : d.events) kinds.push_back(e.kind);
    EXPECT_EQ((std::vector<int>{1, 2, 5, 50}), kinds);
}

// Each allocation SetRouteResult makes is failed in turn on a fresh, initialised CRouteGuide;
// every failure must come back as answer 2, and more than two allocation points must be reached.
TEST(RouteGuideDirector, OutOfMemoryIsReportedAsFailureByTheFacade) {
    navi::CRGConfig config;
    navi::CRoute route;
    ASSERT_TRUE(vitest::ParseGuideRoute(vitest::RouteR1(), route));
    navi::CRouteGuide* guide = nullptr;
    int ret = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CRouteGuide::SetRouteResult";
    sweep.setup = [&] {
        guide = new navi::CRouteGuide;
        guide->Init(&config, navi::NE_Pixel_Format_Invalid, navi::NE_SoundMode_Invalid);
    };
    sweep.run = [&] {
        ret = guide->SetRouteResult(&route);
        return ret == 1;
    };
    sweep.verify = [&](bool injected) {
        if (injected) {
            EXPECT_EQ(2, ret);
        }
    };
    sweep.teardown = [&] {
        delete guide;
        guide = nullptr;
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 2u);
}

// Only a failed SetRouteResult ends a run early; the status and match answers are ignored, so
// allocations inside the cycles at 0 and 1510 are failed too, and each guide is deleted in
// teardown whatever state the failure left.
TEST(RouteGuideDirector, CyclesUnderFailingAllocationsNeitherCrashNorLeak) {
    navi::CRGConfig config;
    navi::CRoute route;
    ASSERT_TRUE(vitest::ParseGuideRoute(vitest::RouteR1(), route));
    navi::CRouteGuide* guide = nullptr;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CRouteGuide cycles";
    sweep.mayRecover = true;
    sweep.setup = [&] {
        guide = new navi::CRouteGuide;
        guide->Init(&config, navi::NE_Pixel_Format_Invalid, navi::NE_SoundMode_Invalid);
    };
    sweep.run = [&] {
        if (guide->SetRouteResult(&route) != 1) return false;
        guide->SetNaviStatus(navi::NE_Guide_Status_RealGuide, navi::NE_Guide_SubStatus_Start);
        for (int at : {0, 1510}) {
            navi::_Match_Result_t m = vitest::MatchAt(route, at);
            guide->SetMapMatchResult(&m);
        }
        return true;
    };
    sweep.teardown = [&] {
        delete guide;
        guide = nullptr;
    };
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 10u);
}

// Position checks of the two buffers, on one guide record each.
int CheckMain(const navi::_Route_GuideInfo_t& g) {
    // Builds a one-step route of a single straight link holding only g, then runs the main
    // buffer's position check on it under id {0, 0, 0, 1}.
    navi::CRoute route;
    vitest::NaviRouteBuilder b;
    b.Step(100).Link(vitest::NaviRouteBuilder::StraightLink(116.3, 39.9, 100)).AddGuide(g);
    EXPECT_TRUE(b.BuildInto(route));
    return navi::CRouteGuideDirector::GP_IsCorrectPos(&route, navi::_Route_GuideID_t{0, 0, 0, 1});
}
int CheckOther(const navi::_Route_GuideInfo_t& g) {
    // Same route as CheckMain, checked with the second buffer's position check instead.
    navi::CRoute route;
    vitest::NaviRouteBuilder b;
    b.Step(100).Link(vitest::NaviRouteBuilder::StraightLink(116.3, 39.9, 100)).AddGuide(g);
    EXPECT_TRUE(b.BuildInto(route));
    return navi::CRouteGuideDirector::OtherGP_IsCorrectPos(&route, navi::_Route_GuideID_t{0, 0, 0, 1});
}

// Of kind 1 with cross attribute 1, turn 3 passes while turns 0 and 1 fail unless the attribute is
// 3 or nMainSide is 2 or 6; side 7 does not help, attribute 0 passes whatever the turn, and kind 2
// fails. A null route gives 0.
TEST(RouteGuideDirector, MainBufferPositionCheck) {
    struct Case {
        uint32_t kind, attr;
        int turn, mainSide, expected;
    } cases[] = {
        {1, 1, 3, 0, 1}, {1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}, {1, 3, 1, 0, 1}, {1, 1, 1, 2, 1},
        {1, 1, 1, 6, 1}, {1, 1, 1, 7, 0}, {1, 0, 0, 0, 1}, {2, 1, 3, 0, 0},
    };
    for (const Case& c : cases) {
        navi::_Route_GuideInfo_t g = vitest::NaviRouteBuilder::Guide(c.kind);
        g.stCross.unCrossAttr = c.attr;
        g.stCross.enTurnKind = static_cast<navi::_RP_Turn_Kind_Enum>(c.turn);
        g.stCross.nMainSide = c.mainSide;
        EXPECT_EQ(c.expected, CheckMain(g) != 0 ? 1 : 0)
            << "kind " << c.kind << " attr " << c.attr << " turn " << c.turn << " side " << c.mainSide;
    }
    EXPECT_EQ(0, navi::CRouteGuideDirector::GP_IsCorrectPos(nullptr, navi::_Route_GuideID_t{0, 0, 0, 1}));
}

// Kind 1 passes only with cross attribute 8, kind 64 with range attribute 0x0100 or 0x8000 but not
// 0x0200, and kind 256 with sign sub-types 1, 6 and 36 but not 5 or 29; kinds 16 and 512 fail and
// the other listed kinds pass.
TEST(RouteGuideDirector, SecondBufferPositionCheck) {
    struct Case {
        uint32_t kind, crossAttr, rangeAttr;
        int signSubType, expected;
    } cases[] = {
        {1, 1, 0, 0, 0},       {1, 8, 0, 0, 1},       {2, 0, 0, 0, 1},       {8, 0, 0, 0, 1},   {32, 0, 0, 0, 1},
        {64, 0, 0x0100, 0, 1}, {64, 0, 0x8000, 0, 1}, {64, 0, 0x0200, 0, 0}, {128, 0, 0, 0, 1}, {4, 0, 0, 0, 1},
        {1024, 0, 0, 0, 1},    {16, 0, 0, 0, 0},      {256, 0, 0, 1, 1},     {256, 0, 0, 6, 1}, {256, 0, 0, 36, 1},
        {256, 0, 0, 5, 0},     {256, 0, 0, 29, 0},    {512, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        navi::_Route_GuideInfo_t g = vitest::NaviRouteBuilder::Guide(c.kind);
        g.stCross.unCrossAttr = c.crossAttr;
        g.stRange.unAttr = c.rangeAttr;
        g.stSign.nSubType = c.signSubType;
        EXPECT_EQ(c.expected, CheckOther(g) != 0 ? 1 : 0)
            << "kind " << c.kind << " range " << c.rangeAttr << " sign " << c.signSubType;
    }
}

}  // namespace
