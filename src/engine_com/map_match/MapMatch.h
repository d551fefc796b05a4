// Map matching: places every location result on the current route. The
// engine control calls FetchMatchResult once per location result on the
// engine thread; the result goes to guidance and back to geolocation. The
// facade runs the candidate matcher, asks the off-route and arrival judges,
// holds a doubtful match just after a junction, and keeps the last ten
// results it pushed. The road matcher only stores its pointers; the road
// network handler receives around-road data that around-road matching reads.
//
// Engine thread only; no locks (the road network handler's HTTP answers
// arrive on the socket thread and write only the route's fishbone tables).
#ifndef NAVI_MAP_MATCH_MAPMATCH_H
#define NAVI_MAP_MATCH_MAPMATCH_H

#include <cstdint>

#include "map_match/MapMatchDefine.h"
#include "map_match/RoadNetworkHandler.h"
#include "map_match/SimpleRouteMatch.h"
#include "map_match/YawArriveJudge.h"

namespace navi {

class CMMConfig;
class CRoute;

// Free matching against the road network: not done in this build; the
// class keeps its route and configuration only.
class CRoadMatch {
public:
    CRoadMatch() : m_pRoute(nullptr), m_pConfig(nullptr) {}
    ~CRoadMatch() = default;
    void Init(const CMMConfig* config) { m_pConfig = config; }
    int SetRoute(CRoute* route) {
        m_pRoute = route;
        return 1;
    }

private:
    CRoute* m_pRoute;
    const CMMConfig* m_pConfig;
};

class CMapMatch {
public:
    static const int kHistorySize = 10;

    CMapMatch();
    CMapMatch(const CMapMatch&) = delete;
    CMapMatch& operator=(const CMapMatch&) = delete;

    // Hands the configuration to every member; clears the history, the
    // current result and the candidate matcher's last match. The far count
    // and last declaration of the off-route judge stay.
    int Init(const CMMConfig* config);
    // Hands the route (or null) to every member; the history and the current
    // result stay. 1.
    int SetRoute(CRoute* route);
    // The per-fix operation: out receives a new result or a copy of the
    // current one. Always 1.
    int FetchMatchResult(const _NE_GPS_Result_t& gps, _Match_Result_t& out);
    // The configuration's version; 0 without a configuration.
    int GetMMConfigVer(char* buffer, unsigned int size) const;

    // out zeroed, then the fix's time, tick, position, speed, angle and kind,
    // with projected position, match speed and angle set from the fix.
    static void SetMatchResultGpsInfo(const _NE_GPS_Result_t& gps, _Match_Result_t& out);
    // Appends to the history, dropping the oldest when ten are held.
    void PushHistoryMatchResult(const _Match_Result_t& result);
    // The newest history entry, zeroed when the history is empty. 1.
    int GetLastHistoryMatchResult(_Match_Result_t& out) const;
    // 1 when result lies behind the current result along the route.
    int IsMatchBackwardLink(const _Match_Result_t& result) const;
    // 1 when result should be held back (pushed, not handed out).
    int IsWait(const _Match_Result_t& result) const;

    int GetHistoryCount() const { return m_nHistoryCount; }
    const _Match_Result_t* GetHistory() const { return m_astHistory; }
    const _Match_Result_t& GetCurrentResult() const { return m_stCurrent; }
    CSimpleRouteMatch& SimpleRouteMatch() { return m_clSimpleMatch; }
    CYawJudge& YawJudge() { return m_clYawJudge; }
    CRoadNetworkHandler& RoadNetworkHandler() { return m_clRoadNetwork; }

private:
    CRoadMatch m_clRoadMatch;
    CSimpleRouteMatch m_clSimpleMatch;
    CYawJudge m_clYawJudge;
    CArriveJudge m_clArriveJudge;
    CRoadNetworkHandler m_clRoadNetwork;
    const CMMConfig* m_pConfig;  // borrowed
    CRoute* m_pRoute;            // borrowed
    // The last pushed results, oldest first, and the one handed out last.
    _Match_Result_t m_astHistory[kHistorySize];
    int32_t m_nHistoryCount;
    _Match_Result_t m_stCurrent;
};

}  // namespace navi

#endif  // NAVI_MAP_MATCH_MAPMATCH_H
