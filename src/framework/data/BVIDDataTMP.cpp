/*
 * Keeps received traffic package entries per tile and rebuilds map entities from them. Init opens
 * a memory store for state entries and a file store for shape entries. The Get*Mission methods
 * build the tile request; RstParse reads its answer through m_package and copies each completed
 * entry into the store or stores its lengths call for, keyed by the tile's cache key text and
 * stamped with the client's clock. Query reads a tile's shape entry, then applies a state taken
 * from that same entry when it is fresh and carries the current package timestamp, and otherwise
 * from the memory store. Each store is touched only under its own mutex, and no path holds both.
 */
#include "data/BVIDDataTMP.h"

#include <cstring>

#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "data/BVDBByteReader.h"
#include "data/BVDEClock.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBUrl.h"
#include "data/BVIDCache.h"
#include "data/BVIDDataEVT.h"
#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

namespace {

// Byte offset of the receive time inside an entry: Store overwrites bytes 10 to 13 with the
// client's clock, least significant byte first.
constexpr int kRecvTimeAt = 10;
// Sent as the version text of every tile URL, live or predicted.
const char kPackageVersion[] = "11";

// Creates a data storage object through the component server and opens it with the "fifo" policy;
// an object that fails to open is released at once, so callers get either an open store or null.
IVDataStorageInterface* OpenStore(const CVString& path, const CVString& name, int memCount, int fileSize,
                                  int maxCount) {
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(VI_DATASTORAGE_FILE_CLSID), CVString(VI_DATASTORAGE_FILE_IID), &out) !=
            V_S_OK ||
        out == nullptr) {
        return nullptr;
    }
    IVDataStorageInterface* store = static_cast<IVDataStorageInterface*>(out);
    if (!store->Open(path, name, CVString("fifo"), memCount, fileSize, maxCount)) {
        store->Release();
        return nullptr;
    }
    return store;
}

// Takes the pointer by reference so the member is nulled after closing; a second call on a closed
// store does nothing.
void CloseStore(IVDataStorageInterface*& store) {
    if (store == nullptr) return;
    store->Close();
    store->Release();
    store = nullptr;
}

}  // namespace

CBVIDDataTMP::CBVIDDataTMP()
    : m_pCfg(nullptr),
      m_pTileCache(nullptr),
      m_pBuffer(nullptr),
      m_nInterval(kDefaultInterval),
      m_pStoreA(nullptr),
      m_pStoreB(nullptr) {
    // Both mutexes exist from construction, so Release and the command handlers can lock them
    // before Init.
    m_mutexA.Create();
    m_mutexB.Create();
}

CBVIDDataTMP::~CBVIDDataTMP() { Release(); }

int CBVIDDataTMP::Init(const CVString& dir, const CVString& secondDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       CBVIDCache* tileCache, int memCount, int fileSize, int maxCount) {
    if (dir.IsEmpty() || cfg == nullptr || buffer == nullptr || tileCache == nullptr) return 0;
    // Re-initialising closes the stores of a previous Init before new ones replace them.
    Release();
    m_strDir = dir;
    m_strSecondDir = secondDir;
    m_pCfg = cfg;
    m_pBuffer = buffer;
    m_pTileCache = tileCache;
    CVString path = dir;
    if (!CVFile::IsDirectoryExist(path.GetBuffer(0))) CVFile::CreateDirectory(path.GetBuffer(0));
    {
        CVMutexLock lock(m_mutexA);
        // Empty path and name with zero file limits: store A keeps up to 500 entries in memory.
        m_pStoreA = OpenStore(CVString(""), CVString(""), 500, 0, 0);
    }
    {
        CVMutexLock lock(m_mutexB);
        // A store that fails to open leaves its pointer null; RstParse, Query and the commands
        // check for that, and Init still answers 1.
        m_pStoreB = OpenStore(dir, CVString("ITTempdat"), memCount, fileSize, maxCount);
    }
    return 1;
}

void CBVIDDataTMP::CloseStores() {
    {
        CVMutexLock lock(m_mutexA);
        CloseStore(m_pStoreA);
    }
    // Mutex A is let go before B is taken, keeping the rule that no path holds both.
    CVMutexLock lock(m_mutexB);
    CloseStore(m_pStoreB);
}

void CBVIDDataTMP::Release() {
    CloseStores();
    m_strDir.Empty();
    m_strSecondDir.Empty();
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_pTileCache = nullptr;
    // Back to the default, so a later Init uses 300 s until a package names an interval.
    m_nInterval = kDefaultInterval;
    m_package.Release();
}

