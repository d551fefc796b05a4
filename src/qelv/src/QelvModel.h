/* The records that the model module, the shader modules and the host
 * share: the model record with the host's three hooks, and the shadow
 * records that the shadow pass fills and the shadow shader modules read.
 * The host allocates a model record; model loading fills it, rendering and
 * the shader modules read it.
 *
 * Also the model module itself, what a host drives: a model is loaded
 * from a directory and a POD file with its GPU buffers and material
 * textures (an opacity texture "leaf_a.pvr" beside "leaf.pvr"), every mesh
 * node getting the engine's default program (shared by all models and
 * deleted with the last one that holds it); per frame the host advances
 * the animation, moves or hides nodes and draws the model with a camera,
 * opaque nodes at once and alpha-blended ones collected across models
 * into its own array of TransparentSPODNodeInfo entries, which it then
 * draws from the farthest to the nearest. GL thread only; the module's
 * state (default programs, shadow map, last camera position) is shared by
 * all models without locking. */
#ifndef QELV_MODEL_H
#define QELV_MODEL_H

#include "QelvBoundingBox.h"
#include "QelvDefs.h"
#include "QelvPODScene.h"
#include "QelvTexture.h"
#include "Shaders/QelvShaderModule.h"

QELV_BEGIN_DECLS

struct QelvCamera;
struct QelvNameCache;
struct QelvRuntimeContext;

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
#define QELV_MODEL_OWNS_TEXTURES 0x01u  /* texture records loaded from files, released by the engine */
#define QELV_MODEL_HOLDS_PROGRAMS 0x02u /* the model counts among the users of the default programs */

typedef struct QelvModel {
    uint32_t flags;
    QelvPODScene scene;
    QelvTexture** diffuseTextures; /* one per material; NULL: none */
    QelvTexture** opacityTextures; /* one per material; NULL: none */
    QelvBoundingBox* nodeBoxes;    /* world-space box of each mesh node */
    QelvBoundingBox* screenBoxes;  /* screen-space box of each mesh node */
    uint32_t* vertexBuffers;       /* GL buffer per mesh */
    uint32_t* indexBuffers;        /* GL buffer per mesh; 0: drawn without indices */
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
    uint32_t shadowTexture; /* GL name of the shadow map's colour texture */
    float bias;
    float intensity;
} QelvShadowInfo;

/* An entry of the host's array of nodes deferred to the back-to-front
 * pass. */
typedef struct TransparentSPODNodeInfo {
    QelvModel* model;    /* NULL entries are not drawn */
    uint32_t node;       /* node index in the model's scene */
    float distance;      /* squared, to the camera; set by RenderAlphaBlendingNodes */
    QelvLightSet lights; /* copy of the render call's lights; count 0 when it had none */
    float extra[16];     /* the render call's extra world matrix; identity when none */
    float cameraPosition[3];
    float view[16];
    float projection[16];
    uint32_t pass;
} TransparentSPODNodeInfo;

/* ---- loading (results: 0, or the failing step's non-zero result) ---- */

/* Clears the record; answers 0. */
QELV_API int QelvModel_Create(QelvModel* model);
/* Reads directory + fileName (directory ends with a separator and is put
 * in front of every texture name too), creates the default programs,
 * uploads the geometry, loads the textures, calls the node setup callback
 * per mesh node and gives every mesh node the default program. -1 for a
 * scene that cannot be read (or a path over 255 characters) or geometry
 * the draws could not stay inside. After any failure the host still calls
 * QelvModel_Unload. */
QELV_API int QelvModel_LoadContent(QelvModel* model, const char* directory, const char* fileName);
/* The same from a memory image (which must outlive the model) with the
 * textures found by file name in a name cache whose data elements are
 * QelvTexture records; the model does not own them. */
QELV_API int QelvModel_LoadContentFromCache(QelvModel* model, void* data, uint32_t size,
                                            struct QelvNameCache* nameCache);
