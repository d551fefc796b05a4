// The route-plan search's query URLs.
#include "services/search/RoutePlanSearchUrl.h"

#include "services/search/SaturatingCast.h"
#include "vos/VCMMap.h"

namespace _tamsu_framework {

namespace {

using _tamsu_vi::CVBundle;

// "&" key "=" value for every non-empty string of "extparams", unencoded, in
// key order.
void AppendExtParams(CVString& query, const CVBundle& request) {
    // Empty values are skipped, so no bare "&key=" appears.
    const CVBundle* ext = request.GetBundle(CVString("extparams"));
    if (ext == nullptr) return;
    _tamsu_vi::CVArray<CVString> keys;
    ext->GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString* value = ext->GetString(keys[i]);
        if (value == nullptr || value->IsEmpty()) continue;
        query += "&";
        query += keys[i];
        query += "=";
        query += *value;
    }
}

// "&" name "=" the text of key, when the request has it.
void AppendText(CVString& query, const CVBundle& request, const char* key, const char* name) {
    // Unlike the extra parameters, an empty text is still appended, giving e.g. "&c=" with nothing
    // after it.
    const CVString* text = request.GetString(CVString(key));
    if (text == nullptr) return;
    query += name;
    query += *text;
}

// "&c=" cityid, else the map-bound fragment.
void AppendCity(CVString& query, const CVBundle& request, void (*mapBound)(CVString&, const CVBundle&)) {
    // cityid wins; the map bound is added only when there is no cityid string.
    if (request.GetString(CVString("cityid")) != nullptr) {
        AppendText(query, request, "cityid", "&c=");
    } else {
        mapBound(query, request);
    }
}

// For example, -1 gives 3, 0 to 2 pass through, and any other value, such as 5, gives 0.
int CarSy(int strategy) {
    if (strategy == -1) return 3;
    return strategy >= 0 && strategy <= 2 ? strategy : 0;
}

// For example, 4 gives 2 and 6 gives 4, and anything outside 4 to 6 gives 0.
int BusSy(int strategy) { return strategy >= 4 && strategy <= 6 ? strategy - 2 : 0; }

}  // namespace

int CRoutePlanSearchUrl::GetRPNodeString(CVString& out, const CVBundle& node) {
    int type = node.GetInt(CVString("type"));
    // A missing type reads as 0 and passes; any value outside 0 to 2 fails the node, and with it
    // the whole URL.
    if (type < 0 || type > 2) return 0;
    CVString text;
    // The node becomes a small JSON object inside the query; the keyword is URL-encoded and the
    // uid is not.
    text.Format(VTEXT("{\"type\":%d"), type);
    const CVString* uid = node.GetString(CVString("uid"));
    if (uid != nullptr && !uid->IsEmpty()) {
        text += ",\"uid\":\"";
        text += *uid;
        text += "\"";
    }
    const CVString* keyword = node.GetString(CVString("keyword"));
    if (keyword != nullptr && !keyword->IsEmpty()) {
        text += ",\"keyword\":\"";
        text += _tamsu_vi::CVCMMap::UrlEncode(*keyword);
        text += "\"";
    }
    // Only type 1 carries coordinates, saturated to the 32-bit range before they are formatted as
    // integers.
    if (type == 1) {
        CVString xy;
        xy.Format(VTEXT(",\"xy\":\"%d,%d\""), SaturateToInt32(node.GetDouble(CVString("x"))),
                  SaturateToInt32(node.GetDouble(CVString("y"))));
        text += xy;
    }
    text += "}";
    out = text;
    return 1;
}

int CRoutePlanSearchUrl::AppendNodes(CVString& query, const CVBundle& request) {
    const CVBundle* start = request.GetBundle(CVString("start"));
    const CVBundle* end = request.GetBundle(CVString("end"));
    CVString sn, en;
    // Both nodes must be present and valid, and query grows only when both succeed, so on failure
    // it is left unchanged.
    if (start == nullptr || end == nullptr || !GetRPNodeString(sn, *start) || !GetRPNodeString(en, *end)) return 0;
    query += "&sn=";
    query += sn;
    query += "&en=";
    query += en;
    return 1;
}

int CRoutePlanSearchUrl::GetBusUrl(CVString& url, const CVBundle& request) {
    const int sy = BusSy(request.GetInt(CVString("strategy")));
    CVString query;
    query.Format(VTEXT("?qt=bus&sy=%d"), sy);
    if (!AppendNodes(query, request)) return 0;
    AppendCity(query, request, AppendMapBound);
    // After BusSy, sy can only be 0, 2, 3 or 4; 4 comes from strategy 6 and adds this field list.
    if (sy == 4) query += "&f=[0,2,4,7,5,8,9,10,11]";
    AppendExtParams(query, request);
    query += "&ie=utf-8&oue=0&lrn=20&version=3";
    // Once the nodes are valid the URL is always written and 1 given, whatever the other keys
    // hold.
    Finish(url, query);
    return 1;
}

int CRoutePlanSearchUrl::GetCarUrl(CVString& url, const CVBundle& request) {
    CVString query;
    query.Format(VTEXT("?qt=car&sy=%d"), CarSy(request.GetInt(CVString("strategy"))));
    if (!AppendNodes(query, request)) return 0;
    AppendCity(query, request, AppendMapBound);
    AppendText(query, request, "st_cityid", "&sc=");
    AppendText(query, request, "en_cityid", "&ec=");
    AppendExtParams(query, request);
    query += "&ie=utf-8&oue=0&lrn=20&version=3&extinfo=32";
    const CVBundle* its = request.GetBundle(CVString("itsroute"));
    // A missing "itsroute" or a traffic of 0 adds nothing; tick is sent only together with
    // traffic.
    if (its != nullptr && its->GetInt(CVString("traffic")) != 0) {
        CVString traffic;
        traffic.Format(VTEXT("&route_traffic=%d&tick=%d"), its->GetInt(CVString("traffic")),
                       its->GetInt(CVString("tick")));
        query += traffic;
    }
    Finish(url, query);
    return 1;
}

int CRoutePlanSearchUrl::GetFootUrl(CVString& url, const CVBundle& request) {
    // Walking takes no strategy, so no "sy" is sent.
    CVString query("?qt=walk2");
    if (!AppendNodes(query, request)) return 0;
    AppendCity(query, request, AppendMapBound);
    AppendText(query, request, "st_cityid", "&sc=");
    AppendText(query, request, "en_cityid", "&ec=");
    AppendExtParams(query, request);
    query += "&ie=utf-8&oue=0&lrn=20&version=3";
    Finish(url, query);
    return 1;
}

}  // namespace _tamsu_framework
