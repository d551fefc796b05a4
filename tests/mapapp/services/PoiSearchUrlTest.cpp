// The place search's URLs, compared whole up to the time field: the search
// server's address, the query of each request form, and the memory cache's
// phone information made from a fixed bundle.
#include <gtest/gtest.h>

#include <string>

#include "SearchTestSupport.h"

#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "services/search/PoiSearchUrl.h"
#include "vos/VCMMap.h"

using namespace _tamsu_framework;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVBundle;
using _tamsu_vi::CVServerAddress;
using _tamsu_vi::CVString;

namespace {

// Asks UnicodeToUtf8 for the length first, then fills a buffer of that size; a length of zero or
// less still gets a one-byte buffer so &out[0] is valid and "" comes back. Returning through
// c_str() cuts at the first NUL, so a terminator counted in n is not left in the text.
std::string Narrow(const CVString& s) {
    int n = _tamsu_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
    if (n > 0) _tamsu_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n);
    return out.c_str();
}

// Up to "&ctm=", which carries the time.
std::string WithoutTime(const CVString& url) {
    std::string s = Narrow(url);
    return s.substr(0, s.find("&ctm="));
}

// Rectangle bundle with the lower-left and upper-right keys that both "mbr" and "mapbound" use.
CVBundle Bound(double llx, double lly, double rux, double ruy) {
    CVBundle b;
    b.SetDouble(CVString("ll_x"), llx);
    b.SetDouble(CVString("ll_y"), lly);
    b.SetDouble(CVString("ru_x"), rux);
    b.SetDouble(CVString("ru_y"), ruy);
    return b;
}

class PoiSearchUrlTest : public ::testing::Test {
protected:
    // Global setup and component registration come first because the cache is created through
    // CVComServer.
    void SetUp() override {
        _tamsu_vi::CVCMMap::GlobalInit();
        ASSERT_TRUE(searchtest::RegisterSearchComponents());
        void* out = nullptr;
        ASSERT_EQ(V_S_OK,
                  CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &out));
        cache = static_cast<IVCommonMemCacheInterface*>(out);
        CVBundle phone;
        for (const char* key :
             {"mb", "os", "sv", "im", "imrand", "net", "cpu", "glr", "glv", "resid", "channel", "deviceid"}) {
            phone.SetString(CVString(key), CVString(key));
        }
        phone.SetInt(CVString("screen_x"), 480);
        phone.SetInt(CVString("screen_y"), 800);
        phone.SetInt(CVString("dpi_x"), 160);
        phone.SetInt(CVString("dpi_y"), 160);
        cache->Init(phone);
        CVString suffix;
        // Captured without its time field; Expected appends it after each query.
        cache->GetPhoneInfoUrl(suffix, 1, 0);
        phoneInfo = WithoutTime(suffix);
        ASSERT_EQ(1, CVServerAddress::SetAll(CVString("http://127.0.0.1:9")));
        ASSERT_EQ(1, builder.Init());
        request.SetString(CVString("keyword"), CVString("a"));
        request.SetInt(CVString("pagenum"), 0);
        request.SetInt(CVString("count"), 10);
    }
    void TearDown() override {
        CVServerAddress::ResetAll();
        if (cache != nullptr) cache->Release();
    }
    // The expected URL up to the time field.
    std::string Expected(const std::string& query) const { return "http://127.0.0.1:9/" + query + phoneInfo; }

    IVCommonMemCacheInterface* cache = nullptr;
    std::string phoneInfo;
    CPoiSearchUrl builder;
    CVBundle request;
};

// With no city id, one-box search sends an empty "c=" while force search sends c=-1. Map-bound
// (qt=bd) and area (qt=bd2) both put the mbr into ar and b with fractions dropped: 1.9 gives 1 and
// 4.5 gives 4, and l defaults to 12.
TEST_F(PoiSearchUrlTest, EachRequestFormBuildsItsQuery) {
    CVString url;
    ASSERT_EQ(1, builder.GetOneSearchUrl(url, request));
    EXPECT_EQ(Expected("?qt=s&c=&ie=utf-8&tn=wl01&pn=0&rn=10&lc=0&oue=0&lrn=20&extinfo=32&wd=a&req=1&version=3"),
              WithoutTime(url));
    EXPECT_NE(std::string::npos, Narrow(url).find("&ctm="));
    ASSERT_EQ(1, builder.GetForceSearchUrl(url, request));
    EXPECT_EQ(Expected("?qt=con&c=-1&ie=utf-8&pn=0&rn=10&lc=0&oue=0&wd=a"), WithoutTime(url));

    request.SetBundle(CVString("mbr"), Bound(1.9, 2, 3, 4.5));
    ASSERT_EQ(1, builder.GetMapBoundSearchUrl(url, request));
    EXPECT_EQ(Expected("?qt=bd&ie=utf-8&pn=0&rn=10&oue=0&ar=(1,2;3,4)&wd=a&b=(1,2;3,4)&l=12"), WithoutTime(url));
    ASSERT_EQ(1, builder.GetAreaSearchUrl(url, request));
    EXPECT_EQ(Expected("?qt=bd2&ie=utf-8&pn=0&rn=10&oue=0&ar=(1,2;3,4)&wd=a&b=(1,2;3,4)&l=12"), WithoutTime(url));

    // Background data sends rn as the number of x_y points, 3, and joins the points with commas
    // into xy.
    CVBundle background;
    background.SetString(CVString("keyword"), CVString("a"));
    CVArray<CVString> points;
    for (const char* p : {"p", "q", "r"}) points.Add(CVString(p));
    background.SetStringArray(CVString("x_y"), points);
    ASSERT_EQ(1, builder.GetBkgDataUrl(url, background));
    EXPECT_EQ(Expected("?qt=bkg_data_ex&wd=a&c=0&rn=3&xy=p,q,r"), WithoutTime(url));
}

