// A GL ES 2.0 stand-in that draws nothing: definitions of every GL call the
// engine and the wallpaper make, linked into the benchmark executable in
// front of the driver's. Each counts itself; creation calls hand out fresh
// names, compiles and links succeed, queries answer plausible values and
// glGetError answers GL_NO_ERROR. What remains of a frame is the CPU work
// of the wallpaper and the engine.
#include "GlStandIn.h"

#include <GLES2/gl2.h>

namespace {

uint64_t g_calls = 0;
// Only glDrawArrays and glDrawElements add to this counter, so draws are always a subset of calls.
uint64_t g_draws = 0;
// Names start at 1 because 0 is GL's "no object" name. Buffers, textures, framebuffers,
// renderbuffers, programs and shaders all take from this one counter, and deletes never give names
// back, so no two objects ever share a name.
GLuint g_nextName = 1;
// Attribute and uniform locations share this one counter.
GLint g_nextLocation = 0;
// These values answer a GL_VIEWPORT query made before any glViewport call.
GLint g_viewport[4] = {0, 0, 320, 480};

inline void count() { ++g_calls; }

// A gen call counts as one call, however many names it fills, and the names are consecutive. For
// example, if no name has yet been handed out, glGenTextures(2, t) gives 1 and 2.
void gen(GLsizei n, GLuint* names) {
    count();
    for (GLsizei i = 0; i < n; ++i) names[i] = g_nextName++;
}

}  // namespace

namespace wpbench {

uint64_t glCalls() { return g_calls; }
uint64_t glDraws() { return g_draws; }

}  // namespace wpbench

