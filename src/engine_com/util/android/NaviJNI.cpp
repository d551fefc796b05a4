/*
 * Calls the Java host object from engine code. Each exported function builds a HostCall on its own
 * stack, which gets or attaches the thread's JNIEnv and the host object's class. It then invokes
 * named static or instance methods, turns a thrown Java exception into a failure answer and
 * detaches the thread when it leaves scope. String answers are copied into the engine's records by
 * the convert helpers.
 */
#include "util/android/NaviJNI.h"

#include <cstring>

#include "vos/JVMContainer.h"
#include "vos/VCMMap.h"
#include "vos/VLog.h"

// While either of these is null, no HostCall is Ok, so every callback answers 0 without touching
// Java.
JavaVM* g_naviJavaVM = nullptr;
jobject g_naviHostObject = nullptr;

namespace {

using _tamsu_vi::CVString;
using BaseLog = _tamsu_vi::CVLog;

// The JNI signature of a method with no arguments that answers a String.
const char kStringResult[] = "()Ljava/lang/String;";

// The calling thread's environment for one callback: attaches the thread
// when it is not attached and detaches it again on leaving, but never a
// thread that someone else attached.
class HostCall {
public:
    // On every failure m_cls stays null, which is the only thing Ok checks.
    HostCall() {
        JavaVM* vm = g_naviJavaVM;
        if (vm == nullptr || g_naviHostObject == nullptr) return;
        JNIEnv* env = nullptr;
        jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
        if (rc == JNI_EVERSION) {
            BaseLog::Log(BaseLog::VLOG_ERROR, "Invalid Java Version!");
            return;
        }
        // m_attached records that this object attached the thread, so only such threads are
        // detached later.
        if (rc == JNI_EDETACHED) {
            if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
                BaseLog::Log(BaseLog::VLOG_ERROR, "Could not attach current thread!");
                return;
            }
            m_attached = true;
        } else if (rc != JNI_OK) {
            return;
        }
        m_env = env;
        // The class is a local reference, released in the destructor.
        m_cls = env->GetObjectClass(g_naviHostObject);
        if (Failed()) m_cls = nullptr;
    }
    ~HostCall() {
        // The local reference is deleted before the detach, while the environment is still
        // attached.
        if (m_env != nullptr && m_cls != nullptr) m_env->DeleteLocalRef(m_cls);
        if (m_attached) g_naviJavaVM->DetachCurrentThread();
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    bool Ok() const { return m_cls != nullptr; }
    JNIEnv* Env() const { return m_env; }

    // True (with the exception cleared) when the last Java call threw.
    bool Failed() const {
        // Clearing is needed because JNI forbids most further calls while an exception is pending.
        if (!m_env->ExceptionCheck()) return false;
        m_env->ExceptionClear();
        return true;
    }

    // A static method of the host object's class answering an int; false
    // when it is missing or throws.
    bool CallStaticInt(const char* name, jint& out) const {
        // A null answer from the method lookup counts as a missing method.
        jmethodID m = _tamsu_vi::GetStaticMethodID(m_env, m_cls, name, "()I");
        if (m == nullptr) return false;
        jint v = m_env->CallStaticIntMethod(m_cls, m);
        if (Failed()) return false;
        out = v;
        return true;
    }

    // A static method answering a string; null when it is missing, throws or
    // answers null. The caller deletes the local reference.
    jstring CallStaticString(const char* name) const {
        jmethodID m = _tamsu_vi::GetStaticMethodID(m_env, m_cls, name, kStringResult);
        if (m == nullptr) return nullptr;
        auto s = static_cast<jstring>(m_env->CallStaticObjectMethod(m_cls, m));
        if (Failed()) return nullptr;
        return s;
    }

    // An instance method of the host object answering an int.
    bool CallInt(const char* name, const char* signature, jint& out, jobject arg) const {
        jmethodID m = _tamsu_vi::GetMethodID(m_env, m_cls, name, signature);
        if (m == nullptr) return false;
        // Two call forms exist, one with a single object argument and one with none. The signature
        // passed in must match the form used.
        jint v =
            arg != nullptr ? m_env->CallIntMethod(g_naviHostObject, m, arg) : m_env->CallIntMethod(g_naviHostObject, m);
        if (Failed()) return false;
        out = v;
        return true;
    }

private:
    JNIEnv* m_env = nullptr;
    jclass m_cls = nullptr;
    bool m_attached = false;
};

// Copies one string answer with convert; false for a null answer.
template <typename Convert>
bool CopyString(const HostCall& call, const char* method, Convert convert) {
    jstring s = call.CallStaticString(method);
    if (s == nullptr) return false;
    // convert answers nonzero on success. The local reference is released on both outcomes.
    bool ok = convert(s) != 0;
    call.Env()->DeleteLocalRef(s);
    return ok;
}

}  // namespace

int PlayTTSText(const CVString& text) {
    BaseLog::Log(BaseLog::VLOG_ERROR, "JNINavi_PlayTTSText Begin!");
    int result = 0;
    HostCall call;
    if (call.Ok()) {
        JNIEnv* env = call.Env();
        const unsigned short* units = text.GetBuffer();
        // A null buffer makes an empty Java string.
        jstring s = env->NewString(units != nullptr ? reinterpret_cast<const jchar*>(units) : nullptr,
                                   units != nullptr ? text.GetLength() : 0);
        // A thrown exception or a null string leaves the result at 0, and the host is not called.
        if (!call.Failed() && s != nullptr) {
            jint v = 0;
            if (call.CallInt("playTTSText", "(Ljava/lang/String;)I", v, s)) result = v;
            env->DeleteLocalRef(s);
        }
    }
    BaseLog::Log(BaseLog::VLOG_ERROR, "JNINavi_PlayTTSText End!");
    return result;
}

