// Scene and node frames, key interpolation, override transforms, the
// world-matrix cache, bone matrices, cameras, lights and planes over read
// POD scenes.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PodScenes.h"
#include "QelvMath.h"
#include "QelvPODScene.h"

namespace {

using namespace qelvtest;

// Reads POD scenes that are built in memory by writePodScene and checks how the scene model
// animates them: the scene frame and per-node frames, key interpolation, transform overrides, the
// cached world matrices, bone matrices, cameras, lights and plane queries. The fixture zeroes a
// scene in SetUp, reads one image per test through read, and releases the scene in TearDown. Nodes
// are indexed in the order their description lists them, and tests reach into scene_.impl for the
// scene's frame state. In richScene, the box is node 0, the camera node 2, Bone1 node 3 and Bone2
// node 4.
void expectMatrix(const float* actual, const float* expected, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4f) << what << " element " << i;
}

// Each frame's key is (frame, 0, 0), so a node's x position reads back the frame it was evaluated
// at.
std::vector<float> positionKeys(uint32_t frames) {
    std::vector<float> keys;
    for (uint32_t f = 0; f < frames; ++f) {
        keys.push_back(static_cast<float>(f));
        keys.push_back(0.0f);
        keys.push_back(0.0f);
    }
    return keys;
}

class QelvPODAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        QelvPOD_SetProgressLines(0);
        // A zeroed scene lets TearDown release a scene that was never read.
        std::memset(&scene_, 0, sizeof(scene_));
    }
    void TearDown() override { QelvPODModel_Release(&scene_); }
    void read(const PodSceneDesc& d) {
        // The scene refers into these bytes (the box's static key lies in them), so image_ is kept
        // in the fixture until TearDown.
        image_ = writePodScene(d).bytes();
        ASSERT_EQ(QelvPODModel_ReadFromMemory(&scene_, image_.data(), static_cast<uint32_t>(image_.size()), nullptr, 0,
                                              nullptr, 0),
                  0);
    }
    // A scene of `frames` frames with animated nodes "A" and "B" moving along
    // x by one unit a frame.
    void readAnimated(uint32_t frames) {
        PodSceneDesc d;
        d.frameCount = frames;
        for (const char* name : {"A", "B"}) {
            PodNodeDesc n;
            n.name = name;
            // A scene with zero frames still gets one key per node.
            n.positionKeys = positionKeys(frames > 0 ? frames : 1);
            n.animationFlags = QELV_POD_ANIM_POSITION;
            d.nodes.push_back(n);
        }
        read(d);
    }
    QelvPODNode& node(uint32_t i) { return scene_.nodes[i]; }
    // A node's full frame is its whole frame number plus frameFraction.
    float nodeFrame(uint32_t i) { return static_cast<float>(node(i).frame) + node(i).frameFraction; }
    void world(uint32_t i, float* out) { QelvPODModel_GetWorldMatrix(&scene_, out, &node(i)); }
    QelvPODScene scene_;
    std::vector<uint8_t> image_;
};

// ---- frames ----

TEST_F(QelvPODAnimationTest, SceneFramesWrapByTheLastFrameAndNodesFollow) {
    readAnimated(100);
    struct Case {
        float frame;
        uint32_t sceneIndex;
        float sceneBlend;
        float nodeFrame;
    };
    // The scene keeps 99 at 99 exactly, where the nodes wrap to 0.
    const Case cases[] = {{99.0f, 99, 0.0f, 0.0f},
                          {100.0f, 1, 0.0f, 1.0f},
                          {250.5f, 52, 0.5f, 52.5f},
                          {198.0f, 99, 0.0f, 0.0f},
                          {42.25f, 42, 0.25f, 42.25f}};
    // Frames wrap by the last frame, 99, not by the count: 100 becomes 1, and 250.5 - 2 x 99 =
    // 52.5 gives index 52 with blend 0.5.
    for (const Case& c : cases) {
        // Node 0 is put back at frame 0 before each case, so its frame moves from the same start
        // every time.
        QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(0), 0.0f);
        QelvPODModel_SetFrame(&scene_, c.frame);
        // The raw frame is stored unchanged; only the index and blend are wrapped.
        EXPECT_EQ(scene_.impl->frame, c.frame);
        EXPECT_EQ(scene_.impl->frameIndex, c.sceneIndex) << c.frame;
        EXPECT_FLOAT_EQ(scene_.impl->blend, c.sceneBlend) << c.frame;
        EXPECT_FLOAT_EQ(nodeFrame(0), c.nodeFrame) << c.frame;
    }
}

