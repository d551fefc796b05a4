// The controller's side of the engine's out-messages: every announced message
// is fetched, offered to the statistics, copied into the controller's map and
// display copies and turned into UI messages for Java and map operations for
// the manager. Runs on the engine thread, or on the thread of an engine call
// that announces a message at once; no lock is held around a post or an
// engine call (MapRefresh's GetRouteInfo aside).
#include <cmath>
#include <cstring>

#include "NaviControl.h"

using _tamsu_vi::CVArray;
using navi::_NE_OutMessage_t;
using navi::_NE_Pos_t;

namespace {

// Map-operation id for posts to the engine. The second argument picks the operation; this file
// posts 3 and 5 through 15.
constexpr unsigned int kMapOperationId = 7001;
// UI refresh id. Its first parameter names what changed: 5 after a route plan result, 9 after a
// current-road change.
constexpr unsigned int kUIRefresh = 7000;
constexpr unsigned int kUIGuideNormal = 0x0FF29999;
// Event-specific UI messages use ids of this base plus an offset, for example 0x21 for a sync-call
// result and 0x29 for a GPS fix change.
constexpr unsigned int kUIBase = 0x0FF30000;

// The first position of a map-refresh list in map units x 100; (0, 0)
// without one.
_NE_Pos_t FirstPosition(const navi::_NE_MapRefresh_t& refresh) {
    // A missing list or a zero count yields (0, 0), which the node layer treats as no position, so
    // the marker is dropped rather than drawn at the origin.
    if (refresh.pPos == nullptr || refresh.unPosCnt == 0) return _NE_Pos_t{0, 0};
    return NaviControlLL2MC100(refresh.pPos[0]);
}

}  // namespace

// Engine callback with user as the controller. It returns 0 when there is no controller or engine
// messages are disabled, else 1 after handling. The type argument is ignored; the type is read
// from the fetched content instead.
int CNaviControl::NaviEngineCallback(void* user, unsigned int id, navi::_NE_OutMessage_Type_Enum) {
    auto* self = static_cast<CNaviControl*>(user);
    if (self == nullptr || !self->m_bEngineMsgEnabled.load()) return 0;
    self->HandleNaviEngineMessage(id);
    return 1;
}

void CNaviControl::HandleNaviEngineMessage(unsigned int id) {
    navi::CNaviEngineIF* engine = m_pEngine;
    if (engine == nullptr) return;
    _NE_OutMessage_t message;
    // Zeroed before the fetch, so any field the fetch does not write reads as zero.
    std::memset(&message, 0, sizeof message);
    engine->GetMessageContent(id, message);
    // Statistics see every fetched message before dispatch, including types that have no handler
    // below.
    if (m_pStatistics != nullptr)
        m_pStatistics->PostNaviEvent(static_cast<navi::_NE_OutMessage_Type_Enum>(message.enType), message);
    switch (message.enType) {
        case navi::NE_OutMessage_Type_SyncCallResult:
            HandleSyncOperaResult(message);
            break;
        case navi::NE_OutMessage_Type_PlaySound:
            PlaySound(message);
            break;
        case navi::NE_OutMessage_Type_NaviStatusChange:
            NaviStatusChange(id, message);
            break;
        case navi::NE_OutMessage_Type_MapRefresh:
            MapRefresh(id, message);
            break;
        case navi::NE_OutMessage_Type_GPSChange:
            GPSChange(id, message);
            break;
        case navi::NE_OutMessage_Type_RoutePlanResult:
            RoutePlanResult(id, message);
            break;
        case navi::NE_OutMessage_Type_CurRoadChange:
            CurRoadChange(id, message);
            break;
        case navi::NE_OutMessage_Type_SimpleMap:
            SimpleMapUpdate(id, message);
            break;
        case navi::NE_OutMessage_Type_GridMap:
            RasterExpandMapUpdate(id, message);
            break;
        case navi::NE_OutMessage_Type_VectorMap:
            // Vector-map content is not used by the controller, only released.
            ReleaseContent(message);
            break;
        case navi::NE_OutMessage_Type_LaneInfo:
            LaneInfoUpdate(id, message);
            break;
        case navi::NE_OutMessage_Type_DirectionBoard:
            DirectBoardInfoUpdate(id, message);
            break;
        case navi::NE_OutMessage_Type_AssistantIcon:
            AssistantIconUpdate(id, message);
            break;
        case navi::NE_OutMessage_Type_RemainInfo:
            RemainInfoUpdate(id, message);
            break;
        default:
            break;
    }
}

