/*
 * Drives route planning over HTTP between the engine thread and the HTTP client's socket thread.
 * SetCalcMode makes one slot (an event plus a route) per plan-mode bit. CalcRoute then fills each
 * slot that has no legs from the stored start and destinations, sends its GET and blocks on the
 * slot's event. Answers come back through Update: the bytes gather in one growing buffer, and on
 * completion they are parsed into the slot's route under the result mutex, posted to the engine as
 * message 8, and the event is set. Init must succeed before any request, because it creates the
 * buffer and both mutexes.
 */
#include "route_plan/RoutePlanControl.h"

#include <cstring>

#include "util/NMem.h"
#include "util/NaviLog.h"
#include "util/NaviUtility.h"
#include "vos/VString.h"

namespace navi {

namespace {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

// Both the first capacity of the answer buffer and the step it grows by.
constexpr unsigned int kBufferStep = 102400;
// HandleDataSuccess and HandleDataFail take requestId & kRefreshBit as the refresh value, so a
// refresh is posted with nRefresh 8, not 1.
constexpr unsigned int kRefreshBit = 8;
// Once more than 1000 cancelled ids are waiting, the whole cancel list is emptied, pending cancels
// included.
constexpr int kMaxCancelled = 1000;

const unsigned short kResultMutexName[] = {'R', 'o', 'u', 't', 'e', 'P', 'l', 'a', 'n', 'R', 'e',
                                           's', 'u', 'l', 't', 'M', 'u', 't', 'e', 'x', 0};
const unsigned short kCancelMutexName[] = {'R', 'o', 'u', 't', 'e', 'P', 'l', 'a', 'n', 'C', 'a', 'l', 'c',
                                           'C', 'a', 'n', 'c', 'e', 'l', 'M', 'u', 't', 'e', 'x', 0};

// True only for exactly one of the six mode bits, so 0 and combinations such as 3 or 6 are false.
bool IsSingleMode(int m) { return m == 1 || m == 2 || m == 4 || m == 8 || m == 16 || m == 32; }

}  // namespace

CRoutePlanControl::CRoutePlanControl()
    : m_bStop(0),
      m_nSelectedMode(0),
      m_pEngine(nullptr),
      m_bReRoute(0),
      m_nCalcMode(0),
      m_pBuffer(nullptr),
      m_unBufferCap(kBufferStep),
      m_unBufferLen(0),
      m_enResult(NE_RoutePlan_Result_NoStructure),
      m_pConfig(nullptr),
      m_nRoadConditionMode(0),
      m_bRoadConditionEnabled(0),
      m_unCalcId(0) {
    std::memset(&m_stStart, 0, sizeof(m_stStart));
    std::memset(&m_stAssistant, 0, sizeof(m_stAssistant));
    std::memset(m_szPhoneInfo, 0, sizeof(m_szPhoneInfo));
}

// Uninit detaches this observer first, so no answer can reach a slot while it is deleted; the
// result mutex is taken only if Init managed to create it.
CRoutePlanControl::~CRoutePlanControl() {
    Uninit();
    if (m_mtxResult.GetHandle() != nullptr) {
        CNMutexGuard lock(m_mtxResult);
        DeleteAllSlots();
    } else {
        DeleteAllSlots();
    }
}

// May be called again: the old buffer is freed and mutexes that already exist are kept. On failure
// (4) the config and phone info are left as they were.
int CRoutePlanControl::Init(CNaviEngineControl* engine, const CRPConfig* config, const char* phoneInfo) {
    m_pEngine = engine;
    NFree(m_pBuffer);
    m_pBuffer = static_cast<char*>(NMalloc(kBufferStep, __FILE__, __LINE__));
    m_unBufferCap = m_pBuffer != nullptr ? kBufferStep : 0;
    m_unBufferLen = 0;
    if (m_pBuffer == nullptr) return 4;
    if ((m_mtxResult.GetHandle() == nullptr && m_mtxResult.Create(kResultMutexName) != 1) ||
        (m_mtxCancel.GetHandle() == nullptr && m_mtxCancel.Create(kCancelMutexName) != 1))
        return 4;
    m_pConfig = config;
    std::memset(m_szPhoneInfo, 0, sizeof(m_szPhoneInfo));
    if (phoneInfo != nullptr) {
        size_t n = std::strlen(phoneInfo);
        // At most 255 bytes are copied, so the last byte stays zero; a 300-character string is cut
        // to its first 255.
        std::memcpy(m_szPhoneInfo, phoneInfo, n < sizeof(m_szPhoneInfo) - 1 ? n : sizeof(m_szPhoneInfo) - 1);
    }
    m_client.Init(1, 20480);
    m_client.SetRequestType(200);
    m_client.SetKeepAlive(1);
    m_client.SetUseGzip(0);
    m_client.SetUseMMProxy(1);
    m_client.AttachHttpEventObserver(this);
    m_client.SetTimeOut(60000);
    // Ids cancelled before this Init must not swallow the first requests that follow it.
    CNMutexGuard lock(m_mtxCancel);
    m_arrCancel.RemoveAll();
    return 1;
}

void CRoutePlanControl::Uninit() {
    m_client.DetachHttpEventObserver(this);
    m_client.UnInit();
    NFree(m_pBuffer);
    m_pBuffer = nullptr;
    m_unBufferCap = 0;
    m_unBufferLen = 0;
}

// Marking the current calc id as cancelled makes a late answer report Cancelled instead of being
// parsed, and m_bStop ends CalcRoute's loop once its wait returns.
int CRoutePlanControl::Stop() {
    CancelCalcRoute(m_unCalcId);
    m_bStop = 1;
    m_client.StopRequest();
    // A request that never started (or whose end was lost) must not keep the
    // engine thread waiting: every slot's waiter is released.
    if (m_mtxResult.GetHandle() != nullptr) {
        CNMutexGuard lock(m_mtxResult);
        for (int i = 0; i < m_arrSlots.GetSize(); ++i) {
            if (m_arrSlots[i].pEvent != nullptr) m_arrSlots[i].pEvent->SetEvent();
        }
    }
    return 1;
}

// A slot holds both its event and its route or is not added at all; if the array did not grow,
// both objects are freed and false is returned.
bool CRoutePlanControl::NewSlot(int mode) {
    CRouteData slot = {NNew<CNEvent>(1, __FILE__, __LINE__), NNew<CRoute>(1, __FILE__, __LINE__)};
    if (slot.pEvent == nullptr || slot.pRoute == nullptr) {
        NDelete(slot.pEvent);
        NDelete(slot.pRoute);
        return false;
    }
    slot.pRoute->SetPlanMode(static_cast<_NE_RoutePlan_Mode_Enum>(mode));
    int before = m_arrSlots.GetSize();
    m_arrSlots.Add(slot);
    if (m_arrSlots.GetSize() == before + 1) return true;
    NDelete(slot.pEvent);
    NDelete(slot.pRoute);
    return false;
}

// RemoveAt moves later slots down one place, so the caller must hold the result mutex (or be the
// only user, as in the destructor).
void CRoutePlanControl::DeleteSlot(int index) {
    CRouteData& slot = m_arrSlots[index];
    NDelete(slot.pEvent);
    NDelete(slot.pRoute);
    slot.pEvent = nullptr;
    slot.pRoute = nullptr;
    m_arrSlots.RemoveAt(index);
}

// Deleting from the end means no slot is ever moved.
void CRoutePlanControl::DeleteAllSlots() {
    while (m_arrSlots.GetSize() > 0) DeleteSlot(m_arrSlots.GetSize() - 1);
}

int CRoutePlanControl::GetSlotCount() {
    CNMutexGuard lock(m_mtxResult);
    return m_arrSlots.GetSize();
}

// From a single current mode, existing slots are kept and only the new bits get slots: going from
// 2 to 6 keeps slot 2 and adds slot 4. A new single mode (2 to 4) deletes everything first.
// Passing the current mode again (2 to 2), or starting from 0 or a combination, rebuilds every
// slot in bit order 1 to 32, which drops their routes. Bits above 32 are ignored.
int CRoutePlanControl::SetCalcMode(int modes) {
    CNMutexGuard lock(m_mtxResult);
    static const int kModes[] = {1, 2, 4, 8, 16, 32};
    if (IsSingleMode(m_nCalcMode) && m_nCalcMode != modes) {
        if (IsSingleMode(modes)) DeleteAllSlots();
        for (int m : kModes) {
            if ((modes & m) != 0 && m != m_nCalcMode) (void)NewSlot(m);
        }
    } else {
        DeleteAllSlots();
        for (int m : kModes) {
            if ((modes & m) != 0) (void)NewSlot(m);
        }
    }
    m_nCalcMode = modes;
    return 1;
}

int CRoutePlanControl::GetCalcMode(int& modes) {
    modes = m_nCalcMode;
    return 1;
}

int CRoutePlanControl::SetStart(const _NE_RouteNode_t& start) {
    CNMutexGuard lock(m_mtxResult);
    m_stStart = start;
    return 1;
}

// 4 when the copy ended up shorter than dests, as when Add could not grow the array.
int CRoutePlanControl::SetDests(const CVArray<_NE_RouteNode_t>& dests) {
    CNMutexGuard lock(m_mtxResult);
    m_arrDests.RemoveAll();
    for (int i = 0; i < dests.GetSize(); ++i) m_arrDests.Add(dests[i]);
    return m_arrDests.GetSize() == dests.GetSize() ? 1 : 4;
}

// Once the first slot's route has legs, its start position replaces the stored one; the other
// start fields stay as SetStart gave them.
int CRoutePlanControl::GetStart(_NE_RouteNode_t& start) {
    CNMutexGuard lock(m_mtxResult);
    if (m_arrSlots.GetSize() > 0 && m_arrSlots[0].pRoute != nullptr && m_arrSlots[0].pRoute->GetLegSize() > 0)
        m_stStart.stPos = m_arrSlots[0].pRoute->GetStartNode().stPos;
    start = m_stStart;
    return 1;
}

// The route used is the first slot of the selected mode, or the first non-null slot when nothing
// is selected. With no selection, destination positions are copied for min(destinations, legs).
// With a selection, positions and skip flags are copied only when the leg count equals the
// destination count: 3 destinations and 2 legs copy nothing.
int CRoutePlanControl::GetDests(CVArray<_NE_RouteNode_t>& dests) {
    CNMutexGuard lock(m_mtxResult);
    CRoute* route = nullptr;
    for (int i = 0; i < m_arrSlots.GetSize(); ++i) {
        CRoute* r = m_arrSlots[i].pRoute;
        if (r == nullptr) continue;
        if (m_nSelectedMode == 0 || r->GetPlanMode() == m_nSelectedMode) {
            route = r;
            break;
        }
    }
    int n = m_arrDests.GetSize();
    if (route != nullptr) {
        bool selected = m_nSelectedMode != 0;
        if (!selected || route->GetLegSize() == n) {
            for (int i = 0; i < n && i < route->GetLegSize(); ++i) {
                const _NE_RouteNode_t& node = (*route)[i]->GetDestNode();
                if (selected) m_arrDests[i].unSkip = node.unSkip;
                m_arrDests[i].stPos = node.stPos;
            }
        }
    }
    dests.RemoveAll();
    for (int i = 0; i < n; ++i) dests.Add(m_arrDests[i]);
    return dests.GetSize() == n ? 1 : 4;
}

int CRoutePlanControl::SetReRouteAssistantInfo(const _ReRoute_AssistantInfo_t& info) {
    CNMutexGuard lock(m_mtxResult);
    m_stAssistant = info;
    return 1;
}

// No mutex is taken here. The mode chooses which slot UpdateRoadCondition refreshes.
void CRoutePlanControl::EnableRoadCondition(int mode, int enable) {
    m_nRoadConditionMode = mode;
    m_bRoadConditionEnabled = enable;
}

// out is left untouched when no slot has this mode, and 1 is returned either way, so the caller
// must preset out.
int CRoutePlanControl::GetRoute(int mode, CRoute*& out) {
    CNMutexGuard lock(m_mtxResult);
    for (int i = 0; i < m_arrSlots.GetSize(); ++i) {
        if (m_arrSlots[i].pRoute != nullptr && m_arrSlots[i].pRoute->GetPlanMode() == mode) {
            out = m_arrSlots[i].pRoute;
            break;
        }
    }
    return 1;
}

// Slots of other modes are deleted before the check. The result is 1 only when the first remaining
// slot has a leg with steps; then extra slots are trimmed and the mode is recorded. On 2, matching
// slots stay as they are and m_nSelectedMode is not changed.
int CRoutePlanControl::SelectRoute(int mode) {
    CNMutexGuard lock(m_mtxResult);
    for (int i = m_arrSlots.GetSize() - 1; i >= 0; --i) {
        if (m_arrSlots[i].pRoute == nullptr || m_arrSlots[i].pRoute->GetPlanMode() != mode) DeleteSlot(i);
    }
    if (m_arrSlots.GetSize() > 0) {
        CRoute* route = m_arrSlots[0].pRoute;
        for (int l = 0; l < route->GetLegSize(); ++l) {
            if ((*route)[l]->GetStepSize() > 0) {
                while (m_arrSlots.GetSize() > 1) DeleteSlot(m_arrSlots.GetSize() - 1);
                m_nSelectedMode = mode;
                return 1;
            }
        }
    }
    return 2;
}

// Resetting the calc mode to 0 makes the next SetCalcMode rebuild every slot.
int CRoutePlanControl::RemoveRoute() {
    // An answer may be parsed into a slot on the socket thread meanwhile.
    CNMutexGuard lock(m_mtxResult);
    DeleteAllSlots();
    m_nCalcMode = 0;
    m_nSelectedMode = 0;
    return 1;
}

// Adds exactly one '&' separator: stored "a=1" is appended as "&a=1", stored "&a=1" as it is.
void CRoutePlanControl::AppendPhoneInfo(CNaviAString& query) const {
    if (m_szPhoneInfo[0] == '\0') return;
    if (m_szPhoneInfo[0] != '&') query += "&";
    query += m_szPhoneInfo;
}

// The request id is the user data of the request; Update reads it back from ext.nUserData. Without
// a config the host part is empty.
void CRoutePlanControl::Send(const CNaviAString& query, unsigned int requestId) {
    CNaviAString url("http://");
    url += m_pConfig != nullptr ? m_pConfig->m_szHost : "";
    url += query;
    ::CVLog::Log(5, "RouteCalc URL : %s\n", url.GetBuffer() != nullptr ? url.GetBuffer() : "");
    CVString wide(url.GetBuffer() != nullptr ? url.GetBuffer() : "");
    m_client.RequestGet(wide, requestId, 1);
}

// A cancelled id is consumed here, and 1 is returned without sending anything. On a re-route only
// the first slot loses its legs, so it alone is requested again; slots that still have legs are
// skipped.
int CRoutePlanControl::CalcRoute(unsigned int calcId, int reroute) {
    if (IsCancelCalcID(calcId)) return 1;
    m_unCalcId = calcId;
    m_bReRoute = reroute;
    m_bStop = 0;
    if (reroute != 0) {
        CNMutexGuard lock(m_mtxResult);
        if (m_arrSlots.GetSize() > 0 && m_arrSlots[0].pRoute != nullptr) m_arrSlots[0].pRoute->ClearLeg();
    }
    _RP_RoadCondition_Request_Type_Enum type =
        m_bRoadConditionEnabled != 0 ? RP_RoadCondition_Request_RouteWithCondition : RP_RoadCondition_Request_Route;
    // The result mutex is taken again on each pass because the slots may change between requests,
    // for example through SelectRoute or RemoveRoute.
    for (int i = 0;; ++i) {
        CNEvent* event = nullptr;
        CNaviAString query;
        {
            CNMutexGuard lock(m_mtxResult);
            if (i >= m_arrSlots.GetSize()) break;
            CRouteData& slot = m_arrSlots[i];
            if (slot.pRoute == nullptr || slot.pEvent == nullptr || slot.pRoute->GetLegSize() != 0) continue;
            slot.pRoute->SetStartNode(m_stStart);
            bool ok = true;
            for (int d = 0; d < m_arrDests.GetSize() && ok; ++d) {
                CRouteLeg* leg = NNew<CRouteLeg>(1, __FILE__, __LINE__);
                ok = leg != nullptr;
                if (ok) {
                    leg->SetDestNode(m_arrDests[d]);
                    ok = slot.pRoute->AddLeg(leg);
                    if (!ok) NDelete(leg);
                }
            }
            // A slot whose legs cannot be built gets no request; its failure is posted straight
            // away and the loop moves on.
            if (!ok) {
                slot.pRoute->ClearLeg();
                PostResult(slot.pRoute->GetPlanMode(), NE_RoutePlan_Result_RequestFailed, m_bReRoute, 0, 0, nullptr);
                continue;
            }
            m_plan.GenerateURLParam(*slot.pRoute, query, m_bReRoute, m_stAssistant, type);
            AppendPhoneInfo(query);
            event = slot.pEvent;
        }
        // Sent without the result mutex: the client's socket thread takes it
        // while delivering answers.
        Send(query, static_cast<unsigned int>(i) | (calcId << 4));
        // No time-out here: only HandleDataSuccess, HandleDataFail or Stop releases this wait.
        event->Wait(-1);
        if (m_bStop != 0) break;
    }
    return 1;
}

int CRoutePlanControl::CancelCalcRoute(unsigned int calcId) {
    CNMutexGuard lock(m_mtxCancel);
    m_arrCancel.Add(calcId);
    if (m_arrCancel.GetSize() > kMaxCancelled) {
        m_arrCancel.RemoveAll();
        ::CVLog::Log(5, "CRoutePlanControl::CancelCalcRoute Error!\n");
    }
    return 1;
}

// The first match is removed, so each cancel swallows one answer; an id cancelled twice swallows
// two.
bool CRoutePlanControl::IsCancelCalcID(unsigned int calcId) {
    CNMutexGuard lock(m_mtxCancel);
    for (int i = 0; i < m_arrCancel.GetSize(); ++i) {
        if (m_arrCancel[i] == calcId) {
            m_arrCancel.RemoveAt(i);
            return true;
        }
    }
    return false;
}

// Only the first slot of the road-condition mode is refreshed. Its request id holds the slot and
// the refresh bit with calc id 0. The answer does not set the slot's event, so nothing waits for
// it, and 1 is returned even when no slot matched.
int CRoutePlanControl::UpdateRoadCondition() {
    if (m_bRoadConditionEnabled == 0) return 1;
    CNaviAString query;
    int slot = -1;
    {
        CNMutexGuard lock(m_mtxResult);
        for (int i = 0; i < m_arrSlots.GetSize() && slot < 0; ++i) {
            CRoute* route = m_arrSlots[i].pRoute;
            if (route == nullptr || route->GetPlanMode() != m_nRoadConditionMode) continue;
            _ReRoute_AssistantInfo_t none;
            std::memset(&none, 0, sizeof(none));
            // The query is built from the route's own nodes and legs.
            m_plan.GenerateURLParam(*route, query, 0, none, RP_RoadCondition_Request_Refresh);
            AppendPhoneInfo(query);
            slot = i;
        }
    }
    if (slot >= 0) Send(query, static_cast<unsigned int>(slot) | kRefreshBit);
    return 1;
}

// When the message reaches the engine, the candidate list goes with it. When there is no engine or
// the post fails, the list is freed here instead.
void CRoutePlanControl::PostResult(int mode, int result, int reroute, int refresh, int count,
                                   _NE_RoutePlan_WPPOI_List_t* list) {
    _Navi_Message_t message;
    std::memset(&message, 0, sizeof(message));
    message.unType = 8;
    _NE_RoutePlan_Result_t payload;
    std::memset(&payload, 0, sizeof(payload));
    payload.enPlanMode = mode;
    payload.enResult = result;
    payload.bReRoute = reroute;
    payload.nRefresh = refresh;
    payload.nCandidateCnt = count;
    payload.pCandidates = list;
    std::memcpy(message.aucPayload, &payload, sizeof(payload));
    if (m_pEngine == nullptr || m_pEngine->PostMessage(message) != 1) CRoutePlan::ReleaseCandidates(list, count);
}

// For data events wParam is the bytes and lParam their length. Completion and failure both empty
// the buffer after handling, so the next answer starts from nothing.
int CRoutePlanControl::Update(void* /*sender*/, unsigned int event, unsigned long wParam, unsigned long lParam,
                              _tamsu_vi::tag_MessageExtParam const& ext) {
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            HandleNetData(reinterpret_cast<const unsigned char*>(wParam), static_cast<unsigned int>(lParam));
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE:
            HandleDataSuccess(ext.nUserData);
            InitRouteBuffer();
            break;
        default:
            if (CNaviUtility::IsHttpFailureEvent(event)) {
                HandleDataFail(ext.nUserData);
                InitRouteBuffer();
            }
            break;
    }
    return 1;
}

