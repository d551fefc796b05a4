// The search front made through its factory over the pool's clients, with
// the search servers' stand-in on loopback: requests relayed as range
// downloads, answers assembled per client, converted, parsed and posted as
// message 2000 (read through Java), the store of recent answers, and the
// failure codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "SearchServer.h"
#include "SearchTestSupport.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VHttpClientPool.h"
#include "services/search/JsonObjParser.h"
#include "services/search/SearchControl.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using vitest::PostedMessage;
using vitest::SearchAnswer;

namespace {

using searchtest::Narrow;

// A type 11 list with one address and one poi. Tests reuse it wherever they need a quick
// successful answer; its single poi is why the count checked at the stale-delivery test is 1.
const char kPoiList[] = R"({"result":{"type":11,"op_addr":1},"addrs":[{"addr":"A"}],"content":[{"name":"P"}]})";

// Turns UTF-8 test text into a CVString, so it can be compared with names the parsers produce.
CVString Utf8(const std::string& text) {
    return _tamsu_vi::CVCMMap::Utf8ToUnicode(text.c_str(), static_cast<unsigned>(text.size()));
}

// Strips the CTM time field, so two URLs built at different moments still compare equal.
std::string WithoutTime(const std::string& url) {
    CVString s(url.c_str());
    CJsonObjParser::RemoveCTMFromURL(s);
    return Narrow(s);
}

// Each test gets a started message capture, the registered components, and a memory cache
// initialised with net set to 1. It also gets the local server wired in as every server address,
// and a search front. The cache is created and initialised before the front is made.
class SearchControlJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out));
        cache = static_cast<IVCommonMemCacheInterface*>(out);
        CVBundle phone;
        phone.SetString(CVString("net"), CVString("1"));
        cache->Init(phone);
        ASSERT_TRUE(server.Start());
        // TearDown undoes this with ResetAll, which also undoes SetAll in the failure test.
        ASSERT_TRUE(vitest::UseLoopbackServer(server.Server()));
        front = MakeFront();
        ASSERT_NE(nullptr, front);
        control = static_cast<CSearchControl*>(front);
        // Drops anything posted during setup, so Next sees only what the test itself causes.
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        // Tests that release the front themselves set it to null, so it is not released twice
        // here.
        if (front != nullptr) front->Release();
        if (cache != nullptr) cache->Release();
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
    }

    // Registers the factory and then creates the front. It returns null when creation fails, so
    // SetUp's assertion catches the failure.
    static CSearchInterface* MakeFront() {
        CVComServer::ComRegist(CVString(kSearchClsid), IVSearchFactory::CreateInstance);
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(kSearchClsid), CVString(kSearchIid), &out) != V_S_OK) {
            return nullptr;
        }
        return static_cast<CSearchInterface*>(out);
    }

    // The one-box request of the place search.
    static CVBundle OneBox(const char* keyword) {
        CVBundle b;
        b.SetString(CVString("keyword"), CVString(keyword));
        b.SetInt(CVString("count"), 10);
        b.SetString(CVString("cityid"), CVString("131"));
        CVBundle bound;
        bound.SetInt(CVString("level"), 12);
        bound.SetInt(CVString("ll_x"), 100);
        bound.SetInt(CVString("ll_y"), 200);
        bound.SetInt(CVString("ru_x"), 300);
        bound.SetInt(CVString("ru_y"), 400);
        b.SetBundle(CVString("mapbound"), bound);
        return b;
    }

    // The phone information without its time field, as URLs carry it.
    std::string Suffix(int shortForm) {
        CVString s;
        cache->GetPhoneInfoUrl(s, 1, shortForm);
        CJsonObjParser::RemoveCTMFromURL(s);
        return Narrow(s);
    }

    // The message starts zeroed and the result of messages.Next is not checked, so the caller's
    // comparison against the expected message decides the outcome.
    PostedMessage Next(long timeoutMs = 10000) {
        PostedMessage m{0, 0, 0};
        messages.Next(m, timeoutMs);
        return m;
    }

    // Returns an empty string when the server has seen no request.
    std::string LastUrl() {
        auto requests = server.Requests();
        return requests.empty() ? std::string() : requests.back().url;
    }

    vitest::PostedMessages messages;
    vitest::SearchServer server;
    IVCommonMemCacheInterface* cache = nullptr;
    CSearchInterface* front = nullptr;
    CSearchControl* control = nullptr;
};

