/* POD scenes: the records a scene file is read into (cameras, lights,
 * meshes with their vertex streams and bone batches, the node hierarchy
 * with its key-frame animation, texture names and materials), the reader,
 * the vertex component conversions, and the animation layer over a read
 * scene: the scene frame and a frame per node, key interpolation, a host
 * override transform per node, world matrices with a per-node cache, bone
 * matrices, camera and light placement, and the release of a scene. The
 * scene is embedded in a model (QelvModel.h); hosts pass its address to
 * the QelvPODModel_* calls. GL is not needed here. Host's GL thread only:
 * even the matrix queries write the cache. */
#ifndef QELV_POD_SCENE_H
#define QELV_POD_SCENE_H

#include "QelvBoneBatches.h"
#include "QelvBoundingBox.h"
#include "QelvDefs.h"
#include "QelvSourceStream.h"

QELV_BEGIN_DECLS

struct QelvShaderModuleProgram;

/* The version text of the files the reader takes. */
#define QELV_POD_VERSION "AB.POD.2.0"

/* POD data types of vertex components. */
enum {
    QELV_POD_FLOAT = 1,
    QELV_POD_INT = 2,
    QELV_POD_UNSIGNED_SHORT = 3,
    QELV_POD_RGBA = 4,
    QELV_POD_ARGB = 5,
    QELV_POD_D3DCOLOR = 6,
    QELV_POD_UBYTE4 = 7,
    QELV_POD_DEC3N = 8,
    QELV_POD_FIXED16_16 = 9,
    QELV_POD_UNSIGNED_BYTE = 10,
    QELV_POD_SHORT = 11,
    QELV_POD_SHORT_NORM = 12,
    QELV_POD_BYTE = 13,
    QELV_POD_BYTE_NORM = 14,
    QELV_POD_UNSIGNED_BYTE_NORM = 15,
    QELV_POD_UNSIGNED_SHORT_NORM = 16,
    QELV_POD_UNSIGNED_INT = 17
};

/* Animation flags of a node: which kinds of keys change per frame. */
#define QELV_POD_ANIM_POSITION 0x01u
#define QELV_POD_ANIM_ROTATION 0x02u
#define QELV_POD_ANIM_SCALE 0x04u
#define QELV_POD_ANIM_MATRIX 0x08u

/* Node flags (run time). */
#define QELV_POD_NODE_ANIMATE 0x01u          /* the scene frame moves the node */
#define QELV_POD_NODE_RENDER 0x02u           /* the node is drawn */
#define QELV_POD_NODE_POSITION_CHANGED 0x04u /* override matrices to rebuild */
#define QELV_POD_NODE_ROTATION_CHANGED 0x08u
#define QELV_POD_NODE_SCALE_CHANGED 0x10u
#define QELV_POD_NODE_OVERRIDE 0x20u /* the override transform applies */

/* Storage flags: keys that lie in a memory image and are not the scene's. */
#define QELV_POD_KEYS_IN_IMAGE_MATRIX 0x40u
#define QELV_POD_KEYS_IN_IMAGE_SCALE 0x80u
#define QELV_POD_KEYS_IN_IMAGE_POSITION 0x200u

/* Bits of a mesh's reserved word: streams holding their own bytes in an
 * interleaved mesh. Texture-coordinate channel c has bit
 * QELV_POD_OWN_UVW + c (channels from 25 on cannot be marked; such a
 * mesh is refused). */
#define QELV_POD_OWN_VERTEX 0
#define QELV_POD_OWN_NORMALS 1
#define QELV_POD_OWN_TANGENTS 2
#define QELV_POD_OWN_BINORMALS 3
#define QELV_POD_OWN_COLOURS 4
#define QELV_POD_OWN_BONE_INDICES 5
#define QELV_POD_OWN_BONE_WEIGHTS 6
#define QELV_POD_OWN_UVW 7

/* One vertex component stream. data is the stream's own bytes, or, for a
 * mesh with an interleaved block read before the stream, the byte offset of
 * the first vertex's component in that block. */
typedef struct CPODData {
    uint32_t type;   /* POD data type 1-17 */
    uint32_t count;  /* components per vertex */
    uint32_t stride; /* bytes from one vertex to the next */
    uint8_t* data;
} CPODData;

