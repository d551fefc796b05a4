// The cloud-control natives called through the VM: the observer handle
// answered also when the component cannot be made, what it asks of a
// recording component, and the real component fetching from a loopback
// server, each configuration announced to Java as message 522 with the
// observer's handle and read back as JSON.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeTestSupport.h"
#include "DespatchedMessages.h"
#include "JniClassCalls.h"
#include "LoopbackServer.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "services/cloudcontrol/VCloudControlInterface.h"

using namespace bridgetest;
using _tamsu_framework::CCloudEventObserver;
using _tamsu_framework::IVCloudControlInterface;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::DespatchedMessages;
using vitest::PostedMessage;

namespace {

// Looks the Java class up once per process through a function-local static, so every test here
// shares one JniClass.
const JniClass& Cloud() {
    static JniClass cls("com/tamsu/platform/comjni/map/cloudcontrol/JNICloudControl");
    return cls;
}

// Calls the static getCloudControlData(int) native for the handle and passes its string through
// Compact, so the JSON can be searched with find; the tests compare the result with "<null>"
// whenever no configuration is held.
std::string Data(int handle) { return Compact(Cloud().Text("getCloudControlData", "(I)Ljava/lang/String;", handle)); }

// Stands in for the cloud-control component. Each call is appended to calls as text, the attached
// observer is kept so a test can call CloudUpdate on it, and refs counts AddRef and Release so a
// test can check that the bridge balanced them.
class RecordingCloud final : public IVCloudControlInterface {
public:
    int AddRef() override { return ++refs; }
    int Release() override { return --refs; }
    int CCStartup() override {
        calls.push_back("CCStartup");
        return 1;
    }
    // Keeps the observer the bridge passes and records the type, so "Attach all" shows the bridge
    // asked for every type.
    int AttachCloudEventObserver(CCloudEventObserver* o, CVString type) override {
        calls.push_back("Attach " + Narrow(type));
        observer = o;
        return 1;
    }
    int DetachCloudEventObserver(CCloudEventObserver* o, CVString type) override {
        calls.push_back("Detach " + Narrow(type));
        // Only the observer that was attached is forgotten; detaching any other pointer leaves it
        // in place.
        if (o == observer) observer = nullptr;
        return 1;
    }