// A PostedMessage reads as message id, result type and error code; a success carries code 0.
TEST_F(SearchControlJvmTest, OneSearchRunsToTheResultAndIsThenServedFromTheStore) {
    server.SetAnswer("qt=s", SearchAnswer::Json(R"({"result":{"type":11},"content":[{"name":"北京站"},{"name":"B"}]})",
                                                SearchAnswer::kGzip));
    CVBundle box = OneBox("a");
    ASSERT_EQ(1, front->OneSearch(box));
    EXPECT_EQ((PostedMessage{2000, 11, 0}), Next());
    ASSERT_EQ(1u, server.RequestCount());
    // The query repeats the OneBox fields in a fixed order, with wd last before the fixed tail and
    // the phone suffix.
    EXPECT_EQ(server.Base() +
                  "/?qt=s&c=131&l=12&b=(100,200;300,400)&ie=utf-8&tn=wl01&pn=0&rn=10&lc=0&oue=0&lrn=20&extinfo=32&wd=a"
                  "&req=1&version=3" +
                  Suffix(0),
              WithoutTime(LastUrl()));
    EXPECT_NE(std::string::npos, server.Requests()[0].target.find("/?qt=rg&url=")) << "relayed as a range download";

    CVBundle* list = front->GetSearchResult(11);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(11, list->GetInt(CVString("result_type")));
    ASSERT_NE(nullptr, list->GetBundleArray(CVString("pois")));
    EXPECT_TRUE(*(*list->GetBundleArray(CVString("pois")))[0].GetString(CVString("name")) == Utf8("北京站"));
    // Types 12 and 21 resolve to the same stored list as 11, and an unknown type gives null.
    EXPECT_EQ(list, front->GetSearchResult(12));
    EXPECT_EQ(list, front->GetSearchResult(21));
    EXPECT_EQ(nullptr, front->GetSearchResult(99));

    ASSERT_EQ(1, front->OneSearch(box));
    EXPECT_EQ((PostedMessage{2000, 11, 0}), Next());
    EXPECT_EQ(1u, server.RequestCount()) << "the same search again comes from the store";
}

// The one-box answer is delayed by 400 ms, so the background answer (type 510) is posted first.
// The repeated one-box search still comes from the store, as the request count stays at 2, so the
// background answer did not replace the one-box entry.
TEST_F(SearchControlJvmTest, ABackgroundAnswerDoesNotTakeTheOneBoxEntry) {
    SearchAnswer slow = SearchAnswer::Json(kPoiList);
    slow.delayMs = 400;
    server.SetAnswer("qt=s", slow);
    server.SetAnswer("qt=bkg_data_ex", SearchAnswer::Json(R"({"result":{"type":510}})"));
    CVBundle box = OneBox("a");
    ASSERT_EQ(1, front->OneSearch(box));
    CVBundle background;
    background.SetString(CVString("keyword"), CVString("b"));
    _tamsu_vi::CVArray<CVString> points;
    points.Add(CVString("1,2"));
    background.SetStringArray(CVString("x_y"), points);
    ASSERT_EQ(1, front->GeneralPOISearch(background));
    EXPECT_EQ((PostedMessage{2000, 510, 0}), Next());
    EXPECT_EQ((PostedMessage{2000, 11, 0}), Next());
    ASSERT_EQ(1, front->OneSearch(box));
    EXPECT_EQ((PostedMessage{2000, 11, 0}), Next());
    EXPECT_EQ(2u, server.RequestCount());
}

