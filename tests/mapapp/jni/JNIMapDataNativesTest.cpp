// The map-data natives called through the VM: the system configuration's
// overloads (bound by their long JNI names) against the real store, and what
// the memory-cache, version-update, data-engine and network-channel natives
// hand recording components registered under the class ids before Create.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "ComponentNativesFixture.h"
#include "DespatchedMessages.h"
#include "JniClassCalls.h"
#include "JvmEnvironment.h"
#include "LoopbackServer.h"
#include "RelayedUrl.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VNetWorkChannelInterface.h"
#include "core/VSysConfigInterface.h"
#include "core/VVersionUpdateInterface.h"
#include "data/VMapDataengineInterface.h"
#include "vos/VMem.h"

using namespace bridgetest;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

namespace {

// Every JNI call in both helpers and tests goes through this one environment from the shared test
// VM.
JNIEnv* Env() { return vitest::env(); }

// Makes a Java string argument from UTF-8 text. The local reference is never deleted here, so it
// stays alive for as long as the caller's local frame does.
jstring J(const char* utf8) { return Env()->NewStringUTF(utf8); }

std::string Text(const CVBundle& b, const char* key) {
    const CVString* s = b.GetString(CVString(key));
    return s != nullptr ? Narrow(*s) : "<none>";
}

// Counts references as a component does and hands itself out.
template <typename Interface>
class Recording : public Interface {
public:
    // Hands out this object for any interface id and counts one reference. Create in the natives
    // then gets a live component without needing a real registered class.
    _tamsu_framework::VHRESULT QueryInterface(CVString const&, void** out) override {
        ++refs;
        *out = static_cast<Interface*>(this);
        return _tamsu_framework::V_S_OK;
    }
    // Only counts. Nothing is freed at zero, because every recording component is a local of its
    // test and outlives the natives' handles.
    int AddRef() override { return ++refs; }
    int Release() override { return --refs; }

