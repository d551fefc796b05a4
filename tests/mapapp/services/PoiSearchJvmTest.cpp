// The place sub-search made through its factory, with clients from the pool,
// an answer store in memory and a loopback search server: requests sent or
// answered from the store, and answers turned into result bundles with
// message 2000 read through Java.
#include <gtest/gtest.h>

#include <string>

#include "SearchTestSupport.h"

#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "services/search/JsonObjParser.h"
#include "services/search/PoiSearchInterface.h"
#include "services/search/RoutePlanSearchInterface.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::PostedMessage;

namespace {

// Creates a component through CVComServer by class and interface id, giving nullptr when creation
// fails so callers can ASSERT_NE on it.
template <typename T>
T* Create(const char* clsid, const char* iid) {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &out) != V_S_OK) return nullptr;
    return static_cast<T*>(out);
}

// Wires a place search to two pooled HTTP clients, a memory cache and a data store, with the
// server addresses pointed at a loopback server that answers {"result":{"type":11}} to every
// request.
class PoiSearchJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The message listener must be running, or the 2000 messages the search posts could not be
        // read with Next.
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        // The factory is registered first so that Create can make the search from kPoiSearchClsid.
        ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString(kPoiSearchClsid), IVPoiSearchFactory::CreateInstance));
        cache = Create<IVCommonMemCacheInterface>(kCommonMemCacheClsid, kCommonMemCacheIid);
        ASSERT_NE(nullptr, cache);
        CVBundle phone;
        phone.SetString(CVString("net"), CVString("1"));
        // The cache gets a phone bundle with only "net" set; the search's URLs take their phone
        // information from this cache.
        cache->Init(phone);
        ASSERT_TRUE(server.Start([](const vitest::HttpRequestRecord&) {
            return vitest::HttpReply::Text(200, R"({"result":{"type":11}})");
        }));
        // Points the server addresses at the loopback server; ResetAll in TearDown undoes it for
        // the next test.
        ASSERT_TRUE(vitest::UseLoopbackServer(server));
        pool = Create<IVHttpClientPoolInterface>(VI_HTTPCLIENTPOOL_CLSID, VI_HTTPCLIENTPOOL_IID);
        ASSERT_NE(nullptr, pool);
        // Two clients, passed to Init in this order, foreground first and background second; both
        // go back to the pool in TearDown.
        main = pool->GetHttpClient();
        background = pool->GetHttpClient();
        store = Create<IVDataStorageInterface>(VI_DATASTORAGE_SQLITE_CLSID, VI_DATASTORAGE_SQLITE_IID);
        ASSERT_NE(nullptr, store);
        // The store that the search reads answers from, keyed by the stripped request URL.
        ASSERT_EQ(1, store->Open(CVString(), CVString(), CVString("fifo"), 20, 0, 0));
        search = Create<CPoiSearchInterface>(kPoiSearchClsid, kPoiSearchIid);
        ASSERT_NE(nullptr, search);
        ASSERT_EQ(1, search->Init(main, background));
        search->SetDataStorage(store);
        request.SetString(CVString("keyword"), CVString("a"));
        request.SetInt(CVString("pagenum"), 0);
        request.SetInt(CVString("count"), 10);
        // Drops anything posted during setup so each test reads only its own messages.
        vitest::PostedMessages::Clear();
    }
    // Releases in reverse order of setup: the search before the store and clients it was given,
    // and the clients before their pool.
    void TearDown() override {
        if (search != nullptr) search->Release();
        if (store != nullptr) {
            store->Close();
            store->Release();
        }
        if (pool != nullptr) {
            pool->ReleaseHttpClient(main);
            pool->ReleaseHttpClient(background);
            pool->Release();
        }
        if (cache != nullptr) cache->Release();
        _tamsu_vi::CVServerAddress::ResetAll();
    }

    // The stripped URL of the last request, as the store keys it.
    CVString StoreKey() {
        // RemoveCTMFromURL strips the time field, so a repeated request for the same query gives
        // the same key.
        CVString url;
        search->GetRequsetUrl(url);
        CJsonObjParser::RemoveCTMFromURL(url);
        return url;
    }

    vitest::PostedMessages messages;
    vitest::LoopbackHttpServer server;
    IVCommonMemCacheInterface* cache = nullptr;
    IVHttpClientPoolInterface* pool = nullptr;
    _tamsu_vi::CVHttpClient* main = nullptr;
    _tamsu_vi::CVHttpClient* background = nullptr;
    IVDataStorageInterface* store = nullptr;
    CPoiSearchInterface* search = nullptr;
    CVBundle request;
};

