// The map control's services beside drawing: offline city records and city
// lists through the data engine, the caches of each data kind, the city at
// the map centre, the style mode and the data switches, the indoor focus,
// and the popup and item data of overlay layers.
//
// Every data-engine service checks the engine first: a control whose
// creation failed has none, and then nothing is sent or written.
#include "view/VMapControl.h"
#include "view/VTrafficLayer.h"

#include "data/BVDCDirectory.h"
#include "data/BVDEDataDOM.h"
#include "data/BVDEDataIDM.h"
#include "data/BVDEDataITS.h"
#include "data/BVDEDataMap.h"
#include "data/BVDCUserdat.h"
#include "data/BVIDDataset.h"
#include "core/VComServer.h"
#include "data/VMapDataengineInterface.h"
#include "view/GridLayer.h"
#include "view/PoiMarkLayer.h"
#include "view/VIndoorMapLayerInterface.h"
#include "view/VIndoorMapMarkerLayerInterface.h"
#include "view/VIndoorMapPOILayerInterface.h"
#include "view/VExtensionLayer.h"
#include "view/VItemLayer.h"
#include "view/VLocationLayer.h"
#include "view/VMapClock.h"
#include "view/VPopupLayer.h"

namespace _tamsu_framework {

namespace {

// The commands serving one data kind (EN_MAPLAYER_TYPE 1 to 5); street
// view spreads over three parts, hence three codes.
struct CacheCommands {
    // Each data kind has up to three size codes and three clean codes; a zero slot means no
    // command, so most kinds send only their first code.
    int size[3];
    int clean[3];
};
// Row i serves EN_MAPLAYER_TYPE i + 1. For example, MAPLAYER_TYPE_STREET (5) reads row 4 and sends
// 701, 710 and 706 for its size.
constexpr CacheCommands kCacheCommands[5] = {
    {{301, 0, 0}, {302, 0, 0}}, {{500, 0, 0}, {501, 0, 0}},         {{400, 0, 0}, {401, 0, 0}},
    {{601, 0, 0}, {602, 0, 0}}, {{701, 710, 706}, {702, 711, 707}},
};

// Every engine call in this file goes through here: the plain code is cast to EBVDBAction, and out
// stays null unless the caller wants an answer pointer back.
int Command(IVMapDataengineInterface* engine, int code, void* in, void** out = nullptr) {
    return engine->OnCommand(static_cast<EBVDBAction>(code), in, out);
}

// The keys a city list answers for one directory record.
CVBundle CityBundle(const CBVDCDirectoryRecord& city) {
    // "pinyin" comes from the record's file name and "cty" from its tree level, so a child city in
    // a search answer keeps its own level.
    CVBundle b;
    b.SetInt(CVString("id"), city.m_nId);
    b.SetString(CVString("name"), city.m_strName);
    b.SetString(CVString("pinyin"), city.m_strFileName);
    b.SetInt(CVString("size"), city.m_nSize);
    b.SetInt(CVString("cty"), city.m_nTreeLevel);
    return b;
}

// The keys both record answers share.
CVBundle RecordBundle(const CBVDCUserdatRecord& record) {
    // Only the local element is read here; "cty" is always 2 in record answers, unlike city lists,
    // where it is the directory tree level.
    const CBVDCUserdatElement& l = record.m_local;
    CVBundle b;
    b.SetInt(CVString("id"), l.m_nId);
    b.SetString(CVString("name"), l.m_strName);
    b.SetString(CVString("pinyin"), l.m_strFile);
    b.SetInt(CVString("size"), l.m_nSize);
    b.SetInt(CVString("ratio"), l.m_nRatio);
    b.SetInt(CVString("status"), l.m_nState);
    b.SetInt(CVString("x"), l.m_nX);
    b.SetInt(CVString("y"), l.m_nY);
    b.SetInt(CVString("cty"), 2);
    b.SetInt(CVString("lev"), l.m_nKind);
    b.SetInt(CVString("up"), l.m_nUpdate);
    return b;
}

}  // namespace

void CVMapControl::RegisterOverlayFactories() {
    static const struct {
        const char* clsid;
        VComFactoryFunc factory;
    } kOverlays[] = {
        {VI_EXTENSIONLAYER_CLSID, IVExtensionFactory::CreateInstance},
        {VI_LOCATIONLAYER_CLSID, IVLocationLayerFactory::CreateInstance},
        {VI_POPUPLAYER_CLSID, IVPopupFactory::CreateInstance},
        {VI_ITEMLAYER_CLSID, IVItemFactory::CreateInstance},
    };
    // Each of the four overlay class ids is registered with its factory, so the component server
    // can create those layers by class id afterwards.
    for (const auto& o : kOverlays) CVComServer::ComRegist(CVString(o.clsid), o.factory);
}

// ---------------------------------------------------------------- records

int CVMapControl::SendRecordCommand(int code, int32_t value) {
    // Without an engine nothing is sent and 0 comes back. Otherwise the answer is 1 whatever the
    // engine replies, because the reply is ignored.
    if (m_pDataEngine == nullptr) return 0;
    Command(m_pDataEngine, code, &value);
    return 1;
}

int CVMapControl::OnRecordAdd(int cityId) { return SendRecordCommand(202, cityId); }

int CVMapControl::OnRecordStart(int cityId, int flag, int value) {
    // With a non-zero flag the city id is ignored and value goes with code 213, the same code
    // OnRecordReload sends for all cities.
    return flag == 0 ? SendRecordCommand(204, cityId) : SendRecordCommand(213, value);
}

int CVMapControl::OnRecordSuspend(int cityId, int flag, int value) {
    return flag == 0 ? SendRecordCommand(206, cityId) : SendRecordCommand(214, value);
}

int CVMapControl::OnRecordReload(int cityId, int all) {
    // Reloading every city sends code 213 with a fixed value of 1; a single city sends 205 with
    // its id.
    return all == 0 ? SendRecordCommand(205, cityId) : SendRecordCommand(213, 1);
}

// A zero flag removes with code 207 and any other flag with 209; both carry the city id.
int CVMapControl::OnRecordRemove(int cityId, int flag) { return SendRecordCommand(flag == 0 ? 207 : 209, cityId); }

int CVMapControl::OnRecordImport(int value) {
    if (m_pDataEngine == nullptr) return 0;
    // The batch flag goes in; the value rides where the engine looks for
    // its second argument.
    int32_t batch = 1;
    int32_t second = value;
    void* pointer = &second;
    // The out slot carries an input here: a pointer to the value, not a place for an answer.
    Command(m_pDataEngine, 210, &batch, &pointer);
    return 1;
}

int CVMapControl::OnUsrcityMsgInterval(int interval) {
    if (m_pDataEngine == nullptr) return 0;
    int32_t value = interval;
    // The engine's answer is narrowed to 1 only when it is exactly 1; any other reply, including
    // other non-zero values, gives 0.
    return Command(m_pDataEngine, 215, &value) == 1 ? 1 : 0;
}

int CVMapControl::OnWifilogRecordAdd(int value) {
    if (m_pDataEngine == nullptr) return 0;
    int32_t v = value;
    // Unlike the other record services, the engine's answer is passed through unchanged.
    return Command(m_pDataEngine, 102, &v);
}

int CVMapControl::OnRecordGetAt(int cityId, CVBundle& out) {
    if (m_pDataEngine == nullptr) return 0;
    int32_t id = cityId;
    void* answer = nullptr;
    // The engine writes a pointer to the city's record into answer, or leaves it null when there
    // is none, which gives 0 and leaves out unchanged.
    Command(m_pDataEngine, 201, &id, &answer);
    if (answer == nullptr) return 0;
    const auto* record = static_cast<const CBVDCUserdatRecord*>(answer);
    // On top of the shared keys, a single record also carries "headchar" and "ver", which the full
    // list leaves out.
    CVBundle b = RecordBundle(*record);
    b.SetString(CVString("headchar"), record->m_local.m_strSearch);
    b.SetInt(CVString("ver"), record->m_local.m_nVersion);
    out = b;
    return 1;
}

int CVMapControl::OnRecordGetAll(CVBundle& out) {
    if (m_pDataEngine == nullptr) return 0;
    int32_t none = 0;
    void* answer = nullptr;
    Command(m_pDataEngine, 200, &none, &answer);
    if (answer == nullptr) return 0;
    auto* records = static_cast<CBVDCUserdat*>(answer);
    CVArray<CVBundle> list;
    {
        // The record set's own mutex is held while it is walked, so GetSize and GetRecord read one
        // consistent set; the bundles are built under the lock and handed out after it.
        _tamsu_vi::CVMutexLock hold(records->m_mutex);
        for (int i = 0; i < records->GetSize(); ++i) {
            const CBVDCUserdatRecord& record = *records->GetRecord(i);
            CVBundle b = RecordBundle(record);
            // "svr_size" is added only for records with a non-zero update mark, so callers must
            // treat the key as optional.
            if (record.m_local.m_nUpdate != 0) b.SetInt(CVString("svr_size"), record.m_server.m_nSize);
            list.Add(b);
        }
    }
    // An empty record set answers 0 and leaves out without a "dataset" key.
    if (list.GetSize() == 0) return 0;
    out.SetBundleArray(CVString("dataset"), list);
    return 1;
}

int CVMapControl::OnHotcityGet(CVBundle& out) {
    if (m_pDataEngine == nullptr) return 0;
    void* answer = nullptr;
    // The hot-city query takes no input; the answer is an array of directory record pointers.
    Command(m_pDataEngine, 101, nullptr, &answer);
    if (answer == nullptr) return 0;
    const auto* cities = static_cast<const CVArray<CBVDCDirectoryRecord*>*>(answer);
    CVArray<CVBundle> list;
    for (int i = 0; i < cities->GetSize(); ++i) {
        const CBVDCDirectoryRecord* city = (*cities)[i];
        // Null entries in the engine's array are skipped and do not stop the walk.
        if (city == nullptr) continue;
        CVBundle b;
        b.SetInt(CVString("id"), city->m_nId);
        b.SetString(CVString("name"), city->m_strName);
        b.SetInt(CVString("size"), city->m_nSize);
        list.Add(b);
    }
    // Unlike a search, an empty hot-city list still answers 1 with an empty "dataset".
    out.SetBundleArray(CVString("dataset"), list);
    return 1;
}

int CVMapControl::OnSchcityGet(CVString const& keyword, CVBundle& out) {
    if (m_pDataEngine == nullptr) return 0;
    // The keyword is copied because the engine takes its input through a non-const pointer.
    CVString text = keyword;
    void* answer = nullptr;
    Command(m_pDataEngine, 100, &text, &answer);
    if (answer == nullptr) return 0;
    const auto* cities = static_cast<const CVArray<CBVDCDirectoryRecord*>*>(answer);
    CVArray<CVBundle> list;
    for (int i = 0; i < cities->GetSize(); ++i) {
        const CBVDCDirectoryRecord* city = (*cities)[i];
        if (city == nullptr) continue;
        CVBundle b = CityBundle(*city);
        // Only cities at tree level 1 that have children get a "child" array, built with the same
        // keys and with null children skipped.
        if (city->m_nTreeLevel == 1 && city->m_arrChildren.GetSize() > 0) {
            CVArray<CVBundle> children;
            for (int j = 0; j < city->m_arrChildren.GetSize(); ++j)
                if (city->m_arrChildren[j] != nullptr) children.Add(CityBundle(*city->m_arrChildren[j]));
            b.SetBundleArray(CVString("child"), children);
        }
        list.Add(b);
    }
    if (list.GetSize() == 0) return 0;
    out.SetBundleArray(CVString("dataset"), list);
    return 1;
}

// ---------------------------------------------------------------- city info

int CVMapControl::GetVMPMapCityInfo(CVBundle& inOut) {
    if (m_pDataEngine == nullptr) return 0;
    const CVString rst("rst");
    // Only "map", "sat" and "its" are understood; they map to kinds 1, 256 and 16. A missing or
    // other type sets rst to -1 and answers 0.
    const CVString* type = inOut.GetString(CVString("querytype"));
    int32_t kind = 0;
    if (type != nullptr) {
        if (type->Compare("map") == 0) kind = 1;
        if (type->Compare("sat") == 0) kind = 256;
        if (type->Compare("its") == 0) kind = 16;
    }
    if (kind == 0) {
        inOut.SetInt(rst, -1);
        return 0;
    }
    void* answer = nullptr;
    Command(m_pDataEngine, 109, nullptr, &answer);
    // No directory is a failed query.
    auto* directory = static_cast<CBVDCDirectory*>(answer);
    const CMapStatus target = GetMapStatus();
    const long x = static_cast<long>(target.centerptx);
    const long y = static_cast<long>(target.centerpty);
    // The query box spans 500 map units on each side of the target centre, so it is a 1000-unit
    // square at the target's level.
    const CVRect around(x - 500, y + 500, x + 500, y - 500);
    CVArray<CBVDCDirectoryRecord*> found;
    // A missing directory, a failed query or an empty result all answer 1 with rst -1, so callers
    // must read rst and not only the return value.
    if (directory == nullptr || directory->Query(kind, static_cast<uint16_t>(target.level), &around, found) == 0 ||
        found.GetSize() == 0) {
        inOut.SetInt(rst, -1);
        return 1;
    }
    const CBVDCDirectoryRecord* hit = nullptr;
    for (int i = 0; i < found.GetSize() && hit == nullptr; ++i) {
        const CBVDCDirectoryRecord* r = found[i];
        if (r == nullptr) continue;
        // The first record that fits wins. For kind 16, a city is taken only when bit 0 of m_nIts
        // is set; for kind 256, only when m_nDom is non-zero. Any record fits kind 1.
        if (kind == 1 || (kind == 16 && (r->m_nIts & 1) != 0) || (kind == 256 && r->m_nDom != 0)) hit = r;
    }
    if (hit == nullptr) {
        // Cities were found but none serves the asked kind: rst 0 tells this apart from a failed
        // query (-1).
        inOut.SetInt(rst, 0);
        return 1;
    }
    inOut.SetInt(CVString("code"), hit->m_nId);
    inOut.SetString(CVString("name"), hit->m_strName);
    // "level" is written only for map queries; "code" and "name" are written for every kind.
    if (kind == 1) inOut.SetInt(CVString("level"), hit->m_nCityKind);
    inOut.SetInt(rst, 1);
    return 1;
}

// ---------------------------------------------------------------- caches

int CVMapControl::GetCacheSize(EN_MAPLAYER_TYPE type) {
    // The range check keeps the table index type - 1 within 0 to 4; any kind outside it answers 0
    // without a call.
    if (m_pDataEngine == nullptr || type < MAPLAYER_TYPE_BASE || type > MAPLAYER_TYPE_STREET) return 0;
    int size = 0;
    for (int code : kCacheCommands[type - 1].size)
        if (code != 0) size += Command(m_pDataEngine, code, nullptr);
    return size;
}

int CVMapControl::CleanCache(EN_MAPLAYER_TYPE type) {
    // Unlike the size, a missing engine or an unknown kind still answers 1, and the clean answers
    // are ignored.
    if (m_pDataEngine == nullptr || type < MAPLAYER_TYPE_BASE || type > MAPLAYER_TYPE_STREET) return 1;
    for (int code : kCacheCommands[type - 1].clean)
        if (code != 0) Command(m_pDataEngine, code, nullptr);
    return 1;
}

int CVMapControl::SaveCache() {
    if (m_pDataEngine == nullptr) return 0;
    int answer = 0;
    // The four save answers are OR-ed together, so the result is non-zero when any one of them is.
    for (int code : {303, 502, 405, 605}) answer |= Command(m_pDataEngine, code, nullptr);
    return answer;
}

// The traffic, base-map, satellite and indoor parts each keep one temporary
// store; a missing part is skipped.
int CVMapControl::CloseCache() {
    // Closing answers 1 even without an engine; resuming answers 0 in that case.
    if (m_pDataEngine == nullptr) return 1;
    if (CBVDEDataITS* its = m_pDataEngine->GetIts()) its->CloseTempStore();
    if (CBVDEDataMap* map = m_pDataEngine->GetMap()) map->CloseTempStore();
    if (CBVDEDataDOM* dom = m_pDataEngine->GetDom()) dom->CloseTempStore();
    if (CBVDEDataIDM* idm = m_pDataEngine->GetIdm()) idm->CloseTempStore();
    return 1;
}

int CVMapControl::ResumeCache() {
    if (m_pDataEngine == nullptr) return 0;
    int answer = 0;
    // The reopen answers are OR-ed together, so one part that reopens is enough for a non-zero
    // result.
    if (CBVDEDataITS* its = m_pDataEngine->GetIts()) answer |= its->ReopenTempStore();
    if (CBVDEDataMap* map = m_pDataEngine->GetMap()) answer |= map->ReopenTempStore();
    if (CBVDEDataDOM* dom = m_pDataEngine->GetDom()) answer |= dom->ReopenTempStore();
    if (CBVDEDataIDM* idm = m_pDataEngine->GetIdm()) answer |= idm->ReopenTempStore();
    return answer;
}

// ---------------------------------------------------------------- switches

int CVMapControl::SetStyleMode(EMAPSTYLEMODE mode) {
    // Setting the mode already in force does nothing, so the layers are not cleared again.
    if (m_eStyleMode.load() == mode) return 1;
    {
        // The load, draw and list mutexes are always taken in this order, as in every other switch
        // here; taking them in another order elsewhere could deadlock against these.
        _tamsu_vi::CVMutexLock load(m_mtxLoad);
        _tamsu_vi::CVMutexLock draw(m_mtxDraw);
        _tamsu_vi::CVMutexLock list(m_mtxList);
        for (CBaseLayer* layer : {m_pGridLayer, m_pPoiLayer, m_pTrafficLayer, m_pTrafficEventLayer}) {
            if (layer == nullptr) continue;
            layer->SetStyleMode(mode);
            layer->ClearLayer();
            // Each base layer is cleared and marked dirty, so its next load fetches data in the
            // new style and does not keep tiles drawn in the old one.
            layer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        }
    }
    // The mode is stored only after the locks are released and every layer has switched.
    m_eStyleMode.store(mode);
    return 1;
}

void CVMapControl::ShowSatelliteMap(int show, int flag) {
    _tamsu_vi::CVMutexLock load(m_mtxLoad);
    _tamsu_vi::CVMutexLock draw(m_mtxDraw);
    _tamsu_vi::CVMutexLock list(m_mtxList);
    // A built-in of another kind (a stand-in) has no satellite switch and is
    // only marked.
    if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(m_pGridLayer)) grid->ShowSatelliteMap(show, flag);
    if (auto* poi = dynamic_cast<IVBasemappoilayerInterface*>(m_pPoiLayer)) poi->ShowSatelliteMap(show, flag);
    Mark(m_pGridLayer);
    Mark(m_pPoiLayer);
}

