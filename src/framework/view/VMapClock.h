// The one clock of the map view: every fade, reload interval, animation step
// and idle check reads the millisecond tick here. By default it is the base
// layer's monotonic tick, so a step of the wall clock never freezes a fade or
// ends an animation early; a test installs a source it advances by hand.
// The view keeps no tick of its own here: each call reads the source.
#ifndef VI_FRAMEWORK_VIEW_VMAPCLOCK_H
#define VI_FRAMEWORK_VIEW_VMAPCLOCK_H

#include <cstdint>

namespace _tamsu_framework {

// A source of milliseconds from any fixed point.
using VMapClockSource = uint64_t (*)();

// The current tick in milliseconds; wraps at 32 bits, so intervals are
// unsigned 32-bit differences.
unsigned int VMapGetTickCount();
// Makes source the view's clock; null restores the monotonic tick. Safe from
// any thread.
void VMapSetClockSource(VMapClockSource source);

}  // namespace _tamsu_framework

#endif  // VI_FRAMEWORK_VIEW_VMAPCLOCK_H
