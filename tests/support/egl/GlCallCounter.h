// Counts the GL calls that a test's code under test makes to change the
// program, the texture unit and the texture binding. Linking this object
// into a test executable puts counting definitions of glUseProgram,
// glActiveTexture and glBindTexture in front of the driver's: each counts,
// then forwards to the driver. Used to show that a state cache skips the
// calls it should, on the real driver.
#ifndef VI_TESTS_SUPPORT_GL_CALL_COUNTER_H
#define VI_TESTS_SUPPORT_GL_CALL_COUNTER_H

#include <cstdint>

namespace vitest {

struct GlCallCounts {
    uint64_t useProgram = 0;
    uint64_t activeTexture = 0;
    uint64_t bindTexture = 0;
};

// The counts since the last reset.
GlCallCounts glCallCounts();
void resetGlCallCounts();

}  // namespace vitest

#endif
