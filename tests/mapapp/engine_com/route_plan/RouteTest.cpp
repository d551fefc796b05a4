// The route model on builder routes: Build's distances, flags, guide
// placement and sections, validity, the link accessors, deep copies and the
// road condition.
#include <gtest/gtest.h>

#include <vector>

#include "AllocFaultSweep.h"
#include "NaviRouteBuilder.h"
#include "route_plan/Route.h"
#include "util/GeoMath.h"
#include "util/NMem.h"
#include "vos/VAllocFault.h"
#include "util/NaviFunc.h"

namespace {

using navi::_NE_Pos_t;
using navi::_Route_GuideInfo_t;
using navi::CGeoMath;
using navi::CGuideInfo;
using navi::CRoute;
using navi::CRouteStep;
using navi::CRPLink;
using vitest::LinkSpec;
using vitest::NaviRouteBuilder;

// Tick value returned by FakeNow; SetUp sets it before the build so the route's build time can be
// checked against 424242.
unsigned int g_now = 0;
unsigned int FakeNow() { return g_now; }

// leg 0: step 0 L0 (100 m, 3 points), L1 (150 m); step 1 L2 (200 m, 4 points)
// leg 1: step 0 L3 (120 m), L4 (80 m)
class RouteBuildTest : public ::testing::Test {
protected:
    // Builds the fixture route described above, with L0 kept so tests can recompute distances from
    // its real shape points.
    void SetUp() override {
        g_now = 424242;
        // The fake clock must be installed before BuildInto, since the build time the route
        // records is read from this source.
        V_SetTickCountSource(&FakeNow);
        l0 = NaviRouteBuilder::StraightLink(116.0, 39.0, 100, 3);
        LinkSpec l1 = NaviRouteBuilder::StraightLink(116.0, 39.001, 150);
        LinkSpec l2 = NaviRouteBuilder::StraightLink(116.0, 39.003, 200, 4);
        // L2 gets its own level, type, name and width; the copy tests read this name back from the
        // copy of leg 0, step 1.
        l2.level = 0;
        l2.type = 0x24;
        l2.name = u"环路";
        l2.width = 3;

        // Guide indexes are local to the step: the cross's in-link is L1, the speed limit spans
        // two links from L0, so L0 and L1, and the joint sits on L0.
        _Route_GuideInfo_t cross = NaviRouteBuilder::Guide(navi::RP_GuideKind_Cross);
        cross.stCross.nInLinkIdx = 1;
        _Route_GuideInfo_t speed = NaviRouteBuilder::Guide(navi::RP_GuideKind_SpeedLimit);
        speed.stSpeedLimit.nLinkIdx = 0;
        speed.stSpeedLimit.nLinkCnt = 2;
        speed.stSpeedLimit.nSpeed = 60;
        _Route_GuideInfo_t joint = NaviRouteBuilder::Guide(navi::RP_GuideKind_Joint);
        joint.stJoint.nLinkIdx = 0;
        // Two cameras on L0: inside lies halfway between L0's points 1 and 2, while beyond names
        // L0's last point but a position about a kilometre north of the link, so its distance is
        // expected to be capped at L0's 100 m.
        _Route_GuideInfo_t inside = NaviRouteBuilder::Guide(navi::RP_GuideKind_Camera);
        inside.stCamera.nLinkIdx = 0;
        inside.stCamera.nShapeIdx = 1;
        inside.stCamera.stPos = Midpoint(l0.points[1], l0.points[2]);
        _Route_GuideInfo_t beyond = NaviRouteBuilder::Guide(navi::RP_GuideKind_Camera);
        beyond.stCamera.nLinkIdx = 0;
        beyond.stCamera.nShapeIdx = 2;
        beyond.stCamera.stPos = _NE_Pos_t{116.0, 39.01};
        // The range and the lane are added to step 1, where L2 is link 0.
        _Route_GuideInfo_t range = NaviRouteBuilder::Guide(navi::RP_GuideKind_Range);
        range.stRange.nLinkIdx = 0;
        range.stRange.nLinkCnt = 1;
        _Route_GuideInfo_t lane = NaviRouteBuilder::Guide(navi::RP_GuideKind_Lane);
        lane.stLane.nLinkIdx = 0;

        // Leg() and Step() open a new leg and step, and Link and AddGuide attach to the step
        // opened last, so every guide in this chain belongs to leg 0, step 0.
        NaviRouteBuilder b;
        b.Leg().Step().Link(l0).Link(l1).AddGuide(cross).AddGuide(speed).AddGuide(joint).AddGuide(inside).AddGuide(
            beyond);
        b.Step().Link(l2).AddGuide(lane).AddGuide(range);
        // Leg 1 is one step of L3 (120 m) and L4 (80 m) with no guides.
        b.Leg()
            .Step()
            .Link(NaviRouteBuilder::StraightLink(116.0, 39.005, 120))
            .Link(NaviRouteBuilder::StraightLink(116.0, 39.006, 80));
        // ASSERT in SetUp keeps the test bodies from running against a half-built route.
        ASSERT_TRUE(b.BuildInto(route));
    }
    // Clears the fake tick source so it does not outlive the fixture.
    void TearDown() override { V_SetTickCountSource(nullptr); }

