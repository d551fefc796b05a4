// A layer's groups of shared GL resources on a real GL ES 1.1 driver, with
// the recorder's call log: counting, release, reset after a lost context,
// text boxes, and frames drawn from a group.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Gles1CallRecorder.h"
#include "Gles1Test.h"
#include "MapViewFakes.h"
#include "com/gdi/bgl/BGLTexture.h"
#include "vos/VMem.h"

namespace {

using namespace _tamsu_framework;
using _tamsu_vi::CVString;
using vitest::FakeLayer;
using vitest::FakeStyle;

// A 2 x 2 RGBA picture: red, green (bottom row as uploaded), blue, white.
void FillQuarters(tagImageRes& image) {
    // Sixteen bytes, four channels for each of the four pixels, which fills the whole 2 x 2 image
    // at 32 bits per pixel.
    static const uint8_t kPixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // Texture size equals image size, so the texture holds the picture with no padding.
    image.width = image.height = image.textureWidth = image.textureHeight = 2;
    image.bitsPerPixel = 32;
    image.pixels = static_cast<uint8_t*>(_tamsu_vi::CVMem::Allocate(sizeof kPixels, __FILE__, __LINE__));
    // An ASSERT in a void helper returns only from the helper, so the calling test goes on with
    // the pixels null.
    ASSERT_NE(nullptr, image.pixels);
    std::memcpy(image.pixels, kPixels, sizeof kPixels);
}

// Each test gets a fresh FakeLayer on a 64 x 64 GL ES 1.1 surface.
class LayerGroupTest : public vitest::Gles1SizedTest<64, 64> {
protected:
    void SetUp() override {
        Gles1SizedTest::SetUp();
        // Cleared after the base SetUp so the counts a test checks start at zero and hold only
        // that test's calls.
        vitest::resetGles1Calls();
    }
    void TearDown() override {
        // The GenBuffers failure switch is also turned off here, so a test that stops at a failed
        // ASSERT while it is on cannot make the next test's buffers fail.
        vitest::setGles1GenBuffersFail(false);
        Gles1SizedTest::TearDown();
    }
    FakeLayer layer_;
};

TEST_F(LayerGroupTest, ImageAddedTwiceIsDeletedAfterItsSecondRelease) {
    tagImageRes image;
    FillQuarters(image);
    CVString name("poi");
    // Adding only stores the picture under the name; a second add with the same name returns the
    // same record.
    tagImageTextrueRes* first = layer_.AddImageToGroup(name, &image);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, layer_.AddImageToGroup(name, &image));
    EXPECT_EQ(0, vitest::gles1Calls().genTextures) << "adding makes no texture";
    // Attaching creates the GL texture from the stored picture; after two adds and this attach the
    // count is 2, matching the two releases made below.
    tagImageTextrueRes* attached = layer_.AttachImageToGroup(name, &image);
    ASSERT_EQ(first, attached);
    EXPECT_EQ(2, attached->refCount);
    ASSERT_NE(0u, attached->glName);
    // A second attach reuses the live texture name, so GenTextures is still called once.
    EXPECT_EQ(attached, layer_.AttachImageToGroup(name, &image));
    EXPECT_EQ(1, vitest::gles1Calls().count("GenTextures")) << "a live texture is not made again";
    const unsigned int texture = attached->glName;

    // The first release leaves one user, so the ReleaseImageRes sweep deletes nothing and the
    // record stays reachable.
    layer_.ReleaseTextrueFromGroup(name);
    layer_.ReleaseImageRes();
    EXPECT_EQ(0, vitest::gles1Calls().count("DeleteTextures"));
    EXPECT_EQ(first, layer_.GetImageFromGroup(name));
    // The second release makes the name unreachable at once, but the texture is deleted only by
    // the next ReleaseImageRes.
    layer_.ReleaseTextrueFromGroup(name);
    EXPECT_EQ(nullptr, layer_.GetImageFromGroup(name));
    layer_.ReleaseImageRes();
    const vitest::Gles1Calls calls = vitest::gles1Calls();
    ASSERT_EQ(1, calls.count("DeleteTextures"));
    // The one deleted name must be the texture the attach created.
    for (const auto& c : calls.log) {
        if (c.name == "DeleteTextures") {
            EXPECT_EQ(texture, c.args[0]);
        }
    }
    EXPECT_EQ(0, layer_.m_imageGroup.GetCount());
}

TEST_F(LayerGroupTest, ResetDropsNamesButKeepsUsersSoTheNextAttachRemakes) {
    tagImageRes image;
    FillQuarters(image);
    CVString name("icon");
    tagImageTextrueRes* record = layer_.AddImageToGroup(name, &image);
    ASSERT_NE(nullptr, layer_.AttachImageToGroup(name, &image));
    // A cached width is planted so the reset can be seen to clear it.
    record->widths.Add(7);
    CVString key("vbo");
    float data[6] = {0, 0, 1, 0, 0, 1};
    ASSERT_NE(0u, layer_.AddVBOToGroup(key, data, sizeof data));

    // ResetImageRes handles a lost context: names become 0 without glDelete calls, cached widths
    // go, and the user count stays 1 because users still hold the record.
    layer_.ResetImageRes();
    EXPECT_EQ(0u, record->glName);
    EXPECT_EQ(0, record->widths.GetSize());
    EXPECT_EQ(1, record->refCount);
    EXPECT_EQ(0u, layer_.GetVBOFromGroup(key));
    EXPECT_EQ(0, vitest::gles1Calls().count("DeleteTextures") + vitest::gles1Calls().count("DeleteBuffers"))
        << "a lost context's names are not deleted";

    // Only calls made after the reset count, so a single GenTextures shows that the attach remade
    // the texture.
    vitest::resetGles1Calls();
    ASSERT_EQ(record, layer_.AttachImageToGroup(name, &image));
    EXPECT_NE(0u, record->glName);
    EXPECT_EQ(1, vitest::gles1Calls().count("GenTextures"));
}

TEST_F(LayerGroupTest, BufferOfOneKeyIsMadeOnceAndDeletedWhenUnused) {
    CVString key("strip");
    float data[6] = {0, 0, 1, 0, 0, 1};
    // The first add creates the buffer and uploads the data; the second add with the same key
    // returns the same name without a new upload.
    const unsigned int name = layer_.AddVBOToGroup(key, data, sizeof data);
    ASSERT_NE(0u, name);
    EXPECT_EQ(name, layer_.AddVBOToGroup(key, data, sizeof data));
    vitest::Gles1Calls calls = vitest::gles1Calls();
    EXPECT_EQ(1, calls.count("GenBuffers"));
    EXPECT_EQ(1, calls.count("BufferData"));
    void* value = nullptr;
    // The buffer group is keyed by the key's character buffer and holds the same record type as
    // images, here with a user count of 2.
    ASSERT_TRUE(layer_.m_vboGroup.Lookup(key.GetBuffer(), value));
    EXPECT_EQ(2, static_cast<tagImageTextrueRes*>(value)->refCount);

    // One release of two keeps the buffer; the second release plus a sweep deletes it once, and
    // the key then yields 0.
    layer_.ReleaseVBOFromGroup(key);
    layer_.ReleaseImageRes();
    EXPECT_EQ(name, layer_.GetVBOFromGroup(key));
    layer_.ReleaseVBOFromGroup(key);
    layer_.ReleaseImageRes();
    calls = vitest::gles1Calls();
    ASSERT_EQ(1, calls.count("DeleteBuffers"));
    EXPECT_EQ(0u, layer_.GetVBOFromGroup(key));
}

