/* Interim pieces for modules that are not part of the library yet.
 *
 * The Gouraud family of shader modules (kinds 7 Gouraud, 8 GouraudShadow,
 * 9 GouraudNormalMap, 10 GouraudSpecular, 17 GouraudShadowExt) lands with
 * the lighting and shadow modules. Until then the generic shader calls ask
 * here for those kinds and get no module, so they answer as for any kind
 * without one: create gives NULL, release and the setters do nothing, the
 * threshold getter gives 0.0. The lighting modules replace the definition
 * in QelvPendingModules.cpp with their own table.
 *
 * The engine's shutdown reaches the model module's program release
 * (QelvModel_ReleaseShader) through this header. Not exported. */
#ifndef QELV_PENDING_MODULES_H
#define QELV_PENDING_MODULES_H

#include "QelvDefs.h"
#include "QelvModel.h"
#include "Shaders/QelvShaders.h"

QELV_BEGIN_DECLS

/* The module of a Gouraud-family kind (7, 8, 9, 10, 17), or NULL. */
QELV_INTERNAL const QelvShaderModuleOps* QelvPendingShaders_GouraudModuleOf(uint32_t kind);

QELV_END_DECLS

#endif
