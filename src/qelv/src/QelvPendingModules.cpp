// Interim answer for the Gouraud family's kinds (see QelvPendingModules.h):
// no module yet.
#include "QelvPendingModules.h"

extern "C" {

const QelvShaderModuleOps* QelvPendingShaders_GouraudModuleOf(uint32_t) { return nullptr; }

}  // extern "C"
