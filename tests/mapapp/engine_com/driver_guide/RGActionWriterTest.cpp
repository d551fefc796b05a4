// The action writers: the base helpers and the writer control, the sign
// writer (families, lanes, crossing shape, remaining time) and the view
// writer, on small routes written as answers or built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "NaviRouteBuilder.h"
#include "RGDriveSupport.h"
#include "RGTestRoutes.h"
#include "driver_guide/routeguide/RGActionWriterControl.h"
#include "driver_guide/routeguide/RGGuidePoints.h"
#include "driver_guide/routeguide/RGSignActionWriter.h"
#include "driver_guide/routeguide/RGViewActionWriter.h"
#include "util/GeoMath.h"
#include "util/NMem.h"

namespace {

using navi::_RG_JourneyProgress_t;
using navi::CRGAction;
using navi::CRGGuidePoint;
using navi::CRGSignAction;
using navi::CRGSignActionWriter;
using rgtest::GuideDrive;
using rgtest::SeenEvent;
using rgtest::U16;
using vitest::GuideAnswerSpec;
using vitest::GuideStepWriter;
using vitest::LegAnswerSpec;
using vitest::RouteAnswerSpec;
using vitest::StepAnswerSpec;

// Only validity and the vehicle's add distance are set; every other progress field is zero.
_RG_JourneyProgress_t Progress(int addDist, int valid = 1) {
    _RG_JourneyProgress_t p{};
    p.bValid = valid;
    p.nVehicleAddDist = addDist;
    return p;
}

// An action of the sign kind placed by hand.
CRGSignAction* Sign(int gpAddDist, navi::_RG_Action_State_Enum state, int addDist = 0) {
    // Allocated with NNew; the control test releases an action it never pushes with NDelete
    // itself.
    CRGSignAction* a = NNew<CRGSignAction>(1, __FILE__, __LINE__);
    a->SetGPAddDist(gpAddDist);
    a->SetAddDist(addDist);
    a->SetActionState(state);
    return a;
}

// The route gets the start waypoint, then for each leg its steps and its end waypoint, so ends
// needs an entry for every leg and wps ends up one longer than legs.
RouteAnswerSpec Legs(GuideStepWriter& w, vitest::ShapePoint start, std::vector<std::vector<StepAnswerSpec>> legs,
                     std::vector<vitest::ShapePoint> ends) {
    RouteAnswerSpec spec;
    spec.wps.push_back(start);
    for (size_t i = 0; i < legs.size(); ++i) {
        LegAnswerSpec leg;
        leg.steps = legs[i];
        spec.legs.push_back(leg);
        spec.wps.push_back(ends[i]);
    }
    (void)w;
    return spec;
}

RouteAnswerSpec OneLeg(GuideStepWriter& w, vitest::ShapePoint start, std::vector<StepAnswerSpec> steps) {
    // The leg ends at the writer's current point, so every step must be written before this is
    // called.
    return Legs(w, start, {steps}, {w.Current()});
}

class RGWriterBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vitest::ParseGuideRoute(vitest::RouteR1(), route));
        writer.SetConfig(&config);
        // The config is attached before Init binds the route.
        writer.Init(&route, nullptr, nullptr, 1, 0);
    }
    navi::CRGConfig config;
    navi::CRoute route;
    CRGSignActionWriter writer;
};

// An ended action stays while the vehicle has not passed its guide point (400 and 500 against 500)
// and goes at 501 or when the progress is invalid; running and created actions stay whatever the
// distance.
TEST_F(RGWriterBaseTest, TrimActionKeepsEndedActionsUntilTheirGuidePointIsPassed) {
    struct Case {
        int gp;
        navi::_RG_Action_State_Enum state;
        int vehicle, valid;
        bool kept;
    } cases[] = {
        {500, navi::RG_Action_State_End, 400, 1, true},  {500, navi::RG_Action_State_End, 500, 1, true},
        {500, navi::RG_Action_State_End, 501, 1, false}, {500, navi::RG_Action_State_End, 400, 0, false},
        {500, navi::RG_Action_State_Run, 900, 1, true},  {500, navi::RG_Action_State_Created, 900, 0, true},
    };
    for (const Case& c : cases) {
        // Init runs again for each case so the list holds only that case's action, letting the
        // count read 0 or 1.
        writer.Init(&route, nullptr, nullptr, 1, 0);
        ASSERT_TRUE(writer.GetActions().PushBack(Sign(c.gp, c.state)));
        _RG_JourneyProgress_t p = Progress(c.vehicle, c.valid);
        EXPECT_EQ(1, writer.TrimAction(&p));
        EXPECT_EQ(c.kept ? 1 : 0, writer.GetActionCount()) << c.gp << " " << c.state << " " << c.vehicle;
    }
}

// SaveGP keeps the list sorted by guide-point add distance, and the three at 300 stay in the order
// they arrived; a null action returns 4 and adds nothing.
TEST_F(RGWriterBaseTest, SaveGPKeepsGuidePointOrderAndArrivalOrderOfEquals) {
    navi::CNDeque<CRGAction*>& list = writer.GetActions();
    CRGSignAction* first = Sign(300, navi::RG_Action_State_Created);
    CRGSignAction* second = Sign(300, navi::RG_Action_State_Created);
    CRGSignAction* later = Sign(700, navi::RG_Action_State_Created);
    CRGSignAction* third = Sign(300, navi::RG_Action_State_Created);
    CRGSignAction* earlier = Sign(100, navi::RG_Action_State_Created);
    for (CRGSignAction* a : {first, second, later, third, earlier}) EXPECT_EQ(1, writer.SaveGP(a, list));
    std::vector<CRGAction*> order;
    for (int i = 0; i < list.GetSize(); ++i) order.push_back(list[i]);
    EXPECT_EQ((std::vector<CRGAction*>{earlier, first, second, third, later}), order);
    EXPECT_EQ(4, writer.SaveGP(nullptr, list));
    EXPECT_EQ(5, list.GetSize());
}

