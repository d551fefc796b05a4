// The compass layer: loading its positions, the fade-out and the hit test.
#include "view/VCompassLayer.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VLayerHandle.h"
#include "view/VMapClock.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

namespace {

// IsZero treats |v| <= 1e-6 as zero, so float noise in rotation or overlook still counts as
// north-up and flat.
constexpr float kEpsilon = 1e-6f;
// The fade runs over this many ms and starts this far in, so the first
// frame after the map is north-up shows the icons at 0.8.
constexpr uint32_t kFadeMs = 1000;
constexpr uint32_t kFadeLeadMs = 200;

bool IsZero(float v) { return std::fabs(v) <= kEpsilon; }

}  // namespace

// ---------------------------------------------------------------- data

void CCompassData::SetData(CVBundle& bundle, CMapStatus& /*status*/) {
    // The old params' textures are released from the group before the new ones are added.
    Release();
    CVArray<CVBundle>* elements = bundle.GetBundleArray(CVString("dataset"));
    if (elements == nullptr) return;
    for (int i = 0; i < elements->GetSize(); ++i) {
        const CVBundle& e = (*elements)[i];
        // Each dataset element yields two params: the background (kind 1) first, then the needle
        // (kind 0). Draw walks them in this order, so each needle lands above its background.
        for (int kind : {1, 0}) {
            tagCompassDrawParam p;
            p.name = kind == 1 ? "IconCompass_BackGround" : "IconCompass";
            p.textureName = p.name;
            p.styleId = kind == 1 ? kCompassBackgroundStyle : kCompassNeedleStyle;
            p.kind = kind;
            p.x = e.GetInt(CVString("x"));
            p.y = e.GetInt(CVString("y"));
            // fadeStart is taken from "hidetime" only when the key is there; otherwise the param
            // keeps its default.
            if (e.ContainsKey(CVString("hidetime")))
                p.fadeStart = static_cast<uint32_t>(e.GetInt(CVString("hidetime")));
            m_params.Add(p);
        }
    }
    // Without a layer or style, the params keep their plain names and default sizes.
    IVStyleInterface* style = m_pLayer != nullptr ? m_pLayer->m_pStyle : nullptr;
    if (style == nullptr) return;
    for (int i = 0; i < m_params.GetSize(); ++i) {
        tagCompassDrawParam& p = m_params[i];
        if (p.styleId == 0) continue;
        tagMapDisIconStyle* icon = style->GetPointDrawParam(p.styleId);
        if (icon == nullptr || icon->fileName.IsEmpty()) continue;
        p.textureName = icon->fileName;
        // The texture is registered under the style's file name. The style's width and height feed
        // the hit test's box.
        m_pLayer->AddTextrueToGroup(p.textureName, icon, nullptr);
        p.width = static_cast<int32_t>(icon->width);
        p.height = static_cast<int32_t>(icon->height);
    }
}

void CCompassData::Release() {
    if (m_pLayer != nullptr)
        for (int i = 0; i < m_params.GetSize(); ++i) m_pLayer->ReleaseTextrueFromGroup(m_params[i].textureName);
    m_params.RemoveAll();
}

// ---------------------------------------------------------------- layer

CCompassLayer::CCompassLayer()
    : m_pCallback(nullptr),
      m_data{CCompassData(this), CCompassData(this), CCompassData(this)},
      m_ulValue(0),
      m_iRefCount(0),
      m_bNeedleFade(0),
      m_bBackgroundFade(0),
      m_iReserved(0),
      m_iLoadMode(0),
      m_uNeedleFadeStart(0),
      m_uBackgroundFadeStart(0) {
    // Only m_data[0] and m_data[1] go to the data control.
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
}

CCompassLayer::~CCompassLayer() {
    // All three buffers give their textures back before the data control is unbound.
    ClearLayer();
    m_dataControl.InitDataControl(nullptr, nullptr, nullptr);
}

