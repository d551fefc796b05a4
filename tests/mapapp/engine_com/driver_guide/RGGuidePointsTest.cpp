// Guide points and their sliding buffers on one whole route written as a
// route-plan answer and read by the real parser; the guidance configuration.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "RGTestRoutes.h"
#include "RouteAnswerWriter.h"
#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGGPHandler.h"
#include "driver_guide/routeguide/RGGuidePoints.h"
#include "route_plan/RoutePlan.h"
#include "util/NMem.h"

namespace {

using navi::_RG_GP_Config_t;
using navi::_RG_GP_FetchDist_t;
using navi::_RG_GP_Kind_t;
using navi::_Route_GuideID_t;
using navi::CRGGPHandler;
using navi::CRGGuidePoint;
using navi::CRGGuidePoints;
using navi::CRoute;
using vitest::GuideAnswerSpec;
using vitest::LegAnswerSpec;
using vitest::RouteAnswerSpec;
using vitest::RouteAnswerWriter;
using vitest::ShapePoint;
using vitest::StepAnswerSpec;
using GPArray = _tamsu_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&>;

// Every field is all ones, so this filter accepts any kind and sub-kind of guide point. The tests
// use it as the "any point" filter for searches.
const _RG_GP_Kind_t kAll = {0xFF, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
// Via kind with the via field all ones, so any via bit qualifies. The other sub-kind fields are
// zero.
const _RG_GP_Kind_t kVIA = {navi::RG_GP_Kind_VIA, 0, 0, 0xFFFFFFFFu, 0, 0, 0};
// Only the via-2 bit is set. GetNextGuidePoint with this filter returns 7, buffering one more
// point each time, until the second via point (step 106, the exit at the end of leg 1) is in the
// buffer.
const _RG_GP_Kind_t kVIA2 = {navi::RG_GP_Kind_VIA, 0, 0, navi::RG_GP_VIA_2, 0, 0, 0};
// Area-change kind with only the last field set, to 4. From the full main buffer's first point,
// searching with it returns 5, the same code as asking for the point after the last one.
const _RG_GP_Kind_t kNone = {navi::RG_GP_Kind_AreaChange, 0, 0, 0, 0, 0, 4};

// The link index is text, "0,1" for the range and speed-limit guides that name two links of their
// step, or a single index such as "1".
GuideAnswerSpec G(int type, const char* linkIdx) {
    GuideAnswerSpec g;
    g.type = type;
    g.linkIdx = linkIdx;
    return g;
}

// The road level is stored as type level + 1, so the level 0 highway steps get type 1 and the
// level 5 steps get type 6. cur is taken by reference and moved to the end of each new link.
// Consecutive links, steps and legs therefore join end to start, and the caller's position carries
// over to the next call.
StepAnswerSpec Step(ShapePoint& cur, const char* name, int level, int attr, int turn, int links = 1) {
    StepAnswerSpec s;
    s.roadName = name;
    s.type = level + 1;
    s.attr = attr;
    s.turn = turn;
    for (int i = 0; i < links; ++i) {
        s.links.push_back(RouteAnswerWriter::Link(cur, 3, 100));
        // Without this advance, every link of every step would start at the same shape point.
        cur = s.links.back().points.back();
    }
    return s;
}

// Three legs. Leg 0: plain turns, a straight-on cross onto the same name
// (main/side flags 0, then 3), a roundabout with virtual links, lanes, a
// camera, a construction point and range. Leg 1: highway entry, junction,
// service area and exit, a speed-limit section, a warning sign and a joint.
// Leg 2: ferry in and out, an area change, road-name changes, destination.
RouteAnswerSpec WholeRoute() {
    // The route is built from one moving shape point, so each step begins where the previous one
    // ended.
    RouteAnswerSpec spec;
    ShapePoint cur{116.0, 39.0};
    // Four waypoints, the start plus three more, bound the three legs below.
    spec.wps = {cur, {116.1, 39.1}, {116.2, 39.2}, {116.3, 39.3}};
    LegAnswerSpec leg0;
    // Turn 3 over two links; the lane guide sits on link 1 and the camera on link 0.
    StepAnswerSpec s0 = Step(cur, "A", 5, 0, 3, 2);
    GuideAnswerSpec lanes = G(2, "1");
    lanes.laneNum = 2;
    lanes.laneoLow = 0x82;
    lanes.laneTurn = 1;
    GuideAnswerSpec camera = G(1, "0");
    camera.subtype = 4;
    camera.hasSpeed = true;
    camera.speed = 60;
    // The camera's position is taken from a point of s0's own first link, so it lies on the route.
    camera.point = s0.links[0].points[1];
    s0.guides = {lanes, camera};
    // s1 and s2 go straight on (turn 1) under the same name "A". The main buffer gets no point for
    // s1 (main/side flag 0) but one for s2, whose flag 3 is copied into the point's nMainSide.
    StepAnswerSpec s1 = Step(cur, "A", 5, 0, 1);
    StepAnswerSpec s2 = Step(cur, "A", 5, 0, 1);
    s2.mainSide = 3;
    // Turn 14 over three links, two of them virtual. The main buffer gives this step maneuver 9,
    // branch 128 and three out-links.
    StepAnswerSpec s3 = Step(cur, "A", 5, 0, 14, 3);
    s3.vlinkNum = 2;
    StepAnswerSpec s4 = Step(cur, "C", 5, 0, 3, 2);
    GuideAnswerSpec point = G(3, "0");
    point.point = s4.links[0].points[1];
    // A range over links 0 and 1. In the second buffer it becomes the construction point with
    // sub-kind 4 and two out-links, and the point guide (type 3) becomes sub-kind 8.
    GuideAnswerSpec range = G(6, "0,1");
    range.specialAttr = 0x8000;
    s4.guides = {point, range};
    leg0.steps = {s0, s1, s2, s3, s4};

    LegAnswerSpec leg1;
    StepAnswerSpec s5 = Step(cur, "S", 5, 0, 3);
    // From here on, steps are level 0 and differ by attr; the expected table in the main test
    // shows the branch bits each one yields (IC, junction, service area).
    StepAnswerSpec s6 = Step(cur, "IC", 0, 0x20, 2);
    StepAnswerSpec s7 = Step(cur, "G", 0, 0x4, 9, 2);
    // The speed limit over two links is stored scaled by 1000, so speed 100 reads back as nSpeed
    // 100000.
    GuideAnswerSpec limit = G(9, "0,1");
    limit.hasSpeed = true;
    limit.speed = 100;
    GuideAnswerSpec sign = G(8, "1");
    sign.subtype = 28;
    s7.guides = {limit, sign};
    StepAnswerSpec s8 = Step(cur, "J", 0, 0x8, 2);
    StepAnswerSpec s9 = Step(cur, "G2", 0, 0x4, 9, 2);
    GuideAnswerSpec joint = G(4, "1");
    // Side 0 comes out as joint type 1 in the second buffer.
    joint.side = 0;
    s9.guides = {joint};
    StepAnswerSpec s10 = Step(cur, "SA", 0, 0x40, 2);
    StepAnswerSpec s11 = Step(cur, "G3", 0, 0x4, 9);
    leg1.steps = {s5, s6, s7, s8, s9, s10, s11};

    LegAnswerSpec leg2;
    // With s13, this gives the ferry pair: the main buffer marks step 200 with via bits 32 and
    // step 201 with 64.
    StepAnswerSpec s12 = Step(cur, "X", 0, 0x20, 15);
    StepAnswerSpec s13 = Step(cur, "F", 5, 0, 16, 2);
    // An area-change guide on s13's second link, carrying the area name "B".
    GuideAnswerSpec area = G(7, "1");
    area.name = "B";
    s13.guides = {area};
    StepAnswerSpec s14 = Step(cur, "D", 5, 0, 3);
    // Turn 0 on the last step of the last leg gives the destination point (via bits 128) that
    // closes the main buffer's end.
    StepAnswerSpec s15 = Step(cur, "E", 5, 0, 0);
    leg2.steps = {s12, s13, s14, s15};
    spec.legs = {leg0, leg1, leg2};
    return spec;
}

// Each test gets a fresh CRoute parsed from the same answer text, with log capture running only
// while the test body runs.
class RGGuidePointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        route.SetPlanMode(static_cast<navi::_NE_RoutePlan_Mode_Enum>(1));
        // Three empty legs are added before parsing. The leg count is still 3 afterwards, so the
        // parser fills these legs rather than appending new ones.
        for (int i = 0; i < 3; ++i) {
            navi::CRouteLeg* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
            ASSERT_NE(nullptr, leg);
            ASSERT_TRUE(route.AddLeg(leg));
        }
        std::string text = RouteAnswerWriter::Write(WholeRoute());
        navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
        navi::CRoutePlan plan;
        // The parser takes a writable char buffer, hence &text[0]; 1 is the success result checked
        // here.
        ASSERT_EQ(1, plan.ParserRoute(&text[0], result, &route, nullptr, nullptr));
        ASSERT_EQ(3, route.GetLegSize());
        route.Build();
        // Capture starts after parsing and Build, so TakeLog sees only lines the test body
        // produced.
        vi_log_capture_start();
    }
    void TearDown() override { vi_log_capture_stop(); }

