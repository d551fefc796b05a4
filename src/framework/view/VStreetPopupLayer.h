// The marker of the map centre while the user looks for a street-view
// position: a cross at the centre, an indicator standing on it and, once the
// data engine has matched the centre to a panorama, a bubble with the road's
// name that answers the matched point when clicked.
//
// The map control adds it with the tag "streetpopup" and hands it the data
// engine. Req runs on the map load thread and holds the data control's mutex
// for its whole work; Draw runs on the GL thread; SetCurReqKey comes from the
// Java thread that delivers message 65289 (code 66: the matched point
// arrived); GetNearlyObjID from the thread that delivers clicks.
#ifndef VI_FRAMEWORK_VIEW_VSTREETPOPUPLAYER_H
#define VI_FRAMEWORK_VIEW_VSTREETPOPUPLAYER_H

#include <atomic>
#include <cstdint>

#include "view/VStreetPopuplayerInterface.h"

namespace _tamsu_framework {

#define VI_STREETPOPUPLAYER_CLSID "tamsu_map_vstreetpopuplayer_0"
#define VI_STREETPOPUPLAYER_CLSID2 "tamsu_map_gstreetpopuplayer_0"
#define VI_STREETPOPUPLAYER_IID "tamsu_map_vstreetlayer_control"

// Element kinds.
constexpr int kStreetPopupIndicator = 1;
constexpr int kStreetPopupCross = 2;
constexpr int kStreetPopupBubble = 3;
// An element younger than this is drawn raised, with its second image.
constexpr uint32_t kStreetPopupFreshMs = 500;

// One drawable element.
struct tagStreetSPDrawParam {
    double x = 0;  // the map centre when made, map units
    double y = 0;
    CVString text;  // bubble text; empty for images
    CVString imageKey;
    int32_t styleId = 0;
    CVString secondImageKey;  // shown while the element is new
    int32_t secondStyleId = 0;
    int32_t lift = 0;  // pixels from the anchor to the element's centre
    uint32_t tick = 0;
    int32_t kind = 0;
    int32_t hitLeft = 0;  // the bubble's screen box, y down
    int32_t hitTop = 0;
    int32_t hitRight = 0;
    int32_t hitBottom = 0;
};

class CStreetPopupData : public CBaseLayerData {
public:
    explicit CStreetPopupData(CBaseLayer* layer = nullptr) : CBaseLayerData(layer) {}
    ~CStreetPopupData() override { Release(); }

    // Copies elements, takes their images from the style engine into the
    // layer's texture group and places them one above the other.
    void SetData(const CVArray<tagStreetSPDrawParam>& elements, const CMapStatus& status);
    CVArray<tagStreetSPDrawParam>& GetData() { return m_params; }
    // Gives back the textures of both image keys of every element and
    // empties the list.
    void Release() override;

    CVArray<tagStreetSPDrawParam> m_params;
};

class CStreetPopupLayer : public IVStreetPopuplayerInterface {
public:
    using PostFunc = int (*)(unsigned int id, unsigned int wParam, int lParam);

    CStreetPopupLayer();
    ~CStreetPopupLayer() override;

    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    int AddRef() override;
    int Release() override;

    // 1 when the ready buffer was refilled or a hand-over is pending, else 0.
    int Req(CMapStatus& status) override;
    // Draws the shown elements; answers the pending hand-over.
    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    // A click on the road-name bubble answers the matched point under
    // "dataset"; 1 when it looked, 0 when hidden, not clickable or the point
    // is off the screen.
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long flag) override;
    void ClearLayer() override;
    // Also forgets the position asked for last.
    void Show(int show) override;
    void GetCurReqKey(CVString& key) override;
    void SetCurReqKey(CVString& key) override;

    // Reads the single-point answer of the data engine: false with code 403
    // for no answer, 404 when it says so; else the point (rounded down to
    // whole map units, in hundredths), the road name ("未命名路段" for none),
    // both directions and code 0.
    static bool ParseSingleData(const CVBundle* bundle, CVString& text, int& code, _tamsu_vi::_VPoint3& point,
                                float& northDir, float& moveDir);

    // The bubble's text as drawn: the first 12 characters and "..." when
    // longer.
    static CVString ShownText(const CVString& text);

    // Where the messages go; CVMsg::PostMessage unless a test says otherwise.
    static PostFunc m_pfnPost;

private:
    // The cross, the indicator and, with a text, the bubble, at the status
    // centre; settled ones are dated back so they show without the new look.
    void MakeElements(CVArray<tagStreetSPDrawParam>& out, const CMapStatus& status, const CVString* text,
                      bool settled) const;
    // Empties the ready buffer, fills it with elements and hands it over.
    void Publish(const CVArray<tagStreetSPDrawParam>& elements, const CMapStatus& status);
    // The data engine's single-point answer for the request bundle.
    void AskMatched(CVBundle& answer);
    void DrawImage(tagStreetSPDrawParam& p, bool fresh);
    void DrawBubble(tagStreetSPDrawParam& p, bool fresh);

    std::atomic<int32_t> m_iRefCount;
    CStreetPopupData m_data[3];  // shown, ready; the third only ClearLayer empties
    CVBundle m_reqBundle;        // "x", "y", "z" of the position asked for last
    CVString m_strLastReqKey;
    CVString m_strMatchedKey;
    CVMutex m_mtxKeys;       // guards both keys (the Java thread sets the matched one)
    CMapStatus m_lastBound;  // the status of the last bound change handled
};

class IVStreetPopupFactory {
public:
    // A new layer for VI_STREETPOPUPLAYER_IID, else V_E_NOTIMPL and null.
    static VHRESULT CreateInstance(CVString const& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VSTREETPOPUPLAYER_H
