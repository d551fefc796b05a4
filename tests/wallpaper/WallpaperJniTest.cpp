// libQelvSample in a real VM: loaded by System.loadLibrary with its needed
// libraries, its natives bound by exported name and called through
// com.kelvadrane.qelv.QelvJNI and SystemEvents on a GL ES 2.0 pbuffer,
// reading the scenes the build generated into its data folder. The
// engine's clock is stepped by the test.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jni.h>

#include "EglContext.h"
#include "JvmEnvironment.h"
#include "QelvTestClock.h"

namespace {

// Init gets the same width and height the pbuffer is created with, a portrait 64 x 96 surface.
constexpr int kWidth = 64;
constexpr int kHeight = 96;

class WallpaperJni : public ::testing::Test {
protected:
    // Loaded once per suite from a static, so a failed load is kept in loaded_ and reported by
    // each test's SetUp instead of here.
    static void SetUpTestSuite() { loaded_ = vitest::loadLibrary("QelvSample"); }

    void SetUp() override {
        ASSERT_TRUE(loaded_) << "libQelvSample did not load";
        env_ = vitest::env();
        jni_ = env_->FindClass("com/kelvadrane/qelv/QelvJNI");
        events_ = env_->FindClass("com/kelvadrane/qelv/SystemEvents");
        // FindClass leaves a pending exception when a class is missing, so it is cleared before
        // the null checks and before any further JNI call.
        ASSERT_FALSE(vitest::checkAndClearException(env_));
        ASSERT_NE(jni_, nullptr);
        ASSERT_NE(events_, nullptr);
        ASSERT_TRUE(gl_.create(kWidth, kHeight, 2)) << gl_.error();
    }
    void TearDown() override {
        gl_.destroy();
        if (env_ != nullptr) vitest::checkAndClearException(env_);
    }

    // Each helper looks its static method up by name and JNI signature on every call; "(III)I"
    // takes memory, width and height and answers the status the tests compare with 0 or -1.
    jint init(jint memory) {
        return env_->CallStaticIntMethod(jni_, env_->GetStaticMethodID(jni_, "Init", "(III)I"), memory, kWidth,
                                         kHeight);
    }
    void updateAndRender() {
        env_->CallStaticVoidMethod(jni_, env_->GetStaticMethodID(jni_, "UpdateAndRender", "()V"));
    }
    jint shutdown() { return env_->CallStaticIntMethod(jni_, env_->GetStaticMethodID(jni_, "Shutdown", "()I")); }
    void post(jint id, jint type, jint param1, jint param2) {
        env_->CallStaticVoidMethod(events_, env_->GetStaticMethodID(events_, "PostEventToEngine", "(IIII)V"), id, type,
                                   param1, param2);
    }

    // Static because SetUpTestSuite has no instance to write to; it is defined outside the class
    // below.
    static bool loaded_;
    JNIEnv* env_ = nullptr;
    jclass jni_ = nullptr;
    jclass events_ = nullptr;
    vitest::EglContext gl_;
};

bool WallpaperJni::loaded_ = false;

TEST_F(WallpaperJni, SoundBridgeIsLoadedAsANeededLibrary) {
    // RTLD_NOLOAD answers a handle only for a library already in the process, so this checks
    // presence without loading it; dlclose drops the reference that check took.
    void* bridge = dlopen("libsoundbridge.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(bridge, nullptr) << "libsoundbridge.so is not in the process";
    if (bridge) dlclose(bridge);
}

TEST_F(WallpaperJni, JavaRunsTheLoadingScreenThenTheSceneAndShutsDown) {
    // The clock lives for the whole test, from before Init to the last frame.
    vitest::QelvTestClock clock;
    ASSERT_EQ(init(1 << 20), 0);
    ASSERT_FALSE(vitest::checkAndClearException(env_));

    clock.advanceMs(500);
    updateAndRender();
    ASSERT_FALSE(vitest::checkAndClearException(env_));
    // After one half-second frame the loading screen is up: the centre must show blue and the
    // corner (1, 1) opaque black.
    const vitest::Rgba loading = gl_.pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(loading.b, 40) << "the loading picture in the middle: " << loading;
    EXPECT_EQ(gl_.pixel(1, 1), (vitest::Rgba{0, 0, 0, 255}));

    for (int i = 0; i < 3; ++i) {
        clock.advanceMs(500);
        updateAndRender();
    }
    // This follows four half-second frames in all, the count the fixture's startInScene runs
    // before it asserts the scene is loaded.
    post(1, 0x4001, 300, 0);
    env_->CallStaticVoidMethod(jni_, env_->GetStaticMethodID(jni_, "MovePage", "()V"));
    ASSERT_FALSE(vitest::checkAndClearException(env_));
    for (int i = 0; i < 3; ++i) {
        clock.advanceMs(33);
        updateAndRender();
    }
    ASSERT_FALSE(vitest::checkAndClearException(env_));
    gl_.writePng("wallpaper_jni_scene");
    // y = kHeight - 2 is read as the top, as with GL's bottom-left pixel origin.
    const vitest::Rgba sky = gl_.pixel(kWidth / 2, kHeight - 2);
    EXPECT_GT(sky.b, sky.r) << "sky at the top: " << sky;

    EXPECT_EQ(shutdown(), 0);
    // Shutdown answers 0 again when nothing is running.
    EXPECT_EQ(shutdown(), 0) << "a second shutdown only logs";
    updateAndRender();  // nothing to draw with
    ASSERT_FALSE(vitest::checkAndClearException(env_));
}

TEST_F(WallpaperJni, InitWithoutMemoryFails) {
    // A memory size of 0 is refused with -1, and a shutdown after that failed Init still answers
    // 0.
    EXPECT_EQ(init(0), -1);
    EXPECT_EQ(shutdown(), 0);
}

}  // namespace
