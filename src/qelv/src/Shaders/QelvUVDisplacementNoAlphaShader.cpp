// The displacement module whose alpha comes from the diffuse texture's own
// alpha channel. No kind number reaches it: hosts use its functions.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"
#include "QelvTextureShaders.h"

namespace {

// The label that the shared upload and draw helpers receive, passed on to their GL checks.
const char kModule[] = "qelv/src/Shaders/QelvUVDisplacementNoAlphaShader.cpp";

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

const char* const kAttributes[] = {"inVertex", "inTexCoord"};
// Same order as the record's int32_t location fields from displacement onward, the field named to
// QELV_SHADER_MODULE_ENTRIES; keep the two in step.
const char* const kUniforms[] = {"displacement", "mvpMatrix", "opacity", "alphaThreshold"};

// Only the diffuse sampler is flagged, since this fragment source declares no alphaTexture.
const QelvShaderModuleSource kSource = {"QelvUVDisplacementNoAlphaShader",
                                        kModule,
                                        g_QelvDisplacementVertexSource,
                                        kFragment,
                                        kAttributes,
                                        2,
                                        kUniforms,
                                        4,
                                        QELV_SAMPLER_TEXTURE};

QelvUVDisplacementShaderProgram* recordOf(QelvShaderModuleProgram* record) {
    return reinterpret_cast<QelvUVDisplacementShaderProgram*>(record);
}

}  // namespace

extern "C" {

QELV_SHADER_MODULE_ENTRIES(QelvUVDisplacementNoAlphaShader, QelvUVDisplacementShaderProgram, displacement)

void QelvUVDisplacementNoAlphaShader_SetDisplacement(QelvShaderModuleProgram* record, float u, float v) {
    // Stored only; Upload sends it at the record's next Render.
    recordOf(record)->displacementU = u;
    recordOf(record)->displacementV = v;
}

void QelvUVDisplacementNoAlphaShader_GetDisplacement(QelvShaderModuleProgram* record, float* u, float* v) {
    *u = recordOf(record)->displacementU;
    *v = recordOf(record)->displacementV;
}

void QelvUVDisplacementNoAlphaShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node,
                                            const QelvLightSet*, const float* extra, const float* view,
                                            const float* projection, const QelvShadowInfo*) {
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    // A node that is not drawable gets no uploads and no draw.
    if (!n) return;
    QelvUVDisplacementShaderProgram* r = recordOf(record);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    // Must come first: it makes this record's program current before the binds and the draw.
    QelvUVDisplacement_Upload(kModule, r, model, n, &material, extra, view, projection);
    // Unit 3 is bound to the default texture even though this program never samples it.
    QelvTexture_Set(nullptr, 3);
    // Runs after Upload, so a displacement changed from here reaches the GPU only at the next
    // draw.
    QelvShaderModule_BindDiffuse(model, node, &material, 1, 0);
    QelvUVDisplacementNoAlphaShader_DrawMesh(record, model, node);
}

void QelvUVDisplacementNoAlphaShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    // The record is unused; drawing needs only the node's mesh and the shared position and
    // texture-coordinate attribute list.
    QelvShaderModule_DrawPlainMesh(kModule, model, node, g_QelvTextureAttributes, 2);
}

}  // extern "C"
