// The location-sharing natives of com/tamsu/platform/comjni/map/friendshare/
// JNIFriendShare. Java drives the one location-sharing component through a
// handle of the library's table; the component asks Java for the device's
// position through JNI_FSReqLocData, which calls the static
// FriendShareCallback.FSReqLocData on the component's (or the message)
// thread. The friend lists reach Java as ParcelItem arrays of typed bundles.
#include <jni.h>

#include "BundleConvert.h"
#include "JNIComponent.h"
#include "core/VCommonMemCacheInterface.h"
#include "services/friendshare/VFriendShareInterface.h"

using _tamsu_framework::IVFriendShareInterface;
using _tamsu_framework::tagFLSLocation;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;
using jnicomponent::Text;

#define JNIFRIENDSHARE(name) Java_com_tamsu_platform_comjni_map_friendshare_JNIFriendShare_##name

// The location-sharing interface of the last handle a native was given.
IVFriendShareInterface* g_lpAppFriendShare = nullptr;

namespace {

const char kCallbackClass[] = "com/tamsu/platform/comjni/map/friendshare/FriendShareCallback";
const char kParcelItemClass[] = "com/tamsu/platform/comjni/tools/ParcelItem";

IVFriendShareInterface* FriendShare(jint handle) {
    g_lpAppFriendShare = VJavaHandle::ResolveAs<IVFriendShareInterface>(handle);
    return g_lpAppFriendShare;
}

bool Cleared(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// The Java type a key of a list item travels as.
enum class Kind { String, Double, Float, Int };
struct ItemKey {
    const char* name;
    Kind kind;
};

const ItemKey kFriendKeys[] = {{"id", Kind::String},    {"name", Kind::String}, {"loc_x", Kind::Double},
                               {"loc_y", Kind::Double}, {"speed", Kind::Float}, {"accuracy", Kind::Float},
                               {"status", Kind::Int},   {"share", Kind::Int}};
const ItemKey kShareKeys[] = {{"id", Kind::String}, {"key", Kind::String}};
const ItemKey kStateKeys[] = {{"id", Kind::String}, {"fst", Kind::Int}};

// Puts one key of item into the Java bundle with its type's setter.
void PutTyped(JNIEnv* env, jobject target, const CVBundle& item, const ItemKey& key) {
    CVString name(key.name);
    jstring jkey = env->NewStringUTF(key.name);
    if (jkey == nullptr) {
        env->ExceptionClear();
        return;
    }
    switch (key.kind) {
        case Kind::String: {
            const CVString* text = item.GetString(name);
            jstring value = jnicomponent::NewJString(env, text != nullptr ? *text : CVString());
            if (value != nullptr && Bundle_putStringFunc != nullptr) {
                env->CallVoidMethod(target, Bundle_putStringFunc, jkey, value);
            }
            if (value != nullptr) env->DeleteLocalRef(value);
            break;
        }
        case Kind::Double:
            if (Bundle_putDoubleFunc != nullptr)
                env->CallVoidMethod(target, Bundle_putDoubleFunc, jkey, item.GetDouble(name));
            break;
        case Kind::Float:
            if (Bundle_putFloatFunc != nullptr) {
                env->CallVoidMethod(target, Bundle_putFloatFunc, jkey, static_cast<jfloat>(item.GetFloat(name)));
            }
            break;
        case Kind::Int:
            if (Bundle_putIntFunc != nullptr) env->CallVoidMethod(target, Bundle_putIntFunc, jkey, item.GetInt(name));
            break;
    }
    Cleared(env);
    env->DeleteLocalRef(jkey);
}

// Writes the bundle array under key of result into the Java bundle as a
// ParcelItem[] of typed bundles. Each element's local references are freed
// once it is stored, so a list of any length leaves the frame as it found
// it. 1 when the array was written, 0 when there was none or it could not
// be made.
template <size_t N>
jint WriteItems(JNIEnv* env, const CVBundle& result, const char* key, const ItemKey (&keys)[N], jobject out) {
    CVArray<CVBundle>* items = result.GetBundleArray(CVString(key));
    if (items == nullptr || out == nullptr || Bundle_putParcelableArrayFunc == nullptr) return 0;
    jclass itemClass = env->FindClass(kParcelItemClass);
    if (itemClass == nullptr) {
        env->ExceptionClear();
        return 0;
    }
    jmethodID init = env->GetMethodID(itemClass, "<init>", "()V");
    jmethodID setBundle =
        init != nullptr ? env->GetMethodID(itemClass, "setBundle", "(Landroid/os/Bundle;)V") : nullptr;
    jobjectArray array = setBundle != nullptr ? env->NewObjectArray(items->GetSize(), itemClass, nullptr) : nullptr;
    if (array == nullptr) {
        env->ExceptionClear();
        env->DeleteLocalRef(itemClass);
        return 0;
    }
    bool ok = true;
    for (int i = 0; i < items->GetSize() && ok; ++i) {
        jobject element = NewJavaBundle(env);
        jobject parcel = element != nullptr ? env->NewObject(itemClass, init) : nullptr;
        ok = parcel != nullptr && !Cleared(env);
        if (ok) {
            for (const ItemKey& k : keys) PutTyped(env, element, items->GetData()[i], k);
            env->CallVoidMethod(parcel, setBundle, element);
            if (!Cleared(env)) env->SetObjectArrayElement(array, i, parcel);
            ok = !Cleared(env);
        }
        if (parcel != nullptr) env->DeleteLocalRef(parcel);
        if (element != nullptr) env->DeleteLocalRef(element);
    }
    env->DeleteLocalRef(itemClass);
    jstring jkey = ok ? env->NewStringUTF(key) : nullptr;
    if (jkey != nullptr) {
        env->CallVoidMethod(out, Bundle_putParcelableArrayFunc, jkey, array);
        ok = !Cleared(env);
        env->DeleteLocalRef(jkey);
    } else {
        ok = false;
        Cleared(env);
    }
    env->DeleteLocalRef(array);
    return ok ? 1 : 0;
}

// The strings of the Java string array under key, each newly allocated; a
// missing array leaves out empty. The caller frees them with FreeStrings.
void NewStrings(JNIEnv* env, jobject bundle, const char* key, CVArray<CVString*>& out) {
    if (bundle == nullptr || Bundle_getStringArrayFunc == nullptr) return;
    jstring jkey = env->NewStringUTF(key);
    if (jkey == nullptr) {
        env->ExceptionClear();
        return;
    }
    auto array = static_cast<jobjectArray>(env->CallObjectMethod(bundle, Bundle_getStringArrayFunc, jkey));
    env->DeleteLocalRef(jkey);
    if (Cleared(env) || array == nullptr) return;
    jsize n = env->GetArrayLength(array);
    for (jsize i = 0; i < n; ++i) {
        auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        out.Add(new CVString(Text(env, element)));
        if (element != nullptr) env->DeleteLocalRef(element);
    }
    env->DeleteLocalRef(array);
}

void FreeStrings(CVArray<CVString*>& strings) {
    for (int i = 0; i < strings.GetSize(); ++i) delete strings[i];
    strings.RemoveAll();
}

}  // namespace

// Asks Java for the device's position. Runs on the component's thread or on
// the thread that delivers timer messages: the thread is attached through
// the base layer, which keeps a thread it attached until the thread ends and
// never detaches one that was attached before, so nothing here detaches.
// 1 with the position in out; 0 when Java cannot be reached or no bundle can
// be made.
long JNI_FSReqLocData(CVBundle& out) {
    JNIEnv* env = nullptr;
    _tamsu_vi::JVMContainer::GetEnvironment(&env);
    if (env == nullptr) return 0;
    jobject bundle = NewJavaBundle(env);
    if (bundle == nullptr) return 0;
    // A thread other than the Java thread that loaded the library finds the
    // application's classes only through a loader that knows them, which the
    // template bundle's class does not; FindClass may fail here, and then the
    // exception it leaves is cleared before the next call.
    jclass cls = env->FindClass(kCallbackClass);
    if (Cleared(env)) cls = nullptr;
    jmethodID method = cls != nullptr ? env->GetStaticMethodID(cls, "FSReqLocData", "(Landroid/os/Bundle;)I") : nullptr;
    if (Cleared(env)) method = nullptr;
    if (method != nullptr) {
        env->CallStaticIntMethod(cls, method, bundle);
        Cleared(env);
    }
    out.SetInt(CVString("Signalstate"), GetBundleInt(env, bundle, "Signalstate"));
    for (const char* key : {"ddirection", "dradius", "dspeed", "x", "y"}) {
        out.SetDouble(CVString(key), GetBundleDouble(env, bundle, key));
    }
    if (cls != nullptr) env->DeleteLocalRef(cls);
    env->DeleteLocalRef(bundle);
    return 1;
}

extern "C" {

JNIEXPORT jint JNICALL JNIFRIENDSHARE(Create)(JNIEnv*, jclass) {
    jint handle = jnicomponent::Create<IVFriendShareInterface>(
        {{_tamsu_framework::kCommonMemCacheClsid, _tamsu_framework::IVCommonMemCacheFactory::CreateInstance},
         {_tamsu_framework::kFriendShareClsid, _tamsu_framework::IVFriendShareFactory::CreateInstance}},
        _tamsu_framework::kFriendShareClsid, _tamsu_framework::kFriendShareIid);
    g_lpAppFriendShare = VJavaHandle::ResolveAs<IVFriendShareInterface>(handle);
    return handle;
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(QueryInterface)(JNIEnv*, jclass, jint handle) {
    FriendShare(handle);
    return jnicomponent::QueryInterface<IVFriendShareInterface>(handle, _tamsu_framework::kFriendShareIid);
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(Release)(JNIEnv*, jclass, jint handle) {
    if (FriendShare(handle) == nullptr) return 0;
    jint left = jnicomponent::Release<IVFriendShareInterface>(handle);
    // A released handle leaves nothing behind to be called through.
    g_lpAppFriendShare = VJavaHandle::ResolveAs<IVFriendShareInterface>(handle);
    return left;
}

JNIEXPORT jboolean JNICALL JNIFRIENDSHARE(Init)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVFriendShareInterface* share = FriendShare(handle);
    if (share == nullptr) return JNI_FALSE;
    CVBundle versions;
    for (const char* key : {"max_version", "mid_version", "min_version", "ext_version"}) {
        versions.SetInt(CVString(key), GetBundleInt(env, bundle, key));
    }
    return Boolean(share->Init(versions, JNI_FSReqLocData));
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(UnInit)(JNIEnv*, jclass, jint handle) {
    IVFriendShareInterface* share = FriendShare(handle);
    return share != nullptr ? share->UnInit() : 0;
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(CancelRequest)(JNIEnv*, jclass, jint handle, jint kind) {
    IVFriendShareInterface* share = FriendShare(handle);
    return share != nullptr ? share->CancelRequest(kind) : 0;
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(GetLSData)(JNIEnv* env, jclass, jint handle, jobject out) {
    IVFriendShareInterface* share = FriendShare(handle);
    CVBundle result;
    if (share == nullptr || !share->GetLSData(result)) return 0;
    return WriteItems(env, result, "frisdata", kFriendKeys, out);
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(GetLSShareData)(JNIEnv* env, jclass, jint handle, jobject out) {
    IVFriendShareInterface* share = FriendShare(handle);
    CVBundle result;
    if (share == nullptr || !share->GetLSShareData(result)) return 0;
    return WriteItems(env, result, "FriSPTmpData", kShareKeys, out);
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(GetLSFSTData)(JNIEnv* env, jclass, jint handle, jobject out) {
    IVFriendShareInterface* share = FriendShare(handle);
    CVBundle result;
    if (share == nullptr || !share->GetLSFSTData(result)) return 0;
    return WriteItems(env, result, "FSFstData", kStateKeys, out);
}

JNIEXPORT jstring JNICALL JNIFRIENDSHARE(GetLSWKey)(JNIEnv* env, jclass, jint handle) {
    IVFriendShareInterface* share = FriendShare(handle);
    if (share == nullptr) return nullptr;
    return jnicomponent::NewJString(env, share->GetLSWKey());
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(GetFlsNumLimite)(JNIEnv*, jclass, jint handle) {
    IVFriendShareInterface* share = FriendShare(handle);
    return share != nullptr ? share->GetFlsNumLimite() : 0;
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(RepeatLastReq)(JNIEnv*, jclass, jint handle, jint value) {
    IVFriendShareInterface* share = FriendShare(handle);
    return share != nullptr ? share->RepeatLastReq(value) : 0;
}

JNIEXPORT jint JNICALL JNIFRIENDSHARE(KeepUpdate)(JNIEnv*, jclass, jint handle, jint value) {
    IVFriendShareInterface* share = FriendShare(handle);
    return share != nullptr ? share->KeepUpdate(value) : 0;
}

JNIEXPORT jboolean JNICALL JNIFRIENDSHARE(PostLSUpdateUrl)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVFriendShareInterface* share = FriendShare(handle);
    if (share == nullptr) return JNI_FALSE;
    tagFLSLocation location;
    location.x = static_cast<float>(GetBundleDouble(env, bundle, "fx"));
    location.y = static_cast<float>(GetBundleDouble(env, bundle, "fy"));
    location.dir = static_cast<float>(GetBundleDouble(env, bundle, "fdir"));
    location.speed = static_cast<float>(GetBundleDouble(env, bundle, "fspeed"));
    location.radius = static_cast<float>(GetBundleDouble(env, bundle, "fRadius"));
    return Boolean(share->PostLSUpdateUrl(location));
}

JNIEXPORT jboolean JNICALL JNIFRIENDSHARE(PostLSConfigUrl)(JNIEnv* env, jclass, jint handle, jobject bundle) {
    IVFriendShareInterface* share = FriendShare(handle);
    if (share == nullptr) return JNI_FALSE;
    CVArray<CVString*> lists[6];
    const char* const keys[6] = {"parrShow", "parrHide", "parrAdd", "parrDel", "parrAccept", "parrAcceptid"};
    for (int i = 0; i < 6; ++i) NewStrings(env, bundle, keys[i], lists[i]);
    CVString geo = Text(env, bundle, "strGeo");
    CVString title = Text(env, bundle, "strTitle");
    CVString content = Text(env, bundle, "strContent");
    int result = share->PostLSConfigUrl(&lists[0], &lists[1], &lists[2], &lists[3], &lists[4], &lists[5], &geo, &title,
                                        &content);
    for (auto& list : lists) FreeStrings(list);
    return Boolean(result);
}

}  // extern "C"
