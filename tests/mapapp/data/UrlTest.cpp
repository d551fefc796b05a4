// The server address table and the request URLs built over it: every
// operation's exact text with the phone-information suffix, the screen
// type's paths, endpoint replacements, and a relayed request reaching a
// loopback server through the operator proxy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "EngineComponents.h"
#include "HttpTestSupport.h"
#include "LoopbackAddresses.h"
#include "LoopbackServer.h"
#include "RelayedUrl.h"
#include "com/http/VHttpClient.h"
#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "core/VHttpClientPool.h"
#include "data/BVDBUrl.h"
#include "data/BVDCPhone.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVServerAddress;
using datatest::Narrow;
using datatest::S;

namespace {

const char kBase[] = "http://127.0.0.1:4567";

std::string Address(const char* endpoint) {
    CVString out;
    if (!CVServerAddress::Get(S(endpoint), out)) return "<none>";
    return Narrow(out);
}

// Registers the engine's components as engine start-up does and holds one
// reference to the memory cache with fixed parameters, so every URL ends in
// a known suffix.
class UrlTest : public ::testing::Test {
protected:
    // Resets the address table before registering components, so an address set by an earlier test
    // cannot carry over into this one. The components must be registered before ComCreateInstance
    // can make the cache.
    void SetUp() override {
        CVServerAddress::ResetAll();
        ASSERT_TRUE(vitest::RegisterEngineComponents());
        void* p = nullptr;
        // The memory cache is created from its class and interface ids; the single reference
        // returned in p is the one TearDown releases.
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(S(kCommonMemCacheClsid), S(kCommonMemCacheIid), &p));
        cache = static_cast<IVCommonMemCacheInterface*>(p);
        // Each value is picked so it shows verbatim in SuffixStem. For example, "M 1" encodes as
        // mb=M%201, screen_x 1 and screen_y 2 give screen=(1,2), and dpi 3 and 4 give dpi=(3,4).
        CVBundle b;
        b.SetString(S("mb"), S("M 1"));
        b.SetString(S("os"), S("os"));
        b.SetString(S("im"), S("im"));
        b.SetInt(S("screen_x"), 1);
        b.SetInt(S("screen_y"), 2);
        b.SetInt(S("dpi_x"), 3);
        b.SetInt(S("dpi_y"), 4);
        cache->Init(b);
        // Screen type 1 selects the "/low/" and "/idmap/low/" paths that the operation table
        // expects.
        CBVDCPhone::SetScreenType(1);
    }
    // Tears down in reverse order of SetUp. The cache reference goes first, then the component
    // server, then any address the test set.
    void TearDown() override {
        if (cache != nullptr) cache->Release();
        CVComServer::UnitComServer();
        CVServerAddress::ResetAll();
    }

    // The encoded full suffix without its time.
    static std::string SuffixStem() {
        // Keys the SetUp bundle does not set still appear, with empty values. The order and
        // spelling here are exactly what every suffixed URL must carry before its time.
        return "&mb=M%201&os=os&sv=&im=im&imrand=&net=&cpu=&glr=&glv=&resid=&deviceid=&channel=&ver=1"
               "&screen=(1,2)&dpi=(3,4)";
    }

    // Checks url = expected, then the suffix stem and "&ctm=" with digits
    // (or nothing more when withSuffix is false).
    static void ExpectUrl(const std::string& expected, bool withSuffix, const std::string& url,
                          const std::string& what) {
        // An ASSERT failure here returns from this helper only. The calling loop still goes on to
        // its next case, and the message names which one failed.
        ASSERT_EQ(expected, url.substr(0, expected.size())) << what;
        std::string rest = url.substr(expected.size());
        if (!withSuffix) {
            EXPECT_EQ("", rest) << what;
            return;
        }
        std::string stem = SuffixStem() + "&ctm=";
        ASSERT_EQ(stem, rest.substr(0, stem.size())) << what;
        std::string time = rest.substr(stem.size());
        // The time differs per call, so only its form is checked: at least 13 characters, all
        // decimal digits.
        EXPECT_GE(time.size(), 13u) << what;
        EXPECT_EQ(std::string::npos, time.find_first_not_of("0123456789")) << what;
    }

    // Stays null if SetUp fails before the cast, which TearDown's null check relies on.
    IVCommonMemCacheInterface* cache = nullptr;
};

