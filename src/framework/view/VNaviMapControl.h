// The small facade through which the bridge's navigation side moves and
// configures the map during guidance: level, centre, overlook, rotation,
// screen size, style, scale and layers. It keeps no map state: each setter
// reads the map's status, changes one field and applies it at once
// (SetMapStatus(status, 0, 300)); everything else is forwarded to the map.
// One per process, made by GetInstance or the factory ("tamsu_map_navimap_0"
// / "tamsu_map_navimap_control"), bound once to a map with Init, destroyed
// by the last Release.
//
// Until Init binds a map, every operation changes nothing and answers its
// "no map" value: 0 for setters and status, style and scale operations, -1
// for the layer operations that answer a position or a handle, a default
// status or bound for the getters.
//
// Threads: called from the bridge's navigation threads; it takes no lock of
// its own and relies on the map control's.
#ifndef VI_FRAMEWORK_VIEW_VNAVIMAPCONTROL_H
#define VI_FRAMEWORK_VIEW_VNAVIMAPCONTROL_H

#include <atomic>
#include <cstdint>

#include "view/VMapbaseInterface.h"

namespace _tamsu_framework {

#define VI_NAVIMAP_CLSID "tamsu_map_navimap_0"
#define VI_NAVIMAP_IID "tamsu_map_navimap_control"

class IVNaviMapInterface : public IVInterface {
public:
    VHRESULT QueryInterface(CVString const& /*iid*/, void** /*out*/) override { return V_E_NOTIMPL; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }

    // Binds the map (not owned); 1 for a map, 0 for null.
    virtual int Init(IVMapbaseInterface* /*map*/) { return 0; }
    // Animated move to status over ms.
    virtual int MoveTo(CMapStatus& /*status*/, unsigned long /*ms*/) { return 0; }
    // The view quadrangle of the map's status.
    virtual tagQuadrangle GetMapBound() { return tagQuadrangle(); }
    // The level at which bound (map units) fills the screen.
    virtual float GetZoomToBound(CVRect /*bound*/) { return 0; }
    virtual int SetLevel(float /*level*/) { return 0; }
    virtual int MoveTo(_VPoint /*point*/) { return 0; }
    virtual int SetStyleMode(EMAPSTYLEMODE /*mode*/) { return 0; }
    virtual EMAPSTYLEMODE GetStyleMode() { return static_cast<EMAPSTYLEMODE>(0); }
    virtual int ZoomTo(int /*level*/) { return 0; }
    virtual int SetOverlook(float /*overlook*/) { return 0; }
    virtual int SetRotate(float /*rotation*/, int /*unused*/) { return 0; }
    virtual float GetRotate() { return 0; }
    // Map units of ground distance per screen pixel into scale; 1/0.
    virtual int GetScaleData(double& /*scale*/, int& /*unused*/) { return 0; }
    virtual int SetScreenSize(CVRect& /*size*/) { return 0; }
    virtual CMapStatus GetMapStatus() { return CMapStatus(); }
    virtual int SetMapStatus(CMapStatus& /*status*/) { return 0; }

    // Layers, as IVMapbaseInterface names them.
    virtual int ShowLayers(unsigned int /*handle*/, int /*show*/) { return 0; }
    virtual int LayersIsShow(unsigned int /*handle*/) { return 0; }
    virtual int SetLayersClickable(unsigned int /*handle*/, int /*clickable*/) { return 0; }
    virtual int UpdataLayers(unsigned int /*handle*/) { return 0; }
    virtual int UpdataBaseLayers() { return 0; }
    virtual unsigned int AddLayer(LayerDataCallback /*callback*/, EEXTENSIONUPDATATYPE /*type*/,
                                  unsigned long /*intervalMs*/, CVString /*tag*/) {
        return 0;
    }
    virtual unsigned int AddNavigationLayer(LayerDataCallback /*callback*/, EEXTENSIONUPDATATYPE /*type*/,
                                            unsigned long /*intervalMs*/, CVString /*tag*/) {
        return 0;
    }
    virtual int RemoveLayer(unsigned int /*handle*/) { return -1; }
    virtual void ClearLayer(unsigned int /*handle*/) {}
    virtual int GetLayerPos(unsigned int /*handle*/) { return -1; }
    virtual unsigned int InsertLayerAt(int /*position*/, LayerDataCallback /*callback*/, EEXTENSIONUPDATATYPE /*type*/,
                                       unsigned long /*intervalMs*/, CVString /*tag*/) {
        return 0;
    }
    virtual unsigned int InsertNavigationLayerAt(int /*position*/, LayerDataCallback /*callback*/,
                                                 EEXTENSIONUPDATATYPE /*type*/, unsigned long /*intervalMs*/,
                                                 CVString /*tag*/) {
        return 0;
    }
    virtual void SetFocus(unsigned int /*handle*/, unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) {}
    virtual void SetDataUpdataType(unsigned int /*handle*/, EEXTENSIONUPDATATYPE /*type*/,
                                   unsigned long /*intervalMs*/) {}

protected:
    ~IVNaviMapInterface() = default;
};

class CVNaviMapControl : public IVNaviMapInterface {
public:
    CVNaviMapControl() = default;
    virtual ~CVNaviMapControl() = default;
    CVNaviMapControl(const CVNaviMapControl&) = delete;
    CVNaviMapControl& operator=(const CVNaviMapControl&) = delete;

