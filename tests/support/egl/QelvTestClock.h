// A wall clock for the 3D engine's tests that moves only when the test moves
// it, put in place of gettimeofday behind the engine's clock
// (QelvTime_SetSource), so that frame-rate and animation tests step time
// without sleeping.
//
// Construction restarts the engine's clock on it and steps 1 ms, because
// the engine takes a frame-rate window start of 0 for "not started yet":
// its first reading is 1, never 0. Anything that restarts the engine's clock
// again (QelvTime_Init, an engine start) needs a step before the first frame
// for the same reason. The clock starts at a wall time with a non-zero
// millisecond part, so the engine's split into seconds and milliseconds is
// exercised. Destruction puts gettimeofday back. One clock at a time.
#ifndef VI_TESTS_SUPPORT_QELV_TEST_CLOCK_H
#define VI_TESTS_SUPPORT_QELV_TEST_CLOCK_H

#include <sys/time.h>

#include <cstdint>

#include "QelvTime.h"

namespace vitest {

class QelvTestClock {
public:
    // 2023-11-14 22:13:20.750 UTC, in microseconds.
    static constexpr uint64_t kStartMicros = 1700000000ull * 1000000ull + 750000ull;

    QelvTestClock() {
        now() = kStartMicros;
        failing() = false;
        QelvTime_SetSource(&QelvTestClock::read);
        QelvTime_Init();
        advanceMs(1);
    }
    ~QelvTestClock() {
        QelvTime_SetSource(nullptr);
        QelvTime_Init();
    }
    QelvTestClock(const QelvTestClock&) = delete;
    QelvTestClock& operator=(const QelvTestClock&) = delete;

    void advanceMs(uint64_t ms) { now() += ms * 1000u; }
    void advanceUs(uint64_t us) { now() += us; }
    // Microseconds of wall time.
    uint64_t micros() const { return now(); }
    // While set, reading the clock fails as gettimeofday can.
    void setFailing(bool fail) { failing() = fail; }

    // gettimeofday's contract.
    static int read(struct timeval* tv) {
        if (failing()) return -1;
        tv->tv_sec = static_cast<time_t>(now() / 1000000u);
        tv->tv_usec = static_cast<suseconds_t>(now() % 1000000u);
        return 0;
    }

private:
    static uint64_t& now() {
        static uint64_t value = kStartMicros;
        return value;
    }
    static bool& failing() {
        static bool value = false;
        return value;
    }
};

}  // namespace vitest

#endif
