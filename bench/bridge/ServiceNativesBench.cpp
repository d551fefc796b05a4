// The bridge's cost per call of the service natives. A favourite read
// through the VM (the native bound with RegisterNatives and called as Java
// calls it) against the component's GetValue and SerializeToString called
// directly; a list of 500 friends written as a ParcelItem array of typed
// bundles against the same list serialised to JSON and handed to Java as one
// string. Local references stay flat in both: the list writer frees each
// element's references once stored (checked under -Xcheck:jni by the tests).
#include <benchmark/benchmark.h>

#include <jni.h>

#include <string>

#include "JNIEngine.h"
#include "JvmEnvironment.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "services/favorite/VFavriteInterface.h"
#include "services/friendshare/VFriendShareInterface.h"
#include "vos/VJavaHandle.h"

extern "C" {
// These natives are declared with C linkage, so the names link to the exported JNI symbols. They
// can then be called directly or bound with RegisterNatives.
jint Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Create(JNIEnv*, jclass);
jint Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Release(JNIEnv*, jclass, jint);
jboolean Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Load(JNIEnv*, jclass, jint, jstring, jstring, jstring,
                                                                      jint, jint, jint);
jboolean Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Add(JNIEnv*, jclass, jint, jstring, jstring);
jstring Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_GetValue(JNIEnv*, jclass, jint, jstring);
jint Java_com_tamsu_platform_comjni_map_friendshare_JNIFriendShare_GetLSData(JNIEnv*, jclass, jint, jobject);
}

using namespace _tamsu_vi;

