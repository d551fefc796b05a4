// The long-link engine against the scripted long-link server on 127.0.0.1,
// with the socket's intervals shortened.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AllocFaultSweep.h"
#include "LongLinkServer.h"
#include "LongLinkTestSupport.h"
#include "com/util/spatial/SpatialUtil.h"
#include "com/http/VHttpClient.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "services/cloudcontrol/VCloudControlInterface.h"
#include "longlink/LongLinkEngine.h"

namespace {

using namespace _tamsu_app;
using namespace linktest;
using vitest::LongLinkServer;
using vitest::longlink::Frame;
using Frames = std::vector<Frame>;

// Upper bound for each wait; the waits return as soon as their condition holds, so only a hang
// costs the full 10 s.
constexpr int kWaitMs = 10000;

// The zeroed buffer of 2n+8 bytes has room for base64's 4/3 growth, so the result ends where the
// encoded text ends; the input is read up to its first NUL.
std::string B64(const std::string& in) {
    std::vector<char> out(in.size() * 2 + 8);
    _tamsu_vi::encode(out.data(), in.c_str());
    return out.data();
}

// Keeps only the low byte of each character, which is enough for the ASCII fields compared here.
std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

size_t Count(const Frames& f, int type) {
    return static_cast<size_t>(std::count_if(f.begin(), f.end(), [&](const Frame& x) { return x.type == type; }));
}

// Builds a frame for the scripted server to send; requestId and module are echoed back so the
// engine can match answers to its requests.
Frame Make(int type, int module, int requestId, int status, const std::string& payload) {
    Frame f;
    f.type = type;
    f.module = module;
    f.requestId = requestId;
    f.status = status;
    f.payload = payload;
    return f;
}

// Answers every login with answer and, when echo is set, every message
// with a type-7 answer "ok".
LongLinkServer::Script Answering(const std::string& answer, bool echo) {
    // The script runs for each frame the server receives: type 1 (login) gets a type-2 answer, and
    // type 5 (message) gets a type-7 answer on the same connection with the same module and
    // request id.
    return [answer, echo](LongLinkServer& s, const Frame& f) {
        if (f.type == 1) s.SendFrame(f.connection, Make(2, 0, 0, 0, answer));
        if (f.type == 5 && echo) s.SendFrame(f.connection, Make(7, f.module, f.requestId, 0, "ok"));
    };
}

// Handlers run on the engine's thread, so the recorder is polled every 5 ms under its mutex
// instead of being read directly.
bool WaitCalls(Recorder& rec, size_t n, int timeoutMs = kWaitMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard<std::mutex> lock(rec.mutex);
            if (rec.calls.size() >= n) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Each test gets its own scripted server and engine, and both are taken down after the test.
struct EngineFixture : ::testing::Test {
    LongLinkServer server;
    CLongLinkEngine* engine = nullptr;
    Recorder rec;

    void SetUp() override {
        // The COM server must be initialised before CreateInstance can make the engine.
        ASSERT_EQ(_tamsu_framework::V_S_OK, _tamsu_framework::CVComServer::InitComServer());
        ASSERT_TRUE(server.Start());
        void* out = nullptr;
        ASSERT_EQ(_tamsu_framework::V_S_OK,
                  CLongLinkEngine::CreateInstance(CVString("tamsu_base_longlink_control"), &out));
        // out holds the interface pointer, so it is cast to IVLongLinkInterface first and only
        // then down to the engine, which keeps the pointer adjustment right for a class with
        // several bases.
        engine = static_cast<CLongLinkEngine*>(static_cast<IVLongLinkInterface*>(out));
        // These shortened intervals hold for every test unless it sets its own; the last one is
        // how often a closed link tries again.
        engine->SetIntervals(10, 50, 2000, 100);
    }
    void TearDown() override {
        if (engine != nullptr) {
            // Release returning 0 means the test held the last reference.
            EXPECT_EQ(0, engine->Release());
        }
        server.Stop();
    }
    CVString Endpoint() { return CVString(("127.0.0.1:" + std::to_string(server.port())).c_str()); }
    // Registers the recorder for module 1 (Register answers 1) and returns Init's result, which is
    // 1 when the link starts.
    int Start(const char* cuid = "D") {
        CVBundle params;
        params.SetString(CVString("cuid"), CVString(cuid));
        params.SetDouble(CVString("app"), 1);
        EXPECT_EQ(1, engine->Register(&rec, 1, &Recorder::Handler));
        return engine->Init(Endpoint(), params);
    }
    bool WaitState(int state) {
        for (int i = 0; i < kWaitMs / 5; ++i) {
            if (engine->GetState() == state) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// A missing "app" or "cuid", or an endpoint with no host or no port, makes Init return 0 without
// opening a socket; once Init has succeeded, a second Init returns 0 and opens no second
// connection.
TEST_F(EngineFixture, InitRefusesBadArgumentsAndConnectsNothing) {
    CVBundle noApp;
    noApp.SetString(CVString("cuid"), CVString("D"));
    EXPECT_EQ(0, engine->Init(Endpoint(), noApp));
    CVBundle noCuid;
    noCuid.SetDouble(CVString("app"), 1);
    EXPECT_EQ(0, engine->Init(Endpoint(), noCuid));
    CVBundle both = noApp;
    both.SetDouble(CVString("app"), 1);
    // The four endpoints are no colon, no host, no port, and empty.
    for (const char* endpoint : {"h", ":1", "h:", ""}) EXPECT_EQ(0, engine->Init(CVString(endpoint), both)) << endpoint;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, server.AcceptCount());
    ASSERT_EQ(1, engine->Init(Endpoint(), both));
    EXPECT_EQ(0, engine->Init(Endpoint(), both));
    // After the first frame, the extra 100 ms gives a stray second connection time to show up
    // before the accepts are counted.
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return !f.empty(); }, kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, server.AcceptCount());
}

TEST_F(EngineFixture, LogsInSendsAndAcknowledgesAnswers) {
    server.SetScript(Answering("{\"en\":0,\"ht\":60,\"to\":30}", true));
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    // Every connection tells the handlers the service (re)started.
    EXPECT_EQ((std::vector<Call>{{11, 0, "", 0}}), rec.Take());
    Frames f = server.Frames();
    ASSERT_EQ(1u, f.size());
    ASSERT_EQ(1, f[0].type);
    ASSERT_FALSE(f[0].payload.empty());
    // The login payload is sent with its terminating NUL.
    EXPECT_EQ('\0', f[0].payload.back());
    CVBundle login;
    ASSERT_EQ(1, login.InitWithString(CVString(f[0].payload.c_str())));
    EXPECT_EQ("D", Narrow(*login.GetString(CVString("cuid"))));
    EXPECT_EQ(1, login.GetInt(CVString("app")));
    std::string skey = Narrow(*login.GetString(CVString("skey")));
    // The ckey is three rounds of base64: the fixed prefix plus skey's first two characters, then
    // the result plus the next two, then the result plus the last two, e.g. skey "abcdef" gives
    // B64(B64(B64(prefix+"ab")+"cd")+"ef").
    ASSERT_EQ(6u, skey.size());
    EXPECT_EQ(B64(B64(B64("plimvask" + skey.substr(0, 2)) + skey.substr(2, 2)) + skey.substr(4, 2)),
              Narrow(*login.GetString(CVString("ckey"))));

    // SendData returns 0 once the message is queued; the handler later gets status 0 with request
    // id 7 and the answer's payload.
    ASSERT_EQ(0, engine->SendData(1, 7, const_cast<char*>("x"), 1, 0));
    ASSERT_TRUE(WaitCalls(rec, 1));
    EXPECT_EQ((std::vector<Call>{{0, 7, "ok", 0}}), rec.Take());
    // The engine acknowledges each answer with a type-8 frame that carries the answered request id
    // and module 1.
    ASSERT_TRUE(server.WaitFrames([](const Frames& x) { return Count(x, 8) == 1; }, kWaitMs));
    f = server.Frames();
    ASSERT_EQ(5, f[1].type);
    EXPECT_EQ(1, f[1].module);
    EXPECT_EQ("x", f[1].payload);
    EXPECT_EQ(8, f[2].type);
    EXPECT_EQ(f[1].requestId, f[2].requestId);
    EXPECT_EQ(1, f[2].module);
    EXPECT_EQ(0, f[2].status);
}

// Logins get no answer the engine accepts, and each is given up after the 200 ms login timeout;
// after four connections the link is dropped and stays closed, because its retry interval is now a
// minute.
TEST_F(EngineFixture, UnansweredLoginIsTriedOnFourConnectionsThenDropped) {
    server.SetScript(Answering("{\"en\":1}", false));
    engine->SetTimeOutMs(200, 180000);
    // The closed link asks again only after a minute.
    engine->SetIntervals(10, 50, 2000, 60000);
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 1) >= 4; }, kWaitMs));
    ASSERT_TRUE(server.WaitClosed(4, kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Frames f = server.Frames();
    EXPECT_EQ(4u, Count(f, 1));
    // The server numbers connections from 1, so frame i arriving on connection i+1 means each
    // attempt sent only its login, each on a new connection.
    for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(static_cast<int>(i) + 1, f[i].connection);
    EXPECT_EQ(LONGLINK_STATE_BROKEN, engine->GetState());
}

// SendData return codes as seen here: 0 queued, 4 payload over 64512 bytes, 5 negative request id,
// 2 unregistered module, 10 link stopped.
TEST_F(EngineFixture, SendCodesStopAndRestart) {
    server.SetScript(Answering("{\"en\":0,\"ht\":60,\"to\":30}", false));
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    rec.Take();
    std::vector<char> big(64513, 'b');
    EXPECT_EQ(0, engine->SendData(1, 1, big.data(), 64512, 0));
    EXPECT_EQ(4, engine->SendData(1, 2, big.data(), 64513, 0));
    EXPECT_EQ(5, engine->SendData(1, -1, big.data(), 1, 0));
    EXPECT_EQ(2, engine->SendData(2, 1, big.data(), 1, 0));
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 5) == 1; }, kWaitMs));
    // The largest accepted payload, 64512 bytes, reaches the server whole.
    EXPECT_EQ(64512u, server.Frames().back().payload.size());

    // StopSever and RestartSever each return 1 when they change the state and 0 when the link is
    // already in the state they would set; stopping tells handlers status 10.
    EXPECT_EQ(1, engine->StopSever());
    EXPECT_EQ(0, engine->StopSever());
    EXPECT_EQ((std::vector<Call>{{10, 0, "", 0}}), rec.Take());
    EXPECT_TRUE(server.WaitClosed(1, kWaitMs));
    EXPECT_EQ(10, engine->SendData(1, 3, big.data(), 1, 0));
    EXPECT_EQ(1, engine->RestartSever());
    EXPECT_EQ(0, engine->RestartSever());
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 1) == 2; }, kWaitMs));
    // The restart opens a new connection, which the server numbers 2.
    EXPECT_EQ(2, server.Frames().back().connection);
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    // 11 from the restart and 11 from the new connection.
    std::vector<Call> calls = rec.Take();
    ASSERT_FALSE(calls.empty());
    for (const Call& c : calls) EXPECT_EQ(11, c.status);
}

