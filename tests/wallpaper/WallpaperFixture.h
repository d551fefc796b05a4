// Fixtures of the wallpaper's tests: a folder of generated scenes per test
// (optionally altered), the engine's clock stepped by the test, and the
// GL ES 2.0 pbuffer the wallpaper draws on, current on the test thread as
// the host's GL thread would hold it. Every test starts from the library's
// load-time state and leaves the wallpaper shut down.
#ifndef QELV_TESTS_WALLPAPER_FIXTURE_H
#define QELV_TESTS_WALLPAPER_FIXTURE_H

#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EglContext.h"
#include "EngineRecorder.h"
#include "LoadModel_Pantelgo.h"
#include "QelvApp.h"
#include "QelvTestClock.h"
#include "WallpaperScenes.h"

namespace wptest {

using Files = std::map<std::string, std::vector<uint8_t>>;

inline std::string currentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

// Writes files into a fresh folder under the test output named after the
// current test; answers it with its trailing '/', or "" on failure.
inline std::string writeDataDir(const Files& files) {
    const std::string dir = vitest::testOutputDir() + "/wallpaper/" + currentTestName() + "/";
    if (std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()) != 0) return "";
    for (const auto& f : files) {
        if (!wallpaper::writeFileBytes(dir + f.first, f.second)) return "";
    }
    return dir;
}

inline int countLines(const std::vector<ViLogLine>& lines, int prio, const std::string& text) {
    int n = 0;
    for (const ViLogLine& l : lines) {
        if (l.prio == prio && l.tag == "Qelv" && l.text == text) ++n;
    }
    return n;
}

inline bool hasLineContaining(const std::vector<ViLogLine>& lines, int prio, const std::string& part) {
    for (const ViLogLine& l : lines) {
        if (l.prio == prio && l.tag == "Qelv" && l.text.find(part) != std::string::npos) return true;
    }
    return false;
}

class WallpaperTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;
    static constexpr int kMemory = 1 << 20;

    // The scene files of the test; the generated set unless a test changes
    // them before calling SetUp's helpers.
    virtual Files files() { return wallpaper::wallpaperFiles(); }

    void SetUp() override {
        ASSERT_TRUE(gl_.create(kWidth, kHeight, 2)) << gl_.error();
        clock_.reset(new vitest::QelvTestClock());
        dir_ = writeDataDir(files());
        ASSERT_FALSE(dir_.empty());
        QelvSample_SetDataDirectory(dir_.c_str());
        QelvSample_ResetLibraryState();
        resetEngineCalls();
        vi_log_capture_start();
    }

    void TearDown() override {
        QelvSample_Shutdown();
        QelvSample_ResetLibraryState();
        QelvSample_SetDataDirectory(nullptr);
        vi_log_capture_stop();
        clock_.reset();
        gl_.destroy();
    }

    int start() { return QelvSample_Init(kMemory, kWidth, kHeight); }

    // One frame after ms milliseconds of the engine's clock.
    void frame(uint64_t ms) {
        clock_->advanceMs(ms);
        QelvSample_UpdateAndRender();
    }

    // Starts and runs the loading screen out with frames of 0.5 s; the next
    // frame draws the scene.
    void startInScene() {
        ASSERT_EQ(start(), 0);
        for (int i = 0; i < 4; ++i) frame(500);
        ASSERT_EQ(g_GameState, 1);
        ASSERT_EQ(g_SceneLoaded, 1);
    }

    vitest::EglContext gl_;
    std::unique_ptr<vitest::QelvTestClock> clock_;
    std::string dir_;
};

}  // namespace wptest

#endif
