/* The shader modules of post-processing. Two full-screen programs that the
 * post-processing module draws itself: the separable Gaussian blur
 * (QelvBlurShader) and the depth-of-field mix of a sharp and a blurred
 * image by each pixel's distance from a focus depth (QelvDOFShader). Two
 * node programs that a host's scene callback draws its nodes with while
 * post-processing renders the depth image, static nodes with
 * QelvDepthShader and skinned ones with QelvSkinningDepthShader: grey
 * levels of clip-space depth, black before "near" and white beyond "far".
 *
 * Records follow the shader modules' layout (render function first, then
 * the GL names and the uniform locations); the full-screen records have no
 * render function. Unlike the other modules, the _SetParameters calls
 * upload at once, to the program the caller made current. GL thread
 * only. */
#ifndef QELV_POST_PROCESSING_SHADERS_H
#define QELV_POST_PROCESSING_SHADERS_H

#include "QelvDefs.h"
#include "QelvRuntimeContext.h"
#include "QelvShaderModule.h"

QELV_BEGIN_DECLS

struct QelvModel;
struct QelvShadowInfo;

/* ---- QelvBlurShader ---- */

typedef struct QelvBlurShaderProgram {
    QelvShaderModuleProgram head; /* render function NULL */
    int32_t position;             /* attribute "a_v4Position" */
    int32_t projectionMatrix;     /* "u_m4Projection" */
    int32_t texCoord;             /* attribute "a_v2TexCoord" */
    int32_t texture;              /* "u_s2dTexture" */
    int32_t sigma;
    int32_t blurSize;
    int32_t direction; /* "horizontal_or_vertical" */
    int32_t samples;
    float projection[16]; /* uploaded by SetParameters */
} QelvBlurShaderProgram;

/* A new record with the half-surface projection of ctx, sigma 5 and 9
 * samples, blur size 1 / width, horizontal; NULL when it cannot be
 * allocated or the program is refused. */
QELV_API QelvShaderModuleProgram* QelvBlurShader_CreateProgram(QelvRuntimeContext* ctx);
/* Uploads direction (0 horizontal, else vertical), sigma, samples (9, 7 or
 * 5 read 4, 3 or 2 texels per side, anything else 1) and the blur size (a
 * texel step in texture coordinates) and the record's projection to the
 * current program. The second argument is not read. */
QELV_API void QelvBlurShader_SetParameters(QelvShaderModuleProgram* record, void* reserved, float direction,
                                           float sigma, float samples, float blurSize);
QELV_API void QelvBlurShader_Release(QelvShaderModuleProgram** record);

/* ---- QelvDOFShader ---- */

typedef struct QelvDOFShaderProgram {
    QelvShaderModuleProgram head; /* render function NULL */
    int32_t position;             /* attribute "a_v4Position" */
    int32_t projectionMatrix;     /* "u_m4Projection" */
    int32_t texCoord;             /* attribute "a_v2TexCoord" */
    int32_t normalTexture;        /* "u_s2dNormal", unit 0 */
    int32_t depthTexture;         /* "u_s2dDepth", unit 1 */
    int32_t blurTexture;          /* "u_s2dBlur", unit 2 */
    int32_t focus;
    int32_t range;
} QelvDOFShaderProgram;

/* A new record with the whole-surface projection of ctx; NULL when it
 * cannot be allocated or the program is refused. */
QELV_API QelvShaderModuleProgram* QelvDOFShader_CreateProgram(QelvRuntimeContext* ctx);
/* Uploads focus (a depth) and range (how fast the blur grows with the
 * distance from it) to the current program. */
QELV_API void QelvDOFShader_SetParameters(QelvShaderModuleProgram* record, float focus, float range);
QELV_API void QelvDOFShader_Release(QelvShaderModuleProgram** record);

/* ---- QelvDepthShader (static nodes) ---- */

typedef struct QelvDepthShaderProgram {
    QelvShaderModuleProgram head;
    int32_t nearPlane; /* "near" */
    int32_t farPlane;  /* "far" */
    int32_t mvpMatrix;
} QelvDepthShaderProgram;

QELV_API QelvShaderModuleProgram* QelvDepthShader_CreateProgram(void);
QELV_API void QelvDepthShader_Release(QelvShaderModuleProgram** record);
/* Uploads the clip-space depths that map to black and white. */
QELV_API void QelvDepthShader_SetParameters(QelvShaderModuleProgram* record, float nearPlane, float farPlane);
QELV_API void QelvDepthShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                     const QelvLightSet* lights, const float* extra, const float* view,
                                     const float* projection, const struct QelvShadowInfo* shadow);
QELV_API void QelvDepthShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model, int node);

/* ---- QelvSkinningDepthShader (skinned nodes) ---- */

typedef struct QelvSkinningDepthShaderProgram {
    QelvShaderModuleProgram head;
    int32_t nearPlane; /* "near" */
    int32_t farPlane;  /* "far" */
    int32_t boneCount;
    int32_t boneMatrixArray;
    int32_t viewProjMatrix;
    int32_t opacity;
    int32_t alphaThreshold;
    float threshold; /* 0.5 after creation */
} QelvSkinningDepthShaderProgram;

QELV_API QelvShaderModuleProgram* QelvSkinningDepthShader_CreateProgram(void);
QELV_API void QelvSkinningDepthShader_Release(QelvShaderModuleProgram** record);
QELV_API void QelvSkinningDepthShader_SetParameters(QelvShaderModuleProgram* record, float nearPlane, float farPlane);
QELV_API void QelvSkinningDepthShader_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold);
QELV_API float QelvSkinningDepthShader_GetAlphaThreshold(QelvShaderModuleProgram* record);
QELV_API void QelvSkinningDepthShader_Render(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                             const QelvLightSet* lights, const float* extra, const float* view,
                                             const float* projection, const struct QelvShadowInfo* shadow);
QELV_API void QelvSkinningDepthShader_DrawMesh(QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                               const float* extra);

/* ---- internal ---- */

/* The full-screen vertex stage shared by the copy, blur and depth-of-field
 * programs. */
QELV_INTERNAL extern const char g_QelvFullScreenVertexSource[];
/* Compiles and links a full-screen program with no attribute binding;
 * 0, or -1 (nothing left behind) when it is refused. */
QELV_INTERNAL int QelvPostShader_Build(QelvShaderModuleProgram* head, const char* fragment, const char* name,
                                       const char* module);
/* Program 0 current, then the program and shaders deleted and the record
 * freed; *record NULL. */
QELV_INTERNAL void QelvPostShader_Release(QelvShaderModuleProgram** record, const char* module);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvBlurShaderProgram, 112);
QELV_TARGET_SIZE(QelvDOFShaderProgram, 48);
QELV_TARGET_SIZE(QelvDepthShaderProgram, 28);
QELV_TARGET_SIZE(QelvSkinningDepthShaderProgram, 48);

#endif
