// Counting definitions of the GL entry points the engine calls; see
// GlStandIn.h.
#include "GlStandIn.h"

#include <GLES2/gl2.h>

namespace {

// Every entry point except glGetError adds one here, including the generators, the queries and the
// draws; glStandInCounts reports it as calls.
uint64_t g_calls = 0;
// Only glGetError bumps this, so error checks are counted apart from the calls they follow.
uint64_t g_errorChecks = 0;
// glDrawArrays and glDrawElements bump this as well as g_calls, so a draw counts once in each
// total.
uint64_t g_draws = 0;
// glGen*, glCreateProgram and glCreateShader all draw on this one counter, so names are distinct
// across object kinds. It starts at 0, so the first name handed out is 1. resetGlStandInCounts
// leaves it alone.
GLuint g_names = 0;
GLint g_locations = 0;

// Pre-increment returns the counter's new value, e.g. 1 on the first call and 2 on the second.
GLuint nextName() { return ++g_names; }
// Post-increment and then modulo: successive calls return 0, 1, ..., 4095 and then 0 again.
GLint nextLocation() { return g_locations++ % 4096; }

// The glGen* calls: n fresh names.
void generate(GLsizei n, GLuint* names) {
    // One call is counted per glGen* request whatever n is; an n of zero or less writes nothing
    // into names.
    ++g_calls;
    // names must have room for n entries; e.g. n of 3 after five earlier names fills in 6, 7 and
    // 8.
    for (GLsizei i = 0; i < n; ++i) names[i] = nextName();
}

// Shaders compile and programs link.
GLint statusValue(GLenum name) { return (name == GL_COMPILE_STATUS || name == GL_LINK_STATUS) ? GL_TRUE : 0; }

// Limits large enough for every test scene; bindings report 0.
GLint integerValue(GLenum name) {
    switch (name) {
        case GL_MAX_TEXTURE_SIZE:
        case GL_MAX_CUBE_MAP_TEXTURE_SIZE:
        case GL_MAX_RENDERBUFFER_SIZE:
            // The three size limits share one answer, so a texture or renderbuffer of up to 4096
            // pixels per side passes any check against them.
            return 4096;
        default:
            return 0;
    }
}

}  // namespace

// Entry points that only count the call: their arguments are not looked at.
#define QELV_GL_COUNTED(name, params) \
    GL_APICALL void GL_APIENTRY name params { ++g_calls; }

extern "C" {

// No error is ever reported, so the engine's failure branches after a check are not taken; each
// call counts as an error check and not as a call.
GL_APICALL GLenum GL_APIENTRY glGetError(void) {
    ++g_errorChecks;
    return GL_NO_ERROR;
}

// Each use expands to a complete definition with the C linkage opened above, so the engine's
// references to that entry point bind to this body at link time.
QELV_GL_COUNTED(glActiveTexture, (GLenum))
QELV_GL_COUNTED(glAttachShader, (GLuint, GLuint))
QELV_GL_COUNTED(glBindAttribLocation, (GLuint, GLuint, const GLchar*))
QELV_GL_COUNTED(glBindBuffer, (GLenum, GLuint))
QELV_GL_COUNTED(glBindFramebuffer, (GLenum, GLuint))
QELV_GL_COUNTED(glBindRenderbuffer, (GLenum, GLuint))
QELV_GL_COUNTED(glBindTexture, (GLenum, GLuint))
QELV_GL_COUNTED(glBlendFunc, (GLenum, GLenum))
QELV_GL_COUNTED(glBlendFuncSeparate, (GLenum, GLenum, GLenum, GLenum))
QELV_GL_COUNTED(glBufferData, (GLenum, GLsizeiptr, const void*, GLenum))

GL_APICALL GLenum GL_APIENTRY glCheckFramebufferStatus(GLenum target) {
    (void)target;
    // The status is always complete, so any framebuffer the engine assembles passes its check.
    ++g_calls;
    return GL_FRAMEBUFFER_COMPLETE;
}

QELV_GL_COUNTED(glClear, (GLbitfield))
QELV_GL_COUNTED(glClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))
QELV_GL_COUNTED(glColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))
QELV_GL_COUNTED(glCompileShader, (GLuint))
QELV_GL_COUNTED(glCompressedTexImage2D, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*))

GL_APICALL GLuint GL_APIENTRY glCreateProgram(void) {
    // Shares the name counter with the generators; e.g. after glGenTextures(2) has given 1 and 2,
    // the next program is 3.
    ++g_calls;
    return nextName();
}

GL_APICALL GLuint GL_APIENTRY glCreateShader(GLenum type) {
    (void)type;
    ++g_calls;
    return nextName();
}

QELV_GL_COUNTED(glCullFace, (GLenum))
QELV_GL_COUNTED(glDeleteBuffers, (GLsizei, const GLuint*))
QELV_GL_COUNTED(glDeleteFramebuffers, (GLsizei, const GLuint*))
QELV_GL_COUNTED(glDeleteProgram, (GLuint))
QELV_GL_COUNTED(glDeleteRenderbuffers, (GLsizei, const GLuint*))
QELV_GL_COUNTED(glDeleteShader, (GLuint))
QELV_GL_COUNTED(glDeleteTextures, (GLsizei, const GLuint*))
QELV_GL_COUNTED(glDepthFunc, (GLenum))
QELV_GL_COUNTED(glDepthMask, (GLboolean))
QELV_GL_COUNTED(glDisable, (GLenum))
QELV_GL_COUNTED(glDisableVertexAttribArray, (GLuint))

