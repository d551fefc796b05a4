// The ticks of spoken prompts: the voice queue ages every prompt by the base
// layer's clock, so every play-sound out-message, the engine's own prompts and
// guidance prompts alike, must carry that clock's reading of its making.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuidedEngine.h"
#include "vos/VTime.h"

namespace {

using vitest::AnnouncedMessage;
using vitest::EngineHarness;

// True when tick lies in [from, to] on the wrapping 32-bit clock.
bool Within(unsigned int tick, unsigned int from, unsigned int to) { return tick - from <= to - from; }

TEST(NaviEngineSpeech, EveryPlaySoundCarriesTheBaseClockOfItsMaking) {
    EngineHarness h;
    h.Start();
    const unsigned int before = V_GetTickCount();
    vitest::PlanAndStartGuide(h);
    // A matched result 40 m along: the near prompt of the first turn (at
    // 200 m) is due.
    vitest::DriveScripted(h, 116.301, 39.901, 10, 3, 40);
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
