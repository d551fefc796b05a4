// The textured unlit module that shifts every texture coordinate by a
// displacement, with its alpha from the material's opacity texture; the
// wallpaper moves water and fog with it from frame to frame. Also the home
// of the displacement vertex source both displacement modules share.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"
#include "QelvTextureShaders.h"

extern "C" {

// The displacement is declared with medium precision: hosts move it from
// frame to frame, and low precision would hold only about +-2 in steps of
// 1/256 on GPUs that implement it at its minimum.
const char g_QelvDisplacementVertexSource[] =
    "attribute highp vec3 inVertex;\n"
    "attribute mediump vec2 inTexCoord;\n"
    "uniform highp mat4 mvpMatrix;\n"
    "uniform mediump vec2 displacement;\n"
    "varying mediump vec2 fTexCoord;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mvpMatrix * vec4(inVertex, 1.0);\n"
    "    fTexCoord = inTexCoord + displacement;\n"
    "}\n";

}  // extern "C"

namespace {

const char kModule[] = "qelv/src/Shaders/QelvUVDisplacementShader.cpp";

const char* const kAttributes[] = {"inVertex", "inTexCoord"};
const char* const kUniforms[] = {"displacement", "mvpMatrix", "opacity", "alphaThreshold"};

const QelvShaderModuleSource kSource = {"QelvUVDisplacementShader",
                                        kModule,
                                        g_QelvDisplacementVertexSource,
                                        g_QelvOpacityTextureFragmentSource,
                                        kAttributes,
                                        2,
                                        kUniforms,
                                        4,
                                        QELV_SAMPLER_TEXTURE | QELV_SAMPLER_ALPHA};

QelvUVDisplacementShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvUVDisplacementShaderProgram*>(record);
}

}  // namespace

extern "C" {

QELV_SHADER_MODULE_ENTRIES(QelvUVDisplacementShader, QelvUVDisplacementShaderProgram, displacement)

void QelvUVDisplacementShader_SetDisplacement(QelvShaderModuleProgram* record, float u, float v) {
    recordOf(record)->displacementU = u;
    recordOf(record)->displacementV = v;
}

void QelvUVDisplacementShader_GetDisplacement(QelvShaderModuleProgram* record, float* u, float* v) {
    *u = recordOf(record)->displacementU;
    *v = recordOf(record)->displacementV;
}

void QelvUVDisplacement_Upload(const char* module, const QelvUVDisplacementShaderProgram* r, QelvModel* model,
                               QelvPODNode* node, const QelvShaderMaterial* material, const float* extra,
                               const float* view, const float* projection) {
    QelvRenderState_UseProgram(r->head.program);
    float mvp[16];
    QelvShaderModule_NodeMatrices(model, node, extra, view, projection, mvp, nullptr);
    glUniform1f(r->opacity, material->opacity * g_fQelvGlobalAlpha);
    QELV_GL_CHECK(module);
    glUniform1f(r->alphaThreshold, r->threshold);
    QELV_GL_CHECK(module);
    const GLfloat displacement[2] = {r->displacementU, r->displacementV};
    glUniform2fv(r->displacement, 1, displacement);
    QELV_GL_CHECK(module);
    glUniformMatrix4fv(r->mvpMatrix, 1, GL_FALSE, mvp);
    QELV_GL_CHECK(module);
}

void QelvUVDisplacementShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node, const QelvLightSet*,
                                     const float* extra, const float* view, const float* projection,
                                     const QelvShadowInfo*) {
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvUVDisplacementShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    QelvUVDisplacement_Upload(kModule, r, model, n, &material, extra, view, projection);
    QelvShaderModule_BindOpacity(model, n, &material, 1);
    // The callback runs after the uploads: a displacement it sets reaches
    // the GPU at this record's next draw.
    QelvShaderModule_BindDiffuse(model, node, &material, 1, 1);
    QelvUVDisplacementShader_DrawMesh(record, model, node);
}

void QelvUVDisplacementShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, g_QelvTextureAttributes, 2);
}

}  // extern "C"
