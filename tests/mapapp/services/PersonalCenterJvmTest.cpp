// The personal centre made through its factory over the pool's clients, with
// the search server's stand-in on loopback (GETs relayed through the
// operator proxy): the URLs of the four request kinds, the answer store, the
// parsed result bundles and the failure codes of message 2000, read through
// Java.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AllocFaultSweep.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "PostedMessages.h"
#include "SearchServer.h"
#include "SearchTestSupport.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VHttpClientPool.h"
#include "services/personalcenter/PersonalEngine.h"
#include "services/search/JsonObjParser.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;
using searchtest::Narrow;
using vitest::PostedMessage;
using vitest::SearchAnswer;

namespace {

// Request-kind words, carried as wParam of message 2000. One of them doubles as the request type
// of the answer injected in the out-of-memory test.
const int kCommonPlace = 0x640001;
const int kMyTheme = 0x640002;
const int kHotTheme = 0x640003;
const int kThemeDetail = 0x640004;

// Two records: the first has strings, numbers and a picture array, and the second has no theme_id,
// so parsing must leave it out.
const char kHotList[] =
    R"({"errorCode":0,"result":{"total_num":2,"list":[)"
    R"({"theme_id":"7","title":"T","city_id":"131","create_time":5,"poi_count":3,"pics":["a","b"],"create_by":"u"},)"
    R"({"title":"no id"}]}})";

// Request URLs carry a time field that changes per request. Removing it lets URLs be compared as
// plain text.
std::string WithoutTime(const std::string& url) {
    CVString s(url.c_str());
    CJsonObjParser::RemoveCTMFromURL(s);
    return Narrow(s);
}

// The kquss token is the key the my-theme request requires.
CVBundle Themes() {
    CVBundle b;
    b.SetString(CVString("kquss"), CVString("T"));
    return b;
}

class PersonalCenterJvmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messages.Started());
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        CVComServer::ComRegist(CVString(kPersonalCenterClsid), IVPersonalCenterFactory::CreateInstance);
        cache = searchtest::PhoneInfoCache();
        // The phone-information cache supplies the tail that every request URL ends with. It is
        // released in TearDown.
        ASSERT_NE(nullptr, cache);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(vitest::UseLoopbackServer(server.Server()));
        engine = Make();
        ASSERT_NE(nullptr, engine);
        vitest::PostedMessages::Clear();
    }
    void TearDown() override {
        if (engine != nullptr) EXPECT_EQ(0, engine->Release());
        if (cache != nullptr) cache->Release();
        server.Stop();
        _tamsu_vi::CVServerAddress::ResetAll();
    }

    // Returns null when creation fails, so callers can assert on it. The cast passes through the
    // interface type before reaching the engine class.
    static CPersonalEngine* Make() {
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(kPersonalCenterClsid), CVString(kPersonalCenterIid), &out) !=
            V_S_OK) {
            return nullptr;
        }
        return static_cast<CPersonalEngine*>(static_cast<IVPersonalCenterInterface*>(out));
    }
    // The phone information without its time field, as URLs carry it.
    std::string Suffix() {
        CVString s;
        cache->GetPhoneInfoUrl(s, 1, 0);
        return WithoutTime(Narrow(s));
    }
    // m starts at zero, so its fields are defined whatever Next does.
    PostedMessage Next(long timeoutMs = 10000) {
        PostedMessage m{0, 0, 0};
        messages.Next(m, timeoutMs);
        return m;
    }
    // Kinds used in these tests: 1 common place, 2 my themes, 3 hot themes, 4 theme detail. The
    // expected 1 means a result was stored.
    CVBundle Result(int kind) {
        CVBundle out;
        EXPECT_EQ(1, engine->GetPersonalResult(static_cast<_EPersonalType>(kind), out));
        return out;
    }

    vitest::PostedMessages messages;
    vitest::SearchServer server;
    IVCommonMemCacheInterface* cache = nullptr;
    CPersonalEngine* engine = nullptr;
};

