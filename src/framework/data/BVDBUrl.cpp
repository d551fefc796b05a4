// Request URLs of the map data engine.
#include "data/BVDBUrl.h"

#include "com/http/VServerAddress.h"
#include "core/VComServer.h"
#include "core/VCommonMemCacheInterface.h"
#include "data/BVDCPhone.h"
#include "vos/VCMMap.h"

namespace _tamsu_framework {

using _tamsu_vi::CVCMMap;
using _tamsu_vi::CVServerAddress;

namespace {

// The endpoint's address followed by path; empty when it has no address.
CVString Endpoint(const char* name, const char* path) {
    // An endpoint with no known server address yields an empty base, which later makes Build and
    // Append answer 0 for every URL using it.
    CVString address;
    if (!CVServerAddress::Get(CVString(name), address)) return CVString();
    address += path;
    return address;
}

// Appends key and value when the value is not empty.
void Optional(CVString& query, const char* key, const CVString& value) {
    // Empty values are left out entirely, so no URL carries a key such as "&v=" with nothing after
    // it.
    if (value.IsEmpty()) return;
    query += key;
    query += value;
}

CVString Decimal(const char* format, int value) {
    CVString text;
    text.Format(CVString(format), value);
    return text;
}

}  // namespace

// Screen type 1 selects the "low" map and indoor paths and the low-resolution satellite type; if
// the memory cache component cannot be created, m_pMemCache stays null and URLs are built without
// the phone-information suffix.
CBVDBUrl::CBVDBUrl() : m_bLowScreen(CBVDCPhone::GetScreenType() == 1), m_pMemCache(nullptr) {
    m_strMapBase = Endpoint("vmap", m_bLowScreen ? "/low/" : "/high/");
    m_strIdmBase = Endpoint("vmap", m_bLowScreen ? "/idmap/low/" : "/idmap/high/");
    m_strItsBase = Endpoint("its", "/its.php");
    m_strDomBase = Endpoint("sate", "/");
    m_strSsdBase = Endpoint("scape", "/scape/");
    m_strRelayBase = Endpoint("relay", "/");
    void* cache = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClsid), CVString(kCommonMemCacheIid), &cache) ==
            V_S_OK &&
        cache != nullptr) {
        m_pMemCache = static_cast<IVCommonMemCacheInterface*>(cache);
    }
}

// Gives back the reference obtained from ComCreateInstance in the constructor.
CBVDBUrl::~CBVDBUrl() {
    if (m_pMemCache != nullptr) m_pMemCache->Release();
}

void CBVDBUrl::AppendSuffix(CVString& out) {
    if (m_pMemCache == nullptr) return;
    CVString suffix;
    // The suffix is appended only when GetPhoneInfoUrl answers non-zero.
    if (m_pMemCache->GetPhoneInfoUrl(suffix, 1, 0)) out += suffix;
}

// Build replaces out, while Append below adds to what out already holds; both answer 0 for an
// empty base.
int CBVDBUrl::Build(CVString& out, const CVString& base, const CVString& query, bool suffix) {
    if (base.IsEmpty()) return 0;
    out = base;
    out += query;
    if (suffix) AppendSuffix(out);
    return out.IsEmpty() ? 0 : 1;
}

// Append always adds the suffix and answers 1 once the base is not empty, so callers wanting a
// single URL must pass an empty out.
int CBVDBUrl::Append(CVString& out, const CVString& base, const CVString& query) {
    if (base.IsEmpty()) return 0;
    out += base;
    out += query;
    AppendSuffix(out);
    return 1;
}

// ----------------------------------------------------------- version checks

int CBVDBUrl::GetLatestVersion(CVString& out, const CVString& c, const CVString& v, const CVString& vBak,
                               const CVString& vLab) {
    // With c "131" and the other values empty, the query is "?qt=vVer&c=131&p=map", to which the
    // phone suffix is added.
    CVString query("?qt=vVer");
    Optional(query, "&c=", c);
    Optional(query, "&v=", v);
    Optional(query, "&vBak=", vBak);
    Optional(query, "&vLab=", vLab);
    query += "&p=map";
    return Build(out, m_strMapBase, query, true);
}

int CBVDBUrl::GetIDMLatestVersion(CVString& out) { return Build(out, m_strIdmBase, CVString("?qt=vVer&p=map"), true); }

int CBVDBUrl::GetFileStreetCfgVersion(CVString& out) { return Build(out, m_strSsdBase, CVString("?qt=ver"), true); }

// -------------------------------------------------------------------- files

int CBVDBUrl::FileUrl(CVString& out, const char* name, const CVString& v, const char* format, bool indoor) {
    // For name "hotcity", v "5" and format "1" the query reads "?qt=vFile&c=hotcity&v=5&fv=1"; the
    // indoor flag switches to the indoor base.
    CVString query("?qt=vFile&c=");
    query += name;
    Optional(query, "&v=", v);
    query += "&fv=";
    query += format;
    return Build(out, indoor ? m_strIdmBase : m_strMapBase, query, true);
}

