// Data configuration part.
#include "data/BVDEDataCfg.h"

#include "vos/VFile.h"

namespace _tamsu_framework {

using _tamsu_vi::CVFile;

int CBVDEDataCfg::Init(const CVString& configDir, const CVString& offlineDir, const CVString& thirdDir) {
    // All three directories must be named, even though only configDir is kept.
    if (configDir.IsEmpty() || offlineDir.IsEmpty() || thirdDir.IsEmpty()) return 0;
    // Only the configuration directory is remembered; GetConfigDir answers it.
    m_strConfigDir = configDir;
    const CVString* dirs[] = {&configDir, &offlineDir, &thirdDir};
    for (const CVString* dir : dirs) {
        // A missing directory is created; a failed creation is not checked here and only shows
        // when a record fails to load.
        if (!CVFile::IsFileExist(*dir)) CVFile::CreateDirectory(*dir);
    }
    // A record that cannot load is left empty; the engine starts without it.
    if (!m_version.Init(configDir)) m_version.Release();
    if (!m_directory.Init(configDir)) m_directory.Release();
    if (!m_hotcity.Init(configDir)) m_hotcity.Release();
    if (!m_street.Init(configDir)) m_street.Release();
    if (!m_mapStyle.Init(configDir)) m_mapStyle.Release();
    if (!m_idmStyle.Init(configDir)) m_idmStyle.Release();
    if (!m_mapRes.Init(configDir)) m_mapRes.Release();
    if (!m_itsStyle.Init(configDir)) m_itsStyle.Release();
    if (!m_domStyle.Init(configDir)) m_domStyle.Release();
    if (!m_wifilog.Init(offlineDir)) m_wifilog.Release();
    if (!m_userdat.Init(offlineDir)) m_userdat.Release();
    // The six navigation day and night styles load from configDir in the same way, each left empty
    // when its Init fails.
    CBVDCStyle* nav[] = {&m_navDayMapStyle,   &m_navDayITSStyle,   &m_navDayDOMStyle,
                         &m_navNightMapStyle, &m_navNightITSStyle, &m_navNightDOMStyle};
    for (CBVDCStyle* style : nav) {
        if (!style->Init(configDir)) style->Release();
    }
    // Once the directories are named the answer is 1, however many records failed.
    return 1;
}

// Each record is released, but the remembered configuration directory is kept.
void CBVDEDataCfg::Release() {
    m_version.Release();
    m_directory.Release();
    m_hotcity.Release();
    m_street.Release();
    m_mapStyle.Release();
    m_itsStyle.Release();
    m_domStyle.Release();
    m_idmStyle.Release();
    m_wifilog.Release();
    m_userdat.Release();
    m_mapRes.Release();
    m_navDayMapStyle.Release();
    m_navDayITSStyle.Release();
    m_navDayDOMStyle.Release();
    m_navNightMapStyle.Release();
    m_navNightITSStyle.Release();
    m_navNightDOMStyle.Release();
}

int CBVDEDataCfg::OnCommand(int32_t action, void* param, void** result) {
    switch (action) {
        case EBVDB_ACTION_DIRCITY_UPDATE:
            // Each update command answers the record's own Update result.
            return m_directory.Update();
        case EBVDB_ACTION_HOTCITY_UPDATE:
            return m_hotcity.Update();
        case EBVDB_ACTION_MAPSTYLE_UPDATE:
            return m_mapStyle.Update();
        case EBVDB_ACTION_ITSSTYLE_UPDATE:
            return m_itsStyle.Update();
        case EBVDB_ACTION_DOMSTYLE_UPDATE:
            return m_domStyle.Update();
        case EBVDB_ACTION_DIRCITY_GETHANDLE:
            // A null result slot answers 0 and writes nothing.
            if (result == nullptr) return 0;
            *result = &m_directory;
            return 1;
        case EBVDB_ACTION_MAPRES_UPDATE:
            return m_mapRes.Update();
        case EBVDB_ACTION_DOMRES_DEFAULT: {
            if (param == nullptr) return 0;
            const BVDEImageParam* image = static_cast<const BVDEImageParam*>(param);
            // The image bytes and their length go to the satellite style as its default image,
            // which the store uses where the directory has no coverage.
            return m_domStyle.AttachDefaultImage(image->data, image->length);
        }
        case EBVDB_ACTION_STREET_GETHANDLE:
            if (result == nullptr) return 0;
            *result = &m_street;
            return 1;
        case EBVDB_ACTION_STREET_UPDATE:
            return m_street.Update();
        default:
            // Any action not listed, including 108 and 113, answers 0.
            return 0;
    }
}

}  // namespace _tamsu_framework
