// Real-time traffic over the base map: the data engine serves traffic tiles
// (kind 16) whose line layers carry the road sections coloured by traffic
// state through the traffic styles. The layer builds them with the grid tile
// builders and draws them like the base map's roads, halos of every tile
// under the bodies of every tile. The map control creates it second among
// its built-in layers (class id VI_TRAFFICLAYER_CLSID), keeps it hidden until
// traffic is switched on, and marks it for reloading when new traffic data
// arrives.
//
// Threads: Req and the pool run on the map load thread only; Draw on the GL
// thread, reading the shown buffer, whose managers cannot be freed meanwhile
// because that buffer holds a reference to each. SetStyleMode and ClearLayer
// come from application threads while the map control holds its layer locks;
// SetItsPreTime only forwards to the data engine on the caller's thread.
#ifndef VI_FRAMEWORK_VIEW_VTRAFFICLAYER_H
#define VI_FRAMEWORK_VIEW_VTRAFFICLAYER_H

#include <cstdint>

#include "view/BaseLayer.h"
#include "view/GridData.h"

namespace _tamsu_framework {

#define VI_TRAFFICLAYER_CLSID "tamsu_map_vtrafficlayer_0"
#define VI_TRAFFICLAYER_IID "tamsu_map_vtrafficlayer_control"

// The style file traffic and traffic events draw with in mode: 1
// "trafficstyle.sty", 5 in navigation by day, 8 by night; another mode
// keeps current.
inline EMAPSTYLE TrafficDrawStyle(EMAPSTYLEMODE mode, EMAPSTYLE current) {
    switch (mode) {
        case MAPSTYLE_MODE_NORMAL:
            return MAPSTYLE_TRAFFIC;
        case MAPSTYLE_MODE_NAVI_DAY:
            return MAPSTYLE_NAVDAY_TRAFFIC;
        case MAPSTYLE_MODE_NAVI_NIGHT:
            return MAPSTYLE_NAVNIGHT_TRAFFIC;
        default:
            return current;
    }
}

// The traffic layer's own operation after the seventeen of every layer.
class IVTrafficlayerInterface : public CBaseLayer {
public:
    // Traffic predicted for a time ahead; answers 0 here.
    virtual int SetItsPreTime(int /*a*/, int /*b*/) { return 0; }
};

// One of the traffic layer's three hand-over buffers: the traffic tiles of
// the view (list A of the grid buffer; the fallback lists stay empty, as
// traffic has no substitute tiles) and the ids still missing.
class CTrafficData : public CGridData {
public:
    explicit CTrafficData(CBaseLayer* layer = nullptr) : CGridData(layer) {}

    // Lists man (already counted by the caller), raises the pass count to
    // its object count and drops the wanted id at index; null changes
    // nothing. Answers 1 when listed.
    int AttachData(GridDrawLayerMan* man, int index) { return CGridData::AttachData(man, index, GRIDLIST_MAIN); }
    // Builds one manager per entity of set: only road layers (type 4) get
    // geometry, never with buffer keys; an object of another type stays
    // empty so that pass numbers still name the tile's layers. Each manager
    // goes to the owning traffic layer's pool and is listed. Null: nothing.
    void AddData(CBVDBEntiySet* set, EMAPSTYLE style);
};

class CTrafficLayer : public IVTrafficlayerInterface {
public:
    // Shown, draw style 1 ("trafficstyle.sty"), empty pool of limit 40.
    CTrafficLayer();
    // ClearLayer, then the buffers.
    ~CTrafficLayer() override;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override { return ++m_iRef; }
    // The last Release destroys and frees the layer (made by the factory).
    int Release() override;

    // GL thread: the traffic of the shown buffer; answers the pending flag.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Load thread: reason 1, 2, 4 or 8 asks for the view's tiles (starting
    // downloads) and builds those available, keeping the missing ids; reason
    // 0 builds what has arrived since and drops every id still missing.
    // Answers 1 when a buffer was handed over.
    int Req(CMapStatus& status) override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    // Releases the three buffers, frees every pooled tile, empties the pool
    // and marks the layer for reloading (reason 1).
    void ClearLayer() override;
    // Stores the mode; the draw style becomes 1, 5 or 8 for modes 1, 2, 3.
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    // Hands (a, b) to the data engine's traffic part as its pre-time:
    // answers 1, or 0 (nothing changed) when there is no traffic part.
    int SetItsPreTime(int a, int b) override;

    // Load thread, from CTrafficData::AddData: counts a reference, puts man
    // first and trims unreferenced managers from the pool's end. False
    // (nothing counted or stored) for null or when memory runs out.
    bool AddGridDataToPool(GridDrawLayerMan* man);

    int32_t m_eDrawStyle;                  // EMAPSTYLE
    CTrafficData m_data[3];                // shown, ready, building
    CDataControl m_trafficControl;         // hands m_data over; the base's stays empty
    CVArray<GridDrawLayerMan*> m_arrPool;  // most recently used first
    int32_t m_iPoolLimit;                  // at least 40

private:
    // One pass over the tiles; true when it drew halos and must run again
    // for the road bodies.
    bool DrawPass(CTrafficData& data, int pass, unsigned short level, CMapStatus& status);
    // Halos (keys with the halo cap) or bodies (body cap) of one object.
    void RoadBand(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status, CVArray<tagDrawKey>& keys,
                  unsigned int capTexture);
    void FreePool();

    int32_t m_iRef;
};

class IVTrafficFactory {
public:
    // A new layer queried for iid; V_E_NOTIMPL (and *out null) for a null
    // out, another id or no memory.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VTRAFFICLAYER_H