// With ht 1 the first heartbeat (type 3) is expected no sooner than about a second after going
// online; 900 ms leaves room for timer granularity.
TEST_F(EngineFixture, HeartbeatsPushesAndPushResponses) {
    server.SetScript([](LongLinkServer& s, const Frame& f) {
        if (f.type == 1) s.SendFrame(f.connection, Make(2, 0, 0, 0, "{\"en\":0,\"ht\":1,\"to\":30}"));
        if (f.type == 3) s.SendFrame(f.connection, Make(4, 0, 0, 0, ""));
    });
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    rec.Take();
    auto loggedIn = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 3) >= 1; }, kWaitMs));
    EXPECT_GE(std::chrono::steady_clock::now() - loggedIn, std::chrono::milliseconds(900));

    // A type-9 push reaches the module-1 handler with its request id and payload, and a final
    // field of 1 where answers had 0; the engine acknowledges it with a type-10 frame that carries
    // the same request id and status 0.
    ASSERT_TRUE(server.SendFrame(0, Make(9, 1, 0x0105, 0, "push")));
    ASSERT_TRUE(WaitCalls(rec, 1));
    EXPECT_EQ((std::vector<Call>{{0, 0x0105, "push", 1}}), rec.Take());
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 10) == 1; }, kWaitMs));
    Frames f = server.Frames();
    EXPECT_EQ(0x0105, f.back().requestId);
    EXPECT_EQ(0, f.back().status);

    // SendPushResponse sends a type-11 frame carrying the push's request id and the given payload.
    ASSERT_EQ(0, engine->SendPushResponse(1, 5, 0x0105, const_cast<char*>("r"), 1, 0));
    ASSERT_TRUE(server.WaitFrames([](const Frames& x) { return Count(x, 11) == 1; }, kWaitMs));
    f = server.Frames();
    EXPECT_EQ(0x0105, f.back().requestId);
    EXPECT_EQ(0, f.back().status);
    EXPECT_EQ("r", f.back().payload);
}

