// The extension layers' data road and the gesture road of the map natives.
// Layer data: one JNI_ReqLayerData for a car route of 2,000 steps from a
// native thread (attach, BaseMapCallback.ReqLayerData in Java, the JSON text
// back, the car parser, detach) against the car parser alone on the same
// text. Gestures: MapProc drags (a move message after a touch-down) against
// DragMap called directly on the same map control.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "BundleConvert.h"
#include "JNIBaseMap.h"
#include "JNIEngine.h"
#include "JvmEnvironment.h"
#include "MapController.h"
#include "OverlayParsers.h"
#include "view/VMapbaseInterface.h"
#include "vos/VJavaHandle.h"

using namespace _tamsu_vi;

namespace {

// Number of steps in the generated car route. It is also the item count per call, so the reported
// rate is route steps per second.
constexpr int kSteps = 2000;

// Builds one car-route JSON text. Step i gets direction i % 12, "turn i" and "street i"; for
// example, step 13 has direction 1, "turn 13" and "street 13". The i > 0 test puts commas only
// between steps, and the closing "]}}}" closes the steps array, legs, routes and the root object.
std::string CarRoute() {
    std::string json =
        "{\"result_type\":20,\"start_point\":{\"uid\":\"s\",\"name\":\"S\"},\"end_point\":{\"uid\":"
        "\"e\"},\"routes\":{\"legs\":{\"steps\":[";
    for (int i = 0; i < kSteps; ++i) {
        if (i > 0) json += ",";
        json += "{\"direction\":" + std::to_string(i % 12) + ",\"start_desc\":\"turn " + std::to_string(i) +
                "\",\"end_desc\":\"street " + std::to_string(i) + "\"}";
    }
    return json + "]}}}";
}

// Builds an object with its no-argument constructor. The class reference is freed here, and the
// object comes back as a local reference that the caller owns.
jobject NewObject(JNIEnv* env, const char* name) {
    jclass cls = env->FindClass(name);
    jobject out = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    env->DeleteLocalRef(cls);
    return out;
}

void BM_ReqLayerData_CarRoute(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    if (Java_com_tamsu_platform_comjni_engine_JNIEngine_initClass(env, nullptr, NewObject(env, "android/os/Bundle"),
                                                                  0) != 1) {
        state.SkipWithError("initClass failed");
        return;
    }
    jobject callback = NewObject(env, "com/tamsu/platform/comjni/map/basemap/BaseMapCallback");
    jclass c = env->GetObjectClass(callback);
    const std::string route = CarRoute();
    // The route text goes to the Java callback before SetCallback registers it, so it is already
    // in place for every ReqLayerData in the loop.
    env->CallVoidMethod(callback, env->GetMethodID(c, "set", "(ILjava/lang/String;Landroid/os/Bundle;)V"), 12,
                        env->NewStringUTF(route.c_str()), nullptr);
    if (Java_com_tamsu_platform_comjni_map_basemap_JNIBaseMap_SetCallback(env, nullptr, 0, callback) != 1) {
        state.SkipWithError("SetCallback failed");
        return;
    }
    bool ok = true;
    // The map load thread is a native thread: each call attaches it.
    std::thread loader([&] {
        for (auto _ : state) {
            CVBundle out;
            unsigned long cookie = 0;
            // The call sits left of &&, so it runs on every iteration even after a failure; ok
            // stays false from the first call that does not return 1.
            ok = JNI_ReqLayerData(out, 1, cookie) == 1 && ok;
        }
    });
    loader.join();
    if (!ok) state.SkipWithError("no layer data");
    // Each call parses 2,000 steps, so ten iterations count as 20,000 items.
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_ReqLayerData_CarRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CarParser_Peer(benchmark::State& state) {
    // The text is built and converted once, outside the loop, so only ParseCarRouteData is timed.
    const CVString json(CarRoute().c_str());
    for (auto _ : state) {
        CVBundle out;
        benchmark::DoNotOptimize(ParseCarRouteData(out, json));
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_CarParser_Peer)->Unit(benchmark::kMillisecond);

class DragCounter : public _tamsu_framework::IVMapbaseInterface {
public:
    void DragMap(CVPoint from, CVPoint to, unsigned long, unsigned long) override {
        // The masked term is always zero, so each call adds exactly one, however far the points
        // lie apart.
        drags += 1 + ((from.x ^ to.x) & 0);
    }
    long drags = 0;
};

// Puts y in the high 16 bits and x in the low 16 bits. For example, Pack(30, 10) = (10 << 16) | 30
// = 655390.
int32_t Pack(int x, int y) { return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x)); }

void BM_MapProc_Drag(benchmark::State& state) {
    DragCounter map;
    const int32_t handle = VJavaHandle::Attach(static_cast<_tamsu_framework::IVMapbaseInterface*>(&map));
    // g_gpsrun is set to 1 for the drags, and its earlier value is put back afterwards, so later
    // benchmarks see it unchanged.
    const int32_t wasRunning = g_gpsrun.load();
    g_gpsrun = 1;
    JNIEnv* env = vitest::env();
    // This untimed touch-down at (10, 10) comes before any move, so every timed move follows it.
    Java_com_tamsu_platform_comapi_map_MapController_MapProc(env, nullptr, handle, 4, 0, Pack(10, 10));
    int x = 10;
    for (auto _ : state) {
        // x alternates 30, 10, 30, and so on, starting at 30. Each move therefore lands on a point
        // other than the one before it, the first being 20 units from the touch-down.
        x = x == 10 ? 30 : 10;
        Java_com_tamsu_platform_comapi_map_MapController_MapProc(env, nullptr, handle, 3, 0, Pack(x, 10));
    }
    g_gpsrun = wasRunning;
    VJavaHandle::Detach(handle);
    // Drags must equal iterations. Every move has to reach DragMap exactly once, and the
    // touch-down must add none.
    if (map.drags != static_cast<long>(state.iterations())) state.SkipWithError("a move did not drag");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapProc_Drag);

void BM_DragMap_Peer(benchmark::State& state) {
    DragCounter map;
    _tamsu_framework::IVMapbaseInterface* control = &map;
    // Hides the pointer's origin from the optimiser, so DragMap is called through the interface
    // pointer rather than on the known DragCounter.
    benchmark::DoNotOptimize(control);
    int x = 10;
    for (auto _ : state) {
        x = x == 10 ? 30 : 10;
        control->DragMap(CVPoint(10, 10), CVPoint(x, 10), 0, 300);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DragMap_Peer);

}  // namespace
