// Walking a built route: id stepping, shape and link batches, fishbone
// tables, the route-information list and the cross-time lookup.
#include <cstdint>
#include <cstring>

#include "route_plan/Route.h"
#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviLog.h"

namespace navi {

namespace {

using _tamsu_vi::CVArray;

// Holds a created CVMutex for one scope, waiting without limit.
class RouteLock {
public:
    explicit RouteLock(_tamsu_vi::CVMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(0xFFFFFFFFu); }
    ~RouteLock() { m_mutex.Unlock(); }
    // Copying is deleted so the mutex is unlocked exactly once, by the guard that locked it.
    RouteLock(const RouteLock&) = delete;
    RouteLock& operator=(const RouteLock&) = delete;

private:
    _tamsu_vi::CVMutex& m_mutex;
};

// Drops the shape index and zeroes the trailing field, so the link id's last-link flag is not
// carried over.
_Route_LinkID_t LinkOf(const _Route_ShapeID_t& id) { return {id.nLegIdx, id.nStepIdx, id.nLinkIdx, 0}; }

template <typename T>
[[nodiscard]] bool Append(CVArray<T>& array, const T& value) {
    int before = array.GetSize();
    array.Add(value);
    return array.GetSize() == before + 1;
}
// A fishbone's copy allocates its points: a copy that lost them is no copy.
[[nodiscard]] bool Append(CVArray<CFishbone>& array, const CFishbone& value) {
    int before = array.GetSize();
    array.Add(value);
    if (array.GetSize() != before + 1) return false;
    // A copy holding fewer points than its source is removed again, so the array never keeps a
    // short fishbone.
    if (array[before].GetShapePointTable().GetSize() == value.GetShapePointTable().GetSize()) return true;
    array.RemoveAt(before);
    return false;
}
// The same size check for arrays of link pointers; only the pointer itself is stored.
[[nodiscard]] bool Append(CVArray<CRPLink*, CRPLink*>& array, CRPLink* value) {
    int before = array.GetSize();
    array.Add(value);
    return array.GetSize() == before + 1;
}

// "目的地": the destination word of the last route-information item.
const unsigned short kDestinationWord[] = {0x76EE, 0x7684, 0x5730, 0};

}  // namespace

// Bearing from the first shape point to the first point whose running great-circle distance
// exceeds length, or to the last point on a shorter link. With segments of 20 and 15 and length
// 30, target is 2. An empty link gives angle 0 and still returns 1.
int CRPLink::GetLinkStartAngle(double length, unsigned int& angle) const {
    int n = m_arrShape.GetSize();
    angle = 0;
    if (n < 1) return 1;
    int target = n - 1;
    double sum = 0;
    for (int i = 1; i < n; ++i) {
        sum += CGeoMath::Geo_EarthDistance(m_arrShape[i - 1], m_arrShape[i]);
        if (sum > length) {
            target = i;
            break;
        }
    }
    angle = static_cast<unsigned int>(CGeoMath::Geo_VectorAngle(m_arrShape[0], m_arrShape[target]));
    return 1;
}

// Great-circle length of the link's segments before the shape point; index 0 gives 0. An invalid
// id or an unresolved link also gives 0.
double CGeoMath::Geo_GetShapeStartOffsetInLink(const CRoute& route, const _Route_ShapeID_t& shapeId) {
    if (!route.RouteShapeIDIsValid(shapeId)) return 0;
    CRPLink* link = nullptr;
    if (route.GetLinkByID(LinkOf(shapeId), &link) != 1) return 0;
    const CVArray<_NE_Pos_t>& pts = link->GetShapePointTable();
    double sum = 0;
    for (int i = 1; i <= shapeId.nShapeIdx; ++i) sum += Geo_EarthDistance(pts[i - 1], pts[i]);
    return sum;
}

// Valid only when the link resolves and the shape index lies in [0, point count).
bool CRoute::RouteShapeIDIsValid(const _Route_ShapeID_t& id) const {
    CRPLink* link = nullptr;
    if (GetLinkByID(LinkOf(id), &link) != 1) return false;
    return id.nShapeIdx >= 0 && id.nShapeIdx < link->GetShapePointCnt();
}

bool CRoute::RouteGuideIDIsValid(const _Route_GuideID_t& id) const {
    CRouteLeg* leg = (*this)[id.nLegIdx];
    // A negative step index is refused here, before the unsigned cast below could turn it into a
    // huge index.
    if (leg == nullptr || id.nStepIdx < 0) return false;
    CRouteStep* step = (*leg)[static_cast<unsigned int>(id.nStepIdx)];
    return step != nullptr && id.nGuideIdx >= 0 && step->GetGuideInfoByIdx(static_cast<unsigned>(id.nGuideIdx));
}

// Looks at the indices only; whether such a link exists is not checked.
bool CRoute::RouteLinkIDIsFirst(const _Route_LinkID_t& id) const {
    return id.nLegIdx == 0 && id.nStepIdx == 0 && id.nLinkIdx == 0;
}

// True only for a valid id on the route's last link that points at that link's final shape point.
bool CRoute::RouteShapeIDIsLast(const _Route_ShapeID_t& id) const {
    if (!RouteShapeIDIsValid(id) || !RouteLinkIDIsLast(LinkOf(id))) return false;
    CRPLink* link = nullptr;
    return GetLinkByID(LinkOf(id), &link) == 1 && id.nShapeIdx == link->GetShapePointCnt() - 1;
}

// Returns 2 as soon as a step lands on a link flagged last, even before n steps are taken.
// Otherwise it returns 1; n <= 0 leaves id as it was and returns 1.
int CRoute::RouteLinkIDAddN(_Route_LinkID_t& id, int n) const {
    for (int i = 0; i < n; ++i) {
        RouteLinkIDAdd1(id);
        if (id.bIsLast != 0) return 2;
    }
    return 1;
}

// Stepping past a link's final point moves to point 0 of the next link: on a 4-point link, index 3
// goes to index 0 of the next link. With no next link, every index becomes -1 and 3 is returned.
int CRoute::RouteShapeIDAdd1(_Route_ShapeID_t& id) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    CRPLink* link = nullptr;
    (void)GetLinkByID(LinkOf(id), &link);
    ++id.nShapeIdx;
    if (id.nShapeIdx >= link->GetShapePointCnt()) {
        _Route_LinkID_t next = LinkOf(id);
        if (RouteLinkIDAdd1(next) != 1) {
            id.nLegIdx = id.nStepIdx = id.nLinkIdx = id.nShapeIdx = -1;
            return 3;
        }
        id.nLegIdx = next.nLegIdx;
        id.nStepIdx = next.nStepIdx;
        id.nLinkIdx = next.nLinkIdx;
        id.nShapeIdx = 0;
    }
    id.bIsLast = RouteShapeIDIsLast(id) ? 1 : 0;
    return 1;
}

