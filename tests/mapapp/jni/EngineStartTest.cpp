// Engine start-up and shut-down through the JNIEngine natives, the message
// road from the engine to AppEngine.despatchMessage, and the HTTP settings,
// in mapapp_testlib loaded by the VM.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "AllocFaultSweep.h"
#include "BridgeTestSupport.h"
#include "BundleConvert.h"
#include "DespatchedMessages.h"
#include "JNIEngine.h"
#include "JvmEnvironment.h"
#include "LongLinkServer.h"
#include "LoopbackServer.h"
#include "MapAppTestEntry.h"
#include "PostedMessages.h"
#include "com/http/VHttpClient.h"
#include "com/http/VServerAddress.h"
#include "com/util/VBundle.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "view/VMapbaseInterface.h"
#include "vos/VMsg.h"

using namespace bridgetest;
using _tamsu_framework::CVComServer;
using _tamsu_framework::IVCommonMemCacheInterface;
using _tamsu_framework::V_E_UNEXPECTED;
using _tamsu_framework::V_S_OK;
using _tamsu_vi::CVHttpClient;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVString;
using vitest::DespatchedMessages;
using vitest::PostedMessage;

namespace {

// A factory that never makes an object. Only its registration matters: the tests use it to probe
// whether a class id is already taken in the registry.
_tamsu_framework::VHRESULT DummyFactory(CVString const&, void**) { return _tamsu_framework::V_E_NOTIMPL; }

// Registers clsid with a factory that makes nothing; V_E_UNEXPECTED tells
// that the id is registered already.
_tamsu_framework::VHRESULT Register(const char* clsid) { return CVComServer::ComRegist(CVString(clsid), DummyFactory); }

// The memory cache's full raw suffix, as the search URLs carry it.
std::string PhoneInfoSuffix() {
    // Asks the registry for the memory cache. If creation fails the answer is "<no cache>", so
    // every later find on the suffix fails and the failure message shows why.
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCommonMemCacheClsid),
                                       CVString(_tamsu_framework::kCommonMemCacheIid), &out) != V_S_OK) {
        return "<no cache>";
    }
    auto* cache = static_cast<IVCommonMemCacheInterface*>(out);
    CVString suffix;
    cache->GetPhoneInfoUrl(suffix, 0, 0);
    // The suffix is read into a local string first, so the instance can be released before the
    // narrowed text is returned.
    cache->Release();
    return Narrow(suffix);
}

// Posts one message natively and answers what reached AppEngine for it.
std::vector<PostedMessage> PostAndDrain(unsigned id, unsigned wParam, int lParam) {
    // The recorder exists before the native post. Drain then collects whatever reached AppEngine
    // within the 300 wait, so an empty answer means nothing was forwarded in that time.
    DespatchedMessages despatched;
    EXPECT_EQ(1, CVMsg::PostMessage(id, wParam, lParam));
    return despatched.Drain(300);
}

class EngineStartTest : public ::testing::Test {
protected:
    // Each test starts from a loaded bridge whose method cache is filled from a plain Bundle
    // template, and with no recorded messages left from earlier tests.
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
        DespatchedMessages::Clear();
    }
    void TearDown() override {
        // Stops the engine after every test, so each test makes its own start. A later start in
        // the same process still finds the registry and the long link left by earlier ones.
        UnInitEngine();
        DespatchedMessages::Clear();
    }
};

TEST_F(EngineStartTest, TheLibraryLoadHandsTheTestsVmToTheBaseLayer) {
    EXPECT_EQ(nullptr, VmBeforeLoad()) << "nothing but the load may store the VM";
    EXPECT_EQ(vitest::vm(), VmAfterLoad());
    // 0x10006 is JNI_VERSION_1_6. Calling JNI_OnLoad again must hand the same VM to the base
    // layer's container.
    EXPECT_EQ(0x10006, JNI_OnLoad(vitest::vm(), nullptr));
    EXPECT_EQ(vitest::vm(), _tamsu_vi::JVMContainer::GetJVM());
    int object = 0;
    // The library's handle table: a handle is never 0, it resolves to the attached object until it
    // is detached, and after that it resolves to null.
    int32_t handle = vitest_MapAppAttachHandle(&object);
    ASSERT_NE(0, handle);
    EXPECT_EQ(&object, vitest_MapAppResolveHandle(handle));
    EXPECT_EQ(&object, vitest_MapAppDetachHandle(handle));
    EXPECT_EQ(nullptr, vitest_MapAppResolveHandle(handle)) << "the library's own handle table";
}

