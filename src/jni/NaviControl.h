// The navigation controller: the one object between the bridge's navigation
// natives and the navigation engine. It makes the voice queue, the engine and
// the statistics collector, hands route points (map units in, GCJ-02 to the
// engine), plan, select and guidance commands and position input to the
// engine, and keeps its own copy of what the engine reports: the routes of
// up to four plan modes with their road conditions, start, via, destination
// and car positions (map units x 100), and the latest record of every
// guidance display. The engine's out-messages arrive through
// NaviEngineCallback on the engine thread (NaviControlMessage.cpp); the
// handlers fill the copies and post UI messages to Java, which reads the
// display copies back through the bundle fillers (NaviBundle.h).
//
// Concurrency: Java threads call the operations, the engine thread runs the
// handlers. MapviewInfoMutex guards what the map layers read (routes, road
// conditions, positions, cross shape, layer flags, current plan mode when it
// is marked); AppInfoMutex guards the display records, route style, node
// index, HUD values and the GPS fixed state. Neither is held around an engine
// call or a post, except MapRefresh's GetRouteInfo under MapviewInfoMutex,
// and no path holds both. Flags written on one thread and read on the other
// are atomic.
#ifndef JNI_NAVICONTROL_H
#define JNI_NAVICONTROL_H

#include <atomic>
#include <cstdint>
#include <functional>

#include "NaviGridMapDataIF.h"
#include "NaviStatisticsIF.h"
#include "VoiceIF.h"
#include "map_match/MapMatchDefine.h"
#include "navi_control/NaviEngineIF.h"
#include "com/util/VBundle.h"
#include "util/NMutex.h"
#include "vos/VGeometry.h"
#include "vos/VTempl.h"

// A route of one plan mode as the controller keeps it.
struct NaviRouteRecord {
    int nMode;                                     // plan mode; 0 empty
    _tamsu_vi::CVArray<navi::_NE_Pos_t> arrShape;  // map units x 100
    navi::_NE_RouteInfo_t stInfo;                  // engine copy, released through the engine
};

// Road conditions of one plan mode.
struct NaviRoadConditionRecord {
    int nMode;
    _tamsu_vi::CVArray<navi::_NE_RoadCondition_Item_t> arrItems;
};

// Copies of display records that Java reads (state word first, as the engine
// sends them).
struct NaviHUDData {
    int nDirection;   // sector 0 to 7
    int nRemainDist;  // metres
    int nSpeed;
};

// GCJ-02 degrees to map units x 100; (0, 0) when the point does not convert.
navi::_NE_Pos_t NaviControlLL2MC100(const navi::_NE_Pos_t& ll);

class CNaviControl {
public:
    // Seams: how the engine, voice queue and statistics collector are made and
    // released. Defaults are the real ones; tests put doubles in before Init.
    using EngineMaker = std::function<navi::CNaviEngineIF*(const navi::_NE_Config_t&)>;
    using EngineReleaser = std::function<void(navi::CNaviEngineIF*)>;
    using VoiceMaker = std::function<CVoiceIF*(const char*)>;
    using VoiceReleaser = std::function<void(CVoiceIF*)>;
    using StatisticsGetter = std::function<CNaviStatisticsIF*()>;
    using MessageReleaser = std::function<void(navi::_NE_OutMessage_t&)>;

    CNaviControl();
    // Uninit when an engine or voice queue is still held.
    ~CNaviControl();
    CNaviControl(const CNaviControl&) = delete;
    CNaviControl& operator=(const CNaviControl&) = delete;

    void SetEngineMaker(EngineMaker make, EngineReleaser release);
    void SetVoiceMaker(VoiceMaker make, VoiceReleaser release);
    void SetStatisticsGetter(StatisticsGetter get);
    // How handlers give a fetched message's content back (default
    // CNaviEngineIF::ReleaseMessageContent).
    void SetMessageReleaser(MessageReleaser release);

