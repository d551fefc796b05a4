#include "driver_guide/routeguide/RGSpeakActionWriter.h"

#include "util/NaviLog.h"

namespace navi {

int CRGSpeakActionWriter::GetActiveActionCount() {
    int n = 0;
    for (int i = 0; i < m_dqActions.GetSize(); ++i)
        if (m_dqActions[i]->GetActionState() == RG_Action_State_Start) ++n;
    return n;
}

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

}  // namespace navi
