// The indoor layers against plain code doing the same work: 2,000 building
// records added to the building label data (a linear search of the listed
// positions per record) against collecting the same positions in an
// std::unordered_set; the indoor floor label layout of 400 icon labels
// against the base label layout of the same labels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "MapDataWriter.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoDescription.h"
#include "data/VMapDataengineInterface.h"
#include "view/IndoorMapPOILayer.h"
#include "view/IndoorMapPoiMarkLayer.h"
#include "view/PoiMarkLayer.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

namespace {

// Times the indoor building and label code against plain counterparts, all on data written with
// the map-data writer and read back through ReadUnit. Both data sets use style id kStyle, which
// BenchStyle answers with one icon style. The building pair collects the same 2,000 positions,
// once through CIndoorMapPOIData and once into a hash set. The label pair runs one template with
// the indoor and the base data types over the same layer, labels and screen state.
constexpr int32_t kCx = 1200000;
constexpr int32_t kCy = 3400000;
constexpr uint32_t kStyle = 9;

// One icon style for every label and building; icons load as 8 x 8 pixels.
class BenchStyle : public IVStyleInterface {
public:
    BenchStyle() {
        icon_.kind = MAPDISSTYLE_ICON;
        icon_.fileName = CVString("icon");
    }
    tagMapDisStyle* GetResParam(unsigned long id, unsigned long, EMAPDISSTYLE kind, EMAPSTYLE) override {
        return id == kStyle && kind == MAPDISSTYLE_ICON ? &icon_ : nullptr;
    }
    // Every icon becomes 8 x 8 pixels at 32 bits. The pixels are allocated only on the first load
    // and freed by the destructor.
    int LoadIconImage(tagMapDisIconStyle* icon) override {
        icon->width = icon->height = icon->textureWidth = icon->textureHeight = 8;
        icon->bitsPerPixel = 32;
        if (icon->pixels == nullptr)
            icon->pixels = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(8 * 8 * 4, __FILE__, __LINE__));
        return 1;
    }
    ~BenchStyle() { _tamsu_vi::CVMem::Deallocate(icon_.pixels); }

private:
    tagMapDisIconStyle icon_;
};

