// The map control's motion over time: an eased move from one status to
// another (an animated SetMapStatus) and a fling that carries a drag on with
// falling speed. The control owns one; Draw advances it once per frame on the
// GL thread, while starts and stops come from application threads, so every
// field is read and written under one small lock (doubles tear on the 32-bit
// target).
//
// Each of centre x, centre y, level, rotation and overlook follows two
// constant accelerations: the first over the first half of the duration, the
// second over the rest, so an eased move covers half its way in each half
// and a fling (started half-way through) slows to rest.
#ifndef VI_FRAMEWORK_VIEW_VANIMATION_H
#define VI_FRAMEWORK_VIEW_VANIMATION_H

#include <cstdint>

#include "data/MapStatus.h"
#include "view/VMapbaseInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CAnimation {
public:
    // Stopped, bound to no control.
    CAnimation();
    // Stops.
    ~CAnimation();
    CAnimation(const CAnimation&) = delete;
    CAnimation& operator=(const CAnimation&) = delete;

    // Binds the control whose OnResume, SetMapStatus and GetZoomToBound the
    // starts use (not owned). Without one nothing starts.
    void InitAnimation(IVMapbaseInterface* control);

    // Eased move from from to to over durationMs (at least 100). A duration
    // of 0 applies to at once through the control's SetMapStatus(to, 0,
    // 300). A turn takes the short way round; a long move zooms out to the
    // level that shows both ends and back in.
    void StartAnimation(CMapStatus& from, CMapStatus& to, unsigned long durationMs);
    // Fling after a drag from p1 to p2 at speed screen pixels per second,
    // slowing to rest over durationMs (at least 100). Modes 1 and 2: p1 and
    // p2 are map points and the centre moves; mode 3: screen points and the
    // panorama turns. A speed of 0 or points closer than 1e-7 only stop.
    void StartAnimation(CMapStatus& current, _VDPoint p1, _VDPoint p2, unsigned long speed, unsigned long durationMs,
                        EMAPCONTROLMODE mode);
    // GL thread, once per frame: writes the position of now into status
    // (centre, level, rotation, overlook), clamped into the control's
    // limits. At the end the components the animation moves take their
    // targets (the others keep their values in status); then, or when the
    // centre leaves the map extent, the animation stops and message 39
    // (100, 0) tells Java. Nothing while stopped.
    void Run(CMapStatus& status);
    // Stopped: not running, every acceleration 0.
    void StopAnimation();
    // 1 while running.
    int IsRunning();

private:
    // The five moving components of a status, in the order of the
    // accelerations.
    enum { kX, kY, kLevel, kRotation, kOverlook, kComponents };
    static double Get(const CMapStatus& s, int component);
    static void Set(CMapStatus& s, int component, double value);
    // Under m_lock.
    void StopLocked();

    _tamsu_vi::CVMutex m_lock;  // guards everything below
    IVMapbaseInterface* m_pControl;
    CMapStatus m_startStatus;
    CMapStatus m_targetStatus;
    uint32_t m_uiDuration;   // ms
    uint32_t m_uiStartTick;  // ms, the view clock
    int32_t m_bRunning;
    double m_first[kComponents];   // first-half accelerations, units per ms squared
    double m_second[kComponents];  // second-half accelerations
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VANIMATION_H
