// The voice queue against the Java host object stand-in, inside a real VM:
// which prompt survives when prompts compete, what reaches the host's text
// to speech, and that Stop waits for the prompt being spoken.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "JvmEnvironment.h"
#include "VoiceControl.h"
#include "util/NaviFunc.h"
#include "vos/VTime.h"

namespace {

const char kHostClass[] = "com/tamsu/platform/comjni/map/navi/JNINavi";

const unsigned short* U(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }
unsigned int Len(const char16_t* s) { return static_cast<unsigned int>(std::char_traits<char16_t>::length(s)); }

class VoiceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vitest::startVm());
        env = vitest::env();
        ASSERT_NE(nullptr, env);
        cls = static_cast<jclass>(env->NewGlobalRef(env->FindClass(kHostClass)));
        ASSERT_NE(nullptr, cls);
        jobject host = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
        ASSERT_NE(nullptr, host);
        g_naviJavaVM = vitest::vm();
        g_naviHostObject = env->NewGlobalRef(host);
        env->DeleteLocalRef(host);
        SetInt("ttsState", 1);
        Spoken();
        voice = CVoiceIF::Create("/sdcard/voice.dat");
        ASSERT_NE(nullptr, voice);
    }
    void TearDown() override {
        Release();
        CVoiceIF::Release(voice);
        SetBool("holdSpeech", false);
        env->DeleteGlobalRef(g_naviHostObject);
        g_naviHostObject = nullptr;
        g_naviJavaVM = nullptr;
        env->DeleteGlobalRef(cls);
    }

    void SetInt(const char* field, int value) {
        env->SetStaticIntField(cls, env->GetStaticFieldID(cls, field, "I"), value);
    }
    int GetInt(const char* field) { return env->GetStaticIntField(cls, env->GetStaticFieldID(cls, field, "I")); }
    void SetBool(const char* field, bool value) {
        env->SetStaticBooleanField(cls, env->GetStaticFieldID(cls, field, "Z"), value ? JNI_TRUE : JNI_FALSE);
    }
    void Release() { env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "releaseSpeech", "()V")); }
    // Waits (bounded generously) until the host holds a prompt.
    bool WaitHeld() {
        for (int i = 0; i < 1000; ++i) {
            if (GetInt("held") > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The texts playTTSText received since the last call, and forgets them.
    std::vector<std::u16string> Spoken() {
        jfieldID f = env->GetStaticFieldID(cls, "spoken", "Ljava/util/ArrayList;");
        jobject list = env->GetStaticObjectField(cls, f);
        jclass listClass = env->GetObjectClass(list);
        std::vector<std::u16string> out;
        env->MonitorEnter(cls);
        jint size = env->CallIntMethod(list, env->GetMethodID(listClass, "size", "()I"));
        for (jint i = 0; i < size; ++i) {
            auto s = static_cast<jstring>(
                env->CallObjectMethod(list, env->GetMethodID(listClass, "get", "(I)Ljava/lang/Object;"), i));
            const jchar* units = env->GetStringChars(s, nullptr);
            out.emplace_back(reinterpret_cast<const char16_t*>(units), env->GetStringLength(s));
            env->ReleaseStringChars(s, units);
            env->DeleteLocalRef(s);
        }
        env->CallVoidMethod(list, env->GetMethodID(listClass, "clear", "()V"));
        env->MonitorExit(cls);
        env->DeleteLocalRef(listClass);
        env->DeleteLocalRef(list);
        return out;
    }
    int SpokenCount() {
        env->MonitorEnter(cls);
        jobject list = env->GetStaticObjectField(cls, env->GetStaticFieldID(cls, "spoken", "Ljava/util/ArrayList;"));
        jclass listClass = env->GetObjectClass(list);
        jint size = env->CallIntMethod(list, env->GetMethodID(listClass, "size", "()I"));
        env->MonitorExit(cls);
        env->DeleteLocalRef(listClass);
        env->DeleteLocalRef(list);
        return size;
    }
    // Starts the thread, lets it speak what waits (expected prompts, or a
    // moment when none is expected), stops it and answers what was spoken.
    // Stop alone would end the thread before it looked at the queue.
    std::vector<std::u16string> Drain(int expected) {
        EXPECT_EQ(1, voice->Start());
        if (expected == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < 1000 && SpokenCount() < expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        voice->Stop();
        return Spoken();
    }

    JNIEnv* env = nullptr;
    jclass cls = nullptr;
    CVoiceIF* voice = nullptr;
};

TEST_F(VoiceControlTest, CompetingPromptsLeaveFreshestMostImportant) {
    // Ticks relative to now; a prompt meant to stay fresh keeps >= 1000 ms
    // to spare.
    struct Case {
        int p1;
        int age1;
        int p2;
        const char16_t* left;
    } const cases[] = {
        {5, 0, 9, u"乙"},     // higher priority wins
        {9, 0, 5, u"甲"},     // whatever the order
        {5, 0, 5, u"乙"},     // equal: the later one
        {9, 3001, 5, u"乙"},  // stale goes, even with the higher priority
        {9, 2000, 5, u"甲"},  // still fresh: priority decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p1 * 100000 + c.age1 * 10 + c.p2);
        CVoiceIF::Release(voice);
        voice = CVoiceIF::Create(nullptr);
        ASSERT_NE(nullptr, voice);
        voice->SetSpeakMode(VC_MODE_TTS);
        unsigned int now = V_GetTickCount();
        EXPECT_EQ(0, voice->Speak(c.p1, now - c.age1, U(u"甲"), 1));
        EXPECT_EQ(0, voice->Speak(c.p2, now, U(u"乙"), 1));
        EXPECT_EQ(std::vector<std::u16string>{c.left}, Drain(1));
    }
}

TEST_F(VoiceControlTest, TextReachesHostOnlyWhenReadyAndWhole) {
    voice->SetSpeakMode(VC_MODE_TTS);
    SetInt("ttsState", 0);
    EXPECT_EQ(0, voice->Speak(5, V_GetTickCount(), U(u"前方隧道."), Len(u"前方隧道.")));
    EXPECT_TRUE(Drain(0).empty());

    CVoiceIF::Release(voice);
    voice = CVoiceIF::Create(nullptr);
    voice->SetSpeakMode(VC_MODE_TTS);
    SetInt("ttsState", 1);
    const char16_t* text = u"九百米后向右转弯,进入B.";
    EXPECT_EQ(0, voice->Speak(14, V_GetTickCount(), U(text), Len(text)));
    EXPECT_EQ(std::vector<std::u16string>{text}, Drain(1));

    // A length that leaves the rest of the caller's buffer, and its
    // terminator, out.
    CVoiceIF::Release(voice);
    voice = CVoiceIF::Create(nullptr);
    voice->SetSpeakMode(VC_MODE_TTS);
    EXPECT_EQ(0, voice->Speak(14, V_GetTickCount(), U(u"甲乙丙丁"), 2));
    EXPECT_EQ(std::vector<std::u16string>{u"甲乙"}, Drain(1));
}

TEST_F(VoiceControlTest, RefusedAndSilentPrompts) {
    // No speak mode yet: nothing to speak with.
    EXPECT_EQ(2, voice->Speak(5, V_GetTickCount(), U(u"甲"), 1));
    EXPECT_EQ(1, voice->SetSpeakMode(VC_MODE_TTS));
    EXPECT_EQ(1, voice->Speak(5, V_GetTickCount(), nullptr, 1));
    EXPECT_EQ(1, voice->Speak(5, V_GetTickCount(), U(u"甲"), 0));
    // Values outside the speakers keep the current mode.
    voice->SetSpeakMode(static_cast<_VC_Mode_Enum>(3));
    EXPECT_EQ(0, static_cast<CVoiceControl*>(voice)->GetSpeakMode());
    EXPECT_TRUE(Drain(0).empty());

    for (_VC_Mode_Enum mode : {VC_MODE_WAVE, VC_MODE_MP3}) {
        CVoiceIF::Release(voice);
        voice = CVoiceIF::Create(nullptr);
        voice->SetSpeakMode(mode);
        EXPECT_EQ(0, voice->Speak(5, V_GetTickCount(), U(u"甲"), 1));
        EXPECT_TRUE(Drain(0).empty());
        EXPECT_EQ(0, GetInt("held"));
    }
}

TEST_F(VoiceControlTest, PromptsWaitWhileOneIsSpokenAndStopWaitsForIt) {
    struct Case {
        int p1;
        const char16_t* t1;
        int p2;
        const char16_t* t2;
        const char16_t* next;
    } const cases[] = {
        // The engine's own prompts stamped when made: the later one waits.
        {14, u"偏航规划中.", 14, u"偏航规划成功.", u"偏航规划成功."},
        // A level-16 engine prompt behind a waiting guidance prompt.
        {14, u"五百米后向左转弯,进入C.", 16, u"您已超速.", u"您已超速."},
        {16, u"您已超速.", 14, u"五百米后向左转弯,进入C.", u"您已超速."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next == c.t1 ? "first" : "second");
        CVoiceIF::Release(voice);
        voice = CVoiceIF::Create(nullptr);
        voice->SetSpeakMode(VC_MODE_TTS);
        SetBool("holdSpeech", true);
        ASSERT_EQ(1, voice->Start());
        ASSERT_EQ(0, voice->Speak(14, V_GetTickCount(), U(u"甲"), 1));
        ASSERT_TRUE(WaitHeld());
        EXPECT_EQ(0, voice->Speak(c.p1, V_GetTickCount(), U(c.t1), Len(c.t1)));
        EXPECT_EQ(0, voice->Speak(c.p2, V_GetTickCount(), U(c.t2), Len(c.t2)));

        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            voice->Stop();
            stopped = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(stopped.load());  // the held prompt is still being spoken
        Release();
        stopper.join();
        EXPECT_TRUE(stopped.load());
        EXPECT_EQ((std::vector<std::u16string>{u"甲", c.next}), Spoken());
    }
}

TEST(VoiceSpeakTest, TextToSpeechEstimatesASecondPerThreeCharacters) {
    CVoiceTTS tts;
    struct Case {
        unsigned int length;
        unsigned int ms;
    } const cases[] = {{1, 1000}, {3, 1000}, {6, 2000}, {7, 3000}};
    for (const Case& c : cases) {
        unsigned int ms = 0;
        tts.GetSpeakTime(U(u"甲乙丙丁戊己庚"), c.length, &ms);
        EXPECT_EQ(c.ms, ms) << c.length;
    }
    // The silent speakers keep their defaults and estimate nothing.
    CVoiceWave wave;
    unsigned int ms = 77;
    wave.GetSpeakTime(U(u"甲"), 1, &ms);
    EXPECT_EQ(77u, ms);
    EXPECT_EQ(9, wave.GetVolume());
    EXPECT_EQ(4, wave.GetSpeakSpeed());
}

}  // namespace
