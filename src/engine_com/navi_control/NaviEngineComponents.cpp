/*
 * Minimal definitions for the engine configuration and the geolocation control. The configuration
 * keeps only its version text, and Load reads nothing. The geolocation calls record or count what
 * they receive and answer 1, except GetVehiclePos before the first fix.
 */
#include "navi_control/NaviEngineComponents.h"

#include <cstring>

namespace navi {

CNEConfig::CNEConfig() {
    static const char kVersion[] = "13-04-10-10-16-22331";
    static_assert(sizeof(kVersion) <= sizeof(m_szVersion), "version fits");
    std::memset(m_szVersion, 0, sizeof(m_szVersion));
    std::memcpy(m_szVersion, kVersion, sizeof(kVersion));
}

// The path is ignored; every configuration keeps its constructed values.
int CNEConfig::Load(const uint16_t*) { return 1; }

int CGeoLocationControl::Init(CNaviEngineControl*, const CGLConfig*, int) {
    ++m_nInitCount;
    return 1;
}

int CGeoLocationControl::SetLocateMode(int mode) {
    m_nLocateMode = mode;
    return 1;
}

int CGeoLocationControl::GetLocateMode(int& mode) const {
    mode = m_nLocateMode;
    return 1;
}

int CGeoLocationControl::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    m_stLastFix = fix;
    m_bPosFixed = 1;
    return 1;
}

int CGeoLocationControl::TriggerGPSStarChange(const _NE_GPS_Star_t&) {
    ++m_nStarCount;
    return 1;
}

int CGeoLocationControl::GetVehiclePos(_NE_GPS_Pos_t& out) const {
    // Answers 0 until TriggerGPSPosChange has stored a fix, then copies the latest one.
    if (m_bPosFixed == 0) return 0;
    out = m_stLastFix;
    return 1;
}

int CGeoLocationControl::SetRouteDemoParam(CRoute* route, int speed) {
    m_pDemoRoute = route;
    m_nDemoSpeed = speed;
    return 1;
}

// The match result is not kept.
int CGeoLocationControl::SetRouteMatchResult(const _Match_Result_t&) { return 1; }

int CGeoLocationControl::ChangeDemoSpeed(int step, int& speed, int& second) {
    // The speed moves by step without bounds; the seconds reported are always 0.
    m_nDemoSpeed += step;
    speed = m_nDemoSpeed;
    second = 0;
    return 1;
}

int CGeoLocationControl::SetRecordGPSTrack(int on) {
    m_bRecord = on;
    return 1;
}

}  // namespace navi