// Worked case: k0 to k20 make 21 requests. Repeating k20 keeps the count at 21, but k0 has been
// pushed out by the twentieth later list, so it costs a 22nd request.
TEST_F(SearchControlJvmTest, TheStoreKeepsTheTwentyLatestListsAndSkipsSomeTypes) {
    server.SetAnswer("qt=s", SearchAnswer::Json(kPoiList));
    for (int i = 0; i <= 20; ++i) {
        CVBundle box = OneBox(("k" + std::to_string(i)).c_str());
        ASSERT_EQ(1, front->OneSearch(box));
        ASSERT_EQ((PostedMessage{2000, 11, 0}), Next()) << i;
    }
    ASSERT_EQ(21u, server.RequestCount());
    CVBundle latest = OneBox("k20");
    ASSERT_EQ(1, front->OneSearch(latest));
    EXPECT_EQ((PostedMessage{2000, 11, 0}), Next());
    EXPECT_EQ(21u, server.RequestCount());
    CVBundle first = OneBox("k0");
    ASSERT_EQ(1, front->OneSearch(first));
    EXPECT_EQ((PostedMessage{2000, 11, 0}), Next());
    EXPECT_EQ(22u, server.RequestCount()) << "the first answer left the store";

    struct Case {
        int type;
        const char* body;
    };
    // Answers of these five types are posted but not stored. Searching each one twice therefore
    // sends two requests.
    const Case unstored[] = {
        {2, R"({"result":{"type":2},"content":{}})"},
        {7, R"({"result":{"type":7}})"},
        {18, R"({"result":{"type":18},"content":[]})"},
        {23, R"({"result":{"type":23}})"},
        {26, R"({"result":{"type":26},"content":["1,2","12"]})"},
    };
    for (const Case& c : unstored) {
        SCOPED_TRACE(c.type);
        server.SetAnswer("qt=s", SearchAnswer::Json(c.body));
        CVBundle box = OneBox(("t" + std::to_string(c.type)).c_str());
        const size_t before = server.RequestCount();
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(1, front->OneSearch(box));
            EXPECT_EQ((PostedMessage{2000, c.type, 0}), Next());
        }
        EXPECT_EQ(before + 2, server.RequestCount());
    }
}

TEST_F(SearchControlJvmTest, FailuresArePostedWithTheirCodes) {
    // 700000 bytes of padding make an otherwise valid typed answer, which is expected to fail with
    // code 3 like the unparsable bodies.
    std::string big = R"({"result":{"type":11},"pad":")" + std::string(700000, 'x') + "\"}";
    SearchAnswer slow = SearchAnswer::Json(kPoiList);
    slow.delayMs = 1500;
    struct Case {
        const char* name;
        SearchAnswer answer;
        int code;
    };
    const Case cases[] = {
        {"not JSON", SearchAnswer::Json("<html>"), 3},
        {"empty gzip", SearchAnswer::Json("", SearchAnswer::kGzip), 3},
        {"no result type", SearchAnswer::Json(R"({"result":{}})"), 11},
        {"chunked, not JSON", SearchAnswer::Json("{oops", SearchAnswer::kChunked), 3},
        {"too large", SearchAnswer::Json(big), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetAnswer("qt=s", c.answer);
        CVBundle box = OneBox(c.name);
        ASSERT_EQ(1, front->OneSearch(box));
        // Posts are collected for 200 ms more after the first one, and every one of them must be
        // the failure. A failed answer must not also post a result.
        std::vector<PostedMessage> got{Next()};
        for (const PostedMessage& m : messages.Drain(200)) got.push_back(m);
        for (const PostedMessage& m : got) EXPECT_EQ((PostedMessage{2000, 0, c.code}), m);
        // The next answer of the path parses whole, whatever the last one left.
        server.SetAnswer("qt=s", SearchAnswer::Json(kPoiList));
        CVBundle again = OneBox("after");
        // Every round uses the same "after" keyword. Without clearing the cache, later rounds
        // would be served from the store and send no request.
        front->CleanDataCache();
        ASSERT_EQ(1, front->OneSearch(again));
        EXPECT_EQ((PostedMessage{2000, 11, 0}), Next());
    }

    // The 200 ms limit is below the 1500 ms delay of the slow answer, so the search ends with code
    // 8.
    control->SetTimeOut(200);
    server.SetAnswer("qt=s", slow);
    CVBundle timed = OneBox("slow");
    ASSERT_EQ(1, front->OneSearch(timed));
    EXPECT_EQ((PostedMessage{2000, 0, 8}), Next());

    // Every server address is pointed at a port that refuses connections, which gives code 2.
    // TearDown restores the addresses.
    vitest::RefusingPort refused;
    _tamsu_vi::CVServerAddress::SetAll(CVString(("http://127.0.0.1:" + std::to_string(refused.port())).c_str()));
    CVBundle nowhere = OneBox("refused");
    ASSERT_EQ(1, front->OneSearch(nowhere));
    EXPECT_EQ((PostedMessage{2000, 0, 2}), Next());
}

