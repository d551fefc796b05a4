// The compass on top of the map: a background disc and a needle that turns
// with the map's rotation and tilts with its overlook, fading out once the
// map is back to north-up and flat. The application adds it with the tag
// "compass" (made through the registry under "tamsu_map_vcompasslayer_0");
// its screen positions come from the bridge's layer data callback ("dataset"
// of bundles with "x", "y" and optionally "hidetime"). It answers a press on
// an icon once the map control made it clickable.
//
// Threads: Req on the map load thread, Draw on the GL thread,
// GetNearlyObjID on the calling thread; the buffers are exchanged only under
// the data control's mutex. The fade flags and the alphas are written by the
// GL thread only.
#ifndef VI_FRAMEWORK_VIEW_VCOMPASSLAYER_H
#define VI_FRAMEWORK_VIEW_VCOMPASSLAYER_H

#include <atomic>
#include <cstdint>

#include "view/BaseLayer.h"
#include "view/GeoElement.h"

namespace _tamsu_framework {

#define VI_COMPASSLAYER_CLSID "tamsu_map_vcompasslayer_0"
#define VI_COMPASSLAYER_IID "tamsu_map_vcompasslayer_control"

// Icon styles of the two compass icons.
constexpr int kCompassBackgroundStyle = 60;
constexpr int kCompassNeedleStyle = 30;

// One drawn icon.
struct tagCompassDrawParam {
    int32_t x = 0;         // screen x of the icon centre, pixels from the left
    int32_t y = 0;         // screen y of the icon centre, pixels from the top
    CVString name;         // "IconCompass_BackGround" or "IconCompass"
    CVString textureName;  // the image group's key (the style's image name once loaded)
    int32_t styleId = 0;
    int32_t width = 28;  // until the style's size replaces them
    int32_t height = 92;
    uint32_t fadeStart = 0;  // tick the fade-out is measured from
    int32_t value = 2000;
    float alpha = 0;
    int32_t kind = 0;  // 1 background, 0 needle
};

class CCompassData : public CBaseLayerData {
public:
    explicit CCompassData(CBaseLayer* layer = nullptr) : CBaseLayerData(layer) {}
    ~CCompassData() override { Release(); }

    // Two icons (background, then needle) per "dataset" element, their
    // images added to the layer's group from the icon styles.
    void SetData(CVBundle& bundle, CMapStatus& status);
    // Releases the params' images from the layer's group and empties them.
    void Release() override;
    CVArray<tagCompassDrawParam>& GetData() { return m_params; }

    CVArray<tagCompassDrawParam> m_params;
};

class IVCompasslayerInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
};

class CCompassLayer : public IVCompasslayerInterface {
public:
    CCompassLayer();
    ~CCompassLayer() override;

    // VI_COMPASSLAYER_IID: a reference added, the layer in *out, V_S_OK.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    // Pulls the positions when a reload is due; 1 when it asked.
    int Req(CMapStatus& status) override;
    // The icons of the shown buffer; answers 1 while new data waits.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // A press on an icon (point in map units): "dataset" of one bundle
    // {"dis" 0, "ty" 19, "tx" "Compass"} and 1; 0 when nothing is hit or the
    // layer is not clickable.
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long flag) override;
    void ClearLayer() override;
    void SetDataCallBackFunc(LayerDataCallback callback) override;

    LayerDataCallback m_pCallback;
    CGeoElement3D m_element;  // kept for the layer, not drawn
    CCompassData m_data[3];   // shown, ready, and one only released
    unsigned long m_ulValue;  // the callback's in-out value
    std::atomic<int32_t> m_iRefCount;
    int32_t m_bNeedleFade;  // 1 once the map is north-up and flat
    int32_t m_bBackgroundFade;
    int32_t m_iReserved;
    int32_t m_iLoadMode;
    // When each fade began: the layer's, so icons loaded during a fade go on
    // fading with it instead of vanishing at once.
    uint32_t m_uNeedleFadeStart;
    uint32_t m_uBackgroundFadeStart;

private:
    void DrawIcon(tagCompassDrawParam& param, CMapStatus& status);
};

class IVCompassFactory {
public:
    // A new compass layer for VI_COMPASSLAYER_IID; V_E_NOTIMPL (out null)
    // otherwise.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VCOMPASSLAYER_H
