// The GL map control: the one map of the process that the application
// bridge drives through IVMapbaseInterface. It is made on first use by
// GetInstance (the factory's "tamsu_map_vmap_control"), counted by AddRef and
// Release, and destroyed by the last Release, after which GetInstance makes a
// fresh one.
//
// The target status is class-wide: the data engine's services read it
// through GetMapStatus from any thread, so it is read and written under one
// small lock.
#ifndef VI_FRAMEWORK_VIEW_VMAPCONTROL_H
#define VI_FRAMEWORK_VIEW_VMAPCONTROL_H

#include <atomic>
#include <cstdint>

#include "view/BaseLayer.h"
#include "view/VAnimation.h"
#include "view/VMapbaseInterface.h"
#include "view/VStyleInterface.h"
#include "vos/VTempl.h"
#include "vos/VMutex.h"
#include "vos/VMsg.h"
#include "vos/VString.h"
#include "vos/VThread.h"

namespace _tamsu_framework {

class IVMapDataengineInterface;

// One pass of the draw list: the layer and the pass number its Draw gets.
struct DrawElement {
    CBaseLayer* layer = nullptr;
    DRAW_TYPE type = 0;
};

// The limits of the map centre's level and position in the current control
// mode, read by other parts of the engine at the moment of use: levels 3 to
// 19 and the extent -20037508 to 20037508 on both axes at load. Written by
// the mode switch on the application thread, read on any thread.
extern std::atomic<int32_t> _MOCTO_MIN_LEVEL_;
extern std::atomic<int32_t> _MOCTO_MAX_LEVEL_;
extern std::atomic<int32_t> _MOCTO_MAP_MIN_X_;
extern std::atomic<int32_t> _MOCTO_MAP_MAX_X_;
extern std::atomic<int32_t> _MOCTO_MAP_MIN_Y_;
extern std::atomic<int32_t> _MOCTO_MAP_MAX_Y_;

class CVMapControl : public IVMapbaseInterface, public _tamsu_vi::CVMsgObserver {
public:
    // Message ids the control posts and observes: 39 asks Java for frames
    // (wParam 1), tells it the map is idle (0) or an animation ended (100);
    // 4000 answers a screenshot; 65289 is the data stores' progress.
    static constexpr unsigned int kRedrawMessage = 39;
    static constexpr unsigned int kScreenShotMessage = 4000;
    static constexpr unsigned int kDataMessage = 65289;

    // Made with VNew by GetInstance only.
    CVMapControl();
    virtual ~CVMapControl();
    CVMapControl(const CVMapControl&) = delete;
    CVMapControl& operator=(const CVMapControl&) = delete;

    // The process's control, made (and its OnCreate run) on first use; null
    // when it cannot be allocated.
    static CVMapControl* GetInstance();

    // Only VI_MAPCONTROL_IID: a reference added, the control in *out, V_S_OK.
    // V_E_NOTIMPL for another id or a null out.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    // The count after the change; at 0 the control is destroyed and
    // forgotten.
    int Release() override;
    int AddRef() override;

    // The target status: unless equal in bound to the current one, clamped
    // into the mode's limits (level, overlook, centre; rotation into 0 to
    // 360 by one step), its screen offsets taken at once, stored, and a
    // redraw forced. With animate the target moves there over durationMs
    // (at once for 0), eased, frame by frame.
    void SetMapStatus(CMapStatus& status, int animate, unsigned long durationMs) override;
    // A copy of the class-wide target status.
    CMapStatus GetMapStatus() override;
    // The level at which bound (map units) fills the screen of the target
    // status in the current mode; the target level for an empty bound or a
    // screen too small to measure with.
    float GetZoomToBound(CVRect bound) override;
    EMAPCONTROLMODE GetMapControlMode() override { return static_cast<EMAPCONTROLMODE>(m_eControlMode.load()); }
    int IsIndoorMode() override { return m_eControlMode.load() == MAPCONTROL_MODE_INDOOR ? 1 : 0; }

