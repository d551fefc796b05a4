// Device information bridges over the static methods of the Java class
// com/tamsu/vi/VDeviceAPI.
//
// Bridges are called from native threads that stay attached to the VM and
// never return to Java, so every local reference made here is deleted again
// and no Java exception is left pending.
#include "vos/VDeviceAPI.h"

#include <android/log.h>
#include <jni.h>

#include <climits>
#include <cmath>
#include <new>

#include "VJniUtil.h"
#include "vos/JVMContainer.h"
#include "vos/VFile.h"
#include "vos/VNetStateObservable.h"

namespace _tamsu_vi {

namespace {

const char kDeviceClass[] = "com/tamsu/vi/VDeviceAPI";
const char kStringResult[] = "()Ljava/lang/String;";

// The calling thread's environment and a local reference to VDeviceAPI for
// one bridge call.
class DeviceApi {
public:
    // Ok stays false when the thread has no environment or VDeviceAPI cannot be found.
    DeviceApi() {
        JVMContainer::GetEnvironment(&m_env);
        if (m_env != nullptr) m_cls = VJniFindClass(m_env, kDeviceClass);
    }
    // Deletes the local class reference at scope end, so each bridge call leaves no local
    // reference behind.
    ~DeviceApi() { VJniDeleteLocal(m_env, m_cls); }
    DeviceApi(const DeviceApi&) = delete;
    DeviceApi& operator=(const DeviceApi&) = delete;

    bool Ok() const { return m_cls != nullptr; }
    JNIEnv* Env() const { return m_env; }
    jclass Class() const { return m_cls; }
    jmethodID Method(const char* name, const char* signature) const {
        return GetStaticMethodID(m_env, m_cls, name, signature);
    }
    // True when the last call failed in Java (the exception is cleared).
    bool Failed() const { return VJniClearException(m_env); }

private:
    JNIEnv* m_env = nullptr;
    jclass m_cls = nullptr;
};

// A 64-bit Java count kept within the engine's 32-bit long: values beyond
// the range answer its nearest end rather than wrapping into nonsense.
long Narrow(jlong v) {
    // For example 5,000,000,000 answers 2147483647, and -5,000,000,000 answers INT32_MIN.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<long>(v);
}

// A Java float truncated to an integer; out-of-range and NaN values clamp.
long Truncate(jfloat f) {
    // Truncates toward zero: 1080.9 gives 1080 and -3.7 gives -3.
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<long>(static_cast<int32_t>(f));
}

// out is written only on success, so a failed call leaves the caller's value as it was.
int CallLong(const DeviceApi& api, const char* name, jlong& out) {
    jmethodID m = api.Method(name, "()J");
    if (m == nullptr) return 0;
    jlong v = api.Env()->CallStaticLongMethod(api.Class(), m);
    if (api.Failed()) return 0;
    out = v;
    return 1;
}

int CallFloat(const DeviceApi& api, const char* name, jfloat& out) {
    jmethodID m = api.Method(name, "()F");
    if (m == nullptr) return 0;
    jfloat v = api.Env()->CallStaticFloatMethod(api.Class(), m);
    if (api.Failed()) return 0;
    out = v;
    return 1;
}

// Calls a static ()Ljava/lang/String; method; the local string (null on
// failure) is the caller's to delete.
jstring CallString(const DeviceApi& api, const char* name) {
    // On a Java failure any returned local is deleted here, so the caller gets null and has
    // nothing to free.
    jmethodID m = api.Method(name, kStringResult);
    if (m == nullptr) return nullptr;
    jobject s = api.Env()->CallStaticObjectMethod(api.Class(), m);
    if (api.Failed()) {
        VJniDeleteLocal(api.Env(), s);
        return nullptr;
    }
    return static_cast<jstring>(s);
}

// Answers 0 with out untouched when the bridge, method or call fails; a null Java string also
// answers 0.
int GetText(const char* name, CVString& out) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jstring s = CallString(api, name);
    if (s == nullptr) return 0;
    convertJStringToCVString(api.Env(), s, out);
    api.Env()->DeleteLocalRef(s);
    return 1;
}

// Calls a static void method taking the given strings.
int CallWithStrings(const char* name, const char* signature, const CVString* const* args, int count) {
    // values holds four arguments, so count must not exceed 4; with count 0, args is never read.
    DeviceApi api;
    if (!api.Ok()) return 0;
    jmethodID m = api.Method(name, signature);
    if (m == nullptr) return 0;
    JNIEnv* env = api.Env();
    jvalue values[4];
    int made = 0;
    for (; made < count; ++made) {
        // Building stops at the first string that fails; the Java call is then skipped and only
        // the strings already made are freed.
        values[made].l = VJniNewString(env, *args[made]);
        if (values[made].l == nullptr) break;
    }
    int ok = 0;
    if (made == count) {
        env->CallStaticVoidMethodA(api.Class(), m, values);
        ok = api.Failed() ? 0 : 1;
    }
    for (int i = 0; i < made; ++i) env->DeleteLocalRef(values[i].l);
    return ok;
}

// Opens the path with mode 1 and closes it at once, answering 1 only when the open succeeds.
int FileOpens(const CVString& path) {
    CVFile f;
    if (!f.Open(path, 1)) return 0;
    f.Close();
    return 1;
}

// Reads a String field of o into out (empty for a null field); 0 when the
// field is missing.
int ReadStringField(JNIEnv* env, jclass cls, jobject o, const char* name, CVString& out) {
    // A missing field answers 0; a present but null field gives an empty string.
    jfieldID f = VJniGetFieldID(env, cls, name, "Ljava/lang/String;");
    if (f == nullptr) return 0;
    jobject s = env->GetObjectField(o, f);
    if (VJniClearException(env)) return 0;
    convertJStringToCVString(env, static_cast<jstring>(s), out);
    VJniDeleteLocal(env, s);
    return 1;
}

int ReadIntField(JNIEnv* env, jclass cls, jobject o, const char* name, int32_t& out) {
    jfieldID f = VJniGetFieldID(env, cls, name, "I");
    if (f == nullptr) return 0;
    out = env->GetIntField(o, f);
    return VJniClearException(env) ? 0 : 1;
}

}  // namespace