TEST_F(LayerGroupTest, BadArgumentsAndFailedCreationStoreNothing) {
    tagImageRes image;
    FillQuarters(image);
    CVString empty;
    CVString name("n");
    float data[3] = {1, 2, 3};
    tagMapDisTextStyle text;
    text.kind = MAPDISSTYLE_TEXT;
    text.fontSize = 20;
    // Each bad call returns null or 0 and stores no record: an empty name, a null picture, a null
    // style, null data, a zero size, or an attach with no record under the name.
    EXPECT_EQ(nullptr, layer_.AddImageToGroup(empty, &image));
    EXPECT_EQ(nullptr, layer_.AddImageToGroup(name, nullptr));
    EXPECT_EQ(nullptr, layer_.AttachImageToGroup(name, &image)) << "no record under the name";
    EXPECT_EQ(nullptr, layer_.AttachImageToGroup(empty, &image));
    EXPECT_EQ(nullptr, layer_.AddTextrueToGroup(empty, &text, nullptr));
    EXPECT_EQ(nullptr, layer_.AddTextrueToGroup(name, nullptr, nullptr));
    EXPECT_EQ(nullptr, layer_.AttachTextrueToGroup(name, &text, nullptr));
    EXPECT_EQ(0u, layer_.AddVBOToGroup(empty, data, sizeof data));
    EXPECT_EQ(0u, layer_.AddVBOToGroup(name, nullptr, sizeof data));
    EXPECT_EQ(0u, layer_.AddVBOToGroup(name, data, 0));
    // With GenBuffers forced to fail, the add returns 0, stores nothing and never reaches
    // BufferData.
    vitest::setGles1GenBuffersFail(true);
    EXPECT_EQ(0u, layer_.AddVBOToGroup(name, data, sizeof data));
    vitest::setGles1GenBuffersFail(false);
    EXPECT_EQ(0, layer_.m_imageGroup.GetCount());
    EXPECT_EQ(0, layer_.m_vboGroup.GetCount());
    EXPECT_EQ(0, vitest::gles1Calls().count("BufferData"));

    // A picture with a width but no pixels is stored by the add, yet the attach returns null.
    tagImageRes noPixels;
    noPixels.width = 2;
    ASSERT_NE(nullptr, layer_.AddImageToGroup(name, &noPixels));
    EXPECT_EQ(nullptr, layer_.AttachImageToGroup(name, &noPixels));
}

TEST_F(LayerGroupTest, TextBoxesMeasureEveryLineAndIconsNeedTheStyleEngine) {
    FakeStyle style;
    FakeStyle::Icon icon;
    icon.width = 20;
    icon.height = 10;
    icon.textureWidth = 32;
    icon.textureHeight = 16;
    style.ScriptIcon("shop.png", icon);
    // Icon styles are measured through this style engine; the scripted icon reports 20 x 10 in a
    // 32 x 16 texture.
    layer_.m_pStyle = &style;

    tagMapDisTextStyle font;
    font.kind = MAPDISSTYLE_TEXT;
    font.fontSize = 20;
    const struct {
        const char* text;
        uint32_t width;
        uint32_t height;
    } boxes[] = {
        {"ab\\cd", 50, 50},      // two lines of two
        {"abcde", 100, 20},      // one line, no margin
        {"a\\bcdef", 110, 50},   // the last line is the longest
        {"abc\\d\\ef", 70, 70},  // the first line is
        {"a\\bcd\\e", 70, 70},   // a middle line is
    };
    for (const auto& b : boxes) {
        CVString name(b.text);
        tagImageTextrueRes* r = layer_.AddTextrueToGroup(name, &font, nullptr);
        ASSERT_NE(nullptr, r) << b.text;
        EXPECT_EQ(b.width, r->imageWidth) << b.text;
        EXPECT_EQ(b.height, r->imageHeight) << b.text;
        EXPECT_EQ(1, r->refCount);
    }
    CVString label("label");
    CVString shown("xy\\z");
    // The given text xy\z is measured: two lines, longest 2, so 2 x 20 + 10 = 50, where the name
    // label on one line would give 100.
    tagImageTextrueRes* r = layer_.AddTextrueToGroup(label, &font, &shown);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(50u, r->imageWidth) << "the given text is measured, not the name";

    tagMapDisIconStyle known;
    known.kind = MAPDISSTYLE_ICON;
    known.fileName = "shop.png";
    tagMapDisIconStyle unknown;
    unknown.kind = MAPDISSTYLE_ARROW;
    unknown.fileName = "none.png";
    tagMapDisLineStyle line;
    line.kind = MAPDISSTYLE_LINE;
    CVString shop("shop"), none("none"), road("road");
    // The icon record takes its image width from the icon's width and its texture height from the
    // icon's texture height.
    r = layer_.AddTextrueToGroup(shop, &known, nullptr);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(20u, r->imageWidth);
    EXPECT_EQ(16u, r->textureHeight);
    // The arrow style naming an unscripted file and the line style both return null and leave no
    // record under their names.
    EXPECT_EQ(nullptr, layer_.AddTextrueToGroup(none, &unknown, nullptr));
    EXPECT_EQ(nullptr, layer_.AddTextrueToGroup(road, &line, nullptr));
    EXPECT_EQ(nullptr, layer_.GetImageFromGroup(none));
    EXPECT_EQ(nullptr, layer_.GetImageFromGroup(road));
    // Exactly two style-engine calls were made for the three requests above.
    EXPECT_EQ(2, static_cast<int>(style.Calls().size()));

    // Without a style engine, even the scripted icon is refused.
    layer_.m_pStyle = nullptr;
    CVString other("other");
    EXPECT_EQ(nullptr, layer_.AddTextrueToGroup(other, &known, nullptr)) << "no style engine, no icon";
}

