/* The records that the model module, the shader modules and the host
 * share: the model record with the host's three hooks, and the shadow
 * records that the shadow pass fills and the shadow shader modules read.
 * The host allocates a model record; model loading fills it, rendering and
 * the shader modules read it. */
#ifndef QELV_MODEL_H
#define QELV_MODEL_H

#include "QelvBoundingBox.h"
#include "QelvDefs.h"
#include "QelvPODScene.h"
#include "QelvTexture.h"

QELV_BEGIN_DECLS

struct QelvModel;

/* Called by the shader modules with (model, node index) after they have
 * uploaded the node's uniforms and bound its opacity texture, before they
 * bind its diffuse texture on unit 0, and by the shadow depth pass before
 * each caster; non-zero: the hook bound the texture itself. */
typedef int (*QelvNodeDrawCallback)(struct QelvModel* model, uint32_t node);
/* Called by the loader with (model, path or name, 255) before a material's
 * textures are loaded; non-zero: the engine loads nothing for it. */
typedef int (*QelvTextureLoadCallback)(struct QelvModel* model, const char* path, uint32_t reserved);
/* Called once per mesh node at the end of loading with (model, the node's
 * mesh, node index). */
typedef void (*QelvNodeSetupCallback)(struct QelvModel* model, QelvPODMesh* mesh, uint32_t node);

/* Model flags. */
#define QELV_MODEL_OWNS_TEXTURES 0x01u /* texture records loaded from files, released by the engine */

typedef struct QelvModel {
  uint32_t flags;
  QelvPODScene scene;
  QelvTexture** diffuseTextures;  /* one per material; NULL: none */
  QelvTexture** opacityTextures;  /* one per material; NULL: none */
  QelvBoundingBox* nodeBoxes;     /* world-space box of each mesh node */
  QelvBoundingBox* screenBoxes;   /* screen-space box of each mesh node */
  uint32_t* vertexBuffers;        /* GL buffer per mesh */
  uint32_t* indexBuffers;         /* GL buffer per mesh; 0: drawn without indices */
  float currentFrame;
  QelvNodeDrawCallback nodeDrawCallback;
  QelvTextureLoadCallback textureLoadCallback;
  QelvNodeSetupCallback nodeSetupCallback;
} QelvModel;

/* An entry of the shadow pass's input, and (filtered) of the shadow record. */
typedef struct QelvShadowCaster {
  QelvModel* model;
  uint8_t wholeModel; /* non-zero: every mesh node is a candidate */
  uint32_t* nodes;    /* otherwise: the listed node indices */
  uint32_t nodeCount;
} QelvShadowCaster;

typedef struct QelvShadowInfo {
  float lightDirection[3];       /* the direction the light shines */
  float lightViewProjection[16]; /* world to the light's clip space */
  float shadowMatrix[16];        /* world to the shadow map's texture space */
  QelvShadowCaster* casters;     /* the nodes that survived the visibility test */
  uint32_t casterCount;
  uint32_t shadowTexture;        /* GL name of the shadow map's colour texture */
  float bias;
  float intensity;
} QelvShadowInfo;

QELV_END_DECLS

QELV_TARGET_SIZE(QelvShadowCaster, 16);
QELV_TARGET_SIZE(QelvShadowInfo, 160);
QELV_TARGET_SIZE(QelvModel, 144);

#endif
