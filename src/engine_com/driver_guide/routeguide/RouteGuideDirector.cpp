/*
 * Turns map-match results into guidance events. SetRouteResult builds two guide point buffers over
 * the route: maneuvers and everything else, each with its own position check. SetNaviStatus
 * restarts the writer control on those buffers when real or demo guidance enters sub-status 1 or
 * 3. Each match result or status refresh runs UpdateJP, which moves both buffers to the vehicle's
 * distance, collects the writers' active actions and queues one event per accepted action in
 * m_clEvents. m_anLastDist keeps the last rounded distance sent per event slot, so an event whose
 * rounded distance has not changed is dropped; -1 means nothing has been sent yet.
 */
#include "driver_guide/routeguide/RouteGuideDirector.h"

#include <cstring>
#include <new>

#include "driver_guide/routeguide/RGAction.h"
#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGGuidePoints.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "util/NaviLog.h"

namespace navi {

namespace {

// The director's two buffers: maneuvers, then everything else.
_RG_GP_Config_t MainBufferConfig() {
    // The last field is the position check that decides which guides this buffer takes:
    // GP_IsCorrectPos here, OtherGP_IsCorrectPos for the second buffer.
    return _RG_GP_Config_t{20, {21, 511, 0, 255, 0, 0, 0}, 0, 0, CRouteGuideDirector::GP_IsCorrectPos};
}
_RG_GP_Config_t SecondBufferConfig() {
    return _RG_GP_Config_t{5, {239, 96, 61, 128, 28, 127, 4}, 1, 1, CRouteGuideDirector::OtherGP_IsCorrectPos};
}

// Resolves a guide ID through its leg, step and guide index. Answers null for a null route, an ID
// the route rejects, or any level that is missing.
const CGuideInfo* FindGuide(const CRoute* route, const _Route_GuideID_t& id) {
    if (route == nullptr || !route->RouteGuideIDIsValid(id)) return nullptr;
    const CRouteLeg* leg = (*route)[id.nLegIdx];
    if (leg == nullptr) return nullptr;
    const CRouteStep* step = (*leg)[static_cast<unsigned>(id.nStepIdx)];
    if (step == nullptr) return nullptr;
    return step->GetGuideInfoByIdx(static_cast<unsigned>(id.nGuideIdx));
}

// A 32-unit name field, which may fill all 32 units, as text.
_tamsu_vi::CVString FieldText(const uint16_t (&field)[32]) {
    // A field filled to all 32 units has no terminator of its own; the 33rd unit supplies one
    // before the text is built.
    unsigned short units[33];
    std::memcpy(units, field, sizeof field);
    units[32] = 0;
    return _tamsu_vi::CVString(units);
}

// Event kinds of a shown sign (update and hide follow), by sign kind.
int SignShowKind(const CRGSignAction& sign) {
    // BuildSignEvent adds state - 1 to this value, so each sign kind owns three consecutive event
    // kinds. A camera uses 41 for a nonzero type and 44 otherwise. Any kind not listed answers 0,
    // which BuildSignEvent drops.
    switch (sign.GetSignKind()) {
        case RG_SignAction_Kind_CurRoadName:
            return 2;
        case RG_SignAction_Kind_SimpleMap:
            return 5;
        case RG_SignAction_Kind_VehicleLane:
            return 11;
        case RG_SignAction_Kind_Joint:
            return 20;
        case RG_SignAction_Kind_Tunnel:
            return 23;
        case RG_SignAction_Kind_Bridge:
            return 26;
        case RG_SignAction_Kind_Railway:
            return 29;
        case RG_SignAction_Kind_BlindBend:
            return 32;
        case RG_SignAction_Kind_BlindSlope:
            return 35;
        case RG_SignAction_Kind_Rockfall:
            return 38;
        case RG_SignAction_Kind_Accident:
            return 47;
        case RG_SignAction_Kind_Camera:
            return sign.GetCameraType() != 0 ? 41 : 44;
        case RG_SignAction_Kind_RemainInfo:
            return 50;
        default:
            return 0;
    }
}

}  // namespace

CRouteGuideDirector::CRouteGuideDirector()
    : m_pConfig(nullptr),
      m_enPixelFormat(NE_Pixel_Format_Invalid),
      m_enSoundMode(NE_SoundMode_Invalid),
      m_pMainGPs(nullptr),
      m_pSecondGPs(nullptr),
      m_stPrevJourneyProgress(),
      m_stJourneyProgress(),
      m_pRoute(nullptr),
      m_stMatchResult() {
    // With -1 in every slot, the first distance of each slot always passes PassDistFilter.
    for (int32_t& d : m_anLastDist) d = -1;
    m_stJourneyProgress.enGuideStatus = NE_Guide_Status_NoGuide;
}

CRouteGuideDirector::~CRouteGuideDirector() {
    // The writers are uninitialised before the buffers they read are deleted.
    m_clWriterControl.Uninit();
    DeleteBuffers();
}

void CRouteGuideDirector::DeleteBuffers() {
    NDelete(m_pMainGPs);
    NDelete(m_pSecondGPs);
    // The pointers are cleared so that the null checks in UpdateJP and the writer restart see that
    // the buffers are gone.
    m_pMainGPs = nullptr;
    m_pSecondGPs = nullptr;
}

int CRouteGuideDirector::Init(const CRGConfig* config, _NE_Pixel_Format_Enum pixelFormat,
                              _NE_SoundMode_Enum soundMode) {
    m_pConfig = config;
    m_enPixelFormat = pixelFormat;
    m_enSoundMode = soundMode;
    // The guide status belongs to the engine control, which initialises
    // guidance again on every route selection and expects its status kept.
    const _NE_Guide_Status_Enum status = m_stJourneyProgress.enGuideStatus;
    const _NE_Guide_SubStatus_Enum subStatus = m_stJourneyProgress.enGuideSubStatus;
    std::memset(&m_stPrevJourneyProgress, 0, sizeof m_stPrevJourneyProgress);
    std::memset(&m_stJourneyProgress, 0, sizeof m_stJourneyProgress);
    m_stJourneyProgress.enGuideStatus = status;
    m_stJourneyProgress.enGuideSubStatus = subStatus;
    // The match result, the distance filter and the queued events are all cleared. The answer is
    // the writer control's SetConfig result, which CRouteGuide passes on unfolded.
    std::memset(&m_stMatchResult, 0, sizeof m_stMatchResult);
    for (int32_t& d : m_anLastDist) d = -1;
    m_clEvents.Clear();
    return m_clWriterControl.SetConfig(config);
}

int CRouteGuideDirector::SetRouteResult(CRoute* route) {
    m_pRoute = route;
    // The writers hold the buffers about to go: they wait for the next
    // start of guidance on the new ones.
    m_clWriterControl.Uninit();
    DeleteBuffers();
    if (route == nullptr) return 1;
    // Both buffers are allocated before either is built. If one allocation fails, the other
    // pointer stays set and the call answers 3.
    m_pMainGPs = NNew<CRGGuidePoints>(1, __FILE__, __LINE__);
    m_pSecondGPs = NNew<CRGGuidePoints>(1, __FILE__, __LINE__);
    bool ok = m_pMainGPs != nullptr && m_pSecondGPs != nullptr;
    if (ok) {
        _RG_GP_Config_t main = MainBufferConfig();
        _RG_GP_Config_t second = SecondBufferConfig();
        ok = m_pMainGPs->Build(&main, route, RG_GP_RemoveMode_Slide, 0) != 3;
        // Only a Build answer of 3 counts as failure. The second Build runs even when the first
        // failed, because ok is tested after the call.
        ok = m_pSecondGPs->Build(&second, route, RG_GP_RemoveMode_Slide, 0) != 3 && ok;
    }
    if (!ok) {
        CVLog::Log(5, "RG --- No Enough Memory!");
        return 3;
    }
    return 1;
}

int CRouteGuideDirector::GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus) const {
    status = m_stJourneyProgress.enGuideStatus;
    subStatus = m_stJourneyProgress.enGuideSubStatus;
    return 1;
}

