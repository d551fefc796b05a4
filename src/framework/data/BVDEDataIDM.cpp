/*
 * Maps the view onto the tiles of a grid with one used row, levels 13 to 22, and reads them for
 * one floor of a place. CBVIDMID_Query picks the row and CBVIDMID_GetID keeps only a window around
 * the rectangle's centre before cutting tiles with the shared grid code. The part remembers the
 * ids of the last level and bound, answers only tiles on disk and requests the missing ones.
 * GetBacks and GetLabel first read the floor bundle into m_index, which the dataset's queries then
 * use. GetLabel and GetPOILabel share one label set, so each call voids the other's answer.
 */
#include "data/BVDEDataIDM.h"

#include <algorithm>

#include "com/util/VBundle.h"
#include "data/BVDBByteReader.h"
#include "data/BVMTGeometry.h"

namespace _tamsu_framework {

// Only the first row is filled. For it, x and y are each divided 128 * 8 * 8 * 8 = 65536 ways. The
// zero rows fail the division check in CBVIDMID_GetID.
const tagBVMDLayer gBVIDMLayer[5] = {
    {13, 22, 18, {128, 128, 8, 8, 8, 8, 8, 8}}, {0, 0, 0, {0}}, {0, 0, 0, {0}}, {0, 0, 0, {0}}, {0, 0, 0, {0}},
};

int CBVIDMID_Query(uint16_t level, const CVRect* rect, CVArray<CBVDBID>& out, uint16_t tierOffset) {
    out.RemoveAll();
    if (rect == nullptr || rect->IsRectEmpty()) return 0;
    int row = -1;
    for (int i = 0; i < 5; ++i) {
        if (level >= gBVIDMLayer[i].minLevel && level <= gBVIDMLayer[i].maxLevel) {
            row = i;
            break;
        }
    }
    // With the zero rows, a nonzero tierOffset answers 0, either here or in CBVIDMID_GetID.
    if (row < 0 || row + tierOffset > 4) return 0;
    const tagBVMDLayer& layer = gBVIDMLayer[row + tierOffset];
    const uint16_t reqLevel = tierOffset != 0 ? layer.maxLevel : level;
    return CBVIDMID_GetID(level, rect, static_cast<uint16_t>(row + tierOffset), layer.minLevel, layer.dataLevel,
                          reqLevel, out);
}

int CBVIDMID_GetID(uint16_t level, const CVRect* rect, uint16_t tier, uint16_t tierMinLevel, uint16_t dataLevel,
                   uint16_t reqLevel, CVArray<CBVDBID>& out) {
    out.RemoveAll();
    if (rect == nullptr || tier > 4) return 0;
    const int32_t* d = gBVIDMLayer[tier].divisions;
    // Every division must be at least 1, which keeps the tile size divisions defined and makes the
    // zero rows answer 0.
    if (d[0] < 1 || d[1] < 1 || d[2] < 1 || d[3] < 1 || d[4] < 1 || d[5] < 1 || d[6] < 1 || d[7] < 1) return 0;
    // Only the window of 12 tiles each way around the centre is considered.
    const int64_t tw = (static_cast<int64_t>(gBVMDWorld.right) - gBVMDWorld.left) / (d[0] * d[2] * d[4] * d[6]);
    const int64_t th = (static_cast<int64_t>(gBVMDWorld.top) - gBVMDWorld.bottom) / (d[1] * d[3] * d[5] * d[7]);
    const int64_t cx = (static_cast<int64_t>(rect->left) + rect->right) / 2;
    const int64_t cy = (static_cast<int64_t>(rect->top) + rect->bottom) / 2;
    // Each side is the nearer of the rectangle's edge and the window's edge.
    const int64_t left = std::max<int64_t>(rect->left, cx - kBVIDMWindowTiles * tw);
    const int64_t right = std::min<int64_t>(rect->right, cx + kBVIDMWindowTiles * tw);
    const int64_t bottom = std::max<int64_t>(rect->bottom, cy - kBVIDMWindowTiles * th);
    const int64_t top = std::min<int64_t>(rect->top, cy + kBVIDMWindowTiles * th);
    if (left >= right || bottom >= top) return 0;
    // The window is built as left, top, right, bottom.
    const CVRect window(static_cast<long>(left), static_cast<long>(top), static_cast<long>(right),
                        static_cast<long>(bottom));
    if (!CBVMDID_GetID(level, &window, tier, tierMinLevel, dataLevel, reqLevel, &gBVMDWorld, d[0], d[1], d[2], d[3],
                       d[4], d[5], d[6], d[7], out)) {
        return 0;
    }
    // Every id is stamped as this kind of data after the shared grid has made it.
    for (int i = 0; i < out.GetSize(); ++i) out.GetData()[i].m_describe = kBVIDMDescribe;
    return 1;
}

// ------------------------------------------------------------- the part

int CBVDEDataIDM::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int size1, int cacheSize,
                       int memCount, int fileCount, int fileBytes) {
    // cfgRoot, vmpRoot and tmpRoot must be named, while tmpPast may be empty.
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || cfg == nullptr || buffer == nullptr ||
        size1 < 0 || cacheSize < 0) {
        return 0;
    }
    Release();
    // The answer is the dataset's Init result.
    return m_dataset.Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, cfg, buffer, size1, cacheSize, memCount, fileCount,
                          fileBytes);
}