extern "C" {

GL_APICALL void GL_APIENTRY glActiveTexture(GLenum) { count(); }
GL_APICALL void GL_APIENTRY glAttachShader(GLuint, GLuint) { count(); }
GL_APICALL void GL_APIENTRY glBindAttribLocation(GLuint, GLuint, const GLchar*) { count(); }
GL_APICALL void GL_APIENTRY glBindBuffer(GLenum, GLuint) { count(); }
GL_APICALL void GL_APIENTRY glBindFramebuffer(GLenum, GLuint) { count(); }
GL_APICALL void GL_APIENTRY glBindRenderbuffer(GLenum, GLuint) { count(); }
GL_APICALL void GL_APIENTRY glBindTexture(GLenum, GLuint) { count(); }
GL_APICALL void GL_APIENTRY glBlendFunc(GLenum, GLenum) { count(); }
GL_APICALL void GL_APIENTRY glBlendFuncSeparate(GLenum, GLenum, GLenum, GLenum) { count(); }
GL_APICALL void GL_APIENTRY glBufferData(GLenum, GLsizeiptr, const void*, GLenum) { count(); }
// Every framebuffer reports as complete, so any framebuffer setup the caller does carries on.
GL_APICALL GLenum GL_APIENTRY glCheckFramebufferStatus(GLenum) {
    count();
    return GL_FRAMEBUFFER_COMPLETE;
}
GL_APICALL void GL_APIENTRY glClear(GLbitfield) { count(); }
GL_APICALL void GL_APIENTRY glClearColor(GLfloat, GLfloat, GLfloat, GLfloat) { count(); }
GL_APICALL void GL_APIENTRY glColorMask(GLboolean, GLboolean, GLboolean, GLboolean) { count(); }
GL_APICALL void GL_APIENTRY glCompileShader(GLuint) { count(); }
GL_APICALL void GL_APIENTRY glCompressedTexImage2D(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei,
                                                   const void*) {
    count();
}
GL_APICALL GLuint GL_APIENTRY glCreateProgram(void) {
    count();
    return g_nextName++;
}
GL_APICALL GLuint GL_APIENTRY glCreateShader(GLenum) {
    count();
    return g_nextName++;
}
GL_APICALL void GL_APIENTRY glCullFace(GLenum) { count(); }
GL_APICALL void GL_APIENTRY glDeleteBuffers(GLsizei, const GLuint*) { count(); }
GL_APICALL void GL_APIENTRY glDeleteFramebuffers(GLsizei, const GLuint*) { count(); }
GL_APICALL void GL_APIENTRY glDeleteProgram(GLuint) { count(); }
GL_APICALL void GL_APIENTRY glDeleteRenderbuffers(GLsizei, const GLuint*) { count(); }
GL_APICALL void GL_APIENTRY glDeleteShader(GLuint) { count(); }
GL_APICALL void GL_APIENTRY glDeleteTextures(GLsizei, const GLuint*) { count(); }
GL_APICALL void GL_APIENTRY glDepthFunc(GLenum) { count(); }
GL_APICALL void GL_APIENTRY glDepthMask(GLboolean) { count(); }
GL_APICALL void GL_APIENTRY glDisable(GLenum) { count(); }
GL_APICALL void GL_APIENTRY glDisableVertexAttribArray(GLuint) { count(); }
GL_APICALL void GL_APIENTRY glDrawArrays(GLenum, GLint, GLsizei) {
    count();
    ++g_draws;
}
// Both draw calls count once per call, whatever the number of vertices or indices.
GL_APICALL void GL_APIENTRY glDrawElements(GLenum, GLsizei, GLenum, const void*) {
    count();
    ++g_draws;
}
GL_APICALL void GL_APIENTRY glEnable(GLenum) { count(); }
GL_APICALL void GL_APIENTRY glEnableVertexAttribArray(GLuint) { count(); }
GL_APICALL void GL_APIENTRY glFramebufferRenderbuffer(GLenum, GLenum, GLenum, GLuint) { count(); }
GL_APICALL void GL_APIENTRY glFramebufferTexture2D(GLenum, GLenum, GLenum, GLuint, GLint) { count(); }
GL_APICALL void GL_APIENTRY glGenBuffers(GLsizei n, GLuint* names) { gen(n, names); }
GL_APICALL void GL_APIENTRY glGenFramebuffers(GLsizei n, GLuint* names) { gen(n, names); }
GL_APICALL void GL_APIENTRY glGenRenderbuffers(GLsizei n, GLuint* names) { gen(n, names); }
GL_APICALL void GL_APIENTRY glGenTextures(GLsizei n, GLuint* names) { gen(n, names); }
// The mask keeps attribute locations in 0 to 7, below the 16 attributes GL_MAX_VERTEX_ATTRIBS
// reports. For example, a counter at 9 returns 1 and moves to 10.
GL_APICALL GLint GL_APIENTRY glGetAttribLocation(GLuint, const GLchar*) {
    count();
    return (g_nextLocation++) & 7;
}
GL_APICALL GLenum GL_APIENTRY glGetError(void) {
    count();
    return GL_NO_ERROR;
}
// Any query not listed writes 0 into the first element only.
GL_APICALL void GL_APIENTRY glGetIntegerv(GLenum name, GLint* data) {
    count();
    switch (name) {
        case GL_VIEWPORT:
            // GL_VIEWPORT returns whatever rectangle glViewport last stored.
            for (int i = 0; i < 4; ++i) data[i] = g_viewport[i];
            break;
        case GL_MAX_TEXTURE_SIZE:
            data[0] = 4096;
            break;
        case GL_MAX_VERTEX_ATTRIBS:
            data[0] = 16;
            break;
        default:
            data[0] = 0;
            break;
    }
}
// The log is always empty. A terminator is written only when the caller's buffer has room for it.
GL_APICALL void GL_APIENTRY glGetProgramInfoLog(GLuint, GLsizei size, GLsizei* length, GLchar* log) {
    count();
    if (length) *length = 0;
    if (log && size > 0) log[0] = '\0';
}
GL_APICALL void GL_APIENTRY glGetProgramiv(GLuint, GLenum name, GLint* value) {
    count();
    *value = (name == GL_LINK_STATUS || name == GL_VALIDATE_STATUS) ? GL_TRUE : 0;
}
GL_APICALL void GL_APIENTRY glGetShaderiv(GLuint, GLenum name, GLint* value) {
    count();
    *value = name == GL_COMPILE_STATUS ? GL_TRUE : 0;
}
GL_APICALL GLint GL_APIENTRY glGetUniformLocation(GLuint, const GLchar*) {
    count();
    // Locations only grow and are never -1, so every uniform looks present to the caller.
    return g_nextLocation++;
}
GL_APICALL GLboolean GL_APIENTRY glIsEnabled(GLenum) {
    count();
    // Every capability reads as disabled, whatever glEnable was given.
    return GL_FALSE;
}
GL_APICALL void GL_APIENTRY glLinkProgram(GLuint) { count(); }
GL_APICALL void GL_APIENTRY glPixelStorei(GLenum, GLint) { count(); }
GL_APICALL void GL_APIENTRY glRenderbufferStorage(GLenum, GLenum, GLsizei, GLsizei) { count(); }
GL_APICALL void GL_APIENTRY glShaderBinary(GLsizei, const GLuint*, GLenum, const void*, GLsizei) { count(); }
GL_APICALL void GL_APIENTRY glShaderSource(GLuint, GLsizei, const GLchar* const*, const GLint*) { count(); }
GL_APICALL void GL_APIENTRY glStencilFunc(GLenum, GLint, GLuint) { count(); }
GL_APICALL void GL_APIENTRY glStencilOp(GLenum, GLenum, GLenum) { count(); }
GL_APICALL void GL_APIENTRY glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {
    count();
}
GL_APICALL void GL_APIENTRY glTexParameterf(GLenum, GLenum, GLfloat) { count(); }
GL_APICALL void GL_APIENTRY glTexParameteri(GLenum, GLenum, GLint) { count(); }
GL_APICALL void GL_APIENTRY glUniform1f(GLint, GLfloat) { count(); }
GL_APICALL void GL_APIENTRY glUniform1i(GLint, GLint) { count(); }
GL_APICALL void GL_APIENTRY glUniform1iv(GLint, GLsizei, const GLint*) { count(); }
GL_APICALL void GL_APIENTRY glUniform2f(GLint, GLfloat, GLfloat) { count(); }
GL_APICALL void GL_APIENTRY glUniform2fv(GLint, GLsizei, const GLfloat*) { count(); }
GL_APICALL void GL_APIENTRY glUniform3f(GLint, GLfloat, GLfloat, GLfloat) { count(); }
GL_APICALL void GL_APIENTRY glUniform3fv(GLint, GLsizei, const GLfloat*) { count(); }
GL_APICALL void GL_APIENTRY glUniform4fv(GLint, GLsizei, const GLfloat*) { count(); }
GL_APICALL void GL_APIENTRY glUniformMatrix3fv(GLint, GLsizei, GLboolean, const GLfloat*) { count(); }
GL_APICALL void GL_APIENTRY glUniformMatrix4fv(GLint, GLsizei, GLboolean, const GLfloat*) { count(); }
GL_APICALL void GL_APIENTRY glUseProgram(GLuint) { count(); }
GL_APICALL void GL_APIENTRY glVertexAttrib4fv(GLuint, const GLfloat*) { count(); }
GL_APICALL void GL_APIENTRY glVertexAttribPointer(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) { count(); }
GL_APICALL void GL_APIENTRY glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    count();
    // The rectangle is stored so that a later GL_VIEWPORT query reads it back.
    g_viewport[0] = x;
    g_viewport[1] = y;
    g_viewport[2] = w;
    g_viewport[3] = h;
}

}  // extern "C"