// Stops on the route's last point or on a failed step, yet always returns 1. Callers read
// id.bIsLast, and after a failure id may be all -1.
int CRoute::RouteShapeIDAddN(_Route_ShapeID_t& id, int n) const {
    for (int i = 0; i < n && id.bIsLast == 0; ++i) {
        if (RouteShapeIDAdd1(id) != 1) break;
    }
    return 1;
}

// Counts the points of earlier legs, of earlier steps in this leg and of earlier links in this
// step, then adds the shape index. For 10 + 6 + 4 with index 2, total is 22.
int CRoute::GetTotalShapeIdx(const _Route_ShapeID_t& id, int& total) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    long long sum = 0;
    for (int l = 0; l < id.nLegIdx; ++l) sum += (*this)[l]->GetShapePointCount();
    const CRouteLeg& leg = *(*this)[id.nLegIdx];
    for (int s = 0; s < id.nStepIdx; ++s) sum += leg[static_cast<unsigned>(s)]->GetShapePointCount();
    const CRouteStep& step = *leg[static_cast<unsigned>(id.nStepIdx)];
    for (int k = 0; k < id.nLinkIdx; ++k) sum += step[static_cast<unsigned>(k)]->GetShapePointCnt();
    total = static_cast<int>(sum + id.nShapeIdx);
    return 1;
}

