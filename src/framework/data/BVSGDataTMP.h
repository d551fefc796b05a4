// The street-grid tile store: the overlay tiles (PNG) that mark where street
// view exists, fetched over three pooled clients ("?qt=proad") and kept in
// the file store "SSGTempdat", turned back into image entities for the
// street-grid layer; and the question whether any street view lies in a map
// area ("?qt=qmdata"), answered with 65289 code 61: lParam 1 yes, 0 no, 2
// when the question failed and 3 when its check code did not match.
//
// Each client slot remembers what it fetches (29 tiles, 30 the area
// question), so an area question asked while tiles load does not make tile
// bodies be read as its answer. Threads and locks as BVSTDataTMP.h says.
#ifndef VI_FRAMEWORK_DATA_BVSGDATATMP_H
#define VI_FRAMEWORK_DATA_BVSGDATATMP_H

#include <cstdint>

#include "data/BVSTDataTMP.h"

namespace _tamsu_framework {

class CBVDBEntiy;
class CMapStatus;

// Request type of the store's clients.
constexpr int kBVSGTmpRequestType = 101;
// Code of message 65289 for the area question.
constexpr unsigned int kBVSGAreaCode = 61;
// What a client slot fetches.
constexpr int32_t kBVSGModeTiles = 29;
constexpr int32_t kBVSGModeArea = 30;

// The area answer: 1 when "result" is an object whose "error" is the
// number 0 and "content" an object whose "ptcnt" is a number above 0, else
// 0 (also for bytes that are not JSON).
int BVSGParseAreaAnswer(const char* data, unsigned long length);

class CBVSGBinaryPackage : public CBVSTBinaryPackage {
public:
    // 1 when a listed id is the same street-grid tile (CBVDBID::IsESSGRID).
    int IsHaveSendedData(const CBVDBID& id) const;
};

class CBVSGMissionQueue : public CBVSTMissionQueue {
public:
    // Appends id unless the same version, request level, column and row is
    // queued; 1 either way.
    int AddTail(const CBVDBID& id) { return AddTailUnique(id, true); }
};

class CBVSGDataTMP : public CBVSTDataTMP {
public:
    CBVSGDataTMP();
    ~CBVSGDataTMP() override { DetachClients(); }

    // As Init of the base, keeping the screen type for the tile URLs.
    int Init(const CVString& dir, const CVString& secondDir, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, CBVMDCache* cache,
             int memCount, int fileSize, int maxCount, int screenType);

    // The queue := the non-null, not pending ids of count pointers that
    // have a request text, from the last to the first (at most 500); they
    // become the pending set and every slot not busy with the area question
    // starts on the queue. 1 when anything was collected.
    int Request(CBVDBID* const* ids, int count);
    // Asks whether street view lies in the status' view area on the first
    // client (its current request cancelled). 1 when asked or without
    // clients, 0 when no URL or the client refused.
    int OnQueryStreetByBound(const CMapStatus* status);

    // The stored tile as a new entity with one type-9 layer holding the
    // decoded image; null when not stored, when the street configuration
    // has no street view there, or when the body does not decode (it is then
    // removed).
    CBVDBEntiy* Query(const CBVDBID* id);

    int Update(void* sender, unsigned int event, unsigned long wParam, unsigned long lParam,
               _tamsu_vi::tag_MessageExtParam const& ext) override;

    // For tests.
    int QueueSize() { return m_queue.GetSize(); }
    int PendingCount();
    int InFlightCount();

protected:
    int CacheKey(const CBVDBID& id, CVString& key) const override { return id.GetSSGCID(key); }
    int RequestUrl(const CBVDBID& id, CVString& url) const override;
    int SameTile(const CBVDBID& a, const CBVDBID& b) const override { return a.IsESSGRID(b); }

private:
    // The sender's answer: the area answer (0, 61 posted), or its body
    // stored under its current tile (0). -1 when no slot or the tile could
    // not be stored (it goes back to the queue), -2 when the tile was
    // dropped (no body, no key).
    int RstParse(void* sender, int32_t mode);
    int Resumed(void* sender);
    // Empties every in-flight list and the pending set.
    void DropAll();

    CBVSGMissionQueue m_queue;
    int32_t m_nScreenType;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVSGDATATMP_H