    // Resets the run state, makes the voice queue (module directory +
    // "/Resource.dat") unless there is one, builds the configuration from the
    // memory cache's phone information and resourceDirectory (UTF-8), makes
    // and starts the engine unless there is one, connects the statistics.
    // 1 when this call made the engine; 0 when the voice queue or memory cache
    // cannot be made (no engine then), or an engine already existed.
    int Init(const char* resourceDirectory);
    // Drops every route and display record, stops and releases engine and
    // voice queue, disconnects the statistics (the collector stays). 1.
    int Uninit();

    // ---- route points and plan (1 success, 0 failure or no engine)
    int SetNaviStartPoint(navi::_NE_RouteNode_t& node);
    // Converts the nodes in place.
    int SetNaviEndPoint(_tamsu_vi::CVArray<navi::_NE_RouteNode_t>& nodes);
    int GetNaviStartPoint(navi::_NE_RouteNode_t& node);
    int GetNaviOriginalStartPoint(navi::_NE_RouteNode_t& node);
    int GetNaviDests(_tamsu_vi::CVArray<navi::_NE_RouteNode_t>& nodes);
    int SetNaviCalcMode(int mode);
    // Drops shown routes first; the engine writes the calculation id.
    int CalcNaviRoute(int mode, unsigned int& calcId);
    int CancelCalc(unsigned int calcId);
    // 0 before the engine reported a finished calculation; moves the route of
    // mode into record 0 and empties the others.
    int SelectNaviRoute(int mode);
    int MarkCurRouteMode(int mode);
    int DeleteRoute();
    // The engine's route information of mode; the caller gives it back with
    // ReleaseRouteResult.
    int GetRouteResult(int mode, navi::_NE_RouteInfo_t& info);
    void ReleaseRouteResult(navi::_NE_RouteInfo_t& info);
    int hasRoute(int mode);
    int GetCurRouteMode();
    int IsHasRoute() const { return m_bHasRoute.load(); }
    void SetHasRoute(int has) { m_bHasRoute.store(has); }

    // ---- guidance
    // 0 before a route was selected; engine result otherwise.
    int StartNavi(navi::_NE_Locate_Mode_Enum locateMode, const unsigned short* trackPath);
    int StopNavi();
    int PauseNavi();
    int ResumeNavi();
    int SetBrowseStatus(int browse);
    int IsBrowseStatus();
    int IsGuidePauseStatus();
    int IsNaviYawing();
    // 3 idle, 0 idle browsing, 1 guiding, 2 guiding browsing, -1 otherwise.
    int GetNaviSysStatus();
    int GetNaviMode(navi::_NE_Locate_Mode_Enum& mode);
    int SetRecordGPSTrack(int on);
    int IsRecordGPSTrack();
    void SetNaviGuideSpeed(int step, int speed, int second);
    int SetNaviGuideAngle(int angle);
    int ManualPlaySound();
    // Queues the "guidance continues" prompt; the voice result, 0 without a
    // voice queue.
    int GenerateContinueGuideSpeak();
    int EnableRoadCondition(int on);
    void ChangeSpeakNotifySetting(int kind, int value);
    void EnableNaviEngine(int on) { m_bEngineMsgEnabled.store(on); }
    void SetHUDEnabled(int on) { m_bHUDEnabled.store(on); }

    // ---- position input
    void PushGPSDataChange(double longitude, double latitude, float speed, float direction, float accuracy, int,
                           double);
    void PushSensorChange(double a1, double a2, double a3, double a4, double a5, double a6);
    void PushNmeaChange(const char* nmea);
    void PushNetStatusChange(int status);

