// The clock the map data engine's real-time parts read their refresh windows
// from: seconds since 1970 from the base layer, unless a test has put a
// source of its own in place, so that windows pass without waiting.
#ifndef VI_FRAMEWORK_DATA_BVDBCLOCK_H
#define VI_FRAMEWORK_DATA_BVDBCLOCK_H

#include <cstdint>

namespace _tamsu_framework {

// Milliseconds since 1970 (or since any fixed point).
using BVDBClockSource = uint64_t (*)();

// The clock in whole seconds.
uint32_t BVDBClockSecs();
// Puts source in place; null restores the system clock. Safe from any thread.
void BVDBSetClockSource(BVDBClockSource source);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDBCLOCK_H