    // The config is taken by value, so only the copy's capacity changes.
    static _RG_GP_Config_t Capacity(_RG_GP_Config_t config, int capacity) {
        config.nCapacity = capacity;
        return config;
    }
    // The capture is drained on each call, so a later call returns only newer lines; tests call it
    // to discard earlier output before a check.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        for (const ViLogLine& l : vi_log_capture_take()) out.push_back(l.text);
        return out;
    }
    // Leg 1, step 4 gives 104; this key matches the step column of the expected tables.
    static int Step(const CRGGuidePoint& p) { return p.GetID().nLegIdx * 100 + p.GetID().nStepIdx; }

    CRoute route;
};

TEST_F(RGGuidePointsTest, MainBufferHoldsTheWholeRouteAndClosesItsEnd) {
    CRGGuidePoints main;
    _RG_GP_Config_t config = rgtest::MainConfig();
    // The last argument 0 builds no travel-time items (see TravelTimeItemsFollowLevelsAndGuides).
    // With the main config, the whole route fits, so the destination closes the end while the
    // start stays open.
    main.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    EXPECT_TRUE(main.IsEndClosed());
    EXPECT_FALSE(main.IsStartClosed());
    struct Expect {
        int step;  // leg * 100 + step
        uint32_t kind;
        uint32_t branch;
        int maneuver;
        uint32_t via;
    } expected[] = {
        {0, 1, 1, 3, 0},                // plain right turn, the same name ahead
        {2, 1, 1, 1, 0},                // straight on, main/side 3 (step 1's flag 0 gave none)
        {3, 1 | 16, 128, 9, 0},         // roundabout
        {4, 1 | 4 | 16, 1, 3, 2},       // end of leg 0: via point 1
        {100, 1 | 16, 256 | 1, 3, 0},   // highway entry
        {101, 1 | 16, 1, 2, 0},         // IC onto the main road
        {102, 1 | 16, 16, 15, 0},       // junction
        {103, 1 | 16, 1, 2, 0},         // JCT onto the main road
        {104, 1 | 16, 64 | 32, 15, 0},  // service area
        {105, 1 | 16, 1, 2, 0},         // service area back onto the main road
        {106, 1 | 4 | 16, 8, 15, 4},    // exit, end of leg 1: via point 2
        {200, 4 | 16, 0, 0, 32},        // into ferry
        {201, 4 | 16, 0, 0, 64},        // out of ferry
        {202, 1 | 16, 1, 3, 0},         // plain turn
        {203, 4, 0, 0, 128},            // destination
    };
    // Fifteen rows; steps 1 and 102 (the speed-limit step) produce no branch point here.
    ASSERT_EQ(static_cast<int>(sizeof expected / sizeof expected[0]), main.GetSize());
    for (int i = 0; i < main.GetSize(); ++i) {
        SCOPED_TRACE(i);
        const CRGGuidePoint& p = main.GetAt(i);
        const Expect& e = expected[i];
        EXPECT_EQ(e.step, Step(p));
        EXPECT_EQ(e.kind, p.GetGPInfo().unGPKind);
        EXPECT_EQ(e.branch, p.GetBranchInfo().unSubKind);
        EXPECT_EQ(e.maneuver, p.GetBranchInfo().enManeuverKind);
        EXPECT_EQ(e.via, p.GetVIAInfo().unVIABits);
        // Points are kept in route order, so the accumulated distance never decreases.
        if (i > 0) {
            EXPECT_LE(main.GetAt(i - 1).GetAddDist(), p.GetAddDist());
        }
    }
    // Index 1 is step 2, whose main/side flag is carried through; index 2 is the roundabout, whose
    // out-links are its step's three links.
    EXPECT_EQ(3, main.GetAt(1).GetBranchInfo().nMainSide);
    EXPECT_EQ(3, main.GetAt(2).GetOutLinkCnt());
}

