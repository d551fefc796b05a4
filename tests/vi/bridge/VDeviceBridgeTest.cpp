// Device information bridges against the Java stand-in VDeviceAPI, and the
// network-state callbacks.
#include <gtest/gtest.h>

#include <android/log.h>
#include <android/log_capture.h>

#include <climits>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BridgeTestSupport.h"
#include "JvmEnvironment.h"
#include "vos/VDeviceAPI.h"
#include "vos/VNetStateObservable.h"

using namespace _tamsu_vi;
using bridgetest::Text;
using bridgetest::Units;

namespace {

const char kApi[] = "com/tamsu/vi/VDeviceAPI";

// Answers the calls logged since the previous take and empties the log, so SetUp discards what
// earlier tests left.
std::string TakeCalls() { return bridgetest::CallStaticString(kApi, "takeCalls"); }

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bridgetest::EnsureBridge());
        TakeCalls();
    }
    void TearDown() override { EXPECT_FALSE(vitest::checkAndClearException(vitest::env())); }

    // An existing file to hand over as an attachment or package.
    std::string MakeFile(const char* name) {
        std::string path = vitest::tempDir("device") + "/" + name;
        std::ofstream(path) << "data";
        return path;
    }
};

TEST_F(DeviceTest, TextQueriesCopyJavasStringOrFailOnNull) {
    struct Case {
        const char* field;
        int (*query)(CVString&);
    } cases[] = {
        {"osVersion", CVUtilsOS::GetOsVersion},
        {"moduleFileName", CVUtilsAppInfo::GetModuleFileName},
        {"sdcardPath", CVUtilsAppInfo::GetSdcardPath},
        {"cachePath", CVUtilsAppInfo::GetCachePath},
        {"appVersion", CVUtilsAppInfo::GetAppVersion},
        {"cellId", CVUtilsTelephony::GetCellId},
        {"lac", CVUtilsTelephony::GetLac},
        {"imei", CVUtilsTelephony::GetUniqueID},
        {"imsi", CVUtilsTelephony::GetImsi},
    };
    for (const Case& c : cases) {
        std::u16string value = u"\u5730\u56fe-";
        // The field name is appended so each query's text differs and a mixed-up field would show.
        for (const char* p = c.field; *p; ++p) value += static_cast<char16_t>(*p);
        bridgetest::SetStaticString(kApi, c.field, value.c_str());
        CVString out;
        EXPECT_EQ(1, c.query(out)) << c.field;
        EXPECT_EQ(value, Units(out)) << c.field;

        bridgetest::SetStaticString(kApi, c.field, nullptr);
        CVString kept("kept");
        // A null Java string answers 0 and leaves the output's earlier content untouched.
        EXPECT_EQ(0, c.query(kept)) << c.field << " answered null";
        EXPECT_EQ(0, kept.Compare("kept")) << c.field;
    }
    // Leaves a non-null name for later tests.
    bridgetest::SetStaticString(kApi, "moduleFileName", u"/data/app/x");
}

TEST_F(DeviceTest, ModuleFileNameIntoABufferNeedsRoomForEveryUnit) {
    bridgetest::SetStaticString(kApi, "moduleFileName", u"/data/app/ab");  // 12 units
    unsigned short buf[16];
    for (unsigned short& u : buf) u = 0xEEEE;
    // The name has 12 units and capacity 10 is short, so the call answers 0 without writing
    // anything.
    EXPECT_EQ(0, CVUtilsAppInfo::GetModuleFileName(buf, 10));
    EXPECT_EQ(0xEEEE, buf[0]) << "nothing written when it does not fit";
    // Exactly 12 units fit because no terminator is written.
    EXPECT_EQ(1, CVUtilsAppInfo::GetModuleFileName(buf, 12));
    EXPECT_EQ(u"/data/app/ab", std::u16string(reinterpret_cast<char16_t*>(buf), 12));
    EXPECT_EQ(0xEEEE, buf[12]) << "no terminator";
    EXPECT_EQ(0, CVUtilsAppInfo::GetModuleFileName(nullptr, 12));
}

