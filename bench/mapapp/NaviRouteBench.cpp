// The route layer's strips of a 20,000-point route at levels 15 to 19: a
// full build (simplification, 500-point chunks, triangles) against the
// simplification of the same chunks alone and against a hit in the level's
// cache; and the car piece of a hand-over (CBNavigationData::SetData)
// against the full build at the same level.
#include <benchmark/benchmark.h>

#include <map>

#include "com/util/spatial/SpatialUtil.h"
#include "view/VNavigationLayer.h"

using namespace _tamsu_framework;
using _tamsu_vi::_VPoint;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVString;

namespace {

// The sanitized build runs each benchmark once as a smoke test: a shorter
// route keeps that quick; figures come from the release build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPoints = 2000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kPoints = 2000;
#else
constexpr int kPoints = 20000;
#endif
#else
constexpr int kPoints = 20000;
#endif
// The car in the middle of a chunk.
constexpr int kCarIndex = kPoints / 2 + 234;

class BenchStyle final : public IVStyleInterface {
public:
    BenchStyle() {
        line_.id = 60;
        line_.colour = 0xFF00FF00u;
        line_.weight = 8;
    }
    tagLineStyle* GetLineDrawParam(int id) override { return id == 60 || id == 61 ? &line_ : nullptr; }

private:
    tagLineStyle line_;
};

struct Route {
    BenchStyle style;
    CBNavigationLayer layer;
    Route() {
        layer.m_pStyle = &style;
        CGeoElement e;
        e.m_attr.m_iNst = 60;
        e.m_attr.m_iFst = 61;
        e.m_geo.SetType(_tamsu_vi::VECTOR_TYPE_LINE);
        CVArray<_VPoint> points;
        for (int i = 0; i < kPoints; ++i) {
            _VPoint p;
            p.x = 1295800000 / 100 + i * 20000;  // geometry units
            p.y = 482500000 + (i % 2) * 100000;
            points.Add(p);
        }
        e.m_geo.AddPart(&points);
        layer.m_source.m_elements.Add(e);
    }
    void Forget() {
        layer.m_iBuiltLevel = 0;
        for (tagNaviStrip& cache : layer.m_levelCache) cache.Clear();
        layer.m_routeCache.Clear();
        layer.m_iRouteCacheLevel = -1;
    }
};

CMapStatus At(int level) {
    CMapStatus s;
    s.level = static_cast<float>(level);
    return s;
}

void BM_RouteStripsBuild(benchmark::State& state) {
    Route r;
    CMapStatus s = At(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        r.Forget();
        r.layer.CalculateLine(s);
        benchmark::DoNotOptimize(r.layer.m_strip.indices.GetSize());
    }
}
BENCHMARK(BM_RouteStripsBuild)->DenseRange(15, 19)->Unit(benchmark::kMillisecond);

void BM_RouteSmoothOnly(benchmark::State& state) {
    Route r;
    const CVArray<_VPoint>& part = *r.layer.m_source.m_elements[0].m_geo.GetPart(0);
    const int level = static_cast<int>(state.range(0));
    CVArray<_VPoint> out;
    for (auto _ : state) {
        int kept = 0;
        for (int pos = 0; pos < kPoints; pos += 500) {
            const int take = pos + 500 < kPoints ? 501 : kPoints - pos;
            _tamsu_vi::smooth_dp_ex(part, pos, take, out, level);
            kept += out.GetSize();
        }
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_RouteSmoothOnly)->DenseRange(15, 19)->Unit(benchmark::kMillisecond);

void BM_RouteStripsCacheHit(benchmark::State& state) {
    Route r;
    CMapStatus s = At(static_cast<int>(state.range(0)));
    r.layer.CalculateLine(s);
    for (auto _ : state) {
        r.layer.m_iBuiltLevel = 0;
        r.layer.CalculateLine(s);
        benchmark::DoNotOptimize(r.layer.m_strip.indices.GetSize());
    }
}
BENCHMARK(BM_RouteStripsCacheHit)->DenseRange(15, 19)->Unit(benchmark::kMillisecond);

void BM_CarPieceHandOver(benchmark::State& state) {
    Route r;
    CMapStatus s = At(17);
    r.layer.CalculateLine(s);
    CVBundle bundle;
    bundle.SetInt(CVString("carindex"), kCarIndex);
    bundle.SetInt(CVString("carpos_index"), 0);
    CBNavigationData& data = r.layer.m_data[1];
    for (auto _ : state) {
        data.Release();
        data.SetData(r.layer.m_source, bundle, s, r.layer.m_strip);
        benchmark::DoNotOptimize(data.m_strip.keys.GetSize());
    }
}
BENCHMARK(BM_CarPieceHandOver)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
