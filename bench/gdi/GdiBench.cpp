// The polygon clipper on a tile's worth of building outlines (their union,
// their triangle strips, the roofs and walls built from them) and the
// anti-aliased polygon filler in pixels per second. Peers, when the build
// found them: the Clipper library for the union and cairo for the fill.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "com/gdi/GDIBitmap.h"
#include "com/gdi/GDIDC.h"
#include "com/gdi/GDIPolygon.h"
#include "com/gdi/bgl/BGLPolySurface.h"
#include "com/util/PolygonClip.h"

#ifdef VI_BENCH_CLIPPER
#include <polyclipping/clipper.hpp>
#endif
#ifdef VI_BENCH_CAIRO
#include <cairo/cairo.h>
#endif

using namespace _tamsu_vi;

namespace {

// Buildings sit on a kGrid x kGrid lattice of kCell-unit cells, so the set spans 1000 x 1000 units
// and cell (i, j) is centred at (i*10+5, j*10+5).
constexpr int kGrid = 100;  // 100 x 100 = 10,000 buildings
constexpr double kCell = 10.0;

// One building: its corners in float units, and which of the two union inputs it goes to.
struct Outline {
    std::vector<gpc_vertex> v;
    bool subject;  // checkerboard half: neighbours in a row overlap across halves
};

// Star-shaped outlines of 4 to 9 corners around each cell's centre; those
// of neighbouring cells in a row or column may overlap.
const std::vector<Outline>& Buildings() {
    // Built on the first call and kept for the process; with the fixed seed below, every benchmark
    // and every run sees the same outlines.
    static std::vector<Outline> all;
    if (!all.empty()) return all;
    uint32_t seed = 2024;
    // Linear congruential step; next() keeps the top 24 bits of the 32-bit state and divides by
    // 2^24, so it returns a value in [0, 1).
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            Outline o;
            o.subject = (i + j) % 2 == 0;
            // Corner count is 4 plus floor(next() * 6), so 4 to 9; for example next() = 0.5 gives
            // 7.
            int n = 4 + static_cast<int>(next() * 6);
            double cx = i * kCell + kCell / 2, cy = j * kCell + kCell / 2;
            // A random starting angle in [0, 2π) turns each outline so corners do not line up from
            // cell to cell.
            double turn = next() * 6.2831853;
            for (int k = 0; k < n; ++k) {
                double a = turn + 6.2831853 * k / n;
                // Radius 3.0 to 6.2: centres in a row are 10 apart, so two outlines can overlap
                // only when their facing radii sum above 10, while 2 x 6.2 = 12.4 stays under the
                // diagonal spacing of about 14.1, so outlines of the same checkerboard half never
                // touch.
                double r = 3.0 + next() * 3.2;
                // Corners go round at increasing angles, giving a simple star-shaped contour.
                o.v.push_back({static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a))});
            }
            all.push_back(o);
        }
    }
    return all;
}

// Adds each outline as one contour with hole flag 0 to subject or clip, by its checkerboard half.
void Fill(gpc_polygon* subject, gpc_polygon* clip) {
    for (const Outline& o : Buildings()) {
        // gpc_vertex_list takes a non-const pointer, hence the const_cast on the cached outline
        // data.
        gpc_vertex_list list{static_cast<int32_t>(o.v.size()), const_cast<gpc_vertex*>(o.v.data())};
        gpc_add_contour(o.subject ? subject : clip, &list, 0);
    }
}

