// The sign writer: the visual guidance items of a drive. One family of signs
// per item (the current road name, the simple turn sign of the next maneuver
// with the crossing's shape, lanes, joint, tunnel, bridge, railway crossing,
// blind bend, blind slope, rockfall, accident-prone section, camera, and the
// remaining distance and time); each family walks its guide points once per
// guidance run, making at most one sign per cycle. A sign stays active from
// its trigger until the vehicle passes its end. Driven by the writer control
// on the engine thread.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGSIGNACTIONWRITER_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGSIGNACTIONWRITER_H

#include <cstdint>

#include "driver_guide/routeguide/RGActionWriter.h"
#include "driver_guide/routeguide/RGGuidePoints.h"

namespace navi {

class CRGSignActionWriter : public CRGActionWriter {
public:
    CRGSignActionWriter();
    ~CRGSignActionWriter() override = default;

    int Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag, int statusFlag) override;
    int Uninit() override;
    // One new sign at most per family, nothing while the progress is not
    // valid: 1.
    int MakeAction(const _RG_JourneyProgress_t* progress) override;
    // Refreshes distances, remaining time and names and moves each sign
    // through its states: 1; 4 for null.
    int UpdateAction(const _RG_JourneyProgress_t* progress) override;
    // Signs in states 1 to 3.
    int GetActiveActionCount() override { return CountShownActions(); }
    // The index-th of them (null when there is none): 1; 4 for a null out.
    int GetActiveAction(int index, CRGAction** action) override;

    // The drawing of the crossing at a guide point: the approach, the dummy
    // links inside it and the exit, at most 50 points. False without a route
    // or when a part cannot be drawn.
    bool BuildCrossShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape) const;
    // The lane record of a lane point for a sign triggered at trigger.
    static void BuildLaneInfo(const CRGGuidePoint& gp, int trigger, _NE_VehicleLineInfo_t& lanes);
    // Remaining time (seconds) from vehicleAddDist: the part of the step the
    // vehicle is in, pro rata, and every later step whole.
    static int GetRemainTime(const CRoute& route, int vehicleAddDist);

private:
    // Sign families, in the order they are made.
    enum Family : int {
        FamilyRoadName = 0,
        FamilySimpleMap,
        FamilyJoint,
        FamilyLane,
        FamilyTunnel,
        FamilyBridge,
        FamilyRailway,
        FamilyBlindBend,
        FamilyBlindSlope,
        FamilyRockfall,
        FamilyAccident,
        FamilyCamera,
        FamilyCount
    };
    void Clear();
    // previous := current, current := the next point of the filter: the
    // buffer's answer (1 or 6 moved the pair; 5 and 6 end the family).
    int Advance(int family, CRGGuidePoints* buffer, const _RG_GP_Kind_t& kind);
    CRGGuidePoint& Prev(int family) { return m_aclGP[family * 2]; }
    CRGGuidePoint& Cur(int family) { return m_aclGP[family * 2 + 1]; }
    // Takes a new sign over; false when the list could not grow.
    bool Append(CRGSignAction* sign);
    CRGSignAction* NewSign(_RG_SignAction_Kind_Enum kind, int trigger, const CRGGuidePoint& gp,
                           const _RG_JourneyProgress_t& progress);

    void MakeCurRoadNameAction(const _RG_JourneyProgress_t& progress);
    void MakeSimpleMapAction(const _RG_JourneyProgress_t& progress);
    void MakeJointAction(const _RG_JourneyProgress_t& progress);
    void MakeLaneAction(const _RG_JourneyProgress_t& progress);
    void MakeCommonAction(const _RG_JourneyProgress_t& progress, int family, _RG_SignAction_Kind_Enum kind,
                          const _RG_GP_Kind_t& filter, int switchWord);
    void MakeCameraAction(const _RG_JourneyProgress_t& progress);
    void MakeRemainInfoAction(const _RG_JourneyProgress_t& progress);

    bool BuildApproach(const CRGGuidePoint& gp, _NE_CrossShape_t& shape) const;
    bool BuildInside(const CRGGuidePoint& gp, _NE_CrossShape_t& shape) const;
    bool BuildExit(const CRGGuidePoint& gp, _NE_CrossShape_t& shape) const;

    // A family ended (its buffer is exhausted); then the remain-info flag.
    int32_t m_abDone[FamilyCount];
    int32_t m_bRemainMade;
    // Previous and current point of each family; the last slots hold the
    // point after the current lane point.
    CRGGuidePoint m_aclGP[27];
    // The progress of the last update, to notice a change of leg or step.
    _RG_JourneyProgress_t m_stLastProgress;
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGSIGNACTIONWRITER_H
