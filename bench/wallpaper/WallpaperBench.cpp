// CPU cost of one frame of the wallpaper's scene on the engine, with a GL
// stand-in that counts calls and draws nothing, against the phone's budget
// of 16.7 ms a frame; and the heap allocations each frame makes after the
// first scene frame (the frame loop is meant to make none). The scenes are
// the generated ones; the engine's clock steps 33 ms a frame, so every run
// animates the same frames whatever the machine's speed.
#include <benchmark/benchmark.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "AllocationCounter.h"
#include "GlStandIn.h"
#include "LoadModel_Pantelgo.h"
#include "QelvApp.h"
#include "QelvTime.h"
#include "WallpaperScenes.h"

namespace {

constexpr double kBudgetMs = 1000.0 / 60.0;
constexpr uint64_t kFrameMs = 33;

uint64_t g_nowMicros = 1700000000ull * 1000000ull + 250000ull;

int steppedClock(struct timeval* tv) {
    tv->tv_sec = static_cast<time_t>(g_nowMicros / 1000000u);
    tv->tv_usec = static_cast<suseconds_t>(g_nowMicros % 1000000u);
    return 0;
}

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The wallpaper started on the stand-in with the loading screen run out
// and the first scene frame drawn.
struct Wallpaper {
    bool ok = false;
    std::string error;

    Wallpaper() {
        wpbench::installAllocationCounter();
        const char* out = std::getenv("VI_TEST_OUTPUT");
        const std::string dir = std::string(out ? out : "/tmp") + "/wallpaper_bench/";
        if (!wallpaper::writeWallpaperData(dir, wallpaper::Options(), &error)) return;
        QelvSample_SetDataDirectory(dir.c_str());
        QelvTime_SetSource(steppedClock);
        if (QelvSample_Init(4 << 20, 320, 480) != 0) {
            error = "the wallpaper did not start";
            return;
        }
        for (int i = 0; i < 4; ++i) frame(500);
        frame(kFrameMs);
        ok = g_SceneLoaded == 1;
        if (!ok) error = "the scene did not load";
    }
    ~Wallpaper() {
        QelvSample_Shutdown();
        QelvTime_SetSource(nullptr);
    }
    void frame(uint64_t ms) {
        g_nowMicros += ms * 1000u;
        QelvSample_UpdateAndRender();
    }
};

Wallpaper& wallpaperOnce() {
    static Wallpaper w;
    return w;
}

void BM_WallpaperSceneFrame(benchmark::State& state) {
    Wallpaper& w = wallpaperOnce();
    if (!w.ok) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const uint64_t calls = wpbench::glCalls(), draws = wpbench::glDraws(), allocations = wpbench::allocations();
    const double cpu = cpuSeconds();
    for (auto _ : state) w.frame(kFrameMs);
    // Everything is read before the counters' own map allocates.
    const double seconds = cpuSeconds() - cpu;
    const uint64_t madeCalls = wpbench::glCalls() - calls, madeDraws = wpbench::glDraws() - draws;
    const uint64_t madeAllocations = wpbench::allocations() - allocations;
    const double frames = static_cast<double>(state.iterations());
    state.counters["gl_calls/frame"] = static_cast<double>(madeCalls) / frames;
    state.counters["draws/frame"] = static_cast<double>(madeDraws) / frames;
    state.counters["allocs/frame"] = static_cast<double>(madeAllocations) / frames;
    state.counters["budget_share"] = seconds * 1000.0 / frames / kBudgetMs;
}
BENCHMARK(BM_WallpaperSceneFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
