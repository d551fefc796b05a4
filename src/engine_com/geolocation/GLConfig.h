// Geolocation's tunables, part of the engine configuration: the demo sources'
// speeds and periods, the GPS period that decides when GPS counts as lost,
// and how long dead reckoning and route projection bridge a GPS gap.
#ifndef NAVI_GEOLOCATION_GLCONFIG_H
#define NAVI_GEOLOCATION_GLCONFIG_H

#include <cstdint>

namespace navi {

class CGLConfig {
public:
    int32_t m_nRouteDemoSpeed = 20;
    int32_t m_nMinDemoSpeed = 1;
    int32_t m_nMaxDemoSpeed = 100;
    int32_t m_nRouteDemoPeriod = 50;  // ms
    int32_t m_nGPSPeriod = 1000;      // ms; GPS is lost after 2 x (this + 250)
    int32_t m_nManualDemoPeriod = 1000;
    int32_t m_bRecord = 0;
    int32_t m_nInsMaxTime = 10000;       // ms bridged by dead reckoning
    int32_t m_nAveSpeedMaxTime = 10000;  // ms bridged by route projection on top
    int32_t m_nProjLinkLimit = 10;
    float m_fGPSPrecision = 101.0f;
};

}  // namespace navi

#endif  // NAVI_GEOLOCATION_GLCONFIG_H
