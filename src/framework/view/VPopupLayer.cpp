// The popup layers and their shared lists: reading the bridge's popup
// bundles, preparing the images, loading, drawing and the press/release
// cycle of the click regions.
#include "view/VPopupLayer.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "com/util/spatial/ComplexPt.h"
#include "view/VMapClock.h"
#include "view/VOverlayCommon.h"
#include "view/VStyleData.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPointF2;
using _tamsu_vi::_VPointF3;
using _tamsu_vi::CVMem;

// PopupData and LocPopupData hold at most one popup each, since AddPopupData empties the chosen
// list before adding. FLSPopupData gains one popup per new friend name.
CVArray<tagPopupDrawParam> CPopupUIDataControl::PopupData;
CVArray<tagPopupDrawParam> CPopupUIDataControl::LocPopupData;
CVArray<tagPopupDrawParam> CPopupUIDataControl::FLSPopupData;
// The table owns every tagImageRes record. Records are deleted by ReleasePopupRes for one popup's
// keys, or by ReleasePopupImgRes for all of them.
std::map<int32_t, tagImageRes*> CPopupUIDataControl::m_hashImgRes;
int32_t CPopupUIDataControl::m_iNextKey = 0;
// Written by ClickFLSPopupCallBack and read by GetPressedFLSPopupName, both under Lock(), so
// whoever handles message 514 can ask which friend's bubble was released.
CVString CPopupUIDataControl::m_strPressedFLSName;

namespace {

// Frees every buffer and empties the array, so the caller keeps no stale pointers; the add paths
// call it on each early return because they took ownership of the buffers.
void FreeImages(CVArray<uint8_t*>& images) {
    for (int i = 0; i < images.GetSize(); ++i) CVMem::Deallocate(images[i]);
    images.RemoveAll();
}

// Appends copies; entries already in out are kept.
void AppendList(const CVArray<tagPopupDrawParam>& from, CVArray<tagPopupDrawParam>& out) {
    for (int i = 0; i < from.GetSize(); ++i) out.Add(from[i]);
}

// The image names: the popup's name followed by "-0" (normal), "-1" ...
void NameImages(tagPopupDrawParam& p) {
    // Runs regions + 1 times, so NameImages must be called after the regions are filled. For
    // example, "pin" with three regions gives "pin-0" to "pin-3", where "pin-2" is the pressed
    // image of region 1.
    for (int i = 0; i <= p.regions.GetSize(); ++i) {
        const std::string suffix = "-" + std::to_string(i);
        p.imageNames.Add(p.name + CVString(suffix.c_str()));
    }
}

}  // namespace

// The screen point of a map point under the current camera.
bool PopupScreenOf(const CMapStatus& status, int x, int y, int& sx, int& sy) {
    // The map point is taken relative to the camera centre at height 0; World2Screen answering 0
    // means no projection.
    return _tamsu_vi::CVBGL::World2Screen(static_cast<int>(x - status.centerptx),
                                          static_cast<int>(y - status.centerpty), 0, &sx, &sy) != 0;
}

bool PopupRegionHolds(const _VRect& r, int ax, int ay, int px, int py) {
    // Example: region {-50, -80, 50, -10} at anchor (200, 300) covers x 150..249 and y 220..289,
    // so (250, 250) is outside it.
    CVRect placed(r.left + ax, r.top + ay, r.right + ax, r.bottom + ay);
    // Normalising lets a region given with left above right, or top below bottom, still test
    // correctly.
    placed.NormalizeRect();
    return px >= placed.left && px < placed.right && py >= placed.top && py < placed.bottom;
}

// ---------------------------------------------------------------- shared data

std::mutex& CPopupUIDataControl::Lock() {
    // A function-local static is built on first use, which C++11 makes thread-safe, so any thread
    // may take the lock first.
    static std::mutex m;
    return m;
}

tagImageRes* CPopupUIDataControl::GetImgRes(int key) {
    // The -1 placeholder keys and other negative keys are never in the table. The pointer returned
    // is the table's own record, which the table still owns.
    if (key < 0) return nullptr;
    auto it = m_hashImgRes.find(key);
    return it != m_hashImgRes.end() ? it->second : nullptr;
}

