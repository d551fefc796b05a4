/*
 * Turns guide points into sign actions for the visual guidance items of a drive, each kind of item
 * kept as its own family. Each MakeAction call lets every family move one point through Advance,
 * which keeps a previous/current pair per family in m_aclGP. It then computes a trigger distance
 * from the current point, pushes that trigger later past the previous point, and builds a sign
 * with NewSign, which Append hands to m_dqActions. UpdateAction then refreshes the
 * vehicle-relative distances of every held sign and steps its display state. Init and Uninit both
 * end in Clear, so each run starts every family from its buffer's first point.
 */
#include "driver_guide/routeguide/RGSignActionWriter.h"

#include <cstring>

#include "driver_guide/routeguide/RGConfig.h"
#include "route_plan/Route.h"
#include "util/GeoMath.h"
#include "util/NMem.h"
#include "util/NaviLog.h"

namespace navi {

namespace {

// Guide-point filters of the families: kind, then the sub-kind words of
// branch, joint, VIA, construction, traffic safety and area change.
const _RG_GP_Kind_t kRoadNameKind = {RG_GP_Kind_RoadNameChange | RG_GP_Kind_VIA, 0, 0, RG_GP_VIA_Dest, 0, 0, 0};
const _RG_GP_Kind_t kCrossKind = {RG_GP_Kind_Branch | RG_GP_Kind_VIA | RG_GP_Kind_RoadNameChange, 511, 0, 254, 0, 0, 0};
const _RG_GP_Kind_t kJointKind = {RG_GP_Kind_Joint, 0, 4 | 8 | 16 | 32, 0, 0, 0, 0};
const _RG_GP_Kind_t kLaneKind = {RG_GP_Kind_Lane, 0, 0, 0, 0, 0, 0};
const _RG_GP_Kind_t kCameraKind = {RG_GP_Kind_TrafficSafety, 0, 0, 0, 0, 32, 0};
// Maneuvers before a joint whose end holds its sign back.
const _RG_GP_Kind_t kJointHoldKind = {RG_GP_Kind_Branch | RG_GP_Kind_VIA, 511, 0, 158, 0, 0, 0};

// Builds a construction filter with only the construction sub-kind word set; MakeAction passes 4
// for tunnels and 16 for bridges.
constexpr _RG_GP_Kind_t Construction(uint32_t sub) { return {RG_GP_Kind_Construction, 0, 0, 0, sub, 0, 0}; }
// Builds a traffic-safety filter with only the safety sub-kind word set, for railway, blind bend,
// blind slope, rockfall and accident signs.
constexpr _RG_GP_Kind_t Safety(uint32_t sub) { return {RG_GP_Kind_TrafficSafety, 0, 0, 0, 0, sub, 0}; }

// Switch words of the guide setting (nonzero: the family is off).
enum : int {
    // Passed to IsSwitchedOff. Each family with a switch checks it before Advance, so while a
    // family is off its pair stays where it was.
    kWordJoint = 17,
    kWordLane = 18,
    kWordSpeedCamera = 19,
    kWordOtherCamera = 20,
    kWordBlindBend = 21,
    kWordBlindSlope = 22,
    kWordRockfall = 23,
    kWordAccident = 24,
    kWordRailway = 25,
    kWordTunnel = 28,
    kWordBridge = 29,
};

// The slot of the lane point after the current one.
constexpr int kLaneNextSlot = 24;
// A buffer answering "buffered one more, ask again" is asked at most this
// often per cycle; the search goes on in the next cycle. (A route whose
// records the builder cannot step over would otherwise keep it asking.)
constexpr int kMaxBufferRounds = 64;
// Caps both the working point arrays of BuildApproach and BuildExit and the count of points
// written into a crossing shape.
constexpr int kMaxShapePoints = 50;

// "无名路", shown for a road without a name (GBK).
const char kUnnamedRoad[] = "\xCE\xDE\xC3\xFB\xC2\xB7";

// Exact coordinate equality, used only to drop a point that repeats the one before it.
bool SamePos(const _NE_Pos_t& a, const _NE_Pos_t& b) { return a.x == b.x && a.y == b.y; }

// Appends p unless it repeats the last point or the points are full.
void AddPoint(_NE_Pos_t* pts, int& n, int cap, const _NE_Pos_t& p) {
    // A full array silently drops the point, so with n at 50 nothing more is added and the
    // caller's count stays 50.
    if (n >= cap || (n > 0 && SamePos(pts[n - 1], p))) return;
    pts[n++] = p;
}

// The larger add-distance, that is, the trigger lying later along the route.
int Later(int a, int b) { return a > b ? a : b; }

}  // namespace

// Value-initialisation zeroes the done flags and the last progress; the guide point slots are
// default-constructed.
CRGSignActionWriter::CRGSignActionWriter() : m_abDone(), m_bRemainMade(0), m_stLastProgress() {}

// With every Cur slot reset and therefore invalid, the next Advance of each family asks its buffer
// for the first matching point.
void CRGSignActionWriter::Clear() {
    std::memset(m_abDone, 0, sizeof m_abDone);
    m_bRemainMade = 0;
    for (CRGGuidePoint& p : m_aclGP) p.Reset();
    std::memset(&m_stLastProgress, 0, sizeof m_stLastProgress);
}

int CRGSignActionWriter::Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag,
                              int statusFlag) {
    // The base class is initialised before Clear, and 1 is returned whatever the base answers.
    CRGActionWriter::Init(route, main, second, startFlag, statusFlag);
    Clear();
    return 1;
}

