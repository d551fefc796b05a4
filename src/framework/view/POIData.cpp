// The label layout of the base POI layer; see POIData.h.
#include "view/POIData.h"

#include <algorithm>
#include <cmath>

#include "com/gdi/GDILine.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoObj.h"
#include "data/VMapDataengineInterface.h"
#include "view/VMathUtil.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBGL;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVRect;

// One mask for all buffers: every CPOIData lays its labels out against the same bytes, one per
// screen pixel, where 1 marks space taken by a label or its margin.
sLabelMask CPOIData::m_LoaderMask;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Labels keep this many pixels from each other.
constexpr int kPOIMargin = 4;

// Builds the projection centre from the status; each coordinate passes through uint32_t first, so
// the centre is always a whole world unit.
_VDPoint3 Centre(const CMapStatus& s) {
    _VDPoint3 c;
    c.x = static_cast<double>(static_cast<uint32_t>(s.centerptx));
    c.y = static_cast<double>(static_cast<uint32_t>(s.centerpty));
    return c;
}

// The direction angle of a unit vector in radians, 0 to 2 pi.
double Angle(double ux, double uy) {
    // The clamp keeps rounding error above 1 or below -1 from making acos return NaN; acos alone
    // gives 0 to pi, and a negative uy reflects it, e.g. (0, -1) gives pi/2, then 2 pi - pi/2 = 3
    // pi/2.
    const double a = std::acos(std::max(-1.0, std::min(1.0, ux)));
    return uy >= 0 ? a : 2 * kPi - a;
}

// Counts units up to the first 0, stopping at kBVDBNameUnits so a name that fills its buffer
// without a terminator is still bounded.
int NameLength(const uint16_t* name) {
    int n = 0;
    while (n < kBVDBNameUnits && name[n] != 0) ++n;
    return n;
}

// Widens each name unit into the string one by one, so the result holds exactly NameLength units.
CVString NameOf(const uint16_t* name) {
    CVString s;
    const int n = NameLength(name);
    for (int i = 0; i < n; ++i) s += static_cast<unsigned short>(name[i]);
    return s;
}

}  // namespace

// The loader mask is shared by every buffer: a new buffer leaves it alone
// (emptying it here would drop, and leak, the mask another buffer laid out).
CPOIData::CPOIData(CBaseLayer* layer) : CBaseLayerData(layer), m_nLevel(0), m_mapArc(10), m_mapPOI(10) {}

// Release gives back each mark's texture references before the marks are deleted; the mask bits
// are then deallocated and the pointer cleared, so the next SetData allocates a new mask.
CPOIData::~CPOIData() {
    Release();
    CVMem::Deallocate(m_LoaderMask.pBits);
    m_LoaderMask.pBits = nullptr;
}

// Truncates fontSize times the zoom units toward zero and raises the result to at least 1, so a
// walk by this step always advances: font 12 at 0.05 units gives 0.6, truncated to 0, returned as
// 1.
double CPOIData::LabelStep(int fontSize, const CMapStatus& status) {
    const double step = static_cast<double>(static_cast<int64_t>(fontSize * status.GetZoomUnits()));
    return step < 1 ? 1 : step;
}

// A null layer yields null, which every caller reads as no reference taken, so nothing is released
// for it later.
tagImageTextrueRes* CPOIData::AddRef(CVString& name) {
    return m_pLayer != nullptr ? m_pLayer->AddRefToGroup(name) : nullptr;
}

tagImageTextrueRes* CPOIData::AddTexture(CVString& name, tagMapDisStyle* style, CVString* text) {
    return m_pLayer != nullptr ? m_pLayer->ShareTextrueInGroup(name, style, text) : nullptr;
}

// Empty names are skipped; TakeKey empties a key it could not keep, so such a mark gives back
// nothing.
void CPOIData::ReleaseTexture(CVString& name) {
    if (m_pLayer != nullptr && !name.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(name);
}

// Null when the layer or its style table is missing; callers then skip the icon or text.
tagMapDisStyle* CPOIData::Style(unsigned long id, int level, int kind, EMAPSTYLE mapStyle) {
    if (m_pLayer == nullptr || m_pLayer->m_pStyle == nullptr) return nullptr;
    return m_pLayer->m_pStyle->GetResParam(id, static_cast<unsigned long>(level), static_cast<EMAPDISSTYLE>(kind),
                                           mapStyle);
}

// Frees only the mark; its texture references must be released by the caller first, as Release and
// the failure paths do.
void CPOIData::FreePOI(sPOIMark* mark) { _tamsu_vi::VDelete(mark); }
void CPOIData::FreeArc(sArcMark* mark) { _tamsu_vi::VDelete(mark); }

// Each mark's keys are released before the mark is freed; the maps are emptied only after each
// walk has finished.
void CPOIData::Release() {
    m_nLevel = 0;
    _tamsu_vi::VPOSITION pos = m_mapArc.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_mapArc.GetNextAssoc(pos, key, value);
        sArcMark* mark = static_cast<sArcMark*>(value);
        ReleaseTexture(mark->textKey);
        ReleaseTexture(mark->iconKey);
        FreeArc(mark);
    }
    m_mapArc.RemoveAll();
    pos = m_mapPOI.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_mapPOI.GetNextAssoc(pos, key, value);
        sPOIMark* mark = static_cast<sPOIMark*>(value);
        ReleaseTexture(mark->textKey);
        ReleaseTexture(mark->iconKey);
        FreePOI(mark);
    }
    m_mapPOI.RemoveAll();
}

