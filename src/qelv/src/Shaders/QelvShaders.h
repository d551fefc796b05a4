/* The generic calls that reach a shader module by its kind number:
 * 1 QelvTextureShader, 2 QelvTextureNoAlphaShader, 3 QelvUVDisplacementShader,
 * 11 QelvSkinningTextureShader, 12 QelvSkinningGouraudShader,
 * 13 QelvSkinningGouraudNormalMapShader, 14 QelvSkinningGouraudSpecularShader,
 * 16 QelvSkinningTextureNoAlphaShader; 7, 8, 9, 10 and 17 belong to the
 * Gouraud family; every other number selects nothing. A record does not
 * remember its kind: a call must be given the kind that made the record,
 * since the kind alone decides which module reads it. GL thread only. */
#ifndef QELV_SHADERS_H
#define QELV_SHADERS_H

#include "QelvDefs.h"
#include "QelvShaderModule.h"

QELV_BEGIN_DECLS

/* The module's _CreateProgram; NULL for a kind without module. */
QELV_API QelvShaderModuleProgram* QelvShaders_CreateShaderProgram(uint32_t kind);
/* The module's _Release on a copy of the pointer: the record is freed, the
 * caller's own variable keeps its (now stale) value. NULL record or kind
 * without module: nothing. */
QELV_API void QelvShaders_ReleaseShaderProgram(QelvShaderModuleProgram* record, uint32_t kind);
/* NULL record or kind without module: nothing. */
QELV_API void QelvShaders_SetShaderAlphaThreshold(QelvShaderModuleProgram* record, uint32_t kind, float threshold);
/* NULL record or kind without module: 0.0. */
QELV_API float QelvShaders_GetShaderAlphaThreshold(QelvShaderModuleProgram* record, uint32_t kind);
/* Only kind 3 with a record: the displacement of a QelvUVDisplacementShader
 * record; otherwise nothing (the getter's outputs stay untouched). */
QELV_API void QelvShaders_SetShaderUVDisplacement(QelvShaderModuleProgram* record, uint32_t kind, float u, float v);
QELV_API void QelvShaders_GetShaderUVDisplacement(QelvShaderModuleProgram* record, uint32_t kind, float* u, float* v);

/* ---- internal ---- */

/* What the generic calls need of a module. */
typedef struct QelvShaderModuleOps {
    QelvShaderModuleProgram* (*create)(void);
    void (*release)(QelvShaderModuleProgram** record);
    void (*setAlphaThreshold)(QelvShaderModuleProgram* record, float threshold);
    float (*getAlphaThreshold)(QelvShaderModuleProgram* record);
} QelvShaderModuleOps;

/* The module of a kind, or NULL. */
QELV_INTERNAL const QelvShaderModuleOps* QelvShaders_ModuleOf(uint32_t kind);

QELV_END_DECLS

#endif
