/*
 * Implements the two judges that read each match result. The yaw judge first counts consecutive
 * fixes that lie farther from the route than the configured distance; once that run is long
 * enough, it declares off-route without further tests. Otherwise it runs the weight test, which
 * compares the current weight and the newest past weights with a threshold list chosen by road
 * level and GPS bias. IsFrequentlyYaw is a separate filter that measures distance and time from
 * the last accepted declaration. The arrive judge acts only on results on the last step of the
 * last leg, and moves the arrive state from 0 to 1 to 2.
 */
#include "map_match/YawArriveJudge.h"

#include "map_match/MMConfig.h"
#include "route_plan/Route.h"
#include "util/GeoMath.h"
#include "util/NaviFunc.h"

namespace navi {

using _tamsu_vi::CVArray;

namespace {

// Road level whose threshold list is used when the result's own level has none.
const int kFallbackRoadLevel = 6;

}  // namespace

CYawJudge::CYawJudge()
    : m_pRoute(nullptr), m_pConfig(nullptr), m_nFarCount(0), m_unLastYawTick(0), m_stLastYawPos{0, 0} {}

// Without a configuration the result is left as it came.
int CYawJudge::FetchYawResult(const _Match_Result_t* history, int historyCount, _Match_Result_t& result) {
    if (m_pConfig == nullptr) return 1;
    // A far fix lengthens the run and a near one breaks it. With m_nMaxYawGpsCnt 3, the fourth far
    // fix in a row sets state 2 and skips the weight test. A far fix that does not end the run
    // still goes on to the weight test.
    if (result.stMatchPos.fMinDist > static_cast<float>(m_pConfig->m_nMaxYawDistance)) {
        ++m_nFarCount;
        if (m_nFarCount > m_pConfig->m_nMaxYawGpsCnt) {
            result.nMatchState = 2;
            result.unYawTickCount = V_GetTickCountEx();
            m_nFarCount = 0;
            return 1;
        }
    } else {
        m_nFarCount = 0;
    }
    return FetchYawResultByThreshold(history, historyCount, result);
}

// The state is preset to 3, so every early return leaves the result on the route; without a
// configuration the list is empty and the test stops at once.
int CYawJudge::FetchYawResultByThreshold(const _Match_Result_t* history, int historyCount, _Match_Result_t& result) {
    CVArray<double> t = GetYawWeightThreshold(result);
    int n = m_pConfig != nullptr ? m_pConfig->m_nPastMatchPointCnt : 0;
    result.nMatchState = 3;
    // The current weight must reach the first threshold.
    if (t.GetSize() == 0 || result.stMatchPos.dWeight < t[0]) return 1;
    // History must hold more than n results. With n 2 and t {50, 40, 30}: a current weight of 55,
    // a newest past weight of 52 (against 50) and a next of 45 (against 40) declare state 1. The
    // newest past result is compared with t[0], the same threshold as the current one.
    if (history == nullptr || historyCount <= n) return 1;
    // A list shorter than the count is compared only as far as it goes.
    for (int i = 0; i < n && i < t.GetSize(); ++i) {
        if (history[historyCount - 1 - i].stMatchPos.dWeight < t[i]) return 1;
    }
    result.nMatchState = 1;
    result.unYawTickCount = V_GetTickCountEx();
    return 1;
}

// Scans the records from the end towards the front and stops at the first gpsBias below the
// result's bias. Both are compared as unsigned, so a negative bias counts as very large. With
// biases {10, 20, 30}, bias 15 picks the 20 record, and bias 40 picks the last record.
CVArray<double> CYawJudge::GetYawWeightThreshold(const _Match_Result_t& result) const {
    CVArray<double> out;
    if (m_pConfig == nullptr) return out;
    const CVArray<_Link_Yaw_Weight_Threshold_t>* records = m_pConfig->GetYawThresholds(result.stMatchPos.nLinkLevel);
    if (records == nullptr) records = m_pConfig->GetYawThresholds(kFallbackRoadLevel);
    if (records == nullptr || records->GetSize() == 0) return out;
    uint32_t bias = static_cast<uint32_t>(result.stMatchPos.nGPSBias);
    int chosen = records->GetSize() - 1;
    for (int i = records->GetSize() - 1; i >= 0; --i) {
        if (static_cast<uint32_t>(records->GetData()[i].gpsBias) < bias) break;
        chosen = i;
    }
    out = records->GetData()[chosen].thresholdsList;
    return out;
}

// d is the sphere distance clamped into the unsigned range (0 when not positive). dt is 0 unless
// the result's yaw tick is later than the recorded one. With a minimum distance of 100 m, a repeat
// 40 m away is suppressed at any time, because it is under half. A repeat 80 m away is suppressed
// only within the minimum interval.
int CYawJudge::IsFrequentlyYaw(const _Match_Result_t& result) {
    const _NE_Pos_t& pos = result.stMatchPos.stFixPos;
    if (m_unLastYawTick != 0 && m_pConfig != nullptr) {
        double sphere = CGeoMath::Geo_SphereDistance(m_stLastYawPos, pos);
        uint32_t d = sphere > 0 ? (sphere < 4294967295.0 ? static_cast<uint32_t>(sphere) : UINT32_MAX) : 0;
        uint32_t dt = result.unYawTickCount > m_unLastYawTick ? result.unYawTickCount - m_unLastYawTick : 0;
        int64_t minDistance = m_pConfig->m_nFreqYawMinDistance;
        if (d < minDistance && (dt <= static_cast<uint32_t>(m_pConfig->m_nFreqYawMinInterval) || d < minDistance / 2))
            return 1;
    }
    // Records the current tick, not the result's yaw tick. A suppressed declaration records
    // nothing, so the window keeps counting from the last accepted one.
    m_unLastYawTick = V_GetTickCountEx();
    m_stLastYawPos = pos;
    return 0;
}

int CArriveJudge::FetchArriveResult(const _NE_GPS_Result_t&, _Match_Result_t& result) {
    if (m_pRoute == nullptr || m_pConfig == nullptr) return 2;
    const _Route_ShapeID_t& shape = result.stMatchPos.stShapeID;
    // The shape ID's leg, step and link name the matched link; the last field is 0.
    _Route_LinkID_t id = {shape.nLegIdx, shape.nStepIdx, shape.nLinkIdx, 0};
    if (!m_pRoute->RouteLinkIDIsValid(id)) return 2;
    CRouteLeg* leg = (*m_pRoute)[id.nLegIdx];
    // Results on any earlier step or leg pass through unchanged with 1.
    if (id.nLegIdx != m_pRoute->GetLegSize() - 1 || id.nStepIdx != leg->GetStepSize() - 1) return 1;
    CRouteStep* step = (*leg)[static_cast<unsigned>(id.nStepIdx)];
    CRPLink* last = step->GetLinkCount() > 0 ? (*step)[static_cast<unsigned>(step->GetLinkCount() - 1)] : nullptr;
    if (last == nullptr || last->GetShapePointCnt() == 0) return 1;
    // The arrival target is the last shape point of the last link of the route.
    _NE_Pos_t end = last->GetShapePointTable()[last->GetShapePointCnt() - 1];
    const _NE_Pos_t& proj = result.stMatchPos.stProjPos;
    if (result.nArriveState == 0) {
        // On the route, the zone radius depends on the matched link's class and is measured from
        // the projected position. Off it, the zone opens when the raw fix is nearer the leg's
        // destination than the target plus the offset. For example, a target 30 m from the
        // destination with an offset of 50 opens it within 80 m.
        if (result.nMatchState == 3) {
            CRPLink* link = nullptr;
            (void)m_pRoute->GetLinkByID(id, &link);
            int radius = m_pConfig->m_nArrive1RadiusCommonOnRoute;
            if (link->IsHighwayMain()) {
                radius = m_pConfig->m_nArrive1RadiusHighwayOnRoute;
            } else if (link->IsFastwayMain()) {
                radius = m_pConfig->m_nArrive1RadiusFastwayOnRoute;
            }
            if (CGeoMath::Geo_EarthDistance(proj, end) < radius) result.nArriveState = 1;
        } else {
            const _NE_Pos_t& dest = leg->GetDestNode().stPos;
            if (CGeoMath::Geo_EarthDistance(result.stMatchPos.stFixPos, dest) <
                CGeoMath::Geo_EarthDistance(end, dest) + m_pConfig->m_nArrive1DiffRadiusOffRoute)
                result.nArriveState = 1;
        }
    }
    // Can follow the 0-to-1 step within the same call.
    if (result.nArriveState == 1 && CGeoMath::Geo_EarthDistance(proj, end) < m_pConfig->m_nArrive2Radius)
        result.nArriveState = 2;
    return 1;
}

}  // namespace navi