TEST_F(RGWriterBaseTest, NearestActionAndPrepareUninit) {
    int dist = 0;
    _RG_JourneyProgress_t p = Progress(1000);
    // An empty list returns false and writes 999999999 into dist, overwriting its 0.
    EXPECT_FALSE(writer.GetNearestActionAddDist(&p, dist));
    EXPECT_EQ(999999999, dist);
    ASSERT_TRUE(writer.GetActions().PushBack(Sign(900, navi::RG_Action_State_Run, 800)));
    ASSERT_TRUE(writer.GetActions().PushBack(Sign(1900, navi::RG_Action_State_Created, 1500)));
    ASSERT_TRUE(writer.GetActions().PushBack(Sign(1900, navi::RG_Action_State_Start, 1200)));
    // Of the add distances 800, 1500 and 1200 with the vehicle at 1000, 1200 comes back: the
    // nearest one ahead.
    EXPECT_TRUE(writer.GetNearestActionAddDist(&p, dist));
    EXPECT_EQ(1200, dist);
    // PrepareUninit ends the running and started actions but leaves the created one as it is;
    // Uninit then empties the list.
    EXPECT_EQ(1, writer.PrepareUninit());
    EXPECT_EQ(navi::RG_Action_State_End, writer.GetActionAt(0)->GetActionState());
    EXPECT_EQ(navi::RG_Action_State_Created, writer.GetActionAt(1)->GetActionState());
    EXPECT_EQ(navi::RG_Action_State_End, writer.GetActionAt(2)->GetActionState());
    EXPECT_EQ(1, writer.Uninit());
    EXPECT_EQ(0, writer.GetActionCount());
}

// Guide points on an in-memory route: link 0 of each class, then link 1.
class RGWriterGuidePointTest : public RGWriterBaseTest {
protected:
    // One 300 m step of three 100 m links with levels 0, 1 and 5, each 0.01 degree further north;
    // Point's roadClass becomes the link index, so it picks the level.
    void SetUp() override {
        RGWriterBaseTest::SetUp();
        vitest::NaviRouteBuilder b;
        b.Step(300);
        for (int level : {0, 1, 5}) {
            vitest::LinkSpec l = vitest::NaviRouteBuilder::StraightLink(116.3, 39.9 + level * 0.01, 100);
            l.level = level;
            b.Link(l);
        }
        ASSERT_TRUE(b.BuildInto(classes));
        writer.Init(&classes, nullptr, nullptr, 1, 0);
    }
    // A point of kind at addDist on the link of the road class (0 highway
    // main, 1 fast main, 2 other).
    CRGGuidePoint Point(uint32_t kind, int addDist, int roadClass, int length = 0) {
        navi::_RG_GP_Info_t info{};
        info.unGPKind = kind;
        info.nAddDist = addDist;
        info.nLength = length;
        // The third field of the link id is the link index within the step, in line with the ids
        // the out-road test uses.
        info.stInLinkID = navi::_Route_LinkID_t{0, 0, roadClass, 0};
        CRGGuidePoint p;
        p.SetGPInfo(&classes, info);
        return p;
    }
    navi::CRoute classes;
};

// On a class 0 next link a gap of 500 is very close, 650 close, 1200 near, 5000 middle and 40000
// far, while class 2 already calls 500 near; a destination via point gives Dest even at 50.
TEST_F(RGWriterGuidePointTest, GPRelationByGapAndRoadClass) {
    using R = navi::_RG_GP_Relationship_Enum;
    struct Case {
        int gap, nextClass;
        uint32_t nextVIA;
        R expected;
    } cases[] = {
        {650, 0, 0, navi::RG_GP_Relation_Close}, {500, 0, 0, navi::RG_GP_Relation_VeryClose},
        {1200, 0, 0, navi::RG_GP_Relation_Near}, {5000, 0, 0, navi::RG_GP_Relation_Middle},
        {40000, 0, 0, navi::RG_GP_Relation_Far}, {400, 1, 0, navi::RG_GP_Relation_Close},
        {100, 2, 0, navi::RG_GP_Relation_Close}, {50, 2, 0, navi::RG_GP_Relation_VeryClose},
        {500, 2, 0, navi::RG_GP_Relation_Near},  {50, 2, navi::RG_GP_VIA_Dest, navi::RG_GP_Relation_Dest},
    };
    for (const Case& c : cases) {
        CRGGuidePoint gp = Point(navi::RG_GP_Kind_Branch, 1000, 2, 20);
        // The next point starts at 1000 + 20 + gap, so the gap is measured from the end of the
        // first point's 20 m.
        CRGGuidePoint next =
            Point(c.nextVIA != 0 ? navi::RG_GP_Kind_VIA : navi::RG_GP_Kind_Branch, 1000 + 20 + c.gap, c.nextClass);
        if (c.nextVIA != 0) {
            navi::_RG_GP_Info_t info = next.GetGPInfo();
            info.stVIA.unVIABits = c.nextVIA;
            next.SetGPInfo(&classes, info);
        }
        R rel = navi::RG_GP_Relation_None;
        EXPECT_EQ(1, writer.GetGPRelation(gp, next, rel));
        EXPECT_EQ(c.expected, rel) << "gap " << c.gap << " class " << c.nextClass;
    }
    // Preset to Far, so the None below shows the call writes the relation even when the next point
    // is empty.
    R rel = navi::RG_GP_Relation_Far;
    writer.GetGPRelation(Point(navi::RG_GP_Kind_Branch, 0, 0), CRGGuidePoint(), rel);
    EXPECT_EQ(navi::RG_GP_Relation_None, rel);
}