TEST_F(EngineStartTest, AStartTakesThePhoneInformationAndRegistersTheCoreFactories) {
    jobject info = NewBundle();
    PutInt(info, "dpi_x", 160);
    PutInt(info, "dpi_y", 240);
    PutString(info, "net", "1");
    // The suffix later shows dpi_x and dpi_y together as "&dpi=(160,240)", next to net and
    // deviceid.
    PutString(info, "deviceid", "D");
    // The long link is the process's first start's: a later start (after an
    // earlier test's start and stop) keeps that client and registers no
    // long-link factory again.
    auto* const linkBefore = m_pLongLinkClient;
    ASSERT_EQ(1, InitEngine(info));
    EXPECT_EQ(1, g_gpsrun.load());
    // The bridge keeps its reference to the cache: the phone information
    // must outlive the start.
    ASSERT_NE(nullptr, m_pCommonMemCache);
    const std::string suffix = PhoneInfoSuffix();
    EXPECT_NE(std::string::npos, suffix.find("&net=1")) << suffix;
    EXPECT_NE(std::string::npos, suffix.find("&deviceid=D")) << suffix;
    EXPECT_NE(std::string::npos, suffix.find("&dpi=(160,240)")) << suffix;
    for (const char* clsid : {VI_MAPBASE_CLSID, VI_DATASTORAGE_SQLITE_CLSID, VI_DATASTORAGE_FILE_CLSID,
                              _tamsu_framework::kCommonMemCacheClsid, VI_HTTPCLIENTPOOL_CLSID}) {
        // V_E_UNEXPECTED from the dummy registration shows that the start already put a factory
        // under each of these ids.
        EXPECT_EQ(V_E_UNEXPECTED, Register(clsid)) << clsid << " is registered";
    }
    EXPECT_NE(nullptr, m_pLongLinkClient) << "start-up opens the long link";
    // Only the process's first start registers the long-link factory. A later start must keep the
    // same client pointer.
    if (linkBefore == nullptr) {
        EXPECT_EQ(V_E_UNEXPECTED, Register(_tamsu_framework::kLongLinkClsid)) << "the first start registers it";
    } else {
        EXPECT_EQ(linkBefore, m_pLongLinkClient) << "a later start makes no second long link";
    }
}

TEST_F(EngineStartTest, AStartLogsInToTheLongLinkWithTheDeviceId) {
    // The long link belongs to the process's first start: CTest runs this
    // test in a process of its own as well.
    if (m_pLongLinkClient != nullptr) GTEST_SKIP() << "an earlier start made the long link";
    vitest::LongLinkServer server;
    ASSERT_TRUE(server.Start());
    std::string endpoint = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(1, _tamsu_vi::CVServerAddress::Set(CVString("longlink"), CVString(endpoint.c_str())));
    jobject info = NewBundle();
    PutString(info, "deviceid", "D");
    ASSERT_EQ(1, InitEngine(info));
    ASSERT_TRUE(server.WaitFrames([](const std::vector<vitest::longlink::Frame>& f) { return !f.empty(); }, 10000));
    // The first frame is the login: type 1, and a payload that parses as a bundle string whose
    // "cuid" is the device id and whose "app" is 1.
    vitest::longlink::Frame login = server.Frames().front();
    EXPECT_EQ(1, login.type);
    _tamsu_vi::CVBundle fields;
    ASSERT_EQ(1, fields.InitWithString(CVString(login.payload.c_str())));
    const CVString* cuid = fields.GetString(CVString("cuid"));
    ASSERT_NE(nullptr, cuid);
    EXPECT_EQ("D", Narrow(*cuid));
    EXPECT_EQ(1, fields.GetInt(CVString("app")));
    UnInitEngine();
    server.Stop();
    // Points the long link back at port 1 on the loopback, so later starts in this process do not
    // reach the stopped test server.
    EXPECT_EQ(1, _tamsu_vi::CVServerAddress::Set(CVString("longlink"), CVString("127.0.0.1:1")));
}