// When the server goes away, the pending message fails to its handler with status 6 and its
// request id, and the link ends up BROKEN.
TEST_F(EngineFixture, BrokenLinkFailsPendingMessagesAndReconnectsOnSend) {
    server.SetScript(Answering("{\"en\":0,\"ht\":60,\"to\":30}", false));
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    rec.Take();
    uint16_t port = server.port();
    ASSERT_EQ(0, engine->SendData(1, 9, const_cast<char*>("m"), 1, 0));
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 5) == 1; }, kWaitMs));
    server.Stop();
    ASSERT_TRUE(WaitCalls(rec, 1));
    EXPECT_EQ((std::vector<Call>{{6, 9, "", 0}}), rec.Take());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_BROKEN));
    // Restarting on the same port keeps the engine's endpoint valid.
    ASSERT_TRUE(server.Start(port));
    // Reload puts the held copy back; in state 4 it reconnects at once.
    EXPECT_EQ(1, engine->Reload(1, 9));
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 5) == 2; }, kWaitMs));
    EXPECT_EQ("m", server.Frames().back().payload);
}

TEST_F(EngineFixture, HandlersSendingWhileAnotherThreadStopsAndRestartsEnd) {
    // The handler sends the next message from the link thread while the
    // test's thread stops and restarts the link: both go on to the end.
    server.SetScript(Answering("{\"en\":0,\"ht\":60,\"to\":30}", true));
    // The handler chains messages: every call, whether an answer or a failure, takes the next id
    // and sends it from the engine's own thread, until id 1000 is used.
    struct Chain {
        CLongLinkEngine* engine;
        std::atomic<int> next{1};
        std::atomic<int> answered{0};
        static int Handler(void* owner, _tamsu_framework::_ELongLinkStatus status, int, const void*, int, int) {
            Chain* c = static_cast<Chain*>(owner);
            if (status == 0) ++c->answered;
            int id = c->next.fetch_add(1);
            if (id <= 1000) c->engine->SendData(1, id, const_cast<char*>("m"), 1, 0);
            return 0;
        }
    } chain;
    chain.engine = engine;
    // The first interval is lowered to 1 for this test only.
    engine->SetIntervals(1, 50, 2000, 100);
    CVBundle params;
    params.SetString(CVString("cuid"), CVString("D"));
    params.SetDouble(CVString("app"), 1);
    ASSERT_EQ(1, engine->Register(&chain, 1, &Chain::Handler));
    ASSERT_EQ(1, engine->Init(Endpoint(), params));
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    ASSERT_EQ(0, engine->SendData(1, 0, const_cast<char*>("m"), 1, 0));
    // Each stop makes the chain's handler run and send while the link is down, and the test thread
    // sends between stop and restart as well; the return codes are ignored on purpose.
    std::thread control([&] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            engine->StopSever();
            engine->SendData(1, 5000 + i, const_cast<char*>("m"), 1, 0);
            engine->RestartSever();
        }
    });
    control.join();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A stop can drop the message the chain is waiting on, so while online the loop keeps sending
    // id 9000 to get another handler call and restart the chain; it gives up after 60 s.
    while (chain.next.load() <= 1000 && std::chrono::steady_clock::now() < until) {
        if (engine->GetState() == LONGLINK_STATE_ONLINE) engine->SendData(1, 9000, const_cast<char*>("m"), 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(chain.next.load(), 1000);
    EXPECT_GT(chain.answered.load(), 0);
}

}  // namespace

