// The separable Gaussian blur, and what the full-screen programs of
// post-processing share: their vertex stage, building and release.
#include <GLES2/gl2.h>

#include <cstring>

#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvPostProcessingShaders.h"
#include "QelvShader.h"

namespace {

// Module path passed to every GL error check and to the shared build and release calls, so their
// reports name this file.
const char kModule[] = "qelv/src/Shaders/QelvBlurShader.cpp";

// The Gaussian weights are stepped incrementally (each next weight is the
// last times g.y, and g.y itself times g.z), and the passes are unrolled up
// to four texels per side: no loop, no table.
const char kFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D u_s2dTexture;\n"
    "uniform float sigma;\n"
    "uniform float blurSize;\n"
    "uniform float horizontal_or_vertical;\n"
    "uniform float samples;\n"
    "varying mediump vec2 v_v2TexCoord;\n"
    "const float pi = 3.1415926;\n"
    "void main()\n"
    "{\n"
    "    vec2 direction = horizontal_or_vertical == 0.0 ? vec2(1.0, 0.0) : vec2(0.0, 1.0);\n"
    "    float perSide = 1.0;\n"
    "    if (samples == 9.0) perSide = 4.0;\n"
    "    else if (samples == 7.0) perSide = 3.0;\n"
    "    else if (samples == 5.0) perSide = 2.0;\n"
    "    vec3 g;\n"
    "    g.x = 1.0 / (sqrt(2.0 * pi) * sigma);\n"
    "    g.y = exp(-0.5 / (sigma * sigma));\n"
    "    g.z = g.y * g.y;\n"
    "    vec4 sum = texture2D(u_s2dTexture, v_v2TexCoord) * g.x;\n"
    "    float weights = g.x;\n"
    "    g.xy *= g.yz;\n"
    "    vec2 step = blurSize * direction;\n"
    "    sum += texture2D(u_s2dTexture, v_v2TexCoord - step) * g.x;\n"
    "    sum += texture2D(u_s2dTexture, v_v2TexCoord + step) * g.x;\n"
    "    weights += 2.0 * g.x;\n"
    "    g.xy *= g.yz;\n"
    "    if (perSide >= 2.0)\n"
    "    {\n"
    "        sum += texture2D(u_s2dTexture, v_v2TexCoord - 2.0 * step) * g.x;\n"
    "        sum += texture2D(u_s2dTexture, v_v2TexCoord + 2.0 * step) * g.x;\n"
    "        weights += 2.0 * g.x;\n"
    "        g.xy *= g.yz;\n"
    "    }\n"
    "    if (perSide >= 3.0)\n"
    "    {\n"
    "        sum += texture2D(u_s2dTexture, v_v2TexCoord - 3.0 * step) * g.x;\n"
    "        sum += texture2D(u_s2dTexture, v_v2TexCoord + 3.0 * step) * g.x;\n"
    "        weights += 2.0 * g.x;\n"
    "        g.xy *= g.yz;\n"
    "    }\n"
    "    if (perSide >= 4.0)\n"
    "    {\n"
    "        sum += texture2D(u_s2dTexture, v_v2TexCoord - 4.0 * step) * g.x;\n"
    "        sum += texture2D(u_s2dTexture, v_v2TexCoord + 4.0 * step) * g.x;\n"
    "        weights += 2.0 * g.x;\n"
    "    }\n"
    "    gl_FragColor = vec4(sum.rgb / weights, 1.0);\n"
    "}\n";

// Runs the GL error check tagged with this file; as the comment in QelvPostShader_Build notes, a
// GL error caught there ends the process.
void check() { QELV_GL_CHECK(kModule); }

}  // namespace

extern "C" {

// Vertex stage shared by every full-screen program that QelvPostShader_Build makes. Its names
// a_v4Position, a_v2TexCoord and u_m4Projection are the ones each create function locates. It
// passes the texture coordinate through unchanged.
const char g_QelvFullScreenVertexSource[] =
    "#version 100\n"
    "attribute highp vec4 a_v4Position;\n"
    "attribute mediump vec2 a_v2TexCoord;\n"
    "uniform highp mat4 u_m4Projection;\n"
    "varying mediump vec2 v_v2TexCoord;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = u_m4Projection * a_v4Position;\n"
    "    v_v2TexCoord = a_v2TexCoord;\n"
    "}\n";

// Compiles both stages and links them. On success it stores the three GL handles in head and
// answers 0. On any failure it deletes whatever it made and answers -1, and the caller must then
// free its own record.
int QelvPostShader_Build(QelvShaderModuleProgram* head, const char* fragment, const char* name, const char* module) {
    GLuint vertexShader = 0, fragmentShader = 0, program = 0;
    const int v = QelvShader_Create(&vertexShader, g_QelvFullScreenVertexSource, GL_VERTEX_SHADER);
    const int f = QelvShader_Create(&fragmentShader, fragment, GL_FRAGMENT_SHADER);
    // Cleared first because the link may never run (either stage failed to compile), and the error
    // message prints this buffer in every failure case.
    char log[QELV_SHADER_ERROR_TEXT];
    log[0] = '\0';
    // The && chain links only when both stages compiled; otherwise program stays 0.
    if (v == 0 && f == 0 && QelvShader_CreateProgram(&program, vertexShader, fragmentShader, nullptr, 0, log) == 0) {
        head->vertexShader = vertexShader;
        head->fragmentShader = fragmentShader;
        head->program = program;
        return 0;
    }
    // Locating uniforms of a program that did not link would end the process
    // through the GL error check; report and leave nothing behind instead.
    QelvError(QELV_LOG_TAG, "<%s_CreateProgram> program not built (vertex %d, fragment %d): %s", name, v, f, log);
    QelvRenderState_UseProgram(0);
    // program is 0 when linking was skipped. glDeleteShader on 0 is ignored by GL ES, so the two
    // shader deletes need no such guard.
    if (program) glDeleteProgram(program);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    QELV_GL_CHECK(module);
    return -1;
}

// A null pointer or an already released record does nothing. Because *record is set to null at the
// end, a second call is harmless.
void QelvPostShader_Release(QelvShaderModuleProgram** record, const char* module) {
    if (!record || !*record) return;
    QelvShaderModuleProgram* r = *record;
    // A program deleted while current would stay alive.
    QelvRenderState_UseProgram(0);
    // The program goes before its shaders; GL frees shaders that are still attached once the
    // program itself is deleted.
    glDeleteProgram(r->program);
    QELV_GL_CHECK(module);
    glDeleteShader(r->vertexShader);
    QELV_GL_CHECK(module);
    glDeleteShader(r->fragmentShader);
    QELV_GL_CHECK(module);
    // Frees the whole derived record through its head. This works only because head sits at the
    // start of the record: the create functions return &r->head, and SetParameters casts it
    // straight back.
    QelvMemory_Free(r);
    *record = nullptr;
}

// Answers null when there is no context, when allocation fails or when the build fails. Otherwise
// it answers the head of a zeroed record whose locations are filled and whose uniforms hold
// defaults.
QelvShaderModuleProgram* QelvBlurShader_CreateProgram(QelvRuntimeContext* ctx) {
    if (!ctx) return nullptr;
    QelvBlurShaderProgram* r = static_cast<QelvBlurShaderProgram*>(QelvMemory_Alloc(sizeof(QelvBlurShaderProgram)));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof(*r));
    const float w = static_cast<float>(ctx->surfaceWidth);
    const float h = static_cast<float>(ctx->surfaceHeight);
    // Bounds are taken from half the surface: for an 800x600 surface the call gets 0, 400, 300 and
    // 600. The DOF program passes the whole width and height instead.
    QelvMatrix_Orthographic(r->projection, 0.0f, w * 0.5f, h * 0.5f, h, 0.0f, 1.0f);
    if (QelvPostShader_Build(&r->head, kFragment, "QelvBlurShader", kModule) != 0) {
        QelvMemory_Free(r);
        return nullptr;
    }
    const GLuint p = r->head.program;
    // Must be current before the glUniform calls below, which write to whichever program is
    // current.
    QelvRenderState_UseProgram(p);
    r->position = glGetAttribLocation(p, "a_v4Position");
    r->projectionMatrix = glGetUniformLocation(p, "u_m4Projection");
    r->texCoord = glGetAttribLocation(p, "a_v2TexCoord");
    r->texture = glGetUniformLocation(p, "u_s2dTexture");
    r->sigma = glGetUniformLocation(p, "sigma");
    r->blurSize = glGetUniformLocation(p, "blurSize");
    r->direction = glGetUniformLocation(p, "horizontal_or_vertical");
    r->samples = glGetUniformLocation(p, "samples");
    check();
    glUniformMatrix4fv(r->projectionMatrix, 1, GL_FALSE, r->projection);
    glUniform1i(r->texture, 0);
    // Defaults are sigma 5, one texel per step (1/w, so 0.00125 for an 800-wide surface),
    // horizontal direction and 9 samples, which is four per side. The texture is read from unit 0.
    glUniform1f(r->sigma, 5.0f);
    glUniform1f(r->blurSize, 1.0f / w);
    glUniform1f(r->direction, 0.0f);
    glUniform1f(r->samples, 9.0f);
    check();
    return &r->head;
}

// The program must already be current. direction 0 blurs horizontally and any other value blurs
// vertically. samples of 9, 7 or 5 give 4, 3 or 2 taps per side; any other value gives 1. The
// projection is uploaded again on every call.
void QelvBlurShader_SetParameters(QelvShaderModuleProgram* record, void*, float direction, float sigma, float samples,
                                  float blurSize) {
    QelvBlurShaderProgram* r = reinterpret_cast<QelvBlurShaderProgram*>(record);
    glUniform1f(r->direction, direction);
    glUniform1f(r->sigma, sigma);
    glUniform1f(r->samples, samples);
    glUniform1f(r->blurSize, blurSize);
    glUniformMatrix4fv(r->projectionMatrix, 1, GL_FALSE, r->projection);
    check();
}

// Goes through the shared release, so the blur record is freed as a whole.
void QelvBlurShader_Release(QelvShaderModuleProgram** record) { QelvPostShader_Release(record, kModule); }

}  // extern "C"
