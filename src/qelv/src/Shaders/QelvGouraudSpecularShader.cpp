// Diffuse light per vertex and a specular highlight per pixel from up to
// three lights; the highlight is added after the texture, so it shows on
// dark texels too, and leaves the alpha alone.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvGouraudShaders.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"

namespace {

// This tag goes with every GL check and the mesh draw, so errors name this module.
const char kModule[] = "qelv/src/Shaders/QelvGouraudSpecularShader.cpp";

// "lightCount" and "lightColor" are declared by both stages, so both give
// them one precision (medium): conforming drivers refuse to link a uniform
// whose precisions differ. "shininess" carries the material's shininess x
// 256, more than low precision can hold on every GPU: medium precision.
const char kVertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute highp vec3 inNormal;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "uniform highp mat4 transMatrix;\n"
    "uniform highp mat4 mvpMatrix;\n"
    "uniform highp mat3 normalMatrix;\n"
    "uniform mediump vec3 cameraPos;\n"
    "uniform mediump int lightCount;\n"
    "uniform highp int lightType[4];\n"
    "uniform highp vec3 lightPosDir[4];\n"
    "uniform mediump vec4 lightColor[4];\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fDotLColor;\n"
    "varying mediump vec3 worldNormal;\n"
    "varying mediump vec3 halfVec[4];\n"
    "highp vec3 toLight(highp int type, highp vec3 posDir, highp vec3 position)\n"
    "{\n"
    "    return type == 0 ? normalize(posDir - position) : normalize(-posDir);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    highp vec3 position = (transMatrix * vec4(inVertex, 1.0)).xyz;\n"
    "    highp vec3 normal = normalize(normalMatrix * inNormal);\n"
    "    highp vec3 viewDir = normalize(cameraPos - position);\n"
    "    fDotLColor = vec3(0.0);\n"
    "    halfVec[0] = vec3(0.0);\n"
    "    halfVec[1] = vec3(0.0);\n"
    "    halfVec[2] = vec3(0.0);\n"
    "    halfVec[3] = vec3(0.0);\n"
    "    highp vec3 l;\n"
    "    if (lightCount > 0) {\n"
    "        l = toLight(lightType[0], lightPosDir[0], position);\n"
    "        halfVec[0] = normalize(viewDir + l);\n"
    "        fDotLColor += clamp(dot(normal, l), 0.0, 1.0) * lightColor[0].rgb;\n"
    "    }\n"
    "    if (lightCount > 1) {\n"
    "        l = toLight(lightType[1], lightPosDir[1], position);\n"
    "        halfVec[1] = normalize(viewDir + l);\n"
    "        fDotLColor += clamp(dot(normal, l), 0.0, 1.0) * lightColor[1].rgb;\n"
    "    }\n"
    "    if (lightCount > 2) {\n"
    "        l = toLight(lightType[2], lightPosDir[2], position);\n"
    "        halfVec[2] = normalize(viewDir + l);\n"
    "        fDotLColor += clamp(dot(normal, l), 0.0, 1.0) * lightColor[2].rgb;\n"
    "    }\n"
    "    worldNormal = normal;\n"
    "    fTexCoord = inTexCoord;\n"
    "    gl_Position = mvpMatrix * vec4(inVertex, 1.0);\n"
    "}\n";

// The diffuse sum arrives per vertex, but the highlight is computed here per pixel from the
// interpolated normal and half vectors. The lights taken match the vertex stage's lightCount
// tests.
const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D alphaTexture;\n"
    "uniform lowp vec3 sceneAmbient;\n"
    "uniform lowp vec3 sceneDiffuse;\n"
    "uniform lowp vec3 sceneSpecular;\n"
    "uniform mediump float shininess;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "uniform mediump int lightCount;\n"
    "uniform mediump vec4 lightColor[4];\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fDotLColor;\n"
    "varying mediump vec3 worldNormal;\n"
    "varying mediump vec3 halfVec[4];\n"
    "void main()\n"
    "{\n"
    "    mediump vec3 specular = vec3(0.0);\n"
    "    if (lightCount > 0)\n"
    "        specular += pow(clamp(dot(worldNormal, halfVec[0]), 0.0, 1.0), shininess) * lightColor[0].rgb;\n"
    "    if (lightCount > 1)\n"
    "        specular += pow(clamp(dot(worldNormal, halfVec[1]), 0.0, 1.0), shininess) * lightColor[1].rgb;\n"
    "    if (lightCount > 2)\n"
    "        specular += pow(clamp(dot(worldNormal, halfVec[2]), 0.0, 1.0), shininess) * lightColor[2].rgb;\n"
    "    lowp float materialAlpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor =\n"
    "        texture2D(sTexture, fTexCoord) * vec4(sceneDiffuse * fDotLColor + sceneAmbient, materialAlpha) +\n"
    "        vec4(sceneSpecular * specular, 0.0);\n"
    "}\n";

// The names are in the same order as the record's 14 int32 fields, from transMatrix through
// alphaThreshold. This record has no QelvGouraudLocations block.
const char* const kUniforms[] = {"transMatrix",   "normalMatrix", "mvpMatrix",  "cameraPos",     "lightCount",
                                 "lightType",     "lightPosDir",  "lightColor", "sceneAmbient",  "sceneDiffuse",
                                 "sceneSpecular", "shininess",    "opacity",    "alphaThreshold"};

// No shadow sampler, since this module ignores the shadow record.
constexpr uint32_t kSamplers = QELV_SAMPLER_TEXTURE | QELV_SAMPLER_ALPHA;

// The counts 3 and 14 must equal the lengths of the attribute-name and uniform lists.
const QelvShaderModuleSource kSource = {
    "QelvGouraudSpecularShader", kModule, kVertex, kFragment, g_QelvGouraudAttributeNames, 3, kUniforms, 14, kSamplers};

// The cast is valid because head is the record's first member.
QelvGouraudSpecularShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvGouraudSpecularShaderProgram*>(record);
}