TEST_F(DeviceTest, NumbersFromJava) {
    long total = 0, free = 0;
    bridgetest::SetStaticLong(kApi, "totalSpace", 1500000000LL);
    bridgetest::SetStaticLong(kApi, "freeSpace", 64LL << 30);
    ASSERT_EQ(1, CVUtilsOS::GetSpaceInfo(total, free));
    EXPECT_EQ(1500000000L, total);
    // Traced: 64 << 30 is 68719476736, above INT32_MAX, so 2147483647 comes back; 1500000000 fits
    // and passes unchanged.
    EXPECT_EQ(static_cast<long>(INT32_MAX), free) << "beyond 32 bits: the largest value, not a wrap";
    bridgetest::SetStaticLong(kApi, "totalMemory", 2048LL);
    bridgetest::SetStaticLong(kApi, "availableMemory", 1024LL);
    ASSERT_EQ(1, CVUtilsOS::GetMemoryInfo(total, free));
    EXPECT_EQ(2048L, total);
    EXPECT_EQ(1024L, free);

    long x = 0, y = 0;
    bridgetest::SetStaticFloat(kApi, "metricsX", 480.7f);
    bridgetest::SetStaticFloat(kApi, "metricsY", 800.2f);
    ASSERT_EQ(1, CVUtilsScreen::GetSystemMetrics(x, y));
    // Float metrics are truncated: 480.7 becomes 480 and 800.2 becomes 800.
    EXPECT_EQ(480L, x);
    EXPECT_EQ(800L, y);
    float dpi = 0;
    bridgetest::SetStaticFloat(kApi, "density", 1.5f);
    ASSERT_EQ(1, CVUtilsScreen::GetScreenDpi(dpi));
    EXPECT_FLOAT_EQ(1.5f, dpi);

    int brightness = 9;
    bridgetest::SetStaticInt(kApi, "brightness", 128);
    EXPECT_EQ(1, CVUtilsScreen::GetScreenBrightness(brightness));
    EXPECT_EQ(128, brightness);
    bridgetest::SetStaticInt(kApi, "brightness", -1);
    // A negative brightness answers 0 and leaves the output unchanged.
    EXPECT_EQ(0, CVUtilsScreen::GetScreenBrightness(brightness));
    EXPECT_EQ(128, brightness) << "left as it was";

    ENetworkType type{};
    bridgetest::SetStaticInt(kApi, "currentNetworkType", 6);
    ASSERT_EQ(1, CVUtilsNetwork::GetCurrentNetworkType(type));
    // The Java value passes straight into the enum.
    EXPECT_EQ(6, static_cast<int>(type));
    bridgetest::SetStaticBool(kApi, "wifiConnected", true);
    EXPECT_EQ(1, CVUtilsNetwork::IsWifiConnected());
    bridgetest::SetStaticBool(kApi, "wifiConnected", false);
    EXPECT_EQ(0, CVUtilsNetwork::IsWifiConnected());
}

