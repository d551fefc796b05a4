// The raw location sources of geolocation, one per locate mode: the host's
// receiver (1), a simulated drive along the route (2), the replay of a
// recorded track file (3) and a point moved by hand-set speed and heading (4).
// Each keeps one location result that it hands out by copy. They live inside
// the geolocation core and are driven from its thread.
#ifndef NAVI_GEOLOCATION_GLGPSSOURCES_H
#define NAVI_GEOLOCATION_GLGPSSOURCES_H

#include "geolocation/GLConfig.h"
#include "geolocation/GLGPSTrack.h"
#include "map_match/MapMatchDefine.h"
#include "route_plan/Route.h"

namespace navi {

// Seconds of the engine clock (V_GetTickCountEx), for the demos' whole-second
// steps; a test clock drives it with the ticks.
uint32_t GL_GetNowSecs();
// The fix's date and time from the engine's local time now (V_GetLocalTimeEx,
// which follows a test clock).
void GL_StampLocalTime(_NE_GPS_Pos_t& fix);

class CGLRealGPS {
public:
    void Init(const CGLConfig* config);
    // The fix (or satellite record) replaces the stored one; source 1.
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix);
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star);
    int FetchLocationResult(_NE_GPS_Result_t& out);

private:
    const CGLConfig* m_pConfig = nullptr;
    _NE_GPS_Result_t m_stResult = {};
};

class CGLRouteDemoGPS {
public:
    static constexpr int kDefaultSpeed = 14;  // m/s

    CGLRouteDemoGPS();
    ~CGLRouteDemoGPS();
    CGLRouteDemoGPS(const CGLRouteDemoGPS&) = delete;
    CGLRouteDemoGPS& operator=(const CGLRouteDemoGPS&) = delete;

    // Driven distance back to 0; buffer reallocated at its capacity.
    void Init(const CGLConfig* config);
    // Route (borrowed) and speed; the driven distance stays.
    void SetRouteDemoParam(CRoute* route, int speed);
    // Speed + delta within the configuration's limits; 1.
    int ChangeDemoSpeed(int delta, int* atMin, int* atMax);
    // The point distance metres along the route: 1; 6 past the end (the last
    // point, bearing 0); 2 when the buffer cannot grow; 3 without a route.
    int GetShapePosByAddDist(double distance, _Route_ShapeID_t& shape, _NE_Pos_t& pos, double& angle);
    // Advances by speed x period and writes the result: 1, 4 at the route's
    // end; 1 with nothing written without a route or at speed 0.
    int FetchLocationResult(_NE_GPS_Result_t& out);

    int GetSpeed() const { return m_nSpeed; }
    double GetDrivenDistance() const { return m_dDriven; }

private:
    CRoute* m_pRoute;
    double m_dDriven;
    int m_nSpeed;
    const CGLConfig* m_pConfig;
    _NE_Pos_t* m_pBuffer;
    int m_nCapacity;
};

class CGLNemaDemoGPS {
public:
    CGLNemaDemoGPS() : m_clTrack(0) {}
    void Init(const CGLConfig* config);
    // Loads the track file at path; SetPathFileName's result.
    int SetNemaDemoParam(const unsigned short* path);
    // The next record when due: 1 with it applied (fix DR type 2); 2 with the
    // stored result when none is due or the track has ended.
    int FetchLocationResult(_NE_GPS_Result_t& out);

private:
    CGLGPSTrack m_clTrack;
    _NE_GPS_Result_t m_stResult = {};
};

class CGLManualDemoGPS {
public:
    void Init(const CGLConfig* config);
    void SetInitPos(const _NE_Pos_t& pos);
    // Moves the point by the whole seconds since the last update; 1.
    int UpdateCurrentLocation();
    int ChangeDemoSpeed(int delta, int* atMin, int* atMax);
    // Heading + delta within 0 to 360, truncated; 1.
    int ChangeDemoAngle(int delta);
    int FetchLocationResult(_NE_GPS_Result_t& out);

    int GetHeading() const { return m_nHeading; }

private:
    void StampNow();

    const CGLConfig* m_pConfig = nullptr;
    _NE_GPS_Result_t m_stResult = {};
    uint32_t m_unLastSecs = 0;
    int m_nSpeed = 0;
    int m_nHeading = 0;
};

}  // namespace navi

#endif  // NAVI_GEOLOCATION_GLGPSSOURCES_H