/* The scene read of the two above; -1 for a path over 255 characters. */
QELV_API int QelvModel_LoadFromFile(QelvModel* model, const char* directory, const char* fileName);
QELV_API int QelvModel_LoadFromMemory(QelvModel* model, void* data, uint32_t size);
/* Creates the shared programs and the shadow map when no model holds them,
 * then counts one more user; 0, or -1 when they cannot be created. */
QELV_API int QelvModel_CreateDefaultShader(void);
/* Counts one user less and releases the shared programs and the shadow
 * map when none is left (or none was counted, or force is 1). */
QELV_API void QelvModel_ReleaseShader(int force);
/* Vertex and index buffers of every mesh; 0, or -1 (nothing uploaded) for
 * a mesh whose bone batches reach outside its indices. */
QELV_API int QelvModel_DownloadGeometry(QelvModel* model);
/* Diffuse and opacity textures of every material from files; 0 whatever
 * was found (-1 only without memory). */
QELV_API int QelvModel_LoadTextureFromFile(QelvModel* model, const char* directory);
QELV_API int QelvModel_LoadTextureFromCache(QelvModel* model, struct QelvNameCache* nameCache);
/* Frees what loading made: boxes, textures (when the model owns them),
 * buffers, the scene, and the model's hold on the shared programs. */
QELV_API void QelvModel_Unload(QelvModel* model);
QELV_API void QelvModel_UnloadGeometry(QelvModel* model);
QELV_API void QelvModel_UnloadTextures(QelvModel* model);
/* Deletes the shadow map's framebuffer, texture and renderbuffer. */
QELV_API void QelvModel_ReleaseShadowTexture(void);
/* The size of the shadow map made with the shared programs next time
 * (512 x 512 until set). */
QELV_API void QelvModel_SetShadowMapSize(uint32_t width, uint32_t height);

QELV_API uint32_t QelvModel_GetFPS(QelvModel* model);
QELV_API uint32_t QelvModel_GetNumFrames(QelvModel* model);
QELV_API uint32_t QelvModel_GetNumNodes(QelvModel* model);
QELV_API uint32_t QelvModel_GetNumMeshNodes(QelvModel* model);
/* NULL for a node outside the scene. */
QELV_API const char* QelvModel_GetNodeName(QelvModel* model, uint32_t node);
/* File name of the diffuse texture of the node's material, or NULL. */
QELV_API const char* QelvModel_GetNodeTextureName(QelvModel* model, uint32_t node);
/* Indices a mesh's faces hold: its strips with two more each, or three a
 * triangle. */
QELV_API uint32_t QelvPODModel_CountIndices(const QelvPODMesh* mesh);

/* ---- rendering ---- */

/* Draws one node through its program record (nothing without one). */
QELV_API void QelvModel_RenderNodeWithViewProjection(QelvModel* model, uint32_t node, const QelvLightSet* lights,
                                                     const float* extra, const float* view, const float* projection);
QELV_API void QelvModel_RenderNodeWithCamera(QelvModel* model, uint32_t node, const QelvLightSet* lights,
                                             const struct QelvCamera* camera, const float* extra);
/* Every mesh node of the pass, in order, opaque or not. */
QELV_API void QelvModel_RenderWithViewProjection(QelvModel* model, const QelvLightSet* lights, const float* extra,
                                                 const float* view, const float* projection, uint32_t pass);
QELV_API void QelvModel_RenderWithCamera(QelvModel* model, const QelvLightSet* lights, const struct QelvCamera* camera,
                                         const float* extra, uint32_t pass);
/* The opaque/alpha split: a node whose material opacity and the global
 * alpha are both at least 1.0 (a node without material counts as opaque)
 * is drawn now when mode 0, when mode 1 and its render flag has 0x80, when
 * mode 2 and it lacks 0x80; every other node of the pass is appended to
 * entries at *count (when entries is not NULL), which grows by one. These
 * two forms do not know the array's size: the caller's array must hold
 * every node that can be deferred. */
