// The route-plan search's URLs (compared whole up to the time field) and its
// answer parsers for bus, car and foot routes.
#include <gtest/gtest.h>

#include <string>

#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "services/search/RoutePlanJsonObjParser.h"
#include "services/search/RoutePlanSearchUrl.h"
#include "SearchTestSupport.h"
#include "vos/VCMMap.h"
#include "vos/VMem.h"

using namespace _tamsu_framework;
using _tamsu_vi::cJSON;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVServerAddress;
using _tamsu_vi::CVString;

namespace {

using searchtest::Answer;
using searchtest::Narrow;

std::string Query(const CVString& url) {
    std::string s = Narrow(&url);
    size_t q = s.find('?');
    size_t mb = s.find("&mb=");
    return q == std::string::npos ? s : s.substr(q, mb == std::string::npos ? std::string::npos : mb - q);
}

// Builds a route node of the given type; uid and keyword are set only when given, so Node(3) has
// the type alone.
CVBundle Node(int type, const char* uid = nullptr, const char* keyword = nullptr) {
    CVBundle b;
    b.SetInt(CVString("type"), type);
    if (uid) b.SetString(CVString("uid"), CVString(uid));
    if (keyword) b.SetString(CVString("keyword"), CVString(keyword));
    return b;
}

class RoutePlanUrlTest : public ::testing::Test {
protected:
    // Routes all server addresses to the loopback prefix and gives the cache a single phone field.
    void SetUp() override {
        _tamsu_vi::CVCMMap::GlobalInit();
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out));
        cache = static_cast<IVCommonMemCacheInterface*>(out);
        CVBundle phone;
        phone.SetString(CVString("mb"), CVString("m"));
        cache->Init(phone);
        ASSERT_EQ(1, CVServerAddress::SetAll(CVString("http://127.0.0.1:9")));
        ASSERT_EQ(1, builder.Init());
        // The start is a type 1 node with coordinates and the end a type 0 node with a uid and a
        // keyword that contains a space.
        CVBundle start = Node(1);
        start.SetDouble(CVString("x"), 1295.9);
        start.SetDouble(CVString("y"), 482.4);
        request.SetBundle(CVString("start"), start);
        request.SetBundle(CVString("end"), Node(0, "u1", "a b"));
    }
    void TearDown() override {
        CVServerAddress::ResetAll();
        if (cache != nullptr) cache->Release();
    }
    IVCommonMemCacheInterface* cache = nullptr;
    CRoutePlanSearchUrl builder;
    CVBundle request;
};

TEST_F(RoutePlanUrlTest, StrategiesNodesAndTheirFields) {
    // The nodes go out as JSON: the start's xy has its fractions dropped (1295.9 gives 1295 and
    // 482.4 gives 482) and the end's keyword has its space encoded as %20.
    const std::string sn = R"(&sn={"type":1,"xy":"1295,482"}&en={"type":0,"uid":"u1","keyword":"a%20b"})";
    struct Case {
        int (CRoutePlanSearchUrl::*build)(CVString&, const CVBundle&);
        int strategy;
        std::string query;
    };
    // Car maps strategy -1 to sy=3 and 7 to sy=0; bus maps 6 to sy=4 with the f list and 5 to
    // sy=3; foot sends no sy. Only car adds extinfo=32.
    const Case cases[] = {
        {&CRoutePlanSearchUrl::GetCarUrl, -1, "?qt=car&sy=3" + sn + "&ie=utf-8&oue=0&lrn=20&version=3&extinfo=32"},
        {&CRoutePlanSearchUrl::GetCarUrl, 7, "?qt=car&sy=0" + sn + "&ie=utf-8&oue=0&lrn=20&version=3&extinfo=32"},
        {&CRoutePlanSearchUrl::GetBusUrl, 6,
         "?qt=bus&sy=4" + sn + "&f=[0,2,4,7,5,8,9,10,11]&ie=utf-8&oue=0&lrn=20&version=3"},
        {&CRoutePlanSearchUrl::GetBusUrl, 5, "?qt=bus&sy=3" + sn + "&ie=utf-8&oue=0&lrn=20&version=3"},
        {&CRoutePlanSearchUrl::GetFootUrl, 0, "?qt=walk2" + sn + "&ie=utf-8&oue=0&lrn=20&version=3"},
    };
    for (const Case& c : cases) {
        request.SetInt(CVString("strategy"), c.strategy);
        CVString url;
        ASSERT_EQ(1, (builder.*c.build)(url, request));
        EXPECT_EQ(c.query, Query(url));
        // A find result of 0 shows that the URL begins with the server address followed by
        // "/?qt=".
        EXPECT_EQ(0u, Narrow(&url).find("http://127.0.0.1:9/?qt="));
    }
}

