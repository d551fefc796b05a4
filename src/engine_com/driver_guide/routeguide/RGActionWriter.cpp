/*
 * Shared base for the action writers. It holds an owned deque of actions kept in order of guide
 * point add dist, plus the route and guide point lists it reads. SaveGP inserts each new action in
 * that order, and UpdateAction refreshes every action's distance from the vehicle each cycle.
 * StepDisplayState moves an action through created, start, run and end using its timing window,
 * and TrimAction frees ended actions once the vehicle is past their guide point. Helpers read the
 * m_pConfig tables, which must be set before they run, for road class, guide point relation and
 * assistant distances, and walk the route for branch road names.
 */
#include "driver_guide/routeguide/RGActionWriter.h"

#include <cstring>

#include "driver_guide/routeguide/RGConfig.h"
#include "driver_guide/routeguide/RGGuidePoints.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "util/NaviLog.h"

namespace navi {

namespace {

// At most this many unnamed ramp links are followed for a branch's road.
constexpr int kOutRoadLookAhead = 20;
// "辅路", the side-road word (GBK).
const char kSideRoadWord[] = "\xB8\xA8\xC2\xB7";

// Link kinds treated as ramp parts; the out-road search keeps walking past unnamed links of these
// kinds.
bool IsRampLike(const CRPLink& link) {
    return link.IsIC() || link.IsJCT() || link.IsMainSlaveChange() || link.IsSAPA();
}

}  // namespace

CRGActionWriter::CRGActionWriter()
    : m_pConfig(nullptr),
      m_pRoute(nullptr),
      m_pMainGPs(nullptr),
      m_pSecondGPs(nullptr),
      m_bStartFlag(0),
      m_bStatusFlag(0),
      m_stGuideSetting() {}

CRGActionWriter::~CRGActionWriter() { ClearActions(); }

void CRGActionWriter::ClearActions() {
    // The writer owns its actions: each is freed with NDelete before the deque is emptied.
    for (int i = 0; i < m_dqActions.GetSize(); ++i) NDelete(m_dqActions[i]);
    m_dqActions.RemoveAll();
}

// Replaces the route and guide point lists and frees any actions left over; always answers 1.
int CRGActionWriter::Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag, int statusFlag) {
    m_pRoute = route;
    m_pMainGPs = main;
    m_pSecondGPs = second;
    m_bStartFlag = startFlag;
    m_bStatusFlag = statusFlag;
    ClearActions();
    return 1;
}

// Ends every action that has been shown so the next cycle hides it; actions never shown stay
// created.
int CRGActionWriter::PrepareUninit() {
    for (int i = 0; i < m_dqActions.GetSize(); ++i) {
        if (m_dqActions[i]->GetActionState() != RG_Action_State_Created)
            m_dqActions[i]->SetActionState(RG_Action_State_End);
    }
    return 1;
}

// Keeps m_pRoute and m_bStatusFlag but clears the guide point lists, the start flag and all
// actions.
int CRGActionWriter::Uninit() {
    m_pMainGPs = nullptr;
    m_pSecondGPs = nullptr;
    m_bStartFlag = 0;
    ClearActions();
    return 1;
}

int CRGActionWriter::UpdateAction(const _RG_JourneyProgress_t* progress) {
    if (progress == nullptr) return 4;
    for (int i = 0; i < m_dqActions.GetSize(); ++i) {
        CRGAction* a = m_dqActions[i];
        // Negative once the vehicle is past the action's start. For example, add dist 1200 with
        // the vehicle at 1000 gives 200.
        a->SetDistFromVehicle(a->GetAddDist() - progress->nVehicleAddDist);
    }
    return 1;
}

