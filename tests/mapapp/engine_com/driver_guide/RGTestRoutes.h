// Shared fixtures of the route-guidance tests: the two buffer configurations
// the director uses (with position checks of the test's own), and small
// routes around one guide record.
#ifndef VI_TESTS_MAPAPP_ENGINE_COM_DRIVER_GUIDE_RGTESTROUTES_H
#define VI_TESTS_MAPAPP_ENGINE_COM_DRIVER_GUIDE_RGTESTROUTES_H

#include <string>
#include <vector>

#include "NaviRouteBuilder.h"
#include "driver_guide/routeguide/RGDefine.h"
#include "route_plan/Route.h"

namespace rgtest {

inline int AcceptAll(const navi::CRoute*, const navi::_Route_GuideID_t&) { return 1; }

// Main buffer: branches, VIA points and road-name changes.
inline navi::_RG_GP_Config_t MainConfig(navi::RG_GP_IsCorrectPos_Fn check = AcceptAll) {
    return navi::_RG_GP_Config_t{20, {21, 511, 0, 255, 0, 0, 0}, 0, 0, check};
}
// Second buffer: everything else, service-area branches and the destination.
inline navi::_RG_GP_Config_t SecondConfig(navi::RG_GP_IsCorrectPos_Fn check = AcceptAll) {
    return navi::_RG_GP_Config_t{5, {239, 96, 61, 128, 28, 127, 4}, 1, 1, check};
}

inline vitest::LinkSpec NamedLink(int i, const std::u16string& name, int level = 5, uint32_t type = 0, int width = 0) {
    vitest::LinkSpec l = vitest::NaviRouteBuilder::StraightLink(116.0, 39.0 + i * 0.01, 100, 3);
    l.name = name;
    l.level = level;
    l.type = type;
    l.width = width;
    return l;
}

inline navi::_Route_GuideInfo_t Cross(int turn, int inLink = 1) {
    navi::_Route_GuideInfo_t g = vitest::NaviRouteBuilder::Guide(navi::RP_GuideKind_Cross);
    g.stCross.unCrossAttr = 1;
    g.stCross.enTurnKind = static_cast<navi::_RP_Turn_Kind_Enum>(turn);
    g.stCross.nInLinkIdx = inLink;
    g.stCross.nManeuverShapeIdx = 2;
    g.stCross.dCrossLength = 12;
    return g;
}

}  // namespace rgtest

#endif
