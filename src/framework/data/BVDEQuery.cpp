/*
 * Keeps one data engine for the process and routes the map view's requests to its parts m_pMap,
 * m_pDOM, m_pITS, m_pIDM, m_pSSG and m_pSSD. Init builds a shared decoding buffer and the data
 * configuration first and hands both to every part, tearing everything down again if any step
 * fails. Id, substitute, geometry and label queries are dispatched on the query type and commands
 * on the number range of the action, and a missing part answers 0, null or -1. The
 * satellite-with-roads type draws on both m_pDOM and m_pMap. The engine lives by reference count
 * and clears the singleton pointer when it deletes itself.
 */
#include "data/BVDEQuery.h"

#include "core/VComServer.h"
#include "data/BVDBBuffer.h"
#include "data/BVDBEntiy.h"
#include "data/BVDCPhone.h"
#include "data/BVDEDataCfg.h"
#include "data/BVDEDataDOM.h"
#include "data/BVDEDataIDM.h"
#include "data/BVDEDataITS.h"
#include "data/BVDEDataMap.h"
#include "data/BVDEDataSSD.h"
#include "data/BVDEDataSSG.h"
#include "data/BVSDDataset.h"
#include "data/BVSGDataset.h"
#include "data/BVSTComponents.h"
#include "data/BVSGDataTMP.h"
#include "view/VMapbaseInterface.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

// Made by the first GetInstance and set back to null when Release deletes the singleton.
CBVDEQuery* CBVDEQuery::m_DataEngine = nullptr;
// 1 only between a fully successful Init and the next DataRelease; atomic, so it can be read from
// other threads.
std::atomic<int32_t> CBVDEQuery::s_bIntanceOK{0};

namespace {

// The bytes of the decoding buffer every part shares.
constexpr unsigned long kSharedBufferBytes = 262144;
// Half the side of the square around the map centre a street city is
// looked for in.
constexpr double kCityReach = 500.0;

// Nulls the pointer after deleting, so DataRelease may run any number of times, as Init, a failed
// Init and the destructor each call it.
template <class T>
void Destroy(T*& part) {
    VDelete(part);
    part = nullptr;
}

// A view that can be asked about: present, of a valid kind, with a bound.
bool Askable(int type, const tagQuadrangle* view) {
    // A type of -1 or a view with an empty bound gets no answer from any query.
    return view != nullptr && type != -1 && !view->GetBoundRect().IsRectEmpty();
}

// Both ends are included.
bool InRange(int action, int low, int high) { return action >= low && action <= high; }

// The part's answer and the set it filled in. The set is taken by reference
// and read here, after the call that fills it: in Answer(part->Get(..., set),
// set) the order the two arguments are worked out in is the compiler's
// choice, and a copy could be taken before the call has set it.
CBVDBEntiySet* Answer(int ok, CBVDBEntiySet* const& set) { return ok ? set : nullptr; }

}  // namespace

// ------------------------------------------------------------- lifetime

CBVDEQuery* CBVDEQuery::GetInstance() {
    // After Release has deleted the engine the pointer is null again, so the next call makes a
    // fresh engine that still needs Init.
    if (m_DataEngine == nullptr) m_DataEngine = VNew<CBVDEQuery>(1, __FILE__, __LINE__);
    return m_DataEngine;
}

CBVDEQuery::~CBVDEQuery() { DataRelease(); }

// Only the map-data interface id is served; the reference is added to the singleton, not
// necessarily to this object, and out is untouched on failure.
VHRESULT CBVDEQuery::QueryInterface(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(CVString(VI_MAPDATA_IID)) != 0 || m_DataEngine == nullptr) return V_E_NOTIMPL;
    m_DataEngine->AddRef();
    *out = static_cast<IVMapDataengineInterface*>(m_DataEngine);
    return V_S_OK;
}

int CBVDEQuery::AddRef() { return ++m_nRef; }