// The distance follows kind, sub-kind, camera kind and road class, e.g. joint sub-kind 4 gives 100
// on class 2 but 200 on class 0; a point without an assistant distance returns 2 and sets dist to
// 0.
TEST_F(RGWriterGuidePointTest, AssistantGuideDistByPointAndRoadClass) {
    struct Case {
        uint32_t kind;
        uint32_t sub;
        int camera, roadClass, dist;
    } cases[] = {
        {navi::RG_GP_Kind_TrafficSafety, 64, 0, 1, 400},
        {navi::RG_GP_Kind_Joint, 4, 0, 2, 100},
        {navi::RG_GP_Kind_Joint, 4, 0, 0, 200},
        {navi::RG_GP_Kind_Branch, 32, 0, 0, 500},
        {navi::RG_GP_Kind_Construction, 8, 0, 1, 300},
        {navi::RG_GP_Kind_Construction, 16, 0, 0, 200},
        {navi::RG_GP_Kind_TrafficSafety, 32, 1, 2, 150},
        {navi::RG_GP_Kind_TrafficSafety, 32, 2, 1, 200},
        {navi::RG_GP_Kind_TrafficSafety, 4, 0, 2, 100},
        {navi::RG_GP_Kind_AreaChange, 4, 0, 2, 50},
        {navi::RG_GP_Kind_Construction, 0, 0, 0, 0},
        {navi::RG_GP_Kind_TrafficSafety, 128, 0, 0, 0},
        {navi::RG_GP_Kind_Lane, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CRGGuidePoint p = Point(c.kind, 500, c.roadClass);
        navi::_RG_GP_Info_t info = p.GetGPInfo();
        // Every sub-kind field gets the case's value, so one row serves whichever member the
        // point's kind reads.
        info.stBranch.unSubKind = c.sub;
        info.stJoint.unSubKind = c.sub;
        info.stConstruction.unSubKind = c.sub;
        info.stTrafficSafety.unSubKind = c.sub;
        info.stTrafficSafety.nCameraKind = c.camera;
        info.stAreaChange.unSubKind = c.sub;
        p.SetGPInfo(&classes, info);
        int dist = -1;
        EXPECT_EQ(c.dist != 0 ? 1 : 2, writer.GetAssistantActionGuideDist(p, dist)) << c.kind << "/" << c.sub;
        EXPECT_EQ(c.dist, dist) << c.kind << "/" << c.sub << " class " << c.roadClass;
    }
}

// The search follows unnamed ramp links from the out-link: after 3 or 19 it reaches the named
// link; with 25 it stops after 20 links, giving the in-road name followed by 辅路 when the last one
// looked at is a side road and nothing otherwise.
TEST(RGWriterOutRoadName, FollowsUnnamedRampsUpToTwentyLinks) {
    // A branch from a named road onto unnamed ramp links; what lies after.
    struct Case {
        int ramps;            // unnamed ramp links after the out-link
        uint32_t rampType;    // their type bits
        const char16_t* end;  // the name of the link after them
        uint32_t endType;
        std::u16string expected;
    } cases[] = {
        {3, 0x20, u"终点路", 0, u"终点路"},
        {19, 0x20, u"终点路", 0, u"终点路"},
        {25, 0x20 | 0x400, u"终点路", 0, u"主路辅路"},  // 20 links looked at, the last a side road
        {25, 0x20, u"终点路", 0, u""},                  // ... the last not a side road
        {0, 0, u"", 0, u""},                            // an unnamed ordinary link ends the search
    };
    for (const Case& c : cases) {
        vitest::NaviRouteBuilder b;
        b.Step(100);
        vitest::LinkSpec in = vitest::NaviRouteBuilder::StraightLink(116.3, 39.9, 100);
        in.name = u"主路";
        b.Link(in);
        b.Step(100);
        vitest::LinkSpec out = vitest::NaviRouteBuilder::StraightLink(116.3, 39.91, 100);
        out.type = 0x20;
        b.Link(out);
        for (int i = 0; i < c.ramps; ++i) {
            // Ramp links are 10 m long, each 0.001 degree further north.
            vitest::LinkSpec r = vitest::NaviRouteBuilder::StraightLink(116.3, 39.92 + i * 0.001, 10);
            r.type = c.rampType;
            b.Link(r);
        }
        vitest::LinkSpec e = vitest::NaviRouteBuilder::StraightLink(116.4, 39.9, 100);
        e.name = c.end;
        e.type = c.endType;
        b.Link(e);
        navi::CRoute route;
        ASSERT_TRUE(b.BuildInto(route));
        navi::CRGConfig config;
        CRGSignActionWriter w;
        w.SetConfig(&config);
        w.Init(&route, nullptr, nullptr, 1, 0);
        navi::_RG_GP_Info_t info{};
        info.unGPKind = navi::RG_GP_Kind_Branch;
        // The in-link is link 0 of step 0 and the out-link is link 0 of step 1, with the ramps and
        // the end link following it in step 1, matching the two Step calls above.
        info.stInLinkID = navi::_Route_LinkID_t{0, 0, 0, 0};
        info.stOutLinkID = navi::_Route_LinkID_t{0, 1, 0, 0};
        info.nOutLinkCnt = 1;
        CRGGuidePoint gp;
        gp.SetGPInfo(&route, info);
        _tamsu_vi::CVString name;
        EXPECT_EQ(1, w.GetBranchGPOutRoadName(gp, name));
        EXPECT_EQ(c.expected, rgtest::Text(name)) << c.ramps;
    }
}

// The writer control on R1's buffers.
class RGWriterControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(drive.Load(vitest::RouteR1()));
        // control points into the drive's director, so it is valid only while the fixture's drive
        // lives.
        control = &drive.Director().GetWriterControl();
    }
    GuideDrive drive;
    navi::CRGActionWriterControl* control = nullptr;
};

