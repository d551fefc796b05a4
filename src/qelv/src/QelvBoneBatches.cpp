// Bone batching of skinned meshes and its small containers.
#include "QelvBoneBatches.h"

#include <cstring>

#include "QelvMemory.h"
#include "QelvPODScene.h"

extern "C" {

// ---- CBatch ----

void CBatch_Constructor(CBatch* batch) {
    // An empty batch with no storage: SetSize must give it room before Add can store any bone.
    batch->capacity = 0;
    batch->count = 0;
    batch->members = nullptr;
}

// The old members are freed and the count reset, so resizing discards the contents. A non-positive
// capacity or a failed allocation leaves capacity 0, where every Add of a new bone fails.
void CBatch_SetSize(CBatch* batch, int32_t capacity) {
    QelvMemory_Free(batch->members);
    batch->members = nullptr;
    batch->capacity = capacity > 0 ? capacity : 0;
    batch->count = 0;
    if (batch->capacity > 0) {
        batch->members =
            static_cast<int32_t*>(QelvMemory_Alloc(static_cast<size_t>(batch->capacity) * sizeof(int32_t)));
        if (!batch->members) batch->capacity = 0;
    }
}

void CBatch_Clear(CBatch* batch) { batch->count = 0; }

int CBatch_ContainsIdx(const CBatch* batch, int32_t bone) {
    for (int32_t i = 0; i < batch->count; ++i) {
        if (batch->members[i] == bone) return 1;
    }
    return 0;
}

// Answers 1 on success, including a bone already present, which is not stored twice; 0 for a
// negative bone or a full batch. Example: capacity 2 holding {4,9}: adding 9 gives 1, adding 5
// gives 0.
int CBatch_Add(CBatch* batch, int32_t bone) {
    if (bone < 0) return 0;
    if (CBatch_ContainsIdx(batch, bone)) return 1;
    if (batch->count >= batch->capacity) return 0;
    batch->members[batch->count++] = bone;
    return 1;
}

// 1 when every member of b is in a, so an empty b is contained in any batch; members of a that b
// lacks don't matter.
int CBatch_Contains(const CBatch* a, const CBatch* b) {
    for (int32_t i = 0; i < b->count; ++i) {
        if (!CBatch_ContainsIdx(a, b->members[i])) return 0;
    }
    return 1;
}

// Counts b's members that a lacks, or answers -1 when adding them would pass a's capacity.
// Example: a = {1,2} with capacity 3 and b = {2,3,4}: 2 are missing, and 2 + 2 > 3 gives -1.
int CBatch_TestMerge(const CBatch* a, const CBatch* b) {
    int32_t missing = 0;
    for (int32_t i = 0; i < b->count; ++i) {
        if (!CBatch_ContainsIdx(a, b->members[i])) ++missing;
    }
    if (a->count + missing > a->capacity) return -1;
    return missing;
}

// Add refuses members past capacity, so those are left out; TestMerge tells beforehand whether all
// of them fit.
void CBatch_Merge(CBatch* a, const CBatch* b) {
    for (int32_t i = 0; i < b->count; ++i) CBatch_Add(a, b->members[i]);
}

// destination must hold count ints.
void CBatch_Write(const CBatch* batch, int32_t* destination, int32_t* countOut) {
    if (batch->count > 0) std::memcpy(destination, batch->members, static_cast<size_t>(batch->count) * sizeof(int32_t));
    *countOut = batch->count;
}

// At most a's capacity is copied; b's members beyond it are left out.
void CBatch_Assign(CBatch* a, const CBatch* b) {
    int32_t n = b->count <= a->capacity ? b->count : a->capacity;
    if (n > 0) std::memcpy(a->members, b->members, static_cast<size_t>(n) * sizeof(int32_t));
    a->count = n;
}

// a gets b's capacity; if that allocation fails, a has capacity 0 and ends empty.
void CBatch_CopyConstructor(CBatch* a, const CBatch* b) {
    CBatch_Constructor(a);
    CBatch_SetSize(a, b->capacity);
    CBatch_Assign(a, b);
}

// Reset to the constructed state, so the batch can be sized or destroyed again.
void CBatch_Destructor(CBatch* batch) {
    QelvMemory_Free(batch->members);
    CBatch_Constructor(batch);
}

// Turns each skeleton bone index into its position within the batch, in place. Zero-weight slots
// become 0, and an index not in the batch keeps its value. Example: batch {7,3,9}, indices {3,9}
// and weights {0.6,0.4} give {1,2}.
void CBatch_GetVertexBoneIndices(const CBatch* batch, float* boneIndices, const float* weights, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        if (weights[k] == 0.0f) {
            boneIndices[k] = 0.0f;
            continue;
        }
        const int32_t bone = static_cast<int32_t>(boneIndices[k]);
        for (int32_t i = 0; i < batch->count; ++i) {
            if (batch->members[i] == bone) {
                boneIndices[k] = static_cast<float>(i);
                break;
            }
        }
    }
}

