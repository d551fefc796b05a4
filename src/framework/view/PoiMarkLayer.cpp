// The base map's label layer; see PoiMarkLayer.h.
#include "view/PoiMarkLayer.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstdlib>

#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "com/util/FcryptUidCodec.h"
#include "com/util/spatial/ComplexPt.h"
#include "data/VMapDataengineInterface.h"
#include "view/VMathUtil.h"

namespace _tamsu_framework {

// Each of the three buffers gets its layer before any SetData can run, because their texture
// references go through the owning layer; the data control is then handed all three and moves them
// between building and showing.
CPoiMarkLayer::CPoiMarkLayer()
    : m_fLastLevel(0),
      m_eDrawStyle(MAPSTYLE_MAP),
      m_iSatellite(0),
      m_iTexturesThisFrame(0),
      m_bHidingStale(0),
      m_iRefCount(0) {
    for (CPOIData& d : m_data) d.m_pLayer = this;
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_bShow.store(1);
}

// Releasing all three buffers gives back every mark's texture references before the layer goes
// away.
CPoiMarkLayer::~CPoiMarkLayer() { ClearLayer(); }

// Only the base POI layer interface is answered. A successful query counts one more reference, so
// the caller owns it and must call Release.
VHRESULT CPoiMarkLayer::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_BASEPOILAYER_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

// Returns the count after the increment; fetch_add gives the value before it.
int CPoiMarkLayer::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

// fetch_sub returns the old count, so count is the new one; at zero the layer deletes itself, and
// nothing may touch it afterwards.
int CPoiMarkLayer::Release() {
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

// A new layer starts at count 0, and a successful QueryInterface brings it to 1 for the caller. On
// failure the count is still 0, so the layer is deleted directly rather than through Release.
VHRESULT IVBasemappoiFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr) return V_E_NOTIMPL;
    *out = nullptr;
    CPoiMarkLayer* layer = _tamsu_vi::VNew<CPoiMarkLayer>(1, __FILE__, __LINE__);
    if (layer == nullptr) return V_E_NOTIMPL;
    const VHRESULT r = layer->QueryInterface(iid, out);
    if (r != V_S_OK) {
        _tamsu_vi::VDelete(layer);
        *out = nullptr;
    }
    return r;
}

void CPoiMarkLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    // The draw style follows both the style mode and the satellite flag, so it is recomputed
    // whenever either changes.
    m_eDrawStyle = BaseMapDrawStyle(mode, m_iSatellite != 0, m_eDrawStyle);
}

void CPoiMarkLayer::ShowSatelliteMap(int on, int vectors) {
    // Any non-zero on is stored as 2. SetStyleMode then runs again so that m_eDrawStyle picks up
    // the new satellite state.
    m_iSatellite = on != 0 ? 2 : 0;
    SetStyleMode(m_eStyleMode);
    // Satellite images without vectors get no labels: the buffers are emptied and m_bShow is
    // cleared, so Draw and GetNearlyObjID both return 0 until the layer is shown again.
    if (on != 0 && vectors == 0) {
        // No labels over bare satellite images.
        ClearLayer();
        m_bShow.store(0);
    } else {
        m_bShow.store(1);
    }
}

void CPoiMarkLayer::ClearLayer() {
    for (CPOIData& d : m_data) d.Release();
    // Sets the reload reason to 1; Req resets it to 0 once it goes on to load.
    m_iReloadReason.store(1);
}

