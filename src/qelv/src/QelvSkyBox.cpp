// The sky box and its reflecting water.
#include "QelvSkyBox.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "QelvGLCheck.h"
#include "QelvLog.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvRenderTarget.h"
#include "QelvShader.h"

namespace {

// Tag handed to every QELV_GL_CHECK in this file through check().
const char kModule[] = "qelv/src/QelvSkyBox.cpp";

// Side, in pixels, of both offscreen colour textures, of their depth renderbuffers, and of the
// viewport used in the reflection and water passes.
constexpr int kOffscreenSize = 256;

// ---- programs ----

const char kSkyVertex[] =
    "attribute highp vec3 inVertex;\n"
    "uniform highp mat4 MVPMatrix;\n"
    "uniform highp mat4 ModelMatrix;\n"
    "uniform mediump vec3 EyePosition;\n"
    "uniform mediump float WaterHeight;\n"
    "varying mediump vec3 EyeDir;\n"
    "void main()\n"
    "{\n"
    "    EyeDir = -inVertex;\n"
    "    gl_Position = MVPMatrix * vec4(inVertex, 1.0);\n"
    "}\n";

// The cube map is sampled along EyeDir, which the vertex stage sets to the negated cube-space
// vertex position.
const char kSkyFragment[] =
    "uniform samplerCube CubeMap;\n"
    "varying mediump vec3 EyeDir;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = textureCube(CubeMap, EyeDir);\n"
    "}\n";

// The water shows its reflection moved by the bumps of two layers of the
// normal map; refraction, Fresnel term and water colour are declared by the
// defines and uniforms but not part of the picture.
const char kWaterVertex[] =
    "attribute highp vec3 inVertex;\n"
    "uniform highp mat4 MVPMatrix;\n"
    "uniform highp mat4 ModelViewMatrix;\n"
    "uniform highp vec3 EyePosition;\n"
    "uniform mediump vec2 BumpTranslation0;\n"
    "uniform mediump vec2 BumpScale0;\n"
    "uniform mediump vec2 BumpTranslation1;\n"
    "uniform mediump vec2 BumpScale1;\n"
    "varying mediump vec2 BumpCoord0;\n"
    "varying mediump vec2 BumpCoord1;\n"
    "varying mediump vec3 WaterToEye;\n"
    "varying mediump float WaterToEyeLength;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = MVPMatrix * vec4(inVertex, 1.0);\n"
    "    highp vec2 texCoord = inVertex.xz;\n"
    "    BumpCoord0 = texCoord * BumpScale0;\n"
    "    BumpCoord1 = texCoord * BumpScale1;\n"
    "    WaterToEye = EyePosition - inVertex;\n"
    "    WaterToEyeLength = 1.0 / length(WaterToEye);\n"
    "}\n";

// The two normal samples, each in 0..1, are summed and have 1 subtracted, giving -1..1. The screen
// lookup is shifted by normal.xz × WaveDistortion × WaterToEyeLength, which is a reciprocal
// distance; for example, water 300 units away with distortion 30 is shifted by 0.1 × normal, so
// distant water ripples less.
const char kWaterFragment[] =
    "uniform sampler2D NormalTex;\n"
    "uniform sampler2D ReflectionTex;\n"
    "uniform samplerCube NormalisationCubeMap;\n"
    "uniform lowp vec4 WaterColour;\n"
    "uniform mediump float WaveDistortion;\n"
    "uniform mediump vec2 RcpWindowSize;\n"
    "varying mediump vec2 BumpCoord0;\n"
    "varying mediump vec2 BumpCoord1;\n"
    "varying mediump vec3 WaterToEye;\n"
    "varying mediump float WaterToEyeLength;\n"
    "void main()\n"
    "{\n"
    "    mediump vec2 screen = gl_FragCoord.xy * RcpWindowSize;\n"
    "    mediump vec3 normal = texture2D(NormalTex, BumpCoord0).rgb + texture2D(NormalTex, BumpCoord1).rgb - 1.0;\n"
    "    screen -= vec2(normal.x, normal.z) * WaveDistortion * WaterToEyeLength;\n"
    "    gl_FragColor = texture2D(ReflectionTex, screen);\n"
    "}\n";

// Each name is put in front of both water stages as "#define NAME\n" by
// QelvShader_CreateFromMemEx, using its shared 4096-byte buffer.
const char* const kWaterDefines[] = {"ENABLE_REFRACTION", "ENABLE_FRESNEL", "ENABLE_DISTORTION"};

const char kPlaneVertex[] =
    "attribute highp vec3 inVertex;\n"
    "uniform highp mat4 MVPMatrix;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = MVPMatrix * vec4(inVertex, 1.0);\n"
    "}\n";

// Samples Texture at the fragment's screen position, so the offscreen image is stretched over the
// whole surface and shows only where the water fan covers it.
const char kPlaneFragment[] =
    "uniform sampler2D Texture;\n"
    "uniform mediump vec2 RcpWindowSize;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2D(Texture, gl_FragCoord.xy * RcpWindowSize);\n"
    "}\n";

// inVertex is bound to location 0, which matches glVertexAttribPointer(0, ...) in every draw of
// this file.
const char* const kAttributes[] = {"inVertex"};

// Index into SkyState::programs, which is also the build order in buildPrograms.
enum { kWater = 0, kSky = 1, kPlane = 2 };

// GL names of one program and its shaders; all three are 0 when the program was not built.
struct Program {
    GLuint vertex, fragment, program;
};

// In the water vertex stage, scale multiplies the world xz coordinates into normal-map
// coordinates; translation is derived from velocity in waterPass.
struct BumpLayer {
    float velocity[2];
    float translation[2];
    float scale[2];
};

// Process-wide sky state, zeroed when there is no sky box; created guards Update and Release.
struct SkyState {
    bool created;
    // Plane as (a, b, c, d) with ax + by + cz + d = 0, always set to (0, 1, 0, waterHeight) by
    // QelvSkyBox_Create.
    float plane[4];
    float waterHeight;
    float waveDistortion;
    // Added to the plane's d before the oblique clip in reflectionPass.
    float clipBias;
    BumpLayer bump[2];
    // Arrays from QelvSky_NewVertices, freed with QelvMemory_Free in QelvSkyBox_Release.
    float* vertices;
    float* texCoords;
    GLuint vertexBuffer;
    QelvTexture normalisationCubeMap;
    // Index 0 is drawn through framebuffers[0] in the reflection pass, and index 1 through
    // framebuffers[1] in the water pass; each framebuffer gets its depth from the renderbuffer
    // with the same index.
    GLuint textures[2];  // reflection, water
    GLuint framebuffers[2];
    GLuint renderbuffers[2];
    // Captured in reflectionPass and restored only at the end of waterPass, so the two passes must
    // run together and in that order.
    GLint savedFramebuffer;
    // Working matrices that each pass rewrites. renderPass, drawWaterSurface and screenWater read
    // whatever the previous step left in them.
    float view[16];
    float projection[16];
    Program programs[3];
    // Uniform locations.
    GLint skyMvp, skyModel, skyEye, skyWaterHeight;
    GLint waterMvp, waterModelView, waterEye, waterColour, waterBumpT0, waterBumpS0, waterBumpT1, waterBumpS1,
        waterDistortion, waterRcpWindow;
    GLint planeMvp, planeRcpWindow;
    // The fan of the visible water plane, refilled by every drawWaterSurface call; waterPointCount
    // is reset to 0 at the start of each update.
    float waterPoints[5][3];
    int waterPointCount;
};
SkyState g_sky = {};

void check() { QELV_GL_CHECK(kModule); }

// Right-handed look-at from the camera's position, target and up vector.
void cameraView(const QelvCamera* c, float* out) { QelvMatrix_LookAtRH(out, c->position, c->target, c->up); }

void cameraProjection(const QelvCamera* c, float* out) {
    QelvMatrix_Perspective(out, c->fov, c->aspect, c->nearPlane, c->farPlane);
}

// The matrices are column-major, so they are uploaded without transposing.
void uniformMatrix(GLint location, const float* m) {
    glUniformMatrix4fv(location, 1, GL_FALSE, m);
    check();
}

// glUniform1i acts on the current program. These calls rely on QelvShader_CreateProgram having
// made the freshly linked program current.
void samplerUnit(GLuint program, const char* name, int unit) {
    glUniform1i(glGetUniformLocation(program, name), unit);
    check();
}

// Compiles and links one program; false (console message, nothing left
// behind) when it does not link.
bool buildProgram(Program* p, const char* vertex, const char* fragment, const char* const* defines, int defineCount,
                  bool water) {
    // The compile results are not read; a shader that fails to compile makes the link fail, and
    // that failure is handled below.
    if (defines) {
        QelvShader_CreateFromMemEx(&p->vertex, vertex, GL_VERTEX_SHADER, defines, defineCount);
        QelvShader_CreateFromMemEx(&p->fragment, fragment, GL_FRAGMENT_SHADER, defines, defineCount);
    } else {
        QelvShader_Create(&p->vertex, vertex, GL_VERTEX_SHADER);
        QelvShader_Create(&p->fragment, fragment, GL_FRAGMENT_SHADER);
    }
    // Sized to QELV_SHADER_ERROR_TEXT, the buffer size that QelvShader_CreateProgram assumes.
    char log[QELV_SHADER_ERROR_TEXT];
    if (QelvShader_CreateProgram(&p->program, p->vertex, p->fragment, kAttributes, 1, log) == 0) return true;
    if (water) {
        QelvSystem_Printf("ERROR:< LoadWaterShader> link program failed because %s!\n", log);
    } else {
        QelvSystem_Printf("ERROR:<LoadShaders> %s\n", log);
    }
    // Makes program 0 current before the deletes, so that no program that is about to be deleted
    // stays current.
    QelvRenderState_UseProgram(0);
    if (p->program) glDeleteProgram(p->program);
    if (p->vertex) glDeleteShader(p->vertex);
    if (p->fragment) glDeleteShader(p->fragment);
    check();
    *p = Program{};
    return false;
}

// Stops at the first program that fails to link, so the later ones stay 0. If the water program
// fails, for example, the sky and plane are never built and drawSkyCube draws nothing.
void buildPrograms() {
    Program* w = &g_sky.programs[kWater];
    if (!buildProgram(w, kWaterVertex, kWaterFragment, kWaterDefines, 3, true)) return;
    // Units 0, 1 and 3 match waterPass: the normal map is set on 0, the reflection texture is
    // bound on GL_TEXTURE1 and the normalisation cube map on GL_TEXTURE3.
    samplerUnit(w->program, "NormalTex", 0);
    samplerUnit(w->program, "ReflectionTex", 1);
    samplerUnit(w->program, "NormalisationCubeMap", 3);
    g_sky.waterMvp = glGetUniformLocation(w->program, "MVPMatrix");
    g_sky.waterModelView = glGetUniformLocation(w->program, "ModelViewMatrix");
    g_sky.waterEye = glGetUniformLocation(w->program, "EyePosition");
    g_sky.waterColour = glGetUniformLocation(w->program, "WaterColour");
    g_sky.waterBumpT0 = glGetUniformLocation(w->program, "BumpTranslation0");
    g_sky.waterBumpS0 = glGetUniformLocation(w->program, "BumpScale0");
    g_sky.waterBumpT1 = glGetUniformLocation(w->program, "BumpTranslation1");
    g_sky.waterBumpS1 = glGetUniformLocation(w->program, "BumpScale1");
    g_sky.waterDistortion = glGetUniformLocation(w->program, "WaveDistortion");
    g_sky.waterRcpWindow = glGetUniformLocation(w->program, "RcpWindowSize");
    check();

    Program* s = &g_sky.programs[kSky];
    if (!buildProgram(s, kSkyVertex, kSkyFragment, nullptr, 0, false)) return;
    // Unit 0 matches the GL_TEXTURE0 that drawSkyCube activates before binding the cube texture.
    samplerUnit(s->program, "CubeMap", 0);
    g_sky.skyMvp = glGetUniformLocation(s->program, "MVPMatrix");
    g_sky.skyModel = glGetUniformLocation(s->program, "ModelMatrix");
    g_sky.skyEye = glGetUniformLocation(s->program, "EyePosition");
    g_sky.skyWaterHeight = glGetUniformLocation(s->program, "WaterHeight");
    check();

    Program* p = &g_sky.programs[kPlane];
    if (!buildProgram(p, kPlaneVertex, kPlaneFragment, nullptr, 0, false)) return;
    samplerUnit(p->program, "Texture", 0);
    g_sky.planeMvp = glGetUniformLocation(p->program, "MVPMatrix");
    g_sky.planeRcpWindow = glGetUniformLocation(p->program, "RcpWindowSize");
    check();
}

// Creates a 256×256 RGBA texture with no initial data, bound on whichever unit is active. Clamping
// keeps distorted lookups near an edge from wrapping around to the opposite side of the image.
GLuint offscreenTexture() {
    GLuint t = 0;
    glGenTextures(1, &t);
    check();
    QelvRenderState_Bind(GL_TEXTURE_2D, t);
    check();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kOffscreenSize, kOffscreenSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    check();
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    check();
    return t;
}

// The sky cube around the record's position, with the current matrices.
void drawSkyCube(const QelvSkyBox* sky) {
    const GLuint program = g_sky.programs[kSky].program;
    // Skips the sky entirely when its program was not built.
    if (program == 0) return;
    QelvRenderState_UseProgram(program);
    QelvRenderState_ActiveTexture(GL_TEXTURE0);
    // Without a cube texture, whatever is bound on unit 0 stays bound and is sampled.
    if (sky->cubeTexture) QelvRenderState_Bind(GL_TEXTURE_CUBE_MAP, sky->cubeTexture->glTexture);
    check();
    float model[16], mvp[16], modelView[16], inverse[16];
    QelvMatrix_Translate(model, sky->position[0], sky->position[1], sky->position[2]);
    uniformMatrix(g_sky.skyModel, model);
    QelvMatrix_Multiply(modelView, g_sky.view, model);
    QelvMatrix_Multiply(mvp, g_sky.projection, modelView);
    uniformMatrix(g_sky.skyMvp, mvp);
    QelvMatrix_InverseEx(inverse, modelView);
    const float origin[4] = {0, 0, 0, 1};
    float eye[4];
    // Transforming the origin by the inverse model-view gives the camera position in the cube's
    // model space.
    QelvMatrix_TransformVec4(inverse, origin, eye);
    glUniform3f(g_sky.skyEye, eye[0], eye[1], eye[2]);
    glUniform1f(g_sky.skyWaterHeight, -g_sky.waterHeight);
    check();
    // Culling is off because the camera sits inside the cube; it is turned back on afterwards,
    // with the cull face left as previously set.
    glDisable(GL_CULL_FACE);
    glBindBuffer(GL_ARRAY_BUFFER, g_sky.vertexBuffer);
    glEnableVertexAttribArray(0);
    // The stride is 12 bytes, three floats per vertex.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    check();
    // 24 vertices form six faces of four-vertex strips, matching the 24 × 3 floats uploaded by
    // QelvSkyBox_Create.
    for (int face = 0; face < 6; ++face) {
        glDrawArrays(GL_TRIANGLE_STRIP, face * 4, 4);
        check();
    }
    glDisableVertexAttribArray(0);
    glEnable(GL_CULL_FACE);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    check();
}

// The host's scene with the current matrices, then the sky with the
// camera's own projection.
void renderPass(QelvSkyBox* sky) {
    // The host draws with the matrices as they are; in the reflection pass those are the mirrored
    // view and the oblique projection. The projection is then reset to the camera's own so the sky
    // is not clipped at the water plane, while the view, mirrored or not, is kept.
    if (sky->drawScene) sky->drawScene(sky, g_sky.view, g_sky.projection);
    cameraProjection(sky->camera, g_sky.projection);
    // Leaves the cull face at back; drawSkyCube only disables and re-enables culling, so the
    // host's next draw starts with back-face culling.
    QelvRenderer_SetBackFaceCulling(1);
    drawSkyCube(sky);
}

// The part of the water plane that the camera sees, as one fan.
void drawWaterSurface(const QelvCamera* camera) {
    float viewProjection[16], inverse[16];
    QelvMatrix_Multiply(viewProjection, g_sky.projection, g_sky.view);
    QelvMatrix_InverseEx(inverse, viewProjection);
    // Fills waterPoints from the plane, the inverse view-projection, the eye position and the far
    // distance; the count answered is used as a triangle-fan length.
    g_sky.waterPointCount = QelvMath_CalculateInfinitePlane(g_sky.waterPoints, 12, g_sky.plane, inverse,
                                                            camera->position, camera->farPlane);
    glDisable(GL_CULL_FACE);
    check();
    // When no point is visible, nothing is drawn, but culling is still disabled and re-enabled.
    if (g_sky.waterPointCount > 0) {
        // Unbinding the array buffer makes the attribute pointer a client-memory address into
        // waterPoints, not an offset.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, g_sky.waterPoints);
        glDrawArrays(GL_TRIANGLE_FAN, 0, g_sky.waterPointCount);
        glDisableVertexAttribArray(0);
        check();
    }
    glEnable(GL_CULL_FACE);
    check();
}

void reflectionPass(QelvSkyBox* sky) {
    // Remembers the host's framebuffer so waterPass can return to it.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &g_sky.savedFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, g_sky.framebuffers[0]);
    glViewport(0, 0, kOffscreenSize, kOffscreenSize);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    check();
    const QelvCamera* camera = sky->camera;
    cameraView(camera, g_sky.view);
    cameraProjection(camera, g_sky.projection);

    // Mirror in the water plane: y becomes -y - 2h.
    const float* plane = g_sky.plane;
    float mirror[16];
    QelvMatrix_Identity(mirror);
    // Only the y row is replaced: x and z pass through. With the plane (0, 1, 0, h) and h = 10, a
    // point at y = 5 maps to -5 - 20 = -25.
    mirror[1] = -plane[0];
    mirror[5] = -plane[1];
    mirror[9] = -plane[2];
    mirror[13] = -2.0f * plane[3];
    // The mirror is applied to world points before the camera view.
    QelvMatrix_Multiply(g_sky.view, g_sky.view, mirror);

    // Oblique near plane: the projection clips at the water plane (lowered by
    // the bias), so nothing under the water shows in the reflection.
    const float farPlane = camera->farPlane;
    const float clip[4] = {plane[0], plane[1], plane[2], plane[3] + g_sky.clipBias};
    float inverse[16], c[4], q[4];
    QelvMatrix_InverseEx(inverse, g_sky.view);
    // c is the clip plane carried into the camera space of the mirrored view.
    QelvMatrix_TransformVec4Raw(inverse, clip, c);
    // Picks the frustum corner towards which the plane leans; for example, c = (0.3, -0.8, ...)
    // gives the corner (1, -1, 1, 1) in clip space.
    const float corner[4] = {Qelv_Sign(c[0]), Qelv_Sign(c[1]), 1.0f, 1.0f};
    QelvMatrix_InverseEx(inverse, g_sky.projection);
    QelvMatrix_TransformVec4Raw(inverse, corner, q);
    for (float& v : q) v /= farPlane;
    // Scale that makes the replaced row meet the chosen corner; every component of q was divided
    // by the far distance first.
    const float s = 2.0f / QelvVec4_DotProduct(q, c);
    // Indices 2, 6, 10 and 14 are the third row of the column-major projection, the row that
    // produces clip z. Replacing it with the scaled plane moves the near plane onto the water.
    g_sky.projection[2] = (s * c[0]) / farPlane;
    g_sky.projection[6] = (s * c[1]) / farPlane;
    g_sky.projection[10] = (s * c[2] + 1.0f) / farPlane;
    g_sky.projection[14] = (s * c[3]) / farPlane;

    // Front-face culling, because the mirror reverses the winding of every triangle.
    QelvRenderer_SetBackFaceCulling(2);
    renderPass(sky);
}

void waterPass(QelvRuntimeContext* ctx, QelvSkyBox* sky) {
    // Renders the water surface, with the unmirrored camera, into textures[1] through
    // framebuffers[1].
    glBindFramebuffer(GL_FRAMEBUFFER, g_sky.framebuffers[1]);
    glViewport(0, 0, kOffscreenSize, kOffscreenSize);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    check();
    const QelvCamera* camera = sky->camera;
    cameraView(camera, g_sky.view);
    cameraProjection(camera, g_sky.projection);
    QelvRenderState_UseProgram(g_sky.programs[kWater].program);
    QelvTexture_Set(sky->normalMap, 0);
    QelvRenderState_ActiveTexture(GL_TEXTURE1);
    QelvRenderState_Bind(GL_TEXTURE_2D, g_sky.textures[0]);
    QelvRenderState_ActiveTexture(GL_TEXTURE3);
    QelvRenderState_Bind(GL_TEXTURE_CUBE_MAP, g_sky.normalisationCubeMap.glTexture);
    check();
    float mvp[16], inverse[16], eye[4];
    uniformMatrix(g_sky.waterModelView, g_sky.view);
    QelvMatrix_Multiply(mvp, g_sky.projection, g_sky.view);
    uniformMatrix(g_sky.waterMvp, mvp);
    QelvMatrix_InverseEx(inverse, g_sky.view);
    const float origin[4] = {0, 0, 0, 1};
    QelvMatrix_TransformVec4(inverse, origin, eye);
    glUniform3f(g_sky.waterEye, eye[0], eye[1], eye[2]);
    glUniform4fv(g_sky.waterColour, 1, sky->waterColour);
    check();
    for (BumpLayer& layer : g_sky.bump) {
        // There is no time input, so the result is the same every frame: for example, 0.25 × 100 =
        // 25 and fmod(25, 1) = 0.
        for (int k = 0; k < 2; ++k) layer.translation[k] = std::fmod(layer.velocity[k] * 100.0f, 1.0f);
    }
    // Written to standard output with printf, not through the engine log, on every frame that
    // draws water.
    std::printf("T0:%f, S0:%f, T1:%f, S1:%f\n", g_sky.bump[0].translation[0], g_sky.bump[0].scale[0],
                g_sky.bump[1].translation[0], g_sky.bump[1].scale[0]);
    glUniform2fv(g_sky.waterBumpT0, 1, g_sky.bump[0].translation);
    glUniform2fv(g_sky.waterBumpS0, 1, g_sky.bump[0].scale);
    glUniform2fv(g_sky.waterBumpT1, 1, g_sky.bump[1].translation);
    glUniform2fv(g_sky.waterBumpS1, 1, g_sky.bump[1].scale);
    glUniform1f(g_sky.waterDistortion, g_sky.waveDistortion);
    // 1/256, because this pass renders into the 256-pixel texture, so gl_FragCoord maps to 0..1 of
    // the reflection image.
    glUniform2f(g_sky.waterRcpWindow, 1.0f / kOffscreenSize, 1.0f / kOffscreenSize);
    check();
    drawWaterSurface(camera);
    // Returns to the framebuffer saved in reflectionPass and to the full surface viewport.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(g_sky.savedFramebuffer));
    glViewport(0, 0, static_cast<GLsizei>(ctx->surfaceWidth), static_cast<GLsizei>(ctx->surfaceHeight));
    check();
    // Depth function 3 is GL_LEQUAL; the culling is back-face, as QelvSkyBox_Create left them.
    QelvRenderer_SetZTestFunc(3);
    QelvRenderer_SetBackFaceCulling(1);
}

void screenWater(QelvRuntimeContext* ctx, QelvSkyBox* sky) {
    QelvRenderState_UseProgram(g_sky.programs[kPlane].program);
    QelvRenderState_ActiveTexture(GL_TEXTURE0);
    QelvRenderState_Bind(GL_TEXTURE_2D, g_sky.textures[1]);
    check();
    float mvp[16];
    QelvMatrix_Multiply(mvp, g_sky.projection, g_sky.view);
    uniformMatrix(g_sky.planeMvp, mvp);
    // The reciprocal surface size makes the 256-pixel water texture span the whole surface.
    glUniform2f(g_sky.planeRcpWindow, 1.0f / static_cast<float>(ctx->surfaceWidth),
                1.0f / static_cast<float>(ctx->surfaceHeight));
    check();
    drawWaterSurface(sky->camera);
    glViewport(0, 0, static_cast<GLsizei>(ctx->surfaceWidth), static_cast<GLsizei>(ctx->surfaceHeight));
    check();
    QelvRenderer_SetZTestFunc(3);
    QelvRenderer_SetBackFaceCulling(1);
}

}  // namespace

