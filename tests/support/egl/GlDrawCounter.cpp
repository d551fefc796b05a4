// Counting definitions of the two draw calls; see GlDrawCounter.h.
#include "GlDrawCounter.h"

#include <GLES/gl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// One atomic counter for both draw calls, counted on every thread.
std::atomic<uint64_t> g_draws{0};

// The driver's definition behind ours.
void* Next(const char* name) {
    // RTLD_NEXT skips this object, so the driver's definition is found rather than ours again.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "GlDrawCounter: no driver definition of %s\n", name);
        std::abort();
    }
    return symbol;
}

}  // namespace

extern "C" {

GL_API void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    // Resolved once on first use; every call is counted before it is forwarded.
    static auto real = reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(Next("glDrawArrays"));
    ++g_draws;
    real(mode, first, count);
}

GL_API void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static auto real = reinterpret_cast<void (*)(GLenum, GLsizei, GLenum, const void*)>(Next("glDrawElements"));
    ++g_draws;
    real(mode, count, type, indices);
}

}  // extern "C"

namespace vitest {

// There is no reset, so tests compare the values read before and after.
uint64_t glDrawCalls() { return g_draws.load(); }

}  // namespace vitest
