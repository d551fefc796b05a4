// The bitmap font on a real 480 x 800 GL ES 2.0 surface, started by the
// engine as the wallpaper does: glyph quads, strips, the 64- and
// 16-character limits, numbers, the life of the font, and texture quads.
#include <GLES2/gl2.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EglContext.h"
#include "QelvFont.h"
#include "QelvRuntimeContext.h"
#include "QelvTexture.h"

namespace {

// Every y-flip in this file is computed from this 800-pixel height.
constexpr int kWidth = 480;
constexpr int kHeight = 800;

class QelvFontTest : public ::testing::Test {
protected:
    // The owner-draw start creates the font, and clearing to opaque black lets the pixel checks
    // compare against black.
    void SetUp() override {
        ASSERT_TRUE(gl_.create(kWidth, kHeight, 2)) << gl_.error();
        QelvEngineParams params;
        std::memset(&params, 0, sizeof(params));
        params.surfaceWidth = kWidth;
        params.surfaceHeight = kHeight;
        ASSERT_EQ(QelvEngine_InitForOwnerDraw(&ctx_, sizeof(params), &params), 0);
        ASSERT_EQ(QelvFont_IsCreated(), 1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        QelvTexture_Release(&texture_);
        // Stopping must also release the font, and the GL context is destroyed last so the engine
        // frees its GL objects while a context still exists.
        QelvEngine_ShutdownForOwnerDraw(&ctx_);
        EXPECT_EQ(QelvFont_IsCreated(), 0);
        gl_.destroy();
    }
    static std::vector<float> quad(const QelvFontBuffers& b, uint32_t c) {
        // Each character has 12 position floats: four vertices of x, y and z.
        return std::vector<float>(b.positions + c * 12, b.positions + c * 12 + 12);
    }
    static std::vector<float> uv(const QelvFontBuffers& b, uint32_t c) {
        // Each character has 8 texture-coordinate floats: four vertices of u and v.
        return std::vector<float>(b.texCoords + c * 8, b.texCoords + c * 8 + 8);
    }
    static std::vector<int> strip(const QelvFontBuffers& b) {
        return std::vector<int>(b.strip, b.strip + b.stripCount);
    }
    // Texture coordinates of the cell of a character code.
    static std::vector<float> cellOf(int code) {
        // The font image is 256 × 48, laid out as 8 × 16 cells, 32 per row starting at code 32;
        // for example, 'A' (65) gives 33, so column 1, row 1, u 8/256 to 16/256 and v 16/48 to
        // 32/48.
        const float col = static_cast<float>((code - 32) % 32), row = static_cast<float>((code - 32) / 32);
        const float u0 = col * 8 / 256, u1 = (col * 8 + 8) / 256, vb = (row * 16 + 16) / 48, vt = row * 16 / 48;
        // Bottom-left, bottom-right, top-left, top-right: the same vertex order as the quads.
        return {u0, vb, u1, vb, u0, vt, u1, vt};
    }
    vitest::EglContext gl_;
    QelvRuntimeContext ctx_;
    QelvTexture texture_ = QelvTexture();
};

TEST_F(QelvFontTest, AddStringPlacesGlyphQuads) {
    // Each glyph is 8 pixels wide and 16 tall, and the return value is the number of characters.
    EXPECT_EQ(QelvFont_AddString(&ctx_, 10, 40, "AB", 255, 0, 0, 255), 2);
    QelvFontBuffers b;
    QelvFont_GetStringSet(&b);
    ASSERT_EQ(b.count, 2u);
    // From x 10 to 18 and 18 to 26; from y 776 (800 + 16 - 40) to 792.
    EXPECT_EQ(quad(b, 0), (std::vector<float>{10, 776, 0, 18, 776, 0, 10, 792, 0, 18, 792, 0}));
    EXPECT_EQ(quad(b, 1), (std::vector<float>{18, 776, 0, 26, 776, 0, 18, 792, 0, 26, 792, 0}));
    EXPECT_EQ(uv(b, 0), cellOf('A'));
    EXPECT_EQ(uv(b, 1), cellOf('B'));
    for (int v = 0; v < 8; ++v) {
        // Four RGBA floats per vertex, each byte divided by 255.
        EXPECT_EQ(std::vector<float>(b.colours + v * 4, b.colours + v * 4 + 4), (std::vector<float>{1, 0, 0, 1}));
    }
    // Four vertices per character, with adjacent characters joined by repeating the last and first
    // indices, giving 6n - 2 entries: 10 for n = 2.
    EXPECT_EQ(strip(b), (std::vector<int>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7}));
}

TEST_F(QelvFontTest, StripsOfAddedAndReplacedStrings) {
    QelvFont_AddString(&ctx_, 0, 0, "abc", 255, 255, 255, 255);
    QelvFont_AddString(&ctx_, 0, 20, "defg", 0, 255, 0, 128);
    QelvFontBuffers b;
    QelvFont_GetStringSet(&b);
    EXPECT_EQ(b.count, 7u);
    // 7 characters give 6 × 7 - 2 = 40 strip entries.
    ASSERT_EQ(b.stripCount, 40u);
    EXPECT_EQ(strip(b)[34], 23);  // the last character's joins: 23, 24, 24, 25, 26, 27
    EXPECT_EQ(strip(b)[39], 27);
    EXPECT_EQ(uv(b, 3), cellOf('d'));
    EXPECT_EQ(quad(b, 3)[0], 0.0f);  // each string from its own x
    // 16 colour floats per character; index 3 × 16 + 3 is the alpha of character 3's first vertex.
    EXPECT_FLOAT_EQ(b.colours[3 * 16 + 3], 128.0f / 255.0f);

    // Replacing drops every earlier string, leaving only "xy".
    QelvFont_ReplaceString(&ctx_, 5, 5, "xy", 255, 255, 255, 255);
    QelvFont_GetStringSet(&b);
    EXPECT_EQ(b.count, 2u);
    EXPECT_EQ(b.stripCount, 10u);
    EXPECT_EQ(uv(b, 1), cellOf('y'));

    QelvFont_ClearString();
    QelvFont_GetStringSet(&b);
    EXPECT_EQ(b.count, 0u);
    // After clearing, a new string starts again at character 0.
    EXPECT_EQ(QelvFont_AddString(&ctx_, 1, 2, "z", 255, 255, 255, 255), 1);
    QelvFont_GetStringSet(&b);
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(uv(b, 0), cellOf('z'));
    QelvFont_Draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvFontTest, TheStringSetKeepsSixtyFourCharacters) {
    // The strip's byte indices reach 256 vertices: 64 characters.
    const std::string seventy(70, 'W');
    // The return value is the 70 characters passed, although only 64 are kept.
    EXPECT_EQ(QelvFont_AddString(&ctx_, 0, 100, seventy.c_str(), 255, 255, 255, 255), 70);
    QelvFontBuffers b;
    QelvFont_GetStringSet(&b);
    EXPECT_EQ(b.count, 64u);
    // 6 × 64 - 2 = 382 entries, and the last index 4 × 64 - 1 = 255 is the largest a byte can
    // hold.
    EXPECT_EQ(b.stripCount, 382u);
    EXPECT_EQ(strip(b).back(), 255);
    // Once full, further strings are counted in the return value but not stored.
    EXPECT_EQ(QelvFont_AddString(&ctx_, 0, 200, "more", 255, 255, 255, 255), 4);
    QelvFont_GetStringSet(&b);
    EXPECT_EQ(b.count, 64u);
    QelvFont_ReplaceString(&ctx_, 0, 0, seventy.c_str(), 255, 255, 255, 255);
    QelvFont_GetStringSet(&b);
    EXPECT_EQ(b.count, 64u);
    QelvFont_Draw();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvFontTest, TemporaryTextAndNumbers) {
    QelvFont_AddString(&ctx_, 0, 0, "kept", 255, 255, 255, 255);
    QelvFont_DrawTempString(&ctx_, 0, 300, "abcdefghijklmnopqrstuvwxyz", 0xFFFFFFFFu);
    QelvFontBuffers t;
    QelvFont_GetTempString(&t);
    // The temporary string is kept apart from the string set and holds at most 16 characters, so
    // the 16th letter, 'p', is the last one kept.
    EXPECT_EQ(t.count, 16u);  // room for 16
    EXPECT_EQ(uv(t, 15), cellOf('p'));

    // A number is written as text into the temporary buffer, replacing its old contents, with the
    // minus sign as a character of its own.
    QelvFont_DrawNum(&ctx_, 20, 30, -305, 0xFF00FF00u);
    QelvFont_GetTempString(&t);
    ASSERT_EQ(t.count, 4u);
    const char digits[] = "-305";
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(uv(t, c), cellOf(digits[c])) << c;
    // Here and in the texture test, the colour word reads as 0xAARRGGBB: 0xFF00FF00 gives opaque
    // green.
    EXPECT_EQ(std::vector<float>(t.colours, t.colours + 4), (std::vector<float>{0, 1, 0, 1}));
    QelvFont_DrawNum(&ctx_, 20, 30, 0, 0xFFFFFFFFu);
    QelvFont_GetTempString(&t);
    ASSERT_EQ(t.count, 1u);
    EXPECT_EQ(uv(t, 0), cellOf('0'));
    QelvFontBuffers set;
    QelvFont_GetStringSet(&set);
    EXPECT_EQ(set.count, 4u);  // the string set is untouched
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvFontTest, GlyphsReachTheScreenWhereTheQuadsAre) {
    // Code 127 is a solid cell; 'A' has its top row in columns 2 to 4.
    QelvFont_AddString(&ctx_, 100, 100,
                       "\x7f"
                       "A",
                       0, 255, 0, 255);
    // Draw takes the string set with the colour it was added in.
    QelvFont_Draw();
    // The quads run from row 716 (800 + 16 - 100) up to 731.
    const vitest::Rgba green = {0, 255, 0, 255}, black = {0, 0, 0, 255};
    EXPECT_EQ(gl_.pixel(100, 716), green);
    EXPECT_EQ(gl_.pixel(107, 731), green);
    EXPECT_EQ(gl_.pixel(104, 715), black);
    EXPECT_EQ(gl_.pixel(104, 732), black);
    EXPECT_EQ(gl_.pixel(99, 720), black);
    // The second glyph starts 8 pixels on, at x 108.
    EXPECT_EQ(gl_.pixel(108 + 2, 731), green);
    EXPECT_EQ(gl_.pixel(108 + 4, 731), green);
    EXPECT_EQ(gl_.pixel(108 + 1, 731), black);
    EXPECT_EQ(gl_.pixel(108 + 5, 731), black);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Writes the frame to an image named "qelv_font_glyphs".
    gl_.writePng("qelv_font_glyphs");
}

TEST_F(QelvFontTest, ATextureQuadCoversOnePixelMoreThanTheTexture) {
    std::vector<uint8_t> white(128 * 64 * 4, 255);
    QelvTexture_CreateFromPixels(&texture_, 128, 64, 1, 0, 0, 1, 1, white.data());
    // A 128 × 64 texture at (10, 20) fills 129 × 65 pixels; GL rows run from 800 - 20 - 65 = 715
    // to 779.
    QelvTexture_Draw(&ctx_, &texture_, 10, 20, nullptr, 1.0f, 1.0f, 0xFF00FF00u);
    // 129 x 65 pixels from (10, 20) right and down: GL columns 10-138, rows
    // 715-779.
    const vitest::Rgba green = {0, 255, 0, 255}, black = {0, 0, 0, 255};
    EXPECT_EQ(gl_.pixel(10, 715), green);
    EXPECT_EQ(gl_.pixel(138, 779), green);
    EXPECT_EQ(gl_.pixel(139, 779), black);
    EXPECT_EQ(gl_.pixel(10, 780), black);
    EXPECT_EQ(gl_.pixel(9, 750), black);
    EXPECT_EQ(gl_.pixel(10, 714), black);
    // A part of the texture by its rectangle, twice as large.
    glClear(GL_COLOR_BUFFER_BIT);
    // The rectangle reads as inclusive: (9 + 1) × 2 = 20 columns, 200–219, and (4 + 1) × 2 = 10
    // rows down from 600, 599–590.
    const int32_t rect[4] = {0, 0, 9, 4};
    QelvTexture_Draw2(&ctx_, &texture_, nullptr, 200, 200, rect, 2.0f, 2.0f, 0xFFFF0000u);
    EXPECT_EQ(gl_.pixel(200, 600 - 1), (vitest::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(gl_.pixel(219, 600 - 10), (vitest::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(gl_.pixel(220, 600 - 1), black);
    EXPECT_EQ(gl_.pixel(200, 600 - 11), black);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvFontTest, TheFontsLife) {
    vi_log_capture_start();
    // Creating an existing font returns 0 and only logs.
    EXPECT_EQ(QelvFont_Create(kWidth, kHeight), 0);
    QelvFont_Release();
    QelvFont_Release();
    // While the font is released, each call logs "not initialized" and does nothing more.
    QelvFont_AddString(&ctx_, 0, 0, "x", 1, 1, 1, 1);
    QelvFont_ReplaceString(&ctx_, 0, 0, "x", 1, 1, 1, 1);
    QelvFont_ClearString();
    QelvFont_Draw();
    // A texture quad before the font exists creates it.
    QelvTexture_Draw(&ctx_, nullptr, 0, 0, nullptr, 1.0f, 1.0f, 0xFFFFFFFFu);
    EXPECT_EQ(QelvFont_IsCreated(), 1);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    vi_log_capture_stop();
    const std::vector<std::string> expected = {
        "<QelvFont_Create> already created.",
        "<QelvFont_Release> Font released!",
        "<QelvFont_Release> Already released!",
        "<QelvFont_AddString> Font not initialized yet!",
        "<QelvFont_ReplaceString> Font not initialized yet!",
        "<QelvFont_ClearString> Font not initialized yet!",
        "<QelvFont_Draw> Font not initialized yet!",
        "<QelvTexture_Draw> Call texture draw before font created!",
        "<QelvFont_Create> Font initialize ok",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i]);
        EXPECT_EQ(lines[i].tag, "Qelv");
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvFontTest, TheFontImage) {
    const uint8_t* image = QelvFont_Image();
    // The image is 256 × 48 RGBA; byte 3 of a pixel is its alpha.
    auto alpha = [image](int x, int y) { return image[(y * 256 + x) * 4 + 3]; };
    // Every pixel white; the space cell empty; the last cell solid.
    for (int i = 0; i < 256 * 48; ++i) ASSERT_EQ(image[i * 4], 255);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(alpha(x, y), 0);
            // Code 127 is cell 95, at column 31 and row 2, so x 248 and y 32.
            EXPECT_EQ(alpha(31 * 8 + x, 32 + y), 255);
        }
    }
    // Every printable glyph has something in it, and nothing in column 0.
    for (int code = 33; code < 127; ++code) {
        const int x0 = ((code - 32) % 32) * 8, y0 = ((code - 32) / 32) * 16;
        int on = 0;
        for (int y = 0; y < 16; ++y) {
            // Column 0 of every glyph must be empty while some pixel in the cell is set.
            EXPECT_EQ(alpha(x0, y0 + y), 0) << code;
            for (int x = 0; x < 8; ++x) on += alpha(x0 + x, y0 + y) == 255;
        }
        EXPECT_GT(on, 0) << code;
    }
}

}  // namespace
