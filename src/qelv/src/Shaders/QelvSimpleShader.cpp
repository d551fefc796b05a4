// The flat white node program: the model module's stencil program.
#include "QelvSimpleShader.h"

#include <GLES2/gl2.h>

#include <cstddef>

#include "QelvGLCheck.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"

namespace {

// This string tags GL error checks, the release and the mesh draw of this module.
const char kModule[] = "qelv/src/Shaders/QelvSimpleShader.cpp";

const char kVertex[] =
    "attribute highp vec3 inVertex;\n"
    "uniform highp mat4 mvpMatrix;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mvpMatrix * vec4(inVertex, 1.0);\n"
    "}\n";

const char kFragment[] =
    "void main()\n"
    "{\n"
    "    gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0);\n"
    "}\n";

const char* const kAttributes[] = {"inVertex"};
const char* const kUniforms[] = {"mvpMatrix"};
// Parallel to kAttributes: index 0, "inVertex", carries the position. The count of 1 passed to
// DrawPlainMesh must match this array's length.
const uint8_t kAttributeKinds[1] = {QELV_ATTRIB_POSITION};

// Fields in order: name, module tag, vertex and fragment sources, one attribute, one uniform
// (mvpMatrix), and sampler flags 0, since the fragment stage samples nothing.
const QelvShaderModuleSource kSource = {"QelvSimpleShader", kModule, kVertex, kFragment, kAttributes, 1,
                                        kUniforms,          1,       0};

}  // namespace

extern "C" {

QelvShaderModuleProgram* QelvSimpleShader_CreateProgram(void) {
    // Create receives the record size, the offset of mvpMatrix (the field for the one name in
    // kUniforms), and Render as the record's draw function.
    return QelvShaderModule_Create(&kSource, sizeof(QelvSimpleShaderProgram),
                                   offsetof(QelvSimpleShaderProgram, mvpMatrix), &QelvSimpleShader_Render);
}

void QelvSimpleShader_Release(QelvShaderModuleProgram** record) { QelvShaderModule_Release(record, kModule); }

// Lights and shadow are ignored. A node that is not drawable returns before the program is bound.
void QelvSimpleShader_Render(QelvShaderModuleProgram* record, QelvModel* model, int node, const QelvLightSet*,
                             const float* extra, const float* view, const float* projection, const QelvShadowInfo*) {
    QelvPODNode* n = QelvShaderModule_DrawableNode(model, node);
    if (!n) return;
    QelvSimpleShaderProgram* r = reinterpret_cast<QelvSimpleShaderProgram*>(record);
    // The program must be current before glUniformMatrix4fv, because glUniform calls write to the
    // program in use.
    QelvRenderState_UseProgram(r->head.program);
    float mvp[16];
    // Model, view and projection are combined into the single mvp matrix. The second output is not
    // needed here, so nullptr is passed.
    QelvShaderModule_NodeMatrices(model, n, extra, view, projection, mvp, nullptr);
    glUniformMatrix4fv(r->mvpMatrix, 1, GL_FALSE, mvp);
    QELV_GL_CHECK(kModule);
    // Drawing is split into DrawMesh so the mesh can be drawn again with the program already set
    // up.
    QelvSimpleShader_DrawMesh(record, model, node);
}

void QelvSimpleShader_DrawMesh(QelvShaderModuleProgram*, QelvModel* model, int node) {
    QelvShaderModule_DrawPlainMesh(kModule, model, node, kAttributeKinds, 1);
}

}  // extern "C"
