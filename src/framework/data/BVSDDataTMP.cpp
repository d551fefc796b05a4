/*
 * Fetches street-view panorama tiles over several HTTP client slots and keeps them in the store
 * "SSDTempdat". Request replaces the pending set and queue with ids taken from the end of the
 * given list backwards, up to kBVSTMaxTiles, then starts a tile on each slot. QueryThumbImage
 * queues one id and sends at once, cancelling slot 0 when every slot is busy. On completion,
 * RstParse stores the slot's body and posts a tile message, and Resumed sends the next queued id
 * on that slot. The level-1 tile brackets a loading state with one message when asked and one when
 * stored or failed.
 */
#include "data/BVSDDataTMP.h"

#include "com/gdi/GDIImage.h"
#include "data/BVDBByteReader.h"
#include "data/BVDBEntiy.h"
#include "data/BVDBUrl.h"
#include "data/BVSDDescription.h"
#include "data/BVSTComponents.h"
#include "vos/VMem.h"
#include "vos/VMsg.h"

namespace _tamsu_framework {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVMem;
using _tamsu_vi::CVMutexLock;

namespace {

// The one-tile level-1 image, the first a panorama shows.
bool IsLevelOne(const CBVDBID& id) { return id.m_dataLevel == 1 && id.m_col == 0 && id.m_row == 0; }

}  // namespace

int CBVSDBinaryPackage::IsHaveSendedData(const CBVDBID& id) const {
    // Nothing counts as sent while no tile is requested; otherwise the id is checked against every
    // recorded id with IsESSDRID.
    if (m_nRequested <= 0) return 0;
    for (int i = 0; i < m_arrIds.GetSize(); ++i) {
        if (m_arrIds.GetData()[i].IsESSDRID(id)) return 1;
    }
    return 0;
}

int CBVSDMissionQueue::AddHead(const CBVDBID& id) {
    CVMutexLock lock(m_mutex);
    // Inserted at index 0, ahead of the ids already queued.
    m_arrIds.InsertAt(0, id);
    return 1;
}

int CBVSDMissionQueue::AddHead(const CVArray<CBVDBID>& ids) {
    CVMutexLock lock(m_mutex);
    m_arrIds.Append(ids);
    return 1;
}

CBVSDDataTMP::CBVSDDataTMP(int clientCount) : CBVSTDataTMP(clientCount, kBVSDTmpRequestType), m_bLoading(0) {
    m_strStoreName = "SSDTempdat";
}

// The id must yield both a position and a panorama id; if either is missing, the result is 0 and
// no URL is built.
int CBVSDDataTMP::RequestUrl(const CBVDBID& id, CVString& url) const {
    CVString pos;
    CVString sid;
    if (!id.GetSSDRID(pos) || !id.GetSSDMID(sid)) return 0;
    CBVDBUrl builder;
    return builder.GetSSDUnits(url, id.m_dataLevel, pos, sid);
}

int CBVSDDataTMP::IsLoading() {
    CVMutexLock lock(m_mutexB);
    return m_bLoading;
}

void CBVSDDataTMP::EndLoading(int lParam) {
    CVMutexLock lock(m_mutexB);
    // The done message is posted only when leaving the loading state, so repeated failures post
    // once; lParam -1 means failed, 0 stored.
    if (!m_bLoading) return;
    m_bLoading = 0;
    _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSDThumbDoneCode, lParam);
}

int CBVSDDataTMP::SendTile(int slot, const CBVDBID& id) {
    if (!SendOn(slot, id)) return 0;
    // Only a successful send of the level-1 tile starts loading, and the asked message is posted
    // only when loading was off.
    if (IsLevelOne(id)) {
        CVMutexLock lock(m_mutexB);
        if (!m_bLoading) _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSDThumbAskedCode, 0);
        m_bLoading = 1;
    }
    return 1;
}

