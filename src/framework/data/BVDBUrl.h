// Builds every request URL of the map data engine: version checks,
// configuration and style files, vector map tiles with their background and
// label layers, offline city packages, indoor maps, traffic data and events,
// satellite tiles (relayed through the client service server) and street-view
// data. A small value object that each caller makes on its stack, asks for
// one URL and destroys. Each URL is its endpoint's base (read from
// CVServerAddress when the builder is made, with the path of the screen
// type recorded then), a query with its parameters in a fixed order, and the
// phone-information suffix of the common memory cache.
//
// Every operation answers 1 with the URL in out, or 0 when a required base or
// argument is missing. Bracketed parameters in the comments are appended
// only when their argument is not empty. No parameter is escaped but the
// whole inner satellite URL.
#ifndef VI_FRAMEWORK_DATA_BVDBURL_H
#define VI_FRAMEWORK_DATA_BVDBURL_H

#include "com/util/VBundle.h"
#include "vos/VString.h"

namespace _tamsu_framework {

using _tamsu_vi::CVBundle;
using _tamsu_vi::CVString;

class IVCommonMemCacheInterface;

class CBVDBUrl {
public:
    // Reads the screen type and the endpoint addresses and takes a reference
    // to the common memory cache (none when it cannot be created: URLs then
    // end without the suffix).
    CBVDBUrl();
    ~CBVDBUrl();
    CBVDBUrl(const CBVDBUrl&) = delete;
    CBVDBUrl& operator=(const CBVDBUrl&) = delete;

    // Version checks: "?qt=vVer" [&c][&v][&vBak][&vLab] "&p=map"; indoor
    // "?qt=vVer&p=map"; street view "?qt=ver".
    int GetLatestVersion(CVString& out, const CVString& c, const CVString& v, const CVString& vBak,
                         const CVString& vLab);
    int GetIDMLatestVersion(CVString& out);
    int GetFileStreetCfgVersion(CVString& out);

    // Files: "?qt=vFile&c=<name>" [&v] "&fv=<file format>".
    int GetFileCityIdx(CVString& out, const CVString& v);
    int GetFileHotCity(CVString& out, const CVString& v);
    int GetFileMapStyle(CVString& out, const CVString& v);
    int GetFileIDMStyle(CVString& out, const CVString& v);
    int GetFileMapRes(CVString& out, const CVString& v, const CVString& serv);
    int GetFileITSStyle(CVString& out, const CVString& v);
    int GetFileDOMStyle(CVString& out, const CVString& v);
    int GetFileNavDayMapStyle(CVString& out, const CVString& v);
    int GetFileNavDayITSStyle(CVString& out, const CVString& v);
    int GetFileNavDayDOMStyle(CVString& out, const CVString& v);
    int GetFileNavNightMapStyle(CVString& out, const CVString& v);
    int GetFileNavNightITSStyle(CVString& out, const CVString& v);
    int GetFileNavNightDOMStyle(CVString& out, const CVString& v);
    // Street view configuration: "?qt=vcfg" [&v].
    int GetFileStreetCfg(CVString& out, const CVString& v);

    // Tiles and packages: query "&c=" c "&v=" v "&fv=" format; c and v required.
    int GetMapBlockUnit(CVString& out, const CVString& c, const CVString& v);
    int GetMapBlockBacks(CVString& out, const CVString& c, const CVString& v);
    int GetMapBlockLable(CVString& out, const CVString& c, const CVString& v);
    int GetIDMBlockUnit(CVString& out, const CVString& c, const CVString& v);
    int GetMapOffPackage(CVString& out, const CVString& c, const CVString& v);
    int GetMapOffPackBacks(CVString& out, const CVString& c, const CVString& v);
    int GetMapOffPackLable(CVString& out, const CVString& c, const CVString& v);

    // Traffic: "?qt=etra&c=<c>" [&time] (c -1 answers 0); "?qt=vtra" [&idv]
    // [&fv]; history "?qt=hisvtra" [&fv] "&week=%d&hour=%d" [&idv], the one
    // URL without suffix.
    int GetItsEvent(CVString& out, int c, const CVString& time);
    int GetItsBacks(CVString& out, const CVString& idv, const CVString& fv);
    int GetItsPreBacks(int week, int hour, CVString& out, const CVString& idv, const CVString& fv);

    // Satellite: the relay's "?qt=rg&url=" followed by the URL-encoded inner
    // URL "?type=rawsate" (screen type 1, else "rawsateH") "&l=" level [&c].
    int GetDomUnits(CVString& out, int level, const CVString& ids);

    // Street view. These append to out (callers pass it empty).
    // "?qt=pdata" [&pos] "&z=" z "&sid=" sid; an empty sid answers 0.
    int GetSSDUnits(CVString& out, int z, const CVString& pos, const CVString& sid);
    // "?qt=proad" [&id] "&l=" level, "&style=pl" for style 1, "&style=ph" for 2.
    int GetSSGUnits(CVString& out, int level, const CVString& id, int style);
    // "?qt=qmdata&bx=%d&by=%d&tx=%d&ty=%d&action=2".
    int GetStreetByBoundUrl(CVString& out, int bx, int by, int tx, int ty);
    // Removes "request" from params, then "?qt=qsdata" and "&key=<integer>"
    // for every other key but "getTopo" and "z", in the bundle's key order.
    int GetStreetQsdataUrl(CVBundle& params, CVString& out);
    // Removes "request", then "?qt=sdata" and "&key=value" for every key but
    // "getTopo" whose value is a string.
    int GetStreetSdataUrl(CVBundle& params, CVString& out);

private:
    // out = base + query (+ suffix); 0 when base is empty.
    int Build(CVString& out, const CVString& base, const CVString& query, bool suffix);
    // out += base + query + suffix; 0 when base is empty.
    int Append(CVString& out, const CVString& base, const CVString& query);
    int FileUrl(CVString& out, const char* name, const CVString& v, const char* format, bool indoor);
    int TileUrl(CVString& out, const CVString& base, const char* query, const CVString& c, const CVString& v,
                const char* format);
    void AppendSuffix(CVString& out);

    CVString m_strMapBase;                   // vector map server and the screen type's path
    CVString m_strItsBase;                   // traffic server and "/its.php"
    CVString m_strDomBase;                   // satellite tile server and "/"
    CVString m_strSsdBase;                   // street-view server and "/scape/"
    CVString m_strIdmBase;                   // vector map server and the indoor path
    CVString m_strRelayBase;                 // client service server and "/"
    bool m_bLowScreen;                       // screen type 1 when made
    IVCommonMemCacheInterface* m_pMemCache;  // owned reference, may be null
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBURL_H
