// Bubbles the application renders itself: the bubble over a tapped place,
// the one over the own location and those of friends sharing their
// location. The application hands each bubble over as pixel images (normal,
// then one pressed image per click region) with an anchor on the map; the
// popup layers show them standing above the anchor and report a release on
// a region with message 512 (514 for a friend's bubble).
//
// The three popup lists and the image table are shared by every popup layer
// (a layer's tag only chooses which list it shows) and are written by
// application threads while the load and GL threads read them: one mutex
// guards all of them.
#ifndef VI_FRAMEWORK_VIEW_VPOPUPLAYER_H
#define VI_FRAMEWORK_VIEW_VPOPUPLAYER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "view/BaseLayer.h"
#include "vos/VGeometry.h"

namespace _tamsu_framework {

using _tamsu_vi::_VRect;

#define VI_POPUPLAYER_CLSID "tamsu_map_vpopuplayer_0"
#define VI_POPUPLAYER_IID "tamsu_map_vpopuplayer_control"

constexpr int kPopupLocationKind = 9;
constexpr unsigned int kPopupClickMessage = 512;
constexpr unsigned int kPopupFriendClickMessage = 514;
// A press not followed by a release within this long falls back.
constexpr uint32_t kPopupPressMs = 499;

using PopupClickCallback = int (*)(int region, const CVString& name);

// One popup.
struct tagPopupDrawParam {
    int32_t x = 0;  // anchor, map units
    int32_t y = 0;
    int32_t reserved[3] = {0, 0, 0};
    CVString name;
    int32_t kind = 0;          // "ipaotype"
    int32_t pressed = 0;       // 1 while pressed
    int32_t currentImage = 0;  // 0 normal, k + 1 pressed region k
    int32_t visible = 1;
    int32_t width = 0;  // image size, pixels
    int32_t height = 0;
    int32_t reserved2 = 0;
    uint32_t pressTick = 0;
    uint32_t lift = 0;             // pixels from the anchor to the lower edge
    CVArray<_VRect> regions;       // screen pixels from the anchor, y down
    CVArray<CVString> imageNames;  // one more than the regions
    CVArray<int32_t> imageKeys;    // image table keys, -1 for none
    PopupClickCallback onClick = nullptr;
};

// A friend's shared location.
struct tagFSData {
    CVString id;
    CVString name;
    double x = 0;
    double y = 0;
    float speed = 0;
    float accuracy = 0;
    int32_t status = 0;
    int32_t share = 0;
};

// The shared popup lists and image table.
class CPopupUIDataControl {
public:
    using Source = int (*)(CVArray<tagPopupDrawParam>& out, unsigned long& cookie);

    // Sources of the three layers: the ordinary popup (0 when there is
    // none), the location popup and the friend popups (1 even when empty).
    static int GetPopupDrawDataCallBack(CVArray<tagPopupDrawParam>& out, unsigned long& cookie);
    static int GetLocPopupDataCallBack(CVArray<tagPopupDrawParam>& out, unsigned long& cookie);
    static int GetFLSPopupDataCallBack(CVArray<tagPopupDrawParam>& out, unsigned long& cookie);
    // Post 512 (region, 0), or store the friend's name and post 514 (0, 0).
    static int ClickPopupCallBack(int region, const CVString& name);
    static int ClickFLSPopupCallBack(int region, const CVString& name);
    static CVString GetPressedFLSPopupName();

    // images: pixel buffers (CVMem, premultiplied RGBA, w x h x 4), owned
    // from here on. A zero layer adds nothing (the buffers are freed).
    void AddPopupData(CVArray<uint8_t*>& images, int x, int y, int w, int h, int iconWidth, int lift,
                      const CVString& name, int kind, unsigned int layer);
    void AddFLSPopupData(CVArray<uint8_t*>& images, CVBundle* friendData, int x, int y, int w, int h,
                         const CVString& name, int show, int kind, unsigned int layer);
    // Friend popups: the map holds tagFSData* by name; status 0 hides, 1 or
    // 99 shows, a friend missing from the map is hidden.
    static int SyncLSData(const CVMapStringToPtr* friends, unsigned long flag);
    static int GetFSDataFromBundle(tagFSData& fs, CVBundle& bundle);
    // Empties the three lists and frees every image.
    static void UnInit();
    static void ReleasePopupImgRes();
    // Frees the images of param and drops them from layer's group.
    static void ReleasePopupRes(tagPopupDrawParam& param, CBaseLayer* layer);
    // A copy of the record of key for a layer's group, or null. The caller
    // holds Lock().
    static tagImageRes* GetImgRes(int key);
    static std::mutex& Lock();

    // Undoes the premultiplication of w x h pixels in place (values above
    // alpha are held at 255).
    static void Unpremultiply(uint8_t* pixels, int w, int h);
    // Prepares param's images from images (one per image name; missing or
    // empty buffers give key -1) into the table under fresh keys.
    static void InitPopupImgRes(tagPopupDrawParam& param, CVArray<uint8_t*>& images, IVStyleInterface* style);

