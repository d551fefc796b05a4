// The route-plan query and answer parser, on answers written by the test-side
// answer writer.
#include "route_plan/RoutePlan.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "RouteAnswerWriter.h"
#include "util/NMem.h"

namespace {

using navi::_NE_RouteNode_t;
using navi::CRoute;
using navi::CRouteLeg;
using navi::CRoutePlan;
using navi::CRouteStep;
using navi::CRPLink;
using vitest::GuideAnswerSpec;
using vitest::LegAnswerSpec;
using vitest::RouteAnswerSpec;
using vitest::RouteAnswerWriter;
using vitest::ShapePoint;
using vitest::StepAnswerSpec;

// This is the result code the tests expect for every answer that yields no route.
constexpr int kUnusable = 0x10000000;

// Type 1 nodes are sent as "lat,lon" with six decimals, as the exact query test shows.
_NE_RouteNode_t CoordNode(double lon, double lat) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.unType = 1;
    n.stPos.x = lon;
    n.stPos.y = lat;
    return n;
}

// Type 2 nodes are sent as their percent-encoded name. The name is copied without a terminator, so
// the memset supplies the trailing zero, provided the name is shorter than szName.
_NE_RouteNode_t NamedNode(const std::u16string& name, int areaId, navi::_NE_Rect_t bound = {0, 0, 0, 0}) {
    _NE_RouteNode_t n;
    std::memset(&n, 0, sizeof(n));
    n.unType = 2;
    std::copy(name.begin(), name.end(), n.szName);
    n.nAreaId = areaId;
    n.stBound = bound;
    return n;
}

// A route as the control hands it over: start node and one empty leg per
// destination.
void PrepareRoute(CRoute& route, const _NE_RouteNode_t& start, const std::vector<_NE_RouteNode_t>& dests,
                  int mode = 1) {
    // Clear lets a route be reused. Each leg is allocated with NNew, and the ASSERTs return from
    // this void helper as soon as an allocation or AddLeg fails.
    route.Clear();
    route.SetPlanMode(static_cast<navi::_NE_RoutePlan_Mode_Enum>(mode));
    route.SetStartNode(start);
    for (const auto& d : dests) {
        CRouteLeg* leg = NNew<CRouteLeg>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, leg);
        leg->SetDestNode(d);
        ASSERT_TRUE(route.AddLeg(leg));
    }
}

// Each query uses a fresh CRoutePlan. GenerateURLParam must return 1, and a null buffer becomes an
// empty string.
std::string Query(CRoute& route, int reroute = 0, navi::_ReRoute_AssistantInfo_t info = {},
                  int type = navi::RP_RoadCondition_Request_RouteWithCondition) {
    CRoutePlan plan;
    navi::CNaviAString out;
    EXPECT_EQ(1, plan.GenerateURLParam(route, out, reroute, info,
                                       static_cast<navi::_RP_RoadCondition_Request_Type_Enum>(type)));
    return out.GetBuffer() ? out.GetBuffer() : "";
}

TEST(RoutePlanQuery, FirstPlanBetweenTwoCoordinatesIsWrittenExactly) {
    CRoute route;
    PrepareRoute(route, CoordNode(116.3, 39.9), {CoordNode(121.4, 31.2)});
    // Coordinate destinations send zero bounds; mode 1 is written as policy=-1 and the default
    // request type as route_traffic=1.
    EXPECT_EQ(
        "/direction?version=5&output=json&origin=39.900000,116.300000&destination=31.200000,121.400000"
        "&mode=driving&policy=-1&bounds=0.000000,0.000000,0.000000,0.000000&route_traffic=1",
        Query(route));
}