GL_APICALL void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    (void)count;
    (void)first;
    (void)mode;
    // Counted in both totals. mode, first and count are ignored, so a draw of any size costs the
    // same.
    ++g_calls;
    ++g_draws;
}

// Like glDrawArrays, it only counts; no index data is read through indices.
GL_APICALL void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    (void)indices;
    (void)type;
    (void)count;
    (void)mode;
    ++g_calls;
    ++g_draws;
}

QELV_GL_COUNTED(glEnable, (GLenum))
QELV_GL_COUNTED(glEnableVertexAttribArray, (GLuint))
QELV_GL_COUNTED(glFramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint))
QELV_GL_COUNTED(glFramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))

GL_APICALL void GL_APIENTRY glGenBuffers(GLsizei n, GLuint* buffers) { generate(n, buffers); }
// All four generators go through generate, so each counts one call and takes names from the shared
// counter.
GL_APICALL void GL_APIENTRY glGenFramebuffers(GLsizei n, GLuint* framebuffers) { generate(n, framebuffers); }
GL_APICALL void GL_APIENTRY glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) { generate(n, renderbuffers); }
GL_APICALL void GL_APIENTRY glGenTextures(GLsizei n, GLuint* textures) { generate(n, textures); }

// Every attribute name in every program resolves to location 0.
GL_APICALL GLint GL_APIENTRY glGetAttribLocation(GLuint program, const GLchar* name) {
    (void)name;
    (void)program;
    ++g_calls;
    return 0;
}

// Writes only data[0], taken from integerValue: the size limits get 4096 and everything else gets
// 0.
GL_APICALL void GL_APIENTRY glGetIntegerv(GLenum pname, GLint* data) {
    ++g_calls;
    *data = integerValue(pname);
}

GL_APICALL void GL_APIENTRY glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
    (void)program;
    ++g_calls;
    // Either out-pointer may be null. The log is empty, and a terminating zero is written only
    // when bufSize leaves room for it.
    if (length) *length = 0;
    if (bufSize > 0 && infoLog) infoLog[0] = 0;
}

// Shader and program queries share statusValue: GL_LINK_STATUS gives GL_TRUE, and any other name,
// such as GL_INFO_LOG_LENGTH, gives 0.
GL_APICALL void GL_APIENTRY glGetProgramiv(GLuint, GLenum pname, GLint* params) {
    ++g_calls;
    *params = statusValue(pname);
}

GL_APICALL void GL_APIENTRY glGetShaderiv(GLuint, GLenum pname, GLint* params) {
    ++g_calls;
    *params = statusValue(pname);
}

// Each call gets the next location from the cycling counter, even for a name already asked for.
GL_APICALL GLint GL_APIENTRY glGetUniformLocation(GLuint program, const GLchar* name) {
    (void)name;
    (void)program;
    ++g_calls;
    return nextLocation();
}

// Linking itself only counts; the link result the engine sees comes from glGetProgramiv.
QELV_GL_COUNTED(glLinkProgram, (GLuint))
QELV_GL_COUNTED(glPixelStorei, (GLenum, GLint))
QELV_GL_COUNTED(glRenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei))
QELV_GL_COUNTED(glShaderBinary, (GLsizei, const GLuint*, GLenum, const void*, GLsizei))
QELV_GL_COUNTED(glShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*))
QELV_GL_COUNTED(glStencilFunc, (GLenum, GLint, GLuint))
QELV_GL_COUNTED(glStencilOp, (GLenum, GLenum, GLenum))
QELV_GL_COUNTED(glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))
QELV_GL_COUNTED(glTexParameterf, (GLenum, GLenum, GLfloat))
QELV_GL_COUNTED(glTexParameteri, (GLenum, GLenum, GLint))
QELV_GL_COUNTED(glUniform1f, (GLint, GLfloat))
QELV_GL_COUNTED(glUniform1i, (GLint, GLint))
QELV_GL_COUNTED(glUniform1iv, (GLint, GLsizei, const GLint*))
QELV_GL_COUNTED(glUniform2f, (GLint, GLfloat, GLfloat))
QELV_GL_COUNTED(glUniform2fv, (GLint, GLsizei, const GLfloat*))
QELV_GL_COUNTED(glUniform3f, (GLint, GLfloat, GLfloat, GLfloat))
QELV_GL_COUNTED(glUniform3fv, (GLint, GLsizei, const GLfloat*))
QELV_GL_COUNTED(glUniform4fv, (GLint, GLsizei, const GLfloat*))
QELV_GL_COUNTED(glUniformMatrix3fv, (GLint, GLsizei, GLboolean, const GLfloat*))
QELV_GL_COUNTED(glUniformMatrix4fv, (GLint, GLsizei, GLboolean, const GLfloat*))
QELV_GL_COUNTED(glUseProgram, (GLuint))
QELV_GL_COUNTED(glVertexAttrib4fv, (GLuint, const GLfloat*))
QELV_GL_COUNTED(glVertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))
QELV_GL_COUNTED(glViewport, (GLint, GLint, GLsizei, GLsizei))

}  // extern "C"

namespace qelvbench {

// Returns a copy of the three totals; the name and location counters are not part of it.
GlStandInCounts glStandInCounts() {
    GlStandInCounts c;
    c.calls = g_calls;
    c.errorChecks = g_errorChecks;
    c.draws = g_draws;
    return c;
}

// Clears only the three reported totals; names and uniform locations keep counting from where they
// were.
void resetGlStandInCounts() {
    g_calls = 0;
    g_errorChecks = 0;
    g_draws = 0;
}

}  // namespace qelvbench