    int refs = 0;
    std::vector<std::string> calls;
    CCloudEventObserver* observer = nullptr;
};

// The component the factory hands out; while it is null the factory fails, which the first test
// relies on.
RecordingCloud* g_cloud = nullptr;

// Registered under the cloud-control class id. It answers V_E_NOTIMPL while g_cloud is null.
// Otherwise it takes one reference for the caller and writes the interface pointer to out,
// whatever interface id was asked for.
_tamsu_framework::VHRESULT RecordingFactory(CVString const&, void** out) {
    if (g_cloud == nullptr) return _tamsu_framework::V_E_NOTIMPL;
    ++g_cloud->refs;
    *out = static_cast<IVCloudControlInterface*>(g_cloud);
    return _tamsu_framework::V_S_OK;
}

class JNICloudControlTest : public ::testing::Test {
protected:
    // Each test starts with the bridge loaded, the class initialised and the engine running; any
    // failing ASSERT stops the test before its body runs.
    void SetUp() override {
        ASSERT_TRUE(LoadBridge());
        ASSERT_EQ(1, InitClass(NewBundle(), 0));
        ASSERT_EQ(1, InitEngine(NewBundle()));
    }
    // Stops the engine and drops the recording component, so no later factory call reaches a stack
    // object that has gone, then clears the messages despatched so far.
    void TearDown() override {
        UnInitEngine();
        g_cloud = nullptr;
        DespatchedMessages::Clear();
    }
    // Engine start-up registers the real component: the registry is emptied
    // first so that the recording factory is the one kept.
    void Register() {
        _tamsu_framework::CVComServer::UnitComServer();
        ASSERT_EQ(_tamsu_framework::V_S_OK, _tamsu_framework::CVComServer::ComRegist(
                                                CVString(_tamsu_framework::kCloudControlClsid), RecordingFactory));
    }
};

TEST_F(JNICloudControlTest, AHandleAlsoWithoutTheComponent) {
    Register();  // g_cloud null: the factory fails
    // init answers a non-zero handle even though the factory fails, so Java still holds a handle
    // to pass back.
    const int handle = Cloud().Int("init", "()I");
    EXPECT_NE(0, handle);
    // With no component, startup answers false and no configuration is held.
    EXPECT_FALSE(Cloud().Bool("startup", "(I)Z", handle));
    EXPECT_EQ("<null>", Data(handle));
    // unInit on the handle leaves Data answering "<null>"; afterwards both the stale handle and 0
    // are refused by startup, and unInit(0) simply returns.
    Cloud().Void("unInit", "(I)V", handle);
    EXPECT_EQ("<null>", Data(handle));
    for (int h : {handle, 0}) EXPECT_FALSE(Cloud().Bool("startup", "(I)Z", h));
    Cloud().Void("unInit", "(I)V", 0);
}

TEST_F(JNICloudControlTest, TheObserverKeepsTheLastUpdate) {
    RecordingCloud fake;
    g_cloud = &fake;
    Register();
    DespatchedMessages despatched;
    // init creates the component through the factory and attaches an observer for type "all"
    // before it returns.
    const int handle = Cloud().Int("init", "()I");
    ASSERT_NE(0, handle);
    EXPECT_EQ((std::vector<std::string>{"Attach all"}), fake.calls);
    ASSERT_NE(nullptr, fake.observer);
    EXPECT_TRUE(Cloud().Bool("startup", "(I)Z", handle));
    EXPECT_EQ("<null>", Data(handle)) << "before the first update";

    // Updates come on the component's thread.
    for (int i = 1; i <= 2; ++i) {
        // Each update runs on its own thread and is joined before the wait, so the message checked
        // belongs to update i; the lambda reads i by reference, and join comes before i changes.
        std::thread t([&] {
            CVBundle config;
            config.SetInt(CVString("n"), i);
            fake.observer->CloudUpdate(config);
        });
        t.join();
        PostedMessage m{};
        // Waits up to 5000 ms for the message the observer posts; a timeout fails the test.
        ASSERT_TRUE(despatched.Next(m, 5000));
        EXPECT_EQ((PostedMessage{522, 0, handle}), m) << "lParam: the observer's handle";
    }
    // After two updates only the last is kept: the JSON holds "n":2.
    EXPECT_NE(std::string::npos, Data(handle).find("\"n\":2")) << Data(handle);

    fake.calls.clear();
    // unInit detaches the observer for type "all" and gives back every reference taken, so refs is
    // back to 0.
    Cloud().Void("unInit", "(I)V", handle);
    EXPECT_EQ((std::vector<std::string>{"Detach all"}), fake.calls);
    EXPECT_EQ(0, fake.refs);
    EXPECT_EQ("<null>", Data(handle));
    // startup on the released handle answers false, and calls still holds only the Detach entry.
    EXPECT_FALSE(Cloud().Bool("startup", "(I)Z", handle));
    EXPECT_EQ(1u, fake.calls.size()) << "nothing called after unInit";
}

TEST_F(JNICloudControlTest, TheRealComponentAnnouncesEachFetch) {
    // The mutex guards answer, which the server thread reads on each request while the test
    // rewrites it between fetches.
    std::mutex mutex;
    std::string answer = R"({"result":{"err_no":0},"content":[{"type":"a","content":{"v":1}}]})";
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([&](const vitest::HttpRequestRecord&) {
        std::lock_guard<std::mutex> lock(mutex);
        return vitest::HttpReply::Text(200, answer);
    }));
    // SetAll points the server addresses at the loopback server, so the real component fetches
    // from it; ResetAll at the end undoes this.
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(_tamsu_vi::CVServerAddress::SetAll(CVString(base.c_str())));
    DespatchedMessages despatched;
    // No Register here: the real component registered by engine start-up is the one created.
    const int handle = Cloud().Int("init", "()I");
    ASSERT_NE(0, handle);
    EXPECT_EQ("<null>", Data(handle));
    for (int v = 1; v <= 2; ++v) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Each round serves content whose v is the round number before startup fetches it, so
            // round 1 serves v 1 and round 2 serves v 2.
            answer = R"({"result":{"err_no":0},"content":[{"type":"a","content":{"v":)" + std::to_string(v) + "}}]}";
        }
        // startup triggers a fetch, and its configuration is announced as message 522 with wParam
        // 0 and lParam the handle, waited on for up to 10000 ms.
        ASSERT_TRUE(Cloud().Bool("startup", "(I)Z", handle));
        PostedMessage m{};
        ASSERT_TRUE(despatched.Next(m, 10000));
        EXPECT_EQ((PostedMessage{522, 0, handle}), m);
    }
    // The round 2 configuration replaces that of round 1: "v":2 is present and "v":1 is gone.
    const std::string json = Data(handle);
    EXPECT_NE(std::string::npos, json.find("\"v\":2")) << json;
    EXPECT_EQ(std::string::npos, json.find("\"v\":1")) << json;

    // Held here past unInit: a fetch then reaches no observer of the bridge.
    void* out = nullptr;
    // Takes the test's own instance under the class and interface ids; this reference outlives
    // unInit.
    ASSERT_EQ(_tamsu_framework::V_S_OK,
              _tamsu_framework::CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCloudControlClsid),
                                                               CVString(_tamsu_framework::kCloudControlIid), &out));
    auto* held = static_cast<IVCloudControlInterface*>(out);
    Cloud().Void("unInit", "(I)V", handle);
    // The two startups plus this call make three requests to the server, but Drain over 300 ms
    // finds no message because the bridge's observer was detached at unInit.
    ASSERT_EQ(1, held->CCStartup());
    ASSERT_TRUE(server.WaitForRequests(3, 10000));
    EXPECT_TRUE(despatched.Drain(300).empty());
    // Drops the test's reference before the server stops.
    held->Release();
    server.Stop();
    _tamsu_vi::CVServerAddress::ResetAll();
}

}  // namespace