    static _NE_Pos_t Midpoint(const _NE_Pos_t& a, const _NE_Pos_t& b) {
        return _NE_Pos_t{(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
    // Both helpers index through operator[], which the validity test shows returns nullptr past
    // the end.
    CRouteStep* Step(int leg, int step) { return (*route[leg])[step]; }
    CRPLink* Link(int leg, int step, int link) { return (*Step(leg, step))[link]; }
    // Collects each guide's unKind in the step's stored order, which can differ from the order the
    // guides were added.
    std::vector<uint32_t> Kinds(int leg, int step) {
        std::vector<uint32_t> kinds;
        for (int i = 0; i < Step(leg, step)->GetGuideSize(); ++i)
            kinds.push_back(Step(leg, step)->GetGuideInfoByIdx(i)->GetGuideInfo().unKind);
        return kinds;
    }

    LinkSpec l0;
    CRoute route;
};

TEST_F(RouteBuildTest, AddDistsAreRunningSumsAndOnlyLastLinkIsLast) {
    // Expected running sums along the whole route: L1 starts after L0's 100 m, L2 after 100 + 150
    // = 250, L3 after 250 + 200 = 450 and L4 after 450 + 120 = 570; only L4, leg 1 link 1, is the
    // route's last link.
    struct Case {
        int leg, step, link;
        double addDist;
    } links[] = {{0, 0, 0, 0}, {0, 0, 1, 100}, {0, 1, 0, 250}, {1, 0, 0, 450}, {1, 0, 1, 570}};
    for (const Case& c : links) {
        CRPLink* link = Link(c.leg, c.step, c.link);
        EXPECT_EQ(c.addDist, link->GetAddDist()) << c.leg << c.step << c.link;
        EXPECT_EQ(c.leg == 1 && c.link == 1 ? 1 : 0, link->GetLinkID().bIsLast) << c.leg << c.step << c.link;
    }
    // Legs and steps take the add distance of their first link: leg 1 and step (1,0) start at 450,
    // step (0,1) at 250.
    EXPECT_EQ(0, route[0]->GetAddDist());
    EXPECT_EQ(450, route[1]->GetAddDist());
    EXPECT_EQ(0, Step(0, 0)->GetAddDist());
    EXPECT_EQ(250, Step(0, 1)->GetAddDist());
    EXPECT_EQ(450, Step(1, 0)->GetAddDist());
    // L2's 4 points are the most on any link.
    EXPECT_EQ(4u, route.GetLinkMaxShapePointCnt());
    EXPECT_EQ(424242u, route.GetBuildTime());
    // Step (0,0) holds L0's 3 points plus L1's 2, giving 5; leg 0 adds L2's 4, giving 9.
    EXPECT_EQ(5u, Step(0, 0)->GetShapePointCount());
    EXPECT_EQ(9u, route[0]->GetShapePointCount());
    EXPECT_TRUE(route.IsValid());
}

TEST_F(RouteBuildTest, GuidesSitWhereTheirKindsSayAndEqualOnesKeepOrder) {
    // Parsed order: cross, speed limit, joint, camera inside, camera beyond.
    EXPECT_EQ((std::vector<uint32_t>{4, 8, 2, 2, 1}), Kinds(0, 0));
    CRouteStep* step = Step(0, 0);
    // Guides are stored by add distance; the speed limit and the joint both sit at L0's start, 0
    // m, so they keep the order in which they were added.
    EXPECT_EQ(0, step->GetGuideInfoByIdx(0)->GetAddDist());
    EXPECT_EQ(0, step->GetGuideInfoByIdx(1)->GetAddDist());
    // The inside camera's distance follows L0's shape: point 0 to point 1, then point 1 to the
    // camera's midpoint.
    double inside = CGeoMath::Geo_SphereDistance(l0.points[0], l0.points[1]) +
                    CGeoMath::Geo_SphereDistance(l0.points[1], Midpoint(l0.points[1], l0.points[2]));
    // Keeps the exact match below from being the 100 m cap in disguise.
    ASSERT_LT(inside, 100);
    EXPECT_DOUBLE_EQ(inside, step->GetGuideInfoByIdx(2)->GetAddDist());
    EXPECT_EQ(100, step->GetGuideInfoByIdx(3)->GetAddDist());  // capped at the link's end
    EXPECT_EQ(250, step->GetGuideInfoByIdx(4)->GetAddDist());  // the cross at its in-link's end
    EXPECT_EQ(step->GetGuideInfoByIdx(4), step->GetCrossGuide());
    // The step holds five guides, so index 5 is past the end.
    EXPECT_EQ(nullptr, step->GetGuideInfoByIdx(5));

    // Lanes at the link's end, the range at its start.
    EXPECT_EQ((std::vector<uint32_t>{64, 1024}), Kinds(0, 1));
    // The range sits at L2's start, 250 m, and so comes before the lane, although the lane was
    // added first; the lane sits at L2's end, 250 + 200 = 450 m.
    EXPECT_EQ(250, Step(0, 1)->GetGuideInfoByIdx(0)->GetAddDist());
    EXPECT_EQ(450, Step(0, 1)->GetGuideInfoByIdx(1)->GetAddDist());
    // Step 1 has no cross guide, so the accessor returns nullptr.
    EXPECT_EQ(nullptr, Step(0, 1)->GetCrossGuide());
}

TEST_F(RouteBuildTest, SectionsSetSpeedsAndSumLengths) {
    // The speed-limit section over L0 and L1 writes its speed 60 into both links; L2, outside it,
    // keeps 0.
    EXPECT_EQ(60, Link(0, 0, 0)->GetSpeedLimit());
    EXPECT_EQ(60, Link(0, 0, 1)->GetSpeedLimit());
    EXPECT_EQ(0, Link(0, 1, 0)->GetSpeedLimit());
    // A section's length is the sum of its links: 100 + 150 = 250 for the speed limit, and 200 for
    // the range over L2 alone.
    EXPECT_EQ(250, Step(0, 0)->GetGuideInfoByIdx(0)->GetGuideInfo().stSpeedLimit.dLength);
    EXPECT_EQ(200, Step(0, 1)->GetGuideInfoByIdx(0)->GetGuideInfo().stRange.dLength);
}

TEST(RouteGuideIndexTest, ServerIndexesOutsideTheStepAreContained) {
    // Link a is 100 m in 3 points, link b is 50 m in 2.
    LinkSpec a = NaviRouteBuilder::StraightLink(116.0, 39.0, 100, 3);
    LinkSpec b = NaviRouteBuilder::StraightLink(116.0, 39.001, 50, 2);
    std::vector<_Route_GuideInfo_t> guides;
    // Makes a guide of the given kind, lets the callback fill its index fields, then queues it for
    // the builder.
    auto add = [&guides](uint32_t kind, auto fill) {
        _Route_GuideInfo_t g = NaviRouteBuilder::Guide(kind);
        fill(g);
        guides.push_back(g);
    };
    // In-link 7, lane link -3 and camera link 2 all lie outside this two-link step; the default
    // branch below expects such guides at 0 m.
    add(navi::RP_GuideKind_Cross, [](_Route_GuideInfo_t& g) { g.stCross.nInLinkIdx = 7; });
    add(navi::RP_GuideKind_Lane, [](_Route_GuideInfo_t& g) { g.stLane.nLinkIdx = -3; });
    add(navi::RP_GuideKind_Camera, [](_Route_GuideInfo_t& g) {
        g.stCamera.nLinkIdx = 2;
        g.stCamera.nShapeIdx = 0;
    });
    add(navi::RP_GuideKind_Sign, [](_Route_GuideInfo_t& g) {
        g.stSign.nLinkIdx = 0;
        g.stSign.nShapeIdx = 1000000;  // beyond the last point: counts as the last point
    });
    // A negative shape index together with a position on b's first point: the guide is expected at
    // b's start, 100 m.
    add(navi::RP_GuideKind_Construction, [](_Route_GuideInfo_t& g) {
        g.stConstruction.nLinkIdx = 1;
        g.stConstruction.nShapeIdx = -5;
        g.stConstruction.stPos = _NE_Pos_t{116.0, 39.001};  // the link's first point
    });
    add(navi::RP_GuideKind_Range, [](_Route_GuideInfo_t& g) {
        // The range starts on b and claims a huge link count; it is expected at 100 m, with its
        // length cut to b's 50 m.
        g.stRange.nLinkIdx = 1;
        g.stRange.nLinkCnt = 0x7FFFFFFF;
    });
    add(navi::RP_GuideKind_SpeedLimit, [](_Route_GuideInfo_t& g) {
        // The section starts one link before the step; only link a is left inside it, so it is
        // expected at 0 m with a length of 100.
        g.stSpeedLimit.nLinkIdx = -1;
        g.stSpeedLimit.nLinkCnt = 2;
        g.stSpeedLimit.nSpeed = 40;
    });
    // A guide whose kind has two kind bits set and whose index fields are left at the builder's
    // defaults.
    add(navi::RP_GuideKind_Camera | navi::RP_GuideKind_Joint, [](_Route_GuideInfo_t&) {});

    NaviRouteBuilder builder;
    builder.Step().Link(a).Link(b);
    for (const auto& g : guides) builder.AddGuide(g);
    CRoute route;
    ASSERT_TRUE(builder.BuildInto(route));
    CRouteStep* step = (*route[0])[0];
    // The sign's shape index lies past the last point and counts as a's point 2, so its distance
    // is the sum of a's two segments.
    double signDist =
        CGeoMath::Geo_SphereDistance(a.points[0], a.points[1]) + CGeoMath::Geo_SphereDistance(a.points[1], a.points[2]);
    // The kind picks the expectation; any guide not matched by a case is expected at 0 m.
    for (int i = 0; i < step->GetGuideSize(); ++i) {
        const CGuideInfo* g = step->GetGuideInfoByIdx(i);
        const _Route_GuideInfo_t& info = g->GetGuideInfo();
        switch (info.unKind) {
            case navi::RP_GuideKind_Sign:
                EXPECT_DOUBLE_EQ(signDist, g->GetAddDist());
                break;
            case navi::RP_GuideKind_Construction:
                EXPECT_EQ(100, g->GetAddDist());
                break;
            case navi::RP_GuideKind_Range:
                EXPECT_EQ(100, g->GetAddDist());
                EXPECT_EQ(50, info.stRange.dLength);
                break;
            case navi::RP_GuideKind_SpeedLimit:
                EXPECT_EQ(0, g->GetAddDist());
                EXPECT_EQ(100, info.stSpeedLimit.dLength);
                break;
            default:
                EXPECT_EQ(0, g->GetAddDist()) << info.unKind;
        }
    }
    // Only link a receives speed 40, because the section is clipped to the step's links.
    EXPECT_EQ(40, (*step)[0]->GetSpeedLimit());
    EXPECT_EQ(0, (*step)[1]->GetSpeedLimit());
}

TEST(RouteValidityTest, ValidOnlyWithAFirstStepLink) {
    CRoute empty;
    EXPECT_FALSE(empty.IsValid());
    // operator[] returns nullptr for a leg that does not exist, here on a route with no legs.
    EXPECT_EQ(nullptr, empty[0]);

    CRoute noSteps;
    // A leg added with no steps still leaves the route invalid.
    auto* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
    ASSERT_TRUE(noSteps.AddLeg(leg));
    EXPECT_FALSE(noSteps.IsValid());

    CRoute noLinks;
    // The first step has no link while the second has one, and the route is still invalid, since
    // validity needs a link in the first step.
    NaviRouteBuilder().Step().Step().Link(NaviRouteBuilder::StraightLink(1, 1, 10)).BuildInto(noLinks);
    EXPECT_FALSE(noLinks.IsValid());

    CRoute one;
    ASSERT_TRUE(NaviRouteBuilder().Step().Link(NaviRouteBuilder::StraightLink(1, 1, 10)).BuildInto(one));
    EXPECT_TRUE(one.IsValid());
    // A single link is both first and last, so bIsLast is set on its id.
    EXPECT_EQ(1, (*(*one[0])[0])[0]->GetLinkID().bIsLast);
    EXPECT_EQ(nullptr, (*one[0])[1]);
    EXPECT_EQ(nullptr, (*(*one[0])[0])[1]);
    // Negative indexes also return nullptr.
    EXPECT_EQ(nullptr, one[-1]);
}

TEST(RouteLinkTest, CrossArriveTimeShapePointsAndRectangle) {
    CRPLink link;
    unsigned int tick = 99;
    // A fresh link has no end-node cross, so there is no arrival time to report.
    EXPECT_FALSE(link.GetCrossArriveTime(tick));
    link.SetEndNodeCross(1);
    EXPECT_FALSE(link.GetCrossArriveTime(tick));  // 1000000.0 is not below 999990
    // A later call replaces the stored tick only with a smaller first argument: 600 keeps tick 7,
    // and 400 brings in tick 11.
    link.SetCrossArriveTime(500, 7);
    EXPECT_TRUE(link.GetCrossArriveTime(tick));
    EXPECT_EQ(7u, tick);
    link.SetCrossArriveTime(600, 9);
    EXPECT_TRUE(link.GetCrossArriveTime(tick));
    EXPECT_EQ(7u, tick);
    link.SetCrossArriveTime(400, 11);
    link.GetCrossArriveTime(tick);
    EXPECT_EQ(11u, tick);

    _NE_Pos_t pos{0, 0};
    // With no shape points, any index returns 3.
    EXPECT_EQ(3, link.GetShapePointByIdx(0, pos));
    link.GetShapePointTable().Add(_NE_Pos_t{2, 5});
    link.GetShapePointTable().Add(_NE_Pos_t{-1, 3});
    // Index 1 is the last of two points and returns 1 with pos set to (-1, 3); index 2 is past the
    // end and returns 3 again.
    EXPECT_EQ(1, link.GetShapePointByIdx(1, pos));
    EXPECT_EQ(-1, pos.x);
    EXPECT_EQ(3, link.GetShapePointByIdx(2, pos));
    // The bounding box spans the points: left and right are the smallest and largest x, top is the
    // largest y and bottom the smallest.
    link.CalcMBR();
    EXPECT_EQ(-1, link.GetMBR().left);
    EXPECT_EQ(5, link.GetMBR().top);
    EXPECT_EQ(2, link.GetMBR().right);
    EXPECT_EQ(3, link.GetMBR().bottom);

    // With level 0 and this type, the tunnel, slave and highway-main checks all hold and dummy
    // does not; the later type 0x10 alone makes the link dummy.
    link.SetLevel(0);
    link.SetType(0x8000 | 0x400);
    EXPECT_TRUE(link.IsTunnel());
    EXPECT_TRUE(link.IsSlave());
    EXPECT_TRUE(link.IsHighwayMain());
    EXPECT_FALSE(link.IsDummy());
    link.SetType(0x10);
    EXPECT_TRUE(link.IsDummy());
}

TEST_F(RouteBuildTest, CopiesAreDeepAndCarryRoadCondition) {
    // Each item is an end shape index and a status, read back below as nEndShapeIdx 20 and nStatus
    // 3.
    navi::_NE_RoadCondition_Item_t items[] = {{10, 1}, {20, 3}};
    // SetRoadCondition returns 1 when it succeeds.
    ASSERT_EQ(1, route.SetRoadCondition(navi::CNaviAString("digest-1"), items, 2));
    route.SetPlanMode(navi::NE_RoutePlan_Mode_2);
    // Both the copy constructor and assignment are checked the same way in the loop below.
    CRoute copy(route);
    CRoute assigned;
    assigned = route;
    for (CRoute* c : {&copy, &assigned}) {
        ASSERT_EQ(2, c->GetLegSize());
        EXPECT_EQ(navi::NE_RoutePlan_Mode_2, c->GetPlanMode());
        for (int l = 0; l < 2; ++l) {
            // Each leg, step, link, shape table and guide in the copy must be a different object
            // from the source's, while the distances match.
            EXPECT_NE(route[l], (*c)[l]);
            for (int s = 0; s < route[l]->GetStepSize(); ++s) {
                CRouteStep* mine = (*route[l])[s];
                CRouteStep* theirs = (*(*c)[l])[s];
                ASSERT_NE(nullptr, theirs);
                EXPECT_NE(mine, theirs);
                ASSERT_EQ(mine->GetLinkCount(), theirs->GetLinkCount());
                for (int k = 0; k < mine->GetLinkCount(); ++k) {
                    EXPECT_NE((*mine)[k], (*theirs)[k]);
                    EXPECT_EQ((*mine)[k]->GetAddDist(), (*theirs)[k]->GetAddDist());
                    EXPECT_NE((*mine)[k]->GetShapePointTable().GetData(), (*theirs)[k]->GetShapePointTable().GetData());
                }
                for (int g = 0; g < mine->GetGuideSize(); ++g) {
                    EXPECT_NE(mine->GetGuideInfoByIdx(g), theirs->GetGuideInfoByIdx(g));
                    EXPECT_EQ(mine->GetGuideInfoByIdx(g)->GetAddDist(), theirs->GetGuideInfoByIdx(g)->GetAddDist());
                }
            }
        }
        navi::CNaviAString digest;
        int count = 0;
        navi::_NE_RoadCondition_Item_t* got = nullptr;
        // The returned item array belongs to the caller, which frees it with NFree below.
        ASSERT_EQ(1, c->GetRoadCondition(digest, count, &got));
        EXPECT_STREQ("digest-1", digest.GetBuffer());
        ASSERT_EQ(2, count);
        EXPECT_EQ(20, got[1].nEndShapeIdx);
        EXPECT_EQ(3, got[1].nStatus);
        NFree(got);
    }
    // L2's name reaches the copy at leg 0, step 1, link 0.
    EXPECT_EQ(u"环路", std::u16string(reinterpret_cast<const char16_t*>(
                           static_cast<const unsigned short*>((*(*copy[0])[1])[0]->GetName()))));

    // Clear empties the source's legs, length, plan mode and road condition; the copy keeps its
    // own two legs.
    route.Clear();
    EXPECT_EQ(0, route.GetLegSize());
    EXPECT_FALSE(route.IsValid());
    EXPECT_EQ(0, route.GetLength());
    EXPECT_EQ(navi::NE_RoutePlan_Mode_Invalid, route.GetPlanMode());
    navi::CNaviAString digest;
    int count = -1;
    navi::_NE_RoadCondition_Item_t* got = nullptr;
    // After Clear, the call still sets count to 0.
    route.GetRoadCondition(digest, count, &got);
    EXPECT_EQ(0, count);
    EXPECT_EQ(2, copy.GetLegSize());  // the copy is its own
}

TEST_F(RouteBuildTest, CopyUnderFailingAllocationsIsWholeOrEmpty) {
    navi::_NE_RoadCondition_Item_t items[] = {{10, 1}};
    ASSERT_EQ(1, route.SetRoadCondition(navi::CNaviAString("digest"), items, 1));
    CRoute copy;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CRoute::CopyFrom";
    // run is the operation under test, verify checks its outcome and is told whether a failure was
    // injected, and teardown clears the copy between runs.
    sweep.run = [&] { return copy.CopyFrom(route); };
    sweep.verify = [&](bool injected) {
        navi::CNaviAString digest;
        int count = 0;
        navi::_NE_RoadCondition_Item_t* got = nullptr;
        // A failed allocation must leave the copy empty: no legs, and GetRoadCondition returns 5,
        // the result seen on a route with no road condition.
        if (injected) {
            EXPECT_EQ(0, copy.GetLegSize());
            EXPECT_EQ(5, copy.GetRoadCondition(digest, count, &got));
            return;
        }
        // When no failure is injected, every part of the fixture must arrive: 2 legs, 2 steps in
        // leg 0, L3 and L4, the 5 guides of step (0,0) and L2's two-character name.
        ASSERT_EQ(2, copy.GetLegSize());
        ASSERT_EQ(2, copy[0]->GetStepSize());
        EXPECT_EQ(2, (*copy[1])[0]->GetLinkCount());
        EXPECT_EQ(5, (*copy[0])[0]->GetGuideSize());
        EXPECT_EQ(2, (*(*copy[0])[1])[0]->GetName().GetLength());
        EXPECT_EQ(1, copy.GetRoadCondition(digest, count, &got));
        EXPECT_EQ(1, count);
        NFree(got);
    };
    sweep.teardown = [&] { copy.Clear(); };
    vitest::AllocFaultSweepResult result = vitest::SweepAllocationFailures(sweep);
    // More than 17 injected failures means the copy passes through at least that many allocations.
    EXPECT_GT(result.injected, 17u);
}

TEST(RouteRoadConditionTest, ResultCodes) {
    CRoute route;
    navi::CNaviAString digest;
    int count = -1;
    navi::_NE_RoadCondition_Item_t* items = nullptr;
    // With no road condition set, the result is 5 and count is reset to 0.
    EXPECT_EQ(5, route.GetRoadCondition(digest, count, &items));
    EXPECT_EQ(0, count);
    ASSERT_EQ(1, route.SetRoadCondition(navi::CNaviAString("d"), nullptr, 0));
    // A null output pointer gives 3.
    EXPECT_EQ(3, route.GetRoadCondition(digest, count, nullptr));
    // An empty item list gives 1 with count 0 and a null array.
    EXPECT_EQ(1, route.GetRoadCondition(digest, count, &items));
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, items);
    navi::_NE_RoadCondition_Item_t one[] = {{5, 2}};
    ASSERT_EQ(1, route.SetRoadCondition(navi::CNaviAString("d"), one, 1));
    // With an allocation failure armed, copying out the one item returns 4 and count stays 0.
    _tamsu_vi::VAllocFault::Arm(1);
    EXPECT_EQ(4, route.GetRoadCondition(digest, count, &items));
    _tamsu_vi::VAllocFault::Disarm();
    EXPECT_EQ(0, count);
}

TEST(RouteTraversalTest, LinkIdsStepAcrossStepsAndLegs) {
    NaviRouteBuilder b;
    // Leg 0 has two steps of one link each; leg 1 has one step of two links.
    b.Leg().Step().Link(NaviRouteBuilder::StraightLink(1, 1, 10)).Step().Link(NaviRouteBuilder::StraightLink(1, 1, 10));
    b.Leg().Step().Link(NaviRouteBuilder::StraightLink(1, 1, 10)).Link(NaviRouteBuilder::StraightLink(1, 1, 10));
    CRoute route;
    ASSERT_TRUE(b.BuildInto(route));
    navi::_Route_LinkID_t id{0, 0, 0, 0};
    std::vector<std::vector<int>> seen;
    // Add1 returns 1 each time it moves to a next link; the loop records every id, including the
    // starting one.
    do {
        seen.push_back({id.nLegIdx, id.nStepIdx, id.nLinkIdx, id.bIsLast});
    } while (route.RouteLinkIDAdd1(id) == 1);
    // Stepping crosses step and leg bounds, and bIsLast is set only on the final link.
    EXPECT_EQ((std::vector<std::vector<int>>{{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 1}}), seen);
    // Stepping past the last link sets the id to -1.
    EXPECT_EQ(-1, id.nLegIdx);
    id = navi::_Route_LinkID_t{1, 0, 0, 0};
    // Sub1 from leg 1's first link returns 1 and lands on leg 0's last step.
    EXPECT_EQ(1, route.RouteLinkIDSub1(id));
    EXPECT_EQ(0, id.nLegIdx);
    EXPECT_EQ(1, id.nStepIdx);
    EXPECT_EQ(0, id.nLinkIdx);
    id = navi::_Route_LinkID_t{0, 0, 0, 0};
    // From the very first link, Sub1 returns 3 and sets the link index to -1; GetLinkByID then
    // returns 2 for that id, and Add1 returns 3.
    EXPECT_EQ(3, route.RouteLinkIDSub1(id));
    EXPECT_EQ(-1, id.nLinkIdx);
    CRPLink* link = nullptr;
    EXPECT_EQ(2, route.GetLinkByID(id, &link));
    EXPECT_EQ(3, route.RouteLinkIDAdd1(id));
}

}  // namespace