// The whole capacity is zeroed, not just the used part.
void CRoutePlanControl::InitRouteBuffer() {
    if (m_pBuffer != nullptr) std::memset(m_pBuffer, 0, m_unBufferCap);
    m_unBufferLen = 0;
}

void CRoutePlanControl::HandleNetData(const unsigned char* data, unsigned int length) {
    if (data == nullptr || length == 0 || m_pBuffer == nullptr) return;
    // One byte always stays free for the terminator the parse needs.
    unsigned char* buffer = reinterpret_cast<unsigned char*>(m_pBuffer);
    // The helper may move the buffer, so the pointer it hands back replaces m_pBuffer before
    // anything else uses it.
    bool appended = NAppendGrow(buffer, m_unBufferCap, m_unBufferLen, data, length, kBufferStep, 1);
    m_pBuffer = reinterpret_cast<char*>(buffer);
    if (!appended) {
        ::CVLog::Log(5, "CRoutePlanControl::HandleNetData Memory Malloc Fail.\n");
        return;
    }
    m_pBuffer[m_unBufferLen] = '\0';
}

// Only the low three bits pick the slot; the refresh bit and calc id are ignored here. event is
// used only in the log line.
CRouteData* CRoutePlanControl::SlotOf(unsigned int requestId, unsigned int event) {
    unsigned int index = requestId & 7u;
    if (static_cast<int>(index) >= m_arrSlots.GetSize() || m_arrSlots[static_cast<int>(index)].pRoute == nullptr ||
        m_arrSlots[static_cast<int>(index)].pEvent == nullptr) {
        ::CVLog::Log(5, "RouteCalc exception , MessageType( %d ) , MessageID( %d )!\n", static_cast<int>(event),
                     static_cast<int>(requestId));
        return nullptr;
    }
    return &m_arrSlots[static_cast<int>(index)];
}

