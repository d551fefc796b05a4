// The data engine component: the one object through which the map view and
// the application bridge reach all map data. It owns the shared decoding
// buffer and one data part per kind (configuration, vector map, satellite,
// street grid, traffic, indoor, street view), creates them in that order,
// and routes every query (kind, level, view quadrangle) and every numbered
// command to the part that serves it. The parts do the work.
//
// A process-wide singleton made through the registry (VI_MAPDATA_CLSID); the
// last Release destroys it. It takes no lock: queries come from the map's
// load thread, commands and street-view calls from Java threads, and each
// part guards its own download stores.
#ifndef VI_FRAMEWORK_DATA_BVDEQUERY_H
#define VI_FRAMEWORK_DATA_BVDEQUERY_H

#include <atomic>
#include <cstdint>

#include "data/VMapDataengineInterface.h"

namespace _tamsu_framework {

class CBVDBBuffer;

class CBVDEQuery : public IVMapDataengineInterface {
public:
    // Hands out the singleton with one reference added; V_E_NOTIMPL for
    // another interface id or a null out.
    VHRESULT QueryInterface(CVString const& iid, void** out) override;
    // At zero the singleton is destroyed (its parts with it).
    int Release() override;
    int AddRef() override;

    int Init(CVString cfgRoot, CVString vmpRoot, CVString tmpRoot, CVString tmpPast, CVString const& importRoot,
             CVSize const& viewSize, int screenType, int mapTmpMax, int domTmpMax, int itsTmpMax,
             int ssgTmpMax) override;
    int GetIDSet(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request,
                 CVBundle* extra) override;
    int GetIDThumb(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, CVArray<CBVDBID>& ids,
                   int request) override;
    int GetIDTab(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, CVArray<CBVDBID>& wanted,
                 CVArray<CBVDBID>& substitutes, CVBundle* extra) override;
    CBVDBEntiySet* GetBacks(EBVDEQueryType type, CBVDBID* ids, int count, CVBundle* extra) override;
    CBVDBEntiySet* GetLable(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, EBVDELabelType kind,
                            CVBundle* extra) override;
    int OnCommand(EBVDBAction action, void* in, void** out) override;
    int GetDescription(EBVDBDescriptionQueryType type, CVBundle& in, CVBundle& out) override;
    int DataRelease() override;

    CBVDEDataITS* GetIts() override { return m_pITS; }
    CBVDEDataDOM* GetDom() override { return m_pDOM; }
    CBVDEDataMap* GetMap() override { return m_pMap; }
    CBVDEDataIDM* GetIdm() override { return m_pIDM; }
    CBVDEDataSSD* GetSsd() override { return m_pSSD; }
    CBVDEDataSSG* GetSsg() override { return m_pSSG; }

    int GetStreetCityInfo(CVBundle& info) override;
    int GetCurrentStreetId(CVString& id) override;
    int QueryThumbImage(_VPoint3 const& point) override;
    int CancelThumbImageRequest() override;

    // The singleton, made (with no parts) on first use; null without memory.
    static CBVDEQuery* GetInstance();

    // The singleton, null when there is none.
    static CBVDEQuery* m_DataEngine;
    // 1 after a complete Init, 0 after DataRelease.
    static std::atomic<int32_t> s_bIntanceOK;

    // Made by GetInstance only and destroyed by the last Release (the
    // destructor runs DataRelease).
    CBVDEQuery() = default;
    ~CBVDEQuery() override;
    CBVDEQuery(const CBVDEQuery&) = delete;
    CBVDEQuery& operator=(const CBVDEQuery&) = delete;

private:
    // The parts, in creation order; each owned, null when absent.
    CBVDBBuffer* m_pBuffer = nullptr;
    CBVDEDataCfg* m_pCfg = nullptr;
    CBVDEDataMap* m_pMap = nullptr;
    CBVDEDataDOM* m_pDOM = nullptr;
    CBVDEDataSSG* m_pSSG = nullptr;
    CBVDEDataITS* m_pITS = nullptr;
    CBVDEDataIDM* m_pIDM = nullptr;
    CBVDEDataSSD* m_pSSD = nullptr;
    std::atomic<int32_t> m_nRef{0};
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDEQUERY_H
