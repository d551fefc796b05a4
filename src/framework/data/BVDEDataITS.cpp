/*
 * Works out which traffic tiles cover a view, asks the traffic dataset for the missing or stale
 * ones, and hands out their road and event-label entities. CBVIDID_Query picks a row of gBVIDLayer
 * for the level and CBVIDID_GetID cuts the clipped view into that row's cells. GetIDSet filters
 * those cells by the view quadrangle, sorts them by distance from the centre, and checks each
 * against the store. GetBacks and GetLBEvt then fill the one shared m_set from those ids.
 * m_nLevel, m_bound, m_nTime and m_arrLast form a cache key, and SetTime or Release clears that
 * cache.
 */
#include "data/BVDEDataITS.h"

#include "data/BVDBByteReader.h"
#include "data/BVDEClock.h"
#include "data/BVDCDirectory.h"
#include "data/BVDEDataCfg.h"
#include "data/BVIDBinaryPackage.h"
#include "data/BVMTGeometry.h"
#include "data/BVMTTools.h"

namespace _tamsu_framework {

// Rows are searched in order, and the first whose minLevel to maxLevel range holds the level wins,
// so each level from 6 to 20 maps to exactly one row.
const tagBVIDLayer gBVIDLayer[12] = {
    {17, 20, 18, 8192, 8192},   {16, 16, 18, 8192, 8192},   {15, 15, 18, 16384, 16384}, {14, 14, 18, 16384, 16384},
    {13, 13, 18, 16384, 16384}, {12, 12, 18, 16384, 16384}, {11, 11, 18, 16384, 16384}, {10, 10, 18, 16384, 16384},
    {9, 9, 15, 131072, 131072}, {8, 8, 14, 262144, 262144}, {7, 7, 13, 524288, 524288}, {6, 6, 12, 1048576, 1048576},
};

namespace {

constexpr int64_t kWorldHalf = 33554432;
constexpr int kDescribeTraffic = 16;

}  // namespace

int CBVIDID_GetID(uint16_t level, const CVRect* view, int row, uint16_t reqLevel, CVArray<CBVDBID>& out) {
    out.RemoveAll();
    if (view == nullptr || view->IsRectEmpty() || row < 0 || row > 11) return 0;
    const tagBVIDLayer& layer = gBVIDLayer[row];
    // Clamp the view to the square of half-width kWorldHalf so that the cell arithmetic below
    // never starts outside the world.
    const int64_t left = view->left > -kWorldHalf ? view->left : -kWorldHalf;
    const int64_t right = view->right < kWorldHalf ? view->right : kWorldHalf;
    const int64_t bottom = view->bottom > -kWorldHalf ? view->bottom : -kWorldHalf;
    const int64_t top = view->top < kWorldHalf ? view->top : kWorldHalf;
    if (left >= right || bottom >= top) return 0;
    const int64_t w = layer.cellWidth;
    const int64_t h = layer.cellHeight;
    // Snap left down to a cell edge counted from the world's left edge; left + kWorldHalf is never
    // negative after the clamp, so the remainder is never negative either. With w = 8192 and left
    // = -kWorldHalf + 10000, the remainder is 1808 and x0 = -kWorldHalf + 8192.
    const int64_t x0 = left - (left + kWorldHalf) % w;
    const int64_t y0 = bottom - (bottom + kWorldHalf) % h;
    CBVDBID id;
    id.m_describe = kDescribeTraffic;
    id.m_tier = static_cast<uint8_t>(row);
    id.m_tierMinLevel = static_cast<uint8_t>(layer.minLevel);
    id.m_dataLevel = static_cast<uint8_t>(layer.dataLevel);
    id.m_reqLevel = static_cast<uint8_t>(reqLevel);
    id.m_level = static_cast<uint8_t>(reqLevel);
    out.SetSize(0, kBVIDMaxTiles);
    for (int64_t y = y0; y < top; y += h) {
        for (int64_t x = x0; x < right; x += w) {
            // Each cell width divides kWorldHalf, so every x here is an exact multiple of w and
            // the division gives a whole column. Cells west of or below the origin get negative
            // columns and rows.
            id.m_col = static_cast<int32_t>(x / w);
            id.m_row = static_cast<int32_t>(y / h);
            // The top is y + h, and it is larger than the bottom y: the clamping above treats
            // larger values as higher.
            id.m_bound =
                CVRect(static_cast<long>(x), static_cast<long>(y + h), static_cast<long>(x + w), static_cast<long>(y));
            // If an append fails, a half-built list is never returned.
            if (!BVAppend(out, id)) {
                out.RemoveAll();
                return 0;
            }
            // Once the cap is reached, the rest of the view is left uncovered and the call still
            // answers 1.
            if (out.GetSize() >= kBVIDMaxTiles) return 1;
        }
    }
    (void)level;
    return out.GetSize() > 0 ? 1 : 0;
}

int CBVIDID_Query(uint16_t level, const CVRect* view, CVArray<CBVDBID>& out, uint16_t offset) {
    out.RemoveAll();
    if (view == nullptr || view->IsRectEmpty()) return 0;
    int row = -1;
    for (int i = 0; i < 12; ++i) {
        if (level >= gBVIDLayer[i].minLevel && level <= gBVIDLayer[i].maxLevel) {
            row = i;
            break;
        }
    }
    // With offset, a coarser row is used. For level 16 (row 1) and offset 2, row 3 is used with
    // reqLevel 14, its maxLevel. Any offset that would pass row 11 gives 0.
    if (row < 0 || row + offset > 11) return 0;
    const int used = row + offset;
    const uint16_t reqLevel = offset != 0 ? static_cast<uint16_t>(gBVIDLayer[used].maxLevel) : level;
    return CBVIDID_GetID(level, view, used, reqLevel, out);
}

int CBVITCallBack_Compare_ID(void const* a, void const* b, void const* centre) {
    return CBVMTCallBack_Compare_ID(a, b, centre);
}

// ------------------------------------------------------------- CBVDEDataITS

CBVDEDataITS::CBVDEDataITS() : m_pCfg(nullptr), m_nLevel(0), m_bound(0, 0, 0, 0), m_nTime(0), m_pBuffer(nullptr) {}

CBVDEDataITS::~CBVDEDataITS() { Release(); }

int CBVDEDataITS::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int labelCacheSize,
                       int tileCacheSize, int memCount, int fileSize, int maxCount) {
    // The dataset checks the arguments and refuses bad ones before releasing anything.
    Release();
    if (!m_dataset.Init(cfgRoot, vmpRoot, tmpRoot, tmpPast, cfg, buffer, labelCacheSize, tileCacheSize, memCount,
                        fileSize, maxCount)) {
        return 0;
    }
    // The configuration and buffer are kept only after the dataset has accepted them.
    m_pCfg = cfg;
    m_pBuffer = buffer;
    return 1;
}