// Each case pairs one CBVDBUrl operation with the exact text its URL must start with. The base
// parts low, idm, its and scape are all built from kBase after SetAll has pointed every HTTP
// endpoint there.
TEST_F(UrlTest, EveryOperationsTextUnderScreenTypeOne) {
    ASSERT_EQ(1, CVServerAddress::SetAll(S(kBase)));
    const std::string b = kBase;
    const std::string low = b + "/low/", idm = b + "/idmap/low/", its = b + "/its.php", scape = b + "/scape/";
    CBVDBUrl url;
    using Op = std::function<int(CVString&)>;
    // what names the case in failure messages. suffix is false only for the traffic history
    // operation, whose URL ends right after its query. The table also shows that empty arguments
    // drop their parameter: the no-argument latest version yields only qt and p, and vBak appears
    // only with a non-empty third argument.
    struct Case {
        const char* what;
        Op op;
        std::string expected;
        bool suffix;
    } cases[] = {
        {"latest version", [&](CVString& o) { return url.GetLatestVersion(o, S("1,2"), S("5"), S(""), S("7")); },
         low + "?qt=vVer&c=1,2&v=5&vLab=7&p=map", true},
        {"latest version, no arguments",
         [&](CVString& o) { return url.GetLatestVersion(o, S(""), S(""), S(""), S("")); }, low + "?qt=vVer&p=map",
         true},
        {"latest version, all", [&](CVString& o) { return url.GetLatestVersion(o, S("c"), S("v"), S("b"), S("l")); },
         low + "?qt=vVer&c=c&v=v&vBak=b&vLab=l&p=map", true},
        {"indoor version", [&](CVString& o) { return url.GetIDMLatestVersion(o); }, idm + "?qt=vVer&p=map", true},
        {"street version", [&](CVString& o) { return url.GetFileStreetCfgVersion(o); }, scape + "?qt=ver", true},
        {"city index", [&](CVString& o) { return url.GetFileCityIdx(o, S("3")); }, low + "?qt=vFile&c=cityidx&v=3&fv=1",
         true},
        {"hot city", [&](CVString& o) { return url.GetFileHotCity(o, S("")); }, low + "?qt=vFile&c=hotcity&fv=1", true},
        {"map style", [&](CVString& o) { return url.GetFileMapStyle(o, S("3")); },
         low + "?qt=vFile&c=mstyle&v=3&fv=102", true},
        {"indoor style", [&](CVString& o) { return url.GetFileIDMStyle(o, S("3")); },
         idm + "?qt=vFile&c=idstyle&v=3&fv=102", true},
        {"resources", [&](CVString& o) { return url.GetFileMapRes(o, S("3"), S("s1")); },
         low + "?qt=vFile&c=rsc&v=3&serv=s1&fv=1", true},
        {"resources, no server", [&](CVString& o) { return url.GetFileMapRes(o, S("3"), S("")); },
         low + "?qt=vFile&c=rsc&v=3&fv=1", true},
        {"traffic style", [&](CVString& o) { return url.GetFileITSStyle(o, S("3")); },
         low + "?qt=vFile&c=istyle&v=3&fv=103", true},
        {"satellite style", [&](CVString& o) { return url.GetFileDOMStyle(o, S("3")); },
         low + "?qt=vFile&c=sstyle&v=3&fv=102", true},
        {"nav day map", [&](CVString& o) { return url.GetFileNavDayMapStyle(o, S("3")); },
         low + "?qt=vFile&c=navdaymstyle&v=3&fv=102", true},
        {"nav day traffic", [&](CVString& o) { return url.GetFileNavDayITSStyle(o, S("3")); },
         low + "?qt=vFile&c=navdayistyle&v=3&fv=102", true},
        {"nav day satellite", [&](CVString& o) { return url.GetFileNavDayDOMStyle(o, S("3")); },
         low + "?qt=vFile&c=navdaysstyle&v=3&fv=102", true},
        {"nav night map", [&](CVString& o) { return url.GetFileNavNightMapStyle(o, S("3")); },
         low + "?qt=vFile&c=navnightmstyle&v=3&fv=102", true},
        {"nav night traffic", [&](CVString& o) { return url.GetFileNavNightITSStyle(o, S("3")); },
         low + "?qt=vFile&c=navnightistyle&v=3&fv=102", true},
        {"nav night satellite", [&](CVString& o) { return url.GetFileNavNightDOMStyle(o, S("3")); },
         low + "?qt=vFile&c=navnightsstyle&v=3&fv=102", true},
        {"street config", [&](CVString& o) { return url.GetFileStreetCfg(o, S("9")); }, scape + "?qt=vcfg&v=9", true},
        {"street config, no version", [&](CVString& o) { return url.GetFileStreetCfg(o, S("")); }, scape + "?qt=vcfg",
         true},
        {"unit", [&](CVString& o) { return url.GetMapBlockUnit(o, S("1180012030700"), S("5")); },
         low + "?qt=vUnit&c=1180012030700&v=5&fv=1000", true},
        {"backs", [&](CVString& o) { return url.GetMapBlockBacks(o, S("a,b"), S("5")); },
         low + "?qt=vBak&c=a,b&v=5&fv=2000", true},
        {"labels", [&](CVString& o) { return url.GetMapBlockLable(o, S("a"), S("5")); },
         low + "?qt=vLab&c=a&v=5&fv=2000", true},
        {"indoor unit", [&](CVString& o) { return url.GetIDMBlockUnit(o, S("a"), S("5")); },
         idm + "?qt=vUnit&c=a&v=5&fv=1000", true},
        {"offline package", [&](CVString& o) { return url.GetMapOffPackage(o, S("131"), S("5")); },
         low + "?qt=vCity&c=131&v=5&fv=1000", true},
        {"offline backs", [&](CVString& o) { return url.GetMapOffPackBacks(o, S("131"), S("5")); },
         low + "?qt=vCity&t=bak&c=131&v=5&fv=2000", true},
        {"offline labels", [&](CVString& o) { return url.GetMapOffPackLable(o, S("131"), S("5")); },
         low + "?qt=vCity&t=lab&c=131&v=5&fv=2000", true},
        {"traffic events", [&](CVString& o) { return url.GetItsEvent(o, 131, S("t1")); },
         its + "?qt=etra&c=131&time=t1", true},
        {"traffic events, no time", [&](CVString& o) { return url.GetItsEvent(o, 0, S("")); }, its + "?qt=etra&c=0",
         true},
        {"traffic", [&](CVString& o) { return url.GetItsBacks(o, S("a"), S("b")); }, its + "?qt=vtra&idv=a&fv=b", true},
        {"traffic history (no suffix)", [&](CVString& o) { return url.GetItsPreBacks(3, 17, o, S("i"), S("f")); },
         its + "?qt=hisvtra&fv=f&week=3&hour=17&idv=i", false},
        {"panorama", [&](CVString& o) { return url.GetSSDUnits(o, 3, S("p1"), S("s1")); },
         scape + "?qt=pdata&pos=p1&z=3&sid=s1", true},
        {"street grid, low style", [&](CVString& o) { return url.GetSSGUnits(o, 17, S("g"), 1); },
         scape + "?qt=proad&id=g&l=17&style=pl", true},
        {"street grid, high style", [&](CVString& o) { return url.GetSSGUnits(o, 17, S(""), 2); },
         scape + "?qt=proad&l=17&style=ph", true},
        {"street grid, no style", [&](CVString& o) { return url.GetSSGUnits(o, 17, S("g"), 0); },
         scape + "?qt=proad&id=g&l=17", true},
        {"street by bound", [&](CVString& o) { return url.GetStreetByBoundUrl(o, 1, -2, 3, 4); },
         scape + "?qt=qmdata&bx=1&by=-2&tx=3&ty=4&action=2", true},
    };
    // A non-1 answer stops the test at the first failing operation. Otherwise ExpectUrl checks the
    // head and then the suffix.
    for (const Case& c : cases) {
        CVString out;
        ASSERT_EQ(1, c.op(out)) << c.what;
        ExpectUrl(c.expected, c.suffix, Narrow(out), c.what);
    }
}

