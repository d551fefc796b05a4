/*
 * Answers the street-view layer's id, substitute and tile queries by turning the caller's position
 * bundle into a panorama description and handing the work to the street-view dataset. Each query
 * except GetBacks first asks the dataset for the description at the position (Describe) and
 * records the panorama id on show (TakeCurrent), so the dataset's current panorama follows the
 * latest call. GetIDSet remembers its last level, bound, position and answer and reuses them for
 * an identical call. GetIDTab releases the set that GetBacks hands out, so a GetBacks answer is
 * only good until the next GetIDTab or GetBacks.
 */
#include "data/BVDEDataSSD.h"

#include <cstring>

#include "data/BVDBByteReader.h"
#include "data/BVMTTools.h"
#include "data/BVSDDescription.h"

namespace _tamsu_framework {

namespace {

// Cap on the substitutes GetIDTab lists, also reserved as tab's growth step.
const int kMaxSubstitutes = 20;

bool SamePlace(int32_t x, int32_t y, int32_t z, int32_t x2, int32_t y2, int32_t z2) {
    return x == x2 && y == y2 && z == z2;
}

// Edges that only touch do not count: with a spanning 0 to 10 and b spanning 10 to 20 across, 10 <
// 10 fails, so a tile next to a listed substitute still gets its own turn.
bool StrictOverlap(const CVRect& a, const CVRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

}  // namespace

CBVDEDataSSD::CBVDEDataSSD()
    : m_pCfg(nullptr), m_nLevel(0), m_bound(0, 0, 0, 0), m_nX(0), m_nY(0), m_nZ(0), m_pBuffer(nullptr) {
    std::memset(m_szCurrentId, 0, sizeof m_szCurrentId);
}

CBVDEDataSSD::~CBVDEDataSSD() { Release(); }

// Release runs first so a second Init starts from nothing, and cfg and buffer are kept only once
// the dataset has accepted them, so both stay null on failure.
int CBVDEDataSSD::Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot,
                       const CVString& tmpPast, CBVDEDataCfg* cfg, CBVDBBuffer* buffer, int entityCacheSize,
                       int descCacheSize, int memCount, int fileSize, int maxCount) {
    if (cfgRoot.IsEmpty() || vmpRoot.IsEmpty() || tmpRoot.IsEmpty() || cfg == nullptr || buffer == nullptr ||
        entityCacheSize < 0 || descCacheSize < 0) {
        return 0;
    }
    Release();
    if (!m_dataset.Init(tmpRoot, tmpPast, cfg, buffer, entityCacheSize, descCacheSize, memCount, fileSize, maxCount)) {
        return 0;
    }
    m_pCfg = cfg;
    m_pBuffer = buffer;
    return 1;
}

// Also forgets the remembered query, so the next GetIDSet asks afresh whatever its arguments.
void CBVDEDataSSD::Release() {
    std::memset(m_szCurrentId, 0, sizeof m_szCurrentId);
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_nLevel = 0;
    m_bound = CVRect(0, 0, 0, 0);
    m_nX = m_nY = m_nZ = 0;
    m_arrLast.RemoveAll();
    m_set.Release();
    m_dataset.Release();
}

int CBVDEDataSSD::GetDescription(int query, CVBundle& in, CVBundle& out) {
    if (query < 100 || query > 102) return 0;
    return m_dataset.GetDescription(query, in, out);
}

// Writes "l" = 18 into the caller's bundle before asking, so position keeps that key afterwards; 1
// only when query 101 answers 1 and the bundle parses into description.
int CBVDEDataSSD::Describe(CVBundle& position, CBVSDescription& description) {
    position.SetInt(CVString("l"), 18);
    CVBundle out;
    return m_dataset.GetDescription(101, position, out) == 1 && description.ParseBundle(out) ? 1 : 0;
}

bool CBVDEDataSSD::TakeCurrent(const CBVSDescription& description) {
    // Ids from the server that do not fit the 64-byte field make no tile.
    if (!BVSDCopyName(description.m_strID, m_szCurrentId)) return false;
    // The dataset is told the id as a CVString built from the copied text.
    CVString current(m_szCurrentId);
    m_dataset.OnCommand(EBVSD_ACTION_SETCURPOINTID, &current, nullptr);
    return true;
}

int CBVDEDataSSD::GetIDSet(uint16_t level, tagQuadrangle* view, CVArray<CBVDBID>& ids, int request,
                           CVBundle* position) {
    if (position == nullptr || view == nullptr || ids.GetSize() != 0) return 0;
    const CVRect bound = view->GetBoundRect();
    if (bound.IsRectEmpty()) return 0;
    const int32_t x = position->GetInt(CVString("x"));
    const int32_t y = position->GetInt(CVString("y"));
    const int32_t z = position->GetInt(CVString("z"));
    CBVSDescription description;
    // While the description is unknown the position is still recorded as the last one seen, but
    // level, bound and the remembered ids stay as they were.
    if (!Describe(*position, description)) {
        if (!SamePlace(x, y, z, m_nX, m_nY, m_nZ)) {
            m_nX = x;
            m_nY = y;
            m_nZ = z;
        }
        return 0;
    }
    if (!TakeCurrent(description)) return 0;
    // The north direction is scaled by 100 and truncated toward zero, e.g. 90.5 becomes 9050.
    const int32_t heading = static_cast<int32_t>(description.m_fNorthDir * 100.0f);
    CBVDBID whole;
    if (!CBVSDID_GetWholeID(description.m_strID, level, heading, whole)) return 0;
    // An identical level, bound and position answers a copy of the remembered ids; an empty memory
    // answers 0 without asking the dataset again.
    if (level == m_nLevel && bound == m_bound && SamePlace(x, y, z, m_nX, m_nY, m_nZ)) {
        if (m_arrLast.GetSize() == 0) return 0;
        ids.Copy(m_arrLast);
        if (ids.GetSize() != m_arrLast.GetSize()) return 0;
    } else {
        // Asked once per new view: brings the linked panoramas' descriptions.
        position->SetInt(CVString("getTopo"), 1);
        CVBundle links;
        m_dataset.GetDescription(101, *position, links);
        // The query is remembered before the lookup runs, so if the lookup fails the memory is
        // empty and the same call answers 0 at once from then on.
        m_nLevel = level;
        m_bound = bound;
        m_nX = x;
        m_nY = y;
        m_nZ = z;
        m_arrLast.RemoveAll();
        CVArray<CBVDBID> found;
        if (!CBVSDID_Query(m_szCurrentId, level, &bound, found, 0, heading) || found.GetSize() == 0) return 0;
        // Midpoint of the bound, e.g. left 0, right 90, bottom -10, top 30 gives (45, 10); the
        // sort gets it as the comparator's context.
        int32_t centre[2] = {static_cast<int32_t>(bound.left + (bound.right - bound.left) / 2),
                             static_cast<int32_t>(bound.bottom + (bound.top - bound.bottom) / 2)};
        CBVMTQSorter sorter;
        sorter.QSort(found.GetData(), static_cast<unsigned>(found.GetSize()), sizeof(CBVDBID), centre,
                     CBVSTCallBack_Compare_ID);
        // Trimmed before the whole-panorama id goes in front, so the answer can hold one id more
        // than kBVSDMaxIds.
        if (found.GetSize() > kBVSDMaxIds) found.SetSize(kBVSDMaxIds);
        found.InsertAt(0, whole);
        // The whole id must lead the list; a failed insert answers 0.
        if (found.GetSize() == 0 || !(found[0] == whole)) return 0;
        m_arrLast.Copy(found);
        ids.Copy(found);
        if (ids.GetSize() != found.GetSize()) return 0;
    }
    if (!request) return 1;
    // The store takes the list from its end: the thumbnail goes last so that
    // it is fetched first (it is the image a panorama shows first), then the
    // tiles nearest the view's centre.
    CVArray<CBVDBID> wanted;
    // Walking backwards puts the farthest tiles first and the whole id last; the kBVSDMaxIds - 1
    // cap leaves a slot for the thumbnail. Ids whose column and row are both -1 are never
    // requested.
    for (int i = ids.GetSize() - 1; i >= 0 && wanted.GetSize() < kBVSDMaxIds - 1; --i) {
        const CBVDBID& id = ids.GetData()[i];
        if (id.m_col == -1 && id.m_row == -1) continue;
        if (m_dataset.IsExisted(&id)) continue;
        if (!BVAppend(wanted, id)) break;
    }
    CBVDBID thumb;
    // The thumbnail is added only when not stored and not already among the wanted ids by
    // IsESSDRID.
    if (CBVSDID_GetThumbID(description, thumb) && !m_dataset.IsExisted(&thumb)) {
        bool listed = false;
        for (int i = 0; i < wanted.GetSize() && !listed; ++i) listed = wanted[i].IsESSDRID(thumb) != 0;
        if (!listed && !BVAppend(wanted, thumb)) return 1;
    }
    if (wanted.GetSize() > 0) {
        // The pointers point into wanted, which lives until the end of this block, past the
        // Request call.
        CVArray<CBVDBID*> pointers;
        for (int i = 0; i < wanted.GetSize(); ++i) {
            if (!BVAppend(pointers, wanted.GetData() + i)) return 1;
        }
        m_dataset.Request(pointers.GetData(), pointers.GetSize());
    }
    return 1;
}

// level is not read: each id's own data level and first cell value (passed as the heading) drive
// the lookup two rows coarser.
int CBVDEDataSSD::GetIDTab(uint16_t /*level*/, tagQuadrangle* view, CVArray<CBVDBID>& ids, CVArray<CBVDBID>& tab,
                           CVBundle* position) {
    if (position == nullptr || view == nullptr || view->GetBoundRect().IsRectEmpty()) return 0;
    // Releasing here ends the life of the set GetBacks last handed out.
    m_set.Release();
    CBVSDescription description;
    if (!Describe(*position, description) || !TakeCurrent(description)) return 0;
    tab.RemoveAll();
    tab.SetSize(0, kMaxSubstitutes);
    if (ids.GetSize() == 0) return 1;
    const int n = ids.GetSize() < kBVSDMaxIds ? ids.GetSize() : kBVSDMaxIds;
    CVArray<int32_t> marked;
    marked.SetSize(n);
    if (marked.GetSize() != n) return 0;
    for (int i = 0; i < n; ++i) marked[i] = 1;
    CVArray<CBVDBID> listed;
    for (int i = 0; i < n && listed.GetSize() < kMaxSubstitutes; ++i) {
        if (!marked[i]) continue;
        const CBVDBID& id = ids.GetData()[i];
        CVArray<CBVDBID> coarse;
        // Only the first tile of the coarse answer is used.
        if (!CBVSDID_Query(m_szCurrentId, id.m_dataLevel, &id.m_bound, coarse, 2, id.m_cell[0])) continue;
        const CBVDBID& tile = coarse.GetData()[0];
        // A missing coarse tile is asked for through the thumbnail-image path, and the whole call
        // answers 0 with tab left empty.
        if (!m_dataset.IsExisted(&tile)) {
            m_dataset.QueryThumbImage(&tile);
            return 0;
        }
        // The id and every id strictly overlapping the substitute are marked done, so one coarse
        // tile stands in for all of them.
        marked[i] = 0;
        if (!BVAppend(listed, tile)) return 0;
        for (int k = 0; k < n; ++k) {
            if (marked[k] && StrictOverlap(ids.GetData()[k].m_bound, tile.m_bound)) marked[k] = 0;
        }
    }
    // tab is filled only after every substitute looked for was found.
    tab.Append(listed);
    return 1;
}

// set is left untouched when collecting fails.
int CBVDEDataSSD::GetBacks(CBVDBID* ids, int count, CBVDBEntiySet*& set) {
    if (count <= 0 || ids == nullptr) return 0;
    if (!BVSTCollectBacks(m_dataset, ids, count, true, m_set)) return 0;
    set = &m_set;
    return 1;
}

// The position bundle is built from the point alone; Describe adds "l" = 18.
int CBVDEDataSSD::QueryThumbImage(const _tamsu_vi::_VPoint3& point) {
    CVBundle position;
    position.SetInt(CVString("x"), point.x);
    position.SetInt(CVString("y"), point.y);
    position.SetInt(CVString("z"), point.z);
    CBVSDescription description;
    CBVDBID thumb;
    if (!Describe(position, description) || !CBVSDID_GetThumbID(description, thumb)) return 0;
    return m_dataset.QueryThumbImage(&thumb);
}

}  // namespace _tamsu_framework