TEST(RoutePlanQuery, NodesAreasReroutesPoliciesAndTrafficTypes) {
    const std::string kHead = "/direction?version=5&output=json&origin=39.900000,116.300000&";
    const std::string kJing = "%E4%BA%AC";          // 京, percent-encoded UTF-8
    // The bound is written left, bottom, right, top: {1.5, 4.5, 3.5, 2.5} becomes
    // "1.500000,2.500000,3.500000,4.500000".
    navi::_NE_Rect_t bound = {1.5, 4.5, 3.5, 2.5};  // left, top, right, bottom
    struct Case {
        const char* what;
        std::vector<_NE_RouteNode_t> dests;
        std::string expectedPart;
    } cases[] = {
        {"three legs: two via points",
         {CoordNode(117, 40), CoordNode(118, 41), CoordNode(121.4, 31.2)},
         "&waypoints=40.000000,117.000000,41.000000,118.000000&"},
        {"named destination with area id",
         {NamedNode(u"京", 131, bound)},
         "destination=" + kJing +
             "&mode=driving&policy=-1&bounds=1.500000,2.500000,3.500000,4.500000"
             "&destination_area_id=131&route_traffic=1"},
        {"via area ids 0, 5",
         {NamedNode(u"京", 0), NamedNode(u"京", 5), CoordNode(121.4, 31.2)},
         "&waypoints=" + kJing + "," + kJing + "&bounds=0.000000,0.000000,0.000000,0.000000&destination_area_id=5&"},
        {"via area ids 5, 0",
         {NamedNode(u"京", 5), NamedNode(u"京", 0), CoordNode(121.4, 31.2)},
         "&destination_area_id=5,&"},
    };
    // Every query starts with the fixed head. All destinations before the last become waypoints,
    // and the area-id list depends on where the zero falls: "0,5" yields "5" and "5,0" yields
    // "5,".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRoute route;
        PrepareRoute(route, CoordNode(116.3, 39.9), c.dests);
        std::string q = Query(route);
        EXPECT_EQ(0u, q.find(kHead)) << q;
        EXPECT_NE(std::string::npos, q.find(c.expectedPart)) << q;
    }

    // A named start and destination: the destination's bound is sent.
    CRoute named;
    // The start's bound {0, 9, 9, 0} is not sent; only the destination's bound appears.
    PrepareRoute(named, NamedNode(u"京", 0, {0, 9, 9, 0}), {NamedNode(u"京", 0, bound)});
    EXPECT_NE(std::string::npos, Query(named).find("origin=" + kJing + "&destination=" + kJing)) << Query(named);
    EXPECT_NE(std::string::npos, Query(named).find("&bounds=1.500000,2.500000,3.500000,4.500000&")) << Query(named);

    // Re-routes start at the current position.
    CRoute route;
    PrepareRoute(route, CoordNode(116.3, 39.9), {CoordNode(121.4, 31.2)});
    navi::_ReRoute_AssistantInfo_t info = {};
    info.stCurPos = {116.5, 39.5};
    info.nSpeed = 12;
    info.nDirection = 270;
    info.stYawPos1 = {116.1, 39.1};
    info.stYawPos2 = {116.2, 39.2};
    info.dYawDist = -2.0;
    // A re-route replaces the origin with stCurPos and appends speed, direction and yawdist. With
    // yawdist -2.0 no yawpos is written; with 30.0 both yaw points come first.
    std::string q = Query(route, 1, info);
    EXPECT_NE(std::string::npos, q.find("origin=39.500000,116.500000&")) << q;
    EXPECT_NE(std::string::npos, q.find("&speed=12&direction=270&yawdist=-2.000000&route_traffic=1")) << q;
    EXPECT_EQ(std::string::npos, q.find("yawpos")) << q;
    info.dYawDist = 30.0;
    q = Query(route, 1, info);
    EXPECT_NE(std::string::npos,
              q.find("&yawpos=39.100000,116.100000;39.200000,116.200000&speed=12&direction=270&yawdist=30.000000"))
        << q;
    info.stYawPos2.y = 0.5;  // a yaw coordinate below 1: no yaw positions
    EXPECT_EQ(std::string::npos, Query(route, 1, info).find("yawpos"));

    // Plan modes map to policies: 1 and 16 → -1, 2, 64 and 0 → 0, 4 → 1, 8 → 2, and 32 → 3.
    struct Policy {
        int mode;
        const char* text;
    } policies[] = {{1, "policy=-1&"},  {2, "policy=0&"},  {4, "policy=1&"},  {8, "policy=2&"},
                    {16, "policy=-1&"}, {32, "policy=3&"}, {64, "policy=0&"}, {0, "policy=0&"}};
    for (const Policy& p : policies) {
        route.SetPlanMode(static_cast<navi::_NE_RoutePlan_Mode_Enum>(p.mode));
        EXPECT_NE(std::string::npos, Query(route).find(p.text)) << p.mode;
    }
    route.SetPlanMode(static_cast<navi::_NE_RoutePlan_Mode_Enum>(1));
    struct Traffic {
        int type;
        const char* tail;
    } traffic[] = {{1, "&route_traffic=0"}, {2, "&route_traffic=2"}, {3, "&route_traffic=1"}, {0, "0.000000"}};
    for (const Traffic& t : traffic) {
        std::string text = Query(route, 0, {}, t.type);
        EXPECT_EQ(text.size() - std::strlen(t.tail), text.rfind(t.tail)) << t.type << " " << text;
    }
}