int CRGSignActionWriter::Uninit() {
    CRGActionWriter::Uninit();
    Clear();
    return 1;
}

int CRGSignActionWriter::GetActiveAction(int index, CRGAction** action) {
    if (action == nullptr) {
        CVLog::Log(2, "RG --- Invalid Param!");
        return 4;
    }
    *action = GetShownAction(index);
    return 1;
}

// Asks again while the buffer answers 7, at most 64 times. With a valid current point it asks for
// the point after that point's ID, and an answer of 8 restarts from the buffer's first matching
// point. A null buffer gives 2, which every caller treats as "no sign this cycle". Example: an
// answer of 6 both moves the pair and ends the family, so that last point still gets its sign.
int CRGSignActionWriter::Advance(int family, CRGGuidePoints* buffer, const _RG_GP_Kind_t& kind) {
    if (buffer == nullptr) return 2;
    CRGGuidePoint next;
    // Starting at 7 makes the loop ask at least once.
    int ret = 7;
    for (int round = 0; ret == 7 && round < kMaxBufferRounds; ++round) {
        if (Cur(family).IsValid()) {
            ret = buffer->GetNextGuidePoint(&kind, Cur(family).GetID(), next);
            if (ret == 8) ret = buffer->GetFirstGuidePoint(&kind, next);
        } else {
            ret = buffer->GetFirstGuidePoint(&kind, next);
        }
    }
    // Only these answers move the pair; after any other answer Prev and Cur keep their points, and
    // the next cycle asks again from the same point.
    if (ret == 1 || ret == 6) {
        Prev(family) = Cur(family);
        Cur(family) = next;
    }
    if (ret == 5 || ret == 6) m_abDone[family] = 1;
    return ret;
}

// On failure the sign is deleted here, so a caller must not touch the pointer after a false
// return.
bool CRGSignActionWriter::Append(CRGSignAction* sign) {
    if (m_dqActions.PushBack(sign)) return true;
    NDelete(sign);
    CVLog::Log(2, "RG --- No Enough Memory!");
    return false;
}

// Distances are relative to the vehicle at creation time. Example: trigger 1200, vehicle at 1000
// and point at 1500 give DistFromVehicle 200 and DistToNextGP 500. Cross width starts at 0; only
// simple-map signs overwrite it.
CRGSignAction* CRGSignActionWriter::NewSign(_RG_SignAction_Kind_Enum kind, int trigger, const CRGGuidePoint& gp,
                                            const _RG_JourneyProgress_t& progress) {
    CRGSignAction* sign = NNew<CRGSignAction>(1, __FILE__, __LINE__);
    if (sign == nullptr) {
        CVLog::Log(2, "RG --- No Enough Memory!");
        return nullptr;
    }
    sign->SetSignKind(kind);
    sign->SetAddDist(trigger);
    sign->SetDistFromVehicle(trigger - progress.nVehicleAddDist);
    sign->SetGPAddDist(gp.GetAddDist());
    sign->SetGPLength(gp.GetLength());
    sign->SetDistToNextGP(gp.GetAddDist() - progress.nVehicleAddDist);
    sign->SetCrossWidth(0);
    return sign;
}

int CRGSignActionWriter::MakeAction(const _RG_JourneyProgress_t* progress) {
    // Returns 1 even when nothing is made, so a caller cannot tell a skipped cycle from a normal
    // one.
    if (progress == nullptr || progress->bValid == 0 || m_pConfig == nullptr) return 1;
    // The two families read from the main buffer come first, then those read from the second
    // buffer, then the remain-info sign, which is made once per run.
    MakeCurRoadNameAction(*progress);
    MakeSimpleMapAction(*progress);
    MakeJointAction(*progress);
    MakeLaneAction(*progress);
    MakeCommonAction(*progress, FamilyTunnel, RG_SignAction_Kind_Tunnel, Construction(4), kWordTunnel);
    MakeCommonAction(*progress, FamilyBridge, RG_SignAction_Kind_Bridge, Construction(16), kWordBridge);
    MakeCommonAction(*progress, FamilyRailway, RG_SignAction_Kind_Railway, Safety(16), kWordRailway);
    MakeCommonAction(*progress, FamilyBlindBend, RG_SignAction_Kind_BlindBend, Safety(1), kWordBlindBend);
    MakeCommonAction(*progress, FamilyBlindSlope, RG_SignAction_Kind_BlindSlope, Safety(2), kWordBlindSlope);
    MakeCommonAction(*progress, FamilyRockfall, RG_SignAction_Kind_Rockfall, Safety(4), kWordRockfall);
    MakeCommonAction(*progress, FamilyAccident, RG_SignAction_Kind_Accident, Safety(8), kWordAccident);
    MakeCameraAction(*progress);
    MakeRemainInfoAction(*progress);
    return 1;
}

