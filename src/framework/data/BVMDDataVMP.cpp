// The offline package manager: commands, tiles, the download queue and the
// import.
#include "data/BVMDDataVMP.h"

#include <cstring>
#include <initializer_list>

#include "core/VComServer.h"
#include "core/VHttpClientPool.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDCFileText.h"
#include "data/BVDEClock.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMDInfo.h"
#include "data/BVMTTools.h"
#include "vos/VFile.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::CVFile;
using _tamsu_vi::CVMsg;
using _tamsu_vi::CVMutexLock;

namespace {

// The order unit, backgrounds, labels fixes the frame index: m_frames[i] takes kKinds[i] in the
// constructor, Frame maps a kind back to 0, 1 or 2, and the import walks its three file lists in
// this same order.
const int32_t kKinds[3] = {EBVDB_DESCRIBE_UNIT, EBVDB_DESCRIBE_BACKS, EBVDB_DESCRIBE_LABLE};

// These three types are the offline package downloads; every other mission type (versions,
// configurations, styles, the resource) takes the non-package paths of RstProc and DirOf.
bool IsPackage(int32_t type) {
    return type == EBVDB_MISSION_OFFLINE_DAT || type == EBVDB_MISSION_OFFLINE_B || type == EBVDB_MISSION_OFFLINE_P;
}

// Any kind that is neither unit nor backgrounds maps to the labels package type, so an unknown
// kind is treated as labels.
int32_t TypeOfKind(int32_t kind) {
    return kind == EBVDB_DESCRIBE_UNIT    ? EBVDB_MISSION_OFFLINE_DAT
           : kind == EBVDB_DESCRIBE_BACKS ? EBVDB_MISSION_OFFLINE_B
                                          : EBVDB_MISSION_OFFLINE_P;
}

// Same fallback as TypeOfKind. A package file is the offline directory plus the city's file name
// plus this suffix; "_seg" and "_svc" are appended to it for the other files of the same part.
const char* SuffixOfKind(int32_t kind) {
    return kind == EBVDB_DESCRIBE_UNIT ? ".dat" : kind == EBVDB_DESCRIBE_BACKS ? ".b" : ".p";
}

// Sets the state of the city and, for a part's mission, of the part.
void SetStates(CBVDCUserdatRecord& r, int32_t type, int32_t state) {
    // The city state is set for every type, the backgrounds or labels state only for its own
    // mission type, so a unit mission changes the city state alone.
    r.m_local.m_nState = state;
    if (type == EBVDB_MISSION_OFFLINE_B) r.m_local.m_nBakState = state;
    if (type == EBVDB_MISSION_OFFLINE_P) r.m_local.m_nLabState = state;
}

// State 1 is set once a part's request is sent (Request, Repeated) and 2 when a command queues it;
// batch suspend rewrites exactly these two.
bool Waiting(int32_t state) { return state == 1 || state == 2; }

// The directory's fields a user record copies.
void TakeDirectoryFields(CBVDCUserdatElement& l, const CBVDCDirectoryRecord& dir) {
    // Only identity and position are copied; version, size, ratio and states are set by each
    // caller, from the leaf for an added city and from the file header for an import.
    l.m_nId = dir.m_nId;
    l.m_strName = dir.m_strName;
    l.m_strFile = dir.m_strFileName;
    l.m_strSearch = dir.m_strSearch;
    l.m_nKind = dir.m_nCityKind;
    l.m_nX = dir.m_nX;
    l.m_nY = dir.m_nY;
}

// Moves the record at index to the front of the list (new and re-queued
// records are listed first).
void PutFirst(CBVDCUserdat& users, int index) {
    // The record is copied out first because the shift overwrites its slot; every record above it
    // moves down one, keeping their order. Example: A B C D with index 2 becomes C A B D. A
    // pointer taken from GetRecord before the call then refers to whatever now sits in that slot.
    const CBVDCUserdatRecord moved = *users.GetRecord(index);
    for (int k = index; k > 0; --k) *users.GetRecord(k) = *users.GetRecord(k - 1);
    *users.GetRecord(0) = moved;
}

}  // namespace

// ------------------------------------------------------------ lifecycle

CBVMDDataVMP::CBVMDDataVMP()
    : m_pCfg(nullptr),
      m_pBuffer(nullptr),
      m_nStyleResCount(0),
      m_pPool(nullptr),
      m_pClient(nullptr),
      m_nRequestId(0),
      m_nPreviousId(0),
      m_bRetried(0),
      m_nLastProgress(0),
      m_nInterval(0),
      m_nLastSave(0),
      m_bSaveNeeded(1),
      m_nLastPercent(-1),
      m_bOfflineUpdate(1) {
    // All three mutexes exist before Init attaches the client whose events take them.
    m_frameMutex.Create();
    m_missionMutex.Create();
    m_importMutex.Create();
    // Each frame carries its kind so CloseFrames can pick frames by kind and Frame's index lines
    // up with kKinds.
    for (int i = 0; i < 3; ++i) m_frames[i].SetKind(kKinds[i]);
    // The pool may leave the client null; Init, Request, Repeated, RstProc and CancelCurrent check
    // for that and then do nothing on the network.
    BVMTTakePooledClient(m_pPool, m_pClient);
}

CBVMDDataVMP::~CBVMDDataVMP() {
    // The client goes back to the pool, with this observer, before Release clears the
    // configuration and frames the event handlers read.
    BVMTGiveBackPooledClient(m_pPool, m_pClient, this);
    Release();
}

int CBVMDDataVMP::Init(const CVString& offlineDir, const CVString& importDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       int cacheSize) {
    // An empty directory or a null configuration or buffer answers 0 before anything is kept or
    // created.
    if (offlineDir.IsEmpty() || importDir.IsEmpty() || buffer == nullptr || cfg == nullptr) return 0;
    m_strOfflineDir = offlineDir;
    m_strImportDir = importDir;
    m_pBuffer = buffer;
    m_pCfg = cfg;
    // Frames and package files live in the offline directory, so it is made here when missing.
    if (!CVFile::IsDirectoryExist(offlineDir.GetBuffer())) CVFile::CreateDirectory(offlineDir.GetBuffer());
    if (m_pClient != nullptr) {
        // kBVMDRequestType is what Update compares each event's request type with; events of other
        // types answer 0 there.
        m_pClient->SetKeepAlive(1);
        m_pClient->AttachHttpEventObserver(this);
        m_pClient->SetRequestType(kBVMDRequestType);
        m_pClient->SetTimeOut(10000);
    }
    {
        // The id restarts at 0 and the current mission is cleared, so RstProc finds no valid
        // current mission until Request sets one.
        CVMutexLock lock(m_missionMutex);
        m_nRequestId = 0;
        m_current.Release();
    }
    for (CBVMDFrame& frame : m_frames) {
        // A frame that fails to open releases everything kept so far, and Init answers 0.
        if (!frame.Init(offlineDir, cacheSize, buffer, cfg)) {
            Release();
            return 0;
        }
    }
    CBVDCUserdat& users = m_pCfg->m_userdat;
    users.ChkMission();
    CBVDBMission mission;
    CVString ids, versions, backs, labels;
    {
        CVMutexLock lock(users.m_mutex);
        // The records' id, version, backgrounds and labels lists are read under their lock and
        // feed the map version mission built below; any stored record sets g_bHasOffPackage.
        users.GetDataCIDV(ids, versions, backs, labels);
        if (users.GetSize() > 0) g_bHasOffPackage = 1;
    }
    // Up to three version missions are appended, each only when the version object supplies it;
    // Request then starts the queue head.
    if (m_pCfg->m_version.GetMission(mission, ids, versions, backs, labels)) m_queue.AddTail(mission);
    if (m_pCfg->m_version.GetStreetVerMission(mission)) m_queue.AddTail(mission);
    if (m_pCfg->m_version.GetIDMMission(mission)) m_queue.AddTail(mission);
    Request();
    return 1;
}

void CBVMDDataVMP::Release() {
    // The import directory and the client stay; the queue is emptied, the frames released under
    // the frame mutex, and the offline update flag set back to 1.
    m_strOfflineDir.Empty();
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_queue.Release();
    {
        CVMutexLock lock(m_frameMutex);
        for (CBVMDFrame& frame : m_frames) frame.Release();
    }
    m_bOfflineUpdate = 1;
}

CBVMDFrame& CBVMDDataVMP::Frame(int32_t kind) {
    // Backgrounds map to 1, labels to 2 and any other kind to 0, matching kKinds.
    return m_frames[kind == EBVDB_DESCRIBE_BACKS ? 1 : kind == EBVDB_DESCRIBE_LABLE ? 2 : 0];
}

uint32_t CBVMDDataVMP::GetRequestId() {
    // Read under the mission mutex because both the command paths and the HTTP event handler
    // change the id.
    CVMutexLock lock(m_missionMutex);
    return m_nRequestId;
}

void CBVMDDataVMP::Post(int code, int arg) {
    CVMsg::PostMessage(kBVMDOfflineMessage, static_cast<unsigned int>(code), arg);
}

// Counts queued style and resource missions; HandleVersionAnswer resets it to 0 before counting a
// new round.
int CBVMDDataVMP::IncreaseStyleResMissionCnt() { return ++m_nStyleResCount; }
// Decrements and answers the new count; callers post 13 when it reaches 0. Example: three style
// missions give 3, and the third finished answer brings it to 0.
int CBVMDDataVMP::GetStyleResMissionCnt() { return --m_nStyleResCount; }

const CVString& CBVMDDataVMP::DirOf(int32_t type) const {
    // Static so the returned reference stays valid without a configuration; package types resolve
    // to the offline directory, every other type to the configuration's directory.
    static const CVString kNone;
    if (IsPackage(type)) return m_strOfflineDir;
    return m_pCfg != nullptr ? m_pCfg->GetConfigDir() : kNone;
}

