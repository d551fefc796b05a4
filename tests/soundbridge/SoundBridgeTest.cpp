// libsoundbridge inside a real VM: loaded by System.loadLibrary (so the VM
// runs its JNI_OnLoad), then driven through QeSound_* against the recording
// com.kelvadrane.qelv.SoundPlayer.
#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <thread>
#include <vector>

#include "JvmEnvironment.h"
#include "LogLines.h"
#include "QeSound.h"

namespace {

class SoundBridge : public ::testing::Test {
protected:
    // Capture starts before the library loads so the lines JNI_OnLoad logs are kept in loadLines_
    // for the load test; each test's SetUp later starts capture again.
    static void SetUpTestSuite() {
        vi_log_capture_start();
        loaded_ = vitest::loadLibrary("soundbridge");
        loadLines_ = new Lines(vi_log_capture_take());
        JNIEnv* env = vitest::env();
        jclass cls = env->FindClass("com/kelvadrane/qelv/SoundPlayer");
        // Without the class the exception is cleared and loaded_ is set false, so every test stops
        // in SetUp with one message.
        if (cls == nullptr) {
            vitest::checkAndClearException(env);
            loaded_ = false;
            return;
        }
        // A global reference keeps the class usable across tests, past the local frame of this
        // call.
        player_ = static_cast<jclass>(env->NewGlobalRef(cls));
        env->DeleteLocalRef(cls);
    }
    static void TearDownTestSuite() {
        if (player_ != nullptr) vitest::env()->DeleteGlobalRef(player_);
        player_ = nullptr;
        delete loadLines_;
        loadLines_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(loaded_) << "libsoundbridge or SoundPlayer did not load";
        env_ = vitest::env();
        // The player's recorded calls and settings are reset before each test so answers and call
        // lists do not carry over.
        env_->CallStaticVoidMethod(player_, env_->GetStaticMethodID(player_, "reset", "()V"));
        ASSERT_FALSE(vitest::checkAndClearException(env_));
        vi_log_capture_start();
    }
    void TearDown() override {
        vi_log_capture_stop();
        // Clears any exception a test left pending, so the next test's JNI calls start clean.
        if (env_ != nullptr) vitest::checkAndClearException(env_);
    }

    // The calls SoundPlayer recorded since the last take.
    std::vector<std::string> Calls() {
        // Drains the player's recorded calls; a null array skips the loop, and deleting a null
        // local reference is allowed in JNI.
        auto arr = static_cast<jobjectArray>(env_->CallStaticObjectMethod(
            player_, env_->GetStaticMethodID(player_, "takeCalls", "()[Ljava/lang/String;")));
        std::vector<std::string> out;
        for (jsize i = 0; arr != nullptr && i < env_->GetArrayLength(arr); ++i) {
            auto s = static_cast<jstring>(env_->GetObjectArrayElement(arr, i));
            out.push_back(vitest::stringOf(env_, s));
            // Each element's reference is deleted at once so a long list does not pile up local
            // references.
            env_->DeleteLocalRef(s);
        }
        env_->DeleteLocalRef(arr);
        return out;
    }
    void SetStatic(const char* name, const char* sig, jvalue v) {
        jfieldID f = env_->GetStaticFieldID(player_, name, sig);
        // Only a signature starting with 'I' takes the int setter; every other signature goes to
        // the boolean setter.
        if (sig[0] == 'I')
            env_->SetStaticIntField(player_, f, v.i);
        else
            env_->SetStaticBooleanField(player_, f, v.z);
    }
    void SetOpenAnswer(int answer) {
        jvalue v;
        v.i = answer;
        // The value the player's open hands back to the bridge.
        SetStatic("openAnswer", "I", v);
    }
    void SetThrowOnCall(bool on) {
        jvalue v;
        v.z = on ? JNI_TRUE : JNI_FALSE;
        // When on, the player records each call and then throws.
        SetStatic("throwOnCall", "Z", v);
    }

