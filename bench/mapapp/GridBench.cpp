// The base-map layer on one dense generated tile (2,000 polylines of 20
// points spread over four line layers so that no object passes 65,534
// vertices, 500 areas, 200 buildings):
// - building the tile's draw objects on the indexed path and on the strip
//   path, against the common layer's BGLCreatePolyLineCropListS over the
//   same polylines (vertices per second in the counters);
// - one 480 x 800 frame of the tile at level 17 on Mesa GL ES 1.1 with and
//   without vertex buffers (CPU time; draw calls per frame in a counter);
// - the bytes a built tile manager holds;
// - a 480 x 800 frame of the synthetic city at level 17, with and without
//   vertex buffers.
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "EglContext.h"
#include "MapDataWriter.h"
#include "SyntheticCity.h"
#include "com/gdi/bgl/BGLPolyLine.h"
#include "com/gdi/bgl/VBGL.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoBArc.h"
#include "view/GridLayer.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
namespace md = vitest::mapdata;

namespace {

// Measures how the grid layer turns one generated tile into draw objects and how fast it draws
// them, beside a peer that runs only the shared band builder. The tile is written with the
// map-data writer, read back into an entity set by Read, and cached in function statics so every
// benchmark uses the same data. BuildTile, Frame and CityFrame set the global vertex-buffer flag
// of CVBGL for their run and put it back to 0 afterwards, so one benchmark's mode does not carry
// into the next. The frame benchmarks share one lazily made 480 x 800 EGL context.
constexpr int kLevel = 17;

// The sanitizer build only runs each benchmark once as a smoke test: a tenth
// of the tile keeps that quick. Figures come from the optimised build, which
// builds the whole tile.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VI_GRID_BENCH_SMALL 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VI_GRID_BENCH_SMALL 1
#endif
#ifdef VI_GRID_BENCH_SMALL
// A share of 10 cuts each count to a tenth: 50 lines per layer, 50 areas and 20 buildings.
constexpr int kShare = 10;
#else
constexpr int kShare = 1;
#endif
constexpr int kLinesPerLayer = 500 / kShare;
constexpr int kAreas = 500 / kShare;
constexpr int kHouses = 200 / kShare;

// Returns one fixed style per kind whatever ids are asked for, so every line, area and building in
// the tile is styled alike; any other kind gets null.
class BenchStyle : public IVStyleInterface {
public:
    BenchStyle() {
        road.kind = MAPDISSTYLE_LINE;
        road.flags = 0x11;
        road.width = 8;
        road.borderWidth = 12;
        road.fillColour = 0xFFFFFFFFu;
        road.borderColour = 0xFF808080u;
        surface.kind = MAPDISSTYLE_SURFACE;
        surface.colour = 0xFF80C080u;
        house.kind = MAPDISSTYLE_BUILDING;
        house.heightScale = 1.0f;
        house.roofColour = 0xFFA0A0A0u;
    }
    tagMapDisStyle* GetResParam(unsigned long, unsigned long, EMAPDISSTYLE kind, EMAPSTYLE) override {
        if (kind == MAPDISSTYLE_LINE) return &road;
        if (kind == MAPDISSTYLE_SURFACE) return &surface;
        if (kind == MAPDISSTYLE_BUILDING) return &house;
        return nullptr;
    }
    tagBackGroundClr GetBackGroundDefaultClr(EMAPSTYLE) override { return {0.9f, 0.9f, 0.9f, 1.0f}; }
    tagMapDisLineStyle road;
    tagMapDisSurfaceStyle surface;
    tagMapDisBuildingStyle house;
};

// A deterministic walk across the tile.
std::vector<md::Pt> Polyline(int i) {
    std::vector<md::Pt> pts;
    // The seed depends only on i, so the same index always gives the same polyline. The start
    // point lies between 50 and 949 on each axis.
    uint32_t s = 2654435761u * static_cast<uint32_t>(i + 1);
    int x = static_cast<int>(s % 900) + 50;
    int y = static_cast<int>((s >> 10) % 900) + 50;
    for (int k = 0; k < 20; ++k) {
        // Each step moves x and y by -30 to 30 (a remainder of 0 to 60, less 30) and clamps them
        // to 0 to 1024, so all 20 points stay inside that range.
        s = s * 1664525u + 1013904223u;
        x = std::max(0, std::min(1024, x + static_cast<int>(s % 61) - 30));
        y = std::max(0, std::min(1024, y + static_cast<int>((s >> 8) % 61) - 30));
        pts.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
    }
    return pts;
}

CBVDBID DenseId() {
    CBVDBID id;
    id.m_describe = 1;
    id.m_dataLevel = id.m_reqLevel = id.m_level = kLevel;
    // At level 17 the side is 1024 << 1 = 2048 units, so the bound spans 204,800 to 206,848 in x
    // and 102,400 to 104,448 in y.
    const int32_t size = 1024 << (18 - kLevel);
    id.m_bound.left = 100 * size;
    id.m_bound.right = 101 * size;
    id.m_bound.bottom = 50 * size;
    id.m_bound.top = 51 * size;
    return id;
}

// Declared ahead so that DenseTile can come before their definitions.
void AddAreasAndHouses(md::TileWriter& w);
std::unique_ptr<CBVDBEntiySet> Read(const md::TileWriter& w);

// The dense tile as the reader gives it (or its four line layers alone).
std::unique_ptr<CBVDBEntiySet> DenseTile(bool linesOnly) {
    md::TileWriter w;
    for (int layer = 0; layer < 4; ++layer) {
        int l = w.AddLayer(md::kLine);
        int s = w.AddSet(l, 1);
        // Seeds use layer * 500 + i even when the share shrinks a layer, so each layer starts with
        // the same polylines as at full size; layer 2, for example, begins at polyline 1000.
        for (int i = 0; i < kLinesPerLayer; ++i) w.AddObject(l, s, md::Line(0xFF, Polyline(layer * 500 + i)));
    }
    // The lines-only tile leaves out areas and buildings, so its build can be compared with the
    // peer's work on the polylines alone.
    if (!linesOnly) AddAreasAndHouses(w);
    return Read(w);
}

void AddAreasAndHouses(md::TileWriter& w) {
    int areas = w.AddLayer(md::kArea);
    int as = w.AddSet(areas, 2);
    for (int i = 0; i < kAreas; ++i) {
        // Areas are 30-unit squares on a 25-column grid spaced 40 units across and 50 up; 500
        // areas fill 20 rows and reach y 980.
        int16_t x = static_cast<int16_t>((i % 25) * 40);
        int16_t y = static_cast<int16_t>((i / 25) * 50);
        w.AddObject(areas, as,
                    md::Area(0xFF, {{x, y},
                                    {x, static_cast<int16_t>(y + 30)},
                                    {static_cast<int16_t>(x + 30), static_cast<int16_t>(y + 30)},
                                    {static_cast<int16_t>(x + 30), y}}));
    }
    int houses = w.AddLayer(md::kArea3D);
    int hs = w.AddSet(houses, 3);
    for (int i = 0; i < kHouses; ++i) {
        // Buildings are 20-unit squares on a 20-column grid spaced 50 units across and 100 up; the
        // first argument cycles from 20 to 59 through i % 40.
        int16_t x = static_cast<int16_t>((i % 20) * 50 + 5);
        int16_t y = static_cast<int16_t>((i / 20) * 100 + 5);
        w.AddObject(houses, hs,
                    md::Area3D(static_cast<int16_t>(20 + i % 40), 0xFF,
                               {{x, y},
                                {x, static_cast<int16_t>(y + 20)},
                                {static_cast<int16_t>(x + 20), static_cast<int16_t>(y + 20)},
                                {static_cast<int16_t>(x + 20), y}}));
    }
}

std::unique_ptr<CBVDBEntiySet> Read(const md::TileWriter& w) {
    // Build serialises the writer's layers into one record. A single entity reads that record
    // under the dense tile's id and is then added to a new set.
    const md::Bytes record = w.Build();
    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    entity->SetID(DenseId());
    entity->Read(reinterpret_cast<const char*>(record.data()), record.size(), 1000);
    auto set = std::make_unique<CBVDBEntiySet>();
    set->Add(entity);
    return set;
}

CBVDBEntiySet& Tile() {
    // Each tile is built on first use and kept for the whole process, so its setup cost falls
    // outside every timed loop.
    static std::unique_ptr<CBVDBEntiySet> tile = DenseTile(false);
    return *tile;
}

CBVDBEntiySet& LineTile() {
    static std::unique_ptr<CBVDBEntiySet> tile = DenseTile(true);
    return *tile;
}

// Estimates a built manager's memory from element counts. It adds the manager and its pointer
// array, then for each object its struct, its vertex arrays by point size, 2-byte indices, 4-byte
// colours and texture coordinates, and its draw keys. Array capacity beyond the counts is not
// included.
size_t ManagerBytes(const GridDrawLayerMan& man) {
    size_t bytes = sizeof(GridDrawLayerMan) + man.GetSize() * sizeof(GridDrawObj*);
    for (int o = 0; o < man.GetSize(); ++o) {
        const GridDrawObj* obj = man.GetData()[o];
        bytes += sizeof(GridDrawObj);
        bytes += obj->m_arrShortVertex.GetSize() * sizeof(_tamsu_vi::_VPointS3) + obj->m_arrShortIndex.GetSize() * 2 +
                 obj->m_arrWallVertex.GetSize() * sizeof(_tamsu_vi::_VPointS3) + obj->m_arrWallColour.GetSize() * 4 +
                 obj->m_arrLineVertex.GetSize() * sizeof(_tamsu_vi::_VPointF3) + obj->m_arrLineTexCoord.GetSize() * 4 +
                 obj->m_arrLineIndex.GetSize() * 2;
        bytes += (obj->m_arrHouseKey.GetSize() + obj->m_arrSurfaceKey.GetSize() + obj->m_arrSimpleKey.GetSize() +
                  obj->m_arrRoadKey.GetSize() + obj->m_arrHaloKey.GetSize() + obj->m_arrArrowKey.GetSize()) *
                 sizeof(tagDrawKey);
    }
    return bytes;
}

void BuildTile(benchmark::State& state, int vbo, CBVDBEntiySet& tile) {
    BenchStyle style;
    CGridLayer layer;
    layer.m_pStyle = &style;
    // The flag is a global static set for the whole run: 0 is used by the Indexed benchmarks and 1
    // by the Strip ones.
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
    int64_t vertices = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // The tile goes into the third data slot, and its draw objects are read back from the
        // first manager.
        CGridData& data = layer.m_data[2];
        data.AddData(&tile, MAPSTYLE_MAP, 0);
        GridDrawLayerMan* man = data.m_arrMan[0];
        // Recounted each round, so the final value is the line vertices of one build; the counter
        // multiplies it by the iteration count and divides by the elapsed time.
        vertices = 0;
        for (int o = 0; o < man->GetSize(); ++o) vertices += man->GetData()[o]->m_arrLineVertex.GetSize();
        bytes = ManagerBytes(*man);
        // Releasing the data and clearing the layer each round makes every iteration start from an
        // empty layer.
        data.Release();
        layer.ClearLayer();
    }
    // Reset so that later benchmarks start with buffers off.
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = 0;
    state.counters["band_vertices/s"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["manager_bytes"] = static_cast<double>(bytes);
}

void BM_GridBuildTileIndexed(benchmark::State& state) { BuildTile(state, 0, Tile()); }
void BM_GridBuildTileStrip(benchmark::State& state) { BuildTile(state, 1, Tile()); }
// The line layers alone: the same work as the peer's plus the keys.
void BM_GridBuildLinesIndexed(benchmark::State& state) { BuildTile(state, 0, LineTile()); }
void BM_GridBuildLinesStrip(benchmark::State& state) { BuildTile(state, 1, LineTile()); }

// The peer: the common layer's band builder over the same 2,000 polylines,
// and nothing else (no areas or buildings).
void BM_PeerCropListS(benchmark::State& state) {
    std::vector<std::vector<_tamsu_vi::_VPointS3>> lines;
    CVArray<CBVDBGeoLayer*> layers;
    // Takes the first entity's layers and, below, each layer's first set; in the full-size tile
    // that yields all 2,000 polylines.
    Tile().GetData()[0]->GetBacks(layers);
    for (int l = 0; l < layers.GetSize(); ++l) {
        // Only barc layers hold the polylines; the area and building layers are skipped.
        if (layers[l]->GetType() != BVDB_GEOOBJ_BARC) continue;
        CVArray<CBVDBGeoObj*>& objs = layers[l]->GetData()[0]->GetData();
        for (int o = 0; o < objs.GetSize(); ++o) {
            const CBVDBGeoBArc* arc = static_cast<const CBVDBGeoBArc*>(objs[o]);
            lines.emplace_back(arc->GetData(), arc->GetData() + arc->GetCount());
        }
    }
    int64_t vertices = 0;
    for (auto _ : state) {
        vertices = 0;
        // Splits the polylines into four quarters, each built into fresh arrays to match the four
        // line layers; with 2,000 lines, part 1 covers indices 500 to 999.
        for (int part = 0; part < 4; ++part) {
            _tamsu_vi::BGLVertexArray v;
            _tamsu_vi::BGLTexCoordArray t;
            _tamsu_vi::BGLIndexArray i;
            for (size_t k = part * lines.size() / 4; k < (part + 1) * lines.size() / 4; ++k)
                _tamsu_vi::BGLCreatePolyLineCropListS(v, t, i, lines[k].data(), static_cast<int>(lines[k].size()), 0,
                                                      12.0f, 0);
            vertices += v.GetSize();
            benchmark::DoNotOptimize(v.GetData());
        }
    }
    state.counters["band_vertices/s"] =
        benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsIterationInvariantRate);
}

