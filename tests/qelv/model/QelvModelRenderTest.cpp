// Model rendering through the shader modules on the GL ES 2.0 pbuffer:
// pixels of textured quads under the alpha rules, the node draw hook,
// displacement, and the draw calls of strips and bone batches.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GlDrawRecorder.h"
#include "ModelFixtures.h"
#include "QelvModel.h"
#include "Shaders/QelvShaders.h"
#include "Shaders/QelvSkinningShaders.h"
#include "Shaders/QelvTextureShaders.h"

namespace qelvtest {
namespace {

const vitest::Rgba kBlack{0, 0, 0, 255};
// The halves of these channels (100, 50, 20) are what half-alpha blending over black gives.
const vitest::Rgba kLeaf{200, 100, 40, 255};

// Zeroes alpha on both sides so that only RGB is compared, for draws where blending leaves the
// stored alpha of no interest.
bool rgbCloseTo(const vitest::Rgba& a, const vitest::Rgba& b, int tolerance) {
    return vitest::closeTo({a.r, a.g, a.b, 0}, {b.r, b.g, b.b, 0}, tolerance);
}

// View and projection come from flatCamera, and resetGlEvents clears the recorder so each test
// sees only its own GL calls.
class QelvModelRenderTest : public ModelGlTest {
protected:
    void SetUp() override {
        ModelGlTest::SetUp();
        QelvModel_Create(&model_);
        flatCamera(view_, projection_);
        resetGlEvents();
    }
    void TearDown() override {
        QelvModel_Unload(&model_);
        // Global alpha and blend mode belong to the whole renderer, so they are reset here so they
        // cannot leak into later tests.
        QelvRenderer_SetGlobalAlpha(1.0f);
        QelvRenderer_SetAlphaBlendMode(0);
        ModelGlTest::TearDown();
    }
    // Writes scene (and a solid texture for its first texture name) and
    // loads it into model_.
    void load(const SceneSpec& scene, vitest::Rgba colour = kLeaf) {
        ASSERT_TRUE(writeScene("scene.pod", scene));
        if (!scene.textures.empty()) {
            ASSERT_TRUE(writeTexture(scene.textures[0], solidPvr(colour)));
        }
        ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "scene.pod"), 0);
    }
    void draw(const QelvLightSet* lights = nullptr) {
        QelvModel_RenderWithViewProjection(&model_, lights, nullptr, view_, projection_, 0);
        // Every draw must leave GL with no pending error.
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    QelvModel model_;
    float view_[16], projection_[16];
};

TEST_F(QelvModelRenderTest, CentreOfATexturedQuadHasTheTexturesColour) {
    load(quadScene("leaf.pvr"));
    clear(kBlack);
    draw();
    EXPECT_TRUE(vitest::closeTo(centre(), kLeaf, 2)) << centre();
    gl_.writePng("model_textured_quad");
}

TEST_F(QelvModelRenderTest, GlobalAlphaAtTheThresholdVanishesAndBelowItBlendsHalf) {
    load(quadScene("leaf.pvr"));
    QelvRenderer_SetGlobalAlpha(0.5f);

    // Opacity 1 x global alpha 0.5 = 0.5: at the default threshold it
    // becomes 0, so only the background shows.
    clear(kBlack);
    QelvRenderer_SetAlphaBlendMode(1);
    draw();
    EXPECT_TRUE(rgbCloseTo(centre(), kBlack, 2)) << centre();

    // At a threshold of 0.01, alpha 0.5 passes. Blending over black then halves kLeaf: 200→100,
    // 100→50, 40→20.
    QelvModel_SetAlphaTestCmpValue(0.01f);
    clear(kBlack);
    QelvRenderer_SetAlphaBlendMode(1);
    draw();
    EXPECT_TRUE(rgbCloseTo(centre(), vitest::Rgba{100, 50, 20, 0}, 3)) << centre();
}

int g_hookCalls = 0;
QelvTexture* g_hookTexture = nullptr;
int g_hookAnswer = 0;
// Binds g_hookTexture on unit 0 and returns g_hookAnswer, so tests choose what the hook binds and
// what it answers.
int hook(QelvModel*, uint32_t) {
    ++g_hookCalls;
    QelvTexture_Set(g_hookTexture, 0);
    return g_hookAnswer;
}

// A disabled node neither calls the hook nor issues a draw, and the background stays black.
// Enabling it again gives one hook call and one draw.
TEST_F(QelvModelRenderTest, DisabledNodeDrawsNothingAndCallsNoHook) {
    load(quadScene("leaf.pvr"));
    g_hookCalls = 0;
    g_hookTexture = nullptr;
    g_hookAnswer = 0;
    model_.nodeDrawCallback = &hook;
    QelvModel_EnableNodeRendering(&model_, 0, 0);
    clear(kBlack);
    draw();
    EXPECT_EQ(g_hookCalls, 0);
    EXPECT_TRUE(glDraws().empty());
    EXPECT_EQ(centre(), kBlack);

    QelvModel_EnableNodeRendering(&model_, 0, 1);
    draw();
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_EQ(glDraws().size(), 1u);
}

// When the hook answers 1, the module keeps the magenta texture the hook bound. When it answers 0,
// the leaf colour comes back.
TEST_F(QelvModelRenderTest, HookAnsweringOneKeepsTheTextureItBoundOnUnitZero) {
    load(quadScene("leaf.pvr"));
    const std::vector<uint8_t> magenta = solidPvr({250, 0, 250, 255});
    QelvTexture own = {};
    ASSERT_EQ(QelvTexture_LoadPVRFromMem(&own, magenta.data(), nullptr, 1, 0, nullptr), 0);
    g_hookTexture = &own;
    model_.nodeDrawCallback = &hook;

    g_hookAnswer = 1;
    clear(kBlack);
    draw();
    EXPECT_TRUE(vitest::closeTo(centre(), {250, 0, 250, 255}, 2)) << centre();

    g_hookAnswer = 0;  // the module then binds the material's texture
    clear(kBlack);
    draw();
    EXPECT_TRUE(vitest::closeTo(centre(), kLeaf, 2)) << centre();
    g_hookTexture = nullptr;
    QelvTexture_Release(&own);
}

TEST_F(QelvModelRenderTest, NoAlphaModuleTakesAlphaFromTheDiffuseTexel) {
    // 102/255 is 0.4. At threshold 0.5 the expected alpha is 0; at 0.3 it stays 102. RGB is the
    // texel in both cases.
    load(quadScene("glass.pvr"), {90, 180, 220, 102});  // texel alpha 0.4
    QelvShaderModuleProgram* record = QelvTextureNoAlphaShader_CreateProgram();
    ASSERT_NE(record, nullptr);
    QelvModel_SetShaderProgram(&model_, 0, record);
    struct Case {
        float threshold;
        uint8_t alpha;
    };
    for (const Case& c : {Case{0.5f, 0}, Case{0.3f, 102}}) {
        SCOPED_TRACE(c.threshold);
        QelvTextureNoAlphaShader_SetAlphaThreshold(record, c.threshold);
        clear({0, 0, 0, 255});
        draw();
        EXPECT_TRUE(vitest::closeTo(centre(), {90, 180, 220, c.alpha}, 2)) << centre();
    }
    QelvTextureNoAlphaShader_Release(&record);
}

// The stripes are four texels wide, so 0.375 lands in texel 1. There diffuse is green and the
// companion black, and the expected alpha is 0. Shifting u by 0.25 gives 0.625, texel 2: blue
// diffuse with a red companion, and the expected alpha is 255. So alpha follows the companion's
// red channel at the shifted position.
TEST_F(QelvModelRenderTest, DisplacementShiftsWhereBothTexturesAreSampled) {
    // Every vertex samples (0.375, 0.5): the centre of texel 1 of four.
    const float uv[2] = {0.375f, 0.5f};
    SceneSpec scene = quadScene("wave.pvr");
    scene.meshes[0] = quadMesh(2.0f, uv);
    ASSERT_TRUE(writeScene("scene.pod", scene));
    ASSERT_TRUE(writeTexture("wave.pvr",
                             stripedPvr({{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}})));
    ASSERT_TRUE(
        writeTexture("wave_a.pvr", stripedPvr({{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 255}})));
    ASSERT_EQ(QelvModel_LoadContent(&model_, dir_.c_str(), "scene.pod"), 0);
    QelvShaderModuleProgram* record = QelvShaders_CreateShaderProgram(3);
    ASSERT_NE(record, nullptr);
    QelvModel_SetShaderProgram(&model_, 0, record);

    clear({0, 0, 0, 255});
    draw();
    EXPECT_TRUE(vitest::closeTo(centre(), {0, 255, 0, 0}, 2)) << centre();

    QelvShaders_SetShaderUVDisplacement(record, 3, 0.25f, 0.0f);
    clear({0, 0, 0, 255});
    draw();
    EXPECT_TRUE(vitest::closeTo(centre(), {0, 0, 255, 255}, 2)) << centre();
    QelvShaders_ReleaseShaderProgram(record, 3);
}

// Strips of 4, 2 and 6 triangles use triangles+2 indices each: 6, 4 and 8, which is 18 in all.
// Their 16-bit byte offsets are 0, 6×2=12 and 12+4×2=20.
TEST_F(QelvModelRenderTest, StripsAreDrawnFromTheirByteOffsets) {
    SceneSpec scene = quadScene("leaf.pvr");
    MeshSpec& mesh = scene.meshes[0];
    mesh.strips = {4, 2, 6};
    mesh.faceCount = 12;
    mesh.faces.clear();
    for (int i = 0; i < 18; ++i) mesh.faces.push_back(static_cast<uint16_t>(i % 4));
    load(scene);
    resetGlEvents();
    draw();
    const std::vector<GlEvent> draws = glDraws();
    ASSERT_EQ(draws.size(), 3u);
    const int32_t counts[3] = {6, 4, 8};
    const uintptr_t offsets[3] = {0, 12, 20};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i].kind, GlEvent::kDrawElements);
        EXPECT_EQ(draws[i].mode, static_cast<uint32_t>(GL_TRIANGLE_STRIP));
        EXPECT_EQ(draws[i].count, counts[i]);
        EXPECT_EQ(draws[i].offset, offsets[i]);
    }
}

