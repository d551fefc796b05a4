// The components the engine control drives, gathered in one include: the
// engine configuration, geolocation, map matching and route guidance, and the
// user's guidance settings record.
#ifndef NAVI_NAVI_CONTROL_NAVIENGINECOMPONENTS_H
#define NAVI_NAVI_CONTROL_NAVIENGINECOMPONENTS_H

#include <cstdint>

#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGEvents.h"
#include "driver_guide/routeguide/RouteGuide.h"
#include "geolocation/GeoLocationControl.h"
#include "map_match/MMConfig.h"
#include "map_match/MapMatch.h"
#include "map_match/MapMatchDefine.h"
#include "navi_control/NEConfig.h"
#include "route_plan/Route.h"
#include "route_plan/RoutePlan.h"
#include "route_plan/RouteDefine.h"
#include "util/NaviEngineDefine.h"

namespace navi {

class CNaviEngineControl;

// The user's guidance settings; the engine reads only the fourth word (over-
// speed prompts off when nonzero).
struct _NE_Guide_Setting_t {
    uint32_t aunWords[32];
};
static_assert(sizeof(_NE_Guide_Setting_t) == 128, "guide setting is 128 bytes");

}  // namespace navi

#endif  // NAVI_NAVI_CONTROL_NAVIENGINECOMPONENTS_H
