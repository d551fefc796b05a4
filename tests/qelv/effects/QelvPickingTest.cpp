// World and screen boxes of mesh nodes, picking, the on-screen test and
// node overlap, on models read from scenes in memory (no GL needed).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EffectsScenes.h"
#include "QelvMath.h"
#include "QelvModelPicking.h"

namespace {

using qelvtest::SceneModel;

// Picking and on-screen tests use a 64 × 64 surface, so the centre is at 32, 32.
constexpr int kWidth = 64;
constexpr int kHeight = 64;

// Cubes of half size 2: node 0 at x = -5, node 1 at the origin, node 2 at
// x = 5, node 3 again at the origin; node 4 far behind, beyond the far
// plane.
qelvtest::PodSceneDesc cubes() {
    // Node 4 sits 210 units from the camera, past the far plane at 100, and gets the off-screen
    // treatment.
    qelvtest::PodSceneDesc d;
    d.meshes = {qelvtest::cubeMesh(2.0f)};
    d.nodes = {qelvtest::meshNode(0, "left", -5, 0, 0), qelvtest::meshNode(0, "middle", 0, 0, 0),
               qelvtest::meshNode(0, "right", 5, 0, 0), qelvtest::meshNode(0, "twin", 0, 0, 0),
               qelvtest::meshNode(0, "far", 0, 0, -200)};
    d.meshNodeCount = 5;
    return d;
}

class QelvPickingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scene is read into the model, and the context gets only the surface size; the rest
        // is zeroed.
        ASSERT_TRUE(scene_.read(cubes()));
        std::memset(&ctx_, 0, sizeof(ctx_));
        ctx_.surfaceWidth = kWidth;
        ctx_.surfaceHeight = kHeight;
        QelvCamera_Create(&camera_, 0);
        const float eye[3] = {0, 0, 10}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        QelvCamera_LookAt(&camera_, eye, target, up);
        // A 90° field of view with aspect 1 and planes 1 to 100. At distance d the view spans d on
        // each side of the centre, which gives the pixel numbers below.
        QelvCamera_Project(&camera_, static_cast<float>(QELV_PI / 2), 1.0f, 1.0f, 100.0f);
    }
    QelvModel* model() { return &scene_.model; }
    void screenBoxes() {
        QelvModel_UpdateModelBoundingBox(model(), nullptr);
        QelvModel_CalcScreenBBox(&ctx_, model(), &camera_);
    }
    std::vector<uint32_t> pick(float x, float y, uint32_t maximum) {
        const float point[2] = {x, y};
        // count and hits are pre-filled with 99 and 77, so a result that Pick did not write would
        // show up. The vector is cut to the returned count.
        uint32_t count = 99;
        std::vector<uint32_t> hits(8, 77);
        QelvModel_Pick(model(), nullptr, point, &count, hits.data(), maximum);
        hits.resize(count);
        return hits;
    }
    const QelvBoundingBox& screen(uint32_t n) { return model()->screenBoxes[n]; }
    SceneModel scene_;
    QelvRuntimeContext ctx_;
    QelvCamera camera_;
};

TEST_F(QelvPickingTest, WorldBoxesFollowTheNodesAndTheExtraMatrix) {
    QelvModel_UpdateModelBoundingBox(model(), nullptr);
    const QelvBoundingBox& right = model()->nodeBoxes[2];
    // The right cube at x = 5 with half size 2 spans 3 to 7. Corner 0 holds the minimum and corner
    // 7 the maximum.
    EXPECT_FLOAT_EQ(right.corners[0][0], 3.0f);
    EXPECT_FLOAT_EQ(right.corners[7][0], 7.0f);
    EXPECT_FLOAT_EQ(right.corners[7][1], 2.0f);
    float extra[16];
    QelvMatrix_Translate(extra, 0, 10, 0);
    // The extra matrix is applied on top of the node: y moves from −2..2 to 8..12.
    QelvModel_UpdateMeshNodeBoundingBox(model(), 2, extra);
    EXPECT_FLOAT_EQ(right.corners[0][1], 8.0f);
    EXPECT_FLOAT_EQ(right.corners[7][1], 12.0f);
    // Indices past the mesh nodes change nothing.
    QelvModel_UpdateMeshNodeBoundingBox(model(), 5, extra);
    QelvModel_UpdateMeshNodeBoundingBox(nullptr, 0, extra);
}