TEST_F(PoiSearchJvmTest, AForceSearchIsSentAndThenAnsweredFromTheStore) {
    // Counter starts at 5; a sent request bumps it to 6, while an answer found in the store is
    // posted without a request and leaves it there.
    unsigned long counter = 5;
    ASSERT_EQ(1, search->ForceSearch(counter, request));
    EXPECT_EQ(6u, counter);
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    const std::string target = server.Requests()[0].target;
    // Compared only up to "&mb=", where the phone information begins.
    EXPECT_EQ("/?qt=con&c=-1&ie=utf-8&pn=0&rn=10&lc=0&oue=0&wd=a", target.substr(0, target.find("&mb=")));

    CVString key = StoreKey();
    std::string list = R"({"result":{"type":11,"op_addr":1},"addrs":[{"addr":"A"}]})";
    // The stored answer carries result type 11, which selects the place-list parser and the result
    // slot GetSearchResult(11) reads.
    ASSERT_EQ(1, store->SetKey(key, &list[0], static_cast<int>(list.size())));
    vitest::PostedMessages::Clear();
    EXPECT_EQ(1, search->ForceSearch(counter, request));
    EXPECT_EQ(6u, counter) << "no request from the store";
    PostedMessage m{};
    ASSERT_TRUE(messages.Next(m, 5000));
    // A posted success reads {2000, type, 0}.
    EXPECT_EQ((PostedMessage{2000, 11, 0}), m);
    EXPECT_EQ(1u, server.RequestCount());
    ASSERT_NE(nullptr, search->GetSearchResult(11));
    EXPECT_EQ(1, search->GetSearchResult(11)->GetBool(CVString("op_addr")));

    // A stored answer without a type makes ForceSearch return 0 and post nothing, and no request
    // goes out in its place.
    std::string untyped = R"({"result":{}})";
    store->Remove(key);
    ASSERT_EQ(1, store->SetKey(key, &untyped[0], static_cast<int>(untyped.size())));
    EXPECT_EQ(0, search->ForceSearch(counter, request));
    EXPECT_EQ(6u, counter);
    EXPECT_FALSE(messages.Next(m, 200));
    EXPECT_EQ(1u, server.RequestCount()) << "nothing sent";
}

// A request without mbr fails map-bound and area search, one without x_y fails the general search,
// and an empty keyword fails one-box search; after Init with null clients, one-box and force
// searches fail too, so the counter and the server stay at 0.
TEST_F(PoiSearchJvmTest, IncompleteRequestsAndMissingClientsSendNothing) {
    unsigned long counter = 0;
    CVBundle noMbr(request);
    EXPECT_EQ(0, search->MapBoundSearch(counter, noMbr));
    EXPECT_EQ(0, search->AreaSearch(counter, noMbr));
    EXPECT_EQ(0, search->GeneralPOISearch(counter, noMbr)) << "no x_y";
    CVBundle empty(request);
    empty.SetString(CVString("keyword"), CVString());
    EXPECT_EQ(0, search->OneSearch(counter, empty));
    ASSERT_EQ(1, search->Init(nullptr, nullptr));
    EXPECT_EQ(0, search->OneSearch(counter, request));
    EXPECT_EQ(0, search->ForceSearch(counter, request));
    EXPECT_EQ(0u, counter);
    EXPECT_EQ(0u, server.RequestCount());
}

