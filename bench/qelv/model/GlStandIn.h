// A GL ES 2.0 stand-in for the model benchmarks: linked into the benchmark
// executable, its definitions of the entry points the engine calls take
// the driver's place. Each call is counted and does nothing else: objects
// get fresh names, shaders compile and programs link, uniforms get
// locations, glGetError answers GL_NO_ERROR. The CPU cost measured is then
// the engine's own, and the counts are the calls a driver would receive.
#ifndef QELV_BENCH_GL_STAND_IN_H
#define QELV_BENCH_GL_STAND_IN_H

#include <cstdint>

namespace qelvbench {

struct GlStandInCounts {
    uint64_t calls = 0;        // every entry point but glGetError
    uint64_t errorChecks = 0;  // glGetError
    uint64_t draws = 0;        // glDrawElements and glDrawArrays
};

GlStandInCounts glStandInCounts();
void resetGlStandInCounts();

}  // namespace qelvbench

#endif
