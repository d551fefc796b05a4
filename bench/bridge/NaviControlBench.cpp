// The navigation controller's share of two hot roads. Car reports: one
// vehicle refresh announced through the controller's callback (fetched from
// the engine, converted to map units, copied under the map lock, given back,
// the map operation asked), against the bare fetch and give-back of the same
// message from the stand-in engine. Route results: getNaviBundle's filler
// for a route of 500 items written into a Java bundle, against the
// controller's GetRouteResult copy alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "BundleConvert.h"
#include "FakeNaviEngine.h"
#include "JvmEnvironment.h"
#include "NaviBridgeDoubles.h"
#include "NaviBundle.h"
#include "NaviControl.h"
#include "VNaviGlobalMan.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"

namespace {

using vitest::FakeNaviEngine;

// A controller started over the stand-in engine.
class BenchController {
public:
    // The common memory cache factory is registered with the component server before control.Init
    // runs. The destructor undoes these steps in reverse order.
    BenchController() {
        _tamsu_framework::CVComServer::InitComServer();
        _tamsu_framework::CVComServer::ComRegist(_tamsu_vi::CVString(_tamsu_framework::kCommonMemCacheClsid),
                                                 _tamsu_framework::IVCommonMemCacheFactory::CreateInstance);
        // The engine maker hands the controller the member FakeNaviEngine with the requested
        // config. The destroyer does nothing, because the engine's life is that of this object.
        control.SetEngineMaker(
            [this](const navi::_NE_Config_t& config) -> navi::CNaviEngineIF* {
                engine.SetConfig(config);
                return &engine;
            },
            [](navi::CNaviEngineIF*) {});
        // Voice works the same way: the member RecordingVoice is lent and never freed by the
        // controller. The statistics getter gives none.
        control.SetVoiceMaker([this](const char*) -> CVoiceIF* { return &voice; }, [](CVoiceIF*) {});
        control.SetStatisticsGetter([]() -> CNaviStatisticsIF* { return nullptr; });
        ok = control.Init("/res") == 1;
    }
    // Uninit comes first. TakeRequests then drains what the controller left queued, and the
    // component server is shut last.
    ~BenchController() {
        control.Uninit();
        CVNaviGlobalMan::TakeRequests();
        _tamsu_framework::CVComServer::UnitComServer();
    }

    // engine and voice are declared before control, so they are destroyed after it and outlive
    // every use the controller makes of them.
    FakeNaviEngine engine;
    vitest::RecordingVoice voice;
    CNaviControl control;
    bool ok = false;
};

// A vehicle map refresh with one position, direction 45 and a projected position equal to that
// point. unPosCnt is 1 to match the single point from OwnedPositions.
navi::_NE_OutMessage_t CarReport() {
    navi::_NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
    m.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_Vehicle;
    m.uContent.stMapRefresh.fDirection = 45;
    m.uContent.stMapRefresh.pPos = FakeNaviEngine::OwnedPositions({{116.3, 39.9}});
    m.uContent.stMapRefresh.unPosCnt = 1;
    m.uContent.stMapRefresh.stProjPos = {116.3, 39.9};
    return m;
}

void BM_CarReport_Controller(benchmark::State& state) {
    BenchController b;
    if (!b.ok) {
        state.SkipWithError("the controller did not start");
        return;
    }
    long n = 0;
    for (auto _ : state) {
        // The false flag goes to Announce on every report; the controller side fetches, converts,
        // copies under the map lock and asks for the map operation.
        b.engine.Announce(CarReport(), false);
        // Requests are drained after every 4,096 reports, for example at n = 4096 and n = 8192.
        // What the reports queue therefore stays bounded for the whole run.
        if (++n % 4096 == 0) CVNaviGlobalMan::TakeRequests();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CarReport_Controller);

void BM_CarReport_BareFetchPeer(benchmark::State& state) {
    FakeNaviEngine engine;  // no callback: Announce only stores
    for (auto _ : state) {
        unsigned int id = engine.Announce(CarReport(), false);
        navi::_NE_OutMessage_t m;
        // The content is zeroed before GetMessageContent fills it by id. ReleaseMessageContent
        // then gives it back, so each iteration fetches and returns one message.
        std::memset(&m, 0, sizeof m);
        engine.GetMessageContent(id, m);
        benchmark::DoNotOptimize(m.uContent.stMapRefresh.pPos);
        navi::CNaviEngineIF::ReleaseMessageContent(m);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CarReport_BareFetchPeer);

// Makes 500 route items. Maneuver kinds cycle through 1 to 8, length is 100 + i and time is 10 +
// i; item 0 has 100 and 10, item 499 has 599 and 509.
std::vector<navi::_NE_RouteInfo_Item_t> FiveHundredItems() {
    std::vector<navi::_NE_RouteInfo_Item_t> items(500);
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].enManeuverKind = static_cast<int32_t>(i % 8 + 1);
        const char16_t name[] = u"Ring Road East";
        // Copies the characters up to, but not including, the terminator of the literal.
        for (size_t k = 0; name[k] != 0; ++k) items[i].szNextRoadName[k] = name[k];
        items[i].unLength = static_cast<uint32_t>(100 + i);
        items[i].unTime = static_cast<uint32_t>(10 + i);
    }
    return items;
}

void BM_RouteResult_Filler500(benchmark::State& state) {
    BenchController b;
    JNIEnv* env = vitest::env();
    jclass cls = env->FindClass("android/os/Bundle");
    jmethodID init = env->GetMethodID(cls, "<init>", "()V");
    jobject templ = env->NewObject(cls, init);
    // A bundle template must set the method ids before NaviBundleProc can fill bundles. On either
    // failure the run is skipped.
    if (!b.ok || InitBundleMethodIds(env, templ) != 1) {
        state.SkipWithError("the controller or the bundle ids did not start");
        return;
    }
    // The route is stored under 2, the same first argument the peer passes to GetRouteResult.
    b.engine.SetRouteInfo(2, 50000, 3600, FiveHundredItems());
    CVNaviGlobalMan manager;
    manager.m_pNaviControl = &b.control;
    // NaviBundleProc is pointed at this controller through a stack manager published in
    // g_pGlobalMan. It is cleared after the loop, before the manager goes out of scope.
    g_pGlobalMan = &manager;
    for (auto _ : state) {
        jobject bundle = env->NewObject(cls, init);
        NaviBundleProc(env, &bundle, NAVI_BUNDLE_ROUTE_RESULT, 0, 0);
        // Each bundle's local reference is freed per iteration, so local references stay flat
        // however many iterations run.
        env->DeleteLocalRef(bundle);
    }
    g_pGlobalMan = nullptr;
    env->DeleteLocalRef(templ);
    env->DeleteLocalRef(cls);
}
BENCHMARK(BM_RouteResult_Filler500)->Unit(benchmark::kMicrosecond);

void BM_RouteResult_GetRouteResultPeer(benchmark::State& state) {
    BenchController b;
    if (!b.ok) {
        state.SkipWithError("the controller did not start");
        return;
    }
    b.engine.SetRouteInfo(2, 50000, 3600, FiveHundredItems());
    for (auto _ : state) {
        navi::_NE_RouteInfo_t info;
        std::memset(&info, 0, sizeof info);
        // Each iteration copies the route result out and releases it again, so the copy alone is
        // timed without JNI.
        b.control.GetRouteResult(2, info);
        benchmark::DoNotOptimize(info.pItems);
        b.control.ReleaseRouteResult(info);
    }
}
BENCHMARK(BM_RouteResult_GetRouteResultPeer)->Unit(benchmark::kMicrosecond);

// The layer builders on a route of 10,000 points with 500 road-condition
// items and a maneuver every 50 points. Each builder holds MapviewInfoMutex
// for the whole build, so its time is also the time the engine thread may
// wait for the lock. The flags that make a builder rebuild are set again,
// untimed, before each build. Peer: the route shape copied out under the
// same lock (GetRouteRecord).
class LayerBench {
public:
    // Builds 10,000 shape points. x grows by 1e-5 per point, and y cycles through seven values
    // with i % 7.
    LayerBench() {
        if (!b.ok) return;
        std::vector<navi::_NE_Pos_t> shape;
        std::vector<navi::_NE_RouteInfo_Item_t> maneuvers;
        for (int i = 0; i < 10000; ++i) {
            shape.push_back(navi::_NE_Pos_t{116.30 + i * 1e-5, 39.90 + (i % 7) * 1e-5});
            // A maneuver marks every point with i % 50 == 49: indices 49, 99 up to 9999, 200 items
            // in all.
            if (i % 50 == 49) {
                navi::_NE_RouteInfo_Item_t item{};
                item.unShapePointIdx = static_cast<uint32_t>(i);
                maneuvers.push_back(item);
            }
        }
        b.engine.SetRouteInfo(2, 50000, 3600, maneuvers);
        navi::_NE_OutMessage_t route = FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
        route.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_Route;
        route.uContent.stMapRefresh.enPlanMode = 2;
        route.uContent.stMapRefresh.pPos = FakeNaviEngine::OwnedPositions(shape);
        route.uContent.stMapRefresh.unPosCnt = static_cast<uint32_t>(shape.size());
        // The route shape is announced with plan mode 2, the mode the road-condition message in
        // Touch uses.
        b.engine.Announce(route, false);
        // Makes 500 road-condition items at indices 19, 39 up to 9999, so the last one meets the
        // last shape point. The second field cycles 0 to 3.
        for (int i = 0; i < 500; ++i) items.push_back(navi::_NE_RoadCondition_Item_t{(i + 1) * 20 - 1, i % 4});
        // Touch runs once here, so the first build already finds every layer flag set.
        Touch();
    }
    // Sets every layer flag again (a route erase and new road conditions).
    void Touch() {
        // An erase followed by fresh road conditions raises the rebuild flags. TakeRequests then
        // drains the requests those announcements queued.
        navi::_NE_OutMessage_t erase = FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
        erase.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_RouteErase;
        b.engine.Announce(erase, false);
        navi::_NE_OutMessage_t rc = FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
        rc.uContent.stMapRefresh.enKind = navi::NE_MapRefresh_RoadCondition;
        rc.uContent.stMapRefresh.enPlanMode = 2;
        rc.uContent.stMapRefresh.pItems = FakeNaviEngine::OwnedItems(items);
        rc.uContent.stMapRefresh.unItemCnt = static_cast<uint32_t>(items.size());
        b.engine.Announce(rc, false);
        CVNaviGlobalMan::TakeRequests();
    }

