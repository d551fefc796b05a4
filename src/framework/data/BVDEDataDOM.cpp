/*
 * Maps the view onto a fixed grid of square satellite image tiles and hands the decoded tiles to
 * the map. The grid table has one row per level, from 19 down to 3, with the tile side 2^(26 -
 * level). CBVDDID_Query picks the row for a level, optionally several rows coarser, and
 * CBVDDID_GetID walks the tiles over a rectangle clipped to the world square. The part remembers
 * the ids of the last level and bound, asks the dataset's store for tiles not on disk, and gathers
 * substitutes and decoded tiles into its own entity set. GetIDTab and GetBacks share that set, so
 * each call voids the other's answer.
 */
#include "data/BVDEDataDOM.h"

#include <algorithm>

#include "data/BVDBByteReader.h"
#include "data/BVDEDataCfg.h"
#include "data/BVMTGeometry.h"
#include "data/BVMTTools.h"

namespace _tamsu_framework {

// Worked sizes: level 19 gives 1 << 7 = 128 units, and level 3 gives 1 << 23 = 8388608, so 8 tiles
// span the 2^26-wide world at level 3.
#define BVDD_ROW(level) \
    { level, level, level, 1 << (26 - (level)), 1 << (26 - (level)) }
const tagBVDDLayer gBVDDLayer[17] = {
    BVDD_ROW(19), BVDD_ROW(18), BVDD_ROW(17), BVDD_ROW(16), BVDD_ROW(15), BVDD_ROW(14),
    BVDD_ROW(13), BVDD_ROW(12), BVDD_ROW(11), BVDD_ROW(10), BVDD_ROW(9),  BVDD_ROW(8),
    BVDD_ROW(7),  BVDD_ROW(6),  BVDD_ROW(5),  BVDD_ROW(4),  BVDD_ROW(3),
};
#undef BVDD_ROW

namespace {

// The satellite world square: plus and minus 2^25 map units.
constexpr int64_t kWorldMin = -33554432;
constexpr int64_t kWorldMax = 33554432;

// Floor division for the grid: tiles are aligned on the world's corner,
// which lies on every row's grid.
int64_t AlignDown(int64_t v, int64_t step) { return v - ((v - kWorldMin) % step); }

}  // namespace

int CBVDDID_Query(uint16_t level, const CVRect* rect, CVArray<CBVDBID>& out, uint16_t coarser) {
    out.RemoveAll();
    if (rect == nullptr || rect->IsRectEmpty()) return 0;
    int row = -1;
    // Each row serves one level, so level 19 is row 0 and level 3 is row 16; any level outside 3
    // to 19 finds no row and answers 0.
    for (int i = 0; i < 17; ++i) {
        if (level >= gBVDDLayer[i].minLevel && level <= gBVDDLayer[i].maxLevel) {
            row = i;
            break;
        }
    }
    // The coarser row must stay within the table, so level 5 (row 14) with coarser 3 reaches row
    // 17 and answers 0.
    if (row < 0 || row + coarser > 16) return 0;
    const int used = row + coarser;
    // Level 15 (row 4) with coarser 2 uses row 6 and requests level 13, while the ids keep 15 as
    // their display level.
    const uint16_t reqLevel = coarser > 0 ? gBVDDLayer[used].maxLevel : level;
    return CBVDDID_GetID(rect, used, reqLevel, level, out);
}

int CBVDDID_GetID(const CVRect* rect, int row, uint16_t reqLevel, uint16_t level, CVArray<CBVDBID>& out) {
    out.RemoveAll();
    if (rect == nullptr || row < 0 || row > 16) return 0;
    const tagBVDDLayer& layer = gBVDDLayer[row];
    // A rectangle given top below bottom is read the same way round.
    const int64_t left = std::max<int64_t>(std::min<int64_t>(rect->left, rect->right), kWorldMin);
    const int64_t right = std::min<int64_t>(std::max<int64_t>(rect->left, rect->right), kWorldMax);
    const int64_t bottom = std::max<int64_t>(std::min<int64_t>(rect->top, rect->bottom), kWorldMin);
    const int64_t top = std::min<int64_t>(std::max<int64_t>(rect->top, rect->bottom), kWorldMax);
    // A rectangle lying wholly outside the world square is empty after clamping and answers 0.
    if (left >= right || bottom >= top) return 0;
    const int64_t w = layer.width;
    const int64_t h = layer.height;
    // One template id is filled with the row's fields; only column, row and bound change per tile.
    CBVDBID id;
    id.m_describe = 256;
    id.m_tier = static_cast<uint8_t>(row);
    id.m_tierMinLevel = static_cast<uint8_t>(layer.minLevel);
    id.m_dataLevel = static_cast<uint8_t>(layer.dataLevel);
    id.m_reqLevel = static_cast<uint8_t>(reqLevel);
    id.m_level = static_cast<uint8_t>(level);
    out.SetSize(0, kBVDDMaxTiles);
    // The starting corner is aligned on the grid from the world's corner, so with w = 128, a left
    // of kWorldMin + 300 starts at kWorldMin + 256.
    for (int64_t y = AlignDown(bottom, h); y < top; y += h) {
        for (int64_t x = AlignDown(left, w); x < right; x += w) {
            // x is always a multiple of w because the world corner is, so the division is exact;
            // columns and rows left of or below the origin are negative, e.g. x = -256 with w =
            // 128 gives column -2.
            id.m_col = static_cast<int32_t>(x / w);
            id.m_row = static_cast<int32_t>(y / h);
            // The bound is given as left, top, right, bottom, with top above y by one tile height.
            id.m_bound.SetRect(static_cast<long>(x), static_cast<long>(y + h), static_cast<long>(x + w),
                               static_cast<long>(y));
            if (!BVAppend(out, id)) {
                // Out of memory: a partial list must not pass for the whole.
                out.RemoveAll();
                return 0;
            }
            // The walk stops at 500 ids and answers 1 with what it has, bottom rows first.
            if (out.GetSize() >= kBVDDMaxTiles) return 1;
        }
    }
    // The answer is 1 only when at least one tile was made.
    return out.GetSize() > 0 ? 1 : 0;
}

int CBVDTCallBack_Compare_ID(void const* a, void const* b, void const* centre) {
    // The comparison is the shared one of the map tools.
    return CBVMTCallBack_Compare_ID(a, b, centre);
}

// ------------------------------------------------------------- the part

CBVDEDataDOM::CBVDEDataDOM() : m_pCfg(nullptr), m_nLevel(0), m_pBuffer(nullptr) {}

// Destruction empties the remembered view, the answer set and the dataset.
CBVDEDataDOM::~CBVDEDataDOM() { Release(); }

int CBVDEDataDOM::Init(const CVString& /*cfgRoot*/, const CVString& /*vmpRoot*/, const CVString& tmpRoot,
                       const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int hint, int cacheSize,
                       int memCount, int fileCount, int fileBytes) {
    if (tmpRoot.IsEmpty() || cfg == nullptr || buffer == nullptr || hint < 0 || cacheSize < 0) return 0;
    // The part is emptied before the new configuration and buffer are kept.
    Release();
    m_pCfg = cfg;
    m_pBuffer = buffer;
    // The answer is the dataset's, and cfg and buffer stay kept even when it fails.
    return m_dataset.Init(tmpRoot, tmpPast, cfg, buffer, hint, cacheSize, memCount, fileCount, fileBytes);
}

void CBVDEDataDOM::Release() {
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_nLevel = 0;
    // Clearing the remembered level and bound makes the next GetIDSet recompute its ids.
    m_bound = CVRect();
    m_arrLast.RemoveAll();
    m_set.Release();
    m_dataset.Release();
}

int CBVDEDataDOM::GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request) {
    // ids must arrive empty, and the part must have been given a configuration.
    if (view == nullptr || ids.GetSize() != 0 || m_pCfg == nullptr) return 0;
    const CVRect bound = view->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    // The same level and bound reuse the remembered ids without consulting the directory again.
    if (level != m_nLevel || !(bound == m_bound)) {
        m_nLevel = level;
        m_bound = bound;
        // The list is cleared before the coverage check, so a view without coverage is remembered
        // as empty and answers 0 on later calls.
        m_arrLast.RemoveAll();
        if (!m_pCfg->m_directory.IsHasDOM(level, &bound)) return 0;
        CVArray<CBVDBID> all;
        if (!CBVDDID_Query(level, &bound, all, 0)) return 0;
        CVArray<CBVDBID> seen;
        if (!BVMTKeepInView(all, *view, kBVDDMaxTiles, seen)) return 0;
        m_arrLast.Copy(seen);
        // A copy shorter than its source is taken as lack of memory, and the part remembers
        // nothing.
        if (m_arrLast.GetSize() != seen.GetSize()) {
            m_arrLast.RemoveAll();
            return 0;
        }
    }
    if (m_arrLast.GetSize() == 0) return 0;
    ids.Copy(m_arrLast);
    if (ids.GetSize() != m_arrLast.GetSize()) return 0;
    if (request) {
        CVArray<CBVDBID*> missing;
        // Walking from the last id puts the missing ones in reverse order, so that Request, which
        // walks its array from the last, meets them in ids' own order.
        for (int i = ids.GetSize() - 1; i >= 0; --i) {
            CBVDBID* id = ids.GetData() + i;
            // A failed append stops the walk; the tiles gathered so far are still requested.
            if (!m_dataset.IsExisted(id) && !BVAppend(missing, id)) break;
        }
        if (missing.GetSize() > 0) m_dataset.Request(missing.GetData(), missing.GetSize());
    }
    // The answer is 1 whatever the request's outcome.
    return 1;
}

