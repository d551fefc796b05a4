// The common engine against a loopback server: tasks sent one at a time on
// hand-posted ticks of timer 1004 with the phone-information suffix, answers
// held as code-page text, failures posted as message 523 and the task kept.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "SearchTestSupport.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "services/commonengine/CommonEngine.h"
#include "vos/VMsg.h"
#include "vos/VTimer.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::PostedMessage;

namespace {

// Each test gets a registered engine component, a loopback HTTP server that answers from the queue
// in answers, and one engine made through the component server. TearDown releases that engine and
// expects the count to reach 0. It then kills the timer with the engine's id so no tick of this
// test lingers in the timer queue, releases the phone-information cache and stops the server.
class CommonEngineJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        CVComServer::ComRegist(CVString(kCommonEngineClsid), IVCommonEngineFactory::CreateInstance);
        cache = searchtest::PhoneInfoCache();
        ASSERT_NE(nullptr, cache);
        // The handler runs once for each request the server receives. It takes the front answer
        // and its delay, or "abc" at once when the queue is empty, so a test that queues nothing
        // still gets a non-empty body. The mutex is shared with Answer, which fills the same
        // vector from the test's side.
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord&) {
            std::lock_guard<std::mutex> lock(mutex);
            std::string body = answers.empty() ? std::string("abc") : answers.front().first;
            int delay = answers.empty() ? 0 : answers.front().second;
            if (!answers.empty()) answers.erase(answers.begin());
            vitest::HttpReply reply = vitest::HttpReply::Text(200, body);
            reply.delayMs = delay;
            return reply;
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        // Tasks are added as base plus a path, so their requests land on this server.
        base = "http://127.0.0.1:" + std::to_string(server.port());
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kCommonEngineClsid), CVString(kCommonEngineIid), &out));
        // The void pointer holds an IVCommonEngineInterface pointer, so it is cast back to that
        // type first and only then down to CCommonEngine, letting the compiler apply any
        // base-class offset.
        engine = static_cast<CCommonEngine*>(static_cast<IVCommonEngineInterface*>(out));
        ASSERT_EQ(1, engine->COMMStartup());
        // Messages posted while the engine starts are cleared, so each test's Drain and Next see
        // only what its own ticks cause.
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        if (engine != nullptr) {
            // The fixture holds the only reference, so this Release must bring the count to 0.
            // Tests that release the engine themselves set engine to null so it is not released
            // twice.
            EXPECT_EQ(0, engine->Release());
        }
        _tamsu_vi::CVTimer::KillTimer(CCommonEngine::kTimerId);
        if (cache != nullptr) cache->Release();
        server.Stop();
    }
    // Builds the bundle AddCommonTask reads: an integer "hopetype" and a string "url". As the
    // tests use it, the answer is 1 when the task was queued and 0 when it was refused.
    int Add(int hopetype, const std::string& url) {
        CVBundle task;
        task.SetInt(CVString("hopetype"), hopetype);
        task.SetString(CVString("url"), CVString(url.c_str()));
        return engine->AddCommonTask(task);
    }
    void Answer(const std::string& body, int delayMs = 0) {
        std::lock_guard<std::mutex> lock(mutex);
        answers.emplace_back(body, delayMs);
    }
    // Sends message 17 carrying the engine's timer id in place of a timer expiry, so each test
    // decides when a task goes out instead of waiting out the 60000 ms interval.
    static void Tick() { _tamsu_vi::CVMsg::SendMessage(17, CCommonEngine::kTimerId, 0); }
    // A tick that sends a request; waits for it to arrive.
    void TickAndWait() {
        // The count is read before the tick so the wait is for one request more than were already
        // recorded, whatever earlier steps sent; it gives up after 10000 ms.
        size_t before = server.Requests().size();
        Tick();
        ASSERT_TRUE(server.WaitForRequests(before + 1, 10000));
    }
    std::string Suffix() {
        CVString s;
        // The suffix is read from the phone-information cache with the arguments 1 and 0, and the
        // expected request targets are built from it.
        cache->GetPhoneInfoUrl(s, 1, 0);
        return searchtest::Narrow(s);
    }
    // Targets up to the suffix's clock field, which moves on between reads.
    static std::string BeforeClock(const std::string& t) { return t.substr(0, t.find("ctm=")); }
    std::string Result() {
        CVString out;
        // Expects GetCommonTaskRst to answer 1 and narrows its text for comparison with plain
        // strings.
        EXPECT_EQ(1, engine->GetCommonTaskRst(out));
        return searchtest::Narrow(out);
    }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer server;
    std::mutex mutex;
    // Queued answers as pairs of body and delay in milliseconds, taken front first, one per
    // request the server receives.
    std::vector<std::pair<std::string, int>> answers;
    std::string base;
    IVCommonMemCacheInterface* cache = nullptr;
    CCommonEngine* engine = nullptr;
};

