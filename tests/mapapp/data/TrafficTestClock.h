// A clock for the traffic tests: the data engine's clock source is put on a
// count of milliseconds that only the test moves, so refresh windows pass
// without waiting. Destruction restores the system clock. One at a time.
#ifndef VI_TESTS_MAPAPP_DATA_TRAFFICTESTCLOCK_H
#define VI_TESTS_MAPAPP_DATA_TRAFFICTESTCLOCK_H

#include <atomic>
#include <cstdint>

#include "data/BVDBClock.h"

namespace traffictest {

class TestClock {
public:
    explicit TestClock(uint64_t startSecs = 1700000000) {
        Now() = startSecs * 1000;
        _tamsu_framework::BVDBSetClockSource(&Read);
    }
    ~TestClock() { _tamsu_framework::BVDBSetClockSource(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void AdvanceSecs(uint64_t secs) { Now() += secs * 1000; }
    uint32_t Secs() const { return static_cast<uint32_t>(Now() / 1000); }

private:
    static std::atomic<uint64_t>& Now() {
        static std::atomic<uint64_t> ms{0};
        return ms;
    }
    static uint64_t Read() { return Now().load(); }
};

}  // namespace traffictest

#endif  // VI_TESTS_MAPAPP_DATA_TRAFFICTESTCLOCK_H