TEST_F(RGGuidePointsTest, SecondBufferSlidesWhenAskedForMoreThanItsRoom) {
    CRGGuidePoints second;
    _RG_GP_Config_t config = rgtest::SecondConfig();
    second.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    ASSERT_EQ(5, second.GetSize());
    EXPECT_FALSE(second.IsEndClosed());
    // Camera, lanes, construction range and point, speed section.
    const uint32_t kinds[5] = {64, 32, 8, 8, 64};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kinds[i], second.GetAt(i).GetGPInfo().unGPKind) << i;
    EXPECT_EQ(4u, second.GetAt(2).GetConstructionInfo().unSubKind);
    EXPECT_EQ(2, second.GetAt(2).GetOutLinkCnt());
    EXPECT_EQ(8u, second.GetAt(3).GetConstructionInfo().unSubKind);
    // Speeds come out scaled by 1000: the camera's 60 becomes 60000 and the limit's 100 becomes
    // 100000.
    EXPECT_EQ(60000, second.GetAt(0).GetTrafficSafetyInfo().nSpeed);
    EXPECT_EQ(100000, second.GetAt(4).GetTrafficSafetyInfo().nSpeed);
    EXPECT_EQ(2, second.GetAt(1).GetLaneInfo().usEntryCnt);

    CRGGPHandler builder;
    builder.SetInfo(&route, config);
    // With all five slots taken, forward buffering (first argument 1) returns 10. The same call
    // with a null handler returns 4 and logs "Invalid Param!".
    EXPECT_EQ(10, second.BufferGP(1, &builder, 1));
    EXPECT_EQ(4, second.BufferGP(1, nullptr, 1));
    EXPECT_EQ(std::vector<std::string>{"<<<Navi>>>--->RG --- Invalid Param!\n"}, TakeLog());

    // Room for two: the third point slides the window.
    second.SetVehicleAddDist(second.GetAt(2).GetAddDist());
    ASSERT_EQ(3, second.GetSize());
    EXPECT_TRUE(second.IsStartClosed());
    // This is the ID at index 1 now; after three more points are buffered into two free slots, the
    // window slides by one and this point becomes index 0.
    _Route_GuideID_t third = second.GetAt(1).GetID();
    EXPECT_EQ(1, second.BufferGP(1, &builder, 3));
    ASSERT_EQ(5, second.GetSize());
    EXPECT_FALSE(second.IsStartClosed());
    EXPECT_EQ(third.nGuideIdx, second.GetAt(0).GetID().nGuideIdx);
    EXPECT_EQ(third.nStepIdx, second.GetAt(0).GetID().nStepIdx);
    // Sign, joint, service area (with 32), area change follow.
    EXPECT_EQ(8u, second.GetAt(2).GetTrafficSafetyInfo().unSubKind);
    EXPECT_EQ(1, second.GetAt(3).GetJointInfo().nJointType);
    EXPECT_EQ(96u, second.GetAt(4).GetBranchInfo().unSubKind);
}