// An empty block id or version, a negative city for traffic events, and an empty sid for panorama
// data each make the operation answer 0. City 0 is still accepted, as the table test shows.
TEST_F(UrlTest, MissingArgumentsAnswerZero) {
    CBVDBUrl url;
    CVString out;
    EXPECT_EQ(0, url.GetMapBlockUnit(out, S("1180012030700"), S("")));
    EXPECT_EQ(0, url.GetMapBlockUnit(out, S(""), S("5")));
    EXPECT_EQ(0, url.GetMapOffPackLable(out, S("131"), S("")));
    EXPECT_EQ(0, url.GetIDMBlockUnit(out, S(""), S("5")));
    EXPECT_EQ(0, url.GetItsEvent(out, -1, S("t")));
    // appended starts empty and must stay so, which shows that a refused GetSSDUnits writes
    // nothing into its output.
    CVString appended;
    EXPECT_EQ(0, url.GetSSDUnits(appended, 3, S("p"), S("")));
    EXPECT_TRUE(appended.IsEmpty());
}

// Screen type 2 switches the map and indoor paths from low to high, and the satellite type from
// rawsate to rawsateH.
TEST_F(UrlTest, ScreenTypeChoosesPathsAndSatelliteKind) {
    ASSERT_EQ(1, CVServerAddress::SetAll(S(kBase)));
    struct Case {
        int screenType;
        const char* map;
        const char* indoor;
        const char* satellite;
    } cases[] = {{1, "/low/", "/idmap/low/", "?type=rawsate&"}, {2, "/high/", "/idmap/high/", "?type=rawsateH&"}};
    for (const Case& c : cases) {
        CBVDCPhone::SetScreenType(c.screenType);
        CBVDBUrl url;
        CVString out;
        // A find result of 0 means the text starts with the given head. Whatever follows,
        // including the suffix, is left unchecked here.
        url.GetMapBlockUnit(out, S("1"), S("2"));
        EXPECT_EQ(0u, Narrow(out).find(std::string(kBase) + c.map + "?qt=vUnit"));
        url.GetIDMBlockUnit(out, S("1"), S("2"));
        EXPECT_EQ(0u, Narrow(out).find(std::string(kBase) + c.indoor + "?qt=vUnit"));
        // Satellite units come wrapped in a relay query, kBase/?qt=rg&url=<inner>, where the inner
        // URL is percent-encoded and carries the suffix itself.
        ASSERT_EQ(1, url.GetDomUnits(out, 18, S("3_4,5_6")));
        const std::string text = Narrow(out);
        const std::string head = std::string(kBase) + "/?qt=rg&url=";
        ASSERT_EQ(head, text.substr(0, head.size()));
        const std::string encoded = text.substr(head.size());
        // With every '&' of the inner URL encoded, the relay query has only the one url parameter.
        EXPECT_EQ(std::string::npos, encoded.find('&')) << "the inner URL is encoded";
        ExpectUrl(std::string(kBase) + "/" + c.satellite + "l=18&c=3_4,5_6", true, vitest::PercentDecode(encoded),
                  "satellite");
    }
}