TEST_F(PersonalCenterJvmTest, RequestUrlsAndRequiredKeys) {
    // Theme requests get an error answer and place searches an empty result. Only URLs and message
    // words matter here.
    server.SetAnswer("qt=sbmaptheme", SearchAnswer::Json(R"({"errorCode":1})"));
    server.SetAnswer("qt=s", SearchAnswer::Json(R"({"result":{}})"));
    CVBundle mine = Themes();
    mine.SetDouble(CVString("loc_x"), 1.9);
    mine.SetDouble(CVString("loc_y"), 2.2);
    mine.SetInt(CVString("cityid"), 131);
    mine.SetInt(CVString("pn"), 1);
    CVBundle detail;
    detail.SetString(CVString("theme_id"), CVString("42"));
    detail.SetString(CVString("from"), CVString("x"));
    CVBundle place;
    place.SetString(CVString("keyword"), CVString("home"));
    place.SetInt(CVString("count"), 10);
    place.SetString(CVString("cityid"), CVString("131"));
    const struct {
        const char* name;
        // A member-function pointer lets one loop drive all four request kinds.
        int (CPersonalEngine::*request)(const CVBundle&);
        CVBundle bundle;
        int word;
        std::string url;
    } cases[] = {
        {"my themes", &CPersonalEngine::ReqMyTheme, mine, kMyTheme,
         "?kquss=T&from=mapclient&qt=sbmaptheme&plcmd=get_user_theme&loc=(1,2)&c=131&pn=1&rn=10"},
        {"hot themes", &CPersonalEngine::ReqHotTheme, CVBundle(), kHotTheme,
         "?from=mapclient&qt=sbmaptheme&plcmd=get_public_theme&loc=(0,0)&c=0&pn=0&rn=10"},
        {"theme detail", &CPersonalEngine::ReqThemeDetail, detail, kThemeDetail,
         "?themeid=42&from=x&qt=sbmaptheme&plcmd=get_theme_detail&pn=0&rn=10"},
        {"common place", &CPersonalEngine::ReqCommonPlace, place, kCommonPlace,
         "?qt=s&c=131&ie=utf-8&tn=wl01&pn=0&rn=10&lc=0&oue=0&lrn=20&extinfo=32&wd=home&req=1&version=3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first makes Requests()[0] this case's request.
        server.ClearRequests();
        ASSERT_EQ(1, (engine->*c.request)(c.bundle));
        ASSERT_TRUE(server.WaitForRequests(1, 10000));
        // The expected URL is base, "/", the query and the phone suffix, with time fields left out
        // on both sides.
        EXPECT_EQ(server.Base() + "/" + c.url + Suffix(), WithoutTime(server.Requests()[0].url));
        // The GET reached the server through the proxy path, with the real URL in its query.
        EXPECT_EQ(0u, server.Requests()[0].target.find("/?qt=rg&url=")) << "relayed by the proxy";
        // The posted wParam names the kind of request that answered.
        EXPECT_EQ(c.word, Next().wParam);
    }

    server.ClearRequests();
    vitest::PostedMessages::Clear();
    CVBundle anonymous = mine;
    anonymous.Remove(CVString("kquss"));
    CVBundle noTheme;
    noTheme.SetString(CVString("from"), CVString("x"));
    CVBundle noKeyword;
    noKeyword.SetInt(CVString("count"), 10);
    // A missing required key makes the call return 0 with no message and no request: kquss for my
    // themes, theme_id for the detail, keyword for a common place.
    EXPECT_EQ(0, engine->ReqMyTheme(anonymous));
    anonymous.SetString(CVString("kquss"), CVString(""));
    EXPECT_EQ(0, engine->ReqMyTheme(anonymous)) << "an empty token is none";
    EXPECT_EQ(0, engine->ReqThemeDetail(noTheme));
    EXPECT_EQ(0, engine->ReqCommonPlace(noKeyword));
    // Drain waits 300 ms so a late message would still be caught.
    EXPECT_TRUE(messages.Drain(300).empty());
    EXPECT_EQ(0u, server.RequestCount());
}

TEST_F(PersonalCenterJvmTest, ThemeListsAreParsedAndAnsweredFromTheStore) {
    // A gzip-encoded answer, so parsing works on the inflated text.
    server.SetAnswer("qt=sbmaptheme", SearchAnswer::Json(kHotList, SearchAnswer::kGzip));
    CVBundle hot;
    ASSERT_EQ(1, engine->ReqHotTheme(hot));
    EXPECT_EQ((PostedMessage{2000, kHotTheme, 0}), Next());
    CVBundle result = Result(3);
    EXPECT_EQ(0, result.GetInt(CVString("errorCode")));
    EXPECT_EQ(2, result.GetInt(CVString("total_num")));
    auto* list = result.GetBundleArray(CVString("list"));
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(1, list->GetSize()) << "the record without a theme id is left out";
    const CVBundle& theme = (*list)[0];
    EXPECT_EQ("7", Narrow(theme.GetString(CVString("theme_id"))));
    EXPECT_EQ("131", Narrow(theme.GetString(CVString("city_id"))));
    EXPECT_EQ("u", Narrow(theme.GetString(CVString("create_by"))));
    EXPECT_EQ(5, theme.GetInt(CVString("create_time")));
    EXPECT_EQ(3, theme.GetInt(CVString("poi_count")));
    auto* pics = theme.GetStringArray(CVString("pics"));
    ASSERT_NE(nullptr, pics);
    ASSERT_EQ(2, pics->GetSize());
    EXPECT_EQ("b", Narrow((*pics)[1]));

    // Again without "update": from the store, no traffic.
    ASSERT_EQ(1u, server.RequestCount());
    ASSERT_EQ(1, engine->ReqHotTheme(hot));
    EXPECT_EQ((PostedMessage{2000, kHotTheme, 0}), Next());
    EXPECT_EQ(1u, server.RequestCount());
    EXPECT_EQ(1, Result(3).GetBundleArray(CVString("list"))->GetSize());
    // "update" set to 1 forces a new request even though the URL is stored.
    hot.SetInt(CVString("update"), 1);
    ASSERT_EQ(1, engine->ReqHotTheme(hot));
    EXPECT_EQ((PostedMessage{2000, kHotTheme, 0}), Next());
    EXPECT_EQ(2u, server.RequestCount());

    // The detail's records carry their places.
    server.SetAnswer("qt=sbmaptheme", SearchAnswer::Json(R"({"result":{"total_num":1,"list":[{"theme_id":"9",)"
                                                         R"("pois":[{"name":"P","geo":"g","uid":"u1"},3]}]}})"));
    CVBundle detail;
    detail.SetString(CVString("theme_id"), CVString("9"));
    ASSERT_EQ(1, engine->ReqThemeDetail(detail));
    EXPECT_EQ((PostedMessage{2000, kThemeDetail, 0}), Next());
    CVBundle details = Result(4);
    ASSERT_NE(nullptr, details.GetBundleArray(CVString("list")));
    auto* pois = (*details.GetBundleArray(CVString("list")))[0].GetBundleArray(CVString("pois"));
    ASSERT_NE(nullptr, pois);
    ASSERT_EQ(1, pois->GetSize());
    EXPECT_EQ("P", Narrow((*pois)[0].GetString(CVString("name"))));
    EXPECT_EQ("u1", Narrow((*pois)[0].GetString(CVString("uid"))));
}

TEST_F(PersonalCenterJvmTest, AThemeErrorCodeIsAnUnstoredSuccess) {
    // errorCode 5 still posts lParam 0, but the result holds only errorCode.
    server.SetAnswer("qt=sbmaptheme", SearchAnswer::Json(R"({"errorCode":5,"result":{"total_num":1,"list":[]}})"));
    CVBundle mine = Themes();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(1, engine->ReqMyTheme(mine));
        EXPECT_EQ((PostedMessage{2000, kMyTheme, 0}), Next());
        CVBundle result = Result(2);
        _tamsu_vi::CVArray<CVString> keys;
        result.GetKeys(keys);
        // Exactly one key shows that total_num and list are not kept beside the error.
        ASSERT_EQ(1, keys.GetSize());
        EXPECT_EQ(5, result.GetInt(CVString("errorCode")));
    }
    // Two rounds made two requests, so the error answer was never stored.
    EXPECT_EQ(2u, server.RequestCount());
}

TEST_F(PersonalCenterJvmTest, CommonPlacesAndFailureCodes) {
    CVBundle place;
    place.SetString(CVString("keyword"), CVString("home"));
    // Neither record has a usable string geo: one lacks it and the other holds a number.
    server.SetAnswer("qt=s", SearchAnswer::Json(R"({"result":{},"content":[{"name":"no geo"},{"geo":3,"name":"N"}]})"));
    ASSERT_EQ(1, engine->ReqCommonPlace(place));
    // lParam 11 reports an answer with no usable place.
    EXPECT_EQ((PostedMessage{2000, kCommonPlace, 11}), Next());

    server.SetAnswer(
        "qt=s", SearchAnswer::Json(R"({"result":{},"content":[{"geo":"1|2","name":"N","addr":"A"},{"name":"x"}]})"));
    ASSERT_EQ(1, engine->ReqCommonPlace(place));
    EXPECT_EQ((PostedMessage{2000, kCommonPlace, 0}), Next());
    CVBundle places = Result(1);
    auto* results = places.GetBundleArray(CVString("results"));
    ASSERT_NE(nullptr, results);
    ASSERT_EQ(1, results->GetSize());
    EXPECT_EQ("1|2", Narrow((*results)[0].GetString(CVString("geo"))));
    EXPECT_EQ("A", Narrow((*results)[0].GetString(CVString("addr"))));
    ASSERT_EQ(1, engine->ReqCommonPlace(place));
    EXPECT_EQ((PostedMessage{2000, kCommonPlace, 0}), Next());
    EXPECT_EQ(2u, server.RequestCount()) << "the second answer came from the store";

    CVBundle hot;
    hot.SetInt(CVString("update"), 1);
    // A hot-theme answer that is not JSON posts lParam 3.
    server.SetAnswer("qt=sbmaptheme", SearchAnswer::Json("<html>"));
    ASSERT_EQ(1, engine->ReqHotTheme(hot));
    EXPECT_EQ((PostedMessage{2000, kHotTheme, 3}), Next());

    SearchAnswer slow = SearchAnswer::Json(kHotList);
    slow.delayMs = 1500;
    server.SetAnswer("qt=sbmaptheme", slow);
    // The hot-theme request's timeout drops to 200 ms, well under the 1500 ms delay, which posts
    // lParam 8.
    engine->Request(PERSONAL_HOT_THEME)->SetTimeOutMs(200);
    ASSERT_EQ(1, engine->ReqHotTheme(hot));
    EXPECT_EQ((PostedMessage{2000, kHotTheme, 8}), Next());

    vitest::RefusingPort refused;
    // A refused connection posts lParam 2. TearDown resets the addresses.
    _tamsu_vi::CVServerAddress::SetAll(CVString(("http://127.0.0.1:" + std::to_string(refused.port())).c_str()));
    ASSERT_EQ(1, engine->ReqHotTheme(hot));
    EXPECT_EQ((PostedMessage{2000, kHotTheme, 2}), Next());
}