// ------------------------------------------------------------- missions

int CBVIDDataTMP::MakeMission(CBVDBID* const* ids, int count, int textLimit, bool predicted, int week, int hour,
                              CVArray<CBVDBID>& collected, CBVDBMission& mission) {
    // Emptied before any check, so every 0 answer leaves collected empty.
    collected.RemoveAll();
    if (ids == nullptr || count < 1) return 0;
    CVString list;
    int named = 0;
    // Walks from the last id down and stops at 400 collected ids; only the first textLimit texts
    // met go into the URL. Example: 50 usable ids with textLimit 30 collect all 50 but name only
    // ids[49] down to ids[20].
    for (int i = count - 1; i >= 0 && collected.GetSize() < kBVIDMaxTiles; --i) {
        const CBVDBID* id = ids[i];
        CVString text;
        if (id == nullptr || !id->GetITSRID(text) || text.IsEmpty()) continue;
        // An append that fails empties collected and gives up, so collected never holds a partial
        // walk.
        if (!BVAppend(collected, *id)) {
            collected.RemoveAll();
            return 0;
        }
        if (named < textLimit) {
            if (named > 0) list += "|";
            list += text;
            ++named;
        }
    }
    // When no id was usable, for example all null or without request text, there is no mission.
    if (collected.GetSize() == 0) return 0;
    CBVDBUrl builder;
    CVString url;
    CVString fv(kPackageVersion);
    // Week and hour go only into the predicted URL; the live form takes the joined texts and the
    // version.
    int built = predicted ? builder.GetItsPreBacks(week, hour, url, list, fv) : builder.GetItsBacks(url, list, fv);
    if (!built || url.IsEmpty()) {
        collected.RemoveAll();
        return 0;
    }
    // The mission is released only after the URL exists, so a failed build leaves the caller's
    // mission as it was.
    mission.Release();
    mission.m_eType = EBVDB_MISSION_ITS_BACKS;
    mission.m_strName = "ITSBack";
    mission.m_strUrl = url;
    return 1;
}

namespace {

// Pointers to the elements of an id array, for the shared walk.
bool Pointers(const CVArray<CBVDBID>& ids, CVArray<CBVDBID*>& out) {
    // The pointers address the storage of ids itself and stay valid only while ids is unchanged.
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (!BVAppend(out, const_cast<CBVDBID*>(ids.GetData() + i))) return false;
    }
    return true;
}

}  // namespace

int CBVIDDataTMP::GetMission(const CVArray<CBVDBID>& ids, CVArray<CBVDBID>& collected, CBVDBMission& mission) {
    CVArray<CBVDBID*> pointers;
    if (!Pointers(ids, pointers)) return 0;
    return MakeMission(pointers.GetData(), pointers.GetSize(), kBVIDUrlTiles, false, 0, 0, collected, mission);
}

int CBVIDDataTMP::GetMission(CBVDBID* const* ids, int count, CVArray<CBVDBID>& collected, CBVDBMission& mission) {
    return MakeMission(ids, count, kBVIDUrlTiles, false, 0, 0, collected, mission);
}

int CBVIDDataTMP::GetPreMission(const CVArray<CBVDBID>& ids, int week, int hour, CVArray<CBVDBID>& collected,
                                CBVDBMission& mission) {
    CVArray<CBVDBID*> pointers;
    if (!Pointers(ids, pointers)) return 0;
    return MakeMission(pointers.GetData(), pointers.GetSize(), kBVIDUrlTiles, true, week, hour, collected, mission);
}

int CBVIDDataTMP::GetPreMission(CBVDBID* const* ids, int count, int week, int hour, CVArray<CBVDBID>& collected,
                                CBVDBMission& mission) {
    // Unlike the other three forms, this one passes 400 as the text limit, so every collected tile
    // is named in the URL.
    return MakeMission(ids, count, kBVIDMaxTiles, true, week, hour, collected, mission);
}

// ------------------------------------------------------------- answers