TEST_F(DeviceTest, NetworkInfoFieldsAndNull) {
    JNIEnv* env = vitest::env();
    jclass infoClass = bridgetest::Class("com/tamsu/vi/VNetworkInfo");
    jmethodID ctor = env->GetMethodID(infoClass, "<init>", "(Ljava/lang/String;II)V");
    jstring name = env->NewStringUTF("MOBILE");
    // Constructor arguments are the type name, then 0 and 2, which come back as m_nType and
    // m_nState.
    jobject info = env->NewObject(infoClass, ctor, name, 0, 2);
    bridgetest::SetStaticObject(kApi, "networkInfo", "Lcom/tamsu/vi/VNetworkInfo;", info);

    CVNetworkInfo out;
    ASSERT_EQ(1, CVUtilsNetwork::GetNetworkInfo(static_cast<ENetworkType>(0), out));
    EXPECT_EQ(0, out.m_strTypeName.Compare("MOBILE"));
    EXPECT_EQ(0, out.m_nType);
    EXPECT_EQ(2, out.m_nState);
    EXPECT_EQ("getNetworkInfo(0)", TakeCalls());

    bridgetest::SetStaticObject(kApi, "networkInfo", "Lcom/tamsu/vi/VNetworkInfo;", nullptr);
    // A null info object answers 0.
    EXPECT_EQ(0, CVUtilsNetwork::GetNetworkInfo(static_cast<ENetworkType>(1), out));
    env->DeleteLocalRef(info);
    env->DeleteLocalRef(name);
}

TEST_F(DeviceTest, WifiListFollowsJavasOrderAndFailuresLeaveTheListAlone) {
    JNIEnv* env = vitest::env();
    jclass scan = bridgetest::Class("android/net/wifi/ScanResult");
    jmethodID ctor = env->GetMethodID(scan, "<init>", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II)V");
    // Three slots but only two are filled, which tests how a null slot is handled.
    jobjectArray results = env->NewObjectArray(3, scan, nullptr);
    const char* rows[2][3] = {{"00:11:22:33:44:55", "home", "[WPA2]"}, {"66:77:88:99:aa:bb", "cafe", "[ESS]"}};
    for (int i = 0; i < 2; ++i) {
        jstring b = env->NewStringUTF(rows[i][0]);
        jstring s = env->NewStringUTF(rows[i][1]);
        jstring c = env->NewStringUTF(rows[i][2]);
        // Frequency and level vary by row: 2412 and -40 for the first, 2437 and -41 for the
        // second.
        jobject r = env->NewObject(scan, ctor, b, s, c, 2412 + 25 * i, -40 - i);
        env->SetObjectArrayElement(results, i, r);
        for (jobject o : {static_cast<jobject>(b), static_cast<jobject>(s), static_cast<jobject>(c), r}) {
            env->DeleteLocalRef(o);
        }
    }
    // The third entry stays null and is passed over.
    bridgetest::SetStaticObject(kApi, "wifiHotpot", "[Landroid/net/wifi/ScanResult;", results);

    CVArray<CVWifiHotpot> list;
    CVWifiHotpot earlier;
    earlier.m_strSSID = "earlier";
    list.Add(earlier);
    ASSERT_EQ(1, CVUtilsNetwork::GetWifiHotpot(list));
    // One earlier entry plus two results gives 3; the null slot adds nothing.
    ASSERT_EQ(3, list.GetSize()) << "appended after what was there";
    EXPECT_EQ(0, list[1].m_strBSSID.Compare("00:11:22:33:44:55"));
    EXPECT_EQ(0, list[1].m_strSSID.Compare("home"));
    EXPECT_EQ(0, list[1].m_strCapabilities.Compare("[WPA2]"));
    EXPECT_EQ(2412, list[1].m_nFrequency);
    EXPECT_EQ(-40, list[1].m_nLevel);
    EXPECT_EQ(0, list[2].m_strSSID.Compare("cafe"));
    EXPECT_EQ(2437, list[2].m_nFrequency);

    bridgetest::SetStaticBool(kApi, "wifiHotpotThrows", true);
    // A throwing scan answers 0, clears the exception and appends nothing.
    EXPECT_EQ(0, CVUtilsNetwork::GetWifiHotpot(list));
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(3, list.GetSize());
    bridgetest::SetStaticBool(kApi, "wifiHotpotThrows", false);
    env->DeleteLocalRef(results);
}

