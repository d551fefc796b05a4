// Walking a built route: id stepping, shapes, link batches, fishbone tables,
// road conditions and the route-information list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NaviRouteBuilder.h"
#include "route_plan/Route.h"
#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"

namespace {

using navi::_Route_LinkID_t;
using navi::_Route_ShapeID_t;
using navi::CRoute;
using navi::CRPLink;
using vitest::LinkSpec;
using vitest::NaviRouteBuilder;

// Fixed tick source, so the build time is 424242, which the near-cross test reads back as its
// fallback time.
unsigned int FakeClock() { return 424242; }

// Link i starts at latitude 39 + i / 100 and runs 100 m north in 3 points.
LinkSpec LinkAt(int i, uint32_t type = 0) {
    // Each link is 100 m in 3 points; the 0.01 degree spacing is about 1.1 km, so the links do not
    // touch.
    LinkSpec l = NaviRouteBuilder::StraightLink(116.0, 39.0 + i * 0.01, 100, 3);
    l.type = type;
    return l;
}

// Builds a cross guide from an attribute, a turn kind, an in-link and a manoeuvre shape index.
navi::_Route_GuideInfo_t Cross(uint32_t attr, int turn, int inLink, int shapeIdx) {
    navi::_Route_GuideInfo_t g = NaviRouteBuilder::Guide(navi::RP_GuideKind_Cross);
    g.stCross.unCrossAttr = attr;
    g.stCross.enTurnKind = static_cast<navi::_RP_Turn_Kind_Enum>(turn);
    g.stCross.nInLinkIdx = inLink;
    g.stCross.nManeuverShapeIdx = shapeIdx;
    return g;
}

// Two legs: leg 0 holds steps (A, B) and (C); leg 1 holds steps (D dummy, E)
// and (F).
class RouteTraverseTest : public ::testing::Test {
protected:
    void SetUp() override {
        V_SetTickCountSource(FakeClock);
        NaviRouteBuilder b;
        // Step() sets the step lengths to 200 and 100; link D's type 0x10 is the type the link
        // test treats as dummy.
        b.Leg().Step(200).Link(LinkAt(0)).Link(LinkAt(1)).Step(100).Link(LinkAt(2));
        b.Leg().Step(200).Link(LinkAt(3, 0x10)).Link(LinkAt(4)).Step(100).Link(LinkAt(5));
        ASSERT_TRUE(b.BuildInto(route));
    }
    void TearDown() override { V_SetTickCountSource(nullptr); }
    CRoute route;
};

TEST_F(RouteTraverseTest, LinkIdsStepThroughLegsAndSteps) {
    // {1,1,0,1} is F, the last link: Add1 returns 3 and clears every index to -1.
    _Route_LinkID_t last = {1, 1, 0, 1};
    EXPECT_EQ(3, route.RouteLinkIDAdd1(last));
    EXPECT_EQ(-1, last.nLegIdx);
    EXPECT_EQ(-1, last.nStepIdx);
    EXPECT_EQ(-1, last.nLinkIdx);

    _Route_LinkID_t nextToLast = {1, 0, 1, 0};
    // Five links forward from E runs past F; AddN returns 2 and stops on F with bIsLast set.
    EXPECT_EQ(2, route.RouteLinkIDAddN(nextToLast, 5));
    EXPECT_EQ(1, nextToLast.nLegIdx);
    EXPECT_EQ(1, nextToLast.nStepIdx);
    EXPECT_NE(0, nextToLast.bIsLast);

    _Route_LinkID_t firstOfLeg1 = {1, 0, 0, 0};
    // Sub1 from D, the first link of leg 1, moves back to C.
    EXPECT_EQ(1, route.RouteLinkIDSub1(firstOfLeg1));
    EXPECT_EQ(0, firstOfLeg1.nLegIdx);
    EXPECT_EQ(1, firstOfLeg1.nStepIdx);
    EXPECT_EQ(0, firstOfLeg1.nLinkIdx);
    _Route_LinkID_t first = {0, 0, 0, 0};
    EXPECT_TRUE(route.RouteLinkIDIsFirst(first));
    // From the route's first link, Sub1 returns 3.
    EXPECT_EQ(3, route.RouteLinkIDSub1(first));
}

TEST_F(RouteTraverseTest, ShapeIdsAndShapeBatches) {
    // F's point 2 is the route's last shape point, and Add1 from it returns 3 and clears the
    // indexes.
    _Route_ShapeID_t end = {1, 1, 0, 2, 1};
    EXPECT_TRUE(route.RouteShapeIDIsLast(end));
    _Route_ShapeID_t past = end;
    EXPECT_EQ(3, route.RouteShapeIDAdd1(past));
    EXPECT_EQ((std::vector<int>{-1, -1, -1, -1}),
              (std::vector<int>{past.nLegIdx, past.nStepIdx, past.nLinkIdx, past.nShapeIdx}));

    // From the last point of link A, the next point is the first of link B.
    _Route_ShapeID_t id = {0, 0, 0, 2, 0};
    ASSERT_EQ(1, route.RouteShapeIDAdd1(id));
    EXPECT_EQ(1, id.nLinkIdx);
    EXPECT_EQ(0, id.nShapeIdx);
    int total = 0;
    // Shape totals run from the route's start: B's point 0 comes after A's 3 points, so its total
    // is 3.
    ASSERT_EQ(1, route.GetTotalShapeIdx(id, total));
    EXPECT_EQ(3, total);

    navi::_NE_Pos_t pts[8];
    // count is the number of points wanted; asking for 1 from C's point 1 returns 1 and gives that
    // point itself.
    int count = 1;
    _Route_ShapeID_t a = {0, 1, 0, 1, 0};
    EXPECT_EQ(1, route.GetNextBatchShape(a, count, pts));
    EXPECT_EQ(1, count);
    navi::_NE_Pos_t own;
    ASSERT_EQ(1, route.GetShapeByIdx(a, own));
    EXPECT_DOUBLE_EQ(own.y, pts[0].y);
    count = 8;
    // Batches that run into the route's end return 6: from F's last point with one point, from F's
    // start with all three of F's points.
    EXPECT_EQ(6, route.GetNextBatchShape(end, count, pts));
    EXPECT_EQ(1, count);
    _Route_ShapeID_t nearEnd = {1, 1, 0, 0, 0};
    count = 8;
    EXPECT_EQ(6, route.GetNextBatchShape(nearEnd, count, pts));
    EXPECT_EQ(3, count);

    // The distance from a point to itself is 0; C's first to last point spans its 100 m, to within
    // half a metre.
    EXPECT_EQ(0.0, route.GetTwoShapeNodeDist(a, a));
    _Route_ShapeID_t linkStart = {0, 1, 0, 0, 0};
    _Route_ShapeID_t linkEnd = {0, 1, 0, 2, 0};
    EXPECT_NEAR(100.0, route.GetTwoShapeNodeDist(linkStart, linkEnd), 0.5);
    EXPECT_NEAR(100.0, navi::CGeoMath::Geo_GetShapeStartOffsetInLink(route, linkEnd), 0.5);
    // An id set to -1 by stepping past the end gives an offset of 0.
    EXPECT_EQ(0.0, navi::CGeoMath::Geo_GetShapeStartOffsetInLink(route, past));
}

TEST_F(RouteTraverseTest, LinkBatchesByRectangleAndDistance) {
    _tamsu_vi::CVArray<CRPLink*, CRPLink*> links;
    _Route_ShapeID_t onC = {0, 1, 0, 0, 0};
    // A rectangle far from the route yields no links, yet the result is still 1.
    navi::_NE_Rect_t far = {10, 11, 11, 10};
    EXPECT_EQ(1, route.GetNextBatchLinkByGpsMbr(onC, far, links));
    EXPECT_EQ(0, links.GetSize());

    navi::_NE_Rect_t aroundAtoD = {115.99, 39.031, 116.01, 38.999};
    // This rectangle spans latitudes 38.999 to 39.031, taking in A, B, C and the start of D; the
    // links come forward from C first, then backward.
    EXPECT_EQ(1, route.GetNextBatchLinkByGpsMbr(onC, aroundAtoD, links));
    ASSERT_EQ(4, links.GetSize());
    std::vector<double> starts;
    for (int i = 0; i < links.GetSize(); ++i) starts.push_back(links[i]->GetShapePointTable()[0].y);
    EXPECT_NEAR(39.02, starts[0], 1e-9);  // C, D forward
    EXPECT_NEAR(39.03, starts[1], 1e-9);
    EXPECT_NEAR(39.01, starts[2], 1e-9);  // then B, A backward
    EXPECT_NEAR(39.00, starts[3], 1e-9);

    // C counts, the dummy D does not, E makes the second.
    EXPECT_EQ(1, route.GetNextBatchLinkByDist(onC, 2, 0, links));
    // Three links: C, D and E.
    EXPECT_EQ(3, links.GetSize());
    _Route_ShapeID_t bad = {5, 0, 0, 0, 0};
    // An id on a leg that does not exist gives 2.
    EXPECT_EQ(2, route.GetNextBatchLinkByDist(bad, 2, 0, links));
}

TEST_F(RouteTraverseTest, FishboneTablesAndRoadConditions) {
    _Route_LinkID_t id = {0, 0, 0, 0};
    _tamsu_vi::CVArray<navi::CFishbone> table;
    // No link has a fishbone table yet, so the search returns 0 and sets the id to -1.
    EXPECT_EQ(0, route.GetLastBirdboneTable(id, table));
    EXPECT_EQ(-1, id.nLegIdx);
    EXPECT_EQ(-1, id.nLinkIdx);

    navi::CFishbone bone;
    bone.SetLevel(3);
    bone.GetShapePointTable().Add(navi::_NE_Pos_t{116.1, 39.1});
    table.Add(bone);
    _Route_LinkID_t b = {0, 0, 1, 0};
    // Setting on link B returns 1; setting on the missing leg 3 returns 0.
    EXPECT_EQ(1, route.SetBirdboneTable(b, table));
    _Route_LinkID_t missing = {3, 0, 0, 0};
    EXPECT_EQ(0, route.SetBirdboneTable(missing, table));
    _tamsu_vi::CVArray<navi::CFishbone> copy;
    // The search now finds B, index 1, and copies out its table with the level and the point.
    EXPECT_EQ(1, route.GetLastBirdboneTable(id, copy));
    EXPECT_EQ(1, id.nLinkIdx);
    ASSERT_EQ(1, copy.GetSize());
    EXPECT_EQ(3, copy[0].GetLevel());
    EXPECT_EQ(1, copy[0].GetShapePointTable().GetSize());

    navi::CNaviAString digest;
    int count = 7;
    navi::_NE_RoadCondition_Item_t* items = nullptr;
    // No road condition was set: result 5 and count reset to 0.
    EXPECT_EQ(5, route.GetRoadCondition(digest, count, &items));
    EXPECT_EQ(0, count);
}

TEST_F(RouteTraverseTest, NearCrossTimeFallsBackToStartAndBuildTime) {
    navi::_NE_RouteNode_t start = {};
    start.stPos = {116.5, 39.5};
    route.SetStartNode(start);
    navi::_NE_Pos_t pos = {0, 0};
    unsigned int tick = 0;
    // With no cross to use, the position falls back to the start node and the time to the build
    // time.
    EXPECT_EQ(1, route.GetLastNearCrossPosAndTime(1000, pos, tick));
    EXPECT_DOUBLE_EQ(116.5, pos.x);
    EXPECT_EQ(424242u, tick);
}

TEST(RouteInfoTest, ItemsOfAOneLegRouteOfThreeSteps) {
    NaviRouteBuilder b;
    LinkSpec named = LinkAt(0);
    named.name = u"长安街";
    b.Step(100, 10).Link(named).AddGuide(Cross(1, 3, 0, 2));
    b.Step(100, 20).Link(LinkAt(1)).AddGuide(Cross(0x11, 5, 0, 1));
    b.Step(100, 30).Link(LinkAt(2)).AddGuide(Cross(8, 7, 0, 2));
    CRoute route;
    ASSERT_TRUE(b.BuildInto(route));
    navi::_NE_RouteNode_t start = {};
    start.stPos = {116.7, 39.7};
    route.SetStartNode(start);

    int count = 0;
    // Three steps give four items, the last being the destination.
    EXPECT_EQ(1, route.GetRouteInfoItemCnt(count));
    EXPECT_EQ(4, count);
    navi::_RP_RouteInfoItem_t item;
    ASSERT_EQ(1, route.GetRouteInfoItemByIdx(0, item));
    // Item 0 takes its position from the start node and its road name from step 0's link;
    // attribute 4 and code 1 are its expected values.
    EXPECT_EQ(4u, item.unTurnAttr);
    EXPECT_EQ(1, item.nTurnCode);
    EXPECT_DOUBLE_EQ(116.7, item.stManeuverPos.x);
    EXPECT_EQ(std::u16string(u"长安街"), std::u16string(reinterpret_cast<const char16_t*>(item.szRoadName)));
    EXPECT_EQ(100, item.nLength);
    EXPECT_EQ(0, item.nStartAngle);  // due north

    ASSERT_EQ(1, route.GetRouteInfoItemByIdx(2, item));
    EXPECT_EQ(0x11u, item.unTurnAttr);  // the manoeuvre leading into step 2
    EXPECT_EQ(5, item.nTurnCode);
    EXPECT_EQ(4, item.nShapeIdx);  // point 1 of step 1's only link
    // 200 m is where step 2 begins, after two steps of 100 m.
    EXPECT_EQ(200, item.nAddDist);

    ASSERT_EQ(1, route.GetRouteInfoItemByIdx(3, item));
    // The destination item has a fixed name, zero length and step 2's cross attribute 8; its shape
    // index 8 is the last of the route's 9 points.
    EXPECT_EQ(std::u16string(u"目的地"), std::u16string(reinterpret_cast<const char16_t*>(item.szRoadName)));
    EXPECT_EQ(0, item.nLength);
    EXPECT_EQ(8u, item.unTurnAttr);
    EXPECT_EQ(8, item.nShapeIdx);

    item.nLength = 99;
    // Index 4 is past the end: the result is 2 and nLength is reset to 0.
    EXPECT_EQ(2, route.GetRouteInfoItemByIdx(4, item));
    EXPECT_EQ(0, item.nLength);
}

}  // namespace
