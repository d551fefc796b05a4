// The indoor building label layer: from map level 13 up it labels the
// buildings of the view that have indoor maps, and it keeps the indoor
// focus, the building selected and which of its floors is shown. The map
// control's indoor operations all go through it: GetIndoorDetail reads the
// focus, SwitchFloor calls SetIndoorDetail (which tells the data engine,
// command 603, where the floor-plan layers read it back), SetCurFocus picks
// a building by position, and a click on a label makes that building the
// focus. Made through the registry under VI_INDOORMAPPOILAYER_CLSID; the
// control reloads it once the map has stood still for 600 ms.
//
// Threads: Req on the map load thread; Draw on the GL thread; the focus
// operations on the thread that calls the map control. The focus fields are
// guarded by their own mutex; SetCurFocus reads the shown buffer under the
// data control's mutex.
#ifndef VI_FRAMEWORK_VIEW_INDOORMAPPOILAYER_H
#define VI_FRAMEWORK_VIEW_INDOORMAPPOILAYER_H

#include <cstdint>

#include "data/BVDBID.h"
#include "view/BaseLayer.h"
#include "view/GeoElement.h"
#include "view/VIndoorMapPOILayerInterface.h"
#include "vos/VMutex.h"

namespace _tamsu_framework {

class CBVDBEntiySet;

#define VI_INDOORMAPPOILAYER_CLSID "tamsu_map_vindoormappoilayer_0"
#define VI_INDOORMAPPOILAYER_IID "tamsu_map_vindoormappoilayer_control"

// Message 519: the indoor detail is gone (the map went below level 13).
constexpr unsigned int kIndoorGoneMessage = 519;
// The lowest map level at which buildings are labelled.
constexpr float kIndoorLabelMinLevel = 13.0f;
// A building label element: "ty" 24, the int after it (the kind) 1.
constexpr int32_t kIndoorLabelType = 24;
constexpr int32_t kIndoorLabelKind = 1;

class CIndoorMapPOIData : public CBaseLayerData {
public:
    explicit CIndoorMapPOIData(CBaseLayer* layer = nullptr);
    ~CIndoorMapPOIData() override;

    CDataset3D& GetIndoorMapPOI() { return m_labels; }
    // One label and one building per building record (description sets of
    // kind 11) of set whose position is not listed yet and whose style
    // (looked up at level 20 in the indoor style) has a texture the layer
    // could take; others are skipped. A null set adds nothing. A building
    // whose style has a text style too carries its name's texture key in
    // the label's m_str2 (empty otherwise: the icon alone is drawn).
    void AddIndoorMapPOI(CBVDBEntiySet* set);
    // Clears the labels and empties the building list.
    void Release() override;

    CDataset3D m_labels;                   // kind 1, type 24, one point each
    CVArray<CBVDBIDMIndex> m_arrBuilding;  // in the order of the labels

private:
    // The key of name's texture in the style's text style (taken in the
    // layer's group); empty without a name, a text style or memory.
    CVString NameTexture(unsigned long styleId, CVString& name);
};

class CIndoorMapPOILayer : public IVIndoorMapPOILayerInterface {
public:
    // Shown, no focus.
    CIndoorMapPOILayer();
    ~CIndoorMapPOILayer() override;

    // VI_INDOORMAPPOILAYER_IID: a reference added, V_S_OK; V_E_NOTIMPL
    // otherwise.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override { return ++m_iRef; }
    int Release() override;

    // GL thread: from level 13 the building labels, facing the viewer: the
    // icon centred on the building, its name centred below it. Answers the
    // hand-over status.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    // GL thread: the texture of label's name, made from the text style at
    // level 19 when it has none yet; null without a name texture.
    tagImageTextrueRes* NameTexture(CGeoElement3D& label);
    // Load thread: below level 13 posts (519, 0, 0) once per settle and
    // answers 0; otherwise cancels a running indoor download, asks for the
    // building records of the view and hands them over (1).
    int Req(CMapStatus& status) override;
    // The nearest label within distance of point (map units; the later one
    // on ties): "dataset" of one bundle {"ty" 24, "dis", "tx", "geo"}, that
    // building made the focus without telling the data engine, 1; 0 when
    // hidden, not clickable or nothing near.
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) override;
    // Empties the three buffers.
    void ClearLayer() override;

    // With a focus: "curfloor", "ongroundfloor", "undergroundfloor",
    // "level", "pos" {"xpos", "ypos"} and "rangerect" {"leftpos",
    // "toppos", "rightpos", "bottompos"} into out, 1. Without: 0, out
    // untouched.
    int GetIndoorDetail(CVBundle& out) override;
    // A floor from minus the floors below ground to the floors above
    // becomes the focus floor and the data engine is told (603): 1.
    // Without a focus or out of range: 0, nothing changed.
    int SetIndoorDetail(short& floor) override;
    // The listed building at point becomes the focus on floor 1 (603): 1;
    // 0 when none stands there.
    int SetCurFocus(_tamsu_vi::_VPoint& point) override;
    // No building, floor 1, level 18, counts 0, empty id and bound.
    void ClearFocusIndex() override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle* /*params*/) override {}
    using IVIndoorMapPOILayerInterface::SetFocus;

    // The focus, copied under its mutex.
    CBVDBIDMIndex Focus();

    // Posts a message to the application; CVMsg::PostMessage by default.
    using PostFunc = int (*)(unsigned int id, unsigned int wParam, int lParam);
    static PostFunc m_pfnPost;

    CBVDBIDMIndex m_focus;        // m_aux1 floors above ground, m_aux2 below
    CIndoorMapPOIData m_data[3];  // shown, ready, building
    CVMutex m_mtxFocus;           // the focus fields

private:
    int32_t m_iRef;
};

class IVIndoorMapPOIFactory {
public:
    // A new layer queried for iid; the failure code (and *out null) for a
    // null out, another id or no memory.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_INDOORMAPPOILAYER_H
