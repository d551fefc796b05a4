// The item layers and their shared list: reading the bridge's item sets,
// the shared images by index, loading, drawing with the tapped item on top,
// and the hit tests.
#include "view/VItemLayer.h"

#include <cmath>

#include "com/util/spatial/ComplexPt.h"
#include "view/VMapClock.h"
#include "view/VOverlayCommon.h"
#include "vos/VLog.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPoint;

CVArray<tagItemDrawParam> CItemUIDataControl::PopupData;
std::map<int32_t, tagImageRes*> CItemUIDataControl::m_hashImgRes;

std::mutex& CItemUIDataControl::Lock() {
    static std::mutex m;
    return m;
}

// A zero layer frees each input buffer and empties items, leaving PopupData and the image table as
// they were. Otherwise the new list is built under Lock() and replaces PopupData whole, so a
// reader never sees a partly built list.
void CItemUIDataControl::AddItemData(CVArray<tagItemInput>& items, int kind, unsigned int layer,
                                     const CVString& extparam) {
    if (layer == 0) {
        for (int i = 0; i < items.GetSize(); ++i) _tamsu_vi::CVMem::Deallocate(items[i].image);
        items.RemoveAll();
        return;
    }
    CVArray<tagItemDrawParam> list;
    std::lock_guard<std::mutex> hold(Lock());
    for (int i = 0; i < items.GetSize(); ++i) {
        tagItemInput& in = items[i];
        tagItemDrawParam p;
        p.name = in.name;
        p.kind = kind;
        p.width = in.w;
        p.height = in.h;
        p.x = in.x;
        p.y = in.y;
        p.bound = in.bound;
        p.imageIndex = in.imageIndex;
        p.extparam = extparam;
        p.onClick = &ClickItemCallBack;
        // Regions are screen pixels from the anchor, with the item standing above it (y from -h to
        // 0). For example, w=100, h=40, iconWidth=20 gives the middle region {-30,-40,30,0}, the
        // left region {-50,-40,-30,0} and the right region {30,-40,50,0}. GetNearlyObjID tests
        // only regions[0]; IsPressedOnItem tests all of them.
        p.regions.Add(_VRect{in.iconWidth - in.w / 2, -in.h, in.w / 2 - in.iconWidth, 0});
        if (in.iconWidth > 0) {
            p.regions.Add(_VRect{-in.w / 2, -in.h, in.iconWidth - in.w / 2, 0});
            p.regions.Add(_VRect{in.w / 2 - in.iconWidth, -in.h, in.w / 2, 0});
        }
        p.imageNames.Add(in.name);
        p.imageKeys.Add(in.imageIndex);
        // The buffer's ownership moves here, and in.image is nulled so the input no longer holds
        // it.
        uint8_t* buffer = in.image;
        in.image = nullptr;
        // The first record stored for an image index stays; later items with that index reuse it.
        if (m_hashImgRes.find(in.imageIndex) != m_hashImgRes.end()) {
            // The index has its image already: this buffer is not needed.
            _tamsu_vi::CVMem::Deallocate(buffer);
        } else {
            tagImageRes* record = PreparePopupImage(buffer, in.w, in.h, nullptr);
            // A null record leaves the index absent, so a later item with the same index tries
            // again with its own buffer.
            if (record != nullptr) m_hashImgRes[in.imageIndex] = record;
        }
        list.Add(p);
    }
    PopupData.RemoveAll();
    PopupData.Copy(list);
}

// Appends every listed item to out and leaves cookie untouched. Answering 0 on an empty list makes
// Req keep the shown buffer.
int CItemUIDataControl::GetItemDrawDataCallBack(CVArray<tagItemDrawParam>& out, unsigned long& /*cookie*/) {
    std::lock_guard<std::mutex> hold(Lock());
    if (PopupData.GetSize() == 0) return 0;
    for (int i = 0; i < PopupData.GetSize(); ++i) out.Add(PopupData[i]);
    return 1;
}

// Answers 1 with no items, so Req with this source hands over an empty buffer and the shown items
// disappear.
int CItemUIDataControl::GetLocPopupDataCallBack(CVArray<tagItemDrawParam>& /*out*/, unsigned long& /*cookie*/) {
    return 1;
}

// Same as the locpopup source: answers 1 with an empty list, so the next hand-over empties the
// shown items.
int CItemUIDataControl::GetFLSPopupDataCallBack(CVArray<tagItemDrawParam>& /*out*/, unsigned long& /*cookie*/) {
    return 1;
}

