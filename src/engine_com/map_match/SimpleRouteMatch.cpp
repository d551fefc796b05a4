/*
 * Matches a location result to a link of the route. It searches the route's links inside a box
 * around the fix, doubling the box up to three times, and projects the fix onto each link's
 * polyline. Each candidate is weighted by heading difference, projection distance, the heading of
 * the movement between fixes and closeness to a junction. The lightest candidate fills the match
 * record. State carried between calls is the last match (the search start and a floor for the
 * offset), the previous fix (for the movement heading) and a reusable shape-point buffer. Init and
 * SetRoute clear the last match. The same scoring also matches fishbones beside the route.
 */
#include "map_match/SimpleRouteMatch.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "map_match/MMConfig.h"
#include "route_plan/Route.h"
#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"
#include "vos/VFile.h"

namespace navi {

using _tamsu_vi::CVArray;
using _tamsu_vi::CVFile;
using _tamsu_vi::CVString;

namespace {

// Starting capacity of the shape buffer in points; MatchLink replaces it with a larger one when a
// link has more points.
const int kInitialShapePoints = 1000;
// The search radius takes the values r, 2r and 4r, stopping as soon as one pass yields a
// candidate.
const int kSearchPasses = 3;
const double kPi = 3.14159265358979323846;
const char kNoMemoryLog[] = "Route Match No Enough Memory!";

_Route_LinkID_t LinkOfShape(const _Route_ShapeID_t& id) {
    return _Route_LinkID_t{id.nLegIdx, id.nStepIdx, id.nLinkIdx, 0};
}

bool SamePoint(const _NE_Pos_t& a, const _NE_Pos_t& b) { return a.x == b.x && a.y == b.y; }

// (cos((180 - diff) degrees) + 1): 0 for a perfect alignment, 2 for the
// opposite direction.
double AngleTerm(double diff) { return std::cos((180.0 - diff) * kPi / 180.0) + 1.0; }

// Metres as the unsigned distances of the match record; negative and NaN
// give 0.
uint32_t UnsignedMetres(double v) {
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

// The fix's own fields, the projection, the match speed (the fix speed along
// the link, never below 0; the fix speed when its angle is unknown) and the
// weight.
void FillFixAndProjection(const _MM_MatchLink_Info_t& info, const _NE_GPS_Pos_t& fix, _Match_Pos_t& out) {
    out.unTickCount = fix.unTickCount;
    out.stFixPos = fix.stPos;
    out.fFixSpeed = fix.fSpeed;
    out.fFixAngle = fix.fAngle;
    out.nFixKind = fix.nDRType;
    out.stProjPos = info.stProjPos;
    // Example: 10 m/s at a 60-degree difference gives 5 m/s; at 120 degrees the product is -5,
    // which is stored as 0.
    if (fix.fAngle < 0) {
        out.fMatchSpeed = fix.fSpeed;
    } else {
        double speed = fix.fSpeed * std::cos(info.dGpsAngleDiff * kPi / 180.0);
        out.fMatchSpeed = speed > 0 ? static_cast<float>(speed) : 0.0f;
    }
    out.dWeight = info.dWeight;
}

}  // namespace

CSimpleRouteMatch::CSimpleRouteMatch()
    : m_pRoute(nullptr),
      m_stLastMatchPos(),
      m_pShapeBuf(nullptr),
      m_nShapeBufCap(0),
      m_unLastTick(0),
      m_pConfig(nullptr),
      m_stPrevFixPos{0, 0} {
    // If this allocation fails, the capacity stays 0, so the first MatchLink call tries to
    // allocate again.
    m_pShapeBuf = static_cast<_NE_Pos_t*>(NMalloc(kInitialShapePoints * sizeof(_NE_Pos_t), __FILE__, __LINE__));
    if (m_pShapeBuf != nullptr) {
        m_nShapeBufCap = kInitialShapePoints;
    } else {
        CVLog::Log(4, kNoMemoryLog);
    }
}

CSimpleRouteMatch::~CSimpleRouteMatch() { NFree(m_pShapeBuf); }

void CSimpleRouteMatch::Init(const CMMConfig* config) {
    m_pConfig = config;
    std::memset(&m_stLastMatchPos, 0, sizeof(m_stLastMatchPos));
    m_unLastTick = 0;
}

int CSimpleRouteMatch::SetRoute(CRoute* route) {
    m_pRoute = route;
    std::memset(&m_stLastMatchPos, 0, sizeof(m_stLastMatchPos));
    m_unLastTick = 0;
    return 1;
}

double CSimpleRouteMatch::GetShapeIdxOffsetLength(const CRPLink* link, int shapeIndex) {
    if (link == nullptr || shapeIndex <= 0) return 0;
    const CVArray<_NE_Pos_t>& points = link->GetShapePointTable();
    // The index is clamped to the last point. Example: index 2 sums p0–p1 and p1–p2, while an
    // index past the end sums the whole polyline. An index of 0 or less gives 0.
    int last = shapeIndex < points.GetSize() ? shapeIndex : points.GetSize() - 1;
    double length = 0;
    for (int i = 0; i < last; ++i) length += CGeoMath::Geo_SphereDistance(points.GetData()[i], points.GetData()[i + 1]);
    return length;
}

void CSimpleRouteMatch::GetGpsMbr(const _NE_Pos_t& pos, double radius, _NE_Rect_t& rect) const {
    // The box is a square of side 2·radius in position units, with top above bottom (y grows
    // upward).
    rect.left = pos.x - radius;
    rect.top = pos.y + radius;
    rect.right = pos.x + radius;
    rect.bottom = pos.y - radius;
}

int CSimpleRouteMatch::FetchMatchResult(const _NE_GPS_Result_t& gps, _Match_Pos_t& out) {
    m_unLastTick = V_GetTickCountEx();
    // 2 means no match, both here and when no candidate is found.
    if (m_pRoute == nullptr || m_pConfig == nullptr) return 2;
    CVArray<_MM_MatchLink_Info_t> candidates;
    double radius = m_pConfig->m_dGpsLinkMatchRadius;
    for (int pass = 0; pass < kSearchPasses && candidates.GetSize() == 0; ++pass) {
        GetMatchLinkSet(gps, radius, candidates);
        radius *= 2;
    }
    int best = GetOptimalMatchLink(candidates);
    if (best < 0) return 2;
    FillMatchPosInfo(candidates[best], gps, out);
    BuildNearestCrossArriveTime(out);
    // The previous fix moves only when the new one is more than 1 unit away, so a standing vehicle
    // keeps an older reference for the movement heading.
    if (CGeoMath::Geo_DescartesDistance(gps.stFix.stPos, m_stPrevFixPos) > 1) m_stPrevFixPos = gps.stFix.stPos;
    return 1;
}

void CSimpleRouteMatch::GetMatchLinkSet(const _NE_GPS_Result_t& gps, double radius,
                                        CVArray<_MM_MatchLink_Info_t>& out) {
    _NE_Rect_t rect;
    GetGpsMbr(gps.stFix.stPos, radius, rect);
    CVArray<CRPLink*, CRPLink*> links;
    // When memory runs out the links found so far are still measured.
    (void)m_pRoute->GetNextBatchLinkByGpsMbr(m_stLastMatchPos.stShapeID, rect, links);
    for (int i = 0; i < links.GetSize(); ++i) {
        _MM_MatchLink_Info_t info;
        if (!MatchLink(links[i], gps, info)) continue;
        out.Add(info);
    }
}

bool CSimpleRouteMatch::ResetMatchShapePointTable(int count) {
    // The new buffer is allocated before the old one is freed, so on failure the old buffer and
    // its capacity are still valid.
    _NE_Pos_t* buf = static_cast<_NE_Pos_t*>(
        NMalloc(static_cast<unsigned int>(static_cast<size_t>(count) * sizeof(_NE_Pos_t)), __FILE__, __LINE__));
    if (buf == nullptr) return false;
    NFree(m_pShapeBuf);
    m_pShapeBuf = buf;
    m_nShapeBufCap = count;
    return true;
}

bool CSimpleRouteMatch::MatchLink(const CRPLink* link, const _NE_GPS_Result_t& gps, _MM_MatchLink_Info_t& info) {
    std::memset(&info, 0, sizeof(info));
    int count = link->GetShapePointCnt();
    if (count < 2) return false;
    if (count > m_nShapeBufCap && !ResetMatchShapePointTable(count)) {
        CVLog::Log(4, kNoMemoryLog);
        return false;
    }
    // The link's points are copied into the shared buffer, whose capacity is at least count after
    // the check above.
    std::memcpy(m_pShapeBuf, link->GetShapePointTable().GetData(), static_cast<size_t>(count) * sizeof(_NE_Pos_t));
    info.nLinkLevel = link->GetLevel();
    info.nGPSBias = link->GetGPSBias();

    int segment = 0;
    CGeoMath::Geo_PointToPolylineDist(gps.stFix.stPos, m_pShapeBuf, count, info.stProjPos, info.dMinDist, segment,
                                      info.dDistFromStart, info.dOffsetOnShape);
    const _Route_LinkID_t& id = link->GetLinkID();
    info.stShapeID = _Route_ShapeID_t{id.nLegIdx, id.nStepIdx, id.nLinkIdx, segment, 0};
    // bIsLast is set after the shape ID is built, because the route answers it from the full ID.
    info.stShapeID.bIsLast = m_pRoute->RouteShapeIDIsLast(info.stShapeID) ? 1 : 0;

    info.dLinkAngle = CalcMatchLinkShapeAngle(m_pShapeBuf, count, segment);
    info.dGpsAngleDiff = CalcDiffAngleGpsAngleAndLink(info.dLinkAngle, gps.stFix.fAngle);
    info.dGpsLineDiff = CalcDiffAngleGpsLineAndLink(info.dLinkAngle, gps.stFix.stPos);
    CalcMatchWeight(info, gps);
    return true;
}

double CSimpleRouteMatch::CalcMatchLinkShapeAngle(const _NE_Pos_t* points, int count, int index) const {
    // The heading runs from the matched point to the next point that differs from it. Example:
    // with points A, A, B and index 0, the heading is A→B.
    for (int k = index + 1; k < count; ++k) {
        if (!SamePoint(points[k], points[index])) return CGeoMath::Geo_VectorAngle(points[index], points[k]);
    }
    // The matched point is the last distinct one: the last pair that differs.
    for (int k = count - 1; k > 0; --k) {
        for (int j = k - 1; j >= 0; --j) {
            if (!SamePoint(points[j], points[k])) return CGeoMath::Geo_VectorAngle(points[j], points[k]);
        }
    }
    return 0;
}

double CSimpleRouteMatch::CalcDiffAngleGpsAngleAndLink(double linkAngle, double gpsAngle) const {
    // -1 marks an unknown GPS heading, and it flows into the weight through AngleTerm.
    if (gpsAngle < 0) return -1;
    double diff = CGeoMath::Geo_AngleDiff(linkAngle, gpsAngle);
    CGeoMath::Geo_RestrictAngle360(diff);
    return diff;
}

double CSimpleRouteMatch::CalcDiffAngleGpsLineAndLink(double linkAngle, const _NE_Pos_t& fix) const {
    // The movement heading is 0 before any previous fix exists (both coordinates near zero) and
    // while the fix has not moved.
    if (m_stPrevFixPos.x < 1e-6 && m_stPrevFixPos.y < 1e-6) return 0;
    if (std::fabs(fix.x - m_stPrevFixPos.x) < 1e-6 && std::fabs(fix.y - m_stPrevFixPos.y) < 1e-6) return 0;
    double diff = CGeoMath::Geo_AngleDiff(linkAngle, CGeoMath::Geo_VectorAngle(m_stPrevFixPos, fix));
    CGeoMath::Geo_RestrictAngle360(diff);
    return diff;
}

void CSimpleRouteMatch::GetWeightFactor(double speed, double& angleFac, double& disFac, double& lineFac) const {
    angleFac = disFac = lineFac = 0;
    const CVArray<_Match_Speed_Weight_Factor_t>& table = m_pConfig->m_arrMatchWeightFactors;
    // Scanning from the end, the loop keeps the lowest row whose speed still exceeds the given
    // speed. Example: rows at 5, 15 and 30 with a speed of 10 select row 15. A speed at or above
    // the last row leaves all three factors at 0.
    for (int i = table.GetSize() - 1; i >= 0; --i) {
        const _Match_Speed_Weight_Factor_t& row = table.GetData()[i];
        if (!(speed < row.speed)) break;
        angleFac = row.gpsDiffAngleFac;
        disFac = row.projectDisFac;
        lineFac = row.gpsLineDiffAngleFac;
    }
}

double CSimpleRouteMatch::GetCarPositionFactor(double distToCross) const {
    // Default when no row applies. This uses the same backward scan as GetWeightFactor, over
    // junction distance.
    double factor = 1.0;
    const CVArray<_Position_Weight_Factor_t>& table = m_pConfig->m_arrPosWeightFactors;
    for (int i = table.GetSize() - 1; i >= 0; --i) {
        const _Position_Weight_Factor_t& row = table.GetData()[i];
        if (!(distToCross < row.disToCross)) break;
        factor = row.factor;
    }
    return factor;
}

double CSimpleRouteMatch::CalcBaseWeight(const _MM_MatchLink_Info_t& info, double speed) const {
    double angleFac, disFac, lineFac;
    GetWeightFactor(speed, angleFac, disFac, lineFac);
    // A datum of 0 or less from the file would make every weight infinite or
    // NaN; the distance term is left out then.
    double datum = m_pConfig->m_dWeightDatumDist;
    double distance = datum > 0 ? disFac * info.dMinDist / datum : 0;
    return AngleTerm(info.dGpsAngleDiff) * angleFac + distance + AngleTerm(info.dGpsLineDiff) * lineFac;
}

void CSimpleRouteMatch::CalcMatchWeight(_MM_MatchLink_Info_t& info, const _NE_GPS_Result_t& gps) const {
    double base = CalcBaseWeight(info, gps.stFix.fSpeed);
    const CVArray<_Position_Weight_Factor_t>& table = m_pConfig->m_arrPosWeightFactors;
    // The junction search stops at the largest distance the position table covers; with no table,
    // the bound is INT32_MAX.
    double limit = table.GetSize() > 0 ? table.GetData()[table.GetSize() - 1].disToCross : INT32_MAX;
    GetMinDisBetweenCarAndCross(info, limit);
    // A lower weight is better. The fix's confidence scales the weight directly, and an empty
    // position table leaves the factor at 1.
    info.dWeight = base * GetCarPositionFactor(info.dMinDistToCross) * gps.dConfidence;
}

void CSimpleRouteMatch::GetMinDisBetweenCarAndCross(_MM_MatchLink_Info_t& info, double limit) const {
    _Route_LinkID_t matched = LinkOfShape(info.stShapeID);
    CRPLink* link = nullptr;
    (void)m_pRoute->GetLinkByID(matched, &link);
    bool forwardFound = false;
    // Forward distance starts as the rest of the matched link; each later link adds its full
    // length, up to the one whose end node is a junction.
    double forward = (link != nullptr ? link->GetLength() : 0) - info.dDistFromStart;
    _Route_LinkID_t forwardID = matched;
    if (link != nullptr && link->IsEndNodeCross() != 0) {
        forwardFound = true;
    } else {
        _Route_LinkID_t walk = matched;
        while (forward < limit) {
            // A return of 3 ends the walk at the route's end or start, in both directions.
            if (m_pRoute->RouteLinkIDAdd1(walk) == 3) break;
            CRPLink* next = nullptr;
            if (m_pRoute->GetLinkByID(walk, &next) != 1) break;
            forward += next->GetLength();
            if (next->IsEndNodeCross() != 0) {
                forwardFound = true;
                forwardID = walk;
                break;
            }
        }
    }
    bool backwardFound = false;
    double backward = info.dDistFromStart;
    _Route_LinkID_t backwardID = matched;
    _Route_LinkID_t walk = matched;
    while (backward < limit) {
        if (m_pRoute->RouteLinkIDSub1(walk) == 3) break;
        CRPLink* prev = nullptr;
        if (m_pRoute->GetLinkByID(walk, &prev) != 1) break;
        // Backward, a previous link ending at a junction means the junction sits at the start of
        // the following link, so that link's length is not added.
        if (prev->IsEndNodeCross() != 0) {
            backwardFound = true;
            backwardID = walk;
            break;
        }
        backward += prev->GetLength();
    }
    // The flag is always set, even when neither walk found a junction; in that case the backward
    // distance and the matched link are stored.
    info.bExistNearstCross = 1;
    // Forward wins only when a junction was found and is strictly nearer. Example: 40 m ahead
    // against 100 m behind chooses forward.
    if (forwardFound && forward < backward) {
        info.bNearstCrossForward = 1;
        info.dMinDistToCross = forward;
        info.stNearstCrossLinkID = forwardID;
    } else {
        info.bNearstCrossForward = 0;
        info.dMinDistToCross = backward;
        info.stNearstCrossLinkID = backwardFound ? backwardID : matched;
    }
}

void CSimpleRouteMatch::FillMatchPosInfo(const _MM_MatchLink_Info_t& info, const _NE_GPS_Result_t& gps,
                                         _Match_Pos_t& out) {
    const _NE_GPS_Pos_t& fix = gps.stFix;
    out.stShapeID = info.stShapeID;
    int total = 0;
    if (m_pRoute->GetTotalShapeIdx(info.stShapeID, total) == 1) out.nTotalShapeIdx = total;
    std::memset(out.szRoadName, 0, sizeof(out.szRoadName));
    CRPLink* link = nullptr;
    if (m_pRoute->GetLinkByID(LinkOfShape(info.stShapeID), &link) == 1) {
        const CVString& name = link->GetName();
        int units = name.GetLength();
        const int kMaxUnits = static_cast<int>(sizeof(out.szRoadName) / sizeof(out.szRoadName[0])) - 1;
        // At most 31 UTF-16 units are copied; the memset above leaves the terminator.
        if (units > kMaxUnits) units = kMaxUnits;
        if (units > 0) std::memcpy(out.szRoadName, name.GetBuffer(0), static_cast<size_t>(units) * sizeof(uint16_t));
    }
    out.fMatchAngle = static_cast<float>(info.dLinkAngle);
    out.fGpsAngleDiff = static_cast<float>(info.dGpsAngleDiff);
    if (fix.nDRType == 4) {
        // A position derived from the route carries its offsets already.
        out.fMinDist = 0;
        out.dShapeStartOffset = fix.dShapeStartOffset;
        out.dOffsetOnShape = fix.dOffsetOnShape;
    } else {
        out.fMinDist = static_cast<float>(info.dMinDist);
        out.dShapeStartOffset = CGeoMath::Geo_GetShapeStartOffsetInLink(*m_pRoute, info.stShapeID);
        // The offset is truncated to whole metres and never moves back on the same segment.
        // Example: a last offset of 12 and a new one of 11.7 truncate to 11, so 12 is kept.
        double offset = std::trunc(info.dOffsetOnShape);
        const _Route_ShapeID_t& last = m_stLastMatchPos.stShapeID;
        // Along one segment the offset never moves back.
        if (last.nLegIdx == info.stShapeID.nLegIdx && last.nStepIdx == info.stShapeID.nStepIdx &&
            last.nLinkIdx == info.stShapeID.nLinkIdx && last.nShapeIdx == info.stShapeID.nShapeIdx &&
            m_stLastMatchPos.dOffsetOnShape >= offset)
            offset = m_stLastMatchPos.dOffsetOnShape;
        out.dOffsetOnShape = offset;
    }
    // The distance along the route is the link's accumulated distance plus the shape start offset
    // plus the offset on the shape, clamped by UnsignedMetres.
    out.unAddDist =
        UnsignedMetres(m_pRoute->GetLinkAddDist(info.stShapeID) + out.dShapeStartOffset + out.dOffsetOnShape);
    FillFixAndProjection(info, fix, out);
    out.bExistNearstCross = info.bExistNearstCross;
    out.bNearstCrossForward = info.bNearstCrossForward;
    out.dMinDistToCross = info.dMinDistToCross;
    out.stNearstCrossLinkID = info.stNearstCrossLinkID;
    out.nLinkLevel = info.nLinkLevel;
    out.nGPSBias = info.nGPSBias;
    // This is stored last so it records the complete record, which the next search start and the
    // offset floor both read.
    m_stLastMatchPos = out;
}

void CSimpleRouteMatch::BuildNearestCrossArriveTime(const _Match_Pos_t& pos) const {
    if (pos.bExistNearstCross == 0) return;
    CRPLink* link = nullptr;
    if (m_pRoute->GetLinkByID(pos.stNearstCrossLinkID, &link) != 1) return;
    // The nearest-junction link records the current distance to the junction together with the
    // current tick.
    link->SetCrossArriveTime(pos.dMinDistToCross, V_GetTickCountEx());
}

int CSimpleRouteMatch::FetchAroundRoadMatchResult(const _NE_GPS_Result_t& gps, const _Match_Pos_t& from,
                                                  _Match_Pos_t& out) {
    if (m_pRoute == nullptr || m_pConfig == nullptr) return 2;
    CVArray<CFishbone> fishbones;
    // This takes the fishbones within the configured range of the given match's shape and offset.
    m_pRoute->GetAroundRoad(from.stShapeID, from.dShapeStartOffset, m_pConfig->m_dAroundRoadRange, fishbones);
    CVArray<_MM_MatchLink_Info_t> candidates;
    const _NE_GPS_Pos_t& fix = gps.stFix;
    for (int i = 0; i < fishbones.GetSize(); ++i) {
        const CVArray<_NE_Pos_t>& points = fishbones[i].GetShapePointTable();
        if (points.GetSize() < 2) continue;
        _MM_MatchLink_Info_t info;
        std::memset(&info, 0, sizeof(info));
        info.nLinkLevel = fishbones[i].GetLevel();
        int segment = 0;
        CGeoMath::Geo_PointToPolylineDist(fix.stPos, points.GetData(), points.GetSize(), info.stProjPos, info.dMinDist,
                                          segment, info.dDistFromStart, info.dOffsetOnShape);
        // The heading comes from the fishbone's first segment, whichever segment the fix projected
        // onto.
        info.dLinkAngle = CalcMatchLinkShapeAngle(points.GetData(), points.GetSize(), 0);
        info.dGpsAngleDiff = CalcDiffAngleGpsAngleAndLink(info.dLinkAngle, fix.fAngle);
        info.dGpsLineDiff = CalcDiffAngleGpsLineAndLink(info.dLinkAngle, fix.stPos);
        // Only the base weight is used: no junction factor and no confidence scaling.
        info.dWeight = CalcBaseWeight(info, fix.fSpeed);
        candidates.Add(info);
    }
    int best = GetOptimalMatchLink(candidates);
    if (best < 0) return 2;
    const _MM_MatchLink_Info_t& info = candidates[best];
    // Only these fields, and those FillFixAndProjection sets, are written; the rest of out keeps
    // whatever the caller passed in.
    out.fMinDist = static_cast<float>(info.dMinDist);
    out.fMatchAngle = static_cast<float>(info.dLinkAngle);
    out.fGpsAngleDiff = static_cast<float>(info.dGpsAngleDiff);
    FillFixAndProjection(info, fix, out);
    out.nLinkLevel = info.nLinkLevel;
    return 1;
}

int GetOptimalMatchLink(const CVArray<_MM_MatchLink_Info_t>& candidates) {
    if (candidates.GetSize() == 0) return -1;
    int best = 0;
    // Weights of 10000 or more never replace the first candidate. If every weight is that large,
    // index 0 is returned.
    double bound = 10000.0;
    for (int i = 0; i < candidates.GetSize(); ++i) {
        if (candidates.GetData()[i].dWeight < bound) {
            bound = candidates.GetData()[i].dWeight;
            best = i;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Diagnostic dump

namespace {

CVString& DebugWeightDir() {
    static CVString dir;
    return dir;
}

// This counts DebugWeight calls across the process. Its value 0 marks the first call, which
// creates the files.
int g_nDebugWeightCounter = 0;

// Appends text to the file (created anew on the process's first call).
void AppendDebugText(const char* name, const char* text, bool create) {
    CVFile file;
    CVString path = DebugWeightDir() + name;
    if (create) {
        if (file.Open(path, 0) != 1) return;
    } else {
        // Later calls try mode 2, then mode 0, and write at the end of the file.
        if (file.Open(path, 2) != 1 && file.Open(path, 0) != 1) return;
        file.SeekToEnd();
    }
    file.Write(text, std::strlen(text));
    file.Close();
}

}  // namespace

void SetDebugWeightDir(const CVString& dir) { DebugWeightDir() = dir; }

void DebugWeight(const CVArray<_MM_MatchLink_Info_t>& candidates, const _NE_GPS_Result_t& gps) {
    bool create = g_nDebugWeightCounter == 0;
    int counter = g_nDebugWeightCounter++;
    // snprintf truncates any line longer than 511 characters.
    char line[512];
    // The candidates' lines are collected first so each file is written once.
    CVArray<char> text;
    auto add = [&text](const char* s) {
        for (const char* p = s; *p != 0; ++p) text.Add(*p);
    };
    std::snprintf(line, sizeof(line), "\"%d\"\n", counter);
    add(line);
    std::snprintf(line, sizeof(line), "Point %f %f\n", gps.stFix.stPos.x, gps.stFix.stPos.y);
    add(line);
    for (int i = 0; i < candidates.GetSize(); ++i) {
        const _MM_MatchLink_Info_t& c = candidates.GetData()[i];
        std::snprintf(line, sizeof(line),
                      "roadID=%d_%d_%d_%d, weight=%f, GpsAngleDiff=%f, GpsLineDiff=%f, MinDist=%f, disToCross=%f, "
                      "linkLevel=%d, speed=%f\n",
                      c.stShapeID.nLegIdx, c.stShapeID.nStepIdx, c.stShapeID.nLinkIdx, c.stShapeID.nShapeIdx, c.dWeight,
                      c.dGpsAngleDiff, c.dGpsLineDiff, c.dMinDist, c.dMinDistToCross, c.nLinkLevel,
                      static_cast<double>(gps.stFix.fSpeed));
        add(line);
    }
    add("----------------------------------------------------------\n");
    // The terminator is checked before writing, which confirms that the Add succeeded and the text
    // is a C string.
    text.Add('\0');
    if (text.GetSize() > 0 && text[text.GetSize() - 1] == '\0')
        AppendDebugText("WeightDebug.txt", text.GetData(), create);

    int best = GetOptimalMatchLink(candidates);
    // The projection file repeats the same counter. A point is written only when there is a
    // candidate.
    std::snprintf(line, sizeof(line), "\"%d\"\n", counter);
    CVArray<char> proj;
    for (const char* p = line; *p != 0; ++p) proj.Add(*p);
    if (best >= 0) {
        std::snprintf(line, sizeof(line), "Point %f %f\n", candidates.GetData()[best].stProjPos.x,
                      candidates.GetData()[best].stProjPos.y);
        for (const char* p = line; *p != 0; ++p) proj.Add(*p);
    }
    proj.Add('\0');
    if (proj.GetSize() > 0 && proj[proj.GetSize() - 1] == '\0')
        AppendDebugText("ProjectPt.txt", proj.GetData(), create);
}

}  // namespace navi
