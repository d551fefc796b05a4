// The positions layer: reading the callback's positions, the circles, the
// blinking icons and the hit test.
#include "view/VLocationLayer.h"

#include <GLES/gl.h>

#include <cmath>
#include <cstdlib>

#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "com/util/spatial/ComplexPt.h"
#include "view/VLayerHandle.h"
#include "view/VMapClock.h"
#include "view/VOverlayCommon.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPointF2;

namespace {

// Each accuracy circle is a 50-sided polygon. The ring is 51 points, with the first repeated, and
// the disc is a fan of 49 triangles (147 vertices).
constexpr int kCircleSteps = 50;
// The own position's blink: 500 ms on the normal icon, then 500 ms on the focus icon (see
// DrawIcon).
constexpr uint32_t kOwnBlinkMs = 500;

// Red sits in the lowest byte, then green, blue and alpha in the top byte: 0x80FF0000 gives blue
// 1.0 and alpha 128/255, about 0.5, with no red or green.
void SetColour(uint32_t c) {
    glColor4f(static_cast<float>(c & 0xFFu) / 255.0f, static_cast<float>((c >> 8) & 0xFFu) / 255.0f,
              static_cast<float>((c >> 16) & 0xFFu) / 255.0f, static_cast<float>((c >> 24) & 0xFFu) / 255.0f);
}

// The bundle's string under key, or fallback when the bundle answers no string for it. An empty
// string found in the bundle is kept as it is.
CVString Text(CVBundle& b, const char* key, const char* fallback) {
    CVString* s = b.GetString(CVString(key));
    return s != nullptr ? *s : CVString(fallback);
}

}  // namespace

// ---------------------------------------------------------------- draw data