void CRGSignActionWriter::MakeCurRoadNameAction(const _RG_JourneyProgress_t& progress) {
    // An ended family does no more work in this run.
    if (m_abDone[FamilyRoadName] != 0) return;
    int ret = Advance(FamilyRoadName, m_pMainGPs, kRoadNameKind);
    if (ret != 1 && ret != 6) return;
    const CRGGuidePoint& c = Cur(FamilyRoadName);
    const CRGGuidePoint& p = Prev(FamilyRoadName);
    // The sign starts where the previous road-name point ends, and the first point starts at 0.
    // Example: previous point at 800 with length 40 gives a trigger of 840.
    int trigger = p.IsValid() ? p.GetAddDist() + p.GetLength() : 0;
    CRGSignAction* sign = NewSign(RG_SignAction_Kind_CurRoadName, trigger, c, progress);
    if (sign == nullptr) return;
    sign->SetStartTiming(1);
    // The negated span from the trigger to the end of the current point. Example: trigger 840 and
    // a point at 2000 with length 30 give -1190.
    sign->SetStopTiming(trigger - c.GetAddDist() - c.GetLength());
    _tamsu_vi::CVString name;
    GetBranchGPInRoadName(c, name);
    if (name.IsEmpty()) name = kUnnamedRoad;
    sign->SetCurRoadName(name);
    Append(sign);
}

void CRGSignActionWriter::MakeSimpleMapAction(const _RG_JourneyProgress_t& progress) {
    if (m_abDone[FamilySimpleMap] != 0) return;
    int ret = Advance(FamilySimpleMap, m_pMainGPs, kCrossKind);
    if (ret != 1 && ret != 6) return;
    const CRGGuidePoint& c = Cur(FamilySimpleMap);
    const CRGGuidePoint& p = Prev(FamilySimpleMap);
    // Triggered like the road-name sign, but its stop timing below reaches only the point's start,
    // not its end.
    int trigger = p.IsValid() ? p.GetAddDist() + p.GetLength() : 0;
    CRGSignAction* sign = NewSign(RG_SignAction_Kind_SimpleMap, trigger, c, progress);
    if (sign == nullptr) return;
    sign->SetStartTiming(1);
    sign->SetStopTiming(trigger - c.GetAddDist());
    sign->SetCrossWidth(static_cast<unsigned int>(c.GetBranchInfo().nOutRoadWidth));
    _NE_CrossShape_t shape;
    // A crossing whose shape cannot be drawn still gets its sign, just without a shape.
    bool haveShape = BuildCrossShape(c, shape);
    if (haveShape) sign->SetCrossShape(shape);
    _tamsu_vi::CVString inName;
    GetBranchGPInRoadName(c, inName);
    sign->SetInLinkName(inName);

    _tamsu_vi::CVString outName;
    _NE_Maneuver_Kind_Enum turn = static_cast<_NE_Maneuver_Kind_Enum>(c.GetBranchInfo().enManeuverKind);
    // The first set VIA flag wins, tested from 1 to 4; 0 means the point is no via point.
    int via = c.IsVIA1() ? 1 : c.IsVIA2() ? 2 : c.IsVIA3() ? 3 : c.IsVIA4() ? 4 : 0;
    // Destination goes before via, and via goes before ferry; only the last branch reads the
    // out-road name.
    if (c.IsDest()) {
        turn = NE_Maneuver_Kind_Dest;
        outName = m_pConfig->m_astrText[CRGConfig::TextDest];
    } else if (via != 0) {
        // The kind is an offset from Via1, so via 3 gives Via1 + 2.
        turn = static_cast<_NE_Maneuver_Kind_Enum>(NE_Maneuver_Kind_Via1 + via - 1);
        outName = m_pConfig->m_astrText[CRGConfig::TextVIA];
        // Routes with more than one via point number them.
        if (m_pRoute != nullptr && m_pRoute->GetLegSize() >= 3) outName += static_cast<unsigned short>('0' + via);
    } else {
        // The ferry flags change only the turn kind; the out name still comes from the branch.
        if (c.IsFerryIn()) {
            turn = NE_Maneuver_Kind_InFerry;
        } else if (c.IsFerryOut()) {
            turn = NE_Maneuver_Kind_OutFerry;
        }
        GetBranchGPOutRoadName(c, outName);
        if (outName.IsEmpty()) outName = kUnnamedRoad;
    }
    sign->SetTurnKind(turn);
    sign->SetOutLinkName(outName);
    // When the list did not take the main sign, no roundabout sign is made either.
    if (!Append(sign)) return;

    // Inside a roundabout: a second sign for the exit, from the entry to
    // the end of the roundabout.
    if ((c.GetGPInfo().unGPKind & RG_GP_Kind_Branch) == 0 || c.GetBranchInfo().enManeuverKind != NE_Maneuver_Kind_Ring)
        return;
    // The add-distance where the roundabout ends, which becomes the ring sign's guide distance.
    int end = c.GetAddDist() + c.GetLength();
    CRGSignAction* ring = NNew<CRGSignAction>(1, __FILE__, __LINE__);
    if (ring == nullptr) {
        CVLog::Log(2, "RG --- No Enough Memory!");
        return;
    }
    ring->SetSignKind(RG_SignAction_Kind_SimpleMap);
    // The ring sign triggers at the roundabout's entry and stops after its length. Example: entry
    // at 3000 with length 120 gives GPAddDist 3120 and StopTiming -120.
    ring->SetAddDist(c.GetAddDist());
    ring->SetDistFromVehicle(c.GetAddDist() - progress.nVehicleAddDist);
    ring->SetGPAddDist(end);
    ring->SetDistToNextGP(end - progress.nVehicleAddDist);
    ring->SetCrossWidth(static_cast<unsigned int>(c.GetBranchInfo().nOutRoadWidth));
    ring->SetStartTiming(1);
    ring->SetStopTiming(-c.GetLength());
    ring->SetTurnKind(NE_Maneuver_Kind_RingOut);
    CRPLink* link = nullptr;
    // The shape is reused only when the last out link is found. The in name comes from out link 0,
    // the first link taken into the roundabout.
    if (c.GetLastOutLink(&link) == 1 && link != nullptr) {
        ring->SetOutLinkName(link->GetName());
        if (haveShape) ring->SetCrossShape(shape);
    }
    link = nullptr;
    if (c.GetOutLinkByIdx(0, &link) == 1 && link != nullptr) ring->SetInLinkName(link->GetName());
    Append(ring);
}

