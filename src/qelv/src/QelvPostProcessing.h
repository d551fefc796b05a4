/* Post-processing: a depth-of-field frame. The host's scene is rendered
 * once normally and once as a grey depth image into off-screen render
 * targets, the normal image is blurred with a separable Gaussian blur
 * (at half resolution unless the quality asks for full), and a full-screen
 * pass mixes sharp and blurred images by each pixel's distance from a
 * focus depth into the framebuffer bound before the frame.
 *
 * The host supplies the scene as a callback; post-processing never walks
 * models, it hands the callback the node programs to draw with. Initialize
 * once per GL context after the engine start (the targets keep the surface
 * size of that moment), Finalize before the context goes. Module state is
 * process-wide; GL thread only. */
#ifndef QELV_POST_PROCESSING_H
#define QELV_POST_PROCESSING_H

#include "QelvDefs.h"
#include "QelvRenderTarget.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"
#include "Shaders/QelvShaderModule.h"

QELV_BEGIN_DECLS

/* Draws the host's scene into the current framebuffer: with the given node
 * programs in place of the nodes' own when they are not NULL (static nodes
 * with the first, skinned ones with the second), and colour (three floats)
 * or NULL. */
typedef void (*QelvPPDrawScene)(QelvRuntimeContext* ctx, void* arg1, void* arg2, void* arg3,
                                QelvShaderModuleProgram* staticProgram, QelvShaderModuleProgram* skinnedProgram,
                                const float* colour);

/* Builds the quad, the five render targets (0 and 1 at half the surface of
 * ctx, 2 to 4 at the whole surface), the copy program and the blur,
 * depth-of-field and two depth programs. Answers 0. */
QELV_API int QelvPostProcessing_Initialize(QelvRuntimeContext* ctx);
/* Releases the programs and the render targets. Answers 0. */
QELV_API int QelvPostProcessing_Finalize(void);
/* One depth-of-field frame: the scene into target 2, its blur (targets 0
 * and 1 below quality 2, else 3 and 4), the depth image between near and
 * far into target 3, then the mix around focus (range: how fast the blur
 * grows with the depth difference) into the framebuffer that was bound.
 * Answers 0. */
QELV_API int QelvPostProcessing_DrawDOF(QelvRuntimeContext* ctx, void* arg1, void* arg2, void* arg3,
                                        QelvPPDrawScene drawScene, float focus, float range, float blurSizeH,
                                        float blurSizeV, float sigma, float samples, int32_t quality, float nearPlane,
                                        float farPlane);

/* Render target 0 to 4; NULL for any other index. */
QELV_API QelvRenderTarget* QelvPP_GetRenderTarget(uint32_t index);
/* The post-processing quad over the surface of ctx. Answers 0. */
QELV_API int QelvPP_CreateQuad(QelvRuntimeContext* ctx);
/* The copy program; 0, or -1 when a shader does not compile or the
 * program does not link (nothing is then left). */
QELV_API int QelvPP_CreateShader(QelvRuntimeContext* ctx);
/* Deletes the copy program and its shaders that exist. */
QELV_API void QelvPP_ReleaseShader(void);
/* Copies source's colour texture over the quad into destination, or into
 * framebuffer 0 with the whole-surface viewport when destination is NULL.
 * Answers 0 (-1 for a NULL source or without the copy program). */
QELV_API int QelvPP_DrawImage(QelvRuntimeContext* ctx, void* arg1, void* arg2, void* arg3, QelvRenderTarget* source,
                              QelvRenderTarget* destination);
/* The scene with the nodes' own programs into target, or into framebuffer
 * 0 with the whole-surface viewport when target is NULL. Answers 0. */
QELV_API int QelvPP_DrawNormalScene(QelvRuntimeContext* ctx, void* arg1, void* arg2, void* arg3,
                                    QelvPPDrawScene drawScene, QelvRenderTarget* target);
/* The scene as a depth image into target. Answers 0. */
QELV_API int QelvPP_DrawDepthImage(QelvRuntimeContext* ctx, void* arg1, void* arg2, void* arg3,
                                   QelvPPDrawScene drawScene, float nearPlane, float farPlane,
                                   QelvRenderTarget* target);
/* One blur pass of source (direction 0 horizontal, 1 vertical) into the
 * current framebuffer; half: the source is read as half its size. */
QELV_API int QelvPP_DrawBlurQuad(QelvRuntimeContext* ctx, QelvTexture* source, float direction, float sigma,
                                 float samples, float blurSize, int32_t half);
/* Both blur passes: horizontal from source into target1, vertical from
 * target1 into target2. 0; -9 when a target or the source is NULL; -10
 * when target1 is neither as wide as the surface nor half as wide. Every
 * answer leaves the framebuffer and viewport as they were. */
QELV_API int QelvPP_DrawBlurImage(QelvRuntimeContext* ctx, void* arg1, void* arg2, void* arg3, float sigma,
                                  float samples, float blurSizeH, float blurSizeV, QelvTexture* source,
                                  QelvRenderTarget* target1, QelvRenderTarget* target2);
/* The mix of normal, depth and blur textures into the current framebuffer.
 * The last argument is not read. Answers 0. */
QELV_API int QelvPP_DrawDOF(QelvRuntimeContext* ctx, void* arg1, void* arg2, void* arg3, float focus, float range,
                            QelvTexture* normal, QelvTexture* depth, QelvTexture* blur, void* reserved);

/* ---- internal ---- */

/* The module's programs: copy, blur, depth of field, depth, skinning
 * depth (NULL or 0 when absent). */
typedef struct QelvPPPrograms {
    uint32_t copyProgram;
    QelvShaderModuleProgram* blur;
    QelvShaderModuleProgram* dof;
    QelvShaderModuleProgram* depth;
    QelvShaderModuleProgram* skinningDepth;
} QelvPPPrograms;
QELV_INTERNAL void QelvPP_GetPrograms(QelvPPPrograms* out);

QELV_END_DECLS

#endif