void CLocationData::Release() {
    // Each icon that carries a name gives its texture back to the layer's group under that name.
    // Without a layer nothing is released, but the positions are still emptied.
    for (int i = 0; i < m_positions.GetSize(); ++i)
        for (tagLocationIcon& icon : m_positions[i].icons)
            if (m_pLayer != nullptr && !icon.name.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(icon.name);
    m_positions.RemoveAll();
}

void CLocationData::SetData(const CVArray<tagLocationDrawParam>& positions, CMapStatus& /*status*/) {
    // Replaces any earlier positions outright. Req releases this buffer before refilling it, so
    // the earlier textures have already gone back.
    m_positions.Copy(positions);
    // With no layer or no style, icons keep the names ReadPositions gave them and the circle
    // colours stay style ids.
    IVStyleInterface* style = m_pLayer != nullptr ? m_pLayer->m_pStyle : nullptr;
    // Read once, so every position of one hand-over starts its blink on the same tick.
    const uint32_t now = VMapGetTickCount();
    for (int i = 0; i < m_positions.GetSize(); ++i) {
        tagLocationDrawParam& p = m_positions[i];
        for (tagLocationIcon& icon : p.icons) {
            if (icon.styleId == 0 || style == nullptr) continue;
            tagMapDisIconStyle* s = style->GetPointDrawParam(icon.styleId);
            if (s == nullptr || s->fileName.IsEmpty()) continue;
            // From here on the style's file name is the icon's name; the texture group entry,
            // Release and DrawIcon's lookup all use it.
            icon.name = s->fileName;
            m_pLayer->AddTextrueToGroup(icon.name, s, nullptr);
        }
        // Every position starts its blink when handed over, with a circle
        // or without.
        p.blinkTick = now;
        // Cleared first so a position that has lost its radius draws no stale circle. Draw skips
        // any position whose disc or ring is empty.
        p.disc.RemoveAll();
        p.ring.RemoveAll();
        // A radius of 0 also skips the colour lookup below, so such a position keeps style ids in
        // its colour fields.
        if (p.radius == 0) continue;
        // pts[50] lies at angle 2π, on pts[0] up to rounding, and closes the fan's last triangle.
        _VPointF3 pts[kCircleSteps + 1];
        for (int n = 0; n <= kCircleSteps; ++n) {
            const double a = 2.0 * 3.14159265358979323846 * n / kCircleSteps;
            // Angles step by 7.2 degrees. With radius 100, pts[0] is exactly (100, 0, 0) and
            // pts[1] about (99.21, 12.53, 0).
            pts[n] = n == 0 ? _VPointF3{p.radius, 0, 0}
                            : _VPointF3{static_cast<float>(p.radius * std::cos(a)),
                                        static_cast<float>(p.radius * std::sin(a)), 0};
        }
        for (int n = 0; n < kCircleSteps; ++n) p.ring.Add(pts[n]);
        p.ring.Add(pts[0]);
        // The fan pivots on the rim point pts[0], not on the centre; triangles (0, k, k+1) for k
        // from 1 to 49 cover the whole polygon.
        for (int k = 1; k < kCircleSteps; ++k) {
            p.disc.Add(pts[0]);
            p.disc.Add(pts[k]);
            p.disc.Add(pts[k + 1]);
        }
        if (style != nullptr) {
            // The colour fields hold line style ids (69 and 71 by default) until here. Each is
            // replaced by its style's colour only when that style exists.
            tagLineStyle* fill = style->GetLineDrawParam(static_cast<int>(p.fillColour));
            if (fill != nullptr) p.fillColour = fill->colour;
            tagLineStyle* border = style->GetLineDrawParam(static_cast<int>(p.borderColour));
            if (border != nullptr) p.borderColour = border->colour;
        }
    }
}

// ---------------------------------------------------------------- layer

CLocationLayer::CLocationLayer()
    : m_data{CLocationData(this), CLocationData(this), CLocationData(this)},
      m_ulCookie(0),
      m_pCallback(nullptr),
      m_iRefCount(0) {
    // Only the first two of the three buffers go to the data control; the third slot is passed
    // null.
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
}

CLocationLayer::~CLocationLayer() {
    // Textures go back while the layer that owns the texture group is still whole. Then the data
    // control forgets the buffers before they are destroyed.
    ClearLayer();
    m_dataControl.InitDataControl(nullptr, nullptr, nullptr);
}

VHRESULT CLocationLayer::QueryInterface(const CVString& iid, void** out) {
    if (out == nullptr || iid.Compare(VI_LOCATIONLAYER_IID) != 0) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CLocationLayer::AddRef() { return m_iRefCount.fetch_add(1) + 1; }

int CLocationLayer::Release() {
    // The count is taken before any deletion, so nothing of a deleted layer is read afterwards.
    const int count = m_iRefCount.fetch_sub(1) - 1;
    if (count == 0) _tamsu_vi::VDelete(this);
    return count;
}

VHRESULT IVLocationLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateOverlayLayer<CLocationLayer>(iid, out);
}

void CLocationLayer::SetDataCallBackFunc(LayerDataCallback callback) {
    // A null callback is ignored, and the earlier callback, if any, stays.
    if (callback != nullptr) m_pCallback = callback;
}

void CLocationLayer::ClearLayer() {
    // All three buffers are released, including the one the data control never received.
    for (CLocationData& data : m_data) data.Release();
}

void CLocationLayer::ReadPositions(CVBundle& bundle, int& type, CVArray<tagLocationDrawParam>& out) {
    // Emptied first, so the caller sees no positions on every early return.
    out.RemoveAll();
    type = bundle.GetInt(CVString("type"));
    CVArray<CVBundle>* data = bundle.GetBundleArray(CVString("data"));
    // A missing data array, or a type other than 0 or 1, yields no positions, though type is still
    // reported.
    if (data == nullptr || (type != 0 && type != 1)) return;
    for (int i = 0; i < data->GetSize(); ++i) {
        CVBundle& b = (*data)[i];
        tagLocationDrawParam p;
        p.x = b.GetInt(CVString("ptx"));
        p.y = b.GetInt(CVString("pty"));
        p.radius = static_cast<float>(b.GetInt(CVString("radius")));
        // Type 0 is the own position. It gets a heading, normal and focus icons with styles 26 and
        // 27, arrow icons named and styled by the bundle with fallback names, and a 500 ms blink.
        if (type == 0) {
            p.direction = static_cast<float>(b.GetInt(CVString("direction")));
            p.name = Text(b, "name", "Location");
            p.icons[0] = {CVString("NormalLoc"), 26};
            p.icons[1] = {CVString("FocusLoc"), 27};
            p.icons[2] = {Text(b, "iconarrownor", "NormalLocArrow"), b.GetInt(CVString("iconarrownorid"))};
            p.icons[3] = {Text(b, "iconarrowfoc", "FocusLocArrow"), b.GetInt(CVString("iconarrowfocid"))};
            p.blinkPeriod = kOwnBlinkMs;
        } else {
            // Type 1: direction -1 keeps DrawIcon off the arrow slots. All four icons share style
            // 20, and a blink period of 0 keeps the normal icon.
            p.direction = -1;
            p.name = Text(b, "name", "");
            p.icons[0] = {CVString("Normal"), 20};
            p.icons[1] = {CVString("Focus"), 20};
            p.icons[2] = {CVString("NormalArrow"), 20};
            p.icons[3] = {CVString("FocusArrow"), 20};
            p.blinkPeriod = 0;
        }
        out.Add(p);
    }
}

int CLocationLayer::HasLocationChanged(int type, const CVArray<tagLocationDrawParam>& positions) {
    // Type 1 always counts as a change and leaves the accepted list untouched.
    if (type == 1) return 1;
    // Nothing accepted yet, or nothing to compare with: taken as it is.
    if (m_accepted.GetSize() == 0 || positions.GetSize() == 0) {
        m_accepted.Copy(positions);
        return 1;
    }
    const tagLocationDrawParam& n = positions[0];
    const tagLocationDrawParam& o = m_accepted[0];
    // Only the first positions are compared. The radius difference is truncated toward zero, so
    // 100.0 against 100.9 gives 0 and is not a move.
    const bool moved = n.x != o.x || n.y != o.y || static_cast<int>(n.radius - o.radius) != 0;
    // The heading must change by more than 5 degrees. 10 to 15.9 truncates to -5 and does not
    // count; 10 to 16 gives -6 and does.
    if (moved || std::abs(static_cast<int>(n.direction - o.direction)) > 5) {
        m_accepted.Copy(positions);
        return 1;
    }
    // The accepted list is kept, so small steps add up against it until one passes the test,
    // rather than each being measured from the frame before.
    return 0;
}

int CLocationLayer::IsValidLocationInfo(const CVArray<tagLocationDrawParam>& positions, CMapStatus& status) {
    CVRect screen = status.winRound;
    screen.NormalizeRect();
    int count = 0;
    for (int i = 0; i < positions.GetSize(); ++i) {
        const tagLocationDrawParam& p = positions[i];
        int sx = 0, sy = 0, rx = 0, ry = 0;
        const double dx = p.x - status.centerptx;
        const double dy = p.y - status.centerpty;
        // A position whose centre or circle edge does not project is not counted.
        if (_tamsu_vi::CVBGL::World2Screen(static_cast<int>(dx), static_cast<int>(dy), 0, &sx, &sy) == 0 ||
            _tamsu_vi::CVBGL::World2Screen(static_cast<int>(dx + static_cast<int>(p.radius)), static_cast<int>(dy), 0,
                                           &rx, &ry) == 0)
            continue;
        int c = std::abs(sx - rx);
        // A circle of 15 pixels or less on screen gives way to the icon's larger side, never under
        // 15. A radius of 4 pixels with a 40 × 30 icon gives a half box of 40.
        if (c <= kLocationMinHalfBox && p.icons[0].styleId != 0 && m_pStyle != nullptr) {
            tagMapDisIconStyle* icon = m_pStyle->GetPointDrawParam(p.icons[0].styleId);
            if (icon != nullptr) {
                const int size = static_cast<int>(std::max(icon->width, icon->height));
                c = std::max(size, kLocationMinHalfBox);
            }
        }
        CVRect box(sx - c, sy - c, sx + c, sy + c);
        box.NormalizeRect();
        // Closed intervals: a box that only touches the screen edge still counts.
        if (box.left <= screen.right && screen.left <= box.right && box.top <= screen.bottom &&
            screen.top <= box.bottom)
            ++count;
    }
    return count;
}

int CLocationLayer::Req(CMapStatus& status) {
    // Without a callback, or when IsNeedLoad answers 0, nothing is loaded and 0 is answered.
    if (IsNeedLoad(status) == 0 || m_pCallback == nullptr) return 0;
    // Cleared before the callback, so a reload asked for while this load runs survives for the
    // next round.
    m_iReloadReason.store(0);
    // Held until return, across the release, the fill and the swap of the ready buffer.
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    CLocationData* ready = static_cast<CLocationData*>(m_dataControl.m_pReadyData);
    if (ready == nullptr) return 0;
    ready->Release();
    m_dataControl.CancelSwap();
    CVBundle bundle;
    // The callback gets the layer's own handle and the cookie. On 0 the ready buffer stays empty
    // with no swap pending.
    if (m_pCallback(bundle, LayerOwnHandle(this), m_ulCookie) == 0) return 0;
    int type = 0;
    CVArray<tagLocationDrawParam> positions;
    ReadPositions(bundle, type, positions);
    ready->SetData(positions, status);
    // The swap is asked for before the change test, so new positions reach the screen even when
    // Req answers 0.
    m_dataControl.SwapBuffers();
    const int changed = HasLocationChanged(type, positions);
    // HasLocationChanged has already replaced the accepted list by now, even when no position is
    // on screen.
    return changed != 0 && IsValidLocationInfo(positions, status) > 0 ? 1 : 0;
}

int CLocationLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    int swap = 0;
    // GetShowData may swap buffers and reports that in swap, which is Draw's answer.
    CLocationData* data = static_cast<CLocationData*>(m_dataControl.GetShowData(status, swap));
    if (data == nullptr) return swap;
    const double s = status.GetZoomUnits();
    glPushMatrix();
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < data->m_positions.GetSize(); ++i) {
        tagLocationDrawParam& p = data->m_positions[i];
        // A position relative to the map centre in GL units: 200 map units east at s = 2 is 100.
        const float tx = static_cast<float>((p.x - status.centerptx) / s);
        const float ty = static_cast<float>((p.y - status.centerpty) / s);
        if (p.disc.GetSize() > 0 && p.ring.GetSize() > 0) {
            glPushMatrix();
            glTranslatef(tx, ty, 0.0f);
            // The disc is stored in map units, so it is scaled by 1/s like the positions.
            const float k = static_cast<float>(1.0 / s);
            glScalef(k, k, k);
            glDisable(GL_TEXTURE_2D);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glEnableClientState(GL_VERTEX_ARRAY);
            SetColour(p.fillColour);
            glVertexPointer(3, GL_FLOAT, 0, p.disc.GetData());
            glDrawArrays(GL_TRIANGLES, 0, p.disc.GetSize());
            glLineWidth(2.0f);
            SetColour(p.borderColour);
            glVertexPointer(3, GL_FLOAT, 0, p.ring.GetData());
            glDrawArrays(GL_LINE_LOOP, 0, p.ring.GetSize());
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisable(GL_BLEND);
            glLineWidth(1.0f);
            glPopMatrix();
            // The colour goes back to opaque white so later drawing does not inherit the border
            // colour.
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        }
        DrawIcon(p, status, s);
    }
    glPopMatrix();
    return swap;
}

