/*
 * Keeps downloaded tiles of one kind (base units, backgrounds, labels or indoor, chosen by
 * m_nDescription) in a file storage and fills it from the data server. Request builds a URL from
 * the wanted ids, and Send tags it with a new m_nCounter. HTTP events reach Update; RstProc
 * appends the bytes to m_recv, and RstParse reparses the package, stores each newly complete entry
 * and asks for the rest through Resumed when the server sent fewer than expected. IsExisted and
 * Query read the storage back. m_recvMutex guards the request and answer state, m_storeMutex the
 * storage.
 */
#include "data/BVMDDataTMP.h"

#include <cstring>

#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBID.h"
#include "data/BVDBUrl.h"
#include "data/BVDCUserdat.h"
#include "data/BVDEDataCfg.h"
#include "data/BVIDMDataTMP.h"
#include "data/BVMDCache.h"
#include "data/BVMDDataVMP.h"
#include "data/BVMTTools.h"
#include "vos/VFile.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;

namespace {

// Storage file names for each kind; an unknown kind gets null, which makes Open fail and makes a
// clean skip the file removal.
const char* IndexName(int32_t description) {
    switch (description) {
        case EBVDB_DESCRIBE_UNIT:
            return "DTTempidx";
        case EBVDB_DESCRIBE_BACKS:
            return "DTBakTempidx";
        case EBVDB_DESCRIBE_LABLE:
            return "DTLabTempidx";
        case kBVIDMDescribe:
            return "IDMTempidx";
        default:
            return nullptr;
    }
}

const char* DataName(int32_t description) {
    switch (description) {
        case EBVDB_DESCRIBE_UNIT:
            return "DTTempdat";
        case EBVDB_DESCRIBE_BACKS:
            return "DTBakTempdat";
        case EBVDB_DESCRIBE_LABLE:
            return "DTLabTempdat";
        case kBVIDMDescribe:
            return "IDMTempdat";
        default:
            return nullptr;
    }
}

// The record header a positive entry of each description must carry: unit
// and indoor stores keep version 1000 records, background and label stores
// version 2000.
int32_t RecordVersion(int32_t description) {
    return description == EBVDB_DESCRIBE_UNIT || description == kBVIDMDescribe ? 1000 : 2000;
}
// Bytes before a record's data: 16 for version 1000, 48 otherwise, as in UnpackStoredRecord.
uint32_t HeaderSize(int32_t recordVersion) { return recordVersion == 1000 ? 16u : 48u; }
// Where a record keeps its data version: version 1000 records at 0, the
// others at 16.
uint32_t StampAt(int32_t description) { return RecordVersion(description) == 1000 ? 0u : 16u; }
// Update ignores every event whose request type differs from this one.
int RequestType(int32_t description) {
    return description == kBVIDMDescribe ? kBVIDMTmpRequestType : kBVMDTmpRequestType;
}
// The state while a request is outstanding.
int32_t RequestedState(int32_t description) { return description == kBVIDMDescribe ? 16 : 7; }

void PutU32(char* p, uint32_t v) {
    // Little-endian: 0x01020304 is written as the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A value read from the storage, freed with it.
struct StoredValue {
    char* data = nullptr;
    int length = 0;
    ~StoredValue() { CVMem::Deallocate(data); }
};

}  // namespace

CBVMDDataTMP::CBVMDDataTMP()
    : m_nDescription(0),
      m_nSaveWaitMs(2000),
      m_pCfg(nullptr),
      m_pCache(nullptr),
      m_pBuffer(nullptr),
      m_pVMP(nullptr),
      m_bVersionCheck(1),
      m_pPool(nullptr),
      m_pClient(nullptr),
      m_nCounter(0),
      m_nState(-1),
      m_bRetried(0),
      m_pStorage(nullptr) {
    // Every reader below checks for a null storage before using it.
    m_recvMutex.Create();
    m_storeMutex.Create();
    m_pStorage = BVMTCreateFileStorage();
    BVMTTakePooledClient(m_pPool, m_pClient);
}

CBVMDDataTMP::~CBVMDDataTMP() {
    BVMTGiveBackPooledClient(m_pPool, m_pClient, this);
    // The storage stays open through Release and is closed only after it.
    Release();
    CVMutexLock lock(m_storeMutex);
    BVMTCloseStorage(m_pStorage);
}

int CBVMDDataTMP::Init(const CVString& root, const CVString& past, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       CBVMDCache* cache, int memCount, int fileCount, int fileBytes) {
    // The cache is set only after Open succeeds, so a failed Init leaves it null and a clean then
    // touches no cache.
    if (cache == nullptr || !Open(root, past, cfg, buffer, memCount, fileCount, fileBytes)) return 0;
    m_pCache = cache;
    return 1;
}

int CBVMDDataTMP::Open(const CVString& root, const CVString& past, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int memCount,
                       int fileCount, int fileBytes) {
    if (root.IsEmpty() || buffer == nullptr || cfg == nullptr) return 0;
    const char* dataName = DataName(m_nDescription);
    if (dataName == nullptr) return 0;
    m_strRoot = root;
    m_strPast = past;
    m_pCfg = cfg;
    m_pBuffer = buffer;
    CVString dir = root;
    if (!CVFile::IsDirectoryExist(dir.GetBuffer(0))) CVFile::CreateDirectory(dir.GetBuffer(0));
    {
        CVMutexLock lock(m_storeMutex);
        if (m_pStorage != nullptr) {
            // Opened under root with this kind's data file name.
            m_pStorage->Open(root, CVString(dataName), CVString("fifo"), memCount, fileCount, fileBytes);
        }
    }
    if (m_pClient != nullptr) {
        m_pClient->SetKeepAlive(1);
        // Update uses the request type to match events to this store; each request has a 10 s
        // timeout and no gzip.
        m_pClient->SetRequestType(RequestType(m_nDescription));
        m_pClient->SetTimeOut(10000);
        m_pClient->SetUseGzip(0);
        m_pClient->AttachHttpEventObserver(this);
    }
    CVMutexLock lock(m_recvMutex);
    // State -1 is not a requested state, so RstProc parses nothing until Send.
    m_nCounter = 0;
    m_nState = -1;
    return 1;
}

int CBVMDDataTMP::AttachDataVMP(CBVMDDataVMP* vmp) {
    if (vmp == nullptr) return 0;
    m_pVMP = vmp;
    return 1;
}

// Detaches config, cache and buffer and turns version checking back on; the storage and client
// stay.
void CBVMDDataTMP::Release() {
    m_strRoot.Empty();
    m_pCfg = nullptr;
    m_pCache = nullptr;
    m_pBuffer = nullptr;
    m_bVersionCheck = 1;
}

uint32_t CBVMDDataTMP::CurrentVersion() const {
    if (m_pCfg == nullptr) return 0;
    // Local versions from the config, picked by kind; new and renewed records are stamped with
    // this value, and IsExisted compares against it.
    const int32_t* values = m_pCfg->m_version.m_local.m_values;
    switch (m_nDescription) {
        case EBVDB_DESCRIBE_UNIT:
            return static_cast<uint32_t>(values[EBVDC_VER_MAP_DATA]);
        case EBVDB_DESCRIBE_BACKS:
            return static_cast<uint32_t>(values[EBVDC_VER_BACKGROUND]);
        case EBVDB_DESCRIBE_LABLE:
            return static_cast<uint32_t>(values[EBVDC_VER_LABLE]);
        case kBVIDMDescribe:
            return static_cast<uint32_t>(values[EBVDC_VER_IDM_DATA]);
        default:
            return 0;
    }
}

bool CBVMDDataTMP::KeyOf(const CBVDBID& id, CVString& key) const {
    // Indoor and map tiles use different storage keys; an empty key counts as failure.
    const int made = Indoor() ? id.GetIDMCID(key) : id.GetMapCID(key);
    return made != 0 && !key.IsEmpty();
}

// ------------------------------------------------------------- requests

bool CBVMDDataTMP::BuildRequest(CBVDBID* const* ids, int from, int to, bool fromLast, CVString& url,
                                CVArray<CBVDBID>& out) {
    CVString list;
    CVString versions;
    int named = 0;
    const int urlTiles = Indoor() ? kBVIDMUrlTiles : kBVMDUrlTiles;
    // Walks the range forward, or backward from to-1 when fromLast is set, and stops once out
    // holds kBVMDMaxTiles ids.
    for (int n = 0; n < to - from && out.GetSize() < kBVMDMaxTiles; ++n) {
        CBVDBID* id = ids[fromLast ? to - 1 - n : from + n];
        // Indoor requests replace the outstanding one whole.
        if (id == nullptr || (fromLast && !Indoor() && m_package.IsHaveLoadedData(id))) continue;
        CVString text;
        CVString ver;
        // An id that cannot give its name or version is skipped rather than failing the request.
        if (!(Indoor() ? id->GetIDMRID(text) : id->GetMapRID(text)) || !id->GetVer(ver)) continue;
        // Only the first urlTiles names go into the URL, yet every usable id enters out. The
        // package then expects them all, and RstParse asks for the rest through Resumed once the
        // answer's entries are in.
        if (named < urlTiles) {
            if (named > 0) {
                list += ",";
                versions += ",";
            }
            list += text;
            versions += ver;
            ++named;
        }
        // A failed append abandons the whole request.
        if (!BVAppend(out, *id)) return false;
    }
    // With no usable id there is no request.
    if (out.GetSize() == 0) return false;
    CBVDBUrl builder;
    int built = 0;
    switch (m_nDescription) {
        case EBVDB_DESCRIBE_UNIT:
            built = builder.GetMapBlockUnit(url, list, versions);
            break;
        case EBVDB_DESCRIBE_BACKS:
            built = builder.GetMapBlockBacks(url, list, versions);
            break;
        case EBVDB_DESCRIBE_LABLE:
            built = builder.GetMapBlockLable(url, list, versions);
            break;
        case kBVIDMDescribe:
            built = builder.GetIDMBlockUnit(url, list, versions);
            break;
        default:
            break;
    }
    // An unknown kind or an empty URL fails.
    return built != 0 && !url.IsEmpty();
}

int CBVMDDataTMP::Send(CVString& url, CVArray<CBVDBID>& ids) {
    // The counter rises on every send, failed or not, so events that carry an older counter are
    // ignored from here on.
    m_nCounter += 1;
    m_nState = RequestedState(m_nDescription);
    m_package.Release();
    m_package.m_arrIds.Copy(ids);
    // A copy shorter than ids fails the send.
    m_package.m_nExpected = m_package.m_arrIds.GetSize();
    // The receive buffer starts empty for each request, because Read parses from the first byte.
    if (m_package.m_nExpected != ids.GetSize() || !m_recv.Init(1024) || m_pClient == nullptr ||
        !m_pClient->RequestGet(url, m_nCounter, 1)) {
        // On failure nothing is outstanding (expected 0), so the next Request may try again.
        m_package.Release();
        return 0;
    }
    return 1;
}

int CBVMDDataTMP::Request(CBVDBID** ids, int count) {
    if (ids == nullptr || count <= 0) return 0;
    CVMutexLock lock(m_recvMutex);
    if (Indoor()) {
        // Indoor requests clear the cancel flag and always send, replacing any outstanding
        // request.
        g_shouldCancelIDMHttp.store(0);
    } else if (m_package.m_nExpected > 0) {
        // A map request that adds no id beyond those already asked for is dropped.
        bool allSent = true;
        for (int i = 0; i < count && allSent; ++i) {
            if (ids[i] != nullptr && !m_package.IsHaveSendedData(ids[i])) allSent = false;
        }
        if (allSent) return 0;
    }
    CVString url;
    CVArray<CBVDBID> wanted;
    if (!BuildRequest(ids, 0, count, true, url, wanted)) return 0;
    // A new request gets its one range retry back; a resumed one does not.
    m_bRetried = 0;
    return Send(url, wanted);
}

int CBVMDDataTMP::Resumed() {
    const int from = m_package.m_nComplete;
    const int to = m_package.m_nExpected;
    // Nothing is left, or the counts do not fit the id array.
    if (from >= to || to > m_package.m_arrIds.GetSize()) return 0;
    CVArray<CBVDBID*> pointers;
    // Pointers are made for every id below to, because BuildRequest indexes the array from from to
    // to.
    for (int i = 0; i < to; ++i) {
        if (!BVAppend(pointers, m_package.m_arrIds.GetData() + i)) return 0;
    }
    // The ids are copied out before the package is reset for the new request.
    CVString url;
    CVArray<CBVDBID> wanted;
    if (!BuildRequest(pointers.GetData(), from, to, false, url, wanted)) return 0;
    return Send(url, wanted);
}

// ------------------------------------------------------------- answers

int CBVMDDataTMP::Update(void* /*sender*/, unsigned int event, unsigned long wParam, unsigned long lParam,
                         _tamsu_vi::tag_MessageExtParam const& ext) {
    // Events of another request type pass untouched.
    if (ext.nRequestType != static_cast<uint32_t>(RequestType(m_nDescription))) return 1;
    if (Indoor() && g_shouldCancelIDMHttp.load() == 1) {
        // The indoor view was left: whatever happens, the download stops.
        if (m_pClient != nullptr) m_pClient->CancelRequest();
        return 1;
    }
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            RstProc(reinterpret_cast<const char*>(wParam), lParam, ext.nUserData);
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            RstProc(reinterpret_cast<const char*>(wParam), lParam, ext.nUserData);
            // An answer that ended with entries missing and sent no follow-up
            // ends the request, so that the next view asks for them again.
            CVMutexLock lock(m_recvMutex);
            // If RstParse has already resumed, the counter has moved on and this no longer
            // matches. Otherwise the request ends incomplete: with 50 expected, 20 complete and no
            // follow-up, expected becomes 0.
            if (ext.nUserData == m_nCounter && m_package.m_nComplete < m_package.m_nExpected) {
                m_package.m_nExpected = 0;
            }
            break;
        }
        case _tamsu_vi::HTTP_EVENT_RANGE_REFUSED: {
            CVMutexLock lock(m_recvMutex);
            if (ext.nUserData != m_nCounter) break;
            // One retry per request, with the range moved into the URL and a fresh buffer; a
            // second refusal or a failed retry ends the request.
            if (m_bRetried == 0 && m_pClient != nullptr) {
                m_bRetried = 1;
                m_pClient->m_bRangeInUrl = 1;
                if (m_recv.Init(1024) && m_pClient->RepeatLastReq(0)) break;
            }
            m_package.m_nExpected = 0;
            break;
        }
        case _tamsu_vi::HTTP_EVENT_NETWORK_CONNECTED:
        case _tamsu_vi::HTTP_EVENT_REDIRECT:
            // Indoor downloads start over on a new network or a redirect.
            if (Indoor() && m_pClient != nullptr) {
                CVMutexLock lock(m_recvMutex);
                // The buffer is reset first, since the repeated request answers from its start.
                if (m_recv.Init(1024)) m_pClient->RepeatLastReq(0);
            }
            break;
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT: {
            CVMutexLock lock(m_recvMutex);
            // Any of these errors ends the current request; errors of older requests are ignored.
            if (ext.nUserData == m_nCounter) m_package.m_nExpected = 0;
            break;
        }
        default:
            break;
    }
    // Answers 1 whether the event was handled or not.
    return 1;
}

