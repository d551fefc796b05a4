// Out-messages: built on the engine thread (the start and destination
// announcements also on the callers' threads), kept in the store until the
// application fetches them, announced through the external callback.
#include <cstring>

#include "navi_control/NaviEngineControl.h"
#include "route_plan/RoutePlanControl.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"
#include "vos/VLog.h"
#include "vos/VTime.h"

using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

namespace navi {

namespace {

// Builds an empty out-message of the given type with every byte zeroed, so any field or pointer a
// builder does not set reaches the application as zero or null.
_NE_OutMessage_t NewMessage(int type) {
    _NE_OutMessage_t message;
    std::memset(&message, 0, sizeof(message));
    message.enType = type;
    return message;
}

// A NMalloc copy of count positions; null for none or when memory runs out.
_NE_Pos_t* CopyPositions(const _NE_Pos_t* from, unsigned int count) {
    if (count == 0) return nullptr;
    _NE_Pos_t* to =
        static_cast<_NE_Pos_t*>(NMalloc(static_cast<unsigned int>(sizeof(_NE_Pos_t) * count), __FILE__, __LINE__));
    if (to != nullptr) std::memcpy(to, from, sizeof(_NE_Pos_t) * count);
    return to;
}

void LogNoMemory() { ::CVLog::Log(5, "NaviEngine No Enough Memory!"); }

}  // namespace

// Gives the message the next ID, queues it in the store and announces it. Returns false, with the
// message's owned memory already released, when the store cannot grow. Every builder below ends
// here, so IDs are handed out in the order messages are stored.
bool CNaviEngineControl::StoreAndPost(_NE_OutMessage_t& message, int suppressible) {
    {
        CNMutexGuard lock(m_mtxMessageContent);
        unsigned int id = m_unMessageID.load();
        message.unID = id;
        // The ID is read and only advanced after a successful push, all under m_mtxMessageContent,
        // so a failed push does not use up an ID and two threads never get the same one.
        if (!m_dqOutMessage.PushBack(message)) {
            LogNoMemory();
            ReleaseMessageContent(message);
            return false;
        }
        // IDs run from 0 to 0xFFFFFFFE and then wrap. For example, after ID 0xFFFFFFFE is stored,
        // the next message gets 0, so 0xFFFFFFFF is never issued.
        m_unMessageID.store(id >= 0xFFFFFFFEu ? 0 : id + 1);
    }
    // The announcement is made after the lock scope ends, so the external callback runs without
    // m_mtxMessageContent held.
    PostMessageToExternal(message, suppressible);
    return true;
}

// Only announces; the message is already in the store even when the announcement is suppressed.
void CNaviEngineControl::PostMessageToExternal(const _NE_OutMessage_t& message, int suppressible) {
    if (message.enType == NE_OutMessage_Type_PlaySound) {
        // A suppressible sound is not announced while the last announced sound was also
        // suppressible. For example, a GPS-lost prompt (suppressible 1) sets the flag, a second
        // GPS prompt is then skipped, and a later yaw prompt (0) is announced and clears the flag.
        if (suppressible == 1 && m_nSpeakSuppress != 0) return;
        m_nSpeakSuppress = suppressible;
    }
    _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_DEBUG,
                          "CNaviEngineIF::PostMessageToExternal : Type( %d ) , ID( %d )\n", message.enType,
                          static_cast<int>(message.unID));
    // Without a configured callback the message still waits in the store until it is fetched.
    if (m_stConfig.pfnOutMessage != nullptr)
        m_stConfig.pfnOutMessage(m_stConfig.pUserData, message.unID,
                                 static_cast<_NE_OutMessage_Type_Enum>(message.enType));
}

