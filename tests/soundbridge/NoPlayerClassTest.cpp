// The sound bridge in a VM whose class path has no SoundPlayer: every call
// logs its own line, then the class-missing line, clears the look-up's
// exception and has no effect; opens answer -1.
#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IsolatedVm.h"
#include "LogLines.h"
#include "QeSound.h"

namespace {

const char kMissing[] = "com/kelvadrane/qelv/SoundPlayer class not found";

struct Case {
    const char* name;
    int (*call)();  // answers the open's result, or 0 for calls without one
    bool isOpen;
    const char* info;
    const char* errorTag;
};

// Opens report the missing class under "OpenAudio", plays under the MIDI
// play tag, stops and closes under the MIDI close tag.
const Case kCases[] = {
    {"OpenWav", [] { return QeSound_OpenWav("/sdcard/a.wav", 1); }, true,
     "4 [QeSound_OpenWav] Open Wav File: /sdcard/a.wav", "OpenAudio"},
    {"OpenMIDI", [] { return QeSound_OpenMIDI("/sdcard/b.mid", 0); }, true,
     "4 [QeSound_OpenWav] Open midi File: /sdcard/b.mid", "OpenAudio"},
    {"PlayWav", [] { return QeSound_PlayWav(1), 0; }, false, "4 [QeSound_PlayWav] Play Wav of id: 1",
     "QeSound_PlayMIDI"},
    {"PlayMIDI", [] { return QeSound_PlayMIDI(2), 0; }, false, "4 [QeSound_PlayMIDI] Play midi of id: 2",
     "QeSound_PlayMIDI"},
    {"StopWav", [] { return QeSound_StopWav(3), 0; }, false, "4 [QeSound_StopWav] Stop Wav of id: 3",
     "QeSound_CloseMIDI"},
    {"StopMIDI", [] { return QeSound_StopMIDI(4), 0; }, false, "4 [QeSound_StopMIDI] Stop midi of id: 4",
     "QeSound_CloseMIDI"},
    {"CloseWav", [] { return QeSound_CloseWav(5), 0; }, false, "4 [QeSound_CloseWav] Close Wav of id: 5",
     "QeSound_CloseMIDI"},
    {"CloseMIDI", [] { return QeSound_CloseMIDI(6), 0; }, false, "4 [QeSound_CloseMIDI] Close MIDI of id: 6",
     "QeSound_CloseMIDI"},
};

TEST(SoundBridgeWithoutPlayerClass, CallsLogTheMissingClassAndHaveNoEffect) {
    JNIEnv* env = isolatedvm::env();
    ASSERT_NE(env, nullptr);
    vi_log_capture_start();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int answer = c.call();
        if (c.isOpen) {
            EXPECT_EQ(answer, -1);
        }
        // The failed look-up is answered by the result, not left pending.
        EXPECT_FALSE(isolatedvm::takeException(env));
        const std::string error = std::string("6 [") + c.errorTag + "] " + kMissing;
        EXPECT_EQ(Describe(vi_log_capture_take()), (std::vector<std::string>{c.info, error}));
    }
    vi_log_capture_stop();
}

}  // namespace