void CVMapControl::AskForFrames() {
    _tamsu_vi::CVMsg::PostMessage(kRedrawMessage, 1, 0);
    // The time of the redraw request is recorded after the message is posted.
    m_lastTicket.store(VMapGetTickCount());
}

void CVMapControl::ShowTrafficMap(int show) {
    {
        _tamsu_vi::CVMutexLock load(m_mtxLoad);
        _tamsu_vi::CVMutexLock draw(m_mtxDraw);
        _tamsu_vi::CVMutexLock list(m_mtxList);
        // Only the traffic layer's own flag is compared. When either layer is missing, or nothing
        // would change, the method returns before any redraw request.
        if (m_pTrafficLayer == nullptr || m_pTrafficEventLayer == nullptr || m_pTrafficLayer->m_bShow.load() == show)
            return;
        m_pTrafficLayer->Show(show);
        m_pTrafficEventLayer->Show(show);
        if (show != 0) {
            // Showing sets the process-wide switch flag and keeps the layers' contents; hiding
            // clears both layers instead.
            g_bItsSwitchToShow.store(1);
        } else {
            m_pTrafficLayer->ClearLayer();
            m_pTrafficEventLayer->ClearLayer();
        }
        Mark(m_pTrafficLayer);
        Mark(m_pTrafficEventLayer);
    }
    // The redraw request is posted after the locks are released.
    AskForFrames();
}