    // A drag from one screen point to another. Modes 1 and 2 move the
    // target centre by the map distance between the points (nothing when a
    // point has no map point); mode 3 turns the panorama, the overlook held
    // in -180 to -75. A drag with a speed (pixels per second) is a fling
    // that carries the move on, slowing to rest over durationMs. Any
    // running animation stops first.
    void DragMap(CVPoint from, CVPoint to, unsigned long speed, unsigned long durationMs) override;
    // Screen pixel to map point: the point under the pixel in the matrices
    // of the last frame plus the target centre; 1, or 0 with out untouched.
    int ScrPtToGeoPoint(CVPoint screen, _tamsu_vi::_VDPoint& out) override;
    // Map point to screen pixel through the matrices of the last frame; 1/0.
    int GeoPointToScrpt(CVPoint map, CVPoint& out) override;
    // GL thread, inside Draw with the draw mutex held: when the target status
    // changed since the last frame, saves the GL matrices for it and writes
    // its view quadrangle (screen corners as map points in modes 1 and 2,
    // the angle window in mode 3) into the target; the copy becomes the
    // drawn status. Mode 1 leaves out the sky above the horizon of a steep
    // overlook (m_uiSkyOffset).
    void UpdataMapBound();
    // The status of the last frame.
    static CMapStatus GetRenderStatus();

    // The level and overlook limits of the current mode, the extent reset to
    // the whole map (modes 1 to 3; other modes change nothing).
    void UpdateMapControlLimited();
    // Clamps status into the current limits, as every set, drag and
    // animation step does.
    static void ClampStatus(CMapStatus& status);

    // 1 while an animation or a fling moves the target status.
    int IsRunning() override { return m_animation.IsRunning(); }
    void StopAnimation() override { m_animation.StopAnimation(); }

    // Start-up with the bridge's parameters: the data engine's Init (roots,
    // view size, density class 2 above "ndpi" 180), then the style engine's
    // resources at "fdpi" / 160 (/ 252 on dense screens), the engines and
    // update types handed to the built-in layers, and mode 1. 0 without a
    // data engine or when either engine fails to start; a style failure
    // releases the style resources again and skips the mode.
    int Init(CVBundle& params) override;

    // GL thread, one frame: the shared textures made when missing, the
    // animation advanced, the view bound brought up to date, the draw list
    // drawn in order, the sky, a pending screenshot; an idle frame more than
    // 1000 ms after the last request for frames posts (39, 0, 0). Deletes
    // first the GL names that removed layers and a style reload left behind.
    void Draw() override;
    // Loading stops (the thread sleeps) and Java hears the map is idle,
    // once per pause.
    void OnPause() override;
    // Loading runs again (the load thread starts on first use); frames are
    // asked for when neither side asked last time.
    void OnResume() override;
    // After the GL context was lost: every GL name of the control and its
    // layers becomes 0 (nothing to delete, the context is gone) and the
    // layers reload; the grid and street layers drop their data.
    void ResetImageRes() override;
    int GetMapRenderType() override { return 2; }
    // The next frame is written to path as a PNG; message 4000 (0, 1) when
    // it was, (0, 0) when not. The path is emptied either way.
    void SaveScreenToLocal(CVString& path) override;
    // The nearest object at a screen point: of the listed layer handle
    // names, else of the layer whose answer has the smallest "dis" (the
    // later layer on a tie). 1 when out got an answer; out is untouched
    // otherwise.
    int GetNearlyObjID(unsigned int handle, CVPoint& point, CVBundle& out, int flag) override;

    // Mode 1 normal map, 2 indoor map of the building in focus, 3 street
    // panorama; each has its own limits. Entering 2 or 3 saves the layers'
    // visibility and the status, which the return to 1 restores (the
    // centre stays where it is). Mode 2 without a building in focus only
    // sets the mode and its limits. Answers the mode in force.
    EMAPCONTROLMODE SetMapControlMode(EMAPCONTROLMODE mode) override;
    void EnterIndoorMode() override { SetMapControlMode(MAPCONTROL_MODE_INDOOR); }
    void ExitIndoorMode() override { SetMapControlMode(MAPCONTROL_MODE_NORMAL); }
    EMAPSTYLEMODE GetStyleMode() override { return static_cast<EMAPSTYLEMODE>(m_eStyleMode.load()); }

    // Message 65289 (data-store progress): marks the layers whose data
    // changed for reloading, takes new style data (code 13, lParam 1) and
    // moves to a matched street-view point (code 66). Other ids answer 0.
    int Update(unsigned int id, unsigned int wParam, int lParam) override;

