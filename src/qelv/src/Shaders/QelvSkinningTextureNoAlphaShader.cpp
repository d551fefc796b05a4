// The unlit skinned module whose alpha comes from the diffuse texture's
// own alpha channel: the wallpaper's program for its animated figures. It
// never calls the node draw callback.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"
#include "QelvSkinningShaders.h"

namespace {

// Source path used in GL checks and helper error reports.
const char kModule[] = "qelv/src/Shaders/QelvSkinningTextureNoAlphaShader.cpp";

// Alpha is opacity times the texel's own alpha, with no opacity texture and no lighting. With
// opacity 0.8, texel alpha 0.5 and threshold 0.5, that gives 0.4, which is cut to 0. RGB passes
// through unchanged.
const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    lowp vec4 texel = texture2D(sTexture, fTexCoord);\n"
    "    mediump float materialAlpha = opacity * texel.a;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor = vec4(texel.rgb, materialAlpha);\n"
    "}\n";

// No normal; these match the shared unlit vertex program.
const char* const kAttributes[] = {"inVertex", "inTexCoord", "inBoneIndex", "inBoneWeight"};
// Same order as the record's location fields from boneCount, the field given to the entries macro;
// the count is 5.
const char* const kUniforms[] = {"boneCount", "boneMatrixArray", "viewProjMatrix", "opacity", "alphaThreshold"};

// Only the texture sampler flag, because no alpha texture is read.
const QelvShaderModuleSource kSource = {"QelvSkinningTextureNoAlphaShader",
                                        kModule,
                                        g_QelvSkinningTextureVertexSource,
                                        kFragment,
                                        kAttributes,
                                        4,
                                        kUniforms,
                                        5,
                                        QELV_SAMPLER_TEXTURE};

// The shared unlit record type, also used by the textured module.
QelvSkinningTextureShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvSkinningTextureShaderProgram*>(record);
}

}  // namespace

extern "C" {

// Locations start at boneCount, as the uniform list does.
QELV_SHADER_MODULE_ENTRIES(QelvSkinningTextureNoAlphaShader, QelvSkinningTextureShaderProgram, boneCount)

void QelvSkinningTextureNoAlphaShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                             const QelvLightSet*, const float* extra, const float* view,
                                             const float* projection, const QelvShadowInfo*) {
    // Returns before any upload for an undrawable node.
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvSkinningTextureShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    QelvRenderState_UseProgram(r->head.program);
    float viewProjection[16];
    QelvMatrix_Multiply(viewProjection, projection, view);
    // Unlike the lit modules, the material opacity is scaled by the renderer's global alpha.
    QelvShaderModule_UploadUnlit(kModule, r->opacity, material.opacity * g_fQelvGlobalAlpha, r->alphaThreshold,
                                 r->threshold, r->viewProjMatrix, viewProjection);
    QelvTexture_Set(nullptr, 3);
    // There is no opacity binding here, which is why the node draw callback is never reached.
    QelvShaderModule_BindDiffuse(model, node, &material, 0, 0);
    // The records share their layout up to the threshold.
    QelvSkinningTextureShader_DrawMesh(record, model, node, extra);
}

void QelvSkinningTextureNoAlphaShader_DrawMesh(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                               const float* extra) {
    // Forwards to the textured module's draw, which casts the same record type and passes -1 for
    // the normal matrices.
    QelvSkinningTextureShader_DrawMesh(record, model, node, extra);
}

}  // extern "C"
