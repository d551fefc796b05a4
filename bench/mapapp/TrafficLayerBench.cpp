// The traffic layer's build of one traffic tile of 2,000 road sections
// (polylines of 8 points spread over four line layers, bordered sections in
// one traffic colour) against the base-map layer's build of the same lines,
// on the indexed and on the strip path. The traffic build makes only the
// bands; the base map's also makes thin lines and buffer keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "MapDataWriter.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "view/GridLayer.h"
#include "view/VTrafficLayer.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

namespace {

constexpr int kLevel = 16;

// The sanitizer build runs each benchmark once as a smoke test: a tenth of
// the tile keeps that quick. Figures come from the optimised build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VI_TRAFFIC_BENCH_SMALL 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VI_TRAFFIC_BENCH_SMALL 1
#endif
#ifdef VI_TRAFFIC_BENCH_SMALL
constexpr int kSectionsPerLayer = 50;
#else
constexpr int kSectionsPerLayer = 500;
#endif

class BenchStyle : public IVStyleInterface {
public:
    BenchStyle() {
        section.kind = MAPDISSTYLE_LINE;
        section.flags = 0x11;
        section.width = 6;
        section.borderWidth = 10;
        section.fillColour = 0xFF0000FFu;
        section.borderColour = 0xFF000080u;
    }
    tagMapDisStyle* GetResParam(unsigned long, unsigned long, EMAPDISSTYLE kind, EMAPSTYLE) override {
        return kind == MAPDISSTYLE_LINE ? &section : nullptr;
    }
    tagBackGroundClr GetBackGroundDefaultClr(EMAPSTYLE) override { return {0.9f, 0.9f, 0.9f, 1.0f}; }
    tagMapDisLineStyle section;
};

// A deterministic stretch of road across the tile.
std::vector<md::Pt> Section(int i) {
    std::vector<md::Pt> pts;
    uint32_t s = 2654435761u * static_cast<uint32_t>(i + 1);
    int x = static_cast<int>(s % 900) + 50;
    int y = static_cast<int>((s >> 10) % 900) + 50;
    for (int k = 0; k < 8; ++k) {
        s = s * 1664525u + 1013904223u;
        x = std::max(0, std::min(1024, x + static_cast<int>(s % 61) - 30));
        y = std::max(0, std::min(1024, y + static_cast<int>((s >> 8) % 61) - 30));
        pts.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    return pts;
}

CBVDBEntiySet& TrafficTile() {
    static std::unique_ptr<CBVDBEntiySet> tile = [] {
        md::TileWriter w;
        for (int layer = 0; layer < 4; ++layer) {
            const int l = w.AddLayer(md::kLine);
            const int s = w.AddSet(l, 1);
            for (int i = 0; i < kSectionsPerLayer; ++i)
                w.AddObject(l, s, md::Line(0xFF, Section(layer * kSectionsPerLayer + i)));
        }
        const md::Bytes record = w.Build();
        CBVDBID id;
        id.m_describe = EBVDE_QUERY_ITS;
        id.m_dataLevel = id.m_reqLevel = id.m_level = kLevel;
        const int32_t size = 1024 << (18 - kLevel);
        id.m_bound.left = 100 * size;
        id.m_bound.right = 101 * size;
        id.m_bound.bottom = 50 * size;
        id.m_bound.top = 51 * size;
        CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
        entity->SetID(id);
        entity->Read(reinterpret_cast<const char*>(record.data()), record.size(), 1000);
        auto set = std::make_unique<CBVDBEntiySet>();
        set->Add(entity);
        return set;
    }();
    return *tile;
}

int64_t BandVertices(const GridDrawLayerMan& man) {
    int64_t n = 0;
    for (int o = 0; o < man.GetSize(); ++o) n += man.GetData()[o]->m_arrLineVertex.GetSize();
    return n;
}

template <typename Layer, typename Build>
void BuildTile(benchmark::State& state, int vbo, Build build) {
    BenchStyle style;
    Layer layer;
    layer.m_pStyle = &style;
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
    int64_t vertices = 0;
    for (auto _ : state) {
        auto& data = layer.m_data[2];
        build(data);
        vertices = data.m_arrMan.GetSize() > 0 ? BandVertices(*data.m_arrMan[0]) : 0;
        layer.ClearLayer();
    }
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = 0;
    state.counters["band_vertices/s"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsIterationInvariantRate);
}

void Traffic(benchmark::State& state, int vbo) {
    BuildTile<CTrafficLayer>(state, vbo, [](CTrafficData& d) { d.AddData(&TrafficTile(), MAPSTYLE_TRAFFIC); });
}
// The peer: the base map's build of the same lines.
void BaseMap(benchmark::State& state, int vbo) {
    BuildTile<CGridLayer>(state, vbo, [](CGridData& d) { d.AddData(&TrafficTile(), MAPSTYLE_MAP, GRIDLIST_MAIN); });
}

void BM_TrafficTileIndexed(benchmark::State& state) { Traffic(state, 0); }
void BM_TrafficTileStrip(benchmark::State& state) { Traffic(state, 1); }
void BM_PeerBaseMapLinesIndexed(benchmark::State& state) { BaseMap(state, 0); }
void BM_PeerBaseMapLinesStrip(benchmark::State& state) { BaseMap(state, 1); }

}  // namespace

BENCHMARK(BM_TrafficTileIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerBaseMapLinesIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficTileStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerBaseMapLinesStrip)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