typedef struct QelvPODCamera {
    int32_t targetIndex; /* node the camera looks at, -1 for none */
    float fov;           /* radians */
    float farPlane;
    float nearPlane;
    float* fovKeys; /* one value per frame, or NULL */
} QelvPODCamera;

typedef struct QelvPODLight {
    int32_t targetIndex;
    float colour[3];
    uint32_t type; /* 0 point, 1 directional */
    float constantAttenuation;
    float linearAttenuation;
    float quadraticAttenuation;
    float falloffAngle;
    float falloffExponent;
} QelvPODLight;

typedef struct QelvPODTexture {
    char* name; /* the file name */
} QelvPODTexture;

typedef struct QelvPODMaterial {
    char* name;
    /* Indices into the scene's textures, -1 for none. */
    int32_t diffuseTexture;
    int32_t ambientTexture;
    int32_t specularColourTexture;
    int32_t specularLevelTexture;
    int32_t bumpTexture;
    int32_t emissiveTexture;
    int32_t glossinessTexture;
    int32_t opacityTexture;
    int32_t reflectionTexture;
    int32_t refractionTexture;
    float opacity;
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float shininess;
    char* effectFile;
    char* effectName;
    /* GL enumerants. */
    uint32_t blendSrcRGB;
    uint32_t blendSrcA;
    uint32_t blendDstRGB;
    uint32_t blendDstA;
    uint32_t blendOpRGB;
    uint32_t blendOpA;
    float blendColour[4];
    float blendFactor[4];
    uint32_t flags;
} QelvPODMaterial;

typedef struct QelvPODMesh {
    uint32_t vertexCount;
    uint32_t faceCount;     /* triangles */
    uint32_t uvwCount;      /* texture-coordinate channels */
    CPODData faces;         /* 16-bit indices as drawn */
    uint32_t* stripLengths; /* triangles per strip */
    uint32_t stripCount;
    CPODData vertex;
    CPODData normals;
    CPODData tangents;
    CPODData binormals;
    CPODData* uvw; /* uvwCount channels */
    CPODData vtxColours;
    CPODData boneIdx;
    CPODData boneWeight;
    uint8_t* interleaved;
    uint32_t interleavedLength;
    uint32_t skinned; /* 1 when the mesh has bone batches */
    uint32_t passId;
    QelvBoneBatches boneBatches;
    /* 0, except in a mesh with an interleaved block that also has streams
     * read before that block: those hold their own bytes (not offsets), one
     * bit each (QELV_POD_OWN_*). */
    uint32_t reserved;
    float unpackMatrix[16];
    QelvBoundingBox box;
} QelvPODMesh;

typedef struct QelvPODNode {
    int32_t index; /* of the node's mesh, light or camera */
    char* name;
    int32_t materialIndex; /* -1 for none */
    int32_t parentIndex;   /* -1 for a root */
    uint32_t animationFlags;
    /* Keys: positions 3 floats, rotations 4 (x, y, z, -w as read), scales 7
     * (the first three used), matrices 16; an index array, when present,
     * gives per frame the offset in floats of that frame's key. Position,
     * scale and matrix keys may point into a memory image (storage flags);
     * such pointers need not be aligned. */
    uint32_t* positionIndex;
    float* position;
    uint32_t* rotationIndex;
    float* rotation;
    uint32_t* scaleIndex;
    float* scale;
    uint32_t* matrixIndex;
    float* matrix;
    /* Run time. */
    float animationSpeed;
    float frameFraction;
    uint32_t frame;
    uint32_t nodeFlags;
    float scaleOverride[3];
    float rotationOverride[3]; /* degrees */
    float positionOverride[3];
    uint32_t storageFlags;
    float scaleMatrix[16];
    float rotationMatrix[16];
    float translationMatrix[16];
    float overrideMatrix[16];
    struct QelvShaderModuleProgram* shaderProgram; /* NULL: not drawn */
    uint8_t renderFlag;                            /* 0x80 opaque, 0 alpha-blended */
    uint32_t alphaOrder;
} QelvPODNode;

/* The frame and matrix-cache record of a scene. */
typedef struct SQelvPODImpl {
    float frame;         /* as last given to SetFrame, unwrapped */
    float blend;         /* fraction of the wrapped scene frame */
    uint32_t frameIndex; /* integer part of the wrapped scene frame */
    float* cacheKeys;    /* per node: the node frame the cached matrix is for, -1 for none */
    float* worldCache;   /* 16 floats per node */
    float* frame0World;  /* 16 floats per node: world matrices at frame 0 */
    uint32_t reserved;
} SQelvPODImpl;