// ------------------------------------------------------------ commands

int CBVMDDataVMP::OnCommand(int32_t action, void* param, void** result) {
    if (m_pCfg == nullptr) return 0;
    // The int32 argument is read up front; the cases that use it check param for null first, since
    // arg is 0 without one.
    const int32_t arg = param != nullptr ? *static_cast<int32_t*>(param) : 0;
    switch (action) {
        case EBVMD_ACTION_DIRCITY_SEARCH:
            // The directory's match array is handed out by pointer, with const cast away to fit
            // the void** result.
            if (result == nullptr || param == nullptr) return 0;
            *result =
                const_cast<CVArray<CBVDCDirectoryRecord*>*>(m_pCfg->m_directory.Find(*static_cast<CVString*>(param)));
            return 1;
        case EBVMD_ACTION_HOTCITY_GETALL:
            if (result == nullptr) return 0;
            *result = const_cast<CVArray<CBVDCDirectoryRecord*>*>(&m_pCfg->m_hotcity.GetData());
            return 1;
        case EBVMD_ACTION_WIFCITY_ADD:
            return param != nullptr ? OnWifcityAddRcd(arg) : 0;
        case EBVMD_ACTION_DIRCITY_IDQUERY:
            // Answers 1 even when GetAt finds no record; the caller then sees a null result.
            if (result == nullptr || param == nullptr) return 0;
            *result = m_pCfg->m_directory.GetAt(arg);
            return 1;
        case EBVMD_ACTION_USRCITY_GETALL:
            if (result == nullptr) return 0;
            *result = &m_pCfg->m_userdat;
            return 1;
        case EBVMD_ACTION_USRCITY_GETAT: {
            if (result == nullptr || param == nullptr) return 0;
            // Looked up under the records' lock; only a found record answers 1.
            CVMutexLock lock(m_pCfg->m_userdat.m_mutex);
            *result = m_pCfg->m_userdat.GetAt(arg);
            return *result != nullptr ? 1 : 0;
        }
        case EBVMD_ACTION_USRCITY_ADD:
            return param != nullptr ? OnUsrcityAddRcd(arg) : 0;
        case EBVMD_ACTION_USRCITY_REFRESH:
            return OnUsrcityRefresh(static_cast<const CVArray<CBVDCUserdatElement>*>(param));
        case EBVMD_ACTION_USRCITY_BEGIN:
            return param != nullptr ? OnUsrcityBeginLoad(arg) : 0;
        case EBVMD_ACTION_USRCITY_UPDATE:
            return param != nullptr ? OnUsrcityUpdate(arg) : 0;
        case EBVMD_ACTION_USRCITY_SUSPEND:
            return param != nullptr ? OnUsrcitySuspend(arg) : 0;
        case EBVMD_ACTION_USRCITY_REMOVE:
            return param != nullptr ? OnUsrcityRemove(arg, 1) : 0;
        case EBVMD_ACTION_USRCITY_GETSIZE:
            return OnUsrcityGetSize();
        case EBVMD_ACTION_USRCITY_CLEAN:
            return OnUsrcityClean();
        case EBVMD_ACTION_USRCITY_IMPORT: {
            // The delete-rejected flag comes in through *result as an int32 pointer; without one,
            // rejected import files are kept.
            const int deleteRejected = result != nullptr && *result != nullptr ? *static_cast<int32_t*>(*result) : 0;
            return OnUsrcityImport(arg, deleteRejected);
        }
        case EBVMD_ACTION_OFFLINE_SUSPEND:
            return OnOfflineReqSuspend();
        case EBVMD_ACTION_OFFLINE_RESUME:
            return OnOfflineReqResume();
        case EBVMD_ACTION_USRCITY_BATBEGIN:
            return param != nullptr ? OnUsrcityBatBegin(arg) : 0;
        case EBVMD_ACTION_USRCITY_BATSUSPEND:
            return param != nullptr ? OnUsrcityBatSuspend(arg) : 0;
        case EBVMD_ACTION_USRCITY_MSGINTERVAL:
            if (param == nullptr) return 0;
            // 0 makes Progress post every percent change and skip its periodic saves.
            m_nInterval = static_cast<uint32_t>(arg);
            return 1;
        case EBVMD_ACTION_OLMAP_SETUPDATE:
            if (param == nullptr) return 0;
            m_bOfflineUpdate = arg;
            return 1;
        default:
            return 0;
    }
}

void CBVMDDataVMP::QueuePart(const CBVDCUserdatRecord& record, int32_t kind, bool head) {
    CBVDBMission mission;
    // Nothing is queued when the record cannot build a mission for this kind in its format; head
    // puts the mission in front of those already waiting.
    if (!record.GetMission(mission, static_cast<unsigned long>(record.m_nFormat), kind)) return;
    if (head) {
        m_queue.AddHead(mission);
    } else {
        m_queue.AddTail(mission);
    }
}

void CBVMDDataVMP::QueueWaiting(const CBVDCUserdatRecord& record) {
    // Format 1000 cities have only the unit part, queued on the city state; others queue
    // backgrounds and labels each on its own state, ignoring the city state. Each goes to the
    // tail.
    if (record.m_nFormat == 1000) {
        if (record.m_local.m_nState == 2) QueuePart(record, EBVDB_DESCRIBE_UNIT, false);
        return;
    }
    if (record.m_local.m_nBakState == 2) QueuePart(record, EBVDB_DESCRIBE_BACKS, false);
    if (record.m_local.m_nLabState == 2) QueuePart(record, EBVDB_DESCRIBE_LABLE, false);
}

bool CBVMDDataVMP::DropCityMissions(const CVString& name, int32_t onlyType) {
    // onlyType 0 drops all three package types of the city; otherwise only that type.
    for (int32_t type : {EBVDB_MISSION_OFFLINE_DAT, EBVDB_MISSION_OFFLINE_B, EBVDB_MISSION_OFFLINE_P}) {
        if (onlyType != 0 && type != onlyType) continue;
        // RemoveAt is repeated until it answers false, so every queued copy of this name and type
        // goes.
        while (m_queue.RemoveAt(name, type)) {
        }
    }
    CVMutexLock lock(m_missionMutex);
    // The queue is cleaned without the mission mutex; only the current mission is checked under
    // it. A current mission of another city or type, or a non-package one, answers false and keeps
    // running.
    if (!IsPackage(m_current.m_eType) || m_current.m_strName != name ||
        (onlyType != 0 && m_current.m_eType != onlyType)) {
        return false;
    }
    // Later answers of the dropped request carry the old id.
    ++m_nRequestId;
    // The true answer tells the caller to cancel the client's request; this helper does not touch
    // the client.
    m_current.Release();
    return true;
}

bool CBVMDDataVMP::DropAllPackageMissions() {
    for (int32_t type : {EBVDB_MISSION_OFFLINE_DAT, EBVDB_MISSION_OFFLINE_B, EBVDB_MISSION_OFFLINE_P}) {
        // One RemoveAt per type, by type alone, across all cities.
        m_queue.RemoveAt(type);
    }
    CVMutexLock lock(m_missionMutex);
    // The id is bumped and the mission cleared only for a package download; a version or
    // configuration request keeps running.
    if (!IsPackage(m_current.m_eType)) return false;
    ++m_nRequestId;
    m_current.Release();
    return true;
}

void CBVMDDataVMP::CancelCurrent() {
    // Only the network request stops; the mission, id and record states are left to the caller.
    if (m_pClient != nullptr) m_pClient->CancelRequest();
}

void CBVMDDataVMP::CloseFrames(const CVString& name, int32_t kind) {
    CVMutexLock lock(m_frameMutex);
    for (CBVMDFrame& frame : m_frames) {
        // kind 0 matches every frame; a frame is released only while it has this city's file open.
        if ((kind == 0 || frame.GetKind() == kind) && frame.GetStorageName() == name) frame.Release();
    }
}

void CBVMDDataVMP::RemovePackageFiles(const CVString& name, int32_t kind) {
    // Example: offline directory "/o/", name "bj" and backgrounds give "/o/bj.b", "/o/bj.b_seg"
    // and "/o/bj.b_svc", so a pending import file of that part goes too.
    const CVString base = m_strOfflineDir + name + CVString(SuffixOfKind(kind));
    for (const char* ending : {"", "_seg", "_svc"}) {
        CVString path = base + CVString(ending);
        CVFile::Remove(path.GetBuffer());
    }
}

