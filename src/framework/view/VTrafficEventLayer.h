// Traffic events (accidents, works and the like) as icons on the map: the
// data engine delivers them as labels of the traffic data; the layer keeps
// those with an icon style as elements, draws each icon upright and facing
// the viewer at its projected point, and answers which event lies under a
// tap with the event's details looked up in the data engine. The map control
// creates it among its built-in layers (class id VI_TRAFFICEVENTLAYER_CLSID),
// draws it between its two POI passes and reloads it together with the
// traffic layer.
//
// Threads: Req on the map load thread fills the ready buffer under the data
// control's mutex; Draw on the GL thread takes the shown buffer without
// waiting; GetNearlyObjID runs on the asking application thread and reads
// the shown buffer.
#ifndef VI_FRAMEWORK_VIEW_VTRAFFICEVENTLAYER_H
#define VI_FRAMEWORK_VIEW_VTRAFFICEVENTLAYER_H

#include <cstdint>

#include "view/BaseLayer.h"
#include "view/GeoElement.h"

namespace _tamsu_framework {

#define VI_TRAFFICEVENTLAYER_CLSID "tamsu_map_vtrafficeventlayer_0"
#define VI_TRAFFICEVENTLAYER_IID "tamsu_map_vtrafficeventlayer_control"

class CBVDBEntiySet;

// The hit-test type of a traffic event.
constexpr int kTrafficEventHitType = 22;

class IVTrafficeventlayerInterface : public CBaseLayer {};

// One buffer of events. Each element holds: in its attribute the event's id
// text (m_strUd), type 22 (m_iTy), 1 in m_iValue for a drawable event, the
// icon style id (m_iNst) and the event's name (m_strTexture); the icon's
// image name in m_str1; one point (x, y, 0) in map units as geometry.
class CTrafficEventData : public CBaseLayerData {
public:
    explicit CTrafficEventData(CBaseLayer* layer = nullptr) : CBaseLayerData(layer) {}
    // Runs Release.
    ~CTrafficEventData() override;

    // Appends an element for every event label (type-10 layers) of set whose
    // icon style, looked up at the set's level in drawStyle, exists and whose
    // image the owning layer's group takes; the others are dropped. A null
    // set does nothing.
    void AddEvent(CBVDBEntiySet* set, EMAPSTYLE drawStyle);
    CDataset3D& GetEvent() { return m_dataset; }
    // Gives back the icon references AddEvent took and clears the dataset.
    void Release() override;

    CDataset3D m_dataset;
};

class CTrafficEventLayer : public IVTrafficeventlayerInterface {
public:
    // Shown, draw style 1, shown and ready buffers handed to the base's
    // control (the loader fills the ready one under its mutex).
    CTrafficEventLayer();
    // ClearLayer, then the buffers.
    ~CTrafficEventLayer() override;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override { return ++m_iRef; }
    // The last Release destroys and frees the layer (made by the factory).
    int Release() override;

    // GL thread: the icons of the shown buffer; answers the pending flag.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Load thread: on a reload reason other than 0 and 16 refills the ready
    // buffer with the view's event labels; answers 1, 0 when nothing was due.
    int Req(CMapStatus& status) override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    // The event nearest to point (map units) within distance: "dataset" of
    // one bundle with "ty" 22, "dis", "ud" (id text), "tx" (name), "geo" and,
    // when the data engine knows the event, "iest", "ieend" and "iedetail".
    // Answers 1, or 0 when none is near, the layer is hidden or not
    // clickable.
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) override;
    // Releases the three buffers and marks the layer for reloading.
    void ClearLayer() override;
    // Stores the mode; the draw style becomes 1, 5 or 8 for modes 1, 2, 3.
    void SetStyleMode(EMAPSTYLEMODE mode) override;

    int32_t m_eDrawStyle;         // EMAPSTYLE of the style look-ups
    CTrafficEventData m_data[3];  // shown, ready, spare

private:
    void DrawIcon(CGeoElement3D& element, const _tamsu_vi::_VPoint3& point, CMapStatus& status, unsigned int level);

    int32_t m_iRef;
};

class IVTrafficeventFactory {
public:
    // A new layer queried for iid; V_E_NOTIMPL (and *out null) for a null
    // out, another id or no memory.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VTRAFFICEVENTLAYER_H
