// The two judges that read every new match result. CYawJudge decides
// whether the vehicle has left the route: when the fix stays far from every
// route link for several fixes, or when the weights of the current and the
// last few results all exceed a descending list of thresholds chosen by road
// level and GPS bias; it also suppresses a declaration that repeats one made
// shortly before nearby. CArriveJudge opens an arrival zone near the end of
// the last leg and declares arrival once the projected position comes close
// to the route's last shape point.
//
// Both live inside CMapMatch and run on the engine thread only; they read
// the map-match configuration and write the match and arrive states of the
// result they are given.
#ifndef NAVI_MAP_MATCH_YAWARRIVEJUDGE_H
#define NAVI_MAP_MATCH_YAWARRIVEJUDGE_H

#include <cstdint>

#include "map_match/MapMatchDefine.h"
#include "util/NaviEngineDefine.h"
#include "vos/VTempl.h"

namespace navi {

class CMMConfig;
class CRoute;

class CYawJudge {
public:
    CYawJudge();
    int SetRoute(CRoute* route) {
        m_pRoute = route;
        return 1;
    }
    void SetConfig(const CMMConfig* config) { m_pConfig = config; }

    // Sets the match state of result (1 or 2 with the yaw tick set to now
    // when it declares off-route, else 3) from the history, oldest first,
    // before result is pushed into it. 1.
    int FetchYawResult(const _Match_Result_t* history, int historyCount, _Match_Result_t& result);
    // The weight test alone. 1.
    int FetchYawResultByThreshold(const _Match_Result_t* history, int historyCount, _Match_Result_t& result);
    // A copy of the threshold list for the result's road level and GPS bias
    // (level 6 when the level has none); empty without a configuration.
    _tamsu_vi::CVArray<double> GetYawWeightThreshold(const _Match_Result_t& result) const;
    // 1 when an off-route declaration repeats one made shortly before
    // nearby (nothing recorded then); otherwise records now and the fix
    // position and answers 0.
    int IsFrequentlyYaw(const _Match_Result_t& result);
    // 1 when a weighs no more than b.
    static int IsInvalidYaw(const _Match_Pos_t& a, const _Match_Pos_t& b) { return a.dWeight <= b.dWeight ? 1 : 0; }

private:
    CRoute* m_pRoute;            // borrowed
    const CMMConfig* m_pConfig;  // borrowed
    int32_t m_nFarCount;         // consecutive fixes beyond the yaw distance
    uint32_t m_unLastYawTick;    // 0: no declaration accepted yet
    _NE_Pos_t m_stLastYawPos;
};

class CArriveJudge {
public:
    CArriveJudge() : m_pRoute(nullptr), m_pConfig(nullptr) {}
    void Init(const CMMConfig* config) { m_pConfig = config; }
    int SetRoute(CRoute* route) {
        m_pRoute = route;
        return 1;
    }
    // Moves the arrive state on (0 to 1 on entering the zone, 1 to 2 on
    // arriving) for a result on the last step of the last leg. 1; 2 without
    // a route or configuration, or when the matched link is not in the route
    // (the state stays).
    int FetchArriveResult(const _NE_GPS_Result_t& gps, _Match_Result_t& result);

private:
    CRoute* m_pRoute;            // borrowed
    const CMMConfig* m_pConfig;  // borrowed
};

}  // namespace navi

#endif  // NAVI_MAP_MATCH_YAWARRIVEJUDGE_H
