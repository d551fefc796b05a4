// The base map's labels on a 1080 x 1920 screen at level 18 (one map unit a
// pixel):
// - laying out 500 point labels and 100 road names (CPOIData::SetData, a
//   fresh layout), against clearing the label mask alone; the map control's
//   load cycle of 100 ms is the budget the figure is read against;
// - one frame of the POI layer with every icon texture made, against
//   drawing the same quads with DrawTextrue alone (CPU time; quads, that is
//   draw calls, per frame in a counter).
// Text textures need the Java renderer and are left out of the frame: the
// point labels carry icons only, road names are laid out but not drawn.
#include <GLES/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EglContext.h"
#include "LabelFixtures.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/POIData.h"
#include "view/PoiMarkLayer.h"

using namespace _tamsu_framework;
using vitest::labels::Poi;
using vitest::labels::Road;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
constexpr int32_t kCx = 1000000;
constexpr int32_t kCy = 2000000;
constexpr int kIconStyles = 20;  // ids 1 to 20: icon and name; 30: road names
constexpr int kRoadStyle = 30;

// Icons of 16 x 16 pixels, one colour per style; names of font size 14.
class BenchStyle : public IVStyleInterface {
public:
    BenchStyle() {
        for (int i = 0; i < kIconStyles; ++i) {
            icons[i].kind = MAPDISSTYLE_ICON;
            icons[i].fileName = CVString(("i" + std::to_string(i)).c_str());
        }
        font.kind = MAPDISSTYLE_TEXT;
        font.fontSize = 14;
    }
    ~BenchStyle() {
        for (uint8_t* p : pixels) _tamsu_vi::CVMem::Deallocate(p);
    }
    tagMapDisStyle* GetResParam(unsigned long id, unsigned long, EMAPDISSTYLE kind, EMAPSTYLE) override {
        if (kind == MAPDISSTYLE_TEXT) return withText || id == kRoadStyle ? &font : nullptr;
        if (kind == MAPDISSTYLE_ICON && id >= 1 && id <= kIconStyles) return &icons[id - 1];
        return nullptr;
    }
    tagBackGroundClr GetBackGroundDefaultClr(EMAPSTYLE) override { return {0.9f, 0.9f, 0.9f, 1.0f}; }
    int LoadIconImage(tagMapDisIconStyle* icon) override {
        icon->width = icon->height = icon->textureWidth = icon->textureHeight = 16;
        icon->bitsPerPixel = 32;
        if (icon->pixels == nullptr) {
            icon->pixels = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(16 * 16 * 4, __FILE__, __LINE__));
            std::memset(icon->pixels, 0xC0, 16 * 16 * 4);
            pixels.push_back(icon->pixels);
        }
        return 1;
    }
    tagMapDisIconStyle icons[kIconStyles];
    tagMapDisTextStyle font;
    bool withText = true;
    std::vector<uint8_t*> pixels;
};

using vitest::labels::GroupLayer;

// 500 labels and 100 roads spread over the screen by a fixed generator.
std::unique_ptr<CBVDBEntiySet> CitySet(bool roads) {
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    std::vector<Poi> pois;
    for (int i = 0; i < 500; ++i) {
        std::string name(static_cast<size_t>(2 + next(5)), 'a');
        for (char& c : name) c = static_cast<char>('a' + next(26));
        pois.push_back({next(kWidth) - kWidth / 2, next(kHeight) - kHeight / 2, name, 1 + next(kIconStyles), next(6)});
    }
    std::vector<Road> lines;
    for (int i = 0; roads && i < 100; ++i) {
        const int x = next(kWidth) - kWidth / 2, y = next(kHeight) - kHeight / 2;
        const int dx = next(300) - 150, dy = next(300) - 150;
        lines.push_back(
            {{{x, y}, {x + dx, y + dy}, {x + 2 * dx, y + dy + next(40)}}, "road" + std::to_string(i), kRoadStyle});
    }
    return vitest::labels::Labels(pois, lines, kCx, kCy);
}

struct Screen {
    Screen() {
        ok = gl.create(kWidth, kHeight, 1);
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(kWidth, kHeight, 0, 0, 0);
        CVPoint offset(0, 0);
        _tamsu_vi::CVBGL::SaveMatrix(offset, kWidth, kHeight, 0, 0, 1.0f, 0);
        status = vitest::labels::Level18Status(kWidth, kHeight, kCx, kCy);
    }
    vitest::EglContext gl;
    bool ok = false;
    CMapStatus status;
};

