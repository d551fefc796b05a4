/*
 * Sends each call from the director to the three writers in a fixed order: speak, then view, then
 * sign. A writer that could not be allocated is skipped. Init records the main and second buffers
 * so that GetActiveAction and GetSpeakActionForManual can refuse to work before it, and Uninit
 * clears them again. GetActiveAction is the per-cycle entry: it trims, makes and updates every
 * writer's actions, then collects pointers to what each writer shows into the caller's empty
 * array.
 */
#include "driver_guide/routeguide/RGActionWriterControl.h"

#include "driver_guide/routeguide/RGSignActionWriter.h"
#include "driver_guide/routeguide/RGSpeakActionWriter.h"
#include "driver_guide/routeguide/RGViewActionWriter.h"
#include "util/NMem.h"
#include "util/NaviLog.h"

namespace navi {

CRGActionWriterControl::CRGActionWriterControl()
    : m_pSpeak(NNew<CRGSpeakActionWriter>(1, __FILE__, __LINE__)),
      m_pView(NNew<CRGViewActionWriter>(1, __FILE__, __LINE__)),
      m_pSign(NNew<CRGSignActionWriter>(1, __FILE__, __LINE__)),
      m_pMainGPs(nullptr),
      m_pSecondGPs(nullptr) {
    if (!IsValid()) CVLog::Log(5, "RG --- No Enough Memory!");
}

// Uninit runs first, while all three writers still exist, so each writer deletes its actions and
// drops the buffers before it is itself deleted.
CRGActionWriterControl::~CRGActionWriterControl() {
    Uninit();
    NDelete(m_pSpeak);
    NDelete(m_pView);
    NDelete(m_pSign);
}

namespace {

// Calls op on each writer that exists, speak, view, sign.
template <typename Op>
void ForEach(CRGActionWriter* speak, CRGActionWriter* view, CRGActionWriter* sign, Op op) {
    if (speak != nullptr) op(*speak);
    if (view != nullptr) op(*view);
    if (sign != nullptr) op(*sign);
}

}  // namespace

int CRGActionWriterControl::SetConfig(const CRGConfig* config) {
    ForEach(m_pSpeak, m_pView, m_pSign, [&](CRGActionWriter& w) { w.SetConfig(config); });
    return 1;
}

int CRGActionWriterControl::Init(CRoute* route, CRGGuidePoints* main, CRGGuidePoints* second, int startFlag,
                                 int statusFlag) {
    m_pMainGPs = main;
    m_pSecondGPs = second;
    ForEach(m_pSpeak, m_pView, m_pSign,
            [&](CRGActionWriter& w) { w.Init(route, main, second, startFlag, statusFlag); });
    return 1;
}

int CRGActionWriterControl::PrepareUninit() {
    ForEach(m_pSpeak, m_pView, m_pSign, [](CRGActionWriter& w) { w.PrepareUninit(); });
    return 1;
}

int CRGActionWriterControl::Uninit() {
    m_pMainGPs = nullptr;
    m_pSecondGPs = nullptr;
    ForEach(m_pSpeak, m_pView, m_pSign, [](CRGActionWriter& w) { w.Uninit(); });
    return 1;
}

int CRGActionWriterControl::ChangeGuideSetting(const _NE_Guide_Setting_t& setting) {
    ForEach(m_pSpeak, m_pView, m_pSign, [&](CRGActionWriter& w) { w.ChangeGuideSetting(setting); });
    return 1;
}

int CRGActionWriterControl::MakeAction(const _RG_JourneyProgress_t* progress) {
    ForEach(m_pSpeak, m_pView, m_pSign, [&](CRGActionWriter& w) { w.MakeAction(progress); });
    return 1;
}

int CRGActionWriterControl::UpdateAction(const _RG_JourneyProgress_t* progress) {
    ForEach(m_pSpeak, m_pView, m_pSign, [&](CRGActionWriter& w) { w.UpdateAction(progress); });
    return 1;
}

int CRGActionWriterControl::TrimAction(const _RG_JourneyProgress_t* progress) {
    ForEach(m_pSpeak, m_pView, m_pSign, [&](CRGActionWriter& w) { w.TrimAction(progress); });
    return 1;
}

// This only ever lowers *dist, so the caller must seed it. The result is true when *dist is no
// longer 999999999, the value a writer with no action reports. Example: seeded with 999999999,
// with writers reporting 1200, nothing and 800, it ends at 800 and returns true.
bool CRGActionWriterControl::GetNearestActionAddDist(const _RG_JourneyProgress_t* progress, int* dist) {
    if (dist == nullptr) return false;
    ForEach(m_pSpeak, m_pView, m_pSign, [&](CRGActionWriter& w) {
        int d = 0;
        if (w.GetNearestActionAddDist(progress, d) && d < *dist) *dist = d;
    });
    return *dist != 999999999;
}

int CRGActionWriterControl::GetSpeakActionForManual(const _RG_JourneyProgress_t* progress, CRGSpeakAction** action) {
    if (m_pMainGPs == nullptr || m_pSecondGPs == nullptr || m_pSpeak == nullptr) {
        CVLog::Log(2, "CRGActionWriterControl No Init!");
        return 2;
    }
    return m_pSpeak->ManualMakeAction(progress, action);
}

template <typename Writer>
bool CRGActionWriterControl::Collect(Writer* writer, int first, _tamsu_vi::CVArray<CRGAction*, CRGAction*>& actions) {
    int count = writer->GetActiveActionCount();
    // A negative first is treated as 0. The view writer passes count - 1, which is -1 when it has
    // no action, and the loop then runs zero times. Example: count 3 and first 2 collect index 2
    // only.
    for (int i = first < 0 ? 0 : first; i < count; ++i) {
        CRGAction* a = nullptr;
        if (writer->GetActiveAction(i, &a) != 1) {
            CVLog::Log(5, "RG --- Fail!");
            return false;
        }
        // A writer may answer 1 with no action at an index; that slot is skipped and is not an
        // error.
        if (a == nullptr) continue;
        int before = actions.GetSize();
        actions.Add(a);
        // The size check catches an Add that could not grow the array.
        if (actions.GetSize() != before + 1) return false;
    }
    return true;
}

int CRGActionWriterControl::GetActiveAction(const _RG_JourneyProgress_t* progress,
                                            _tamsu_vi::CVArray<CRGAction*, CRGAction*>& actions) {
    // The array must arrive empty so that it holds only this cycle's actions.
    if (progress == nullptr || actions.GetSize() != 0) {
        CVLog::Log(2, "RG --- Invalid Param!");
        return 4;
    }
    if (m_pMainGPs == nullptr || m_pSecondGPs == nullptr || !IsValid()) {
        CVLog::Log(2, "CRGActionWriterControl No Init!");
        return 2;
    }
    // Trimming first removes ended, passed actions before new ones are made. Updating last means
    // every action's distance from the vehicle, including the new ones, is current when collected.
    TrimAction(progress);
    MakeAction(progress);
    UpdateAction(progress);
    // Only the latest junction picture is shown.
    if (!Collect(m_pSpeak, 0, actions) || !Collect(m_pView, m_pView->GetActiveActionCount() - 1, actions) ||
        !Collect(m_pSign, 0, actions)) {
        // On any failure the partly filled array is emptied, so the caller never receives part of
        // a cycle.
        actions.RemoveAll();
        return 2;
    }
    return 1;
}

}  // namespace navi
