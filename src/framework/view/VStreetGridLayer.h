// The street-view coverage overlay of the ordinary map: the data engine
// serves, per tile, a raster image of where panoramas exist (street-coverage
// units, query type 0x100000), and the layer draws those images as textured
// quads over the map. A built-in layer of the map control, which reloads it
// when the map bound changes and when coverage data arrive (message 65289
// code 67), and shows or hides it with its street-road switch.
//
// Threads: Req and the pool on the map load thread; Draw on the GL thread,
// reading the shown buffer, whose units stay alive through the references
// the buffer holds. ClearLayer comes from application threads while the map
// control holds its layer locks.
#ifndef VI_FRAMEWORK_VIEW_VSTREETGRIDLAYER_H
#define VI_FRAMEWORK_VIEW_VSTREETGRIDLAYER_H

#include <atomic>
#include <cstdint>

#include "view/BaseLayer.h"
#include "view/StreetTilePool.h"

namespace _tamsu_framework {

#define VI_STREETGRIDLAYER_CLSID "tamsu_map_gstreetlayer_0"
#define VI_STREETGRIDLAYER_IID "tamsu_map_gstreetlayer_control"

// The coverage layer as the map control reaches it: the layer operations
// with empty defaults.
class IVStreetGridlayerInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
};

// One hand-over buffer: the loaded units of the view and the ids still
// missing.
class CStreetGridData : public CBaseLayerData {
public:
    explicit CStreetGridData(CBaseLayer* layer = nullptr) : CBaseLayerData(layer) {}
    ~CStreetGridData() override { Release(); }

    CVArray<GridDrawLayerMan*>& GetData() { return m_arrMan; }
    // Lists man (counted by the caller), raises the object count and drops
    // id number index; false (nothing changed) for null or no memory.
    bool AttachData(GridDrawLayerMan* man, int index);
    // Builds the units of set into pool and lists them.
    void AddData(CBVDBEntiySet* set, EMAPSTYLE style, CStreetTilePool& pool);
    // Object count 0, one reference of every unit dropped, both lists empty.
    void Release() override;

    CVArray<CBVDBID> m_arrID;  // units of the view not loaded yet
    int32_t m_iObjCount = 0;   // most draw objects of any unit
    CVArray<GridDrawLayerMan*> m_arrMan;
};

class CStreetGridLayer : public IVStreetGridlayerInterface {
public:
    // Shown, empty pool, style class 0, query type 0x100000.
    CStreetGridLayer();
    ~CStreetGridLayer() override;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override { return m_iRefCount.fetch_add(1) + 1; }
    int Release() override;

    // 1 when it loaded or nothing was needed, 0 when the data engine's query
    // failed or there was nothing to continue.
    int Req(CMapStatus& status) override;
    // The coverage images of the shown buffer; answers the pending hand-over.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Drops every buffer and pooled unit; the next Req reloads.
    void ClearLayer() override;

    int32_t m_iStyleClass;
    int32_t m_iQueryType;
    uint32_t m_uiMovePauseMs;  // the load thread rests this long after a bound change
    CStreetTilePool m_pool;

private:
    // Asks the data engine for the ids of the view, takes what the pool has
    // and loads every unit that has arrived; false when the query failed.
    bool Load(CMapStatus& status, int request, bool setLimit);
    void DrawImages(GridDrawLayerMan* man, GridDrawObj* obj, const CMapStatus& status);

    std::atomic<int32_t> m_iRefCount;
    CStreetGridData m_data[3];  // shown, ready, building
};

class IVStreetGridFactory {
public:
    // A new layer for VI_STREETGRIDLAYER_IID, else V_E_NOTIMPL and null.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VSTREETGRIDLAYER_H
