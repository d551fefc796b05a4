// The candidate matcher: places one fix on the links of the route. It asks
// the route for the links whose rectangles meet a square around the fix
// (searching outwards from the last matched shape point, widening the square
// twice), measures the fix against each, weighs angle, distance and the
// nearness of a junction, and fills the match position from the lightest
// candidate. Only route links are considered (and, on request, the route's
// around-road polylines); there is no free matching against the road network.
//
// Owned by CMapMatch and run on the engine thread only; no locks.
#ifndef NAVI_MAP_MATCH_SIMPLEROUTEMATCH_H
#define NAVI_MAP_MATCH_SIMPLEROUTEMATCH_H

#include <cstdint>

#include "map_match/MapMatchDefine.h"
#include "route_plan/RouteDefine.h"
#include "util/NaviEngineDefine.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace navi {

class CMMConfig;
class CRoute;
class CRPLink;
class CFishbone;

// One candidate of a matching pass (a work record, never stored).
struct _MM_MatchLink_Info_t {
    _Route_ShapeID_t stShapeID;
    _NE_Pos_t stProjPos;
    double dMinDist;        // point-to-polyline units (about a metre)
    double dDistFromStart;  // metres from the link start to the projection
    double dOffsetOnShape;  // metres from the matched shape point
    double dLinkAngle;      // bearing of the matched segment
    double dGpsAngleDiff;   // -1 when the fix angle is unknown
    double dGpsLineDiff;    // against the direction since the previous fix
    double dWeight;         // lower is better
    int32_t bExistNearstCross;
    int32_t bNearstCrossForward;
    double dMinDistToCross;
    _Route_LinkID_t stNearstCrossLinkID;
    int32_t nLinkLevel;
    int32_t nGPSBias;
};

class CSimpleRouteMatch {
public:
    CSimpleRouteMatch();
    ~CSimpleRouteMatch();
    CSimpleRouteMatch(const CSimpleRouteMatch&) = delete;
    CSimpleRouteMatch& operator=(const CSimpleRouteMatch&) = delete;

    // Store the pointer and forget the last match position and tick.
    void Init(const CMMConfig* config);
    int SetRoute(CRoute* route);

    // Matches the fix: 1 and out filled, 2 when no route link lies within
    // the widest search square (out untouched).
    int FetchMatchResult(const _NE_GPS_Result_t& gps, _Match_Pos_t& out);
    // Matches the fix against the around-road polylines stored within 50 m
    // along the route of from: 1 and out filled, 2 when there are none.
    int FetchAroundRoadMatchResult(const _NE_GPS_Result_t& gps, const _Match_Pos_t& from, _Match_Pos_t& out);
    // The length of the link's polyline up to shape point shapeIndex (sum of
    // sphere distances); 0 for index 0 or less.
    static double GetShapeIdxOffsetLength(const CRPLink* link, int shapeIndex);
    // The last match position (zeroed after Init and SetRoute).
    const _Match_Pos_t& GetLastMatchPos() const { return m_stLastMatchPos; }

private:
    void GetGpsMbr(const _NE_Pos_t& pos, double radius, _NE_Rect_t& rect) const;
    // One search pass; false when memory ran out for the candidates.
    void GetMatchLinkSet(const _NE_GPS_Result_t& gps, double radius, _tamsu_vi::CVArray<_MM_MatchLink_Info_t>& out);
    bool MatchLink(const CRPLink* link, const _NE_GPS_Result_t& gps, _MM_MatchLink_Info_t& info);
    bool ResetMatchShapePointTable(int count);
    double CalcMatchLinkShapeAngle(const _NE_Pos_t* points, int count, int index) const;
    double CalcDiffAngleGpsAngleAndLink(double linkAngle, double gpsAngle) const;
    double CalcDiffAngleGpsLineAndLink(double linkAngle, const _NE_Pos_t& fix) const;
    // Base weight of angle and distance; factors from the speed table.
    double CalcBaseWeight(const _MM_MatchLink_Info_t& info, double speed) const;
    void CalcMatchWeight(_MM_MatchLink_Info_t& info, const _NE_GPS_Result_t& gps) const;
    void GetWeightFactor(double speed, double& angleFac, double& disFac, double& lineFac) const;
    double GetCarPositionFactor(double distToCross) const;
    void GetMinDisBetweenCarAndCross(_MM_MatchLink_Info_t& info, double limit) const;
    void FillMatchPosInfo(const _MM_MatchLink_Info_t& info, const _NE_GPS_Result_t& gps, _Match_Pos_t& out);
    void BuildNearestCrossArriveTime(const _Match_Pos_t& pos) const;

    CRoute* m_pRoute;               // borrowed
    _Match_Pos_t m_stLastMatchPos;  // zeroed: none
    _NE_Pos_t* m_pShapeBuf;         // NMalloc work buffer, grows only
    int32_t m_nShapeBufCap;         // points
    uint32_t m_unLastTick;          // 0: none
    const CMMConfig* m_pConfig;     // borrowed
    _NE_Pos_t m_stPrevFixPos;       // all zero: none
};

// The candidate chosen by the matcher: the lowest weight below 10000.0, the
// earlier on a tie, the first when none is below; -1 for an empty array.
int GetOptimalMatchLink(const _tamsu_vi::CVArray<_MM_MatchLink_Info_t>& candidates);

// Diagnostic dump of one pass's candidates into "WeightDebug.txt" and
// "ProjectPt.txt" in the directory set by SetDebugWeightDir (created on the
// first call of the process, appended to afterwards). Not called by the
// matcher.
void DebugWeight(const _tamsu_vi::CVArray<_MM_MatchLink_Info_t>& candidates, const _NE_GPS_Result_t& gps);
// The directory of the dump, with a final separator.
void SetDebugWeightDir(const _tamsu_vi::CVString& dir);

}  // namespace navi

#endif  // NAVI_MAP_MATCH_SIMPLEROUTEMATCH_H