// At zero or below the object deletes itself, clearing the singleton pointer first when it is the
// singleton, and answers 0; nothing of the object may be touched after that.
int CBVDEQuery::Release() {
    const int left = --m_nRef;
    if (left <= 0) {
        if (m_DataEngine == this) m_DataEngine = nullptr;
        CBVDEQuery* self = this;
        VDelete(self);
        return 0;
    }
    return left;
}

// Goes through QueryInterface, so each successful call adds one reference the caller gives back
// with Release.
VHRESULT IVMapDataengineFactory::CreateInstance(CVString const& iid, void** out) {
    if (out == nullptr || iid.Compare(CVString(VI_MAPDATA_IID)) != 0) return V_E_NOTIMPL;
    CBVDEQuery* engine = CBVDEQuery::GetInstance();
    if (engine == nullptr) return V_E_NOTIMPL;
    return engine->QueryInterface(iid, out);
}

// The ready flag drops first; every part pointer ends null, so later queries fall to their null
// answers. Always 1.
int CBVDEQuery::DataRelease() {
    s_bIntanceOK = 0;
    Destroy(m_pBuffer);
    Destroy(m_pCfg);
    Destroy(m_pMap);
    Destroy(m_pDOM);
    Destroy(m_pSSG);
    Destroy(m_pITS);
    Destroy(m_pIDM);
    Destroy(m_pSSD);
    return 1;
}

// Whatever an earlier Init built is released first, and the screen type is set before any part is
// made; the street-grid part also gets it directly.
int CBVDEQuery::Init(CVString cfgRoot, CVString vmpRoot, CVString tmpRoot, CVString tmpPast, CVString const& importRoot,
                     CVSize const& viewSize, int screenType, int mapTmpMax, int domTmpMax, int itsTmpMax,
                     int ssgTmpMax) {
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || importRoot.IsEmpty() || viewSize.cx < 1 ||
        viewSize.cy < 1) {
        return 0;
    }
    DataRelease();
    CBVDCPhone::SetScreenType(screenType);
    // Two screens of 256-pixel tiles in each direction.
    const int m = 2 * (viewSize.cx / 256 + 1) > 2 * (viewSize.cy / 256 + 1) ? 2 * (viewSize.cx / 256 + 1)
                                                                            : 2 * (viewSize.cy / 256 + 1);
    // Example: a 1080 by 1920 view gives 2 * (4 + 1) = 10 and 2 * (7 + 1) = 16, so m = 16 and n =
    // 256, the first two sizes of the m_pMap and m_pIDM parts.
    const int n = m * m;
    // Each step runs only when every earlier one succeeded; buffer and configuration come first
    // because every part is handed both.
    bool ok = (m_pBuffer = VNew<CBVDBBuffer>(1, __FILE__, __LINE__)) != nullptr && m_pBuffer->Init(kSharedBufferBytes);
    ok = ok && (m_pCfg = VNew<CBVDEDataCfg>(1, __FILE__, __LINE__)) != nullptr &&
         m_pCfg->Init(cfgRoot, vmpRoot, tmpRoot);
    ok = ok && (m_pMap = VNew<CBVDEDataMap>(1, __FILE__, __LINE__)) != nullptr &&
         m_pMap->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, importRoot, m_pCfg, m_pBuffer, n, n, 2, 2000, mapTmpMax);
    ok = ok && (m_pDOM = VNew<CBVDEDataDOM>(1, __FILE__, __LINE__)) != nullptr &&
         m_pDOM->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, m_pCfg, m_pBuffer, 0, 1, 2, 2000, domTmpMax);
    ok = ok && (m_pSSG = VNew<CBVDEDataSSG>(1, __FILE__, __LINE__)) != nullptr &&
         m_pSSG->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, m_pCfg, m_pBuffer, 0, 1, 2, 2000, ssgTmpMax, screenType);
    ok = ok && (m_pITS = VNew<CBVDEDataITS>(1, __FILE__, __LINE__)) != nullptr &&
         m_pITS->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, m_pCfg, m_pBuffer, 10, 1, 2, 2000, itsTmpMax);
    ok = ok && (m_pIDM = VNew<CBVDEDataIDM>(1, __FILE__, __LINE__)) != nullptr &&
         m_pIDM->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, m_pCfg, m_pBuffer, n, n, 2, 2000, itsTmpMax);
    ok = ok && (m_pSSD = VNew<CBVDEDataSSD>(1, __FILE__, __LINE__)) != nullptr &&
         m_pSSD->Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, m_pCfg, m_pBuffer, 0, 170, 2, 2000, itsTmpMax);
    // All parts built so far are destroyed, leaving the engine empty.
    if (!ok) {
        DataRelease();
        return 0;
    }
    // Set only once every part has initialised.
    s_bIntanceOK = 1;
    return 1;
}

