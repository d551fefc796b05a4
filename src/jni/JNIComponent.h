// What the natives of the service and map-data classes share: Java holds each
// component's interface as an int handle of the library's table (Create,
// QueryInterface attach it, Release detaches it with the last reference), and
// every native answers 0, false or null for a 0, unknown or released handle
// and calls nothing. Natives run on the calling Java thread.
#ifndef JNI_JNICOMPONENT_H
#define JNI_JNICOMPONENT_H

#include <jni.h>

#include <initializer_list>
#include <utility>

#include "com/util/VBundle.h"
#include "core/VComServer.h"
#include "vos/VJavaHandle.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace jnicomponent {

using Factory = _tamsu_framework::VHRESULT (*)(_tamsu_vi::CVString const&, void**);

// A boolean result: the operation's answer reduced to its low byte.
inline jboolean Boolean(int result) { return (result & 0xFF) != 0 ? JNI_TRUE : JNI_FALSE; }

// Registers each (class id, factory) pair (the registry keeps the first
// factory of an id), creates iid of clsid and answers its handle; 0 when
// the component cannot be made or the table cannot grow.
template <typename T>
jint Create(std::initializer_list<std::pair<const char*, Factory>> factories, const char* clsid, const char* iid) {
    for (const auto& f : factories) _tamsu_framework::CVComServer::ComRegist(_tamsu_vi::CVString(f.first), f.second);
    void* out = nullptr;
    if (_tamsu_framework::CVComServer::ComCreateInstance(_tamsu_vi::CVString(clsid), _tamsu_vi::CVString(iid), &out) !=
            _tamsu_framework::V_S_OK ||
        out == nullptr) {
        return 0;
    }
    jint handle = _tamsu_vi::VJavaHandle::Attach(out);
    if (handle == 0) static_cast<T*>(out)->Release();
    return handle;
}

// One more reference on the component; 1 on success, else 0. The handle
// gains an attach, so each Release matches one.
template <typename T>
jint QueryInterface(jint handle, const char* iid) {
    T* component = _tamsu_vi::VJavaHandle::ResolveAs<T>(handle);
    if (component == nullptr) return 0;
    void* out = nullptr;
    if (component->QueryInterface(_tamsu_vi::CVString(iid), &out) != _tamsu_framework::V_S_OK || out == nullptr)
        return 0;
    _tamsu_vi::VJavaHandle::Attach(out);
    return 1;
}

// Drops one reference and answers the remaining count; the handle is
// detached once for each reference Java gave back.
template <typename T>
jint Release(jint handle) {
    T* component = _tamsu_vi::VJavaHandle::ResolveAs<T>(handle);
    if (component == nullptr) return 0;
    int left = component->Release();
    _tamsu_vi::VJavaHandle::Detach(handle);
    return left;
}

// Java text to CVString; null reads as empty.
_tamsu_vi::CVString Text(JNIEnv* env, jstring text);
// The string under key of a Java bundle; missing reads as empty.
_tamsu_vi::CVString Text(JNIEnv* env, jobject bundle, const char* key);
// A Java string of the UTF-16 text; null when it cannot be made.
jstring NewJString(JNIEnv* env, const _tamsu_vi::CVString& text);
// The bundle serialised as JSON text for Java; null when that fails.
jstring Json(JNIEnv* env, const _tamsu_vi::CVBundle& bundle);
// Parses the Java JSON text into out; false for null text or text that is
// not a JSON object.
bool ParseJson(JNIEnv* env, jstring json, _tamsu_vi::CVBundle& out);
// The string array under key of a Java bundle appended to out; false when
// the bundle holds none.
bool StringArray(JNIEnv* env, jobject bundle, const char* key, _tamsu_vi::CVArray<_tamsu_vi::CVString>& out);
// Copies the listed keys of a Java bundle into out: ints (0 when missing)
// and strings (empty when missing).
void Ints(JNIEnv* env, jobject bundle, std::initializer_list<const char*> keys, _tamsu_vi::CVBundle& out);
void Strings(JNIEnv* env, jobject bundle, std::initializer_list<const char*> keys, _tamsu_vi::CVBundle& out);
// The JSON text as a bundle, as far as it parses (empty for null text): for
// components that check the keys they need themselves.
_tamsu_vi::CVBundle ParsedJson(JNIEnv* env, jstring json);
// Writes "rstNum" (the count) and "rstString" (the strings) into the Java
// bundle and answers the count; writes nothing and answers 0 for an empty
// list unless zeroToo, which writes "rstNum" 0 alone.
jint WriteArrayResult(JNIEnv* env, const _tamsu_vi::CVArray<_tamsu_vi::CVString>& strings, jobject out,
                      bool zeroToo = false);

}  // namespace jnicomponent

#endif  // JNI_JNICOMPONENT_H
