// Counting definitions of the GL entry points the engine calls; see
// GlStandIn.h.
#include "GlStandIn.h"

#include <GLES2/gl2.h>

namespace {

uint64_t g_calls = 0;
uint64_t g_errorChecks = 0;
uint64_t g_draws = 0;
GLuint g_names = 0;
GLint g_locations = 0;

GLuint nextName() { return ++g_names; }
GLint nextLocation() { return g_locations++ % 4096; }

// Limits large enough for every test scene; bindings report 0.
GLint integerValue(GLenum name) {
  switch (name) {
    case GL_MAX_TEXTURE_SIZE:
    case GL_MAX_CUBE_MAP_TEXTURE_SIZE:
    case GL_MAX_RENDERBUFFER_SIZE:
      return 4096;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

GL_APICALL GLenum GL_APIENTRY glGetError(void) {
  ++g_errorChecks;
  return GL_NO_ERROR;
}

GL_APICALL void GL_APIENTRY glActiveTexture(GLenum texture) {
  (void)texture;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glAttachShader(GLuint program, GLuint shader) {
  (void)shader;
  (void)program;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
  (void)name;
  (void)index;
  (void)program;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glBindBuffer(GLenum target, GLuint buffer) {
  (void)buffer;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glBindFramebuffer(GLenum target, GLuint framebuffer) {
  (void)framebuffer;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
  (void)renderbuffer;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glBindTexture(GLenum target, GLuint texture) {
  (void)texture;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glBlendFunc(GLenum sfactor, GLenum dfactor) {
  (void)dfactor;
  (void)sfactor;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glBlendFuncSeparate(GLenum a, GLenum b, GLenum c, GLenum d) {
  (void)d;
  (void)c;
  (void)b;
  (void)a;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  (void)usage;
  (void)data;
  (void)size;
  (void)target;
  ++g_calls;
}

GL_APICALL GLenum GL_APIENTRY glCheckFramebufferStatus(GLenum target) {
  (void)target;
  ++g_calls;
  return GL_FRAMEBUFFER_COMPLETE;
}

GL_APICALL void GL_APIENTRY glClear(GLbitfield mask) {
  (void)mask;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  (void)a;
  (void)b;
  (void)g;
  (void)r;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  (void)a;
  (void)b;
  (void)g;
  (void)r;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glCompileShader(GLuint shader) {
  (void)shader;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                                                   GLsizei height, GLint border, GLsizei imageSize, const void* data) {
  (void)data;
  (void)imageSize;
  (void)border;
  (void)height;
  (void)width;
  (void)internalformat;
  (void)level;
  (void)target;
  ++g_calls;
}

GL_APICALL GLuint GL_APIENTRY glCreateProgram(void) {
  ++g_calls;
  return nextName();
}

GL_APICALL GLuint GL_APIENTRY glCreateShader(GLenum type) {
  (void)type;
  ++g_calls;
  return nextName();
}

GL_APICALL void GL_APIENTRY glCullFace(GLenum mode) {
  (void)mode;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDeleteBuffers(GLsizei n, const GLuint* buffers) {
  (void)buffers;
  (void)n;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
  (void)framebuffers;
  (void)n;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDeleteProgram(GLuint program) {
  (void)program;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
  (void)renderbuffers;
  (void)n;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDeleteShader(GLuint shader) {
  (void)shader;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
  (void)textures;
  (void)n;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDepthFunc(GLenum func) {
  (void)func;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDepthMask(GLboolean flag) {
  (void)flag;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDisable(GLenum cap) {
  (void)cap;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDisableVertexAttribArray(GLuint index) {
  (void)index;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  (void)count;
  (void)first;
  (void)mode;
  ++g_calls;
  ++g_draws;
}

GL_APICALL void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  (void)indices;
  (void)type;
  (void)count;
  (void)mode;
  ++g_calls;
  ++g_draws;
}

GL_APICALL void GL_APIENTRY glEnable(GLenum cap) {
  (void)cap;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glEnableVertexAttribArray(GLuint index) {
  (void)index;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbuffertarget,
                                                      GLuint renderbuffer) {
  (void)renderbuffer;
  (void)renderbuffertarget;
  (void)attachment;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint texture,
                                                   GLint level) {
  (void)level;
  (void)texture;
  (void)textarget;
  (void)attachment;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glGenBuffers(GLsizei n, GLuint* buffers) {
  ++g_calls;
  for (GLsizei i = 0; i < n; ++i) buffers[i] = nextName();
}

GL_APICALL void GL_APIENTRY glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
  ++g_calls;
  for (GLsizei i = 0; i < n; ++i) framebuffers[i] = nextName();
}

GL_APICALL void GL_APIENTRY glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
  ++g_calls;
  for (GLsizei i = 0; i < n; ++i) renderbuffers[i] = nextName();
}

GL_APICALL void GL_APIENTRY glGenTextures(GLsizei n, GLuint* textures) {
  ++g_calls;
  for (GLsizei i = 0; i < n; ++i) textures[i] = nextName();
}

GL_APICALL GLint GL_APIENTRY glGetAttribLocation(GLuint program, const GLchar* name) {
  (void)name;
  (void)program;
  ++g_calls;
  return 0;
}

GL_APICALL void GL_APIENTRY glGetIntegerv(GLenum pname, GLint* data) {
  ++g_calls;
  *data = integerValue(pname);
}

GL_APICALL void GL_APIENTRY glGetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  (void)program;
  ++g_calls;
  if (length) *length = 0;
  if (bufSize > 0 && infoLog) infoLog[0] = 0;
}

GL_APICALL void GL_APIENTRY glGetProgramiv(GLuint program, GLenum pname, GLint* params) {
  (void)program;
  ++g_calls;
  *params = (pname == GL_COMPILE_STATUS || pname == GL_LINK_STATUS) ? GL_TRUE : 0;
}

GL_APICALL void GL_APIENTRY glGetShaderiv(GLuint shader, GLenum pname, GLint* params) {
  (void)shader;
  ++g_calls;
  *params = (pname == GL_COMPILE_STATUS || pname == GL_LINK_STATUS) ? GL_TRUE : 0;
}

GL_APICALL GLint GL_APIENTRY glGetUniformLocation(GLuint program, const GLchar* name) {
  (void)name;
  (void)program;
  ++g_calls;
  return nextLocation();
}

GL_APICALL void GL_APIENTRY glLinkProgram(GLuint program) {
  (void)program;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glPixelStorei(GLenum pname, GLint param) {
  (void)param;
  (void)pname;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width, GLsizei height) {
  (void)height;
  (void)width;
  (void)internalformat;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glShaderBinary(GLsizei count, const GLuint* shaders, GLenum binaryformat,
                                           const void* binary, GLsizei length) {
  (void)length;
  (void)binary;
  (void)binaryformat;
  (void)shaders;
  (void)count;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glShaderSource(GLuint shader, GLsizei count, const GLchar* const* string,
                                           const GLint* length) {
  (void)length;
  (void)string;
  (void)count;
  (void)shader;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glStencilFunc(GLenum func, GLint ref, GLuint mask) {
  (void)mask;
  (void)ref;
  (void)func;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  (void)zpass;
  (void)zfail;
  (void)fail;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                         GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels) {
  (void)pixels;
  (void)type;
  (void)format;
  (void)border;
  (void)height;
  (void)width;
  (void)internalformat;
  (void)level;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  (void)param;
  (void)pname;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param) {
  (void)param;
  (void)pname;
  (void)target;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniform1f(GLint location, GLfloat v0) {
  (void)v0;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniform1i(GLint location, GLint v0) {
  (void)v0;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniform1iv(GLint location, GLsizei count, const GLint* value) {
  (void)value;
  (void)count;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniform2f(GLint location, GLfloat v0, GLfloat v1) {
  (void)v1;
  (void)v0;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniform2fv(GLint location, GLsizei count, const GLfloat* value) {
  (void)value;
  (void)count;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniform3f(GLint location, GLfloat v0, GLfloat v1, GLfloat v2) {
  (void)v2;
  (void)v1;
  (void)v0;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniform3fv(GLint location, GLsizei count, const GLfloat* value) {
  (void)value;
  (void)count;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniform4fv(GLint location, GLsizei count, const GLfloat* value) {
  (void)value;
  (void)count;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose,
                                               const GLfloat* value) {
  (void)value;
  (void)transpose;
  (void)count;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose,
                                               const GLfloat* value) {
  (void)value;
  (void)transpose;
  (void)count;
  (void)location;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glUseProgram(GLuint program) {
  (void)program;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glVertexAttrib4fv(GLuint index, const GLfloat* v) {
  (void)v;
  (void)index;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized,
                                                  GLsizei stride, const void* pointer) {
  (void)pointer;
  (void)stride;
  (void)normalized;
  (void)type;
  (void)size;
  (void)index;
  ++g_calls;
}

GL_APICALL void GL_APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  (void)height;
  (void)width;
  (void)y;
  (void)x;
  ++g_calls;
}

}  // extern "C"

namespace qelvbench {

GlStandInCounts glStandInCounts() {
  GlStandInCounts c;
  c.calls = g_calls;
  c.errorChecks = g_errorChecks;
  c.draws = g_draws;
  return c;
}

void resetGlStandInCounts() {
  g_calls = 0;
  g_errorChecks = 0;
  g_draws = 0;
}

}  // namespace qelvbench
