/* The five lit shader modules for plain (not skinned) meshes, lit by the
 * draw's light set and the material's colours:
 *  - QelvGouraudShader (kind 7): diffuse light per vertex;
 *  - QelvGouraudShadowShader (kind 8): the same, darkened where the shadow
 *    map holds a nearer caster (the diffuse part only, never the ambient);
 *  - QelvGouraudShadowExtShader (kind 17): a shadow that lightens with the
 *    distance behind its caster (the shadow fade, 1.0 after creation);
 *  - QelvGouraudNormalMapShader (kind 9): diffuse light per pixel with a
 *    tangent-space normal map on unit 1 (the blank map unless the node
 *    draw callback binds another);
 *  - QelvGouraudSpecularShader (kind 10): diffuse per vertex and a specular
 *    highlight per pixel, added after the texture.
 * Each lights with at most the first three lights of its set; a NULL set or
 * a count of 0 leaves texture x ambient. A node without material is lit as
 * white and fully opaque. The shadow modules read the shadow record given
 * to the render function; without one they draw unshadowed.
 *
 * Setters only store values in the record: uniforms go to the GPU at the
 * record's next draw. The model render loop calls _Render through the
 * record; hosts create, set, assign and release. GL thread only. */
#ifndef QELV_GOURAUD_SHADERS_H
#define QELV_GOURAUD_SHADERS_H

#include "QelvDefs.h"
#include "QelvShaderModule.h"
#include "QelvShaders.h"

QELV_BEGIN_DECLS

struct QelvModel;
struct QelvShadowInfo;

/* Each module: _CreateProgram answers a new record with threshold 0.5, or
 * NULL when it cannot be allocated or the driver refuses the program;
 * _Release deletes the program and its shaders, frees the record and sets
 * *record to NULL; _SetupProgram builds the program into a cleared record
 * (0, or -1 when refused). */

#define QELV_GOURAUD_MODULE(Name)                                                                   \
    QELV_API QelvShaderModuleProgram* Name##_CreateProgram(void);                                   \
    QELV_API void Name##_Release(QelvShaderModuleProgram** record);                                 \
    QELV_API void Name##_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);       \
    QELV_API float Name##_GetAlphaThreshold(QelvShaderModuleProgram* record);                       \
    QELV_API int Name##_SetupProgram(QelvShaderModuleProgram* record);                              \
    QELV_API void Name##_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node, \
                                const QelvLightSet* lights, const float* extra, const float* view,  \
                                const float* projection, const struct QelvShadowInfo* shadow);      \
    QELV_API void Name##_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model, int node);

QELV_GOURAUD_MODULE(QelvGouraudShader)
QELV_GOURAUD_MODULE(QelvGouraudShadowShader)
QELV_GOURAUD_MODULE(QelvGouraudShadowExtShader)
QELV_GOURAUD_MODULE(QelvGouraudNormalMapShader)
QELV_GOURAUD_MODULE(QelvGouraudSpecularShader)

#undef QELV_GOURAUD_MODULE

/* The shadow fade of a QelvGouraudShadowExtShader record: how fast the
 * shadow lightens with the depth behind its caster. */
QELV_API void QelvGouraudShadowExtShader_SetShadowFade(QelvShaderModuleProgram* record, float fade);
QELV_API float QelvGouraudShadowExtShader_GetShadowFade(QelvShaderModuleProgram* record);

/* ---- internal ---- */

/* The uniform locations every module of the family starts with. */
typedef struct QelvGouraudLocations {
    int32_t transMatrix;
    int32_t normalMatrix;
    int32_t mvpMatrix;
    int32_t lightCount;
    int32_t lightType;
    int32_t lightPosDir;
    int32_t lightColor;
    int32_t sceneAmbient;
    int32_t sceneDiffuse;
    int32_t opacity;
    int32_t alphaThreshold;
} QelvGouraudLocations;

/* Record of QelvGouraudShader and QelvGouraudNormalMapShader. */
typedef struct QelvGouraudShaderProgram {
    QelvShaderModuleProgram head;
    QelvGouraudLocations locations;
    float threshold;
} QelvGouraudShaderProgram;

