// The engine thread's in-message handlers: commands of the bridge, location
// results of geolocation and route-plan results.
#include <cstring>

#include "navi_control/NaviEngineControl.h"
#include "route_plan/RoutePlanControl.h"
#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"
#include "vos/VLog.h"

using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

namespace navi {

namespace {

// Clears every byte of a plain record, padding included, so the later memcmp checks against
// m_stLastMatch and m_stLastGPSResult see no leftover bytes.
template <typename T>
void Zero(T& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof(T));
}

void LogNoCurRoute(int line) {
    _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_ERROR, "m_pclCurRoute Fail. Line(%d)\n", line);
}
void LogNoRoute(int line) { _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_ERROR, "pclRoute Fail. Line(%d)\n", line); }

// Builds a start node of type 1 at a bare position, with every other field zero; used for a start
// taken from the fix and for the start of a re-route.
_NE_RouteNode_t CoordinateNode(const _NE_Pos_t& pos) {
    _NE_RouteNode_t node;
    std::memset(&node, 0, sizeof(node));
    node.unType = 1;
    node.stPos = pos;
    return node;
}

// True only when exactly one of the six plan-mode bits is set: 4 qualifies, 5 (1|4) and 0 do not.
bool IsSingleMode(int modes) {
    return modes == 1 || modes == 2 || modes == 4 || modes == 8 || modes == 16 || modes == 32;
}

// Index of the lowest set plan-mode bit among the six, used to pick the route-summary slot: modes
// 12 (4|8) give slot 2; 0 or 64 give -1, and no summary is built.
int LowestModeSlot(int modes) {
    for (int i = 0; i < 6; ++i)
        if ((modes & (1 << i)) != 0) return i;
    return -1;
}

// The only plan results after which a failed re-route is requested again, as long as the retry
// window in HandleRoutePlanMessage is still open.
bool IsRetriedReRouteFailure(int result) {
    return result == NE_RoutePlan_Result_Empty || result == NE_RoutePlan_Result_Unusable ||
           result == NE_RoutePlan_Result_RequestFailed;
}

}  // namespace

// Runs on the engine thread for each in-message taken from the queue. Types 1, 2 and 4 take their
// argument from the first payload word, types 7 and 8 copy a whole record out of the payload, and
// unknown types are dropped silently.
void CNaviEngineControl::HandleMessage(const _Navi_Message_t& message) {
    int32_t word = 0;
    // Copies the first word out instead of casting the byte array, so the read needs no particular
    // alignment.
    std::memcpy(&word, message.aucPayload, sizeof(word));
    switch (message.unType) {
        case 1:
            HandleSetCalcModeMessage(word);
            break;
        case 2:
            HandleCalcRouteMessage(message.unCalcID, static_cast<unsigned int>(word));
            break;
        case 3:
            HandleRemoveRouteMessage();
            break;
        case 4:
            HandleSelectRouteMessage(word);
            break;
        case 5:
            HandleStartGuideMessage();
            break;
        case 6:
            HandleStopGuideMessage();
            break;
        case 7: {
            _NE_GPS_Result_t result;
            std::memcpy(&result, message.aucPayload, sizeof(result));
            HandleGeoLocationeMessage(result);
            break;
        }
        case 8: {
            _NE_RoutePlan_Result_t result;
            std::memcpy(&result, message.aucPayload, sizeof(result));
            HandleRoutePlanMessage(result);
            break;
        }
        case 9:
            HandleManualPlayMessage();
            break;
        default:
            break;
    }
}

// Reports only the main status; the substatus that comes with it is thrown away.
_NE_Guide_Status_Enum CNaviEngineControl::GetGuideStatus() {
    _NE_Guide_Status_Enum status;
    _NE_Guide_SubStatus_Enum sub;
    m_clRouteGuide.GetNaviStatus(status, sub);
    return status;
}

void CNaviEngineControl::SetGuideStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum sub) {
    m_clRouteGuide.SetNaviStatus(status, sub);
}

// Asks geolocation to stop, then checks IsIdle at most polls times, waiting m_unIdlePollMs between
// checks. With the default 100 ms, 30 polls wait about 3 s at most and 10 polls about 1 s. Because
// the waits are on m_evStopWait, Stop cuts them short.
void CNaviEngineControl::StopGeoLocationAndWait(int polls) {
    m_clGeoLocation.StopGeoLocation();
    for (int i = 0; i < polls && m_clGeoLocation.IsIdle() == 0; ++i)
        m_evStopWait.Wait(static_cast<int>(m_unIdlePollMs));
}