int CBVMDDataTMP::RstProc(const char* data, unsigned long len, uint32_t userData) {
    CVMutexLock lock(m_recvMutex);
    // Bytes of a request that was replaced are dropped.
    if (userData != m_nCounter) return -1;
    if (data != nullptr && len > 0) {
        // With no room the chunk is lost and -1 is answered; the entries parsed so far stay.
        void* room = m_recv.GetBytes(len, 1024);
        if (room == nullptr) return -1;
        std::memcpy(room, data, len);
        m_recv.AddUsed(len);
    }
    // Parses only while the requested state holds, and reparses the whole received buffer each
    // time.
    if (m_nState == RequestedState(m_nDescription))
        RstParse(static_cast<const char*>(m_recv.GetData()), m_recv.GetUsed());
    return 0;
}

int CBVMDDataTMP::StoreEntry(int i) {
    const int32_t size = m_package.GetEntrySize(i);
    const char* payload = m_package.GetEntryData(i);
    CVString key;
    // Entry i answers the i-th requested id; an entry without a key is not stored.
    if (!KeyOf(m_package.m_arrIds.GetData()[i], key)) return 0;
    if (size > 0) {
        // Only a whole record of this store's version is kept.
        const int32_t version = RecordVersion(m_nDescription);
        // The version word sits at byte 4, as in UnpackStoredRecord.
        if (payload == nullptr || static_cast<uint32_t>(size) < HeaderSize(version) ||
            BVReadI32(payload + 4) != version) {
            return 0;
        }
        CVMutexLock lock(m_storeMutex);
        if (m_pStorage == nullptr) return 0;
        // An existing value is removed before the new one is set.
        if (m_pStorage->IsExist(key)) m_pStorage->Remove(key);
        return m_pStorage->SetKey(key, const_cast<char*>(payload), size);
    }
    // Among sizes of 0 or below, only -1 and -2 are accepted.
    if (size != -1 && size != -2) return 0;
    // Background and label entries go to the attached VMP first; when it takes them, the storage
    // is not touched.
    if (m_nDescription != EBVDB_DESCRIBE_UNIT && !Indoor() && m_pVMP != nullptr &&
        m_pVMP->Update(m_package.m_arrIds.GetData() + i, reinterpret_cast<const unsigned char*>(payload), size,
                       m_nDescription)) {
        return 1;
    }
    CVMutexLock lock(m_storeMutex);
    if (m_pStorage == nullptr) return 0;
    // -1 stores the one-byte zero marker, which reading turns into an empty tile.
    if (size == -1) {
        char marker = 0;
        if (m_pStorage->IsExist(key)) m_pStorage->Remove(key);
        return m_pStorage->SetKey(key, &marker, 1);
    }
    // Unchanged: the stored record is current again. A value too short to
    // hold the stamp (the empty marker) is left alone.
    StoredValue value;
    if (!m_pStorage->GetKey(key, value.data, value.length) || value.data == nullptr) return 0;
    // Example: a background record gets the current background version written into bytes 16 to
    // 19.
    const uint32_t at = StampAt(m_nDescription);
    if (static_cast<uint64_t>(value.length) < at + 4u) return 0;
    PutU32(value.data + at, CurrentVersion());
    // Remove and then SetKey rewrite the value with the new stamp.
    m_pStorage->Remove(key);
    return m_pStorage->SetKey(key, value.data, value.length);
}

