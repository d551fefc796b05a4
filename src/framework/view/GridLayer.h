// The base-map layer: asks the map data engine which vector (or satellite)
// tiles cover the view, builds each loaded tile once into a GridDrawLayerMan,
// keeps built tiles in a pool most recently used first so that panning back
// does not rebuild them, and draws the tiles in passes: backgrounds,
// satellite images, surfaces, road halos under road bodies, then buildings
// that grow to their height. The map control creates it first among its
// layers (class id VI_BASEMAP_CLSID) and draws it first.
//
// Threads: Req and the pool run on the map load thread only; Draw, DrawHouse
// and the drawing routines on the GL thread, reading the shown buffer, whose
// managers cannot be freed meanwhile because that buffer holds a reference
// to each. ShowSatelliteMap, SetStyleMode and ClearLayer come from
// application threads while the map control holds its layer locks.
#ifndef VI_FRAMEWORK_VIEW_GRIDLAYER_H
#define VI_FRAMEWORK_VIEW_GRIDLAYER_H

#include <cstdint>

#include "data/BVDCDirectory.h"
#include "view/BaseLayer.h"
#include "view/GridData.h"

namespace _tamsu_framework {

#define VI_BASEMAP_CLSID "tamsu_map_vbaselayer_0"
#define VI_BASEMAP_IID "tamsu_map_vbaselayer_control"

// The base-map layer's own operations after the seventeen of every layer.
class IVBasemaplayerInterface : public CBaseLayer {
public:
    // Draws the extruded buildings; answers 0.
    virtual int DrawHouse(CMapStatus& /*status*/) { return 0; }
    // Satellite images on (non-zero) or off; vectorOnSatellite 0 hides roads
    // and surfaces over the images.
    virtual void ShowSatelliteMap(int /*on*/, int /*vectorOnSatellite*/) {}
};

// The map control's shared textures the tiles draw with: the caps of road
// halos and bodies and the background pattern. The control makes them
// before drawing; 0 while none exists.
struct tagGridSharedTextures {
    unsigned int roadHaloCap = 0;
    unsigned int roadBodyCap = 0;
    unsigned int background = 0;
};

class CGridLayer : public IVBasemaplayerInterface {
public:
    // Shown, vector data (kind 1), draw style 0, empty pool of limit 40,
    // roads and surfaces on over satellite images.
    CGridLayer();
    // ClearLayer, then the buffers.
    ~CGridLayer() override;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override { return ++m_iRef; }
    // The last Release destroys and frees the layer (made by the factory).
    int Release() override;

    // GL thread: the tiles of the shown buffer; answers the pending flag.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Load thread: answers 1 when a buffer was handed over (reason 0: when a
    // tile was loaded).
    int Req(CMapStatus& status) override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    // Releases the three buffers, frees every pooled tile, empties the pool
    // and marks the layer for reloading (reason 1).
    void ClearLayer() override;
    // Stores the mode and picks the draw style for it and the data kind:
    // 1 -> 0/2, 2 -> 4/6, 3 -> 7/9 (vector/satellite); other modes keep it.
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    int DrawHouse(CMapStatus& status) override;
    void ShowSatelliteMap(int on, int vectorOnSatellite) override;

    // Load thread, from CGridData::AddData: counts a reference, puts man
    // first and trims unreferenced managers from the pool's end. False
    // (nothing counted or stored) for null or when memory runs out.
    bool AddGridDataToPool(GridDrawLayerMan* man);

    // The drawing routines of one tile piece (GL thread).
    void DrawGridSurface(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status);
    void DrawGridSimpleRoad(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status);
    void DrawGridRoadHalo(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status);
    void DrawGridRoad(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status);
    void DrawGridImage(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status);
    void DrawGridBackColor(CBVDBID& id, CMapStatus& status);
    void DrawGridBackGround(CBVDBID& id, CMapStatus& status);
    void DrawGridHouseDeep(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status);
    void DrawGridHouse(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status);

    // The shared textures every grid layer draws with (set by the map
    // control on the GL thread).
    static tagGridSharedTextures m_sharedTextures;
    // Posts a message to the application; CVMsg::PostMessage by default.
    using PostFunc = int (*)(unsigned int id, unsigned int wParam, int lParam);
    static PostFunc m_pfnPost;

    int32_t m_eDrawStyle;                  // EMAPSTYLE
    int32_t m_eDataType;                   // EBVDEQueryType: 1 vector, 257 satellite
    CGridData m_data[3];                   // shown, ready, building
    CVArray<GridDrawLayerMan*> m_arrPool;  // most recently used first
    int32_t m_iPoolLimit;                  // at least 40
    int32_t m_iUnused;
    int32_t m_bVectorOnSatellite;  // 0: images only
    // The load thread's pause after a hand-over while the map moves, ms
    // (100; tests shorten it).
    uint32_t m_uiMovePauseMs;

private:
    // Takes pooled managers for the ids of list (0 wanted, 1 fallback).
    void TakePooled(CGridData& data, int list);
    // Loads the first available wanted tile; true when one was loaded.
    bool LoadOne(CGridData& data);
    // Loads every available fallback tile.
    void LoadFallbacks(CGridData& data);
    // Frees managers from the pool's end while it is over its limit and
    // they are unreferenced.
    void TrimPool();
    void FreePool();
    int QueryIDs(CMapStatus& status, CGridData& data, int request);
    bool QueryFallbacks(CMapStatus& status, CGridData& data);
    // One pass over the tiles of list; true when it drew halos and must run
    // again (repeat) for the road bodies.
    bool DrawPass(CGridData& data, int list, int pass, bool repeat, CMapStatus& status);
    // Surfaces (GL_TRIANGLES) or thin lines (GL_LINES) over set A.
    void ShortPass(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status, CVArray<tagDrawKey>& keys,
                   unsigned int mode);
    // Halos (keys with the halo cap) or bodies and arrows (body cap).
    void RoadPass(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status, CVArray<tagDrawKey>& keys,
                  unsigned int capTexture, bool body);
    // Pushes the tile translation (and the tile scale when scaled).
    void PushTile(const CBVDBID& id, CMapStatus& status, bool scaled);
    // Binds one array either from its buffer or from the client copy;
    // answers the client pointer to use (null when bound from a buffer).
    const void* BindArray(CVString& key, const void* data, int bytes, bool& bound);
    void BuildingPass(GridDrawLayerMan* man, GridDrawObj* obj, CMapStatus& status, bool colour);

    int32_t m_iRef;
};

class IVBasemapFactory {
public:
    // A new layer queried for iid; V_E_NOTIMPL (and *out null) for a null
    // out, another id or no memory.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_GRIDLAYER_H
