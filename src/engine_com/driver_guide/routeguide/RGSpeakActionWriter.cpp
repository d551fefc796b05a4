/*
 * Turns the guide points of a planned route into timed speak actions and drives their states. Each
 * MakeAction call takes the vehicle's journey progress and shifts a four-point window (previous,
 * current, next, next-next) of maneuver points from the main guide-point buffer. It also shifts a
 * two-point pair of assistant points from the second buffer. It turns the current points into
 * actions held in m_dqActions, then may add a throttled traffic prompt. UpdateAction then moves
 * each held action through Created, Start, Run and End as the vehicle nears and passes it. Every
 * action carries a voice string with a concrete distance and a manual string with a distance
 * marker.
 */
#include "driver_guide/routeguide/RGSpeakActionWriter.h"

#include <algorithm>
#include <climits>

#include "driver_guide/routeguide/RGConfig.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"

using _tamsu_vi::CVString;

namespace navi {

namespace {

// Maneuver points: branches, via points but the start, road-name changes.
const _RG_GP_Kind_t kCrossKind = {RG_GP_Kind_Branch | RG_GP_Kind_VIA | RG_GP_Kind_RoadNameChange, 511, 0, 254, 0, 0, 0};
// Assistant points: service areas, joints, tunnels / toll stations /
// bridges, traffic-safety objects and area changes.
const _RG_GP_Kind_t kOtherKind = {
    RG_GP_Kind_Branch | RG_GP_Kind_Joint | RG_GP_Kind_Construction | RG_GP_Kind_TrafficSafety | RG_GP_Kind_AreaChange,
    32 | 64,
    4 | 8 | 16 | 32,
    0,
    4 | 8 | 16,
    1 | 2 | 4 | 8 | 16 | 32,
    4};
// Maneuvers before a joint whose end holds the joint's prompt back.
const _RG_GP_Kind_t kJointHoldKind = {RG_GP_Kind_Branch | RG_GP_Kind_VIA, 511, 0, 254, 0, 0, 0};

// MakeAction adds nothing while this many actions are held.
constexpr int kMaxActions = 100;
// A buffer answering "buffered one more, ask again" is asked at most this
// often per fetch; the search goes on in the next cycle.
constexpr int kMaxBufferRounds = 64;
// Keep-going prompts of one stretch; a route answer with absurd lengths
// must not fill memory with them.
constexpr int kMaxDirectActions = 5000;
// The traffic prompt repeats after this long, or after the shorter time
// once the vehicle has moved on.
constexpr unsigned int kRouteConditionRepeatMs = 300000;
constexpr unsigned int kRouteConditionMoveMs = 120000;

// Null-terminated 16-bit text appended to manual strings wherever the voice string carries a
// concrete distance.
const unsigned short kDistMarker[] = {'<', 'D', 'I', 'S', 'T', '>', 0};

// Appends one voice code to s; plain int codes are cast to the enum here so callers can pass
// numbers.
void Code(CVString& s, int code) { CRGVCContainer::ConnectVoiceCode(s, static_cast<_RG_VoiceCode_Enum>(code)); }

// Zero or negative distances are clamped to 0 before the unsigned cast, so -30 becomes 0 instead
// of wrapping to a huge value.
void Dist(CVString& s, int d) { CRGVCContainer::ConnectRGSpeakDist(s, d > 0 ? static_cast<unsigned int>(d) : 0u); }

// Where a guide point ends; 0 for an invalid (zeroed) one.
int End(const CRGGuidePoint& gp) { return gp.GetAddDist() + gp.GetLength(); }

// An arrival sentence: "前方" and the body to speak; "前方<DIST>后" and the
// replay body for a replay.
void ArrivalSentences(const CVString& body, const CVString& replayBody, CVString& voice, CVString& manual) {
    // The voice sentence carries no distance; only the manual one gets the marker and code 128
    // before its body.
    Code(voice, 81);
    voice += body;
    Code(voice, 104);
    Code(manual, 81);
    manual += kDistMarker;
    Code(manual, 128);
    manual += replayBody;
    Code(manual, 104);
}

// True when the point's kind bits include a branch; other kinds may be set alongside it.
bool IsBranch(const CRGGuidePoint& gp) { return (gp.GetGPInfo().unGPKind & RG_GP_Kind_Branch) != 0; }

}  // namespace

// The start and stop windows clamp action timings: an action may begin at most 25 distance units
// before its trigger and end at most 25 after it (see UpdateAction).
CRGSpeakActionWriter::CRGSpeakActionWriter()
    : m_bCrossDone(0),
      m_bOtherDone(0),
      m_bOpenningMade(0),
      m_nStartWindow(25),
      m_nStopWindow(-25),
      m_unLastRouteConditionTick(0),
      m_nLastRouteConditionAddDist(0),
      m_bRouteConditionArmed(0) {}

// The base class stores the config first; a null config leaves the voice container's resource path
// as it was.
void CRGSpeakActionWriter::SetConfig(const CRGConfig* config) {
    CRGActionWriter::SetConfig(config);
    if (config != nullptr) m_clVoiceContainer.SetResPath(config->m_strPath);
}

// Resets both done flags, the opening flag, the traffic-prompt throttle and both guide-point
// windows, so the next MakeAction starts fetching from the first guide point again; m_dqActions is
// not touched here.
void CRGSpeakActionWriter::Clear() {
    m_bCrossDone = 0;
    m_bOtherDone = 0;
    m_bOpenningMade = 0;
    m_unLastRouteConditionTick = 0;
    m_nLastRouteConditionAddDist = 0;
    m_bRouteConditionArmed = 0;
    m_clCrossPrev.Reset();
    m_clCrossCur.Reset();
    m_clCrossNext.Reset();
    m_clCrossNextNext.Reset();
    m_clOtherPrev.Reset();
    m_clOtherCur.Reset();
}

// The base init runs first, then Clear drops any window left from an earlier route; always returns
// 1.
int CRGSpeakActionWriter::Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag,
                               int statusFlag) {
    CRGActionWriter::Init(route, main, second, startFlag, statusFlag);
    Clear();
    return 1;
}