TEST_F(RGGuidePointsTest, BackwardBufferingSlidesFromTheEnd) {
    CRGGuidePoints buf;
    // With capacity 3, Slide mode holds steps 0, 2 and 3.
    _RG_GP_Config_t config = Capacity(rgtest::MainConfig(), 3);
    buf.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    ASSERT_EQ(3, buf.GetSize());
    _Route_GuideID_t last = buf.GetAt(2).GetID();
    // Setting the vehicle at the last point's distance leaves only that point.
    buf.SetVehicleAddDist(buf.GetAt(2).GetAddDist());
    ASSERT_EQ(1, buf.GetSize());
    CRGGPHandler builder;
    builder.SetInfo(&route, config);
    // Two fit; the route's first guide (which gives no point) pushes the
    // last one out and reopens the end.
    EXPECT_EQ(6, buf.BufferGP(0, &builder, 3));
    ASSERT_EQ(3, buf.GetSize());
    EXPECT_FALSE(buf.GetAt(0).IsValid());
    EXPECT_EQ(0, Step(buf.GetAt(1)));
    EXPECT_EQ(2, Step(buf.GetAt(2)));
    EXPECT_FALSE(buf.IsEndClosed());
    CRGGuidePoint p;
    // The pushed-out point's ID is no longer found and gives 7.
    EXPECT_EQ(7, buf.GetGuidePointbyID(last, p));
}

TEST_F(RGGuidePointsTest, BuildUnderFailingAllocationsKeepsWhatWasBuilt) {
    _RG_GP_Config_t config = rgtest::MainConfig();
    CRGGuidePoints whole;
    // The last argument 1 also builds the travel-time items, whose count is recorded as the
    // reference.
    whole.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 1);
    ASSERT_EQ(15, whole.GetSize());
    int items = whole.GetTravelTimeItems().GetSize();
    CRGGuidePoints* buf = nullptr;
    int ret = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CRGGuidePoints::Build";
    // A fresh buffer for each sweep run, freed in teardown, so no run sees state from the previous
    // one.
    sweep.setup = [&] { buf = new CRGGuidePoints; };
    sweep.run = [&] {
        ret = buf->Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 1);
        // run reports whether Build returned anything other than 3, the result seen when an
        // allocation was made to fail.
        return ret != 3;
    };
    sweep.verify = [&](bool injected) {
        // The points buffered are the route's first ones, in order.
        ASSERT_LE(buf->GetSize(), whole.GetSize());
        for (int i = 0; i < buf->GetSize(); ++i) EXPECT_EQ(Step(whole.GetAt(i)), Step(buf->GetAt(i)));
        if (injected) {
            EXPECT_EQ(3, ret);
            // A run with a failure never ends with both the full point count and the full item
            // count.
            EXPECT_FALSE(buf->GetSize() == whole.GetSize() && buf->GetTravelTimeItems().GetSize() == items);
            return;
        }
        // Without a failure, Build returns 6 and matches the reference build exactly.
        EXPECT_EQ(6, ret);
        EXPECT_EQ(whole.GetSize(), buf->GetSize());
        EXPECT_EQ(items, buf->GetTravelTimeItems().GetSize());
    };
    sweep.teardown = [&] {
        delete buf;
        buf = nullptr;
    };
    vitest::AllocFaultSweepResult result = vitest::SweepAllocationFailures(sweep);
    // More than two distinct allocation failures were injected across the sweep.
    EXPECT_GT(result.injected, 2u);
}

TEST_F(RGGuidePointsTest, NextGuidePointBuffersOnDemand) {
    CRGGuidePoints grow;
    _RG_GP_Config_t config = Capacity(rgtest::MainConfig(), 3);
    // Grow mode starts with three points, steps 0, 2 and 3, and buffers more on demand.
    grow.Build(&config, &route, navi::RG_GP_RemoveMode_Grow, 0);
    ASSERT_EQ(3, grow.GetSize());
    CRGGuidePoint p;
    EXPECT_EQ(1, grow.GetNextGuidePoint(&kAll, grow.GetAt(0).GetID(), p));
    EXPECT_EQ(2, Step(p));
    // Found at the last buffered point with the end open: one more is buffered.
    EXPECT_EQ(1, grow.GetNextGuidePoint(&kAll, grow.GetAt(1).GetID(), p));
    EXPECT_EQ(3, Step(p));
    EXPECT_EQ(4, grow.GetSize());
    // Not found: one more each time until the second via point is in.
    _Route_GuideID_t first = grow.GetAt(0).GetID();
    int size = grow.GetSize();
    // While the via-2 point is missing, each call returns 7 and buffers one more point; the loop
    // is capped at 20 calls.
    int ret = grow.GetNextGuidePoint(&kVIA2, first, p);
    EXPECT_EQ(7, ret);
    EXPECT_EQ(size + 1, grow.GetSize());
    for (int i = 0; i < 20 && ret == 7; ++i) ret = grow.GetNextGuidePoint(&kVIA2, first, p);
    EXPECT_EQ(1, ret);
    EXPECT_TRUE(p.IsVIA2());
    // An ID with no buffered point gives 8, and a null filter gives 4.
    EXPECT_EQ(8, grow.GetNextGuidePoint(&kAll, _Route_GuideID_t{0, 1, 0, 0}, p));
    EXPECT_EQ(4, grow.GetNextGuidePoint(nullptr, first, p));

    CRGGuidePoints full;
    full.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    // In Slide mode nothing is added on demand. Asking past the last of three points, or for a via
    // point (step 4) beyond them, returns 10.
    EXPECT_EQ(10, full.GetNextGuidePoint(&kAll, full.GetAt(2).GetID(), p));
    EXPECT_EQ(10, full.GetNextGuidePoint(&kVIA, full.GetAt(0).GetID(), p));

    CRGGuidePoints closed;
    _RG_GP_Config_t main = rgtest::MainConfig();
    closed.Build(&main, &route, navi::RG_GP_RemoveMode_Slide, 0);
    int n = closed.GetSize();
    // In a closed buffer, the point before the last finds the destination with 6, and the last
    // point itself gives 5.
    EXPECT_EQ(6, closed.GetNextGuidePoint(&kAll, closed.GetAt(n - 2).GetID(), p));
    EXPECT_TRUE(p.IsDest());
    EXPECT_EQ(5, closed.GetNextGuidePoint(&kAll, closed.GetAt(n - 1).GetID(), p));
    EXPECT_EQ(5, closed.GetNextGuidePoint(&kNone, closed.GetAt(0).GetID(), p));
}

