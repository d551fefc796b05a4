// The skinned module lit per pixel through the normal map on unit 1 (the
// blank normal map unless the node draw callback binds another), by up to
// four lights.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"
#include "QelvSkinningShaders.h"

namespace {

// This string tags GL error checks, the lit uploads and the skinned draw of this module.
const char kModule[] = "qelv/src/Shaders/QelvSkinningGouraudNormalMapShader.cpp";

// "lightCount" is declared by both stages, so both give it one precision
// (medium, which fragment stages always have): conforming drivers refuse
// to link a uniform whose precisions differ.
const char kVertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute mediump vec3 inTangent;\n"
    "attribute mediump vec3 inBiNormal;\n"
    "attribute mediump vec3 inNormal;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "attribute mediump vec4 inBoneIndex;\n"
    "attribute mediump vec4 inBoneWeight;\n"
    "uniform highp mat4 viewProjMatrix;\n"
    "uniform lowp int boneCount;\n"
    "uniform highp mat4 boneMatrixArray[16];\n"
    "uniform highp mat3 boneVecMatrixArray[16];\n"
    "uniform mediump int lightCount;\n"
    "uniform highp int lightType[4];\n"
    "uniform highp vec3 lightPosDir[4];\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fLightDir[4];\n"
    "varying mediump vec3 worldTangent;\n"
    "varying mediump vec3 worldBiNormal;\n"
    "varying mediump vec3 worldNormal;\n"
    "void main()\n"
    "{\n"
    "    highp vec4 vertex = vec4(inVertex, 1.0);\n"
    "    highp vec4 position = vec4(0.0);\n"
    "    highp vec3 tangent = vec3(0.0);\n"
    "    highp vec3 binormal = vec3(0.0);\n"
    "    highp vec3 normal = vec3(0.0);\n"
    "    mediump vec4 index = inBoneIndex;\n"
    "    mediump vec4 weight = inBoneWeight;\n"
    "    for (int k = 0; k < 4; ++k) {\n"
    "        if (k >= boneCount) break;\n"
    "        int bone = int(min(index.x, 15.0));\n"
    "        highp mat3 vecMatrix = boneVecMatrixArray[bone];\n"
    "        position += boneMatrixArray[bone] * vertex * weight.x;\n"
    "        tangent += vecMatrix * inTangent * weight.x;\n"
    "        binormal += vecMatrix * inBiNormal * weight.x;\n"
    "        normal += vecMatrix * inNormal * weight.x;\n"
    "        index = index.yzwx;\n"
    "        weight = weight.yzwx;\n"
    "    }\n"
    "    worldTangent = normalize(tangent);\n"
    "    worldBiNormal = normalize(binormal);\n"
    "    worldNormal = normalize(normal);\n"
    "    gl_Position = viewProjMatrix * position;\n"
    "    fTexCoord = inTexCoord;\n"
    "    for (int i = 0; i < 4; ++i) {\n"
    "        fLightDir[i] = vec3(0.0);\n"
    "        if (i < lightCount) {\n"
    "            fLightDir[i] = lightType[i] == 0 ? normalize(lightPosDir[i] - position.xyz)\n"
    "                                             : normalize(-lightPosDir[i]);\n"
    "        }\n"
    "    }\n"
    "}\n";

// The map is read as .grb and scaled from [0,1] to [-1,1]. A flat texel (0.5, 0.5, 1.0) becomes
// (0, 0, 1), which the tangent-frame matrix turns into worldNormal itself. Each light adds its
// clamped dot product times its colour. For example, one white light at dot 0.5 with sceneDiffuse
// 0.8 and sceneAmbient 0.2 scales the texture's RGB by 0.6.
const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D sNormalMap;\n"
    "uniform sampler2D alphaTexture;\n"
    "uniform lowp vec3 sceneAmbient;\n"
    "uniform lowp vec3 sceneDiffuse;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "uniform mediump int lightCount;\n"
    "uniform mediump vec4 lightColor[4];\n"
    "varying mediump vec2 fTexCoord;\n"
    "varying mediump vec3 fLightDir[4];\n"
    "varying mediump vec3 worldTangent;\n"
    "varying mediump vec3 worldBiNormal;\n"
    "varying mediump vec3 worldNormal;\n"
    "void main()\n"
    "{\n"
    "    mediump vec3 mapped = normalize((texture2D(sNormalMap, fTexCoord).grb - 0.5) * 2.0);\n"
    "    mediump vec3 normal = mat3(worldTangent, worldBiNormal, worldNormal) * mapped;\n"
    "    mediump vec3 dotLColor = vec3(0.0);\n"
    "    for (int i = 0; i < 4; ++i) {\n"
    "        if (i >= lightCount) break;\n"
    "        dotLColor += clamp(dot(normal, fLightDir[i]), 0.0, 1.0) * lightColor[i].rgb;\n"
    "    }\n"
    "    mediump float materialAlpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor = texture2D(sTexture, fTexCoord) * vec4(sceneDiffuse * dotLColor + sceneAmbient, "
    "materialAlpha);\n"
    "}\n";

// Names are in the same order as kAttributeKinds, and the count 7 is given both in kSource and at
// the draw.
const char* const kAttributes[] = {"inVertex",   "inTangent",   "inBiNormal",  "inNormal",
                                   "inTexCoord", "inBoneIndex", "inBoneWeight"};
const uint8_t kAttributeKinds[7] = {QELV_ATTRIB_POSITION,   QELV_ATTRIB_TANGENT,  QELV_ATTRIB_BINORMAL,
                                    QELV_ATTRIB_NORMAL,     QELV_ATTRIB_TEXCOORD, QELV_ATTRIB_BONE_INDEX,
                                    QELV_ATTRIB_BONE_WEIGHT};
// In the vertex stage, lightType 0 gives the normalized direction from the skinned position to
// lightPosDir, and any other type gives the negated lightPosDir. Lights at or past lightCount get
// a zero direction. A bone index is clamped with min, so 20 reads bone 15, the last of the 16
// matrices.
const char* const kUniforms[] = {"viewProjMatrix", "boneCount",    "boneMatrixArray", "boneVecMatrixArray",
                                 "lightCount",     "lightType",    "lightPosDir",     "lightColor",
                                 "sceneAmbient",   "sceneDiffuse", "opacity",         "alphaThreshold"};

// The fragment stage declares three samplers: the colour texture, the normal map and the alpha
// texture.
const QelvShaderModuleSource kSource = {"QelvSkinningGouraudNormalMapShader",
                                        kModule,
                                        kVertex,
                                        kFragment,
                                        kAttributes,
                                        7,
                                        kUniforms,
                                        12,
                                        QELV_SAMPLER_TEXTURE | QELV_SAMPLER_NORMAL_MAP | QELV_SAMPLER_ALPHA};

// This module reuses the QelvSkinningGouraudShaderProgram record layout. That lets the shared lit
// helpers called below take its records directly.
QelvSkinningGouraudShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvSkinningGouraudShaderProgram*>(record);
}

}  // namespace