// Same reset as Init after the base uninit, so a later Init starts from empty windows; always
// returns 1.
int CRGSpeakActionWriter::Uninit() {
    CRGActionWriter::Uninit();
    Clear();
    return 1;
}

// roadClass indexes three-element arrays, so it must be 0, 1 or 2, and m_pConfig must be set.
// Class 1, for example, takes far from m_anGeneral[1], near from m_anWriterDist[1], direct from
// m_anRouteDist[5] and directStop from m_anRouteDist[8].
CRGSpeakActionWriter::ClassDist CRGSpeakActionWriter::GetClassDist(int roadClass) const {
    const CRGConfig& c = *m_pConfig;
    ClassDist d;
    const int far[3] = {c.m_anGeneral[0], c.m_anGeneral[1], c.m_anWriterDist[5]};
    const int nearDist[3] = {c.m_anGeneral[2], c.m_anWriterDist[1], c.m_anWriterDist[7]};
    d.far = far[roadClass];
    d.middle = GetMiddleDist(roadClass);
    d.nearDist = nearDist[roadClass];
    d.immediate = GetImmediateDist(roadClass);
    d.endOffset = GetEndOffset(roadClass);
    d.margin = GetMargin(roadClass);
    d.direct = c.m_anRouteDist[4 + roadClass];
    d.directStop = c.m_anRouteDist[7 + roadClass];
    return d;
}

// Near and far limits sit in adjacent pairs: class 0 uses entries 6 and 7, class 2 uses 10 and 11.
int CRGSpeakActionWriter::GetNearLimit(int roadClass) const { return m_pConfig->m_anRelation[6 + roadClass * 2]; }

int CRGSpeakActionWriter::GetFarLimit(int roadClass) const { return m_pConfig->m_anRelation[7 + roadClass * 2]; }

// r stays None unless GetGPRelation writes it, so a failed lookup reads as no relation.
int CRGSpeakActionWriter::Relation(const CRGGuidePoint& gp, const CRGGuidePoint& next) const {
    _RG_GP_Relationship_Enum r = RG_GP_Relation_None;
    GetGPRelation(gp, next, r);
    return r;
}

// Counts only actions in the Start state; Created, Run and End actions are not active.
int CRGSpeakActionWriter::GetActiveActionCount() {
    int n = 0;
    for (int i = 0; i < m_dqActions.GetSize(); ++i)
        if (m_dqActions[i]->GetActionState() == RG_Action_State_Start) ++n;
    return n;
}

// index is zero-based among Start-state actions only, so index 1 returns the second started action
// in queue order. Returns 4 for a null out pointer and 2 when fewer actions have started.
int CRGSpeakActionWriter::GetActiveAction(int index, CRGAction** action) {
    if (action == nullptr) {
        CVLog::Log(2, "RG --- Invalid Param!");
        return 4;
    }
    for (int i = 0; i < m_dqActions.GetSize(); ++i) {
        if (m_dqActions[i]->GetActionState() != RG_Action_State_Start) continue;
        if (index-- == 0) {
            *action = m_dqActions[i];
            return 1;
        }
    }
    return 2;
}

// Returns the first action in queue order that is not flagged as an other-action and whose guide
// point lies ahead of the vehicle. Opening, assistant and traffic actions carry that flag and are
// skipped. An empty queue returns 1 without setting *out.
int CRGSpeakActionWriter::ManualMakeAction(const _RG_JourneyProgress_t* progress, CRGSpeakAction** out) {
    if (out == nullptr || progress == nullptr) return 4;
    if (m_dqActions.IsEmpty()) return 1;
    if (progress->bValid == 0) return 7;
    for (int i = 0; i < m_dqActions.GetSize(); ++i) {
        CRGSpeakAction* a = static_cast<CRGSpeakAction*>(m_dqActions[i]);
        if (a->GetOtherActionFlag() == 0 && a->GetGPAddDist() > progress->nVehicleAddDist) {
            *out = a;
            return 1;
        }
    }
    return 7;
}

// out is reset first, so callers see an invalid point on any failure. A lost reference falls back
// to the buffer's first point. Full is retried like Buffered. Points that say nothing are walked
// past by using them as the next reference. After 64 rounds it reports Buffered and the search
// resumes next cycle.
int CRGSpeakActionWriter::FetchCross(const CRGGuidePoint& ref, CRGGuidePoint& out) {
    out.Reset();
    CRGGuidePoint from = ref;
    for (int round = 0; round < kMaxBufferRounds; ++round) {
        CRGGuidePoint found;
        int ret = from.IsValid() ? m_pMainGPs->GetNextGuidePoint(&kCrossKind, from.GetID(), found)
                                 : m_pMainGPs->GetFirstGuidePoint(&kCrossKind, found);
        if (ret == RG_GP_Ret_NoReference) ret = m_pMainGPs->GetFirstGuidePoint(&kCrossKind, found);
        if (ret == RG_GP_Ret_Full) ret = RG_GP_Ret_Buffered;
        if (ret == RG_GP_Ret_Buffered) continue;
        if (ret != RG_GP_Ret_OK && ret != RG_GP_Ret_EdgeDone) return ret;
        if (!found.IsInvalidCrossGP()) {
            out = found;
            return ret;
        }
        // A point that tells nothing: skipped; at the buffer's end there is
        // nothing after it.
        if (ret == RG_GP_Ret_EdgeDone) return ret;
        from = found;
    }
    return RG_GP_Ret_Buffered;
}

