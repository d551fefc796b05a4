// Cloud control made through its factory, fetching from a loopback
// configuration server: parts handed to the observers of their type, the
// last configuration replayed on attach, and failures posted as message 522
// (read through Java).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "SearchTestSupport.h"

#include "AllocFaultSweep.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "services/cloudcontrol/CloudControlEngine.h"
#include "services/cloudcontrol/VCloudControlInterface.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::PostedMessage;

namespace {

// Records the "type" of every part of each update; "-" marks an empty one.
struct Observer : CCloudEventObserver {
    // CloudUpdate and Take both lock this mutex, so updates recorded while a fetch completes can't
    // race with the test thread reading them.
    std::mutex mutex;
    std::vector<std::string> updates;
    int CloudUpdate(CVBundle& config) override {
        std::string seen;
        _tamsu_vi::CVArray<CVBundle>* cloud = config.GetBundleArray(CVString("cloud"));
        if (cloud == nullptr) seen = "<none>";
        for (int i = 0; cloud != nullptr && i < cloud->GetSize(); ++i) {
            CVString* t = (*cloud)[i].GetString(CVString("type"));
            seen += (i ? "," : "") + (t != nullptr ? searchtest::Narrow(*t) : std::string("?"));
        }
        std::lock_guard<std::mutex> lock(mutex);
        // An empty "cloud" array is recorded as "-" instead of an empty string, so a replay with
        // no matching parts still shows up in Take.
        updates.push_back(cloud != nullptr && cloud->GetSize() == 0 ? "-" : seen);
        return 1;
    }
    // Swapping the list out means each call returns only the updates since the previous call;
    // tests also call it just to discard earlier updates.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(updates);
        return out;
    }
};

// A successful answer with two parts: "longlink" (with content) and "x" (without). An observer of
// "longlink" sees one part, and an observer of "all" sees both.
const char kGood[] = R"({"result":{"err_no":0},"content":[{"type":"longlink","content":{"enable":1}},{"type":"x"}]})";

class CloudControlJvmTest : public ::testing::Test {
protected:
    // Message capture, component registration and the factory registration come before any
    // instance is made. The memory cache is initialised with a phone bundle because the fetch URL
    // carries its phone info.
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        CVComServer::ComRegist(CVString(kCloudControlClsid), IVCloudControlFactory::CreateInstance);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out));
        cache = static_cast<IVCommonMemCacheInterface*>(out);
        CVBundle phone;
        phone.SetString(CVString("net"), CVString("1"));
        cache->Init(phone);
        // The handler picks a reply in this order. A "/moved" path gets kGood. A pending redirect
        // is answered once with 302 and then cleared. Queued answers are used first in, first out.
        // Otherwise the current answer and delay are used. The fields are read under the fixture
        // mutex because tests change them while the server runs.
        ASSERT_TRUE(server.Start([this](const vitest::HttpRequestRecord& r) {
            std::lock_guard<std::mutex> lock(mutex);
            if (r.target.rfind("/moved", 0) == 0) return vitest::HttpReply::Text(200, kGood);
            if (!redirect.empty()) {
                vitest::HttpReply reply = vitest::HttpReply::Text(302, "");
                reply.headers.emplace_back("Location", redirect);
                redirect.clear();
                return reply;
            }
            if (!queued.empty()) {
                vitest::HttpReply reply = vitest::HttpReply::Text(200, queued.front().first);
                reply.delayMs = queued.front().second;
                queued.erase(queued.begin());
                return reply;
            }
            vitest::HttpReply reply = vitest::HttpReply::Text(200, answer);
            reply.delayMs = delayMs;
            return reply;
        }));
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        std::string base = "http://127.0.0.1:" + std::to_string(server.port());
        // Points the "config" server address at the loopback server's base URL; the
        // refused-connection test later repoints it.
        ASSERT_EQ(1, _tamsu_vi::CVServerAddress::Set(CVString("config"), CVString(base.c_str())));
        out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kCloudControlClsid), CVString(kCloudControlIid), &out));
        cc = static_cast<IVCloudControlInterface*>(out);
        // Cleared after creation so that only messages posted during the test body are seen.
        vitest::PostedMessages::Clear();
    }
    // Each fixture observer is detached under the type the tests use for it, whether or not a test
    // attached it; the return values are ignored. Release must then return 0.
    void TearDown() override {
        if (cc != nullptr) {
            cc->DetachCloudEventObserver(&longlink, CVString("longlink"));
            cc->DetachCloudEventObserver(&all, CVString("all"));
            cc->DetachCloudEventObserver(&other, CVString("y"));
            EXPECT_EQ(0, cc->Release());
        }
        if (cache != nullptr) cache->Release();
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
    }
    // Sets the fallback reply used once no redirect or queued answer is pending; the delay holds
    // for every later request until changed.
    void Answer(const std::string& text, int delay = 0) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = text;
        delayMs = delay;
    }
    // Starts a fetch and waits for its request.
    void Fetch() {
        // Counting requests first makes the wait require one new request, so a request from an
        // earlier fetch doesn't satisfy it.
        size_t before = server.Requests().size();
        ASSERT_EQ(1, cc->CCStartup());
        ASSERT_TRUE(server.WaitForRequests(before + 1, 10000));
    }
    // Drains for 500 ms; tests also call it only to give a fetch time to deliver.
    std::vector<PostedMessage> Posted() { return messages.Drain(500); }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer server;
    std::mutex mutex;
    std::string answer = kGood;
    std::string redirect;
    int delayMs = 0;
    // Answers for the next requests, in order, with their delays.
    std::vector<std::pair<std::string, int>> queued;
    IVCommonMemCacheInterface* cache = nullptr;
    IVCloudControlInterface* cc = nullptr;
    Observer longlink, all, other;
};

