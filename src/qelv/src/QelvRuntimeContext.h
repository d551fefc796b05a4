/* The engine frame: what a host calls first and last (start and stop on the
 * GL ES 2.0 context it has made current), the renderer settings it changes
 * between draws, and the render-state cache through which every module of
 * the engine changes the current program, texture unit and texture binding.
 * One engine per process, used from the host's GL thread only. */
#ifndef QELV_RUNTIME_CONTEXT_H
#define QELV_RUNTIME_CONTEXT_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* The start record: eleven 32-bit words on the target, filled by the host.
 * Words the host does not use are 0. */
typedef struct QelvEngineParams {
    uint32_t reserved;        /* word 0: not read */
    uint32_t hostWords[4];    /* words 1-4: copied into the context, no meaning here */
    uint32_t surfaceWidth;    /* word 5: pixels */
    uint32_t surfaceHeight;   /* word 6: pixels */
    uint32_t hostWords2[2];   /* words 7-8: copied into the context */
    void* memoryBlock;        /* word 9: block lent to the engine, or NULL */
    uint32_t memoryBlockSize; /* word 10: its size in bytes */
} QelvEngineParams;

/* The engine context: sixteen 32-bit words on the target, allocated by the
 * host, cleared and filled by the start calls. */
typedef struct QelvRuntimeContext {
    uint32_t timeInit;      /* word 0: what QelvTime_Init answered at start */
    uint32_t hostWords[4];  /* words 1-4 */
    uint32_t surfaceWidth;  /* word 5 */
    uint32_t surfaceHeight; /* word 6 */
    uint32_t hostWords2[2]; /* words 7-8 */
    uint32_t reserved[2];   /* words 9-10: 0 */
    void* memoryBlock;      /* word 11: the block as the host gave it */
    void* poolStart;        /* word 12: the block rounded up to a multiple of 4 */
    uint32_t poolSize;      /* word 13: usable bytes behind poolStart */
    float stereoSeparation; /* word 14: pixels */
    int32_t stereoMode;     /* word 15: 0 off, 1 red/blue, 2 red/cyan, 3 side by side */
} QelvRuntimeContext;

/* ---- start and stop (0 on success, -1 on a wrong size or NULL record) ---- */

/* Full start: the window hook, then the owner-draw start. size must be
 * sizeof(QelvEngineParams). */
QELV_API int QelvEngine_Init(QelvRuntimeContext* ctx, uint32_t size, QelvEngineParams* params);
/* Start on a surface that the host draws itself: clears and fills ctx, lays
 * the memory pool, restarts the clock, resets the render-state cache and
 * creates the default textures and the font. */
QELV_API int QelvEngine_InitForOwnerDraw(QelvRuntimeContext* ctx, uint32_t size, QelvEngineParams* params);
/* Owner-draw shutdown, then the EGL hook. */
QELV_API void QelvEngine_Shutdown(QelvRuntimeContext* ctx);
/* Releases what the owner-draw start created. */
QELV_API void QelvEngine_ShutdownForOwnerDraw(QelvRuntimeContext* ctx);
QELV_API int QelvEngine_IsInitialized(void);
QELV_API int QelvEngine_IsOwnerDrawInitialized(void);

/* Window and EGL hooks: the host owns the surface and context, so these
 * answer 0 and do nothing. */
QELV_API int createWindow(void);
QELV_API int destroyWindow(void);
QELV_API int QelvInitEGL(QelvRuntimeContext* ctx);
QELV_API int QelvShutdownEGL(QelvRuntimeContext* ctx);

/* ---- render-state cache ---- */

/* Forgets the cached state ({0, -1, -1}); call after changing the program or
 * the texture unit directly. ctx is not used. */
QELV_API void QelvRenderState_Reset(QelvRuntimeContext* ctx);
/* glUseProgram only when program differs from the cached one. */
QELV_API void QelvRenderState_UseProgram(uint32_t program);
/* glActiveTexture (unit is GL_TEXTURE0 + n) only when the unit differs. */
QELV_API void QelvRenderState_ActiveTexture(uint32_t unit);
/* Always glBindTexture. */
QELV_API void QelvRenderState_Bind(uint32_t target, uint32_t texture);

/* ---- renderer settings ---- */

QELV_API extern float g_fQelvGlobalAlpha;   /* multiplies every material opacity; 1.0 */
QELV_API extern float g_fAlphaTestCmpValue; /* stored only; 0.95 */
QELV_API extern int g_bSpecularOn;          /* stored only; 0 */

/* Enables the depth test; func 0-7 selects GL_NEVER .. GL_ALWAYS, any other
 * value keeps the current function. */
QELV_API void QelvRenderer_SetZTestFunc(int func);
QELV_API void QelvRenderer_SetZWrite(int flag);
/* 0 off; 1 back, 2 front, 3 front and back; other values change nothing. */
QELV_API void QelvRenderer_SetBackFaceCulling(int mode);
QELV_API void QelvRenderer_SetBlendFactor(uint32_t src, uint32_t dst);
/* 0 off; 1 alpha; 2 additive by alpha; 3 additive; other values change
 * nothing. Answers mode. */
QELV_API int QelvRenderer_SetAlphaBlendMode(int mode);
/* Colour factors by colourMode (as above), alpha factors by alphaMode;
 * an alpha mode outside 1-3 blends alpha with (GL_ONE, GL_ZERO). */
QELV_API void QelvRenderer_SetAlphaBlendModeSeparate(int colourMode, int alphaMode);
/* Answers the previous global alpha. */
QELV_API float QelvRenderer_SetGlobalAlpha(float alpha);
QELV_API void QelvRenderer_EnableSpecular(int flag);
QELV_API void QelvRenderer_SetAlphaTestCmpValue(float value);

/* Stereo 3D: the host draws the scene twice, between PrepareLeft,
 * PrepareRight and FinishStereo3D. EnableStereo3D answers 0 (-1 for NULL). */
QELV_API int QelvRenderer_EnableStereo3D(QelvRuntimeContext* ctx, int mode, float separation);
QELV_API void QelvRenderer_SetDepthSeperation(QelvRuntimeContext* ctx, float separation);
QELV_API void QelvRenderer_DisableStereo3D(QelvRuntimeContext* ctx);
QELV_API void QelvRenderer_PrepareLeft(QelvRuntimeContext* ctx);
QELV_API void QelvRenderer_PrepareRight(QelvRuntimeContext* ctx);
QELV_API void QelvRenderer_FinishStereo3D(QelvRuntimeContext* ctx);

/* Draws indexCount indices as triangles from the bound element buffer;
 * the first argument is not read. */
QELV_API void QelvRenderer_Draw(void* reserved, int indexCount);
/* End of frame; the host swaps buffers itself. */
QELV_API void QelvRenderer_Present(void);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvEngineParams, 44);
QELV_TARGET_SIZE(QelvRuntimeContext, 64);

#endif
