/*
 * Drives the traffic requests over one HTTP client taken from a pool and answers the map's queries
 * from what came back. Request(ids, count) turns tiles into a backs mission at the head of
 * m_queue, QueryLable queues event missions at its tail, and Request() starts the head whenever
 * the client is idle, tagging it with a fresh m_nCounter. Update receives the client's events and,
 * through RstProc, feeds the growing body to m_tmp's package reader or, once complete, to
 * m_events. Completion then starts the next mission or resumes a short tile answer; a check code
 * mismatch repeats once. m_mutex guards the current mission, the receive buffer, the pending tiles
 * and m_tmp's package reader.
 */
#include "data/BVIDDataset.h"

#include <cstring>

#include "com/util/MD5.h"
#include "core/VComServer.h"
#include "core/VHttpClientPool.h"
#include "data/BVDBByteReader.h"
#include "data/BVDEClock.h"
#include "data/BVDBEntiy.h"
#include "data/BVDCDirectory.h"
#include "data/BVDEDataCfg.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVMutexLock;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

// Nonzero asks the next tile request to append "&stat=1&c=<city>" for the first traffic city
// found; Request clears it once it has done so.
std::atomic<int32_t> g_bItsSwitchToShow{0};

namespace {

// Timeout of each HTTP request, 10 s.
constexpr unsigned int kTimeOutMs = 10000;
// Growth step, in bytes, handed to the receive buffer.
constexpr unsigned long kRecvGrowth = 1024;
constexpr int32_t kEventFlag = 2;    // directory "its" bit 1: the city has events
constexpr int32_t kTrafficFlag = 1;  // bit 0: the city has traffic

// Copies a into out, replacing the pending tile list; true only when the copy holds every element,
// so a short copy makes the caller give up.
bool Equal(const CVArray<CBVDBID>& a, CVArray<CBVDBID>& out) {
    out.Copy(a);
    return out.GetSize() == a.GetSize();
}

}  // namespace

CBVIDDataset::CBVIDDataset()
    : m_pCfg(nullptr),
      m_pBuffer(nullptr),
      m_pClient(nullptr),
      m_pPool(nullptr),
      m_nCounter(0),
      m_bRetried(0),
      m_nLabelCapacity(0),
      m_nTileCapacity(0),
      m_nWeek(0),
      m_nHour(0),
      m_bNewData(0) {
    // The mutex is created before anything can lock it; the pool and client may stay null, and
    // every request path checks m_pClient.
    m_mutex.Create();
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_HTTPCLIENTPOOL_CLSID), CVString(VI_HTTPCLIENTPOOL_IID), &out) ==
            V_S_OK &&
        out != nullptr) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(out);
        m_pClient = m_pPool->GetHttpClient();
    }
}

CBVIDDataset::~CBVIDDataset() {
    // Release runs first, so the request under way is cancelled and the counter moves on; the
    // observer is detached before the client goes back to the pool.
    Release();
    if (m_pClient != nullptr) {
        m_pClient->DetachHttpEventObserver(this);
        if (m_pPool != nullptr) m_pPool->ReleaseHttpClient(m_pClient);
        m_pClient = nullptr;
    }
    if (m_pPool != nullptr) m_pPool->Release();
    m_pPool = nullptr;
}

int CBVIDDataset::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int labelCacheSize,
                       int tileCacheSize, int memCount, int fileSize, int maxCount) {
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || cfg == nullptr || buffer == nullptr ||
        labelCacheSize < 0 || tileCacheSize < 0) {
        return 0;
    }
    // A second Init first drops everything of the first, caches and stores included.
    Release();
    m_pCfg = cfg;
    m_pBuffer = buffer;
    m_labelCache.Init(labelCacheSize);
    m_tileCache.Init(tileCacheSize);
    m_nLabelCapacity = labelCacheSize;
    m_nTileCapacity = tileCacheSize;
    // Both parts must initialise; a failure of either undoes everything and answers 0.
    if (!m_events.Init(tmpRoot, cfg, buffer, labelCacheSize, &m_labelCache) ||
        !m_tmp.Init(tmpRoot, tmpPast, cfg, buffer, &m_tileCache, memCount, fileSize, maxCount)) {
        Release();
        return 0;
    }
    if (m_pClient != nullptr) {
        m_pClient->SetKeepAlive(1);
        // Update ignores any event whose request type differs from kRequestType.
        m_pClient->SetRequestType(kRequestType);
        m_pClient->SetTimeOut(kTimeOutMs);
        // Detaching before attaching leaves the dataset attached once, even after a repeated Init.
        m_pClient->DetachHttpEventObserver(this);
        m_pClient->AttachHttpEventObserver(this);
        // Gzip is off by default; Send switches it on per mission for event texts.
        m_pClient->SetUseGzip(0);
        // Pieces of the body arrive as they come, so finished tiles are stored early.
        m_pClient->SetNeedReceivedMSG(1);
    }
    CVMutexLock lock(m_mutex);
    m_mission.Release();
    m_nWeek = 0;
    m_nHour = 0;
    return 1;
}