// Forty characters, each written as nine encoded bytes, give 360 characters, and the test checks
// that none are cut off.
TEST(RoutePlanQuery, LongNamedPlaceIsSentWhole) {
    std::u16string name(40, u'京');
    CRoute route;
    PrepareRoute(route, CoordNode(116.3, 39.9), {NamedNode(name, 0)});
    std::string expected = "destination=";
    for (int i = 0; i < 40; ++i) expected += "%E4%BA%AC";
    EXPECT_NE(std::string::npos, Query(route).find(expected + "&mode=driving"));
}

// ---- answers ----

vitest::LinkAnswerSpec NextLink(ShapePoint& cursor, int points, double length) {
    // Each link starts at the previous link's last point, so consecutive links share one shape
    // point.
    vitest::LinkAnswerSpec link = RouteAnswerWriter::Link(cursor, points, length);
    cursor = link.points.back();
    return link;
}

GuideAnswerSpec G(int type, const char* linkIdx) {
    GuideAnswerSpec g;
    g.type = type;
    g.linkIdx = linkIdx;
    return g;
}

// Two legs of two steps each; the first step carries every guide type.
RouteAnswerSpec TwoLegAnswer() {
    RouteAnswerSpec spec;
    spec.wps = {{116.0, 39.0}, {116.5, 39.5}, {117.0, 40.0}};
    ShapePoint cur{116.3, 39.9};
    StepAnswerSpec s0;
    s0.roadName = "A";
    s0.turn = 15;
    s0.vlinkNum = 1;
    s0.endWidth = 2;
    s0.ic = "京藏高速";
    s0.dw = "京藏高速";
    s0.links = {NextLink(cur, 3, 100), NextLink(cur, 3, 50)};
    s0.graphs = {{1, "bg", "arrow", "admin"}};
    GuideAnswerSpec camera = G(1, "0");
    camera.subtype = 4;
    camera.hasSpeed = true;
    camera.speed = 60;
    // The camera sits on the second point of the first link, and the construction guide on its
    // first point.
    camera.point = s0.links[0].points[1];
    GuideAnswerSpec sign = G(8, "1");
    sign.subtype = 2;
    GuideAnswerSpec construction = G(3, "0");
    construction.point = s0.links[0].points[0];
    GuideAnswerSpec limit = G(9, "0,1");
    limit.hasSpeed = true;
    limit.speed = 80;
    GuideAnswerSpec range = G(6, "0,1");
    range.specialAttr = 0x100;
    GuideAnswerSpec joint = G(4, "1");
    joint.side = 1;
    GuideAnswerSpec area = G(7, "1");
    area.name = "京藏高速";
    GuideAnswerSpec lanes = G(2, "1");
    lanes.laneNum = 3;
    lanes.laneTurn = 3;
    s0.guides = {camera, sign,  construction, limit,     range,     joint,
                 area,   lanes, G(10, "0"),   G(0, "0"), G(5, "0"), G(4096, "0")};
    StepAnswerSpec s1;
    s1.roadName = "B";
    s1.turn = 3;
    s1.links = {NextLink(cur, 2, 80)};
    LegAnswerSpec leg0;
    leg0.hasEndDirection = true;
    leg0.endDirection = 90;
    leg0.steps = {s0, s1};
    StepAnswerSpec s2;
    s2.roadName = "G4京藏";
    s2.turn = 16;
    s2.links = {NextLink(cur, 2, 70), NextLink(cur, 4, 30)};
    StepAnswerSpec s3;
    s3.roadName = "S1X";
    s3.links = {NextLink(cur, 2, 20)};
    LegAnswerSpec leg1;
    leg1.steps = {s2, s3};
    spec.legs = {leg0, leg1};
    return spec;
}

