/*
 * Implements the street-grid tile store. Request turns a batch of ids into the queue and the
 * pending set, then gives one queued tile to each free client slot through SendOn. The HTTP
 * threads report back through Update: RstProc appends body chunks, and on completion RstParse
 * either stores the body or posts the area answer, after which Resumed puts the next queued tile
 * on the same slot. OnQueryStreetByBound borrows slot 0 for the area question and marks it area
 * mode, so its answer is read by BVSGParseAreaAnswer instead of being stored. Slot mode, list,
 * buffer and counter are shared with those threads under m_mutexA. Update checks the counter
 * stamped on each request to ignore answers to replaced ones.
 */
#include "data/BVSGDataTMP.h"

#include <cstring>

#include "com/gdi/GDIImage.h"
#include "com/util/json/cJSON.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBUrl.h"
#include "data/BVDEDataCfg.h"
#include "data/BVSTComponents.h"
#include "data/MapStatus.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::cJSON;
using _tamsu_vi::CVArray;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;

int BVSGParseAreaAnswer(const char* data, unsigned long length) {
    // The upper bound keeps length + 1 below the allocation from wrapping to a tiny size.
    if (data == nullptr || length == 0 || length > 0x7FFFFFFFul) return 0;
    // The body buffer is not zero-terminated, but cJSON_Parse reads up to a terminating zero, so
    // the bytes are copied with one added.
    char* text = static_cast<char*>(CVMem::Allocate(length + 1, __FILE__, __LINE__));
    if (text == nullptr) return 0;
    std::memcpy(text, data, length);
    text[length] = 0;
    cJSON* root = _tamsu_vi::cJSON_Parse(text);
    // The parsed tree holds its own values, so the copy can go as soon as parsing ends.
    CVMem::Deallocate(text);
    if (root == nullptr) return 0;
    int yes = 0;
    // A root that is not an object (an array or a bare number) yields no items, and the answer
    // stays 0.
    cJSON* result = root->type == _tamsu_vi::cJSON_Object ? _tamsu_vi::cJSON_GetObjectItem(root, "result") : nullptr;
    cJSON* content = root->type == _tamsu_vi::cJSON_Object ? _tamsu_vi::cJSON_GetObjectItem(root, "content") : nullptr;
    if (result != nullptr && result->type == _tamsu_vi::cJSON_Object && content != nullptr &&
        content->type == _tamsu_vi::cJSON_Object) {
        cJSON* error = _tamsu_vi::cJSON_GetObjectItem(result, "error");
        cJSON* count = _tamsu_vi::cJSON_GetObjectItem(content, "ptcnt");
        // For example, {"result":{"error":0},"content":{"ptcnt":3}} gives 1. A "ptcnt" of 0, or an
        // "error" given as the text "0", gives 0.
        yes = error != nullptr && error->type == _tamsu_vi::cJSON_Number && error->valuedouble == 0 &&
                      count != nullptr && count->type == _tamsu_vi::cJSON_Number && count->valuedouble > 0
                  ? 1
                  : 0;
    }
    // Deleting the root frees every item fetched from it, so none of them is used after this.
    _tamsu_vi::cJSON_Delete(root);
    return yes;
}

int CBVSGBinaryPackage::IsHaveSendedData(const CBVDBID& id) const {
    // A package whose requested count is 0 counts as empty even if ids remain in its array.
    if (m_nRequested <= 0) return 0;
    for (int i = 0; i < m_arrIds.GetSize(); ++i) {
        if (m_arrIds.GetData()[i].IsESSGRID(id)) return 1;
    }
    return 0;
}

// The store name picks this store's file in the shared storage directory when the base Init opens
// it.
CBVSGDataTMP::CBVSGDataTMP() : CBVSTDataTMP(kBVSTSlots, kBVSGTmpRequestType), m_nScreenType(0) {
    m_strStoreName = "SSGTempdat";
}

int CBVSGDataTMP::Init(const CVString& dir, const CVString& secondDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer,
                       CBVMDCache* cache, int memCount, int fileSize, int maxCount, int screenType) {
    // The base refuses an empty dir or a null cfg, buffer or cache. The screen type is then left
    // as it was.
    if (!CBVSTDataTMP::Init(dir, secondDir, cfg, buffer, cache, memCount, fileSize, maxCount)) return 0;
    m_nScreenType = screenType;
    CVMutexLock lock(m_mutexA);
    // Mode -1 means neither tiles nor the area question, until Request or OnQueryStreetByBound
    // sets one.
    for (int i = 0; i < kBVSTSlots; ++i) m_slots[i].mode = -1;
    return 1;
}

int CBVSGDataTMP::RequestUrl(const CBVDBID& id, CVString& url) const {
    CVString text;
    // An id with no request text gets no URL, so SendOn and Resumed send nothing for it.
    if (!id.GetSSGRID(text)) return 0;
    CBVDBUrl builder;
    return builder.GetSSGUnits(url, id.m_reqLevel, text, m_nScreenType);
}

