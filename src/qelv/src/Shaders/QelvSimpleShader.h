/* A node program that draws a node's shape in flat white, with neither
 * textures nor the node draw callback. The model module keeps one as its
 * stencil program, with which a reflection plane is marked in the stencil
 * buffer; the post-processing code uses it too. GL thread only. */
#ifndef QELV_SIMPLE_SHADER_H
#define QELV_SIMPLE_SHADER_H

#include "QelvDefs.h"
#include "QelvShaderModule.h"

QELV_BEGIN_DECLS

struct QelvModel;
struct QelvShadowInfo;

/* A new record, or NULL when it cannot be allocated or the driver refuses
 * the program. */
QELV_API QelvShaderModuleProgram* QelvSimpleShader_CreateProgram(void);
/* Deletes the program and its shaders, frees the record, *record = NULL. */
QELV_API void QelvSimpleShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvSimpleShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                      const QelvLightSet* lights, const float* extra, const float* view,
                                      const float* projection, const struct QelvShadowInfo* shadow);
QELV_API void QelvSimpleShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model, int node);

/* ---- internal ---- */

typedef struct QelvSimpleShaderProgram {
    QelvShaderModuleProgram head;
    int32_t mvpMatrix;
} QelvSimpleShaderProgram;

QELV_END_DECLS

QELV_TARGET_SIZE(QelvSimpleShaderProgram, 20);

#endif
