// Model loading on a GL ES 2.0 context: textures and their opacity
// companions, the node setup callback, the shared programs and their
// count, the cache loader, and what loading refuses or treats as missing.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelFixtures.h"
#include "QelvDataCache.h"
#include "QelvModel.h"
#include "QelvTextureLoader.h"

namespace qelvtest {
namespace {

const vitest::Rgba kLeaf{30, 160, 60, 255};
const vitest::Rgba kMask{255, 0, 0, 255};

// Each test gets a freshly created model and unloads it in TearDown. Several tests unload model_
// themselves first, so a second Unload of the same model has to be harmless.
class QelvModelLoadTest : public ModelGlTest {
protected:
    void SetUp() override {
        ModelGlTest::SetUp();
        QelvModel_Create(&model_);
    }
    void TearDown() override {
        // Runs even when the test already unloaded model_, or when its load failed.
        QelvModel_Unload(&model_);
        ModelGlTest::TearDown();
    }
    QelvModel model_;
};

// The opacity companion is found by inserting "_a" before the extension: leaf.pvr is paired with
// leaf_a.pvr, which is written here with a different colour.
TEST_F(QelvModelLoadTest, TexturedQuadLoadsWithItsTextureAndOpacityCompanion) {
    ASSERT_TRUE(writeScene("quad.pod", quadScene("leaf.pvr")));
    ASSERT_TRUE(writeTexture("leaf.pvr", solidPvr(kLeaf)));
    ASSERT_TRUE(writeTexture("leaf_a.pvr", solidPvr(kMask)));
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "quad.pod"), 0);

    EXPECT_EQ(QelvModel_GetNumMeshNodes(&model_), 1u);
    // A material that names a diffuse texture reads with opacity 1.
    EXPECT_FLOAT_EQ(model_.scene.materials[0].opacity, 1.0f);
    ASSERT_NE(model_.diffuseTextures, nullptr);
    ASSERT_NE(model_.diffuseTextures[0], nullptr);
    EXPECT_NE(model_.diffuseTextures[0]->glTexture, 0u);
    // Expects solidPvr's image to be 2 texels wide.
    EXPECT_EQ(model_.diffuseTextures[0]->width, 2);
    ASSERT_NE(model_.opacityTextures[0], nullptr);
    EXPECT_NE(model_.opacityTextures[0]->glTexture, 0u);
    // Textures read from files belong to the model, which Unload then releases. The cache loader
    // at the end of this file leaves this flag clear instead.
    EXPECT_TRUE(model_.flags & QELV_MODEL_OWNS_TEXTURES);
    EXPECT_STREQ(QelvModel_GetNodeTextureName(&model_, 0), "leaf.pvr");
    // A node with a texture and no bones is given the shared default texture program.
    EXPECT_EQ(model_.scene.nodes[0].shaderProgram, QelvModel_DefaultTextureProgram());
    // The per-node boxes exist and hold nothing yet.
    ASSERT_NE(model_.nodeBoxes, nullptr);
    ASSERT_NE(model_.screenBoxes, nullptr);
    const QelvBoundingBox empty = {};
    EXPECT_EQ(std::memcmp(&model_.nodeBoxes[0], &empty, sizeof(empty)), 0);
    EXPECT_EQ(std::memcmp(&model_.screenBoxes[0], &empty, sizeof(empty)), 0);
}

// Without leaf_a.pvr on disk the companion slot is null, but the load still succeeds. A missing
// companion is not an error.
TEST_F(QelvModelLoadTest, MissingOpacityCompanionLeavesANullEntryAndTheLoadSucceeds) {
    ASSERT_TRUE(writeScene("quad.pod", quadScene("leaf.pvr")));
    ASSERT_TRUE(writeTexture("leaf.pvr", solidPvr(kLeaf)));
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "quad.pod"), 0);
    EXPECT_NE(model_.diffuseTextures[0], nullptr);
    EXPECT_EQ(model_.opacityTextures[0], nullptr);
}