// The named via point is moved by the way points; the coordinate destination keeps its position.
std::vector<_NE_RouteNode_t> TwoLegDests() { return {NamedNode(u"京", 0), CoordNode(117.5, 40.5)}; }

// This overload reads UTF-16 units up to the zero terminator; the CVString overload uses the
// stored length instead.
std::u16string Units(const unsigned short* s) {
    std::u16string out;
    while (*s != 0) out += static_cast<char16_t>(*s++);
    return out;
}
std::u16string Units(const _tamsu_vi::CVString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.GetBuffer()), static_cast<size_t>(s.GetLength()));
}

TEST(RoutePlanParser, TwoLegRouteWithEveryGuideType) {
    CRoute route;
    PrepareRoute(route, CoordNode(116.3, 39.9), TwoLegDests());
    std::string text = RouteAnswerWriter::Write(TwoLegAnswer());
    navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
    CRoutePlan plan;
    // Return 1 with result 0 marks a usable route.
    ASSERT_EQ(1, plan.ParserRoute(&text[0], result, &route, nullptr, nullptr));
    ASSERT_EQ(0, result);
    ASSERT_EQ(2, route.GetLegSize());
    ASSERT_EQ(2, route[0]->GetStepSize());
    ASSERT_EQ(2, route[1]->GetStepSize());
    EXPECT_EQ(90, route[0]->GetEndDirection());

    // wps moves only named nodes.
    EXPECT_DOUBLE_EQ(116.3, route.GetStartNode().stPos.x);
    EXPECT_NEAR(116.5, route[0]->GetDestNode().stPos.x, 1e-9);
    EXPECT_NEAR(39.5, route[0]->GetDestNode().stPos.y, 1e-9);
    EXPECT_DOUBLE_EQ(117.5, route[1]->GetDestNode().stPos.x);

    CRouteStep* s0 = (*route[0])[0];
    ASSERT_EQ(2, s0->GetLinkCount());
    CRPLink* l0 = (*s0)[0];
    CRPLink* l1 = (*s0)[1];
    EXPECT_EQ(3, l0->GetShapePointCnt());
    EXPECT_EQ(3, l1->GetShapePointCnt());
    // A three-point link starting at 0 ends at index 2; the next link shares that point, so it
    // ends at 4.
    EXPECT_EQ(2, l0->GetEndGeoIdx());
    EXPECT_EQ(4, l1->GetEndGeoIdx());
    EXPECT_DOUBLE_EQ(l0->GetShapePointTable()[2].x, l1->GetShapePointTable()[0].x);  // shared end point
    EXPECT_EQ(5u, l0->GetLinkFlag());                                                // on route, out-link
    EXPECT_EQ(3u, l1->GetLinkFlag());                                                // on route, in-link
    EXPECT_EQ(3, l1->GetLinkWidth());
    EXPECT_EQ(0x100u, l0->GetType());  // the range attribute over both links
    EXPECT_EQ(5, l0->GetLevel());
    EXPECT_EQ(80, l0->GetSpeedLimit());
    // Build has run: add dists are running sums.
    EXPECT_DOUBLE_EQ(230.0, (*(*route[1])[0])[0]->GetAddDist());
    EXPECT_NE(0, (*(*route[1])[1])[0]->GetLinkID().bIsLast);

    // Kept guides by kind; types 0 and 5 were skipped.
    std::vector<uint32_t> kinds;
    for (int i = 0; i < s0->GetGuideSize(); ++i) kinds.push_back(s0->GetGuideInfoByIdx(i)->GetGuideInfo().unKind);
    std::sort(kinds.begin(), kinds.end());
    // Ten of the twelve written guides are kept, plus the step's cross guide, which makes eleven
    // kinds.
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 1, 2, 4, 8, 32, 64, 128, 256, 1024}), kinds);
    for (int i = 0; i < s0->GetGuideSize(); ++i) {
        const navi::_Route_GuideInfo_t& g = s0->GetGuideInfoByIdx(i)->GetGuideInfo();
        if (g.unKind == 2) {
            // The camera speed of 60 is stored as 60000. The speed limit over links "0,1" counts 2
            // links.
            EXPECT_EQ(60000, g.stCamera.nSpeed);
            EXPECT_EQ(4, g.stCamera.nSubType);
        }
        if (g.unKind == 1024) {
            EXPECT_EQ(4, g.stLane.nTurnCode);
        }
        if (g.unKind == 4) {
            EXPECT_EQ(2, g.stSpeedLimit.nLinkCnt);
        }
        if (g.unKind == 128) {
            EXPECT_EQ(u"京藏高速", Units(g.stAreaChange.szAreaName));
        }
    }

    // The cross length 50 is the second link's length, and maneuver shape index 2 is the point the
    // two links share. The one graph gives a grid count of 1.
    const navi::_Route_Guide_Cross_t& c0 = s0->GetCrossGuide()->GetGuideInfo().stCross;
    EXPECT_EQ(256u, c0.unCrossAttr);
    EXPECT_EQ(0, c0.nInLinkIdx);  // one virtual link stepped over
    EXPECT_DOUBLE_EQ(50.0, c0.dCrossLength);
    EXPECT_EQ(2, c0.nManeuverShapeIdx);
    EXPECT_EQ(90, c0.nVIA);
    EXPECT_EQ(1, c0.nGridCnt);
    EXPECT_STREQ("bg", c0.aszBackground[0]);
    EXPECT_EQ(u"京藏高速", Units(c0.szExitName));
    EXPECT_EQ(u"京藏高速", Units(c0.szDirectionName));
    // Step flags: 0x10 at the via point, 8 at the destination; bit 1 where the
    // road name changes after a turn.
    EXPECT_EQ(0x13u, (*route[0])[1]->GetCrossGuide()->GetGuideInfo().stCross.unCrossAttr);
    EXPECT_EQ(512u, (*route[1])[0]->GetCrossGuide()->GetGuideInfo().stCross.unCrossAttr);
    EXPECT_EQ(8u, (*route[1])[1]->GetCrossGuide()->GetGuideInfo().stCross.unCrossAttr);

    // Road names: G, S and X spelled out.
    EXPECT_EQ(u"国道4京藏", Units((*(*route[1])[0])[0]->GetName()));
    EXPECT_EQ(u"省道1县道", Units((*(*route[1])[1])[0]->GetName()));
}

