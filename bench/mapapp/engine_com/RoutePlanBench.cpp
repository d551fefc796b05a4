// Figures of route planning, each beside its peer in the same run: parsing
// 1 MB and 3 MB route answers (conversion, JSON, decoding, Build) against the
// common layer's JSON parse alone on the same bytes; the bytes copied while
// collecting a 3 MB answer in 102,400-byte pieces against a doubling buffer;
// and a rectangle query that hits nothing on a 2,000-step route; last, the
// memory both parses take at their peak, measured once in a child process.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "NaviRouteBuilder.h"
#include "RouteAnswerWriter.h"
#include "com/util/json/cJSON.h"
#include "route_plan/RoutePlan.h"
#include "route_plan/RoutePlanControl.h"
#include "util/NMem.h"
#include "vos/VCMMap.h"

namespace {

// A one-leg answer of at least bytes bytes: steps of three links each.
std::string AnswerOfSize(size_t bytes) {
    vitest::RouteAnswerSpec spec;
    spec.wps = {{116.0, 39.0}, {117.0, 40.0}};
    vitest::LegAnswerSpec leg;
    vitest::ShapePoint cur{116.0, 39.0};
    std::string text;
    size_t steps = 64;
    for (;;) {
        leg.steps.clear();
        cur = {116.0, 39.0};
        for (size_t s = 0; s < steps; ++s) {
            vitest::StepAnswerSpec step;
            step.roadName = "G4京藏";
            step.turn = 3;
            for (int k = 0; k < 3; ++k) {
                vitest::LinkAnswerSpec link = vitest::RouteAnswerWriter::Link(cur, 4, 50);
                cur = link.points.back();
                step.links.push_back(link);
            }
            vitest::GuideAnswerSpec lanes;
            lanes.type = 2;
            lanes.linkIdx = "2";
            lanes.laneNum = 3;
            step.guides = {lanes};
            leg.steps.push_back(step);
        }
        spec.legs = {leg};
        text = vitest::RouteAnswerWriter::Write(spec);
        if (text.size() >= bytes) return text;
        steps = steps * bytes / text.size() + 1;
    }
}

// A /proc/self/status figure in bytes ("VmRSS", "VmHWM"); -1 when unknown.
long long StatusBytes(const char* name) {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long long kb = -1;
    size_t n = strlen(name);
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (strncmp(line, name, n) == 0 && line[n] == ':') {
            kb = atoll(line + n + 1);
            break;
        }
    }
    fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// How far the resident size rises above its start while run runs, measured
// in a forked child whose peak is reset first; -1 when it cannot be told.
double PeakMegabytes(const std::function<void()>& run) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        malloc_trim(0);
        FILE* clear = fopen("/proc/self/clear_refs", "w");
        long long rise = -1;
        if (clear != nullptr && fputs("5", clear) >= 0 && fclose(clear) == 0) {
            long long start = StatusBytes("VmRSS");
            run();
            long long peak = StatusBytes("VmHWM");
            if (start >= 0 && peak >= start) rise = peak - start;
        }
        ssize_t written = write(fds[1], &rise, sizeof(rise));
        _exit(written == static_cast<ssize_t>(sizeof(rise)) ? 0 : 1);
    }
    close(fds[1]);
    long long rise = -1;
    bool got = child > 0 && read(fds[0], &rise, sizeof(rise)) == static_cast<ssize_t>(sizeof(rise));
    close(fds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return got && rise >= 0 ? static_cast<double>(rise) / (1 << 20) : -1;
}

void PrepareRoute(navi::CRoute& route) {
    route.Clear();
    navi::CRouteLeg* leg = NNew<navi::CRouteLeg>(1, __FILE__, __LINE__);
    if (leg != nullptr && !route.AddLeg(leg)) NDelete(leg);
}