    // The process's facade, made on first use (null when memory runs out).
    static CVNaviMapControl* GetInstance();

    // Only VI_NAVIMAP_IID: a reference added, the facade in *out, V_S_OK;
    // V_E_NOTIMPL for another id or a null out.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    // The count after the change; at 0 the facade is destroyed and forgotten.
    int Release() override;
    int AddRef() override;

    int Init(IVMapbaseInterface* map) override;
    // SetMapStatus(status, 1, ms); 1.
    int MoveTo(CMapStatus& status, unsigned long ms) override;
    tagQuadrangle GetMapBound() override;
    // 18 for a bound without width or height; else, as the map's normal
    // mode counts it, 20 less the halvings the larger side needs to fit a
    // quarter of the screen less 20 pixels, held in the level limits.
    float GetZoomToBound(CVRect bound) override;
    // Held in 3 to 20.
    int SetLevel(float level) override;
    int MoveTo(_VPoint point) override;
    int SetStyleMode(EMAPSTYLEMODE mode) override;
    EMAPSTYLEMODE GetStyleMode() override;
    int ZoomTo(int level) override;
    // Held in -45 to 0.
    int SetOverlook(float overlook) override;
    // A negative rotation gains 360 once, then one of 360 or more loses 360
    // once.
    int SetRotate(float rotation, int unused) override;
    float GetRotate() override;
    // The ground distance of the 10 pixels right of the map origin's screen
    // point, divided by 10; 0 with scale untouched when a conversion fails.
    int GetScaleData(double& scale, int& unused) override;
    // The status's screen rectangle takes size's width and height, the GL
    // viewport is resized; 1.
    int SetScreenSize(CVRect& size) override;
    CMapStatus GetMapStatus() override;
    int SetMapStatus(CMapStatus& status) override;

    int ShowLayers(unsigned int handle, int show) override;
    int LayersIsShow(unsigned int handle) override;
    int SetLayersClickable(unsigned int handle, int clickable) override;
    int UpdataLayers(unsigned int handle) override;
    int UpdataBaseLayers() override;
    unsigned int AddLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                          CVString tag) override;
    unsigned int AddNavigationLayer(LayerDataCallback callback, EEXTENSIONUPDATATYPE type, unsigned long intervalMs,
                                    CVString tag) override;
    int RemoveLayer(unsigned int handle) override;
    void ClearLayer(unsigned int handle) override;
    int GetLayerPos(unsigned int handle) override;
    unsigned int InsertLayerAt(int position, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                               unsigned long intervalMs, CVString tag) override;
    // The tag is not passed on: the map gets an empty one.
    unsigned int InsertNavigationLayerAt(int position, LayerDataCallback callback, EEXTENSIONUPDATATYPE type,
                                         unsigned long intervalMs, CVString tag) override;
    void SetFocus(unsigned int handle, unsigned long objId, int focus, CVBundle& params) override;
    void SetDataUpdataType(unsigned int handle, EEXTENSIONUPDATATYPE type, unsigned long intervalMs) override;

private:
    // Reads the map's status, lets change edit it and applies it at once;
    // 0 without a map.
    template <typename F>
    int Apply(F change);

    std::atomic<int32_t> m_iRefCount{0};
    IVMapbaseInterface* m_pMap = nullptr;  // not owned

    static std::atomic<CVNaviMapControl*> m_gpNaviMapControl;
};

class IVNaviMapFactory {
public:
    // VI_NAVIMAP_IID: the facade with a reference added. V_E_NOTIMPL for a
    // null out or another id; when the facade cannot answer, it is destroyed
    // and *out set to null.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VNAVIMAPCONTROL_H