int CBVSDDataTMP::Request(CBVDBID* const* ids, int count) {
    if (ids == nullptr || count <= 0) return 0;
    {
        CVMutexLock lock(m_mutexA);
        bool allPending = true;
        // The call does nothing when every non-null id is already pending; null ids count as
        // pending.
        for (int i = 0; i < count && allPending; ++i) {
            if (ids[i] != nullptr && !IsPending(*ids[i])) allPending = false;
        }
        if (allPending) return 0;
    }
    CVArray<CBVDBID> collected;
    // Ids without a position text are skipped. A failed append abandons the call with the old
    // queue intact.
    for (int i = count - 1; i >= 0 && collected.GetSize() < kBVSTMaxTiles; --i) {
        CVString text;
        if (ids[i] == nullptr || !ids[i]->GetSSDRID(text) || text.IsEmpty()) continue;
        if (!BVAppend(collected, *ids[i])) return 0;
    }
    if (collected.GetSize() == 0) return 0;
    {
        CVMutexLock lock(m_mutexA);
        // The new set replaces the pending ids and the queue, so tiles asked before and not yet
        // sent are dropped.
        m_pending.Release();
        m_pending.m_arrIds.Copy(collected);
        m_pending.m_nRequested = m_pending.m_arrIds.GetSize();
        m_queue.RemoveAll();
        m_queue.AddHead(collected);
    }
    for (int slot = 0; slot < m_nClients; ++slot) {
        CBVDBID id;
        if (!m_queue.GetHead(id)) break;
        // A tile already being fetched is skipped, and its slot stays unused this round.
        if (IsRequestIng(&id)) continue;
        SendTile(slot, id);
    }
    return 1;
}

int CBVSDDataTMP::QueryThumbImage(const CBVDBID* id) {
    if (id == nullptr) return 0;
    // Returns 1 only when the tile is already stored. It also returns 0 after asking, so callers
    // look again after the tile message.
    if (IsExisted(id)) return 1;
    if (IsRequestIng(id)) return 0;
    {
        CVMutexLock lock(m_mutexA);
        if (IsPending(*id)) return 0;
        m_queue.AddHead(*id);
        m_pending.PutFirst(*id);
    }
    if (m_nClients == 0) return 0;
    int slot = -1;
    // The first idle slot is used. When all are busy, slot 0's transfer is cancelled because this
    // tile is wanted now.
    for (int i = 0; i < m_nClients && slot < 0; ++i) {
        if (!m_slots[i].client->IsBusy()) slot = i;
    }
    if (slot < 0) {
        m_slots[0].client->CancelRequest();
        slot = 0;
    }
    CBVDBID head;
    if (m_queue.GetHead(head)) SendTile(slot, head);
    return 0;
}

int CBVSDDataTMP::Resumed(void* sender) {
    int slot = -1;
    {
        CVMutexLock lock(m_mutexA);
        slot = SlotOf(sender);
    }
    CBVDBID id;
    // Returns 1 when there is no slot, nothing queued or no URL for the head.
    if (slot < 0 || !m_queue.GetHead(id)) return 1;
    CVString url;
    if (!RequestUrl(id, url)) return 1;
    return SendOn(slot, id) ? 1 : 0;
}

int CBVSDDataTMP::RstParse(void* sender) {
    CBVDBID tile;
    CVString key;
    int stored = 0;
    {
        CVMutexLock lock(m_mutexA);
        const int slot = SlotOf(sender);
        // -1 means the sender is not a slot; -2 means nothing was expected or the tile was
        // dropped.
        if (slot < 0) return -1;
        Slot& s = m_slots[slot];
        if (s.list.First() == nullptr) return -2;
        tile = *s.list.First();
        const char* data = static_cast<const char*>(s.buffer.GetData());
        const uint32_t used = s.buffer.GetUsed();
        s.list.Read(data, used);
        // A tile the server has no body for (a 404) is dropped like a failed
        // transfer; queued again it would be fetched over and over.
        if (used == 0 || data == nullptr || !CacheKey(tile, key) || key.IsEmpty()) {
            s.list.DropFirst();
            stored = -2;
        } else {
            stored = StoreBody(key, data, static_cast<int>(used));
            s.list.DropFirst();
        }
    }
    if (stored == -2) {
        if (IsLevelOne(tile)) EndLoading(-1);
        return -2;
    }
    if (!stored) return 0;
    // A stored level-1 tile ends loading and posts the tile message with 1; other tiles post 0. A
    // failed store posts nothing.
    if (IsLevelOne(tile)) {
        EndLoading(0);
        _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSDTileCode, 1);
    } else {
        _tamsu_vi::CVMsg::PostMessage(kBVDEDataMessage, kBVSDTileCode, 0);
    }
    return 0;
}

