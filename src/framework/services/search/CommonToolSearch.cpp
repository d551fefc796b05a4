// The tool sub-search.
#include <initializer_list>

#include "services/search/CommonToolSearch.h"

#include "com/http/VServerAddress.h"
#include "services/search/CommonToolJsonPharser.h"
#include "services/search/SaturatingCast.h"
#include "services/search/SearchRequest.h"
#include "vos/VCMMap.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVMutexLock;

// The class's kInterfaceId repeats the interface id's text, so the factory and the registry name
// the same interface.
const char kCommonToolSearchClsid[] = "tamsu_map_commontoolsearch_0";
const char kCommonToolSearchIid[] = "tamsu_map_commontoolsearch_control";
const char CCommonToolSearch::kInterfaceId[] = "tamsu_map_commontoolsearch_control";

namespace {

// Result types: each picks a bundle in GetSearchResult and a path in ProcAppSearchResData; 33 and
// 44 share the geocoding bundle, 500 and 508 share the link bundle.
const int kCurrentCity = 4;
const int kSharedPoi = 33;
const int kGeocoding = 44;
const int kShortUrl = 500;
const int kLongUrl = 508;
const int kLinks = 513;

// Coordinates of share links and geocoding go out as integers, cut toward zero.
int Cut(double v) { return SaturateToInt32(v); }

}  // namespace

// Forwards to the component pattern's CreateInstance, which builds the object for the requested
// interface id.
VHRESULT IVCommonToolSearchFactory::CreateInstance(CVString const& iid, void** out) {
    return CCommonToolSearch::CreateInstance(iid, out);
}

// A fresh string on every call, so callers append their query to it without touching the table's
// value.
CVString CCommonToolSearchUrl::Address(const char* endpoint) {
    CVString address;
    _tamsu_vi::CVServerAddress::Get(CVString(endpoint), address);
    return address;
}

CCommonToolSearch::CCommonToolSearch() { m_url.Init(); }

CCommonToolSearch::~CCommonToolSearch() = default;

// Init may run again after UnInit: the mutex is created only while it has no handle, so one mutex
// serves every initialisation.
int CCommonToolSearch::Init(_tamsu_vi::CVHttpClient* tool, _tamsu_vi::CVHttpClient* geo) {
    m_ComHttp = tool;
    m_GeoHttp = geo;
    if (m_mutex.GetHandle() == nullptr) m_mutex.Create(VTEXT("CommonToolSearch"));
    return 1;
}

// The clients are dropped first, so later requests return 0; the bundles are emptied under the
// mutex because ProcAppSearchResData writes them under the same lock.
int CCommonToolSearch::UnInit() {
    m_ComHttp = nullptr;
    m_GeoHttp = nullptr;
    CVMutexLock lock(m_mutex);
    m_geocoding.Clear();
    m_link.Clear();
    m_links.Clear();
    m_currentCity.Clear();
    return 1;
}

// No lock is taken here. For example, 508 yields m_link, the bundle 500 also fills, so a long-URL
// answer replaces a short-URL one.
CVBundle* CCommonToolSearch::GetSearchResult(int type) {
    switch (type) {
        case kGeocoding:
        case kSharedPoi:
            return &m_geocoding;
        case kShortUrl:
        case kLongUrl:
            return &m_link;
        case kLinks:
            return &m_links;
        case kCurrentCity:
            return &m_currentCity;
        default:
            return nullptr;
    }
}

// Each client is cancelled only when set; with neither set this does nothing.
void CCommonToolSearch::CancelRequest() {
    if (m_ComHttp != nullptr) m_ComHttp->CancelRequest();
    if (m_GeoHttp != nullptr) m_GeoHttp->CancelRequest();
}

// Earlier form fields are cleared so each post carries only its own; names and values need count
// entries, and count 0 posts an empty form. Callers check m_ComHttp before reaching here.
int CCommonToolSearch::Post(unsigned long& counter, const char* const* names, CVString* values, int count) {
    m_ComHttp->ClearPostParam();
    for (int i = 0; i < count; ++i) {
        CVString name(names[i]);
        m_ComHttp->AddPostParam(name, values[i]);
    }
    // The request id is the raised counter, so the caller's variable ends up holding the id just
    // sent.
    ++counter;
    return m_ComHttp->RequestPost(m_strUrl, counter);
}

int CCommonToolSearch::PostShareLink(unsigned long& counter, const CVString& link) {
    static const char* const kUrlField[] = {"url"};
    m_url.ShortLinkUrl(m_strUrl);
    // Post takes a non-const value array, so the const link is copied into one.
    CVString value(link);
    return Post(counter, kUrlField, &value, 1);
}

