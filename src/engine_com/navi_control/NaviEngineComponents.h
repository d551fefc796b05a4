// The location and match records that cross the engine control, and interim
// forms of the components it drives: engine configuration and geolocation
// (map matching, map_match/MapMatch.h, and route guidance are the real ones).
// Each interim class has the operations the
// engine control calls and nothing of the component's own work; what the
// real component would compute (match results, guidance status and events,
// fixes) is set through its script seam, which tests use. The full
// components replace these bodies behind the same operations.
#ifndef NAVI_NAVI_CONTROL_NAVIENGINECOMPONENTS_H
#define NAVI_NAVI_CONTROL_NAVIENGINECOMPONENTS_H

#include <cstdint>

#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGEvents.h"
#include "driver_guide/routeguide/RouteGuide.h"
#include "map_match/MMConfig.h"
#include "map_match/MapMatch.h"
#include "map_match/MapMatchDefine.h"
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

// Geolocation configuration: the first word is the route demo's speed.
class CGLConfig {
public:
    int32_t m_nDemoSpeed = 0;
};

// Engine configuration: version string and the component configurations.
class CNEConfig {
public:
    CNEConfig();
    // Does not open the file; the defaults stand. 1.
    int Load(const uint16_t* path);
    const char* GetVersion() const { return m_szVersion; }

    char m_szVersion[32];
    CGLConfig m_clGLConfig;
    CMMConfig m_clMMConfig;
    CRGConfig m_clRGConfig;
    CRPConfig m_clRPConfig;
};

// Geolocation: locate mode, the last fix, running and idle flags.
class CGeoLocationControl {
public:
    int Init(CNaviEngineControl* engine, const CGLConfig* config, int option);
    int Start() { return 1; }
    int Stop() { return 1; }
    int IsIdle() const { return 1; }
    int SetLocateMode(int mode);
    int GetLocateMode(int& mode) const;
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix);
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star);
    int TriggerGPSPrecisionInfo(const _NE_GPSPrecision_t&) { return 1; }
    int TriggerGPSNemaInfo(const char*) { return 1; }
    int TriggerSensorInfo(const _NE_Sensor_Info_t&) { return 1; }
    int IsPosFixed() const { return m_bPosFixed; }
    int GetVehiclePos(_NE_GPS_Pos_t& out) const;
    int SetRouteDemoParam(CRoute* route, int speed);
    int SetRouteMatchResult(const _Match_Result_t& match);
    int SetNemaDemoParam(const uint16_t*) { return 1; }
    int ChangeDemoSpeed(int step, int& speed, int& second);
    int ChangeDemoAngle(int) { return 1; }
    int SetRecordGPSTrack(int on);
    void StartGeoLocation() { m_bRunning = 1; }
    void StopGeoLocation() { m_bRunning = 0; }

    // Script seam: what the component saw and what it reports.
    int m_nLocateMode = 1;
    int m_bRunning = 0;
    int m_bPosFixed = 0;
    _NE_GPS_Pos_t m_stLastFix = {};
    int m_nStarCount = 0;
    CRoute* m_pDemoRoute = nullptr;
    int m_nDemoSpeed = 0;
    int m_nInitCount = 0;
    int m_bRecord = 0;
};

}  // namespace navi

#endif  // NAVI_NAVI_CONTROL_NAVIENGINECOMPONENTS_H