    // One round of the load thread: Req of every shown layer in load-list
    // order under the load mutex; frames are asked for (39, 1, 0) when data
    // was handed over and the last frame was idle, or a redraw is forced.
    // Answers the ms to sleep before the next round (1 after a request, 100
    // otherwise or while paused).
    unsigned int LoadCycle();
    // The sky over the horizon of a steep overlook: the day (or, in style
    // mode 3, night) sky texture in the top m_uiSkyOffset rows. Nothing
    // while either the offset or the texture height is 0.
    void DrawSky(CMapStatus& status);

    // Set when the next frame must be drawn whatever the layers answer.
    std::atomic<int32_t> m_bForceRedraw;

    // The factories of the layers AddLayer makes by tag (extension,
    // location, popup, item) registered under their class ids; an id that
    // already has a factory keeps it.
    static void RegisterOverlayFactories();

    // Makes, through the registry, the nine built-in layers, the data engine
    // and the style engine, in that order, stopping at the first failure.
    // Only when all eleven exist are they kept, the draw and load lists
    // filled and the optional layers hidden; V_S_OK. On a failure whatever
    // was made is released again (the control keeps none of it) and the
    // failing code is answered.
    VHRESULT OnCreate();
    // Releases the member layers and engines that are set.
    void OnDestory();

