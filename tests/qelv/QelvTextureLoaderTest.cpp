// PVR and KTX loading on a real GL ES 2.0 context: what reaches the GL
// (levels, sizes, formats, targets), the records filled, the console texts
// of refused files, and that a refusal leaves no texture and no GL error.
#include <GLES2/gl2.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GlUploadRecorder.h"
#include "GlesTest.h"
#include "QelvRuntimeContext.h"
#include "QelvTextureLoader.h"
#include "TextureFixtures.h"

namespace {

using namespace qelvtest;

// Builds the path of a scratch file for the file-based loaders: the directory comes from
// VI_TEST_OUTPUT, or is /tmp when that is unset, so "cube.pvr" becomes "/tmp/qelv_loader_cube.pvr"
// by default.
std::string outputPath(const char* name) {
    const char* dir = std::getenv("VI_TEST_OUTPUT");
    return std::string(dir ? dir : "/tmp") + "/qelv_loader_" + name;
}

// Reads one parameter of a loaded texture straight from the GL, binding it to the given target
// first. The cube-map tests must pass GL_TEXTURE_CUBE_MAP here, because a texture cannot be bound
// to a target other than its own.
GLint parameter(GLenum target, GLuint texture, GLenum name) {
    glBindTexture(target, texture);
    GLint v = -1;
    // Starts at -1, so a query that writes nothing fails the comparison and does not match a real
    // enum.
    glGetTexParameteriv(target, name, &v);
    // The render state is reset after this direct bind, as SetUp does, so the loader calls that
    // follow do not start from the binding made here.
    QelvRenderState_Reset(nullptr);
    return v;
}

class QelvTextureLoaderTest : public vitest::GlesTest {
protected:
    // Order matters: the GL context must exist before any state reset or GL query. The upload
    // recorder is cleared and the record zeroed so each test sees only its own calls. Capture
    // starts last, so console() returns only lines the test itself causes.
    void SetUp() override {
        vitest::GlesTest::SetUp();
        QelvRenderState_Reset(nullptr);
        vitest::resetGlUploads();
        std::memset(&texture_, 0, sizeof(texture_));
        vi_log_capture_start();
    }
    void TearDown() override {
        // Capture stops first. The record is then released, whether it holds a loaded texture or
        // is still all zero, and only after that is the GL error state checked, while the context
        // is still alive.
        vi_log_capture_stop();
        QelvTexture_Release(&texture_);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        vitest::GlesTest::TearDown();
    }
    // The console lines written since the last call.
    std::string console() {
        // The lines are joined without a separator, so expected texts carry their own trailing
        // newline. Taking the lines empties the capture, which is what makes a later call see only
        // newer lines.
        std::string all;
        for (const ViLogLine& l : vi_log_capture_take()) all += l.text;
        return all;
    }
    // True when every texture made since the reset was deleted again.
    bool noTextureLeft() {
        // A made texture counts as gone only when it is in the deleted list and glIsTexture also
        // says no. With nothing made, the answer is true.
        std::vector<uint32_t> made = vitest::glTexturesMade();
        std::vector<uint32_t> deleted = vitest::glTexturesDeleted();
        for (uint32_t m : made) {
            bool gone = false;
            for (uint32_t d : deleted) gone = gone || d == m;
            if (!gone || glIsTexture(m)) return false;
        }
        return true;
    }
    // The single record that every test loads into and that TearDown releases.
    QelvTexture texture_;
};

// Builds a square ETC1 file with a full mip chain. mipCount holds the levels beyond the base,
// hence levels - 1. chainBytes gives the total bytes of the chain, and dividing by 8 turns that
// into a count of 8-byte ETC blocks.
PvrSpec etcChain(uint32_t side, uint32_t levels) {
    PvrSpec s;
    s.width = s.height = side;
    s.mipCount = levels - 1;
    s.flags = kPvrEtc1 | kPvrMipMaps;
    s.bitCount = 4;
    s.pixels = etcBlocks(kEtcWhite, chainBytes(side, side, levels, 4, 4, 4) / 8);
    return s;
}

// ---- PVR ----

TEST_F(QelvTextureLoaderTest, SkippedLevelsAreNotUploadedAndTheRestMoveUp) {
    // A 64 x 64 chain of 7 levels, loaded with two levels skipped. The levels for 64 and 32 are
    // not uploaded, so the one for 16 becomes GL level 0. The stage and name are preset to show
    // that the loader leaves them alone.
    std::vector<uint8_t> file = makePvr(etcChain(64, 7));
    texture_.stage = 3;
    std::strcpy(texture_.name, "kept");
    ASSERT_EQ(QelvTexture_LoadPVRFromMem(&texture_, file.data(), nullptr, 1, 2, nullptr), 0);
    std::vector<vitest::GlUpload> uploads = vitest::glUploads();
    // 7 levels in the file minus the 2 skipped leaves 5 uploads.
    ASSERT_EQ(uploads.size(), 5u);
    const int sides[5] = {16, 8, 4, 2, 1};
    // ETC1 stores 8 bytes per 4 x 4 block. A side of 16 takes 16 blocks, or 128 bytes, and a side
    // of 8 takes 4 blocks, or 32 bytes. Sides of 4, 2 and 1 each still take one whole block of 8
    // bytes.
    const int sizes[5] = {128, 32, 8, 8, 8};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(uploads[i].level, i);
        EXPECT_EQ(uploads[i].width, sides[i]);
        EXPECT_EQ(uploads[i].imageSize, sizes[i]);
        EXPECT_EQ(uploads[i].target, static_cast<uint32_t>(GL_TEXTURE_2D));
    }
    // The record keeps the file's full size, not the size of the first level uploaded.
    EXPECT_EQ(texture_.width, 64);
    EXPECT_EQ(texture_.height, 64);
    EXPECT_EQ(texture_.stage, 3);  // not the loader's to touch
    EXPECT_STREQ(texture_.name, "kept");
    EXPECT_EQ(texture_.flags, 0u);
    EXPECT_EQ(texture_.pixels, nullptr);
    // The chain has mip-maps, so the minifying filter is a mip-map one. A side of 64 is a power of
    // two, so wrapping repeats.
    EXPECT_EQ(parameter(GL_TEXTURE_2D, texture_.glTexture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, texture_.glTexture, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(console(), "");
}

TEST_F(QelvTextureLoaderTest, AnOldHeaderLoadsWithAWarningAndComesOutComplete) {
    PvrSpec s;
    // A 44-byte header of the old layout, holding 3 x 2 RGBA pixels.
    s.headerSize = 44;
    s.width = 3;
    s.height = 2;
    s.pixels.assign(3 * 2 * 4, 0x7F);
    std::vector<uint8_t> file = makePvr(s);
    uint8_t header[QELV_PVR_HEADER_SIZE];
    // Filling the header with 0xEE first shows which bytes the loader writes: the 44 it copies
    // from the file, the "PVR!" magic at offset 44, and a surface count of 1 at offset 48.
    std::memset(header, 0xEE, sizeof(header));
    ASSERT_EQ(QelvTexture_LoadPVRFromMem(&texture_, file.data(), header, 1, 0, nullptr), 0);
    EXPECT_EQ(
        console(),
        "WARNING:<QelvTexture_LoadPVRFromMem> this is an old pvr format. You can use a texture tool to update its "
        "header.\n");
    EXPECT_EQ(std::memcmp(header, file.data(), 44), 0);
    EXPECT_EQ(std::memcmp(header + 44, "PVR!", 4), 0);
    EXPECT_EQ(get32(header + 48), 1u);
    EXPECT_EQ(texture_.bytesPerPixel, 4);
    EXPECT_EQ(texture_.format, 1u);
    // The pitch is width times bytes per pixel: 3 x 4 = 12.
    EXPECT_EQ(texture_.pitch, 12u);
    // Not a power of two: clamped; no mip-maps: linear.
    EXPECT_EQ(parameter(GL_TEXTURE_2D, texture_.glTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, texture_.glTexture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
}

TEST_F(QelvTextureLoaderTest, CubeFacesGoToTheirTargetsOneDataSizeApart) {
    PvrSpec s;
    s.width = s.height = 1;
    s.flags = kPvrRgba8888 | kPvrCubeMap;
    s.surfaces = 0;
    // The loader steps between faces by dataSize, not by the pixel size. Each face upload
    // therefore takes the first 4 bytes of its 8-byte slot, and the padding never reaches the GL.
    s.dataSize = 8;  // each face 4 bytes of pixels and 4 of padding
    for (uint8_t f = 0; f < 6; ++f) {
        const uint8_t face[8] = {f, static_cast<uint8_t>(f + 10), static_cast<uint8_t>(f + 20), 255, 0, 0, 0, 0};
        s.pixels.insert(s.pixels.end(), face, face + 8);
    }
    std::vector<uint8_t> file = makePvr(s);
    uint8_t header[QELV_PVR_HEADER_SIZE];
    // A null path is answered with -1 before any file is touched.
    ASSERT_EQ(QelvTexture_LoadPVRFromFile(&texture_, nullptr, header, 1, 0), -1);  // no path
    const std::string path = outputPath("cube.pvr");
    ASSERT_TRUE(writeFile(path, file));
    ASSERT_EQ(QelvTexture_LoadPVRFromFile(&texture_, path.c_str(), header, 1, 0), 0);
    std::vector<vitest::GlUpload> uploads = vitest::glUploads();
    ASSERT_EQ(uploads.size(), 6u);
    for (uint8_t f = 0; f < 6; ++f) {
        // Faces are uploaded in GL target order, starting at positive X, one target per face in
        // file order.
        EXPECT_EQ(uploads[f].target, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f));
        EXPECT_EQ(uploads[f].bytes,
                  (std::vector<uint8_t>{f, static_cast<uint8_t>(f + 10), static_cast<uint8_t>(f + 20), 255}));
    }
    EXPECT_EQ(texture_.flags, QELV_TEXTURE_FLAG_CUBE_MAP);
    // The header's surface word reads 6, although the file's surfaces field was 0.
    EXPECT_EQ(get32(header + 48), 6u);
    EXPECT_EQ(parameter(GL_TEXTURE_CUBE_MAP, texture_.glTexture, GL_TEXTURE_WRAP_S), GL_REPEAT);
}

TEST_F(QelvTextureLoaderTest, PvrtcIsDecodedOnlyWhenAllowed) {
    // Every block opaque blue as colour A, modulation 0.
    std::vector<uint8_t> file = makePvr(pvrtc4MipChain(0, pvrtcOpaque(0, 0, 15, 0, 0, 0)));
    // 77 is a marker; on refusal the loader must clear it to 0.
    texture_.glTexture = 77;
    EXPECT_EQ(QelvTexture_LoadPVRFromMem(&texture_, file.data(), nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(console(), "ERROR:<QelvTexture_LoadPVRFromMem> PVRTC4 not supported.\n");
    EXPECT_EQ(texture_.glTexture, 0u);
    EXPECT_TRUE(vitest::glTexturesMade().empty());

    // With decoding allowed, the 8 x 8 chain of 4 levels is turned into plain RGBA, and its
    // uploads are uncompressed.
    ASSERT_EQ(QelvTexture_LoadPVRFromMem(&texture_, file.data(), nullptr, 1, 0, nullptr), 0);
    EXPECT_EQ(console(),
              "WARNING:<QelvTexture_LoadPVRFromMem> PVRTC4 not supported. Converting to RGBA8888 instead.\n");
    std::vector<vitest::GlUpload> uploads = vitest::glUploads();
    ASSERT_EQ(uploads.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(uploads[i].compressed);
        EXPECT_EQ(uploads[i].width, 8 >> i);
        EXPECT_EQ(uploads[i].format, static_cast<uint32_t>(GL_RGBA));
        EXPECT_EQ(uploads[i].type, static_cast<uint32_t>(GL_UNSIGNED_BYTE));
        EXPECT_EQ(uploads[i].bytes.size(), static_cast<size_t>((8 >> i) * (8 >> i) * 4));
    }
    // The 1 x 1 level shows the decoded colour: blue 15 of 4 bits widens to 5 bits as 31 and then
    // to 8 bits as 255.
    EXPECT_EQ(uploads[3].bytes, (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(texture_.bytesPerPixel, 4);
    EXPECT_EQ(texture_.format, 1u);
}

TEST_F(QelvTextureLoaderTest, RefusedFilesSayWhy) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t bits;
        const char* text;
    };
    const Case cases[] = {
        {"BGRA", kPvrBgra8888, 32,
         "ERROR:<QelvTexture_LoadPVRFromMem> Unable to load GL_BGRA texture as extension "
         "GL_IMG_texture_format_BGRA8888 is unsupported.\n"},
        {"RGB 555", kPvrRgb555, 16, "ERROR:<QelvTexture_LoadPVRFromMem> pixel type OGL_RGB_555 not supported.\n"},
        {"unknown", 0x99, 32, "ERROR:<QelvTexture_LoadPVRFromMem> pixel type not supported.\n"},
        {"twiddled", kPvrRgba8888 | kPvrTwiddled, 32,
         "ERROR:<QelvTexture_LoadPVRFromMem> texture should be untwiddled.\n"},
        {"PVRTC2", kPvrtc2, 2, "ERROR:<QelvTexture_LoadPVRFromMem> PVRTC2 not supported.\n"},
    };
    // Each refused type must return -1, print its own line, and clear the marker texture name.
    for (const Case& c : cases) {
        PvrSpec s;
        s.width = s.height = 16;
        s.flags = c.flags;
        s.bitCount = c.bits;
        s.pixels.assign(16 * 16 * 4, 0);
        std::vector<uint8_t> file = makePvr(s);
        texture_.glTexture = 77;
        EXPECT_EQ(QelvTexture_LoadPVRFromMem(&texture_, file.data(), nullptr, 0, 0, nullptr), -1) << c.name;
        EXPECT_EQ(console(), c.text) << c.name;
        EXPECT_EQ(texture_.glTexture, 0u) << c.name;
    }
    // A version 3 file: the first word is its magic, not a header size; the
    // record is not touched.
    PvrSpec s;
    // Only the first word is overwritten after the file is built; the rest stays a valid
    // old-layout file.
    s.pixels.assign(4, 0);
    std::vector<uint8_t> v3 = makePvr(s);
    set32(&v3, 0, 0x03525650u);
    texture_.glTexture = 77;
    EXPECT_EQ(QelvTexture_LoadPVRFromMem(&texture_, v3.data(), nullptr, 1, 0, nullptr), -1);
    EXPECT_EQ(console(), "ERROR:<QelvTexture_LoadPVRFromMem> failed: not a valid pvr.\n");
    EXPECT_EQ(texture_.glTexture, 77u);
    // Cleared here so that the release in TearDown does not act on a name that was never made.
    texture_.glTexture = 0;
    EXPECT_TRUE(vitest::glTexturesMade().empty());
}

TEST_F(QelvTextureLoaderTest, UncompressedTypes) {
    struct Case {
        uint32_t type;
        uint32_t bits;
        GLenum format, glType;
        uint8_t bytesPerPixel;  // 0: the record's value stays
        uint32_t recordFormat;  // 99: the record's value stays
    };
    const Case cases[] = {
        {kPvrRgba4444, 16, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2, 3},
        {0x11, 16, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2, 99},
        {kPvrRgb565, 16, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 3},
        {kPvrRgb888, 24, GL_RGB, GL_UNSIGNED_BYTE, 3, 2},
        {0x16, 8, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0, 99},
        {0x17, 16, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 0, 99},
        {0x1B, 8, GL_ALPHA, GL_UNSIGNED_BYTE, 0, 99},
    };
    // Each case clears the recorder and releases the texture at its end, so it sees exactly one
    // upload and a fresh texture. The sentinels 9 and 99 show which record fields a type leaves
    // unset.
    for (const Case& c : cases) {
        PvrSpec s;
        s.width = 4;
        s.height = 2;
        s.flags = c.type;
        s.bitCount = c.bits;
        // Pixel bytes are width x height x bits / 8: for 24 bits, 4 x 2 x 3 = 24 bytes.
        s.pixels.assign(4 * 2 * c.bits / 8, 0x5A);
        std::vector<uint8_t> file = makePvr(s);
        vitest::resetGlUploads();
        texture_.bytesPerPixel = 9;
        texture_.format = 99;
        ASSERT_EQ(QelvTexture_LoadPVRFromMem(&texture_, file.data(), nullptr, 1, 0, nullptr), 0) << c.type;
        std::vector<vitest::GlUpload> uploads = vitest::glUploads();
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].format, static_cast<uint32_t>(c.format)) << c.type;
        EXPECT_EQ(uploads[0].internalFormat, static_cast<uint32_t>(c.format)) << c.type;
        EXPECT_EQ(uploads[0].type, static_cast<uint32_t>(c.glType)) << c.type;
        EXPECT_EQ(texture_.bytesPerPixel, c.bytesPerPixel ? c.bytesPerPixel : 9) << c.type;
        EXPECT_EQ(texture_.format, c.recordFormat) << c.type;
        QelvTexture_Release(&texture_);
    }
}

TEST_F(QelvTextureLoaderTest, PixelDataMayLieElsewhere) {
    PvrSpec s;
    s.width = s.height = 1;
    s.pixels.assign(4, 0);
    std::vector<uint8_t> file = makePvr(s);
    const uint8_t pixels[4] = {9, 8, 7, 6};
    // The last argument supplies the pixels in place of the file's own data; the file's zeros must
    // not reach the upload.
    ASSERT_EQ(QelvTexture_LoadPVRFromMem(&texture_, file.data(), nullptr, 1, 0, pixels), 0);
    EXPECT_EQ(vitest::glUploads()[0].bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
}

TEST_F(QelvTextureLoaderTest, AFileShorterThanItsLevelsIsRefusedBeforeAnyTexture) {
    std::vector<uint8_t> file = makePvr(etcChain(32, 6));
    // Removing the last 8 bytes drops the final one-block level, so the data falls short of what
    // the header announces.
    file.resize(file.size() - 8);
    const std::string path = outputPath("short.pvr");
    ASSERT_TRUE(writeFile(path, file));
    EXPECT_EQ(QelvTexture_LoadPVRFromFile(&texture_, path.c_str(), nullptr, 1, 0), -1);
    // The file loader reports through the memory loader's message, and no texture or upload exists
    // yet.
    EXPECT_EQ(console(), "ERROR:<QelvTexture_LoadPVRFromMem> data shorter than the header announces.\n");
    EXPECT_TRUE(vitest::glTexturesMade().empty());
    EXPECT_TRUE(vitest::glUploads().empty());
    // A missing file answers -1 without a message from the loader.
    EXPECT_EQ(QelvTexture_LoadPVRFromFile(&texture_, (path + ".absent").c_str(), nullptr, 1, 0), -1);
    EXPECT_EQ(console(), "");
}

// ---- KTX ----

KtxSpec rgbaKtx(uint32_t w, uint32_t h, uint32_t levels) {
    KtxSpec s;
    s.width = w;
    s.height = h;
    for (uint32_t l = 0; l < levels; ++l) {
        // Each side halves per level and stays at 1 once it reaches zero: 8 x 2 over 4 levels
        // gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1. Each level's bytes are filled with its level number
        // plus one, so every upload can be told apart.
        uint32_t lw = w >> l ? w >> l : 1, lh = h >> l ? h >> l : 1;
        KtxLevel level;
        level.faces.push_back(std::vector<uint8_t>(lw * lh * 4, static_cast<uint8_t>(l + 1)));
        s.levels.push_back(level);
    }
    return s;
}

TEST_F(QelvTextureLoaderTest, KtxLevelsAreUploadedAsGiven) {
    KtxSpec s = rgbaKtx(8, 2, 4);
    // Key/value data in the file, which the loader has to step over to reach the first level.
    s.keyValue.assign(16, 0x33);
    std::vector<uint8_t> file = makeKtx(s);
    // Through the PVR loader, which hands KTX data over by its identifier.
    ASSERT_EQ(QelvTexture_LoadPVRFromMem(&texture_, file.data(), nullptr, 1, 0, nullptr), 0);
    std::vector<vitest::GlUpload> uploads = vitest::glUploads();
    ASSERT_EQ(uploads.size(), 4u);
    const int sides[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(uploads[l].level, l);
        EXPECT_EQ(uploads[l].width, sides[l][0]);
        EXPECT_EQ(uploads[l].height, sides[l][1]);
        EXPECT_EQ(uploads[l].bytes, s.levels[l].faces[0]);
    }
    EXPECT_EQ(texture_.bytesPerPixel, 4);
    EXPECT_EQ(texture_.format, 1u);
    EXPECT_EQ(texture_.width, 8);
    // The pitch is 8 x 4 = 32, taken from the base level.
    EXPECT_EQ(texture_.pitch, 32u);
    EXPECT_EQ(texture_.flags, 0u);
    EXPECT_EQ(parameter(GL_TEXTURE_2D, texture_.glTexture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // No filter is set: the GL's initial one stays.
    EXPECT_EQ(parameter(GL_TEXTURE_2D, texture_.glTexture, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
}

TEST_F(QelvTextureLoaderTest, KtxCubeFacesAndCompressedLevels) {
    KtxSpec cube;
    // A single-level RGB cube with 6 faces of 3 bytes each. The record's format then reads 2, the
    // same value the RGB888 PVR case gives.
    cube.glFormat = cube.glInternalFormat = cube.glBaseInternalFormat = GL_RGB;
    cube.width = cube.height = 1;
    cube.faces = 6;
    KtxLevel level;
    for (uint8_t f = 0; f < 6; ++f) level.faces.push_back({f, f, f});
    cube.levels = {level};
    std::vector<uint8_t> file = makeKtx(cube);
    const std::string path = outputPath("cube.ktx");
    ASSERT_TRUE(writeFile(path, file));
    ASSERT_EQ(QelvTexture_LoadKTXFromFile(&texture_, path.c_str(), nullptr, 0, 0), 0);
    std::vector<vitest::GlUpload> uploads = vitest::glUploads();
    ASSERT_EQ(uploads.size(), 6u);
    for (uint8_t f = 0; f < 6; ++f) {
        EXPECT_EQ(uploads[f].target, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f));
        EXPECT_EQ(uploads[f].bytes, (std::vector<uint8_t>{f, f, f}));
    }
    EXPECT_EQ(texture_.flags, QELV_TEXTURE_FLAG_CUBE_MAP);
    EXPECT_EQ(texture_.format, 2u);
    // Released and the recorder cleared so the compressed half starts from nothing.
    QelvTexture_Release(&texture_);

    vitest::resetGlUploads();
    KtxSpec etc;
    etc.glType = etc.glFormat = etc.glBaseInternalFormat = 0;
    etc.glInternalFormat = 0x8D64;
    // 8 x 8 takes four ETC blocks and 4 x 4 takes one. The second upload is therefore one
    // compressed 8-byte block.
    etc.width = etc.height = 8;
    for (uint32_t side : {8u, 4u}) {
        KtxLevel l;
        l.faces.push_back(etcBlocks(kEtcWhite, side == 8 ? 4 : 1));
        etc.levels.push_back(l);
    }
    file = makeKtx(etc);
    ASSERT_EQ(QelvTexture_LoadKTXFromMem(&texture_, file.data(), nullptr, 0, 0, nullptr), 0);
    uploads = vitest::glUploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_TRUE(uploads[1].compressed);
    EXPECT_EQ(uploads[1].imageSize, 8);
    EXPECT_EQ(uploads[1].internalFormat, 0x8D64u);
    EXPECT_EQ(texture_.bytesPerPixel, 3);
    EXPECT_EQ(texture_.format, 0u);
}

TEST_F(QelvTextureLoaderTest, KtxRefusals) {
    KtxSpec bad = rgbaKtx(1, 1, 1);
    bad.badIdentifier = true;
    std::vector<uint8_t> file = makeKtx(bad);
    // A bad identifier answers -3.
    EXPECT_EQ(QelvTexture_LoadKTXFromMem(&texture_, file.data(), nullptr, 0, 0, nullptr), -3);
    KtxSpec luminance = rgbaKtx(1, 1, 1);
    luminance.glFormat = luminance.glBaseInternalFormat = GL_LUMINANCE;
    file = makeKtx(luminance);
    // Preset values show that a refused luminance file answers -4 and zeroes both record fields,
    // without making a texture.
    texture_.bytesPerPixel = 4;
    texture_.format = 1;
    EXPECT_EQ(QelvTexture_LoadKTXFromMem(&texture_, file.data(), nullptr, 0, 0, nullptr), -4);
    EXPECT_EQ(texture_.bytesPerPixel, 0);
    EXPECT_EQ(texture_.format, 0u);
    EXPECT_TRUE(vitest::glTexturesMade().empty());

    // Cut short: refused before a texture is made.
    file = makeKtx(rgbaKtx(4, 4, 3));
    // Four bytes short: both the KTX and the PVR file loaders answer -1 before a texture is made.
    file.resize(file.size() - 4);
    const std::string path = outputPath("short.ktx");
    ASSERT_TRUE(writeFile(path, file));
    EXPECT_EQ(QelvTexture_LoadKTXFromFile(&texture_, path.c_str(), nullptr, 0, 0), -1);
    EXPECT_EQ(QelvTexture_LoadPVRFromFile(&texture_, path.c_str(), nullptr, 0, 0), -1);
    EXPECT_TRUE(vitest::glTexturesMade().empty());

    // A compressed format the GL does not take: the texture made for it is
    // deleted again and no GL error is left behind.
    KtxSpec unknown;
    // The format is refused by the GL only after a texture has been made. The loader answers -1,
    // deletes that one texture, clears the record's name, consumes the GL error, and prints
    // nothing.
    unknown.glType = unknown.glFormat = unknown.glBaseInternalFormat = 0;
    unknown.glInternalFormat = 0x1234;
    unknown.width = unknown.height = 4;
    KtxLevel level;
    level.faces.push_back(std::vector<uint8_t>(8, 0));
    unknown.levels = {level};
    file = makeKtx(unknown);
    EXPECT_EQ(QelvTexture_LoadKTXFromMem(&texture_, file.data(), nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(texture_.glTexture, 0u);
    EXPECT_EQ(vitest::glTexturesMade().size(), 1u);
    EXPECT_TRUE(noTextureLeft());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(console(), "");
}

}  // namespace