// ---- CVUtilsOS

int CVUtilsOS::GetSpaceInfo(long& total, long& free) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jlong t = 0, f = 0;
    // Both calls must succeed before either output is written.
    if (!CallLong(api, "getTotalSpace", t) || !CallLong(api, "getFreeSpace", f)) return 0;
    total = Narrow(t);
    free = Narrow(f);
    return 1;
}

int CVUtilsOS::GetMemoryInfo(long& total, long& available) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jlong t = 0, a = 0;
    if (!CallLong(api, "getTotalMemory", t) || !CallLong(api, "getAvailableMemory", a)) return 0;
    total = Narrow(t);
    available = Narrow(a);
    return 1;
}

int CVUtilsOS::GetOsTypeName(CVString& name) {
    // Fixed answers on this platform, with no Java call.
    name = "Android";
    return 1;
}

int CVUtilsOS::GetOsType(EOsType& type) {
    type = EOsTypeAndroid;
    return 1;
}

int CVUtilsOS::GetOsVersion(CVString& version) { return GetText("getOsVersion", version); }

// The file must open before Java is asked; otherwise a debug log line is written and 0 returned.
int CVUtilsOS::SetUpSoftWare(CVString& path) {
    if (!FileOpens(path)) {
        __android_log_print(ANDROID_LOG_DEBUG, "test", "file do not exist.");
        return 0;
    }
    const CVString* args[] = {&path};
    return CallWithStrings("setupSoftware", "(Ljava/lang/String;)V", args, 1);
}

// ---- CVUtilsAppInfo

int CVUtilsAppInfo::GetModuleFileName(CVString& path) { return GetText("getModuleFileName", path); }

// Copies the UTF-16 units only, with no terminator, and only when they fit: a 40-unit path with
// max 32 answers 0 and leaves buf untouched.
int CVUtilsAppInfo::GetModuleFileName(unsigned short* buf, int max) {
    if (buf == nullptr || max < 0) return 0;
    DeviceApi api;
    if (!api.Ok()) return 0;
    jstring s = CallString(api, "getModuleFileName");
    if (s == nullptr) return 0;
    JNIEnv* env = api.Env();
    jsize n = env->GetStringLength(s);
    int ok = 0;
    if (n <= max) {
        env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(buf));
        ok = 1;
    }
    env->DeleteLocalRef(s);
    return ok;
}

int CVUtilsAppInfo::GetSdcardPath(CVString& path) { return GetText("getSdcardPath", path); }

int CVUtilsAppInfo::GetCachePath(CVString& path) { return GetText("getCachePath", path); }

int CVUtilsAppInfo::GetAppVersion(CVString& version) { return GetText("getAppVersion", version); }

// ---- CVUtilsNetwork