TEST_F(RGGuidePointsTest, PreGuidePointMirrorsWithTheStartFlag) {
    CRGGuidePoints buf;
    _RG_GP_Config_t config = rgtest::MainConfig();
    buf.Build(&config, &route, navi::RG_GP_RemoveMode_Grow, 0);
    CRGGuidePoint p;
    // The first buffered point: earlier guides of its step give nothing, so
    // the route's first guide is buffered empty and the start closes.
    EXPECT_EQ(1, buf.GetPreGuidePoint(&kAll, buf.GetAt(1).GetID(), p));
    EXPECT_EQ(0, Step(p));
    EXPECT_TRUE(buf.IsStartClosed());
    EXPECT_FALSE(buf.GetAt(0).IsValid());
    EXPECT_EQ(0, buf.GetAt(0).GetID().nGuideIdx);
    // Asking again from step 0 with the start closed gives 5.
    EXPECT_EQ(5, buf.GetPreGuidePoint(&kAll, buf.GetAt(1).GetID(), p));
    EXPECT_EQ(1, buf.GetPreGuidePoint(&kAll, buf.GetAt(3).GetID(), p));
    EXPECT_EQ(2, Step(p));

    CRGGuidePoints closed;
    closed.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    // Dropping the point at index 0 closes the start. The search that reaches the new first point
    // returns 6, and a search from it returns 5, mirroring the codes of GetNextGuidePoint at the
    // closed end.
    closed.SetVehicleAddDist(closed.GetAt(1).GetAddDist());
    EXPECT_TRUE(closed.IsStartClosed());
    EXPECT_EQ(6, closed.GetPreGuidePoint(&kAll, closed.GetAt(1).GetID(), p));
    EXPECT_EQ(5, closed.GetPreGuidePoint(&kAll, closed.GetAt(0).GetID(), p));
}

TEST_F(RGGuidePointsTest, VehicleDistanceDropsPassedPointsButKeepsTheLast) {
    CRGGuidePoints buf;
    _RG_GP_Config_t config = rgtest::MainConfig();
    buf.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    int n = buf.GetSize();
    CRGGuidePoint p;
    // One unit short of the third point still drops the first two points, steps 0 and 2, and
    // closes the start.
    buf.SetVehicleAddDist(buf.GetAt(2).GetAddDist() - 1);
    EXPECT_EQ(n - 2, buf.GetSize());
    EXPECT_TRUE(buf.IsStartClosed());
    // The first point ahead of the vehicle is step 3, now at index 0.
    EXPECT_EQ(1, buf.GetGuidePointFrontVehicle(&kAll, p));
    EXPECT_EQ(3, Step(p));
    _Route_GuideID_t first = buf.GetAt(0).GetID();
    EXPECT_EQ(1, buf.GetGuidePointbyID(first, p));
    // A distance past the route's end drops everything but the destination, so a lookup of the
    // earlier first ID gives 7.
    buf.SetVehicleAddDist(1000000);
    ASSERT_EQ(1, buf.GetSize());
    EXPECT_TRUE(buf.GetAt(0).IsDest());
    EXPECT_EQ(7, buf.GetGuidePointbyID(first, p));
    // The one point left lies behind the vehicle.
    EXPECT_EQ(5, buf.GetGuidePointFrontVehicle(&kAll, p));
    EXPECT_EQ(6, buf.GetFirstGuidePoint(&kAll, p));
}

TEST_F(RGGuidePointsTest, WindowSearchesExcludeBothEnds) {
    CRGGuidePoints buf;
    _RG_GP_Config_t config = rgtest::MainConfig();
    buf.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    int a = buf.GetAt(4).GetAddDist();
    int b = buf.GetAt(6).GetAddDist();
    ASSERT_LT(a, buf.GetAt(5).GetAddDist());
    ASSERT_LT(buf.GetAt(5).GetAddDist(), b);
    GPArray out;
    // The window is a start and a length. Points exactly at a (index 4) and at b = a + (b - a)
    // (index 6) are excluded, leaving only index 5, step 101.
    _RG_GP_FetchDist_t window = {a, b - a};
    EXPECT_EQ(1, buf.GetGuidePointByDist(&kAll, &window, out));
    ASSERT_EQ(1, out.GetSize());
    EXPECT_EQ(101, Step(out[0]));
    GPArray none;
    // A window of length 1 starting at a holds no point and returns 9. A null window or a null
    // filter returns 4.
    _RG_GP_FetchDist_t empty = {a, 1};
    EXPECT_EQ(9, buf.GetGuidePointByDist(&kAll, &empty, none));
    EXPECT_EQ(4, buf.GetGuidePointByDist(&kAll, nullptr, none));
    EXPECT_EQ(4, buf.GetGuidePointByDist(nullptr, &window, none));

    GPArray side;
    _RG_GP_FetchDist_t all = {-1, 1000000};
    // Maneuver 15 appears on steps 102, 104 and 106 in the main table, so three points come back,
    // the junction first.
    EXPECT_EQ(1, buf.GetSpecialBranchGPByDist(&all, 15, side));
    ASSERT_EQ(3, side.GetSize());
    EXPECT_EQ(102, Step(side[0]));
    EXPECT_EQ(9, buf.GetSpecialBranchGPByDist(&all, 27, side));
    EXPECT_EQ(4, buf.GetSpecialBranchGPByDist(nullptr, 15, side));
}

