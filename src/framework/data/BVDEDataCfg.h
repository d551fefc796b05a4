// The data configuration part: every configuration record of the map data
// in one object owned by the data engine facade (version table, city
// directory, hot cities, street configuration, styles, resource pack,
// Wi-Fi city list and user city records). It loads them all at start-up,
// lets the facade's numbered commands reach a few of them, and is handed
// by pointer to the parts that use its records directly.
#ifndef VI_FRAMEWORK_DATA_BVDEDATACFG_H
#define VI_FRAMEWORK_DATA_BVDEDATACFG_H

#include <cstdint>

#include "data/BVDCDirectory.h"
#include "data/BVDCStreetCfg.h"
#include "data/BVDCStyle.h"
#include "data/BVDCUserdat.h"
#include "data/BVDCVersion.h"

namespace _tamsu_framework {

// The facade's commands this part answers.
enum EBVDBAction : int32_t {
    EBVDB_ACTION_DIRCITY_UPDATE = 103,
    EBVDB_ACTION_HOTCITY_UPDATE = 104,
    EBVDB_ACTION_MAPSTYLE_UPDATE = 105,
    EBVDB_ACTION_ITSSTYLE_UPDATE = 106,
    EBVDB_ACTION_DOMSTYLE_UPDATE = 107,
    EBVDB_ACTION_DIRCITY_GETHANDLE = 109,
    EBVDB_ACTION_MAPRES_UPDATE = 110,
    EBVDB_ACTION_DOMRES_DEFAULT = 111,
    EBVDB_ACTION_STREET_GETHANDLE = 112,
    EBVDB_ACTION_STREET_UPDATE = 114,
};

// What command 111 points at: the image bytes (a CVMem block whose
// ownership passes) and their length.
struct BVDEImageParam {
    unsigned char* data;
    int32_t length;
};
static_assert(sizeof(void*) != 4 || sizeof(BVDEImageParam) == 8, "a pointer and an int32");

class CBVDEDataCfg {
public:
    CBVDEDataCfg() = default;
    CBVDEDataCfg(const CBVDEDataCfg&) = delete;
    CBVDEDataCfg& operator=(const CBVDEDataCfg&) = delete;

    // 0 when any directory is empty; otherwise creates the three, loads
    // every record (one that fails is left empty) and answers 1.
    int Init(const CVString& configDir, const CVString& offlineDir, const CVString& thirdDir);
    void Release();
    // The configuration files' directory given to Init (empty before).
    const CVString& GetConfigDir() const { return m_strConfigDir; }
    // Commands 103 to 114; any other answers 0.
    int OnCommand(int32_t action, void* param, void** result);

    CBVDCVersion m_version;
    CBVDCDirectory m_directory;
    CBVDCHotcity m_hotcity;
    CBVDCStreetCfg m_street;
    CBVDCMapStyle m_mapStyle;
    CBVDCITSStyle m_itsStyle;
    CBVDCDOMStyle m_domStyle;
    CBVDCIDMStyle m_idmStyle;
    CBVDCWifilog m_wifilog;
    CBVDCUserdat m_userdat;
    CBVDCMapRes m_mapRes;
    CBVDCNavDayMapStyle m_navDayMapStyle;
    CBVDCNavDayITSStyle m_navDayITSStyle;
    CBVDCNavDayDOMStyle m_navDayDOMStyle;
    CBVDCNavNightMapStyle m_navNightMapStyle;
    CBVDCNavNightITSStyle m_navNightITSStyle;
    CBVDCNavNightDOMStyle m_navNightDOMStyle;

private:
    CVString m_strConfigDir;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDEDATACFG_H
