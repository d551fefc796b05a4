// A navigation engine stand-in for the components that only ask the engine
// for its state (statistics) and for the navigation controller: it answers
// vehicle state, start, destinations, calculation mode, version, guidance
// status, route summaries and guide settings from fields a test sets, and
// every other operation with 1 (or the answer a test set for it). Every
// command the controller gives is recorded with its arguments, in order.
// Out-messages built with the engine's record (owned parts from NMalloc, as
// ReleaseMessageContent frees them) are stored under fresh ids and announced
// through the configuration's callback, from a thread of the fake or from
// the caller's. Any thread may call; one mutex guards the fields, and it is
// not held while the callback runs.
#ifndef VI_TESTS_SUPPORT_NAVI_FAKENAVIENGINE_H
#define VI_TESTS_SUPPORT_NAVI_FAKENAVIENGINE_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "map_match/MapMatchDefine.h"

#include "navi_control/NaviEngineIF.h"

namespace vitest {

class FakeNaviEngine : public navi::CNaviEngineIF {
public:
    FakeNaviEngine();
    // Gives back the owned parts of messages never fetched.
    ~FakeNaviEngine() override;

    // What the state operations answer.
    void SetVehicle(const navi::_NE_Vehicle_t& vehicle);
    // GPS position, on-route flag and distance along the route of the vehicle.
    void SetVehiclePos(double lon, double lat, bool onRoute, unsigned int addDist);
    void SetStart(double lon, double lat);
    void SetDestinations(const std::vector<navi::_NE_Pos_t>& dests);
    void SetCalcModeValue(int mode);
    void SetVersion(const char* engine, const char* mmConfig);

    // ---- controls of the controller's tests
    // The configuration the engine was made with (callback and user).
    void SetConfig(const navi::_NE_Config_t& config);
    // What operation op (its name, e.g. "StartRouteGuide") answers from now.
    void SetAnswer(const std::string& op, int result);
    void SetGuideStatus(int browse, int pause, int guide, int sub);
    void SetGuideSetting(const navi::_NE_Guide_Setting_t& setting);
    void SetRoadConditionState(int mode, int state);
    // The summary GetRouteInfo answers for mode (a fresh NMalloc copy each
    // call); modes without one answer 2 and a zero record.
    void SetRouteInfo(int mode, unsigned int length, unsigned int time,
                      const std::vector<navi::_NE_RouteInfo_Item_t>& items);
    // Every command since the last TakeCalls, as "Name(arg, ...)".
    std::vector<std::string> TakeCalls();
    // The GPS fixes and sensor samples given so far.
    std::vector<navi::_NE_GPS_Pos_t> Fixes();
    std::vector<navi::_NE_Sensor_Info_t> Sensors();
    navi::_NE_Guide_Setting_t LastGuideSetting();
    // Stores message under a new id (written into it) and announces it
    // through the callback: from a thread of the fake (joined before the
    // call returns) or from the caller's thread. Answers the id.
    unsigned int Announce(navi::_NE_OutMessage_t message, bool fromEngineThread = true);
    // Messages stored and not fetched yet.
    size_t StoredCount();

    // Builders of out-messages and their owned parts.
    static navi::_NE_OutMessage_t Message(navi::_NE_OutMessage_Type_Enum type);
    static uint16_t* OwnedText(const std::u16string& text);
    static navi::_NE_Pos_t* OwnedPositions(const std::vector<navi::_NE_Pos_t>& points);
    static navi::_NE_RoadCondition_Item_t* OwnedItems(const std::vector<navi::_NE_RoadCondition_Item_t>& items);