void CRGSignActionWriter::MakeJointAction(const _RG_JourneyProgress_t& progress) {
    if (m_abDone[FamilyJoint] != 0 || IsSwitchedOff(kWordJoint)) return;
    // Joints come from the second buffer.
    int ret = Advance(FamilyJoint, m_pSecondGPs, kJointKind);
    if (ret != 1 && ret != 6) return;
    const CRGGuidePoint& c = Cur(FamilyJoint);
    const CRGGuidePoint& p = Prev(FamilyJoint);
    // The guide distance from the config is replaced by the refined one only when
    // GetAssistantActionGuideDist answers 1.
    int s = m_pConfig->m_anWriterDist[0];
    int refined = 0;
    if (GetAssistantActionGuideDist(c, refined) == 1) s = refined;
    CRPLink* in = nullptr;
    bool fastway = c.GetInLink(&in) == 1 && in != nullptr && in->IsFastway();
    // The end offset depends on the in link: the fastway value when the in link is a fastway,
    // otherwise the highway value.
    int offset = fastway ? GetEndOffset(RG_RoadClass_FastwayMain) : GetEndOffset(RG_RoadClass_HighwayMain);
    // Example: a joint at 5000, guide distance 1000 and margin 200 give 3800. A previous joint at
    // 4000 with offset 300 gives 3700, so 3800 stays.
    int trigger = c.GetAddDist() - s - GetMargin(RG_RoadClass_Other);
    if (p.IsValid()) trigger = Later(trigger, p.GetAddDist() - offset);
    // A maneuver between the vehicle and the joint is shown first.
    if (m_pMainGPs != nullptr && c.GetAddDist() > progress.nVehicleAddDist) {
        // The window starts at the vehicle and is as long as the distance to the joint.
        _RG_GP_FetchDist_t window = {progress.nVehicleAddDist, c.GetAddDist() - progress.nVehicleAddDist};
        _tamsu_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&> before;
        // Each held maneuver in the window pushes the trigger to its end. Example: a branch at
        // 4200 with length 50 moves the trigger to 4250.
        if (m_pMainGPs->GetGuidePointByDist(&kJointHoldKind, &window, before) == 1) {
            for (int i = 0; i < before.GetSize(); ++i)
                trigger = Later(trigger, before[i].GetAddDist() + before[i].GetLength());
        }
    }
    CRGSignAction* sign = NewSign(RG_SignAction_Kind_Joint, trigger, c, progress);
    if (sign == nullptr) return;
    sign->SetStartTiming(0);
    sign->SetStopTiming(trigger - c.GetAddDist());
    sign->SetJointType(static_cast<_NE_Joint_Type_Enum>(c.GetJointInfo().nJointType));
    Append(sign);
}