// Only some bundle keys reach the URL. getTopo and z are set but only x appears for qsdata, and
// only sid appears for sdata.
TEST_F(UrlTest, StreetQueriesFromBundles) {
    ASSERT_EQ(1, CVServerAddress::SetAll(S(kBase)));
    CBVDBUrl url;
    CVBundle q;
    q.SetInt(S("getTopo"), 1);
    q.SetInt(S("z"), 3);
    q.SetInt(S("x"), 12958000);
    q.SetString(S("request"), S("r"));
    CVString out;
    ASSERT_EQ(1, url.GetStreetQsdataUrl(q, out));
    ExpectUrl(std::string(kBase) + "/scape/?qt=qsdata&x=12958000", true, Narrow(out), "qsdata");
    // GetStreetQsdataUrl removes the "request" key from the bundle it is given.
    EXPECT_FALSE(q.ContainsKey(S("request")));

    CVBundle s;
    s.SetString(S("getTopo"), S("1"));
    s.SetString(S("sid"), S("abc"));
    s.SetInt(S("n"), 4);
    s.SetString(S("request"), S("r"));
    CVString sdata;
    ASSERT_EQ(1, url.GetStreetSdataUrl(s, sdata));
    ExpectUrl(std::string(kBase) + "/scape/?qt=sdata&sid=abc", true, Narrow(sdata), "sdata");
}

// Shutting the component server down makes the memory cache unreachable. URLs then end right after
// their query, here just after fv=1000, with no suffix at all.
TEST_F(UrlTest, WithoutTheCacheUrlsEndAfterTheirQuery) {
    CVComServer::UnitComServer();
    ASSERT_EQ(1, CVServerAddress::SetAll(S(kBase)));
    CBVDBUrl url;
    CVString out;
    ASSERT_EQ(1, url.GetMapBlockUnit(out, S("1"), S("5")));
    EXPECT_EQ(std::string(kBase) + "/low/?qt=vUnit&c=1&v=5&fv=1000", Narrow(out));
}

