// Label sets for the POI layer's tests: one entity of level 18 with a layer
// of point labels and a layer of road-name objects, placed around a centre
// in map units, as the data engine hands them to the layer.
#ifndef VI_TESTS_MAPAPP_VIEW_LABELFIXTURES_H
#define VI_TESTS_MAPAPP_VIEW_LABELFIXTURES_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GridTestSupport.h"
#include "data/BVDBGeoBArcLable.h"
#include "data/BVDBGeoObj.h"
#include "data/VMapDataengineInterface.h"
#include "view/BaseLayer.h"
#include "view/PoiMarkLayer.h"
#include "vos/VMem.h"

namespace vitest {
namespace labels {

using namespace _tamsu_framework;

inline void SetName(uint16_t* dst, const std::string& name) {
    for (size_t i = 0; i < name.size() && i + 1 < static_cast<size_t>(kBVDBNameUnits); ++i) dst[i] = name[i];
}

struct Poi {
    int dx, dy;  // from the centre, map units
    std::string name;
    int style;
    int position;
    uint32_t uidHigh = 0;
    uint32_t uidLow = 1;  // both 0: not clickable
};
struct Road {
    std::vector<std::pair<int, int>> points;  // from the centre
    std::string name;
    int style;
};

// An entity set of one entity with a point-label layer and a road-label
// layer.
inline std::unique_ptr<CBVDBEntiySet> Labels(const std::vector<Poi>& pois, const std::vector<Road>& roads, int32_t cx,
                                             int32_t cy) {
    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    CBVDBGeoLayer points;
    points.SetType(BVDB_GEOOBJ_POINTLABLE);
    for (const Poi& p : pois) {
        CBVDBGeoMPointLable label;
        label.SetObjType(BVDB_GEOOBJ_POINTLABLE);
        label.m_x = cx + p.dx;
        label.m_y = cy + p.dy;
        label.m_nStyle = static_cast<uint32_t>(p.style);
        label.m_nUidHigh = p.uidHigh;
        label.m_nUidLow = p.uidLow;
        label.m_cDirection = static_cast<uint8_t>(p.position);
        SetName(label.m_szText, p.name);
        points.Add(BVDB_GEOOBJ_POINTLABLE, static_cast<unsigned long>(p.style), &label);
    }
    if (!pois.empty()) entity->Add(points);
    CBVDBGeoLayer lines;
    lines.SetType(BVDB_GEOOBJ_MARCLABLE);
    for (const Road& r : roads) {
        CBVDBGeoMArcLable label;
        label.SetObjType(BVDB_GEOOBJ_MARCLABLE);
        SetName(label.m_szName, r.name);
        label.m_nCount = static_cast<uint16_t>(r.points.size());
        label.m_lLength = static_cast<int32_t>(12 * r.points.size());  // bytes
        label.m_pData = static_cast<int32_t*>(
            _tamsu_vi::CVMem::Allocate(static_cast<unsigned long>(12 * r.points.size()), __FILE__, __LINE__));
        for (size_t i = 0; i < r.points.size(); ++i) {
            label.m_pData[3 * i] = cx + r.points[i].first;
            label.m_pData[3 * i + 1] = cy + r.points[i].second;
            label.m_pData[3 * i + 2] = 0;
        }
        lines.Add(BVDB_GEOOBJ_MARCLABLE, static_cast<unsigned long>(r.style), &label);
    }
    if (!roads.empty()) entity->Add(lines);
    entity->SetID(grid::TileId(18, 0, 0));  // a set takes entities with a bound only
    auto set = std::make_unique<CBVDBEntiySet>();
    if (set->Add(entity) == 0) _tamsu_vi::VDelete(entity);
    return set;
}

// The POI layer made through its factory over style and engine, holding the
// caller's one reference; null when it cannot be made.
inline CPoiMarkLayer* MakePoiLayer(IVStyleInterface* style, IVMapDataengineInterface* engine) {
    void* out = nullptr;
    if (IVBasemappoiFactory::CreateInstance(CVString(VI_BASEPOILAYER_IID), &out) != V_S_OK) return nullptr;
    CPoiMarkLayer* layer = static_cast<CPoiMarkLayer*>(out);
    layer->m_pStyle = style;
    layer->m_pDataEngine = engine;
    return layer;
}

// A w x h screen at level 18 centred on (cx, cy).
inline CMapStatus Level18Status(int w, int h, int32_t cx, int32_t cy) {
    CMapStatus status;
    status.level = 18;
    status.centerptx = cx;
    status.centerpty = cy;
    status.winRound = _tamsu_vi::CVRect(0, 0, w, h);
    return status;
}

// A layer that only owns the texture group and the style engine.
class GroupLayer : public CBaseLayer {
public:
    int Draw(CMapStatus&, DRAW_TYPE) override { return 0; }
    int Req(CMapStatus&) override { return 0; }
    void SetFocus(unsigned long, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned long) override { return 0; }
    void ClearLayer() override {}
    // Users of the texture of name (0 when there is none).
    int Users(const char* name) {
        void* value = nullptr;
        if (m_imageGroup.Lookup(CVString(name), value) == 0 || value == nullptr) return 0;
        return static_cast<tagImageTextrueRes*>(value)->refCount;
    }
};

// Answers GetLable with the set it holds (null when none) and records the
// questions as "type/level/kind/null|bundle".
class LabelEngine : public IVMapDataengineInterface {
public:
    CBVDBEntiySet* GetLable(EBVDEQueryType type, unsigned short level, tagQuadrangle*, EBVDELabelType kind,
                            CVBundle* extra) override {
        asked.push_back(std::to_string(type) + "/" + std::to_string(level) + "/" + std::to_string(kind) + "/" +
                        (extra == nullptr ? "null" : "bundle"));
        return set.get();
    }
    std::unique_ptr<CBVDBEntiySet> set;
    std::vector<std::string> asked;
};

}  // namespace labels
}  // namespace vitest

#endif  // VI_TESTS_MAPAPP_VIEW_LABELFIXTURES_H
