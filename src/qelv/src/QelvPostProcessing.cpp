// Post-processing: render targets, the copy program, blur passes and the
// depth-of-field frame.
#include "QelvPostProcessing.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvShader.h"
#include "Shaders/QelvPostProcessingShaders.h"

namespace {

// The module name handed to every GL error check in this file.
const char kModule[] = "qelv/src/QelvPostProcessing.cpp";

const char kCopyFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D u_s2dTexture;\n"
    "varying mediump vec2 v_v2TexCoord;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2D(u_s2dTexture, v_v2TexCoord);\n"
    "}\n";

// The quad's corners are stored top-left, top-right, bottom-left, bottom-right, so this order
// gives the strip top-left, bottom-left, top-right, bottom-right: two triangles that cover the
// quad.
const uint8_t kStripIndices[4] = {0, 2, 1, 3};
const float kWhite[3] = {1.0f, 1.0f, 1.0f};

// Indices 0 and 1 are half-size targets and 2 to 4 are full-size. Initialize creates them and
// Finalize releases them, and g_targetsCreated records which of the two ran last.
QelvRenderTarget PostProcessingRenderTargets[5];
bool g_targetsCreated = false;

// The quad over the whole surface, one pixel beyond its right and bottom
// edges, with its texture coordinates.
float g_quadVertices[12];
float g_quadTexCoords[8];

// The copy program.
GLuint m_iProgNamePP = 0;
GLuint g_copyVertexShader = 0;
GLuint g_copyFragmentShader = 0;
GLint g_copyPosition = -1;
GLint g_copyTexCoord = -1;
GLint g_copyProjection = -1;
GLint g_copyTexture = -1;

QelvShaderModuleProgram* blurShaderProgram = nullptr;
QelvShaderModuleProgram* DOFShaderProgram = nullptr;
QelvShaderModuleProgram* depthShaderProgram = nullptr;
QelvShaderModuleProgram* skinningDepthShaderProgram = nullptr;

void check() { QELV_GL_CHECK(kModule); }

// Full-screen passes combine images: the depth buffer of whatever target
// they draw into must not hide them. The depth test is off while they
// draw and as it was afterwards.
class DepthTestOff {
public:
    // The previous state is read once and restored in the destructor. Depth testing is therefore
    // back as the caller had it on every return from the enclosing scope.
    DepthTestOff() : enabled_(glIsEnabled(GL_DEPTH_TEST)) {
        if (enabled_) glDisable(GL_DEPTH_TEST);
        check();
    }
    ~DepthTestOff() {
        if (enabled_) glEnable(GL_DEPTH_TEST);
        check();
    }
    DepthTestOff(const DepthTestOff&) = delete;
    DepthTestOff& operator=(const DepthTestOff&) = delete;

private:
    GLboolean enabled_;
};

// Client-side arrays need no buffer objects bound.
void unbindBuffers() {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    check();
}

// Attributes with a negative location are skipped, both when enabling and when disabling, so a
// program that lacks the texture-coordinate attribute still draws its positions.
void drawStrip(GLint position, GLint texCoord, const float* vertices, const float* texCoords) {
    DepthTestOff depthOff;
    unbindBuffers();
    if (position >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 0, vertices);
    }
    if (texCoord >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(texCoord));
        glVertexAttribPointer(static_cast<GLuint>(texCoord), 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    }
    check();
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_BYTE, kStripIndices);
    check();
    // The arrays are disabled again after the draw so that later draws, which may use other
    // programs and buffer objects, do not find these client pointers still enabled.
    if (position >= 0) glDisableVertexAttribArray(static_cast<GLuint>(position));
    if (texCoord >= 0) glDisableVertexAttribArray(static_cast<GLuint>(texCoord));
    check();
}

void bindTexture(uint32_t unit, const QelvTexture* texture) {
    QelvRenderState_ActiveTexture(GL_TEXTURE0 + unit);
    // A NULL texture binds texture 0 on that unit.
    QelvRenderState_Bind(GL_TEXTURE_2D, texture ? texture->glTexture : 0);
    check();
}