extern "C" {

// Requires a camera; drawScene, cubeTexture and normalMap may be absent.
int QelvSkyBox_Create(QelvSkyBox* sky) {
    if (!sky || !sky->camera) return -1;
    // One sky box per process: a new one takes the place of the old.
    if (g_sky.created) QelvSkyBox_Release();
    GLint previous = 0;
    // The host's framebuffer binding, restored at the end even when framebuffer setup fails.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    check();
    // Wipes every name and setting, including those of a previous sky box, which
    // QelvSkyBox_Release has already deleted.
    g_sky = SkyState{};
    g_sky.created = true;
    g_sky.plane[0] = 0.0f;
    g_sky.plane[1] = 1.0f;
    g_sky.plane[2] = 0.0f;
    // The plane (0, 1, 0, h) holds the points with y = -h; for example, h = 5 puts the water at y
    // = -5.
    g_sky.plane[3] = sky->waterHeight;
    g_sky.waterHeight = sky->waterHeight;
    g_sky.waveDistortion = 30.0f;
    g_sky.clipBias = 2.5f;
    // A scale of 0.0012 repeats the normal map about every 833 world units; layer 1's 0.0005
    // repeats it every 2000.
    g_sky.bump[0] = BumpLayer{{0.16f, -0.14f}, {0.0f, 0.0f}, {0.0012f, 0.0012f}};
    g_sky.bump[1] = BumpLayer{{0.25f, -0.3f}, {0.0f, 0.0f}, {0.0005f, 0.0005f}};

    const int32_t cubeWidth = sky->cubeTexture ? sky->cubeTexture->width : 0;
    // Half of sky->size is passed on; a missing cube texture passes a width of 0.
    QelvSky_NewVertices(sky->size * 0.5f, 1, cubeWidth, &g_sky.vertices, &g_sky.texCoords);
    QelvTexture_GenerateNormalisationCubeMap(&g_sky.normalisationCubeMap, 8);
    check();

    g_sky.textures[0] = offscreenTexture();
    g_sky.textures[1] = offscreenTexture();

    glGenBuffers(1, &g_sky.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, g_sky.vertexBuffer);
    // Without the cube arrays (out of memory) the buffer holds zeros and the
    // sky draws nothing visible.
    glBufferData(GL_ARRAY_BUFFER, 24 * 3 * sizeof(float), g_sky.vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    check();

    // A failed link is reported by buildPrograms but does not make QelvSkyBox_Create fail; the
    // missing programs are skipped at draw time.
    buildPrograms();

    cameraView(sky->camera, g_sky.view);
    cameraProjection(sky->camera, g_sky.projection);
    // The clear colour is GL state, so it stays in effect for every later glClear, including the
    // offscreen clears in both passes.
    glClearColor(sky->waterColour[0], sky->waterColour[1], sky->waterColour[2], 1.0f);
    check();

    glGenFramebuffers(2, g_sky.framebuffers);
    glGenRenderbuffers(2, g_sky.renderbuffers);
    check();
    int result = 0;
    // Each framebuffer gets textures[i] as colour and a 16-bit, 256-pixel renderbuffer as depth.
    // The cull and depth enables inside the loop set global state, not per-framebuffer state.
    for (int i = 0; i < 2; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, g_sky.framebuffers[i]);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glEnable(GL_DEPTH_TEST);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_sky.textures[i], 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindRenderbuffer(GL_RENDERBUFFER, g_sky.renderbuffers[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kOffscreenSize, kOffscreenSize);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g_sky.renderbuffers[i]);
        check();
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            QelvSystem_Printf("ERROR: Frame buffer did not set up correctly\n");
            result = -1;
            // created stays true, so QelvSkyBox_Release still frees the objects made so far.
            break;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    check();
    if (result != 0) return result;
    // Leaves depth writes on, back-face culling, GL_LEQUAL depth testing and alpha blending mode 1
    // for the host.
    QelvRenderer_SetZWrite(1);
    QelvRenderer_SetBackFaceCulling(1);
    QelvRenderer_SetZTestFunc(3);
    QelvRenderer_SetAlphaBlendMode(1);
    return 0;
}

void QelvSkyBox_Update(QelvRuntimeContext* ctx, QelvSkyBox* sky, void*) {
    // The third argument is not read.
    if (!g_sky.created || !ctx || !sky || !sky->camera) return;
    g_sky.waterPointCount = 0;
    // Water is drawn only when waterEnabled is exactly 1 and the water program was built.
    const bool water = sky->waterEnabled == 1 && g_sky.programs[kWater].program != 0;
    if (water) {
        reflectionPass(sky);
        waterPass(ctx, sky);
    }
    // Recomputed because the passes left a mirrored view and an oblique projection in these
    // matrices.
    cameraView(sky->camera, g_sky.view);
    cameraProjection(sky->camera, g_sky.projection);
    renderPass(sky);
    // The screen water is drawn after the scene and sky, with the view and projection that
    // renderPass left.
    if (water && g_sky.programs[kPlane].program != 0) screenWater(ctx, sky);
}

void QelvSkyBox_Release(void) {
    if (!g_sky.created) return;
    // Programs deleted while current would live on: leave them first.
    QelvRenderState_UseProgram(0);
    for (Program& p : g_sky.programs) {
        if (p.program) glDeleteProgram(p.program);
        if (p.vertex) glDeleteShader(p.vertex);
        if (p.fragment) glDeleteShader(p.fragment);
        check();
    }
    // GL ignores 0 names, so objects that were never created are skipped without error.
    glDeleteTextures(2, g_sky.textures);
    QelvTexture_Release(&g_sky.normalisationCubeMap);
    glDeleteBuffers(1, &g_sky.vertexBuffer);
    glDeleteFramebuffers(2, g_sky.framebuffers);
    glDeleteRenderbuffers(2, g_sky.renderbuffers);
    check();
    QelvMemory_Free(g_sky.vertices);
    QelvMemory_Free(g_sky.texCoords);
    // Resets created to false, so a second Release or an Update does nothing.
    g_sky = SkyState{};
}

// Copies the current GL names, or zeros when there is no sky box. shaders[2i] holds the vertex
// shader and shaders[2i + 1] the fragment shader of program i, in the order water, sky, plane.
void QelvSkyBox_GetObjects(QelvSkyBoxObjects* out) {
    if (!out) return;
    for (int i = 0; i < 2; ++i) {
        out->framebuffers[i] = g_sky.framebuffers[i];
        out->textures[i] = g_sky.textures[i];
        out->renderbuffers[i] = g_sky.renderbuffers[i];
    }
    out->cubeMap = g_sky.normalisationCubeMap.glTexture;
    out->vertexBuffer = g_sky.vertexBuffer;
    for (int i = 0; i < 3; ++i) {
        out->programs[i] = g_sky.programs[i].program;
        out->shaders[i * 2] = g_sky.programs[i].vertex;
        out->shaders[i * 2 + 1] = g_sky.programs[i].fragment;
    }
}

// Number of fan points from the most recent drawWaterSurface call; when the screen water is drawn,
// that is its count, otherwise the water pass's count, or 0.
int QelvSkyBox_WaterPointCount(void) { return g_sky.waterPointCount; }

}  // extern "C"