    // Rises with each QueryInterface or AddRef and falls with each Release, so a test can see what
    // the natives still hold.
    int refs = 0;
    // Each overridden method appends one line naming its arguments, so a test compares the exact
    // call sequence a native produced.
    std::vector<std::string> calls;
    // Copy of the latest bundle a method was given, read back after the native has returned.
    CVBundle last;
};

class MapDataNativesTest : public ComponentNativesTest {
protected:
    // Empties the registry, then registers component under clsid, so that
    // Create keeps it.
    template <typename T>
    void Register(const char* clsid, T* component) {
        // ComRegist gets a lambda with no captures, so the lambda can reach the component only
        // through this static. There is one static per T, and a later Register with the same T
        // repoints it.
        static T* s_component;
        s_component = component;
        // Emptying the registry first means the clsid is not already taken by an earlier
        // registration, so Create finds the recording component.
        _tamsu_framework::CVComServer::UnitComServer();
        ASSERT_EQ(_tamsu_framework::V_S_OK,
                  _tamsu_framework::CVComServer::ComRegist(CVString(clsid), [](CVString const& iid, void** out) {
                      return s_component->QueryInterface(iid, out);
                  }));
    }
};

// Every class with the common natives, on the registry engine start-up
// leaves: Create answers a handle, QueryInterface adds a reference, each
// Release answers the count left, and the handle goes with the last reference
// Java gives back.
TEST_F(MapDataNativesTest, CommonNativesFollowTheReferences) {
    // Each of these classes is checked the same way, so one loop covers them all. The name is
    // streamed into each failure message to show which class broke.
    const char* const classes[] = {
        "com/tamsu/platform/comjni/map/friendshare/JNIFriendShare",
        "com/tamsu/platform/comjni/map/favorite/JNIFavorite",
        "com/tamsu/platform/comjni/base/userdatacollect/JNIUserdataCollect",
        "com/tamsu/platform/comjni/map/sysconfig/JNISysConfig",
        "com/tamsu/platform/comjni/map/commonmemcache/JNICommonMemCache",
        "com/tamsu/platform/comjni/base/versionupdate/JNIVersionUpdate",
        "com/tamsu/platform/comjni/map/dataengine/JNIDataEngine",
        "com/tamsu/platform/comjni/base/networkchannel/JNINetWorkChannel",
        "com/tamsu/platform/comjni/map/personalcenter/JNIPersonalcenter",
        "com/tamsu/platform/comjni/map/commonengine/JNICommonEngine",
        "com/tamsu/platform/comjni/base/voicesearch/JNIVoiceSearch",
        "com/tamsu/platform/comjni/map/syncclouddata/JNISyncCloudData",
        "com/tamsu/platform/comjni/map/msgcenter/JNIMsgCenter",
        "com/tamsu/platform/comjni/map/userinfosecure/JNIUserinfoSecure",
    };
    for (const char* name : classes) {
        JniClass cls(name);
        // A non-zero handle is the only sign Create worked; every later call in the loop passes it
        // back.
        const int h = cls.Int("Create", "()I");
        ASSERT_NE(0, h) << name;
        // A live handle answers 1 and gains a reference, so Java now holds two: one from Create
        // and one from QueryInterface.
        EXPECT_EQ(1, cls.Int("QueryInterface", "(I)I", h)) << name;
        // The count left after giving back one reference. It is at least 1 because the other Java
        // reference is still held.
        const int left = cls.Int("Release", "(I)I", h);
        EXPECT_GE(left, 1) << name;
        // The second Release answers one less than the first. Once Java has given back both of its
        // references the handle is dead, even if the answered count is above zero. For example,
        // left 2 answers 1 here, yet QueryInterface then answers 0.
        EXPECT_EQ(left - 1, cls.Int("Release", "(I)I", h)) << name;
        EXPECT_EQ(0, cls.Int("QueryInterface", "(I)I", h)) << name << ": released";
        EXPECT_EQ(0, cls.Int("Release", "(I)I", h)) << name << ": released";
        // A zero handle is refused by both natives with 0 instead of being looked up.
        EXPECT_EQ(0, cls.Int("QueryInterface", "(I)I", 0)) << name;
        EXPECT_EQ(0, cls.Int("Release", "(I)I", 0)) << name;
    }
}

TEST_F(MapDataNativesTest, SysConfigOverloadsRoundTrip) {
    JniClass cfg("com/tamsu/platform/comjni/map/sysconfig/JNISysConfig");
    // A fresh directory per run, so the store starts empty and the first GetKey really finds
    // nothing.
    const std::string dir = vitest::tempDir("jnisysconfig");
    const int h = cfg.Int("Create", "()I");
    ASSERT_NE(0, h);
    // The fourth string is the cache policy; the Load test below shows the native replaces
    // whatever Java passes. The final empty string is the old-file argument.
    ASSERT_TRUE(cfg.Bool("Load", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIILjava/lang/String;)Z", h,
                         J(dir.c_str()), J("sysconfig"), J("ignored"), 20, 100, 1 << 20, J("")));
    EXPECT_EQ(7, cfg.Int("GetKey", "(ILjava/lang/String;I)I", h, J("k"), 7)) << "missing: the default";

    EXPECT_TRUE(cfg.Bool("SetKey", "(ILjava/lang/String;I)Z", h, J("i"), -5));
    EXPECT_EQ(-5, cfg.Int("GetKey", "(ILjava/lang/String;I)I", h, J("i"), 0));
    // 0xFFFFFFFF is 4294967295 as a long but -1 as a 32-bit int. Reading it back unchanged shows
    // the long overload keeps the full 64-bit value.
    EXPECT_TRUE(cfg.Bool("SetKey", "(ILjava/lang/String;J)Z", h, J("l"), static_cast<jlong>(0xFFFFFFFFLL)));
    // GetKey is overloaded, so it is looked up by its exact signature, and the value type in that
    // signature picks which overload runs. Long, float and double results are read through the raw
    // environment calls.
    jlong l =
        Env()->CallStaticLongMethod(cfg.get(), Env()->GetStaticMethodID(cfg.get(), "GetKey", "(ILjava/lang/String;J)J"),
                                    h, J("l"), static_cast<jlong>(0));
    EXPECT_EQ(4294967295LL, l);
    EXPECT_TRUE(cfg.Bool("SetKey", "(ILjava/lang/String;Ljava/lang/String;)Z", h, J("s"), J("text")));
    EXPECT_EQ("text",
              cfg.Text("GetKey", "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;", h, J("s"), J("d")));
    // A key never set answers the default passed in ("d"), not an empty string.
    EXPECT_EQ("d",
              cfg.Text("GetKey", "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;", h, J("none"), J("d")));
    EXPECT_TRUE(cfg.Bool("SetKey", "(ILjava/lang/String;F)Z", h, J("f"), 1.5f));
    jfloat f = Env()->CallStaticFloatMethod(
        cfg.get(), Env()->GetStaticMethodID(cfg.get(), "GetKey", "(ILjava/lang/String;F)F"), h, J("f"), 0.0f);
    EXPECT_FLOAT_EQ(1.5f, f);
    EXPECT_TRUE(cfg.Bool("SetKey", "(ILjava/lang/String;D)Z", h, J("d"), 2.25));
    jdouble d = Env()->CallStaticDoubleMethod(
        cfg.get(), Env()->GetStaticMethodID(cfg.get(), "GetKey", "(ILjava/lang/String;D)D"), h, J("d"), 0.0);
    EXPECT_DOUBLE_EQ(2.25, d);
    // Only Create's reference was held, so this Release answers 0 and ends the handle.
    EXPECT_EQ(0, cfg.Int("Release", "(I)I", h));
    // A released handle does not fail the call; GetKey just answers the default it was given.
    EXPECT_EQ(9, cfg.Int("GetKey", "(ILjava/lang/String;I)I", h, J("i"), 9)) << "released: the default";
}

