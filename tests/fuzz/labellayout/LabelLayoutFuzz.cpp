// Label sets decoded from the input: byte 0 the level (3 to 21), byte 1 the
// tilt (0 to 60 degrees), byte 2 the font size (1 to 40), byte 3 the label
// type, then records: a point label (offset, text position, name length,
// style) or a road (1 to 8 points, repeated, collinear and reversed ones
// as the bytes give them, and a name). Each set is laid out twice, the
// second time carrying over from the first.
#include <cstddef>
#include <cstdint>

#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoObj.h"
#include "data/VMapDataengineInterface.h"
#include "view/POIData.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;

namespace {

// Every layout runs in a 64 by 48 pixel window.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Every label coordinate is an offset from this point, 16777216 on both axes, which is also the
// status centre.
constexpr int32_t kCentre = 1 << 24;

// Every drawing and request hook returns 0 or does nothing. The layer serves as the owner given to
// CPOIData and carries the style interface.
class Layer : public CBaseLayer {
public:
    int Draw(CMapStatus&, DRAW_TYPE) override { return 0; }
    int Req(CMapStatus&) override { return 0; }
    void SetFocus(unsigned long, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned long) override { return 0; }
    void ClearLayer() override {}
};

// Style 1 has an icon and a text, style 2 a text only; icons load as 12 x 8.
class Styles : public IVStyleInterface {
public:
    // Only the icon gets a file name. The text style keeps its font size unset until the input
    // sets it.
    Styles() {
        icon.kind = MAPDISSTYLE_ICON;
        icon.fileName = CVString("i");
        text.kind = MAPDISSTYLE_TEXT;
    }
    // The text style is returned for every id, but the icon only for id 1. A label of style 2
    // therefore has text alone.
    tagMapDisStyle* GetResParam(unsigned long id, unsigned long, EMAPDISSTYLE kind, EMAPSTYLE) override {
        if (kind == MAPDISSTYLE_TEXT) return &text;
        if (kind == MAPDISSTYLE_ICON && id == 1) return &icon;
        return nullptr;
    }
    // Every icon reports 12 by 8 for both image and texture, and loading always succeeds.
    int LoadIconImage(tagMapDisIconStyle* i) override {
        i->width = i->textureWidth = 12;
        i->height = i->textureHeight = 8;
        return 1;
    }
    tagMapDisIconStyle icon;
    tagMapDisTextStyle text;
};

// Once the bytes run out, Next returns 0 instead of failing. A record cut short is finished with
// zeros.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Reader in{data, size};
    // byte % 19 gives 0 to 18, so the level runs from 3 to 21.
    const int level = 3 + in.Next() % 19;
    const float tilt = static_cast<float>(in.Next() % 61);
    Styles styles;
    styles.text.fontSize = static_cast<uint8_t>(1 + in.Next() % 40);
    static const int kTypes[3] = {0, 1, 16};
    const int type = kTypes[in.Next() % 3];
    // Each level down doubles this. Level 21 gives 1/8, and level 3 gives 2^18 / 8 = 32768.
    const double zu = static_cast<double>(1 << (21 - level)) / 8;  // map units per pixel

    _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
    CVPoint offset(0, 0);
    // The scale of 1/zu pixels per unit makes one signed input byte one pixel. The tilt is negated
    // as in status.overlooking below.
    _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, -tilt, 0, static_cast<float>(1 / zu), 0);

    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (entity == nullptr) return 0;
    CBVDBGeoLayer points;
    points.SetType(BVDB_GEOOBJ_POINTLABLE);
    CBVDBGeoLayer roads;
    roads.SetType(BVDB_GEOOBJ_MARCLABLE);
    // At most 24 records are read. A record whose allocation fails still counts toward that limit.
    for (int records = 0; in.n > 0 && records < 24; ++records) {
        const uint8_t tag = in.Next();
        const uint16_t nameUnits[4] = {'A', 0x4E2D, ' ', 'b'};
        if ((tag & 1) == 0) {
            CBVDBGeoMPointLable label;
            label.SetObjType(BVDB_GEOOBJ_POINTLABLE);
            // A signed byte times zu moves the point up to 128 pixels from the centre, so many
            // points land outside the 64 by 48 window.
            label.m_x = kCentre + static_cast<int32_t>(static_cast<int8_t>(in.Next()) * zu);
            label.m_y = kCentre + static_cast<int32_t>(static_cast<int8_t>(in.Next()) * zu);
            label.m_cDirection = in.Next();
            label.m_nUidLow = tag;
            // Example: tag 0x12 is even, so it makes a point. Its name length is 9 % 5 = 4, and
            // bit 4 gives style 2.
            const int len = (tag >> 1) % 5;
            for (int i = 0; i < len; ++i) label.m_szText[i] = nameUnits[(tag + i) % 4];
            points.Add(BVDB_GEOOBJ_POINTLABLE, 1 + ((tag >> 4) & 1), &label);
        } else {
            CBVDBGeoMArcLable label;
            label.SetObjType(BVDB_GEOOBJ_MARCLABLE);
            // Example: tag 0x35 is odd, so it makes a road. It has 1 + 26 % 8 = 3 points and a
            // name of 1 + 3 % 6 = 4 units, with style 1 from bit 7.
            const int count = 1 + (tag >> 1) % 8;
            const int len = 1 + (tag >> 4) % 6;
            for (int i = 0; i < len; ++i) label.m_szName[i] = nameUnits[(tag + i) % 4];
            // Each point takes 12 bytes: x, y and a third int32 that is always 0.
            label.m_pData = static_cast<int32_t*>(
                _tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(12 * count), __FILE__, __LINE__));
            if (label.m_pData == nullptr) continue;
            for (int i = 0; i < count; ++i) {
                label.m_pData[3 * i] = kCentre + static_cast<int32_t>(static_cast<int8_t>(in.Next()) * zu);
                label.m_pData[3 * i + 1] = kCentre + static_cast<int32_t>(static_cast<int8_t>(in.Next()) * zu);
                label.m_pData[3 * i + 2] = 0;
            }
            label.m_nCount = static_cast<uint16_t>(count);
            // m_lLength is the size of m_pData in bytes, matching the 12-byte points.
            label.m_lLength = 12 * count;
            roads.Add(BVDB_GEOOBJ_MARCLABLE, 1 + (tag >> 7), &label);
        }
    }
    entity->Add(points);
    entity->Add(roads);
    CBVDBID id;
    // The ID's bound is set with top above bottom.
    id.m_bound.left = 0;
    id.m_bound.top = 1;
    id.m_bound.right = 1;
    id.m_bound.bottom = 0;
    entity->SetID(id);
    CBVDBEntiySet set;
    // The entity is deleted here only when the set refuses it.
    if (set.Add(entity) == 0) {
        _tamsu_vi::VDelete(entity);
        return 0;
    }

    Layer layer;
    layer.m_pStyle = &styles;
    CMapStatus status;
    status.level = static_cast<float>(level);
    status.overlooking = -tilt;
    status.centerptx = kCentre;
    status.centerpty = kCentre;
    status.winRound = CVRect(0, 0, kWidth, kHeight);
    {
        CPOIData first(&layer);
        CPOIData second(&layer);
        first.m_nLevel = level;
        first.SetData(nullptr, &set, status, MAPSTYLE_MAP, type);
        // The centre moves by 3 pixels' worth of map units, so the second layout carries over from
        // a slightly shifted view.
        status.centerptx += 3 * zu;
        second.m_nLevel = level;
        second.SetData(&first, &set, status, MAPSTYLE_MAP, type);
    }
    return 0;
}