// Deep-copies each mark of one buffer into another under the same key and takes a fresh reference
// for each of its texture names, so each buffer gives back its own references. On an allocation
// failure copying stops, keeping the marks already stored.
template <class Mark>
void CPOIData::CopyMarks(CVMapStringToPtr& from, CVMapStringToPtr& to) {
    _tamsu_vi::VPOSITION pos = from.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        from.GetNextAssoc(pos, key, value);
        Mark* mark = _tamsu_vi::VNew<Mark>(1, __FILE__, __LINE__);
        if (mark == nullptr) return;
        *mark = *static_cast<Mark*>(value);
        // Null results mean no reference was taken, and so none must be given back on failure.
        tagImageTextrueRes* text = AddRef(mark->textKey);
        tagImageTextrueRes* icon = AddRef(mark->iconKey);
        if (!Store(to, key, mark)) {
            if (text != nullptr) ReleaseTexture(mark->textKey);
            if (icon != nullptr) ReleaseTexture(mark->iconKey);
            _tamsu_vi::VDelete(mark);
            return;
        }
    }
}

// Copies name into key only when record holds a reference; the result tells whether the mark now
// names that reference. A copy that does not compare equal is treated as an out-of-memory failure.
bool CPOIData::TakeKey(CVString& key, CVString& name, tagImageTextrueRes*& record) {
    if (record == nullptr) return false;
    key = name;
    if (key.Compare(name) == 0) return true;
    // The key could not be copied: a reference the mark cannot name would
    // never be given back.
    ReleaseTexture(name);
    // Emptying the key and nulling record keep later ReleaseTexture calls and null checks from
    // giving the reference back twice.
    key.Empty();
    record = nullptr;
    return false;
}

// Returns true only if reading the key back yields this very mark, which callers use to decide
// whether they still own the mark and must free it.
bool CPOIData::Store(CVMapStringToPtr& map, const CVString& key, void* mark) {
    map.SetAt(key, mark);
    void* stored = nullptr;
    // The map cannot always take an entry when memory runs out.
    return map.Lookup(key, stored) != 0 && stored == mark;
}

void CPOIData::CopyPOIData(CPOIData* previous) {
    if (previous != nullptr) CopyMarks<sPOIMark>(previous->m_mapPOI, m_mapPOI);
}

void CPOIData::CopyArcData(CPOIData* previous) {
    if (previous != nullptr) CopyMarks<sArcMark>(previous->m_mapArc, m_mapArc);
}

// Lays out one entity set into this buffer against the shared mask; labelType picks which kinds
// are computed here and which are carried over unchanged from previous.
void CPOIData::SetData(CPOIData* previous, CBVDBEntiySet* labels, CMapStatus& status, EMAPSTYLE mapStyle,
                       int labelType) {
    if (labels == nullptr) return;
    const int w = status.winRound.Width();
    const int h = status.winRound.Height();
    // An inverted window rectangle yields a negative size and no layout.
    if (w < 0 || h < 0) return;
    sLabelMask& mask = LoaderMask();
    // The mask holds (w + 1) * (h + 1) bytes, one per pixel including the right and bottom edges;
    // a 1080 by 1920 window needs 1081 * 1921 bytes. It is reallocated only when the window size
    // changes or no bits exist.
    if (mask.width != w + 1 || mask.height != h + 1 || mask.pBits == nullptr) {
        CVMem::Deallocate(mask.pBits);
        mask.pBits = nullptr;
        mask.width = mask.height = 0;
        const size_t bytes = static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1);
        uint8_t* bits = static_cast<uint8_t*>(CVMem::Allocate(static_cast<unsigned long>(bytes), __FILE__, __LINE__));
        // On allocation failure the mask stays empty with zero size, and TestAndMark then refuses
        // every box.
        if (bits == nullptr) return;
        std::fill(bits, bits + bytes, uint8_t{0});
        mask.pBits = bits;
        mask.width = w + 1;
        mask.height = h + 1;
    }
    // An arc-only pass keeps the marks already laid down, so road names are placed around the
    // points of an earlier call instead of over them.
    if (labelType != EBVDE_LABLE_ARC)
        std::fill(mask.pBits, mask.pBits + static_cast<size_t>(mask.width) * mask.height, uint8_t{0});

    // The tilt band stays free of labels. It is raised on a copy: the
    // caller's status is handed on to later layers, which would otherwise
    // see a bound change after every layout.
    CMapStatus work = status;
    // The top moves down by h * (1 - cos(tilt)) / 2: at 60 degrees of overlooking and h = 800, cos
    // is 0.5 and top becomes 200, so the upper quarter takes no labels.
    work.winRound.top = static_cast<int32_t>(h * (1 - std::cos(work.overlooking * kPi / 180)) * 0.5);

    CVArray<CBVDBEntiy*>& entities = labels->GetData();
    const int n = entities.GetSize();
    if (labelType == EBVDE_LABLE_POINT) {
        // Arc marks are copied unchanged only when the rounded level matches the previous buffer's
        // m_nLevel; otherwise a point-only pass carries no arcs.
        if (previous != nullptr && V_Round(status.level) == previous->m_nLevel) CopyArcData(previous);
        for (int i = 0; i < n; ++i) CalculatePOI(previous, entities[i], work, mapStyle);
    } else if (labelType == EBVDE_LABLE_ARC) {
        // POI marks are carried over from previous without a level check.
        CopyPOIData(previous);
        for (int i = 0; i < n; ++i) CalculateArc(previous, entities[i], work, mapStyle);
    } else {
        // Points go first so road names are laid around them on the same mask.
        for (int i = 0; i < n; ++i) CalculatePOI(previous, entities[i], work, mapStyle);
        for (int i = 0; i < n; ++i) CalculateArc(previous, entities[i], work, mapStyle);
    }
}