TEST(RoutePlanParser, WayPointsAtTheTopLevelAreReadToo) {
    RouteAnswerSpec spec = TwoLegAnswer();
    // The way points are written outside the route object here, and they must still move the named
    // via node.
    spec.wpsTopLevel = true;
    CRoute route;
    PrepareRoute(route, CoordNode(116.3, 39.9), TwoLegDests());
    std::string text = RouteAnswerWriter::Write(spec);
    navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
    CRoutePlan plan;
    EXPECT_EQ(1, plan.ParserRoute(&text[0], result, &route, nullptr, nullptr));
    EXPECT_EQ(0, result);
    EXPECT_NEAR(116.5, route[0]->GetDestNode().stPos.x, 1e-9);
}

// handed is the result value passed into ParserRoute, and expectedResult is the value it must hold
// afterwards.
struct ErrorCase {
    const char* what;
    std::string text;
    int destCount;
    int handed;
    int expectedResult;
    int expectedReturn;
};

TEST(RoutePlanParser, ErrorsAndUnusableAnswers) {
    RouteAnswerSpec noWps = TwoLegAnswer();
    std::string noWpsText = RouteAnswerWriter::Write(noWps);
    // Renaming the five-character key "wps" leaves the route with no way points to read.
    size_t at = noWpsText.find("\"wps\"");
    noWpsText.replace(at, 5, "\"wpx\"");
    RouteAnswerSpec badShapeIdx = TwoLegAnswer();
    badShapeIdx.legs[0].steps[1].linkShapeIdx = {99};
    RouteAnswerSpec belowStart = TwoLegAnswer();
    // The first two links of step 0 end at index 4, so index 3 lies before step 1's start.
    belowStart.legs[0].steps[1].linkShapeIdx = {3};  // the step starts at 4
    RouteAnswerSpec badStart = TwoLegAnswer();
    badStart.legs[1].steps[0].startLocation = 1000;
    RouteAnswerSpec wrongType = TwoLegAnswer();
    wrongType.type = 111;
    // A server error code replaces the result (2), but error 9 leaves the handed value. Text that
    // is not JSON returns 2, while a route that does not fit returns 1 with the unusable code.
    ErrorCase cases[] = {
        {"error 2", RouteAnswerWriter::WriteError(2), 2, kUnusable, 2, 2},
        {"error 9 keeps the code handed in", RouteAnswerWriter::WriteError(9), 2, 0x30000000, 0x30000000, 2},
        {"not JSON", "<html>busy</html>", 2, 0, kUnusable, 2},
        {"empty text", "", 2, 0, kUnusable, 2},
        {"two legs for three destinations", RouteAnswerWriter::Write(TwoLegAnswer()), 3, kUnusable, kUnusable, 1},
        {"no wps", noWpsText, 2, kUnusable, -1, 1},
        {"link beyond the shape", RouteAnswerWriter::Write(badShapeIdx), 2, kUnusable, kUnusable, 1},
        {"link below its start", RouteAnswerWriter::Write(belowStart), 2, kUnusable, kUnusable, 1},
        {"start beyond the shape", RouteAnswerWriter::Write(badStart), 2, kUnusable, kUnusable, 1},
        {"error 0 of an unknown type", RouteAnswerWriter::Write(wrongType), 2, kUnusable, kUnusable, 2},
    };
    for (ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        CRoute route;
        std::vector<_NE_RouteNode_t> dests = TwoLegDests();
        if (c.destCount == 3) dests.push_back(CoordNode(118, 41));
        PrepareRoute(route, CoordNode(116.3, 39.9), dests);
        auto result = static_cast<navi::_NE_RoutePlan_Result_Enum>(c.handed);
        CRoutePlan plan;
        vi_log_capture_start();
        EXPECT_EQ(c.expectedReturn, plan.ParserRoute(&c.text[0], result, &route, nullptr, nullptr));
        std::vector<ViLogLine> lines = vi_log_capture_take();
        vi_log_capture_stop();
        EXPECT_EQ(c.expectedResult, result);
        // Only the cases not JSON and empty text meet this condition. For them the last log line
        // must be the JSON error.
        if (c.expectedResult == kUnusable && c.expectedReturn == 2 && c.handed == 0) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ("<<<Navi>>>--->CRoutePlan::ParserRoute JSON Error!\n", lines.back().text);
        }
    }
}

