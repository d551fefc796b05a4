// Records the draw calls and the integer uniform uploads that the code
// under test makes. Linking this object into a test executable puts
// recording definitions of glDrawElements, glDrawArrays and glUniform1i in
// front of the driver's: each records the call in one ordered list, then
// forwards it to the driver. Tests read how many vertices a mesh draw
// took, from which byte offset, and which uniform values preceded it.
#ifndef QELV_TESTS_GL_DRAW_RECORDER_H
#define QELV_TESTS_GL_DRAW_RECORDER_H

#include <cstdint>
#include <vector>

namespace qelvtest {

struct GlEvent {
    enum Kind { kDrawElements, kDrawArrays, kUniform1i } kind;
    uint32_t mode = 0;     // draws
    int32_t count = 0;     // draws: vertices
    uintptr_t offset = 0;  // glDrawElements: byte offset; glDrawArrays: first vertex
    int32_t location = 0;  // glUniform1i
    int32_t value = 0;     // glUniform1i
};

// The events since the last reset, in call order.
std::vector<GlEvent> glEvents();
// Only the draws.
std::vector<GlEvent> glDraws();
void resetGlEvents();

}  // namespace qelvtest

#endif