int CBVMDDataTMP::RstParse(const char* data, unsigned long len) {
    // Read reparses from the first byte, refreshing the entry pointers into m_recv.
    m_package.Read(data, len);
    if (!m_package.IsHaveReadedData()) return 0;
    int stored = 0;
    // Handles only the entries this parse completed, bounded by the ids requested.
    for (int i = m_package.m_nHandled; i < m_package.m_nComplete && i < m_package.m_arrIds.GetSize(); ++i) {
        // A cancel seen in the middle of an answer stops both the storing and the download.
        if (Indoor() && g_shouldCancelIDMHttp.load() == 1) {
            if (m_pClient != nullptr) m_pClient->CancelRequest();
            return -1;
        }
        // Indoor tiles are not counted with the base map's.
        if (!Indoor()) g_ulOnlinesReqNum.fetch_add(1);
        // stored keeps the result of the last entry handled, and that result decides the message
        // below.
        stored = StoreEntry(i);
    }
    // Every entry the server sent has arrived, but fewer than were requested: ask for the rest.
    // Example: with 50 requested and 20 sent and complete, Resumed asks for ids 20 to 49.
    if (m_package.m_nComplete == m_package.m_nCount && m_package.m_nComplete < m_package.m_nExpected) Resumed();
    if (stored == 0) return 0;
    if (Indoor()) {
        // Posts that new tiles are stored, with a code that tells indoor apart from map.
        _tamsu_vi::CVMsg::PostMessage(kBVMDOfflineMessage, kBVIDMTilesStoredCode, 0);
    } else {
        _tamsu_vi::CVMsg::PostMessage(kBVMDOfflineMessage, kBVMDTilesStoredCode, 1);
    }
    return 0;
}