// Tries to reuse the old mark's placement. Returns false only when neither the icon file nor the
// level matches, leaving mark untouched for a fresh placement; on true, mark has been either
// stored under key or freed, and the caller must not touch it.
bool CPOIData::CarryPOI(sPOIMark* mark, sPOIMark* old, const CVString& key, _VPointF2 p, bool rounded, int level,
                        EMAPSTYLE mapStyle, CMapStatus& status) {
    tagMapDisStyle* icon = Style(static_cast<unsigned long>(mark->styleId), level, MAPDISSTYLE_ICON, mapStyle);
    const bool sameIcon =
        icon != nullptr && static_cast<tagMapDisIconStyle*>(icon)->fileName.Compare(old->iconKey) == 0;
    if (!sameIcon && old->level != level) return false;
    *mark = *old;
    if (mark->iconKey.Compare(old->iconKey) != 0 || mark->textKey.Compare(old->textKey) != 0) {
        // A copy whose keys do not compare equal is treated as an allocation failure; no reference
        // was taken, so freeing alone is enough, and returning true keeps the caller from freeing
        // it again.
        FreePOI(mark);  // the copy ran out of memory; nothing taken yet
        return true;
    }
    tagImageTextrueRes* iconRes = AddRef(mark->iconKey);
    tagImageTextrueRes* textRes = AddRef(mark->textKey);
    int position = old->position;
    int fits;
    // The rounded form snaps to whole pixels; it is used in the first pass of CalculatePOI.
    if (rounded) {
        _VPoint ip;
        ip.x = V_Round(p.x);
        ip.y = V_Round(p.y);
        fits = POIMask(ip, position, iconRes, textRes, status);
    } else {
        fits = POIMask(p, position, iconRes, textRes, status);
    }
    // A label that now fits only at another side gets alpha 0, so it is shown as newly placed
    // rather than carried.
    if (fits != 0 && position != old->position) mark->alpha = 0;
    mark->position = position;
    // On a failed fit or store, only the references actually taken are released before the mark is
    // freed.
    if (fits == 0 || !Store(m_mapPOI, key, mark)) {
        if (iconRes != nullptr) ReleaseTexture(mark->iconKey);
        if (textRes != nullptr) ReleaseTexture(mark->textKey);
        FreePOI(mark);
    }
    return true;
}

// Places the point labels of one entity in two passes: the first places only labels already shown
// by previous, so they claim mask space first and stay put; the second places the rest, skipping
// keys stored in the first pass.
void CPOIData::CalculatePOI(CPOIData* previous, CBVDBEntiy* entity, CMapStatus& status, EMAPSTYLE mapStyle) {
    if (entity == nullptr) return;
    const int level = V_Round(status.level);
    const _VDPoint3 centre = Centre(status);
    CBVDBGeoObjSet** sets = nullptr;
    const int setCount = entity->GetLabel(BVDB_GEOOBJ_POINTLABLE, sets);
    if (setCount <= 0 || sets == nullptr) return;

    for (int pass = 1; pass <= 2; ++pass) {
        for (int si = 0; si < setCount; ++si) {
            CVArray<CBVDBGeoObj*>& objects = sets[si]->GetData();
            for (int oi = 0; oi < objects.GetSize(); ++oi) {
                CBVDBGeoObj* obj = objects[oi];
                if (obj == nullptr || obj->GetObjType() != BVDB_GEOOBJ_POINTLABLE) continue;
                CBVDBGeoMPointLable* label = static_cast<CBVDBGeoMPointLable*>(obj);
                float sx = 0;
                float sy = 0;
                // The world offset from the centre is truncated to int before projection; a point
                // that does not project is skipped.
                if (CVBGL::World2ScreenF(static_cast<int>(label->m_x - centre.x),
                                         static_cast<int>(label->m_y - centre.y), 0, &sx, &sy) == 0)
                    continue;
                _VPointF2 p;
                p.x = sx;
                p.y = sy;
                const int rx = V_Round(sx);
                const int ry = V_Round(sy);
                // work's winRound has the raised top, so labels falling in the tilt band are
                // dropped here.
                if (status.winRound.PtInRect(rx, ry) == 0) continue;
                const CVString name = NameOf(label->m_szText);
                CVString key;
                // The key joins position, map style and name: x 100, y 200, style 3 and name Park
                // give "100_200_3Park". The same key in previous identifies the same label.
                key.Format(VTEXT("%d_%d_"), label->m_x, label->m_y);
                CVString tail;
                tail.Format(VTEXT("%d"), static_cast<int>(mapStyle));
                key += tail;
                key += name;
                void* found = nullptr;
                sPOIMark* old = nullptr;
                if (previous != nullptr && previous->m_mapPOI.Lookup(key, found) != 0)
                    old = static_cast<sPOIMark*>(found);
                // In pass 1, labels new to this layout wait for pass 2.
                if (pass == 1 && old == nullptr) continue;
                if (pass == 2 && m_mapPOI.Lookup(key, found) != 0) continue;

                sPOIMark* mark = _tamsu_vi::VNew<sPOIMark>(1, __FILE__, __LINE__);
                // Running out of memory ends the whole entity, not just this label.
                if (mark == nullptr) return;
                mark->styleId = static_cast<int32_t>(label->m_nStyle);
                mark->level = level;
                mark->uidHigh = label->m_nUidHigh;
                mark->uidLow = label->m_nUidLow;
                mark->x = label->m_x;
                mark->y = label->m_y;
                mark->text = name;
                int position = label->m_cDirection;
                // A pass 1 label whose style changed or that CarryPOI declines is freed unstored,
                // so pass 2 finds no entry for it and places it fresh.
                if (pass == 1) {
                    if (old->styleId != mark->styleId || !CarryPOI(mark, old, key, p, true, level, mapStyle, status))
                        FreePOI(mark);
                    continue;
                }
                // In pass 2 an old mark still guides the placement: carried if possible, else its
                // side replaces the label's own direction as the first try.
                if (old != nullptr) {
                    if (old->styleId == mark->styleId && CarryPOI(mark, old, key, p, false, level, mapStyle, status))
                        continue;
                    position = old->position;
                }
                PlaceFresh(mark, key, p.x, p.y, false, position, level, mapStyle, status);
            }
        }
    }
}

