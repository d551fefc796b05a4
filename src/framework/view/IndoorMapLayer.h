// The indoor floor-plan layer: the rooms and shops of the one floor of the
// one building in focus, surfaces with their outlines, over the indoor
// background colour that replaces the map while a plan is shown. Which
// building and floor is not decided here: the indoor label layer keeps the
// focus in the data engine, and the map control calls UpdataFloor when the
// floor changed; the layer then reads the focus back (command 604) and
// reloads. The map control makes it through the registry under
// VI_INDOORMAPLAYER_CLSID and reloads it when the map bound changes.
//
// Threads: Req and the entry pool on the map load thread; Draw on the GL
// thread, reading the shown buffer, whose entries cannot be freed meanwhile
// because that buffer holds a reference to each; UpdataFloor on the thread
// that calls the map control's floor operations, and it writes only the
// index and the reload reason.
#ifndef VI_FRAMEWORK_VIEW_INDOORMAPLAYER_H
#define VI_FRAMEWORK_VIEW_INDOORMAPLAYER_H

#include <cstdint>

#include "data/BVDBID.h"
#include "view/BaseLayer.h"
#include "view/GridData.h"
#include "view/VIndoorMapLayerInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CBVDBEntiySet;

#define VI_INDOORMAPLAYER_CLSID "tamsu_map_vindoormaplayer_0"
#define VI_INDOORMAPLAYER_IID "tamsu_map_vindoormaplayer_control"

// One loaded floor unit: a draw object per geometry layer (the tile twin's
// array, id, empty flag and count) plus the index it was loaded for. The
// index's level holds the rounded map level at load time; the left and
// bottom of its bound are the unit's origin in map units.
class IndoorDrawLayerMan : public GridDrawLayerMan {
public:
    IndoorDrawLayerMan() = default;

    CBVDBIDMIndex m_index;
};

// The entries of one buffer: always one group, made with the first entry.
using tagVerticalDrawLayerMan = CVArray<IndoorDrawLayerMan*>;

class CIndoorMapData : public CBaseLayerData {
public:
    explicit CIndoorMapData(CBaseLayer* layer = nullptr);
    // Runs Release.
    ~CIndoorMapData() override;

    CVArray<tagVerticalDrawLayerMan*>& GetData() { return m_arrGroups; }
    // Lists entry (counted by the caller) in the first group, made when
    // there is none, raises the object count and drops index number index
    // of the index list. 0 (nothing changed) for null or no memory.
    int AttachData(IndoorDrawLayerMan* entry, int index);
    // Builds an entry for every unit of set that has geometry layers (or is
    // flagged empty), with copies of its id and of index (whose level
    // becomes level), hands it to the owning layer's pool and lists it.
    void AddData(CBVDBEntiySet* set, int level, const CBVDBIDMIndex& index);
    // Object count 0; one reference of every listed entry dropped; groups
    // destroyed, index list emptied. Entries are never freed here.
    void Release() override;

    CVArray<CBVDBIDMIndex> m_arrIndex;              // indexes still to load
    int32_t m_iObjCount;                            // most draw objects of any entry
    CVArray<tagVerticalDrawLayerMan*> m_arrGroups;  // owned groups of counted entries

private:
    // The first group, made when missing; null without memory.
    tagVerticalDrawLayerMan* FirstGroup();
};

class CIndoorMapLayer : public IVIndoorMapLayerInterface {
public:
    // Shown, zero index, empty pool of limit 10.
    CIndoorMapLayer();
    // ClearLayer.
    ~CIndoorMapLayer() override;

    // VI_INDOORMAPLAYER_IID: a reference added, the layer in *out, V_S_OK;
    // V_E_NOTIMPL otherwise.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override { return ++m_iRef; }
    // The last Release destroys the layer (made by the factory).
    int Release() override;

    // GL thread: background, then the plan's surfaces and outlines; answers
    // the hand-over status.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // Load thread: asks the data engine for the plan of the current index
    // and hands the ready buffer over, also when nothing came (the old plan
    // disappears). 1 after a load, 0 when nothing was due.
    int Req(CMapStatus& status) override;
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    // Empties the three buffers and frees every pooled entry.
    void ClearLayer() override;
    // Reads the focus index (command 604); an answer becomes the current
    // index and marks the layer for reloading (reason 1). No answer
    // changes nothing.
    void UpdataFloor() override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle* /*params*/) override {}
    using IVIndoorMapLayerInterface::SetFocus;

    // Load thread: counts a reference, puts entry first and trims entries
    // nobody else holds from the pool's end down to the limit. False
    // (nothing counted or stored) for null or no memory.
    bool AddToPool(IndoorDrawLayerMan* entry);

    // The current index, copied under m_mtxIndex.
    CBVDBIDMIndex CurrentIndex();

    CBVDBIDMIndex m_index;                   // the building and floor to show
    CIndoorMapData m_data[3];                // shown, ready, and one only ClearLayer touches
    CVArray<IndoorDrawLayerMan*> m_arrPool;  // most recent first; owns the entries
    int32_t m_iPoolLimit;
    CVMutex m_mtxIndex;  // UpdataFloor against Req

private:
    void DrawEntry(IndoorDrawLayerMan* entry, GridDrawObj* obj, CMapStatus& status);
    void FreePool();

    int32_t m_iRef;
};

class IVIndoorMapFactory {
public:
    // A new layer queried for iid; the failure code (and *out null) for a
    // null out, another id or no memory.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_INDOORMAPLAYER_H