void CBVIDDataset::Release() {
    ++m_nCounter;  // late answers of the request under way are dropped
    if (m_pClient != nullptr) m_pClient->CancelRequest();
    m_queue.Release();
    {
        CVMutexLock lock(m_mutex);
        m_mission.Release();
        m_bRetried = 0;
        m_recv.Release();
        m_arrPending.RemoveAll();
        // m_tmp is released under m_mutex because RstProc uses its package reader under that
        // mutex.
        m_tmp.Release();
    }
    m_events.Release();
    m_labelCache.Release();
    m_tileCache.Release();
    m_nLabelCapacity = 0;
    m_nTileCapacity = 0;
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_nWeek = 0;
    m_nHour = 0;
    m_bNewData = 0;
}

// A nonzero week or hour makes later tile requests use the predicted form; both zero return to
// live data.
void CBVIDDataset::SetTime(int32_t week, int32_t hour) {
    m_nWeek = week;
    m_nHour = hour;
}

// Capacities only grow: a count at or below the current one leaves that cache untouched.
void CBVIDDataset::Reserve(int count) {
    if (count > m_nTileCapacity) {
        m_tileCache.Init(count);
        m_nTileCapacity = count;
    }
    if (count > m_nLabelCapacity) {
        m_labelCache.Init(count);
        m_nLabelCapacity = count;
    }
}

// Copied under the mutex because the HTTP thread replaces m_mission.
CVString CBVIDDataset::CurrentUrl() {
    CVMutexLock lock(m_mutex);
    return m_mission.m_strUrl;
}

// ------------------------------------------------------------- requests

int CBVIDDataset::Request(CBVDBID* const* ids, int count) {
    if (count < 1 || ids == nullptr) return 0;
    CBVDBMission mission;
    CVArray<CBVDBID> collected;
    // Week and hour are read once, so the choice of form and the values sent agree.
    const int32_t week = m_nWeek.load();
    const int32_t hour = m_nHour.load();
    int built = (week != 0 || hour != 0) ? m_tmp.GetPreMission(ids, count, week, hour, collected, mission)
                                         : m_tmp.GetMission(ids, count, collected, mission);
    if (!built) return 0;
    {
        CVMutexLock lock(m_mutex);
        // The collected tiles become the pending list that ArmPackage and Resumed use; a short
        // copy stops the request.
        if (!Equal(collected, m_arrPending)) return 0;
    }
    // Every queued mission, event missions included, is dropped; only the newest tile view is
    // requested.
    m_queue.Release();
    if (g_bItsSwitchToShow.load() != 0 && m_pCfg != nullptr) {
        CVArray<CBVDCDirectoryRecord*> cities;
        const CBVDBID& first = collected.GetData()[0];
        // Only the first collected tile's level and bound choose the city.
        if (m_pCfg->m_directory.Query(EBVDE_QUERY_ITS, first.m_reqLevel, &first.m_bound, cities)) {
            for (int i = 0; i < cities.GetSize(); ++i) {
                if ((cities[i]->m_nIts & kTrafficFlag) == 0) continue;
                CVString stat;
                stat.Format(VTEXT("&stat=%d&c=%d"), 1, static_cast<int>(cities[i]->m_nId));
                mission.m_strUrl += stat;
                // Cleared only when a traffic city was found, so a view without one leaves the
                // flag for a later request.
                g_bItsSwitchToShow = 0;
                break;
            }
        }
    }
    {
        CVMutexLock lock(m_mutex);
        // A client busy with the same request URL already serves this view, so the mission is not
        // queued again; otherwise it goes to the head, ahead of event missions.
        const bool same =
            m_pClient != nullptr && m_pClient->IsBusy() && BVDBSameRequestUrl(m_mission.m_strUrl, mission.m_strUrl);
        if (!same) m_queue.AddHead(mission);
    }
    // Starts at once when idle; a busy client takes the head after its current answer completes or
    // fails.
    Request();
    return 1;
}

