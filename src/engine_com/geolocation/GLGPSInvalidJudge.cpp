// GPS validity, the on-route history and the forecast track.
#include "geolocation/GLGPSInvalidJudge.h"

#include <cstring>

#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"
#include "util/NaviUtility.h"

namespace navi {

namespace {

// Shape-point buffers start with room for this many points.
const int kInitialShapeCapacity = 1024;
// Links searched ahead of the match for the fix's own link.
const double kTunnelSearchDistance = 10000.0;

// Grows an NMalloc point buffer to at least count points; false (buffer
// kept) when memory runs out.
bool Reserve(_NE_Pos_t*& buffer, int& capacity, int count) {
    // A buffer that already holds count points is kept; a null buffer is allocated even when
    // capacity already reads as large enough.
    if (count <= capacity && buffer != nullptr) return true;
    // The buffer never shrinks: its new size is the larger of count and the current capacity.
    const int wanted = count > capacity ? count : capacity;
    // The old points are not copied, so callers must refill the buffer after each call, as
    // GetMatchLink does.
    auto* grown = static_cast<_NE_Pos_t*>(
        NMalloc(static_cast<unsigned int>(wanted) * static_cast<unsigned int>(sizeof(_NE_Pos_t)), __FILE__, __LINE__));
    if (grown == nullptr) return false;
    NFree(buffer);
    buffer = grown;
    capacity = wanted;
    return true;
}

}  // namespace

int CGLRoadNetwork::SetMatchResult(const _Match_Result_t& match) {
    // Only on-route results (state 3) are stored; any other result is ignored but still answers 1.
    if (match.nMatchState != 3) return 1;
    // The history holds at most kMaxResults (30). With 30 stored, the oldest at index 0 is removed
    // before the new one is added, so the count stays at 30.
    if (m_arrResults.GetSize() >= kMaxResults) m_arrResults.RemoveAt(0);
    m_arrResults.Add(match);
    return 1;
}

int CGLRoadNetwork::IsDrift(const _NE_GPS_Pos_t&) { return 0; }

CGLTrackForecast::CGLTrackForecast()
    : m_stStartLink{-1, -1, -1, 0}, m_unStartOffset(0), m_pRoute(nullptr), m_nCapacity(0), m_pBuffer(nullptr) {
    // If this allocation fails, the buffer stays null and GetForecastTrack answers 2 until
    // SetRoute allocates one.
    Reserve(m_pBuffer, m_nCapacity, kInitialShapeCapacity);
}

CGLTrackForecast::~CGLTrackForecast() { NFree(m_pBuffer); }

void CGLTrackForecast::SetStartPos(const _Route_LinkID_t& link, unsigned int offset) {
    m_stStartLink = link;
    m_unStartOffset = offset;
}

void CGLTrackForecast::SetRoute(CRoute* route) {
    m_pRoute = route;
    // A null route clears the route but keeps the buffer.
    if (route == nullptr) return;
    const int largest = static_cast<int>(route->GetLinkMaxShapePointCnt());
    // The buffer is replaced even when it is already larger, so its size follows this route: a
    // 1024-point buffer becomes 300 points when the largest link has 300.
    if (largest > 0) {
        // A failed allocation keeps the old buffer; larger links are then refused.
        auto* buffer = static_cast<_NE_Pos_t*>(NMalloc(
            static_cast<unsigned int>(largest) * static_cast<unsigned int>(sizeof(_NE_Pos_t)), __FILE__, __LINE__));
        if (buffer != nullptr) {
            NFree(m_pBuffer);
            m_pBuffer = buffer;
            m_nCapacity = largest;
        }
    }
}

int CGLTrackForecast::GetForecastTrack(double, _tamsu_vi::CVArray<_NE_Pos_t>& out) {
    CRPLink* link = nullptr;
    if (m_pRoute == nullptr || m_pBuffer == nullptr || m_pRoute->GetLinkByID(m_stStartLink, &link) != 1 ||
        link == nullptr) {
        return 2;
    }
    // The points are copied into the flat buffer because the polyline helper takes a raw array. A
    // link with more points than the buffer, or with none, gives 2 before out is touched.
    const int count = link->GetShapePointCnt();
    if (count > m_nCapacity || count == 0) return 2;
    for (int i = 0; i < count; ++i) m_pBuffer[i] = link->GetShapePointTable()[i];

    _NE_Pos_t start = {0, 0};
    int segment = 0;
    double before = 0;
    double inSegment = 0;
    // Finds the point m_unStartOffset metres along the link and the index of the segment that
    // holds it.
    CGeoMath::Geo_GetPointInPolylineByLength(link->GetLength(), m_pBuffer, count, m_unStartOffset, start, segment,
                                             before, inSegment);
    out.RemoveAll();
    out.Add(start);
    // Only points after that segment's start are added, because the start point already lies
    // inside the segment: with 5 points and segment 2, out is start, point 3, point 4.
    for (int i = segment + 1; i < count; ++i) out.Add(m_pBuffer[i]);

    // This is what remains of the start link, or 0 when the offset is past its end.
    double running = link->GetLength() > m_unStartOffset ? link->GetLength() - m_unStartOffset : 0.0;
    _Route_LinkID_t id = m_stStartLink;
    // Whole links are added while the total is below kForecastLength, so the track can overshoot:
    // with 500 m left and next links of 800 and 900 m, it stops at 2200 m.
    while (running < kForecastLength) {
        // Stops at the route's end, or when the next link belongs to another step or leg.
        if (m_pRoute->RouteLinkIDAdd1(id) != 1 || id.nLegIdx != m_stStartLink.nLegIdx ||
            id.nStepIdx != m_stStartLink.nStepIdx) {
            break;
        }
        CRPLink* next = nullptr;
        if (m_pRoute->GetLinkByID(id, &next) != 1 || next == nullptr) break;
        const _tamsu_vi::CVArray<_NE_Pos_t>& points = next->GetShapePointTable();
        for (int i = 0; i < points.GetSize(); ++i) out.Add(points[i]);
        running += next->GetLength();
    }
    return out.GetSize() > 0 ? 1 : 2;
}

CGLGPSInvalidJudge::CGLGPSInvalidJudge()
    : m_hReckon(nullptr),
      m_pRoadNetwork(nullptr),
      m_pConfig(nullptr),
      m_pRoute(nullptr),
      m_stLastMatch(),
      m_pShape(nullptr),
      m_nShapeCapacity(0) {
    Reserve(m_pShape, m_nShapeCapacity, kInitialShapeCapacity);
}

CGLGPSInvalidJudge::~CGLGPSInvalidJudge() { NFree(m_pShape); }

int CGLGPSInvalidJudge::SetRouteMatchResult(const _Match_Result_t& match) {
    // The copy is kept whatever the state; only the history filters to on-route results.
    m_stLastMatch = match;
    if (m_pRoadNetwork != nullptr) m_pRoadNetwork->SetMatchResult(match);
    return 1;
}

int CGLGPSInvalidJudge::IsLose(const _NE_GPS_Pos_t& fix) {
    CVLog::Log(3, "CGLGPSInvalidJudge::IsLose----->MatchResultTickCnt : %d\n", static_cast<int>(fix.unTickCount));
    // Tick 0 means the fix carries no time, so it is never judged lost.
    if (fix.unTickCount == 0) return 0;
    const uint32_t now = V_GetTickCountEx();
    // Without a configuration, the default period of 1000 ms gives a limit of 2 x 1250 = 2500 ms:
    // a fix stamped 10000 is lost from tick 12500.
    const int32_t period = m_pConfig != nullptr ? m_pConfig->m_nGPSPeriod : CGLConfig().m_nGPSPeriod;
    const uint32_t limit = 2u * static_cast<uint32_t>(period + 250);
    // A tick equal to or later than now is not judged lost.
    if (fix.unTickCount < now && now - fix.unTickCount >= limit) {
        CVLog::Log(3, "CGLGPSInvalidJudge::IsLose----->LastTickCnt : %d , CurTickCnt : %d\n",
                   static_cast<int>(fix.unTickCount), static_cast<int>(now));
        return 1;
    }
    return 0;
}

int CGLGPSInvalidJudge::IsDrift(const _NE_GPS_Pos_t& fix, const _Match_Result_t&, int* driftType) {
    // Dead reckoning is asked first, and it is the only source that receives driftType. The
    // history is consulted only when reckoning reports no drift; with neither source the answer is
    // 0.
    if (m_hReckon != nullptr && GL_DR_IsDrift(m_hReckon, driftType) != 0) return 1;
    return m_pRoadNetwork != nullptr ? m_pRoadNetwork->IsDrift(fix) : 0;
}

int CGLGPSInvalidJudge::GetMatchLink(const _NE_GPS_Pos_t& fix, const _Match_Result_t& match, CRPLink** link,
                                     unsigned int* offset) {
    if (m_pRoute == nullptr || link == nullptr || offset == nullptr) return 0;
    _tamsu_vi::CVArray<CRPLink*, CRPLink*> ahead;
    // Candidates are the route links from the match's shape onward within kTunnelSearchDistance,
    // in the order the route gives them. A failed search gives 0.
    if (m_pRoute->GetNextBatchLinkByDist(match.stMatchPos.stShapeID, 1, kTunnelSearchDistance, ahead) != 1) return 0;
    for (int i = 0; i < ahead.GetSize(); ++i) {
        CRPLink* candidate = ahead[i];
        const int count = candidate->GetShapePointCnt();
        // A failed growth ends the search with 0, even if a later link would have matched.
        if (!Reserve(m_pShape, m_nShapeCapacity, count)) return 0;
        for (int k = 0; k < count; ++k) m_pShape[k] = candidate->GetShapePointTable()[k];
        _NE_Pos_t foot;
        double dist = 0;
        int segment = 0;
        double toFoot = 0;
        double inSegment = 0;
        const int where =
            CGeoMath::Geo_PointToPolylineDist(fix.stPos, m_pShape, count, foot, dist, segment, toFoot, inSegment);
        // The first candidate with at least two points and a projection result of 0 or -1 is
        // chosen. Its offset is the distance along the link to the foot, truncated to whole metres
        // and set to 0 when negative.
        if (count >= 2 && (where == 0 || where == -1)) {
            *link = candidate;
            *offset = toFoot > 0 ? static_cast<unsigned int>(toFoot) : 0u;
            return 1;
        }
    }
    return 0;
}

int CGLGPSInvalidJudge::IsInTunnel(const _NE_GPS_Pos_t& fix, const _Match_Result_t& match) {
    // Only an on-route match (state 3) can place the position in a tunnel.
    if (m_pRoute == nullptr || match.nMatchState != 3) return 0;
    CRPLink* fixLink = nullptr;
    unsigned int fixOffset = 0;
    if (!GetMatchLink(fix, match, &fixLink, &fixOffset)) return 0;
    const _Route_ShapeID_t& shape = match.stMatchPos.stShapeID;
    const _Route_LinkID_t matchId = {shape.nLegIdx, shape.nStepIdx, shape.nLinkIdx, 0};
    CRPLink* matchLink = nullptr;
    if (m_pRoute->GetLinkByID(matchId, &matchLink) != 1 || matchLink == nullptr) return 0;
    // The match's place within its own link, as for the fix.
    const double inLink = match.stMatchPos.dShapeStartOffset + match.stMatchPos.dOffsetOnShape;
    // A shape starting 120.0 m into the link, with 35.6 m on the shape, gives an offset of 155.
    const unsigned int matchOffset = inLink > 0 ? static_cast<unsigned int>(inLink) : 0u;
    // The fix and the match must both be in a tunnel; either one alone gives 0.
    return CNaviUtility::IsInTunnel(m_pRoute, fixLink, fixOffset) &&
                   CNaviUtility::IsInTunnel(m_pRoute, matchLink, matchOffset)
               ? 1
               : 0;
}

int CGLGPSInvalidJudge::InvalidTypeJudge(const _NE_GPS_Pos_t& fix, const _Match_Result_t& match, int* type,
                                         int* driftType, int* inTunnel) {
    // The tunnel check runs first and is reported through inTunnel even when the fix is also lost
    // or drifting.
    const int tunnel = IsInTunnel(fix, match);
    if (inTunnel != nullptr) *inTunnel = tunnel;
    // A tunnel counts as lost, and IsLose is then not called, so its log lines are skipped.
    if (tunnel || IsLose(fix)) {
        if (type != nullptr) *type = kLost;
        return 1;
    }
    if (IsDrift(fix, match, driftType)) {
        if (type != nullptr) *type = kDrift;
        return 1;
    }
    // A valid fix leaves type as the caller set it.
    return 0;
}

}  // namespace navi