int CBVMDDataVMP::OnUsrcityAddRcd(int32_t id) {
    // The id may name a group; Port collects its leaf cities, and an unknown id or one without
    // leaves answers 0.
    CBVDCDirectoryRecord* dir = m_pCfg->m_directory.GetAt(id);
    if (dir == nullptr) return 0;
    CVArray<CBVDCDirectoryRecord*> leaves;
    dir->Port(&leaves);
    if (leaves.GetSize() == 0) return 0;
    CBVDCUserdat& users = m_pCfg->m_userdat;
    int32_t posted = 0;
    bool cancel = false;
    CVArray<CVString> requeued;
    int saved = 0;
    {
        CVMutexLock lock(users.m_mutex);
        // Leaves are walked from last to first and each is moved to the front, so the list ends in
        // leaf order. Example: leaves A, B, C are handled C, B, A, leaving A, B, C on top and A's
        // missions at the queue head.
        for (int i = leaves.GetSize() - 1; i >= 0; --i) {
            const CBVDCDirectoryRecord* leaf = leaves[i];
            CBVDCUserdatRecord* record = users.GetAt(leaf->m_nId);
            if (record == nullptr) {
                CBVDCUserdatRecord fresh;
                // A new city starts as format 1000, state 2, ratio 0, with its server copy equal
                // to the local one so no update is flagged.
                fresh.m_nFormat = 1000;
                CBVDCUserdatElement& l = fresh.m_local;
                TakeDirectoryFields(l, *leaf);
                l.m_nVersion = leaf->m_nVersion;
                l.m_nSize = leaf->m_nSize;
                l.m_nRatio = 0;
                l.m_nUpdate = 0;
                l.m_nState = 2;
                fresh.m_server = fresh.m_local;
                fresh.m_rcBound = leaf->m_rcBound;
                CVArray<CBVDBMission> missions;
                fresh.GetMission(missions);
                m_queue.AddHead(missions);
                if (users.Add(fresh)) PutFirst(users, users.GetSize() - 1);
                posted = leaf->m_nId;
                continue;
            }
            // A city in state 4 is left as it is: no state change, no requeue, and posted is not
            // taken from it.
            if (record->m_local.m_nState == 4) continue;
            // An existing city goes back to 2; for format 2000 each part not at 4 does too.
            record->m_local.m_nState = 2;
            if (record->m_nFormat == 2000) {
                if (record->m_local.m_nBakState != 4) record->m_local.m_nBakState = 2;
                if (record->m_local.m_nLabState != 4) record->m_local.m_nLabState = 2;
            }
            // The record is found by address; it is in the list, since GetAt returned it.
            int index = 0;
            while (users.GetRecord(index) != record) ++index;
            PutFirst(users, index);
            // Read from slot 0, because after PutFirst the old pointer refers to the record that
            // moved into its slot.
            const CBVDCUserdatRecord copy = *users.GetRecord(0);
            if (copy.m_nFormat == 1000) {
                QueuePart(copy, EBVDB_DESCRIBE_UNIT, true);
            } else {
                // Labels are pushed before backgrounds, both at the head, so backgrounds run
                // first. Example: queue [X] becomes [L, X], then [B, L, X]. Format 1000 queues its
                // unit unconditionally since its state was just set to 2.
                if (copy.m_local.m_nLabState == 2) QueuePart(copy, EBVDB_DESCRIBE_LABLE, true);
                if (copy.m_local.m_nBakState == 2) QueuePart(copy, EBVDB_DESCRIBE_BACKS, true);
            }
            // File names are kept to compare with the current mission once the records' lock is
            // released.
            requeued.Add(copy.m_local.m_strFile);
            posted = leaf->m_nId;
        }
        saved = users.Save();
    }
    {
        // After the records' lock: the HTTP thread takes the mission mutex
        // first and the records' second.
        CVMutexLock missionLock(m_missionMutex);
        // The loop ends once the current mission is cleared, since it is then no longer a package.
        for (int i = 0; i < requeued.GetSize() && IsPackage(m_current.m_eType); ++i) {
            if (m_current.m_strName != requeued[i]) continue;
            // The requeued copy at the head takes over from the running download; the bumped id
            // drops its remaining answers.
            ++m_nRequestId;
            m_current.Release();
            cancel = true;
        }
    }
    // Cancelling happens outside both locks. A failed save still answers 1 but neither requests
    // nor posts; code 9 carries the lowest-index leaf that was added or requeued.
    if (cancel) CancelCurrent();
    if (saved) {
        Request();
        Post(9, posted);
    }
    return 1;
}

int CBVMDDataVMP::OnUsrcityBeginLoad(int32_t id) {
    CBVDCUserdat& users = m_pCfg->m_userdat;
    {
        CVMutexLock lock(users.m_mutex);
        CBVDCUserdatRecord* r = users.GetAt(id);
        // Only a city with no pending update can begin; an unknown id or a pending update answers
        // 0.
        if (r == nullptr || r->m_local.m_nUpdate != 0) return 0;
        r->m_local.m_nState = 2;
        if (r->m_nFormat == 2000) {
            if (r->m_local.m_nBakState != 4) r->m_local.m_nBakState = 2;
            if (r->m_local.m_nLabState != 4) r->m_local.m_nLabState = 2;
        }
        // A failed save answers 1 with the states changed in memory but nothing queued, requested
        // or posted.
        if (!users.Save()) return 1;
        QueueWaiting(*r);
    }
    Request();
    Post(0, id);
    return 1;
}

int CBVMDDataVMP::OnUsrcityUpdate(int32_t id) {
    CBVDCUserdat& users = m_pCfg->m_userdat;
    int saved;
    {
        CVMutexLock lock(users.m_mutex);
        CBVDCUserdatRecord* r = users.GetAt(id);
        // Only a city flagged for update is renewed; it takes the server's version.
        if (r == nullptr || r->m_local.m_nUpdate != 1) return 0;
        CBVDCUserdatElement& l = r->m_local;
        const CBVDCUserdatElement& s = r->m_server;
        l.m_nState = 2;
        l.m_nUpdate = 0;
        l.m_nVersion = s.m_nVersion;
        if (r->m_nFormat == 1000) {
            // The frame is closed before its files are deleted, so no open storage keeps reading
            // them; with no partial file left, Request starts the new download at byte 0.
            CloseFrames(l.m_strFile, EBVDB_DESCRIBE_UNIT);
            RemovePackageFiles(l.m_strFile, EBVDB_DESCRIBE_UNIT);
            l.m_nSize = s.m_nSize;
            l.m_nRatio = 0;
            QueuePart(*r, EBVDB_DESCRIBE_UNIT, false);
        } else {
            // A format 2000 part is renewed only when its own update flag is set; it takes the
            // server's version and size, ratio 0 and state 2, and is appended to the queue.
            if (l.m_nBakUpdate != 0) {
                CloseFrames(l.m_strFile, EBVDB_DESCRIBE_BACKS);
                RemovePackageFiles(l.m_strFile, EBVDB_DESCRIBE_BACKS);
                l.m_nBakVersion = s.m_nBakVersion;
                l.m_nBakSize = s.m_nBakSize;
                l.m_nBakUpdate = 0;
                l.m_nRatio = 0;
                l.m_nBakState = 2;
                QueuePart(*r, EBVDB_DESCRIBE_BACKS, false);
            }
            if (l.m_nLabUpdate != 0) {
                CloseFrames(l.m_strFile, EBVDB_DESCRIBE_LABLE);
                RemovePackageFiles(l.m_strFile, EBVDB_DESCRIBE_LABLE);
                l.m_nLabVersion = s.m_nLabVersion;
                l.m_nLabSize = s.m_nLabSize;
                l.m_nLabUpdate = 0;
                l.m_nRatio = 0;
                l.m_nLabState = 2;
                QueuePart(*r, EBVDB_DESCRIBE_LABLE, false);
            }
        }
        // Only a successful save requests and posts code 0; a known, flagged city answers 1 either
        // way.
        saved = users.Save();
    }
    if (saved) {
        Request();
        Post(0, id);
    }
    return 1;
}

int CBVMDDataVMP::OnUsrcitySuspend(int32_t id) {
    CBVDCUserdat& users = m_pCfg->m_userdat;
    CVString name;
    int32_t format;
    int32_t bak, lab;
    {
        CVMutexLock lock(users.m_mutex);
        CBVDCUserdatRecord* r = users.GetAt(id);
        if (r == nullptr) return 0;
        // City state 3; format 2000 parts not at 4 also 3.
        r->m_local.m_nState = 3;
        if (r->m_nFormat == 2000) {
            if (r->m_local.m_nBakState != 4) r->m_local.m_nBakState = 3;
            if (r->m_local.m_nLabState != 4) r->m_local.m_nLabState = 3;
        }
        // A failed save answers 1 without dropping missions or posting.
        if (!users.Save()) return 1;
        // Copied under the lock so the drops below run without it.
        name = r->m_local.m_strFile;
        format = r->m_nFormat;
        bak = r->m_local.m_nBakState;
        lab = r->m_local.m_nLabState;
    }
    bool cancel;
    if (format == 1000) {
        cancel = DropCityMissions(name, EBVDB_MISSION_OFFLINE_DAT);
    } else {
        // A part left at 4 keeps its missions. The drop sits left of "|| cancel", so the labels
        // drop runs even after the backgrounds one already asked to cancel.
        cancel = bak == 3 && DropCityMissions(name, EBVDB_MISSION_OFFLINE_B);
        cancel = (lab == 3 && DropCityMissions(name, EBVDB_MISSION_OFFLINE_P)) || cancel;
    }
    if (cancel) {
        // The download is cancelled and the next mission started only when a drop cleared the
        // current one; code 0 is posted either way.
        CancelCurrent();
        Request();
    }
    Post(0, id);
    return 1;
}

int CBVMDDataVMP::OnUsrcityRemove(int32_t id, int notify) {
    CBVDCDirectoryRecord* dir = m_pCfg->m_directory.GetAt(id);
    if (dir == nullptr) return 0;
    CVArray<CBVDCDirectoryRecord*> leaves;
    dir->Port(&leaves);
    if (leaves.GetSize() == 0) return 0;
    int removed = 0;
    for (int i = 0; i < leaves.GetSize(); ++i) {
        const CVString name = leaves[i]->m_strFileName;
        // Each leaf's missions are dropped first; a cleared current download is cancelled and the
        // next one started.
        if (DropCityMissions(name, 0)) {
            CancelCurrent();
            Request();
        }
        {
            CVMutexLock lock(m_frameMutex);
            bool open = false;
            // If any frame has this leaf's file open, all three frames are released, not only the
            // matching one.
            for (CBVMDFrame& frame : m_frames) open = open || frame.GetStorageName() == name;
            if (open) {
                for (CBVMDFrame& frame : m_frames) frame.Release();
            }
        }
        // removed becomes 1 when any leaf had a record to remove.
        CVMutexLock lock(m_pCfg->m_userdat.m_mutex);
        if (m_pCfg->m_userdat.RemoveAt(leaves[i]->m_nId, 1)) removed = 1;
    }
    // Nothing removed posts nothing and answers 0.
    if (removed && notify) Post(0, id);
    return removed;
}

