// Counts the draw calls (glDrawArrays, glDrawElements) made in a process.
// Linking this object into an executable puts counting definitions of the
// two in front of the driver's: each counts, then forwards to the driver.
// A library the process loads later (a deliverable a VM loads) calls them
// only when the executable exports them (the host program's link options
// name them). Kept apart from GlCallCounter, whose state calls some tests
// count beside spies of their own on the draw calls.
#ifndef VI_TESTS_SUPPORT_GL_DRAW_COUNTER_H
#define VI_TESTS_SUPPORT_GL_DRAW_COUNTER_H

#include <cstdint>

namespace vitest {

// Draw calls of every thread since the process started.
uint64_t glDrawCalls();

}  // namespace vitest

#endif
