/*
 * The engine control behind CNaviEngineIF. Some interface calls act at once on geolocation, the
 * route plan or the settings. Others post a typed _Navi_Message_t to a mutex-guarded queue that a
 * single engine thread, woken through m_evWake, drains. Output messages wait in m_dqOutMessage
 * until fetched by ID, and route summaries are kept per plan-mode slot under m_mtxRouteInfo.
 * Create runs Init, Start launches the thread, and Stop or the destructor set the stop flag, wake
 * the thread and wait for m_evStopped. While the flag is set, interface calls log an error and
 * answer 2 (or 0).
 */
#include "navi_control/NaviEngineControl.h"

#include <cstring>
#include <new>

#include "route_plan/RoutePlanControl.h"
#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"
#include "vos/VLog.h"
#include "vos/VTime.h"

using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

namespace navi {

namespace {

// UTF-16 names of the four mutexes Init creates: message queue, stored messages, route summaries
// and vehicle record.
const unsigned short kMessageDequeName[] = {'N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'M', 'e',
                                            's', 's', 'a', 'g', 'e', 'D', 'e', 'q', 'u', 'e', 0};
const unsigned short kMessageContentName[] = {'N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'M', 'e', 's',
                                              's', 'a', 'g', 'e', 'C', 'o', 'n', 't', 'e', 'n', 't', 0};
const unsigned short kRouteInfoName[] = {'N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e',
                                         'R', 'o', 'u', 't', 'e', 'I', 'n', 'f', 'o', 0};
const unsigned short kVehicleInfoName[] = {'N', 'a', 'v', 'i', 'E', 'n', 'g', 'i', 'n', 'e', 'V',
                                           'e', 'h', 'i', 'c', 'l', 'e', 'I', 'n', 'f', 'o', 0};

// Slot i of the route-summary arrays belongs to the plan mode with bit i.
const int kModeBits[6] = {1, 2, 4, 8, 16, 32};

// Reads the first four payload bytes as one word; for location results (type 7), bit 0 protects a
// queued message from being dropped.
uint32_t FlagWord(const _Navi_Message_t& m) {
    uint32_t word = 0;
    std::memcpy(&word, m.aucPayload, sizeof(word));
    return word;
}

// The slot of the lowest plan-mode bit set in modes, or -1.
int LowestModeSlot(int modes) {
    // For example, modes 12 (bits 4 and 8) gives slot 2, and 0 or 64 give -1.
    for (int i = 0; i < 6; ++i)
        if ((modes & kModeBits[i]) != 0) return i;
    return -1;
}

void LogStopped() { _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_ERROR, "Engine IF Call Fail!!!! Engine Stop.\n"); }

template <typename T>
void Zero(T& record) {
    // Clears every byte; the void cast lets memset take any record type.
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and release

CNaviEngineIF* CNaviEngineIF::Create(const _NE_Config_t& config) {
    // One counted block is constructed in place. If Init fails, the object is destroyed and the
    // block freed, so the caller gets null instead of a half-initialised engine.
    void* block = NAllocCounted(sizeof(CNaviEngineControl), 1, __FILE__, __LINE__);
    if (block == nullptr) return nullptr;
    CNaviEngineControl* engine = ::new (block) CNaviEngineControl;
    if (engine->Init(config) != 1) {
        engine->~CNaviEngineControl();
        NFreeCounted(block);
        return nullptr;
    }
    return engine;
}

void CNaviEngineIF::Release(CNaviEngineIF* engine) {
    if (engine == nullptr) {
        _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_ERROR, "Navi Engine --- Invalid Param!");
        return;
    }
    CNaviEngineControl* control = static_cast<CNaviEngineControl*>(engine);
    // Destroys as many controls as the counted block records (one from Create) before freeing it.
    int32_t count = NCountedBlockCount(control);
    for (int32_t i = 0; i < count; ++i) control[i].~CNaviEngineControl();
    NFreeCounted(control);
}

int CNaviEngineIF::ReleaseRouteInfo(_NE_RouteInfo_t& info) {
    // Frees the item array and zeroes the count; always answers 0.
    NFree(info.pItems);
    info.pItems = nullptr;
    info.unItemCount = 0;
    return 0;
}

void CNaviEngineIF::ReleaseMessageContent(_NE_OutMessage_t& message) {
    // Only these types own heap content. The record is zeroed afterwards, so its pointers no
    // longer refer to freed memory.
    switch (message.enType) {
        case NE_OutMessage_Type_PlaySound:
            NFree(message.uContent.stSound.pText);
            break;
        case NE_OutMessage_Type_MapRefresh:
            NFree(message.uContent.stMapRefresh.pPos);
            NFree(message.uContent.stMapRefresh.pItems);
            break;
        case NE_OutMessage_Type_RoutePlanResult:
            if (message.uContent.stRouteResult.enResult == NE_RoutePlan_Result_Candidates)
                CRoutePlan::ReleaseCandidates(message.uContent.stRouteResult.pCandidates,
                                              message.uContent.stRouteResult.nCandidateCnt);
            break;
        default:
            break;
    }
    std::memset(&message, 0, sizeof(message));
}

CNaviEngineControl::CNaviEngineControl()
    : m_pRoutePlan(new (std::nothrow) CRoutePlanControl),
      m_bStop(0),
      m_bThreadRunning(false),
      m_bHandling(0),
      m_nPause(0),
      m_nBrowseStatus(1),
      m_nMatchRoad(1),
      m_nSelectedMode(0),
      m_nReRouteCnt(-1),
      m_unReRouteRetryStart(0),
      m_unLastReRouteTick(0),
      m_nCalcMode(0),
      m_bRecordTrack(0),
      m_unMessageID(0),
      m_nNetStatus(0),
      m_stJumpRefPos{0, 0},
      m_unJumpCounter(0),
      m_unCalcID(0),
      m_bSimpleMapShown(0),
      m_nRoadConditionMode(0),
      m_bRoadConditionEnable(0),
      m_unRoadConditionTick(0),
      m_bRoadConditionWanted(1),
      m_unOverSpeedTick(0),
      m_nOverSpeedLimit(0),
      m_unRequestTick(0),
      m_bGuideStarted(0),
      m_pCurRoute(nullptr),
      m_nYawJudgeTime(0),
      m_unYawDist(0),
      m_nSpeakSuppress(0) {
    Zero(m_stConfig);
    Zero(m_stLastGPSResult);
    Zero(m_stLastStar);
    Zero(m_stLastMatch);
    Zero(m_stGuideSetting);
    Zero(m_astRouteInfo);
    Zero(m_astRouteInfoPos);
    Zero(m_stVehicle);
}

CNaviEngineControl::~CNaviEngineControl() {
    // Same stop sequence as Stop, so the thread has ended before members are destroyed.
    m_bStop.store(1);
    if (m_bThreadRunning) {
        m_evWake.SetEvent();
        m_evStopped.Wait(-1);
        m_bThreadRunning = false;
    }
    delete m_pRoutePlan;  // before the store: its socket thread may still post
    _NE_OutMessage_t message;
    while (m_dqOutMessage.PopFront(message)) ReleaseMessageContent(message);
    _Navi_Message_t in;
    while (m_dqMessage.PopFront(in)) {
        // Of the queued inputs, only type 8 carries a route-plan result whose candidate list must
        // be released.
        if (in.unType != 8) continue;
        _NE_RoutePlan_Result_t result;
        std::memcpy(&result, in.aucPayload, sizeof(result));
        CRoutePlan::ReleaseCandidates(result.pCandidates, result.nCandidateCnt);
    }
    for (_NE_RouteInfo_t& info : m_astRouteInfo) ReleaseRouteInfo(info);
}

int CNaviEngineControl::Init(const _NE_Config_t& config) {
    // Every member that can fail at construction is checked first; each failure answers 4.
    if (m_pRoutePlan == nullptr || !m_evWake.IsValid() || !m_evStopped.IsValid() || !m_evStopWait.IsValid() ||
        !m_clVoice.IsComplete() || !m_clRouteGuide.IsValid())
        return 4;
    // The server table always names the route-plan host; an empty one means
    // memory ran out while it was read, and the engine could plan nothing.
    if (m_clConfig.m_clRPConfig.m_szHost[0] == 0) return 4;
    if (m_mtxMessageContent.Create(kMessageContentName) != 1 || InitMessageQueue() != 1 ||
        m_mtxRouteInfo.Create(kRouteInfoName) != 1 || m_mtxVehicle.Create(kVehicleInfoName) != 1)
        return 4;
    m_stConfig = config;
    // Forces a terminator into each 256-element text copied from the caller.
    m_stConfig.szConfigFile[255] = 0;
    m_stConfig.szResPath[255] = 0;
    m_stConfig.szPhoneInfo[255] = 0;
    Zero(m_stLastStar);
    m_unCalcID.store(0);
    m_nSpeakSuppress = 0;
    m_bStop.store(0);
    // The matcher's directory is the resource path with a final separator.
    CMMConfig& mm = m_clConfig.m_clMMConfig;
    uint16_t dir[256];
    std::memcpy(dir, m_stConfig.szResPath, sizeof(dir));
    // For example, "D:\res" becomes "D:\res\", and "D:/res" stays as it is. A 255-element path
    // gets no separator, because there is no room for one.
    unsigned int n = 0;
    while (n < 255 && dir[n] != 0) ++n;
    if (n > 0 && n < 255 && dir[n - 1] != '\\' && dir[n - 1] != '/') dir[n++] = '\\';
    dir[n] = 0;
    mm.SetPath(CVString(dir));
    // Runs after SetPath, because the map-match configuration reads its file from that directory.
    m_clConfig.Load(m_stConfig.szConfigFile);
    m_clVoice.SetResPath(m_clConfig.m_clRGConfig.m_strPath);
    m_clGeoLocation.Init(this, &m_clConfig.m_clGLConfig, m_stConfig.nGeoLocationOption);
    m_clMapMatch.Init(&mm);
    // Only the route plan's Init result is checked; the other components' results are ignored.
    if (m_pRoutePlan->Init(this, &m_clConfig.m_clRPConfig, m_stConfig.szPhoneInfo) != 1) return 4;
    m_clRouteGuide.Init(&m_clConfig.m_clRGConfig, m_stConfig.enPixelFormat, m_stConfig.enSoundMode);
    return 1;
}

int CNaviEngineControl::InitMessageQueue() {
    // A second call keeps the mutex already created.
    if (m_mtxMessageDeque.GetHandle() != nullptr) return 1;
    return m_mtxMessageDeque.Create(kMessageDequeName);
}

int CNaviEngineControl::PostMessage(const _Navi_Message_t& message) {
    // A type of 0 is never queued: the thread reads it as nothing popped.
    if (message.unType == 0 || m_mtxMessageDeque.GetHandle() == nullptr) return 2;
    {
        CNMutexGuard lock(m_mtxMessageDeque);
        // Removes consecutive unflagged location results from the head of the queue only. In a
        // queue of [7, 7 flagged, 7], just the first is dropped; a type 7 behind another type
        // stays.
        if (message.unType == 7) {
            // Only the newest unflagged location result is worth handling.
            _Navi_Message_t dropped;
            while (!m_dqMessage.IsEmpty() && m_dqMessage.Front().unType == 7 &&
                   (FlagWord(m_dqMessage.Front()) & 1u) == 0)
                m_dqMessage.PopFront(dropped);
        }
        if (!m_dqMessage.PushBack(message)) return 2;
    }
    // Set after the lock is released, so the woken thread can take the mutex.
    m_evWake.SetEvent();
    return 1;
}

bool CNaviEngineControl::PopMessage(_Navi_Message_t& message) {
    if (m_mtxMessageDeque.GetHandle() == nullptr) return false;
    CNMutexGuard lock(m_mtxMessageDeque);
    return m_dqMessage.PopFront(message);
}

bool CNaviEngineControl::IsStopped() const {
    // Logs on every call made while stopped.
    if (m_bStop.load() == 0) return false;
    LogStopped();
    return true;
}

// Hands out IDs from 1 up to 0xFFFFFF and wraps to 0 after it (0xFFFFFE, 0xFFFFFF, 0). A failed
// compare_exchange reloads id, so concurrent callers get distinct IDs.
unsigned int CNaviEngineControl::NextCalcId() {
    unsigned int id = m_unCalcID.load();
    unsigned int next;
    do {
        next = id + 1 > 0xFFFFFFu ? 0 : id + 1;
    } while (!m_unCalcID.compare_exchange_weak(id, next));
    return next;
}

// ---------------------------------------------------------------------------
// The engine thread

int CNaviEngineControl::Start() {
    m_bStop.store(0);
    if (!m_bThreadRunning) {
        TerminateThread();  // forget an ended thread so a new one can start
        // Answers 2 without starting geolocation or the route plan.
        if (CreateThread(&CNaviEngineControl::ThreadEntry, this) == 0) return 2;
        m_bThreadRunning = true;
    }
    m_clGeoLocation.Start();
    m_pRoutePlan->Start();
    return 1;
}

int CNaviEngineControl::Stop() {
    // Components stop before the flag. m_evStopWait releases whatever waits on it.
    m_clGeoLocation.Stop();
    m_pRoutePlan->Stop();
    m_bStop.store(1);
    m_evStopWait.SetEvent();
    if (m_bThreadRunning) {
        m_evWake.SetEvent();
        m_evStopped.Wait(-1);
        m_bThreadRunning = false;
    }
    return 1;
}

unsigned long CNaviEngineControl::ThreadEntry(void* self) {
    return static_cast<unsigned long>(static_cast<CNaviEngineControl*>(self)->Run());
}

int CNaviEngineControl::Run() {
    while (m_bStop.load() == 0) {
        // Wakes on a post or after m_unWakeWaitMs, so the road-condition check also runs on idle
        // timeouts.
        m_evWake.Wait(static_cast<int>(m_unWakeWaitMs));
        if (m_bStop.load() != 0) break;
        TriggerRoadConditionUpdate();
        for (;;) {
            _Navi_Message_t message;
            // The flag stays 1 while a message is handled, so IsBusy reports work even after the
            // queue is empty.
            m_bHandling.store(1);
            bool popped = PopMessage(message);
            if (popped) HandleMessage(message);
            m_bHandling.store(0);
            if (m_bStop.load() != 0) break;
            // The queue is checked under its lock; the loop drains until it is empty or a stop
            // arrives.
            CNMutexGuard lock(m_mtxMessageDeque);
            if (m_dqMessage.IsEmpty()) break;
        }
    }
    m_evStopped.SetEvent();
    return 1;
}

void CNaviEngineControl::TriggerRoadConditionUpdate() {
    unsigned int now = V_GetTickCountEx();
    bool send = false;
    // The first call after an enable (tick 0) sends at once when enabled and wanted. Later calls
    // send once the interval has passed: with an interval of 300000 ms, a tick of 1000 and now
    // 301500, the difference of 300500 sends. Unsigned subtraction keeps this correct across tick
    // wraparound.
    if (m_unRoadConditionTick == 0) {
        m_unRoadConditionTick = now;
        if (m_bRoadConditionEnable != 0 && m_bRoadConditionWanted != 0) send = true;
    }
    if (!send && m_bRoadConditionEnable != 0 && m_bRoadConditionWanted != 0 &&
        m_stConfig.unRoadConditionInterval != 0 && m_unRoadConditionTick != 0 &&
        now - m_unRoadConditionTick > m_stConfig.unRoadConditionInterval) {
        m_unRoadConditionTick = now;
        send = true;
    }
    if (!send) return;
    // When the network status is 1, a spoken status message is queued before the refresh.
    if (m_nNetStatus == 1) GenerateNetStatusSpeakMessage(m_nNetStatus);
    m_pRoutePlan->UpdateRoadCondition();
}

// ---------------------------------------------------------------------------
// Interface operations

int CNaviEngineControl::SetLocateMode(_NE_Locate_Mode_Enum mode) {
    if (IsStopped()) return 2;
    return m_clGeoLocation.SetLocateMode(mode);
}

int CNaviEngineControl::GetLocateMode(_NE_Locate_Mode_Enum& mode) {
    if (IsStopped()) return 2;
    int value = 0;
    int result = m_clGeoLocation.GetLocateMode(value);
    mode = static_cast<_NE_Locate_Mode_Enum>(value);
    return result;
}

int CNaviEngineControl::TriggerNetStatusChange(_NE_NetStatus_Enum status) {
    if (IsStopped()) return 2;
    if (m_nNetStatus != status) m_nNetStatus = status;
    return 1;
}

int CNaviEngineControl::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    if (IsStopped()) return 2;
    m_clGeoLocation.TriggerGPSPosChange(fix);
    return 1;
}

