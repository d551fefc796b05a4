// The geolocation core: turns the active position source into one location
// result per fetch. In the GPS modes (real receiver, track replay) it judges
// every fix; when GPS is lost, drifting or the vehicle is in a tunnel of the
// route it bridges the gap, first by sensor dead reckoning snapped onto the
// route ahead, then by projecting the last matched position along the route
// at the last matched speed, and finally gives up with an unfixed result.
// Map matching hands every match back (SetRouteMatchResult): that restarts
// dead reckoning from a trusted position and tells the core whether a
// junction lies just ahead, where guessing would mislead.
//
// Not thread-safe on its own: the geolocation control serialises calls under
// its mutex.
#ifndef NAVI_GEOLOCATION_GEOLOCATION_H
#define NAVI_GEOLOCATION_GEOLOCATION_H

#include <cstdint>

#include "geolocation/GLConfig.h"
#include "geolocation/GLGPSInvalidJudge.h"
#include "geolocation/GLGPSSources.h"
#include "geolocation/GLGPSTrack.h"
#include "geolocation/ins/GpsReckoner.h"
#include "map_match/MapMatchDefine.h"
#include "route_plan/Route.h"
#include "vos/VTempl.h"

namespace navi {

// Locate modes.
enum {
    GL_MODE_GPS = 1,
    GL_MODE_ROUTE_DEMO = 2,
    GL_MODE_TRACK_REPLAY = 3,
    GL_MODE_MANUAL_DEMO = 4,
};

// Fix DR types.
enum {
    GL_DR_TYPE_GPS = 2,
    GL_DR_TYPE_RECKONED = 3,
    GL_DR_TYPE_ROUTE = 4,
};

class CGeoLocation {
public:
    // Length of route laid out ahead for snapping, metres.
    static constexpr double kForecastLength = 3000.0;
    // A junction nearer than this ahead stops guessing, metres.
    static constexpr double kCrossNearDist = 30.0;
    // Reckoned positions further than this from the route ahead are dropped.
    static constexpr double kSnapMaxDist = 50.0;

    CGeoLocation();
    ~CGeoLocation();
    CGeoLocation(const CGeoLocation&) = delete;
    CGeoLocation& operator=(const CGeoLocation&) = delete;

    // Configuration borrowed; sources, judge and track reset; 1.
    int Init(const CGLConfig* config);
    int SetLocateMode(int mode);
    int GetLocateMode(int& mode) const;
    // The manual demo's start position.
    int SetInitPos(const _NE_Pos_t& pos);
    // Route borrowed by the core, the judge, the forecast and the route demo;
    // the last match result is forgotten. 1.
    int SetRouteDemoParam(CRoute* route, int speed);
    // Match feedback: may restart dead reckoning; sets the junction flag. 1.
    int SetRouteMatchResult(const _Match_Result_t& match);
    // Mode 2: route demo, mode 4: manual demo, otherwise 1.
    int ChangeDemoSpeed(int delta, int* atMin, int* atMax);
    // Mode 4 only, otherwise 1.
    int ChangeDemoAngle(int delta);
    // Mode 3 only, otherwise 1.
    int SetNemaDemoParam(const unsigned short* path);
    // Mode 1: to the receiver source with the tick count of now; mode 4: the
    // manual demo's start position. 1.
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix);
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star);
    // To the dead reckoner: 1 accepted, else 2.
    int TriggerGPSPrecisionInfo(const _NE_GPSPrecision_t& precision);
    int TriggerGPSNemaInfo(const char* text);
    int TriggerSensorInfo(const _NE_Sensor_Info_t& sample);
    // The last result's fix when it is fixed: 1, else 0.
    int GetVehiclePos(_NE_GPS_Pos_t& out) const;
    int SetRecordGPSTrack(int on);

    // One location result into out (zeroed first): 1 a result, 2 nothing
    // new, 4 the route demo reached the route's end, 0 an unfixed result or
    // an unknown mode.
    int FetchLocationResult(_NE_GPS_Result_t& out);

    // Route projection of the match position into fix: 1 found on a link, 0
    // within 500 ms of the match (the match position itself) or without a
    // route.
    int GPSCalc(const _Match_Pos_t& match, _NE_GPS_Pos_t& fix);

    const _NE_GPS_Result_t& GetLastResult() const { return m_stLastResult; }
    int IsFarFromCross() const { return m_bFarFromCross; }
    const _tamsu_vi::CVArray<_NE_Pos_t>& GetForecastTrack() const { return m_arrForecast; }

private:
    int InvalidJudge(const _NE_GPS_Pos_t& fix, int* type, int* driftType, int* inTunnel);
    int GetLocationResultByDR(_NE_GPS_Result_t& out);
    int ModifyDRPos(_GL_DR_Pos_t& pos);
    void FinishGPSResult(_NE_GPS_Result_t& out);

    CGLRealGPS m_clRealGPS;
    CGLRouteDemoGPS m_clRouteDemo;
    CGLNemaDemoGPS m_clNemaDemo;
    CGLManualDemoGPS m_clManualDemo;
    _NE_GPS_Result_t m_stLastResult;
    _NE_GPS_Result_t m_stLastValidResult;
    int32_t m_bDRStarted;
    CGLGPSInvalidJudge m_clInvalidJudge;
    CGLTrackForecast m_clForecast;
    CGLRoadNetwork m_clRoadNetwork;
    GL_DR_Handle m_hReckon;
    _Match_Result_t m_stLastMatch;
    _tamsu_vi::CVArray<_NE_Pos_t> m_arrForecast;
    _NE_Pos_t* m_pSnap;
    int m_nSnapCapacity;
    int m_nSnapCount;
    CGLGPSTrack m_clTrack;
    CRoute* m_pRoute;
    uint32_t m_unLastValidTick;
    int32_t m_nLocateMode;
    const CGLConfig* m_pConfig;
    int32_t m_bFarFromCross;
};

}  // namespace navi

#endif  // NAVI_GEOLOCATION_GEOLOCATION_H
