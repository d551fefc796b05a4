// Engine start and stop, the render-state cache and the renderer settings,
// on a real GL ES 2.0 context.
#include <GLES2/gl2.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GlCallCounter.h"
#include "GlesTest.h"
#include "QelvMemory.h"
#include "QelvRuntimeContext.h"

namespace {

GLint glInt(GLenum name) {
    GLint v = -12345;
    glGetIntegerv(name, &v);
    return v;
}

std::vector<GLint> glInts(GLenum name, int n) {
    std::vector<GLint> v(static_cast<size_t>(n), -12345);
    glGetIntegerv(name, v.data());
    return v;
}

std::vector<GLboolean> colourMask() {
    std::vector<GLboolean> v(4, 2);
    glGetBooleanv(GL_COLOR_WRITEMASK, v.data());
    return v;
}

class QelvEngineFrameTest : public vitest::GlesTest {
protected:
    QelvEngineParams paramsFor(void* block, uint32_t size) {
        QelvEngineParams p;
        std::memset(&p, 0, sizeof(p));
        p.reserved = 0xDEAD;
        for (uint32_t i = 0; i < 4; ++i) p.hostWords[i] = 100 + i;
        p.surfaceWidth = kWidth;
        p.surfaceHeight = kHeight;
        p.hostWords2[0] = 1;
        p.hostWords2[1] = 0;
        p.memoryBlock = block;
        p.memoryBlockSize = size;
        return p;
    }
    void start(void* block = nullptr, uint32_t size = 0) {
        params_ = paramsFor(block, size);
        ASSERT_EQ(QelvEngine_Init(&ctx_, sizeof(params_), &params_), 0);
    }
    void TearDown() override {
        if (QelvEngine_IsOwnerDrawInitialized()) QelvEngine_Shutdown(&ctx_);
        vitest::GlesTest::TearDown();
    }
    QelvRuntimeContext ctx_;
    QelvEngineParams params_;
};

// ---- the host's context ----

TEST_F(QelvEngineFrameTest, TheContextIsGlEs20WithDepthAndStencil) {
    // Held to 2.0 although the driver offers more, as on the phone.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version).rfind("OpenGL ES 2.0", 0), 0u) << version;
    EXPECT_GE(glInt(GL_DEPTH_BITS), 24);
    EXPECT_GE(glInt(GL_STENCIL_BITS), 8);
    EXPECT_EQ(glInt(GL_ALPHA_BITS), 8);
}

// ---- start and stop ----

TEST_F(QelvEngineFrameTest, AStartRecordOfTheWrongSizeChangesNothing) {
    QelvEngineParams p = paramsFor(nullptr, 0);
    // Filling the context with 0xAB lets the memcmp below show any byte a rejected call wrote,
    // including fields a start would otherwise zero.
    std::memset(&ctx_, 0xAB, sizeof(ctx_));
    QelvRuntimeContext before = ctx_;
    // The sizes are 40, one word short, one word long and zero; every size other than
    // sizeof(QelvEngineParams) must make both entry points return -1.
    for (uint32_t size : {40u, static_cast<uint32_t>(sizeof(p) - 4), static_cast<uint32_t>(sizeof(p) + 4), 0u}) {
        EXPECT_EQ(QelvEngine_Init(&ctx_, size, &p), -1) << size;
        EXPECT_EQ(QelvEngine_InitForOwnerDraw(&ctx_, size, &p), -1) << size;
    }
    // A null context or a null parameter record is rejected the same way, with -1 and no flag set.
    EXPECT_EQ(QelvEngine_Init(nullptr, sizeof(p), &p), -1);
    EXPECT_EQ(QelvEngine_Init(&ctx_, sizeof(p), nullptr), -1);
    EXPECT_EQ(std::memcmp(&before, &ctx_, sizeof(ctx_)), 0);
    EXPECT_EQ(QelvEngine_IsInitialized(), 0);
    EXPECT_EQ(QelvEngine_IsOwnerDrawInitialized(), 0);
}

// Shows a start with no memory block: both flags are set, no pool is laid, the host fields are
// copied into the context, and start and stop each log their steps in a fixed order.
TEST_F(QelvEngineFrameTest, StartsWithoutAMemoryBlockAndLogsStartAndStop) {
    // Capture must begin before the start so its four log lines are taken along with the stop's.
    vi_log_capture_start();
    // The 0xAB fill means every field checked for zero or null below must have been written by the
    // start, not left over.
    std::memset(&ctx_, 0xAB, sizeof(ctx_));
    start();
    EXPECT_EQ(QelvEngine_IsInitialized(), 1);
    EXPECT_EQ(QelvEngine_IsOwnerDrawInitialized(), 1);
    EXPECT_EQ(QelvMemory_GetIsInitialized(), 0);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ctx_.hostWords[i], 100 + i);
    EXPECT_EQ(ctx_.surfaceWidth, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(ctx_.surfaceHeight, static_cast<uint32_t>(kHeight));
    EXPECT_EQ(ctx_.hostWords2[0], 1u);
    // The context's reserved words come out 0 although paramsFor set the record's reserved field
    // to 0xDEAD.
    EXPECT_EQ(ctx_.reserved[0], 0u);
    EXPECT_EQ(ctx_.reserved[1], 0u);
    EXPECT_EQ(ctx_.memoryBlock, nullptr);
    EXPECT_EQ(ctx_.poolStart, nullptr);
    EXPECT_EQ(ctx_.poolSize, 0u);
    EXPECT_LT(ctx_.timeInit, 1000u);
    EXPECT_EQ(ctx_.stereoMode, 0);
    EXPECT_EQ(ctx_.stereoSeparation, 0.0f);
    QelvEngine_Shutdown(&ctx_);
    EXPECT_EQ(QelvEngine_IsInitialized(), 0);
    EXPECT_EQ(QelvEngine_IsOwnerDrawInitialized(), 0);

    // Take the captured lines before stopping the capture.
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    // The start creates the default textures and the font; the stop
    // releases them.
    const std::vector<std::string> expected = {
        "<QelvTexture_CreateDefault> Created.",
        "<QelvFont_Create> Font initialize ok",
        "<QelvEngine_InitForOwnerDraw> Owner draw initialized ok",
        "<QelvEngine_Init> Engine initialization success.",
        "<QelvFont_Release> Font released!",
        "<QelvTexture_ReleaseDefault> Released.",
        "<QelvEngine_ShutdownForOwnerDraw> Shutdown ok.",
        "<QelvEngine_Shutdown> Engine shutdown.",
    };
    // Checking the count first keeps the indexed loop within both vectors.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i]);
        EXPECT_EQ(lines[i].tag, "Qelv");
        EXPECT_EQ(lines[i].prio, 4);
    }
}

