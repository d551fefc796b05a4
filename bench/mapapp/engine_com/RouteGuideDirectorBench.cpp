// Figures of the guidance director, beside a plain peer in the same run:
//
//   BM_DirectorCycle     one guidance cycle (trim, make, update all writers,
//                        events built and taken) per matched result every
//                        50 m along a 2,000-step route with lanes, cameras
//                        and junction pictures; counters give the actions
//                        each writer held at the busiest point
//   BM_LinearGuideWalk   per result, one linear walk over all the route's
//                        guide records (what a writer without guide-point
//                        buffers would do)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "NaviRouteBuilder.h"
#include "driver_guide/routeguide/RGActionWriterControl.h"
#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGEvents.h"
#include "driver_guide/routeguide/RGSignActionWriter.h"
#include "driver_guide/routeguide/RGSpeakActionWriter.h"
#include "driver_guide/routeguide/RGViewActionWriter.h"
#include "driver_guide/routeguide/RouteGuide.h"
#include "driver_guide/routeguide/RouteGuideDirector.h"
#include "route_plan/Route.h"
#include "vos/VCMMap.h"

namespace {

// Each step is two 100 m links, so the route is kSteps * 200 = 400,000 m long, and MatchAt clamps
// step indexes to kSteps - 1.
constexpr int kSteps = 2000;
// One matched result every 50 m, from 0 to the route's length inclusive: 400,000 / 50 + 1 = 8,001
// results per iteration of either benchmark.
constexpr int kResultStride = 50;

// Steps of two 100 m links heading north, each ending in a turn onto the
// other road; every third step has lanes, every fifth a camera and every
// seventh a junction picture.
navi::CRoute& GuidedRoute() {
    // Built once on first call and kept for the whole run. Both benchmarks call this before their
    // timed loops, so the build is never timed.
    static navi::CRoute* route = [] {
        auto* r = new navi::CRoute;
        vitest::NaviRouteBuilder b;
        for (int s = 0; s < kSteps; ++s) {
            b.Step(200, 20);
            for (int k = 0; k < 2; ++k) {
                vitest::LinkSpec link =
                    vitest::NaviRouteBuilder::StraightLink(116.0, 39.0 + (s * 2 + k) * 0.0009, 100, 3);
                // The road name alternates by step, so every junction leads onto a differently
                // named road.
                link.name = s % 2 == 0 ? u"甲路" : u"乙路";
                b.Link(link);
            }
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
                camera.stCamera.nSpeed = 60;
                camera.stCamera.nLinkIdx = 1;
                camera.stCamera.stPos = {116.0, 39.0 + (s * 2 + 1) * 0.0009};
                b.AddGuide(camera);
            }
            navi::_Route_GuideInfo_t cross = vitest::NaviRouteBuilder::Guide(navi::RP_GuideKind_Cross);
            cross.stCross.enTurnKind = static_cast<navi::_RP_Turn_Kind_Enum>(s % 2 == 0 ? 3 : 7);
            cross.stCross.unCrossAttr = 1;
            cross.stCross.nInLinkIdx = 1;
            cross.stCross.nManeuverShapeIdx = 2;
            // Every seventh junction carries one junction picture entry.
            if (s % 7 == 0) {
                cross.stCross.nGridCnt = 1;
                cross.stCross.anGridKind[0] = 1;
                std::strcpy(cross.stCross.aszAreaPrefix[0], "city");
                std::strcpy(cross.stCross.aszBackground[0], "bg");
                std::strcpy(cross.stCross.aszArrow[0], "ar");
            }
            b.AddGuide(cross);
        }
        // The benchmarks cannot run without this route, so a failed build ends the process.
        if (!b.BuildInto(*r)) std::abort();
        return r;
    }();
    return *route;
}

