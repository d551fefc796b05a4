/* What every shader module of the engine shares: the program record whose
 * first field is the module's render function (the model render loop calls
 * a node's record through it), the light set of one draw, and the internal
 * helpers with which the modules build their programs, read a node's
 * material, bind its textures and draw its mesh plain or by bone batches.
 * Each module owns one GLSL ES 1.00 program per record; the texture units
 * are fixed for the family: 0 diffuse ("sTexture"), 1 normal map
 * ("sNormalMap"), 2 shadow depth ("shadowTexture"), 3 opacity
 * ("alphaTexture"). GL thread only. */
#ifndef QELV_SHADER_MODULE_H
#define QELV_SHADER_MODULE_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

struct QelvModel;
struct QelvShadowInfo;
struct QelvPODNode;
struct QelvPODMesh;

/* Light types of a light set entry; any type other than 0 is directional. */
#define QELV_LIGHT_POINT 0
#define QELV_LIGHT_DIRECTIONAL 1
/* A light set holds at most this many lights. */
#define QELV_MAX_LIGHTS 4

typedef struct QelvLight {
    int32_t type;      /* 0 point light, else directional */
    float position[3]; /* the point light's world position, or the direction a directional light shines */
    float colour[4];   /* red, green, blue used */
} QelvLight;

/* The lights of one draw. A NULL set means no lights; a count above 4 is
 * taken as 4. */
typedef struct QelvLightSet {
    uint32_t count;
    QelvLight lights[QELV_MAX_LIGHTS];
} QelvLightSet;

struct QelvShaderModuleProgram;

/* Draws one node: (record, model, node index, lights or NULL, extra world
 * matrix or NULL, view, projection, shadow record or NULL). */
typedef void (*QelvShaderRenderFunction)(struct QelvShaderModuleProgram* record, struct QelvModel* model, int node,
                                         const QelvLightSet* lights, const float* extra, const float* view,
                                         const float* projection, const struct QelvShadowInfo* shadow);

/* The head of every module's program record. A module's own record
 * continues with its uniform locations, its alpha threshold and its
 * settings; records are allocated by the module's _CreateProgram and freed
 * by its _Release. */
typedef struct QelvShaderModuleProgram {
    QelvShaderRenderFunction render;
    uint32_t vertexShader;
    uint32_t fragmentShader;
    uint32_t program;
} QelvShaderModuleProgram;

/* ---- internal: shared by the modules ---- */

/* Vertex inputs a module binds, by attribute location in list order. */
enum {
    QELV_ATTRIB_POSITION = 0,
    QELV_ATTRIB_NORMAL,
    QELV_ATTRIB_TANGENT,
    QELV_ATTRIB_BINORMAL,
    QELV_ATTRIB_TEXCOORD,
    QELV_ATTRIB_BONE_INDEX,
    QELV_ATTRIB_BONE_WEIGHT
};

/* Sampler bits: which of the family's samplers a program declares. */
#define QELV_SAMPLER_TEXTURE 0x1u    /* "sTexture", unit 0 */
#define QELV_SAMPLER_NORMAL_MAP 0x2u /* "sNormalMap", unit 1 */
#define QELV_SAMPLER_SHADOW 0x4u     /* "shadowTexture", unit 2 */
#define QELV_SAMPLER_ALPHA 0x8u      /* "alphaTexture", unit 3 */

/* What a module's program is built from. */
typedef struct QelvShaderModuleSource {
    const char* name;   /* module name, for log lines */
    const char* module; /* source path named in GL error messages */
    const char* vertex; /* GLSL ES 1.00 sources */
    const char* fragment;
    const char* const* attributes;
    int attributeCount;
    const char* const* uniforms; /* locations stored in this order */
    int uniformCount;
    uint32_t samplers; /* QELV_SAMPLER_* */
} QelvShaderModuleSource;

/* Compiles and links the source's program into a record, stores the
 * uniform locations from locationsOffset on (one int32 each, in the
 * source's order) and sets the sampler units; 0, or -1 (logged, nothing
 * left behind, the record's GL names 0) when the driver refuses it. */
QELV_INTERNAL int QelvShaderModule_Setup(QelvShaderModuleProgram* record, const QelvShaderModuleSource* source,
                                         size_t locationsOffset);
/* Allocates a record of recordSize bytes (cleared), compiles and links the
 * program, stores the uniform locations from locationsOffset on (one int32
 * each, in the source's order) and
 * sets the sampler units. NULL when the record cannot be allocated or the
 * program does not compile or link (the failure is logged and nothing is
 * left behind). render is stored first. */
QELV_INTERNAL QelvShaderModuleProgram* QelvShaderModule_Create(const QelvShaderModuleSource* source, size_t recordSize,
                                                               size_t locationsOffset, QelvShaderRenderFunction render);
/* Program 0 current, program and shaders deleted, record freed, *record
 * NULL. A NULL pointer or record is ignored. */
QELV_INTERNAL void QelvShaderModule_Release(QelvShaderModuleProgram** record, const char* module);

/* The material values a draw uses. A node without material (index -1, or
 * an index outside the scene's materials) gets opacity 1, diffuse 1,
 * ambient 0, specular 0 and shininess 0.2, and index -1. */
typedef struct QelvShaderMaterial {
    int32_t index;
    float opacity;
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float shininess;
} QelvShaderMaterial;

/* The node to draw: NULL when the index is not a mesh node of the model's
 * scene or its rendering bit is clear (the draw then does nothing). */
QELV_INTERNAL struct QelvPODNode* QelvShaderModule_DrawableNode(struct QelvModel* model, int node);
QELV_INTERNAL void QelvShaderModule_GetMaterial(const struct QelvModel* model, const struct QelvPODNode* node,
                                                QelvShaderMaterial* out);