int CBVMDDataVMP::OnUsrcityGetSize() {
    CBVDCUserdat& users = m_pCfg->m_userdat;
    CVMutexLock lock(users.m_mutex);
    int32_t sum = 0;
    for (int i = 0; i < users.GetSize(); ++i) {
        const CBVDCUserdatElement& l = users.GetRecord(i)->m_local;
        // A city at state 4 counts its whole size, any other size times ratio over 100. Example:
        // size 2000 at ratio 35 adds 700. The sum is truncated to an integer after each record.
        const float part = l.m_nState == 4 ? static_cast<float>(l.m_nSize)
                                           : static_cast<float>(l.m_nSize) * static_cast<float>(l.m_nRatio) / 100.0f;
        sum = static_cast<int32_t>(static_cast<float>(sum) + part);
    }
    return sum;
}

int CBVMDDataVMP::OnUsrcityClean() {
    // Package downloads are dropped and cancelled before the frames close and all records and
    // m_wifilog entries are removed.
    if (DropAllPackageMissions()) CancelCurrent();
    {
        CVMutexLock frames(m_frameMutex);
        for (CBVMDFrame& frame : m_frames) frame.Release();
    }
    {
        CVMutexLock lock(m_pCfg->m_userdat.m_mutex);
        m_pCfg->m_userdat.RemoveAll();
    }
    m_pCfg->m_wifilog.RemoveAll();
    return 1;
}

int CBVMDDataVMP::OnUsrcityRefresh(const CVArray<CBVDCUserdatElement>* elements) {
    if (elements == nullptr) return 0;
    CBVDCUserdat& users = m_pCfg->m_userdat;
    bool matched = false;
    int saved = 0;
    {
        CVMutexLock lock(users.m_mutex);
        for (int i = 0; i < elements->GetSize(); ++i) {
            const CBVDCUserdatElement& e = elements->GetData()[i];
            CBVDCUserdatRecord* r = users.GetAt(e.m_nId);
            if (r == nullptr) continue;
            matched = true;
            CBVDCUserdatElement& l = r->m_local;
            CBVDCUserdatElement& s = r->m_server;
            if (r->m_nFormat == 1000) {
                // A version above 0 replaces the server's version and size; the update flag is set
                // when the local version differs. Example: local 5, element 6 gives server 6 and
                // m_nUpdate 1. This method sets flags but does not clear them.
                if (e.m_nVersion > 0) {
                    s.m_nVersion = e.m_nVersion;
                    s.m_nSize = e.m_nSize;
                }
                if (l.m_nVersion != s.m_nVersion) l.m_nUpdate = 1;
            } else {
                if (e.m_nBakVersion > 0) {
                    s.m_nBakVersion = e.m_nBakVersion;
                    s.m_nBakSize = e.m_nBakSize;
                }
                if (e.m_nLabVersion > 0) {
                    s.m_nLabVersion = e.m_nLabVersion;
                    s.m_nLabSize = e.m_nLabSize;
                }
                // Either part differing sets both the city's flag and that part's flag.
                if (l.m_nBakVersion != s.m_nBakVersion) {
                    l.m_nUpdate = 1;
                    l.m_nBakUpdate = 1;
                }
                if (l.m_nLabVersion != s.m_nLabVersion) {
                    l.m_nUpdate = 1;
                    l.m_nLabUpdate = 1;
                }
            }
        }
        if (matched) saved = users.Save();
    }
    // No matching element posts code 4 with -1; a saved change posts code 4 with the server's date
    // value; a failed save posts nothing.
    if (!matched) {
        Post(4, -1);
    } else if (saved) {
        Post(4, static_cast<int>(m_pCfg->m_version.m_server.m_nDate));
    }
    return 1;
}

int CBVMDDataVMP::OnUsrcityBatBegin(int32_t mode) {
    CBVDCUserdat& users = m_pCfg->m_userdat;
    CVArray<CBVDCUserdatRecord> marked;
    {
        CVMutexLock lock(users.m_mutex);
        for (int i = 0; i < users.GetSize(); ++i) {
            CBVDCUserdatRecord& r = *users.GetRecord(i);
            CBVDCUserdatElement& l = r.m_local;
            const CBVDCUserdatElement& s = r.m_server;
            bool any = false;
            // Mode 0 picks parts not at 1, 2 or 4 with no pending update; mode 1 those not at 1 or
            // 2 with an update pending; mode 2 state 8, which batch suspend sets for reason 1;
            // mode 3 state 6, which SetPackageState sets after a failed download.
            auto qualifies = [mode](int32_t state, int32_t update) {
                switch (mode) {
                    case 0:
                        return state != 1 && state != 2 && state != 4 && update == 0;
                    case 1:
                        return state != 1 && state != 2 && update == 1;
                    case 2:
                        return state == 8;
                    case 3:
                        return state == 6;
                    default:
                        return false;
                }
            };
            if (r.m_nFormat == 1000) {
                if (qualifies(l.m_nState, l.m_nUpdate)) {
                    // Mode 1 takes the server's version and size and restarts the ratio, so the
                    // new version downloads as a whole.
                    if (mode == 1) {
                        l.m_nUpdate = 0;
                        l.m_nVersion = s.m_nVersion;
                        l.m_nSize = s.m_nSize;
                        l.m_nRatio = 0;
                    }
                    l.m_nState = 2;
                    any = true;
                }
            } else {
                // References into the local record let one loop change backgrounds and labels in
                // place; the server values are copied.
                struct Part {
                    int32_t& state;
                    int32_t& update;
                    int32_t& version;
                    int32_t& size;
                    int32_t serverVersion, serverSize;
                } parts[2] = {
                    {l.m_nBakState, l.m_nBakUpdate, l.m_nBakVersion, l.m_nBakSize, s.m_nBakVersion, s.m_nBakSize},
                    {l.m_nLabState, l.m_nLabUpdate, l.m_nLabVersion, l.m_nLabSize, s.m_nLabVersion, s.m_nLabSize}};
                for (Part& p : parts) {
                    if (!qualifies(p.state, p.update)) continue;
                    if (mode == 1) {
                        p.version = p.serverVersion;
                        p.size = p.serverSize;
                        p.update = 0;
                        l.m_nRatio = 0;
                    }
                    p.state = 2;
                    any = true;
                }
                // Any chosen part sets the city to 2, and mode 1 also clears the city's update
                // flag.
                if (any) {
                    l.m_nState = 2;
                    if (mode == 1) l.m_nUpdate = 0;
                }
            }
            // A copy is kept so the queuing below runs after the records' lock is released.
            if (any) marked.Add(r);
        }
        // No chosen part answers 0; a failed save answers 1 without queuing.
        if (marked.GetSize() == 0) return 0;
        if (!users.Save()) return 1;
    }
    for (int i = 0; i < marked.GetSize(); ++i) {
        const CBVDCUserdatRecord& r = marked.GetData()[i];
        // Only format 1000 cities lose their old files here, so the renewed unit starts at byte 0.
        if (mode == 1 && r.m_nFormat == 1000) {
            CloseFrames(r.m_local.m_strFile, EBVDB_DESCRIBE_UNIT);
            RemovePackageFiles(r.m_local.m_strFile, EBVDB_DESCRIBE_UNIT);
        }
        QueueWaiting(r);
    }
    Request();
    Post(0, -1);
    return 1;
}

int CBVMDDataVMP::OnUsrcityBatSuspend(int32_t reason) {
    if (DropAllPackageMissions()) CancelCurrent();
    // Reason 1 gives 8 (picked by batch begin mode 2), reason 2 gives 7, any other 3.
    const int32_t state = reason == 1 ? 8 : reason == 2 ? 7 : 3;
    CBVDCUserdat& users = m_pCfg->m_userdat;
    bool changed = false;
    int saved = 0;
    {
        CVMutexLock lock(users.m_mutex);
        for (int i = 0; i < users.GetSize(); ++i) {
            CBVDCUserdatElement& l = users.GetRecord(i)->m_local;
            // Every state at 1 or 2, of the city and of both parts, takes the new state.
            for (int32_t* s : {&l.m_nState, &l.m_nBakState, &l.m_nLabState}) {
                if (Waiting(*s)) {
                    *s = state;
                    changed = true;
                }
            }
        }
        // No such state answers 0; a failed save answers 1 without requesting or posting.
        if (!changed) return 0;
        saved = users.Save();
    }
    if (saved) {
        Request();
        Post(0, -1);
    }
    return 1;
}

int CBVMDDataVMP::OnOfflineReqSuspend() {
    for (int32_t type : {EBVDB_MISSION_OFFLINE_DAT, EBVDB_MISSION_OFFLINE_B, EBVDB_MISSION_OFFLINE_P}) {
        // The three package types are marked with SetOmit; OnOfflineReqResume passes -1.
        m_queue.SetOmit(type);
    }
    CBVDBMission parked;
    {
        CVMutexLock lock(m_missionMutex);
        // A running package download is parked: its id is bumped so its remaining answers are
        // dropped, and the current mission is cleared.
        if (IsPackage(m_current.m_eType)) {
            parked = m_current;
            ++m_nRequestId;
            m_current.Release();
        }
    }
    if (parked.IsValid()) {
        CancelCurrent();
        int32_t id = -1;
        {
            CVMutexLock lock(m_pCfg->m_userdat.m_mutex);
            CBVDCUserdatRecord* r = m_pCfg->m_userdat.GetAt(parked.m_strName);
            if (r != nullptr) {
                // The parked part goes to 3 and is saved; the mission returns to the queue head,
                // and when requested again Request sets the Range from what Refresh finds of it on
                // disk.
                SetStates(*r, parked.m_eType, 3);
                m_pCfg->m_userdat.Save();
                id = r->m_local.m_nId;
            }
        }
        m_queue.AddHead(parked);
        // Only a parked mission whose city has a record posts code 0; Request runs whether or not
        // anything was parked.
        if (id != -1) Post(0, id);
    }
    Request();
    return 1;
}