// Logs the tapped index at error level and answers 1.
int CItemUIDataControl::ClickItemCallBack(int index, const CVString& /*text*/) {
    _tamsu_vi::CVLog::Log(_tamsu_vi::CVLog::VLOG_ERROR, "ClickItemCallBack %d", index);
    return 1;
}

// Takes no lock itself; UnInit calls it while holding Lock(). Each record is freed with VDelete,
// which also frees its pixels.
void CItemUIDataControl::ReleaseItemImgRes() {
    for (auto& kv : m_hashImgRes) _tamsu_vi::VDelete(kv.second);
    m_hashImgRes.clear();
}

void CItemUIDataControl::UnInit() {
    std::lock_guard<std::mutex> hold(Lock());
    PopupData.RemoveAll();
    ReleaseItemImgRes();
}

// Frees the record of the item's first image key and drops its texture from the layer's image
// group. Records are kept per image index, so the record is gone for every item sharing that
// index. The lock is released before the layer call.
void CItemUIDataControl::ReleaseItemRes(tagItemDrawParam& item, CBaseLayer* layer) {
    if (item.imageNames.GetSize() == 0 || item.imageKeys.GetSize() == 0) return;
    {
        std::lock_guard<std::mutex> hold(Lock());
        auto it = m_hashImgRes.find(item.imageKeys[0]);
        if (it != m_hashImgRes.end()) {
            _tamsu_vi::VDelete(it->second);
            m_hashImgRes.erase(it);
        }
    }
    if (layer != nullptr) layer->ReleaseTextrueFromGroup(item.imageNames[0]);
}

// Gives the position in PopupData of the first item with the same name, or -1 when there is none.
int CItemUIDataControl::HasSameItem(const tagItemDrawParam& item) {
    std::lock_guard<std::mutex> hold(Lock());
    for (int i = 0; i < PopupData.GetSize(); ++i)
        if (PopupData[i].name == item.name) return i;
    return -1;
}

// ---------------------------------------------------------------- draw data

void CItemData::SetData(const CVArray<tagItemDrawParam>& items, CMapStatus& /*status*/) {
    m_items.Copy(items);
    // Without a layer the items are kept, but no images are registered.
    if (m_pLayer == nullptr) return;
    std::lock_guard<std::mutex> hold(CItemUIDataControl::Lock());
    for (int i = 0; i < m_items.GetSize(); ++i) {
        tagItemDrawParam& p = m_items[i];
        // Items lacking an image name or key, or with a negative key, are skipped. Otherwise only
        // a record that has pixels is added, under the item's first image name.
        if (p.imageKeys.GetSize() == 0 || p.imageNames.GetSize() == 0 || p.imageKeys[0] < 0) continue;
        auto it = CItemUIDataControl::m_hashImgRes.find(p.imageKeys[0]);
        if (it != CItemUIDataControl::m_hashImgRes.end() && it->second->pixels != nullptr)
            m_pLayer->AddImageToGroup(p.imageNames[0], it->second);
    }
}

// Unlike Release, frees each item's image record and texture before emptying the list.
void CItemData::Clear() {
    for (int i = 0; i < m_items.GetSize(); ++i) CItemUIDataControl::ReleaseItemRes(m_items[i], m_pLayer);
    m_items.RemoveAll();
}

void CItemData::Release() { m_items.RemoveAll(); }

// ---------------------------------------------------------------- layer

CItemLayer::CItemLayer()
    : m_pCallback(nullptr),
      m_pSource(nullptr),
      m_iHitLast(-1),
      m_pHitData(nullptr),
      m_data{CItemData(this), CItemData(this), CItemData(this)},
      m_ulCookie(0),
      m_iRefCount(0) {
    // Only m_data[0] and m_data[1] are handed to the data control; the third argument is null.
    m_itemControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
}

CItemLayer::~CItemLayer() {
    // Clears the buffers while the control is still bound to them, then unbinds it.
    ClearLayer();
    m_itemControl.InitDataControl(nullptr, nullptr, nullptr);
}