vitest::EglContext* Context() {
    // Created on the first call and kept. If creation fails, the context is deleted and the next
    // call tries again.
    static vitest::EglContext* gl = nullptr;
    if (gl == nullptr) {
        gl = new vitest::EglContext;
        if (!gl->create(480, 800, 1)) {
            delete gl;
            gl = nullptr;
        }
    }
    return gl;
}

// One frame of the tile at its own level filling the surface.
void Frame(benchmark::State& state, int vbo) {
    if (Context() == nullptr) {
        state.SkipWithError("no GL ES 1.1 context");
        return;
    }
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
    // An orthographic projection 480 by 800 units wide, centred on the origin: one unit per pixel
    // of the viewport.
    glViewport(0, 0, 480, 800);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(-240, 240, -400, 400, -2000, 2000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    BenchStyle style;
    CGridLayer layer;
    layer.m_pStyle = &style;
    layer.m_data[2].AddData(&Tile(), MAPSTYLE_MAP, 0);
    // Swapped before GetShowData so that the data just added is the data it shows.
    layer.m_dataControl.SwapBuffers();
    CMapStatus status;
    status.level = kLevel;
    const CBVDBID id = DenseId();
    // Centres the view 512 zoom units from the tile's lower-left corner, the middle of the 0 to
    // 1024 range the polylines use.
    status.centerptx = id.m_bound.left + 512 * status.GetZoomUnits();
    status.centerpty = id.m_bound.bottom + 512 * status.GetZoomUnits();
    int pending = 0;
    layer.m_dataControl.GetShowData(status, pending);
    // Draw calls per frame: one per key and pass, counted from the keys.
    int draws = 0;
    // The draw count is taken once, before timing, from the first manager of the shown data.
    GridDrawLayerMan* man = static_cast<CGridData*>(layer.m_dataControl.m_pShowData)->m_arrMan[0];
    for (int o = 0; o < man->GetSize(); ++o) {
        const GridDrawObj* obj = man->GetData()[o];
        draws += obj->m_arrSurfaceKey.GetSize() + obj->m_arrSimpleKey.GetSize() + obj->m_arrHaloKey.GetSize() +
                 obj->m_arrRoadKey.GetSize();
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        layer.Draw(status, 0);
        // glFinish makes each timed round wait until the GL work is complete, so no drawing is
        // left queued after the timer stops.
        glFinish();
    }
    // One more than the key count, for the background fill.
    state.counters["draw_calls"] = draws + 1;
    layer.ClearLayer();
    layer.ReleaseImageRes();
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = 0;
}

void BM_GridFrameArrays(benchmark::State& state) { Frame(state, 0); }
void BM_GridFrameBuffers(benchmark::State& state) { Frame(state, 1); }

// The synthetic city's tiles that a 480 x 800 view at level 17 centred on
// the city covers, read by the real reader.
std::vector<std::unique_ptr<CBVDBEntiySet>>& CityTiles(CMapStatus& status) {
    // The tiles are kept across calls. The status is filled on every call, even when the tiles are
    // already cached, because callers need its level and centre.
    static std::vector<std::unique_ptr<CBVDBEntiySet>> sets;
    status.level = 17;
    status.centerptx = mapdata::SyntheticCity::kLeft + mapdata::SyntheticCity::kSize / 2;
    status.centerpty = mapdata::SyntheticCity::kBottom + mapdata::SyntheticCity::kSize / 2;
    if (!sets.empty()) return sets;
    static mapdata::SyntheticCity city;
    const double u = status.GetZoomUnits();
    // The rectangle is given as left, top, right, bottom, with top the larger y: 240 and 400
    // pixels either side of the centre, converted to zoom units.
    _tamsu_vi::CVRect view(static_cast<int>(status.centerptx - 240 * u), static_cast<int>(status.centerpty + 400 * u),
                           static_cast<int>(status.centerptx + 240 * u), static_cast<int>(status.centerpty - 400 * u));
    CVArray<CBVDBID> ids;
    // Fills ids with the level-17 tiles for the view rectangle.
    CBVMDID_Query(17, &view, ids, 0);
    for (int i = 0; i < ids.GetSize(); ++i) {
        CVString rid;
        ids[i].GetMapRID(rid);
        std::string text;
        // The id text is narrowed one character at a time, each code unit cast to char.
        for (int k = 0; k < rid.GetLength(); ++k) text += static_cast<char>(rid.GetAt(k));
        md::Bytes record;
        // A tile is left out if the city has no record for it or if the read does not consume the
        // whole record, so there can be fewer sets than queried ids.
        if (!city.TileRecord(text, 1000, record)) continue;
        CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
        entity->SetID(ids[i]);
        if (entity->Read(reinterpret_cast<const char*>(record.data()), record.size(), 1000) != record.size()) {
            _tamsu_vi::VDelete(entity);
            continue;
        }
        auto set = std::make_unique<CBVDBEntiySet>();
        set->Add(entity);
        sets.push_back(std::move(set));
    }
    return sets;
}

void CityFrame(benchmark::State& state, int vbo) {
    if (Context() == nullptr) {
        state.SkipWithError("no GL ES 1.1 context");
        return;
    }
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = vbo;
    glViewport(0, 0, 480, 800);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(-240, 240, -400, 400, -2000, 2000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    BenchStyle style;
    CGridLayer layer;
    layer.m_pStyle = &style;
    CMapStatus status;
    // Every covered tile goes into the same slot before the single swap.
    for (auto& set : CityTiles(status)) layer.m_data[2].AddData(set.get(), MAPSTYLE_MAP, 0);
    layer.m_dataControl.SwapBuffers();
    int pending = 0;
    // The shown data is taken once, before timing; the draw count below walks every tile's
    // manager.
    CGridData* shown = static_cast<CGridData*>(layer.m_dataControl.GetShowData(status, pending));
    int draws = 0;
    for (int t = 0; t < shown->m_arrMan.GetSize(); ++t) {
        GridDrawLayerMan* man = shown->m_arrMan[t];
        draws += 1;  // background fill
        for (int o = 0; o < man->GetSize(); ++o) {
            const GridDrawObj* obj = man->GetData()[o];
            draws += obj->m_arrSurfaceKey.GetSize() + obj->m_arrSimpleKey.GetSize() + obj->m_arrHaloKey.GetSize() +
                     obj->m_arrRoadKey.GetSize();
        }
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        layer.Draw(status, 0);
        glFinish();
    }
    // The number of tiles shown, one manager per tile.
    state.counters["tiles"] = shown->m_arrMan.GetSize();
    state.counters["draw_calls"] = draws;
    layer.ClearLayer();
    layer.ReleaseImageRes();
    _tamsu_vi::CVBGL::m_bIsSupportedVBO = 0;
}

void BM_CityFrameArrays(benchmark::State& state) { CityFrame(state, 0); }
void BM_CityFrameBuffers(benchmark::State& state) { CityFrame(state, 1); }

}  // namespace

BENCHMARK(BM_GridBuildTileIndexed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridBuildTileStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridBuildLinesIndexed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridBuildLinesStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerCropListS)->Unit(benchmark::kMicrosecond);
// Process CPU time counts all of the process's threads, not only the benchmark thread.
BENCHMARK(BM_GridFrameArrays)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GridFrameBuffers)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CityFrameArrays)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CityFrameBuffers)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK_MAIN();