int CBVSDDataTMP::Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
                         _tamsu_vi::tag_MessageExtParam const& ext) {
    if (ext.nRequestType != static_cast<uint32_t>(kBVSDTmpRequestType)) return 0;
    // Events outside this range are acknowledged and ignored.
    if (event < _tamsu_vi::HTTP_EVENT_DATA || event > _tamsu_vi::HTTP_EVENT_TIMEOUT) return 1;
    if (event == _tamsu_vi::HTTP_EVENT_DATA) {
        RstProc(sender, reinterpret_cast<const char*>(wParam), lParam, ext.nUserData);
        return 1;
    }
    {
        // Answers to a request since replaced or cancelled are not this slot's.
        CVMutexLock lock(m_mutexA);
        const int slot = SlotOf(sender);
        if (slot < 0 || m_slots[slot].counter != ext.nUserData) return 1;
    }
    switch (event) {
        case _tamsu_vi::HTTP_EVENT_COMPLETE:
            // Only an answer from a sender that is not a slot leads to Requeue.
            if (RstParse(sender) == -1) {
                Requeue(sender, m_queue);
            }
            break;
        case _tamsu_vi::HTTP_EVENT_NETWORK_ERROR:
        case 1005:
        case _tamsu_vi::HTTP_EVENT_DATA_ERROR:
        case _tamsu_vi::HTTP_EVENT_RANGE_REFUSED:
        case _tamsu_vi::HTTP_EVENT_TIMEOUT: {
            {
                CVMutexLock lock(m_mutexA);
                const int slot = SlotOf(sender);
                if (slot >= 0) m_slots[slot].list.DropFirst();
            }
            // Every transport failure drops the slot's current tile and ends loading as failed.
            EndLoading(-1);
            break;
        }
        default:
            return 1;
    }
    // After either outcome the slot moves on to the next queued tile, and an empty queue clears
    // the pending set.
    Resumed(sender);
    if (m_queue.GetSize() == 0) ClearPending();
    return 1;
}

CBVDBEntiy* CBVSDDataTMP::Query(const CBVDBID* id) {
    CVString key;
    // An id without a cache key gives null before the store is touched.
    if (id == nullptr || !CacheKey(*id, key) || key.IsEmpty()) return nullptr;
    return QueryStoredImage(*id, key, _tamsu_vi::TranslateJpeg2BmpData);
}

CBVDBEntiy* CBVSDDataTMP::Query(const CBVDBID* id, const CBVSDescription& description) {
    if (id == nullptr) return nullptr;
    CBVSDDataVectorEntity arrows;
    int error = 0;
    // A read error, a missing element or a failed append gives null; each vector is tagged as a
    // street vector before it joins the entity.
    if (arrows.Read(description, error) != 0 || arrows.GetElement() == nullptr) return nullptr;
    CVArray<CBVDBStreetVector*>& vectors = arrows.GetElement()->GetData();
    CVArray<CBVDBGeoObj*> objects;
    for (int i = 0; i < vectors.GetSize(); ++i) {
        vectors[i]->SetObjType(BVDB_GEOOBJ_STREETVECTOR);
        if (!BVAppend(objects, static_cast<CBVDBGeoObj*>(vectors[i]))) return nullptr;
    }
    return BVSTMakeEntity(*id, BVDB_GEOOBJ_STREETVECTOR, objects.GetData(), objects.GetSize());
}

int CBVSDDataTMP::OnSetCurPointID(const CVString* id) {
    if (id == nullptr) return 0;
    // The current point id is kept under m_mutexA, the same lock that guards the queue and the
    // slots.
    CVMutexLock lock(m_mutexA);
    m_strCurrentId = *id;
    return 1;
}

int CBVSDDataTMP::OnGetCurPointID(CVString* out) {
    if (out == nullptr) return 0;
    CVMutexLock lock(m_mutexA);
    *out = m_strCurrentId;
    return 1;
}

}  // namespace _tamsu_framework