TEST_F(EngineStartTest, AnEmptyJavaBundleGivesEmptyTextsAndZeroDensities) {
    ASSERT_EQ(1, InitEngine(NewBundle()));
    const std::string suffix = PhoneInfoSuffix();
    // With no keys in the Java bundle every text field is empty. The suffix begins with "&mb=&os="
    // (find answers 0), and "ver" still carries 1.
    EXPECT_EQ(0u, suffix.find("&mb=&os=")) << suffix;
    EXPECT_NE(std::string::npos, suffix.find("&imrand=&net=&cpu=&glr=&glv=&resid=&deviceid=&channel=&ver=1")) << suffix;
}

TEST_F(EngineStartTest, ASecondStartWhileRunningChangesNothing) {
    ASSERT_EQ(1, InitEngine(NewBundle()));
    _tamsu_vi::CVMsgObserver* observer = g_pJniMsgObserver;
    ASSERT_NE(nullptr, observer);
    // This id is registered between the two starts. It is still taken afterwards, so the second
    // start did not empty the registry.
    ASSERT_EQ(V_S_OK, Register("vitest_between_starts_0"));
    ASSERT_EQ(1, InitEngine(NewBundle()));
    EXPECT_EQ(V_E_UNEXPECTED, Register("vitest_between_starts_0")) << "the registry was not emptied";
    EXPECT_EQ(observer, g_pJniMsgObserver);
    // The same observer delivers the message exactly once: a second observer would show up as a
    // second copy.
    EXPECT_EQ((std::vector<PostedMessage>{{5001, 1, 2}}), PostAndDrain(5001, 1, 2));
}

TEST_F(EngineStartTest, AStartAfterTheMapControllersStopOnlyRenewsThePhoneInformation) {
    jobject info = NewBundle();
    PutString(info, "net", "1");
    ASSERT_EQ(1, InitEngine(info));
    ASSERT_EQ(V_S_OK, Register("vitest_before_flag_0"));
    // The flag is cleared here as the map controller's message 6 leaves it. While it is 0 nothing
    // is forwarded to Java.
    g_gpsrun = 0;  // as the map controller's message 6 leaves it
    EXPECT_TRUE(PostAndDrain(5002, 0, 0).empty()) << "nothing is forwarded while the flag is clear";
    PutString(info, "net", "2");
    // The restart sets the flag back to 1 and renews the phone information ("net" goes from 1 to
    // 2). It keeps the factories and adds no second observer.
    ASSERT_EQ(1, InitEngine(info));
    EXPECT_EQ(1, g_gpsrun.load());
    EXPECT_EQ(V_E_UNEXPECTED, Register("vitest_before_flag_0")) << "the registry keeps its factories";
    EXPECT_EQ((std::vector<PostedMessage>{{5003, 4, -5}}), PostAndDrain(5003, 4, -5)) << "one observer, not two";
    EXPECT_NE(std::string::npos, PhoneInfoSuffix().find("&net=2"));
}

TEST_F(EngineStartTest, AStopEndsTheMessageRoadAndAStopWithoutAStartTouchesNothing) {
    // Keeps the base layer's message loop running after the bridge's stop. The empty drain below
    // then shows that the bridge's observer is gone, not that posting has stopped.
    vitest::PostedMessages baseLayer;  // keeps messages flowing after the bridge's stop
    ASSERT_TRUE(baseLayer.Started());
    ASSERT_EQ(1, InitEngine(NewBundle()));
    EXPECT_EQ(1, UnInitEngine());
    EXPECT_EQ(0, g_gpsrun.load());
    EXPECT_EQ(nullptr, g_pJniMsgObserver);
    EXPECT_EQ(nullptr, m_pCommonMemCache);
    EXPECT_TRUE(PostAndDrain(5004, 1, 1).empty());

    ASSERT_EQ(V_S_OK, Register("vitest_after_stop_0"));
    // A stop without a running start still answers 1. It leaves the registry alone and does not
    // stop the base layer: the 5005 post still succeeds.
    EXPECT_EQ(1, UnInitEngine()) << "a second stop";
    EXPECT_EQ(V_E_UNEXPECTED, Register("vitest_after_stop_0")) << "a second stop leaves the registry alone";
    EXPECT_EQ(1, CVMsg::PostMessage(5005, 0, 0)) << "and does not stop the base layer once more";
    // Drops the 5005 message that the base layer took, so it does not mix into the restart's
    // check.
    vitest::PostedMessages::Clear();

    ASSERT_EQ(1, InitEngine(NewBundle()));
    EXPECT_EQ((std::vector<PostedMessage>{{5006, 7, -3}}), PostAndDrain(5006, 7, -3)) << "one new observer";
}

TEST_F(EngineStartTest, EveryMessageReachesJavaOnceAndLaterObserversStillGetIt) {
    ASSERT_EQ(1, InitEngine(NewBundle()));
    // An extra all-message observer attached after the bridge's. It must still see the message
    // after the bridge forwarded it to Java.
    struct Recorder : _tamsu_vi::CVMsgObserver {
        int Update(unsigned int id, unsigned int wParam, int lParam) override {
            seen.push_back({static_cast<int>(id), static_cast<int>(wParam), lParam});
            return 0;
        }
        std::vector<PostedMessage> seen;
    } later;
    ASSERT_EQ(1, CVMsg::AttachAllMsgsObserver(&later));
    // 0xFFFFFFFF as wParam arrives on the Java side as -1. lParam is INT_MIN, spelt -2147483647 -
    // 1 because the literal 2147483648 does not fit in an int.
    EXPECT_EQ((std::vector<PostedMessage>{{5007, -1, -2147483647 - 1}}),
              PostAndDrain(5007, 0xFFFFFFFFu, -2147483647 - 1));
    CVMsg::DetachAllMsgsObserver(&later);
    EXPECT_EQ((std::vector<PostedMessage>{{5007, -1, -2147483647 - 1}}), later.seen);
}

TEST_F(EngineStartTest, AnUnattachedThreadGetsNothingAndStaysUnattached) {
    ASSERT_EQ(1, InitEngine(NewBundle()));
    ASSERT_NE(nullptr, g_pJniMsgObserver);
    int answer = -1;
    jint envState = JNI_OK;
    // Calls the bridge's observer from a new native thread that was never attached to the VM.
    std::thread native([&] {
        answer = g_pJniMsgObserver->Update(5008, 1, 2);
        JNIEnv* env = nullptr;
        envState = vitest::vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    });
    native.join();
    EXPECT_EQ(0, answer);
    // JNI_EDETACHED after the call shows that Update did not attach the thread. It answered 0 and
    // despatched nothing.
    EXPECT_EQ(JNI_EDETACHED, envState);
    EXPECT_EQ(0, DespatchedMessages::Size());
}