void BM_ParseAnswer(benchmark::State& state) {
    _tamsu_vi::CVCMMap::GlobalInit();
    std::string answer = AnswerOfSize(static_cast<size_t>(state.range(0)) << 20);
    navi::CRoutePlan plan;
    navi::CRoute route;
    for (auto _ : state) {
        state.PauseTiming();
        PrepareRoute(route);
        std::string text = answer;
        state.ResumeTiming();
        auto result = navi::NE_RoutePlan_Result_Unusable;
        plan.ParserRoute(&text[0], result, &route, nullptr, nullptr);
        if (result != 0) state.SkipWithError("the answer did not parse");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_ParseAnswer)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_JsonParseOnly(benchmark::State& state) {
    std::string answer = AnswerOfSize(static_cast<size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        _tamsu_vi::cJSON* root = _tamsu_vi::cJSON_Parse(answer.c_str());
        if (root == nullptr) state.SkipWithError("not JSON");
        _tamsu_vi::cJSON_Delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_JsonParseOnly)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Bytes moved while a 3 MB answer arrives in 102,400-byte pieces: the
// control's buffer (read from its capacity as it grows) and a doubling one.
void BM_CollectAnswer(benchmark::State& state) {
    const size_t total = 3u << 20;
    const size_t piece = 102400;
    std::string data(piece, 'x');
    double copiedControl = 0;
    double copiedDoubling = 0;
    for (auto _ : state) {
        navi::CRoutePlanControl control;
        navi::CRPConfig config;
        control.Init(nullptr, &config, "");
        _tamsu_vi::tag_MessageExtParam ext = {0, 200, 0};
        unsigned int capacity = control.GetBufferCapacity();
        size_t used = 0;
        size_t doublingCap = piece;
        copiedControl = copiedDoubling = 0;
        while (used < total) {
            control.Update(nullptr, 1002, reinterpret_cast<unsigned long>(data.data()), piece, ext);
            if (control.GetBufferCapacity() != capacity) copiedControl += static_cast<double>(used);
            capacity = control.GetBufferCapacity();
            if (used + piece + 1 > doublingCap) {
                copiedDoubling += static_cast<double>(used);
                while (used + piece + 1 > doublingCap) doublingCap *= 2;
            }
            used += piece;
        }
    }
    state.counters["copied_control_MB"] = copiedControl / (1 << 20);
    state.counters["copied_doubling_MB"] = copiedDoubling / (1 << 20);
    state.counters["ratio"] = copiedControl / copiedDoubling;
}
BENCHMARK(BM_CollectAnswer)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LinksByRectangleNoHit(benchmark::State& state) {
    vitest::NaviRouteBuilder b;
    for (int s = 0; s < 2000; ++s)
        b.Step(100).Link(vitest::NaviRouteBuilder::StraightLink(116.0, 39.0 + s * 0.001, 100, 3));
    navi::CRoute route;
    if (!b.BuildInto(route)) state.SkipWithError("no route");
    navi::_Route_ShapeID_t id = {0, 0, 0, 0, 0};
    navi::_NE_Rect_t far = {10, 11, 11, 10};
    _tamsu_vi::CVArray<navi::CRPLink*, navi::CRPLink*> links;
    for (auto _ : state) {
        route.GetNextBatchLinkByGpsMbr(id, far, links);
        benchmark::DoNotOptimize(links.GetSize());
    }
}
BENCHMARK(BM_LinksByRectangleNoHit)->Unit(benchmark::kMicrosecond);

// The memory each parse takes at its peak, beside the JSON parse alone. Run
// last and once: the child process it forks would otherwise disturb the
// timings of the benchmarks after it.
void BM_ParsePeakMemory(benchmark::State& state) {
    _tamsu_vi::CVCMMap::GlobalInit();
    std::string answer = AnswerOfSize(static_cast<size_t>(state.range(0)) << 20);
    navi::CRoutePlan plan;
    double route = 0;
    double json = 0;
    for (auto _ : state) {
        // A fresh route, so that nothing freed before the run is reused.
        route = PeakMegabytes([&] {
            navi::CRoute fresh;
            PrepareRoute(fresh);
            std::string text = answer;
            auto result = navi::NE_RoutePlan_Result_Unusable;
            plan.ParserRoute(&text[0], result, &fresh, nullptr, nullptr);
        });
        json = PeakMegabytes([&] {
            std::string text = answer;
            _tamsu_vi::cJSON* root = _tamsu_vi::cJSON_Parse(text.c_str());
            _tamsu_vi::cJSON_Delete(root);
        });
    }
    state.counters["route_peak_MB"] = route;
    state.counters["json_peak_MB"] = json;
    state.counters["ratio"] = json > 0 ? route / json : 0;
}
BENCHMARK(BM_ParsePeakMemory)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