extern "C" {

// The macro receives the record type and viewProjMatrix, the first name in kUniforms.
QELV_SHADER_MODULE_ENTRIES(QelvSkinningGouraudNormalMapShader, QelvSkinningGouraudShaderProgram, viewProjMatrix)

void QelvSkinningGouraudNormalMapShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                               const QelvLightSet* lights, const float* extra, const float* view,
                                               const float* projection, const QelvShadowInfo*) {
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    // A node that is not drawable returns before any uniform or texture is touched.
    if (!n) return;
    QelvSkinningGouraudShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    // The opacity passed is the material's value already scaled by the global alpha.
    QelvSkinningShader_UploadLit(kModule, r, lights, &material, material.opacity * g_fQelvGlobalAlpha, view,
                                 projection);
    // The material's own textures never reach unit 1.
    QelvTexture_SetBlankNormalMap(1);
    // The blank map goes to unit 1 before the material textures and the draw. A normal map left on
    // unit 1 by an earlier draw therefore does not carry over to this node.
    QelvSkinningShader_BindLitTextures(model, n, node, &material);
    QelvSkinningGouraudNormalMapShader_DrawMesh(record, model, node, extra);
}

void QelvSkinningGouraudNormalMapShader_DrawMesh(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                                 const float* extra) {
    QelvSkinningGouraudShaderProgram* r = recordOf(record);
    // Unlike the depth module, this passes boneVecMatrixArray, because the vertex stage skins
    // tangent, binormal and normal with those 3×3 matrices.
    const QelvSkinLocations locations = {r->boneCount, r->boneMatrixArray, r->boneVecMatrixArray};
    // The seven attribute kinds match kAttributes in order and count.
    QelvShaderModule_DrawSkinnedMesh(kModule, model, node, extra, kAttributeKinds, 7, &locations);
}

}  // extern "C"