// Links spanning shape indexes 0-6, 6-12 and 12-20.
RouteAnswerSpec ThreeLinkAnswer() {
    RouteAnswerSpec spec;
    spec.wps = {{116.0, 39.0}, {117.0, 40.0}};
    ShapePoint cur{116.3, 39.9};
    StepAnswerSpec s;
    s.roadName = "R";
    // Links of 7, 7 and 9 points share their end points, so they cover indexes 0-6, 6-12 and
    // 12-20.
    s.links = {NextLink(cur, 7, 100), NextLink(cur, 7, 100), NextLink(cur, 9, 100)};
    LegAnswerSpec leg;
    leg.steps = {s};
    spec.legs = {leg};
    return spec;
}

TEST(RoutePlanParser, RoadConditionsAreMovedOntoLinkPoints) {
    RouteAnswerSpec spec = ThreeLinkAnswer();
    spec.withTraffic = true;
    spec.traffic.boundary = {10, 5};
    // The third status has no boundary, so only two road-condition items come back.
    spec.traffic.status = {2, 3, 4};  // the third has no section
    CRoute route;
    PrepareRoute(route, CoordNode(116.3, 39.9), {CoordNode(117, 40)});
    std::string text = RouteAnswerWriter::Write(spec);
    navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
    CRoutePlan plan;
    ASSERT_EQ(1, plan.ParserRoute(&text[0], result, &route, nullptr, nullptr));
    ASSERT_EQ(0, result);
    navi::CNaviAString digest;
    int count = 0;
    navi::_NE_RoadCondition_Item_t* items = nullptr;
    ASSERT_EQ(1, route.GetRoadCondition(digest, count, &items));
    ASSERT_EQ(2, count);
    EXPECT_EQ(11, items[0].nEndShapeIdx);
    EXPECT_EQ(17, items[1].nEndShapeIdx);
    EXPECT_EQ(2, items[0].nStatus);
    EXPECT_EQ(3, items[1].nStatus);
    // GetRoadCondition hands out an items array, and the caller frees it with NFree.
    EXPECT_STREQ("d1", digest.GetBuffer());
    NFree(items);

    // A later answer without a shape updates only the road conditions.
    RouteAnswerSpec refresh = ThreeLinkAnswer();
    refresh.withShape = false;
    refresh.traffic.digest = "d2";
    refresh.traffic.boundary = {20};
    refresh.traffic.status = {1};
    text = RouteAnswerWriter::Write(refresh);
    result = navi::NE_RoutePlan_Result_Unusable;
    // Parse mode 1 reads a shape-less answer as a refresh. It gives 0x40000000, replaces items and
    // digest, and leaves the three links as they were.
    ASSERT_EQ(1, plan.ParserRoute(&text[0], result, &route, nullptr, nullptr, 1));
    EXPECT_EQ(0x40000000, result);
    ASSERT_EQ(1, route.GetRoadCondition(digest, count, &items));
    ASSERT_EQ(1, count);
    EXPECT_EQ(22, items[0].nEndShapeIdx);
    EXPECT_STREQ("d2", digest.GetBuffer());
    NFree(items);
    EXPECT_EQ(3, (*(*route[0])[0]).GetLinkCount());

    // A refresh answered with a whole route does not rebuild the guided one.
    std::string whole = RouteAnswerWriter::Write(TwoLegAnswer());
    result = navi::NE_RoutePlan_Result_Unusable;
    plan.ParserRoute(&whole[0], result, &route, nullptr, nullptr, 1);
    EXPECT_EQ(kUnusable, result);
    EXPECT_EQ(1, route.GetLegSize());
    EXPECT_EQ(3, (*(*route[0])[0]).GetLinkCount());
}