// ------------------------------------------------------------- queries

int CBVDEQuery::GetIDSet(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, CVArray<CBVDBID>& ids,
                         int request, CVBundle* extra) {
    if (!Askable(type, view)) return 0;
    switch (static_cast<int>(type)) {
        case EBVDE_QUERY_MAP:
            return m_pMap != nullptr ? m_pMap->GetIDSet(level, view, ids, request) : 0;
        case EBVDE_QUERY_ITS:
            return m_pITS != nullptr ? m_pITS->GetIDSet(level, view, ids, request) : 0;
        case EBVDE_QUERY_SATELLITE:
            return m_pDOM != nullptr ? m_pDOM->GetIDSet(level, view, ids, request) : 0;
        case EBVDE_QUERY_STREETGRID:
            return m_pSSG != nullptr ? m_pSSG->GetIDSet(level, view, ids, request) : 0;
        case EBVDE_QUERY_IDM:
            return m_pIDM != nullptr ? m_pIDM->GetIDSet(level, view, ids, request) : 0;
        case EBVDE_QUERY_STREET:
            // The street-view part reads its position from extra, so a null extra answers 0 there.
            return m_pSSD != nullptr ? m_pSSD->GetIDSet(level, view, ids, request, extra) : 0;
        // Satellite ids come first, then map road ids; the roads go to their own array because the
        // map part wants an empty ids array. The answer is 1 when either part found tiles.
        case EBVDE_QUERY_SATELLITE_ROAD: {
            int found = m_pDOM != nullptr ? m_pDOM->GetIDSet(level, view, ids, request) : 0;
            CVArray<CBVDBID> roads;
            if (m_pMap != nullptr && m_pMap->GetIDSet(level, view, roads, request)) {
                ids.Append(roads);
                found = 1;
            }
            return found ? 1 : 0;
        }
        default:
            return 0;
    }
}

// Only the vector map answers here; request is not read and the map part downloads nothing for
// this.
int CBVDEQuery::GetIDThumb(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, CVArray<CBVDBID>& ids,
                           int /*request*/) {
    if (!Askable(type, view) || type != EBVDE_QUERY_MAP || m_pMap == nullptr) return 0;
    return m_pMap->GetIDThumb(level, view, ids);
}

