// The draw data of the base POI layer: point labels (an icon with its name
// beside it) and road names (written along the road character by character,
// or on a shield icon), laid out on the map load thread so that no two
// overlap. Every placement is tested against, then marked in, a byte mask as
// large as the screen. Labels of the previously shown layout are placed first
// in their old place, so the layout stays calm while the map moves.
//
// Threads: SetData and everything it calls run on the map load thread only;
// the mask is that thread's alone. Texture references go through the owning
// layer's group mutex. The GL thread only reads a shown buffer (and advances
// the marks' alpha).
#ifndef VI_FRAMEWORK_VIEW_POIDATA_H
#define VI_FRAMEWORK_VIEW_POIDATA_H

#include <cstdint>

#include "com/util/spatial/ComplexPt.h"
#include "data/BVDBEntiy.h"
#include "data/MapStatus.h"
#include "view/BaseLayer.h"
#include "vos/VGeometry.h"
#include "vos/VMaps.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

using _tamsu_vi::_VDPoint3;
using _tamsu_vi::_VPoint;
using _tamsu_vi::_VPointF2;
using _tamsu_vi::_VPointF3;

// Where a point label's text stands relative to its icon.
enum EPOIPOS {
    POIPOS_BOTTOM = 0,  // below the icon, centred
    POIPOS_RIGHT = 1,   // right of the icon, vertically centred
    POIPOS_TOP = 2,     // above the icon, centred
    POIPOS_LEFT = 3,    // left of the icon, vertically centred
    POIPOS_ON = 4,      // on the icon: only the icon's box counts
    POIPOS_AUTO = 5,    // the layout chooses 0, 2, 1 or 3
    POIPOS_NONE = 255,  // the data gives no position
};

// One placed point label.
struct sPOIMark {
    CVString iconKey;  // icon texture in the layer's group; empty without icon
    CVString textKey;  // text texture; empty without text
    CVString text;
    int32_t styleId = 0;
    int32_t level = 0;  // rounded level at layout
    uint32_t uidHigh = 0;
    uint32_t uidLow = 0;  // both 0: not clickable
    int32_t x = 0;        // map units
    int32_t y = 0;
    int32_t position = POIPOS_NONE;  // EPOIPOS
    float alpha = 0;                 // fade-in, advanced by the drawing
    uint32_t fadeStart = 0;          // ms tick the fade began (timed fades)
};

// One placed road name.
struct sArcMark {
    CVString iconKey;  // non-empty for a shield
    CVString textKey;
    CVString text;
    int32_t styleId = 0;
    int32_t fontSize = 0;  // pixels
    float level = 0;       // exact map level at layout
    int32_t x = 0;         // anchor: the shield, or a curved name's start (map units)
    int32_t y = 0;
    int32_t z = 0;
    float alpha = 0;
    uint32_t fadeStart = 0;       // ms tick the fade began (timed fades)
    CVArray<_VPointF3> glyphPos;  // per character, offset from the anchor (map units)
    CVArray<float> glyphAngle;    // per character, degrees, 0 east, counter-clockwise
};

// The label mask: one byte per screen pixel, 1 taken.
struct sLabelMask {
    uint8_t* pBits = nullptr;  // CVMem block of width x height bytes
    int32_t width = 0;
    int32_t height = 0;
};

class CPOIData : public CBaseLayerData {
public:
    explicit CPOIData(CBaseLayer* layer = nullptr);
    // Releases the marks and frees the mask's bytes (its size is kept, so
    // the next SetData allocates anew).
    ~CPOIData() override;

    // Lays out the labels of labels for status, carrying marks over from
    // previous (the shown buffer, may be null). The caller has emptied this
    // buffer and set m_nLevel. labelType 0 lays out both kinds; 1 point
    // labels only (keeping previous road names at the same rounded level);
    // 16 road names only (keeping previous point labels, mask not cleared).
    // The tilt band at the top of the screen is left free; status itself is
    // not changed. A null set, or a mask that cannot be allocated, lays out
    // nothing.
    void SetData(CPOIData* previous, CBVDBEntiySet* labels, CMapStatus& status, EMAPSTYLE mapStyle, int labelType);
    // Gives back every texture reference and frees every mark; level 0.
    void Release() override;

    // Copy every mark of one kind from previous under the same keys, each
    // with one more reference to its textures. The mask is not touched.
    void CopyPOIData(CPOIData* previous);
    void CopyArcData(CPOIData* previous);