// ------------------------------------------------------------- reading

int CBVMDDataTMP::IsExisted(CBVDBID* id) {
    CVString key;
    // Checked before the lock: with no storage or no key, the tile counts as missing.
    if (id == nullptr || m_pStorage == nullptr || !KeyOf(*id, key)) return 0;
    const uint32_t current = CurrentVersion();
    CVMutexLock lock(m_storeMutex);
    // With checking off, presence alone counts, whatever the record holds.
    if (m_bVersionCheck == 0) return m_pStorage->IsExist(key) ? 1 : 0;
    StoredValue value;
    if (!m_pStorage->GetKey(key, value.data, value.length) || value.data == nullptr) return 0;
    // Values of up to 15 bytes, such as the empty marker, count as present without a stamp check.
    if (value.length <= 15) return 1;
    const int32_t version = BVReadI32(value.data + 4);
    // A record of unknown version is removed, so it is downloaded again.
    if (version != 1000 && version != 2000) {
        m_pStorage->Remove(key);
        return 0;
    }
    const uint32_t stampAt = version == 1000 ? 0u : 16u;
    if (static_cast<uint64_t>(value.length) < stampAt + 4u) return 0;
    const uint32_t unpacked = BVReadU32(value.data + 8);
    const uint32_t packed = BVReadU32(value.data + 12);
    // An unsound size pair answers missing but keeps the value.
    if (unpacked == 0 || (packed != 0 && packed >= unpacked)) return 0;
    const uint32_t stored = BVReadU32(value.data + stampAt);
    // Fresh when the stamp is at least the current version; otherwise the stored version is
    // written into the id. Example: stamp 5 with current 7 sets m_version to 5 and answers 0.
    if (stored >= current) return 1;
    id->m_version = static_cast<int32_t>(stored);
    return 0;
}