int CPoiMarkLayer::Req(CMapStatus& status) {
    // Reason 16 reports work done without loading, and 0 reports that nothing is needed. Any other
    // value rebuilds the labels.
    const int reason = IsNeedLoad(status);
    if (reason == 16) return 1;
    if (reason == 0) return 0;
    m_iReloadReason.store(0);
    CPOIData* building = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATACONTROL_BUILD));
    CPOIData* shown = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATACONTROL_SHOW));
    // Returns 1 even when nothing could be built, whether there is no building buffer, no data
    // engine, or no valid labels below. The shown buffer then stays as it is.
    if (building == nullptr || m_pDataEngine == nullptr) return 1;
    // The rounded level, for example 15.6 to 16, serves both the label query and m_nLevel, which
    // Draw compares with the current level.
    const int level = V_Round(status.level);
    tagQuadrangle view = status.mapRound;
    CBVDBEntiySet* labels =
        m_pDataEngine->GetLable(EBVDE_QUERY_MAP, static_cast<unsigned short>(level), &view, EBVDE_LABLE_MAP, nullptr);
    if (labels == nullptr || labels->IsValid() == 0) return 1;
    // SetData expects an empty buffer with m_nLevel already set, so Release and the level
    // assignment must come first. The shown buffer is passed as previous so that labels keep their
    // old places.
    building->Release();
    m_dataControl.CancelSwap();
    building->m_nLevel = level;
    building->SetData(shown, labels, status, m_eDrawStyle, EBVDE_LABLE_MAP);
    m_dataControl.SwapBuffers();
    return 1;
}

namespace {

// Textures made per frame at most, so a screen of new labels comes up over
// several frames instead of stalling one.
constexpr int kTexturesPerFrame = 6;
// Alpha grows by 0.2 each drawn frame, so a mark starting at 0 reaches full opacity after five
// frames.
constexpr float kFadeStep = 0.2f;

// Advances the stored alpha and clamps it at 1, so 0.9 becomes 1.0. It is called only for marks
// actually drawn this frame.
float Fade(float& alpha) {
    if (alpha < 1.0f) alpha = std::fmin(1.0f, alpha + kFadeStep);
    return alpha;
}

}  // namespace

tagImageTextrueRes* CPoiMarkLayer::FrameTexture(CVString& key, int styleId, int level, int kind, CVString* text) {
    // Uses the layer's draw style and the per-frame counter with its cap of six. Draw zeroes the
    // counter at the start of each frame.
    return FrameTextrue(key, styleId, level, kind, text, m_eDrawStyle, m_iTexturesThisFrame, kTexturesPerFrame);
}

void CPoiMarkLayer::DrawQuadPart(tagImageTextrueRes* record, float u0, float v0, float u1, float v1, float x, float y,
                                 float w, float h, float alpha) {
    // Texture coordinates are pixel positions divided by the texture size. A zero size counts as 1
    // so the division cannot fail. For example, u1 = 30 in a 32-pixel-wide texture gives 0.9375.
    const float tw = record->textureWidth != 0 ? static_cast<float>(record->textureWidth) : 1.0f;
    const float th = record->textureHeight != 0 ? static_cast<float>(record->textureHeight) : 1.0f;
    // Screen y grows upwards while image rows grow downwards, so the bottom corners take v1 and
    // the top corners take v0.
    const _tamsu_vi::_VPointF3 corners[4] = {{x, y, 0}, {x, y + h, 0}, {x + w, y + h, 0}, {x + w, y, 0}};
    const _tamsu_vi::_VPointF2 coords[4] = {
        {u0 / tw, v1 / th}, {u0 / tw, v0 / th}, {u1 / tw, v0 / th}, {u1 / tw, v1 / th}};
    _tamsu_vi::DrawTextrue(record->glName, corners, coords, 4, alpha);
}

void CPoiMarkLayer::DrawQuad(tagImageTextrueRes* record, float x, float y, float w, float h, float alpha) {
    // Only the image's own area is drawn, which is imageWidth by imageHeight, not the whole
    // texture.
    DrawQuadPart(record, 0, 0, static_cast<float>(record->imageWidth), static_cast<float>(record->imageHeight), x, y, w,
                 h, alpha);
}

