/* Compiling and linking of every GLSL program of the engine, and the small
 * built-in program object that a host can create, apply and release.
 * GL thread only: the define buffer and the built-in program's shader
 * objects are shared module-wide. */
#ifndef QELV_SHADER_H
#define QELV_SHADER_H

#include <GLES2/gl2.h>

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* Size of the buffer in which define lines and a source are joined. */
#define QELV_SHADER_SOURCE_BUFFER 4096
/* Size of the link-log buffer every caller passes (or NULL). */
#define QELV_SHADER_ERROR_TEXT 256

/* Creates a shader of type, compiles source; 0, or -1 when it does not
 * compile (the shader object stays in *shader). */
QELV_API int QelvShader_Create(GLuint* shader, const char* source, GLenum type);
/* As QelvShader_Create with "#define <d>\n" put in front for each define;
 * -1 also when defines and source do not fit the 4096-byte buffer. */
QELV_API int QelvShader_CreateFromMemEx(GLuint* shader, const char* source, GLenum type, const char* const* defines,
                                        int defineCount);
/* As CreateFromMemEx with the text of a file; -1 when it cannot be read. */
QELV_API int QelvShader_CreateFromFileEx(GLuint* shader, const char* path, GLenum type, const char* const* defines,
                                         int defineCount);
/* Loads a precompiled binary; answers 0. */
QELV_API int QelvShader_CreateWithBinary(GLuint* shader, const void* binary, GLsizei length, GLenum binaryFormat,
                                         GLenum type);
/* Links the two shaders with attribute i bound to location i. 0 when
 * linked (the program is then current); -1 otherwise, with the link log
 * (at most 255 bytes and a NUL) in errorText when it is not NULL. */
QELV_API int QelvShader_CreateProgram(GLuint* program, GLuint vertexShader, GLuint fragmentShader,
                                      const char* const* attributeNames, int attributeCount, char* errorText);

/* A built-in program: kind 1 textured with vertex colours, kind 2 textured
 * with one directional light. */
typedef struct QelvShaderProgram {
    int32_t kind;
    uint32_t program;
    int32_t mvpMatrixLocation;
    int32_t lightDirectionLocation; /* kind 2 */
    int32_t lightColorLocation;     /* kind 2 */
    int32_t globalAlphaLocation;    /* kind 2 */
} QelvShaderProgram;

/* 0 for kinds 1 and 2, -1 for any other kind (stored, nothing created). */
QELV_API int QelvShaderProgram_Create(QelvShaderProgram* record, int kind);
/* Makes the record's program current (program 0 for NULL). */
QELV_API void QelvShaderProgram_Apply(const QelvShaderProgram* record);
/* Makes program 0 current and deletes the program and the module's shaders. */
QELV_API void QelvShaderProgram_Release(QelvShaderProgram* record);

QELV_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(QelvShaderProgram) == 24, "QelvShaderProgram is six words");
#endif

#endif