// On the first success it fetches current and next from the route start. Later calls shift the
// window by one and fetch only the new next-next. The members are written only after every fetch
// succeeds, so a Buffered result leaves the window unchanged and the same shift is retried next
// cycle.
int CRGSpeakActionWriter::AdvanceCrossWindow() {
    if (m_pMainGPs == nullptr) return RG_GP_Ret_Fail;
    CRGGuidePoint prev, cur, next, nextNext;
    // An invalid reference means the route has already run out, so the slot is cleared and
    // SideDone is returned without asking the buffer.
    auto fetch = [this](const CRGGuidePoint& ref, CRGGuidePoint& out) {
        if (!ref.IsValid()) {
            out.Reset();
            return static_cast<int>(RG_GP_Ret_SideDone);
        }
        return FetchCross(ref, out);
    };
    int ret;
    if (!m_clCrossCur.IsValid()) {
        ret = FetchCross(CRGGuidePoint(), cur);
        // No usable first maneuver yet; treated as Buffered so MakeAction tries again later.
        if (ret == RG_GP_Ret_Buffered || !cur.IsValid()) return RG_GP_Ret_Buffered;
        if (fetch(cur, next) == RG_GP_Ret_Buffered) return RG_GP_Ret_Buffered;
    } else {
        prev = m_clCrossCur;
        cur = m_clCrossNext;
        next = m_clCrossNextNext;
        // After the shift there is no current point left to speak about.
        if (!cur.IsValid()) return RG_GP_Ret_Buffered;
    }
    if (fetch(next, nextNext) == RG_GP_Ret_Buffered) return RG_GP_Ret_Buffered;
    m_clCrossPrev = prev;
    m_clCrossCur = cur;
    m_clCrossNext = next;
    m_clCrossNextNext = nextNext;
    // EdgeDone tells MakeAction that the current point is the last maneuver, so the window stops
    // advancing after this cycle.
    return next.IsValid() ? RG_GP_Ret_OK : RG_GP_Ret_EdgeDone;
}

// Unlike FetchCross, no points are skipped. The pair shifts only on OK or EdgeDone. Any other
// result, including Buffered after 64 rounds or SideDone, leaves the pair as it was and is passed
// back.
int CRGSpeakActionWriter::AdvanceOtherPair() {
    if (m_pSecondGPs == nullptr) return RG_GP_Ret_Fail;
    CRGGuidePoint found;
    int ret = RG_GP_Ret_Buffered;
    for (int round = 0; ret == RG_GP_Ret_Buffered && round < kMaxBufferRounds; ++round) {
        ret = m_clOtherCur.IsValid() ? m_pSecondGPs->GetNextGuidePoint(&kOtherKind, m_clOtherCur.GetID(), found)
                                     : m_pSecondGPs->GetFirstGuidePoint(&kOtherKind, found);
        if (ret == RG_GP_Ret_NoReference) ret = m_pSecondGPs->GetFirstGuidePoint(&kOtherKind, found);
        if (ret == RG_GP_Ret_Full) ret = RG_GP_Ret_Buffered;
    }
    if (ret == RG_GP_Ret_OK || ret == RG_GP_Ret_EdgeDone) {
        m_clOtherPrev = m_clOtherCur;
        m_clOtherCur = found;
    }
    return ret;
}

// Returns 1 even when nothing was made. Invalid progress, a missing config or 100 held actions
// skip the whole cycle, traffic prompt included.
int CRGSpeakActionWriter::MakeAction(const _RG_JourneyProgress_t* progress) {
    if (progress == nullptr) return 4;
    if (progress->bValid == 0 || m_pConfig == nullptr || m_dqActions.GetSize() >= kMaxActions) return 1;
    if (m_bCrossDone == 0) {
        int ret = AdvanceCrossWindow();
        // The done flag is set on EdgeDone, but the last point is still turned into an action in
        // this same cycle.
        if (ret == RG_GP_Ret_EdgeDone) m_bCrossDone = 1;
        if (ret == RG_GP_Ret_OK || ret == RG_GP_Ret_EdgeDone) {
            // The opening prompt is made once, from the first window that succeeds, and before the
            // current point's own actions.
            if (m_bOpenningMade == 0) {
                m_bOpenningMade = 1;
                MakeOpenningAction(*progress, m_clCrossPrev, m_clCrossCur);
            }
            const CRGGuidePoint& c = m_clCrossCur;
            // Order matters: a point flagged as several kinds is handled by the first matching
            // branch, with the start first and ordinary maneuvers last.
            if (c.IsStart()) {
                // Nothing is said about the start.
            } else if (c.IsDest()) {
                MakeDestAction(*progress, c);
            } else if (c.IsVIA()) {
                MakeVIAAction(*progress, m_clCrossPrev, c);
            } else if (c.IsFerryIn() || c.IsFerryOut()) {
                MakeFerryAction(*progress, m_clCrossPrev, c);
            } else {
                MakeCrossAction(*progress, m_clCrossPrev, c, m_clCrossNext, m_clCrossNextNext);
            }
        }
    }
    if (m_bOtherDone == 0) {
        int ret = AdvanceOtherPair();
        // SideDone also ends the assistant search, but only OK and EdgeDone carry a point to speak
        // about.
        if (ret == RG_GP_Ret_EdgeDone || ret == RG_GP_Ret_SideDone) m_bOtherDone = 1;
        if (ret == RG_GP_Ret_OK || ret == RG_GP_Ret_EdgeDone) MakeOtherAction(*progress, m_clOtherPrev, m_clOtherCur);
    }
    // Runs every cycle; its own throttle decides whether anything is added.
    MakeRouteConditionAction(*progress);
    return 1;
}

// trigger is the route distance the action is anchored at. start and stop are offsets from it,
// compared against the vehicle's distance to the trigger in UpdateAction. gpAddDist is the guide
// point it speaks about. Returns null when allocation fails.
CRGSpeakAction* CRGSpeakActionWriter::NewAction(const _RG_JourneyProgress_t& progress, int trigger, int gpAddDist,
                                                int start, int stop, int timing, int level) {
    CRGSpeakAction* a = NNew<CRGSpeakAction>(1, __FILE__, __LINE__);
    if (a == nullptr) return nullptr;
    a->SetAddDist(trigger);
    a->SetDistFromVehicle(trigger - progress.nVehicleAddDist);
    a->SetGPAddDist(gpAddDist);
    a->SetStartTiming(start);
    a->SetStopTiming(stop);
    a->SetVoiceTiming(static_cast<_RG_Timing_Enum>(timing));
    a->SetVoiceLevel(static_cast<_NE_Voice_Level_Enum>(level));
    a->SetVoiceContainer(&m_clVoiceContainer);
    return a;
}

// True only when SaveGP reports 1.
bool CRGSpeakActionWriter::Save(CRGSpeakAction* action) { return SaveGP(action, m_dqActions) == 1; }

