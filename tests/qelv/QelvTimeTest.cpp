// The engine's clock and frame-rate counter on a test clock.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>

#include "QelvTestClock.h"
#include "QelvTime.h"

namespace {

TEST(QelvTime, ReadsMillisecondsSinceTheStart) {
    vitest::QelvTestClock clock;
    EXPECT_EQ(QelvTime_Init(), 751u);  // the millisecond part of the start (x.750 + 1 ms)
    EXPECT_EQ(QelvTime_Get(), 0u);
    clock.advanceUs(999);
    EXPECT_EQ(QelvTime_Get(), 0u);
    clock.advanceUs(1);
    EXPECT_EQ(QelvTime_Get(), 1u);
    clock.advanceMs(248);  // crosses a whole second: x+1.000
    EXPECT_EQ(QelvTime_Get(), 249u);
    clock.advanceMs(86400000);
    EXPECT_EQ(QelvTime_Get(), 86400249u);
}

TEST(QelvTime, ElapsedIsSharedByEveryCallerAndNeverWraps) {
    vitest::QelvTestClock clock;
    QelvTime_Init();
    clock.advanceMs(3);
    EXPECT_EQ(QelvTime_GetElapsed(), 3u);  // right after the start: small, not wrapped
    clock.advanceMs(16);
    EXPECT_EQ(QelvTime_GetElapsed(), 16u);
    EXPECT_EQ(QelvTime_GetElapsed(), 0u);  // a second caller sees only the time since the first
    clock.setFailing(true);
    EXPECT_EQ(QelvTime_Get(), 0xFFFFFFFFu);
    EXPECT_EQ(QelvTime_GetElapsed(), 0u);
    clock.setFailing(false);
    clock.advanceMs(5);
    EXPECT_EQ(QelvTime_GetElapsed(), 5u);
}

TEST(QelvTime, AFailingClockKeepsThePreviousStart) {
    vitest::QelvTestClock clock;
    clock.advanceMs(10);
    clock.setFailing(true);
    EXPECT_EQ(QelvTime_Init(), 750u);
    clock.setFailing(false);
    EXPECT_EQ(QelvTime_Get(), 11u);  // still measured from the clock's own start
}

TEST(QelvTime, FramesPerSecondOverFiveSecondWindows) {
    vitest::QelvTestClock clock;  // the first reading is 1 ms
    QelvFrameRate rate{77, -1.0f};
    testing::internal::CaptureStderr();
    vi_log_capture_start();
    const uint64_t start = clock.micros();
    for (int i = 0; i < 300; ++i) {
        // 300 frames spread over exactly 5000 ms (frame 0 at 1 ms, frame 299 at 5001 ms).
        uint64_t at = start + static_cast<uint64_t>(5000) * 1000 * static_cast<uint64_t>(i) / 299;
        clock.advanceUs(at - clock.micros());
        QelvTime_UpdateFPS(&rate);
        if (i == 0) {
            EXPECT_EQ(rate.frameCount, 1u);  // cleared at the window's first use
        }
        if (i == 298) {
            EXPECT_EQ(rate.framesPerSecond, -1.0f);  // no figure before the window is full
        }
    }
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    EXPECT_EQ(rate.frameCount, 300u);
    EXPECT_FLOAT_EQ(rate.framesPerSecond, 60.0f);
    EXPECT_NE(err.find("<QelvTime_UpdateFPS>FPS= 60.000\n"), std::string::npos) << err;
    EXPECT_TRUE(lines.empty());  // standard error only, not the Android log

    // The next window starts at the report: 30 frames over the next 5 s.
    for (int i = 1; i <= 30; ++i) {
        clock.advanceUs(5000000 / 30 + (i == 30 ? 5000000 % 30 : 0));
        QelvTime_UpdateFPS(&rate);
    }
    EXPECT_FLOAT_EQ(rate.framesPerSecond, 6.0f);
    EXPECT_EQ(rate.frameCount, 330u);
}

}  // namespace