// 250 triangles use 750 indices. Batch offsets count triangles: batch 0 covers 100 triangles (300
// indices from byte 0), and batch 1 covers the remaining 150 (450 indices from byte 100×3×2=600).
TEST_F(QelvModelRenderTest, SkinnedBatchesDrawTheirRangesWithBoneCountUploadedBeforeEach) {
    SceneSpec scene = skinnedQuadScene("leaf.pvr");
    MeshSpec& mesh = scene.meshes[0];
    mesh.faceCount = 250;
    mesh.faces.clear();
    for (int i = 0; i < 750; ++i) mesh.faces.push_back(static_cast<uint16_t>(i % 4));
    mesh.batchTable = {1, 2, 2, 1};
    mesh.batchBoneCounts = {2, 2};
    mesh.batchOffsets = {0, 100};
    mesh.batchCount = 2;
    load(scene);
    // The skinning record begins with its generic program as head, and the assertion checks that
    // the node holds exactly that head.
    const auto* record = reinterpret_cast<QelvSkinningTextureShaderProgram*>(QelvModel_DefaultSkinningProgram());
    ASSERT_EQ(model_.scene.nodes[0].shaderProgram, &record->head);
    resetGlEvents();
    draw();

    std::vector<GlEvent> seen;
    for (const GlEvent& e : glEvents()) {
        // Keeps every event except Uniform1i calls to other locations. The expected sequence is
        // the boneCount upload followed by the batch draw, twice.
        if (e.kind != GlEvent::kUniform1i || e.location == record->boneCount) seen.push_back(e);
    }
    ASSERT_EQ(seen.size(), 4u);
    const int32_t counts[2] = {300, 450};
    const uintptr_t offsets[2] = {0, 600};
    for (size_t b = 0; b < 2; ++b) {
        EXPECT_EQ(seen[2 * b].kind, GlEvent::kUniform1i);
        EXPECT_EQ(seen[2 * b].value, 2) << "bone components of the mesh";
        EXPECT_EQ(seen[2 * b + 1].kind, GlEvent::kDrawElements);
        EXPECT_EQ(seen[2 * b + 1].mode, static_cast<uint32_t>(GL_TRIANGLES));
        EXPECT_EQ(seen[2 * b + 1].count, counts[b]);
        EXPECT_EQ(seen[2 * b + 1].offset, offsets[b]);
    }
}