void CNaviControl::HandleSyncOperaResult(_NE_OutMessage_t& message) {
    int operation = message.uContent.stSyncCall.enOpera;
    // Only operations 1 to 6 set a flag, at index operation - 1; for example, operation 3 sets
    // m_anSyncFlags[2]. Every operation, in range or not, still reaches the UI below.
    if (operation >= 1 && operation <= 6) m_anSyncFlags[operation - 1].store(1);
    // Starting route guidance also asks the engine for map operation 3.
    if (operation == navi::NE_SyncCallOpera_Type_StartRouteGuide) PostMessageToEngine(kMapOperationId, 3, 0);
    PostMessageToUI(kUIBase + 0x21, static_cast<unsigned int>(operation), 0);
}

void CNaviControl::PlaySound(_NE_OutMessage_t& message) {
    const navi::_NE_PlaySound_t& sound = message.uContent.stSound;
    if (m_pVoice != nullptr) {
        // nSecond 1 to 3 selects speak mode 0 to 2; any other value keeps the current mode.
        if (sound.nSecond >= 1 && sound.nSecond <= 3)
            m_pVoice->SetSpeakMode(static_cast<_VC_Mode_Enum>(sound.nSecond - 1));
        m_pVoice->Speak(sound.enLevel, sound.unTickCount, sound.pText, sound.unTextLen);
    }
    // Released only after Speak, which reads the text from this content.
    ReleaseContent(message);
}

void CNaviControl::NaviStatusChange(unsigned int, _NE_OutMessage_t& message) {
    // A copy is taken first so the content can be released before any lock is taken or post is
    // made.
    navi::_NE_Guide_Status_t status = message.uContent.stStatus;
    ReleaseContent(message);
    int guide = status.enGuideStatus;
    // Only guide statuses 2 and 3 are acted on. near is 1 for status 2 and 0 for status 3, and
    // reaches the UI only with sub-statuses 4 and 5.
    if (guide != 2 && guide != 3) return;
    int near = guide == 2 ? 1 : 0;
    switch (status.enGuideSubStatus) {
        case 1:
            PostMessageToUI(kUIGuideNormal, 0, 0);
            break;
        case 2: {
            // Sub-status 2 clears record 0's route and road conditions and the car's position,
            // angle, shape index and match point, all under the map-copy lock, and marks both
            // layers for rebuild.
            CNMutexGuard lock(m_mtxMapviewInfo);
            EmptyRoute(m_astRoutes[0]);
            m_astRoadConditions[0].nMode = 0;
            m_astRoadConditions[0].arrItems.RemoveAll();
            m_fCarAngle = 0;
            std::memset(&m_stCarPos, 0, sizeof m_stCarPos);
            m_nCarShapeIdx = 0;
            std::memset(&m_stMatchPos, 0, sizeof m_stMatchPos);
            SetLayerUpdateFlags(true, true);
        }
            // Runs after the lock's scope has closed, so the node reset and both posts happen
            // without holding the map-copy lock.
            SetNodeIndex(-1);
            PostMessageToEngine(kMapOperationId, 3, 0);
            PostMessageToUI(kUIBase, 0, 0);
            break;
        case 3:
            PostMessageToUI(kUIBase + 1, 0, 0);
            break;
        case 4:
            PostMessageToUI(kUIBase + 2, 0, near);
            break;
        case 5:
            // Only under guide status 2 is record 0 emptied, and the route-data and clear-data
            // flags raised, so the next route build sends an empty, cleared layer.
            if (guide == 2) {
                CNMutexGuard lock(m_mtxMapviewInfo);
                EmptyRoute(m_astRoutes[0]);
                m_astRoadConditions[0].nMode = 0;
                m_astRoadConditions[0].arrItems.RemoveAll();
                m_bRouteDataUpdate.store(1);
                m_bClearData.store(1);
            }
            PostMessageToUI(kUIBase + 3, 0, near);
            break;
        default:
            break;
    }
}

