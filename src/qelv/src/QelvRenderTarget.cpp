// Render targets and the sky cube's geometry.
#include "QelvRenderTarget.h"

#include <GLES2/gl2.h>

#include <cstring>

#include "QelvGLCheck.h"
#include "QelvMemory.h"

namespace {

// The module name handed to QELV_GL_CHECK after each GL call in this file.
const char kModule[] = "qelv/src/QelvRenderTarget.cpp";

// The faces of the unit cube, four vertices each, as triangle-strip quads.
const float kSkyFaces[24][3] = {
    {-1, 1, -1},  {1, 1, -1},  {-1, -1, -1}, {1, -1, -1},   // z = -1
    {1, 1, -1},   {1, 1, 1},   {1, -1, -1},  {1, -1, 1},    // x = +1
    {1, 1, 1},    {-1, 1, 1},  {1, -1, 1},   {-1, -1, 1},   // z = +1
    {-1, 1, 1},   {-1, 1, -1}, {-1, -1, 1},  {-1, -1, -1},  // x = -1
    {-1, 1, 1},   {1, 1, 1},   {-1, 1, -1},  {1, 1, -1},    // y = +1
    {-1, -1, -1}, {1, -1, -1}, {-1, -1, 1},  {1, -1, 1},    // y = -1
};

void bindFramebuffer(GLuint framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    QELV_GL_CHECK(kModule);
}

// v holds x, y, width, height in the order glViewport takes them.
void setViewport(const int32_t* v) {
    glViewport(v[0], v[1], v[2], v[3]);
    QELV_GL_CHECK(kModule);
}

}  // namespace