// ---- CGrowableArray ----

void CGrowableArray_Constructor(CGrowableArray* array, int32_t elementSize) {
    array->data = nullptr;
    array->elementSize = elementSize;
    array->count = 0;
}

// No bounds check: the caller keeps i in [0, count).
void* CGrowableArray_at(CGrowableArray* array, int32_t i) {
    return array->data + static_cast<size_t>(i) * static_cast<size_t>(array->elementSize);
}

// Precondition: count is at least 1.
void* CGrowableArray_last(CGrowableArray* array) { return CGrowableArray_at(array, array->count - 1); }

int32_t CGrowableArray_size(const CGrowableArray* array) { return array->count; }

// Grows to exactly count + n elements on each call. Answers 0, or -1 with data and count left as
// they were; n of 0 or less does nothing.
int CGrowableArray_Append(CGrowableArray* array, const void* source, int32_t n) {
    if (n <= 0) return 0;
    const size_t size = static_cast<size_t>(array->elementSize);
    uint8_t* grown =
        static_cast<uint8_t*>(QelvMemory_ReAlloc(array->data, (static_cast<size_t>(array->count) + n) * size));
    if (!grown) return -1;
    array->data = grown;
    std::memcpy(array->data + static_cast<size_t>(array->count) * size, source, static_cast<size_t>(n) * size);
    array->count += n;
    return 0;
}

// The block and its count pass to the caller, who owns them afterwards; the array is left empty.
int32_t CGrowableArray_Surrender(CGrowableArray* array, void** dataOut) {
    int32_t count = array->count;
    *dataOut = array->data;
    array->data = nullptr;
    array->count = 0;
    return count;
}

void CGrowableArray_Destructor(CGrowableArray* array) {
    QelvMemory_Free(array->data);
    array->data = nullptr;
    array->count = 0;
}

// ---- CStdVectorInt ----

void CStdVectorInt_Constructor(CStdVectorInt* vector, int32_t capacity) {
    // A failed allocation leaves capacity 0, so the first PushBack grows the vector.
    vector->count = 0;
    vector->data = capacity > 0
                       ? static_cast<int32_t*>(QelvMemory_Alloc(static_cast<size_t>(capacity) * sizeof(int32_t)))
                       : nullptr;
    vector->capacity = vector->data ? capacity : 0;
}

int CStdVectorInt_PushBack(CStdVectorInt* vector, int32_t value) {
    // Grows by 64 one entry before it is full.
    if (vector->count >= vector->capacity - 1) {
        // Example: capacity 16 grows to 80 once count reaches 15; capacity 0 grows at once to 64.
        // On failure -1 is answered and nothing is added.
        int32_t* grown = static_cast<int32_t*>(
            QelvMemory_ReAlloc(vector->data, (static_cast<size_t>(vector->capacity) + 64) * sizeof(int32_t)));
        if (!grown) return -1;
        vector->data = grown;
        vector->capacity += 64;
    }
    vector->data[vector->count++] = value;
    return 0;
}

// No bounds check: i must be in [0, count).
int32_t CStdVectorInt_At(const CStdVectorInt* vector, int32_t i) { return vector->data[i]; }

int32_t CStdVectorInt_Size(const CStdVectorInt* vector) { return vector->count; }

void CStdVectorInt_Destructor(CStdVectorInt* vector) {
    QelvMemory_Free(vector->data);
    vector->data = nullptr;
    vector->capacity = 0;
    vector->count = 0;
}

}  // extern "C"