    // Layers by handle (see IVMapbaseInterface).
    unsigned int AddLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                          CVString tag) override;
    unsigned int AddNavigationLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                                    CVString tag) override;
    unsigned int InsertLayerAt(int position, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                               unsigned long intervalMs, CVString tag) override;
    unsigned int InsertNavigationLayerAt(int position, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                                         unsigned long intervalMs, CVString tag) override;
    int RemoveLayer(unsigned int handle) override;
    int GetLayerPos(unsigned int handle) override;
    void ShowLayers(unsigned int handle, int show) override;
    int LayersIsShow(unsigned int handle) override;
    void SetLayersClickable(unsigned int handle, int clickable) override;
    void UpdataLayers(unsigned int handle) override;
    void UpdataBaseLayers() override;
    void ClearLayer(unsigned int handle) override;
    void SetFocus(unsigned int handle, unsigned long objId, int focus, CVBundle& params) override;
    void MouseEvent(int x, int y, int event) override;
    void SetDataUpdataType(unsigned int handle, EEXTENSIONUPDATATYPE type, unsigned long intervalMs) override;

    // Offline city records through the data engine (commands 202 to 215,
    // 102): each sends its command and answers 1 (OnUsrcityMsgInterval: 1
    // when the engine answers 1; OnWifilogRecordAdd: the engine's answer).
    // Without a data engine nothing is sent and each answers 0.
    int OnRecordAdd(int cityId) override;
    int OnRecordStart(int cityId, int flag, int value) override;
    int OnRecordSuspend(int cityId, int flag, int value) override;
    int OnRecordReload(int cityId, int all) override;
    int OnRecordRemove(int cityId, int flag) override;
    int OnRecordImport(int value) override;
    int OnUsrcityMsgInterval(int interval) override;
    int OnWifilogRecordAdd(int value) override;
    // The record of a city, every record ("dataset"), the hot cities and the
    // cities matching keyword as bundles: 1 with out written; 0 with out
    // untouched when the engine gave no answer (or, but for the hot cities,
    // an empty one) or there is no engine.
    int OnRecordGetAt(int cityId, CVBundle& out) override;
    int OnRecordGetAll(CVBundle& out) override;
    int OnHotcityGet(CVBundle& out) override;
    int OnSchcityGet(CVString const& keyword, CVBundle& out) override;
    // The city of "querytype" ("map", "sat", "its") within 500 map units of
    // the target centre at the target level: "rst" 1 with "code" and "name"
    // ("level" for "map"), 0 when no city there has the kind's flag, -1
    // for a failed or empty query (answer 1) or another query type (answer
    // 0). Without a data engine nothing is written and the answer is 0.
    int GetVMPMapCityInfo(CVBundle& inOut) override;
    // Cache size and cleaning by data kind (1 to 5; street view spans three
    // parts); other kinds: size 0, nothing cleaned. SaveCache ORs the four
    // parts' answers. Without a data engine: 0, 1 and 0.
    int GetCacheSize(EN_MAPLAYER_TYPE type) override;
    int CleanCache(EN_MAPLAYER_TYPE type) override;
    int SaveCache() override;
    // Close and reopen the temporary stores of the traffic, base-map,
    // satellite and indoor data (while the application must let go of its
    // files). CloseCache answers 1; ResumeCache the OR of the reopenings, 0
    // without a data engine.
    int CloseCache() override;
    int ResumeCache() override;
    // The style mode of the grid, POI and traffic layers; a new mode clears
    // and reloads them. Answers 1.
    int SetStyleMode(EMAPSTYLEMODE mode) override;
    // The data switches: each changes the layers it names under the load,
    // draw and list mutexes and asks Java for frames (39, 1, 0); traffic and
    // indoor act only on a change of the show flag.
    void ShowSatelliteMap(int show, int flag) override;
    void ShowTrafficMap(int show) override;
    void ShowIndoorMap(int show) override;
    void ShowStreetRoadMap(int show) override;
    // Traffic ahead in time: loading paused while the traffic cache and layer
    // are emptied; 0 without a traffic layer.
    int SetItsPreTime(int a, int b) override;
    // The indoor focus through the indoor POI layer. SwitchFloor: 0 for floor
    // 0 or a floor the building lacks; else the floor plans follow (1).
    // SetCurFocus: the building at point in focus on its floor 1 (1/0).
    int GetIndoorDetail(CVBundle& out) override;
    int SwitchFloor(short& floor) override;
    int SetCurFocus(_VPoint point) override;
    // Overlay data for the listed popup ("layeraddr") or item ("itemaddr")
    // layer; 0 and nothing changed for a handle naming no listed layer of
    // that kind. IsPressedOnPopup answers 0 for a handle below 1.
    int AddPopupData(CVBundle& data) override;
    int AddItemData(CVBundle& data) override;
    int IsPressedOnPopup(CMapStatus& status, CVPoint& point, int handle) override;

    // The built-in layers and the engines (owned through their references).
    CBaseLayer* m_pGridLayer;
    CBaseLayer* m_pPoiLayer;
    CBaseLayer* m_pTrafficLayer;
    CBaseLayer* m_pTrafficEventLayer;
    IVMapDataengineInterface* m_pDataEngine;
    IVStyleInterface* m_pStyle;
    CBaseLayer* m_pIndoorPoiLayer;
    CBaseLayer* m_pIndoorMapLayer;
    CBaseLayer* m_pIndoorMarkerLayer;
    CBaseLayer* m_pStreetLayer;
    CBaseLayer* m_pStreetGridLayer;
    CBaseLayer* m_pStreetPopupLayer;
    // The layers the load thread asks, in order, and the draw passes.
    CVArray<CBaseLayer*> m_loadList;
    CVArray<unsigned int> m_loadHandles;  // beside m_loadList: each layer's handle, 0 for built-ins
    CVArray<DrawElement> m_drawList;
    // Taken in the order load, draw, list by whoever needs more than one.
    CVMutex m_mtxLoad;
    CVMutex m_mtxDraw;
    CVMutex m_mtxList;

    std::atomic<int32_t> m_eControlMode;  // EMAPCONTROLMODE, 1 at construction
    CAnimation m_animation;               // moves the target status, advanced by Draw
    // Written by several threads: whether loading is paused (1 at
    // construction), the load thread's run flag (cleared to end it; the
    // thread sets it back on its way out), the OR of the last load round's
    // and the last frame's answers (1 at construction).
    std::atomic<int32_t> m_bPaused;
    std::atomic<int32_t> m_bLoadRunning;
    std::atomic<int32_t> m_iLastLoadAnswer;
    std::atomic<int32_t> m_iLastFrameAnswer;
    std::atomic<int32_t> m_eStyleMode;  // EMAPSTYLEMODE, 1 at construction
    // Tests that drive LoadCycle themselves keep the thread from starting.
    bool m_bStartLoadThread = true;
    CMapStatus m_savedStatus;           // the normal map's status while mode 2 or 3 is on
    bool m_bStatusSaved = false;        // an entry saved m_savedStatus (read once on the return)
    CVArray<int32_t> m_savedShowFlags;  // each load-list layer's show flag, saved on entry

    // The millisecond tick of the last request for frames; 0xFFFFFFFF when
    // Java was told the map is idle.
    static std::atomic<uint32_t> m_lastTicket;
    // Shared mipmapped textures of the grid drawing (GL names, 0 until
    // made) and the sky textures with their height; GL thread only.
    static unsigned int m_iBackGroudMipmapTextrue;
    static unsigned int m_iRoadHatMipmapDefaultTextrue;
    static unsigned int m_iRoadMipmapDefaultTextrue;
    static unsigned int m_iRoadHaloMipmapDefaultTextrue;
    static unsigned int m_iRoadHaloHatMipmapDefaultTextrue;
    static unsigned int m_iDaySkyDefaultTextrue;
    static unsigned int m_iNightSkyDefaultTextrue;
    static unsigned int m_uiSkyTextrueHeighth;

    // Overlook limits of the current mode (degrees; -45 to 0 at load).
    static std::atomic<int32_t> m_iMinOverlook;
    static std::atomic<int32_t> m_iMaxOverlook;
    // Screen rows above the horizon left out of the view (mode 1, steep
    // overlook); the sky is drawn there.
    static std::atomic<uint32_t> m_uiSkyOffset;