// initClass over a table of templates. The cache is emptied before each
// case, so each shows what that call alone leaves behind.
TEST_F(EngineStartTest, InitClassCachesTheBundleMethodsItFinds) {
    // The cache slots in the order initClass fills them. The assertion below keeps the table at
    // exactly 25 entries, because the checks index it by that count.
    jmethodID* const ids[] = {
        &Bundle_BundleFunc,
        &Bundle_getIntFunc,
        &Bundle_putIntFunc,
        &Bundle_getDoubleFunc,
        &Bundle_putDoubleFunc,
        &Bundle_getFloatFunc,
        &Bundle_putFloatFunc,
        &Bundle_getStringFunc,
        &Bundle_putStringFunc,
        &Bundle_getStringArrayFunc,
        &Bundle_putStringArrayFunc,
        &Bundle_putByteArrayFunc,
        &Bundle_getByteArrayFunc,
        &Bundle_getIntArrayFunc,
        &Bundle_putIntArrayFunc,
        &Bundle_putFloatArrayFunc,
        &Bundle_putDoubleArrayFunc,
        &Bundle_clearFunc,
        &Bundle_putLongFunc,
        &Bundle_getLongFunc,
        &Bundle_putBundleFunc,
        &Bundle_getBundleFunc,
        &Bundle_getParcelableArrayFunc,
        &Bundle_putParcelableArrayFunc,
        &Bundle_containsKeyFunc,
    };
    ASSERT_EQ(25u, sizeof ids / sizeof ids[0]);
    struct Case {
        const char* templateClass;
        int skip;
        int answer;
        size_t idsSet;  // the first idsSet ids are set, the rest 0
    };
    // A plain Bundle fills all 25 ids. A skip of 1 fills none and answers 0. A template lacking
    // getFloat stops after the first 5 ids (up to putDouble) and answers 0.
    const Case cases[] = {
        {"android/os/Bundle", 0, 1, 25},
        {"android/os/Bundle", 1, 0, 0},
        {"vitest/BundleWithoutGetFloat", 0, 0, 5},  // up to "putDouble"
    };
    JNIEnv* env = vitest::env();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.templateClass) + " skip " + std::to_string(c.skip));
        // Empties every slot, the template's global reference and the AppEngine method before each
        // case, so what is set afterwards was set by that call alone.
        for (jmethodID* id : ids) *id = nullptr;
        // The global reference is deleted before its pointer is cleared; clearing it alone would
        // leave the reference alive in the VM.
        if (g_BundleObject != nullptr) env->DeleteGlobalRef(g_BundleObject);
        g_BundleObject = nullptr;
        AppEngine_dispachMsgFunc = nullptr;
        EXPECT_EQ(c.answer, InitClass(NewObject(c.templateClass), c.skip));
        EXPECT_NE(nullptr, AppEngine_dispachMsgFunc) << "AppEngine is looked up in every case";
        for (size_t i = 0; i < 25; ++i) EXPECT_EQ(i < c.idsSet, *ids[i] != nullptr) << "id " << i;
        // Only a call with skip 0 keeps a template object.
        EXPECT_EQ(c.skip == 0, g_BundleObject != nullptr);
        // With an empty cache GetBundleInt answers 0 although "n" holds 3. The conversion answers
        // 0 and the Java value stays 3, so no Java method was called.
        if (c.idsSet == 0) {
            // No cache at all: nothing reads or writes Java bundles.
            jobject bundle = NewBundle();
            PutInt(bundle, "n", 3);
            EXPECT_EQ(0, GetBundleInt(env, bundle, "n"));
            _tamsu_vi::CVBundle source;
            source.SetInt(CVString("n"), 4);
            EXPECT_EQ(0, convertCVBundle2Object(env, &source, &bundle));
            EXPECT_EQ(3, GetInt(bundle, "n"));
        }
    }
    // A cache that stopped early leaves the readers of the missing ids
    // answering as for a missing key, without calling Java through them.
    jobject bundle = NewBundle();
    // The cache left by the last case stops before the string and float getters. GetBundleString
    // empties the old text and GetBundleFloat answers 0, even though "k" is present.
    PutString(bundle, "k", "v");
    CVString text(VTEXT("old"));
    GetBundleString(env, bundle, "k", text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(0.0f, GetBundleFloat(env, bundle, "k"));
    // Puts the full cache back for the tests that follow.
    ASSERT_EQ(1, InitClass(NewBundle(), 0));
}

// The HTTP settings Java hands down, and the traffic counters it reads.
class HttpObserver : public _tamsu_vi::CVHttpEventObserver {
public:
    // Stores the event number when the request completes or when any event from 1004 to 1011
    // arrives, and wakes the waiter. Other events are ignored.
    int Update(void*, unsigned int event, unsigned long, unsigned long,
               _tamsu_vi::tag_MessageExtParam const&) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (event == _tamsu_vi::HTTP_EVENT_COMPLETE || (event >= 1004 && event <= 1011)) {
            m_end = static_cast<int>(event);
            m_changed.notify_all();
        }
        return 0;
    }
    int WaitForEnd() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits at most 20 seconds. It answers 0 if no ending event came in that time.
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_end != 0; });
        return m_end;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_end = 0;
};