void CBVDEDataITS::Release() {
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_nLevel = 0;
    m_bound = CVRect(0, 0, 0, 0);
    m_nTime = 0;
    m_arrLast.RemoveAll();
    // m_set holds entities taken from the dataset's queries, so it is emptied before the dataset
    // goes.
    m_set.Release();
    m_dataset.Release();
}

void CBVDEDataITS::SetTime(int32_t week, int32_t hour) {
    m_dataset.SetTime(week, hour);
    // Emptying m_arrLast makes the cache test in GetIDSet fail, so the next query recomputes for
    // the new time.
    CBVIDBinaryPackage::s_ulStateTimestamp = 0;
    m_arrLast.RemoveAll();
}

int CBVDEDataITS::GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request) {
    if (view == nullptr || ids.GetSize() != 0) return 0;
    const CVRect bound = view->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    const uint32_t now = BVDEGetTimeSecs();
    uint32_t interval = static_cast<uint32_t>(m_dataset.OnCommand(kBVIDActionITSIntervalGet, nullptr, nullptr));
    if (interval == 0) interval = CBVIDDataTMP::kDefaultInterval;
    // Cache hit: same level, same bound, same refresh window and no new data. With interval 60 and
    // m_nTime 120, now 179 hits (both give 2) and now 180 misses (3). m_nTime moves only when
    // tiles are requested, and m_arrLast is filled only on the request path.
    if (level == m_nLevel && bound == m_bound && now / interval == m_nTime / interval && !m_dataset.IsNewData() &&
        m_arrLast.GetSize() > 0) {
        ids.Copy(m_arrLast);
        return ids.GetSize() == m_arrLast.GetSize() ? 1 : 0;
    }
    m_dataset.TakeNewData();
    m_nLevel = level;
    m_bound = bound;
    m_arrLast.RemoveAll();
    // Predicted traffic is only offered between levels 10 and 20, and only where the directory
    // lists traffic for the bound.
    if (m_dataset.IsPredicted() &&
        (level < 10 || level > 20 || m_pCfg == nullptr || !m_pCfg->m_directory.IsHasITS(level, &bound))) {
        return 0;
    }
    CVArray<CBVDBID> all;
    if (!CBVIDID_Query(level, &bound, all, 0)) return 0;
    // The cell rectangles come from the bound, so any cell that misses the view quadrangle is
    // dropped here.
    const CVPoint corners[4] = {view->lb, view->lt, view->rt, view->rb};
    CVArray<CBVDBID> seen;
    for (int i = 0; i < all.GetSize(); ++i) {
        if (CBVMTClipper::IsBoundIntersect(&all.GetData()[i].m_bound, corners, 4) && !BVAppend(seen, all[i])) {
            return 0;
        }
    }
    if (seen.GetSize() == 0) return 0;
    int32_t centre[2] = {static_cast<int32_t>(bound.left + (bound.right - bound.left) / 2),
                         static_cast<int32_t>(bound.bottom + (bound.top - bound.bottom) / 2)};
    CBVMTQSorter sorter;
    sorter.QSort(seen.GetData(), static_cast<unsigned>(seen.GetSize()), sizeof(CBVDBID), centre,
                 CBVITCallBack_Compare_ID);
    // Sorting comes before truncation, so the cap drops the farthest cells.
    if (seen.GetSize() > kBVIDMaxTiles) seen.SetSize(kBVIDMaxTiles);
    if (!request) {
        ids.Copy(seen);
        return ids.GetSize() == seen.GetSize() ? 1 : 0;
    }
    CVArray<CBVDBID*> missing;
    CVArray<CBVDBID> retained;
    // Walking backwards gives the retained list in farthest-first order. missing stores pointers
    // into seen, so seen must not change size before Request.
    for (int i = seen.GetSize() - 1; i >= 0; --i) {
        CBVDBID& id = seen.GetData()[i];
        CBVDBEntiy* entity = m_dataset.QueryBacks(&id);
        bool isMissing = false;
        if (entity == nullptr) {
            isMissing = true;
            // A tile not in the store is stamped with the request time in its version before it is
            // asked for.
            id.m_version = static_cast<int32_t>(now);
        } else {
            id = entity->GetID();
            const uint32_t received = static_cast<uint32_t>(id.m_version);
            // The stored version is the receipt time. With interval 60 and received 1000, now 1060
            // already counts as stale. A stale tile is still retained, so it stays shown while its
            // refresh is pending.
            if (now - interval >= received) isMissing = true;
            if (received != 0 && retained.GetSize() < kBVIDMaxTiles && !BVAppend(retained, id)) return 0;
        }
        if (isMissing && missing.GetSize() < kBVIDMaxTiles && !BVAppend(missing, &id)) return 0;
    }
    // m_nTime starts a new refresh window only when something was actually requested.
    if (missing.GetSize() > 0) {
        m_nTime = now;
        m_dataset.Request(missing.GetData(), missing.GetSize());
    }
    ids.Copy(retained);
    m_arrLast.Copy(retained);
    return ids.GetSize() == retained.GetSize() ? 1 : 0;
}

