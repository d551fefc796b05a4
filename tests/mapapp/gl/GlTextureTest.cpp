// Textures from pixels and mip atlases, the textured fan, and text textures
// without a Java VM, on a real GL ES 1.1 context.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Gles1CallRecorder.h"
#include "Gles1Test.h"
#include "com/gdi/bgl/BGLTexture.h"

using namespace _tamsu_vi;

namespace {

class GlTexture : public vitest::Gles1SizedTest<256, 256> {
protected:
    void SetUp() override {
        vitest::Gles1SizedTest<256, 256>::SetUp();
        // Identity projection and modelview matrices make the quad corners at -1 and 1 land
        // exactly on the viewport's edges. Opaque white is the current colour, so any modulation
        // leaves texel colours as they are.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4f(1, 1, 1, 1);
        // The recorder is cleared last, so only calls made by a test body are counted.
        vitest::resetGles1Calls();
    }

    // Draws the texture over the whole of a w x h viewport at the bottom-left
    // corner, one texel per pixel when the sizes agree.
    void drawFullViewport(unsigned int name, int w, int h, float alpha = 1.0f) {
        // The viewport sits at the origin, so texture row 0 (v 0, at y -1) lands on the window's
        // bottom pixel row, which gl_.pixel indexes as y 0.
        glViewport(0, 0, w, h);
        const _VPointF3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        const _VPointF2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        DrawTextrue(name, corners, uv, 4, alpha);
    }
};

}  // namespace

// All three creators must zero the caller's name for null pixels and return before any GL call,
// including glGenTextures.
TEST_F(GlTexture, NullPixelsMakeNothingAndCallNoGL) {
    unsigned int name = 77;
    EXPECT_EQ(CreateTextrue(name, GL_RGBA, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr), 0u);
    EXPECT_EQ(name, 0u);
    name = 77;
    EXPECT_EQ(CreateTextrue(name, 4, 4, 32, nullptr), 0u);
    EXPECT_EQ(name, 0u);
    name = 77;
    EXPECT_EQ(CreateMipMapTextrue(name, 4, 8, 32, nullptr), 0u);
    EXPECT_EQ(name, 0u);
    EXPECT_EQ(vitest::gles1Calls().total(), 0);
}

TEST_F(GlTexture, DepthsChooseFormatsAndUnknownDepthsUploadNothing) {
    struct Case {
        int bits;
        unsigned format;
        unsigned type;
    };
    const Case cases[] = {
        {24, GL_RGB, GL_UNSIGNED_BYTE}, {32, GL_RGBA, GL_UNSIGNED_BYTE}, {16, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}};
    // 64 bytes cover 4 x 4 pixels at 32 bits, the deepest case, so every depth reads inside the
    // buffer.
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x5A);
    for (const Case& c : cases) {
        vitest::resetGles1Calls();
        unsigned int name = 0;
        ASSERT_NE(CreateTextrue(name, 4, 4, c.bits, pixels.data()), 0u) << c.bits;
        EXPECT_TRUE(glIsTexture(name));
        vitest::Gles1Calls calls = vitest::gles1Calls();
        ASSERT_EQ(calls.texImages.size(), 1u) << c.bits;
        EXPECT_EQ(calls.texImages[0].format, c.format) << c.bits;
        EXPECT_EQ(calls.texImages[0].internalFormat, static_cast<int>(c.format)) << c.bits;
        EXPECT_EQ(calls.texImages[0].type, c.type) << c.bits;
        ReleaseTextrue(name);
    }
    // No error may be left pending by any of the three depths.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // 8 bits per pixel: a name, but no image.
    vitest::resetGles1Calls();
    unsigned int name = 0;
    EXPECT_NE(CreateTextrue(name, 4, 4, 8, pixels.data()), 0u);
    EXPECT_NE(name, 0u);
    EXPECT_TRUE(vitest::gles1Calls().texImages.empty());
    GLint filter = 0;
    // The query reads whatever texture is bound, so it passing shows CreateTextrue leaves its new
    // texture bound with a GL_LINEAR minifying filter even when it uploads nothing.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    ReleaseTextrue(name);
}

