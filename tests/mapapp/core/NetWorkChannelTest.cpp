// The network channel against a loopback server, with the outcome messages
// (540) read back through Java: the answer cache keyed without "ctm", one
// request at a time, failures and empty answers, gzip, the operator proxy,
// and a channel that found no pooled client.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "EngineComponents.h"
#include "GzipBuilder.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "RelayedUrl.h"
#include "core/NetWorkChannelEngine.h"
#include "core/VComServer.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using vitest::HttpReply;
using vitest::HttpRequestRecord;
using vitest::PostedMessage;

// Milliseconds Next waits for one posted message before it records a failure, which bounds how
// long a test hangs when a message never comes.
const long kWaitMs = 10000;

// Creates a channel through the component registry by class and interface id. The EXPECT records a
// failure but still returns, so callers check for null themselves.
IVNetWorkChannelInterface* CreateChannel() {
    void* out = nullptr;
    EXPECT_EQ(V_S_OK,
              CVComServer::ComCreateInstance(CVString(VI_NETWORKCHANNEL_CLSID), CVString(VI_NETWORKCHANNEL_IID), &out));
    return static_cast<IVNetWorkChannelInterface*>(out);
}

std::string Result(IVNetWorkChannelInterface* channel) {
    char* data = nullptr;
    int len = 0;
    if (!channel->GetReqResult(data, len)) return "<none>";
    std::string s(data, static_cast<size_t>(len));
    _tamsu_vi::VDelete(data);
    return s;
}

// Answers by path: "/empty" empty, "/fail" closes unanswered, "/gzip" a gzip
// body, "/slow" after 500 ms, anything else its own target as the body.
HttpReply Answer(const HttpRequestRecord& req) {
    // For a relayed request RelayedUrl gives the carried URL; when it is empty the request line's
    // own target is used, so direct and relayed requests are matched by the same path.
    std::string target = vitest::RelayedUrl(req);
    if (target.empty()) target = req.target;
    size_t path = target.find('/', target.find("//") == std::string::npos ? 0 : target.find("//") + 2);
    std::string p = path == std::string::npos ? target : target.substr(path);
    // rfind(x, 0) == 0 is a prefix test, so "/empty?x" and "/gzip/a" match as well.
    if (p.rfind("/empty", 0) == 0) return HttpReply::Text(200, "");
    if (p.rfind("/fail", 0) == 0) {
        HttpReply r;
        r.noAnswer = true;
        return r;
    }
    if (p.rfind("/gzip", 0) == 0) {
        HttpReply r = HttpReply::Text(200, vitest::GzipMember("inflated " + p));
        r.headers.emplace_back("Content-Encoding", "gzip");
        return r;
    }
    HttpReply r = HttpReply::Text(200, "answer to " + p);
    // Only "/slow" is delayed, which leaves time for a second request to arrive while the first is
    // under way.
    if (p.rfind("/slow", 0) == 0) r.delayMs = 500;
    return r;
}

class NetWorkChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages_.Started());
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        // requests_ counts every request that reaches the server, which is how the tests tell a
        // cached answer (no new request) from a fetched one.
        ASSERT_TRUE(server_.Start([this](const HttpRequestRecord& req) {
            ++requests_;
            return Answer(req);
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server_));
        channel_ = CreateChannel();
        ASSERT_NE(nullptr, channel_);
    }
    void TearDown() override {
        if (channel_ != nullptr) {
            // The test holds the only reference, so Release must bring the count to zero.
            EXPECT_EQ(0, channel_->Release());
        }
        server_.Stop();
        // Empties the registry so the next test registers its components afresh.
        CVComServer::UnitComServer();
    }
    // The id comes back as the third field of the 540 message.
    int Req(const std::string& path, int id) { return channel_->Req(CVString(server_.Url(path).c_str()), id); }
    PostedMessage Next() {
        // Zeroed so that a timeout yields {0,0,0}, which no expected message equals, so the
        // caller's comparison fails as well.
        PostedMessage m{0, 0, 0};
        EXPECT_TRUE(messages_.Next(m, kWaitMs));
        return m;
    }

    vitest::PostedMessages messages_;
    vitest::LoopbackHttpServer server_;
    std::atomic<int> requests_{0};
    IVNetWorkChannelInterface* channel_ = nullptr;
};