int CBVDEDataITS::GetIDTab(uint16_t /*level*/, tagQuadrangle* view, CVArray<CBVDBID>& ids, CVArray<CBVDBID>& second) {
    if (view == nullptr || view->GetBoundRect().IsRectEmpty() || ids.GetSize() != 0) return 0;
    m_set.Release();
    second.RemoveAll();
    return 1;
}

// An entity with no layers is skipped, but its level and bound still go into the set.
int CBVDEDataITS::GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& set) {
    if (count <= 0 || ids == nullptr) return 0;
    m_set.Release();
    // Every entity of this answer must outlive the pushes of this loop.
    m_dataset.Reserve(count);
    for (int i = 0; i < count; ++i) {
        CBVDBID& id = ids[i];
        m_set.SetLevel(id.m_level);
        m_set.MixBound(id.m_bound);
        CBVDBEntiy* entity = m_dataset.QueryBacks(&id);
        if (entity == nullptr || entity->GetSize() == 0) continue;
        entity->SetID(id);
        entity->Rare(m_pBuffer);
        m_set.Attach(entity);
    }
    if (m_set.GetData().GetSize() == 0) return 0;
    set = &m_set;
    return 1;
}

// This answers 1 even when no id had event labels and the set is empty.
int CBVDEDataITS::GetLBEvt(CBVDBID* ids, int count, CBVDBEntiySet*& set) {
    if (count < 1 || ids == nullptr) return 0;
    // The labels of an earlier answer may have left the cache since.
    m_set.Release();
    m_dataset.Reserve(count);
    for (int i = 0; i < count; ++i) {
        CBVDBID& id = ids[i];
        m_set.SetLevel(id.m_level);
        m_set.MixBound(id.m_bound);
        CBVDBEntiy* entity = m_dataset.QueryLable(&id);
        if (entity != nullptr) m_set.Attach(entity);
    }
    set = &m_set;
    return 1;
}

}  // namespace _tamsu_framework
