// The skinned module with per-vertex diffuse and per-pixel specular
// lighting by up to four lights; the specular part is multiplied by the
// texture.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"
#include "QelvSkinningShaders.h"

namespace {

// Source path passed to every GL check and helper for error reports.
const char kModule[] = "qelv/src/Shaders/QelvSkinningGouraudSpecularShader.cpp";

// "lightCount" and "lightColor" are declared by both stages, so both give
// them one precision (medium): conforming drivers refuse to link a uniform
// whose precisions differ.
const char kVertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute mediump vec3 inNormal;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "attribute mediump vec4 inBoneIndex;\n"
    "attribute mediump vec4 inBoneWeight;\n"
    "uniform highp mat4 viewProjMatrix;\n"
    "uniform lowp int boneCount;\n"
    "uniform highp mat4 boneMatrixArray[16];\n"
    "uniform highp mat3 boneVecMatrixArray[16];\n"
    "uniform mediump vec3 cameraPos;\n"
    "uniform mediump int lightCount;\n"
    "uniform highp int lightType[4];\n"
    "uniform highp vec3 lightPosDir[4];\n"
    "uniform mediump vec4 lightColor[4];\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fDotLColor;\n"
    "varying mediump vec3 worldNormal;\n"
    "varying mediump vec3 halfVec[4];\n"
    "void main()\n"
    "{\n"
    "    highp vec4 vertex = vec4(inVertex, 1.0);\n"
    "    highp vec4 position = vec4(0.0);\n"
    "    highp vec3 normal = vec3(0.0);\n"
    "    mediump vec4 index = inBoneIndex;\n"
    "    mediump vec4 weight = inBoneWeight;\n"
    "    for (int k = 0; k < 4; ++k) {\n"
    "        if (k >= boneCount) break;\n"
    "        int bone = int(min(index.x, 15.0));\n"
    "        position += boneMatrixArray[bone] * vertex * weight.x;\n"
    "        normal += boneVecMatrixArray[bone] * inNormal * weight.x;\n"
    "        index = index.yzwx;\n"
    "        weight = weight.yzwx;\n"
    "    }\n"
    "    normal = normalize(normal);\n"
    "    worldNormal = normal;\n"
    "    gl_Position = viewProjMatrix * position;\n"
    "    fTexCoord = inTexCoord;\n"
    "    highp vec3 viewDir = normalize(cameraPos - position.xyz);\n"
    "    fDotLColor = vec3(0.0);\n"
    "    for (int i = 0; i < 4; ++i) {\n"
    "        halfVec[i] = vec3(0.0);\n"
    "        if (i < lightCount) {\n"
    "            highp vec3 toLight = lightType[i] == 0 ? normalize(lightPosDir[i] - position.xyz)\n"
    "                                                   : normalize(-lightPosDir[i]);\n"
    "            halfVec[i] = normalize(viewDir + toLight);\n"
    "            fDotLColor += clamp(dot(normal, toLight), 0.0, 1.0) * lightColor[i].rgb;\n"
    "        }\n"
    "    }\n"
    "}\n";

// The varyings come from the vertex stage. There, each pass of the bone loop reads slot .x, then
// rotates index and weight by yzwx, so pass k uses the kth slot. Lights past lightCount leave
// halfVec at zero. Specular is pow(clamp(N·H), shininess) per light. With shininess 64 and N·H
// 0.9, that is about 0.0012 of the light colour. The alpha rule is the same as in the per-vertex
// module.
const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D alphaTexture;\n"
    "uniform lowp vec3 sceneAmbient;\n"
    "uniform lowp vec3 sceneDiffuse;\n"
    "uniform lowp vec3 sceneSpecular;\n"
    "uniform lowp float shininess;\n"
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
    "    for (int i = 0; i < 4; ++i) {\n"
    "        if (i >= lightCount) break;\n"
    "        specular += pow(clamp(dot(worldNormal, halfVec[i]), 0.0, 1.0), shininess) * lightColor[i].rgb;\n"
    "    }\n"
    "    mediump float materialAlpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor = texture2D(sTexture, fTexCoord) *\n"
    "                   vec4(sceneSpecular * specular + sceneDiffuse * fDotLColor + sceneAmbient, materialAlpha);\n"
    "}\n";

// The count 5 in kSource must match the names here.
const char* const kAttributes[] = {"inVertex", "inNormal", "inTexCoord", "inBoneIndex", "inBoneWeight"};
// Same order as the record's location fields from viewProjMatrix; the count is 15. The samplers
// are not listed; kSource's sampler flags cover them.
const char* const kUniforms[] = {"viewProjMatrix", "boneCount",    "boneMatrixArray", "boneVecMatrixArray",
                                 "cameraPos",      "lightCount",   "lightType",       "lightPosDir",
                                 "lightColor",     "sceneAmbient", "sceneDiffuse",    "sceneSpecular",
                                 "shininess",      "opacity",      "alphaThreshold"};

// Texture and alpha sampler flags, since both are sampled.
const QelvShaderModuleSource kSource = {
    "QelvSkinningGouraudSpecularShader",      kModule, kVertex, kFragment, kAttributes, 5, kUniforms, 15,
    QELV_SAMPLER_TEXTURE | QELV_SAMPLER_ALPHA};

// The record begins with head, so the cast reaches the specular record's fields.
QelvSkinningGouraudSpecularShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvSkinningGouraudSpecularShaderProgram*>(record);
}

}  // namespace

