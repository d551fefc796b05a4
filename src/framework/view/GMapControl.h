// The map control that renders without GL: its layers draw into a memory
// device context, and each Draw copies the frame into the device context the
// caller attached. It knows a base, a satellite and a traffic layer and any
// number of extension layers, all made through the component registry under
// the ids below (no component of this library registers them), keeps its map
// status in class-wide statics and runs its own load thread. The map factory
// makes it for VI_GMAPCONTROL_IID.
//
// Threads: the caller's thread (the interface operations and Draw), the
// control's load thread, and the thread that delivers message 65289
// (Update, which only marks layers). Operations taking several of the three
// mutexes take load, then draw, then list.
#ifndef VI_FRAMEWORK_VIEW_GMAPCONTROL_H
#define VI_FRAMEWORK_VIEW_GMAPCONTROL_H

#include <atomic>
#include <cstdint>

#include "com/gdi/VDC.h"
#include "view/BaseLayer.h"
#include "view/VAnimation.h"
#include "view/VMapbaseInterface.h"
#include "vos/VMsg.h"
#include "vos/VThread.h"

namespace _tamsu_framework {

using _tamsu_vi::CVSize;

#define VI_GBASELAYER_CLSID "tamsu_map_gbaselayer_0"
#define VI_GBASELAYER_IID "tamsu_map_gbaselayer_control"
#define VI_GSATELLITELAYER_CLSID "tamsu_map_gsatellitelayer_0"
#define VI_GSATELLITELAYER_IID "tamsu_map_gsatellitelayer_control"
#define VI_GTRAFFICLAYER_CLSID "tamsu_map_gtrafficlayer_0"
#define VI_GTRAFFICLAYER_IID "tamsu_map_gtrafficlayer_control"
#define VI_GMAPDATA_CLSID "tamsu_map_gmapdata_0"
#define VI_GMAPDATA_IID "tamsu_map_gmapdata_engine"
#define VI_GEXTENSIONLAYER_CLSID "tamsu_map_gextensionlayer_0"
#define VI_GEXTENSIONLAYER_IID "tamsu_map_gextensionlayer_control"

// What the control needs of its layers beyond the layer operations: the
// memory device context they draw into and, for traffic, the forecast time.
class IVGLayerInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
    virtual void SetMemDC(_tamsu_vi::CVDC* /*dc*/) {}
    virtual int SetItsPreTime(int /*a*/, int /*b*/) { return 0; }
};

// What the control needs of its data engine: start-up and the record and
// city commands (code, the integer argument or null, the bundle or null).
class IVGMapDataengineInterface : public IVInterface {
public:
    virtual int Init(CVString /*cfg*/, CVString /*vmp*/, CVString /*tmp*/, CVString /*past*/, CVString /*path*/,
                     CVSize /*size*/, int /*a*/, int /*b*/, int /*c*/, int /*d*/, float /*e*/) {
        return 0;
    }
    virtual int OnCommand(int /*code*/, const void* /*argument*/, CVBundle* /*bundle*/, int /*a*/, int /*b*/) {
        return 0;
    }

protected:
    ~IVGMapDataengineInterface() = default;
};

class CGMapControl : public IVMapbaseInterface, public _tamsu_vi::CVMsgObserver {
public:
    using PostFunc = int (*)(unsigned int id, unsigned int wParam, int lParam);

    // Paused, nothing made; observes message 65289.
    CGMapControl();
    // Releases everything; waits for the load thread only when it was
    // started. Normally reached through the last Release.
    ~CGMapControl() override;
    CGMapControl(const CGMapControl&) = delete;
    CGMapControl& operator=(const CGMapControl&) = delete;

    // Makes the three layers, the data engine and the style engine; 0 when
    // all exist, else the failing creation's code with nothing kept.
    VHRESULT OnCreate();
    using IVMapbaseInterface::Init;
    // The data engine's start-up, then the style engine's resources; 1/0.
    int Init(CVString cfg, CVString vmp, CVString tmp, CVString past, CVString path, CVString styleRes, CVSize size,
             int a, int b, int c, int d, float e);

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override { return m_iRefCount.fetch_add(1) + 1; }
    int Release() override;