void CRGSignActionWriter::MakeLaneAction(const _RG_JourneyProgress_t& progress) {
    if (m_abDone[FamilyLane] != 0 || IsSwitchedOff(kWordLane)) return;
    int ret = Advance(FamilyLane, m_pSecondGPs, kLaneKind);
    if (ret != 1 && ret != 6) return;
    const CRGGuidePoint& c = Cur(FamilyLane);
    const CRGGuidePoint& p = Prev(FamilyLane);
    // Slot 24 lies past the 24 slots of the twelve family pairs, so the look-ahead disturbs no
    // family's pair.
    CRGGuidePoint& n = m_aclGP[kLaneNextSlot];
    n.Reset();
    // The look-ahead happens only when the family has not ended. It calls the buffer directly, not
    // Advance, so the lane pair stays put. Any answer but 1 or 6 leaves n invalid.
    if (ret == 1) {
        CRGGuidePoint next;
        int r = 7;
        for (int round = 0; r == 7 && round < kMaxBufferRounds; ++round)
            r = m_pSecondGPs->GetNextGuidePoint(&kLaneKind, c.GetID(), next);
        if (r == 1 || r == 6) n = next;
    }
    int cls = GetRoadClass(c);
    int offset = GetEndOffset(cls);
    // Lanes just behind the previous ones, or just before the next ones,
    // would only flash up.
    if (p.IsValid() && p.GetAddDist() - offset >= c.GetAddDist()) return;
    // Example: lanes at 1000 and next lanes at 1080 with an immediate distance of 100 are skipped.
    if (n.IsValid() && n.GetAddDist() > c.GetAddDist() &&
        n.GetAddDist() - c.GetAddDist() <= GetImmediateDist(GetRoadClass(n)))
        return;
    int middle = GetMiddleDist(cls);
    // Clamped at 0. Example: lanes at 300 with a middle distance of 500 trigger at 0.
    int trigger = c.GetAddDist() > middle ? c.GetAddDist() - middle : 0;
    if (p.IsValid()) trigger = Later(trigger, p.GetAddDist() - offset);
    CRGSignAction* sign = NewSign(RG_SignAction_Kind_VehicleLane, trigger, c, progress);
    if (sign == nullptr) return;
    sign->SetStartTiming(0);
    sign->SetStopTiming(trigger - c.GetAddDist());
    BuildLaneInfo(c, trigger, sign->LaneInfo());
    Append(sign);
}

// Fills an eight-lane record from the point's lane data. It marks added and removed lanes, the
// arrows of each lane from up to four entries, and the arrow matching the route's guide code.
void CRGSignActionWriter::BuildLaneInfo(const CRGGuidePoint& gp, int trigger, _NE_VehicleLineInfo_t& lanes) {
    std::memset(&lanes, 0, sizeof lanes);
    const _RG_GP_Lane_t& info = gp.GetLaneInfo();
    const int n = info.usLaneCnt;
    const int shown = n < 8 ? n : 8;
    lanes.nLaneCnt = shown;
    // The picture distance runs from the trigger to the point. nRemainDist starts equal to it and
    // is later rewritten by UpdateAction.
    lanes.nPictureDist = gp.GetAddDist() - trigger;
    lanes.nRemainDist = lanes.nPictureDist;
    lanes.nGuideAddDist = gp.GetAddDist();
    const int code = info.nRouteGuideCode;
    // Of more than eight lanes the last eight are shown for code 3, else the
    // first eight; the lane cut off at the edge gets no arrows.
    const bool lastEight = n > 8 && code == 3;
    // Example: 10 lanes with code 3 show lanes 2 to 9; any other code shows lanes 0 to 7.
    const int first = lastEight ? n - 8 : 0;
    const int entries = info.usEntryCnt < 4 ? info.usEntryCnt : 4;
    for (int r = 0; r < shown; ++r) {
        const int i = first + r;
        _NE_LaneInfo_t& lane = lanes.astLanes[r];
        // Uses the full lane index i. Example: with 10 lanes and one added right lane, lane 9 is
        // marked as added.
        lane.bAddLane = (i < info.usLeftAddCnt || i >= n - info.usRightAddCnt) ? 1 : 0;
        lane.bRemoveLane = (i < info.usLeftSubCnt || i >= n - info.usRightSubCnt) ? 1 : 0;
        // The add and remove flags are already set when this skip happens, and the skipped lane
        // gets no bNoArrow mark either.
        if (n > 8 && ((lastEight && r == 0) || (!lastEight && r == 7))) continue;
        // Lane i is bit n - 1 - i of the 16-bit masks; further lanes have no
        // arrow.
        const int bit = n - 1 - i;
        bool any = false;
        for (int e = 0; e < entries && bit < 16; ++e) {
            if ((info.astEntry[e].usLaneMask & (1u << bit)) == 0) continue;
            switch (info.astEntry[e].nGuideCode) {
                case 1:
                    lane.bCode1 = 1;
                    break;
                case 3:
                    lane.bCode3 = 1;
                    break;
                case 5:
                    lane.bCode5 = 1;
                    break;
                case 7:
                    lane.bCode7 = 1;
                    break;
                default:
                    // An entry with any other code sets no arrow and does not count towards any.
                    continue;
            }
            any = true;
        }
        if (!any) lane.bNoArrow = 1;
        // At most one arrow is marked recommended, checked in the order 1, 3, 5, 7, and only the
        // one equal to the route's guide code.
        if (lane.bCode1 != 0 && code == 1) {
            lane.bCode1Recommended = 1;
        } else if (lane.bCode3 != 0 && code == 3) {
            lane.bCode3Recommended = 1;
        } else if (lane.bCode5 != 0 && code == 5) {
            lane.bCode5Recommended = 1;
        } else if (lane.bCode7 != 0 && code == 7) {
            lane.bCode7Recommended = 1;
        }
    }
}

