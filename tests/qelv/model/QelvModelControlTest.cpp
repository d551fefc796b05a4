// The model's render loop decisions and per-frame controls, without GL:
// scenes are read from memory and nodes are given a recording program
// record, whose render function notes what the loop hands it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ModelFixtures.h"
#include "QelvCamera.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"

namespace qelvtest {
namespace {

// One call of the render function, as the loop handed it: the node index, the light count (-1 when
// no light set came), and whether the extra matrix equals the identity.
struct Drawn {
    uint32_t node;
    int32_t lightCount;  // -1: no light set
    bool identityExtra;
};
// The render callback is a plain function pointer with no user data, so it reaches the fixture's
// list through this global; SetUp points it at drawn_ and TearDown clears it.
std::vector<Drawn>* g_drawn = nullptr;

void recordRender(QelvShaderModuleProgram*, QelvModel*, int node, const QelvLightSet* lights, const float* extra,
                  const float*, const float*, const QelvShadowInfo*) {
    // A null extra matrix counts as not identity.
    bool identity = extra && std::memcmp(extra, g_sMatIdentity, sizeof(g_sMatIdentity)) == 0;
    g_drawn->push_back({static_cast<uint32_t>(node), lights ? static_cast<int32_t>(lights->count) : -1, identity});
}

class QelvModelControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        QelvPOD_SetProgressLines(0);
        QelvModel_Create(&model_);
        recorder_.render = &recordRender;
        g_drawn = &drawn_;
        flatCamera(view_, projection_);
    }
    // The global alpha is a renderer-wide setting: one case sets it to 0.5, and it would otherwise
    // carry into the next test.
    void TearDown() override {
        QelvModel_Unload(&model_);
        g_drawn = nullptr;
        QelvRenderer_SetGlobalAlpha(1.0f);
    }
    // Reads the scene (no GL) and gives every mesh node the recorder.
    void read(const SceneSpec& scene) {
        image_ = writeScene(scene);
        ASSERT_EQ(QelvModel_LoadFromMemory(&model_, image_.data(), static_cast<uint32_t>(image_.size())), 0);
        // The same recorder fills both program slots, so every mesh node draws through
        // recordRender whatever its mesh.
        QelvModel_SetShaderProgramForAllNode(&model_, &recorder_, &recorder_);
    }
    std::vector<uint32_t> drawnNodes() const {
        std::vector<uint32_t> nodes;
        for (const Drawn& d : drawn_) nodes.push_back(d.node);
        return nodes;
    }

    // Four mesh nodes on one mesh: A opaque, B opaque material but marked
    // alpha-blended, C half-transparent material, D without material.
    SceneSpec fourNodes() {
        // quadScene("") supplies mesh 0 and the opaque material 0 without texture; the nodes are
        // replaced, so A is node 0, B is 1, C is 2 (material 1, opacity 0.5) and D is 3.
        SceneSpec s = quadScene("");
        s.nodes = {{0, "A", 0, -1, {}}, {0, "B", 0, -1, {}}, {0, "C", 1, -1, {}}, {0, "D", -1, -1, {}}};
        s.meshNodeCount = 4;
        MaterialSpec half;
        half.opacity = 0.5f;
        s.materials.push_back(half);
        return s;
    }

    QelvModel model_;
    QelvShaderModuleProgram recorder_ = {};
    std::vector<Drawn> drawn_;
    std::vector<uint8_t> image_;
    float view_[16], projection_[16];
};