TEST(RoutePlanParser, GuidesOutsideTheStepAreSkippedAndGraphsCappedAtThree) {
    RouteAnswerSpec spec = ThreeLinkAnswer();
    StepAnswerSpec& s = spec.legs[0].steps[0];
    // The joint on link 3 and the range reaching link 5 both lie outside links 0-2, so only the
    // guide on link 2 and the cross remain. Of four graphs, three are kept, and the last arrow is
    // "c".
    GuideAnswerSpec joint = G(4, "3");  // the step has links 0 to 2
    GuideAnswerSpec range = G(6, "1,5");
    GuideAnswerSpec good = G(4, "2");
    s.guides = {joint, range, good};
    s.graphs = {{1, "a", "a", "a"}, {2, "b", "b", "b"}, {3, "c", "c", "c"}, {4, "d", "d", "d"}};
    CRoute route;
    PrepareRoute(route, CoordNode(116.3, 39.9), {CoordNode(117, 40)});
    std::string text = RouteAnswerWriter::Write(spec);
    navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
    CRoutePlan plan;
    ASSERT_EQ(1, plan.ParserRoute(&text[0], result, &route, nullptr, nullptr));
    ASSERT_EQ(0, result);
    CRouteStep* step = (*route[0])[0];
    ASSERT_EQ(2, step->GetGuideSize());  // the good joint and the cross
    const navi::_Route_Guide_Cross_t& cross = step->GetCrossGuide()->GetGuideInfo().stCross;
    EXPECT_EQ(3, cross.nGridCnt);
    EXPECT_STREQ("c", cross.aszArrow[2]);
}