void CRGSignActionWriter::MakeCommonAction(const _RG_JourneyProgress_t& progress, int family,
                                           _RG_SignAction_Kind_Enum kind, const _RG_GP_Kind_t& filter, int switchWord) {
    if (m_abDone[family] != 0 || IsSwitchedOff(switchWord)) return;
    // Every family here reads the second buffer with its own filter and its own switch word.
    int ret = Advance(family, m_pSecondGPs, filter);
    if (ret != 1 && ret != 6) return;
    const CRGGuidePoint& c = Cur(family);
    const CRGGuidePoint& p = Prev(family);
    // Uses the route distance from the config, not the writer distance the joint sign uses.
    int s = m_pConfig->m_anRouteDist[0];
    int refined = 0;
    if (GetAssistantActionGuideDist(c, refined) == 1) s = refined;
    int cls = GetRoadClass(c);
    int trigger = c.GetAddDist() - s - GetMargin(cls);
    // The previous point's add-distance minus the end offset of the current point's road class
    // bounds the trigger from below.
    if (p.IsValid()) trigger = Later(trigger, p.GetAddDist() - GetEndOffset(cls));
    CRGSignAction* sign = NewSign(kind, trigger, c, progress);
    if (sign == nullptr) return;
    sign->SetStartTiming(0);
    sign->SetStopTiming(trigger - c.GetAddDist());
    Append(sign);
}

void CRGSignActionWriter::MakeCameraAction(const _RG_JourneyProgress_t& progress) {
    if (m_abDone[FamilyCamera] != 0) return;
    int ret = Advance(FamilyCamera, m_pSecondGPs, kCameraKind);
    if (ret != 1 && ret != 6) return;
    const CRGGuidePoint& c = Cur(FamilyCamera);
    const CRGGuidePoint& p = Prev(FamilyCamera);
    const _RG_GP_TrafficSafety_t& cam = c.GetTrafficSafetyInfo();
    // Camera kind 1 is handled as a speed camera; every other kind uses the other switch.
    const bool speedCamera = cam.nCameraKind == 1;
    // Each camera is checked against its own switch, so a switched-off type
    // never hides cameras of the other type.
    if (IsSwitchedOff(speedCamera ? kWordSpeedCamera : kWordOtherCamera)) return;
    // A speed camera without a positive speed gets no sign.
    if (speedCamera && cam.nSpeed < 1) return;
    int s = m_pConfig->m_anRouteDist[0];
    int refined = 0;
    if (GetAssistantActionGuideDist(c, refined) == 1) s = refined;
    int trigger = c.GetAddDist() - s - GetMargin(RG_RoadClass_Other);
    // Bounded only by the previous camera's position, with no end offset.
    if (p.IsValid()) trigger = Later(trigger, p.GetAddDist());
    CRGSignAction* sign = NewSign(RG_SignAction_Kind_Camera, trigger, c, progress);
    if (sign == nullptr) return;
    sign->SetStartTiming(0);
    sign->SetStopTiming(trigger - c.GetAddDist());
    sign->SetCameraType(speedCamera ? 1 : 0);
    sign->SetCameraSpeed(cam.nSpeed);
    Append(sign);
}

namespace {

// The route-information items are the route's steps (start, length, time)
// followed by the destination; they are read here from the steps directly,
// since looking an item up walks the route from its start.
template <typename Fn>
void ForEachStep(const CRoute& route, Fn fn) {
    // Null legs and null steps are skipped. Every value goes through RouteMetres, and the time is
    // widened to 64 bits.
    for (int l = 0; l < route.GetLegSize(); ++l) {
        const CRouteLeg* leg = route[l];
        if (leg == nullptr) continue;
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            const CRouteStep* step = (*leg)[static_cast<unsigned>(s)];
            if (step != nullptr)
                fn(RouteMetres(step->GetAddDist()), RouteMetres(step->GetLength()),
                   static_cast<int64_t>(step->GetPassTime()));
        }
    }
}

// Where the route ends: the end of its last step. (The route-information
// list's closing destination item carries the last step's start.)
int RouteEndAddDist(const CRoute& route) {
    // The largest start plus length, summed in 64 bits, then clamped to INT32_MAX.
    int64_t end = 0;
    ForEachStep(route, [&](int start, int length, int64_t) {
        if (static_cast<int64_t>(start) + length > end) end = static_cast<int64_t>(start) + length;
    });
    return end > INT32_MAX ? INT32_MAX : static_cast<int>(end);
}

}  // namespace

// Example: a step starting at 1000 with length 500 and time 60, with the vehicle at 1200, gives
// 300·100·60/500/100 = 36, plus every later step's full time. A vehicle lying outside every step
// gives 0.
int CRGSignActionWriter::GetRemainTime(const CRoute& route, int vehicleAddDist) {
    int64_t total = 0;
    bool started = false;
    ForEachStep(route, [&](int start, int length, int64_t time) {
        if (started) {
            total += time;
            return;
        }
        int64_t end = static_cast<int64_t>(start) + length;
        if (start <= vehicleAddDist && vehicleAddDist < end) {
            // In 64 bits: long steps overflow 32; a step of length 0 adds
            // nothing.
            if (length > 0) total += (end - vehicleAddDist) * 100 * time / length / 100;
            started = true;
        }
    });
    // Clamped so a very long route cannot wrap the int result.
    if (total > INT32_MAX) return INT32_MAX;
    return static_cast<int>(total);
}

