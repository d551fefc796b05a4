/*
 * Keeps satellite image tiles by asking the tile server for the ones a view lacks, storing each
 * JPEG as it arrives in a fifo file storage keyed by the tile's key, and decoding stored tiles
 * into entities when queried. Request builds a URL, and Send tags the GET with a fresh counter.
 * HTTP events come back through Update, where RstProc appends each chunk to the receive buffer and
 * RstParse re-reads the whole answer, stores newly complete entries and asks for the remainder
 * through Resumed. m_packageMutex guards the package, counter, state and receive buffer, and
 * m_storeMutex guards the storage. Init must run first, because it supplies the configuration,
 * buffer and cache.
 */
#include "data/BVDDDataTMP.h"

#include <cstring>

#include "core/VComServer.h"
#include "core/VDataStorageInterface.h"
#include "core/VHttpClientPool.h"
#include "com/gdi/GDIImage.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBGeoImage.h"
#include "data/BVDBID.h"
#include "data/BVDBUrl.h"
#include "data/BVDEDataCfg.h"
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
using _tamsu_vi::VDelete;
using _tamsu_vi::VNew;

namespace {

// The state while satellite tiles are requested.
constexpr int32_t kStateRequested = 11;

// A block handed out by the storage or the decoder, freed with it.
struct OwnedBytes {
    char* data = nullptr;
    int length = 0;
    // Both Query paths fill this with memory that CVMem::Deallocate frees, so every return path
    // releases the JPEG bytes.
    ~OwnedBytes() { CVMem::Deallocate(data); }
};

}  // namespace

// The storage and the HTTP client are taken here rather than in Init, so Init only opens and
// configures them. m_nSaveWaitMs bounds how long OnTemporySave waits for the store mutex.
CBVDDDataTMP::CBVDDDataTMP()
    : m_nSaveWaitMs(2000),
      m_pCfg(nullptr),
      m_pCache(nullptr),
      m_pBuffer(nullptr),
      m_pPool(nullptr),
      m_pClient(nullptr),
      m_nCounter(0),
      m_nState(-1),
      m_pStorage(nullptr) {
    m_packageMutex.Create();
    m_storeMutex.Create();
    m_pStorage = BVMTCreateFileStorage();
    BVMTTakePooledClient(m_pPool, m_pClient);
}

CBVDDDataTMP::~CBVDDDataTMP() {
    // The client goes back to the pool first. The storage is closed under the store mutex so that
    // the close does not overlap a store, query or flush that holds that mutex.
    BVMTGiveBackPooledClient(m_pPool, m_pClient, this);
    Release();
    CVMutexLock lock(m_storeMutex);
    BVMTCloseStorage(m_pStorage);
}

int CBVDDDataTMP::Init(const CVString& dir, const CVString& formerDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       CBVMDCache* cache, int memCount, int fileCount, int fileBytes) {
    // Answers 0 with nothing changed when the directory is empty or any required pointer is null.
    if (dir.IsEmpty() || cfg == nullptr || buffer == nullptr || cache == nullptr) return 0;
    m_strDir = dir;
    m_strFormerDir = formerDir;
    m_pCfg = cfg;
    m_pBuffer = buffer;
    m_pCache = cache;
    CVString path = dir;
    if (!CVFile::IsDirectoryExist(path.GetBuffer(0))) CVFile::CreateDirectory(path.GetBuffer(0));
    {
        CVMutexLock lock(m_storeMutex);
        if (m_pStorage != nullptr) {
            // Opened as a fifo store named DMTempdat in dir, with memCount, fileCount and
            // fileBytes passed through unchanged.
            m_pStorage->Open(dir, CVString("DMTempdat"), CVString("fifo"), memCount, fileCount, fileBytes);
        }
    }
    if (m_pClient != nullptr) {
        m_pClient->SetKeepAlive(1);
        m_pClient->AttachHttpEventObserver(this);
        // Every answer carries this request type, and Update ignores events of any other type.
        m_pClient->SetRequestType(kBVDDTmpRequestType);
        m_pClient->SetTimeOut(10000);
        m_pClient->SetUseGzip(0);
    }
    CVMutexLock lock(m_packageMutex);
    m_nCounter = 0;
    // State -1 means no request is outstanding, so RstProc keeps any bytes it receives but does
    // not parse them.
    m_nState = -1;
    return 1;
}

void CBVDDDataTMP::Release() {
    // Only the directories and the borrowed pointers are forgotten; the storage and the client
    // stay until the object is destroyed.
    m_strDir.Empty();
    m_strFormerDir.Empty();
    m_pCfg = nullptr;
    m_pCache = nullptr;
    m_pBuffer = nullptr;
}

