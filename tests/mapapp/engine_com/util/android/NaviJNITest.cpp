// The navigation host callbacks against the Java host object stand-in,
// inside a real VM: what reaches Java, what comes back, null answers, and
// which threads stay attached.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstring>
#include <string>
#include <thread>

#include "JvmEnvironment.h"
#include "util/NaviFunc.h"
#include "util/android/NaviJNI.h"

namespace {

// JNI class name in slash form, resolved by FindClass in SetUp. The static fields the tests set
// and the call log they read all live on this class.
const char kHostClass[] = "com/tamsu/platform/comjni/map/navi/JNINavi";

// Every test gets a running VM, a global reference to the host class and a fresh host instance.
// The instance is published through g_naviJavaVM and g_naviHostObject, the two globals the
// callbacks under test read.
class NaviJniTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vitest::startVm());
        env = vitest::env();
        ASSERT_NE(nullptr, env);
        // FindClass answers a local reference. It is made global so cls stays valid for the whole
        // test, and TearDown deletes it.
        cls = static_cast<jclass>(env->NewGlobalRef(env->FindClass(kHostClass)));
        ASSERT_NE(nullptr, cls);
        jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
        jobject host = env->NewObject(cls, ctor);
        ASSERT_NE(nullptr, host);
        g_naviJavaVM = vitest::vm();
        // A global reference is needed because local references belong to one thread, and
        // DetachesOnlyThreadsItAttached runs the callbacks on other threads.
        g_naviHostObject = env->NewGlobalRef(host);
        env->DeleteLocalRef(host);
        // Static fields keep their values in the VM from one test to the next, and some tests set
        // these to null. So every test restores the three device strings here.
        SetString("osVersion", "4.0.4");
        SetString("phoneType", "phone");
        SetString("imei", "356938035643809");
        // Empties the call log left by earlier tests, so each test's TakeCalls expectation starts
        // from nothing.
        TakeCalls();
    }
    void TearDown() override {
        // Clearing both globals after the delete keeps later code from reaching a deleted
        // reference.
        env->DeleteGlobalRef(g_naviHostObject);
        g_naviHostObject = nullptr;
        g_naviJavaVM = nullptr;
        env->DeleteGlobalRef(cls);
    }

    // A null value stores Java null, which makes the host answer null. The local string is dropped
    // once the static field refers to it.
    void SetString(const char* field, const char* value) {
        jfieldID f = env->GetStaticFieldID(cls, field, "Ljava/lang/String;");
        jstring s = value != nullptr ? vitest::newString(env, value) : nullptr;
        env->SetStaticObjectField(cls, f, s);
        if (s != nullptr) env->DeleteLocalRef(s);
    }
    void SetInt(const char* field, int value) {
        env->SetStaticIntField(cls, env->GetStaticFieldID(cls, field, "I"), value);
    }
    // Answers the names of the host methods called since the last take, joined by newlines, as the
    // tests' expectations show.
    std::string TakeCalls() {
        jmethodID m = env->GetStaticMethodID(cls, "takeCalls", "()Ljava/lang/String;");
        auto s = static_cast<jstring>(env->CallStaticObjectMethod(cls, m));
        std::string out = vitest::stringOf(env, s);
        env->DeleteLocalRef(s);
        return out;
    }
    // The UTF-16 units of the last text playTTSText received.
    std::u16string LastSpoken() {
        jfieldID f = env->GetStaticFieldID(cls, "spoken", "Ljava/util/ArrayList;");
        jobject list = env->GetStaticObjectField(cls, f);
        jclass listClass = env->GetObjectClass(list);
        jint size = env->CallIntMethod(list, env->GetMethodID(listClass, "size", "()I"));
        std::u16string out;
        // Index size - 1 picks the most recent text; an empty list leaves the answer empty.
        if (size > 0) {
            auto s = static_cast<jstring>(
                env->CallObjectMethod(list, env->GetMethodID(listClass, "get", "(I)Ljava/lang/Object;"), size - 1));
            // GetStringChars yields raw UTF-16 units rather than modified UTF-8, so the comparison
            // checks exactly the units handed to Java.
            const jchar* units = env->GetStringChars(s, nullptr);
            out.assign(reinterpret_cast<const char16_t*>(units), env->GetStringLength(s));
            env->ReleaseStringChars(s, units);
            env->DeleteLocalRef(s);
        }
        env->DeleteLocalRef(listClass);
        env->DeleteLocalRef(list);
        return out;
    }

    JNIEnv* env = nullptr;
    jclass cls = nullptr;
};