int CVUtilsNetwork::GetCurrentNetworkType(ENetworkType& type) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jmethodID m = api.Method("getCurrentNetworkType", "()I");
    if (m == nullptr) return 0;
    jint v = api.Env()->CallStaticIntMethod(api.Class(), m);
    if (api.Failed()) return 0;
    // The Java int is taken as the enum value as it is.
    type = static_cast<ENetworkType>(v);
    return 1;
}

int CVUtilsNetwork::IsWifiConnected() {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jmethodID m = api.Method("isWifiConnected", "()Z");
    if (m == nullptr) return 0;
    jboolean v = api.Env()->CallStaticBooleanMethod(api.Class(), m);
    if (api.Failed()) return 0;
    return v ? 1 : 0;
}

int CVUtilsNetwork::GetNetworkInfo(ENetworkType type, CVNetworkInfo& info) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    // Fields of the returned VNetworkInfo are read by name.
    jmethodID m = api.Method("getNetworkInfo", "(I)Lcom/tamsu/vi/VNetworkInfo;");
    if (m == nullptr) return 0;
    JNIEnv* env = api.Env();
    jobject o = env->CallStaticObjectMethod(api.Class(), m, static_cast<jint>(type));
    if (api.Failed() || o == nullptr) {
        VJniDeleteLocal(env, o);
        return 0;
    }
    jclass cls = env->GetObjectClass(o);
    CVNetworkInfo read;
    int ok = ReadStringField(env, cls, o, "typename", read.m_strTypeName) &&
             ReadIntField(env, cls, o, "type", read.m_nType) && ReadIntField(env, cls, o, "state", read.m_nState);
    // info is written only when typename, type and state were all read.
    if (ok) info = read;
    env->DeleteLocalRef(cls);
    env->DeleteLocalRef(o);
    return ok;
}

int CVUtilsNetwork::GetWifiHotpot(CVArray<CVWifiHotpot>& out) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jmethodID m = api.Method("getWifiHotpot", "()[Landroid/net/wifi/ScanResult;");
    if (m == nullptr) return 0;
    JNIEnv* env = api.Env();
    jobject result = env->CallStaticObjectMethod(api.Class(), m);
    if (api.Failed() || result == nullptr) {
        VJniDeleteLocal(env, result);
        return 0;
    }
    jobjectArray array = static_cast<jobjectArray>(result);
    jclass scan = VJniFindClass(env, "android/net/wifi/ScanResult");
    // Entries are collected apart and appended only when all were read, so a
    // failure leaves out as it was.
    CVArray<CVWifiHotpot> read;
    // A missing ScanResult class fails the call; an empty array succeeds and appends nothing.
    int ok = scan != nullptr ? 1 : 0;
    jsize n = ok ? env->GetArrayLength(array) : 0;
    for (jsize i = 0; ok && i < n; ++i) {
        jobject o = env->GetObjectArrayElement(array, i);
        if (VJniClearException(env)) {
            ok = 0;
            break;
        }
        if (o == nullptr) continue;  // nothing to report for a missing entry
        CVWifiHotpot h;
        ok = ReadStringField(env, scan, o, "BSSID", h.m_strBSSID) &&
             ReadStringField(env, scan, o, "SSID", h.m_strSSID) &&
             ReadStringField(env, scan, o, "capabilities", h.m_strCapabilities) &&
             ReadIntField(env, scan, o, "frequency", h.m_nFrequency) && ReadIntField(env, scan, o, "level", h.m_nLevel);
        env->DeleteLocalRef(o);
        if (ok) {
            int before = read.GetSize();
            read.Add(h);
            // The size check catches an Add that did not grow the array and fails the whole read.
            if (read.GetSize() != before + 1) ok = 0;
        }
    }
    // out only grows; entries already in it are kept.
    if (ok) out.Append(read);
    VJniDeleteLocal(env, scan);
    env->DeleteLocalRef(result);
    return ok;
}

int CVUtilsNetwork::SetNetworkChangedCallback(void (*fn)()) {
    // A new observer is made on each call; if allocation fails, the Java registration still runs
    // and its result is returned.
    CVNetStateObserver* observer = new (std::nothrow) CVNetStateObserver(fn);
    if (observer != nullptr) CVNetStateObservable::getInstance()->addObserver(observer);
    return CallWithStrings("setNetworkChangedCallback", "()V", nullptr, 0);
}

int CVUtilsNetwork::UnsetNetworkChangedCallback() {
    return CallWithStrings("unsetNetworkChangedCallback", "()V", nullptr, 0);
}

// ---- CVUtilsScreen

