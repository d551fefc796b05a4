// The location engine's fix conversion (WGS-84 through the stateful offset,
// kq09 and Mercator) against the coordinate library's WGS-84 to kq09 entry
// followed by its Mercator projection, over the same fixes.
#include <benchmark/benchmark.h>

#include "GeoConv.h"
#include "services/location/LocationEngine.h"

namespace {

// Fixes spread over a city, in single precision as the GPS layer holds them.
float FixLon(int i) { return 116.3f + static_cast<float>(i % 97) * 0.001f; }
float FixLat(int i) { return 39.85f + static_cast<float>(i % 89) * 0.001f; }

void BM_Location_Engine(benchmark::State& state) {
    _tamsu_framework::CAppLocation location;
    int i = 0;
    for (auto _ : state) {
        _tamsu_vi::_VDPoint p = location.Coordinate_encrypt(FixLon(i), FixLat(i), 0);
        benchmark::DoNotOptimize(p);
        ++i;
    }
}
BENCHMARK(BM_Location_Engine);

void BM_Location_Geoconv(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        double kx = 0, ky = 0;
        C8420911(FixLon(i), FixLat(i), kx, ky, kGeoconvAccessNumber);
        dpoint_t ll;
        ll.x = kx;
        ll.y = ky;
        dpoint_t mc = ll2mc(ll);
        benchmark::DoNotOptimize(mc);
        ++i;
    }
}
BENCHMARK(BM_Location_Geoconv);

}  // namespace

BENCHMARK_MAIN();