void CPopupUIDataControl::Unpremultiply(uint8_t* pixels, int w, int h) {
    // v x 255 / a for every value and alpha, held at 255: one table of 64 KB
    // instead of three divisions a pixel.
    static const std::vector<uint8_t> table = [] {
        // Entry a x 256 + v holds min(255, v x 255 / a); for example a 128, v 64 gives 127, and v
        // 200 gives 398, held at 255. Row 0 stays zero and is never read.
        std::vector<uint8_t> t(256 * 256);
        for (unsigned a = 1; a < 256; ++a)
            for (unsigned v = 0; v < 256; ++v) t[a * 256 + v] = static_cast<uint8_t>(std::min(255u, v * 255u / a));
        return t;
    }();
    // The count is computed in size_t so that large w x h does not overflow int. Each pixel is
    // four bytes with alpha in byte 3; only bytes 0 to 2 change.
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + i * 4;
        const unsigned a = p[3];
        // Fully transparent pixels are left as they are, which also keeps the alpha-0 row of the
        // table unused.
        if (a == 0) continue;
        const uint8_t* row = table.data() + a * 256;
        p[0] = row[p[0]];
        p[1] = row[p[1]];
        p[2] = row[p[2]];
    }
}

tagImageRes* PreparePopupImage(uint8_t* buffer, int w, int h, IVStyleInterface* style) {
    // The buffer is consumed on this path too, keeping the promise that every buffer passed in is
    // used or freed.
    if (buffer == nullptr || w <= 0 || h <= 0) {
        CVMem::Deallocate(buffer);
        return nullptr;
    }
    CPopupUIDataControl::Unpremultiply(buffer, w, h);
    // The style's texture size is kept only when it covers the image; otherwise CVStyleData
    // decides. Both callers in this file pass a null style, so CVStyleData always decides there.
    unsigned tw = 0, th = 0;
    if (style != nullptr) style->GetTextureSize(static_cast<unsigned>(w), static_cast<unsigned>(h), &tw, &th);
    if (tw < static_cast<unsigned>(w) || th < static_cast<unsigned>(h))
        CVStyleData::GetTextureSize(static_cast<unsigned>(w), static_cast<unsigned>(h), &tw, &th);
    uint8_t* pixels = buffer;
    // When padding is needed, each image row is copied to the start of a zeroed texture row; for
    // example, 100 x 40 in 128 x 64 copies 400 bytes into every 512-byte row. The right and bottom
    // padding stays transparent, and the original buffer is freed whether or not the allocation
    // worked.
    if (tw != static_cast<unsigned>(w) || th != static_cast<unsigned>(h)) {
        pixels = static_cast<uint8_t*>(CVMem::Allocate(static_cast<size_t>(tw) * th * 4, __FILE__, __LINE__));
        if (pixels != nullptr) {
            std::memset(pixels, 0, static_cast<size_t>(tw) * th * 4);
            for (int row = 0; row < h; ++row)
                std::memcpy(pixels + static_cast<size_t>(row) * tw * 4, buffer + static_cast<size_t>(row) * w * 4,
                            static_cast<size_t>(w) * 4);
        }
        CVMem::Deallocate(buffer);
    }
    // If the record cannot be allocated, the pixels are freed so nothing is left unowned. The
    // image size is kept apart from the texture size because drawing uses their ratio.
    tagImageRes* record = pixels != nullptr ? _tamsu_vi::VNew<tagImageRes>(1, __FILE__, __LINE__) : nullptr;
    if (record == nullptr) {
        CVMem::Deallocate(pixels);
        return nullptr;
    }
    record->width = static_cast<uint32_t>(w);
    record->height = static_cast<uint32_t>(h);
    record->textureWidth = tw;
    record->textureHeight = th;
    record->bitsPerPixel = 32;
    record->pixels = pixels;
    return record;
}