namespace {

// Fails the test if the JSON does not parse into the bundle.
CVBundle CloudOf(const char* json) {
    CVBundle b;
    EXPECT_EQ(1, b.InitWithString(CVString(json)));
    return b;
}

// Cloud entries for "longlink" with enable 0, or a cloud list with no such entry, stop the link
// just as StopSever does (status 10, sends refused with 10); enable 1 leaves a running link alone.
TEST_F(EngineFixture, CloudControlSwitchesTheLinkOff) {
    server.SetScript(Answering("{\"en\":0,\"ht\":60,\"to\":30}", false));
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    rec.Take();
    CVBundle on = CloudOf(R"({"cloud":[{"type":"longlink","content":{"enable":1}}]})");
    EXPECT_EQ(1, engine->CloudUpdate(on));
    EXPECT_EQ(LONGLINK_STATE_ONLINE, engine->GetState());
    CVBundle off = CloudOf(R"({"cloud":[{"type":"longlink","content":{"enable":0}}]})");
    EXPECT_EQ(1, engine->CloudUpdate(off));
    EXPECT_EQ((std::vector<Call>{{10, 0, "", 0}}), rec.Take());
    EXPECT_EQ(10, engine->SendData(1, 1, const_cast<char*>("x"), 1, 0));
    ASSERT_EQ(1, engine->RestartSever());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    rec.Take();
    CVBundle empty = CloudOf(R"({"cloud":[]})");
    EXPECT_EQ(1, engine->CloudUpdate(empty));
    EXPECT_EQ((std::vector<Call>{{10, 0, "", 0}}), rec.Take());
    EXPECT_EQ(LONGLINK_STATE_STOPPED, engine->GetState());
}

}  // namespace