TEST_F(NetWorkChannelTest, URLsDifferingOnlyInCtmShareOneCachedAnswer) {
    // "ctm=100" and "ctm=200" give the same cache key, so the second request is answered from the
    // cache and requests_ stays at 1.
    ASSERT_EQ(1, channel_->NWCStartup(0, 0, 0));
    EXPECT_EQ("<none>", Result(channel_)) << "no answer before the first request";
    ASSERT_EQ(1, Req("/data?a=1&ctm=100&b=2", 7));
    EXPECT_EQ((PostedMessage{540, 0, 7}), Next());
    EXPECT_EQ("answer to /data?a=1&ctm=100&b=2", Result(channel_));
    ASSERT_EQ(1, Req("/data?a=1&ctm=200&b=2", 8));
    EXPECT_EQ((PostedMessage{540, 0, 8}), Next());
    // The body still names ctm=100, which shows the second request never reached the server.
    EXPECT_EQ("answer to /data?a=1&ctm=100&b=2", Result(channel_));
    EXPECT_EQ(1, requests_.load());

    // "ctm" inside a path is no parameter: these are two answers.
    ASSERT_EQ(1, Req("/actm?x=1", 9));
    EXPECT_EQ((PostedMessage{540, 0, 9}), Next());
    ASSERT_EQ(1, Req("/actm?x=2", 10));
    EXPECT_EQ((PostedMessage{540, 0, 10}), Next());
    EXPECT_EQ("answer to /actm?x=2", Result(channel_));
    // "/actm?x=1" and "/actm?x=2" differ outside any ctm parameter, so both are fetched: 1 + 2 = 3
    // requests.
    EXPECT_EQ(3, requests_.load());
}

TEST_F(NetWorkChannelTest, TheCacheKeepsTwentyAnswers) {
    ASSERT_EQ(1, channel_->NWCStartup(0, 0, 0));
    // Ids 0 to 20 make 21 distinct answers, one more than the cache keeps.
    for (int i = 0; i <= 20; ++i) {
        ASSERT_EQ(1, Req("/n" + std::to_string(i), i));
        ASSERT_EQ((PostedMessage{540, 0, i}), Next()) << requests_.load();
    }
    ASSERT_EQ(21, requests_.load());
    ASSERT_EQ(1, Req("/n20", 100));
    EXPECT_EQ((PostedMessage{540, 0, 100}), Next());
    EXPECT_EQ(21, requests_.load()) << "the newest is cached";
    // "/n0" was the oldest and was dropped when the 21st answer came in, so it is fetched again
    // and the count goes from 21 to 22.
    ASSERT_EQ(1, Req("/n0", 101));
    EXPECT_EQ((PostedMessage{540, 0, 101}), Next());
    EXPECT_EQ(22, requests_.load()) << "the oldest of 21 was dropped";
    EXPECT_EQ("answer to /n0", Result(channel_));
}

TEST_F(NetWorkChannelTest, OutcomesReachJavaOncePerRequest) {
    struct Case {
        const char* path;
        int gzip;
        int wParam;
        const char* result;
    } const kCases[] = {
        {"/empty", 0, 1, "<none>"},
        {"/fail", 0, 2, "<none>"},
        {"/gzip/a", 1, 0, "inflated /gzip/a"},
    };
    // ++id runs before use, so the ids are 41, 42 and 43.
    int id = 40;
    for (const Case& c : kCases) {
        // Startup runs again for each case with its own gzip flag. Only "/gzip/a" runs with 1, and
        // its result is the inflated text.
        ASSERT_EQ(1, channel_->NWCStartup(c.gzip, 0, 0));
        ASSERT_EQ(1, Req(c.path, ++id)) << c.path;
        // The second field is the outcome: 0 for a body, 1 for an empty answer and 2 for a
        // connection closed unanswered.
        EXPECT_EQ((PostedMessage{540, c.wParam, id}), Next()) << c.path;
        EXPECT_EQ(c.result, Result(channel_)) << c.path;
        // Finding nothing in a further 300 ms shows that no second message follows.
        EXPECT_TRUE(messages_.Drain(300).empty()) << c.path << ": one message per request";
    }
}