TEST_F(RGGuidePointsTest, PointPredicatesAndLinks) {
    CRGGuidePoints buf;
    _RG_GP_Config_t config = rgtest::MainConfig();
    buf.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    const CRGGuidePoint& ring = buf.GetAt(2);
    // The roundabout has kind 1 | 16 and branch 128. The sub mask 2 | 128 matches because it
    // shares 128, while 2 alone does not. The request (16, 8) still passes. Requests of 3 or 256
    // fail even though 3 includes bit 1.
    EXPECT_TRUE(ring.IsRequestGP(1, 0xFFFFFFFFu));
    EXPECT_TRUE(ring.IsRequestGP(1, 2 | 128));
    EXPECT_FALSE(ring.IsRequestGP(1, 2));
    EXPECT_TRUE(ring.IsRequestGP(16, 8));
    EXPECT_FALSE(ring.IsRequestGP(3, 0xFFFFFFFFu));
    EXPECT_FALSE(ring.IsRequestGP(256, 0xFFFFFFFFu));

    // Out-links: the first two virtual links of the roundabout's step, then
    // the next step's first link for any index past the step.
    navi::CRPLink* link = nullptr;
    ASSERT_EQ(1, ring.GetOutLinkByIdx(0, &link));
    EXPECT_EQ(1, link->GetLinkID().nLinkIdx);
    // Index 2 is already past the two virtual links, so it gives step 4's first link.
    ASSERT_EQ(1, ring.GetOutLinkByIdx(2, &link));
    EXPECT_EQ(4, link->GetLinkID().nStepIdx);
    EXPECT_EQ(0, link->GetLinkID().nLinkIdx);
    ASSERT_EQ(1, ring.GetLastOutLink(&link));
    EXPECT_EQ(4, link->GetLinkID().nStepIdx);

    const CRGGuidePoint& entry = buf.GetAt(4);
    EXPECT_TRUE(entry.IsHighwayIn());
    EXPECT_FALSE(entry.IsHighwayOut());
    // Index 10 is step 106, the exit at the end of leg 1.
    EXPECT_TRUE(buf.GetAt(10).IsHighwayOut());
    const CRGGuidePoint& dest = buf.GetAt(buf.GetSize() - 1);
    EXPECT_EQ(0, dest.GetOutLinkCnt());
    // The destination has no out-link, so GetLastOutLink returns 2 and sets the pointer to null,
    // while GetInLink still succeeds.
    EXPECT_EQ(2, dest.GetLastOutLink(&link));
    EXPECT_EQ(nullptr, link);
    EXPECT_FALSE(dest.IsHighwayIn());
    EXPECT_EQ(1, dest.GetInLink(&link));

    CRGGuidePoint def;
    EXPECT_FALSE(def.IsValid());
    EXPECT_EQ(-1, def.GetID().nGuideIdx);
    // A default point has guide index -1, and its link getters return 9.
    EXPECT_EQ(9, def.GetInLink(&link));
    EXPECT_EQ(9, def.GetOutLinkByIdx(0, &link));

    // Past the last step of the last leg there is no next step.
    navi::_RG_GP_Info_t info = buf.GetAt(buf.GetSize() - 2).GetGPInfo();
    // The copied info is pointed at leg 2, step 3, the route's last step, so index 1 has no next
    // step to fall back to and returns 2.
    info.stOutLinkID = navi::_Route_LinkID_t{2, 3, 0, 1};
    CRGGuidePoint late;
    late.SetGPInfo(&route, info);
    EXPECT_EQ(2, late.GetOutLinkByIdx(1, &link));
}