extern "C" {

// Order matters: the current binding is read before the record is zeroed. The new framebuffer is
// bound while its texture and depth buffer are attached. The earlier binding is rebound at the
// end, and savedFramebuffer starts as that binding.
int QelvRenderTarget_Create(QelvRenderTarget* target, int32_t width, int32_t height, int32_t) {
    if (!target) return -1;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    QELV_GL_CHECK(kModule);
    std::memset(target, 0, sizeof(*target));
    target->savedFramebuffer = previous;
    target->created = 1;

    glGenFramebuffers(1, &target->framebuffer);
    QELV_GL_CHECK(kModule);
    bindFramebuffer(target->framebuffer);

    // Unit 0 goes through the cache, so the cache's idea of the active unit
    // stays true for the modules that bind after us.
    QelvRenderState_ActiveTexture(GL_TEXTURE0);
    QELV_GL_CHECK(kModule);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    QELV_GL_CHECK(kModule);
    QelvRenderState_Bind(GL_TEXTURE_2D, texture);
    QELV_GL_CHECK(kModule);
    // Passing NULL data allocates width x height RGBA storage without uploading anything; the
    // framebuffer fills it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    QELV_GL_CHECK(kModule);
    // Without mipmaps, the default minifying filter would leave the texture incomplete. Under
    // GLES2, non-power-of-two sizes also need clamping and a non-mipmap filter, so these two
    // settings allow any width and height.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    QELV_GL_CHECK(kModule);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    QELV_GL_CHECK(kModule);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    QELV_GL_CHECK(kModule);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    QELV_GL_CHECK(kModule);

    // Filling the ordinary texture record lets the colour attachment be bound like any loaded
    // texture. There is no CPU copy, so pixels is NULL, and pitch is width * 4 (1024 bytes for a
    // width of 256).
    QelvTexture* t = &target->texture;
    t->stage = 0;
    t->bytesPerPixel = 4;
    t->filterMode = QELV_TEXTURE_FILTER_NEAREST;
    t->wrapMode = QELV_TEXTURE_WRAP_CLAMP;
    t->flags = 1;
    t->format = GL_RGBA;
    t->width = width;
    t->height = height;
    t->pitch = static_cast<uint32_t>(width) * 4u;
    t->pixels = nullptr;
    t->glTexture = texture;

    glGenRenderbuffers(1, &target->depthBuffer);
    QELV_GL_CHECK(kModule);
    glBindRenderbuffer(GL_RENDERBUFFER, target->depthBuffer);
    QELV_GL_CHECK(kModule);
    // A 16-bit depth buffer of the same size lets off-screen passes use depth testing.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    QELV_GL_CHECK(kModule);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target->depthBuffer);
    QELV_GL_CHECK(kModule);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    QELV_GL_CHECK(kModule);

    target->viewport[0] = 0;
    target->viewport[1] = 0;
    target->viewport[2] = width;
    target->viewport[3] = height;
    setViewport(target->viewport);
    // The viewport set just above stays in effect; only the framebuffer binding goes back to what
    // it was.
    bindFramebuffer(static_cast<GLuint>(previous));
    return 0;
}

int QelvRenderTarget_CreateFromTexture(QelvRenderTarget*, QelvTexture*) { return 0; }

// This call does not touch savedFramebuffer or savedViewport, so it does not pair with EndScene. A
// NULL ctx gives a 0 x 0 viewport.
int QelvRenderTarget_SetRenderTarget(QelvRuntimeContext* ctx, QelvRenderTarget* target) {
    if (target) {
        bindFramebuffer(target->framebuffer);
        setViewport(target->viewport);
        return 0;
    }
    bindFramebuffer(0);
    const int32_t full[4] = {0, 0, ctx ? static_cast<int32_t>(ctx->surfaceWidth) : 0,
                             ctx ? static_cast<int32_t>(ctx->surfaceHeight) : 0};
    setViewport(full);
    return 0;
}

int QelvRenderTarget_BeginScene(QelvRenderTarget* target) {
    if (!target) return 0;
    // The saved state is overwritten on every call. Beginning the same target twice before it ends
    // loses the first saved binding.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target->savedFramebuffer);
    QELV_GL_CHECK(kModule);
    glGetIntegerv(GL_VIEWPORT, target->savedViewport);
    QELV_GL_CHECK(kModule);
    bindFramebuffer(target->framebuffer);
    setViewport(target->viewport);
    return 0;
}

void QelvRenderTarget_EndScene(QelvRenderTarget* target) {
    if (!target) return;
    bindFramebuffer(static_cast<GLuint>(target->savedFramebuffer));
    setViewport(target->savedViewport);
}

// The created flag is left as it is; only the three GL names are deleted and zeroed.
void QelvRenderTarget_Release(QelvRenderTarget* target) {
    if (!target) return;
    if (target->texture.glTexture != 0) {
        glDeleteTextures(1, &target->texture.glTexture);
        QELV_GL_CHECK(kModule);
        target->texture.glTexture = 0;
    }
    if (target->depthBuffer != 0) {
        glDeleteRenderbuffers(1, &target->depthBuffer);
        QELV_GL_CHECK(kModule);
        target->depthBuffer = 0;
    }
    if (target->framebuffer != 0) {
        glDeleteFramebuffers(1, &target->framebuffer);
        QELV_GL_CHECK(kModule);
        target->framebuffer = 0;
    }
}

void QelvSky_NewVertices(float scale, int32_t inset, int32_t textureSize, float** vertices, float** texCoords) {
    float* v = static_cast<float*>(QelvMemory_Alloc(24 * 3 * sizeof(float)));
    float* uv = static_cast<float*>(QelvMemory_Alloc(24 * 2 * sizeof(float)));
    if (!v || !uv) {
        QelvMemory_Free(v);
        QelvMemory_Free(uv);
        v = nullptr;
        uv = nullptr;
    } else {
        // The inset keeps four texels of every face edge out of the lookup, so
        // that neighbouring faces do not bleed into each other.
        float a = 0.0f;
        float b = 1.0f;
        // A textureSize of 0 keeps the full 0..1 range instead of dividing by zero. With inset and
        // textureSize 256, a = 0.015625 and b = 0.984375.
        if (inset != 0 && textureSize != 0) {
            a = 4.0f / static_cast<float>(textureSize);
            b = 1.0f - a;
        }
        // The four pairs follow the strip order of each face: top-left, top-right, bottom-left,
        // bottom-right. The top vertices therefore get v = b, and i % 4 picks the pair.
        const float faceUv[8] = {a, b, b, b, a, a, b, a};
        for (int i = 0; i < 24; ++i) {
            for (int c = 0; c < 3; ++c) v[i * 3 + c] = kSkyFaces[i][c] * scale;
            uv[i * 2] = faceUv[(i % 4) * 2];
            uv[i * 2 + 1] = faceUv[(i % 4) * 2 + 1];
        }
    }
    // A NULL output pointer makes its array be freed, so a caller can ask for only one of the two.
    if (vertices)
        *vertices = v;
    else
        QelvMemory_Free(v);
    if (texCoords)
        *texCoords = uv;
    else
        QelvMemory_Free(uv);
}

}  // extern "C"
