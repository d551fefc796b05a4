/* The engine's GL error convention, for the engine's own sources only:
 * after a checked GL call, a pending GL error is logged with the source
 * module and line, and the process ends with exit status -1. There is no
 * recovery: a GL error means the engine and the driver disagree about the
 * state, and drawing on would only hide where it went wrong. */
#ifndef QELV_GL_CHECK_H
#define QELV_GL_CHECK_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* Reads glGetError; on an error logs "glGetError() = %i (0x%.8x) at %s:%i"
 * under the tag "QelvEngine" at error priority and calls exit(-1). */
QELV_INTERNAL void QelvGL_CheckError(const char* module, int line);

QELV_END_DECLS

/* Each source module names itself once with this path. */
#define QELV_GL_CHECK(module) QelvGL_CheckError((module), __LINE__)

#endif