// ------------------------------------------------------------- requests

bool CBVDDDataTMP::BuildRequest(CBVDBID* const* ids, int from, int to, bool fromLast, CVString& url,
                                CVArray<CBVDBID>& out) {
    CVString texts;
    int named = 0;
    const CBVDBID* last = nullptr;
    // Walks from to-1 down to from when fromLast is set, and upward otherwise. For example, from
    // 0, to 3 with fromLast visits ids[2], ids[1], ids[0]. At most 500 ids are collected.
    for (int n = 0; n < to - from && out.GetSize() < kBVDDPackageMaxEntries; ++n) {
        CBVDBID* id = ids[fromLast ? to - 1 - n : from + n];
        // A fresh request skips tiles the current answer already delivered, while a follow-up
        // (fromLast false) takes every id it is given.
        if (id == nullptr || (fromLast && m_package.IsHaveLoadedData(id))) continue;
        CVString text;
        if (!id->GetDOMRID(text) || text.IsEmpty()) continue;
        // Only the first kBVDDUrlTiles texts go into the URL, yet every collected id joins out.
        // The expected count can therefore exceed what the server answers, and RstParse then asks
        // for the rest through Resumed.
        if (named < kBVDDUrlTiles) {
            if (named > 0) texts += ",";
            texts += text;
            ++named;
        }
        if (!BVAppend(out, *id)) return false;
        last = id;
    }
    // When nothing usable was collected there is no request. The URL's level comes from the last
    // id collected.
    if (last == nullptr) return false;
    CBVDBUrl builder;
    return builder.GetDomUnits(url, last->m_reqLevel, texts) != 0 && !url.IsEmpty();
}

int CBVDDDataTMP::Send(CVString& url, CVArray<CBVDBID>& ids) {
    // Callers hold the package mutex. The counter moves on even if sending fails, so RstProc drops
    // every answer that belongs to an earlier request.
    m_nCounter += 1;
    m_nState = kStateRequested;
    m_package.Release();
    m_package.m_arrIds.Copy(ids);
    m_package.m_nExpected = m_package.m_arrIds.GetSize();
    // A size mismatch means the copy ran short. On any failure the package is cleared again, which
    // leaves no request outstanding.
    if (m_package.m_nExpected != ids.GetSize() || !m_recv.Init(1024) || m_pClient == nullptr ||
        !m_pClient->RequestGet(url, m_nCounter, 1)) {
        m_package.Release();
        return 0;
    }
    return 1;
}

int CBVDDDataTMP::Request(CBVDBID** ids, int count) {
    if (ids == nullptr || count <= 0) return 0;
    CVMutexLock lock(m_packageMutex);
    bool allSent = true;
    // Searching from the last id, the first non-null id missing from the outstanding request stops
    // the scan. With no request outstanding, every id counts as unsent.
    for (int i = count - 1; i >= 0 && allSent; --i) {
        if (ids[i] != nullptr && !m_package.IsHaveSendedData(ids[i])) allSent = false;
    }
    if (allSent) return 0;
    CVString url;
    CVArray<CBVDBID> wanted;
    if (!BuildRequest(ids, 0, count, true, url, wanted)) return 0;
    return Send(url, wanted);
}

int CBVDDDataTMP::Resumed() {
    // The ids from the complete count to the end were asked for but not yet delivered.
    const int from = m_package.m_nComplete;
    const int to = m_package.m_arrIds.GetSize();
    if (from >= to) return 0;
    CVArray<CBVDBID*> pointers;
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

void CBVDDDataTMP::Abandon(uint32_t requestId) {
    CVMutexLock lock(m_packageMutex);
    // Only the current request is dropped. Expected 0 makes Read ignore further bytes and makes
    // the Has checks answer 0, so Request may ask for those tiles again.
    if (requestId == m_nCounter) m_package.m_nExpected = 0;
}

int CBVDDDataTMP::Update(void* /*sender*/, unsigned int event, unsigned long wParam, unsigned long lParam,
                         _tamsu_vi::tag_MessageExtParam const& ext) {
    // Events of any other request type answer 0 and are left alone.
    if (ext.nRequestType != static_cast<uint32_t>(kBVDDTmpRequestType)) return 0;
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_DATA:
            // wParam carries the chunk and lParam its length, while nUserData carries the counter
            // that Send gave the request.
            RstProc(reinterpret_cast<const char*>(wParam), lParam, ext.nUserData);
            break;
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            RstProc(reinterpret_cast<const char*>(wParam), lParam, ext.nUserData);
            // An answer that ended with tiles missing and sent no follow-up
            // ends the batch, so that the next view asks for them again.
            CVMutexLock lock(m_packageMutex);
            if (ext.nUserData == m_nCounter && m_package.m_nComplete < m_package.m_nExpected) {
                m_package.m_nExpected = 0;
            }
            break;
        }
        // The batch is abandoned; its tiles can be requested again. A range
        // the server would not honour is not retried for satellite tiles.
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_NO_MEMORY:
        case _tamsu_vi::HTTP_EVENT_RANGE_REFUSED:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            Abandon(ext.nUserData);
            break;
        default:
            break;
    }
    return 1;
}