void CNaviEngineControl::GenerateSyncCallOperaResultMessage(int operation) {
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_SyncCallResult);
    message.uContent.stSyncCall.enOpera = operation;
    // The result is always reported as 1, the success code.
    message.uContent.stSyncCall.nResult = 1;
    StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateSpeakTextMessage(const CVString& codes, int level, int suppressible) {
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_PlaySound);
    _NE_PlaySound_t& sound = message.uContent.stSound;
    sound.enLevel = level;
    // nSecond carries the configured sound mode here, the same mode that GetVoice uses to render
    // the codes.
    sound.nSecond = m_stConfig.enSoundMode;
    // The voice queue ages every prompt by this clock.
    sound.unTickCount = V_GetTickCount();
    unsigned short* text = nullptr;
    unsigned int count = 0;
    int answer = m_clVoice.GetVoice(m_stConfig.enSoundMode, codes, &text, &count);
    // Answer 4 drops the prompt entirely. Any other answer, or an empty text, still posts a sound
    // message with a null pText and zero length.
    if (answer == 4) {
        LogNoMemory();
        return;
    }
    if (answer == 1 && count > 0) {
        sound.pText = text;
        sound.unTextLen = count;
    }
    StoreAndPost(message, suppressible);
}

// Joins the voice codes into one text and always ends it with a full stop, so even a zero count
// yields a one-code prompt.
void CNaviEngineControl::GenerateOwnSpeakMessage(const int* codes, int count, int level, int suppressible) {
    CVString text;
    for (int i = 0; i < count; ++i) CRGVCContainer::ConnectVoiceCode(text, static_cast<_RG_VoiceCode_Enum>(codes[i]));
    CRGVCContainer::ConnectVoiceCode(text, RG_VoiceCode_FullStop);
    GenerateSpeakTextMessage(text, level, suppressible);
}

void CNaviEngineControl::GenerateGuideStartSpeakMessage(int simulated) {
    int code = simulated != 0 ? RG_VoiceCode_DemoGuideStart : RG_VoiceCode_TripGuideStart;
    GenerateOwnSpeakMessage(&code, 1, NE_Voice_Level_16, 0);
}

void CNaviEngineControl::GenerateGuideStopSpeakMessage(int simulated) {
    int code = simulated != 0 ? RG_VoiceCode_DemoGuideEnd : RG_VoiceCode_TripGuideEnd;
    GenerateOwnSpeakMessage(&code, 1, NE_Voice_Level_0, 0);
}

void CNaviEngineControl::GenerateGPSStatusSpeakMessage(int fixed) {
    int code = fixed != 0 ? RG_VoiceCode_GPSFixed : RG_VoiceCode_GPSLost;
    // GPS status prompts are the only ones here marked suppressible (1), so a run of them is
    // announced once until a non-suppressible sound is announced.
    GenerateOwnSpeakMessage(&code, 1, NE_Voice_Level_16, 1);
}

void CNaviEngineControl::GenerateNetStatusSpeakMessage(int status) {
    // Asked for only with status 1, so as written it never speaks; kept.
    if (status == 1) return;
    int code = RG_VoiceCode_NetNotConnected;
    GenerateOwnSpeakMessage(&code, 1, NE_Voice_Level_16, 0);
}

void CNaviEngineControl::GenerateYawSpeakMessage() {
    int code = RG_VoiceCode_Yaw;
    GenerateOwnSpeakMessage(&code, 1, NE_Voice_Level_14, 0);
}

void CNaviEngineControl::GenerateDestArriveSpeakMessage(int simulated) {
    int codes[] = {RG_VoiceCode_Ahead, RG_VoiceCode_Arrive, RG_VoiceCode_Dest, RG_VoiceCode_Comma,
                   simulated != 0 ? RG_VoiceCode_DemoGuideEnd : RG_VoiceCode_TripGuideEnd};
    GenerateOwnSpeakMessage(codes, 5, NE_Voice_Level_14, 0);
}

void CNaviEngineControl::GenerateRoutePlanResultSpeakMessage(const _NE_RoutePlan_Result_t& result) {
    int r = result.enResult;
    // Result codes 1 to 6, together with Empty, Unusable and RequestFailed, count as failure. Any
    // other nonzero code makes no prompt, except the candidates result during a reroute.
    bool failure = (r >= 1 && r <= 6) || r == NE_RoutePlan_Result_Empty || r == NE_RoutePlan_Result_Unusable ||
                   r == NE_RoutePlan_Result_RequestFailed;
    int code;
    // For example, a first plan that returns Candidates stays silent, but a reroute that returns
    // Candidates says the reroute failed.
    if (result.bReRoute != 0) {
        if (r == 0)
            code = RG_VoiceCode_ReRouteSuccess;
        else if (failure || r == NE_RoutePlan_Result_Candidates)
            code = RG_VoiceCode_ReRouteFail;
        else
            return;
    } else {
        if (r == 0)
            code = RG_VoiceCode_RoutePlanSuccess;
        else if (failure)
            code = RG_VoiceCode_RoutePlanFail;
        else
            return;
    }
    GenerateOwnSpeakMessage(&code, 1, NE_Voice_Level_14, 0);
}