// An answer with no result type fails with code 11 while the last request was a place search. Once
// a suggestion request is made, the same kind of answer is parsed as a suggestion (506), even for
// a later OneSearch, until CancelRequest.
TEST_F(SearchControlJvmTest, UntypedAnswersFollowTheLastRequestKind) {
    server.SetAnswer("qt=s", SearchAnswer::Json(R"({"result":{}})"));
    server.SetAnswer("/su", SearchAnswer::Json(R"({"q":"a","s":["x$y$z$a$1$"]})"));
    CVBundle box = OneBox("a");
    ASSERT_EQ(1, front->OneSearch(box));
    EXPECT_EQ((PostedMessage{2000, 0, 11}), Next());
    CVBundle suggest;
    suggest.SetString(CVString("keyword"), CVString("a"));
    ASSERT_EQ(1, front->SuggestionSearch(suggest));
    EXPECT_EQ((PostedMessage{2000, 506, 0}), Next());
    // Still a suggestion until CancelRequest.
    CVBundle other = OneBox("b");
    server.SetAnswer("qt=s", SearchAnswer::Json(R"({"q":"b"})"));
    ASSERT_EQ(1, front->OneSearch(other));
    EXPECT_EQ((PostedMessage{2000, 506, 0}), Next());
    front->CancelRequest();
    CVBundle third = OneBox("c");
    ASSERT_EQ(1, front->OneSearch(third));
    EXPECT_EQ((PostedMessage{2000, 0, 11}), Next());

    // The tool path: a recommended-links request makes untyped answers
    // links, until CancelRequest.
    server.SetAnswer("qt=rgc", SearchAnswer::Json(R"([{"name":"n","url":"u","summary":"s"}])"));
    server.SetAnswer("/product/list", SearchAnswer::Json(R"([{"name":"n","url":"u","summary":"s"}])"));
    // After a links request, the reverse-geocode answer, which has no type, is also parsed as
    // links (513). After CancelRequest it fails with code 11.
    ASSERT_EQ(1, front->RecommandLinkSearch());
    EXPECT_EQ((PostedMessage{2000, 513, 0}), Next());
    _tamsu_vi::_VPoint point;
    ASSERT_EQ(1, front->ReverseGeocodeSearch(point));
    EXPECT_EQ((PostedMessage{2000, 513, 0}), Next());
    front->CancelRequest();
    ASSERT_EQ(1, front->ReverseGeocodeSearch(point));
    EXPECT_EQ((PostedMessage{2000, 0, 11}), Next());
}

