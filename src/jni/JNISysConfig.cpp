// The system-configuration natives of com/tamsu/platform/comjni/map/
// sysconfig/JNISysConfig: Java keeps typed settings under keys. SetKey and
// GetKey are overloaded in Java, so each overload is exported under JNI's
// long name (with its argument signature) for the VM to bind. Java longs
// travel as unsigned 32-bit numbers.
#include <jni.h>

#include <cstdint>

#include "JNIComponent.h"
#include "core/VDataStorage.h"
#include "core/VDataStorageInterface.h"
#include "core/VSysConfigInterface.h"

using _tamsu_framework::IVSysConfigInterface;
using _tamsu_vi::CVString;
using _tamsu_vi::VJavaHandle;
using jnicomponent::Boolean;
using jnicomponent::Text;

// Overloaded natives append JNI's argument signature after "__". For example,
// SetKey__ILjava_lang_String_2J is the overload taking (int handle, String key, long value), and
// each suffix letter must match its Java declaration exactly.
#define JNISYSCONFIG(name) Java_com_tamsu_platform_comjni_map_sysconfig_JNISysConfig_##name

namespace {

// Turns the Java int into the config interface through the handle table. A null result makes every
// native answer its failure value or Java's fallback.
IVSysConfigInterface* Config(jint handle) { return VJavaHandle::ResolveAs<IVSysConfigInterface>(handle); }

// T alone picks which SetKey overload of the interface is called, which is why each native casts
// its value to the intended C++ type before calling Set.
template <typename T>
jboolean Set(JNIEnv* env, jint handle, jstring key, T value) {
    IVSysConfigInterface* config = Config(handle);
    if (config == nullptr) return JNI_FALSE;
    CVString k = Text(env, key);
    return Boolean(config->SetKey(k, value));
}

// The stored value, or fallback when the key is missing or the handle gone.
template <typename T>
T Get(JNIEnv* env, jint handle, jstring key, T fallback) {
    IVSysConfigInterface* config = Config(handle);
    if (config == nullptr) return fallback;
    CVString k = Text(env, key);
    // value starts at zero or empty and is returned only when GetKey reports success; otherwise
    // the caller's fallback wins.
    T value{};
    return config->GetKey(k, value) ? value : fallback;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNISYSCONFIG(Create)(JNIEnv*, jclass) {
    // The SQLite data-storage class is registered together with the sysconfig class, so the
    // component server knows both when the sysconfig component is created.
    return jnicomponent::Create<IVSysConfigInterface>(
        {{VI_DATASTORAGE_SQLITE_CLSID, _tamsu_framework::IVDataStorageFactory::CreateInstance},
         {VI_SYSCONFIG_CLSID, _tamsu_framework::IVSysConfigFactory::CreateInstance}},
        VI_SYSCONFIG_CLSID, VI_SYSCONFIG_IID);
}

JNIEXPORT jint JNICALL JNISYSCONFIG(QueryInterface)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::QueryInterface<IVSysConfigInterface>(handle, VI_SYSCONFIG_IID);
}

JNIEXPORT jint JNICALL JNISYSCONFIG(Release)(JNIEnv*, jclass, jint handle) {
    return jnicomponent::Release<IVSysConfigInterface>(handle);
}

// The third Java string is not used: the store always evicts first in,
// first out.
JNIEXPORT jboolean JNICALL JNISYSCONFIG(Load)(JNIEnv* env, jclass, jint handle, jstring path, jstring name, jstring,
                                              jint i, jint j, jint k, jstring extra) {
    IVSysConfigInterface* config = Config(handle);
    if (config == nullptr) return JNI_FALSE;
    // path, name and extra are converted to CVString before the call, while i, j and k pass
    // through unchanged as ints.
    return Boolean(config->Load(Text(env, path), Text(env, name), CVString("fifo"), i, j, k, Text(env, extra)));
}

JNIEXPORT jboolean JNICALL JNISYSCONFIG(SetKey__ILjava_lang_String_2I)(JNIEnv* env, jclass, jint handle, jstring key,
                                                                       jint value) {
    // A Java int goes to the int overload as it is.
    return Set(env, handle, key, static_cast<int>(value));
}

JNIEXPORT jboolean JNICALL JNISYSCONFIG(SetKey__ILjava_lang_String_2J)(JNIEnv* env, jclass, jint handle, jstring key,
                                                                       jlong value) {
    // Only the low 32 bits are stored. For example, a Java long of 4294967297 is stored as 1, and
    // -1 is stored as 4294967295.
    return Set(env, handle, key, static_cast<unsigned long>(static_cast<uint32_t>(value)));
}

JNIEXPORT jboolean JNICALL JNISYSCONFIG(SetKey__ILjava_lang_String_2Ljava_lang_String_2)(JNIEnv* env, jclass,
                                                                                         jint handle, jstring key,
                                                                                         jstring value) {
    // The converted value is a temporary CVString bound to the const reference parameter, and it
    // lives until SetKey returns.
    return Set<const CVString&>(env, handle, key, Text(env, value));
}

JNIEXPORT jboolean JNICALL JNISYSCONFIG(SetKey__ILjava_lang_String_2F)(JNIEnv* env, jclass, jint handle, jstring key,
                                                                       jfloat value) {
    // float and double keep separate overloads, so a float setting is read back only through the
    // float getter.
    return Set(env, handle, key, static_cast<float>(value));
}

JNIEXPORT jboolean JNICALL JNISYSCONFIG(SetKey__ILjava_lang_String_2D)(JNIEnv* env, jclass, jint handle, jstring key,
                                                                       jdouble value) {
    return Set(env, handle, key, static_cast<double>(value));
}

JNIEXPORT jint JNICALL JNISYSCONFIG(GetKey__ILjava_lang_String_2I)(JNIEnv* env, jclass, jint handle, jstring key,
                                                                   jint fallback) {
    return Get<int>(env, handle, key, fallback);
}

// This getter is written out rather than using Get, because the stored unsigned long has to be cut
// to 32 bits before it widens to a Java long.
JNIEXPORT jlong JNICALL JNISYSCONFIG(GetKey__ILjava_lang_String_2J)(JNIEnv* env, jclass, jint handle, jstring key,
                                                                    jlong fallback) {
    IVSysConfigInterface* config = Config(handle);
    if (config == nullptr) return fallback;
    CVString k = Text(env, key);
    unsigned long value = 0;
    if (!config->GetKey(k, value)) return fallback;
    // A stored 4294967295 returns as 4294967295, not -1. Where unsigned long is 64 bits, any
    // higher bits are dropped here.
    return static_cast<jlong>(static_cast<uint32_t>(value));
}

JNIEXPORT jstring JNICALL JNISYSCONFIG(GetKey__ILjava_lang_String_2Ljava_lang_String_2)(JNIEnv* env, jclass,
                                                                                        jint handle, jstring key,
                                                                                        jstring fallback) {
    IVSysConfigInterface* config = Config(handle);
    // Java's own fallback reference goes back unchanged; a new Java string is made only for a
    // value that was found.
    if (config == nullptr) return fallback;
    CVString k = Text(env, key);
    CVString value;
    if (!config->GetKey(k, value)) return fallback;
    return jnicomponent::NewJString(env, value);
}

JNIEXPORT jfloat JNICALL JNISYSCONFIG(GetKey__ILjava_lang_String_2F)(JNIEnv* env, jclass, jint handle, jstring key,
                                                                     jfloat fallback) {
    return Get<float>(env, handle, key, fallback);
}

JNIEXPORT jdouble JNICALL JNISYSCONFIG(GetKey__ILjava_lang_String_2D)(JNIEnv* env, jclass, jint handle, jstring key,
                                                                      jdouble fallback) {
    return Get<double>(env, handle, key, fallback);
}

JNIEXPORT jboolean JNICALL JNISYSCONFIG(Reset)(JNIEnv*, jclass, jint handle) {
    IVSysConfigInterface* config = Config(handle);
    // false for an unresolved handle, otherwise the component's answer.
    return config != nullptr ? Boolean(config->Reset()) : JNI_FALSE;
}

}  // extern "C"