int CBVMDDataVMP::OnOfflineReqResume() {
    m_queue.SetOmit(-1);
    Request();
    return 1;
}

int CBVMDDataVMP::OnWifcityAddRcd(int32_t id) {
    // The city must be in the directory and not yet a user record; otherwise 0.
    if (m_pCfg->m_directory.GetAt(id) == nullptr) return 0;
    {
        CVMutexLock lock(m_pCfg->m_userdat.m_mutex);
        if (m_pCfg->m_userdat.GetAt(id) != nullptr) return 0;
    }
    // The log's answer is returned as is; answers 1 and 2 are also posted with the id.
    const int answer = m_pCfg->m_wifilog.Add(CBVDCWifilogRecord(id));
    if (answer == 1 || answer == 2) Post(answer, id);
    return answer;
}

// ------------------------------------------------------------ tiles

CBVDBEntiy* CBVMDDataVMP::Query(uint16_t level, const CVRect* rect, int32_t kind) {
    if (m_pCfg == nullptr || rect == nullptr) return nullptr;
    // Only the three tile kinds are served; any other kind or a null rect answers null.
    if (kind != EBVDB_DESCRIBE_UNIT && kind != EBVDB_DESCRIBE_BACKS && kind != EBVDB_DESCRIBE_LABLE) return nullptr;
    CBVMDFrame& frame = Frame(kind);
    // Levels up to 10 use flag 1, deeper ones 0; an open frame is tried first only when its flag
    // matches. Example: level 10 gives 1, level 11 gives 0.
    const int flag = level <= 10 ? 1 : 0;
    CVString tried;
    // The file already open first; at overview levels without waiting.
    if (level > 10 ? m_frameMutex.Lock() : m_frameMutex.Lock(0)) {
        CBVDBEntiy* entity = nullptr;
        if (frame.IsOpened() && frame.GetFlag() == flag) {
            tried = frame.GetStorageName();
            entity = frame.Query(tried, flag, level, rect);
        }
        m_frameMutex.Unlock();
        if (entity != nullptr) return entity;
    }
    // Then every stored file whose record covers the rect, skipping the one already tried, each
    // under a waiting lock; the first entity found is returned.
    CVArray<CVString> names;
    m_pCfg->m_userdat.Query(level, rect, kind, names);
    for (int i = 0; i < names.GetSize(); ++i) {
        if (names[i] == tried) continue;
        CVMutexLock lock(m_frameMutex);
        CBVDBEntiy* entity = frame.Query(names[i], flag, level, rect);
        if (entity != nullptr) return entity;
    }
    return nullptr;
}

int CBVMDDataVMP::IsExisted(uint16_t level, const CVRect* rect, int32_t kind) {
    // Same checks as Query, but every lock here is a try, so a busy mutex gives 0 or skips a file
    // instead of waiting.
    if (m_pCfg == nullptr || rect == nullptr) return 0;
    if (kind != EBVDB_DESCRIBE_UNIT && kind != EBVDB_DESCRIBE_BACKS && kind != EBVDB_DESCRIBE_LABLE) return 0;
    CBVMDFrame& frame = Frame(kind);
    const int flag = level <= 10 ? 1 : 0;
    CVString tried;
    if (m_frameMutex.Lock(0)) {
        int found = 0;
        if (frame.IsOpened() && frame.GetFlag() == flag) {
            tried = frame.GetStorageName();
            found = frame.IsExisted(tried, flag, level, rect);
        }
        m_frameMutex.Unlock();
        if (found) return 1;
    }
    CVArray<CVString> names;
    // A busy records' lock answers 0 at once, even when a file would hold the tile.
    if (!m_pCfg->m_userdat.m_mutex.Lock(0)) return 0;
    m_pCfg->m_userdat.Query(level, rect, kind, names);
    m_pCfg->m_userdat.m_mutex.Unlock();
    for (int i = 0; i < names.GetSize(); ++i) {
        if (names[i] == tried || !m_frameMutex.Lock(0)) continue;
        const int found = frame.IsExisted(names[i], flag, level, rect);
        m_frameMutex.Unlock();
        if (found) return 1;
    }
    return 0;
}

int CBVMDDataVMP::Update(const CBVDBID* id, const unsigned char* data, long len, int32_t kind) {
    if (m_pCfg == nullptr || id == nullptr) return 0;
    // Only backgrounds and labels tiles are written; unit tiles and a null id answer 0.
    if (kind != EBVDB_DESCRIBE_BACKS && kind != EBVDB_DESCRIBE_LABLE) return 0;
    CBVMDFrame& frame = Frame(kind);
    const int flag = id->m_level <= 10 ? 1 : 0;
    CBVDCUserdat& users = m_pCfg->m_userdat;
    // The records' lock is held across the whole search and released on every path after the try.
    if (!users.m_mutex.Lock(0)) return 0;
    CVArray<CVString> names;
    // The open frame's file comes first when its flag matches, then each file the records place
    // over the tile's bound; the same file may appear twice.
    if (frame.IsOpened() && frame.GetFlag() == flag) names.Add(frame.GetStorageName());
    users.Query(id->m_level, &id->m_bound, kind, names);
    int done = 0;
    // The loop ends at the first file that takes the tile; a busy frame mutex skips that file.
    for (int i = 0; i < names.GetSize() && !done; ++i) {
        if (!m_frameMutex.Lock(0)) continue;
        done = frame.Update(names[i], flag, id, data, len);
        m_frameMutex.Unlock();
    }
    users.m_mutex.Unlock();
    return done;
}

// ------------------------------------------------------------ downloads

int CBVMDDataVMP::Request() {
    if (m_pClient == nullptr || m_pCfg == nullptr) return 0;
    CBVDBMission mission;
    uint32_t requestId;
    {
        CVMutexLock lock(m_missionMutex);
        // A busy client or a queue without a valid head answers 0 without changing the current
        // mission.
        if (m_pClient->IsBusy()) return 0;
        if (!m_queue.GetHead(mission)) return 0;
        if (!mission.IsValid()) return 0;
        m_bRetried = 0;
        // The outgoing mission and id are kept as previous, so a 1009 event for it can still be
        // matched after this request starts.
        m_previous = m_current;
        m_nPreviousId = m_nRequestId;
        // The new id rides on the request; RstProc and Update drop answers carrying an older one.
        requestId = ++m_nRequestId;
        m_current = mission;
        m_nLastPercent = -1;
    }
    const int32_t type = mission.m_eType;
    m_pClient->ClearRequestHeader();
    // No partial file means the download starts at byte 0.
    mission.m_nRecevied = 0;
    // Refresh against the mission's directory sets m_nRecevied from what is already on disk; it
    // becomes the Range start below.
    mission.Refresh(DirOf(type));
    // Version answers are asked gzipped, the listed types without gzip; any other type keeps the
    // client's current setting.
    if (type == EBVDB_MISSION_MAP_VERSION || type == EBVDB_MISSION_IDM_VERSION) {
        m_pClient->SetUseGzip(1);
    } else if ((type >= 2 && type <= 6) || (type >= 8 && type <= 10) || type == 14 || type == 17 || type == 18 ||
               (type >= 20 && type <= 26)) {
        m_pClient->SetUseGzip(0);
    }
    {
        CVMutexLock lock(m_missionMutex);
        // The lock was dropped meanwhile; the count is copied only if no newer request replaced
        // this one.
        if (m_nRequestId == requestId) m_current.m_nRecevied = mission.m_nRecevied;
    }
    CVString name("Range"), value;
    // Example: 0 received gives "bytes=0-", 52000 gives "bytes=52000-".
    value.Format(VTEXT("bytes=%d-"), mission.m_nRecevied);
    m_pClient->AddRequestHeader(name, value);
    // The response buffer restarts at 1024 bytes per request; only non-package answers collect in
    // it.
    m_response.Init(1024);
    CVString url = mission.m_strUrl;
    // A failed send answers 0 with the mission already current and no record state changed.
    if (!m_pClient->RequestGet(url, requestId, 1)) return 0;
    if (IsPackage(type)) {
        int saved = 1;
        {
            CVMutexLock lock(m_pCfg->m_userdat.m_mutex);
            CBVDCUserdatRecord* r = m_pCfg->m_userdat.GetAt(mission.m_strName);
            if (r != nullptr) {
                // The part is marked 1 once the request is out; if that save fails the new request
                // is cancelled.
                SetStates(*r, type, 1);
                saved = m_pCfg->m_userdat.Save();
            }
        }
        if (!saved) CancelCurrent();
        // Makes Progress save at the first percent change of this download.
        m_bSaveNeeded = 1;
    }
    return 1;
}