TEST_F(PersonalCenterJvmTest, ANewerRequestOfAKindDropsTheOlderAnswer) {
    SearchAnswer slow = SearchAnswer::Json(kHotList);
    // The 400 ms delay keeps the first request open while the second is issued.
    slow.delayMs = 400;
    server.SetAnswer("qt=sbmaptheme", slow);
    CVBundle first;
    first.SetInt(CVString("pn"), 1);
    CVBundle second;
    second.SetInt(CVString("pn"), 2);
    ASSERT_EQ(1, engine->ReqHotTheme(first));
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    ASSERT_EQ(1, engine->ReqHotTheme(second));
    // Only one message arrives within 1000 ms, so the older answer was dropped.
    EXPECT_EQ((std::vector<PostedMessage>{{2000, kHotTheme, 0}}), messages.Drain(1000));

    CVBundle untouched;
    untouched.SetInt(CVString("k"), 1);
    // Kinds 5 and 0 return 0 and leave the bundle with its single key.
    EXPECT_EQ(0, engine->GetPersonalResult(static_cast<_EPersonalType>(5), untouched));
    EXPECT_EQ(0, engine->GetPersonalResult(static_cast<_EPersonalType>(0), untouched));
    _tamsu_vi::CVArray<CVString> keys;
    untouched.GetKeys(keys);
    EXPECT_EQ(1, keys.GetSize());
    EXPECT_EQ(0, engine->CancelRequest(static_cast<_EPersonalType>(5)));
    // Cancelling the hot-theme kind returns 1; an unknown kind returns 0.
    EXPECT_EQ(1, engine->CancelRequest(PERSONAL_HOT_THEME));
}