int CNaviEngineControl::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    if (IsStopped()) return 2;
    // Forwards satellite data only when it differs byte-wise from the last forwarded record.
    if (std::memcmp(&star, &m_stLastStar, sizeof(star)) != 0) {
        m_clGeoLocation.TriggerGPSStarChange(star);
        m_stLastStar = star;
    }
    return 1;
}

int CNaviEngineControl::TriggerGPSPrecisionInfo(const _NE_GPSPrecision_t& precision) {
    if (IsStopped()) return 2;
    m_clGeoLocation.TriggerGPSPrecisionInfo(precision);
    return 1;
}

int CNaviEngineControl::TriggerGPSNemaInfo(const char* nmea) {
    if (IsStopped()) return 2;
    m_clGeoLocation.TriggerGPSNemaInfo(nmea);
    return 1;
}

int CNaviEngineControl::TriggerSensorInfo(const _NE_Sensor_Info_t& sensor) {
    if (IsStopped()) return 2;
    m_clGeoLocation.TriggerSensorInfo(sensor);
    return 1;
}

int CNaviEngineControl::IsCanSetStartPos() {
    if (IsStopped()) return 0;
    // A start position may be set only while the last GPS result is unfixed.
    return m_stLastGPSResult.bFixed == 0 ? 1 : 0;
}