// A links body made of 20000 spaces inside brackets fails with code 3, and only failure messages
// follow it.
TEST_F(SearchControlJvmTest, OversizedToolAnswersAndStaleCompletionsPostNothingElse) {
    server.SetAnswer("/product/list", SearchAnswer::Json("[" + std::string(20000, ' ') + "]"));
    ASSERT_EQ(1, front->RecommandLinkSearch());
    std::vector<PostedMessage> got{Next()};
    for (const PostedMessage& m : messages.Drain(200)) got.push_back(m);
    for (const PostedMessage& m : got) EXPECT_EQ((PostedMessage{2000, 0, 3}), m);

    server.SetAnswer("qt=s", SearchAnswer::Json(kPoiList));
    CVBundle box = OneBox("a");
    ASSERT_EQ(1, front->OneSearch(box));
    EXPECT_EQ((PostedMessage{2000, 11, 0}), Next());
    _tamsu_vi::tag_MessageExtParam ext{0, 0, 0};  // request id 0, below the counter
    const char body[] = R"({"result":{"type":11},"content":[]})";
    control->Update(control->Client(0), _tamsu_vi::HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(body),
                    sizeof body - 1, ext);
    control->Update(control->Client(0), _tamsu_vi::HTTP_EVENT_COMPLETE, 0, 0, ext);
    // The stale delivery posts nothing and leaves the stored list alone. Its empty content would
    // otherwise have changed the count that came from kPoiList's one poi.
    EXPECT_TRUE(messages.Drain(300).empty());
    EXPECT_EQ(1, front->GetSearchResult(11)->GetInt(CVString("count")));
}

// The answer keeps redirecting. Following stops after three repeats, and exactly one code 2
// message is posted.
TEST_F(SearchControlJvmTest, ARedirectLoopEndsWithCodeTwo) {
    SearchAnswer moved;
    moved.location = server.Base() + "/elsewhere";
    server.SetAnswer("qt=s", moved);
    CVBundle box = OneBox("a");
    ASSERT_EQ(1, front->OneSearch(box));
    EXPECT_EQ((PostedMessage{2000, 0, 2}), Next());
    EXPECT_TRUE(messages.Drain(300).empty());
    EXPECT_EQ(4u, server.RequestCount()) << "the request and three repeats";
}

// Release returns 0 while the 300 ms answer is still pending, and no message arrives in the
// following 500 ms.
TEST_F(SearchControlJvmTest, ReleasingTheFrontWhileAnAnswerIsDueDeliversNothing) {
    SearchAnswer slow = SearchAnswer::Json(kPoiList);
    slow.delayMs = 300;
    server.SetAnswer("qt=s", slow);
    CVBundle box = OneBox("a");
    ASSERT_EQ(1, front->OneSearch(box));
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    EXPECT_EQ(0, front->Release());
    front = nullptr;
    EXPECT_TRUE(messages.Drain(500).empty());
}

// Only these three factories are registered, so the store factory is absent. The front factory
// still reports V_S_OK, but it writes null. The pointer starts out pointing at itself, so the null
// shows that the factory wrote it.
TEST_F(SearchControlJvmTest, WithoutTheStoreFactoryNoFrontIsMade) {
    front->Release();
    front = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::InitComServer());
    CVComServer::ComRegist(CVString(VI_HTTPCLIENTPOOL_CLSID), IVHttpClientPoolFactory::CreateInstance);
    CVComServer::ComRegist(CVString(kCommonMemCacheClsid), IVCommonMemCacheFactory::CreateInstance);
    CVComServer::ComRegist(CVString(kSearchClsid), IVSearchFactory::CreateInstance);
    void* out = &out;
    EXPECT_EQ(V_S_OK, IVSearchFactory::CreateInstance(CVString(kSearchIid), &out));
    EXPECT_EQ(nullptr, out);
}