extern "C" {

// Expands the shared entries for the specular record, starting its locations at viewProjMatrix.
QELV_SHADER_MODULE_ENTRIES(QelvSkinningGouraudSpecularShader, QelvSkinningGouraudSpecularShaderProgram, viewProjMatrix)

void QelvSkinningGouraudSpecularShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                              const QelvLightSet* lights, const float* extra, const float* view,
                                              const float* projection, const QelvShadowInfo*) {
    // An undrawable node draws nothing and uploads nothing.
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvSkinningGouraudSpecularShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    // Uploads are done here rather than through QelvSkinningShader_UploadLit, which takes the
    // smaller Gouraud record that lacks cameraPos, sceneSpecular and shininess.
    QelvRenderState_UseProgram(r->head.program);
    float viewProjection[16];
    // Projection is applied after view, as in the other lit modules.
    QelvMatrix_Multiply(viewProjection, projection, view);
    // The camera position as the negated translation of the view matrix.
    const GLfloat cameraPos[3] = {-view[12], -view[13], -view[14]};
    // The vertex stage uses it to form the view direction for each half vector.
    glUniform3fv(r->cameraPos, 1, cameraPos);
    QELV_GL_CHECK(kModule);
    // A NULL set or zero lights leaves specular and diffuse at zero.
    QelvShaderModule_UploadLights(kModule, lights, r->lightCount, r->lightType, r->lightPosDir, r->lightColor);
    glUniform3fv(r->sceneAmbient, 1, material.ambient);
    QELV_GL_CHECK(kModule);
    glUniform3fv(r->sceneDiffuse, 1, material.diffuse);
    QELV_GL_CHECK(kModule);
    glUniform3fv(r->sceneSpecular, 1, material.specular);
    QELV_GL_CHECK(kModule);
    // The material's shininess is scaled to an exponent: 0.25 becomes 64.
    glUniform1f(r->shininess, material.shininess * 256.0f);
    QELV_GL_CHECK(kModule);
    // This module's opacity ignores the renderer's global alpha.
    glUniform1f(r->opacity, material.opacity);
    QELV_GL_CHECK(kModule);
    // Stored threshold from the record, 0.5 unless set.
    glUniform1f(r->alphaThreshold, r->threshold);
    QELV_GL_CHECK(kModule);
    // Transpose must be GL_FALSE in OpenGL ES 2.
    glUniformMatrix4fv(r->viewProjMatrix, 1, GL_FALSE, viewProjection);
    QELV_GL_CHECK(kModule);
    // Same texture binding as the per-vertex lit module.
    QelvSkinningShader_BindLitTextures(model, n, node, &material);
    QelvSkinningGouraudSpecularShader_DrawMesh(record, model, node, extra);
}

void QelvSkinningGouraudSpecularShader_DrawMesh(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                                const float* extra) {
    QelvSkinningGouraudSpecularShaderProgram* r = recordOf(record);
    // Passes the normal-matrix location so each batch also uploads boneVecMatrixArray.
    const QelvSkinLocations locations = {r->boneCount, r->boneMatrixArray, r->boneVecMatrixArray};
    // Same five lit attribute kinds as the per-vertex module.
    QelvShaderModule_DrawSkinnedMesh(kModule, model, node, extra, g_QelvSkinningLitAttributes, 5, &locations);
}

}  // extern "C"
