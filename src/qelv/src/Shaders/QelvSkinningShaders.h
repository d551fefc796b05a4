/* The five shader modules that draw skinned meshes: vertices that follow
 * up to four bones, drawn bone batch by bone batch with the batch's bone
 * matrices (at most 16) as uniforms. QelvSkinningTextureShader is the
 * model's default program for skinned nodes; the live wallpaper draws its
 * skinned models with its own QelvSkinningTextureNoAlphaShader record. The
 * three Gouraud modules light per vertex (up to three lights), per pixel
 * with a normal map, or with a per-pixel specular term (up to four).
 * A node without material draws fully opaque; a NULL light set lights
 * nothing (ambient only); a set of more than four lights counts four.
 * The model render loop calls _Render through the record; hosts create,
 * set, assign and release. GL thread only. */
#ifndef QELV_SKINNING_SHADERS_H
#define QELV_SKINNING_SHADERS_H

#include "QelvDefs.h"
#include "QelvShaderModule.h"

QELV_BEGIN_DECLS

struct QelvModel;
struct QelvShadowInfo;

/* Each module: _CreateProgram answers a new record with threshold 0.5, or
 * NULL when it cannot be allocated or the driver refuses the program;
 * _Release deletes the program and its shaders, frees the record and sets
 * *record to NULL; the threshold setter only stores; _SetupProgram builds
 * the program into a cleared record (0, or -1 when refused). _DrawMesh
 * takes the extra world matrix (NULL for none), which multiplies every
 * bone matrix on the left. */

/* ---- QelvSkinningTextureShader ---- */
/* Kind 11: alpha from the opacity texture. */
QELV_API QelvShaderModuleProgram* QelvSkinningTextureShader_CreateProgram(void);
QELV_API void QelvSkinningTextureShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvSkinningTextureShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvSkinningTextureShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
QELV_API int QelvSkinningTextureShader_SetupProgram(QelvShaderModuleProgram* record);
QELV_API void QelvSkinningTextureShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                               const QelvLightSet* lights, const float* extra, const float* view,
                                               const float* projection, const struct QelvShadowInfo* shadow);
QELV_API void QelvSkinningTextureShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                                 const float* extra);

/* ---- QelvSkinningTextureNoAlphaShader ---- */
/* Kind 16: alpha from the diffuse texture; never calls the node draw
 * callback. Draws through QelvSkinningTextureShader_DrawMesh. */
QELV_API QelvShaderModuleProgram* QelvSkinningTextureNoAlphaShader_CreateProgram(void);
QELV_API void QelvSkinningTextureNoAlphaShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvSkinningTextureNoAlphaShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvSkinningTextureNoAlphaShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
QELV_API int QelvSkinningTextureNoAlphaShader_SetupProgram(QelvShaderModuleProgram* record);
QELV_API void QelvSkinningTextureNoAlphaShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model,
                                                      int node, const QelvLightSet* lights, const float* extra,
                                                      const float* view, const float* projection,
                                                      const struct QelvShadowInfo* shadow);
QELV_API void QelvSkinningTextureNoAlphaShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model,
                                                        int node, const float* extra);

/* ---- QelvSkinningGouraudShader ---- */
/* Kind 12: per-vertex lighting, up to three lights. */
QELV_API QelvShaderModuleProgram* QelvSkinningGouraudShader_CreateProgram(void);
QELV_API void QelvSkinningGouraudShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvSkinningGouraudShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvSkinningGouraudShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
QELV_API int QelvSkinningGouraudShader_SetupProgram(QelvShaderModuleProgram* record);
QELV_API void QelvSkinningGouraudShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                               const QelvLightSet* lights, const float* extra, const float* view,
                                               const float* projection, const struct QelvShadowInfo* shadow);
QELV_API void QelvSkinningGouraudShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                                 const float* extra);

/* ---- QelvSkinningGouraudNormalMapShader ---- */
/* Kind 13: per-pixel lighting with the normal map on unit 1, up to four
 * lights. */
QELV_API QelvShaderModuleProgram* QelvSkinningGouraudNormalMapShader_CreateProgram(void);
QELV_API void QelvSkinningGouraudNormalMapShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvSkinningGouraudNormalMapShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvSkinningGouraudNormalMapShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
QELV_API int QelvSkinningGouraudNormalMapShader_SetupProgram(QelvShaderModuleProgram* record);
QELV_API void QelvSkinningGouraudNormalMapShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model,
                                                        int node, const QelvLightSet* lights, const float* extra,
                                                        const float* view, const float* projection,
                                                        const struct QelvShadowInfo* shadow);
QELV_API void QelvSkinningGouraudNormalMapShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model,
                                                          int node, const float* extra);

/* ---- QelvSkinningGouraudSpecularShader ---- */
/* Kind 14: per-vertex diffuse and per-pixel specular lighting, up to four
 * lights. */