int CRouteGuideDirector::SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum subStatus) {
    // The outgoing status is copied into the previous progress first, so the comparison below sees
    // the old and new pairs.
    m_stPrevJourneyProgress.enGuideStatus = m_stJourneyProgress.enGuideStatus;
    m_stPrevJourneyProgress.enGuideSubStatus = m_stJourneyProgress.enGuideSubStatus;
    m_stJourneyProgress.enGuideStatus = status;
    m_stJourneyProgress.enGuideSubStatus = subStatus;
    // Sub-status 2 only records the status: there is no writer restart and no refresh.
    if (subStatus == 2) return 1;
    if (status != NE_Guide_Status_RealGuide && status != NE_Guide_Status_DemoGuide) return 1;
    const _NE_Guide_Status_Enum oldStatus = m_stPrevJourneyProgress.enGuideStatus;
    const _NE_Guide_SubStatus_Enum oldSub = m_stPrevJourneyProgress.enGuideSubStatus;
    // An unchanged status pair only refreshes the progress.
    if (oldStatus == status && oldSub == subStatus) {
        UpdateJP();
        return 1;
    }
    CVLog::Log(3, "RG --- GuideStatus Change( %d,%d -> %d,%d ).", static_cast<int>(oldStatus), static_cast<int>(oldSub),
               static_cast<int>(status), static_cast<int>(subStatus));
    // Sub-status 1 or 3 clears the distance filter and restarts the writers on the current
    // buffers. The start flag is 1 only for sub-status 1, and the status flag is 1 for demo
    // guidance.
    if (subStatus == 1 || subStatus == 3) {
        for (int32_t& d : m_anLastDist) d = -1;
        m_clWriterControl.Init(m_pRoute, m_pMainGPs, m_pSecondGPs, subStatus == 1 ? 1 : 0,
                               status == NE_Guide_Status_DemoGuide ? 1 : 0);
    }
    UpdateJP();
    return 1;
}

