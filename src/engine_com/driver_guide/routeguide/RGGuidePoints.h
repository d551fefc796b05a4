// Guide points and the sliding buffers that hold them. A guide point is a
// place on the route where guidance has something to say (a branch, joint,
// via point, construction, road-name change, lanes, traffic-safety object or
// area change), described by an _RG_GP_Info_t that the guide-point builder
// fills. A buffer holds the guide points of one configuration in route order,
// a window around the vehicle: it is built once per route, drops points the
// vehicle has passed and buffers further points when a search needs them.
// The director keeps two buffers; the action writers search them. Engine
// thread only.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGGUIDEPOINTS_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGGUIDEPOINTS_H

#include <cstdint>
#include <functional>

#include "driver_guide/routeguide/RGDefine.h"
#include "driver_guide/routeguide/RGGPHandler.h"
#include "navi_control/NDeque.h"
#include "vos/VFile.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace navi {

class CRoute;
class CRPLink;
class CRGGuidePoint {
public:
    // Invalid, information zeroed, guide index -1: the next forward search
    // from it starts at the route's first guide.
    CRGGuidePoint();
    CRGGuidePoint(const CRGGuidePoint& o) = default;
    CRGGuidePoint& operator=(const CRGGuidePoint& o) = default;

    // Stores both and marks the point valid.
    void SetGPInfo(const CRoute* route, const _RG_GP_Info_t& info);
    // Zeroes the information and marks the point invalid.
    void Reset();

    bool IsValid() const { return m_bValid != 0; }
    const _RG_GP_Info_t& GetGPInfo() const { return m_stInfo; }
    const _Route_GuideID_t& GetID() const { return m_stInfo.stGuideID; }
    int GetAddDist() const { return m_stInfo.nAddDist; }
    int GetLength() const { return m_stInfo.nLength; }
    int GetOutLinkCnt() const { return m_stInfo.nOutLinkCnt; }
    const _RG_GP_Branch_t& GetBranchInfo() const { return m_stInfo.stBranch; }
    const _RG_GP_Joint_t& GetJointInfo() const { return m_stInfo.stJoint; }
    const _RG_GP_VIA_t& GetVIAInfo() const { return m_stInfo.stVIA; }
    const _RG_GP_Construction_t& GetConstructionInfo() const { return m_stInfo.stConstruction; }
    const _RG_GP_Lane_t& GetLaneInfo() const { return m_stInfo.stLane; }
    const _RG_GP_AreaChange_t& GetAreaChangeInfo() const { return m_stInfo.stAreaChange; }
    const _RG_GP_TrafficSafety_t& GetTrafficSafetyInfo() const { return m_stInfo.stTrafficSafety; }

    // True when the kind bit is set and, with subMask other than -1, subMask
    // meets the kind's sub-kind word (kinds 16 and 32 have none). Any value
    // that is not one kind bit gives false.
    bool IsRequestGP(uint32_t kind, uint32_t subMask) const;

    // VIA bits; all false unless the point is of the VIA kind.
    bool IsStart() const { return HasVIABit(RG_GP_VIA_Start); }
    bool IsVIA() const { return HasVIABit(RG_GP_VIA_1 | RG_GP_VIA_2 | RG_GP_VIA_3 | RG_GP_VIA_4); }
    bool IsVIA1() const { return HasVIABit(RG_GP_VIA_1); }
    bool IsVIA2() const { return HasVIABit(RG_GP_VIA_2); }
    bool IsVIA3() const { return HasVIABit(RG_GP_VIA_3); }
    bool IsVIA4() const { return HasVIABit(RG_GP_VIA_4); }
    bool IsFerryIn() const { return HasVIABit(RG_GP_VIA_FerryIn); }
    bool IsFerryOut() const { return HasVIABit(RG_GP_VIA_FerryOut); }
    bool IsDest() const { return HasVIABit(RG_GP_VIA_Dest); }

    // The in-link: 1, or 9 when its id is not valid.
    int GetInLink(CRPLink** link) const;
    // The out-link index places after the first one within its step; past
    // the step's end the next step's first link (2 when there is none); 9
    // when the first out-link id is not valid; else 1.
    int GetOutLinkByIdx(int index, CRPLink** link) const;
    // The out-link at index count - 1; null and 2 without out-links.
    int GetLastOutLink(CRPLink** link) const;

    // Entry into (exit from) a highway or fast road; false when either link
    // is missing.
    bool IsHighwayIn() const;
    bool IsFastwayIn() const;
    bool IsHighwayOut() const;
    bool IsFastwayOut() const;

    // True for a branch that is neither a complex cross nor a roundabout and
    // tells nothing: no maneuver, or straight on with no road-name change and
    // no main/side change.
    bool IsInvalidCrossGP() const;

    // Debugging aids: appends the raw record to the file at path; writes a
    // text dump of the point into an open file.
    void GuidePoint_Test(const _tamsu_vi::CVString& path) const;
    void GuidePoint_OutPut(_tamsu_vi::CVFile* file) const;

private:
    friend class CRGGPHandler;
    // Both links of the entry and exit checks; false when either is missing.
    bool GetInAndLastOut(CRPLink*& in, CRPLink*& out) const;
    bool HasVIABit(uint32_t bit) const {
        return (m_stInfo.unGPKind & RG_GP_Kind_VIA) != 0 && (m_stInfo.stVIA.unVIABits & bit) != 0;
    }

