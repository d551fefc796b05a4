// Judging GPS fixes and laying out the route ahead for dead reckoning.
//
// CGLGPSInvalidJudge tells the geolocation core whether a fix is lost (too
// old), in a tunnel of the route, or drifting (never declared: neither source
// of that judgement sets it). CGLRoadNetwork keeps recent on-route match
// results. CGLTrackForecast lays the route ahead of a link position out as a
// polyline, onto which the core snaps reckoned positions.
#ifndef NAVI_GEOLOCATION_GLGPSINVALIDJUDGE_H
#define NAVI_GEOLOCATION_GLGPSINVALIDJUDGE_H

#include "geolocation/GLConfig.h"
#include "geolocation/ins/GpsReckoner.h"
#include "map_match/MapMatchDefine.h"
#include "route_plan/Route.h"
#include "vos/VTempl.h"

namespace navi {

class CGLRoadNetwork {
public:
    static constexpr int kMaxResults = 30;
    // Appends an on-route result (state 3), dropping the oldest past 30; 1.
    int SetMatchResult(const _Match_Result_t& match);
    // 0: the history declares no drift.
    int IsDrift(const _NE_GPS_Pos_t& fix);
    int GetCount() const { return m_arrResults.GetSize(); }

private:
    _tamsu_vi::CVArray<_Match_Result_t> m_arrResults;
};

class CGLTrackForecast {
public:
    // Links appended while the running length stays below this (metres).
    static constexpr double kForecastLength = 2000.0;

    CGLTrackForecast();
    ~CGLTrackForecast();
    CGLTrackForecast(const CGLTrackForecast&) = delete;
    CGLTrackForecast& operator=(const CGLTrackForecast&) = delete;

    void SetStartPos(const _Route_LinkID_t& link, unsigned int offset);
    // Stores route (borrowed); sizes the buffer to its largest link.
    void SetRoute(CRoute* route);
    // The point offset metres into the start link, the link's later points
    // and the whole following links of the same leg and step until 2000 m.
    // 1 with points in out; 2 (out untouched) without a route, for a start
    // link not on it or larger than the buffer.
    int GetForecastTrack(double length, _tamsu_vi::CVArray<_NE_Pos_t>& out);

private:
    _Route_LinkID_t m_stStartLink;
    unsigned int m_unStartOffset;
    CRoute* m_pRoute;
    int m_nCapacity;
    _NE_Pos_t* m_pBuffer;
};

class CGLGPSInvalidJudge {
public:
    // Invalid types.
    enum { kDrift = 1, kLost = 2 };

    CGLGPSInvalidJudge();
    ~CGLGPSInvalidJudge();
    CGLGPSInvalidJudge(const CGLGPSInvalidJudge&) = delete;
    CGLGPSInvalidJudge& operator=(const CGLGPSInvalidJudge&) = delete;

    // Borrowed; each stores its argument.
    void Init(const CGLConfig* config) { m_pConfig = config; }
    void SetRoute(CRoute* route) { m_pRoute = route; }
    void SetDeviceReckon(GL_DR_Handle handle) { m_hReckon = handle; }
    void SetRoadNetwork(CGLRoadNetwork* history) { m_pRoadNetwork = history; }
    // Keeps a copy and adds it to the history; 1.
    int SetRouteMatchResult(const _Match_Result_t& match);

    // Nonzero when fix is invalid: type 2 when lost or in a tunnel of the
    // route, 1 when drifting; inTunnel reports the tunnel on its own.
    int InvalidTypeJudge(const _NE_GPS_Pos_t& fix, const _Match_Result_t& match, int* type, int* driftType,
                         int* inTunnel);
    // Lost: the fix's tick at least 2 x (GPS period + 250) ms before now;
    // tick 0 never.
    int IsLose(const _NE_GPS_Pos_t& fix);
    int IsDrift(const _NE_GPS_Pos_t& fix, const _Match_Result_t& match, int* driftType);
    // Both the fix (at its own link and offset) and the match (at its link
    // and offset in it) lie in or near a tunnel of the route.
    int IsInTunnel(const _NE_GPS_Pos_t& fix, const _Match_Result_t& match);
    // The first route link within 10 km ahead of the match onto which the
    // fix projects (not beyond its end), and the offset in it. 1, else 0.
    int GetMatchLink(const _NE_GPS_Pos_t& fix, const _Match_Result_t& match, CRPLink** link, unsigned int* offset);

private:
    GL_DR_Handle m_hReckon;
    CGLRoadNetwork* m_pRoadNetwork;
    const CGLConfig* m_pConfig;
    CRoute* m_pRoute;
    _Match_Result_t m_stLastMatch;
    _NE_Pos_t* m_pShape;
    int m_nShapeCapacity;
};

}  // namespace navi

#endif  // NAVI_GEOLOCATION_GLGPSINVALIDJUDGE_H