namespace {

// Truncates the scaled size to whole pixels: 45 × 0.9 = 40.5 becomes 40.
float Scaled(uint32_t size, float s) { return static_cast<float>(static_cast<int>(size * s)); }

// The text beside an icon whose larger half-size is g, by text position;
// positions other than 0 to 4 draw no text.
void DrawBesideIcon(tagImageTextrueRes* text, int position, float g, float w, float h, float alpha) {
    // The quad is placed with its near edge g from the icon's centre. POIPOS_BOTTOM, for example,
    // spans y from −h−g up to −g.
    switch (position) {
        case POIPOS_BOTTOM:
            CPoiMarkLayer::DrawQuad(text, -w / 2, -h - g, w, h, alpha);
            break;
        case POIPOS_RIGHT:
            CPoiMarkLayer::DrawQuad(text, g, -h / 2, w, h, alpha);
            break;
        case POIPOS_TOP:
            CPoiMarkLayer::DrawQuad(text, -w / 2, g, w, h, alpha);
            break;
        case POIPOS_LEFT:
            CPoiMarkLayer::DrawQuad(text, -w - g, -h / 2, w, h, alpha);
            break;
        case POIPOS_ON:
            CPoiMarkLayer::DrawQuad(text, -w / 2, -h / 2, w, h, alpha);
            break;
        default:
            break;
    }
}

float IconGap(tagImageTextrueRes* icon, float s) {
    // Half the icon's larger side, scaled and truncated: a 24×16 icon at s = 1.5 gives 18.
    return static_cast<float>(static_cast<int>(std::fmax(icon->imageWidth, icon->imageHeight) / 2.0f * s));
}

}  // namespace

void CPoiMarkLayer::DrawStretched(tagImageTextrueRes* icon, const tagMapDisIconStyle& style, float w, float h, float s,
                                  float alpha) {
    // Columns and rows of the image: [0, l], [l, r], [r, width]; rows from
    // the top [0, t], [t, b], [b, height].
    const float iw = static_cast<float>(icon->imageWidth);
    const float ih = static_cast<float>(icon->imageHeight);
    // The cut columns and rows come from style bytes 0 to 3, all in image pixels.
    const float u[4] = {0, static_cast<float>(style.bytes[0]), static_cast<float>(style.bytes[1]), iw};
    const float v[4] = {0, static_cast<float>(style.bytes[2]), static_cast<float>(style.bytes[3]), ih};
    // On screen, x to the right and y upwards: the box in the middle.
    const float xs[4] = {-w / 2 - std::floor(u[1] * s), -w / 2, w / 2, w / 2 + std::floor((iw - u[2]) * s)};
    const float ys[4] = {h / 2 + std::floor(v[1] * s), h / 2, -h / 2, -h / 2 - std::floor((ih - v[2]) * s)};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const float pw = xs[col + 1] - xs[col];
            const float ph = ys[row] - ys[row + 1];
            // A cut lying on the image edge leaves a patch of zero size, which is skipped.
            if (pw <= 0 || ph <= 0) continue;
            DrawQuadPart(icon, u[col], v[row], u[col + 1], v[row + 1], xs[col], ys[row + 1], pw, ph, alpha);
        }
    }
}

tagMapDisIconStyle* CPoiMarkLayer::StretchStyle(int styleId, int level) {
    // Only an icon style with a non-zero flag counts as stretchable; a missing style engine or
    // style gives null.
    if (m_pStyle == nullptr) return nullptr;
    tagMapDisStyle* style = m_pStyle->GetResParam(static_cast<unsigned long>(styleId),
                                                  static_cast<unsigned long>(level), MAPDISSTYLE_ICON, m_eDrawStyle);
    if (style == nullptr || style->kind != MAPDISSTYLE_ICON) return nullptr;
    tagMapDisIconStyle* icon = static_cast<tagMapDisIconStyle*>(style);
    return icon->flag != 0 ? icon : nullptr;
}