// Takes icon and text references, tests their box on the mask and stores the mark under key if it
// fits. Fresh marks always start at alpha 0; the side that fit is kept in mark->position.
void CPOIData::PlaceFresh(sPOIMark* mark, const CVString& key, float px, float py, bool truncate, int position,
                          int level, EMAPSTYLE mapStyle, CMapStatus& status) {
    tagImageTextrueRes* iconRes = nullptr;
    tagImageTextrueRes* textRes = nullptr;
    tagMapDisStyle* icon = Style(static_cast<unsigned long>(mark->styleId), level, MAPDISSTYLE_ICON, mapStyle);
    if (icon != nullptr) {
        CVString iconName = static_cast<tagMapDisIconStyle*>(icon)->fileName;
        iconRes = AddTexture(iconName, icon, nullptr);
        TakeKey(mark->iconKey, iconName, iconRes);
    }
    if (!mark->text.IsEmpty()) {
        tagMapDisStyle* font = Style(static_cast<unsigned long>(mark->styleId), level, MAPDISSTYLE_TEXT, mapStyle);
        if (font != nullptr) {
            CVString textKey;
            // The text texture is named by style, level and map style plus the text, so equal
            // texts in one style, level and map style name the same texture.
            textKey.Format(VTEXT("%d_%d_%d"), mark->styleId, level, static_cast<int>(mapStyle));
            textKey += mark->text;
            textRes = AddTexture(textKey, font, &mark->text);
            TakeKey(mark->textKey, textKey, textRes);
        }
    }
    // BoxMask ignores truncate; the float and integer forms reach the same rectangle.
    const int fits = BoxMask(px, py, position, iconRes, textRes, status, truncate);
    mark->position = position;
    mark->alpha = 0;
    if (fits == 0 || !Store(m_mapPOI, key, mark)) {
        if (iconRes != nullptr) ReleaseTexture(mark->iconKey);
        if (textRes != nullptr) ReleaseTexture(mark->textKey);
        FreePOI(mark);
    }
}

// The integer form, used for carried marks and icon-only placement; it converts to float and
// shares BoxMask.
int CPOIData::POIMask(const _VPoint& p, int& position, tagImageTextrueRes* icon, tagImageTextrueRes* text,
                      CMapStatus& status) {
    return BoxMask(static_cast<float>(p.x), static_cast<float>(p.y), position, icon, text, status, true);
}

int CPOIData::POIMask(const _VPointF2& p, int& position, tagImageTextrueRes* icon, tagImageTextrueRes* text,
                      CMapStatus& status) {
    return BoxMask(p.x, p.y, position, icon, text, status, false);
}

// Returns 1 and marks the mask when the icon and text fit, possibly changing position to the side
// that fit; 0 if neither texture exists or no side fits. Sizes are scaled by the factor
// Get2DScaleF returns for the point and tilt.
int CPOIData::BoxMask(float px, float py, int& position, tagImageTextrueRes* icon, tagImageTextrueRes* text,
                      CMapStatus& status, bool truncate) {
    if (icon == nullptr && text == nullptr) return 0;
    _VPointF2 at;
    at.x = px;
    at.y = py;
    const float s = CVBGL::Get2DScaleF(at, status.overlooking);
    const float iw = icon != nullptr ? icon->imageWidth * s : 0;
    const float ih = icon != nullptr ? icon->imageHeight * s : 0;
    const float tw = text != nullptr ? text->imageWidth * s : 0;
    const float th = text != nullptr ? text->imageHeight * s : 0;
    const float hh = ih / 2;
    // Both forms test the same boxes: the integer form truncates every
    // edge, the float form its extremes, which is the same for a box.
    (void)truncate;
    _VPointF2 box[4];
    box[0].x = px - iw / 2;
    box[0].y = py - ih / 2;
    box[1].x = box[0].x + iw;
    box[1].y = box[0].y + ih;
    // Icon alone: only its box is tested, centred on the point, also when position is POIPOS_ON.
    if (text == nullptr || (icon != nullptr && position == POIPOS_ON)) return Mask(box, 2, status);
    // Text alone is centred on the point with no side choice.
    if (icon == nullptr) {
        box[0].x = px - tw / 2;
        box[0].y = py - th / 2;
        box[1].x = box[0].x + tw;
        box[1].y = box[0].y + th;
        return Mask(box, 2, status);
    }
    // Puts the text box beside the icon, offset by half the icon height; Mask tests the bounding
    // rectangle of all four corners, so icon and text claim one rectangle. With a 20 by 20 icon
    // and 60 by 14 text at (100, 100), bottom gives the icon (90, 90)-(110, 110) and the text (70,
    // 110)-(130, 124), tested as (70, 90)-(130, 124).
    auto place = [&](int pos) {
        switch (pos) {
            case POIPOS_BOTTOM:
                box[2].x = px - tw / 2;
                box[2].y = py + hh;
                break;
            case POIPOS_RIGHT:
                box[2].x = px + hh;
                box[2].y = py - th / 2;
                break;
            case POIPOS_TOP:
                box[2].x = px - tw / 2;
                box[2].y = py - th - hh;
                break;
            default:
                box[2].x = px - tw - hh;
                box[2].y = py - th / 2;
                break;
        }
        box[3].x = box[2].x + tw;
        box[3].y = box[2].y + th;
        return Mask(box, 4, status);
    };
    // Positions outside 0 to POIPOS_AUTO are refused without testing.
    if (position < 0 || position > POIPOS_AUTO) return 0;
    // A side up to POIPOS_LEFT is tried first as given; if it fails, or for other values up to
    // POIPOS_AUTO, the sides are tried in kOrder and the first that fits is written back.
    if (position <= POIPOS_LEFT && place(position) != 0) return 1;
    static const int kOrder[4] = {POIPOS_BOTTOM, POIPOS_TOP, POIPOS_RIGHT, POIPOS_LEFT};
    for (int pos : kOrder) {
        if (place(pos) != 0) {
            position = pos;
            return 1;
        }
    }
    return 0;
}

