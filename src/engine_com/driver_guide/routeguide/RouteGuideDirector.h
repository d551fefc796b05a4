// The core of route guidance: keeps the guided route and its two guide-point
// buffers (maneuvers; everything else), follows the guide status the engine
// control sets, turns every map-match result into the journey progress the
// action writers work from, runs one writer cycle per result and converts
// each active action into an event, holding back display updates whose
// rounded distance did not change. The facade CRouteGuide forwards to it;
// engine thread only, no locks.
//
// Results: 1 success, 2 failure, 3 out of memory, 4 invalid parameter.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_ROUTEGUIDEDIRECTOR_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_ROUTEGUIDEDIRECTOR_H

#include <cstdint>

#include "driver_guide/routeguide/RGActionWriterControl.h"
#include "driver_guide/routeguide/RGDefine.h"
#include "driver_guide/routeguide/RGEvents.h"
#include "navi_control/NaviEngineComponents.h"

namespace navi {

class CRGConfig;
class CRGGuidePoints;
class CRGSignAction;
class CRGViewAction;
class CRoute;

class CRouteGuideDirector {
public:
    CRouteGuideDirector();
    // Deletes both buffers, the queued events and the writers.
    ~CRouteGuideDirector();
    CRouteGuideDirector(const CRouteGuideDirector&) = delete;
    CRouteGuideDirector& operator=(const CRouteGuideDirector&) = delete;

    // Keeps the three values, clears the progress (all but the guide status
    // and sub-status, 1 and 0 until first set) and the rounded distances,
    // drops queued events and configures the writers: the writer control's
    // answer.
    int Init(const CRGConfig* config, _NE_Pixel_Format_Enum pixelFormat, _NE_SoundMode_Enum soundMode);
    // The route to guide (not owned; null clears it). The writers let go of
    // the old buffers; both buffers are built anew: 1, 3 when memory runs
    // out (logged; what was built stays).
    int SetRouteResult(CRoute* route);
    // Status 2 or 3 with sub-status 1 or 3 (re)starts the writers; a change
    // or repeat of such a status runs a cycle. Always 1.
    int SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum subStatus);
    int GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus) const;
    // Takes one match result (state 3: on the route) and runs a cycle: 1;
    // 4 for null.
    int SetMapMatchResult(const _Match_Result_t* match);
    // Queues the current maneuver prompt again (speak kind 16): 1, also
    // when there is none; 3 when memory runs out.
    int ManualPlaySound();
    // The event queue, still owned here: 1; 4 for null.
    int PopupCurEvents(CRGEvents** events);
    int ChangeGuideSetting(const _NE_Guide_Setting_t& setting);
    // One guidance cycle: 1 (also when skipped: not matched, or suspended by
    // sub-status 5); the writer control's answer when it fails; 3 when an
    // event cannot be made.
    int UpdateJP();

    // Distances as displayed: finer steps near, coarser far.
    static int AdjustDist(int metres);
    // Whole minutes, whole hours beyond a day.
    static int AdjustTime(int seconds);
    // Which guides may give guide points to the main (maneuvers) and the
    // second buffer.
    static int GP_IsCorrectPos(const CRoute* route, const _Route_GuideID_t& guideId);
    static int OtherGP_IsCorrectPos(const CRoute* route, const _Route_GuideID_t& guideId);

    const _RG_JourneyProgress_t& GetJourneyProgress() const { return m_stJourneyProgress; }
    CRGActionWriterControl& GetWriterControl() { return m_clWriterControl; }
    CRGGuidePoints* GetMainGPs() { return m_pMainGPs; }
    CRGGuidePoints* GetSecondGPs() { return m_pSecondGPs; }

private:
    // Rounded distances last reported, per filtered event family.
    enum : int { DistSimpleMap = 0, DistRemain, DistGridMap, DistLane, DistCount };

    void DeleteBuffers();
    // The event of one action; false when it gives none.
    bool BuildEvent(CRGAction* action, CRGEventImp& event);
    bool BuildVoiceEvent(CRGSpeakAction& action, CRGEventImp& event);
    bool BuildViewEvent(CRGViewAction& action, CRGEventImp& event);
    bool BuildSignEvent(CRGSignAction& sign, CRGEventImp& event);
    // Passes when AdjustDist(max(d - width / 2, 0)) differs from the value
    // last reported in slot (kept then).
    bool PassDistFilter(int slot, int dist, unsigned int crossWidth, int& rounded);

    // From Init.
    const CRGConfig* m_pConfig;
    _NE_Pixel_Format_Enum m_enPixelFormat;
    _NE_SoundMode_Enum m_enSoundMode;
    // Owned; built per route.
    CRGGuidePoints* m_pMainGPs;
    CRGGuidePoints* m_pSecondGPs;
    // Status and sub-status before the last SetNaviStatus, then the
    // progress the writers see.
    _RG_JourneyProgress_t m_stPrevJourneyProgress;
    _RG_JourneyProgress_t m_stJourneyProgress;
    CRGActionWriterControl m_clWriterControl;
    CRoute* m_pRoute;  // not owned
    CRGEvents m_clEvents;
    _Match_Result_t m_stMatchResult;
    int32_t m_anLastDist[DistCount];  // -1: none reported yet
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_ROUTEGUIDEDIRECTOR_H
