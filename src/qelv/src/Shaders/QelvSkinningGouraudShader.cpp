// The skinned module lit per vertex by up to three lights. Also the home
// of the texture binding the three lit skinned modules share.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"
#include "QelvSkinningShaders.h"

namespace {

// Source path handed to every GL check and shared helper, so a reported GL error names this
// module.
const char kModule[] = "qelv/src/Shaders/QelvSkinningGouraudShader.cpp";

// Each vertex is blended over the first boneCount of its four bone slots. With boneCount 2 and
// weights 0.7 and 0.3, the position is 0.7·M[x]·v + 0.3·M[y]·v, and slots z and w are skipped even
// if their weights are nonzero. Indices are clamped to 15 so they stay inside the 16-entry arrays.
// Normals go through the mat3 array, not the mat4s. Type 0 is a point light (vertex to
// lightPosDir); any other type is a direction, negated. Only three lights are summed even when
// lightCount is 4, and a count of 0 leaves fDotLColor at zero, so only ambient shows.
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
    "uniform highp int lightCount;\n"
    "uniform highp int lightType[4];\n"
    "uniform highp vec3 lightPosDir[4];\n"
    "uniform highp vec4 lightColor[4];\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fDotLColor;\n"
    "void main()\n"
    "{\n"
    "    highp vec4 vertex = vec4(inVertex, 1.0);\n"
    "    highp vec4 position = vec4(0.0);\n"
    "    highp vec3 normal = vec3(0.0);\n"
    "    if (boneCount > 0) {\n"
    "        int bone = int(min(inBoneIndex.x, 15.0));\n"
    "        position += boneMatrixArray[bone] * vertex * inBoneWeight.x;\n"
    "        normal += boneVecMatrixArray[bone] * inNormal * inBoneWeight.x;\n"
    "    }\n"
    "    if (boneCount > 1) {\n"
    "        int bone = int(min(inBoneIndex.y, 15.0));\n"
    "        position += boneMatrixArray[bone] * vertex * inBoneWeight.y;\n"
    "        normal += boneVecMatrixArray[bone] * inNormal * inBoneWeight.y;\n"
    "    }\n"
    "    if (boneCount > 2) {\n"
    "        int bone = int(min(inBoneIndex.z, 15.0));\n"
    "        position += boneMatrixArray[bone] * vertex * inBoneWeight.z;\n"
    "        normal += boneVecMatrixArray[bone] * inNormal * inBoneWeight.z;\n"
    "    }\n"
    "    if (boneCount > 3) {\n"
    "        int bone = int(min(inBoneIndex.w, 15.0));\n"
    "        position += boneMatrixArray[bone] * vertex * inBoneWeight.w;\n"
    "        normal += boneVecMatrixArray[bone] * inNormal * inBoneWeight.w;\n"
    "    }\n"
    "    normal = normalize(normal);\n"
    "    gl_Position = viewProjMatrix * position;\n"
    "    fTexCoord = inTexCoord;\n"
    "    fDotLColor = vec3(0.0);\n"
    "    for (int i = 0; i < 3; ++i) {\n"
    "        if (i >= lightCount) break;\n"
    "        highp vec3 toLight = lightType[i] == 0 ? normalize(lightPosDir[i] - position.xyz)\n"
    "                                               : normalize(-lightPosDir[i]);\n"
    "        fDotLColor += clamp(dot(normal, toLight), 0.0, 1.0) * lightColor[i].rgb;\n"
    "    }\n"
    "}\n";

// Alpha is opacity times the red channel of the alpha texture, cut to 0 at or below the threshold.
// With opacity 1, red 0.4 and threshold 0.5, the fragment gets alpha 0. The colour is the diffuse
// texel scaled by the lit diffuse plus ambient.
const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D alphaTexture;\n"
    "uniform lowp vec3 sceneAmbient;\n"
    "uniform lowp vec3 sceneDiffuse;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fDotLColor;\n"
    "void main()\n"
    "{\n"
    "    mediump float materialAlpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor = texture2D(sTexture, fTexCoord) * vec4(sceneDiffuse * fDotLColor + sceneAmbient, "
    "materialAlpha);\n"
    "}\n";

// The count 5 in kSource must match the number of names here.
const char* const kAttributes[] = {"inVertex", "inNormal", "inTexCoord", "inBoneIndex", "inBoneWeight"};
// Same order as the record's location fields from viewProjMatrix, the field given to
// QELV_SHADER_MODULE_ENTRIES; the count 12 in kSource must match.
const char* const kUniforms[] = {"viewProjMatrix", "boneCount",    "boneMatrixArray", "boneVecMatrixArray",
                                 "lightCount",     "lightType",    "lightPosDir",     "lightColor",
                                 "sceneAmbient",   "sceneDiffuse", "opacity",         "alphaThreshold"};

// Both sampler flags are set because the fragment stage reads sTexture and alphaTexture.
const QelvShaderModuleSource kSource = {"QelvSkinningGouraudShader",
                                        kModule,
                                        kVertex,
                                        kFragment,
                                        kAttributes,
                                        5,
                                        kUniforms,
                                        12,
                                        QELV_SAMPLER_TEXTURE | QELV_SAMPLER_ALPHA};

// head is the record's first member, so the pointer the render loop passes is also a pointer to
// the whole record.
QelvSkinningGouraudShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvSkinningGouraudShaderProgram*>(record);
}

}  // namespace