void CBVDEDataIDM::Release() {
    m_backSet.Release();
    m_labelSet.Release();
    m_backEntity.Release();
    m_labelEntity.Release();
    m_backEntity.SetID(CBVDBID());
    m_labelEntity.SetID(CBVDBID());
    m_dataset.Release();
    // Resetting the floor index means the queries need a fresh ReadFloor.
    m_index.Init();
    m_bound = CVRect();
    // Clearing the remembered level and bound makes the next GetIDSet recompute its ids.
    m_nLevel = 0;
    m_arrLast.RemoveAll();
}

int CBVDEDataIDM::GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request) {
    // Unlike the satellite part, no coverage check is made here.
    if (view == nullptr || ids.GetSize() != 0) return 0;
    const CVRect bound = view->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    if (level != m_nLevel || !(bound == m_bound)) {
        m_nLevel = level;
        m_bound = bound;
        m_arrLast.RemoveAll();
        CVArray<CBVDBID> all;
        if (!CBVIDMID_Query(level, &bound, all, 0)) return 0;
        // Extra tiles beyond the limit are dropped from the end of the grid's order.
        if (all.GetSize() > kBVIDMMaxTiles) all.SetSize(kBVIDMMaxTiles);
        m_arrLast.Copy(all);
        if (m_arrLast.GetSize() != all.GetSize()) {
            m_arrLast.RemoveAll();
            return 0;
        }
    }
    if (m_arrLast.GetSize() == 0) return 0;
    ids.Copy(m_arrLast);
    if (ids.GetSize() != m_arrLast.GetSize()) return 0;
    // Without request, every remembered id is answered, whether it is on disk or not.
    if (!request) return 1;
    // Only tiles on disk are answered; missing ones are asked for, and those
    // known to hold nothing are dropped.
    CVArray<CBVDBID> kept;
    CVArray<CBVDBID*> missing;
    // Walking from the last leaves kept in reverse order of ids.
    for (int i = ids.GetSize() - 1; i >= 0; --i) {
        CBVDBID* id = ids.GetData() + i;
        const int found = m_dataset.IsExisted(id);
        if (found == 0) {
            // The missing list is capped at kBVIDMMaxTiles, and a failed append answers 0.
            if (missing.GetSize() < kBVIDMMaxTiles && !BVAppend(missing, id)) return 0;
        } else if (found == 1) {
            if (!BVAppend(kept, *id)) return 0;
        }
    }
    // The request's answer is not checked.
    if (missing.GetSize() > 0) m_dataset.Request(missing.GetData(), missing.GetSize());
    // The answer can be empty yet still return 1 when no tile is on disk yet.
    ids.Copy(kept);
    if (ids.GetSize() != kept.GetSize()) {
        ids.RemoveAll();
        return 0;
    }
    return 1;
}

bool CBVDEDataIDM::ReadFloor(_tamsu_vi::CVBundle* floor, uint16_t& level) {
    if (floor == nullptr) return false;
    const int lv = floor->GetInt(CVString("level"));
    const int f = floor->GetInt(CVString("floor"));
    const int x = floor->GetInt(CVString("x"));
    const int y = floor->GetInt(CVString("y"));
    // A zero for any of the four keys answers false, leaving level and m_index untouched.
    if (lv == 0 || f == 0 || x == 0 || y == 0) return false;
    level = static_cast<uint16_t>(lv);
    // The floor is cut to 16 bits.
    m_index.m_floor = static_cast<int16_t>(f);
    m_index.m_x = x;
    m_index.m_y = y;
    return true;
}

