// The sound bridge in a VM whose SoundPlayer has none of the static methods
// the bridge calls (an instance open, other parameter lists, a missing stop):
// every call logs its own line, then its method-missing line, clears the
// look-up's exception and reaches nothing in Java; opens answer -1.
#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IsolatedVm.h"
#include "LogLines.h"
#include "QeSound.h"

namespace {

struct Case {
    const char* name;
    int (*call)();  // answers the open's result, or 0 for calls without one
    bool isOpen;
    const char* info;
    const char* error;
};

const Case kCases[] = {
    {"OpenWav", [] { return QeSound_OpenWav("/sdcard/a.wav", 1); }, true,
     "4 [QeSound_OpenWav] Open Wav File: /sdcard/a.wav",
     "6 [OpenAudio] com/kelvadrane/qelv/SoundPlayer OpenAudioFile method not found"},
    {"OpenMIDI", [] { return QeSound_OpenMIDI("/sdcard/b.mid", 1); }, true,
     "4 [QeSound_OpenWav] Open midi File: /sdcard/b.mid",
     "6 [OpenAudio] com/kelvadrane/qelv/SoundPlayer OpenAudioFile method not found"},
    // Both plays report under the MIDI tag.
    {"PlayWav", [] { return QeSound_PlayWav(1), 0; }, false, "4 [QeSound_PlayWav] Play Wav of id: 1",
     "6 [QeSound_PlayMIDI] com/kelvadrane/qelv/SoundPlayer PlayAudio method not found"},
    {"PlayMIDI", [] { return QeSound_PlayMIDI(2), 0; }, false, "4 [QeSound_PlayMIDI] Play midi of id: 2",
     "6 [QeSound_PlayMIDI] com/kelvadrane/qelv/SoundPlayer PlayAudio method not found"},
    {"StopWav", [] { return QeSound_StopWav(3), 0; }, false, "4 [QeSound_StopWav] Stop Wav of id: 3",
     "6 [QeSound_CloseMIDI] com/kelvadrane/qelv/SoundPlayer StopAudio method not found"},
    {"StopMIDI", [] { return QeSound_StopMIDI(4), 0; }, false, "4 [QeSound_StopMIDI] Stop midi of id: 4",
     "6 [QeSound_CloseMIDI] com/kelvadrane/qelv/SoundPlayer StopAudio method not found"},
    {"CloseWav", [] { return QeSound_CloseWav(5), 0; }, false, "4 [QeSound_CloseWav] Close Wav of id: 5",
     "6 [QeSound_CloseMIDI] com/kelvadrane/qelv/SoundPlayer CloseAudio method not found"},
    {"CloseMIDI", [] { return QeSound_CloseMIDI(6), 0; }, false, "4 [QeSound_CloseMIDI] Close MIDI of id: 6",
     "6 [QeSound_CloseMIDI] com/kelvadrane/qelv/SoundPlayer CloseAudio method not found"},
};

TEST(SoundBridgeWithMismatchedPlayer, CallsLogTheMissingMethodAndReachNothing) {
    JNIEnv* env = isolatedvm::env();
    ASSERT_NE(env, nullptr);
    jclass player = env->FindClass("com/kelvadrane/qelv/SoundPlayer");
    ASSERT_NE(player, nullptr) << "the mismatched SoundPlayer is not on the class path";
    vi_log_capture_start();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int answer = c.call();
        if (c.isOpen) {
            EXPECT_EQ(answer, -1);
        }
        EXPECT_FALSE(isolatedvm::takeException(env));
        EXPECT_EQ(Describe(vi_log_capture_take()), (std::vector<std::string>{c.info, c.error}));
    }
    vi_log_capture_stop();
    EXPECT_EQ(env->GetStaticIntField(player, env->GetStaticFieldID(player, "reached", "I")), 0);
    env->DeleteLocalRef(player);
}

}  // namespace
