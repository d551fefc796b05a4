// Static nodes drawn as grey levels of their clip-space depth.
#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvModel.h"
#include "QelvPostProcessingShaders.h"
#include "QelvRuntimeContext.h"

namespace {

// Module path used by the GL error checks and the shared module calls.
const char kModule[] = "qelv/src/Shaders/QelvDepthShader.cpp";

// Outside [near, far] the depth clamps to 0 or 1. Inside, it is z / (far - near): with near 1, far
// 11 and z 6 it is 6 / 10 = 0.6.
const char kVertex[] =
    "attribute highp vec4 inVertex;\n"
    "uniform highp mat4 mvpMatrix;\n"
    "uniform highp float near;\n"
    "uniform highp float far;\n"
    "varying mediump float depth;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mvpMatrix * inVertex;\n"
    "    highp float z = gl_Position.z;\n"
    "    if (z < near) depth = 0.0;\n"
    "    else if (z > far) depth = 1.0;\n"
    "    else depth = z / (far - near);\n"
    "}\n";

// Writes the depth as an equal grey level in red, green and blue, with alpha 1.
const char kFragment[] =
    "varying mediump float depth;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = vec4(depth, depth, depth, 1.0);\n"
    "}\n";

const char* const kAttributes[] = {"inVertex"};
// Listed in the same order as the record fields nearPlane, farPlane and mvpMatrix that
// SetParameters and Render read back.
const char* const kUniforms[] = {"near", "far", "mvpMatrix"};
// The draw feeds normals and texture coordinates too; the program reads
// only the position.
const uint8_t kAttributeKinds[3] = {QELV_ATTRIB_POSITION, QELV_ATTRIB_NORMAL, QELV_ATTRIB_TEXCOORD};

// One attribute name, three uniforms and no samplers. The counts must match the arrays above.
const QelvShaderModuleSource kSource = {"QelvDepthShader", kModule, kVertex, kFragment, kAttributes, 1,
                                        kUniforms,         3,       0};

}  // namespace

extern "C" {

// The offset of nearPlane tells the shared create where the record's uniform locations begin.
// Render is passed in as the draw callback.
QelvShaderModuleProgram* QelvDepthShader_CreateProgram(void) {
    return QelvShaderModule_Create(&kSource, sizeof(QelvDepthShaderProgram),
                                   offsetof(QelvDepthShaderProgram, nearPlane), &QelvDepthShader_Render);
}

void QelvDepthShader_Release(QelvShaderModuleProgram** record) { QelvShaderModule_Release(record, kModule); }

// glUniform writes to the current program, so this one must be in use.
void QelvDepthShader_SetParameters(QelvShaderModuleProgram* record, float nearPlane, float farPlane) {
    QelvDepthShaderProgram* r = reinterpret_cast<QelvDepthShaderProgram*>(record);
    glUniform1f(r->nearPlane, nearPlane);
    glUniform1f(r->farPlane, farPlane);
    QELV_GL_CHECK(kModule);
}

// Nodes that are not drawable are skipped. Lights and shadow information are ignored, and only the
// model-view-projection matrix is computed; the second matrix output is not requested.
void QelvDepthShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node, const QelvLightSet*,
                            const float* extra, const float* view, const float* projection, const QelvShadowInfo*) {
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvDepthShaderProgram* r = reinterpret_cast<QelvDepthShaderProgram*>(record);
    QelvRenderState_UseProgram(r->head.program);
    float mvp[16];
    QelvShaderModule_NodeMatrices(model, n, extra, view, projection, mvp, nullptr);
    glUniformMatrix4fv(r->mvpMatrix, 1, GL_FALSE, mvp);
    QELV_GL_CHECK(kModule);
    QelvShaderMaterial material;
    QelvShaderModule_GetMaterial(model, n, &material);
    QelvShaderModule_BindOpacity(model, n, &material, 1);
    QelvShaderModule_BindDiffuse(model, node, &material, 1, 1);
    QelvDepthShader_DrawMesh(record, model, node);
}

// Feeds all three attribute kinds, as the comment on kAttributeKinds explains.
void QelvDepthShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, kAttributeKinds, 3);
}

}  // extern "C"