TEST_F(GlTexture, TightlyPackedRgbRowsArriveUnskewed) {
    // 3 x 2 RGB pixels: 9-byte rows, which GL's default 4-byte row alignment
    // would read from byte 12 for the second row.
    const uint8_t rgb[18] = {255, 0,   0, 0, 255, 0,   0,   0, 255,   // bottom row: red, green, blue
                             255, 255, 0, 0, 255, 255, 255, 0, 255};  // top row: yellow, cyan, magenta
    unsigned int name = 0;
    ASSERT_NE(CreateTextrue(name, 3, 2, 24, rgb), 0u);
    vitest::Gles1Calls calls = vitest::gles1Calls();
    ASSERT_EQ(calls.texImages.size(), 1u);
    // The recorder notes the alignment in force at the upload; 1 means the second row is read from
    // byte 9, not byte 12.
    EXPECT_EQ(calls.texImages[0].unpackAlignment, 1);
    EXPECT_EQ(calls.texImages[0].bytes, std::vector<uint8_t>(rgb, rgb + 18));
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);  // the caller's alignment is put back

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawFullViewport(name, 3, 2);
    const vitest::Rgba expected[2][3] = {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
                                         {{255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}}};
    // The expected table is indexed by y first: its first row is the first 9 bytes of the input,
    // shown at the bottom.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_TRUE(vitest::closeTo(gl_.pixel(x, y), expected[y][x], 2)) << x << "," << y << " " << gl_.pixel(x, y);
    ReleaseTextrue(name);
}

// The atlas is 256 wide and 512 tall and holds square levels stacked from the top. Each level is
// half the size of the one before, so levels of 256, 128, ... 1 rows use 511 rows.
TEST_F(GlTexture, MipAtlasLevelsComeFromTheirRows) {
    const int W = 256, A = 512;
    // Every atlas pixel says where it is: row (two bytes) and column.
    std::vector<uint8_t> atlas(static_cast<size_t>(W) * A * 4);
    // Red and green hold the low and high bytes of the row number, and blue holds the column. A
    // level read from the wrong rows or columns therefore shows up in its bytes.
    for (int r = 0; r < A; ++r)
        for (int c = 0; c < W; ++c) {
            uint8_t* p = &atlas[(static_cast<size_t>(r) * W + c) * 4];
            p[0] = static_cast<uint8_t>(r & 0xFF);
            p[1] = static_cast<uint8_t>(r >> 8);
            p[2] = static_cast<uint8_t>(c);
            p[3] = 255;
        }
    unsigned int name = 0;
    ASSERT_NE(CreateMipMapTextrue(name, W, A, 32, atlas.data()), 0u);
    vitest::Gles1Calls calls = vitest::gles1Calls();
    // A side of 256 halves eight times down to 1, which gives nine levels, 0 to 8.
    ASSERT_EQ(calls.texImages.size(), 9u);
    int firstRow = 0;
    const int expectedFirstRows[9] = {0, 256, 384, 448, 480, 496, 504, 508, 510};
    for (int i = 0; i < 9; ++i) {
        const vitest::Gles1TexImage& level = calls.texImages[i];
        EXPECT_EQ(level.level, i);
        EXPECT_EQ(level.width, W >> i) << i;
        EXPECT_EQ(level.height, W >> i) << i;
        EXPECT_EQ(firstRow, expectedFirstRows[i]);
        std::vector<uint8_t> expected;
        for (int r = 0; r < level.height; ++r) {
            const uint8_t* row = &atlas[static_cast<size_t>(firstRow + r) * W * 4];
            expected.insert(expected.end(), row, row + level.width * 4);
        }
        EXPECT_EQ(level.bytes, expected) << "level " << i;
        // The rows a level starts at are running sums of the heights: 0, then 0+256=256, then
        // 256+128=384, and so on down to 510 for the 1 x 1 level.
        firstRow += level.height;
    }
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    ReleaseTextrue(name);

    // A complete chain draws: each level one colour, the texture shrunk 8
    // times shows level 3.
    std::vector<uint8_t> colours(static_cast<size_t>(W) * A * 4);
    int row = 0;
    for (int i = 0; i < 9; ++i) {
        // Level i fills 512>>(i+1) rows: 256 for level 0, down to 1 for level 8, the same stacking
        // the recorder checked above.
        for (int r = 0; r < (A >> (i + 1)); ++r, ++row)
            for (int c = 0; c < W; ++c) {
                uint8_t* p = &colours[(static_cast<size_t>(row) * W + c) * 4];
                // Level i is red i*28 and green 255-i*28, so level 3 is 84, 171.
                p[0] = static_cast<uint8_t>(i * 28);
                p[1] = static_cast<uint8_t>(255 - i * 28);
                p[2] = 0;
                p[3] = 255;
            }
    }
    ASSERT_NE(CreateMipMapTextrue(name, W, A, 32, colours.data()), 0u);
    // A 256-texel side drawn over 32 pixels shrinks 8 times, and log2 8 = 3 picks level 3 under
    // the trilinear filter.
    drawFullViewport(name, 32, 32);
    EXPECT_TRUE(vitest::closeTo(gl_.pixel(16, 16), vitest::Rgba{84, 171, 0, 255}, 6)) << gl_.pixel(16, 16);
    ReleaseTextrue(name);

    // An atlas of no width makes nothing.
    EXPECT_EQ(CreateMipMapTextrue(name, 0, A, 32, colours.data()), 0u);
    EXPECT_EQ(name, 0u);
}

