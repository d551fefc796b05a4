// The one clock of the map data engine: milliseconds of the base layer's
// tick count, or of a source a test installs so that intervals (progress
// messages, their saves) run without waiting.
#ifndef VI_FRAMEWORK_DATA_BVDECLOCK_H
#define VI_FRAMEWORK_DATA_BVDECLOCK_H

namespace _tamsu_framework {

// Milliseconds from an arbitrary start; wraps at 32 bits.
unsigned int BVDEGetTickCount();
// Makes source the clock; null restores the tick count.
void BVDESetClockSource(unsigned int (*source)());

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_DATA_BVDECLOCK_H
