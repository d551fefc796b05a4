// Scene nodes: names, links, transforms, each node updated and drawn once,
// a node made from a matrix, release of descendants; model nodes drawn on a
// real GL ES 2.0 context.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "EffectsFixture.h"
#include "EffectsScenes.h"
#include "GlSpy.h"
#include "QelvMath.h"
#include "QelvMemory.h"
#include "QelvNode.h"
#include "Shaders/QelvShaders.h"

namespace {

using qelvtest::EffectsTest;

// Maps the point with a fourth argument of 1, so translation applies: the matrix test below maps
// the origin to the translation (4, 5, 6).
std::vector<float> apply(const float* m, float x, float y, float z) {
    float out[3];
    const float p[3] = {x, y, z};
    QelvMatrix_TransformHomoVec3(m, p, out, 1.0f);
    return std::vector<float>(out, out + 3);
}

// The ASSERT on size returns only from this helper; the calling test goes on.
void expectNear(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << i;
}

// Follows firstChild, then the nextSibling links, so the list is in link order.
std::vector<QelvNode*> children(QelvNode* parent) {
    std::vector<QelvNode*> out;
    for (QelvNode* n = parent->firstChild; n; n = n->nextSibling) out.push_back(n);
    return out;
}

TEST(QelvNodeTest, ANewNodeStartsAtIdentityWithItsNameCut) {
    QelvNode node;
    // Filling with 0xAB means each field checked below must have been written by Create and not
    // left at zero.
    std::memset(&node, 0xAB, sizeof(node));
    ASSERT_EQ(QelvNode_Create(&node, "a-name-longer-than-fifteen", nullptr, nullptr), 0);
    // The name keeps only its first 15 characters, room for one terminator in a 16-byte field.
    EXPECT_STREQ(node.name, "a-name-longer-t");
    EXPECT_EQ(node.type, QELV_NODE_PLAIN);
    EXPECT_EQ(node.parent, nullptr);
    EXPECT_EQ(node.nextSibling, nullptr);
    EXPECT_EQ(node.firstChild, nullptr);
    EXPECT_FLOAT_EQ(node.scale[1], 1.0f);
    EXPECT_FLOAT_EQ(node.position[0], 0.0f);
    EXPECT_EQ(node.flags & QELV_NODE_CHANGED, QELV_NODE_CHANGED);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(node.local[i], g_sMatIdentity[i]);
    EXPECT_EQ(QelvNode_Create(nullptr, "x", nullptr, nullptr), -1);
}

TEST(QelvNodeTest, TransformsComposeScaleRotationPositionAndTheParent) {
    QelvNode root, child;
    QelvNode_Create(&root, "root", nullptr, nullptr);
    QelvNode_Create(&child, "child", &root, nullptr);
    QelvNode_SetScale(&root, 2, 2, 2);
    QelvNode_SetPosition(&root, 1, 0, 0);
    QelvNode_SetPosition(&child, 0, 1, 0);
    // Root world is scale 2, then move by (1, 0, 0): (1, 0, 0) goes to (2, 0, 0) and then (3, 0,
    // 0). The child's origin moves up to (0, 1, 0), is scaled to (0, 2, 0), and is then moved to
    // (1, 2, 0).
    QelvNode_Update(nullptr, &root, 0.0f);
    expectNear(apply(root.world, 1, 0, 0), {3, 0, 0});
    expectNear(apply(child.world, 0, 0, 0), {1, 2, 0});
    // Update clears the changed flag of each node it rebuilds.
    EXPECT_EQ(root.flags & QELV_NODE_CHANGED, 0u);
    // Scale first, then rotation, then translation.
    QelvNode_SetRotation(&child, 0, 0, 90);
    QelvNode_SetScale(&child, 3, 1, 1);
    QelvNode_Update(nullptr, &root, 0.0f);
    // (1, 0, 0) is scaled by 3 to (3, 0, 0), turned 90 degrees about z to (0, 3, 0), then moved by
    // (0, 1, 0) to (0, 4, 0).
    expectNear(apply(child.local, 1, 0, 0), {0, 4, 0});
    const float moved[3] = {5, 0, 0};
    QelvNode_SetPosVec3(&child, moved);
    QelvNode_Update(nullptr, &root, 0.0f);
    // The child's origin moves to (5, 0, 0), the root scales that to (10, 0, 0), and the root's
    // own move gives (11, 0, 0).
    expectNear(apply(child.world, 0, 0, 0), {11, 0, 0});
}

TEST(QelvNodeTest, ANodeMadeFromAMatrixKeepsItUntilASetterRuns) {
    float m[16];
    QelvMatrix_Translate(m, 4, 5, 6);
    QelvNode root, node;
    QelvNode_Create(&root, "root", nullptr, nullptr);
    QelvNode_Create(&node, "fixed", &root, m);
    // A node given a matrix has scale 0 and no changed flag, so the three updates below keep the
    // matrix as given.
    EXPECT_FLOAT_EQ(node.scale[0], 0.0f);
    EXPECT_EQ(node.flags & QELV_NODE_CHANGED, 0u);
    for (int i = 0; i < 3; ++i) QelvNode_Update(nullptr, &root, 0.1f);
    expectNear(apply(node.world, 0, 0, 0), {4, 5, 6});
    expectNear(apply(node.world, 1, 1, 1), {5, 6, 7});
    // The setters rebuild the local matrix from its parts and drop the (4, 5, 6) move: the origin
    // goes to (1, 1, 1) under an identity root.
    QelvNode_SetScale(&node, 1, 1, 1);
    QelvNode_SetPosition(&node, 1, 1, 1);
    QelvNode_Update(nullptr, &root, 0.1f);
    expectNear(apply(node.world, 0, 0, 0), {1, 1, 1});
}

TEST(QelvNodeTest, ChildrenLinkInCreationOrderAndUnlink) {
    QelvNode parent, a, b, c;
    QelvNode_Create(&parent, "parent", nullptr, nullptr);
    QelvNode_Create(&a, "a", &parent, nullptr);
    QelvNode_Create(&b, "b", &parent, nullptr);
    QelvNode_Create(&c, "c", &parent, nullptr);
    EXPECT_EQ(children(&parent), (std::vector<QelvNode*>{&a, &b, &c}));
    EXPECT_EQ(QelvNode_GetPreviousSibling(&c), &b);
    EXPECT_EQ(QelvNode_GetPreviousSibling(&a), nullptr);
    EXPECT_EQ(QelvNode_GetPreviousSibling(&parent), nullptr);
    // Remove unlinks the node from its siblings but leaves its parent pointer set.
    EXPECT_EQ(QelvNode_Remove(&b), 0);
    EXPECT_EQ(children(&parent), (std::vector<QelvNode*>{&a, &c}));
    EXPECT_EQ(b.nextSibling, nullptr);
    EXPECT_EQ(b.parent, &parent);
    // Removing the first child makes its next sibling the new firstChild.
    EXPECT_EQ(QelvNode_Remove(&a), 0);
    EXPECT_EQ(parent.firstChild, &c);
    EXPECT_EQ(children(&parent), (std::vector<QelvNode*>{&c}));
    // A root cannot be removed.
    EXPECT_EQ(QelvNode_Remove(&parent), -1);
    EXPECT_EQ(parent.firstChild, &c);
    EXPECT_EQ(QelvNode_Remove(nullptr), -1);
}

TEST(QelvNodeTest, ReleaseFreesOrClearsTheDescendants) {
    QelvNode root, keep;
    QelvNode_Create(&root, "root", nullptr, nullptr);
    QelvNode_Create(&keep, "keep", &root, nullptr);
    // These three come from QelvMemory_Alloc, so release mode 1 can free them with the matching
    // allocator.
    QelvNode* branch = static_cast<QelvNode*>(QelvMemory_Alloc(sizeof(QelvNode)));
    QelvNode* leaf1 = static_cast<QelvNode*>(QelvMemory_Alloc(sizeof(QelvNode)));
    QelvNode* leaf2 = static_cast<QelvNode*>(QelvMemory_Alloc(sizeof(QelvNode)));
    QelvNode_Create(branch, "branch", &root, nullptr);
    QelvNode_Create(leaf1, "leaf1", branch, nullptr);
    QelvNode_Create(leaf2, "leaf2", leaf1, nullptr);
    // Mode 1 frees the records below branch (the leak checker watches).
    EXPECT_EQ(QelvNode_Release(branch, 1), 0);
    EXPECT_EQ(children(&root), (std::vector<QelvNode*>{&keep}));
    EXPECT_EQ(branch->firstChild, nullptr);
    QelvMemory_Free(branch);

    // Other modes clear the host's records.
    QelvNode hostChild, hostLeaf;
    // These stack nodes must not be freed, so mode 2 only clears their records.
    QelvNode_Create(&hostChild, "child", &keep, nullptr);
    QelvNode_Create(&hostLeaf, "leaf", &hostChild, nullptr);
    EXPECT_EQ(QelvNode_Release(&keep, 2), 0);
    EXPECT_EQ(hostChild.name[0], '\0');
    EXPECT_EQ(hostChild.parent, nullptr);
    EXPECT_EQ(hostLeaf.name[0], '\0');
    EXPECT_EQ(keep.firstChild, nullptr);
    EXPECT_STREQ(keep.name, "keep");
    // Releasing keep also unlinks it, leaving root with no children.
    EXPECT_EQ(root.firstChild, nullptr);
}

// ---- model nodes ----

class QelvModelNodeTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // Kind 1 is used by every model that model() builds, and TearDown releases it.
        program_ = QelvShaders_CreateShaderProgram(1);
        ASSERT_NE(program_, nullptr);
    }
    void TearDown() override {
        QelvShaders_ReleaseShaderProgram(program_, 1);
        EffectsTest::TearDown();
    }
    // A model of one cube, at 30 frames per second over 100 frames.
    qelvtest::SceneModel* model() {
        qelvtest::PodSceneDesc d;
        d.meshes = {qelvtest::cubeMesh(1.0f)};
        d.nodes = {qelvtest::meshNode(0, "cube", 0, 0, 0)};
        d.meshNodeCount = 1;
        d.frameCount = 100;
        d.fps = 30;
        models_.emplace_back(new qelvtest::SceneModel);
        qelvtest::SceneModel* m = models_.back().get();
        // EXPECT and not ASSERT, because a fatal failure cannot return from a helper that returns
        // a pointer.
        EXPECT_TRUE(m->read(d));
        m->upload();
        QelvModel_SetShaderProgramForAllNode(&m->model, program_, nullptr);
        return m;
    }
    QelvShaderModuleProgram* program_ = nullptr;
    std::vector<std::unique_ptr<qelvtest::SceneModel>> models_;
};

