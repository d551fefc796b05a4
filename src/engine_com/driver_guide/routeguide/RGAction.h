// Actions: what the action writers make ahead of guide points and the
// director turns into events. An action runs through its states (created,
// start, running, ended) as the vehicle approaches and passes it; the writer
// that made it owns it. Speak actions carry a voice code sentence, view
// actions a junction picture, sign actions one visual item (road name, simple
// turn sign, lanes, joint, hazard, camera, remaining distance). Engine thread
// only.
#ifndef NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGACTION_H
#define NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGACTION_H

#include <cstdint>

#include "driver_guide/routeguide/RGDefine.h"
#include "util/NaviEngineDefine.h"
#include "vos/VString.h"

namespace navi {

class CRGVCContainer;

enum _RG_Action_Kind_Enum : int32_t {
    RG_Action_Kind_Invalid = 0,
    RG_Action_Kind_Speak = 1,
    RG_Action_Kind_View = 2,
    RG_Action_Kind_Sign = 3,
};

enum _RG_Action_State_Enum : int32_t {
    RG_Action_State_Created = 0,
    RG_Action_State_Start = 1,  // shown on this cycle
    RG_Action_State_Run = 2,    // updated
    RG_Action_State_End = 3,    // hidden on this cycle
};

// Prompt priority handed to the voice queue with the text.
enum _NE_Voice_Level_Enum : int32_t { NE_Voice_Level_Invalid = 0 };

// When in the approach to a guide point a prompt is spoken.
enum _RG_Timing_Enum : int32_t { RG_Timing_None = 0 };

class CRGAction {
public:
    CRGAction() = default;
    virtual ~CRGAction() = default;
    CRGAction(const CRGAction&) = delete;
    CRGAction& operator=(const CRGAction&) = delete;

    virtual void SetActionKind(_RG_Action_Kind_Enum kind) { m_enKind = kind; }
    virtual void SetActionState(_RG_Action_State_Enum state) { m_enState = state; }
    virtual void SetDistFromVehicle(int dist) { m_nDistFromVehicle = dist; }
    virtual void SetAddDist(int dist) { m_nAddDist = dist; }
    virtual void SetGPAddDist(int dist) { m_nGPAddDist = dist; }
    virtual void SetGPLength(int length) { m_nGPLength = length; }
    virtual void SetStartTiming(int timing) { m_nStartTiming = timing; }
    virtual void SetStopTiming(int timing) { m_nStopTiming = timing; }
    virtual void SetCrossWidth(unsigned int width) { m_unCrossWidth = width; }
    virtual _RG_Action_Kind_Enum GetActionKind() const { return m_enKind; }
    virtual _RG_Action_State_Enum GetActionState() const { return m_enState; }
    virtual int GetDistFromVehicle() const { return m_nDistFromVehicle; }
    virtual int GetAddDist() const { return m_nAddDist; }
    virtual int GetGPAddDist() const { return m_nGPAddDist; }
    virtual int GetGPLength() const { return m_nGPLength; }
    virtual int GetStartTiming() const { return m_nStartTiming; }
    virtual int GetStopTiming() const { return m_nStopTiming; }
    virtual unsigned int GetCrossWidth() const { return m_unCrossWidth; }

private:
    _RG_Action_Kind_Enum m_enKind = RG_Action_Kind_Invalid;
    _RG_Action_State_Enum m_enState = RG_Action_State_Created;
    // Metres: add dist minus the vehicle add dist, refreshed every cycle.
    int32_t m_nDistFromVehicle = -1;
    // Where along the route the action starts, and its guide point.
    int32_t m_nAddDist = -1;
    int32_t m_nGPAddDist = -1;
    int32_t m_nGPLength = 0;
    // The window of distances from the vehicle in which the action starts
    // and after which it ends; each writer gives them its own meaning.
    int32_t m_nStartTiming = 0;
    int32_t m_nStopTiming = 0;
    // Junction width; half of it comes off displayed distances.
    uint32_t m_unCrossWidth = 0;
};

// A spoken prompt: its sentence as voice codes, the same sentence with a
// "<DIST>" placeholder for a replay on request, and its priority.
class CRGSpeakAction : public CRGAction {
public:
    CRGSpeakAction();
    ~CRGSpeakAction() override = default;

