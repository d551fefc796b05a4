// The draw data of tile layers: GridDrawLayerMan is one built tile (its id
// and one GridDrawObj per geometry layer), CGridData one of the base-map
// layer's three hand-over buffers (shown, ready, building), listing the tiles
// of the view and the ids it still lacks.
//
// Tile managers are shared: the owning layer's pool and every buffer that
// lists a manager hold one reference each; a buffer drops its references in
// Release and never frees a manager, the pool frees those nobody holds.
// AddData, AttachData and Release run on the map load thread on the building
// buffer; the GL thread only reads the shown buffer.
#ifndef VI_FRAMEWORK_VIEW_GRIDDATA_H
#define VI_FRAMEWORK_VIEW_GRIDDATA_H

#include <cstdint>

#include "data/BVDBID.h"
#include "view/BaseLayer.h"
#include "view/GridDrawObj.h"

namespace _tamsu_framework {

class CBVDBEntiySet;

// One tile: the array of its draw objects (one per non-null geometry layer,
// in the tile's layer order) with its id, state and reference count. Made one
// at a time with VNew and freed with VDelete.
class GridDrawLayerMan : public CVArray<GridDrawObj*> {
public:
    GridDrawLayerMan();
    // Runs ReleaseData.
    ~GridDrawLayerMan() override;
    GridDrawLayerMan(const GridDrawLayerMan&) = delete;
    GridDrawLayerMan& operator=(const GridDrawLayerMan&) = delete;

    // Plain counts; nothing is freed here.
    void IncreaseRef() { ++m_iRef; }
    void DecreaseRef() { --m_iRef; }
    int IsEmpty() const { return m_bEmpty; }
    // Destroys and frees every draw object and empties the array.
    void ReleaseData();

    CBVDBID m_id;
    int32_t m_bEmpty;        // the data engine delivered the tile as empty
    float m_fFade;           // 1.0 for base-map tiles, 0 for traffic tiles
    uint32_t m_uiGrowStart;  // ms tick the buildings started growing
    float m_fHeight;         // building height factor, 0 until first drawn
    int32_t m_iRef;          // holders: the pool and every buffer listing it
};

// Which list of a buffer: the tiles of the current level (A) or those of
// other levels standing in for missing ones (B).
enum EGRIDLIST { GRIDLIST_MAIN = 0, GRIDLIST_FALLBACK = 1 };

class CGridData : public CBaseLayerData {
public:
    // Empty lists, pass count 0; layer owns the buffer and its pool takes
    // the managers AddData makes (it must be a CGridLayer or null).
    explicit CGridData(CBaseLayer* layer = nullptr);
    // Runs Release.
    ~CGridData() override;

    // The main tiles; the fallback tiles are m_arrFallbackMan.
    CVArray<GridDrawLayerMan*>& GetData() { return m_arrMan; }
    // Lists man (already counted by the caller) in list A (list 0) or B,
    // raises the pass count to its object count and drops the id at index of
    // the matching id list. A null manager changes nothing. Answers 1 when
    // it was listed, 0 (nothing changed) for null or no memory.
    int AttachData(GridDrawLayerMan* man, int index, int list);
    // Builds a manager for every entity of set that has geometry layers or is
    // marked empty, hands it to the owning layer's pool and lists it. A null
    // set does nothing. style is the EMAPSTYLE the geometry is built for.
    void AddData(CBVDBEntiySet* set, EMAPSTYLE style, int list);
    // Pass count 0; one reference of every listed manager dropped; all four
    // lists emptied. Managers are never freed here.
    void Release() override;

    CVArray<CBVDBID> m_arrID;                     // list A: wanted ids still missing
    CVArray<CBVDBID> m_arrFallbackID;             // list B: fallback ids still missing
    int32_t m_iPassCount;                         // most draw objects of any listed tile
    CVArray<GridDrawLayerMan*> m_arrMan;          // list A tiles
    CVArray<GridDrawLayerMan*> m_arrFallbackMan;  // list B tiles
};

// A pool of built tiles, most recently used first, as the tile layers keep
// it: the pool owns the managers, every buffer listing one holds a
// reference, and only managers nobody holds are freed when it grows past
// its limit.
// Counts the pool's reference and puts man in front, then trims; false
// (nothing counted or stored) for null or when memory runs out.
bool GridPoolPut(CVArray<GridDrawLayerMan*>& pool, int limit, GridDrawLayerMan* man);
// Frees the last entries while the pool is over limit and the last one is
// held by no buffer.
void GridPoolTrim(CVArray<GridDrawLayerMan*>& pool, int limit);
// Frees every entry and empties the pool.
void GridPoolFree(CVArray<GridDrawLayerMan*>& pool);

// Builds the draw object of one geometry layer (type by type) for a tile of
// id, owned by layer; buffer keys use layerIndex when buffers are in use.
// Null when memory runs out. Shared by every layer that keeps grid tiles.
GridDrawObj* GridBuildDrawObj(CBaseLayer* layer, const CBVDBID& id, CBVDBGeoLayer* geo, int layerIndex,
                              EMAPSTYLE style);

// GL thread: the record of a textured road section's image name in layer's
// image group, its texture made from the image file on first use; null
// while the group has no record of it or no texture could be made (the
// section is then skipped rather than drawn untextured).
tagImageTextrueRes* GridRoadTexture(CBaseLayer& layer, CVString& name);

// How a tile layer makes one draw object (GridBuildDrawObj for the base map).
using GridBuildFunc = GridDrawObj* (*)(CBaseLayer* layer, const CBVDBID& id, CBVDBGeoLayer* geo, int layerIndex,
                                       EMAPSTYLE style);
// A new manager of id and fade holding the draw object build makes for
// layer of every non-null one of the first n geometry layers (objects that
// are not made or not kept are left out); null when memory runs out. The
// reference count is 0.
GridDrawLayerMan* GridNewMan(CBaseLayer* layer, const CBVDBID& id, CVArray<CBVDBGeoLayer*>& layers, int n,
                             EMAPSTYLE style, float fade, GridBuildFunc build);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_GRIDDATA_H
