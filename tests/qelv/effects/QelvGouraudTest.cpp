// The lit shader modules on Mesa held to GL ES 2.0: the generic calls of
// kinds 7, 8, 9, 10 and 17, full diffuse light from point and directional
// lights, at most three lights, ambient only without lights, the specular
// highlight on a dark texel, shadows and their fade, and normals under a
// non-uniform scale. Each case draws a small lit square seen from above and
// reads the pixel at its centre.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EffectsFixture.h"
#include "EffectsScenes.h"
#include "QelvMath.h"
#include "QelvModel.h"
#include "Shaders/QelvGouraudShaders.h"
#include "Shaders/QelvShaders.h"

namespace {

using qelvtest::EffectsTest;

const uint32_t kLitKinds[] = {7, 8, 9, 10, 17};

QelvLight directional(float x, float y, float z, float r, float g, float b) {
    QelvLight l;
    l.type = 1;
    QelvVec3_Set(l.position, x, y, z);
    QelvVec4_Set(l.colour, r, g, b, 1.0f);
    return l;
}

QelvLightSet lightSet(std::vector<QelvLight> lights) {
    QelvLightSet set;
    std::memset(&set, 0, sizeof(set));
    set.count = static_cast<uint32_t>(lights.size());
    for (size_t i = 0; i < lights.size() && i < 4; ++i) set.lights[i] = lights[i];
    return set;
}

int channel(float v) { return static_cast<int>(std::lround(std::min(v, 1.0f) * 255.0f)); }

class QelvGouraudTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // From just above a square of half size 0.1 at the origin: the square
        // fills the middle of the view, and every vertex sees a light 10 units
        // up at an angle of at most 0.8 degrees.
        const float eye[3] = {0, 0.3f, 0}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
        QelvCamera_LookAt(&camera_, eye, target, up);
        QelvCamera_Project(&camera_, static_cast<float>(QELV_PI / 2), 1.0f, 0.01f, 10.0f);
    }
    void TearDown() override {
        for (auto& r : records_) QelvShaders_ReleaseShaderProgram(r.first, r.second);
        EffectsTest::TearDown();
    }
    QelvShaderModuleProgram* create(uint32_t kind) {
        QelvShaderModuleProgram* r = QelvShaders_CreateShaderProgram(kind);
        if (r) records_.push_back({r, kind});
        return r;
    }
    // A model of one square (or slope) with the given material.
    qelvtest::SceneModel* square(const qelvtest::TestMaterial& material, bool slope = false) {
        qelvtest::PodSceneDesc d;
        d.meshes = {slope ? qelvtest::slopeMesh(0.1f) : qelvtest::floorMesh(0.1f)};
        d.nodes = {qelvtest::meshNode(0, "square", 0, 0, 0, 0)};
        d.meshNodeCount = 1;
        models_.emplace_back(new qelvtest::SceneModel);
        qelvtest::SceneModel* m = models_.back().get();
        EXPECT_TRUE(m->read(d, {material}));
        m->upload();
        return m;
    }
    vitest::Rgba draw(QelvShaderModuleProgram* record, qelvtest::SceneModel* model, const QelvLightSet* lights,
                      const QelvShadowInfo* shadow = nullptr) {
        clear(0, 0, 0);
        record->render(record, &model->model, 0, lights, nullptr, camera_.view, camera_.projection, shadow);
        return gl_.pixel(kWidth / 2, kHeight / 2);
    }
    static void expectColour(const vitest::Rgba& p, int r, int g, int b, int tolerance, uint32_t kind) {
        EXPECT_NEAR(p.r, r, tolerance) << "kind " << kind;
        EXPECT_NEAR(p.g, g, tolerance) << "kind " << kind;
        EXPECT_NEAR(p.b, b, tolerance) << "kind " << kind;
    }
    // A shadow record over the whole square: every fragment maps to the
    // middle of the map at depth z, the map holds depth d everywhere.
    QelvShadowInfo shadowAt(float z, uint8_t depth, float intensity) {
        const uint8_t grey[4] = {depth, depth, depth, 255};
        QelvShadowInfo s;
        std::memset(&s, 0, sizeof(s));
        QelvVec3_Set(s.lightDirection, 0, -1, 0);
        std::memset(s.shadowMatrix, 0, sizeof(s.shadowMatrix));
        s.shadowMatrix[12] = 0.5f;
        s.shadowMatrix[13] = 0.5f;
        s.shadowMatrix[14] = z;
        s.shadowMatrix[15] = 1.0f;
        s.shadowTexture = texture(2, 2, grey)->glTexture;
        s.bias = 0.0f;
        s.intensity = intensity;
        return s;
    }
    std::vector<std::pair<QelvShaderModuleProgram*, uint32_t>> records_;
    std::vector<std::unique_ptr<qelvtest::SceneModel>> models_;
};