void CNaviControl::RoutePlanResult(unsigned int, _NE_OutMessage_t& message) {
    int result = message.uContent.stRouteResult.enResult;
    int replan = message.uContent.stRouteResult.bReRoute;
    ReleaseContent(message);
    // Only result 0 marks a route as present; a failed plan leaves the flag as it was.
    if (result == 0) m_bHasRoute.store(1);
    PostMessageToUI(kUIRefresh, 5, 0);
    // The UI gets the raw result and the replan flag normalised to 0 or 1.
    PostMessageToUI(kUIBase + 4, static_cast<unsigned int>(result), replan != 0 ? 1 : 0);
}

void CNaviControl::CurRoadChange(unsigned int, _NE_OutMessage_t& message) {
    {
        CNMutexGuard lock(m_mtxAppInfo);
        // Copied under the app-info lock; the refresh post that follows still precedes the release
        // of the content.
        m_stCurRoad = message.uContent.stCurRoad;
    }
    PostMessageToUI(kUIRefresh, 9, 0);
    ReleaseContent(message);
    PostMessageToUI(kUIBase + 0x19, 0, 0);
}

void CNaviControl::GPSChange(unsigned int, _NE_OutMessage_t& message) {
    navi::_NE_GPSChange_t gps = message.uContent.stGPSChange;
    ReleaseContent(message);
    int fixed = gps.bFixed;
    bool changed;
    {
        CNMutexGuard lock(m_mtxAppInfo);
        m_stGPS = gps;
        // Change is judged against the stored fix before it is overwritten. Stored 0 and new 1
        // posts 1; stored 1 and new 1 posts nothing.
        changed = fixed != m_bIsGpsFixed;
        m_bIsGpsFixed = fixed;
    }
    // Any fix value other than 1 reaches the UI as 0.
    if (changed) PostMessageToUI(kUIBase + 0x29, fixed == 1 ? 1 : 0, 0);
}

void CNaviControl::SimpleMapUpdate(unsigned int, _NE_OutMessage_t& message) {
    int state;
    int distance;
    int remain;
    {
        CNMutexGuard lock(m_mtxAppInfo);
        m_stSimpleMap = message.uContent.stSimpleMap;
        state = m_stSimpleMap.nState;
        // anValue[0] is read as the distance and anValue[1] as the remaining value; the UI post
        // below sends them in reverse order.
        distance = m_stSimpleMap.anValue[0];
        remain = m_stSimpleMap.anValue[1];
    }
    {
        // The engine's count is outside data to this copy: never convert more
        // positions than the shape holds.
        navi::_NE_CrossShape_t shape = message.uContent.stSimpleMap.stShape;
        // Example: a count of 70 converts and stores 50 points; -3 stores none.
        int count = shape.nPointCnt;
        if (count < 0) count = 0;
        if (count > 50) count = 50;
        shape.nPointCnt = count;
        // The conversion works on the local copy, so m_stSimpleMap keeps the engine's coordinates
        // while m_stCrossShape holds map units x 100.
        for (int i = 0; i < count; ++i) shape.astPoints[i] = NaviControlLL2MC100(shape.astPoints[i]);
        CNMutexGuard lock(m_mtxMapviewInfo);
        m_stCrossShape = shape;
    }
    ReleaseContent(message);
    PostMessageToUI(kUIBase + 9, static_cast<unsigned int>(remain), distance);
    // Only states 1 and 2 drive the map operations below.
    if (state != 1 && state != 2) return;
    // The unsigned view makes a negative remaining value count as above 80.
    unsigned int r = static_cast<unsigned int>(remain);
    int p;
    {
        CNMutexGuard lock(m_mtxMapviewInfo);
        p = m_nLastRemainDist;
        // The last remaining distance is tracked even when no operation is posted, so the
        // threshold test stays current across style or browse changes.
        m_nLastRemainDist = remain;
    }
    // Operations are posted only for route style 1 outside browse status.
    bool plain = GetRouteStyle() == 1 && !IsBrowseStatus();
    // Crossing test against 80. For example, 120 then 60 posts 5; 40 then 100 posts 6; 60 then 40
    // posts nothing; a previous value of 0 with 50 now posts 5.
    if (r > 80 && p >= 0) {
        if (plain) PostMessageToEngine(kMapOperationId, 6, 0);
    } else if (r <= 80 && (p > 80 || p == 0)) {
        if (plain) PostMessageToEngine(kMapOperationId, 5, 0);
    }
}

