/* Bone batching: splits a skinned mesh's triangles into batches that each
 * need at most a given number of bones (the size of a skinned shader's
 * bone matrix array), renumbers the vertices' bone indices into
 * batch-local positions, copies vertices that batches share, and rewrites
 * the triangle list so each batch's triangles are contiguous. The result
 * has the layout of a POD mesh's bone batch block, which the skinned
 * shader modules draw with one call per batch. Exported for hosts that
 * build batches themselves; the engine's own loading takes the batches
 * from the POD file. Also the three small containers the batching uses. */
#ifndef QELV_BONE_BATCHES_H
#define QELV_BONE_BATCHES_H

#include "QelvDefs.h"

QELV_BEGIN_DECLS

/* Caller-allocated. A batch's triangles run from its batchOffset to the
 * next batch's (the last to the end of the list). */
typedef struct QelvBoneBatches {
    int32_t* batches;        /* batchCount rows of batchBoneMax bone indices, unused entries 0 */
    int32_t* batchBoneCount; /* bones of each batch */
    int32_t* batchOffset;    /* first triangle of each batch */
    int32_t batchBoneMax;    /* row length of batches */
    int32_t batchCount;
} QelvBoneBatches;

/* At most this many distinct batches come out of one Create. */
#define QELV_BONE_BATCHES_MAX 512

/* Splits triangleCount triangles (indices: 3 per triangle into vertexData,
 * rewritten in place) into batches of at most batchBoneMax bones;
 * vertexBones (1-4) weights and bone indices per vertex, read at the given
 * offsets and POD types. The new vertex buffer (QelvMemory_Free it) and
 * its vertex count come back through the two out-pointers. 0, or -1 for
 * vertexBones outside 1-4 (nothing changed), a triangle whose bones cannot
 * form a batch (a negative bone or more than batchBoneMax of them), or
 * more than QELV_BONE_BATCHES_MAX batches; boneBatches is then cleared. */
QELV_API int QelvBoneBatches_Create(QelvBoneBatches* boneBatches, int32_t* vertexCountOut, void** vertexDataOut,
                                    int32_t* indices, int32_t vertexCount, const void* vertexData, int32_t stride,
                                    int32_t weightOffset, uint32_t weightType, int32_t indexOffset, uint32_t indexType,
                                    int32_t triangleCount, int32_t batchBoneMax, int32_t vertexBones);
/* Frees the three tables (NULL after) and sets batchCount to 0;
 * batchBoneMax keeps its value. */
QELV_API void QelvBoneBatches_Release(QelvBoneBatches* boneBatches);

/* A set of bone indices of fixed capacity, members in insertion order. */
typedef struct CBatch {
    int32_t capacity;
    int32_t count;
    int32_t* members;
} CBatch;

QELV_API void CBatch_Constructor(CBatch* batch);
/* Frees the old storage, empties the set and allocates capacity members. */
QELV_API void CBatch_SetSize(CBatch* batch, int32_t capacity);
QELV_API void CBatch_Clear(CBatch* batch);
/* 1 when bone is (now) a member; 0 for a negative bone or a full set. */
QELV_API int CBatch_Add(CBatch* batch, int32_t bone);
QELV_API int CBatch_ContainsIdx(const CBatch* batch, int32_t bone);
/* 1 when every member of b is a member of a. */
QELV_API int CBatch_Contains(const CBatch* a, const CBatch* b);
/* Members of b missing from a, or -1 when a could not take them. */
QELV_API int CBatch_TestMerge(const CBatch* a, const CBatch* b);
QELV_API void CBatch_Merge(CBatch* a, const CBatch* b);
QELV_API void CBatch_Write(const CBatch* batch, int32_t* destination, int32_t* countOut);
/* a takes b's members; a's capacity must suffice. */
QELV_API void CBatch_Assign(CBatch* a, const CBatch* b);
/* a gets storage of b's capacity and b's members. */
QELV_API void CBatch_CopyConstructor(CBatch* a, const CBatch* b);
QELV_API void CBatch_Destructor(CBatch* batch);
/* Renumbers n bone indices to positions in the batch's member list; a zero
 * weight makes the index 0; a bone that is no member is left as it is. */
QELV_API void CBatch_GetVertexBoneIndices(const CBatch* batch, float* boneIndices, const float* weights, int32_t n);

/* A growable array of fixed-size elements. */
typedef struct CGrowableArray {
    uint8_t* data;
    int32_t elementSize;
    int32_t count;
} CGrowableArray;

QELV_API void CGrowableArray_Constructor(CGrowableArray* array, int32_t elementSize);
QELV_API void* CGrowableArray_at(CGrowableArray* array, int32_t i);
QELV_API void* CGrowableArray_last(CGrowableArray* array);
QELV_API int32_t CGrowableArray_size(const CGrowableArray* array);
/* Grows the storage to exactly count + n elements and copies n at the end;
 * 0, or -1 when no memory is left (the array unchanged). */
QELV_API int CGrowableArray_Append(CGrowableArray* array, const void* source, int32_t n);
/* Hands the storage over through dataOut; answers the count and leaves the
 * array empty. */
QELV_API int32_t CGrowableArray_Surrender(CGrowableArray* array, void** dataOut);
QELV_API void CGrowableArray_Destructor(CGrowableArray* array);

/* A growable list of integers. */
typedef struct CStdVectorInt {
    int32_t capacity;
    int32_t count;
    int32_t* data;
} CStdVectorInt;

QELV_API void CStdVectorInt_Constructor(CStdVectorInt* vector, int32_t capacity);
/* 0, or -1 when the list cannot grow. */
QELV_API int CStdVectorInt_PushBack(CStdVectorInt* vector, int32_t value);
QELV_API int32_t CStdVectorInt_At(const CStdVectorInt* vector, int32_t i);
QELV_API int32_t CStdVectorInt_Size(const CStdVectorInt* vector);
QELV_API void CStdVectorInt_Destructor(CStdVectorInt* vector);

QELV_END_DECLS

QELV_TARGET_SIZE(QelvBoneBatches, 20);
QELV_TARGET_SIZE(CBatch, 12);
QELV_TARGET_SIZE(CGrowableArray, 12);
QELV_TARGET_SIZE(CStdVectorInt, 12);

#endif