int CRouteGuideDirector::SetMapMatchResult(const _Match_Result_t* match) {
    if (match == nullptr) {
        CVLog::Log(2, "RG --- Invalid Param!");
        return 4;
    }
    m_stMatchResult = *match;
    // Progress counts as valid only for match state 3. Without a route the position fields keep
    // their old values, but UpdateJP still runs with the new validity.
    m_stJourneyProgress.bValid = match->nMatchState == 3 ? 1 : 0;
    if (m_stJourneyProgress.bValid != 0 && m_pRoute != nullptr) {
        const _Route_ShapeID_t& id = match->stMatchPos.stShapeID;
        // The shape ID is copied only when its bytes differ from the stored one.
        if (std::memcmp(&id, &m_stJourneyProgress.stMatchShapeID, sizeof id) != 0)
            m_stJourneyProgress.stMatchShapeID = id;
        m_stJourneyProgress.nVehicleAddDist = RouteMetres(static_cast<double>(match->stMatchPos.unAddDist));
        m_stJourneyProgress.fVehicleSpeed = match->stMatchPos.fMatchSpeed;
    }
    UpdateJP();
    return 1;
}

int CRouteGuideDirector::UpdateJP() {
    // Nothing is refreshed while progress is invalid or the sub-status is 5.
    if (m_stJourneyProgress.bValid == 0 || m_stJourneyProgress.enGuideSubStatus == 5) return 1;
    if (m_pMainGPs != nullptr) m_pMainGPs->SetVehicleAddDist(m_stJourneyProgress.nVehicleAddDist);
    if (m_pSecondGPs != nullptr) m_pSecondGPs->SetVehicleAddDist(m_stJourneyProgress.nVehicleAddDist);
    _tamsu_vi::CVArray<CRGAction*, CRGAction*> actions;
    int ret = m_clWriterControl.GetActiveAction(&m_stJourneyProgress, actions);
    if (ret != 1) {
        CVLog::Log(5, "RG --- Fail!");
        return ret;
    }
    for (int i = 0; i < actions.GetSize(); ++i) {
        // An allocation failure ends the loop with 3; events already pushed stay queued and the
        // remaining actions are not converted.
        CRGEvent* event = new (std::nothrow) CRGEvent;
        if (event == nullptr || event->GetImp() == nullptr) {
            delete event;
            CVLog::Log(5, "RG --- No Enough Memory!");
            return 3;
        }
        // Actions that BuildEvent rejects (an unknown kind, or an unchanged rounded distance) are
        // skipped rather than treated as errors.
        if (!BuildEvent(actions[i], *event->GetImp())) {
            delete event;
            continue;
        }
        if (!m_clEvents.PushEvent(event)) {
            CVLog::Log(5, "RG --- No Enough Memory!");
            return 3;
        }
    }
    return 1;
}