// Unknown links read as length 0, which callers that add lengths rely on.
double CRoute::GetLinkLength(const _Route_LinkID_t& id) const {
    CRPLink* link = nullptr;
    return GetLinkByID(id, &link) == 1 ? link->GetLength() : 0;
}

double CRoute::GetLinkAddDist(const _Route_ShapeID_t& id) const {
    CRPLink* link = nullptr;
    return GetLinkByID(LinkOf(id), &link) == 1 ? link->GetAddDist() : 0;
}

// Returns 3 for an invalid id, leaving pos untouched.
int CRoute::GetShapeByIdx(const _Route_ShapeID_t& id, _NE_Pos_t& pos) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    CRPLink* link = nullptr;
    (void)GetLinkByID(LinkOf(id), &link);
    pos = link->GetShapePointTable()[id.nShapeIdx];
    return 1;
}

// Starts at leg 0, step 0, link 0, point 0. An empty route returns 5.
int CRoute::GetFirstShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const {
    id = {0, 0, 0, 0, 0};
    id.bIsLast = RouteShapeIDIsLast(id) ? 1 : 0;
    if (!RouteShapeIDIsValid(id)) return 5;
    return GetShapeByIdx(id, pos);
}

// Pos is written only when the step succeeded. On 3 the id may already be all -1.
int CRoute::GetNextShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const {
    int r = RouteShapeIDAdd1(id);
    if (r == 1) (void)GetShapeByIdx(id, pos);
    return r;
}

// On entry count is the buffer's capacity and on exit the number written; the first point written
// is id's own. Returns 6 when the batch ends on the route's last point, else 1. With capacity 3 on
// a 5-point route starting at point 0, it writes points 0 to 2 and returns 1.
int CRoute::GetNextBatchShape(const _Route_ShapeID_t& id, int& count, _NE_Pos_t* points) const {
    if (!RouteShapeIDIsValid(id) || points == nullptr) return 3;
    int capacity = count;
    if (capacity <= 0) return 3;
    std::memset(points, 0, sizeof(_NE_Pos_t) * static_cast<size_t>(capacity));
    _Route_ShapeID_t walk = id;
    walk.bIsLast = RouteShapeIDIsLast(walk) ? 1 : 0;
    (void)GetShapeByIdx(walk, points[0]);
    int n = 1;
    while (walk.bIsLast == 0 && n < capacity) {
        if (RouteShapeIDAdd1(walk) != 1) break;
        (void)GetShapeByIdx(walk, points[n++]);
    }
    count = n;
    return walk.bIsLast != 0 ? 6 : 1;
}

// Appends from id's point to the link's end. It returns the link's whole point count, not the
// number appended, and 0 for an invalid id.
int CRoute::GetLinkShapeNodes(const _Route_ShapeID_t& id, CVArray<_NE_Pos_t>& points) const {
    if (!RouteShapeIDIsValid(id)) return 0;
    CRPLink* link = nullptr;
    (void)GetLinkByID(LinkOf(id), &link);
    const CVArray<_NE_Pos_t>& pts = link->GetShapePointTable();
    for (int i = id.nShapeIdx; i < pts.GetSize(); ++i) {
        if (!Append(points, pts[i])) break;
    }
    return link->GetShapePointCnt();
}

// Takes the rest of id's link, then whole following links until their summed length reaches
// distance; the part of id's own link is not counted. Returns 3 for an invalid id, 6 when id is
// already the last point, and 2 when nothing was appended.
int CRoute::GetNextBatchShapeByDist(const _Route_ShapeID_t& id, double distance, CVArray<_NE_Pos_t>& points) const {
    if (!RouteShapeIDIsValid(id)) return 3;
    if (RouteShapeIDIsLast(id)) return 6;
    int before = points.GetSize();
    (void)GetLinkShapeNodes(id, points);
    _Route_LinkID_t link = LinkOf(id);
    double running = 0;
    while (!RouteLinkIDIsLast(link) && running < distance) {
        if (RouteLinkIDAdd1(link) != 1) break;
        running += GetLinkLength(link);
        _Route_ShapeID_t start = {link.nLegIdx, link.nStepIdx, link.nLinkIdx, 0, 0};
        (void)GetLinkShapeNodes(start, points);
    }
    if (points.GetSize() > before) return 1;
    ::CVLog::Log(5, "CRoute::GetNextBatchShapeByDist Fail.");
    return 2;
}