TEST_F(QelvGouraudTest, EveryLitKindCreatesALinkedProgram) {
    for (uint32_t kind : kLitKinds) {
        SCOPED_TRACE(kind);
        QelvShaderModuleProgram* record = QelvShaders_CreateShaderProgram(kind);
        ASSERT_NE(record, nullptr);
        GLint status = GL_FALSE;
        glGetProgramiv(record->program, GL_LINK_STATUS, &status);
        EXPECT_EQ(status, GL_TRUE);
        EXPECT_NE(record->render, nullptr);
        EXPECT_FLOAT_EQ(QelvShaders_GetShaderAlphaThreshold(record, kind), 0.5f);
        QelvShaders_SetShaderAlphaThreshold(record, kind, 0.125f);
        EXPECT_FLOAT_EQ(QelvShaders_GetShaderAlphaThreshold(record, kind), 0.125f);
        const GLuint program = record->program;
        QelvShaders_ReleaseShaderProgram(record, kind);
        EXPECT_EQ(glIsProgram(program), GL_FALSE);
    }
    QelvShaderModuleProgram* ext = QelvGouraudShadowExtShader_CreateProgram();
    ASSERT_NE(ext, nullptr);
    EXPECT_FLOAT_EQ(QelvGouraudShadowExtShader_GetShadowFade(ext), 1.0f);
    QelvGouraudShadowExtShader_SetShadowFade(ext, 0.25f);
    EXPECT_FLOAT_EQ(QelvGouraudShadowExtShader_GetShadowFade(ext), 0.25f);
    QelvGouraudShadowExtShader_Release(&ext);
    EXPECT_EQ(ext, nullptr);
}

TEST_F(QelvGouraudTest, PointAndDirectionalLightsGiveFullDiffuse) {
    qelvtest::TestMaterial white;
    qelvtest::SceneModel* model = square(white);
    QelvLight point = directional(0, 10, 0, 0.5f, 0.25f, 1.0f);
    point.type = 0;  // at the surface + (0, 10, 0)
    const QelvLightSet sets[2] = {lightSet({point}), lightSet({directional(0, -1, 0, 0.5f, 0.25f, 1.0f)})};
    for (uint32_t kind : kLitKinds) {
        QelvShaderModuleProgram* record = create(kind);
        ASSERT_NE(record, nullptr) << kind;
        for (const QelvLightSet& set : sets) expectColour(draw(record, model, &set), 128, 64, 255, 2, kind);
    }
    gl_.writePng("gouraud-lit");
}

TEST_F(QelvGouraudTest, AtMostThreeLightsAndNoneLeavesTheAmbient) {
    qelvtest::TestMaterial material;
    QelvVec3_Set(material.ambient, 0.2f, 0.4f, 0.6f);
    QelvVec3_Set(material.diffuse, 1, 1, 1);
    qelvtest::SceneModel* model = square(material);
    const QelvLight quarter = directional(0, -1, 0, 0.125f, 0.125f, 0.125f);
    const QelvLightSet four = lightSet({quarter, quarter, quarter, quarter});
    const QelvLightSet none = lightSet({});
    for (uint32_t kind : kLitKinds) {
        QelvShaderModuleProgram* record = create(kind);
        // Three of the four lights: 0.375 on top of the ambient.
        expectColour(draw(record, model, &four), channel(0.575f), channel(0.775f), channel(0.975f), 2, kind);
        expectColour(draw(record, model, &none), channel(0.2f), channel(0.4f), channel(0.6f), 2, kind);
        expectColour(draw(record, model, nullptr), channel(0.2f), channel(0.4f), channel(0.6f), 2, kind);
    }
}

