// The textured unlit module whose alpha comes from the diffuse texture's
// own alpha channel; it needs no opacity texture.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"
#include "QelvTextureShaders.h"

namespace {

const char kModule[] = "qelv/src/Shaders/QelvTextureNoAlphaShader.cpp";

// "renderGroup" is declared for hosts' sake and read by nothing.
const char kFragment[] =
    "uniform sampler2D sTexture;\n"
    "uniform lowp float renderGroup;\n"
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

const char* const kAttributes[] = {"inVertex", "inTexCoord"};
const char* const kUniforms[] = {"mvpMatrix", "opacity", "alphaThreshold"};

const QelvShaderModuleSource kSource = {
    "QelvTextureNoAlphaShader", kModule, g_QelvPlainTextureVertexSource, kFragment, kAttributes, 2, kUniforms, 3,
    QELV_SAMPLER_TEXTURE};

QelvTextureShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvTextureShaderProgram*>(record);
}

}  // namespace

extern "C" {

// A chunk head and room for the compiled program, as the offline compiler
// lays it out; the engine never loads these bytes.
const uint8_t QelvTextureNoAlphaShader_VertexShaderBinary[1976] = {'M', 'B', 'S', '1', 0xB0, 0x07, 0x00, 0x00};
const uint8_t QelvTextureNoAlphaShader_FragmentShaderBinary[456] = {'M', 'B', 'S', '1', 0xC0, 0x01, 0x00, 0x00};
const uint32_t QelvTextureNoAlphaShader_VertexShaderBinary_length = 1976;
const uint32_t QelvTextureNoAlphaShader_FragmentShaderBinary_length = 456;

QELV_SHADER_MODULE_ENTRIES(QelvTextureNoAlphaShader, QelvTextureShaderProgram, mvpMatrix)

void QelvTextureNoAlphaShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node, const QelvLightSet*,
                                     const float* extra, const float* view, const float* projection,
                                     const QelvShadowInfo*) {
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
    // Unit 3 is not sampled here; it gets the default texture all the same.
    QelvTexture_Set(nullptr, 3);
    QelvShaderModule_BindDiffuse(model, node, &material, 1, 0);
    QelvTextureNoAlphaShader_DrawMesh(record, model, node);
}

void QelvTextureNoAlphaShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, g_QelvTextureAttributes, 2);
}

}  // extern "C"