QELV_API void QelvModel_RenderWithViewProjectionEx(QelvModel* model, const QelvLightSet* lights, const float* extra,
                                                   const float* cameraPosition, const float* view,
                                                   const float* projection, uint32_t pass, uint32_t mode,
                                                   TransparentSPODNodeInfo* entries, uint32_t* count);
QELV_API void QelvModel_RenderWithCameraEx(QelvModel* model, const QelvLightSet* lights,
                                           const struct QelvCamera* camera, const float* extra, uint32_t pass,
                                           uint32_t mode, TransparentSPODNodeInfo* entries, uint32_t* count);
/* As the two above for an array of capacity entries: once *count reaches
 * it, a node that would be deferred is drawn at once instead. */
QELV_API void QelvModel_RenderWithViewProjectionExCapacity(QelvModel* model, const QelvLightSet* lights,
                                                           const float* extra, const float* cameraPosition,
                                                           const float* view, const float* projection, uint32_t pass,
                                                           uint32_t mode, TransparentSPODNodeInfo* entries,
                                                           uint32_t* count, uint32_t capacity);
QELV_API void QelvModel_RenderWithCameraExCapacity(QelvModel* model, const QelvLightSet* lights,
                                                   const struct QelvCamera* camera, const float* extra, uint32_t pass,
                                                   uint32_t mode, TransparentSPODNodeInfo* entries, uint32_t* count,
                                                   uint32_t capacity);
/* Sorts the count entries by squared distance from their camera to their
 * node (qsort) and draws those of the pass from the farthest. Blending and
 * depth state are the host's. */
QELV_API void QelvModel_RenderAlphaBlendingNodes(TransparentSPODNodeInfo* entries, uint32_t count, uint32_t pass);
/* qsort order of two entries: -1, 0 or 1 by distance. */
QELV_API int TransparentSPODNodeInfo_Compare(const void* a, const void* b);
/* The plain forms with a shadow record handed to the render functions. */
QELV_API void QelvModel_RenderNodeFromViewPerspectiveWithShadow(QelvModel* model, uint32_t node,
                                                                const QelvLightSet* lights, const float* extra,
                                                                const float* view, const float* projection,
                                                                const QelvShadowInfo* shadow);
QELV_API void QelvModel_RenderFromViewPerspectiveWithShadow(QelvModel* model, const QelvLightSet* lights,
                                                            const float* extra, const float* view,
                                                            const float* projection, const QelvShadowInfo* shadow,
                                                            uint32_t pass);
QELV_API void QelvModel_RenderFromCameraWithShadow(QelvModel* model, const QelvLightSet* lights,
                                                   const struct QelvCamera* camera, const float* extra,
                                                   const QelvShadowInfo* shadow, uint32_t pass);
/* Marks the node's shape with 1 in the stencil buffer (colour and depth
 * untouched) and leaves the stencil test on, passing where it is 1. */
QELV_API void QelvModel_RenderReflectionPlaneStencil(QelvModel* model, uint32_t node, const QelvLightSet* lights,
                                                     const float* extra, const float* view, const float* projection);

/* ---- programs and alpha ---- */

QELV_API void QelvModel_SetShaderProgram(QelvModel* model, uint32_t node, QelvShaderModuleProgram* record);
/* Skinned mesh nodes get skinnedRecord, the others record; a NULL
 * argument leaves its nodes unchanged. */
QELV_API void QelvModel_SetShaderProgramForAllNode(QelvModel* model, QelvShaderModuleProgram* record,
                                                   QelvShaderModuleProgram* skinnedRecord);
/* Every mesh node opaque (0x80), then the named ones alpha-blended. */
QELV_API void QelvModel_SetAlphaBlendingNodes(QelvModel* model, const char* const* names, uint32_t n);
/* The named nodes (of all nodes) alpha-blended, with orders[node index]
 * stored as their order value; nothing is made opaque. */