// Material 0 has leaf.pvr, material 1 ("bare") has no diffuse texture, and material 2 has only a
// name. Both arrays hold one slot per material.
TEST_F(QelvModelLoadTest, MaterialsWithoutDiffuseTextureGetNeitherEntry) {
    SceneSpec scene = quadScene("leaf.pvr");
    MaterialSpec bare;
    bare.name = "bare";
    scene.materials.push_back(bare);
    MaterialSpec nameOnly;
    nameOnly.name = "named";
    nameOnly.nameOnly = true;
    scene.materials.push_back(nameOnly);
    // Node 0 uses material 1, so its texture name is null even though material 0 loaded a texture.
    scene.nodes[0].material = 1;
    ASSERT_TRUE(writeScene("quad.pod", scene));
    ASSERT_TRUE(writeTexture("leaf.pvr", solidPvr(kLeaf)));
    ASSERT_TRUE(writeTexture("leaf_a.pvr", solidPvr(kMask)));
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "quad.pod"), 0);
    EXPECT_NE(model_.diffuseTextures[0], nullptr);
    for (int m : {1, 2}) {
        EXPECT_EQ(model_.diffuseTextures[m], nullptr);
        EXPECT_EQ(model_.opacityTextures[m], nullptr);
    }
    // Only the name given: the opacity keeps its cleared value.
    EXPECT_FLOAT_EQ(model_.scene.materials[2].opacity, 0.0f);
    EXPECT_EQ(QelvModel_GetNodeTextureName(&model_, 0), nullptr);
}

// With no materials at all the loader still allocates both arrays, each holding a single null
// slot, and the material-less node reports no texture name.
TEST_F(QelvModelLoadTest, SceneWithoutMaterialsGetsOneEntryArrays) {
    SceneSpec scene = quadScene("");
    scene.materials.clear();
    scene.nodes[0].material = -1;
    ASSERT_TRUE(writeScene("bare.pod", scene));
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "bare.pod"), 0);
    ASSERT_NE(model_.diffuseTextures, nullptr);
    ASSERT_NE(model_.opacityTextures, nullptr);
    EXPECT_EQ(model_.diffuseTextures[0], nullptr);
    EXPECT_EQ(model_.opacityTextures[0], nullptr);
    EXPECT_EQ(QelvModel_GetNodeTextureName(&model_, 0), nullptr);
}

// A snapshot of the model taken at the moment the setup callback runs.
struct SetupCall {
    QelvModel* model;
    QelvPODMesh* mesh;
    uint32_t node;
    bool geometry, textures, programAssigned;
};
// A global, because the callback receives only (model, mesh, node) and has no user pointer. It is
// set only around the one LoadContent that installs recordSetup.
std::vector<SetupCall>* g_setupCalls = nullptr;

void recordSetup(QelvModel* model, QelvPODMesh* mesh, uint32_t node) {
    // Only slot 0 is checked for buffers and textures, whichever node is current. A true value on
    // every call shows that geometry and textures exist before the first callback, while the
    // node's program is still null.
    g_setupCalls->push_back({model, mesh, node, model->vertexBuffers != nullptr && model->vertexBuffers[0] != 0,
                             model->diffuseTextures != nullptr && model->diffuseTextures[0] != nullptr,
                             model->scene.nodes[node].shaderProgram != nullptr});
}

// Only the first meshNodeCount nodes are mesh nodes, so the "plain" node gets no callback. Each
// call's mesh is meshes[node.index]: node 0 is handed mesh 1, so the mesh comes from the index,
// not from the node number.
TEST_F(QelvModelLoadTest, SetupCallbackRunsOncePerMeshNodeInOrderBetweenTexturesAndPrograms) {
    SceneSpec scene = quadScene("leaf.pvr");
    scene.meshes.push_back(quadMesh(1.0f));
    // Node 0 draws mesh 1, node 1 mesh 0; node 2 is no mesh node.
    scene.nodes = {{1, "small", 0, -1, {}}, {0, "big", 0, -1, {}}, {0, "plain", -1, -1, {}}};
    scene.meshNodeCount = 2;
    ASSERT_TRUE(writeScene("two.pod", scene));
    ASSERT_TRUE(writeTexture("leaf.pvr", solidPvr(kLeaf)));
    std::vector<SetupCall> calls;
    g_setupCalls = &calls;
    model_.nodeSetupCallback = &recordSetup;
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "two.pod"), 0);
    g_setupCalls = nullptr;

    ASSERT_EQ(calls.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].model, &model_);
        EXPECT_EQ(calls[i].node, i);
        EXPECT_EQ(calls[i].mesh, &model_.scene.meshes[model_.scene.nodes[i].index]);
        EXPECT_TRUE(calls[i].geometry);
        EXPECT_TRUE(calls[i].textures);
        EXPECT_FALSE(calls[i].programAssigned);
    }
    EXPECT_EQ(calls[0].mesh, &model_.scene.meshes[1]);
}