void CRGSignActionWriter::MakeRemainInfoAction(const _RG_JourneyProgress_t& progress) {
    // The flag is set before the allocation, so a failed allocation is not tried again in this
    // run.
    if (m_bRemainMade != 0 || m_pRoute == nullptr) return;
    m_bRemainMade = 1;
    CRGSignAction* sign = NNew<CRGSignAction>(1, __FILE__, __LINE__);
    if (sign == nullptr) {
        CVLog::Log(2, "RG --- No Enough Memory!");
        return;
    }
    int end = RouteEndAddDist(*m_pRoute);
    int64_t time = 0;
    // Total time of every step, clamped below when stored.
    ForEachStep(*m_pRoute, [&](int, int, int64_t t) { time += t; });
    sign->SetSignKind(RG_SignAction_Kind_RemainInfo);
    // Trigger 0 and stop timing -end keep this sign active over the whole route.
    sign->SetAddDist(0);
    sign->SetDistFromVehicle(-progress.nVehicleAddDist);
    sign->SetGPAddDist(end);
    sign->SetDistToNextGP(end - progress.nVehicleAddDist);
    sign->SetCrossWidth(0);
    sign->SetStartTiming(1);
    sign->SetStopTiming(-end);
    // Starts with the full route; UpdateAction replaces it with the remaining distance and
    // GetRemainTime.
    sign->SetRemainInfo(_RG_RemainInfo_t{end, time > INT32_MAX ? INT32_MAX : static_cast<int32_t>(time)});
    Append(sign);
}

int CRGSignActionWriter::UpdateAction(const _RG_JourneyProgress_t* progress) {
    if (progress == nullptr) {
        CVLog::Log(2, "RG --- Invalid Param!");
        return 4;
    }
    if (progress->bValid == 0) return 1;
    const int v = progress->nVehicleAddDist;
    // The first update compares against the zeroed progress from Clear.
    const bool stepChanged = progress->stMatchShapeID.nLegIdx != m_stLastProgress.stMatchShapeID.nLegIdx ||
                             progress->stMatchShapeID.nStepIdx != m_stLastProgress.stMatchShapeID.nStepIdx;
    for (int i = 0; i < m_dqActions.GetSize(); ++i) {
        CRGSignAction* sign = static_cast<CRGSignAction*>(m_dqActions[i]);
        // Both distances are recomputed from the add-distances stored at creation.
        sign->SetDistFromVehicle(sign->GetAddDist() - v);
        sign->SetDistToNextGP(sign->GetGPAddDist() - v);
        switch (sign->GetSignKind()) {
            case RG_SignAction_Kind_RemainInfo:
                if (m_pRoute != nullptr)
                    sign->SetRemainInfo(_RG_RemainInfo_t{sign->GetGPAddDist() - v, GetRemainTime(*m_pRoute, v)});
                break;
            case RG_SignAction_Kind_SimpleMap:
                // The in-link name is looked up again only when the leg or step changed, and kept
                // unless GetJPRoadName answers 1.
                if (stepChanged && m_pMainGPs != nullptr) {
                    _tamsu_vi::CVString name;
                    if (m_pMainGPs->GetJPRoadName(*progress, name) == 1) sign->SetInLinkName(name);
                }
                break;
            case RG_SignAction_Kind_VehicleLane:
                // Example: a lane point at 2000 with length 20 and the vehicle at 1500 leave 480.
                sign->LaneInfo().nRemainDist = sign->GetGPAddDist() - sign->GetGPLength() - v;
                break;
            default:
                break;
        }
        // Every sign steps its display state, whatever its kind.
        StepDisplayState(*sign);
    }
    // Stored after the loop, so the next update sees this cycle's leg and step.
    m_stLastProgress = *progress;
    return 1;
}

// The parts run in order and stop at the first failure. The shape is zeroed first, so without a
// route or config it comes back empty.
bool CRGSignActionWriter::BuildCrossShape(const CRGGuidePoint& gp, _NE_CrossShape_t& shape) const {
    std::memset(&shape, 0, sizeof shape);
    if (m_pRoute == nullptr || m_pConfig == nullptr) return false;
    return BuildApproach(gp, shape) && BuildInside(gp, shape) && BuildExit(gp, shape);
}