extern "C" {

void QelvSkinningShader_UploadLit(const char* module, const QelvSkinningGouraudShaderProgram* r,
                                  const QelvLightSet* lights, const QelvShaderMaterial* material, float opacity,
                                  const float* view, const float* projection) {
    // glUniform calls write to the current program, so this has to come before every upload below.
    QelvRenderState_UseProgram(r->head.program);
    float viewProjection[16];
    // Projection is applied after view; the bone matrices already put the vertex in world space,
    // so no model matrix is folded in.
    QelvMatrix_Multiply(viewProjection, projection, view);
    // Writes lightCount, lightType, lightPosDir and lightColor from the set.
    QelvShaderModule_UploadLights(module, lights, r->lightCount, r->lightType, r->lightPosDir, r->lightColor);
    glUniform3fv(r->sceneAmbient, 1, material->ambient);
    QELV_GL_CHECK(module);
    glUniform3fv(r->sceneDiffuse, 1, material->diffuse);
    QELV_GL_CHECK(module);
    // The caller decides the opacity, so a module can leave out the renderer's global alpha.
    glUniform1f(r->opacity, opacity);
    QELV_GL_CHECK(module);
    // The record's stored threshold, not a per-call value, so SetAlphaThreshold takes effect on
    // the next render.
    glUniform1f(r->alphaThreshold, r->threshold);
    QELV_GL_CHECK(module);
    // OpenGL ES 2 accepts only GL_FALSE for transpose, so the matrix must already be column-major.
    glUniformMatrix4fv(r->viewProjMatrix, 1, GL_FALSE, viewProjection);
    QELV_GL_CHECK(module);
}

// Shared by the lit modules; it runs after their uniform uploads and before their draw. The node
// pointer goes to the opacity binding and the node index to the diffuse one.
void QelvSkinningShader_BindLitTextures(QelvModel* model, QelvPODNode* node, int index,
                                        const QelvShaderMaterial* material) {
    QelvShaderModule_BindOpacity(model, node, material, 1);
    QelvShaderModule_BindDiffuse(model, index, material, 1, 1);
}

// Expands the create, release, threshold and setup entries for this record type.
QELV_SHADER_MODULE_ENTRIES(QelvSkinningGouraudShader, QelvSkinningGouraudShaderProgram, viewProjMatrix)

void QelvSkinningGouraudShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                      const QelvLightSet* lights, const float* extra, const float* view,
                                      const float* projection, const QelvShadowInfo*) {
    // A node that cannot be drawn returns before anything is uploaded or bound.
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvSkinningGouraudShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    // Filled for every node; a node without material gets defaults that draw fully opaque.
    QelvShaderModule_GetMaterial(model, n, &material);
    // This module's opacity ignores the renderer's global alpha.
    QelvSkinningShader_UploadLit(kModule, r, lights, &material, material.opacity, view, projection);
    // Textures are bound after the uniforms and just before the draw.
    QelvSkinningShader_BindLitTextures(model, n, node, &material);
    // The per-batch bone uploads and draw calls happen in DrawMesh.
    QelvSkinningGouraudShader_DrawMesh(record, model, node, extra);
}

void QelvSkinningGouraudShader_DrawMesh(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                        const float* extra) {
    QelvSkinningGouraudShaderProgram* r = recordOf(record);
    // Includes the mat3 normal-matrix location, which the unlit modules pass as -1.
    const QelvSkinLocations locations = {r->boneCount, r->boneMatrixArray, r->boneVecMatrixArray};
    // The five lit attribute kinds, in the same order as kAttributes.
    QelvShaderModule_DrawSkinnedMesh(kModule, model, node, extra, g_QelvSkinningLitAttributes, 5, &locations);
}

}  // extern "C"
