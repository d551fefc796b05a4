// The search server's address and the phone information around every query.
#include "services/search/SearchUrl.h"

#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "services/search/JsonObjParser.h"
#include "vos/VCMMap.h"

namespace _tamsu_framework {

CSearchUrl::~CSearchUrl() {
    if (m_pMemCache != nullptr) m_pMemCache->Release();
}

int CSearchUrl::Init() {
    // A second Init keeps the reference it already has, so the single Release in the destructor
    // still matches.
    if (m_pMemCache != nullptr) return 1;
    void* cache = nullptr;
    // If the registry call fails or yields null, m_pMemCache stays null and PhoneInfo later writes
    // nothing.
    if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &cache) !=
            V_S_OK ||
        cache == nullptr) {
        return 0;
    }
    m_pMemCache = static_cast<IVCommonMemCacheInterface*>(cache);
    return 1;
}

void CSearchUrl::Finish(CVString& url, const CVString& query) { Finish(url, "search", query, 0); }

// The parts always go in the order address, query, suffix; shortForm only picks the suffix's form.
void CSearchUrl::Finish(CVString& url, const char* endpoint, const CVString& query, int shortForm) {
    CVString address;
    _tamsu_vi::CVServerAddress::Get(CVString(endpoint), address);
    CVString suffix;
    PhoneInfo(suffix, shortForm);
    url = address;
    url += query;
    url += suffix;
}

void CSearchUrl::PhoneInfo(CVString& out, int shortForm) {
    // out is emptied first, so without the cache it holds nothing and no earlier text.
    out.Empty();
    if (m_pMemCache != nullptr) m_pMemCache->GetPhoneInfoUrl(out, 1, shortForm);
}

void CSearchUrl::AppendParams(CVString& query, const _tamsu_vi::CVBundle* extra, bool encode) {
    if (extra == nullptr) return;
    _tamsu_vi::CVArray<CVString> keys;
    extra->GetKeys(keys);
    // Keys whose value is not a string are skipped. Example: {a:"x"} gives "&a=x" when encode is
    // off.
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString* value = extra->GetString(keys[i]);
        if (value == nullptr) continue;
        query += "&";
        query += keys[i];
        query += "=";
        query += encode ? _tamsu_vi::CVCMMap::UrlEncode(*value) : *value;
    }
}

void CSearchUrl::AppendMapBound(CVString& query, const _tamsu_vi::CVBundle& request) {
    const _tamsu_vi::CVBundle* bound = request.GetBundle(CVString("mapbound"));
    // Without a "mapbound" bundle the query is left as it was.
    if (bound != nullptr) query += CJsonObjParser::GetMapBoundUrl(*bound);
}

}  // namespace _tamsu_framework
