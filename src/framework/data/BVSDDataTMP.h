// The street-view tile store: panorama image tiles (JPEG) fetched over up to
// three pooled clients ("?qt=pdata") and kept in the file store "SSDTempdat"
// under their cache keys, turned back into image entities for the panorama
// view, and the link arrows of a panorama as an entity of its own. It posts
// 65289 with code 69 when the first (level-1) image of a panorama is asked
// for, 70 when that image arrived (lParam 0) or failed (-1), and 60 when a
// tile was stored (lParam 1 for the level-1 image, else 0).
//
// Threads and locks as BVSTDataTMP.h says; the loading flag is guarded by
// mutex B.
#ifndef VI_FRAMEWORK_DATA_BVSDDATATMP_H
#define VI_FRAMEWORK_DATA_BVSDDATATMP_H

#include <cstdint>

#include "data/BVSTDataTMP.h"

namespace _tamsu_framework {

class CBVDBEntiy;
class CBVSDescription;

// Request type of the store's clients.
constexpr int kBVSDTmpRequestType = 102;
// Codes of message 65289.
constexpr unsigned int kBVSDTileCode = 60;
constexpr unsigned int kBVSDThumbAskedCode = 69;
constexpr unsigned int kBVSDThumbDoneCode = 70;

// In-flight list and pending set of the street-view store.
class CBVSDBinaryPackage : public CBVSTBinaryPackage {
public:
    // 1 when a listed id is the same panorama tile (CBVDBID::IsESSDRID).
    int IsHaveSendedData(const CBVDBID& id) const;
};

class CBVSDMissionQueue : public CBVSTMissionQueue {
public:
    // Inserts id first; 1.
    int AddHead(const CBVDBID& id);
    // Appends every id, in order, at the back; 1.
    int AddHead(const _tamsu_vi::CVArray<CBVDBID>& ids);
    // Appends id unless the same version, data level, column and row is
    // queued; 1 either way.
    int AddTail(const CBVDBID& id) { return AddTailUnique(id, false); }
};

class CBVSDDataTMP : public CBVSTDataTMP {
public:
    // Borrows three clients (clientCount of them, at most three).
    CBVSDDataTMP() : CBVSDDataTMP(kBVSTSlots) {}
    explicit CBVSDDataTMP(int clientCount);
    ~CBVSDDataTMP() override { DetachClients(); }

    // Current tile list := the non-null ids of count pointers that have a
    // request text, from the last to the first (at most 500); the queue and
    // pending set are replaced by it and every slot starts on the queue.
    // 1 when anything was collected; 0 for no ids or when all are pending.
    int Request(CBVDBID* const* ids, int count);
    // Asks for one tile ahead of everything else (the thumbnail of
    // substitutes and of QueryThumbImage): 1 when it is stored already, 0
    // otherwise (sent, being fetched or pending). With every client busy
    // the first client's request is cancelled.
    int QueryThumbImage(const CBVDBID* id);
    void CancelThumbImageRequest() {}

    // The stored image tile as a new entity (VNew block of one) with one
    // type-9 layer holding the decoded image; null when not stored. A body
    // that does not decode is removed from the store.
    CBVDBEntiy* Query(const CBVDBID* id);
    // The panorama's link arrows as a new entity with one type-14 layer;
    // null when the description has no links or an arrow fails.
    CBVDBEntiy* Query(const CBVDBID* id, const CBVSDescription& description);

    // 700: the current panorama id := the text in; 709: copies it to out.
    int OnSetCurPointID(const CVString* id);
    int OnGetCurPointID(CVString* out);

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // For tests.
    int QueueSize() { return m_queue.GetSize(); }
    int IsLoading();

protected:
    int CacheKey(const CBVDBID& id, CVString& key) const override { return id.GetSSDCID(key); }
    int RequestUrl(const CBVDBID& id, CVString& url) const override;
    int SameTile(const CBVDBID& a, const CBVDBID& b) const override { return a.IsESSDRID(b); }

private:
    // Stores the sender's body under its current tile: -1 (the tile stays
    // current) without a slot; -2 with the tile dropped when the body is
    // empty or the key cannot be made; 0 otherwise.
    int RstParse(void* sender);
    // The sender's next tile from the queue; 0 when its request failed.
    int Resumed(void* sender);
    // SendOn, then 69 and the loading flag for the level-1 image.
    int SendTile(int slot, const CBVDBID& id);
    // Posts 70 with lParam when the loading flag is set, and clears it.
    void EndLoading(int lParam);

    CBVSDMissionQueue m_queue;
    CVString m_strCurrentId;  // the panorama on show (mutex A)
    int32_t m_bLoading;       // the level-1 image is on its way (mutex B)
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVSDDATATMP_H
