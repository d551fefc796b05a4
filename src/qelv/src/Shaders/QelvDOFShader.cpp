// The depth-of-field mix: sharp where a pixel's depth is the focus, blurred
// as it moves away from it.
#include <GLES2/gl2.h>

#include <cstring>

#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvPostProcessingShaders.h"

namespace {

// Module path used by this file's GL error checks and by the shared build and release calls.
const char kModule[] = "qelv/src/Shaders/QelvDOFShader.cpp";

// Blend factor is clamp(range * |focus - depth|). For example, focus 0.5, depth 0.7 and range 2
// give 0.4, so the pixel is 40% blurred. Depth is read from the red channel.
const char kFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D u_s2dNormal;\n"
    "uniform sampler2D u_s2dDepth;\n"
    "uniform sampler2D u_s2dBlur;\n"
    "uniform float focus;\n"
    "uniform float range;\n"
    "varying mediump vec2 v_v2TexCoord;\n"
    "void main()\n"
    "{\n"
    "    vec4 sharp = texture2D(u_s2dNormal, v_v2TexCoord);\n"
    "    vec4 blurred = texture2D(u_s2dBlur, v_v2TexCoord);\n"
    "    float depth = texture2D(u_s2dDepth, v_v2TexCoord).r;\n"
    "    gl_FragColor = mix(sharp, blurred, clamp(range * abs(focus - depth), 0.0, 1.0));\n"
    "}\n";

// The whole-surface projection of the last program made.
float g_dofProjection[16];

// GL error check tagged with this file.
void check() { QELV_GL_CHECK(kModule); }

}  // namespace

extern "C" {

// The projection is written into the file-level g_dofProjection before allocation, so each create
// overwrites the one before. The sampled images must be bound to unit 0 (sharp), unit 1 (depth)
// and unit 2 (blurred).
QelvShaderModuleProgram* QelvDOFShader_CreateProgram(QelvRuntimeContext* ctx) {
    if (!ctx) return nullptr;
    QelvMatrix_Orthographic(g_dofProjection, 0.0f, static_cast<float>(ctx->surfaceWidth), 0.0f,
                            static_cast<float>(ctx->surfaceHeight), 0.0f, 1.0f);
    QelvDOFShaderProgram* r = static_cast<QelvDOFShaderProgram*>(QelvMemory_Alloc(sizeof(QelvDOFShaderProgram)));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof(*r));
    if (QelvPostShader_Build(&r->head, kFragment, "QelvDOFShader", kModule) != 0) {
        QelvMemory_Free(r);
        return nullptr;
    }
    const GLuint p = r->head.program;
    QelvRenderState_UseProgram(p);
    r->position = glGetAttribLocation(p, "a_v4Position");
    r->projectionMatrix = glGetUniformLocation(p, "u_m4Projection");
    r->texCoord = glGetAttribLocation(p, "a_v2TexCoord");
    r->normalTexture = glGetUniformLocation(p, "u_s2dNormal");
    r->depthTexture = glGetUniformLocation(p, "u_s2dDepth");
    r->blurTexture = glGetUniformLocation(p, "u_s2dBlur");
    r->focus = glGetUniformLocation(p, "focus");
    r->range = glGetUniformLocation(p, "range");
    check();
    // Uploaded only here; SetParameters sends just focus and range.
    glUniformMatrix4fv(r->projectionMatrix, 1, GL_FALSE, g_dofProjection);
    glUniform1i(r->normalTexture, 0);
    glUniform1i(r->depthTexture, 1);
    glUniform1i(r->blurTexture, 2);
    check();
    return &r->head;
}

// Writes to the current program, so the DOF program must be in use.
void QelvDOFShader_SetParameters(QelvShaderModuleProgram* record, float focus, float range) {
    QelvDOFShaderProgram* r = reinterpret_cast<QelvDOFShaderProgram*>(record);
    glUniform1f(r->focus, focus);
    glUniform1f(r->range, range);
    check();
}

// Shared release: unbinds the program, deletes it and its shaders, frees the record and nulls
// *record.
void QelvDOFShader_Release(QelvShaderModuleProgram** record) { QelvPostShader_Release(record, kModule); }

}  // extern "C"