// Reads one record into an entity whose bound reaches 4,096 units either side of the centre at
// level 18. It returns null when the read consumes less than the whole record, and deletes the
// entity if Add returns 0.
std::unique_ptr<CBVDBEntiySet> ReadUnit(const md::Bytes& record) {
    CBVDBID id;
    id.m_describe = EBVDE_QUERY_IDM;
    id.m_level = id.m_dataLevel = id.m_reqLevel = 18;
    id.m_bound.left = kCx - 4096;
    id.m_bound.bottom = kCy - 4096;
    id.m_bound.right = kCx + 4096;
    id.m_bound.top = kCy + 4096;
    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    entity->SetID(id);
    if (entity->Read(reinterpret_cast<const char*>(record.data()), record.size(), 1000) != record.size()) {
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    auto set = std::make_unique<CBVDBEntiySet>();
    set->SetLevel(18);
    if (set->Add(entity) == 0) _tamsu_vi::VDelete(entity);
    set->MixBound(id.m_bound);
    return set;
}

// 2,000 buildings at distinct positions, one description set.
std::unique_ptr<CBVDBEntiySet> Buildings() {
    md::TileWriter w;
    const int layer = w.AddLayer(md::kDescription);
    const int set = w.AddSet(layer, kStyle);
    const md::Bytes name = {'B', 0};
    for (int i = 0; i < 2000; ++i) {
        // 50 buildings per row, 40 units apart, so the 2,000 buildings span 1,960 by 1,560 units
        // from the centre, inside the unit's bound; each has a 20-unit box.
        const int32_t x = kCx + (i % 50) * 40;
        const int32_t y = kCy + (i / 50) * 40;
        w.AddObject(layer, set, md::Description(name, x, y, x - 10, y - 10, x + 10, y + 10, 1, 3, {}));
    }
    return ReadUnit(w.Build());
}

// 400 icon labels 10 pixels apart around the centre.
std::unique_ptr<CBVDBEntiySet> Labels() {
    md::TileWriter w;
    const int layer = w.AddLayer(md::kPointLabel);
    const int set = w.AddSet(layer, kStyle);
    for (int i = 0; i < 400; ++i)
        w.AddObject(layer, set,
                    md::PointLabel1000(0xFF, kCx - 200 + (i % 20) * 20, kCy - 200 + (i / 20) * 20, 1, 0, 0, 0x88, u""));
    return ReadUnit(w.Build());
}

void BM_IndoorAddBuildings(benchmark::State& state) {
    BenchStyle style;
    CIndoorMapPOILayer layer;
    layer.m_pStyle = &style;
    CIndoorMapPOIData data(&layer);
    std::unique_ptr<CBVDBEntiySet> set = Buildings();
    for (auto _ : state) {
        // Released before each add so that every round fills empty data.
        data.Release();
        data.AddIndoorMapPOI(set.get());
        benchmark::DoNotOptimize(data.m_arrBuilding.GetSize());
    }
    state.counters["buildings"] = data.m_arrBuilding.GetSize();
}
BENCHMARK(BM_IndoorAddBuildings)->Unit(benchmark::kMicrosecond);

void BM_PeerHashSetPositions(benchmark::State& state) {
    std::unique_ptr<CBVDBEntiySet> set = Buildings();
    std::unordered_set<uint64_t> positions;
    for (auto _ : state) {
        positions.clear();
        CVArray<CBVDBGeoObjSet*> sets;
        set->GetData()[0]->GetDescription(BVDB_GEOOBJ_DESCRIPTION, sets);
        for (int s = 0; s < sets.GetSize(); ++s) {
            CVArray<CBVDBGeoObj*>& objects = sets[s]->GetData();
            for (int o = 0; o < objects.GetSize(); ++o) {
                const CBVDBGeoDescription* d = static_cast<const CBVDBGeoDescription*>(objects[o]);
                // Packs x into the high 32 bits and y into the low 32, so each distinct position
                // is one key; the 2,000 distinct positions give 2,000 entries.
                positions.insert((static_cast<uint64_t>(static_cast<uint32_t>(d->m_nKeyX)) << 32) |
                                 static_cast<uint32_t>(d->m_nKeyY));
            }
        }
        benchmark::DoNotOptimize(positions.size());
    }
    state.counters["buildings"] = static_cast<double>(positions.size());
}
BENCHMARK(BM_PeerHashSetPositions)->Unit(benchmark::kMicrosecond);

CMapStatus LayoutStatus() {
    // Sets up a 480 x 800 screen in CVBGL and saves its matrix before building the status that the
    // layouts use.
    _tamsu_vi::CVBGL::VBGLResize(480, 800, 0, 0, 0);
    _tamsu_vi::CVPoint offset(0, 0);
    _tamsu_vi::CVBGL::SaveMatrix(offset, 480, 800, 0, 0, 1.0f, 0);
    CMapStatus status;
    status.level = 18;
    status.centerptx = kCx;
    status.centerpty = kCy;
    status.winRound = _tamsu_vi::CVRect(0, 0, 480, 800);
    return status;
}

// A fresh layout each round (no previous one to carry over).
template <class Data>
void Layout(benchmark::State& state) {
    BenchStyle style;
    CIndoorMapPoiMarkLayer layer;
    layer.m_pStyle = &style;
    CMapStatus status = LayoutStatus();
    std::unique_ptr<CBVDBEntiySet> labels = Labels();
    // Both data types get the same layer, labels and status, so the data type is the only
    // difference between the two benchmarks.
    Data data(&layer);
    for (auto _ : state) {
        // Release clears the previous round's placement, and the level is set again after it.
        data.Release();
        data.m_nLevel = 18;
        data.SetData(nullptr, labels.get(), status, MAPSTYLE_INDOOR, EBVDE_LABLE_MAP);
        benchmark::DoNotOptimize(data.m_mapPOI.GetCount());
    }
    // The number of labels placed in the last round.
    state.counters["placed"] = data.m_mapPOI.GetCount();
}

void BM_IndoorMarkerLayout(benchmark::State& state) { Layout<CIndoorMapPOIMarkerData>(state); }
BENCHMARK(BM_IndoorMarkerLayout)->Unit(benchmark::kMicrosecond);

void BM_PeerBaseLayout(benchmark::State& state) { Layout<CPOIData>(state); }
BENCHMARK(BM_PeerBaseLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
