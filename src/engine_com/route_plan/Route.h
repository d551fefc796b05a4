// The route model: the in-memory result of one route plan. A route holds legs
// (one per pair of consecutive route nodes), a leg holds steps (one per
// manoeuvre), a step holds links (road pieces with their shape points) and
// guide records (manoeuvres, lanes, cameras and other events the route-plan
// server attaches to the step). The answer parser fills a route and runs Build
// once; from then on guidance, map matching and the engine control read it on
// the engine thread. Only the cross arrive times, the fishbone tables (under
// "RoadNetworkMutex") and the road condition (under "RoadConditionMutex") change
// afterwards.
//
// Each object owns its children, allocated singly with NNew; copies are deep.
// Small result codes: 1 success, 2 failure or nothing found, 3 bad id or index.
#ifndef NAVI_ROUTE_PLAN_ROUTE_H
#define NAVI_ROUTE_PLAN_ROUTE_H

#include <cstdint>

#include "route_plan/RouteDefine.h"
#include "util/NaviAString.h"
#include "util/NaviEngineDefine.h"
#include "util/NaviUtility.h"
#include "vos/VMutex.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace navi {

// A side road around a link, stored by map matching.
class CFishbone {
public:
    CFishbone() : m_nLevel(-1) {}
    // Empties the shape and sets the level to -1.
    void Init();
    _tamsu_vi::CVArray<_NE_Pos_t>& GetShapePointTable() { return m_arrShape; }
    const _tamsu_vi::CVArray<_NE_Pos_t>& GetShapePointTable() const { return m_arrShape; }
    int GetLevel() const { return m_nLevel; }
    void SetLevel(int level) { m_nLevel = level; }

private:
    _tamsu_vi::CVArray<_NE_Pos_t> m_arrShape;
    int32_t m_nLevel;
};

class CRPLink {
public:
    CRPLink();
    CRPLink(const CRPLink& o) = default;
    CRPLink& operator=(const CRPLink& o) = default;
    virtual ~CRPLink() = default;

    // Bit 0 on the route, bit 1 in-link, bit 2 out-link.
    uint32_t GetLinkFlag() const { return m_unFlag; }
    void SetLinkFlag(uint32_t flag) { m_unFlag = flag; }
    int GetLevel() const { return m_nLevel; }
    void SetLevel(int level) { m_nLevel = level; }
    // Attribute bits: 10 slave, 15 tunnel, further road-class bits.
    uint32_t GetType() const { return m_unType; }
    void SetType(uint32_t type) { m_unType = type; }
    double GetLength() const { return m_dLength; }
    void SetLength(double length) { m_dLength = length; }
    // Distance of the link start from the route start (set by Build).
    double GetAddDist() const { return m_dAddDist; }
    void SetAddDist(double dist) { m_dAddDist = dist; }
    int GetSpeedLimit() const { return m_nSpeedLimit; }
    void SetSpeedLimit(int speed) { m_nSpeedLimit = speed; }
    int IsEndNodeCross() const { return m_bEndNodeCross; }
    void SetEndNodeCross(int cross) { m_bEndNodeCross = cross; }
    int GetGPSBias() const { return m_nGPSBias; }
    void SetGPSBias(int bias) { m_nGPSBias = bias; }
    const _tamsu_vi::CVString& GetName() const { return m_strName; }
    void SetName(const _tamsu_vi::CVString& name) { m_strName = name; }
    int GetEndGeoIdx() const { return m_nEndGeoIdx; }
    void SetEndGeoIdx(int idx) { m_nEndGeoIdx = idx; }
    const _Route_LinkID_t& GetLinkID() const { return m_stLinkID; }
    void SetLinkID(const _Route_LinkID_t& id) { m_stLinkID = id; }
    int GetLinkWidth() const { return m_nWidth; }
    void SetLinkWidth(int width) { m_nWidth = width; }
    const _NE_Rect_t& GetMBR() const { return m_stMBR; }

    _tamsu_vi::CVArray<_NE_Pos_t>& GetShapePointTable() { return m_arrShape; }
    const _tamsu_vi::CVArray<_NE_Pos_t>& GetShapePointTable() const { return m_arrShape; }
    int GetShapePointCnt() const { return m_arrShape.GetSize(); }
    // The point at index: 1, or 3 (logged) when index is not below the count.
    int GetShapePointByIdx(unsigned int index, _NE_Pos_t& pos) const;
    _tamsu_vi::CVArray<CFishbone>& GetFishboneTable() { return m_arrFishbone; }