    // ---- map view and display state
    int GetCarPoint(_tamsu_vi::_VPoint& point);
    float GetRotateAngle();
    void SetRotateMode(int mode);
    int GetRotateMode() const { return m_nRotateMode; }
    void SetRouteStyle(int style);
    int GetRouteStyle();
    void SetEnableSwitchRouteStyle(int on);
    void SetGuideLineShow(int on);
    void SetNodeIndex(int index);
    int GetNodeIndex();
    void SetIsSettingPoint(int on) { m_bSettingPoint.store(on); }
    int GetIsSettingPoint() const { return m_bSettingPoint.load(); }
    int GetNaviRouteBound(_tamsu_vi::CVRect& rect);
    int GetNaviRouteBoundFullView(_tamsu_vi::CVRect& rect, int mode);
    void ResetMapZoomState();
    // A map operation of the manager, unless a point is being set (then the
    // flag is answered and nothing is asked).
    int PostMessageToEngine(unsigned int id, unsigned int wParam, int lParam);
    int PostMessageToUI(unsigned int id, unsigned int wParam, int lParam);
    void SetGridMapPath(const char* path) { m_clGridMapData.SetResPath(path); }
    int GetGridMapData(const char* name, unsigned int kind, unsigned char** data, unsigned int& length) {
        return m_clGridMapData.GetGridMapData(name, kind, data, length);
    }
    void ReleaseGridMapData(unsigned char* data) { m_clGridMapData.Release(data); }
    int IsImageInResPack(const char* name) { return m_clGridMapData.JudgeImageInResPack(name) == 3 ? 1 : 0; }

    // ---- display records for Java, copied under AppInfoMutex
    int GetRasterMapInfo(navi::_NE_RasterMap_t& out);
    int GetDirectBoardInfo(navi::_NE_RasterMap_t& out);
    int GetSimpleMapInfo(navi::_NE_SimpleMap_t& out);
    int GetCurRoadName(navi::_NE_CurRoad_t& out);
    int GetLaneInfo(navi::_NE_Lane_t& out);
    int GetHUDData(NaviHUDData& out);
    int GetNaviGPS();
    int GetEngineVer(navi::_Navi_Ver_t& ver);

    // The engine's external callback; user is the controller.
    static int NaviEngineCallback(void* user, unsigned int id, navi::_NE_OutMessage_Type_Enum type);
    // Fetches message id from the engine and hands it to its handler.
    void HandleNaviEngineMessage(unsigned int id);
    // Sector 0 to 7 of a heading in degrees, sector 0 centred on north.
    static int CaculateCarRotateDirection(float angle);

    // Read access for the bridge's readers and tests.
    const navi::_NE_Config_t& GetConfig() const { return m_stConfig; }
    navi::CNaviEngineIF* GetEngine() const { return m_pEngine; }
    int GetSyncFlag(int operation) const;
    // Copies of the map records under MapviewInfoMutex.
    int GetRouteRecord(int index, int& mode, _tamsu_vi::CVArray<navi::_NE_Pos_t>& shape,
                       navi::_NE_RouteInfo_t* info = nullptr);
    int GetRoadConditionRecord(int index, int& mode, _tamsu_vi::CVArray<navi::_NE_RoadCondition_Item_t>& items);
    int GetCrossShape(navi::_NE_CrossShape_t& shape);
    int IsClearData() const { return m_bClearData.load(); }