void CNaviControl::RasterExpandMapUpdate(unsigned int, _NE_OutMessage_t& message) {
    navi::_NE_RasterMap_t map = message.uContent.stRasterMap;
    {
        CNMutexGuard lock(m_mtxAppInfo);
        m_stExpandMap = map;
    }
    ReleaseContent(message);
    // State 1 posts +0x11 and state 2 posts +0x12, each with anValue[0] and anValue[1]; state 3
    // posts +0x13; any other state posts nothing, though the copy is still stored.
    if (map.nState == 1 || map.nState == 2)
        PostMessageToUI(kUIBase + (map.nState == 1 ? 0x11 : 0x12), static_cast<unsigned int>(map.anValue[0]),
                        map.anValue[1]);
    else if (map.nState == 3)
        PostMessageToUI(kUIBase + 0x13, 0, 0);
}

void CNaviControl::DirectBoardInfoUpdate(unsigned int, _NE_OutMessage_t& message) {
    navi::_NE_RasterMap_t board = message.uContent.stRasterMap;
    {
        CNMutexGuard lock(m_mtxAppInfo);
        m_stDirectBoard = board;
    }
    ReleaseContent(message);
    // Same state scheme as the expanded map, using offsets 0x26, 0x27 and 0x28.
    if (board.nState == 1 || board.nState == 2)
        PostMessageToUI(kUIBase + (board.nState == 1 ? 0x26 : 0x27), static_cast<unsigned int>(board.anValue[0]),
                        board.anValue[1]);
    else if (board.nState == 3)
        PostMessageToUI(kUIBase + 0x28, 0, 0);
}

void CNaviControl::LaneInfoUpdate(unsigned int, _NE_OutMessage_t& message) {
    navi::_NE_Lane_t lane = message.uContent.stLane;
    {
        CNMutexGuard lock(m_mtxAppInfo);
        m_stLane = lane;
    }
    ReleaseContent(message);
    // Lane state 1 posts +0x23 and state 3 posts +0x24, each with the state and the guide
    // distance; other states are only stored.
    if (lane.nState == 1)
        PostMessageToUI(kUIBase + 0x23, 1, lane.stLane.nGuideAddDist);
    else if (lane.nState == 3)
        PostMessageToUI(kUIBase + 0x24, 3, lane.stLane.nGuideAddDist);
}

void CNaviControl::AssistantIconUpdate(unsigned int, _NE_OutMessage_t& message) {
    navi::_NE_AssistantIcon_t icon = message.uContent.stIcon;
    {
        CNMutexGuard lock(m_mtxAppInfo);
        m_stAssistantIcon = icon;
    }
    ReleaseContent(message);
    int kind = icon.nIconKind;
    // For a nonzero icon kind the UI gets the camera speed; for kind 0 it gets the joint type.
    int speed = kind != 0 ? static_cast<int>(icon.unCameraSpeed) : icon.enJointType;
    int start = icon.anValue[0];
    int remain = icon.anValue[1];
    switch (icon.nState) {
        case 1:
            PostMessageToUI(kUIBase + 0x16, static_cast<unsigned int>(kind), speed);
            break;
        case 2: {
            int progress;
            // Progress as a percent of start already covered. For example, start 500 and remain
            // 200 gives (500 - 200) * 100 / 500 = 60. Non-positive values give 100, and remain
            // above start gives 0.
            if (start <= 0 || remain <= 0)
                progress = 100;
            else if (remain > start)
                progress = 0;
            else
                progress = static_cast<int>((static_cast<int64_t>(start) - remain) * 100 / start);
            PostMessageToUI(kUIBase + 0x17, static_cast<unsigned int>(kind), progress);
            break;
        }
        case 3:
            PostMessageToUI(kUIBase + 0x18, static_cast<unsigned int>(kind), speed);
            break;
        default:
            break;
    }
}

