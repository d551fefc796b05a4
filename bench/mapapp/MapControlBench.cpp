// The map control's loops against calling the layers themselves: one frame
// (Draw) and one load round (LoadCycle) over twelve layers that do nothing,
// against a plain loop over the same layers' Draw or Req; and a screen
// point converted to a map point (ScrPtToGeoPoint) against the GL helper's
// Screen2World it wraps. On a real GL ES 1.1 context.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "EglContext.h"
#include "com/gdi/bgl/VBGL.h"
#include "view/VMapControl.h"

using namespace _tamsu_framework;

namespace {

// Each of the control's lists gets this many entries.
constexpr int kLayers = 12;
// Points per conversion pass, counted as items.
constexpr int kPoints = 1024;

// Every override returns at once with 0, so the figures measure the loops around the layers rather
// than any layer work.
class IdleLayer : public CBaseLayer {
public:
    // type & 0 is 0 for any type.
    int Draw(CMapStatus&, DRAW_TYPE type) override { return type & 0; }
    int Req(CMapStatus&) override { return 0; }
    void SetFocus(unsigned long, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned long) override { return 0; }
    void ClearLayer() override {}
};

// A portrait surface and a control whose lists hold the twelve layers
// (owned here, not by the control).
struct Scene {
    vitest::EglContext gl;
    std::unique_ptr<CVMapControl> control;
    std::vector<std::unique_ptr<IdleLayer>> layers;
    // The same pointers in the same order as the control's lists, so the direct loops call the
    // same objects.
    std::vector<CBaseLayer*> listed;  // the layers as the control sees them
    CMapStatus status;
};

// Built on first use, shared by every benchmark and never freed. Returns nullptr if no context can
// be made, and each benchmark checks for that and skips.
Scene* TheScene() {
    static Scene* scene = [] {
        auto* s = new Scene;
        if (!s->gl.create(480, 800, 1)) {
            std::fprintf(stderr, "no GL ES 1.1 context: %s\n", s->gl.error().c_str());
            return static_cast<Scene*>(nullptr);
        }
        // VBGL is set up only after the context exists.
        _tamsu_vi::CVBGL::VBGLInit(nullptr);
        _tamsu_vi::CVBGL::VBGLResize(480, 800, 0, 0, 0);
        s->control = std::make_unique<CVMapControl>();
        // Set before OnResume, so the flag is in place when OnResume runs.
        s->control->m_bStartLoadThread = false;
        s->control->OnResume();
        for (int i = 0; i < kLayers; ++i) {
            s->layers.push_back(std::make_unique<IdleLayer>());
            s->control->m_loadList.Add(s->layers.back().get());
            // One handle per load-list entry, kept at the same index as its layer.
            s->control->m_loadHandles.Add(0u);
            s->control->m_drawList.Add(DrawElement{s->layers.back().get(), 0});
            s->listed.push_back(s->layers.back().get());
        }
        // A tilted and rotated status, so the screen-to-map conversion goes through a full matrix.
        s->status.level = 16;
        s->status.overlooking = -30;
        s->status.rotation = 20;
        s->status.centerptx = 12958000;
        s->status.centerpty = 4825000;
        s->status.winRound = CVRect(0, 0, 480, 800);
        s->control->SetMapStatus(s->status, 0, 0);
        // Runs at setup, so the conversion benchmarks find the matrices even when they run before
        // BM_ControlDraw.
        s->control->Draw();  // the matrices of the status
        return s;
    }();
    return scene;
}

void BM_ControlDraw(benchmark::State& state) {
    Scene* s = TheScene();
    if (s == nullptr) return state.SkipWithError("no GL context");
    for (auto _ : state) s->control->Draw();
}

void BM_LayersDrawDirect(benchmark::State& state) {
    Scene* s = TheScene();
    if (s == nullptr) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        int answer = 0;
        for (CBaseLayer* layer : s->listed) {
            // Hiding the pointer forces each virtual call to be made. The ORed answer keeps the
            // results live.
            benchmark::DoNotOptimize(layer);
            answer |= layer->Draw(s->status, 0);
        }
        benchmark::DoNotOptimize(answer);
    }
}

void BM_ControlLoadCycle(benchmark::State& state) {
    Scene* s = TheScene();
    if (s == nullptr) return state.SkipWithError("no GL context");
    for (auto _ : state) benchmark::DoNotOptimize(s->control->LoadCycle());
}

void BM_LayersReqDirect(benchmark::State& state) {
    Scene* s = TheScene();
    if (s == nullptr) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        int answer = 0;
        for (CBaseLayer* layer : s->listed) {
            benchmark::DoNotOptimize(layer);
            answer |= layer->Req(s->status);
        }
        benchmark::DoNotOptimize(answer);
    }
}

std::vector<CVPoint> ScreenPoints() {
    std::vector<CVPoint> points;
    // x wraps across the 480-pixel width and y stays in 300 to 799. For example, i = 10 gives
    // (370, 330).
    for (int i = 0; i < kPoints; ++i) points.emplace_back((i * 37) % 480, 300 + (i * 53) % 500);
    return points;
}

void BM_ScrPtToGeoPoint(benchmark::State& state) {
    Scene* s = TheScene();
    if (s == nullptr) return state.SkipWithError("no GL context");
    const std::vector<CVPoint> points = ScreenPoints();
    for (auto _ : state) {
        for (const CVPoint& p : points) {
            _VDPoint out;
            // Both the return value and out are kept, so neither conversion can be dropped.
            benchmark::DoNotOptimize(s->control->ScrPtToGeoPoint(p, out));
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Screen2World(benchmark::State& state) {
    Scene* s = TheScene();
    if (s == nullptr) return state.SkipWithError("no GL context");
    const std::vector<CVPoint> points = ScreenPoints();
    for (auto _ : state) {
        for (const CVPoint& p : points) {
            double x = 0, y = 0;
            benchmark::DoNotOptimize(_tamsu_vi::CVBGL::Screen2World(p.x, p.y, &x, &y));
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

// Registration order is run order, so each control figure is followed by its direct peer.
BENCHMARK(BM_ControlDraw);
BENCHMARK(BM_LayersDrawDirect);
BENCHMARK(BM_ControlLoadCycle);
BENCHMARK(BM_LayersReqDirect);
BENCHMARK(BM_ScrPtToGeoPoint);
BENCHMARK(BM_Screen2World);
BENCHMARK_MAIN();