typedef struct QelvPODScene {
    float backgroundColour[3];
    float ambientColour[3];
    uint32_t cameraCount;
    QelvPODCamera* cameras;
    uint32_t lightCount;
    QelvPODLight* lights;
    uint32_t meshCount;
    QelvPODMesh* meshes;
    uint32_t nodeCount;
    uint32_t meshNodeCount; /* the first this-many nodes are mesh nodes */
    QelvPODNode* nodes;
    uint32_t textureCount;
    QelvPODTexture* textures;
    uint32_t materialCount;
    QelvPODMaterial* materials;
    uint32_t frameCount;
    uint32_t fps;
    uint32_t flags;
    SQelvPODImpl* impl;
    uint8_t cacheDirty;
    uint32_t highestPassId;
} QelvPODScene;

/* ---- reading ---- */

/* Reads a whole scene; 0, or -1 for a file that is damaged, of another
 * version or byte order, or inconsistent. The four trailing arguments are
 * not filled; callers pass NULL and 0. */
QELV_API int QelvPODModel_ReadFromSourceStream(QelvPODScene* scene, QelvSourceStream* stream, char* options,
                                               uint32_t optionsSize, char* history, uint32_t historySize);
QELV_API int QelvPODModel_ReadFromFile(QelvPODScene* scene, const char* path, char* options, uint32_t optionsSize,
                                       char* history, uint32_t historySize);
/* The image must outlive the scene: animation keys may point into it. */
QELV_API int QelvPODModel_ReadFromMemory(QelvPODScene* scene, void* data, uint32_t size, char* options,
                                         uint32_t optionsSize, char* history, uint32_t historySize);

/* ---- vertex components ---- */

/* out (four floats) = (0, 0, 0, 1), then the component group at data
 * converted by type: count components, four for types 4-7, three for 8. */
QELV_API void QelvPODVertex_ReadVec(float* out, const void* data, uint32_t type, uint32_t count);
/* Type 3 stores the u16, type 17 the u32; other types leave out alone. */
QELV_API void QelvPODVertex_ReadInt(uint32_t* out, const void* data, uint32_t type);
/* Writes count floats as one component group of type. */
QELV_API void QelvVertexWriteVec(void* data, uint32_t type, uint32_t count, const float* in);
/* 1 on a little-endian host. */
QELV_API int QelvIsLittleEndian(void);
/* Box of count positions of three floats at base + offset, stride bytes
 * apart (base may be NULL when offset is an address). */
QELV_API void QelvBoundingBox_ComputeInterleaved(QelvBoundingBox* box, const void* base, uint32_t count,
                                                 uintptr_t offset, uint32_t stride);
/* Frees the stream's own bytes; type 1, 0 components, stride 0. */
QELV_API void CPODData_Reset(CPODData* data);

/* ---- frames ---- */

QELV_API void QelvPODModel_SetFrame(QelvPODScene* scene, float frame);
QELV_API int QelvPODModel_SetNodeAnimationFrameA(QelvPODScene* scene, QelvPODNode* node, float frame);
QELV_API int QelvPODModel_SetNodeAnimationFrame(QelvPODScene* scene, uint32_t index, float frame);
QELV_API int QelvPODModel_SetNodeAnimationFrameByName(QelvPODScene* scene, const char* name, float frame);
QELV_API int QelvPODModel_SetNodeAnimationTime(QelvPODScene* scene, uint32_t index, float seconds);
QELV_API int QelvPODModel_SetNodeAnimationTimeByName(QelvPODScene* scene, const char* name, float seconds);
QELV_API int QelvPODModel_SetMeshNodeBoneAnimationFrameA(QelvPODScene* scene, QelvPODNode* node, float frame);
QELV_API int QelvPODModel_SetMeshNodeBoneAnimationFrame(QelvPODScene* scene, uint32_t index, float frame);
QELV_API int QelvPODModel_SetMeshNodeBoneAnimationFrameByName(QelvPODScene* scene, const char* name, float frame);

/* ---- flags and overrides ---- */