// A detail URL carries a t= tick between the fixed head and the caller's extras. The check finds
// the tick's digits and then compares everything after the next '&'.
TEST_F(SearchControlJvmTest, DetailRequestsAndResults) {
    server.SetAnswer("qt=inf", SearchAnswer::Json(R"({"result":{"type":6},"content":{"poiType":0,"name":"D"}})"));
    server.SetAnswer("qt=bsl", SearchAnswer::Json(R"({"result":{"type":18},"content":[]})"));
    CVString uid("u");
    CVBundle extra;
    extra.SetString(CVString("src"), CVString("a"));
    ASSERT_EQ(1, front->POIDetailSearch(uid, &extra));
    EXPECT_EQ((PostedMessage{2000, 6, 0}), Next());
    const std::string poi = WithoutTime(LastUrl());
    const std::string head = server.Base() + "/?qt=inf&rt_info=1&ie=utf-8&uid=u&t=";
    ASSERT_EQ(head, poi.substr(0, head.size()));
    const size_t tickEnd = poi.find('&', head.size());
    ASSERT_NE(std::string::npos, tickEnd);
    EXPECT_NE(std::string::npos, poi.find_first_of("0123456789", head.size())) << "the tick";
    EXPECT_EQ("&src=a" + Suffix(0), poi.substr(tickEnd));

    CVString city("131");
    ASSERT_EQ(1, front->BusLineDetailSearch(uid, city, nullptr));
    EXPECT_EQ((PostedMessage{2000, 18, 0}), Next());
    const std::string line = WithoutTime(LastUrl());
    const std::string lineHead = server.Base() + "/?qt=bsl&rt_info=1&ie=utf-8&oue=0&c=131&uid=u&t=";
    ASSERT_EQ(lineHead, line.substr(0, lineHead.size()));
    EXPECT_EQ(Suffix(0), line.substr(line.find('&', lineHead.size())));

    // Detail results are not the front's to clean.
    front->CleanSearchResult(6);
    // The detail stays readable after CleanSearchResult(6).
    EXPECT_EQ("D", Narrow(front->GetSearchResult(6)->GetBundle(CVString("baseinfo"))->GetString(CVString("name"))));

    // poiType 1 with no lines in the content fails with code 3.
    server.SetAnswer("qt=inf", SearchAnswer::Json(R"({"result":{"type":6},"content":{"poiType":1}})"));
    CVString other("v");
    ASSERT_EQ(1, front->POIDetailSearch(other, &extra));
    EXPECT_EQ((PostedMessage{2000, 0, 3}), Next()) << "a stop without its lines";
}

// The URL carries wd URL-encoded, cid and type, followed by the short phone suffix.
TEST_F(SearchControlJvmTest, SuggestionRequestAndResultCopy) {
    server.SetAnswer("/su", SearchAnswer::Json(R"({"q":"海","s":["北京$海淀区$中关村大街$$131$"]})"));
    CVBundle suggest;
    suggest.SetString(CVString("keyword"), Utf8("海"));
    suggest.SetInt(CVString("cityid"), 131);
    suggest.SetInt(CVString("type"), 1);
    ASSERT_EQ(1, front->SuggestionSearch(suggest));
    EXPECT_EQ((PostedMessage{2000, 506, 0}), Next());
    EXPECT_EQ(
        server.Base() + "/su?wd=" + Narrow(_tamsu_vi::CVCMMap::UrlEncode(Utf8("海"))) + "&cid=131&type=1" + Suffix(1),
        WithoutTime(LastUrl()));
    CVBundle* copy = front->GetSearchResult(506);
    ASSERT_NE(nullptr, copy);
    ASSERT_NE(nullptr, copy->GetStringArray(CVString("poiname")));
    // poiname joins the second and third $-separated fields of the suggestion entry.
    EXPECT_TRUE((*copy->GetStringArray(CVString("poiname")))[0] == Utf8("海淀区中关村大街"));
    // Cleaning affects later reads: the earlier copy keeps its array, while the next
    // GetSearchResult has none.
    front->CleanSearchResult(506);
    EXPECT_NE(nullptr, copy->GetStringArray(CVString("poiname"))) << "the copy stays until the next read";
    EXPECT_EQ(nullptr, front->GetSearchResult(506)->GetStringArray(CVString("poiname")));
}

