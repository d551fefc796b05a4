// Speech front end bridge over the Java class com/tamsu/vi/MFE.
#include "vos/VMFE.h"

#include "VJniUtil.h"
#include "vos/JVMContainer.h"

using namespace _tamsu_vi;

// The class reference and method ids are shared by every CVMFE instance. The first Bind fills them
// and mfeExit clears them through ForgetShared.
jclass CVMFE::s_jClass = nullptr;
jmethodID CVMFE::s_midInit = nullptr;
jmethodID CVMFE::s_midMfeInit = nullptr;
jmethodID CVMFE::s_midMfeInit2 = nullptr;
jmethodID CVMFE::s_midExit = nullptr;
jmethodID CVMFE::s_midOpen = nullptr;
jmethodID CVMFE::s_midClose = nullptr;
jmethodID CVMFE::s_midStart = nullptr;
jmethodID CVMFE::s_midStop = nullptr;
jmethodID CVMFE::s_midSendData = nullptr;
jmethodID CVMFE::s_midGetCallbackData = nullptr;
jmethodID CVMFE::s_midDetect = nullptr;

namespace {

// Nulls every id so the next Bind looks them all up again. Without env the ids are still nulled,
// but the global class reference is not deleted.
void ForgetShared(JNIEnv* env) {
    if (env != nullptr && CVMFE::s_jClass != nullptr) env->DeleteGlobalRef(CVMFE::s_jClass);
    CVMFE::s_jClass = nullptr;
    CVMFE::s_midInit = CVMFE::s_midMfeInit = CVMFE::s_midMfeInit2 = nullptr;
    CVMFE::s_midExit = CVMFE::s_midOpen = CVMFE::s_midClose = nullptr;
    CVMFE::s_midStart = CVMFE::s_midStop = CVMFE::s_midSendData = nullptr;
    CVMFE::s_midGetCallbackData = CVMFE::s_midDetect = nullptr;
}

}  // namespace

// Binds the class and its ids and makes the Java object, unless that was
// done already (a second init does not leak a second object).
int CVMFE::Bind(JNIEnv* env) {
    // Fast path: this instance already has its object and the class is bound.
    if (m_jObject != nullptr && s_jClass != nullptr) return 1;
    // Ids are looked up only together with the class. An id that comes back null makes only the
    // calls through it answer 0.
    if (s_jClass == nullptr) {
        s_jClass = VJniGlobalClass(env, "com/tamsu/vi/MFE");
        if (s_jClass == nullptr) return 0;
        s_midInit = GetMethodID(env, s_jClass, "<init>", "()V");
        s_midMfeInit = GetMethodID(env, s_jClass, "mfeInit", "()I");
        s_midMfeInit2 = GetMethodID(env, s_jClass, "mfeInit", "(II)I");
        s_midExit = GetMethodID(env, s_jClass, "mfeExit", "()I");
        s_midOpen = GetMethodID(env, s_jClass, "mfeOpen", "()I");
        s_midClose = GetMethodID(env, s_jClass, "mfeClose", "()I");
        s_midStart = GetMethodID(env, s_jClass, "mfeStart", "()I");
        s_midStop = GetMethodID(env, s_jClass, "mfeStop", "()I");
        s_midSendData = GetMethodID(env, s_jClass, "mfeSendData", "([SI)I");
        s_midGetCallbackData = GetMethodID(env, s_jClass, "mfeGetCallbackData", "([BI)I");
        s_midDetect = GetMethodID(env, s_jClass, "mfeDetect", "()I");
    }
    // Each instance makes its own Java object and keeps only a global reference; the local one is
    // always deleted. A constructor that throws leaves m_jObject null.
    if (m_jObject == nullptr && s_midInit != nullptr) {
        jobject obj = env->NewObject(s_jClass, s_midInit);
        if (!VJniClearException(env) && obj != nullptr) m_jObject = env->NewGlobalRef(obj);
        VJniDeleteLocal(env, obj);
    }
    return m_jObject != nullptr ? 1 : 0;
}

