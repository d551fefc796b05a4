/*
 * Keeps guide points and the sliding buffer that holds them. Each CRGGuidePoint pairs an
 * _RG_GP_Info_t with the route it came from, and answers kind filters and link lookups against
 * that route. CRGGuidePoints fills a deque by asking its CRGGPHandler for the point after its last
 * point, or before its first. In slide mode it drops a point from the other end once it reaches
 * capacity. Searches run over the buffered points; at the buffer's edge they buffer one more
 * point, and the start and end flags record when no more exist on that side. Build must run before
 * any search, since it sets the route, the configuration and the handler.
 */
#include "driver_guide/routeguide/RGGuidePoints.h"

#include <cstring>
#include <functional>

#include "route_plan/Route.h"
#include "util/NaviLog.h"
#include "util/NaviUtility.h"

namespace navi {

namespace {

// Ids match on leg, step and guide index alone; no other field of the id is compared.
bool SameGuide(const _Route_GuideID_t& a, const _Route_GuideID_t& b) {
    return a.nLegIdx == b.nLegIdx && a.nStepIdx == b.nStepIdx && a.nGuideIdx == b.nGuideIdx;
}

// Navi_FileOutputEx takes its format as unsigned short units, so the UTF-16 literals are passed
// through this cast.
const unsigned short* U16(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// Copied into each buffer's m_anLevelSpeed and used there as a divisor. For example, a link of
// length 300 at level 0 gets a time of 300 / 30 = 10.
const int32_t kLevelSpeed[10] = {30, 20, 20, 15, 15, 10, 5, 5, 10, 5};

}  // namespace

// ---------------------------------------------------------------- CRGGuidePoint

CRGGuidePoint::CRGGuidePoint() : m_pRoute(nullptr), m_bValid(0) {
    std::memset(&m_stInfo, 0, sizeof m_stInfo);
    m_stInfo.stGuideID.nGuideIdx = -1;
}

void CRGGuidePoint::SetGPInfo(const CRoute* route, const _RG_GP_Info_t& info) {
    m_pRoute = route;
    m_stInfo = info;
    m_bValid = 1;
}

// Unlike the constructor, this leaves the guide index at 0 and keeps the route pointer.
void CRGGuidePoint::Reset() {
    std::memset(&m_stInfo, 0, sizeof m_stInfo);
    m_bValid = 0;
}

// VIA points use their VIA bits as the sub-kind word, so a VIA filter selects by the via, ferry,
// start and destination bits.
bool CRGGuidePoint::IsRequestGP(uint32_t kind, uint32_t subMask) const {
    uint32_t sub;
    switch (kind) {
        case RG_GP_Kind_Branch:
            sub = m_stInfo.stBranch.unSubKind;
            break;
        case RG_GP_Kind_Joint:
            sub = m_stInfo.stJoint.unSubKind;
            break;
        case RG_GP_Kind_VIA:
            sub = m_stInfo.stVIA.unVIABits;
            break;
        case RG_GP_Kind_Construction:
            sub = m_stInfo.stConstruction.unSubKind;
            break;
        case RG_GP_Kind_RoadNameChange:
        case RG_GP_Kind_Lane:
            // Road-name change and lane points have no sub-kind word, so any mask passes once
            // their kind bit is set.
            return (m_stInfo.unGPKind & kind) != 0;
        case RG_GP_Kind_TrafficSafety:
            sub = m_stInfo.stTrafficSafety.unSubKind;
            break;
        case RG_GP_Kind_AreaChange:
            sub = m_stInfo.stAreaChange.unSubKind;
            break;
        default:
            return false;
    }
    if ((m_stInfo.unGPKind & kind) == 0) return false;
    // With subMask 0x4, a sub-kind of 0x6 passes and 0x1 fails. A subMask of 0 fails every point,
    // because only all-ones skips the test.
    return subMask == 0xFFFFFFFFu || (subMask & sub) != 0;
}

int CRGGuidePoint::GetInLink(CRPLink** link) const {
    if (m_pRoute == nullptr || !m_pRoute->RouteLinkIDIsValid(m_stInfo.stInLinkID)) return 9;
    m_pRoute->GetLinkByID(m_stInfo.stInLinkID, link);
    return 1;
}

// The index counts from the first out-link's own link index. If that link is link 3 of a 5-link
// step, index 1 gives link 4, and index 2 or higher gives the following step's first link.
int CRGGuidePoint::GetOutLinkByIdx(int index, CRPLink** link) const {
    const _Route_LinkID_t& first = m_stInfo.stOutLinkID;
    if (m_pRoute == nullptr || !m_pRoute->RouteLinkIDIsValid(first) || index < 0) return 9;
    CRouteLeg* leg = (*m_pRoute)[first.nLegIdx];
    CRouteStep* step = (*leg)[static_cast<unsigned int>(first.nStepIdx)];
    // The sum is taken in 64 bits, so a large index cannot wrap into a small one.
    int64_t at = static_cast<int64_t>(first.nLinkIdx) + index;
    if (at < step->GetLinkCount()) {
        *link = (*step)[static_cast<unsigned int>(at)];
        return 1;
    }
    // Past the step's end the next step's first link stands for the rest.
    CRouteStep* next = (*leg)[static_cast<unsigned int>(first.nStepIdx + 1)];
    if (next == nullptr) {
        CRouteLeg* nextLeg = (*m_pRoute)[first.nLegIdx + 1];
        next = nextLeg == nullptr ? nullptr : (*nextLeg)[0];
    }
    if (next == nullptr || next->GetLinkCount() == 0) return 2;
    *link = (*next)[0];
    return 1;
}

// With an out-link count of 3, this asks GetOutLinkByIdx for index 2.
int CRGGuidePoint::GetLastOutLink(CRPLink** link) const {
    if (m_stInfo.nOutLinkCnt <= 0) {
        *link = nullptr;
        return 2;
    }
    return GetOutLinkByIdx(m_stInfo.nOutLinkCnt - 1, link);
}

// Both pointers are cleared first, so a failed lookup leaves no stale link with the caller.
bool CRGGuidePoint::GetInAndLastOut(CRPLink*& in, CRPLink*& out) const {
    in = nullptr;
    out = nullptr;
    // The null tests still guard the case where a lookup answers 1 without giving a link.
    return GetInLink(&in) == 1 && GetLastOutLink(&out) == 1 && in != nullptr && out != nullptr;
}

// An entry needs an in-link that is neither highway nor IC, and a last out-link that is both IC
// and highway. An exit only needs a highway in-link and an IC out-link.
bool CRGGuidePoint::IsHighwayIn() const {
    CRPLink *in, *out;
    return GetInAndLastOut(in, out) && !in->IsHighway() && !in->IsIC() && out->IsIC() && out->IsHighway();
}

bool CRGGuidePoint::IsFastwayIn() const {
    CRPLink *in, *out;
    return GetInAndLastOut(in, out) && !in->IsFastway() && !in->IsIC() && out->IsIC() && out->IsFastway();
}

bool CRGGuidePoint::IsHighwayOut() const {
    CRPLink *in, *out;
    return GetInAndLastOut(in, out) && in->IsHighway() && out->IsIC();
}

bool CRGGuidePoint::IsFastwayOut() const {
    CRPLink *in, *out;
    return GetInAndLastOut(in, out) && in->IsFastway() && out->IsIC();
}

bool CRGGuidePoint::IsInvalidCrossGP() const {
    if ((m_stInfo.unGPKind & RG_GP_Kind_Branch) == 0) return false;
    const _RG_GP_Branch_t& b = m_stInfo.stBranch;
    if ((b.unSubKind & (RG_GP_Branch_Complex | RG_GP_Branch_Ring)) != 0) return false;
    if (b.enManeuverKind == NE_Maneuver_Kind_Invalid) return true;
    // For example, a straight-on branch with no name change counts as invalid when nMainSide is 1,
    // and is kept when it is 3.
    return b.enManeuverKind == NE_Maneuver_Kind_Front && (m_stInfo.unGPKind & RG_GP_Kind_RoadNameChange) == 0 &&
           !(b.nMainSide >= 2 && b.nMainSide <= 6);
}

void CRGGuidePoint::GuidePoint_Test(const _tamsu_vi::CVString& path) const {
    _tamsu_vi::CVFile file;
    // Open an existing file as it is; create it only when there is none.
    if (file.Open(path, 4) == 0 && file.Open(path, 0x1004) == 0) return;
    // Seeking to the end makes each call append one raw record whose layout follows _RG_GP_Info_t.
    file.SeekToEnd();
    file.Write(&m_stInfo, sizeof m_stInfo);
    file.Close();
}

// Writes a header line and an in-link line, plus an out-link line when there are out-links. It
// then writes the details of only the first kind found in the order below, even when several kind
// bits are set.
void CRGGuidePoint::GuidePoint_OutPut(_tamsu_vi::CVFile* file) const {
    const _RG_GP_Info_t& i = m_stInfo;
    CNaviUtility::Navi_FileOutputEx(file, U16(u"ID(%d,%d,%d), GPKind(%d), AddDist(%d), Length(%d)\n"),
                                    i.stGuideID.nLegIdx, i.stGuideID.nStepIdx, i.stGuideID.nGuideIdx,
                                    static_cast<int>(i.unGPKind), i.nAddDist, i.nLength);
    CNaviUtility::Navi_FileOutputEx(file, U16(u"\tInLink:LegIdx(%d), StepIdx(%d), LinkIdx(%d), IsLast(%d)\n"),
                                    i.stInLinkID.nLegIdx, i.stInLinkID.nStepIdx, i.stInLinkID.nLinkIdx,
                                    i.stInLinkID.bIsLast);
    if (i.nOutLinkCnt > 0) {
        CNaviUtility::Navi_FileOutputEx(
            file, U16(u"\tOutLink:LegIdx(%d), StepIdx(%d), LinkIdx(%d), IsLast(%d) , OutLinkCnt(%d)\n"),
            i.stOutLinkID.nLegIdx, i.stOutLinkID.nStepIdx, i.stOutLinkID.nLinkIdx, i.stOutLinkID.bIsLast,
            i.nOutLinkCnt);
    }
    uint32_t kind = i.unGPKind;
    // VIA points are dumped through the branch record too.
    if ((kind & (RG_GP_Kind_Branch | RG_GP_Kind_VIA)) != 0) {
        const _RG_GP_Branch_t& b = i.stBranch;
        CNaviUtility::Navi_FileOutputEx(file, U16(u"\tBranch:SubKind(%d), Turn(%d), MainBranch(%d), "),
                                        static_cast<int>(b.unSubKind), b.enManeuverKind, b.bMainBranch);
        for (int g = 0; g < b.nGridCnt && g < 3; ++g) {
            CNaviUtility::Navi_FileOutputEx(file, U16(u"GPGridKind(%d), GPGridBG(%s), GPGridArrow(%s)"),
                                            b.astGrid[g].nGridKind, b.astGrid[g].szBackground, b.astGrid[g].szArrow);
        }
    } else if ((kind & RG_GP_Kind_Joint) != 0) {
        CNaviUtility::Navi_FileOutputEx(file, U16(u"\tJoint:SubKind(%d), Type(%d)\n"),
                                        static_cast<int>(i.stJoint.unSubKind), i.stJoint.nJointType);
    } else if ((kind & RG_GP_Kind_Construction) != 0) {
        CNaviUtility::Navi_FileOutputEx(file, U16(u"\tConstruction:SubKind(%d), Length(%d)\n"),
                                        static_cast<int>(i.stConstruction.unSubKind), i.stConstruction.nLength);
    } else if ((kind & RG_GP_Kind_RoadNameChange) != 0) {
        CNaviUtility::Navi_FileOutputEx(file, U16(u"\tRoadNameChange:\n"));
    } else if ((kind & RG_GP_Kind_Lane) != 0) {
        const _RG_GP_Lane_t& l = i.stLane;
        CNaviUtility::Navi_FileOutputEx(file,
                                        U16(u"\tLine:TotalCnt(%d), LeftAddCnt(%d), RightAddCnt(%d), LeftSubCnt(%d), "
                                            u"RightSubCnt(%d), DirectLaneCnt(%d), RouteGuideCode(%d)"),
                                        l.usLaneCnt, l.usLeftAddCnt, l.usRightAddCnt, l.usLeftSubCnt, l.usRightSubCnt,
                                        l.usEntryCnt, l.nRouteGuideCode);
        for (int e = 0; e < l.usEntryCnt && e < 4; ++e) {
            CNaviUtility::Navi_FileOutputEx(file, U16(u"\t     EscapeLaneFlag(%d), EscapeGuideCode(%d)"),
                                            l.astEntry[e].usLaneMask, l.astEntry[e].nGuideCode);
        }
    } else if ((kind & RG_GP_Kind_TrafficSafety) != 0) {
        const _RG_GP_TrafficSafety_t& t = i.stTrafficSafety;
        CNaviUtility::Navi_FileOutputEx(file, U16(u"\tTrafficSafty:SubKind(%d), CameraKind(%d), Speed(%d)\n"),
                                        static_cast<int>(t.unSubKind), t.nCameraKind, t.nSpeed);
    } else if ((kind & RG_GP_Kind_AreaChange) != 0) {
        // The name goes out as code-page-0 text, as "%s" expects.
        _tamsu_vi::CVString name(i.stAreaChange.szAreaName);
        // The buffer starts zeroed and at most 126 characters are written, so the text always ends
        // in a NUL. Characters at or above 0x80 become '?'.
        char text[128] = {0};
        int n = name.GetLength();
        int k = 0;
        for (int c = 0; c < n && k < 126; ++c) {
            unsigned short u = name[c];
            text[k++] = u < 0x80 ? static_cast<char>(u) : '?';
        }
        CNaviUtility::Navi_FileOutputEx(file, U16(u"\tAreaChange:SubKind(%d), InAreaName(%s)\n"),
                                        static_cast<int>(i.stAreaChange.unSubKind), text);
    } else {
        // Reached when no listed kind bit is set, for example when the kind is 0.
        CVLog::Log(5, "GuidePoint_OutPut Error!");
    }
}

// --------------------------------------------------------------- CRGGuidePoints

CRGGuidePoints::CRGGuidePoints()
    : m_pRoute(nullptr),
      m_bStartClosed(0),
      m_bEndClosed(0),
      m_nVehicleAddDist(0),
      m_enRemoveMode(RG_GP_RemoveMode_Slide),
      m_bBuildTravelTime(0) {
    // With the configuration zeroed, the capacity is 0 until Build copies one in.
    std::memset(&m_stConfig, 0, sizeof m_stConfig);
    std::memcpy(m_anLevelSpeed, kLevelSpeed, sizeof m_anLevelSpeed);
}

CRGGuidePoints::~CRGGuidePoints() = default;

// Keeps the configuration, the remove mode, the handler's settings and the level speeds.
void CRGGuidePoints::Reset() {
    m_pRoute = nullptr;
    m_bStartClosed = 0;
    m_bEndClosed = 0;
    m_nVehicleAddDist = 0;
    m_dqGuidePoints.RemoveAll();
    m_arrTravelTime.RemoveAll();
    m_bBuildTravelTime = 0;
}

int CRGGuidePoints::Build(const _RG_GP_Config_t* config, CRoute* route, _RG_GP_RemoveMode_Enum removeMode,
                          int buildTravelTime) {
    Reset();
    // Reset has already run, so a null configuration leaves an empty buffer.
    if (config == nullptr) return 4;
    m_stConfig = *config;
    m_enRemoveMode = removeMode;
    m_pRoute = route;
    m_bBuildTravelTime = buildTravelTime;
    // The handler must hold the route and configuration before BufferGP asks it for points.
    m_clHandler.SetInfo(route, m_stConfig);
    int ret = BufferGP(1, &m_clHandler, m_stConfig.nCapacity);
    // A result of 5 or 6 means the route's end was reached while filling, so forward buffering
    // stops for good.
    if (ret == 5 || ret == 6) m_bEndClosed = 1;
    // A travel-time failure returns 3 in place of the buffering result.
    if (m_bBuildTravelTime != 0 && m_pRoute != nullptr && !BuildTravelTime()) return 3;
    return ret;
}

int CRGGuidePoints::BufferGP(int forward, CRGGPHandler* builder, int n) {
    if (builder == nullptr) {
        CVLog::Log(5, "RG --- Invalid Param!");
        return 4;
    }
    // A full slide-mode buffer answers 10 before building anything.
    if (m_enRemoveMode == RG_GP_RemoveMode_Slide && m_dqGuidePoints.GetSize() >= m_stConfig.nCapacity) return 10;
    int ret = 1;
    for (int k = 0; k < n; ++k) {
        int size = m_dqGuidePoints.GetSize();
        CRGGuidePoint point;
        // An empty buffer starts from a default point, whose guide index is -1.
        if (size > 0) point = m_dqGuidePoints[forward ? size - 1 : 0];
        ret = forward ? builder->GetNextGP(point) : builder->GetPreGP(point);
        // Any other result stops the loop; the points already buffered this call stay.
        if (ret != 1 && ret != 6) return ret;
        // Outside slide mode the buffer only grows. In slide mode it also grows until it reaches
        // the capacity.
        if (m_enRemoveMode != RG_GP_RemoveMode_Slide || size < m_stConfig.nCapacity) {
            if (!(forward ? m_dqGuidePoints.PushBack(point) : m_dqGuidePoints.PushFront(point))) return 3;
        } else if (forward) {
            CRGGuidePoint dropped;
            m_dqGuidePoints.PopFront(dropped);
            // The front point was dropped, so earlier points exist again and the start is
            // reopened.
            m_bStartClosed = 0;
            if (!m_dqGuidePoints.PushBack(point)) return 3;
        } else {
            // Insert first, so that running out of memory loses nothing;
            // then rotate the last point to the front (within the queue's
            // room, no allocation) and drop it.
            if (!m_dqGuidePoints.PushFront(point)) return 3;
            CRGGuidePoint moved;
            // With [A,B,C] and new point N: after the push the queue is [N,A,B,C]. Three rotations
            // give [C,N,A,B], and the final pop drops C, leaving [N,A,B].
            for (int i = 0; i < size; ++i) {
                m_dqGuidePoints.PopFront(moved);
                if (!m_dqGuidePoints.PushBack(moved)) return 3;
            }
            m_dqGuidePoints.PopFront(moved);
            m_bEndClosed = 0;
        }
        // A result of 6 marks the route's edge, so the loop stops after storing this point even
        // when n is not used up.
        if (ret == 6) return 6;
    }
    return ret;
}

void CRGGuidePoints::SetVehicleAddDist(int addDist) {
    m_nVehicleAddDist = addDist;
    bool dropped = false;
    // The test is strict and one point is always kept. For add dists 100, 200, 300 and addDist
    // 250, both 100 and 200 are dropped. An addDist of 400 drops the same two, and 300 stays as
    // the last point.
    while (m_dqGuidePoints.GetSize() > 1 && m_dqGuidePoints.Front().GetAddDist() < addDist) {
        CRGGuidePoint point;
        m_dqGuidePoints.PopFront(point);
        dropped = true;
    }
    // Closing the start stops backward searches from buffering the dropped points again.
    if (dropped) m_bStartClosed = 1;
}

int CRGGuidePoints::BufferOne(int forward) {
    int ret = BufferGP(forward, &m_clHandler, 1);
    // Only the side that was buffered is closed.
    if (ret == 5 || ret == 6) (forward ? m_bEndClosed : m_bStartClosed) = 1;
    return ret;
}

int CRGGuidePoints::FindByID(const _Route_GuideID_t& guideId) {
    for (int i = 0; i < m_dqGuidePoints.GetSize(); ++i) {
        if (SameGuide(m_dqGuidePoints[i].GetID(), guideId)) return i;
    }
    return -1;
}

int CRGGuidePoints::ScanForward(const _RG_GP_Kind_t& kind, int from, bool frontVehicle, CRGGuidePoint& point) {
    int size = m_dqGuidePoints.GetSize();
    for (int i = from; i < size; ++i) {
        const CRGGuidePoint& p = m_dqGuidePoints[i];
        // Points strictly behind the vehicle add dist are skipped; a point exactly at it counts.
        if (frontVehicle && p.GetAddDist() < m_nVehicleAddDist) continue;
        if (!ISRequestGP(kind, p)) continue;
        point = p;
        if (i < size - 1) return 1;
        // A match at the buffer's last point either reports that nothing lies beyond (6), or
        // buffers one more point ahead. The result of that buffering is ignored, and the answer is
        // still 1.
        if (m_bEndClosed != 0) return 6;
        BufferOne(1);
        return 1;
    }
    if (m_bEndClosed != 0) return 5;
    // Answers 7 even when BufferOne closed the end. The caller's next ask then sees the closed end
    // and gets 5.
    return BufferOne(1) == 10 ? 10 : 7;
}

int CRGGuidePoints::GetFirstGuidePoint(const _RG_GP_Kind_t* kind, CRGGuidePoint& point) {
    if (kind == nullptr) return 4;
    return ScanForward(*kind, 0, false, point);
}

int CRGGuidePoints::GetGuidePointFrontVehicle(const _RG_GP_Kind_t* kind, CRGGuidePoint& point) {
    if (kind == nullptr) return 4;
    return ScanForward(*kind, 0, true, point);
}

int CRGGuidePoints::GetNextGuidePoint(const _RG_GP_Kind_t* kind, const _Route_GuideID_t& guideId,
                                      CRGGuidePoint& point) {
    if (kind == nullptr) return 4;
    int at = FindByID(guideId);
    if (at < 0) return 8;
    // The search starts after the reference point, so the reference itself is never returned.
    return ScanForward(*kind, at + 1, false, point);
}

int CRGGuidePoints::GetPreGuidePoint(const _RG_GP_Kind_t* kind, const _Route_GuideID_t& guideId, CRGGuidePoint& point) {
    if (kind == nullptr) return 4;
    int at = FindByID(guideId);
    if (at < 0) return 8;
    // Mirrors ScanForward toward the front, using the start flag and backward buffering, with no
    // vehicle filter.
    for (int i = at - 1; i >= 0; --i) {
        const CRGGuidePoint& p = m_dqGuidePoints[i];
        if (!ISRequestGP(*kind, p)) continue;
        point = p;
        if (i > 0) return 1;
        if (m_bStartClosed != 0) return 6;
        BufferOne(0);
        return 1;
    }
    if (m_bStartClosed != 0) return 5;
    return BufferOne(0) == 10 ? 10 : 7;
}

int CRGGuidePoints::GetGuidePointbyID(const _Route_GuideID_t& guideId, CRGGuidePoint& point) const {
    for (int i = 0; i < m_dqGuidePoints.GetSize(); ++i) {
        const CRGGuidePoint& p = const_cast<CNDeque<CRGGuidePoint>&>(m_dqGuidePoints)[i];
        if (SameGuide(p.GetID(), guideId)) {
            point = p;
            return 1;
        }
    }
    return 7;
}

int CRGGuidePoints::CollectInWindow(const _RG_GP_FetchDist_t& window,
                                    const std::function<bool(const CRGGuidePoint&)>& wanted,
                                    _tamsu_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&>& points) const {
    int found = 0;
    // The end is computed in 64 bits so that start plus length cannot overflow.
    int64_t end = static_cast<int64_t>(window.nStartDist) + window.nLength;
    for (int i = 0; i < m_dqGuidePoints.GetSize(); ++i) {
        const CRGGuidePoint& p = const_cast<CNDeque<CRGGuidePoint>&>(m_dqGuidePoints)[i];
        // Both bounds are exclusive: a window starting at 100 with length 50 takes add dists 101
        // to 149. Points are appended without clearing the array.
        if (p.GetAddDist() <= window.nStartDist || p.GetAddDist() >= end || !wanted(p)) continue;
        points.Add(p);
        ++found;
    }
    return found == 0 ? 9 : 1;
}

int CRGGuidePoints::GetGuidePointByDist(const _RG_GP_Kind_t* kind, const _RG_GP_FetchDist_t* window,
                                        _tamsu_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&>& points) const {
    if (kind == nullptr || window == nullptr) return 4;
    return CollectInWindow(
        *window, [kind](const CRGGuidePoint& p) { return ISRequestGP(*kind, p); }, points);
}

int CRGGuidePoints::GetSpecialBranchGPByDist(const _RG_GP_FetchDist_t* window, int maneuverKind,
                                             _tamsu_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&>& points) const {
    if (window == nullptr) return 4;
    return CollectInWindow(
        *window,
        [maneuverKind](const CRGGuidePoint& p) {
            // The all-ones mask accepts any branch sub-kind, so only the maneuver kind selects.
            return p.IsRequestGP(RG_GP_Kind_Branch, 0xFFFFFFFFu) && p.GetBranchInfo().enManeuverKind == maneuverKind;
        },
        points);
}

bool CRGGuidePoints::ISRequestGP(const _RG_GP_Kind_t& kind, const CRGGuidePoint& point) {
    // Bit b of the filter's kind word is checked with subs[b]. For example, bit 0 uses
    // unBranchKind and bit 2 uses unVIAKind. Bits 4 and 5 (values 16 and 32) take all-ones because
    // those kinds have no sub-kind word. Bits above 7 are never looked at.
    const uint32_t subs[8] = {kind.unBranchKind, kind.unJointKind, kind.unVIAKind,           kind.unConstructionKind,
                              0xFFFFFFFFu,       0xFFFFFFFFu,      kind.unTrafficSafetyKind, kind.unAreaChangeKind};
    for (int b = 0; b < 8; ++b) {
        uint32_t bit = 1u << b;
        if ((kind.unGPKind & bit) != 0 && point.IsRequestGP(bit, subs[b])) return true;
    }
    return false;
}

int CRGGuidePoints::GetJPRoadName(const _RG_JourneyProgress_t& progress, _tamsu_vi::CVString& name) const {
    const _Route_ShapeID_t& s = progress.stMatchShapeID;
    // The matched shape's leg, step and link indexes name the link; the last field of the id is
    // set to 0.
    _Route_LinkID_t id = {s.nLegIdx, s.nStepIdx, s.nLinkIdx, 0};
    CRPLink* link = nullptr;
    if (m_pRoute == nullptr || m_pRoute->GetLinkByID(id, &link) != 1 || link == nullptr) {
        CVLog::Log(5, "RG --- Fail!");
        return 2;
    }
    name = link->GetName();
    return 1;
}

// Works in two passes. The first appends one item per link, in route order. The second inserts the
// items of kind-16 and cross guides by start.
bool CRGGuidePoints::BuildTravelTime() {
    m_arrTravelTime.RemoveAll();
    for (int l = 0; l < m_pRoute->GetLegSize(); ++l) {
        CRouteLeg* leg = (*m_pRoute)[l];
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            CRouteStep* step = (*leg)[static_cast<unsigned int>(s)];
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                const CRPLink* link = (*step)[static_cast<unsigned int>(k)];
                int level = link->GetLevel();
                // The level comes from the answer's "type": only 0 to 9
                // have a speed.
                if (level < 0 || level > 9) continue;
                _RG_GP_TravelTimeItem_t item;
                // The start is the link's add dist minus its length.
                item.nStartDist = RouteMetres(link->GetAddDist() - link->GetLength());
                item.nLength = RouteMetres(link->GetLength());
                item.nSpeed = m_anLevelSpeed[level];
                // Integer division: a length of 25 at speed 30 gives a time of 0.
                item.nTime = item.nLength / item.nSpeed;
                int before = m_arrTravelTime.GetSize();
                m_arrTravelTime.Add(item);
                // A failed Add shows up as an unchanged size.
                if (m_arrTravelTime.GetSize() != before + 1) return false;
            }
        }
    }
    for (int l = 0; l < m_pRoute->GetLegSize(); ++l) {
        CRouteLeg* leg = (*m_pRoute)[l];
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            CRouteStep* step = (*leg)[static_cast<unsigned int>(s)];
            for (int g = 0; g < step->GetGuideSize(); ++g) {
                const CGuideInfo* guide = step->GetGuideInfoByIdx(static_cast<unsigned int>(g));
                uint32_t kind = guide->GetGuideInfo().unKind;
                _RG_GP_TravelTimeItem_t item = {RouteMetres(guide->GetAddDist()), 0, 0, 0};
                // The kind-16 test comes first, so a guide with both bits gets length 0 and time
                // 10.
                if ((kind & RP_GuideKind_16) != 0) {
                    item.nTime = 10;
                } else if ((kind & RP_GuideKind_Cross) != 0) {
                    item.nLength = RouteMetres(guide->GetGuideInfo().stCross.dCrossLength);
                    item.nTime = 20;
                } else {
                    continue;
                }
                // Sorted by start; equal starts keep their arrival order.
                int at = 0;
                // Scans from the back for the last item whose start is at or below the new start,
                // and inserts after it. With starts 0, 100, 100, 250 and a new start of 100, at is
                // 3. When every start is greater, at stays 0.
                for (int i = m_arrTravelTime.GetSize() - 1; i >= 0; --i) {
                    if (m_arrTravelTime[i].nStartDist <= item.nStartDist) {
                        at = i + 1;
                        break;
                    }
                }
                int before = m_arrTravelTime.GetSize();
                m_arrTravelTime.InsertAt(at, item);
                if (m_arrTravelTime.GetSize() != before + 1) return false;
            }
        }
    }
    return true;
}

}  // namespace navi