    void SetVoiceContainer(const CRGVCContainer* container) { m_pContainer = container; }
    void SetVoiceCodeString(const _tamsu_vi::CVString& codes) { m_strVoiceCode = codes; }
    void SetManualVoiceCodeString(const _tamsu_vi::CVString& codes) { m_strManualVoiceCode = codes; }
    const _tamsu_vi::CVString& GetVoiceCodeString() const { return m_strVoiceCode; }
    const _tamsu_vi::CVString& GetManualVoiceCodeString() const { return m_strManualVoiceCode; }
    void SetOtherActionFlag(int flag) { m_bOtherAction = flag; }
    int GetOtherActionFlag() const { return m_bOtherAction; }
    void SetDestArriveActionFlag(int flag) { m_bDestArrive = flag; }
    int GetDestArriveActionFlag() const { return m_bDestArrive; }
    void SetVIAArriveActionFlag(int flag, unsigned int legIndex) {
        m_bVIAArrive = flag;
        m_unVIALegIdx = legIndex;
    }
    int GetVIAArriveActionFlag(unsigned int* legIndex) const {
        if (legIndex != nullptr) *legIndex = m_unVIALegIdx;
        return m_bVIAArrive;
    }
    void SetVoiceLevel(_NE_Voice_Level_Enum level) { m_enVoiceLevel = level; }
    _NE_Voice_Level_Enum GetVoiceLevel() const { return m_enVoiceLevel; }
    void SetVoiceTiming(_RG_Timing_Enum timing) { m_enTiming = timing; }
    _RG_Timing_Enum GetVoiceTiming() const { return m_enTiming; }

    // Expands the sentence with the phrase table into a new NMalloc block of
    // UTF-16 text (*bytes counts the terminator) and gives the level. The
    // table's answer: 1, or 2/4 (nothing allocated); 2 without a table.
    int GetVoiceBuffer(_NE_SoundMode_Enum mode, _NE_Voice_Level_Enum* level, unsigned char** text,
                       unsigned int* bytes) const;
    // The sentence for the vehicle's position: "前方顺行." more than 500 km
    // before the guide point, else the manual sentence with the distance
    // spoken in place of "<DIST>"; expanded as GetVoiceBuffer does.
    int GetManualVoiceBuffer(const _RG_JourneyProgress_t* progress, _NE_SoundMode_Enum mode, unsigned char** text,
                             unsigned int* bytes) const;
    // Appends d as a replay speaks it, without rounding: digit by digit
    // below 10 m, to the ten below 100 m, to the hundred below 10 km, then
    // every group; nothing for d < 0.
    static void ConnectDist_Manual(int d, _tamsu_vi::CVString& out);

private:
    int Expand(_NE_SoundMode_Enum mode, const _tamsu_vi::CVString& codes, unsigned char** text,
               unsigned int* bytes) const;

    _NE_Voice_Level_Enum m_enVoiceLevel = NE_Voice_Level_Invalid;
    _tamsu_vi::CVString m_strVoiceCode;
    _tamsu_vi::CVString m_strManualVoiceCode;
    _RG_Timing_Enum m_enTiming = RG_Timing_None;
    // Not about the next maneuver: skipped by the manual replay.
    int32_t m_bOtherAction = 0;
    int32_t m_bDestArrive = 0;
    // A via prompt marks its leg passed when it fires.
    int32_t m_bVIAArrive = 0;
    uint32_t m_unVIALegIdx = 0;
    const CRGVCContainer* m_pContainer = nullptr;  // the speak writer's own table
};

enum _RG_ViewAction_Kind_Enum : int32_t {
    RG_ViewAction_Kind_None = 0,
    RG_ViewAction_Kind_GridMap = 1,
    RG_ViewAction_Kind_DirectBoard = 2,
};

// A junction picture: background and arrow names (the image pack's keys),
// when it shows and the road names around the crossing.
struct _RG_GridMap_Info_t {
    uint16_t szBackground[32];  // not always terminated when 32 units long
    uint16_t szArrow[32];
    int32_t nDisplayDist;
    int32_t nRemainDist;  // guide-point add dist - length - vehicle add dist
    int32_t nReserved;    // cleared on every update
    uint16_t szInRoadName[32];
    uint16_t szOutRoadName[32];
};

struct _RG_DirectBoard_Info_t {
    uint16_t szFirst[32];
    uint16_t szSecond[32];
    int32_t anReserved[8];  // never filled here
};

class CRGViewAction : public CRGAction {
public:
    CRGViewAction();
    ~CRGViewAction() override = default;