TEST_F(QelvPODAnimationTest, NodesMoveRelativeToWhereTheyAreAtTheirOwnSpeed) {
    readAnimated(100);
    QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(0), 10.0f);
    QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(1), 10.0f);
    node(0).animationSpeed = 0.5f;
    // Each node advances from its own frame toward the scene frame, by the distance times its
    // speed: 10 + (20 - 10) x 0.5 = 15 for node 0, and 20 for node 1 at speed 1.
    QelvPODModel_SetFrame(&scene_, 20.0f);
    EXPECT_FLOAT_EQ(nodeFrame(0), 15.0f);
    EXPECT_FLOAT_EQ(nodeFrame(1), 20.0f);
    // Behind the node, the scene frame is reached forward across the end:
    // from 20 to 5 is 84 frames on.
    node(0).animationSpeed = 1.0f;
    QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(0), 20.0f);
    QelvPODModel_SetFrame(&scene_, 5.0f);
    EXPECT_FLOAT_EQ(nodeFrame(0), 5.0f);
    // A node with animation disabled stays.
    QelvPODModel_EnableNodeAnimation(&scene_, 1, 0);
    const float before = nodeFrame(1);
    QelvPODModel_SetFrame(&scene_, 60.0f);
    EXPECT_EQ(nodeFrame(1), before);
}

TEST_F(QelvPODAnimationTest, NodeFrameSetters) {
    readAnimated(100);
    // By index, a frame wraps by the frame count: 105.5 becomes frame 5 with fraction 0.5.
    EXPECT_EQ(QelvPODModel_SetNodeAnimationFrame(&scene_, 0, 105.5f), 0);
    EXPECT_EQ(node(0).frame, 5u);
    EXPECT_EQ(node(0).frameFraction, 0.5f);
    EXPECT_EQ(QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(1), 142.25f), 0);
    EXPECT_EQ(node(1).frame, 142u);  // no wrap: the caller keeps it in range
    EXPECT_EQ(node(1).frameFraction, 0.25f);
    // The error codes differ by lookup: a bad index gives -12 and an unknown name gives -11.
    EXPECT_EQ(QelvPODModel_SetNodeAnimationFrame(&scene_, 2, 1.0f), -12);
    EXPECT_EQ(QelvPODModel_SetNodeAnimationFrameByName(&scene_, "B", 7.0f), 0);
    EXPECT_EQ(node(1).frame, 7u);
    EXPECT_EQ(QelvPODModel_SetNodeAnimationFrameByName(&scene_, "C", 7.0f), -11);
    // Time: frames per second (30 when the file gives none) x seconds.
    EXPECT_EQ(QelvPODModel_SetNodeAnimationTimeByName(&scene_, "A", 0.5f), 0);
    // 0.5 seconds at the default 30 frames a second is frame 15.
    EXPECT_EQ(node(0).frame, 15u);
    EXPECT_EQ(QelvPODModel_SetNodeAnimationTimeByName(&scene_, "nobody", 0.5f), -11);
    // Capture is started and stopped around this one call, so only its own log line is taken.
    vi_log_capture_start();
    // The time setter by index reports a bad index with -1 and one log line, not with -12.
    EXPECT_EQ(QelvPODModel_SetNodeAnimationTime(&scene_, 7, 1.0f), -1);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "illegal node index 7");
}

TEST_F(QelvPODAnimationTest, OneFrameNegativeAndHugeFrames) {
    readAnimated(1);  // the read itself evaluates frame 0
    QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(0), 0.0f);
    QelvPODModel_SetFrame(&scene_, 5.0f);
    // With one frame there is nothing to move between: frame 5 gives index 0, blend 0 and node
    // frame 0.
    EXPECT_EQ(scene_.impl->frameIndex, 0u);
    EXPECT_EQ(scene_.impl->blend, 0.0f);
    EXPECT_EQ(nodeFrame(0), 0.0f);
    QelvPODModel_Release(&scene_);

    readAnimated(100);
    // A negative frame is stored as 0; NaN and 1e30 still leave every index inside 0..99.
    QelvPODModel_SetFrame(&scene_, -3.0f);
    EXPECT_EQ(scene_.impl->frame, 0.0f);
    EXPECT_EQ(scene_.impl->frameIndex, 0u);
    QelvPODModel_SetFrame(&scene_, NAN);
    EXPECT_EQ(scene_.impl->frameIndex, 0u);
    QelvPODModel_SetFrame(&scene_, 1e30f);
    EXPECT_LE(scene_.impl->frameIndex, 99u);
    EXPECT_LT(nodeFrame(0), 99.0f);
    QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(0), -5.0f);
    EXPECT_EQ(nodeFrame(0), 0.0f);
    QelvPODModel_SetNodeAnimationFrame(&scene_, 0, 1e30f);
    EXPECT_LT(nodeFrame(0), 100.0f);
    // Speed that would run a node backwards past the start holds it at 0.
    node(1).animationSpeed = -50.0f;
    QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(1), 10.0f);
    QelvPODModel_SetFrame(&scene_, 20.0f);
    EXPECT_EQ(nodeFrame(1), 0.0f);
}

