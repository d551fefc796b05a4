// The navigation engine's control: the hub behind CNaviEngineIF. It owns the
// components (geolocation, route planning, guidance, map matching, the voice
// phrase table and the configuration), runs one engine thread, and
// serialises everything that changes route or guidance through a queue of
// fixed-size in-messages that the thread drains: commands of the bridge
// (types 1 to 6 and 9), location results of geolocation (7) and route-plan
// results (8). What the engine has to tell the application goes out as
// out-messages, kept in a store and announced through the external callback.
#ifndef NAVI_NAVI_CONTROL_NAVIENGINECONTROL_H
#define NAVI_NAVI_CONTROL_NAVIENGINECONTROL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "driver_guide/routeguide/RGEvents.h"
#include "driver_guide/routeguide/RGVCContainer.h"
#include "navi_control/NDeque.h"
#include "navi_control/NaviEngineComponents.h"
#include "navi_control/NaviEngineIF.h"
#include "util/NEvent.h"
#include "util/NMutex.h"
#include "util/NaviAString.h"
#include "vos/VThread.h"

namespace navi {

class CRoutePlanControl;
struct _NE_RoutePlan_Result_t;

// One in-message: type 1 to 9, the calc id of type 2, and a payload whose
// content depends on the type (unused bytes zero). Type 7 carries a location
// result whose first word is its flag word; type 8 a route-plan result.
struct _Navi_Message_t {
    uint32_t unType;
    uint32_t unCalcID;
    uint8_t aucPayload[312];
};
static_assert(sizeof(_Navi_Message_t) == 320, "in-message is 320 bytes");

class CNaviEngineControl : public CNaviEngineIF, public _tamsu_vi::CVThread {
public:
    CNaviEngineControl();
    ~CNaviEngineControl() override;
    CNaviEngineControl(const CNaviEngineControl&) = delete;
    CNaviEngineControl& operator=(const CNaviEngineControl&) = delete;

    // Creates the mutexes, copies the configuration and initialises the
    // components; 1, or 4 when memory runs out.
    int Init(const _NE_Config_t& config);

    // Creates the queue's mutex; 1, or 0 when that fails. Init does it too.
    int InitMessageQueue();
    // Queues a copy and wakes the engine thread; any thread. A location
    // result (type 7) first drops the unflagged location results at the head
    // of the queue. 1, or 2 for type 0, before InitMessageQueue or when the
    // queue cannot grow.
    int PostMessage(const _Navi_Message_t& message);
    // Takes the oldest in-message; false when none.
    bool PopMessage(_Navi_Message_t& message);
    // Waits for a posted message at most ms milliseconds (-1: no limit):
    // CNEvent's result.
    int WaitForMessage(int ms) { return m_evWake.Wait(ms); }

    // CNaviEngineIF
    int Start() override;
    int Stop() override;
    int SetLocateMode(_NE_Locate_Mode_Enum mode) override;
    int GetLocateMode(_NE_Locate_Mode_Enum& mode) override;
    int TriggerNetStatusChange(_NE_NetStatus_Enum status) override;
    int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) override;
    int TriggerGPSStarChange(const _NE_GPS_Star_t& star) override;
    int TriggerGPSPrecisionInfo(const _NE_GPSPrecision_t& precision) override;
    int TriggerGPSNemaInfo(const char* nmea) override;
    int TriggerSensorInfo(const _NE_Sensor_Info_t& sensor) override;
    int IsCanSetStartPos() override;
    int SetStartPos(const _NE_RouteNode_t& node) override;
    int GetStartPos(_NE_RouteNode_t& node) override;
    int GetVehicleInfo(_NE_Vehicle_t& vehicle) override;
    int SetCalcMode(int modes) override;
    int GetCalcMode(int& modes) override;
    int SetDests(const _tamsu_vi::CVArray<_NE_RouteNode_t>& dests) override;
    int GetDests(_tamsu_vi::CVArray<_NE_RouteNode_t>& dests) override;
    int CalcRoute(unsigned int& calcId, unsigned int requestFlag) override;
    int CancelCalcRoute(unsigned int calcId) override;
    int RemoveRoute() override;
    int SelectRoute(int mode) override;
    int StartRouteGuide() override;
    int PauseRouteGuide() override;
    int ResumeRouteGuide() override;
    int StopRouteGuide() override;
    int SetBrowseStatus(int status) override;
    void GetNaviStatus(_NE_Guide_Status_t* status) override;
    int SetRecordGPSTrack(int on) override;
    int IsRecordGPSTrack() override;
    int SetVehicleMatchRoad(int on) override;
    int IsMatchRoad() override;
    int SetNemaDemoParam(const uint16_t* path) override;
    int ChangeDemoSpeed(int step, int& speed, int& second) override;
    int ChangeDemoAngle(int angle) override;
    int ManualPlaySound() override;
    int GetRouteInfo(int mode, _NE_RouteInfo_t& info) override;
    int GetMessageContent(unsigned int id, _NE_OutMessage_t& out) override;
    int EnableRoadCondition(int mode, int enable) override;
    int GetRoadConditionUpdateState(int mode, int& state) override;
    int ChangeGuideSetting(const _NE_Guide_Setting_t& setting) override;
    int GetCurGuideSetting(_NE_Guide_Setting_t& setting) override;
    int GetVerInfo(_Navi_Ver_t& ver) override;

