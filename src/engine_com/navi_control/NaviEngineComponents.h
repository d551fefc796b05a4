// The location and match records that cross the engine control, and interim
// forms of the components it drives: engine configuration, geolocation and map
// matching (route guidance is the real one). Each interim class has the operations the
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
#include "route_plan/Route.h"
#include "route_plan/RoutePlan.h"
#include "route_plan/RouteDefine.h"
#include "util/NaviEngineDefine.h"

namespace navi {

class CNaviEngineControl;

// One GPS fix.
struct _NE_GPS_Pos_t {
    uint16_t usYear;
    uint8_t ucMonth, ucDay, ucHour, ucMinute, ucSecond, ucReserved;
    uint32_t unReserved;
    uint32_t unTickCount;
    _NE_Pos_t stPos;  // GCJ-02 degrees
    float fSpeed;     // m/s
    float fAngle;     // degrees clockwise from north; negative unknown
    float fHPrecision;
    float fVPrecision;
    int32_t nDRType;  // 2 receiver, 3 dead reckoning, 4 from the route
    double dShapeStartOffset;
    double dOffsetOnShape;
};
static_assert(sizeof(_NE_GPS_Pos_t) == 72, "GPS fix record");

// The receiver's satellite status, stored as received.
struct _NE_GPS_Star_t {
    uint8_t aucData[208];
};

struct _NE_GPSPrecision_t {
    float fHPrecision;
    float fVPrecision;
    float fPPrecision;
};

struct _NE_Sensor_Info_t {
    uint32_t unTickCount;
    float afValue[9];
};

// The location result geolocation posts as in-message 7.
struct _NE_GPS_Result_t {
    uint32_t unChangeKind;  // bit 0 status changed, bit 2 fix changed
    int32_t nSource;        // locate mode of the source; 0 none yet
    int32_t bFixed;
    int32_t bDrift;
    int32_t bLose;
    int32_t nDriftType;
    _NE_GPS_Star_t stStar;
    _NE_GPS_Pos_t stFix;
    double dConfidence;
};
static_assert(sizeof(_NE_GPS_Result_t) == 312, "location result fills an in-message payload");

// Where the vehicle matched on the route.
struct _Match_Pos_t {
    uint32_t unTickCount;
    _NE_Pos_t stFixPos;
    float fFixSpeed;
    float fFixAngle;
    int32_t nFixKind;  // the fix's DR type
    _NE_Pos_t stProjPos;
    float fMatchSpeed;
    float fMatchAngle;
    _Route_ShapeID_t stShapeID;
    int32_t nTotalShapeIdx;
    uint16_t szRoadName[32];
    uint32_t unAddDist;
    double dShapeStartOffset;
    double dOffsetOnShape;
    float fMinDist;
    float fGpsAngleDiff;
    double dWeight;
    int32_t bExistNearstCross;
    int32_t bNearstCrossForward;
    double dMinDistToCross;
    _Route_LinkID_t stNearstCrossLinkID;
    int32_t nLinkLevel;
    int32_t nGPSBias;
};

// One match result; zeroed means none.
struct _Match_Result_t {
    int32_t nMatchState;   // 0 none, 1 and 2 off route, 3 on route
    int32_t nArriveState;  // 0, 1 arrival zone, 2 arrived
    uint16_t usYear;
    uint8_t ucMonth, ucDay, ucHour, ucMinute, ucSecond, ucReserved;
    uint32_t unTickCount;
    _Match_Pos_t stMatchPos;
    uint32_t unYawTickCount;
};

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

// Map-match configuration: its directory and version.
class CMMConfig {
public:
    uint16_t m_szPath[256] = {};
    char m_szVersion[32] = "1.0";
    double m_dLookBackDist = 200.0;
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

// Map matching: answers the scripted match result for every fix.
class CMapMatch {
public:
    int Init(const CMMConfig* config);
    int SetRoute(CRoute* route);
    int FetchMatchResult(const _NE_GPS_Result_t& fix, _Match_Result_t& out);

    // Script seam.
    _Match_Result_t m_stScripted = {};
    CRoute* m_pRoute = nullptr;
    int m_nInitCount = 0;
};

}  // namespace navi

#endif  // NAVI_NAVI_CONTROL_NAVIENGINECOMPONENTS_H