// Without texture coordinates the solid texture still samples its single colour.
TEST_F(QelvModelRenderTest, MeshWithoutTextureCoordinatesDrawsWithConstantCoordinates) {
    SceneSpec scene = quadScene("leaf.pvr");
    scene.meshes[0].uvs = false;
    load(scene);
    clear(kBlack);
    draw();
    EXPECT_TRUE(vitest::closeTo(centre(), kLeaf, 2)) << centre();
}

// The skinning program on a mesh without bone data issues no draw at all.
TEST_F(QelvModelRenderTest, SkinnedProgramOnAMeshWithoutBonesDrawsNothing) {
    load(quadScene("leaf.pvr"));
    QelvModel_SetShaderProgram(&model_, 0, QelvModel_DefaultSkinningProgram());
    clear(kBlack);
    resetGlEvents();
    draw();
    EXPECT_TRUE(glDraws().empty());
    EXPECT_EQ(centre(), kBlack);
}

// A node without a material draws the default texture, which is opaque white.
TEST_F(QelvModelRenderTest, NodeWithoutMaterialDrawsTheDefaultTextureOpaque) {
    SceneSpec scene = quadScene("");
    scene.nodes[0].material = -1;
    load(scene);
    clear(kBlack);
    draw();
    EXPECT_EQ(centre(), (vitest::Rgba{255, 255, 255, 255}));
}