// The store's key is the URL without its time field; a keyword holding the
// letters "ctm" is no time field.
TEST_F(PersonalCenterJvmTest, StoreKeysIgnoreOnlyTheTimeField) {
    CVBundle saved;
    saved.SetInt(CVString("errorCode"), 0);
    saved.SetInt(CVString("total_num"), 4);
    // The result is saved under a URL whose time field is 100.
    engine->SaveCache(CVString("http://h/?qt=s&wd=a&ctm=100"), saved);
    const struct {
        const char* url;
        bool found;
    } cases[] = {
        {"http://h/?qt=s&wd=a&ctm=200", true},
        {"http://h/?qt=s&wd=a", true},
        {"http://h/?qt=s&wd=b&ctm=100", false},
    };
    for (const auto& c : cases) {
        CVBundle out;
        EXPECT_EQ(c.found ? 1 : 0, engine->GetCache(CVString(c.url), out)) << c.url;
        if (c.found) EXPECT_EQ(4, out.GetInt(CVString("total_num"))) << c.url;
    }
    // If the "ctm" inside the keyword were taken as a time field, these two keys would match. They
    // differ, so the lookup finds nothing.
    engine->SaveCache(CVString("http://h/?qt=s&wd=actm=1&ctm=100"), saved);
    CVBundle out;
    EXPECT_EQ(0, engine->GetCache(CVString("http://h/?qt=s&wd=actm=2&ctm=100"), out));
}

// With every client of the pool lent out there is no client: a common-place
// request not in the store fails without a message instead of announcing an
// empty result as a success.
TEST_F(PersonalCenterJvmTest, WithoutAClientNothingIsPosted) {
    // The fixture's engine is released first, so the new engine is created after the pool has been
    // emptied.
    EXPECT_EQ(0, engine->Release());
    engine = nullptr;
    void* out = nullptr;
    ASSERT_EQ(V_S_OK,
              CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out));
    auto* pool = static_cast<IVHttpClientPoolInterface*>(out);
    std::vector<_tamsu_vi::CVHttpClient*> lent;
    while (_tamsu_vi::CVHttpClient* c = pool->GetHttpClient()) lent.push_back(c);
    engine = Make();
    ASSERT_NE(nullptr, engine);
    CVBundle place;
    place.SetString(CVString("keyword"), CVString("home"));
    CVBundle hot;
    EXPECT_EQ(0, engine->ReqCommonPlace(place));
    EXPECT_EQ(0, engine->ReqHotTheme(hot));
    EXPECT_TRUE(messages.Drain(300).empty());
    EXPECT_EQ(0u, server.RequestCount());
    EXPECT_EQ(0, engine->Release());
    engine = nullptr;
    // The clients go back to the pool so later tests can use them.
    for (auto* c : lent) pool->ReleaseHttpClient(c);
    pool->Release();
}

// An answer's pieces and its end with every allocation failing in turn: one
// message for each answer, and a success only with a list.
TEST_F(PersonalCenterJvmTest, AnAnswerOutOfMemory) {
    // ext describes the request the injected answer belongs to.
    _tamsu_vi::tag_MessageExtParam ext{};
    ext.nRequestType = kHotTheme;
    ext.nUserData = 0;  // no request yet: the id is 0
    const std::string body = kHotList;
    // Splitting after 40 bytes yields two data events, so parsing must join the pieces.
    const std::string pieces[] = {body.substr(0, 40), body.substr(40)};
    // The hot-theme request object is driven directly through Update, with no network involved.
    CPersonalBase* hot = engine->Request(PERSONAL_HOT_THEME);
    vitest::AllocFaultSweep sweep;
    sweep.name = "personal centre answer";
    // A run may survive an allocation failure.
    sweep.mayRecover = true;
    // Messages are cleared before each run, so only that run's messages are polled.
    sweep.setup = [&] { vitest::PostedMessages::Clear(); };
    sweep.run = [&] {
        void* client = hot->HttpClient();
        for (const std::string& p : pieces) {
            hot->Update(client, _tamsu_vi::HTTP_EVENT_DATA, reinterpret_cast<unsigned long>(p.data()),
                        static_cast<unsigned long>(p.size()), ext);
        }
        // A complete event with no data ends the answer, and its message follows.
        hot->Update(client, _tamsu_vi::HTTP_EVENT_COMPLETE, 0, 0, ext);
        return true;
    };
    sweep.verify = [&](bool) {
        std::vector<int> posted = vitest::PostedMessages::Poll(1000);
        EXPECT_TRUE(vitest::PostedMessages::Poll(0).empty()) << "one message per answer";
        // posted must hold three values; the third is the code checked as lParam in the other
        // tests.
        ASSERT_EQ(3u, posted.size());
        // A failure code requires no stored result.
        if (posted[2] != 0) return;
        CVBundle result = Result(3);
        auto* list = result.GetBundleArray(CVString("list"));
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(1, list->GetSize());
    };
    // A count above zero shows that the sweep failed at least one allocation.
    EXPECT_GT(vitest::SweepAllocationFailures(sweep).injected, 0u);
}

}  // namespace