// Walks backwards from the in link until it has collected the approach length plus 50, 50 points,
// or reached the route's first link. It then cuts the line at the approach length. Example: an
// approach of 100 collects at least 150.
bool CRGSignActionWriter::BuildApproach(const CRGGuidePoint& gp, _NE_CrossShape_t& shape) const {
    CRPLink* link = nullptr;
    if (gp.GetInLink(&link) != 1 || link == nullptr) return false;
    const double approach = m_pConfig->m_anCrossShape[1];
    const double need = approach + 50;
    // From the crossing backwards.
    _NE_Pos_t back[kMaxShapePoints];
    int n = 0;
    double covered = 0;
    _Route_LinkID_t id = link->GetLinkID();
    for (;;) {
        const _tamsu_vi::CVArray<_NE_Pos_t>& pts = link->GetShapePointTable();
        // Each link is read in reverse, so back runs outward from the crossing.
        for (int k = pts.GetSize() - 1; k >= 0; --k) AddPoint(back, n, kMaxShapePoints, pts[k]);
        covered += link->GetLength();
        if (covered >= need || n >= kMaxShapePoints || m_pRoute->RouteLinkIDIsFirst(id)) break;
        if (m_pRoute->RouteLinkIDSub1(id) != 1 || m_pRoute->GetLinkByID(id, &link) != 1 || link == nullptr) break;
    }
    if (n == 0) return false;
    _NE_Pos_t cut;
    int segment = 0;
    double before = 0, inSegment = 0;
    // The cut point and its segment come from this call over back; the segment is then clamped to
    // the last collected point.
    CGeoMath::Geo_GetPointInPolylineByLength(need, back, n, approach, cut, segment, before, inSegment);
    if (segment > n - 1) segment = n - 1;
    int count = 0;
    AddPoint(shape.astPoints, count, kMaxShapePoints, cut);
    // Written in reverse, so the shape runs from the cut point toward the crossing, ending at
    // back[0].
    for (int k = segment; k >= 0; --k) AddPoint(shape.astPoints, count, kMaxShapePoints, back[k]);
    shape.nPointCnt = count;
    return true;
}

// Appends the shape points of the dummy links that follow the in link. It stops at the first
// non-dummy link, at the route's last link, or at 50 points. It returns true even when no dummy
// link follows.
bool CRGSignActionWriter::BuildInside(const CRGGuidePoint& gp, _NE_CrossShape_t& shape) const {
    CRPLink* link = nullptr;
    if (gp.GetInLink(&link) != 1 || link == nullptr) return false;
    _Route_LinkID_t id = link->GetLinkID();
    int count = shape.nPointCnt;
    while (!m_pRoute->RouteLinkIDIsLast(id) && count < kMaxShapePoints) {
        if (m_pRoute->RouteLinkIDAdd1(id) != 1 || m_pRoute->GetLinkByID(id, &link) != 1 || link == nullptr) break;
        if (!link->IsDummy()) break;
        const _tamsu_vi::CVArray<_NE_Pos_t>& pts = link->GetShapePointTable();
        for (int k = 0; k < pts.GetSize(); ++k) AddPoint(shape.astPoints, count, kMaxShapePoints, pts[k]);
    }
    shape.nPointCnt = count;
    return true;
}

// Walks forward from the last out link like the approach walks back, cuts at the exit length, and
// sets the exit direction from the segment holding the cut.
bool CRGSignActionWriter::BuildExit(const CRGGuidePoint& gp, _NE_CrossShape_t& shape) const {
    CRPLink* link = nullptr;
    if (gp.GetLastOutLink(&link) != 1 || link == nullptr) return false;
    const double exitLength = m_pConfig->m_anCrossShape[2];
    const double need = exitLength + 50;
    _NE_Pos_t ahead[kMaxShapePoints];
    int n = 0;
    double covered = 0;
    _Route_LinkID_t id = link->GetLinkID();
    for (;;) {
        const _tamsu_vi::CVArray<_NE_Pos_t>& pts = link->GetShapePointTable();
        for (int k = 0; k < pts.GetSize(); ++k) AddPoint(ahead, n, kMaxShapePoints, pts[k]);
        covered += link->GetLength();
        if (covered >= need || n >= kMaxShapePoints || m_pRoute->RouteLinkIDIsLast(id)) break;
        if (m_pRoute->RouteLinkIDAdd1(id) != 1 || m_pRoute->GetLinkByID(id, &link) != 1 || link == nullptr) break;
    }
    if (n == 0) return false;
    _NE_Pos_t cut;
    int segment = 0;
    double before = 0, inSegment = 0;
    CGeoMath::Geo_GetPointInPolylineByLength(need, ahead, n, exitLength, cut, segment, before, inSegment);
    if (segment > n - 1) segment = n - 1;
    // With only one collected point neither branch runs, and the direction stays 0 from the
    // zeroing in BuildCrossShape.
    if (segment + 1 < n) {
        shape.dExitDirection = CGeoMath::Geo_VectorAngle(ahead[segment], ahead[segment + 1]);
    } else if (segment > 0) {
        shape.dExitDirection = CGeoMath::Geo_VectorAngle(ahead[segment - 1], ahead[segment]);
    }
    // The drawing holds 50 points; the exit takes what is left.
    int count = shape.nPointCnt;
    // Appended after the approach and inside points, so AddPoint drops what does not fit,
    // including possibly the cut point.
    for (int k = 0; k <= segment; ++k) AddPoint(shape.astPoints, count, kMaxShapePoints, ahead[k]);
    AddPoint(shape.astPoints, count, kMaxShapePoints, cut);
    shape.nPointCnt = count;
    return true;
}

}  // namespace navi