// Records the four string arguments as one line. The three ints are dropped because the test
// checks only the strings.
class RecordingSysConfig final : public Recording<_tamsu_framework::IVSysConfigInterface> {
public:
    int Load(CVString const& path, CVString const& name, CVString const& policy, int, int, int,
             CVString const& oldFile) override {
        calls.push_back("Load " + Narrow(path) + " " + Narrow(name) + " " + Narrow(policy) + " " + Narrow(oldFile));
        return 1;
    }
};

TEST_F(MapDataNativesTest, SysConfigLoadAlwaysAsksForFifo) {
    RecordingSysConfig fake;
    Register(VI_SYSCONFIG_CLSID, &fake);
    JniClass cfg("com/tamsu/platform/comjni/map/sysconfig/JNISysConfig");
    const int h = cfg.Int("Create", "()I");
    ASSERT_NE(0, h);
    // Java asks for "lru", but the recorded call below shows the native passes "fifo" instead.
    EXPECT_TRUE(cfg.Bool("Load", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIILjava/lang/String;)Z", h,
                         J("/p"), J("n"), J("lru"), 1, 2, 3, J("old")));
    EXPECT_EQ((std::vector<std::string>{"Load /p n fifo old"}), fake.calls);
    EXPECT_EQ(0, cfg.Int("Release", "(I)I", h));
}

class RecordingCache final : public Recording<_tamsu_framework::IVCommonMemCacheInterface> {
public:
    // Keeps the converted bundle so the test can check what the native built from the Java Bundle.
    void Init(CVBundle& params) override { last = params; }
};

TEST_F(MapDataNativesTest, MemCacheInitKeepsEachDensity) {
    RecordingCache fake;
    Register(_tamsu_framework::kCommonMemCacheClsid, &fake);
    JniClass cache("com/tamsu/platform/comjni/map/commonmemcache/JNICommonMemCache");
    const int h = cache.Int("Create", "()I");
    ASSERT_NE(0, h);
    jobject info = NewBundle();
    PutInt(info, "dpi_x", 160);
    PutInt(info, "dpi_y", 240);
    PutString(info, "net", "1");
    cache.Void("Init", "(ILandroid/os/Bundle;)V", h, info);
    EXPECT_EQ(160, fake.last.GetInt(CVString("dpi_x")));
    EXPECT_EQ(240, fake.last.GetInt(CVString("dpi_y")));
    EXPECT_EQ("1", Text(fake.last, "net"));
    // Java never set "cpu", yet the native supplies it as an empty string rather than leaving it
    // out.
    EXPECT_EQ("", Text(fake.last, "cpu"));
    // The recording component does not override GetPhoneInfoUrl, so the call fails and the native
    // hands Java a null string.
    EXPECT_EQ("<null>", cache.Text("GetPhoneInfoUrl", "(I)Ljava/lang/String;", h)) << "the operation failed";
    EXPECT_EQ(0, cache.Int("Release", "(I)I", h));
}

