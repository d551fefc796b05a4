// The navigation engine as the application bridge sees it: one abstract
// interface of 43 operations, the static helpers that create and release an
// engine, and the out-message record through which the engine tells the
// application everything (announced by the configuration's external
// callback, fetched with GetMessageContent). Operations may be called from
// any bridge thread; results: 1 success, 2 failure or stopped, 3 invalid
// parameter, 4 out of memory.
#ifndef NAVI_NAVI_CONTROL_NAVIENGINEIF_H
#define NAVI_NAVI_CONTROL_NAVIENGINEIF_H

#include <cstddef>
#include <cstdint>

#include "navi_control/NaviEngineComponents.h"
#include "route_plan/RouteDefine.h"
#include "route_plan/RoutePlan.h"
#include "util/NaviEngineDefine.h"

namespace navi {

enum _NE_SyncCallOpera_Type_Enum : int32_t {
    NE_SyncCallOpera_Type_SetCalcMode = 1,
    NE_SyncCallOpera_Type_CalcRoute = 2,
    NE_SyncCallOpera_Type_RemoveRoute = 3,
    NE_SyncCallOpera_Type_SelectRoute = 4,
    NE_SyncCallOpera_Type_StartRouteGuide = 5,
    NE_SyncCallOpera_Type_StopRouteGuide = 6,
};

enum _NE_Voice_Level_Enum : int32_t { NE_Voice_Level_0 = 0, NE_Voice_Level_14 = 14, NE_Voice_Level_16 = 16 };

// Sub-kinds of the map refresh message.
enum _NE_MapRefresh_Kind_Enum : int32_t {
    NE_MapRefresh_Route = 1,
    NE_MapRefresh_Start = 2,
    NE_MapRefresh_Via1 = 3,
    NE_MapRefresh_Dest = 7,
    NE_MapRefresh_Vehicle = 8,
    NE_MapRefresh_RouteErase = 11,
    NE_MapRefresh_RoadCondition = 12,
};

// Contents of the out-message types, after id and type.
struct _NE_SyncCallResult_t {  // type 1
    int32_t enOpera;
    int32_t nResult;
};
struct _NE_PlaySound_t {  // type 2
    int32_t enLevel;
    int32_t nSecond;
    uint32_t unTickCount;
    uint16_t* pText;  // owned
    uint32_t unTextLen;
};
typedef _NE_Guide_Status_t _NE_NaviStatus_t;  // type 3
struct _NE_MapRefresh_t {                     // type 4
    float fDirection;
    int32_t enKind;
    _NE_Pos_t* pPos;  // owned
    uint32_t unPosCnt;
    _NE_RoadCondition_Item_t* pItems;  // owned
    uint32_t unItemCnt;
    int32_t enPlanMode;
    int32_t nTotalShapeIdx;
    _NE_Pos_t stProjPos;
    uint32_t unJumpCounter;
    uint32_t unAddDist;
    uint32_t unMatchSpeed;
};
struct _NE_GPSChange_t {  // type 5
    int32_t nState;
    int32_t nLocateMode;
    int32_t bFixed;
    int32_t bDrift;
    int32_t bLose;
    int32_t nDriftType;
    _NE_GPS_Star_t stStar;
};
struct _NE_RoutePlanResult_Msg_t {  // type 6
    int32_t enPlanMode;
    int32_t enResult;
    int32_t bReRoute;
    int32_t nRefresh;
    int32_t nCandidateCnt;
    _NE_RoutePlan_WPPOI_List_t* pCandidates;  // owned for result 0x20000000
    int32_t nYawJudgeTime;
    uint32_t unYawDist;
    uint32_t unElapsed;  // ms since the request was sent
};
struct _NE_CurRoad_t {  // type 7
    uint16_t szName[32];
};
struct _NE_SimpleMap_t {  // type 8
    int32_t nState;
    _NE_CrossShape_t stShape;
    int32_t anValue[3];
    uint16_t szPicture[32];
    uint16_t szOtherInfo[32];
};
struct _NE_RasterMap_t {  // types 9 and 12
    int32_t nState;
    uint16_t szPicture[3][32];
    uint16_t szOtherInfo[32];
    int32_t anValue[3];
};
struct _NE_VectorMap_t {  // type 10
    int32_t nState;
    const uint8_t* pData;  // not owned
    uint32_t unSize;
};
struct _NE_Lane_t {  // type 11
    int32_t nState;
    _NE_VehicleLineInfo_t stLane;
};
struct _NE_AssistantIcon_t {  // type 13
    int32_t nState;
    int32_t nIconKind;
    uint16_t szPicture[32];
    uint32_t unCameraSpeed;
    int32_t enJointType;
    int32_t anValue[2];
};
struct _NE_RemainInfo_t {  // type 14
    int32_t nState;
    int32_t nRemainDist;
    int32_t nRemainTime;
};

// One out-message: 976 bytes, bytes a type does not fill are zero.
struct _NE_OutMessage_t {
    uint32_t unID;
    int32_t enType;  // _NE_OutMessage_Type_Enum
    union {
        _NE_SyncCallResult_t stSyncCall;
        _NE_PlaySound_t stSound;
        _NE_NaviStatus_t stStatus;
        _NE_MapRefresh_t stMapRefresh;
        _NE_GPSChange_t stGPSChange;
        _NE_RoutePlanResult_Msg_t stRouteResult;
        _NE_CurRoad_t stCurRoad;
        _NE_SimpleMap_t stSimpleMap;
        _NE_RasterMap_t stRasterMap;
        _NE_VectorMap_t stVectorMap;
        _NE_Lane_t stLane;
        _NE_AssistantIcon_t stIcon;
        _NE_RemainInfo_t stRemain;
    } uContent;
};
static_assert(sizeof(_NE_OutMessage_t) == 976, "out-message is 976 bytes");

class CNaviEngineIF {
public:
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual int SetLocateMode(_NE_Locate_Mode_Enum mode) = 0;
    virtual int GetLocateMode(_NE_Locate_Mode_Enum& mode) = 0;
    virtual int TriggerNetStatusChange(_NE_NetStatus_Enum status) = 0;
    virtual int TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) = 0;
    virtual int TriggerGPSStarChange(const _NE_GPS_Star_t& star) = 0;
    virtual int TriggerGPSPrecisionInfo(const _NE_GPSPrecision_t& precision) = 0;
    virtual int TriggerGPSNemaInfo(const char* nmea) = 0;
    virtual int TriggerSensorInfo(const _NE_Sensor_Info_t& sensor) = 0;
    virtual int IsCanSetStartPos() = 0;
    virtual int SetStartPos(const _NE_RouteNode_t& node) = 0;
    virtual int GetStartPos(_NE_RouteNode_t& node) = 0;
    virtual int GetVehicleInfo(_NE_Vehicle_t& vehicle) = 0;
    virtual int SetCalcMode(int modes) = 0;
    virtual int GetCalcMode(int& modes) = 0;
    virtual int SetDests(const _tamsu_vi::CVArray<_NE_RouteNode_t>& dests) = 0;
    virtual int GetDests(_tamsu_vi::CVArray<_NE_RouteNode_t>& dests) = 0;
    virtual int CalcRoute(unsigned int& calcId, unsigned int requestFlag) = 0;
    virtual int CancelCalcRoute(unsigned int calcId) = 0;
    virtual int RemoveRoute() = 0;
    virtual int SelectRoute(int mode) = 0;
    virtual int StartRouteGuide() = 0;
    virtual int PauseRouteGuide() = 0;
    virtual int ResumeRouteGuide() = 0;
    virtual int StopRouteGuide() = 0;
    virtual int SetBrowseStatus(int status) = 0;
    virtual void GetNaviStatus(_NE_Guide_Status_t* status) = 0;
    virtual int SetRecordGPSTrack(int on) = 0;
    virtual int IsRecordGPSTrack() = 0;
    virtual int SetVehicleMatchRoad(int on) = 0;
    virtual int IsMatchRoad() = 0;
    virtual int SetNemaDemoParam(const uint16_t* path) = 0;
    virtual int ChangeDemoSpeed(int step, int& speed, int& second) = 0;
    virtual int ChangeDemoAngle(int angle) = 0;
    virtual int ManualPlaySound() = 0;
    virtual int GetRouteInfo(int mode, _NE_RouteInfo_t& info) = 0;
    virtual int GetMessageContent(unsigned int id, _NE_OutMessage_t& out) = 0;
    virtual int EnableRoadCondition(int mode, int enable) = 0;
    virtual int GetRoadConditionUpdateState(int mode, int& state) = 0;
    virtual int ChangeGuideSetting(const _NE_Guide_Setting_t& setting) = 0;
    virtual int GetCurGuideSetting(_NE_Guide_Setting_t& setting) = 0;
    virtual int GetVerInfo(_Navi_Ver_t& ver) = 0;
    virtual ~CNaviEngineIF() = default;

    // A new engine initialised with config (not started); null when memory
    // runs out.
    static CNaviEngineIF* Create(const _NE_Config_t& config);
    // Destroys an engine of Create (stop it first); null is only logged.
    static void Release(CNaviEngineIF* engine);
    // Frees the item array and clears pointer and count; 0.
    static int ReleaseRouteInfo(_NE_RouteInfo_t& info);
    // Frees what an out-message owns and clears all of its bytes.
    static void ReleaseMessageContent(_NE_OutMessage_t& message);
};

}  // namespace navi

#endif  // NAVI_NAVI_CONTROL_NAVIENGINEIF_H