// The default programs and the shadow map are process-wide and counted per loaded model. The first
// load creates them all, including the skinning and stencil programs, even though quad.pod has no
// bones.
TEST_F(QelvModelLoadTest, TwoModelsShareTheDefaultProgramsWhichTheLastUnloadDeletes) {
    ASSERT_TRUE(writeScene("quad.pod", quadScene("leaf.pvr")));
    ASSERT_TRUE(writeScene("skin.pod", skinnedQuadScene("leaf.pvr")));
    ASSERT_TRUE(writeTexture("leaf.pvr", solidPvr(kLeaf)));
    QelvModel second;
    QelvModel_Create(&second);
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "quad.pod"), 0);
    QelvShaderModuleProgram* texture = QelvModel_DefaultTextureProgram();
    QelvShaderModuleProgram* skinning = QelvModel_DefaultSkinningProgram();
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(skinning, nullptr);
    ASSERT_NE(QelvModel_StencilProgram(), nullptr);
    // The GL names are saved because the records behind these pointers are freed by the last
    // unload.
    const GLuint programs[3] = {texture->program, skinning->program, QelvModel_StencilProgram()->program};
    ASSERT_EQ(QelvModel_LoadContent(&second, dir_.c_str(), "skin.pod"), 0);
    EXPECT_EQ(QelvModel_DefaultTextureProgram(), texture);
    // The second load reuses the same records and raises the count to 2. The skinned scene's node
    // gets the skinning program.
    EXPECT_EQ(QelvModel_DefaultProgramCount(), 2u);
    EXPECT_EQ(second.scene.nodes[0].shaderProgram, skinning);

    // The shadow map exists with its default size while the programs do.
    const QelvModelShadowMap* shadow = QelvModel_ShadowMap();
    EXPECT_TRUE(glIsFramebuffer(shadow->framebuffer));
    EXPECT_TRUE(glIsTexture(shadow->texture));
    EXPECT_TRUE(glIsRenderbuffer(shadow->renderbuffer));
    EXPECT_TRUE(glIsProgram(shadow->plain.program));
    EXPECT_TRUE(glIsProgram(shadow->skinned.program));
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0) << "loading leaves the host's framebuffer bound";

    // The first unload drops the count to 1 and every program survives. The second deletes all
    // three programs and the shadow map, and clears the accessors.
    QelvModel_Unload(&model_);
    for (GLuint p : programs) EXPECT_TRUE(glIsProgram(p));
    QelvModel_Unload(&second);
    for (GLuint p : programs) EXPECT_FALSE(glIsProgram(p));
    EXPECT_EQ(QelvModel_DefaultTextureProgram(), nullptr);
    EXPECT_EQ(QelvModel_ShadowMap()->framebuffer, 0u);
    EXPECT_EQ(QelvModel_DefaultProgramCount(), 0u);
}

// A load that fails on a missing scene returns -1 without taking a share of the programs.
// Unloading it, even twice, leaves the other model's count at 1 and its program alive.
TEST_F(QelvModelLoadTest, UnloadingAFailedLoadLeavesTheOtherModelsPrograms) {
    ASSERT_TRUE(writeScene("quad.pod", quadScene("leaf.pvr")));
    ASSERT_TRUE(writeTexture("leaf.pvr", solidPvr(kLeaf)));
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "quad.pod"), 0);
    const GLuint program = QelvModel_DefaultTextureProgram()->program;

    QelvModel failed;
    QelvModel_Create(&failed);
    EXPECT_EQ(QelvModel_LoadContent(&failed, dir_.c_str(), "absent.pod"), -1);
    QelvModel_Unload(&failed);
    QelvModel_Unload(&failed);
    EXPECT_EQ(QelvModel_DefaultProgramCount(), 1u);
    EXPECT_TRUE(glIsProgram(program));
}