// Walks point by point from from to to. It returns 0 for an invalid id, when to is never reached
// (for example when it lies before from), and also when from equals to.
double CRoute::GetTwoShapeNodeDist(const _Route_ShapeID_t& from, const _Route_ShapeID_t& to) const {
    if (!RouteShapeIDIsValid(from) || !RouteShapeIDIsValid(to)) {
        ::CVLog::Log(5, "CRoute::GetTwoShapeNodeDist Param Error!");
        return 0;
    }
    _Route_ShapeID_t walk = from;
    _NE_Pos_t prev;
    if (GetShapeByIdx(walk, prev) != 1) return 0;
    double sum = 0;
    while (!(walk.nLegIdx == to.nLegIdx && walk.nStepIdx == to.nStepIdx && walk.nLinkIdx == to.nLinkIdx &&
             walk.nShapeIdx == to.nShapeIdx)) {
        _NE_Pos_t next;
        if (RouteShapeIDAdd1(walk) != 1 || GetShapeByIdx(walk, next) != 1) return 0;
        sum += CGeoMath::Geo_EarthDistance(prev, next);
        prev = next;
    }
    return sum;
}

// Collects links whose MBR meets rect. Moving forward from id's link, misses are skipped until the
// first hit, and the first miss after a hit ends that direction. The backward pass then starts at
// the link before id's. Forward links come in route order and backward links in reverse. Returns 4
// on a failed append and 1 otherwise, even for an invalid id.
int CRoute::GetNextBatchLinkByGpsMbr(const _Route_ShapeID_t& id, const _NE_Rect_t& rect,
                                     CVArray<CRPLink*, CRPLink*>& links) const {
    links.RemoveAll();
    if (!RouteShapeIDIsValid(id)) return 1;
    _Route_LinkID_t walk = LinkOf(id);
    bool hit = false;
    for (;;) {
        CRPLink* link = nullptr;
        if (GetLinkByID(walk, &link) != 1) break;
        if (CGeoMath::Geo_IsRectIntersect(link->GetMBR(), rect)) {
            if (!Append(links, link)) return 4;
            hit = true;
        } else if (hit) {
            break;
        }
        if (RouteLinkIDAdd1(walk) != 1) break;
    }
    walk = LinkOf(id);
    hit = false;
    while (RouteLinkIDSub1(walk) == 1) {
        CRPLink* link = nullptr;
        (void)GetLinkByID(walk, &link);
        if (CGeoMath::Geo_IsRectIntersect(link->GetMBR(), rect)) {
            if (!Append(links, link)) return 4;
            hit = true;
        } else if (hit) {
            break;
        }
    }
    return 1;
}

// Gathers links from id's link onward until both minCount non-dummy links and minDistance are
// reached; the first link adds only its part after id's point. Given A with 120 left, then B (300,
// dummy), then C (200), and limits 2 and 500: count and distance go 1/120, 1/420, 2/620, and the
// walk stops.
int CRoute::GetNextBatchLinkByDist(const _Route_ShapeID_t& id, int minCount, double minDistance,
                                   CVArray<CRPLink*, CRPLink*>& links) const {
    links.RemoveAll();
    if (!RouteShapeIDIsValid(id)) return 2;
    _Route_LinkID_t walk = LinkOf(id);
    int counted = 0;
    double running = 0;
    bool first = true;
    while (counted < minCount || running < minDistance) {
        CRPLink* link = nullptr;
        if (GetLinkByID(walk, &link) != 1) break;
        if (!Append(links, link)) break;
        if (first) {
            const CVArray<_NE_Pos_t>& pts = link->GetShapePointTable();
            for (int i = id.nShapeIdx + 1; i < pts.GetSize(); ++i)
                running += CGeoMath::Geo_EarthDistance(pts[i - 1], pts[i]);
            first = false;
        } else {
            running += link->GetLength();
        }
        if (!link->IsDummy()) ++counted;
        if (RouteLinkIDIsLast(walk) || RouteLinkIDAdd1(walk) != 1) break;
    }
    return links.GetSize() > 0 ? 1 : 2;
}

