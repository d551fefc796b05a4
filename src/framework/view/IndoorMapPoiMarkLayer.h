// The labels of the floor plan the indoor map layer shows: shop and facility
// icons with their names, and names on shield icons. The indoor twin of the
// base POI layer: CIndoorMapPOIMarkerData lays labels out as CPOIData does,
// but on integer screen points, carrying a mark over only when its level and
// style id are unchanged, and into a label mask of its own, so that indoor
// and base layouts never block each other. Like the floor plan it learns the
// building and floor in focus through UpdataFloor. Made through the registry
// under VI_INDOORMAPMARKERLAYER_CLSID; reloaded when the map bound changes.
//
// Threads: Req on the map load thread (the indoor mask is that thread's
// alone); Draw and DrawExt on the GL thread; UpdataFloor on the thread that
// calls the map control's floor operations.
#ifndef VI_FRAMEWORK_VIEW_INDOORMAPPOIMARKLAYER_H
#define VI_FRAMEWORK_VIEW_INDOORMAPPOIMARKLAYER_H

#include <atomic>
#include <cstdint>

#include "data/BVDBID.h"
#include "view/POIData.h"
#include "view/VIndoorMapMarkerLayerInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

#define VI_INDOORMAPMARKERLAYER_CLSID "tamsu_map_vindoormapmarkerlayer_0"
#define VI_INDOORMAPMARKERLAYER_IID "tamsu_map_vindoormapmarkerlayer_control"

class CIndoorMapPOIMarkerData : public CPOIData {
public:
    explicit CIndoorMapPOIMarkerData(CBaseLayer* layer = nullptr) : CPOIData(layer) {}
    // Releases the marks and frees the indoor mask's bytes.
    ~CIndoorMapPOIMarkerData() override;

    // Point labels placed on the integer screen point (projection, screen
    // test and both placement passes); a previous mark carried over only
    // when its level and style id equal the new one's, otherwise laid out
    // afresh from its previous text position.
    void CalculatePOI(CPOIData* previous, CBVDBEntiy* entity, CMapStatus& status, EMAPSTYLE mapStyle) override;

    static sLabelMask m_LoaderMask;

protected:
    sLabelMask& LoaderMask() override { return m_LoaderMask; }

private:
    // Places the copy of old into mark at p; true when it was stored.
    bool Carry(sPOIMark* mark, sPOIMark* old, const CVString& key, const _VPoint& p, CMapStatus& status);
};

class CIndoorMapPoiMarkLayer : public IVIndoorMapMarkerLayerInterface {
public:
    // Shown, default index, draw style 3 (indoor).
    CIndoorMapPoiMarkLayer();
    ~CIndoorMapPoiMarkLayer() override;

    // VI_INDOORMAPMARKERLAYER_IID: a reference added, V_S_OK; V_E_NOTIMPL
    // otherwise.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override { return ++m_iRefCount; }
    int Release() override;

    // Load thread: asks for the labels of the current floor at the status
    // level truncated and lays a valid answer out as level V_Round(level).
    // An invalid or missing answer leaves both buffers while the layout is
    // of the same building and floor; after a floor change it hands over an
    // empty layout (a floor without labels answers nothing). 1 after a
    // reload or with a hand-over pending, 0 when nothing was due.
    int Req(CMapStatus& status) override;
    // GL thread: point labels, then shields, of a layout of the rounded
    // status level; new labels fade in over time. Answers the hand-over
    // status.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // GL thread: the curved names, in the map space the caller set up, of a
    // layout of the rounded status level. Answers the hand-over status.
    int DrawExt(CMapStatus& status) override;
    // As the base POI layer: the nearest clickable label ("ty" 17).
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) override;
    // Empties the three buffers; the reload reason stays.
    void ClearLayer() override;
    // Reads the focus index (command 604); an answer becomes the current
    // index and marks the layer for reloading (reason 1).
    void UpdataFloor() override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle* /*params*/) override {}
    using IVIndoorMapMarkerLayerInterface::SetFocus;

    CBVDBIDMIndex CurrentIndex();
    // Same building position and floor.
    static bool SameFloor(const CBVDBIDMIndex& a, const CBVDBIDMIndex& b);

    // The label's texture, made on the GL thread within the frame's budget;
    // null when it waits or there is none.
    tagImageTextrueRes* FrameTexture(CVString& key, int styleId, int level, int kind, CVString* text);
    void DrawPOI(sPOIMark& mark, CMapStatus& status);
    void DrawLable(sArcMark& mark, CMapStatus& status);
    void DrawArc(sArcMark& mark, CMapStatus& status);
    // The timed fade: a mark first drawn starts 200 ms into a 500 ms fade.
    static float Fade(float& alpha, uint32_t& start);

    CBVDBIDMIndex m_index;
    CIndoorMapPOIMarkerData m_data[3];  // shown, ready, and one only ClearLayer touches
    EMAPSTYLE m_eDrawStyle;
    int32_t m_iTexturesThisFrame;
    std::atomic<int32_t> m_iRefCount;
    CVMutex m_mtxIndex;  // UpdataFloor against Req
    // Load thread: the building and floor of the last layout handed over
    // (the default index before the first).
    CBVDBIDMIndex m_laidFloor;
};

class IVIndoorMapMarkerFactory {
public:
    // A new layer queried for iid; the failure code (and *out null) for a
    // null out, another id or no memory.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_INDOORMAPPOIMARKLAYER_H