TEST_F(QelvPODAnimationTest, TheLastFrameHoldsItsOwnKey) {
    readAnimated(100);
    QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(0), 99.5f);
    float m[16];
    // Frame 99.5 still gives x = 99 exactly, as does the out-of-range node frame 250, so nothing
    // is read past the last key.
    QelvPODModel_GetTranslationMatrix(&scene_, m, &node(0));
    EXPECT_EQ(m[12], 99.0f);
    QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(0), 250.0f);
    QelvPODModel_GetTranslationMatrix(&scene_, m, &node(0));
    EXPECT_EQ(m[12], 99.0f);
}

// ---- interpolation ----

TEST_F(QelvPODAnimationTest, KeysAreInterpolatedAtTheNodesFrame) {
    PodSceneDesc d;
    d.frameCount = 3;
    PodNodeDesc n;
    n.name = "N";
    // The position keys are (0,0,0), (4,8,0), (0,0,0); at frame 0.25 this gives (1, 2, 0). The
    // scale keys' first three floats are (1,1,1), then (3,5,1), giving 1.5 and 2.0.
    n.positionKeys = {0, 0, 0, 4, 8, 0, 0, 0, 0};
    // Scale keys are 7 floats each; only the first three are used.
    n.scaleKeys = {1, 1, 1, 9, 9, 9, 9, 3, 5, 1, 9, 9, 9, 9, 1, 1, 1, 9, 9, 9, 9};
    // Rotation keys stored (x, y, z, w); held with w negated.
    n.rotationKeys = {0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1};
    n.animationFlags = QELV_POD_ANIM_POSITION | QELV_POD_ANIM_SCALE | QELV_POD_ANIM_ROTATION;
    PodNodeDesc indexed;
    indexed.name = "I";
    indexed.positionKeys = {7, 0, 0, 5, 0, 0};
    // positionIndex holds a float offset into positionKeys for each frame.
    indexed.positionIndex = {3, 0, 3};
    indexed.animationFlags = QELV_POD_ANIM_POSITION;
    PodNodeDesc matrices;
    matrices.name = "M";
    // The matrix keys translate x by 0, 10 and 20, one key per frame.
    for (int k = 0; k < 3; ++k) {
        float t[16];
        QelvMatrix_Translate(t, static_cast<float>(10 * k), 0, 0);
        matrices.matrixKeys.insert(matrices.matrixKeys.end(), t, t + 16);
    }
    matrices.animationFlags = QELV_POD_ANIM_MATRIX;
    d.nodes = {n, indexed, matrices};
    read(d);

    // Every node's frame is set directly at 0.25; node 1 then reads 5 + 0.25 x (7 - 5) = 5.5.
    for (int i = 0; i < 3; ++i) QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(i), 0.25f);
    float m[16];
    QelvPODModel_GetTranslationMatrix(&scene_, m, &node(0));
    EXPECT_FLOAT_EQ(m[12], 1.0f);
    EXPECT_FLOAT_EQ(m[13], 2.0f);
    QelvPODModel_GetScalingMatrix(&scene_, m, &node(0));
    EXPECT_FLOAT_EQ(m[0], 1.5f);
    EXPECT_FLOAT_EQ(m[5], 2.0f);
    QelvPODModel_GetRotationMatrix(&scene_, m, &node(0));
    expectMatrix(m, g_sMatIdentity, "identity rotation");
    // By the index array: frame 0 -> offset 3 (5), frame 1 -> offset 0 (7).
    QelvPODModel_GetTranslationMatrix(&scene_, m, &node(1));
    EXPECT_FLOAT_EQ(m[12], 5.5f);
    // Matrix keys are taken at the frame, not interpolated.
    QelvPODModel_SetNodeAnimationFrameA(&scene_, &node(2), 1.75f);
    QelvPODModel_GetTransformationMatrix(&scene_, m, &node(2));
    // Frame 1.75 takes frame 1's key, 10, not 17.5; the world matrix agrees.
    EXPECT_EQ(m[12], 10.0f);
    float w[16];
    world(2, w);
    EXPECT_EQ(w[12], 10.0f);
    // A node without keys of a kind gets the identity.
    QelvPODModel_GetTransformationMatrix(&scene_, m, &node(0));
    expectMatrix(m, g_sMatIdentity, "no matrix keys");
}