// By default every HTTP endpoint points at a host under .invalid, a top-level name reserved so it
// never resolves. A test that forgets to set an address therefore cannot reach a real server.
TEST(ServerAddressTest, DefaultsNeverLeaveTheMachineAndReplacementsAreScoped) {
    CVServerAddress::ResetAll();
    for (const char* e : {"vmap", "its", "sate", "relay", "scape", "update"}) {
        const std::string a = Address(e);
        // Takes the host part after "://" and cuts it at the first ':' to drop the port.
        const std::string host = a.substr(a.find("://") + 3);
        const std::string name = host.substr(0, host.find(':'));
        EXPECT_EQ(".invalid", name.substr(name.size() - 8)) << e << ": " << a;
    }
    // The its endpoint is the one with its own default port, 8003.
    EXPECT_NE(std::string::npos, Address("its").find(":8003"));
    EXPECT_EQ("<none>", Address("nosuch"));
    EXPECT_EQ("<none>", Address(""));

    ASSERT_EQ(1, CVServerAddress::Set(S("its"), S("http://127.0.0.1:9")));
    EXPECT_EQ("http://127.0.0.1:9", Address("its"));
    EXPECT_NE(std::string::npos, Address("vmap").find(".invalid")) << "Set moves one endpoint only";

    // SetAll keeps only the scheme, host and port of its argument, dropping the path and query.
    ASSERT_EQ(1, CVServerAddress::SetAll(S("http://127.0.0.1:77/ignored?x")));
    EXPECT_EQ("http://127.0.0.1:77", Address("vmap"));
    EXPECT_EQ("http://127.0.0.1:77", Address("update"));
    EXPECT_EQ("http://127.0.0.1:9", Address("its")) << "a Set endpoint keeps its own address";
    // Setting an endpoint to the empty string removes its own address, so it follows the SetAll
    // address again, port included.
    ASSERT_EQ(1, CVServerAddress::Set(S("its"), S("")));
    EXPECT_EQ("http://127.0.0.1:77", Address("its")) << "port 8003 replaced too";

    ASSERT_EQ(1, CVServerAddress::Set(S("longlink"), S("127.0.0.1:5000")));
    EXPECT_EQ("127.0.0.1:5000", Address("longlink")) << "raw endpoints are set one by one";

    // SetAll answers 0 for an address with no scheme, an empty host, an empty scheme or a space in
    // the scheme, and leaves the table as it was.
    for (const char* bad : {"127.0.0.1:80", "http://", "://host", "ht tp://host"}) {
        EXPECT_EQ(0, CVServerAddress::SetAll(S(bad))) << bad;
    }
    EXPECT_EQ("http://127.0.0.1:77", Address("sate")) << "a refused address changes nothing";
    EXPECT_EQ(0, CVServerAddress::Set(S(""), S("http://x")));
    // An empty SetAll is accepted and returns the HTTP endpoints to their .invalid defaults.
    ASSERT_EQ(1, CVServerAddress::SetAll(S("")));
    EXPECT_NE(std::string::npos, Address("sate").find(".invalid"));
    CVServerAddress::ResetAll();
    const std::string longLink = Address("longlink");
    // std::min keeps substr in range if the address were shorter than 11 characters.
    EXPECT_EQ(".invalid:80", longLink.substr(longLink.size() - std::min<size_t>(longLink.size(), 11)))
        << "the long link's default is a raw host:port that never resolves: " << longLink;
    ASSERT_EQ(1, CVServerAddress::SetAll(S("http://127.0.0.1:77")));
    EXPECT_EQ(longLink, Address("longlink")) << "SetAll moves HTTP endpoints only";
    CVServerAddress::ResetAll();
}