int CBVDDDataTMP::RstProc(const char* data, unsigned long len, uint32_t requestId) {
    CVMutexLock lock(m_packageMutex);
    // An answer tagged with any other counter is stale and is dropped with -1.
    if (requestId != m_nCounter) return -1;
    if (data != nullptr && len > 0) {
        void* room = m_recv.GetBytes(len, 1024);
        if (room == nullptr) return -1;
        std::memcpy(room, data, len);
        m_recv.AddUsed(len);
    }
    // The buffer always holds the answer from its first byte, as Read needs. Outside the requested
    // state the bytes are kept but not parsed.
    if (m_nState == kStateRequested) RstParse(static_cast<const char*>(m_recv.GetData()), m_recv.GetUsed());
    return 0;
}

int CBVDDDataTMP::StoreEntry(int i) {
    // An entry with a negative offset stores nothing, not even the default image.
    if (!m_package.HasEntryOffset(i)) return 0;
    CVString key;
    if (!m_package.m_arrIds.GetData()[i].GetDOMCID(key) || key.IsEmpty()) return 0;
    const int32_t size = m_package.GetEntrySize(i);
    const char* payload = nullptr;
    if (size > 0) {
        payload = m_package.GetEntryData(i);
    } else if (size == 0 && m_pCfg != nullptr && m_pCfg->m_domStyle.HasDefaultImage()) {
        // The server has no image for the tile: it shows the default one.
        payload = reinterpret_cast<const char*>(m_pCfg->m_domStyle.GetDefaultImage());
    }
    const int32_t length = size > 0 ? size : (payload != nullptr ? m_pCfg->m_domStyle.GetDefaultImageLength() : 0);
    // A size below 0, or a size of 0 with no default image, leaves nothing to store, and the
    // method answers 0.
    if (payload == nullptr || length <= 0) return 0;
    CVMutexLock lock(m_storeMutex);
    if (m_pStorage == nullptr) return 0;
    // A tile that is already stored is replaced by the new bytes.
    if (m_pStorage->IsExist(key)) m_pStorage->Remove(key);
    return m_pStorage->SetKey(key, const_cast<char*>(payload), length);
}

int CBVDDDataTMP::RstParse(const char* data, unsigned long len) {
    m_package.Read(data, len);
    if (!m_package.IsHaveReadedData()) return 0;
    int stored = 0;
    // Only entries that became complete in this parse are stored, bounded by the number of ids
    // held.
    for (int i = m_package.m_nReadStart; i < m_package.m_nComplete && i < m_package.m_arrIds.GetSize(); ++i) {
        stored = StoreEntry(i);
    }
    // For example, with 30 ids expected and 20 listed in the server's table, once all 20 are
    // complete ids 20 to 29 go out in a new request. Its new counter makes RstProc drop the rest
    // of this answer.
    if (m_package.m_nComplete == m_package.m_nCount && m_package.m_nComplete < m_package.m_nExpected) Resumed();
    if (stored != 0) _tamsu_vi::CVMsg::PostMessage(kBVMDOfflineMessage, kBVDDTilesStoredCode, 0);
    return 0;
}

// ------------------------------------------------------------- reading

int CBVDDDataTMP::IsExisted(const CBVDBID* id) {
    CVString key;
    // Answers 1 only when the tile's key is in the storage. A null id, or one without a key, gives
    // 0.
    if (id == nullptr || !id->GetDOMCID(key) || key.IsEmpty()) return 0;
    CVMutexLock lock(m_storeMutex);
    return m_pStorage != nullptr && m_pStorage->IsExist(key) ? 1 : 0;
}

