/*
 * Holds the parts shared by the street tile stores: id lists, a locked mission queue, and
 * CBVSTDataTMP, which holds up to kBVSTSlots pooled HTTP clients and one fifo file storage.
 * Subclasses supply CacheKey, RequestUrl and SameTile. SendOn puts an id first in a slot's
 * in-flight list and sends it with a new counter. RstProc appends body chunks to that slot's
 * buffer while the counter still matches, and StoreBody, ReadStored and QueryStoredImage move
 * bodies in and out of storage. m_mutexA guards slots and the pending set, m_mutexB the storage;
 * where both are held, m_mutexA is taken first.
 */
#include "data/BVSTDataTMP.h"

#include <cstring>

#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoImage.h"
#include "data/BVMDCache.h"
#include "data/BVMTTools.h"
#include "data/BVSTComponents.h"
#include "vos/VFile.h"
#include "vos/VMem.h"

namespace _tamsu_framework {

using _tamsu_vi::CVFile;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;

// A new entity of id with one layer of type holding a copy of every object.
CBVDBEntiy* BVSTMakeEntity(const CBVDBID& id, EBVDBGeoObjType type, CBVDBGeoObj* const* objects, int count) {
    CBVDBGeoLayer layer;
    layer.SetType(type);
    for (int i = 0; i < count; ++i) {
        // A failing add returns before any entity is made, so nothing has to be freed.
        if (!layer.Add(type, 0, objects[i])) return nullptr;
    }
    CBVDBEntiy* entity = _tamsu_vi::VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (entity == nullptr) return nullptr;
    entity->SetID(id);
    // The layer is local, so the entity has to take it in Add. If it does not, the new entity is
    // freed and null returned.
    if (!entity->Add(layer)) {
        _tamsu_vi::VDelete(entity);
        return nullptr;
    }
    return entity;
}

// ------------------------------------------------------------- id lists

int CBVSTBinaryPackage::Init() {
    m_arrIds.RemoveAll();
    m_nRequested = 0;
    m_pData = nullptr;
    m_nLength = 0;
    return 1;
}

bool CBVSTBinaryPackage::PutFirst(const CBVDBID& id) {
    const int before = m_arrIds.GetSize();
    // Success is judged by the size growing by one, since InsertAt reports nothing.
    m_arrIds.InsertAt(0, id);
    // The requested count always follows the size, so IsPending and IsHaveSendedData see the same
    // ids as the array.
    m_nRequested = m_arrIds.GetSize();
    return m_arrIds.GetSize() == before + 1;
}

bool CBVSTBinaryPackage::PutLast(const CBVDBID& id) {
    const bool ok = BVAppend(m_arrIds, id);
    m_nRequested = m_arrIds.GetSize();
    return ok;
}

unsigned long CBVSTBinaryPackage::Read(const char* data, unsigned long length) {
    if (data != nullptr && length != 0) {
        // Only the pointer is kept, not a copy. It is valid only while the slot's buffer holds the
        // body.
        m_pData = data;
        m_nLength = static_cast<uint32_t>(length);
    }
    // The length comes back even when null data or a zero length left the package unchanged.
    return length;
}

void CBVSTBinaryPackage::DropFirst() {
    if (m_arrIds.GetSize() > 0) m_arrIds.RemoveAt(0);
    m_nRequested = m_arrIds.GetSize();
}

CBVSTMissionQueue::CBVSTMissionQueue() : m_nOmit(-1) { m_mutex.Create(); }

int CBVSTMissionQueue::GetHead(CBVDBID& id) {
    CVMutexLock lock(m_mutex);
    if (m_arrIds.GetSize() == 0) return 0;
    // Take and remove happen under one lock, so two slots never get the same head id.
    id = m_arrIds[0];
    m_arrIds.RemoveAt(0);
    return 1;
}

int CBVSTMissionQueue::GetSize() {
    CVMutexLock lock(m_mutex);
    return m_arrIds.GetSize();
}

void CBVSTMissionQueue::RemoveAll() {
    CVMutexLock lock(m_mutex);
    m_arrIds.RemoveAll();
}

void CBVSTMissionQueue::Release() {
    CVMutexLock lock(m_mutex);
    m_arrIds.RemoveAll();
    m_nOmit = -1;
}

int CBVSTMissionQueue::SetOmit(int32_t type) {
    CVMutexLock lock(m_mutex);
    m_nOmit = type;
    return 1;
}

int CBVSTMissionQueue::AddTailUnique(const CBVDBID& id, bool byReqLevel) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < m_arrIds.GetSize(); ++i) {
        const CBVDBID& q = m_arrIds.GetData()[i];
        // byReqLevel chooses which level two ids must share. For example, ids equal in version,
        // column and row but with request levels 3 and 4 are both kept when it is true.
        const bool sameLevel = byReqLevel ? q.m_reqLevel == id.m_reqLevel : q.m_dataLevel == id.m_dataLevel;
        if (q.m_version == id.m_version && sameLevel && q.m_col == id.m_col && q.m_row == id.m_row) return 1;
    }
    // Add's result is not checked, so the answer is 1 whether or not the id was appended.
    m_arrIds.Add(id);
    return 1;
}

