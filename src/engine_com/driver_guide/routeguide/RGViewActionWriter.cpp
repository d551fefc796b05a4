#include "driver_guide/routeguide/RGViewActionWriter.h"

#include <cstring>

#include "driver_guide/routeguide/RGConfig.h"
#include "route_plan/Route.h"
#include "util/NMem.h"
#include "util/NaviLog.h"
#include "vos/VCMMap.h"

namespace navi {

namespace {

const _RG_GP_Kind_t kBranchKind = {RG_GP_Kind_Branch, 511, 0, 0, 0, 0, 0};
// A buffer answering "buffered one more, ask again" is asked at most this
// often per cycle; the search goes on in the next cycle. (A route whose
// records the builder cannot step over would otherwise keep it asking.)
constexpr int kMaxBufferRounds = 64;
// "无名路" (GBK).
const char kUnnamedRoad[] = "\xCE\xDE\xC3\xFB\xC2\xB7";

// A picture name of the route data (default code page) into 32 units; a
// name that fills them is kept without a terminator, as the field allows.
void ConvertName(const char (&src)[36], uint16_t (&dst)[32]) {
    std::memset(dst, 0, sizeof dst);
    size_t n = strnlen(src, sizeof src);
    if (n == 0) return;
    _tamsu_vi::CVCMMap::MultiByteToWideChar(0, src, static_cast<int>(n), reinterpret_cast<unsigned short*>(dst), 32);
}

// At most 31 units and a terminator; "无名路" for an empty name.
void CopyRoadName(_tamsu_vi::CVString name, uint16_t (&dst)[32]) {
    std::memset(dst, 0, sizeof dst);
    if (name.IsEmpty()) name = kUnnamedRoad;
    int n = name.GetLength();
    if (n > 31) n = 31;
    for (int i = 0; i < n; ++i) dst[i] = name[i];
}

}  // namespace

CRGViewActionWriter::CRGViewActionWriter() : m_bDone(0) {}

void CRGViewActionWriter::Reset() {
    m_bDone = 0;
    m_clPrevGP.Reset();
    m_clCurGP.Reset();
    m_clThirdGP.Reset();
}

int CRGViewActionWriter::Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag,
                              int statusFlag) {
    CRGActionWriter::Init(route, main, second, startFlag, statusFlag);
    Reset();
    return 1;
}

int CRGViewActionWriter::Uninit() {
    CRGActionWriter::Uninit();
    Reset();
    return 1;
}

int CRGViewActionWriter::GetActiveAction(int index, CRGAction** action) {
    if (action == nullptr) {
        CVLog::Log(2, "RG --- Invalid Param!");
        return 4;
    }
    *action = GetShownAction(index);
    return 1;
}

int CRGViewActionWriter::MakeAction(const _RG_JourneyProgress_t* progress) {
    if (m_bDone != 0 || m_pMainGPs == nullptr || m_pConfig == nullptr) return 1;
    int ret = 2;
    // Up to the next branch point that has a picture.
    for (int round = 0; round < kMaxBufferRounds; ++round) {
        CRGGuidePoint next;
        if (m_clCurGP.IsValid()) {
            ret = m_pMainGPs->GetNextGuidePoint(&kBranchKind, m_clCurGP.GetID(), next);
            if (ret == 8) ret = m_pMainGPs->GetFirstGuidePoint(&kBranchKind, next);
        } else {
            ret = m_pMainGPs->GetFirstGuidePoint(&kBranchKind, next);
        }
        if (ret == 5 || ret == 6) m_bDone = 1;
        if (ret == 7) continue;
        if (ret != 1 && ret != 6) break;
        m_clPrevGP = m_clCurGP;
        m_clCurGP = next;
        if (m_clCurGP.GetBranchInfo().nGridCnt != 0 || m_bDone != 0) break;
    }
    if ((ret == 1 || ret == 6) && progress != nullptr && progress->bValid != 0 &&
        m_clCurGP.GetBranchInfo().nGridCnt != 0) {
        MakeGridMapAction(*progress);
        MakeDirectBoardAction(*progress);
        MakeDeformMapAction(*progress);
    }
    return 1;
}

