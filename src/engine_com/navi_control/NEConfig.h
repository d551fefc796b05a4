// The navigation engine's configuration: its version text and the four
// configurations the engine control hands its components. Loading reads the
// map-match file, starts its update check and passes the values geolocation
// shares with map matching on to geolocation; everything else keeps the
// built-in values for the engine's life.
#ifndef NAVI_NAVI_CONTROL_NECONFIG_H
#define NAVI_NAVI_CONTROL_NECONFIG_H

#include <cstdint>

#include "driver_guide/routeguide/RGConfig.h"
#include "geolocation/GLConfig.h"
#include "map_match/MMConfig.h"
#include "route_plan/RoutePlan.h"

namespace navi {

class CNEConfig {
public:
    CNEConfig();
    CNEConfig(const CNEConfig&) = delete;
    CNEConfig& operator=(const CNEConfig&) = delete;

    // The map-match configuration loads its file from its directory (the
    // path argument names the engine's own configuration file, which holds
    // nothing read here), asks for its update, and the INS time, the
    // average-speed time, the projection link limit and the platform GPS
    // precision are copied into the geolocation configuration. 1 always: a
    // missing or bad file leaves the defaults.
    int Load(const uint16_t* path);
    const char* GetVersion() const { return m_szVersion; }

    char m_szVersion[32];
    CGLConfig m_clGLConfig;
    CRGConfig m_clRGConfig;
    CRPConfig m_clRPConfig;
    CMMConfig m_clMMConfig;
};

}  // namespace navi

#endif  // NAVI_NAVI_CONTROL_NECONFIG_H
