/*
 * Forwards each guidance call to a director that the constructor creates and this object owns. If
 * the director could not be created, every call answers 2. Every result except Init's goes through
 * Fold, so callers only ever see 1 or 2.
 */
#include "driver_guide/routeguide/RouteGuide.h"

#include "driver_guide/routeguide/RouteGuideDirector.h"
#include "util/NMem.h"

namespace navi {

CRouteGuide::CRouteGuide() : m_pDirector(NNew<CRouteGuideDirector>(1, __FILE__, __LINE__)), m_pRoute(nullptr) {}

CRouteGuide::~CRouteGuide() { NDelete(m_pDirector); }

int CRouteGuide::Init(const CRGConfig* config, _NE_Pixel_Format_Enum pixelFormat, _NE_SoundMode_Enum soundMode) {
    if (m_pDirector == nullptr) return 2;
    return m_pDirector->Init(config, pixelFormat, soundMode);
}

// The route is stored before the director answers, so GetRoute reports it even when building the
// buffers failed (the director's 3 is folded to 2).
int CRouteGuide::SetRouteResult(CRoute* route) {
    if (m_pDirector == nullptr) return 2;
    m_pRoute = route;
    return Fold(m_pDirector->SetRouteResult(route));
}

int CRouteGuide::SetNaviStatus(_NE_Guide_Status_Enum status, _NE_Guide_SubStatus_Enum subStatus) {
    if (m_pDirector == nullptr) return 2;
    return Fold(m_pDirector->SetNaviStatus(status, subStatus));
}

// Even without a director both outputs are written, as Invalid and None, so the caller never reads
// unset values.
int CRouteGuide::GetNaviStatus(_NE_Guide_Status_Enum& status, _NE_Guide_SubStatus_Enum& subStatus) const {
    if (m_pDirector == nullptr) {
        status = NE_Guide_Status_Invalid;
        subStatus = NE_Guide_SubStatus_None;
        return 2;
    }
    return Fold(m_pDirector->GetNaviStatus(status, subStatus));
}

int CRouteGuide::SetMapMatchResult(const _Match_Result_t* match) {
    if (m_pDirector == nullptr) return 2;
    return Fold(m_pDirector->SetMapMatchResult(match));
}

int CRouteGuide::ManualPlaySound() {
    if (m_pDirector == nullptr) return 2;
    return Fold(m_pDirector->ManualPlaySound());
}

int CRouteGuide::PopupCurActions(CRGEvents** events) {
    if (m_pDirector == nullptr) return 2;
    return Fold(m_pDirector->PopupCurEvents(events));
}

int CRouteGuide::ChangeGuideSetting(const _NE_Guide_Setting_t& setting) {
    if (m_pDirector == nullptr) return 2;
    return Fold(m_pDirector->ChangeGuideSetting(setting));
}

}  // namespace navi