void DrawPopupImage(CBaseLayer& layer, CVString& name, std::mutex& lock, const std::map<int32_t, tagImageRes*>& table,
                    int32_t key, int sx, int sy, float lift, CMapStatus& status) {
    int ox = 0, oy = 0;
    // The origin's screen point is the reference for the translation below. The screen y is
    // flipped (oy - sy) because screen y runs down while GL y runs up.
    if (name.IsEmpty() || _tamsu_vi::CVBGL::World2Screen(0, 0, 0, &ox, &oy) == 0) return;
    // The layer's group is checked first without the lock; only when it has no usable texture is
    // the shared table consulted under the lock to attach the record. Key -1 therefore draws
    // nothing.
    tagImageTextrueRes* record = layer.GetImageFromGroup(name);
    if (record == nullptr || record->glName == 0) {
        std::lock_guard<std::mutex> hold(lock);
        auto it = key >= 0 ? table.find(key) : table.end();
        record = it != table.end() ? layer.AttachImageToGroup(name, it->second) : nullptr;
    }
    if (record == nullptr || record->glName == 0) return;
    // The quad has its lower edge at the anchor, is centred in x and rises h. Texture coordinates
    // reach only the image part of the padded texture, so 100 x 40 in 128 x 64 uses s up to
    // 0.78125 and t up to 0.625.
    const float w = static_cast<float>(record->imageWidth);
    const float h = static_cast<float>(record->imageHeight);
    // A zero texture size is taken as 1 so the coordinates below never divide by zero.
    const float tw = record->textureWidth != 0 ? static_cast<float>(record->textureWidth) : 1.0f;
    const float th = record->textureHeight != 0 ? static_cast<float>(record->textureHeight) : 1.0f;
    const _VPointF3 corners[4] = {{-w / 2, 0, 0}, {-w / 2, h, 0}, {w / 2, h, 0}, {w / 2, 0, 0}};
    const _VPointF2 coords[4] = {{0, h / th}, {0, 0}, {w / tw, 0}, {w / tw, h / th}};
    _tamsu_vi::CVBGL::Enter2D();
    glTranslatef(static_cast<float>(sx - ox), static_cast<float>(oy - sy) + lift + static_cast<float>(status.yoffset),
                 0.0f);
    _tamsu_vi::DrawTextrue(record->glName, corners, coords, 4, 1.0f);
    _tamsu_vi::CVBGL::Exit2D();
}

void CPopupUIDataControl::InitPopupImgRes(tagPopupDrawParam& param, CVArray<uint8_t*>& images,
                                          IVStyleInterface* style) {
    // Buffer i becomes image i. A taken slot is nulled so the final FreeImages does not free a
    // buffer that PreparePopupImage already consumed; buffers beyond the names are freed there.
    for (int i = 0; i < param.imageNames.GetSize(); ++i) {
        uint8_t* buffer = i < images.GetSize() ? images[i] : nullptr;
        if (i < images.GetSize()) images[i] = nullptr;
        // No buffer, or no pixels: the image gets no record and is not drawn.
        tagImageRes* record = PreparePopupImage(buffer, param.width, param.height, style);
        if (record == nullptr) {
            // -1 keeps imageKeys aligned with imageNames index for index.
            param.imageKeys.Add(-1);
            continue;
        }
        // Keys come only from the counter under the shared lock, which both callers hold here.
        const int32_t key = m_iNextKey++;
        m_hashImgRes[key] = record;
        param.imageKeys.Add(key);
    }
    FreeImages(images);
}

void CPopupUIDataControl::AddPopupData(CVArray<uint8_t*>& images, int x, int y, int w, int h, int iconWidth, int lift,
                                       const CVString& name, int kind, unsigned int layer) {
    // A zero layer adds nothing, but the buffers are still freed.
    if (layer == 0) {
        FreeImages(images);
        return;
    }
    tagPopupDrawParam p;
    p.name = name;
    p.kind = kind;
    p.width = w;
    p.height = h;
    p.lift = static_cast<uint32_t>(lift);
    p.x = x;
    p.y = y;
    p.onClick = &ClickPopupCallBack;
    // Regions use screen y, which grows downward, so the bubble spans from -h - lift up to -lift.
    // With w 200, h 60, lift 10 and iconWidth 40, region 0 is the middle {-60, -70, 60, -10},
    // region 1 the left {-100, -70, -60, -10} and region 2 the right {60, -70, 100, -10}. With
    // iconWidth 0, only region 0 covers the whole width.
    const int top = -h - lift;
    p.regions.Add(_VRect{iconWidth - w / 2, top, w / 2 - iconWidth, -lift});
    if (iconWidth > 0) {
        p.regions.Add(_VRect{-w / 2, top, iconWidth - w / 2, -lift});
        p.regions.Add(_VRect{w / 2 - iconWidth, top, w / 2, -lift});
    }
    NameImages(p);
    // The lock is taken only after p is built, and it is held while the images enter the table and
    // the list is replaced.
    std::lock_guard<std::mutex> hold(Lock());
    InitPopupImgRes(p, images, nullptr);
    CVArray<tagPopupDrawParam>& list = kind == kPopupLocationKind ? LocPopupData : PopupData;
    // The previous popup's records are not freed here; that happens through ReleasePopupRes
    // (CPopupData::Clear) or UnInit.
    list.RemoveAll();
    list.Add(p);
}

