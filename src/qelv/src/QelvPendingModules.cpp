// Stand-in definition for the model module's program release, which the
// engine's shutdown calls (see QelvPendingModules.h). There are no model
// programs yet, so there is nothing to release.
#include "QelvPendingModules.h"

extern "C" {

void QelvModel_ReleaseShader(int force) { (void)force; }

}  // extern "C"
