// The collector's life cycle, the producers that turn out-messages into
// statistics messages, and the statistics thread's dispatch.
#include "NaviStatistics.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "com/http/VServerAddress.h"
#include "navi_control/NaviEngineIF.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"
#include "vos/VAllocFault.h"
#include "vos/VTime.h"

using _tamsu_vi::CVString;

namespace navi {

namespace {

// Name of m_mtxMsg, the mutex that guards m_dqMsg. It is given as zero-terminated 16-bit
// characters, the form m_mtxMsg.Create takes here.
const unsigned short kMsgMutexName[] = {'S', 't', 'a', 't', 'M', 's', 'g', 'M', 'u', 't', 'e', 'x', 0};

// GPS states: fixed only, fixed with drift, drift without fix, fixed while
// lost, lost without fix; -1 for any other combination.
int GpsState(int fixed, int drift, int lose) {
    if (fixed && !drift && !lose) return 0;
    if (fixed && drift && !lose) return 1;
    if (!fixed && drift && !lose) return 2;
    if (fixed && !drift && lose) return 3;
    if (!fixed && !drift && lose) return 4;
    // Drift together with loss, and no flag set at all, have no state. For example fixed 0, drift
    // 1, lose 1 gives -1.
    return -1;
}

// Transition bits, row the previous state, column the new one: 1 drift
// starts, 2 drift ends, 4 dead reckoning starts, 8 dead reckoning ends,
// 16 GPS lost, 32 GPS regained.
const uint32_t kTransition[5][5] = {
    {0, 5, 1, 20, 16}, {10, 0, 8, 30, 26}, {2, 4, 0, 22, 18}, {40, 45, 41, 0, 8}, {32, 37, 33, 4, 0},
};

}  // namespace

// Views a message as numbered 32-bit words: 0 is the type, 1 to 3 are the named fields, and word i
// from 4 on is aunWord[i - 4], so word 10 is aunWord[6]. Word 3 is the union u3, which types 1 and
// 2 use as their points pointer.
uint32_t StatWord(const _Navi_Stat_Msg_t& msg, int i) {
    if (i == 0) return static_cast<uint32_t>(msg.enType);
    if (i == 1) return msg.unWord1;
    if (i == 2) return msg.unWord2;
    if (i == 3) return msg.u3.unWord3;
    return msg.aunWord[i - 4];
}

void SetStatWord(_Navi_Stat_Msg_t& msg, int i, uint32_t value) {
    if (i == 0) {
        msg.enType = static_cast<int32_t>(value);
    } else if (i == 1) {
        msg.unWord1 = value;
    } else if (i == 2) {
        msg.unWord2 = value;
    } else if (i == 3) {
        msg.u3.unWord3 = value;
    } else {
        msg.aunWord[i - 4] = value;
    }
}

// Rebuilds a position from four consecutive words: the first two hold x's 8 bytes and the next two
// hold y's. With first 4 it reads words 4 to 7.
_NE_Pos_t StatPos(const _Navi_Stat_Msg_t& msg, int first) {
    uint32_t words[4];
    for (int k = 0; k < 4; ++k) words[k] = StatWord(msg, first + k);
    _NE_Pos_t pos;
    std::memcpy(&pos.x, words, 8);
    std::memcpy(&pos.y, words + 2, 8);
    return pos;
}

// Inverse of StatPos: writes x into words first and first+1, and y into the next two.
void SetStatPos(_Navi_Stat_Msg_t& msg, int first, const _NE_Pos_t& pos) {
    uint32_t words[4];
    std::memcpy(words, &pos.x, 8);
    std::memcpy(words + 2, &pos.y, 8);
    for (int k = 0; k < 4; ++k) SetStatWord(msg, first + k, words[k]);
}

// Reinterprets the word's bits without converting the value, as SetStatFloat does in reverse. So
// 1.5f is stored as 0x3FC00000 and reads back as 1.5f.
float StatFloat(const _Navi_Stat_Msg_t& msg, int i) {
    uint32_t w = StatWord(msg, i);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

void SetStatFloat(_Navi_Stat_Msg_t& msg, int i, float value) {
    uint32_t w;
    std::memcpy(&w, &value, 4);
    SetStatWord(msg, i, w);
}

// Forwards each HTTP notification with the extended parameter's user data to the owner. Nothing is
// forwarded while no owner is bound, and the answer is always 0.
int CNaviHttpObserver::Update(void*, unsigned int event, unsigned long wParam, unsigned long lParam,
                              _tamsu_vi::tag_MessageExtParam const& ext) {
    if (m_pOwner != nullptr) m_pOwner->PostHttpUpdateEvent(event, wParam, lParam, ext.nUserData);
    return 0;
}

// Built on the first call and destroyed at program exit, when its destructor runs UnInit.
CNaviStatistics* CNaviStatistics::GetImpInstance() {
    static CNaviStatistics instance;
    return &instance;
}

// m_bStop starts at 1, so PushMsg drops every message until Init has started the thread.
CNaviStatistics::CNaviStatistics()
    : m_pThread(nullptr),
      m_pEngine(nullptr),
      m_bStop(1),
      m_bInited(0),
      m_bNaviRunning(0),
      m_bLastPause(0),
      m_nLastSubStatus(0),
      m_unLastTick(0),
      m_unLastAddDist(0),
      m_unFirstCalcTime(0),
      m_unYawAddDist(0),
      m_unSensor(0),
      m_nNetStatus(0),
      m_nAttempts(0),
      m_unRecordLen(0),
      m_pRecord(nullptr),
      m_unRecordCap(0),
      m_nRecordPos(-1),
      m_pClient(nullptr),
      m_unRequestId(0),
      m_unAnswerId(0),
      m_unAnswerFill(0),
      m_unAnswerCap(0),
      m_pAnswer(nullptr),
      m_nSendState(0),
      m_bThreadRunning(0) {
    std::memset(&m_stConfig, 0, sizeof m_stConfig);
    // -1 is the wait value Init and UnInit use for an unlimited wait. Run's Wait on m_evWake
    // therefore sleeps until a message or UnInit wakes it.
    m_stConfig.nWaitPeriod = -1;
    // 0x100000 is 1,048,576.
    m_stConfig.unPendingLimit = 0x100000;
    m_stConfig.unHttpTimeout = 15000;
    std::memset(&m_stLastGps, 0, sizeof m_stLastGps);
    std::memset(&m_stLastVehicle, 0, sizeof m_stLastVehicle);
    std::memset(m_aucHeader, 0, sizeof m_aucHeader);
    m_clObserver.Bind(this);
}

CNaviStatistics::~CNaviStatistics() { UnInit(); }

// A second call answers 1 at once. NativeInit runs before the thread starts, so the mutex, paths
// and files exist before Run first takes a message.
int CNaviStatistics::Init() {
    if (m_bInited) return 1;
    NativeInit();
    if (!m_bThreadRunning) {
        // Cleared before the thread is created: Run leaves its loop at once while m_bStop is set.
        m_bStop.store(0);
        if (m_pThread == nullptr) m_pThread = NNew<_tamsu_vi::CVThread>(1, __FILE__, __LINE__);
        if (m_pThread == nullptr || m_pThread->CreateThread(&CNaviStatistics::ThreadEntry, this) == 0) {
            // On failure the flag is set again, so PushMsg keeps dropping messages. m_bInited
            // stays 0, so a later Init tries again.
            m_bStop.store(1);
            NDelete(m_pThread);
            m_pThread = nullptr;
            return 0;
        }
        m_bThreadRunning = 1;
        // Returns only after Run has signalled that it has started.
        m_evStarted.Wait(-1);
    }
    m_bInited = 1;
    return 1;
}

int CNaviStatistics::UnInit() {
    if (!m_bInited) return 1;
    // The engine is cleared first, so PostNaviEvent ignores events. Setting the flag next makes
    // PushMsg drop messages from then on.
    NaviStop();
    m_bStop.store(1);
    if (m_bThreadRunning) {
        // Waking lets Run leave its Wait and see m_bStop. UnInit then waits for m_evEnded, which
        // Run sets once it has finished the message in hand.
        m_evWake.SetEvent();
        m_evEnded.Wait(-1);
        m_pThread->TerminateThread();
        m_bThreadRunning = 0;
    }
    NDelete(m_pThread);
    m_pThread = nullptr;
    // Messages the thread never took are freed here, so their point arrays are released.
    if (m_mtxMsg.GetHandle() != nullptr) {
        CNMutexGuard lock(m_mtxMsg);
        _Navi_Stat_Msg_t msg;
        while (m_dqMsg.PopFront(msg)) FreeMsg(msg);
    }
    ReleaseCachedNaviStatArray(m_arrCache);
    StopSendingData();
    DeleteSentItemFromFile();
    m_fileCache.Close();
    m_filePending.Close();
    NFree(m_pRecord);
    m_pRecord = nullptr;
    m_unRecordCap = m_unRecordLen = 0;
    m_nRecordPos = -1;
    NFree(m_pAnswer);
    m_pAnswer = nullptr;
    m_unAnswerCap = m_unAnswerFill = 0;
    m_bNaviRunning = 0;
    m_bInited = 0;
    return 1;
}

// Creates the queue mutex and empties the queue of anything left over. It then records the sensor
// kind, builds the two file paths from the application's cache directory, takes the upload
// address, and recovers earlier files only when both paths could be built.
int CNaviStatistics::NativeInit() {
    m_mtxMsg.Create(kMsgMutexName);
    if (m_mtxMsg.GetHandle() != nullptr) {
        CNMutexGuard lock(m_mtxMsg);
        _Navi_Stat_Msg_t msg;
        while (m_dqMsg.PopFront(msg)) FreeMsg(msg);
    }
    unsigned int kind = 0;
    V_ExistSensor(kind);
    // Only the low two bits of the sensor kind are kept: a kind of 6 becomes 2.
    m_unSensor = kind & 3u;

    _Navi_AppInfo_t app;
    std::memset(&app, 0, sizeof app);
    V_GetAPPInfo(app);
    // Forcing the character at 511 to zero makes the scan below stop by that index, whatever
    // V_GetAPPInfo wrote.
    app.szCachePath[511] = 0;
    int units = 0;
    while (app.szCachePath[units] != 0) ++units;
    CVString dir(app.szCachePath);
    if (units == 0) dir = "./";
    // Checks that CVString kept every character: the length must be 2 for the default "./", or the
    // scanned count otherwise.
    bool paths = dir.GetLength() == (units == 0 ? 2 : units);
    // When the check failed, '/' is taken as the last character so no slash is appended to a bad
    // path.
    unsigned short last = paths ? dir.GetAt(dir.GetLength() - 1) : '/';
    // A directory without a trailing separator gets "/". For example "/data/cache" becomes
    // "/data/cache/", and the cache file becomes "/data/cache/navi_cache.dat".
    if (last != '/' && last != '\\') {
        CVString slashed;
        paths = JoinPath(dir, "/", slashed);
        dir = slashed;
        paths = paths && dir.GetLength() == slashed.GetLength();
    }
    paths = paths && JoinPath(dir, "navi_cache.dat", m_strCachePath) && JoinPath(dir, "navi.dat", m_strPendingPath);
    // Emptied paths also keep RecoverFiles from running below.
    if (!paths) {
        m_strCachePath.Empty();
        m_strPendingPath.Empty();
    }

    CVString address;
    std::memset(m_stConfig.szUploadUrl, 0, sizeof m_stConfig.szUploadUrl);
    // The address is stored only if it fits with a terminating zero; otherwise the field stays all
    // zero. Each character is masked to 7 bits, so 0xE9 is stored as 0x69.
    if (_tamsu_vi::CVServerAddress::Get(CVString("navistat"), address)) {
        int n = address.GetLength();
        if (n < static_cast<int>(sizeof m_stConfig.szUploadUrl)) {
            for (int i = 0; i < n; ++i) m_stConfig.szUploadUrl[i] = static_cast<char>(address.GetAt(i) & 0x7F);
        }
    }

    if (paths) RecoverFiles();
    PrepareCacheFileHeader();
    m_clObserver.Bind(this);
    return 1;
}

// out is set in every case. The answer is false for an empty base or when characters were lost.
// For example, "a/" and "navi.dat" must give a length of 10.
bool CNaviStatistics::JoinPath(const CVString& base, const char* tail, CVString& out) {
    out = base;
    out += tail;
    return base.GetLength() > 0 && out.GetLength() == base.GetLength() + static_cast<int>(std::strlen(tail));
}

// The engine is kept atomically because producers and the statistics thread read it with load().
// Null means no navigation.
int CNaviStatistics::NaviStart(CNaviEngineIF* engine) {
    m_pEngine.store(engine);
    return 1;
}

int CNaviStatistics::NaviStop() {
    m_pEngine.store(nullptr);
    return 1;
}

// ---------------------------------------------------------------------------
// Producers

int CNaviStatistics::PostNaviEvent(_NE_OutMessage_Type_Enum type, const _NE_OutMessage_t& message) {
    // Every event is ignored while no engine is set, that is, before NaviStart or after NaviStop.
    if (m_pEngine.load() == nullptr) return 1;
    switch (type) {
        case NE_OutMessage_Type_NaviStatusChange:
            HandleNaviStatusChangeMsg(message);
            break;
        case NE_OutMessage_Type_GPSChange:
            HandleNaviGPSInfoMsg(message);
            break;
        case NE_OutMessage_Type_RoutePlanResult:
            HandleRoutePlanResultMsg(message);
            break;
        case NE_OutMessage_Type_RemainInfo:
            HandleRemainInfoUpdMsg(message);
            break;
        case NE_OutMessage_Type_SyncCallResult:
            HandleOperaResultMsg(message);
            break;
        default:
            break;
    }
    return 1;
}

// exchange reads and replaces the status in one step. Only a crossing of NE_NetStatus_2 queues a
// step: coming up queues step 0 with reset 1, going down queues step 3 with reset 0.
int CNaviStatistics::PostNetStatusChangeEvent(_NE_NetStatus_Enum status) {
    if (m_bStop.load() != 0) return 1;
    int before = m_nNetStatus.exchange(status);
    bool wasUp = before == NE_NetStatus_2;
    bool isUp = status == NE_NetStatus_2;
    if (wasUp != isUp) QueueUploadStep(isUp ? 0 : 3, isUp ? 1 : 0);
    return 1;
}

void CNaviStatistics::HandleNaviStatusChangeMsg(const _NE_OutMessage_t& message) {
    const _NE_NaviStatus_t& status = message.uContent.stStatus;
    if (status.enGuideStatus != NE_Guide_Status_DemoGuide && status.enGuideSubStatus == NE_Guide_SubStatus_Start) {
        // A new trip closes whatever trip was still open.
        QueueClose();
        _Navi_Stat_Msg_t start;
        // Type 1 marks the trip start. Word 10 is the time of the last first route calculation
        // that HandleRoutePlanResultMsg recorded.
        if (CreateRoutePlanMsg(1, start)) {
            SetStatWord(start, 10, m_unFirstCalcTime);
            m_bNaviRunning = 1;
            // The start point becomes the last vehicle position, and the GPS state resets to fixed
            // only, state 0. The first GPS change is then judged against that state.
            m_stLastVehicle.stGpsPos = start.u3.pPoints[0];
            std::memset(&m_stLastGps, 0, sizeof m_stLastGps);
            m_stLastGps.bFixed = 1;
            PushMsg(start);
        } else {
            // Without an engine or points, no trip runs, so the events that follow are ignored.
            m_bNaviRunning = 0;
        }
    } else if (m_bNaviRunning) {
        // While the pause flag is unchanged, the sub status decides. A pause change queues event 5
        // when pausing and event 6 when resuming.
        if ((status.nPause != 0) == (m_bLastPause != 0)) {
            if (status.enGuideSubStatus == NE_Guide_SubStatus_Yaw) {
                QueueEvent(0);
            } else if (status.enGuideSubStatus == NE_Guide_SubStatus_Match1 ||
                       status.enGuideSubStatus == NE_Guide_SubStatus_Match2) {
                QueueTripEnd(1);
                if (status.enGuideSubStatus == NE_Guide_SubStatus_Match2) {
                    m_bNaviRunning = 0;
                    QueueClose();
                }
            }
        } else {
            QueueEvent(m_bLastPause ? 6 : 5);
        }
    }
    // The pause flag and sub status are kept even outside a trip. HandleOperaResultMsg reads the
    // sub status to set its end flag.
    m_bLastPause = status.nPause != 0 ? 1 : 0;
    m_nLastSubStatus = status.enGuideSubStatus;
}

void CNaviStatistics::HandleNaviGPSInfoMsg(const _NE_OutMessage_t& message) {
    const _NE_GPSChange_t& gps = message.uContent.stGPSChange;
    GpsStatus now = {gps.bFixed != 0, gps.bDrift != 0, gps.bLose != 0, gps.nDriftType};
    int to = GpsState(now.bFixed, now.bDrift, now.bLose);
    if (to < 0) {
        ::CVLog::Log(5, "Real Navigation GPS Connection Status(0x%02X) ERROR!!!\n",
                     static_cast<unsigned>(now.bFixed | now.bDrift << 1 | now.bLose << 2));
        return;
    }
    // Outside a trip, or without bit 0 of nState, only the state is recorded below.
    if (m_bNaviRunning && (gps.nState & 1) != 0) {
        int from = GpsState(m_stLastGps.bFixed, m_stLastGps.bDrift, m_stLastGps.bLose);
        // For example, going from state 0 to state 4 gives 16, GPS lost. Going from state 0 to
        // state 1 gives 5, drift starts and dead reckoning starts.
        uint32_t bits = from >= 0 ? kTransition[from][to] : 0;
        if (bits != 0) {
            _Navi_Stat_Msg_t msg;
            std::memset(&msg, 0, sizeof msg);
            msg.enType = 5;
            SetStatWord(msg, 2, bits);
            SetCurrentCommonProps(msg, 4);
            if ((bits & 3u) != 0) {
                // A drift that only ends is of the type that started it.
                int32_t driftType = (bits & 1u) != 0 ? now.nDriftType : m_stLastGps.nDriftType;
                SetStatWord(msg, 10, static_cast<uint32_t>(driftType));
                SetStatFloat(msg, 12, m_stLastVehicle.fGpsDirection);
                SetStatFloat(msg, 13, m_stLastVehicle.fGpsSpeed);
            }
            PushMsg(msg);
        }
    }
    m_stLastGps = now;
}

void CNaviStatistics::HandleRoutePlanResultMsg(const _NE_OutMessage_t& message) {
    const _NE_RoutePlanResult_Msg_t& result = message.uContent.stRouteResult;
    // Only a successful, non-refresh result counts. A first plan only records its time for the
    // next trip start.
    if (result.enResult != 0 || result.nRefresh != 0) return;
    if (result.bReRoute == 0) {
        m_unFirstCalcTime = result.unElapsed;
        return;
    }
    if (!m_bNaviRunning) return;
    _Navi_Stat_Msg_t msg;
    // Type 2 marks a reroute. Word 6 is the added distance that QueueEvent kept at the last yaw.
    if (!CreateRoutePlanMsg(2, msg)) return;
    SetStatWord(msg, 6, m_unYawAddDist);
    SetStatWord(msg, 8, static_cast<uint32_t>(result.nYawJudgeTime));
    SetStatWord(msg, 9, result.unYawDist);
    SetStatWord(msg, 10, result.unElapsed);
    PushMsg(msg);
}

void CNaviStatistics::HandleRemainInfoUpdMsg(const _NE_OutMessage_t& message) {
    // Each update under 500 queues an end. HandleMsg merges consecutive ends into one record.
    if (m_bNaviRunning && message.uContent.stRemain.nRemainDist < 500) QueueTripEnd(1);
}

void CNaviStatistics::HandleOperaResultMsg(const _NE_OutMessage_t& message) {
    if (!m_bNaviRunning || message.uContent.stSyncCall.enOpera != NE_SyncCallOpera_Type_StopRouteGuide) return;
    // The end flag is 1 only when the last sub status was Match1.
    QueueTripEnd(m_nLastSubStatus == NE_Guide_SubStatus_Match1 ? 1 : 0);
    m_bNaviRunning = 0;
    QueueClose();
}

// Fills a type 1 or 2 message. Word 2 is the point count and word 3 is a fresh array holding the
// start and then the destinations, capped at kMaxPoints; three destinations give four points. The
// message owns the array until CacheAndWrite takes it or FreeMsg frees it.
bool CNaviStatistics::CreateRoutePlanMsg(int type, _Navi_Stat_Msg_t& msg) {
    std::memset(&msg, 0, sizeof msg);
    CNaviEngineIF* engine = m_pEngine.load();
    if (engine == nullptr) return false;
    _NE_RouteNode_t start;
    std::memset(&start, 0, sizeof start);
    engine->GetStartPos(start);
    _tamsu_vi::CVArray<_NE_RouteNode_t> dests;
    engine->GetDests(dests);
    int count = 1 + dests.GetSize();
    if (count > kMaxPoints) count = kMaxPoints;
    auto* points = static_cast<_NE_Pos_t*>(_tamsu_vi::VFaultMalloc(sizeof(_NE_Pos_t) * static_cast<size_t>(count)));
    if (points == nullptr) return false;
    points[0] = start.stPos;
    for (int i = 1; i < count; ++i) points[i] = dests[i - 1].stPos;
    int mode = 0;
    engine->GetCalcMode(mode);
    msg.enType = type;
    msg.unWord2 = static_cast<uint32_t>(count);
    msg.u3.pPoints = points;
    // Word 4 is the time in seconds, word 5 the tick count, and word 7 the calculation mode.
    SetStatWord(msg, 4, static_cast<uint32_t>(_tamsu_vi::V_GetTimeSecs()));
    SetStatWord(msg, 5, V_GetTickCountEx());
    SetStatWord(msg, 7, static_cast<uint32_t>(mode));
    return true;
}

// Writes the position into words posWord to posWord+3, the tick into posWord+4 and the added
// distance into posWord+5. Without an engine, or when GetVehicleInfo does not answer 1, the last
// vehicle data is reused. The added distance is refreshed only while on route.
void CNaviStatistics::SetCurrentCommonProps(_Navi_Stat_Msg_t& msg, int posWord) {
    CNaviEngineIF* engine = m_pEngine.load();
    _NE_Vehicle_t vehicle;
    std::memset(&vehicle, 0, sizeof vehicle);
    if (engine != nullptr && engine->GetVehicleInfo(vehicle) == 1) m_stLastVehicle = vehicle;
    m_unLastTick = V_GetTickCountEx();
    if (m_stLastVehicle.nOnRoute != 0) m_unLastAddDist = m_stLastVehicle.unAddDist;
    SetStatPos(msg, posWord, m_stLastVehicle.stGpsPos);
    SetStatWord(msg, posWord + 4, m_unLastTick);
    SetStatWord(msg, posWord + 5, m_unLastAddDist);
}

void CNaviStatistics::QueueEvent(int kind) {
    _Navi_Stat_Msg_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.enType = 3;
    SetStatWord(msg, 2, static_cast<uint32_t>(kind));
    SetCurrentCommonProps(msg, 4);
    // With common props from word 4, the added distance lands in word 9. A yaw (kind 0) keeps it
    // for the next reroute's word 6.
    if (kind == 0) m_unYawAddDist = StatWord(msg, 9);
    PushMsg(msg);
}

void CNaviStatistics::QueueTripEnd(int endFlag) {
    _Navi_Stat_Msg_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.enType = 6;
    // From word 2: the position goes in words 2 to 5, the tick in word 6, the added distance in
    // word 7, and then the end flag in word 8.
    SetCurrentCommonProps(msg, 2);
    SetStatWord(msg, 8, endFlag != 0 ? 1u : 0u);
    PushMsg(msg);
}

void CNaviStatistics::QueueClose() {
    _Navi_Stat_Msg_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.enType = 7;
    PushMsg(msg);
}

void CNaviStatistics::QueueUploadStep(int step, int reset) {
    _Navi_Stat_Msg_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.enType = 8;
    // Word 2 is the step and word 3 is the reset flag, both read back as is by HandleUploadStep.
    msg.unWord2 = static_cast<uint32_t>(step);
    msg.u3.unWord3 = static_cast<uint32_t>(reset);
    PushMsg(msg);
}

// On success the queue owns the message, points included. When stopped, when the mutex was never
// created, or when the push fails, the points are freed here. The wake is signalled after the lock
// is released.
void CNaviStatistics::PushMsg(_Navi_Stat_Msg_t& msg) {
    bool queued = false;
    if (m_bStop.load() == 0 && m_mtxMsg.GetHandle() != nullptr) {
        CNMutexGuard lock(m_mtxMsg);
        queued = m_dqMsg.PushBack(msg);
    }
    if (!queued) {
        FreeMsg(msg);
        return;
    }
    m_evWake.SetEvent();
}

// Only types 1 and 2 own a points array. For other types u3 is a plain word and is left alone.
void CNaviStatistics::FreeMsg(_Navi_Stat_Msg_t& msg) {
    if ((msg.enType == 1 || msg.enType == 2) && msg.u3.pPoints != nullptr) std::free(msg.u3.pPoints);
    if (msg.enType == 1 || msg.enType == 2) msg.u3.pPoints = nullptr;
}

void CNaviStatistics::ReleaseCachedNaviStatArray(
    _tamsu_vi::CVArray<_Navi_Stat_Msg_t, const _Navi_Stat_Msg_t&>& messages) {
    for (int i = 0; i < messages.GetSize(); ++i) FreeMsg(messages[i]);
    messages.RemoveAll();
}

// ---------------------------------------------------------------------------
// The statistics thread

unsigned long CNaviStatistics::ThreadEntry(void* self) {
    // Runs on the new thread; Run's answer becomes the thread's exit code.
    return static_cast<unsigned long>(static_cast<CNaviStatistics*>(self)->Run());
}

// Waits for a wake or the wait period, then takes one message at a time. The lock is held only for
// the pop, so producers are not blocked during HandleMsg. m_bStop is checked between messages;
// whatever is left is freed by UnInit.
int CNaviStatistics::Run() {
    m_evStarted.SetEvent();
    while (m_bStop.load() == 0) {
        m_evWake.Wait(m_stConfig.nWaitPeriod);
        while (m_bStop.load() == 0) {
            _Navi_Stat_Msg_t msg;
            {
                CNMutexGuard lock(m_mtxMsg);
                if (!m_dqMsg.PopFront(msg)) break;
            }
            ::CVLog::Log(0, "CNaviStatistics::Run MessageType %d", static_cast<int>(msg.enType));
            HandleMsg(msg);
            FreeMsg(msg);
        }
    }
    m_evEnded.SetEvent();
    return 0;
}

void CNaviStatistics::HandleMsg(_Navi_Stat_Msg_t& msg) {
    switch (msg.enType) {
        case 1:
            // A new trip drops the records cached for the last one. When no cache file can be
            // made, the start is not cached, and Run's FreeMsg releases its points.
            PrepareNaviEngineInfo();
            ReleaseCachedNaviStatArray(m_arrCache);
            if (!CreateCacheFile()) {
                m_fileCache.Close();
                return;
            }
            CacheAndWrite(msg);
            break;
        case 2:
        case 3:
            CacheAndWrite(msg);
            break;
        case 5:
            ExpandGpsTransition(msg);
            break;
        case 6: {
            int n = m_arrCache.GetSize();
            if (n > 0 && m_arrCache[n - 1].enType == 6) {
                // Later ends of one trip refine the first: one end record,
                // rewritten where it stands.
                if (StatWord(m_arrCache[n - 1], 8) != 0) SetStatWord(msg, 8, 1);
                m_arrCache[n - 1] = msg;
                RewriteLastEndRecord(msg);
            } else {
                CacheAndWrite(msg);
            }
            break;
        }
        case 7: {
            // A trip whose record cannot be written stays in the cache file,
            // where the next start finds it.
            bool settled = m_arrCache.GetSize() <= 1 || WriteToDataPendingFile();
            ReleaseCachedNaviStatArray(m_arrCache);
            if (settled) {
                CloseAndRemoveCacheFile();
            } else {
                m_fileCache.Close();
            }
            // With the network up, a settled trip queues upload step 0 with reset 1. The thread
            // pushes this into its own queue, which is possible because it does not hold the lock
            // here.
            if (m_nNetStatus.load() == NE_NetStatus_2) QueueUploadStep(0, 1);
            break;
        }
        case 8:
            HandleUploadStep(static_cast<int>(msg.unWord2), static_cast<int>(msg.u3.unWord3));
            break;
        default:
            break;
    }
}

void CNaviStatistics::CacheAndWrite(_Navi_Stat_Msg_t& msg) {
    // The record is written to the cache file before it is added to the array.
    WriteMsgToCacheFile_V1(msg);
    int before = m_arrCache.GetSize();
    m_arrCache.Add(msg);
    // The cache owns the points now; a message that could not be cached
    // keeps them and frees them.
    if (m_arrCache.GetSize() == before + 1 && (msg.enType == 1 || msg.enType == 2)) msg.u3.pPoints = nullptr;
}

// Splits the transition bits into single records in a fixed order: dead reckoning ends (3, 2), GPS
// regained (3, 4), drift (type 4), GPS lost (3, 3), dead reckoning starts (3, 1). Each record
// copies words 4 to 9. Drift records also carry direction and speed in words 11 and 12.
void CNaviStatistics::ExpandGpsTransition(const _Navi_Stat_Msg_t& transition) {
    uint32_t bits = StatWord(transition, 2);
    auto piece = [&](int type, uint32_t kind) {
        _Navi_Stat_Msg_t msg;
        std::memset(&msg, 0, sizeof msg);
        msg.enType = type;
        SetStatWord(msg, 2, kind);
        for (int i = 4; i <= 9; ++i) SetStatWord(msg, i, StatWord(transition, i));
        if (type == 4) {
            SetStatWord(msg, 11, StatWord(transition, 12));
            SetStatWord(msg, 12, StatWord(transition, 13));
        }
        CacheAndWrite(msg);
    };
    if ((bits & 8u) != 0) piece(3, 2);
    if ((bits & 32u) != 0) piece(3, 4);
    if ((bits & 3u) != 0) {
        // No entry of kTransition sets both drift bits, so one drift record at most is made: kind
        // 0 when it starts, 1 when it ends.
        uint32_t start = (bits & 1u) != 0 ? 0u : 1u;
        int32_t driftType = static_cast<int32_t>(StatWord(transition, 10));
        // Drift type 1 adds 2 and type 2 adds 4. So a type 2 drift that starts has kind 4, and one
        // that ends has kind 5.
        uint32_t base = driftType == 1 ? 2u : driftType == 2 ? 4u : 0u;
        piece(4, base + start);
    }
    if ((bits & 16u) != 0) piece(3, 3);
    if ((bits & 4u) != 0) piece(3, 1);
}

}  // namespace navi

namespace {
// Set by SetInstance. It is atomic, so it can be replaced while other threads call GetInstance.
std::atomic<CNaviStatisticsIF*> g_pStatisticsStandIn{nullptr};
}  // namespace

// Answers the pointer given to SetInstance when it is not null, and the built-in collector
// otherwise.
CNaviStatisticsIF* CNaviStatisticsIF::GetInstance() {
    CNaviStatisticsIF* standIn = g_pStatisticsStandIn.load();
    return standIn != nullptr ? standIn : navi::CNaviStatistics::GetImpInstance();
}

// Passing null makes GetInstance answer the built-in collector again.
void CNaviStatisticsIF::SetInstance(CNaviStatisticsIF* standIn) { g_pStatisticsStandIn.store(standIn); }