int CRGViewActionWriter::GetTrigger(int& display) const {
    int cls = GetRoadClass(m_clCurGP);
    display = GetMiddleDist(cls);
    int trigger = m_clCurGP.GetAddDist() - display;
    if (m_clPrevGP.IsValid()) {
        int held = m_clPrevGP.GetAddDist() - GetEndOffset(cls);
        if (held > trigger) trigger = held;
    }
    return trigger;
}

void CRGViewActionWriter::MakeGridMapAction(const _RG_JourneyProgress_t& progress) {
    const _RG_GP_Branch_t& branch = m_clCurGP.GetBranchInfo();
    if (branch.nGridCnt == 0) return;
    CRGViewAction* view = NNew<CRGViewAction>(1, __FILE__, __LINE__);
    if (view == nullptr) {
        CVLog::Log(2, "RG --- No Enough Memory!");
        return;
    }
    int display = 0;
    int trigger = GetTrigger(display);
    int kind = branch.astGrid[0].nGridKind;
    view->SetViewKind(kind == 3                ? RG_ViewAction_Kind_DirectBoard
                      : kind == 1 || kind == 2 ? RG_ViewAction_Kind_GridMap
                                               : RG_ViewAction_Kind_None);
    view->SetDistFromVehicle(m_clCurGP.GetAddDist() - progress.nVehicleAddDist);
    view->SetAddDist(trigger);
    view->SetGPAddDist(m_clCurGP.GetAddDist());
    view->SetGPLength(m_clCurGP.GetLength());
    view->SetStartTiming(0);
    view->SetStopTiming(trigger - m_clCurGP.GetAddDist());
    view->SetCrossWidth(static_cast<unsigned int>(branch.nOutRoadWidth));
    _RG_GridMap_Info_t& info = view->GridMapInfo();
    ConvertName(branch.astGrid[0].szBackground, info.szBackground);
    ConvertName(branch.astGrid[0].szArrow, info.szArrow);
    info.nDisplayDist = display;
    _tamsu_vi::CVString name;
    GetBranchGPInRoadName(m_clCurGP, name);
    CopyRoadName(name, info.szInRoadName);
    name.Empty();
    CRPLink* out = nullptr;
    if (m_clCurGP.GetLastOutLink(&out) == 1 && out != nullptr) name = out->GetName();
    CopyRoadName(name, info.szOutRoadName);
    if (!m_dqActions.PushBack(view)) {
        NDelete(view);
        CVLog::Log(2, "RG --- No Enough Memory!");
    }
}

// Boards would come from a fourth grid picture; branches carry at most three,
// so none is made.
void CRGViewActionWriter::MakeDirectBoardAction(const _RG_JourneyProgress_t&) {}

int CRGViewActionWriter::UpdateAction(const _RG_JourneyProgress_t* progress) {
    if (progress == nullptr) {
        CVLog::Log(2, "RG --- Invalid Param!");
        return 4;
    }
    if (progress->bValid == 0) return 1;
    const int v = progress->nVehicleAddDist;
    for (int i = 0; i < m_dqActions.GetSize(); ++i) {
        CRGViewAction* view = static_cast<CRGViewAction*>(m_dqActions[i]);
        view->SetDistFromVehicle(view->GetAddDist() - v);
        StepDisplayState(*view);
        // Shown pictures count down to the crossing (an ended one keeps its
        // last distance).
        if (view->GetActionState() == RG_Action_State_Start || view->GetActionState() == RG_Action_State_Run) {
            view->GridMapInfo().nRemainDist = view->GetGPAddDist() - view->GetGPLength() - v;
            view->GridMapInfo().nReserved = 0;
        }
    }
    return 1;
}

}  // namespace navi