int CBVIDDataset::Request() {
    if (m_pClient == nullptr) return 0;
    CVString url;
    uint32_t counter = 0;
    int gzip = 0;
    {
        CVMutexLock lock(m_mutex);
        // A busy client leaves the queue as it is; Update calls this again when the answer under
        // way ends.
        if (m_pClient->IsBusy()) return 0;
        CBVDBMission next;
        if (!m_queue.GetHead(next) || !next.IsValid()) return 0;
        m_bRetried = 0;
        // Each start gets a new counter, sent as the request's user data; Update and RstProc
        // ignore answers carrying an older number.
        counter = ++m_nCounter;
        // Tile answers are read by the package reader, which is rearmed with the pending tiles
        // before the request goes out.
        if (next.m_eType == EBVDB_MISSION_ITS_BACKS) ArmPackage();
        m_mission = next;
        // Only event texts are requested gzipped.
        gzip = next.m_eType == EBVDB_MISSION_ITS_EVENT ? 1 : 0;
        // The previous answer's body is dropped, so RstProc appends from empty.
        m_recv.Release();
        url = next.m_strUrl;
    }
    return Send(url, counter, gzip);
}

// The caller must hold m_mutex. m_nRequested equals the id count, which Resumed checks to know the
// reader still holds the list it was armed with.
void CBVIDDataset::ArmPackage() {
    CBVIDBinaryPackage& package = m_tmp.m_package;
    package.Release();
    package.m_arrIds.Copy(m_arrPending);
    package.m_nRequested = package.m_arrIds.GetSize();
}

int CBVIDDataset::Send(const CVString& url, uint32_t counter, int gzip) {
    m_pClient->SetUseGzip(gzip);
    // Any leftover request on the client is cancelled before the new one is sent.
    m_pClient->CancelRequest();
    // RequestGet takes a non-const string, hence the copy.
    CVString target = url;
    return m_pClient->RequestGet(target, counter, 1) ? 1 : 0;
}

int CBVIDDataset::Repeated() {
    if (m_pClient == nullptr) return 0;
    CVString url;
    uint32_t counter = 0;
    int gzip = 0;
    {
        CVMutexLock lock(m_mutex);
        // One repeat per mission: m_bRetried stays set until Request starts the next one.
        if (m_pClient->IsBusy() || !m_mission.IsValid() || m_bRetried) return 0;
        m_bRetried = 1;
        m_recv.Release();
        counter = ++m_nCounter;
        url = m_mission.m_strUrl;
        gzip = m_mission.m_eType == EBVDB_MISSION_ITS_EVENT ? 1 : 0;
        // The repeated answer is read from its start again.
        if (m_mission.m_eType == EBVDB_MISSION_ITS_BACKS) ArmPackage();
    }
    return Send(url, counter, gzip);
}

int CBVIDDataset::Resumed() {
    {
        CVMutexLock lock(m_mutex);
        CBVIDBinaryPackage& package = m_tmp.m_package;
        // Nothing to resume when every requested tile completed or the reader's list is not the
        // one it was armed with. Example: with 40 requested and 25 complete, indices 25 to 39 are
        // asked for again.
        if (package.m_nComplete >= package.m_nRequested || package.m_nRequested != package.m_arrIds.GetSize()) {
            return 0;
        }
        CVArray<CBVDBID> rest;
        for (int i = package.m_nComplete; i < package.m_arrIds.GetSize(); ++i) {
            if (!BVAppend(rest, package.m_arrIds.GetData()[i])) return 0;
        }
        CBVDBMission mission;
        CVArray<CBVDBID> collected;
        // The rest becomes the new pending list, so the reader rearmed in Request covers only
        // these tiles.
        if (!m_tmp.GetMission(rest, collected, mission) || !Equal(collected, m_arrPending)) return 0;
        // At the head, so the rest goes before any queued event mission.
        m_queue.AddHead(mission);
    }
    Request();
    return 1;
}

int CBVIDDataset::QueueEventMission(const CBVDBMission& mission) {
    {
        CVMutexLock lock(m_mutex);
        // 1 tells QueryLable that the same event request is the one last started, and that city's
        // stored labels are then left out of the query.
        if (BVDBSameRequestUrl(m_mission.m_strUrl, mission.m_strUrl)) return 1;
    }
    CVString url = mission.m_strUrl;
    // A URL already waiting is not queued twice; either way the answer is 0, and the caller shows
    // the stored labels.
    if (!m_queue.IsExisted(url)) {
        m_queue.AddTail(mission);
        Request();
    }
    return 0;
}