    // Stores time and tick only when time is below the stored time.
    void SetCrossArriveTime(double time, unsigned int tick);
    // The stored tick; true only when the end node is a cross and a time
    // below 999990 was stored.
    bool GetCrossArriveTime(unsigned int& tick) const;
    // The bearing from point 0 to the first point lying more than length
    // metres along the link (the last point when none does), truncated; 1.
    int GetLinkStartAngle(double length, unsigned int& angle) const;
    // The minimum bounding rectangle of the shape points (kept when none).
    void CalcMBR();

    bool IsTunnel() const { return (m_unType & 0x8000u) != 0; }
    bool IsSlave() const { return (m_unType & 0x400u) != 0; }
    bool IsDummy() const { return (m_unType & 0xE40011u) != 0; }
    bool IsHighway() const { return CNaviUtility::IsHighway(m_nLevel); }
    bool IsFastway() const { return CNaviUtility::IsFastway(m_nLevel); }
    bool IsHighwayEx() const { return CNaviUtility::IsHighwayEx(m_nLevel); }
    bool IsHighwayMain() const { return CNaviUtility::IsHighwayMain(m_nLevel, m_unType); }
    bool IsFastwayMain() const { return CNaviUtility::IsFastwayMain(m_nLevel, m_unType); }
    bool IsHighwayMainEx() const { return CNaviUtility::IsHighwayMainEx(m_nLevel, m_unType); }
    bool IsRingLink() const { return CNaviUtility::IsRingLink(m_unType); }
    bool IsMainRoadSeparated() const { return CNaviUtility::IsMainRoadSeparated(m_unType); }
    bool IsJCT() const { return CNaviUtility::IsJCT(m_unType); }
    bool IsCrossLink() const { return CNaviUtility::IsCrossLink(m_unType); }
    bool IsIC() const { return CNaviUtility::IsIC(m_unType); }
    bool IsSAPA() const { return CNaviUtility::IsSAPA(m_unType); }
    bool IsRamp() const { return CNaviUtility::IsRamp(m_unType); }
    bool IsMainSlaveChange() const { return CNaviUtility::IsMainSlaveChange(m_unType); }

private:
    uint32_t m_unFlag;
    int32_t m_nLevel;
    uint32_t m_unType;
    double m_dLength;
    double m_dAddDist;
    int32_t m_nSpeedLimit;
    int32_t m_bEndNodeCross;
    double m_dCrossArriveTime;
    uint32_t m_unCrossArriveTick;
    int32_t m_nGPSBias;
    _tamsu_vi::CVString m_strName;
    int32_t m_nEndGeoIdx;
    _tamsu_vi::CVArray<_NE_Pos_t> m_arrShape;
    _Route_LinkID_t m_stLinkID;
    int32_t m_nWidth;  // road width plus 1; 3 and 4 mark wide roads
    _NE_Rect_t m_stMBR;
    _tamsu_vi::CVArray<CFishbone> m_arrFishbone;  // guarded by the route's "RoadNetworkMutex"
};

class CGuideInfo {
public:
    CGuideInfo();
    virtual ~CGuideInfo() = default;

    const _Route_GuideID_t& GetGuideID() const { return m_stGuideID; }
    void SetGuideID(const _Route_GuideID_t& id) { m_stGuideID = id; }
    _Route_GuideInfo_t& GetGuideInfo() { return m_stInfo; }
    const _Route_GuideInfo_t& GetGuideInfo() const { return m_stInfo; }
    double GetAddDist() const { return m_dAddDist; }
    void SetAddDist(double dist) { m_dAddDist = dist; }

private:
    _Route_GuideID_t m_stGuideID;
    _Route_GuideInfo_t m_stInfo;
    double m_dAddDist;  // set by Build
};

class CRouteStep {
public:
    CRouteStep();
    // Deep copy; on allocation failure the copy holds no links or guides.
    CRouteStep(const CRouteStep& o);
    CRouteStep& operator=(const CRouteStep& o);
    virtual ~CRouteStep();

    // Takes ownership of an NNew-made link or guide; false (nothing taken)
    // when memory runs out.
    [[nodiscard]] bool AddLink(CRPLink* link);
    [[nodiscard]] bool AddGuide(CGuideInfo* guide);
    int GetLinkCount() const { return m_arrLinks.GetSize(); }
    // Null when out of range.
    CRPLink* operator[](unsigned int index) const;
    int GetGuideSize() const { return m_arrGuides.GetSize(); }
    CGuideInfo* GetGuideInfoByIdx(unsigned int index) const;
    // The last guide with the cross kind bit; null when none.
    CGuideInfo* GetCrossGuide() const;

