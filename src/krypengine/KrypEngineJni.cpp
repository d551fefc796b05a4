// Natives of com.lumacor.util.KrypEngine, bound by their exported names.
// The key is assembled on every call from the caller's package name and a
// string from Java, so data enciphered by one application does not decipher
// under another; nothing of it is kept between calls.
#include <jni.h>

#include <cstdlib>
#include <cstring>

#include "KrypEngine.h"
#include "vos/VAllocFault.h"

namespace {

void Throw(JNIEnv* env, const char* className, const char* message) {
    jclass cls = env->FindClass(className);
    if (cls != nullptr) {
        env->ThrowNew(cls, message);
        env->DeleteLocalRef(cls);
    }
}

// Copies the modified UTF-8 bytes of text (none for null) to out.
void CopyUtf(JNIEnv* env, jstring text, jsize length, uint8_t* out) {
    if (length == 0) return;
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (chars == nullptr) return;
    std::memcpy(out, chars, static_cast<size_t>(length));
    env->ReleaseStringUTFChars(text, chars);
}

}  // namespace

// Builds the key material (package name bytes, then key bytes) and runs the
// key schedule into S. Answers false with a Java exception pending when the
// material cannot be had: a null key string, a missing or failing
// getPackageName, or empty material. A null package name adds no bytes.
static bool KrypEngineAssembleKey(uint8_t S[256], JNIEnv* env, jobject context, jstring key) {
    if (context == nullptr) {
        Throw(env, "java/lang/NullPointerException", "context");
        return false;
    }
    if (key == nullptr) {
        Throw(env, "java/lang/NullPointerException", "key");
        return false;
    }
    jclass cls = env->GetObjectClass(context);
    jmethodID getPackageName = env->GetMethodID(cls, "getPackageName", "()Ljava/lang/String;");
    env->DeleteLocalRef(cls);
    if (getPackageName == nullptr) return false;
    jstring package = static_cast<jstring>(env->CallObjectMethod(context, getPackageName));
    if (env->ExceptionCheck()) return false;

    const jsize p = package == nullptr ? 0 : env->GetStringUTFLength(package);
    const jsize k = env->GetStringUTFLength(key);
    const size_t length = static_cast<size_t>(p) + static_cast<size_t>(k);
    if (length == 0) {
        if (package != nullptr) env->DeleteLocalRef(package);
        Throw(env, "java/lang/IllegalArgumentException", "empty key material");
        return false;
    }
    uint8_t* block = static_cast<uint8_t*>(_tamsu_vi::VFaultCalloc(length + 1, 1));
    if (block == nullptr) {
        if (package != nullptr) env->DeleteLocalRef(package);
        Throw(env, "java/lang/OutOfMemoryError", "key material");
        return false;
    }
    CopyUtf(env, package, p, block);
    CopyUtf(env, key, k, block + p);
    if (package != nullptr) env->DeleteLocalRef(package);
    const bool ok = !env->ExceptionCheck();
    if (ok) KrypEngineKeySchedule(S, block, length);
    std::free(block);
    return ok;
}

// encrypt and decrypt are the same operation.
static jbyteArray KrypEngineRun(JNIEnv* env, jobject context, jbyteArray data, jstring key) {
    uint8_t S[256] = {};
    if (data == nullptr) {
        Throw(env, "java/lang/NullPointerException", "data");
        return nullptr;
    }
    if (!KrypEngineAssembleKey(S, env, context, key)) return nullptr;
    const jsize n = env->GetArrayLength(data);
    if (n == 0) return data;
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    if (bytes == nullptr) return nullptr;
    KrypEngineTransform(S, reinterpret_cast<uint8_t*>(bytes), static_cast<size_t>(n));
    env->ReleaseByteArrayElements(data, bytes, 0);
    return data;
}

extern "C" {

JNIEXPORT jbyteArray JNICALL Java_com_lumacor_util_KrypEngine_encrypt(JNIEnv* env, jclass, jobject context,
                                                                      jbyteArray data, jstring key) {
    return KrypEngineRun(env, context, data, key);
}

JNIEXPORT jbyteArray JNICALL Java_com_lumacor_util_KrypEngine_decrypt(JNIEnv* env, jclass, jobject context,
                                                                      jbyteArray data, jstring key) {
    return KrypEngineRun(env, context, data, key);
}

JNIEXPORT jint JNICALL Java_com_lumacor_util_KrypEngine_getCpuArch(JNIEnv*, jclass) { return 2; }

}  // extern "C"
