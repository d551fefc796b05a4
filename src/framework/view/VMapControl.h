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

class CVMapControl : public IVMapbaseInterface {
public:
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

    // Set when the next frame must be drawn whatever the layers answer.
    std::atomic<int32_t> m_bForceRedraw;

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

    std::atomic<int32_t> m_iRefCount;  // references handed out

    static std::atomic<CVMapControl*> m_pMapControl;  // the singleton, null when none
    static CMapStatus m_mapStatus;                    // the target status
    static CMapStatus m_mapRenderStatus;              // the status drawn last
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VMAPCONTROL_H
