// The indoor temporary store: indoor tiles (buildings with their floor
// plans) downloaded from the data server and kept on disk as "IDMTempdat"
// under their cache key. It is the vector map store (CBVMDDataTMP) run for
// the indoor description: requests of up to 500 tiles naming 100 per URL,
// records of version 1000 stamped with the indoor data version ("didm"),
// 65289 with code 50 after tiles were stored. On top of it: the floor plan
// of one building and floor cut out of a stored tile, and the cancel flag
// by which the indoor layer abandons a download when the indoor view is
// left.
//
// Threads as the vector store: queries on the map's load thread, answers on
// the HTTP client's thread; g_shouldCancelIDMHttp is written by the indoor
// layer's thread and read by the HTTP thread.
#ifndef VI_FRAMEWORK_DATA_BVIDMDATATMP_H
#define VI_FRAMEWORK_DATA_BVIDMDATATMP_H

#include <atomic>
#include <cstdint>

#include "data/BVMDDataTMP.h"

namespace _tamsu_framework {

class CBVDBEntiy;
class CBVDBID;
class CBVDBIDMIndex;
class CBVIDMCache;

// 1 abandons the indoor download in flight at its next HTTP event; every
// new indoor request resets it to 0.
extern std::atomic<int32_t> g_shouldCancelIDMHttp;

// Commands of the indoor store and dataset.
enum EBVIDMAction : int32_t {
    EBVIDM_ACTION_TEMPORY_SETUPDATE = 600,  // in: int*, the version-check flag
    EBVIDM_ACTION_TEMPORY_GETSIZE = 601,
    EBVIDM_ACTION_TEMPORY_CLEAN = 602,
    EBVIDM_ACTION_INDEX_SET = 603,  // in: CBVDBIDMIndex*
    EBVIDM_ACTION_INDEX_GET = 604,  // out: CBVDBIDMIndex**
    EBVIDM_ACTION_TEMPORY_SAVE = 605,
};

// Where floor f (negative below ground, no floor 0) of a building with
// below and above floors sits in its floor table; -1 when it has no such
// floor.
int BVIDMFloorIndex(int floor, int below, int above);

// The floor plan of one building of an unpacked indoor tile record: the
// building whose key is (x, y) (the last such in the record), floor f. The
// building objects are found through the size tables of the record's
// type-11 sets, the floor table through the description head, and a plan
// must lie within its object. Answers the plan's bytes inside record and
// their count, or false (no such building or floor, an empty plan, a
// malformed record).
bool BVIDMFindFloorPlan(const char* record, unsigned long length, int32_t x, int32_t y, int floor, const char*& plan,
                        unsigned long& planLength);

class CBVIDMDataTMP : public CBVMDDataTMP {
public:
    CBVIDMDataTMP();

    // 0 for an empty root or a null configuration, buffer or cache; else
    // opens "IDMTempdat" in root and sets up the client (request type 21).
    int Init(const CVString& root, const CVString& past, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, CBVIDMCache* cache,
             int memCount, int fileCount, int fileBytes);

    // With the version check on: 2 for a stored value of at most 15 bytes
    // (the tile holds nothing), 1 for a version-1000 record of the current
    // indoor data version, else 0 (an older version is written into
    // id->m_version). With it off: 1 when the key exists.
    int IsExisted(CBVDBID* id);
    // The stored tile: with whole, the whole tile (the empty marker answers
    // an entity flagged empty); else the floor plan of index's building and
    // floor as an entity with the tile's id. New entities (VNew blocks of
    // one) or null; a record that does not unpack or read is removed.
    CBVDBEntiy* Query(const CBVDBID* id, int whole, const CBVDBIDMIndex* index);

    // 600, 601, 602 and 605; others 0.
    int OnCommand(int32_t action, void* in, void** out);
    // The vector store's clean, then the general cache emptied.
    int OnTemporyClean();

private:
    CBVIDMCache* m_pGeneralCache;
};

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVIDMDATATMP_H
