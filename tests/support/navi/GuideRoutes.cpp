/*
 * Builds route-plan answers for the guidance tests from straight links in metres, runs them
 * through the real parser into a CRoute, and derives map-match results from a distance along it.
 * GuideStepWriter keeps a moving point, so each step begins where the last one ended. RouteR1
 * chains its steps this way, and each leg's end point becomes the next waypoint. ParseGuideRoute
 * must add one empty leg per spec leg before parsing. MatchAt walks the built route's links to
 * place a distance on one of them.
 */
#include "GuideRoutes.h"

#include <cmath>
#include <cstring>

#include "route_plan/RoutePlan.h"
#include "util/NMem.h"

namespace vitest {

const char* const kR1RoadA = "学院路";
const char* const kR1RoadB = "成府路";
const char* const kR1RoadC = "知春路";

// Uses a flat-earth step: a degree of latitude is 110574 m, and a degree of longitude shrinks by
// cos(latitude). At 39.9 N, 100 m east adds about 0.00117 degrees of longitude, and 100 m south
// takes about 0.000904 degrees of latitude. Only the low two bits of heading count, so 4 means
// east again.
ShapePoint MoveBy(ShapePoint p, int heading, double metres) {
    const double perLat = 110574.0;
    const double perLon = 111320.0 * std::cos(p.y * 3.14159265358979323846 / 180.0);
    switch (heading & 3) {
        case 0:
            return {p.x + metres / perLon, p.y};
        case 1:
            return {p.x, p.y - metres / perLat};
        case 2:
            return {p.x - metres / perLon, p.y};
        default:
            return {p.x, p.y + metres / perLat};
    }
}

// Each link gets two points, its start and end, and m_cur advances past it. With the default level
// 5 the type is 6.
StepAnswerSpec GuideStepWriter::Step(const std::string& name, int heading, const std::vector<double>& lengths, int turn,
                                     int level) {
    StepAnswerSpec s;
    s.roadName = name;
    s.type = level + 1;
    s.turn = turn;
    for (double length : lengths) {
        LinkAnswerSpec link;
        link.length = length;
        link.points.push_back(m_cur);
        m_cur = MoveBy(m_cur, heading, length);
        link.points.push_back(m_cur);
        s.links.push_back(link);
    }
    return s;
}

// Distances follow from the links: the camera sits at the start of B's link 4, 900 + 4 * 100 =
// 1300 m. C's first step adds 290 m, putting the via point at 2090 m. Link 1 of the last step
// spans 2090 + 310 = 2400 to 2700 m, and the destination lies at 2090 + 1710 = 3800 m.
RouteAnswerSpec RouteR1() {
    RouteAnswerSpec spec;
    GuideStepWriter w;
    spec.wps.push_back(w.Current());

    LegAnswerSpec leg0;
    leg0.hasEndDirection = true;
    leg0.endDirection = 2;
    StepAnswerSpec a = w.Step(kR1RoadA, 0, std::vector<double>(9, 100), 3);
    StepAnswerSpec b = w.Step(kR1RoadB, 1, std::vector<double>(9, 100), 7);
    GuideAnswerSpec camera;
    camera.type = 1;
    camera.linkIdx = "4";
    camera.subtype = 1;
    camera.hasSpeed = true;
    camera.speed = 60;
    camera.point = b.links[4].points[0];
    GuideAnswerSpec lanes;
    lanes.type = 2;
    lanes.linkIdx = "8";
    lanes.geoIdx = 1;
    lanes.laneNum = 4;
    lanes.laneoLow = 0x8222;
    lanes.laneTurn = 0;
    b.guides = {camera, lanes};
    GraphAnswerSpec graph;
    graph.type = 1;
    graph.patten = "bg_t2";
    graph.arrow = "ar_t2";
    graph.admin = "testcity";
    b.graphs = {graph};
    StepAnswerSpec c0 = w.Step(kR1RoadC, 0, {100, 100, 90}, 0);
    leg0.steps = {a, b, c0};
    spec.wps.push_back(w.Current());

    LegAnswerSpec leg1;
    leg1.hasEndDirection = true;
    leg1.endDirection = 2;
    StepAnswerSpec c1 = w.Step(kR1RoadC, 0, {310, 300, 1100}, 0);
    GuideAnswerSpec tunnel;
    tunnel.type = 6;
    tunnel.linkIdx = "1,1";
    tunnel.specialAttr = 0x8000;
    c1.guides = {tunnel};
    leg1.steps = {c1};
    spec.wps.push_back(w.Current());
    spec.legs = {leg0, leg1};
    return spec;
}

// The route must already have one leg per spec leg when parsed; only a leg that AddLeg refused is
// freed here. The answer text is passed as a writable buffer, and only a parser answer of 1 counts
// as accepted.
bool ParseGuideRoute(const RouteAnswerSpec& spec, navi::CRoute& route) {
    route.SetPlanMode(static_cast<navi::_NE_RoutePlan_Mode_Enum>(1));
    for (size_t i = 0; i < spec.legs.size(); ++i) {
        navi::CRouteLeg* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
        if (leg == nullptr) return false;
        if (!route.AddLeg(leg)) {
            NDelete(leg);
            return false;
        }
    }
    std::string text = RouteAnswerWriter::Write(spec);
    navi::_NE_RoutePlan_Result_Enum result = navi::NE_RoutePlan_Result_Unusable;
    navi::CRoutePlan plan;
    if (plan.ParserRoute(&text[0], result, &route, nullptr, nullptr) != 1) return false;
    route.Build();
    return true;
}

navi::_Match_Result_t MatchAt(const navi::CRoute& route, int addDist, float speed) {
    navi::_Match_Result_t m;
    std::memset(&m, 0, sizeof m);
    m.nMatchState = 3;
    // Negative distances are stored as 0, but the link search below uses the raw value.
    m.stMatchPos.unAddDist = static_cast<uint32_t>(addDist < 0 ? 0 : addDist);
    m.stMatchPos.fMatchSpeed = speed;
    m.stMatchPos.fFixSpeed = speed;
    // Links come in route order: the last one that starts at or before
    // addDist.
    const navi::CRPLink* found = nullptr;
    for (int l = 0; l < route.GetLegSize(); ++l) {
        const navi::CRouteLeg& leg = *route[l];
        for (int s = 0; s < leg.GetStepSize(); ++s) {
            const navi::CRouteStep& step = *leg[static_cast<unsigned>(s)];
            for (int k = 0; k < step.GetLinkCount(); ++k) {
                const navi::CRPLink* link = step[static_cast<unsigned>(k)];
                // The first link is always taken, so a distance before every link's start lands on
                // the first link.
                if (found == nullptr || link->GetAddDist() <= addDist) {
                    found = link;
                    m.stMatchPos.stShapeID = {l, s, k, 0, 0};
                }
            }
        }
    }
    // Without a link or shape points, the result keeps state 3 but has no position or road name.
    if (found == nullptr || found->GetShapePointCnt() == 0) return m;
    const _tamsu_vi::CVArray<navi::_NE_Pos_t>& pts = found->GetShapePointTable();
    // The position is interpolated straight from the link's first to last shape point, with the
    // fraction clamped to [0, 1].
    double t = found->GetLength() > 0 ? (addDist - found->GetAddDist()) / found->GetLength() : 0;
    if (t < 0) t = 0;
    if (t > 1) t = 1;
    const navi::_NE_Pos_t& a = pts[0];
    const navi::_NE_Pos_t& b = pts[pts.GetSize() - 1];
    m.stMatchPos.stProjPos = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    m.stMatchPos.stFixPos = m.stMatchPos.stProjPos;
    const _tamsu_vi::CVString& name = found->GetName();
    // At most 31 elements are copied; the zeroed record keeps the name terminated.
    for (int i = 0; i < name.GetLength() && i < 31; ++i) m.stMatchPos.szRoadName[i] = name[i];
    return m;
}

}  // namespace vitest
