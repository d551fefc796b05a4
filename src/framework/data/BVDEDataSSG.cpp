/*
 * Cuts the map into a fixed grid of street-grid cells, one row of gBVSGLayer per level, and
 * answers the street-grid layer's queries with it. CBVSGID_Query picks the row for a level, or one
 * a few rows coarser, and CBVSGID_GetID walks the cells covering a bound clipped to the world
 * square. GetIDSet keeps the cells meeting the view quadrangle, sorts them from the view's centre
 * and asks the dataset for missing ones, while GetIDTab looks for stored cells one to three rows
 * coarser. GetIDSet's last level, bound and answer are remembered, and GetIDTab releases the set
 * GetBacks handed out.
 */
#include "data/BVDEDataSSG.h"

#include "data/BVDBByteReader.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMTGeometry.h"
#include "data/BVMTTools.h"

namespace _tamsu_framework {

// clang-format off
const int32_t gBVSGLayer[17][5] = {
    {19, 19, 19, 128, 128},         {18, 18, 18, 256, 256},         {17, 17, 17, 512, 512},
    {16, 16, 16, 1024, 1024},       {15, 15, 15, 2048, 2048},       {14, 14, 14, 4096, 4096},
    {13, 13, 13, 8192, 8192},       {12, 12, 12, 16384, 16384},     {11, 11, 11, 32768, 32768},
    {10, 10, 10, 65536, 65536},     {9, 9, 9, 131072, 131072},      {8, 8, 8, 262144, 262144},
    {7, 7, 7, 524288, 524288},      {6, 6, 6, 1048576, 1048576},    {5, 5, 5, 2097152, 2097152},
    {4, 4, 4, 4194304, 4194304},    {3, 3, 3, 8388608, 8388608},
};
// clang-format on

namespace {

// Half the side of the square, centred on the origin, that every bound is clipped to.
constexpr int64_t kWorldHalf = 33554432;
const int kMaxSubstitutes = 20;

bool StrictOverlap(const CVRect& a, const CVRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

}  // namespace

// ids is emptied first, so every 0 answer leaves it empty.
int CBVSGID_GetID(uint16_t level, const CVRect* bound, int row, uint16_t reqLevel, CVArray<CBVDBID>& ids) {
    ids.RemoveAll();
    if (bound == nullptr || bound->IsRectEmpty() || row < 0 || row > 16) return 0;
    const int32_t* layer = gBVSGLayer[row];
    // The clipped edges and the cell walk below are worked in 64 bits.
    const int64_t left = bound->left > -kWorldHalf ? bound->left : -kWorldHalf;
    const int64_t right = bound->right < kWorldHalf ? bound->right : kWorldHalf;
    const int64_t bottom = bound->bottom > -kWorldHalf ? bound->bottom : -kWorldHalf;
    const int64_t top = bound->top < kWorldHalf ? bound->top : kWorldHalf;
    if (left >= right || bottom >= top) return 0;
    const int64_t w = layer[3];
    const int64_t h = layer[4];
    // After clipping, left + kWorldHalf is never negative, so the remainder snaps left down to its
    // cell's edge: with w = 128 and left = -100 the remainder is 28 and x0 = -128.
    const int64_t x0 = left - (left + kWorldHalf) % w;
    const int64_t y0 = bottom - (bottom + kWorldHalf) % h;
    CBVDBID id;
    id.m_describe = kBVSGDescribe;
    id.m_tier = static_cast<uint8_t>(row);
    id.m_tierMinLevel = static_cast<uint8_t>(layer[0]);
    id.m_dataLevel = static_cast<uint8_t>(layer[2]);
    id.m_reqLevel = static_cast<uint8_t>(reqLevel);
    id.m_level = static_cast<uint8_t>(level);
    ids.SetSize(0, kBVSTMaxTiles);
    // Cells come row by row from the bottom, left to right in each row.
    for (int64_t y = y0; y < top; y += h) {
        for (int64_t x = x0; x < right; x += w) {
            // Floor division keeps cells left of and below the origin apart.
            id.m_col = static_cast<int32_t>((x + kWorldHalf) / w - kWorldHalf / w);
            // Continuing the example, x = -128 gives column 262143 - 262144 = -1, and x = 0 gives
            // column 0.
            id.m_row = static_cast<int32_t>((y + kWorldHalf) / h - kWorldHalf / h);
            // CVRect takes left, top, right, bottom with top the larger y, so a cell spans y to y
            // + h.
            id.m_bound =
                CVRect(static_cast<long>(x), static_cast<long>(y + h), static_cast<long>(x + w), static_cast<long>(y));
            // A failed append keeps the cells made so far.
            if (!BVAppend(ids, id)) return ids.GetSize() > 0 ? 1 : 0;
            // The walk stops at kBVSTMaxTiles even when the bound has more cells.
            if (ids.GetSize() >= kBVSTMaxTiles) return 1;
        }
    }
    return ids.GetSize() > 0 ? 1 : 0;
}

// Example: level 15 falls in row 4; with offset 2 the cells come from row 6, 8192 units wide, and
// carry request level 13. A level outside the table, or an offset going past row 16, answers 0
// with ids empty.
int CBVSGID_Query(uint16_t level, const CVRect* bound, CVArray<CBVDBID>& ids, int offset) {
    ids.RemoveAll();
    if (bound == nullptr || bound->IsRectEmpty() || offset < 0) return 0;
    int row = -1;
    for (int r = 0; r < 17 && row < 0; ++r) {
        if (level >= gBVSGLayer[r][0] && level <= gBVSGLayer[r][1]) row = r;
    }
    if (row < 0 || row + offset > 16) return 0;
    const int used = row + offset;
    // Offset 0 keeps the asked level as the request level.
    const uint16_t reqLevel = offset != 0 ? static_cast<uint16_t>(gBVSGLayer[used][0]) : level;
    return CBVSGID_GetID(level, bound, used, reqLevel, ids);
}

CBVDEDataSSG::CBVDEDataSSG() : m_pCfg(nullptr), m_nLevel(0), m_bound(0, 0, 0, 0), m_pBuffer(nullptr) {}

CBVDEDataSSG::~CBVDEDataSSG() { Release(); }

// Release runs first, and cfg and buffer are kept only after the dataset's Init succeeds;
// screenType goes to the dataset.
int CBVDEDataSSG::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int b, int cacheSize,
                       int memCount, int fileSize, int maxCount, int screenType) {
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || cfg == nullptr || buffer == nullptr || b < 0 ||
        cacheSize < 0) {
        return 0;
    }
    Release();
    if (!m_dataset.Init(tmpRoot, tmpPast, cfg, buffer, cacheSize, memCount, fileSize, maxCount, screenType)) return 0;
    m_pCfg = cfg;
    m_pBuffer = buffer;
    return 1;
}