// Under the queue lock, removes the location results at the head of the queue whose second payload
// word is 2. It stops at the first message that is anything else, so later messages stay queued.
void CNaviEngineControl::DropDemoLocationResults() {
    CNMutexGuard lock(m_mtxMessageDeque);
    _Navi_Message_t dropped;
    while (!m_dqMessage.IsEmpty() && m_dqMessage.Front().unType == 7) {
        int32_t source = 0;
        std::memcpy(&source, m_dqMessage.Front().aucPayload + 4, sizeof(source));
        if (source != 2) break;
        m_dqMessage.PopFront(dropped);
    }
}

// Only drops the references to the current route held here and in geolocation, map matching and
// guidance; the route plan is left untouched.
void CNaviEngineControl::ClearRoutes() {
    m_pCurRoute = nullptr;
    m_clGeoLocation.SetRouteDemoParam(nullptr, 0);
    m_clMapMatch.SetRoute(nullptr);
    m_clRouteGuide.SetRouteResult(nullptr);
}

// Feeds the current vehicle position back into geolocation as a new fix. This lets a just-started
// or re-routed guidance get a location result at once instead of waiting for the next real fix.
// Nothing happens when geolocation has no fixed position or cannot return one.
void CNaviEngineControl::FeedBackVehiclePos() {
    if (m_clGeoLocation.IsPosFixed() == 0) return;
    _NE_GPS_Pos_t fix;
    if (m_clGeoLocation.GetVehiclePos(fix) != 1) return;
    // A slightly moved copy, so the next location result differs from the
    // last one and is handled.
    fix.stPos.x += 1e-7;
    fix.ucReserved = 1;
    m_clGeoLocation.TriggerGPSPosChange(fix);
}

// The selected mode changes only for a single-mode value, so a combined value such as 3 keeps the
// previous selection. The calc mode itself is always stored and passed to the route plan.
void CNaviEngineControl::HandleSetCalcModeMessage(int modes) {
    if (IsSingleMode(modes)) m_nSelectedMode = modes;
    m_nCalcMode = modes;
    m_pRoutePlan->SetCalcMode(modes);
    GenerateSyncCallOperaResultMessage(NE_SyncCallOpera_Type_SetCalcMode);
}

// When requestFlag is non-zero and the last location result is fixed and differs from the start,
// the start is replaced by that fix. Start and destinations are then announced and the plan is
// asked to calculate with re-route flag 0. The answer comes back later as a type-8 in-message.
void CNaviEngineControl::HandleCalcRouteMessage(unsigned int calcId, unsigned int requestFlag) {
    _NE_RouteNode_t start;
    m_pRoutePlan->GetStart(start);
    const _NE_Pos_t& fix = m_stLastGPSResult.stFix.stPos;
    // The positive checks skip fixes at zero or negative coordinates, so a fix at x = 0 never
    // becomes the start.
    if (requestFlag != 0 && m_stLastGPSResult.bFixed != 0 && fix.x > 1e-8 && fix.y > 1e-8 &&
        (start.stPos.x != fix.x || start.stPos.y != fix.y)) {
        start = CoordinateNode(fix);
        m_pRoutePlan->SetStart(start);
    }
    GenerateStartUpdateMessage(start);
    CVArray<_NE_RouteNode_t> dests;
    m_pRoutePlan->GetDests(dests);
    GenerateDestUpdateMessage(dests);
    if (m_nNetStatus == 1) GenerateNetStatusSpeakMessage(m_nNetStatus);
    m_unRequestTick = V_GetTickCountEx();
    m_pRoutePlan->CalcRoute(calcId, 0);
    GenerateSyncCallOperaResultMessage(NE_SyncCallOpera_Type_CalcRoute);
}

// The erase message goes out first. A running geolocation is stopped, with up to 30 idle polls,
// before the route is removed, so no location result is matched against a route that is being torn
// down.
void CNaviEngineControl::HandleRemoveRouteMessage() {
    GenerateRouteEraseMessage();
    if (m_clGeoLocation.IsIdle() == 0) StopGeoLocationAndWait(30);
    m_nSelectedMode = 0;
    m_pRoutePlan->RemoveRoute();
    ClearRoutes();
    GenerateSyncCallOperaResultMessage(NE_SyncCallOpera_Type_RemoveRoute);
}