int CRGActionWriter::TrimAction(const _RG_JourneyProgress_t* progress) {
    if (progress == nullptr) return 4;
    // Walks backwards so RemoveAt never shifts an entry not yet visited.
    for (int i = m_dqActions.GetSize() - 1; i >= 0; --i) {
        CRGAction* a = m_dqActions[i];
        if (a->GetActionState() != RG_Action_State_End) continue;
        // An ended action survives while progress is valid and its guide point is at or ahead of
        // the vehicle; invalid progress frees every ended action.
        if (progress->bValid != 0 && a->GetGPAddDist() >= progress->nVehicleAddDist) continue;
        NDelete(a);
        m_dqActions.RemoveAt(i);
    }
    return 1;
}

// Leaves the name unchanged here; callers run every name they find through it.
int CRGActionWriter::TransformRoadName(_tamsu_vi::CVString&) { return 1; }

bool CRGActionWriter::GetNearestActionAddDist(const _RG_JourneyProgress_t* progress, int& dist) {
    // 999999999 is both the answer when nothing is found and the starting minimum; only actions
    // strictly ahead of the vehicle count.
    dist = 999999999;
    if (progress == nullptr) return false;
    bool found = false;
    for (int i = 0; i < m_dqActions.GetSize(); ++i) {
        int add = m_dqActions[i]->GetAddDist();
        if (add > progress->nVehicleAddDist && add < dist) {
            dist = add;
            found = true;
        }
    }
    return found;
}

int CRGActionWriter::SaveGP(CRGAction* action, CNDeque<CRGAction*>& actions) {
    // A null action is logged and answered with 4; there is nothing to free.
    if (action == nullptr) {
        CVLog::Log(2, "RG Invalid Param!");
        return 4;
    }
    // Behind the last action whose guide point is not further on.
    int pos = actions.GetSize();
    while (pos > 0 && actions[pos - 1]->GetGPAddDist() > action->GetGPAddDist()) --pos;
    // Guide points 100, 300, 300, 500 and a new 300 put the insert at index 3, after both 300s, so
    // equal guide points keep their arrival order.
    if (pos == actions.GetSize()) {
        if (actions.PushBack(action)) return 1;
    } else if (actions.InsertAt(pos, action)) {
        return 1;
    }
    // A failed insert frees the action here and answers 3, so the caller must not use the action
    // afterwards.
    NDelete(action);
    return 3;
}

int CRGActionWriter::GetRoadClass(const CRGGuidePoint& gp) {
    CRPLink* in = nullptr;
    // Without an in link the guide point counts as other; the class indexes the per-class
    // configuration entries.
    if (gp.GetInLink(&in) != 1 || in == nullptr) return RG_RoadClass_Other;
    if (in->IsHighwayMain()) return RG_RoadClass_HighwayMain;
    if (in->IsFastwayMain()) return RG_RoadClass_FastwayMain;
    return RG_RoadClass_Other;
}

int CRGActionWriter::GetGPRelation(const CRGGuidePoint& gp, const CRGGuidePoint& next,
                                   _RG_GP_Relationship_Enum& relation) const {
    // With no next guide point the relation is none, still answered with 1.
    if (!next.IsValid()) {
        relation = RG_GP_Relation_None;
        return 1;
    }
    int cls = GetRoadClass(next);
    // m_anRelation holds two limit pairs per class: close and very close at cls*2, near and far
    // six entries further on.
    int closeLimit = m_pConfig->m_anRelation[cls * 2];
    int veryCloseLimit = m_pConfig->m_anRelation[cls * 2 + 1];
    int nearLimit = m_pConfig->m_anRelation[6 + cls * 2];
    int farLimit = m_pConfig->m_anRelation[6 + cls * 2 + 1];
    // The gap runs from the end of gp (add dist plus length) to the next guide point. For example,
    // gp at 1000 with length 50 and next at 1400 gives 350.
    int64_t gap = static_cast<int64_t>(next.GetAddDist()) - gp.GetAddDist() - gp.GetLength();
    // With a close limit of 300 and a very close limit of 100, a gap of 350 is dest (refined
    // below), 200 is close and 80 is very close.
    if (gap > closeLimit) {
        relation = RG_GP_Relation_Dest;
    } else {
        relation = gap > veryCloseLimit ? RG_GP_Relation_Close : RG_GP_Relation_VeryClose;
    }
    // A start or via guide point always goes on to the near/far split, whatever its gap.
    if (gp.IsStart() || gp.IsVIA()) relation = RG_GP_Relation_Dest;
    if (relation == RG_GP_Relation_Dest) {
        // With near 500 and far 2000, a gap of 350 is near, 1200 is middle and 3000 is far.
        if (gap < nearLimit) {
            relation = RG_GP_Relation_Near;
        } else {
            relation = gap < farLimit ? RG_GP_Relation_Middle : RG_GP_Relation_Far;
        }
    }
    // A destination as the next guide point overrides every earlier choice with dest.
    if (next.IsDest()) relation = RG_GP_Relation_Dest;
    return 1;
}