// Shared path for the int methods without arguments. It answers 0 when there is no env, object or
// id, or when Java threw, so a real 0 from Java looks like a failure.
int CVMFE::CallInt(jmethodID method) {
    JNIEnv* env = VJniEnv();
    if (env == nullptr || m_jObject == nullptr || method == nullptr) return 0;
    jint r = env->CallIntMethod(m_jObject, method);
    return VJniClearException(env) ? 0 : r;
}

int CVMFE::mfeInit() {
    JNIEnv* env = VJniEnv();
    if (env == nullptr || !Bind(env)) return 0;
    return CallInt(s_midMfeInit);
}

int CVMFE::mfeInit(int a, int b) {
    JNIEnv* env = VJniEnv();
    if (env == nullptr || !Bind(env) || s_midMfeInit2 == nullptr) return 0;
    jint r = env->CallIntMethod(m_jObject, s_midMfeInit2, static_cast<jint>(a), static_cast<jint>(b));
    return VJniClearException(env) ? 0 : r;
}

// Drops this instance's object and also the class and ids shared by all instances. Another
// instance that still holds an object has null ids until its next mfeInit: Bind then rebinds the
// class without making a second object.
int CVMFE::mfeExit() {
    JNIEnv* env = VJniEnv();
    if (env == nullptr || m_jObject == nullptr) return 0;
    int r = CallInt(s_midExit);
    env->DeleteGlobalRef(m_jObject);
    m_jObject = nullptr;
    ForgetShared(env);
    return r;
}

// Before mfeInit has bound, the object or id is null and each of these answers 0.
int CVMFE::mfeOpen() { return CallInt(s_midOpen); }
int CVMFE::mfeClose() { return CallInt(s_midClose); }
int CVMFE::mfeStart() { return CallInt(s_midStart); }
int CVMFE::mfeStop() { return CallInt(s_midStop); }
int CVMFE::mfeDetect() { return CallInt(s_midDetect); }

int CVMFE::mfeSendData(short* samples, int byteLength) {
    JNIEnv* env = VJniEnv();
    if (env == nullptr || m_jObject == nullptr || s_midSendData == nullptr) return 0;
    // The length is in bytes and is halved to a sample count, so an odd last byte is dropped; 321
    // bytes send 160 samples.
    int count = byteLength / 2;
    if (count < 0 || (count > 0 && samples == nullptr)) return 0;
    jshortArray array = env->NewShortArray(count);
    if (VJniClearException(env) || array == nullptr) return 0;
    // Copies the samples into a fresh Java array on every call; its local reference is deleted
    // before returning.
    if (count > 0) env->SetShortArrayRegion(array, 0, count, reinterpret_cast<const jshort*>(samples));
    jint r = env->CallIntMethod(m_jObject, s_midSendData, array, static_cast<jint>(count));
    if (VJniClearException(env)) r = 0;
    env->DeleteLocalRef(array);
    return r;
}

int CVMFE::mfeGetCallbackData(unsigned char* out, int size) {
    JNIEnv* env = VJniEnv();
    if (env == nullptr || m_jObject == nullptr || s_midGetCallbackData == nullptr) return 0;
    // A negative size, or a missing buffer for a non-zero size, answers 0 before any Java work.
    if (size < 0 || (size > 0 && out == nullptr)) return 0;
    jbyteArray array = env->NewByteArray(size);
    if (VJniClearException(env) || array == nullptr) return 0;
    jint reported = env->CallIntMethod(m_jObject, s_midGetCallbackData, array, static_cast<jint>(size));
    if (VJniClearException(env)) reported = 0;
    // Java's count is trusted only as far as the caller's buffer reaches.
    jint copied = reported < size ? reported : size;
    // A negative count from Java copies nothing. With size 512 and Java reporting 600, 512 bytes
    // are copied and 512 is returned.
    if (copied > 0) env->GetByteArrayRegion(array, 0, copied, reinterpret_cast<jbyte*>(out));
    env->DeleteLocalRef(array);
    return copied;
}