// A text city id goes into c, the view gives l=15 and b, the extparams value joins after extinfo
// with its space encoded as %20, the keyword's UTF-8 bytes are percent-encoded, and location
// becomes loc with fractions dropped: 12.7 and 3.2 give (12,3), and 1295.87 and -482.9 give 1295
// and -482.
TEST_F(PoiSearchUrlTest, OptionalPartsJoinInTheirPlaces) {
    request.SetString(CVString("cityid"), CVString("131"));
    CVBundle view = Bound(1295.87, 482.2, 1296.99, -482.9);
    view.SetInt(CVString("level"), 15);
    request.SetBundle(CVString("mapbound"), view);
    CVBundle ext;
    ext.SetString(CVString("k"), _tamsu_vi::CVCMMap::Utf8ToUnicode("v w", 3));
    request.SetBundle(CVString("extparams"), ext);
    CVBundle location;
    location.SetDouble(CVString("loc_x"), 12.7);
    location.SetDouble(CVString("loc_y"), 3.2);
    request.SetBundle(CVString("location"), location);
    const char* tam = "\xE5\xA4\xA9\xE5\xAE\x89\xE9\x97\xA8";  // the keyword of three characters
    request.SetString(CVString("keyword"), _tamsu_vi::CVCMMap::Utf8ToUnicode(tam, 9));
    CVString url;
    ASSERT_EQ(1, builder.GetOneSearchUrl(url, request));
    EXPECT_EQ(Expected("?qt=s&c=131&l=15&b=(1295,482;1296,-482)&ie=utf-8&tn=wl01&pn=0&rn=10&lc=0&oue=0&lrn=20"
                       "&extinfo=32&wd=%E5%A4%A9%E5%AE%89%E9%97%A8&k=v%20w&loc=(12,3)&req=1&version=3"),
              WithoutTime(url));
    // For map-bound search the mbr still gives ar, while l, b, the extparams and loc follow wd.
    request.SetInt(CVString("cityid"), 131);
    request.SetBundle(CVString("mbr"), Bound(1, 2, 3, 4));
    ASSERT_EQ(1, builder.GetMapBoundSearchUrl(url, request));
    EXPECT_EQ(Expected("?qt=bd&ie=utf-8&pn=0&rn=10&oue=0&ar=(1,2;3,4)&wd=%E5%A4%A9%E5%AE%89%E9%97%A8"
                       "&l=15&b=(1295,482;1296,-482)&k=v%20w&loc=(12,3)"),
              WithoutTime(url))
        << "the view's bound replaces the rectangle's; the city id is not sent";
}

TEST_F(PoiSearchUrlTest, IncompleteRequestsBuildNothing) {
    CVBundle noKeyword(request);
    noKeyword.Remove(CVString("keyword"));
    CVBundle negative(request);
    negative.SetInt(CVString("count"), -1);
    CVBundle empty(request);
    empty.SetString(CVString("keyword"), CVString());
    CVBundle emptyPoints(request);
    emptyPoints.SetStringArray(CVString("x_y"), CVArray<CVString>());
    // A failing builder must leave the URL as it was, which is checked against this text.
    const CVString kept("kept");
    struct Case {
        const char* name;
        // A pointer to member lets one loop call each builder in turn with its own request.
        int (CPoiSearchUrl::*build)(CVString&, const CVBundle&);
        const CVBundle* request;
    };
    const Case cases[] = {
        {"one-box without keyword", &CPoiSearchUrl::GetOneSearchUrl, &noKeyword},
        {"one-box count -1", &CPoiSearchUrl::GetOneSearchUrl, &negative},
        {"one-box empty keyword", &CPoiSearchUrl::GetOneSearchUrl, &empty},
        {"force without keyword", &CPoiSearchUrl::GetForceSearchUrl, &noKeyword},
        {"force count -1", &CPoiSearchUrl::GetForceSearchUrl, &negative},
        {"map bound without mbr", &CPoiSearchUrl::GetMapBoundSearchUrl, &request},
        {"area without mbr", &CPoiSearchUrl::GetAreaSearchUrl, &request},
        {"background without x_y", &CPoiSearchUrl::GetBkgDataUrl, &request},
        {"background with empty x_y", &CPoiSearchUrl::GetBkgDataUrl, &emptyPoints},
    };
    for (const Case& c : cases) {
        CVString url(kept);
        EXPECT_EQ(0, (builder.*c.build)(url, *c.request)) << c.name;
        EXPECT_EQ("kept", Narrow(url)) << c.name;
    }
}

}  // namespace
