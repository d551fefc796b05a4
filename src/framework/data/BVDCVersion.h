// The data version table: for every kind of data the map engine downloads
// whole (map data, indoor and street data, city directory, hot cities,
// styles, resource pack) the version installed on the phone next to the
// newest one the server last announced. The local side lives in
// "DVVersion.cfg" in the configuration directory; three version-check
// answers fill the server side.
#ifndef VI_FRAMEWORK_DATA_BVDCVERSION_H
#define VI_FRAMEWORK_DATA_BVDCVERSION_H

#include <cstdint>

#include "data/BVDBMission.h"
#include "data/BVDCUserdat.h"
#include "vos/VString.h"
#include "vos/VTempl.h"

namespace _tamsu_framework {

// The values of a version record. Those of group A (all but the indoor and
// street values) are copied, compared and cleared together; group B is set
// only by its own version check or by loading the file.
enum EBVDCVersionValue : int {
    EBVDC_VER_MAP_DATA,        // "d"      / "v_dat" (map check)       A
    EBVDC_VER_IDM_DATA,        // "didm"   / "v_dat" (indoor check)    B
    EBVDC_VER_BACKGROUND,      // "bak"    / "v_bak"                   A
    EBVDC_VER_LABLE,           // "lab"    / "v_lab"                   A
    EBVDC_VER_NOTE,            // "note"   / "v_note"                  A
    EBVDC_VER_CITY_DIRECTORY,  // "c"      / "v_cdx"                   A
    EBVDC_VER_HOT_CITY,        // "h"      / "v_hot"                   A
    EBVDC_VER_STREET_CONFIG,   // "stc"    / "cver"                    B
    EBVDC_VER_STREET_GRID,     // "stg"    / "rver"                    B
    EBVDC_VER_STREET_DATA,     // "std"    / "ssd"                     B
    EBVDC_VER_MAP_STYLE,       // "maps"   / "v_msty"                  A
    EBVDC_VER_ITS_STYLE,       // "itss"   / "v_isty"                  A
    EBVDC_VER_DOM_STYLE,       // "doms"   / "v_ssty"                  A
    EBVDC_VER_RESOURCE,        // "v_rsc"  / "v_rsc"                   A
    EBVDC_VER_IDM_STYLE,       // "idms"   / "v_idsty"                 B
    EBVDC_VER_NAV_DAY_MAP,     // "navdaymstyle" / "v_navdaymstyle"    A
    EBVDC_VER_NAV_DAY_ITS,     // "navdayistyle"                       A
    EBVDC_VER_NAV_DAY_DOM,     // "navdaysstyle"                       A
    EBVDC_VER_NAV_NIGHT_MAP,   // "navnightmstyle"                     A
    EBVDC_VER_NAV_NIGHT_ITS,   // "navnightistyle"                     A
    EBVDC_VER_NAV_NIGHT_DOM,   // "navnightsstyle"                     A
    EBVDC_VER_COUNT
};

class CBVDCVersionRecord {
public:
    CBVDCVersionRecord();
    // Group A only (the data date included).
    void CopyFrom(const CBVDCVersionRecord& other);
    bool EqualsGroupA(const CBVDCVersionRecord& other) const;
    void ClearGroupA();

    int32_t m_values[EBVDC_VER_COUNT];  // all start at 0
    uint32_t m_nDate;                   // "v_date", group A, not stored
};

class CBVDCVersion {
public:
    CBVDCVersion();
    CBVDCVersion(const CBVDCVersion&) = delete;
    CBVDCVersion& operator=(const CBVDCVersion&) = delete;

    // Loads "DVVersion.cfg" (every key optional): an absent file is saved
    // with the defaults (1); at most one byte is deleted (0); a file that
    // does not parse answers 0, as does running out of memory for the path
    // (nothing saved). The server's group A then equals the local.
    int Init(const CVString& configDir);
    // Writes the local record through a temporary file renamed over the old
    // one: 1, or 0 (the old file intact).
    int Save();
    void Release();

    // Type 1 (map check, the four texts of the user records), 15 (indoor)
    // and 20 (street), all named "DVVersion".
    int GetMission(CBVDBMission& mission, const CVString& cityIds, const CVString& dataVersions,
                   const CVString& backgroundVersions, const CVString& labelVersions);
    int GetIDMMission(CBVDBMission& mission);
    int GetStreetVerMission(CBVDBMission& mission);

    // The three version-check answers (UTF-8 JSON): 0, or -1 with nothing
    // changed for an empty or unparsable body, an "error" other than 0 or a
    // missing required key. The map check also appends one server element
    // per "extend" entry with a numeric "cityid".
    int RstParse(const char* body, unsigned len, CVArray<CBVDCUserdatElement>& elements);
    int IDMRstParse(const char* body, unsigned len, CVArray<CBVDCUserdatElement>& elements);
    int StreetVerRstParse(const char* body, unsigned len);

    // 1 unless format is 2000 and the local map style or resource pack
    // version is below the given one; then 0, and the first time message
    // 65289 with code 103 is posted.
    int IsMatch(unsigned long format, long mapStyleVersion, long resourceVersion);

    CBVDCVersionRecord m_local;
    CBVDCVersionRecord m_server;

private:
    CVString m_strDir;
    int32_t m_nNotifyOnce;  // 1 until message 103 was posted
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDCVERSION_H
