// The one interface through which the application bridge, the navigation map
// control and the data engine's services drive a map. The GL map control
// (CVMapControl) and the device-context control implement it; both come from
// IVMapbaseFactory, registered as VI_MAPBASE_CLSID.
//
// Every operation has a body here that answers the "not served" value, so an
// implementation overrides only what it supports; callers can rely on these
// values from a control that does not serve an operation. The order of the
// operations is the interface's layout and must not change.
//
// Layers are named across the interface by an unsigned 32-bit handle, handed
// out by AddLayer and its kin: 0 is a failure and never a layer; 0xFFFFFFFF
// (VI_MAPLAYER_ALL) means every layer for UpdataLayers and the four base
// layers (grid, POI, traffic, traffic event) for ClearLayer, and is never
// handed out. A handle that names no listed layer does nothing and answers
// the operation's "unknown" value.
#ifndef VI_FRAMEWORK_VIEW_VMAPBASEINTERFACE_H
#define VI_FRAMEWORK_VIEW_VMAPBASEINTERFACE_H

#include "com/util/VBundle.h"
#include "core/VInterface.h"
#include "data/MapStatus.h"
#include "view/VMapbaseDefine.h"
#include "vos/VGeometry.h"

namespace _tamsu_framework {

using _tamsu_vi::_VDPoint;
using _tamsu_vi::_VPoint;

// Class id of the map factory and the interface ids it serves.
#define VI_MAPBASE_CLSID "tamsu_map_vmap_0"
#define VI_MAPCONTROL_IID "tamsu_map_vmap_control"
#define VI_GMAPCONTROL_IID "tamsu_map_gmap_control"

class IVMapbaseInterface : public IVInterface {
public:
    // Component identity (the control's own counting; see CVMapControl).
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }

    // Start-up with the bridge's parameters; 1 when the map can draw.
    virtual int Init(CVBundle& /*params*/) { return 0; }
    // GL thread: one frame, the context's pause and resume, and a lost
    // context's GL names dropped.
    virtual void Draw() {}
    virtual void OnPause() {}
    virtual void OnResume() {}
    virtual void ResetImageRes() {}
    // The renderer kind the control draws with (2 for GL).
    virtual int GetMapRenderType() { return 0; }

    // The target status, set at once or animated over duration ms.
    virtual void SetMapStatus(CMapStatus& /*status*/, int /*animate*/, unsigned long /*duration*/) {}
    // A copy of the target status.
    virtual CMapStatus GetMapStatus() { return CMapStatus(); }
    virtual void DragMap(CVPoint /*from*/, CVPoint /*to*/, unsigned long /*speedX*/, unsigned long /*speedY*/) {}
    // The level at which bound (map units) fills the screen.
    virtual float GetZoomToBound(CVRect /*bound*/) { return 0; }

    // Data switches.
    virtual void ShowSatelliteMap(int /*show*/, int /*flag*/) {}
    virtual void ShowStreetRoadMap(int /*show*/) {}
    virtual void ShowTrafficMap(int /*show*/) {}
    virtual void ShowIndoorMap(int /*show*/) {}
    virtual int SetCurFocus(_VPoint /*point*/) { return 0; }
    virtual int SwitchFloor(short& /*floor*/) { return 0; }
    virtual int GetIndoorDetail(CVBundle& /*out*/) { return 0; }
    // 1 while the control mode is indoor.
    virtual int IsIndoorMode() { return 0; }
    virtual void EnterIndoorMode() {}
    virtual void ExitIndoorMode() {}

    // Layers by handle.
    virtual void ShowLayers(unsigned int /*handle*/, int /*show*/) {}
    virtual int LayersIsShow(unsigned int /*handle*/) { return 0; }
    virtual void SetLayersClickable(unsigned int /*handle*/, int /*clickable*/) {}
    virtual void UpdataLayers(unsigned int /*handle*/) {}
    virtual void UpdataBaseLayers() {}
    // A new layer of the kind tag names, appended; its handle, 0 on failure.
    virtual unsigned int AddLayer(LayerDataCallback /*callback*/, EEXTENSIONUPDATATYPE /*type*/,
                                  unsigned long /*intervalMs*/, CVString /*tag*/) {
        return 0;
    }
    virtual unsigned int AddNavigationLayer(LayerDataCallback /*callback*/, EEXTENSIONUPDATATYPE /*type*/,
                                            unsigned long /*intervalMs*/, CVString /*tag*/) {
        return 0;
    }
    // The removed layer's former position, -1 when it was not listed.
    virtual int RemoveLayer(unsigned int /*handle*/) { return -1; }
    virtual void ClearLayer(unsigned int /*handle*/) {}
    // The layer's position, -1 when it is not listed.
    virtual int GetLayerPos(unsigned int /*handle*/) { return -1; }
    // A new layer at position; its handle, 0 on failure (the interface's own
    // body answers 0xFFFFFFFF).
    virtual unsigned int InsertLayerAt(int /*position*/, LayerDataCallback /*callback*/, EEXTENSIONUPDATATYPE /*type*/,
                                       unsigned long /*intervalMs*/, CVString /*tag*/) {
        return 0xFFFFFFFFu;
    }
    virtual unsigned int InsertNavigationLayerAt(int /*position*/, LayerDataCallback /*callback*/,
                                                 EEXTENSIONUPDATATYPE /*type*/, unsigned long /*intervalMs*/,
                                                 CVString /*tag*/) {
        return 0xFFFFFFFFu;
    }
    // Hit test at a screen point; 1 when out got an answer.
    virtual int GetNearlyObjID(unsigned int /*handle*/, CVPoint& /*point*/, CVBundle& /*out*/, int /*flag*/) {
        return 0;
    }
    virtual void MouseEvent(int /*x*/, int /*y*/, int /*event*/) {}
    virtual void SetFocus(unsigned int /*handle*/, unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) {}