// Run by its own CTest entry with VI_SERVER_ADDRESS and VI_LONGLINK_ADDRESS
// set, so the table's first use in the process reads them.
TEST(ServerAddressEnvironmentTest, AProcessStartedWithTheVariablesBuildsLoopbackUrls) {
    // Without the variable the test is skipped, so ordinary runs of the whole suite pass.
    const char* all = std::getenv("VI_SERVER_ADDRESS");
    if (all == nullptr) GTEST_SKIP() << "run with VI_SERVER_ADDRESS set";
    // No fixture runs here, so there is no memory cache and the URLs end after their query. Screen
    // type 2 gives the "/high/" path.
    CBVDCPhone::SetScreenType(2);
    CBVDBUrl url;
    CVString out;
    // Empty arguments drop idv and fv, which leaves only qt=vtra.
    ASSERT_EQ(1, url.GetItsBacks(out, S(""), S("")));
    EXPECT_EQ(std::string(all) + "/its.php?qt=vtra", Narrow(out));
    ASSERT_EQ(1, url.GetMapBlockUnit(out, S("1"), S("2")));
    EXPECT_EQ(std::string(all) + "/high/?qt=vUnit&c=1&v=2&fv=1000", Narrow(out));
    // The long link address comes from its own variable, not from VI_SERVER_ADDRESS.
    EXPECT_EQ(std::getenv("VI_LONGLINK_ADDRESS"), Address("longlink"));
    ASSERT_EQ(1, CVServerAddress::SetAll(S("http://127.0.0.1:3")));
    EXPECT_EQ(std::getenv("VI_LONGLINK_ADDRESS"), Address("longlink")) << "SetAll leaves the long link alone";
}

TEST_F(UrlTest, ProxiedRangeRequestReachesTheLoopbackServerThroughTheRelay) {
    // The body is a 30000-byte pattern shared with the server handler, which serves byte ranges of
    // it to the pooled client.
    auto body = std::make_shared<const std::string>(httptest::Pattern(30000, 3));
    vitest::LoopbackHttpServer server;
    std::string relayed;
    // The handler answers 404 unless the relayed inner URL is the unit request followed by the
    // suffix's "&mb=". A request that skipped the relay or lost the suffix therefore cannot
    // succeed.
    ASSERT_TRUE(server.Start([&](const vitest::HttpRequestRecord& req) {
        std::string inner = vitest::RelayedUrl(req);
        if (inner.find("/low/?qt=vUnit&c=1180012030700&v=5&fv=1000&mb=") == std::string::npos) {
            return vitest::HttpReply::Text(404, "not relayed");
        }
        return vitest::ServeResource(req, body);
    }));
    // Clearing the record of names resolved to non-loopback hosts lets the final check prove that
    // the whole download stayed on this machine.
    vitest::ClearForeignHostNames();
    ASSERT_TRUE(vitest::UseLoopbackServer(server));
    CBVDBUrl url;
    CVString target;
    // target carries the fixture's suffix, because the memory cache is live in this test.
    ASSERT_EQ(1, url.GetMapBlockUnit(target, S("1180012030700"), S("5")));

    void* p = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(S(VI_HTTPCLIENTPOOL_CLSID), S(VI_HTTPCLIENTPOOL_IID), &p));
    auto* pool = static_cast<IVHttpClientPoolInterface*>(p);
    _tamsu_vi::CVHttpClient* client = pool->GetHttpClient();
    ASSERT_NE(nullptr, client);
    ASSERT_EQ(1, client->m_bRangeMode) << "pooled clients run range downloads";
    // With the operator proxy on, the client does not fetch target directly. It sends each request
    // to the relay as /?qt=rg&url=<encoded target>&rc=0.
    client->SetUseMMProxy(1);
    httptest::Recorder recorder;
    client->AttachHttpEventObserver(&recorder);
    ASSERT_EQ(1, client->RequestGet(target, 1));
    // Waits for the transfer to end before the counts and body are read.
    ASSERT_TRUE(recorder.WaitForEnd());
    EXPECT_EQ(1, recorder.Count(_tamsu_vi::HTTP_EVENT_COMPLETE));
    // The body rebuilt from the range pieces must match the served pattern byte for byte.
    EXPECT_TRUE(recorder.Body() == *body);
    ASSERT_FALSE(server.Requests().empty());
    // Every request the server logged, each range piece included, must carry the same relay path
    // and decode back to target.
    for (const auto& req : server.Requests()) {
        const std::string expected = "/?qt=rg&url=" + Narrow(_tamsu_vi::CVCMMap::UrlEncode(target)) + "&rc=0";
        EXPECT_EQ(expected, req.target);
        EXPECT_EQ(Narrow(target), vitest::RelayedUrl(req));
    }
    EXPECT_TRUE(vitest::ForeignHostNames().empty());
    // The client goes back to the pool before the pool reference is dropped, and the server stops
    // last.
    EXPECT_EQ(1, pool->ReleaseHttpClient(client));
    pool->Release();
    server.Stop();
}

}  // namespace
