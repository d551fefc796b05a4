// The common-engine natives of com/tamsu/platform/comjni/map/commonengine/
// JNICommonEngine: Java queues URLs that the engine fetches in the
// background; each outcome arrives with message 523 and the answer text is
// read with GetCommonTaskRst.
#include <jni.h>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "core/VCommonMemCacheInterface.h"
#include "services/commonengine/VCommonEngineInterface.h"

using _tamsu_framework::IVCommonEngineInterface;
using _tamsu_framework::IVCommonMemCacheInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;

#define JNICOMMON(name) Java_com_tamsu_platform_comjni_map_commonengine_JNICommonEngine_##name

namespace {

// Tasks of this type go out with the phone information and the user's place.
const int kLocatedTask = 93;

// Resolves a handle of the library's table to the engine; null stands for a 0, unknown or released
// handle, and each native then answers its empty value without calling the engine.
IVCommonEngineInterface* Engine(jint handle) { return VJavaHandle::ResolveAs<IVCommonEngineInterface>(handle); }

// The memory cache's phone-information text; empty when the cache cannot be
// made.
CVString PhoneInfo() {
    CVString text;
    void* out = nullptr;
    // A fresh cache reference is made on each call and released once the text is read, so each
    // call leaves the reference count as it found it; when creation fails the URL gains nothing
    // from here.
    if (_tamsu_framework::CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCommonMemCacheClsid),
                                                         CVString(_tamsu_framework::kCommonMemCacheIid),
                                                         &out) == _tamsu_framework::V_S_OK &&
        out != nullptr) {
        auto* cache = static_cast<IVCommonMemCacheInterface*>(out);
        // The arguments 1 and 0 match the GetPhoneInfoUrl native of the memory cache, so a located
        // task carries the same text Java can read there; the call's answer is not checked.
        cache->GetPhoneInfoUrl(text, 1, 0);
        cache->Release();
    }
    return text;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNICOMMON(Create)(JNIEnv*, jclass) {
    // The memory cache's factory is registered along with the engine's, which also lets PhoneInfo
    // create the cache later; the registry keeps the first factory of an id, so a repeated Create
    // reuses the earlier registration.
    return jnicomponent::Create<IVCommonEngineInterface>(
        {{_tamsu_framework::kCommonMemCacheClsid, _tamsu_framework::IVCommonMemCacheFactory::CreateInstance},
         {_tamsu_framework::kCommonEngineClsid, _tamsu_framework::IVCommonEngineFactory::CreateInstance}},
        _tamsu_framework::kCommonEngineClsid, _tamsu_framework::kCommonEngineIid);
}

JNIEXPORT jint JNICALL JNICOMMON(QueryInterface)(JNIEnv*, jclass, jint handle) {
    // Each success adds a reference and an attach of the same handle, so Java owes one Release for
    // Create plus one for each successful QueryInterface.
    return jnicomponent::QueryInterface<IVCommonEngineInterface>(handle, _tamsu_framework::kCommonEngineIid);
}

JNIEXPORT jint JNICALL JNICOMMON(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVCommonEngineInterface>(handle);
}

JNIEXPORT jboolean JNICALL JNICOMMON(COMMStartup)(JNIEnv*, jclass, jint handle) {
    IVCommonEngineInterface* engine = Engine(handle);
    // Boolean keeps only the low byte of the engine's answer: 1 reads as true, 256 as false.
    return engine != nullptr ? Boolean(engine->COMMStartup()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNICOMMON(CancelRequest)(JNIEnv*, jclass, jint handle) {
    IVCommonEngineInterface* engine = Engine(handle);
    return engine != nullptr ? Boolean(engine->CancelRequest()) : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL JNICOMMON(AddCommonTask)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVCommonEngineInterface* engine = Engine(handle);
    if (engine == nullptr) return JNI_FALSE;
    // A missing "type" reads as 0, which is an ordinary task.
    const int type = GetBundleInt(env, bundle, "type");
    CVString url = jnicomponent::Text(env, bundle, "url");
    // Only located tasks are extended; for example url "a?b=1", x 12 and y 34 become "a?b=1", then
    // the phone text, then "&loc=(12,34)".
    if (type == kLocatedTask) {
        url += PhoneInfo();
        CVString place;
        place.Format(VTEXT("&loc=(%d,%d)"), GetBundleInt(env, bundle, "x"), GetBundleInt(env, bundle, "y"));
        url += place;
    }
    CVBundle task;
    // The engine reads the type under "hopetype", not "type"; the URL already carries any appended
    // parts.
    task.SetInt(CVString("hopetype"), type);
    task.SetString(CVString("url"), url);
    return Boolean(engine->AddCommonTask(task));
}

JNIEXPORT jstring JNICALL JNICOMMON(GetCommonTaskRst)(JNIEnv* env, jclass, jint handle) {
    IVCommonEngineInterface* engine = Engine(handle);
    if (engine == nullptr) return nullptr;
    CVString text;
    // Null both for an engine with no answer text and for a bad handle, so Java cannot tell the
    // two apart from the result alone.
    if (!engine->GetCommonTaskRst(text)) return nullptr;
    return jnicomponent::NewJString(env, text);
}

}  // extern "C"