TEST_F(NaviJniTest, PlayTTSTextHandsExactUnitsAndAnswersJavaResult) {
    // 7 is an arbitrary value, so the assertion proves PlayTTSText passes the host's answer
    // through unchanged.
    SetInt("ttsResult", 7);
    EXPECT_EQ(7, PlayTTSText(_tamsu_vi::CVString(VTEXT("前方"))));
    EXPECT_EQ(u"前方", LastSpoken());
    SetInt("ttsState", 1);
    EXPECT_EQ(1, GetTTSState());
    // Changing ttsState between the calls shows that JNI_GetTTSState asks the host again, rather
    // than reusing the 1 just read; the log then holds two getTTSState entries.
    SetInt("ttsState", 0);
    EXPECT_EQ(0, JNI_GetTTSState());
    EXPECT_EQ("playTTSText\ngetTTSState\ngetTTSState", TakeCalls());
}

TEST_F(NaviJniTest, DeviceInfoCopiesThreeStringsOrFails) {
    _Navi_DeviceInfo_t info;
    // Zeroing first means any string the call fails to copy stays empty.
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(1, GetDeviceInfo(info));
    EXPECT_EQ(2, info.nPlatform);
    EXPECT_STREQ("4.0.4", info.szOsVersion);
    EXPECT_STREQ("356938035643809", info.szDeviceId);
    // szPhoneType holds 16-bit units, while the OS version and device id are narrow char strings.
    EXPECT_EQ(u"phone", std::u16string(reinterpret_cast<const char16_t*>(info.szPhoneType)));
    EXPECT_EQ("getOsVersion\nphonetype\ngetImei", TakeCalls());

    // With the phone type null the call answers 0, yet nPlatform is still 2. V_GetDeviceInfo
    // answers 1 for the same host state.
    SetString("phoneType", nullptr);
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(0, GetDeviceInfo(info));
    EXPECT_EQ(2, info.nPlatform);
    EXPECT_EQ(1, V_GetDeviceInfo(info));
}

TEST_F(NaviJniTest, AppInfoSensorAndSdcardPath) {
    SetString("appVersion", "6.5.1");
    // Non-ASCII text shows the cache path is copied as UTF-16 units into szCachePath, while the
    // app version stays narrow.
    SetString("cachePath", "/data/缓存");
    _Navi_AppInfo_t app;
    std::memset(&app, 0, sizeof app);
    EXPECT_EQ(1, V_GetAPPInfo(app));
    EXPECT_STREQ("6.5.1", app.szAppVersion);
    EXPECT_EQ(u"/data/缓存", std::u16string(reinterpret_cast<const char16_t*>(app.szCachePath)));

    SetInt("sensorType", 3);
    unsigned int kind = 0;
    // ExistSensor both answers the host's sensorType and writes it into kind. V_ExistSensor
    // answers 1 instead.
    EXPECT_EQ(3, ExistSensor(kind));
    EXPECT_EQ(3u, kind);
    EXPECT_EQ(1, V_ExistSensor(kind));

    _tamsu_vi::CVString path;
    // sdcardPath is never set before this point, so the host's default answer is what compares
    // equal to "/sdcard".
    EXPECT_EQ(1, V_GetSdcardPath(path));
    EXPECT_EQ(0, path.Compare("/sdcard"));
    SetString("sdcardPath", nullptr);
    EXPECT_EQ(0, GetSdcardPath(path));
}

// With no host object each callback answers 0, leaves kind untouched at 5 and reaches no Java
// method, so the log is empty. The host is put back first so TearDown deletes the real reference.
TEST_F(NaviJniTest, WithoutHostObjectCallbacksFail) {
    jobject host = g_naviHostObject;
    g_naviHostObject = nullptr;
    unsigned int kind = 5;
    EXPECT_EQ(0, PlayTTSText(_tamsu_vi::CVString("x")));
    EXPECT_EQ(0, ExistSensor(kind));
    EXPECT_EQ(5u, kind);
    g_naviHostObject = host;
    EXPECT_EQ("", TakeCalls());
}

