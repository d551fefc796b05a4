// Builds a navi::CRoute directly in memory, as the route-plan answer parser
// would fill it: legs, steps, links (level, type bits, length, name, width,
// points) and guide records with any kind blocks, with every id set from its
// position; then runs Build.
#ifndef VI_TESTS_SUPPORT_NAVI_NAVIROUTEBUILDER_H
#define VI_TESTS_SUPPORT_NAVI_NAVIROUTEBUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "route_plan/Route.h"

namespace vitest {

struct LinkSpec {
    int level = 5;
    uint32_t type = 0;
    double length = 0;
    std::u16string name;
    int width = 0;
    int endNodeCross = 0;
    std::vector<navi::_NE_Pos_t> points;
};

class NaviRouteBuilder {
public:
    // A guide record of the given kind with every block zeroed.
    static navi::_Route_GuideInfo_t Guide(uint32_t kind);
    // A link of length metres whose points run north from (x, y) and whose
    // length is their earth distance when length is negative.
    static LinkSpec StraightLink(double x, double y, double length, int pointCount = 2);

    // Starts a new leg; steps go to the last leg started.
    NaviRouteBuilder& Leg();
    // Starts a new step in the current leg (a leg is started when none is).
    NaviRouteBuilder& Step(double length = 0, unsigned passTime = 0);
    // Adds a link or a guide to the current step.
    NaviRouteBuilder& Link(const LinkSpec& link);
    NaviRouteBuilder& AddGuide(const navi::_Route_GuideInfo_t& guide);

    // Empties route, fills it and (when build) runs Build. False when memory
    // ran out while filling.
    bool BuildInto(navi::CRoute& route, bool build = true) const;

private:
    struct StepSpec {
        double length = 0;
        unsigned passTime = 0;
        std::vector<LinkSpec> links;
        std::vector<navi::_Route_GuideInfo_t> guides;
    };
    std::vector<std::vector<StepSpec>> m_legs;
};

}  // namespace vitest

#endif