int CBVMDDataVMP::Repeated() {
    if (m_pClient == nullptr || m_pCfg == nullptr) return 0;
    CBVDBMission mission;
    uint32_t requestId;
    {
        CVMutexLock lock(m_missionMutex);
        // One retry per request: a busy client, no current mission or an earlier retry answers 0.
        if (m_pClient->IsBusy() || !m_current.IsValid() || m_bRetried) return 0;
        m_bRetried = 1;
        mission = m_current;
        // The same id is reused, so the retried answer still passes RstProc's check.
        requestId = m_nRequestId;
    }
    const int32_t type = mission.m_eType;
    // For these types the count is read again from disk; others keep the current mission's count.
    if ((type >= 2 && type <= 6) || (type >= 8 && type <= 10) || type == 14 || (type >= 21 && type <= 26)) {
        mission.m_nRecevied = 0;
        mission.Refresh(DirOf(type));
        CVMutexLock lock(m_missionMutex);
        if (m_nRequestId == requestId) m_current.m_nRecevied = mission.m_nRecevied;
    }
    CVString name("Range"), value;
    value.Format(VTEXT("bytes=%d-"), mission.m_nRecevied);
    m_pClient->ClearRequestHeader();
    m_pClient->AddRequestHeader(name, value);
    m_response.Init(1024);
    CVString url = mission.m_strUrl;
    if (!m_pClient->RequestGet(url, requestId, 1)) return 0;
    if (IsPackage(type)) {
        CVMutexLock lock(m_pCfg->m_userdat.m_mutex);
        CBVDCUserdatRecord* r = m_pCfg->m_userdat.GetAt(mission.m_strName);
        if (r != nullptr) {
            SetStates(*r, type, 1);
            m_pCfg->m_userdat.Save();
        }
    }
    return 1;
}

void CBVMDDataVMP::SetPackageState(const CBVDBMission& mission, int32_t state, int post) {
    int32_t id = 0;
    {
        CVMutexLock lock(m_pCfg->m_userdat.m_mutex);
        CBVDCUserdatRecord* r = m_pCfg->m_userdat.GetAt(mission.m_strName);
        if (r == nullptr) return;
        SetStates(*r, mission.m_eType, state);
        m_pCfg->m_userdat.Save();
        id = r->m_local.m_nId;
    }
    // Any code from -1 up is posted with the record's id; callers pass 10 or 0.
    if (post >= -1) Post(post, id);
}

int CBVMDDataVMP::Update(void* /*sender*/, unsigned int event, unsigned long wParam, unsigned long lParam,
                         tag_MessageExtParam const& ext) {
    // Events of other request types, or arriving without a configuration, answer 0.
    if (ext.nRequestType != static_cast<uint32_t>(kBVMDRequestType) || m_pCfg == nullptr) return 0;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            // Pieces of a gzipped answer are not passed on; such an answer reaches RstProc only
            // with the complete event.
            if (m_pClient != nullptr && !m_pClient->IsHttpResponseUseGzip()) {
                RstProc(event, reinterpret_cast<const char*>(wParam), lParam, ext.nUserData);
            }
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE:
            RstProc(event, reinterpret_cast<const char*>(wParam), lParam, ext.nUserData);
            Request();
            break;
        case 1004:
        case 1005:
        case 1006:
        case 1008:
        case 1011: {
            CBVDBMission failed;
            {
                CVMutexLock lock(m_missionMutex);
                // A failure is handled only for the current request; an older id answers 1 with
                // nothing done.
                if (ext.nUserData != m_nRequestId) return 1;
                failed = m_current;
            }
            // A failed resource download loses its cache file; a failed package part goes to state
            // 6 and posts code 10; the next mission starts either way.
            if (failed.m_eType == EBVDB_MISSION_MAP_RESOURCE) failed.RmCache(DirOf(failed.m_eType));
            if (IsPackage(failed.m_eType)) SetPackageState(failed, 6, 10);
            Request();
            break;
        }
        case 1009: {
            // Only the failed request's own mission: its partial file goes,
            // and it is fetched again (from byte 0) only while it is still
            // the current one. A 1006 before it may have started the next
            // mission, whose file stays.
            CBVDBMission failed;
            bool current = false;
            {
                CVMutexLock lock(m_missionMutex);
                if (ext.nUserData == m_nRequestId) {
                    failed = m_current;
                    current = true;
                } else if (ext.nUserData == m_nPreviousId) {
                    failed = m_previous;
                }
            }
            // An id matching neither current nor previous leaves failed empty, and only its type
            // decides whether a file is removed.
            const int32_t t = failed.m_eType;
            if ((t >= 2 && t <= 6) || (t >= 8 && t <= 10) || t == 14 || t == 18 || (t >= 21 && t <= 26)) {
                failed.RmCache(DirOf(t));
            }
            if (current) Repeated();
            break;
        }
        default:
            break;
    }
    return 1;
}

void CBVMDDataVMP::PutAtHead(CBVDBMission& mission, bool count) {
    // The cached file is removed so the new version downloads whole; count adds the mission to the
    // style and resource count.
    mission.RmCache(DirOf(mission.m_eType));
    m_queue.AddHead(mission);
    if (count) IncreaseStyleResMissionCnt();
}

void CBVMDDataVMP::HandleVersionAnswer(const char* body, unsigned long len) {
    CBVDCVersion& v = m_pCfg->m_version;
    const int32_t type = m_current.m_eType;
    CVArray<CBVDCUserdatElement> elements;
    if (type == EBVDB_MISSION_MAP_VERSION) {
        // A non-zero parse answer changes nothing.
        if (v.RstParse(body, static_cast<unsigned>(len), elements) != 0) return;
        // The count restarts so code 13 is posted when this round's last style or resource mission
        // finishes.
        m_nStyleResCount = 0;
        int32_t* local = v.m_local.m_values;
        const int32_t* server = v.m_server.m_values;
        // The map data version is adopted at once with code 7; backgrounds and labels versions are
        // adopted without a post.
        if (local[EBVDC_VER_MAP_DATA] != server[EBVDC_VER_MAP_DATA]) {
            local[EBVDC_VER_MAP_DATA] = server[EBVDC_VER_MAP_DATA];
            v.Save();
            Post(7, 0);
        }
        for (int k : {EBVDC_VER_BACKGROUND, EBVDC_VER_LABLE}) {
            if (local[k] != server[k]) {
                local[k] = server[k];
                v.Save();
            }
        }
        struct StyleSlot {
            int value;
            CBVDCStyle* style;
        } const styles[] = {{EBVDC_VER_NAV_NIGHT_DOM, &m_pCfg->m_navNightDOMStyle},
                            {EBVDC_VER_NAV_NIGHT_ITS, &m_pCfg->m_navNightITSStyle},
                            {EBVDC_VER_NAV_NIGHT_MAP, &m_pCfg->m_navNightMapStyle},
                            {EBVDC_VER_NAV_DAY_DOM, &m_pCfg->m_navDayDOMStyle},
                            {EBVDC_VER_NAV_DAY_ITS, &m_pCfg->m_navDayITSStyle},
                            {EBVDC_VER_NAV_DAY_MAP, &m_pCfg->m_navDayMapStyle},
                            {EBVDC_VER_DOM_STYLE, &m_pCfg->m_domStyle},
                            {EBVDC_VER_ITS_STYLE, &m_pCfg->m_itsStyle},
                            {EBVDC_VER_MAP_STYLE, &m_pCfg->m_mapStyle}};
        CBVDBMission mission;
        // Differing style, resource, hot city and directory versions queue missions at the head,
        // so the last queued runs first: directory, hot cities, resource, then styles. Their local
        // versions change only when HandleConfigAnswer succeeds.
        for (const StyleSlot& slot : styles) {
            if (local[slot.value] != server[slot.value] && slot.style->GetMission(mission)) PutAtHead(mission, true);
        }
        if (local[EBVDC_VER_RESOURCE] != server[EBVDC_VER_RESOURCE] && m_pCfg->m_mapRes.GetMission(mission, &v)) {
            PutAtHead(mission, true);
        }
        if (local[EBVDC_VER_HOT_CITY] != server[EBVDC_VER_HOT_CITY] && m_pCfg->m_hotcity.GetMission(mission)) {
            PutAtHead(mission, false);
        }
        if (local[EBVDC_VER_CITY_DIRECTORY] != server[EBVDC_VER_CITY_DIRECTORY] &&
            m_pCfg->m_directory.GetMission(mission)) {
            PutAtHead(mission, false);
        }
        // The per-city versions of the same answer flag cities with updates.
        OnUsrcityRefresh(&elements);
    } else if (type == EBVDB_MISSION_IDM_VERSION) {
        if (v.IDMRstParse(body, static_cast<unsigned>(len), elements) != 0) return;
        int32_t* local = v.m_local.m_values;
        const int32_t* server = v.m_server.m_values;
        // The indoor data version is adopted at once with code 50; a changed indoor style is
        // queued at the head.
        if (local[EBVDC_VER_IDM_DATA] != server[EBVDC_VER_IDM_DATA]) {
            local[EBVDC_VER_IDM_DATA] = server[EBVDC_VER_IDM_DATA];
            v.Save();
            Post(50, 0);
        }
        CBVDBMission mission;
        if (local[EBVDC_VER_IDM_STYLE] != server[EBVDC_VER_IDM_STYLE] && m_pCfg->m_idmStyle.GetMission(mission)) {
            PutAtHead(mission, false);
        }
    } else {
        if (v.StreetVerRstParse(body, static_cast<unsigned>(len)) != 0) return;
        int32_t* local = v.m_local.m_values;
        const int32_t* server = v.m_server.m_values;
        CBVDBMission mission;
        // The street configuration is queued; grid and data versions are adopted at once with
        // codes 63 and 71.
        if (local[EBVDC_VER_STREET_CONFIG] != server[EBVDC_VER_STREET_CONFIG] && m_pCfg->m_street.GetMission(mission)) {
            PutAtHead(mission, false);
        }
        if (local[EBVDC_VER_STREET_GRID] != server[EBVDC_VER_STREET_GRID]) {
            local[EBVDC_VER_STREET_GRID] = server[EBVDC_VER_STREET_GRID];
            v.Save();
            Post(63, 0);
        }
        if (local[EBVDC_VER_STREET_DATA] != server[EBVDC_VER_STREET_DATA]) {
            local[EBVDC_VER_STREET_DATA] = server[EBVDC_VER_STREET_DATA];
            v.Save();
            Post(71, 0);
        }
    }
}

