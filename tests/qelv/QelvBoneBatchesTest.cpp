// Bone batching of skinned meshes: which batches come out, the renumbered
// bone indices, the copies of shared vertices, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QelvBoneBatches.h"
#include "QelvMemory.h"
#include "QelvPODScene.h"

namespace {

// A vertex: four weights and four bone indices as floats, and an id that
// tells which source vertex a copy came from.
struct Vertex {
    float weights[4];
    float bones[4];
    float id;
};
constexpr int32_t kStride = sizeof(Vertex);
constexpr int32_t kWeightOffset = 0;
constexpr int32_t kIndexOffset = 16;

Vertex vertex(float id, std::initializer_list<float> bones, std::initializer_list<float> weights = {1, 1, 1, 1}) {
    Vertex v = {{0, 0, 0, 0}, {0, 0, 0, 0}, id};
    int i = 0;
    for (float b : bones) v.bones[i++] = b;
    i = 0;
    for (float w : weights) v.weights[i++] = w;
    return v;
}

struct Batching {
    QelvBoneBatches batches;
    std::vector<int32_t> indices;
    int32_t vertexCount = -1;
    std::vector<Vertex> out;
    int result = 0;

    Batching(const std::vector<Vertex>& vertices, std::vector<int32_t> triangles, int32_t boneMax, int32_t bones) {
        std::memset(&batches, 0x5A, sizeof(batches));
        indices = std::move(triangles);
        void* data = nullptr;
        result =
            QelvBoneBatches_Create(&batches, &vertexCount, &data, indices.data(), static_cast<int32_t>(vertices.size()),
                                   vertices.data(), kStride, kWeightOffset, QELV_POD_FLOAT, kIndexOffset,
                                   QELV_POD_FLOAT, static_cast<int32_t>(indices.size() / 3), boneMax, bones);
        if (result == 0) {
            out.resize(static_cast<size_t>(vertexCount));
            if (vertexCount > 0) std::memcpy(out.data(), data, out.size() * sizeof(Vertex));
            QelvMemory_Free(data);
        }
    }
    ~Batching() {
        if (result == 0) QelvBoneBatches_Release(&batches);
    }
    std::vector<int32_t> row(int32_t b) const {
        return std::vector<int32_t>(batches.batches + b * batches.batchBoneMax,
                                    batches.batches + (b + 1) * batches.batchBoneMax);
    }
    // The new vertex of corner k of the rewritten triangle t.
    const Vertex& corner(int32_t t, int k) const { return out[static_cast<size_t>(indices[t * 3 + k])]; }
};

TEST(QelvBoneBatchesTest, ASetHoldingAStoredBatchReplacesIt) {
    // {1, 2} first, then {1, 2, 3}, introduced by the second triangle in the
    // order 3, 2, 1.
    const std::vector<Vertex> v = {vertex(0, {1, 2}), vertex(1, {2, 1}), vertex(2, {1, 2}),
                                   vertex(3, {3, 2}), vertex(4, {1, 3}), vertex(5, {2, 1})};
    Batching b(v, {0, 1, 2, 3, 4, 5}, 4, 2);
    ASSERT_EQ(b.result, 0);
    ASSERT_EQ(b.batches.batchCount, 1);
    EXPECT_EQ(b.batches.batchBoneMax, 4);
    EXPECT_EQ(b.row(0), (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(b.batches.batchBoneCount[0], 3);
    EXPECT_EQ(b.batches.batchOffset[0], 0);
    ASSERT_EQ(b.vertexCount, 6);
    // Bones become positions in the batch: 3 -> 0, 2 -> 1, 1 -> 2.
    EXPECT_EQ(b.corner(0, 0).id, 0.0f);
    EXPECT_EQ(b.corner(0, 0).bones[0], 2.0f);
    EXPECT_EQ(b.corner(0, 0).bones[1], 1.0f);
    EXPECT_EQ(b.corner(1, 0).bones[0], 0.0f);
    EXPECT_EQ(b.corner(1, 0).weights[0], 1.0f);  // weights are copied unchanged
}

TEST(QelvBoneBatchesTest, ASetHeldByAStoredBatchJoinsIt) {
    const std::vector<Vertex> v = {vertex(0, {1, 2}), vertex(1, {3, 1}), vertex(2, {1, 2}),
                                   vertex(3, {2, 1}), vertex(4, {1, 2}), vertex(5, {2, 1})};
    Batching b(v, {0, 1, 2, 3, 4, 5}, 4, 2);
    ASSERT_EQ(b.result, 0);
    ASSERT_EQ(b.batches.batchCount, 1);
    EXPECT_EQ(b.row(0), (std::vector<int32_t>{1, 2, 3, 0}));
}

TEST(QelvBoneBatchesTest, OtherSetsStartBatchesAndTheirTrianglesAreGrouped) {
    // Triangles {1, 2}, {5, 6}, {1, 2}: batch 0 takes triangles 0 and 2.
    const std::vector<Vertex> v = {vertex(0, {1, 2}), vertex(1, {1, 2}), vertex(2, {2, 1}),
                                   vertex(3, {5, 6}), vertex(4, {6, 5}), vertex(5, {5, 6})};
    Batching b(v, {0, 1, 2, 3, 4, 5, 2, 1, 0}, 4, 2);
    ASSERT_EQ(b.result, 0);
    ASSERT_EQ(b.batches.batchCount, 2);
    EXPECT_EQ(b.batches.batchOffset[0], 0);
    EXPECT_EQ(b.batches.batchOffset[1], 2);
    EXPECT_EQ(b.row(1), (std::vector<int32_t>{5, 6, 0, 0}));
    EXPECT_EQ(b.corner(1, 0).id, 2.0f);  // the third source triangle comes second
    EXPECT_EQ(b.corner(2, 0).id, 3.0f);
    // Vertices 0-2 serve both triangles of batch 0 with the same numbers:
    // one copy each.
    EXPECT_EQ(b.vertexCount, 6);
}

TEST(QelvBoneBatchesTest, ASharedVertexIsCopiedOncePerDistinctNumbering) {
    // Vertex s (bone 5 only) in batch {5, 7} is (0, 0) and in batch {9, 5}
    // is (1, 0): two copies. Used twice within the first batch: one copy.
    const std::vector<Vertex> v = {vertex(0, {5, 0}, {1, 0}), vertex(1, {7, 5}), vertex(2, {5, 7}),
                                   vertex(3, {9, 5}),         vertex(4, {5, 9}), vertex(5, {7, 7})};
    Batching b(v, {0, 1, 2, 3, 0, 4, 0, 2, 5}, 4, 2);
    ASSERT_EQ(b.result, 0);
    ASSERT_EQ(b.batches.batchCount, 2);
    EXPECT_EQ(b.row(1), (std::vector<int32_t>{9, 5, 0, 0}));
    int copies = 0;
    for (const Vertex& out : b.out) copies += out.id == 0.0f ? 1 : 0;
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(b.vertexCount, 7);
    // Batch 0 holds source triangles 0 and 2, which share one copy of s;
    // batch 1 (source triangle 1, now third) has its own.
    EXPECT_EQ(b.indices[0], b.indices[3]);
    EXPECT_NE(b.indices[0], b.indices[7]);
    EXPECT_EQ(b.corner(0, 0).bones[0], 0.0f);
    EXPECT_EQ(b.corner(2, 1).bones[0], 1.0f);
}

TEST(QelvBoneBatchesTest, AZeroWeightMakesItsIndexZero) {
    // Bone 3 has no weight in the first vertex: it is not a member through
    // it, and its index there becomes 0 though 3 is member 1 of the batch.
    const std::vector<Vertex> v = {vertex(0, {8, 3}, {1, 0}), vertex(1, {8, 3}), vertex(2, {3, 8})};
    Batching b(v, {0, 1, 2}, 4, 2);
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.row(0), (std::vector<int32_t>{8, 3, 0, 0}));
    EXPECT_EQ(b.corner(0, 0).bones[0], 0.0f);
    EXPECT_EQ(b.corner(0, 0).bones[1], 0.0f);
    EXPECT_EQ(b.corner(0, 1).bones[1], 1.0f);
}

TEST(QelvBoneBatchesTest, BytesOfIndicesAreRewrittenInTheirOwnType) {
    // Weights as floats, indices as four bytes (UBYTE4), stride 20.
    std::vector<uint8_t> data(3 * 20, 0);
    const uint8_t bones[3][4] = {{40, 30, 0, 0}, {30, 20, 0, 0}, {20, 40, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        const float w[4] = {0.5f, 0.5f, 0, 0};
        std::memcpy(&data[i * 20], w, sizeof(w));
        std::memcpy(&data[i * 20 + 16], bones[i], 4);
    }
    std::vector<int32_t> indices = {0, 1, 2};
    QelvBoneBatches batches;
    int32_t count = 0;
    void* out = nullptr;
    ASSERT_EQ(QelvBoneBatches_Create(&batches, &count, &out, indices.data(), 3, data.data(), 20, 0, QELV_POD_FLOAT, 16,
                                     QELV_POD_UBYTE4, 1, 16, 2),
              0);
    ASSERT_EQ(count, 3);
    const uint8_t* p = static_cast<const uint8_t*>(out);
    EXPECT_EQ(p[16], 0);  // 40 is member 0
    EXPECT_EQ(p[17], 1);  // 30 is member 1
    EXPECT_EQ(p[2 * 20 + 16], 2);
    EXPECT_EQ(p[2 * 20 + 17], 0);
    QelvMemory_Free(out);
    QelvBoneBatches_Release(&batches);
}

TEST(QelvBoneBatchesTest, Failures) {
    // Five distinct bones among the corners of one triangle with room for 4.
    {
        const std::vector<Vertex> v = {vertex(0, {1, 2}), vertex(1, {3, 4}), vertex(2, {5, 1})};
        Batching b(v, {0, 1, 2}, 4, 2);
        EXPECT_EQ(b.result, -1);
        EXPECT_EQ(b.batches.batches, nullptr);
        EXPECT_EQ(b.batches.batchCount, 0);
        EXPECT_EQ(b.vertexCount, -1);
    }
    // A negative bone with a weight.
    {
        const std::vector<Vertex> v = {vertex(0, {-1, 2}), vertex(1, {2, 2}), vertex(2, {2, 2})};
        Batching b(v, {0, 1, 2}, 4, 2);
        EXPECT_EQ(b.result, -1);
    }
    // A corner naming no vertex.
    {
        const std::vector<Vertex> v = {vertex(0, {1, 2}), vertex(1, {1, 2}), vertex(2, {1, 2})};
        Batching b(v, {0, 1, 3}, 4, 2);
        EXPECT_EQ(b.result, -1);
    }
    // Bones per vertex outside 1-4 leave the record as it was.
    for (int32_t bones : {0, 5}) {
        QelvBoneBatches record;
        std::memset(&record, 0x5A, sizeof(record));
        QelvBoneBatches before = record;
        int32_t count = 0;
        void* out = nullptr;
        const Vertex v[3] = {vertex(0, {1}), vertex(1, {1}), vertex(2, {1})};
        int32_t indices[3] = {0, 1, 2};
        EXPECT_EQ(QelvBoneBatches_Create(&record, &count, &out, indices, 3, v, kStride, kWeightOffset, QELV_POD_FLOAT,
                                         kIndexOffset, QELV_POD_FLOAT, 1, 4, bones),
                  -1);
        EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0) << bones;
    }
}

TEST(QelvBoneBatchesTest, MoreThanFiveHundredTwelveBatchesAreRefused) {
    // Each triangle has a bone of its own: one batch per triangle.
    auto build = [](int triangles) {
        std::vector<Vertex> v;
        std::vector<int32_t> indices;
        for (int t = 0; t < triangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                indices.push_back(static_cast<int32_t>(v.size()));
                v.push_back(vertex(static_cast<float>(t), {static_cast<float>(t)}, {1}));
            }
        }
        return Batching(v, indices, 4, 1);
    };
    {
        Batching fits = build(512);
        ASSERT_EQ(fits.result, 0);
        EXPECT_EQ(fits.batches.batchCount, 512);
    }
    Batching over = build(513);
    EXPECT_EQ(over.result, -1);
    EXPECT_EQ(over.batches.batchCount, 0);
}

TEST(QelvBoneBatchesTest, ReleaseKeepsTheRowLength) {
    const std::vector<Vertex> v = {vertex(0, {1}), vertex(1, {1}), vertex(2, {1})};
    Batching b(v, {0, 1, 2}, 8, 1);
    ASSERT_EQ(b.result, 0);
    QelvBoneBatches_Release(&b.batches);
    EXPECT_EQ(b.batches.batches, nullptr);
    EXPECT_EQ(b.batches.batchBoneCount, nullptr);
    EXPECT_EQ(b.batches.batchOffset, nullptr);
    EXPECT_EQ(b.batches.batchCount, 0);
    EXPECT_EQ(b.batches.batchBoneMax, 8);
}

TEST(QelvBoneBatchesTest, Containers) {
    CBatch full, more, some, partial;
    CBatch_Constructor(&full);
    CBatch_SetSize(&full, 3);
    for (int32_t b : {1, 2, 3}) EXPECT_EQ(CBatch_Add(&full, b), 1);
    EXPECT_EQ(CBatch_Add(&full, 2), 1);   // already a member
    EXPECT_EQ(CBatch_Add(&full, 4), 0);   // full
    EXPECT_EQ(CBatch_Add(&full, -1), 0);  // negative
    CBatch_Constructor(&more);
    CBatch_SetSize(&more, 2);
    CBatch_Add(&more, 4);
    CBatch_Constructor(&some);
    CBatch_SetSize(&some, 2);
    CBatch_Add(&some, 1);
    CBatch_Add(&some, 2);
    EXPECT_EQ(CBatch_TestMerge(&full, &more), -1);
    EXPECT_EQ(CBatch_TestMerge(&full, &some), 0);
    EXPECT_EQ(CBatch_Contains(&full, &some), 1);
    EXPECT_EQ(CBatch_Contains(&some, &full), 0);
    CBatch_CopyConstructor(&partial, &some);
    CBatch_SetSize(&partial, 4);  // empties it
    CBatch_Add(&partial, 2);
    CBatch_Add(&partial, 7);
    EXPECT_EQ(CBatch_TestMerge(&partial, &some), 1);
    CBatch_Merge(&partial, &some);
    int32_t members[4] = {0, 0, 0, 0}, count = 0;
    CBatch_Write(&partial, members, &count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(members[2], 1);
    for (CBatch* b : {&full, &more, &some, &partial}) CBatch_Destructor(b);

    CStdVectorInt list;
    CStdVectorInt_Constructor(&list, 16);
    for (int32_t i = 0; i < 15; ++i) CStdVectorInt_PushBack(&list, i);
    EXPECT_EQ(list.capacity, 16);
    CStdVectorInt_PushBack(&list, 15);  // the count reached capacity - 1
    EXPECT_EQ(list.capacity, 80);
    EXPECT_EQ(CStdVectorInt_Size(&list), 16);
    EXPECT_EQ(CStdVectorInt_At(&list, 15), 15);
    CStdVectorInt_Destructor(&list);
    EXPECT_EQ(list.capacity, 0);

    CGrowableArray array;
    CGrowableArray_Constructor(&array, 3);
    const char abc[] = "abcdef";
    CGrowableArray_Append(&array, abc, 2);
    EXPECT_EQ(CGrowableArray_size(&array), 2);
    EXPECT_EQ(*static_cast<char*>(CGrowableArray_last(&array)), 'd');
    void* data = nullptr;
    EXPECT_EQ(CGrowableArray_Surrender(&array, &data), 2);
    EXPECT_EQ(CGrowableArray_size(&array), 0);
    EXPECT_EQ(std::memcmp(data, abc, 6), 0);
    QelvMemory_Free(data);
    CGrowableArray_Destructor(&array);
}

}  // namespace
