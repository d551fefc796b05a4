#include "BridgeTestSupport.h"

#include <map>
#include <mutex>

#include "JvmEnvironment.h"
#include "PostedMessages.h"

namespace bridgetest {

namespace {

JNIEnv* Env() { return vitest::env(); }

// Field ids are not cached, so every setter and getter looks the id up again; a wrong name or
// signature gives a null id from GetStaticFieldID with a Java exception pending.
jfieldID StaticField(const char* cls, const char* field, const char* signature) {
    return Env()->GetStaticFieldID(Class(cls), field, signature);
}

}  // namespace

bool EnsureBridge() { return vitest::PostedMessages::AttachVm(); }

jclass Class(const char* name) {
    // Function-local statics are initialised once even under concurrent first calls, and the mutex
    // keeps the map consistent when native threads use the helpers.
    static std::mutex lock;
    static std::map<std::string, jclass> classes;
    std::lock_guard<std::mutex> guard(lock);
    auto it = classes.find(name);
    // A hit returns the same global reference every time; the references are never deleted, so
    // they stay valid for the rest of the process.
    if (it != classes.end()) return it->second;
    JNIEnv* env = Env();
    jclass local = env->FindClass(name);
    // A failed FindClass leaves an exception pending; printing and clearing it lets later JNI
    // calls run, and because nothing is stored the next call tries the lookup again.
    if (local == nullptr) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        return nullptr;
    }
    // A local reference is valid only in the current native frame and thread, so the cached value
    // must be a global reference.
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    classes[name] = global;
    return global;
}

void SetStaticInt(const char* cls, const char* field, int v) {
    Env()->SetStaticIntField(Class(cls), StaticField(cls, field, "I"), v);
}

void SetStaticBool(const char* cls, const char* field, bool v) {
    Env()->SetStaticBooleanField(Class(cls), StaticField(cls, field, "Z"), v ? JNI_TRUE : JNI_FALSE);
}

void SetStaticLong(const char* cls, const char* field, long long v) {
    Env()->SetStaticLongField(Class(cls), StaticField(cls, field, "J"), static_cast<jlong>(v));
}

void SetStaticFloat(const char* cls, const char* field, float v) {
    Env()->SetStaticFloatField(Class(cls), StaticField(cls, field, "F"), v);
}

void SetStaticString(const char* cls, const char* field, const char16_t* v) {
    JNIEnv* env = Env();
    jstring s = nullptr;
    if (v != nullptr) {
        // Copying into a std::u16string finds the length up to the terminator, which NewString
        // needs because it takes a unit count and no terminator.
        std::u16string text(v);
        s = env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
    }
    env->SetStaticObjectField(Class(cls), StaticField(cls, field, "Ljava/lang/String;"), s);
    // Freeing the local string at once keeps repeated setter calls from piling up local
    // references.
    if (s != nullptr) env->DeleteLocalRef(s);
}

void SetStaticObject(const char* cls, const char* field, const char* signature, jobject v) {
    Env()->SetStaticObjectField(Class(cls), StaticField(cls, field, signature), v);
}

int GetStaticInt(const char* cls, const char* field) {
    return Env()->GetStaticIntField(Class(cls), StaticField(cls, field, "I"));
}

std::string CallStaticString(const char* cls, const char* method) {
    JNIEnv* env = Env();
    jmethodID m = env->GetStaticMethodID(Class(cls), method, "()Ljava/lang/String;");
    jstring s = static_cast<jstring>(env->CallStaticObjectMethod(Class(cls), m));
    std::string out = vitest::stringOf(env, s);
    if (s != nullptr) env->DeleteLocalRef(s);
    return out;
}

void CallStaticVoid(const char* cls, const char* method) {
    JNIEnv* env = Env();
    jmethodID m = env->GetStaticMethodID(Class(cls), method, "()V");
    env->CallStaticVoidMethod(Class(cls), m);
}

std::u16string Units(const _tamsu_vi::CVString& s) {
    const unsigned short* p = s.GetBuffer(0);
    if (p == nullptr) return std::u16string();
    // unsigned short and char16_t are both 16-bit, so the buffer's units are copied as they are,
    // GetLength of them.
    return std::u16string(reinterpret_cast<const char16_t*>(p), static_cast<size_t>(s.GetLength()));
}

_tamsu_vi::CVString Text(const char16_t* s) { return _tamsu_vi::CVString(reinterpret_cast<const unsigned short*>(s)); }

}  // namespace bridgetest