void CPopupUIDataControl::AddFLSPopupData(CVArray<uint8_t*>& images, CVBundle* friendData, int x, int y, int w, int h,
                                          const CVString& name, int show, int kind, unsigned int layer) {
    // A friend popup is added only when the bundle carries a non-empty "frisdata" array.
    CVArray<CVBundle>* friends = friendData != nullptr ? friendData->GetBundleArray(CVString("frisdata")) : nullptr;
    if (layer == 0 || friends == nullptr || friends->GetSize() == 0) {
        FreeImages(images);
        return;
    }
    tagPopupDrawParam p;
    p.kind = kind;
    p.name = name;
    p.visible = show;
    p.width = w;
    p.height = h;
    p.x = x;
    p.y = y;
    // One region covers the whole image directly above the anchor, with no lift.
    p.regions.Add(_VRect{-w / 2, -h, w / 2, 0});
    p.onClick = &ClickFLSPopupCallBack;
    std::lock_guard<std::mutex> hold(Lock());
    // A name already listed only has its visibility updated; its old images stay and the new
    // buffers are freed.
    for (int i = 0; i < FLSPopupData.GetSize(); ++i) {
        if (FLSPopupData[i].name == name) {
            FLSPopupData[i].visible = show;
            FreeImages(images);
            return;
        }
    }
    // A new friend that arrives hidden is not added at all.
    if (show == 0) {
        FreeImages(images);
        return;
    }
    NameImages(p);
    InitPopupImgRes(p, images, nullptr);
    FLSPopupData.Add(p);
}

int CPopupUIDataControl::GetPopupDrawDataCallBack(CVArray<tagPopupDrawParam>& out, unsigned long& /*cookie*/) {
    std::lock_guard<std::mutex> hold(Lock());
    // Answering 0 when empty makes Req stop before SetData and SwapBuffers.
    if (PopupData.GetSize() == 0) return 0;
    AppendList(PopupData, out);
    return 1;
}

int CPopupUIDataControl::GetLocPopupDataCallBack(CVArray<tagPopupDrawParam>& out, unsigned long& /*cookie*/) {
    std::lock_guard<std::mutex> hold(Lock());
    // Always answers 1, so an empty list is still swapped in and the layer shows nothing.
    AppendList(LocPopupData, out);
    return 1;
}

int CPopupUIDataControl::GetFLSPopupDataCallBack(CVArray<tagPopupDrawParam>& out, unsigned long& /*cookie*/) {
    std::lock_guard<std::mutex> hold(Lock());
    AppendList(FLSPopupData, out);
    return 1;
}

int CPopupUIDataControl::ClickPopupCallBack(int region, const CVString& /*name*/) {
    // For popups from AddPopupData the region is 0 for the middle, 1 for the left and 2 for the
    // right.
    _tamsu_vi::CVMsg::PostMessage(kPopupClickMessage, static_cast<unsigned int>(region), 0);
    return 1;
}

int CPopupUIDataControl::ClickFLSPopupCallBack(int /*region*/, const CVString& name) {
    {
        // The name is stored, and the lock released by the inner scope, before posting, so the
        // message's handler can read it through GetPressedFLSPopupName.
        std::lock_guard<std::mutex> hold(Lock());
        m_strPressedFLSName = name;
    }
    _tamsu_vi::CVMsg::PostMessage(kPopupFriendClickMessage, 0, 0);
    return 1;
}

