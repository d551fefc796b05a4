// The detail search's URLs.
#include "services/search/DetailSearchUrl.h"

#include "vos/VCMMap.h"
#include "vos/VTime.h"

namespace _tamsu_framework {

namespace {

// "&t=" and the tick count, which makes every detail URL unique per tick.
void AppendTick(CVString& query) {
    CVString tick;
    tick.Format(VTEXT("&t=%d"), static_cast<int>(V_GetTickCount()));
    query += tick;
}

}  // namespace

void CDetailSearchUrl::AppendEncodedParams(CVString& query, const _tamsu_vi::CVBundle* extra) {
    if (extra == nullptr) return;
    _tamsu_vi::CVArray<CVString> keys;
    extra->GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString* value = extra->GetString(keys[i]);
        if (value == nullptr) continue;
        query += "&";
        query += keys[i];
        query += "=";
        query += _tamsu_vi::CVCMMap::UrlEncode(*value);
    }
}

void CDetailSearchUrl::GetPoiDetailUrl(CVString& url, const CVString& uid, const _tamsu_vi::CVBundle* extra) {
    CVString query("?qt=inf&rt_info=1&ie=utf-8&uid=");
    query += uid;
    AppendTick(query);
    AppendEncodedParams(query, extra);
    Finish(url, query);
}

void CDetailSearchUrl::GetBusLineDetailUrl(CVString& url, const CVString& cityId, const CVString& uid,
                                           const _tamsu_vi::CVBundle* extra) {
    CVString query("?qt=bsl&rt_info=1&ie=utf-8&oue=0&c=");
    query += cityId;
    query += "&uid=";
    query += uid;
    AppendTick(query);
    AppendEncodedParams(query, extra);
    Finish(url, query);
}

}  // namespace _tamsu_framework
