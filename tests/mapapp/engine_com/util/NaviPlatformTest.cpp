// The navigation engine's event, allocator, log, clock and module directory.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "util/NEvent.h"
#include "util/NMem.h"
#include "vos/VAllocFault.h"
#include "util/NMutex.h"
#include "util/NaviFunc.h"
#include "util/NaviLog.h"

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed milliseconds on the monotonic clock, so the timing checks are unaffected by wall-clock
// changes.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(NEventTest, SetBeforeWaitIsConsumedOnceThenWaitTimesOut) {
    CNEvent event;
    EXPECT_EQ(1, event.SetEvent());
    EXPECT_EQ(1, event.SetEvent());  // a second set leaves a single signal
    Clock::time_point start = Clock::now();
    // The pending signal makes the unbounded Wait(-1) return 1 at once, and the wait consumes it.
    EXPECT_EQ(1, event.Wait(-1));
    EXPECT_LT(MsSince(start), 1000);
    start = Clock::now();
    // With no signal left, Wait(10) times out with 3 after at least 10 ms.
    EXPECT_EQ(3, event.Wait(10));
    long long waited = MsSince(start);
    EXPECT_GE(waited, 10);
    EXPECT_LT(waited, 2000);
}

TEST(NEventTest, WaitWakesWhenAnotherThreadSets) {
    CNEvent event;
    // Repeated rounds also show the condition stays usable between waits.
    for (int round = 0; round < 3; ++round) {
        // The setter signals after 20 ms while the main thread waits up to 10 s. Each thread is
        // joined, because destroying a joinable std::thread terminates the program.
        std::thread setter([&event] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            event.SetEvent();
        });
        EXPECT_EQ(1, event.Wait(10000));
        setter.join();
    }
    // The three waits used up every signal, so a 1 ms wait times out.
    EXPECT_EQ(3, event.Wait(1));
}

TEST(NEventTest, WithoutRecordEveryOperationFails) {
    // Arm(1) fails the allocation made during construction. The event then has no record: SetEvent
    // returns 0 and Wait returns 2 even without a limit.
    _tamsu_vi::VAllocFault::Arm(1);
    CNEvent event;
    _tamsu_vi::VAllocFault::Disarm();
    EXPECT_EQ(0, event.SetEvent());
    EXPECT_EQ(2, event.Wait(-1));
}

TEST(NMutexTest, LocksOnlyOnceCreated) {
    CNMutex mutex;
    // Before Create, Lock and Unlock return 0 and there is no handle.
    EXPECT_EQ(0, mutex.Lock(-1));
    EXPECT_EQ(0, mutex.Unlock());
    EXPECT_EQ(nullptr, mutex.GetHandle());
    _tamsu_vi::VAllocFault::Arm(1);
    // Create reports 0 when its allocation fails and can be called again afterwards to succeed.
    EXPECT_EQ(0, mutex.Create());
    _tamsu_vi::VAllocFault::Disarm();
    ASSERT_EQ(1, mutex.Create());
    EXPECT_EQ(1, mutex.Lock(0));
    EXPECT_EQ(1, mutex.Unlock());
}

TEST(NMemTest, ZeroFilledBlocksAndNullForZero) {
    // A zero-byte request gives null, other blocks come back filled with zero, and NFree accepts
    // null.
    EXPECT_EQ(nullptr, NMalloc(0, __FILE__, __LINE__));
    auto* p = static_cast<unsigned char*>(NMalloc(16, __FILE__, __LINE__));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0, p[i]);
    NFree(p);
    NFree(nullptr);
}

TEST(NMemTest, AnswersNullForTheAllocationTheHookFails) {
    // Arm(2) fails only the second allocation, so the first and third succeed.
    _tamsu_vi::VAllocFault::Arm(2);
    void* first = NMalloc(8, __FILE__, __LINE__);
    void* second = NMalloc(8, __FILE__, __LINE__);
    void* third = NMalloc(8, __FILE__, __LINE__);
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, second);
    EXPECT_NE(nullptr, third);
    _tamsu_vi::VAllocFault::Disarm();
    NFree(first);
    NFree(third);
}

// Static counters record constructions and destructions across all instances. The test resets them
// so earlier runs do not count.
struct Counted {
    static int constructed;
    static int destroyed;
    Counted() { ++constructed; }
    ~Counted() { ++destroyed; }
    double value = 0;
};
int Counted::constructed = 0;
int Counted::destroyed = 0;

TEST(NMemTest, NNewKeepsCountAndNDeleteRunsEachDestructorOnce) {
    Counted::constructed = Counted::destroyed = 0;
    Counted* p = NNew<Counted>(3, __FILE__, __LINE__);
    ASSERT_NE(nullptr, p);
    // Aligned for any type on a 64-bit host; the 32-bit target keeps its plain
    // 4-byte count word.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % kNCountedHeaderSize);
    // NCountedBlockCount reads back the element count that NNew stored with the block.
    EXPECT_EQ(3, NCountedBlockCount(p));
    EXPECT_EQ(3, Counted::constructed);
    NDelete(p);
    EXPECT_EQ(3, Counted::destroyed);
    NDelete<Counted>(nullptr);
    // A negative count and a failed allocation both return null without running any constructor,
    // which leaves the count at 3.
    EXPECT_EQ(nullptr, NNew<Counted>(-1, __FILE__, __LINE__));
    _tamsu_vi::VAllocFault::Arm(1);
    EXPECT_EQ(nullptr, NNew<Counted>(1, __FILE__, __LINE__));
    _tamsu_vi::VAllocFault::Disarm();
    EXPECT_EQ(3, Counted::constructed);
}