// Forward, counted starts as id's link length past offsetInLink, and links, starting with id's
// own, are collected while range exceeds it. With length 100, offset 30 and range 150, the values
// are 70, then 130 with a next link of 60, then 180, so two links are collected. Backward starts
// from offsetInLink and takes earlier links. The result is cleared first.
void CRoute::GetAroundRoad(const _Route_ShapeID_t& id, double offsetInLink, double range,
                           CVArray<CFishbone>& fishbones) {
    fishbones.RemoveAll();
    _Route_LinkID_t walk = LinkOf(id);
    if (!RouteLinkIDIsValid(walk)) return;
    double counted = GetLinkLength(walk) - offsetInLink;
    while (!RouteLinkIDIsLast(walk) && range > counted) {
        (void)GetBirdboneTableByLinkID(walk, fishbones);
        if (RouteLinkIDAdd1(walk) != 1) break;
        counted += GetLinkLength(walk);
    }
    walk = LinkOf(id);
    counted = offsetInLink;
    while (range > counted && RouteLinkIDSub1(walk) == 1) {
        (void)GetBirdboneTableByLinkID(walk, fishbones);
        counted += GetLinkLength(walk);
    }
}

// Appends under m_mtxRoadNetwork without clearing fishbones. A failed copy ends the loop but still
// returns 1; only an unknown link returns 0.
int CRoute::GetBirdboneTableByLinkID(const _Route_LinkID_t& id, CVArray<CFishbone>& fishbones) {
    CRPLink* link = nullptr;
    if (GetLinkByID(id, &link) != 1) return 0;
    RouteLock lock(m_mtxRoadNetwork);
    const CVArray<CFishbone>& table = link->GetFishboneTable();
    for (int i = 0; i < table.GetSize(); ++i) {
        // GetData: the const operator[] hands out a copy, which may lose its
        // points when memory runs out.
        if (!Append(fishbones, table.GetData()[i])) break;
    }
    return 1;
}

// Replaces the link's table and records id as the last one written, both under the lock. A failed
// copy returns 0 with the table left partly filled.
int CRoute::SetBirdboneTable(const _Route_LinkID_t& id, const CVArray<CFishbone>& fishbones) {
    CRPLink* link = nullptr;
    if (GetLinkByID(id, &link) != 1) return 0;
    RouteLock lock(m_mtxRoadNetwork);
    m_stLastFishboneLinkID = id;
    CVArray<CFishbone>& table = link->GetFishboneTable();
    table.RemoveAll();
    for (int i = 0; i < fishbones.GetSize(); ++i) {
        if (!Append(table, fishbones.GetData()[i])) return 0;
    }
    return 1;
}

int CRoute::GetLastBirdboneTable(_Route_LinkID_t& id, CVArray<CFishbone>& fishbones) {
    _Route_LinkID_t last;
    {
        RouteLock lock(m_mtxRoadNetwork);
        last = m_stLastFishboneLinkID;
    }
    id = last;
    // An all -1 id means no table is recorded; id is still handed back.
    if (last.nLegIdx == -1 && last.nStepIdx == -1 && last.nLinkIdx == -1) return 0;
    return GetBirdboneTableByLinkID(last, fishbones);
}

// One item for each step across all legs, plus one for the destination.
int CRoute::GetRouteInfoItemCnt(int& count) const {
    count = 1;
    for (int l = 0; l < GetLegSize(); ++l) count += (*this)[l]->GetStepSize();
    return 1;
}

