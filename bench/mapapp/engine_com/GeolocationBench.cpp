// Geolocation's figures, each beside its peer in the same run: the engine's
// coordtrans per point against the coordinate library's own entries for the
// same conversion, and reading a 2-hour track file record by record against
// std::getline with strtod over the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "GeoConv.h"
#include "geolocation/GLGPSTrack.h"
#include "util/CoordTransform.h"
#include "vos/VString.h"

namespace {

// Eight longitude/latitude pairs in degrees, longitude first, matching the converters' (x, y)
// order.
const double kPoints[][2] = {
    {116.404, 39.915},  {121.4737, 31.2304}, {113.2644, 23.1291}, {104.0665, 30.5723},
    {87.6168, 43.8256}, {126.6424, 45.7567}, {108.9398, 34.3416}, {91.1409, 29.6456},
};
const int kPointCount = sizeof(kPoints) / sizeof(kPoints[0]);

template <int (*Convert)(double, double, double&, double&)>
void BM_Convert(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        double x = 0, y = 0;
        benchmark::DoNotOptimize(Convert(kPoints[i][0], kPoints[i][1], x, y));
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        i = (i + 1) % kPointCount;
    }
    state.SetItemsProcessed(state.iterations());
}

int EngineWgsToGcj(double x, double y, double& ox, double& oy) {
    return coordtrans("wgs84ll", "gcj02ll", x, y, ox, oy);
}
int LibraryWgsToGcj(double x, double y, double& ox, double& oy) { return C84202(x, y, ox, oy, 604817); }
int EngineGcjToWgs(double x, double y, double& ox, double& oy) {
    return coordtrans("gcj02ll", "wgs84ll", x, y, ox, oy);
}
// Mercator inputs: the city points scaled into kq09 Mercator's range.
int EngineMcToGcj(double x, double y, double& ox, double& oy) {
    // Both the engine and the library peer use this scaling. For example, 116.404 × 111320.7 ≈
    // 12,958,175 and 39.915 × 120000 = 4,789,800.
    return coordtrans("kq09mc", "gcj02ll", x * 111320.7, y * 120000.0, ox, oy);
}
int LibraryMcToGcj(double x, double y, double& ox, double& oy) {
    return C09202(x * 111320.7, y * 120000.0, ox, oy, 604817);
}

BENCHMARK_TEMPLATE(BM_Convert, EngineWgsToGcj)->Name("Wgs84ToGcj02/engine_coordtrans");
BENCHMARK_TEMPLATE(BM_Convert, LibraryWgsToGcj)->Name("Wgs84ToGcj02/geoconv_C84202");
BENCHMARK_TEMPLATE(BM_Convert, EngineGcjToWgs)->Name("Gcj02ToWgs84/engine_coordtrans");
BENCHMARK_TEMPLATE(BM_Convert, EngineMcToGcj)->Name("Kq09McToGcj02/engine_coordtrans");
BENCHMARK_TEMPLATE(BM_Convert, LibraryMcToGcj)->Name("Kq09McToGcj02/geoconv_C09202");

// A 2-hour drive: a fix a second and a status line a minute.
const std::string& TrackPath() {
    // Written once per process and reused by both readers. An empty path is returned if the file
    // cannot be opened.
    static const std::string path = [] {
        std::string p = "/tmp/geolocation_bench_track.txt";
        FILE* f = std::fopen(p.c_str(), "wb");
        if (f == nullptr) return std::string();
        // One type-2 line per second, so 7,200 lines. Longitude grows by 1e-4 and latitude by 5e-5
        // each second. The time fields split s, so s = 3725 gives 1:2:5.
        for (int s = 0; s < 7200; ++s) {
            std::fprintf(f, "2,%.6f,%.6f,12.000000,%.6f,3.000000,2026:12:11:%d:%d:%d,4.000000,%d,0\r\n",
                         116.3 + s * 1e-4, 39.9 + s * 5e-5, static_cast<double>(s % 360), s / 3600, s / 60 % 60, s % 60,
                         1000 * s);
            // A type-3 line whenever s is a multiple of 60, adding 120 lines for 7,320 in all.
            // That total is the items figure both readers report.
            if (s % 60 == 0) std::fprintf(f, "3,9,2026:12:11:%d:%d:%d,%d\r\n", s / 3600, s / 60 % 60, s % 60, 1000 * s);
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

void BM_TrackRead_Engine(benchmark::State& state) {
    _tamsu_vi::CVString wide(TrackPath().c_str());
    for (auto _ : state) {
        navi::CGLGPSTrack track(0);
        track.SetPathFileName(wide.GetBuffer());
        navi::_GL_GPS_Track_Item_t item;
        int end = 0;
        int records = 0;
        while (track.GetRecord(&item, &end, 0) == 1 && !end) ++records;
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * 7320);
}
BENCHMARK(BM_TrackRead_Engine)->Name("TrackRead2h/engine_CGLGPSTrack")->Unit(benchmark::kMillisecond);

// The peer: lines by std::getline, each field by strtod, no conversion.
void BM_TrackRead_Getline(benchmark::State& state) {
    for (auto _ : state) {
        std::ifstream in(TrackPath(), std::ios::binary);
        std::string line;
        double sum = 0;
        int records = 0;
        while (std::getline(in, line)) {
            const char* p = line.c_str();
            char* next = nullptr;
            for (;;) {
                // strtod reads as far as a number goes. On "2026:12:11:..." it reads 2026 and
                // stops at ':', and the comma search resumes from there. A line ends when no comma
                // follows.
                sum += std::strtod(p, &next);
                const char* comma = std::strchr(next, ',');
                if (comma == nullptr) break;
                p = comma + 1;
            }
            ++records;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * 7320);
}
BENCHMARK(BM_TrackRead_Getline)->Name("TrackRead2h/getline_strtod")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