// Before Start the call returns 2; after it, a non-empty output array or a null progress returns 4
// and changes neither the array nor the sign writer's actions, while an empty array is filled with
// four actions and return 1.
TEST_F(RGWriterControlTest, GetActiveActionChecksItsArgumentsFirst) {
    _RG_JourneyProgress_t p = Progress(0);
    _tamsu_vi::CVArray<CRGAction*, CRGAction*> out;
    EXPECT_EQ(2, control->GetActiveAction(&p, out));  // not bound to buffers yet
    navi::CRGSpeakAction* manual = nullptr;
    EXPECT_EQ(2, control->GetSpeakActionForManual(&p, &manual));
    drive.Start();
    // The marker is never handed to a writer, so it is deleted here.
    CRGAction* marker = Sign(0, navi::RG_Action_State_Start);
    out.Add(marker);
    int before = control->GetSignWriter()->GetActionCount();
    EXPECT_EQ(4, control->GetActiveAction(&p, out));
    EXPECT_EQ(4, control->GetActiveAction(nullptr, out));
    EXPECT_EQ(1, out.GetSize());
    EXPECT_EQ(before, control->GetSignWriter()->GetActionCount());
    NDelete(marker);
    out.RemoveAll();
    EXPECT_EQ(1, control->GetActiveAction(&p, out));
    EXPECT_EQ(4, out.GetSize());  // the opening prompt; road name, simple map, remaining information
    int dist = 999999999;
    EXPECT_TRUE(control->GetNearestActionAddDist(&p, &dist));
    EXPECT_EQ(360, dist);  // the far prompt of the first turn: 900 - 500 - 40
}

// Three started grid-map actions are all active at 10 m, yet only the last one placed, at 5002, is
// returned.
TEST_F(RGWriterControlTest, OnlyTheLastActiveViewActionIsCollected) {
    drive.Start();
    navi::CRGViewActionWriter* view = control->GetViewWriter();
    std::vector<navi::CRGViewAction*> placed;
    for (int i = 0; i < 3; ++i) {
        navi::CRGViewAction* a = NNew<navi::CRGViewAction>(1, __FILE__, __LINE__);
        a->SetViewKind(navi::RG_ViewAction_Kind_GridMap);
        a->SetAddDist(0);
        a->SetGPAddDist(5000 + i);
        a->SetStopTiming(-5000);
        a->SetActionState(navi::RG_Action_State_Start);
        ASSERT_TRUE(view->GetActions().PushBack(a));
        placed.push_back(a);
    }
    _RG_JourneyProgress_t p = Progress(10);
    _tamsu_vi::CVArray<CRGAction*, CRGAction*> out;
    ASSERT_EQ(1, control->GetActiveAction(&p, out));
    int views = 0;
    for (int i = 0; i < out.GetSize(); ++i) {
        if (out[i]->GetActionKind() != navi::RG_Action_Kind_View) continue;
        ++views;
        EXPECT_EQ(placed[2], out[i]);
    }
    EXPECT_EQ(1, views);
}

// --- Sign writer ---

TEST(RGSignWriter, RoundaboutGivesASecondSimpleMapForTheExit) {
    // The first step's links are 300 and 60 m, and the 60 m one is the roundabout's virtual link.
    GuideStepWriter w;
    vitest::ShapePoint start = w.Current();
    // The last link of the step is the roundabout's (virtual) link.
    StepAnswerSpec in = w.Step("环前路", 0, {300, 60}, 14);
    in.vlinkNum = 1;
    StepAnswerSpec exit = w.Step("出口路", 0, {500}, 0);
    GuideDrive d;
    ASSERT_TRUE(d.Load(OneLeg(w, start, {in, exit})));
    d.Start();
    d.DriveTo(0, 900);
    std::vector<const SeenEvent*> shows = d.All(5);
    ASSERT_GE(shows.size(), 2u);
    // The first simple map is the roundabout picture; a later one carries the exit picture, the
    // exit road's name and value 60, the same as the roundabout link's length.
    EXPECT_EQ(u"turn_ring.png", shows[0]->picture[0]);
    const SeenEvent* out = nullptr;
    for (const SeenEvent* e : shows)
        if (e->picture[0] == u"turn_ring_out.png") out = e;
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(u"出口路", out->other);
    EXPECT_EQ(300, out->at);  // shown from the entry of the roundabout
    EXPECT_EQ(60, out->value[0]);
}

// A lane guide point at add distance 1000 with n lanes, the guide code, and one (mask, code) entry
// per pair.
navi::_RG_GP_Info_t LaneInfo(int n, int code, std::vector<std::pair<uint16_t, int>> entries) {
    navi::_RG_GP_Info_t info{};
    info.unGPKind = navi::RG_GP_Kind_Lane;
    info.nAddDist = 1000;
    info.stLane.usLaneCnt = static_cast<uint16_t>(n);
    info.stLane.nRouteGuideCode = code;
    info.stLane.usEntryCnt = static_cast<uint16_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) info.stLane.astEntry[i] = {entries[i].first, entries[i].second};
    return info;
}