// The city ids join as c, sc and ec, in that order, before the extparams. A traffic value of 0
// adds neither route_traffic nor tick, while 2 adds both.
TEST_F(RoutePlanUrlTest, CitiesExtParamsAndTraffic) {
    request.SetString(CVString("cityid"), CVString("131"));
    request.SetString(CVString("st_cityid"), CVString("1"));
    request.SetString(CVString("en_cityid"), CVString("2"));
    CVBundle ext;
    ext.SetString(CVString("empty"), CVString());
    ext.SetString(CVString("k"), CVString("v"));
    request.SetBundle(CVString("extparams"), ext);
    CVBundle its;
    its.SetInt(CVString("traffic"), 0);
    its.SetInt(CVString("tick"), 77);
    request.SetBundle(CVString("itsroute"), its);
    CVString url;
    ASSERT_EQ(1, builder.GetCarUrl(url, request));
    std::string q = Query(url);
    EXPECT_NE(std::string::npos, q.find("&c=131&sc=1&ec=2&k=v&ie=utf-8")) << q;
    EXPECT_EQ(std::string::npos, q.find("empty")) << "an empty value is left out";
    EXPECT_EQ(std::string::npos, q.find("route_traffic"));
    EXPECT_EQ(std::string::npos, q.find("tick"));
    its.SetInt(CVString("traffic"), 2);
    request.SetBundle(CVString("itsroute"), its);
    ASSERT_EQ(1, builder.GetCarUrl(url, request));
    q = Query(url);
    // The suffix found at size minus its own length means it ends the query.
    EXPECT_EQ(q.size() - std::string("&extinfo=32&route_traffic=2&tick=77").size(),
              q.find("&extinfo=32&route_traffic=2&tick=77"))
        << q;

    // Without cityid the view's l and b are sent; ll_y and ru_y are missing and read as 0, giving
    // (1,0;2,0).
    request.Remove(CVString("cityid"));
    CVBundle view;
    view.SetInt(CVString("level"), 15);
    view.SetDouble(CVString("ll_x"), 1);
    view.SetDouble(CVString("ru_x"), 2);
    request.SetBundle(CVString("mapbound"), view);
    ASSERT_EQ(1, builder.GetBusUrl(url, request));
    EXPECT_NE(std::string::npos, Query(url).find("&l=15&b=(1,0;2,0)")) << "the view without a city";
}

// An end node of type 3 fails the car URL and a missing start fails the bus and foot URLs, all
// without touching url.
TEST_F(RoutePlanUrlTest, BadNodesBuildNothing) {
    CVString url("kept");
    CVBundle bad(request);
    bad.SetBundle(CVString("end"), Node(3));
    EXPECT_EQ(0, builder.GetCarUrl(url, bad));
    CVBundle noStart(request);
    noStart.Remove(CVString("start"));
    EXPECT_EQ(0, builder.GetBusUrl(url, noStart));
    EXPECT_EQ(0, builder.GetFootUrl(url, noStart));
    EXPECT_EQ("kept", Narrow(&url));
}