// ------------------------------------------------------------- answers

int CBVIDDataset::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                         _tamsu_vi::tag_MessageExtParam const& ext) {
    // Events from another client or of another request type are not this dataset's.
    if (ext.nRequestType != static_cast<uint32_t>(kRequestType) || sender != m_pClient || m_pClient == nullptr) {
        return 0;
    }
    // wParam carries the data pointer and lParam its length.
    const char* data = reinterpret_cast<const char*>(wParam);
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            // Pieces are handed on as they arrive, so completed tiles are stored before the body
            // ends.
            RstProc(event, data, lParam, ext.nUserData);
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            // RstProc answers 0 only for the current request, so the resume check needs no counter
            // test.
            int ok = RstProc(event, data, lParam, ext.nUserData) == 0;
            bool resume = false;
            if (ok) {
                CVMutexLock lock(m_mutex);
                const CBVIDBinaryPackage& package = m_tmp.m_package;
                // A short tile answer: the reader completed every entry the package holds, yet
                // fewer than were requested, so the rest is asked for instead of the next queued
                // mission.
                resume = m_mission.m_eType == EBVDB_MISSION_ITS_BACKS && package.m_nComplete == package.m_nCount &&
                         package.m_nComplete < package.m_nRequested;
            }
            if (resume) {
                m_pClient->CancelRequest();
                Resumed();
            } else if (ext.nUserData == m_nCounter.load()) {
                m_pClient->CancelRequest();
                Request();
            }
            break;
        }
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            // Failures are not retried; the next queued mission starts instead.
            if (ext.nUserData == m_nCounter.load()) Request();
            break;
        case _tamsu_vi::HTTP_EVENT_CHECKCODE_MISMATCH:
            if (ext.nUserData == m_nCounter.load()) {
                m_pClient->CancelRequest();
                // A check code mismatch repeats the same request, once.
                Repeated();
            }
            break;
        default:
            break;
    }
    return 1;
}

int CBVIDDataset::RstProc(unsigned int event, const char* data, unsigned long length, uint32_t requestId) {
    CVMutexLock lock(m_mutex);
    // A stale piece is dropped whole and never mixed into the current body.
    if (requestId != m_nCounter.load()) return -1;
    if (data != nullptr && length > 0) {
        // No room drops the piece and answers -1; what was received before stays.
        void* room = m_recv.GetBytes(length, kRecvGrowth);
        if (room == nullptr) return -1;
        std::memcpy(room, data, length);
        m_recv.AddUsed(length);
    }
    const char* body = static_cast<const char*>(m_recv.GetData());
    const unsigned long used = m_recv.GetUsed();
    if (m_mission.m_eType == EBVDB_MISSION_ITS_BACKS) {
        CVString code;
        // A nonempty check code means the tile answer is parsed only once it is complete and its
        // digest matches.
        m_pClient->GetCheckCode(code);
        if (!code.IsEmpty()) {
            // A digest of part of the body cannot match: only the complete
            // body is digested, once.
            if (event != _tamsu_vi::HTTP_EVENT_COMPLETE || body == nullptr || used == 0) return -1;
            // Zeroed with room for 32 characters plus a terminator, so strlen gives 32 only when
            // MD5Check wrote a full digest.
            unsigned char digest[33] = {};
            _tamsu_vi::MD5 md5;
            md5.MD5Check(digest, reinterpret_cast<unsigned char*>(const_cast<char*>(body)),
                         static_cast<unsigned int>(used));
            if (std::strlen(reinterpret_cast<char*>(digest)) != 32 ||
                code.Compare(reinterpret_cast<char*>(digest)) != 0) {
                // On a mismatch nothing from this answer is stored.
                return -1;
            }
        }
        // The reader gets the whole body received so far each time; m_bNewData marks that the last
        // write succeeded.
        if (m_tmp.RstParse(body, used) > 0) m_bNewData = 1;
    } else if (m_mission.m_eType == EBVDB_MISSION_ITS_EVENT) {
        // Event texts wait for the complete body; pieces only accumulate.
        if (event != _tamsu_vi::HTTP_EVENT_COMPLETE) return 0;
        // The text is read whole, terminated.
        char* end = static_cast<char*>(m_recv.GetBytes(1, kRecvGrowth));
        if (end == nullptr) return -1;
        *end = '\0';
        int error = 0;
        // The mission name is the city code; the terminator sits just past the GetUsed bytes and
        // is not counted.
        m_events.RstParse(m_mission.m_strName, static_cast<const char*>(m_recv.GetData()), m_recv.GetUsed(), error);
    }
    return 0;
}

