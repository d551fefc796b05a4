// Fixtures of the base-map tile tests: a style engine answering records from
// a table, a data engine answering tile sets per id, tile ids of a level and
// entity sets read by the real tile reader from TileWriter records.
#ifndef VI_TESTS_MAPAPP_VIEW_GRIDTESTSUPPORT_H
#define VI_TESTS_MAPAPP_VIEW_GRIDTESTSUPPORT_H

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "MapDataWriter.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoDescription.h"
#include "data/BVDBID.h"
#include "data/VMapDataengineInterface.h"
#include "view/VStyleInterface.h"
#include "vos/VMem.h"

namespace vitest {
namespace grid {

using namespace _tamsu_framework;

// Records by (style id, kind); level and draw style are recorded only.
class TableStyle : public IVStyleInterface {
public:
    // Frees the pixels loaded into the table's own records (temporary icons
    // of callers are theirs to free).
    ~TableStyle() {
        for (uint8_t* p : owned_) _tamsu_vi::CVMem::Deallocate(p);
    }
    void Put(unsigned long id, tagMapDisStyle* record) { records_[{id, record->kind}] = record; }
    tagMapDisStyle* GetResParam(unsigned long id, unsigned long level, EMAPDISSTYLE kind, EMAPSTYLE style) override {
        asked.push_back({id, level, static_cast<int>(kind), static_cast<int>(style)});
        auto it = records_.find({id, static_cast<int>(kind)});
        return it == records_.end() ? nullptr : it->second;
    }
    tagBackGroundClr GetBackGroundDefaultClr(EMAPSTYLE /*style*/) override { return background; }
    // Icons of a known name load as a w x h RGBA image of one colour.
    struct Icon {
        uint32_t w = 0;
        uint32_t h = 0;
        uint32_t rgba = 0xFFFFFFFFu;
    };
    int LoadIconImage(tagMapDisIconStyle* icon) override {
        std::string name;
        for (int i = 0; i < icon->fileName.GetLength(); ++i) name += static_cast<char>(icon->fileName.GetAt(i));
        auto it = icons.find(name);
        if (it == icons.end()) return 0;
        icon->width = icon->textureWidth = it->second.w;
        icon->height = icon->textureHeight = it->second.h;
        icon->bitsPerPixel = 32;
        if (icon->pixels == nullptr) {
            const size_t n = static_cast<size_t>(it->second.w) * it->second.h;
            icon->pixels = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(n * 4, __FILE__, __LINE__));
            for (size_t i = 0; i < n; ++i) {
                for (int b = 0; b < 4; ++b) icon->pixels[i * 4 + b] = static_cast<uint8_t>(it->second.rgba >> (8 * b));
            }
            for (auto& r : records_) {
                if (r.second == icon) owned_.push_back(icon->pixels);
            }
        }
        return 1;
    }