VHRESULT CItemLayer::QueryInterface(const CVString& iid, void** out) {
    // A null out and any other iid both answer V_E_NOTIMPL, and no reference is added.
    if (out == nullptr || iid.Compare(VI_ITEMLAYER_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CItemLayer::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

// Deletes the layer when the count drops to zero and answers the count after the decrement.
int CItemLayer::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVItemFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateOverlayLayer<CItemLayer>(iid, out);
}

void CItemLayer::SetDataCallBackFunc(LayerDataCallback callback) {
    // A null callback keeps the previous one.
    if (callback != nullptr) m_pCallback = callback;
}

void CItemLayer::SetItemSource(Source source) {
    if (source != nullptr) m_pSource = source;
}

void CItemLayer::SetTag(const CVString& tag) {
    CBaseLayer::SetTag(tag);
    // The tag picks the item source. Any other tag keeps the current source.
    if (tag.Compare("item") == 0)
        m_pSource = &CItemUIDataControl::GetItemDrawDataCallBack;
    else if (tag.Compare("locpopup") == 0)
        m_pSource = &CItemUIDataControl::GetLocPopupDataCallBack;
    else if (tag.Compare("flspopup") == 0)
        m_pSource = &CItemUIDataControl::GetFLSPopupDataCallBack;
}

// Runs under the control mutex, so it cannot overlap Req or a hit test. It clears all three
// buffers and drops the remembered hit.
void CItemLayer::ClearLayer() {
    _tamsu_vi::CVMutexLock hold(m_itemControl.m_mutex);
    for (CItemData& data : m_data) data.Clear();
    m_iHitLast = -1;
    m_pHitData = nullptr;
}

// A nonzero show does nothing here. Hiding empties the shared list and frees every image, which
// every item layer shares.
void CItemLayer::Show(int show) {
    if (show != 0) return;
    CItemUIDataControl::UnInit();
}

int CItemLayer::AddItemData(CVBundle& bundle) {
    CVArray<tagItemInput> items;
    CVArray<CVBundle>* list = bundle.GetBundleArray(CVString("itemdatas"));
    for (int i = 0; list != nullptr && i < list->GetSize(); ++i) {
        CVBundle& b = (*list)[i];
        tagItemInput in;
        // "imgdata" carries the buffer address as a double and is converted back to a pointer. A
        // missing "itemdatas" list adds an empty item list.
        in.image = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(b.GetDouble(CVString("imgdata"))));
        in.x = b.GetInt(CVString("x"));
        in.y = b.GetInt(CVString("y"));
        in.w = b.GetInt(CVString("w"));
        in.h = b.GetInt(CVString("h"));
        in.bound = b.GetInt(CVString("bound"));
        in.iconWidth = b.GetInt(CVString("iconwidth"));
        CVString* name = b.GetString(CVString("name"));
        if (name != nullptr) in.name = *name;
        in.imageIndex = b.GetInt(CVString("imgindex"));
        items.Add(in);
    }
    CVString* ext = bundle.GetString(CVString("extparam"));
    // "itemaddr" is passed as the layer argument, so 0 frees the buffers and adds nothing. The
    // method answers 1 either way.
    m_control.AddItemData(items, bundle.GetInt(CVString("ipaotype")),
                          static_cast<unsigned int>(bundle.GetInt(CVString("itemaddr"))),
                          ext != nullptr ? *ext : CVString());
    return 1;
}

int CItemLayer::Req(CMapStatus& status) {
    if (IsNeedLoad(status) == 0 || m_pSource == nullptr) return 0;
    // The reload reason is cleared before loading starts.
    m_iReloadReason.store(0);
    _tamsu_vi::CVMutexLock hold(m_itemControl.m_mutex);
    CItemData* ready = static_cast<CItemData*>(m_itemControl.m_pReadyData);
    if (ready == nullptr) return 0;
    // The ready buffer is emptied and any pending swap cancelled before the source is asked. A
    // source answering 0 then leaves the shown data in place, with no swap.
    ready->Release();
    m_itemControl.CancelSwap();
    CVArray<tagItemDrawParam> items;
    if (m_pSource(items, m_ulCookie) == 0) return 0;
    ready->SetData(items, status);
    m_itemControl.SwapBuffers();
    return 1;
}

int CItemLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    int swap = 0;
    // Answers the swap status from GetShowData even when there is nothing to draw.
    CItemData* data = static_cast<CItemData*>(m_itemControl.GetShowData(status, swap));
    if (data == nullptr) return swap;
    for (int i = 0; i < data->m_items.GetSize(); ++i) DrawItemParam(data->m_items[i], status);
    {
        // The tapped item on top, while its buffer is still the shown one.
        _tamsu_vi::CVMutexLock hold(m_itemControl.m_mutex);
        // A hit remembered for an earlier buffer is dropped. The tapped item is therefore drawn on
        // top only until the next hand-over.
        if (m_pHitData != data) {
            m_pHitData = nullptr;
            m_iHitLast = -1;
        }
        if (m_iHitLast >= 0 && m_iHitLast < data->m_items.GetSize()) DrawItemParam(data->m_items[m_iHitLast], status);
    }
    return swap;
}

