/*
 * Runs the geolocation thread and forwards every call from other threads to the core under one
 * mutex. Trigger calls store input in the core and set the wake event. Run waits on that event, or
 * for the mode's period, and then RunOnce fetches a result under the mutex. RunOnce compares it
 * with the last posted result and posts only a changed status or position to the engine.
 * SetLocateMode sets the wait period, and a GPS fix in mode 1 switches fetching on. The pass
 * counters let callers wait until a later pass has seen their input.
 */
#include "geolocation/GeoLocationControl.h"

#include <cstring>

#include "navi_control/NaviEngineControl.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"

namespace navi {

namespace {

const unsigned short kMutexName[] = {'G', 'e', 'o', 'L', 'o', 'c', 'a', 't', 'i', 'o', 'n', 'M', 'u', 't', 'e', 'x', 0};
const uint32_t kLocationMessage = 7;

// Fills the whole record with zero bytes, so it is used only on plain records such as results and
// messages.
template <typename T>
void Zero(T& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
}

void LogRefused() { ::CVLog::Log(4, "Navi Engine --- Location Error!"); }

}  // namespace

// Idle starts at 1, so IsIdle reports 1 before the thread exists. The wait period stays -1 until
// SetLocateMode stores a mode's period.
CGeoLocationControl::CGeoLocationControl()
    : m_bEnabled(0),
      m_bRunning(0),
      m_bStop(0),
      m_pConfig(nullptr),
      m_pEngine(nullptr),
      m_nWaitPeriod(-1),
      m_bPosFixed(0),
      m_bIdle(1),
      m_nStarChanges(0),
      m_unPassesBegun(0),
      m_unPasses(0) {
    Zero(m_stLastPosted);
}

CGeoLocationControl::~CGeoLocationControl() { Stop(); }

int CGeoLocationControl::Init(CNaviEngineControl* engine, const CGLConfig* config, int enabled) {
    m_pEngine = engine;
    m_pConfig = config;
    m_bEnabled = enabled;
    // The engine initialises again when a simulated drive starts, while the
    // thread may be fetching: the core is reset under the mutex.
    m_mutex.Create(kMutexName);
    CNMutexGuard lock(m_mutex);
    Zero(m_stLastPosted);
    m_clCore.Init(config);
    return 1;
}

int CGeoLocationControl::Start() {
    // While a thread handle exists, a second Start creates nothing and returns 1.
    if (GetHandle() != nullptr) return 1;
    // Clears the flag left by an earlier Stop; otherwise the new loop would end at its first
    // check.
    m_bStop.store(0);
    return CreateThread(&CGeoLocationControl::ThreadEntry, this) == 0 ? 2 : 1;
}

int CGeoLocationControl::Stop() {
    if (GetHandle() == nullptr) return 1;
    m_bStop.store(1);
    m_evWake.SetEvent();
    // Wake makes the loop see the stop flag at once rather than after its period. This waits until
    // Run has set idle and signalled that it ended.
    m_evStopped.Wait(-1);
    // Forget the ended thread so that Start can run a new one.
    TerminateThread();
    return 1;
}

unsigned long CGeoLocationControl::ThreadEntry(void* self) {
    static_cast<CGeoLocationControl*>(self)->Run();
    return 0;
}

void CGeoLocationControl::Run() {
    while (m_bStop.load() == 0) {
        m_evWake.Wait(m_nWaitPeriod.load());
        // Rechecked after the wait, so a wake from Stop ends the loop without another fetch.
        if (m_bStop.load() != 0) break;
        // The begun count rises before the running check, so passes with fetching off are counted
        // too and a caller waiting on the counters is never left waiting.
        m_unPassesBegun.fetch_add(1);
        if (m_bRunning.load() == 0) {
            m_bIdle.store(1);
            m_unPasses.fetch_add(1);
            continue;
        }
        m_bIdle.store(0);
        RunOnce();
        m_unPasses.fetch_add(1);
    }
    // Idle is stored before the stopped event is set, so Stop returns with IsIdle already at 1.
    m_bIdle.store(1);
    m_evStopped.SetEvent();
}

void CGeoLocationControl::RunOnce() {
    ::CVLog::Log(1, "CGeoLocationControl::Start TickCount : %u", V_GetTickCountEx());
    _NE_GPS_Result_t result;
    int fetched;
    {
        CNMutexGuard lock(m_mutex);
        Zero(result);
        fetched = m_clCore.FetchLocationResult(result);
    }
    // A 3 or a 4 from the core switches fetching off. A 2 or a 3 posts nothing.
    if (fetched == 3 || fetched == 4) m_bRunning.store(0);
    if (fetched == 2 || fetched == 3) return;
    // A changed position with x or y below 0.1 is logged and dropped, e.g. (0.05, 3000.0).
    if ((result.unChangeKind & 4u) != 0 && (result.stFix.stPos.x < 0.1 || result.stFix.stPos.y < 0.1)) {
        ::CVLog::Log(4, "CGeoLocationControl::Run FetchLocationResult Pos Invalid!!\n");
        return;
    }
    // Takes the fixed flag of the result posted before, not of this result.
    m_bPosFixed.store(m_stLastPosted.bFixed);
    // A result with source 0 is never posted.
    if (result.nSource == 0) return;
    // Posts only on a change. An unchanged status with the position moved from (10, 20) to (10,
    // 21) still posts. The same position and status after a fetch posts nothing.
    const bool statusChanged = (result.unChangeKind & 1u) != 0 &&
                               (result.bFixed != m_stLastPosted.bFixed || result.bDrift != m_stLastPosted.bDrift ||
                                result.bLose != m_stLastPosted.bLose || result.nDriftType != m_stLastPosted.nDriftType);
    const bool posChanged = (result.unChangeKind & 4u) != 0 && (result.stFix.stPos.x != m_stLastPosted.stFix.stPos.x ||
                                                                result.stFix.stPos.y != m_stLastPosted.stFix.stPos.y);
    if (!statusChanged && !posChanged) return;
    {
        // Written under the mutex because IsCanSetVehiclePos and SetVehiclePos read and change it
        // from other threads.
        CNMutexGuard lock(m_mutex);
        m_stLastPosted = result;
    }
    ::CVLog::Log(1,
                 "CGeoLocationControl::Run GPSChangeKind(%d), Fixed(%d), Drift(%d), Lose(%d), DirftType(%d), "
                 "Pos(%f,%f), Angle(%f), Speed(%f)\n",
                 static_cast<int>(result.unChangeKind), result.bFixed, result.bDrift, result.bLose, result.nDriftType,
                 result.stFix.stPos.x, result.stFix.stPos.y, result.stFix.fAngle, result.stFix.fSpeed);
    Post(result);
}

void CGeoLocationControl::Post(const _NE_GPS_Result_t& result) {
    if (m_pEngine == nullptr) return;
    _Navi_Message_t message;
    Zero(message);
    message.unType = kLocationMessage;
    // The whole result is copied into the message payload, so the engine gets a copy and never a
    // pointer into this object.
    static_assert(sizeof(result) <= sizeof(message.aucPayload), "a location result fits an in-message");
    std::memcpy(message.aucPayload, &result, sizeof(result));
    m_pEngine->PostMessage(message);
}

int CGeoLocationControl::SetLocateMode(int mode) {
    {
        CNMutexGuard lock(m_mutex);
        m_clCore.SetLocateMode(mode);
    }
    // Without a configuration, the periods come from a default-built CGLConfig. A mode not listed
    // below keeps the old period.
    const CGLConfig defaults;
    const CGLConfig& config = m_pConfig != nullptr ? *m_pConfig : defaults;
    if (mode == GL_MODE_ROUTE_DEMO) {
        m_nWaitPeriod.store(config.m_nRouteDemoPeriod);
    } else if (mode == GL_MODE_GPS || mode == GL_MODE_TRACK_REPLAY) {
        m_nWaitPeriod.store(config.m_nGPSPeriod);
    } else if (mode == GL_MODE_MANUAL_DEMO) {
        m_nWaitPeriod.store(config.m_nManualDemoPeriod);
    }
    m_evWake.SetEvent();
    return 1;
}

int CGeoLocationControl::GetLocateMode(int& mode) {
    CNMutexGuard lock(m_mutex);
    return m_clCore.GetLocateMode(mode);
}

int CGeoLocationControl::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    if (m_bEnabled == 0) {
        LogRefused();
        return 2;
    }
    {
        CNMutexGuard lock(m_mutex);
        m_clCore.TriggerGPSPosChange(fix);
        // Any accepted fix sets the fixed flag, in every mode. Only mode 1 also switches fetching
        // on.
        m_bPosFixed.store(1);
        int mode = 0;
        m_clCore.GetLocateMode(mode);
        if (mode == GL_MODE_GPS) m_bRunning.store(1);
    }
    m_evWake.SetEvent();
    return 1;
}

