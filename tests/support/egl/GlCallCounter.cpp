// Counting definitions of three GL entry points; see GlCallCounter.h.
#include "GlCallCounter.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Atomic, so calls from any thread are counted.
std::atomic<uint64_t> g_useProgram{0};
std::atomic<uint64_t> g_activeTexture{0};
std::atomic<uint64_t> g_bindTexture{0};

// The driver's definition behind ours.
template <typename Fn>
Fn next(const char* name) {
    // RTLD_NEXT skips this object's own definition; finding ours again would make each call
    // recurse.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "GlCallCounter: no driver definition of %s\n", name);
        // Aborting here beats returning null, which would crash at the first call.
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

extern "C" {

GL_APICALL void GL_APIENTRY glUseProgram(GLuint program) {
    // A function-local static resolves the driver's function once, on the first call, and its
    // initialisation is thread-safe.
    static auto real = next<void (*)(GLuint)>("glUseProgram");
    ++g_useProgram;
    real(program);
}

GL_APICALL void GL_APIENTRY glActiveTexture(GLenum texture) {
    static auto real = next<void (*)(GLenum)>("glActiveTexture");
    ++g_activeTexture;
    real(texture);
}

GL_APICALL void GL_APIENTRY glBindTexture(GLenum target, GLuint texture) {
    static auto real = next<void (*)(GLenum, GLuint)>("glBindTexture");
    ++g_bindTexture;
    real(target, texture);
}

}  // extern "C"

namespace vitest {

GlCallCounts glCallCounts() {
    GlCallCounts c;
    c.useProgram = g_useProgram.load();
    c.activeTexture = g_activeTexture.load();
    c.bindTexture = g_bindTexture.load();
    return c;
}

void resetGlCallCounts() {
    // The three stores are separate, so a call on another thread during a reset may be counted in
    // one counter and not another.
    g_useProgram = 0;
    g_activeTexture = 0;
    g_bindTexture = 0;
}

}  // namespace vitest