VHRESULT CCompassLayer::QueryInterface(CVString const& iid, void** out) {
    // A null out or any other iid takes no reference.
    if (out == nullptr || iid.Compare(VI_COMPASSLAYER_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CCompassLayer::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

// The count starts at 0, becomes 1 through CreateInstance's QueryInterface, and deletes the layer
// when it falls back to 0.
int CCompassLayer::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVCompassFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    CCompassLayer* layer = _tamsu_vi::VNew<CCompassLayer>(1, __FILE__, __LINE__);
    if (layer == nullptr) return V_E_NOTIMPL;
    // The failed QueryInterface took no reference, so the layer is deleted directly.
    if (layer->QueryInterface(iid, out) != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
        return V_E_NOTIMPL;
    }
    return V_S_OK;
}

void CCompassLayer::SetDataCallBackFunc(LayerDataCallback callback) {
    // A null callback is ignored and the previous one stays.
    if (callback != nullptr) m_pCallback = callback;
}

int CCompassLayer::Req(CMapStatus& status) {
    IsNeedLoad(status);
    if (m_iReloadReason.load() == 0 || m_pCallback == nullptr) return 0;
    // The whole refill of the ready buffer runs under the data control's mutex.
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    CCompassData* ready = static_cast<CCompassData*>(m_dataControl.m_pReadyData);
    ready->Release();
    // A pending hand-over is withdrawn first; otherwise it could pass the just-emptied buffer to
    // Draw.
    m_dataControl.CancelSwap();
    CVBundle bundle;
    // When the callback answers 0, the ready buffer stays empty and nothing is swapped. The reload
    // reason is still cleared and 1 is returned.
    if (m_pCallback(bundle, LayerOwnHandle(this), m_ulValue) != 0) {
        ready->SetData(bundle, status);
        m_dataControl.SwapBuffers();
    }
    m_iReloadReason.store(0);
    return 1;
}

int CCompassLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    int swap = 0;
    // The hand-over status is answered even when no data is shown.
    CCompassData* data = static_cast<CCompassData*>(m_dataControl.GetShowData(status, swap));
    if (data == nullptr) return swap;
    for (int i = 0; i < data->m_params.GetSize(); ++i) DrawIcon(data->m_params[i], status);
    return swap;
}

void CCompassLayer::DrawIcon(tagCompassDrawParam& param, CMapStatus& status) {
    // Only when the map is north-up and untilted do the icons fade out. Any rotation or tilt shows
    // them fully.
    const bool flat = IsZero(status.overlooking) && IsZero(status.rotation);
    if (!flat) param.alpha = 1.0f;
    // While the layer's fade runs, icons loaded during it (their alpha still
    // 0) are drawn at the fade's alpha, not skipped.
    const bool fading = (param.kind == 0 ? m_bNeedleFade : m_bBackgroundFade) != 0;
    if (IsZero(param.alpha) && !(flat && fading)) return;
    if (param.textureName.IsEmpty()) return;
    tagImageTextrueRes* record = GetImageFromGroup(param.textureName);
    if (record == nullptr) return;
    // A texture missing on the GL thread is made from the icon style. Without a style or a
    // texture, the icon is skipped.
    if (record->glName == 0) {
        tagMapDisIconStyle* icon = m_pStyle != nullptr ? m_pStyle->GetPointDrawParam(param.styleId) : nullptr;
        record = icon != nullptr ? AttachTextrueToGroup(param.textureName, icon, nullptr) : nullptr;
        if (record == nullptr || record->glName == 0) return;
    }
    const float w = static_cast<float>(record->imageWidth);
    const float h = static_cast<float>(record->imageHeight);
    // A zero texture size is treated as 1 to avoid dividing by zero.
    const float tw = record->textureWidth != 0 ? static_cast<float>(record->textureWidth) : 1.0f;
    const float th = record->textureHeight != 0 ? static_cast<float>(record->textureHeight) : 1.0f;
    // The corners are centred on the origin, so the needle turns about its centre.
    const _tamsu_vi::_VPointF3 corners[4] = {
        {-w / 2, -h / 2, 0}, {-w / 2, h / 2, 0}, {w / 2, h / 2, 0}, {w / 2, -h / 2, 0}};
    // Only the image's part of the texture is used, with v flipped: a 40 x 40 image in a 64 x 64
    // texture reaches u and v of 0.625.
    const _tamsu_vi::_VPointF2 coords[4] = {{0, h / th}, {0, 0}, {w / tw, 0}, {w / tw, h / th}};

    glPushMatrix();
    const int width = status.winRound.Width();
    const int height = status.winRound.Height();
    // This moves from window pixels (origin top-left, y down) to GL space (origin at the centre, y
    // up), less the status offsets. With a width of 800 and x = 700, the icon sits at 300 -
    // xoffset.
    glTranslatef(static_cast<float>(param.x - width / 2 - status.xoffset),
                 static_cast<float>(height / 2 - param.y - status.yoffset), 0.0f);
    const bool needle = param.kind == 0;
    // Only the needle turns with the overlook and rotation; the background stays upright.
    if (needle) {
        glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
        glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    }
    int32_t& fade = needle ? m_bNeedleFade : m_bBackgroundFade;
    uint32_t& fadeStart = needle ? m_uNeedleFadeStart : m_uBackgroundFadeStart;
    const uint32_t now = VMapGetTickCount();
    if (flat) {
        // The fade starts on the first flat frame. Any tilted or rotated frame resets it, so the
        // next flat frame starts it again.
        if (fade == 0) {
            fade = 1;
            fadeStart = now - kFadeLeadMs;
        }
        // Every param of this kind follows the layer's one start time.
        param.fadeStart = fadeStart;
    } else {
        fade = 0;
    }
    if (fade == 0) {
        param.alpha = 1.0f;
    } else {
        // Measured from the layer's start: icons loaded during the fade (a
        // new bound reloads them) go on from where the fade is.
        const uint32_t elapsed = now - param.fadeStart;
        // For example, an elapsed time of 600 ms gives an alpha of 0.4; after 1000 ms the icon is
        // hidden.
        if (elapsed > kFadeMs) {
            param.alpha = 0.0f;
        } else {
            param.alpha = 1.0f - static_cast<float>(elapsed) / static_cast<float>(kFadeMs);
            if (param.alpha < 0.0f) param.alpha = 0.0f;
        }
    }
    _tamsu_vi::DrawTextrue(record->glName, corners, coords, 4, param.alpha);
    glPopMatrix();
}

int CCompassLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long /*flag*/) {
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    CCompassData* data = static_cast<CCompassData*>(m_dataControl.m_pShowData);
    if (data == nullptr) return 0;
    // The hit test works on a copy of m_lastStatus.
    const CMapStatus status = m_lastStatus;
    int sx = 0, sy = 0;
    const double dx = static_cast<double>(point.x) - status.centerptx;
    const double dy = static_cast<double>(point.y) - status.centerpty;
    // The point is projected relative to the centre. When World2Screen answers 0, nothing is hit.
    if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(dx), static_cast<int>(dy), 0, &sx, &sy) == 0) return 0;
    CVRect screen = status.winRound;
    screen.NormalizeRect();
    if (!screen.PtInRect(sx, sy)) return 0;
    for (int i = 0; i < data->m_params.GetSize(); ++i) {
        const tagCompassDrawParam& p = data->m_params[i];
        // The box is a square of half the larger side: a 48 x 32 icon hits within 24 px of (x, y)
        // on both axes.
        const int half = (p.width > p.height ? p.width : p.height) / 2;
        // Needle and background share a position, so the first match answers one bundle: type 19,
        // distance 0.
        if (std::abs(sx - p.x) <= half && std::abs(sy - p.y) <= half) {
            CVBundle hit;
            hit.SetInt(CVString("dis"), 0);
            hit.SetInt(CVString("ty"), 19);
            hit.SetString(CVString("tx"), CVString("Compass"));
            CVArray<CVBundle> dataset;
            dataset.Add(hit);
            out.SetBundleArray(CVString("dataset"), dataset);
            return 1;
        }
    }
    return 0;
}

void CCompassLayer::ClearLayer() {
    // All three buffers are emptied, m_data[2] included.
    for (CCompassData& data : m_data) data.Release();
}

}  // namespace _tamsu_framework