// Only a successful selection re-initialises matching and guidance and attaches the chosen route
// to all three components. When the plan gives no route, only a log is written and no result
// message follows.
void CNaviEngineControl::HandleSelectRouteMessage(int mode) {
    if (m_pRoutePlan->SelectRoute(mode) == 1) {
        m_nSelectedMode = mode;
        m_clMapMatch.Init(&m_clConfig.m_clMMConfig);
        m_clRouteGuide.Init(&m_clConfig.m_clRGConfig, m_stConfig.enPixelFormat, m_stConfig.enSoundMode);
        CRoute* route = nullptr;
        m_pRoutePlan->GetRoute(mode, route);
        m_pCurRoute = route;
        if (route == nullptr) {
            LogNoCurRoute(__LINE__);
            return;
        }
        m_clGeoLocation.SetRouteDemoParam(route, m_clConfig.m_clGLConfig.m_nRouteDemoSpeed);
        m_clMapMatch.SetRoute(route);
        m_clRouteGuide.SetRouteResult(route);
    }
    GenerateSyncCallOperaResultMessage(NE_SyncCallOpera_Type_SelectRoute);
}

// Needs a selected mode and a current route, and does nothing while real or demo guidance already
// runs. The over-speed state and the last match are reset even when it returns early. Route-demo
// locate mode makes this a demo guidance and re-initialises geolocation first.
void CNaviEngineControl::HandleStartGuideMessage() {
    if (m_nSelectedMode == 0) return;
    m_unOverSpeedTick = 0;
    m_nOverSpeedLimit = 0;
    Zero(m_stLastMatch);
    if (m_pCurRoute == nullptr) {
        LogNoCurRoute(__LINE__);
        return;
    }
    _NE_Guide_Status_Enum current = GetGuideStatus();
    if (current == NE_Guide_Status_RealGuide || current == NE_Guide_Status_DemoGuide) return;
    int mode = 0;
    m_clGeoLocation.GetLocateMode(mode);
    bool simulated = mode == NE_Locate_Mode_RouteDemo;
    GenerateGuideStartSpeakMessage(simulated ? 1 : 0);
    if (simulated) m_clGeoLocation.Init(this, &m_clConfig.m_clGLConfig, m_stConfig.nGeoLocationOption);
    m_clMapMatch.Init(&m_clConfig.m_clMMConfig);
    m_clRouteGuide.Init(&m_clConfig.m_clRGConfig, m_stConfig.enPixelFormat, m_stConfig.enSoundMode);
    m_clMapMatch.SetRoute(m_pCurRoute);
    m_clRouteGuide.SetRouteResult(m_pCurRoute);
    // The status is set before geolocation starts and before the position is fed back, so that
    // first location result already sees a guiding status and gets map-matched.
    SetGuideStatus(simulated ? NE_Guide_Status_DemoGuide : NE_Guide_Status_RealGuide, NE_Guide_SubStatus_Start);
    GenerateNaviStateChangeMessage();
    m_clGeoLocation.StartGeoLocation();
    FeedBackVehiclePos();
    m_bGuideStarted = 1;
    GenerateSyncCallOperaResultMessage(NE_SyncCallOpera_Type_StartRouteGuide);
}

// Geolocation is stopped and the queued location results with source word 2 are dropped first, so
// none of them is handled after guidance ends.
void CNaviEngineControl::HandleStopGuideMessage() {
    StopGeoLocationAndWait(10);
    DropDemoLocationResults();
    _NE_Guide_Status_Enum status = GetGuideStatus();
    // Demo guidance goes back to GPS locating and shows the vehicle at the route start with an
    // empty match. Real guidance announces the stop and erases the route. In both cases the status
    // ends as no-guide, unless a demo has lost its route.
    if (status == NE_Guide_Status_DemoGuide) {
        if (m_pCurRoute == nullptr) {
            LogNoCurRoute(__LINE__);
            return;
        }
        m_clRouteGuide.SetRouteResult(m_pCurRoute);
        m_clGeoLocation.SetLocateMode(NE_Locate_Mode_GPS);
        _NE_RouteNode_t start;
        m_pRoutePlan->GetStart(start);
        _NE_GPS_Result_t moved = m_stLastGPSResult;
        moved.stFix.stPos = start.stPos;
        _Match_Result_t none;
        Zero(none);
        GenerateVehicleRefreshMessage(status, moved, none);
        GenerateGuideStopSpeakMessage(1);
    } else if (status == NE_Guide_Status_RealGuide) {
        GenerateGuideStopSpeakMessage(0);
        GenerateRouteEraseMessage();
    }
    SetGuideStatus(NE_Guide_Status_NoGuide, NE_Guide_SubStatus_None);
    GenerateNaviStateChangeMessage();
    Zero(m_stLastMatch);
    m_bGuideStarted = 0;
    GenerateSyncCallOperaResultMessage(NE_SyncCallOpera_Type_StopRouteGuide);
}