TEST_F(EngineStartTest, ProxySocketThreadAndTrafficCounters) {
    SetProxyInfo(nullptr, 8080);
    EXPECT_EQ("", Narrow(CVHttpClient::GetProxyName()));
    SetProxyInfo("127.0.0.1", 80);
    EXPECT_EQ("127.0.0.1:80", Narrow(CVHttpClient::GetProxyName()));
    SetProxyInfo(nullptr, 80);
    EXPECT_EQ("", Narrow(CVHttpClient::GetProxyName()));

    EXPECT_EQ(1, StartSocketProc());
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start(
        [](const vitest::HttpRequestRecord&) { return vitest::HttpReply::Text(200, std::string(5000, 'x')); }));
    jobject counters = NewBundle();
    // The first read restarts the counts, so only the request below is measured.
    GetFlaxLength(counters);  // starts the counts afresh
    {
        // The observer is declared before the client, so the client is destroyed first and never
        // calls an observer that is already gone. The inner block ends both before the counters
        // are read.
        HttpObserver observer;
        CVHttpClient client;
        ASSERT_EQ(1, client.Init(1, 20480));
        client.AttachHttpEventObserver(&observer);
        CVString url = Str("http://127.0.0.1:" + std::to_string(server.port()) + "/flax");
        ASSERT_EQ(1, client.RequestGet(url, 1));
        ASSERT_EQ(static_cast<int>(_tamsu_vi::HTTP_EVENT_COMPLETE), observer.WaitForEnd());
        client.DetachHttpEventObserver(&observer);
    }
    // A read answers true and fills "recvlen" and "sendlen". recvlen covers the 5000-byte body,
    // sendlen the request.
    EXPECT_TRUE(GetFlaxLength(counters));
    EXPECT_GE(GetInt(counters, "recvlen"), 5000);
    EXPECT_GT(GetInt(counters, "sendlen"), 0);
    EXPECT_TRUE(GetFlaxLength(counters));
    // The read just before restarted the counts, so with no traffic since then both are 0.
    EXPECT_EQ(0, GetInt(counters, "recvlen"));
    EXPECT_EQ(0, GetInt(counters, "sendlen"));
}

// The start and the stop with each of their allocations failing in turn:
// the start still answers 1 and runs with whatever it could make (no cache,
// no observer), and the stop then takes down exactly what the start made.
TEST_F(EngineStartTest, StartAndStopSurviveEveryFailedAllocation) {
    // Keeps the base layer running throughout, so the sweep fails only the engine's own
    // allocations.
    vitest::PostedMessages baseLayer;  // the base layer's own start is swept elsewhere
    ASSERT_TRUE(baseLayer.Started());
    jobject info = NewBundle();
    PutString(info, "net", "1");
    PutInt(info, "dpi_x", 160);
    vitest::AllocFaultSweep sweep;
    sweep.name = "engine start and stop";
    sweep.mayRecover = true;
    bool started = false;
    // Each run starts and stops once. It succeeds only if both answer 1; mayRecover lets a run
    // with a failed allocation still succeed.
    sweep.run = [&] {
        started = InitEngine(info) == 1;
        return UnInitEngine() == 1 && started;
    };
    // Whatever allocation failed, the start answered 1, and the stop cleared the flag, the
    // observer and the cache reference.
    sweep.verify = [&](bool) {
        EXPECT_TRUE(started);
        EXPECT_EQ(0, g_gpsrun.load());
        EXPECT_EQ(nullptr, g_pJniMsgObserver);
        EXPECT_EQ(nullptr, m_pCommonMemCache);
    };
    // The sweep must have injected at least one failure, or the test proves nothing.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
    // A start after the sweep must work fully again, with the phone information in place.
    ASSERT_EQ(1, InitEngine(info));
    EXPECT_NE(std::string::npos, PhoneInfoSuffix().find("&net=1")) << "a clean start after the sweep";
}

}  // namespace
