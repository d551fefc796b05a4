// The HTTP client pool through the registry: one shared object, 36 clients
// lent one at a time, what a client given back has forgotten (seen on the
// client and in the request the loopback server gets), and a request in
// flight that must not reach the next borrower.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "EngineComponents.h"
#include "HttpTestSupport.h"
#include "LoopbackServer.h"
#include "core/VComServer.h"
#include "core/VHttpClientPool.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVHttpClient;
using _tamsu_vi::HTTP_EVENT_COMPLETE;
using httptest::Recorder;
using httptest::Str;

// Asks the registry for the shared pool. If creation fails, the EXPECT records it and out stays
// null, so the caller gets nullptr, which SetUp turns into a fatal assertion.
IVHttpClientPoolInterface* CreatePool() {
    void* out = nullptr;
    EXPECT_EQ(V_S_OK,
              CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out));
    return static_cast<IVHttpClientPoolInterface*>(out);
}

class HttpClientPoolTest : public ::testing::Test {
protected:
    // Components are registered before CreatePool because the registry resolves the class id
    // against them.
    void SetUp() override {
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        pool_ = CreatePool();
        ASSERT_NE(nullptr, pool_);
    }
    void TearDown() override {
        if (pool_ != nullptr) {
            // An answer of 0 means this was the last reference: the test left no extra AddRef
            // behind, and the pool is gone before UnitComServer tears the registry down.
            EXPECT_EQ(0, pool_->Release());
        }
        CVComServer::UnitComServer();
    }
    IVHttpClientPoolInterface* pool_ = nullptr;
};

TEST_F(HttpClientPoolTest, TheRegistryHandsOutOneSharedPool) {
    // The registry returns the same object each time and counts each creation as a reference. Two
    // creations make 2, AddRef makes 3, and the two releases bring it back to 1 for TearDown's
    // final Release.
    IVHttpClientPoolInterface* again = CreatePool();
    EXPECT_EQ(pool_, again);
    EXPECT_EQ(3, pool_->AddRef()) << "two creations, one more reference";
    EXPECT_EQ(2, pool_->Release());
    EXPECT_EQ(1, again->Release());

    // out points at a local sentinel so the test can see that QueryInterface and the factory leave
    // it untouched when they answer V_E_NOTIMPL. This holds both for an IID string and for a null
    // out pointer.
    int sentinel = 0;
    void* out = &sentinel;
    EXPECT_EQ(V_E_NOTIMPL, pool_->QueryInterface(CVString("tamsu_base_httpclientpool_interface"), &out));
    EXPECT_EQ(V_E_NOTIMPL, pool_->QueryInterface(CVString(VI_HTTPCLIENTPOOL_IID), nullptr));
    EXPECT_EQ(&sentinel, out);
    EXPECT_EQ(V_E_NOTIMPL, IVHttpClientPoolFactory::CreateInstance(CVString("tamsu_base_httpclientpool_0"), &out));
    EXPECT_EQ(&sentinel, out);
}

TEST_F(HttpClientPoolTest, ThirtySixClientsAreLentAndAGivenBackOneComesOutNext) {
    std::set<CVHttpClient*> lent;
    std::vector<CVHttpClient*> order;
    // The set catches duplicates. Thirty-six distinct pointers show the pool lends at least 36
    // clients, and the null from the 37th call shows it lends no more.
    for (int i = 0; i < 36; ++i) {
        CVHttpClient* c = pool_->GetHttpClient();
        ASSERT_NE(nullptr, c) << i;
        lent.insert(c);
        order.push_back(c);
    }
    EXPECT_EQ(36u, lent.size());
    EXPECT_EQ(nullptr, pool_->GetHttpClient());
    // Returning client 17 frees exactly one slot. The next call hands out that same client, and
    // the call after it again finds none.
    EXPECT_EQ(1, pool_->ReleaseHttpClient(order[17]));
    EXPECT_EQ(order[17], pool_->GetHttpClient());
    EXPECT_EQ(nullptr, pool_->GetHttpClient());

    CVHttpClient foreign;
    // A null pointer and a client the pool never made are both refused with 0, and no slot becomes
    // free.
    EXPECT_EQ(0, pool_->ReleaseHttpClient(nullptr));
    EXPECT_EQ(0, pool_->ReleaseHttpClient(&foreign));
    EXPECT_EQ(nullptr, pool_->GetHttpClient()) << "nothing was freed";
    // Every client, including the one lent twice, is out at this point. Each release therefore
    // answers 1, and the pool is whole again for TearDown.
    for (CVHttpClient* c : order) EXPECT_EQ(1, pool_->ReleaseHttpClient(c));
}

TEST_F(HttpClientPoolTest, TheLastReleaseDestroysTheClientsAndTheNextPoolIsFresh) {
    CVHttpClient* c = pool_->GetHttpClient();
    ASSERT_NE(nullptr, c);
    c->SetTimeOut(1234);
    // The release must answer 0 so that this pool is destroyed; c is not touched after it.
    EXPECT_EQ(0, pool_->Release());
    pool_ = CreatePool();
    ASSERT_NE(nullptr, pool_);
    std::vector<CVHttpClient*> all;
    // Had any client survived the old pool, its time-out of 1234 would show here. Instead, all 36
    // must carry 10000 and range mode 1.
    for (int i = 0; i < 36; ++i) {
        CVHttpClient* fresh = pool_->GetHttpClient();
        ASSERT_NE(nullptr, fresh) << i << ": every client is free in a new pool";
        EXPECT_EQ(10000u, fresh->GetTimeOut()) << i;
        EXPECT_EQ(1, fresh->m_bRangeMode) << i;
        all.push_back(fresh);
    }
    for (CVHttpClient* x : all) pool_->ReleaseHttpClient(x);
}

