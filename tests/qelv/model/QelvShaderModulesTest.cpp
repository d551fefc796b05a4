// The shader modules' generic calls and records on Mesa held to GL ES 2.0:
// which kinds make a module, that every program links, thresholds,
// displacements and the two ways of releasing.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "GlesTest.h"
#include "QelvRuntimeContext.h"
#include "Shaders/QelvShaders.h"
#include "Shaders/QelvSimpleShader.h"
#include "Shaders/QelvSkinningShaders.h"
#include "Shaders/QelvTextureShaders.h"

namespace {

class QelvShaderModulesTest : public vitest::GlesTest {
protected:
    void SetUp() override {
        vitest::GlesTest::SetUp();
        // Runs after the base set-up, so every test starts from this reset render state rather
        // than whatever an earlier test left behind.
        QelvRenderState_Reset(nullptr);
    }
    static bool linked(const QelvShaderModuleProgram* record) {
        GLint status = GL_FALSE;
        glGetProgramiv(record->program, GL_LINK_STATUS, &status);
        // The glGetError check also catches an error left pending by the create call or raised
        // here by a name that is not a program, either of which fails the test even when a status
        // was read.
        return status == GL_TRUE && glGetError() == GL_NO_ERROR;
    }
};

TEST_F(QelvShaderModulesTest, KindsWithAModuleCreateLinkedProgramsWithThresholdOneHalf) {
    // These eight kinds are the ones expected to build a module; each must link, expose a render
    // function and start with a threshold of 0.5.
    for (uint32_t kind : {1u, 2u, 3u, 11u, 12u, 13u, 14u, 16u}) {
        SCOPED_TRACE(kind);
        QelvShaderModuleProgram* record = QelvShaders_CreateShaderProgram(kind);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(linked(record));
        EXPECT_NE(record->render, nullptr);
        EXPECT_FLOAT_EQ(QelvShaders_GetShaderAlphaThreshold(record, kind), 0.5f);
        QelvShaders_SetShaderAlphaThreshold(record, kind, 0.25f);
        EXPECT_FLOAT_EQ(QelvShaders_GetShaderAlphaThreshold(record, kind), 0.25f);
        // The GL name is copied first because the record itself may be freed by the release.
        const GLuint program = record->program;
        QelvShaders_ReleaseShaderProgram(record, kind);
        // glIsProgram reporting false shows the release deleted the GL program, not just the
        // record.
        EXPECT_FALSE(glIsProgram(program));
    }
}

TEST_F(QelvShaderModulesTest, OtherKindsSelectNothing) {
    // (The Gouraud family, 7, 8, 9, 10 and 17, is tested with the lighting.)
    for (uint32_t kind : {0u, 4u, 5u, 6u, 15u, 18u, 19u, 255u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(QelvShaders_CreateShaderProgram(kind), nullptr);
    }
    QelvShaderModuleProgram* record = QelvShaders_CreateShaderProgram(1);
    ASSERT_NE(record, nullptr);
    // A kind without module reads nothing from the record and frees nothing.
    QelvShaders_SetShaderAlphaThreshold(record, 4, 0.9f);
    // The getter answers 0.0 here although the record holds 0.5, so the kind argument, not the
    // record, decides which module is read.
    EXPECT_FLOAT_EQ(QelvShaders_GetShaderAlphaThreshold(record, 4), 0.0f);
    QelvShaders_ReleaseShaderProgram(record, 4);
    // The earlier set with kind 4 did not reach the record: the threshold is still the default
    // 0.5.
    EXPECT_FLOAT_EQ(QelvShaders_GetShaderAlphaThreshold(record, 1), 0.5f);
    // Releasing with kind 4 left the GL program alive.
    EXPECT_TRUE(glIsProgram(record->program));
    // A NULL record answers 0.0 and is ignored by the others.
    EXPECT_FLOAT_EQ(QelvShaders_GetShaderAlphaThreshold(nullptr, 1), 0.0f);
    QelvShaders_SetShaderAlphaThreshold(nullptr, 1, 0.3f);
    QelvShaders_ReleaseShaderProgram(nullptr, 1);
    // A kind 1 record is released through QelvTextureShader_Release, which takes the pointer's
    // address.
    QelvTextureShader_Release(&record);
}

// These two modules are created directly by their own calls, with no kind number.
TEST_F(QelvShaderModulesTest, ModulesWithoutKindLinkToo) {
    QelvShaderModuleProgram* displacement = QelvUVDisplacementNoAlphaShader_CreateProgram();
    QelvShaderModuleProgram* simple = QelvSimpleShader_CreateProgram();
    ASSERT_NE(displacement, nullptr);
    ASSERT_NE(simple, nullptr);
    EXPECT_TRUE(linked(displacement));
    EXPECT_TRUE(linked(simple));
    // Outputs are preset to -1 so a getter that wrote nothing would fail the zero checks below.
    float u = -1.0f, v = -1.0f;
    QelvUVDisplacementNoAlphaShader_GetDisplacement(displacement, &u, &v);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
    EXPECT_FLOAT_EQ(QelvUVDisplacementNoAlphaShader_GetAlphaThreshold(displacement), 0.5f);
    QelvUVDisplacementNoAlphaShader_SetDisplacement(displacement, 0.5f, -0.25f);
    QelvUVDisplacementNoAlphaShader_GetDisplacement(displacement, &u, &v);
    EXPECT_EQ(u, 0.5f);
    EXPECT_EQ(v, -0.25f);
    QelvUVDisplacementNoAlphaShader_Release(&displacement);
    QelvSimpleShader_Release(&simple);
    // Both module releases clear the caller's pointer to nullptr.
    EXPECT_EQ(displacement, nullptr);
    EXPECT_EQ(simple, nullptr);
}

TEST_F(QelvShaderModulesTest, DisplacementIsReachedOnlyThroughKindThree) {
    QelvShaderModuleProgram* record = QelvShaders_CreateShaderProgram(3);
    ASSERT_NE(record, nullptr);
    float u = -1.0f, v = -1.0f;
    QelvShaders_GetShaderUVDisplacement(record, 3, &u, &v);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);

    // None of these kinds may write the displacement; kind 0 has no module at all.
    for (uint32_t kind : {1u, 2u, 11u, 0u}) {
        QelvShaders_SetShaderUVDisplacement(record, kind, 9.0f, 9.0f);
    }
    // Read through the module's own getter, so the check does not depend on the generic getter's
    // kind handling.
    QelvUVDisplacementShader_GetDisplacement(record, &u, &v);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);

