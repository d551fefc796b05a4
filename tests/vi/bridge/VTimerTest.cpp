// Timers with callbacks: slot limits, firing counts, restarts and the timer
// thread's end and restart. Passes are shortened from 100 ms to a few ms.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vos/VTimer.h"

using namespace _tamsu_vi;
using Clock = std::chrono::steady_clock;

namespace {

// Firings seen by the callback, with the time of each.
struct Firings {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Clock::time_point> at;
    std::vector<unsigned long> ids;

    static void Callback(unsigned long id, void* user) {
        Firings* f = static_cast<Firings*>(user);
        std::lock_guard<std::mutex> guard(f->lock);
        f->at.push_back(Clock::now());
        f->ids.push_back(id);
        f->changed.notify_all();
    }
    // Waits until at least n firings were seen; false after a generous limit.
    bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, limit, [&] { return at.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return at.size();
    }
};

int Running() {
    CVTimer::s_ListMutex.Lock();
    int r = CVTimer::s_bRunning;
    CVTimer::s_ListMutex.Unlock();
    return r;
}

bool WaitForThreadEnd(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = Clock::now() + limit;
    while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !Running();
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { CVTimer::s_uPassInterval = 5; }
    void TearDown() override {
        CVTimer::KillAll();
        EXPECT_TRUE(WaitForThreadEnd());
        CVTimer::s_uPassInterval = 100;
    }
};

TEST_F(TimerTest, IdZeroAndAFullTableAreRefused) {
    Firings f;
    EXPECT_EQ(-1, CVTimer::SetTimer(0, Firings::Callback, &f, 10, 0, 1));
    for (unsigned long id = 1; id <= 50; ++id) {
        ASSERT_EQ(0, CVTimer::SetTimer(id, Firings::Callback, &f, 600000, 0, 1)) << id;
    }
    EXPECT_EQ(50, CVTimer::s_iSize);
    EXPECT_EQ(-2, CVTimer::SetTimer(51, Firings::Callback, &f, 10, 0, 1));
    EXPECT_EQ(0, CVTimer::SetTimer(7, Firings::Callback, &f, 600000, 0, 1)) << "an existing id";
    EXPECT_EQ(50, CVTimer::s_iSize);
    EXPECT_EQ(1, CVTimer::KillTimer(7));
    EXPECT_EQ(0, CVTimer::KillTimer(7));
    EXPECT_EQ(49, CVTimer::s_iSize);
    EXPECT_EQ(0, CVTimer::SetTimer(51, Firings::Callback, &f, 600000, 0, 1)) << "a slot is free again";
    EXPECT_EQ(0u, f.Count());
}

TEST_F(TimerTest, RepeatingTimerFiresItsCountAtItsIntervalsAndIsRemoved) {
    Firings f;
    Clock::time_point set = Clock::now();
    ASSERT_EQ(0, CVTimer::SetTimer(3, Firings::Callback, &f, 40, 80, 3));
    ASSERT_TRUE(f.WaitFor(3));
    ASSERT_TRUE(WaitForThreadEnd()) << "the spent timer's slot was freed";
    EXPECT_EQ(0, CVTimer::s_iSize);
    Sleep(50);
    ASSERT_EQ(3u, f.Count());
    // Lower bounds only: a pass may come late, never early (1 ms of slack for
    // the two clocks).
    using std::chrono::milliseconds;
    EXPECT_GE(f.at[0] - set, milliseconds(39));
    EXPECT_GE(f.at[1] - f.at[0], milliseconds(79));
    EXPECT_GE(f.at[2] - f.at[1], milliseconds(79));
    for (unsigned long id : f.ids) EXPECT_EQ(3u, id);
}

TEST_F(TimerTest, CountAndRepeatTable) {
    struct Case {
        unsigned repeat, count;
        size_t firings;  // seen within the waiting time below
    } cases[] = {
        {0, 0, 1},  // a zero repeat interval makes any timer one-shot
        {0, 5, 1},
        {10, 1, 1},
        {10, 2, 2},
    };
    for (const Case& c : cases) {
        Firings f;
        ASSERT_EQ(0, CVTimer::SetTimer(11, Firings::Callback, &f, 10, c.repeat, c.count));
        ASSERT_TRUE(f.WaitFor(c.firings));
        ASSERT_TRUE(WaitForThreadEnd()) << "repeat " << c.repeat << " count " << c.count;
        EXPECT_EQ(c.firings, f.Count()) << "repeat " << c.repeat << " count " << c.count;
    }
}

TEST_F(TimerTest, CountZeroWithARepeatIntervalKeepsFiring) {
    Firings f;
    ASSERT_EQ(0, CVTimer::SetTimer(12, Firings::Callback, &f, 5, 5, 0));
    ASSERT_TRUE(f.WaitFor(5));
    EXPECT_EQ(1, CVTimer::KillTimer(12));
}

TEST_F(TimerTest, SettingAnExistingIdRestartsItsInterval) {
    Firings f;
    ASSERT_EQ(0, CVTimer::SetTimer(5, Firings::Callback, &f, 200, 0, 1));
    Sleep(120);
    Clock::time_point reset = Clock::now();
    ASSERT_EQ(0, CVTimer::SetTimer(5, Firings::Callback, &f, 200, 0, 1));
    EXPECT_EQ(1, CVTimer::s_iSize);
    ASSERT_TRUE(f.WaitFor(1));
    // Counted from the slot's last check, which may lie a pass before the
    // reset; unrestarted it would have fired some 80 ms after the reset.
    EXPECT_GE(f.at[0] - reset, std::chrono::milliseconds(200 - 2 * 5 - 2));
    ASSERT_TRUE(WaitForThreadEnd());
    EXPECT_EQ(1u, f.Count());
}

TEST_F(TimerTest, ThreadEndsAfterTheLastKillAndStartsAgainWithTheNextTimer) {
    Firings f;
    ASSERT_EQ(0, CVTimer::SetTimer(1, Firings::Callback, &f, 600000, 0, 1));
    EXPECT_EQ(1, Running());
    EXPECT_EQ(1, CVTimer::KillTimer(1));
    EXPECT_TRUE(WaitForThreadEnd());
    EXPECT_EQ(nullptr, CVTimer::s_TimerThread.GetHandle());
    ASSERT_EQ(0, CVTimer::SetTimer(2, Firings::Callback, &f, 10, 0, 1));
    EXPECT_EQ(1, Running());
    ASSERT_TRUE(f.WaitFor(1));
    EXPECT_EQ(2u, f.ids[0]);
}

// A timer set while the thread is ending must be served: whether the old
// thread carries on or a new one starts is decided under the table mutex.
TEST_F(TimerTest, KillAndSetCyclesAlwaysFire) {
    CVTimer::s_uPassInterval = 1;
    Firings f;
    for (size_t i = 1; i <= 1000; ++i) {
        ASSERT_EQ(0, CVTimer::SetTimer(1, Firings::Callback, &f, 600000, 0, 1));
        ASSERT_EQ(1, CVTimer::KillTimer(1));
        ASSERT_EQ(0, CVTimer::SetTimer(2, Firings::Callback, &f, 1, 0, 1));
        ASSERT_TRUE(f.WaitFor(i)) << "cycle " << i << " never fired";
    }
}

TEST_F(TimerTest, KillAllEmptiesTheTable) {
    Firings f;
    for (unsigned long id = 1; id <= 5; ++id) CVTimer::SetTimer(id, Firings::Callback, &f, 600000, 0, 1);
    CVTimer::KillAll();
    EXPECT_EQ(0, CVTimer::s_iSize);
    for (const tagCTimerData& t : CVTimer::s_TimerQueue) EXPECT_EQ(0u, t.ulId);
    EXPECT_TRUE(WaitForThreadEnd());
}

}  // namespace