    // ---- layer data for the navigation map (NaviLayerData.cpp)
    // Each builder runs on the map load thread under MapviewInfoMutex and
    // writes its layer's element list into out as "dataset" (one bundle per
    // drawable element). The two trailing arguments are not used.
    // Route layer, plain route: the current route's line, the car position
    // and the update flags; the dataset only after a rebuild or a style
    // switch. 1.
    int GetNaviRouteData(_tamsu_vi::CVBundle& out, unsigned long, unsigned long&);
    // Route layer coloured by road conditions, cut into chunks of at most 201
    // points; "carpos_index" names the chunk of the car. 1; 0 with nothing
    // written when the road conditions cannot be repaired.
    int GetNaviITSRouteData(_tamsu_vi::CVBundle& out, unsigned long, unsigned long&);
    // Node-spec layer, special view: maneuver points and the segments between
    // them for every stored route. 1 when a dataset was written, else 0.
    int GetNaviRouteSpecData(_tamsu_vi::CVBundle& out, unsigned long, unsigned long&);
    // Special view of the current route with its segments coloured by road
    // conditions; answers as GetNaviRouteSpecData without usable road
    // conditions. 1 when a dataset was written, else 0.
    int GetNaviITSRouteSpecData(_tamsu_vi::CVBundle& out, unsigned long, unsigned long&);
    // Node-spec layer, full view: one span per road-condition item. 1 when a
    // dataset was written, else 0 (also for irreparable road conditions).
    int GetNaviAllViewRouteData(_tamsu_vi::CVBundle& out, unsigned long, unsigned long&);
    // Node layer: start, vias, destination and, while guiding, the car, its
    // guide line and the junction arrow (showDetail 1). Built anew on every
    // call. 1 when a dataset was written, else 0.
    int GetNaviNodeData(_tamsu_vi::CVBundle& out, unsigned long, unsigned long&, int showDetail);

private:
    // Run state reset of Init.
    void ResetRunState();
    // The four display and map copies emptied (ClearData of the layers).
    void ClearData();
    void EmptyRoute(NaviRouteRecord& route);
    // The memory cache's phone information, filtered, into the configuration;
    // 0 when the cache cannot be made.
    int BuildPhoneInfo();
    navi::_NE_GPS_Pos_t MakeFix(double x, double y, float speed, float direction, float accuracy) const;
    void SetLayerUpdateFlags(bool withRoute, bool withClear);
    void ReleaseContent(navi::_NE_OutMessage_t& message);
    // The engine's guidance status; false (status zero) without an engine.
    bool ReadGuideStatus(navi::_NE_Guide_Status_t& status);
    // The route record (0 to 3) of plan mode 2, 4, 8 or 32; -1 for others.
    static int RecordOfMode(int mode);
    // dst becomes a copy of src, or stays as it was when memory runs out:
    // a record is never left half replaced.
    template <class T>
    static bool CopyWhole(_tamsu_vi::CVArray<T>& dst, const _tamsu_vi::CVArray<T>& src) {
        const int n = src.GetSize();
        dst.SetSize(n);
        if (dst.GetSize() != n) return false;
        for (int i = 0; i < n; ++i) dst[i] = src.GetData()[i];
        return true;
    }

    // Layer builders with MapviewInfoMutex held.
    int BuildRouteSpecData(_tamsu_vi::CVBundle& out);
    // The record index of the current route (the last whose mode is the
    // current plan mode); -1 when there is none.
    int CurrentRouteIndex() const;
    // The road conditions of the current plan mode (the last record of that
    // mode); empty when there are none.
    void CurrentRoadConditions(_tamsu_vi::CVArray<navi::_NE_RoadCondition_Item_t>& items) const;
    // Writes "carpos_x" and "carpos_y" (position + 1.0) of the car or, when
    // it has no position, of the first point of shape.
    void WriteCarPosition(_tamsu_vi::CVBundle& out, const _tamsu_vi::CVArray<navi::_NE_Pos_t>* shape,
                          bool carNeedsBoth) const;

    // ---- handlers of the out-message types
    void HandleSyncOperaResult(navi::_NE_OutMessage_t& message);
    void PlaySound(navi::_NE_OutMessage_t& message);
    void NaviStatusChange(unsigned int id, navi::_NE_OutMessage_t& message);
    void MapRefresh(unsigned int id, navi::_NE_OutMessage_t& message);
    void GPSChange(unsigned int id, navi::_NE_OutMessage_t& message);
    void RoutePlanResult(unsigned int id, navi::_NE_OutMessage_t& message);
    void CurRoadChange(unsigned int id, navi::_NE_OutMessage_t& message);
    void SimpleMapUpdate(unsigned int id, navi::_NE_OutMessage_t& message);
    void RasterExpandMapUpdate(unsigned int id, navi::_NE_OutMessage_t& message);
    void LaneInfoUpdate(unsigned int id, navi::_NE_OutMessage_t& message);
    void DirectBoardInfoUpdate(unsigned int id, navi::_NE_OutMessage_t& message);
    void AssistantIconUpdate(unsigned int id, navi::_NE_OutMessage_t& message);
    void RemainInfoUpdate(unsigned int id, navi::_NE_OutMessage_t& message);