void CBVDEDataSSG::Release() {
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_nLevel = 0;
    m_bound = CVRect(0, 0, 0, 0);
    m_arrLast.RemoveAll();
    m_set.Release();
    m_dataset.Release();
}

int CBVDEDataSSG::GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request) {
    if (view == nullptr || ids.GetSize() != 0) return 0;
    CVRect bound = view->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    // An identical level and bound answer a copy of the remembered ids; an empty memory answers 0.
    if (level == m_nLevel && bound == m_bound) {
        if (m_arrLast.GetSize() == 0) return 0;
        ids.Copy(m_arrLast);
        if (ids.GetSize() != m_arrLast.GetSize()) return 0;
    } else {
        // Remembered before any check, so a view without street view, or without cells, answers 0
        // from memory on later identical calls without asking the configuration again.
        m_nLevel = level;
        m_bound = bound;
        m_arrLast.RemoveAll();
        if (m_pCfg == nullptr || !m_pCfg->m_street.IsHasStreet(level, &bound)) return 0;
        CVArray<CBVDBID> all;
        if (!CBVSGID_Query(level, &bound, all, 0)) return 0;
        // The bound rectangle covers more than a turned quadrangle, so only cells meeting the
        // quadrangle itself, through its corners lb, lt, rt, rb, stay.
        const CVPoint corners[4] = {view->lb, view->lt, view->rt, view->rb};
        CVArray<CBVDBID> seen;
        for (int i = 0; i < all.GetSize(); ++i) {
            // A failed append answers 0 and leaves the memory empty.
            if (CBVMTClipper::IsBoundIntersect(&all.GetData()[i].m_bound, corners, 4) && !BVAppend(seen, all[i])) {
                return 0;
            }
        }
        if (seen.GetSize() == 0) return 0;
        int32_t centre[2] = {static_cast<int32_t>(bound.left + (bound.right - bound.left) / 2),
                             static_cast<int32_t>(bound.bottom + (bound.top - bound.bottom) / 2)};
        CBVMTQSorter sorter;
        sorter.QSort(seen.GetData(), static_cast<unsigned>(seen.GetSize()), sizeof(CBVDBID), centre,
                     CBVMTCallBack_Compare_ID);
        // Trimmed after sorting, so the cells dropped are the farthest ones.
        if (seen.GetSize() > kBVSTMaxTiles) seen.SetSize(kBVSTMaxTiles);
        m_arrLast.Copy(seen);
        ids.Copy(seen);
        if (ids.GetSize() != seen.GetSize()) return 0;
    }
    if (!request) return 1;
    CVArray<CBVDBID*> missing;
    // Built from the last id backwards, so the nearest tile ends last in the list; the pointers
    // point into the caller's ids.
    for (int i = ids.GetSize() - 1; i >= 0 && missing.GetSize() < kBVSTMaxTiles; --i) {
        CBVDBID* id = ids.GetData() + i;
        if (!m_dataset.IsExisted(id) && !BVAppend(missing, id)) break;
    }
    if (missing.GetSize() > 0) m_dataset.Request(missing.GetData(), missing.GetSize());
    return 1;
}