namespace {

jobject NewBundle(JNIEnv* env) {
    jclass cls = env->FindClass("android/os/Bundle");
    jobject bundle = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    env->DeleteLocalRef(cls);
    return bundle;
}

bool StartBridge() {
    // The long-link address is set to a closed loopback port before the engine starts. Both start
    // calls must return 1, and && skips InitEngine when initClass fails.
    _tamsu_vi::CVServerAddress::Set(CVString("longlink"), CVString("127.0.0.1:1"));
    JNIEnv* env = vitest::env();
    jobject templ = NewBundle(env);
    jobject info = NewBundle(env);
    bool ok = Java_com_tamsu_platform_comjni_engine_JNIEngine_initClass(env, nullptr, templ, 0) == 1 &&
              Java_com_tamsu_platform_comjni_engine_JNIEngine_InitEngine(env, nullptr, info) == 1;
    // Both template bundles are freed whether or not the start succeeded.
    env->DeleteLocalRef(info);
    env->DeleteLocalRef(templ);
    return ok;
}

// Binds one native of cls to fn, as the VM binds an exported name.
jclass Bind(const char* cls, const char* name, const char* signature, void* fn) {
    JNIEnv* env = vitest::env();
    jclass local = env->FindClass(cls);
    // A class that cannot be found gives null, the same result as a failed registration.
    if (local == nullptr) return nullptr;
    JNINativeMethod method{const_cast<char*>(name), const_cast<char*>(signature), fn};
    if (env->RegisterNatives(local, &method, 1) != 0) {
        // A failed RegisterNatives leaves an exception pending. It is cleared so later JNI calls
        // on this thread can run.
        env->ExceptionClear();
        env->DeleteLocalRef(local);
        return nullptr;
    }
    // A global reference is returned so the class stays valid for the whole benchmark. The caller
    // frees it with DeleteGlobalRef.
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

const char kFavoriteClass[] = "com/tamsu/platform/comjni/map/favorite/JNIFavorite";
const char kValue[] = R"({"name":"home","x":12958000,"y":4825000,"addr":"a street of some length","type":1})";

// A favourite store with one value under "home"; 0 when it cannot be made.
jint FavoriteWithValue(JNIEnv* env) {
    jint h = Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Create(env, nullptr);
    if (h == 0) return 0;
    const std::string dir = vitest::tempDir("favbench");
    jstring path = env->NewStringUTF(dir.c_str());
    jstring name = env->NewStringUTF("favorite");
    jstring policy = env->NewStringUTF("fifo");
    jstring key = env->NewStringUTF("home");
    jstring value = env->NewStringUTF(kValue);
    // Only the Load result decides success; the result of Add is not checked.
    bool ok = Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Load(env, nullptr, h, path, name, policy, 0, 100,
                                                                           0x7fffffff) == JNI_TRUE;
    Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Add(env, nullptr, h, key, value);
    // The five strings are freed right after use, so none stays behind as a local reference.
    for (jobject o : {path, name, policy, key, value}) env->DeleteLocalRef(o);
    if (!ok) {
        // On a failed load the store is released, so 0 is the only result the caller must check.
        Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Release(env, nullptr, h);
        return 0;
    }
    return h;
}

void BM_FavoriteGetValue_ThroughTheVm(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    // Binding happens only after the bridge starts, and the favourite is made only after binding
    // succeeds. Any failure in that chain ends with h == 0.
    jclass cls = StartBridge()
                     ? Bind(kFavoriteClass, "GetValue", "(ILjava/lang/String;)Ljava/lang/String;",
                            reinterpret_cast<void*>(&Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_GetValue))
                     : nullptr;
    jint h = cls != nullptr ? FavoriteWithValue(env) : 0;
    if (h == 0) {
        state.SkipWithError("the favourites did not start");
        return;
    }
    jmethodID get = env->GetStaticMethodID(cls, "GetValue", "(ILjava/lang/String;)Ljava/lang/String;");
    jstring key = env->NewStringUTF("home");
    for (auto _ : state) {
        // The timed path goes through the VM's static call to the registered native, so VM
        // dispatch is included. The key string is made once, outside the loop.
        jobject json = env->CallStaticObjectMethod(cls, get, h, key);
        benchmark::DoNotOptimize(json);
        // Each answer's local reference is freed per iteration, so references do not pile up over
        // the run.
        env->DeleteLocalRef(json);
    }
    env->DeleteLocalRef(key);
    Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Release(env, nullptr, h);
    env->DeleteGlobalRef(cls);
}
BENCHMARK(BM_FavoriteGetValue_ThroughTheVm);

void BM_FavoriteGetValue_DirectPeer(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    jint h = StartBridge() ? FavoriteWithValue(env) : 0;
    auto* favorite = VJavaHandle::ResolveAs<_tamsu_framework::IVFavriteInterface>(h);
    if (favorite == nullptr) {
        state.SkipWithError("the favourites did not start");
        return;
    }
    CVString key("home");
    for (auto _ : state) {
        CVBundle value;
        CVString json;
        // Serialising runs only when GetValue succeeds, which matches a read that yields the JSON
        // text.
        benchmark::DoNotOptimize(favorite->GetValue(key, value) && value.SerializeToString(json));
    }
    Java_com_tamsu_platform_comjni_map_favorite_JNIFavorite_Release(env, nullptr, h);
}
BENCHMARK(BM_FavoriteGetValue_DirectPeer);

// 500 friends, as the location-sharing component answers them.
class Friends final : public _tamsu_framework::IVFriendShareInterface {
public:
    // Builds 500 bundles of eight keys each. Ids run from friend-0 to friend-499, and loc_x from
    // 116.3 up to 116.799 at i = 499.
    Friends() {
        CVArray<CVBundle> items;
        for (int i = 0; i < 500; ++i) {
            CVBundle b;
            CVString id;
            id.Format(VTEXT("friend-%d"), i);
            b.SetString(CVString("id"), id);
            b.SetString(CVString("name"), CVString(""));
            b.SetDouble(CVString("loc_x"), 116.3 + i * 0.001);
            b.SetDouble(CVString("loc_y"), 39.9);
            b.SetFloat(CVString("speed"), 1.5f);
            b.SetFloat(CVString("accuracy"), 20.0f);
            b.SetInt(CVString("status"), 3);
            b.SetInt(CVString("share"), 1);
            items.Add(b);
        }
        list.SetBundleArray(CVString("frisdata"), items);
    }
    // AddRef and Release do no counting. The object lives on the benchmark's stack and its life
    // ends with that scope.
    int AddRef() override { return 1; }
    int Release() override { return 0; }
    int GetLSData(CVBundle& out) override {
        // Copies the whole prepared list into out on every call and reports success with 1.
        out = list;
        return 1;
    }
    CVBundle list;
};

void BM_FriendList_ParcelItems(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    if (Java_com_tamsu_platform_comjni_engine_JNIEngine_initClass(env, nullptr, NewBundle(env), 0) != 1) {
        state.SkipWithError("initClass failed");
        return;
    }
    Friends friends;
    // The stack object is attached as a handle for the native call and detached after the loop.
    jint h = VJavaHandle::Attach(static_cast<_tamsu_framework::IVFriendShareInterface*>(&friends));
    for (auto _ : state) {
        // The local frame frees every reference the iteration makes, including out and whatever
        // the native creates, when PopLocalFrame runs.
        env->PushLocalFrame(16);
        jobject out = NewBundle(env);
        benchmark::DoNotOptimize(
            Java_com_tamsu_platform_comjni_map_friendshare_JNIFriendShare_GetLSData(env, nullptr, h, out));
        env->PopLocalFrame(nullptr);
    }
    VJavaHandle::Detach(h);
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_FriendList_ParcelItems)->Unit(benchmark::kMillisecond);

void BM_FriendList_JsonStringPeer(benchmark::State& state) {
    JNIEnv* env = vitest::env();
    Friends friends;
    for (auto _ : state) {
        CVBundle out;
        // The copy out of GetLSData is timed here as well, so both sides pay for the same list
        // copy.
        friends.GetLSData(out);
        CVString json;
        out.SerializeToString(json);
        // The buffer is handed over as UTF-16 code units with the string's length, so Java gets
        // one string per iteration.
        jstring s = env->NewString(reinterpret_cast<const jchar*>(json.GetBuffer()), json.GetLength());
        benchmark::DoNotOptimize(s);
        env->DeleteLocalRef(s);
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_FriendList_JsonStringPeer)->Unit(benchmark::kMillisecond);

}  // namespace
