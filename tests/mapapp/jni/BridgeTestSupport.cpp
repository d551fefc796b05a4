/*
 * Supports the JNI bridge tests by loading mapapp_testlib once, recording JVMContainer's VM just
 * before and just after that load, and calling JNIEngine's static natives through the VM. Java
 * bundles and arrays are built and read by looking up their Java methods by name on each call, so
 * the checks do not go through the method ids the bridge caches. Every helper works on the
 * thread's JNIEnv from vitest::env(). Local references made inside a helper are deleted before it
 * returns, except the objects it hands back, which stay local references of the caller's frame.
 * The JNIEngine class is held as a single global reference made on first use.
 */
#include "BridgeTestSupport.h"

#include <mutex>

#include "JvmEnvironment.h"
#include "vos/JVMContainer.h"
#include "vos/VCMMap.h"

namespace bridgetest {

namespace {

// Both stay null until LoadBridge has run, and are set only inside its call_once.
JavaVM* s_vmBefore = nullptr;
JavaVM* s_vmAfter = nullptr;

JNIEnv* Env() { return vitest::env(); }

jclass EngineClass() {
    // The function-local static runs its initializer once. The local class reference is turned
    // into a global reference, so the class stays usable in later frames, and then the local
    // reference is released.
    static jclass cls = [] {
        jclass local = Env()->FindClass("com/tamsu/platform/comjni/engine/JNIEngine");
        jclass global = static_cast<jclass>(Env()->NewGlobalRef(local));
        Env()->DeleteLocalRef(local);
        return global;
    }();
    return cls;
}

jmethodID EngineMethod(const char* name, const char* signature) {
    // The method id is looked up again on every call, not cached.
    return Env()->GetStaticMethodID(EngineClass(), name, signature);
}

// Calls a method of obj by name; the class is looked up each time.
template <typename Call>
auto OnObject(jobject obj, const char* name, const char* signature, Call call) {
    JNIEnv* e = Env();
    // Deleting the class reference before the call is allowed because the method id stays valid
    // while obj keeps its class loaded.
    jclass cls = e->GetObjectClass(obj);
    jmethodID m = e->GetMethodID(cls, name, signature);
    e->DeleteLocalRef(cls);
    return call(e, m);
}

// Gives a local reference, which each caller deletes after use.
jstring Key(const char* key) { return Env()->NewStringUTF(key); }

}  // namespace

bool LoadBridge() {
    static std::once_flag once;
    static bool ok = false;
    // Later calls return the first result without loading again, even when that first load failed.
    std::call_once(once, [] {
        // Reading the VM on both sides of the load lets tests see whether loading the library set
        // it.
        s_vmBefore = _tamsu_vi::JVMContainer::GetJVM();
        ok = vitest::loadLibrary("mapapp_testlib");
        s_vmAfter = _tamsu_vi::JVMContainer::GetJVM();
    });
    return ok;
}

JavaVM* VmBeforeLoad() { return s_vmBefore; }
JavaVM* VmAfterLoad() { return s_vmAfter; }

int InitClass(jobject bundleTemplate, int skip) {
    return Env()->CallStaticIntMethod(EngineClass(), EngineMethod("initClass", "(Ljava/lang/Object;I)I"),
                                      bundleTemplate, skip);
}

int InitEngine(jobject phoneInfo) {
    return Env()->CallStaticIntMethod(EngineClass(), EngineMethod("InitEngine", "(Landroid/os/Bundle;)I"), phoneInfo);
}

int UnInitEngine() { return Env()->CallStaticIntMethod(EngineClass(), EngineMethod("UnInitEngine", "()I")); }

void SetProxyInfo(const char* host, int port) {
    // A null host becomes a null Java string, and the reference is deleted only when one was made.
    jstring h = host ? Key(host) : nullptr;
    Env()->CallStaticVoidMethod(EngineClass(), EngineMethod("SetProxyInfo", "(Ljava/lang/String;I)V"), h, port);
    if (h) Env()->DeleteLocalRef(h);
}

int StartSocketProc() { return Env()->CallStaticIntMethod(EngineClass(), EngineMethod("StartSocketProc", "()I")); }

bool GetFlaxLength(jobject out) {
    return Env()->CallStaticBooleanMethod(EngineClass(), EngineMethod("GetFlaxLength", "(Landroid/os/Bundle;)Z"),
                                          out) == JNI_TRUE;
}

jobject NewObject(const char* className) {
    JNIEnv* e = Env();
    // Finds the class and runs its no-argument constructor. The class reference is freed, and the
    // new object is returned as a local reference of the caller's frame.
    jclass cls = e->FindClass(className);
    jobject obj = e->NewObject(cls, e->GetMethodID(cls, "<init>", "()V"));
    e->DeleteLocalRef(cls);
    return obj;
}

void PutString(jobject bundle, const char* key, const char* utf8) {
    jstring k = Key(key);
    // A null utf8 stores a null Java value under the key.
    jstring v = utf8 ? Env()->NewStringUTF(utf8) : nullptr;
    OnObject(bundle, "putString", "(Ljava/lang/String;Ljava/lang/String;)V",
             [&](JNIEnv* e, jmethodID m) { e->CallVoidMethod(bundle, m, k, v); });
    Env()->DeleteLocalRef(k);
    if (v) Env()->DeleteLocalRef(v);
}

void PutInt(jobject bundle, const char* key, int value) {
    jstring k = Key(key);
    OnObject(bundle, "putInt", "(Ljava/lang/String;I)V",
             [&](JNIEnv* e, jmethodID m) { e->CallVoidMethod(bundle, m, k, value); });
    Env()->DeleteLocalRef(k);
}

void PutBundle(jobject bundle, const char* key, jobject value) {
    jstring k = Key(key);
    OnObject(bundle, "putBundle", "(Ljava/lang/String;Landroid/os/Bundle;)V",
             [&](JNIEnv* e, jmethodID m) { e->CallVoidMethod(bundle, m, k, value); });
    Env()->DeleteLocalRef(k);
}

void PutByteArray(jobject bundle, const char* key, const std::string& bytes) {
    JNIEnv* e = Env();
    // The Java array receives a copy of the bytes, so the string and the array reference can be
    // released once the array is stored.
    jbyteArray a = e->NewByteArray(static_cast<jsize>(bytes.size()));
    e->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
    jstring k = Key(key);
    OnObject(bundle, "putByteArray", "(Ljava/lang/String;[B)V",
             [&](JNIEnv* env, jmethodID m) { env->CallVoidMethod(bundle, m, k, a); });
    e->DeleteLocalRef(k);
    e->DeleteLocalRef(a);
}

void PutParcelItems(jobject bundle, const char* key, const std::vector<jobject>& elements) {
    JNIEnv* e = Env();
    jclass itemClass = e->FindClass("com/tamsu/platform/comjni/tools/ParcelItem");
    jmethodID setBundle = e->GetMethodID(itemClass, "setBundle", "(Landroid/os/Bundle;)V");
    // Builds a ParcelItem[] and stores it through putParcelableArray's Parcelable[] signature.
    // ParcelItem items go into a Parcelable[] parameter.
    jobjectArray items = e->NewObjectArray(static_cast<jsize>(elements.size()), itemClass, nullptr);
    for (size_t i = 0; i < elements.size(); ++i) {
        jobject item = NewObject("com/tamsu/platform/comjni/tools/ParcelItem");
        e->CallVoidMethod(item, setBundle, elements[i]);
        e->SetObjectArrayElement(items, static_cast<jsize>(i), item);
        // Each item's local reference is dropped inside the loop, so long lists do not pile up
        // local references, while the array keeps the item.
        e->DeleteLocalRef(item);
    }
    jstring k = Key(key);
    OnObject(bundle, "putParcelableArray", "(Ljava/lang/String;[Landroid/os/Parcelable;)V",
             [&](JNIEnv* env, jmethodID m) { env->CallVoidMethod(bundle, m, k, items); });
    e->DeleteLocalRef(k);
    e->DeleteLocalRef(items);
    e->DeleteLocalRef(itemClass);
}

// A getter of the bundle's class called with a Java key string, through one
// of the JNIEnv Call...Method members.
template <typename T>
T GetByKey(jobject bundle, const char* key, const char* name, const char* signature,
           T (JNIEnv::*call)(jobject, jmethodID, ...)) {
    // Calls through a pointer to one of JNIEnv's variadic Call...Method members, with the key as
    // the single extra argument. GetInt, for example, passes getInt with CallIntMethod.
    jstring k = Key(key);
    T v = OnObject(bundle, name, signature, [&](JNIEnv* e, jmethodID m) { return (e->*call)(bundle, m, k); });
    Env()->DeleteLocalRef(k);
    return v;
}

std::string GetString(jobject bundle, const char* key) {
    jstring v = static_cast<jstring>(
        GetByKey(bundle, key, "getString", "(Ljava/lang/String;)Ljava/lang/String;", &JNIEnv::CallObjectMethod));
    // A null result gives "<null>", so a missing key stays distinguishable from an empty string.
    if (v == nullptr) return "<null>";
    std::string out = vitest::stringOf(Env(), v);
    Env()->DeleteLocalRef(v);
    return out;
}

int GetInt(jobject bundle, const char* key) {
    return GetByKey(bundle, key, "getInt", "(Ljava/lang/String;)I", &JNIEnv::CallIntMethod);
}

double GetDouble(jobject bundle, const char* key) {
    return GetByKey(bundle, key, "getDouble", "(Ljava/lang/String;)D", &JNIEnv::CallDoubleMethod);
}

jobject GetBundle(jobject bundle, const char* key) {
    return GetByKey(bundle, key, "getBundle", "(Ljava/lang/String;)Landroid/os/Bundle;", &JNIEnv::CallObjectMethod);
}

int KeyCount(jobject bundle) {
    JNIEnv* e = Env();
    // The count comes from keySet().size() on the Java side.
    jobject keys = OnObject(bundle, "keySet", "()Ljava/util/Set;",
                            [&](JNIEnv* env, jmethodID m) { return env->CallObjectMethod(bundle, m); });
    int n = OnObject(keys, "size", "()I", [&](JNIEnv* env, jmethodID m) { return env->CallIntMethod(keys, m); });
    e->DeleteLocalRef(keys);
    return n;
}

jobject RawValue(jobject bundle, const char* key) {
    JNIEnv* e = Env();
    // Reads the Bundle's mMap HashMap field directly, so the value comes back whatever its type.
    // This needs the test VM's Bundle class to have that field.
    jclass cls = e->FindClass("android/os/Bundle");
    jobject map = e->GetObjectField(bundle, e->GetFieldID(cls, "mMap", "Ljava/util/HashMap;"));
    e->DeleteLocalRef(cls);
    jstring k = Key(key);
    jobject v = OnObject(map, "get", "(Ljava/lang/Object;)Ljava/lang/Object;",
                         [&](JNIEnv* env, jmethodID m) { return env->CallObjectMethod(map, m, k); });
    e->DeleteLocalRef(k);
    e->DeleteLocalRef(map);
    return v;
}

std::string ValueClass(jobject bundle, const char* key) {
    JNIEnv* e = Env();
    jobject v = RawValue(bundle, key);
    if (v == nullptr) return "<none>";
    jclass cls = e->GetObjectClass(v);
    // Class.getName gives names such as "java.lang.Double", or "[Ljava.lang.String;" for arrays.
    jstring name = static_cast<jstring>(OnObject(cls, "getName", "()Ljava/lang/String;", [&](JNIEnv* env, jmethodID m) {
        return env->CallObjectMethod(cls, m);
    }));
    std::string out = vitest::stringOf(e, name);
    e->DeleteLocalRef(name);
    e->DeleteLocalRef(cls);
    e->DeleteLocalRef(v);
    return out;
}

std::vector<double> DoubleArray(jobject bundle, const char* key) {
    JNIEnv* e = Env();
    // The value is cast without a type check, so this is only for keys that hold a double[].
    jdoubleArray a = static_cast<jdoubleArray>(RawValue(bundle, key));
    std::vector<double> out;
    if (a == nullptr) return out;
    out.resize(static_cast<size_t>(e->GetArrayLength(a)));
    // The region copy is skipped for a zero-length array, where out.data() may be null.
    if (!out.empty()) e->GetDoubleArrayRegion(a, 0, static_cast<jsize>(out.size()), out.data());
    e->DeleteLocalRef(a);
    return out;
}

std::vector<std::string> StringArray(jobject bundle, const char* key) {
    JNIEnv* e = Env();
    jobjectArray a = static_cast<jobjectArray>(RawValue(bundle, key));
    std::vector<std::string> out;
    if (a == nullptr) return out;
    for (jsize i = 0; i < e->GetArrayLength(a); ++i) {
        // Elements are fetched one at a time, and each non-null one is released right after it is
        // converted.
        jstring s = static_cast<jstring>(e->GetObjectArrayElement(a, i));
        out.push_back(vitest::stringOf(e, s));
        if (s) e->DeleteLocalRef(s);
    }
    e->DeleteLocalRef(a);
    return out;
}

std::vector<jobject> ParcelItemBundles(jobject bundle, const char* key) {
    JNIEnv* e = Env();
    jobjectArray a = static_cast<jobjectArray>(RawValue(bundle, key));
    std::vector<jobject> out;
    if (a == nullptr) return out;
    for (jsize i = 0; i < e->GetArrayLength(a); ++i) {
        jobject item = e->GetObjectArrayElement(a, i);
        // The bundle from each item's getBundle is kept as a local reference for the caller, while
        // the item reference itself is dropped.
        out.push_back(OnObject(item, "getBundle", "()Landroid/os/Bundle;",
                               [&](JNIEnv* env, jmethodID m) { return env->CallObjectMethod(item, m); }));
        e->DeleteLocalRef(item);
    }
    e->DeleteLocalRef(a);
    return out;
}

_tamsu_vi::CVString Str(const std::string& utf8) {
    // The length is passed explicitly, so the whole UTF-8 string is converted.
    return _tamsu_vi::CVCMMap::Utf8ToUnicode(utf8.c_str(), static_cast<unsigned>(utf8.size()));
}

std::string Narrow(const _tamsu_vi::CVString& s) {
    // The first call, with a null buffer, only asks for the size. The second call fills a buffer
    // of that size.
    int n = _tamsu_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    _tamsu_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n);
    // Cuts at the first zero byte, so if the size counted a terminator, that terminator is not
    // kept in the result.
    out.resize(out.find('\0') == std::string::npos ? out.size() : out.find('\0'));
    return out;
}

}  // namespace bridgetest
