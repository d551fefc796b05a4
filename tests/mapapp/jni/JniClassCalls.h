// Calls the static natives of one Java class through the VM by name and
// signature, as Java calls them, so the VM binds the exported names.
#ifndef VI_TESTS_MAPAPP_JNI_JNICLASSCALLS_H
#define VI_TESTS_MAPAPP_JNI_JNICLASSCALLS_H

#include <jni.h>

#include <cstdarg>
#include <string>

#include "JvmEnvironment.h"

namespace bridgetest {

class JniClass {
public:
    explicit JniClass(const char* name) {
        JNIEnv* env = vitest::env();
        jclass local = env->FindClass(name);
        cls_ = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
    }
    JniClass(const JniClass&) = delete;
    JniClass& operator=(const JniClass&) = delete;

    int Int(const char* name, const char* signature, ...) const {
        va_list args;
        va_start(args, signature);
        int result = vitest::env()->CallStaticIntMethodV(cls_, Method(name, signature), args);
        va_end(args);
        return result;
    }
    bool Bool(const char* name, const char* signature, ...) const {
        va_list args;
        va_start(args, signature);
        bool result = vitest::env()->CallStaticBooleanMethodV(cls_, Method(name, signature), args) == JNI_TRUE;
        va_end(args);
        return result;
    }
    void Void(const char* name, const char* signature, ...) const {
        va_list args;
        va_start(args, signature);
        vitest::env()->CallStaticVoidMethodV(cls_, Method(name, signature), args);
        va_end(args);
    }
    // A String result as UTF-8, "<null>" for null.
    std::string Text(const char* name, const char* signature, ...) const {
        va_list args;
        va_start(args, signature);
        auto text = static_cast<jstring>(vitest::env()->CallStaticObjectMethodV(cls_, Method(name, signature), args));
        va_end(args);
        return Utf8(text);
    }
    jclass get() const { return cls_; }

    static std::string Utf8(jstring text) {
        if (text == nullptr) return "<null>";
        JNIEnv* env = vitest::env();
        const char* utf = env->GetStringUTFChars(text, nullptr);
        std::string out(utf);
        env->ReleaseStringUTFChars(text, utf);
        env->DeleteLocalRef(text);
        return out;
    }

private:
    jmethodID Method(const char* name, const char* signature) const {
        return vitest::env()->GetStaticMethodID(cls_, name, signature);
    }

    jclass cls_;  // global reference
};

// Text without blanks, tabs and line breaks: JSON as the bundles print it,
// compared without its layout.
inline std::string Compact(std::string s) {
    std::string out;
    for (char c : s) {
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') out.push_back(c);
    }
    return out;
}

}  // namespace bridgetest

#endif  // VI_TESTS_MAPAPP_JNI_JNICLASSCALLS_H