class NaviLogTest : public ::testing::Test {
protected:
    // Capture runs per test and is stopped afterwards, so lines from one test never reach another.
    void SetUp() override { vi_log_capture_start(); }
    void TearDown() override { vi_log_capture_stop(); }
};

TEST_F(NaviLogTest, WritesMarkedLineAtErrorPriority) {
    ::CVLog::Log(5, "abc");
    ::CVLog::Log(5, "%d%%", 50);  // the formatted "%" is written as it stands
    // Level 5 is written at Android priority 6 under the tag "Navi Log", with the "<<<Navi>>>--->"
    // prefix and a trailing newline.
    std::vector<ViLogLine> lines = vi_log_capture_take();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(6, lines[0].prio);
    EXPECT_EQ("Navi Log", lines[0].tag);
    EXPECT_EQ("<<<Navi>>>--->abc\n", lines[0].text);
    EXPECT_EQ("<<<Navi>>>--->50%\n", lines[1].text);
}

TEST_F(NaviLogTest, DropsLowPriorityNullAndLongFormats) {
    ::CVLog::Log(4, "abc");
    ::CVLog::Log(-1, "abc");
    // A 512-character format is dropped before formatting. The earlier calls at level 4 and -1 are
    // dropped too, so nothing is captured.
    std::string longFormat(512, 'x');
    ::CVLog::Log(5, longFormat.c_str(), 0);  // not formatted: the format alone is too long
    EXPECT_TRUE(vi_log_capture_take().empty());
}

TEST_F(NaviLogTest, CutsLongMessageToFitWithNewline) {
    // A 2000-character message is cut so the whole line, including prefix and final newline, is
    // 511 characters.
    std::string big(2000, 'y');
    ::CVLog::Log(6, "%s", big.c_str());
    std::vector<ViLogLine> lines = vi_log_capture_take();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(511u, lines[0].text.size());
    EXPECT_EQ(0u, lines[0].text.find("<<<Navi>>>--->yyy"));
    EXPECT_EQ('\n', lines[0].text.back());
}

// A tick source the test controls, so wrap-around can be checked without waiting.
unsigned int g_fakeNow = 0;
unsigned int FakeNow() { return g_fakeNow; }

TEST(NaviClockTest, TickSourceCanBeReplacedAndRestored) {
    // 0xFFFFFFF0 is 16 below 2^32, so adding 0x20 wraps to 0x10 in unsigned arithmetic.
    g_fakeNow = 0xFFFFFFF0u;
    V_SetTickCountSource(&FakeNow);
    EXPECT_EQ(0xFFFFFFF0u, V_GetTickCountEx());
    g_fakeNow += 0x20;  // wraps
    EXPECT_EQ(0x10u, V_GetTickCountEx());
    // Null restores the real source; after a 5 ms sleep the difference is at least 5.
    V_SetTickCountSource(nullptr);
    unsigned int a = V_GetTickCountEx();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(V_GetTickCountEx() - a, 5u);
}

TEST(NaviModuleDirTest, CutsCommandLineAtLastSeparator) {
    using namespace std::string_literals;
    // The command-line file holds NUL-separated arguments, and only the first is used. The
    // directory ends at the last '/' or '\\', with '/' appended, so "C:\\apps\\navi.exe" gives
    // "C:\\apps/". A name with no separator, or "/init", gives "/".
    std::string path = std::string(::testing::TempDir()) + "navi_cmdline";
    struct Case {
        std::string cmdline;
        const char* expected;
    } cases[] = {
        {"/system/bin/app_process\0-Xzygote\0/x/y"s, "/system/bin/"},
        {"app_process", "/"},
        {"C:\\apps\\navi.exe", "C:\\apps/"},
        {"/init", "/"},
    };
    for (const Case& c : cases) {
        // The temporary ofstream is destroyed at the end of the statement, which closes and
        // flushes the file before V_SetCmdLineFile and the read.
        std::ofstream(path, std::ios::binary) << c.cmdline;
        V_SetCmdLineFile(path.c_str());
        char buf[64];
        // On success the caller's buffer is returned.
        EXPECT_EQ(buf, V_GetModuleDir(buf, sizeof buf)) << c.cmdline;
        EXPECT_STREQ(c.expected, buf) << c.cmdline;
    }
    // A buffer shorter than the command line reads only what fits.
    std::ofstream(path, std::ios::binary) << "/system/bin/app_process";
    // Nine bytes hold eight characters, "/system/", whose last separator is its final character,
    // so the result is "/system/".
    char small[9];
    EXPECT_STREQ("/system/", V_GetModuleDir(small, sizeof small));
    // A null buffer gives null.
    EXPECT_EQ(nullptr, V_GetModuleDir(nullptr, 64));
    // A command-line file that cannot be opened gives null.
    std::string missing = path + ".missing";
    V_SetCmdLineFile(missing.c_str());
    char buf[64];
    EXPECT_EQ(nullptr, V_GetModuleDir(buf, sizeof buf));
    // Null restores the default command-line file, which yields a directory.
    V_SetCmdLineFile(nullptr);
    EXPECT_NE(nullptr, V_GetModuleDir(buf, sizeof buf));
    std::remove(path.c_str());
}

TEST(NaviSgnTest, TreatsTinyMagnitudesAsZero) {
    // Sgn counts magnitudes up to 1e-9 as zero, while 2e-9 already has a sign.
    EXPECT_EQ(1, Sgn(2e-9));
    EXPECT_EQ(-1, Sgn(-2e-9));
    EXPECT_EQ(0, Sgn(1e-9));
    EXPECT_EQ(0, Sgn(-1e-9));
}

}  // namespace
