// The overlay layer the application fills: result icons, drawn lines and
// similar sets of points and lines. CExtensionLayer pulls a bundle through
// its data callback on the map load thread, CExtensionData turns the
// bundle's "dataset" elements into icons and GL strips, and the layer draws
// them on the GL thread with one focused element and answers hit tests.
//
// Threads: Req and SetData run on the load thread and fill the ready buffer
// under the data control's mutex; Draw runs on the GL thread and rebuilds
// the shown buffer's strips after a level change under the focus mutex, so
// that SetFocus (an application thread, holding the data control's mutex
// and then the focus mutex) never copies an element while it is rebuilt.
//
// Strips keep every draw key's indices within its own vertices: the key's
// vertex base is word 0 of the key and the element it draws is word 2, so
// any number of lines draws with 16-bit indices; a line longer than one key
// holds is cut into several keys of the same element.
#ifndef VI_FRAMEWORK_VIEW_VEXTENSIONLAYER_H
#define VI_FRAMEWORK_VIEW_VEXTENSIONLAYER_H

#include <atomic>
#include <cstdint>

#include "view/BaseLayer.h"
#include "view/GeoElement.h"
#include "view/VNavigationLayer.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

#define VI_EXTENSIONLAYER_CLSID "tamsu_map_vextensionlayer_0"
#define VI_EXTENSIONLAYER_IID "tamsu_map_vextensionlayer_control"

// Points of one key at most: the crop builder makes at most four vertices a
// point (plus the caps), the textured builder four, so a key stays well
// within 16-bit indices.
constexpr int kExtPlainKeyPoints = 8000;
constexpr int kExtTexturedKeyPoints = 8000;

// The extension layer's draw data.
class CExtensionData : public CBaseLayerData {
public:
    explicit CExtensionData(CBaseLayer* layer = nullptr);
    ~CExtensionData() override;

    // Load thread, on an emptied buffer: reads bundle's "dataset" elements,
    // builds the strips for the status level and adds the point icons.
    void SetData(CVBundle& bundle, CMapStatus& status);
    // Rebuilds the 3D elements and the strips for the status level. The
    // simplifier is given the level held in 1 to 20.
    void CalculateLine(CMapStatus& status);
    CDataset3D& GetData() { return m_elements3D; }
    // Releases the textures its elements name, empties everything, level 0.
    void Release() override;

    tagDataset m_elements;    // as read
    CDataset3D m_elements3D;  // as drawn, one for each element as read
    int32_t m_iLevel;         // the rounded level the strips were built for
    tagNaviStrip m_strip;     // keys: word 0 vertex base, word 1 texture style, word 2 element
};

// The layer's interface class: empty defaults.
class IVExtensionlayerInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
};

class CExtensionLayer : public IVExtensionlayerInterface {
public:
    CExtensionLayer();
    ~CExtensionLayer() override;

    // VI_EXTENSIONLAYER_IID with an out: a reference added, the layer in
    // *out, V_S_OK; else V_E_NOTIMPL.
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    // GL thread. Pass 0 draws lines and points, 1 lines, 2 points. Answers
    // the swap status (0 when hidden).
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Load thread: 1 when it handled a reload or a pending swap. A reload
    // drops the focus; a callback answering 0 leaves the shown data.
    int Req(CMapStatus& status) override;
    // Focuses the element whose "in" is index (the first element when none
    // carries it); an index not below the element count, or focus 0,
    // clears the focus. A focused point answers "dataset" in out.
    void SetFocus(unsigned long index, int focus, CVBundle& out) override;
    // Point in map units; distance in map units. Every point element within
    // reach answers one "dataset" bundle; 1 when any did.
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) override;
    void ClearLayer() override;
    // A null callback is ignored.
    void SetDataCallBackFunc(LayerDataCallback callback) override;

    // The shared road texture lines are drawn with (the map control's);
    // 0 draws untextured.
    static std::atomic<uint32_t> m_uiRoadTexture;

    // Focus: m_focus.m_attr.m_iIn is -1 (none), a line's ordinal among the
    // lines or a point's "in"; m_focus.m_attr.m_iValue the element's
    // position in the shown buffer.
    CGeoElement3D m_focus;
    CVMutex m_focusMutex;
    CExtensionData m_data[3];
    unsigned long m_ulCookie;
    LayerDataCallback m_pCallback;
    std::atomic<int32_t> m_iRefCount;

private:
    void DrawLines(CExtensionData& data, CMapStatus& status, const CGeoElement3D& focus);
    void DrawPoints(CExtensionData& data, CMapStatus& status, const CGeoElement3D& focus, bool isFocus);
    void DrawIcon(CGeoElement3D& element, CMapStatus& status, bool isFocus);
};

class IVExtensionFactory {
public:
    // A new layer queried for iid; the failure code (out null) otherwise.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

// The point JSON of the first point of geo (geometry units); empty when geo
// has no point.
CVString ExtFirstPointJson(const CComplexPt& geo);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VEXTENSIONLAYER_H
