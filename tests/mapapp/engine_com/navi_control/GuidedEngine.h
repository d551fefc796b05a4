// The engine of the harness planned on the three-step route and guiding, and
// location results that it matches as given: shared by the tests of spoken
// out-messages.
#ifndef VI_TESTS_MAPAPP_ENGINE_COM_NAVI_CONTROL_GUIDEDENGINE_H
#define VI_TESTS_MAPAPP_ENGINE_COM_NAVI_CONTROL_GUIDEDENGINE_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NaviEngineTestSupport.h"

namespace vitest {

inline bool HasRouteResult(const std::vector<AnnouncedMessage>& messages) {
    for (const AnnouncedMessage& m : messages)
        if (m.type == 6) return true;
    return false;
}

// Plans the three-step route, selects it and starts real guidance.
inline void PlanAndStartGuide(EngineHarness& h) {
    auto& e = h.Engine();
    h.ServeThreeSteps(false);
    e.SetStartPos(EngineHarness::Node(1, 116.30, 39.90));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    dests.Add(EngineHarness::Node(1, 116.33, 39.93));
    e.SetDests(dests);
    e.SetCalcMode(1);
    unsigned int id = 0;
    e.CalcRoute(id, 0);
    ASSERT_TRUE(h.WaitFor(HasRouteResult));
    h.Settle();
    e.SelectRoute(1);
    e.StartRouteGuide();
    h.Settle();
}

// Posts a location result that the engine takes as matched with the state
// (3 on the route, 1 off it) at addDist metres along the first link.
inline void DriveScripted(EngineHarness& h, double lon, double lat, float speed, int state, unsigned int addDist) {
    navi::_Match_Result_t m;
    std::memset(&m, 0, sizeof(m));
    m.nMatchState = state;
    m.stMatchPos.stFixPos = {lon, lat};
    m.stMatchPos.stProjPos = {lon, lat};
    m.stMatchPos.fFixSpeed = speed;
    m.stMatchPos.fMatchSpeed = speed;
    m.stMatchPos.nFixKind = 2;
    m.stMatchPos.stShapeID = {0, 0, 0, 1, 0};
    m.stMatchPos.unAddDist = addDist;
    h.Engine().m_stScriptedMatch = m;
    h.Engine().m_bScriptedMatch = 1;
    navi::_NE_GPS_Result_t fix;
    std::memset(&fix, 0, sizeof(fix));
    fix.unChangeKind = 4;
    fix.nSource = 1;
    fix.bFixed = 1;
    fix.stFix.stPos = {lon, lat};
    fix.stFix.fSpeed = speed;
    fix.stFix.fAngle = 45;
    fix.stFix.nDRType = 2;
    fix.dConfidence = 1.0;
    navi::_Navi_Message_t message;
    std::memset(&message, 0, sizeof(message));
    message.unType = 7;
    std::memcpy(message.aucPayload, &fix, sizeof(fix));
    ASSERT_EQ(1, h.Engine().PostMessage(message));
}

}  // namespace vitest

#endif
