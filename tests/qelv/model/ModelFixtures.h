// Fixtures of the model tests: the scenes and textures of ModelScenes.h,
// a fresh folder per test, and the GL fixture that gives the engine its
// default textures on each test's context.
#ifndef QELV_TESTS_MODEL_FIXTURES_H
#define QELV_TESTS_MODEL_FIXTURES_H

#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EglContext.h"
#include "GlesTest.h"
#include "ModelScenes.h"
#include "QelvModel.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"
#include "QelvTextureLoader.h"

namespace qelvtest {

// ---- folders ----

// A fresh, empty folder under the test output, ending with '/'.
inline std::string freshDir(const std::string& name) {
    const std::string base = vitest::testOutputDir() + "/qelv_model";
    ::mkdir(vitest::testOutputDir().c_str(), 0755);
    ::mkdir(base.c_str(), 0755);
    const std::string dir = base + "/" + name;
    const std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) return "";
    if (::mkdir(dir.c_str(), 0755) != 0) return "";
    return dir + "/";
}

inline std::string currentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

// ---- GL fixture ----

// A fresh 64 x 64 ES 2.0 context per test with the engine's default
// textures on it and a fresh folder; every model the test loads is
// unloaded by the test, and the shared programs are gone afterwards.
class ModelGlTest : public vitest::GlesTest {
protected:
    void SetUp() override {
        vitest::GlesTest::SetUp();
        QelvPOD_SetProgressLines(0);
        QelvRenderState_Reset(nullptr);
        QelvTexture_CreateDefault();
        dir_ = freshDir(currentTestName());
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        EXPECT_EQ(QelvModel_DefaultProgramCount(), 0u) << "a model was left loaded";
        QelvModel_ReleaseShader(1);
        QelvTexture_ReleaseDefault();
        QelvRenderState_Reset(nullptr);
        vitest::GlesTest::TearDown();
    }
    bool writeScene(const std::string& file, const SceneSpec& scene) {
        return writeFile(dir_ + file, qelvtest::writeScene(scene));
    }
    bool writeTexture(const std::string& file, const std::vector<uint8_t>& pvr) { return writeFile(dir_ + file, pvr); }
    // Clears colour and depth to the background.
    void clear(vitest::Rgba background) {
        glDisable(GL_BLEND);
        glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, background.a / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    vitest::Rgba centre() const { return gl_.pixel(kWidth / 2, kHeight / 2); }

    std::string dir_;
};

// An identity view and an orthographic projection that maps the quad of
// side 2 onto the whole surface.
inline void flatCamera(float* view, float* projection) {
    for (int i = 0; i < 16; ++i) view[i] = projection[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace qelvtest

#endif