void CNaviEngineControl::GenerateNaviStateChangeMessage() {
    _NE_Guide_Status_Enum status;
    _NE_Guide_SubStatus_Enum sub;
    m_clRouteGuide.GetNaviStatus(status, sub);
    // The simple map goes away with the guidance or the route.
    if (m_bSimpleMapShown != 0 && (status == NE_Guide_Status_NoGuide || sub == NE_Guide_SubStatus_Yaw)) {
        m_bSimpleMapShown = 0;
        _NE_OutMessage_t hide = NewMessage(NE_OutMessage_Type_SimpleMap);
        hide.uContent.stSimpleMap.nState = 3;
        StoreAndPost(hide, 0);
    }
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_NaviStatusChange);
    message.uContent.stStatus.nBrowseStatus = m_nBrowseStatus;
    message.uContent.stStatus.nPause = m_nPause;
    message.uContent.stStatus.enGuideStatus = status;
    message.uContent.stStatus.enGuideSubStatus = sub;
    StoreAndPost(message, 0);
}

// Flattens every link's shape points, in leg, step and link order, into one position array for a
// single route refresh. A null route posts nothing.
void CNaviEngineControl::GenerateRouteRefreshMessage(CRoute* route) {
    if (route == nullptr) return;
    CVArray<_NE_Pos_t> points;
    for (int l = 0; l < route->GetLegSize(); ++l) {
        CRouteLeg* leg = (*route)[l];
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            CRouteStep* step = (*leg)[static_cast<unsigned>(s)];
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                const CVArray<_NE_Pos_t>& shape = (*step)[static_cast<unsigned>(k)]->GetShapePointTable();
                int before = points.GetSize();
                points.Append(shape);
                // Growth failure is detected by the size. For example, with 10 points already held
                // and a 5-point shape, anything other than 15 aborts the whole message.
                if (points.GetSize() != before + shape.GetSize()) {
                    LogNoMemory();
                    return;
                }
            }
        }
    }
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_MapRefresh);
    _NE_MapRefresh_t& refresh = message.uContent.stMapRefresh;
    refresh.fDirection = -1.0f;
    refresh.enKind = NE_MapRefresh_Route;
    refresh.enPlanMode = route->GetPlanMode();
    unsigned int count = static_cast<unsigned int>(points.GetSize());
    refresh.pPos = CopyPositions(points.GetData(), count);
    // A route with no shape points is still posted, with a null pPos and a count of 0.
    if (count > 0 && refresh.pPos == nullptr) {
        LogNoMemory();
        return;
    }
    refresh.unPosCnt = count;
    StoreAndPost(message, 0);
}

namespace {
// ok tells the caller whether the one-position copy exists. Callers store the message only when ok
// is true, because the count is set to 1 even when the copy failed.
_NE_OutMessage_t NodeMessage(int kind, const _NE_Pos_t& pos, bool& ok) {
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_MapRefresh);
    message.uContent.stMapRefresh.fDirection = -1.0f;
    message.uContent.stMapRefresh.enKind = kind;
    message.uContent.stMapRefresh.pPos = CopyPositions(&pos, 1);
    message.uContent.stMapRefresh.unPosCnt = 1;
    ok = message.uContent.stMapRefresh.pPos != nullptr;
    if (!ok) LogNoMemory();
    return message;
}
}  // namespace