// The box is clipped to both the mask and winRound; any set byte inside it refuses the box. Only a
// free box is marked, grown by margin on every side, so the gap between labels comes from the
// marking, not the test.
int CPOIData::TestAndMark(CVRect r, CMapStatus& status, int margin) {
    const sLabelMask& mask = LoaderMask();
    if (mask.pBits == nullptr) return 0;
    // The mask's own bounds as well as the screen's: nothing outside it is
    // ever read or written.
    CVRect limits(0, 0, mask.width, mask.height);
    CVRect screen;
    // An empty overlap of screen and mask, or of box and screen, means the box is off-screen and
    // refused.
    if (screen.IntersectRect(&status.winRound, &limits) == 0) return 0;
    CVRect in;
    if (in.IntersectRect(&r, &screen) == 0) return 0;
    for (int y = in.top; y < in.bottom; ++y) {
        const uint8_t* row = mask.pBits + static_cast<size_t>(y) * mask.width;
        for (int x = in.left; x < in.right; ++x) {
            if (row[x] != 0) return 0;
        }
    }
    in.InflateRect(margin, margin);
    CVRect grown;
    // The grown box is clipped to the screen again, so the fill never writes outside the mask.
    if (grown.IntersectRect(&in, &screen) == 0) return 1;
    for (int y = grown.top; y < grown.bottom; ++y)
        std::fill(mask.pBits + static_cast<size_t>(y) * mask.width + grown.left,
                  mask.pBits + static_cast<size_t>(y) * mask.width + grown.right, uint8_t{1});
    return 1;
}

// Tests the bounding rectangle of the points, not their polygon.
int CPOIData::Mask(const _VPoint* points, int count, CMapStatus& status) {
    if (points == nullptr || count <= 0) return 0;
    CVRect r(points[0].x, points[0].y, points[0].x, points[0].y);
    for (int i = 1; i < count; ++i) {
        r.left = std::min(r.left, points[i].x);
        r.top = std::min(r.top, points[i].y);
        r.right = std::max(r.right, points[i].x);
        r.bottom = std::max(r.bottom, points[i].y);
    }
    return TestAndMark(r, status, kPOIMargin);
}

int CPOIData::Mask(const _VPointF2* points, int count, CMapStatus& status) {
    if (points == nullptr || count <= 0) return 0;
    float l = points[0].x, t = points[0].y, r = points[0].x, b = points[0].y;
    for (int i = 1; i < count; ++i) {
        l = std::min(l, points[i].x);
        t = std::min(t, points[i].y);
        r = std::max(r, points[i].x);
        b = std::max(b, points[i].y);
    }
    // Clamps to plus or minus 1e9 before the int cast so huge values cannot overflow; NaN fails
    // the first test and maps to -1e9. Casting truncates toward zero.
    auto toInt = [](float f) {
        if (!(f > -1e9f)) return -1000000000;
        if (f > 1e9f) return 1000000000;
        return static_cast<int>(f);
    };
    return TestAndMark(CVRect(toInt(l), toInt(t), toInt(r), toInt(b)), status, kPOIMargin);
}

// Projects each glyph, stored relative to the mark's anchor, to the screen; the bounding box grown
// by half the font size must lie wholly inside winRound and be free. A 16 pixel font grows it by 8
// and keeps 8 pixels of margin.
int CPOIData::ArcMask(sArcMark* mark, CMapStatus& status) {
    if (mark == nullptr || mark->glyphPos.GetSize() <= 0) return 0;
    const _VDPoint3 centre = Centre(status);
    CVRect r;
    for (int i = 0; i < mark->glyphPos.GetSize(); ++i) {
        _VPointF3 g;
        g.x = static_cast<float>(mark->x + static_cast<double>(mark->glyphPos[i].x));
        g.y = static_cast<float>(mark->y + static_cast<double>(mark->glyphPos[i].y));
        _VPoint s;
        // One glyph that does not project refuses the whole name.
        if (CVBGL::World2ScreenExF(&s, &g, 1, centre) == 0) return 0;
        if (i == 0) {
            r = CVRect(s.x, s.y, s.x, s.y);
        } else {
            r.left = std::min(r.left, s.x);
            r.top = std::min(r.top, s.y);
            r.right = std::max(r.right, s.x);
            r.bottom = std::max(r.bottom, s.y);
        }
    }
    const int half = mark->fontSize / 2;
    r.InflateRect(half, half);
    const CVRect& screen = status.winRound;
    if (r.left < screen.left || r.top < screen.top || r.right > screen.right || r.bottom > screen.bottom) return 0;
    return TestAndMark(r, status, half);
}