TEST_F(RGGuidePointsTest, InvalidCrossesAreTheOnesThatTellNothing) {
    CRGGuidePoints buf;
    _RG_GP_Config_t config = rgtest::MainConfig();
    buf.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    navi::_RG_GP_Info_t base = buf.GetAt(1).GetGPInfo();  // straight on, main/side 3
    struct Case {
        uint32_t kind;
        uint32_t sub;
        int maneuver;
        int mainSide;
        bool invalid;
    } cases[] = {
        {1, 1, 0, 0, true},  {1, 1, 1, 0, true},    {1, 1, 1, 3, false}, {1 | 16, 1, 1, 0, false},
        {1, 2, 0, 0, false}, {1, 128, 1, 0, false}, {1, 1, 3, 0, false}, {4, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        navi::_RG_GP_Info_t info = base;
        info.unGPKind = c.kind;
        info.stBranch.unSubKind = c.sub;
        info.stBranch.enManeuverKind = c.maneuver;
        info.stBranch.nMainSide = c.mainSide;
        CRGGuidePoint p;
        p.SetGPInfo(&route, info);
        EXPECT_EQ(c.invalid, p.IsInvalidCrossGP()) << c.kind << " " << c.sub << " " << c.maneuver;
    }
}

TEST_F(RGGuidePointsTest, RoadNameUnderTheMatchedShape) {
    CRGGuidePoints buf;
    _RG_GP_Config_t config = rgtest::MainConfig();
    buf.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    navi::_RG_JourneyProgress_t jp = {};
    // The matched shape lies on link 1 of step 2 of leg 1, so the name must equal that link's name
    // in the route.
    jp.stMatchShapeID = navi::_Route_ShapeID_t{1, 2, 1, 0, 0};
    _tamsu_vi::CVString name;
    ASSERT_EQ(1, buf.GetJPRoadName(jp, name));
    const _tamsu_vi::CVString& expected = (*(*route[1])[2])[1]->GetName();
    ASSERT_LT(0, name.GetLength());
    ASSERT_EQ(expected.GetLength(), name.GetLength());
    for (int i = 0; i < name.GetLength(); ++i) EXPECT_EQ(expected[i], name[i]);
    // Earlier log lines are discarded so the next check sees only the failure.
    TakeLog();
    // Step 2 of leg 1 (s7) has links 0 and 1 only, so link index 2 returns 2 and logs "Fail!".
    jp.stMatchShapeID.nLinkIdx = 2;
    EXPECT_EQ(2, buf.GetJPRoadName(jp, name));
    EXPECT_EQ(std::vector<std::string>{"<<<Navi>>>--->RG --- Fail!\n"}, TakeLog());
}

TEST_F(RGGuidePointsTest, TravelTimeItemsFollowLevelsAndGuides) {
    CRGGuidePoints buf;
    _RG_GP_Config_t config = rgtest::MainConfig();
    buf.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    // Built with the last argument 0, so no travel-time items exist.
    EXPECT_EQ(0, buf.GetTravelTimeItems().GetSize());

    // A level outside 0 to 9 gives no item.
    navi::CRPLink* odd = (*(*route[2])[3])[0];
    odd->SetLevel(12);
    // Rebuilding with 1 now produces the items, ordered by start distance.
    buf.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 1);
    const auto& items = buf.GetTravelTimeItems();
    int links = 0, crosses = 0, others = 0;
    for (int i = 0; i < items.GetSize(); ++i) {
        const navi::_RG_GP_TravelTimeItem_t& it = items.GetData()[i];
        if (i > 0) {
            EXPECT_LE(items.GetData()[i - 1].nStartDist, it.nStartDist);
        }
        if (it.nSpeed != 0) {
            ++links;
            // Link items take length / speed in integer division; cross items have speed 0 and 20
            // s.
            EXPECT_EQ(it.nLength / it.nSpeed, it.nTime);
        } else if (it.nTime == 20) {
            ++crosses;
        } else {
            ++others;
        }
    }
    // 23 links, one of them without a level speed; 16 cross guides.
    EXPECT_EQ(22, links);
    EXPECT_EQ(16, crosses);
    EXPECT_EQ(0, others);
    // Level 5 links go at 10, level 0 links at 30.
    EXPECT_EQ(10, items.GetData()[0].nSpeed);

    // A kind-16 guide takes 10 s; a cross its length and 20 s.
    navi::CRoute small;
    vitest::NaviRouteBuilder b;
    navi::_Route_GuideInfo_t sixteen = vitest::NaviRouteBuilder::Guide(navi::RP_GuideKind_16);
    navi::_Route_GuideInfo_t cross = rgtest::Cross(3, 0);
    cross.stCross.dCrossLength = 33;
    b.Step().Link(rgtest::NamedLink(0, u"A", 3)).AddGuide(sixteen).AddGuide(cross);
    ASSERT_TRUE(b.BuildInto(small));
    // items is a reference into buf's array, so it shows the items of this rebuild on the one-step
    // route.
    buf.Build(&config, &small, navi::RG_GP_RemoveMode_Slide, 1);
    ASSERT_EQ(3, items.GetSize());
    EXPECT_EQ(15, items.GetData()[0].nSpeed);
    // The single link's item has speed 15 and starts at -100; the kind-16 guide adds 10 s with no
    // length, and the cross adds its length of 33 with 20 s.
    EXPECT_EQ(-100, items.GetData()[0].nStartDist);
    EXPECT_EQ(10, items.GetData()[1].nTime);
    EXPECT_EQ(0, items.GetData()[1].nLength);
    EXPECT_EQ(20, items.GetData()[2].nTime);
    EXPECT_EQ(33, items.GetData()[2].nLength);
}