bool CBVIDDataTMP::Store(IVDataStorageInterface* store, CVMutex& mutex, CVString& key, const char* entry,
                         int32_t length, uint32_t now) {
    // The entry is written from a copy: the receive buffer stays as received.
    char* copy = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(length), __FILE__, __LINE__));
    // With no memory for the copy, nothing is written and the answer is false.
    if (copy == nullptr) return false;
    std::memcpy(copy, entry, static_cast<size_t>(length));
    // Example: now 0x01020304 gives the bytes 04 03 02 01 at offsets 10 to 13.
    for (int i = 0; i < 4; ++i) copy[kRecvTimeAt + i] = static_cast<char>((now >> (8 * i)) & 0xFF);
    CVMutexLock lock(mutex);
    // The tile's older entry is removed first, so the store holds one entry per key.
    if (store->IsExist(key)) store->Remove(key);
    bool ok = store->SetKey(key, copy, length) != 0;
    // The copy is freed whether or not SetKey kept it.
    CVMem::Deallocate(copy);
    return ok;
}

int CBVIDDataTMP::RstParse(const char* buffer, unsigned long length) {
    if (length == 0 || buffer == nullptr) return -1;
    // The reader gets the whole body received so far on each call; m_nPrevComplete to m_nComplete
    // then spans the entries this call completed.
    m_package.Read(buffer, length);
    if (!m_package.IsHaveReadedData()) return -1;
    const uint32_t now = BVDEGetTimeSecs();
    // A package that names no positive interval keeps the one in use: the
    // refresh window divides by it.
    if (m_package.m_nInterval > 0) m_nInterval = m_package.m_nInterval * 60;
    bool wrote = false;
    for (int i = m_package.m_nPrevComplete; i < m_package.m_nComplete; ++i) {
        // An index past the id list ends the parse with -1 at once, even after earlier entries
        // were stored, and nothing is posted.
        if (i >= m_package.m_arrIds.GetSize()) return -1;
        CVString key;
        if (!m_package.m_arrIds.GetData()[i].GetITSCID(key) || key.IsEmpty()) continue;
        const char* entry = m_package.GetEntry(i);
        const int32_t length32 = m_package.GetEntryLength(i);
        // An entry with state goes to A and one with shape goes to B; one entry can go to both,
        // each time whole.
        if (m_package.GetStateLength(i) > 0 && m_pStoreA != nullptr) {
            wrote = Store(m_pStoreA, m_mutexA, key, entry, length32, now);
        }
        if (m_package.GetShapeLength(i) > 0 && m_pStoreB != nullptr) {
            wrote = Store(m_pStoreB, m_mutexB, key, entry, length32, now);
        }
    }
    // wrote keeps only the outcome of the last write, so no write or a failed last write answers 0
    // and posts nothing.
    if (!wrote) return 0;
    _tamsu_vi::CVMsg::PostMessage(kBVIDMapMessage, kBVIDTrafficDataCode, 0);
    return 1;
}

// ------------------------------------------------------------- queries

namespace {

// A value read from a store, freed with it.
struct StoredValue {
    char* data = nullptr;
    int length = 0;
    // Frees what GetKey handed back when the holder leaves scope, including on Query's early
    // returns.
    ~StoredValue() { CVMem::Deallocate(data); }
};

bool ReadKey(IVDataStorageInterface* store, CVMutex& mutex, CVString& key, StoredValue& out) {
    CVMutexLock lock(mutex);
    // The null check runs under the lock because CloseStores nulls the pointer under the same
    // mutex.
    if (store == nullptr) return false;
    // A null or zero-length value counts as missing.
    return store->GetKey(key, out.data, out.length) != 0 && out.data != nullptr && out.length > 0;
}

void RemoveKey(IVDataStorageInterface* store, CVMutex& mutex, CVString& key) {
    CVMutexLock lock(mutex);
    if (store != nullptr) store->Remove(key);
}

// One type-4 layer per element, each arc under its value as style.
bool AddRoadLayers(CBVIDDataTMPEntity& roads, CBVDBEntiy& entity) {
    // Each element becomes its own barc layer; a failed add answers false with earlier layers
    // already in entity, and Query then deletes the whole entity.
    for (int j = 0; j < roads.GetSize(); ++j) {
        CBVDBGeoLayer layer;
        layer.SetType(BVDB_GEOOBJ_BARC);
        CVArray<CBVDBGeoBArc*>& arcs = roads.GetData()[j]->GetData();
        for (int k = 0; k < arcs.GetSize(); ++k) {
            CBVDBGeoBArc* arc = arcs.GetData()[k];
            // The style goes through uint32_t so a negative style widens without sign: -1 becomes
            // 0xFFFFFFFF, not all 64 bits set.
            if (!layer.Add(BVDB_GEOOBJ_BARC, static_cast<unsigned long>(static_cast<uint32_t>(arc->m_nStyle)), arc)) {
                return false;
            }
        }
        if (!entity.Add(layer)) return false;
    }
    return true;
}

}  // namespace

