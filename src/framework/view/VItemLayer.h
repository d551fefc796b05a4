// Marker sets the application renders itself: each item is an image
// standing on (or centred on) a map point. A tap answers the item and draws
// it on top of the others until the next hand-over. The item list and the
// item image table are shared by every item layer and guarded by one mutex;
// they are separate from the popups'.
#ifndef VI_FRAMEWORK_VIEW_VITEMLAYER_H
#define VI_FRAMEWORK_VIEW_VITEMLAYER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "view/BaseLayer.h"
#include "view/VPopupLayer.h"

namespace _tamsu_framework {

#define VI_ITEMLAYER_CLSID "tamsu_map_vitemlayer_0"
#define VI_ITEMLAYER_IID "tamsu_map_vitemlayer_control"

constexpr int kItemCentred = 2;  // "bound": centred on the anchor

struct tagItemDrawParam {
    int32_t x = 0;  // anchor, map units
    int32_t y = 0;
    int32_t reserved[3] = {0, 0, 0};
    CVString name;
    int32_t kind = 0;
    int32_t pressed = 0;
    int32_t currentImage = 0;
    int32_t bound = 0;
    int32_t visible = 1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t reserved2 = 0;
    uint32_t pressTick = 0;
    int32_t hitOffset = 0;         // pixels the drawing shifted the item by
    CVArray<_VRect> regions;       // screen pixels from the anchor, y down
    CVArray<CVString> imageNames;  // one: the item's name
    CVArray<int32_t> imageKeys;    // one: the image index
    int (*onClick)(int index, const CVString& text) = nullptr;
    int32_t imageIndex = 0;
    CVString extparam;
};

// One item as the bridge lists it.
struct tagItemInput {
    uint8_t* image = nullptr;  // CVMem, premultiplied RGBA, owned from here on
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int bound = 0;
    int iconWidth = 0;
    CVString name;
    int imageIndex = 0;
};

class CItemUIDataControl {
public:
    // Replaces the item list. Images are stored by image index; an index
    // the table holds already keeps its record and the new buffer is freed.
    // A zero layer adds nothing (the buffers are freed).
    void AddItemData(CVArray<tagItemInput>& items, int kind, unsigned int layer, const CVString& extparam);
    static int GetItemDrawDataCallBack(CVArray<tagItemDrawParam>& out, unsigned long& cookie);
    static int GetLocPopupDataCallBack(CVArray<tagItemDrawParam>& out, unsigned long& cookie);
    static int GetFLSPopupDataCallBack(CVArray<tagItemDrawParam>& out, unsigned long& cookie);
    static int ClickItemCallBack(int index, const CVString& text);
    // Empties the list and frees every image.
    static void UnInit();
    static void ReleaseItemImgRes();
    static void ReleaseItemRes(tagItemDrawParam& item, CBaseLayer* layer);
    static int HasSameItem(const tagItemDrawParam& item);
    static std::mutex& Lock();

    static CVArray<tagItemDrawParam> PopupData;
    static std::map<int32_t, tagImageRes*> m_hashImgRes;
};

class CItemData : public CBaseLayerData {
public:
    explicit CItemData(CBaseLayer* layer = nullptr) : CBaseLayerData(layer) {}
    ~CItemData() override { Release(); }
    void SetData(const CVArray<tagItemDrawParam>& items, CMapStatus& status);
    void Clear();
    void Release() override;
    CVArray<tagItemDrawParam> m_items;
};

class IVItemlayerInterface : public CBaseLayer {
public:
    int Draw(CMapStatus& /*status*/, DRAW_TYPE /*type*/) override { return 0; }
    int Req(CMapStatus& /*status*/) override { return 0; }
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    int GetNearlyObjID(CVBundle& /*out*/, CVPoint& /*point*/, unsigned long /*flag*/) override { return 0; }
    void ClearLayer() override {}
    virtual int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long value, CMapStatus& /*status*/) {
        return GetNearlyObjID(out, point, value);
    }
    virtual int AddItemData(CVBundle& /*bundle*/) { return 0; }
    virtual int IsPressedOnItem(CMapStatus& /*status*/, CVPoint& /*point*/) { return 0; }
};

class CItemLayer : public IVItemlayerInterface {
public:
    using Source = int (*)(CVArray<tagItemDrawParam>& out, unsigned long& cookie);

    CItemLayer();
    ~CItemLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    int Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    void SetFocus(unsigned long /*objId*/, int /*focus*/, CVBundle& /*params*/) override {}
    using IVItemlayerInterface::GetNearlyObjID;
    // point in map units: the first item whose middle region holds it.
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long value) override;
    void ClearLayer() override;
    void Show(int show) override;
    void SetDataCallBackFunc(LayerDataCallback callback) override;
    void SetItemSource(Source source);
    void SetTag(const CVString& tag) override;
    int AddItemData(CVBundle& bundle) override;
    // screen point: 1 when any region of any shown item holds it.
    int IsPressedOnItem(CMapStatus& status, CVPoint& point) override;
    // As the popup layer's offset; not called by the layer.
    int CalItemOffset(_tamsu_vi::_VPoint& point, float height, CMapStatus& status, ELAYEROBJALIGNMENT alignment,
                      float& out) {
        return CalOverlayOffset(point, height, status, alignment, out);
    }

    LayerDataCallback m_pCallback;
    Source m_pSource;
    int32_t m_iHitLast;          // index into m_pHitData's items, -1 none
    CBaseLayerData* m_pHitData;  // the shown buffer the hit refers to
    CItemData m_data[3];
    unsigned long m_ulCookie;
    CDataControl m_itemControl;
    CItemUIDataControl m_control;
    std::atomic<int32_t> m_iRefCount;

private:
    void DrawItemParam(tagItemDrawParam& item, CMapStatus& status);
};

class IVItemFactory {
public:
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VITEMLAYER_H
