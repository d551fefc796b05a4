#include "navi_control/NaviEngineComponents.h"

#include <cstring>

namespace navi {

CNEConfig::CNEConfig() {
    static const char kVersion[] = "13-04-10-10-16-22331";
    static_assert(sizeof(kVersion) <= sizeof(m_szVersion), "version fits");
    std::memset(m_szVersion, 0, sizeof(m_szVersion));
    std::memcpy(m_szVersion, kVersion, sizeof(kVersion));
}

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
    if (m_bPosFixed == 0) return 0;
    out = m_stLastFix;
    return 1;
}

int CGeoLocationControl::SetRouteDemoParam(CRoute* route, int speed) {
    m_pDemoRoute = route;
    m_nDemoSpeed = speed;
    return 1;
}

int CGeoLocationControl::SetRouteMatchResult(const _Match_Result_t&) { return 1; }

int CGeoLocationControl::ChangeDemoSpeed(int step, int& speed, int& second) {
    m_nDemoSpeed += step;
    speed = m_nDemoSpeed;
    second = 0;
    return 1;
}

int CGeoLocationControl::SetRecordGPSTrack(int on) {
    m_bRecord = on;
    return 1;
}

int CRouteGuide::Init(const CRGConfig*, _NE_Pixel_Format_Enum, _NE_SoundMode_Enum) {
    ++m_nInitCount;
    return 1;
}

int CRouteGuide::SetRouteResult(CRoute* route) {
    m_pRoute = route;
    return 1;
}

int CRouteGuide::SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum sub) {
    m_enStatus = status;
    m_enSubStatus = sub;
    return 1;
}

int CRouteGuide::GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& sub) const {
    status = m_enStatus;
    sub = m_enSubStatus;
    return 1;
}

int CRouteGuide::SetMapMatchResult(const _Match_Result_t* match) {
    if (match == nullptr) return 2;
    ++m_nMatchCount;
    return 1;
}

int CRouteGuide::ManualPlaySound() {
    ++m_nManualCount;
    return 1;
}

int CRouteGuide::PopupCurActions(CRGEvents** events) {
    if (events == nullptr) return 2;
    *events = &m_clEvents;
    return 1;
}

int CRouteGuide::ChangeGuideSetting(const _NE_Guide_Setting_t&) { return 1; }

}  // namespace navi