// It shortens the many checks below and tags each with this module's name.
void check() { QELV_GL_CHECK(kModule); }

}  // namespace

extern "C" {

// transMatrix is passed as the first location field because this record lays its locations out
// itself rather than through QelvGouraudLocations.
QELV_SHADER_MODULE_ENTRIES(QelvGouraudSpecularShader, QelvGouraudSpecularShaderProgram, transMatrix)

void QelvGouraudSpecularShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                      const QelvLightSet* lights, const float* extra, const float* view,
                                      const float* projection, const QelvShadowInfo*) {
    // A node that cannot be drawn returns before any GL state changes.
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvGouraudSpecularShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    // The program must be in use before the uniform uploads below.
    QelvRenderState_UseProgram(r->head.program);
    QelvGouraudMatrices m;
    // Only the three matrices are shared here; the uploads are done one by one, since this
    // record's fields do not match QelvGouraudLocations.
    QelvGouraud_Matrices(model, n, extra, view, projection, &m);
    // The eye's world position: the view matrix's translation taken back
    // through its rotation (the negated translation alone is the eye only for
    // a camera that is not turned).
    float inverseView[16];
    QelvMatrix_Identity(inverseView);
    QelvMatrix_Inverse(inverseView, view);
    // Indices 12 to 14 hold the translation of the column-major matrix. A view that moves the
    // world by (0, 0, -5) inverts to a translation of (0, 0, 5), so the eye is at z = 5.
    const GLfloat cameraPos[3] = {inverseView[12], inverseView[13], inverseView[14]};
    glUniform3fv(r->cameraPos, 1, cameraPos);
    check();
    // The light uniforms take this record's own fields, not a QelvGouraudLocations block.
    QelvShaderModule_UploadLights(kModule, lights, r->lightCount, r->lightType, r->lightPosDir, r->lightColor);
    glUniform3fv(r->sceneAmbient, 1, material.ambient);
    check();
    glUniform3fv(r->sceneDiffuse, 1, material.diffuse);
    check();
    glUniform3fv(r->sceneSpecular, 1, material.specular);
    check();
    // Shininess 0.25 becomes exponent 64. A normal-to-half-vector dot of 0.9 then gives 0.9^64,
    // about 0.0012, which keeps the highlight tight.
    glUniform1f(r->shininess, material.shininess * 256.0f);
    check();
    // The same opacity rule as the other modules: the material opacity times the global alpha.
    glUniform1f(r->opacity, material.opacity * g_fQelvGlobalAlpha);
    check();
    glUniform1f(r->alphaThreshold, r->threshold);
    check();
    glUniformMatrix4fv(r->transMatrix, 1, GL_FALSE, m.world);
    check();
    glUniformMatrix3fv(r->normalMatrix, 1, GL_FALSE, m.normal);
    check();
    glUniformMatrix4fv(r->mvpMatrix, 1, GL_FALSE, m.mvp);
    check();
    // Textures are bound after every uniform and just before the mesh is drawn.
    QelvGouraud_BindTextures(model, n, node, &material);
    QelvGouraudSpecularShader_DrawMesh(record, model, node);
}

// The record is unused here; the mesh is drawn with the three shared attributes.
void QelvGouraudSpecularShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, g_QelvGouraudAttributes, 3);
}

}  // extern "C"
