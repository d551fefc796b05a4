// Shared fixture of the effects tests: a fresh GL ES 2.0 pbuffer per test,
// with the engine's render-state cache forgotten and its default textures
// made on that context, and a camera that looks at the origin.
#ifndef QELV_TESTS_EFFECTS_FIXTURE_H
#define QELV_TESTS_EFFECTS_FIXTURE_H

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GlesTest.h"
#include "QelvCamera.h"
#include "QelvMath.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

namespace qelvtest {

inline GLint glInt(GLenum name) {
    GLint v = -12345;
    glGetIntegerv(name, &v);
    return v;
}

inline std::vector<GLint> glInts(GLenum name, int n) {
    std::vector<GLint> v(static_cast<size_t>(n), -12345);
    glGetIntegerv(name, v.data());
    return v;
}

class EffectsTest : public vitest::GlesTest {
protected:
    void SetUp() override {
        vitest::GlesTest::SetUp();
        QelvRenderState_Reset(nullptr);
        QelvTexture_CreateDefault();
        std::memset(&ctx_, 0, sizeof(ctx_));
        ctx_.surfaceWidth = kWidth;
        ctx_.surfaceHeight = kHeight;
        QelvCamera_Create(&camera_, 0);
        lookFrom(0, 0, 10);
        // A quarter turn: at distance 10, x from -10 to 10 fills the surface.
        QelvCamera_Project(&camera_, static_cast<float>(QELV_PI / 2), 1.0f, 1.0f, 100.0f);
    }
    void TearDown() override {
        for (QelvTexture& t : textures_) QelvTexture_Release(&t);
        QelvTexture_ReleaseDefault();
        QelvRenderer_SetAlphaBlendMode(0);
        vitest::GlesTest::TearDown();
    }
    void lookFrom(float x, float y, float z) {
        const float eye[3] = {x, y, z}, target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        QelvCamera_LookAt(&camera_, eye, target, up);
    }
    // A w x h texture of one colour; the record lives until TearDown.
    QelvTexture* texture(int w, int h, const uint8_t rgba[4]) {
        textures_.emplace_back();
        QelvTexture* t = &textures_.back();
        pixels_.emplace_back();
        std::vector<uint8_t>& p = pixels_.back();
        for (int i = 0; i < w * h; ++i) p.insert(p.end(), rgba, rgba + 4);
        QelvTexture_CreateFromPixels(t, w, h, 1, 0, 0, 1, 1, p.data());
        return t;
    }
    void clear(float r, float g, float b) {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    QelvRuntimeContext ctx_;
    QelvCamera camera_;
    std::vector<QelvTexture> textures_ = std::vector<QelvTexture>();
    std::vector<std::vector<uint8_t>> pixels_;

public:
    EffectsTest() { textures_.reserve(32); }
};

}  // namespace qelvtest

#endif