void CNaviEngineControl::GenerateStartUpdateMessage(const _NE_RouteNode_t& node) {
    bool ok = false;
    _NE_OutMessage_t message = NodeMessage(NE_MapRefresh_Start, node.stPos, ok);
    if (ok) StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateDestUpdateMessage(const CVArray<_NE_RouteNode_t>& dests) {
    int n = dests.GetSize();
    for (int i = 0; i < n; ++i) {
        // The last node is always the destination and earlier ones are numbered from Via1. For
        // example, three nodes give kinds 3, 4 and 7, and one node gives only 7. An empty list
        // posts nothing.
        int kind = i == n - 1 ? NE_MapRefresh_Dest : NE_MapRefresh_Via1 + i;
        bool ok = false;
        _NE_OutMessage_t message = NodeMessage(kind, dests.GetData()[i].stPos, ok);
        if (ok) StoreAndPost(message, 0);
    }
}

void CNaviEngineControl::GenerateVehicleRefreshMessage(int status, const _NE_GPS_Result_t& result,
                                                       const _Match_Result_t& match) {
    const _NE_Pos_t& fix = result.stFix.stPos;
    // A fix with either coordinate at zero produces no vehicle refresh at all.
    if (fix.x == 0 || fix.y == 0) return;
    const _Match_Pos_t& pos = match.stMatchPos;
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_MapRefresh);
    _NE_MapRefresh_t& refresh = message.uContent.stMapRefresh;
    refresh.enKind = NE_MapRefresh_Vehicle;
    // The matched road angle is used only in match state 3; otherwise the raw fix heading is used.
    refresh.fDirection = match.nMatchState == 3 ? pos.fMatchAngle : result.stFix.fAngle;
    _NE_Pos_t at;
    // Without guidance or without a match, the raw fix is shown and nTotalShapeIdx is -1 with no
    // projection data. Otherwise m_nMatchRoad chooses between the projected and the unprojected
    // matched position.
    if (status == NE_Guide_Status_NoGuide || match.nMatchState == 0) {
        at = fix;
        refresh.nTotalShapeIdx = -1;
    } else {
        at = m_nMatchRoad != 0 ? pos.stProjPos : pos.stFixPos;
        refresh.nTotalShapeIdx = pos.nTotalShapeIdx;
        refresh.stProjPos = pos.stProjPos;
        refresh.unAddDist = pos.unAddDist;
        // A negative match speed is clamped to 0 before the cast to unsigned.
        refresh.unMatchSpeed = static_cast<uint32_t>(pos.fMatchSpeed > 0 ? pos.fMatchSpeed : 0);
    }
    if (status == NE_Guide_Status_DemoGuide || result.bFixed != 0) {
        // A jump far enough from the last reference makes the map re-centre.
        double dx = (fix.x - m_stJumpRefPos.x) * 100000.0;
        double dy = (fix.y - m_stJumpRefPos.y) * 100000.0;
        int threshold = m_stConfig.nVehicleJumpThreshold;
        // The jump test always uses the raw fix, not the shown position. A zero reference always
        // counts as a jump. Example: reference x 116.00000 and fix x 116.00050 give dx 50, which
        // exceeds a threshold of 30. The cast truncates, so 30.9 does not exceed 30.
        bool jump = (m_stJumpRefPos.x == 0 && m_stJumpRefPos.y == 0) ||
                    static_cast<long long>(dx < 0 ? -dx : dx) > threshold ||
                    static_cast<long long>(dy < 0 ? -dy : dy) > threshold;
        if (jump) {
            // unJumpCounter stays 0 unless a jump happened. The reference moves only on a jump, so
            // slow drift builds up until it crosses the threshold.
            refresh.unJumpCounter = ++m_unJumpCounter;
            m_stJumpRefPos = fix;
        }
    }
    refresh.pPos = CopyPositions(&at, 1);
    if (refresh.pPos == nullptr) {
        LogNoMemory();
        return;
    }
    refresh.unPosCnt = 1;
    StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateRouteEraseMessage() {
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_MapRefresh);
    message.uContent.stMapRefresh.fDirection = -1.0f;
    message.uContent.stMapRefresh.enKind = NE_MapRefresh_RouteErase;
    StoreAndPost(message, 0);
}

