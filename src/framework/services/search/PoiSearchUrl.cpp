// The place search's query URLs.
#include "services/search/PoiSearchUrl.h"

#include "services/search/JsonObjParser.h"
#include "services/search/SaturatingCast.h"
#include "vos/VCMMap.h"

namespace _tamsu_framework {

namespace {

using _tamsu_vi::CVCMMap;

// Coordinates travel as integers, cut toward zero.
int Coordinate(const CVBundle& b, const char* key) { return SaturateToInt32(b.GetDouble(CVString(key))); }

// Nothing is appended unless the request carries a "location" bundle; its text is whatever
// GetLocationUrl builds.
void AppendLocation(CVString& query, const CVBundle& request) {
    const CVBundle* location = request.GetBundle(CVString("location"));
    if (location != nullptr) query += CJsonObjParser::GetLocationUrl(*location);
}

// The keyword, or null when the request has none.
const CVString* Keyword(const CVBundle& request) { return request.GetString(CVString("keyword")); }

// absent is chosen per URL: the force search passes -1 and the background request passes 0.
int CityId(const CVBundle& request, int absent) {
    return request.ContainsKey(CVString("cityid")) ? request.GetInt(CVString("cityid")) : absent;
}

}  // namespace

// The one-box search alone reads "cityid" as a text; without one, "c=" stays empty. An empty
// keyword or a negative count builds nothing and answers 0.
int CPoiSearchUrl::GetOneSearchUrl(CVString& url, const CVBundle& request) {
    const CVString* keyword = Keyword(request);
    int count = request.GetInt(CVString("count"));
    if (keyword == nullptr || keyword->IsEmpty() || count < 0) return 0;
    CVString query("?qt=s&c=");
    if (const CVString* city = request.GetString(CVString("cityid"))) query += *city;
    AppendMapBound(query, request);
    CVString paging;
    paging.Format(VTEXT("&ie=utf-8&tn=wl01&pn=%d&rn=%d&lc=0&oue=0&lrn=20&extinfo=32&wd="),
                  request.GetInt(CVString("pagenum")), count);
    query += paging;
    query += CVCMMap::UrlEncode(*keyword);
    AppendParams(query, request.GetBundle(CVString("extparams")), true);
    AppendLocation(query, request);
    query += "&req=1&version=3";
    Finish(url, query);
    return 1;
}

int CPoiSearchUrl::GetForceSearchUrl(CVString& url, const CVBundle& request) {
    const CVString* keyword = Keyword(request);
    int count = request.GetInt(CVString("count"));
    // Unlike the one-box search, an empty keyword is allowed here, and the city is an integer
    // defaulting to -1.
    if (keyword == nullptr || count < 0) return 0;
    CVString query;
    query.Format(VTEXT("?qt=con&c=%d"), CityId(request, -1));
    AppendMapBound(query, request);
    CVString paging;
    paging.Format(VTEXT("&ie=utf-8&pn=%d&rn=%d&lc=0&oue=0&wd="), request.GetInt(CVString("pagenum")), count);
    query += paging;
    query += CVCMMap::UrlEncode(*keyword);
    AppendParams(query, request.GetBundle(CVString("extparams")), true);
    Finish(url, query);
    return 1;
}

int CPoiSearchUrl::GetMapBoundSearchUrl(CVString& url, const CVBundle& request) {
    return GetBoundSearchUrl(url, request, "bd");
}

int CPoiSearchUrl::GetAreaSearchUrl(CVString& url, const CVBundle& request) {
    return GetBoundSearchUrl(url, request, "bd2");
}

// The rectangle comes from "mbr" as four integers. An mbr from (100,200) to (300,400) gives
// "&ar=(100,200;300,400)". queryType is "bd" for the map-bound search and "bd2" for the area
// search.
int CPoiSearchUrl::GetBoundSearchUrl(CVString& url, const CVBundle& request, const char* queryType) {
    const CVString* keyword = Keyword(request);
    const CVBundle* mbr = request.GetBundle(CVString("mbr"));
    int count = request.GetInt(CVString("count"));
    if (keyword == nullptr || mbr == nullptr || count < 0) return 0;
    const int llx = Coordinate(*mbr, "ll_x"), lly = Coordinate(*mbr, "ll_y");
    const int rux = Coordinate(*mbr, "ru_x"), ruy = Coordinate(*mbr, "ru_y");
    CVString query("?qt=");
    query += queryType;
    CVString paging;
    paging.Format(VTEXT("&ie=utf-8&pn=%d&rn=%d&oue=0&ar=(%d,%d;%d,%d)&wd="), request.GetInt(CVString("pagenum")), count,
                  llx, lly, rux, ruy);
    query += paging;
    query += CVCMMap::UrlEncode(*keyword);
    // With a "mapbound" bundle, AppendMapBound supplies the view bound instead of the rectangle.
    if (request.GetBundle(CVString("mapbound")) != nullptr) {
        AppendMapBound(query, request);
    } else {
        // Without the view's bound the rectangle itself stands in, at level 12.
        CVString bound;
        bound.Format(VTEXT("&b=(%d,%d;%d,%d)&l=12"), llx, lly, rux, ruy);
        query += bound;
    }
    AppendParams(query, request.GetBundle(CVString("extparams")), true);
    AppendLocation(query, request);
    Finish(url, query);
    return 1;
}

int CPoiSearchUrl::GetBkgDataUrl(CVString& url, const CVBundle& request) {
    const CVString* keyword = Keyword(request);
    const _tamsu_vi::CVArray<CVString>* points = request.GetStringArray(CVString("x_y"));
    if (keyword == nullptr || points == nullptr || points->GetSize() == 0) return 0;
    // The default of 3 applies only when "count" is absent; an explicit 0 is sent as 0.
    const int count = request.ContainsKey(CVString("count")) ? request.GetInt(CVString("count")) : 3;
    CVString query("?qt=bkg_data_ex&wd=");
    query += CVCMMap::UrlEncode(*keyword);
    CVString fields;
    fields.Format(VTEXT("&c=%d&rn=%d&xy="), CityId(request, 0), count);
    query += fields;
    // The "x_y" texts are joined with commas in array order, so ["a", "b"] gives "&xy=a,b".
    for (int i = 0; i < points->GetSize(); ++i) {
        if (i > 0) query += ",";
        query += points->GetData()[i];
    }
    AppendMapBound(query, request);
    Finish(url, query);
    return 1;
}

}  // namespace _tamsu_framework