// QelvEngine_InitForOwnerDraw sets only the owner-draw flag, and QelvEngine_ShutdownForOwnerDraw
// clears it again.
TEST_F(QelvEngineFrameTest, OwnerDrawStartSetsOnlyItsOwnFlag) {
    QelvEngineParams p = paramsFor(nullptr, 0);
    ASSERT_EQ(QelvEngine_InitForOwnerDraw(&ctx_, sizeof(p), &p), 0);
    EXPECT_EQ(QelvEngine_IsInitialized(), 0);
    EXPECT_EQ(QelvEngine_IsOwnerDrawInitialized(), 1);
    QelvEngine_ShutdownForOwnerDraw(&ctx_);
    EXPECT_EQ(QelvEngine_IsOwnerDrawInitialized(), 0);
}

TEST_F(QelvEngineFrameTest, AMemoryBlockAtAnOddAddressIsAlignedForThePool) {
    // Static storage aligned to 16 puts storage + 1 at an address of the form 4n + 1, so the pool
    // start must skip 3 bytes to reach storage + 4, leaving 4000 - 3 = 3997 bytes.
    alignas(16) static uint8_t storage[4016];
    uint8_t* block = storage + 1;  // 4n + 1
    start(block, 4000);
    EXPECT_EQ(ctx_.memoryBlock, block);
    EXPECT_EQ(ctx_.poolStart, storage + 4);
    EXPECT_EQ(ctx_.poolSize, 3997u);
    ASSERT_EQ(QelvMemory_GetIsInitialized(), 1);
    uint32_t word0;
    // memcpy reads the pool's first word without an aligned uint32_t load; the signature there
    // shows the pool was laid.
    std::memcpy(&word0, storage + 4, 4);
    EXPECT_EQ(word0, QELV_MEMORY_POOL_SIGNATURE);
    // Control record (3192 bytes) and area record (8) are used; the free block
    // is the rest rounded down to 8 bytes.
    const uint32_t used = 3997u - ((3997u - 3200u) & ~7u);
    EXPECT_EQ(QelvMemory_GetUsed(ctx_.poolStart), used);
    // Right after laying nothing has been allocated, so the high-water mark equals the used count.
    EXPECT_EQ(QelvMemory_GetMaxSize(ctx_.poolStart), used);
    // The stop clears the signature word, which the read after it checks as 0.
    QelvEngine_Shutdown(&ctx_);
    EXPECT_EQ(QelvMemory_GetIsInitialized(), 0);
    std::memcpy(&word0, storage + 4, 4);
    EXPECT_EQ(word0, 0u);
}

