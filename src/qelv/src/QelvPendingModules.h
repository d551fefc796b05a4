/* Calls of the engine's start and stop into modules that are not part of
 * the library yet: the default textures, the bitmap font and the model
 * module's default programs. Until those modules land, QelvPendingModules.cpp
 * holds the smallest definitions that let the engine start and stop (they
 * create and release nothing); each module replaces its definitions and
 * takes its declarations into its own header. Not exported. */
#ifndef QELV_PENDING_MODULES_H
#define QELV_PENDING_MODULES_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

QELV_INTERNAL int QelvTexture_CreateDefault(void);
QELV_INTERNAL void QelvTexture_ReleaseDefault(void);
QELV_INTERNAL int QelvFont_Create(uint32_t width, uint32_t height);
QELV_INTERNAL void QelvFont_Release(void);
QELV_INTERNAL void QelvModel_ReleaseShader(int force);

QELV_END_DECLS

#endif