TEST(RoutePlanParser, CandidateLists) {
    using vitest::CandidateAnswerSpec;
    std::string place = RouteAnswerWriter::Place("u1", "京藏高速", 39.9, 116.3);
    std::string city = RouteAnswerWriter::City(131, "京", 12);
    struct Case {
        const char* what;
        CandidateAnswerSpec spec;
        int expectedReturn;
        int expectedResult;
    };
    CandidateAnswerSpec ok;
    ok.start = {place, place};
    ok.end = {city};
    ok.hasWaypoints = true;
    ok.waypoints = {{place}};
    CandidateAnswerSpec emptyEnd = ok;
    emptyEnd.end.clear();
    CandidateAnswerSpec emptyStart = ok;
    emptyStart.start.clear();
    CandidateAnswerSpec five = ok;
    five.waypoints = {{place}, {place}, {place}, {place}, {place}};
    CandidateAnswerSpec noLocation = ok;
    noLocation.start = {place, RouteAnswerWriter::Place("u2", "x", 0, 0, false)};
    // An empty end list gives result 4 and an empty start list 3, both with return 1. Five
    // waypoint lists return 2. A start place without a location gives 3 and ends the start list
    // after one place.
    Case cases[] = {
        {"places and a city list", ok, 1, 0x20000000},
        {"empty end", emptyEnd, 1, 4},
        {"empty start", emptyStart, 1, 3},
        {"five waypoint lists", five, 2, kUnusable},
        {"a place without location", noLocation, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = RouteAnswerWriter::WriteCandidates(c.spec);
        navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
        int count = 0;
        navi::_NE_RoutePlan_WPPOI_List_t* list = nullptr;
        CRoute route;
        CRoutePlan plan;
        EXPECT_EQ(c.expectedReturn, plan.ParserRoute(&text[0], result, &route, &count, &list));
        EXPECT_EQ(c.expectedResult, result);
        // A full answer gives three lists: start places (kind 0, two POIs), end cities (kind 11)
        // and waypoints (kind 1).
        if (c.expectedResult == 0x20000000) {
            ASSERT_EQ(3, count);
            ASSERT_NE(nullptr, list);
            EXPECT_EQ(0, list[0].nKind);
            EXPECT_EQ(2, list[0].nCount);
            EXPECT_EQ(u"京藏高速", Units(list[0].pPOIs[0].szName));
            EXPECT_DOUBLE_EQ(116.3, list[0].pPOIs[0].dX);
            EXPECT_EQ(131, list[0].pPOIs[0].nAreaId);
            EXPECT_EQ(11, list[1].nKind);  // end cities
            EXPECT_EQ(12, list[1].pCityPOIs[0].nPoiNum);
            EXPECT_EQ(1, list[2].nKind);
        }
        if (c.expectedResult == 3 && c.spec.start.size() == 2) {
            ASSERT_NE(nullptr, list);
            EXPECT_EQ(1, list[0].nCount);  // the list stops at the place without location
        }
        // The lists are released in every case, with the count the parser set.
        CRoutePlan::ReleaseCandidates(list, count);
    }
}

TEST(RoutePlanParser, AnswerCutAtAnyByteIsNeverARoute) {
    std::string whole = RouteAnswerWriter::Write(TwoLegAnswer());
    // Prefixes of the answer are taken every 7 bytes from length 0 up; each one must return 2 with
    // the unusable code.
    for (size_t n = 0; n < whole.size(); n += 7) {
        std::string cut = whole.substr(0, n);
        CRoute route;
        PrepareRoute(route, CoordNode(116.3, 39.9), TwoLegDests());
        navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
        CRoutePlan plan;
        vi_log_capture_start();
        EXPECT_EQ(2, plan.ParserRoute(&cut[0], result, &route, nullptr, nullptr)) << n;
        vi_log_capture_stop();
        EXPECT_EQ(kUnusable, result) << n;
    }
}

TEST(RoutePlanParser, FailingAllocationsGiveNoRoute) {
    std::string whole = RouteAnswerWriter::Write(TwoLegAnswer());
    CRoute* route = nullptr;
    navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
    std::string text;
    vitest::AllocFaultSweep sweep;
    sweep.name = "route answer";
    // Each round builds a fresh route on the NNew heap and a fresh copy of the text, because
    // ParserRoute is handed a writable pointer into the text.
    sweep.setup = [&] {
        route = NNew<CRoute>(1, __FILE__, __LINE__);
        PrepareRoute(*route, CoordNode(116.3, 39.9), TwoLegDests());
        result = navi::NE_RoutePlan_Result_Unusable;
        text = whole;
    };
    sweep.run = [&] {
        CRoutePlan plan;
        // A round counts as a success only when the return is 1 and the result is 0.
        return plan.ParserRoute(&text[0], result, route, nullptr, nullptr) == 1 && result == 0;
    };
    // When an allocation was made to fail, the result must not be 0.
    sweep.verify = [&](bool injected) {
        if (injected) {
            EXPECT_NE(0, result);
        }
    };
    sweep.teardown = [&] {
        // NDelete matches the NNew in setup.
        NDelete(route);
        route = nullptr;
    };
    vi_log_capture_start();
    vitest::SweepAllocationFailures(sweep);
    vi_log_capture_stop();
}

}  // namespace