int CRGActionWriter::GetBranchGPInRoadName(const CRGGuidePoint& gp, _tamsu_vi::CVString& name) {
    CRPLink* in = nullptr;
    // Answers 1 even when no name is found, leaving name as it was passed in.
    if (!gp.IsValid() || gp.GetInLink(&in) != 1 || in == nullptr) return 1;
    name = in->GetName();
    return 1;
}

int CRGActionWriter::GetBranchGPOutRoadName(const CRGGuidePoint& gp, _tamsu_vi::CVString& name) {
    CRPLink* out = nullptr;
    if (!gp.IsValid() || m_pRoute == nullptr || gp.GetLastOutLink(&out) != 1 || out == nullptr) return 1;
    name = out->GetName();
    TransformRoadName(name);
    // A named first out link ends the search; otherwise the links after it on the route are tried.
    if (!name.IsEmpty()) return 1;
    const CRPLink* last = out;
    _Route_LinkID_t id = out->GetLinkID();
    for (int i = 0; i < kOutRoadLookAhead; ++i) {
        // Stops at the route's last link, or when the id cannot be advanced, or after
        // kOutRoadLookAhead links.
        if (m_pRoute->RouteLinkIDIsLast(id) || m_pRoute->RouteLinkIDAdd1(id) != 1) break;
        CRPLink* link = nullptr;
        if (m_pRoute->GetLinkByID(id, &link) != 1 || link == nullptr) break;
        last = link;
        name = link->GetName();
        TransformRoadName(name);
        // Stops at the first named link or the first link that is not ramp-like; last keeps the
        // final link examined.
        if (!name.IsEmpty() || !IsRampLike(*link)) break;
    }
    // Still unnamed after leaving by an IC, JCT or main-slave change and ending on a slave link:
    // the in road's name is used with the side-road word appended.
    if (name.IsEmpty() && (out->IsIC() || out->IsJCT() || out->IsMainSlaveChange()) && last->IsSlave()) {
        GetBranchGPInRoadName(gp, name);
        TransformRoadName(name);
        name += kSideRoadWord;
    }
    return 1;
}