// ------------------------------------------------------------- queries

CBVDBEntiy* CBVIDDataset::QueryBacks(CBVDBID* id) {
    // The entity's id already carries the version fields Query set, and it is cached under that
    // id.
    CBVDBEntiy* entity = m_tmp.Query(id);
    if (entity == nullptr) return nullptr;
    // A failed push deletes the entity; after a successful push it is not deleted here.
    if (!m_tileCache.Push(entity->GetID(), entity)) {
        VDelete(entity);
        return nullptr;
    }
    return entity;
}

CBVDBEntiy* CBVIDDataset::QueryLable(CBVDBID* id) {
    if (id == nullptr || m_pCfg == nullptr) return nullptr;
    CVArray<CBVDCDirectoryRecord*> cities;
    // The cities of the directory that match the tile's bound at its level.
    if (!m_pCfg->m_directory.Query(EBVDE_QUERY_ITS, id->m_reqLevel, &id->m_bound, cities)) return nullptr;
    const uint32_t now = BVDEGetTimeSecs();
    const uint32_t interval = static_cast<uint32_t>(m_events.OnEVTIntervalGet());
    CBVDBGeoObjSet set;
    set.Init(BVDB_GEOOBJ_EVENTLABLE);
    const CVRect& bound = id->m_bound;
    for (int i = 0; i < cities.GetSize(); ++i) {
        if ((cities[i]->m_nIts & kEventFlag) == 0) continue;
        const int32_t code = cities[i]->m_nId;
        CBVIDDataEVTElement element;
        CBVDBMission mission;
        if (m_events.Query(code, element)) {
            // Stale once the interval has passed since the last confirmation: with interval 300
            // and update time 1000, stale from now 1300 on.
            if (now - interval >= element.m_nUpdateTime) {
                CVString time;
                // The list's data time goes back to the server.
                time.Format(VTEXT("%d"), static_cast<int>(element.m_nDataTime));
                // When the same event request was the one last started, the city's labels are left
                // out; otherwise the stored list still shows while the refresh waits.
                if (m_events.GetMission(code, time, mission) && QueueEventMission(mission)) continue;
            }
            for (int k = 0; k < element.m_arrLables.GetSize(); ++k) {
                CBVDBGeoMEventLable* label = element.m_arrLables.GetData()[k];
                // Inside the tile's bound, edges included; y grows upward, bottom being the
                // smaller value.
                if (label->m_x >= bound.left && label->m_x <= bound.right && label->m_y >= bound.bottom &&
                    label->m_y <= bound.top) {
                    // One failed add drops the whole query.
                    if (!set.Add(label)) return nullptr;
                }
            }
        } else if (m_events.GetMission(code, CVString(""), mission)) {
            QueueEventMission(mission);
        }
    }
    // No label in bound, or no list stored yet, gives null and caches nothing.
    if (set.GetData().GetSize() == 0) return nullptr;
    CBVDBGeoLayer layer;
    layer.SetType(BVDB_GEOOBJ_EVENTLABLE);
    if (!layer.Add(set)) return nullptr;
    CBVDBEntiy* entity = VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (entity == nullptr) return nullptr;
    entity->SetID(*id);
    // Cached under the tile's id; a failed add or push deletes the entity.
    if (!entity->Add(layer) || !m_labelCache.Push(entity->GetID(), entity)) {
        VDelete(entity);
        return nullptr;
    }
    return entity;
}

int CBVIDDataset::OnCommand(int32_t action, void* param, void** result) {
    // 400, 401, 403 and 405 go to the temporary store, 402 and 404 to the event lists; other
    // actions answer 0.
    switch (action) {
        case kBVIDActionTemporyGetSize:
            return m_tmp.OnTemporyGetSize();
        case kBVIDActionTemporyClean:
            return m_tmp.OnTemporyClean();
        case kBVIDActionITSIntervalGet:
            return m_tmp.OnITSIntervalGet();
        case kBVIDActionTemporySave:
            return m_tmp.OnTemporySave();
        case kBVIDActionEventGetAt:
        case kBVIDActionEVTIntervalGet:
            return m_events.OnCommand(action, param, result);
        default:
            return 0;
    }
}

}  // namespace _tamsu_framework