// The texel is 160, so ambient alone gives 160×0.5=80. 176 is 160×1.1, three lights evaluated; 208
// is 160×1.3, four lights. Kind 12 therefore stops at three of the six lights, and kinds 13 and 14
// stop at four.
TEST_F(QelvModelRenderTest, LitSkinnedModulesLightAmbientAloneWithoutLightsAndAtMostTheirLightCount) {
    SceneSpec scene = skinnedQuadScene("skin.pvr");
    scene.materials[0].ambient = {0.5f, 0.5f, 0.5f};
    scene.materials[0].diffuseColour = {1.0f, 1.0f, 1.0f};
    load(scene, {160, 160, 160, 255});

    // Six directional lights shining along -Z onto the quad, whose normal
    // (none in the mesh) is +Z: each adds 0.2.
    QelvLightSet six = {};
    six.count = 6;
    for (QelvLight& l : six.lights) {
        l.type = QELV_LIGHT_DIRECTIONAL;
        l.position[2] = -1.0f;
        l.colour[0] = l.colour[1] = l.colour[2] = 0.2f;
    }
    struct Case {
        uint32_t kind;
        uint8_t lit;  // 160 x (0.5 + 0.2 x lights evaluated)
    };
    for (const Case& c : {Case{12, 176}, Case{13, 208}, Case{14, 208}}) {
        SCOPED_TRACE(c.kind);
        QelvShaderModuleProgram* record = QelvShaders_CreateShaderProgram(c.kind);
        ASSERT_NE(record, nullptr);
        QelvModel_SetShaderProgram(&model_, 0, record);
        clear(kBlack);
        draw(nullptr);
        EXPECT_TRUE(rgbCloseTo(centre(), {80, 80, 80, 0}, 2)) << centre();
        clear(kBlack);
        draw(&six);
        EXPECT_TRUE(rgbCloseTo(centre(), {c.lit, c.lit, c.lit, 0}, 3)) << centre();
        QelvShaders_ReleaseShaderProgram(record, c.kind);
    }
}

}  // namespace
}  // namespace qelvtest