namespace {

using _tamsu_framework::CVComServer;
using _tamsu_framework::IVCommonMemCacheFactory;
using _tamsu_framework::IVCommonMemCacheInterface;
using _tamsu_framework::V_S_OK;

// The shared cache key "net" set to "0" keeps a closed link from reconnecting; setting it to "1"
// lets the next retry connect.
TEST_F(EngineFixture, WithoutANetworkAClosedLinkWaitsForOne) {
    // Cloud control may have registered it already; the first factory stays.
    CVComServer::ComRegist(CVString(_tamsu_framework::kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCommonMemCacheClsid),
                                                     CVString(_tamsu_framework::kCommonMemCacheIid), &out));
    IVCommonMemCacheInterface* cache = static_cast<IVCommonMemCacheInterface*>(out);
    CVString net("net");
    cache->SetKey(net, CVString("0"));
    server.SetScript(Answering("{\"en\":0,\"ht\":60,\"to\":30}", false));
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    uint16_t port = server.port();
    server.Stop();
    ASSERT_TRUE(WaitState(LONGLINK_STATE_BROKEN));
    ASSERT_TRUE(server.Start(port));
    // The closed link asks every 100 ms; without a network it stays closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Only the first login in 600 ms, although retries are due every 100 ms.
    EXPECT_EQ(1u, Count(server.Frames(), 1));
    EXPECT_EQ(LONGLINK_STATE_BROKEN, engine->GetState());
    cache->SetKey(net, CVString("1"));
    EXPECT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 1) == 2; }, kWaitMs));
    EXPECT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    cache->Release();
}

// With a proxy name set, a lost connection also tells handlers status 10 after failing the pending
// message, and the next connection reports 11.
TEST_F(EngineFixture, ThroughAProxyAFailureStopsTheQueuesUntilTheNextConnection) {
    CVString proxy("10.0.0.172");
    _tamsu_vi::CVHttpClient::SetProxyName(proxy);
    server.SetScript(Answering("{\"en\":0,\"ht\":60,\"to\":30}", false));
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    EXPECT_EQ((std::vector<Call>{{11, 0, "", 0}}), rec.Take());
    ASSERT_EQ(0, engine->SendData(1, 9, const_cast<char*>("m"), 1, 0));
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 5) == 1; }, kWaitMs));
    uint16_t port = server.port();
    server.Stop();
    ASSERT_TRUE(WaitCalls(rec, 2));
    EXPECT_EQ((std::vector<Call>{{6, 9, "", 0}, {10, 0, "", 0}}), rec.Take());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_BROKEN));
    ASSERT_TRUE(server.Start(port));
    ASSERT_TRUE(server.WaitFrames([](const Frames& f) { return Count(f, 1) == 2; }, kWaitMs));
    EXPECT_TRUE(WaitCalls(rec, 1));
    EXPECT_EQ((std::vector<Call>{{11, 0, "", 0}}), rec.Take());
    // The proxy name is process-wide state, so it is cleared to keep it out of later tests.
    CVString none;
    _tamsu_vi::CVHttpClient::SetProxyName(none);
}