// Guidance prepares the prompt as events; SendOutMessage turns them into out-messages.
void CNaviEngineControl::HandleManualPlayMessage() {
    m_clRouteGuide.ManualPlaySound();
    SendOutMessage();
}

// ---------------------------------------------------------------------------
// Location results

void CNaviEngineControl::HandleGeoLocationeMessage(const _NE_GPS_Result_t& result) {
    // A result identical to the last one is ignored completely, without even a GPS-change message;
    // FeedBackVehiclePos shifts its copy so it is not caught here.
    if (std::memcmp(&result, &m_stLastGPSResult, sizeof(result)) == 0) return;
    // Source 2 is always handled. Any other result is handled only with change-kind bit 4, a fix
    // and non-zero coordinates: kind 5 with a fix at (116.3, 39.9) qualifies, kind 3 does not. A
    // result that is not handled only updates the GPS record.
    bool process = result.nSource == 2 || ((result.unChangeKind & 4u) != 0 && result.bFixed != 0 &&
                                           result.stFix.stPos.x != 0 && result.stFix.stPos.y != 0);
    if (process) {
        _NE_RouteNode_t start;
        m_pRoutePlan->GetStart(start);
        // While the start node is still all zero, the first positive fix becomes the start and is
        // announced.
        static const _NE_RouteNode_t kNone = {};
        if (std::memcmp(&start, &kNone, sizeof(start)) == 0 && result.stFix.stPos.x > 1e-8 &&
            result.stFix.stPos.y > 1e-8) {
            _NE_RouteNode_t node = CoordinateNode(result.stFix.stPos);
            GenerateStartUpdateMessage(node);
            m_pRoutePlan->SetStart(node);
        }
        _Match_Result_t match;
        Zero(match);
        _NE_Guide_Status_Enum status = GetGuideStatus();
        // Map matching runs only while guiding. Otherwise the match stays zero, so the vehicle
        // record and refresh use the raw fix values.
        if (status > NE_Guide_Status_NoGuide) {
            if (m_bScriptedMatch != 0) {
                match = m_stScriptedMatch;
            } else {
                m_clMapMatch.FetchMatchResult(result, match);
            }
            m_clGeoLocation.SetRouteMatchResult(match);
            _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_DEBUG,
                                  "MatchResult MatchState: %d , LegIdx: %d , StepIdx: %d , ShapeIdx: %d , "
                                  "ShapeStartOffset: %f , OffsetOnShape: %f",
                                  match.nMatchState, match.stMatchPos.stShapeID.nLegIdx,
                                  match.stMatchPos.stShapeID.nStepIdx, match.stMatchPos.stShapeID.nShapeIdx,
                                  match.stMatchPos.dShapeStartOffset, match.stMatchPos.dOffsetOnShape);
            if (match.nMatchState == 1 || match.nMatchState == 2) GenerateYawSpeakMessage();
            // These handlers still see the previous match in m_stLastMatch, which is overwritten
            // only after them; HandleYaw may already send a re-route request.
            HandleMatchResult(match);
            HandleOverSpeed(match);
            HandleYaw(match);
            HandleOnRouteGuide(match);
        }
        // An arrival (arrive state 2) skips the ordinary vehicle refresh; the arrival branch below
        // sends its own refresh for a demo.
        if (match.nArriveState != 2) GenerateVehicleRefreshMessage(status, result, match);
        if (match.nArriveState == 2) {
            // A demo keeps its route for another run and shows the vehicle at the geolocation
            // position, or at the start when there is none. Real guidance removes the route
            // entirely. Both end in no-guide and speak the arrival.
            if (status == NE_Guide_Status_DemoGuide) {
                StopGeoLocationAndWait(10);
                DropDemoLocationResults();
                _NE_GPS_Result_t at = result;
                _NE_GPS_Pos_t vehicle;
                if (m_clGeoLocation.GetVehiclePos(vehicle) == 1) {
                    at.stFix.stPos = vehicle.stPos;
                } else {
                    _NE_RouteNode_t s;
                    m_pRoutePlan->GetStart(s);
                    at.stFix.stPos = s.stPos;
                }
                _Match_Result_t none;
                Zero(none);
                GenerateVehicleRefreshMessage(status, at, none);
                m_clRouteGuide.SetRouteResult(m_pCurRoute);
            } else {
                GenerateRouteEraseMessage();
                m_nSelectedMode = 0;
                m_pRoutePlan->RemoveRoute();
                ClearRoutes();
            }
            SetGuideStatus(NE_Guide_Status_NoGuide, NE_Guide_SubStatus_None);
            GenerateNaviStateChangeMessage();
            if (status == NE_Guide_Status_DemoGuide || status == NE_Guide_Status_RealGuide)
                GenerateDestArriveSpeakMessage(status == NE_Guide_Status_DemoGuide ? 1 : 0);
        }
        m_stLastMatch = match;
        BuildCurVehicleInfo(result, match);
    }
    // The result is stored last, so the duplicate check at the top compares the next result with
    // this one.
    GenerateGPSChangeMessage(result);
    m_stLastGPSResult = result;
}