void CVMapControl::ShowIndoorMap(int show) {
    {
        _tamsu_vi::CVMutexLock load(m_mtxLoad);
        _tamsu_vi::CVMutexLock draw(m_mtxDraw);
        _tamsu_vi::CVMutexLock list(m_mtxList);
        // Nothing is done, and no redraw is requested, when the indoor POI layer is missing or is
        // already in the asked state.
        if (m_pIndoorPoiLayer == nullptr || m_pIndoorPoiLayer->m_bShow.load() == show) return;
        m_pIndoorPoiLayer->Show(show);
        Mark(m_pIndoorPoiLayer);
    }
    AskForFrames();
}

void CVMapControl::ShowStreetRoadMap(int show) {
    {
        _tamsu_vi::CVMutexLock load(m_mtxLoad);
        _tamsu_vi::CVMutexLock draw(m_mtxDraw);
        _tamsu_vi::CVMutexLock list(m_mtxList);
        // Unlike traffic, there is no early return: each present street layer is updated and a
        // redraw is always requested. The popup layer is only shown or hidden, never cleared or
        // marked.
        if (m_pStreetGridLayer != nullptr) {
            m_pStreetGridLayer->Show(show);
            if (show == 0) m_pStreetGridLayer->ClearLayer();
            Mark(m_pStreetGridLayer);
        }
        if (m_pStreetPopupLayer != nullptr) m_pStreetPopupLayer->Show(show);
    }
    AskForFrames();
}

