// Render targets (creation, passes, nesting, release) and the sky cube's
// geometry, on a real GL ES 2.0 context.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "EffectsFixture.h"
#include "QelvMemory.h"
#include "QelvRenderTarget.h"

namespace {

using qelvtest::EffectsTest;
using qelvtest::glInt;
using qelvtest::glInts;

// Fixture that owns every target a test creates. Each record lives on the heap behind a
// unique_ptr, so its address stays fixed as the vectors grow and its memory outlives
// QelvRenderTarget_Release, which lets a test release a record and then create it again.
class QelvRenderTargetTest : public EffectsTest {
protected:
    void TearDown() override {
        // Targets a test already released are released once more here, so Release must cope with a
        // record it has already emptied.
        for (QelvRenderTarget* t : targets_) QelvRenderTarget_Release(t);
        if (hostFramebuffer_) glDeleteFramebuffers(1, &hostFramebuffer_);
        EffectsTest::TearDown();
    }
    // The record is filled with 0xAB bytes before QelvRenderTarget_Create, so any field Create
    // leaves unset shows up as garbage in the assertions instead of passing as a lucky zero.
    QelvRenderTarget* create(int w, int h) {
        storage_.emplace_back(new QelvRenderTarget);
        QelvRenderTarget* t = storage_.back().get();
        std::memset(t, 0xAB, sizeof(*t));
        EXPECT_EQ(QelvRenderTarget_Create(t, w, h, 1), 0);
        targets_.push_back(t);
        return t;
    }
    // A framebuffer of the host's, complete with a colour renderbuffer.
    GLuint hostFramebuffer() {
        // Leaves the new framebuffer bound, because the tests use it as the binding current before
        // Create or BeginScene.
        glGenFramebuffers(1, &hostFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer_);
        GLuint colour = 0;
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 8, 8);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        return hostFramebuffer_;
    }
    std::vector<std::unique_ptr<QelvRenderTarget>> storage_;
    std::vector<QelvRenderTarget*> targets_;
    GLuint hostFramebuffer_ = 0;
};

TEST_F(QelvRenderTargetTest, CreationFillsTheRecordAndKeepsTheBoundFramebuffer) {
    // The host framebuffer and an odd viewport are set first, so the test can tell whether Create
    // restores the caller's binding and records it in savedFramebuffer. The record's viewport
    // holds the target's own 32 by 16 size, not the host's 1, 2, 3, 4.
    const GLuint host = hostFramebuffer();
    glViewport(1, 2, 3, 4);
    QelvRenderTarget* t = create(32, 16);
    EXPECT_EQ(t->created, 1);
    EXPECT_NE(t->framebuffer, 0u);
    EXPECT_NE(t->depthBuffer, 0u);
    EXPECT_EQ(static_cast<GLuint>(glInt(GL_FRAMEBUFFER_BINDING)), host);
    EXPECT_EQ(t->savedFramebuffer, static_cast<GLint>(host));
    EXPECT_EQ(std::vector<int32_t>(t->viewport, t->viewport + 4), (std::vector<int32_t>{0, 0, 32, 16}));
    const QelvTexture& tex = t->texture;
    EXPECT_EQ(tex.name[0], '\0');
    EXPECT_EQ(tex.stage, 0);
    EXPECT_EQ(tex.bytesPerPixel, 4);
    EXPECT_EQ(tex.filterMode, 1);
    EXPECT_EQ(tex.wrapMode, 1);
    EXPECT_EQ(tex.flags, 1u);
    EXPECT_EQ(tex.format, static_cast<uint32_t>(GL_RGBA));
    EXPECT_EQ(tex.width, 32);
    EXPECT_EQ(tex.height, 16);
    EXPECT_EQ(tex.pixels, nullptr);
    EXPECT_EQ(glIsTexture(tex.glTexture), GL_TRUE);
    // The target is complete.
    glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(QelvRenderTargetTest, CreationSelectsUnitZeroThroughTheRenderStateCache) {
    // If Create changed units behind the render state cache, the cache would still believe unit 3
    // was active and skip the second call, leaving GL on unit 0.
    QelvRenderState_ActiveTexture(GL_TEXTURE3);
    create(8, 8);
    EXPECT_EQ(glInt(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    // The cache knows unit 0 is active, so asking for unit 3 again reaches GL.
    QelvRenderState_ActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(glInt(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
}

TEST_F(QelvRenderTargetTest, APassDrawsIntoTheTargetAndEndsWhereItBegan) {
    QelvRenderTarget* t = create(16, 16);
    glViewport(0, 0, kWidth, kHeight);
    // The window is cleared blue and the target red. Red read back at (8, 8) during the pass, with
    // blue still in the window afterwards, shows the red clear reached only the target.
    clear(0, 0, 1);
    QelvRenderTarget_BeginScene(t);
    EXPECT_EQ(static_cast<GLuint>(glInt(GL_FRAMEBUFFER_BINDING)), t->framebuffer);
    EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 16, 16}));
    clear(1, 0, 0);
    uint8_t texel[4] = {0, 0, 0, 0};
    glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    EXPECT_EQ(texel[0], 255);
    QelvRenderTarget_EndScene(t);
    EXPECT_EQ(glInt(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, kWidth, kHeight}));
    EXPECT_EQ(gl_.pixel(8, 8), (vitest::Rgba{0, 0, 255, 255}));
}

TEST_F(QelvRenderTargetTest, NestedPassesRestoreTheOuterFramebufferAndViewport) {
    QelvRenderTarget* a = create(32, 32);
    QelvRenderTarget* b = create(16, 8);
    // Both targets exist before the host framebuffer is bound, so the binding saved at creation
    // cannot explain the result. Each BeginScene must save the binding current at its own call: b
    // saves a's framebuffer, and a saves the host's.
    const GLuint host = hostFramebuffer();
    glViewport(2, 3, 5, 7);
    QelvRenderTarget_BeginScene(a);
    QelvRenderTarget_BeginScene(b);
    EXPECT_EQ(static_cast<GLuint>(glInt(GL_FRAMEBUFFER_BINDING)), b->framebuffer);
    QelvRenderTarget_EndScene(b);
    EXPECT_EQ(static_cast<GLuint>(glInt(GL_FRAMEBUFFER_BINDING)), a->framebuffer);
    EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 32, 32}));
    QelvRenderTarget_EndScene(a);
    EXPECT_EQ(static_cast<GLuint>(glInt(GL_FRAMEBUFFER_BINDING)), host);
    EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{2, 3, 5, 7}));
}