// Only this request uses the geocoding client; point (1000, 2000) gives the query
// "api?x=1000&y=2000&qt=rgc" on the "rgc" endpoint.
int CCommonToolSearch::ReverseGeocodeSearch(unsigned long& counter, _tamsu_vi::_VPoint& point) {
    if (m_GeoHttp == nullptr) return 0;
    CVString query;
    query.Format(VTEXT("api?x=%d&y=%d&qt=rgc"), point.x, point.y);
    m_url.Url(m_strUrl, "rgc", query);
    return SendSearchGet(m_GeoHttp, m_strUrl, counter);
}

// Coordinates are cut toward zero, e.g. x 12.9 becomes 12 and -3.7 becomes -3; one point fills
// both corners x/y and x1/y1. The mobileweb link is not fetched but posted to the short-link
// service.
int CCommonToolSearch::MapShareUrlSearch(unsigned long& counter, _tamsu_vi::_VDPoint& point, int level) {
    if (m_ComHttp == nullptr) return 0;
    CVString link = CCommonToolSearchUrl::Address("mobileweb");
    CVString query;
    int x = Cut(point.x);
    int y = Cut(point.y);
    query.Format(VTEXT("?tn=Pic&level=%d&x=%d&y=%d&x1=%d&y1=%d&height=150&width=128&smsf=2"), level, x, y, x, y);
    link += query;
    return PostShareLink(counter, link);
}

int CCommonToolSearch::PoiRGCShareUrlSearch(unsigned long& counter, _tamsu_vi::_VDPoint& point, CVString& name,
                                            CVString& content) {
    if (m_ComHttp == nullptr) return 0;
    // Encoding happens only after the client check, so on a 0 return the caller's strings are
    // unchanged; otherwise they keep the encoded text.
    name = _tamsu_vi::CVCMMap::UrlEncode(name);
    content = _tamsu_vi::CVCMMap::UrlEncode(content);
    CVString query;
    // Point (12.9, -3.7) gives "?qt=cs&geo=12|-3".
    query.Format(VTEXT("?qt=cs&geo=%d|%d"), Cut(point.x), Cut(point.y));
    query += "&t=";
    query += name;
    query += "&cnt=";
    query += content;
    m_url.Url(m_strUrl, "share", query);
    return SendSearchGet(m_ComHttp, m_strUrl, counter);
}

int CCommonToolSearch::PoiDetailShareUrlSearch(unsigned long& counter, CVString& uid) {
    // An empty uid sends nothing; a non-empty one is appended without encoding.
    if (m_ComHttp == nullptr || uid.IsEmpty()) return 0;
    CVString link = CCommonToolSearchUrl::Address("mobileweb");
    link += "?tn=Detail&pid=";
    link += uid;
    link += "&smsf=2";
    return PostShareLink(counter, link);
}

int CCommonToolSearch::RouteShare(unsigned long& counter, CVBundle& request, bool car) {
    const CVBundle* start = request.GetBundle(CVString("st_pt"));
    const CVBundle* end = request.GetBundle(CVString("en_pt"));
    // All checks run before building, so an incomplete bundle sends nothing; a bus route also
    // needs "index".
    if (m_ComHttp == nullptr || start == nullptr || end == nullptr || !request.ContainsKey(CVString("cityid")) ||
        (!car && !request.ContainsKey(CVString("index")))) {
        return 0;
    }
    const CVString x("x"), y("y"), city("cityid");
    CVString query;
    if (car) {
        // The car link takes its city code from the request and each end's "sc"/"ec" from that
        // point's own "cityid".
        query.Format(VTEXT("?city_code=%d&tn=Drive&sx=%d&sy=%d&ex1=%d&ey=%d&sc=%d&ec=%d&info=1&refer=1&smsf=2"),
                     request.GetInt(city), Cut(start->GetDouble(x)), Cut(start->GetDouble(y)), Cut(end->GetDouble(x)),
                     Cut(end->GetDouble(y)), start->GetInt(city), end->GetInt(city));
    } else {
        // The bus link writes the request's "index" as pn instead of the two end cities.
        query.Format(VTEXT("?city_code=%d&tn=Line&sx=%d&sy=%d&ex1=%d&ey=%d&pn=%d&brn=1&info=1&smsf=2"),
                     request.GetInt(city), Cut(start->GetDouble(x)), Cut(start->GetDouble(y)), Cut(end->GetDouble(x)),
                     Cut(end->GetDouble(y)), request.GetInt(CVString("index")));
    }
    CVString link = CCommonToolSearchUrl::Address("mobileweb");
    link += query;
    const CVString nameKey("name");
    const CVString* startName = start->GetString(nameKey);
    const CVString* endName = end->GetString(nameKey);
    link += "&start=";
    // A missing name is encoded as an empty string rather than failing the request, so "&start="
    // and "&end=" always appear.
    link += _tamsu_vi::CVCMMap::UrlEncode(startName != nullptr ? *startName : CVString());
    link += "&end=";
    link += _tamsu_vi::CVCMMap::UrlEncode(endName != nullptr ? *endName : CVString());
    return PostShareLink(counter, link);
}