// The cases put the smallest pool that is laid at 3252 bytes after alignment: 3251 at offset 0 is
// refused, and 3252 at offset 3 loses 1 byte to the skip and is refused too.
TEST_F(QelvEngineFrameTest, PoolSizeRules) {
    struct Case {
        size_t offset;
        uint32_t size;
        int laid;
    };
    const Case cases[] = {
        {0, 4000, 1}, {0, 3251, 0}, {0, 3252, 1}, {2, 3254, 1}, {3, 3252, 0},
    };
    alignas(16) static uint8_t storage[4016];
    for (const Case& c : cases) {
        start(storage + c.offset, c.size);
        // Because storage is 16-aligned, offset % 4 equals the address % 4; for example, offset 3
        // gives (4 - 3) % 4 = 1 byte of skip and offset 0 gives 4 % 4 = 0.
        uint32_t skip = static_cast<uint32_t>((4 - c.offset % 4) % 4);
        EXPECT_EQ(ctx_.poolStart, storage + c.offset + skip);
        EXPECT_EQ(ctx_.poolSize, c.size - skip);
        EXPECT_EQ(QelvMemory_GetIsInitialized(), c.laid) << c.offset << " + " << c.size;
        // Each case stops before the next starts, and the pool flag must drop to 0 every time.
        QelvEngine_Shutdown(&ctx_);
        EXPECT_EQ(QelvMemory_GetIsInitialized(), 0);
    }
}

TEST_F(QelvEngineFrameTest, ABlockSmallerThanTheAlignmentSkipHasNoPoolAndIsNotWritten) {
    // Three bytes on the heap, lent from the second: the rounded-up pool start
    // lies past the allocation, which the sanitizer build would catch if the
    // start or stop wrote there.
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(3));
    // The test depends on raw being 4-aligned: then raw + 1 needs a skip of 3, which is more than
    // the 2 bytes lent.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(raw) % 4, 0u);
    raw[1] = 0x11;
    raw[2] = 0x22;
    start(raw + 1, 2);
    // 2 bytes minus a 3-byte skip would wrap as unsigned; the pool size must come out 0 instead.
    EXPECT_EQ(ctx_.poolSize, 0u);
    EXPECT_EQ(ctx_.memoryBlock, raw + 1);
    EXPECT_EQ(QelvMemory_GetIsInitialized(), 0);
    QelvEngine_Shutdown(&ctx_);
    // Both lent bytes keep their values through the start and the stop.
    EXPECT_EQ(raw[1], 0x11);
    EXPECT_EQ(raw[2], 0x22);
    std::free(raw);
}

TEST_F(QelvEngineFrameTest, AStopAfterAPoolLessStartLeavesAnEarlierBlockAlone) {
    // A host that frees its block after a stop and starts again without one
    // must not have the old block read or written.
    uint32_t* block = static_cast<uint32_t*>(std::malloc(4000));
    start(block, 4000);
    EXPECT_EQ(QelvMemory_GetIsInitialized(), 1);
    QelvEngine_Shutdown(&ctx_);
    std::free(block);
    start();
    // The second start sees no block, so the pool flag left from the first start must not carry
    // over.
    EXPECT_EQ(QelvMemory_GetIsInitialized(), 0);
    QelvEngine_Shutdown(&ctx_);
}

// Runs without the fixture or a GL context; the wrappers work without a started engine.
TEST(QelvMemory, AllocationWrappers) {
    void* p = QelvMemory_ReAlloc(nullptr, 16);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 16);
    // Growing from 16 to 64 bytes keeps the old contents, as byte 15 still holding 1 shows.
    p = QelvMemory_ReAlloc(p, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(p)[15], 1);
    QelvMemory_Free(p);
    QelvMemory_Free(nullptr);
    void* q = QelvMemory_Alloc(8);
    EXPECT_NE(q, nullptr);
    QelvMemory_Free(q);
    // QelvMemory_Shutdown and QelvMemory_GetUsed both accept a null pool, and the used count for
    // null is 0.
    QelvMemory_Shutdown(nullptr);
    EXPECT_EQ(QelvMemory_GetUsed(nullptr), 0u);
}

