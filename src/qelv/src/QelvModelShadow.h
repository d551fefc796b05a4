/* Directional shadows: a light casts shadows of chosen nodes of one or more
 * models. InitShadowInfo fits an orthographic light projection around the
 * casters the camera can see (the hosts update the models' world boxes
 * first, QelvModelPicking.h); RenderShadow draws their depth as grey into
 * the shadow map that model loading made; the shadow shader modules then
 * read the record when the models are drawn with RenderFromCameraWithShadow
 * and its kin. GL thread only; the shadow map is shared by all models. */
#ifndef QELV_MODEL_SHADOW_H
#define QELV_MODEL_SHADOW_H

#include "QelvCamera.h"
#include "QelvDefs.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"

QELV_BEGIN_DECLS

/* A new shadow record for a light shining along lightDirection: each
 * caster entry keeps the candidate nodes (the listed ones, or every mesh
 * node with the whole-model flag) whose light-space world boxes overlap the
 * camera's frustum in x and y; indices past the mesh nodes are skipped.
 * The light projection covers the kept casters within the frustum (the
 * identity when none is kept). NULL when memory runs out. */
QELV_API QelvShadowInfo* QelvModel_InitShadowInfo(QelvCamera* camera, const float* lightDirection,
                                                  const QelvShadowCaster* casters, uint32_t casterCount, float bias,
                                                  float intensity);
/* Frees every caster's node list, the caster array and the record; NULL is
 * ignored. */
QELV_API void QelvModel_ReleaseShadowInfo(QelvShadowInfo* info);
/* Draws the record's casters into the shadow map (cleared to white), then
 * binds the framebuffer that was bound before with the viewport of the
 * whole surface of context and the scissor test enabled; depth writes on,
 * back faces culled and depth function less-or-equal stay set. extra is an
 * extra world matrix or NULL. A NULL record, or no shadow map, issues no
 * GL call. */
QELV_API void QelvModel_RenderShadow(QelvRuntimeContext* context, const float* extra, QelvShadowInfo* info);
/* The depth draws of RenderShadow into the current framebuffer. */
QELV_API void QelvModel_RenderFromShadowCamera(const float* extra, QelvShadowInfo* info);
/* One caster's mesh with the plain depth program current. */
QELV_API void QelvModel_DrawShadowMesh(QelvModel* model, uint32_t node);
/* One skinned caster's mesh with the skinned depth program current, batch
 * by batch; a batch of more than 16 bones is skipped. */
QELV_API void QelvModel_DrawSkinShadowMesh(QelvModel* model, uint32_t node);

QELV_END_DECLS

#endif