int CBVDEQuery::GetIDTab(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, CVArray<CBVDBID>& wanted,
                         CVArray<CBVDBID>& substitutes, CVBundle* extra) {
    if (!Askable(type, view)) return 0;
    switch (static_cast<int>(type)) {
        case EBVDE_QUERY_MAP:
            return m_pMap != nullptr ? m_pMap->GetIDTab(level, view, wanted, substitutes) : 0;
        case EBVDE_QUERY_ITS:
            return m_pITS != nullptr ? m_pITS->GetIDTab(level, view, wanted, substitutes) : 0;
        case EBVDE_QUERY_SATELLITE:
            return m_pDOM != nullptr ? m_pDOM->GetIDTab(level, view, wanted, substitutes) : 0;
        case EBVDE_QUERY_IDM:
            return m_pIDM != nullptr ? m_pIDM->GetIDTab(level, view, wanted, substitutes) : 0;
        case EBVDE_QUERY_STREET:
            return m_pSSD != nullptr ? m_pSSD->GetIDTab(level, view, wanted, substitutes, extra) : 0;
        // The street-grid layer draws coarser tiles while its tiles load too.
        case EBVDE_QUERY_STREETGRID:
            return m_pSSG != nullptr ? m_pSSG->GetIDTab(level, view, wanted, substitutes) : 0;
        // wanted holds both kinds from GetIDSet; only ids whose data kind equals
        // EBVDE_QUERY_SATELLITE's value get substitutes, from m_pDOM, and road tiles get none. An
        // empty wanted answers 1 with substitutes empty.
        case EBVDE_QUERY_SATELLITE_ROAD: {
            substitutes.RemoveAll();
            substitutes.SetSize(0, 500);
            if (wanted.GetSize() == 0) return 1;
            if (m_pDOM == nullptr) return 0;
            CVArray<CBVDBID> satellite;
            for (int i = 0; i < wanted.GetSize(); ++i) {
                if (wanted[i].m_describe == EBVDE_QUERY_SATELLITE) satellite.Add(wanted[i]);
            }
            CVArray<CBVDBID> found;
            const int ok = m_pDOM->GetIDTab(level, view, satellite, found);
            substitutes.Append(found);
            return ok ? 1 : 0;
        }
        default:
            return 0;
    }
}

// set starts null and Answer reads it only after the part's call, so a failing part answers null
// even if it wrote set.
CBVDBEntiySet* CBVDEQuery::GetBacks(EBVDEQueryType type, CBVDBID* ids, int count, CVBundle* extra) {
    if (ids == nullptr || type == -1 || count <= 0) return nullptr;
    CBVDBEntiySet* set = nullptr;
    switch (static_cast<int>(type)) {
        case EBVDE_QUERY_MAP:
            return m_pMap != nullptr ? Answer(m_pMap->GetBacks(ids, count, set), set) : nullptr;
        case EBVDE_QUERY_ITS:
            return m_pITS != nullptr ? Answer(m_pITS->GetBacks(ids, count, set), set) : nullptr;
        case EBVDE_QUERY_SATELLITE:
            return m_pDOM != nullptr ? Answer(m_pDOM->GetBacks(ids, count, set), set) : nullptr;
        case EBVDE_QUERY_IDM:
            return m_pIDM != nullptr ? Answer(m_pIDM->GetBacks(ids, count, set, extra), set) : nullptr;
        case EBVDE_QUERY_STREET:
            return m_pSSD != nullptr ? Answer(m_pSSD->GetBacks(ids, count, set), set) : nullptr;
        case EBVDE_QUERY_STREETGRID:
            return m_pSSG != nullptr ? Answer(m_pSSG->GetBacks(ids, count, set), set) : nullptr;
        // One call serves one kind: in a mixed array all ids go to the part the first id names.
        case EBVDE_QUERY_SATELLITE_ROAD:
            // The first id tells which half of the overlay is asked for.
            if (ids[0].m_describe == EBVDE_QUERY_MAP) {
                return m_pMap != nullptr ? Answer(m_pMap->GetRoads(ids, count, set), set) : nullptr;
            }
            if (ids[0].m_describe == EBVDE_QUERY_SATELLITE) {
                return m_pDOM != nullptr ? Answer(m_pDOM->GetBacks(ids, count, set), set) : nullptr;
            }
            return nullptr;
        default:
            return nullptr;
    }
}