// Lays nc glyphs along the polyline path at spacing advance and records each glyph's offset from
// path[0] and its direction in degrees. Returns 1 once all glyphs are placed; 0 if the path runs
// out, a segment has near-zero length or a corner turns too far.
int CPOIData::ArcCoorTextrue(sArcMark* mark, const _VDPoint3* path, int count, int nc, double advance) {
    if (path == nullptr || mark == nullptr || count < 2) return 0;
    mark->glyphPos.SetSize(nc);
    mark->glyphAngle.SetSize(nc);
    if (nc <= 0 || mark->glyphPos.GetSize() != nc || mark->glyphAngle.GetSize() != nc) return 0;
    mark->x = static_cast<int32_t>(path[0].x);
    mark->y = static_cast<int32_t>(path[0].y);
    mark->z = static_cast<int32_t>(path[0].z);
    int k = 0;
    double dx = path[1].x - path[0].x;
    double dy = path[1].y - path[0].y;
    double len = std::sqrt(dx * dx + dy * dy);
    if (len < 0.00001) return 0;
    double ux = dx / len;
    double uy = dy / len;
    double segStart = 0;
    double segEnd = len;
    int i = 0;
    for (;;) {
        const double angle = Angle(ux, uy);
        while (i < nc &&
               V_Round(static_cast<float>(segEnd + advance / 2)) >= V_Round(static_cast<float>((i + 1) * advance))) {
            const double d = (i + 1) * advance - segStart;
            mark->glyphPos[i].x = static_cast<float>(path[k].x - mark->x + ux * d);
            mark->glyphPos[i].y = static_cast<float>(path[k].y - mark->y + uy * d);
            mark->glyphPos[i].z = 0;
            mark->glyphAngle[i] = static_cast<float>(angle * 180 / kPi);
            ++i;
        }
        if (i >= nc) return 1;
        if (k + 2 >= count) return 0;
        dx = path[k + 2].x - path[k + 1].x;
        dy = path[k + 2].y - path[k + 1].y;
        len = std::sqrt(dx * dx + dy * dy);
        if (len < 0.00001) return 0;
        const double nx = dx / len;
        const double ny = dy / len;
        // A turn of more than 15 degrees breaks the name.
        const double turn = Angle(nx, ny) - Angle(-ux, -uy);
        if (!((turn >= 2.8797932 && turn <= 3.403392) || (turn >= -3.403392 && turn <= -2.8797932))) return 0;
        ++k;
        ux = nx;
        uy = ny;
        segStart = segEnd;
        segEnd += len;
    }
}

// Finds a start along one screen polyline where text of the given length can be drawn: points go
// to world coordinates, a sub-path of exactly length is cut from each trial start and tested with
// ArcCoorTextrue and ArcMask, and starts advance by LabelStep until one fits or the line ends.
int CPOIData::CalculateMask(sArcMark* mark, double length, _VPoint* points, int count, CMapStatus& status) {
    if (points == nullptr || mark == nullptr || count < 2) return 0;
    const int nc = mark->text.GetLength();
    if (nc <= 0) return 0;
    const double advance = length / nc;
    const double step = LabelStep(mark->fontSize, status);
    // One block holds count world points and, after them, up to count + 1 sub-path points: one
    // start plus at most each remaining vertex.
    const size_t bytes = sizeof(_VDPoint3) * (2 * static_cast<size_t>(count) + 1);
    _VDPoint3* world = static_cast<_VDPoint3*>(CVMem::Allocate(static_cast<unsigned long>(bytes), __FILE__, __LINE__));
    if (world == nullptr) return 0;
    _VDPoint3* path = world + count;
    int result = 0;
    if (CVBGL::Screen2WorldExD(world, points, count, Centre(status)) != 0) {
        // Skips repeated points so no segment is built between equal points.
        auto next = [&](int from) {
            int j = from + 1;
            while (j < count && world[j].x == world[from].x && world[j].y == world[from].y) ++j;
            return j;
        };
        auto unit = [&](int a, int b, double& ux, double& uy, double& len) {
            double dx = world[b].x - world[a].x;
            const double dy = world[b].y - world[a].y;
            // Near-vertical segments get a dx of 0.00001, so len is never zero.
            if (std::fabs(dx) < 0.00001) dx = 0.00001;
            len = std::sqrt(dx * dx + dy * dy);
            ux = dx / len;
            uy = dy / len;
        };
        int s = 0;
        int e = next(0);
        double offset = 0;
        while (e < count) {
            double ux = 0, uy = 0, len = 0;
            unit(s, e, ux, uy, len);
            // A start past this segment moves to the next one, beginning step into it rather than
            // carrying the overshoot.
            if (offset > len) {
                s = e;
                e = next(s);
                offset = step;
                continue;
            }
            // Walk the label's length from the start.
            path[0].x = world[s].x + offset * ux;
            path[0].y = world[s].y + offset * uy;
            path[0].z = 0;
            int n = 1;
            double left = length;
            double px = path[0].x, py = path[0].y;
            int cs = s, ce = e;
            double cux = ux, cuy = uy;
            bool ended = false;
            for (;;) {
                const double rest = std::hypot(world[ce].x - px, world[ce].y - py);
                // Takes whole segments while the remaining length exceeds the distance to their
                // end, then ends the sub-path inside the segment that holds the rest.
                if (left > rest) {
                    path[n++] = world[ce];
                    path[n - 1].z = 0;
                    left -= rest;
                    cs = ce;
                    ce = next(cs);
                    if (ce >= count) {
                        ended = true;
                        break;
                    }
                    double l2 = 0;
                    unit(cs, ce, cux, cuy, l2);
                    px = world[cs].x;
                    py = world[cs].y;
                } else {
                    path[n].x = px + left * cux;
                    path[n].y = py + left * cuy;
                    path[n].z = 0;
                    ++n;
                    break;
                }
            }
            if (ended) break;  // later starts cannot fit either
            // Stops at the first start whose glyphs fit; ArcCoorTextrue also rejects sharp
            // corners, so a later start may still succeed.
            if (ArcCoorTextrue(mark, path, n, nc, advance) != 0 && ArcMask(mark, status) != 0) {
                result = 1;
                break;
            }
            offset += step;
        }
    }
    CVMem::Deallocate(world);
    return result;
}