CBVDBEntiy* CBVDDDataTMP::Query(const CBVDBID* id) {
    CVString key;
    if (id == nullptr || m_pCfg == nullptr || !id->GetDOMCID(key) || key.IsEmpty()) return nullptr;
    OwnedBytes jpeg;
    // Inside the covered area the tile must come from the storage, and a miss gives null.
    if (m_pCfg->m_directory.IsHasDOM(id->m_level, &id->m_bound)) {
        CVMutexLock lock(m_storeMutex);
        if (m_pStorage == nullptr || !m_pStorage->GetKey(key, jpeg.data, jpeg.length) || jpeg.data == nullptr ||
            jpeg.length <= 0) {
            return nullptr;
        }
    } else {
        // Outside the covered area every tile shows the default image.
        const int32_t length = m_pCfg->m_domStyle.GetDefaultImageLength();
        if (!m_pCfg->m_domStyle.HasDefaultImage() || length <= 0) return nullptr;
        // The default image is copied into an owned block so that both paths free jpeg the same
        // way.
        jpeg.data = static_cast<char*>(CVMem::Allocate(static_cast<unsigned long>(length), __FILE__, __LINE__));
        if (jpeg.data == nullptr) return nullptr;
        std::memcpy(jpeg.data, m_pCfg->m_domStyle.GetDefaultImage(), static_cast<size_t>(length));
        jpeg.length = length;
    }
    int length = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    int bits = 0;
    char* pixels = nullptr;
    // The decoder answers a corrupt image and memory running out alike; a
    // corrupt image fails every time, so only one failing twice is dropped
    // (and fetched again).
    for (int attempt = 0; attempt < 2 && pixels == nullptr; ++attempt) {
        length = jpeg.length;
        pixels = _tamsu_vi::TranslateJpeg2BmpData(jpeg.data, &length, &width, &height, &bits);
    }
    if (pixels == nullptr) {
        CVMutexLock lock(m_storeMutex);
        // Only a stored tile is removed; the default image used outside the covered area is never
        // stored.
        if (m_pStorage != nullptr && m_pCfg->m_directory.IsHasDOM(id->m_level, &id->m_bound)) m_pStorage->Remove(key);
        return nullptr;
    }
    CBVDBGeoImage image;
    image.SetData(pixels, length, width, height, bits);
    // The entity holds the decoded image layer followed by two empty BARC layers.
    CBVDBGeoLayer images;
    images.SetType(BVDB_GEOOBJ_IMAGE);
    CBVDBGeoLayer empty;
    empty.SetType(BVDB_GEOOBJ_BARC);
    CBVDBEntiy* entity = VNew<CBVDBEntiy>(1, __FILE__, __LINE__);
    if (entity == nullptr) return nullptr;
    entity->SetID(*id);
    if (!images.Attach(BVDB_GEOOBJ_IMAGE, 0, &image) || !entity->Add(images) || !entity->Add(empty) ||
        !entity->Add(empty)) {
        // On any failure the entity is deleted; on success the caller receives it.
        VDelete(entity);
        return nullptr;
    }
    return entity;
}

// ------------------------------------------------------------- commands

int CBVDDDataTMP::OnCommand(int32_t action, void* /*in*/, void** /*out*/) {
    // Actions other than the three temporary-store ones answer 0.
    switch (action) {
        case EBVDD_ACTION_TEMPORY_GETSIZE:
            return OnTemporyGetSize();
        case EBVDD_ACTION_TEMPORY_CLEAN:
            return OnTemporyClean();
        case EBVDD_ACTION_TEMPORY_SAVE:
            return OnTemporySave();
        default:
            return 0;
    }
}

int CBVDDDataTMP::OnTemporyGetSize() {
    CVMutexLock lock(m_storeMutex);
    return m_pStorage != nullptr ? m_pStorage->GetLength() : 0;
}

int CBVDDDataTMP::OnTemporyClean() {
    {
        CVMutexLock lock(m_storeMutex);
        if (m_pStorage != nullptr) m_pStorage->Clear();
    }
    if (m_pCache != nullptr) m_pCache->Release();
    // A former directory that differs from the current one loses its DMTempidx.tmp and
    // DMTempdat.tmp files. The current storage was already cleared above, and the method always
    // answers 1.
    if (!m_strFormerDir.IsEmpty() && m_strFormerDir.Compare(m_strDir) != 0) {
        CVString idx = m_strFormerDir + "DMTempidx" + ".tmp";
        CVString dat = m_strFormerDir + "DMTempdat" + ".tmp";
        CVFile::Remove(idx.GetBuffer(0));
        CVFile::Remove(dat.GetBuffer(0));
    }
    return 1;
}

int CBVDDDataTMP::OnTemporySave() {
    // Waits at most m_nSaveWaitMs (2000 from the constructor) for the store mutex. Unless Lock
    // answers 1 it returns 0 without flushing; otherwise it answers the Flush result.
    if (m_storeMutex.Lock(m_nSaveWaitMs) != 1) return 0;
    const int ok = m_pStorage != nullptr ? m_pStorage->Flush() : 0;
    m_storeMutex.Unlock();
    return ok;
}

}  // namespace _tamsu_framework