int CBVDEDataDOM::GetIDTab(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& wanted,
                           CVArray<CBVDBID>& substitutes) {
    if (view == nullptr || view->GetBoundRect().IsRectEmpty()) return 0;
    // Releasing the set voids any answer GetBacks handed out.
    m_set.Release();
    substitutes.RemoveAll();
    substitutes.SetSize(0, kBVDDMaxSubstitutes);
    // No wanted ids answers 1 with no substitutes.
    if (wanted.GetSize() == 0) return 1;
    const bool made = BVMTCollectSubstitutes(
        wanted, kBVDDMaxTiles, kBVDDMaxSubstitutes,
        [level](const CBVDBID& id, uint16_t k, CVArray<CBVDBID>& out) {
            // Candidates are the tiles k rows coarser over each wanted tile's bound, at the level
            // passed to GetIDTab.
            return CBVDDID_Query(level, &id.m_bound, out, k);
        },
        [this](CBVDBID* id) { return m_dataset.IsExisted(id); }, substitutes);
    return made ? 1 : 0;
}

int CBVDEDataDOM::GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& set) {
    if (ids == nullptr || count <= 0) return 0;
    m_set.Release();
    for (int i = 0; i < count; ++i) {
        // The set takes the last id's level and mixes in every id's bound, even for a tile that is
        // not found.
        m_set.SetLevel(ids[i].m_level);
        m_set.MixBound(ids[i].m_bound);
        // The query cache keeps one tile; the answer keeps its own copy of
        // each, so every entity stays valid until the next query.
        CBVDBEntiy* entity = m_dataset.Query(ids + i);
        if (entity != nullptr) m_set.Add(*entity);
    }
    // When no tile was found the answer is 0 and set is left as it was.
    if (m_set.GetData().GetSize() == 0) return 0;
    set = &m_set;
    return 1;
}

}  // namespace _tamsu_framework