TEST_F(QelvModelLoadTest, OverlongPathsAreRefusedOrTreatedAsMissing) {
    // A scene path over 255 characters answers -1.
    const std::string longName(256 - dir_.size(), 'p');
    EXPECT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), longName.c_str()), -1);
    // After Unload, model_ is loaded again without a fresh Create.
    QelvModel_Unload(&model_);

    // A texture whose joined path does not fit is missing; so is the
    // companion of a name too short to have an extension.
    SceneSpec scene = quadScene(std::string(300, 't') + ".pvr");
    scene.textures.push_back("ab");
    MaterialSpec shortName;
    shortName.diffuse = 1;
    scene.materials.push_back(shortName);
    ASSERT_TRUE(writeScene("quad.pod", scene));
    ASSERT_TRUE(writeTexture("ab", solidPvr(kLeaf)));
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "quad.pod"), 0);
    EXPECT_EQ(model_.diffuseTextures[0], nullptr);
    EXPECT_EQ(model_.opacityTextures[0], nullptr);
    EXPECT_NE(model_.diffuseTextures[1], nullptr);
    EXPECT_EQ(model_.opacityTextures[1], nullptr);
}

// Counts calls and checks each one: the third argument must be 255 and the path must contain
// leaf.pvr. Returning 1 tells the loader the callback took the texture over.
int g_loadCallbackCalls = 0;
int declineTextures(QelvModel*, const char* path, uint32_t reserved) {
    ++g_loadCallbackCalls;
    EXPECT_EQ(reserved, 255u);
    EXPECT_NE(std::string(path).find("leaf.pvr"), std::string::npos);
    return 1;
}

// Once the callback takes over, the diffuse slot holds an all-zero record rather than null. The
// callback runs exactly once, so the companion is never offered and its slot stays null.
TEST_F(QelvModelLoadTest, TextureLoadCallbackThatTakesOverLeavesAClearedRecord) {
    ASSERT_TRUE(writeScene("quad.pod", quadScene("leaf.pvr")));
    ASSERT_TRUE(writeTexture("leaf.pvr", solidPvr(kLeaf)));
    ASSERT_TRUE(writeTexture("leaf_a.pvr", solidPvr(kMask)));
    g_loadCallbackCalls = 0;
    model_.textureLoadCallback = &declineTextures;
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "quad.pod"), 0);
    EXPECT_EQ(g_loadCallbackCalls, 1);
    ASSERT_NE(model_.diffuseTextures[0], nullptr);
    const QelvTexture cleared = {};
    EXPECT_EQ(std::memcmp(model_.diffuseTextures[0], &cleared, sizeof(cleared)), 0);
    EXPECT_EQ(model_.opacityTextures[0], nullptr);
}

TEST_F(QelvModelLoadTest, CubeMapNamedAsMaterialTextureIsReleasedAndLeftOut) {
    // A 1x1 RGBA8888 cube map with six surfaces of 4 bytes each, 24 bytes in all.
    PvrSpec cube;
    cube.width = cube.height = 1;
    cube.flags = kPvrRgba8888 | kPvrCubeMap;
    cube.surfaces = 6;
    cube.pixels.assign(6 * 4, 200);
    ASSERT_TRUE(writeScene("quad.pod", quadScene("sky.pvr")));
    ASSERT_TRUE(writeTexture("sky.pvr", makePvr(cube)));
    ASSERT_TRUE(writeTexture("sky_a.pvr", makePvr(cube)));
    // A cube map is refused as a material texture, so both slots end up null and the load still
    // succeeds.
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "quad.pod"), 0);
    EXPECT_EQ(model_.diffuseTextures[0], nullptr);
    EXPECT_EQ(model_.opacityTextures[0], nullptr);
}

// Batch offsets count triangles. The second batch starts at 0, before the first at 1, so the load
// fails with -1 and keeps no vertex buffers.
TEST_F(QelvModelLoadTest, BatchesOutsideTheIndicesAreRefusedAtLoad) {
    SceneSpec scene = skinnedQuadScene("");
    MeshSpec& mesh = scene.meshes[0];
    // Two batches whose offsets run backwards.
    mesh.batchTable = {1, 2, 1, 2};
    mesh.batchBoneCounts = {2, 2};
    mesh.batchOffsets = {1, 0};
    mesh.batchCount = 2;
    ASSERT_TRUE(writeScene("skin.pod", scene));
    EXPECT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "skin.pod"), -1);
    EXPECT_EQ(model_.vertexBuffers, nullptr);
}