    const CRoute* m_pRoute;
    int32_t m_bValid;
    _RG_GP_Info_t m_stInfo;
};

class CRGGuidePoints {
public:
    CRGGuidePoints();
    ~CRGGuidePoints();
    CRGGuidePoints(const CRGGuidePoints&) = delete;
    CRGGuidePoints& operator=(const CRGGuidePoints&) = delete;

    // Resets, takes the configuration and route (not owned), and buffers
    // forward up to the capacity; a result of 5 or 6 closes the end. With
    // buildTravelTime the travel-time items are made as well. Answers the
    // buffering result (4 for a null configuration); 3 when memory runs out
    // (what was built stays).
    int Build(const _RG_GP_Config_t* config, CRoute* route, _RG_GP_RemoveMode_Enum removeMode, int buildTravelTime);
    // Buffers up to n points forward or backward with builder: 4 for a null
    // builder (logged), 10 when the buffer is full in remove mode 0, else the
    // last builder result (6 when the route's edge was reached); 3 when
    // memory runs out (the points buffered so far stay).
    int BufferGP(int forward, CRGGPHandler* builder, int n);
    // Drops passed points from the front, always keeping one; closes the
    // start when any was dropped.
    void SetVehicleAddDist(int addDist);

    // Searches. kind is the filter (4 when null). Results: 1 found; 5 not
    // found and that side is exhausted; 6 found at the buffer's edge and that
    // side is exhausted; 7 not found, one more point buffered: ask again; 8
    // the reference is not buffered; 10 the buffer is full.
    int GetFirstGuidePoint(const _RG_GP_Kind_t* kind, CRGGuidePoint& point);
    // The first match at or beyond the vehicle add dist.
    int GetGuidePointFrontVehicle(const _RG_GP_Kind_t* kind, CRGGuidePoint& point);
    int GetNextGuidePoint(const _RG_GP_Kind_t* kind, const _Route_GuideID_t& guideId, CRGGuidePoint& point);
    int GetPreGuidePoint(const _RG_GP_Kind_t* kind, const _Route_GuideID_t& guideId, CRGGuidePoint& point);
    // 1, or 7 when no buffered point has the id.
    int GetGuidePointbyID(const _Route_GuideID_t& guideId, CRGGuidePoint& point) const;
    // Appends, in buffer order, the matching points whose add dist lies
    // strictly inside the window: 1, 9 when none, 4 for a null argument.
    int GetGuidePointByDist(const _RG_GP_Kind_t* kind, const _RG_GP_FetchDist_t* window,
                            _tamsu_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&>& points) const;
    // The same for branch points of the given maneuver kind.
    int GetSpecialBranchGPByDist(const _RG_GP_FetchDist_t* window, int maneuverKind,
                                 _tamsu_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&>& points) const;
    // True when the point passes any kind of the filter.
    static bool ISRequestGP(const _RG_GP_Kind_t& kind, const CRGGuidePoint& point);
    // The name of the link under the matched shape id: 1, or 2 (logged) when
    // an index is out of range.
    int GetJPRoadName(const _RG_JourneyProgress_t& progress, _tamsu_vi::CVString& name) const;
    // No route, no points, no items, flags and vehicle add dist 0.
    void Reset();

    int GetSize() const { return m_dqGuidePoints.GetSize(); }
    // The buffered point at index; only below GetSize.
    const CRGGuidePoint& GetAt(int index) { return m_dqGuidePoints[index]; }
    bool IsStartClosed() const { return m_bStartClosed != 0; }
    bool IsEndClosed() const { return m_bEndClosed != 0; }
    const _tamsu_vi::CVArray<_RG_GP_TravelTimeItem_t, const _RG_GP_TravelTimeItem_t&>& GetTravelTimeItems() const {
        return m_arrTravelTime;
    }

private:
    int FindByID(const _Route_GuideID_t& guideId);
    // Appends the wanted points strictly inside the window: 1, or 9.
    int CollectInWindow(const _RG_GP_FetchDist_t& window, const std::function<bool(const CRGGuidePoint&)>& wanted,
                        _tamsu_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&>& points) const;
    // Buffers one point toward the side and closes it on 5 or 6.
    int BufferOne(int forward);
    // The result rules shared by the forward searches: scan from index on.
    int ScanForward(const _RG_GP_Kind_t& kind, int from, bool frontVehicle, CRGGuidePoint& point);
    // False when memory runs out (the items made so far stay).
    [[nodiscard]] bool BuildTravelTime();

    // What this buffer holds.
    _RG_GP_Config_t m_stConfig;
    CRoute* m_pRoute;
    // Whether earlier (later) guide points may still be buffered.
    int32_t m_bStartClosed;
    int32_t m_bEndClosed;
    CNDeque<CRGGuidePoint> m_dqGuidePoints;
    int32_t m_nVehicleAddDist;
    CRGGPHandler m_clHandler;
    _RG_GP_RemoveMode_Enum m_enRemoveMode;
    // Travel-time items, made only on request.
    _tamsu_vi::CVArray<_RG_GP_TravelTimeItem_t, const _RG_GP_TravelTimeItem_t&> m_arrTravelTime;
    int32_t m_anLevelSpeed[10];
    int32_t m_bBuildTravelTime;
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGGUIDEPOINTS_H
