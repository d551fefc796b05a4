// The online-update natives of com/tamsu/platform/comjni/map/onlineupdata/
// OnlineUpData: Java asks which data modules have updates and downloads
// their packages; outcomes arrive with messages 2012 and 2013. The process
// holds one component: init hands out the same handle until unInit.
#include <jni.h>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "services/onlineupdata/VOnlineUpDataInterface.h"
#include "vos/VMutex.h"

using _tamsu_framework::IVOnlineUpDataInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;

#define JNIONLINE(name) Java_com_tamsu_platform_comjni_map_onlineupdata_OnlineUpData_##name

namespace {

// The component's handle while it is initialised, else 0; init and unInit
// may come from different Java threads.
struct Holder {
    // The mutex is created in the constructor, so it exists before the first lock; the
    // function-local static below is built once even when two threads call it together.
    Holder() { mutex.Create(); }
    _tamsu_vi::CVMutex mutex;
    // Zero marks "not initialised"; init and unInit change it only while holding the mutex.
    jint handle = 0;
};

Holder& TheHolder() {
    // A function-local static, so the holder is built on first use rather than at library load.
    static Holder holder;
    return holder;
}

IVOnlineUpDataInterface* Update(jint handle) { return VJavaHandle::ResolveAs<IVOnlineUpDataInterface>(handle); }

// The string keys into job; false when one of them is missing (empty).
bool Required(JNIEnv* env, jobject bundle, std::initializer_list<const char*> keys, CVBundle& job) {
    // Stops at the first empty value, so keys after it are never read; keys copied before it stay
    // in job, but every caller then returns without using job.
    for (const char* key : keys) {
        CVString value = jnicomponent::Text(env, bundle, key);
        if (value.IsEmpty()) return false;
        job.SetString(CVString(key), value);
    }
    return true;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIONLINE(init)(JNIEnv*, jclass) {
    Holder& holder = TheHolder();
    _tamsu_vi::CVMutexLock lock(holder.mutex);
    // A second init while initialised returns the same handle and neither creates nor calls Init
    // again.
    if (holder.handle != 0) return holder.handle;
    const jint handle = jnicomponent::Create<IVOnlineUpDataInterface>(
        {{_tamsu_framework::kOnlineUpDataClsid, _tamsu_framework::IVOnlineUpDataFactory::CreateInstance}},
        _tamsu_framework::kOnlineUpDataClsid, _tamsu_framework::kOnlineUpDataIid);
    // On failure Java gets -1 instead of 0 and the holder stays at 0, so the next init tries
    // again.
    if (handle == 0) return -1;
    // Init runs before the handle is stored, so a concurrent init waiting on the lock never
    // receives a handle that is not yet initialised.
    Update(handle)->Init();
    holder.handle = handle;
    return handle;
}

JNIEXPORT jint JNICALL JNIONLINE(unInit)(JNIEnv*, jclass, jint handle) {
    Holder& holder = TheHolder();
    _tamsu_vi::CVMutexLock lock(holder.mutex);
    // An unknown handle answers 0 without touching the holder.
    if (Update(handle) == nullptr) return 0;
    const jint left = jnicomponent::Release<IVOnlineUpDataInterface>(handle);
    // Any valid handle is released, but the stored handle is cleared only when it is the one
    // released, so releasing some other handle leaves init still answering the old one.
    if (handle == holder.handle) holder.handle = 0;
    return left;
}

JNIEXPORT jint JNICALL JNIONLINE(cancel)(JNIEnv*, jclass, jint handle) {
    IVOnlineUpDataInterface* update = Update(handle);
    // The component's own Cancel result is returned as is.
    return update != nullptr ? update->Cancel() : 0;
}

JNIEXPORT jboolean JNICALL JNIONLINE(downLoadUpDataFile)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVOnlineUpDataInterface* update = Update(handle);
    CVBundle job;
    // All three strings must be non-empty; a missing one answers false without calling the
    // component.
    if (update == nullptr || !Required(env, bundle, {"fileurl", "filepath", "modulename"}, job)) return JNI_FALSE;
    // 2013 marks the job as a download; getUpDataInfo sends the same call with 2012 for its query.
    job.SetInt(CVString("status"), 2013);
    return Boolean(update->onLineUpData(job));
}

JNIEXPORT jint JNICALL JNIONLINE(getUpDataInfo)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVOnlineUpDataInterface* update = Update(handle);
    if (update == nullptr) return 0;
    _tamsu_vi::CVArray<CVString> modules;
    CVBundle job;
    // The module list is read first; if it or any of the three strings is missing, the answer is
    // 0.
    if (!jnicomponent::StringArray(env, bundle, "module_ver", modules) ||
        !Required(env, bundle, {"net", "os", "sv"}, job)) {
        return 0;
    }
    job.SetInt(CVString("status"), 2012);
    job.SetStringArray(CVString("module_ver"), modules);
    // The component's result is returned as a plain int, not narrowed to a boolean.
    return update->onLineUpData(job);
}

JNIEXPORT void JNICALL JNIONLINE(getOnlineDataInfo)(JNIEnv* env, jclass, jint handle, jobject out) {
    IVOnlineUpDataInterface* update = Update(handle);
    if (update == nullptr || out == nullptr) return;
    CVBundle* info = update->GetOnlineDataInfo();
    // The info bundle is only read here, converted into the Java object that the caller supplied;
    // nothing is written when the component has no info.
    if (info != nullptr) convertCVBundle2Object(env, info, &out);
}

}  // extern "C"
