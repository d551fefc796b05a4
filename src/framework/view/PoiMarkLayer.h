// The base map's label layer: POI icons with their names, road names along
// the roads and on shields. On the map load thread Req asks the data engine
// for the view's label objects and lets the building CPOIData lay them out;
// GetNearlyObjID answers taps on POIs. The map control makes it through the
// registry under "tamsu_map_vbasepoilayer_0".
//
// Threads: Req on the map load thread; SetStyleMode, ShowSatelliteMap,
// ClearLayer and GetNearlyObjID on application threads while the map
// control holds its layer locks. Load thread and GL thread meet only in the
// data control's hand-over.
#ifndef VI_FRAMEWORK_VIEW_POIMARKLAYER_H
#define VI_FRAMEWORK_VIEW_POIMARKLAYER_H

#include <atomic>
#include <cstdint>

#include "view/BaseLayer.h"
#include "view/POIData.h"

namespace _tamsu_framework {

#define VI_BASEPOILAYER_CLSID "tamsu_map_vbasepoilayer_0"
#define VI_BASEPOILAYER_IID "tamsu_map_vbasepoilayer_control"

class IVBasemappoilayerInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
    // Satellite on; whether vectors are shown over it.
    virtual void ShowSatelliteMap(int /*on*/, int /*vectors*/) {}
};

class CPoiMarkLayer : public IVBasemappoilayerInterface {
public:
    CPoiMarkLayer();
    ~CPoiMarkLayer() override;

    // VI_BASEPOILAYER_IID: a reference added, the layer in *out, V_S_OK.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    // Lays out the view's labels when a reload is due; 1 when it handled a
    // reload or a pending hand-over, 0 when nothing was to be done. A null
    // or invalid label set keeps the shown layout. status is not changed.
    int Req(CMapStatus& status) override;
    // Pass 0 or 1 draws the point labels, pass 0 or 2 the road names (shields
    // and names along the roads); new labels fade in by 0.2 a frame and at
    // most 6 textures are made a frame.
    // While zooming out a layout of another rounded level is not drawn.
    // Answers the hand-over status (non-zero while a newer layout waits).
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // The nearest clickable POI of the shown layout within distance (map
    // units) of point: "dataset" of one bundle {"ty" 17, "dis", "ud", "tx",
    // "geo"} and 1; 0 without a hit.
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) override;
    // The hit test over the layout shown (null: none), for this layer and
    // its indoor twin.
    static int NearestPOI(CPOIData* shown, CVBundle& out, CVPoint& point, unsigned long distance);
    // Empties the three buffers and marks the layer for reloading.
    void ClearLayer() override;
    // The draw style index from the mode and the satellite flag (modes 1, 2,
    // 3 give 0, 4, 7; on satellite 2, 6, 9); other modes keep it.
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    // Satellite without vectors clears and hides the layer; anything else
    // shows it.
    void ShowSatelliteMap(int on, int vectors) override;

    // The texture record of key made on the GL thread when it has none yet,
    // within the frame's budget; null when the label waits or has none.
    tagImageTextrueRes* FrameTexture(CVString& key, int styleId, int level, int kind, CVString* text);
    // The icon style of styleId when its stretch flag is set; null else.
    tagMapDisIconStyle* StretchStyle(int styleId, int level);
    // Point labels, in 2D drawing: icon, text beside it by its position.
    void DrawPOI(sPOIMark& mark, CMapStatus& status);
    // DrawPOI with a stretchable icon grown around the text's box; with a
    // null style, or one whose centre lies outside the image, the icon is
    // drawn plain.
    void DrawPOIAdapt(sPOIMark& mark, CMapStatus& status, tagMapDisIconStyle* iconStyle);
    // Shields, in 2D drawing: icon and text centred on the anchor.
    void DrawLable(sArcMark& mark, CMapStatus& status);
    void DrawLableAdapt(sArcMark& mark, CMapStatus& status, tagMapDisIconStyle* iconStyle);
    // A road name character by character along its glyphs, in the rotated
    // map space, turned so that it reads left to right or top to bottom.
    void DrawArc(sArcMark& mark, CMapStatus& status);
    // One quad of record's image, w x h, lower-left corner at (x, y).
    static void DrawQuad(tagImageTextrueRes* record, float x, float y, float w, float h, float alpha);
    // The part [u0, u1] x [v0, v1] of record's image (pixels, rows from the
    // top) as a quad w x h with its lower-left corner at (x, y).
    static void DrawQuadPart(tagImageTextrueRes* record, float u0, float v0, float u1, float v1, float x, float y,
                             float w, float h, float alpha);
    // icon in nine pieces around the centred box w x h: corners of their
    // size x s, edges stretched, the stretchable centre over the box.
    static void DrawStretched(tagImageTextrueRes* icon, const tagMapDisIconStyle& style, float w, float h, float s,
                              float alpha);

    CPOIData m_data[3];  // shown, ready, building
    float m_fLastLevel;  // status level of the previous draw
    EMAPSTYLE m_eDrawStyle;
    int32_t m_iSatellite;  // 0, or 2 with satellite on
    int32_t m_iTexturesThisFrame;
    int32_t m_bHidingStale;  // 1 while a layout of another level is held back
    std::atomic<int32_t> m_iRefCount;
};

class IVBasemappoiFactory {
public:
    // A new layer for VI_BASEPOILAYER_IID; V_E_NOTIMPL (out null) otherwise.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_POIMARKLAYER_H