    const _Route_StepID_t& GetStepID() const { return m_stStepID; }
    void SetStepID(const _Route_StepID_t& id) { m_stStepID = id; }
    const _NE_Rect_t& GetBoundaryRect() const { return m_stRect; }
    void SetBoundaryRect(const _NE_Rect_t& rect) { m_stRect = rect; }
    double GetAddDist() const { return m_dAddDist; }
    void SetAddDist(double dist) { m_dAddDist = dist; }
    double GetLength() const { return m_dLength; }
    void SetLength(double length) { m_dLength = length; }
    unsigned int GetPassTime() const { return m_unPassTime; }
    void SetPassTime(unsigned int time) { m_unPassTime = time; }
    // Sum of the links' shape points, counted on the first call.
    unsigned int GetShapePointCount() const;
    // Frees links and guides.
    void Clear();

    // Replaces this step by a deep copy of o; false (and no links or guides
    // kept) when memory runs out.
    [[nodiscard]] bool CopyFrom(const CRouteStep& o);

private:
    friend class CRoute;
    // Sorts the guides by add dist, keeping the order of equal ones.
    void SortGuides();

    _Route_StepID_t m_stStepID;
    _NE_Rect_t m_stRect;
    _tamsu_vi::CVArray<CRPLink*, CRPLink*> m_arrLinks;         // owned
    _tamsu_vi::CVArray<CGuideInfo*, CGuideInfo*> m_arrGuides;  // owned
    double m_dAddDist;
    double m_dLength;
    uint32_t m_unPassTime;
    mutable uint32_t m_unShapePointCnt;  // 0: not counted yet
};

class CRouteLeg {
public:
    CRouteLeg();
    // Deep copy; on allocation failure the copy holds no steps.
    CRouteLeg(const CRouteLeg& o);
    CRouteLeg& operator=(const CRouteLeg& o);
    virtual ~CRouteLeg();

    // Takes ownership of an NNew-made step; false when memory runs out.
    [[nodiscard]] bool AddStep(CRouteStep* step);
    int GetStepSize() const { return m_arrSteps.GetSize(); }
    CRouteStep* operator[](unsigned int index) const;

    void SetDestNode(const _NE_RouteNode_t& node) { m_stDestNode = node; }
    void SetDestNodePass() { m_stDestNode.unSkip = 1; }
    const _NE_RouteNode_t& GetDestNode() const { return m_stDestNode; }
    const _NE_Rect_t& GetBoundaryRect() const { return m_stRect; }
    void SetBoundaryRect(const _NE_Rect_t& rect) { m_stRect = rect; }
    const _Route_LegID_t& GetLegID() const { return m_stLegID; }
    void SetLegID(const _Route_LegID_t& id) { m_stLegID = id; }
    double GetAddDist() const { return m_dAddDist; }
    void SetAddDist(double dist) { m_dAddDist = dist; }
    double GetLength() const { return m_dLength; }
    void SetLength(double length) { m_dLength = length; }
    unsigned int GetPassTime() const { return m_unPassTime; }
    void SetPassTime(unsigned int time) { m_unPassTime = time; }
    int GetEndDirection() const { return m_nEndDirection; }
    void SetEndDirection(int direction) { m_nEndDirection = direction; }
    // Sum of the steps' shape points, counted on the first call.
    unsigned int GetShapePointCount() const;
    // Frees the steps.
    void Clear();

    // Replaces this leg by a deep copy of o; false (and no steps kept) when
    // memory runs out.
    [[nodiscard]] bool CopyFrom(const CRouteLeg& o);

private:
    _Route_LegID_t m_stLegID;
    _NE_Rect_t m_stRect;
    _tamsu_vi::CVArray<CRouteStep*, CRouteStep*> m_arrSteps;  // owned
    _NE_RouteNode_t m_stDestNode;
    double m_dAddDist;
    double m_dLength;
    uint32_t m_unPassTime;
    int32_t m_nEndDirection;
    mutable uint32_t m_unShapePointCnt;  // 0: not counted yet
};

// One entry of the route-information list shown to the user: step k and the
// manoeuvre leading into it.
struct _RP_RouteInfoItem_t {
    uint32_t unTurnAttr;
    int32_t nTurnCode;
    uint16_t szRoadName[32];
    int32_t nStartAngle;
    int32_t bHighwayMain;
    int32_t nAddDist;  // metres from the route start
    int32_t nLength;
    int32_t nPassTime;
    _NE_Pos_t stManeuverPos;
    int32_t nShapeIdx;  // route-wide shape index of the manoeuvre
};