namespace {

// The stretchable centre must lie inside the image; a style that says
// otherwise is drawn as a plain icon.
bool Stretchable(const tagMapDisIconStyle* style, const tagImageTextrueRes* icon) {
    // For example, cuts 10, 30 on a 40-pixel-wide image pass, while cuts 30, 10 or a right cut of
    // 50 fail.
    return style != nullptr && style->bytes[0] <= style->bytes[1] && style->bytes[1] <= icon->imageWidth &&
           style->bytes[2] <= style->bytes[3] && style->bytes[3] <= icon->imageHeight;
}

}  // namespace

void CPoiMarkLayer::DrawPOI(sPOIMark& mark, CMapStatus& status) {
    // A stretch style is looked up only for marks that have an icon.
    if (!mark.iconKey.IsEmpty()) {
        tagMapDisIconStyle* stretch = StretchStyle(mark.styleId, mark.level);
        if (stretch != nullptr) {
            DrawPOIAdapt(mark, status, stretch);
            return;
        }
    }
    DrawPOIAdapt(mark, status, nullptr);
}

void CPoiMarkLayer::DrawPOIAdapt(sPOIMark& mark, CMapStatus& status, tagMapDisIconStyle* iconStyle) {
    int sx = 0, sy = 0;
    // Mark coordinates are made relative to the map centre in 64 bits before narrowing to int. A
    // mark that cannot be projected, or that falls outside the window, is skipped without
    // advancing its fade.
    if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(mark.x - static_cast<int64_t>(status.centerptx)),
                                       static_cast<int>(mark.y - static_cast<int64_t>(status.centerpty)), 0, &sx,
                                       &sy) == 0 ||
        status.winRound.PtInRect(sx, sy) == 0)
        return;
    tagImageTextrueRes* text = FrameTexture(mark.textKey, mark.styleId, mark.level, MAPDISSTYLE_TEXT, &mark.text);
    tagImageTextrueRes* icon = FrameTexture(mark.iconKey, mark.styleId, mark.level, MAPDISSTYLE_ICON, nullptr);
    // When a keyed texture is not ready this frame, the whole mark waits. An icon is therefore
    // never drawn without its text, nor the text without its icon.
    if ((!mark.textKey.IsEmpty() && text == nullptr) || (!mark.iconKey.IsEmpty() && icon == nullptr)) return;
    const float alpha = Fade(mark.alpha);
    _tamsu_vi::_VPoint at;
    at.x = sx;
    at.y = sy;
    // The scale depends on the screen point and on the tilt.
    const float s = _tamsu_vi::CVBGL::Get2DScale(at, status.overlooking);
    glPushMatrix();
    // Converts the top-left, y-down screen point to the centre-origin, y-up frame. With an 800×600
    // window, (500, 100) becomes (100, 200).
    glTranslatef(static_cast<float>(sx - status.winRound.Width() / 2),
                 static_cast<float>(status.winRound.Height() / 2 - sy), 0.0f);
    const float w = text != nullptr ? Scaled(text->imageWidth, s) : 0;
    const float h = text != nullptr ? Scaled(text->imageHeight, s) : 0;
    if (icon != nullptr) {
        // Stretching needs the text, since the middle patch takes the text's size.
        if (text != nullptr && Stretchable(iconStyle, icon)) {
            DrawStretched(icon, *iconStyle, w, h, s, alpha);
        } else {
            const float iw = Scaled(icon->imageWidth, s);
            const float ih = Scaled(icon->imageHeight, s);
            DrawQuad(icon, -iw / 2, -ih / 2, iw, ih, alpha);
        }
    }
    if (text != nullptr) {
        if (icon == nullptr) {
            DrawQuad(text, -w / 2, -h / 2, w, h, alpha);
        } else {
            DrawBesideIcon(text, mark.position, IconGap(icon, s), w, h, alpha);
        }
    }
    glPopMatrix();
}

void CPoiMarkLayer::DrawLable(sArcMark& mark, CMapStatus& status) {
    // Shields keep an exact float level; styles are looked up at the rounded one.
    DrawLableAdapt(mark, status, StretchStyle(mark.styleId, V_Round(mark.level)));
}

