// The application bridge's share of the message road and of every answer to
// Java. Message road: a native PostMessage through the Java queue and its
// pump to the bridge's observer, which looks AppEngine and despatchMessage up
// for every message and calls it, against the landed round trip to a native
// observer (BM_RoundTrip_Java_AttachedThread of BridgeBench.cpp) in the same
// run. Bundle conversion: a list of 500 elements of 10 keys written into a
// Java bundle, against the same bundle serialised to JSON and handed to Java
// as one string.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "BundleConvert.h"
#include "JNIEngine.h"
#include "JvmEnvironment.h"
#include "com/http/VServerAddress.h"
#include "vos/VMsg.h"

using namespace _tamsu_vi;

namespace {

const unsigned kBridgeMessage = 901;

class Counter : public CVMsgObserver {
public:
    int Update(unsigned, unsigned, int) override {
        seen.fetch_add(1, std::memory_order_release);
        return 0;
    }
    std::atomic<long> seen{0};
};

void CallStatic(const char* cls, const char* method) {
    JNIEnv* env = vitest::env();
    jclass c = env->FindClass(cls);
    env->CallStaticVoidMethod(c, env->GetStaticMethodID(c, method, "()V"));
    env->DeleteLocalRef(c);
}

jobject NewBundle(JNIEnv* env) {
    jclass cls = env->FindClass("android/os/Bundle");
    jobject bundle = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    env->DeleteLocalRef(cls);
    return bundle;
}

// The bridge started as Java starts it; false when it did not.
bool StartBridge() {
    // Start-up opens the long link: to a closed loopback port here.
    _tamsu_vi::CVServerAddress::Set(_tamsu_vi::CVString("longlink"), _tamsu_vi::CVString("127.0.0.1:1"));
    JNIEnv* env = vitest::env();
    jobject templ = NewBundle(env);
    jobject info = NewBundle(env);
    bool ok = Java_com_tamsu_platform_comjni_engine_JNIEngine_initClass(env, nullptr, templ, 0) == 1 &&
              Java_com_tamsu_platform_comjni_engine_JNIEngine_InitEngine(env, nullptr, info) == 1;
    env->DeleteLocalRef(info);
    env->DeleteLocalRef(templ);
    return ok;
}

void StopBridge() { Java_com_tamsu_platform_comjni_engine_JNIEngine_UnInitEngine(vitest::env(), nullptr); }

// The counter is registered after the bridge's observer, so it counts a
// message only once despatchMessage returned.
void BM_RoundTrip_AppEngine(benchmark::State& state) {
    if (!StartBridge()) {
        state.SkipWithError("the bridge did not start");
        return;
    }
    Counter counter;
    CVMsg::AttachMsgObserver(kBridgeMessage, &counter);
    CallStatic("com/tamsu/vi/VMsg", "startPump");
    long n = 0;
    for (auto _ : state) {
        CVMsg::PostMessage(kBridgeMessage, 1, 2);
        ++n;
        while (counter.seen.load(std::memory_order_acquire) < n) std::this_thread::yield();
    }
    CallStatic("com/tamsu/vi/VMsg", "stopPump");
    CVMsg::DetachAllMsgsObserver(&counter);
    StopBridge();
    CallStatic("com/tamsu/platform/comjni/engine/AppEngine", "clear");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_AppEngine)->UseRealTime();

CVBundle ListBundle() {
    CVArray<CVBundle> elements;
    for (int i = 0; i < 500; ++i) {
        CVBundle e;
        for (int k = 0; k < 10; ++k) {
            CVString key;
            key.Format(VTEXT("key%d"), k);
            if (k % 2) {
                e.SetInt(key, i * 10 + k);
            } else {
                CVString text;
                text.Format(VTEXT("value %d of element %d"), k, i);
                e.SetString(key, text);
            }
        }
        elements.Add(e);
    }
    CVBundle list;
    list.SetBundleArray(CVString("dataset"), elements);
    return list;
}

void BM_Convert_BundleToJava(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    if (Java_com_tamsu_platform_comjni_engine_JNIEngine_initClass(env, nullptr, NewBundle(env), 0) != 1) {
        state.SkipWithError("initClass failed");
        return;
    }
    CVBundle list = ListBundle();
    for (auto _ : state) {
        env->PushLocalFrame(16);
        jobject target = NewBundle(env);
        benchmark::DoNotOptimize(convertCVBundle2Object(env, &list, &target));
        env->PopLocalFrame(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_Convert_BundleToJava)->Unit(benchmark::kMillisecond);

void BM_Convert_JsonStringPeer(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    CVBundle list = ListBundle();
    for (auto _ : state) {
        CVString json;
        list.SerializeToString(json);
        jstring s = env->NewString(reinterpret_cast<const jchar*>(json.GetBuffer()), json.GetLength());
        benchmark::DoNotOptimize(s);
        env->DeleteLocalRef(s);
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_Convert_JsonStringPeer)->Unit(benchmark::kMillisecond);

}  // namespace