    BenchController b;
    std::vector<navi::_NE_RoadCondition_Item_t> items;
};

using LayerBuilder = int (CNaviControl::*)(_tamsu_vi::CVBundle&, unsigned long, unsigned long&);

// Picks one builder per run through a member-function pointer.
void BM_LayerData_Build(benchmark::State& state) {
    static const LayerBuilder builders[] = {
        &CNaviControl::GetNaviRouteData,        &CNaviControl::GetNaviITSRouteData,
        &CNaviControl::GetNaviRouteSpecData,    &CNaviControl::GetNaviITSRouteSpecData,
        &CNaviControl::GetNaviAllViewRouteData,
    };
    LayerBench l;
    if (!l.b.ok) {
        state.SkipWithError("the controller did not start");
        return;
    }
    // DenseRange(1, 5) gives arguments 1 to 5, mapped to indices 0 to 4. For example, argument 3
    // selects GetNaviRouteSpecData.
    const LayerBuilder build = builders[state.range(0) - 1];
    unsigned long unused = 0;
    for (auto _ : state) {
        // Touch is kept out of the timing, so only the build, which holds the lock, is measured.
        state.PauseTiming();
        l.Touch();
        state.ResumeTiming();
        _tamsu_vi::CVBundle out;
        benchmark::DoNotOptimize((l.b.control.*build)(out, 0, unused));
    }
    state.SetLabel("style " + std::to_string(state.range(0)));
}
BENCHMARK(BM_LayerData_Build)->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);

void BM_LayerData_ShapeCopyPeer(benchmark::State& state) {
    LayerBench l;
    if (!l.b.ok) {
        state.SkipWithError("the controller did not start");
        return;
    }
    for (auto _ : state) {
        int mode = 0;
        _tamsu_vi::CVArray<navi::_NE_Pos_t> shape;
        // mode and shape are fresh on every iteration, so each call copies the whole 10,000-point
        // shape into an empty array.
        benchmark::DoNotOptimize(l.b.control.GetRouteRecord(0, mode, shape));
    }
}
BENCHMARK(BM_LayerData_ShapeCopyPeer)->Unit(benchmark::kMicrosecond);

void BM_LayerData_NodeBuild(benchmark::State& state) {
    LayerBench l;
    if (!l.b.ok) {
        state.SkipWithError("the controller did not start");
        return;
    }
    // Start, two vias, destination, car.
    for (int kind : {2, 3, 4, 7, 8}) {
        // Each node kind gets one point offset by kind * 1e-3 in x, so the five nodes lie at
        // distinct places.
        navi::_NE_OutMessage_t m = FakeNaviEngine::Message(navi::NE_OutMessage_Type_MapRefresh);
        m.uContent.stMapRefresh.enKind = kind;
        m.uContent.stMapRefresh.pPos = FakeNaviEngine::OwnedPositions({{116.30 + kind * 1e-3, 39.90}});
        m.uContent.stMapRefresh.unPosCnt = 1;
        l.b.engine.Announce(m, false);
    }
    l.b.engine.SetGuideStatus(0, 0, 2, 1);
    // Guide status and guide-line display are set once before the loop, untimed.
    l.b.control.SetGuideLineShow(1);
    unsigned long unused = 0;
    for (auto _ : state) {
        _tamsu_vi::CVBundle out;
        benchmark::DoNotOptimize(l.b.control.GetNaviNodeData(out, 0, unused, 1));
    }
    // Drains the requests the node announcements and builds queued, before the controller is torn
    // down.
    CVNaviGlobalMan::TakeRequests();
}
BENCHMARK(BM_LayerData_NodeBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