int CCommonToolSearch::BusRouteShareUrlSearch(unsigned long& counter, CVBundle& request) {
    return RouteShare(counter, request, false);
}

int CCommonToolSearch::CarRouteShareUrlSearch(unsigned long& counter, CVBundle& request) {
    return RouteShare(counter, request, true);
}

// The short URL itself is the target, with the phone information after "?", and the form is empty;
// its answer is not parsed, as type 508 reads the tool client's last request target.
int CCommonToolSearch::LongUrlSearch(unsigned long& counter, CVString& shortUrl) {
    if (m_ComHttp == nullptr || shortUrl.IsEmpty()) return 0;
    CVString suffix;
    m_url.Suffix(suffix);
    m_strUrl = shortUrl;
    m_strUrl += "?";
    m_strUrl += suffix;
    return Post(counter, nullptr, nullptr, 0);
}

int CCommonToolSearch::PoiRGCByShortUrlSearch(unsigned long& counter, CVString& shareId) {
    static const char* const kFields[] = {"act", "shareId"};
    if (m_ComHttp == nullptr || shareId.IsEmpty()) return 0;
    m_strUrl = CCommonToolSearchUrl::Address("mapsite");
    m_strUrl += "/userflag/share.php";
    // Values follow kFields' order: act, then shareId.
    CVString values[] = {CVString("read_share"), shareId};
    return Post(counter, kFields, values, 2);
}

int CCommonToolSearch::RecommandLinkSearch(unsigned long& counter) {
    if (m_ComHttp == nullptr) return 0;
    // A plain GET of the config endpoint's product list; no phone information is appended.
    m_strUrl = CCommonToolSearchUrl::Address("config");
    m_strUrl += "/product/list";
    return SendSearchGet(m_ComHttp, m_strUrl, counter);
}

int CCommonToolSearch::CurrentCitySearch(unsigned long& counter, CVBundle& request) {
    const CVBundle* bound = request.GetBundle(CVString("mapbound"));
    if (m_ComHttp == nullptr || bound == nullptr) return 0;
    CVString query;
    // "mapbound" lower-left (1,2), upper-right (3,4) and level 12 give "b=1,2;3,4&l=12".
    query.Format(VTEXT("?qt=cen&b=%d,%d;%d,%d&l=%d&ie=utf-8&tn=wl01&oue=0"), bound->GetInt(CVString("ll_x")),
                 bound->GetInt(CVString("ll_y")), bound->GetInt(CVString("ru_x")), bound->GetInt(CVString("ru_y")),
                 bound->GetInt(CVString("level")));
    m_url.Url(m_strUrl, "search", query);
    return SendSearchGet(m_ComHttp, m_strUrl, counter);
}

int CCommonToolSearch::ProcAppSearchResData(int& type, _tamsu_vi::cJSON* json, int& code) {
    int parsed = 0;
    switch (type) {
        case kCurrentCity:
        case kSharedPoi:
        case kGeocoding:
        case kLinks: {
            // Types 4, 33 and 44 pick their own parser; 513 is the remaining case.
            int (*parse)(_tamsu_vi::cJSON*, CVBundle&) =
                type == kCurrentCity ? CCommonToolJsonPharser::ParseCurrentCityResult
                : type == kSharedPoi ? CCommonToolJsonPharser::ParsePoiRGCInfo
                : type == kGeocoding ? CCommonToolJsonPharser::ParseRGCRst
                                     : CCommonToolJsonPharser::ParseRecommandLinkResult;
            // Clearing, marking with "result_type" and parsing happen under one lock; a failed
            // parse leaves the bundle partly filled and still marked.
            CVBundle* bundle = GetSearchResult(type);
            CVMutexLock lock(m_mutex);
            bundle->Clear();
            bundle->SetInt(CVString("result_type"), type);
            parsed = parse(json, *bundle);
            break;
        }
        case kShortUrl: {
            CVString url;
            // Parsed into a local first, so a failed answer leaves the previous link bundle
            // untouched, unlike the parsed types above.
            parsed = CCommonToolJsonPharser::ParseShortUrl(json, url);
            if (parsed == 1) {
                CVMutexLock lock(m_mutex);
                m_link.Clear();
                m_link.SetInt(CVString("result_type"), kShortUrl);
                m_link.SetString(CVString("url"), url);
            }
            break;
        }
        case kLongUrl: {
            CVString target;
            // json is ignored; an empty target keeps parsed at 0.
            if (m_ComHttp != nullptr) m_ComHttp->GetLastReq(1, target);
            if (!target.IsEmpty()) {
                CVMutexLock lock(m_mutex);
                m_link.Clear();
                m_link.SetInt(CVString("result_type"), kLongUrl);
                m_link.SetString(CVString("url"), target);
                parsed = 1;
            }
            break;
        }
        default:
            break;
    }
    // Every type, unknown ones included, reaches PostParseResult with parsed 0 or 1.
    return PostParseResult(type, parsed, code);
}

}  // namespace _tamsu_framework