void CPoiMarkLayer::DrawLableAdapt(sArcMark& mark, CMapStatus& status, tagMapDisIconStyle* iconStyle) {
    _tamsu_vi::_VPoint3 anchor;
    anchor.x = mark.x;
    anchor.y = mark.y;
    anchor.z = mark.z;
    _tamsu_vi::_VDPoint3 centre;
    centre.x = static_cast<double>(static_cast<int64_t>(status.centerptx));
    centre.y = static_cast<double>(static_cast<int64_t>(status.centerpty));
    _tamsu_vi::_VPoint at;
    // Unlike point labels, shields have no window test. Both the shield icon and the text must be
    // ready, and the text is drawn centred over the shield.
    if (_tamsu_vi::CVBGL::World2ScreenEx(&at, &anchor, 1, centre) == 0) return;
    const int level = V_Round(mark.level);
    tagImageTextrueRes* icon = FrameTexture(mark.iconKey, mark.styleId, level, MAPDISSTYLE_ICON, nullptr);
    tagImageTextrueRes* text = FrameTexture(mark.textKey, mark.styleId, level, MAPDISSTYLE_TEXT, &mark.text);
    if (icon == nullptr || text == nullptr) return;
    const float alpha = Fade(mark.alpha);
    const float s = _tamsu_vi::CVBGL::Get2DScale(at, status.overlooking);
    glPushMatrix();
    glTranslatef(static_cast<float>(at.x - status.winRound.Width() / 2),
                 static_cast<float>(status.winRound.Height() / 2 - at.y), 0.0f);
    const float w = Scaled(text->imageWidth, s);
    const float h = Scaled(text->imageHeight, s);
    if (Stretchable(iconStyle, icon)) {
        DrawStretched(icon, *iconStyle, w, h, s, alpha);
    } else {
        const float iw = Scaled(icon->imageWidth, s);
        const float ih = Scaled(icon->imageHeight, s);
        DrawQuad(icon, -iw / 2, -ih / 2, iw, ih, alpha);
    }
    DrawQuad(text, -w / 2, -h / 2, w, h, alpha);
    glPopMatrix();
}