void CNaviControl::RemainInfoUpdate(unsigned int, _NE_OutMessage_t& message) {
    PostMessageToUI(kUIBase + 0x15, static_cast<unsigned int>(message.uContent.stRemain.nRemainDist),
                    message.uContent.stRemain.nRemainTime);
}

void CNaviControl::MapRefresh(unsigned int, _NE_OutMessage_t& message) {
    const navi::_NE_MapRefresh_t& refresh = message.uContent.stMapRefresh;
    int kind = refresh.enKind;
    switch (kind) {
        case navi::NE_MapRefresh_Route: {
            // A negative index means the plan mode has no route record; the shape is then neither
            // built nor stored.
            int index = RecordOfMode(refresh.enPlanMode);
            // The shape is converted outside the lock; a shape that cannot be
            // held leaves the stored route as it was.
            CVArray<_NE_Pos_t> shape;
            // A count without its list is as broken as a list that cannot be
            // held: neither replaces what is stored.
            const int count = static_cast<int>(refresh.unPosCnt);
            // An unsigned count above INT_MAX turns negative here and is rejected. A count of 0 is
            // accepted even with a null list and stores an empty shape.
            bool whole = count >= 0 && (count == 0 || refresh.pPos != nullptr);
            if (index >= 0 && count > 0 && whole) {
                shape.SetSize(count);
                // If SetSize could not reach count, nothing is converted or stored.
                whole = shape.GetSize() == count;
                for (int i = 0; whole && i < count; ++i) shape[i] = NaviControlLL2MC100(refresh.pPos[i]);
            }
            if (index >= 0 && whole) {
                CNMutexGuard lock(m_mtxMapviewInfo);
                NaviRouteRecord& route = m_astRoutes[index];
                // Only a successful whole copy replaces the mode and route info. The old info is
                // released, zeroed and refetched from the engine while the lock is held.
                if (CopyWhole(route.arrShape, shape)) {
                    route.nMode = refresh.enPlanMode;
                    navi::CNaviEngineIF::ReleaseRouteInfo(route.stInfo);
                    std::memset(&route.stInfo, 0, sizeof route.stInfo);
                    if (m_pEngine != nullptr) m_pEngine->GetRouteInfo(refresh.enPlanMode, route.stInfo);
                    SetLayerUpdateFlags(true, false);
                }
            }
            // The node reset, release and operations 7 and 9 run whether or not the shape was
            // stored.
            SetNodeIndex(-1);
            ReleaseContent(message);
            PostMessageToEngine(kMapOperationId, 7, 0);
            PostMessageToEngine(kMapOperationId, 9, 0);
            return;
        }
        case navi::NE_MapRefresh_Start: {
            _NE_Pos_t pos = FirstPosition(refresh);
            {
                CNMutexGuard lock(m_mtxMapviewInfo);
                m_stStartPos = pos;
            }
            ReleaseContent(message);
            PostMessageToEngine(kMapOperationId, 10, 0);
            return;
        }
        case 3:
        case 4:
        case 5:
        case 6: {
            _NE_Pos_t pos = FirstPosition(refresh);
            {
                CNMutexGuard lock(m_mtxMapviewInfo);
                // Kinds 3 to 6 fill via slots 0 to 3. The count only grows: kind 5 stores slot 2
                // and raises the count to at least 3. The posted operation is kind + 8, from 11 to
                // 14.
                m_astViaPos[kind - 3] = pos;
                if (m_nViaCount < kind - 2) m_nViaCount = kind - 2;
            }
            ReleaseContent(message);
            PostMessageToEngine(kMapOperationId, static_cast<unsigned int>(kind + 8), 0);
            return;
        }
        case navi::NE_MapRefresh_Dest: {
            _NE_Pos_t pos = FirstPosition(refresh);
            {
                CNMutexGuard lock(m_mtxMapviewInfo);
                m_stDestPos = pos;
            }
            ReleaseContent(message);
            PostMessageToEngine(kMapOperationId, 15, 0);
            return;
        }
        case navi::NE_MapRefresh_Vehicle: {
            _NE_Pos_t pos = FirstPosition(refresh);
            // Both positions are converted before locking, which keeps the conversion out of the
            // map-copy lock.
            _NE_Pos_t match = NaviControlLL2MC100(refresh.stProjPos);
            float angle = refresh.fDirection;
            int remain = static_cast<int>(refresh.unAddDist);
            int speed = static_cast<int>(refresh.unMatchSpeed);
            {
                CNMutexGuard lock(m_mtxMapviewInfo);
                m_fCarAngle = angle;
                m_stCarPos = pos;
                m_nCarShapeIdx = refresh.nTotalShapeIdx;
                m_stMatchPos = match;
            }
            ReleaseContent(message);
            bool post = false;
            {
                CNMutexGuard lock(m_mtxAppInfo);
                m_fCarAngleCopy = angle;
                // HUD fields change only while the HUD is enabled; a UI post is made only when the
                // eight-way direction differs from the last one sent.
                if (m_bHUDEnabled.load()) {
                    m_stHUD.nRemainDist = remain;
                    m_stHUD.nSpeed = speed;
                    m_stHUD.nDirection = CaculateCarRotateDirection(angle);
                    if (m_stHUD.nDirection != m_nLastHUDDirection) {
                        m_nLastHUDDirection = m_stHUD.nDirection;
                        post = true;
                    }
                }
            }
            // Operation 8 is posted on every vehicle refresh, with or without a HUD change.
            PostMessageToEngine(kMapOperationId, 8, 0);
            if (post) PostMessageToUI(kUIBase + 0x60, 0, 0);
            return;
        }
        case navi::NE_MapRefresh_RouteErase:
            // Both layers are marked for rebuild without emptying any stored route.
            SetLayerUpdateFlags(true, true);
            SetNodeIndex(-1);
            ReleaseContent(message);
            PostMessageToEngine(kMapOperationId, 7, 0);
            PostMessageToEngine(kMapOperationId, 8, 0);
            return;
        case navi::NE_MapRefresh_RoadCondition: {
            int index = RecordOfMode(refresh.enPlanMode);
            if (index >= 0) {
                CVArray<navi::_NE_RoadCondition_Item_t> items;
                const int count = static_cast<int>(refresh.unItemCnt);
                // Same count and list checks as the route shape. An empty list with count 0 clears
                // the record's items.
                bool whole = count >= 0 && (count == 0 || refresh.pItems != nullptr);
                if (count > 0 && whole) {
                    items.SetSize(count);
                    whole = items.GetSize() == count;
                    for (int i = 0; whole && i < count; ++i) items[i] = refresh.pItems[i];
                }
                if (whole) {
                    CNMutexGuard lock(m_mtxMapviewInfo);
                    if (CopyWhole(m_astRoadConditions[index].arrItems, items))
                        m_astRoadConditions[index].nMode = refresh.enPlanMode;
                    SetLayerUpdateFlags(false, false);
                }
                ReleaseContent(message);
                PostMessageToEngine(kMapOperationId, 9, 0);
                return;
            }
            ReleaseContent(message);
            return;
        }
        default:
            ReleaseContent(message);
            return;
    }
}

// Maps a heading in degrees to one of eight 45-degree sectors, 0 to 7, with sector 0 centred on 0
// degrees. For example, 10 and 350 give 0, and 100 gives 2.
int CNaviControl::CaculateCarRotateDirection(float angle) {
    // One reduction instead of repeated steps: an absurd heading from the
    // engine must not keep the engine thread here.
    if (angle < 0 || angle > 360) {
        // fmod keeps the sign of its input, so -30 stays -30 and the next line turns it into 330.
        // 720 becomes 0.
        angle = std::fmod(angle, 360.0f);
        if (angle < 0) angle += 360;
    }
    // a is the heading in sixteenths of a turn; each pair of sixteenths, offset by one, forms a
    // sector.
    float a = static_cast<float>(angle / 360.0 * 16);
    // Above 15 wraps back to sector 0, so headings from 337.5 up to 360 join those up to 22.5.
    if (a <= 1 || a > 15) return 0;
    if (a <= 3) return 1;
    if (a <= 5) return 2;
    if (a <= 7) return 3;
    if (a <= 9) return 4;
    if (a <= 11) return 5;
    if (a <= 13) return 6;
    return 7;
}