// Releasing the last reference closes the connection and detaches the engine from cloud control
// for "longlink".
TEST_F(EngineFixture, TheLastReleaseClosesTheLinkAndLeavesCloudControl) {
    server.SetScript(Answering("{\"en\":0,\"ht\":60,\"to\":30}", false));
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(WaitState(LONGLINK_STATE_ONLINE));
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(_tamsu_framework::kCloudControlClsid),
                                                     CVString(_tamsu_framework::kCloudControlIid), &out));
    auto* cc = static_cast<_tamsu_framework::IVCloudControlInterface*>(out);
    // Gets the engine's observer base pointer, the same pointer the engine would have attached.
    _tamsu_framework::CCloudEventObserver* observer = engine;
    // Already observing "longlink": the same pair is refused.
    EXPECT_EQ(0, cc->AttachCloudEventObserver(observer, CVString("longlink")));
    EXPECT_EQ(0, engine->Release());
    engine = nullptr;
    EXPECT_TRUE(server.WaitClosed(1, kWaitMs));
    // The pair is gone: nothing is left to detach.
    EXPECT_EQ(0, cc->DetachCloudEventObserver(observer, CVString("longlink")));
    cc->Release();
}

}  // namespace

namespace {

// The same start-up and send as the fixture tests, run under failing allocations; the fixture is
// not used because each sweep round needs its own engine.
TEST(LongLinkEngineSweep, SweepAllocationFailures) {
    // Making the engine, starting it and queuing a message under failing
    // allocations: each step fails with its code, or the message reaches
    // the server; releasing leaves nothing behind.
    LongLinkServer server;
    server.SetScript(Answering("{\"en\":0,\"ht\":60,\"to\":30}", false));
    ASSERT_EQ(_tamsu_framework::V_S_OK, _tamsu_framework::CVComServer::InitComServer());
    ASSERT_TRUE(server.Start());
    CVString endpoint(("127.0.0.1:" + std::to_string(server.port())).c_str());
    CLongLinkEngine* engine = nullptr;
    Recorder rec;
    int sent = -1;
    size_t framesBefore = 0;
    CVBundle params;
    params.SetString(CVString("cuid"), CVString("D"));
    params.SetDouble(CVString("app"), 1);
    vitest::AllocFaultSweep sweep;
    sweep.name = "long-link engine";
    sweep.mayRecover = true;
    // The server keeps its frames across rounds, so each round first counts the type-5 frames
    // already there.
    sweep.setup = [&] {
        engine = nullptr;
        sent = -1;
        framesBefore = Count(server.Frames(), 5);
    };
    // Returns false at the first step that fails; sent stays -1 when SendData is never reached.
    sweep.run = [&] {
        void* out = nullptr;
        if (CLongLinkEngine::CreateInstance(CVString("tamsu_base_longlink_control"), &out) !=
                _tamsu_framework::V_S_OK ||
            out == nullptr) {
            return false;
        }
        engine = static_cast<CLongLinkEngine*>(static_cast<IVLongLinkInterface*>(out));
        engine->SetIntervals(10, 50, 2000, 100);
        if (engine->Register(&rec, 1, &Recorder::Handler) != 1) return false;
        if (engine->Init(endpoint, params) != 1) return false;
        sent = engine->SendData(1, 7, const_cast<char*>("x"), 1, 0);
        return sent == 0;
    };
    // A queued message must reach the server; any other SendData result must come from an injected
    // failure, and it shows as code 4.
    sweep.verify = [&](bool injected) {
        if (sent == 0) {
            EXPECT_TRUE(server.WaitFrames([&](const Frames& f) { return Count(f, 5) > framesBefore; }, kWaitMs));
        } else if (sent != -1) {
            EXPECT_TRUE(injected);
            EXPECT_EQ(4, sent);
        }
    };
    // Releases the round's engine, if one was made, and empties the recorder so calls from one
    // round don't carry into the next.
    sweep.teardown = [&] {
        if (engine != nullptr) {
            EXPECT_EQ(0, engine->Release());
        }
        engine = nullptr;
        rec.Take();
    };
    vitest::SweepAllocationFailures(sweep);
    server.Stop();
}

}  // namespace