// A reverse-geocode answer whose result carries error 1 is posted as a code 3 failure.
TEST_F(SearchControlJvmTest, ToolRequestsAndResults) {
    server.SetAnswer("qt=rgc", SearchAnswer::Json(R"({"result":{"type":44,"error":1},"content":{}})"));
    _tamsu_vi::_VPoint point;
    point.x = 12;
    point.y = 34;
    ASSERT_EQ(1, front->ReverseGeocodeSearch(point));
    EXPECT_EQ((PostedMessage{2000, 0, 3}), Next());
    EXPECT_EQ(server.Base() + "/api?x=12&y=34&qt=rgc" + Suffix(0), WithoutTime(LastUrl()));

    server.SetAnswer("/", SearchAnswer::Json(R"({"state":"success","url":"http://s/1"})"));
    _tamsu_vi::_VDPoint spot;
    spot.x = 1295.9;
    spot.y = 482.4;
    // The share request is a POST whose form url holds the map link. The double coordinates are
    // cut to integers: 1295.9 becomes 1295 and 482.4 becomes 482.
    ASSERT_EQ(1, front->MapShareUrlSearch(spot, 15));
    EXPECT_EQ((PostedMessage{2000, 500, 0}), Next());
    auto requests = server.Requests();
    ASSERT_EQ("POST", requests.back().method);
    EXPECT_EQ(server.Base() + "/s?tn=Pic&level=15&x=1295&y=482&x1=1295&y1=482&height=150&width=128&smsf=2",
              requests.back().form["url"]);
    EXPECT_EQ("http://s/1", Narrow(front->GetSearchResult(500)->GetString(CVString("url"))));
    server.SetAnswer("/", SearchAnswer::Json(R"({"state":"fail","url":"http://s/1"})"));
    CVString uid("p1");
    ASSERT_EQ(1, front->PoiDetailShareUrlSearch(uid));
    EXPECT_EQ((PostedMessage{2000, 0, 3}), Next());

    SearchAnswer moved;
    moved.location = "http://long.example/x";
    server.SetAnswer("/short1", moved);
    CVString shortUrl((server.Base() + "/short1").c_str());
    // The long URL is taken from the redirect's location rather than from a body, and it is stored
    // under type 508.
    ASSERT_EQ(1, front->LongUrlSearch(shortUrl));
    EXPECT_EQ((PostedMessage{2000, 508, 0}), Next());
    EXPECT_EQ("http://long.example/x", Narrow(front->GetSearchResult(508)->GetString(CVString("url"))));

    server.SetAnswer("qt=cen", SearchAnswer::Json(R"({"content":{"uid":131}})"));
    CVBundle view;
    CVBundle bound;
    bound.SetInt(CVString("level"), 10);
    bound.SetInt(CVString("ru_x"), 5);
    view.SetBundle(CVString("mapbound"), bound);
    ASSERT_EQ(1, front->CurrentCitySearch(view));
    EXPECT_EQ((PostedMessage{2000, 4, 0}), Next()) << "an untyped answer is the current city";
    EXPECT_EQ(131, front->GetSearchResult(4)->GetInt(CVString("code")));

    // Incomplete input sends nothing.
    const size_t before = server.RequestCount();
    CVBundle carShare;
    carShare.SetInt(CVString("cityid"), 1);
    carShare.SetBundle(CVString("st_pt"), CVBundle());
    CVString empty;
    CVBundle noBound;
    EXPECT_EQ(0, front->CarRouteShareUrlSearch(carShare));
    EXPECT_EQ(0, front->PoiRGCByShortUrlSearch(empty));
    EXPECT_EQ(0, front->CurrentCitySearch(noBound));
    EXPECT_TRUE(messages.Drain(200).empty());
    EXPECT_EQ(before, server.RequestCount());
}

}  // namespace