// At most eight records are written, so with ten lanes the window shifts: code 3 targets lanes 8
// and 9 and shows lanes 2 to 9, while the other codes show 0 to 7; the picture distance is 1000 -
// 700 = 300.
TEST(RGSignWriter, LaneRecordsOfManyLanes) {
    // Ten lanes: lane i is mask bit 9 - i. Code 1 on lanes 0 and 1, code 3
    // on lanes 8 and 9, code 5 on lane 4.
    std::vector<std::pair<uint16_t, int>> entries = {{0x300, 1}, {0x003, 3}, {0x020, 5}};
    struct Case {
        int code;
        int firstLane;   // the lane shown in record 0
        int bareRecord;  // the record whose entries are not consulted
    } cases[] = {{3, 2, 0}, {1, 0, 7}, {5, 0, 7}, {9, 0, 7}};
    for (const Case& c : cases) {
        CRGGuidePoint gp;
        gp.SetGPInfo(nullptr, LaneInfo(10, c.code, entries));
        navi::_NE_VehicleLineInfo_t lanes;
        CRGSignActionWriter::BuildLaneInfo(gp, 700, lanes);
        ASSERT_EQ(8, lanes.nLaneCnt);
        EXPECT_EQ(300, lanes.nPictureDist);
        EXPECT_EQ(1000, lanes.nGuideAddDist);
        for (int r = 0; r < 8; ++r) {
            SCOPED_TRACE(testing::Message() << "code " << c.code << " record " << r);
            int lane = c.firstLane + r;
            const navi::_NE_LaneInfo_t& l = lanes.astLanes[r];
            // One record per case has no flag set at all, not even bNoArrow: record 0 when the
            // window starts at lane 2, and record 7 otherwise.
            if (r == c.bareRecord) {
                EXPECT_EQ(0, l.bCode1 | l.bCode3 | l.bCode5 | l.bNoArrow);
                continue;
            }
            EXPECT_EQ(lane <= 1 ? 1 : 0, l.bCode1);
            EXPECT_EQ(lane >= 8 ? 1 : 0, l.bCode3);
            EXPECT_EQ(lane == 4 ? 1 : 0, l.bCode5);
            EXPECT_EQ((lane == 4 || lane <= 1 || lane >= 8) ? 0 : 1, l.bNoArrow);
            // Recommended flags are set only on lanes whose code equals the point's guide code;
            // code 9 matches no entry and recommends none.
            EXPECT_EQ(c.code == 1 && lane <= 1 ? 1 : 0, l.bCode1Recommended);
            EXPECT_EQ(c.code == 3 && lane >= 8 ? 1 : 0, l.bCode3Recommended);
            EXPECT_EQ(c.code == 5 && lane == 4 ? 1 : 0, l.bCode5Recommended);
        }
    }
    // Added and removed lanes on both sides.
    navi::_RG_GP_Info_t info = LaneInfo(5, 1, {{0x1F, 1}});
    info.stLane.usLeftAddCnt = 1;
    info.stLane.usRightSubCnt = 2;
    CRGGuidePoint gp;
    gp.SetGPInfo(nullptr, info);
    navi::_NE_VehicleLineInfo_t lanes;
    CRGSignActionWriter::BuildLaneInfo(gp, 0, lanes);
    const int added[5] = {1, 0, 0, 0, 0}, removed[5] = {0, 0, 0, 1, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(added[i], lanes.astLanes[i].bAddLane) << i;
        EXPECT_EQ(removed[i], lanes.astLanes[i].bRemoveLane) << i;
    }
}

TEST(RGSignWriter, LanesBeyondTheSixteenBitMaskHaveNoArrow) {
    // Twenty lanes, code 1 (the first eight shown): lanes 0 to 3 sit at
    // bits 19 to 16, outside the masks.
    CRGGuidePoint gp;
    gp.SetGPInfo(nullptr, LaneInfo(20, 1, {{0xFFFF, 1}}));
    navi::_NE_VehicleLineInfo_t lanes;
    CRGSignActionWriter::BuildLaneInfo(gp, 0, lanes);
    // Records 4 to 6 read bits 15 to 13 of the 0xFFFF mask and carry code 1; records 0 to 3 get
    // only bNoArrow.
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(r < 4 ? 0 : 1, lanes.astLanes[r].bCode1) << r;
        EXPECT_EQ(r < 4 ? 1 : 0, lanes.astLanes[r].bNoArrow) << r;
    }
    // A server lane count of 65535 reads no bit beyond the masks either.
    gp.SetGPInfo(nullptr, LaneInfo(65535, 3, {{0xFFFF, 3}}));
    CRGSignActionWriter::BuildLaneInfo(gp, 0, lanes);
    // The count still stops at eight, and code 3 keeps the window at the right end, whose last
    // record has code 3.
    EXPECT_EQ(8, lanes.nLaneCnt);
    EXPECT_EQ(1, lanes.astLanes[7].bCode3);
}

// Lane guides at the ends of the first links of one road.
RouteAnswerSpec LaneRoute(GuideStepWriter& w, std::vector<double> links, std::vector<int> laneLinks) {
    // Every listed link gets a type 2 guide at its second shape point with two lanes, so with
    // links of 500 and gap the lane points fall at 500 and 500 + gap.
    vitest::ShapePoint start = w.Current();
    StepAnswerSpec s = w.Step("车道路", 0, links, 0);
    for (int k : laneLinks) {
        GuideAnswerSpec g;
        g.type = 2;
        g.linkIdx = std::to_string(k);
        g.geoIdx = 1;
        g.laneNum = 2;
        g.laneoLow = 0x82;
        s.guides.push_back(g);
    }
    return OneLeg(w, start, {s});
}

// With gap 40 only the later point at 540 gets a sign, with 30 neither does, and at 200 both do.
TEST(RGSignWriter, LanePointsCloseTogetherShowOnlyOnce) {
    struct Case {
        double gap;
        std::vector<int> shownFor;  // guide-point add dists of the lane signs shown
    } cases[] = {{40, {540}}, {30, {}}, {200, {500, 700}}};
    // (A sign held back to 30 m behind the previous point shows only
    // strictly inside its window: results every 5 m.)
    for (const Case& c : cases) {
        GuideStepWriter w;
        GuideDrive d;
        ASSERT_TRUE(d.Load(LaneRoute(w, {500, c.gap, 1000}, {0, 1})));
        d.Start();
        d.DriveTo(0, 1200, 5);
        std::vector<int> shown;
        for (const SeenEvent* e : d.All(11)) shown.push_back(e->lanes.nGuideAddDist);
        EXPECT_EQ(c.shownFor, shown) << "gap " << c.gap;
    }
}