// Builds a matched result from the distance alone; route is not read. Example: addDist 350 gives
// step 350 / 200 = 1 and link (350 % 200) / 100 = 1.
navi::_Match_Result_t MatchAt(const navi::CRoute& route, int addDist) {
    navi::_Match_Result_t m;
    // Zeroes every field the lines below do not set.
    std::memset(&m, 0, sizeof m);
    m.nMatchState = 3;
    m.stMatchPos.unAddDist = static_cast<uint32_t>(addDist);
    int step = addDist / 200;
    // At addDist 400,000 the step would be 2000, one past the last, so it is held at 1999.
    if (step >= kSteps) step = kSteps - 1;
    m.stMatchPos.stShapeID = {0, step, (addDist % 200) / 100, 0, 0};
    (void)route;
    return m;
}

void BM_DirectorCycle(benchmark::State& state) {
    // The static local makes GlobalInit run only on the first call, not once per repetition.
    static const int kCodePages = _tamsu_vi::CVCMMap::GlobalInit();
    (void)kCodePages;
    navi::CRoute& route = GuidedRoute();
    const int length = kSteps * 200;
    navi::CRGConfig config;
    int64_t results = 0, events = 0;
    int maxSpeak = 0, maxView = 0, maxSign = 0;
    for (auto _ : state) {
        // A new guide each iteration, so its buffers and writers start empty and every iteration
        // walks the whole route from the start.
        navi::CRouteGuide guide;
        guide.Init(&config, navi::NE_Pixel_Format_Invalid, navi::NE_SoundMode_Invalid);
        guide.SetRouteResult(&route);
        guide.SetNaviStatus(navi::NE_Guide_Status_RealGuide, navi::NE_Guide_SubStatus_Start);
        navi::CRGActionWriterControl& control = guide.GetDirector()->GetWriterControl();
        for (int d = 0; d <= length; d += kResultStride) {
            navi::_Match_Result_t m = MatchAt(route, d);
            guide.SetMapMatchResult(&m);
            navi::CRGEvents* queue = nullptr;
            guide.PopupCurActions(&queue);
            // The loop deletes each popped event, so this drain also frees them; the queue is
            // emptied after every result.
            while (navi::CRGEvent* e = queue->PopEvent()) {
                ++events;
                delete e;
            }
            ++results;
            // The maxima are kept across all iterations and results, so they report the busiest
            // point seen in any run.
            if (control.GetSpeakWriter()->GetActionCount() > maxSpeak)
                maxSpeak = control.GetSpeakWriter()->GetActionCount();
            if (control.GetViewWriter()->GetActionCount() > maxView)
                maxView = control.GetViewWriter()->GetActionCount();
            if (control.GetSignWriter()->GetActionCount() > maxSign)
                maxSign = control.GetSignWriter()->GetActionCount();
        }
    }
    state.SetItemsProcessed(results);
    // The average number of events each matched result produced, counted over all iterations.
    state.counters["events_per_result"] = results > 0 ? static_cast<double>(events) / results : 0;
    state.counters["max_speak_actions"] = maxSpeak;
    state.counters["max_view_actions"] = maxView;
    state.counters["max_sign_actions"] = maxSign;
}
BENCHMARK(BM_DirectorCycle)->Unit(benchmark::kMillisecond);

// The cost of this walk grows with the route's total number of guide records at every result,
// whatever the distance.
void BM_LinearGuideWalk(benchmark::State& state) {
    navi::CRoute& route = GuidedRoute();
    const int length = kSteps * 200;
    int64_t results = 0;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int d = 0; d <= length; d += kResultStride) {
            // The guides within 1000 m ahead, by one pass over every record.
            for (int l = 0; l < route.GetLegSize(); ++l) {
                const navi::CRouteLeg& leg = *route[l];
                for (int s = 0; s < leg.GetStepSize(); ++s) {
                    const navi::CRouteStep& step = *leg[static_cast<unsigned>(s)];
                    for (int g = 0; g < step.GetGuideSize(); ++g) {
                        double add = step.GetGuideInfoByIdx(static_cast<unsigned>(g))->GetAddDist();
                        // The window is half-open: a guide exactly 1000 m ahead is not counted.
                        if (add >= d && add < d + 1000) ++sum;
                    }
                }
            }
            ++results;
        }
        // Keeps the count alive so the nested loops are not optimized away.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(results);
}
BENCHMARK(BM_LinearGuideWalk)->Unit(benchmark::kMillisecond);

}  // namespace