// ProcAppSearchResData posts {2000, type, 0} on success and {2000, 0, code} otherwise. An empty
// list (op_addr 0 with no content or an empty one, or type 21 with empty content) posts code 11
// although the list parser accepts it; a parser failure or the unknown type 99 posts 3.
TEST_F(PoiSearchJvmTest, AnswersPostTheirResultOrAFailureCode) {
    struct Case {
        int type;
        const char* json;
        int answer;
        PostedMessage message;
    };
    const Case cases[] = {
        {11, R"({"result":{"op_addr":0},"content":[]})", 0, {2000, 0, 11}},
        {11, R"({"result":{"op_addr":1},"addrs":[{"addr":"A"}]})", 1, {2000, 11, 0}},
        {11, R"({"result":{"op_addr":1}})", 0, {2000, 0, 3}},
        {11, R"({"result":{"op_addr":0}})", 0, {2000, 0, 11}},
        {11, R"({"result":{},"suggest_query":[{"query":"q"}]})", 1, {2000, 11, 0}},
        {21, R"({"result":{},"content":[]})", 0, {2000, 0, 11}},
        {12, R"({"result":{},"content":[],"center":{"poi":[{"name":"c"}]}})", 1, {2000, 12, 0}},
        {12, R"({"result":{},"content":[{"name":"p"}]})", 0, {2000, 0, 3}},
        {2, R"({"content":{"city_type":2}})", 1, {2000, 2, 0}},
        {99, R"({"result":{}})", 0, {2000, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The tree is freed right after the call, so everything the search keeps must already be
        // copied into its own bundles.
        _tamsu_vi::cJSON* json = _tamsu_vi::cJSON_Parse(c.json);
        int type = c.type;
        int code = -1;
        EXPECT_EQ(c.answer, search->ProcAppSearchResData(type, json, code));
        _tamsu_vi::cJSON_Delete(json);
        PostedMessage m{};
        ASSERT_TRUE(messages.Next(m, 5000));
        EXPECT_EQ(c.message, m);
        if (c.type == 12 && c.answer == 0) {
            EXPECT_EQ(1, search->GetSearchResult(12)->GetInt(CVString("count"))) << "filled before it failed";
        }
    }
    // The city query's result is still held after the later cases, and type 99 stored no result at
    // all.
    EXPECT_EQ(12, search->GetSearchResult(2)->GetInt(CVString("level")));
    EXPECT_EQ(nullptr, search->GetSearchResult(99));
}

// The route-plan sub-search beside it: server errors become codes 14 and
// 11 by kind, parses post their type, stored answers serve again.
TEST_F(PoiSearchJvmTest, RoutePlanAnswersAndRequests) {
    ASSERT_EQ(V_S_OK,
              CVComServer::ComRegist(CVString(kRoutePlanSearchClsid), IVRoutePlanSearchFactory::CreateInstance));
    // The route search is made from its own class id once its factory is registered; it is
    // released at the end of the test by hand.
    auto* route = Create<CRoutePlanSearchInterface>(kRoutePlanSearchClsid, kRoutePlanSearchIid);
    ASSERT_NE(nullptr, route);
    struct Case {
        int type;
        const char* json;
        int answer;
        PostedMessage message;
    };
    const Case cases[] = {
        {20, R"({"result":{"error":4}})", 0, {2000, 0, 14}}, {20, R"({"result":{"error":1}})", 0, {2000, 0, 11}},
        {31, R"({"result":{"error":4}})", 0, {2000, 0, 14}}, {14, R"({"result":{"error":1}})", 0, {2000, 0, 14}},
        {14, R"({"result":{"error":4}})", 0, {2000, 0, 11}}, {20, R"({"result":{},"content":{}})", 1, {2000, 20, 0}},
        {14, R"({"result":{}})", 0, {2000, 0, 3}},           {99, R"({"result":{}})", 0, {2000, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        _tamsu_vi::cJSON* json = _tamsu_vi::cJSON_Parse(c.json);
        int type = c.type;
        int code = -1;
        EXPECT_EQ(c.answer, route->ProcAppSearchResData(type, json, code));
        _tamsu_vi::cJSON_Delete(json);
        PostedMessage m{};
        ASSERT_TRUE(messages.Next(m, 5000));
        EXPECT_EQ(c.message, m);
    }

    CVBundle trip;
    CVBundle node;
    node.SetInt(CVString("type"), 0);
    node.SetString(CVString("keyword"), CVString("a"));
    trip.SetBundle(CVString("start"), node);
    trip.SetBundle(CVString("end"), node);
    unsigned long counter = 0;
    EXPECT_EQ(0, route->RoutePlanByCar(counter, trip)) << "no client";
    ASSERT_EQ(1, route->Init(main));
    route->SetDataStorage(store);
    // badNode copies trip before node changes, so only badNode's end has type 3, which the foot
    // plan rejects without a request; trip keeps its type 0 end.
    CVBundle badNode(trip);
    node.SetInt(CVString("type"), 3);
    badNode.SetBundle(CVString("end"), node);
    EXPECT_EQ(0, route->RoutePlanByFoot(counter, badNode));
    EXPECT_EQ(0u, counter);
    // A sent car plan bumps the counter from 0 to 1 and reaches the loopback server.
    ASSERT_EQ(1, route->RoutePlanByCar(counter, trip));
    EXPECT_EQ(1u, counter);
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    // The typed answer is stored under the stripped URL, so the next car plan is answered from the
    // store: the counter stays 1 and type 20 is posted.
    CVString key;
    route->GetRequsetUrl(key);
    CJsonObjParser::RemoveCTMFromURL(key);
    std::string answer = R"({"result":{"type":20},"content":{}})";
    ASSERT_EQ(1, store->SetKey(key, &answer[0], static_cast<int>(answer.size())));
    vitest::PostedMessages::Clear();
    EXPECT_EQ(1, route->RoutePlanByCar(counter, trip));
    EXPECT_EQ(1u, counter);
    PostedMessage m{};
    ASSERT_TRUE(messages.Next(m, 5000));
    EXPECT_EQ((PostedMessage{2000, 20, 0}), m);
    EXPECT_EQ(20, route->GetSearchResult()->GetInt(CVString("result_type")));
    route->Release();
}

}  // namespace