// Three cases by distance d to the first maneuver. Beyond the far limit, a keep-going sentence is
// made. Between the near and far limits, the distance and the maneuver are spoken. Closer than
// that, the threshold logic below decides. The action is anchored at the vehicle with stop v - gp,
// so it stays valid until the vehicle reaches the point.
int CRGSpeakActionWriter::MakeOpenningAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& previous,
                                             const CRGGuidePoint& gp) {
    // Cleared here, so the opening is made at most once per Init even through the base flag.
    m_bStartFlag = 0;
    const int cls = GetRoadClass(gp);
    const ClassDist k = GetClassDist(cls);
    const int v = progress.nVehicleAddDist;
    const int d = gp.GetAddDist() - v;
    CVString voice;
    bool conditionOnly = false;
    if (d >= GetFarLimit(cls)) {
        Code(voice, 81);
        Code(voice, 100);
        CRGVCContainer::ConnectRGDirectSpeakDist(voice, static_cast<unsigned int>(k.direct),
                                                 static_cast<unsigned int>(d));
    } else if (d >= GetNearLimit(cls)) {
        Dist(voice, d);
        Code(voice, 128);
        MakeVoiceString(5, &previous, gp, voice);
    } else {
        // Past the point where the next regular prompt would come, the
        // opening speaks the distance; just before the point, only the
        // maneuver; in between the regular prompt follows soon enough.
        const int x = d - k.margin;
        int threshold = INT_MAX;
        if (x > k.far) {
            threshold = k.far + (k.far - k.middle) / 2;
        } else if (x > k.middle) {
            threshold = k.middle + (k.middle - k.nearDist) / 2;
        } else if (x > k.nearDist) {
            threshold = k.nearDist + (k.nearDist - k.immediate) / 2;
        } else if (x > k.immediate) {
            threshold = k.immediate + k.immediate / 2;
        }
        if (x > threshold) {
            Dist(voice, d);
            Code(voice, 128);
            MakeVoiceString(5, &previous, gp, voice);
        } else if (x <= k.immediate && (d > k.margin || (progress.fVehicleSpeed <= 5.0f && d > 5))) {
            MakeVoiceString(5, &previous, gp, voice);
        } else {
            conditionOnly = true;
        }
    }
    CVString condition;
    int jamAddDist = 0;
    // A failed traffic lookup is treated the same as no traffic.
    if (ConnectRouteConditionPhrase(&progress, condition, jamAddDist) != 1) condition.Empty();
    if (conditionOnly) {
        // With nothing but an empty traffic phrase, no opening and no keep-going prompts are made.
        if (condition.IsEmpty()) return 1;
        voice = condition;
    } else if (!condition.IsEmpty()) {
        Code(voice, 103);
        voice += condition;
    }
    Code(voice, 104);
    CRGSpeakAction* a = NewAction(progress, v, gp.GetAddDist(), 0, v - gp.GetAddDist(), 0, 15);
    if (a == nullptr) {
        CVLog::Log(5, "RG No Enough Memory!");
        return 3;
    }
    a->SetVoiceCodeString(voice);
    a->SetManualVoiceCodeString(voice);
    a->SetOtherActionFlag(1);
    if (!Save(a)) {
        CVLog::Log(5, "RG No Enough Memory!");
        return 3;
    }
    // Keep-going prompts run from route distance 50 up to directStop short of the far prompt, one
    // every k.direct.
    MakeDirectAction(progress, 50, gp.GetAddDist() - k.far - k.directStop, gp.GetAddDist(), k.direct);
    return 1;
}

// Rejects points out of order and via or destination points, which have their own makers. A valid
// current point then gets up to three approach prompts by distance, the prompt of MakeVOPMNAction,
// a ring entry prompt, and finally a prompt for the next maneuver spoken after this one.
int CRGSpeakActionWriter::MakeCrossAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p,
                                          const CRGGuidePoint& c, const CRGGuidePoint& n, const CRGGuidePoint& nn) {
    if (!c.IsValid() || (p.IsValid() && c.GetAddDist() < p.GetAddDist()) ||
        (n.IsValid() && n.GetAddDist() < c.GetAddDist()) || c.IsVIA() || c.IsDest()) {
        CVLog::Log(5, "CRGSpeakActionWriter::MakeCrossAction Invalid Param!");
        return 4;
    }
    const ClassDist k = GetClassDist(GetRoadClass(c));
    const int rel1 = Relation(p, c);
    const int rel2 = Relation(c, n);
    const int rel3 = Relation(n, nn);
    // Free road between the end of the previous maneuver and this one; End of an invalid previous
    // point is 0, so gap is then the full distance.
    const int gap = c.GetAddDist() - End(p);
    // A maneuver right behind this one is spoken in the same sentence.
    const bool thenClause = rel2 == RG_GP_Relation_VeryClose && n.IsValid() && !n.IsVIA() && !n.IsDest();
    // The far prompt leaves out the following clause when that maneuver is a ferry.
    const bool farThen = thenClause && !n.IsFerryIn() && !n.IsFerryOut();
    if (rel1 != RG_GP_Relation_Dest) {
        // Each approach prompt needs the gap, less the margin, to hold its distance. Example: gap
        // 1200, margin 50, far 2000, middle 1000, near 500 gives the middle and near prompts but
        // not the far one.
        const bool close = rel1 == RG_GP_Relation_Close || rel1 == RG_GP_Relation_VeryClose;
        if (!close && gap - k.margin >= k.far) MakeVOPAction(progress, 1, k.far, p, c, n, farThen);
        if (!close && gap - k.margin >= k.middle) MakeVOPAction(progress, 2, k.middle, p, c, n, thenClause);
        if (!close && gap - k.margin >= k.nearDist) MakeVOPAction(progress, 3, k.nearDist, p, c, n, thenClause);
        // Made after a long enough gap, or directly after the start when the point lies at least a
        // margin beyond it.
        if (rel1 != RG_GP_Relation_VeryClose && (gap >= k.margin + m_nStartWindow - k.endOffset ||
                                                 (p.IsStart() && c.GetAddDist() - p.GetAddDist() >= k.margin)))
            MakeVOPMNAction(progress, p, c, n, thenClause);
        MakeCrossInAction(progress, p, c, n, thenClause);
    }
    MakeVOPAAction(progress, c, n, nn, rel1, rel2, rel3);
    return 1;
}

