// The memory-cache natives of com/tamsu/platform/comjni/map/commonmemcache/
// JNICommonMemCache: Java hands the phone's facts and cached keys to the
// memory cache and reads the phone-information and statistics texts back.
#include <jni.h>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "core/VCommonMemCacheInterface.h"

using _tamsu_framework::IVCommonMemCacheInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Text;

#define JNIMEMCACHE(name) Java_com_tamsu_platform_comjni_map_commonmemcache_JNICommonMemCache_##name

namespace {

IVCommonMemCacheInterface* Cache(jint handle) { return VJavaHandle::ResolveAs<IVCommonMemCacheInterface>(handle); }

// Serves every SetKey native: T selects the cache's SetKey overload (int, const CVString&, float
// or double), and the key is converted only after the handle resolves; a null key reads as empty.
template <typename T>
void Set(JNIEnv* env, jint handle, jstring key, T value) {
    IVCommonMemCacheInterface* cache = Cache(handle);
    if (cache == nullptr) return;
    CVString k = Text(env, key);
    cache->SetKey(k, value);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIMEMCACHE(Create)(JNIEnv*, jclass) {
    // Registers only the cache's own factory; answers 0 when the cache cannot be made or the table
    // cannot grow.
    return jnicomponent::Create<IVCommonMemCacheInterface>(
        {{_tamsu_framework::kCommonMemCacheClsid, _tamsu_framework::IVCommonMemCacheFactory::CreateInstance}},
        _tamsu_framework::kCommonMemCacheClsid, _tamsu_framework::kCommonMemCacheIid);
}

JNIEXPORT jint JNICALL JNIMEMCACHE(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVCommonMemCacheInterface>(handle, _tamsu_framework::kCommonMemCacheIid);
}

JNIEXPORT jint JNICALL JNIMEMCACHE(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVCommonMemCacheInterface>(handle);
}

JNIEXPORT void JNICALL JNIMEMCACHE(Init)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVCommonMemCacheInterface* cache = Cache(handle);
    if (cache == nullptr) return;
    CVBundle info;
    // These keys, with the densities, "net" and "deviceid", are the thirteen keys of ReadPhoneInfo
    // in JNIEngine.cpp in the same order and types, so a change to one list must follow in the
    // other; missing text arrives empty.
    for (const char* key : {"cpu", "resid", "channel", "glr", "glv", "mb", "sv", "os", "imrand"}) {
        info.SetString(CVString(key), Text(env, bundle, key));
    }
    // The densities go as ints, 0 when missing.
    info.SetInt(CVString("dpi_x"), GetBundleInt(env, bundle, "dpi_x"));
    info.SetInt(CVString("dpi_y"), GetBundleInt(env, bundle, "dpi_y"));
    info.SetString(CVString("net"), Text(env, bundle, "net"));
    info.SetString(CVString("deviceid"), Text(env, bundle, "deviceid"));
    cache->Init(info);
}

JNIEXPORT void JNICALL JNIMEMCACHE(SetKeyInt)(JNIEnv* env, jclass, jint handle, jstring key, jint value) {
    Set(env, handle, key, static_cast<int>(value));
}

JNIEXPORT void JNICALL JNIMEMCACHE(SetKeyString)(JNIEnv* env, jclass, jint handle, jstring key, jstring value) {
    // The explicit const CVString& picks the reference overload; the value is converted before Set
    // runs, so it is converted even for a bad handle.
    Set<const CVString&>(env, handle, key, Text(env, value));
}

JNIEXPORT void JNICALL JNIMEMCACHE(SetKeyFloat)(JNIEnv* env, jclass, jint handle, jstring key, jfloat value) {
    // The cast makes T float and selects the float overload rather than a promoted one.
    Set(env, handle, key, static_cast<float>(value));
}

JNIEXPORT void JNICALL JNIMEMCACHE(SetKeyDouble)(JNIEnv* env, jclass, jint handle, jstring key, jdouble value) {
    // The cast makes T double, selecting the double overload.
    Set(env, handle, key, static_cast<double>(value));
}

JNIEXPORT jstring JNICALL JNIMEMCACHE(GetPhoneInfoUrl)(JNIEnv* env, jclass, jint handle) {
    IVCommonMemCacheInterface* cache = Cache(handle);
    CVString text;
    // The arguments 1 and 0 are the ones PhoneInfo in JNICommonEngine.cpp uses, so Java sees the
    // same text that located tasks append.
    if (cache == nullptr || !cache->GetPhoneInfoUrl(text, 1, 0)) return nullptr;
    return jnicomponent::NewJString(env, text);
}

JNIEXPORT jstring JNICALL JNIMEMCACHE(GetSataInfo)(JNIEnv* env, jclass, jint handle, jint kind, jint x, jint y) {
    IVCommonMemCacheInterface* cache = Cache(handle);
    CVString text;
    // x and y go as one point; kind passes through unchanged.
    if (cache == nullptr || !cache->GetSataInfo(text, kind, _tamsu_vi::CVPoint(x, y))) return nullptr;
    return jnicomponent::NewJString(env, text);
}

}  // extern "C"