int CRouteGuideDirector::ManualPlaySound() {
    // Answers 1 with no event when progress is invalid or the writer control offers no speak
    // action. Speak kind 16 is fixed here rather than taken from a voice level, and the event is
    // queued even when no voice text comes back.
    if (m_stJourneyProgress.bValid == 0) return 1;
    CRGSpeakAction* action = nullptr;
    if (m_clWriterControl.GetSpeakActionForManual(&m_stJourneyProgress, &action) != 1 || action == nullptr) return 1;
    CRGEvent* event = new (std::nothrow) CRGEvent;
    if (event == nullptr || event->GetImp() == nullptr) {
        delete event;
        CVLog::Log(5, "RG --- No Enough Memory!");
        return 3;
    }
    CRGEventImp& imp = *event->GetImp();
    imp.m_enKind = RG_Event_Kind_Speak;
    imp.m_clSpeak.m_nSpeakKind = 16;
    imp.m_clSpeak.m_nSoundMode = m_enSoundMode;
    unsigned char* text = nullptr;
    unsigned int bytes = 0;
    if (action->GetManualVoiceBuffer(&m_stJourneyProgress, m_enSoundMode, &text, &bytes) == 1 && bytes != 0) {
        imp.m_clSpeak.m_pBuffer = text;
        imp.m_clSpeak.m_unLength = bytes;
    }
    if (!m_clEvents.PushEvent(event)) {
        CVLog::Log(5, "RG --- No Enough Memory!");
        return 3;
    }
    return 1;
}

// Hands out the director's own queue, not a copy; the caller reads the events in place.
int CRouteGuideDirector::PopupCurEvents(CRGEvents** events) {
    if (events == nullptr) return 4;
    *events = &m_clEvents;
    return 1;
}

int CRouteGuideDirector::ChangeGuideSetting(const _NE_Guide_Setting_t& setting) {
    return m_clWriterControl.ChangeGuideSetting(setting);
}

// Half the crossing width (unsigned division) is taken off the distance, then the result is
// clamped at 0 and rounded by AdjustDist. The subtraction is done in 64 bits to avoid overflow.
// For example, dist 130 with width 40 gives 110, which rounds to 100. If the slot already holds
// 100 the event is dropped; otherwise 100 is stored.
bool CRouteGuideDirector::PassDistFilter(int slot, int dist, unsigned int crossWidth, int& rounded) {
    int64_t d = static_cast<int64_t>(dist) - static_cast<int64_t>(crossWidth / 2);
    if (d < 0) d = 0;
    rounded = AdjustDist(static_cast<int>(d));
    if (m_anLastDist[slot] != -1 && m_anLastDist[slot] == rounded) return false;
    m_anLastDist[slot] = rounded;
    return true;
}

bool CRouteGuideDirector::BuildEvent(CRGAction* action, CRGEventImp& event) {
    // Any action kind other than speak, view or sign gives no event.
    switch (action->GetActionKind()) {
        case RG_Action_Kind_Speak:
            return BuildVoiceEvent(*static_cast<CRGSpeakAction*>(action), event);
        case RG_Action_Kind_View:
            return BuildViewEvent(*static_cast<CRGViewAction*>(action), event);
        case RG_Action_Kind_Sign:
            return BuildSignEvent(*static_cast<CRGSignAction*>(action), event);
        default:
            return false;
    }
}

// Always answers true, so a voice event is queued even when GetVoiceBuffer yields no text.
bool CRouteGuideDirector::BuildVoiceEvent(CRGSpeakAction& action, CRGEventImp& event) {
    event.m_enKind = RG_Event_Kind_Speak;
    event.m_clSpeak.m_nSoundMode = m_enSoundMode;
    _NE_Voice_Level_Enum level = NE_Voice_Level_Invalid;
    unsigned char* text = nullptr;
    unsigned int bytes = 0;
    if (action.GetVoiceBuffer(m_enSoundMode, &level, &text, &bytes) == 1 && bytes != 0) {
        event.m_clSpeak.m_pBuffer = text;
        event.m_clSpeak.m_unLength = bytes;
    }
    // The prompt's priority travels as the speak kind; the engine control
    // hands it to the voice queue as the level.
    if (level != NE_Voice_Level_Invalid) event.m_clSpeak.m_nSpeakKind = level;
    return true;
}