CBVDBEntiy* CBVMDDataTMP::Query(const CBVDBID* id) {
    CVString key;
    if (id == nullptr || !KeyOf(*id, key)) return nullptr;
    CVMutexLock lock(m_storeMutex);
    if (m_pStorage == nullptr) return nullptr;
    StoredValue value;
    if (!m_pStorage->GetKey(key, value.data, value.length) || value.data == nullptr || value.length <= 0) {
        return nullptr;
    }
    // The marker skips the header checks and becomes an entity flagged empty.
    const bool marker = value.length == 1 && value.data[0] == 0;
    if (!marker) {
        // A header this store cannot read stays; only a record that fails to
        // unpack or read is removed.
        if (value.length < 16) return nullptr;
        const int32_t version = BVReadI32(value.data + 4);
        const uint32_t unpacked = BVReadU32(value.data + 8);
        const uint32_t packed = BVReadU32(value.data + 12);
        if ((version != 1000 && version != 2000) || unpacked == 0 || (packed != 0 && packed >= unpacked)) {
            return nullptr;
        }
    }
    // A record is dropped for what it holds, never for memory running out.
    // The tile reader answers both alike; a corrupt record fails every time,
    // so one that fails twice (neither time for want of memory) goes.
    bool noMemory = false;
    CBVDBEntiy* entity = nullptr;
    // Up to two tries, stopping at success or at a failed allocation.
    for (int attempt = 0; attempt < 2 && entity == nullptr && !noMemory; ++attempt) {
        entity = UnpackStoredEntity(value.data, static_cast<unsigned long>(value.length), id, m_pBuffer, &noMemory);
    }
    // Removed only when both tries failed on the record itself.
    if (entity == nullptr && !noMemory) m_pStorage->Remove(key);
    return entity;
}