    // Route summaries: the items of a route (1; 2 for no route, no legs, no
    // steps or no items; 4 when the item array cannot be allocated, the
    // summary then empty) and a copy with a fresh item array (1; 4 when a
    // non-empty array cannot be allocated, the copy then empty).
    static int BuildRouteInfo(CNaviEngineControl* engine, CRoute* route, _NE_RouteInfo_t& info);
    static int CloneRouteInfo(const _NE_RouteInfo_t& from, _NE_RouteInfo_t& to);

    // Timings, with the system's values; tests shorten them.
    unsigned int m_unWakeWaitMs = 20000;         // longest sleep of the engine thread
    unsigned int m_unReRouteWindowMs = 1800000;  // how long failing re-routes are retried
    unsigned int m_unReRouteSpacingMs = 1000;    // least time between two re-route requests
    unsigned int m_unIdlePollMs = 100;           // geolocation idle polling step
    // Least time between two over-speed prompts of one limit: on a junction
    // link, and for an excess above 50 %, above 30 % and above 5 %.
    unsigned int m_aunOverSpeedIntervalMs[4] = {599999, 9999, 29999, 59999};
    // Test seam: while m_bScriptedMatch is set, every location result gets
    // m_stScriptedMatch in place of a map-matching result.
    int m_bScriptedMatch = 0;
    _Match_Result_t m_stScriptedMatch = {};
    // Test seams: the components and the counters.
    CGeoLocationControl& GeoLocation() { return m_clGeoLocation; }
    CMapMatch& MapMatch() { return m_clMapMatch; }
    CRouteGuide& RouteGuide() { return m_clRouteGuide; }
    CRoutePlanControl& RoutePlan() { return *m_pRoutePlan; }
    void SetCalcIdCounter(unsigned int value) { m_unCalcID.store(value); }
    void SetMessageIdCounter(unsigned int value) { m_unMessageID.store(value); }
    // Messages in the store.
    int GetStoredMessageCount();
    // True while the engine thread handles an in-message or one is queued.
    bool IsBusy();

private:
    static unsigned long ThreadEntry(void* self);
    int Run();
    bool IsStopped() const;
    unsigned int NextCalcId();