int CBVSGDataTMP::PendingCount() {
    CVMutexLock lock(m_mutexA);
    return m_pending.m_arrIds.GetSize();
}

int CBVSGDataTMP::InFlightCount() {
    CVMutexLock lock(m_mutexA);
    int n = 0;
    for (int i = 0; i < kBVSTSlots; ++i) n += m_slots[i].list.m_arrIds.GetSize();
    return n;
}

int CBVSGDataTMP::Request(CBVDBID* const* ids, int count) {
    if (ids == nullptr || count <= 0) return 0;
    CVArray<CBVDBID> collected;
    {
        CVMutexLock lock(m_mutexA);
        bool allPending = true;
        // Null pointers neither count as pending nor end the scan.
        for (int i = 0; i < count && allPending; ++i) {
            if (ids[i] != nullptr && !IsPending(*ids[i])) allPending = false;
        }
        // Returning here keeps the current queue, so repeating a batch already in flight does not
        // restart its fetches.
        if (allPending) return 0;
        // The queue is replaced, not extended. Ids of an earlier batch that were not yet sent are
        // dropped here.
        m_queue.RemoveAll();
        // The scan runs from the last pointer to the first, so the last id ends up at the head of
        // the queue and is fetched first.
        for (int i = count - 1; i >= 0 && collected.GetSize() < kBVSTMaxTiles; --i) {
            CVString text;
            if (ids[i] == nullptr || IsPending(*ids[i]) || !ids[i]->GetSSGRID(text) || text.IsEmpty()) continue;
            // A failed append stops collecting. The ids gathered so far still become the queue and
            // the pending set.
            if (!BVAppend(collected, *ids[i])) break;
            // AddTail skips an id already queued for the same tile, while collected keeps every id
            // that passed the checks.
            m_queue.AddTail(*ids[i]);
        }
        m_pending.Release();
        m_pending.m_arrIds.Copy(collected);
        // IsPending looks only while the requested count is above 0, so the count has to follow
        // the copy.
        m_pending.m_nRequested = m_pending.m_arrIds.GetSize();
    }
    for (int slot = 0; slot < m_nClients; ++slot) {
        {
            // A slot asking the area question keeps at it.
            CVMutexLock lock(m_mutexA);
            // Any other slot, including one whose area question has finished, switches to tiles
            // mode before it takes an id.
            if (m_slots[slot].mode == kBVSGModeArea && m_slots[slot].client->IsBusy()) continue;
            m_slots[slot].mode = kBVSGModeTiles;
        }
        CBVDBID id;
        // The loop stops once the queue is empty, so a batch of two ids uses two slots at most.
        if (!m_queue.GetHead(id)) break;
        // SendOn stamps a fresh counter, so Update ignores any late answer to the slot's previous
        // request.
        SendOn(slot, id);
    }
    return collected.GetSize() > 0 ? 1 : 0;
}

int CBVSGDataTMP::OnQueryStreetByBound(const CMapStatus* status) {
    // Without clients nothing is sent, yet the call still reports 1.
    if (m_nClients == 0) return 1;
    if (status == nullptr) return 0;
    CVRect bound = status->mapRound.GetBoundRect();
    // GetBoundRect may give a rect with swapped edges. Normalising puts the smaller values first
    // before they go into the URL.
    bound.NormalizeRect();
    CVString url;
    CBVDBUrl builder;
    if (!builder.GetStreetByBoundUrl(url, bound.left, bound.top, bound.right, bound.bottom) || url.IsEmpty()) {
        return 0;
    }
    Slot& s = m_slots[0];
    // The cancel happens outside the lock. Events from the cancelled request still carry the old
    // counter and are dropped once the counter below is raised.
    s.client->CancelRequest();
    uint32_t counter = 0;
    {
        CVMutexLock lock(m_mutexA);
        s.mode = kBVSGModeArea;
        // The tile the client was fetching is asked for again later.
        s.list.Release();
        s.buffer.Release();
        // The buffer is emptied so the area answer is not appended after leftover tile bytes.
        s.buffer.Init(1024);
        counter = ++s.counter;
    }
    // The counter travels as the request's user data and comes back as ext.nUserData in Update.
    return s.client->RequestGet(url, counter, 1) ? 1 : 0;
}

void CBVSGDataTMP::DropAll() {
    CVMutexLock lock(m_mutexA);
    for (int i = 0; i < kBVSTSlots; ++i) m_slots[i].list.Release();
    m_pending.Release();
}

