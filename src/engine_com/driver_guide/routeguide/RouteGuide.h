// Route guidance as the engine control reaches it: one small facade over the
// guidance director. Every call is forwarded; results are folded to 1
// (success) or 2 (anything else), except Init, whose answer passes
// unchanged. What guidance decides comes back as the director's event queue.
// Engine thread only.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_ROUTEGUIDE_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_ROUTEGUIDE_H

#include "util/NaviEngineDefine.h"

namespace navi {

class CRGConfig;
class CRGEvents;
class CRoute;
class CRouteGuideDirector;
struct _Match_Result_t;
struct _NE_Guide_Setting_t;

class CRouteGuide {
public:
    // Creates the director; without it (memory) every call answers 2.
    CRouteGuide();
    ~CRouteGuide();
    CRouteGuide(const CRouteGuide&) = delete;
    CRouteGuide& operator=(const CRouteGuide&) = delete;

    bool IsValid() const { return m_pDirector != nullptr; }
    // The director's answer unchanged.
    int Init(const CRGConfig* config, _NE_Pixel_Format_Enum pixelFormat, _NE_SoundMode_Enum soundMode);
    // The route to guide (not owned); null clears it.
    int SetRouteResult(CRoute* route);
    int SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum subStatus);
    int GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus) const;
    // One match result while guiding: where the guidance work happens.
    int SetMapMatchResult(const _Match_Result_t* match);
    // Queues the current prompt again.
    int ManualPlaySound();
    // The director's event queue (owned by it).
    int PopupCurActions(CRGEvents** events);
    int ChangeGuideSetting(const _NE_Guide_Setting_t& setting);

    // The guided route, null when none.
    CRoute* GetRoute() const { return m_pRoute; }
    CRouteGuideDirector* GetDirector() { return m_pDirector; }

private:
    static int Fold(int result) { return result == 1 ? 1 : 2; }

    CRouteGuideDirector* m_pDirector;  // owned
    CRoute* m_pRoute;                  // as last handed over
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_ROUTEGUIDE_H