    static CVArray<tagPopupDrawParam> PopupData;
    static CVArray<tagPopupDrawParam> LocPopupData;
    static CVArray<tagPopupDrawParam> FLSPopupData;
    static std::map<int32_t, tagImageRes*> m_hashImgRes;
    static int32_t m_iNextKey;  // keys only grow: a freed key never names another image
    static CVString m_strPressedFLSName;
};

// The screen point of a map point under the current camera; false when it
// cannot be projected.
bool PopupScreenOf(const CMapStatus& status, int x, int y, int& sx, int& sy);
// Whether region r, placed at the screen point (ax, ay), holds (px, py):
// left and top edges in, right and bottom edges out.
bool PopupRegionHolds(const _VRect& r, int ax, int ay, int px, int py);

// One image the application rendered: the premultiplication undone, padded
// to the texture size; the record owns the pixels. buffer (w x h, CVMem) is
// consumed: used or freed. Null, with the buffer freed, for a null buffer,
// a size not above 0 or no memory.
tagImageRes* PreparePopupImage(uint8_t* buffer, int w, int h, IVStyleInterface* style);

// Draws the screen-aligned image of name (its texture made from the table
// record under key, looked up while lock is held) with its lower middle at
// the anchor's screen point (sx, sy) raised by lift pixels.
// Where an overlay image stands against its anchor, as the overlay bundles'
// "align" says: centred on it, below it, above it.
enum ELAYEROBJALIGNMENT : int32_t {
    LAYEROBJ_ALIGN_CENTER = 0,
    LAYEROBJ_ALIGN_BELOW = 1,
    LAYEROBJ_ALIGN_ABOVE = 2,
};

// The screen height, in pixels, that an image of height pixels at point
// covers in the view of status, through the matrices of the frame being
// drawn (GL thread): the y distance of (-5s, 0) and (5s, d) turned back by
// the map's rotation and overlook (s = 2^(18 - level); d = height x s for
// alignment 1, half of it for 2, 0 otherwise). Answers 1; 0 with out
// untouched when a projection fails.
int CalOverlayOffset(_tamsu_vi::_VPoint& point, float height, CMapStatus& status, ELAYEROBJALIGNMENT alignment,
                     float& out);

void DrawPopupImage(CBaseLayer& layer, CVString& name, std::mutex& lock, const std::map<int32_t, tagImageRes*>& table,
                    int32_t key, int sx, int sy, float lift, CMapStatus& status);

class CPopupData : public CBaseLayerData {
public:
    explicit CPopupData(CBaseLayer* layer = nullptr) : CBaseLayerData(layer) {}
    ~CPopupData() override { Release(); }
    // Copies params; each image with a record counts one user of its name.
    void SetData(const CVArray<tagPopupDrawParam>& params, CMapStatus& status);
    // Frees the popups' images, then empties.
    void Clear();
    void Release() override;
    CVArray<tagPopupDrawParam> m_params;
};

class IVPopuplayerInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
    virtual int AddPopupData(CVBundle& /*bundle*/) { return 0; }
    virtual int IsPressedOnPopup(CMapStatus& /*status*/, CVPoint& /*point*/) { return 0; }
};

class CPopupLayer : public IVPopuplayerInterface {
public:
    CPopupLayer();
    ~CPopupLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    // point in map units: presses or releases the first region under it.
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long value) override;
    void ClearLayer() override;
    // 0 empties the three lists and frees every image; the show flag stays.
    void Show(int show) override;
    void SetDataCallBackFunc(LayerDataCallback callback) override;
    void SetPopupSource(CPopupUIDataControl::Source source);
    // "popup", "locpopup", "flspopup" choose the source.
    void SetTag(const CVString& tag) override;
    // Reads the bridge's popup bundle (buffers from "imgdata") and adds the
    // popup; answers 1.
    int AddPopupData(CVBundle& bundle) override;
    // screen point: 1 when any region of any shown popup holds it.
    int IsPressedOnPopup(CMapStatus& status, CVPoint& point) override;
    // Not called by the layer; for callers that place things beside popups.
    int CalPopupOffset(_tamsu_vi::_VPoint& point, float height, CMapStatus& status, ELAYEROBJALIGNMENT alignment,
                       float& out) {
        return CalOverlayOffset(point, height, status, alignment, out);
    }

    LayerDataCallback m_pCallback;
    CPopupUIDataControl::Source m_pSource;
    CPopupData m_data[3];
    unsigned long m_ulCookie;
    CPopupUIDataControl m_control;
    std::atomic<int32_t> m_iRefCount;

private:
    void DrawPopupParam(tagPopupDrawParam& p, CMapStatus& status);
};

class IVPopupFactory {
public:
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VPOPUPLAYER_H