void BM_LabelLayout(benchmark::State& state) {
    Screen screen;
    if (!screen.ok) {
        state.SkipWithError("no GL ES 1.1 context");
        return;
    }
    BenchStyle style;
    GroupLayer layer;
    layer.m_pStyle = &style;
    auto set = CitySet(true);
    CPOIData data(&layer);
    int points = 0, roads = 0;
    for (auto _ : state) {
        data.Release();
        data.m_nLevel = 18;
        data.SetData(nullptr, set.get(), screen.status, MAPSTYLE_MAP, 0);
        points = data.m_mapPOI.GetCount();
        roads = data.m_mapArc.GetCount();
    }
    data.Release();
    state.counters["points_placed"] = points;
    state.counters["roads_placed"] = roads;
}
BENCHMARK(BM_LabelLayout)->Unit(benchmark::kMillisecond);

// The peer: the mask of the same screen cleared, as every fresh layout does.
void BM_LabelMaskClear(benchmark::State& state) {
    std::vector<uint8_t> mask(static_cast<size_t>(kWidth + 1) * (kHeight + 1), 1);
    for (auto _ : state) {
        std::memset(mask.data(), 0, mask.size());
        benchmark::DoNotOptimize(mask.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LabelMaskClear)->Unit(benchmark::kMillisecond);

// Answers the label set the layer asks for.
using vitest::labels::LabelEngine;

struct PoiFrame {
    PoiFrame() {
        style.withText = false;
        layer = vitest::labels::MakePoiLayer(&style, &engine);
        if (layer == nullptr) return;
        engine.set = CitySet(false);
        layer->m_iReloadReason.store(1);
        layer->Req(screen.status);
        layer->m_dataControl.SwitchData(screen.status, 1);
        // Every texture made and every label opaque.
        for (int i = 0; i < 200; ++i) layer->Draw(screen.status, 1);
        glFinish();
    }
    ~PoiFrame() {
        if (layer != nullptr) layer->Release();
    }
    CPOIData* Shown() { return static_cast<CPOIData*>(layer->m_dataControl.m_pShowData); }
    Screen screen;
    BenchStyle style;
    LabelEngine engine;
    CPoiMarkLayer* layer = nullptr;
};

void BM_PoiFrame(benchmark::State& state) {
    PoiFrame f;
    if (!f.screen.ok || f.layer == nullptr) {
        state.SkipWithError("no GL ES 1.1 context");
        return;
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        f.layer->Draw(f.screen.status, 1);
        glFinish();
    }
    state.counters["draw_calls"] = f.Shown()->m_mapPOI.GetCount();
}
BENCHMARK(BM_PoiFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The peer: the same icons' quads, placed once, drawn with DrawTextrue in
// the same 2D frame.
void BM_PoiQuadsAlone(benchmark::State& state) {
    PoiFrame f;
    if (!f.screen.ok || f.layer == nullptr) {
        state.SkipWithError("no GL ES 1.1 context");
        return;
    }
    struct Quad {
        unsigned int name;
        _tamsu_vi::_VPointF3 corners[4];
    };
    std::vector<Quad> quads;
    _tamsu_vi::VPOSITION pos = f.Shown()->m_mapPOI.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        f.Shown()->m_mapPOI.GetNextAssoc(pos, key, value);
        sPOIMark* mark = static_cast<sPOIMark*>(value);
        tagImageTextrueRes* icon = f.layer->GetImageFromGroup(mark->iconKey);
        if (icon == nullptr || icon->glName == 0) continue;
        const float x = static_cast<float>(mark->x - kCx), y = static_cast<float>(mark->y - kCy);
        quads.push_back({icon->glName, {{x - 8, y - 8, 0}, {x - 8, y + 8, 0}, {x + 8, y + 8, 0}, {x + 8, y - 8, 0}}});
    }
    const _tamsu_vi::_VPointF2 uv[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        _tamsu_vi::CVBGL::Enter2D();
        for (const Quad& q : quads) _tamsu_vi::DrawTextrue(q.name, q.corners, uv, 4, 1.0f);
        _tamsu_vi::CVBGL::Exit2D();
        glFinish();
    }
    state.counters["draw_calls"] = static_cast<double>(quads.size());
}
BENCHMARK(BM_PoiQuadsAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
BENCHMARK_MAIN();