// Only grid-map and board views give events. With Start as 1, the states Start, Run and End map to
// show, show + 1 and show + 2. A hide event carries no payload and skips the distance filter.
bool CRouteGuideDirector::BuildViewEvent(CRGViewAction& action, CRGEventImp& event) {
    int show;
    if (action.GetViewKind() == RG_ViewAction_Kind_GridMap) {
        show = RG_Event_Kind_ExpandMapShow;
    } else if (action.GetViewKind() == RG_ViewAction_Kind_DirectBoard) {
        show = RG_Event_Kind_DirectBoardShow;
    } else {
        return false;
    }
    const _RG_Action_State_Enum state = action.GetActionState();
    if (state < RG_Action_State_Start || state > RG_Action_State_End) return false;
    event.m_enKind = show + state - 1;
    if (state == RG_Action_State_End) return true;
    _RG_GridMap_Info_t info;
    action.GetGridMapInfo(info);
    int rounded = 0;
    if (!PassDistFilter(DistGridMap, info.nRemainDist, action.GetCrossWidth(), rounded)) return false;
    event.m_nMapKind = 1;
    event.m_strPicture[0] = FieldText(info.szBackground);
    event.m_strPicture[1] = FieldText(info.szArrow);
    // Values: 0 holds the display distance, 1 the rounded remaining distance after the
    // crossing-width adjustment, and 2 the raw remaining distance.
    event.m_anValue[0] = info.nDisplayDist;
    event.m_anValue[1] = rounded;
    event.m_anValue[2] = info.nRemainDist;
    event.m_strOtherInfo = FieldText(info.szOutRoadName);
    return true;
}

// A sign kind without a show kind is dropped, and so is any state outside Start to End. gpAhead is
// the guide point's distance minus the action's own distance.
bool CRouteGuideDirector::BuildSignEvent(CRGSignAction& sign, CRGEventImp& event) {
    const int show = SignShowKind(sign);
    const _RG_Action_State_Enum state = sign.GetActionState();
    if (show == 0 || state < RG_Action_State_Start || state > RG_Action_State_End) return false;
    event.m_enKind = show + state - 1;
    if (state == RG_Action_State_End) return true;
    const int gpAhead = sign.GetGPAddDist() - sign.GetAddDist();
    int rounded = 0;
    switch (sign.GetSignKind()) {
        // A road name carries no distance, so it bypasses the filter.
        case RG_SignAction_Kind_CurRoadName:
            event.m_strCurRoadName = sign.GetCurRoadName();
            return true;
        case RG_SignAction_Kind_SimpleMap: {
            if (!PassDistFilter(DistSimpleMap, sign.GetDistToNextGP(), sign.GetCrossWidth(), rounded)) return false;
            event.m_anValue[0] = gpAhead;
            event.m_anValue[1] = rounded;
            event.m_strOtherInfo = sign.GetOutLinkName();
            const _tamsu_vi::CVString* icon =
                m_pConfig != nullptr ? m_pConfig->GetTurnIconName(sign.GetTurnKind()) : nullptr;
            if (icon != nullptr) event.m_strPicture[0] = *icon;
            event.m_stCrossShape = sign.GetCrossShape();
            return true;
        }
        case RG_SignAction_Kind_VehicleLane:
            if (!PassDistFilter(DistLane, sign.GetLaneInfo().nRemainDist, sign.GetCrossWidth(), rounded)) return false;
            event.m_stLane = sign.GetLaneInfo();
            // The lane event carries the rounded distance in place of the raw one.
            event.m_stLane.nRemainDist = rounded;
            return true;
        case RG_SignAction_Kind_RemainInfo: {
            // The remaining distance is rounded without any crossing width, and it uses its own
            // slot, so it never blocks the other signs.
            rounded = AdjustDist(sign.GetRemainInfo().nRemainDist);
            if (m_anLastDist[DistRemain] != -1 && m_anLastDist[DistRemain] == rounded) return false;
            m_anLastDist[DistRemain] = rounded;
            event.m_anValue[1] = rounded;
            event.m_anValue[2] = sign.GetRemainInfo().nRemainTime;
            return true;
        }
        default:
            break;
    }
    // Joint, hazards and cameras: an icon and the distances to it.
    event.m_anValue[0] = gpAhead;
    event.m_anValue[1] = sign.GetDistToNextGP();
    const _tamsu_vi::CVString* icon = nullptr;
    if (m_pConfig != nullptr) {
        if (sign.GetSignKind() == RG_SignAction_Kind_Joint) {
            icon = m_pConfig->GetJointIconName(sign.GetJointType());
            event.m_enJointType = sign.GetJointType();
        } else if (sign.GetSignKind() == RG_SignAction_Kind_Camera) {
            icon =
                &m_pConfig
                     ->m_astrText[sign.GetCameraType() != 0 ? CRGConfig::TextLimitCamera : CRGConfig::TextOtherCamera];
        } else {
            // Every remaining kind indexes the text table by its offset from Tunnel, so these sign
            // kinds must stay consecutive in the enum and in the same order as the texts from
            // TextHazardFirst.
            icon = &m_pConfig->m_astrText[CRGConfig::TextHazardFirst + sign.GetSignKind() - RG_SignAction_Kind_Tunnel];
        }
    }
    if (sign.GetSignKind() == RG_SignAction_Kind_Camera) {
        event.m_nCameraType = sign.GetCameraType();
        event.m_unCameraSpeed = static_cast<uint32_t>(sign.GetCameraSpeed());
    }
    if (icon != nullptr) event.m_strPicture[0] = *icon;
    return true;
}

