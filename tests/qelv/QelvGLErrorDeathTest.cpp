// The engine's GL error convention: a GL error after a checked call is
// logged with the source module and line under "QelvEngine", and the
// process ends with exit status -1 (255 as the parent sees it).
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "GlesTest.h"
#include "QelvRuntimeContext.h"
#include "QelvShader.h"

namespace {

class QelvGLErrorDeathTest : public vitest::GlesTest {
protected:
    void SetUp() override {
        // The driver runs threads: the child re-runs the test binary rather
        // than forking a process that holds a GL context.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        vitest::GlesTest::SetUp();
        QelvRenderState_Reset(nullptr);
    }
};

struct DeathCase {
    const char* name;
    std::function<void()> call;
    int code;
    const char* module;
};

TEST_F(QelvGLErrorDeathTest, ACheckedCallEndsTheProcessWithItsError) {
    const DeathCase cases[] = {
        {"program that does not exist", [] { QelvRenderState_UseProgram(4242); }, GL_INVALID_VALUE,
         "qelv/src/QelvRuntimeContext.cpp"},
        {"texture unit that is no unit", [] { QelvRenderState_ActiveTexture(0); }, GL_INVALID_ENUM,
         "qelv/src/QelvRuntimeContext.cpp"},
        {"bind to a bad target", [] { QelvRenderState_Bind(0x1234, 0); }, GL_INVALID_ENUM,
         "qelv/src/QelvRuntimeContext.cpp"},
        {"negative index count", [] { QelvRenderer_Draw(nullptr, -1); }, GL_INVALID_VALUE,
         "qelv/src/QelvRuntimeContext.cpp"},
        {"attach a shader that does not exist",
         [] {
             GLuint program = 0;
             QelvShader_CreateProgram(&program, 4243, 4244, nullptr, 0, nullptr);
         },
         GL_INVALID_VALUE, "qelv/src/QelvShader.cpp"},
        {"shader binary the driver has no format for",
         [] {
             GLuint shader = 0;
             const char binary[4] = {1, 2, 3, 4};
             QelvShader_CreateWithBinary(&shader, binary, 4, 0x1234, GL_VERTEX_SHADER);
         },
         GL_INVALID_ENUM, "qelv/src/QelvShader.cpp"},
    };
    for (const DeathCase& c : cases) {
        char code[64];
        std::snprintf(code, sizeof(code), "%d \\(0x%08x\\)", c.code, static_cast<unsigned>(c.code));
        const std::string pattern =
            std::string("E/QelvEngine: glGetError\\(\\) = ") + code + " at " + c.module + ":[0-9]+";
        EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(255), pattern) << c.name;
    }
}

TEST_F(QelvGLErrorDeathTest, ReleasingTheBuiltInProgramChecksTheSwitchToProgramZero) {
    // Program 0 is made current through the render-state cache, so an error
    // left pending there is reported as the frame module's.
    EXPECT_EXIT(
        {
            QelvShaderProgram record;
            QelvShaderProgram_Create(&record, 1);
            glActiveTexture(0x1234);  // a host's own error, still pending
            QelvShaderProgram_Release(&record);
        },
        ::testing::ExitedWithCode(255),
        "E/QelvEngine: glGetError\\(\\) = 1280 \\(0x00000500\\) at qelv/src/QelvRuntimeContext.cpp");
}

}  // namespace