QELV_API void QelvModel_SetAlphaBlendingNodesWithOrder(QelvModel* model, const char* const* names, uint32_t n,
                                                       const uint32_t* orders);
/* The alpha threshold of the default texture and skinning programs. */
QELV_API void QelvModel_SetAlphaTestCmpValue(float threshold);
/* Replaces the opacity of the node's material; answers the previous one,
 * or 0 (nothing changed) for a node without material. */
QELV_API float QelvModel_SetOpacity(QelvModel* model, uint32_t node, float opacity);
/* SetOpacity on every descendant of node (not on node itself). */
QELV_API void QelvModel_SetOpacityR(QelvModel* model, uint32_t node, float opacity);
/* Swaps a material's diffuse (opacity) texture entry; answers the previous
 * entry, or NULL for an index outside the materials. A host that swaps in
 * its own texture puts the old one back before unloading. */
QELV_API QelvTexture* QelvModel_ReplaceTextureByIdx(QelvModel* model, QelvTexture* texture, uint32_t index);
QELV_API QelvTexture* QelvModel_ReplaceAlphaTextureByIdx(QelvModel* model, QelvTexture* texture, uint32_t index);
/* Does nothing: the shader modules that animate texture coordinates upload
 * their own offsets at each draw, so there is nothing left to set here; the
 * entry stays for hosts that still call it. */
QELV_API void QelvModel_SetAnimatedUVUniform(void);

/* ---- lights and camera of the scene ---- */

/* Up to four of the scene's lights at the current frame. */
QELV_API void QelvModel_GetLight(QelvModel* model, QelvLightSet* lights);
/* up = (0, 1, 0); for scene camera `camera`, position, target (and up for
 * a camera without target) at the current frame and *fov; answers 1. 0
 * with *fov = 0.785 (position and target untouched) when the scene has no
 * such camera. */
QELV_API int QelvModel_UpdateCamera(QelvModel* model, float* position, float* target, float* up, float* fov,
                                    uint32_t camera);
/* 1 with the camera's planes, or 0 when the scene has no such camera. */
QELV_API int QelvModel_GetCameraNearFar(QelvModel* model, float* nearPlane, float* farPlane, uint32_t camera);

/* ---- frames and nodes ---- */

/* frame += fps x seconds, wrapped into [0, frame count - 1]; the first
 * argument is not read. */
QELV_API void QelvModel_Update(struct QelvRuntimeContext* context, QelvModel* model, float seconds);
QELV_API int QelvModel_FindNodeIdxByName(QelvModel* model, const char* name);
QELV_API void QelvModel_SetNodePosition(QelvModel* model, uint32_t node, float x, float y, float z);
/* Angles in degrees. */
QELV_API void QelvModel_SetNodeRotation(QelvModel* model, uint32_t node, float x, float y, float z);
QELV_API void QelvModel_SetNodeScale(QelvModel* model, uint32_t node, float x, float y, float z);
QELV_API void QelvModel_SetNodeMatrix(QelvModel* model, uint32_t node, const float* matrix);
QELV_API void QelvModel_ResetNodeTransform(QelvModel* model, uint32_t node);
/* The by-name forms do nothing for an absent name (outputs untouched). */
QELV_API void QelvModel_SetNodePositionByName(QelvModel* model, const char* name, float x, float y, float z);
QELV_API void QelvModel_SetNodeRotationByName(QelvModel* model, const char* name, float x, float y, float z);
QELV_API void QelvModel_SetNodeScaleByName(QelvModel* model, const char* name, float x, float y, float z);
QELV_API void QelvModel_SetNodeMatrixByName(QelvModel* model, const char* name, const float* matrix);
QELV_API void QelvModel_GetNodeWorldMatrixByName(QelvModel* model, const char* name, float* out);
QELV_API void QelvModel_GetNodeWorldPosByName(QelvModel* model, const char* name, float* out);
/* Translation (three floats) or whole world matrix at the current frame. */
QELV_API void QelvModel_GetNodeWorldPos(QelvModel* model, uint32_t node, float* out);
QELV_API void QelvModel_GetNodeWorldMatrix(QelvModel* model, uint32_t node, float* out);
/* A rotation override that turns the node's +Z toward target. */
QELV_API void QelvModel_SetNodeFaceTo(QelvModel* model, uint32_t node, const float* target);
QELV_API void QelvModel_SetNodeFaceToByName(QelvModel* model, const char* name, const float* target);
QELV_API int QelvModel_SetNodeAnimationFrame(QelvModel* model, uint32_t node, float frame);
QELV_API int QelvModel_SetNodeAnimationFrameByName(QelvModel* model, const char* name, float frame);
QELV_API int QelvModel_SetMeshNodeBoneAnimationFrame(QelvModel* model, uint32_t node, float frame);
QELV_API int QelvModel_SetMeshNodeBoneAnimationFrameByName(QelvModel* model, const char* name, float frame);
QELV_API int QelvModel_EnableNodeRendering(QelvModel* model, uint32_t node, int enable);
QELV_API int QelvModel_EnableNodeRenderingByName(QelvModel* model, const char* name, int enable);
QELV_API int QelvModel_EnableNodeAnimation(QelvModel* model, uint32_t node, int enable);
QELV_API int QelvModel_EnableNodeAnimationByName(QelvModel* model, const char* name, int enable);
/* The index form on node, then on every descendant, depth first in node
 * order. */