TEST_F(NaviJniTest, StringConvertersRespectLimits) {
    std::string u64(64, 'a');
    std::string u63(63, 'b');
    jstring s64 = vitest::newString(env, u64.c_str());
    jstring s63 = vitest::newString(env, u63.c_str());
    unsigned short buf[64];
    std::memset(buf, 0x55, sizeof buf);
    // 64 units plus a terminator overflow a 64-unit buffer. The call refuses with 0 and writes
    // nothing, so buf[0] keeps its fill value.
    EXPECT_EQ(0, convertJStringToBuf(env, s64, buf, 64));
    EXPECT_EQ(0x5555, buf[0]);
    // 63 units fill indices 0 to 62, leaving index 63 for the terminator.
    EXPECT_EQ(1, convertJStringToBuf(env, s63, buf, 64));
    EXPECT_EQ('b', buf[62]);
    EXPECT_EQ(0, buf[63]);
    EXPECT_EQ(0, convertJStringToBuf(env, nullptr, buf, 64));

    jstring jing = vitest::newString(env, "京");
    char bytes[8];
    std::memset(bytes, 0x55, sizeof bytes);
    EXPECT_EQ(1, convertJStringToBuf2(env, jing, bytes, sizeof bytes));
    EXPECT_STREQ("\xE4\xBA\xAC", bytes);
    std::memset(bytes, 0x55, sizeof bytes);
    EXPECT_EQ(1, convertJStringToBuf2(env, jing, bytes, 3));  // cut to size - 1 bytes
    EXPECT_EQ(0, bytes[2]);
    // Nothing past the terminator at index 2 is written, so bytes[3] keeps its fill value.
    EXPECT_EQ(0x55, bytes[3]);
    EXPECT_EQ(0, convertJStringToBuf2(env, nullptr, bytes, sizeof bytes));

    _tamsu_vi::CVString out("stale");
    // A null string clears the stale content. The call answers 0 here and also on the successful
    // conversion below, so only out tells the two apart.
    EXPECT_EQ(0, convertJStringToCVStringUTF(env, nullptr, out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(0, convertJStringToCVStringUTF(env, jing, out));
    EXPECT_EQ(1, out.GetLength());
    EXPECT_EQ(0x4EAC, out[0]);
    env->DeleteLocalRef(s64);
    env->DeleteLocalRef(s63);
    env->DeleteLocalRef(jing);
}

// GetEnv answers JNI_OK only when the calling thread is attached to the VM.
bool Attached(JavaVM* vm) {
    JNIEnv* e = nullptr;
    return vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) == JNI_OK;
}

TEST_F(NaviJniTest, DetachesOnlyThreadsItAttached) {
    JavaVM* vm = vitest::vm();
    // Every callback, including the speech ones, on a fresh thread: attached
    // for the call, detached after it.
    for (int which = 0; which < 4; ++which) {
        // attachedAfter starts true and result starts at -1, so a thread that never reaches its
        // checks fails both expectations.
        bool attachedAfter = true;
        int result = -1;
        std::thread t([&] {
            unsigned int kind = 0;
            _tamsu_vi::CVString path;
            if (which == 0) result = PlayTTSText(_tamsu_vi::CVString("a"));
            if (which == 1) result = JNI_GetTTSState();
            if (which == 2) result = ExistSensor(kind);
            if (which == 3) result = GetSdcardPath(path);
            attachedAfter = Attached(vm);
        });
        t.join();
        EXPECT_FALSE(attachedAfter) << which;
        EXPECT_NE(-1, result) << which;
    }
    // A thread attached before (as a Java thread is) stays attached.
    for (int which = 0; which < 2; ++which) {
        bool attachedAfter = false;
        std::thread t([&] {
            JNIEnv* e = nullptr;
            // A fatal assertion here leaves only the lambda, but the failure is still recorded for
            // the test.
            ASSERT_EQ(JNI_OK, vm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr));
            unsigned int kind = 0;
            if (which == 0) PlayTTSText(_tamsu_vi::CVString("b"));
            if (which == 1) ExistSensor(kind);
            attachedAfter = Attached(vm);
            // The thread attached itself, so it detaches itself before ending.
            vm->DetachCurrentThread();
        });
        t.join();
        EXPECT_TRUE(attachedAfter) << which;
    }
    // The test's thread was attached when the VM started, and the callbacks run on it earlier must
    // not have detached it.
    EXPECT_TRUE(Attached(vm));  // the test's own thread
}

}  // namespace
