// The detail search's URLs.
#include "services/search/DetailSearchUrl.h"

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

void CDetailSearchUrl::GetPoiDetailUrl(CVString& url, const CVString& uid, const _tamsu_vi::CVBundle* extra) {
    CVString query("?qt=inf&rt_info=1&ie=utf-8&uid=");
    query += uid;
    AppendTick(query);
    AppendParams(query, extra, true);
    Finish(url, query);
}

void CDetailSearchUrl::GetBusLineDetailUrl(CVString& url, const CVString& cityId, const CVString& uid,
                                           const _tamsu_vi::CVBundle* extra) {
    CVString query("?qt=bsl&rt_info=1&ie=utf-8&oue=0&c=");
    query += cityId;
    query += "&uid=";
    query += uid;
    AppendTick(query);
    AppendParams(query, extra, true);
    Finish(url, query);
}

}  // namespace _tamsu_framework