// route's road-condition digest decides whether the item list is sent. The message takes ownership
// of items, and every early return frees them instead.
void CNaviEngineControl::GenerateRoadConditionRefreshMessage(CRoute* route, int resultCode) {
    CNaviAString digest;
    int count = 0;
    _NE_RoadCondition_Item_t* items = nullptr;
    if (route == nullptr || route->GetRoadCondition(digest, count, &items) != 1 || digest.IsEmpty()) {
        NFree(items);
        m_bRoadConditionWanted = 0;
        return;
    }
    // A plan success, or a road-condition result when no digest is stored yet, records the digest
    // and its tick and marks road condition as wanted. A later road-condition result is sent only
    // if its digest matches the stored one.
    if (resultCode == NE_RoutePlan_Result_Success ||
        (resultCode == NE_RoutePlan_Result_RoadCondition && m_strRoadCondition.IsEmpty())) {
        m_strRoadCondition = digest;
        m_unRoadConditionTick = V_GetTickCountEx();
        m_bRoadConditionWanted = 1;
    } else if (resultCode == NE_RoutePlan_Result_RoadCondition) {
        if (m_strRoadCondition.Compare(digest) != 0) {
            m_bRoadConditionWanted = 0;
            NFree(items);
            return;
        }
    } else {
        m_bRoadConditionWanted = 0;
        NFree(items);
        return;
    }
    // An empty item list posts nothing but leaves m_bRoadConditionWanted as set above.
    if (count <= 0) {
        NFree(items);
        return;
    }
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_MapRefresh);
    message.uContent.stMapRefresh.fDirection = -1.0f;
    message.uContent.stMapRefresh.enKind = NE_MapRefresh_RoadCondition;
    message.uContent.stMapRefresh.pItems = items;
    message.uContent.stMapRefresh.unItemCnt = static_cast<uint32_t>(count);
    message.uContent.stMapRefresh.enPlanMode = route->GetPlanMode();
    StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateGPSChangeMessage(const _NE_GPS_Result_t& result) {
    const _NE_GPS_Result_t& last = m_stLastGPSResult;
    int dr = result.stFix.nDRType;
    bool wordsChanged = result.bFixed != last.bFixed || result.bDrift != last.bDrift || result.bLose != last.bLose;
    // Posts when bit 0 of unChangeKind is set, the DR type is neither 0 nor 1, and the fixed,
    // drift or lose flag changed. It also posts when bit 0 is clear, the previous DR type was 1
    // and the new one is neither 0 nor 1. This method never updates m_stLastGPSResult.
    bool send = ((result.unChangeKind & 1u) != 0 && dr != 0 && dr != 1 && wordsChanged) ||
                ((result.unChangeKind & 1u) == 0 && last.stFix.nDRType == 1 && dr != 0 && dr != 1);
    if (!send) return;
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_GPSChange);
    _NE_GPSChange_t& change = message.uContent.stGPSChange;
    // State 3 marks a byte-wise change in the satellite block; otherwise the state is 1.
    change.nState = std::memcmp(&result.stStar, &last.stStar, sizeof(result.stStar)) != 0 ? 3 : 1;
    change.nLocateMode = result.nSource;
    change.bFixed = result.bFixed;
    change.bDrift = result.bDrift;
    change.bLose = result.bLose;
    change.nDriftType = result.nDriftType;
    change.stStar = result.stStar;
    StoreAndPost(message, 0);
    // Losing the fix speaks the GPS-lost prompt only in real guidance, and only after the change
    // message is stored.
    if (last.bFixed != 0 && result.bFixed == 0 && GetGuideStatus() == NE_Guide_Status_RealGuide)
        GenerateGPSStatusSpeakMessage(0);
}

void CNaviEngineControl::GenerateRouteResultMessage(const _NE_RoutePlan_Result_t& result) {
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_RoutePlanResult);
    _NE_RoutePlanResult_Msg_t& out = message.uContent.stRouteResult;
    out.enPlanMode = result.enPlanMode;
    out.enResult = result.enResult;
    out.bReRoute = result.bReRoute;
    out.nRefresh = result.nRefresh;
    out.nCandidateCnt = result.nCandidateCnt;
    // The candidate list pointer moves into the message as is, so the out-message holds the
    // planner's candidate list.
    out.pCandidates = result.pCandidates;
    // For a reroute the yaw figures come from the engine's own state. For a first plan they come
    // from the result's reserved words.
    if (result.bReRoute != 0) {
        out.nYawJudgeTime = m_nYawJudgeTime;
        out.unYawDist = m_unYawDist;
    } else {
        out.nYawJudgeTime = static_cast<int32_t>(result.aunReserved[0]);
        out.unYawDist = result.aunReserved[1];
    }
    // Elapsed time since the request. For example, a request at tick 1000 and a result at tick
    // 1450 give 450 ms.
    out.unElapsed = V_GetTickCountEx() - m_unRequestTick;
    StoreAndPost(message, 0);
}