int CVUtilsScreen::GetSystemMetrics(long& x, long& y) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jfloat fx = 0, fy = 0;
    if (!CallFloat(api, "getSystemMetricsX", fx) || !CallFloat(api, "getSystemMetricsY", fy)) {
        return 0;
    }
    x = Truncate(fx);
    y = Truncate(fy);
    return 1;
}

int CVUtilsScreen::GetScreenDpi(float& dpi) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jfloat v = 0;
    // Java's density is returned as it is, with no conversion.
    if (!CallFloat(api, "getScreenDensity", v)) return 0;
    dpi = v;
    return 1;
}

int CVUtilsScreen::GetScreenBrightness(int& brightness) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jmethodID m = api.Method("getScreenBrightness", "()I");
    if (m == nullptr) return 0;
    jint v = api.Env()->CallStaticIntMethod(api.Class(), m);
    // Java's -1 counts as failure and leaves brightness unchanged.
    if (api.Failed() || v == -1) return 0;
    brightness = v;
    return 1;
}

int CVUtilsScreen::SetScreenOn(int on) {
    DeviceApi api;
    if (!api.Ok()) return 0;
    jmethodID m = api.Method("setScreenAlwaysOn", "(Z)V");
    if (m == nullptr) return 0;
    // Any nonzero on is passed as true.
    api.Env()->CallStaticVoidMethod(api.Class(), m, static_cast<jboolean>(on != 0));
    return api.Failed() ? 0 : 1;
}

// ---- CVUtilsTelephony

int CVUtilsTelephony::TelephoneCall(CVString const& number) {
    // The number goes to Java as given; only SendMMS checks it with isValidSMSNumber.
    const CVString* args[] = {&number};
    return CallWithStrings("makeCall", "(Ljava/lang/String;)V", args, 1);
}

int CVUtilsTelephony::SendSMS(CVString const& number, CVString const& text) {
    const CVString* args[] = {&number, &text};
    return CallWithStrings("sendSMS", "(Ljava/lang/String;Ljava/lang/String;)V", args, 2);
}

int CVUtilsTelephony::SendMMS(CVString const& number, CVString const& subject, CVString const& text,
                              CVString const& file) {
    // The number must pass isValidSMSNumber and the file must open before any JNI work.
    if (!isValidSMSNumber(number) || !FileOpens(file)) return 0;
    DeviceApi api;
    if (!api.Ok()) return 0;
    // Four string arguments are built as in CallWithStrings, but this method answers an int
    // status.
    jmethodID m = api.Method("sendMMS", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I");
    if (m == nullptr) return 0;
    JNIEnv* env = api.Env();
    const CVString* args[] = {&number, &subject, &text, &file};
    jvalue values[4];
    int made = 0;
    for (; made < 4; ++made) {
        values[made].l = VJniNewString(env, *args[made]);
        if (values[made].l == nullptr) break;
    }
    int ok = 0;
    if (made == 4) {
        jint r = env->CallStaticIntMethodA(api.Class(), m, values);
        if (!api.Failed()) {
            if (r == 1) __android_log_print(ANDROID_LOG_DEBUG, "test", "invalid address");
            // Java's 0 means success; 1 is logged as an invalid address, and any other value also
            // answers 0.
            ok = r == 0 ? 1 : 0;
        }
    }
    for (int i = 0; i < made; ++i) env->DeleteLocalRef(values[i].l);
    return ok;
}

int CVUtilsTelephony::OpenUrl(CVString const& url) {
    const CVString* args[] = {&url};
    return CallWithStrings("openUrl", "(Ljava/lang/String;)V", args, 1);
}

int CVUtilsTelephony::GetCellId(CVString& id) { return GetText("getCellId", id); }

int CVUtilsTelephony::GetLac(CVString& lac) { return GetText("getLac", lac); }

int CVUtilsTelephony::GetUniqueID(CVString& id) { return GetText("getImei", id); }

int CVUtilsTelephony::GetImsi(CVString& imsi) { return GetText("getImsi", imsi); }

// Accepts an optional leading '+' followed by one or more ASCII digits: "+8612" gives 1, while
// "+", "" and "12-3" give 0.
int isValidSMSNumber(CVString const& number) {
    int n = number.GetLength();
    int i = 0;
    if (n > 0 && number.GetAt(0) == '+') i = 1;
    if (i >= n) return 0;
    for (; i < n; ++i) {
        unsigned short c = number.GetAt(i);
        if (c < '0' || c > '9') return 0;
    }
    return 1;
}

}  // namespace _tamsu_vi