// Rounds in steps that grow with distance. For example, 23 becomes 25, 47 becomes 45 and 130
// becomes 125. From 1000 to 9999 the value rounds to the nearest 500: 1300 becomes 1500, 1234
// becomes 1000 and 9900 becomes 10000. From 10000 up, and for negatives, the value is cut to whole
// thousands: 12800 becomes 12000.
int CRouteGuideDirector::AdjustDist(int d) {
    if (d >= 0 && d <= 9) return d;
    if (d >= 10 && d <= 49) return (d + 2) / 5 * 5;
    if (d >= 50 && d <= 99) return (d + 5) / 10 * 10;
    if (d >= 100 && d <= 199) return (d + 12) / 25 * 25;
    if (d >= 200 && d <= 999) return (d + 25) / 50 * 50;
    if (d >= 1000 && d <= 9999) return (d + 250) / 1000 * 1000 + ((d + 250) % 1000 >= 500 ? 500 : 0);
    return d / 1000 * 1000;
}

// Cuts seconds to whole minutes; for example, 3725 becomes 3720. From 24 hours up only whole hours
// are kept: 90000 stays 90000.
int CRouteGuideDirector::AdjustTime(int seconds) {
    int hours = seconds / 3600;
    if (hours > 23) return hours * 3600;
    return hours * 3600 + (seconds % 3600) / 60 * 60;
}

// Admits crossings only. A crossing without attribute bit 1 is always taken, and one with turn
// kind 0 is refused. Turn kind 1 also needs attribute bit 2 or a main side from 2 to 6; every
// other turn kind is taken.
int CRouteGuideDirector::GP_IsCorrectPos(const CRoute* route, const _Route_GuideID_t& guideId) {
    const CGuideInfo* guide = FindGuide(route, guideId);
    if (guide == nullptr) return 0;
    const _Route_GuideInfo_t& info = guide->GetGuideInfo();
    if ((info.unKind & RP_GuideKind_Cross) == 0) return 0;
    const _Route_Guide_Cross_t& cross = info.stCross;
    if ((cross.unCrossAttr & 1u) == 0) return 1;
    if (cross.enTurnKind == 0) return 0;
    if (cross.enTurnKind == 1) return ((cross.unCrossAttr & 2u) != 0 || (cross.nMainSide >= 2 && cross.nMainSide <= 6));
    return 1;
}

// Admits crossings with attribute bit 8, cameras, joints, construction, ranges with one of the
// attribute bits in 0x8100, area changes, speed limits, lanes, and signs whose sub-type is in the
// list. Everything else answers 0.
int CRouteGuideDirector::OtherGP_IsCorrectPos(const CRoute* route, const _Route_GuideID_t& guideId) {
    const CGuideInfo* guide = FindGuide(route, guideId);
    if (guide == nullptr) return 0;
    const _Route_GuideInfo_t& info = guide->GetGuideInfo();
    const uint32_t kind = info.unKind;
    if ((kind & RP_GuideKind_Cross) != 0 && (info.stCross.unCrossAttr & 8u) != 0) return 1;
    if ((kind & (RP_GuideKind_Camera | RP_GuideKind_Joint | RP_GuideKind_Construction)) != 0) return 1;
    if ((kind & RP_GuideKind_Range) != 0 && (info.stRange.unAttr & 0x8100u) != 0) return 1;
    if ((kind & (RP_GuideKind_AreaChange | RP_GuideKind_SpeedLimit | RP_GuideKind_Lane)) != 0) return 1;
    if ((kind & RP_GuideKind_Sign) != 0) {
        static const int kSubTypes[] = {1, 2, 3, 4, 6, 14, 15, 23, 26, 27, 28, 36};
        for (int s : kSubTypes)
            if (info.stSign.nSubType == s) return 1;
    }
    return 0;
}

}  // namespace navi
