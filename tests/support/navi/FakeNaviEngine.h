// A navigation engine stand-in for the components that only ask the engine
// for its state (statistics, later the navigation controller): it answers
// vehicle state, start, destinations, calculation mode and version from
// fields a test sets, and every other operation with 1 and no effect. Any
// thread may call; one mutex guards the fields.
#ifndef VI_TESTS_SUPPORT_NAVI_FAKENAVIENGINE_H
#define VI_TESTS_SUPPORT_NAVI_FAKENAVIENGINE_H

#include <mutex>
#include <vector>

#include "navi_control/NaviEngineIF.h"

namespace vitest {

class FakeNaviEngine : public navi::CNaviEngineIF {
public:
    FakeNaviEngine();

    // What the state operations answer.
    void SetVehicle(const navi::_NE_Vehicle_t& vehicle);
    // GPS position, on-route flag and distance along the route of the vehicle.
    void SetVehiclePos(double lon, double lat, bool onRoute, unsigned int addDist);
    void SetStart(double lon, double lat);
    void SetDestinations(const std::vector<navi::_NE_Pos_t>& dests);
    void SetCalcModeValue(int mode);
    void SetVersion(const char* engine, const char* mmConfig);

    int Start() override { return 1; }
    int Stop() override { return 1; }
    int SetLocateMode(navi::_NE_Locate_Mode_Enum) override { return 1; }
    int GetLocateMode(navi::_NE_Locate_Mode_Enum& mode) override {
        mode = navi::NE_Locate_Mode_GPS;
        return 1;
    }
    int TriggerNetStatusChange(navi::_NE_NetStatus_Enum) override { return 1; }
    int TriggerGPSPosChange(const navi::_NE_GPS_Pos_t&) override { return 1; }
    int TriggerGPSStarChange(const navi::_NE_GPS_Star_t&) override { return 1; }
    int TriggerGPSPrecisionInfo(const navi::_NE_GPSPrecision_t&) override { return 1; }
    int TriggerGPSNemaInfo(const char*) override { return 1; }
    int TriggerSensorInfo(const navi::_NE_Sensor_Info_t&) override { return 1; }
    int IsCanSetStartPos() override { return 1; }
    int SetStartPos(const navi::_NE_RouteNode_t& node) override;
    int GetStartPos(navi::_NE_RouteNode_t& node) override;
    int GetVehicleInfo(navi::_NE_Vehicle_t& vehicle) override;
    int SetCalcMode(int modes) override;
    int GetCalcMode(int& modes) override;
    int SetDests(const _tamsu_vi::CVArray<navi::_NE_RouteNode_t>& dests) override;
    int GetDests(_tamsu_vi::CVArray<navi::_NE_RouteNode_t>& dests) override;
    int CalcRoute(unsigned int& calcId, unsigned int) override {
        calcId = 1;
        return 1;
    }
    int CancelCalcRoute(unsigned int) override { return 1; }
    int RemoveRoute() override { return 1; }
    int SelectRoute(int) override { return 1; }
    int StartRouteGuide() override { return 1; }
    int PauseRouteGuide() override { return 1; }
    int ResumeRouteGuide() override { return 1; }
    int StopRouteGuide() override { return 1; }
    int SetBrowseStatus(int) override { return 1; }
    void GetNaviStatus(navi::_NE_Guide_Status_t* status) override;
    int SetRecordGPSTrack(int) override { return 1; }
    int IsRecordGPSTrack() override { return 0; }
    int SetVehicleMatchRoad(int) override { return 1; }
    int IsMatchRoad() override { return 1; }
    int SetNemaDemoParam(const uint16_t*) override { return 1; }
    int ChangeDemoSpeed(int, int& speed, int& second) override {
        speed = second = 0;
        return 1;
    }
    int ChangeDemoAngle(int) override { return 1; }
    int ManualPlaySound() override { return 1; }
    int GetRouteInfo(int, navi::_NE_RouteInfo_t& info) override;
    int GetMessageContent(unsigned int, navi::_NE_OutMessage_t&) override { return 2; }
    int EnableRoadCondition(int, int) override { return 1; }
    int GetRoadConditionUpdateState(int, int& state) override {
        state = 0;
        return 1;
    }
    int ChangeGuideSetting(const navi::_NE_Guide_Setting_t&) override { return 1; }
    int GetCurGuideSetting(navi::_NE_Guide_Setting_t&) override { return 1; }
    int GetVerInfo(navi::_Navi_Ver_t& ver) override;

private:
    std::mutex m_mutex;
    navi::_NE_Vehicle_t m_vehicle;
    navi::_NE_RouteNode_t m_start;
    std::vector<navi::_NE_RouteNode_t> m_dests;
    int m_calcMode;
    navi::_Navi_Ver_t m_version;
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_NAVI_FAKENAVIENGINE_H