    static bool loaded_;
    static Lines* loadLines_;
    static jclass player_;
    JNIEnv* env_ = nullptr;
};

bool SoundBridge::loaded_ = false;
Lines* SoundBridge::loadLines_ = nullptr;
jclass SoundBridge::player_ = nullptr;

TEST_F(SoundBridge, LoadingByJavaLogsAndAnswersJni14) {
    EXPECT_TRUE(HasLine(*loadLines_, ANDROID_LOG_INFO, "JNI_OnLoad", "Successfully.........."));
    // The VM accepted the answer; called again directly it gives the same.
    EXPECT_EQ(JNI_OnLoad(vitest::vm(), nullptr), 0x10004);
    EXPECT_TRUE(HasLine(vi_log_capture_take(), ANDROID_LOG_INFO, "JNI_OnLoad", "Successfully.........."));
}

TEST_F(SoundBridge, OnLoadOnAThreadWithoutEnvironmentFailsQuietly) {
    jint answer = 0;
    // A freshly started std::thread is not attached to the VM, so the bridge's GetEnv fails there.
    std::thread([&] { answer = JNI_OnLoad(vitest::vm(), nullptr); }).join();
    EXPECT_EQ(answer, -1);
    EXPECT_TRUE(vi_log_capture_take().empty());
    EXPECT_EQ(QeSound_BindJavaVM(vitest::vm()), vitest::vm());  // still bound
}

TEST_F(SoundBridge, OpenPassesPathAndOptionAndAnswersJavasId) {
    struct Case {
        int (*open)(const char*, int);
        const char* path;
        int option;
        int answer;
        const char* line;
        const char* call;
    };
    // Any non-zero option is true (256 must not become false); the path goes
    // over as modified UTF-8, non-ASCII text included.
    const Case cases[] = {
        {QeSound_OpenWav, "/sdcard/a.wav", 0, 5, "Open Wav File: /sdcard/a.wav", "OpenAudioFile(/sdcard/a.wav, false)"},
        {QeSound_OpenWav, "/sdcard/b.wav", 1, 0, "Open Wav File: /sdcard/b.wav", "OpenAudioFile(/sdcard/b.wav, true)"},
        {QeSound_OpenMIDI, "/sdcard/c.mid", 256, 9, "Open midi File: /sdcard/c.mid",
         "OpenAudioFile(/sdcard/c.mid, true)"},
        {QeSound_OpenMIDI, "/sdcard/音乐/ä.mid", -1, -7, "Open midi File: /sdcard/音乐/ä.mid",
         "OpenAudioFile(/sdcard/音乐/ä.mid, true)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetOpenAnswer(c.answer);
        EXPECT_EQ(c.open(c.path, c.option), c.answer);
        EXPECT_FALSE(vitest::checkAndClearException(env_));
        Lines lines = vi_log_capture_take();
        ASSERT_EQ(lines.size(), 1u);
        // MIDI opens log under the WAV tag too.
        EXPECT_TRUE(HasLine(lines, ANDROID_LOG_INFO, "QeSound_OpenWav", c.line));
        EXPECT_EQ(Calls(), std::vector<std::string>{c.call});
    }
}

TEST_F(SoundBridge, PlayStopCloseLogUnderTheirOwnNamesAndCallJava) {
    struct Case {
        void (*fn)(int);
        int id;
        const char* tag;
        const char* line;
        const char* call;
    };
    const Case cases[] = {
        {QeSound_PlayWav, 3, "QeSound_PlayWav", "Play Wav of id: 3", "PlayAudio(3)"},
        {QeSound_PlayMIDI, 4, "QeSound_PlayMIDI", "Play midi of id: 4", "PlayAudio(4)"},
        {QeSound_StopWav, 5, "QeSound_StopWav", "Stop Wav of id: 5", "StopAudio(5)"},
        {QeSound_StopMIDI, 0, "QeSound_StopMIDI", "Stop midi of id: 0", "StopAudio(0)"},
        {QeSound_CloseWav, -1, "QeSound_CloseWav", "Close Wav of id: -1", "CloseAudio(-1)"},
        {QeSound_CloseMIDI, 2147483647, "QeSound_CloseMIDI", "Close MIDI of id: 2147483647", "CloseAudio(2147483647)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        c.fn(c.id);
        EXPECT_FALSE(vitest::checkAndClearException(env_));
        Lines lines = vi_log_capture_take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(HasLine(lines, ANDROID_LOG_INFO, c.tag, c.line));
        EXPECT_EQ(Calls(), std::vector<std::string>{c.call});
    }
}

TEST_F(SoundBridge, ReleaseAllDoesNothing) {
    QeSound_ReleaseAllSoundResource();
    EXPECT_TRUE(vi_log_capture_take().empty());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SoundBridge, ExceptionsOfThePlayerStayPendingAndAFailedOpenAnswersMinusOne) {
    SetOpenAnswer(12);
    SetThrowOnCall(true);
    std::string thrown;
    // The open answers -1 instead of the configured 12 because the player threw, and the exception
    // stays pending for the caller.
    EXPECT_EQ(QeSound_OpenWav("/sdcard/a.wav", 1), -1);
    ASSERT_TRUE(vitest::checkAndClearException(env_, &thrown));
    EXPECT_EQ(thrown, "java.lang.IllegalStateException");

    void (*const voids[])(int) = {QeSound_PlayWav, QeSound_StopMIDI, QeSound_CloseWav};
    for (auto fn : voids) {
        // Each call must be followed by clearing its exception, since the next JNI call is not
        // allowed with one pending.
        fn(8);
        thrown.clear();
        EXPECT_TRUE(vitest::checkAndClearException(env_, &thrown));
        EXPECT_EQ(thrown, "java.lang.IllegalStateException");
    }
    // The player recorded every call before throwing, so all four reached Java.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OpenAudioFile(/sdcard/a.wav, true)", "PlayAudio(8)", "StopAudio(8)",
                                                 "CloseAudio(8)"}));
}