// Places a road name as text along the clipped screen line. Points with an x or y of -1 separate
// runs of the line.
int CPOIData::CalculateArcMask(sArcMark* mark, tagImageTextrueRes* text, _VPoint* points, int count,
                               CMapStatus& status) {
    if (points == nullptr || mark == nullptr || text == nullptr) return 0;
    // The label's length is its character count times font size times zoom units: 4 characters at
    // font 16 and 2 units give 128.
    const double length = mark->text.GetLength() * static_cast<double>(mark->fontSize) * status.GetZoomUnits();
    auto gap = [](const _VPoint& p) { return p.x == -1 || p.y == -1; };
    // Above level 15, single straight segments at least length long on screen are tried first,
    // working outward from the middle: with count 6, m is 3 and the pairs are (2,3),(3,4), then
    // (1,2),(4,5), then (0,1), with (5,6) skipped.
    if (mark->level > 15) {
        const int m = count / 2;
        for (int i = 0; i < m; ++i) {
            const int pairs[2][2] = {{m - 1 - i, m - i}, {m + i, m + 1 + i}};
            for (int t = 0; t < 2; ++t) {
                const int a = pairs[t][0];
                const int b = pairs[t][1];
                if (b >= count || gap(points[a]) || gap(points[b])) continue;
                const double dx = points[b].x - points[a].x;
                const double dy = points[b].y - points[a].y;
                if (std::sqrt(dx * dx + dy * dy) < length) continue;
                _VPoint seg[2] = {points[a], points[b]};
                if (CalculateMask(mark, length, seg, 2, status) != 0) return 1;
            }
        }
    }
    int start = 0;
    // Otherwise each run between gaps with at least three points is tried in order; i reaching
    // count closes the last run.
    for (int i = 0; i <= count; ++i) {
        if (i < count && !gap(points[i])) continue;
        if (i - start >= 3 && CalculateMask(mark, length, points + start, i - start, status) != 0) return 1;
        start = i + 1;
    }
    return 0;
}

// Places the icon of an arc mark alone, sampling each segment every LabelStep pixels from the
// middle of the line outward; the first spot where the icon box fits is converted back to world
// and stored as the mark's anchor.
int CPOIData::CalculateArcPOIMask(sArcMark* mark, tagImageTextrueRes* icon, _VPoint* points, int count,
                                  CMapStatus& status) {
    if (points == nullptr || mark == nullptr || icon == nullptr) return 0;
    const double step = LabelStep(mark->fontSize, status);
    const _VDPoint3 centre = Centre(status);
    auto gap = [](const _VPoint& p) { return p.x == -1 || p.y == -1; };
    auto trySegment = [&](int a, int b) {
        if (gap(points[a]) || gap(points[b])) return false;
        const double dx = points[b].x - points[a].x;
        const double dy = points[b].y - points[a].y;
        const double len = std::sqrt(dx * dx + dy * dy);
        // Segments under 0.01 pixels are skipped, which also keeps the division by len away from
        // zero.
        if (len < 0.01) return false;
        for (double d = 0; d <= len; d += step) {
            _VPoint c;
            c.x = static_cast<int32_t>(points[a].x + d * dx / len);
            c.y = static_cast<int32_t>(points[a].y + d * dy / len);
            int position = POIPOS_AUTO;
            if (POIMask(c, position, icon, nullptr, status) == 0) continue;
            _tamsu_vi::_VPoint3 w;
            if (CVBGL::Screen2WorldEx(&w, &c, 1, centre) == 0) continue;
            mark->x = w.x;
            mark->y = w.y;
            mark->z = w.z;
            return true;
        }
        return false;
    };
    const int m = count / 2;
    for (int i = 0; i < m; ++i) {
        if (trySegment(m - 1 - i, m - i)) return 1;
        // The pair after the middle is tried only while its end is still a valid index.
        if (m + 1 + i < count && trySegment(m + i, m + 1 + i)) return 1;
    }
    return 0;
}