TEST_F(DeviceTest, SmsNumberCheck) {
    struct Case {
        const char* number;
        int valid;
    } cases[] = {
        {"+12345", 1}, {"12345", 1}, {"0", 1}, {"12-345", 0}, {"", 0}, {"+", 0}, {"++1", 0}, {"1+2", 0}, {"12 34", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid, isValidSMSNumber(CVString(c.number))) << c.number;
}

TEST_F(DeviceTest, MmsChecksNumberAndAttachmentBeforeAskingJava) {
    std::string file = MakeFile("pic.jpg");
    CVString number("+8613800138000"), subject("hi"), text("look"), attachment(file.c_str());

    bridgetest::SetStaticInt(kApi, "mmsResult", 0);
    EXPECT_EQ(1, CVUtilsTelephony::SendMMS(number, subject, text, attachment));
    EXPECT_EQ("sendMMS(+8613800138000,hi,look," + file + ")", TakeCalls());

    // A missing attachment or an invalid number answers 0 before Java is reached, as the empty log
    // confirms.
    EXPECT_EQ(0, CVUtilsTelephony::SendMMS(number, subject, text, CVString("/no/such/file.jpg")));
    EXPECT_EQ(0, CVUtilsTelephony::SendMMS(CVString("138-00"), subject, text, attachment));
    EXPECT_EQ("", TakeCalls()) << "Java is not asked";

    vi_log_capture_start();
    bridgetest::SetStaticInt(kApi, "mmsResult", 1);
    // Java result 1 answers 0 and logs exactly one debug line under tag test.
    EXPECT_EQ(0, CVUtilsTelephony::SendMMS(number, subject, text, attachment));
    std::vector<ViLogLine> lines = vi_log_capture_take();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(ANDROID_LOG_DEBUG, lines[0].prio);
    EXPECT_EQ("test", lines[0].tag);
    EXPECT_EQ("invalid address", lines[0].text);
    bridgetest::SetStaticInt(kApi, "mmsResult", 2);
    // Any non-zero result fails, including 2.
    EXPECT_EQ(0, CVUtilsTelephony::SendMMS(number, subject, text, attachment));

    bridgetest::SetStaticBool(kApi, "mmsThrows", true);
    // A throwing sendMMS answers 0 with the exception cleared.
    EXPECT_EQ(0, CVUtilsTelephony::SendMMS(number, subject, text, attachment));
    EXPECT_FALSE(vitest::env()->ExceptionCheck());
    bridgetest::SetStaticBool(kApi, "mmsThrows", false);
    bridgetest::SetStaticInt(kApi, "mmsResult", 0);
}

TEST_F(DeviceTest, ActionsReachJavaWithTheirArguments) {
    EXPECT_EQ(1, CVUtilsTelephony::TelephoneCall(CVString("10086")));
    EXPECT_EQ(1, CVUtilsTelephony::SendSMS(CVString("10086"), Text(u"\u4f60\u597d")));
    // Any non-zero argument turns the screen always-on, 0 turns it off.
    EXPECT_EQ(1, CVUtilsScreen::SetScreenOn(5));
    EXPECT_EQ(1, CVUtilsScreen::SetScreenOn(0));
    EXPECT_EQ(1, CVUtilsTelephony::OpenUrl(CVString("http://127.0.0.1/")));
    // The SMS text is checked as the UTF-8 the call log holds.
    EXPECT_EQ(
        "makeCall(10086)\nsendSMS(10086,\xe4\xbd\xa0\xe5\xa5\xbd)\nsetScreenAlwaysOn(true)\n"
        "setScreenAlwaysOn(false)\nopenUrl(http://127.0.0.1/)",
        TakeCalls());

    bridgetest::SetStaticBool(kApi, "openUrlThrows", true);
    EXPECT_EQ(0, CVUtilsTelephony::OpenUrl(CVString("bad")));
    EXPECT_FALSE(vitest::env()->ExceptionCheck());
    bridgetest::SetStaticBool(kApi, "openUrlThrows", false);
    // Discards the openUrl(bad) entry so the later package check sees only its own call.
    TakeCalls();

    vi_log_capture_start();
    CVString missing("/no/such/package.apk");
    // A missing package is refused with one log line and no Java call.
    EXPECT_EQ(0, CVUtilsOS::SetUpSoftWare(missing));
    std::vector<ViLogLine> lines = vi_log_capture_take();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("test", lines[0].tag);
    EXPECT_EQ("file do not exist.", lines[0].text);
    std::string package = MakeFile("update.apk");
    CVString present(package.c_str());
    EXPECT_EQ(1, CVUtilsOS::SetUpSoftWare(present));
    EXPECT_EQ("setupSoftware(" + package + ")", TakeCalls());
}

TEST_F(DeviceTest, BridgesWorkFromPlainNativeThreads) {
    bridgetest::SetStaticString(kApi, "osVersion", u"4.0.4");
    int answers = 0;
    CVString version;
    // The thread is created without any attachment to the VM by the test, yet all 100 queries must
    // succeed.
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) answers += CVUtilsOS::GetOsVersion(version);
    });
    t.join();
    EXPECT_EQ(100, answers);
    EXPECT_EQ(0, version.Compare("4.0.4"));
}