// Fixture for the static route parsers, with the same suite-wide global setup and per-test result
// bundle as the place parser tests.
class RoutePlanParseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { _tamsu_vi::CVCMMap::GlobalInit(); }
    CVBundle out;
};

// Bus sy 3 yields strategy 3 and plankind 5, while a car answer gives plankind -1 and names
// end_point after the last "end" entry, "c". A car answer without routes gets no "routes" key, and
// a foot answer without "content" returns 0.
TEST_F(RoutePlanParseTest, StrategyAndPlanKind) {
    Answer bus(R"({"result":{"sy":3},"content":{"routes":[]}})");
    ASSERT_EQ(1, CRoutePlanJsonObjParser::ParseBusRouteRst(bus.get(), out));
    EXPECT_EQ(3, out.GetInt(CVString("strategy")));
    EXPECT_EQ(5, out.GetInt(CVString("plankind")));
    CVBundle car;
    Answer c(R"({"result":{"sy":3,"end":[{"wd":"a"},{"wd":"b"},{"wd":"c"}]},"content":{}})");
    ASSERT_EQ(1, CRoutePlanJsonObjParser::ParseCarRouteRst(c.get(), car));
    EXPECT_EQ(-1, car.GetInt(CVString("plankind")));
    EXPECT_EQ("c", Narrow(car.GetBundle(CVString("end_point"))->GetString(CVString("name"))));
    ASSERT_NE(nullptr, car.GetBundle(CVString("traffic")));
    EXPECT_EQ(0, car.GetBundle(CVString("traffic"))->GetCount()) << "no traffic: an empty bundle";
    EXPECT_FALSE(car.ContainsKey(CVString("routes")));
    CVBundle none;
    Answer noContent(R"({"result":{}})");
    EXPECT_EQ(0, CRoutePlanJsonObjParser::ParseFootRouteRst(noContent.get(), none));
}

// Here the step with two equal-length arrays and the step with two scalars are kept and the step
// with neither member is skipped, so the scalar step is second, and its status array reads 0 at
// its first entry.
TEST_F(RoutePlanParseTest, TrafficStepsAndTheirFailures) {
    Answer good(R"({"result":{},"content":{"traffic":{"routes":[{"digest":"d","legs":[{"steps":[)"
                R"({"end":[10,20],"status":[0,2]},{"x":1},{"end":5,"status":1}]}]}]}}})");
    ASSERT_EQ(1, CRoutePlanJsonObjParser::ParseCarRouteRst(good.get(), out));
    const CVBundle* traffic = out.GetBundle(CVString("traffic"));
    ASSERT_NE(nullptr, traffic);
    EXPECT_EQ(1, traffic->GetBool(CVString("haveits")));
    const auto* steps = traffic->GetBundle(CVString("legs"))->GetBundleArray(CVString("steps"));
    ASSERT_EQ(2, steps->GetSize()) << "a step with neither member is skipped";
    const auto* end = steps->GetData()[0].GetDoubleArray(CVString("end"));
    ASSERT_EQ(2, end->GetSize());
    EXPECT_EQ(20.0, end->GetData()[1]);
    EXPECT_EQ(0.0, steps->GetData()[1].GetDoubleArray(CVString("status"))->GetData()[0]);

    // Each bad step (arrays of unequal length, end without status, a scalar end with an array
    // status) drops the whole traffic bundle, while the parse still returns 1.
    for (const char* step : {R"({"end":[10],"status":[0,2]})", R"({"end":[10]})", R"({"end":5,"status":[1]})"}) {
        CVBundle b;
        Answer bad(std::string(R"({"result":{},"content":{"routes":[{"legs":[{"steps":[{"distance":3}]}]}],)") +
                   R"("traffic":{"routes":[{"legs":[{"steps":[)" + step + "]}]}]}}}");
        ASSERT_EQ(1, CRoutePlanJsonObjParser::ParseCarRouteRst(bad.get(), b)) << step;
        EXPECT_FALSE(b.ContainsKey(CVString("traffic"))) << step;
        EXPECT_TRUE(b.ContainsKey(CVString("routes"))) << "the route stays: " << step;
    }
}