// The trigger is dist plus margin before the point, but never earlier than endOffset before the
// previous maneuver ends. Example: point 10000, dist 500, margin 50, previous end 9600, endOffset
// 30 give trigger max(9450, 9570) = 9570, start min(25, 0) = 0, stop max(-25, -380) = -25. Since
// gap 400 is below near 500, the near prompt speaks 430 and not 500.
void CRGSpeakActionWriter::MakeVOPAction(const _RG_JourneyProgress_t& progress, int timing, int dist,
                                         const CRGGuidePoint& p, const CRGGuidePoint& c, const CRGGuidePoint& n,
                                         bool thenClause) {
    if (IsInvalidAction(timing, &c)) return;
    const ClassDist k = GetClassDist(GetRoadClass(c));
    const int gap = c.GetAddDist() - End(p);
    // The near prompt is dropped when the gap cannot hold both the end offset and the margin.
    if (timing == 3 && gap < k.endOffset + k.margin) return;
    const int trigger = std::max(c.GetAddDist() - dist - k.margin, End(p) - k.endOffset);
    const int start = std::min(m_nStartWindow, trigger + k.endOffset - End(p));
    const int stop = std::max(m_nStopWindow, trigger + k.margin - c.GetAddDist());
    const bool nearPrompt = timing == 3;
    const int spoken = nearPrompt && gap < k.nearDist ? c.GetAddDist() - trigger : dist;
    // The far and middle prompts put the comma before the maneuver, the
    // near prompt before "然后".
    CVString voice, manual;
    Dist(voice, spoken);
    Code(voice, 128);
    if (thenClause && !nearPrompt) Code(voice, 103);
    MakeVoiceString(timing, &p, c, voice);
    manual = kDistMarker;
    Code(manual, 128);
    // The manual string of the near prompt uses the timing-2 wording.
    MakeVoiceString(nearPrompt ? 2 : timing, &p, c, manual);
    if (thenClause) {
        CVString clause;
        if (nearPrompt) Code(clause, 103);
        Code(clause, 90);
        MakeVoiceString(5, &c, n, clause);
        voice += clause;
        manual += clause;
    }
    Code(voice, 104);
    Code(manual, 104);
    CRGSpeakAction* a = NewAction(progress, trigger, c.GetAddDist(), start, stop, timing, 14);
    if (a == nullptr) return;
    a->SetVoiceCodeString(voice);
    a->SetManualVoiceCodeString(manual);
    Save(a);
}

// Anchored at immediate distance plus a third of the margin before the point; margin 60 adds 20.
// It is dropped when the gap is shorter than endOffset plus margin, and it never starts before
// endOffset ahead of the previous maneuver's end.
void CRGSpeakActionWriter::MakeVOPMNAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p,
                                           const CRGGuidePoint& c, const CRGGuidePoint& n, bool thenClause) {
    const ClassDist k = GetClassDist(GetRoadClass(c));
    if (c.GetAddDist() - End(p) < k.endOffset + k.margin) return;
    const int third = k.margin / 3;
    const int trigger = std::max(c.GetAddDist() - k.immediate - third, End(p) - k.endOffset);
    const int start = std::min(m_nStartWindow, trigger + k.endOffset - End(p));
    const int stop = std::max(m_nStopWindow, trigger + third - c.GetAddDist());
    CVString body;
    MakeVoiceString(4, &p, c, body);
    if (thenClause) {
        Code(body, 103);
        Code(body, 90);
        MakeVoiceString(5, &c, n, body);
    }
    CVString voice = body;
    Code(voice, 104);
    CVString manual = kDistMarker;
    Code(manual, 128);
    manual += body;
    Code(manual, 104);
    CRGSpeakAction* a = NewAction(progress, trigger, c.GetAddDist(), start, stop, 4, 14);
    if (a == nullptr) return;
    a->SetVoiceCodeString(voice);
    a->SetManualVoiceCodeString(manual);
    Save(a);
}

// Only ring branches longer than immediate plus margin get this prompt. It is anchored endOffset
// before the entry and speaks the distance to the ring's end, which is also the guide distance
// given to the action. Its start offset is 0.
void CRGSpeakActionWriter::MakeCrossInAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p,
                                             const CRGGuidePoint& c, const CRGGuidePoint& n, bool thenClause) {
    if (!IsBranch(c) || (c.GetBranchInfo().unSubKind & RG_GP_Branch_Ring) == 0) return;
    const ClassDist k = GetClassDist(GetRoadClass(c));
    if (c.GetLength() <= k.immediate + k.margin) return;
    const int trigger = c.GetAddDist() - k.endOffset;
    const int stop = std::max(m_nStopWindow, trigger + k.margin - End(c));
    CVString body;
    MakeVoiceString(6, &p, c, body);
    if (thenClause) {
        Code(body, 103);
        Code(body, 90);
        MakeVoiceString(5, &c, n, body);
    }
    CVString voice;
    Dist(voice, End(c) - trigger);
    Code(voice, 128);
    voice += body;
    Code(voice, 104);
    CVString manual = kDistMarker;
    Code(manual, 128);
    manual += body;
    Code(manual, 104);
    CRGSpeakAction* a = NewAction(progress, trigger, End(c), 0, stop, 6, 14);
    if (a == nullptr) return;
    a->SetVoiceCodeString(voice);
    a->SetManualVoiceCodeString(manual);
    Save(a);
}