TEST_F(QelvModelControlTest, ExModesDrawTheirCandidatesAndDeferTheRest) {
    read(fourNodes());
    const char* blended[] = {"B"};
    QelvModel_SetAlphaBlendingNodes(&model_, blended, 1);
    struct Case {
        uint32_t mode;
        float globalAlpha;
        std::vector<uint32_t> now, deferred;
    };
    // Each case gives the nodes drawn at once and those written to entries. Mode 0 defers only the
    // half-transparent C; mode 1 also defers the marked B; mode 2 draws only B; modes 3 and 7
    // defer all four; and a global alpha of 0.5 defers all four even in mode 0.
    const Case cases[] = {
        {0, 1.0f, {0, 1, 3}, {2}},   {1, 1.0f, {0, 3}, {1, 2}},   {2, 1.0f, {1}, {0, 2, 3}},
        {3, 1.0f, {}, {0, 1, 2, 3}}, {7, 1.0f, {}, {0, 1, 2, 3}}, {0, 0.5f, {}, {0, 1, 2, 3}},
    };
    const float camera[3] = {0.0f, 0.0f, 5.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " global alpha " << c.globalAlpha);
        drawn_.clear();
        QelvRenderer_SetGlobalAlpha(c.globalAlpha);
        TransparentSPODNodeInfo entries[8];
        uint32_t count = 0;
        QelvModel_RenderWithViewProjectionEx(&model_, nullptr, nullptr, camera, view_, projection_, 0, c.mode, entries,
                                             &count);
        EXPECT_EQ(drawnNodes(), c.now);
        std::vector<uint32_t> deferred;
        for (uint32_t i = 0; i < count; ++i) {
            deferred.push_back(entries[i].node);
            EXPECT_EQ(entries[i].model, &model_);
            EXPECT_EQ(entries[i].pass, 0u);
            EXPECT_EQ(entries[i].lights.count, 0u);
            // With a null extra matrix, each deferred entry still carries a copy of the identity.
            EXPECT_EQ(std::memcmp(entries[i].extra, g_sMatIdentity, sizeof(g_sMatIdentity)), 0);
            EXPECT_EQ(std::memcmp(entries[i].cameraPosition, camera, sizeof(camera)), 0);
            EXPECT_EQ(std::memcmp(entries[i].view, view_, sizeof(view_)), 0);
        }
        EXPECT_EQ(deferred, c.deferred);
    }
}

TEST_F(QelvModelControlTest, ExWithoutEntriesSkipsAndOtherPassesAreLeftAlone) {
    read(fourNodes());
    // The pass is set on the mesh, and all four nodes share mesh 0.
    QelvPODModel_SetPassID(&model_.scene, &model_.scene.meshes[0], 1);
    uint32_t count = 0;
    // Pass 0 no longer matches the mesh's pass, so nothing is drawn. Pass 1 in mode 3, which
    // defers every node, then draws nothing in place and counts nothing when there is no array.
    QelvModel_RenderWithViewProjectionEx(&model_, nullptr, nullptr, nullptr, view_, projection_, 0, 0, nullptr, &count);
    EXPECT_TRUE(drawn_.empty());
    QelvModel_RenderWithViewProjectionEx(&model_, nullptr, nullptr, nullptr, view_, projection_, 1, 3, nullptr, &count);
    EXPECT_TRUE(drawn_.empty());
    EXPECT_EQ(count, 0u);
}