int CGeoLocationControl::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    if (m_bEnabled == 0) {
        LogRefused();
        return 2;
    }
    {
        CNMutexGuard lock(m_mutex);
        m_clCore.TriggerGPSStarChange(star);
    }
    // Counted only after the core has taken the record; refused records are not counted.
    m_nStarChanges.fetch_add(1);
    m_evWake.SetEvent();
    return 1;
}

int CGeoLocationControl::TriggerGPSPrecisionInfo(const _NE_GPSPrecision_t& precision) {
    CNMutexGuard lock(m_mutex);
    return m_clCore.TriggerGPSPrecisionInfo(precision);
}

int CGeoLocationControl::TriggerGPSNemaInfo(const char* text) {
    CNMutexGuard lock(m_mutex);
    return m_clCore.TriggerGPSNemaInfo(text);
}

int CGeoLocationControl::TriggerSensorInfo(const _NE_Sensor_Info_t& sample) {
    CNMutexGuard lock(m_mutex);
    return m_clCore.TriggerSensorInfo(sample);
}

int CGeoLocationControl::IsCanSetVehiclePos() {
    CNMutexGuard lock(m_mutex);
    return m_stLastPosted.bFixed == 0 ? 1 : 0;
}

int CGeoLocationControl::SetVehiclePos(const _NE_Pos_t& pos) {
    // Once a fixed result has been posted, the call changes nothing and still returns 1.
    if (IsCanSetVehiclePos() == 0) return 1;
    _NE_GPS_Result_t again;
    {
        CNMutexGuard lock(m_mutex);
        m_stLastPosted.stFix.stPos = pos;
        // Copied under the lock and posted after it is released.
        again = m_stLastPosted;
    }
    Post(again);
    return 1;
}

int CGeoLocationControl::GetVehiclePos(_NE_GPS_Pos_t& out) {
    CNMutexGuard lock(m_mutex);
    return m_clCore.GetVehiclePos(out);
}

int CGeoLocationControl::SetRouteDemoParam(CRoute* route, int speed) {
    CNMutexGuard lock(m_mutex);
    return m_clCore.SetRouteDemoParam(route, speed);
}

int CGeoLocationControl::SetRouteMatchResult(const _Match_Result_t& match) {
    CNMutexGuard lock(m_mutex);
    return m_clCore.SetRouteMatchResult(match);
}

int CGeoLocationControl::ChangeDemoSpeed(int delta, int& atMin, int& atMax) {
    return m_clCore.ChangeDemoSpeed(delta, &atMin, &atMax);
}

int CGeoLocationControl::ChangeDemoAngle(int delta) { return m_clCore.ChangeDemoAngle(delta); }

int CGeoLocationControl::SetNemaDemoParam(const unsigned short* path) { return m_clCore.SetNemaDemoParam(path); }

int CGeoLocationControl::SetRecordGPSTrack(int on) { return m_clCore.SetRecordGPSTrack(on); }

}  // namespace navi