TEST_F(GlTexture, PendingGLErrorAtBindingMakesNoTexture) {
    glEnable(0x7FFF);  // leaves GL_INVALID_ENUM pending
    unsigned int name = 9;
    const uint8_t pixel[4] = {1, 2, 3, 4};
    // CreateTextrue checks the error state after generating and binding a name. The earlier error
    // makes it give up before uploading and report 0.
    EXPECT_EQ(CreateTextrue(name, 1, 1, 32, pixel), 0u);
    EXPECT_EQ(name, 0u);
    vitest::Gles1Calls calls = vitest::gles1Calls();
    EXPECT_EQ(calls.genTextures, 1);
    EXPECT_TRUE(calls.texImages.empty());
    // The error has been read by CreateTextrue, so none is left pending afterwards.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlTexture, ReleaseDeletesAndZeroes) {
    unsigned int none = 0;
    // A zero name goes through release unchanged.
    ReleaseTextrue(none);
    EXPECT_EQ(none, 0u);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    unsigned int name = 0;
    ASSERT_NE(CreateTextrue(name, GL_RGBA, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel), 0u);
    const unsigned int made = name;
    EXPECT_TRUE(glIsTexture(made));
    ReleaseTextrue(name);
    EXPECT_EQ(name, 0u);
    // The name is gone from GL as well as zeroed in the caller's variable.
    EXPECT_FALSE(glIsTexture(made));
}

TEST_F(GlTexture, FanAlphaAndColourState) {
    const uint8_t red[4] = {255, 0, 0, 255};
    unsigned int name = 0;
    ASSERT_NE(CreateTextrue(name, 1, 1, 32, red), 0u);

    // Alpha exactly 1: the caller's colour is never touched.
    glColor4f(0.2f, 0.3f, 0.4f, 0.5f);
    vitest::resetGles1Calls();
    drawFullViewport(name, 8, 8, 1.0f);
    EXPECT_EQ(vitest::gles1Calls().color4f, 0);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.2f);
    EXPECT_FLOAT_EQ(colour[3], 0.5f);

    // Any other alpha fades the draw and leaves opaque white.
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    vitest::resetGles1Calls();
    // Depth testing is switched on first, so its being off afterwards shows DrawTextrue turns it
    // off and does not restore it.
    drawFullViewport(name, 8, 8, 0.5f);
    // Two colour calls: one sets the faded colour for the draw, the other puts back opaque white.
    EXPECT_EQ(vitest::gles1Calls().color4f, 2);
    const vitest::Rgba half = gl_.pixel(4, 4);
    // 255 at alpha 0.5 blended over black gives about 128.
    EXPECT_NEAR(half.r, 128, 2) << half;  // half red over black
    EXPECT_EQ(half.g, 0);
    EXPECT_EQ(half.b, 0);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    for (float c : colour) EXPECT_FLOAT_EQ(c, 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));

    // Nothing to draw: no GL call at all.
    const _VPointF3 corners[3] = {};
    const _VPointF2 uv[3] = {};
    vitest::resetGles1Calls();
    // Each call lacks one input: name 0, no vertices, null corners, null texture coordinates. Each
    // must return before touching GL.
    DrawTextrue(0, corners, uv, 3, 0.5f);
    DrawTextrue(name, corners, uv, 0, 0.5f);
    DrawTextrue(name, nullptr, uv, 3, 0.5f);
    DrawTextrue(name, corners, nullptr, 3, 0.5f);
    EXPECT_EQ(vitest::gles1Calls().total(), 0);
    ReleaseTextrue(name);
}

TEST_F(GlTexture, TextWithoutAJavaVmMakesNothing) {
    const unsigned short text[] = {'A', 'b', 0};
    const unsigned short empty[] = {0};
    unsigned int name = 5, tw = 1, th = 2, xw = 3, xh = 4;
    // Empty text is refused before anything else is tried, so the name stays 5.
    EXPECT_EQ(CreateFontTextrue(name, empty, 16, 0, tw, th, xw, xh, 0, 0, 0, 0), 0u);
    EXPECT_EQ(name, 5u);
    // Non-empty text without a VM zeroes the name but leaves all four size outputs as the caller
    // set them.
    EXPECT_EQ(CreateFontTextrue(name, text, 16, 0, tw, th, xw, xh, 0, 0, 0, 0), 0u);
    EXPECT_EQ(name, 0u);
    EXPECT_EQ(tw, 1u);
    EXPECT_EQ(xh, 4u);
    unsigned short widths[2] = {9, 9};
    // Measuring fails too, and the widths array is not written.
    EXPECT_EQ(GetFontTextrueSize(text, 16, widths), 0);
    EXPECT_EQ(widths[0], 9);
}
