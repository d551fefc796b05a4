/*
 * Holds a planned route as a tree: a route owns legs, each leg owns steps, and each step owns
 * links (with shape points and fishbones) and guide records, all freed by their owner through
 * NDelete. Deep copies go through CopyFrom at every level; sizes are checked after each assignment
 * to detect a failed allocation, and a failed copy leaves the target emptied. Build must run after
 * the tree is filled: it gives each link its running distance from the route start, marks the
 * final link, then derives each guide's distance and sorts the step's guides by it. Links are
 * addressed by a leg/step/link index triple that can be validated, stepped forward or back, and
 * resolved. Road condition data sits apart under its own mutex and is passed in and out as copies.
 */
#include "route_plan/Route.h"

#include <cstring>

#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"

namespace navi {

namespace {

using _tamsu_vi::CVArray;

// Appends an owned child; false when the array cannot grow.
template <typename T>
bool AppendOwned(CVArray<T*, T*>& children, T* child) {
    // A null child is refused outright, so callers can pass the result of an allocation straight
    // in.
    if (child == nullptr) return false;
    // Add reports nothing here, so growth is detected by comparing the size before and after; on
    // false the caller still owns child and must free it.
    int before = children.GetSize();
    children.Add(child);
    return children.GetSize() == before + 1;
}

// Frees every owned child and empties the array.
template <typename T>
void FreeOwned(CVArray<T*, T*>& children) {
    for (int i = 0; i < children.GetSize(); ++i) NDelete(children[i]);
    children.RemoveAll();
}

// Copies one child, its own children included; false when memory ran out.
bool CopyChild(CRPLink& to, const CRPLink& from) {
    // The assignment may copy arrays and strings; comparing point counts and name length
    // afterwards is how a silent allocation failure inside it is caught.
    to = from;
    if (to.GetShapePointCnt() != from.GetShapePointCnt() || to.GetName().GetLength() != from.GetName().GetLength())
        return false;
    CVArray<CFishbone>& mine = to.GetFishboneTable();
    const CVArray<CFishbone>& theirs = const_cast<CRPLink&>(from).GetFishboneTable();
    if (mine.GetSize() != theirs.GetSize()) return false;
    // Each fishbone's shape table is checked too, since those are nested copies that can also come
    // up short.
    for (int i = 0; i < mine.GetSize(); ++i) {
        if (mine[i].GetShapePointTable().GetSize() != theirs[i].GetShapePointTable().GetSize()) return false;
    }
    return true;
}
bool CopyChild(CGuideInfo& to, const CGuideInfo& from) {
    to = from;
    return true;
}
bool CopyChild(CRouteStep& to, const CRouteStep& from) { return to.CopyFrom(from); }
bool CopyChild(CRouteLeg& to, const CRouteLeg& from) { return to.CopyFrom(from); }

// Replaces target's children by copies of source's; on allocation failure
// target is left empty and false answered.
template <typename T>
bool CopyOwned(CVArray<T*, T*>& target, const CVArray<T*, T*>& source) {
    // Target is emptied first, so copying an array onto itself would free the very children being
    // copied.
    FreeOwned(target);
    for (int i = 0; i < source.GetSize(); ++i) {
        T* copy = NNew<T>(1, __FILE__, __LINE__);
        // On any failure the half-built copy is freed and every child already appended is dropped,
        // so target is never left partly filled.
        if (copy == nullptr || !CopyChild(*copy, *source[i]) || !AppendOwned(target, copy)) {
            NDelete(copy);
            FreeOwned(target);
            return false;
        }
    }
    return true;
}

// The child at index, or null when out of range.
template <typename T>
T* ChildAt(const CVArray<T*, T*>& children, long long index) {
    // Index is long long so an unsigned index from operator[] is not wrapped: a negative int cast
    // to unsigned, such as 4294967295, fails the upper bound and yields null.
    if (index < 0 || index >= children.GetSize()) return nullptr;
    return children[static_cast<int>(index)];
}

// The sphere length of a link's shape from point 0 up to shapeIdx, clamped to
// the link's points (a negative index counts as 0, one beyond the last
// point as the last point); with position, plus the distance from that point
// to it.
double LengthAlongLink(const CRPLink& link, int shapeIdx, const _NE_Pos_t* position) {
    const CVArray<_NE_Pos_t>& points = link.GetShapePointTable();
    int count = points.GetSize();
    if (count == 0) return 0;
    // Clamping example with points A, B, C: shapeIdx 5 becomes 2 and the sum is AB + BC, then plus
    // the distance from C to position when one is given.
    if (shapeIdx < 0) shapeIdx = 0;
    if (shapeIdx > count - 1) shapeIdx = count - 1;
    double length = 0;
    for (int i = 0; i < shapeIdx; ++i) length += CGeoMath::Geo_SphereDistance(points[i], points[i + 1]);
    if (position != nullptr) length += CGeoMath::Geo_SphereDistance(points[shapeIdx], *position);
    return length;
}

// The add dist of one guide of step (whose links have their add dists).
double GuideAddDist(const CRouteStep& step, const _Route_GuideInfo_t& info) {
    uint32_t kind = info.unKind;
    // Cross and lane guides sit at the end of their link, so the answer is that link's start
    // distance plus its length, e.g. 300 + 80 = 380.
    if ((kind & RP_GuideKind_Cross) != 0 || kind == RP_GuideKind_Lane) {
        int linkIdx = (kind & RP_GuideKind_Cross) != 0 ? info.stCross.nInLinkIdx : info.stLane.nLinkIdx;
        const CRPLink* link = step[static_cast<unsigned int>(linkIdx)];
        if (linkIdx < 0 || link == nullptr) return 0;
        return link->GetAddDist() + link->GetLength();
    }
    int linkIdx = 0;
    int shapeIdx = 0;
    const _NE_Pos_t* position = nullptr;
    bool alongShape = false;
    // Only single-kind records are matched here by exact value; kinds with more bits set fall to
    // the default and get 0.
    switch (kind) {
        case RP_GuideKind_Camera:
            linkIdx = info.stCamera.nLinkIdx;
            shapeIdx = info.stCamera.nShapeIdx;
            position = &info.stCamera.stPos;
            alongShape = true;
            break;
        case RP_GuideKind_SpeedLimit:
            linkIdx = info.stSpeedLimit.nLinkIdx;
            break;
        case RP_GuideKind_Joint:
            linkIdx = info.stJoint.nLinkIdx;
            break;
        case RP_GuideKind_Construction:
            linkIdx = info.stConstruction.nLinkIdx;
            shapeIdx = info.stConstruction.nShapeIdx;
            position = &info.stConstruction.stPos;
            alongShape = true;
            break;
        case RP_GuideKind_Range:
            linkIdx = info.stRange.nLinkIdx;
            break;
        case RP_GuideKind_AreaChange:
            linkIdx = info.stAreaChange.nLinkIdx;
            break;
        case RP_GuideKind_Sign:
            linkIdx = info.stSign.nLinkIdx;
            shapeIdx = info.stSign.nShapeIdx;
            alongShape = true;
            break;
        default:
            return 0;  // a merged record
    }
    const CRPLink* link = linkIdx < 0 ? nullptr : step[static_cast<unsigned int>(linkIdx)];
    if (link == nullptr) return 0;
    // Kinds without a shape index sit at the start of their link; camera, construction and sign
    // add the length along the shape, which is then capped at the link length so the guide never
    // lands past its link.
    double within = alongShape ? LengthAlongLink(*link, shapeIdx, position) : 0;
    if (within > link->GetLength()) within = link->GetLength();
    // Relies on Build having set the link add dists of this step before the call.
    return link->GetAddDist() + within;
}

// Sums the lengths of the step's links from first for count links, skipping
// those outside the step; with speed, gives each its speed limit.
double SumSection(const CRouteStep& step, int first, int count, const int* speed) {
    // The end is first + count before clamping, so a negative first shortens the span: first -2,
    // count 5 gives links 0 to 2 only.
    long long begin = first < 0 ? 0 : first;
    long long end = static_cast<long long>(first) + count;
    // The end is capped at the step's link count, so every index used below is in range.
    if (end > step.GetLinkCount()) end = step.GetLinkCount();
    double length = 0;
    for (long long i = begin; i < end; ++i) {
        CRPLink* link = step[static_cast<unsigned int>(i)];
        // Writing the speed limit onto each covered link is a side effect of the same pass that
        // measures the section.
        if (speed != nullptr) link->SetSpeedLimit(*speed);
        length += link->GetLength();
    }
    return length;
}

}  // namespace

// ---- CFishbone, CRPLink, CGuideInfo ----

void CFishbone::Init() {
    m_arrShape.RemoveAll();
    // -1 is the same unset level the link constructor uses.
    m_nLevel = -1;
}

CRPLink::CRPLink()
    : m_unFlag(0),
      m_nLevel(-1),
      m_unType(0),
      m_dLength(0),
      m_dAddDist(0),
      m_nSpeedLimit(0),
      m_bEndNodeCross(0),
      m_dCrossArriveTime(1000000.0),
      m_unCrossArriveTick(0),
      m_nGPSBias(0),
      m_nEndGeoIdx(0),
      m_stLinkID{-1, -1, -1, 0},
      m_nWidth(0),
      m_stMBR{0, 0, 0, 0} {}

int CRPLink::GetShapePointByIdx(unsigned int index, _NE_Pos_t& pos) const {
    // Returns 3 for an index past the last point and 1 on success; pos is untouched on failure.
    if (index >= static_cast<unsigned int>(m_arrShape.GetSize())) {
        ::CVLog::Log(5, "CRPLink --- Invalid Param!");
        return 3;
    }
    pos = m_arrShape[static_cast<int>(index)];
    return 1;
}

void CRPLink::SetCrossArriveTime(double time, unsigned int tick) {
    // Only an earlier time is kept, so the tick always belongs to the smallest time seen.
    if (time < m_dCrossArriveTime) {
        m_dCrossArriveTime = time;
        m_unCrossArriveTick = tick;
    }
}

bool CRPLink::GetCrossArriveTime(unsigned int& tick) const {
    tick = m_unCrossArriveTick;
    // True only when the link ends at a cross and some time has been recorded; tick is written
    // either way.
    return m_bEndNodeCross != 0 && m_dCrossArriveTime < 999990.0;
}

void CRPLink::CalcMBR() {
    // With no shape points the bounding rect keeps its previous value.
    if (m_arrShape.GetSize() == 0) return;
    CGeoMath::Geo_GetBoundaryRect(m_arrShape.GetData(), m_arrShape.GetSize(), m_stMBR);
}

// The info record is zeroed byte by byte, so every kind-specific field starts at zero.
CGuideInfo::CGuideInfo() : m_stGuideID{-1, -1, -1, 0}, m_dAddDist(0) { std::memset(&m_stInfo, 0, sizeof m_stInfo); }

// ---- CRouteStep ----

CRouteStep::CRouteStep()
    : m_stStepID{-1, -1, 0}, m_stRect{0, 0, 0, 0}, m_dAddDist(0), m_dLength(0), m_unPassTime(0), m_unShapePointCnt(0) {}

// Delegating to the default constructor leaves the arrays empty before CopyFrom frees them.
CRouteStep::CRouteStep(const CRouteStep& o) : CRouteStep() {
    static_cast<void>(CopyFrom(o));
}  // a failed copy is left empty

CRouteStep& CRouteStep::operator=(const CRouteStep& o) {
    // The self check matters because CopyOwned frees the target's children before reading the
    // source's.
    if (this != &o) static_cast<void>(CopyFrom(o));
    return *this;
}

CRouteStep::~CRouteStep() { Clear(); }

bool CRouteStep::CopyFrom(const CRouteStep& o) {
    m_stStepID = o.m_stStepID;
    m_stRect = o.m_stRect;
    m_dAddDist = o.m_dAddDist;
    m_dLength = o.m_dLength;
    m_unPassTime = o.m_unPassTime;
    m_unShapePointCnt = o.m_unShapePointCnt;
    // Guides are copied only when the links were; if either fails, Clear drops both, while the
    // scalar fields already copied remain.
    if (CopyOwned(m_arrLinks, o.m_arrLinks) && CopyOwned(m_arrGuides, o.m_arrGuides)) return true;
    Clear();
    return false;
}

bool CRouteStep::AddLink(CRPLink* link) { return AppendOwned(m_arrLinks, link); }

bool CRouteStep::AddGuide(CGuideInfo* guide) { return AppendOwned(m_arrGuides, guide); }

CRPLink* CRouteStep::operator[](unsigned int index) const { return ChildAt(m_arrLinks, index); }

CGuideInfo* CRouteStep::GetGuideInfoByIdx(unsigned int index) const { return ChildAt(m_arrGuides, index); }

CGuideInfo* CRouteStep::GetCrossGuide() const {
    // Scanning from the back returns the last cross guide in list order, which after SortGuides is
    // the one farthest along the step.
    for (int i = m_arrGuides.GetSize() - 1; i >= 0; --i) {
        if ((m_arrGuides[i]->GetGuideInfo().unKind & RP_GuideKind_Cross) != 0) return m_arrGuides[i];
    }
    return nullptr;
}

unsigned int CRouteStep::GetShapePointCount() const {
    // Zero doubles as not yet counted, so the sum is cached on first use and recomputed on every
    // call for a step whose links hold no points.
    if (m_unShapePointCnt == 0) {
        uint32_t count = 0;
        for (int i = 0; i < m_arrLinks.GetSize(); ++i)
            count += static_cast<uint32_t>(m_arrLinks[i]->GetShapePointCnt());
        m_unShapePointCnt = count;
    }
    return m_unShapePointCnt;
}

void CRouteStep::Clear() {
    FreeOwned(m_arrLinks);
    FreeOwned(m_arrGuides);
    // Zeroing the cache here makes the next count start fresh once links are added again.
    m_unShapePointCnt = 0;
}

void CRouteStep::SortGuides() {
    // Insertion sort: stable, and guide lists are short.
    for (int i = 1; i < m_arrGuides.GetSize(); ++i) {
        CGuideInfo* g = m_arrGuides[i];
        int j = i - 1;
        // The strict greater-than keeps guides with equal add dist in their insertion order.
        while (j >= 0 && m_arrGuides[j]->GetAddDist() > g->GetAddDist()) {
            m_arrGuides[j + 1] = m_arrGuides[j];
            --j;
        }
        m_arrGuides[j + 1] = g;
    }
}

// ---- CRouteLeg ----

CRouteLeg::CRouteLeg()
    : m_stLegID{-1, 0},
      m_stRect{0, 0, 0, 0},
      m_dAddDist(0),
      m_dLength(0),
      m_unPassTime(0),
      m_nEndDirection(0),
      m_unShapePointCnt(0) {
    std::memset(&m_stDestNode, 0, sizeof m_stDestNode);
}

// Same construction order as the step copy: empty first, then copy, with failure leaving an empty
// leg.
CRouteLeg::CRouteLeg(const CRouteLeg& o) : CRouteLeg() {
    static_cast<void>(CopyFrom(o));
}  // a failed copy is left empty

CRouteLeg& CRouteLeg::operator=(const CRouteLeg& o) {
    if (this != &o) static_cast<void>(CopyFrom(o));
    return *this;
}

CRouteLeg::~CRouteLeg() { Clear(); }

bool CRouteLeg::CopyFrom(const CRouteLeg& o) {
    m_stLegID = o.m_stLegID;
    m_stRect = o.m_stRect;
    m_stDestNode = o.m_stDestNode;
    m_dAddDist = o.m_dAddDist;
    m_dLength = o.m_dLength;
    m_unPassTime = o.m_unPassTime;
    m_nEndDirection = o.m_nEndDirection;
    m_unShapePointCnt = o.m_unShapePointCnt;
    // On failure Clear drops the partly copied steps; the scalar fields copied above stay.
    if (CopyOwned(m_arrSteps, o.m_arrSteps)) return true;
    Clear();
    return false;
}

bool CRouteLeg::AddStep(CRouteStep* step) { return AppendOwned(m_arrSteps, step); }

CRouteStep* CRouteLeg::operator[](unsigned int index) const { return ChildAt(m_arrSteps, index); }

unsigned int CRouteLeg::GetShapePointCount() const {
    if (m_unShapePointCnt == 0) {
        uint32_t count = 0;
        // Each step's count is itself cached, so this sums cached values after the first call.
        for (int i = 0; i < m_arrSteps.GetSize(); ++i) count += m_arrSteps[i]->GetShapePointCount();
        m_unShapePointCnt = count;
    }
    return m_unShapePointCnt;
}

void CRouteLeg::Clear() {
    FreeOwned(m_arrSteps);
    m_unShapePointCnt = 0;
}

// ---- CRoute ----

CRoute::CRoute()
    : m_stRect{0, 0, 0, 0},
      m_enPlanMode(NE_RoutePlan_Mode_Invalid),
      m_dLength(0),
      m_unPassTime(0),
      m_unMaxShapePointCnt(0),
      m_stLastFishboneLinkID{-1, -1, -1, 0},
      m_unBuildTime(0) {
    std::memset(&m_stStartNode, 0, sizeof m_stStartNode);
    // Each route creates its own mutexes; the copy constructor delegates here, so copies never
    // share a lock with their source.
    m_mtxRoadNetwork.Create(VTEXT("RoadNetworkMutex"));
    m_mtxRoadCondition.Create(VTEXT("RoadConditionMutex"));
}

CRoute::CRoute(const CRoute& o) : CRoute() { static_cast<void>(CopyFrom(o)); }  // a failed copy is left empty

CRoute& CRoute::operator=(const CRoute& o) {
    if (this != &o) static_cast<void>(CopyFrom(o));
    return *this;
}

// Only the legs are freed here; the road condition arrays clean up with their own members.
CRoute::~CRoute() { ClearLeg(); }

bool CRoute::CopyFrom(const CRoute& o) {
    m_stRect = o.m_stRect;
    m_enPlanMode = o.m_enPlanMode;
    m_stStartNode = o.m_stStartNode;
    m_dLength = o.m_dLength;
    m_unPassTime = o.m_unPassTime;
    m_unMaxShapePointCnt = o.m_unMaxShapePointCnt;
    m_stLastFishboneLinkID = o.m_stLastFishboneLinkID;
    m_unBuildTime = o.m_unBuildTime;
    // Becomes true only when both the digest and the items reached this route at full length.
    bool copied = false;
    {
        // Taken one after the other, never both at once.
        CNaviAString digest;
        // The road condition is staged in locals so the source lock is released before this
        // route's lock is taken; holding both could deadlock two routes copying from each other at
        // once.
        CVArray<_NE_RoadCondition_Item_t> items;
        {
            _tamsu_vi::CVMutexLock lock(o.m_mtxRoadCondition);
            digest = o.m_strRoadConditionDigest;
            items.Copy(o.m_arrRoadCondition);
            copied = digest.GetLength() == o.m_strRoadConditionDigest.GetLength() &&
                     items.GetSize() == o.m_arrRoadCondition.GetSize();
        }
        _tamsu_vi::CVMutexLock lock(m_mtxRoadCondition);
        m_strRoadConditionDigest = digest;
        m_arrRoadCondition.Copy(items);
        copied = copied && m_strRoadConditionDigest.GetLength() == digest.GetLength() &&
                 m_arrRoadCondition.GetSize() == items.GetSize();
    }
    if (copied && CopyOwned(m_arrLegs, o.m_arrLegs)) return true;
    Clear();
    _tamsu_vi::CVMutexLock lock(m_mtxRoadCondition);
    // The digest is emptied after Clear, since Clear leaves it, so that GetRoadCondition answers 5
    // rather than a digest with no items.
    m_strRoadConditionDigest = "";
    return false;
}

CRouteLeg* CRoute::operator[](int index) const { return ChildAt(m_arrLegs, index); }

bool CRoute::AddLeg(CRouteLeg* leg) { return AppendOwned(m_arrLegs, leg); }

// Leaves the digest, rect, last fishbone ID and build time as they were.
void CRoute::Clear() {
    ClearLeg();
    {
        _tamsu_vi::CVMutexLock lock(m_mtxRoadCondition);
        m_arrRoadCondition.RemoveAll();
    }
    m_enPlanMode = NE_RoutePlan_Mode_Invalid;
    std::memset(&m_stStartNode, 0, sizeof m_stStartNode);
    m_dLength = 0;
    m_unPassTime = 0;
    m_unMaxShapePointCnt = 0;
}

void CRoute::ClearLeg() { FreeOwned(m_arrLegs); }

bool CRoute::IsValid() const {
    // A route counts as usable only when its first leg's first step has at least one link.
    CRouteLeg* leg = (*this)[0];
    if (leg == nullptr) return false;
    CRouteStep* step = (*leg)[0];
    return step != nullptr && step->GetLinkCount() > 0;
}

void CRoute::Build() {
    // The last link of the route: the last link of the last step that has
    // links.
    const CRPLink* lastLink = nullptr;
    // First pass: remembers the last link seen, so steps with no links at the end of the route do
    // not hide it.
    for (int l = 0; l < m_arrLegs.GetSize(); ++l) {
        CRouteLeg& leg = *m_arrLegs[l];
        for (int s = 0; s < leg.GetStepSize(); ++s) {
            CRouteStep& step = *leg[static_cast<unsigned int>(s)];
            if (step.GetLinkCount() > 0) lastLink = step[static_cast<unsigned int>(step.GetLinkCount() - 1)];
        }
    }

    // Second pass: with link lengths 100 then 50, the two links get add dists 0 and 100 and
    // running ends at 150; each leg and step takes the running value at its start.
    double running = 0;
    uint32_t maxPoints = 0;
    for (int l = 0; l < m_arrLegs.GetSize(); ++l) {
        CRouteLeg& leg = *m_arrLegs[l];
        leg.SetAddDist(running);
        for (int s = 0; s < leg.GetStepSize(); ++s) {
            CRouteStep& step = *leg[static_cast<unsigned int>(s)];
            step.SetAddDist(running);
            for (int k = 0; k < step.GetLinkCount(); ++k) {
                CRPLink& link = *step[static_cast<unsigned int>(k)];
                link.SetAddDist(running);
                _Route_LinkID_t id = link.GetLinkID();
                id.bIsLast = &link == lastLink ? 1 : 0;
                link.SetLinkID(id);
                running += link.GetLength();
                if (static_cast<uint32_t>(link.GetShapePointCnt()) > maxPoints)
                    maxPoints = static_cast<uint32_t>(link.GetShapePointCnt());
            }
            // Guides are handled after the step's links, because GuideAddDist reads those freshly
            // set link add dists.
            for (int g = 0; g < step.GetGuideSize(); ++g) {
                CGuideInfo& guide = *step.GetGuideInfoByIdx(static_cast<unsigned int>(g));
                _Route_GuideInfo_t& info = guide.GetGuideInfo();
                guide.SetAddDist(GuideAddDist(step, info));
                // Speed-limit sections both measure their length and stamp their speed onto the
                // covered links; range sections are only measured.
                if ((info.unKind & RP_GuideKind_SpeedLimit) != 0) {
                    int speed = info.stSpeedLimit.nSpeed;
                    info.stSpeedLimit.dLength =
                        SumSection(step, info.stSpeedLimit.nLinkIdx, info.stSpeedLimit.nLinkCnt, &speed);
                } else if ((info.unKind & RP_GuideKind_Range) != 0) {
                    info.stRange.dLength = SumSection(step, info.stRange.nLinkIdx, info.stRange.nLinkCnt, nullptr);
                }
            }
            step.SortGuides();
        }
    }
    // The largest point count of any single link, not a total.
    m_unMaxShapePointCnt = maxPoints;
    m_unBuildTime = V_GetTickCountEx();
}

int CRoute::SetRoadCondition(const CNaviAString& digest, const _NE_RoadCondition_Item_t* items, int count) {
    CNaviAString digestCopy(digest);
    // Copies are made before locking so the lock is held only for the swap; 4 signals a copy that
    // came up short, 1 success.
    if (digestCopy.GetLength() != digest.GetLength()) return 4;
    CVArray<_NE_RoadCondition_Item_t> copy;
    // Null items or a count of zero or less store the digest with an empty item list.
    if (items != nullptr && count > 0) {
        copy.SetSize(count);
        if (copy.GetSize() != count) return 4;
        std::memcpy(copy.GetData(), items, sizeof(_NE_RoadCondition_Item_t) * static_cast<size_t>(count));
    }
    _tamsu_vi::CVMutexLock lock(m_mtxRoadCondition);
    m_strRoadConditionDigest = digestCopy;
    m_arrRoadCondition.RemoveAll();
    if (copy.GetSize() > 0) m_arrRoadCondition.Copy(copy);
    return m_arrRoadCondition.GetSize() == copy.GetSize() ? 1 : 4;
}

int CRoute::GetRoadCondition(CNaviAString& digest, int& count, _NE_RoadCondition_Item_t** items) const {
    _tamsu_vi::CVMutexLock lock(m_mtxRoadCondition);
    // count is zeroed first so every failure path reports no items.
    count = 0;
    // An empty digest means no road condition is held and answers 5, checked before the items
    // pointer.
    if (m_strRoadConditionDigest.IsEmpty()) return 5;
    if (items == nullptr) return 3;
    int n = m_arrRoadCondition.GetSize();
    _NE_RoadCondition_Item_t* copy = nullptr;
    if (n > 0) {
        size_t bytes = sizeof(_NE_RoadCondition_Item_t) * static_cast<size_t>(n);
        // On success the caller owns this buffer, allocated with NMalloc; with zero items it stays
        // null while the call still succeeds.
        copy = static_cast<_NE_RoadCondition_Item_t*>(NMalloc(static_cast<unsigned int>(bytes), __FILE__, __LINE__));
        if (copy == nullptr) {
            ::CVLog::Log(5, "Navi Engine Control No Enough Memory!");
            return 4;
        }
        std::memcpy(copy, m_arrRoadCondition.GetData(), bytes);
    }
    digest = m_strRoadConditionDigest;
    // A short digest copy is treated as out of memory and the buffer already made is freed.
    if (digest.GetLength() != m_strRoadConditionDigest.GetLength()) {
        NFree(copy);
        ::CVLog::Log(5, "Navi Engine Control No Enough Memory!");
        return 4;
    }
    *items = copy;
    count = n;
    return 1;
}

bool CRoute::RouteLinkIDIsValid(const _Route_LinkID_t& id) const {
    // Each index is checked against its own level, leg, then step, then link, before anything is
    // dereferenced.
    CRouteLeg* leg = ChildAt(m_arrLegs, id.nLegIdx);
    if (leg == nullptr || id.nStepIdx < 0) return false;
    CRouteStep* step = (*leg)[static_cast<unsigned int>(id.nStepIdx)];
    return step != nullptr && id.nLinkIdx >= 0 && (*step)[static_cast<unsigned int>(id.nLinkIdx)] != nullptr;
}

bool CRoute::RouteLinkIDIsLast(const _Route_LinkID_t& id) const {
    if (!RouteLinkIDIsValid(id)) return false;
    const CRouteLeg& leg = *m_arrLegs[id.nLegIdx];
    const CRouteStep& step = *leg[static_cast<unsigned int>(id.nStepIdx)];
    // Last means the final link of the final step of the final leg, judged by indices alone, not
    // by the bIsLast flag.
    return id.nLegIdx == m_arrLegs.GetSize() - 1 && id.nStepIdx == leg.GetStepSize() - 1 &&
           id.nLinkIdx == step.GetLinkCount() - 1;
}

int CRoute::RouteLinkIDAdd1(_Route_LinkID_t& id) const {
    if (!RouteLinkIDIsValid(id)) return 3;
    const CRouteLeg* leg = m_arrLegs[id.nLegIdx];
    ++id.nLinkIdx;
    // Example with a leg whose steps hold 2 and 3 links: (0,0,1) moves to (0,1,0), rolling into
    // the next step when the link index runs out.
    if (id.nLinkIdx >= (*leg)[static_cast<unsigned int>(id.nStepIdx)]->GetLinkCount()) {
        id.nLinkIdx = 0;
        ++id.nStepIdx;
        if (id.nStepIdx >= leg->GetStepSize()) {
            id.nStepIdx = 0;
            ++id.nLegIdx;
            if (id.nLegIdx >= m_arrLegs.GetSize()) {
                // Stepping past the final link sets all three indices to -1 and answers 3, leaving
                // an id that RouteLinkIDIsValid rejects.
                id.nLegIdx = id.nStepIdx = id.nLinkIdx = -1;
                return 3;
            }
        }
    }
    id.bIsLast = RouteLinkIDIsLast(id) ? 1 : 0;
    return 1;
}

int CRoute::RouteLinkIDSub1(_Route_LinkID_t& id) const {
    if (!RouteLinkIDIsValid(id)) return 3;
    --id.nLinkIdx;
    if (id.nLinkIdx < 0) {
        --id.nStepIdx;
        if (id.nStepIdx < 0) {
            --id.nLegIdx;
            if (id.nLegIdx < 0) {
                id.nLegIdx = id.nStepIdx = id.nLinkIdx = -1;
                return 3;
            }
            // Moving back across a leg boundary lands on that leg's last step, and the line below
            // then picks its last link; from (0,1,0) this gives (0,0,1).
            id.nStepIdx = m_arrLegs[id.nLegIdx]->GetStepSize() - 1;
        }
        const CRouteStep* step = id.nStepIdx < 0 ? nullptr : (*m_arrLegs[id.nLegIdx])[id.nStepIdx];
        id.nLinkIdx = step != nullptr ? step->GetLinkCount() - 1 : -1;
    }
    id.bIsLast = RouteLinkIDIsLast(id) ? 1 : 0;
    return 1;
}

int CRoute::GetLinkByID(const _Route_LinkID_t& id, CRPLink** link) const {
    // Answers 2 for a null out pointer or an id outside the route, leaving *link unchanged; 1
    // otherwise.
    if (link == nullptr || !RouteLinkIDIsValid(id)) return 2;
    *link = (*(*m_arrLegs[id.nLegIdx])[static_cast<unsigned int>(id.nStepIdx)])[static_cast<unsigned int>(id.nLinkIdx)];
    return 1;
}

}  // namespace navi