TEST_F(HttpClientPoolTest, AClientGivenBackForgetsWhatItsBorrowerSet) {
    vitest::LoopbackHttpServer server;
    ASSERT_TRUE(server.StartResource(std::make_shared<const std::string>(httptest::Pattern(50000))));
    CVHttpClient* c = pool_->GetHttpClient();
    ASSERT_NE(nullptr, c);
    Recorder before;
    // Every option is moved away from what a fresh client has, and an observer is attached, so
    // each check after the hand-back tests one reset.
    c->m_bRangeMode = 0;
    c->m_bRangeInUrl = 1;
    c->SetUseGzip(1);
    c->SetKeepAlive(1);
    c->SetUseMMProxy(1);
    c->SetTimeOut(500);
    c->AttachHttpEventObserver(&before);
    ASSERT_EQ(1, pool_->ReleaseHttpClient(c));

    // The pool hands out this same client because it is the only one freed.
    ASSERT_EQ(c, pool_->GetHttpClient());
    EXPECT_EQ(1, c->m_bRangeMode);
    EXPECT_EQ(0, c->m_bRangeInUrl);
    EXPECT_EQ(0, c->IsUseMMProxy());
    EXPECT_EQ(0, c->IsHttpRequestUseGzip());
    EXPECT_EQ(0, c->IsKeepAlive());
    EXPECT_EQ(10000u, c->GetTimeOut());
    EXPECT_EQ(0, c->GetObserverCount());

    Recorder after;
    c->AttachHttpEventObserver(&after);
    CVString url = Str(server.Url("/tile"));
    // The request shows the reset on the wire as well. The old observer must see no events, and
    // every request the server records must ask for a range in a header rather than in the URL,
    // without gzip and without keep-alive.
    ASSERT_EQ(1, c->RequestGet(url, 5));
    ASSERT_TRUE(after.WaitForEnd());
    EXPECT_EQ(1, after.Count(HTTP_EVENT_COMPLETE));
    EXPECT_EQ(httptest::Pattern(50000), after.Body());
    EXPECT_TRUE(before.Events().empty());
    std::vector<vitest::HttpRequestRecord> requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    for (const vitest::HttpRequestRecord& r : requests) {
        EXPECT_TRUE(r.HasHeader("Range")) << r.head << "range download is on";
        EXPECT_EQ(std::string::npos, r.target.find("Range=")) << r.head;
        EXPECT_EQ(std::string::npos, r.Header("Accept-Encoding").find("gzip")) << r.head;
        EXPECT_NE("Keep-Alive", r.Header("Connection")) << r.head;
    }
    EXPECT_EQ(1, pool_->ReleaseHttpClient(c));
}

TEST_F(HttpClientPoolTest, ARequestInFlightIsCancelledWhenItsClientIsGivenBack) {
    // The server holds its answer until the client has changed hands.
    std::mutex m;
    std::condition_variable cv;
    bool answer = false;
    vitest::LoopbackHttpServer server;
    // The handler blocks each request until answer turns true or ten seconds pass. This keeps the
    // reply from arriving before the client has been returned and lent again.
    ASSERT_TRUE(server.Start([&](const vitest::HttpRequestRecord&) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return answer; });
        return vitest::HttpReply::Text(200, "stale answer");
    }));
    CVHttpClient* c = pool_->GetHttpClient();
    ASSERT_NE(nullptr, c);
    // With range mode off the download is a single request, so waiting for one request shows that
    // it is in flight.
    c->m_bRangeMode = 0;
    Recorder first;
    c->AttachHttpEventObserver(&first);
    CVString url = Str(server.Url("/slow"));
    ASSERT_EQ(1, c->RequestGet(url, 1));
    // Waiting until the server holds the request makes sure the release happens while the request
    // is in flight, not before it was sent.
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    ASSERT_EQ(1, pool_->ReleaseHttpClient(c));

    ASSERT_EQ(c, pool_->GetHttpClient());
    Recorder second;
    c->AttachHttpEventObserver(&second);
    {
        // answer is set under the mutex so the waiting predicate sees it; notify_all then wakes
        // the handler to send the stale reply.
        std::lock_guard<std::mutex> lock(m);
        answer = true;
    }
    cv.notify_all();
    // The stale answer, had the request lived on, would arrive within this.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(second.Codes().empty()) << "first event " << (second.Codes().empty() ? 0 : second.Codes()[0]);
    // Neither observer may hear the stale answer: the new borrower gets no event at all, and the
    // first one gets no completion.
    EXPECT_EQ(0, first.Count(HTTP_EVENT_COMPLETE));
    EXPECT_EQ(1, pool_->ReleaseHttpClient(c));
    server.Stop();
}

}  // namespace