// Each via point's simple map has a numbered picture and text, the last leg ends with the
// destination text, and an unnamed road is shown as 无名路 in the kind 2 event.
TEST(RGSignWriter, ViaPointWordsAndUnnamedRoads) {
    // Three legs: the via points are numbered; the roads have no names.
    GuideStepWriter w;
    vitest::ShapePoint start = w.Current();
    StepAnswerSpec a = w.Step("", 0, {500}, 0);
    vitest::ShapePoint v1 = w.Current();
    StepAnswerSpec b = w.Step("", 1, {500}, 0);
    vitest::ShapePoint v2 = w.Current();
    StepAnswerSpec c = w.Step("", 0, {500}, 0);
    GuideDrive d;
    ASSERT_TRUE(d.Load(Legs(w, start, {{a}, {b}, {c}}, {v1, v2, w.Current()})));
    d.Start();
    d.DriveTo(0, 1500);
    std::vector<const SeenEvent*> maps = d.All(5);
    ASSERT_EQ(3u, maps.size());
    EXPECT_EQ(u"turn_via_1.png", maps[0]->picture[0]);
    EXPECT_EQ(u"途径点1", maps[0]->other);
    EXPECT_EQ(u"turn_via_2.png", maps[1]->picture[0]);
    EXPECT_EQ(u"途径点2", maps[1]->other);
    EXPECT_EQ(u"目的地", maps[2]->other);
    ASSERT_NE(nullptr, d.First(2));
    EXPECT_EQ(u"无名路", d.First(2)->road);
}

// Words 18, 19 and 28 each remove one event kind, 11, 41 and 23 in turn, while kind 5 still shows;
// words for families R1 lacks remove none.
TEST(RGSignWriter, GuideSettingWordsSwitchFamiliesOff) {
    struct Case {
        int word;
        int missingKind;
    } cases[] = {{18, 11}, {19, 41}, {28, 23}};
    for (const Case& c : cases) {
        GuideDrive d;
        ASSERT_TRUE(d.Load(vitest::RouteR1()));
        navi::_NE_Guide_Setting_t setting{};
        // A word is switched on by setting its slot to 1; all others stay 0.
        setting.aunWords[c.word] = 1;
        d.guide.ChangeGuideSetting(setting);
        d.Start();
        d.DriveTo(0, 3000);
        EXPECT_EQ(nullptr, d.First(c.missingKind)) << c.word;
        EXPECT_NE(nullptr, d.First(5)) << c.word;
    }
    // Words of families this route lacks leave everything of R1 shown.
    GuideDrive d;
    ASSERT_TRUE(d.Load(vitest::RouteR1()));
    navi::_NE_Guide_Setting_t setting{};
    for (int word : {17, 20, 21, 22, 23, 24, 25, 29}) setting.aunWords[word] = 1;
    d.guide.ChangeGuideSetting(setting);
    d.Start();
    d.DriveTo(0, 3000);
    for (int kind : {11, 41, 23, 8}) EXPECT_NE(nullptr, d.First(kind)) << kind;
}

// One road with cameras: (link, sub-type, speed) each.
RouteAnswerSpec CameraRoute(GuideStepWriter& w, std::vector<std::vector<int>> cameras) {
    // One step of ten 100 m links; each camera sits on the first shape point of its link, so link
    // 3 is at 300 m, and a negative speed leaves the speed out.
    vitest::ShapePoint start = w.Current();
    StepAnswerSpec s = w.Step("摄像路", 0, std::vector<double>(10, 100), 0);
    for (const std::vector<int>& c : cameras) {
        GuideAnswerSpec g;
        g.type = 1;
        g.linkIdx = std::to_string(c[0]);
        g.subtype = c[1];
        g.hasSpeed = c[2] >= 0;
        g.speed = c[2] < 0 ? 0 : c[2];
        g.point = s.links[c[0]].points[0];
        s.guides.push_back(g);
    }
    return OneLeg(w, start, {s});
}

// Word 20 leaves only the speed camera's kind 41, and word 19 only the two kind 44 signs; with no
// word, all three show in road order.
TEST(RGSignWriter, CameraSwitchesApplyToEachCamera) {
    // An other camera at 300 m, a speed camera at 600 m, another other
    // camera at 800 m. Switching other cameras off keeps the speed camera.
    struct Case {
        int word;
        std::vector<int> shown;  // event kinds of the shows, in order
    } cases[] = {{0, {44, 41, 44}}, {20, {41}}, {19, {44, 44}}};
    for (const Case& c : cases) {
        GuideStepWriter w;
        GuideDrive d;
        ASSERT_TRUE(d.Load(CameraRoute(w, {{3, 2, 0}, {6, 1, 80}, {8, 2, 0}})));
        navi::_NE_Guide_Setting_t setting{};
        if (c.word != 0) setting.aunWords[c.word] = 1;
        d.guide.ChangeGuideSetting(setting);
        d.Start();
        d.DriveTo(0, 1000);
        std::vector<int> shown;
        for (const SeenEvent& e : d.events)
            if (e.kind == 41 || e.kind == 44) shown.push_back(e.kind);
        EXPECT_EQ(c.shown, shown) << "word " << c.word;
    }
    // A speed camera without a speed gets no sign.
    GuideStepWriter w;
    GuideDrive d;
    // Here the speed member is present but 0, and no kind 41 sign appears.
    ASSERT_TRUE(d.Load(CameraRoute(w, {{3, 1, 0}})));
    d.Start();
    d.DriveTo(0, 1000);
    EXPECT_EQ(nullptr, d.First(41));
}