int CNaviEngineControl::SetStartPos(const _NE_RouteNode_t& node) {
    if (IsStopped()) return 2;
    // The update message is generated before, and independently of, the route plan's answer.
    GenerateStartUpdateMessage(node);
    return m_pRoutePlan->SetStart(node);
}

int CNaviEngineControl::GetStartPos(_NE_RouteNode_t& node) {
    if (IsStopped()) return 2;
    return m_pRoutePlan->GetStart(node);
}

int CNaviEngineControl::GetVehicleInfo(_NE_Vehicle_t& vehicle) {
    if (IsStopped()) return 2;
    CNMutexGuard lock(m_mtxVehicle);
    vehicle = m_stVehicle;
    return 1;
}

int CNaviEngineControl::SetCalcMode(int modes) {
    if (IsStopped()) return 2;
    _Navi_Message_t message;
    Zero(message);
    // Queued for the engine thread; the post's result is not passed on, so the answer is 1
    // whenever the engine runs.
    message.unType = 1;
    std::memcpy(message.aucPayload, &modes, sizeof(modes));
    PostMessage(message);
    return 1;
}

int CNaviEngineControl::GetCalcMode(int& modes) {
    if (IsStopped()) return 2;
    modes = m_nCalcMode;
    return 1;
}

int CNaviEngineControl::SetDests(const CVArray<_NE_RouteNode_t>& dests) {
    if (IsStopped()) return 2;
    // At most five destinations; six or more answer 3 with nothing set.
    if (dests.GetSize() >= 6) {
        _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_ERROR, "NaviEngineControl Dest is too much.");
        return 3;
    }
    GenerateDestUpdateMessage(dests);
    return m_pRoutePlan->SetDests(dests);
}