// ---------------------------------------------------------------- frames

class LayerRenderTest : public vitest::Gles1SizedTest<64, 64> {
protected:
    // An orthographic -1..1 projection with an identity model-view maps clip coordinates straight
    // onto the 64 x 64 viewport, cleared to opaque black.
    void SetUp() override {
        Gles1SizedTest::SetUp();
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrthof(-1, 1, -1, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    FakeLayer layer_;
};

TEST_F(LayerRenderTest, AttachedPictureShowsItsFourColoursInTheFourQuarters) {
    tagImageRes image;
    FillQuarters(image);
    CVString name("quarters");
    ASSERT_NE(nullptr, layer_.AddImageToGroup(name, &image));
    tagImageTextrueRes* record = layer_.AttachImageToGroup(name, &image);
    ASSERT_NE(nullptr, record);
    // These act on the currently bound texture; nearest filtering makes each quarter show one
    // texel's exact colour instead of a blend of neighbours.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The quad covers the whole viewport and the texture coordinates run from 0 to 1, so each
    // texel fills one 32 x 32 quarter.
    const _tamsu_vi::_VPointF3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const _tamsu_vi::_VPointF2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    _tamsu_vi::DrawTextrue(record->glName, corners, uv, 4, 1.0f);
    gl_.writePng("view_group_quarters");
    // Each sample sits at the centre of a quarter, with a tolerance of 2 per channel; rows count
    // from the bottom, where the first uploaded row lands.
    const struct {
        int x, y;
        vitest::Rgba colour;
    } quarters[] = {{16, 16, {255, 0, 0, 255}},
                    {48, 16, {0, 255, 0, 255}},
                    {16, 48, {0, 0, 255, 255}},
                    {48, 48, {255, 255, 255, 255}}};
    for (const auto& q : quarters)
        EXPECT_TRUE(vitest::closeTo(q.colour, gl_.pixel(q.x, q.y), 2))
            << q.x << "," << q.y << " " << gl_.pixel(q.x, q.y);
}

TEST_F(LayerRenderTest, TriangleFromTheGroupBufferShowsItsColourAtItsCentroid) {
    // The vertices average to (0, -1/6); with the -1..1 projection that is pixel x = (0 + 1) / 2 x
    // 64 = 32 and y = (1 - 1/6) / 2 x 64 ≈ 26.7, sampled at (32, 26).
    const float triangle[6] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    CVString key("triangle");
    const unsigned int buffer = layer_.AddVBOToGroup(key, const_cast<float*>(triangle), sizeof triangle);
    ASSERT_NE(0u, buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    // While a buffer is bound, the null pointer means offset 0 into that buffer, so the vertices
    // come from the group's buffer and not from client memory.
    glVertexPointer(2, GL_FLOAT, 0, nullptr);
    glColor4f(1, 1, 0, 1);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisableClientState(GL_VERTEX_ARRAY);
    // Unbinding makes later vertex pointers refer to client memory again.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_.writePng("view_group_triangle");
    // Centroid (0, -1/6) in clip space.
    EXPECT_TRUE(vitest::closeTo({255, 255, 0, 255}, gl_.pixel(32, 26), 2)) << gl_.pixel(32, 26);
    // Corner pixels lie outside the triangle and keep the black clear colour.
    EXPECT_TRUE(vitest::closeTo({0, 0, 0, 255}, gl_.pixel(4, 60), 2)) << gl_.pixel(4, 60);
    EXPECT_TRUE(vitest::closeTo({0, 0, 0, 255}, gl_.pixel(60, 4), 2)) << gl_.pixel(60, 4);
    bool drawn = false;
    // The log keeps each call's arguments as doubles, so the draw is matched by its name together
    // with mode, first and count.
    for (const vitest::Gles1Call& c : vitest::gles1Calls().log)
        drawn = drawn || (c.name == "DrawArrays" && c.args == std::vector<double>{GL_TRIANGLES, 0, 3});
    EXPECT_TRUE(drawn) << "the draw is in the call log with mode, first and count";
}

}  // namespace
