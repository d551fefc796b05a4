// Skinned nodes drawn as grey levels of their clip-space depth, with the
// opacity texture's alpha test.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvPostProcessingShaders.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

namespace {

// This string tags GL error checks, the release and the skinned draw of this module.
const char kModule[] = "qelv/src/Shaders/QelvSkinningDepthShader.cpp";

// The position blends at most four bones; the index and weight vectors
// are rotated so that each step reads their x components.
const char kVertex[] =
    "attribute highp vec3 inVertex;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "attribute mediump vec4 inBoneIndex;\n"
    "attribute mediump vec4 inBoneWeight;\n"
    "uniform highp mat4 viewProjMatrix;\n"
    "uniform lowp int boneCount;\n"
    "uniform highp mat4 boneMatrixArray[16];\n"
    "uniform highp float near;\n"
    "uniform highp float far;\n"
    "varying mediump float depth;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    mediump ivec4 boneIndex = ivec4(inBoneIndex);\n"
    "    mediump vec4 boneWeights = inBoneWeight;\n"
    "    highp vec4 position = vec4(0.0);\n"
    "    for (lowp int i = 0; i < 4; ++i)\n"
    "    {\n"
    "        if (i < boneCount)\n"
    "        {\n"
    "            position += boneMatrixArray[boneIndex.x] * vec4(inVertex, 1.0) * boneWeights.x;\n"
    "            boneIndex = boneIndex.yzwx;\n"
    "            boneWeights = boneWeights.yzwx;\n"
    "        }\n"
    "    }\n"
    "    gl_Position = viewProjMatrix * position;\n"
    "    highp float z = gl_Position.z;\n"
    "    if (z < near) depth = 0.0;\n"
    "    else if (z > far) depth = 1.0;\n"
    "    else depth = z / (far - near);\n"
    "    fTexCoord = inTexCoord;\n"
    "}\n";

// An example: opacity 0.8 and a red alpha-texture sample of 0.5 give 0.4. That is at or below the
// default threshold of 0.5, so the fragment's alpha becomes 0 while its grey depth colour is still
// written.
const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D alphaTexture;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "varying mediump float depth;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    lowp float alpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    lowp float written = 1.0;\n"
    "    if (alpha <= alphaThreshold) written = 0.0;\n"
    "    gl_FragColor = vec4(depth, depth, depth, written);\n"
    "}\n";

// Names are in the same order as kAttributeKinds, so each attribute gets the matching vertex
// stream. The count 4 passed to the draw must match.
const char* const kAttributes[] = {"inVertex", "inTexCoord", "inBoneIndex", "inBoneWeight"};
// The list begins with "near", which matches the nearPlane field whose offset Create is given. The
// count 7 in kSource must equal this array's length.
const char* const kUniforms[] = {"near",           "far",     "boneCount",     "boneMatrixArray",
                                 "viewProjMatrix", "opacity", "alphaThreshold"};
const uint8_t kAttributeKinds[4] = {QELV_ATTRIB_POSITION, QELV_ATTRIB_TEXCOORD, QELV_ATTRIB_BONE_INDEX,
                                    QELV_ATTRIB_BONE_WEIGHT};

// The texture and alpha samplers are both declared by the fragment stage.
constexpr uint32_t kSamplers = QELV_SAMPLER_TEXTURE | QELV_SAMPLER_ALPHA;

const QelvShaderModuleSource kSource = {
    "QelvSkinningDepthShader", kModule, kVertex, kFragment, kAttributes, 4, kUniforms, 7, kSamplers};

}  // namespace

extern "C" {

QelvShaderModuleProgram* QelvSkinningDepthShader_CreateProgram(void) {
    QelvShaderModuleProgram* record =
        QelvShaderModule_Create(&kSource, sizeof(QelvSkinningDepthShaderProgram),
                                offsetof(QelvSkinningDepthShaderProgram, nearPlane), &QelvSkinningDepthShader_Render);
    // Create does not know this field, so the default of 0.5 is stored afterwards, and only when a
    // record came back.
    if (record) reinterpret_cast<QelvSkinningDepthShaderProgram*>(record)->threshold = 0.5f;
    return record;
}

void QelvSkinningDepthShader_Release(QelvShaderModuleProgram** record) { QelvShaderModule_Release(record, kModule); }

// The record must be non-null, and this program must already be current, since glUniform writes
// the program in use and Render does not call this. An example: near 1 and far 11 turn a clip z of
// 6 into depth 6 / 10 = 0.6, a z below 1 into 0, and a z above 11 into 1.
void QelvSkinningDepthShader_SetParameters(QelvShaderModuleProgram* record, float nearPlane, float farPlane) {
    QelvSkinningDepthShaderProgram* r = reinterpret_cast<QelvSkinningDepthShaderProgram*>(record);
    glUniform1f(r->nearPlane, nearPlane);
    glUniform1f(r->farPlane, farPlane);
    QELV_GL_CHECK(kModule);
}

// The threshold is only stored in the record. It reaches the GPU at the next Render.
void QelvSkinningDepthShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold) {
    reinterpret_cast<QelvSkinningDepthShaderProgram*>(record)->threshold = threshold;
}

float QelvSkinningDepthShader_GetAlphaThreshold(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvSkinningDepthShaderProgram*>(record)->threshold;
}

void QelvSkinningDepthShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node, const QelvLightSet*,
                                    const float* extra, const float* view, const float* projection,
                                    const QelvShadowInfo*) {
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvSkinningDepthShaderProgram* r = reinterpret_cast<QelvSkinningDepthShaderProgram*>(record);
    QelvRenderState_UseProgram(r->head.program);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    // The material opacity is scaled by the global alpha. For example, 0.5 × 0.5 uploads 0.25.
    glUniform1f(r->opacity, material.opacity * g_fQelvGlobalAlpha);
    QELV_GL_CHECK(kModule);
    glUniform1f(r->alphaThreshold, r->threshold);
    QELV_GL_CHECK(kModule);
    float viewProjection[16];
    // Projection times view is formed once on the CPU. The vertex stage applies the bone matrices
    // itself and then this product.
    QelvMatrix_Multiply(viewProjection, projection, view);
    glUniformMatrix4fv(r->viewProjMatrix, 1, GL_FALSE, viewProjection);
    QELV_GL_CHECK(kModule);
    // Unit 3 is cleared before the diffuse and alpha textures are bound.
    QelvTexture_Set(nullptr, 3);
    QelvShaderModule_BindDiffuse(model, node, &material, 1, 0);
    QelvSkinningDepthShader_DrawMesh(record, model, node, extra);
}

void QelvSkinningDepthShader_DrawMesh(QelvShaderModuleProgram* record, QelvModel* model, int node, const float* extra) {
    QelvSkinningDepthShaderProgram* r = reinterpret_cast<QelvSkinningDepthShaderProgram*>(record);
    // -1 stands for the vector-matrix location, which this vertex stage does not declare because
    // it skins only positions.
    const QelvSkinLocations locations = {r->boneCount, r->boneMatrixArray, -1};
    // The four attribute kinds match kAttributes in order and count.
    QelvShaderModule_DrawSkinnedMesh(kModule, model, node, extra, kAttributeKinds, 4, &locations);
}

}  // extern "C"