QELV_API QelvShaderModuleProgram* QelvSkinningGouraudSpecularShader_CreateProgram(void);
QELV_API void QelvSkinningGouraudSpecularShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvSkinningGouraudSpecularShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvSkinningGouraudSpecularShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
QELV_API int QelvSkinningGouraudSpecularShader_SetupProgram(QelvShaderModuleProgram* record);
QELV_API void QelvSkinningGouraudSpecularShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model,
                                                       int node, const QelvLightSet* lights, const float* extra,
                                                       const float* view, const float* projection,
                                                       const struct QelvShadowInfo* shadow);
QELV_API void QelvSkinningGouraudSpecularShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model,
                                                         int node, const float* extra);

/* Precompiled binaries (chunk magic "MBS1"), the same bytes as the
 * textured module's; nothing in the engine loads them. */
QELV_API extern const uint8_t QelvSkinningTextureShader_VertexShaderBinary[1976];
QELV_API extern const uint8_t QelvSkinningTextureShader_FragmentShaderBinary[456];
QELV_API extern const uint32_t QelvSkinningTextureShader_VertexShaderBinary_length;
QELV_API extern const uint32_t QelvSkinningTextureShader_FragmentShaderBinary_length;

/* ---- internal ---- */

/* Record of QelvSkinningTextureShader and QelvSkinningTextureNoAlphaShader. */
typedef struct QelvSkinningTextureShaderProgram {
    QelvShaderModuleProgram head;
    int32_t boneCount;
    int32_t boneMatrixArray;
    int32_t viewProjMatrix;
    int32_t opacity;
    int32_t alphaThreshold;
    float threshold;
} QelvSkinningTextureShaderProgram;

/* Record of QelvSkinningGouraudShader and QelvSkinningGouraudNormalMapShader. */
typedef struct QelvSkinningGouraudShaderProgram {
    QelvShaderModuleProgram head;
    int32_t viewProjMatrix;
    int32_t boneCount;
    int32_t boneMatrixArray;
    int32_t boneVecMatrixArray;
    int32_t lightCount;
    int32_t lightType;
    int32_t lightPosDir;
    int32_t lightColor;
    int32_t sceneAmbient;
    int32_t sceneDiffuse;
    int32_t opacity;
    int32_t alphaThreshold;
    float threshold;
} QelvSkinningGouraudShaderProgram;

/* Record of QelvSkinningGouraudSpecularShader. */
typedef struct QelvSkinningGouraudSpecularShaderProgram {
    QelvShaderModuleProgram head;
    int32_t viewProjMatrix;
    int32_t boneCount;
    int32_t boneMatrixArray;
    int32_t boneVecMatrixArray;
    int32_t cameraPos;
    int32_t lightCount;
    int32_t lightType;
    int32_t lightPosDir;
    int32_t lightColor;
    int32_t sceneAmbient;
    int32_t sceneDiffuse;
    int32_t sceneSpecular;
    int32_t shininess;
    int32_t opacity;
    int32_t alphaThreshold;
    float threshold;
} QelvSkinningGouraudSpecularShaderProgram;

/* The vertex program both unlit skinned modules share. */
QELV_INTERNAL extern const char g_QelvSkinningTextureVertexSource[];
/* Attribute lists: unlit (position, texture coordinates, bone indices,
 * bone weights) and lit (position, normal, texture coordinates, bones). */
QELV_INTERNAL extern const uint8_t g_QelvSkinningTextureAttributes[4];
QELV_INTERNAL extern const uint8_t g_QelvSkinningLitAttributes[5];

/* The render steps the three lit modules share: node, material, program,
 * view-projection and the uploads up to "alphaThreshold" are each module's;
 * this binds the textures (the opacity rule with the render flag, the
 * callback, the diffuse texture or the default for a node without
 * material). */
/* The uploads QelvSkinningGouraudShader and its normal-map sibling share:
 * the record's program made current, the light set, "sceneAmbient",
 * "sceneDiffuse", "opacity" (the value given), "alphaThreshold" and
 * "viewProjMatrix" (projection x view). */
QELV_INTERNAL void QelvSkinningShader_UploadLit(const char* module, const QelvSkinningGouraudShaderProgram* record,
                                                const QelvLightSet* lights, const QelvShaderMaterial* material,
                                                float opacity, const float* view, const float* projection);
QELV_INTERNAL void QelvSkinningShader_BindLitTextures(struct QelvModel* model, struct QelvPODNode* node, int index,
                                                      const QelvShaderMaterial* material);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvSkinningTextureShaderProgram, 40);
QELV_TARGET_SIZE(QelvSkinningGouraudShaderProgram, 68);
QELV_TARGET_SIZE(QelvSkinningGouraudSpecularShaderProgram, 80);

#endif