CVString CPopupUIDataControl::GetPressedFLSPopupName() {
    std::lock_guard<std::mutex> hold(Lock());
    return m_strPressedFLSName;
}

int CPopupUIDataControl::GetFSDataFromBundle(tagFSData& fs, CVBundle& bundle) {
    // Missing strings leave the fields as they were; every path answers 1.
    CVString* id = bundle.GetString(CVString("id"));
    if (id != nullptr) fs.id = *id;
    CVString* name = bundle.GetString(CVString("name"));
    if (name != nullptr) fs.name = *name;
    fs.x = bundle.GetDouble(CVString("loc_x"));
    fs.y = bundle.GetDouble(CVString("loc_y"));
    fs.speed = static_cast<float>(bundle.GetDouble(CVString("speed")));
    fs.accuracy = static_cast<float>(bundle.GetDouble(CVString("accuracy")));
    fs.status = bundle.GetInt(CVString("status"));
    fs.share = bundle.GetInt(CVString("share"));
    return 1;
}

int CPopupUIDataControl::SyncLSData(const CVMapStringToPtr* friends, unsigned long flag) {
    if (flag == 0 || friends == nullptr) return 0;
    std::lock_guard<std::mutex> hold(Lock());
    // For each friend popup, the whole map is scanned for an entry whose id equals the popup's
    // name. Statuses other than 0, 1 and 99 leave the visibility unchanged. Layers see the change
    // only when the next Req copies the list.
    for (int i = 0; i < FLSPopupData.GetSize(); ++i) {
        tagPopupDrawParam& p = FLSPopupData[i];
        const tagFSData* match = nullptr;
        _tamsu_vi::VPOSITION pos = friends->GetStartPosition();
        while (pos != nullptr && match == nullptr) {
            CVString key;
            void* value = nullptr;
            friends->GetNextAssoc(pos, key, value);
            const tagFSData* fs = static_cast<const tagFSData*>(value);
            if (fs != nullptr && fs->id == p.name) match = fs;
        }
        if (match == nullptr)
            p.visible = 0;
        else if (match->status == 0)
            p.visible = 0;
        else if (match->status == 1 || match->status == 99)
            p.visible = 1;
    }
    return 1;
}

void CPopupUIDataControl::ReleasePopupImgRes() {
    // The caller must hold Lock(). Keys left in the lists afterwards find no record, so GetImgRes
    // answers null for them.
    for (auto& kv : m_hashImgRes) _tamsu_vi::VDelete(kv.second);
    m_hashImgRes.clear();
}

void CPopupUIDataControl::UnInit() {
    std::lock_guard<std::mutex> hold(Lock());
    PopupData.RemoveAll();
    LocPopupData.RemoveAll();
    FLSPopupData.RemoveAll();
    // m_iNextKey is not reset, so keys made later cannot match keys still held in older copies.
    ReleasePopupImgRes();
}

void CPopupUIDataControl::ReleasePopupRes(tagPopupDrawParam& param, CBaseLayer* layer) {
    // Records are erased from the table under the lock; the textures are dropped from the layer's
    // group after the lock is released.
    if (param.imageNames.GetSize() == 0 || param.imageKeys.GetSize() == 0) return;
    {
        std::lock_guard<std::mutex> hold(Lock());
        for (int i = 0; i < param.imageKeys.GetSize(); ++i) {
            auto it = m_hashImgRes.find(param.imageKeys[i]);
            if (it == m_hashImgRes.end()) continue;
            _tamsu_vi::VDelete(it->second);
            m_hashImgRes.erase(it);
        }
    }
    if (layer != nullptr)
        for (int i = 0; i < param.imageNames.GetSize(); ++i) layer->ReleaseTextrueFromGroup(param.imageNames[i]);
}

// ---------------------------------------------------------------- draw data

void CPopupData::SetData(const CVArray<tagPopupDrawParam>& params, CMapStatus& /*status*/) {
    // The press state (pressed, currentImage, pressTick) lives in this copy, so every reload
    // starts again from the shared list's values.
    m_params.Copy(params);
    if (m_pLayer == nullptr) return;
    // Each record with pixels is put in the layer's group under its image name, so drawing usually
    // finds the texture without touching the table.
    std::lock_guard<std::mutex> hold(CPopupUIDataControl::Lock());
    for (int i = 0; i < m_params.GetSize(); ++i) {
        tagPopupDrawParam& p = m_params[i];
        for (int j = 0; j < p.imageNames.GetSize() && j < p.imageKeys.GetSize(); ++j) {
            tagImageRes* record = CPopupUIDataControl::GetImgRes(p.imageKeys[j]);
            if (record != nullptr && record->pixels != nullptr) m_pLayer->AddImageToGroup(p.imageNames[j], record);
        }
    }
}