    QelvShaders_SetShaderUVDisplacement(record, 3, 0.25f, 0.5f);
    QelvUVDisplacementShader_GetDisplacement(record, &u, &v);
    EXPECT_EQ(u, 0.25f);
    EXPECT_EQ(v, 0.5f);

    // Another kind leaves the outputs as the caller preset them.
    float pu = 7.0f, pv = 8.0f;
    QelvShaders_GetShaderUVDisplacement(record, 1, &pu, &pv);
    // A null record also leaves the outputs as preset.
    QelvShaders_GetShaderUVDisplacement(nullptr, 3, &pu, &pv);
    EXPECT_EQ(pu, 7.0f);
    EXPECT_EQ(pv, 8.0f);
    QelvUVDisplacementShader_Release(&record);
}

TEST_F(QelvShaderModulesTest, GenericReleaseKeepsTheCallersPointerWhileTheModuleReleaseClearsIt) {
    QelvShaderModuleProgram* generic = QelvShaders_CreateShaderProgram(2);
    ASSERT_NE(generic, nullptr);
    QelvShaderModuleProgram* const before = generic;
    const GLuint program = generic->program;
    // The generic release receives the pointer by value, so it cannot clear the caller's copy.
    QelvShaders_ReleaseShaderProgram(generic, 2);
    EXPECT_EQ(generic, before);  // stale, but the caller's variable is not touched
    EXPECT_FALSE(glIsProgram(program));

    QelvShaderModuleProgram* own = QelvTextureNoAlphaShader_CreateProgram();
    ASSERT_NE(own, nullptr);
    const GLuint ownProgram = own->program;
    QelvTextureNoAlphaShader_Release(&own);
    EXPECT_EQ(own, nullptr);
    EXPECT_FALSE(glIsProgram(ownProgram));
    // A second release, now given nullptr, must do nothing.
    QelvTextureNoAlphaShader_Release(&own);  // a cleared pointer is ignored
}

TEST_F(QelvShaderModulesTest, SamplersGetTheFamilysFixedUnits) {
    struct Case {
        uint32_t kind;
        const char* sampler;
        GLint unit;
    };
    const Case cases[] = {{1, "sTexture", 0},      {1, "alphaTexture", 3}, {13, "sNormalMap", 1},
                          {13, "alphaTexture", 3}, {16, "sTexture", 0},    {14, "alphaTexture", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampler);
        QelvShaderModuleProgram* record = QelvShaders_CreateShaderProgram(c.kind);
        ASSERT_NE(record, nullptr);
        GLint unit = -1;
        // The unit is read back from the linked program, so it checks the value the module
        // assigned to the sampler after creation.
        glGetUniformiv(record->program, glGetUniformLocation(record->program, c.sampler), &unit);
        EXPECT_EQ(unit, c.unit);
        QelvShaders_ReleaseShaderProgram(record, c.kind);
    }
}

}  // namespace
