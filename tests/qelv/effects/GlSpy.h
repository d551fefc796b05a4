// Records the framebuffer binds, clears, viewports and draw calls that the
// code under test makes. Linking GlSpy.cpp into a test executable puts
// recording definitions of glBindFramebuffer, glClear, glViewport,
// glDrawArrays and glDrawElements in front of the driver's: each records
// the call, then forwards it. Tests read which framebuffers a pass bound
// and how many draws it made.
#ifndef QELV_TESTS_EFFECTS_GL_SPY_H
#define QELV_TESTS_EFFECTS_GL_SPY_H

#include <cstdint>
#include <vector>

namespace qelvtest {

struct GlDraw {
    bool indexed;
    uint32_t mode;
    int32_t first;  // glDrawArrays
    int32_t count;
    uintptr_t offset;  // glDrawElements: the index pointer or offset
};

struct GlSpyRecord {
    std::vector<uint32_t> framebufferBinds;  // names in call order
    uint64_t clears = 0;
    uint64_t viewports = 0;
    std::vector<GlDraw> draws;
    // Every recorded call, counted together.
    uint64_t calls() const { return framebufferBinds.size() + clears + viewports + draws.size(); }
};

// The calls since the last reset.
GlSpyRecord glSpy();
void resetGlSpy();

}  // namespace qelvtest

#endif