int CNaviEngineControl::GetDests(CVArray<_NE_RouteNode_t>& dests) {
    if (IsStopped()) return 2;
    return m_pRoutePlan->GetDests(dests);
}

int CNaviEngineControl::CalcRoute(unsigned int& calcId, unsigned int requestFlag) {
    if (IsStopped()) return 2;
    // The ID is assigned before posting, so the caller can cancel, or recognise the result, before
    // the plan runs.
    calcId = NextCalcId();
    _Navi_Message_t message;
    Zero(message);
    message.unType = 2;
    message.unCalcID = calcId;
    std::memcpy(message.aucPayload, &requestFlag, sizeof(requestFlag));
    PostMessage(message);
    return 1;
}

int CNaviEngineControl::CancelCalcRoute(unsigned int calcId) {
    if (IsStopped()) return 2;
    return m_pRoutePlan->CancelCalcRoute(calcId);
}

namespace {
_Navi_Message_t CommandMessage(uint32_t type, int32_t word) {
    // A command with one 32-bit word in the first payload bytes and the rest zero.
    _Navi_Message_t message;
    std::memset(&message, 0, sizeof(message));
    message.unType = type;
    std::memcpy(message.aucPayload, &word, sizeof(word));
    return message;
}
}  // namespace

// Route commands go to the engine thread: 3 removes, 4 selects a mode, 5 starts, 6 stops and 9
// plays a sound manually. Pause and resume act on geolocation at once.
int CNaviEngineControl::RemoveRoute() {
    if (IsStopped()) return 2;
    PostMessage(CommandMessage(3, 0));
    return 1;
}