TEST_F(NetWorkChannelTest, ANewRequestSilencesTheOneUnderWay) {
    ASSERT_EQ(1, channel_->NWCStartup(0, 0, 0));
    ASSERT_EQ(1, Req("/slow", 1));
    ASSERT_EQ(1, Req("/second", 2));
    // "/slow" answers after 500 ms and the drain waits 1500 ms, long enough for both answers, yet
    // only id 2's message arrives.
    std::vector<PostedMessage> got = messages_.Drain(1500);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ((PostedMessage{540, 0, 2}), got[0]);
    EXPECT_EQ("answer to /second", Result(channel_));
}

TEST_F(NetWorkChannelTest, TheOperatorProxyRelaysTheRequest) {
    std::string target = server_.Url("/relayed?q=1");
    // With all three startup flags set to 1, the server should see the request relayed with the
    // full target URL.
    ASSERT_EQ(1, channel_->NWCStartup(1, 1, 1));
    ASSERT_EQ(1, channel_->Req(CVString(target.c_str()), 5));
    EXPECT_EQ((PostedMessage{540, 0, 5}), Next());
    std::vector<HttpRequestRecord> seen = server_.Requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(target, vitest::RelayedUrl(seen[0])) << seen[0].target;
}

TEST_F(NetWorkChannelTest, WithoutAPooledClientEveryRequestFails) {
    void* p = nullptr;
    ASSERT_EQ(V_S_OK,
              CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &p));
    auto* pool = static_cast<IVHttpClientPoolInterface*>(p);
    std::vector<_tamsu_vi::CVHttpClient*> taken;
    while (_tamsu_vi::CVHttpClient* c = pool->GetHttpClient()) taken.push_back(c);
    IVNetWorkChannelInterface* starved = CreateChannel();
    ASSERT_NE(nullptr, starved);
    EXPECT_EQ(1, starved->NWCStartup(0, 0, 0));
    EXPECT_EQ(1, starved->Req(CVString(server_.Url("/x").c_str()), 77));
    // The outcome is 2, the same as a closed connection, and requests_ stays at 0 because nothing
    // reached the server.
    EXPECT_EQ((PostedMessage{540, 2, 77}), Next());
    EXPECT_EQ(0, starved->Release());
    // Returns every client so the pool is whole again for later tests.
    for (auto* c : taken) pool->ReleaseHttpClient(c);
    pool->Release();
    EXPECT_EQ(0, requests_.load());
}

TEST_F(NetWorkChannelTest, RemoveCTMFromURLTakesOnlyTheParameter) {
    const struct {
        const char* in;
        int result;
        const char* out;
    } kCases[] = {
        {"a=1&ctm=123&b=2", 1, "a=1&b=2"}, {"a=1&ctm=9", 1, "a=1"},       {"ctm=9&a=1", 1, "&a=1"},
        {"/p?ctm=5&a=1", 1, "/p?&a=1"},    {"/actm?x=1", 0, "/actm?x=1"}, {"/p?xctm=1&ctm=2", 1, "/p?xctm=1"},
        {"/p?a=1", 0, "/p?a=1"},
    };
    // RemoveCTMFromURL belongs to the engine class, so the interface pointer is cast to reach it.
    // It edits url in place and returns 1 only when it removed a parameter.
    auto* engine = static_cast<CNetWorkChannelEngine*>(channel_);
    // A leading ctm leaves its '&' behind ("ctm=9&a=1" gives "&a=1"), while names that only end in
    // ctm, such as "xctm" and "/actm", stay.
    for (const auto& c : kCases) {
        CVString url(c.in);
        EXPECT_EQ(c.result, engine->RemoveCTMFromURL(url)) << c.in;
        EXPECT_EQ(CVString(c.out), url) << c.in;
    }
}

}  // namespace