void CPopupData::Clear() {
    // This frees the shared records by key; the shared lists keep those keys, but they no longer
    // find a record.
    for (int i = 0; i < m_params.GetSize(); ++i) CPopupUIDataControl::ReleasePopupRes(m_params[i], m_pLayer);
    m_params.RemoveAll();
}

// Only the copy is emptied; the records and textures are left in place.
void CPopupData::Release() { m_params.RemoveAll(); }

// ---------------------------------------------------------------- layer

CPopupLayer::CPopupLayer()
    : m_pCallback(nullptr),
      m_pSource(nullptr),
      m_data{CPopupData(this), CPopupData(this), CPopupData(this)},
      m_ulCookie(0),
      m_iRefCount(0) {
    // The data control receives m_data[0] and m_data[1]; m_data[2] is only cleared by ClearLayer.
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
}

CPopupLayer::~CPopupLayer() {
    // The images are freed while the data control still points at the buffers, and only then is it
    // detached.
    ClearLayer();
    m_dataControl.InitDataControl(nullptr, nullptr, nullptr);
}

VHRESULT CPopupLayer::QueryInterface(const CVString& iid, void** out) {
    // Only the popup interface IID is answered. AddRef comes first so the caller receives its own
    // reference.
    if (out == nullptr || iid.Compare(VI_POPUPLAYER_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CPopupLayer::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CPopupLayer::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
    // The object deletes itself at zero, so the caller must not touch it after that.
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVPopupFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateOverlayLayer<CPopupLayer>(iid, out);
}

void CPopupLayer::SetDataCallBackFunc(LayerDataCallback callback) {
    // A null callback is ignored and the previous one is kept.
    if (callback != nullptr) m_pCallback = callback;
}

void CPopupLayer::SetPopupSource(CPopupUIDataControl::Source source) {
    if (source != nullptr) m_pSource = source;
}

void CPopupLayer::SetTag(const CVString& tag) {
    CBaseLayer::SetTag(tag);
    // An unknown tag leaves the source as it was; with no source, Req answers 0.
    if (tag.Compare("popup") == 0)
        m_pSource = &CPopupUIDataControl::GetPopupDrawDataCallBack;
    else if (tag.Compare("locpopup") == 0)
        m_pSource = &CPopupUIDataControl::GetLocPopupDataCallBack;
    else if (tag.Compare("flspopup") == 0)
        m_pSource = &CPopupUIDataControl::GetFLSPopupDataCallBack;
}

void CPopupLayer::ClearLayer() {
    for (CPopupData& data : m_data) data.Clear();
}

void CPopupLayer::Show(int show) {
    if (show != 0) return;
    // UnInit empties the shared lists seen by every popup layer, not just this one.
    CPopupUIDataControl::UnInit();
}

int CPopupLayer::AddPopupData(CVBundle& bundle) {
    CVArray<uint8_t*> images;
    // Each double carries a buffer address, which is turned back into a pointer; ownership passes
    // to m_control with the array.
    CVArray<double>* addresses = bundle.GetDoubleArray(CVString("imgdata"));
    if (addresses != nullptr)
        for (int i = 0; i < addresses->GetSize(); ++i)
            images.Add(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>((*addresses)[i])));
    const int x = bundle.GetInt(CVString("x"));
    const int y = bundle.GetInt(CVString("y"));
    const int w = bundle.GetInt(CVString("w"));
    const int h = bundle.GetInt(CVString("h"));
    CVString* text = bundle.GetString(CVString("name"));
    const CVString name = text != nullptr ? *text : CVString();
    const int kind = bundle.GetInt(CVString("ipaotype"));
    const unsigned int layer = static_cast<unsigned int>(bundle.GetInt(CVString("layeraddr")));
    // A nonzero "type" passes an empty bundle, which has no "frisdata", so the buffers are freed
    // and nothing is added. Otherwise "flsdata" with "ishow" makes a friend popup, and anything
    // else an ordinary popup.
    if (bundle.GetInt(CVString("type")) != 0) {
        CVBundle empty;
        m_control.AddFLSPopupData(images, &empty, x, y, w, h, name, 0, kind, layer);
    } else if (bundle.ContainsKey(CVString("flsdata")) && bundle.ContainsKey(CVString("ishow"))) {
        m_control.AddFLSPopupData(images, bundle.GetBundle(CVString("flsdata")), x, y, w, h, name,
                                  bundle.GetInt(CVString("ishow")), kind, layer);
    } else {
        m_control.AddPopupData(images, x, y, w, h, bundle.GetInt(CVString("iconwidth")),
                               bundle.GetInt(CVString("yoffset")), name, kind, layer);
    }
    return 1;
}

int CPopupLayer::Req(CMapStatus& status) {
    const int reason = IsNeedLoad(status);
    // EXTENSION_UPDATA_BOUND answers 1 without reloading; 0 means there is nothing to load.
    if (reason == EXTENSION_UPDATA_BOUND) return 1;
    if (reason == 0 || m_pSource == nullptr) return 0;
    m_iReloadReason.store(0);
    // The data-control mutex is held to the end. The ready buffer is emptied and any pending swap
    // cancelled before it is refilled and swapped in.
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    CPopupData* ready = static_cast<CPopupData*>(m_dataControl.m_pReadyData);
    if (ready == nullptr) return 0;
    ready->Release();
    m_dataControl.CancelSwap();
    CVArray<tagPopupDrawParam> params;
    if (m_pSource(params, m_ulCookie) == 0) return 0;
    ready->SetData(params, status);
    m_dataControl.SwapBuffers();
    return 1;
}

int CPopupLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    int swap = 0;
    CPopupData* data = static_cast<CPopupData*>(m_dataControl.GetShowData(status, swap));
    // The swap value from GetShowData is returned as it is, even when there is nothing to draw.
    if (data == nullptr) return swap;
    // The overlook about x and then the rotation about z apply only inside this push/pop, so other
    // layers are untouched.
    glPushMatrix();
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < data->m_params.GetSize(); ++i) DrawPopupParam(data->m_params[i], status);
    glPopMatrix();
    return swap;
}

void CPopupLayer::DrawPopupParam(tagPopupDrawParam& p, CMapStatus& status) {
    // Hidden popups, anchors that cannot be projected and anchors outside the normalised window
    // are skipped.
    if (p.visible == 0) return;
    int sx = 0, sy = 0;
    if (!PopupScreenOf(status, p.x, p.y, sx, sy)) return;
    CVRect screen = status.winRound;
    screen.NormalizeRect();
    if (!screen.PtInRect(sx, sy)) return;
    // A press older than kPopupPressMs is undone here at draw time, which brings back the normal
    // image.
    if (p.pressed == 1 && VMapGetTickCount() - p.pressTick > kPopupPressMs) {
        p.pressed = 0;
        p.currentImage = 0;
    }
    const int k = p.currentImage;
    // This guards a currentImage outside the name or key arrays, which are read at the same index.
    if (k < 0 || k >= p.imageNames.GetSize() || k >= p.imageKeys.GetSize()) return;
    DrawPopupImage(*this, p.imageNames[k], CPopupUIDataControl::Lock(), CPopupUIDataControl::m_hashImgRes,
                   p.imageKeys[k], sx, sy, std::ceil(static_cast<float>(p.lift)), status);
}

int CPopupLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long /*value*/) {
    // No status is passed in, so the last stored status is used; the point is in map units and is
    // projected like the anchors.
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    CPopupData* shown = static_cast<CPopupData*>(m_dataControl.m_pShowData);
    if (shown == nullptr) return 0;
    const CMapStatus status = m_lastStatus;
    int cx = 0, cy = 0;
    if (!PopupScreenOf(status, point.x, point.y, cx, cy)) return 0;
    for (int i = 0; i < shown->m_params.GetSize(); ++i) {
        tagPopupDrawParam& p = shown->m_params[i];
        if (p.visible == 0) continue;
        int ax = 0, ay = 0;
        if (!PopupScreenOf(status, p.x, p.y, ax, ay)) continue;
        bool hit = false;
        // The first region holding the point decides. The first touch presses it (image k + 1,
        // tick noted); the next touch on the same popup releases it and calls onClick with the
        // region of that second touch. So pressing left (k 1, image 2) and then hitting the middle
        // calls onClick(0).
        for (int k = 0; k < p.regions.GetSize(); ++k) {
            if (!PopupRegionHolds(p.regions[k], ax, ay, cx, cy)) continue;
            hit = true;
            if (p.pressed == 1) {
                p.pressed = 0;
                p.currentImage = 0;
                if (p.onClick != nullptr) p.onClick(k, p.name);
            } else {
                p.pressed = 1;
                p.currentImage = k + 1;
                p.pressTick = VMapGetTickCount();
            }
            break;
        }
        if (!hit) continue;
        // Only the first popup that was hit is reported; "geo" is set only when OverlayPointJson
        // gives text.
        CVBundle b;
        b.SetInt(CVString("ty"), 25);
        b.SetString(CVString("tx"), p.name);
        const CVString text = OverlayPointJson(p.x, p.y);
        if (!text.IsEmpty()) b.SetString(CVString("geo"), text);
        CVArray<CVBundle> dataset;
        dataset.Add(b);
        out.SetBundleArray(CVString("dataset"), dataset);
        return 1;
    }
    return 0;
}

int CPopupLayer::IsPressedOnPopup(CMapStatus& status, CVPoint& point) {
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    // Unlike GetNearlyObjID, this holds the data-control mutex, takes a screen point, ignores the
    // visibility flag and leaves the press state alone.
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    CPopupData* shown = static_cast<CPopupData*>(m_dataControl.m_pShowData);
    if (shown == nullptr) return 0;
    for (int i = 0; i < shown->m_params.GetSize(); ++i) {
        const tagPopupDrawParam& p = shown->m_params[i];
        int ax = 0, ay = 0;
        if (!PopupScreenOf(status, p.x, p.y, ax, ay)) continue;
        for (int k = 0; k < p.regions.GetSize(); ++k)
            if (PopupRegionHolds(p.regions[k], ax, ay, point.x, point.y)) return 1;
    }
    return 0;
}

int CalOverlayOffset(_tamsu_vi::_VPoint& point, float height, CMapStatus& status, ELAYEROBJALIGNMENT alignment,
                     float& out) {
    // Example: at level 16 s is 4, so a height of 40 gives d 160 below the anchor and 80 above it.
    const double s = std::pow(2.0, 18.0 - status.level);
    double d = 0;
    if (alignment == LAYEROBJ_ALIGN_BELOW) d = height * s;
    if (alignment == LAYEROBJ_ALIGN_ABOVE) d = height * s / 2;
    // Both ends turned back by the map's rotation (about z) and overlook
    // (about x), so that their projections measure the image standing up.
    const double rz = -status.rotation * M_PI / 180.0;
    const double rx = -status.overlooking * M_PI / 180.0;
    auto turned = [rz, rx](double x, double y) {
        const double x1 = x * std::cos(rz) - y * std::sin(rz);
        const double y1 = x * std::sin(rz) + y * std::cos(rz);
        _tamsu_vi::_VPointF3 p;
        p.x = static_cast<float>(x1);
        p.y = static_cast<float>(y1 * std::cos(rx));
        p.z = static_cast<float>(y1 * std::sin(rx));
        return p;
    };
    // The ends lie 10s apart in x; only their y distance is used.
    const _tamsu_vi::_VPointF3 ends[2] = {turned(-5 * s, 0), turned(5 * s, d)};
    _tamsu_vi::_VPoint screen[2];
    // The ends are offsets from point already: the reference is the origin.
    _tamsu_vi::_VDPoint3 origin;
    (void)point;
    if (_tamsu_vi::CVBGL::World2ScreenExF(screen, ends, 2, origin) == 0) return 0;
    // The result is the absolute screen y distance of the two projected ends.
    out = static_cast<float>(std::abs(screen[0].y - screen[1].y));
    return 1;
}

}  // namespace _tamsu_framework