int CRGActionWriter::GetAssistantActionGuideDist(const CRGGuidePoint& gp, int& dist) const {
    dist = 0;
    const _RG_GP_Info_t& info = gp.GetGPInfo();
    int row = -1;  // the assistant kind's first value in the configuration
    // The first matching kind wins, in the order joint, SAPA branch, construction, traffic safety,
    // area change. Rows step by three because the road class is added to choose one of three
    // entries per row.
    if ((info.unGPKind & RG_GP_Kind_Joint) != 0) {
        row = 0;
    } else if ((info.unGPKind & RG_GP_Kind_Branch) != 0 &&
               (info.stBranch.unSubKind & (RG_GP_Branch_SAPAExtra | RG_GP_Branch_SAPA)) != 0) {
        row = 3;
    } else if ((info.unGPKind & RG_GP_Kind_Construction) != 0) {
        uint32_t sub = info.stConstruction.unSubKind;
        // The first of bits 8, 4 and 16 that is set picks the row; if none is set, row stays -1
        // and dist stays 0.
        row = (sub & 8) != 0 ? 6 : (sub & 4) != 0 ? 9 : (sub & 16) != 0 ? 12 : -1;
    } else if ((info.unGPKind & RG_GP_Kind_TrafficSafety) != 0) {
        uint32_t sub = info.stTrafficSafety.unSubKind;
        if ((sub & 32) != 0) {
            // With bit 32 set, camera kind 1 uses row 15 and any other kind uses row 18.
            row = info.stTrafficSafety.nCameraKind == 1 ? 15 : 18;
        } else {
            static const struct {
                uint32_t bit;
                int row;
            } kSafety[] = {{64, 21}, {1, 24}, {2, 27}, {4, 30}, {8, 33}, {16, 36}};
            for (const auto& s : kSafety) {
                if ((sub & s.bit) != 0) {
                    row = s.row;
                    break;
                }
            }
        }
    } else if ((info.unGPKind & RG_GP_Kind_AreaChange) != 0) {
        row = 39;
    }
    if (row >= 0) dist = m_pConfig->m_anAssistantDist[row + GetRoadClass(gp)];
    // Answers 2 when no row matched or the configured distance is 0.
    return dist != 0 ? 1 : 2;
}

int CRGActionWriter::GetMargin(int roadClass) const {
    // One entry per road class 0, 1 and 2: the general table for index 0 and the writer-distance
    // table for the others; the three getters below use the same layout.
    const int v[3] = {m_pConfig->m_anGeneral[5], m_pConfig->m_anWriterDist[4], m_pConfig->m_anWriterDist[10]};
    return v[roadClass];
}

int CRGActionWriter::GetEndOffset(int roadClass) const {
    const int v[3] = {m_pConfig->m_anGeneral[4], m_pConfig->m_anWriterDist[3], m_pConfig->m_anWriterDist[9]};
    return v[roadClass];
}

int CRGActionWriter::GetMiddleDist(int roadClass) const {
    const int v[3] = {m_pConfig->m_anGeneral[6], m_pConfig->m_anWriterDist[0], m_pConfig->m_anWriterDist[6]};
    return v[roadClass];
}

int CRGActionWriter::GetImmediateDist(int roadClass) const {
    const int v[3] = {m_pConfig->m_anGeneral[3], m_pConfig->m_anWriterDist[2], m_pConfig->m_anWriterDist[8]};
    return v[roadClass];
}

void CRGActionWriter::StepDisplayState(CRGAction& action) {
    // For example, with start timing 800 and stop timing 50: at dist 900 the action stays created,
    // at 600 it becomes start, and the next cycle it becomes run.
    const int dist = action.GetDistFromVehicle();
    if (action.GetActionState() == RG_Action_State_Created) {
        if (action.GetStopTiming() < dist && dist < action.GetStartTiming())
            action.SetActionState(RG_Action_State_Start);
    } else if (action.GetActionState() == RG_Action_State_Start) {
        action.SetActionState(RG_Action_State_Run);
    }
    // Checked last and from any state, so a created action below the stop timing goes straight to
    // end.
    if (dist < action.GetStopTiming()) action.SetActionState(RG_Action_State_End);
}

// Counts every action that is not created, ended ones included.
int CRGActionWriter::CountShownActions() {
    int n = 0;
    for (int i = 0; i < m_dqActions.GetSize(); ++i)
        if (m_dqActions[i]->GetActionState() != RG_Action_State_Created) ++n;
    return n;
}

// index counts only shown actions, in deque order; past the last one the answer is nullptr.
CRGAction* CRGActionWriter::GetShownAction(int index) {
    for (int i = 0; i < m_dqActions.GetSize(); ++i) {
        if (m_dqActions[i]->GetActionState() == RG_Action_State_Created) continue;
        if (index-- == 0) return m_dqActions[i];
    }
    return nullptr;
}

}  // namespace navi