namespace {

// Everything Create allocates, freed in one place on every way out.
struct BatchWork {
    // The current triangle's bone set, sized batchBoneMax by Create and refilled for each
    // triangle.
    CBatch working;
    // Batches found so far; only the first storedCount are constructed and so destroyed.
    CBatch stored[QELV_BONE_BATCHES_MAX];
    int32_t storedCount = 0;
    int32_t* triangleBatch = nullptr;
    int32_t* newIndices = nullptr;
    // For each original vertex, the output vertices copied from it; copiesMade counts the
    // constructed lists so the destructor frees only those.
    CStdVectorInt* copies = nullptr;
    int32_t copiesMade = 0;
    // Output vertices; Create constructs this again with the real stride before any Append.
    CGrowableArray vertices;

    BatchWork() {
        CBatch_Constructor(&working);
        CGrowableArray_Constructor(&vertices, 0);
    }
    ~BatchWork() {
        CBatch_Destructor(&working);
        for (int32_t i = 0; i < storedCount; ++i) CBatch_Destructor(&stored[i]);
        QelvMemory_Free(triangleBatch);
        QelvMemory_Free(newIndices);
        for (int32_t i = 0; i < copiesMade; ++i) CStdVectorInt_Destructor(&copies[i]);
        QelvMemory_Free(copies);
        CGrowableArray_Destructor(&vertices);
    }
    // Copying is deleted so that no two objects free the same blocks.
    BatchWork(const BatchWork&) = delete;
    BatchWork& operator=(const BatchWork&) = delete;
};

// Where each vertex's weights and bone indices lie in the vertex data; bones is vertexBones, 1 to
// 4.
struct VertexLayout {
    const uint8_t* data;
    int32_t stride;
    int32_t weightOffset;
    uint32_t weightType;
    int32_t indexOffset;
    uint32_t indexType;
    int32_t bones;
};

void readBones(const VertexLayout& l, const uint8_t* vertex, float weights[4], float indices[4]) {
    QelvPODVertex_ReadVec(weights, vertex + l.weightOffset, l.weightType, static_cast<uint32_t>(l.bones));
    QelvPODVertex_ReadVec(indices, vertex + l.indexOffset, l.indexType, static_cast<uint32_t>(l.bones));
}

const uint8_t* vertexAt(const VertexLayout& l, int32_t v) {
    return l.data + static_cast<size_t>(v) * static_cast<size_t>(l.stride);
}

// The bones of triangle t with a non-zero weight, into the working batch.
bool fillTriangle(BatchWork& w, const VertexLayout& l, const int32_t* indices, int32_t t) {
    CBatch_Clear(&w.working);
    for (int k = 0; k < 3; ++k) {
        float weights[4], bones[4];
        readBones(l, vertexAt(l, indices[t * 3 + k]), weights, bones);
        for (int32_t c = 0; c < l.bones; ++c) {
            // A zero-weight slot doesn't tie the triangle to its bone.
            if (weights[c] == 0.0f) continue;
            // Fails when the set would pass batchBoneMax bones or a bone index is negative; Create
            // then fails.
            if (!CBatch_Add(&w.working, static_cast<int32_t>(bones[c]))) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

// Splits the triangles into batches of at most batchBoneMax bones and copies vertices so that each
// copy's bone indices are positions within its batch. On success indices is rewritten in place,
// triangles grouped by batch, and the new vertex data and its count go to the caller, who owns
// them; answers 0, otherwise -1.
int QelvBoneBatches_Create(QelvBoneBatches* boneBatches, int32_t* vertexCountOut, void** vertexDataOut,
                           int32_t* indices, int32_t vertexCount, const void* vertexData, int32_t stride,
                           int32_t weightOffset, uint32_t weightType, int32_t indexOffset, uint32_t indexType,
                           int32_t triangleCount, int32_t batchBoneMax, int32_t vertexBones) {
    // More than 4 bones would overflow the four-slot arrays used below. This check comes before
    // the memset, so it leaves *boneBatches untouched; every later failure leaves it zeroed.
    if (vertexBones < 1 || vertexBones > 4 || !boneBatches) return -1;
    std::memset(boneBatches, 0, sizeof(*boneBatches));
    if (!vertexCountOut || !vertexDataOut || (triangleCount > 0 && (!indices || !vertexData)) || stride <= 0 ||
        vertexCount < 0 || triangleCount < 0) {
        return -1;
    }
    // Every triangle must name vertices that exist.
    for (int64_t i = 0; i < static_cast<int64_t>(triangleCount) * 3; ++i) {
        if (indices[i] < 0 || indices[i] >= vertexCount) return -1;
    }
    const VertexLayout layout = {
        static_cast<const uint8_t*>(vertexData), stride, weightOffset, weightType, indexOffset, indexType, vertexBones};
    BatchWork w;
    CBatch_SetSize(&w.working, batchBoneMax);
    CGrowableArray_Constructor(&w.vertices, stride);
    const size_t triangles = static_cast<size_t>(triangleCount);
    // At least one element is asked for, so zero counts still allocate and a null result means
    // only failure.
    w.triangleBatch = static_cast<int32_t*>(QelvMemory_Alloc((triangles > 0 ? triangles : 1) * sizeof(int32_t)));
    w.newIndices = static_cast<int32_t*>(QelvMemory_Alloc((triangles > 0 ? triangles * 3 : 1) * sizeof(int32_t)));
    w.copies = static_cast<CStdVectorInt*>(
        QelvMemory_Alloc((vertexCount > 0 ? static_cast<size_t>(vertexCount) : 1) * sizeof(CStdVectorInt)));
    // Returning here and below lets BatchWork's destructor free whatever was made.
    if (!w.triangleBatch || !w.newIndices || !w.copies) return -1;
    for (; w.copiesMade < vertexCount; ++w.copiesMade) CStdVectorInt_Constructor(&w.copies[w.copiesMade], 16);

    // Collect the batches: a stored set that holds the triangle's set takes
    // it; a stored set that the triangle's set holds becomes that set; any
    // other set starts a batch.
    for (int32_t t = 0; t < triangleCount; ++t) {
        if (!fillTriangle(w, layout, indices, t)) return -1;
        bool placed = false;
        // The first stored batch that holds the set, or that the set holds, ends the search.
        for (int32_t b = 0; b < w.storedCount && !placed; ++b) {
            if (CBatch_Contains(&w.stored[b], &w.working)) {
                placed = true;
            } else if (CBatch_Contains(&w.working, &w.stored[b])) {
                CBatch_Destructor(&w.stored[b]);
                CBatch_CopyConstructor(&w.stored[b], &w.working);
                placed = true;
            }
        }
        if (!placed) {
            // More distinct sets than QELV_BONE_BATCHES_MAX make Create fail.
            if (w.storedCount >= QELV_BONE_BATCHES_MAX) return -1;
            CBatch_CopyConstructor(&w.stored[w.storedCount++], &w.working);
        }
    }
    // Each triangle goes to the first batch that holds its set.
    for (int32_t t = 0; t < triangleCount; ++t) {
        // The sets are read again because batches grew after earlier triangles were placed; a
        // stored batch is only ever replaced by a set that holds it.
        if (!fillTriangle(w, layout, indices, t)) return -1;
        w.triangleBatch[t] = -1;
        for (int32_t b = 0; b < w.storedCount; ++b) {
            if (CBatch_Contains(&w.stored[b], &w.working)) {
                w.triangleBatch[t] = b;
                break;
            }
        }
    }

    // One row of batchBoneMax bone slots per batch.
    const int32_t rowLength = batchBoneMax > 0 ? batchBoneMax : 0;
    const size_t batches = static_cast<size_t>(w.storedCount);
    int32_t* table =
        static_cast<int32_t*>(QelvMemory_Alloc((batches * rowLength > 0 ? batches * rowLength : 1) * sizeof(int32_t)));
    int32_t* boneCount = static_cast<int32_t*>(QelvMemory_Alloc((batches > 0 ? batches : 1) * sizeof(int32_t)));
    int32_t* offsets = static_cast<int32_t*>(QelvMemory_Alloc((batches > 0 ? batches : 1) * sizeof(int32_t)));
    if (!table || !boneCount || !offsets) {
        QelvMemory_Free(table);
        QelvMemory_Free(boneCount);
        QelvMemory_Free(offsets);
        return -1;
    }
    // Zeroed, so unused row slots read 0.
    std::memset(table, 0, (batches * rowLength > 0 ? batches * rowLength : 1) * sizeof(int32_t));
    std::memset(boneCount, 0, (batches > 0 ? batches : 1) * sizeof(int32_t));
    std::memset(offsets, 0, (batches > 0 ? batches : 1) * sizeof(int32_t));

    int32_t written = 0;
    bool failed = false;
    // Triangles are written batch by batch in batch order; offsets[b] counts the triangles written
    // before batch b. Example: a batch 0 of 3 triangles gives offsets[1] = 3.
    for (int32_t b = 0; b < w.storedCount && !failed; ++b) {
        CBatch_Write(&w.stored[b], table + static_cast<size_t>(b) * rowLength, &boneCount[b]);
        offsets[b] = written;
        for (int32_t t = 0; t < triangleCount && !failed; ++t) {
            if (w.triangleBatch[t] != b) continue;
            for (int k = 0; k < 3; ++k) {
                const int32_t v = indices[t * 3 + k];
                float weights[4], bones[4];
                readBones(layout, vertexAt(layout, v), weights, bones);
                CBatch_GetVertexBoneIndices(&w.stored[b], bones, weights, vertexBones);
                int32_t use = -1;
                CStdVectorInt& list = w.copies[v];
                // Looks among the copies already made from vertex v for one whose batch-local
                // indices are the same, comparing all four slots.
                for (int32_t c = 0; c < CStdVectorInt_Size(&list) && use < 0; ++c) {
                    const int32_t copy = CStdVectorInt_At(&list, c);
                    float stored[4];
                    QelvPODVertex_ReadVec(
                        stored, static_cast<const uint8_t*>(CGrowableArray_at(&w.vertices, copy)) + indexOffset,
                        indexType, static_cast<uint32_t>(vertexBones));
                    if (stored[0] == bones[0] && stored[1] == bones[1] && stored[2] == bones[2] &&
                        stored[3] == bones[3]) {
                        use = copy;
                    }
                }
                // No match: a new copy of v is appended and its indices overwritten with the
                // remapped ones. Example: v uses bones {7,3}; batch {7,3} gives {0,1} and batch
                // {3,7} gives {1,0}, so v gets a second copy.
                if (use < 0) {
                    if (CGrowableArray_Append(&w.vertices, vertexAt(layout, v), 1) != 0 ||
                        CStdVectorInt_PushBack(&list, CGrowableArray_size(&w.vertices) - 1) != 0) {
                        failed = true;
                        break;
                    }
                    use = CGrowableArray_size(&w.vertices) - 1;
                    QelvVertexWriteVec(static_cast<uint8_t*>(CGrowableArray_last(&w.vertices)) + indexOffset, indexType,
                                       static_cast<uint32_t>(vertexBones), bones);
                }
                // The new index points into the output vertices.
                w.newIndices[written * 3 + k] = use;
            }
            ++written;
        }
    }
    // The tables are freed here; BatchWork frees the rest, and *boneBatches stays zeroed.
    if (failed) {
        QelvMemory_Free(table);
        QelvMemory_Free(boneCount);
        QelvMemory_Free(offsets);
        return -1;
    }

    // The three tables now belong to boneBatches, and Release frees them.
    boneBatches->batches = table;
    boneBatches->batchBoneCount = boneCount;
    boneBatches->batchOffset = offsets;
    boneBatches->batchBoneMax = batchBoneMax;
    boneBatches->batchCount = w.storedCount;
    // indices is overwritten in place with the grouped, renumbered triangles.
    if (triangleCount > 0) std::memcpy(indices, w.newIndices, triangles * 3 * sizeof(int32_t));
    void* data = nullptr;
    *vertexCountOut = CGrowableArray_Surrender(&w.vertices, &data);
    *vertexDataOut = data;
    return 0;
}

// Frees only the three tables; the vertex data from Create was handed to the caller and is not
// held here.
void QelvBoneBatches_Release(QelvBoneBatches* boneBatches) {
    if (!boneBatches) return;
    QelvMemory_Free(boneBatches->batches);
    QelvMemory_Free(boneBatches->batchBoneCount);
    QelvMemory_Free(boneBatches->batchOffset);
    boneBatches->batches = nullptr;
    boneBatches->batchBoneCount = nullptr;
    boneBatches->batchOffset = nullptr;
    boneBatches->batchCount = 0;
}

}  // extern "C"