void CLocationLayer::DrawIcon(tagLocationDrawParam& p, CMapStatus& status, double s) {
    const bool arrow = p.direction != -1.0f;
    const uint32_t now = VMapGetTickCount();
    // Unsigned subtraction survives the 32-bit wrap: a tick of 0xFFFFFFF0 and a now of 5 give 21.
    const uint32_t elapsed = now - p.blinkTick;
    bool focus = false;
    // With period 500: up to 500 ms the normal icon shows, past 500 the focus icon. Past 1000 the
    // blink restarts at now, so the next frame is normal again. A period of 0 never focuses.
    if (p.blinkPeriod != 0 && elapsed > p.blinkPeriod) {
        focus = true;
        if (elapsed > 2 * p.blinkPeriod) p.blinkTick = now;
    }
    tagLocationIcon& icon = p.icons[(arrow ? 2 : 0) + (focus ? 1 : 0)];
    tagImageTextrueRes* record = GetImageFromGroup(icon.name);
    if (record == nullptr) return;
    // A record without a GL texture gets one here, on the GL thread, from its point style. Failing
    // that, the icon is skipped this frame.
    if (record->glName == 0) {
        tagMapDisIconStyle* style = m_pStyle != nullptr ? m_pStyle->GetPointDrawParam(icon.styleId) : nullptr;
        record = style != nullptr ? AttachTextrueToGroup(icon.name, style, nullptr) : nullptr;
        if (record == nullptr || record->glName == 0) return;
    }
    const float w = static_cast<float>(record->imageWidth);
    const float h = static_cast<float>(record->imageHeight);
    // A texture size of 0 counts as 1, so the coordinates below never divide by zero.
    const float tw = record->textureWidth != 0 ? static_cast<float>(record->textureWidth) : 1.0f;
    const float th = record->textureHeight != 0 ? static_cast<float>(record->textureHeight) : 1.0f;
    // Unlike the circle, the quad is not scaled by 1/s, so the icon keeps its size at every zoom.
    const _VPointF3 corners[4] = {{-w / 2, -h / 2, 0}, {-w / 2, h / 2, 0}, {w / 2, h / 2, 0}, {w / 2, -h / 2, 0}};
    // The image may fill only part of its texture: a 40 × 30 image in a 64 × 32 texture uses u up
    // to 0.625 and v up to 0.9375. v runs from h/th at the bottom corners to 0 at the top.
    const _VPointF2 coords[4] = {{0, h / th}, {0, 0}, {w / tw, 0}, {w / tw, h / th}};
    glPushMatrix();
    glTranslatef(static_cast<float>((p.x - status.centerptx) / s), static_cast<float>((p.y - status.centerpty) / s),
                 0.0f);
    // Rotating counter-clockwise by 360 - direction turns the arrow clockwise by direction: a
    // direction of 90 becomes a rotation of 270.
    if (arrow) glRotatef(360.0f - p.direction, 0.0f, 0.0f, 1.0f);
    _tamsu_vi::DrawTextrue(record->glName, corners, coords, 4, 1.0f);
    glPopMatrix();
}

int CLocationLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) {
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    CLocationData* shown = static_cast<CLocationData*>(m_dataControl.m_pShowData);
    if (shown == nullptr) return 0;
    for (int i = 0; i < shown->m_positions.GetSize(); ++i) {
        const tagLocationDrawParam& p = shown->m_positions[i];
        // Both points are in map units. With the position at (100, 100), a point at (103, 104)
        // lies 5 away and is a hit for a distance of 5; the distance is truncated, so 5.9 also
        // counts as 5.
        const double dx = static_cast<double>(p.x) - point.x;
        const double dy = static_cast<double>(p.y) - point.y;
        if (static_cast<unsigned long>(std::sqrt(dx * dx + dy * dy)) > distance) continue;
        CVBundle hit;
        // The hit carries no "dis" key, so CVMapControl::GetNearlyObjID's search over all layers
        // never picks it. Only a query for this layer's handle returns it.
        hit.SetInt(CVString("ty"), 18);
        hit.SetString(CVString("tx"), p.name);
        const CVString text = OverlayPointJson(p.x, p.y);
        if (!text.IsEmpty()) hit.SetString(CVString("geo"), text);
        CVArray<CVBundle> dataset;
        dataset.Add(hit);
        out.SetBundleArray(CVString("dataset"), dataset);
        // The first position within reach wins, not the nearest.
        return 1;
    }
    return 0;
}

}  // namespace _tamsu_framework