// Changes the substatus only when the match or arrive state differs from the last match. A new
// arrive state 1 or 2 gives Match1 or Match2, and a return to 0 is logged and left. Otherwise
// match state 1 gives Yaw: last (3,0) and now (1,0) give Yaw.
void CNaviEngineControl::HandleMatchResult(const _Match_Result_t& match) {
    if (std::memcmp(&match, &m_stLastMatch, sizeof(match)) == 0) return;
    if (match.nMatchState == m_stLastMatch.nMatchState && match.nArriveState == m_stLastMatch.nArriveState) return;
    _NE_Guide_Status_Enum status;
    _NE_Guide_SubStatus_Enum sub;
    m_clRouteGuide.GetNaviStatus(status, sub);
    _NE_Guide_SubStatus_Enum next = sub;
    if (match.nArriveState != m_stLastMatch.nArriveState) {
        if (match.nArriveState == 1) {
            next = NE_Guide_SubStatus_Match1;
        } else if (match.nArriveState == 2) {
            next = NE_Guide_SubStatus_Match2;
        } else {
            _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_ERROR, "Guide Status Error!");
            return;
        }
    } else if (match.nMatchState == 1) {
        next = NE_Guide_SubStatus_Yaw;
    }
    if (next != sub) {
        SetGuideStatus(status, next);
        GenerateNaviStateChangeMessage();
    }
}

// Prompts only in real guidance, on route (match state 3) with fix kind 2, and only while
// guide-setting word 3 is zero. The link is found from the matched shape id.
void CNaviEngineControl::HandleOverSpeed(const _Match_Result_t& match) {
    if (m_stGuideSetting.aunWords[3] != 0 || match.nMatchState != 3 || match.stMatchPos.nFixKind != 2 ||
        GetGuideStatus() != NE_Guide_Status_RealGuide)
        return;
    if (m_pCurRoute == nullptr) {
        LogNoCurRoute(__LINE__);
        return;
    }
    const _Route_ShapeID_t& sid = match.stMatchPos.stShapeID;
    _Route_LinkID_t lid = {sid.nLegIdx, sid.nStepIdx, sid.nLinkIdx, sid.bIsLast};
    CRPLink* link = nullptr;
    if (m_pCurRoute->GetLinkByID(lid, &link) != 1 || link == nullptr) return;
    // Scales the matched speed by 3.6 and truncates it: 25 becomes 90. The excess is an integer
    // percentage of the limit: speed 90 at limit 80 gives 1000 / 80 = 12.
    unsigned int speed = static_cast<unsigned int>(match.stMatchPos.fMatchSpeed * 36.0f / 10.0f);
    int limit = link->GetSpeedLimit();
    unsigned int excess = 0;
    if (limit > 0 && speed > static_cast<unsigned int>(limit))
        excess = (speed - static_cast<unsigned int>(limit)) * 100u / static_cast<unsigned int>(limit);
    unsigned int now = V_GetTickCountEx();
    // A repeat for the same limit is never made in a tunnel, and never for an excess of 5 or less.
    // Otherwise it waits for the interval of its case: at an excess of 12 the fourth entry, 59999,
    // so the prompt repeats after about a minute. The unsigned difference stays right across a
    // tick wrap.
    if (m_unOverSpeedTick != 0 && m_nOverSpeedLimit == limit) {
        if (link->IsTunnel()) return;
        unsigned int interval;
        if (link->IsJCT())
            interval = m_aunOverSpeedIntervalMs[0];
        else if (excess > 50)
            interval = m_aunOverSpeedIntervalMs[1];
        else if (excess > 30)
            interval = m_aunOverSpeedIntervalMs[2];
        else if (excess > 5)
            interval = m_aunOverSpeedIntervalMs[3];
        else
            return;
        if (now - m_unOverSpeedTick <= interval) return;
    }
    // Any prompt needs a positive limit and an excess above 10 %: speed 88 at limit 80 gives
    // exactly 10 and stays silent.
    if (limit <= 0 || excess <= 10) return;
    m_unOverSpeedTick = now;
    m_nOverSpeedLimit = limit;
    CVString codes;
    CRGVCContainer::ConnectVoiceCode(codes, RG_VoiceCode_OverSpeed);
    CRGVCContainer::ConnectVoiceCode(codes, RG_VoiceCode_Comma);
    CRGVCContainer::ConnectVoiceCode(codes, RG_VoiceCode_SpeedLimit);
    // The limit is spoken through the distance phrase builder, multiplied by 1000.
    CRGVCContainer::ConnectRGSpeakDist(codes, static_cast<unsigned int>(limit) * 1000u);
    CRGVCContainer::ConnectVoiceCode(codes, RG_VoiceCode_FullStop);
    GenerateSpeakTextMessage(codes, NE_Voice_Level_16, 0);
}

