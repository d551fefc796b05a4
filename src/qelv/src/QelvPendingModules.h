/* Calls of the engine's shutdown into a module that is not part of the
 * library yet: the model module's default programs. Until that module
 * lands, QelvPendingModules.cpp holds a definition that releases nothing;
 * the model module then replaces it and takes the declaration into its own
 * header. Not exported. */
#ifndef QELV_PENDING_MODULES_H
#define QELV_PENDING_MODULES_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

QELV_INTERNAL void QelvModel_ReleaseShader(int force);

QELV_END_DECLS

#endif