// Nothing is registered here, so Create yields the real memory-cache component.
TEST_F(MapDataNativesTest, MemCacheGivesThePhoneInfoSuffix) {
    JniClass cache("com/tamsu/platform/comjni/map/commonmemcache/JNICommonMemCache");
    const int h = cache.Int("Create", "()I");
    ASSERT_NE(0, h);
    jobject info = NewBundle();
    PutString(info, "os", "android");
    PutString(info, "net", "1");
    cache.Void("Init", "(ILandroid/os/Bundle;)V", h, info);
    // A second instance, made directly through the registry, gives the URL the native is expected
    // to return for the same settings.
    void* out = nullptr;
    ASSERT_EQ(_tamsu_framework::V_S_OK,
              _tamsu_framework::CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCommonMemCacheClsid),
                                                               CVString(_tamsu_framework::kCommonMemCacheIid), &out));
    auto* direct = static_cast<_tamsu_framework::IVCommonMemCacheInterface*>(out);
    CVString expected;
    // The arguments 1 and 0 are passed unchanged; the Java native takes only the handle.
    ASSERT_TRUE(direct->GetPhoneInfoUrl(expected, 1, 0));
    direct->Release();
    const std::string got = cache.Text("GetPhoneInfoUrl", "(I)Ljava/lang/String;", h);
    // The clock field moves on between two reads.
    const std::string want = Narrow(expected);
    // Only the part before "&ctm=" is compared, because the clock value after it changes between
    // the two reads.
    EXPECT_EQ(want.substr(0, want.find("&ctm=")), got.substr(0, got.find("&ctm=")));
    EXPECT_NE(std::string::npos, got.find("android")) << got;
    cache.Int("Release", "(I)I", h);
}

class RecordingUpdate final : public Recording<_tamsu_framework::IVVersionUpdateInterface> {
public:
    int SetVerUpdateParam(CVString const& path, CVBundle& params) override {
        calls.push_back("SetVerUpdateParam " + Narrow(path));
        last = params;
        return 1;
    }
    // Hands back whatever the test put in response, so the test controls exactly which keys the
    // native has to copy to Java.
    int GetNetWorkResponse(CVBundle& out) override {
        out = response;
        return 1;
    }
    CVBundle response;
};

TEST_F(MapDataNativesTest, VersionUpdateParamsAndResponse) {
    RecordingUpdate fake;
    Register(VI_VERSIONUPDATE_CLSID, &fake);
    JniClass update("com/tamsu/platform/comjni/base/versionupdate/JNIVersionUpdate");
    const int h = update.Int("Create", "()I");
    ASSERT_NE(0, h);
    // Java gives only three of the keys; the native has to supply the rest.
    jobject params = NewBundle();
    PutString(params, "os", "android");
    PutInt(params, "dpi_y", 240);
    PutInt(params, "netloc", 1);
    EXPECT_EQ(1, update.Int("SetVerUpdateParam", "(ILjava/lang/String;Landroid/os/Bundle;)I", h, J("/pkg"), params));
    EXPECT_EQ((std::vector<std::string>{"SetVerUpdateParam /pkg"}), fake.calls);
    _tamsu_vi::CVArray<CVString> keys;
    fake.last.GetKeys(keys);
    // 15 keys are expected: the nine string keys plus the six int keys listed next. Java supplied
    // only os, dpi_y and netloc, so twelve are filled in by the native.
    EXPECT_EQ(15, keys.GetSize());
    for (const char* s : {"osv", "sv", "channel", "mb", "os", "im", "resid", "ver", "key"}) {
        EXPECT_EQ(_tamsu_vi::CVBundleValue::kString, fake.last.GetType(CVString(s))) << s;
    }
    for (const char* i : {"screen_x", "screen_y", "dpi_x", "dpi_y", "gpsloc", "netloc"}) {
        // Supplied or not, these six are stored as a non-string type and are always present.
        EXPECT_NE(_tamsu_vi::CVBundleValue::kString, fake.last.GetType(CVString(i))) << i;
        EXPECT_TRUE(fake.last.ContainsKey(CVString(i))) << i;
    }
    EXPECT_EQ("android", Text(fake.last, "os"));
    EXPECT_EQ(240, fake.last.GetInt(CVString("dpi_y")));

    fake.response.SetString(CVString("version"), CVString("2.0"));
    fake.response.SetInt(CVString("force"), 1);
    jobject out = NewBundle();
    update.Void("GetNetWorkResponse", "(ILandroid/os/Bundle;)V", h, out);
    EXPECT_EQ("2.0", GetString(out, "version"));
    // oem was not in the component's result, so the native writes no string under it.
    EXPECT_EQ("<none>", ValueClass(out, "oem")) << "a string only when the result holds it";
    EXPECT_EQ(1, GetInt(out, "force"));
    // timestamp was never set in the response, yet it still arrives as an Integer; int keys are
    // always written.
    EXPECT_EQ("java.lang.Integer", ValueClass(out, "timestamp")) << "ints always";
    // Six keys in total: "version" plus five ints, among them force and timestamp.
    EXPECT_EQ(6, KeyCount(out)) << "one string and the five ints";
    EXPECT_EQ(0, update.Int("Release", "(I)I", h));
}