// Car legs are merged into one legs bundle: distances 100+50 give 150, durations 10+5 give 15, and
// the steps 1+2 give 3. Bus steps come as nested arrays, and the inner array of two entries
// becomes one step whose busline holds both; this answer also sets have_subway.
TEST_F(RoutePlanParseTest, LegsAreSummedAndBusLinesGrouped) {
    Answer car(R"({"result":{},"content":{"routes":[{"legs":[{"distance":100,"duration":10,"steps":[{"turn":1}]},)"
               R"({"distance":50,"duration":5,"steps":[{"turn":2},{"turn":3,"pois":[{"name":"p"}]}]}]}]}})");
    ASSERT_EQ(1, CRoutePlanJsonObjParser::ParseCarRouteRst(car.get(), out));
    const CVBundle* legs = out.GetBundle(CVString("routes"))->GetBundle(CVString("legs"));
    EXPECT_EQ(150, legs->GetInt(CVString("distance")));
    EXPECT_EQ(15, legs->GetInt(CVString("duration")));
    EXPECT_EQ(3, legs->GetBundleArray(CVString("steps"))->GetSize());

    CVBundle bus;
    Answer b(
        R"({"result":{},"content":{"routes":[{"legs":[{"distance":7,"steps":[[{"vehicle":{"type":1}},{"type":2}]]}]}]}})");
    ASSERT_EQ(1, CRoutePlanJsonObjParser::ParseBusRouteRst(b.get(), bus));
    const auto* routes = bus.GetBundleArray(CVString("routes"));
    ASSERT_EQ(1, routes->GetSize());
    const CVBundle* leg = routes->GetData()[0].GetBundle(CVString("legs"));
    const auto* steps = leg->GetBundleArray(CVString("steps"));
    ASSERT_EQ(1, steps->GetSize());
    EXPECT_EQ(2, steps->GetData()[0].GetBundleArray(CVString("busline"))->GetSize());
    EXPECT_EQ(1, bus.GetBool(CVString("have_subway")));
}

// The taxi total_price is read as a number from one detail entry's text price, here the second
// entry's "42" rather than the first's "99", and detail keeps only that entry with its km_price.
// In the second answer a numeric total_price leaves total_price at 0, while detail is still
// stored.
TEST_F(RoutePlanParseTest, TaxiFareOfTheDaytimeEntry) {
    Answer a(R"({"result":{},"content":{"taxi":{"remark":"r","distance":9,"detail":[)"
             R"({"desc":"夜间","total_price":"99"},{"desc":"白天价格","total_price":"42","km_price":"2"}]}}})");
    ASSERT_EQ(1, CRoutePlanJsonObjParser::ParseCarRouteRst(a.get(), out));
    const CVBundle* taxi = out.GetBundle(CVString("taxi"));
    ASSERT_NE(nullptr, taxi);
    EXPECT_EQ(42, taxi->GetInt(CVString("total_price")));
    const auto* detail = taxi->GetBundleArray(CVString("detail"));
    ASSERT_EQ(1, detail->GetSize());
    EXPECT_EQ("2", Narrow(detail->GetData()[0].GetString(CVString("km_price"))));
    CVBundle other;
    Answer b(R"({"result":{},"content":{"taxi":{"detail":[{"desc":"全天","total_price":42}]}}})");
    ASSERT_EQ(1, CRoutePlanJsonObjParser::ParseCarRouteRst(b.get(), other));
    EXPECT_EQ(0, other.GetBundle(CVString("taxi"))->GetInt(CVString("total_price"))) << "a price that is not a text";
    EXPECT_TRUE(other.GetBundle(CVString("taxi"))->ContainsKey(CVString("detail")));
}

}  // namespace
