/*
 * Places each location fix on the route by chaining the candidate matcher, the off-route judge and
 * the arrival judge, and keeps a ten-entry history plus the result last handed out. Init and
 * SetRoute pass the configuration and route to every member. FetchMatchResult then either repeats
 * the current result or builds a new one from the fix. A new result that moves backward, or that
 * gains weight close to a step's start, is pushed to history but not handed out.
 */
#include "map_match/MapMatch.h"

#include <cstring>

#include "map_match/MMConfig.h"
#include "route_plan/Route.h"

namespace navi {

CMapMatch::CMapMatch() : m_pConfig(nullptr), m_pRoute(nullptr), m_nHistoryCount(0) {
    std::memset(m_astHistory, 0, sizeof(m_astHistory));
    std::memset(&m_stCurrent, 0, sizeof(m_stCurrent));
}

int CMapMatch::Init(const CMMConfig* config) {
    m_pConfig = config;
    m_clRoadMatch.Init(config);
    m_clSimpleMatch.Init(config);
    m_clYawJudge.SetConfig(config);
    m_clArriveJudge.Init(config);
    m_clRoadNetwork.Init(config);
    std::memset(m_astHistory, 0, sizeof(m_astHistory));
    m_nHistoryCount = 0;
    std::memset(&m_stCurrent, 0, sizeof(m_stCurrent));
    return 1;
}

int CMapMatch::SetRoute(CRoute* route) {
    m_pRoute = route;
    m_clRoadMatch.SetRoute(route);
    m_clSimpleMatch.SetRoute(route);
    m_clYawJudge.SetRoute(route);
    m_clArriveJudge.SetRoute(route);
    m_clRoadNetwork.SetRoute(route);
    return 1;
}

int CMapMatch::GetMMConfigVer(char* buffer, unsigned int size) const {
    return m_pConfig != nullptr ? m_pConfig->GetMMConfigVer(buffer, size) : 0;
}

void CMapMatch::SetMatchResultGpsInfo(const _NE_GPS_Result_t& gps, _Match_Result_t& out) {
    std::memset(&out, 0, sizeof(out));
    const _NE_GPS_Pos_t& fix = gps.stFix;
    out.usYear = fix.usYear;
    out.ucMonth = fix.ucMonth;
    out.ucDay = fix.ucDay;
    out.ucHour = fix.ucHour;
    out.ucMinute = fix.ucMinute;
    out.ucSecond = fix.ucSecond;
    out.ucReserved = fix.ucReserved;
    out.unTickCount = fix.unTickCount;
    _Match_Pos_t& pos = out.stMatchPos;
    pos.unTickCount = fix.unTickCount;
    pos.stFixPos = fix.stPos;
    pos.fFixSpeed = fix.fSpeed;
    pos.fFixAngle = fix.fAngle;
    pos.nFixKind = fix.nDRType;
    pos.stProjPos = fix.stPos;
    pos.fMatchSpeed = fix.fSpeed;
    pos.fMatchAngle = fix.fAngle;
}

int CMapMatch::FetchMatchResult(const _NE_GPS_Result_t& gps, _Match_Result_t& out) {
    // The current result is repeated and nothing is pushed when there is no route or
    // configuration, when the fix is at or below the speed boundary once history exists, or when
    // arrival (state 2) was already reached.
    if (m_pRoute == nullptr || m_pConfig == nullptr ||
        (gps.stFix.fSpeed <= m_pConfig->m_dMatchSpeedBoundary && m_nHistoryCount > 0) ||
        m_stCurrent.nArriveState == 2) {
        out = m_stCurrent;
        return 1;
    }
    SetMatchResultGpsInfo(gps, out);
    // SetMatchResultGpsInfo zeroed the states, so the previous ones are carried forward for the
    // judges to update.
    out.nMatchState = m_stCurrent.nMatchState;
    out.nArriveState = m_stCurrent.nArriveState;
    // When the candidate matcher fails, the current result is repeated and the history is not
    // touched.
    if (m_clSimpleMatch.FetchMatchResult(gps, out.stMatchPos) != 1) {
        out = m_stCurrent;
        return 1;
    }
    m_clYawJudge.FetchYawResult(m_astHistory, m_nHistoryCount, out);
    m_clArriveJudge.FetchArriveResult(gps, out);
    // After arrival, both the frequent off-route check and the wait check are skipped. States 1
    // and 2 become 3 when off-route is declared too often; any other state goes to the wait check.
    if (out.nArriveState != 2) {
        if (out.nMatchState == 1 || out.nMatchState == 2) {
            if (m_clYawJudge.IsFrequentlyYaw(out) != 0) out.nMatchState = 3;
        } else if (IsWait(out) != 0) {
            // The held result still enters the history, so the next IsWait compares its weight
            // against it, but m_stCurrent stays unchanged.
            PushHistoryMatchResult(out);
            out = m_stCurrent;
            return 1;
        }
    }
    PushHistoryMatchResult(out);
    m_stCurrent = out;
    return 1;
}

void CMapMatch::PushHistoryMatchResult(const _Match_Result_t& result) {
    // With ten entries held, entries 1 to 9 shift to 0 to 8, the count drops to 9, and the new
    // result lands at index 9.
    if (m_nHistoryCount == kHistorySize) {
        std::memmove(m_astHistory, m_astHistory + 1, sizeof(m_astHistory[0]) * (kHistorySize - 1));
        --m_nHistoryCount;
    }
    m_astHistory[m_nHistoryCount++] = result;
}

int CMapMatch::GetLastHistoryMatchResult(_Match_Result_t& out) const {
    if (m_nHistoryCount == 0) {
        std::memset(&out, 0, sizeof(out));
    } else {
        out = m_astHistory[m_nHistoryCount - 1];
    }
    return 1;
}

int CMapMatch::IsMatchBackwardLink(const _Match_Result_t& result) const {
    const _Route_ShapeID_t& a = result.stMatchPos.stShapeID;
    const _Route_ShapeID_t& b = m_stCurrent.stMatchPos.stShapeID;
    // Leg, step, link and shape are compared in order, and the first difference decides. For
    // example, (0,2,5,1) against (0,3,0,0) gives 1. Equal IDs fall through to the offset on the
    // shape.
    const int32_t na[] = {a.nLegIdx, a.nStepIdx, a.nLinkIdx, a.nShapeIdx};
    const int32_t nb[] = {b.nLegIdx, b.nStepIdx, b.nLinkIdx, b.nShapeIdx};
    for (int i = 0; i < 4; ++i) {
        if (na[i] != nb[i]) return na[i] < nb[i] ? 1 : 0;
    }
    return result.stMatchPos.dOffsetOnShape < m_stCurrent.stMatchPos.dOffsetOnShape ? 1 : 0;
}

int CMapMatch::IsWait(const _Match_Result_t& result) const {
    if (m_nHistoryCount == 0 || m_pConfig == nullptr || m_pRoute == nullptr) return 0;
    if (IsMatchBackwardLink(result) != 0) return 1;
    const _Match_Pos_t& pos = result.stMatchPos;
    if (pos.dWeight < m_pConfig->m_dWaitWeightThreshold) return 0;
    _Route_LinkID_t id = {pos.stShapeID.nLegIdx, pos.stShapeID.nStepIdx, pos.stShapeID.nLinkIdx, 0};
    CRPLink* link = nullptr;
    if (m_pRoute->GetLinkByID(id, &link) != 1) return 0;
    // On the route's last link, when it is shorter than the junction threshold, the result is
    // never held.
    if (m_pRoute->RouteLinkIDIsLast(id) && link->GetLength() < m_pConfig->m_nCrossWaitDisThreshold) return 0;
    // The result is held only while its weight is still rising above the newest history entry.
    if (pos.dWeight <= m_astHistory[m_nHistoryCount - 1].stMatchPos.dWeight) return 0;
    CRouteStep* step = (*(*m_pRoute)[id.nLegIdx])[static_cast<unsigned>(id.nStepIdx)];
    // This is the distance from the step's start. For example, link 1200, step 1000, shape start
    // 30 and offset 5 give 235, which with a threshold of 200 yields 0.
    double fromStep = link->GetAddDist() - step->GetAddDist() + pos.dShapeStartOffset + pos.dOffsetOnShape;
    return RouteMetres(fromStep) < m_pConfig->m_nCrossWaitDisThreshold ? 1 : 0;
}

}  // namespace navi