class CRoute {
public:
    CRoute();
    // Deep copy, road condition included; on allocation failure the copy
    // holds no legs.
    CRoute(const CRoute& o);
    CRoute& operator=(const CRoute& o);
    virtual ~CRoute();

    void SetPlanMode(_NE_RoutePlan_Mode_Enum mode) { m_enPlanMode = mode; }
    _NE_RoutePlan_Mode_Enum GetPlanMode() const { return m_enPlanMode; }
    void SetStartNode(const _NE_RouteNode_t& node) { m_stStartNode = node; }
    const _NE_RouteNode_t& GetStartNode() const { return m_stStartNode; }
    const _NE_Rect_t& GetBoundaryRect() const { return m_stRect; }
    void SetBoundaryRect(const _NE_Rect_t& rect) { m_stRect = rect; }
    double GetLength() const { return m_dLength; }
    void SetLength(double length) { m_dLength = length; }
    unsigned int GetPassTime() const { return m_unPassTime; }
    void SetPassTime(unsigned int time) { m_unPassTime = time; }
    int GetLegSize() const { return m_arrLegs.GetSize(); }
    // Null when out of range.
    CRouteLeg* operator[](int index) const;
    // Takes ownership of an NNew-made leg; false when memory runs out.
    [[nodiscard]] bool AddLeg(CRouteLeg* leg);
    // Frees the legs and the road-condition items; plan mode, start node and
    // length return to zero.
    void Clear();
    // Frees the legs only.
    void ClearLeg();
    // True when the first leg's first step has a link.
    bool IsValid() const;
    unsigned int GetLinkMaxShapePointCnt() const { return m_unMaxShapePointCnt; }
    // The tick count at the end of Build.
    unsigned int GetBuildTime() const { return m_unBuildTime; }

    // Sets add dists, the last-link flag, speed limits and section lengths,
    // sorts each step's guides and takes the build time. Indexes inside guide
    // blocks come from the server and are checked here: a link outside the
    // step leaves a guide's add dist 0 and is skipped in sections, a shape
    // index beyond a link's points counts as its last point.
    void Build();

    // Replaces the road-condition digest and items (under its mutex). 1, or 4
    // (nothing changed) when memory runs out.
    int SetRoadCondition(const CNaviAString& digest, const _NE_RoadCondition_Item_t* items, int count);
    // Copies the digest and an NMalloc array of the items (freed by the
    // caller with NFree): 1; 5 for an empty digest, 3 for a null items
    // pointer, 4 when memory runs out; count is 0 on failure.
    int GetRoadCondition(CNaviAString& digest, int& count, _NE_RoadCondition_Item_t** items) const;

    // True when every index of id lies inside its container.
    bool RouteLinkIDIsValid(const _Route_LinkID_t& id) const;
    // True when id is valid and names the route's last link.
    bool RouteLinkIDIsLast(const _Route_LinkID_t& id) const;
    // Steps to the next link: 1; 3 when id is not valid or steps past the end
    // (id becomes -1, -1, -1).
    int RouteLinkIDAdd1(_Route_LinkID_t& id) const;
    // Steps to the previous link: 1; 3 when id is not valid or steps before the
    // first link (id becomes -1, -1, -1).
    int RouteLinkIDSub1(_Route_LinkID_t& id) const;
    // The link of id: 1, or 2 when id is not valid.
    int GetLinkByID(const _Route_LinkID_t& id, CRPLink** link) const;