// The cancel check consumes the id even when the slot lookup then fails. A cancelled answer is
// never parsed, and only answers that were not cancelled carry the re-route flag.
void CRoutePlanControl::HandleDataSuccess(unsigned int requestId) {
    unsigned int calcId = requestId >> 4;
    int refresh = static_cast<int>(requestId & kRefreshBit);
    int mode = 0, result = 0, reroute = 0, count = 0;
    _NE_RoutePlan_WPPOI_List_t* list = nullptr;
    CNEvent* event = nullptr;
    {
        CNMutexGuard lock(m_mtxResult);
        bool cancelled = IsCancelCalcID(calcId);
        // An empty answer to an out-of-range slot is dropped without a log or a post.
        if (!cancelled && m_unBufferLen == 0 && static_cast<int>(requestId & 7u) >= m_arrSlots.GetSize()) return;
        CRouteData* slot = SlotOf(requestId, 1003);
        if (slot == nullptr) return;
        mode = slot->pRoute->GetPlanMode();
        event = slot->pEvent;
        if (cancelled) {
            result = NE_RoutePlan_Result_Cancelled;
            ::CVLog::Log(5, "RouteCalc %d Cancel Success\n", static_cast<int>(calcId));
        } else if (m_unBufferLen == 0) {
            result = NE_RoutePlan_Result_Empty;
            reroute = m_bReRoute;
            ::CVLog::Log(5, "CRoutePlanControl::HttpEventCallBack Error!");
        } else {
            ::CVLog::Log(5, "Data Len:%d", static_cast<int>(m_unBufferLen));
            // Each answer starts from "unusable": a code left by an earlier
            // answer must not stand for this one.
            m_enResult = NE_RoutePlan_Result_Unusable;
            // A refresh parses road conditions only. The parser fills the route in place and may
            // hand back a candidate list with its count.
            m_plan.ParserRoute(m_pBuffer, m_enResult, slot->pRoute, &count, &list, refresh != 0 ? 1 : 0);
            result = m_enResult;
            reroute = m_bReRoute;
        }
    }
    // Posted without the result mutex: the engine never holds two of its
    // locks at once.
    PostResult(mode, result, reroute, refresh, count, list);
    // Only plan requests have a CalcRoute waiting on the event; refreshes do not.
    if (refresh == 0) event->SetEvent();
}

// Fails with RequestFailed unless the id was cancelled, and never with candidates.
void CRoutePlanControl::HandleDataFail(unsigned int requestId) {
    unsigned int calcId = requestId >> 4;
    int refresh = static_cast<int>(requestId & kRefreshBit);
    int mode = 0, result = NE_RoutePlan_Result_RequestFailed, reroute = 0;
    CNEvent* event = nullptr;
    {
        CNMutexGuard lock(m_mtxResult);
        bool cancelled = IsCancelCalcID(calcId);
        CRouteData* slot = SlotOf(requestId, 1004);
        if (slot == nullptr) return;
        mode = slot->pRoute->GetPlanMode();
        event = slot->pEvent;
        if (cancelled) {
            result = NE_RoutePlan_Result_Cancelled;
            ::CVLog::Log(5, "RouteCalc %d Cancel Success\n", static_cast<int>(calcId));
        } else {
            reroute = m_bReRoute;
        }
    }
    PostResult(mode, result, reroute, refresh, 0, nullptr);
    // Setting the event here lets a CalcRoute blocked on this slot go on to the next slot after a
    // failed request.
    if (refresh == 0) event->SetEvent();
}

}  // namespace navi
