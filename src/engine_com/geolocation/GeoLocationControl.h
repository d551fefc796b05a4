// The geolocation thread: wakes on new input or at the period of the locate
// mode, fetches a location result from the core and posts it to the engine
// control as in-message 7 whenever the GPS status or the position changed.
//
// Three kinds of threads meet here: the bridge's threads feed fixes and
// samples (Trigger*), the engine thread sets modes, routes and match feedback,
// and the geolocation thread fetches. "GeoLocationMutex" guards the core
// during every fetch and every core call that changes what a fetch reads; the
// flags the threads share are atomic. Results leave only as copies inside
// in-messages.
#ifndef NAVI_GEOLOCATION_GEOLOCATIONCONTROL_H
#define NAVI_GEOLOCATION_GEOLOCATIONCONTROL_H

#include <atomic>
#include <cstdint>

#include "geolocation/GLConfig.h"
#include "geolocation/GeoLocation.h"
#include "map_match/MapMatchDefine.h"
#include "route_plan/Route.h"
#include "util/NEvent.h"
#include "util/NMutex.h"
#include "vos/VThread.h"

namespace navi {

class CNaviEngineControl;

class CGeoLocationControl : public _tamsu_vi::CVThread {
public:
    CGeoLocationControl();
    ~CGeoLocationControl() override;

    // Engine and configuration borrowed; enabled 0 makes the fix and
    // satellite triggers refuse input. Clears the last posted result,
    // initialises the core, creates the mutex. 1.
    int Init(CNaviEngineControl* engine, const CGLConfig* config, int enabled);
    // Starts the thread (clearing an earlier stop): 1, or 2 when it cannot.
    int Start();
    // Ends the thread and waits for it; 1. Without a thread it returns at once.
    int Stop();
    // 1 while the thread waits with fetching switched off, and once ended
    // (or before it started).
    int IsIdle() const { return m_bIdle.load(); }

    // The core's mode and the thread's wait period for it; wakes the thread.
    int SetLocateMode(int mode);
    int GetLocateMode(int& mode);
    // Refused with 2 (and a log line) while not enabled. A fix in mode 1
    // switches fetching on. Both wake the thread.
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix);
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star);
    // To the dead reckoner; the core's answer.
    int TriggerGPSPrecisionInfo(const _NE_GPSPrecision_t& precision);
    int TriggerGPSNemaInfo(const char* text);
    int TriggerSensorInfo(const _NE_Sensor_Info_t& sample);
    int IsPosFixed() const { return m_bPosFixed.load(); }
    // 1 when the last posted result is not fixed.
    int IsCanSetVehiclePos();
    // While unfixed: the last posted result moved to pos and posted again. 1.
    int SetVehiclePos(const _NE_Pos_t& pos);
    int GetVehiclePos(_NE_GPS_Pos_t& out);
    int SetRouteDemoParam(CRoute* route, int speed);
    int SetRouteMatchResult(const _Match_Result_t& match);
    int ChangeDemoSpeed(int delta, int& atMin, int& atMax);
    int ChangeDemoAngle(int delta);
    int SetNemaDemoParam(const unsigned short* path);
    int SetRecordGPSTrack(int on);
    // Wakes the thread for a fetch now, as new input does.
    void Wake() { m_evWake.SetEvent(); }
    // Passes of the loop begun and finished since construction (a fetch and
    // its post, or a wait with fetching off). Callers that drive the clock
    // themselves read the begun count before their input and wait until the
    // finished count passes it: that pass began after the read, so it saw
    // the input.
    unsigned int GetPassesBegun() const { return m_unPassesBegun.load(); }
    unsigned int GetPassCount() const { return m_unPasses.load(); }
    // Fetching on / off (the thread is not woken).
    void StartGeoLocation() { m_bRunning.store(1); }
    void StopGeoLocation() { m_bRunning.store(0); }

    // The thread's wait for the current mode, ms (-1 until a mode is set).
    int GetWaitPeriod() const { return m_nWaitPeriod.load(); }
    CGeoLocation& Core() { return m_clCore; }
    // Satellite records taken since construction.
    int GetStarChangeCount() const { return m_nStarChanges.load(); }

private:
    static unsigned long ThreadEntry(void* self);
    void Run();
    // One pass of the loop after the wait.
    void RunOnce();
    void Post(const _NE_GPS_Result_t& result);

    CGeoLocation m_clCore;
    int32_t m_bEnabled;
    std::atomic<int32_t> m_bRunning;
    CNEvent m_evWake;
    CNEvent m_evStopped;
    _NE_GPS_Result_t m_stLastPosted;
    CNMutex m_mutex;
    std::atomic<int32_t> m_bStop;
    const CGLConfig* m_pConfig;
    CNaviEngineControl* m_pEngine;
    std::atomic<int32_t> m_nWaitPeriod;
    std::atomic<int32_t> m_bPosFixed;
    std::atomic<int32_t> m_bIdle;
    std::atomic<int32_t> m_nStarChanges;
    std::atomic<uint32_t> m_unPassesBegun;
    std::atomic<uint32_t> m_unPasses;
};

}  // namespace navi

#endif  // NAVI_GEOLOCATION_GEOLOCATIONCONTROL_H