int CBVDEDataIDM::GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& out, _tamsu_vi::CVBundle* floor) {
    // Exactly one id is accepted.
    if (ids == nullptr || count != 1) return 0;
    // The answer is emptied before the floor is read, so any failure leaves nothing from the last
    // call.
    m_backSet.Release();
    m_backEntity.Release();
    m_backEntity.SetID(CBVDBID());
    uint16_t level = 0;
    if (!ReadFloor(floor, level)) return 0;
    m_backSet.SetLevel(level);
    // The query relies on the floor index just written by ReadFloor.
    CBVDBEntiy* plan = m_dataset.QueryBacks(ids, m_index);
    if (plan != nullptr && plan->GetSize() > 0) {
        CVArray<CBVDBGeoLayer*> layers;
        if (plan->GetBacks(layers) == 0) return 0;
        // The plan carries the cache key; the answer names the tile asked for.
        m_backEntity.SetID(ids[0]);
        for (int i = 0; i < layers.GetSize(); ++i) {
            // A failed copy answers 0 and leaves the entity partly filled.
            if (!m_backEntity.Add(*layers.GetData()[i])) return 0;
        }
    }
    // An entity that never received an id has an empty bound and is refused.
    if (!m_backSet.Attach(&m_backEntity)) return 0;
    out = &m_backSet;
    return 1;
}

int CBVDEDataIDM::GetLabel(CBVDBID* ids, int count, CBVDBEntiySet*& out, _tamsu_vi::CVBundle* floor) {
    if (ids == nullptr || count <= 0) return 0;
    m_labelSet.Release();
    m_labelEntity.Release();
    m_labelEntity.SetID(CBVDBID());
    uint16_t level = 0;
    if (!ReadFloor(floor, level)) return 0;
    m_labelSet.SetLevel(level);
    for (int i = 0; i < count; ++i) {
        CBVDBEntiy* plan = m_dataset.QueryLabel(ids + i, m_index);
        // The first id whose plan holds data decides the answer; the ids after it are not queried.
        if (plan == nullptr || plan->GetSize() == 0) continue;
        CBVDBGeoLayer* labels = nullptr;
        // A plan without point labels ends the search with nothing.
        if (!plan->GetLabel(BVDB_GEOOBJ_POINTLABLE, labels) || labels == nullptr) break;
        m_labelEntity.SetID(ids[i]);
        // When Add fails the set stays empty and the answer is 0.
        if (m_labelEntity.Add(*labels)) m_labelSet.Attach(&m_labelEntity);
        break;
    }
    if (m_labelSet.GetData().GetSize() == 0) return 0;
    out = &m_labelSet;
    return 1;
}

int CBVDEDataIDM::GetPOILabel(CBVDBID* ids, int count, CBVDBEntiySet*& out, tagQuadrangle* view) {
    // Both are emptied before the arguments are checked, so even a refused call voids the last
    // label answer.
    m_labelSet.Release();
    m_labelEntity.Release();
    if (ids == nullptr || count <= 0 || view == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        // The set takes the last id's level and mixes in every id's bound.
        m_labelSet.SetLevel(ids[i].m_level);
        m_labelSet.MixBound(ids[i].m_bound);
        // Each query fills the shared cache of decoded entities, and its answer is not used.
        m_dataset.QueryIDMPOI(ids + i);
    }
    const CVPoint corners[4] = {view->lb, view->lt, view->rt, view->rb};
    CBVIDMCache& cache = m_dataset.GetPOICache();
    // The whole cache is scanned, so entities kept from earlier queries that meet the view are
    // included too.
    for (int i = 0; i < cache.GetCacheSize(); ++i) {
        CBVIDMCacheElement& element = cache.ElementAt(i);
        if (element.m_pObj == nullptr || !CBVMTClipper::IsBoundIntersect(&element.m_id.m_bound, corners, 4)) continue;
        m_labelSet.Add(*static_cast<CBVDBEntiy*>(element.m_pObj));
    }
    // No entity meeting the view answers 0 and leaves out unchanged.
    if (m_labelSet.GetData().GetSize() == 0) return 0;
    out = &m_labelSet;
    return 1;
}

}  // namespace _tamsu_framework
