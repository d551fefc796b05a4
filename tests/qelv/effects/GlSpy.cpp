// Recording definitions of five GL entry points; see GlSpy.h.
#include "GlSpy.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The one record shared by all five wrappers and by glSpy and resetGlSpy; it lives for the whole
// process.
qelvtest::GlSpyRecord g_record;

template <typename Fn>
Fn next(const char* name) {
    // RTLD_NEXT searches only objects loaded after this one, so the lookup finds the driver's
    // definition and not this wrapper of the same name.
    void* symbol = dlsym(RTLD_NEXT, name);
    // A missing symbol aborts at once, so a wrapper never calls through a null pointer.
    if (!symbol) {
        std::fprintf(stderr, "GlSpy: no driver definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

}  // namespace

extern "C" {

GL_APICALL void GL_APIENTRY glBindFramebuffer(GLenum target, GLuint framebuffer) {
    // The static local runs the lookup once, on the first call, and C++11 makes that first
    // initialisation thread-safe.
    static auto real = next<void (*)(GLenum, GLuint)>("glBindFramebuffer");
    // Names are appended in call order; repeated binds of the same name are all kept.
    g_record.framebufferBinds.push_back(framebuffer);
    real(target, framebuffer);
}

GL_APICALL void GL_APIENTRY glClear(GLbitfield mask) {
    static auto real = next<void (*)(GLbitfield)>("glClear");
    ++g_record.clears;
    real(mask);
}

GL_APICALL void GL_APIENTRY glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    static auto real = next<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    ++g_record.viewports;
    real(x, y, w, h);
}

GL_APICALL void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static auto real = next<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    // Array draws are stored as not indexed, with an offset of 0.
    g_record.draws.push_back(qelvtest::GlDraw{false, mode, first, count, 0});
    real(mode, first, count);
}

GL_APICALL void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static auto real = next<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    // The index pointer is stored as an integer; with an element buffer bound it is a byte offset.
    g_record.draws.push_back(qelvtest::GlDraw{true, mode, 0, count, reinterpret_cast<uintptr_t>(indices)});
    real(mode, count, type, indices);
}

}  // extern "C"

namespace qelvtest {

// Returns a copy, so a snapshot the test holds does not change with later GL calls.
GlSpyRecord glSpy() { return g_record; }

// A default record has empty lists and zero counters.
void resetGlSpy() { g_record = GlSpyRecord(); }

}  // namespace qelvtest