int CBVDBUrl::GetFileCityIdx(CVString& out, const CVString& v) { return FileUrl(out, "cityidx", v, "1", false); }
int CBVDBUrl::GetFileHotCity(CVString& out, const CVString& v) { return FileUrl(out, "hotcity", v, "1", false); }
int CBVDBUrl::GetFileMapStyle(CVString& out, const CVString& v) { return FileUrl(out, "mstyle", v, "102", false); }
int CBVDBUrl::GetFileIDMStyle(CVString& out, const CVString& v) { return FileUrl(out, "idstyle", v, "102", true); }
int CBVDBUrl::GetFileITSStyle(CVString& out, const CVString& v) { return FileUrl(out, "istyle", v, "103", false); }
int CBVDBUrl::GetFileDOMStyle(CVString& out, const CVString& v) { return FileUrl(out, "sstyle", v, "102", false); }
int CBVDBUrl::GetFileNavDayMapStyle(CVString& out, const CVString& v) {
    return FileUrl(out, "navdaymstyle", v, "102", false);
}
int CBVDBUrl::GetFileNavDayITSStyle(CVString& out, const CVString& v) {
    return FileUrl(out, "navdayistyle", v, "102", false);
}
int CBVDBUrl::GetFileNavDayDOMStyle(CVString& out, const CVString& v) {
    return FileUrl(out, "navdaysstyle", v, "102", false);
}
int CBVDBUrl::GetFileNavNightMapStyle(CVString& out, const CVString& v) {
    return FileUrl(out, "navnightmstyle", v, "102", false);
}
int CBVDBUrl::GetFileNavNightITSStyle(CVString& out, const CVString& v) {
    return FileUrl(out, "navnightistyle", v, "102", false);
}
int CBVDBUrl::GetFileNavNightDOMStyle(CVString& out, const CVString& v) {
    return FileUrl(out, "navnightsstyle", v, "102", false);
}

// The resource pack uses the fixed file name "rsc" and can also carry a "serv" value.
int CBVDBUrl::GetFileMapRes(CVString& out, const CVString& v, const CVString& serv) {
    CVString query("?qt=vFile&c=rsc");
    Optional(query, "&v=", v);
    Optional(query, "&serv=", serv);
    query += "&fv=1";
    return Build(out, m_strMapBase, query, true);
}

int CBVDBUrl::GetFileStreetCfg(CVString& out, const CVString& v) {
    CVString query("?qt=vcfg");
    Optional(query, "&v=", v);
    return Build(out, m_strSsdBase, query, true);
}

// ---------------------------------------------------------------- tiles

int CBVDBUrl::TileUrl(CVString& out, const CVString& base, const char* kind, const CVString& c, const CVString& v,
                      const char* format) {
    // Unlike file URLs, tile URLs require both the id text and the version and answer 0 without
    // them.
    if (c.IsEmpty() || v.IsEmpty()) return 0;
    CVString query(kind);
    query += "&c=";
    query += c;
    query += "&v=";
    query += v;
    query += "&fv=";
    query += format;
    return Build(out, base, query, true);
}

int CBVDBUrl::GetMapBlockUnit(CVString& out, const CVString& c, const CVString& v) {
    return TileUrl(out, m_strMapBase, "?qt=vUnit", c, v, "1000");
}
int CBVDBUrl::GetMapBlockBacks(CVString& out, const CVString& c, const CVString& v) {
    return TileUrl(out, m_strMapBase, "?qt=vBak", c, v, "2000");
}
int CBVDBUrl::GetMapBlockLable(CVString& out, const CVString& c, const CVString& v) {
    return TileUrl(out, m_strMapBase, "?qt=vLab", c, v, "2000");
}
int CBVDBUrl::GetIDMBlockUnit(CVString& out, const CVString& c, const CVString& v) {
    return TileUrl(out, m_strIdmBase, "?qt=vUnit", c, v, "1000");
}
// Offline packages share the "vCity" query; backs and labels add "t=bak" or "t=lab" and use format
// 2000, like the online backs and labels.
int CBVDBUrl::GetMapOffPackage(CVString& out, const CVString& c, const CVString& v) {
    return TileUrl(out, m_strMapBase, "?qt=vCity", c, v, "1000");
}
int CBVDBUrl::GetMapOffPackBacks(CVString& out, const CVString& c, const CVString& v) {
    return TileUrl(out, m_strMapBase, "?qt=vCity&t=bak", c, v, "2000");
}
int CBVDBUrl::GetMapOffPackLable(CVString& out, const CVString& c, const CVString& v) {
    return TileUrl(out, m_strMapBase, "?qt=vCity&t=lab", c, v, "2000");
}

