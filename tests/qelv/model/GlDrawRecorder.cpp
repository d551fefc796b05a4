// Recording definitions of three GL entry points; see GlDrawRecorder.h.
#include "GlDrawRecorder.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Guards the event list: recording, reading and resetting all take it, so draws made from other
// threads never interleave with a copy or a clear.
std::mutex g_mutex;
// A function-local static is built on its first call, so a GL call that arrives before this file's
// other globals are set up still finds a list.
std::vector<qelvtest::GlEvent>& events() {
    static std::vector<qelvtest::GlEvent> list;
    return list;
}

void record(const qelvtest::GlEvent& e) {
    std::lock_guard<std::mutex> lock(g_mutex);
    events().push_back(e);
}

// RTLD_NEXT finds the next definition of the name after this object in the library search order,
// which is the driver's. Without one there is nothing to forward to, so the test run stops rather
// than calling through a null pointer.
template <typename Fn>
Fn next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "GlDrawRecorder: no driver definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

extern "C" {

GL_APICALL void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    // The static local makes the lookup happen once, on the first call, with the language's
    // thread-safe initialisation.
    static auto real = next<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    qelvtest::GlEvent e{qelvtest::GlEvent::kDrawElements};
    e.mode = mode;
    e.count = count;
    // With an element array buffer bound, the pointer argument is a byte offset into it; it is
    // kept as that integer.
    e.offset = reinterpret_cast<uintptr_t>(indices);
    record(e);
    real(mode, count, type, indices);
}

GL_APICALL void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static auto real = next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    qelvtest::GlEvent e{qelvtest::GlEvent::kDrawArrays};
    e.mode = mode;
    e.count = count;
    e.offset = static_cast<uintptr_t>(first);
    record(e);
    real(mode, first, count);
}

GL_APICALL void GL_APIENTRY glUniform1i(GLint location, GLint value) {
    static auto real = next<void (*)(GLint, GLint)>("glUniform1i");
    qelvtest::GlEvent e{qelvtest::GlEvent::kUniform1i};
    e.location = location;
    e.value = value;
    record(e);
    real(location, value);
}

}  // extern "C"

namespace qelvtest {

// Returns a copy taken under the lock, so callers iterate without holding it while GL calls keep
// recording.
std::vector<GlEvent> glEvents() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return events();
}

// Both draw kinds are kept in their call order, and only uniform uploads are dropped.
std::vector<GlEvent> glDraws() {
    std::vector<GlEvent> draws;
    for (const GlEvent& e : glEvents()) {
        if (e.kind != GlEvent::kUniform1i) draws.push_back(e);
    }
    return draws;
}

void resetGlEvents() {
    std::lock_guard<std::mutex> lock(g_mutex);
    events().clear();
}

}  // namespace qelvtest