// Places the road names of one entity. Each name is projected and clipped to the window, then
// carried from previous when its level is unchanged and it still fits, else laid out fresh as an
// icon or as text along the line; the first stored mark of a key wins, so a name appears once per
// style and level.
void CPOIData::CalculateArc(CPOIData* previous, CBVDBEntiy* entity, CMapStatus& status, EMAPSTYLE mapStyle) {
    if (entity == nullptr) return;
    const float levelF = status.level;
    const int level = V_Round(levelF);
    const _VDPoint3 centre = Centre(status);
    CBVDBGeoObjSet** sets = nullptr;
    const int setCount = entity->GetLabel(BVDB_GEOOBJ_MARCLABLE, sets);
    if (setCount <= 0 || sets == nullptr) return;
    for (int si = 0; si < setCount; ++si) {
        const int styleId = static_cast<int>(sets[si]->GetStyle());
        CVArray<CBVDBGeoObj*>& objects = sets[si]->GetData();
        for (int oi = 0; oi < objects.GetSize(); ++oi) {
            CBVDBGeoObj* obj = objects[oi];
            if (obj == nullptr || obj->GetObjType() != BVDB_GEOOBJ_MARCLABLE) continue;
            CBVDBGeoMArcLable* road = static_cast<CBVDBGeoMArcLable*>(obj);
            const int count = road->GetCount();
            if (NameLength(road->m_szName) == 0 || count == 0 || road->GetData() == nullptr) continue;
            _VPoint* screen = static_cast<_VPoint*>(
                CVMem::Allocate(static_cast<unsigned long>(sizeof(_VPoint) * count), __FILE__, __LINE__));
            if (screen == nullptr) return;
            bool projected = true;
            // If any vertex fails to project, the whole road is skipped, since n is then 0.
            for (int i = 0; i < count && projected; ++i) {
                _tamsu_vi::_VPoint3 w;
                w.x = road->GetData()[3 * i];
                w.y = road->GetData()[3 * i + 1];
                w.z = road->GetData()[3 * i + 2];
                projected = CVBGL::World2ScreenEx(&screen[i], &w, 1, centre) != 0;
            }
            _VPoint* clipped = nullptr;
            int n = projected ? _tamsu_vi::GDIClipPolylineAGG(status.winRound, screen, &clipped, count) : 0;
            CVMem::Deallocate(screen);
            // The clipped buffer is freed on every path, including this one.
            if (n < 2) {
                CVMem::Deallocate(clipped);
                continue;
            }
            const CVString name = NameOf(road->m_szName);
            CVString key;
            // The key is also the text texture name for new marks, tying name, style, level and
            // map style together.
            key.Format(VTEXT("%d_%d_%d"), styleId, level, static_cast<int>(mapStyle));
            key += name;
            void* found = nullptr;
            if (m_mapArc.Lookup(key, found) != 0) {
                CVMem::Deallocate(clipped);
                continue;
            }
            sArcMark* mark = _tamsu_vi::VNew<sArcMark>(1, __FILE__, __LINE__);
            if (mark == nullptr) {
                CVMem::Deallocate(clipped);
                return;
            }
            mark->text = name;
            tagImageTextrueRes* textRes = nullptr;
            tagImageTextrueRes* iconRes = nullptr;
            bool stored = false;
            bool copied = false;
            bool decideIcon = true;
            sArcMark* old = nullptr;
            if (previous != nullptr && previous->m_mapArc.Lookup(key, found) != 0) old = static_cast<sArcMark*>(found);
            if (old != nullptr) textRes = AddRef(old->textKey);
            // Reuse needs a reference to the old text texture; without one the name is laid out as
            // new.
            if (old != nullptr && textRes != nullptr) {
                if (old->iconKey.IsEmpty()) {
                    // An exact float match of the level and a fit of the old glyph box let the
                    // whole mark be copied, glyphs included.
                    if (old->level == levelF && ArcMask(old, status) != 0) {
                        *mark = *old;
                        stored = copied = true;
                    } else {
                        // Otherwise the text reference, font and style carry over and the glyphs
                        // are laid out again below.
                        TakeKey(mark->textKey, old->textKey, textRes);
                        mark->fontSize = old->fontSize;
                        mark->styleId = old->styleId;
                        mark->level = levelF;
                    }
                } else {
                    iconRes = AddRef(old->iconKey);
                    _tamsu_vi::_VPoint3 anchor;
                    anchor.x = old->x;
                    anchor.y = old->y;
                    anchor.z = old->z;
                    _VPoint at;
                    int position = POIPOS_AUTO;
                    // An icon mark is kept only when its icon reference is taken, the level is the
                    // same and its anchor still fits on screen.
                    if (iconRes != nullptr && old->level == levelF &&
                        CVBGL::World2ScreenEx(&at, &anchor, 1, centre) != 0 &&
                        POIMask(at, position, iconRes, nullptr, status) != 0) {
                        *mark = *old;
                        stored = copied = true;
                    } else {
                        TakeKey(mark->textKey, old->textKey, textRes);
                        TakeKey(mark->iconKey, old->iconKey, iconRes);
                        mark->fontSize = old->fontSize;
                        mark->styleId = old->styleId;
                        mark->level = levelF;
                        // A new icon style is looked up only when the old icon reference could not
                        // be taken.
                        decideIcon = iconRes == nullptr;
                    }
                }
            } else {
                tagMapDisStyle* font = Style(static_cast<unsigned long>(styleId), level, MAPDISSTYLE_TEXT, mapStyle);
                // textRes is non-null only when font is, so the cast for fontSize below reads a
                // real style.
                if (font != nullptr) textRes = AddTexture(key, font, &mark->text);
                if (textRes == nullptr) {
                    CVMem::Deallocate(clipped);
                    FreeArc(mark);
                    continue;
                }
                mark->fontSize = static_cast<tagMapDisTextStyle*>(font)->fontSize;
                mark->styleId = styleId;
                mark->level = levelF;
                TakeKey(mark->textKey, key, textRes);
            }
            // Any copied string or array that differs in size means the copy ran out of memory;
            // the references were taken under the old mark's names.
            if (copied && (mark->textKey.Compare(old->textKey) != 0 || mark->iconKey.Compare(old->iconKey) != 0 ||
                           mark->text.Compare(old->text) != 0 || mark->glyphPos.GetSize() != old->glyphPos.GetSize() ||
                           mark->glyphAngle.GetSize() != old->glyphAngle.GetSize())) {
                // The copy ran out of memory: give back what was taken by
                // the previous mark's names.
                if (textRes != nullptr) ReleaseTexture(old->textKey);
                if (iconRes != nullptr) ReleaseTexture(old->iconKey);
                CVMem::Deallocate(clipped);
                FreeArc(mark);
                continue;
            }
            if (textRes == nullptr) {  // a road name is never placed without its text
                if (iconRes != nullptr) ReleaseTexture(mark->iconKey);
                CVMem::Deallocate(clipped);
                FreeArc(mark);
                continue;
            }
            // A carried mark skips placement; others take their icon first, then use icon
            // placement if an icon exists, else text along the line.
            if (!stored) {
                if (decideIcon) {
                    tagMapDisStyle* icon =
                        Style(static_cast<unsigned long>(styleId), level, MAPDISSTYLE_ICON, mapStyle);
                    if (icon != nullptr) {
                        CVString iconName = static_cast<tagMapDisIconStyle*>(icon)->fileName;
                        iconRes = AddTexture(iconName, icon, nullptr);
                        TakeKey(mark->iconKey, iconName, iconRes);
                    }
                }
                stored = iconRes != nullptr ? CalculateArcPOIMask(mark, iconRes, clipped, n, status) != 0
                                            : CalculateArcMask(mark, textRes, clipped, n, status) != 0;
            }
            CVMem::Deallocate(clipped);
            // Only newly placed marks start at alpha 0; copied ones keep their fade state.
            if (stored && !copied) mark->alpha = 0;
            if (!stored || !Store(m_mapArc, key, mark)) {
                if (textRes != nullptr) ReleaseTexture(mark->textKey);
                if (iconRes != nullptr) ReleaseTexture(mark->iconKey);
                FreeArc(mark);
            }
        }
    }
}

}  // namespace _tamsu_framework