// ---------------------------------------------------------------------------
// Guidance events

void CNaviEngineControl::SendOutMessage() {
    CRGEvents* events = nullptr;
    // Nothing happens unless the guide returns 1 and a non-null event container.
    if (m_clRouteGuide.PopupCurActions(&events) != 1 || events == nullptr) return;
    CRGEvent* event;
    while ((event = events->PopEvent()) != nullptr) {
        // Every event is offered to all seven builders, and each builder ignores kinds it does not
        // handle. The event is deleted only after all seven have run.
        GenerateSpeakMessage(*event);
        GenerateCurRoadNameMessage(*event);
        GenerateSimpleMapMessage(*event);
        GenerateExpandMapMessage(*event);
        GenerateVehicleLineMessage(*event);
        GenerateAssistantIconMessage(*event);
        GenerateDestRemainDistTimeMessage(*event);
        delete event;
    }
}

void CNaviEngineControl::GenerateSpeakMessage(CRGEvent& event) {
    if (event.GetRGEventKind() != RG_Event_Kind_Speak) return;
    CRGSpeakContent content;
    if (event.GetSpeakContent(content) != 1) return;
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_PlaySound);
    _NE_PlaySound_t& sound = message.uContent.stSound;
    sound.enLevel = content.m_nSpeakKind;
    sound.nSecond = content.m_nSoundMode;
    sound.unTickCount = V_GetTickCount();
    // m_unLength is in bytes and the text is UTF-16, so an odd trailing byte is dropped. For
    // example, length 7 gives 3 units and 6 copied bytes. A length below 2 posts a sound without
    // text.
    unsigned int units = content.m_pBuffer != nullptr ? content.m_unLength / 2 : 0;
    if (content.m_unLength >= 2 && content.m_pBuffer != nullptr) {
        sound.pText = static_cast<uint16_t*>(NMalloc(units * 2, __FILE__, __LINE__));
        // When the copy cannot be allocated, the whole prompt is dropped rather than posted
        // without text.
        if (sound.pText == nullptr) {
            LogNoMemory();
            return;
        }
        std::memcpy(sound.pText, content.m_pBuffer, units * 2);
        sound.unTextLen = units;
    }
    StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateCurRoadNameMessage(CRGEvent& event) {
    if (event.GetRGEventKind() != RG_Event_Kind_CurRoadShow) return;
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_CurRoadChange);
    event.GetCurRoadName(message.uContent.stCurRoad.szName, 32);
    StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateSimpleMapMessage(CRGEvent& event) {
    int kind = event.GetRGEventKind();
    if (kind != RG_Event_Kind_SimpleMapShow && kind != RG_Event_Kind_SimpleMapUpdate) return;
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_SimpleMap);
    _NE_SimpleMap_t& map = message.uContent.stSimpleMap;
    // State 1 is reported only for the first Show while no simple map is shown. A repeated Show or
    // any Update reports 2.
    if (kind == RG_Event_Kind_SimpleMapShow && m_bSimpleMapShown == 0) {
        map.nState = 1;
        m_bSimpleMapShown = 1;
    } else {
        map.nState = 2;
    }
    int a = 0, b = 0, c = 0;
    event.GetOtherInfo(map.stShape, a, b, c, map.szOtherInfo, 32);
    map.anValue[0] = a;
    map.anValue[1] = b;
    map.anValue[2] = c;
    event.GetRasterMapContent(map.szPicture, nullptr, nullptr, 32);
    StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateExpandMapMessage(CRGEvent& event) {
    int kind = event.GetRGEventKind();
    bool grid = kind >= RG_Event_Kind_ExpandMapShow && kind <= RG_Event_Kind_ExpandMapHide;
    bool board = kind >= RG_Event_Kind_DirectBoardShow && kind <= RG_Event_Kind_DirectBoardHide;
    if (!grid && !board) return;
    int mapKind = event.GetMapKind();
    // Map kind 2 gives a vector message whose data pointer the message does not own, and kind 1
    // gives a raster message. Any other map kind posts nothing.
    if (mapKind == 2) {
        _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_VectorMap);
        message.uContent.stVectorMap.nState = kind == 8 ? 1 : kind == 9 ? 2 : 3;
        event.GetVectorMapContent(message.uContent.stVectorMap.pData, message.uContent.stVectorMap.unSize);
        StoreAndPost(message, 0);
        return;
    }
    if (mapKind != 1) return;
    _NE_OutMessage_t message = NewMessage(grid ? NE_OutMessage_Type_GridMap : NE_OutMessage_Type_DirectionBoard);
    _NE_RasterMap_t& map = message.uContent.stRasterMap;
    int base = grid ? RG_Event_Kind_ExpandMapShow : RG_Event_Kind_DirectBoardShow;
    // Event kinds inside each range are consecutive, so the offset from the range's first kind
    // plus 1 becomes the state.
    map.nState = kind - base + 1;
    event.GetRasterMapContent(map.szPicture[0], map.szPicture[1], map.szPicture[2], 32);
    // The shape is only needed to call GetOtherInfo and is discarded; the raster message has no
    // field for it.
    _NE_CrossShape_t shape;
    event.GetOtherInfo(shape, map.anValue[0], map.anValue[1], map.anValue[2], map.szOtherInfo, 32);
    StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateVehicleLineMessage(CRGEvent& event) {
    int kind = event.GetRGEventKind();
    if (kind < RG_Event_Kind_LaneShow || kind > RG_Event_Kind_LaneHide) return;
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_LaneInfo);
    message.uContent.stLane.nState = kind - RG_Event_Kind_LaneShow + 1;
    event.GetLaneContent(message.uContent.stLane.stLane);
    StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateAssistantIconMessage(CRGEvent& event) {
    int kind = event.GetRGEventKind();
    if (kind < RG_Event_Kind_JointShow || kind > RG_Event_Kind_AccidentHide) return;
    static const int kIconOfRange[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 7};
    // Icon event kinds come in groups of three per icon range. For example, offset 22 gives range
    // 7 and phase 1, so the state is 2 and the icon kind is kIconOfRange[7], which is 8.
    int range = (kind - RG_Event_Kind_JointShow) / 3;
    int phase = (kind - RG_Event_Kind_JointShow) % 3;
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_AssistantIcon);
    _NE_AssistantIcon_t& icon = message.uContent.stIcon;
    icon.nState = phase + 1;
    icon.nIconKind = kIconOfRange[range];
    // A state 3 message carries no picture.
    if (icon.nState != 3) event.GetRasterMapContent(icon.szPicture, nullptr, nullptr, 32);
    if (range == 0) {
        // NE_Joint_Type_Invalid is sent when GetJointType leaves the value unchanged.
        _NE_Joint_Type_Enum joint = NE_Joint_Type_Invalid;
        event.GetJointType(&joint);
        icon.enJointType = joint;
    }
    if (range == 7) event.GetCameraInfo(nullptr, &icon.unCameraSpeed);
    event.GetAssistantDist(&icon.anValue[0], &icon.anValue[1]);
    StoreAndPost(message, 0);
}

void CNaviEngineControl::GenerateDestRemainDistTimeMessage(CRGEvent& event) {
    int kind = event.GetRGEventKind();
    if (kind < RG_Event_Kind_RemainShow || kind > RG_Event_Kind_RemainHide) return;
    _NE_OutMessage_t message = NewMessage(NE_OutMessage_Type_RemainInfo);
    message.uContent.stRemain.nState = kind - RG_Event_Kind_RemainShow + 1;
    // A hide message carries only its state, with distance and time left at zero.
    if (kind != RG_Event_Kind_RemainHide) {
        int a = 0;
        // The remaining distance is the second value GetAssistantDist writes, and the remaining
        // time is the third value from GetOtherInfo. The other outputs are discarded.
        event.GetAssistantDist(&a, &message.uContent.stRemain.nRemainDist);
        _NE_CrossShape_t shape;
        int first = 0, second = 0;
        event.GetOtherInfo(shape, first, second, message.uContent.stRemain.nRemainTime, nullptr, 0);
    }
    StoreAndPost(message, 0);
}

}  // namespace navi