// Speaks the next maneuver n from the end of the current one. For far or middle spacing, or a
// straight road-name change at near or destination spacing, a distance or keep-going sentence is
// made and keep-going prompts follow. For close spacing, or two very close pairs in a row, a
// sentence is anchored at the earlier of the current end less endOffset and n itself.
void CRGSpeakActionWriter::MakeVOPAAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& c,
                                          const CRGGuidePoint& n, const CRGGuidePoint& nn, int rel1, int rel2,
                                          int rel3) {
    if (IsInvalidAction(5, &n)) return;
    const ClassDist k = GetClassDist(GetRoadClass(c));
    const ClassDist kn = GetClassDist(GetRoadClass(n));
    const int gap = n.GetAddDist() - End(c);
    const _RG_GP_Branch_t& nb = n.GetBranchInfo();
    const bool straightRename = IsBranch(n) && (n.GetGPInfo().unGPKind & RG_GP_Kind_RoadNameChange) != 0 &&
                                nb.enManeuverKind == NE_Maneuver_Kind_Front;
    CVString voice, manual;
    int trigger = 0, stop = 0, timing = 0;
    bool direct = false;
    if (rel2 == RG_GP_Relation_Far || rel2 == RG_GP_Relation_Middle ||
        ((rel2 == RG_GP_Relation_Near || rel2 == RG_GP_Relation_Dest) && straightRename)) {
        direct = true;
        // direct is already set, so keep-going prompts are made even when the gap is too short for
        // this sentence.
        if (gap > k.margin - k.endOffset) {
            trigger = End(c) - k.endOffset;
            stop = std::max(m_nStopWindow, trigger + k.margin - n.GetAddDist());
            if (rel2 == RG_GP_Relation_Far) {
                Code(voice, 81);
                Code(voice, 100);
                CRGVCContainer::ConnectRGDirectSpeakDist(voice, static_cast<unsigned int>(kn.direct),
                                                         static_cast<unsigned int>(n.GetAddDist() - c.GetAddDist()));
                Code(manual, 81);
                Code(manual, 100);
                manual += kDistMarker;
            } else {
                Dist(voice, n.GetAddDist() - c.GetAddDist());
                Code(voice, 128);
                MakeVoiceString(5, &c, n, voice);
                manual = kDistMarker;
                Code(manual, 128);
                MakeVoiceString(5, &c, n, manual);
            }
        }
    } else if ((rel2 == RG_GP_Relation_Close ||
                (rel2 == RG_GP_Relation_VeryClose && rel1 == RG_GP_Relation_VeryClose)) &&
               gap + k.endOffset - k.margin >= 1) {
        // Example: current end 5000, endOffset 30, n at 5020 gives trigger min(4970, 5020) = 4970.
        trigger = std::min(End(c) - k.endOffset, n.GetAddDist());
        stop = trigger + k.margin - n.GetAddDist();
        if (rel2 == RG_GP_Relation_Close) {
            Dist(voice, n.GetAddDist() + k.endOffset - c.GetAddDist());
            Code(voice, 128);
            manual = kDistMarker;
            Code(manual, 128);
            CVString body;
            MakeVoiceString(5, &c, n, body);
            // A third maneuver very close behind n is joined into the same sentence.
            if (rel3 == RG_GP_Relation_VeryClose && nn.IsValid() && !nn.IsVIA() && !nn.IsDest()) {
                Code(body, 103);
                Code(body, 90);
                MakeVoiceString(5, &n, nn, body);
            }
            voice += body;
            manual += body;
        } else {
            // Only this branch gives the action a nonzero timing; the others keep 0.
            timing = 5;
            Code(voice, 81);
            MakeVoiceString(5, &c, n, voice);
            Code(manual, 81);
            manual += kDistMarker;
            Code(manual, 128);
            MakeVoiceString(5, &c, n, manual);
        }
    }
    // An empty voice string means no case applied or the gap was too short, and then no action is
    // saved.
    if (!voice.IsEmpty()) {
        Code(voice, 104);
        Code(manual, 104);
        CRGSpeakAction* a = NewAction(progress, trigger, n.GetAddDist(), 0, stop, timing, 14);
        if (a != nullptr) {
            a->SetVoiceCodeString(voice);
            a->SetManualVoiceCodeString(manual);
            Save(a);
        }
    }
    if (direct)
        MakeDirectAction(progress, c.GetAddDist() + kn.direct, n.GetAddDist() - kn.far - kn.directStop, n.GetAddDist(),
                         kn.direct);
}

// Only side values 1 and 2 add a phrase, choosing code 50 or 51; any other value leaves out
// unchanged.
void CRGSpeakActionWriter::ConnectSidePhrase(const CRGGuidePoint& gp, _RG_VoiceCode_Enum who, CVString& out) {
    const int side = gp.GetVIAInfo().nVIA;
    if (side != 1 && side != 2) return;
    Code(out, 103);
    Code(out, who);
    Code(out, 110);
    Code(out, 117);
    Code(out, side == 1 ? 50 : 51);
    Code(out, 116);
}

// Trigger, start and stop are -1 because UpdateAction handles arrival actions apart from the
// timing window. The distance is set again here because NewAction measured it from -1. The replay
// body leaves out the side phrase.
int CRGSpeakActionWriter::MakeDestAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& c) {
    if (!c.IsDest()) return 4;
    CRGSpeakAction* a = NewAction(progress, -1, c.GetAddDist(), -1, -1, 0, 14);
    if (a == nullptr) return 9;
    a->SetDistFromVehicle(c.GetAddDist() - progress.nVehicleAddDist);
    a->SetDestArriveActionFlag(1);
    CVString arrive;
    Code(arrive, 94);
    Code(arrive, 95);
    Code(arrive, 83);
    CVString body = arrive;
    ConnectSidePhrase(c, RG_VoiceCode_Dest, body);
    CVString voice, manual;
    ArrivalSentences(body, arrive, voice, manual);
    a->SetVoiceCodeString(voice);
    a->SetManualVoiceCodeString(manual);
    return Save(a) ? 1 : 9;
}