    // The labels of one entity. status carries the screen rectangle to use.
    // Twins of this layout (the indoor labels) place point labels by rules
    // of their own.
    virtual void CalculatePOI(CPOIData* previous, CBVDBEntiy* entity, CMapStatus& status, EMAPSTYLE mapStyle);
    void CalculateArc(CPOIData* previous, CBVDBEntiy* entity, CMapStatus& status, EMAPSTYLE mapStyle);

    // Placement tests: 1 when the label fits (its cells are then marked), 0
    // otherwise. POIMask stores the chosen text position into position.
    int POIMask(const _VPoint& p, int& position, tagImageTextrueRes* icon, tagImageTextrueRes* text,
                CMapStatus& status);
    int POIMask(const _VPointF2& p, int& position, tagImageTextrueRes* icon, tagImageTextrueRes* text,
                CMapStatus& status);
    // count 2: one box by two corners; 4: two boxes.
    int Mask(const _VPoint* points, int count, CMapStatus& status);
    int Mask(const _VPointF2* points, int count, CMapStatus& status);
    int ArcMask(sArcMark* mark, CMapStatus& status);
    int CalculateArcPOIMask(sArcMark* mark, tagImageTextrueRes* icon, _VPoint* points, int count, CMapStatus& status);
    int CalculateArcMask(sArcMark* mark, tagImageTextrueRes* text, _VPoint* points, int count, CMapStatus& status);
    int CalculateMask(sArcMark* mark, double length, _VPoint* points, int count, CMapStatus& status);
    // Glyph layout along path (map units): character i centred (i + 1) x
    // advance from the start; 0 when a turn exceeds 15 degrees or the path
    // ends first.
    int ArcCoorTextrue(sArcMark* mark, const _VDPoint3* path, int count, int nc, double advance);

    // The step by which a road label's start moves along the road: font
    // size x map units per pixel, at least one unit so a failing start is
    // never retried in place.
    static double LabelStep(int fontSize, const CMapStatus& status);

    int32_t m_nLevel;
    CVMapStringToPtr m_mapArc;  // key to sArcMark*
    CVMapStringToPtr m_mapPOI;  // key to sPOIMark*

    static sLabelMask m_LoaderMask;

protected:
    // The mask this layout places into: the class-wide one of its kind, so
    // twins of the layout never share mask bytes.
    virtual sLabelMask& LoaderMask() { return m_LoaderMask; }

    // One more reference to the texture name when it has users; null else.
    tagImageTextrueRes* AddRef(CVString& name);
    // A reference to the texture of name made from style: an existing one
    // counted once more, else a new record.
    tagImageTextrueRes* AddTexture(CVString& name, tagMapDisStyle* style, CVString* text);
    void ReleaseTexture(CVString& name);
    // key := name for the reference record holds; when the copy fails the
    // reference is given back and record becomes null. True when kept.
    bool TakeKey(CVString& key, CVString& name, tagImageTextrueRes*& record);
    // Stores mark under key; false when the map could not take it.
    static bool Store(CVMapStringToPtr& map, const CVString& key, void* mark);
    // Copies of every mark of from into to, each with its texture references.
    template <class Mark>
    void CopyMarks(CVMapStringToPtr& from, CVMapStringToPtr& to);
    tagMapDisStyle* Style(unsigned long id, int level, int kind, EMAPSTYLE mapStyle);
    // The shared part of both POIMask forms.
    int BoxMask(float px, float py, int& position, tagImageTextrueRes* icon, tagImageTextrueRes* text,
                CMapStatus& status, bool truncate);
    // Marks the box [l, r) x [t, b) when free, grown by margin.
    int TestAndMark(_tamsu_vi::CVRect r, CMapStatus& status, int margin);
    bool CarryPOI(sPOIMark* mark, sPOIMark* old, const CVString& key, _VPointF2 p, bool rounded, int level,
                  EMAPSTYLE mapStyle, CMapStatus& status);
    // Lays mark (its style id, level and text set) out afresh at the screen
    // point (px, py), starting from text position position: takes its icon
    // and text textures, places it into the mask (truncate as BoxMask) and
    // stores it under key; a mark that does not fit or cannot be stored is
    // freed with its references.
    void PlaceFresh(sPOIMark* mark, const CVString& key, float px, float py, bool truncate, int position, int level,
                    EMAPSTYLE mapStyle, CMapStatus& status);
    void FreePOI(sPOIMark* mark);
    void FreeArc(sArcMark* mark);
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_POIDATA_H
