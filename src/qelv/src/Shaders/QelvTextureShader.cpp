// The textured unlit module whose alpha comes from the material's opacity
// texture: the model's default program for ordinary nodes. Also the home
// of the sources the four textured modules share.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"
#include "QelvTextureShaders.h"

extern "C" {

// Sources carry no version line and no default precision: every
// declaration names its own.
const char g_QelvPlainTextureVertexSource[] =
    "attribute highp vec3 inVertex;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "uniform highp mat4 mvpMatrix;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mvpMatrix * vec4(inVertex, 1.0);\n"
    "    fTexCoord = inTexCoord;\n"
    "}\n";

// The alpha test never discards: a fragment at or below the threshold is
// written with alpha 0 and disappears only under blending.
const char g_QelvOpacityTextureFragmentSource[] =
    "uniform sampler2D sTexture;\n"
    "uniform sampler2D alphaTexture;\n"
    "uniform lowp float opacity;\n"
    "uniform lowp float alphaThreshold;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    mediump float materialAlpha = opacity * texture2D(alphaTexture, fTexCoord).r;\n"
    "    if (materialAlpha <= alphaThreshold) materialAlpha = 0.0;\n"
    "    gl_FragColor = vec4(texture2D(sTexture, fTexCoord).rgb, materialAlpha);\n"
    "}\n";

const uint8_t g_QelvTextureAttributes[2] = {QELV_ATTRIB_POSITION, QELV_ATTRIB_TEXCOORD};

}  // extern "C"

namespace {

const char kModule[] = "qelv/src/Shaders/QelvTextureShader.cpp";

const char* const kAttributes[] = {"inVertex", "inTexCoord"};
const char* const kUniforms[] = {"mvpMatrix", "opacity", "alphaThreshold"};

const QelvShaderModuleSource kSource = {"QelvTextureShader",
                                        kModule,
                                        g_QelvPlainTextureVertexSource,
                                        g_QelvOpacityTextureFragmentSource,
                                        kAttributes,
                                        2,
                                        kUniforms,
                                        3,
                                        QELV_SAMPLER_TEXTURE | QELV_SAMPLER_ALPHA};

QelvTextureShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvTextureShaderProgram*>(record);
}

}  // namespace

extern "C" {

QELV_SHADER_MODULE_ENTRIES(QelvTextureShader, QelvTextureShaderProgram, mvpMatrix)

void QelvTextureShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node, const QelvLightSet*,
                              const float* extra, const float* view, const float* projection, const QelvShadowInfo*) {
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvTextureShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    QelvRenderState_UseProgram(r->head.program);
    float mvp[16];
    QelvShaderModule_NodeMatrices(model, n, extra, view, projection, mvp, nullptr);
    QelvShaderModule_UploadUnlit(kModule, r->opacity, material.opacity * g_fQelvGlobalAlpha, r->alphaThreshold,
                                 r->threshold, r->mvpMatrix, mvp);
    QelvShaderModule_BindOpacity(model, n, &material, 1);
    QelvShaderModule_BindDiffuse(model, node, &material, 1, 1);
    QelvTextureShader_DrawMesh(record, model, node);
}

void QelvTextureShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, g_QelvTextureAttributes, 2);
}

}  // extern "C"