// Global because the network callbacks take no arguments.
std::vector<int> g_networkCalls;
void FirstCallback() { g_networkCalls.push_back(1); }
void SecondCallback() { g_networkCalls.push_back(2); }

TEST_F(DeviceTest, NetworkChangesReachCallbacksNewestFirst) {
    vi_log_capture_start();
    EXPECT_EQ(1, CVUtilsNetwork::SetNetworkChangedCallback(FirstCallback));
    EXPECT_EQ(1, CVUtilsNetwork::SetNetworkChangedCallback(SecondCallback));
    EXPECT_EQ("setNetworkChangedCallback\nsetNetworkChangedCallback", TakeCalls());

    bridgetest::CallStaticVoid(kApi, "onNetworkStateChanged");
    // Callbacks run newest first, so 2 comes before 1.
    EXPECT_EQ((std::vector<int>{2, 1}), g_networkCalls);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    int updates = 0;
    for (const ViLogLine& l : lines) {
        EXPECT_EQ("CVUtilsTelephony", l.tag);
        if (l.text == "update") ++updates;
    }
    // Each callback's notification logs one update line, two in all.
    EXPECT_EQ(2, updates);

    // Unsetting tells Java only; the callbacks stay registered.
    EXPECT_EQ(1, CVUtilsNetwork::UnsetNetworkChangedCallback());
    EXPECT_EQ("unsetNetworkChangedCallback", TakeCalls());
    g_networkCalls.clear();
    bridgetest::CallStaticVoid(kApi, "onNetworkStateChanged");
    // Both callbacks still fire after the unset.
    EXPECT_EQ((std::vector<int>{2, 1}), g_networkCalls);
}

TEST(NetStateObservableTest, AddDeleteAndNotifyOrder) {
    struct Probe : CVObserver {
        std::vector<int>* log;
        int id;
        void update() override { log->push_back(id); }
    };
    std::vector<int> log;
    Probe a, b, c;
    a.log = b.log = c.log = &log;
    a.id = 1, b.id = 2, c.id = 3;
    CVObservable list;
    list.addObserver(&a);
    list.addObserver(&b);
    // Adding the same observer again keeps both entries.
    list.addObserver(&a);
    list.addObserver(&c);
    list.notifyObservers();
    // Notification runs newest first: 3, then the second a, then b, then the first a.
    EXPECT_EQ((std::vector<int>{3, 1, 2, 1}), log);
    log.clear();
    list.deleteObserver(&a);  // the first entry holding a: the newer one
    list.deleteObserver(&b);
    list.notifyObservers();
    // Only the older a and c remain, still newest first.
    EXPECT_EQ((std::vector<int>{3, 1}), log);
}

}  // namespace
