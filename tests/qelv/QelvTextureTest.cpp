// Texture records on a real GL ES 2.0 context: units, formats, filters and
// wrapping, textures from pixels and TGA images, the default textures, the
// normalisation cube map and the ETC1 probe.
#include <GLES2/gl2.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GlUploadRecorder.h"
#include "GlesTest.h"
#include "QelvRuntimeContext.h"
#include "QelvShader.h"
#include "QelvTexture.h"
#include "QelvTextureDecompress.h"
#include "QelvTextureLoader.h"
#include "TextureFixtures.h"

namespace {

using namespace qelvtest;

// Selects `unit` with a raw glActiveTexture and reads the name bound to `binding` there. The reset
// afterwards makes the engine forget its render-state cache, since that cache did not see the unit
// change. The -1 start value is returned only if glGetIntegerv does not write.
GLint boundOn(GLenum unit, GLenum binding) {
    glActiveTexture(unit);
    GLint name = -1;
    glGetIntegerv(binding, &name);
    QelvRenderState_Reset(nullptr);
    return name;
}

// Binds `texture` on the currently active unit and reads one parameter from it. This changes that
// unit's binding behind the engine, so callers reset the render state afterwards where it matters.
// -1 comes back if the query does not write.
GLint parameter(GLenum target, GLuint texture, GLenum name) {
    glBindTexture(target, texture);
    GLint v = -1;
    glGetTexParameteriv(target, name, &v);
    return v;
}

// With VI_TEST_OUTPUT unset, a name of "named.tga" gives "/tmp/qelv_texture_named.tga".
// GetNameFromFullPath then reduces that path to "/qelv_texture_named.tga".
std::string outputPath(const char* name) {
    const char* dir = std::getenv("VI_TEST_OUTPUT");
    return std::string(dir ? dir : "/tmp") + "/qelv_texture_" + name;
}

// Each test gets a zeroed texture record and a cleared upload recorder. It also gets at most one
// drawing program, which is built on first use and deleted in TearDown.
class QelvTextureTest : public vitest::GlesTest {
protected:
    // `texture_` is zeroed so that TearDown can release it even in tests that never create a
    // texture.
    void SetUp() override {
        vitest::GlesTest::SetUp();
        QelvRenderState_Reset(nullptr);
        vitest::resetGlUploads();
        std::memset(&texture_, 0, sizeof(texture_));
    }
    // The texture and the default textures are released before the base TearDown runs, so their GL
    // deletions come first.
    void TearDown() override {
        QelvTexture_Release(&texture_);
        QelvTexture_ReleaseDefault();
        if (program_) glDeleteProgram(program_);
        vitest::GlesTest::TearDown();
    }
    // Draws the 2D texture bound on `unit` over the whole surface.
    void drawUnit(int unit) {
        static const char kVertex[] =
            "attribute vec2 position;\n"
            "varying vec2 uv;\n"
            "void main() { uv = position * 0.5 + 0.5; gl_Position = vec4(position, 0.0, 1.0); }\n";
        static const char kFragment[] =
            "precision mediump float;\n"
            "uniform sampler2D image;\n"
            "varying vec2 uv;\n"
            "void main() { gl_FragColor = texture2D(image, uv); }\n";
        // The program is compiled only on the first call. It stays in `program_`, so a test that
        // draws twice reuses it.
        if (!program_) {
            GLuint vs = 0, fs = 0;
            ASSERT_EQ(QelvShader_Create(&vs, kVertex, GL_VERTEX_SHADER), 0);
            ASSERT_EQ(QelvShader_Create(&fs, kFragment, GL_FRAGMENT_SHADER), 0);
            const char* attributes[] = {"position"};
            ASSERT_EQ(QelvShader_CreateProgram(&program_, vs, fs, attributes, 1, nullptr), 0);
            // The shaders can be deleted once they are linked, because the program keeps what it
            // needs from them.
            glDeleteShader(vs);
            glDeleteShader(fs);
        }
        glUseProgram(program_);
        // glUseProgram was a raw call, so the engine's cached state is reset before any further
        // engine calls.
        QelvRenderState_Reset(nullptr);
        // The sampler takes the unit index, such as 2 for GL_TEXTURE2, not the texture name.
        glUniform1i(glGetUniformLocation(program_, "image"), unit);
        // The four corners as a triangle strip cover clip space. The vertex shader maps each
        // corner, like (-1, -1), to uv (0, 0), so the whole texture spans the surface.
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        // Blending is off and the clear is transparent black, so each read pixel is the sampled
        // texel alone.
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    QelvTexture texture_;
    GLuint program_ = 0;
};

// ---- the record ----

TEST_F(QelvTextureTest, FormatsStagesFiltersAndWrapping) {
    // The width is set first because SetFormat derives the pitch from it: format 3 gives 2 bytes
    // per pixel, so the pitch is 10 × 2 = 20.
    texture_.width = 10;
    EXPECT_EQ(QelvTexture_SetFormat(&texture_, 3), 0);
    EXPECT_EQ(texture_.bytesPerPixel, 2);
    EXPECT_EQ(texture_.pitch, 20u);
    EXPECT_EQ(texture_.format, 3u);
    const struct {
        uint32_t format;
        uint8_t bytes;
    } formats[] = {{1, 4}, {2, 3}, {4, 2}};
    for (auto f : formats) {
        EXPECT_EQ(QelvTexture_SetFormat(&texture_, f.format), 0);
        EXPECT_EQ(texture_.bytesPerPixel, f.bytes);
    }
    // Format 5 is refused with -2, and the record keeps the last accepted format, 4.
    EXPECT_EQ(QelvTexture_SetFormat(&texture_, 5), -2);
    EXPECT_EQ(texture_.format, 4u);

    GLuint name = 0;
    glGenTextures(1, &name);
    texture_.glTexture = name;
    // Stage 5 returns -3 yet is still stored in the record, and nothing is bound on unit 4. Stage
    // 4 then succeeds and binds the texture there.
    EXPECT_EQ(QelvTexture_SetStage(&texture_, 5), -3);
    EXPECT_EQ(texture_.stage, 5);
    EXPECT_EQ(boundOn(GL_TEXTURE0 + 4, GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(QelvTexture_SetStage(&texture_, 4), 0);
    EXPECT_EQ(boundOn(GL_TEXTURE0 + 4, GL_TEXTURE_BINDING_2D), static_cast<GLint>(name));

    // Mode 1 gives GL_NEAREST magnification and 16 gives GL_LINEAR minification. Mode 2 is refused
    // with -2, leaving filterMode at 16.
    EXPECT_EQ(QelvTexture_SetFilter(&texture_, 1), 0);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, name, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(QelvTexture_SetFilter(&texture_, 16), 0);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(QelvTexture_SetFilter(&texture_, 2), -2);
    EXPECT_EQ(texture_.filterMode, 16);
    // Wrapping mode 2 gives GL_REPEAT and 1 gives GL_CLAMP_TO_EDGE. Mode 3 is refused with -2 and
    // wrapMode stays 1.
    EXPECT_EQ(QelvTexture_SetWrapping(&texture_, 2), 0);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, name, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(QelvTexture_SetWrapping(&texture_, 1), 0);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(QelvTexture_SetWrapping(&texture_, 3), -2);
    EXPECT_EQ(texture_.wrapMode, 1);

    // A null buffer returns -2. With a buffer but format 9, the result is -1.
    EXPECT_EQ(QelvTexture_Download(&texture_, nullptr), -2);
    uint8_t pixel[4] = {1, 2, 3, 4};
    texture_.format = 9;
    EXPECT_EQ(QelvTexture_Download(&texture_, pixel), -1);
}

TEST_F(QelvTextureTest, FromPixelsKeepsTheCallersBuffer) {
    // 3 x 1 RGBA.
    std::vector<uint8_t> pixels = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
    // The test checks that this call stores stage 2, keeps the caller's pointer rather than
    // copying, and gets a pitch of 3 × 4 = 12.
    ASSERT_EQ(QelvTexture_CreateFromPixels(&texture_, 3, 1, 1, 9, 2, 1, 2, pixels.data()), 0);
    EXPECT_STREQ(texture_.name, "Noname");
    EXPECT_EQ(texture_.stage, 2);
    EXPECT_EQ(texture_.pixels, pixels.data());
    EXPECT_EQ(texture_.flags, 0u);
    EXPECT_EQ(texture_.pitch, 12u);
    EXPECT_NE(texture_.glTexture, 0u);
    EXPECT_EQ(boundOn(GL_TEXTURE2, GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture_.glTexture));
    // The recorder sees one upload, 3 wide, carrying exactly the caller's bytes.
    std::vector<vitest::GlUpload> uploads = vitest::glUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].width, 3);
    EXPECT_EQ(uploads[0].bytes, pixels);
    // Release deletes the GL texture but leaves the caller's pixels.
    QelvTexture_Release(&texture_);
    EXPECT_EQ(texture_.glTexture, 0u);
    EXPECT_EQ(texture_.pixels, pixels.data());
}

TEST_F(QelvTextureTest, NamesFromPaths) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The result starts at the last of '/', '\\' or ':' and keeps that separator. A path with no
    // separator comes back whole, and an empty path gives null.
    const Case cases[] = {{"textures/wood.tga", "/wood.tga"}, {"wood.tga", "wood.tga"},  {"a\\b/c.tga", "/c.tga"},
                          {"a/b\\c.tga", "\\c.tga"},          {"c:tex.tga", ":tex.tga"}, {"", nullptr}};
    for (const Case& c : cases) {
        const char* name = GetNameFromFullPath(c.path);
        if (c.name) {
            ASSERT_NE(name, nullptr) << c.path;
            EXPECT_STREQ(name, c.name) << c.path;
        } else {
            EXPECT_EQ(name, nullptr) << c.path;
        }
    }
    // The name is pre-filled with 'x' to show what SetName writes. From a 40-character source it
    // copies 31 characters and leaves byte 31 as it was, so the check reads exactly 31 bytes.
    std::memset(texture_.name, 'x', sizeof(texture_.name));
    QelvTexture_SetName(&texture_, "0123456789012345678901234567890123456789");
    EXPECT_EQ(std::string(texture_.name, 31), "0123456789012345678901234567890");
    EXPECT_EQ(texture_.name[31], 'x');  // the last byte is left as it was
}

// ---- TGA ----

TEST_F(QelvTextureTest, TgaPixelsArriveAsRgba) {
    // Stored B, G, R, A: the first pixel (10, 20, 30, 40) uploads as (30, 20,
    // 10, 40); 24-bit pixels likewise without alpha.
    std::vector<uint8_t> tga32 = makeTga(2, 1, 32, {10, 20, 30, 40, 1, 2, 3, 4});
    // A 32-bit TGA gives format 1 with 4 bytes per pixel and an RGBA upload. `pixels` is null
    // afterwards because the converted copy is freed.
    ASSERT_EQ(QelvTexture_CreateTGAFromMem(&texture_, 0, 1, 16, 1, tga32.data()), 0);
    EXPECT_EQ(texture_.format, 1u);
    EXPECT_EQ(texture_.bytesPerPixel, 4);
    EXPECT_EQ(texture_.pixels, nullptr);  // the copy is freed after the upload
    std::vector<vitest::GlUpload> uploads = vitest::glUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].format, static_cast<uint32_t>(GL_RGBA));
    EXPECT_EQ(uploads[0].bytes, (std::vector<uint8_t>{30, 20, 10, 40, 3, 2, 1, 4}));
    QelvTexture_Release(&texture_);

    vitest::resetGlUploads();
    std::vector<uint8_t> tga24 = makeTga(3, 1, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // A 24-bit TGA gives format 2 with a pitch of 3 × 3 = 9 and an RGB upload, each triple
    // reversed.
    ASSERT_EQ(QelvTexture_CreateTGAFromMem(&texture_, 0, 0, 1, 2, tga24.data()), 0);
    EXPECT_EQ(texture_.format, 2u);
    EXPECT_EQ(texture_.pitch, 9u);
    uploads = vitest::glUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].format, static_cast<uint32_t>(GL_RGB));
    EXPECT_EQ(uploads[0].bytes, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvTextureTest, TgaRefusals) {
    std::vector<uint8_t> tga16 = makeTga(2, 2, 16, std::vector<uint8_t>(8, 0));
    // A 16-bit TGA is refused with -4 before any GL texture is made.
    EXPECT_EQ(QelvTexture_CreateTGAFromMem(&texture_, 0, 0, 1, 1, tga16.data()), -4);
    EXPECT_EQ(texture_.glTexture, 0u);
    EXPECT_TRUE(vitest::glTexturesMade().empty());

    // A file shorter than its header and pixels.
    std::vector<uint8_t> tga = makeTga(4, 4, 32, std::vector<uint8_t>(64, 9));
    // Dropping one byte makes the file one byte shorter than its header plus 4 × 4 × 4 pixel
    // bytes.
    tga.resize(tga.size() - 1);
    const std::string dir = outputPath("short");
    const std::string path = dir + "_wood.tga";
    ASSERT_TRUE(writeFile(path, tga));
    EXPECT_EQ(QelvTexture_CreateTGAFromFile(&texture_, 0, 0, 1, 1, path.c_str()), -1);
    EXPECT_TRUE(vitest::glTexturesMade().empty());
    // The name is set even though the load failed, because the file did open.
    EXPECT_STREQ(texture_.name, GetNameFromFullPath(path.c_str()));  // named whenever the file opened
    // A path that does not exist also returns -1.
    EXPECT_EQ(QelvTexture_CreateTGAFromFile(&texture_, 0, 0, 1, 1, (path + ".absent").c_str()), -1);

    // Wider than the driver's maximum texture size.
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    // This guard keeps max + 1 within the TGA's 16-bit width field.
    ASSERT_LT(max, 65535);
    std::vector<uint8_t> wide =
        makeTga(static_cast<uint16_t>(max + 1), 1, 24, std::vector<uint8_t>(static_cast<size_t>(max + 1) * 3, 0));
    // A width of one more than GL_MAX_TEXTURE_SIZE is refused with -1 before any GL texture is
    // made.
    EXPECT_EQ(QelvTexture_CreateTGAFromMem(&texture_, 0, 0, 1, 1, wide.data()), -1);
    EXPECT_TRUE(vitest::glTexturesMade().empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(QelvTextureTest, TgaFromAFileIsNamedAfterIt) {
    // The pixel is stored B, G, R, A = 0, 0, 255, 255, so it is drawn as opaque red.
    std::vector<uint8_t> tga = makeTga(1, 1, 32, {0, 0, 255, 255});
    const std::string path = outputPath("named.tga");
    ASSERT_TRUE(writeFile(path, tga));
    ASSERT_EQ(QelvTexture_CreateTGAFromFile(&texture_, 0, 0, 1, 1, path.c_str()), 0);
    EXPECT_STREQ(texture_.name, "/qelv_texture_named.tga");
    ASSERT_EQ(QelvTexture_Set(&texture_, 0), 0);
    drawUnit(0);
    EXPECT_EQ(gl_.pixel(32, 32), (vitest::Rgba{255, 0, 0, 255}));
}

// ---- the default textures ----

TEST_F(QelvTextureTest, DefaultTexturesAreCreatedOnceWithTheirLevels) {
    vi_log_capture_start();
    EXPECT_EQ(QelvTexture_CreateDefault(), 0);
    EXPECT_EQ(QelvTexture_CreateDefault(), 0);
    std::vector<ViLogLine> lines = vi_log_capture_take();
    // The first CreateDefault logs "Created." and the second logs "Already created.". Priority 4
    // is the Android info level.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "<QelvTexture_CreateDefault> Created.");
    EXPECT_EQ(lines[1].text, "<QelvTexture_CreateDefault> Already created.");
    EXPECT_EQ(lines[1].tag, "Qelv");
    EXPECT_EQ(lines[1].prio, 4);

    // The white default: 7 compressed levels; the normal map: 5.
    std::vector<vitest::GlUpload> uploads = vitest::glUploads();
    // ETC1 stores 8 bytes per 4 × 4 block. The 64 × 64 white level is 16 × 16 blocks × 8 = 2048
    // bytes. Levels of 4 × 4 and smaller still take one whole block, 8 bytes. 0x8D64 is
    // GL_ETC1_RGB8_OES.
    ASSERT_EQ(uploads.size(), 12u);
    const int sizes[12] = {2048, 512, 128, 32, 8, 8, 8, 128, 32, 8, 8, 8};
    const int sides[12] = {64, 32, 16, 8, 4, 2, 1, 16, 8, 4, 2, 1};
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(uploads[i].compressed);
        EXPECT_EQ(uploads[i].internalFormat, 0x8D64u);
        EXPECT_EQ(uploads[i].imageSize, sizes[i]) << i;
        EXPECT_EQ(uploads[i].width, sides[i]) << i;
        // Upload indices 7 to 11 are the normal map's levels, so its level numbers restart at 0.
        EXPECT_EQ(uploads[i].level, i < 7 ? i : i - 7);
    }
    QelvTexture* white = Qelvtexture_GetDefault();
    EXPECT_EQ(white->width, 64);
    EXPECT_EQ(white->flags, 0u);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, white->glTexture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, white->glTexture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, white->glTexture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // The reset follows the parameter() reads, which bound the white texture on the active unit
    // behind the engine.
    QelvRenderState_Reset(nullptr);

    // Set(NULL, unit) binds the white one.
    EXPECT_EQ(QelvTexture_Set(nullptr, 2), 0);
    EXPECT_EQ(boundOn(GL_TEXTURE2, GL_TEXTURE_BINDING_2D), static_cast<GLint>(white->glTexture));
    drawUnit(2);
    EXPECT_EQ(gl_.pixel(5, 5), (vitest::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(gl_.pixel(60, 33), (vitest::Rgba{255, 255, 255, 255}));
    // The blank normal map samples as (128, 128, 255), a flat normal.
    EXPECT_EQ(QelvTexture_SetBlankNormalMap(1), 0);
    drawUnit(1);
    EXPECT_EQ(gl_.pixel(31, 31), (vitest::Rgba{128, 128, 255, 255}));

    QelvTexture_ReleaseDefault();
    // A second release only logs "Already release.". The white record's pointer stays readable
    // afterwards, and its GL name is 0.
    QelvTexture_ReleaseDefault();
    lines = vi_log_capture_take();
    vi_log_capture_stop();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "<QelvTexture_ReleaseDefault> Released.");
    EXPECT_EQ(lines[1].text, "<QelvTexture_ReleaseDefault> Already release.");
    EXPECT_EQ(white->glTexture, 0u);
}

TEST_F(QelvTextureTest, TheBuiltInImagesDecodeToTheirColours) {
    // The same ETC1 data through the software decoder: every level's texels.
    struct Case {
        const uint8_t* image;
        uint32_t size;
        uint8_t expected[3];
    };
    uint32_t whiteSize = 0, normalSize = 0;
    const uint8_t* white = QelvTexture_DefaultImage(&whiteSize);
    const uint8_t* normal = QelvTexture_BlankNormalMapImage(&normalSize);
    const Case cases[] = {{white, whiteSize, {255, 255, 255}}, {normal, normalSize, {128, 128, 255}}};
    for (const Case& c : cases) {
        QelvPVRInfo info;
        const QelvTextureLimits limits = {4096, 4096};
        // Both built-in images pass the check with a 52-byte header, and their ETC1 levels follow
        // directly after it.
        ASSERT_EQ(QelvPVR_Check(c.image, c.size, 0, 1, 0, &limits, &info), QELV_TEXCHECK_OK);
        EXPECT_EQ(info.headerSize, 52u);
        const uint8_t* src = c.image + 52;
        uint32_t side = info.width;
        for (uint32_t l = 0; l < info.levels; ++l) {
            std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
            // QelvDecompressETC returns the number of bytes it consumed, which moves `src` on to
            // the next mip level.
            src += QelvDecompressETC(src, static_cast<int>(side), static_cast<int>(side), rgba.data(), 0);
            for (size_t p = 0; p < rgba.size(); p += 4) {
                ASSERT_EQ(std::memcmp(&rgba[p], c.expected, 3), 0) << "level " << l;
            }
            side = side > 1 ? side / 2 : 1;
        }
        // After all the levels, `src` ends exactly at the image's end, so the declared levels fill
        // the image.
        EXPECT_EQ(src, c.image + c.size);
    }
}

// ---- cube map and probe ----

TEST_F(QelvTextureTest, NormalisationCubeMapOfSizeOne) {
    // At size 1 each of the six faces holds one texel.
    ASSERT_EQ(QelvTexture_GenerateNormalisationCubeMap(&texture_, 1), 0);
    EXPECT_EQ(texture_.flags & QELV_TEXTURE_FLAG_CUBE_MAP, QELV_TEXTURE_FLAG_CUBE_MAP);
    EXPECT_EQ(texture_.width, 1);
    std::vector<vitest::GlUpload> uploads = vitest::glUploads();
    ASSERT_EQ(uploads.size(), 6u);
    // Each face is expected in GL face order (+X, -X, +Y, -Y, +Z, -Z). The positive faces hold 255
    // in their own axis channel, and the negative faces hold zeros.
    const std::vector<uint8_t> faces[6] = {{255, 0, 0}, {0, 0, 0}, {0, 255, 0}, {0, 0, 0}, {0, 0, 255}, {0, 0, 0}};
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(uploads[f].target, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f));
        EXPECT_EQ(uploads[f].bytes, faces[f]) << f;
    }
    EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP, texture_.glTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Set binds a cube map on its own target only.
    EXPECT_EQ(QelvTexture_Set(&texture_, 1), 0);
    // Set binds the cube map on unit 1 through GL_TEXTURE_BINDING_CUBE_MAP, with no GL error.
    EXPECT_EQ(boundOn(GL_TEXTURE1, GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(texture_.glTexture));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The ETC1 probe must report 1 on the test driver.
TEST_F(QelvTextureTest, TheDriverListsEtc1) { EXPECT_EQ(QelvTexture_IsETCSupported(), 1); }

}  // namespace