// Anchored m_anRouteDist[0] plus margin before the point, clamped to at least 0 and to the
// previous maneuver's end. Example: point 5000, distance 300, margin 50 gives 4650; a previous end
// at 4800 moves it to 4800.
int CRGSpeakActionWriter::MakeArrivalAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p,
                                            const CRGGuidePoint& c, const CVString& body, bool via,
                                            unsigned int legIndex) {
    // Via points and ferries are announced at the ordinary-road distances
    // whatever the road.
    const ClassDist k = GetClassDist(RG_RoadClass_Other);
    int trigger = std::max(0, c.GetAddDist() - m_pConfig->m_anRouteDist[0] - k.margin);
    if (trigger < End(p)) trigger = End(p);
    const int start = std::min(m_nStartWindow, trigger + k.endOffset - End(p));
    const int stop = std::max(m_nStopWindow, trigger + k.margin - c.GetAddDist());
    CRGSpeakAction* a = NewAction(progress, trigger, c.GetAddDist(), start, stop, 3, 14);
    if (a == nullptr) return 9;
    CVString voice, manual;
    ArrivalSentences(body, body, voice, manual);
    a->SetVoiceCodeString(voice);
    a->SetManualVoiceCodeString(manual);
    if (via) a->SetVIAArriveActionFlag(1, legIndex);
    return Save(a) ? 1 : 9;
}

// Points not flagged as via 1 to 3 count as 4. legIndex is number - 1, which UpdateAction uses to
// mark that leg's destination passed.
int CRGSpeakActionWriter::MakeVIAAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p,
                                        const CRGGuidePoint& c) {
    if (!c.IsVIA()) return 4;
    const int number = c.IsVIA1() ? 1 : c.IsVIA2() ? 2 : c.IsVIA3() ? 3 : 4;
    CVString body;
    Code(body, 94);
    Code(body, 96);
    // A single via point is not numbered.
    if (number != 1 || (m_pRoute != nullptr && m_pRoute->GetLegSize() > 2)) Code(body, 155 + number);
    Code(body, 83);
    ConnectSidePhrase(c, static_cast<_RG_VoiceCode_Enum>(96), body);
    return MakeArrivalAction(progress, p, c, body, true, static_cast<unsigned int>(number - 1));
}

// Ferry points use the arrival timing but are not flagged as via, so no leg is marked passed.
int CRGSpeakActionWriter::MakeFerryAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& p,
                                          const CRGGuidePoint& c) {
    if (!c.IsFerryIn() && !c.IsFerryOut()) return 4;
    CVString body;
    Code(body, 94);
    Code(body, 69);
    return MakeArrivalAction(progress, p, c, body, false, 0);
}

// The distance starts at m_anAssistantDist[2] and may be replaced by GetAssistantActionGuideDist.
// No action is made unless that call and the phrase builder both return 1, and either failure
// still returns 1.
int CRGSpeakActionWriter::MakeOtherAction(const _RG_JourneyProgress_t& progress, const CRGGuidePoint& previous,
                                          const CRGGuidePoint& gp) {
    if (IsInvalidAssistantGuidePoint(previous, gp)) return 1;
    int dist = m_pConfig->m_anAssistantDist[2];
    const int distRet = GetAssistantActionGuideDist(gp, dist);
    CVString phrase;
    int level = 0;
    if (MakeOtherVoice(gp, dist, phrase, level) != 1 || distRet != 1) return 1;
    const ClassDist k = GetClassDist(GetRoadClass(gp));
    const int v = progress.nVehicleAddDist;
    int trigger = gp.GetAddDist() - dist - k.margin;
    // Only for joints ahead of the vehicle: any branch or via point between the vehicle and the
    // joint pushes the trigger to endOffset before that maneuver's end.
    if ((gp.GetGPInfo().unGPKind & RG_GP_Kind_Joint) != 0 && m_pMainGPs != nullptr && gp.GetAddDist() > v) {
        // Never before the end of a maneuver that comes first.
        _RG_GP_FetchDist_t window = {v, gp.GetAddDist() - v};
        _tamsu_vi::CVArray<CRGGuidePoint, const CRGGuidePoint&> before;
        if (m_pMainGPs->GetGuidePointByDist(&kJointHoldKind, &window, before) == 1) {
            for (int i = 0; i < before.GetSize(); ++i) trigger = std::max(trigger, End(before[i]) - k.endOffset);
        }
    }
    CRGSpeakAction* a = NewAction(progress, trigger, gp.GetAddDist(), std::min(m_nStartWindow, trigger - k.endOffset),
                                  std::max(m_nStopWindow, trigger + k.margin - gp.GetAddDist()), 0, level);
    if (a == nullptr) {
        CVLog::Log(5, "RG No Enough Memory!");
        return 3;
    }
    CVString voice;
    Code(voice, 81);
    voice += phrase;
    CVString manual;
    Code(manual, 81);
    manual += kDistMarker;
    manual += phrase;
    a->SetVoiceCodeString(voice);
    a->SetManualVoiceCodeString(manual);
    a->SetOtherActionFlag(1);
    if (!Save(a)) {
        CVLog::Log(5, "RG No Enough Memory!");
        return 3;
    }
    return 1;
}

// Makes keep-going prompts every interval from from up to to, each telling the remaining distance
// to target. Example: from 50, to 3050, interval 1000 gives three prompts at 50, 1050 and 2050,
// telling 2950, 1950 and 950 for target 3000. Returns 9 when the guide setting suppresses them or
// the range is shorter than one interval.
int CRGSpeakActionWriter::MakeDirectAction(const _RG_JourneyProgress_t& progress, int from, int to, int target,
                                           int interval) {
    const uint32_t word0 = m_stGuideSetting.aunWords[0];
    if (word0 == 1 || word0 == 2 || m_stGuideSetting.aunWords[1] != 0) return 9;
    // The 64-bit difference keeps a large to - from from overflowing int.
    if (static_cast<int64_t>(to) - from < interval) return 9;
    if (interval < 1) interval = 1;
    int64_t count = (static_cast<int64_t>(to) - from) / interval;
    // The interval is raised to 1 after the range check, so a nonpositive interval cannot divide
    // by zero; the count cap then bounds the loop.
    if (count > kMaxDirectActions) count = kMaxDirectActions;
    for (int64_t i = 0; i < count; ++i) {
        const int trigger = static_cast<int>(from + i * interval);
        CRGSpeakAction* a = NewAction(progress, trigger, target, m_nStartWindow, m_nStopWindow, 0, 11);
        // A failed allocation skips only that prompt; the rest are still made.
        if (a == nullptr) continue;
        CVString voice;
        Code(voice, 81);
        Code(voice, 100);
        const int64_t left = static_cast<int64_t>(target) - trigger;
        CRGVCContainer::ConnectRGDirectSpeakDist(voice, static_cast<unsigned int>(interval),
                                                 left > 0 ? static_cast<unsigned int>(left) : 0u);
        Code(voice, 104);
        CVString manual;
        Code(manual, 81);
        Code(manual, 100);
        manual += kDistMarker;
        Code(manual, 104);
        a->SetVoiceCodeString(voice);
        a->SetManualVoiceCodeString(manual);
        Save(a);
    }
    return 1;
}

