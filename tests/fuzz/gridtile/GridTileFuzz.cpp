// Any bytes as a tile record (the first byte picks record version 1000 or
// 2000, the tile level 17 or 18, the draw style and whether vertex buffers
// are in use): a record the reader accepts is built by the grid layer's
// buffer into tile managers whose draw objects all keep their arrays and
// keys in step, and the layer frees everything again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "view/GridLayer.h"

using namespace _tamsu_framework;

namespace {

// Every style id has a record of every kind; the id picks the line flags.
class EveryStyle : public IVStyleInterface {
public:
    EveryStyle() {
        for (int i = 0; i < 4; ++i) {
            lines[i].kind = MAPDISSTYLE_LINE;
            lines[i].width = static_cast<uint8_t>(i == 0 ? 1 : 3 + i);
            lines[i].borderWidth = static_cast<uint8_t>(8 + i);
            lines[i].flags = static_cast<uint8_t>(i == 1 ? 0x01 : 0x10);
            lines[i].caps[0] = static_cast<uint8_t>(i & 1);
        }
        surface.kind = MAPDISSTYLE_SURFACE;
        surface.borderWidth = 2;
        building.kind = MAPDISSTYLE_BUILDING;
        building.outlineHeight = 5;
        building.heightScale = 1.5f;
    }
    tagMapDisStyle* GetResParam(unsigned long id, unsigned long, EMAPDISSTYLE kind, EMAPSTYLE) override {
        switch (kind) {
            case MAPDISSTYLE_LINE:
                return &lines[id % 4];
            case MAPDISSTYLE_SURFACE:
                return &surface;
            case MAPDISSTYLE_BUILDING:
                return &building;
            default:
                return nullptr;
        }
    }
    tagMapDisLineStyle lines[4];
    tagMapDisSurfaceStyle surface;
    tagMapDisBuildingStyle building;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static EveryStyle style;
    const unsigned long version = (data[0] & 1) ? 2000 : 1000;
    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (entity == nullptr) return 0;
    CBVDBID id;
    id.m_describe = 1;
    id.m_dataLevel = (data[0] & 2) ? 18 : 17;
    id.m_reqLevel = id.m_dataLevel;
    id.m_level = id.m_dataLevel;
    id.m_bound = _tamsu_vi::CVRect(0, 1024, 1024, 0);
    entity->SetID(id);
    if (entity->Read(reinterpret_cast<const char*>(data + 1), static_cast<unsigned long>(size - 1), version) == 0) {
        _tamsu_vi::VDelete(entity);
        return 0;
    }
    CBVDBEntiySet set;
    if (set.Add(entity) == 0) {
        _tamsu_vi::VDelete(entity);
        return 0;
    }
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = (data[0] & 4) ? 1 : 0;
    CGridLayer layer;
    layer.m_pStyle = &style;
    CGridData& building = layer.m_data[2];
    building.AddData(&set, (data[0] & 8) ? MAPSTYLE_INDOOR : MAPSTYLE_MAP, 0);
    for (int t = 0; t < building.m_arrMan.GetSize(); ++t) {
        GridDrawLayerMan* man = building.m_arrMan[t];
        if (man->m_iRef != 1) abort();
        for (int o = 0; o < man->GetSize(); ++o)
            if (!(*man)[o]->IsConsistent()) abort();
    }
    layer.ClearLayer();
    return 0;
}