// ------------------------------------------------------------- the store

CBVSTDataTMP::CBVSTDataTMP(int clientCount, int requestType)
    : m_pCfg(nullptr),
      m_pCache(nullptr),
      m_pBuffer(nullptr),
      m_pPool(nullptr),
      m_nClients(0),
      m_nRequestType(requestType),
      m_pStorage(nullptr) {
    m_mutexA.Create();
    m_mutexB.Create();
    m_pPool = BVMTCreateClientPool();
    // Clients are taken until the pool gives none or the slots run out. m_nClients counts only the
    // ones held, and every later loop stops at it.
    for (int i = 0; m_pPool != nullptr && i < clientCount && i < kBVSTSlots; ++i) {
        _tamsu_vi::CVHttpClient* client = m_pPool->GetHttpClient();
        if (client == nullptr) break;
        m_slots[m_nClients++].client = client;
    }
    m_pStorage = BVMTCreateFileStorage();
}

// Detaching before cancelling means no event of the cancelled requests reaches this store.
void CBVSTDataTMP::DetachClients() {
    for (int i = 0; i < m_nClients; ++i) {
        m_slots[i].client->DetachHttpEventObserver(this);
        m_slots[i].client->CancelRequest();
    }
}

CBVSTDataTMP::~CBVSTDataTMP() {
    DetachClients();
    for (int i = 0; i < m_nClients; ++i) {
        // Clients go back to the pool before the pool itself is released.
        m_pPool->ReleaseHttpClient(m_slots[i].client);
        m_slots[i].client = nullptr;
    }
    m_nClients = 0;
    if (m_pPool != nullptr) m_pPool->Release();
    m_pPool = nullptr;
    CVMutexLock lock(m_mutexB);
    // The storage is closed under m_mutexB, like every other storage access.
    BVMTCloseStorage(m_pStorage);
}

int CBVSTDataTMP::Init(const CVString& dir, const CVString& secondDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       CBVMDCache* cache, int memCount, int fileSize, int maxCount) {
    // The second directory may be empty. The first, the configuration, the buffer and the cache
    // are required.
    if (dir.IsEmpty() || cfg == nullptr || buffer == nullptr || cache == nullptr) return 0;
    m_strDir = dir;
    m_strSecondDir = secondDir;
    m_pCfg = cfg;
    m_pBuffer = buffer;
    m_pCache = cache;
    if (!CVFile::IsDirectoryExist(m_strDir.GetBuffer(0))) CVFile::CreateDirectory(m_strDir.GetBuffer(0));
    {
        CVMutexLock lock(m_mutexB);
        if (m_pStorage != nullptr) {
            m_pStorage->Close();
            // Close, then Open, lets Init run again. The storage reopens as "fifo" under the
            // subclass's store name with the given limits.
            m_pStorage->Open(dir, m_strStoreName, CVString("fifo"), memCount, fileSize, maxCount);
        }
    }
    CVMutexLock lock(m_mutexA);
    for (int i = 0; i < m_nClients; ++i) {
        _tamsu_vi::CVHttpClient* client = m_slots[i].client;
        client->SetKeepAlive(1);
        // Detaching first keeps a repeated Init from registering this observer twice.
        client->DetachHttpEventObserver(this);
        client->AttachHttpEventObserver(this);
        client->SetRequestType(m_nRequestType);
        client->SetTimeOut(10000);
        client->SetUseGzip(0);
        client->m_bRangeInUrl = 1;
        // Counters restart at 0. Events from before Init that carry a higher counter no longer
        // match.
        m_slots[i].counter = 0;
    }
    return 1;
}