CBVDBEntiySet* CBVDEQuery::GetLable(EBVDEQueryType type, unsigned short level, tagQuadrangle* view, EBVDELabelType kind,
                                    CVBundle* extra) {
    if (!Askable(type, view) || kind == -1) return nullptr;
    CBVDBEntiySet* set = nullptr;
    CVArray<CBVDBID> ids;
    switch (static_cast<int>(type)) {
        case EBVDE_QUERY_MAP:
        case EBVDE_QUERY_SATELLITE_ROAD: {
            if (m_pMap == nullptr) return nullptr;
            const bool plain = type == EBVDE_QUERY_MAP;
            // Point and road-name labels are open to both types; the combined labels only to the
            // plain map.
            if (kind != EBVDE_LABLE_POINT && kind != EBVDE_LABLE_ARC && !(plain && kind == EBVDE_LABLE_MAP)) {
                return nullptr;
            }
            // Ids are gathered without downloads and the answer is not checked, so labels come
            // from whatever ids were found, possibly none.
            m_pMap->GetIDSet(level, view, ids, 0);
            if (kind == EBVDE_LABLE_POINT) return Answer(m_pMap->GetLBPoi(ids.GetData(), ids.GetSize(), set), set);
            if (kind == EBVDE_LABLE_ARC) return Answer(m_pMap->GetLBArc(ids.GetData(), ids.GetSize(), set), set);
            return Answer(m_pMap->GetLable(ids.GetData(), ids.GetSize(), set), set);
        }
        case EBVDE_QUERY_ITS: {
            if (m_pITS == nullptr || kind != EBVDE_LABLE_ITSEVENT) return nullptr;
            // The events are looked up by the cities the directory lists
            // at the id's request level: the id carries the view's level
            // there too, as the traffic grid's ids do.
            CBVDBID id;
            id.m_level = static_cast<uint8_t>(level);
            id.m_reqLevel = id.m_level;
            // Only level, request level and bound are filled: one id stands for the whole view.
            id.m_bound = view->GetBoundRect();
            return Answer(m_pITS->GetLBEvt(&id, 1, set), set);
        }
        case EBVDE_QUERY_IDM:
            if (m_pIDM == nullptr) return nullptr;
            // Unlike the map case, the id query here requests missing tiles; full labels need at
            // least one id, point labels do not.
            m_pIDM->GetIDSet(level, view, ids, 1);
            if (kind == EBVDE_LABLE_IDMPOINT) {
                return Answer(m_pIDM->GetPOILabel(ids.GetData(), ids.GetSize(), set, view), set);
            }
            if (kind == EBVDE_LABLE_IDM && ids.GetSize() > 0) {
                return Answer(m_pIDM->GetLabel(ids.GetData(), ids.GetSize(), set, extra), set);
            }
            return nullptr;
        case EBVDE_QUERY_STREET:
            if (m_pSSD == nullptr) return nullptr;
            // The id query runs with request set, so asking for street-view labels still starts
            // tile downloads though the answer is always null.
            m_pSSD->GetIDSet(level, view, ids, 1, extra);
            // The street-view part has no labels.
            return kind == EBVDE_LABLE_STREET && m_pSSD->GetLable() ? set : nullptr;
        default:
            return nullptr;
    }
}

// ------------------------------------------------------------- commands

int CBVDEQuery::OnCommand(EBVDBAction action, void* in, void** out) {
    // Actions map to parts by number: 108 goes to the map, 109 to the configuration, 701 to the
    // street-grid part, while 113, 708 and 709 fall in no range and answer -1, as does any action
    // whose part is missing.
    const int a = static_cast<int>(action);
    if (InRange(a, 100, 102) || a == 108 || InRange(a, 200, 216) || InRange(a, 300, 303)) {
        return m_pMap != nullptr ? m_pMap->OnCommand(a, in, out) : -1;
    }
    if (InRange(a, 103, 107) || InRange(a, 109, 112) || a == 114) {
        return m_pCfg != nullptr ? m_pCfg->OnCommand(a, in, out) : -1;
    }
    if (InRange(a, 400, 405)) return m_pITS != nullptr ? m_pITS->OnCommand(a, in, out) : -1;
    if (InRange(a, 500, 502)) return m_pDOM != nullptr ? m_pDOM->OnCommand(a, in, out) : -1;
    if (InRange(a, 600, 605)) return m_pIDM != nullptr ? m_pIDM->OnCommand(a, in, out) : -1;
    if (a == 700 || InRange(a, 703, 707) || a == 710 || a == 711) {
        return m_pSSD != nullptr ? m_pSSD->OnCommand(a, in, out) : -1;
    }
    if (a == 701 || a == 702) return m_pSSG != nullptr ? m_pSSG->OnCommand(a, in, out) : -1;
    return -1;
}