int CNaviEngineControl::SelectRoute(int mode) {
    if (IsStopped()) return 2;
    PostMessage(CommandMessage(4, mode));
    return 1;
}

int CNaviEngineControl::StartRouteGuide() {
    if (IsStopped()) return 2;
    m_nPause = 0;
    PostMessage(CommandMessage(5, 0));
    return 1;
}

int CNaviEngineControl::PauseRouteGuide() {
    if (IsStopped()) return 2;
    m_nPause = 1;
    m_clGeoLocation.StopGeoLocation();
    return 1;
}

int CNaviEngineControl::ResumeRouteGuide() {
    if (IsStopped()) return 2;
    m_nPause = 0;
    m_clGeoLocation.StartGeoLocation();
    return 1;
}

int CNaviEngineControl::StopRouteGuide() {
    if (IsStopped()) return 2;
    m_nPause = 0;
    PostMessage(CommandMessage(6, 0));
    return 1;
}

int CNaviEngineControl::SetBrowseStatus(int status) {
    if (IsStopped()) return 2;
    // Only a change of status does anything, and only a change to 0 sends a vehicle refresh.
    if (status == m_nBrowseStatus) return 1;
    m_nBrowseStatus = status;
    if (status != 0) return 1;
    int mode = 0;
    m_clGeoLocation.GetLocateMode(mode);
    if (mode == 1 && m_stLastGPSResult.nSource == 2) {
        // The route demo's last position is kept beside the summary; nothing
        // fills it, so this refresh carries no position and is not sent.
        _NE_GPS_Result_t empty;
        Zero(empty);
        _Match_Result_t none;
        Zero(none);
        // The position is read from the slot of the lowest selected mode bit.
        int slot = LowestModeSlot(m_nSelectedMode);
        if (slot >= 0) {
            CNMutexGuard lock(m_mtxRouteInfo);
            empty.stFix.stPos = m_astRouteInfoPos[slot];
        }
        GenerateVehicleRefreshMessage(GetGuideStatus(), empty, none);
        return 1;
    }
    GenerateVehicleRefreshMessage(GetGuideStatus(), m_stLastGPSResult, m_stLastMatch);
    return 1;
}