TEST_F(QelvPickingTest, ASkinnedMeshWithoutBatchesIsPlacedByItsNode) {
    // The mesh is marked skinned but has no bone batches. The box still follows the node (x from
    // 3) and the extra matrix (z from −2 + 1 = −1).
    model()->scene.meshes[0].skinned = 1;  // claims skinning, has no batch
    ASSERT_EQ(model()->scene.meshes[0].boneBatches.batchCount, 0);
    float extra[16];
    QelvMatrix_Translate(extra, 0, 0, 1);
    QelvModel_UpdateMeshNodeBoundingBox(model(), 2, extra);
    EXPECT_FLOAT_EQ(model()->nodeBoxes[2].corners[0][0], 3.0f);
    EXPECT_FLOAT_EQ(model()->nodeBoxes[2].corners[0][2], -1.0f);
}

TEST_F(QelvPickingTest, ScreenBoxesArePixelsFromTheTopLeft) {
    screenBoxes();
    // The middle cube: its near face (at distance 8) spans 2 / 8 of the half
    // width on each side of the centre.
    const QelvBoundingBox& middle = screen(1);
    // The near face at z = 2 is 8 units from the eye, where the view spans 8 each way. Half size 2
    // is a quarter of that: 32 × 2 / 8 = 8 pixels.
    EXPECT_NEAR(middle.corners[3][0], 32.0f - 8.0f, 1e-3);  // smallest x
    EXPECT_NEAR(middle.corners[4][0], 32.0f + 8.0f, 1e-3);  // largest x
    // Screen y grows downward, so the top is the smaller value.
    EXPECT_NEAR(middle.corners[2][1], 32.0f - 8.0f, 1e-3);  // top
    EXPECT_NEAR(middle.corners[1][1], 32.0f + 8.0f, 1e-3);  // bottom
    EXPECT_GT(middle.centre[2], -1.0f);
    EXPECT_LT(middle.centre[2], 1.0f);
    // The right cube lies right of the middle one.
    EXPECT_GT(screen(2).corners[3][0], 32.0f);
    // Beyond the far plane: off screen.
    for (int k = 0; k < 8; ++k) {
        // A node past the far plane gets all its corners set to zero, not projected.
        EXPECT_EQ(screen(4).corners[k][0], 0.0f);
        EXPECT_EQ(screen(4).corners[k][1], 0.0f);
    }
}

TEST_F(QelvPickingTest, PickingFindsTheNodesUnderAPointInNodeOrder) {
    screenBoxes();
    // Nodes 1 and 3 share the origin. A maximum of 1 keeps only the first in node order, and 0
    // returns none.
    EXPECT_EQ(pick(32, 32, 8), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(pick(32, 32, 1), (std::vector<uint32_t>{1}));
    EXPECT_EQ(pick(32, 32, 0), (std::vector<uint32_t>{}));
    // The right cube's near face spans x 3..7 at distance 8: pixels 32 + 12 to 32 + 28, so 54
    // falls inside. The left cube likewise spans 4 to 20, which contains 10.
    EXPECT_EQ(pick(54, 32, 8), (std::vector<uint32_t>{2}));
    EXPECT_EQ(pick(10, 32, 8), (std::vector<uint32_t>{0}));
    EXPECT_EQ(pick(32, 2, 8), (std::vector<uint32_t>{}));
    // Exactly on an edge is a miss.
    const float left = screen(1).corners[3][0];
    // The inside test is strict, so a point exactly on the left edge or the top edge misses.
    EXPECT_EQ(pick(left, 32, 8), (std::vector<uint32_t>{}));
    EXPECT_EQ(pick(left + 0.01f, 32, 8), (std::vector<uint32_t>{1, 3}));
    const float top = screen(1).corners[2][1];
    EXPECT_EQ(pick(32, top, 8), (std::vector<uint32_t>{}));
}

TEST_F(QelvPickingTest, AHiddenNodeIsNeverPicked) {
    // Disabling rendering of node 1 zeroes its screen box and removes it from picking. Its twin at
    // the same place is still found.
    QelvPODModel_EnableNodeRendering(&model()->scene, 1, 0);
    screenBoxes();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(screen(1).corners[k][0], 0.0f);
        EXPECT_EQ(screen(1).corners[k][1], 0.0f);
    }
    EXPECT_EQ(pick(32, 32, 8), (std::vector<uint32_t>{3}));
    // A point at 0, 0 matches the hidden node's zeroed corners, yet it is not reported.
    EXPECT_EQ(pick(0, 0, 8), (std::vector<uint32_t>{}));
}