// ---- overrides and the cache ----

TEST_F(QelvPODAnimationTest, APositionOverrideFollowsTheAnimationAndMovesTheChildren) {
    read(richScene());
    // Moving to frame 2 puts Bone1 at x = 2.
    QelvPODModel_SetFrame(&scene_, 2.0f);  // Bone1 at x = 2
    float w[16];
    world(4, w);  // Bone2: one up from Bone1
    EXPECT_FLOAT_EQ(w[12], 2.0f);
    EXPECT_FLOAT_EQ(w[13], 1.0f);

    QelvPODModel_SetNodePosition(&scene_, 3, 1.0f, 2.0f, 3.0f);
    // A position override sets both bits of 0x24 in nodeFlags. The override is added to the
    // animated place, giving x = 2 + 1, and it moves child Bone2 too.
    EXPECT_EQ(node(3).nodeFlags & 0x24u, 0x24u);
    world(3, w);
    EXPECT_FLOAT_EQ(w[12], 3.0f);
    EXPECT_FLOAT_EQ(w[13], 2.0f);
    EXPECT_FLOAT_EQ(w[14], 3.0f);
    world(4, w);
    EXPECT_FLOAT_EQ(w[12], 3.0f);
    EXPECT_FLOAT_EQ(w[13], 3.0f);

    // The override applies after the animated matrix: a rotation override
    // turns the animated offset too.
    QelvPODModel_SetNodePosition(&scene_, 3, 0, 0, 0);
    QelvPODModel_SetNodeRotation(&scene_, 3, 0, 0, 90.0f);
    world(3, w);
    EXPECT_NEAR(w[12], 0.0f, 1e-5f);
    // The animated offset (2, 0) is turned by the 90 degree override to (0, 2).
    EXPECT_NEAR(w[13], 2.0f, 1e-5f);

    QelvPODModel_ResetNodeTransform(&node(3));
    world(3, w);
    EXPECT_FLOAT_EQ(w[12], 2.0f);
    EXPECT_NEAR(w[13], 0.0f, 1e-6f);
    world(4, w);
    EXPECT_FLOAT_EQ(w[12], 2.0f);

    const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 0, 0, 1};
    // A matrix override leaves only 0x20 of the bits in 0x3C set. It applies after the animated x
    // of 2: 2 x 2 + 5 = 9.
    QelvPODModel_SetNodeMatrix(&scene_, 3, m);
    EXPECT_EQ(node(3).nodeFlags & 0x3Cu, 0x20u);
    world(3, w);
    EXPECT_FLOAT_EQ(w[12], 9.0f);
    EXPECT_FLOAT_EQ(w[0], 2.0f);
    QelvPODModel_SetNodeScale(&scene_, 3, 3.0f, 3.0f, 3.0f);
    world(3, w);
    // A scale set after the matrix override replaces its scale of 2 with 3.
    EXPECT_FLOAT_EQ(w[0], 3.0f);
}

TEST_F(QelvPODAnimationTest, TheWorldMatrixIsComputedOnceBetweenChanges) {
    read(richScene());
    float w[16], again[16];
    world(0, w);
    EXPECT_EQ(w[12], 1.0f);
    // The box's static key lies in the image; change it behind the cache's
    // back: the cached matrix stays until a setter marks the cache stale.
    float moved = 7.0f;
    // The key is written directly in memory, without a setter, so nothing marks the cache stale.
    std::memcpy(node(0).position, &moved, sizeof(moved));
    world(0, again);
    EXPECT_EQ(again[12], 1.0f);
    QelvPODModel_GetWorldMatrixNoCache(&scene_, again, &node(0));
    EXPECT_EQ(again[12], 7.0f);
    // Any setter, even one that only changes rendering, marks the cache stale, so the new position
    // appears.
    QelvPODModel_EnableNodeRendering(&scene_, 0, 1);
    world(0, again);
    EXPECT_EQ(again[12], 7.0f);
}