    int Start() override { return Record("Start()"); }
    int Stop() override { return Record("Stop()"); }
    int SetLocateMode(navi::_NE_Locate_Mode_Enum mode) override;
    int GetLocateMode(navi::_NE_Locate_Mode_Enum& mode) override {
        mode = navi::NE_Locate_Mode_GPS;
        return 1;
    }
    int TriggerNetStatusChange(navi::_NE_NetStatus_Enum status) override;
    int TriggerGPSPosChange(const navi::_NE_GPS_Pos_t& fix) override;
    int TriggerGPSStarChange(const navi::_NE_GPS_Star_t&) override { return 1; }
    int TriggerGPSPrecisionInfo(const navi::_NE_GPSPrecision_t&) override { return 1; }
    int TriggerGPSNemaInfo(const char* nmea) override;
    int TriggerSensorInfo(const navi::_NE_Sensor_Info_t& sensor) override;
    int IsCanSetStartPos() override { return 1; }
    int SetStartPos(const navi::_NE_RouteNode_t& node) override;
    int GetStartPos(navi::_NE_RouteNode_t& node) override;
    int GetVehicleInfo(navi::_NE_Vehicle_t& vehicle) override;
    int SetCalcMode(int modes) override;
    int GetCalcMode(int& modes) override;
    int SetDests(const _tamsu_vi::CVArray<navi::_NE_RouteNode_t>& dests) override;
    int GetDests(_tamsu_vi::CVArray<navi::_NE_RouteNode_t>& dests) override;
    int CalcRoute(unsigned int& calcId, unsigned int) override;
    int CancelCalcRoute(unsigned int calcId) override;
    int RemoveRoute() override { return Record("RemoveRoute()"); }
    int SelectRoute(int mode) override;
    int StartRouteGuide() override { return Record("StartRouteGuide()"); }
    int PauseRouteGuide() override { return Record("PauseRouteGuide()"); }
    int ResumeRouteGuide() override { return Record("ResumeRouteGuide()"); }
    int StopRouteGuide() override { return Record("StopRouteGuide()"); }
    int SetBrowseStatus(int browse) override;
    void GetNaviStatus(navi::_NE_Guide_Status_t* status) override;
    int SetRecordGPSTrack(int) override { return 1; }
    int IsRecordGPSTrack() override { return 0; }
    int SetVehicleMatchRoad(int) override { return 1; }
    int IsMatchRoad() override { return 1; }
    int SetNemaDemoParam(const uint16_t* path) override;
    int ChangeDemoSpeed(int, int& speed, int& second) override {
        speed = second = 0;
        return 1;
    }
    int ChangeDemoAngle(int) override { return 1; }
    int ManualPlaySound() override { return Record("ManualPlaySound()"); }
    int GetRouteInfo(int mode, navi::_NE_RouteInfo_t& info) override;
    int GetMessageContent(unsigned int id, navi::_NE_OutMessage_t& out) override;
    int EnableRoadCondition(int mode, int on) override;
    int GetRoadConditionUpdateState(int mode, int& state) override;
    int ChangeGuideSetting(const navi::_NE_Guide_Setting_t& setting) override;
    int GetCurGuideSetting(navi::_NE_Guide_Setting_t& setting) override;
    int GetVerInfo(navi::_Navi_Ver_t& ver) override;

private:
    // Records call and answers its set result (default 1).
    int Record(const std::string& call);

    std::mutex m_mutex;
    navi::_NE_Config_t m_config;
    std::map<std::string, int> m_answers;
    std::vector<std::string> m_calls;
    std::vector<navi::_NE_GPS_Pos_t> m_fixes;
    std::vector<navi::_NE_Sensor_Info_t> m_sensors;
    navi::_NE_Guide_Status_t m_status;
    navi::_NE_Guide_Setting_t m_setting;
    navi::_NE_Guide_Setting_t m_lastSetting;
    std::map<int, int> m_roadConditionState;
    struct RouteSummary {
        unsigned int length;
        unsigned int time;
        std::vector<navi::_NE_RouteInfo_Item_t> items;
    };
    std::map<int, RouteSummary> m_routes;
    std::map<unsigned int, navi::_NE_OutMessage_t> m_messages;
    unsigned int m_nextId;
    navi::_NE_Vehicle_t m_vehicle;
    navi::_NE_RouteNode_t m_start;
    std::vector<navi::_NE_RouteNode_t> m_dests;
    int m_calcMode;
    navi::_Navi_Ver_t m_version;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_NAVI_FAKENAVIENGINE_H