TEST_F(QelvGouraudTest, TheSpecularHighlightShowsOnABlackTexel) {
    qelvtest::TestMaterial material;
    material.opacity = 0.6f;
    QelvVec3_Set(material.specular, 1, 1, 1);
    material.shininess = 0.1f;
    qelvtest::SceneModel* model = square(material);
    const uint8_t black[4] = {0, 0, 0, 255};
    model->model.diffuseTextures[0] = texture(2, 2, black);
    // Light from straight above, seen from far above (the half vectors of
    // the corners lean 1.4 degrees): the half vector is about the normal.
    const float eye[3] = {0, 3, 0}, target[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    QelvCamera_LookAt(&camera_, eye, target, up);
    QelvCamera_Project(&camera_, static_cast<float>(10.0 * QELV_PI / 180.0), 1.0f, 0.1f, 10.0f);
    const QelvLightSet set = lightSet({directional(0, -1, 0, 1.0f, 0.5f, 0.25f)});
    QelvShaderModuleProgram* specular = create(10);
    QelvRenderer_SetAlphaBlendMode(0);
    const vitest::Rgba p = draw(specular, model, &set);
    expectColour(p, 255, 128, 64, 3, 10);
    EXPECT_NEAR(p.a, 153, 2);  // the texture's alpha times the material's
    // The plain module shows the black texel.
    expectColour(draw(create(7), model, &set), 0, 0, 0, 0, 7);
}

TEST_F(QelvGouraudTest, TheSkinnedSpecularModuleMultipliesTheHighlightByTheTexture) {
    qelvtest::PodSceneDesc d;
    d.meshes = {qelvtest::skinnedFloorMesh(0.1f, 1)};
    d.nodes = {qelvtest::meshNode(0, "skin", 0, 0, 0, 0), qelvtest::meshNode(0, "bone", 0, 0, 0)};
    d.meshNodeCount = 1;
    qelvtest::TestMaterial material;
    QelvVec3_Set(material.specular, 1, 1, 1);
    qelvtest::SceneModel skin;
    ASSERT_TRUE(skin.read(d, {material}));
    skin.upload();
    const uint8_t black[4] = {0, 0, 0, 255};
    skin.model.diffuseTextures[0] = texture(2, 2, black);
    const QelvLightSet set = lightSet({directional(0, -1, 0, 1, 1, 1)});
    QelvShaderModuleProgram* skinned = create(14);
    clear(0, 0, 1);
    skinned->render(skinned, &skin.model, 0, &set, nullptr, camera_.view, camera_.projection, nullptr);
    EXPECT_EQ(gl_.pixel(kWidth / 2, kHeight / 2), (vitest::Rgba{0, 0, 0, 255}));
}

TEST_F(QelvGouraudTest, AShadowKeepsItsIntensityOfTheDiffuseAndAllTheAmbient) {
    qelvtest::TestMaterial material;
    QelvVec3_Set(material.ambient, 0.2f, 0.2f, 0.2f);
    qelvtest::SceneModel* model = square(material);
    const QelvLightSet set = lightSet({directional(0, -1, 0, 0.5f, 0.5f, 0.5f)});
    const int lit = channel(0.7f), shadowed = channel(0.3f * 0.5f + 0.2f);
    for (uint32_t kind : {8u, 17u}) {
        QelvShaderModuleProgram* record = create(kind);
        if (kind == 17) QelvGouraudShadowExtShader_SetShadowFade(record, 0.0f);
        // The map holds 0.2; the fragment lies at 0.5, behind it.
        QelvShadowInfo behind = shadowAt(0.5f, 51, 0.3f);
        expectColour(draw(record, model, &set, &behind), shadowed, shadowed, shadowed, 2, kind);
        // Never shadowed: a map texel of 1.0, outside the map, a surface turned
        // away from the shadow light, no shadow record.
        QelvShadowInfo empty = shadowAt(0.5f, 255, 0.3f);
        expectColour(draw(record, model, &set, &empty), lit, lit, lit, 2, kind);
        QelvShadowInfo outside = shadowAt(0.5f, 51, 0.3f);
        outside.shadowMatrix[12] = 1.5f;
        expectColour(draw(record, model, &set, &outside), lit, lit, lit, 2, kind);
        QelvShadowInfo away = shadowAt(0.5f, 51, 0.3f);
        QelvVec3_Set(away.lightDirection, 0, 1, 0);
        expectColour(draw(record, model, &set, &away), lit, lit, lit, 2, kind);
        expectColour(draw(record, model, &set, nullptr), lit, lit, lit, 2, kind);
        // In front of the map's depth: lit.
        QelvShadowInfo front = shadowAt(0.1f, 51, 0.3f);
        expectColour(draw(record, model, &set, &front), lit, lit, lit, 2, kind);
    }
}

TEST_F(QelvGouraudTest, TheExtendedShadowLightensWithTheDepthBehindItsCaster) {
    qelvtest::TestMaterial material;
    QelvVec3_Set(material.ambient, 0.2f, 0.2f, 0.2f);
    qelvtest::SceneModel* model = square(material);
    const QelvLightSet set = lightSet({directional(0, -1, 0, 0.5f, 0.5f, 0.5f)});
    QelvShaderModuleProgram* record = create(17);
    // 0.2 behind the stored depth (77 / 255).
    QelvShadowInfo s = shadowAt(77.0f / 255.0f + 0.2f, 77, 0.3f);
    const int halfShadow = channel(0.5f * 0.5f + 0.2f);
    expectColour(draw(record, model, &set, &s), halfShadow, halfShadow, halfShadow, 2, 17);
    QelvGouraudShadowExtShader_SetShadowFade(record, 0.0f);
    const int plain = channel(0.3f * 0.5f + 0.2f);
    expectColour(draw(record, model, &set, &s), plain, plain, plain, 2, 17);
    QelvShaderModuleProgram* shadow = create(8);
    expectColour(draw(shadow, model, &set, &s), plain, plain, plain, 2, 8);
}

TEST_F(QelvGouraudTest, NormalsFollowTheInverseTransposeUnderANonUniformScale) {
    qelvtest::TestMaterial white;
    qelvtest::SceneModel* model = square(white, true);
    // Twice as wide: the slope's normal (-1, 1, 0) becomes (-0.5, 1, 0), whose
    // cosine with straight up is 0.894 (the world matrix alone would give
    // (-2, 1, 0) and 0.447).
    QelvPODModel_SetNodeScale(&model->model.scene, 0, 2, 1, 1);
    const QelvLightSet set = lightSet({directional(0, -1, 0, 1, 1, 1)});
    for (uint32_t kind : kLitKinds) {
        const vitest::Rgba p = draw(create(kind), model, &set);
        EXPECT_NEAR(p.r, 228, 3) << "kind " << kind;
    }
}

}  // namespace
