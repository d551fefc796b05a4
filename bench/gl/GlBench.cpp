// World-to-screen conversion and strip building, the two things the map's
// layers do for every label and line of a frame. Each has a peer written
// here: a plain double-precision projection with the same saved matrices,
// and a plain extrusion of every segment into its own quad in std::vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "EglContext.h"
#include "com/gdi/bgl/BGLPolyLine.h"
#include "com/gdi/bgl/VBGL.h"

using namespace _tamsu_vi;

namespace {

constexpr int kPoints = 1024;
constexpr int kLinePoints = 10000;

// A tilted, turned map view of a portrait surface, on a real GL ES 1.1
// context (the camera reloads the GL projection).
bool setUpView() {
    static vitest::EglContext* gl = nullptr;
    if (gl == nullptr) {
        gl = new vitest::EglContext;
        if (!gl->create(480, 800, 1)) {
            std::fprintf(stderr, "no GL ES 1.1 context: %s\n", gl->error().c_str());
            return false;
        }
    }
    CVBGL::VBGLResize(480, 800, 0, 0, 0);
    CVPoint offset(0, 0);
    CVBGL::SaveMatrix(offset, 480, 800, -30.0f, 20.0f, 1.5f, 0);
    return true;
}

std::vector<_VPoint3> viewPoints() {
    std::vector<_VPoint3> pts(kPoints);
    unsigned seed = 12345;
    for (auto& p : pts) {
        seed = seed * 1103515245u + 12345u;
        p.x = static_cast<int>((seed >> 8) % 300) - 150;
        seed = seed * 1103515245u + 12345u;
        p.y = static_cast<int>((seed >> 8) % 400) - 200;
        p.z = 0;
    }
    return pts;
}

// Projects the view points with project(point, &sx, &sy) on the tilted view.
template <class Project>
void runProjection(benchmark::State& state, Project project) {
    if (!setUpView()) {
        state.SkipWithError("no GL context");
        return;
    }
    const std::vector<_VPoint3> pts = viewPoints();
    int sx = 0, sy = 0;
    for (auto _ : state) {
        for (const _VPoint3& p : pts) {
            project(p, &sx, &sy);
            benchmark::DoNotOptimize(sx);
            benchmark::DoNotOptimize(sy);
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_World2Screen(benchmark::State& state) {
    runProjection(state, [](const _VPoint3& p, int* sx, int* sy) { CVBGL::World2Screen(p.x, p.y, p.z, sx, sy); });
}
BENCHMARK(BM_World2Screen);

// The peer: the textbook projection in double precision, full clip w,
// rounding half away from zero.
bool plainProject(double x, double y, double z, const float* mv, const float* proj, const int32_t* vp, int* sx,
                  int* sy) {
    double e[4], c[4];
    for (int r = 0; r < 4; ++r) e[r] = mv[r] * x + mv[4 + r] * y + mv[8 + r] * z + mv[12 + r];
    for (int r = 0; r < 4; ++r) c[r] = proj[r] * e[0] + proj[4 + r] * e[1] + proj[8 + r] * e[2] + proj[12 + r] * e[3];
    if (c[3] == 0.0) return false;
    const double nx = c[0] / c[3], ny = c[1] / c[3], nz = c[2] / c[3];
    if (nz < -1.0 || nz > 1.0) return false;
    const double wx = (nx * 0.5 + 0.5) * vp[2] + vp[0];
    const double wy = vp[3] - ((ny * 0.5 + 0.5) * vp[3] + vp[1]);
    *sx = static_cast<int>(wx < 0 ? wx - 0.5 : wx + 0.5);
    *sy = static_cast<int>(wy < 0 ? wy - 0.5 : wy + 0.5);
    return true;
}

void BM_World2Screen_PlainDoubleProjection(benchmark::State& state) {
    runProjection(state, [](const _VPoint3& p, int* sx, int* sy) {
        plainProject(p.x, p.y, p.z, CVBGL::m_modelview, CVBGL::m_projection, CVBGL::m_viewport, sx, sy);
    });
}
BENCHMARK(BM_World2Screen_PlainDoubleProjection);

// A road-like line of 10,000 points in map units: steps of 20 to 60 units
// with gentle and sharp turns.
std::vector<_VPoint3> longLine() {
    std::vector<_VPoint3> pts(kLinePoints);
    double x = 12000000.0, y = 4000000.0, heading = 0.0;
    unsigned seed = 777;
    for (auto& p : pts) {
        p.x = static_cast<int>(x);
        p.y = static_cast<int>(y);
        p.z = 0;
        seed = seed * 1103515245u + 12345u;
        heading += (static_cast<int>((seed >> 8) % 121) - 60) * M_PI / 180.0;
        const double step = 20.0 + (seed >> 20) % 40;
        x += std::cos(heading) * step;
        y += std::sin(heading) * step;
    }
    return pts;
}

// Empties an array but keeps its block, as a layer refilling its buffers
// does; growth is measured separately (BM_StripTextured10kFreshArrays).
template <class A>
void empty(A& a) {
    if (a.GetSize() > 0) a.RemoveAt(0, a.GetSize());
}

// Builds the long line's strip with build(v, uv, idx, points) into arrays
// emptied and refilled at each round.
template <class Build>
void runReusedArrays(benchmark::State& state, Build build) {
    const std::vector<_VPoint3> pts = longLine();
    int64_t vertices = 0;
    BGLVertexArray v;
    BGLTexCoordArray uv;
    BGLIndexArray idx;
    for (auto _ : state) {
        empty(v);
        empty(uv);
        empty(idx);
        build(v, uv, idx, pts.data());
        vertices += v.GetSize();
        benchmark::DoNotOptimize(v.GetData());
    }
    state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
}

void BM_StripTextured10k(benchmark::State& state) {
    runReusedArrays(state, [](BGLVertexArray& v, BGLTexCoordArray& uv, BGLIndexArray& idx, const _VPoint3* pts) {
        CreatePolyLineTextrueFixedListS(v, uv, idx, pts, kLinePoints, 64.0f, 8.0f);
    });
}
BENCHMARK(BM_StripTextured10k);

void BM_StripTextured10kFreshArrays(benchmark::State& state) {
    const std::vector<_VPoint3> pts = longLine();
    int64_t vertices = 0;
    for (auto _ : state) {
        BGLVertexArray v;
        BGLTexCoordArray uv;
        BGLIndexArray idx;
        CreatePolyLineTextrueFixedListS(v, uv, idx, pts.data(), kLinePoints, 64.0f, 8.0f);
        vertices += v.GetSize();
        benchmark::DoNotOptimize(v.GetData());
    }
    state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StripTextured10kFreshArrays);

void BM_StripCropped10k(benchmark::State& state) {
    runReusedArrays(state, [](BGLVertexArray& v, BGLTexCoordArray& uv, BGLIndexArray& idx, const _VPoint3* pts) {
        BGLCreatePolyLineCropFixedList(v, uv, idx, pts, kLinePoints, 0, 16.0f, 1);
    });
}
BENCHMARK(BM_StripCropped10k);

// The peer: every segment its own quad (no joins, no texture length), into
// std::vectors of the same element types, refilled the same way.
void BM_StripPlainQuads10k(benchmark::State& state) {
    const std::vector<_VPoint3> pts = longLine();
    int64_t vertices = 0;
    std::vector<_VPointF3> v;
    std::vector<float> uv;
    std::vector<unsigned short> idx;
    for (auto _ : state) {
        v.clear();
        uv.clear();
        idx.clear();
        const float rx = static_cast<float>(pts[0].x), ry = static_cast<float>(pts[0].y);
        for (int i = 0; i + 1 < kLinePoints; ++i) {
            const double dx = pts[i + 1].x - pts[i].x, dy = pts[i + 1].y - pts[i].y;
            const double len = std::max(std::sqrt(dx * dx + dy * dy), 0.00001);
            const double nx = -dy / len * 8.0, ny = dx / len * 8.0;
            const unsigned short b = static_cast<unsigned short>(v.size());
            for (int end = 0; end < 2; ++end) {
                const float cx = static_cast<float>(pts[i + end].x) - rx, cy = static_cast<float>(pts[i + end].y) - ry;
                v.push_back({static_cast<float>(cx - nx), static_cast<float>(cy - ny), 0.0f});
                v.push_back({static_cast<float>(cx + nx), static_cast<float>(cy + ny), 0.0f});
                uv.insert(uv.end(), {0.0f, 0.0f, 1.0f, 0.0f});
            }
            idx.insert(idx.end(), {static_cast<unsigned short>(b + 1), b, static_cast<unsigned short>(b + 2),
                                   static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
                                   static_cast<unsigned short>(b + 3)});
        }
        vertices += static_cast<int64_t>(v.size());
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(vertices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StripPlainQuads10k);

}  // namespace

BENCHMARK_MAIN();