// level is not read: each id's own level picks its row. Three passes look 1, 2 and 3 rows up, so
// an id gets the finest stored substitute; a missing coarse tile is skipped, not requested.
int CBVDEDataSSG::GetIDTab(uint16_t /*level*/, tagQuadrangle* view, CVArray<CBVDBID>& ids, CVArray<CBVDBID>& tab) {
    if (view == nullptr || view->GetBoundRect().IsRectEmpty()) return 0;
    m_set.Release();
    tab.RemoveAll();
    tab.SetSize(0, kMaxSubstitutes);
    if (ids.GetSize() == 0) return 1;
    const int n = ids.GetSize() < kBVSTMaxTiles ? ids.GetSize() : kBVSTMaxTiles;
    CVArray<int32_t> marked;
    marked.SetSize(n);
    if (marked.GetSize() != n) return 0;
    for (int i = 0; i < n; ++i) marked[i] = 1;
    CVArray<CBVDBID> lists[3];
    int listed = 0;
    for (int offset = 1; offset <= 3 && listed < kMaxSubstitutes; ++offset) {
        for (int i = 0; i < n && listed < kMaxSubstitutes; ++i) {
            if (!marked[i]) continue;
            const CBVDBID& id = ids.GetData()[i];
            CVArray<CBVDBID> coarse;
            if (!CBVSGID_Query(id.m_level, &id.m_bound, coarse, offset)) continue;
            // Only the first coarse cell is used, the one holding the id's bottom-left corner.
            const CBVDBID& tile = coarse.GetData()[0];
            if (!m_dataset.IsExisted(&tile)) continue;
            // The id and every id strictly overlapping the substitute are done, so later passes do
            // not look for them again.
            marked[i] = 0;
            if (!BVAppend(lists[offset - 1], tile)) return 0;
            ++listed;
            for (int k = 0; k < n; ++k) {
                if (marked[k] && StrictOverlap(ids.GetData()[k].m_bound, tile.m_bound)) marked[k] = 0;
            }
        }
    }
    // Coarsest list first: three rows up, then two, then one.
    for (int offset = 3; offset >= 1; --offset) tab.Append(lists[offset - 1]);
    return 1;
}

// set is left untouched when collecting fails.
int CBVDEDataSSG::GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& set) {
    if (count <= 0 || ids == nullptr) return 0;
    if (!BVSTCollectBacks(m_dataset, ids, count, false, m_set)) return 0;
    set = &m_set;
    return 1;
}

}  // namespace _tamsu_framework
