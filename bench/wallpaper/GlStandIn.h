// The benchmark's GL ES 2.0 stand-in: linking GlStandIn.cpp into the
// executable puts definitions of every GL call the engine and the
// wallpaper make in front of the driver's; they count the calls and draw
// nothing, so a frame costs only its CPU work.
#ifndef QELV_BENCH_WALLPAPER_GL_STAND_IN_H
#define QELV_BENCH_WALLPAPER_GL_STAND_IN_H

#include <cstdint>

namespace wpbench {

// GL calls and draw calls since the process started.
uint64_t glCalls();
uint64_t glDraws();

}  // namespace wpbench

#endif