void CBVSTDataTMP::Release() {
    // Clients are cancelled but kept. Release leaves the clients and the storage for a later Init.
    for (int i = 0; i < m_nClients; ++i) m_slots[i].client->CancelRequest();
    CVMutexLock lock(m_mutexA);
    m_strDir.Empty();
    m_strSecondDir.Empty();
    m_pCfg = nullptr;
    m_pCache = nullptr;
    m_pBuffer = nullptr;
    for (int i = 0; i < kBVSTSlots; ++i) {
        m_slots[i].buffer.Release();
        m_slots[i].list.Release();
        // Mode -1 again marks each slot as fetching nothing.
        m_slots[i].mode = -1;
    }
    m_pending.Release();
}

int CBVSTDataTMP::SlotOf(const void* sender) const {
    for (int i = 0; i < m_nClients; ++i) {
        if (m_slots[i].client == sender) return i;
    }
    return -1;
}

int CBVSTDataTMP::SendOn(int slot, const CBVDBID& id) {
    CVString url;
    // A slot outside the clients held, or an id without a URL, sends nothing and leaves the slot
    // unchanged.
    if (slot < 0 || slot >= m_nClients || !RequestUrl(id, url) || url.IsEmpty()) return 0;
    uint32_t counter = 0;
    {
        CVMutexLock lock(m_mutexA);
        Slot& s = m_slots[slot];
        // The counter rises before the request goes out, so any event of the slot's earlier
        // request already fails the counter check.
        counter = ++s.counter;
        s.buffer.Release();
        s.buffer.Init(1024);
        // PutFirst places the new id in front, so list.First() is the tile this request fetches.
        if (!s.list.PutFirst(id)) return 0;
    }
    // The request is made outside the lock, so the HTTP thread can take m_mutexA for events while
    // it runs.
    if (m_slots[slot].client->RequestGet(url, counter, 1)) return 1;
    CVMutexLock lock(m_mutexA);
    // When the client refuses, the slot's whole in-flight list is emptied.
    m_slots[slot].list.Release();
    return 0;
}

int CBVSTDataTMP::RstProc(const void* sender, const char* data, unsigned long length, uint32_t requestId) {
    CVMutexLock lock(m_mutexA);
    const int slot = SlotOf(sender);
    if (slot < 0 || m_slots[slot].counter != requestId) return -1;
    // An empty chunk is accepted and adds nothing.
    if (data == nullptr || length == 0) return 0;
    CBVDBBuffer& buffer = m_slots[slot].buffer;
    // GetBytes gives room for length more bytes after those already used. The 1024 is passed along
    // with the request.
    void* room = buffer.GetBytes(length, 1024);
    if (room == nullptr) return -1;
    std::memcpy(room, data, length);
    // The used count grows only after the copy, so a failed GetBytes leaves earlier chunks intact.
    buffer.AddUsed(length);
    return 0;
}

int CBVSTDataTMP::IsPending(const CBVDBID& id) const {
    // Callers such as Request hold m_mutexA, since m_pending is read here without taking it.
    if (m_pending.m_nRequested <= 0) return 0;
    for (int i = 0; i < m_pending.m_arrIds.GetSize(); ++i) {
        if (SameTile(m_pending.m_arrIds.GetData()[i], id)) return 1;
    }
    return 0;
}