// Step b's links are 50 and 450 m, so the joint on link 1 lies at 550, 50 m after the turn at 500;
// side 0 gives the left picture.
TEST(RGSignWriter, JointSignWaitsForTheManeuverBeforeIt) {
    GuideStepWriter w;
    vitest::ShapePoint start = w.Current();
    StepAnswerSpec a = w.Step("甲路", 0, {500}, 3);
    StepAnswerSpec b = w.Step("乙路", 1, {50, 450}, 0);
    GuideAnswerSpec joint;
    joint.type = 4;
    joint.linkIdx = "1";
    joint.side = 0;
    b.guides = {joint};
    GuideDrive d;
    ASSERT_TRUE(d.Load(OneLeg(w, start, {a, b})));
    d.Start();
    d.DriveTo(0, 1000);
    const SeenEvent* j = d.First(20);
    ASSERT_NE(nullptr, j);
    EXPECT_EQ(510, j->at);  // 550 - 100 - 40 = 410 would come before the turn at 500
    EXPECT_EQ(u"joint_left.png", j->picture[0]);
}

// Steps of 30000 m in 1000 s, 0 m in 50 s and 1000 m in 100 s; the current step counts pro rata
// and later ones whole. At 7500, 1000 * 22500 / 30000 = 750; at 29999 the share rounds down to 0;
// at 30250, 100 * 750 / 1000 = 75.
TEST(RGSignWriter, RemainingTimeIsProRataIn64Bits) {
    vitest::NaviRouteBuilder b;
    b.Step(30000, 1000).Link(vitest::NaviRouteBuilder::StraightLink(116.3, 39.9, 30000));
    b.Step(0, 50).Link(vitest::NaviRouteBuilder::StraightLink(116.3, 40.2, 0));
    b.Step(1000, 100).Link(vitest::NaviRouteBuilder::StraightLink(116.3, 40.2, 1000));
    navi::CRoute route;
    ASSERT_TRUE(b.BuildInto(route));
    struct Case {
        int vehicle, seconds;
    } cases[] = {{0, 1000 + 50 + 100}, {7500, 750 + 50 + 100}, {29999, 0 + 50 + 100}, {30250, 75}, {31000, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.seconds, CRGSignActionWriter::GetRemainTime(route, c.vehicle)) << c.vehicle;
}

// A right angle: 200 m south into the junction, then east.
class CrossShapeTest : public ::testing::Test {
protected:
    // Build parses the route, builds the main guide points in slide mode, binds the writer to them
    // and shapes the first one; it fails when no guide point is found, and this->config names the
    // member, not the local point configuration.
    bool Build(std::vector<StepAnswerSpec> steps, vitest::ShapePoint start, GuideStepWriter& w,
               navi::_NE_CrossShape_t& shape) {
        if (!vitest::ParseGuideRoute(OneLeg(w, start, steps), route)) return false;
        navi::CRGGuidePoints main;
        navi::_RG_GP_Config_t config = rgtest::MainConfig();
        main.Build(&config, &route, navi::RG_GP_RemoveMode_Slide, 0);
        if (main.GetSize() == 0) return false;
        writer.SetConfig(&this->config);
        writer.Init(&route, &main, nullptr, 1, 0);
        junction = main.GetAt(0);
        return writer.BuildCrossShape(junction, shape);
    }
    navi::CRGConfig config;
    navi::CRoute route;
    CRGSignActionWriter writer;
    CRGGuidePoint junction;
};

// 200 m south with turn code 7, then 200 m east: the shape runs from 50 m north of the junction to
// 50 m east of it, leaving at 90 degrees.
TEST_F(CrossShapeTest, RightAngleApproachAndExit) {
    GuideStepWriter w;
    vitest::ShapePoint start = w.Current();
    StepAnswerSpec in = w.Step("南行路", 1, {100, 100}, 7);
    vitest::ShapePoint cross = w.Current();
    StepAnswerSpec out = w.Step("东行路", 0, {100, 100}, 0);
    navi::_NE_CrossShape_t shape;
    ASSERT_TRUE(Build({in, out}, start, w, shape));
    ASSERT_GE(shape.nPointCnt, 3);
    navi::_NE_Pos_t c = {cross.x, cross.y};
    EXPECT_NEAR(50, navi::CGeoMath::Geo_EarthDistance(shape.astPoints[0], c), 1.0);
    EXPECT_GT(shape.astPoints[0].y, c.y);  // north of the junction: on the approach
    EXPECT_NEAR(50, navi::CGeoMath::Geo_EarthDistance(shape.astPoints[shape.nPointCnt - 1], c), 1.0);
    EXPECT_GT(shape.astPoints[shape.nPointCnt - 1].x, c.x);
    EXPECT_NEAR(90, shape.dExitDirection, 0.5);
}

// Each link is split into 60 pieces of about 1.67 m, far more points than the shape keeps: the
// count stops at exactly 50.
TEST_F(CrossShapeTest, DummyLinksInsideAddTheirPointsAndTheCountStopsAtFifty) {
    GuideStepWriter w;
    vitest::ShapePoint start = w.Current();
    StepAnswerSpec in = w.Step("南行路", 1, {100}, 7);
    // Sixty points over the approach and over the exit.
    in.links[0].points.clear();
    for (int i = 0; i <= 60; ++i) in.links[0].points.push_back(vitest::MoveBy(start, 1, i * 100.0 / 60));
    vitest::ShapePoint cross = in.links[0].points.back();
    StepAnswerSpec out = w.Step("东行路", 0, {100}, 0);
    out.links[0].points.clear();
    for (int i = 0; i <= 60; ++i) out.links[0].points.push_back(vitest::MoveBy(cross, 0, i * 100.0 / 60));
    navi::_NE_CrossShape_t shape;
    ASSERT_TRUE(Build({in, out}, start, w, shape));
    EXPECT_EQ(50, shape.nPointCnt);

    // A junction link inside the crossing (its virtual link, with a corner
    // point) adds its points only when it is a dummy link.
    auto shapeWith = [&](uint32_t attr, navi::_NE_CrossShape_t& out, vitest::ShapePoint& corner) {
        GuideStepWriter w2;
        vitest::ShapePoint s2 = w2.Current();
        StepAnswerSpec in2 = w2.Step("南行路", 1, {200, 20}, 7);
        in2.vlinkNum = 1;
        in2.attr = attr;
        vitest::LinkAnswerSpec& inner = in2.links[1];
        corner = vitest::MoveBy(vitest::MoveBy(inner.points[0], 1, 10), 0, 5);
        inner.points.insert(inner.points.begin() + 1, corner);
        StepAnswerSpec out2 = w2.Step("东行路", 0, {200}, 0);
        // The fixture's route is cleared so each build starts empty.
        route.Clear();
        return Build({in2, out2}, s2, w2, out);
    };
    navi::_NE_CrossShape_t plain, dummy;
    vitest::ShapePoint corner{0, 0};
    ASSERT_TRUE(shapeWith(0, plain, corner));
    ASSERT_TRUE(shapeWith(0x10, dummy, corner));
    // Only the dummy link's corner is added, one point more than the plain shape has.
    EXPECT_EQ(plain.nPointCnt + 1, dummy.nPointCnt);
    bool found = false;
    for (int i = 0; i < dummy.nPointCnt; ++i)
        found = found || (std::fabs(dummy.astPoints[i].x - corner.x) < 1e-5 &&
                          std::fabs(dummy.astPoints[i].y - corner.y) < 1e-5);  // the answer's precision
    EXPECT_TRUE(found);
}

// --- View writer ---

RouteAnswerSpec PictureRoute(GuideStepWriter& w, std::vector<int> graphTypes, const std::string& outName = "出路") {
    // One 500 m step per entry with turns alternating 3 and 7, then the out step; a nonzero type
    // attaches a picture whose name the view writer forms as admin & pattern.
    vitest::ShapePoint start = w.Current();
    std::vector<StepAnswerSpec> steps;
    for (size_t i = 0; i < graphTypes.size(); ++i) {
        StepAnswerSpec s = w.Step("入路" + std::to_string(i), static_cast<int>(i % 2), {500}, i % 2 == 0 ? 3 : 7);
        if (graphTypes[i] != 0) {
            vitest::GraphAnswerSpec g;
            g.type = graphTypes[i];
            g.patten = "bg" + std::to_string(i);
            g.arrow = "ar" + std::to_string(i);
            g.admin = "city";
            s.graphs = {g};
        }
        steps.push_back(s);
    }
    steps.push_back(w.Step(outName, static_cast<int>(graphTypes.size() % 2), {500}, 0));
    return OneLeg(w, start, steps);
}

// Grid type 6 gives show and hide kinds 17 and 19, while types 1 and 5 give 8 and 10; the picture
// shows at 210 and hides at 510, past the junction at 500.
TEST(RGViewWriter, GridKindsGiveViewKinds) {
    struct Case {
        int graphType;
        int showKind, hideKind;
    } cases[] = {{6, 17, 19}, {1, 8, 10}, {5, 8, 10}};
    for (const Case& c : cases) {
        GuideStepWriter w;
        GuideDrive d;
        ASSERT_TRUE(d.Load(PictureRoute(w, {c.graphType})));
        d.Start();
        d.DriveTo(0, 1000);
        const SeenEvent* show = d.First(c.showKind);
        ASSERT_NE(nullptr, show) << c.graphType;
        EXPECT_EQ(210, show->at);  // 500 - 300
        EXPECT_EQ(u"city&bg0", show->picture[0]);
        EXPECT_EQ(1, show->mapKind);
        ASSERT_NE(nullptr, d.First(c.hideKind)) << c.graphType;
        EXPECT_EQ(510, d.First(c.hideKind)->at);
    }
}

// A single update at 0 passes over the two branches without pictures and places one view action at
// 1500, the third junction.
TEST(RGViewWriter, BranchesWithoutPicturesAreSkippedInOneCall) {
    GuideStepWriter w;
    GuideDrive d;
    ASSERT_TRUE(d.Load(PictureRoute(w, {0, 0, 1})));
    d.Start();
    d.At(0);
    navi::CRGViewActionWriter* view = d.Director().GetWriterControl().GetViewWriter();
    ASSERT_EQ(1, view->GetActionCount());
    EXPECT_EQ(1500, view->GetActionAt(0)->GetGPAddDist());
    d.DriveTo(10, 2000);
    ASSERT_NE(nullptr, d.First(8));
    EXPECT_EQ(u"city&bg2", d.First(8)->picture[0]);
    EXPECT_EQ(nullptr, d.First(17));  // no direction board besides
}

// The picture name is cut to 32 units, losing the pattern's last character, and the 40-character
// road name is cut to 31.
TEST(RGViewWriter, LongNamesAreCut) {
    GuideStepWriter w;
    GuideDrive d;
    std::string longName;
    for (int i = 0; i < 40; ++i) longName += "长";
    RouteAnswerSpec spec = PictureRoute(w, {1}, longName);
    // A picture name of 32 units exactly fills its field.
    spec.legs[0].steps[0].graphs[0].admin = "abcdefghijklmnop";
    spec.legs[0].steps[0].graphs[0].patten = "qrstuvwxyz012345";
    ASSERT_TRUE(d.Load(spec));
    d.Start();
    d.DriveTo(0, 300);
    const SeenEvent* show = d.First(8);
    ASSERT_NE(nullptr, show);
    EXPECT_EQ(u"abcdefghijklmnop&qrstuvwxyz01234", show->picture[0]);
    EXPECT_EQ(31u, show->other.size());
    EXPECT_EQ(U16(longName).substr(0, 31), show->other);
}

}  // namespace