// Acts only on match state 1. It records the time since the last nearby cross and the distance
// from that cross to the fix, then resets to no-guide, replacing the Yaw substatus set by
// HandleMatchResult, and requests a re-route.
void CNaviEngineControl::HandleYaw(const _Match_Result_t& match) {
    if (match.nMatchState != 1) return;
    if (m_pCurRoute != nullptr) {
        _NE_Pos_t cross = {0, 0};
        unsigned int tick = 0;
        m_pCurRoute->GetLastNearCrossPosAndTime(match.stMatchPos.unAddDist, cross, tick);
        unsigned int now = V_GetTickCountEx();
        if (tick != 0 && tick <= now) {
            m_nYawJudgeTime = static_cast<int>(now - tick);
            _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_DEBUG, "CNaviEngineControl::HandleYaw YawJudgeTime : %d\n",
                                  m_nYawJudgeTime);
        }
        m_unYawDist = static_cast<unsigned int>(CGeoMath::Geo_SphereDistance(cross, match.stMatchPos.stFixPos));
    }
    SetGuideStatus(NE_Guide_Status_NoGuide, NE_Guide_SubStatus_None);
    GenerateNaviStateChangeMessage();
    ReRoute(match);
}

// The fix becomes the new start and destinations with unSkip set are dropped, so the new route
// leads only to the ones still to be reached.
void CNaviEngineControl::ReRoute(const _Match_Result_t& match) {
    const _Match_Pos_t& pos = match.stMatchPos;
    m_pRoutePlan->SetStart(CoordinateNode(pos.stFixPos));
    CVArray<_NE_RouteNode_t> dests;
    m_pRoutePlan->GetDests(dests);
    CVArray<_NE_RouteNode_t> kept;
    for (int i = 0; i < dests.GetSize(); ++i)
        if (dests[i].unSkip == 0) kept.Add(dests[i]);
    m_pRoutePlan->SetDests(kept);

    _ReRoute_AssistantInfo_t info;
    Zero(info);
    info.stCurPos = pos.stFixPos;
    info.nSpeed = static_cast<int32_t>(pos.fFixSpeed);
    info.nDirection = static_cast<int32_t>(pos.fFixAngle);
    // Look back along the route from the matched link.
    double lookBack = 0;
    // Walks back from the matched link while the distance gathered is below the configured fetch
    // distance. It stays in the first step unless a link is a cross link. The last two shape
    // points of the earliest link reached give the yaw positions.
    if (m_pCurRoute != nullptr && match.nMatchState == 1 && match.nArriveState == 0) {
        _Route_LinkID_t id = {pos.stShapeID.nLegIdx, pos.stShapeID.nStepIdx, pos.stShapeID.nLinkIdx, 0};
        CRPLink* link = nullptr;
        if (m_pCurRoute->GetLinkByID(id, &link) == 1 && link != nullptr) {
            lookBack = pos.dShapeStartOffset + pos.dOffsetOnShape;
            CRPLink* last = link;
            int firstStep = id.nStepIdx;
            while (lookBack < m_clConfig.m_clMMConfig.m_nFetchReRouteLinkDist) {
                _Route_LinkID_t prev = id;
                if (m_pCurRoute->RouteLinkIDSub1(prev) != 1 || !m_pCurRoute->RouteLinkIDIsValid(prev)) break;
                CRPLink* p = nullptr;
                if (m_pCurRoute->GetLinkByID(prev, &p) != 1 || p == nullptr) break;
                if (prev.nStepIdx != firstStep && !p->IsCrossLink()) break;
                id = prev;
                last = p;
                lookBack += p->GetLength();
            }
            int n = last->GetShapePointCnt();
            if (n >= 2) {
                info.stYawPos1 = last->GetShapePointTable()[n - 2];
                info.stYawPos2 = last->GetShapePointTable()[n - 1];
            }
        }
    }
    if (lookBack >= 0) {
        unsigned int now = V_GetTickCountEx();
        // Adds the distance covered since the yaw tick: fix speed 10 over 2000 ms adds 10 / 1000 ×
        // 2000 = 20. A yaw tick later than now counts as zero.
        unsigned int since = match.unYawTickCount <= now ? now - match.unYawTickCount : 0;
        lookBack += pos.fFixSpeed / 1000.0 * since;
    }
    info.dYawDist = lookBack;
    m_pRoutePlan->SetReRouteAssistantInfo(info);
    if (m_nNetStatus == 1) GenerateNetStatusSpeakMessage(m_nNetStatus);
    m_unRequestTick = V_GetTickCountEx();
    m_unLastReRouteTick = m_unRequestTick;
    // Re-route flag 1 marks the result as a re-route; the counter is set back to -1 on success and
    // on a final failure.
    m_pRoutePlan->CalcRoute(NextCalcId(), 1);
    ++m_nReRouteCnt;
}

