/* A cube-mapped sky around the camera and, optionally, an endless water
 * surface that reflects the scene and the sky. The host describes its sky
 * in a record and calls Create once, Update every frame and Release at the
 * end; the module never walks the host's models but calls the host's scene
 * callback with the view and projection of each pass (once mirrored in the
 * water plane for the reflection, once normally). Reflection and water go
 * through two 256 x 256 framebuffers of the module's own. There is one sky
 * box per process: its GL objects and matrices are module state. GL thread
 * only. */
#ifndef QELV_SKY_BOX_H
#define QELV_SKY_BOX_H

#include "QelvCamera.h"
#include "QelvDefs.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

QELV_BEGIN_DECLS

struct QelvSkyBox;

/* Draws the host's scene with the given view and projection (16 floats
 * each) into the current framebuffer. */
typedef void (*QelvSkyBoxDrawScene)(struct QelvSkyBox* skyBox, const float* view, const float* projection);

/* The host's record, read by Create and Update; it must stay valid from
 * Create to the last Update. */
typedef struct QelvSkyBox {
    QelvTexture* cubeTexture;      /* the sky cube map; its width sizes the faces' inset */
    QelvTexture* normalMap;        /* the water's normal map (2D) */
    float size;                    /* edge length of the sky cube */
    int32_t waterEnabled;          /* 1: water and its reflection; else the sky only */
    float waterColour[4];          /* its red, green and blue are also Create's clear colour */
    float position[3];             /* centre of the sky cube */
    QelvCamera* camera;            /* the viewer */
    uint32_t reserved[4];          /* not used */
    float waterHeight;             /* h: the plane (0, 1, 0, h); the surface lies at y = -h */
    QelvSkyBoxDrawScene drawScene; /* NULL: the sky alone */
} QelvSkyBox;

/* Builds the module's GL objects from the record (a second Create first
 * releases what the first made). 0; -1 when one of the two framebuffers is
 * not complete. A program that does not link is reported on the console,
 * and it and the programs built after it (water, sky, plane) are left out:
 * the passes that need them are skipped. */
QELV_API int QelvSkyBox_Create(QelvSkyBox* skyBox);
/* One frame: with water, the mirrored scene into the reflection texture
 * and the water surface into the water texture; then the scene and the
 * sky; with water, then the water surface on screen. The third argument is
 * not read. */
QELV_API void QelvSkyBox_Update(QelvRuntimeContext* ctx, QelvSkyBox* skyBox, void* reserved);
/* Deletes every GL object that Create made and frees the cube arrays. */
QELV_API void QelvSkyBox_Release(void);

/* ---- internal ---- */

/* The module's GL names, for tests: the reflection and water framebuffers,
 * their textures and renderbuffers, the normalisation cube map, the vertex
 * buffer, and the water, sky and plane programs (0 when absent). */
typedef struct QelvSkyBoxObjects {
    uint32_t framebuffers[2];
    uint32_t textures[2];
    uint32_t renderbuffers[2];
    uint32_t cubeMap;
    uint32_t vertexBuffer;
    uint32_t programs[3];
    uint32_t shaders[6];
} QelvSkyBoxObjects;
QELV_INTERNAL void QelvSkyBox_GetObjects(QelvSkyBoxObjects* out);
/* The points of the water surface drawn last (at most 5). */
QELV_INTERNAL int QelvSkyBox_WaterPointCount(void);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvSkyBox, 72);

#endif