void CNaviEngineControl::GetNaviStatus(_NE_Guide_Status_t* status) {
    if (IsStopped() || status == nullptr) return;
    status->nBrowseStatus = m_nBrowseStatus;
    status->nPause = m_nPause;
    m_clRouteGuide.GetNaviStatus(status->enGuideStatus, status->enGuideSubStatus);
}

int CNaviEngineControl::SetRecordGPSTrack(int on) {
    if (IsStopped()) return 2;
    m_bRecordTrack = on;
    return m_clGeoLocation.SetRecordGPSTrack(on);
}

int CNaviEngineControl::IsRecordGPSTrack() { return IsStopped() ? 0 : m_bRecordTrack; }

int CNaviEngineControl::SetVehicleMatchRoad(int on) {
    if (IsStopped()) return 2;
    m_nMatchRoad = on;
    return 1;
}

int CNaviEngineControl::IsMatchRoad() { return IsStopped() ? 0 : m_nMatchRoad; }

int CNaviEngineControl::SetNemaDemoParam(const uint16_t* path) {
    if (IsStopped()) return 2;
    return m_clGeoLocation.SetNemaDemoParam(path);
}

int CNaviEngineControl::ChangeDemoSpeed(int step, int& speed, int& second) {
    if (IsStopped()) return 2;
    return m_clGeoLocation.ChangeDemoSpeed(step, speed, second);
}