    std::map<std::string, Icon> icons;
    tagBackGroundClr background;
    std::vector<std::tuple<unsigned long, unsigned long, int, int>> asked;

private:
    std::map<std::pair<unsigned long, int>, tagMapDisStyle*> records_;
    std::vector<uint8_t*> owned_;
};

// A vector tile id of the level with a rectangle of 1024 units of that level.
inline CBVDBID TileId(int level, int col, int row, int kind = 1) {
    CBVDBID id;
    id.m_describe = kind;
    id.m_dataLevel = static_cast<uint8_t>(level);
    id.m_reqLevel = static_cast<uint8_t>(level);
    id.m_level = static_cast<uint8_t>(level);
    id.m_col = col;
    id.m_row = row;
    const int32_t size = 1024 << (18 - level);
    id.m_bound.left = col * size;
    id.m_bound.right = (col + 1) * size;
    id.m_bound.bottom = row * size;
    id.m_bound.top = (row + 1) * size;
    return id;
}

// An entity set of one tile read by the real reader; null when the record
// does not read.
inline std::unique_ptr<CBVDBEntiySet> TileSet(const CBVDBID& id, const mapdata::Bytes& record, bool empty = false) {
    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    entity->SetID(id);
    if (!record.empty() &&
        entity->Read(reinterpret_cast<const char*>(record.data()), record.size(), 1000) != record.size()) {
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    entity->m_bEmpty = empty ? 1 : 0;
    auto set = std::make_unique<CBVDBEntiySet>();
    set->SetLevel(id.m_level);
    if (set->Add(entity) == 0) {
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    return set;
}

// A data engine answering the wanted ids, the fallback ids and a set per id.
class TileEngine : public IVMapDataengineInterface {
public:
    std::vector<CBVDBID> wanted;
    std::vector<CBVDBID> fallbacks;
    std::map<std::string, std::unique_ptr<CBVDBEntiySet>> backs;
    // Calls: "IDSet:req", "IDTab", "Backs:col_row_level".
    std::vector<std::string> calls;

    static std::string Key(const CBVDBID& id) {
        return std::to_string(id.m_col) + "_" + std::to_string(id.m_row) + "_" + std::to_string(id.m_dataLevel);
    }
    void Put(const CBVDBID& id, std::unique_ptr<CBVDBEntiySet> set) { backs[Key(id)] = std::move(set); }

    int GetIDSet(EBVDEQueryType, unsigned short, tagQuadrangle*, CVArray<CBVDBID>& ids, int request,
                 CVBundle*) override {
        calls.push_back("IDSet:" + std::to_string(request));
        ids.RemoveAll();
        for (const CBVDBID& id : wanted) ids.Add(id);
        return wanted.empty() ? 0 : 1;
    }
    int GetIDTab(EBVDEQueryType, unsigned short, tagQuadrangle*, CVArray<CBVDBID>&, CVArray<CBVDBID>& out,
                 CVBundle*) override {
        calls.push_back("IDTab");
        out.RemoveAll();
        for (const CBVDBID& id : fallbacks) out.Add(id);
        return fallbacks.empty() ? 0 : 1;
    }
    CBVDBEntiySet* GetBacks(EBVDEQueryType, CBVDBID* ids, int, CVBundle*) override {
        calls.push_back("Backs:" + Key(ids[0]));
        auto it = backs.find(Key(ids[0]));
        return it == backs.end() ? nullptr : it->second.get();
    }
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
};

// A street vector of a panorama tile: one arc from the tile's origin to
// (dx, dy), drawn in line style lineStyle with the arrow images arrowStyle
// and pressedStyle (0: none), and the data's own bearing (-1: none).
struct StreetRoad {
    int16_t dx;
    int16_t dy;
    int32_t lineStyle;
    int32_t arrowStyle;
    int32_t pressedStyle;
    float dataBearing;
};

// The street-vector layer of roads, into geo; the objects live in vectors
// (geo does not own them). False when a record does not read or attach.
inline bool StreetVectors(const std::vector<StreetRoad>& roads, CBVDBGeoLayer& geo,
                          std::vector<std::unique_ptr<CBVDBStreetVector>>& vectors) {
    geo.SetType(BVDB_GEOOBJ_STREETVECTOR);
    for (const StreetRoad& r : roads) {
        auto v = std::make_unique<CBVDBStreetVector>();
        v->SetObjType(BVDB_GEOOBJ_STREETVECTOR);
        const char record[9] = {'\xFF',
                                0,
                                0,
                                0,
                                0,
                                static_cast<char>(r.dx & 0xFF),
                                static_cast<char>((r.dx >> 8) & 0xFF),
                                static_cast<char>(r.dy & 0xFF),
                                static_cast<char>((r.dy >> 8) & 0xFF)};
        if (v->m_arc.Read(record, sizeof record, 0) != sizeof record) return false;
        v->m_arc.m_nStyle = r.lineStyle;
        v->m_nValues[0] = r.arrowStyle;
        v->m_nValues[1] = r.pressedStyle;
        v->m_fValue = r.dataBearing;
        if (geo.Attach(BVDB_GEOOBJ_STREETVECTOR, 0, v.get()) != 1) return false;
        vectors.push_back(std::move(v));
    }
    return true;
}

}  // namespace grid
}  // namespace vitest

#endif  // VI_TESTS_MAPAPP_VIEW_GRIDTESTSUPPORT_H