// -------------------------------------------------------------- traffic

int CBVDBUrl::GetItsEvent(CVString& out, int c, const CVString& time) {
    // A city code of -1 is refused, so no event URL is built for it.
    if (c == -1) return 0;
    CVString query = Decimal("?qt=etra&c=%d", c);
    Optional(query, "&time=", time);
    return Build(out, m_strItsBase, query, true);
}

int CBVDBUrl::GetItsBacks(CVString& out, const CVString& idv, const CVString& fv) {
    CVString query("?qt=vtra");
    Optional(query, "&idv=", idv);
    Optional(query, "&fv=", fv);
    return Build(out, m_strItsBase, query, true);
}

// Week and hour are always sent; this history request is the only traffic URL built without the
// phone suffix.
int CBVDBUrl::GetItsPreBacks(int week, int hour, CVString& out, const CVString& idv, const CVString& fv) {
    CVString query("?qt=hisvtra");
    Optional(query, "&fv=", fv);
    CVString when;
    when.Format(VTEXT("&week=%d&hour=%d"), week, hour);
    query += when;
    Optional(query, "&idv=", idv);
    return Build(out, m_strItsBase, query, false);
}

// ------------------------------------------------------------ satellite

int CBVDBUrl::GetDomUnits(CVString& out, int level, const CVString& ids) {
    // The satellite request goes through the relay: the inner URL is built on the satellite base
    // with the suffix, then URL-encoded so that its "&" and "=" stay inside the relay's single
    // "url" parameter.
    if (m_strRelayBase.IsEmpty()) return 0;
    CVString query(m_bLowScreen ? "?type=rawsate" : "?type=rawsateH");
    query += Decimal("&l=%d", level);
    Optional(query, "&c=", ids);
    CVString inner;
    if (!Build(inner, m_strDomBase, query, true)) return 0;
    CVString encoded = CVCMMap::UrlEncode(inner);
    if (encoded.IsEmpty()) return 0;
    out = m_strRelayBase;
    out += "?qt=rg&url=";
    out += encoded;
    return 1;
}

// ---------------------------------------------------------- street view

int CBVDBUrl::GetSSDUnits(CVString& out, int z, const CVString& pos, const CVString& sid) {
    // A street-view data request needs a sid; the position is optional and the level is always
    // sent.
    if (sid.IsEmpty()) return 0;
    CVString query("?qt=pdata");
    Optional(query, "&pos=", pos);
    query += Decimal("&z=%d", z);
    query += "&sid=";
    query += sid;
    return Append(out, m_strSsdBase, query);
}

// Style 1 adds "&style=pl", style 2 "&style=ph", and any other value adds nothing.
int CBVDBUrl::GetSSGUnits(CVString& out, int level, const CVString& id, int style) {
    CVString query("?qt=proad");
    Optional(query, "&id=", id);
    query += Decimal("&l=%d", level);
    if (style == 1) query += "&style=pl";
    if (style == 2) query += "&style=ph";
    return Append(out, m_strSsdBase, query);
}

int CBVDBUrl::GetStreetByBoundUrl(CVString& out, int bx, int by, int tx, int ty) {
    CVString query;
    // The action value is fixed at 2.
    query.Format(VTEXT("?qt=qmdata&bx=%d&by=%d&tx=%d&ty=%d&action=%d"), bx, by, tx, ty, 2);
    return Append(out, m_strSsdBase, query);
}

int CBVDBUrl::GetStreetQsdataUrl(CVBundle& params, CVString& out) {
    // The "request" entry is removed from the caller's bundle itself, not from a copy, so the
    // caller sees it gone afterwards.
    params.Remove(CVString("request"));
    CVString query("?qt=qsdata");
    _tamsu_vi::CVArray<CVString> keys;
    params.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString& key = keys.GetData()[i];
        // Every key but "getTopo" and "z" is written as an integer: a key "x" holding 12 adds
        // "&x=12".
        if (key.Compare("getTopo") == 0 || key.Compare("z") == 0) continue;
        query += "&";
        query += key;
        query += Decimal("=%d", params.GetInt(key));
    }
    return Append(out, m_strSsdBase, query);
}

int CBVDBUrl::GetStreetSdataUrl(CVBundle& params, CVString& out) {
    params.Remove(CVString("request"));
    CVString query("?qt=sdata");
    _tamsu_vi::CVArray<CVString> keys;
    params.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString& key = keys.GetData()[i];
        const CVString* value = params.GetString(key);
        // Keys without a string value are skipped, and values are appended as they are, without
        // URL encoding.
        if (key.Compare("getTopo") == 0 || value == nullptr) continue;
        query += "&";
        query += key;
        query += "=";
        query += *value;
    }
    return Append(out, m_strSsdBase, query);
}

}  // namespace _tamsu_framework
