/* The engine's shutdown reaches the model module's program release
 * (QelvModel_ReleaseShader) through this header. Not exported. */
#ifndef QELV_PENDING_MODULES_H
#define QELV_PENDING_MODULES_H

#include "QelvDefs.h"
#include "QelvModel.h"

#endif
