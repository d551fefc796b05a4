/*
 * Lays out and draws the labels of the focused indoor floor. Req reads the index that UpdataFloor
 * stores under m_mtxIndex, asks the data engine for that floor's labels and has CalculatePOI place
 * them into the ready buffer, which is then handed over with SwapBuffers. CalculatePOI runs two
 * passes: marks whose level and style are unchanged keep their old place first, and every other
 * label is placed afterwards. Draw shows the point and shield labels, and DrawExt shows the curved
 * names, but only from a layout whose level equals the rounded status level. Each draw call resets
 * a shared budget of six new textures per frame.
 */
#include "view/IndoorMapPoiMarkLayer.h"

#include <GLES/gl.h>

#include <cmath>
#include <initializer_list>

#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "view/IndoorFocus.h"
#include "data/BVDBGeoObj.h"
#include "data/BVIDMDataTMP.h"
#include "data/VMapDataengineInterface.h"
#include "view/PoiMarkLayer.h"
#include "view/VMapClock.h"
#include "view/VMathUtil.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBGL;

namespace {

// Textures made per frame at most (shared by every kind of label).
constexpr int kTexturesPerFrame = 6;
// A new label starts this far into its fade, so it shows at once.
constexpr uint32_t kFadeHeadStartMs = 200;
constexpr uint32_t kFadeMs = 500;

// Copies UTF-16 units up to the first zero or kBVDBNameUnits, whichever comes first, so a name
// that fills every unit has no terminator and stops at the limit.
CVString NameOf(const uint16_t* name) {
    CVString s;
    for (int i = 0; i < kBVDBNameUnits && name[i] != 0; ++i) s += static_cast<unsigned short>(name[i]);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- layout

sLabelMask CIndoorMapPOIMarkerData::m_LoaderMask;

// m_LoaderMask is static and shared by every marker data object, so the first destructor frees its
// bytes; nulling the pointer and zeroing the size leaves it describing no bytes for the others.
CIndoorMapPOIMarkerData::~CIndoorMapPOIMarkerData() {
    _tamsu_vi::CVMem::Deallocate(m_LoaderMask.pBits);
    m_LoaderMask.pBits = nullptr;
    m_LoaderMask.width = m_LoaderMask.height = 0;
}

bool CIndoorMapPOIMarkerData::Carry(sPOIMark* mark, sPOIMark* old, const CVString& key, const _VPoint& p,
                                    CMapStatus& status) {
    *mark = *old;
    if (mark->iconKey.Compare(old->iconKey) != 0 || mark->textKey.Compare(old->textKey) != 0) return false;
    // Both textures get a reference before placement; a failed placement gives back only the ones
    // that were actually obtained.
    tagImageTextrueRes* iconRes = AddRef(mark->iconKey);
    tagImageTextrueRes* textRes = AddRef(mark->textKey);
    int position = old->position;
    // POIMask may move the text to another side; a zero result means the mark does not fit into
    // the mask at all.
    const int fits = POIMask(p, position, iconRes, textRes, status);
    // A moved text resets alpha to 0, so Fade starts the fade-in again from its head start.
    if (fits != 0 && position != old->position) mark->alpha = 0;
    mark->position = position;
    if (fits != 0 && Store(m_mapPOI, key, mark)) return true;
    if (iconRes != nullptr) ReleaseTexture(mark->iconKey);
    if (textRes != nullptr) ReleaseTexture(mark->textKey);
    return false;
}

// Keys are "x_y_style" followed by the name. For example, a label at (1200, 3400) in style 3 named
// Cafe gets "1200_3400_3Cafe", and the previous layout is looked up under that key.
void CIndoorMapPOIMarkerData::CalculatePOI(CPOIData* previous, CBVDBEntiy* entity, CMapStatus& status,
                                           EMAPSTYLE mapStyle) {
    if (entity == nullptr) return;
    const int level = V_Round(status.level);
    const int64_t cx = static_cast<int64_t>(status.centerptx);
    const int64_t cy = static_cast<int64_t>(status.centerpty);
    CBVDBGeoObjSet** sets = nullptr;
    const int setCount = entity->GetLabel(BVDB_GEOOBJ_POINTLABLE, sets);
    if (setCount <= 0 || sets == nullptr) return;
    // Pass 1 places only carried-over marks, so they claim mask space before any new label
    // competes for it; pass 2 places all remaining labels.
    for (int pass = 1; pass <= 2; ++pass) {
        for (int si = 0; si < setCount; ++si) {
            CVArray<CBVDBGeoObj*>& objects = sets[si]->GetData();
            for (int oi = 0; oi < objects.GetSize(); ++oi) {
                CBVDBGeoObj* obj = objects[oi];
                if (obj == nullptr || obj->GetObjType() != BVDB_GEOOBJ_POINTLABLE) continue;
                CBVDBGeoMPointLable* label = static_cast<CBVDBGeoMPointLable*>(obj);
                _VPoint p;
                // The projection uses offsets from the truncated centre, and labels that fail to
                // project or fall outside winRound are skipped.
                if (CVBGL::World2Screen(static_cast<int>(label->m_x - cx), static_cast<int>(label->m_y - cy), 0, &p.x,
                                        &p.y) == 0 ||
                    status.winRound.PtInRect(p.x, p.y) == 0)
                    continue;
                const CVString name = NameOf(label->m_szText);
                CVString key;
                key.Format(VTEXT("%d_%d_%d"), label->m_x, label->m_y, static_cast<int>(mapStyle));
                key += name;
                void* found = nullptr;
                sPOIMark* old = nullptr;
                if (previous != nullptr && previous->m_mapPOI.Lookup(key, found) != 0)
                    old = static_cast<sPOIMark*>(found);
                if (pass == 1 && old == nullptr) continue;
                // A key already stored by pass 1, or earlier in pass 2, is not placed twice.
                if (pass == 2 && m_mapPOI.Lookup(key, found) != 0) continue;
                const int32_t styleId = static_cast<int32_t>(label->m_nStyle);
                const bool same = old != nullptr && old->level == level && old->styleId == styleId;
                // Pass 1 keeps only unchanged marks in their old place.
                if (pass == 1 && !same) continue;
                sPOIMark* mark = _tamsu_vi::VNew<sPOIMark>(1, __FILE__, __LINE__);
                // Running out of memory ends the whole layout; the marks stored so far stay in
                // m_mapPOI.
                if (mark == nullptr) return;
                if (same) {
                    // A mark that cannot be carried over is freed, and its label is dropped from
                    // this pass.
                    if (!Carry(mark, old, key, p, status)) FreePOI(mark);
                    continue;
                }
                mark->styleId = styleId;
                mark->level = level;
                mark->uidHigh = label->m_nUidHigh;
                mark->uidLow = label->m_nUidLow;
                mark->x = label->m_x;
                mark->y = label->m_y;
                mark->text = name;
                // A changed mark starts again from its previous text position.
                int position = old != nullptr ? old->position : label->m_cDirection;
                PlaceFresh(mark, key, static_cast<float>(p.x), static_cast<float>(p.y), true, position, level, mapStyle,
                           status);
            }
        }
    }
}

// ---------------------------------------------------------------- layer

CIndoorMapPoiMarkLayer::CIndoorMapPoiMarkLayer()
    : m_eDrawStyle(MAPSTYLE_INDOOR), m_iTexturesThisFrame(0), m_iRefCount(0) {
    m_mtxIndex.Create();
    // The data objects need their layer before any layout. Only m_data[0] (shown) and m_data[1]
    // (ready) go to the data control; m_data[2] is touched only by ClearLayer.
    for (CIndoorMapPOIMarkerData& d : m_data) d.m_pLayer = this;
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
    m_bShow.store(1);
}

CIndoorMapPoiMarkLayer::~CIndoorMapPoiMarkLayer() { ClearLayer(); }

VHRESULT CIndoorMapPoiMarkLayer::QueryInterface(CVString const& iid, void** out) {
    // A null out or any other id returns V_E_NOTIMPL without writing *out or adding a reference.
    if (out == nullptr || iid.Compare(VI_INDOORMAPMARKERLAYER_IID) != 0) return V_E_NOTIMPL;
    *out = static_cast<IVIndoorMapMarkerLayerInterface*>(this);
    AddRef();
    return V_S_OK;
}

int CIndoorMapPoiMarkLayer::Release() {
    // The count is atomic. When it reaches zero the layer deletes itself, and the caller must not
    // use it afterwards.
    const int left = --m_iRefCount;
    if (left <= 0) {
        _tamsu_vi::VDelete(this);
        return 0;
    }
    return left;
}

VHRESULT IVIndoorMapMarkerFactory::CreateInstance(CVString const& iid, void** out) {
    return IndoorCreateLayer<CIndoorMapPoiMarkLayer>(iid, out);
}

void CIndoorMapPoiMarkLayer::ClearLayer() {
    // Holding the data control's mutex keeps Req, which takes the same mutex, from laying out into
    // a buffer that is being released.
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    for (CIndoorMapPOIMarkerData& d : m_data) d.Release();
    m_dataControl.CancelSwap();
}

bool CIndoorMapPoiMarkLayer::SameFloor(const CBVDBIDMIndex& a, const CBVDBIDMIndex& b) {
    // Only the building position and the floor count; the ids, counts and bounds of the index are
    // ignored.
    return a.m_x == b.m_x && a.m_y == b.m_y && a.m_floor == b.m_floor;
}

CBVDBIDMIndex CIndoorMapPoiMarkLayer::CurrentIndex() {
    // A copy under the mutex gives Req a consistent index while UpdataFloor may be writing it.
    _tamsu_vi::CVMutexLock hold(m_mtxIndex);
    return m_index;
}

void CIndoorMapPoiMarkLayer::UpdataFloor() {
    CBVDBIDMIndex answer;
    // With no focus answer, both the index and the reload reason stay as they were.
    if (!IndoorReadFocus(m_pDataEngine, answer)) return;
    {
        _tamsu_vi::CVMutexLock hold(m_mtxIndex);
        m_index = answer;
    }
    // The reason is set only after the new index is stored, so the reload it triggers reads that
    // index.
    m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
}

int CIndoorMapPoiMarkLayer::Req(CMapStatus& status) {
    const int reason = IsNeedLoad(status);
    // While a hand-over is still pending, the layer reports work without loading again.
    if (reason == EXTENSION_UPDATA_PENDING) return 1;
    if (reason == 0) return 0;
    const CBVDBIDMIndex index = CurrentIndex();
    _tamsu_vi::CVMutexLock hold(m_dataControl.m_mutex);
    // The reason is cleared before loading, so an UpdataFloor that arrives during the load marks
    // the layer dirty again.
    m_iReloadReason.store(0);
    CIndoorMapPOIMarkerData* ready =
        static_cast<CIndoorMapPOIMarkerData*>(m_dataControl.GetBufferData(DATACONTROL_READY));
    CIndoorMapPOIMarkerData* shown =
        static_cast<CIndoorMapPOIMarkerData*>(m_dataControl.GetBufferData(DATACONTROL_SHOW));
    // Without a ready buffer or a data engine nothing is loaded, but the reason is already
    // cleared.
    if (ready == nullptr || m_pDataEngine == nullptr) return 1;
    CVBundle query;
    IndoorFloorQuery(index, query);
    tagQuadrangle view = status.mapRound;
    // The labels of the level truncated, laid out for the level rounded.
    const unsigned short asked = static_cast<unsigned short>(status.level);
    CBVDBEntiySet* labels = m_pDataEngine->GetLable(EBVDE_QUERY_IDM, asked, &view, EBVDE_LABLE_IDM, &query);
    const bool valid = labels != nullptr && labels->IsValid() != 0;
    // No answer keeps the labels of this floor (its data may be on the way)
    // but never another floor's: a floor without labels answers nothing
    // too, and must not show the labels of the floor before it.
    if (!valid && SameFloor(m_laidFloor, index)) return 1;
    // Example: after a floor change, a missing answer still reaches this point, so an empty layout
    // is handed over and m_laidFloor takes the new floor; later missing answers on that floor then
    // keep that layout.
    ready->Release();
    m_dataControl.CancelSwap();
    ready->m_nLevel = V_Round(status.level);
    // The shown buffer is passed as the previous layout, so CalculatePOI can carry its unchanged
    // marks over.
    if (valid) ready->SetData(shown, labels, status, m_eDrawStyle, EBVDE_LABLE_MAP);
    m_laidFloor = index;
    m_dataControl.SwapBuffers();
    return 1;
}

int CIndoorMapPoiMarkLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned long distance) {
    // The shown buffer is read directly, without taking a pending hand-over.
    if (m_bClickable == 0 || m_bShow.load() == 0) return 0;
    return CPoiMarkLayer::NearestPOI(static_cast<CPOIData*>(m_dataControl.m_pShowData), out, point, distance);
}

// ---------------------------------------------------------------- drawing

float CIndoorMapPoiMarkLayer::Fade(float& alpha, uint32_t& start) {
    // A fully shown mark costs no tick read.
    if (alpha == 1.0f) return alpha;
    const uint32_t now = VMapGetTickCount();
    // Alpha 0 marks a first draw, and backdating start gives alpha 200/500 = 0.4 on that frame.
    // About 300 ms later, e exceeds 500 and alpha becomes 1. The unsigned subtraction also holds
    // across a tick wrap.
    if (alpha == 0.0f) start = now - kFadeHeadStartMs;
    const uint32_t e = now - start;
    alpha = e > kFadeMs ? 1.0f : static_cast<float>(e) / kFadeMs;
    return alpha;
}

tagImageTextrueRes* CIndoorMapPoiMarkLayer::FrameTexture(CVString& key, int styleId, int level, int kind,
                                                         CVString* text) {
    // Every texture, of any kind, counts against the same per-frame budget of kTexturesPerFrame.
    return FrameTextrue(key, styleId, level, kind, text, m_eDrawStyle, m_iTexturesThisFrame, kTexturesPerFrame);
}

void CIndoorMapPoiMarkLayer::DrawPOI(sPOIMark& mark, CMapStatus& status) {
    float fx = 0;
    float fy = 0;
    if (CVBGL::World2ScreenFF(static_cast<float>(mark.x - status.centerptx),
                              static_cast<float>(mark.y - status.centerpty), 0.0f, &fx, &fy) == 0 ||
        status.winRound.PtInRect(static_cast<int>(fx), static_cast<int>(fy)) == 0)
        return;
    tagImageTextrueRes* text = FrameTexture(mark.textKey, mark.styleId, mark.level, MAPDISSTYLE_TEXT, &mark.text);
    tagImageTextrueRes* icon = FrameTexture(mark.iconKey, mark.styleId, mark.level, MAPDISSTYLE_ICON, nullptr);
    // When a texture that a mark needs is not ready, the whole mark is skipped for this frame, so
    // icon and text appear together and its fade does not advance.
    if ((!mark.textKey.IsEmpty() && text == nullptr) || (!mark.iconKey.IsEmpty() && icon == nullptr)) return;
    const float alpha = Fade(mark.alpha, mark.fadeStart);
    _VPointF2 at;
    at.x = fx;
    at.y = fy;
    const float s = CVBGL::Get2DScaleF(at, status.overlooking);
    glPushMatrix();
    // The origin moves to the label with the window centre as zero and y growing upward; sizes are
    // then truncated to whole pixels at the overlook scale.
    glTranslatef(fx - status.winRound.Width() / 2.0f, status.winRound.Height() / 2.0f - fy, 0.0f);
    if (icon != nullptr) {
        const float iw = static_cast<float>(static_cast<int>(icon->imageWidth * s));
        const float ih = static_cast<float>(static_cast<int>(icon->imageHeight * s));
        CPoiMarkLayer::DrawQuad(icon, -iw / 2, -ih / 2, iw, ih, alpha);
    }
    if (text != nullptr) {
        const float w = static_cast<float>(static_cast<int>(text->imageWidth * s));
        const float h = static_cast<float>(static_cast<int>(text->imageHeight * s));
        if (icon == nullptr) {
            CPoiMarkLayer::DrawQuad(text, -w / 2, -h / 2, w, h, alpha);
        } else {
            // The gap follows the icon's height only.
            const float g = static_cast<float>(static_cast<int>(icon->imageHeight / 2.0f * s));
            // The table is indexed by position directly: entry 0 is below the icon, 1 right, 2
            // above, 3 left, 4 centred on it. For example, with icon height 40, s 1 and a 60x20
            // text, g is 20 and entry 0 puts the text's corner at (-30, -40), so its top touches
            // the icon's lower edge.
            const float corner[5][2] = {{-w / 2, -h - g}, {g, -h / 2}, {-w / 2, g}, {-w - g, -h / 2}, {-w / 2, -h / 2}};
            // A position outside the table draws the icon alone.
            if (mark.position >= POIPOS_BOTTOM && mark.position <= POIPOS_ON)
                CPoiMarkLayer::DrawQuad(text, corner[mark.position][0], corner[mark.position][1], w, h, alpha);
        }
    }
    glPopMatrix();
}

void CIndoorMapPoiMarkLayer::DrawLable(sArcMark& mark, CMapStatus& status) {
    _tamsu_vi::_VPoint3 anchor;
    anchor.x = mark.x;
    anchor.y = mark.y;
    anchor.z = mark.z;
    _tamsu_vi::_VDPoint3 centre;
    centre.x = static_cast<double>(static_cast<int64_t>(status.centerptx));
    centre.y = static_cast<double>(static_cast<int64_t>(status.centerpty));
    _tamsu_vi::_VPoint at;
    // The shield's anchor keeps its z, and the centre is projected in doubles.
    if (CVBGL::World2ScreenEx(&at, &anchor, 1, centre) == 0) return;
    const int level = V_Round(mark.level);
    tagImageTextrueRes* icon = FrameTexture(mark.iconKey, mark.styleId, level, MAPDISSTYLE_ICON, nullptr);
    tagImageTextrueRes* text = FrameTexture(mark.textKey, mark.styleId, level, MAPDISSTYLE_TEXT, &mark.text);
    // A shield needs both textures; with either one missing, nothing is drawn.
    if (icon == nullptr || text == nullptr) return;
    const float alpha = Fade(mark.alpha, mark.fadeStart);
    const float s = CVBGL::Get2DScale(at, status.overlooking);
    glPushMatrix();
    glTranslatef(static_cast<float>(at.x - status.winRound.Width() / 2),
                 static_cast<float>(status.winRound.Height() / 2 - at.y), 0.0f);
    // The icon is drawn first, so the text, centred on the same point, lies on top of it.
    for (tagImageTextrueRes* record : {icon, text}) {
        const float w = static_cast<float>(static_cast<int>(record->imageWidth * s));
        const float h = static_cast<float>(static_cast<int>(record->imageHeight * s));
        CPoiMarkLayer::DrawQuad(record, -w / 2, -h / 2, w, h, alpha);
    }
    glPopMatrix();
}

void CIndoorMapPoiMarkLayer::DrawArc(sArcMark& mark, CMapStatus& status) {
    const int n = mark.glyphPos.GetSize();
    // Every glyph needs both a position, relative to mark.x and mark.y, and an angle.
    if (n == 0 || mark.glyphAngle.GetSize() != n) return;
    const double cx = static_cast<double>(static_cast<int64_t>(status.centerptx));
    const double cy = static_cast<double>(static_cast<int64_t>(status.centerpty));
    int fx = 0, fy = 0, lx = 0, ly = 0;
    const _VPointF3& last = mark.glyphPos[n - 1];
    if (CVBGL::World2Screen(static_cast<int>(mark.x - cx), static_cast<int>(mark.y - cy), 0, &fx, &fy) == 0 ||
        CVBGL::World2Screen(static_cast<int>(mark.x + last.x - cx), static_cast<int>(mark.y + last.y - cy), 0, &lx,
                            &ly) == 0)
        return;
    // The name is skipped only when both its first and its last glyph are off screen.
    if (status.winRound.PtInRect(fx, fy) == 0 && status.winRound.PtInRect(lx, ly) == 0) return;
    tagImageTextrueRes* text = GetImageFromGroup(mark.textKey);
    if (text == nullptr) return;
    if (text->glName == 0) {
        text = FrameTexture(mark.textKey, mark.styleId, V_Round(mark.level), MAPDISSTYLE_TEXT, &mark.text);
        if (text == nullptr) return;
    }
    // widths holds each character's right edge in the texture, measured once; a failed measure
    // clears it, so the next frame measures again.
    if (text->widths.GetSize() == 0) {
        text->widths.SetSize(mark.text.GetLength());
        if (text->widths.GetSize() != mark.text.GetLength() ||
            _tamsu_vi::GetFontTextrueSize(static_cast<const unsigned short*>(mark.text), mark.fontSize,
                                          text->widths.GetData()) == 0) {
            text->widths.RemoveAll();
            return;
        }
    }
    // When the character count differs from the glyph count nothing is drawn, and widths is
    // cleared so it is measured again.
    if (text->widths.GetSize() != n) {
        text->widths.RemoveAll();
        return;
    }
    const float alpha = Fade(mark.alpha, mark.fadeStart);
    const double zu = status.GetZoomUnits();
    // The run is horizontal when the first-to-last span on screen is at least as wide as it is
    // tall. It is reversed when the last glyph lies left of the first or, on a vertical run, above
    // it.
    const bool horizontal = std::abs(lx - fx) >= std::abs(ly - fy);
    const bool reversed = horizontal ? lx < fx : ly < fy;
    // A zero texture size is treated as 1 so the divisions below stay defined.
    const float tw = text->textureWidth != 0 ? static_cast<float>(text->textureWidth) : 1.0f;
    const float th = text->textureHeight != 0 ? static_cast<float>(text->textureHeight) : 1.0f;
    const float h = static_cast<float>(text->imageHeight);
    for (int i = 0; i < n; ++i) {
        // When reversed, characters go to the glyph positions from the end and turn 180 degrees,
        // so the name still reads forwards.
        const int glyph = reversed ? n - 1 - i : i;
        // The widths are cumulative. For example, with widths {12, 26, 38}, character 1 spans 12
        // to 26 and is 14 wide.
        const float left = i == 0 ? 0.0f : static_cast<float>(text->widths[i - 1]);
        const float right = static_cast<float>(text->widths[i]);
        const float w = right - left;
        const _VPointF3& g = mark.glyphPos[glyph];
        float angle = mark.glyphAngle[glyph] + (horizontal ? 0.0f : 90.0f);
        if (reversed) angle += 180.0f;
        glPushMatrix();
        // Map offsets divided by the zoom units give the coordinates of the space DrawExt's caller
        // set up.
        glTranslatef(static_cast<float>((mark.x + g.x - cx) / zu), static_cast<float>((mark.y + g.y - cy) / zu), 0.0f);
        glRotatef(angle, 0.0f, 0.0f, 1.0f);
        const _tamsu_vi::_VPointF3 corners[4] = {
            {-w / 2, -h / 2, 0}, {-w / 2, h / 2, 0}, {w / 2, h / 2, 0}, {w / 2, -h / 2, 0}};
        const _tamsu_vi::_VPointF2 coords[4] = {
            {left / tw, h / th}, {left / tw, 0}, {right / tw, 0}, {right / tw, h / th}};
        _tamsu_vi::DrawTextrue(text->glName, corners, coords, 4, alpha);
        glPopMatrix();
    }
}

int CIndoorMapPoiMarkLayer::Draw(CMapStatus& status, DRAW_TYPE /*type*/) {
    if (m_bShow.load() == 0) return 0;
    int pending = 0;
    CIndoorMapPOIMarkerData* data = static_cast<CIndoorMapPOIMarkerData*>(m_dataControl.GetShowData(status, pending));
    // With no shown data, only the hand-over status is returned.
    if (data == nullptr) return pending;
    // A layout of another level would stand at the wrong places, in either
    // zoom direction.
    if (V_Round(status.level) != data->m_nLevel) return pending;
    glPushMatrix();
    glRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    glRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    // The texture budget is reset on every Draw and on every DrawExt, so each of the two calls
    // gets its own six textures.
    m_iTexturesThisFrame = 0;
    CVBGL::Enter2D();
    _tamsu_vi::VPOSITION pos = data->m_mapPOI.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        data->m_mapPOI.GetNextAssoc(pos, key, value);
        DrawPOI(*static_cast<sPOIMark*>(value), status);
    }
    pos = data->m_mapArc.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        data->m_mapArc.GetNextAssoc(pos, key, value);
        sArcMark* mark = static_cast<sArcMark*>(value);
        // Arc marks with an icon are shields and are drawn here; those without an icon are curved
        // names and are left to DrawExt.
        if (!mark->iconKey.IsEmpty()) DrawLable(*mark, status);
    }
    CVBGL::Exit2D();
    glPopMatrix();
    return pending;
}

int CIndoorMapPoiMarkLayer::DrawExt(CMapStatus& status) {
    // The status comes from GetSwapStatus, and m_pShowData is read directly, so DrawExt never
    // takes a hand-over itself.
    const int pending = m_dataControl.GetSwapStatus();
    if (m_bShow.load() == 0) return pending;
    CIndoorMapPOIMarkerData* data = static_cast<CIndoorMapPOIMarkerData*>(m_dataControl.m_pShowData);
    if (data == nullptr || data->m_nLevel != V_Round(status.level)) return pending;
    m_iTexturesThisFrame = 0;
    _tamsu_vi::VPOSITION pos = data->m_mapArc.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        data->m_mapArc.GetNextAssoc(pos, key, value);
        sArcMark* mark = static_cast<sArcMark*>(value);
        if (mark->iconKey.IsEmpty()) DrawArc(*mark, status);
    }
    return pending;
}

}  // namespace _tamsu_framework