TEST_F(QelvRenderTargetTest, SetRenderTargetBindsATargetOrTheWholeSurface) {
    QelvRenderTarget* t = create(16, 8);
    EXPECT_EQ(QelvRenderTarget_SetRenderTarget(&ctx_, t), 0);
    EXPECT_EQ(static_cast<GLuint>(glInt(GL_FRAMEBUFFER_BINDING)), t->framebuffer);
    EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 16, 8}));
    // A null target returns to framebuffer 0 and the full kWidth by kHeight surface.
    EXPECT_EQ(QelvRenderTarget_SetRenderTarget(&ctx_, nullptr), 0);
    EXPECT_EQ(glInt(GL_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(glInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, kWidth, kHeight}));
    EXPECT_EQ(QelvRenderTarget_CreateFromTexture(t, nullptr), 0);
}

TEST_F(QelvRenderTargetTest, ReleasingTwiceDeletesOnce) {
    QelvRenderTarget* t = create(8, 8);
    // The GL names are copied before release because Release zeroes the record's fields, and those
    // zeroes are what stop a second release from deleting anything.
    const GLuint texture = t->texture.glTexture, depth = t->depthBuffer, framebuffer = t->framebuffer;
    QelvRenderTarget_Release(t);
    EXPECT_EQ(t->texture.glTexture, 0u);
    EXPECT_EQ(t->depthBuffer, 0u);
    EXPECT_EQ(t->framebuffer, 0u);
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
    EXPECT_EQ(glIsRenderbuffer(depth), GL_FALSE);
    EXPECT_EQ(glIsFramebuffer(framebuffer), GL_FALSE);
    // Names freed by the first release go to new objects; a second release
    // must leave those alone.
    QelvRenderTarget* other = create(8, 8);
    QelvRenderTarget_Release(t);
    QelvRenderTarget_Release(nullptr);
    EXPECT_EQ(glIsTexture(other->texture.glTexture), GL_TRUE);
    EXPECT_EQ(glIsRenderbuffer(other->depthBuffer), GL_TRUE);
    EXPECT_EQ(glIsFramebuffer(other->framebuffer), GL_TRUE);
    // A released record can be created again.
    EXPECT_EQ(QelvRenderTarget_Create(t, 4, 4, 0), 0);
    EXPECT_EQ(glIsTexture(t->texture.glTexture), GL_TRUE);
}

TEST(QelvSkyVerticesTest, TheCubeIsScaledAndItsFacesInsetByFourTexels) {
    float* v = nullptr;
    float* uv = nullptr;
    // Six faces of four vertices with three coordinates make 72 floats, each at plus or minus the
    // scale of 10.
    QelvSky_NewVertices(10.0f, 1, 256, &v, &uv);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(uv, nullptr);
    for (int i = 0; i < 72; ++i) EXPECT_FLOAT_EQ(std::fabs(v[i]), 10.0f) << i;
    // Face 0 lies at z = -10 with its first vertex at (-10, 10, -10).
    EXPECT_FLOAT_EQ(v[0], -10.0f);
    EXPECT_FLOAT_EQ(v[1], 10.0f);
    EXPECT_FLOAT_EQ(v[2], -10.0f);
    // Face 5 (y = -1): every vertex has y -10.
    for (int i = 20; i < 24; ++i) EXPECT_FLOAT_EQ(v[i * 3 + 1], -10.0f);
    // With an inset of 4 texels on a 256 texel face, 4 / 256 = 0.015625 and 1 - 0.015625 =
    // 0.984375. Every face repeats the same eight coordinates.
    const float a = 0.015625f, b = 0.984375f;
    const float face[8] = {a, b, b, b, a, a, b, a};
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(uv[f * 8 + k], face[k]) << "face " << f;
    }
    QelvMemory_Free(v);
    QelvMemory_Free(uv);

    // With the inset flag at 0, the coordinates reach the edges, 0 and 1, and a scale of 1 puts
    // the second vertex at x = 1.
    QelvSky_NewVertices(1.0f, 0, 256, &v, &uv);
    EXPECT_FLOAT_EQ(uv[0], 0.0f);
    EXPECT_FLOAT_EQ(uv[1], 1.0f);
    EXPECT_FLOAT_EQ(v[3], 1.0f);
    QelvMemory_Free(v);
    QelvMemory_Free(uv);
}

}  // namespace
