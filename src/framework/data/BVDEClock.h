// The one clock of the map data engine: the base layer's tick count for
// intervals (progress messages, their saves) and its calendar seconds for the
// refresh windows of real-time data, or both read from one source a test
// installs, so that intervals and windows pass without waiting.
#ifndef VI_FRAMEWORK_DATA_BVDECLOCK_H
#define VI_FRAMEWORK_DATA_BVDECLOCK_H

#include <cstdint>

namespace _tamsu_framework {

// A source of milliseconds since 1970 (or since any fixed point).
using BVDEClockSource = uint64_t (*)();

// Milliseconds from an arbitrary start; wraps at 32 bits.
unsigned int BVDEGetTickCount();
// Whole seconds since 1970.
uint32_t BVDEGetTimeSecs();
// Makes source the clock of both reads; null restores the base layer's. Safe
// from any thread.
void BVDESetClockSource(BVDEClockSource source);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDECLOCK_H