    void HandleMessage(const _Navi_Message_t& message);
    void HandleSetCalcModeMessage(int modes);
    void HandleCalcRouteMessage(unsigned int calcId, unsigned int requestFlag);
    void HandleRemoveRouteMessage();
    void HandleSelectRouteMessage(int mode);
    void HandleStartGuideMessage();
    void HandleStopGuideMessage();
    void HandleGeoLocationeMessage(const _NE_GPS_Result_t& result);
    void HandleRoutePlanMessage(const _NE_RoutePlan_Result_t& result);
    void HandleManualPlayMessage();
    void HandleMatchResult(const _Match_Result_t& match);
    void HandleOverSpeed(const _Match_Result_t& match);
    void HandleYaw(const _Match_Result_t& match);
    void HandleOnRouteGuide(const _Match_Result_t& match);
    void ReRoute(const _Match_Result_t& match);
    void TriggerRoadConditionUpdate();
    void BuildCurVehicleInfo(const _NE_GPS_Result_t& result, const _Match_Result_t& match);
    void StopGeoLocationAndWait(int polls);
    void DropDemoLocationResults();
    void ClearRoutes();
    void SetGuideStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum sub);
    _NE_Guide_Status_Enum GetGuideStatus();
    void FeedBackVehiclePos();

    // Out-messages.
    bool StoreAndPost(_NE_OutMessage_t& message, int suppressible);
    void PostMessageToExternal(const _NE_OutMessage_t& message, int suppressible);
    void GenerateSyncCallOperaResultMessage(int operation);
    void GenerateOwnSpeakMessage(const int* codes, int count, int level, int suppressible);
    void GenerateSpeakTextMessage(const _tamsu_vi::CVString& codes, int level, int suppressible);
    void GenerateGuideStartSpeakMessage(int simulated);
    void GenerateGuideStopSpeakMessage(int simulated);
    void GenerateGPSStatusSpeakMessage(int fixed);
    void GenerateNetStatusSpeakMessage(int status);
    void GenerateYawSpeakMessage();
    void GenerateDestArriveSpeakMessage(int simulated);
    void GenerateRoutePlanResultSpeakMessage(const _NE_RoutePlan_Result_t& result);
    void GenerateNaviStateChangeMessage();
    void GenerateRouteRefreshMessage(CRoute* route);
    void GenerateStartUpdateMessage(const _NE_RouteNode_t& node);
    void GenerateDestUpdateMessage(const _tamsu_vi::CVArray<_NE_RouteNode_t>& dests);
    void GenerateVehicleRefreshMessage(int status, const _NE_GPS_Result_t& result, const _Match_Result_t& match);
    void GenerateRouteEraseMessage();
    void GenerateRoadConditionRefreshMessage(CRoute* route, int resultCode);
    void GenerateGPSChangeMessage(const _NE_GPS_Result_t& result);
    void GenerateRouteResultMessage(const _NE_RoutePlan_Result_t& result);
    void SendOutMessage();
    void GenerateSpeakMessage(CRGEvent& event);
    void GenerateCurRoadNameMessage(CRGEvent& event);
    void GenerateSimpleMapMessage(CRGEvent& event);
    void GenerateExpandMapMessage(CRGEvent& event);
    void GenerateVehicleLineMessage(CRGEvent& event);
    void GenerateAssistantIconMessage(CRGEvent& event);
    void GenerateDestRemainDistTimeMessage(CRGEvent& event);

    // Configuration and components.
    _NE_Config_t m_stConfig;
    CNEConfig m_clConfig;
    CGeoLocationControl m_clGeoLocation;
    CRoutePlanControl* m_pRoutePlan;  // owned; made in the constructor
    CRouteGuide m_clRouteGuide;
    CMapMatch m_clMapMatch;
    // Wake-up of the engine thread and its end.
    CNEvent m_evWake;
    CNEvent m_evStopped;
    CNEvent m_evStopWait;  // set by Stop: ends a re-route spacing wait
    std::atomic<int> m_bStop;
    bool m_bThreadRunning;
    std::atomic<int> m_bHandling;  // set while the engine thread handles a message
    // The in-message queue.
    CNMutex m_mtxMessageDeque;  // "NaviEngineMessageDeque"
    CNDeque<_Navi_Message_t> m_dqMessage;
    // Bridge state.
    int m_nPause;
    int m_nBrowseStatus;
    int m_nMatchRoad;
    int m_nSelectedMode;
    int m_nReRouteCnt;
    unsigned int m_unReRouteRetryStart;
    unsigned int m_unLastReRouteTick;
    int m_nCalcMode;
    int m_bRecordTrack;
    // The out-message store and its id counter.
    CNMutex m_mtxMessageContent;  // "NaviEngineMessageContent"
    CNDeque<_NE_OutMessage_t> m_dqOutMessage;
    std::atomic<unsigned int> m_unMessageID;
    CRGVCContainer m_clVoice;
    // Last location, satellite and match records.
    _NE_GPS_Result_t m_stLastGPSResult;
    _NE_GPS_Star_t m_stLastStar;
    _Match_Result_t m_stLastMatch;
    int m_nNetStatus;
    // Vehicle jump reference and counter.
    _NE_Pos_t m_stJumpRefPos;
    unsigned int m_unJumpCounter;
    std::atomic<unsigned int> m_unCalcID;
    int m_bSimpleMapShown;
    // Road conditions.
    int m_nRoadConditionMode;
    int m_bRoadConditionEnable;
    unsigned int m_unRoadConditionTick;
    int m_bRoadConditionWanted;
    CNaviAString m_strRoadCondition;
    // Over-speed prompts.
    unsigned int m_unOverSpeedTick;
    int m_nOverSpeedLimit;
    unsigned int m_unRequestTick;
    int m_bGuideStarted;
    _NE_Guide_Setting_t m_stGuideSetting;
    // Route summaries, one per plan-mode bit.
    CNMutex m_mtxRouteInfo;  // "NaviEngineRouteInfo"
    _NE_RouteInfo_t m_astRouteInfo[6];
    _NE_Pos_t m_astRouteInfoPos[6];
    CRoute* m_pCurRoute;
    int m_nYawJudgeTime;
    unsigned int m_unYawDist;
    int m_nSpeakSuppress;
    // The vehicle record.
    CNMutex m_mtxVehicle;  // "NaviEngineVehicleInfo"
    _NE_Vehicle_t m_stVehicle;
};

}  // namespace navi

#endif  // NAVI_NAVI_CONTROL_NAVIENGINECONTROL_H
