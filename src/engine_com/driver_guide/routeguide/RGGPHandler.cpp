/*
 * Turns a route's guide infos into guide points, one at a time, walking forward or backward.
 * SetInfo must come first: it stores the route pointer and copies the config, whose kind masks
 * choose which point kinds may be built and whose optional callback can veto a position. GetNextGP
 * and GetPreGP step the point's guide id through the route's legs, steps and guides, filter it
 * through that callback and call BuildGP, skipping positions that yield no point. BuildGP runs
 * each Make step on one zeroed info, then FixLinkAndPos picks links and position by kind priority
 * before the point is filled. Results are 1 on success, 2 without a route or valid start, 5 when
 * the walk leaves the route, and 6 at the route's first or last guide.
 */
#include "driver_guide/routeguide/RGGPHandler.h"

#include <cstring>

#include "driver_guide/routeguide/RGGuidePoints.h"
#include "route_plan/Route.h"
#include "util/NaviLog.h"
#include "util/NaviUtility.h"

namespace navi {

namespace {

// Copies up to 31 units and terminates.
void CopyName(uint16_t (&dst)[32], const uint16_t (&src)[32]) {
    int i = 0;
    for (; i < 31 && src[i] != 0; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// prefix + "&" + image into a 36-byte field; left empty unless the joined
// text fits with its terminator.
void JoinGridName(char (&dst)[36], const char* prefix, size_t prefixCap, const char* image, size_t imageCap) {
    // strnlen stops at each source array's size, so a source field without a terminator still
    // gives a bounded length.
    size_t p = strnlen(prefix, prefixCap);
    size_t n = strnlen(image, imageCap);
    // Cleared first so the early return leaves an empty string.
    dst[0] = '\0';
    // Example: a 10-char prefix and a 24-char image need 35 bytes plus the terminator, exactly the
    // field; a 25-char image would need 36 and leaves the field empty.
    if (p + 1 + n > sizeof dst - 1) return;
    std::memcpy(dst, prefix, p);
    dst[p] = '&';
    std::memcpy(dst + p + 1, image, n);
    dst[p + 1 + n] = '\0';
}

// Any kind not listed, 0 included, gives 0; MakeBranch skips grids of kind 0 before calling.
int GridKindCode(int kind) {
    switch (kind) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 7:
            return 1;
        case 5:
            return 2;
        case 6:
            return 3;
        default:
            return 0;
    }
}

// Exact unit-by-unit comparison after a length check; two empty names count as the same.
bool SameName(const _tamsu_vi::CVString& a, const _tamsu_vi::CVString& b) {
    int n = a.GetLength();
    if (n != b.GetLength()) return false;
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// pos is left as it was when the link has no shape points.
void LastShapePoint(const CRPLink* link, _NE_Pos_t& pos) {
    int n = link->GetShapePointCnt();
    if (n > 0) link->GetShapePointByIdx(static_cast<unsigned int>(n - 1), pos);
}

// An index out of range leaves pos unchanged, so the caller's earlier value stands.
void ShapePointAt(const CRPLink* link, int shapeIdx, _NE_Pos_t& pos) {
    if (shapeIdx >= 0 && shapeIdx < link->GetShapePointCnt()) {
        link->GetShapePointByIdx(static_cast<unsigned int>(shapeIdx), pos);
    }
}

}  // namespace

// Zeroing the config leaves every kind mask 0 and the callback null, so until SetInfo no Make step
// adds a kind.
CRGGPHandler::CRGGPHandler() : m_pRoute(nullptr) { std::memset(&m_stConfig, 0, sizeof m_stConfig); }

// Only the route pointer is kept; the config is copied. GetStep dereferences the route without
// checking, so it must be set before any lookup.
void CRGGPHandler::SetInfo(const CRoute* route, const _RG_GP_Config_t& config) {
    m_pRoute = route;
    m_stConfig = config;
}

// Null when the leg lookup yields null or step is negative; otherwise whatever the leg's indexing
// returns for step. Callers treat null as past the end of a leg or route.
CRouteStep* CRGGPHandler::GetStep(int leg, int step) const {
    CRouteLeg* l = (*m_pRoute)[leg];
    if (l == nullptr || step < 0) return nullptr;
    return (*l)[static_cast<unsigned int>(step)];
}

CRPLink* CRGGPHandler::GetStepLink(const _Route_GuideID_t& id, int linkIdx) const {
    CRouteStep* step = GetStep(id.nLegIdx, id.nStepIdx);
    if (step == nullptr || linkIdx < 0) return nullptr;
    return (*step)[static_cast<unsigned int>(linkIdx)];
}

// The next step's first link or, when the next-step lookup yields null, the first link of the next
// leg's step 0; e.g. step 4 of a 5-step leg 0 gives leg 1, step 0. Null past the route's end.
CRPLink* CRGGPHandler::GetNextStepFirstLink(const _Route_GuideID_t& id) const {
    CRouteStep* step = GetStep(id.nLegIdx, id.nStepIdx + 1);
    if (step == nullptr) step = GetStep(id.nLegIdx + 1, 0);
    return step == nullptr ? nullptr : (*step)[0];
}

// True only for the final step of the final leg; MakeRoadNameChange uses it because that step has
// no next road to compare.
bool CRGGPHandler::IsLastStep(const _Route_GuideID_t& id) const {
    return id.nLegIdx == m_pRoute->GetLegSize() - 1 && (*m_pRoute)[id.nLegIdx] != nullptr &&
           id.nStepIdx == (*m_pRoute)[id.nLegIdx]->GetStepSize() - 1;
}

// Moves guideId to the next guide; returns 5 past the route's end, 6 with bIsLast set when the
// found guide is the route's last, else 1.
int CRGGPHandler::GetNextRoutePos(_Route_GuideID_t& guideId) const {
    if (m_pRoute == nullptr || GetStep(guideId.nLegIdx, guideId.nStepIdx) == nullptr) return 2;
    // Steps without guides are passed over.
    int leg = guideId.nLegIdx, step = guideId.nStepIdx, guide = guideId.nGuideIdx + 1;
    // Example: from (leg 0, step 2, guide 1) where step 2 has 2 guides, step 3 none and step 4
    // three, the loop lands on (0, 4, 0).
    for (;;) {
        CRouteStep* s = GetStep(leg, step);
        if (s != nullptr && guide < s->GetGuideSize()) break;
        if (s != nullptr) {
            ++step;
        } else {
            // Past a leg's last step the next leg is tried from step 0; a leg with no steps fails
            // GetStep at step 0 and is passed over in the next round.
            ++leg;
            step = 0;
            if ((*m_pRoute)[leg] == nullptr) return 5;
        }
        guide = 0;
    }
    guideId.nLegIdx = leg;
    guideId.nStepIdx = step;
    guideId.nGuideIdx = guide;
    // Last when no later guide exists.
    bool last = true;
    // Looks for any guide after the found one, in this step, later steps and later legs; for (0,
    // 4, 0) with three guides in step 4, guide 1 exists, so the result is 1.
    for (int l = leg; l < m_pRoute->GetLegSize() && last; ++l) {
        CRouteLeg* lg = (*m_pRoute)[l];
        for (int k = (l == leg ? step : 0); k < lg->GetStepSize(); ++k) {
            int first = (l == leg && k == step) ? guide + 1 : 0;
            if (first < GetStep(l, k)->GetGuideSize()) {
                last = false;
                break;
            }
        }
    }
    guideId.bIsLast = last ? 1 : 0;
    return last ? 6 : 1;
}

int CRGGPHandler::GetPreRoutePos(_Route_GuideID_t& guideId) const {
    if (m_pRoute == nullptr || GetStep(guideId.nLegIdx, guideId.nStepIdx) == nullptr) return 2;
    int leg = guideId.nLegIdx, step = guideId.nStepIdx, guide = guideId.nGuideIdx - 1;
    CRouteStep* cur = GetStep(leg, step);
    // An index past the step's guides is pulled back to its last guide; e.g. index 7 in a step of
    // 3 guides becomes 2.
    if (guide >= cur->GetGuideSize()) guide = cur->GetGuideSize() - 1;
    // Walks back until a step with a guide is found; a step with no guides gives -1 and the loop
    // goes on.
    while (guide < 0) {
        if (step > 0) {
            --step;
        } else {
            --leg;
            if (leg < 0) {
                CVLog::Log(5, "RG --- Fail!");
                return 5;
            }
            step = (*m_pRoute)[leg]->GetStepSize() - 1;
            // A leg with no steps leaves step at -1, so the next round moves to the leg before it.
            if (step < 0) continue;
        }
        guide = GetStep(leg, step)->GetGuideSize() - 1;
    }
    guideId.nLegIdx = leg;
    guideId.nStepIdx = step;
    guideId.nGuideIdx = guide;
    guideId.bIsLast = 0;
    // First when no earlier guide exists.
    bool first = guide == 0;
    for (int l = leg; l >= 0 && first; --l) {
        int from = (l == leg) ? step - 1 : (*m_pRoute)[l]->GetStepSize() - 1;
        for (int k = from; k >= 0; --k) {
            if (GetStep(l, k)->GetGuideSize() > 0) {
                first = false;
                break;
            }
        }
    }
    return first ? 6 : 1;
}

int CRGGPHandler::GetNextGP(CRGGuidePoint& point) const { return SearchGP(true, point); }

int CRGGPHandler::GetPreGP(CRGGuidePoint& point) const { return SearchGP(false, point); }

// Steps from the point's own id; the point is reset first, so on any failure it comes back empty.
// Positions whose build yields no valid point are skipped until one does or the route's edge is
// reached.
int CRGGPHandler::SearchGP(bool forward, CRGGuidePoint& point) const {
    _Route_GuideID_t id = point.GetID();
    point.Reset();
    for (;;) {
        int ret = forward ? GetNextRoutePos(id) : GetPreRoutePos(id);
        if (ret != 1 && ret != 6) {
            CVLog::Log(5, "RG --- Fail!");
            return ret;
        }
        // Without a callback every position is accepted.
        bool correct = m_stConfig.pfnIsCorrectPos == nullptr || m_stConfig.pfnIsCorrectPos(m_pRoute, id) != 0;
        if (!correct) {
            if (ret == 6) {
                // The edge guide itself is rejected: the point stays empty but
                // keeps its id, so that the buffer can still step from it.
                point.m_stInfo.stGuideID = id;
                CVLog::Log(5, "RG --- Fail!");
                return ret;
            }
            // A rejected inner position is skipped; the next round moves on from it.
            continue;
        }
        BuildGP(id, point);
        // At the edge the point is returned even when empty, since no further guide exists.
        if (point.IsValid() || ret == 6) return ret;
    }
}

// Returns 2 without a route or for an id the route rejects, else 1, with the point left empty when
// no kind applies or the branch is dropped.
int CRGGPHandler::BuildGP(const _Route_GuideID_t& guideId, CRGGuidePoint& point) const {
    if (m_pRoute == nullptr || !m_pRoute->RouteGuideIDIsValid(guideId)) return 2;
    const CGuideInfo* guide =
        GetStep(guideId.nLegIdx, guideId.nStepIdx)->GetGuideInfoByIdx(static_cast<unsigned int>(guideId.nGuideIdx));
    _RG_GP_Info_t info;
    std::memset(&info, 0, sizeof info);
    info.stGuideID = guideId;
    point.Reset();
    // The id is set even on the empty paths below, so a later GetNextGP or GetPreGP can start from
    // it.
    point.m_stInfo.stGuideID = guideId;
    if (guide == nullptr) return 1;

    // Each Make step ORs in its kind bit and, when it applies, overwrites nAddDist and nLength, so
    // for a guide of several kinds the last applying step's values stand; e.g. a branch with lanes
    // ends with nLength 0 from MakeLane.
    MakeBranch(guideId, *guide, info);
    MakeVIA(guideId, *guide, info);
    MakeRoadNameChange(guideId, *guide, info);
    MakeTrafficSafety(guideId, *guide, info);
    MakeLane(guideId, *guide, info);
    MakeConstruction(guideId, *guide, info);
    MakeJoint(guideId, *guide, info);
    MakeAreaChange(guideId, *guide, info);

    if (info.unGPKind == 0) return 1;
    // A branch with no valid manoeuvre drops the whole point, other kinds included; a
    // straight-ahead branch is kept only with a road name change or a main side of 2 to 6.
    if ((info.unGPKind & RG_GP_Kind_Branch) != 0) {
        int maneuver = info.stBranch.enManeuverKind;
        if (maneuver == NE_Maneuver_Kind_Invalid) return 1;
        if (maneuver == NE_Maneuver_Kind_Front && (info.unGPKind & RG_GP_Kind_RoadNameChange) == 0 &&
            !(info.stBranch.nMainSide >= 2 && info.stBranch.nMainSide <= 6)) {
            return 1;
        }
    }
    // Runs only for kept points, after every kind bit is known, since the link choice depends on
    // them.
    FixLinkAndPos(guideId, *guide, info);
    point.SetGPInfo(m_pRoute, info);
    return 1;
}

// The in link comes from this step, the out link is the next step's first link.
void CRGGPHandler::MakeBranch(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    const _Route_GuideInfo_t& g = guide.GetGuideInfo();
    if ((m_stConfig.stKind.unGPKind & RG_GP_Kind_Branch) == 0 || (g.unKind & RP_GuideKind_Cross) == 0) return;
    const _Route_Guide_Cross_t& cross = g.stCross;
    const CRPLink* in = GetStepLink(id, cross.nInLinkIdx);
    const CRPLink* out = GetNextStepFirstLink(id);
    if (in == nullptr || out == nullptr) return;
    int turn = cross.enTurnKind;
    // Turn kinds 15 and 16 are left to MakeVIA, which reads them as ferry in and out.
    if (turn == 0 || turn == 15 || turn == 16) return;
    bool mainSide = cross.nMainSide >= 2 && cross.nMainSide <= 6;
    // Turn kind 1 onto a road of the same name is no branch unless the main side is 2 to 6.
    if (turn == 1 && SameName(in->GetName(), out->GetName()) && !mainSide) return;

    bool entry = !in->IsHighwayEx() && out->IsHighway() && out->IsIC();
    bool exit = in->IsHighwayMainEx() && (out->IsIC() || out->IsMainSlaveChange());
    bool jct = in->IsHighwayMainEx() && out->IsJCT();
    bool sapa = !jct && in->IsHighwayMainEx() && out->IsSAPA();
    bool mainToMain = in->IsHighwayMainEx() && out->IsHighwayMainEx();

    uint32_t mask = m_stConfig.stKind.unBranchKind;
    uint32_t sub = 0;
    // With virtual links the sub kind is ring for turn 14 and complex otherwise. Without them,
    // entry may combine with one more bit: JCT wins over exit, exit over SAPA, and plain is the
    // fallback, so entry with none of the others gives entry plus plain when both are in the mask.
    if (cross.nVirtualLinkCnt != 0) {
        sub = turn == 14 ? RG_GP_Branch_Ring : RG_GP_Branch_Complex;
        sub &= mask;
    } else {
        if (entry) sub |= mask & RG_GP_Branch_Entry;
        if (jct) {
            sub |= mask & RG_GP_Branch_JCT;
        } else if (exit) {
            sub |= mask & RG_GP_Branch_Exit;
        } else if (sapa) {
            // The extra SAPA bit is only added alongside SAPA itself.
            if ((mask & RG_GP_Branch_SAPA) != 0) sub |= RG_GP_Branch_SAPA | (mask & RG_GP_Branch_SAPAExtra);
        } else {
            sub |= mask & RG_GP_Branch_Plain;
        }
    }
    if (sub == 0) return;

    _RG_GP_Branch_t& b = info.stBranch;
    info.unGPKind |= RG_GP_Kind_Branch;
    info.nAddDist = RouteMetres(guide.GetAddDist());
    info.nLength = RouteMetres(cross.dCrossLength);
    b.unSubKind = sub;
    b.bMainBranch = 0;
    // Main side and branch direction are copied only in range (1 to 6, and 1 or 2); otherwise they
    // stay 0 from the zeroed info.
    if (cross.nMainSide >= 1 && cross.nMainSide <= 6) b.nMainSide = cross.nMainSide;
    if (cross.nBranchDirection == 1 || cross.nBranchDirection == 2) b.nBranchDirection = cross.nBranchDirection;
    _NE_Maneuver_Kind_Enum maneuver = NE_Maneuver_Kind_Invalid;
    CNaviUtility::ChangeGuideCode(cross.enTurnKind, maneuver);
    // Side manoeuvres on highway branches become their main or IC forms; the offset from LeftSide
    // is kept, so RightSide maps the same distance past LeftSideMain or LeftSideIC.
    if ((maneuver == NE_Maneuver_Kind_LeftSide || maneuver == NE_Maneuver_Kind_RightSide) &&
        (jct || exit || sapa || mainToMain)) {
        int side = maneuver - NE_Maneuver_Kind_LeftSide;
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(
            (mainToMain ? NE_Maneuver_Kind_LeftSideMain : NE_Maneuver_Kind_LeftSideIC) + side);
    }
    b.enManeuverKind = maneuver;
    // Clamped to 0..3; e.g. a count of 5 gives 3 grids.
    b.nGridCnt = cross.nGridCnt < 0 ? 0 : (cross.nGridCnt > 3 ? 3 : cross.nGridCnt);
    b.nRingExitNum = cross.nRingExitNum;
    b.nOutDist = cross.nOutDist;
    b.bWideSeparatedMain = in->IsMainRoadSeparated() && (in->GetLinkWidth() == 3 || in->GetLinkWidth() == 4);
    static const int32_t kWidthCode[5] = {0, 2, 4, 6, 14};
    int width = out->GetLinkWidth();
    // Widths 1 to 4 give codes 2, 4, 6 and 14; other widths give 0.
    b.nOutRoadWidth = (width >= 1 && width <= 4) ? kWidthCode[width] : 0;
    for (int i = 0; i < b.nGridCnt; ++i) {
        // Grids of kind 0 stay zeroed from the memset in BuildGP.
        if (cross.anGridKind[i] == 0) continue;
        b.astGrid[i].nGridKind = GridKindCode(cross.anGridKind[i]);
        JoinGridName(b.astGrid[i].szBackground, cross.aszAreaPrefix[i], sizeof cross.aszAreaPrefix[i],
                     cross.aszBackground[i], sizeof cross.aszBackground[i]);
        JoinGridName(b.astGrid[i].szArrow, cross.aszAreaPrefix[i], sizeof cross.aszAreaPrefix[i], cross.aszArrow[i],
                     sizeof cross.aszArrow[i]);
    }
    CopyName(b.szExitName, cross.szExitName);
    CopyName(b.szDirectionName, cross.szDirectionName);
}

// Adds ferry bits for turn kinds 15 and 16, and a via or destination bit when this guide ends its
// leg.
void CRGGPHandler::MakeVIA(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    const _Route_GuideInfo_t& g = guide.GetGuideInfo();
    if ((m_stConfig.stKind.unGPKind & RG_GP_Kind_VIA) == 0) return;
    uint32_t mask = m_stConfig.stKind.unVIAKind;
    uint32_t bits = 0;
    if ((g.unKind & RP_GuideKind_Cross) != 0) {
        if (g.stCross.enTurnKind == 15) bits |= mask & RG_GP_VIA_FerryIn;
        if (g.stCross.enTurnKind == 16) bits |= mask & RG_GP_VIA_FerryOut;
    }
    CRouteStep* step = GetStep(id.nLegIdx, id.nStepIdx);
    const CRouteLeg* leg = (*m_pRoute)[id.nLegIdx];
    // Only the last guide of a leg's last step marks a via point.
    if (id.nGuideIdx == step->GetGuideSize() - 1 && id.nStepIdx == leg->GetStepSize() - 1) {
        info.stVIA.nVIA = g.stCross.nVIA;
        // The final leg ends at the destination; legs 0 to 3 get their own bit, e.g. leg 2 of 5
        // gives RG_GP_VIA_1 << 2; later legs get none.
        if (id.nLegIdx == m_pRoute->GetLegSize() - 1) {
            bits |= mask & RG_GP_VIA_Dest;
        } else if (id.nLegIdx <= 3) {
            bits |= mask & (RG_GP_VIA_1 << id.nLegIdx);
        } else {
            CVLog::Log(5, "RG --- Fail!");
        }
    }
    if (bits == 0) return;
    info.unGPKind |= RG_GP_Kind_VIA;
    info.stVIA.unVIABits = bits;
    info.nAddDist = RouteMetres(guide.GetAddDist());
    info.nLength = RouteMetres(g.stCross.dCrossLength);
}

void CRGGPHandler::MakeRoadNameChange(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    const _Route_GuideInfo_t& g = guide.GetGuideInfo();
    // A name change is told at a manoeuvre: only cross guides carry one.
    if ((m_stConfig.stKind.unGPKind & RG_GP_Kind_RoadNameChange) == 0 || (g.unKind & RP_GuideKind_Cross) == 0) {
        return;
    }
    // The final step has no next step, so there is no road to compare with.
    if (IsLastStep(id)) return;
    CRouteStep* step = GetStep(id.nLegIdx, id.nStepIdx);
    const CRPLink* inRoad = nullptr;
    // The in road is the step's last link that is not a cross link, found by scanning back.
    for (int k = step->GetLinkCount() - 1; k >= 0 && inRoad == nullptr; --k) {
        const CRPLink* link = (*step)[static_cast<unsigned int>(k)];
        if (!link->IsCrossLink()) inRoad = link;
    }
    const CRPLink* outRoad = GetNextStepFirstLink(id);
    if (inRoad == nullptr || outRoad == nullptr || SameName(inRoad->GetName(), outRoad->GetName())) return;
    info.unGPKind |= RG_GP_Kind_RoadNameChange;
    info.nAddDist = RouteMetres(guide.GetAddDist());
    info.nLength = RouteMetres(g.stCross.dCrossLength);
    LastShapePoint(inRoad, info.stPos);
}

void CRGGPHandler::MakeTrafficSafety(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    if ((m_stConfig.stKind.unGPKind & RG_GP_Kind_TrafficSafety) == 0) return;
    const _Route_GuideInfo_t& g = guide.GetGuideInfo();
    uint32_t mask = m_stConfig.stKind.unTrafficSafetyKind;
    _RG_GP_TrafficSafety_t& ts = info.stTrafficSafety;
    uint32_t sub = 0;
    // A camera needs its link in this step; sub types 1, 4 and 10 get camera kind 1 with a speed,
    // others kind 2.
    if ((g.unKind & RP_GuideKind_Camera) != 0 && (mask & 32) != 0 && GetStepLink(id, g.stCamera.nLinkIdx) != nullptr) {
        sub |= 32;
        info.nLength = 0;
        int type = g.stCamera.nSubType;
        if (type == 1 || type == 4 || type == 10) {
            ts.nCameraKind = 1;
            ts.nSpeed = g.stCamera.nSpeed;
        } else {
            ts.nCameraKind = 2;
        }
    }
    // Speed limits on ring or cross links are skipped; when a camera also applied, this overwrites
    // its speed.
    if ((g.unKind & RP_GuideKind_SpeedLimit) != 0 && (mask & 64) != 0) {
        const CRPLink* first = GetStepLink(id, g.stSpeedLimit.nLinkIdx);
        if (first != nullptr && !first->IsRingLink() && !first->IsCrossLink()) {
            sub |= 64;
            info.nLength = RouteMetres(g.stSpeedLimit.dLength);
            ts.nSpeed = RouteMetres(g.stSpeedLimit.nSpeed * 1000.0);
        }
    }
    // Sign sub types fall into groups 1, 2, 4, 8 and 16; an unlisted sub type gives no bit. A sign
    // that applies resets nLength to 0, even after a speed limit set it.
    if ((g.unKind & RP_GuideKind_Sign) != 0 && GetStepLink(id, g.stSign.nLinkIdx) != nullptr) {
        uint32_t group = 0;
        switch (g.stSign.nSubType) {
            case 1:
            case 2:
            case 3:
            case 4:
                group = 1;
                break;
            case 6:
            case 36:
                group = 2;
                break;
            case 14:
            case 15:
                group = 4;
                break;
            case 28:
                group = 8;
                break;
            case 26:
            case 27:
                group = 16;
                break;
            default:
                break;
        }
        if ((group & mask) != 0) {
            sub |= group;
            info.nLength = 0;
        }
    }
    if (sub == 0) return;
    info.unGPKind |= RG_GP_Kind_TrafficSafety;
    ts.unSubKind = sub;
    info.nAddDist = RouteMetres(guide.GetAddDist());
}

void CRGGPHandler::MakeLane(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    const _Route_GuideInfo_t& g = guide.GetGuideInfo();
    if ((m_stConfig.stKind.unGPKind & RG_GP_Kind_Lane) == 0 || (g.unKind & RP_GuideKind_Lane) == 0) return;
    const _Route_Guide_Lane_t& lane = g.stLane;
    if (GetStepLink(id, lane.nLinkIdx) == nullptr) return;
    _RG_GP_Lane_t& l = info.stLane;
    info.unGPKind |= RG_GP_Kind_Lane;
    info.nAddDist = RouteMetres(guide.GetAddDist());
    info.nLength = 0;
    l.usLaneCnt = static_cast<uint16_t>(lane.nLaneCnt);
    l.usLeftAddCnt = static_cast<uint16_t>(lane.nAddLeft);
    l.usRightAddCnt = static_cast<uint16_t>(lane.nAddRight);
    l.usLeftSubCnt = 0;
    l.usRightSubCnt = 0;
    static const int32_t kCode[4] = {1, 3, 5, 7};
    // Turn codes 1 to 4 give 1, 3, 5 and 7; others give 0.
    l.nRouteGuideCode = (lane.nTurnCode >= 1 && lane.nTurnCode <= 4) ? kCode[lane.nTurnCode - 1] : 0;
    // Lane i's four arrow bits go to bit i of the mask of each guide code.
    uint16_t masks[4] = {0, 0, 0, 0};
    // The high word holds lanes 8 to 15 and is read only when nonzero.
    int lanes = lane.unArrowHigh != 0 ? 16 : 8;
    for (int i = 0; i < lanes; ++i) {
        uint32_t word = i < 8 ? lane.unArrowLow : lane.unArrowHigh;
        // Example: unArrowLow 0x81 gives lane 0 nibble 1 (code 7, mask 0x1) and lane 1 nibble 8
        // (code 1, mask 0x2), so two entries follow, code 1 first.
        uint32_t nibble = (word >> (4 * (i % 8))) & 0xFu;
        for (int c = 0; c < 4; ++c) {
            if ((nibble & (8u >> c)) != 0) masks[c] = static_cast<uint16_t>(masks[c] | (1u << i));
        }
    }
    l.usEntryCnt = 0;
    // One entry per guide code that any lane uses, in code order.
    for (int c = 0; c < 4; ++c) {
        if (masks[c] == 0) continue;
        l.astEntry[l.usEntryCnt].usLaneMask = masks[c];
        l.astEntry[l.usEntryCnt].nGuideCode = kCode[c];
        ++l.usEntryCnt;
    }
}

void CRGGPHandler::MakeConstruction(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    if ((m_stConfig.stKind.unGPKind & RG_GP_Kind_Construction) == 0) return;
    const _Route_GuideInfo_t& g = guide.GetGuideInfo();
    uint32_t mask = m_stConfig.stKind.unConstructionKind;
    // Construction guides give bit 8; range guides give 16 when attribute bit 0x0100 is set, else
    // 4 when 0x8000 is, so 0x0100 wins when both are. Only a range sets a length; with bit 8 alone
    // it is 0.
    uint32_t sub = 0;
    int32_t length = 0;
    if ((g.unKind & RP_GuideKind_Construction) != 0 && (mask & 8) != 0 &&
        GetStepLink(id, g.stConstruction.nLinkIdx) != nullptr) {
        sub |= 8;
    }
    if ((g.unKind & RP_GuideKind_Range) != 0 && GetStepLink(id, g.stRange.nLinkIdx) != nullptr) {
        uint32_t kind = 0;
        if ((g.stRange.unAttr & 0x0100u) != 0) {
            kind = 16;
        } else if ((g.stRange.unAttr & 0x8000u) != 0) {
            kind = 4;
        }
        if ((kind & mask) != 0) {
            sub |= kind;
            length = RouteMetres(g.stRange.dLength);
        }
    }
    if (sub == 0) return;
    info.unGPKind |= RG_GP_Kind_Construction;
    info.stConstruction.unSubKind = sub;
    info.stConstruction.nLength = length;
    info.nAddDist = RouteMetres(guide.GetAddDist());
    info.nLength = length;
}

void CRGGPHandler::MakeJoint(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    const _Route_GuideInfo_t& g = guide.GetGuideInfo();
    if ((m_stConfig.stKind.unGPKind & RG_GP_Kind_Joint) == 0 || (g.unKind & RP_GuideKind_Joint) == 0 ||
        (m_stConfig.stKind.unJointKind & 4) == 0) {
        return;
    }
    const CRPLink* joint = GetStepLink(id, g.stJoint.nLinkIdx);
    if (joint == nullptr) return;
    _Route_LinkID_t before = joint->GetLinkID();
    // Kept when the joint link is the route's first or the link before it can be reached;
    // FixLinkAndPos repeats this step to find the in link.
    if (!m_pRoute->RouteLinkIDIsFirst(before) && m_pRoute->RouteLinkIDSub1(before) != 1) return;
    info.unGPKind |= RG_GP_Kind_Joint;
    info.stJoint.unSubKind = 4;
    info.nAddDist = RouteMetres(guide.GetAddDist());
    info.nLength = 0;
    // Any other side leaves the joint type 0.
    if (g.stJoint.nSide == 0) info.stJoint.nJointType = 1;
    if (g.stJoint.nSide == 1) info.stJoint.nJointType = 2;
}

void CRGGPHandler::MakeAreaChange(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    const _Route_GuideInfo_t& g = guide.GetGuideInfo();
    if ((m_stConfig.stKind.unGPKind & RG_GP_Kind_AreaChange) == 0 || (g.unKind & RP_GuideKind_AreaChange) == 0 ||
        (m_stConfig.stKind.unAreaChangeKind & 4) == 0 || GetStepLink(id, g.stAreaChange.nLinkIdx) == nullptr) {
        return;
    }
    info.unGPKind |= RG_GP_Kind_AreaChange;
    info.stAreaChange.unSubKind = 4;
    info.nAddDist = RouteMetres(guide.GetAddDist());
    info.nLength = 0;
    CopyName(info.stAreaChange.szAreaName, g.stAreaChange.szAreaName);
}

// Used for branch, via and name-change points: in link from the cross guide, out link the route
// link after it.
void CRGGPHandler::SetCrossLinks(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    const _Route_Guide_Cross_t& cross = guide.GetGuideInfo().stCross;
    const CRPLink* in = GetStepLink(id, cross.nInLinkIdx);
    if (in == nullptr) return;
    info.stInLinkID = in->GetLinkID();
    // The last route link has no next link, so the out link and count stay 0.
    if (!m_pRoute->RouteLinkIDIsLast(info.stInLinkID)) {
        _Route_LinkID_t out = info.stInLinkID;
        if (m_pRoute->RouteLinkIDAdd1(out) == 1) {
            info.nOutLinkCnt = RouteMetres(cross.nVirtualLinkCnt + 1.0);
            info.stOutLinkID = out;
        }
    }
    // This position replaces the one MakeRoadNameChange set.
    LastShapePoint(in, info.stPos);
}

// The out link is set only when count is positive and the next link can be reached; the position
// is the in link's shape point shapeIdx, left unchanged when out of range.
void CRGGPHandler::SetSectionLinks(const _Route_GuideID_t& id, int linkIdx, int shapeIdx, int count,
                                   _RG_GP_Info_t& info) const {
    const CRPLink* in = GetStepLink(id, linkIdx);
    if (in == nullptr) return;
    info.stInLinkID = in->GetLinkID();
    if (count > 0) {
        _Route_LinkID_t out = info.stInLinkID;
        if (m_pRoute->RouteLinkIDAdd1(out) == 1) {
            info.nOutLinkCnt = count;
            info.stOutLinkID = out;
        }
    }
    ShapePointAt(in, shapeIdx, info.stPos);
}

// Only the first matching kind in this order sets links and position: joint, then branch, via or
// name change, construction, lane, traffic safety, area change.
void CRGGPHandler::FixLinkAndPos(const _Route_GuideID_t& id, const CGuideInfo& guide, _RG_GP_Info_t& info) const {
    const _Route_GuideInfo_t& g = guide.GetGuideInfo();
    uint32_t kind = info.unGPKind;
    if ((kind & RG_GP_Kind_Joint) != 0) {
        // MakeJoint only set the Joint bit after this same lookup succeeded, so joint is not null
        // here.
        const CRPLink* joint = GetStepLink(id, g.stJoint.nLinkIdx);
        info.stOutLinkID = joint->GetLinkID();
        info.nOutLinkCnt = 0;
        // On the route's first link the in-link id stays all zero, naming
        // that first link itself.
        _Route_LinkID_t before = joint->GetLinkID();
        if (!m_pRoute->RouteLinkIDIsFirst(before) && m_pRoute->RouteLinkIDSub1(before) == 1) {
            info.stInLinkID = before;
        }
        CRPLink* in = nullptr;
        if (m_pRoute->GetLinkByID(info.stInLinkID, &in) == 1) LastShapePoint(in, info.stPos);
    } else if ((kind & (RG_GP_Kind_Branch | RG_GP_Kind_VIA | RG_GP_Kind_RoadNameChange)) != 0) {
        SetCrossLinks(id, guide, info);
    } else if ((kind & RG_GP_Kind_Construction) != 0) {
        // Bit 8 was set only with this link found, so in is not null; the point takes the guide's
        // own position.
        if ((info.stConstruction.unSubKind & 8) != 0) {
            const CRPLink* in = GetStepLink(id, g.stConstruction.nLinkIdx);
            info.stInLinkID = in->GetLinkID();
            info.stPos = g.stConstruction.stPos;
        } else {
            SetSectionLinks(id, g.stRange.nLinkIdx, g.stRange.nShapeIdx, g.stRange.nLinkCnt, info);
        }
    } else if ((kind & RG_GP_Kind_Lane) != 0) {
        SetSectionLinks(id, g.stLane.nLinkIdx, g.stLane.nShapeIdx, 0, info);
    } else if ((kind & RG_GP_Kind_TrafficSafety) != 0) {
        uint32_t sub = info.stTrafficSafety.unSubKind;
        // Camera wins over speed limit, which wins over sign; the camera link was checked in
        // MakeTrafficSafety.
        if ((sub & 32) != 0) {
            const CRPLink* in = GetStepLink(id, g.stCamera.nLinkIdx);
            info.stInLinkID = in->GetLinkID();
            info.stPos = g.stCamera.stPos;
        } else if ((sub & 64) != 0) {
            SetSectionLinks(id, g.stSpeedLimit.nLinkIdx, g.stSpeedLimit.nShapeIdx, g.stSpeedLimit.nLinkCnt, info);
        } else {
            SetSectionLinks(id, g.stSign.nLinkIdx, g.stSign.nShapeIdx, 0, info);
        }
    } else if ((kind & RG_GP_Kind_AreaChange) != 0) {
        SetSectionLinks(id, g.stAreaChange.nLinkIdx, g.stAreaChange.nShapeIdx, 0, info);
    }
}

}  // namespace navi