TEST_F(QelvPickingTest, OnScreenMeansDepthInRangeAndTheBoxWithinTheSurface) {
    screenBoxes();
    EXPECT_EQ(QelvModel_IsNodeInScreen(&ctx_, model(), 1), 1);
    EXPECT_EQ(QelvModel_IsNodeInScreen(&ctx_, model(), 4), 0);  // beyond the far plane
    // Node index 9 is out of range and gives 0.
    EXPECT_EQ(QelvModel_IsNodeInScreen(&ctx_, model(), 9), 0);
    struct Case {
        const char* name;
        float minX, maxX, top, bottom, z;
        int expected;
    };
    // The limits are inclusive: x and y from 0 to 64, and depth from −1 to 1 on every corner. So
    // 64 and 1.0 pass, while 65, −1, 1.01 and −1.01 fail.
    const Case cases[] = {
        {"the whole surface", 0, 64, 0, 64, 0.5f, 1},
        {"one pixel past the right edge", 10, 65, 10, 20, 0.5f, 0},
        {"one pixel past the bottom", 10, 20, 10, 65, 0.5f, 0},
        {"left of the surface", -1, 20, 10, 20, 0.5f, 0},
        {"above the surface", 10, 20, -1, 20, 0.5f, 0},
        {"a corner before the near plane", 10, 20, 10, 20, -1.01f, 0},
        {"a corner beyond the far plane", 10, 20, 10, 20, 1.01f, 0},
        {"depth at the limits", 10, 20, 10, 20, 1.0f, 1},
    };
    for (const Case& c : cases) {
        QelvBoundingBox& box = model()->screenBoxes[0];
        for (int k = 0; k < 8; ++k) {
            // Bit 4 of the corner index picks max or min x, and bit 2 picks top or bottom. Only
            // corner 5 gets the case's depth, so one bad corner alone decides.
            box.corners[k][0] = (k & 4) ? c.maxX : c.minX;
            box.corners[k][1] = (k & 2) ? c.top : c.bottom;
            box.corners[k][2] = (k == 5) ? c.z : 0.0f;
        }
        EXPECT_EQ(QelvModel_IsNodeInScreen(&ctx_, model(), 0), c.expected) << c.name;
    }
}

TEST_F(QelvPickingTest, NodesOverlapByTheirWorldBoxes) {
    SceneModel other;
    ASSERT_TRUE(other.read(cubes()));
    QelvModel_UpdateModelBoundingBox(model(), nullptr);
    float shift[16];
    QelvMatrix_Translate(shift, 3, 0, 0);
    // The other model's boxes are moved 3 in x, so its middle cube spans 1 to 5.
    QelvModel_UpdateModelBoundingBox(&other.model, shift);
    float depth[3] = {-1, -1, -1};
    // The middle cube (-2 to 2) against the other model's middle cube moved
    // to 1 to 5: one unit deep in x, four in y and z.
    EXPECT_EQ(QelvModel_TestNodes(model(), 1, &other.model, 1, depth), 1);
    // The depths are the overlap on each axis: x from 1 to 2 is 1, and y from −2 to 2 is 4.
    EXPECT_FLOAT_EQ(depth[0], 1.0f);
    EXPECT_FLOAT_EQ(depth[1], 4.0f);
    // Node 0 (−7..−3) and the other node 2 (6..10) do not meet, and a null depth pointer is
    // accepted.
    EXPECT_EQ(QelvModel_TestNodes(model(), 0, &other.model, 2, nullptr), 0);
    EXPECT_EQ(QelvModel_TestNodesByName(model(), "middle", &other.model, "middle", depth), 1);
    // An out-of-range index, or a name that no node has, gives 0 and leaves the depth array
    // untouched.
    EXPECT_EQ(QelvModel_TestNodes(model(), 7, &other.model, 1, depth), 0);
    float untouched[3] = {-7, -7, -7};
    EXPECT_EQ(QelvModel_TestNodesByName(model(), "middle", &other.model, "nobody", untouched), 0);
    EXPECT_EQ(QelvModel_TestNodesByName(model(), "nobody", &other.model, "middle", untouched), 0);
    EXPECT_FLOAT_EQ(untouched[0], -7.0f);
    EXPECT_FLOAT_EQ(untouched[2], -7.0f);
}

}  // namespace