TEST_F(QelvModelNodeTest, EveryNodeIsUpdatedAndDrawnOnce) {
    QelvNode root;
    QelvNode_Create(&root, "root", nullptr, nullptr);
    QelvModelNode nodes[5];
    const float xs[5] = {-6, -3, 0, 3, 6};
    for (int i = 0; i < 5; ++i) {
        // Nodes 0 to 3 hang from root, and node 4 hangs from node 1 (x = -3). Each node gets its
        // own model.
        ASSERT_EQ(QelvModelNode_Create(&nodes[i], "model", i < 4 ? &root : &nodes[1].node, &model()->model), 0);
        EXPECT_EQ(nodes[i].node.type, QELV_NODE_MODEL);
        EXPECT_EQ(nodes[i].node.flags & QELV_NODE_HAS_MESHES, QELV_NODE_HAS_MESHES);
        QelvNode_SetPosition(&nodes[i].node, xs[i], i == 4 ? 4.0f : 0.0f, 0);
    }
    // One frame's time at 30 fps moves each model's current frame from 0 to 1.
    QelvNode_Update(&ctx_, &root, 1.0f / 30.0f);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(nodes[i].model->currentFrame, 1.0f, 1e-4) << i;
    // Node 4 hangs below node 1: its world matrix adds both positions.
    expectNear(apply(nodes[4].node.world, 0, 0, 0), {3, 4, 0});

    clear(0, 0, 0);
    // Reset drops the draws made during setup and upload, so the count below covers only the
    // render.
    qelvtest::resetGlSpy();
    QelvNode_RenderWithCamera(&root, &camera_);
    // Five draws, one per model: node 4 is drawn once, even though it sits below node 1.
    EXPECT_EQ(qelvtest::glSpy().draws.size(), 5u);
    // Each model is drawn where its node put it.
    EXPECT_FALSE(gl_.pixel(kWidth / 2 + 3 * kWidth / 20, kHeight / 2) == (vitest::Rgba{0, 0, 0, 255}));
    // A pixel between the centre cube and the cube at x = 3 stays background black, so the cubes
    // are drawn apart.
    EXPECT_EQ(gl_.pixel(kWidth / 2 + 3 * kWidth / 40, kHeight / 2), (vitest::Rgba{0, 0, 0, 255}));
    gl_.writePng("scene-nodes");
}

}  // namespace