void CBVMDDataVMP::HandleConfigAnswer(const char* body, unsigned long len) {
    const int32_t type = m_current.m_eType;
    CBVDCVersion& v = m_pCfg->m_version;
    int value = -1;
    int updated = 0;
    bool counted = false;
    // The body is written through the mission's Recevied as one final piece; a failure cancels the
    // request and nothing else changes.
    if (!m_current.Recevied(DirOf(type), body, static_cast<int>(len), 1)) {
        CancelCurrent();
        return;
    }
    switch (type) {
        case EBVDB_MISSION_CITY_DIRECTORY:
            updated = m_pCfg->m_directory.Update();
            value = EBVDC_VER_CITY_DIRECTORY;
            break;
        case EBVDB_MISSION_HOT_CITY:
            updated = m_pCfg->m_hotcity.Update();
            value = EBVDC_VER_HOT_CITY;
            break;
        case EBVDB_MISSION_STREET_CONFIG:
            updated = m_pCfg->m_street.Update();
            value = EBVDC_VER_STREET_CONFIG;
            break;
        case EBVDB_MISSION_IDM_STYLE:
            updated = m_pCfg->m_idmStyle.Update();
            value = EBVDC_VER_IDM_STYLE;
            break;
        // Each style type is counted, so its answer lowers the style and resource count even when
        // the style's Update fails.
        default: {
            struct Slot {
                int32_t type;
                CBVDCStyle* style;
                int value;
            } const slots[] = {{EBVDB_MISSION_MAP_STYLE, &m_pCfg->m_mapStyle, EBVDC_VER_MAP_STYLE},
                               {EBVDB_MISSION_ITS_STYLE, &m_pCfg->m_itsStyle, EBVDC_VER_ITS_STYLE},
                               {EBVDB_MISSION_DOM_STYLE, &m_pCfg->m_domStyle, EBVDC_VER_DOM_STYLE},
                               {21, &m_pCfg->m_navDayMapStyle, EBVDC_VER_NAV_DAY_MAP},
                               {22, &m_pCfg->m_navDayITSStyle, EBVDC_VER_NAV_DAY_ITS},
                               {23, &m_pCfg->m_navDayDOMStyle, EBVDC_VER_NAV_DAY_DOM},
                               {24, &m_pCfg->m_navNightMapStyle, EBVDC_VER_NAV_NIGHT_MAP},
                               {25, &m_pCfg->m_navNightITSStyle, EBVDC_VER_NAV_NIGHT_ITS},
                               {26, &m_pCfg->m_navNightDOMStyle, EBVDC_VER_NAV_NIGHT_DOM}};
            for (const Slot& slot : slots) {
                if (slot.type != type) continue;
                updated = slot.style->Update();
                value = slot.value;
                counted = true;
            }
        }
    }
    // A type without a slot stops here; the local version is adopted only when Update succeeded.
    if (value < 0) return;
    if (updated) {
        v.m_local.m_values[value] = v.m_server.m_values[value];
        v.Save();
    }
    if (counted && GetStyleResMissionCnt() == 0) Post(13, 0);
}

void CBVMDDataVMP::Progress(unsigned int event, uint32_t pieceLen) {
    CBVDCUserdat& users = m_pCfg->m_userdat;
    const bool end = event == _tamsu_vi::HTTP_EVENT_COMPLETE;
    // The network thread never waits on a busy user interface mid-download.
    if (end ? !users.m_mutex.Lock() : !users.m_mutex.Lock(0)) return;
    // The received count grows only here, under the records' lock, by this piece's length.
    m_current.m_nRecevied += static_cast<int32_t>(pieceLen);
    CBVDCUserdatRecord* r = users.GetAt(m_current.m_strName);
    if (r == nullptr) {
        users.m_mutex.Unlock();
        return;
    }
    CBVDCUserdatElement& l = r->m_local;
    const int total = m_pClient->GetResContentTotalSize();
    const int32_t before = l.m_nRatio;
    const float offset = static_cast<float>(m_current.m_nRecevied);
    float ratio = -1;
    switch (m_current.m_eType) {
        case EBVDB_MISSION_OFFLINE_DAT:
            // A unit download takes the server's total as its size once above 4096. Example:
            // 1,500,000 of 6,000,000 received gives 25.
            if (total > 4096) {
                l.m_nSize = total;
                ratio = offset / static_cast<float>(l.m_nSize) * 100.0f;
            }
            break;
        case EBVDB_MISSION_OFFLINE_B:
            // A backgrounds download counts a finished labels size toward the city size. Example:
            // size 10,000,000, labels 4,000,000 and 3,000,000 received give 70.
            if (l.m_nSize > 4096) {
                ratio = (offset + static_cast<float>(l.m_nLabSize > 0 ? l.m_nLabSize : 0)) /
                        static_cast<float>(l.m_nSize) * 100.0f;
            }
            break;
        default:
            // The same guard as the background: a size of 0 or -1 gives no
            // percentage at all.
            if (l.m_nSize > 4096) {
                ratio = (offset + static_cast<float>(l.m_nBakSize > 0 ? l.m_nBakSize : 0)) /
                        static_cast<float>(l.m_nSize) * 100.0f;
            }
            break;
    }
    // Capped at 100; ratio -1 keeps the last value.
    if (ratio >= 0) l.m_nRatio = ratio > 100.0f ? 100 : static_cast<int32_t>(ratio);
    const int32_t id = l.m_nId;
    const int32_t percent = l.m_nRatio;
    if (end) {
        // At the end a failed save sets the part to 3, cancels and posts only code 0; a successful
        // one posts 12, then 0.
        const int saved = users.Save();
        if (!saved) SetStates(*r, m_current.m_eType, 3);
        users.m_mutex.Unlock();
        if (!saved) {
            CancelCurrent();
            Post(0, id);
            return;
        }
        Post(12, 0);
        Post(0, id);
        return;
    }
    // Only a changed percent posts code 8, id times 65536 plus percent. Example: id 131 at 42
    // gives 8585258.
    if (percent != before) {
        const uint32_t now = BVDEGetTickCount();
        if (m_nInterval == 0) {
            Post(8, id * 65536 + percent);
        } else {
            // With an interval, a post needs 100 percent or the interval passed; unsigned
            // subtraction stays right across tick wrap.
            if (percent > 99 || now - m_nLastProgress >= m_nInterval) {
                Post(8, id * 65536 + percent);
                m_nLastProgress = now;
            }
            // The first change of each download saves, then at most once per three intervals.
            if (m_bSaveNeeded || now - m_nLastSave >= 3 * m_nInterval) {
                users.Save();
                m_nLastSave = now;
                m_bSaveNeeded = 0;
            }
        }
    }
    users.m_mutex.Unlock();
}

void CBVMDDataVMP::HandlePackageAnswer(unsigned int event, const char* data, unsigned long len) {
    const int total = m_pClient->GetResContentTotalSize();
    int status = m_pClient->GetResStatus();
    // Such a small answer is an error text, not a package.
    if (total >= 1 && total <= 4095) status = 500;
    // 200, 206 and 0 are taken as data; 204 is ignored without a state change; any other status
    // sets the part to 6 and posts code 10.
    if (status != 200 && status != 206 && status != 0) {
        if (status == 204) return;
        SetPackageState(m_current, 6, 10);
        return;
    }
    const bool end = event == _tamsu_vi::HTTP_EVENT_COMPLETE;
    // A body handed out in pieces ends with an empty 1003 that finishes the
    // file.
    if ((data == nullptr || len == 0) && !end) return;
    // The piece goes to the package file in the offline directory, final on the complete event; a
    // failed write cancels, sets state 7 posting code 0, then posts -1.
    if (!m_current.Recevied(m_strOfflineDir, data, data != nullptr ? static_cast<int>(len) : 0, end ? 1 : 0)) {
        CancelCurrent();
        SetPackageState(m_current, 7, 0);
        Post(-1, 0);
        return;
    }
    Progress(event, data != nullptr ? static_cast<uint32_t>(len) : 0);
}

int CBVMDDataVMP::RstProc(unsigned int event, const char* data, unsigned long len, uint32_t requestId) {
    if (m_pCfg == nullptr || m_pClient == nullptr) return 0;
    // The mission mutex is held through all handling, so Progress and SetPackageState take the
    // records' lock while it is held.
    CVMutexLock lock(m_missionMutex);
    // An answer of an older request, or with no current mission, answers -1 and is dropped.
    if (requestId != m_nRequestId || !m_current.IsValid()) return -1;
    const int32_t type = m_current.m_eType;
    if (IsPackage(type)) {
        HandlePackageAnswer(event, data, len);
        return 1;
    }
    const int status = m_pClient->GetResStatus();
    const bool ok = status == 200 || status == 206 || status == 0;
    if (type == EBVDB_MISSION_MAP_RESOURCE) {
        // Streamed to its file: only this piece is kept.
        if (!ok) return 1;
        // Empty pieces before the end are skipped; a failed write cancels.
        const bool end = event == _tamsu_vi::HTTP_EVENT_COMPLETE;
        if (!end && (data == nullptr || len == 0)) return 1;
        if (!m_current.Recevied(DirOf(type), data, data != nullptr ? static_cast<int>(len) : 0, end ? 1 : 0)) {
            CancelCurrent();
            return 1;
        }
        // When the finished resource updates, its version is adopted and the style count
        // decremented, posting 13 at 0.
        if (end && m_pCfg->m_mapRes.Update()) {
            m_pCfg->m_version.m_local.m_values[EBVDC_VER_RESOURCE] =
                m_pCfg->m_version.m_server.m_values[EBVDC_VER_RESOURCE];
            m_pCfg->m_version.Save();
            if (GetStyleResMissionCnt() == 0) Post(13, 0);
        }
        return 1;
    }
    if (data != nullptr && len > 0) {
        // Doubling keeps a long answer arriving in many pieces linear.
        const unsigned long used = m_response.GetUsed();
        void* room = m_response.GetBytes(len, used > 1024 ? used : 1024);
        // Without room the piece is dropped and 1 answered.
        if (room == nullptr) return 1;
        std::memcpy(room, data, len);
        m_response.AddUsed(len);
    }
    // Only a complete, successful, non-empty answer is parsed; a failed status discards it.
    if (event != _tamsu_vi::HTTP_EVENT_COMPLETE || !ok || m_response.GetUsed() == 0) return 1;
    const char* body = static_cast<const char*>(m_response.GetData());
    const unsigned long bodyLen = m_response.GetUsed();
    if (type == EBVDB_MISSION_MAP_VERSION || type == EBVDB_MISSION_IDM_VERSION ||
        type == EBVDB_MISSION_STREET_VERSION) {
        HandleVersionAnswer(body, bodyLen);
    } else {
        HandleConfigAnswer(body, bodyLen);
    }
    return 1;
}