TEST_F(RGGuidePointsTest, TextDumpOfAJointPoint) {
    CRGGuidePoints second;
    // A capacity of 20 lets the second buffer hold every point of its kinds, so the joint on s9 is
    // included.
    _RG_GP_Config_t config = Capacity(rgtest::SecondConfig(), 20);
    second.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
    const CRGGuidePoint* joint = nullptr;
    for (int i = 0; i < second.GetSize(); ++i) {
        // The loop keeps the last point of kind Joint with sub mask 4.
        if (second.GetAt(i).IsRequestGP(navi::RG_GP_Kind_Joint, 4)) joint = &second.GetAt(i);
    }
    ASSERT_NE(nullptr, joint);
    std::string path = ::testing::TempDir() + "rg_joint_dump.txt";
    // Any file left from an earlier run is removed so the dump is compared on its own.
    std::remove(path.c_str());
    {
        _tamsu_vi::CVFile file;
        ASSERT_NE(0, file.Open(_tamsu_vi::CVString(path.c_str()), 0x1004));
        joint->GuidePoint_OutPut(&file);
        file.Close();
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const navi::_RG_GP_Info_t& i = joint->GetGPInfo();
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "ID(1,4,%d), GPKind(2), AddDist(%d), Length(0)\n"
                  "\tInLink:LegIdx(1), StepIdx(4), LinkIdx(0), IsLast(0)\n"
                  "\tJoint:SubKind(4), Type(1)\n",
                  i.stGuideID.nGuideIdx, i.nAddDist);
    EXPECT_EQ(expected, text.str());
    // The file is removed again so its size below counts only the two raw records.
    std::remove(path.c_str());

    // The raw record is appended, one after the other.
    joint->GuidePoint_Test(_tamsu_vi::CVString(path.c_str()));
    joint->GuidePoint_Test(_tamsu_vi::CVString(path.c_str()));
    std::ifstream raw(path, std::ios::binary | std::ios::ate);
    // Each GuidePoint_Test call appends the raw info struct, so two calls give twice its size.
    EXPECT_EQ(static_cast<std::streamoff>(2 * sizeof(navi::_RG_GP_Info_t)), static_cast<std::streamoff>(raw.tellg()));
    raw.close();
    std::remove(path.c_str());

    TakeLog();
    CRGGuidePoint empty;
    // A point dumped to a null file only logs "GuidePoint_OutPut Error!".
    empty.GuidePoint_OutPut(nullptr);
    EXPECT_EQ(std::vector<std::string>{"<<<Navi>>>--->GuidePoint_OutPut Error!\n"}, TakeLog());
}

TEST(RGConfig, IconTextsWordsAndThresholds) {
    navi::CRGConfig config;
    const char* turns[28] = {nullptr,
                             "turn_front.png",
                             "turn_right_front.png",
                             "turn_right.png",
                             "turn_right_back.png",
                             "turn_back.png",
                             "turn_left_back.png",
                             "turn_left.png",
                             "turn_left_front.png",
                             "turn_ring.png",
                             "turn_ring_out.png",
                             "turn_left_side.png",
                             "turn_right_side.png",
                             "turn_left_side_Main.png",
                             "turn_right_side_Main.png",
                             "turn_left_side_IC.png",
                             "turn_right_side_IC.png",
                             "turn_branch_left.png",
                             "turn_branch_right.png",
                             "turn_branch_center.png",
                             "turn_start.png",
                             "turn_dest.png",
                             "turn_via_1.png",
                             "turn_via_2.png",
                             "turn_via_3.png",
                             "turn_via_4.png",
                             "turn_inferry.png",
                             "turn_outferry.png"};
    // Converts a CVString character by character; a null pointer gives an empty string, so an
    // unexpected null fails the comparison instead of crashing.
    auto text = [](const _tamsu_vi::CVString* s) {
        std::u16string out;
        for (int i = 0; s != nullptr && i < s->GetLength(); ++i) out += static_cast<char16_t>((*s)[i]);
        return out;
    };
    // Widens each byte of an ASCII file name to one char16_t.
    auto ascii = [](const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); };
    // Turn icons exist for kinds 1 to 27; 0 and 28 are outside the table and return null.
    for (int k = 1; k <= 27; ++k) EXPECT_EQ(ascii(turns[k]), text(config.GetTurnIconName(k))) << k;
    EXPECT_EQ(nullptr, config.GetTurnIconName(0));
    EXPECT_EQ(nullptr, config.GetTurnIconName(28));
    // Joint icons cover kinds 1 to 3 only; 0 and 4 return null.
    EXPECT_EQ(u"joint_left.png", text(config.GetJointIconName(1)));
    EXPECT_EQ(u"joint_right.png", text(config.GetJointIconName(2)));
    EXPECT_EQ(u"joint_main.png", text(config.GetJointIconName(3)));
    EXPECT_EQ(nullptr, config.GetJointIconName(0));
    EXPECT_EQ(nullptr, config.GetJointIconName(4));

    EXPECT_EQ(u"目的地", text(&config.m_astrText[39]));
    EXPECT_EQ(u"途径点", text(&config.m_astrText[40]));
    std::u16string digits = text(&config.m_astrText[41]);
    // Ten characters, one per digit 0 to 9, so digits[1] is the reading used for 1.
    EXPECT_EQ(u"零幺二三四五六七八九", digits);
    EXPECT_EQ(10u, digits.size());
    EXPECT_EQ(u'幺', digits[1]);
    // One voice-word pair maps the written text to the spoken text.
    ASSERT_EQ(1, config.m_arrVoiceWordMap.GetSize());
    EXPECT_EQ(u"上地", text(&config.m_arrVoiceWordMap[0].m_strWritten));
    EXPECT_EQ(u"上帝", text(&config.m_arrVoiceWordMap[0].m_strSpoken));

    const int relation[12] = {1000, 600, 500, 200, 300, 60, 3000, 35000, 2000, 20000, 700, 10000};
    // The twelve relation defaults are checked one by one against these values.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(relation[i], config.m_anRelation[i]) << i;
    EXPECT_EQ(100, config.m_anGeneral[3]);
    EXPECT_EQ(-30, config.m_anGeneral[4]);
    EXPECT_EQ(50, config.m_anCrossShape[1]);
    EXPECT_EQ(50, config.m_anAssistantDist[41]);
}

}  // namespace