int CNaviEngineControl::ChangeDemoAngle(int angle) {
    if (IsStopped()) return 2;
    return m_clGeoLocation.ChangeDemoAngle(angle);
}

int CNaviEngineControl::ManualPlaySound() {
    if (IsStopped()) return 2;
    PostMessage(CommandMessage(9, 0));
    return 1;
}

int CNaviEngineControl::GetRouteInfo(int mode, _NE_RouteInfo_t& info) {
    if (IsStopped()) return 2;
    // A mode without any known bit answers 1 and leaves info untouched. The copy is made under the
    // lock, so a summary being rebuilt is never half-read.
    int slot = LowestModeSlot(mode);
    if (slot < 0) return 1;
    CNMutexGuard lock(m_mtxRouteInfo);
    return CloneRouteInfo(m_astRouteInfo[slot], info) == 4 ? 4 : 1;
}

int CNaviEngineControl::GetMessageContent(unsigned int id, _NE_OutMessage_t& out) {
    if (IsStopped()) return 2;
    CNMutexGuard lock(m_mtxMessageContent);
    for (int i = 0; i < m_dqOutMessage.GetSize(); ++i) {
        // The message is removed on a match. The caller then owns its content and must pass it to
        // ReleaseMessageContent; an unknown ID answers 2.
        if (m_dqOutMessage[i].unID != id) continue;
        out = m_dqOutMessage[i];
        m_dqOutMessage.RemoveAt(i);
        return 1;
    }
    return 2;
}

bool CNaviEngineControl::IsBusy() {
    if (m_bHandling.load() != 0) return true;
    CNMutexGuard lock(m_mtxMessageDeque);
    return !m_dqMessage.IsEmpty();
}

int CNaviEngineControl::GetStoredMessageCount() {
    CNMutexGuard lock(m_mtxMessageContent);
    return m_dqOutMessage.GetSize();
}

int CNaviEngineControl::EnableRoadCondition(int mode, int enable) {
    if (IsStopped()) return 2;
    // Repeating the current pair changes nothing.
    if (mode == m_nRoadConditionMode && enable == m_bRoadConditionEnable) return 1;
    m_nRoadConditionMode = mode;
    m_bRoadConditionEnable = enable;
    // The control learns first, so the refresh the wake-up sends finds it
    // enabled.
    m_pRoutePlan->EnableRoadCondition(mode, enable);
    if (enable != 0) {
        // A zero tick makes the woken thread send a refresh at once.
        m_unRoadConditionTick = 0;
        m_bRoadConditionWanted = 1;
        m_evWake.SetEvent();
    }
    return 1;
}

int CNaviEngineControl::GetRoadConditionUpdateState(int mode, int& state) {
    if (IsStopped()) return 2;
    // Reports the enable flag only for the mode last set; any other mode reads 0.
    state = mode == m_nRoadConditionMode ? m_bRoadConditionEnable : 0;
    return 1;
}

int CNaviEngineControl::ChangeGuideSetting(const _NE_Guide_Setting_t& setting) {
    if (IsStopped()) return 2;
    m_stGuideSetting = setting;
    return m_clRouteGuide.ChangeGuideSetting(setting);
}

int CNaviEngineControl::GetCurGuideSetting(_NE_Guide_Setting_t& setting) {
    if (IsStopped()) return 2;
    setting = m_stGuideSetting;
    return 1;
}

int CNaviEngineControl::GetVerInfo(_Navi_Ver_t& ver) {
    if (IsStopped()) return 2;
    std::memset(&ver, 0, sizeof(ver));
    // Each text keeps its terminator within its 32 bytes.
    const char* engineVer = m_clConfig.GetVersion();
    const char* mmVer = m_clConfig.m_clMMConfig.m_szVersion;
    std::memcpy(ver.szEngineVer, engineVer, strnlen(engineVer, sizeof(ver.szEngineVer) - 1));
    std::memcpy(ver.szMMConfigVer, mmVer, strnlen(mmVer, sizeof(ver.szMMConfigVer) - 1));
    return 1;
}