int CBVSGDataTMP::RstParse(void* sender, int32_t mode) {
    // The lock is held for the whole parse, including StoreBody, which then takes m_mutexB:
    // m_mutexA first, m_mutexB second.
    CVMutexLock lock(m_mutexA);
    const int slot = SlotOf(sender);
    if (slot < 0) return -1;
    Slot& s = m_slots[slot];
    const char* data = static_cast<const char*>(s.buffer.GetData());
    const uint32_t used = s.buffer.GetUsed();
    if (mode == kBVSGModeArea) {
        // An empty answer says nothing: the question failed.
        const int lParam = used == 0 || data == nullptr ? 2 : BVSGParseAreaAnswer(data, used);
        // lParam is 1 for yes, 0 for no or non-JSON bytes, and 2 for an empty answer. The return
        // of 0 keeps Update from requeueing anything.
        _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSGAreaCode, lParam);
        return 0;
    }
    // A completion with nothing in flight, for example after DropAll, is reported as a dropped
    // tile.
    if (s.list.First() == nullptr) return -2;
    // A tile without a body (a 404) is dropped like a failed transfer;
    // queued again it would be fetched over and over.
    CVString key;
    if (used == 0 || data == nullptr || !CacheKey(*s.list.First(), key) || key.IsEmpty()) {
        s.list.DropFirst();
        return -2;
    }
    // Read only records where the body lies, which is the slot's buffer. It copies nothing.
    s.list.Read(data, used);
    // On a store failure the tile stays first in the list. The -1 makes Update hand the sender to
    // Requeue with the queue.
    if (!StoreBody(key, data, static_cast<int>(used))) return -1;
    s.list.DropFirst();
    return 0;
}

int CBVSGDataTMP::Resumed(void* sender) {
    int slot = -1;
    {
        CVMutexLock lock(m_mutexA);
        slot = SlotOf(sender);
        // The slot switches to tiles mode before taking the next id, even when the queue turns out
        // to be empty.
        if (slot >= 0) m_slots[slot].mode = kBVSGModeTiles;
    }
    CBVDBID id;
    if (slot < 0 || !m_queue.GetHead(id)) return 1;
    CVString url;
    if (!RequestUrl(id, url)) return 1;
    return SendOn(slot, id) ? 1 : 0;
}

int CBVSGDataTMP::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                         _tamsu_vi::tag_MessageExtParam const& ext) {
    // Events for other request types belong to other observers of the same clients, and 0 passes
    // them on.
    if (ext.nRequestType != static_cast<uint32_t>(kBVSGTmpRequestType)) return 0;
    if (event < _tamsu_vi::HTTP_EVENT_DATA || event > _tamsu_vi::HTTP_EVENT_TIMEOUT) return 1;
    if (event == _tamsu_vi::HTTP_EVENT_DATA) {
        // Data chunks skip the mode check. RstProc compares the counter itself and appends under
        // the lock.
        RstProc(sender, reinterpret_cast<const char*>(wParam), lParam, ext.nUserData);
        return 1;
    }
    int32_t mode = -1;
    {
        // Answers to a request since replaced or cancelled are not this slot's.
        CVMutexLock lock(m_mutexA);
        const int slot = SlotOf(sender);
        // A stale counter means the request was replaced by SendOn or OnQueryStreetByBound, and
        // its events are ignored.
        if (slot < 0 || m_slots[slot].counter != ext.nUserData) return 1;
        mode = m_slots[slot].mode;
    }
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_COMPLETE: {
            // -2 (dropped tile) and 0 need nothing more. Only -1 puts the slot's tile back in the
            // queue.
            if (RstParse(sender, mode) == -1) {
                Requeue(sender, m_queue);
            }
            if (mode == kBVSGModeArea) {
                // The answer just posted may already have made the caller ask
                // again: a question asked since keeps its slot in area mode,
                // or its answer would be taken for a tile's and never posted.
                CVMutexLock lock(m_mutexA);
                const int slot = SlotOf(sender);
                if (slot >= 0 && m_slots[slot].counter == ext.nUserData) m_slots[slot].mode = kBVSGModeTiles;
                break;
            }
            Resumed(sender);
            // Once the queue is empty the pending set is cleared, so the same ids can be requested
            // again by the next Request.
            if (m_queue.GetSize() == 0) ClearPending();
            break;
        }
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT:
            if (mode == kBVSGModeArea) {
                // A failed area question is posted as 2, the same value as an empty answer.
                _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSGAreaCode, 2);
            } else {
                // The tiles are asked for again by the next id query.
                DropAll();
            }
            break;
        case _tamsu_vi::HTTP_EVENT_CHECKCODE_MISMATCH:
            // In tiles mode a mismatch is left as it is: the tile stays first in the slot's list
            // and nothing is posted.
            if (mode == kBVSGModeArea) _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSGAreaCode, 3);
            break;
        default:
            break;
    }
    return 1;
}

CBVDBEntiy* CBVSGDataTMP::Query(const CBVDBID* id) {
    CVString key;
    // Without a configuration the street check below cannot be made, so nothing is returned.
    if (id == nullptr || !CacheKey(*id, key) || key.IsEmpty() || m_pCfg == nullptr) return nullptr;
    CVRect bound = id->m_bound;
    // A copy of the bound is passed because the call takes a non-const pointer.
    if (!m_pCfg->m_street.IsHasStreet(id->m_level, &bound)) return nullptr;
    // The stored PNG body is decoded with TranslatePng2PngData. A body that fails to decode is
    // removed from storage by QueryStoredImage.
    return QueryStoredImage(*id, key, _tamsu_vi::TranslatePng2PngData);
}

}  // namespace _tamsu_framework