    void Draw() override;
    void OnPause() override;
    void OnResume() override;
    void ResetImageRes() override;
    int GetMapRenderType() override { return 4; }
    void SetMapStatus(CMapStatus& status, int animate, unsigned long duration) override;
    CMapStatus GetMapStatus() override;
    void DragMap(CVPoint from, CVPoint to, unsigned long speedX, unsigned long speedY) override;
    float GetZoomToBound(CVRect bound) override;
    void ShowSatelliteMap(int show, int flag) override;
    void ShowTrafficMap(int show) override;
    void ShowLayers(unsigned int handle, int show) override;
    int LayersIsShow(unsigned int handle) override;
    void SetLayersClickable(unsigned int handle, int clickable) override;
    void UpdataLayers(unsigned int handle) override;
    unsigned int AddLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                          CVString tag) override;
    int RemoveLayer(unsigned int handle) override;
    void ClearLayer(unsigned int handle) override;
    int GetLayerPos(unsigned int handle) override;
    unsigned int InsertLayerAt(int position, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                               unsigned long intervalMs, CVString tag) override;
    int GetNearlyObjID(unsigned int handle, CVPoint& point, CVBundle& out, int flag) override;
    void SetFocus(unsigned int handle, unsigned long objId, int focus, CVBundle& params) override;
    int ScrPtToGeoPoint(CVPoint screen, _VDPoint& out) override;
    int GeoPointToScrpt(CVPoint map, CVPoint& out) override;
    void SaveScreenToLocal(CVString& path) override;
    void AttachDC(void* dc) override;
    int SetItsPreTime(int a, int b) override;
    int IsRunning() override { return m_animation.IsRunning(); }
    void StopAnimation() override { m_animation.StopAnimation(); }
    int OnRecordAdd(int id) override { return Command(0, &id, nullptr); }
    int OnRecordStart(int id, int a, int b) override { return Command(1, &id, nullptr, a, b); }
    int OnRecordSuspend(int id, int a, int b) override { return Command(2, &id, nullptr, a, b); }
    int OnRecordRemove(int id, int a) override { return Command(3, &id, nullptr, a); }
    int OnRecordReload(int id, int a) override { return Command(4, &id, nullptr, a); }
    int OnRecordGetAll(CVBundle& out) override { return Command(5, nullptr, &out); }
    int OnRecordGetAt(int id, CVBundle& out) override { return Command(6, &id, &out); }
    int OnRecordImport(int id) override;
    int OnHotcityGet(CVBundle& out) override { return Command(12, nullptr, &out); }
    int OnSchcityGet(CVString const& name, CVBundle& out) override { return Command(13, &name, &out); }
    int OnWifilogRecordAdd(int id) override { return Command(17, &id, nullptr); }

    // Message 65289: code 21 marks the traffic layer, 31 the satellite layer,
    // 11 the base layer (when it exists and is shown) and answers 1; anything
    // else answers 0.
    int Update(unsigned int id, unsigned int wParam, int lParam) override;

    static CMapStatus m_mapStatus;
    static CMapStatus m_mapRenderStatus;
    static std::atomic<uint32_t> m_lastTicket;  // 0xFFFFFFFF: no redraw asked
    // Where the messages go; CVMsg::PostMessage unless a test says otherwise.
    static PostFunc m_pfnPost;
    uint32_t m_uiLoadPauseMs = 100;  // the load thread's rest between passes

private:
    int Command(int code, const void* argument, CVBundle* bundle, int a = 0, int b = 0);
    // The extension layer made for AddLayer and InsertLayerAt, or null.
    IVGLayerInterface* MakeExtension(LayerDataCallback callback, EEXTENSIONUPDATATYPE type, unsigned long intervalMs);
    int FindLayer(unsigned int handle) const;  // list mutex held
    void UpdataMapBound();
    static unsigned long LoadThread(void* self);
    void LoadPass();
    void ForEachLayer(void (*f)(IVGLayerInterface*, void*), void* context);

    IVGMapDataengineInterface* m_pDataEngine = nullptr;
    IVStyleInterface* m_pStyle = nullptr;
    IVGLayerInterface* m_pBaseLayer = nullptr;
    IVGLayerInterface* m_pSatelliteLayer = nullptr;
    IVGLayerInterface* m_pTrafficLayer = nullptr;
    CVArray<IVGLayerInterface*> m_layers;  // extension layers in drawing order
    _tamsu_vi::CVMutex m_mtxDraw;
    _tamsu_vi::CVMutex m_mtxLoad;
    _tamsu_vi::CVMutex m_mtxList;
    std::atomic<int32_t> m_bPaused{1};
    std::atomic<int32_t> m_bRunning{1};
    std::atomic<int32_t> m_bDataChanged{1};
    std::atomic<int32_t> m_bFramePending{1};
    std::atomic<int32_t> m_iRefCount{0};
    bool m_bThreadStarted = false;
    CAnimation m_animation;
    CVString m_strScreenPath;
    _tamsu_vi::CVThread m_loadThread;
    _tamsu_vi::CVDC* m_pAttachedDC = nullptr;  // not owned
    _tamsu_vi::CVDC m_memDC;
    _tamsu_vi::CVBitmap m_memBitmap;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_GMAPCONTROL_H
