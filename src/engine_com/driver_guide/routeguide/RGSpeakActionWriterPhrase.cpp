// The phrase builders of the voice prompt writer: maneuver, lane, road-name,
// roundabout, joint, assistant and traffic phrases, the validity tests that
// suppress prompts, and the spoken form of road names.
#include <cmath>

#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGSpeakActionWriter.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "util/NaviLog.h"

using _tamsu_vi::CVString;

namespace navi {

namespace {

void Code(CVString& s, int code) { CRGVCContainer::ConnectVoiceCode(s, static_cast<_RG_VoiceCode_Enum>(code)); }

// The code tables in this file hold plain ints, so each one is cast to the voice code enum before
// it is appended.
void Dist(CVString& s, int64_t d) {
    // Clamps the distance to the unsigned range: zero or negative gives 0 and anything above
    // UINT32_MAX gives UINT32_MAX, so -5 speaks 0 and 5000000000 speaks 4294967295.
    CRGVCContainer::ConnectRGSpeakDist(s, d > 0 ? static_cast<unsigned int>(d > UINT32_MAX ? UINT32_MAX : d) : 0u);
}

// Reinterprets a UTF-16 literal as the unsigned short units CVString::Find takes; this relies on
// char16_t and unsigned short both being 16-bit units.
const unsigned short* U(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// A name held in a fixed record, not always terminated.
CVString FromUnits(const uint16_t* units, int capacity) {
    CVString s;
    // Copies units up to the first zero or up to capacity; a 32-unit field with no zero yields all
    // 32 units.
    for (int i = 0; i < capacity && units[i] != 0; ++i) s += static_cast<unsigned short>(units[i]);
    return s;
}

// Far, middle, near and advance count as main timings; immediate (4) and roundabout (6) do not.
bool IsMainTiming(int t) { return t == 1 || t == 2 || t == 3 || t == 5; }

// The maneuver words of each maneuver kind (0: none); kind 5, the U-turn,
// allows no road clause after it.
struct ManeuverWords {
    int first;
    int second;
};
// Indexed by maneuver kind; ConnectManeuverPhrase reads only indices 1 to 19, and the zero rows at
// 0 and 10 append nothing.
const ManeuverWords kManeuverWords[20] = {
    {0, 0}, {42, 0}, {43, 0}, {44, 0},    {45, 0},    {46, 0}, {47, 0}, {48, 0},   {49, 0},   {66, 0},
    {0, 0}, {40, 0}, {39, 0}, {132, 211}, {132, 211}, {40, 0}, {39, 0}, {210, 40}, {210, 39}, {41, 0},
};

}  // namespace

int CRGSpeakActionWriter::ConnectManeuverPhrase(int timing, const CRGGuidePoint& gp, CVString& out, int& done) {
    done = 0;
    const _RG_GP_Branch_t& b = gp.GetBranchInfo();
    const int k = b.enManeuverKind;
    // A kind outside 1 to 19 appends no words, but it can still reach the main/side clause below.
    if (k >= 1 && k <= 19) {
        if (kManeuverWords[k].first != 0) Code(out, kManeuverWords[k].first);
        if (kManeuverWords[k].second != 0) Code(out, kManeuverWords[k].second);
    }
    if (k == NE_Maneuver_Kind_Back) done = 1;
    // Only main-side values 2 to 6 lead to the main/side clause; a U-turn returns here with done
    // already set.
    if (done != 0 || b.nMainSide < 2 || b.nMainSide > 6) return 1;
    CRPLink* in = nullptr;
    CRPLink* last = nullptr;
    // When either link cannot be fetched, the result is 1 with done still 0, so the caller may go
    // on to add its own road clause.
    if (gp.GetInLink(&in) != 1 || in == nullptr || gp.GetLastOutLink(&last) != 1 || last == nullptr) return 1;
    // A change between main and side road names which one is taken.
    done = 1;
    Code(out, 103);
    Code(out, 106);
    const CVString& name = last->GetName();
    // The road name is left out of the immediate prompt and of straight-on maneuvers; an empty
    // name is never spoken.
    if (!name.IsEmpty() && timing != 4 && k != NE_Maneuver_Kind_Front) CRGVCContainer::ConnectSpecialStr(out, name);
    // Values 3 and 5 take code 72. Values 2, 4 and 6 take code 71, unless the name already
    // contains either of the two searched words, in which case nothing more is appended.
    if (b.nMainSide == 3 || b.nMainSide == 5) {
        Code(out, 72);
    } else if (name.Find(U(u"辅路")) < 0 && name.Find(U(u"辅道")) < 0) {
        Code(out, 71);
    }
    return 1;
}

int CRGSpeakActionWriter::ConnectLanePhrase(int timing, const CRGGuidePoint* previous, const CRGGuidePoint* gp,
                                            CVString& out) {
    // Nothing is appended on any return of 2.
    if (gp == nullptr || !gp->IsValid() || m_pConfig == nullptr) return 2;
    const bool hasPrevious = previous != nullptr && previous->IsValid();
    // A previous point at or past gp is treated as out of order and rejected rather than measured.
    if (hasPrevious && previous->GetAddDist() >= gp->GetAddDist()) return 2;
    // The gap to the previous point, or gp's own route distance when there is none.
    const int d = gp->GetAddDist() - (hasPrevious ? previous->GetAddDist() : 0);
    const int cls = GetRoadClass(*gp);
    const int middle = GetMiddleDist(cls);
    const int immediate = GetImmediateDist(cls);
    // Far and middle prompts are always due. The advance prompt is due only for a gap strictly
    // between the class's immediate and middle distances: with 200 and 1000, a gap of 600 is due
    // and a gap of 1000 is not.
    const bool due = timing == 1 || timing == 2 || (timing == 5 && immediate < d && d < middle);
    if (due && gp->GetBranchInfo().bWideSeparatedMain != 0) {
        Code(out, 103);
        Code(out, 101);
        Code(out, 118);
        Code(out, 209);
    }
    // Returns 1 even when the point is not wide-separated and nothing was appended.
    return 1;
}

int CRGSpeakActionWriter::ConnectRoadNamePhrase(const CRGGuidePoint& gp, CVString& out) {
    CRPLink* link = nullptr;
    // The last out-link is the one the name comes from; a failed lookup returns 1 without text.
    if (gp.GetOutLinkByIdx(gp.GetOutLinkCnt() - 1, &link) != 1 || link == nullptr) return 1;
    CVString name = link->GetName();
    // The spoken form only overwrites units in place, so a name that is non-empty here stays
    // non-empty.
    TransformRoadName(name);
    if (name.IsEmpty()) return 1;
    Code(out, 106);
    CRGVCContainer::ConnectSpecialStr(out, name);
    return 1;
}

int CRGSpeakActionWriter::ConnectRingPhrase(const CRGGuidePoint& gp, CVString& out) {
    Code(out, 106);
    Code(out, 66);
    Code(out, 107);
    // The exit number is spoken through ConnectNOX between the fixed codes.
    CRGVCContainer::ConnectNOX(out, gp.GetBranchInfo().nRingExitNum);
    Code(out, 89);
    return 1;
}

int CRGSpeakActionWriter::ConnectRingOutPhrase(CVString& out) {
    Code(out, 98);
    Code(out, 66);
    return 1;
}

int CRGSpeakActionWriter::ConnectDirectNamePhrase(const CRGGuidePoint& gp, CVString& out) {
    const _RG_GP_Branch_t& b = gp.GetBranchInfo();
    // The direction name comes from a fixed record that may not be terminated, so it is bounded by
    // the array size.
    CVString name = FromUnits(b.szDirectionName, sizeof b.szDirectionName / sizeof b.szDirectionName[0]);
    if (name.IsEmpty()) return 1;
    Code(out, 99);
    CRGVCContainer::ConnectSpecialStr(out, name);
    if (name.Find(U(u"方向")) < 0) Code(out, 84);
    return 1;
}

int CRGSpeakActionWriter::ConnectJointPhrase(const CRGGuidePoint& gp, CVString& out) {
    // A joint point with none of sub-kind bits 4, 8, 16 or 32 appends nothing yet still reports 1.
    if ((gp.GetJointInfo().unSubKind & (4 | 8 | 16 | 32)) == 0) return 1;
    switch (gp.GetJointInfo().nJointType) {
        case 1:
        case 2:
            // Types 1 and 2 differ only in their first code.
            Code(out, gp.GetJointInfo().nJointType == 1 ? 50 : 51);
            Code(out, 116);
            Code(out, 120);
            Code(out, 206);
            return 1;
        case 3:
            Code(out, 120);
            Code(out, 202);
            Code(out, 206);
            return 1;
        default:
            CVLog::Log(5, "CRGSpeakActionWriter::ConnectJointPhrase Error!");
            return 2;
    }
}

int CRGSpeakActionWriter::MakeVoiceString(int timing, const CRGGuidePoint* previous, const CRGGuidePoint& gp,
                                          CVString& out) {
    // From here on, an invalid previous point is handled the same way as a null one.
    const CRGGuidePoint* p = previous != nullptr && previous->IsValid() ? previous : nullptr;
    const uint32_t kind = gp.GetGPInfo().unGPKind;
    const bool main = IsMainTiming(timing);
    if ((kind & RG_GP_Kind_Branch) != 0) {
        const _RG_GP_Branch_t& b = gp.GetBranchInfo();
        CVString in, outName;
        GetBranchGPInRoadName(gp, in);
        // Both names in their spoken form, so that equal roads compare equal.
        TransformRoadName(in);
        GetBranchGPOutRoadName(gp, outName);
        // The out road counts as renamed only when it has a name and that name differs from the
        // spoken in name.
        const bool renamed = !outName.IsEmpty() && outName.Compare(in) != 0;
        // The renamed-road clause is added for main timings, and also for straight-on maneuvers at
        // any timing.
        auto roadClause = [&]() {
            if (renamed && (main || b.enManeuverKind == NE_Maneuver_Kind_Front)) {
                Code(out, 103);
                Code(out, 106);
                CRGVCContainer::ConnectSpecialStr(out, outName);
            }
        };
        if ((b.unSubKind & (RG_GP_Branch_Plain | RG_GP_Branch_Complex)) != 0) {
            int done = 0;
            ConnectManeuverPhrase(timing, gp, out, done);
            if (done == 0) {
                // The highway or fastway entry words apply only when the out road has no name, and
                // only the first matching case is spoken.
                if (outName.IsEmpty() && main) {
                    if (gp.IsHighwayIn()) {
                        Code(out, 103);
                        Code(out, 97);
                        Code(out, 53);
                    } else if (gp.IsFastwayIn()) {
                        Code(out, 103);
                        Code(out, 97);
                        Code(out, 59);
                    } else if (gp.IsFastwayOut()) {
                        Code(out, 103);
                        Code(out, 98);
                        Code(out, 59);
                    }
                }
                roadClause();
            }
            // The lane warning is tried even when the maneuver phrase set done.
            ConnectLanePhrase(timing, p, &gp, out);
        } else if ((b.unSubKind &
                    (RG_GP_Branch_Exit | RG_GP_Branch_JCT | RG_GP_Branch_SAPAExtra | RG_GP_Branch_SAPA)) != 0) {
            int done = 0;
            ConnectManeuverPhrase(timing, gp, out, done);
            if (done == 0) {
                // The exit words take precedence over the road clause in order only; both can be
                // appended.
                if (main && gp.IsHighwayOut()) {
                    Code(out, 103);
                    Code(out, 98);
                    Code(out, 53);
                } else if (main && gp.IsFastwayOut()) {
                    Code(out, 103);
                    Code(out, 98);
                    Code(out, 59);
                }
                roadClause();
            }
            ConnectLanePhrase(timing, p, &gp, out);
        } else if ((b.unSubKind & RG_GP_Branch_Ring) != 0) {
            // Timing 6 is spoken from inside the roundabout, so it gives the exit form instead of
            // the entry form with its exit number.
            if (timing == 6) {
                ConnectRingOutPhrase(out);
            } else {
                ConnectRingPhrase(gp, out);
            }
            // Inside the ring, the new road name is added only for far, middle and advance
            // prompts, not for near or immediate ones.
            if ((kind & RG_GP_Kind_RoadNameChange) != 0 && (timing == 1 || timing == 2 || timing == 5) && renamed) {
                Code(out, 103);
                Code(out, 106);
                CRGVCContainer::ConnectSpecialStr(out, outName);
            }
        }
        // A branch point that matches none of these sub-kinds appends nothing and still reports 1.
        return 1;
    }
    if ((kind & RG_GP_Kind_Construction) != 0) {
        const uint32_t sub = gp.GetConstructionInfo().unSubKind;
        // Only the first set bit among 4, 8 and 16 is spoken.
        if ((sub & 4) != 0) {
            Code(out, 106);
            Code(out, 65);
        } else if ((sub & 8) != 0) {
            Code(out, 120);
            Code(out, 70);
        } else if ((sub & 16) != 0) {
            Code(out, 120);
            Code(out, 64);
        }
        return 1;
    }
    if ((kind & RG_GP_Kind_RoadNameChange) != 0) return ConnectRoadNamePhrase(gp, out);
    // Destination is tested before via and ferry, so a point that is both is announced as the
    // destination.
    if (gp.IsDest()) {
        Code(out, 94);
        Code(out, 95);
        Code(out, 83);
    } else if (gp.IsVIA()) {
        Code(out, 94);
        Code(out, 96);
        // Via points beyond the third all share code 159.
        Code(out, gp.IsVIA1() ? 156 : gp.IsVIA2() ? 157 : gp.IsVIA3() ? 158 : 159);
        Code(out, 83);
    } else if (gp.IsFerryIn() || gp.IsFerryOut()) {
        Code(out, 94);
        Code(out, 69);
        Code(out, 83);
    }
    return 1;
}

int CRGSpeakActionWriter::MakeOtherVoice(const CRGGuidePoint& gp, int dist, CVString& out, int& level) {
    level = 0;
    // The phrase is built in a local string, so out is left untouched whenever 2 is returned.
    CVString phrase;
    const _RG_GP_TrafficSafety_t& ts = gp.GetTrafficSafetyInfo();
    // The first rule that matches, in the order of the table.
    struct Simple {
        uint32_t kind;
        uint32_t sub;
        int code1;
        int code2;
        int level;
    };
    static const Simple kSimple[] = {
        {RG_GP_Kind_TrafficSafety, 8, 144, 0, 11}, {RG_GP_Kind_Branch, 32, 79, 0, 10},
        {RG_GP_Kind_Branch, 64, 80, 0, 10},        {RG_GP_Kind_Construction, 8, 70, 0, 9},
        {RG_GP_Kind_Construction, 4, 65, 0, 8},    {RG_GP_Kind_Construction, 16, 64, 0, 7},
        {RG_GP_Kind_TrafficSafety, 16, 78, 0, 6},  {RG_GP_Kind_TrafficSafety, 4, 147, 0, 5},
        {RG_GP_Kind_TrafficSafety, 1, 145, 0, 4},  {RG_GP_Kind_TrafficSafety, 2, 150, 0, 3},
    };
    // A camera of kind 1 ranks highest at level 13, and its limit is added only when the speed is
    // positive; kind 2 follows at level 12.
    if (gp.IsRequestGP(RG_GP_Kind_TrafficSafety, 32) && ts.nCameraKind == 1) {
        Code(phrase, 136);
        if (ts.nSpeed > 0) {
            Code(phrase, 103);
            Code(phrase, 137);
            Dist(phrase, ts.nSpeed);
        }
        level = 13;
    } else if (gp.IsRequestGP(RG_GP_Kind_TrafficSafety, 32) && ts.nCameraKind == 2) {
        Code(phrase, 120);
        Code(phrase, 141);
        level = 12;
    } else {
        // The first row that matches sets the level, from 11 down to 3, so a point matching
        // several rows is announced by the earliest one.
        for (const Simple& s : kSimple) {
            if (!gp.IsRequestGP(s.kind, s.sub)) continue;
            Code(phrase, s.code1);
            level = s.level;
            break;
        }
    }
    // The fallback phrases all carry level 1 and are tried only when nothing above matched.
    if (level == 0) {
        if (gp.IsRequestGP(RG_GP_Kind_Joint, 0xFFFFFFFFu)) {
            // A failing joint phrase returns before the level is set, so the level stays 0.
            if (ConnectJointPhrase(gp, phrase) != 1) return 2;
            level = 1;
        } else if (gp.IsRequestGP(RG_GP_Kind_TrafficSafety, 64)) {
            // The distance spoken here is the caller's prompt distance, not a stored value.
            Dist(phrase, dist);
            Code(phrase, 204);
            Code(phrase, 121);
            Code(phrase, 137);
            Dist(phrase, ts.nSpeed);
            level = 1;
        } else if (gp.IsRequestGP(RG_GP_Kind_AreaChange, 0xFFFFFFFFu)) {
            const _RG_GP_AreaChange_t& area = gp.GetAreaChangeInfo();
            Code(phrase, 97);
            CRGVCContainer::ConnectSpecialStr(
                phrase, FromUnits(area.szAreaName, sizeof area.szAreaName / sizeof area.szAreaName[0]));
            level = 1;
        }
    }
    if (level == 0) return 2;
    Code(phrase, 104);
    out += phrase;
    return 1;
}

bool CRGSpeakActionWriter::IsInvalidAction(int timing, const CRGGuidePoint* gp) const {
    // A null or invalid point is always suppressed.
    if (gp == nullptr || !gp->IsValid()) return true;
    const uint32_t kind = gp->GetGPInfo().unGPKind;
    // Only branch points are ever suppressed by this test.
    if ((kind & RG_GP_Kind_Branch) == 0) return false;
    const int k = gp->GetBranchInfo().enManeuverKind;
    // Straight on into a road of another name needs no early prompt.
    if ((kind & RG_GP_Kind_RoadNameChange) != 0 && k == NE_Maneuver_Kind_Front && timing >= 1 && timing <= 3)
        return true;
    // Keeping to a side between two highway main roads is left to the
    // immediate prompt.
    if (IsMainTiming(timing) && (k == NE_Maneuver_Kind_LeftSide || k == NE_Maneuver_Kind_LeftSideMain ||
                                 k == NE_Maneuver_Kind_RightSideMain || k == NE_Maneuver_Kind_BranchLeft)) {
        // When either link cannot be fetched, the side-keeping prompt is not suppressed.
        CRPLink* in = nullptr;
        CRPLink* out = nullptr;
        if (gp->GetInLink(&in) == 1 && in != nullptr && gp->GetLastOutLink(&out) == 1 && out != nullptr &&
            in->IsHighwayMainEx() && out->IsHighwayMainEx())
            return true;
    }
    return false;
}

bool CRGSpeakActionWriter::IsInvalidAssistantGuidePoint(const CRGGuidePoint& previous, const CRGGuidePoint& gp) const {
    // Guide-setting word 0 equal to 2 silences every assistant point.
    if (m_stGuideSetting.aunWords[0] == 2) return true;
    const bool camera = gp.IsRequestGP(RG_GP_Kind_TrafficSafety, 32);
    if (camera && previous.IsValid() && previous.IsRequestGP(RG_GP_Kind_TrafficSafety, 32)) {
        // The gap is computed in 64 bits so the subtraction cannot overflow. Only a camera 0 to 49
        // m after another camera is dropped; one lying behind it is kept.
        const int64_t gap = static_cast<int64_t>(gp.GetAddDist()) - previous.GetAddDist();
        if (gap >= 0 && gap < 50) return true;
    }
    if (!camera && (gp.GetGPInfo().unGPKind & RG_GP_Kind_TrafficSafety) != 0 && m_pRoute != nullptr &&
        m_pRoute->GetLegSize() > 0) {
        const CRouteLeg& last = *(*m_pRoute)[m_pRoute->GetLegSize() - 1];
        // The route end is the last leg's start distance plus its length; a non-camera hazard
        // within 100 m of it on either side is dropped.
        if (std::fabs(last.GetAddDist() + last.GetLength() - gp.GetAddDist()) < 100) return true;
    }
    // The guide-setting word that switches each kind off.
    struct Switch {
        uint32_t kind;
        uint32_t sub;
        int word;
    };
    static const Switch kSwitches[] = {
        {RG_GP_Kind_TrafficSafety, 8, 9},   {RG_GP_Kind_Branch, 32 | 64, 11},
        {RG_GP_Kind_Construction, 8, 12},   {RG_GP_Kind_Construction, 4, 13},
        {RG_GP_Kind_Construction, 16, 14},  {RG_GP_Kind_TrafficSafety, 16, 10},
        {RG_GP_Kind_TrafficSafety, 4, 8},   {RG_GP_Kind_TrafficSafety, 1, 6},
        {RG_GP_Kind_TrafficSafety, 2, 7},   {RG_GP_Kind_Joint, 0xFFFFFFFFu, 2},
        {RG_GP_Kind_TrafficSafety, 64, 15}, {RG_GP_Kind_AreaChange, 0xFFFFFFFFu, 16},
    };
    // Cameras are switched by word 4 (kind 1) or word 5 (any other kind) and never reach the
    // table.
    if (camera) return IsSwitchedOff(gp.GetTrafficSafetyInfo().nCameraKind == 1 ? 4 : 5);
    for (const Switch& s : kSwitches) {
        // The first matching row alone decides, so a later row cannot switch the point off once an
        // earlier one matched; a point matching no row is kept.
        if (gp.IsRequestGP(s.kind, s.sub)) return IsSwitchedOff(s.word);
    }
    return false;
}

int CRGSpeakActionWriter::TransformRoadName(CVString& name) {
    if (name.IsEmpty() || m_pConfig == nullptr) return 1;
    const auto& map = m_pConfig->m_arrVoiceWordMap;
    for (int i = 0; i < map.GetSize(); ++i) {
        const CVString& written = map[i].m_strWritten;
        const CVString& spoken = map[i].m_strSpoken;
        if (written.IsEmpty()) continue;
        // Only the first entry whose written form occurs in the name is used.
        const int at = name.Find(static_cast<const unsigned short*>(written));
        if (at < 0) continue;
        // The replacement is made only for equal lengths, yet the loop stops either way: written
        // "ab", spoken "cd" turns "xaby" into "xcdy", while a longer spoken form leaves the name
        // unchanged and ends the search.
        if (written.GetLength() == spoken.GetLength()) {
            for (int k = 0; k < spoken.GetLength(); ++k) name.SetAt(at + k, spoken[k]);
        }
        break;
    }
    const CVString& digits = m_pConfig->m_astrText[CRGConfig::TextDigits];
    for (int i = 0; i < name.GetLength(); ++i) {
        const unsigned short c = name[i];
        // Digit d becomes the d-th unit of the configured string when that string is long enough;
        // with five units, digits 5 to 9 stay as they are.
        if (c >= '0' && c <= '9' && c - '0' < digits.GetLength()) name.SetAt(i, digits[c - '0']);
    }
    return 1;
}

namespace {

// The road-condition items of a route, freed on every return.
struct ConditionItems {
    // Frees the items on every return path of ConnectRouteConditionPhrase, including the early
    // ones.
    ~ConditionItems() { NFree(items); }
    _NE_RoadCondition_Item_t* items = nullptr;
    int count = 0;
    int next = 0;  // items are scanned forward only
    // The status of the item covering a shape index (0 past the last one).
    int StatusAt(int shapeIndex) {
        while (next < count && items[next].nEndShapeIdx < shapeIndex) ++next;
        // Lookups must not go backwards: with items ending at shapes 10 and 20, StatusAt(15) gives
        // the second item, and a later StatusAt(5) still gives the second.
        return next < count ? items[next].nStatus : 0;
    }
};

// Statuses 2 and 3 count as jams; status 3 is the one that makes the phrase use the very-slow
// code.
bool IsJam(int status) { return status == 2 || status == 3; }

// Enough congestion to be worth a word: a tenth of the stretch and more
// than 50 m, or more than 100 m whatever the stretch.
bool WorthSaying(double jam, double stretch) {
    // A jam of 60 m on 500 m (12%) is worth a word, 60 m on 1000 m is not, and 120 m always is; a
    // near-zero stretch skips the ratio test.
    return (std::fabs(stretch) > 1e-6 && jam / stretch > 0.1 && jam > 50) || jam > 100;
}

// Traffic looked at ahead of the vehicle (metres); the near range in which
// a jam the vehicle is already in is not announced again.
constexpr double kConditionRange = 10000;
// Both bounds are measured from the vehicle, not from the step start.
constexpr double kConditionNear = 3000;

}  // namespace

int CRGSpeakActionWriter::ConnectRouteConditionPhrase(const _RG_JourneyProgress_t* progress, CVString& out,
                                                      int& jamAddDist) {
    if (m_pRoute == nullptr || progress == nullptr) return 7;
    // A plan mode of 32 or an invalid progress yields 1 with nothing appended.
    if (m_pRoute->GetPlanMode() == 32 || progress->bValid == 0) return 1;
    CNaviAString digest;
    ConditionItems c;
    // A result of 4 is treated as memory exhaustion; any other failure, or an empty list, is
    // silent.
    const int got = m_pRoute->GetRoadCondition(digest, c.count, &c.items);
    if (got == 4) {
        CVLog::Log(5, "Routeguide Speak Action Write No Enough Memory");
        return 3;
    }
    if (got != 1 || c.items == nullptr || c.count <= 0) return 1;
    const _Route_ShapeID_t& sid = progress->stMatchShapeID;
    int vehicleIndex = 0;
    // vehicleIndex becomes the route-wide shape index used to look up statuses.
    if (m_pRoute->GetTotalShapeIdx(sid, vehicleIndex) != 1) {
        CVLog::Log(5, "RouteShapeID Param Error!");
        return 4;
    }
    const CRouteLeg& leg = *(*m_pRoute)[sid.nLegIdx];
    const CRouteStep& step = *leg[static_cast<unsigned int>(sid.nStepIdx)];
    const CRPLink& link = *step[static_cast<unsigned int>(sid.nLinkIdx)];
    const int v = progress->nVehicleAddDist;
    // The distance left on the vehicle's own link, clamped at zero once the vehicle is past its
    // end.
    double toLinkEnd = link.GetAddDist() + link.GetLength() - v;
    if (toLinkEnd < 0) toLinkEnd = 0;
    // remain grows to the distance left to the end of the current step.
    double remain = toLinkEnd;
    for (int k = sid.nLinkIdx + 1; k < step.GetLinkCount(); ++k)
        remain += step[static_cast<unsigned int>(k)]->GetLength();
    // Route-wide index of the first shape point of the link after the
    // vehicle's.
    int first = vehicleIndex - sid.nShapeIdx + link.GetShapePointCnt();

    // first, set just above, is the vehicle index minus its index within the link plus the link's
    // point count: index 120 at shape 3 of a 10-point link gives 117 + 10 = 127, the start of the
    // next link.
    double total = toLinkEnd;
    double start = toLinkEnd;
    bool verySlow = false;
    // Three kilometres or more to the next maneuver means only the rest of the current step is
    // looked at.
    if (remain >= kConditionNear) {
        // A long way to the next maneuver: only this step is looked at.
        const bool inJam = IsJam(c.StatusAt(vehicleIndex));
        double jam = 0;
        bool started = false;
        for (int k = sid.nLinkIdx + 1; k < step.GetLinkCount(); ++k) {
            const CRPLink& l = *step[static_cast<unsigned int>(k)];
            // Each link's status is read at its last shape point.
            const int end = first + l.GetShapePointCnt() - 1;
            first += l.GetShapePointCnt();
            // A link that would carry total past 10 km ends the scan and is not counted.
            if (total + l.GetLength() > kConditionRange) break;
            total += l.GetLength();
            // When the vehicle already sits in a jam, links within the first 3 km are not counted
            // again.
            if (!inJam || total > kConditionNear) {
                const int status = c.StatusAt(end);
                if (IsJam(status)) {
                    jam += l.GetLength();
                    verySlow = verySlow || status == 3;
                    started = true;
                }
            }
            // start advances to the end of each link before the first jammed one: 100 m left on
            // the vehicle's link, then a clear 500 m link and a jammed 400 m link, gives start
            // 600.
            if (!started) start = total;
        }
        // The ratio here is taken against the scanned distance, not the step length.
        if (!WorthSaying(jam, total)) return 1;
        Code(out, 81);
        Dist(out, static_cast<int64_t>(start));
        Code(out, 105);
        Code(out, 113);
        Code(out, verySlow ? 153 : 152);
        // The jam start is stored as a route distance by adding the vehicle's position.
        jamAddDist = v + static_cast<int>(start);
        return 1;
    }
    // The next maneuver is near: the steps after it, one at a time.
    for (int k = sid.nLinkIdx + 1; k < step.GetLinkCount(); ++k) {
        // first already counts the vehicle's link; add the rest of the step.
        first += step[static_cast<unsigned int>(k)]->GetShapePointCnt();
    }
    // Counting resumes from the end of the current step, so total and start stay measured from the
    // vehicle.
    total = remain;
    start = remain;
    // Holds the first-link name of the last step judged not worth a word; it names the jam when
    // the jammed step has no name of its own.
    CVString previousName;
    bool stop = false;
    for (int l = sid.nLegIdx; l < m_pRoute->GetLegSize() && !stop; ++l) {
        const CRouteLeg& lg = *(*m_pRoute)[l];
        // In the vehicle's leg, steps start after its current step; later legs start at their
        // first step.
        for (int s = l == sid.nLegIdx ? sid.nStepIdx + 1 : 0; s < lg.GetStepSize() && !stop; ++s) {
            const CRouteStep& st = *lg[static_cast<unsigned int>(s)];
            double jam = 0;
            bool started = false;
            verySlow = false;
            CVString jamName;
            for (int k = 0; k < st.GetLinkCount(); ++k) {
                const CRPLink& lk = *st[static_cast<unsigned int>(k)];
                const int end = first + lk.GetShapePointCnt() - 1;
                first += lk.GetShapePointCnt();
                // stop ends every loop, but the step cut short is still judged below on what was
                // counted.
                if (total + lk.GetLength() > kConditionRange) {
                    stop = true;
                    break;
                }
                total += lk.GetLength();
                const int status = c.StatusAt(end);
                if (IsJam(status)) {
                    jam += lk.GetLength();
                    verySlow = verySlow || status == 3;
                    started = true;
                }
                if (started) {
                    // From the first jammed link on, the name follows each later link, jammed or
                    // not; before that, start keeps moving forward.
                    jamName = lk.GetName();
                } else {
                    start = total;
                }
            }
            // The ratio here uses the step's full length, even when the scan stopped part way
            // through it.
            if (!WorthSaying(jam, st.GetLength())) {
                if (st.GetLinkCount() > 0) previousName = st[0]->GetName();
                continue;
            }
            CVString amount;
            Code(amount, 120);
            Dist(amount, static_cast<int64_t>(jam));
            auto ahead = [&]() {
                Code(out, 81);
                Dist(out, static_cast<int64_t>(start));
                Code(out, 105);
            };
            // Steps of up to 3 km lead with a road name and give the distance only when no name is
            // known; longer steps always lead with the distance.
            if (st.GetLength() <= kConditionNear) {
                if (!jamName.IsEmpty()) {
                    CRGVCContainer::ConnectSpecialStr(out, jamName);
                    out += amount;
                } else if (!previousName.IsEmpty()) {
                    CRGVCContainer::ConnectSpecialStr(out, previousName);
                    Code(out, 128);
                    out += amount;
                } else {
                    ahead();
                }
            } else {
                ahead();
                if (!jamName.IsEmpty()) {
                    Code(out, 103);
                    CRGVCContainer::ConnectSpecialStr(out, jamName);
                    out += amount;
                } else if (!previousName.IsEmpty()) {
                    Code(out, 103);
                    CRGVCContainer::ConnectSpecialStr(out, previousName);
                    Code(out, 128);
                    out += amount;
                }
            }
            Code(out, 113);
            Code(out, verySlow ? 153 : 152);
            // The first step worth a word ends the search.
            jamAddDist = v + static_cast<int>(start);
            return 1;
        }
    }
    // With no step worth a word, out and jamAddDist are left unchanged.
    return 1;
}

}  // namespace navi
