/* The four unlit shader modules that draw a plain (not skinned) mesh with
 * its diffuse texture. QelvTextureShader is the model's default program
 * for ordinary nodes; the live wallpaper makes its own records of the
 * other three. QelvTextureShader and QelvUVDisplacementShader take the
 * fragment alpha from the material's opacity texture (unit 3, red); the
 * NoAlpha modules from the diffuse texture's alpha. The UV displacement
 * modules add a displacement (in texture units) to every texture
 * coordinate. A fragment whose alpha is at or below the record's threshold
 * (0.5 after creation) is written with alpha 0.
 *
 * Setters only store values in the record: uniforms go to the GPU at the
 * record's next draw. The model render loop calls _Render through the
 * record; hosts create, set, assign and release. GL thread only. */
#ifndef QELV_TEXTURE_SHADERS_H
#define QELV_TEXTURE_SHADERS_H

#include "QelvDefs.h"
#include "QelvShaderModule.h"

QELV_BEGIN_DECLS

struct QelvModel;
struct QelvShadowInfo;

/* ---- QelvTextureShader (kind 1) ---- */

/* A new record with threshold 0.5, or NULL when it cannot be allocated or
 * the driver refuses the program. Needs the host's GL context current. */
QELV_API QelvShaderModuleProgram* QelvTextureShader_CreateProgram(void);
/* Deletes the program and its shaders, frees the record, *record = NULL. */
QELV_API void QelvTextureShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvTextureShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvTextureShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
/* Compiles, links, locates the uniforms and sets the samplers of a cleared
 * record; 0, or -1 when the program is refused. Called by _CreateProgram. */
QELV_API int QelvTextureShader_SetupProgram(QelvShaderModuleProgram* record);
QELV_API void QelvTextureShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                       const QelvLightSet* lights, const float* extra, const float* view,
                                       const float* projection, const struct QelvShadowInfo* shadow);
QELV_API void QelvTextureShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model, int node);

/* ---- QelvTextureNoAlphaShader (kind 2) ---- */

QELV_API QelvShaderModuleProgram* QelvTextureNoAlphaShader_CreateProgram(void);
QELV_API void QelvTextureNoAlphaShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvTextureNoAlphaShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvTextureNoAlphaShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
QELV_API int QelvTextureNoAlphaShader_SetupProgram(QelvShaderModuleProgram* record);
QELV_API void QelvTextureNoAlphaShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                              const QelvLightSet* lights, const float* extra, const float* view,
                                              const float* projection, const struct QelvShadowInfo* shadow);
QELV_API void QelvTextureNoAlphaShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model, int node);

/* Precompiled binaries of the textured programs, in the offline format of
 * one GPU family (chunk magic "MBS1"). Nothing in the engine loads them:
 * every program is compiled from its source. */
QELV_API extern const uint8_t QelvTextureNoAlphaShader_VertexShaderBinary[1976];
QELV_API extern const uint8_t QelvTextureNoAlphaShader_FragmentShaderBinary[456];
QELV_API extern const uint32_t QelvTextureNoAlphaShader_VertexShaderBinary_length;
QELV_API extern const uint32_t QelvTextureNoAlphaShader_FragmentShaderBinary_length;

/* ---- QelvUVDisplacementShader (kind 3) ---- */

/* Displacement (0, 0), threshold 0.5. */
QELV_API QelvShaderModuleProgram* QelvUVDisplacementShader_CreateProgram(void);
QELV_API void QelvUVDisplacementShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvUVDisplacementShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvUVDisplacementShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
QELV_API void QelvUVDisplacementShader_SetDisplacement(QelvShaderModuleProgram* record, float u, float v);
QELV_API void QelvUVDisplacementShader_GetDisplacement(QelvShaderModuleProgram* record, float* u, float* v);
QELV_API int QelvUVDisplacementShader_SetupProgram(QelvShaderModuleProgram* record);
QELV_API void QelvUVDisplacementShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                              const QelvLightSet* lights, const float* extra, const float* view,
                                              const float* projection, const struct QelvShadowInfo* shadow);
QELV_API void QelvUVDisplacementShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model, int node);

/* ---- QelvUVDisplacementNoAlphaShader (no kind: reachable only here) ---- */

QELV_API QelvShaderModuleProgram* QelvUVDisplacementNoAlphaShader_CreateProgram(void);
QELV_API void QelvUVDisplacementNoAlphaShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvUVDisplacementNoAlphaShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvUVDisplacementNoAlphaShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
QELV_API void QelvUVDisplacementNoAlphaShader_SetDisplacement(QelvShaderModuleProgram* record, float u, float v);
QELV_API void QelvUVDisplacementNoAlphaShader_GetDisplacement(QelvShaderModuleProgram* record, float* u, float* v);
QELV_API int QelvUVDisplacementNoAlphaShader_SetupProgram(QelvShaderModuleProgram* record);
QELV_API void QelvUVDisplacementNoAlphaShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                                     const QelvLightSet* lights, const float* extra, const float* view,
                                                     const float* projection, const struct QelvShadowInfo* shadow);
QELV_API void QelvUVDisplacementNoAlphaShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model,
                                                       int node);

/* ---- internal ---- */

/* Record of QelvTextureShader and QelvTextureNoAlphaShader. */
typedef struct QelvTextureShaderProgram {
    QelvShaderModuleProgram head;
    int32_t mvpMatrix;
    int32_t opacity;
    int32_t alphaThreshold;
    float threshold;
} QelvTextureShaderProgram;

/* Record of both UV displacement modules. */
typedef struct QelvUVDisplacementShaderProgram {
    QelvShaderModuleProgram head;
    int32_t displacement;
    int32_t mvpMatrix;
    int32_t opacity;
    int32_t alphaThreshold;
    float displacementU;
    float displacementV;
    float threshold;
} QelvUVDisplacementShaderProgram;

/* Sources shared between the four modules. */
QELV_INTERNAL extern const char g_QelvPlainTextureVertexSource[];
QELV_INTERNAL extern const char g_QelvOpacityTextureFragmentSource[];
QELV_INTERNAL extern const char g_QelvDisplacementVertexSource[];
/* The uploads both UV displacement modules share: the record's program
 * made current, "opacity" (material x global alpha), "alphaThreshold",
 * "displacement" and "mvpMatrix" of the node. */
QELV_INTERNAL void QelvUVDisplacement_Upload(const char* module, const QelvUVDisplacementShaderProgram* record,
                                             struct QelvModel* model, struct QelvPODNode* node,
                                             const QelvShaderMaterial* material, const float* extra, const float* view,
                                             const float* projection);
/* The attribute list of the four: position, then texture coordinates. */
QELV_INTERNAL extern const uint8_t g_QelvTextureAttributes[2];

QELV_END_DECLS

QELV_TARGET_SIZE(QelvTextureShaderProgram, 32);
QELV_TARGET_SIZE(QelvUVDisplacementShaderProgram, 44);

#endif
