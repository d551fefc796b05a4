/* Off-screen and mirrored rendering: render targets (a framebuffer with a
 * colour texture and a depth renderbuffer, entered and left around an
 * off-screen pass), planar reflections of chosen model nodes in the plane
 * of a mirror node or in an infinite plane, and the sky cube's geometry.
 * Post-processing draws through render targets; the sky box builds its cube
 * here. Render-target records belong to the host; reflection records are
 * made by the init calls and freed by QelvReflection_Release. GL thread
 * only. */
#ifndef QELV_RENDER_TARGET_H
#define QELV_RENDER_TARGET_H

#include "QelvCamera.h"
#include "QelvDefs.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

QELV_BEGIN_DECLS

struct QelvLightSet;

/* Caller-allocated; Create fills it, Release empties its GL names. The
 * colour texture is an ordinary texture record, so it can be bound with
 * QelvTexture_Set. */
typedef struct QelvRenderTarget {
    int32_t created;          /* 1 after Create */
    uint32_t framebuffer;     /* GL framebuffer name */
    QelvTexture texture;      /* the colour attachment */
    uint32_t depthBuffer;     /* GL renderbuffer name (GL_DEPTH_COMPONENT16) */
    int32_t viewport[4];      /* 0, 0, width, height */
    int32_t savedViewport[4]; /* as GL gave it at BeginScene */
    int32_t savedFramebuffer; /* binding at Create, then at BeginScene */
} QelvRenderTarget;

/* Builds the framebuffer of width x height with an RGBA colour texture
 * (nearest filtering, clamped) and a 16-bit depth buffer; the framebuffer
 * that was bound before stays bound. The fourth argument is not read.
 * Answers 0 (-1 for a NULL record). */
QELV_API int QelvRenderTarget_Create(QelvRenderTarget* target, int32_t width, int32_t height, int32_t reserved);
/* An entry point kept for hosts that name it; does nothing and answers 0. */
QELV_API int QelvRenderTarget_CreateFromTexture(QelvRenderTarget* target, QelvTexture* texture);
/* Binds the target and its viewport, or, for NULL, framebuffer 0 with the
 * viewport of the whole surface of ctx. Answers 0. */
QELV_API int QelvRenderTarget_SetRenderTarget(QelvRuntimeContext* ctx, QelvRenderTarget* target);
/* Remembers the current framebuffer binding and viewport, then binds the
 * target and its viewport. Begin and end pair up per target; targets nest
 * when they end in reverse order. Answers 0. */
QELV_API int QelvRenderTarget_BeginScene(QelvRenderTarget* target);
/* Binds the framebuffer and viewport that BeginScene remembered. NULL is
 * ignored here and by BeginScene. */
QELV_API void QelvRenderTarget_EndScene(QelvRenderTarget* target);
/* Deletes the colour texture, the renderbuffer and the framebuffer (each
 * when not 0) and zeroes their names, so a second call deletes nothing.
 * NULL is ignored. */
QELV_API void QelvRenderTarget_Release(QelvRenderTarget* target);

/* The sky cube: 24 vertices of 3 floats (six faces of four vertices, each a
 * triangle-strip quad) scaled by scale, and 24 texture coordinates (a, b),
 * (b, b), (a, a), (b, a) per face, with a = 4 / textureSize and b = 1 - a
 * when inset is not 0, else 0 and 1. The arrays are allocated here and
 * freed by the caller with QelvMemory_Free; both stay NULL when memory runs
 * out. */
QELV_API void QelvSky_NewVertices(float scale, int32_t inset, int32_t textureSize, float** vertices, float** texCoords);

/* One model whose nodes a reflection mirrors. */
typedef struct QelvReflectedEntry {
    QelvModel* model;
    uint8_t allNodes;   /* 1: every mesh node; 0: the listed ones */
    uint32_t* nodes;    /* mesh node indices (NULL when all nodes) */
    uint32_t nodeCount; /* 0 when all nodes */
} QelvReflectedEntry;

/* A mirror: the plane of a flat mesh node of a model, or an infinite plane.
 * The entries and their node lists are copies owned by the record. */
typedef struct QelvReflection {
    uint8_t infinite;    /* 1: infinite plane */
    uint8_t stencil;     /* 1: mask with the mirror node's stencil mark */
    QelvModel* model;    /* the model of the mirror node */
    uint32_t mirrorNode; /* 0 for an infinite plane */
    QelvReflectedEntry* entries;
    uint32_t entryCount;
    float normal[3];
    float point[3];
    float matrix[16]; /* mirror matrix from point and normal */
} QelvReflection;

/* Mirror in the plane of mesh node mirrorNode of model; the entries are
 * copied. NULL when memory runs out. */
QELV_API QelvReflection* QelvReflection_InitReflectionInfo(QelvModel* model, uint32_t mirrorNode,
                                                           const QelvReflectedEntry* entries, uint32_t count,
                                                           uint8_t stencil);
/* Mirror in the infinite plane through point with the given normal;
 * stencil off. NULL when memory runs out. */
QELV_API QelvReflection* QelvReflection_InitReflectionInfoInfinite(QelvModel* model, const float* normal,
                                                                   const float* point,
                                                                   const QelvReflectedEntry* entries, uint32_t count);
/* Draws the reflected nodes mirrored (front faces culled) and, for a node
 * plane, then the mirror node itself, which is left disabled so that the
 * ordinary pass does not draw it again. NULL info is ignored. */
QELV_API void QelvReflection_RenderReflection(QelvReflection* info, struct QelvLightSet* lights, QelvCamera* camera);
/* Frees the copied node lists, the entries and the record; NULL is ignored. */
QELV_API void QelvReflection_Release(QelvReflection* info);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvRenderTarget, 112);
QELV_TARGET_SIZE(QelvReflectedEntry, 16);
QELV_TARGET_SIZE(QelvReflection, 108);

#endif