int JNI_GetTTSState() {
    BaseLog::Log(BaseLog::VLOG_ERROR, "JNINavi_JNI_GetTTSState Begin!");
    int result = 0;
    HostCall call;
    jint v = 0;
    if (call.Ok() && call.CallInt("getTTSState", "()I", v, nullptr)) result = v;
    BaseLog::Log(BaseLog::VLOG_ERROR, "JNINavi_JNI_GetTTSState End!");
    return result;
}

int GetTTSState() { return JNI_GetTTSState(); }

int ExistSensor(unsigned int& kind) {
    HostCall call;
    jint v = 0;
    // When the host cannot be reached or the call fails, the answer is 0 and kind is left
    // unchanged. Otherwise the host's int is both stored in kind and returned.
    if (!call.Ok() || !call.CallStaticInt("getsensortype", v)) return 0;
    kind = static_cast<unsigned int>(v);
    return v;
}

int GetAPPInfo(_Navi_AppInfo_t& info) {
    HostCall call;
    if (!call.Ok()) return 0;
    JNIEnv* env = call.Env();
    // The copies stop at the first field that fails, and earlier fields stay filled. The cache
    // path takes at most 511 UTF-16 units plus its terminator.
    if (!CopyString(call, "getAppVersion", [&](jstring s) {
            return convertJStringToBuf2(env, s, info.szAppVersion, sizeof info.szAppVersion);
        }))
        return 0;
    if (!CopyString(call, "getCachePath",
                    [&](jstring s) { return convertJStringToBuf(env, s, info.szCachePath, 512); }))
        return 0;
    return 1;
}

int GetDeviceInfo(_Navi_DeviceInfo_t& info) {
    // The platform is set before the host check, so it is filled even when the call answers 0.
    info.nPlatform = 2;
    HostCall call;
    if (!call.Ok()) return 0;
    JNIEnv* env = call.Env();
    if (!CopyString(call, "getOsVersion",
                    [&](jstring s) { return convertJStringToBuf2(env, s, info.szOsVersion, sizeof info.szOsVersion); }))
        return 0;
    if (!CopyString(call, "phonetype", [&](jstring s) { return convertJStringToBuf(env, s, info.szPhoneType, 64); }))
        return 0;
    if (!CopyString(call, "getImei",
                    [&](jstring s) { return convertJStringToBuf2(env, s, info.szDeviceId, sizeof info.szDeviceId); }))
        return 0;
    return 1;
}

int GetSdcardPath(CVString& path) {
    HostCall call;
    if (!call.Ok()) return 0;
    JNIEnv* env = call.Env();
    if (!CopyString(call, "getSdcardPath", [&](jstring s) {
            // This converter always answers 1, so only a null host answer fails here.
            convertJStringToCVStringUTF(env, s, path);
            return 1;
        }))
        return 0;
    char utf8[512] = {};
    _tamsu_vi::CVCMMap::UnicodeToUtf8(path, utf8, sizeof utf8);
    BaseLog::Log(BaseLog::VLOG_ERROR, "JNINavi_GetSdcardPath== SdcardPath=%s", utf8);
    return 1;
}

int convertJStringToBuf(JNIEnv* env, jstring s, unsigned short* dst, int count) {
    if (env == nullptr || s == nullptr || dst == nullptr) return 0;
    jsize len = env->GetStringLength(s);
    // A string of count or more units is rejected and dst is left untouched. With a count of 64,
    // at most 63 units fit, plus the terminator.
    if (len >= count) return 0;
    env->GetStringRegion(s, 0, len, reinterpret_cast<jchar*>(dst));
    dst[len] = 0;
    return 1;
}

int convertJStringToBuf2(JNIEnv* env, jstring s, char* dst, int size) {
    if (env == nullptr || s == nullptr || dst == nullptr || size <= 0) return 0;
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) {
        env->ExceptionClear();
        return 0;
    }
    // The class reference is released right after the lookup, because the method ID is all that is
    // used later.
    jmethodID getBytes = _tamsu_vi::GetMethodID(env, stringClass, "getBytes", "(Ljava/lang/String;)[B");
    env->DeleteLocalRef(stringClass);
    if (getBytes == nullptr) return 0;
    jstring charset = env->NewStringUTF("utf-8");
    if (charset == nullptr) {
        env->ExceptionClear();
        return 0;
    }
    auto bytes = static_cast<jbyteArray>(env->CallObjectMethod(s, getBytes, charset));
    env->DeleteLocalRef(charset);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return 0;
    }
    if (bytes == nullptr) return 0;
    jsize n = env->GetArrayLength(bytes);
    // The UTF-8 bytes are cut to size-1. For example, 300 bytes into a size of 256 keeps 255 bytes
    // plus a NUL.
    if (n > size - 1) n = size - 1;
    env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(dst));
    dst[n] = '\0';
    env->DeleteLocalRef(bytes);
    return 1;
}

int convertJStringToCVStringUTF(JNIEnv* env, jstring s, CVString& out) {
    // out is emptied first, so a null env or string leaves it empty. The answer is 0 in every
    // case.
    out.Empty();
    if (env != nullptr && s != nullptr) _tamsu_vi::convertJStringToCVString(env, s, out);
    return 0;
}