TEST_F(QelvPODAnimationTest, AChainOfThousandsOfNodesIsComposedWithoutDeepCalls) {
    // Node i's parent is i + 1, so every query of node 0 walks the whole
    // chain up before the cache holds it.
    PodSceneDesc d;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        PodNodeDesc nd;
        nd.name = "n";
        nd.parent = i + 1 < n ? i + 1 : -1;
        nd.staticPosition = {1, 0, 0};
        d.nodes.push_back(nd);
    }
    read(d);
    float w[16];
    world(0, w);
    // Each node adds one unit of x, so node 0 lies at 20000.
    EXPECT_FLOAT_EQ(w[12], static_cast<float>(n));
    // Setting a frame and querying again must give the same result for the full chain.
    QelvPODModel_SetFrame(&scene_, 0.0f);
    world(0, w);
    EXPECT_FLOAT_EQ(w[12], static_cast<float>(n));
}

// ---- bones, cameras, lights, planes ----

TEST_F(QelvPODAnimationTest, BoneMatricesCarryFrameZeroToTheBonesCurrentPlace) {
    read(richScene());
    QelvPODModel_SetFrame(&scene_, 2.0f);
    float m[16], expected[16];
    QelvPODModel_GetBoneWorldMatrix(&scene_, m, &node(0), &node(3));
    // inverse(Bone1 at frame 0 = identity) x Box at frame 0 (1, 2, 3), then
    // Bone1 now (x = 2).
    QelvMatrix_Translate(expected, 3.0f, 2.0f, 3.0f);
    expectMatrix(m, expected, "bone matrix");
}

TEST_F(QelvPODAnimationTest, BoneFramesOfASkinnedMeshNode) {
    read(richScene());
    // A null node returns -9. For the box, a mesh node, the call sets the frame of each of its
    // bones, nodes 3 and 4.
    EXPECT_EQ(QelvPODModel_SetMeshNodeBoneAnimationFrameA(&scene_, nullptr, 1.0f), -9);
    EXPECT_EQ(QelvPODModel_SetMeshNodeBoneAnimationFrameA(&scene_, &node(0), 2.5f), 0);
    EXPECT_FLOAT_EQ(nodeFrame(3), 2.5f);
    EXPECT_FLOAT_EQ(nodeFrame(4), 2.5f);
    EXPECT_EQ(QelvPODModel_SetMeshNodeBoneAnimationFrameByName(&scene_, "Box", 5.0f), 0);
    EXPECT_FLOAT_EQ(nodeFrame(3), 1.0f);  // above the last frame: by the frame count
    EXPECT_EQ(QelvPODModel_SetMeshNodeBoneAnimationFrame(&scene_, 9, 1.0f), -12);
    EXPECT_EQ(QelvPODModel_SetMeshNodeBoneAnimationFrameByName(&scene_, "nobody", 1.0f), -11);
    // A node that is no mesh node moves nothing.
    EXPECT_EQ(QelvPODModel_SetMeshNodeBoneAnimationFrame(&scene_, 3, 0.0f), 0);
    EXPECT_FLOAT_EQ(nodeFrame(3), 1.0f);
}