protected:
    // Replaces the class-wide target status (under its lock).
    static void StoreMapStatus(const CMapStatus& status);

private:
    // A new layer of component clsid with its handle, prepared with the tag,
    // the style engine, the callback and the update type; null when it
    // cannot be made or given a handle.
    CBaseLayer* MakeLayer(const char* clsid, const char* iid, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                          unsigned long intervalMs, const CVString& tag, unsigned int& handle);
    // AddLayer and InsertLayerAt over one component.
    unsigned int AppendLayer(const char* clsid, const char* iid, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                             unsigned long intervalMs, const CVString& tag);
    unsigned int InsertLayer(int position, const char* clsid, const char* iid, LayerDataCallback callback,
                             EEXTENSIONUPDATATYPE type, unsigned long intervalMs, const CVString& tag);
    // Under m_mtxList: the load-list position of handle's layer, or -1.
    int FindLayer(unsigned int handle);
    // Under m_mtxList: the listed layer of handle when it serves iid, else
    // null.
    CBaseLayer* ListedLayerOf(unsigned int handle, const char* iid);
    // A record command with its int32 argument; 0 without a data engine.
    int SendRecordCommand(int code, int32_t value);
    // Message 39 (1, 0) and the time of this request for frames.
    void AskForFrames();

    // Makes each missing shared texture from its style icon (GL thread,
    // draw mutex held).
    void CheckTextrue();
    // The GL names of the control and of every listed layer become 0; with
    // deleteNames they are deleted first (the context is alive). Then the
    // grid and street layers drop their data and every layer reloads. Takes
    // the load, draw and list mutexes.
    void ResetGL(bool deleteNames);
    // Appends the control's shared and sky textures to textures and makes
    // them 0, here and in the layers' copies, so the next frame makes them
    // again.
    static void TakeSharedTextures(CVArray<unsigned int>& textures);
    // Keeps layer's GL names for the next Draw to delete (draw mutex held):
    // its records go with it and the GL thread alone may delete.
    void RetireLayerNames(CBaseLayer* layer);
    // GL thread, draw mutex held: deletes the retired names.
    void DeleteRetiredNames();
    // At the control's end (the three mutexes held, on the GL thread the
    // natives release it on): deletes every listed layer's GL names, the
    // control's shared textures and the retired ones; the layers' records
    // drop their names.
    void DeleteAllNames();
    // The street-view lookup of code 66; the popup layer is marked either
    // way.
    void LookUpStreetPoint();
    // Marks layer for reloading when it exists and is shown.
    static void Mark(CBaseLayer* layer);
    static unsigned long LoadDataThread(void* control);
    // Guards the class-wide statuses: doubles tear on the 32-bit target.
    static _tamsu_vi::CVMutex& StatusMutex();

    _tamsu_vi::CVString m_strScreenShotPath;  // set and emptied under the draw mutex
    _tamsu_vi::CVThread m_loadThread;
    std::atomic<int32_t> m_bThreadStarted;
    std::atomic<int32_t> m_bStyleSwapped;     // new style data came: the next Draw remakes the GL names
    CVArray<unsigned int> m_retiredTextures;  // GL names of removed layers, under the draw mutex
    CVArray<unsigned int> m_retiredBuffers;
    std::atomic<int32_t> m_iRefCount;  // references handed out

    static std::atomic<CVMapControl*> m_pMapControl;  // the singleton, null when none
    static CMapStatus m_mapStatus;                    // the target status
    static CMapStatus m_mapRenderStatus;              // the status drawn last
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VMAPCONTROL_H