// Hopetype 0 or negative, an empty url and a missing url are each refused with 0 and queue
// nothing. The repeating timer is already in the timer queue with a 60000 ms first and repeat
// interval. A tick on the empty queue posts nothing and sends nothing.
TEST_F(CommonEngineJvmTest, TasksNeedAHopetypeAndAUrl) {
    EXPECT_EQ(0, Add(0, base + "/a"));
    EXPECT_EQ(0, Add(-3, base + "/a"));
    EXPECT_EQ(0, Add(1, ""));
    CVBundle noUrl;
    noUrl.SetInt(CVString("hopetype"), 1);
    EXPECT_EQ(0, engine->AddCommonTask(noUrl));
    EXPECT_EQ(0, engine->QueuedTasks());
    const _tamsu_vi::tagCTimerData* timer = nullptr;
    // Scans the global timer queue for the engine's id; the last match wins, and a null pointer
    // afterwards fails the test.
    for (const auto& t : _tamsu_vi::CVTimer::s_TimerQueue) {
        if (t.ulId == CCommonEngine::kTimerId) timer = &t;
    }
    ASSERT_NE(nullptr, timer);
    EXPECT_EQ(60000u, timer->uInterval);
    EXPECT_EQ(60000u, timer->uRepeatInterval);
    Tick();
    EXPECT_TRUE(messages.Drain(200).empty());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(CommonEngineJvmTest, OneTaskPerTickWithTheSuffix) {
    ASSERT_EQ(1, Add(7, base + "/a"));
    ASSERT_EQ(1, Add(8, base + "/a?x=1"));
    Answer("abc");
    Answer("\xC4\xE3");  // one character in the code page
    TickAndWait();
    // Each tick sends one request: the first task's answer posts 523 with 7, that task's hopetype,
    // and status 0.
    EXPECT_EQ((std::vector<PostedMessage>{{523, 7, 0}}), messages.Drain(500));
    EXPECT_EQ(1u, server.Requests().size()) << "the second waits for the next tick";
    EXPECT_EQ("abc", Result());
    std::string suffix = Suffix();
    // The suffix starts with '&'. For "/a", which has no query, the expected target swaps that '&'
    // for '?', giving "/a?" plus the rest; "/a?x=1" below takes the suffix as it is.
    ASSERT_EQ('&', suffix[0]);
    // Both sides are cut before "ctm=" because the clock field can differ between the engine's
    // read and this one.
    EXPECT_EQ(BeforeClock("/a?" + suffix.substr(1)), BeforeClock(server.Requests()[0].target));

    TickAndWait();
    EXPECT_EQ((std::vector<PostedMessage>{{523, 8, 0}}), messages.Drain(500));
    EXPECT_EQ(BeforeClock("/a?x=1" + suffix), BeforeClock(server.Requests()[1].target));
    CVString out;
    engine->GetCommonTaskRst(out);
    ASSERT_EQ(1, out.GetLength());
    // The two bytes of the answer come back as a single character, so the body is converted from
    // the code page rather than copied byte by byte.
    EXPECT_EQ(0x4F60, out.GetAt(0));
    // After two ticks both tasks have left the queue.
    EXPECT_EQ(0, engine->QueuedTasks());
}

TEST_F(CommonEngineJvmTest, FailedFetchesKeepTheTask) {
    // A tick while the client is busy sends nothing.
    ASSERT_EQ(1, Add(3, base + "/slow"));
    // The 600 ms delay keeps the request open, so the tick sent right after the wait finds the
    // client busy. Within the 1500 ms drain only one 523 arrives, and the server records a single
    // request.
    Answer("late", 600);
    TickAndWait();
    Tick();
    EXPECT_EQ((std::vector<PostedMessage>{{523, 3, 0}}), messages.Drain(1500));
    EXPECT_EQ(1u, server.Requests().size());

    // An empty body posts nothing; the task goes again.
    ASSERT_EQ(1, Add(4, base + "/empty"));
    // The first tick gets the empty body and the task stays queued; the second tick takes "full".
    Answer("");
    Answer("full");
    TickAndWait();
    EXPECT_TRUE(messages.Drain(300).empty());
    EXPECT_EQ(1, engine->QueuedTasks());
    TickAndWait();
    EXPECT_EQ((std::vector<PostedMessage>{{523, 4, 0}}), messages.Drain(500));
    EXPECT_EQ("full", Result());

    // A refused connection posts 1004 and keeps the task.
    vitest::RefusingPort refusing;
    // RefusingPort gives a port whose connections are refused, so this fetch fails without
    // reaching the loopback server.
    ASSERT_EQ(1, Add(6, "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x"));
    Tick();
    PostedMessage m{};
    ASSERT_TRUE(messages.Next(m, 5000));
    // The refused connection posts 523 with 1004 as its last value, and the task stays in the
    // queue.
    EXPECT_EQ((PostedMessage{523, 6, 1004}), m);
    EXPECT_EQ(1, engine->QueuedTasks());

    // After the last Release a tick sends nothing.
    EXPECT_EQ(0, engine->Release());
    // Cleared so TearDown does not release the engine a second time.
    engine = nullptr;
    size_t before = server.Requests().size();
    Tick();
    EXPECT_TRUE(messages.Drain(200).empty());
    EXPECT_EQ(before, server.Requests().size());
}

TEST_F(CommonEngineJvmTest, ATimeOutPosts1011AndTheTaskGoesAgain) {
    PostedMessage m{};
    // With a 300 ms time-out each 1500 ms answer arrives too late. The three delayed answers are
    // used up by the client's three tries, and the fourth, "in time", is left for the next tick.
    engine->SetTimeOutMs(300);
    ASSERT_EQ(1, Add(5, base + "/timeout"));
    // The client itself tries three times before it gives up.
    for (int i = 0; i < 3; ++i) Answer("too late", 1500);
    Answer("in time");
    TickAndWait();
    // The 8000 ms wait covers three timed-out tries before 1011 is posted.
    ASSERT_TRUE(messages.Next(m, 8000));
    EXPECT_EQ((PostedMessage{523, 5, 1011}), m);
    TickAndWait();
    EXPECT_EQ((std::vector<PostedMessage>{{523, 5, 0}}), messages.Drain(2500));
    EXPECT_EQ("in time", Result());
}

// The answer's pieces and its end with every allocation failing in turn: a
// lost piece or a text that cannot be made posts 1004 (or nothing) and keeps
// the task; only a whole text is handed out as a result.
TEST_F(CommonEngineJvmTest, AnAnswerOutOfMemory) {
    // The fixture's engine is released first, because each sweep round creates and releases its
    // own.
    EXPECT_EQ(0, engine->Release());
    engine = nullptr;
    _tamsu_vi::tag_MessageExtParam ext{};
    ext.nRequestType = CCommonEngine::kRequestType;
    ext.nUserData = 0;  // no tick yet: the counter is 0
    // Two pieces of 700 and 900 characters, so a whole result has 700 + 900 = 1600 units.
    const std::string pieces[] = {std::string(700, 'a'), std::string(900, 'b')};
    vitest::AllocFaultSweep sweep;
    sweep.name = "common engine answer";
    sweep.setup = [&] {
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kCommonEngineClsid), CVString(kCommonEngineIid), &out));
        engine = static_cast<CCommonEngine*>(static_cast<IVCommonEngineInterface*>(out));
        ASSERT_EQ(1, Add(9, base + "/a"));
        vitest::PostedMessages::Clear();
    };
    sweep.run = [&] {
        // The answer is fed straight into Update as two data events followed by a complete event,
        // with no network involved.
        void* client = engine->HttpClient();
        for (const std::string& p : pieces) {
            engine->Update(client, _tamsu_vi::HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(p.data()),
                           static_cast<unsigned long>(p.size()), ext);
        }
        engine->Update(client, _tamsu_vi::HTTP_EVENT_COMPLETE, 0, 0, ext);
        // A round counts as a success when the task has left the queue.
        return engine->QueuedTasks() == 0;
    };
    sweep.verify = [&](bool) {
        std::vector<int> posted = vitest::PostedMessages::Poll(100);
        CVString result;
        engine->GetCommonTaskRst(result);
        // The queue decides the branch. A finished task must have posted 523, 0, 0 and left the
        // whole 1600-unit text. A kept task may have posted nothing or 523, 0, 1004, and must
        // leave no result.
        if (engine->QueuedTasks() == 0) {
            EXPECT_EQ((std::vector<int>{523, 0, 0}), posted);
            EXPECT_EQ(1600, result.GetLength());
        } else {
            EXPECT_TRUE(posted.empty() || posted == (std::vector<int>{523, 0, 1004}));
            EXPECT_EQ(0, result.GetLength());
        }
    };
    sweep.teardown = [&] {
        engine->Release();
        engine = nullptr;
    };
    // At least one failure must have been injected, or the sweep tested nothing.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace
