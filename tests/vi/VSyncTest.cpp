// Mutexes, events and threads of the base layer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vos/VEvent.h"
#include "vos/VMutex.h"
#include "vos/VThread.h"

using namespace _tamsu_vi;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed milliseconds on the steady clock, which wall-clock changes cannot move.
long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Holds a mutex on another thread until released.
class Holder {
public:
    // The constructor returns only once the other thread holds m, so the test's Lock calls meet a
    // held mutex; the destructor sets m_release and joins, so the thread unlocks before Holder is
    // gone.
    explicit Holder(CVMutex& m)
        : m_thread([this, &m] {
              m.Lock();
              m_locked = true;
              while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              m.Unlock();
          }) {
        while (!m_locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Holder() {
        m_release = true;
        m_thread.join();
    }

private:
    // Declared before m_thread, so both flags are initialized before the thread starts reading
    // them.
    std::atomic<bool> m_locked{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

// Whether another thread gets the mutex at once (and lets it go again).
bool FreeElsewhere(CVMutex& m) {
    // Written by the other thread and read only after join, which orders the two.
    int got = 0;
    std::thread t([&] {
        // A single try from a thread that does not own m, so the caller's own recursive levels
        // cannot make it succeed.
        got = m.Lock(0);
        if (got) m.Unlock();
    });
    t.join();
    return got == 1;
}

}  // namespace

TEST(VMutex, TimedLockOnAMutexHeldElsewhere) {
    CVMutex m;
    m.Create(nullptr);
    Holder holder(m);

    Clock::time_point start = Clock::now();
    EXPECT_EQ(m.Lock(0), 0);
    // One attempt and no wait; the bound is generous, as every timing bound in
    // these tests (sanitized CI machines are slow).
    EXPECT_LT(MsSince(start), 2000);

    start = Clock::now();
    // With the mutex still held, Lock(500) waits out the whole timeout and answers 0.
    EXPECT_EQ(m.Lock(500), 0);
    long long waited = MsSince(start);
    EXPECT_GE(waited, 500);
    EXPECT_LT(waited, 5000);
}

TEST(VMutex, TimedLockSucceedsWhenReleasedInTime) {
    CVMutex m;
    m.Create(nullptr);
    std::atomic<bool> locked{false};
    std::thread t([&] {
        m.Lock();
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m.Unlock();
    });
    while (!locked) std::this_thread::yield();
    EXPECT_EQ(m.Lock(3000), 1);
    m.Unlock();
    t.join();
}

TEST(VMutex, RecursiveOwnerNeedsOneUnlockPerLock) {
    CVMutex m;
    EXPECT_EQ(m.GetHandle(), nullptr);
    m.Create(nullptr);
    EXPECT_NE(m.GetHandle(), nullptr);
    ASSERT_EQ(m.Lock(), 1);
    // A created mutex lets its owner lock again at once, leaving two levels to release.
    ASSERT_EQ(m.Lock(0), 1);

    EXPECT_EQ(m.Unlock(), 1);
    EXPECT_FALSE(FreeElsewhere(m));  // still held once
    EXPECT_EQ(m.Unlock(), 1);
    EXPECT_TRUE(FreeElsewhere(m));
}

TEST(VMutex, ScopedLockReleasesWhatItHoldsOnEveryPath) {
    CVMutex m;
    m.Create(nullptr);
    {
        CVMutexLock guard(m);
        EXPECT_FALSE(FreeElsewhere(m));
        // Releases only the level the guard took.
        guard.Unlock();
        EXPECT_TRUE(FreeElsewhere(m));
        guard.Unlock();  // a second release does not release someone else's level
        guard.Lock();
        EXPECT_FALSE(FreeElsewhere(m));
    }
    EXPECT_TRUE(FreeElsewhere(m)) << "the end of the scope released it";
    {
        ASSERT_EQ(m.Lock(), 1);  // the owner's own level stays when a nested guard ends
        { CVMutexLock nested(m); }
        EXPECT_FALSE(FreeElsewhere(m));
        m.Unlock();
    }
    EXPECT_TRUE(FreeElsewhere(m));
}

// Without Create, Lock still works but the owner cannot take it a second time, with or without a
// timeout.
TEST(VMutex, UncreatedMutexIsNotRecursive) {
    CVMutex m;
    ASSERT_EQ(m.Lock(0), 1);
    EXPECT_EQ(m.Lock(0), 0);
    EXPECT_EQ(m.Lock(20), 0);
    m.Unlock();
}

TEST(VEvent, AutoResetCountsSignals) {
    CVEvent e;
    EXPECT_EQ(e.Wait(0), 1);  // no block yet: answers at once
    // Before CreateEvent, SetEvent, ResetEvent and CloseEvent answer 0.
    EXPECT_EQ(e.SetEvent(), 0);
    EXPECT_EQ(e.ResetEvent(), 0);
    EXPECT_EQ(e.CloseEvent(), 0);

    ASSERT_EQ(e.CreateEvent(0, nullptr), 1);
    EXPECT_NE(e.GetHandle(), nullptr);
    EXPECT_EQ(e.Wait(0), 0);
    // An auto-reset event counts its signals: two SetEvent calls let exactly two waits through,
    // and the third times out.
    e.SetEvent();
    e.SetEvent();
    EXPECT_EQ(e.Wait(0), 1);
    EXPECT_EQ(e.Wait(0), 1);
    EXPECT_EQ(e.Wait(0), 0);

    e.SetEvent();
    e.SetEvent();
    // ResetEvent drops both pending signals and answers 1.
    EXPECT_EQ(e.ResetEvent(), 1);
    EXPECT_EQ(e.Wait(0), 0);
    EXPECT_EQ(e.CloseEvent(), 1);
    EXPECT_EQ(e.GetHandle(), nullptr);
}

TEST(VEvent, ManualResetKeepsItsSignal) {
    CVEvent e;
    // Manual reset: a wait does not consume the signal, only ResetEvent clears it.
    e.CreateEvent(1, nullptr);
    e.SetEvent();
    EXPECT_EQ(e.Wait(0), 1);
    EXPECT_EQ(e.Wait(0), 1);
    e.ResetEvent();
    EXPECT_EQ(e.Wait(0), 0);
}

TEST(VEvent, TimedWaitAndWakeUpFromAnotherThread) {
    CVEvent e;
    e.CreateEvent(0, nullptr);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(e.Wait(200), 0);
    long long waited = MsSince(start);
    EXPECT_GE(waited, 200);
    EXPECT_LT(waited, 5000);

    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        e.SetEvent();
    });
    // Returns 1 once the other thread sets the event, about 30 ms later.
    EXPECT_EQ(e.Wait(0xFFFFFFFFu), 1);
    t.join();
    EXPECT_EQ(e.Wait(0), 0);  // the signal was consumed
}

TEST(VEvent, CloseWakesAWaiter) {
    CVEvent e;
    e.CreateEvent(0, nullptr);
    std::atomic<int> result{-1};
    std::thread t([&] { result = e.Wait(0xFFFFFFFFu); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Closing the event releases the blocked Wait, which answers 1, not 0.
    e.CloseEvent();
    t.join();
    EXPECT_EQ(result, 1);
}

namespace {

std::atomic<int> g_runs{0};

// Thread body: counts its run, then signals the event passed as arg so the test knows it has run.
unsigned long CountRun(void* arg) {
    g_runs++;
    static_cast<CVEvent*>(arg)->SetEvent();
    return 0;
}

}  // namespace

TEST(VThread, OneThreadPerObjectUntilTerminated) {
    CVEvent done;
    done.CreateEvent(0, nullptr);
    g_runs = 0;
    CVThread thread;
    EXPECT_EQ(thread.GetHandle(), nullptr);
    // With no thread yet, TerminateThread answers 0.
    EXPECT_EQ(thread.TerminateThread(0), 0);

    ASSERT_EQ(thread.CreateThread(CountRun, &done), 1);
    EXPECT_NE(thread.GetHandle(), nullptr);
    ASSERT_EQ(done.Wait(5000), 1);
    // The first thread has ended, yet the object still holds it.
    EXPECT_EQ(thread.CreateThread(CountRun, &done), 0);
    EXPECT_NE(thread.GetHandle(), nullptr);

    // TerminateThread drops the held handle, and only then does CreateThread succeed again.
    EXPECT_EQ(thread.TerminateThread(0), 1);
    EXPECT_EQ(thread.GetHandle(), nullptr);
    ASSERT_EQ(thread.CreateThread(CountRun, &done), 1);
    ASSERT_EQ(done.Wait(5000), 1);
    EXPECT_EQ(g_runs, 2);
    // The test expects SetThreadPriority to answer 0 and GetThreadPriority to answer 1 after it.
    EXPECT_EQ(thread.SetThreadPriority(5), 0);
    EXPECT_EQ(thread.GetThreadPriority(), 1);
}