void BM_UnionOfBuildings(benchmark::State& state) {
    // Zero contours and null arrays start empty polygons that Fill grows once, before the timed
    // loop.
    gpc_polygon subject{0, nullptr, nullptr}, clip{0, nullptr, nullptr};
    Fill(&subject, &clip);
    int contours = 0;
    for (auto _ : state) {
        gpc_polygon result;
        // Each round unions the same two inputs afresh; freeing the result inside the loop keeps
        // memory flat across iterations.
        gpc_polygon_clip(GPC_UNION, &subject, &clip, &result);
        // The counter reports the last round's contour count, for comparison with the Clipper
        // peer.
        contours = result.num_contours;
        gpc_free_polygon(&result);
    }
    state.counters["contours"] = contours;
    gpc_free_polygon(&subject);
    gpc_free_polygon(&clip);
}
BENCHMARK(BM_UnionOfBuildings)->Unit(benchmark::kMillisecond);

#ifdef VI_BENCH_CLIPPER
void BM_UnionOfBuildings_Clipper(benchmark::State& state) {
    ClipperLib::Paths subject, clip;
    for (const Outline& o : Buildings()) {
        ClipperLib::Path p;
        for (const gpc_vertex& v : o.v) {
            // Clipper works on integers, so coordinates are scaled by 1024 and rounded: 5.25
            // becomes 5376.
            p.push_back(ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(v.x * 1024.0)),
                                             static_cast<ClipperLib::cInt>(std::llround(v.y * 1024.0))));
        }
        (o.subject ? subject : clip).push_back(p);
    }
    size_t contours = 0;
    for (auto _ : state) {
        // A fresh Clipper each round, so adding the paths is timed along with the union.
        ClipperLib::Clipper c;
        c.AddPaths(subject, ClipperLib::ptSubject, true);
        c.AddPaths(clip, ClipperLib::ptClip, true);
        ClipperLib::Paths out;
        // Even-odd on both inputs; since outlines within one input never overlap, this gives the
        // same regions as non-zero would.
        c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        contours = out.size();
    }
    state.counters["contours"] = static_cast<double>(contours);
}
BENCHMARK(BM_UnionOfBuildings_Clipper)->Unit(benchmark::kMillisecond);
#endif

void BM_StripsOfBuildings(benchmark::State& state) {
    const auto& all = Buildings();
    long long strips = 0;
    for (auto _ : state) {
        // Reset each round so the counter holds one round's total, not a sum over iterations.
        strips = 0;
        for (const Outline& o : all) {
            // A one-entry hole array with 0 marks the single contour as outer.
            int32_t hole = 0;
            gpc_vertex_list list{static_cast<int32_t>(o.v.size()), const_cast<gpc_vertex*>(o.v.data())};
            // The polygon is built on the stack around the outline's storage, so only the tristrip
            // result is freed.
            gpc_polygon p{1, &hole, &list};
            gpc_tristrip t;
            gpc_polygon_to_tristrip(&p, &t);
            strips += t.num_strips;
            gpc_free_tristrip(&t);
        }
    }
    state.counters["strips"] = static_cast<double>(strips);
}
BENCHMARK(BM_StripsOfBuildings)->Unit(benchmark::kMillisecond);

// What the building layer does per tile: roofs and shaded walls of every
// outline in tile-local units.
void BM_RoofsAndWallsOfBuildings(benchmark::State& state) {
    // Conversion to 16-bit points happens once, outside the timing.
    std::vector<std::vector<_VPointS3>> outlines;
    for (const Outline& o : Buildings()) {
        std::vector<_VPointS3> s;
        for (const gpc_vertex& v : o.v) {
            _VPointS3 p;
            // Truncation toward zero; coordinates stay within about -1 to 1001, well inside
            // int16_t.
            p.x = static_cast<int16_t>(v.x);
            p.y = static_cast<int16_t>(v.y);
            p.z = 30;
            s.push_back(p);
        }
        outlines.push_back(s);
    }
    for (auto _ : state) {
        CVArray<_VPointS3> roof, walls;
        CVArray<unsigned short> indices;
        CVArray<uint32_t> colours;
        // A tile's arrays grow in large steps, as the layer sizes them.
        roof.SetSize(0, 1 << 16);
        walls.SetSize(0, 1 << 16);
        indices.SetSize(0, 1 << 16);
        colours.SetSize(0, 1 << 16);
        for (auto& s : outlines) {
            // Every outline appends to the same four arrays, so one round fills them with all
            // 10,000 buildings.
            BGLCreatePolySurfaceList(roof, indices, s.data(), static_cast<int>(s.size()), 0, 1.0f);
            BGLCreatePolyHouseSideList(walls, colours, s.data(), static_cast<int>(s.size()), 0xFF000000ul, 0, 1.0f);
        }
        // Keeps the roof data observable so the building calls are not optimised away.
        benchmark::DoNotOptimize(roof.GetData());
    }
}
BENCHMARK(BM_RoofsAndWallsOfBuildings)->Unit(benchmark::kMillisecond);