QELV_API void QelvModel_SetNodeAnimationFrameR(QelvModel* model, uint32_t node, float frame);
QELV_API void QelvModel_SetMeshNodeBoneAnimationFrameR(QelvModel* model, uint32_t node, float frame);
QELV_API void QelvModel_EnableNodeRenderingR(QelvModel* model, uint32_t node, int enable);
QELV_API void QelvModel_EnableNodeAnimationR(QelvModel* model, uint32_t node, int enable);
/* Animation speed of the named node; nothing when absent. */
QELV_API void QelvModel_SetNodeAnimationSpeed(QelvModel* model, const char* name, float speed);

/* ---- internal: the module state the render calls read ---- */

/* The shared programs (NULL while no model holds them). */
QELV_INTERNAL QelvShaderModuleProgram* QelvModel_DefaultTextureProgram(void);
QELV_INTERNAL QelvShaderModuleProgram* QelvModel_DefaultSkinningProgram(void);
QELV_INTERNAL QelvShaderModuleProgram* QelvModel_StencilProgram(void);
/* How many models hold the shared programs. */
QELV_INTERNAL uint32_t QelvModel_DefaultProgramCount(void);

/* A depth program of the shadow pass: the program, its shaders and its
 * uniform locations ("mvpMatrix" for plain meshes; "viewProjMatrix",
 * "boneCount", "boneMatrixArray" for skinned ones). */
typedef struct QelvShadowDepthProgram {
    uint32_t program;
    uint32_t vertexShader;
    uint32_t fragmentShader;
    int32_t locations[3];
} QelvShadowDepthProgram;

/* The shadow map and its depth programs, made with the shared programs:
 * an RGBA colour texture (depth as grey) with a 16-bit depth renderbuffer
 * behind one framebuffer. Names are 0 while they do not exist. */
typedef struct QelvModelShadowMap {
    uint32_t width;
    uint32_t height;
    uint32_t framebuffer;
    uint32_t texture;
    uint32_t renderbuffer;
    QelvShadowDepthProgram plain;
    QelvShadowDepthProgram skinned;
} QelvModelShadowMap;

QELV_INTERNAL QelvModelShadowMap* QelvModel_ShadowMap(void);

QELV_END_DECLS

QELV_TARGET_SIZE(TransparentSPODNodeInfo, 352);
QELV_TARGET_SIZE(QelvShadowCaster, 16);
QELV_TARGET_SIZE(QelvShadowInfo, 160);
QELV_TARGET_SIZE(QelvModel, 144);

#endif
