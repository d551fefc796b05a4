// Stand-in definitions for the modules that the engine's start and stop
// call but that are not in the library yet (see QelvPendingModules.h).
// They create and release nothing: the engine starts without default
// textures, font or model programs until the texture, font and model
// modules replace these definitions with their own.
#include "QelvPendingModules.h"

extern "C" {

int QelvTexture_CreateDefault(void) { return 0; }

void QelvTexture_ReleaseDefault(void) {}

int QelvFont_Create(uint32_t width, uint32_t height) {
  (void)width;
  (void)height;
  return 0;
}

void QelvFont_Release(void) {}

void QelvModel_ReleaseShader(int force) { (void)force; }

}  // extern "C"
