// The engine's spoken out-messages handed to the voice queue as the bridge
// hands them (level, tick, text), while the queue's speaker holds a prompt
// "being spoken": the ticks the producers stamp keep the prompts fresh, so
// the queue keeps the later of two equal prompts and the more important of
// two others, instead of dropping both as stale.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../navi_control/GuidedEngine.h"
#include "VoiceControl.h"
#include "vos/VTime.h"

namespace {

using vitest::AnnouncedMessage;
using vitest::EngineHarness;

// Records every prompt and holds each one until the test lets it go.
class HoldingSpeaker : public CVoiceSpeak {
public:
    int Speak(const unsigned short* text, unsigned int length) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_spoken.emplace_back(reinterpret_cast<const char16_t*>(text), length);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released >= m_spoken.size(); });
        return 0;
    }
    // Lets the prompt being spoken finish.
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    // True once count prompts have reached the speaker (5 s at most).
    bool WaitSpoken(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_spoken.size() >= count; });
    }
    std::vector<std::u16string> Spoken() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_spoken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::u16string> m_spoken;
    size_t m_released = 0;
};

std::vector<AnnouncedMessage> Prompts(EngineHarness& h) {
    std::vector<AnnouncedMessage> out;
    for (const AnnouncedMessage& m : h.Messages())
        if (m.type == 2 && !m.text.empty()) out.push_back(m);
    return out;
}

void HandOver(CVoiceIF& voice, const AnnouncedMessage& m) {
    const navi::_NE_PlaySound_t& s = m.record.uContent.stSound;
    ASSERT_EQ(0, voice.Speak(s.enLevel, s.unTickCount, reinterpret_cast<const unsigned short*>(m.text.c_str()),
                             static_cast<unsigned int>(m.text.size())));
}

TEST(VoiceBridge, EngineOutMessagesCompeteInTheQueueByLevelAndFreshness) {
    EngineHarness h;
    h.Start();
    vitest::PlanAndStartGuide(h);
    auto& e = h.Engine();
    navi::CRPLink* link = nullptr;
    ASSERT_EQ(1, e.RouteGuide().GetRoute()->GetLinkByID({0, 0, 0, 0}, &link));
    link->SetSpeedLimit(60);

    HoldingSpeaker speaker;
    auto* voice = static_cast<CVoiceControl*>(CVoiceIF::Create(nullptr));
    ASSERT_NE(nullptr, voice);
    voice->SetSpeakMode(VC_MODE_WAVE);
    CVoiceSpeak* own = voice->SwapSpeaker(VC_MODE_WAVE, &speaker);
    ASSERT_EQ(1, voice->Start());

    // 67 km/h 40 m along: guidance's near prompt (level 14) and the
    // engine's speeding prompt (level 16), queued behind the guidance one.
    h.Clear();
    vitest::DriveScripted(h, 116.3004, 39.9004, 18.65f, 3, 40);
    h.Settle();
    std::vector<AnnouncedMessage> prompts = Prompts(h);
    const AnnouncedMessage* guidance = nullptr;
    const AnnouncedMessage* speeding = nullptr;
    for (const AnnouncedMessage& m : prompts) {
        if (m.record.uContent.stSound.enLevel == 14) guidance = &m;
        if (m.record.uContent.stSound.enLevel == 16) speeding = &m;
    }
    ASSERT_NE(nullptr, guidance);
    ASSERT_NE(nullptr, speeding);
    EXPECT_EQ(u"您已超速,限速六十公里.", speeding->text);
    ASSERT_EQ(0, voice->Speak(5, V_GetTickCount(), reinterpret_cast<const unsigned short*>(u"甲"), 1));
    ASSERT_TRUE(speaker.WaitSpoken(1));
    HandOver(*voice, *guidance);
    HandOver(*voice, *speeding);
    speaker.Release();
    ASSERT_TRUE(speaker.WaitSpoken(2));
    const std::u16string speedingText = speeding->text;
    EXPECT_EQ(speedingText, speaker.Spoken()[1]);

    // Off the route: "偏航规划中." then, after the new route,
    // "偏航规划成功.", both level 14; the later one is spoken.
    h.Clear();
    vitest::DriveScripted(h, 116.31, 39.95, 12, 1, 0);
    ASSERT_TRUE(h.WaitFor(vitest::HasRouteResult));
    h.Settle();
    prompts = Prompts(h);
    ASSERT_GE(prompts.size(), 2u);
    EXPECT_EQ(u"偏航规划中.", prompts[0].text);
    EXPECT_EQ(u"偏航规划成功.", prompts[1].text);
    ASSERT_EQ(0, voice->Speak(5, V_GetTickCount(), reinterpret_cast<const unsigned short*>(u"乙"), 1));
    speaker.Release();  // lets the speeding prompt finish
    ASSERT_TRUE(speaker.WaitSpoken(3));
    HandOver(*voice, prompts[0]);
    HandOver(*voice, prompts[1]);
    speaker.Release();
    ASSERT_TRUE(speaker.WaitSpoken(4));
    speaker.Release();
    voice->Stop();
    EXPECT_EQ((std::vector<std::u16string>{u"甲", speedingText, u"乙", u"偏航规划成功."}), speaker.Spoken());
    voice->SwapSpeaker(VC_MODE_WAVE, own);
    CVoiceIF::Release(voice);
}

}  // namespace