TEST_F(CloudControlJvmTest, PartsGoToTheObserversOfTheirTypeAndAreReplayed) {
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&longlink, CVString("longlink")));
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&all, CVString("all")));
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&other, CVString("y")));
    // Attaching the same observer twice under the same type returns 0, and so does a null
    // observer.
    EXPECT_EQ(0, cc->AttachCloudEventObserver(&other, CVString("y")));
    EXPECT_EQ(0, cc->AttachCloudEventObserver(nullptr, CVString("y")));
    Fetch();
    // A successful fetch posts no message.
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(std::vector<std::string>{"longlink"}, longlink.Take());
    EXPECT_EQ(std::vector<std::string>{"longlink,x"}, all.Take());
    // Nothing was stored when "other" attached, so it got no replay, and kGood has no "y" part.
    EXPECT_TRUE(other.Take().empty());
    std::string target = server.Requests().back().target;
    CVString s;
    cache->GetPhoneInfoUrl(s, 1, 0);
    // The suffix's clock field moves on between two reads.
    std::string expected = "/ccf/c?qt=ccf&version=2" + searchtest::Narrow(s);
    // The request must be "/ccf/c?qt=ccf&version=2" followed by the phone info URL, compared only
    // up to "&ctm=".
    EXPECT_EQ(expected.substr(0, expected.find("&ctm=")), target.substr(0, target.find("&ctm=")));

    // A later observer of another type gets an empty "cloud" at once.
    Observer late;
    // Now a configuration is stored, so attaching replays it at once; type "z" matches no part and
    // gives "-".
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&late, CVString("z")));
    EXPECT_EQ(std::vector<std::string>{"-"}, late.Take());
    // The same observer under another type counts as a new attachment and gets only the "x" part.
    EXPECT_EQ(1, cc->AttachCloudEventObserver(&late, CVString("x")));
    EXPECT_EQ(std::vector<std::string>{"x"}, late.Take());
    EXPECT_EQ(1, cc->DetachCloudEventObserver(&late, CVString("z")));
    EXPECT_EQ(1, cc->DetachCloudEventObserver(&late, CVString("x")));
    // A second detach of the same pair returns 0.
    EXPECT_EQ(0, cc->DetachCloudEventObserver(&late, CVString("x")));
}

TEST_F(CloudControlJvmTest, ShutdownStoresWithoutDelivering) {
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&all, CVString("all")));
    // The answer arrives after the shutdown (CCStartup itself enables).
    Answer(kGood, 300);
    Fetch();
    EXPECT_EQ(1, cc->CCShutdown(0));
    EXPECT_TRUE(Posted().empty());
    EXPECT_TRUE(all.Take().empty());
    // Stored all the same: a later observer gets it at once.
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&longlink, CVString("longlink")));
    EXPECT_EQ(std::vector<std::string>{"longlink"}, longlink.Take());
    // CCStartup enables delivery again.
    Answer(kGood);
    Fetch();
    Posted();
    EXPECT_EQ(std::vector<std::string>{"longlink,x"}, all.Take());
}

TEST_F(CloudControlJvmTest, UnusableAnswersAndFailedRequestsPost522) {
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&all, CVString("all")));
    // The cases are a nonzero err_no, a missing "result", an empty body and a body that isn't
    // JSON. Each posts 522 with 1 as its first argument.
    for (const char* bad : {R"({"result":{"err_no":5},"content":[]})", R"({"content":[]})", "", "not json"}) {
        Answer(bad);
        Fetch();
        EXPECT_EQ((std::vector<PostedMessage>{{522, 1, 0}}), Posted()) << bad;
    }
    EXPECT_TRUE(all.Take().empty());
    // A connection refused on this port never reaches the loopback server, so CCStartup is called
    // directly. It posts 522 with 2, and the drain waits longer.
    vitest::RefusingPort refusing;
    std::string closed = "http://127.0.0.1:" + std::to_string(refusing.port());
    ASSERT_EQ(1, _tamsu_vi::CVServerAddress::Set(CVString("config"), CVString(closed.c_str())));
    ASSERT_EQ(1, cc->CCStartup());
    EXPECT_EQ((std::vector<PostedMessage>{{522, 2, 0}}), messages.Drain(3000));
}

