// The header and size checks that PVR, KTX and TGA data pass before any GL
// call: what the loaders refuse for a damaged, truncated or oversized file
// (no GL needed here; the GL side is QelvTextureLoaderTest).
#include <gtest/gtest.h>

#include <vector>

#include "QelvTexture.h"
#include "QelvTextureLoader.h"
#include "TextureFixtures.h"

namespace {

using namespace qelvtest;

const QelvTextureLimits kLimits = {4096, 2048};

int checkPvr(const std::vector<uint8_t>& file, uint64_t length, int allow = 1, int skip = 0) {
    QelvPVRInfo info;
    return QelvPVR_Check(file.data(), length, 0, allow, skip, &kLimits, &info);
}

int checkPvr(const std::vector<uint8_t>& file) { return checkPvr(file, file.size()); }

PvrSpec etcChain(uint32_t side, uint32_t levels) {
    PvrSpec s;
    s.width = s.height = side;
    s.mipCount = levels - 1;
    s.flags = kPvrEtc1 | kPvrMipMaps;
    s.bitCount = 4;
    s.pixels = etcBlocks(kEtcWhite, chainBytes(side, side, levels, 4, 4, 4) / 8);
    return s;
}

TEST(QelvPvrCheckTest, AWholeFileWithEveryLevelPasses) {
    std::vector<uint8_t> file = makePvr(etcChain(64, 7));
    ASSERT_EQ(file.size(), 52u + 2048 + 512 + 128 + 32 + 8 + 8 + 8);
    QelvPVRInfo info;
    ASSERT_EQ(QelvPVR_Check(file.data(), file.size(), 0, 1, 0, &kLimits, &info), QELV_TEXCHECK_OK);
    EXPECT_EQ(info.levels, 7u);
    EXPECT_EQ(info.surfaces, 1u);
    EXPECT_EQ(info.pixelType, kPvrEtc1);
}

TEST(QelvPvrCheckTest, DataShorterThanItsLevelsIsRefused) {
    std::vector<uint8_t> file = makePvr(etcChain(64, 7));
    // One byte short of the last 1 x 1 level (padded to a whole block).
    EXPECT_EQ(checkPvr(file, file.size() - 1), QELV_TEXCHECK_TRUNCATED);
    // A header alone, or less than a header.
    EXPECT_EQ(checkPvr(file, 52), QELV_TEXCHECK_TRUNCATED);
    EXPECT_EQ(checkPvr(file, 51), QELV_TEXCHECK_NOT_VALID);
    EXPECT_EQ(checkPvr(file, 0), QELV_TEXCHECK_NOT_VALID);
    // With the leading levels skipped, every level is still walked.
    EXPECT_EQ(checkPvr(file, file.size() - 1, 1, 3), QELV_TEXCHECK_TRUNCATED);
}

TEST(QelvPvrCheckTest, SurfacesNeedTheirDataAtEachDataSizeStep) {
    PvrSpec s;
    s.width = s.height = 2;
    s.flags = kPvrRgba8888 | kPvrCubeMap;
    s.surfaces = 0;
    s.pixels.assign(6 * 16, 0x11);
    std::vector<uint8_t> file = makePvr(s);
    EXPECT_EQ(checkPvr(file), QELV_TEXCHECK_OK);
    EXPECT_EQ(checkPvr(file, file.size() - 1), QELV_TEXCHECK_TRUNCATED);
    // A data size larger than one surface puts the last face past the end.
    s.dataSize = 32;
    EXPECT_EQ(checkPvr(makePvr(s)), QELV_TEXCHECK_TRUNCATED);
    // A data size of 0 reads every face from the same place, but the data
    // must still hold six faces one after the other.
    s.dataSize = 0;
    EXPECT_EQ(checkPvr(makePvr(s)), QELV_TEXCHECK_OK);
    s.pixels.resize(16);
    EXPECT_EQ(checkPvr(makePvr(s)), QELV_TEXCHECK_TRUNCATED);
}

TEST(QelvPvrCheckTest, UncompressedLevelsNeedWhatTheGlReads) {
    // A bit count below the type's bytes per pixel would let the GL read
    // past what the loader's arithmetic covers.
    PvrSpec s;
    s.width = s.height = 4;
    s.flags = kPvrRgba8888;
    s.bitCount = 8;
    s.pixels.assign(16, 0);
    EXPECT_EQ(checkPvr(makePvr(s)), QELV_TEXCHECK_TRUNCATED);
    s.pixels.assign(64, 0);
    EXPECT_EQ(checkPvr(makePvr(s)), QELV_TEXCHECK_OK);
}

TEST(QelvPvrCheckTest, HeaderRefusals) {
    struct Case {
        const char* name;
        PvrSpec spec;
        int allow;
        int expected;
    };
    auto spec = [](uint32_t flags, uint32_t bits, uint32_t w, uint32_t h) {
        PvrSpec s;
        s.flags = flags;
        s.bitCount = bits;
        s.width = w;
        s.height = h;
        s.pixels.assign(4096, 0);
        return s;
    };
    PvrSpec badHeader = spec(kPvrRgba8888, 32, 1, 1);
    badHeader.headerSize = 48;
    PvrSpec tooManySurfaces = spec(kPvrRgba8888, 32, 1, 1);
    tooManySurfaces.surfaces = 7;
    const Case cases[] = {
        {"header size 48", badHeader, 1, QELV_TEXCHECK_NOT_VALID},
        {"twiddled RGBA", spec(kPvrRgba8888 | kPvrTwiddled, 32, 4, 4), 1, QELV_TEXCHECK_TWIDDLED},
        {"RGB 555", spec(kPvrRgb555, 16, 4, 4), 1, QELV_TEXCHECK_RGB555},
        {"BGRA", spec(kPvrBgra8888, 32, 4, 4), 1, QELV_TEXCHECK_BGRA},
        {"unknown type", spec(0x99, 32, 4, 4), 1, QELV_TEXCHECK_UNSUPPORTED},
        {"PVRTC2 without decoding", spec(kPvrtc2, 2, 16, 16), 0, QELV_TEXCHECK_PVRTC2_REFUSED},
        {"PVRTC4 without decoding", spec(0x0D, 4, 8, 8), 0, QELV_TEXCHECK_PVRTC4_REFUSED},
        {"PVRTC4 twiddled", spec(kPvrtc4 | kPvrTwiddled, 4, 8, 8), 1, QELV_TEXCHECK_OK},
        {"PVRTC of 12 x 8", spec(kPvrtc4, 4, 12, 8), 1, QELV_TEXCHECK_BAD_LAYOUT},
        {"PVRTC4 with 2 bits", spec(kPvrtc4, 2, 8, 8), 1, QELV_TEXCHECK_BAD_LAYOUT},
        {"ETC1 with 8 bits", spec(kPvrEtc1, 8, 8, 8), 1, QELV_TEXCHECK_BAD_LAYOUT},
        {"ETC1 of 6 x 8", spec(kPvrEtc1, 4, 6, 8), 1, QELV_TEXCHECK_BAD_LAYOUT},
        {"ETC1 of 0 x 4", spec(kPvrEtc1, 4, 0, 4), 1, QELV_TEXCHECK_BAD_LAYOUT},
        {"ETC1 of 2 x 2", spec(kPvrEtc1, 4, 2, 2), 1, QELV_TEXCHECK_OK},
        {"cube of 4 x 2", spec(kPvrRgba8888 | kPvrCubeMap, 32, 4, 2), 1, QELV_TEXCHECK_BAD_LAYOUT},
        {"seven surfaces", tooManySurfaces, 1, QELV_TEXCHECK_BAD_LAYOUT},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = makePvr(c.spec);
        EXPECT_EQ(checkPvr(file, file.size(), c.allow), c.expected) << c.name;
    }
    // A PVR version 3 file starts with its magic, not a header size.
    std::vector<uint8_t> v3 = makePvr(spec(kPvrRgba8888, 32, 1, 1));
    set32(&v3, 0, 0x03525650u);
    EXPECT_EQ(checkPvr(v3), QELV_TEXCHECK_NOT_VALID);
}

TEST(QelvPvrCheckTest, TheDriversSizeAndLevelLimits) {
    PvrSpec s;
    s.flags = kPvrRgba8888;
    s.width = 8192;
    s.height = 1;
    s.pixels.assign(8192 * 4, 0);
    EXPECT_EQ(checkPvr(makePvr(s)), QELV_TEXCHECK_TOO_LARGE);
    // Skipping the level that is too large leaves levels that fit.
    s.flags |= kPvrMipMaps;
    s.mipCount = 1;
    s.pixels.assign(8192 * 4 + 4096 * 4, 0);
    EXPECT_EQ(checkPvr(makePvr(s), s.pixels.size() + 52, 1, 1), QELV_TEXCHECK_OK);
    // Cube faces have a limit of their own.
    PvrSpec cube;
    cube.flags = kPvrRgba8888 | kPvrCubeMap;
    cube.surfaces = 0;
    cube.width = cube.height = 4096;
    cube.dataSize = 0;
    cube.pixels.assign(64, 0);
    EXPECT_EQ(checkPvr(makePvr(cube)), QELV_TEXCHECK_TOO_LARGE);
    // A chain longer than the driver's levels (13 for 4096): the mip-map
    // count alone decides, before any data is looked at.
    PvrSpec chain;
    chain.flags = kPvrRgba8888 | kPvrMipMaps;
    chain.mipCount = 13;
    chain.pixels.assign(64, 0);
    EXPECT_EQ(checkPvr(makePvr(chain), QELV_LENGTH_UNKNOWN), QELV_TEXCHECK_TOO_LARGE);
    chain.mipCount = 0x7FFFFFFF;
    EXPECT_EQ(checkPvr(makePvr(chain), QELV_LENGTH_UNKNOWN), QELV_TEXCHECK_TOO_LARGE);
    chain.mipCount = 12;
    EXPECT_EQ(checkPvr(makePvr(chain)), QELV_TEXCHECK_OK);
}

// ---- KTX ----

int checkKtx(const std::vector<uint8_t>& file, uint64_t length) {
    QelvKTXInfo info;
    return QelvKTX_Check(file.data(), length, &kLimits, &info);
}

int checkKtx(const std::vector<uint8_t>& file) { return checkKtx(file, file.size()); }

KtxSpec rgbaKtx(uint32_t w, uint32_t h, uint32_t levels) {
    KtxSpec s;
    s.width = w;
    s.height = h;
    for (uint32_t l = 0; l < levels; ++l) {
        uint32_t lw = w >> l ? w >> l : 1, lh = h >> l ? h >> l : 1;
        KtxLevel level;
        level.faces.push_back(std::vector<uint8_t>(lw * lh * 4, static_cast<uint8_t>(l)));
        s.levels.push_back(level);
    }
    return s;
}

TEST(QelvKtxCheckTest, LevelsPaddedToFourBytesWithKeyValueData) {
    KtxSpec s = rgbaKtx(8, 2, 4);
    s.keyValue.assign(12, 0x55);
    std::vector<uint8_t> file = makeKtx(s);
    QelvKTXInfo info;
    ASSERT_EQ(QelvKTX_Check(file.data(), file.size(), &kLimits, &info), QELV_TEXCHECK_OK);
    EXPECT_EQ(info.levels, 4u);
    EXPECT_EQ(info.keyValueBytes, 12u);
    EXPECT_EQ(checkKtx(file, file.size() - 1), QELV_TEXCHECK_TRUNCATED);
    EXPECT_EQ(checkKtx(file, 63), QELV_TEXCHECK_TRUNCATED);
    // RGB levels of 3 bytes a pixel are padded to 4 bytes each.
    KtxSpec rgb;
    rgb.glFormat = rgb.glInternalFormat = rgb.glBaseInternalFormat = 0x1907;  // GL_RGB
    rgb.width = 1;
    rgb.height = 1;
    KtxLevel level;
    level.faces.push_back({1, 2, 3});
    rgb.levels = {level, level};
    std::vector<uint8_t> rgbFile = makeKtx(rgb);
    EXPECT_EQ(rgbFile.size(), 64u + 2 * (4 + 4));
    EXPECT_EQ(checkKtx(rgbFile), QELV_TEXCHECK_OK);
    EXPECT_EQ(checkKtx(rgbFile, rgbFile.size() - 1), QELV_TEXCHECK_TRUNCATED);
}

TEST(QelvKtxCheckTest, CubeLevelsHoldSixFaces) {
    KtxSpec s;
    s.width = s.height = 2;
    s.faces = 6;
    KtxLevel level;
    for (int f = 0; f < 6; ++f) level.faces.push_back(std::vector<uint8_t>(16, static_cast<uint8_t>(f)));
    s.levels = {level};
    std::vector<uint8_t> file = makeKtx(s);
    EXPECT_EQ(file.size(), 64u + 4 + 6 * 16);
    EXPECT_EQ(checkKtx(file), QELV_TEXCHECK_OK);
    EXPECT_EQ(checkKtx(file, file.size() - 16), QELV_TEXCHECK_TRUNCATED);
    s.width = 4;
    EXPECT_EQ(checkKtx(makeKtx(s)), QELV_TEXCHECK_BAD_LAYOUT);
    s.width = 2;
    s.faces = 7;
    EXPECT_EQ(checkKtx(makeKtx(s)), QELV_TEXCHECK_BAD_LAYOUT);
}

TEST(QelvKtxCheckTest, Refusals) {
    struct Case {
        const char* name;
        KtxSpec spec;
        int expected;
    };
    KtxSpec badId = rgbaKtx(1, 1, 1);
    badId.badIdentifier = true;
    KtxSpec luminance = rgbaKtx(1, 1, 1);
    luminance.glFormat = luminance.glBaseInternalFormat = 0x1909;
    KtxSpec rgb4444 = rgbaKtx(1, 1, 1);
    rgb4444.glFormat = rgb4444.glBaseInternalFormat = 0x1907;
    rgb4444.glType = 0x8033;  // GL_UNSIGNED_SHORT_4_4_4_4 does not go with RGB
    KtxSpec mismatch = rgbaKtx(1, 1, 1);
    mismatch.glBaseInternalFormat = 0x1907;
    KtxSpec shortImage = rgbaKtx(4, 4, 1);
    shortImage.levels[0].faces[0].resize(60);
    KtxSpec wide = rgbaKtx(1, 1, 1);
    wide.width = 8192;
    KtxSpec deep = rgbaKtx(1, 1, 1);
    deep.levelCount = 14;
    const Case cases[] = {
        {"identifier", badId, QELV_TEXCHECK_KTX_IDENTIFIER},
        {"luminance", luminance, QELV_TEXCHECK_KTX_FORMAT},
        {"RGB with 4444", rgb4444, QELV_TEXCHECK_KTX_FORMAT},
        {"internal format differs", mismatch, QELV_TEXCHECK_KTX_FORMAT},
        {"image smaller than its pixels", shortImage, QELV_TEXCHECK_BAD_LAYOUT},
        {"wider than the driver", wide, QELV_TEXCHECK_TOO_LARGE},
        {"more levels than the driver", deep, QELV_TEXCHECK_TOO_LARGE},
    };
    for (const Case& c : cases) EXPECT_EQ(checkKtx(makeKtx(c.spec)), c.expected) << c.name;
    // Data shorter than the identifier cannot match it.
    std::vector<uint8_t> file = makeKtx(rgbaKtx(1, 1, 1));
    EXPECT_EQ(checkKtx(file, 11), QELV_TEXCHECK_KTX_IDENTIFIER);
}

// ---- TGA ----

TEST(QelvTgaCheckTest, DepthLengthAndSize) {
    QelvTGAInfo info;
    std::vector<uint8_t> tga = makeTga(3, 2, 24, std::vector<uint8_t>(18, 7));
    ASSERT_EQ(QelvTGA_Check(tga.data(), tga.size(), 4096, &info), 0);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.bytesPerPixel, 3u);
    EXPECT_EQ(info.requiredBytes, 18u + 18u);
    // One byte short of the pixels, or of the header.
    EXPECT_EQ(QelvTGA_Check(tga.data(), tga.size() - 1, 4096, &info), -1);
    EXPECT_EQ(QelvTGA_Check(tga.data(), 17, 4096, &info), -1);
    // Other depths answer -4 whatever the length.
    std::vector<uint8_t> sixteen = makeTga(2, 2, 16, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(QelvTGA_Check(sixteen.data(), sixteen.size(), 4096, &info), -4);
    // A side beyond the driver's maximum.
    std::vector<uint8_t> wide = makeTga(300, 1, 32, std::vector<uint8_t>(1200, 0));
    EXPECT_EQ(QelvTGA_Check(wide.data(), wide.size(), 256, &info), -1);
    EXPECT_EQ(QelvTGA_Check(wide.data(), wide.size(), 300, &info), 0);
}

}  // namespace