// Only an on-route match that guidance accepts produces guidance out-messages.
void CNaviEngineControl::HandleOnRouteGuide(const _Match_Result_t& match) {
    if (match.nMatchState != 3 || m_pCurRoute == nullptr) return;
    if (m_clRouteGuide.SetMapMatchResult(&match) != 1) return;
    SendOutMessage();
}

// Under the vehicle lock. On route it takes the projected position and copies at most 31
// characters of the road name into a zeroed buffer; off route the previous road name stays. The
// GPS fields always take the raw fix.
void CNaviEngineControl::BuildCurVehicleInfo(const _NE_GPS_Result_t& result, const _Match_Result_t& match) {
    CNMutexGuard lock(m_mtxVehicle);
    const _Match_Pos_t& pos = match.stMatchPos;
    if (m_nSelectedMode != 0 && match.nMatchState == 3) {
        m_stVehicle.nOnRoute = 1;
        m_stVehicle.unAddDist = pos.unAddDist;
        m_stVehicle.fVehicleDirection = pos.fMatchAngle;
        m_stVehicle.fVehicleSpeed = pos.fMatchSpeed;
        m_stVehicle.stVehiclePos = pos.stProjPos;
        std::memset(m_stVehicle.szCurRoadName, 0, sizeof(m_stVehicle.szCurRoadName));
        for (int i = 0; i < 31 && pos.szRoadName[i] != 0; ++i) m_stVehicle.szCurRoadName[i] = pos.szRoadName[i];
    } else {
        m_stVehicle.nOnRoute = 0;
        m_stVehicle.unAddDist = 0;
        m_stVehicle.fVehicleDirection = pos.fFixAngle;
        m_stVehicle.fVehicleSpeed = pos.fFixSpeed;
        m_stVehicle.stVehiclePos = pos.stFixPos;
    }
    m_stVehicle.fGpsDirection = result.stFix.fAngle;
    m_stVehicle.fGpsSpeed = result.stFix.fSpeed;
    m_stVehicle.stGpsPos = result.stFix.stPos;
}

// ---------------------------------------------------------------------------
// Route-plan results