// ---- render-state cache ----

TEST_F(QelvEngineFrameTest, RedundantProgramAndUnitChangesAreSkipped) {
    start();
    // Counts are zeroed after the start so the start's own GL calls are not counted.
    vitest::resetGlCallCounts();
    QelvRenderState_Reset(&ctx_);
    // Two requests for the same program cost one glUseProgram: the second matches the cached value
    // and is skipped.
    QelvRenderState_UseProgram(0);
    QelvRenderState_UseProgram(0);
    EXPECT_EQ(vitest::glCallCounts().useProgram, 1u);
    QelvRenderState_Reset(nullptr);  // the argument is not used
    // The reset made the cache forget program 0, so the same request reaches GL again and the
    // count becomes 2.
    QelvRenderState_UseProgram(0);
    EXPECT_EQ(vitest::glCallCounts().useProgram, 2u);

    QelvRenderState_ActiveTexture(GL_TEXTURE1);
    QelvRenderState_ActiveTexture(GL_TEXTURE1);
    EXPECT_EQ(vitest::glCallCounts().activeTexture, 1u);
    EXPECT_EQ(glInt(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    QelvRenderState_ActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(vitest::glCallCounts().activeTexture, 2u);
    EXPECT_EQ(glInt(GL_ACTIVE_TEXTURE), GL_TEXTURE0);

    // A host that changed the unit behind the cache resets it.
    glActiveTexture(GL_TEXTURE2);
    // Without this reset the cache would still hold GL_TEXTURE0 and skip the next call, leaving
    // unit 2 active.
    QelvRenderState_Reset(&ctx_);
    QelvRenderState_ActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glInt(GL_ACTIVE_TEXTURE), GL_TEXTURE0);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    // Counts are zeroed again so only the two binds below are counted.
    vitest::resetGlCallCounts();
    QelvRenderState_Bind(GL_TEXTURE_2D, texture);
    QelvRenderState_Bind(GL_TEXTURE_2D, texture);
    EXPECT_EQ(vitest::glCallCounts().bindTexture, 2u);  // binding is never skipped
    EXPECT_EQ(glInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    glDeleteTextures(1, &texture);
}

// ---- renderer settings ----

TEST_F(QelvEngineFrameTest, DepthTestFunctionsAndWrites) {
    // Index i maps to funcs[i]; for example, 3 selects GL_LEQUAL.
    const GLenum funcs[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    for (int i = 0; i < 8; ++i) {
        // Depth testing is turned off before each call to show that the setter itself turns it on.
        glDisable(GL_DEPTH_TEST);
        QelvRenderer_SetZTestFunc(i);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << i;
        EXPECT_EQ(glInt(GL_DEPTH_FUNC), static_cast<GLint>(funcs[i])) << i;
    }
    QelvRenderer_SetZTestFunc(3);
    glDisable(GL_DEPTH_TEST);
    QelvRenderer_SetZTestFunc(9);  // enables, keeps the function
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(glInt(GL_DEPTH_FUNC), GL_LEQUAL);
    // -1 is out of range as well and keeps GL_LEQUAL.
    QelvRenderer_SetZTestFunc(-1);
    EXPECT_EQ(glInt(GL_DEPTH_FUNC), GL_LEQUAL);

    QelvRenderer_SetZWrite(0);
    EXPECT_EQ(glInt(GL_DEPTH_WRITEMASK), GL_FALSE);
    // Any nonzero value turns depth writes on, not only 1.
    QelvRenderer_SetZWrite(5);
    EXPECT_EQ(glInt(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvEngineFrameTest, BackFaceCulling) {
    struct Case {
        int mode;
        bool enabled;
        GLenum face;
    };
    // Mode 0 only disables culling; GL keeps the face mode from the case before, GL_FRONT_AND_BACK
    // from mode 3.
    const Case cases[] = {
        {1, true, GL_BACK}, {2, true, GL_FRONT}, {3, true, GL_FRONT_AND_BACK}, {0, false, GL_FRONT_AND_BACK}};
    for (const Case& c : cases) {
        QelvRenderer_SetBackFaceCulling(c.mode);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.enabled ? GL_TRUE : GL_FALSE) << c.mode;
        EXPECT_EQ(glInt(GL_CULL_FACE_MODE), static_cast<GLint>(c.face)) << c.mode;
    }
    QelvRenderer_SetBackFaceCulling(2);
    // Modes 4 and -1 are out of range and leave the front-face culling of mode 2 in place.
    QelvRenderer_SetBackFaceCulling(4);  // changes nothing
    QelvRenderer_SetBackFaceCulling(-1);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glInt(GL_CULL_FACE_MODE), GL_FRONT);
}

struct BlendState {
    bool enabled;
    GLint srcRgb, dstRgb, srcAlpha, dstAlpha;
};

// Reads blending on or off and the four factors back from GL, so the checks see the driver's state
// and not any cached copy.
BlendState blendState() {
    return BlendState{glIsEnabled(GL_BLEND) == GL_TRUE, glInt(GL_BLEND_SRC_RGB), glInt(GL_BLEND_DST_RGB),
                      glInt(GL_BLEND_SRC_ALPHA), glInt(GL_BLEND_DST_ALPHA)};
}

void expectBlend(const BlendState& expected, const std::string& what) {
    BlendState s = blendState();
    EXPECT_EQ(s.enabled, expected.enabled) << what;
    // With blending off the factors are not compared, so the disabled cases can use zeros as
    // placeholders.
    if (!expected.enabled) return;
    EXPECT_EQ(s.srcRgb, expected.srcRgb) << what;
    EXPECT_EQ(s.dstRgb, expected.dstRgb) << what;
    EXPECT_EQ(s.srcAlpha, expected.srcAlpha) << what;
    EXPECT_EQ(s.dstAlpha, expected.dstAlpha) << what;
}

TEST_F(QelvEngineFrameTest, AlphaBlendModes) {
    struct Case {
        int mode;
        BlendState state;
    };
    const Case cases[] = {
        {1, {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
        {2, {true, GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE}},
        {3, {true, GL_ONE, GL_ONE, GL_ONE, GL_ONE}},
        {0, {false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The setter returns its argument, even the out-of-range 7 and -1 below.
        EXPECT_EQ(QelvRenderer_SetAlphaBlendMode(c.mode), c.mode);
        expectBlend(c.state, "mode " + std::to_string(c.mode));
    }
    QelvRenderer_SetAlphaBlendMode(2);
    EXPECT_EQ(QelvRenderer_SetAlphaBlendMode(7), 7);  // changes nothing
    EXPECT_EQ(QelvRenderer_SetAlphaBlendMode(-1), -1);
    expectBlend(cases[1].state, "after mode 7");

    QelvRenderer_SetBlendFactor(GL_DST_COLOR, GL_ZERO);
    // Blending is still on from mode 2; the check shows that one pair of factors is applied to
    // both colour and alpha.
    expectBlend({true, GL_DST_COLOR, GL_ZERO, GL_DST_COLOR, GL_ZERO}, "blend factor");
}

TEST_F(QelvEngineFrameTest, SeparateAlphaBlendModes) {
    struct Case {
        int colour, alpha;
        BlendState state;
    };
    // The colour mode picks the RGB factors from the same table as the single mode; alpha mode 0
    // gives (ONE, ZERO); colour mode 0 turns blending off whatever the alpha mode is.
    const Case cases[] = {
        {1, 3, {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE}},
        {3, 1, {true, GL_ONE, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
        {2, 2, {true, GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE}},
        {2, 0, {true, GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ZERO}},
        // An alpha mode out of range blends alpha with (ONE, ZERO).
        {1, 9, {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO}},
        {3, -2, {true, GL_ONE, GL_ONE, GL_ONE, GL_ZERO}},
        {0, 1, {false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        QelvRenderer_SetAlphaBlendModeSeparate(c.colour, c.alpha);
        expectBlend(c.state, "colour " + std::to_string(c.colour) + " alpha " + std::to_string(c.alpha));
    }
    QelvRenderer_SetAlphaBlendModeSeparate(3, 1);
    QelvRenderer_SetAlphaBlendModeSeparate(4, 2);  // a colour mode out of range changes nothing
    QelvRenderer_SetAlphaBlendModeSeparate(-1, 3);
    // After colour modes 4 and -1 the state set by (3, 1) must still be in force.
    expectBlend(cases[1].state, "after colour mode 4");
}

TEST_F(QelvEngineFrameTest, SettingsThatAreOnlyStored) {
    // The setter returns the previous value, so the first call shows 1.0 as the value held before
    // it.
    EXPECT_EQ(QelvRenderer_SetGlobalAlpha(0.5f), 1.0f);
    EXPECT_EQ(QelvRenderer_SetGlobalAlpha(1.0f), 0.5f);
    EXPECT_EQ(g_fQelvGlobalAlpha, 1.0f);
    // These setters only store values in the globals read back here; no GL state is checked.
    QelvRenderer_EnableSpecular(1);
    EXPECT_EQ(g_bSpecularOn, 1);
    QelvRenderer_EnableSpecular(0);
    QelvRenderer_SetAlphaTestCmpValue(0.5f);
    EXPECT_EQ(g_fAlphaTestCmpValue, 0.5f);
    QelvRenderer_SetAlphaTestCmpValue(0.95f);
    QelvRenderer_Present();
}

// ---- stereo ----

struct StereoCase {
    // Stereo mode passed to QelvRenderer_EnableStereo3D.
    int mode;
    float separation;
    // Expected GL_VIEWPORT as x, y, width, height for each eye.
    std::vector<GLint> leftViewport, rightViewport;
    // Expected colour write mask as red, green, blue, alpha for each eye.
    std::vector<GLboolean> leftMask, rightMask;
};

TEST_F(QelvEngineFrameTest, StereoPassesClearAndRestore) {
    start();
    const GLboolean T = GL_TRUE, F = GL_FALSE;
    const std::vector<GLint> full = {0, 0, kWidth, kHeight};
    // Separation ±3.7 shifts the full-size viewport by 3 pixels, with the sign choosing which eye
    // moves left; mode 3 gives each eye half the width instead, and the two modes differ in the
    // right eye's mask.
    const StereoCase cases[] = {
        {1, 3.7f, {-3, 0, 64, 64}, {3, 0, 64, 64}, {T, F, F, T}, {F, F, T, T}},
        {2, -3.7f, {3, 0, 64, 64}, {-3, 0, 64, 64}, {T, F, F, T}, {F, T, T, T}},
        {3, 5.0f, {0, 0, 32, 64}, {32, 0, 32, 64}, {T, T, T, T}, {T, T, T, T}},
        {0, 5.0f, full, full, {T, T, T, T}, {T, T, T, T}},
    };
    for (const StereoCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        EXPECT_EQ(QelvRenderer_EnableStereo3D(&ctx_, c.mode, c.separation), 0);
        EXPECT_EQ(ctx_.stereoMode, c.mode);
        EXPECT_EQ(ctx_.stereoSeparation, c.separation);

        // Left: every mode clears colour and depth first.
        glClearColor(1, 0, 0, 1);
        glClearDepthf(0.25f);
        QelvRenderer_PrepareLeft(&ctx_);
        // glClear ignores the viewport, so in mode 3 pixel x 40, outside the left half 0–31, still
        // turns red.
        EXPECT_EQ(gl_.pixel(40, 10), (vitest::Rgba{255, 0, 0, 255}));
        EXPECT_EQ(glInts(GL_VIEWPORT, 4), c.leftViewport);
        EXPECT_EQ(colourMask(), c.leftMask);

        // Right: clears depth only (the left eye's colour stays).
        glClearColor(0, 1, 0, 1);
        glClearDepthf(1.0f);
        QelvRenderer_PrepareRight(&ctx_);
        // In mode 3, x 40 lies inside the right viewport 32–63; it staying red shows the right
        // pass cleared no colour.
        EXPECT_EQ(gl_.pixel(40, 10), (vitest::Rgba{255, 0, 0, 255}));
        EXPECT_EQ(glInts(GL_VIEWPORT, 4), c.rightViewport);
        EXPECT_EQ(colourMask(), c.rightMask);

        // Finishing restores the full viewport and writes to all four channels, so the next case
        // starts from known state.
        QelvRenderer_FinishStereo3D(&ctx_);
        EXPECT_EQ(glInts(GL_VIEWPORT, 4), full);
        EXPECT_EQ(colourMask(), std::vector<GLboolean>(4, T));
    }
    QelvRenderer_SetDepthSeperation(&ctx_, 2.0f);
    EXPECT_EQ(ctx_.stereoSeparation, 2.0f);
    QelvRenderer_DisableStereo3D(&ctx_);
    EXPECT_EQ(ctx_.stereoMode, 0);
    // A null context is refused with -1.
    EXPECT_EQ(QelvRenderer_EnableStereo3D(nullptr, 1, 1.0f), -1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvEngineFrameTest, UncheckedSettersLeaveTheirErrorForTheCaller) {
    // Depth function, depth mask and blend factors are not checked: a bad
    // enum stays pending instead of ending the process here.
    QelvRenderer_SetBlendFactor(0x1234, GL_ONE);
    // The bad enum is still pending for the caller's glGetError.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

}  // namespace