    void SetViewKind(_RG_ViewAction_Kind_Enum kind) { m_enViewKind = kind; }
    _RG_ViewAction_Kind_Enum GetViewKind() const { return m_enViewKind; }
    void SetGridMapInfo(const _RG_GridMap_Info_t& info) { m_stGridMap = info; }
    int GetGridMapInfo(_RG_GridMap_Info_t& info) const {
        info = m_stGridMap;
        return 1;
    }
    _RG_GridMap_Info_t& GridMapInfo() { return m_stGridMap; }
    void SetDirectBoardInfo(const _RG_DirectBoard_Info_t& info) { m_stDirectBoard = info; }
    int GetDirectBoardInfo(_RG_DirectBoard_Info_t& info) const {
        info = m_stDirectBoard;
        return 1;
    }
    // Deform maps carry nothing yet.
    void SetDeformMapInfo() {}
    int GetDeformMapInfo() const { return 1; }

private:
    _RG_ViewAction_Kind_Enum m_enViewKind = RG_ViewAction_Kind_None;
    _RG_GridMap_Info_t m_stGridMap;
    _RG_DirectBoard_Info_t m_stDirectBoard;
};

enum _RG_SignAction_Kind_Enum : int32_t {
    RG_SignAction_Kind_None = 0,
    RG_SignAction_Kind_CurRoadName = 1,
    RG_SignAction_Kind_SimpleMap = 2,
    RG_SignAction_Kind_Joint = 3,
    RG_SignAction_Kind_VehicleLane = 4,
    RG_SignAction_Kind_Tunnel = 5,
    RG_SignAction_Kind_Bridge = 6,
    RG_SignAction_Kind_Railway = 7,
    RG_SignAction_Kind_BlindBend = 8,
    RG_SignAction_Kind_BlindSlope = 9,
    RG_SignAction_Kind_Rockfall = 10,
    RG_SignAction_Kind_Accident = 11,
    RG_SignAction_Kind_Camera = 12,
    RG_SignAction_Kind_RemainInfo = 13,
};

struct _RG_RemainInfo_t {
    int32_t nRemainDist;  // metres
    int32_t nRemainTime;  // seconds
};

class CRGSignAction : public CRGAction {
public:
    CRGSignAction();
    ~CRGSignAction() override = default;

    void SetSignKind(_RG_SignAction_Kind_Enum kind) { m_enSignKind = kind; }
    _RG_SignAction_Kind_Enum GetSignKind() const { return m_enSignKind; }
    void SetInLinkName(const _tamsu_vi::CVString& name) { m_strInLinkName = name; }
    const _tamsu_vi::CVString& GetInLinkName() const { return m_strInLinkName; }
    void SetOutLinkName(const _tamsu_vi::CVString& name) { m_strOutLinkName = name; }
    const _tamsu_vi::CVString& GetOutLinkName() const { return m_strOutLinkName; }
    void SetCurRoadName(const _tamsu_vi::CVString& name) { m_strCurRoadName = name; }
    const _tamsu_vi::CVString& GetCurRoadName() const { return m_strCurRoadName; }
    void SetRemainInfo(const _RG_RemainInfo_t& info) { m_stRemain = info; }
    const _RG_RemainInfo_t& GetRemainInfo() const { return m_stRemain; }
    void SetDistToNextGP(int dist) { m_nDistToNextGP = dist; }
    int GetDistToNextGP() const { return m_nDistToNextGP; }
    void SetTurnKind(_NE_Maneuver_Kind_Enum kind) { m_enTurnKind = kind; }
    _NE_Maneuver_Kind_Enum GetTurnKind() const { return m_enTurnKind; }
    void SetJointType(_NE_Joint_Type_Enum type) { m_enJointType = type; }
    _NE_Joint_Type_Enum GetJointType() const { return m_enJointType; }
    void SetLaneInfo(const _NE_VehicleLineInfo_t& lanes) { m_stLanes = lanes; }
    const _NE_VehicleLineInfo_t& GetLaneInfo() const { return m_stLanes; }
    _NE_VehicleLineInfo_t& LaneInfo() { return m_stLanes; }
    void SetCameraType(int type) { m_nCameraType = type; }
    int GetCameraType() const { return m_nCameraType; }
    void SetCameraSpeed(int speed) { m_nCameraSpeed = speed; }
    int GetCameraSpeed() const { return m_nCameraSpeed; }
    void SetCrossShape(const _NE_CrossShape_t& shape) { m_stCrossShape = shape; }
    _NE_CrossShape_t GetCrossShape() const { return m_stCrossShape; }

private:
    _RG_SignAction_Kind_Enum m_enSignKind = RG_SignAction_Kind_None;
    _tamsu_vi::CVString m_strInLinkName;
    _tamsu_vi::CVString m_strOutLinkName;
    _tamsu_vi::CVString m_strCurRoadName;
    _RG_RemainInfo_t m_stRemain = {};
    int32_t m_nDistToNextGP = 0;
    _NE_Maneuver_Kind_Enum m_enTurnKind = NE_Maneuver_Kind_Invalid;
    _NE_Joint_Type_Enum m_enJointType = NE_Joint_Type_Invalid;
    _NE_VehicleLineInfo_t m_stLanes = {};
    int32_t m_nCameraType = 0;  // 1 speed camera, 0 any other
    int32_t m_nCameraSpeed = 0;
    _NE_CrossShape_t m_stCrossShape = {};
};

}  // namespace navi

#endif  // NAVI_DRIVER_GUIDE_ROUTEGUIDE_RGACTION_H