void CItemLayer::DrawItemParam(tagItemDrawParam& item, CMapStatus& status) {
    if (item.visible == 0) return;
    int sx = 0, sy = 0;
    if (!PopupScreenOf(status, item.x, item.y, sx, sy)) return;
    CVRect screen = status.winRound;
    screen.NormalizeRect();
    if (!screen.PtInRect(sx, sy)) return;
    // A centred item with height 40 gives e=-20. Any other bound, or height 0, gives 0.
    const float e = item.height != 0 && item.bound == kItemCentred ? -static_cast<float>(item.height) / 2 : 0.0f;
    // Stored for the hit tests, which use the anchor's y minus this value.
    item.hitOffset = static_cast<int32_t>(std::ceil(e));
    // After kPopupPressMs a press resets to image 0. The unsigned tick difference stays correct
    // across wrap-around.
    if (item.pressed == 1 && VMapGetTickCount() - item.pressTick > kPopupPressMs) {
        item.pressed = 0;
        item.currentImage = 0;
    }
    const int k = item.currentImage;
    // currentImage must index both the name list and the key list.
    if (k < 0 || k >= item.imageNames.GetSize() || k >= item.imageKeys.GetSize()) return;
    DrawPopupImage(*this, item.imageNames[k], CItemUIDataControl::Lock(), CItemUIDataControl::m_hashImgRes,
                   item.imageKeys[k], sx, sy, std::ceil(e), status);
}

int CItemLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long /*value*/) {
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    _tamsu_vi::CVMutexLock hold(m_itemControl.m_mutex);
    CItemData* shown = static_cast<CItemData*>(m_itemControl.m_pShowData);
    if (shown == nullptr) return 0;
    // Uses a copy of the last status seen, because no status is passed in. The map point is
    // converted to screen pixels, like the anchors.
    const CMapStatus status = m_lastStatus;
    int cx = 0, cy = 0;
    if (!PopupScreenOf(status, point.x, point.y, cx, cy)) return 0;
    for (int i = 0; i < shown->m_items.GetSize(); ++i) {
        tagItemDrawParam& item = shown->m_items[i];
        if (item.visible == 0 || item.regions.GetSize() == 0) continue;
        int ax = 0, ay = 0;
        if (!PopupScreenOf(status, item.x, item.y, ax, ay)) continue;
        // Only the middle region is tested, and the first item that holds the point wins.
        if (!PopupRegionHolds(item.regions[0], ax, ay - item.hitOffset, cx, cy)) continue;
        if (item.onClick != nullptr) item.onClick(i, CVString());
        CVBundle b;
        b.SetInt(CVString("ty"), 25);
        b.SetInt(CVString("itemindex"), i);
        b.SetString(CVString("tx"), item.name);
        const CVString text = OverlayPointJson(item.x, item.y);
        // "geo" is set only when the point JSON is not empty.
        if (!text.IsEmpty()) b.SetString(CVString("geo"), text);
        CVArray<CVBundle> dataset;
        dataset.Add(b);
        out.SetBundleArray(CVString("dataset"), dataset);
        out.SetString(CVString("extparam"), item.extparam);
        // Remembering the index and its buffer lets Draw put this item on top.
        m_iHitLast = i;
        m_pHitData = shown;
        return 1;
    }
    return 0;
}

int CItemLayer::IsPressedOnItem(CMapStatus& status, CVPoint& point) {
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    _tamsu_vi::CVMutexLock hold(m_itemControl.m_mutex);
    CItemData* shown = static_cast<CItemData*>(m_itemControl.m_pShowData);
    if (shown == nullptr) return 0;
    for (int i = 0; i < shown->m_items.GetSize(); ++i) {
        const tagItemDrawParam& item = shown->m_items[i];
        int ax = 0, ay = 0;
        if (!PopupScreenOf(status, item.x, item.y, ax, ay)) continue;
        // The screen point is tested against every region, so the side regions count here too.
        for (int k = 0; k < item.regions.GetSize(); ++k)
            if (PopupRegionHolds(item.regions[k], ax, ay - item.hitOffset, point.x, point.y)) return 1;
    }
    return 0;
}

}  // namespace _tamsu_framework
