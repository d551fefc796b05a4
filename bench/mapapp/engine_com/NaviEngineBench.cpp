// Figures of the navigation engine's base, each beside its peer in the same
// run: distances per call against a plain double haversine, the encoded
// coordinate-string decoder in MB/s against a minimal decode loop, and the
// build pass of a 2,000-step route of 50,000 shape points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "NaviRouteBuilder.h"
#include "ShapeText.h"
#include "route_plan/Route.h"
#include "util/GeoMath.h"
#include "util/NaviUtility.h"

namespace {

// 1,024 positions. i % 37 and i % 53 repeat with different periods, so consecutive entries differ
// in both coordinates.
std::vector<navi::_NE_Pos_t> Positions() {
    std::vector<navi::_NE_Pos_t> p;
    for (int i = 0; i < 1024; ++i) p.push_back(navi::_NE_Pos_t{116.0 + (i % 37) * 0.0131, 39.0 + (i % 53) * 0.0097});
    return p;
}

// Peer: the textbook haversine on degree inputs, all in doubles; r scales the degree differences
// and latitudes before the trigonometry.
double Haversine(const navi::_NE_Pos_t& a, const navi::_NE_Pos_t& b) {
    const double r = 0.017453292519943295;
    double dlat = (b.y - a.y) * r;
    double dlon = (b.x - a.x) * r;
    double h = std::sin(dlat / 2) * std::sin(dlat / 2) +
               std::cos(a.y * r) * std::cos(b.y * r) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 12742001.5798544 * std::asin(std::sqrt(h));
}

// Distance is a template argument, so each variant is called directly rather than through a
// pointer at run time.
template <double (*Distance)(const navi::_NE_Pos_t&, const navi::_NE_Pos_t&)>
void BM_Distance(benchmark::State& state) {
    std::vector<navi::_NE_Pos_t> p = Positions();
    size_t i = 0;
    for (auto _ : state) {
        // & 1023 wraps over the 1,024 positions, so the pair (1023, 0) is included.
        benchmark::DoNotOptimize(Distance(p[i & 1023], p[(i + 1) & 1023]));
        ++i;
    }
    // One distance per item, reported as items per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The wrappers give the library calls the exact signature the template needs.
double EarthDistance(const navi::_NE_Pos_t& a, const navi::_NE_Pos_t& b) {
    return navi::CGeoMath::Geo_EarthDistance(a, b);
}
double SphereDistance(const navi::_NE_Pos_t& a, const navi::_NE_Pos_t& b) {
    return navi::CGeoMath::Geo_SphereDistance(a, b);
}
BENCHMARK_TEMPLATE(BM_Distance, EarthDistance)->Name("Distance/EarthDistance");
BENCHMARK_TEMPLATE(BM_Distance, SphereDistance)->Name("Distance/SphereDistance");
BENCHMARK_TEMPLATE(BM_Distance, Haversine)->Name("Distance/PlainHaversine");

// One polyline of 50,000 points.
const std::string& ShapeText50k() {
    // Built once on first use: x steps east with each point while y cycles through 97 values,
    // encoded as one line with '-'.
    static const std::string text = [] {
        std::vector<vitest::ShapePoint> line;
        for (int i = 0; i < 50000; ++i) line.push_back({116.0 + i * 0.00003, 39.0 + (i % 97) * 0.00002});
        return vitest::EncodeShapeText('-', {line});
    }();
    return text;
}

void BM_ParserShapePoints(benchmark::State& state) {
    const std::string& text = ShapeText50k();
    for (auto _ : state) {
        // A fresh array each round, so its growth is part of the timed work.
        _tamsu_vi::CVArray<_tamsu_vi::_VDPoint> points;
        benchmark::DoNotOptimize(navi::CNaviUtility::ParserShapePoints(text.c_str(), points));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParserShapePoints)->Name("Shape50k/ParserShapePoints")->Unit(benchmark::kMillisecond);

// The peer: the same integers and points decoded by a bare loop into a
// reserved vector.
void BM_MinimalDecode(benchmark::State& state) {
    const std::string& text = ShapeText50k();
    std::vector<std::pair<double, double>> points;
    for (auto _ : state) {
        points.clear();
        // clear keeps the capacity, so after the first round this reserve allocates nothing.
        points.reserve(50000);
        // Skips the text's leading character and stops at ';' or at the end.
        const char* p = text.c_str() + 1;
        int32_t x = 0, y = 0;
        bool odd = false;
        int32_t pending = 0;
        while (*p != ';' && *p != '\0') {
            uint32_t v = 0;
            unsigned shift = 0;
            int g;
            // Each value is a run of characters less 63, five bits each, least significant first,
            // that continues while bit 0x20 is set. Example: 'A' (65) gives g = 2, so v = 2 with
            // no continuation.
            do {
                g = *p++ - 63;
                v |= static_cast<uint32_t>(g & 0x1F) << shift;
                shift += 5;
            } while ((g & 0x20) != 0);
            // The low bit chooses the sign: v = 2 gives 1, v = 3 gives -2, v = 0 gives 0.
            int32_t d = static_cast<int32_t>((v >> 1) ^ (0u - (v & 1u)));
            // Values alternate: the first is held, and the second completes a point. Both are
            // deltas added to running sums and scaled by 1/100000.
            if (!odd) {
                pending = d;
            } else {
                x += pending;
                y += d;
                points.emplace_back(x / 100000.0, y / 100000.0);
            }
            odd = !odd;
        }
        benchmark::DoNotOptimize(points.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MinimalDecode)->Name("Shape50k/MinimalDecodeLoop")->Unit(benchmark::kMillisecond);

void BM_RouteBuild(benchmark::State& state) {
    // The route is filled once, outside the loop: 2,000 steps of five straight links each, plus a
    // cross guide on link 4 and a camera at link 2, shape 3.
    vitest::NaviRouteBuilder builder;
    builder.Leg();
    for (int s = 0; s < 2000; ++s) {
        builder.Step();
        for (int k = 0; k < 5; ++k)
            builder.Link(vitest::NaviRouteBuilder::StraightLink(116.0, 39.0 + s * 0.01, 100, 5));
        navi::_Route_GuideInfo_t cross = vitest::NaviRouteBuilder::Guide(navi::RP_GuideKind_Cross);
        cross.stCross.nInLinkIdx = 4;
        navi::_Route_GuideInfo_t camera = vitest::NaviRouteBuilder::Guide(navi::RP_GuideKind_Camera);
        camera.stCamera.nLinkIdx = 2;
        camera.stCamera.nShapeIdx = 3;
        camera.stCamera.stPos = navi::_NE_Pos_t{116.0, 39.0 + s * 0.01};
        builder.AddGuide(cross).AddGuide(camera);
    }
    navi::CRoute route;
    if (!builder.BuildInto(route, false)) {
        state.SkipWithError("route could not be filled");
        return;
    }
    // Only Build is timed, repeated on the same filled route.
    for (auto _ : state) route.Build();
    // Reads the shape point count of the route's first entry after the last Build.
    state.counters["shape_points"] = static_cast<double>(route[0]->GetShapePointCount());
}
BENCHMARK(BM_RouteBuild)->Name("Route/Build2000Steps50kPoints")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
