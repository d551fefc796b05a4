// The positions layer: the user's own location as a blinking icon, or a
// blinking arrow turned to the heading, inside a translucent accuracy
// circle; other located positions the same way without blinking. The layer
// asks the application for its positions through the data callback on the
// map load thread, builds the circles there and draws on the GL thread.
#ifndef VI_FRAMEWORK_VIEW_VLOCATIONLAYER_H
#define VI_FRAMEWORK_VIEW_VLOCATIONLAYER_H

#include <atomic>
#include <cstdint>

#include "view/BaseLayer.h"
#include "vos/VGeometry.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPointF3;

#define VI_LOCATIONLAYER_CLSID "tamsu_map_vlocationlayer_0"
#define VI_LOCATIONLAYER_IID "tamsu_map_vlocationlayer_control"

// Line styles whose colours fill and border the accuracy circle.
constexpr int kLocationFillStyle = 69;
constexpr int kLocationBorderStyle = 71;
// Icons smaller than this (pixels to each side) still count as this large
// when deciding whether a position is on the screen.
constexpr int kLocationMinHalfBox = 15;

// One icon: its texture name and point style id (0 none).
struct tagLocationIcon {
    CVString name;
    int32_t styleId = 0;
};

// One position.
struct tagLocationDrawParam {
    int32_t x = 0;  // map units
    int32_t y = 0;
    int32_t reserved = 0;
    float direction = -1;  // degrees; -1 none
    float radius = 0;      // map units; 0 no circle
    CVString name;
    tagLocationIcon icons[4];  // normal, focus, normal arrow, focus arrow
    uint32_t blinkPeriod = 0;  // ms; 0 no blinking
    uint32_t blinkTick = 0;
    uint32_t fillColour = kLocationFillStyle;  // a style id until the colour is read
    uint32_t borderColour = kLocationBorderStyle;
    CVArray<_VPointF3> disc;  // triangles, map units relative to the position
    CVArray<_VPointF3> ring;  // closed outline, relative to the position
};

class CLocationData : public CBaseLayerData {
public:
    explicit CLocationData(CBaseLayer* layer = nullptr) : CBaseLayerData(layer) {}
    ~CLocationData() override { Release(); }

    // Copies positions, takes their icon names from the point styles
    // (adding the textures), builds the circles and reads their colours.
    void SetData(const CVArray<tagLocationDrawParam>& positions, CMapStatus& status);
    CVArray<tagLocationDrawParam>& GetData() { return m_positions; }
    // Releases the icon textures and empties the positions.
    void Release() override;

    CVArray<tagLocationDrawParam> m_positions;
};

class IVLocationlayerInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
};

class CLocationLayer : public IVLocationlayerInterface {
public:
    CLocationLayer();
    ~CLocationLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    // Load thread: hands the callback's positions over; 1 when they moved
    // enough to be worth a frame and one of them is on the screen.
    int Req(CMapStatus& status) override;
    // GL thread: circles, then icons; answers the swap status.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    // The first position within distance (map units): "ty" 18, "tx", "geo".
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) override;
    void ClearLayer() override;
    void SetDataCallBackFunc(LayerDataCallback callback) override;

    // The positions of a callback bundle; none for a type other than 0, 1.
    static void ReadPositions(CVBundle& bundle, int& type, CVArray<tagLocationDrawParam>& out);
    // 1 when positions differ enough from the last accepted ones (which
    // they then replace). An empty list is accepted without reading it.
    int HasLocationChanged(int type, const CVArray<tagLocationDrawParam>& positions);
    // The number of positions whose box meets the screen.
    int IsValidLocationInfo(const CVArray<tagLocationDrawParam>& positions, CMapStatus& status);

    CLocationData m_data[3];
    CVArray<tagLocationDrawParam> m_accepted;
    unsigned long m_ulCookie;
    LayerDataCallback m_pCallback;
    std::atomic<int32_t> m_iRefCount;

private:
    void DrawIcon(tagLocationDrawParam& p, CMapStatus& status, double s);
};

class IVLocationLayerFactory {
public:
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VLOCATIONLAYER_H