namespace {

// Turn and manoeuvre point of the cross guide of step, into item.
void TakeCross(const CRoute& route, const CRouteStep& step, _RP_RouteInfoItem_t& item) {
    CGuideInfo* guide = step.GetCrossGuide();
    if (guide == nullptr) return;
    const _Route_Guide_Cross_t& cross = guide->GetGuideInfo().stCross;
    item.unTurnAttr = cross.unCrossAttr;
    item.nTurnCode = static_cast<int32_t>(cross.enTurnKind);
    CRPLink* in = step[static_cast<unsigned>(cross.nInLinkIdx < 0 ? step.GetLinkCount() : cross.nInLinkIdx)];
    if (in == nullptr || cross.nManeuverShapeIdx < 0 || cross.nManeuverShapeIdx >= in->GetShapePointCnt()) return;
    item.stManeuverPos = in->GetShapePointTable()[cross.nManeuverShapeIdx];
    _Route_ShapeID_t sid = {step.GetStepID().nLegIdx, step.GetStepID().nStepIdx, cross.nInLinkIdx,
                            cross.nManeuverShapeIdx, 0};
    int total = 0;
    if (route.GetTotalShapeIdx(sid, total) == 1) item.nShapeIdx = total;
}

// Copies at most 31 code units and writes no terminator; GetRouteInfoItemByIdx zeroes item first,
// so the remaining units stay 0.
void CopyName(const _tamsu_vi::CVString& name, uint16_t* out) {
    int n = name.GetLength();
    if (n > 31) n = 31;
    for (int i = 0; i < n; ++i) out[i] = name[i];
}

}  // namespace

// Index k runs over steps across legs. Item k describes step k: its distances, its time, the start
// angle of its last link and the turn from the previous step's cross guide that leads into it.
// With legs of 3 and 2 steps, indices 0 to 4 are steps, 5 is the destination and 6 returns 2.
int CRoute::GetRouteInfoItemByIdx(int index, _RP_RouteInfoItem_t& item) const {
    std::memset(&item, 0, sizeof(item));
    if (index < 0) return 2;
    const CRouteStep* prev = nullptr;
    int k = 0;
    for (int l = 0; l < GetLegSize(); ++l) {
        const CRouteLeg& leg = *(*this)[l];
        for (int s = 0; s < leg.GetStepSize(); ++s, ++k) {
            const CRouteStep& step = *leg[static_cast<unsigned>(s)];
            if (k == index) {
                item.nAddDist = RouteMetres(step.GetAddDist());
                item.nLength = RouteMetres(step.GetLength());
                item.nPassTime = static_cast<int32_t>(step.GetPassTime());
                CRPLink* lastLink = step[static_cast<unsigned>(step.GetLinkCount() - 1)];
                unsigned int angle = 0;
                // The angle is taken over the last link's first 30 along its shape.
                if (lastLink != nullptr) lastLink->GetLinkStartAngle(30, angle);
                item.nStartAngle = static_cast<int32_t>(angle);
                if (prev != nullptr) {
                    TakeCross(*this, *prev, item);
                } else {
                    // The first item has no previous step, so it takes these fixed turn values and
                    // the start node's position at shape index 0.
                    item.unTurnAttr = 4;
                    item.nTurnCode = 1;
                    item.stManeuverPos = m_stStartNode.stPos;
                    item.nShapeIdx = 0;
                }
                CRPLink* firstLink = step[0];
                if (firstLink != nullptr) {
                    item.bHighwayMain = firstLink->IsHighwayMainEx() ? 1 : 0;
                    CopyName(firstLink->GetName(), item.szRoadName);
                }
                return 1;
            }
            prev = &step;
        }
    }
    // After the loops k equals the step count, so only that exact index reaches the destination
    // item.
    if (index != k || prev == nullptr) return 2;
    // The destination.
    item.nAddDist = RouteMetres(prev->GetAddDist());
    TakeCross(*this, *prev, item);
    std::memcpy(item.szRoadName, kDestinationWord, sizeof(kDestinationWord));
    return 1;
}