TEST_F(QelvPODAnimationTest, CamerasAndLights) {
    PodSceneDesc d = richScene();
    // At frame 1.5 the field of view lies halfway between the keys 0.2 and 0.3, which gives the
    // 0.25 returned below.
    d.cameras[0].fovKeys = {0.1f, 0.2f, 0.3f, 0.4f};
    PodLightDesc point;
    point.type = 0;
    d.lights.push_back(point);
    PodNodeDesc pointNode;
    pointNode.index = 1;
    pointNode.name = "Point";
    // Nodes keep their order of mesh nodes, then lights, so the new light node goes in at index 2.
    // Every parent index from 2 up moves up one, and the batch table names the bones as 4 and 5.
    d.nodes.insert(d.nodes.begin() + 2, pointNode);  // lights follow the mesh nodes
    for (PodNodeDesc& n : d.nodes) {
        if (n.parent >= 2) n.parent += 1;
    }
    d.meshes[0].batchTable = {4, 5, 0, 0};
    read(d);

    float from[3], to[3] = {-1, -1, -1}, up[3];
    QelvPODModel_SetFrame(&scene_, 1.5f);
    EXPECT_FLOAT_EQ(QelvPODModel_GetCameraPos(&scene_, from, to, 0), 0.25f);
    EXPECT_EQ(from[2], 10.0f);
    EXPECT_EQ(to[0], 1.0f);  // the target node, the box
    EXPECT_EQ(to[2], 3.0f);
    QelvPODModel_GetCameraPosEx(&scene_, from, to, up, 0);
    EXPECT_EQ(to[1], -1.0f);
    EXPECT_EQ(to[2], 10.0f);
    EXPECT_EQ(up[2], -1.0f);
    float nearPlane = 0, farPlane = 0;
    QelvPODModel_GetCameraNearFar(&scene_, &nearPlane, &farPlane, 0);
    EXPECT_EQ(nearPlane, 1.0f);
    EXPECT_EQ(farPlane, 100.0f);

    float position[3], direction[3], out[4];
    QelvPODModel_GetLight(&scene_, position, direction, 0);
    EXPECT_EQ(position[1], 10.0f);
    EXPECT_EQ(direction[1], -1.0f);
    EXPECT_EQ(QelvPODModel_GetLightDirection(&scene_, 0, out), 0);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[3], 0.0f);
    // For the point light the call returns -1 and still fills out.
    EXPECT_EQ(QelvPODModel_GetLightDirection(&scene_, 1, out), -1);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_EQ(out[3], 0.0f);
}

TEST_F(QelvPODAnimationTest, PlanePointAndNormalOfAMeshNode) {
    read(richScene());
    float point[3], normal[3];
    QelvPODModel_GetNodePlanePoint(&scene_, 0, point);
    // The plane point comes from the mesh data moved by the box's world matrix; its normal points
    // along z.
    EXPECT_FLOAT_EQ(point[0], 0.0f);  // (-1, -1, 0) moved by (1, 2, 3)
    EXPECT_FLOAT_EQ(point[1], 1.0f);
    EXPECT_FLOAT_EQ(point[2], 3.0f);
    QelvPODModel_GetNodePlaneNormal(&scene_, 0, normal);
    EXPECT_FLOAT_EQ(normal[2], 1.0f);
    vi_log_capture_start();
    // Bone node 3 has no usable vertex data: the point comes back as zeros, the normal along y,
    // and only the normal query logs a line.
    QelvPODModel_GetNodePlanePoint(&scene_, 3, point);
    QelvPODModel_GetNodePlaneNormal(&scene_, 3, normal);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    EXPECT_EQ(point[0] + point[1] + point[2], 0.0f);
    EXPECT_EQ(normal[1], 1.0f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text,
              "<QelvPODModel_GetNodePlaneNormal> unsupported vertex array format - must export as interleaved data.");
}

TEST_F(QelvPODAnimationTest, FlagsLookupsAndPasses) {
    read(richScene());
    EXPECT_EQ(QelvPODModel_EnableNodeRendering(&scene_, 0, 0), 1);
    EXPECT_EQ(QelvPODModel_EnableNodeRendering(&scene_, 0, 3), 0);
    EXPECT_EQ(node(0).nodeFlags & 2u, 2u);
    EXPECT_EQ(QelvPODModel_EnableNodeAnimationByName(&scene_, "Box", 0), 1);
    EXPECT_EQ(node(0).nodeFlags & 1u, 0u);
    EXPECT_EQ(QelvPODModel_EnableNodeAnimationByName(&scene_, "nobody", 0), 0);
    EXPECT_EQ(QelvPODModel_FindNodeByName(&scene_, "Cam"), &node(2));
    // Name lookups are case-sensitive.
    EXPECT_EQ(QelvPODModel_FindNodeByName(&scene_, "cam"), nullptr);
    EXPECT_EQ(QelvPODModel_FindNodeIdxByName(&scene_, "Bone2"), 4);
    QelvPODModel_SetPassID(&scene_, &scene_.meshes[0], 3);
    // The mesh keeps the last pass id set, while highestPassId keeps the largest id ever set.
    QelvPODModel_SetPassID(&scene_, &scene_.meshes[0], 2);
    EXPECT_EQ(scene_.meshes[0].passId, 2u);
    EXPECT_EQ(scene_.highestPassId, 3u);
    // The cache can be rebuilt at any time.
    EXPECT_EQ(QelvPODModel_InitImpl(&scene_), 0);
    EXPECT_EQ(scene_.impl->frame0World[12], 1.0f);
}

}  // namespace
