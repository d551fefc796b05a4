// Figures of route guidance's guide points, each beside its peer in the same
// run: building both guide-point buffers and sliding them along a 2,000-step
// route (guide points per ms); and, per position fix, dropping passed points
// plus finding the next guide point in the sliding buffer against a plain
// linear scan of the route's guides from the start.
#include <benchmark/benchmark.h>

#include <string>

#include "NaviRouteBuilder.h"
#include "driver_guide/routeguide/RGGuidePoints.h"
#include "route_plan/Route.h"

namespace {

using navi::_RG_GP_Config_t;
using navi::_RG_GP_Kind_t;
using navi::CRGGPHandler;
using navi::CRGGuidePoint;
using navi::CRGGuidePoints;
using navi::CRoute;

int AcceptAll(const CRoute*, const navi::_Route_GuideID_t&) { return 1; }

const _RG_GP_Config_t kMain = {20, {21, 511, 0, 255, 0, 0, 0}, 0, 0, AcceptAll};
const _RG_GP_Config_t kSecond = {5, {239, 96, 61, 128, 28, 127, 4}, 1, 1, AcceptAll};
const _RG_GP_Kind_t kBranch = {1, 0xFFFFFFFFu, 0, 0, 0, 0, 0};
constexpr int kSteps = 2000;

// Steps of two 100 m links, each ending in a turn onto another road; every
// third step also has lanes, every fifth a camera.
const CRoute& LongRoute() {
    static CRoute* route = [] {
        auto* r = new CRoute;
        vitest::NaviRouteBuilder b;
        for (int s = 0; s < kSteps; ++s) {
            b.Step();
            for (int k = 0; k < 2; ++k) {
                vitest::LinkSpec link =
                    vitest::NaviRouteBuilder::StraightLink(116.0, 39.0 + (s * 2 + k) * 0.001, 100, 3);
                link.name = s % 2 == 0 ? u"A" : u"B";
                b.Link(link);
            }
            navi::_Route_GuideInfo_t cross = vitest::NaviRouteBuilder::Guide(navi::RP_GuideKind_Cross);
            cross.stCross.enTurnKind = static_cast<navi::_RP_Turn_Kind_Enum>(s % 2 == 0 ? 3 : 7);
            cross.stCross.unCrossAttr = 1;
            cross.stCross.nInLinkIdx = 1;
            cross.stCross.nManeuverShapeIdx = 2;
            if (s % 3 == 0) {
                navi::_Route_GuideInfo_t lane = vitest::NaviRouteBuilder::Guide(navi::RP_GuideKind_Lane);
                lane.stLane.nLinkIdx = 1;
                lane.stLane.nLaneCnt = 3;
                lane.stLane.unArrowLow = 0x82;
                b.AddGuide(lane);
            }
            if (s % 5 == 0) {
                navi::_Route_GuideInfo_t camera = vitest::NaviRouteBuilder::Guide(navi::RP_GuideKind_Camera);
                camera.stCamera.nSubType = 4;
                b.AddGuide(camera);
            }
            b.AddGuide(cross);
        }
        if (!b.BuildInto(*r)) std::abort();
        return r;
    }();
    return *route;
}

// Fills the buffer and slides it to the route's end; the points buffered.
int SlideToEnd(CRGGuidePoints& buf, const _RG_GP_Config_t& config, CRoute* route) {
    buf.Build(&config, route, navi::RG_GP_RemoveMode_Slide, 0);
    int built = buf.GetSize();
    CRGGPHandler builder;
    builder.SetInfo(route, config);
    while (!buf.IsEndClosed()) {
        buf.SetVehicleAddDist(buf.GetAt(buf.GetSize() - 1).GetAddDist());
        int before = buf.GetSize();
        int ret = buf.BufferGP(1, &builder, config.nCapacity - before);
        built += buf.GetSize() - before;
        if (ret != 1) break;
    }
    return built;
}

void BM_BuildBothBuffersAlongRoute(benchmark::State& state) {
    CRoute* route = const_cast<CRoute*>(&LongRoute());
    int64_t points = 0;
    for (auto _ : state) {
        CRGGuidePoints main;
        CRGGuidePoints second;
        points += SlideToEnd(main, kMain, route);
        points += SlideToEnd(second, kSecond, route);
        benchmark::DoNotOptimize(main.GetSize());
    }
    // Items are guide points buffered: a thousandth of the rate per ms.
    state.SetItemsProcessed(points);
}
BENCHMARK(BM_BuildBothBuffersAlongRoute)->Unit(benchmark::kMillisecond);

// Fixes every 50 m along the route.
void BM_FixSlidingBuffer(benchmark::State& state) {
    CRoute* route = const_cast<CRoute*>(&LongRoute());
    int total = static_cast<int>(route->GetLength() > 0 ? route->GetLength() : kSteps * 200);
    int64_t fixes = 0;
    for (auto _ : state) {
        CRGGuidePoints buf;
        buf.Build(&kMain, route, navi::RG_GP_RemoveMode_Slide, 0);
        int64_t sum = 0;
        for (int d = 0; d < total; d += 50) {
            buf.SetVehicleAddDist(d);
            CRGGuidePoint next;
            int ret = buf.GetGuidePointFrontVehicle(&kBranch, next);
            while (ret == 7) ret = buf.GetGuidePointFrontVehicle(&kBranch, next);
            sum += next.GetAddDist();
            ++fixes;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(fixes);
}
BENCHMARK(BM_FixSlidingBuffer)->Unit(benchmark::kMillisecond);

void BM_FixLinearScanPeer(benchmark::State& state) {
    const CRoute& route = LongRoute();
    int total = static_cast<int>(route.GetLength() > 0 ? route.GetLength() : kSteps * 200);
    int64_t fixes = 0;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int d = 0; d < total; d += 50) {
            double found = -1;
            for (int l = 0; l < route.GetLegSize() && found < 0; ++l) {
                const navi::CRouteLeg& leg = *route[l];
                for (int s = 0; s < leg.GetStepSize() && found < 0; ++s) {
                    const navi::CRouteStep& step = *leg[static_cast<unsigned int>(s)];
                    for (int g = 0; g < step.GetGuideSize(); ++g) {
                        const navi::CGuideInfo* guide = step.GetGuideInfoByIdx(static_cast<unsigned int>(g));
                        if ((guide->GetGuideInfo().unKind & navi::RP_GuideKind_Cross) != 0 &&
                            guide->GetAddDist() >= d) {
                            found = guide->GetAddDist();
                            break;
                        }
                    }
                }
            }
            sum += static_cast<int64_t>(found);
            ++fixes;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(fixes);
}
BENCHMARK(BM_FixLinearScanPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