/* mvp = projection x view x (extra x world of the node); world (optional)
 * receives the world matrix used. */
QELV_INTERNAL void QelvShaderModule_NodeMatrices(struct QelvModel* model, struct QelvPODNode* node, const float* extra,
                                                 const float* view, const float* projection, float* mvp, float* world);

/* Uploads a light set as "lightCount", "lightType"[4], "lightPosDir"[4]
 * and "lightColor"[4] (a location of -1 is skipped): NULL is no light, at
 * most 4 count, the arrays always whole. */
QELV_INTERNAL void QelvShaderModule_UploadLights(const char* module, const QelvLightSet* lights, int32_t countLoc,
                                                 int32_t typeLoc, int32_t posDirLoc, int32_t colourLoc);

/* The three uploads of the unlit textured modules, in this order:
 * "opacity", "alphaThreshold" and the 4x4 matrix at matrixLoc. */
QELV_INTERNAL void QelvShaderModule_UploadUnlit(const char* module, int32_t opacityLoc, float opacity,
                                                int32_t thresholdLoc, float threshold, int32_t matrixLoc,
                                                const float* matrix);

/* The opacity texture rule on unit 3: the material's opacity texture, or
 * the default texture for a node without material or a material without
 * one; when clearFlag and the material has one, the node's render flag
 * loses 0x80. */
QELV_INTERNAL void QelvShaderModule_BindOpacity(struct QelvModel* model, struct QelvPODNode* node,
                                                const QelvShaderMaterial* material, int clearFlag);
/* The node draw callback (when callCallback and the model has one), then,
 * unless it answered non-zero, the diffuse texture on unit 0: the
 * material's (NULL binds the default texture); for a node without
 * material the default texture when defaultWithoutMaterial, else unit 0
 * is left as it is. */
QELV_INTERNAL void QelvShaderModule_BindDiffuse(struct QelvModel* model, int node, const QelvShaderMaterial* material,
                                                int callCallback, int defaultWithoutMaterial);

/* Draws a plain mesh with the listed attributes (QELV_ATTRIB_*) at
 * locations 0 to count-1: triangle lists or strips, indexed or not. A mesh
 * that cannot be drawn from its buffers (no interleaved block or
 * positions, draws outside the vertices) draws nothing. */
QELV_INTERNAL void QelvShaderModule_DrawPlainMesh(const char* module, struct QelvModel* model, int node,
                                                  const uint8_t* attributes, int count);
/* Uniform locations of a skinned draw. */
typedef struct QelvSkinLocations {
    int32_t boneCount;
    int32_t boneMatrixArray;
    int32_t boneVecMatrixArray; /* -1: not uploaded */
} QelvSkinLocations;
/* Draws a skinned mesh batch by batch: "boneCount" = the bone-index
 * component count before each batch, the batch's bone matrices (extra x
 * bone world matrix) and, when located, their normal matrices, then one
 * indexed triangle-list draw. A mesh without index buffer or bone
 * components (1 to 4 each) draws nothing. */
QELV_INTERNAL void QelvShaderModule_DrawSkinnedMesh(const char* module, struct QelvModel* model, int node,
                                                    const float* extra, const uint8_t* attributes, int count,
                                                    const QelvSkinLocations* locations);

/* Whether a mesh's streams and batches can be drawn from its buffers:
 * checked once at load, so that draws never read outside them. 0, or -1
 * with a reason. */
QELV_INTERNAL int QelvShaderModule_CheckMesh(const struct QelvPODMesh* mesh, const char** reason);

QELV_END_DECLS

/* The exported entries every module with an alpha threshold has, over the
 * module file's kSource and kModule and its Prefix_Render: create (the
 * record's threshold 0.5), set-up, release, and the threshold's setter and
 * getter. Record is the module's record type, First its member where the
 * uniform locations begin. Used inside the file's extern "C" block; a
 * module whose create does more writes its own and uses only the second. */
#define QELV_SHADER_MODULE_CREATE(Prefix, Record, First)                                                  \
    QelvShaderModuleProgram* Prefix##_CreateProgram(void) {                                               \
        QelvShaderModuleProgram* record =                                                                 \
            QelvShaderModule_Create(&kSource, sizeof(Record), offsetof(Record, First), &Prefix##_Render); \
        if (record) reinterpret_cast<Record*>(record)->threshold = 0.5f;                                  \
        return record;                                                                                    \
    }
#define QELV_SHADER_MODULE_COMMON_ENTRIES(Prefix, Record, First)                                           \
    int Prefix##_SetupProgram(QelvShaderModuleProgram* record) {                                           \
        return QelvShaderModule_Setup(record, &kSource, offsetof(Record, First));                          \
    }                                                                                                      \
    void Prefix##_Release(QelvShaderModuleProgram** record) { QelvShaderModule_Release(record, kModule); } \
    void Prefix##_SetAlphaThreshold(QelvShaderModuleProgram* record, float threshold) {                    \
        reinterpret_cast<Record*>(record)->threshold = threshold;                                          \
    }                                                                                                      \
    float Prefix##_GetAlphaThreshold(QelvShaderModuleProgram* record) {                                    \
        return reinterpret_cast<Record*>(record)->threshold;                                               \
    }
#define QELV_SHADER_MODULE_ENTRIES(Prefix, Record, First) \
    QELV_SHADER_MODULE_CREATE(Prefix, Record, First)      \
    QELV_SHADER_MODULE_COMMON_ENTRIES(Prefix, Record, First)

QELV_TARGET_SIZE(QelvLight, 32);
QELV_TARGET_SIZE(QelvLightSet, 132);
QELV_TARGET_SIZE(QelvShaderModuleProgram, 16);

#endif