int CVMapControl::SetItsPreTime(int a, int b) {
    if (m_pTrafficLayer == nullptr) return 0;
    // The order matters: drawing pauses, the traffic cache is cleaned through
    // CleanCache(MAPLAYER_TYPE_TRAFFIC) (clean code 401), the layer is cleared and marked, and
    // drawing then resumes.
    OnPause();
    CleanCache(MAPLAYER_TYPE_TRAFFIC);
    {
        _tamsu_vi::CVMutexLock load(m_mtxLoad);
        _tamsu_vi::CVMutexLock draw(m_mtxDraw);
        _tamsu_vi::CVMutexLock list(m_mtxList);
        m_pTrafficLayer->ClearLayer();
        m_pTrafficLayer->m_iReloadReason.store(EXTENSION_UPDATA_DIRTY);
        // A stand-in of another kind (tests) has no times ahead.
        if (auto* traffic = dynamic_cast<IVTrafficlayerInterface*>(m_pTrafficLayer)) traffic->SetItsPreTime(a, b);
    }
    OnResume();
    return 1;
}

// ---------------------------------------------------------------- indoor

int CVMapControl::GetIndoorDetail(CVBundle& out) {
    if (m_pIndoorPoiLayer == nullptr) return 0;
    return static_cast<IVIndoorMapPOILayerInterface*>(m_pIndoorPoiLayer)->GetIndoorDetail(out);
}