// 0 without the street-view part or outside queries 100 to 102.
int CBVDEQuery::GetDescription(EBVDBDescriptionQueryType type, CVBundle& in, CVBundle& out) {
    if (m_pSSD == nullptr || type < 100 || type > 102) return 0;
    return m_pSSD->GetDescription(type, in, out);
}

int CBVDEQuery::GetCurrentStreetId(CVString& id) {
    if (m_pSSD == nullptr) return 0;
    // The string itself is passed as the out slot for the dataset to fill.
    return m_pSSD->OnCommand(EBVSD_ACTION_GETCURPOINTID, nullptr, reinterpret_cast<void**>(&id));
}

int CBVDEQuery::QueryThumbImage(_VPoint3 const& point) {
    return m_pSSD != nullptr ? m_pSSD->QueryThumbImage(point) : 0;
}

int CBVDEQuery::CancelThumbImageRequest() {
    if (m_pSSD == nullptr) return 0;
    m_pSSD->CancelThumbImageRequest();
    // 1 whenever the part exists.
    return 1;
}

// The city is looked up by code when info holds a nonzero one, else by name, else around the map
// centre; the found city's code and name are written back into info. The map control made here is
// released on every path after that.
int CBVDEQuery::GetStreetCityInfo(CVBundle& info) {
    const CVString codeKey("code");
    const CVString nameKey("name");
    const int code = info.ContainsKey(codeKey) ? info.GetInt(codeKey) : 0;
    CVString name;
    if (CVString* s = info.GetString(nameKey)) name = *s;
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_MAPBASE_CLSID), CVString(VI_MAPCONTROL_IID), &out) != V_S_OK ||
        out == nullptr) {
        return 0;
    }
    IVMapbaseInterface* control = static_cast<IVMapbaseInterface*>(out);
    CBVDCStreetCfg* street = nullptr;
    // Goes through this engine's own command routing; a null handle leaves city null, so the
    // answer is 0.
    OnCommand(EBVDB_ACTION_STREET_GETHANDLE, nullptr, reinterpret_cast<void**>(&street));
    const CBVDCStreetCfgRecord* city = nullptr;
    if (street != nullptr) {
        if (code != 0) {
            city = street->GetAt(code);
        } else if (!name.IsEmpty()) {
            city = street->GetAt(name);
        } else {
            const CMapStatus status = control->GetMapStatus();
            // A square of side 1000 around the centre: a centre of (1000, 2000) gives left 500,
            // top 2500, right 1500, bottom 1500.
            CVRect around(
                static_cast<long>(status.centerptx - kCityReach), static_cast<long>(status.centerpty + kCityReach),
                static_cast<long>(status.centerptx + kCityReach), static_cast<long>(status.centerpty - kCityReach));
            CVArray<CBVDCStreetCfgRecord*> found;
            if (street->Query(static_cast<uint16_t>(status.level), &around, found) && found.GetSize() > 0) {
                // The first record found is taken.
                city = found[0];
            }
        }
    }
    if (city == nullptr) {
        control->Release();
        return 0;
    }
    info.SetInt(codeKey, city->m_nId);
    info.SetString(nameKey, city->m_strName);
    // The status is read again after the lookup for the street-grid part's bound query.
    CMapStatus status = control->GetMapStatus();
    // When the street-grid part is missing or answers 0, a data message carrying kBVSGAreaCode is
    // posted instead; the answer is 1 either way.
    if (m_pSSG == nullptr || m_pSSG->OnCommand(EBVSG_ACTION_QUERYBYBOUND, &status, nullptr) == 0) {
        _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSGAreaCode, 0);
    }
    control->Release();
    return 1;
}

}  // namespace _tamsu_framework
