/*
 * Fills a navi::CRoute from nested leg and step specs collected by the chained Leg, Step, Link and
 * AddGuide calls. Link and AddGuide open a step when none is open, and Step opens a leg, so a
 * chain may start with any of them. BuildInto then allocates each leg, step, link and guide and
 * hands it to its parent at once. It sets every id from the item's position and every length from
 * the link specs.
 */
#include "NaviRouteBuilder.h"

#include <cstring>

#include "util/GeoMath.h"
#include "util/NMem.h"

namespace vitest {

navi::_Route_GuideInfo_t NaviRouteBuilder::Guide(uint32_t kind) {
    navi::_Route_GuideInfo_t g;
    // Zeroed so that every block of the record except unKind is empty.
    std::memset(&g, 0, sizeof g);
    g.unKind = kind;
    return g;
}

LinkSpec NaviRouteBuilder::StraightLink(double x, double y, double length, int pointCount) {
    LinkSpec link;
    // About 1e-5 degree of latitude per 1.11 m.
    double span = (length < 0 ? 100.0 : length) / 111319.49;
    // Points are spread evenly north. For a length of 222.64 and 3 points the span is 0.002
    // degree, giving y, y+0.001 and y+0.002. A count of 1 divides by 1 rather than by zero; a
    // count of 0 or less yields no points.
    for (int i = 0; i < pointCount; ++i) {
        link.points.push_back(navi::_NE_Pos_t{x, y + span * i / (pointCount > 1 ? pointCount - 1 : 1)});
    }
    // A negative length places the points over 100 m, then takes their summed earth distance as
    // the length.
    if (length < 0) {
        length = 0;
        for (size_t i = 1; i < link.points.size(); ++i)
            length += navi::CGeoMath::Geo_EarthDistance(link.points[i - 1], link.points[i]);
    }
    link.length = length;
    return link;
}

NaviRouteBuilder& NaviRouteBuilder::Leg() {
    m_legs.emplace_back();
    return *this;
}

NaviRouteBuilder& NaviRouteBuilder::Step(double length, unsigned passTime) {
    if (m_legs.empty()) Leg();
    StepSpec step;
    step.length = length;
    step.passTime = passTime;
    m_legs.back().push_back(step);
    return *this;
}

NaviRouteBuilder& NaviRouteBuilder::Link(const LinkSpec& link) {
    // Opening a step here also opens a leg when there is none.
    if (m_legs.empty() || m_legs.back().empty()) Step();
    m_legs.back().back().links.push_back(link);
    return *this;
}

NaviRouteBuilder& NaviRouteBuilder::AddGuide(const navi::_Route_GuideInfo_t& guide) {
    if (m_legs.empty() || m_legs.back().empty()) Step();
    m_legs.back().back().guides.push_back(guide);
    return *this;
}

bool NaviRouteBuilder::BuildInto(navi::CRoute& route, bool build) const {
    route.Clear();
    double total = 0;
    for (size_t l = 0; l < m_legs.size(); ++l) {
        auto* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
        if (leg == nullptr) return false;
        leg->SetLegID(navi::_Route_LegID_t{static_cast<int32_t>(l), 0});
        double legLength = 0;
        for (size_t s = 0; s < m_legs[l].size(); ++s) {
            const StepSpec& spec = m_legs[l][s];
            auto* step = NNew<navi::CRouteStep>(1, __FILE__, __LINE__);
            // Once AddStep succeeds the leg owns the step, so later failures delete only the leg
            // and the item that was not attached. Here the step was not taken, so it is deleted
            // along with the leg.
            if (step == nullptr || !leg->AddStep(step)) {
                NDelete(step);
                NDelete(leg);
                return false;
            }
            step->SetStepID(navi::_Route_StepID_t{static_cast<int32_t>(l), static_cast<int32_t>(s), 0});
            double stepLength = 0;
            for (size_t k = 0; k < spec.links.size(); ++k) {
                const LinkSpec& ls = spec.links[k];
                auto* link = NNew<navi::CRPLink>(1, __FILE__, __LINE__);
                if (link == nullptr || !step->AddLink(link)) {
                    NDelete(link);
                    NDelete(leg);
                    return false;
                }
                link->SetLinkFlag(1);
                link->SetLevel(ls.level);
                link->SetType(ls.type);
                link->SetLength(ls.length);
                link->SetLinkWidth(ls.width);
                link->SetEndNodeCross(ls.endNodeCross);
                std::u16string name = ls.name;
                link->SetName(_tamsu_vi::CVString(reinterpret_cast<const unsigned short*>(name.c_str())));
                for (const navi::_NE_Pos_t& p : ls.points) link->GetShapePointTable().Add(p);
                // Ids come from positions: link k of step s in leg l gets (l, s, k, 0).
                link->SetLinkID(navi::_Route_LinkID_t{static_cast<int32_t>(l), static_cast<int32_t>(s),
                                                      static_cast<int32_t>(k), 0});
                link->CalcMBR();
                stepLength += ls.length;
            }
            for (size_t g = 0; g < spec.guides.size(); ++g) {
                auto* guide = NNew<navi::CGuideInfo>(1, __FILE__, __LINE__);
                if (guide == nullptr || !step->AddGuide(guide)) {
                    NDelete(guide);
                    NDelete(leg);
                    return false;
                }
                guide->GetGuideInfo() = spec.guides[g];
                guide->SetGuideID(navi::_Route_GuideID_t{static_cast<int32_t>(l), static_cast<int32_t>(s),
                                                         static_cast<int32_t>(g), 0});
            }
            // A positive spec length overrides the step's length, but the leg and route lengths
            // always sum link lengths. A step with length 500 and links of 100 and 200 reports
            // 500, while its leg adds 300.
            step->SetLength(spec.length > 0 ? spec.length : stepLength);
            step->SetPassTime(spec.passTime);
            legLength += stepLength;
        }
        leg->SetLength(legLength);
        total += legLength;
        // A leg the route refuses is deleted here. On any failure, legs already added stay in the
        // route.
        if (!route.AddLeg(leg)) {
            NDelete(leg);
            return false;
        }
    }
    route.SetLength(total);
    // With build false the route is filled but not built.
    if (build) route.Build();
    return true;
}

}  // namespace vitest