TEST_F(QelvModelControlTest, DeferredEntriesCopyTheCallsLightsAndExtraMatrix) {
    read(fourNodes());
    QelvLightSet lights = {};
    lights.count = 2;
    lights.lights[1].colour[0] = 0.75f;
    float extra[16];
    QelvMatrix_Translate(extra, 1.0f, 2.0f, 3.0f);
    TransparentSPODNodeInfo entries[4];
    uint32_t count = 0;
    // Mode 3 defers all four nodes, so entries[3] is node D, holding copies of this call's lights
    // and extra matrix.
    QelvModel_RenderWithViewProjectionEx(&model_, &lights, extra, nullptr, view_, projection_, 0, 3, entries, &count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(entries[3].lights.count, 2u);
    EXPECT_EQ(entries[3].lights.lights[1].colour[0], 0.75f);
    EXPECT_EQ(std::memcmp(entries[3].extra, extra, sizeof(extra)), 0);
}

TEST_F(QelvModelControlTest, CapacityVariantDrawsInPlaceOnceTheArrayIsFull) {
    read(fourNodes());
    QelvCamera camera;
    QelvCamera_Create(&camera, 0);
    TransparentSPODNodeInfo entries[2];
    uint32_t count = 0;
    // With a capacity of 2, nodes 0 and 1 fill the array, and nodes 2 and 3 are drawn on the spot.
    QelvModel_RenderWithCameraExCapacity(&model_, nullptr, &camera, nullptr, 0, 3, entries, &count, 2);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(entries[0].node, 0u);
    EXPECT_EQ(entries[1].node, 1u);
    EXPECT_EQ(drawnNodes(), (std::vector<uint32_t>{2, 3}));

    // A full array from the start defers nothing at all.
    drawn_.clear();
    // count is not reset here and still holds 2 from the first call, so the array is already full
    // and every node is drawn in place.
    QelvModel_RenderWithCameraExCapacity(&model_, nullptr, &camera, nullptr, 0, 3, entries, &count, 2);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(drawnNodes(), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_F(QelvModelControlTest, AlphaPassDrawsTheFarthestFirstAndOnlyItsPass) {
    SceneSpec s = quadScene("");
    // The squared distances from the origin are 4 for near, 9 for far and 81 for other.
    s.nodes = {{0, "near", 0, -1, {2.0f, 0.0f, 0.0f}},
               {0, "far", 0, -1, {3.0f, 0.0f, 0.0f}},
               {0, "other", 0, -1, {9.0f, 0.0f, 0.0f}}};
    s.meshNodeCount = 3;
    read(s);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    TransparentSPODNodeInfo entries[4];
    uint32_t count = 0;
    QelvModel_RenderWithViewProjectionEx(&model_, nullptr, nullptr, origin, view_, projection_, 0, 3, entries, &count);
    ASSERT_EQ(count, 3u);
    // An entry from pass 1 is not drawn when pass 0 is rendered.
    entries[2].pass = 1;  // collected in another pass
    // A copy of the near entry with a null model is not drawn either.
    entries[count] = entries[0];
    entries[count].model = nullptr;  // an entry without model
    ++count;
    QelvModel_RenderAlphaBlendingNodes(entries, count, 0);
    // The array is left sorted nearest first, with 81 last, yet drawing runs from the far end: far
    // (node 1) before near (node 0).
    EXPECT_EQ(drawnNodes(), (std::vector<uint32_t>{1, 0}));
    // Sorted by squared distance, nearest first.
    EXPECT_FLOAT_EQ(entries[count - 1].distance, 81.0f);
    bool sawNine = false, sawFour = false;
    for (uint32_t i = 0; i < count; ++i) {
        sawNine = sawNine || entries[i].distance == 9.0f;
        sawFour = sawFour || entries[i].distance == 4.0f;
    }
    EXPECT_TRUE(sawNine && sawFour);
}

TEST_F(QelvModelControlTest, UpdateWrapsTheFrameAtBothEnds) {
    SceneSpec s = quadScene("");
    s.frameCount = 100;
    s.fps = 30;
    read(s);
    struct Case {
        float from, seconds, to;
    };
    // The scene has 100 frames at 30 fps, so each second is 30 frames. 98.5 + 3 = 101.5 runs past
    // the end and gives 0; 1 - 3 = -2 runs below zero and gives 99; 10 + 15 = 25 stays in range.
    for (const Case& c : {Case{98.5f, 0.1f, 0.0f}, Case{1.0f, -0.1f, 99.0f}, Case{10.0f, 0.5f, 25.0f}}) {
        model_.currentFrame = c.from;
        QelvModel_Update(nullptr, &model_, c.seconds);
        EXPECT_FLOAT_EQ(model_.currentFrame, c.to) << c.from << " + " << c.seconds;
    }
}

TEST_F(QelvModelControlTest, UpdateCameraAnswersZeroWithDefaultsWithoutSuchACamera) {
    SceneSpec s = quadScene("");
    read(s);
    float position[3] = {7, 7, 7}, target[3] = {8, 8, 8}, up[3] = {9, 9, 9}, fov = 0.0f;
    // With no camera the call returns 0 and sets up to (0, 1, 0) and fov to 0.785, leaving
    // position and target as they were.
    EXPECT_EQ(QelvModel_UpdateCamera(&model_, position, target, up, &fov, 0), 0);
    EXPECT_EQ(up[0], 0.0f);
    EXPECT_EQ(up[1], 1.0f);
    EXPECT_EQ(up[2], 0.0f);
    EXPECT_FLOAT_EQ(fov, 0.785f);
    EXPECT_EQ(position[0], 7.0f);
    EXPECT_EQ(target[0], 8.0f);
    float nearPlane = -1.0f, farPlane = -1.0f;
    EXPECT_EQ(QelvModel_GetCameraNearFar(&model_, &nearPlane, &farPlane, 0), 0);
    // read loads into the same model, so the first scene is unloaded before the second is read.
    QelvModel_Unload(&model_);

    // A scene with one camera (node 1, placed at (0, 0, 4)) and an index
    // beyond it.
    s.nodes.push_back({0, "camera", -1, -1, {0.0f, 0.0f, 4.0f}});
    // There are no lights, so the camera node is node 1. Its fov 0.7, near 1 and far 100 are the
    // values writeScene writes for every camera.
    s.cameraTargets = {-1};
    read(s);
    fov = 0.0f;
    // Camera index 1 lies past the single camera, so the call returns 0 with the default fov.
    EXPECT_EQ(QelvModel_UpdateCamera(&model_, position, target, up, &fov, 1), 0);
    EXPECT_FLOAT_EQ(fov, 0.785f);
    EXPECT_EQ(QelvModel_UpdateCamera(&model_, position, target, up, &fov, 0), 1);
    EXPECT_FLOAT_EQ(fov, 0.7f);
    EXPECT_FLOAT_EQ(position[2], 4.0f);
    EXPECT_EQ(QelvModel_GetCameraNearFar(&model_, &nearPlane, &farPlane, 0), 1);
    EXPECT_FLOAT_EQ(nearPlane, 1.0f);
    EXPECT_FLOAT_EQ(farPlane, 100.0f);
}

TEST_F(QelvModelControlTest, GetLightFillsAtMostFourEntries) {
    SceneSpec s = quadScene("");
    // The types alternate 0, 1, 0, …; each light node is at (i, 1, 2) with red 0.1 * i.
    for (int i = 0; i < 6; ++i) {
        LightSpec light;
        light.type = i % 2;
        light.colour[0] = 0.1f * static_cast<float>(i);
        s.lights.push_back(light);
        s.nodes.push_back({i, "light" + std::to_string(i), -1, -1, {static_cast<float>(i), 1.0f, 2.0f}});
    }
    read(s);
    QelvLightSet lights = {};
    QelvModel_GetLight(&model_, &lights);
    // Of the six lights only the first four are returned. POD type 0 becomes a point light and
    // type 1 a directional one, and alpha is filled in as 1.
    ASSERT_EQ(lights.count, 4u);
    EXPECT_EQ(lights.lights[0].type, QELV_LIGHT_POINT);
    EXPECT_FLOAT_EQ(lights.lights[2].position[0], 2.0f);  // a point light's position
    EXPECT_EQ(lights.lights[1].type, QELV_LIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(lights.lights[3].colour[0], 0.3f);
    EXPECT_FLOAT_EQ(lights.lights[3].colour[3], 1.0f);
}

TEST_F(QelvModelControlTest, OpacityChangesOnlyMaterialsOfTheNodeOrItsDescendants) {
    SceneSpec s = quadScene("");
    MaterialSpec second, third;
    s.materials.push_back(second);
    s.materials.push_back(third);
    s.nodes = {{0, "root", 0, -1, {}}, {0, "child", 1, 0, {}}, {0, "grandchild", 2, 1, {}}, {0, "bare", -1, 0, {}}};
    s.meshNodeCount = 4;
    read(s);
    // Node 3 has no material, so the call returns 0.
    EXPECT_EQ(QelvModel_SetOpacity(&model_, 3, 0.2f), 0.0f);  // no material: nothing changes
    // The return value is the previous opacity, 1, of material 0.
    EXPECT_FLOAT_EQ(QelvModel_SetOpacity(&model_, 0, 0.9f), 1.0f);
    // The recursive call changes the materials of the descendants (nodes 1 and 2) and leaves the
    // node's own material 0 at 0.9.
    QelvModel_SetOpacityR(&model_, 0, 0.25f);
    EXPECT_FLOAT_EQ(model_.scene.materials[0].opacity, 0.9f);
    EXPECT_FLOAT_EQ(model_.scene.materials[1].opacity, 0.25f);
    EXPECT_FLOAT_EQ(model_.scene.materials[2].opacity, 0.25f);

    // Disabling node 1 recursively clears the flag on node 1 and its child node 2; the root and
    // the sibling "bare" keep it.
    QelvModel_EnableNodeRenderingR(&model_, 1, 0);
    EXPECT_TRUE(model_.scene.nodes[0].nodeFlags & QELV_POD_NODE_RENDER);
    EXPECT_FALSE(model_.scene.nodes[1].nodeFlags & QELV_POD_NODE_RENDER);
    EXPECT_FALSE(model_.scene.nodes[2].nodeFlags & QELV_POD_NODE_RENDER);
    EXPECT_TRUE(model_.scene.nodes[3].nodeFlags & QELV_POD_NODE_RENDER);
}

TEST_F(QelvModelControlTest, ProgramsAndAlphaFlagsPerNode) {
    read(fourNodes());
    const char* names[] = {"A", "C"};
    // A named node gets renderFlag 0 and every other node 0x80; an empty list puts 0x80 on all
    // four.
    QelvModel_SetAlphaBlendingNodes(&model_, names, 2);
    EXPECT_EQ(model_.scene.nodes[0].renderFlag, 0);
    EXPECT_EQ(model_.scene.nodes[1].renderFlag, 0x80);
    QelvModel_SetAlphaBlendingNodes(&model_, nullptr, 0);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(model_.scene.nodes[i].renderFlag, 0x80);

    const uint32_t orders[4] = {10, 11, 12, 13};
    // orders is indexed by node index, so C (node 2) takes orders[2] = 12. A is no longer named
    // and goes back to 0x80.
    QelvModel_SetAlphaBlendingNodesWithOrder(&model_, names + 1, 1, orders);
    EXPECT_EQ(model_.scene.nodes[2].renderFlag, 0);
    EXPECT_EQ(model_.scene.nodes[2].alphaOrder, 12u);
    EXPECT_EQ(model_.scene.nodes[0].renderFlag, 0x80);

    QelvShaderModuleProgram other = {};
    QelvModel_SetShaderProgramForAllNode(&model_, nullptr, &other);  // no skinned mesh: nothing changes
    EXPECT_EQ(model_.scene.nodes[0].shaderProgram, &recorder_);
    QelvModel_SetShaderProgram(&model_, 2, nullptr);
    // Node 2 has no program now and is skipped; the other three are drawn.
    QelvModel_RenderWithViewProjection(&model_, nullptr, nullptr, view_, projection_, 0);
    EXPECT_EQ(drawnNodes(), (std::vector<uint32_t>{0, 1, 3}));
}

TEST_F(QelvModelControlTest, IndicesOutsideTheSceneCountAsNone) {
    SceneSpec s = fourNodes();
    s.textures = {"leaf.pvr"};
    s.materials[0].diffuse = 0;
    read(s);
    // A material index past the materials is a node without material:
    // opaque, with no opacity to change and no texture name.
    model_.scene.nodes[2].materialIndex = 99;
    TransparentSPODNodeInfo entries[4];
    uint32_t count = 0;
    QelvModel_RenderWithViewProjectionEx(&model_, nullptr, nullptr, nullptr, view_, projection_, 0, 0, entries, &count);
    EXPECT_EQ(drawnNodes(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(QelvModel_SetOpacity(&model_, 2, 0.3f), 0.0f);
    EXPECT_EQ(QelvModel_GetNodeTextureName(&model_, 2), nullptr);
    EXPECT_STREQ(QelvModel_GetNodeTextureName(&model_, 0), "leaf.pvr");
    // A texture index past the textures names no texture.
    model_.scene.materials[0].diffuseTexture = 42;
    EXPECT_EQ(QelvModel_GetNodeTextureName(&model_, 0), nullptr);
    // Node indices past the scene are ignored by the node calls.
    QelvModel_RenderNodeWithViewProjection(&model_, 50, nullptr, nullptr, view_, projection_);
    QelvModel_SetShaderProgram(&model_, 50, &recorder_);
    EXPECT_EQ(QelvModel_SetOpacity(&model_, 50, 0.3f), 0.0f);
    // Only the four draws of the earlier render remain; node 50 added none.
    EXPECT_EQ(drawn_.size(), 4u);
}

TEST_F(QelvModelControlTest, ByNameCallsDoNothingForAnAbsentName) {
    SceneSpec s = quadScene("");
    s.nodes[0].position = {1.0f, 2.0f, 3.0f};
    read(s);
    float out[3] = {-5.0f, -5.0f, -5.0f};
    // An absent name leaves out untouched, and setting the position of an absent node does not
    // move "quad", still at (1, 2, 3).
    QelvModel_GetNodeWorldPosByName(&model_, "absent", out);
    EXPECT_EQ(out[0], -5.0f);
    QelvModel_SetNodePositionByName(&model_, "absent", 9.0f, 9.0f, 9.0f);
    QelvModel_GetNodeWorldPosByName(&model_, "quad", out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 3.0f);
    EXPECT_EQ(QelvModel_GetNodeName(&model_, 5), nullptr);
    EXPECT_STREQ(QelvModel_GetNodeName(&model_, 0), "quad");

    // Texture entries are swapped only within the materials.
    ASSERT_EQ(QelvModel_LoadTextureFromCache(&model_, nullptr), 0);
    QelvTexture replacement = {};
    // Index 1 lies past the single texture entry and returns null without a swap. Index 0 swaps
    // and returns the entry it held: first null, then the replacement when null is put back.
    EXPECT_EQ(QelvModel_ReplaceTextureByIdx(&model_, &replacement, 1), nullptr);
    EXPECT_EQ(QelvModel_ReplaceTextureByIdx(&model_, &replacement, 0), nullptr);
    EXPECT_EQ(QelvModel_ReplaceTextureByIdx(&model_, nullptr, 0), &replacement);
}

TEST_F(QelvModelControlTest, FaceToTurnsTheNodesZAxisTowardTheTarget) {
    SceneSpec s = quadScene("");
    read(s);
    const float target[3] = {5.0f, 0.0f, 0.0f};
    QelvModel_SetNodeFaceTo(&model_, 0, target);
    float world[16];
    QelvModel_GetNodeWorldMatrix(&model_, 0, world);
    // The node's +Z axis (third column) now points along +X.
    EXPECT_NEAR(world[8], 1.0f, 1e-4f);
    EXPECT_NEAR(world[9], 0.0f, 1e-4f);
    EXPECT_NEAR(world[10], 0.0f, 1e-4f);
}

}  // namespace
}  // namespace qelvtest