void CBVSTDataTMP::ClearPending() {
    CVMutexLock lock(m_mutexA);
    m_pending.Release();
}

int CBVSTDataTMP::IsRequestIng(const CBVDBID* id) {
    if (id == nullptr) return 0;
    for (int i = 0; i < m_nClients; ++i) {
        bool same = false;
        {
            CVMutexLock lock(m_mutexA);
            const CBVDBID* current = m_slots[i].list.First();
            // The lock covers only reading the slot's first id. IsBusy is asked after it is
            // released.
            same = current != nullptr && SameTile(*current, *id);
        }
        if (same && m_slots[i].client->IsBusy()) return 1;
    }
    return 0;
}

int CBVSTDataTMP::StoreBody(CVString& key, const char* data, int length) {
    CVMutexLock lock(m_mutexB);
    if (m_pStorage == nullptr || data == nullptr || length <= 0) return 0;
    // An existing body under the key is removed first, so the new body replaces it.
    if (m_pStorage->IsExist(key)) m_pStorage->Remove(key);
    return m_pStorage->SetKey(key, const_cast<char*>(data), length) ? 1 : 0;
}

CBVDBEntiy* CBVSTDataTMP::QueryStoredImage(const CBVDBID& id, CVString& key, PictureDecoder decode) {
    int length = 0;
    char* data = ReadStored(key, length);
    if (data == nullptr) return nullptr;
    unsigned width = 0;
    unsigned height = 0;
    int depth = 0;
    // The decoder may rewrite length, which then holds the size of the pixel data passed to the
    // image.
    char* pixels = decode(data, &length, &width, &height, &depth);
    CVMem::Deallocate(data);
    // A stored body that does not decode is removed, so later queries do not read and fail on it
    // again.
    if (pixels == nullptr) {
        RemoveStored(key);
        return nullptr;
    }
    CBVDBGeoImage image;
    image.SetObjType(BVDB_GEOOBJ_IMAGE);
    image.SetData(pixels, length, width, height, depth);
    // The image lives on the stack. BVSTMakeEntity adds it to a layer that holds a copy, and that
    // layer goes into the entity.
    CBVDBGeoObj* objects[1] = {&image};
    return BVSTMakeEntity(id, BVDB_GEOOBJ_IMAGE, objects, 1);
}

char* CBVSTDataTMP::ReadStored(CVString& key, int& length) {
    length = 0;
    char* data = nullptr;
    CVMutexLock lock(m_mutexB);
    // Any failed read, including a zero length, comes back as null with length 0.
    if (m_pStorage == nullptr || !m_pStorage->GetKey(key, data, length) || data == nullptr || length <= 0) {
        CVMem::Deallocate(data);
        length = 0;
        return nullptr;
    }
    return data;
}

void CBVSTDataTMP::RemoveStored(CVString& key) {
    CVMutexLock lock(m_mutexB);
    if (m_pStorage != nullptr) m_pStorage->Remove(key);
}

int CBVSTDataTMP::IsExisted(const CBVDBID* id) {
    CVString key;
    if (id == nullptr || !CacheKey(*id, key) || key.IsEmpty()) return 0;
    CVMutexLock lock(m_mutexB);
    return m_pStorage != nullptr && m_pStorage->IsExist(key) ? 1 : 0;
}

int CBVSTDataTMP::OnTemporyGetSize() {
    CVMutexLock lock(m_mutexB);
    if (m_pStorage == nullptr) return 0;
    // Flushing first makes the length include data not yet written.
    m_pStorage->Flush();
    return m_pStorage->GetLength();
}

int CBVSTDataTMP::OnTemporyClean() {
    {
        CVMutexLock lock(m_mutexB);
        if (m_pStorage != nullptr) {
            m_pStorage->Flush();
            m_pStorage->Clear();
        }
    }
    // Cleaning also empties the entity cache, so no entity decoded from a cleared body stays
    // reachable.
    if (m_pCache != nullptr) m_pCache->Release();
    return 1;
}

}  // namespace _tamsu_framework
