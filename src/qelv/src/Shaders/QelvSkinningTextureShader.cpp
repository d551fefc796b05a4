// The unlit skinned module whose alpha comes from the material's opacity
// texture: the model's default program for skinned nodes. Also the home
// of the vertex program and the attribute lists the skinned modules share.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"
#include "QelvSkinningShaders.h"
#include "QelvTextureShaders.h"

extern "C" {

// Bone indices arrive as unsigned bytes, not normalised: batch-local
// positions in the batch's matrices. An index beyond the array is held at
// its last entry rather than read outside it.
const char g_QelvSkinningTextureVertexSource[] =
    "attribute highp vec3 inVertex;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "attribute mediump vec4 inBoneIndex;\n"
    "attribute mediump vec4 inBoneWeight;\n"
    "uniform highp mat4 viewProjMatrix;\n"
    "uniform lowp int boneCount;\n"
    "uniform highp mat4 boneMatrixArray[16];\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    highp vec4 vertex = vec4(inVertex, 1.0);\n"
    "    highp vec4 position = vec4(0.0);\n"
    "    if (boneCount > 0) position += boneMatrixArray[int(min(inBoneIndex.x, 15.0))] * vertex * inBoneWeight.x;\n"
    "    if (boneCount > 1) position += boneMatrixArray[int(min(inBoneIndex.y, 15.0))] * vertex * inBoneWeight.y;\n"
    "    if (boneCount > 2) position += boneMatrixArray[int(min(inBoneIndex.z, 15.0))] * vertex * inBoneWeight.z;\n"
    "    if (boneCount > 3) position += boneMatrixArray[int(min(inBoneIndex.w, 15.0))] * vertex * inBoneWeight.w;\n"
    "    gl_Position = viewProjMatrix * position;\n"
    "    fTexCoord = inTexCoord;\n"
    "}\n";

const uint8_t g_QelvSkinningTextureAttributes[4] = {QELV_ATTRIB_POSITION, QELV_ATTRIB_TEXCOORD, QELV_ATTRIB_BONE_INDEX,
                                                    QELV_ATTRIB_BONE_WEIGHT};
const uint8_t g_QelvSkinningLitAttributes[5] = {QELV_ATTRIB_POSITION, QELV_ATTRIB_NORMAL, QELV_ATTRIB_TEXCOORD,
                                                QELV_ATTRIB_BONE_INDEX, QELV_ATTRIB_BONE_WEIGHT};

// A chunk head and room for the compiled program, the same bytes as the
// textured module's; the engine never loads them.
const uint8_t QelvSkinningTextureShader_VertexShaderBinary[1976] = {'M', 'B', 'S', '1', 0xB0, 0x07, 0x00, 0x00};
const uint8_t QelvSkinningTextureShader_FragmentShaderBinary[456] = {'M', 'B', 'S', '1', 0xC0, 0x01, 0x00, 0x00};
const uint32_t QelvSkinningTextureShader_VertexShaderBinary_length = 1976;
const uint32_t QelvSkinningTextureShader_FragmentShaderBinary_length = 456;

}  // extern "C"

namespace {

const char kModule[] = "qelv/src/Shaders/QelvSkinningTextureShader.cpp";

const char* const kAttributes[] = {"inVertex", "inTexCoord", "inBoneIndex", "inBoneWeight"};
const char* const kUniforms[] = {"boneCount", "boneMatrixArray", "viewProjMatrix", "opacity", "alphaThreshold"};

const QelvShaderModuleSource kSource = {"QelvSkinningTextureShader",
                                        kModule,
                                        g_QelvSkinningTextureVertexSource,
                                        g_QelvOpacityTextureFragmentSource,
                                        kAttributes,
                                        4,
                                        kUniforms,
                                        5,
                                        QELV_SAMPLER_TEXTURE | QELV_SAMPLER_ALPHA};

QelvSkinningTextureShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvSkinningTextureShaderProgram*>(record);
}

}  // namespace

extern "C" {

QELV_SHADER_MODULE_ENTRIES(QelvSkinningTextureShader, QelvSkinningTextureShaderProgram, boneCount)

void QelvSkinningTextureShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node, const QelvLightSet*,
                                      const float* extra, const float* view, const float* projection,
                                      const QelvShadowInfo*) {
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvSkinningTextureShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    QelvRenderState_UseProgram(r->head.program);
    // The bone matrices carry the world transform: no world matrix here.
    float viewProjection[16];
    QelvMatrix_Multiply(viewProjection, projection, view);
    QelvShaderModule_UploadUnlit(kModule, r->opacity, material.opacity * g_fQelvGlobalAlpha, r->alphaThreshold,
                                 r->threshold, r->viewProjMatrix, viewProjection);
    // Unlike the plain modules, an opacity texture does not make the node
    // alpha-blended here.
    QelvShaderModule_BindOpacity(model, n, &material, 0);
    QelvShaderModule_BindDiffuse(model, node, &material, 1, 0);
    QelvSkinningTextureShader_DrawMesh(record, model, node, extra);
}

void QelvSkinningTextureShader_DrawMesh(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                        const float* extra) {
    QelvSkinningTextureShaderProgram* r = recordOf(record);
    const QelvSkinLocations locations = {r->boneCount, r->boneMatrixArray, -1};
    QelvShaderModule_DrawSkinnedMesh(kModule, model, node, extra, g_QelvSkinningTextureAttributes, 4, &locations);
}

}  // extern "C"