    // Seams.
    EngineMaker m_fnMakeEngine;
    EngineReleaser m_fnReleaseEngine;
    VoiceMaker m_fnMakeVoice;
    VoiceReleaser m_fnReleaseVoice;
    StatisticsGetter m_fnGetStatistics;
    MessageReleaser m_fnReleaseMessage;

    // Engine, its configuration, the voice queue, the collector.
    navi::CNaviEngineIF* m_pEngine;
    CNaviGridMapDataIF m_clGridMapData;
    navi::_NE_Config_t m_stConfig;
    CVoiceIF* m_pVoice;
    CNaviStatisticsIF* m_pStatistics;
    CNMutex m_mtxMapviewInfo;
    CNMutex m_mtxAppInfo;

    // Synchronous operations 1 to 6 confirmed by the engine (engine thread
    // sets, Java threads clear and read).
    std::atomic<int> m_anSyncFlags[6];

    // Map copy, under MapviewInfoMutex.
    navi::_NE_Pos_t m_stStartPos;
    navi::_NE_Pos_t m_stDestPos;
    navi::_NE_Pos_t m_astViaPos[4];
    int m_nViaCount;
    NaviRouteRecord m_astRoutes[4];
    float m_fCarAngle;
    navi::_NE_Pos_t m_stCarPos;
    int m_nCarShapeIdx;
    navi::_NE_Pos_t m_stMatchPos;
    navi::_NE_CrossShape_t m_stCrossShape;  // map units x 100
    int m_nCurPlanMode;
    NaviRoadConditionRecord m_astRoadConditions[4];
    int m_nLastRemainDist;  // of the simple map, for the automatic zoom
    int m_anZoomState[2];
    navi::_NE_RouteNode_t m_stSavedStart;
    int m_bGuideLineShow;
    int m_bSwitchRouteStyle;

    // Layer update flags (builders of the map load thread clear them).
    std::atomic<int> m_bRouteDataUpdate;
    std::atomic<int> m_bClearData;
    std::atomic<int> m_bAllViewDataUpdate;
    std::atomic<int> m_bITSRouteSpecDataUpdate;
    std::atomic<int> m_bITSRouteDataUpdate;

    // Stored element lists of the route and node-spec layers, under
    // MapviewInfoMutex; rebuilt only when their update flag is set.
    _tamsu_vi::CVArray<_tamsu_vi::CVBundle> m_RouteDestArray;
    _tamsu_vi::CVArray<_tamsu_vi::CVBundle> m_ITSRouteDestArray;
    _tamsu_vi::CVArray<_tamsu_vi::CVBundle> m_ITSRouteSpecDestArray;
    _tamsu_vi::CVArray<_tamsu_vi::CVBundle> m_AllViewDestArray;

    // Display copy, under AppInfoMutex.
    navi::_NE_GPSChange_t m_stGPS;
    navi::_NE_CurRoad_t m_stCurRoad;
    navi::_NE_RasterMap_t m_stExpandMap;
    navi::_NE_AssistantIcon_t m_stAssistantIcon;
    navi::_NE_SimpleMap_t m_stSimpleMap;
    navi::_NE_RasterMap_t m_stDirectBoard;
    navi::_NE_Lane_t m_stLane;
    float m_fCarAngleCopy;
    int m_nRouteStyle;
    NaviHUDData m_stHUD;
    int m_nLastHUDDirection;
    int m_bIsGpsFixed;
    int m_nNodeIndex;

    // Switches and flags shared by both threads.
    std::atomic<int> m_bHasRoute;
    std::atomic<int> m_bRoadConditionOn;
    std::atomic<int> m_bEngineMsgEnabled;
    std::atomic<int> m_bGuideStopped;
    std::atomic<int> m_bSettingPoint;
    std::atomic<int> m_bHUDEnabled;
    navi::_NE_Guide_Setting_t m_stGuideSetting;
    int m_nRotateMode;
};

#endif  // JNI_NAVICONTROL_H