// ------------------------------------------------------------ import

CBVMDDataVMP::ImportResult CBVMDDataVMP::ImportFile(const CVString& file, int32_t kind, int batch, int32_t& lastCity) {
    const int dot = file.Find('.');
    // A name without a dot, or starting with one, is skipped.
    if (dot <= 0) return kSkipped;
    const CVString path = m_strOfflineDir + file;
    CBVMDInfo info;
    long length = 0;
    {
        CVFile f;
        // The file must hold a whole header that parses to kBVMDInfoLength bytes; it is closed
        // before the check code is computed.
        if (!f.Open(path, 1)) return kSkipped;
        length = f.GetLength();
        char head[kBVMDInfoLength];
        if (length < static_cast<long>(kBVMDInfoLength) || f.Read(head, kBVMDInfoLength) != kBVMDInfoLength ||
            info.Read(head, kBVMDInfoLength) != kBVMDInfoLength) {
            return kSkipped;
        }
    }
    const int32_t city = info.m_nCityId;
    char code[33];
    // A check code not matching the header's 32 bytes marks the part 5 and posts 0, outside a
    // batch, when the city has both a record and a directory entry.
    if (!FileCheckCode(path, 32, code) || std::memcmp(code, info.m_szCheckCode, 32) != 0) {
        if (!batch) {
            int32_t id = -1;
            {
                CVMutexLock lock(m_pCfg->m_userdat.m_mutex);
                CBVDCUserdatRecord* r = m_pCfg->m_userdat.GetAt(city);
                if (r != nullptr && m_pCfg->m_directory.GetAt(city) != nullptr) {
                    SetStates(*r, TypeOfKind(kind), 5);
                    m_pCfg->m_userdat.Save();
                    id = city;
                }
            }
            if (id != -1) Post(0, id);
        }
        // A damaged file never goes in place, in a batch or not.
        return kSkipped;
    }
    const CBVDCDirectoryRecord* dir = m_pCfg->m_directory.GetAt(city);
    if (dir == nullptr) return kSkipped;
    const int32_t type = TypeOfKind(kind);
    // Queued and running downloads of this part are dropped so no download writes the file being
    // replaced.
    if (DropCityMissions(dir->m_strFileName, type)) {
        CancelCurrent();
        Request();
    }
    {
        CBVDCUserdat& users = m_pCfg->m_userdat;
        CVMutexLock lock(users.m_mutex);
        CBVDCUserdatRecord* r = users.GetAt(city);
        // Format 1000 files are units only and do not go into a 2000 city; 2000 files are
        // backgrounds or labels only.
        if (info.m_nVersion == 1000 && r != nullptr && r->m_nFormat != 1000) return kSkipped;
        if (info.m_nVersion == 2000 && kind == EBVDB_DESCRIBE_UNIT) return kSkipped;
        if (info.m_nVersion == 1000 && kind != EBVDB_DESCRIBE_UNIT) return kSkipped;
        // A new record is made for an unknown city, or when a 2000 file replaces a 1000 city,
        // whose record and unit frame go first.
        const bool fresh = r == nullptr || (info.m_nVersion == 2000 && r->m_nFormat == 1000);
        if (r != nullptr && fresh) {
            // A format 1000 city gives way to the format 2000 file.
            CloseFrames(r->m_local.m_strFile, EBVDB_DESCRIBE_UNIT);
            users.RemoveAt(city, 1);
            r = nullptr;
        }
        CBVDCUserdatRecord record;
        if (!fresh) record = *r;
        if (fresh) {
            record.m_nFormat = info.m_nVersion;
            TakeDirectoryFields(record.m_local, *dir);
            record.m_server = record.m_local;
        }
        CBVDCUserdatElement& l = record.m_local;
        CBVDCUserdatElement& s = record.m_server;
        record.m_rcBound = CVRect(info.m_cityBound[0], info.m_cityBound[3], info.m_cityBound[2], info.m_cityBound[1]);
        if (info.m_nVersion == 1000) {
            // A unit file completes the city: state 4, header version, file length as size and
            // ratio 100 on both copies.
            l.m_nState = 4;
            l.m_nVersion = s.m_nVersion = info.m_nDataVersion;
            l.m_nSize = s.m_nSize = static_cast<int32_t>(length);
            l.m_nRatio = s.m_nRatio = 100;
        } else {
            // For format 2000 the city size comes from the directory, and only the imported part
            // gets its version, length, state 4 and a cleared update flag.
            l.m_nSize = dir->m_nSize;
            if (kind == EBVDB_DESCRIBE_BACKS) {
                l.m_nBakVersion = s.m_nBakVersion = info.m_nDataVersion;
                l.m_nBakSize = s.m_nBakSize = static_cast<int32_t>(length);
                l.m_nBakUpdate = 0;
                l.m_nBakState = 4;
            } else {
                l.m_nLabVersion = s.m_nLabVersion = info.m_nDataVersion;
                l.m_nLabSize = s.m_nLabSize = static_cast<int32_t>(length);
                l.m_nLabUpdate = 0;
                l.m_nLabState = 4;
            }
        }
        record.Update();
        if (fresh) {
            // A failed Add or Save stops the import; only a failed save sets lastCity.
            if (!users.Add(record)) return kStop;
            PutFirst(users, users.GetSize() - 1);
        } else {
            *r = record;
        }
        if (!users.Save()) {
            lastCity = city;
            return kStop;
        }
    }
    if (!batch) Post(0, city);
    {
        CVMutexLock lock(m_frameMutex);
        // The part's frame is closed, its _seg file and old package removed, and the import file
        // renamed in place. Example: "bj.b_svc" in "/o/" becomes "/o/bj.b" when the city's file
        // name is "bj".
        CloseFrames(dir->m_strFileName, kind);
        const CVString base = m_strOfflineDir + dir->m_strFileName + CVString(SuffixOfKind(kind));
        CVString seg = base + CVString("_seg");
        CVFile::Remove(seg.GetBuffer());
        CVString final = base;
        CVFile::Remove(final.GetBuffer());
        CVString from = path;
        // A failed rename answers kSkipped after the record was already saved.
        if (!CVFile::Rename(from.GetBuffer(), final.GetBuffer())) return kSkipped;
    }
    return kImported;
}

int CBVMDDataVMP::OnUsrcityImport(int batch, int deleteRejected) {
    if (m_pCfg == nullptr) return 0;
    int imported = 0;
    {
        // The import mutex keeps two imports from walking the same files.
        CVMutexLock lock(m_importMutex);
        if (m_strOfflineDir.IsEmpty() || m_strImportDir.IsEmpty()) return 0;
        CVArray<CVString, CVString&> lists[3];
        int largest = 0;
        for (int k = 0; k < 3; ++k) {
            CVString suffix = CVString(SuffixOfKind(kKinds[k])) + CVString("_svc");
            // Each kind's files ending in its suffix plus "_svc" are listed from the offline
            // directory.
            CVFile::GetDir(m_strOfflineDir, suffix, lists[k]);
            if (lists[k].GetSize() > largest) largest = lists[k].GetSize();
        }
        if (largest == 0) {
            if (batch) Post(6, 0);
            return 1;
        }
        // Code 101 carries the longest single list, not the sum. Example: lists of 3, 5 and 2 post
        // 5, while up to 10 may import.
        if (batch) Post(101, largest);
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < lists[k].GetSize(); ++i) {
                int32_t city = 0;
                const ImportResult result = ImportFile(lists[k][i], kKinds[k], batch, city);
                // A stop ends the import with 0: a batch posts code 6 with the count so far,
                // otherwise code 0 with the city a failed save set.
                if (result == kStop) {
                    if (batch) {
                        Post(6, imported);
                    } else {
                        Post(0, city);
                    }
                    return 0;
                }
                if (result == kSkipped) {
                    // Skipped files are deleted only when the caller asked.
                    if (deleteRejected) {
                        CVString path = m_strOfflineDir + lists[k][i];
                        CVFile::Remove(path.GetBuffer());
                    }
                    continue;
                }
                ++imported;
                // Each import in a batch posts 102 with the running count.
                if (batch) Post(102, imported);
            }
        }
        if (batch) Post(6, imported);
    }
    // After a batch, with the lock released, one non-batch pass runs over the files left, so
    // damaged ones then mark their cities and each import posts its own city.
    if (batch) OnUsrcityImport(0, deleteRejected);
    return 1;
}

}  // namespace _tamsu_framework