TEST_F(MapDataNativesTest, VersionUpdateInstallsThroughTheDevice) {
    JniClass device("com/tamsu/vi/VDeviceAPI");
    // Draining the device's call log first leaves only this test's calls for the check below.
    device.Text("takeCalls", "()Ljava/lang/String;");
    JniClass update("com/tamsu/platform/comjni/base/versionupdate/JNIVersionUpdate");
    const int h = update.Int("Create", "()I");
    ASSERT_NE(0, h);
    // The installer is asked only for a package that exists.
    const std::string package = vitest::tempDir("jniversionupdate") + "/new.apk";
    // The file only has to exist; its two bytes are arbitrary.
    FILE* f = std::fopen(package.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("pk", f);
    std::fclose(f);
    // The boolean answer is not checked. Only the setupSoftware call recorded on the device
    // matters.
    update.Bool("InstallUpdateFile", "(ILjava/lang/String;)Z", h, J(package.c_str()));
    const std::string calls = device.Text("takeCalls", "()Ljava/lang/String;");
    EXPECT_NE(std::string::npos, calls.find("setupSoftware(" + package + ")")) << calls;
    update.Int("Release", "(I)I", h);
}

class RecordingData final : public Recording<_tamsu_framework::IVMapDataengineInterface> {
public:
    int GetStreetCityInfo(CVBundle& info) override {
        last = info;
        return 1;
    }
    // Records all three coordinates, so the test sees what the native puts in z.
    int QueryThumbImage(_tamsu_vi::_VPoint3 const& p) override {
        calls.push_back(std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
        return 1;
    }
};

TEST_F(MapDataNativesTest, DataEngineStreetQueries) {
    RecordingData fake;
    Register(VI_MAPDATA_CLSID, &fake);
    JniClass data("com/tamsu/platform/comjni/map/dataengine/JNIDataEngine");
    const int h = data.Int("Create", "()I");
    ASSERT_NE(0, h);
    // Java passes the handle plus just x and y; the recorded "3,4,0" shows the native sets z to 0.
    EXPECT_TRUE(data.Bool("QueryThumbImage", "(III)Z", h, 3, 4));
    EXPECT_EQ((std::vector<std::string>{"3,4,0"}), fake.calls);
    jobject city = NewBundle();
    PutInt(city, "code", 131);
    EXPECT_TRUE(data.Bool("GetStreetCityInfo", "(ILandroid/os/Bundle;)Z", h, city));
    EXPECT_EQ(131, fake.last.GetInt(CVString("code")));
    // Java set no "name", and the native adds none.
    EXPECT_FALSE(fake.last.ContainsKey(CVString("name")));
    // The same Java bundle, now with a name, is converted afresh on the next call.
    PutString(city, "name", "x");
    EXPECT_TRUE(data.Bool("GetStreetCityInfo", "(ILandroid/os/Bundle;)Z", h, city));
    EXPECT_EQ("x", Text(fake.last, "name"));
    EXPECT_EQ(0, data.Int("Release", "(I)I", h));
    // Once the handle is released, the native answers false without reaching the component; the
    // call count stays at 1.
    EXPECT_FALSE(data.Bool("QueryThumbImage", "(III)Z", h, 3, 4));
    EXPECT_EQ(1u, fake.calls.size());
}

class RecordingChannel final : public Recording<_tamsu_framework::IVNetWorkChannelInterface> {
public:
    int NWCStartup(int a, int b, int c) override {
        // The three ints are concatenated with no separator, so "111" below means the native
        // passed 1, 1 and 1.
        calls.push_back("NWCStartup " + std::to_string(a) + std::to_string(b) + std::to_string(c));
        return 1;
    }
    // A counted block, as the channel makes its copies.
    int GetReqResult(char*& data, int& len) override {
        // An empty answer stands for no result yet, and Java then gets null.
        if (answer.empty()) return 0;
        data = static_cast<char*>(
            _tamsu_vi::VAllocCountedBlock(answer.size(), static_cast<int32_t>(answer.size()), __FILE__, __LINE__));
        std::memcpy(data, answer.data(), answer.size());
        len = static_cast<int>(answer.size());
        return 1;
    }
    std::string answer;
};

TEST_F(MapDataNativesTest, NetworkChannelBytes) {
    RecordingChannel fake;
    Register(VI_NETWORKCHANNEL_CLSID, &fake);
    JniClass channel("com/tamsu/platform/comjni/base/networkchannel/JNINetWorkChannel");
    const int h = channel.Int("Create", "()I");
    ASSERT_NE(0, h);
    // Java passes only the handle; the three startup values come from the native.
    EXPECT_TRUE(channel.Bool("NWCStartup", "(I)Z", h));
    EXPECT_EQ((std::vector<std::string>{"NWCStartup 111"}), fake.calls);
    jmethodID get = Env()->GetStaticMethodID(channel.get(), "GetReqResult", "(I)[B");
    EXPECT_EQ(nullptr, Env()->CallStaticObjectMethod(channel.get(), get, h)) << "before any result";
    // Four bytes with an embedded NUL and a 0xff check that the copy uses the length and keeps
    // high bytes. Copying up to a terminator would stop after "a".
    fake.answer = std::string("a\0b\xff", 4);
    auto bytes = static_cast<jbyteArray>(Env()->CallStaticObjectMethod(channel.get(), get, h));
    ASSERT_NE(nullptr, bytes);
    ASSERT_EQ(4, Env()->GetArrayLength(bytes));
    jbyte got[4];
    Env()->GetByteArrayRegion(bytes, 0, 4, got);
    EXPECT_EQ(0, std::memcmp(got, fake.answer.data(), 4));
    EXPECT_EQ(0, channel.Int("Release", "(I)I", h));
    // After release the handle gives null rather than calling the component.
    EXPECT_EQ(nullptr, Env()->CallStaticObjectMethod(channel.get(), get, h));
}

TEST_F(MapDataNativesTest, NetworkChannelFetchesThroughTheRealComponent) {
    vitest::LoopbackHttpServer server;
    // Relayed requests are answered for their relayed target, other requests for their own target.
    // The reply echoes the target from its last '/': for "/tile?x=1" rfind gives 0, so the reply
    // is "served /tile?x=1".
    ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord& r) {
        std::string target = vitest::RelayedUrl(r);
        if (target.empty()) target = r.target;
        return vitest::HttpReply::Text(200, "served " + target.substr(target.rfind('/')));
    }));
    // Range-mode requests go through the relay of the server table.
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    // Points every server-table address at the loopback server, so relayed requests reach it.
    ASSERT_TRUE(_tamsu_vi::CVServerAddress::SetAll(CVString(base.c_str())));
    // Created before Req, so it catches the message the channel posts when the fetch completes.
    vitest::DespatchedMessages despatched;
    JniClass channel("com/tamsu/platform/comjni/base/networkchannel/JNINetWorkChannel");
    const int h = channel.Int("Create", "()I");
    ASSERT_NE(0, h);
    EXPECT_TRUE(channel.Bool("NWCStartup", "(I)Z", h));
    jmethodID get = Env()->GetStaticMethodID(channel.get(), "GetReqResult", "(I)[B");
    EXPECT_EQ(nullptr, Env()->CallStaticObjectMethod(channel.get(), get, h)) << "before any result";
    // The final 7 comes back as the third field of the posted message.
    ASSERT_TRUE(channel.Bool("Req", "(ILjava/lang/String;I)Z", h, J(server.Url("/tile?x=1").c_str()), 7));
    vitest::PostedMessage m{};
    // The request count in the failure message shows whether the server was reached at all.
    ASSERT_TRUE(despatched.Next(m, 10000)) << server.Requests().size();
    EXPECT_EQ((vitest::PostedMessage{540, 0, 7}), m);
    auto bytes = static_cast<jbyteArray>(Env()->CallStaticObjectMethod(channel.get(), get, h));
    ASSERT_NE(nullptr, bytes);
    const jsize n = Env()->GetArrayLength(bytes);
    std::string got(static_cast<size_t>(n), '\0');
    Env()->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(&got[0]));
    EXPECT_EQ("served /tile?x=1", got);
    EXPECT_EQ(0, channel.Int("Release", "(I)I", h));
    server.Stop();
    // Puts the server table back, so later tests do not send requests to this stopped server's
    // port.
    _tamsu_vi::CVServerAddress::ResetAll();
}

}  // namespace