void CNaviEngineControl::HandleRoutePlanMessage(const _NE_RoutePlan_Result_t& in) {
    _NE_RoutePlan_Result_t result = in;
    // Only a candidate answer hands its list on; any other frees it here.
    if (result.enResult != NE_RoutePlan_Result_Candidates && result.pCandidates != nullptr) {
        CRoutePlan::ReleaseCandidates(result.pCandidates, result.nCandidateCnt);
        result.pCandidates = nullptr;
        result.nCandidateCnt = 0;
    }
    bool refresh = result.nRefresh != 0;
    int calcMode = 0;
    m_pRoutePlan->GetCalcMode(calcMode);
    switch (result.enResult) {
        case NE_RoutePlan_Result_Success: {
            // Success is spoken for a re-route or a single-mode calculation, and the re-route
            // retry state is reset.
            if (result.bReRoute != 0 || IsSingleMode(calcMode)) GenerateRoutePlanResultSpeakMessage(result);
            m_nReRouteCnt = -1;
            m_unReRouteRetryStart = 0;
            CRoute* route = nullptr;
            m_pRoutePlan->GetRoute(result.enPlanMode, route);
            if (route == nullptr) {
                LogNoRoute(__LINE__);
                return;
            }
            // The summary is rebuilt under the route-info lock, since the bridge reads these slots
            // from other threads.
            int slot = LowestModeSlot(result.enPlanMode);
            if (slot >= 0) {
                CNMutexGuard lock(m_mtxRouteInfo);
                BuildRouteInfo(this, route, m_astRouteInfo[slot]);
            }
            GenerateRouteRefreshMessage(route);
            // For a first calculation, start and destinations are announced again only when the
            // route's own node is of type 2.
            if (result.bReRoute == 0) {
                if (route->GetStartNode().unType == 2) {
                    _NE_RouteNode_t start;
                    m_pRoutePlan->GetStart(start);
                    GenerateStartUpdateMessage(start);
                }
                CVArray<_NE_RouteNode_t> dests;
                m_pRoutePlan->GetDests(dests);
                bool named = false;
                for (int i = 0; i < route->GetLegSize(); ++i) named |= (*route)[i]->GetDestNode().unType == 2;
                if (named) GenerateDestUpdateMessage(dests);
            }
            GenerateRoadConditionRefreshMessage(route, NE_RoutePlan_Result_Success);
            // A re-routed route replaces the current one in all components, guidance resumes as
            // real with the ReRouted substatus, and the position is fed back at once.
            if (result.bReRoute != 0) {
                m_pCurRoute = route;
                m_clMapMatch.Init(&m_clConfig.m_clMMConfig);
                m_clRouteGuide.Init(&m_clConfig.m_clRGConfig, m_stConfig.enPixelFormat, m_stConfig.enSoundMode);
                m_clGeoLocation.SetRouteDemoParam(route, m_clConfig.m_clGLConfig.m_nRouteDemoSpeed);
                m_clMapMatch.SetRoute(route);
                m_clRouteGuide.SetRouteResult(route);
                SetGuideStatus(NE_Guide_Status_RealGuide, NE_Guide_SubStatus_ReRouted);
                GenerateNaviStateChangeMessage();
                FeedBackVehiclePos();
            }
            GenerateRouteResultMessage(result);
            return;
        }
        case NE_RoutePlan_Result_Candidates:
            GenerateRouteResultMessage(result);
            return;
        case NE_RoutePlan_Result_RoadCondition: {
            CRoute* route = nullptr;
            m_pRoutePlan->GetRoute(result.enPlanMode, route);
            if (route == nullptr) {
                LogNoRoute(__LINE__);
                return;
            }
            GenerateRoadConditionRefreshMessage(route, NE_RoutePlan_Result_RoadCondition);
            return;
        }
        case NE_RoutePlan_Result_Cancelled:
            // A cancelled calculation erases the shown route unless it was only a refresh.
            if (!refresh) GenerateRouteEraseMessage();
            return;
        default:
            break;
    }
    // A failed re-route of the three retried kinds is requested again while guidance runs, the
    // result is no refresh, and the window opened by the first failure, 30 minutes by default, is
    // still open.
    if (result.bReRoute != 0 && IsRetriedReRouteFailure(result.enResult)) {
        unsigned int now = V_GetTickCountEx();
        if (m_unReRouteRetryStart == 0) m_unReRouteRetryStart = now;
        if (now - m_unReRouteRetryStart < m_unReRouteWindowMs && m_bGuideStarted != 0 && !refresh) {
            // A failure that comes back at once must not turn into a burst of
            // requests: keep the spacing from the previous request.
            unsigned int since = now - m_unLastReRouteTick;
            // With the previous request at tick 1000 and the failure at 1300, it waits 700 ms.
            // Stop ends the wait, and then no new request is made.
            if (since < m_unReRouteSpacingMs) m_evStopWait.Wait(static_cast<int>(m_unReRouteSpacingMs - since));
            if (m_bStop.load() != 0) return;
            ReRoute(m_stLastMatch);
            return;
        }
    }
    // A failed refresh stays silent; anything else reports the result, erases the route and resets
    // the retry state.
    if (refresh) return;
    GenerateRouteResultMessage(result);
    GenerateRouteEraseMessage();
    m_nReRouteCnt = -1;
    m_unReRouteRetryStart = 0;
    // A failed first calculation over several modes only drops the route references, without
    // speech or a status change.
    if (result.bReRoute == 0 && !IsSingleMode(calcMode)) {
        ClearRoutes();
        return;
    }
    // Any other failure is spoken, guidance falls back to no-guide and the components lose their
    // route.
    GenerateRoutePlanResultSpeakMessage(result);
    SetGuideStatus(NE_Guide_Status_NoGuide, NE_Guide_SubStatus_None);
    GenerateNaviStateChangeMessage();
    m_clGeoLocation.SetRouteDemoParam(nullptr, 0);
    m_clMapMatch.SetRoute(nullptr);
    m_clRouteGuide.SetRouteResult(nullptr);
}

}  // namespace navi