void releasePrograms() {
    QelvBlurShader_Release(&blurShaderProgram);
    QelvDOFShader_Release(&DOFShaderProgram);
    QelvDepthShader_Release(&depthShaderProgram);
    QelvSkinningDepthShader_Release(&skinningDepthShaderProgram);
}

}  // namespace

extern "C" {

// The order matters. The quad and the targets come first, then the copy program, whose projection
// comes from the same surface size, and then the module programs that the draw calls look up
// through these globals.
int QelvPostProcessing_Initialize(QelvRuntimeContext* ctx) {
    if (!ctx) return 0;
    // A second start (a new surface, say) replaces the first.
    if (g_targetsCreated) QelvPostProcessing_Finalize();
    QelvPP_CreateQuad(ctx);
    const int32_t w = static_cast<int32_t>(ctx->surfaceWidth);
    const int32_t h = static_cast<int32_t>(ctx->surfaceHeight);
    for (int i = 0; i < 5; ++i) {
        const bool half = i < 2;
        // For odd sizes the half targets round down, so a 641 x 481 surface gives 320 x 240 for
        // targets 0 and 1.
        QelvRenderTarget_Create(&PostProcessingRenderTargets[i], half ? w >> 1 : w, half ? h >> 1 : h, 1);
    }
    g_targetsCreated = true;
    QelvPP_CreateShader(ctx);
    depthShaderProgram = QelvDepthShader_CreateProgram();
    skinningDepthShaderProgram = QelvSkinningDepthShader_CreateProgram();
    blurShaderProgram = QelvBlurShader_CreateProgram(ctx);
    DOFShaderProgram = QelvDOFShader_CreateProgram(ctx);
    return 0;
}

// This can be called without a prior Initialize. The shader release and the program releases run
// unconditionally, while the targets are released only when g_targetsCreated says they exist.
int QelvPostProcessing_Finalize(void) {
    QelvPP_ReleaseShader();
    releasePrograms();
    if (g_targetsCreated) {
        for (QelvRenderTarget& t : PostProcessingRenderTargets) QelvRenderTarget_Release(&t);
        g_targetsCreated = false;
    }
    return 0;
}

QelvRenderTarget* QelvPP_GetRenderTarget(uint32_t index) {
    // An index is unsigned, so a negative value cast to it is large and gets NULL.
    return index < 5 ? &PostProcessingRenderTargets[index] : nullptr;
}

int QelvPP_CreateQuad(QelvRuntimeContext* ctx) {
    if (!ctx) return 0;
    const float w = static_cast<float>(ctx->surfaceWidth);
    const float h = static_cast<float>(ctx->surfaceHeight);
    // For whole-pixel sizes, right is w + 1 and bottom is always -1. A 640 x 480 surface gives x
    // from 0 to 641 and y from -1 to 480, one pixel past the right and bottom edges.
    const float right = static_cast<float>(static_cast<int64_t>(w) + 1);
    const float bottom = h - static_cast<float>(static_cast<int64_t>(h) + 1);
    const float vertices[12] = {0.0f, h, 0.0f, right, h, 0.0f, 0.0f, bottom, 0.0f, right, bottom, 0.0f};
    // Texture coordinate v = 1 goes with the top vertices (y = h), so the image is not flipped
    // under the orthographic projection whose bottom is 0.
    const float texCoords[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::memcpy(g_quadVertices, vertices, sizeof(vertices));
    std::memcpy(g_quadTexCoords, texCoords, sizeof(texCoords));
    return 0;
}

int QelvPP_CreateShader(QelvRuntimeContext* ctx) {
    // The existing copy program is released first, so calling this again replaces the program
    // instead of keeping two.
    QelvPP_ReleaseShader();
    if (!ctx) return -1;
    const int v = QelvShader_Create(&g_copyVertexShader, g_QelvFullScreenVertexSource, GL_VERTEX_SHADER);
    const int f = QelvShader_Create(&g_copyFragmentShader, kCopyFragment, GL_FRAGMENT_SHADER);
    char log[QELV_SHADER_ERROR_TEXT];
    log[0] = '\0';
    if (v != 0 || f != 0 ||
        QelvShader_CreateProgram(&m_iProgNamePP, g_copyVertexShader, g_copyFragmentShader, nullptr, 0, log) != 0) {
        QelvError(QELV_LOG_TAG, "<QelvPP_CreateShader> copy program not built (vertex %d, fragment %d): %s", v, f, log);
        QelvPP_ReleaseShader();
        return -1;
    }
    // The program must be current before its uniforms are set below. The projection maps pixel
    // coordinates 0..width and 0..height, the same units as the quad, and the sampler reads unit
    // 0.
    QelvRenderState_UseProgram(m_iProgNamePP);
    g_copyPosition = glGetAttribLocation(m_iProgNamePP, "a_v4Position");
    g_copyTexCoord = glGetAttribLocation(m_iProgNamePP, "a_v2TexCoord");
    g_copyProjection = glGetUniformLocation(m_iProgNamePP, "u_m4Projection");
    g_copyTexture = glGetUniformLocation(m_iProgNamePP, "u_s2dTexture");
    check();
    float projection[16];
    QelvMatrix_Orthographic(projection, 0.0f, static_cast<float>(ctx->surfaceWidth), 0.0f,
                            static_cast<float>(ctx->surfaceHeight), 0.0f, 1.0f);
    glUniformMatrix4fv(g_copyProjection, 1, GL_FALSE, projection);
    glUniform1i(g_copyTexture, 0);
    check();
    return 0;
}

void QelvPP_ReleaseShader(void) {
    if (m_iProgNamePP) {
        QelvRenderState_UseProgram(0);
        glDeleteProgram(m_iProgNamePP);
        m_iProgNamePP = 0;
    }
    if (g_copyVertexShader) {
        glDeleteShader(g_copyVertexShader);
        g_copyVertexShader = 0;
    }
    if (g_copyFragmentShader) {
        glDeleteShader(g_copyFragmentShader);
        g_copyFragmentShader = 0;
    }
    check();
}

int QelvPP_DrawImage(QelvRuntimeContext* ctx, void*, void*, void*, QelvRenderTarget* source,
                     QelvRenderTarget* destination) {
    // The copy program sets its uniforms only once, in CreateShader, so it keeps the projection of
    // the surface size it was built with.
    if (!source || m_iProgNamePP == 0) return -1;
    QelvRenderTarget_SetRenderTarget(ctx, destination);
    QelvRenderState_UseProgram(m_iProgNamePP);
    bindTexture(0, &source->texture);
    drawStrip(g_copyPosition, g_copyTexCoord, g_quadVertices, g_quadTexCoords);
    return 0;
}

int QelvPP_DrawNormalScene(QelvRuntimeContext* ctx, void* arg1, void* arg2, void* arg3, QelvPPDrawScene drawScene,
                           QelvRenderTarget* target) {
    if (target) {
        QelvRenderTarget_BeginScene(target);
    } else {
        QelvRenderTarget_SetRenderTarget(ctx, nullptr);
    }
    // NULL program arguments make the callback draw every node with the node's own program. The
    // colour argument is also NULL.
    if (drawScene) drawScene(ctx, arg1, arg2, arg3, nullptr, nullptr, nullptr);
    if (target) QelvRenderTarget_EndScene(target);
    return 0;
}

int QelvPP_DrawDepthImage(QelvRuntimeContext* ctx, void*, void*, void*, QelvPPDrawScene drawScene, float nearPlane,
                          float farPlane, QelvRenderTarget* target) {
    // Each depth program is made current before its near and far values are set, because uniforms
    // are set on the program in use. The callback then draws static nodes with the first program
    // and skinned nodes with the second, in white.
    if (depthShaderProgram) {
        QelvRenderState_UseProgram(depthShaderProgram->program);
        QelvDepthShader_SetParameters(depthShaderProgram, nearPlane, farPlane);
    }
    if (skinningDepthShaderProgram) {
        QelvRenderState_UseProgram(skinningDepthShaderProgram->program);
        QelvSkinningDepthShader_SetParameters(skinningDepthShaderProgram, nearPlane, farPlane);
    }
    if (target) QelvRenderTarget_BeginScene(target);
    if (drawScene) drawScene(ctx, nullptr, nullptr, nullptr, depthShaderProgram, skinningDepthShaderProgram, kWhite);
    if (target) QelvRenderTarget_EndScene(target);
    return 0;
}

int QelvPP_DrawBlurQuad(QelvRuntimeContext* ctx, QelvTexture* source, float direction, float sigma, float samples,
                        float blurSize, int32_t half) {
    if (!ctx || !source || !blurShaderProgram) return 0;
    float w = static_cast<float>(source->width);
    float h = static_cast<float>(source->height);
    if (half) {
        w *= 0.5f;
        h *= 0.5f;
    }
    // Anchored at the top-left of the surface; the quad runs one pixel past
    // the source's size, and the texture coordinates end where it ends.
    const float H = static_cast<float>(ctx->surfaceHeight);
    // The size is truncated, and the texture coordinates are cut by the same ratio. For a 641-wide
    // source read at half size, w = 320.5 and tw = 320, so u is about 0.998.
    const float tw = static_cast<float>(static_cast<int64_t>(w));
    const float th = static_cast<float>(static_cast<int64_t>(h));
    const float vertices[12] = {
        0.0f, H, 0.0f, tw + 1.0f, H, 0.0f, 0.0f, H - (th + 1.0f), 0.0f, tw + 1.0f, H - (th + 1.0f), 0.0f};
    const float u = w > 0.0f ? tw / w : 0.0f;
    const float v = h > 0.0f ? th / h : 0.0f;
    const float texCoords[8] = {0.0f, v, u, v, 0.0f, 0.0f, u, 0.0f};
    QelvBlurShaderProgram* blur = reinterpret_cast<QelvBlurShaderProgram*>(blurShaderProgram);
    QelvRenderState_UseProgram(blur->head.program);
    QelvBlurShader_SetParameters(blurShaderProgram, nullptr, direction, sigma, samples, blurSize);
    bindTexture(0, source);
    drawStrip(blur->position, blur->texCoord, vertices, texCoords);
    return 0;
}

int QelvPP_DrawBlurImage(QelvRuntimeContext* ctx, void*, void*, void*, float sigma, float samples, float blurSizeH,
                         float blurSizeV, QelvTexture* source, QelvRenderTarget* target1, QelvRenderTarget* target2) {
    if (!ctx || !target1 || !target2 || !source) return -9;
    const int32_t W = static_cast<int32_t>(ctx->surfaceWidth);
    const float w = static_cast<float>(ctx->surfaceWidth);
    const float h = static_cast<float>(ctx->surfaceHeight);
    QelvBlurShaderProgram* blur = reinterpret_cast<QelvBlurShaderProgram*>(blurShaderProgram);
    QelvRenderTarget_BeginScene(target1);
    // Only two widths are accepted, the whole surface and half of it (W >> 1). Targets 2 to 4
    // match the first and targets 0 and 1 the second.
    if (target1->texture.width == W) {
        if (blur) QelvMatrix_Orthographic(blur->projection, 0.0f, w, 0.0f, h, 0.0f, 1.0f);
        QelvPP_DrawBlurQuad(ctx, source, 0.0f, sigma, samples, blurSizeH, 0);
    } else if (target1->texture.width == (W >> 1)) {
        // For a half-size target the projection covers x 0..w/2 and y h/2..h. The quad, anchored
        // at y = H and half the source's size, therefore fills it. On a 640 x 480 surface it runs
        // from y 480 down to 239, against a bottom edge of 240.
        if (blur) QelvMatrix_Orthographic(blur->projection, 0.0f, w * 0.5f, h * 0.5f, h, 0.0f, 1.0f);
        QelvPP_DrawBlurQuad(ctx, source, 0.0f, sigma, samples, blurSizeH, 1);
    } else {
        // The pass that cannot be drawn still ends, so the caller's
        // framebuffer and viewport come back.
        QelvRenderTarget_EndScene(target1);
        return -10;
    }
    QelvRenderTarget_EndScene(target1);
    // The vertical pass reads target1 at its own size with half set to 0. The projection written
    // in the branch above is left as it is for this pass.
    QelvRenderTarget_BeginScene(target2);
    QelvPP_DrawBlurQuad(ctx, &target1->texture, 1.0f, sigma, samples, blurSizeV, 0);
    QelvRenderTarget_EndScene(target2);
    return 0;
}

int QelvPP_DrawDOF(QelvRuntimeContext*, void*, void*, void*, float focus, float range, QelvTexture* normal,
                   QelvTexture* depth, QelvTexture* blur, void*) {
    if (!DOFShaderProgram) return 0;
    QelvDOFShaderProgram* dof = reinterpret_cast<QelvDOFShaderProgram*>(DOFShaderProgram);
    QelvRenderState_UseProgram(dof->head.program);
    QelvDOFShader_SetParameters(DOFShaderProgram, focus, range);
    // Units 0, 1 and 2 carry the sharp image, the depth image and the blurred image. A NULL
    // texture leaves texture 0 bound on its unit and skips the matching QelvTexture_Set call.
    bindTexture(0, normal);
    bindTexture(1, depth);
    bindTexture(2, blur);
    if (normal) QelvTexture_Set(normal, 0);
    if (depth) QelvTexture_Set(depth, 1);
    if (blur) QelvTexture_Set(blur, 2);
    drawStrip(dof->position, dof->texCoord, g_quadVertices, g_quadTexCoords);
    return 0;
}

int QelvPostProcessing_DrawDOF(QelvRuntimeContext* ctx, void* arg1, void* arg2, void* arg3, QelvPPDrawScene drawScene,
                               float focus, float range, float blurSizeH, float blurSizeV, float sigma, float samples,
                               int32_t quality, float nearPlane, float farPlane) {
    // The frame needs the render targets, so nothing is drawn before Initialize or after Finalize.
    if (!ctx || !g_targetsCreated) return 0;
    QelvRenderTarget* t = PostProcessingRenderTargets;
    QelvPP_DrawNormalScene(ctx, arg1, arg2, arg3, drawScene, &t[2]);
    const bool full = quality >= 2;
    // From quality 2 upward the blur runs at full size, using target 3 for the horizontal pass and
    // target 4 for the vertical pass. The depth pass reuses target 3 only after the vertical blur
    // has read it into target 4.
    QelvRenderTarget* first = full ? &t[3] : &t[0];
    QelvRenderTarget* second = full ? &t[4] : &t[1];
    QelvPP_DrawBlurImage(ctx, arg1, arg2, arg3, sigma, samples, blurSizeH, blurSizeV, &t[2].texture, first, second);
    QelvPP_DrawDepthImage(ctx, arg1, arg2, arg3, drawScene, nearPlane, farPlane, &t[3]);
    // The blurred image is always the second target, the one holding the finished vertical pass.
    QelvPP_DrawDOF(ctx, arg1, arg2, arg3, focus, range, &t[2].texture, &t[3].texture, &second->texture, nullptr);
    return 0;
}

void QelvPP_GetPrograms(QelvPPPrograms* out) {
    if (!out) return;
    out->copyProgram = m_iProgNamePP;
    out->blur = blurShaderProgram;
    out->dof = DOFShaderProgram;
    out->depth = depthShaderProgram;
    out->skinningDepth = skinningDepthShaderProgram;
}

}  // extern "C"