TEST_F(CloudControlJvmTest, RedirectsAreFollowed) {
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&all, CVString("all")));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex because the handler reads it; it answers only the next request.
        redirect = "http://127.0.0.1:" + std::to_string(server.port()) + "/moved";
    }
    Fetch();
    // The original request and the redirected one.
    ASSERT_TRUE(server.WaitForRequests(2, 10000));
    EXPECT_EQ(0u, server.Requests().back().target.rfind("/moved", 0));
    Posted();
    EXPECT_EQ(std::vector<std::string>{"longlink,x"}, all.Take());
}

TEST_F(CloudControlJvmTest, ATimedOutFetchPosts522With2) {
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&all, CVString("all")));
    // The timeout setter is only on the engine type. 300 ms is well below the 1500 ms delay, so
    // the fetch times out and posts 522 with 2.
    static_cast<CCloudControlEngine*>(cc)->SetTimeOutMs(300);
    Answer(kGood, 1500);
    ASSERT_EQ(1, cc->CCStartup());
    EXPECT_EQ((std::vector<PostedMessage>{{522, 2, 0}}), messages.Drain(2500));
    EXPECT_TRUE(all.Take().empty());
}

TEST_F(CloudControlJvmTest, OnlyTheLatestFetchIsDelivered) {
    // The first answer is slow and names "old"; a second fetch starts before
    // it arrives and its answer names "new": only "new" reaches observers.
    ASSERT_EQ(1, cc->AttachCloudEventObserver(&all, CVString("all")));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The first request gets "old" after 600 ms; the second gets "new" at once.
        queued.emplace_back(R"({"result":{"err_no":0},"content":[{"type":"old"}]})", 600);
        queued.emplace_back(R"({"result":{"err_no":0},"content":[{"type":"new"}]})", 0);
    }
    Fetch();
    // Two fetches in one millisecond would ask for the same URL.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(1, cc->CCStartup());
    // 1200 ms covers the slow "old" answer, so any delivery of it would show up in Take.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    Posted();
    EXPECT_EQ(std::vector<std::string>{"new"}, all.Take());
}

TEST_F(CloudControlJvmTest, SweepAllocationFailures) {
    // Making cloud control and starting a fetch under failing allocations:
    // a fetch that starts ends in the configuration or in message 522; one
    // that cannot start says so and sends nothing.
    ASSERT_EQ(0, cc->Release());
    cc = nullptr;
    IVCloudControlInterface* made = nullptr;
    int started = 0;
    size_t requests = 0;
    vitest::AllocFaultSweep sweep;
    sweep.name = "cloud control";
    sweep.mayRecover = true;
    // Records the request count before each run so verify can tell whether a failed start sent
    // anything.
    sweep.setup = [&] {
        made = nullptr;
        started = 0;
        requests = server.Requests().size();
        all.Take();
    };
    sweep.run = [&] {
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(kCloudControlClsid), CVString(kCloudControlIid), &out) != V_S_OK ||
            out == nullptr) {
            return false;
        }
        made = static_cast<IVCloudControlInterface*>(out);
        if (made->AttachCloudEventObserver(&all, CVString("all")) != 1) return false;
        // A start counts only when CCStartup returns 1; failed creation or attach also leaves
        // started at 0.
        started = made->CCStartup();
        return started == 1;
    };
    sweep.verify = [&](bool) {
        if (started == 1) {
            // Whichever comes first: the configuration or the failure.
            std::vector<std::string> updates;
            std::vector<int> posted;
            // Polls in 5 ms steps, for up to 5000 ms, until an update or a message arrives.
            for (int waited = 0; waited < 5000 && updates.empty() && posted.empty(); waited += 5) {
                updates = all.Take();
                posted = vitest::PostedMessages::Poll(5);
            }
            // Either the whole configuration reached the "all" observer, or the first message
            // polled was 522.
            EXPECT_TRUE(updates == std::vector<std::string>{"longlink,x"} || (!posted.empty() && posted[0] == 522));
        } else {
            // When nothing started, the server must have received no new request.
            EXPECT_EQ(requests, server.Requests().size());
        }
    };
    sweep.teardown = [&] {
        if (made != nullptr) {
            // The observer is detached before Release, which must drop the last reference, so
            // later runs don't reach it through a leftover instance.
            made->DetachCloudEventObserver(&all, CVString("all"));
            EXPECT_EQ(0, made->Release());
        }
        made = nullptr;
    };
    vitest::SweepAllocationFailures(sweep);
}

}  // namespace
