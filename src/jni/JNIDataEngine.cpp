// The map-data natives of com/tamsu/platform/comjni/map/dataengine/
// JNIDataEngine: Java's street-view queries (the city, the panorama on show,
// thumbnails) on the map data engine, through a handle of the library's
// table.
#include <jni.h>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "data/VMapDataengineInterface.h"

using _tamsu_framework::IVMapDataengineInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;

#define JNIDATAENGINE(name) Java_com_tamsu_platform_comjni_map_dataengine_JNIDataEngine_##name

namespace {

// Null stands for a 0, unknown or released handle; each native then answers its empty value.
IVMapDataengineInterface* Engine(jint handle) { return VJavaHandle::ResolveAs<IVMapDataengineInterface>(handle); }

// Whether the Java bundle holds key; false when it cannot be asked.
bool HasKey(JNIEnv* env, jobject bundle, const char* key) {
    // False while the Bundle method id is unset or the bundle is null.
    if (bundle == nullptr || Bundle_containsKeyFunc == nullptr) return false;
    jstring jkey = env->NewStringUTF(key);
    if (jkey == nullptr) {
        env->ExceptionClear();
        return false;
    }
    // A containsKey that throws is cleared and counts as absent; the key's local reference is
    // freed on every path after it was made.
    bool has = env->CallBooleanMethod(bundle, Bundle_containsKeyFunc, jkey) == JNI_TRUE;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        has = false;
    }
    env->DeleteLocalRef(jkey);
    return has;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNIDATAENGINE(Create)(JNIEnv*, jclass) {
    // Registers only the data engine's factory and answers 0 when the engine cannot be made.
    return jnicomponent::Create<IVMapDataengineInterface>(
        {{VI_MAPDATA_CLSID, _tamsu_framework::IVMapDataengineFactory::CreateInstance}}, VI_MAPDATA_CLSID,
        VI_MAPDATA_IID);
}

JNIEXPORT jint JNICALL JNIDATAENGINE(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVMapDataengineInterface>(handle, VI_MAPDATA_IID);
}

JNIEXPORT jint JNICALL JNIDATAENGINE(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVMapDataengineInterface>(handle);
}

// "name" goes only when Java gave one: an empty name would choose no city.
JNIEXPORT jboolean JNICALL JNIDATAENGINE(GetStreetCityInfo)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVMapDataengineInterface* engine = Engine(handle);
    if (engine == nullptr) return JNI_FALSE;
    CVBundle info;
    // "code" always goes, 0 when Java gave none.
    info.SetInt(CVString("code"), GetBundleInt(env, bundle, "code"));
    // HasKey separates an absent name from a present empty one: a name Java set to empty still
    // goes.
    if (HasKey(env, bundle, "name")) info.SetString(CVString("name"), jnicomponent::Text(env, bundle, "name"));
    return Boolean(engine->GetStreetCityInfo(info));
}

JNIEXPORT jstring JNICALL JNIDATAENGINE(GetCurrentStreetId)(JNIEnv* env, jclass, jint handle) {
    IVMapDataengineInterface* engine = Engine(handle);
    CVString id;
    // Null both for a bad handle and when the engine reports no current panorama.
    if (engine == nullptr || !engine->GetCurrentStreetId(id)) return nullptr;
    return jnicomponent::NewJString(env, id);
}

JNIEXPORT jboolean JNICALL JNIDATAENGINE(QueryThumbImage)(JNIEnv*, jclass, jint handle, jint x, jint y) {
    IVMapDataengineInterface* engine = Engine(handle);
    if (engine == nullptr) return JNI_FALSE;
    _tamsu_vi::_VPoint3 point;
    point.x = x;
    point.y = y;
    // Java passes only x and y, so z is fixed at 0.
    point.z = 0;
    return Boolean(engine->QueryThumbImage(point));
}

JNIEXPORT jboolean JNICALL JNIDATAENGINE(CancelThumbImageRequest)(JNIEnv*, jclass, jint handle) {
    IVMapDataengineInterface* engine = Engine(handle);
    // Boolean keeps only the low byte of the engine's answer.
    return engine != nullptr ? Boolean(engine->CancelThumbImageRequest()) : JNI_FALSE;
}

}  // extern "C"