/* Record of QelvGouraudShadowShader. */
typedef struct QelvGouraudShadowShaderProgram {
    QelvShaderModuleProgram head;
    QelvGouraudLocations locations;
    int32_t shadowLightDir;
    int32_t shadowSpaceMatrix;
    int32_t biasValue;
    int32_t shadowIntensity;
    float threshold;
} QelvGouraudShadowShaderProgram;

/* Record of QelvGouraudShadowExtShader. */
typedef struct QelvGouraudShadowExtShaderProgram {
    QelvShaderModuleProgram head;
    QelvGouraudLocations locations;
    int32_t shadowLightDir;
    int32_t shadowSpaceMatrix;
    int32_t biasValue;
    int32_t shadowIntensity;
    int32_t shadowFade;
    float threshold;
    float fade;
} QelvGouraudShadowExtShaderProgram;

/* Record of QelvGouraudSpecularShader. */
typedef struct QelvGouraudSpecularShaderProgram {
    QelvShaderModuleProgram head;
    int32_t transMatrix;
    int32_t normalMatrix;
    int32_t mvpMatrix;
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
} QelvGouraudSpecularShaderProgram;

/* The module of kind 7, 8, 9, 10 or 17, for the generic calls; NULL for
 * any other kind. */
QELV_INTERNAL const QelvShaderModuleOps* QelvGouraudShaders_ModuleOf(uint32_t kind);

/* Shared by the five: the world, normal and model-view-projection
 * matrices of a node; the first eleven uploads; the texture rule (opacity
 * texture on unit 3, node draw callback, diffuse texture on unit 0). */
typedef struct QelvGouraudMatrices {
    float world[16];
    float normal[9];
    float mvp[16];
} QelvGouraudMatrices;
QELV_INTERNAL void QelvGouraud_Matrices(struct QelvModel* model, struct QelvPODNode* node, const float* extra,
                                        const float* view, const float* projection, QelvGouraudMatrices* out);
QELV_INTERNAL void QelvGouraud_Upload(const char* module, const QelvGouraudLocations* locations,
                                      const QelvLightSet* lights, const QelvShaderMaterial* material, float threshold,
                                      const QelvGouraudMatrices* matrices);
QELV_INTERNAL void QelvGouraud_BindTextures(struct QelvModel* model, struct QelvPODNode* node, int nodeIndex,
                                            const QelvShaderMaterial* material);
/* The shadow uploads both shadow modules share: "shadowLightDir",
 * "shadowSpaceMatrix" (the shadow matrix x world), "biasValue" and
 * "shadowIntensity", then "shadowFade" when fadeLocation is not NULL; a
 * NULL shadow record uploads an unshadowed draw (identity, straight down,
 * bias 0, intensity 1). */
typedef struct QelvGouraudShadowLocations {
    int32_t shadowLightDir;
    int32_t shadowSpaceMatrix;
    int32_t biasValue;
    int32_t shadowIntensity;
} QelvGouraudShadowLocations;
QELV_INTERNAL void QelvGouraud_UploadShadow(const char* module, const QelvGouraudShadowLocations* locations,
                                            const int32_t* fadeLocation, float fade,
                                            const struct QelvShadowInfo* shadow, const float* world);
/* The shadow map on unit 2, or the default texture without a shadow record. */
QELV_INTERNAL void QelvGouraud_BindShadowMap(const char* module, const struct QelvShadowInfo* shadow);
/* The vertex program both shadow modules share, and their plain meshes'
 * attribute list (position, normal, texture coordinates). */
QELV_INTERNAL extern const char g_QelvGouraudShadowVertexSource[];
QELV_INTERNAL extern const uint8_t g_QelvGouraudAttributes[3];
QELV_INTERNAL extern const char* const g_QelvGouraudAttributeNames[3];

QELV_END_DECLS

QELV_TARGET_SIZE(QelvGouraudLocations, 44);
QELV_TARGET_SIZE(QelvGouraudShaderProgram, 64);
QELV_TARGET_SIZE(QelvGouraudShadowShaderProgram, 80);
QELV_TARGET_SIZE(QelvGouraudShadowExtShaderProgram, 88);
QELV_TARGET_SIZE(QelvGouraudSpecularShaderProgram, 76);

#endif
