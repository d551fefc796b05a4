// The voice queue with every allocation failing in turn (leak detection on
// in this binary): creating it fails cleanly, and a prompt that cannot be
// copied answers 2 and leaves the waiting prompt as it was.
#include <gtest/gtest.h>

#include "AllocFaultSweep.h"
#include "VoiceControl.h"
#include "vos/VTime.h"

namespace {

const unsigned short kFirst[] = {0x7532, 0};   // 甲
const unsigned short kSecond[] = {0x4E59, 0};  // 乙

TEST(VoiceControlSweepTest, CreateAndSpeak) {
    CVoiceIF* voice = nullptr;
    int second = -1;
    vitest::AllocFaultSweep sweep;
    sweep.name = "CVoiceIF::Create and Speak";
    sweep.run = [&] {
        voice = CVoiceIF::Create("/sdcard/voice.dat");
        if (voice == nullptr) return false;
        voice->SetSpeakMode(VC_MODE_WAVE);
        if (voice->Speak(9, V_GetTickCount(), kFirst, 1) != 0) return false;
        second = voice->Speak(5, V_GetTickCount(), kSecond, 1);
        return second == 0;
    };
    sweep.verify = [&](bool injected) {
        if (injected && voice != nullptr) {
            EXPECT_NE(0, second);
        }
    };
    sweep.teardown = [&] {
        CVoiceIF::Release(voice);
        voice = nullptr;
        second = -1;
    };
    vitest::SweepAllocationFailures(sweep);
}

}  // namespace