// ------------------------------------------------------------- commands

int CBVMDDataTMP::OnCommand(int32_t action, void* in, void** /*out*/) {
    switch (action) {
        case EBVMD_ACTION_TEMPORY_SETUPDATE:
            // The flag is read from in as an int; a null in answers 0.
            return in != nullptr ? OnTemporySetUpdate(*static_cast<int*>(in)) : 0;
        case EBVMD_ACTION_TEMPORY_GETSIZE:
            return OnTemporyGetSize();
        case EBVMD_ACTION_TEMPORY_CLEAN:
            return OnTemporyClean();
        case EBVMD_ACTION_TEMPORY_SAVE:
            return OnTemporySave();
        default:
            return 0;
    }
}

int CBVMDDataTMP::OnTemporySetUpdate(int flag) {
    m_bVersionCheck = flag;
    return 1;
}

int CBVMDDataTMP::OnTemporyGetSize() {
    CVMutexLock lock(m_storeMutex);
    return m_pStorage != nullptr ? m_pStorage->GetLength() : 0;
}

// Clears the storage and the attached cache, then removes the old location's files when it differs
// from root.
int CBVMDDataTMP::OnTemporyClean() {
    {
        CVMutexLock lock(m_storeMutex);
        if (m_pStorage != nullptr) m_pStorage->Clear();
    }
    if (m_pCache != nullptr) m_pCache->Release();
    const char* indexName = IndexName(m_nDescription);
    const char* dataName = DataName(m_nDescription);
    // Example for the unit store: m_strPast + "DTTempidx.tmp" and m_strPast + "DTTempdat.tmp",
    // plus "DTTempdat.sdb" for every kind but indoor.
    if (indexName != nullptr && !m_strPast.IsEmpty() && m_strPast.Compare(m_strRoot) != 0) {
        CVString idx = m_strPast + indexName + ".tmp";
        CVString dat = m_strPast + dataName + ".tmp";
        CVFile::Remove(idx.GetBuffer(0));
        CVFile::Remove(dat.GetBuffer(0));
        if (!Indoor()) {
            CVString sdb = m_strPast + dataName + ".sdb";
            CVFile::Remove(sdb.GetBuffer(0));
        }
    }
    return 1;
}

int CBVMDDataTMP::OnTemporySave() {
    // Waits at most m_nSaveWaitMs (2000 ms from the constructor) for the store mutex; a busy store
    // answers 0 instead of blocking.
    if (m_storeMutex.Lock(m_nSaveWaitMs) != 1) return 0;
    int ok = m_pStorage != nullptr ? m_pStorage->Flush() : 0;
    m_storeMutex.Unlock();
    return ok;
}

}  // namespace _tamsu_framework