// A mesh with no positions, texture coordinates or interleaved data still gets a non-zero vertex
// buffer name but no index buffer. Unload must delete that name as well.
TEST_F(QelvModelLoadTest, UnloadDeletesTheBufferNamesOfEmptyMeshesToo) {
    SceneSpec scene = quadScene("");
    MeshSpec empty;
    empty.uvs = false;
    empty.positions = false;
    empty.writeInterleaved = false;
    scene.meshes.push_back(empty);
    scene.nodes.push_back({1, "empty", 0, -1, {}});
    scene.meshNodeCount = 2;
    ASSERT_TRUE(writeScene("two.pod", scene));
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "two.pod"), 0);
    const GLuint names[3] = {model_.vertexBuffers[0], model_.indexBuffers[0], model_.vertexBuffers[1]};
    EXPECT_NE(names[2], 0u);
    EXPECT_EQ(model_.indexBuffers[1], 0u);
    QelvModel_Unload(&model_);
    for (GLuint name : names) EXPECT_FALSE(glIsBuffer(name)) << name;
}

// Scene bytes come from memory, and textures are looked up by name in a cache of four QelvTexture
// records. The companion is found the same way, by the name "leaf_a.pvr".
TEST_F(QelvModelLoadTest, CacheLoaderFindsTexturesByNameAndAnswersTheReadersFailure) {
    // Qualified because the fixture's own writeScene(name, spec) would hide this byte-returning
    // overload.
    std::vector<uint8_t> image = qelvtest::writeScene(quadScene("leaf.pvr"));
    QelvNameCache cache;
    ASSERT_EQ(QelvNameCache_Create(&cache, 4, sizeof(QelvTexture)), 0);
    QelvTexture leaf = {}, mask = {};
    const std::vector<uint8_t> leafPvr = solidPvr(kLeaf), maskPvr = solidPvr(kMask);
    ASSERT_EQ(QelvTexture_LoadPVRFromMem(&leaf, leafPvr.data(), nullptr, 1, 0, nullptr), 0);
    ASSERT_EQ(QelvTexture_LoadPVRFromMem(&mask, maskPvr.data(), nullptr, 1, 0, nullptr), 0);
    ASSERT_EQ(QelvNameCache_Add(&cache, "leaf.pvr", &leaf), 0);
    ASSERT_EQ(QelvNameCache_Add(&cache, "leaf_a.pvr", &mask), 0);

    ASSERT_EQ(QelvModel_LoadContentFromCache(&model_, image.data(), static_cast<uint32_t>(image.size()), &cache), 0);
    ASSERT_NE(model_.diffuseTextures[0], nullptr);
    // The model uses the cache's GL names instead of loading copies, so the ownership flag stays
    // clear and Unload leaves them alive.
    EXPECT_EQ(model_.diffuseTextures[0]->glTexture, leaf.glTexture);
    ASSERT_NE(model_.opacityTextures[0], nullptr);
    EXPECT_EQ(model_.opacityTextures[0]->glTexture, mask.glTexture);
    EXPECT_FALSE(model_.flags & QELV_MODEL_OWNS_TEXTURES);
    QelvModel_Unload(&model_);
    EXPECT_TRUE(glIsTexture(leaf.glTexture)) << "the cache's textures stay the cache's";

    // Only the first 20 bytes of the scene are passed in, so the reader fails and the load answers
    // -1.
    std::vector<uint8_t> damaged(image.begin(), image.begin() + 20);
    QelvModel other;
    QelvModel_Create(&other);
    EXPECT_EQ(QelvModel_LoadContentFromCache(&other, damaged.data(), static_cast<uint32_t>(damaged.size()), &cache),
              -1);
    QelvModel_Unload(&other);

    // The textures are released before the cache that listed them.
    QelvTexture_Release(&leaf);
    QelvTexture_Release(&mask);
    QelvNameCache_Release(&cache);
}

}  // namespace
}  // namespace qelvtest