    // Traversal. Results: 1 done, 2 nothing found, 3 id not valid or stepped
    // past the end, 4 out of memory, 5 empty, 6 reached the last shape point.
    bool RouteShapeIDIsValid(const _Route_ShapeID_t& id) const;
    bool RouteGuideIDIsValid(const _Route_GuideID_t& id) const;
    bool RouteLinkIDIsFirst(const _Route_LinkID_t& id) const;
    bool RouteShapeIDIsLast(const _Route_ShapeID_t& id) const;
    // Add1 up to n times: 2 as soon as the last link is reached, else 1.
    int RouteLinkIDAddN(_Route_LinkID_t& id, int n) const;
    // The next shape point: 1; 3 when id is not valid or steps past the end
    // (all four indexes -1).
    int RouteShapeIDAdd1(_Route_ShapeID_t& id) const;
    // Add1 up to n times, stopping at the last point; 1.
    int RouteShapeIDAddN(_Route_ShapeID_t& id, int n) const;
    // The shape points before id along the links, plus its index: 1 or 3.
    int GetTotalShapeIdx(const _Route_ShapeID_t& id, int& total) const;
    // 0 when id is not valid.
    double GetLinkLength(const _Route_LinkID_t& id) const;
    double GetLinkAddDist(const _Route_ShapeID_t& id) const;
    int GetShapeByIdx(const _Route_ShapeID_t& id, _NE_Pos_t& pos) const;
    // id becomes the first point: 1, or 5 for a route without points.
    int GetFirstShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const;
    int GetNextShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const;
    // count: capacity in, points written out. 1, 6 at the last point, 3.
    int GetNextBatchShape(const _Route_ShapeID_t& id, int& count, _NE_Pos_t* points) const;
    // Appends the link's points from the shape index on; the link's point
    // count (0 when id is not valid).
    int GetLinkShapeNodes(const _Route_ShapeID_t& id, _tamsu_vi::CVArray<_NE_Pos_t>& points) const;
    int GetNextBatchShapeByDist(const _Route_ShapeID_t& id, double distance,
                                _tamsu_vi::CVArray<_NE_Pos_t>& points) const;
    // Earth distance along the route from one point to a later one; 0 when
    // either is not valid.
    double GetTwoShapeNodeDist(const _Route_ShapeID_t& from, const _Route_ShapeID_t& to) const;
    // Links whose rectangles meet rect: forward hits in route order, then
    // backward hits nearest first. 1 (4 when memory runs out).
    int GetNextBatchLinkByGpsMbr(const _Route_ShapeID_t& id, const _NE_Rect_t& rect,
                                 _tamsu_vi::CVArray<CRPLink*, CRPLink*>& links) const;
    // Links ahead until minCount non-dummy links and minDistance metres are
    // taken: 1, or 2 when none.
    int GetNextBatchLinkByDist(const _Route_ShapeID_t& id, int minCount, double minDistance,
                               _tamsu_vi::CVArray<CRPLink*, CRPLink*>& links) const;
    // The fishbone tables of the links within range ahead and behind.
    void GetAroundRoad(const _Route_ShapeID_t& id, double offsetInLink, double range,
                       _tamsu_vi::CVArray<CFishbone>& fishbones);
    int GetBirdboneTableByLinkID(const _Route_LinkID_t& id, _tamsu_vi::CVArray<CFishbone>& fishbones);
    int SetBirdboneTable(const _Route_LinkID_t& id, const _tamsu_vi::CVArray<CFishbone>& fishbones);
    int GetLastBirdboneTable(_Route_LinkID_t& id, _tamsu_vi::CVArray<CFishbone>& fishbones);
    // The number of steps plus one (the destination); 1.
    int GetRouteInfoItemCnt(int& count) const;
    // 1; 2 (item zeroed) past the last item.
    int GetRouteInfoItemByIdx(int index, _RP_RouteInfoItem_t& item) const;
    int GetLastNearCrossPosAndTime(double addDist, _NE_Pos_t& pos, unsigned int& tick) const;
    // Merges guides of equal add dist within each step.
    void CombineGuide();

    // Replaces this route by a deep copy of o, road condition included;
    // false (and no legs kept) when memory runs out.
    [[nodiscard]] bool CopyFrom(const CRoute& o);

private:
    _NE_Rect_t m_stRect;
    _tamsu_vi::CVArray<CRouteLeg*, CRouteLeg*> m_arrLegs;  // owned
    _NE_RoutePlan_Mode_Enum m_enPlanMode;
    _NE_RouteNode_t m_stStartNode;
    double m_dLength;
    uint32_t m_unPassTime;
    CNaviAString m_strRoadConditionDigest;                            // under m_mtxRoadCondition
    _tamsu_vi::CVArray<_NE_RoadCondition_Item_t> m_arrRoadCondition;  // under m_mtxRoadCondition
    uint32_t m_unMaxShapePointCnt;
    _Route_LinkID_t m_stLastFishboneLinkID;
    _tamsu_vi::CVMutex m_mtxRoadNetwork;            // "RoadNetworkMutex": the fishbone tables
    mutable _tamsu_vi::CVMutex m_mtxRoadCondition;  // "RoadConditionMutex"
    uint32_t m_unBuildTime;
};

}  // namespace navi

#endif  // NAVI_ROUTE_PLAN_ROUTE_H