int CVMapControl::SwitchFloor(short& floor) {
    // Floor 0 is refused before any layer is touched. The floor layers refresh only after the POI
    // layer has accepted the floor.
    if (floor == 0 || m_pIndoorPoiLayer == nullptr) return 0;
    if (static_cast<IVIndoorMapPOILayerInterface*>(m_pIndoorPoiLayer)->SetIndoorDetail(floor) == 0) return 0;
    if (m_pIndoorMapLayer != nullptr) static_cast<IVIndoorMapLayerInterface*>(m_pIndoorMapLayer)->UpdataFloor();
    if (m_pIndoorMarkerLayer != nullptr)
        static_cast<IVIndoorMapMarkerLayerInterface*>(m_pIndoorMarkerLayer)->UpdataFloor();
    return 1;
}

int CVMapControl::SetCurFocus(_VPoint point) {
    if (m_pIndoorPoiLayer == nullptr) return 0;
    if (static_cast<IVIndoorMapPOILayerInterface*>(m_pIndoorPoiLayer)->SetCurFocus(point) == 0) return 0;
    // After a new focus, the building is opened at floor 1; SwitchFloor takes its floor by
    // reference, so a local is passed.
    short first = 1;
    return SwitchFloor(first) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- overlays

CBaseLayer* CVMapControl::ListedLayerOf(unsigned int handle, const char* iid) {
    // The caller must already hold m_mtxList, as each caller here does, so the position stays
    // valid while the list is read.
    const int position = FindLayer(handle);
    if (position < 0) return nullptr;
    CBaseLayer* layer = m_loadList[position];
    // Asking the layer for the interface tells its kind: a layer of another
    // kind refuses, whatever its tag says.
    void* out = nullptr;
    // The layer is returned only when the query succeeds with a non-null pointer; in that case
    // Release is called before the layer is handed back.
    if (layer->QueryInterface(CVString(iid), &out) != V_S_OK || out == nullptr) return nullptr;
    layer->Release();
    return layer;
}

int CVMapControl::AddPopupData(CVBundle& data) {
    // The target layer's handle is read from the bundle's "layeraddr" key; a handle that names no
    // listed popup layer answers 0.
    const unsigned int handle = static_cast<unsigned int>(data.GetInt(CVString("layeraddr")));
    _tamsu_vi::CVMutexLock list(m_mtxList);
    CBaseLayer* layer = ListedLayerOf(handle, VI_POPUPLAYER_IID);
    return layer != nullptr ? static_cast<IVPopuplayerInterface*>(layer)->AddPopupData(data) : 0;
}

int CVMapControl::AddItemData(CVBundle& data) {
    const unsigned int handle = static_cast<unsigned int>(data.GetInt(CVString("itemaddr")));
    _tamsu_vi::CVMutexLock list(m_mtxList);
    CBaseLayer* layer = ListedLayerOf(handle, VI_ITEMLAYER_IID);
    return layer != nullptr ? static_cast<IVItemlayerInterface*>(layer)->AddItemData(data) : 0;
}

int CVMapControl::IsPressedOnPopup(CMapStatus& status, CVPoint& point, int handle) {
    // Handles below 1 are refused before the list lock is taken, since 0 never names a layer.
    if (handle < 1) return 0;
    _tamsu_vi::CVMutexLock list(m_mtxList);
    CBaseLayer* layer = ListedLayerOf(static_cast<unsigned int>(handle), VI_POPUPLAYER_IID);
    return layer != nullptr ? static_cast<IVPopuplayerInterface*>(layer)->IsPressedOnPopup(status, point) : 0;
}

}  // namespace _tamsu_framework