TEST_F(SoundBridge, NullPathAnswersMinusOneWithoutCallingJava) {
    // A null path is logged as "(null)" and answered -1 without any Java call.
    EXPECT_EQ(QeSound_OpenWav(nullptr, 1), -1);
    EXPECT_EQ(QeSound_OpenMIDI(nullptr, 0), -1);
    EXPECT_FALSE(vitest::checkAndClearException(env_));
    Lines lines = vi_log_capture_take();
    EXPECT_TRUE(HasLine(lines, ANDROID_LOG_INFO, "QeSound_OpenWav", "Open Wav File: (null)"));
    EXPECT_TRUE(HasLine(lines, ANDROID_LOG_INFO, "QeSound_OpenWav", "Open midi File: (null)"));
    EXPECT_TRUE(Calls().empty());
}

// Without an environment (no VM bound, or a thread the VM does not know)
// every call logs "GetEnv Error" and has no effect; opens answer -1.
TEST_F(SoundBridge, WithoutEnvironmentCallsLogAndDoNothing) {
    auto runAll = [] {
        std::vector<int> opens = {QeSound_OpenWav("/sdcard/a.wav", 1), QeSound_OpenMIDI("/sdcard/b.mid", 0)};
        QeSound_PlayWav(1);
        QeSound_StopMIDI(1);
        QeSound_CloseWav(1);
        return opens;
    };
    auto check = [&](const std::vector<int>& opens) {
        EXPECT_EQ(opens, (std::vector<int>{-1, -1}));
        Lines lines = vi_log_capture_take();
        int envErrors = 0;
        for (const auto& l : lines) {
            if (l.prio == ANDROID_LOG_ERROR && l.tag == "GetEnv" && l.text == "GetEnv Error") ++envErrors;
        }
        // Each of the five calls in runAll logs GetEnv Error once.
        EXPECT_EQ(envErrors, 5);
        // The call's own info line is still logged before the environment failure.
        EXPECT_TRUE(HasLine(lines, ANDROID_LOG_INFO, "QeSound_PlayWav", "Play Wav of id: 1"));
        EXPECT_TRUE(Calls().empty());
    };
    {
        SCOPED_TRACE("thread not attached");
        std::vector<int> opens;
        std::thread([&] { opens = runAll(); }).join();
        check(opens);
    }
    {
        SCOPED_TRACE("no VM bound");
        EXPECT_EQ(QeSound_BindJavaVM(nullptr), nullptr);
        std::vector<int> opens = runAll();
        // The VM is bound again right after runAll so later tests find it bound.
        QeSound_BindJavaVM(vitest::vm());
        check(opens);
    }
    EXPECT_FALSE(vitest::checkAndClearException(env_));
}

TEST_F(SoundBridge, WorksFromAnyAttachedThread) {
    SetOpenAnswer(21);
    int opened = 0;
    std::thread([&] {
        JNIEnv* env = nullptr;
        // An ASSERT failing here only returns from the lambda; the thread must detach before it
        // ends.
        ASSERT_EQ(vitest::vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
        opened = QeSound_OpenWav("/sdcard/t.wav", 0);
        QeSound_PlayWav(opened);
        vitest::vm()->DetachCurrentThread();
    }).join();
    EXPECT_EQ(opened, 21);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"OpenAudioFile(/sdcard/t.wav, false)", "PlayAudio(21)"}));
}

// The path string handed to Java must not outlive the call: on a native
// thread nothing pops local references, so one left behind per open would
// pin every path for the thread's life.
TEST_F(SoundBridge, PathStringIsReleasedAfterTheCall) {
    // After reset the player's open answers 1.
    ASSERT_EQ(QeSound_OpenWav("/sdcard/kept.wav", 1), 1);
    jclass system = env_->FindClass("java/lang/System");
    jmethodID gc = env_->GetStaticMethodID(system, "gc", "()V");
    jmethodID alive = env_->GetStaticMethodID(player_, "lastPathAlive", "()Z");
    bool stillAlive = true;
    // System.gc is only a request, so up to five rounds are tried, stopping as soon as the path is
    // reported gone.
    for (int round = 0; round < 5 && stillAlive; ++round) {
        env_->CallStaticVoidMethod(system, gc);
        stillAlive = env_->CallStaticBooleanMethod(player_, alive) == JNI_TRUE;
    }
    env_->DeleteLocalRef(system);
    EXPECT_FALSE(stillAlive);
}

}  // namespace