QELV_API int QelvPODModel_EnableNodeRendering(QelvPODScene* scene, uint32_t index, int enable);
QELV_API int QelvPODModel_EnableNodeAnimation(QelvPODScene* scene, uint32_t index, int enable);
QELV_API int QelvPODModel_EnableNodeRenderingByName(QelvPODScene* scene, const char* name, int enable);
QELV_API int QelvPODModel_EnableNodeAnimationByName(QelvPODScene* scene, const char* name, int enable);
QELV_API void QelvPODModel_SetNodePosition(QelvPODScene* scene, uint32_t index, float x, float y, float z);
QELV_API void QelvPODModel_SetNodeRotation(QelvPODScene* scene, uint32_t index, float x, float y, float z);
QELV_API void QelvPODModel_SetNodeScale(QelvPODScene* scene, uint32_t index, float x, float y, float z);
QELV_API void QelvPODModel_SetNodeMatrix(QelvPODScene* scene, uint32_t index, const float* matrix);
QELV_API void QelvPODModel_ResetNodeTransform(QelvPODNode* node);
QELV_API void QelvPODModel_SetPassID(QelvPODScene* scene, QelvPODMesh* mesh, uint32_t pass);

/* ---- lookups ---- */

QELV_API QelvPODNode* QelvPODModel_FindNodeByName(QelvPODScene* scene, const char* name);
QELV_API int QelvPODModel_FindNodeIdxByName(QelvPODScene* scene, const char* name);

/* ---- matrices ---- */

QELV_API void QelvPODModel_GetTranslationMatrix(QelvPODScene* scene, float* out, const QelvPODNode* node);
QELV_API void QelvPODModel_GetRotationMatrix(QelvPODScene* scene, float* out, const QelvPODNode* node);
QELV_API void QelvPODModel_GetScalingMatrix(QelvPODScene* scene, float* out, const QelvPODNode* node);
QELV_API void QelvPODModel_GetTransformationMatrix(QelvPODScene* scene, float* out, const QelvPODNode* node);
QELV_API void QelvPODModel_GetWorldMatrixNoCache(QelvPODScene* scene, float* out, QelvPODNode* node);
QELV_API void QelvPODModel_GetWorldMatrix(QelvPODScene* scene, float* out, QelvPODNode* node);
QELV_API void QelvPODModel_GetBoneWorldMatrix(QelvPODScene* scene, float* out, QelvPODNode* meshNode,
                                              QelvPODNode* boneNode);
QELV_API void QelvPODModel_FlushCache(QelvPODScene* scene);
QELV_API int QelvPODModel_InitImpl(QelvPODScene* scene);

/* ---- cameras, lights, planes ---- */

QELV_API float QelvPODModel_GetCameraPos(QelvPODScene* scene, float* from, float* to, uint32_t camera);
QELV_API float QelvPODModel_GetCameraPosEx(QelvPODScene* scene, float* from, float* to, float* up, uint32_t camera);
QELV_API void QelvPODModel_GetCameraNearFar(QelvPODScene* scene, float* nearPlane, float* farPlane, uint32_t camera);
QELV_API void QelvPODModel_GetLight(QelvPODScene* scene, float* position, float* direction, uint32_t light);
QELV_API int QelvPODModel_GetLightDirection(QelvPODScene* scene, uint32_t light, float* out);
QELV_API void QelvPODModel_GetNodePlanePoint(QelvPODScene* scene, uint32_t index, float* out);
QELV_API void QelvPODModel_GetNodePlaneNormal(QelvPODScene* scene, uint32_t index, float* out);

/* ---- release ---- */

QELV_API void QelvPODModel_Release(QelvPODScene* scene);
QELV_API void SQelvPODImpl_Contructor(SQelvPODImpl* record);
QELV_API void SQelvPODImpl_Destructor(SQelvPODImpl* record);

/* ---- internal ---- */

/* Whether the reader prints its progress lines (on by default in builds
 * without NDEBUG); failures are reported either way. */
QELV_INTERNAL void QelvPOD_SetProgressLines(int enabled);

QELV_END_DECLS

QELV_TARGET_SIZE(CPODData, 16);
QELV_TARGET_SIZE(QelvPODCamera, 20);
QELV_TARGET_SIZE(QelvPODLight, 40);
QELV_TARGET_SIZE(SQelvPODImpl, 28);
QELV_TARGET_SIZE(QelvPODScene, 100);

#endif