constexpr int kCanvas = 512;

// A 48-corner star in 24.8 fixed point over most of the canvas.
std::vector<_VPoint> Star() {
    std::vector<_VPoint> pts;
    for (int k = 0; k < 48; ++k) {
        double a = 6.2831853 * k / 48;
        // Even corners at radius 240 and odd at 170 form the spikes; around 256.5 the outer
        // corners span 16.5 to 496.5, inside the 512 canvas.
        double r = (k % 2 == 0 ? 240.0 : 170.0);
        _VPoint p;
        // Multiplying by 256 gives 24.8 fixed point: 496.5 becomes 127104.
        p.x = static_cast<int32_t>((256.5 + r * std::cos(a)) * 256);
        p.y = static_cast<int32_t>((256.5 + r * std::sin(a)) * 256);
        pts.push_back(p);
    }
    return pts;
}

double StarArea(const std::vector<_VPoint>& pts) {
    double a = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const _VPoint& p = pts[i];
        const _VPoint& q = pts[(i + 1) % pts.size()];
        // Shoelace term; each product of two 24.8 values carries a factor of 65536, divided out so
        // the area is in square pixels.
        a += (static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y) / 65536.0;
    }
    // The absolute value makes the result independent of the corners' winding direction.
    return std::fabs(a) / 2;
}

void BM_FillPolygon(benchmark::State& state) {
    void* dc = GDICreateDC();
    void* bmp = GDICreateBitmap(kCanvas, kCanvas, 32, nullptr);
    GDIDeleteBitmap(GDISelectBitmap(dc, bmp));
    std::vector<_VPoint> star = Star();
    for (auto _ : state) {
        // The same star is filled onto the same canvas every round.
        GDIFillPolygonSmoothAlpha(dc, star.data(), static_cast<int>(star.size()), 0xFF3366CCul, 200);
    }
    // Star area times rounds over elapsed time, so the rate counts covered pixels rather than
    // canvas pixels.
    state.counters["pixels_per_second"] =
        benchmark::Counter(StarArea(star) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    GDIDeleteDC(dc);
    GDIDeleteBitmap(bmp);
}
BENCHMARK(BM_FillPolygon)->Unit(benchmark::kMicrosecond);

#ifdef VI_BENCH_CAIRO
void BM_FillPolygon_Cairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCanvas, kCanvas);
    cairo_t* cr = cairo_create(surface);
    std::vector<_VPoint> star = Star();
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Alpha 200/255 matches the 200 passed to the GDI fill.
    cairo_set_source_rgba(cr, 0.8, 0.4, 0.2, 200 / 255.0);
    for (auto _ : state) {
        // The path is rebuilt each round because cairo_fill clears the current path; dividing by
        // 256 undoes the 24.8 fixed point.
        cairo_move_to(cr, star[0].x / 256.0, star[0].y / 256.0);
        for (size_t i = 1; i < star.size(); ++i) cairo_line_to(cr, star[i].x / 256.0, star[i].y / 256.0);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    // Flushes pending drawing before the surface and context are destroyed.
    cairo_surface_flush(surface);
    state.counters["pixels_per_second"] =
        benchmark::Counter(StarArea(star) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_FillPolygon_Cairo)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