void CPoiMarkLayer::DrawArc(sArcMark& mark, CMapStatus& status) {
    const int n = mark.glyphPos.GetSize();
    // Each glyph needs both a position and an angle; a mismatch draws nothing.
    if (n <= 0 || mark.glyphAngle.GetSize() != n) return;
    _tamsu_vi::_VPoint3 ends[2];
    ends[0].x = mark.x;
    ends[0].y = mark.y;
    ends[0].z = mark.z;
    // The second end is the last glyph's place. The name is drawn when either end lies in the
    // window.
    ends[1].x = static_cast<int>(mark.x + static_cast<double>(mark.glyphPos[n - 1].x));
    ends[1].y = static_cast<int>(mark.y + static_cast<double>(mark.glyphPos[n - 1].y));
    ends[1].z = mark.z;
    _tamsu_vi::_VDPoint3 centre;
    centre.x = static_cast<double>(static_cast<int64_t>(status.centerptx));
    centre.y = static_cast<double>(static_cast<int64_t>(status.centerpty));
    _tamsu_vi::_VPoint screen[2];
    if (_tamsu_vi::CVBGL::World2ScreenEx(screen, ends, 2, centre) == 0) return;
    if (status.winRound.PtInRect(screen[0].x, screen[0].y) == 0 &&
        status.winRound.PtInRect(screen[1].x, screen[1].y) == 0)
        return;
    const int level = V_Round(mark.level);
    tagImageTextrueRes* text = FrameTexture(mark.textKey, mark.styleId, level, MAPDISSTYLE_TEXT, &mark.text);
    if (text == nullptr) return;
    // The widths are cached on the texture record. A failed measurement empties them so it is
    // retried on a later frame.
    if (text->widths.GetSize() == 0) {
        // The characters' right edges in the text texture, measured once per
        // record; the layout's glyphs are one per character.
        const int length = mark.text.GetLength();
        text->widths.SetSize(length);
        if (length <= 0 || text->widths.GetSize() != length ||
            _tamsu_vi::GetFontTextrueSize(mark.text, mark.fontSize, text->widths.GetData()) == 0) {
            text->widths.RemoveAll();
            return;
        }
    }
    // When the cached character count differs from the glyph count, the cache is cleared and this
    // mark skipped. The widths are then measured again from the next frame on.
    if (text->widths.GetSize() != n) {
        text->widths.RemoveAll();
        return;
    }
    const float alpha = Fade(mark.alpha);
    const double zu = status.GetZoomUnits();
    const int dx = screen[1].x - screen[0].x;
    const int dy = screen[1].y - screen[0].y;
    // A run counts as horizontal when |dx| ≥ |dy|. It is reversed when it runs leftwards, or
    // upwards when vertical. A reversed name takes its glyph places in the opposite order, turned
    // by 180°.
    const bool horizontal = std::abs(dx) >= std::abs(dy);
    // Screen y grows downwards: dy > 0 runs down the screen.
    const bool reversed = horizontal ? dx < 0 : dy < 0;
    const float turn = horizontal ? 0.0f : 90.0f;
    const float h = static_cast<float>(text->imageHeight);
    for (int i = 0; i < n; ++i) {
        // i selects the character's slice [widths[i−1], widths[i]) of the texture, and g selects
        // its place. With n = 3 reversed, character 0 stands at glyph place 2.
        const int g = reversed ? n - 1 - i : i;
        const float left = i == 0 ? 0.0f : static_cast<float>(text->widths[i - 1]);
        const float right = static_cast<float>(text->widths[i]);
        const float w = right - left;
        if (w <= 0) continue;
        glPushMatrix();
        // Map units relative to the centre, divided by the zoom units, give the glyph's offset in
        // pixels within the rotated, tilted frame.
        glTranslatef(static_cast<float>((mark.x + static_cast<double>(mark.glyphPos[g].x) - centre.x) / zu),
                     static_cast<float>((mark.y + static_cast<double>(mark.glyphPos[g].y) - centre.y) / zu), 0.0f);
        glRotatef(mark.glyphAngle[g] + turn + (reversed ? 180.0f : 0.0f), 0.0f, 0.0f, 1.0f);
        DrawQuadPart(text, left, 0, right, h, -w / 2, -h / 2, w, h, alpha);
        glPopMatrix();
    }
}

int CPoiMarkLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (m_bShow.load() == 0) return 0;
    int swap = 0;
    // The value returned reports the swap made by GetShowData, including on frames that draw
    // nothing.
    CPOIData* data = static_cast<CPOIData*>(m_dataControl.GetShowData(status, swap));
    if (data == nullptr) return swap;
    // While zooming out, a layout made for another rounded level would
    // stand at the wrong places: it waits for its successor.
    // Once the zoom stops (same level again) the last decision holds, so a
    // coarser layout kept while zooming in stays until its successor comes.
    const bool other = V_Round(status.level) != data->m_nLevel;
    // For example, zooming out to 14.6 (rounded 15) with a layout for 16 hides it. Zooming in
    // keeps a layout made for another level shown. Holding still keeps the previous decision.
    bool stale = false;
    if (status.level < m_fLastLevel) {
        stale = other;
    } else if (status.level == m_fLastLevel) {
        stale = other && m_bHidingStale != 0;
    }
    m_bHidingStale = stale ? 1 : 0;
    m_fLastLevel = status.level;
    if (stale) return swap;
    m_iTexturesThisFrame = 0;
    glPushMatrix();
    // Tilt and rotation are applied once, around everything this pass draws.
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    const int pass = static_cast<int>(type);
    // Pass 0 draws both kinds, 1 only point labels, and 2 only road names.
    if (pass == 0 || pass == 1) {
        _tamsu_vi::CVBGL::Enter2D();
        _tamsu_vi::VPOSITION pos = data->m_mapPOI.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            data->m_mapPOI.GetNextAssoc(pos, key, value);
            DrawPOI(*static_cast<sPOIMark*>(value), status);
        }
        _tamsu_vi::CVBGL::Exit2D();
    }
    if (pass == 0 || pass == 2) {
        _tamsu_vi::CVBGL::Enter2D();
        _tamsu_vi::VPOSITION pos = data->m_mapArc.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            data->m_mapArc.GetNextAssoc(pos, key, value);
            sArcMark* mark = static_cast<sArcMark*>(value);
            if (!mark->iconKey.IsEmpty()) DrawLable(*mark, status);
        }
        _tamsu_vi::CVBGL::Exit2D();
        // Curved names are drawn after the shields and outside the Enter2D/Exit2D block, using the
        // map-unit translations in DrawArc.
        pos = data->m_mapArc.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            data->m_mapArc.GetNextAssoc(pos, key, value);
            sArcMark* mark = static_cast<sArcMark*>(value);
            if (mark->iconKey.IsEmpty()) DrawArc(*mark, status);
        }
    }
    glPopMatrix();
    return swap;
}

int CPoiMarkLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) {
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    // Reads the data control's shown buffer directly. Nothing is hit while the layer is hidden or
    // not clickable.
    return NearestPOI(static_cast<CPOIData*>(m_dataControl.m_pShowData), out, point, distance);
}

int CPoiMarkLayer::NearestPOI(CPOIData* shown, CVBundle& out, CVPoint& point, unsigned long distance) {
    if (shown == nullptr) return 0;
    sPOIMark* hit = nullptr;
    unsigned int best = 0;
    _tamsu_vi::VPOSITION pos = shown->m_mapPOI.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        shown->m_mapPOI.GetNextAssoc(pos, key, value);
        sPOIMark* mark = static_cast<sPOIMark*>(value);
        // Marks without a uid are not clickable and are skipped.
        if (mark->uidHigh == 0 && mark->uidLow == 0) continue;
        const double dx = static_cast<double>(mark->x) - point.x;
        const double dy = static_cast<double>(mark->y) - point.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        // The distance is in map units against distance. Values that do not fit in 32 bits are
        // skipped so the cast below stays in range.
        if (d > static_cast<double>(distance) || d >= 4294967295.0) continue;
        const unsigned int du = static_cast<unsigned int>(d);
        // On equal distances the label met later wins.
        if (hit == nullptr || du <= best) {
            hit = mark;
            best = du;
        }
    }
    if (hit == nullptr) return 0;
    // out is cleared as soon as a hit is found, so a uid that fails to encode leaves it empty and
    // returns 0.
    out.Clear();
    char uid[32] = {0};
    // The encoder writes at most 31 bytes, and the last of the 32 is forced to 0 so the string
    // always ends.
    if (_tamsu_vi::FcryptUidCodec_encode(uid, 31, hit->uidHigh, hit->uidLow) < 0) return 0;
    uid[31] = 0;
    CVBundle item;
    item.SetInt(CVString("ty"), 17);
    item.SetInt(CVString("dis"), static_cast<int>(best));
    item.SetString(CVString("ud"), CVString(uid));
    item.SetString(CVString("tx"), hit->text);
    _tamsu_vi::_VPoint at;
    at.x = hit->x;
    at.y = hit->y;
    _tamsu_vi::CComplexPt geo(at);
    CVString json;
    // The geometry is added only when its JSON conversion succeeds and is not empty. The other
    // four fields are always set.
    if (geo.ComplexPtToJson(&json) != 0 && !json.IsEmpty()) item.SetString(CVString("geo"), json);
    CVArray<CVBundle> dataset;
    dataset.Add(item);
    // The result is one item under "dataset" with type 17, distance, uid, text and, when
    // available, geometry.
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

}  // namespace _tamsu_framework
