// A clock that tests set and advance: a millisecond count installed as a
// layer's clock source (the layer's own setter takes ManualClock::Now), so
// that intervals of seconds pass without waiting.
#ifndef VI_TESTS_SUPPORT_MAPENGINE_MANUALCLOCK_H
#define VI_TESTS_SUPPORT_MAPENGINE_MANUALCLOCK_H

#include <atomic>
#include <cstdint>

namespace vitest {

class ManualClock {
public:
    // The count, read by the layer under test.
    static uint64_t Now() { return Value().load(); }
    static void Set(uint64_t ms) { Value().store(ms); }
    static void Advance(uint64_t ms) { Value().fetch_add(ms); }

private:
    static std::atomic<uint64_t>& Value() {
        static std::atomic<uint64_t> value{0};
        return value;
    }
};

}  // namespace vitest

#endif  // VI_TESTS_SUPPORT_MAPENGINE_MANUALCLOCK_H
