// A clock for the traffic tests: the data engine's clock source is put on the
// manual clock, started at a calendar time, so refresh windows pass without
// waiting. Destruction restores the system clock. One at a time.
#ifndef VI_TESTS_MAPAPP_DATA_TRAFFICTESTCLOCK_H
#define VI_TESTS_MAPAPP_DATA_TRAFFICTESTCLOCK_H

#include <cstdint>

#include "ManualClock.h"
#include "data/BVDEClock.h"

namespace traffictest {

class TestClock {
public:
    explicit TestClock(uint64_t startSecs = 1700000000) {
        vitest::ManualClock::Set(startSecs * 1000);
        _tamsu_framework::BVDESetClockSource(&vitest::ManualClock::Now);
    }
    ~TestClock() { _tamsu_framework::BVDESetClockSource(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void AdvanceSecs(uint64_t secs) { vitest::ManualClock::Advance(secs * 1000); }
    uint32_t Secs() const { return static_cast<uint32_t>(vitest::ManualClock::Now() / 1000); }
};

}  // namespace traffictest

#endif  // VI_TESTS_MAPAPP_DATA_TRAFFICTESTCLOCK_H