CBVDBEntiy* CBVIDDataTMP::Query(const CBVDBID* id) {
    CVString key;
    // The cache key text, not the request text, names the stored entry.
    if (id == nullptr || !id->GetITSCID(key) || key.IsEmpty()) return nullptr;
    StoredValue shape;
    if (!ReadKey(m_pStoreB, m_mutexB, key, shape)) return nullptr;
    CBVIDDataTMPEntity roads;
    int error = 0;
    // ReadShape answers 0 on success.
    if (roads.ReadShape(shape.data, static_cast<unsigned long>(shape.length), error) != 0) {
        // Only an entry that does not decode goes; one that found no memory stays.
        if (!roads.NoMemory()) RemoveKey(m_pStoreB, m_mutexB, key);
        return nullptr;
    }
    CBVDBEntiy* entity = VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (entity == nullptr) return nullptr;
    entity->SetID(*id);
    CBVDBID& eid = entity->GetID();
    // The entry version goes into m_aux2 even when no state applies.
    eid.m_aux2 = static_cast<int32_t>(roads.m_nVersion);
    const uint32_t now = BVDEGetTimeSecs();
    const uint32_t interval = static_cast<uint32_t>(m_nInterval.load());
    int applied = -1;
    // Fresh means received within the last interval and carrying the timestamp now held in
    // CBVIDBinaryPackage::s_ulStateTimestamp; with now 10000 and interval 300, a receive time of
    // 9800 qualifies and 9600 does not. A fresh entry's state is read from the same shape bytes.
    if (roads.m_nRecvTime >= now - interval && roads.m_nTimestamp == CBVIDBinaryPackage::s_ulStateTimestamp.load()) {
        applied = roads.ReadState(shape.data, static_cast<unsigned long>(shape.length), error);
    } else {
        // Cleared first, so an entity whose state does not apply reports no receive time or
        // timestamp.
        eid.m_version = 0;
        eid.m_aux1 = 0;
        StoredValue state;
        if (ReadKey(m_pStoreA, m_mutexA, key, state)) {
            applied = roads.ReadState(state.data, static_cast<unsigned long>(state.length), error);
            // A state from A that does not apply is removed, so later queries do not try it again.
            if (applied != 0) RemoveKey(m_pStoreA, m_mutexA, key);
        }
    }
    // Only an applied state yields layers and puts the receive time and timestamp into the id.
    if (applied == 0) {
        eid.m_version = static_cast<int32_t>(roads.m_nRecvTime);
        eid.m_aux1 = static_cast<int32_t>(roads.m_nTimestamp);
        if (!AddRoadLayers(roads, *entity)) {
            // A half-built entity is deleted rather than returned.
            VDelete(entity);
            return nullptr;
        }
    }
    return entity;
}

// ------------------------------------------------------------- commands

int CBVIDDataTMP::OnTemporyClean() {
    {
        CVMutexLock lock(m_mutexB);
        // Only store B is emptied; store A keeps its state entries.
        if (m_pStoreB != nullptr) m_pStoreB->Clear();
    }
    // The tile cache is released after mutex B is let go.
    if (m_pTileCache != nullptr) m_pTileCache->Release();
    // The files go only when the second directory differs from the store directory, so nothing is
    // deleted in the directory store B was opened in.
    if (!m_strSecondDir.IsEmpty() && m_strSecondDir.Compare(m_strDir) != 0) {
        CVString idx = m_strSecondDir + "ITTempidx" + ".tmp";
        CVString dat = m_strSecondDir + "ITTempdat" + ".tmp";
        CVFile::Remove(idx.GetBuffer(0));
        CVFile::Remove(dat.GetBuffer(0));
    }
    return 1;
}

int CBVIDDataTMP::OnTemporySave() {
    // Waits at most 2000 ms; any Lock answer other than 1 gives 0 without flushing.
    if (m_mutexB.Lock(2000) != 1) return 0;
    int ok = m_pStoreB != nullptr ? m_pStoreB->Flush() : 0;
    m_mutexB.Unlock();
    return ok;
}

int CBVIDDataTMP::OnTemporyGetSize() {
    CVMutexLock lock(m_mutexB);
    return m_pStoreB != nullptr ? m_pStoreB->GetLength() : 0;
}

}  // namespace _tamsu_framework