// The first valid call only arms the throttle, recording the tick and vehicle distance without
// speaking. After that, a prompt is allowed after five minutes, or after two minutes once the
// vehicle has moved more than the link type's minimum travel. Unsigned tick subtraction keeps
// elapsed right across a counter wrap.
int CRGSpeakActionWriter::MakeRouteConditionAction(const _RG_JourneyProgress_t& progress) {
    if (progress.bValid == 0) return 1;
    if (m_pRoute == nullptr) return 7;
    const _Route_ShapeID_t& sid = progress.stMatchShapeID;
    CRPLink* link = nullptr;
    if (!m_pRoute->RouteShapeIDIsValid(sid) ||
        m_pRoute->GetLinkByID(_Route_LinkID_t{sid.nLegIdx, sid.nStepIdx, sid.nLinkIdx, 0}, &link) != 1 ||
        link == nullptr) {
        CVLog::Log(5, "RouteShapeID Param Error!");
        return 4;
    }
    const int minTravel = link->IsHighway()   ? m_pConfig->m_anRouteDist[1]
                          : link->IsFastway() ? m_pConfig->m_anRouteDist[2]
                                              : m_pConfig->m_anRouteDist[3];
    const unsigned int now = V_GetTickCountEx();
    const int v = progress.nVehicleAddDist;
    bool allowed = false;
    if (m_bRouteConditionArmed == 0) {
        m_bRouteConditionArmed = 1;
        m_unLastRouteConditionTick = now;
        m_nLastRouteConditionAddDist = v;
    } else {
        const unsigned int elapsed = now - m_unLastRouteConditionTick;
        allowed =
            elapsed > kRouteConditionRepeatMs ||
            (elapsed > kRouteConditionMoveMs && static_cast<int64_t>(v) - m_nLastRouteConditionAddDist > minTravel);
    }
    CVString phrase;
    int jamAddDist = 0;
    // The phrase is built even when the throttle blocks it, so lookup failures are still reported.
    const int ret = ConnectRouteConditionPhrase(&progress, phrase, jamAddDist);
    if (ret != 1 || phrase.IsEmpty()) return ret;
    Code(phrase, 104);
    if (!allowed) return 1;
    m_unLastRouteConditionTick = now;
    m_nLastRouteConditionAddDist = v;
    // Anchored at the vehicle, with stop v - jamAddDist, so the prompt stays valid until the jam
    // point is reached; level 1.
    CRGSpeakAction* a = NewAction(progress, v, jamAddDist, 1, v - jamAddDist, 0, 1);
    if (a == nullptr) {
        CVLog::Log(2, "RG --- No Enough Memory!");
        return 3;
    }
    a->SetVoiceCodeString(phrase);
    a->SetManualVoiceCodeString(phrase);
    if (!Save(a)) {
        CVLog::Log(2, "RG --- No Enough Memory!");
        return 3;
    }
    return 1;
}

// Each call moves a started action one step: Start lasts one call, then Run, then End, so an
// action counts as active for exactly one cycle. Example: trigger 9570 with start 25 and stop -25
// starts while the vehicle is between 9545 and 9595.
int CRGSpeakActionWriter::UpdateAction(const _RG_JourneyProgress_t* progress) {
    if (progress == nullptr) {
        CVLog::Log(2, "RG --- Invalid Param!");
        return 4;
    }
    const int v = progress->nVehicleAddDist;
    // Marks the via leg's destination node passed, both when the arrival prompt starts and when it
    // ends; out-of-range legs are ignored.
    auto markVIA = [this](const CRGSpeakAction& a) {
        unsigned int leg = 0;
        if (a.GetVIAArriveActionFlag(&leg) == 0 || m_pRoute == nullptr) return;
        if (leg < static_cast<unsigned int>(m_pRoute->GetLegSize()))
            (*m_pRoute)[static_cast<int>(leg)]->SetDestNodePass();
    };
    for (int i = 0; i < m_dqActions.GetSize(); ++i) {
        CRGSpeakAction& a = *static_cast<CRGSpeakAction*>(m_dqActions[i]);
        const _RG_Action_State_Enum s = a.GetActionState();
        if (a.GetDestArriveActionFlag() != 0) {
            // Spoken once, when the vehicle arrives.
            if (s == RG_Action_State_Start) {
                a.SetActionState(RG_Action_State_End);
            } else if (s == RG_Action_State_Created && progress->enGuideSubStatus == 4) {
                a.SetActionState(RG_Action_State_Start);
            }
            continue;
        }
        const int dist = a.GetAddDist() - v;
        a.SetDistFromVehicle(dist);
        bool finished = false;
        if (s == RG_Action_State_Created) {
            if (a.GetStartTiming() >= dist && dist >= a.GetStopTiming()) {
                a.SetActionState(RG_Action_State_Start);
                markVIA(a);
            }
        } else if (s == RG_Action_State_Start) {
            a.SetActionState(RG_Action_State_Run);
        } else if (s == RG_Action_State_Run) {
            a.SetActionState(RG_Action_State_End);
            markVIA(a);
            finished = true;
        }
        // An action not yet ended is ended early once the vehicle is past its stop offset or past
        // its guide point. This check is skipped for invalid progress, and the finished guard
        // keeps the via leg from being marked twice in one call.
        if (!finished && a.GetActionState() != RG_Action_State_End && progress->bValid != 0 &&
            (dist < a.GetStopTiming() || v > a.GetGPAddDist())) {
            a.SetActionState(RG_Action_State_End);
            markVIA(a);
        }
    }
    return 1;
}

}  // namespace navi