// Scans links in route order up to the first one that ends more than 100 beyond addDist. Among
// links ending at a cross, it keeps the greatest arrive time, and the earlier link wins a tie.
// With none, the start node and build time are used. It always returns 1.
int CRoute::GetLastNearCrossPosAndTime(double addDist, _NE_Pos_t& pos, unsigned int& tick) const {
    tick = 0;
    bool kept = false;
    for (int l = 0; l < GetLegSize(); ++l) {
        const CRouteLeg& leg = *(*this)[l];
        for (int s = 0; s < leg.GetStepSize(); ++s) {
            const CRouteStep& step = *leg[static_cast<unsigned>(s)];
            for (int k = 0; k < step.GetLinkCount(); ++k) {
                const CRPLink& link = *step[static_cast<unsigned>(k)];
                // The goto leaves all three loops at once.
                if (link.GetAddDist() + link.GetLength() > addDist + 100) goto done;
                unsigned int t = 0;
                if (link.IsEndNodeCross() && link.GetCrossArriveTime(t) && (!kept || t > tick) &&
                    link.GetShapePointCnt() > 0) {
                    tick = t;
                    pos = link.GetShapePointTable()[link.GetShapePointCnt() - 1];
                    kept = true;
                }
            }
        }
    }
done:
    if (!kept) {
        pos = m_stStartNode.stPos;
        tick = m_unBuildTime;
    }
    return 1;
}

// Within each step, a guide whose add distance equals that of the last kept guide is merged into
// it and deleted. The array is compacted in place, so distances 10, 10, 25 leave two guides, with
// the first 10 holding both kinds.
void CRoute::CombineGuide() {
    for (int l = 0; l < GetLegSize(); ++l) {
        CRouteLeg& leg = *(*this)[l];
        for (int s = 0; s < leg.GetStepSize(); ++s) {
            CRouteStep& step = *leg[static_cast<unsigned>(s)];
            CVArray<CGuideInfo*, CGuideInfo*>& guides = step.m_arrGuides;
            int kept = 0;
            for (int i = 0; i < guides.GetSize(); ++i) {
                CGuideInfo* g = guides[i];
                // The comparison is an exact equality on add distance, and only against the last
                // kept guide, so a run of equal distances folds into its first member.
                if (kept > 0 && guides[kept - 1]->GetAddDist() == g->GetAddDist()) {
                    _Route_GuideInfo_t& to = guides[kept - 1]->GetGuideInfo();
                    const _Route_GuideInfo_t& from = g->GetGuideInfo();
                    uint32_t kind = from.unKind;
                    // Kind bits are OR-ed, and each sub-record whose bit the later guide sets
                    // overwrites the kept one.
                    to.unKind |= kind;
                    if (kind & RP_GuideKind_Cross) to.stCross = from.stCross;
                    if (kind & RP_GuideKind_Camera) to.stCamera = from.stCamera;
                    if (kind & RP_GuideKind_SpeedLimit) to.stSpeedLimit = from.stSpeedLimit;
                    if (kind & RP_GuideKind_Joint) to.stJoint = from.stJoint;
                    if (kind & RP_GuideKind_Construction) to.stConstruction = from.stConstruction;
                    if (kind & RP_GuideKind_Range) to.stRange = from.stRange;
                    if (kind & RP_GuideKind_AreaChange) to.stAreaChange = from.stAreaChange;
                    if (kind & RP_GuideKind_Sign) to.stSign = from.stSign;
                    if (kind & RP_GuideKind_512) std::memcpy(to.aucBlock512, from.aucBlock512, sizeof(to.aucBlock512));
                    if (kind & RP_GuideKind_Lane) to.stLane = from.stLane;
                    // Its slot is overwritten or trimmed by SetSize, so the array never keeps the
                    // deleted pointer.
                    NDelete(g);
                } else {
                    guides[kept++] = g;
                }
            }
            guides.SetSize(kept);
        }
    }
}

}  // namespace navi