    // The mode in force afterwards.
    virtual EMAPCONTROLMODE SetMapControlMode(EMAPCONTROLMODE /*mode*/) { return static_cast<EMAPCONTROLMODE>(0); }
    // Screen point to map point and back; 1/0.
    virtual int ScrPtToGeoPoint(CVPoint /*screen*/, _VDPoint& /*out*/) { return 0; }
    virtual int GeoPointToScrpt(CVPoint /*map*/, CVPoint& /*out*/) { return 0; }
    // The next frame is written to path as a PNG.
    virtual void SaveScreenToLocal(CVString& /*path*/) {}
    virtual void AttachDC(void* /*dc*/) {}

    // Data engine services.
    virtual int SetItsPreTime(int /*a*/, int /*b*/) { return 0; }
    virtual int OnRecordAdd(int /*cityId*/) { return 0; }
    virtual int OnUsrcityMsgInterval(int /*interval*/) { return 0; }
    virtual int OnRecordStart(int /*cityId*/, int /*flag*/, int /*value*/) { return 0; }
    virtual int OnRecordSuspend(int /*cityId*/, int /*flag*/, int /*value*/) { return 0; }
    virtual int OnRecordReload(int /*cityId*/, int /*all*/) { return 0; }
    virtual int OnRecordRemove(int /*cityId*/, int /*flag*/) { return 0; }
    virtual int OnRecordGetAll(CVBundle& /*out*/) { return 0; }
    virtual int OnRecordGetAt(int /*cityId*/, CVBundle& /*out*/) { return 0; }
    virtual int OnRecordImport(int /*flag*/) { return 0; }
    virtual int OnHotcityGet(CVBundle& /*out*/) { return 0; }
    virtual int OnSchcityGet(CVString const& /*keyword*/, CVBundle& /*out*/) { return 0; }
    virtual int OnWifilogRecordAdd(int /*value*/) { return 0; }
    virtual int CleanCache(EN_MAPLAYER_TYPE /*type*/) { return 0; }
    virtual int CloseCache() { return 0; }
    virtual int ResumeCache() { return 0; }
    // The cache size of a data kind, 0 for a kind outside 1 to 5 (the
    // interface's own body answers -1).
    virtual int GetCacheSize(EN_MAPLAYER_TYPE /*type*/) { return -1; }
    virtual int SetStyleMode(EMAPSTYLEMODE /*mode*/) { return 0; }
    virtual EMAPSTYLEMODE GetStyleMode() { return static_cast<EMAPSTYLEMODE>(0); }
    virtual int GetVMPMapCityInfo(CVBundle& /*inOut*/) { return 0; }

    // Overlay data.
    virtual int AddPopupData(CVBundle& /*data*/) { return 0; }
    virtual int AddItemData(CVBundle& /*data*/) { return 0; }
    virtual int IsPressedOnPopup(CMapStatus& /*status*/, CVPoint& /*point*/, int /*handle*/) { return 0; }

    // 1 while an animation runs.
    virtual int IsRunning() { return 0; }
    virtual void SetDataUpdataType(unsigned int /*handle*/, EEXTENSIONUPDATATYPE /*type*/,
                                   unsigned long /*intervalMs*/) {}
    virtual int SaveCache() { return 0; }
    virtual void StopAnimation() {}
    virtual EMAPCONTROLMODE GetMapControlMode() { return static_cast<EMAPCONTROLMODE>(0); }

protected:
    // Controls are destroyed by their own Release, never through this base.
    ~IVMapbaseInterface() = default;
};

class IVMapbaseFactory {
public:
    // VI_MAPCONTROL_IID: the process's one GL map control with a reference
    // added. VI_GMAPCONTROL_IID: a new device-context control (V_E_NOTIMPL
    // until that control exists). V_E_NOTIMPL for a null out, any other id,
    // or a control that cannot be made; *out is then untouched.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VMAPBASEINTERFACE_H
