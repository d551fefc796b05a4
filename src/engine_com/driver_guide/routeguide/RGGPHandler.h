// The guide-point builder: turns the route's guide records into guide points
// for one buffer. A guide may give a point of several kinds at once; each kind
// is tried on the same guide, gated by the buffer's kind and sub-kind masks,
// then the point's links and position are fixed. Each buffer owns one.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGGPHANDLER_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGGPHANDLER_H

#include "driver_guide/routeguide/RGDefine.h"

namespace navi {

class CRoute;
class CRouteStep;
class CRPLink;
class CGuideInfo;
class CRGGuidePoint;

class CRGGPHandler {
public:
    CRGGPHandler();
    CRGGPHandler(const CRGGPHandler&) = delete;
    CRGGPHandler& operator=(const CRGGPHandler&) = delete;

    // The route (not owned) and the buffer's configuration (copied).
    void SetInfo(const CRoute* route, const _RG_GP_Config_t& config);

    // Builds the guide point of one guide: 2 without a route or for an
    // invalid id, else 1; the point is valid only when the guide gave one.
    int BuildGP(const _Route_GuideID_t& guideId, CRGGuidePoint& point) const;
    // Steps to the next guide: 1, 6 when it is the route's last guide, 5
    // when there is none, 2 without a route or for an index out of range.
    int GetNextRoutePos(_Route_GuideID_t& guideId) const;
    // Steps to the previous guide: 1, 6 when it is the route's first guide,
    // 5 (logged) at the first guide, 2 as above.
    int GetPreRoutePos(_Route_GuideID_t& guideId) const;
    // From the point's guide on, the next (previous) guide that passes the
    // position check and gives a guide point: the step result (1, or 6 at the
    // route's edge, where the point may be invalid); any other step result
    // ends the search (logged) and is returned.
    int GetNextGP(CRGGuidePoint& point) const;
    int GetPreGP(CRGGuidePoint& point) const;

private:
    int SearchGP(bool forward, CRGGuidePoint& point) const;
    // The guide-taking builders name the guide by its position id (guides
    // are sorted by add dist after parsing, so their own ids may differ).
    // The step of an id; null when an index is out of range.
    CRouteStep* GetStep(int leg, int step) const;
    CRPLink* GetStepLink(const _Route_GuideID_t& id, int linkIdx) const;
    // The first link of the step after the guide's (the next leg's first
    // step at a leg's end); null when there is none.
    CRPLink* GetNextStepFirstLink(const _Route_GuideID_t& id) const;
    bool IsLastStep(const _Route_GuideID_t& id) const;

    void MakeBranch(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    void MakeVIA(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    void MakeRoadNameChange(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    void MakeTrafficSafety(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    void MakeLane(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    void MakeConstruction(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    void MakeJoint(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    void MakeAreaChange(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    void FixLinkAndPos(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    // In-link and position at the last point of the cross's in-link, and
    // the out-links behind it.
    void SetCrossLinks(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const;
    // In-link, out-links of a section of count links, position at a shape
    // index of the in-link.
    void SetSectionLinks(const _Route_GuideID_t& id, int linkIdx, int shapeIdx, int count, _RG_GP_Info_t& info) const;

    const CRoute* m_pRoute;
    _RG_GP_Config_t m_stConfig;
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGGPHANDLER_H