// ---------------------------------------------------------------------------
// Route summaries

int CNaviEngineControl::BuildRouteInfo(CNaviEngineControl*, CRoute* route, _NE_RouteInfo_t& info) {
    // The previous items are freed first; every path that returns early leaves info zeroed.
    ReleaseRouteInfo(info);
    std::memset(&info, 0, sizeof(info));
    if (route == nullptr || route->GetLegSize() == 0 || (*route)[0]->GetStepSize() == 0) return 2;
    int count = 0;
    route->GetRouteInfoItemCnt(count);
    if (count <= 0) return 2;
    _NE_RouteInfo_Item_t* items = static_cast<_NE_RouteInfo_Item_t*>(NMalloc(
        static_cast<unsigned int>(sizeof(_NE_RouteInfo_Item_t) * static_cast<size_t>(count)), __FILE__, __LINE__));
    // No array: an empty summary, never a count without its items.
    if (items == nullptr) return 4;
    for (int i = 0; i < count; ++i) {
        _RP_RouteInfoItem_t from;
        route->GetRouteInfoItemByIdx(i, from);
        _NE_RouteInfo_Item_t& to = items[i];
        _NE_Maneuver_Kind_Enum kind = NE_Maneuver_Kind_Invalid;
        // The kind is taken from the turn code when bit 0 is set, and is Front when bit 1 is set
        // and no kind was found. The lowest of bits 2 to 9 overrides both with 20 + bit - 2. For
        // example, attributes 0x11 (bits 0 and 4) give kind 22, whatever the turn code.
        if ((from.unTurnAttr & 1u) != 0)
            CNaviUtility::ChangeGuideCode(static_cast<_RP_Turn_Kind_Enum>(from.nTurnCode), kind);
        if ((from.unTurnAttr & 2u) != 0 && kind == NE_Maneuver_Kind_Invalid) kind = NE_Maneuver_Kind_Front;
        for (int bit = 2; bit <= 9; ++bit) {
            if ((from.unTurnAttr & (1u << bit)) != 0) {
                kind = static_cast<_NE_Maneuver_Kind_Enum>(20 + bit - 2);
                break;
            }
        }
        to.enManeuverKind = kind;
        // Copies at most 31 characters of the road name.
        for (int k = 0; k < 31 && from.szRoadName[k] != 0; ++k) to.szNextRoadName[k] = from.szRoadName[k];
        to.unLength = static_cast<uint32_t>(from.nLength);
        to.unTime = static_cast<uint32_t>(from.nPassTime);
        to.dPtX = from.stManeuverPos.x;
        to.dPtY = from.stManeuverPos.y;
        to.unShapePointIdx = static_cast<uint32_t>(from.nShapeIdx);
        to.nKeyOutLinkAngle = from.nStartAngle;
    }
    info.unLength = static_cast<uint32_t>(route->GetLength());
    info.unPassTime = route->GetPassTime();
    info.unItemCount = static_cast<uint32_t>(count);
    info.pItems = items;
    return 1;
}

int CNaviEngineControl::CloneRouteInfo(const _NE_RouteInfo_t& from, _NE_RouteInfo_t& to) {
    // Length and time are copied even if the item copy fails. In that case the answer is 4, with a
    // zero count and null items.
    to.unLength = from.unLength;
    to.unPassTime = from.unPassTime;
    to.unItemCount = 0;
    to.pItems = nullptr;
    if (from.unItemCount == 0 || from.pItems == nullptr) return 1;
    size_t bytes = sizeof(_NE_RouteInfo_Item_t) * from.unItemCount;
    _NE_RouteInfo_Item_t* items =
        static_cast<_NE_RouteInfo_Item_t*>(NMalloc(static_cast<unsigned int>(bytes), __FILE__, __LINE__));
    if (items == nullptr) return 4;
    std::memcpy(items, from.pItems, bytes);
    to.unItemCount = from.unItemCount;
    to.pItems = items;
    return 1;
}

}  // namespace navi
