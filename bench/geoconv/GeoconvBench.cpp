// Throughput of the coordinate conversions, and what a call from Java adds.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "CoordTrans.h"
#include "GeoConv.h"
#include "JvmEnvironment.h"

namespace {

// The fixed last argument of every conversion call here, the Java one included, so bare and VM
// timings pass the same value.
const int kAccess = 604817;

// A small ring of city points so the branch predictor cannot learn one input.
const double kPoints[][2] = {
    {116.404, 39.915},  {121.4737, 31.2304}, {113.2644, 23.1291}, {104.0665, 30.5723},
    {87.6168, 43.8256}, {126.6424, 45.7567}, {108.9398, 34.3416}, {91.1409, 29.6456},
};
// Eight points; the index below cycles 0 to 7.
const int kPointCount = sizeof(kPoints) / sizeof(kPoints[0]);

void BM_Wgs84ToGcj02(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        double x = 0, y = 0;
        // DoNotOptimize on the return value and both outputs keeps the otherwise unused call from
        // being removed.
        benchmark::DoNotOptimize(C84202(kPoints[i][0], kPoints[i][1], x, y, kAccess));
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        i = (i + 1) % kPointCount;
    }
    // One converted point per iteration.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Wgs84ToGcj02);

void BM_Gcj02ToKq09(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        double x = 0, y = 0;
        benchmark::DoNotOptimize(C0220911(kPoints[i][0], kPoints[i][1], x, y, kAccess));
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        i = (i + 1) % kPointCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Gcj02ToKq09);

void BM_LonLatToKq09Mercator(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        dpoint_t out = {0, 0};
        // ll2mc takes the point by value and writes the result through out.
        benchmark::DoNotOptimize(ll2mc(dpoint_t{kPoints[i][0], kPoints[i][1]}, &out));
        benchmark::DoNotOptimize(out);
        i = (i + 1) % kPointCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LonLatToKq09Mercator);

// The conversion behind Jni.b type 0, bare.
void BM_BareType0(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        double x = 0, y = 0;
        benchmark::DoNotOptimize(C02209(kPoints[i][0], kPoints[i][1], x, y, kAccess));
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        i = (i + 1) % kPointCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareType0);

// What Jni.b type 0 does without the VM, its text included.
void BM_BareType0WithText(benchmark::State& state) {
    int i = 0;
    char text[128];
    for (auto _ : state) {
        double x = 0, y = 0;
        C02209(kPoints[i][0], kPoints[i][1], x, y, kAccess);
        // Same conversion as BM_BareType0 plus the formatting, so the gap between the two is the
        // text cost.
        std::snprintf(text, sizeof(text), "%lf:%lf", x, y);
        benchmark::DoNotOptimize(text);
        i = (i + 1) % kPointCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareType0WithText);

// Jni.b type 0 called from native code through the VM: the call into Java,
// the native, and the Java string it returns.
void BM_JniBType0(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    // Skipped rather than failed when the VM or library is missing.
    if (env == nullptr || !vitest::loadLibrary("geoconv")) {
        state.SkipWithError("the Java VM or libgeoconv is not available");
        return;
    }
    jclass cls = env->FindClass("com/tamsu/location/Jni");
    // The JNI signature takes two doubles and two ints and returns a String; the third argument is
    // the type, 0 here.
    jmethodID b = cls == nullptr ? nullptr : env->GetStaticMethodID(cls, "b", "(DDII)Ljava/lang/String;");
    if (b == nullptr) {
        // A failed FindClass or GetStaticMethodID leaves a pending Java exception, which must be
        // cleared before further JNI calls.
        vitest::checkAndClearException(env);
        state.SkipWithError("com.tamsu.location.Jni.b not found");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        jobject s = env->CallStaticObjectMethod(cls, b, kPoints[i][0], kPoints[i][1], 0, kAccess);
        benchmark::DoNotOptimize(s);
        // Each call returns a new local reference; deleting it every round keeps the local
        // reference table from filling over millions of iterations.
        env->DeleteLocalRef(s);
        i = (i + 1) % kPointCount;
    }
    env->DeleteLocalRef(cls);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JniBType0);

}  // namespace

int main(int argc, char** argv) {
    // The VM is started before benchmark::Initialize because BM_JniBType0 relies on vitest::env().
    if (!vitest::startVm()) {
        std::fprintf(stderr, "cannot start the Java VM\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the run with status 1 instead of being ignored.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
