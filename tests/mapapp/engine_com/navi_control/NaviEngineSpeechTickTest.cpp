// The ticks of spoken prompts: the voice queue ages every prompt by the base
// layer's clock, so every play-sound out-message, the engine's own prompts and
// guidance prompts alike, must carry that clock's reading of its making.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NaviEngineTestSupport.h"
#include "vos/VTime.h"

namespace {

using vitest::AnnouncedMessage;
using vitest::EngineHarness;

// True when tick lies in [from, to] on the wrapping 32-bit clock.
bool Within(unsigned int tick, unsigned int from, unsigned int to) { return tick - from <= to - from; }

TEST(NaviEngineSpeech, EveryPlaySoundCarriesTheBaseClockOfItsMaking) {
    EngineHarness h;
    h.Start();
    auto& e = h.Engine();
    h.ServeThreeSteps(false);
    const unsigned int before = V_GetTickCount();
    e.SetStartPos(EngineHarness::Node(1, 116.30, 39.90));
    _tamsu_vi::CVArray<navi::_NE_RouteNode_t> dests;
    dests.Add(EngineHarness::Node(1, 116.33, 39.93));
    e.SetDests(dests);
    e.SetCalcMode(1);
    unsigned int id = 0;
    e.CalcRoute(id, 0);
    ASSERT_TRUE(h.WaitFor([](const std::vector<AnnouncedMessage>& m) {
        for (const AnnouncedMessage& x : m)
            if (x.type == 6) return true;
        return false;
    }));
    h.Settle();
    e.SelectRoute(1);
    e.StartRouteGuide();
    h.Settle();
    // A matched result 40 m along: the near prompt of the first turn (at
    // 200 m) is due.
    navi::_Match_Result_t m;
    std::memset(&m, 0, sizeof(m));
    m.nMatchState = 3;
    m.stMatchPos.stFixPos = {116.301, 39.901};
    m.stMatchPos.stProjPos = {116.301, 39.901};
    m.stMatchPos.fFixSpeed = 10;
    m.stMatchPos.fMatchSpeed = 10;
    m.stMatchPos.nFixKind = 2;
    m.stMatchPos.stShapeID = {0, 0, 0, 1, 0};
    m.stMatchPos.unAddDist = 40;
    e.m_stScriptedMatch = m;
    e.m_bScriptedMatch = 1;
    navi::_Navi_Message_t fix;
    std::memset(&fix, 0, sizeof(fix));
    fix.unType = 7;
    navi::_NE_GPS_Result_t r;
    std::memset(&r, 0, sizeof(r));
    r.unChangeKind = 4;
    r.nSource = 1;
    r.bFixed = 1;
    r.stFix.stPos = {116.301, 39.901};
    r.stFix.fSpeed = 10;
    r.dConfidence = 1.0;
    std::memcpy(fix.aucPayload, &r, sizeof(r));
    ASSERT_EQ(1, e.PostMessage(fix));
    h.Settle();
    const unsigned int after = V_GetTickCount();

    int own = 0, guidance = 0;
    for (const AnnouncedMessage& a : h.Messages()) {
        if (a.type != 2) continue;
        SCOPED_TRACE(std::string(a.text.begin(), a.text.end()));
        EXPECT_TRUE(Within(a.record.uContent.stSound.unTickCount, before, after))
            << a.record.uContent.stSound.unTickCount << " not in " << before << ".." << after;
        if (a.text == u"路径规划成功." || a.text == u"行程引导开始.") {
            ++own;
        } else {
            ++guidance;
        }
    }
    EXPECT_EQ(2, own);
    EXPECT_GE(guidance, 1);
}

}  // namespace
